/*
 * Holds the working parts of the PPP data types: a bounded series of VMF samples validated on
 * construction and interpolated by date, a lookup that indexes correction rows by epoch and
 * satellite, and the text forms of statuses and errors. Interpolation relies on the date order
 * that construction enforces. Error texts nest, a fixed-solve message quoting the float message,
 * which in turn quotes the reason or correction it carries. Several name tables are indexed by an
 * enum value or a variant index, so their order must follow the declarations.
 */
#include "ppp/types.hpp"

#include <cmath>
#include <fmt/format.h>

#include "ppp_corrections/ppp_corrections.hpp"
#include "spp/coverage.hpp"

namespace veldrian_core::ppp {

namespace {

// The unexpected value converts to the result type of both the length check and `make`, so either
// can return it directly.
std::unexpected<error::Error> vmf_refusal(std::string message) {
    return std::unexpected(error::Error{error::InvalidInput{std::move(message)}});
}

std::string float_text(double v) {
    // Shortest round-trip form, as the rest of the library prints floats.
    return fmt::format("{}", v);
}

}  // namespace

// Accepts 1 to kCapacity samples, both ends included.
std::expected<void, error::Error> VmfSiteSeries::check_length(std::size_t count) {
    if (count == 0) return vmf_refusal("vmf site series empty");
    if (count > kCapacity) return vmf_refusal(fmt::format("vmf site series length {} exceeds {}", count, kCapacity));
    return {};
}

std::expected<VmfSiteSeries, error::Error> VmfSiteSeries::make(std::span<const VmfSample> samples) {
    // The length is settled before any sample is stored, which keeps the index in the loop below
    // kCapacity.
    if (auto length = check_length(samples.size()); !length) return std::unexpected(std::move(length.error()));
    VmfSiteSeries series;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const VmfSample& s = samples[i];
        // Comes before the sign test because positive infinity would pass that one.
        if (!std::isfinite(s.mjd) || !std::isfinite(s.a_h) || !std::isfinite(s.a_w)) {
            return vmf_refusal("vmf site sample not finite");
        }
        if (!(s.a_h > 0.0) || !(s.a_w > 0.0)) return vmf_refusal("vmf site sample a-coefficient not positive");
        // Strict order keeps the divisor b.mjd - a.mjd in the interpolation above zero, so two
        // samples with the same date are refused. The first bad sample ends the build and no
        // partial series is returned.
        if (i > 0 && !(s.mjd > samples[i - 1].mjd)) return vmf_refusal("vmf site series mjd not strictly increasing");
        series.samples_[i] = s;
    }
    series.count_ = samples.size();
    return series;
}

// Returns the pair (a_h, a_w) for a date, or nothing when the series is empty or the date lies too
// far outside it. The margin at each end is the spacing of the two samples nearest that end.
// Samples at 100.0, 100.25 and 100.5 therefore serve dates from 99.75 to 100.75, limits included.
std::optional<std::pair<double, double>> VmfSiteSeries::interpolate_checked(double mjd) const {
    if (count_ == 0) return std::nullopt;
    const VmfSample& first = samples_[0];
    const VmfSample& last = samples_[count_ - 1];
    // A single sample has no neighbour to take a spacing from, so it serves a quarter of a day on
    // either side. The test on count_ also keeps samples_[count_ - 2] from being indexed with a
    // wrapped value.
    const double before = count_ == 1 ? 0.25 : samples_[1].mjd - first.mjd;
    const double after = count_ == 1 ? 0.25 : last.mjd - samples_[count_ - 2].mjd;
    if (mjd > last.mjd + after || mjd < first.mjd - before) return std::nullopt;
    // A NaN date passed both range tests; it has no place in the series.
    if (std::isnan(mjd)) return std::nullopt;
    // Within the margins the end sample is held, not extrapolated.
    if (mjd <= first.mjd) return std::pair{first.a_h, first.a_w};
    if (mjd >= last.mjd) return std::pair{last.a_h, last.a_w};
    // The date now lies strictly between the first and last sample, so in an ordered series one
    // interval matches. The intervals are open on the left and closed on the right, which gives a
    // date equal to an inner sample f = 1 in the interval ending there.
    for (std::size_t i = 0; i + 1 < count_; ++i) {
        const VmfSample& a = samples_[i];
        const VmfSample& b = samples_[i + 1];
        if (a.mjd < mjd && mjd <= b.mjd) {
            // Both coefficients share the same fraction. At 100.0625 between 100.0 and 100.25, f
            // is 0.25, and a_h going from 0.0012 to 0.0014 gives 0.00125.
            const double f = (mjd - a.mjd) / (b.mjd - a.mjd);
            return std::pair{a.a_h + (b.a_h - a.a_h) * f, a.a_w + (b.a_w - a.a_w) * f};
        }
    }
    return std::nullopt;
}

std::string SsrIfCombinationStatus::debug() const {
    // Indexed by the numeric value of `kind`: an enumerator added or moved needs the same change
    // here, or statuses print under the wrong name.
    static constexpr std::string_view kNames[] = {"Applied",
                                                  "OptedOut",
                                                  "SignalUnavailable",
                                                  "InvalidFrequencies",
                                                  "ObservationSignalsUnknown",
                                                  "CarrierUnresolved",
                                                  "ObservationFrequencyMismatch",
                                                  "IncompatibleSourceOrSolution",
                                                  "IncompatibleIod",
                                                  "OrbitClockSolutionUnavailable",
                                                  "OrbitClockSolutionMismatch",
                                                  "SatelliteExcluded",
                                                  "TransmitTimeUnavailable",
                                                  "PhaseDiscontinuityNeedsReset",
                                                  "Ut1OutsideCoverage"};
    std::string out(kNames[static_cast<std::size_t>(kind)]);
    // Only the UT1 kind carries a reason, shown in parentheses after the name.
    if (is_ut1()) out += "(" + std::string(astro::time::degrade_reason_debug_name(ut1_reason)) + ")";
    return out;
}

// Picks the text by the alternative held, at compile time for each type. The last branch takes
// whatever the earlier ones don't name, so a new alternative needs its own branch ahead of it.
std::string SsrTransmitTimeFailure::debug() const {
    using namespace transmit_failure;
    return std::visit(
        [](const auto& f) -> std::string {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, SourceWithoutSsrCorrections>) {
                return "SourceWithoutSsrCorrections";
            } else if constexpr (std::is_same_v<T, TransmitTimeUnavailable>) {
                return "TransmitTimeUnavailable";
            } else if constexpr (std::is_same_v<T, OrbitClockSolution>) {
                // `applied` is optional and is dereferenced only when set; otherwise the field
                // reads None.
                return "OrbitClockSolution { transmit_time_j2000_s: " + float_text(f.transmit_time_j2000_s) +
                       ", applied: " + (f.applied ? "Some(" + f.applied->debug() + ")" : std::string("None")) + " }";
            } else if constexpr (std::is_same_v<T, BiasRecord>) {
                // Same rule as the other name tables: the order must match the enum behind
                // `status`.
                static constexpr std::string_view kStatus[] = {"Available", "Missing", "Unavailable",
                                                               "NotYetValid", "Expired", "Excluded",
                                                               "InvalidEpoch", "PhaseDiscontinuityNeedsReset",
                                                               "UnknownSignal"};
                return "BiasRecord { transmit_time_j2000_s: " + float_text(f.transmit_time_j2000_s) +
                       ", signal: " + f.signal.debug() +
                       ", status: " + std::string(kStatus[static_cast<std::size_t>(f.status)]) + " }";
            } else {
                return "Source { transmit_time_j2000_s: " + float_text(f.transmit_time_j2000_s) +
                       ", error: " + f.error.display() + " }";
            }
        },
        value);
}

// Turns the row lists into maps. Rows of tide, pole tide and ocean loading are keyed by epoch
// alone, the others by satellite and epoch. Rows are copied whatever the flags say, so a disabled
// correction can still have entries and readers must consult the flag as well. The SSR application
// report isn't filled here.
PppCorrectionLookup PppCorrectionLookup::from_parts(const ppp_corrections::PppCorrections& c, bool tide_enabled,
                                                    bool pole_tide_enabled, bool ocean_loading_enabled,
                                                    bool windup_enabled, bool satellite_antenna_enabled,
                                                    bool code_bias_enabled) {
    PppCorrectionLookup out;
    // operator[] assignment: a later row of the same key replaces the earlier.
    for (const auto& r : c.tide) out.tide[r.epoch_index] = r.vector_m;
    for (const auto& r : c.pole_tide) out.pole_tide[r.epoch_index] = r.vector_m;
    for (const auto& r : c.ocean_loading) out.ocean_loading[r.epoch_index] = r.vector_m;
    for (const auto& r : c.windup_m) out.windup_m[{r.satellite, r.epoch_index}] = r.value_m;
    for (const auto& r : c.sat_pco_ecef) out.sat_pco_ecef[{r.satellite, r.epoch_index}] = r.vector_m;
    for (const auto& r : c.sat_pcv_m) out.sat_pcv_m[{r.satellite, r.epoch_index}] = r.value_m;
    for (const auto& r : c.code_bias_m) out.code_bias_m[{r.satellite, r.epoch_index}] = r.value_m;
    out.tide_enabled = tide_enabled;
    out.pole_tide_enabled = pole_tide_enabled;
    out.ocean_loading_enabled = ocean_loading_enabled;
    out.windup_enabled = windup_enabled;
    out.satellite_antenna_enabled = satellite_antenna_enabled;
    out.code_bias_enabled = code_bias_enabled;
    return out;
}

// Solid Earth tide and wind-up have plain switches in the options; the other corrections count as
// enabled when their optional settings are present. The flags come from the options and not from
// the rows, so a correction can be enabled with an empty map.
PppCorrectionLookup PppCorrectionLookup::from_options(const ppp_corrections::PppCorrections& corrections,
                                                      const ppp_corrections::PppCorrectionsOptions& options) {
    return from_parts(corrections, options.solid_earth_tide, options.pole_tide.has_value(),
                      options.ocean_loading.has_value(), options.phase_windup, options.satellite_antenna.has_value(),
                      options.code_bias.has_value());
}

// Scans the report in order and returns the first row that matches epoch, ambiguity and satellite,
// or null when there is no report or no match. The pointer refers into the report's own storage,
// so it must not outlive the report or a change to its observations.
const SsrObsApplicationReport* PppCorrectionLookup::application_row(std::uint64_t epoch_index,
                                                                    GnssSatelliteId satellite,
                                                                    const AmbiguityId& ambiguity_id) const {
    if (!ssr_application_report) return nullptr;
    for (const SsrObsApplicationReport& row : ssr_application_report->observations) {
        // The comparisons that need no parsing come first, so the satellite text is parsed only
        // for rows that already match.
        if (row.epoch_index != epoch_index || row.ambiguity_id != ambiguity_id) continue;
        auto parsed = GnssSatelliteId::parse(row.satellite_id);
        // A satellite id that doesn't parse makes the row a non-match, not an error.
        if (parsed && *parsed == satellite) return &row;
    }
    return nullptr;
}

// Every status other than StateTolerance reads as max_iterations, so a further status would need
// its own case.
std::string_view float_status_label(FloatStatus status) {
    return status == FloatStatus::StateTolerance ? "state_tolerance" : "max_iterations";
}

// Two-way choice: any reason other than CodeNotPositive gets the SSR size label.
std::string_view UnplacedObservation::reason_label() const {
    return reason == UnplacedReasonKind::CodeNotPositive ? "code_not_positive" : "ssr_correction_exceeds_limit";
}

std::string NoEphemerisReason::display() const {
    switch (kind) {
        case Kind::NoEphemeris: return "no ephemeris product covers the epoch";
        case Kind::MissingSatelliteClock: return "satellite clock is unavailable";
        // This kind has no fixed wording and falls through to the stored text.
        case Kind::Reason: break;
    }
    return text;
}

std::string MissingCorrection::display() const {
    switch (kind) {
        case Kind::SolidEarthTide: return "solid Earth tide correction";
        case Kind::PoleTide: return "solid Earth pole tide correction";
        case Kind::OceanLoading: return "ocean tide loading correction";
        case Kind::PhaseWindup: return "phase wind-up correction";
        case Kind::SatelliteAntennaPco: return "satellite antenna PCO";
        case Kind::SatelliteAntennaPcv: return "satellite antenna PCV";
        case Kind::CodeBias: return "code-bias correction";
        case Kind::SsrCodeBias: return "SSR/HAS code-bias correction";
        case Kind::PhaseBias: return "phase-bias correction";
        // Only the frequency and PCV kinds of the receiver antenna append `label`; the other kinds
        // ignore it.
        case Kind::ReceiverAntennaFrequency: return "receiver antenna frequency " + label;
        case Kind::ReceiverAntennaPcv: return "receiver antenna PCV " + label;
        // Leaves the switch for the shared return below. With no default case, a compiler can warn
        // when an enumerator is not handled.
        case Kind::ReceiverAntennaGeometry: break;
    }
    return "receiver antenna geometry";
}

std::string_view FloatSolveError::kind_name() const {
    // One name per variant alternative in declaration order, looked up by value.index(). Inserting
    // an alternative in the middle shifts every later name unless the table changes with it.
    static constexpr std::string_view kNames[] = {"no_ephemeris",
                                                  "singular_geometry",
                                                  "invalid_clock_count",
                                                  "invalid_solve_option",
                                                  "invalid_input",
                                                  "insufficient_observations_after_elevation_cutoff",
                                                  "insufficient_observations_after_ssr_bias_exclusion",
                                                  "missing_ambiguity",
                                                  "missing_correction",
                                                  "ut1_outside_coverage",
                                                  "not_covered"};
    return kNames[value.index()];
}

// Builds the readable text from the fields of the alternative held, while kind_name gives the
// fixed identifier. A clock vector of 2 where 3 are needed reads "invalid PPP clock vector length:
// expected 3, got 2".
std::string FloatSolveError::message() const {
    using namespace float_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, NoEphemeris>) {
                return fmt::format("missing PPP ephemeris for satellite {}: {}", e.satellite_id, e.reason.display());
            } else if constexpr (std::is_same_v<T, SingularGeometry>) {
                return "PPP float geometry is singular";
            } else if constexpr (std::is_same_v<T, InvalidClockCount>) {
                return fmt::format("invalid PPP clock vector length: expected {}, got {}", e.expected, e.actual);
            } else if constexpr (std::is_same_v<T, InvalidSolveOption>) {
                return fmt::format("invalid PPP solve option {}: {}", e.field, e.reason);
            } else if constexpr (std::is_same_v<T, InvalidInput>) {
                return fmt::format("invalid PPP input {}: {}", e.field, e.reason);
            } else if constexpr (std::is_same_v<T, InsufficientObservationsAfterElevationCutoff>) {
                return fmt::format("PPP elevation cutoff {} deg retained {} observations; at least {} are required",
                                   float_text(e.cutoff_deg), e.retained_observations, e.required_observations);
            } else if constexpr (std::is_same_v<T, InsufficientObservationsAfterSsrBiasExclusion>) {
                return fmt::format(
                    "PPP SSR bias exclusion left out {} observations and retained {}; at least {} are required",
                    e.excluded_observations, e.retained_observations, e.required_observations);
            } else if constexpr (std::is_same_v<T, MissingAmbiguity>) {
                return "missing PPP ambiguity " + e.ambiguity_id.text;
            } else if constexpr (std::is_same_v<T, float_error::MissingCorrection>) {
                // The type in this branch is written with its namespace because ppp has a
                // MissingCorrection of its own, and the using directive would leave the bare name
                // ambiguous.
                return fmt::format("missing PPP correction for satellite {}: {}", e.satellite_id,
                                   e.correction.display());
            } else if constexpr (std::is_same_v<T, NotCovered>) {
                return spp::coverage::not_covered_text(e.ephemeris, e.observations);
            } else {
                // Reached by the one alternative not named above, the UT1 refusal. It uses the
                // descriptive reason text, whereas the status debug form uses the reason's debug
                // name.
                return "the ephemeris source refused a PPP satellite state: " +
                       std::string(astro::time::degrade_reason_text(e.reason));
            }
        },
        value);
}

std::string_view FixedSolveError::kind_name() const {
    // Follows the alternative order of the fixed-solve variant, as the float table does for its
    // own.
    static constexpr std::string_view kNames[] = {"float", "integer", "missing_wavelength", "missing_offset",
                                                  "missing_fixed_ambiguity"};
    return kNames[value.index()];
}

std::string FixedSolveError::message() const {
    using namespace fixed_error;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Float>) {
                // Keeps the whole float message behind a prefix, so the cause of a failed float
                // step stays visible in the fixed-solve error.
                return "PPP float prerequisite failed: " + e.error.message();
            } else if constexpr (std::is_same_v<T, Integer>) {
                return "PPP integer ambiguity search failed: " + e.error.message();
            } else if constexpr (std::is_same_v<T, MissingWavelength>) {
                return "missing PPP wavelength for ambiguity " + e.ambiguity_id.text;
            } else if constexpr (std::is_same_v<T, MissingOffset>) {
                return "missing PPP offset for ambiguity " + e.ambiguity_id.text;
            } else {
                // The remaining alternative, a missing fixed ambiguity; like the wavelength and
                // offset cases it names the ambiguity by its id text.
                return "missing fixed PPP ambiguity " + e.ambiguity_id.text;
            }
        },
        value);
}

}  // namespace veldrian_core::ppp
