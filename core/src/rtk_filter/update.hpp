// One epoch of the sequential (information-form) RTK filter: a time update
// adding baseline process noise, a Gauss-Newton measurement update on the
// epoch's double differences with the carried information as a quadratic
// prior, held integers as pseudo-observations and the reference ambiguities
// pinned, then integer search and hold. The geometry quality of the epoch is
// reported beside it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/math/linear.hpp"
#include "estimation/substrate/normal.hpp"
#include "ils/ils.hpp"
#include "quality/geometry_quality.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/float.hpp"
#include "rtk_filter/float_agreement.hpp"
#include "rtk_filter/normal.hpp"
#include "rtk_filter/rows.hpp"
#include "rtk_filter/screen.hpp"
#include "rtk_filter/search.hpp"
#include "rtk_filter/state.hpp"

namespace veldrian_core::rtk_filter::update {

using float_baseline::FloatResidual;
using normal::Hold;
using state::FilterState;

enum class Dynamics : std::uint8_t { ConstantPosition = 0, VelocityPropagated = 1 };

using ReceiverAntennaPair = std::pair<antenna::ReceiverAntennaCalibration, antenna::ReceiverAntennaCalibration>;

struct UpdateOpts {
    double hold_sigma_m = 1.0e-4;
    double position_tol_m = 1.0e-4;
    double ambiguity_tol_m = 1.0e-4;
    std::size_t max_iterations = 10;
    double process_noise_baseline_sigma_m = 0.0;
    Dynamics dynamics = Dynamics::ConstantPosition;
    std::vector<std::string> float_only_systems;
    bool report_residuals = false;
    std::optional<double> ar_arming_sigma_m;
    double ratio_threshold = 3.0;
    std::optional<ReceiverAntennaPair> receiver_antenna;
    // Off for passes that only screen: the epoch's geometry is reported,
    // never used.
    bool geometry_quality = true;
    // How the screen judges an epoch with no arc before it
    // (screen::Yardstick).
    bool stated_known_when_new = true;
};

// A phase the screen found slipped: the satellite's ambiguity continues
// under a new id from this epoch on.
struct PhaseSlip {
    std::string satellite;
    std::string from_id;
    std::string to_id;
    friend bool operator==(const PhaseSlip&, const PhaseSlip&) = default;
};

struct EpochUpdate {
    std::optional<search::IntegerSearchMeta> search;
    FilterState state;
    std::vector<std::string> newly_fixed;
    std::vector<std::string> fixed_ids;
    std::vector<FloatResidual> residuals;
    std::optional<std::vector<double>> held_sd_ambiguities_m;
    quality::GeometryQuality geometry_quality;
    Vec3 reported_baseline_m{};
    // The covariance of the float baseline the state carries on, m^2 (see
    // RtkArcEpochSolution::float_baseline_covariance_m2); absent where its
    // information could not be inverted.
    std::optional<astro::math::linear::Mat3> float_baseline_covariance_m2;
    // How that covariance was stated from the filter's own: the factor its
    // information's covariance was scaled by and the atmosphere added to
    // it, which the arc's final covariance states as well.
    double float_covariance_scale = 1.0;
    std::optional<astro::math::linear::Mat3> float_atmosphere_m2;
    double integer_ratio = 0.0;
    bool integer_fixed = false;
    // What the screen left out of the epoch: satellites whose code or whose
    // phase weighs nothing, phases that start a new ambiguity, and the constellations
    // whose reference moved to another satellite because its own phase
    // slipped (constellation key, new reference satellite).
    std::vector<std::string> code_outliers;
    std::vector<std::string> phase_outliers;
    std::vector<PhaseSlip> phase_slips;
    std::vector<std::pair<std::string, std::string>> reference_changes;
    friend bool operator==(const EpochUpdate&, const EpochUpdate&) = default;
};

namespace update_error {
struct InvalidState {
    std::string_view field;
    state::FilterStateErrorKind kind = state::FilterStateErrorKind::NonFinite;
    std::size_t expected = 0;  // Length only
    std::size_t actual = 0;
    friend bool operator==(const InvalidState&, const InvalidState&) = default;
};
struct ReferenceChanged {
    std::string system, expected, actual;
    friend bool operator==(const ReferenceChanged&, const ReferenceChanged&) = default;
};
struct UnknownReferenceSystem {
    std::string system;
    friend bool operator==(const UnknownReferenceSystem&, const UnknownReferenceSystem&) = default;
};
struct MissingSystemReference {
    std::string system;
    friend bool operator==(const MissingSystemReference&, const MissingSystemReference&) = default;
};
struct MissingAmbiguityColumn {
    std::string ambiguity_id;
    friend bool operator==(const MissingAmbiguityColumn&, const MissingAmbiguityColumn&) = default;
};
struct MissingWavelength {
    std::string ambiguity_id;
    friend bool operator==(const MissingWavelength&, const MissingWavelength&) = default;
};
struct MissingOffset {
    std::string ambiguity_id;
    friend bool operator==(const MissingOffset&, const MissingOffset&) = default;
};
struct InvalidInput {
    std::string_view field;
    RtkInputErrorKind kind = RtkInputErrorKind::NotFinite;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct SingularGeometry {
    friend bool operator==(const SingularGeometry&, const SingularGeometry&) = default;
};
struct ReceiverAntenna {
    antenna::ReceiverAntennaError error;
    friend bool operator==(const ReceiverAntenna&, const ReceiverAntenna&) = default;
};
struct Ils {
    ils::IlsError error;
    friend bool operator==(const Ils&, const Ils&) = default;
};
}  // namespace update_error

struct UpdateError {
    std::variant<update_error::InvalidState, update_error::ReferenceChanged, update_error::UnknownReferenceSystem,
                 update_error::MissingSystemReference, update_error::MissingAmbiguityColumn,
                 update_error::MissingWavelength, update_error::MissingOffset, update_error::InvalidInput,
                 update_error::SingularGeometry, update_error::ReceiverAntenna, update_error::Ils>
        value;
    // "invalid_state", "reference_changed", ..., "ils"
    std::string_view kind_name() const;
    std::string message() const;
    static UpdateError from_state(const state::FilterStateValidationError& error);
    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// Buffers of one measurement update; the solution is `x` with `normal` as
// its posterior information, and `rows` were built about `x_rows`.
struct IterateScratch {
    rows::EpochRowsScratch rows;
    std::vector<AmbiguityId> ids;
    std::vector<double> x0, x, x_rows, normal, rhs, hold_normal, hold_rhs;
    std::vector<std::size_t> order, members;
    // The reference columns pinned by the last solve and the weight each
    // pin added.
    std::vector<std::pair<std::size_t, double>> pins;
    estimation::substrate::normal::BlockFoldScratch fold;
    astro::math::linear::FlatNormalSolveScratch solve;
};

struct GeometryScratch {
    rows::EpochRowsScratch rows;
    std::vector<AmbiguityId> ids;
    AmbiguityId id;
    std::vector<double> values, normal, rhs, gram, singular, inverse;
    std::vector<std::size_t> order, members;
    estimation::substrate::normal::BlockFoldScratch fold;
    astro::math::linear::FlatLinearScratch linear;
};

// Buffers only grow and every value is written before it is read: a warm
// scratch gives the results of a fresh one.
struct RtkFilterScratch {
    IterateScratch iterate;
    IterateScratch held;
    IterateScratch trial;
    rows::EpochRowsScratch report_rows;
    std::vector<Hold> holds;
    GeometryScratch geometry;
    astro::math::linear::FlatCholeskySolveScratch prior_check;
    astro::math::linear::FlatLinearScratch linear;
    std::vector<double> zeros, covariance, time_information, float_covariance, redundancy, baseline_only;
    // The screen left float_covariance the inverse of iterate.normal.
    bool float_covariance_current = false;
    // ... and the screen's redundancies are the float's.
    bool float_redundancy_current = false;
    // The solution on integers under test.
    float_agreement::JudgeScratch judged;
    fix_validation::ResidualScratch residuals;
    screen::ScreenScratch screen;
    // The float conditioned on the holds, for the screen.
    std::vector<std::pair<std::size_t, std::size_t>> held_columns;
    std::vector<double> held_gain, held_innovation, held_inverse, held_work, held_x, held_covariance;
    fix_validation::SerialScratch serial;
};

// Whether the update failed on its numbers rather than on its input: a
// float too ill-conditioned to invert or to search, or a state the rounding
// left indefinite. Such an epoch is lost alone; the arc goes on from the
// state before it.
bool is_numerical_failure(const UpdateError& error);
// Whether a state an update returned can be updated again.
bool sound_after_update(const FilterState& state);

// `held_before`: the epoch before held integers, whatever the references'
// and the pieces' handling since then left of them.
std::expected<EpochUpdate, UpdateError> update_epoch_with_scratch(
    FilterState state, const model::Epoch& epoch, const Vec3& base_position_m, const model::RtkMeasurementModel& model,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
    const UpdateOpts& options, RtkFilterScratch& scratch, bool held_before);
// ... the epoch before's holds being the state's own.
inline std::expected<EpochUpdate, UpdateError> update_epoch_with_scratch(
    FilterState state, const model::Epoch& epoch, const Vec3& base_position_m, const model::RtkMeasurementModel& model,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m,
    const UpdateOpts& options, RtkFilterScratch& scratch) {
    const bool held_before = !state.fixed_cycles.empty();
    return update_epoch_with_scratch(std::move(state), epoch, base_position_m, model, wavelengths_m, offsets_m, options,
                                     scratch, held_before);
}

// Search and hold.
struct SearchOutcome {
    std::vector<Hold> holds;
    std::optional<search::IntegerSearchMeta> meta;
    // Nothing new was fixed because integers the float pins could not join
    // the holds: the judge refused every such set beside them.
    bool inconsistent_with_holds = false;
    // A set's float lies off the integers it ranks first.
    bool misclosed = false;
    // Without holds: the full set's own float lay off its best integers
    // (whatever the ratio said), and whether the full set was cut from a
    // set refused before.
    bool full_misclosed = false;
    bool full_within_refused = false;
    std::vector<std::pair<std::string, std::string>> full_ids;
    // A first fix: the phase redundancy of its double differences among
    // themselves, their integers known (infinite for no first fix).
    double first_fix_check = std::numeric_limits<double>::infinity();
};
// The fewest ambiguities a first fix may hold.
inline constexpr std::size_t kFirstFixMinimum = fix_validation::kLeastFixedAmbiguities;
// The phase redundancy a first fix's double differences must have among
// themselves to be reported at once: the two checks beyond the baseline's
// three that the fewest fixed ambiguities give.
inline constexpr double kFirstFixCheck = static_cast<double>(fix_validation::kLeastFixedAmbiguities - 3);
// The held double differences that pin a baseline: three of them place it.
inline constexpr std::size_t kPinningHolds = 3;
// The fewest held double differences an epoch must observe to report FIXED:
// three to pin the baseline and one to check it, the rest of the check
// coming from the epochs that held them before.
inline constexpr std::size_t kHeldMinimum = kPinningHolds + 1;
// The most epochs the serial correlation of the residuals is counted over.
inline constexpr std::size_t kCorrelationHorizon = 4 * fix_validation::SerialCorrelation::kHistory;
struct SearchOptions {
    std::optional<double> ar_arming_sigma_m;
    std::span<const id::GnssSystem> float_only;
    double ratio_threshold = 3.0;
    // The epoch's model test; absent, the stated model is taken as it is.
    const fix_validation::ModelTest* model = nullptr;
    // The inverse of the searched information when the caller already has
    // it; empty, the search inverts the information itself.
    std::span<const double> covariance;
    // The epoch's float rows and baseline: where the satellites stand and
    // how far apart the receivers are, for the atmosphere the rows leave out.
    std::span<const rows::DdRowScratch> rows;
    Vec3 base_m{};
    Vec3 baseline_m{};
    bool troposphere_removed = false;
    // The share of that atmosphere the held integers' phases leave possible
    // at this epoch (1 without holds to measure it by).
    double atmosphere_share = 1.0;
    // The single-difference ambiguities searched, in the state's order;
    // empty, the state's own (float) values.
    std::span<const double> ambiguities_m;
    // Judges the holds a candidate fix would leave (the current ones and the
    // new): the reason it refuses them, or nothing. Absent, the search's own
    // tests decide.
    std::function<std::optional<std::string>(std::span<const Hold>)> judge;
    // Ambiguities observed for the first time this epoch: their float is
    // this epoch's phase alone, so nothing would check an integer fixed on
    // it; they wait for the next epoch.
    std::span<const std::string> unchecked;
    // The baseline moves freely between epochs: the float ambiguities hold
    // the ionosphere as the phases sit against the codes.
    bool baseline_free = false;
};
bool has_search_targets(std::span<const model::SatMeas> nonref, std::span<const Hold> holds,
                        std::span<const id::GnssSystem> float_only, std::span<const std::string> unchecked = {});
std::expected<SearchOutcome, UpdateError> search_and_hold(const FilterState& state, std::span<const double> information,
                                                          std::span<const model::SatMeas> nonref,
                                                          const std::map<AmbiguityId, double>& wavelengths_m,
                                                          const std::map<AmbiguityId, double>& offsets_m,
                                                          std::span<const Hold> holds, const SearchOptions& options,
                                                          astro::math::linear::FlatLinearScratch& linear,
                                                          std::vector<double>& covariance);
std::expected<std::vector<Hold>, UpdateError> held_from_state(const FilterState& state);
std::expected<std::span<const Hold>, UpdateError> held_from_state_into(const FilterState& state,
                                                                       std::vector<Hold>& pool);
std::expected<std::pair<std::map<std::string, std::int64_t>, std::map<std::string, double>>, UpdateError>
fixed_maps_from_holds(std::span<const Hold> holds, const model::Epoch& epoch,
                      const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m);

// Makes `reference_id`, a single difference the state already carries, the
// reference of constellation `key`. A held double difference is
// re-expressed against it when the new reference is itself held and both
// share a wavelength and carry no offset (the difference of two held
// integers is an integer); every other hold of the constellation is
// released. The pieces' satellites, for their carriers, are those the
// epoch observes them on.
void rereference(FilterState& state, const model::Epoch& epoch, const std::string& key, const std::string& reference_id,
                 const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m);

// Brings the epoch's references in line with the state's. A reference row
// whose single difference is not the state's reference of its
// constellation gives way to the satellite that carries it; when a flagged
// slip or a re-acquisition gave the reference satellite itself a new
// ambiguity, the reference moves to the satellite of the epoch whose carried
// ambiguity `preference` ranks first (the old reference joins the others
// under its new id), the holds following it where they can; a
// constellation with no other carried satellite takes the new id as its
// reference and releases its holds. The moves made, as (constellation key,
// new reference satellite).
std::vector<std::pair<std::string, std::string>> conform_references(
    FilterState& state, model::Epoch& epoch, const std::function<double(const model::SatMeas&)>& preference,
    const std::map<AmbiguityId, double>& wavelengths_m, const std::map<AmbiguityId, double>& offsets_m);

// The ids the screen's slips gave, by satellite and the id an epoch's input
// gives it: later epochs continue under the new id.
using SlipRenames = std::map<std::pair<std::string, std::string>, std::string>;
// Gives every measurement of the epoch the id it continues under; the
// measurement's input id when no slip renamed it.
void continue_renamed(model::Epoch& epoch, const SlipRenames& renamed);

// A satellite's phase that goes on at the next epoch under a new id the
// screen did not name (an arc the input split at a loss-of-lock flag, on
// either receiver, or a piece the caller renamed) keeps whatever fraction
// of a cycle the piece before it was off: a flag restarts the count of
// whole cycles, and a half cycle the tracking held stays in the phase. Half
// a cycle on the SEPT minute's G03 at epoch 10, named on the piece the
// base's reset ended at 18, went on unseen in the piece after it, and the
// batch searched that piece as a whole one ("ratio test: 1.188 below 3").
// `pieces_before` is each satellite's id at the epoch before, as the filter
// continued it; the ids marked anew are appended to `carried`.
void carry_fractions(const std::map<std::string, std::string>& pieces_before, const model::Epoch& epoch,
                     FilterState& state, std::vector<std::string>* carried = nullptr);

// Geometry quality of the epoch at the state's baseline.
std::expected<quality::GeometryQuality, UpdateError> filter_geometry_quality(const rows::RowContext& context,
                                                                             const FilterState& state,
                                                                             const model::Epoch& epoch,
                                                                             bool valid_prior,
                                                                             GeometryScratch& scratch);
// The tier rules applied to a full-rank epoch (exposed for the thresholds).
quality::GeometryQuality classify_geometry(std::uint64_t rank, double condition, double gdop, std::int32_t redundancy,
                                           bool valid_prior);

// Pieces of the update. The time update leaves the old information in `out`
// (false, and nothing changed, when the baseline block is singular).
bool time_update_information(std::vector<double>& information, std::size_t n, double q,
                             std::vector<double>& out, astro::math::linear::FlatLinearScratch& scratch);
void propagate_baseline_mean(FilterState& state, const model::Epoch& epoch, Dynamics dynamics);
UpdateError invalid_update_input(const validate::FieldError& error);

}  // namespace veldrian_core::rtk_filter::update
