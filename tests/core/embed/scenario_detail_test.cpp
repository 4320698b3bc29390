// The ScenarioErrorDetail of the two failures only a source can cause (a
// UT1-coverage refusal and a failed observable prediction), run in the
// embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "error_conversion.hpp"
#include "scenario/model.hpp"
#include "scenario/parts.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace sc = veldrian_core::scenario;
namespace obs = veldrian_core::observables;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

namespace {

// The tests do not read module_ themselves; what they rely on is the import, which runs the
// module's init before any error is converted.
class ScenarioDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// Throwing from inside a cpp_function makes pybind11 translate the C++ exception into a Python
// one, which the call then reports as error_already_set. The lambda holds its own copy of the
// pending error. ADD_FAILURE is used because FAIL() returns without a value and cannot be used in
// a function that returns an object.
py::object raised(const bind::PendingError& pending) {
    py::cpp_function thrower([pending]() { throw pending; });
    try {
        thrower();
    } catch (py::error_already_set& e) {
        return e.value();
    }
    ADD_FAILURE() << "nothing was raised";
    return py::none();
}

// Comparing the type name instead of using isinstance requires ScenarioError itself, not a
// subclass.
py::object detail_of(sc::ScenarioError error) {
    const py::object exception = raised(bind::scenario::scenario_core_err(std::move(error)));
    EXPECT_EQ(py::type::of(exception).attr("__name__").cast<std::string>(), "ScenarioError");
    return exception.attr("detail");
}

// The cast to std::string throws on None, so reading a property through this helper also demands
// that it is set.
std::string text(const py::object& detail, const char* name) { return detail.attr(name).cast<std::string>(); }

bool none(const py::object& detail, const char* name) { return detail.attr(name).is_none(); }

}  // namespace

TEST_F(ScenarioDetail, Ut1RefusalNamesSatelliteAndReason) {
    const GnssSatelliteId g07{GnssSystem::Gps, 7};
    // The satellite is passed as system and number and is expected back as the padded text G07.
    const auto detail = detail_of(
        sc::ScenarioError{sc::scenario_error::EphemerisRefused{g07, veldrian_core::astro::time::DegradeReason::AfterCoverage}});
    EXPECT_EQ(text(detail, "kind"), "ut1_outside_coverage");
    EXPECT_EQ(text(detail, "satellite"), "G07");
    EXPECT_EQ(text(detail, "ut1_reason"), "after_coverage");
    // Properties that do not apply to this failure must exist and read None. The name is streamed
    // so that a failure shows which one was set.
    for (const char* name : {"field", "reason", "expected", "actual", "nested_kind", "nested_detail",
                             "nested_observable_error"}) {
        EXPECT_TRUE(none(detail, name)) << name;
    }
}

TEST_F(ScenarioDetail, ObservableFailureCarriesTheNestedError) {
    const obs::ObservablesError nested{
        obs::observables_error::InvalidInput{"t_rx_j2000_s", veldrian_core::validate::FieldErrorKind::NonFinite}};
    const auto detail = detail_of(sc::ScenarioError{sc::scenario_error::ObservablePrediction{nested}});
    EXPECT_EQ(text(detail, "kind"), "observable");
    EXPECT_EQ(text(detail, "nested_kind"), "invalid_input");
    EXPECT_EQ(text(detail, "nested_field"), "t_rx_j2000_s");
    EXPECT_EQ(text(detail, "nested_reason"), "non_finite");
    // Compared with the core error's own display text, so the wording is not repeated here; the
    // plain case below does pin it.
    EXPECT_EQ(text(detail, "nested_detail"), nested.display());
    EXPECT_TRUE(py::isinstance<py::dict>(detail.attr("nested_observable_error")));
    EXPECT_TRUE(none(detail, "satellite") && none(detail, "ut1_reason") && none(detail, "field"));

    // An error without a field leaves nested_field and nested_reason at None, while its kind and
    // text are still filled in.
    const auto plain = detail_of(
        sc::ScenarioError{sc::scenario_error::ObservablePrediction{obs::ObservablesError{obs::observables_error::NoEphemeris{}}}});
    EXPECT_EQ(text(plain, "nested_kind"), "no_ephemeris");
    EXPECT_EQ(text(plain, "nested_detail"), "no ephemeris");
    EXPECT_TRUE(none(plain, "nested_field") && none(plain, "nested_reason"));
}
