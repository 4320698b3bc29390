// The DGNSS refusals as Python exceptions, in the embedded interpreter: the
// class chosen by kind, the message, and the detail dictionary that
// replaces whatever the inner mapper attached. The UT1 and unsettled kinds
// need sources no Python call can hand over.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "dgnss/dgnss.hpp"
#include "exceptions.hpp"
#include "solver_error_detail.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace dg = veldrian_core::dgnss;
using veldrian_core::astro::time::DegradeReason;

namespace {

// Importing the extension before each test makes its exception classes available; the member holds
// a reference to the module while the test runs.
class DgnssErrorDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

py::object raised(const bind::PendingError& pending) {
    // Throwing inside a pybind11 function sends the error through the registered exception
    // translators, so the tests see the exception object a Python caller would get.
    py::cpp_function thrower([pending]() { throw pending; });
    try {
        thrower();
    } catch (py::error_already_set& e) {
        return e.value();
    }
    // ADD_FAILURE records the failure and continues; FAIL would not compile here, since it returns
    // without a value.
    ADD_FAILURE() << "nothing raised";
    return py::none();
}

void expect_items(const py::handle& actual, const std::string& expected) {
    py::dict scope;
    const py::object want = py::eval(expected, scope);
    // Plain dict equality ignores order. Comparing the item lists makes key order part of the
    // check, at the top level of the dictionary.
    const bool same = py::eval("lambda a, b: list(a.items()) == list(b.items())", scope)(actual, want).cast<bool>();
    EXPECT_TRUE(same) << py::repr(actual).cast<std::string>() << "\n  expected\n" << expected;
}

}  // namespace

TEST_F(DgnssErrorDetail, ExceptionByKind) {
    struct Row {
        dg::DgnssError error;
        // Holds a function instead of a class object, so the class is looked up when the row is
        // checked.
        py::object (*cls)();
        const char* message;
        // A null detail selects the separate checks in the loop, written for the selection row and
        // its 7 passes.
        const char* detail;
    };
    // In the UT1 row the exception text and the detail's own message differ on purpose: the first
    // names the coverage error, the second the refused base satellite state.
    const Row rows[] = {
        {dg::DgnssError::invalid("base_position_m[0]", "not finite"), &bind::value_error_class,
         "invalid DGNSS input base_position_m[0]: not finite",
         "{'family': 'DgnssError', 'message': 'invalid DGNSS input base_position_m[0]: not finite', "
         "'kind': 'invalid_input', 'field': 'base_position_m[0]', 'reason': 'not finite'}"},
        {dg::dgnss_error::Spp{veldrian_core::spp::spp_error::SelectionUnsettled{7}},
         &bind::selection_unsettled_error_type, "the satellite selection did not settle in 7 passes", nullptr},
        {dg::dgnss_error::Ut1OutsideCoverage{DegradeReason::AfterCoverage}, &bind::ut1_outside_coverage_error_type,
         "DGNSS base satellite state: UT1 outside coverage: instant follows the UT1 table coverage",
         "{'family': 'DgnssError', 'message': 'the ephemeris source refused a base satellite state: instant "
         "follows the UT1 table coverage', 'kind': 'ut1_outside_coverage', 'reason': 'after_coverage'}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        const py::object exc = raised(bind::dgnss_error(r.error));
        EXPECT_TRUE(py::isinstance(exc, r.cls()));
        EXPECT_EQ(py::str(exc).cast<std::string>(), r.message);
        const py::object detail = exc.attr("detail");
        if (r.detail) {
            expect_items(detail, r.detail);
        } else {
            EXPECT_EQ(exc.attr("passes").cast<int>(), 7);
            EXPECT_EQ(detail["family"].cast<std::string>(), "DgnssError");
            EXPECT_EQ(detail["kind"].cast<std::string>(), "spp");
            EXPECT_EQ(detail["message"].cast<std::string>(), r.message);
            // The inner solver's dictionary moves under cause with its own family and kind, while
            // the outer level must read as DgnssError. Both levels carry the same message.
            expect_items(detail["cause"], "{'family': 'SppError', 'message': '" + std::string(r.message) +
                                              "', 'kind': 'selection_unsettled', 'passes': 7}");
        }
    }
}
