// The filter's measurement update split in two: the screen's rounds over
// one epoch (which observations leave it, which phases start anew) and the
// update around them. Both solve the epoch the same way and name the
// ambiguities alike, through the helpers declared here. Internal to the
// filter.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtk_filter/piece_scale.hpp"
#include "rtk_filter/update.hpp"

namespace veldrian_core::rtk_filter::update {

struct IterateSettings {
    double hold_weight = 0.0;
    double position_tol_m = 0.0;
    double ambiguity_tol_m = 0.0;
    std::size_t max_iterations = 0;
    bool stated_known_when_new = true;  // screen::Yardstick's
};

// Gauss-Newton on the epoch's rows with the state as prior; false when there
// is no solution (an ambiguity without a column, an unpinnable reference).
std::expected<bool, UpdateError> iterate_epoch_into(const rows::RowContext& context, const FilterState& state,
                                                    const model::Epoch& epoch, std::span<const Hold> holds,
                                                    const IterateSettings& settings, IterateScratch& s);

// A baseline prior the first epoch's data reject (the configured initial
// baseline far from the truth) would pull every later estimate towards it:
// true when the float baseline `x` lies outside the confidence region of
// the prior centred at `prior_m` (`information` n x n, the state's).
bool prior_rejected(std::span<const double> information, std::size_t n, const Vec3& prior_m, std::span<const double> x);

// The column of `id` among `ids`, -1 when absent.
std::ptrdiff_t position(std::span<const std::string> ids, std::string_view id);

// The satellite whose phase the epoch (its rows) observes as piece `id`,
// for the piece's carrier (see `piece_scale`); empty where it observes no
// such piece.
std::string_view satellite_of(std::span<const model::SatMeas> list, std::string_view id);
std::string_view satellite_of(const model::Epoch& epoch, std::string_view id);
std::string_view satellite_of(std::span<const rows::DdRowScratch> rows, std::string_view id);

// A new piece's start: its phase less its code, in the datum the pieces the
// state carries keep. A single difference keeps each receiver's clock, and
// a receiver that steps its clock by a millisecond steps every code by 300
// km and not the phases (or the other way round): the double differences
// never see it, but a piece started at its own phase less code after the
// step stands that far from the pieces started before, and the screen
// takes the distance for a slip of the new phase or, when every phase
// starts anew, of the datum itself. The carried pieces of the same
// constellation and carrier show the step as how far they stand from their
// own phase less code; the median of them, so that a slip or a false code
// among them does not carry over, and only where it stands out from the
// spread their codes' errors give it.
// Pieces in `fresh` count for nothing (they have no value of their own yet);
// with no piece to go by, the phase less code as it is.
double seed_in_datum(const FilterState& state, const model::Epoch& epoch, const model::SatMeas& m,
                     const std::map<AmbiguityId, double>& wavelengths_m, std::span<const std::string> fresh = {});
// Every piece of `fresh` the epoch observes starts again in that datum.
void start_in_datum(FilterState& state, const model::Epoch& epoch, std::span<const std::string> fresh,
                    const std::map<AmbiguityId, double>& wavelengths_m);

// Whether every ambiguity of the constellation is a whole number of cycles
// on its own: an offset (the wide lane's share of an ionosphere-free
// ambiguity, say) is tied to the reference it was formed against, and a
// piece split off by a slip has no known offset at all.
bool plain_cycles(std::span<const model::SatMeas> nonref, std::string_view key,
                  const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m);

// Puts the non-reference `chosen` in `reference`'s place and the old
// reference among the non-references, in satellite order; the old
// reference's row, now among the non-references.
model::SatMeas& swap_reference(model::Epoch& epoch, model::SatMeas& reference,
                               std::vector<model::SatMeas>::iterator chosen);

// The phase redundancy of an epoch were every ambiguity known: what its
// phases can tell of one another through the baseline alone. The baseline's
// information with the ambiguities held is the normal's leading block.
// With `only`, just the phases of those single differences count: the
// others leave the baseline's information (their ambiguities stay free, so
// they give it nothing a check could lean on) and the redundancy is theirs.
double phase_redundancy_ambiguities_known(std::span<const rows::DdRowScratch> rows, std::span<const double> normal,
                                          std::size_t n, std::vector<double>& covariance,
                                          std::vector<double>& scratch, std::span<const AmbiguityId> only = {});

// The screen, round by round: the fewest observations that explain what the
// epoch disagrees on leave it and the float is solved again without them,
// until every observation left passes or a third of the satellites are out.
// When no few observations explain a disagreement of whole cycles, every
// phase starts anew. The epoch as screened, when anything left it;
// `unexplained` says the epoch still disagrees with the arc, and
// `holds_disagree` that its phases reject the held integers (and
// `holds_unplaced` that the float, naming nothing, vouched for its own
// phases, so that no slip explains the misfit the holds go for), and
// `outlier_again` that a phase it set aside as an outlier was set aside at
// the epoch before too; `half_hidden` names the held phases on which the
// rest, once the screen set a phase aside as an outlier against the held
// integers, could not have seen half a cycle.
// `process_noise_m2` is the baseline's variance the time update added;
// `unobserved` the pieces this epoch is the first to observe, each still at
// its phase less its code.
std::expected<std::optional<model::Epoch>, UpdateError> screen_epoch(
    FilterState& state, const model::Epoch& epoch, const rows::RowContext& context, const IterateSettings& settings,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
    double phase_ratio, double process_noise_m2, std::span<const std::string> unobserved, EpochUpdate& out,
    RtkFilterScratch& scratch, bool& unexplained, bool& holds_disagree, bool& holds_unplaced, bool& outlier_again,
    std::vector<std::string>& half_hidden);

}  // namespace veldrian_core::rtk_filter::update
