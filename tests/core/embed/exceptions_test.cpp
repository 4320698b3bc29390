// Exception class accessors and the policy conversion, called directly as
// the error-raising code does.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <utility>
#include <vector>

#include "exceptions.hpp"
#include "validity_mode.hpp"

namespace py = pybind11;
using namespace veldrian::bind;

namespace {

// Calls the exception class accessors, the class builder and the validity mode conversion straight
// from C++ and compares the results with what the _veldrian module exposes to Python. The classes
// are shared by the whole process, so a test that plants a value on one must put None back before
// it ends. Some accessors clear certain class attributes as a side effect of being called, and the
// tests separate these from accessors that only return the class.
py::module_ veldrian_module() { return py::module_::import("_veldrian"); }

}  // namespace

// The name finds the class through the module, independently of the accessor, so the two can be
// compared by identity. The attributes listed are those the accessor must set back to None.
struct ResetCase {
    py::object (*accessor)();
    const char* name;
    std::vector<const char*> attributes;
};

TEST(ExceptionAccessors, ResetAssignedClassAttributesOnEveryCall) {
    const ResetCase cases[] = {
        {&inertial_error_type, "InertialError", {"kind", "field", "reason", "details"}},
        {&rtcm_encode_error_type, "RtcmEncodeError", {"kind", "details"}},
        {&ppp_corrections_error_type, "PppCorrectionsError", {"kind", "epoch_index", "details"}},
        {&tide_evaluation_error_type, "TideEvaluationError", {"kind", "details"}},
    };
    py::module_ module = veldrian_module();
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        py::object cls = module.attr(c.name);
        // Instances without their own value read these attributes from the class, so a leftover 1
        // would appear on later exceptions. Planting it first shows that the accessor really
        // clears it.
        for (const char* attribute : c.attributes) {
            cls.attr(attribute) = py::int_(1);
        }
        py::object again = c.accessor();
        // The reset has to change the existing class in place; a new class would not be caught by
        // handlers that hold the old one.
        EXPECT_TRUE(again.is(cls));
        for (const char* attribute : c.attributes) {
            EXPECT_TRUE(cls.attr(attribute).is_none()) << attribute;
        }
        // `detail` is a dictionary preset, not one the accessor resets.
        cls.attr("detail") = py::int_(7);
        c.accessor();
        EXPECT_EQ(cls.attr("detail").cast<int>(), 7);
        // Puts the shared class back as it was, since later code reads detail as None unless an
        // instance sets it.
        cls.attr("detail") = py::none();
    }
}

// The counterpart to the reset cases: the accessor for QualityError returns the class without
// touching it, so the planted 1 survives until the test removes it.
TEST(ExceptionAccessors, OtherAccessorsLeaveAssignedAttributesAlone) {
    py::object cls = veldrian_module().attr("QualityError");
    cls.attr("kind") = py::int_(1);
    quality_error_type();
    EXPECT_EQ(cls.attr("kind").cast<int>(), 1);
    cls.attr("kind") = py::none();
}

TEST(ExceptionAccessors, ReturnTheClassesTheModuleHolds) {
    py::module_ module = veldrian_module();
    EXPECT_TRUE(veldrian_error_type().is(module.attr("VeldrianError")));
    EXPECT_TRUE(sp3_write_error_type().is(module.attr("Sp3WriteError")));
    EXPECT_TRUE(selection_unsettled_error_type().is(module.attr("SelectionUnsettledError")));
    EXPECT_TRUE(bias_error_type().is(module.attr("BiasError")));
}

TEST(ExceptionAccessors, RaisedInstanceCarriesItsClassAndMessage) {
    PyErr_SetString(inertial_error_type().ptr(), "bad sample");
    // The constructor fetches the pending Python error and clears the indicator, so it must follow
    // PyErr_SetString; with nothing pending there would be nothing to take over.
    py::error_already_set error;
    EXPECT_TRUE(error.matches(veldrian_module().attr("InertialError")));
    EXPECT_TRUE(error.matches(PyExc_ValueError));
    EXPECT_EQ(py::str(error.value()).cast<std::string>(), "bad sample");
    EXPECT_TRUE(error.value().attr("kind").is_none());
}

// The last argument decides whether the new class gets a detail attribute preset to None: false
// adds it, true leaves it out. Because hasattr also searches the bases, the final check holds only
// while VeldrianError has no detail of its own.
TEST(ExceptionTypeWithBases, BuildsWithOrWithoutDetail) {
    py::tuple bases = py::make_tuple(veldrian_error_type(), py::reinterpret_borrow<py::object>(PyExc_ValueError));
    py::object with = exception_type_with_bases("Probe", bases, "probe doc", false);
    EXPECT_EQ(with.attr("__module__").cast<std::string>(), "_veldrian");
    EXPECT_EQ(with.attr("__qualname__").cast<std::string>(), "Probe");
    EXPECT_EQ(with.attr("__doc__").cast<std::string>(), "probe doc");
    EXPECT_TRUE(with.attr("detail").is_none());
    EXPECT_TRUE(py::object(with.attr("__bases__")).equal(bases));

    py::object without = exception_type_with_bases("Probe", bases, "probe doc", true);
    EXPECT_FALSE(py::hasattr(without, "detail"));
}

TEST(ExceptionTypeWithBases, PropagatesTheErrorOfTypeCall) {
    // Bases that cannot be combined: the error of `type` reaches the caller.
    py::tuple bases = py::make_tuple(py::reinterpret_borrow<py::object>(PyExc_ValueError),
                                     py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyLong_Type)));
    // ValueError and int have incompatible instance layouts, so Python refuses to create a class
    // from both.
    try {
        exception_type_with_bases("Clash", bases, "doc", false);
        FAIL() << "expected a TypeError";
    } catch (py::error_already_set& e) {
        EXPECT_TRUE(e.matches(PyExc_TypeError));
    }
}

// Only real enum members convert. The value 0 and the name 'STRICT' are refused like None, and the
// message names the type of the argument that was passed.
TEST(ValidityModeConversion, AcceptsOnlyMembers) {
    using veldrian_core::astro::time::eop::ValidityMode;
    py::object cls = veldrian_module().attr("ValidityMode");
    EXPECT_EQ(validity_mode_from_py(cls.attr("STRICT")), ValidityMode::Strict);
    EXPECT_EQ(validity_mode_from_py(cls.attr("PERMISSIVE")), ValidityMode::Permissive);
    EXPECT_TRUE(validity_mode_to_py(ValidityMode::Permissive).is(cls.attr("PERMISSIVE")));

    const std::pair<py::object, std::string> refused[] = {
        {py::none(), "'NoneType' object cannot be converted to 'ValidityMode'"},
        {py::int_(0), "'int' object cannot be converted to 'ValidityMode'"},
        {py::str("STRICT"), "'str' object cannot be converted to 'ValidityMode'"},
    };
    for (const auto& [value, message] : refused) {
        try {
            validity_mode_from_py(value);
            ADD_FAILURE() << "accepted " << message;
        } catch (const py::type_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}
