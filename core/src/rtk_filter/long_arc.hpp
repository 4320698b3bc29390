// Static batches too large to solve whole: hours or days of epochs whose
// ambiguities begin and end as satellites rise, set and slip. Their normal
// matrix is a band bordered by the baseline (see banded.hpp), so the float
// solve, its covariances and the fixed re-solve cost what the band costs.
// No integer search can take every ambiguity of such an arc at once, so the
// search runs block by block in the order the ambiguities begin: each block
// is searched on its float conditioned on the integers of the blocks before
// it (everything after it, the baseline and the free ambiguities taken as
// the float leaves them), passes the tests a whole fix passes, and is held
// or left float on its own. The fix holds the blocks the data support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <vector>

#include "rtk_filter/banded.hpp"
#include "rtk_filter/fixed.hpp"

namespace veldrian_core::rtk_filter::long_arc {

// A batch of more ambiguities than this is solved as a long arc; at this
// size and below the search takes the full set at once.
inline constexpr std::size_t kFullSetAmbiguities = 40;
// The most searchable ambiguities in one block of a long arc.
inline constexpr std::size_t kBlockAmbiguities = 24;
// An ambiguity in view while this many others begin joins the border (at
// most kBlockAmbiguities of them): kept in the band it would widen every row
// it spans.
inline constexpr std::size_t kBorderReach = 4 * kBlockAmbiguities;

inline bool is_long(std::size_t ambiguities) { return ambiguities > kFullSetAmbiguities; }

inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The double-difference ids each epoch's phase rows take, as the row builder
// forms them, that are among the solve's ids: per epoch in the order of its
// non-reference satellites, with their index in those ids.
struct EpochColumns {
    std::vector<std::size_t> begin;  // per epoch, then the end
    std::vector<AmbiguityId> ids;
    std::vector<std::size_t> ambiguity;
    std::vector<std::size_t> first_epoch;  // per ambiguity, kNone when no epoch has it
    std::vector<std::size_t> last_epoch;   // per ambiguity
    std::span<const AmbiguityId> ids_of(std::size_t e) const {
        return {ids.data() + begin[e], begin[e + 1] - begin[e]};
    }
    std::span<const std::size_t> ambiguities_of(std::size_t e) const {
        return {ambiguity.data() + begin[e], begin[e + 1] - begin[e]};
    }
};
EpochColumns epoch_columns(std::span<const model::Epoch> epochs, std::span<const AmbiguityId> ids);

// The unknowns: the ambiguities in the band ordered by their first epoch
// (then by their order in the ids; one no epoch has comes last), then the
// border: the baseline's three components and the ambiguities that would
// widen the band. Held ambiguities have no unknown.
struct Layout {
    std::vector<std::size_t> unknown;  // per ambiguity; kNone when held
    std::vector<std::size_t> band;     // ambiguity at each band position
    std::vector<std::size_t> border;   // ambiguities after the baseline's three
    std::vector<std::size_t> first;    // envelope of each band row
    std::size_t unknowns() const { return band.size() + 3 + border.size(); }
};
// `held` (empty, or one flag per ambiguity) marks the ambiguities the rows
// take as known.
Layout make_layout(const EpochColumns& columns, std::span<const unsigned char> held);

// The float solve of a long batch, with the results and refusals of the
// dense one (float.hpp); the ambiguity covariance and its inverse are still
// n x n.
std::expected<float_baseline::FloatBaselineSolution, float_baseline::FloatSolveError> run_float(
    const rows::RowContext& context, std::span<const model::Epoch> epochs, std::span<const AmbiguityId> ids,
    const Vec3& initial_baseline_m, const float_baseline::RtkFloatOptions& options,
    float_baseline::FloatSolveScratch& scratch);

// The fixed step of a long batch: the block search on the float solution,
// then the re-solve with the accepted integers held and the tests of the
// whole solution, with the results and refusals of the dense fixed step.
// `float_only_ids` (sorted) are never searched, whatever their system.
std::expected<fixed::FixedBaselineSolution, fixed::FixedSolveError> solve_fixed(
    const rows::RowContext& context, std::span<const model::Epoch> epochs, const fixed::FixedContext& ambiguities,
    const float_baseline::FloatBaselineSolution& float_solution, const fixed::RtkFixedOptions& options,
    float_baseline::FloatSolveScratch& scratch, std::span<const AmbiguityId> float_only_ids = {});

}  // namespace veldrian_core::rtk_filter::long_arc
