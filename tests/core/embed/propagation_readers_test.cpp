// The argument readers the numerical-propagation functions share, run in the
// embedded interpreter: integrator and force-model texts, the instance
// readers' refusals and the three-vector check.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <string>
#include <vector>

#include "astro/propagation/numerical.hpp"

namespace py = pybind11;
namespace prop = veldrian::bind::propagation;
using veldrian_core::astro::propagator::IntegratorKind;

namespace {

// E is tried first because the exceptions expected here also derive from std::exception. A wrong
// type comes back marked "other: " and a normal return as "no exception", so either one fails the
// text comparison and shows what happened.
template <typename E, typename F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (E& e) {
        return e.what();
    } catch (std::exception& e) {
        // Any other exception, a Python error among them, shows as itself.
        return std::string("other: ") + e.what();
    }
    return "no exception";
}

TEST(PropagationReaders, IntegratorTextsAndMembers) {
    py::module_::import("_veldrian");
    EXPECT_EQ(prop::extract_integrator(py::str("rk4")), IntegratorKind::RK4);
    EXPECT_EQ(prop::extract_integrator(prop::integrator_type().attr("DP54")), IntegratorKind::DP54);
    // Texts match by exact case, so "DP54" is refused as a string although the member of that name
    // was accepted just above.
    EXPECT_EQ(message_of<py::value_error>([] { prop::extract_integrator(py::str("DP54")); }),
              "unknown integrator \"DP54\"; expected \"dp54\" or \"rk4\"");
}

TEST(PropagationReaders, ForceModelTextsAndMembers) {
    py::module_::import("_veldrian");
    EXPECT_EQ(prop::extract_force_model(py::str("two_body_j2")), 1);
    EXPECT_EQ(prop::extract_force_model(prop::force_model_type().attr("TWO_BODY")), 0);
    EXPECT_EQ(message_of<py::value_error>([] { prop::extract_force_model(py::str("earth_phase_a")); }),
              "unknown force_model \"earth_phase_a\"; expected \"two_body\" or \"two_body_j2\"");
    // What ForceModelKind.two_body() returns is refused with a Python TypeError, which arrives as
    // error_already_set. Its what() text can hold more than the message, such as a traceback, so
    // only the type name is searched for.
    const std::string refused = message_of<py::error_already_set>([] {
        prop::extract_force_model(py::module_::import("_veldrian").attr("ForceModelKind").attr("two_body")());
    });
    EXPECT_NE(refused.find("TypeError"), std::string::npos) << refused;
}

TEST(PropagationReaders, Vec3FromVec) {
    EXPECT_EQ(prop::vec3_from_vec("r", {1.0, 2.0, 3.0}), (std::array<double, 3>{1.0, 2.0, 3.0}));
    EXPECT_EQ(message_of<py::value_error>([] { prop::vec3_from_vec("position_km", {1.0, 2.0, 3.0, 4.0}); }),
              "position_km must have length 3");
    // The length is right here, so the finiteness check is the one that answers. The caller's name
    // opens both messages.
    EXPECT_EQ(message_of<py::value_error>([] { prop::vec3_from_vec("v", {1.0, INFINITY, 3.0}); }),
              "v must contain only finite values");
}

}  // namespace
