// The raw GNSS rows of a tight update: the range-rate and carrier-phase rows,
// the observation of one satellite and the receiver epoch. Values, checked
// when built.
#include <string>
#include <vector>

#include "fusion/fusion.hpp"
#include "fusion/tight.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace tight = veldrian_core::fusion::tight;
using tight::TightCarrierPhaseObservation;
using tight::TightGnssEpoch;
using tight::TightGnssObservation;
using tight::TightRangeRateObservation;
using veldrian_core::id::GnssSatelliteId;

// A row is checked by the observation's own check on a plain carrier of it,
// so a bad row is refused with the observation's texts as soon as it is built.
void check_row(const std::optional<TightRangeRateObservation>& rate,
               const std::optional<TightCarrierPhaseObservation>& carrier) {
    // The carrier is a throwaway local. Both callers pass one row and std::nullopt for the other,
    // so the only caller-supplied numbers that validate() sees here are those of the row being
    // built.
    TightGnssObservation carrier_of_row;
    // The pseudorange and its sigma get a plain 1.0 so that a refusal points at the row and not at
    // the carrier. The satellite id and the two delays keep the values of a default-constructed
    // observation.
    carrier_of_row.pseudorange_m = 1.0;
    carrier_of_row.pseudorange_sigma_m = 1.0;
    carrier_of_row.range_rate = rate;
    carrier_of_row.carrier_phase = carrier;
    // Only the failure matters here: fusion_value turns a failed check into an exception, and on
    // success the function simply returns and the caller hands out its row.
    fusion_value(carrier_of_row.validate());
}

// Turns the token text into a satellite id, or raises ValueError with the offending text quoted
// through debug_text. The observation constructor calls it late, after its other arguments have
// been converted.
GnssSatelliteId satellite_arg(const std::string& text) {
    auto parsed = GnssSatelliteId::parse(text);
    // The dereference below is valid only once this test has passed, since a failed parse leaves
    // nothing to read.
    if (!parsed) throw py::value_error("invalid GNSS satellite token " + debug_text(text));
    return *parsed;
}

// Shared by the range_rate and carrier_phase getters. An absent row becomes None. A present row is
// cast from a const reference, which pybind11 answers with a copy, so the Python row does not
// depend on the observation's lifetime.
template <typename Row>
py::object optional_row(const std::optional<Row>& row) {
    return row ? py::cast(*row) : py::none();
}

// The text up to the "--" line is the signature form that CPython splits off as
// __text_signature__, so its parameter names have to stay in step with the py::arg names in the
// constructor below.
constexpr const char kRangeRateDoc[] =
    "TightRangeRateObservation(measured_range_rate_m_s, sigma_m_s, satellite_clock_drift_m_s)\n--\n\n"
    "Doppler-derived range-rate row for one satellite in a tight update.";
constexpr const char kCarrierDoc[] =
    "TightCarrierPhaseObservation(phase_range_m, sigma_m, float_ambiguity_m)\n--\n\n"
    "Carrier-phase range row with a caller-supplied float ambiguity.";
// The defaults in this signature are plain text. The values that really apply are the py::arg
// defaults in add_tight_gnss_observation, so a changed default has to be edited in both places.
constexpr const char kObservationDoc[] =
    "TightGnssObservation(satellite_id, pseudorange_m, pseudorange_sigma_m, *, range_rate=None, carrier_phase=None, "
    "ionosphere_delay_m=0.0, troposphere_delay_m=0.0)\n--\n\nRaw GNSS observation for one satellite in a tight update.";
constexpr const char kEpochDoc[] =
    "TightGnssEpoch(t_j2000_s, observations)\n--\n\nOne receiver epoch of raw GNSS observations for a tight update.";

}  // namespace

// Registers a final class whose instances are checked once, in the constructor, and have no
// setters. A range-rate row held by Python has therefore already passed check_row.
void add_tight_range_rate_observation(py::module_& module) {
    using R = TightRangeRateObservation;
    auto cls = add_class<R>(module, "TightRangeRateObservation", kRangeRateDoc, py::is_final());
    // The parameters are plain py::object, so pybind11 accepts whatever is passed and the
    // conversion happens in f64_arg, which is given the parameter name to report.
    cls.def(py::init([](py::object measured, py::object sigma, py::object drift) {
                // A braced list is evaluated left to right, so when several arguments are bad the
                // first one in signature order is reported. The order must also match the field
                // order of the struct, because the three values are all doubles and a swap would
                // still compile.
                R row{f64_arg(measured, "measured_range_rate_m_s"), f64_arg(sigma, "sigma_m_s"),
                      f64_arg(drift, "satellite_clock_drift_m_s")};
                // Runs before the return, so a refused row never becomes a Python object.
                check_row(row, std::nullopt);
                return row;
            }),
            init_doc(cls).c_str(), py::arg("measured_range_rate_m_s") = required_argument(),
            py::arg("sigma_m_s") = required_argument(), py::arg("satellite_clock_drift_m_s") = required_argument());
    cls.def_property_readonly("measured_range_rate_m_s", [](const R& r) { return r.measured_range_rate_m_s; },
                              "Measured pseudorange rate in metres per second.");
    cls.def_property_readonly("sigma_m_s", [](const R& r) { return r.sigma_m_s; },
                              "One-sigma range-rate uncertainty in metres per second.");
    cls.def_property_readonly("satellite_clock_drift_m_s", [](const R& r) { return r.satellite_clock_drift_m_s; },
                              "Satellite clock drift as an equivalent range-rate bias.");
}

// Follows the same pattern as the range-rate row: convert by name, check on a carrier, then expose
// read-only fields. The ambiguity is taken from the caller as a number; nothing here estimates it.
void add_tight_carrier_phase_observation(py::module_& module) {
    using C = TightCarrierPhaseObservation;
    auto cls = add_class<C>(module, "TightCarrierPhaseObservation", kCarrierDoc, py::is_final());
    cls.def(py::init([](py::object phase, py::object sigma, py::object ambiguity) {
                // Again three doubles in field order: phase range, sigma, ambiguity. The compiler
                // would not notice an exchange of two of them.
                C row{f64_arg(phase, "phase_range_m"), f64_arg(sigma, "sigma_m"),
                      f64_arg(ambiguity, "float_ambiguity_m")};
                // The row goes in the second position, with the range rate left empty, so only the
                // carrier-phase part of the check has caller data to judge.
                check_row(std::nullopt, row);
                return row;
            }),
            init_doc(cls).c_str(), py::arg("phase_range_m") = required_argument(),
            py::arg("sigma_m") = required_argument(), py::arg("float_ambiguity_m") = required_argument());
    cls.def_property_readonly("phase_range_m", [](const C& c) { return c.phase_range_m; },
                              "Carrier phase converted to range units in metres.");
    cls.def_property_readonly("sigma_m", [](const C& c) { return c.sigma_m; },
                              "One-sigma carrier-phase range uncertainty in metres.");
    cls.def_property_readonly("float_ambiguity_m", [](const C& c) { return c.float_ambiguity_m; },
                              "Current float ambiguity estimate for this arc, in metres.");
}

// Combines the required pseudorange with up to two optional rows and two delay corrections. The
// rows arrive already checked by their own constructors, and the finished observation is then
// validated as a whole.
void add_tight_gnss_observation(py::module_& module) {
    using O = TightGnssObservation;
    auto cls = add_class<O>(module, "TightGnssObservation", kObservationDoc, py::is_final());
    // The lambda receives its arguments by position even for those that Python must pass by
    // keyword, so its parameter order has to follow the py::arg list, where py::kw_only() sits
    // between pseudorange_sigma_m and range_rate.
    cls.def(py::init([](py::object satellite, py::object pseudorange, py::object sigma, py::object range_rate,
                        py::object carrier_phase, py::object ionosphere, py::object troposphere) {
                // Only the conversion to text happens here; the token is parsed near the end. A
                // satellite_id that is not text is thus refused first, but with a malformed token
                // and a bad pseudorange_m together, the pseudorange is the one reported.
                const std::string token = arg_str(satellite, "satellite_id");
                O o;
                o.pseudorange_m = f64_arg(pseudorange, "pseudorange_m");
                o.pseudorange_sigma_m = f64_arg(sigma, "pseudorange_sigma_m");
                // A null pointer means that no row was given, and the optional field then stays
                // empty. Otherwise the row is copied into the observation, which keeps no link to
                // the Python row object.
                if (const auto* r = optional_object_arg<TightRangeRateObservation>(range_rate, "range_rate",
                                                                                     "TightRangeRateObservation")) {
                    o.range_rate = *r;
                }
                if (const auto* c = optional_object_arg<TightCarrierPhaseObservation>(
                        carrier_phase, "carrier_phase", "TightCarrierPhaseObservation")) {
                    o.carrier_phase = *c;
                }
                o.ionosphere_delay_m = f64_arg(ionosphere, "ionosphere_delay_m");
                o.troposphere_delay_m = f64_arg(troposphere, "troposphere_delay_m");
                // Parsed after the numeric and row arguments, so their errors take precedence over
                // a bad token.
                o.satellite_id = satellite_arg(token);
                // Must come after the last assignment, because the check looks at the complete
                // observation, including the delays and the copied rows.
                fusion_value(o.validate());
                return o;
            }),
            init_doc(cls).c_str(), py::arg("satellite_id") = required_argument(),
            py::arg("pseudorange_m") = required_argument(), py::arg("pseudorange_sigma_m") = required_argument(),
            py::kw_only(), py::arg("range_rate") = py::none(), py::arg("carrier_phase") = py::none(),
            py::arg("ionosphere_delay_m") = 0.0, py::arg("troposphere_delay_m") = 0.0);
    // Hands out the token text, not the id object, so Python reads the satellite in the same kind
    // of form that the constructor accepts.
    cls.def_property_readonly("satellite_id", [](const O& o) { return o.satellite_id.token(); },
                              "Satellite identifier as an SP3/RINEX token.");
    cls.def_property_readonly("pseudorange_m", [](const O& o) { return o.pseudorange_m; },
                              "Measured code pseudorange in metres.");
    cls.def_property_readonly("pseudorange_sigma_m", [](const O& o) { return o.pseudorange_sigma_m; },
                              "One-sigma pseudorange uncertainty in metres.");
    cls.def_property_readonly("range_rate", [](const O& o) { return optional_row(o.range_rate); },
                              "Optional Doppler-derived range-rate row.");
    cls.def_property_readonly("carrier_phase", [](const O& o) { return optional_row(o.carrier_phase); },
                              "Optional carrier-phase row with a caller-supplied ambiguity.");
    cls.def_property_readonly("ionosphere_delay_m", [](const O& o) { return o.ionosphere_delay_m; },
                              "Ionospheric code delay correction in metres.");
    cls.def_property_readonly("troposphere_delay_m", [](const O& o) { return o.troposphere_delay_m; },
                              "Tropospheric delay correction in metres.");
}

// Builds an epoch from a time and a sequence of observations. Python can read back the time and
// the number of observations, but not the observations themselves.
void add_tight_gnss_epoch(py::module_& module) {
    using E = TightGnssEpoch;
    auto cls = add_class<E>(module, "TightGnssEpoch", kEpochDoc, py::is_final());
    cls.def(py::init([](py::object t, py::object observations) {
                const double t_s = f64_arg(t, "t_j2000_s");
                // A Python string is itself iterable, so without this step it would be walked
                // character by character and fail on an item instead of on the argument.
                refuse_text_as_list(observations);
                // Collects the observations into a C++ vector of values, so later changes to the
                // caller's list do not reach the epoch.
                std::vector<TightGnssObservation> list =
                    arg_list<TightGnssObservation>(observations, "observations", [](py::handle item) {
                        return value_from_py<TightGnssObservation>(item, "TightGnssObservation");
                    });
                // The vector is moved into make and must not be used afterwards. A failed result
                // is raised, so no epoch object appears for refused input.
                return fusion_value(E::make(t_s, std::move(list)));
            }),
            init_doc(cls).c_str(), py::arg("t_j2000_s") = required_argument(),
            py::arg("observations") = required_argument());
    cls.def_property_readonly("t_j2000_s", [](const E& e) { return e.t_j2000_s; },
                              "Measurement epoch in seconds since J2000.");
    cls.def_property_readonly("observation_count", [](const E& e) { return e.observations.size(); },
                              "Number of satellite observations in this epoch.");
}

}  // namespace veldrian::bind::fusion
