// The survey's two modes over their own watched sources, and the entry
// point that runs them and keeps one result.
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "rtk_filter/rinex_arc/builder.hpp"
#include "spp/ut1_tracked.hpp"
#include "static_reference_station/survey.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::static_reference_station {

namespace {

using positioning::RinexSppEpochInputs;

// The SP3 product behind one wrapper that answers all three interfaces
// into one record.
class Sp3ModeSource final : public ModeSource {
public:
    explicit Sp3ModeSource(const sp3::Sp3& product) : tracked_(product) {}
    const spp::source::EphemerisSource& ephemeris() const override { return tracked_; }
    const observables::ObservableEphemerisSource& observable() const override { return tracked_; }
    const positioning::RinexSppAssemblySource& assembly() const override { return tracked_; }
    // Meaningful after the mode has run, because the record fills as the solve queries the
    // product. apply_ut1_record reads it at that point.
    std::optional<DegradeReason> ut1_refusal() const override { return tracked_.refusal(); }
    std::optional<DegradeReason> ut1_degradation() const override { return tracked_.degradation(); }

private:
    spp::source::Sp3Ut1Tracked tracked_;
};

// Copies field by field between two geodetic types of the same units; an absent position stays
// absent.
std::optional<frame::Wgs84Geodetic> wgs84(const std::optional<estimation::substrate::frames::Geodetic>& g) {
    if (!g) return std::nullopt;
    return frame::Wgs84Geodetic{g->lat_rad, g->lon_rad, g->height_m};
}

// An epoch's civil time with the seconds as their bit pattern, so that
// seconds a bit apart (or 0.0 and -0.0) are different times.
using EpochKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint64_t>;
// Matching is exact, without a tolerance: 30.0 and 30.000000000000004 seconds give different keys.
// The integer form also gives the map a strict order for any double, NaN included.
EpochKey epoch_key(const rinex_obs::ObsEpochTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, std::bit_cast<std::uint64_t>(t.second)};
}

// Carries the arc's leftovers beside the result and not inside it, so they remain available when
// the result is an error.
template <typename Solution>
struct ModeOutcome {
    std::expected<Solution, StaticReferenceModeError> result;
    // Carrier mode: what the arc left, when one was built.
    std::vector<rtk_filter::rinex_arc::RtkRinexUnresolvedCarrier> unresolved_carriers;
    // Stays 0 when no arc was built, so it cannot be told apart from an arc that skipped nothing
    // without looking at the error.
    std::uint64_t skipped_epochs = 0;
};

// A refusal wins over whatever the mode produced; otherwise the solution
// takes the record's departure.
template <typename Solution>
void apply_ut1_record(std::expected<Solution, StaticReferenceModeError>& result, const ModeSource& source) {
    // Checked even when the mode succeeded: a solution obtained after a refused satellite state is
    // replaced by the error, and an earlier error is replaced as well.
    if (const auto refusal = source.ut1_refusal()) {
        result = std::unexpected(StaticReferenceModeError(mode_error::Ut1OutsideCoverage{*refusal}));
    } else if (result) {
        // An already failed result without a refusal is left alone and keeps its own error.
        result->ut1_degraded = source.ut1_degradation();
    }
}

// Wraps a one-epoch fix in the same shape that multi_epoch_solution returns. It has a single
// diagnostic with index 0, so code_report counts one epoch; static_solution is not filled in.
StaticReferenceCodeSolution single_epoch_solution(dgnss::PositionSolution fix) {
    StaticReferenceCodeSolution out;
    const auto& s = fix.solution;
    out.position_m = s.position_m;
    out.geodetic = wgs84(s.geodetic);
    out.covariance = {s.position_covariance_ecef_m2, s.position_covariance_enu_m2};
    out.baseline_vector_m = fix.baseline_vector_m;
    out.baseline_m = fix.baseline_m;
    StaticReferenceEpochDiagnostic d;
    d.mode = StaticReferenceMode::CodeDgnss;
    d.epoch_index = 0;
    d.residual_rms_m = s.residual_rms_m();
    // Only code is used here, so both RMS fields hold the same value.
    d.code_residual_rms_m = d.residual_rms_m;
    d.used_satellites.reserve(s.used_sats.size());
    for (const auto& sat : s.used_sats) d.used_satellites.push_back(sat.token());
    // Read from the fix directly, as there is just one epoch to count.
    d.rejected_satellite_count = s.rejected_sats.size();
    out.diagnostics.push_back(std::move(d));
    return out;
}

using Pairs = std::vector<std::pair<const RinexSppEpochInputs*, const RinexSppEpochInputs*>>;

// One static epoch of a pair: the rover's corrected pseudoranges, each at
// half weight (two receivers' noise), with the atmosphere switched off
// because differencing removed it.
std::expected<static_positioning::StaticEpoch, StaticReferenceModeError> corrected_static_epoch(
    const ModeSource& source, const Vec3& reference_position_m, const RinexSppEpochInputs& reference,
    const RinexSppEpochInputs& rover) {
    // Corrections are computed at the known reference position and the base receiver's own receive
    // time, then applied to the rover's observations.
    const auto base_obs = code_observations(reference.inputs.observations);
    auto corrections = dgnss::pseudorange_corrections(source.observable(), reference_position_m, base_obs,
                                                      reference.inputs.t_rx_j2000_s);
    if (!corrections) return std::unexpected(mode_error::CodeDgnss{corrections.error().message()});
    const auto rover_obs = code_observations(rover.inputs.observations);
    // The static solve places each transmit epoch from the corrected
    // pseudorange, so the base receiver's clock must not ride in them.
    auto applied = dgnss::apply_corrections(rover_obs, dgnss::without_common_clock(std::move(*corrections)));
    if (!applied) return std::unexpected(mode_error::CorrectedObservation{applied.error().message()});
    // Takes the rest of the epoch from the rover's inputs and swaps just the observations, weights
    // and atmosphere switches. The raw pseudoranges must be cleared first, or they would be solved
    // together with the corrected ones.
    auto epoch = static_positioning::static_epoch_from_inputs(rover.inputs);
    epoch.observations.clear();
    epoch.observations.reserve(applied->corrected.size());
    for (const auto& o : applied->corrected) {
        const auto id = id::GnssSatelliteId::parse(o.satellite);
        // One token that does not parse fails the whole epoch, and with it the mode; the satellite
        // is not skipped.
        if (!id) return std::unexpected(mode_error::InvalidCorrectedSatelliteId{o.satellite});
        epoch.observations.push_back({*id, o.pseudorange_m});
    }
    // Sized after the observations are filled, so there is exactly one weight per corrected
    // pseudorange.
    epoch.weights = std::vector<double>(epoch.observations.size(), 0.5);
    epoch.corrections.ionosphere = false;
    epoch.corrections.troposphere = false;
    return epoch;
}

// Corrects each pair into a static epoch, then solves all of them for one position. `pairs` must
// not be empty, as its front is read at once; solve_code makes sure of that.
std::expected<StaticReferenceCodeSolution, StaticReferenceModeError> multi_epoch_solution(
    const ModeSource& source, const Vec3& reference_position_m, const Pairs& pairs, bool with_geodetic) {
    // Solve-wide settings come from the first pair's rover inputs. Later pairs contribute through
    // their epochs.
    const auto& first = pairs.front().second->inputs;
    static_positioning::StaticSolveOptions options;
    options.robust = first.robust;
    // Takes the first three entries of the guess as the start position; any further entries are
    // not used here.
    options.initial_position_m = {first.initial_guess[0], first.initial_guess[1], first.initial_guess[2]};
    options.with_geodetic = with_geodetic;
    options.qzss_clock = first.qzss_clock;
    options.troposphere_model = first.troposphere_model;

    std::vector<static_positioning::StaticEpoch> epochs;
    epochs.reserve(pairs.size());
    for (const auto& [reference, rover] : pairs) {
        auto epoch = corrected_static_epoch(source, reference_position_m, *reference, *rover);
        // An epoch that cannot be corrected ends the mode; the remaining pairs are not solved
        // without it.
        if (!epoch) return std::unexpected(std::move(epoch.error()));
        epochs.push_back(std::move(*epoch));
    }
    auto solved = static_positioning::solve_static_without_influence(source.ephemeris(), epochs, options);
    if (!solved) return std::unexpected(mode_error::StaticSolve{solved.error().message()});

    StaticReferenceCodeSolution out;
    out.position_m = solved->position;
    out.geodetic = wgs84(solved->geodetic);
    out.covariance = {solved->covariance.position_ecef_m2, solved->covariance.position_enu_m2};
    // Vector from the reference to the surveyed point: a reference x of 100 and a solved x of 130
    // give +30. carrier_solution adds its baseline with the same sign.
    for (std::size_t i = 0; i < 3; ++i) out.baseline_vector_m[i] = out.position_m[i] - reference_position_m[i];
    out.baseline_m = vector_length_m(out.baseline_vector_m);
    out.diagnostics = code_static_diagnostics(*solved);
    // Moved last, because the position, covariance and diagnostics above are read from it.
    out.static_solution = std::move(*solved);
    return out;
}

std::expected<StaticReferenceCodeSolution, StaticReferenceModeError> solve_code(
    const ModeSource& source, const rinex_obs::RinexObs& reference_obs, const rinex_obs::RinexObs& rover_obs,
    const Vec3& reference_position_m, const positioning::RinexSppOptions& options, bool with_geodetic) {
    // Both files are assembled with the same options and the same source, so any refusal met here
    // already lands in the record checked after the solve.
    const auto reference = positioning::spp_inputs_from_rinex_obs(reference_obs, source.assembly(), options);
    if (!reference) return std::unexpected(mode_error::RinexAssembly{"reference", reference.error().display()});
    const auto rover = positioning::spp_inputs_from_rinex_obs(rover_obs, source.assembly(), options);
    if (!rover) return std::unexpected(mode_error::RinexAssembly{"rover", rover.error().display()});
    // The pairs point into `reference` and `rover`, so both lists must stay alive and unmoved
    // until the solve below is done.
    const auto pairs = matched_code_epochs(*reference, *rover);
    if (pairs.empty()) return std::unexpected(mode_error::NoMatchedCodeEpochs{});
    // Two or more matches go to the static solve; exactly one falls through to a plain
    // differential fix.
    if (pairs.size() > 1) return multi_epoch_solution(source, reference_position_m, pairs, with_geodetic);

    const auto& [ref, rov] = pairs.front();
    // The rover's inputs drive the fix. The reference receive time is passed on its own, since the
    // two receivers can have different values even when their civil epochs match.
    auto fix = dgnss::solve_position(source.ephemeris(), reference_position_m, code_observations(ref->inputs.observations),
                                     code_observations(rov->inputs.observations), rov->inputs, with_geodetic,
                                     ref->inputs.t_rx_j2000_s);
    if (!fix) return std::unexpected(mode_error::CodeDgnss{fix.error().message()});
    return single_epoch_solution(std::move(*fix));
}

StaticReferenceModeReport code_report(const std::expected<StaticReferenceCodeSolution, StaticReferenceModeError>& r) {
    StaticReferenceModeReport report;
    report.mode = StaticReferenceMode::CodeDgnss;
    if (!r) {
        report.error = r.error();
        report.status = StaticReferenceModeStatus::Failed;
        return report;
    }
    report.status = StaticReferenceModeStatus::Solved;
    // Counts diagnostics, one per epoch, and then sums their satellites: three epochs with 8, 7
    // and 8 give 23 measurements.
    report.used_epochs = r->diagnostics.size();
    for (const auto& d : r->diagnostics) report.used_measurements += d.used_satellites.size();
    return report;
}

// The carrier mode's solution once the arc is solved.
std::expected<StaticReferenceCarrierSolution, StaticReferenceModeError> carrier_solution(
    const Vec3& reference_position_m, rtk_filter::arc::RtkStaticArcSolution solved, bool with_geodetic) {
    StaticReferenceCarrierSolution out;
    // The integer status alone decides which half of the solution is used. Baseline, covariance
    // and residuals are all taken from the same half, so they stay consistent.
    out.integer_status = solved.fixed_solution.fixed.search.status;
    const bool fixed = out.integer_status == IntegerStatus::Fixed;
    const auto mode = fixed ? StaticReferenceMode::CarrierFixed : StaticReferenceMode::CarrierFloat;
    // These are references into `solved`, so every use of them has to come before `solved` is
    // moved into the result at the end.
    const auto& baseline = fixed ? solved.fixed_solution.fixed.baseline_m : solved.float_solution.baseline_m;
    const auto& covariance =
        fixed ? solved.fixed_solution.fixed.baseline_covariance : solved.float_solution.baseline_covariance;
    const auto& rows = fixed ? solved.fixed_solution.fixed.residuals : solved.float_solution.residuals;
    out.diagnostics = carrier_diagnostics(mode, rows);
    constexpr const char* kAxes[] = {"x_m", "y_m", "z_m"};
    for (std::size_t i = 0; i < 3; ++i) {
        out.position_m[i] = reference_position_m[i] + baseline[i];
        // Checked per axis so that the error can name the component, and before the covariance
        // step, which needs a usable position.
        if (!std::isfinite(out.position_m[i])) {
            return std::unexpected(
                mode_error::Frame{"position", frame::FrameValueError{kAxes[i], "must be finite"}.display()});
        }
    }
    // Runs whether or not a geodetic position was asked for, so a position that cannot be
    // converted fails the mode even with with_geodetic off.
    auto position_covariance = covariance_from_ecef(out.position_m, covariance);
    if (!position_covariance) return std::unexpected(std::move(position_covariance.error()));
    out.covariance = *position_covariance;
    if (with_geodetic) {
        const auto geodetic = frame::itrf_to_geodetic(out.position_m);
        if (!geodetic) return std::unexpected(mode_error::Frame{"geodetic", geodetic.error().display()});
        out.geodetic = *geodetic;
    }
    out.baseline_vector_m = baseline;
    out.baseline_m = vector_length_m(baseline);
    // Taken from the integer search in both cases, so a float result also shows the ratio its
    // search reached.
    out.integer_ratio = solved.fixed_solution.fixed.search.ratio;
    // Last use of `solved`: `baseline` refers into it and has just been read.
    out.rtk_solution = std::move(solved);
    return out;
}

ModeOutcome<StaticReferenceCarrierSolution> solve_carrier_static(const ModeSource& source,
                                                                 const rinex_obs::RinexObs& reference_obs,
                                                                 const rinex_obs::RinexObs& rover_obs,
                                                                 const Vec3& reference_position_m,
                                                                 const StaticReferenceCarrierRinexOptions& options,
                                                                 bool with_geodetic) {
    using Outcome = ModeOutcome<StaticReferenceCarrierSolution>;
    auto arc = rtk_filter::rinex_arc::build_rinex_rtk_arc(source.observable(), reference_obs, rover_obs,
                                                          options.arc_options);
    // Without an arc there is nothing to report, so the leftovers are empty and the skipped count
    // is 0.
    if (!arc) return Outcome{std::unexpected(mode_error::CarrierArc{arc.error().message()}), {}, 0};
    // A copy, so the caller's options stay untouched. Whatever base, wavelengths and offsets it
    // held are overwritten by the known position and the values found while building the arc.
    auto config = options.config;
    config.arc.base = reference_position_m;
    config.arc.wavelengths_m = std::move(arc->wavelengths_m);
    config.arc.offsets_m = std::move(arc->offsets_m);
    auto solved = rtk_filter::arc::solve_static_rtk_arc(arc->epochs, config);
    // Both branches of the conditional need the same type, so the failure is built directly as an
    // expected in its error state.
    auto result = solved ? carrier_solution(reference_position_m, std::move(*solved), with_geodetic)
                         : decltype(Outcome::result)(std::unexpect, mode_error::CarrierSolve{solved.error().message()});
    // The arc's reports stay with the mode's report, also when the solve fails.
    return Outcome{std::move(result), std::move(arc->unresolved_carriers), arc->skipped_epoch_count};
}

// Takes the outcome by non-const reference because it moves the unresolved carriers out. The
// result itself is only read, so the caller can still move the solution out afterwards.
StaticReferenceModeReport carrier_report(ModeOutcome<StaticReferenceCarrierSolution>& outcome) {
    StaticReferenceModeReport report;
    report.unresolved_carriers = std::move(outcome.unresolved_carriers);
    report.skipped_epochs = outcome.skipped_epochs;
    const auto& r = outcome.result;
    if (!r) {
        report.error = r.error();
        report.status = StaticReferenceModeStatus::Failed;
        // With no solution there is no integer status to choose by, so a failed carrier run is
        // always listed as CarrierFixed.
        report.mode = StaticReferenceMode::CarrierFixed;
        return report;
    }
    const bool fixed = r->integer_status == IntegerStatus::Fixed;
    report.status = StaticReferenceModeStatus::Solved;
    report.mode = fixed ? StaticReferenceMode::CarrierFixed : StaticReferenceMode::CarrierFloat;
    report.used_epochs = r->diagnostics.size();
    // Picks the count from the same half, fixed or float, that carrier_solution used for the
    // position.
    report.used_measurements = fixed ? r->rtk_solution.fixed_solution.fixed.n_observations
                                     : r->rtk_solution.float_solution.n_observations;
    return report;
}

}  // namespace

// Indexes the rover epochs by time and walks the reference epochs, so the pairs follow the
// reference order. If rover times repeat, the last one wins; a repeated reference time is paired
// again with the same rover epoch. The returned pointers refer to the two arguments and are valid
// only as long as those vectors are unchanged.
std::vector<std::pair<const RinexSppEpochInputs*, const RinexSppEpochInputs*>> matched_code_epochs(
    const std::vector<RinexSppEpochInputs>& reference, const std::vector<RinexSppEpochInputs>& rover) {
    std::map<EpochKey, const RinexSppEpochInputs*> by_time;
    for (const auto& epoch : rover) by_time.insert_or_assign(epoch_key(epoch.epoch), &epoch);
    Pairs pairs;
    for (const auto& epoch : reference) {
        const auto it = by_time.find(epoch_key(epoch.epoch));
        if (it != by_time.end()) pairs.emplace_back(&epoch, it->second);
    }
    return pairs;
}

// Runs code first, then carrier, each independently: a failure in one is put in its report and
// does not stop the other. An error is returned for a bad reference position, for no enabled mode,
// or when no mode yields a solution.
std::expected<StaticReferenceStationSolution, StaticReferenceStationError> solve_static_reference_station_rinex(
    const ModeSourceFactory& new_source, const rinex_obs::RinexObs& reference_obs,
    const rinex_obs::RinexObs& rover_obs, const Vec3& reference_position_m,
    const StaticReferenceStationRinexOptions& options) {
    // Checked before any solving, because both modes add to or subtract from this position.
    if (const auto checked = validate::finite_vec3(reference_position_m, "reference_position_m"); !checked) {
        return std::unexpected(static_reference_input_error(checked.error()));
    }
    if (!options.code && !options.carrier) {
        return std::unexpected(StaticReferenceStationError{station_error::NoEnabledModes{}});
    }
    std::vector<StaticReferenceModeReport> reports;
    std::optional<StaticReferenceCodeSolution> code;
    std::optional<StaticReferenceCarrierSolution> carrier;
    if (options.code) {
        // A new source for each mode, so a refusal or degradation recorded during one cannot be
        // charged to the other.
        const auto source = new_source();
        auto result = solve_code(*source, reference_obs, rover_obs, reference_position_m, *options.code,
                                 options.with_geodetic);
        // Has to come before the report is made: a refusal can turn a solved mode into a failed
        // one, and the report must show that.
        apply_ut1_record(result, *source);
        reports.push_back(code_report(result));
        // Moved out after code_report has read it; a failed mode leaves the optional empty, which
        // is what select_solution tests.
        if (result) code = std::move(*result);
    }
    if (options.carrier) {
        const auto source = new_source();
        auto outcome = solve_carrier_static(*source, reference_obs, rover_obs, reference_position_m, *options.carrier,
                                            options.with_geodetic);
        apply_ut1_record(outcome.result, *source);
        // The report takes the arc's leftovers first; the solution is then moved from the same
        // outcome.
        reports.push_back(carrier_report(outcome));
        if (outcome.result) carrier = std::move(*outcome.result);
    }
    return select_solution(reference_position_m, std::move(code), std::move(carrier), std::move(reports));
}

std::expected<StaticReferenceStationSolution, StaticReferenceStationError> solve_static_reference_station_rinex(
    const sp3::Sp3& source, const rinex_obs::RinexObs& reference_obs, const rinex_obs::RinexObs& rover_obs,
    const Vec3& reference_position_m, const StaticReferenceStationRinexOptions& options) {
    // Captures the product by reference, which holds because the factory is used only within this
    // call. Each invocation builds a fresh wrapper, and with it an empty record, around the same
    // product.
    const ModeSourceFactory factory = [&source]() -> std::unique_ptr<ModeSource> {
        return std::make_unique<Sp3ModeSource>(source);
    };
    return solve_static_reference_station_rinex(factory, reference_obs, rover_obs, reference_position_m, options);
}

}  // namespace veldrian_core::static_reference_station
