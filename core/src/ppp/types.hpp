// The records that static precise point positioning exchanges: observation
// and epoch inputs, configurations and options, correction tables, the float
// state, float and fixed solutions with their residual and report rows, and
// the refusals of the float and fixed solves with their texts. Plain values:
// every record owns what it holds and carries no behaviour beyond a few
// constructors.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ambiguity/ambiguity.hpp"
#include "astro/time/degrade_reason.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "ils/ils.hpp"
#include "rtk_filter/search.hpp"
#include "ssr/bias_query.hpp"
#include "ssr/signal.hpp"
#include "spp/coverage_span.hpp"

namespace veldrian_core::ppp_corrections {
// Forward declarations are enough here, because from_parts and from_options take these types by
// const reference; their complete definitions are needed where those functions are implemented.
struct PppCorrections;
struct PppCorrectionsOptions;
}  // namespace veldrian_core::ppp_corrections

namespace veldrian_core::ppp {

using ambiguity::AmbiguityId;
using astro::time::DegradeReason;
using id::GnssSatelliteId;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;
using Mat2 = std::array<std::array<double, 2>, 2>;

// The four RINEX signals combined into the ionosphere-free code and phase.
struct ObservationSignals {
    ssr::signal::SignalCode code1;
    ssr::signal::SignalCode code2;
    ssr::signal::SignalCode phase1;
    ssr::signal::SignalCode phase2;
    friend bool operator==(const ObservationSignals&, const ObservationSignals&) = default;
};

struct FloatObservation {
    std::string satellite_id;  // as the caller wrote it
    // Shared key of the solve: FloatState::ambiguities_m, the wavelength and offset maps and the
    // SSR tables all look up by this id, so observations with equal ids refer to the same state
    // entry.
    AmbiguityId ambiguity_id;
    std::optional<ObservationSignals> signals;
    double code_m = 0.0;
    double phase_m = 0.0;
    double freq1_hz = 0.0;
    double freq2_hz = 0.0;
    // Signed because GLONASS frequency channels run from -7 to +6. Channel 0 is a real channel, so
    // an unknown one has to be empty rather than zero.
    std::optional<std::int8_t> glonass_channel;
    // A default-built record names GPS satellite 1, not "no satellite". Nothing here keeps this id
    // in step with the text in satellite_id, so whoever builds the record must fill both.
    GnssSatelliteId satellite{id::GnssSystem::Gps, 1};
    friend bool operator==(const FloatObservation&, const FloatObservation&) = default;
};

// Equality is field by field with no normalisation: 12:00:60 and 12:01:00 compare unequal. Ranges
// are not checked here either.
struct CivilTime {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// The instant is held three ways: civil fields, a split Julian date and J2000 seconds. No member
// derives one from another, so code that moves an epoch in time has to change all three.
struct FloatEpoch {
    std::vector<FloatObservation> observations;
    CivilTime civil;
    // Split in two to keep precision. Near 2451545 days a double steps by about 4.7e-10 day, or 40
    // microseconds; a fraction below one day resolves far finer. Summing the parts into one double
    // loses that.
    double jd_whole = 0.0;
    double jd_fraction = 0.0;
    double t_rx_j2000_s = 0.0;  // in the orbit product's time scale
    friend bool operator==(const FloatEpoch&, const FloatEpoch&) = default;
};

struct MeasurementWeights {
    double code = 1.0;
    double phase = 100.0;
    bool elevation_weighting = false;
    friend bool operator==(const MeasurementWeights&, const MeasurementWeights&) = default;
};

struct VmfSample {
    // Strictly rising dates matter for interpolation, since two samples on one date would leave an
    // interval of zero length. With samples at 60000.00 and 60000.25 the spacing is 0.25, so
    // interpolate_checked answers from 59999.75 to 60000.50 and gives nullopt outside.
    double mjd = 0.0;
    double a_h = 0.0;
    double a_w = 0.0;
    friend bool operator==(const VmfSample&, const VmfSample&) = default;
};

// Up to kCapacity site samples held inline, strictly increasing in date,
// both coefficients positive.
class VmfSiteSeries {
public:
    static constexpr std::size_t kCapacity = 8;

    // Refuses with the core error's invalid-input case.
    static std::expected<VmfSiteSeries, error::Error> make(std::span<const VmfSample> samples);
    // The length checks of `make` alone, for a caller that knows how many
    // samples it was offered before it has read them all.
    static std::expected<void, error::Error> check_length(std::size_t count);
    // (a_h, a_w) at the date; none more than one spacing beyond either end.
    std::optional<std::pair<double, double>> interpolate_checked(double mjd) const;

    // The view covers the first count_ slots and points into this object, so it must not outlive
    // the series or be kept from a temporary.
    std::span<const VmfSample> samples() const { return {samples_.data(), count_}; }
    // Compares the used slots through samples(), not the whole array, so whatever lies beyond
    // count_ cannot make two equal series differ.
    friend bool operator==(const VmfSiteSeries& a, const VmfSiteSeries& b) {
        return std::ranges::equal(a.samples(), b.samples());
    }

private:
    std::array<VmfSample, kCapacity> samples_{};
    // Number of leading slots of samples_ in use, at most kCapacity. Zero in a default-constructed
    // series, which holds no samples and has not passed through `make`.
    std::size_t count_ = 0;
};

struct TroposphereOptions {
    bool enabled = true;
    bool estimate_ztd = true;
    bool estimate_tropo_gradients = false;
    // The defaults are the standard sea-level atmosphere, 288.15 K being 15 degrees Celsius.
    // Humidity is a fraction, so 50 percent is 0.5 and not 50.
    double pressure_hpa = 1013.25;
    double temperature_k = 288.15;
    double relative_humidity = 0.5;
    // Its presence alone selects the mapping function: a held series gives "vmf1", an empty
    // optional "niell". There is no separate switch that could contradict it, and mapping_name
    // does not look at `enabled`.
    std::optional<VmfSiteSeries> vmf1_samples;
    // "niell" or "vmf1".
    std::string_view mapping_name() const { return vmf1_samples ? "vmf1" : "niell"; }
    friend bool operator==(const TroposphereOptions&, const TroposphereOptions&) = default;
};

// Tolerances are in metres for the clock too: 0.0001 m is about 0.33 picoseconds of light travel.
// Tropospheric gradients and residual ionosphere have no tolerance of their own here.
struct FloatSolveOptions {
    std::uint64_t max_iterations = 8;
    double position_tolerance_m = 0.0001;
    double clock_tolerance_m = 0.0001;
    double ambiguity_tolerance_m = 0.0001;
    double ztd_tolerance_m = 0.0001;
    friend bool operator==(const FloatSolveOptions&, const FloatSolveOptions&) = default;
};

struct PcvSample {
    double zenith_deg = 0.0;
    double value_m = 0.0;
    // Empty for a value that does not depend on azimuth. Azimuth 0 is a real direction, so the two
    // cases must stay distinct.
    std::optional<double> azimuth_deg;
    friend bool operator==(const PcvSample&, const PcvSample&) = default;
};

struct ReceiverAntennaFrequency {
    std::string label;
    Vec3 pco_m{};  // north, east, up
    std::vector<PcvSample> pcv_samples;
    friend bool operator==(const ReceiverAntennaFrequency&, const ReceiverAntennaFrequency&) = default;
};

struct ReceiverAntennaOptions {
    // The two labels name entries of `frequencies` by text. Nothing here checks that such entries
    // exist; MissingCorrection has a ReceiverAntennaFrequency kind that can carry the label that
    // was not found.
    std::string freq1_label;
    double freq1_hz = 0.0;
    std::string freq2_label;
    double freq2_hz = 0.0;
    std::vector<ReceiverAntennaFrequency> frequencies;
    friend bool operator==(const ReceiverAntennaOptions&, const ReceiverAntennaOptions&) = default;
};

struct ClockSample {
    // Differs in origin from the J2000 seconds used elsewhere in these records. J2000, 2000-01-01
    // 12:00, is 7300.5 days after the GPS origin, so in GPS time J2000 second 0 is 630763200 here.
    double epoch_s = 0.0;  // GPS seconds since 1980-01-06 00:00
    // Seconds, whereas the receiver clocks of the state are metres; one microsecond corresponds to
    // about 299.79 m.
    double bias_s = 0.0;
    friend bool operator==(const ClockSample&, const ClockSample&) = default;
};

struct SatelliteClockCorrections {
    // Look satellites up with find: operator[] on a mutable map would insert an empty series and
    // make an absent satellite look present. The type does not enforce any order of the samples in
    // a series.
    std::map<GnssSatelliteId, std::vector<ClockSample>> series;
    friend bool operator==(const SatelliteClockCorrections&, const SatelliteClockCorrections&) = default;
};

// ---- SSR bias records and application reports ----------------------------

struct SsrBiasRecord {
    double ref_epoch_j2000_s = 0.0;
    ssr::signal::GnssSignal signal;
    ssr::SsrSolution solution;
    std::uint8_t iod_ssr = 0;
    friend bool operator==(const SsrBiasRecord&, const SsrBiasRecord&) = default;
};

enum class SsrIfCombinationStatusKind : std::uint8_t {
    // Zero value and also the default kind in SsrIfCombinationStatus, so a status that nobody has
    // set reads as Applied. Builders of report rows must therefore write both statuses explicitly.
    Applied = 0,
    OptedOut,
    SignalUnavailable,
    InvalidFrequencies,
    ObservationSignalsUnknown,
    CarrierUnresolved,
    ObservationFrequencyMismatch,
    IncompatibleSourceOrSolution,
    IncompatibleIod,
    OrbitClockSolutionUnavailable,
    OrbitClockSolutionMismatch,
    SatelliteExcluded,
    TransmitTimeUnavailable,
    PhaseDiscontinuityNeedsReset,
    Ut1OutsideCoverage,
};

struct SsrIfCombinationStatus {
    SsrIfCombinationStatusKind kind = SsrIfCombinationStatusKind::Applied;
    // Holds BeforeCoverage for the other kinds as well, where it means nothing; test is_ut1()
    // before reading it.
    DegradeReason ut1_reason = DegradeReason::BeforeCoverage;  // Ut1OutsideCoverage only
    // The variant name, "Ut1OutsideCoverage(BeforeCoverage)" for the UT1 case.
    std::string debug() const;
    bool is_ut1() const { return kind == SsrIfCombinationStatusKind::Ut1OutsideCoverage; }
    friend bool operator==(const SsrIfCombinationStatus& a, const SsrIfCombinationStatus& b) {
        // Once the kinds are equal, testing `a` settles the case for both sides. Two Applied
        // statuses are equal whatever their ut1_reason, while two Ut1OutsideCoverage statuses with
        // different reasons are not.
        return a.kind == b.kind && (!a.is_ut1() || a.ut1_reason == b.ut1_reason);
    }
};

// One signal's bias query inside an application report.
struct SsrCodeSignalApplication {
    ssr::SsrCodeBiasQueryResult query;
    AmbiguityId ambiguity_id;
    std::uint64_t epoch_index = 0;
    ssr::signal::GnssSignal signal;
    GnssSatelliteId satellite{id::GnssSystem::Gps, 1};
    friend bool operator==(const SsrCodeSignalApplication&, const SsrCodeSignalApplication&) = default;
};
// Has the same layout as the code record but stays a separate type, because code and phase queries
// return different result types and cannot be mixed up this way.
struct SsrPhaseSignalApplication {
    ssr::SsrPhaseBiasQueryResult query;
    AmbiguityId ambiguity_id;
    std::uint64_t epoch_index = 0;
    ssr::signal::GnssSignal signal;
    GnssSatelliteId satellite{id::GnssSystem::Gps, 1};
    friend bool operator==(const SsrPhaseSignalApplication&, const SsrPhaseSignalApplication&) = default;
};

struct SsrObsApplicationReport {
    std::uint64_t epoch_index = 0;
    std::string satellite_id;
    AmbiguityId ambiguity_id;
    std::optional<double> transmit_time_j2000_s;
    std::optional<ssr::SsrSolution> applied_orbit_clock_solution;
    std::optional<ObservationSignals> observation_signals;
    // Code and phase each have their own status, amount and pair of signal reports, so one can be
    // applied while the other is refused, and a reader must check them separately.
    SsrIfCombinationStatus code_status;
    // The optional keeps "no correction applied" apart from an applied correction that happens to
    // be 0.0 m.
    std::optional<double> applied_code_if_m;
    std::optional<SsrCodeSignalApplication> code1_report;
    std::optional<SsrCodeSignalApplication> code2_report;
    SsrIfCombinationStatus phase_status;
    std::optional<double> applied_phase_if_m;
    std::optional<SsrPhaseSignalApplication> phase1_report;
    std::optional<SsrPhaseSignalApplication> phase2_report;
    friend bool operator==(const SsrObsApplicationReport&, const SsrObsApplicationReport&) = default;
};

struct SsrPppBiasApplicationReport {
    std::vector<SsrObsApplicationReport> observations;  // in application order
    // Stored beside the rows, not computed from them, so code that adds or drops rows must keep
    // both counters in step.
    std::uint64_t code_applied = 0;
    std::uint64_t phase_applied = 0;
    friend bool operator==(const SsrPppBiasApplicationReport&, const SsrPppBiasApplicationReport&) = default;
};

namespace transmit_failure {
// Carries no data; being the chosen alternative is the whole message. The operator is still
// required, since comparing the variant needs every alternative to be comparable.
struct SourceWithoutSsrCorrections {
    friend bool operator==(const SourceWithoutSsrCorrections&, const SourceWithoutSsrCorrections&) = default;
};
struct TransmitTimeUnavailable {
    friend bool operator==(const TransmitTimeUnavailable&, const TransmitTimeUnavailable&) = default;
};
struct OrbitClockSolution {
    double transmit_time_j2000_s = 0.0;
    std::optional<ssr::SsrSolution> applied;
    friend bool operator==(const OrbitClockSolution&, const OrbitClockSolution&) = default;
};
struct BiasRecord {
    double transmit_time_j2000_s = 0.0;
    ssr::signal::GnssSignal signal;
    ssr::SsrBiasStatus status = ssr::SsrBiasStatus::Missing;
    friend bool operator==(const BiasRecord&, const BiasRecord&) = default;
};
struct Source {
    double transmit_time_j2000_s = 0.0;
    error::Error error;
    friend bool operator==(const Source&, const Source&) = default;
};
}  // namespace transmit_failure

struct SsrTransmitTimeFailure {
    // A default-constructed failure holds the first alternative, SourceWithoutSsrCorrections.
    // Reordering the list changes that default and the values of index().
    std::variant<transmit_failure::SourceWithoutSsrCorrections, transmit_failure::TransmitTimeUnavailable,
                 transmit_failure::OrbitClockSolution, transmit_failure::BiasRecord, transmit_failure::Source>
        value;
    // "SourceWithoutSsrCorrections", "BiasRecord { transmit_time_j2000_s: .., .. }", ...
    std::string debug() const;
    friend bool operator==(const SsrTransmitTimeFailure&, const SsrTransmitTimeFailure&) = default;
};

// ---- correction tables -----------------------------------------------------

using SatEpochKey = std::pair<GnssSatelliteId, std::uint64_t>;
using SatEpochAmbiguityKey = std::tuple<GnssSatelliteId, std::uint64_t, AmbiguityId>;

// The keys follow what a correction depends on: station displacements on the epoch, windup and
// satellite antenna terms on satellite and epoch, SSR biases also on the ambiguity.
struct PppCorrectionLookup {
    std::map<std::uint64_t, Vec3> tide;
    std::map<std::uint64_t, Vec3> pole_tide;
    std::map<std::uint64_t, Vec3> ocean_loading;
    // Sorted by satellite first and epoch second, so the entries of one satellite lie together
    // while those of one epoch are scattered through the map.
    std::map<SatEpochKey, double> windup_m;
    std::map<SatEpochKey, double> sat_pcv_m;
    std::map<SatEpochKey, double> code_bias_m;
    std::map<SatEpochKey, Vec3> sat_pco_ecef;
    // With the ambiguity id in the key, one satellite can hold separate entries at the same epoch
    // for different ambiguities; a lookup by satellite and epoch alone would be ambiguous.
    std::map<SatEpochAmbiguityKey, double> ssr_code_bias_m;
    std::map<SatEpochAmbiguityKey, double> phase_bias_m;
    // Two records per key, because an ionosphere-free combination mixes two signals and each has
    // its own bias.
    std::map<SatEpochAmbiguityKey, std::pair<SsrBiasRecord, SsrBiasRecord>> ssr_code_bias_records;
    std::map<SatEpochAmbiguityKey, std::pair<SsrBiasRecord, SsrBiasRecord>> ssr_phase_bias_records;
    std::optional<SsrPppBiasApplicationReport> ssr_application_report;
    // The switches say which corrections are wanted, the tables which values exist. Kept apart,
    // they let a missing entry of a wanted correction be told from a correction nobody asked for.
    bool tide_enabled = false;
    bool pole_tide_enabled = false;
    bool ocean_loading_enabled = false;
    bool windup_enabled = false;
    bool satellite_antenna_enabled = false;
    bool code_bias_enabled = false;
    bool ssr_code_bias_enabled = false;
    bool phase_bias_enabled = false;

    // The tables keyed by epoch index and (satellite, epoch index), a later
    // entry replacing an earlier one of the same key; the SSR side empty and
    // switched off; the tables' diagnostics dropped.
    static PppCorrectionLookup from_parts(const ppp_corrections::PppCorrections& corrections, bool tide_enabled,
                                          bool pole_tide_enabled, bool ocean_loading_enabled, bool windup_enabled,
                                          bool satellite_antenna_enabled, bool code_bias_enabled);
    // The switches read from the options the tables were built with.
    static PppCorrectionLookup from_options(const ppp_corrections::PppCorrections& corrections,
                                            const ppp_corrections::PppCorrectionsOptions& options);

    // The application-report row of an observation, if any.
    const SsrObsApplicationReport* application_row(std::uint64_t epoch_index, GnssSatelliteId satellite,
                                                   const AmbiguityId& ambiguity_id) const;

    // Compares the doubles exactly, so a NaN in any table makes a lookup unequal even to its own
    // copy.
    friend bool operator==(const PppCorrectionLookup&, const PppCorrectionLookup&) = default;
};

struct RangeCorrections {
    std::optional<ReceiverAntennaOptions> receiver_antenna;
    // On by default, unlike the optional corrections and the switches of `ppp`, which start empty
    // or false. A default-built RangeCorrections therefore still asks for relativity.
    bool sat_clock_relativity = true;
    std::optional<SatelliteClockCorrections> satellite_clock;
    PppCorrectionLookup ppp;
    friend bool operator==(const RangeCorrections&, const RangeCorrections&) = default;
};

struct FloatSolveConfig {
    MeasurementWeights weights;
    TroposphereOptions tropo;
    FloatSolveOptions options;
    bool residual_screen = false;
    // Empty means no cutoff, which differs from 0.0, a cutoff at the horizon.
    std::optional<double> elevation_cutoff_deg;
    bool estimate_residual_ionosphere = false;
    RangeCorrections corrections;
    friend bool operator==(const FloatSolveConfig&, const FloatSolveConfig&) = default;
};

struct FixedAmbiguityOptions {
    // Both maps are keyed by ambiguity id, and the fixed solve has its own refusals for a missing
    // wavelength and a missing offset. An offset of zero therefore needs an explicit 0.0 entry.
    std::map<AmbiguityId, double> wavelengths_m;
    std::map<AmbiguityId, double> offsets_m;
    // The ratio test usually divides the cost of the second-best integer candidate by that of the
    // best. Costs of 4.2 and 1.2 give 3.5, above this default; 3.0 and 1.2 give 2.5, below it.
    double ratio_threshold = 3.0;
    friend bool operator==(const FixedAmbiguityOptions&, const FixedAmbiguityOptions&) = default;
};

// Repeats the fields of FloatSolveConfig except residual_screen and adds `ambiguity`. The types
// are unrelated, so a setting added to one does not appear in the other, and code that copies
// between them must name it.
struct FixedSolveConfig {
    MeasurementWeights weights;
    TroposphereOptions tropo;
    FloatSolveOptions options;
    std::optional<double> elevation_cutoff_deg;
    bool estimate_residual_ionosphere = false;
    RangeCorrections corrections;
    FixedAmbiguityOptions ambiguity;
    friend bool operator==(const FixedSolveConfig&, const FixedSolveConfig&) = default;
};

struct AutoInitOptions {
    std::array<double, 4> spp_initial_guess{};  // x, y, z (m), receiver clock
    bool spp_troposphere = true;
    // These three repeat the defaults of TroposphereOptions but are separate copies: changing the
    // weather in one place leaves the other as it was.
    double pressure_hpa = 1013.25;
    double temperature_k = 288.15;
    double relative_humidity = 0.5;
    std::optional<Vec3> initial_guess_position_m;
    // Not optional, unlike the position guess, so 0.0 stands both for an unset clock and for a
    // guess of zero.
    double initial_guess_clock_m = 0.0;
    friend bool operator==(const AutoInitOptions&, const AutoInitOptions&) = default;
};

// ---- state and solutions ---------------------------------------------------

struct FloatState {
    Vec3 position_m{};
    // The length must match the number of epochs; float_error::InvalidClockCount reports the
    // expected and the actual count when it does not.
    std::vector<double> clocks_m;  // one per input epoch
    std::map<AmbiguityId, double> ambiguities_m;
    double ztd_m = 0.0;
    double tropo_gradient_north_m = 0.0;
    double tropo_gradient_east_m = 0.0;
    std::map<AmbiguityId, double> residual_ionosphere_m;
    friend bool operator==(const FloatState&, const FloatState&) = default;
};

struct TemporalCorrelationSummary {
    double lag1_autocorrelation = 0.0;
    double decorrelation_time_epochs = 0.0;
    std::optional<double> decorrelation_time_s;
    std::uint64_t nominal_sample_count = 0;
    double effective_sample_count = 0.0;
    // Usually the nominal count over the effective count: 1000 samples worth 250 independent ones
    // give 4, which doubles the standard deviations. For a first-order autoregressive series it is
    // (1 + r) / (1 - r), so r = 0.6 also gives 4.
    double variance_inflation_factor = 1.0;
    std::uint64_t arcs_used = 0;
    friend bool operator==(const TemporalCorrelationSummary&, const TemporalCorrelationSummary&) = default;
};

struct FloatResidual {
    std::uint64_t epoch_index = 0;
    std::string satellite_id;
    AmbiguityId ambiguity_id;
    double code_m = 0.0;
    double phase_m = 0.0;
    double code_weight = 0.0;
    double phase_weight = 0.0;
    friend bool operator==(const FloatResidual&, const FloatResidual&) = default;
};

enum class FloatStatus : std::uint8_t { StateTolerance = 0, MaxIterations = 1 };
// "state_tolerance", "max_iterations"
std::string_view float_status_label(FloatStatus status);

enum class UnplacedReasonKind : std::uint8_t { CodeNotPositive = 0, SsrCorrectionExceedsLimit = 1 };

struct UnplacedObservation {
    std::uint64_t epoch_index = 0;
    std::string satellite_id;
    AmbiguityId ambiguity_id;
    UnplacedReasonKind reason = UnplacedReasonKind::CodeNotPositive;
    // SsrCorrectionExceedsLimit: the refused correction's orbit and clock sizes.
    double orbit_m = 0.0;
    // With CodeNotPositive both sizes merely keep their 0.0 defaults, so read `reason` before
    // taking them as measured values.
    double clock_m = 0.0;
    // "code_not_positive", "ssr_correction_exceeds_limit"
    std::string_view reason_label() const;
    friend bool operator==(const UnplacedObservation&, const UnplacedObservation&) = default;
};

struct SsrBiasExclusion {
    std::uint64_t epoch_index = 0;
    std::string satellite_id;
    AmbiguityId ambiguity_id;
    // The two flags are independent, so both may be set on one exclusion.
    bool code_bias_missing = false;
    bool phase_bias_missing = false;
    std::optional<SsrTransmitTimeFailure> transmit_time_failure;
    std::optional<SsrObsApplicationReport> application;
    friend bool operator==(const SsrBiasExclusion&, const SsrBiasExclusion&) = default;
};

struct ScreenRemoval {
    std::uint64_t epoch_index = 0;
    AmbiguityId ambiguity_id;
    friend bool operator==(const ScreenRemoval&, const ScreenRemoval&) = default;
};

// The fields every PPP solution carries, float or fixed.
struct SolutionFields {
    Vec3 position_m{};
    std::vector<double> epoch_clocks_m;
    // Positions in this list need not equal epoch indices. If epoch 2 of five is left out, the
    // list is {0, 1, 3, 4} and its entry 2 names epoch 3.
    std::vector<std::uint64_t> solved_epoch_indices;
    // Optional so that a parameter that was not estimated differs from one estimated as zero; the
    // gradients below follow the same pattern.
    std::optional<double> ztd_residual_m;
    std::optional<double> tropo_gradient_north_m;
    std::optional<double> tropo_gradient_east_m;
    std::optional<Mat2> tropo_gradient_covariance_m2;
    std::optional<Mat2> formal_tropo_gradient_covariance_m2;
    std::map<AmbiguityId, double> residual_ionosphere_m;
    Mat3 position_covariance_ecef_m2{};
    Mat3 position_covariance_enu_m2{};
    // Formal covariances conventionally follow from weights and geometry alone, without regard to
    // how large the residuals turned out. Do not swap them with the unprefixed pair.
    Mat3 formal_position_covariance_ecef_m2{};
    Mat3 formal_position_covariance_enu_m2{};
    double posterior_variance_factor = 0.0;
    double position_covariance_scale_factor = 0.0;
    Mat3 temporal_position_covariance_ecef_m2{};
    Mat3 temporal_position_covariance_enu_m2{};
    double temporal_position_covariance_scale_factor = 1.0;
    TemporalCorrelationSummary temporal_correlation;
    std::vector<FloatResidual> residuals_m;  // epoch order, then observation order
    double code_rms_m = 0.0;
    double phase_rms_m = 0.0;
    double weighted_rms_m = 0.0;
    bool converged = false;
    // A default-built record combines StateTolerance with converged == false, so a solver has to
    // set both fields.
    FloatStatus status = FloatStatus::StateTolerance;
    std::uint64_t iterations = 0;
    // The ambiguity ids of the solve as text, byte order (the column order).
    std::vector<std::string> used_sats;
    std::vector<SsrBiasExclusion> ssr_bias_exclusions;
    std::vector<UnplacedObservation> unplaced_observations;
    friend bool operator==(const SolutionFields&, const SolutionFields&) = default;
};

struct FloatSolution : SolutionFields {
    std::map<AmbiguityId, double> ambiguities_m;
    FloatSolveOptions solve_options;
    bool residual_screen = false;
    std::vector<ScreenRemoval> residual_screen_removals;
    // The defaulted comparison includes the SolutionFields base as well as the members declared
    // here.
    friend bool operator==(const FloatSolution&, const FloatSolution&) = default;
};

struct FixedSolution : SolutionFields {
    // A complete float solution held by value, so this record contains two sets of SolutionFields:
    // position_m is the fixed solve's own, float_solution.position_m that of the float solve.
    FloatSolution float_solution;
    // The best integer candidate of every searched ambiguity, whether or not
    // the ratio test accepted it.
    std::map<AmbiguityId, std::int64_t> fixed_ambiguities_cycles;
    std::map<AmbiguityId, double> fixed_ambiguities_m;
    // Check this before using the integers: the candidates are kept even when the ratio test
    // rejects them, so a filled map does not prove a fix.
    rtk_filter::search::IntegerStatus integer_status = rtk_filter::search::IntegerStatus::NotFixed;
    double integer_ratio = 0.0;
    std::uint64_t integer_candidates = 0;
    friend bool operator==(const FixedSolution&, const FixedSolution&) = default;
};

// ---- refusals --------------------------------------------------------------

struct NoEphemerisReason {
    enum class Kind : std::uint8_t { NoEphemeris = 0, MissingSatelliteClock = 1, Reason = 2 };
    Kind kind = Kind::NoEphemeris;
    std::string text;  // Reason only
    // "no ephemeris product covers the epoch", "satellite clock is
    // unavailable", or the carried text.
    std::string display() const;
    friend bool operator==(const NoEphemerisReason&, const NoEphemerisReason&) = default;
};

struct MissingCorrection {
    enum class Kind : std::uint8_t {
        SolidEarthTide = 0,
        PoleTide,
        OceanLoading,
        PhaseWindup,
        SatelliteAntennaPco,
        SatelliteAntennaPcv,
        CodeBias,
        SsrCodeBias,
        PhaseBias,
        ReceiverAntennaFrequency,
        ReceiverAntennaPcv,
        ReceiverAntennaGeometry,
    };
    Kind kind = Kind::SolidEarthTide;
    std::string label;  // the two receiver-antenna label cases
    std::string display() const;
    friend bool operator==(const MissingCorrection&, const MissingCorrection&) = default;
};

namespace float_error {
struct NoEphemeris {
    std::string satellite_id;
    NoEphemerisReason reason;
    friend bool operator==(const NoEphemeris&, const NoEphemeris&) = default;
};
struct SingularGeometry {
    friend bool operator==(const SingularGeometry&, const SingularGeometry&) = default;
};
struct InvalidClockCount {
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    friend bool operator==(const InvalidClockCount&, const InvalidClockCount&) = default;
};
struct InvalidSolveOption {
    // These views do not own their text. They must point at storage that outlives the error, such
    // as string literals; a view of a local string would dangle once the error is returned.
    std::string_view field;
    std::string_view reason;
    friend bool operator==(const InvalidSolveOption&, const InvalidSolveOption&) = default;
};
struct InvalidInput {
    std::string_view field;
    std::string_view reason;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct InsufficientObservationsAfterElevationCutoff {
    double cutoff_deg = 0.0;
    std::uint64_t retained_observations = 0;
    std::uint64_t required_observations = 0;
    friend bool operator==(const InsufficientObservationsAfterElevationCutoff&,
                           const InsufficientObservationsAfterElevationCutoff&) = default;
};
struct InsufficientObservationsAfterSsrBiasExclusion {
    std::uint64_t excluded_observations = 0;
    std::uint64_t retained_observations = 0;
    std::uint64_t required_observations = 0;
    friend bool operator==(const InsufficientObservationsAfterSsrBiasExclusion&,
                           const InsufficientObservationsAfterSsrBiasExclusion&) = default;
};
struct MissingAmbiguity {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingAmbiguity&, const MissingAmbiguity&) = default;
};
struct MissingCorrection {
    std::string satellite_id;
    // The qualification is needed: inside float_error the plain name means the enclosing struct,
    // which cannot contain itself.
    ppp::MissingCorrection correction;
    friend bool operator==(const MissingCorrection&, const MissingCorrection&) = default;
};
struct Ut1OutsideCoverage {
    DegradeReason reason = DegradeReason::BeforeCoverage;
    friend bool operator==(const Ut1OutsideCoverage&, const Ut1OutsideCoverage&) = default;
};
// Not one epoch lies within the span of the orbit product (J2000 s).
struct NotCovered {
    spp::source::CoverageSpan ephemeris;
    spp::source::CoverageSpan observations;
    friend bool operator==(const NotCovered&, const NotCovered&) = default;
};
}  // namespace float_error

struct FloatSolveError {
    // The first alternative, NoEphemeris, is what a default-constructed error holds. A new
    // alternative also needs its text in kind_name and message.
    std::variant<float_error::NoEphemeris, float_error::SingularGeometry, float_error::InvalidClockCount,
                 float_error::InvalidSolveOption, float_error::InvalidInput,
                 float_error::InsufficientObservationsAfterElevationCutoff,
                 float_error::InsufficientObservationsAfterSsrBiasExclusion, float_error::MissingAmbiguity,
                 float_error::MissingCorrection, float_error::Ut1OutsideCoverage, float_error::NotCovered>
        value;

    static FloatSolveError invalid_input(std::string_view field, std::string_view reason) {
        return {float_error::InvalidInput{field, reason}};
    }
    // Takes the same arguments as invalid_input but builds another alternative, so callers can
    // tell a bad solver setting from bad data.
    static FloatSolveError invalid_option(std::string_view field, std::string_view reason) {
        return {float_error::InvalidSolveOption{field, reason}};
    }
    static FloatSolveError singular() { return {float_error::SingularGeometry{}}; }
    static FloatSolveError clock_count(std::uint64_t expected, std::uint64_t actual) {
        return {float_error::InvalidClockCount{expected, actual}};
    }
    static FloatSolveError missing_ambiguity(const AmbiguityId& id) { return {float_error::MissingAmbiguity{id}}; }
    // A missing clock is reported as the NoEphemeris alternative with its own reason kind, so code
    // that tests for NoEphemeris catches it too. For "G05" the message reads "missing PPP
    // ephemeris for satellite G05: satellite clock is unavailable".
    static FloatSolveError missing_clock(std::string_view satellite_id) {
        return {float_error::NoEphemeris{std::string(satellite_id),
                                         {NoEphemerisReason::Kind::MissingSatelliteClock, {}}}};
    }
    // Copies the satellite id, so the caller's text may be short-lived. Leave the label empty
    // except for the receiver-antenna kinds that carry one.
    static FloatSolveError missing_correction(std::string_view satellite_id, MissingCorrection::Kind kind,
                                              std::string label = {}) {
        return {float_error::MissingCorrection{std::string(satellite_id), {kind, std::move(label)}}};
    }

    // "no_ephemeris", "singular_geometry", ..., "not_covered"
    std::string_view kind_name() const;
    // "missing PPP ephemeris for satellite {}: {}", ...
    std::string message() const;
    friend bool operator==(const FloatSolveError&, const FloatSolveError&) = default;
};

namespace fixed_error {
struct Float {
    // Keeps the float refusal whole, so a caller can still inspect its alternative and fields.
    FloatSolveError error;
    friend bool operator==(const Float&, const Float&) = default;
};
struct Integer {
    ils::IlsError error;
    friend bool operator==(const Integer&, const Integer&) = default;
};
struct MissingWavelength {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingWavelength&, const MissingWavelength&) = default;
};
struct MissingOffset {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingOffset&, const MissingOffset&) = default;
};
struct MissingFixedAmbiguity {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingFixedAmbiguity&, const MissingFixedAmbiguity&) = default;
};
}  // namespace fixed_error

struct FixedSolveError {
    // Defaults to Float, which itself defaults to NoEphemeris, so a default-built error already
    // looks like a real refusal.
    std::variant<fixed_error::Float, fixed_error::Integer, fixed_error::MissingWavelength, fixed_error::MissingOffset,
                 fixed_error::MissingFixedAmbiguity>
        value;
    // "float", "integer", "missing_wavelength", "missing_offset",
    // "missing_fixed_ambiguity"
    std::string_view kind_name() const;
    // "PPP float prerequisite failed: {}", ...
    std::string message() const;
    friend bool operator==(const FixedSolveError&, const FixedSolveError&) = default;
};

}  // namespace veldrian_core::ppp
