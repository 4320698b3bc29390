// Texts of the survey's modes and errors, the per-epoch residual summaries,
// the covariance of a surveyed position and the choice between the modes.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "astro/frames/transforms.hpp"
#include "dop/dop.hpp"
#include "static_reference_station/survey.hpp"

namespace veldrian_core::static_reference_station {

namespace {

// Merges one lambda per alternative into a single visitor. std::visit needs a matching call for
// each alternative, so a new error kind without a handler fails to compile in the exhaustive
// visitors below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// An empty list gives no value instead of 0/0. For {3, 4} the result is sqrt(25 / 2), about 3.54.
std::optional<double> rms(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    double sum = 0.0;
    for (const double v : values) sum += v * v;
    return std::sqrt(sum / static_cast<double>(values.size()));
}

bool all_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

double vector_length_m(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Underscore form of the mode name; mode_display gives the hyphenated form used inside error
// texts. The two switches have to be extended together.
std::string_view mode_label(StaticReferenceMode mode) {
    switch (mode) {
        case StaticReferenceMode::CodeDgnss: return "code_dgnss";
        case StaticReferenceMode::CarrierFloat: return "carrier_float";
        case StaticReferenceMode::CarrierFixed: return "carrier_fixed";
    }
    // Reached just for a value outside the listed enumerators. Having no default label lets a
    // compiler warn when a new mode is not handled.
    return "code_dgnss";
}

std::string_view mode_display(StaticReferenceMode mode) {
    switch (mode) {
        case StaticReferenceMode::CodeDgnss: return "code-DGNSS";
        case StaticReferenceMode::CarrierFloat: return "carrier-float";
        case StaticReferenceMode::CarrierFixed: return "carrier-fixed";
    }
    return "code-DGNSS";
}

std::string_view status_label(StaticReferenceModeStatus status) {
    return status == StaticReferenceModeStatus::Solved ? "solved" : "failed";
}

// Fixed identifier of the alternative held, independent of its contents; message() gives the
// readable text with the details.
std::string_view StaticReferenceModeError::kind_name() const {
    return std::visit(Overloaded{
                          [](const mode_error::RinexAssembly&) { return std::string_view("rinex_assembly"); },
                          [](const mode_error::NoMatchedCodeEpochs&) { return std::string_view("no_matched_code_epochs"); },
                          [](const mode_error::CodeDgnss&) { return std::string_view("code_dgnss"); },
                          [](const mode_error::StaticSolve&) { return std::string_view("static_solve"); },
                          [](const mode_error::CarrierArc&) { return std::string_view("carrier_arc"); },
                          [](const mode_error::CarrierSolve&) { return std::string_view("carrier_solve"); },
                          [](const mode_error::Frame&) { return std::string_view("frame"); },
                          [](const mode_error::CorrectedObservation&) { return std::string_view("corrected_observation"); },
                          [](const mode_error::InvalidCorrectedSatelliteId&) {
                              return std::string_view("invalid_corrected_satellite_id");
                          },
                          [](const mode_error::Ut1OutsideCoverage&) { return std::string_view("ut1_outside_coverage"); },
                      },
                      value);
}

// Puts a prefix naming the failed stage before the underlying text, so a rover assembly error
// reads "rover RINEX assembly failed: ..." followed by the cause.
std::string StaticReferenceModeError::message() const {
    return std::visit(
        Overloaded{
            [](const mode_error::RinexAssembly& e) {
                return std::string(e.side) + " RINEX assembly failed: " + e.message;
            },
            [](const mode_error::NoMatchedCodeEpochs&) { return std::string("no matched epochs"); },
            [](const mode_error::CodeDgnss& e) { return "code-DGNSS failed: " + e.message; },
            [](const mode_error::StaticSolve& e) { return "static code solve failed: " + e.message; },
            [](const mode_error::CarrierArc& e) { return "carrier RTK arc failed: " + e.message; },
            [](const mode_error::CarrierSolve& e) { return "carrier RTK solve failed: " + e.message; },
            [](const mode_error::Frame& e) { return std::string(e.field) + " conversion failed: " + e.message; },
            [](const mode_error::CorrectedObservation& e) { return "corrected observation failed: " + e.message; },
            [](const mode_error::InvalidCorrectedSatelliteId& e) {
                return "invalid corrected satellite id " + e.satellite;
            },
            [](const mode_error::Ut1OutsideCoverage& e) {
                return "the ephemeris source refused a satellite state: " +
                       std::string(astro::time::degrade_reason_text(e.reason));
            },
        },
        value);
}

// The underlying text without the prefix. The three named alternatives yield nothing; the generic
// lambda takes the rest and reads their `message`. Overload resolution prefers the exact
// non-template handlers, so they win over the generic one.
std::optional<std::string> StaticReferenceModeError::reason() const {
    return std::visit(Overloaded{
                          [](const mode_error::NoMatchedCodeEpochs&) { return std::optional<std::string>(); },
                          [](const mode_error::InvalidCorrectedSatelliteId&) { return std::optional<std::string>(); },
                          [](const mode_error::Ut1OutsideCoverage&) { return std::optional<std::string>(); },
                          [](const auto& e) { return std::optional<std::string>(e.message); },
                      },
                      value);
}

std::string StaticReferenceStationError::message() const {
    return std::visit(Overloaded{
                          [](const station_error::InvalidInput& e) {
                              return "invalid static reference-station input " + std::string(e.field) + ": " +
                                     std::string(e.reason);
                          },
                          [](const station_error::NoEnabledModes&) {
                              return std::string("static reference-station solve has no enabled modes");
                          },
                          [](const station_error::AllModesFailed& e) {
                              std::string out = "all static reference-station modes failed";
                              // Appends each mode's cause in report order. A code failure without
                              // matches gives "all static reference-station modes failed;
                              // code-DGNSS: no matched epochs", and a carrier failure follows
                              // after another "; ".
                              for (const auto& report : e.reports) {
                                  out += "; ";
                                  out += mode_display(report.mode);
                                  out += ": ";
                                  // A report may carry no error, in which case the plain word
                                  // stands in for the cause.
                                  out += report.error ? report.error->message() : std::string("failed");
                              }
                              return out;
                          },
                      },
                      value);
}

StaticReferenceStationError static_reference_input_error(const validate::FieldError& error) {
    return {station_error::InvalidInput{error.field, validate::field_error_reason_phrase(error.kind)}};
}

// Keeps the input order and turns each satellite id into its text token, the form the differential
// routines take. corrected_static_epoch parses the tokens back afterwards.
std::vector<dgnss::CodeObservation> code_observations(const std::vector<spp::Observation>& observations) {
    std::vector<dgnss::CodeObservation> out;
    out.reserve(observations.size());
    for (const auto& o : observations) out.push_back({o.satellite_id.token(), o.pseudorange_m});
    return out;
}

std::vector<StaticReferenceEpochDiagnostic> code_static_diagnostics(
    const static_positioning::StaticSolution& solution) {
    // One group per entry of used_sats, so an epoch without residual rows still gets a diagnostic,
    // with its RMS values unset.
    std::vector<std::vector<double>> groups(solution.used_sats.size());
    for (const auto& row : solution.residuals) {
        // The epoch index is used as a subscript, so a row pointing past the last epoch is left
        // out instead of writing out of bounds.
        if (row.epoch_index < groups.size()) groups[row.epoch_index].push_back(row.residual_m);
    }
    std::vector<StaticReferenceEpochDiagnostic> out;
    out.reserve(solution.used_sats.size());
    for (std::size_t k = 0; k < solution.used_sats.size(); ++k) {
        StaticReferenceEpochDiagnostic d;
        d.mode = StaticReferenceMode::CodeDgnss;
        d.epoch_index = k;
        d.residual_rms_m = rms(groups[k]);
        // This mode has code residuals alone, so the overall and the code RMS are the same number
        // and the phase RMS stays unset.
        d.code_residual_rms_m = d.residual_rms_m;
        d.used_satellites.reserve(solution.used_sats[k].size());
        for (const auto& s : solution.used_sats[k]) d.used_satellites.push_back(s.token());
        // The rejected list may be shorter than the used list; epochs beyond its end count 0
        // rejections.
        d.rejected_satellite_count = k < solution.rejected_sats.size() ? solution.rejected_sats[k].size() : 0;
        out.push_back(std::move(d));
    }
    return out;
}

// Groups the residual rows by epoch and summarises code and phase both apart and together. Unlike
// code_static_diagnostics, it sees just the rows, so an epoch without any does not appear in the
// result.
std::vector<StaticReferenceEpochDiagnostic> carrier_diagnostics(
    StaticReferenceMode mode, const std::vector<rtk_filter::float_baseline::FloatResidual>& rows) {
    struct Group {
        // A set, because a satellite can occur in several rows of an epoch: it is listed once, and
        // the list comes out sorted.
        std::set<std::string> satellites;
        std::vector<double> code;
        std::vector<double> phase;
    };
    // Ordered by epoch index, so the diagnostics come out ascending whatever the order of the
    // rows.
    std::map<std::uint64_t, Group> groups;
    for (const auto& row : rows) {
        auto& g = groups[row.epoch_index];
        g.satellites.insert(row.satellite_id);
        g.code.push_back(row.code_m);
        g.phase.push_back(row.phase_m);
    }
    std::vector<StaticReferenceEpochDiagnostic> out;
    out.reserve(groups.size());
    for (auto& [index, g] : groups) {
        StaticReferenceEpochDiagnostic d;
        d.mode = mode;
        d.epoch_index = index;
        d.code_residual_rms_m = rms(g.code);
        d.phase_residual_rms_m = rms(g.phase);
        // The overall RMS is taken over the pooled samples, not averaged from the two: code {3}
        // and phase {4} give about 3.54, not 3.5.
        std::vector<double> both = g.code;
        both.insert(both.end(), g.phase.begin(), g.phase.end());
        d.residual_rms_m = rms(both);
        d.used_satellites.assign(g.satellites.begin(), g.satellites.end());
        out.push_back(std::move(d));
    }
    return out;
}

// Derives the geodetic position, which fixes the local east-north-up axes, then rotates the matrix
// into them. Failures before the rotation carry the field "geodetic", those of the rotation itself
// "covariance".
std::expected<StaticReferenceStationCovariance, StaticReferenceModeError> covariance_from_ecef(
    const Vec3& position_m, const Mat3& covariance_ecef) {
    const auto frame_error = [](std::string_view field, std::string message) {
        return std::unexpected(StaticReferenceModeError(mode_error::Frame{field, std::move(message)}));
    };
    // The transform works in kilometres, so metres are divided by 1000 here and the altitude is
    // multiplied back below: 6378137 m goes in as 6378.137.
    const auto deg = astro::frames::transforms::itrs_to_geodetic_compute(position_m[0] / 1000.0, position_m[1] / 1000.0,
                                                             position_m[2] / 1000.0);
    if (!deg) return frame_error("geodetic", deg.error().display());
    // The factor turns degrees into radians, so 45 degrees becomes about 0.7854.
    const frame::Wgs84Geodetic geodetic{deg->latitude_deg * 0.017453292519943295,
                                        deg->longitude_deg * 0.017453292519943295, deg->altitude_km * 1000.0};
    // Builds the range errors through the transform's own error type, so they read like those it
    // returns itself.
    const auto invalid = [&](const char* field, const char* reason) {
        return frame_error("geodetic", astro::frames::FrameTransformError::invalid_input(field, reason).display());
    };
    if (!std::isfinite(geodetic.lat_rad)) return invalid("lat_rad", astro::frames::kMustBeFinite);
    if (!std::isfinite(geodetic.lon_rad)) return invalid("lon_rad", astro::frames::kMustBeFinite);
    if (!std::isfinite(geodetic.height_m)) return invalid("height_m", astro::frames::kMustBeFinite);
    // The finite tests come first because a NaN compares false here and would slip through. The
    // limits are inclusive, so a latitude of exactly pi/2 passes.
    if (std::abs(geodetic.lat_rad) > 1.5707963267948966) return invalid("lat_rad", "must be in [-pi/2, pi/2]");
    if (std::abs(geodetic.lon_rad) > 3.141592653589793) return invalid("lon_rad", "must be in [-pi, pi]");
    const auto enu = dop::rotate_covariance_ecef_to_enu_m2(covariance_ecef, geodetic);
    if (!enu) return frame_error("covariance", enu.error().display());
    // Returns the input matrix unchanged beside its rotated form, so both describe the same
    // covariance.
    return StaticReferenceStationCovariance{covariance_ecef, *enu};
}

// A fixed carrier solution wins, then the code solution, then a float carrier solution. The winner
// fills the top-level fields, while both solutions and all reports are kept in the result.
std::expected<StaticReferenceStationSolution, StaticReferenceStationError> select_solution(
    const Vec3& reference_position_m, std::optional<StaticReferenceCodeSolution> code,
    std::optional<StaticReferenceCarrierSolution> carrier, std::vector<StaticReferenceModeReport> reports) {
    // Guarantees that at least one solution exists below, which the last branch relies on when it
    // dereferences `carrier`. The reports move into the error, so the causes are not lost.
    if (!code && !carrier) return std::unexpected(StaticReferenceStationError{station_error::AllModesFailed{std::move(reports)}});
    StaticReferenceStationSolution out;
    // Generic because the two solution types share these field names. It copies, since `code` and
    // `carrier` are moved whole into the result afterwards.
    const auto take = [&](const auto& chosen, StaticReferenceMode mode) {
        out.geodetic = chosen.geodetic;
        out.position_m = chosen.position_m;
        out.covariance = chosen.covariance;
        out.baseline_vector_m = chosen.baseline_vector_m;
        out.baseline_m = chosen.baseline_m;
        out.ut1_degraded = chosen.ut1_degraded;
        out.diagnostics = chosen.diagnostics;
        out.mode = mode;
        out.fix_status = mode;
    };
    if (carrier && carrier->integer_status == IntegerStatus::Fixed) {
        take(*carrier, StaticReferenceMode::CarrierFixed);
    } else if (code) {
        take(*code, StaticReferenceMode::CodeDgnss);
    } else {
        // Reached with no code solution and a carrier whose integers are not fixed.
        take(*carrier, StaticReferenceMode::CarrierFloat);
    }
    // A non-finite component makes the whole baseline be recomputed from the two positions, and
    // its length with it. This changes the top-level fields alone; the chosen mode's own solution
    // keeps what it had.
    if (!all_finite(out.baseline_vector_m)) {
        for (std::size_t i = 0; i < 3; ++i) out.baseline_vector_m[i] = out.position_m[i] - reference_position_m[i];
        out.baseline_m = vector_length_m(out.baseline_vector_m);
    }
    // These moves must stay after take(), which reads from both optionals.
    out.code_solution = std::move(code);
    out.carrier_solution = std::move(carrier);
    out.mode_reports = std::move(reports);
    return out;
}

}  // namespace veldrian_core::static_reference_station
