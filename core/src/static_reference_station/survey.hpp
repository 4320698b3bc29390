// The coordinate of a receiver that stayed put (the rover), surveyed from
// its RINEX observations and those of a reference station with a known
// position recorded over the same time, with one SP3 product for the
// satellites. Two modes run over the same files, each on its own and each
// leaving a report: code DGNSS (one shared epoch: a DGNSS fix; more: one
// multi-epoch static solve of the corrected pseudoranges) and carrier RTK
// (one static single-frequency baseline, float and, when its integers
// validate, fixed). A fixed carrier result is kept before the code result,
// and the code result before a float carrier result. Nothing is kept
// between calls.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/time/degrade_reason.hpp"
#include "dgnss/dgnss.hpp"
#include "observables/ephemeris_source.hpp"
#include "positioning/rinex_spp.hpp"
#include "positioning/rinex_spp_assembly_source.hpp"
#include "rinex_obs/model.hpp"
#include "rtk_filter/arc/static_arc.hpp"
#include "rtk_filter/rinex_arc/records.hpp"
#include "rtk_filter/search.hpp"
#include "sp3/sp3.hpp"
#include "spp/ephemeris_source.hpp"
#include "static_positioning/static.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::static_reference_station {

using astro::time::DegradeReason;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;
using rtk_filter::search::IntegerStatus;

// ---- options ------------------------------------------------------------------

struct StaticReferenceCarrierRinexOptions {
    rtk_filter::rinex_arc::RtkRinexArcOptions arc_options;
    // Its base position and its wavelength and offset maps are replaced by
    // the reference position and the arc's maps.
    rtk_filter::arc::RtkStaticArcConfig config;
};

struct StaticReferenceStationRinexOptions {
    // Present: the code mode runs and these options assemble both files.
    std::optional<positioning::RinexSppOptions> code;
    // Present: the carrier mode runs.
    std::optional<StaticReferenceCarrierRinexOptions> carrier;
    bool with_geodetic = false;
};

// ---- results ------------------------------------------------------------------

enum class StaticReferenceMode : std::uint8_t { CodeDgnss = 0, CarrierFloat = 1, CarrierFixed = 2 };
// "code_dgnss", "carrier_float", "carrier_fixed"
std::string_view mode_label(StaticReferenceMode mode);
// "code-DGNSS", "carrier-float", "carrier-fixed"
std::string_view mode_display(StaticReferenceMode mode);

enum class StaticReferenceModeStatus : std::uint8_t { Solved = 0, Failed = 1 };
// "solved", "failed"
std::string_view status_label(StaticReferenceModeStatus status);

struct StaticReferenceEpochDiagnostic {
    StaticReferenceMode mode = StaticReferenceMode::CodeDgnss;
    std::uint64_t epoch_index = 0;
    std::optional<double> residual_rms_m;
    std::optional<double> code_residual_rms_m;
    std::optional<double> phase_residual_rms_m;  // never for the code mode
    std::vector<std::string> used_satellites;    // "G07" form
    std::uint64_t rejected_satellite_count = 0;  // always 0 for the carrier mode
    friend bool operator==(const StaticReferenceEpochDiagnostic&, const StaticReferenceEpochDiagnostic&) = default;
};

struct StaticReferenceStationCovariance {
    Mat3 position_ecef{};  // m²
    Mat3 position_enu{};   // m², east, north, up at the solution's position
    friend bool operator==(const StaticReferenceStationCovariance&, const StaticReferenceStationCovariance&) = default;
};

struct StaticReferenceCodeSolution {
    std::optional<frame::Wgs84Geodetic> geodetic;
    // The multi-epoch solve; none for a single-epoch fix.
    std::optional<static_positioning::StaticSolution> static_solution;
    std::vector<StaticReferenceEpochDiagnostic> diagnostics;
    Vec3 position_m{};
    StaticReferenceStationCovariance covariance;
    Vec3 baseline_vector_m{};  // rover minus reference, ECEF
    double baseline_m = 0.0;
    std::optional<DegradeReason> ut1_degraded;
};

struct StaticReferenceCarrierSolution {
    std::optional<frame::Wgs84Geodetic> geodetic;
    std::optional<double> integer_ratio;
    rtk_filter::arc::RtkStaticArcSolution rtk_solution;
    std::vector<StaticReferenceEpochDiagnostic> diagnostics;
    Vec3 position_m{};
    StaticReferenceStationCovariance covariance;  // the chosen baseline's
    Vec3 baseline_vector_m{};
    double baseline_m = 0.0;
    // FIXED: the fixed baseline was taken; NOT_FIXED: the float one.
    IntegerStatus integer_status = IntegerStatus::NotFixed;
    std::optional<DegradeReason> ut1_degraded;
};

// ---- mode errors ----------------------------------------------------------------

namespace mode_error {
struct RinexAssembly {
    std::string_view side;  // "reference" or "rover"
    std::string message;
};
struct NoMatchedCodeEpochs {};
struct CodeDgnss {
    std::string message;
};
struct StaticSolve {
    std::string message;
};
struct CarrierArc {
    std::string message;
};
struct CarrierSolve {
    std::string message;
};
struct Frame {
    std::string_view field;  // "position", "geodetic" or "covariance"
    std::string message;
};
struct CorrectedObservation {
    std::string message;
};
struct InvalidCorrectedSatelliteId {
    std::string satellite;
};
struct Ut1OutsideCoverage {
    DegradeReason reason = DegradeReason::BeforeCoverage;
};
}  // namespace mode_error

struct StaticReferenceModeError {
    using Variant = std::variant<mode_error::RinexAssembly, mode_error::NoMatchedCodeEpochs, mode_error::CodeDgnss,
                                 mode_error::StaticSolve, mode_error::CarrierArc, mode_error::CarrierSolve,
                                 mode_error::Frame, mode_error::CorrectedObservation,
                                 mode_error::InvalidCorrectedSatelliteId, mode_error::Ut1OutsideCoverage>;
    Variant value;

    template <typename Case>
        requires std::is_constructible_v<Variant, Case&&> &&
                 (!std::is_same_v<std::decay_t<Case>, StaticReferenceModeError>)
    StaticReferenceModeError(Case&& c) : value(std::forward<Case>(c)) {}

    template <typename Case>
    const Case* get_if() const {
        return std::get_if<Case>(&value);
    }
    // "rinex_assembly", "no_matched_code_epochs", ..., "ut1_outside_coverage"
    std::string_view kind_name() const;
    // The full text, e.g. "rover RINEX assembly failed: {message}".
    std::string message() const;
    // The wrapped error's own text for the variants that carry one.
    std::optional<std::string> reason() const;
};

struct StaticReferenceModeReport {
    std::vector<rtk_filter::rinex_arc::RtkRinexUnresolvedCarrier> unresolved_carriers;
    std::optional<StaticReferenceModeError> error;  // none when solved
    std::uint64_t used_epochs = 0;
    std::uint64_t skipped_epochs = 0;
    std::uint64_t used_measurements = 0;
    StaticReferenceModeStatus status = StaticReferenceModeStatus::Failed;
    // A failed carrier mode reports CarrierFixed.
    StaticReferenceMode mode = StaticReferenceMode::CodeDgnss;
};

struct StaticReferenceStationSolution {
    std::optional<StaticReferenceCodeSolution> code_solution;
    std::optional<StaticReferenceCarrierSolution> carrier_solution;
    std::vector<StaticReferenceModeReport> mode_reports;  // code first
    std::optional<frame::Wgs84Geodetic> geodetic;
    std::vector<StaticReferenceEpochDiagnostic> diagnostics;
    Vec3 position_m{};
    StaticReferenceStationCovariance covariance;
    Vec3 baseline_vector_m{};
    double baseline_m = 0.0;
    StaticReferenceMode mode = StaticReferenceMode::CodeDgnss;
    StaticReferenceMode fix_status = StaticReferenceMode::CodeDgnss;  // always `mode`
    std::optional<DegradeReason> ut1_degraded;
};

// ---- survey errors ----------------------------------------------------------------

namespace station_error {
struct InvalidInput {
    std::string_view field;   // static text
    std::string_view reason;  // static text
};
struct NoEnabledModes {};
struct AllModesFailed {
    std::vector<StaticReferenceModeReport> reports;
};
}  // namespace station_error

struct StaticReferenceStationError {
    std::variant<station_error::InvalidInput, station_error::NoEnabledModes, station_error::AllModesFailed> value;
    // "invalid static reference-station input {field}: {reason}", "static
    // reference-station solve has no enabled modes", or "all static
    // reference-station modes failed" then "; {mode}: {error}" per report.
    std::string message() const;
};

StaticReferenceStationError static_reference_input_error(const validate::FieldError& error);

// ---- the watched source -------------------------------------------------------------

// One mode's ephemeris source: the three interfaces the mode queries (the
// RINEX assembly included), all noting UT1 refusals and departures in one
// record that the mode reads when it has run.
class ModeSource {
public:
    virtual ~ModeSource() = default;
    virtual const spp::source::EphemerisSource& ephemeris() const = 0;
    virtual const observables::ObservableEphemerisSource& observable() const = 0;
    virtual const positioning::RinexSppAssemblySource& assembly() const = 0;
    virtual std::optional<DegradeReason> ut1_refusal() const = 0;
    virtual std::optional<DegradeReason> ut1_degradation() const = 0;
};
// A new watched source with an empty record, once per mode.
using ModeSourceFactory = std::function<std::unique_ptr<ModeSource>()>;

// ---- entry points --------------------------------------------------------------------

std::expected<StaticReferenceStationSolution, StaticReferenceStationError> solve_static_reference_station_rinex(
    const sp3::Sp3& source, const rinex_obs::RinexObs& reference_obs, const rinex_obs::RinexObs& rover_obs,
    const Vec3& reference_position_m, const StaticReferenceStationRinexOptions& options);

std::expected<StaticReferenceStationSolution, StaticReferenceStationError> solve_static_reference_station_rinex(
    const ModeSourceFactory& new_source, const rinex_obs::RinexObs& reference_obs,
    const rinex_obs::RinexObs& rover_obs, const Vec3& reference_position_m,
    const StaticReferenceStationRinexOptions& options);

// ---- steps, for their tests ---------------------------------------------------------

// Euclidean length.
double vector_length_m(const Vec3& v);

// Reference epochs in file order paired with the rover epoch of the same
// civil time, seconds compared by bit pattern; of rover epochs sharing a
// time the last is kept.
std::vector<std::pair<const positioning::RinexSppEpochInputs*, const positioning::RinexSppEpochInputs*>>
matched_code_epochs(const std::vector<positioning::RinexSppEpochInputs>& reference,
                    const std::vector<positioning::RinexSppEpochInputs>& rover);

std::vector<dgnss::CodeObservation> code_observations(const std::vector<spp::Observation>& observations);

std::vector<StaticReferenceEpochDiagnostic> code_static_diagnostics(
    const static_positioning::StaticSolution& solution);

std::vector<StaticReferenceEpochDiagnostic> carrier_diagnostics(
    StaticReferenceMode mode, const std::vector<rtk_filter::float_baseline::FloatResidual>& rows);

std::expected<StaticReferenceStationCovariance, StaticReferenceModeError> covariance_from_ecef(
    const Vec3& position_m, const Mat3& covariance_ecef);

std::expected<StaticReferenceStationSolution, StaticReferenceStationError> select_solution(
    const Vec3& reference_position_m, std::optional<StaticReferenceCodeSolution> code,
    std::optional<StaticReferenceCarrierSolution> carrier, std::vector<StaticReferenceModeReport> reports);

}  // namespace veldrian_core::static_reference_station
