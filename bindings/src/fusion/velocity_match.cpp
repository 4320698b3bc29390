// Velocity matching across a GNSS outage from Python: the trajectory sample,
// the matched trajectory and the matching function.
#include <vector>

#include "fusion/fusion.hpp"
#include "fusion/velocity_match.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/object_lists.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace loose = veldrian_core::fusion::loose;
using loose::VelocityMatchedTrajectory;
using loose::VelocityMatchState;

// Here t_j2000_s comes first, which is the Python order; the core factory called in the
// constructor takes the time last.
constexpr const char kStateDoc[] =
    "VelocityMatchState(t_j2000_s, position_ecef_m, velocity_ecef_mps)\n--\n\n"
    "One position/velocity sample used by velocity matching.";

// Converts the three Python arguments in signature order, runs the core matching and returns its
// result by value. A bad states argument is therefore reported before a bad fix or config.
VelocityMatchedTrajectory match(py::object states, py::object fix, py::object config) {
    // Text is refused before the list conversion, since a string would otherwise pass as a
    // sequence of one-character items.
    refuse_text_as_list(states);
    // The samples are gathered into a separate vector, so the core function works on these values
    // and the Python list stays as it was.
    std::vector<VelocityMatchState> list = arg_list<VelocityMatchState>(states, "states", [](py::handle item) {
        return value_from_py<VelocityMatchState>(item, "VelocityMatchState");
    });
    // This reference and the next point into objects owned by the Python side. The fix and config
    // parameters hold them for the whole call, so they stay valid until the result is made.
    const auto& f = object_arg<loose::GnssFixMeasurement>(fix, "first_good_fix", "GnssFixMeasurement");
    const auto& c = object_arg<loose::VelocityMatchingConfig>(config, "config", "VelocityMatchingConfig");
    return fusion_value(loose::velocity_match_outage(list, f, c));
}

}  // namespace

// Registers the sample type that match accepts as items of states and that the matched trajectory
// hands back.
void add_velocity_match_state(py::module_& module) {
    using S = VelocityMatchState;
    auto cls = add_class<S>(module, "VelocityMatchState", kStateDoc, py::is_final());
    cls.def(py::init([](py::object t, py::object position, py::object velocity) {
                const double t_s = f64_arg(t, "t_j2000_s");
                const Vec3 p = vec3_arg(position, "position_ecef_m");
                const Vec3 v = vec3_arg(velocity, "velocity_ecef_mps");
                // The argument order changes here: Python passes time, position, velocity, while
                // make takes position, velocity, time. Position and velocity share the type Vec3,
                // so exchanging them would compile without a complaint.
                return fusion_value(S::make(p, v, t_s));
            }),
            init_doc(cls).c_str(), py::arg("t_j2000_s") = required_argument(),
            py::arg("position_ecef_m") = required_argument(), py::arg("velocity_ecef_mps") = required_argument());
    cls.def_property_readonly("t_j2000_s", [](const S& s) { return s.t_j2000_s; }, "Sample epoch in seconds since J2000.");
    cls.def_property_readonly("position_ecef_m", [](const S& s) { return vec3_to_array(s.position_ecef_m); },
                              "INS position in ECEF metres.");
    cls.def_property_readonly("velocity_ecef_mps", [](const S& s) { return vec3_to_array(s.velocity_ecef_mps); },
                              "INS velocity in ECEF metres per second.");
}

// The result type is read-only and comes from match, not from a Python call.
void add_velocity_matched_trajectory(py::module_& module) {
    using T = VelocityMatchedTrajectory;
    auto cls = add_class<T>(module, "VelocityMatchedTrajectory", "Output from endpoint velocity matching across one outage.",
                            py::is_final());
    // Leaves Python without a way to create a trajectory directly, so its states and its endpoint
    // corrections always come from one matching run.
    no_constructor(cls);
    cls.def_property_readonly(
        "states",
        [](const T& t) {
            // Gives Python copies of the samples, so a state taken from the list does not depend
            // on the trajectory staying alive.
            return owned_copies(t.states);
        },
        "Corrected states in input order.");
    // The two endpoint corrections are returned through vec3_to_list, unlike the vectors of a
    // sample, which go through vec3_to_array. Callers that do array arithmetic have to allow for
    // this difference.
    cls.def_property_readonly("endpoint_position_correction_ecef_m",
                              [](const T& t) { return vec3_to_list(t.endpoint_position_correction_ecef_m); },
                              "Position correction applied at the return-fix endpoint.");
    cls.def_property_readonly("endpoint_velocity_correction_ecef_mps",
                              [](const T& t) { return vec3_to_list(t.endpoint_velocity_correction_ecef_mps); },
                              "Velocity correction applied at the return-fix endpoint.");
}

void add_velocity_match_outage(py::module_& module) {
    // The py::arg order must match the parameters of match. Its second parameter is called fix in
    // C++ but first_good_fix in Python, and the latter is the name used in its error texts.
    add_function(module, "velocity_match_outage", &match,
                 "velocity_match_outage(states, first_good_fix, config)\n--\n\n"
                 "Blend a first good post-outage fix back over an outage span.",
                 py::arg("states") = required_argument(), py::arg("first_good_fix") = required_argument(),
                 py::arg("config") = required_argument());
}

}  // namespace veldrian::bind::fusion
