/*
 * Holds the rules a scenario description must meet, along with its error texts, product names and
 * derived lists. Scenario::validate walks the description part by part through the local check
 * functions and returns the first failure, so a description with several faults reports only one.
 * Most failures are InvalidField errors naming a dotted field path and a reason, while a refused
 * position comes back as a frame conversion error. The orbit check is shared with the synthetic
 * satellite source, so both accept the same orbits.
 */
#include "scenario/model.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "validate/field_error.hpp"

namespace veldrian_core::scenario {

namespace {

namespace se = scenario_error;

// The field validators' reason phrases ("not finite", "not positive"),
// static texts as the scenario's reasons are.
const char* phrase(validate::FieldErrorKind kind) { return validate::field_error_reason_phrase(kind).data(); }
// phrase() passes on a bare pointer and drops the view's length, so the phrases it points to must
// be null-terminated.
const char* not_finite() { return phrase(validate::FieldErrorKind::NonFinite); }
const char* not_positive() { return phrase(validate::FieldErrorKind::NotPositive); }

// Wraps the error so that a check can return it directly, whatever its expected value type is.
std::unexpected<ScenarioError> invalid(const char* field, const char* reason) {
    return std::unexpected(ScenarioError::invalid(field, reason));
}

std::expected<void, ScenarioError> require_finite(const char* field, double value) {
    if (std::isfinite(value)) return {};
    return invalid(field, not_finite());
}

bool finite(double v) { return std::isfinite(v); }

// Plain char may be signed, and then a byte such as 0xC3 would be negative and never reach 0x80,
// hence the cast. An empty text passes, so emptiness has to be tested separately.
bool ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Spelled out as ranges, so the answer does not depend on the locale and a negative char is simply
// refused.
bool alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::expected<void, ScenarioError> check_observable(const char* field, const std::string& code, char letter) {
    // The length is tested first, which keeps the three indexes in range. With the letter C, "C1C"
    // passes, "L1C" fails here and "C1-" fails on the next line.
    if (code.size() != 3 || code[0] != letter) return invalid(field, "must be a three-character RINEX observable");
    if (!alphanumeric(code[1]) || !alphanumeric(code[2])) return invalid(field, "must be ASCII alphanumeric");
    return {};
}

// The enabled flag is not consulted, so a disabled clock must still carry valid numbers.
std::expected<void, ScenarioError> check_clock(const char* field, const ScenarioClockModel& clock) {
    if (!finite(clock.bias_s) || !finite(clock.drift_s_s)) return invalid(field, not_finite());
    for (const double c : clock.power_law_coefficients) {
        // Finiteness comes before the sign, because NaN < 0.0 is false and NaN would pass the
        // second test alone.
        if (!finite(c)) return invalid(field, not_finite());
        if (c < 0.0) return invalid(field, "power-law coefficients must be non-negative");
    }
    return {};
}

std::expected<void, ScenarioError> check_receiver(const ScenarioReceiver& receiver) {
    if (const auto* fixed = std::get_if<receiver::StaticGeodetic>(&receiver)) {
        // The conversion is run only for its verdict, and the converted position is dropped.
        auto ok = fixed->position.to_wgs84();
        if (!ok) return std::unexpected(std::move(ok.error()));
        return {};
    }
    const auto& waypoints = std::get<receiver::KinematicWaypoints>(receiver).waypoints;
    if (waypoints.size() < 2) return invalid("receiver.waypoints", "must contain at least two");
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const auto& w = waypoints[i];
        if (!finite(w.offset_s)) return invalid("receiver.waypoint.offset_s", not_finite());
        if (auto ok = w.position.to_wgs84(); !ok) return std::unexpected(std::move(ok.error()));
        if (w.velocity_ecef_m_s) {
            for (const double v : *w.velocity_ecef_m_s) {
                if (!finite(v)) return invalid("receiver.waypoint.velocity_ecef_m_s", not_finite());
            }
        }
        // Both offsets are known to be finite by now, so the comparison is meaningful. Offsets 0,
        // 10, 10 fail at the third waypoint, since equal times are refused too.
        if (i > 0 && !(w.offset_s > waypoints[i - 1].offset_s)) {
            return invalid("receiver.waypoints.offset_s", "must increase strictly");
        }
    }
    return {};
}

// A satellite listed twice would be simulated twice, its observations
// doubled at every epoch as if two receivers' channels tracked it.
std::expected<void, ScenarioError> check_listed_once(std::vector<GnssSatelliteId> satellites) {
    // The repeated satellite travels in the error, so that display() can add its token after the
    // reason.
    if (const auto twice = id::lowest_repeated(std::move(satellites))) {
        return std::unexpected(ScenarioError{
            se::InvalidField{"constellation.satellites", "lists a satellite more than once", *twice}});
    }
    return {};
}

std::expected<void, ScenarioError> check_constellation(const ScenarioConstellation& constellation) {
    if (const auto* external = std::get_if<constellation::ExternalProducts>(&constellation)) {
        if (auto ok = external->source.validate("constellation.source"); !ok) return ok;
        // IONEX products carry ionosphere maps and not orbits, so they cannot place satellites.
        // check_budget applies the opposite rule to the ionosphere source.
        if (external->source.kind == ScenarioExternalProductKind::Ionex) {
            return invalid("constellation.source.kind", "must be sp3, broadcast, or tle");
        }
        if (external->satellites.empty()) return invalid("constellation.satellites", "must not be empty");
        return check_listed_once(external->satellites);
    }
    const auto& orbits = std::get<constellation::SyntheticKeplerian>(constellation).satellites;
    if (orbits.empty()) return invalid("constellation.satellites", "must not be empty");
    // Identifiers are gathered so that both constellation forms end in the same duplicate check.
    // It runs after the loop, so a bad orbit is reported ahead of a repeated satellite.
    std::vector<GnssSatelliteId> satellites;
    satellites.reserve(orbits.size());
    for (const auto& orbit : orbits) {
        if (auto ok = check_kepler_orbit(orbit); !ok) return ok;
        satellites.push_back(orbit.satellite_id);
    }
    return check_listed_once(std::move(satellites));
}

// RINEX observable codes begin with C for code, L for phase and D for Doppler, so each field
// accepts only its own letter.
std::expected<void, ScenarioError> check_signal(const ScenarioSignal& s) {
    if (auto ok = check_observable("signal.code_observable", s.code_observable, 'C'); !ok) return ok;
    if (auto ok = check_observable("signal.phase_observable", s.phase_observable, 'L'); !ok) return ok;
    if (auto ok = check_observable("signal.doppler_observable", s.doppler_observable, 'D'); !ok) return ok;
    if (!finite(s.carrier_hz)) return invalid("signal.carrier_hz", not_finite());
    if (s.carrier_hz <= 0.0) return invalid("signal.carrier_hz", not_positive());
    // The bias may have either sign, so finiteness is the only demand.
    return require_finite("signal.carrier_phase_bias_cycles", s.carrier_phase_bias_cycles);
}

std::expected<void, ScenarioError> check_positive(const char* field, double value) {
    if (!finite(value)) return invalid(field, not_finite());
    if (value <= 0.0) return invalid(field, not_positive());
    return {};
}

// Unlike check_positive, this accepts zero, so a noise sigma of 0 is valid.
std::expected<void, ScenarioError> check_non_negative(const char* field, double value) {
    if (!finite(value)) return invalid(field, not_finite());
    if (value < 0.0) return invalid(field, "must be non-negative");
    return {};
}

std::expected<void, ScenarioError> check_budget(const ScenarioErrorBudget& b) {
    if (auto ok = check_clock("error_budget.receiver_clock", b.receiver_clock); !ok) return ok;
    if (auto ok = check_clock("error_budget.satellite_clock", b.satellite_clock); !ok) return ok;
    // An ionosphere that is neither of these two models has no parameters checked here and passes.
    if (const auto* klobuchar = std::get_if<ionosphere::Klobuchar>(&b.ionosphere)) {
        for (const double a : klobuchar->alpha) {
            if (!finite(a)) return invalid("error_budget.ionosphere.alpha", not_finite());
        }
        for (const double v : klobuchar->beta) {
            if (!finite(v)) return invalid("error_budget.ionosphere.beta", not_finite());
        }
    } else if (const auto* supplied = std::get_if<ionosphere::SuppliedIonex>(&b.ionosphere)) {
        if (auto ok = supplied->source.validate("error_budget.ionosphere.source"); !ok) return ok;
        if (supplied->source.kind != ScenarioExternalProductKind::Ionex) {
            return invalid("error_budget.ionosphere.source.kind", "must be ionex");
        }
    }
    if (const auto* tropo = std::get_if<troposphere::SaastamoinenNiell>(&b.troposphere)) {
        if (auto ok = check_positive("error_budget.troposphere.pressure_hpa", tropo->pressure_hpa); !ok) return ok;
        if (auto ok = check_positive("error_budget.troposphere.temperature_k", tropo->temperature_k); !ok) return ok;
        constexpr const char* kHumidity = "error_budget.troposphere.relative_humidity";
        if (auto ok = require_finite(kHumidity, tropo->relative_humidity); !ok) return ok;
        // The humidity is a fraction with both ends allowed: 0.5 passes and 50 is refused.
        if (tropo->relative_humidity < 0.0 || tropo->relative_humidity > 1.0) return invalid(kHumidity, "must be in [0, 1]");
    }
    // Noise and multipath values are checked even when their enabled flag is false, so switching a
    // term off does not excuse a NaN in it.
    const auto& noise = b.thermal_noise;
    if (auto ok = check_non_negative("error_budget.thermal_noise.pseudorange_sigma_m", noise.pseudorange_sigma_m); !ok) {
        return ok;
    }
    if (auto ok = check_non_negative("error_budget.thermal_noise.carrier_phase_sigma_m", noise.carrier_phase_sigma_m);
        !ok) {
        return ok;
    }
    if (auto ok = check_non_negative("error_budget.thermal_noise.doppler_sigma_hz", noise.doppler_sigma_hz); !ok) {
        return ok;
    }
    const auto& mp = b.multipath;
    if (!finite(mp.amplitude_m)) return invalid("error_budget.multipath.amplitude_m", not_finite());
    if (!finite(mp.reflector_height_m)) return invalid("error_budget.multipath.reflector_height_m", not_finite());
    if (!finite(mp.phase_rad)) return invalid("error_budget.multipath.phase_rad", not_finite());
    // Amplitude and height share one message under the parent field, so the error does not tell
    // which was negative. The phase may be any finite angle.
    if (mp.amplitude_m < 0.0 || mp.reflector_height_m < 0.0) {
        return invalid("error_budget.multipath", "amplitude and reflector height must be non-negative");
    }
    if (auto ok = require_finite("error_budget.elevation_mask_deg", b.elevation_mask_deg); !ok) return ok;
    // The magnitude test keeps both ends, so -90 and 90 pass, and negative masks are allowed.
    if (std::fabs(b.elevation_mask_deg) > 90.0) return invalid("error_budget.elevation_mask_deg", "must be in [-90, 90]");
    return {};
}

}  // namespace

// propagate_kepler relies on these limits: a positive axis keeps the mean motion finite in form,
// and an eccentricity below 1 keeps sqrt(1 - e * e) real and the Newton divisor above zero.
std::expected<void, ScenarioError> check_kepler_orbit(const SyntheticKeplerOrbit& o) {
    if (!finite(o.semi_major_axis_m)) return invalid("orbit.semi_major_axis_m", not_finite());
    if (o.semi_major_axis_m <= 0.0) return invalid("orbit.semi_major_axis_m", not_positive());
    if (!finite(o.eccentricity)) return invalid("orbit.eccentricity", not_finite());
    if (o.eccentricity < 0.0 || o.eccentricity >= 1.0) return invalid("orbit.eccentricity", "must be in [0, 1)");
    // Pairing each value with its field path lets one loop name the member that failed. These need
    // only be finite: an angle of 7 rad passes without being reduced to one turn.
    const std::pair<const char*, double> rest[] = {
        {"orbit.inclination_rad", o.inclination_rad}, {"orbit.raan_rad", o.raan_rad},
        {"orbit.arg_perigee_rad", o.arg_perigee_rad}, {"orbit.mean_anomaly_rad", o.mean_anomaly_rad},
        {"orbit.epoch_j2000_s", o.epoch_j2000_s},     {"orbit.clock_bias_s", o.clock_bias_s},
        {"orbit.clock_drift_s_s", o.clock_drift_s_s},
    };
    for (const auto& [field, value] : rest) {
        if (!finite(value)) return invalid(field, not_finite());
    }
    return {};
}

// Builds the message for whichever alternative is held; a zero epoch count reads "invalid scenario
// epochs.count: must be positive".
std::string ScenarioError::display() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, se::InvalidField>) {
                std::string out = std::string("invalid scenario ") + e.field + ": " + e.reason;
                // The satellite is optional, and most field errors carry none.
                if (e.satellite) out += ": " + e.satellite->token();
                return out;
            } else if constexpr (std::is_same_v<T, se::ExternalSourceRequired>) {
                return "scenario requires an external ephemeris source";
            } else if constexpr (std::is_same_v<T, se::IdentityMismatch>) {
                return std::string("external source identity mismatch for ") + e.field + ": expected " + e.expected +
                       ", got " + e.actual;
            } else if constexpr (std::is_same_v<T, se::IonexRequired>) {
                return "scenario requires a declared IONEX source";
            } else if constexpr (std::is_same_v<T, se::IonosphereEvaluation>) {
                return "ionosphere evaluation failed: " + e.text;
            } else if constexpr (std::is_same_v<T, se::NoEphemerisState>) {
                return "no ephemeris state for " + e.satellite.token();
            } else if constexpr (std::is_same_v<T, se::EphemerisRefused>) {
                return "ephemeris state for " + e.satellite.token() + " refused: " +
                       std::string(astro::time::degrade_reason_text(e.reason));
            } else if constexpr (std::is_same_v<T, se::ObservablePrediction>) {
                return "observable prediction failed: " + e.error.display();
            } else {
                // The last branch takes whatever alternative is left and needs only a text member.
                // A new error kind with such a member would be worded as a frame conversion
                // failure unless it gets its own branch above.
                return "frame conversion failed: " + e.text;
            }
        },
        value);
}

std::vector<double> ScenarioEpochRange::epochs_j2000_s() const {
    // A count of 1,000 reserves 1,000 places, while 1,000,000 reserves 65,536 and grows from
    // there.
    std::vector<double> out;
    // The count is the caller's: room grows with the grid, not ahead of it.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 16)));
    // Each epoch is computed from the start and not from the one before, so rounding errors do not
    // add up along the grid. Start 100, cadence 30 and count 3 give 100, 130, 160.
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(start_j2000_s + cadence_s * static_cast<double>(i));
    return out;
}

std::expected<Wgs84Geodetic, ScenarioError> ScenarioGeodeticPosition::to_wgs84() const {
    auto g = Wgs84Geodetic::try_from(lat_rad, lon_rad, height_m);
    // The geodetic error is flattened to its display text, so callers see a message and not the
    // original error type.
    if (!g) return std::unexpected(ScenarioError{se::FrameConversion{g.error().display()}});
    return *g;
}

std::string_view product_kind_debug(ScenarioExternalProductKind kind) {
    // The enumerator's value is the index, so the names must stay in the enum's order and grow
    // with it; a value beyond the table would read outside the array.
    static constexpr std::string_view kNames[] = {"Sp3", "Broadcast", "Tle", "Ionex"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::string_view product_kind_tag(ScenarioExternalProductKind kind) {
    return kProductKindTags[static_cast<std::size_t>(kind)];
}

std::optional<ScenarioExternalProductKind> product_kind_from_tag(std::string_view tag) {
    // The inverse of product_kind_tag: the position of the matching tag is the enumerator's value.
    // The match is exact, so a tag in another letter case gives nullopt.
    for (std::size_t i = 0; i < std::size(kProductKindTags); ++i) {
        if (kProductKindTags[i] == tag) return static_cast<ScenarioExternalProductKind>(i);
    }
    return std::nullopt;
}

// All failures carry the caller's field path, and the reason tells which member was at fault. The
// digest's format is not checked beyond being non-empty ASCII.
std::expected<void, ScenarioError> ScenarioExternalProduct::validate(const char* field) const {
    if (product_id.empty()) return invalid(field, "product_id must not be empty");
    if (content_digest.empty()) return invalid(field, "content_digest must not be empty");
    if (!ascii(product_id) || !ascii(content_digest)) return invalid(field, "identity fields must be ASCII");
    return {};
}

// Joins kind, identifier and digest with colons: an Sp3 product with id "a" and digest "b" gives
// "Sp3:a:b".
std::string ScenarioExternalProduct::label() const {
    std::string out(product_kind_debug(kind));
    out += ':';
    out += product_id;
    out += ':';
    out += content_digest;
    return out;
}

std::expected<void, ScenarioError> Scenario::validate() const {
    // The version is tested first, so a description under another version is refused for that
    // before any other rule is applied to it.
    if (schema_version != kScenarioSchemaVersion) return invalid("schema_version", "unsupported schema version");
    if (!finite(epochs.start_j2000_s)) return invalid("epochs.start_j2000_s", not_finite());
    // The count is unsigned, so zero is the one value refused, and no upper limit is set here.
    if (epochs.count == 0) return invalid("epochs.count", "must be positive");
    if (auto ok = check_positive("epochs.cadence_s", epochs.cadence_s); !ok) return ok;
    if (auto ok = check_receiver(receiver); !ok) return ok;
    if (auto ok = check_constellation(constellation); !ok) return ok;
    if (signals.empty()) return invalid("signals", "must not be empty");
    for (const auto& signal : signals) {
        if (auto ok = check_signal(signal); !ok) return ok;
    }
    return check_budget(error_budget);
}

// Returns a fresh list in the description's own order. Repeats are not removed here; validate() is
// what refuses them.
std::vector<GnssSatelliteId> Scenario::satellites() const {
    if (const auto* external = std::get_if<constellation::ExternalProducts>(&constellation)) {
        return external->satellites;
    }
    const auto& orbits = std::get<constellation::SyntheticKeplerian>(constellation).satellites;
    std::vector<GnssSatelliteId> out;
    out.reserve(orbits.size());
    for (const auto& orbit : orbits) out.push_back(orbit.satellite_id);
    return out;
}

}  // namespace veldrian_core::scenario
