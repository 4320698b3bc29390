/*
 * Turns a scenario description into JSON by appending literal key fragments to a caller's string
 * and passing each value to a small helper. Control runs top-down: the outermost method writes the
 * root object and calls a helper for each nested part. They all append to one shared string, so
 * the order of the calls is the order of the members in the text. Braces and commas sit inside the
 * literals, so adding, moving or dropping a member means checking the fragments on both sides of
 * it. The values themselves are not validated on the way.
 */
#include "scenario/json_writer.hpp"

#include <charconv>
#include <span>

#include "format/json.hpp"

namespace veldrian_core::scenario {

namespace {

// Keeps a reference and no buffer of its own, so the target string must outlive the writer. Text
// already in that string stays in front of the new text.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void scenario(const Scenario& s) {
        // The first key of an object comes with the opening brace, and each later key brings its
        // own leading comma.
        out_ += "{\"schema_version\":";
        unsigned_number(s.schema_version);
        out_ += ",\"seed\":";
        unsigned_number(s.seed);
        out_ += ",\"epochs\":{\"start_j2000_s\":";
        number(s.epochs.start_j2000_s);
        out_ += ",\"count\":";
        unsigned_number(s.epochs.count);
        out_ += ",\"cadence_s\":";
        number(s.epochs.cadence_s);
        out_ += "},\"receiver\":";
        receiver(s.receiver);
        out_ += ",\"constellation\":";
        constellation(s.constellation);
        out_ += ",\"signals\":[";
        // The comma goes before every element but the first, so an empty list gives [] and a list
        // of two has one comma and none trailing.
        for (std::size_t i = 0; i < s.signals.size(); ++i) {
            if (i > 0) out_ += ',';
            signal(s.signals[i]);
        }
        out_ += "],\"error_budget\":";
        budget(s.error_budget);
        out_ += '}';
    }

private:
    std::string& out_;

    void unsigned_number(std::uint64_t value) {
        // The largest 64-bit value, 18446744073709551615, has 20 digits, so the buffer always
        // suffices and the error code of to_chars needs no look. to_chars writes no terminating
        // null, hence the append by length.
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
        out_.append(buf, static_cast<std::size_t>(end - buf));
    }
    // All doubles pass through here, list elements included, so their digit format is settled in
    // one place.
    void number(double value) { format::json::append_round_trip_double(out_, value); }
    void numbers(std::span<const double> values) {
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out_ += ',';
            number(values[i]);
        }
        out_ += ']';
    }
    // The key fragments around a text value hold no quotes for it, so append_string has to supply
    // them.
    void text(std::string_view value) { format::json::append_string(out_, value); }

    void position(const ScenarioGeodeticPosition& p) {
        out_ += "{\"lat_rad\":";
        number(p.lat_rad);
        out_ += ",\"lon_rad\":";
        number(p.lon_rad);
        out_ += ",\"height_m\":";
        number(p.height_m);
        out_ += '}';
    }

    void receiver(const ScenarioReceiver& r) {
        if (const auto* fixed = std::get_if<receiver::StaticGeodetic>(&r)) {
            out_ += "{\"kind\":\"static_geodetic\",\"position\":";
            position(fixed->position);
            out_ += '}';
            return;
        }
        out_ += "{\"kind\":\"kinematic_waypoints\",\"waypoints\":[";
        // std::get throws when the variant holds another alternative, so a further receiver kind
        // needs its own branch before this line.
        const auto& waypoints = std::get<receiver::KinematicWaypoints>(r).waypoints;
        for (std::size_t i = 0; i < waypoints.size(); ++i) {
            const auto& w = waypoints[i];
            // The separating comma is folded into the opening fragment: waypoint 0 starts with a
            // brace, waypoint 1 with a comma and a brace.
            out_ += i > 0 ? ",{\"offset_s\":" : "{\"offset_s\":";
            number(w.offset_s);
            out_ += ",\"position\":";
            position(w.position);
            out_ += ",\"velocity_ecef_m_s\":";
            // An absent velocity is written as null and its key is kept, so every waypoint has the
            // same three members.
            if (w.velocity_ecef_m_s) {
                numbers(*w.velocity_ecef_m_s);
            } else {
                out_ += "null";
            }
            out_ += '}';
        }
        out_ += "]}";
    }

    // Serves both the constellation source and the supplied ionosphere source, so a change of
    // members here changes both places in the text.
    void product(const ScenarioExternalProduct& p) {
        out_ += "{\"kind\":";
        text(product_kind_tag(p.kind));
        out_ += ",\"product_id\":";
        text(p.product_id);
        out_ += ",\"content_digest\":";
        text(p.content_digest);
        out_ += '}';
    }

    void satellite(const GnssSatelliteId& id) {
        out_ += "{\"system\":";
        text(id::system_serialised_name(id.system));
        out_ += ",\"prn\":";
        unsigned_number(id.prn);
        out_ += '}';
    }

    // The satellites member has two shapes: bare identifiers under external_products, whole orbits
    // with their identifier nested inside under synthetic_keplerian. A reader must look at the
    // kind first.
    void constellation(const ScenarioConstellation& c) {
        if (const auto* external = std::get_if<constellation::ExternalProducts>(&c)) {
            out_ += "{\"kind\":\"external_products\",\"source\":";
            product(external->source);
            out_ += ",\"satellites\":[";
            for (std::size_t i = 0; i < external->satellites.size(); ++i) {
                if (i > 0) out_ += ',';
                satellite(external->satellites[i]);
            }
            out_ += "]}";
            return;
        }
        out_ += "{\"kind\":\"synthetic_keplerian\",\"satellites\":[";
        const auto& orbits = std::get<constellation::SyntheticKeplerian>(c).satellites;
        for (std::size_t i = 0; i < orbits.size(); ++i) {
            const auto& o = orbits[i];
            out_ += i > 0 ? ",{\"satellite_id\":" : "{\"satellite_id\":";
            satellite(o.satellite_id);
            out_ += ",\"semi_major_axis_m\":";
            number(o.semi_major_axis_m);
            out_ += ",\"eccentricity\":";
            number(o.eccentricity);
            out_ += ",\"inclination_rad\":";
            number(o.inclination_rad);
            out_ += ",\"raan_rad\":";
            number(o.raan_rad);
            out_ += ",\"arg_perigee_rad\":";
            number(o.arg_perigee_rad);
            out_ += ",\"mean_anomaly_rad\":";
            number(o.mean_anomaly_rad);
            out_ += ",\"epoch_j2000_s\":";
            number(o.epoch_j2000_s);
            out_ += ",\"clock_bias_s\":";
            number(o.clock_bias_s);
            out_ += ",\"clock_drift_s_s\":";
            number(o.clock_drift_s_s);
            out_ += '}';
        }
        out_ += "]}";
    }

    void signal(const ScenarioSignal& s) {
        out_ += "{\"system\":";
        text(id::system_serialised_name(s.system));
        out_ += ",\"code_observable\":";
        // The codes are written at whatever length they have; the three-character rule belongs to
        // check_signal.
        text(s.code_observable);
        out_ += ",\"phase_observable\":";
        text(s.phase_observable);
        out_ += ",\"doppler_observable\":";
        text(s.doppler_observable);
        out_ += ",\"carrier_hz\":";
        number(s.carrier_hz);
        out_ += ",\"carrier_phase_bias_cycles\":";
        number(s.carrier_phase_bias_cycles);
        out_ += '}';
    }

    void clock(const ScenarioClockModel& c) {
        // The flag picks the whole fragment, and the numbers follow in both cases, so a disabled
        // clock keeps its parameters in the text.
        out_ += c.enabled ? "{\"enabled\":true,\"bias_s\":" : "{\"enabled\":false,\"bias_s\":";
        number(c.bias_s);
        out_ += ",\"drift_s_s\":";
        number(c.drift_s_s);
        out_ += ",\"power_law_coefficients\":";
        numbers(c.power_law_coefficients);
        out_ += '}';
    }

    void budget(const ScenarioErrorBudget& b) {
        out_ += "{\"receiver_clock\":";
        clock(b.receiver_clock);
        out_ += ",\"satellite_clock\":";
        clock(b.satellite_clock);
        out_ += ",\"ionosphere\":";
        // An ionosphere that matches neither named model is written as off, so a model added to
        // the variant needs its own branch here. The troposphere below works the same way with its
        // single model.
        if (const auto* k = std::get_if<ionosphere::Klobuchar>(&b.ionosphere)) {
            out_ += "{\"kind\":\"klobuchar\",\"alpha\":";
            numbers(k->alpha);
            out_ += ",\"beta\":";
            numbers(k->beta);
            out_ += '}';
        } else if (const auto* ionex = std::get_if<ionosphere::SuppliedIonex>(&b.ionosphere)) {
            out_ += "{\"kind\":\"supplied_ionex\",\"source\":";
            product(ionex->source);
            out_ += '}';
        } else {
            out_ += "{\"kind\":\"off\"}";
        }
        out_ += ",\"troposphere\":";
        if (const auto* t = std::get_if<troposphere::SaastamoinenNiell>(&b.troposphere)) {
            out_ += "{\"kind\":\"saastamoinen_niell\",\"pressure_hpa\":";
            number(t->pressure_hpa);
            out_ += ",\"temperature_k\":";
            number(t->temperature_k);
            out_ += ",\"relative_humidity\":";
            number(t->relative_humidity);
            out_ += '}';
        } else {
            out_ += "{\"kind\":\"off\"}";
        }
        const auto& noise = b.thermal_noise;
        out_ += noise.enabled ? ",\"thermal_noise\":{\"enabled\":true,\"pseudorange_sigma_m\":"
                              : ",\"thermal_noise\":{\"enabled\":false,\"pseudorange_sigma_m\":";
        number(noise.pseudorange_sigma_m);
        out_ += ",\"carrier_phase_sigma_m\":";
        number(noise.carrier_phase_sigma_m);
        out_ += ",\"doppler_sigma_hz\":";
        number(noise.doppler_sigma_hz);
        const auto& mp = b.multipath;
        // The leading brace closes thermal_noise, which was left open after its last number. The
        // multipath object is closed likewise by the fragment that starts elevation_mask_deg.
        out_ += mp.enabled ? "},\"multipath\":{\"enabled\":true,\"amplitude_m\":"
                           : "},\"multipath\":{\"enabled\":false,\"amplitude_m\":";
        number(mp.amplitude_m);
        out_ += ",\"reflector_height_m\":";
        number(mp.reflector_height_m);
        out_ += ",\"phase_rad\":";
        number(mp.phase_rad);
        out_ += "},\"elevation_mask_deg\":";
        number(b.elevation_mask_deg);
        out_ += '}';
    }
};

}  // namespace

void append_scenario_json(std::string& out, const Scenario& scenario) { Writer(out).scenario(scenario); }

std::string scenario_to_json(const Scenario& scenario) {
    std::string out;
    // Only a starting capacity that saves early reallocations; a longer text still grows the
    // string.
    out.reserve(1024);
    append_scenario_json(out, scenario);
    return out;
}

}  // namespace veldrian_core::scenario
