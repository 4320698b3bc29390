// The static multi-epoch float PPP solve: one receiver position for the
// whole arc, one receiver clock per solved epoch, one float ambiguity per
// carrier-phase arc and, as configured, a zenith delay, two gradients and a
// residual ionosphere per arc, by linearised least squares with the clocks
// reduced out; optionally passed through a residual screen that removes
// outlying observations one at a time and keeps the result only when it is
// clearly better.
//
// `solve_float_epochs` hands the request to the estimation dispatcher under
// the PPP reference strategy, whose PPP-float arm runs `run_float_epochs`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "estimation/strategies/recipe.hpp"
#include "observables/ephemeris_source.hpp"
#include "ppp/model.hpp"
#include "ppp/normal.hpp"
#include "ppp/rows.hpp"
#include "ppp/types.hpp"

namespace veldrian_core::ppp {

// What a solve reads besides the epochs and the state. Read-only during a
// solve but for the model cache.
struct FloatContext {
    const observables::ObservableEphemerisSource* source = nullptr;
    const TroposphereOptions* tropo = nullptr;
    const MeasurementWeights* weights = nullptr;
    const RangeCorrections* corrections = nullptr;
    std::optional<double> elevation_cutoff_deg;
    bool estimate_residual_ionosphere = false;
    // Input epoch index of each solved epoch position; empty: the position.
    std::span<const std::uint64_t> epoch_index_map;
    ModelCache* cache = nullptr;

    // From a float or a fixed configuration, which share these fields.
    template <typename Config>
    static FloatContext of(const observables::ObservableEphemerisSource& source, const Config& config,
                           ModelCache* cache) {
        FloatContext c;
        c.source = &source;
        c.tropo = &config.tropo;
        c.weights = &config.weights;
        c.corrections = &config.corrections;
        c.elevation_cutoff_deg = config.elevation_cutoff_deg;
        c.estimate_residual_ionosphere = config.estimate_residual_ionosphere;
        c.cache = cache;
        return c;
    }
    ModelContext model() const {
        return {source, tropo, weights, corrections, estimate_residual_ionosphere, epoch_index_map, cache};
    }
    FloatContext with_map(std::span<const std::uint64_t> map) const {
        FloatContext c = *this;
        c.epoch_index_map = map;
        return c;
    }
    std::uint64_t input_epoch_index(std::size_t position) const {
        return position < epoch_index_map.size() ? epoch_index_map[position] : position;
    }
};

// The columns of a solve over `epochs` epochs and `ids` ambiguity ids.
ColumnLayout layout_of(const FloatContext& context, std::size_t epochs, std::size_t ids);

struct PreparedArc {
    std::vector<FloatEpoch> epochs;
    std::vector<std::uint64_t> solved_epoch_indices;
    FloatState seed;  // one clock per prepared epoch
    std::vector<UnplacedObservation> unplaced_observations;
    std::vector<SsrBiasExclusion> ssr_bias_exclusions;
};

// Observations to leave out again when an arc is prepared once more.
struct ArcExclusions {
    std::vector<SsrBiasExclusion> ssr_bias_exclusions;
    std::vector<ScreenRemoval> removals;
    std::map<AmbiguityId, double> ambiguity_seeds_m;
};

std::expected<FloatSolution, FloatSolveError> solve_float_epochs(const observables::ObservableEphemerisSource& source,
                                                                 std::span<const FloatEpoch> epochs,
                                                                 FloatState initial_state, FloatSolveConfig config);

// The PPP-float arm of the dispatcher.
std::expected<FloatSolution, FloatSolveError> run_float_epochs(
    const estimation::strategies::CompactRecipe& recipe, const observables::ObservableEphemerisSource& source,
    std::span<const FloatEpoch> epochs, const FloatState& initial_state, const FloatSolveConfig& config);

// The arc prepared afresh from `epochs` (no exclusions given, ambiguities
// seeded from `seed`), solved through the residual screen when asked.
std::expected<FloatSolution, FloatSolveError> resolve_float(const FloatContext& context,
                                                            std::span<const FloatEpoch> epochs, const FloatState& seed,
                                                            const FloatSolveOptions& options, bool residual_screen);

std::expected<PreparedArc, FloatSolveError> prepare_arc(const FloatContext& context, std::span<const FloatEpoch> epochs,
                                                        const ArcExclusions& exclusions, const FloatState& state);

// The distinct ambiguity ids of the epochs, ascending.
std::vector<AmbiguityId> multi_ambiguity_ids(std::span<const FloatEpoch> epochs);

std::expected<FloatSolution, FloatSolveError> iterate_multi_steps(const FloatContext& context,
                                                                  std::span<const FloatEpoch> epochs,
                                                                  const std::vector<AmbiguityId>& ambiguity_ids,
                                                                  FloatState seed, const FloatSolveOptions& options);

std::expected<FloatSolution, FloatSolveError> finalize_multi(const FloatContext& context,
                                                             std::span<const FloatEpoch> epochs,
                                                             const std::vector<AmbiguityId>& ambiguity_ids,
                                                             const FloatState& state, std::uint64_t iterations,
                                                             bool converged, FloatStatus status);

// The solution fields every static solve shares, from the state it ended
// at: position, clocks, atmosphere, covariances and their factors, the
// residual table with its root mean squares and temporal summary. With
// `ambiguities.ids` absent the ambiguities are held at `ambiguities.values`
// and have no columns.
std::expected<FloatSolution, FloatSolveError> assemble_multi(const FloatContext& context,
                                                             std::span<const FloatEpoch> epochs,
                                                             const AmbiguityLayout& ambiguities,
                                                             const FloatState& state);

// ---- residual screen -------------------------------------------------------

struct ScreenEpochs {
    std::vector<FloatEpoch> epochs;
    std::vector<std::uint64_t> input_indices;
    std::vector<ScreenRemoval> removals;
};

struct ScreenUnchanged {};
using ScreenStep = std::variant<ScreenUnchanged, std::pair<ScreenEpochs, FloatSolution>>;

std::expected<FloatSolution, FloatSolveError> screened_float_solution(const FloatContext& context,
                                                                      std::span<const FloatEpoch> epochs,
                                                                      const FloatState& seed,
                                                                      const FloatSolveOptions& options,
                                                                      bool residual_screen);

std::expected<ScreenStep, FloatSolveError> run_residual_screen(const FloatContext& context, ScreenEpochs screen,
                                                               const FloatState& seed,
                                                               const FloatSolveOptions& options,
                                                               FloatSolution current, std::uint32_t depth);

// The (input epoch index, ambiguity id) of the largest normalised residual
// above 4, if any.
std::expected<std::optional<ScreenRemoval>, FloatSolveError> worst_multi_residual(const FloatContext& context,
                                                                                   std::span<const FloatEpoch> epochs,
                                                                                   const FloatState& state);

// +inf when the residuals cannot be formed.
double solution_weighted_rms(const FloatContext& context, std::span<const FloatEpoch> epochs,
                             const FloatSolution& solution, const FloatState& base);

void exclude_observation(FloatEpoch& epoch, const AmbiguityId& ambiguity_id);

}  // namespace veldrian_core::ppp
