// Tide errors as TideEvaluationError and as detail pairs, run in the
// embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "tides/error.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace td = veldrian_core::tides;
using veldrian_core::astro::bodies::sun_moon::SunMoonError;
using veldrian_core::astro::frames::FrameTransformError;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::CoverageError;
using veldrian_core::astro::time::eop::TimeScaleInputErrorKind;

namespace {

// Imports the extension module before each test body, so the exception class can be looked up on
// module_. Nothing in the fixture starts Python, so an interpreter must already be running when
// SetUp is called.
class TideErrorDetail : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

// Turns a pending error into the Python exception object a caller would catch. The throw happens
// inside a cpp_function, so pybind11 translates it into a Python error on the way out, and the
// call from C++ brings it back as error_already_set. The returned value is an owned reference that
// outlives the catch block.
py::object raised(const bind::PendingError& pending) {
    // The lambda holds its own copy of the error, so the Python function object does not depend on
    // the caller's reference.
    py::cpp_function thrower([pending]() { throw pending; });
    try {
        thrower();
    } catch (py::error_already_set& e) {
        return e.value();
    }
    // Reached only when the call returns normally. The failure is recorded without stopping the
    // test. The caller then gets None, which has no kind attribute, so the table test cannot go on
    // to pass with it.
    ADD_FAILURE() << "nothing was raised";
    return py::none();
}

std::string repr(py::handle h) { return py::repr(h).cast<std::string>(); }

// One error with what both of its forms must contain. The dictionary form may nest and keeps
// numbers as integers, while the pair form is flat and holds text only.
struct Case {
    td::TideError error;
    const char* kind;
    const char* details;  // repr of the dictionary, keys in order
    bind::tides::DetailPairs pairs;
};

}  // namespace

TEST_F(TideErrorDetail, EveryVariantInBothForms) {
    // Several rows share a kind, because the details depend on the wrapped error too: a sun_moon
    // error has a nested dictionary when it wraps a frame error but plain field and reason entries
    // for invalid input. The index given to the BLQ write error is expected in neither form.
    const Case cases[] = {
        {td::TideError::invalid_input("civil datetime", td::TideInputErrorKind::InvalidCivilTime), "invalid_input",
         "{'field': 'civil datetime', 'reason': 'InvalidCivilTime'}",
         {{"field", "civil datetime"}, {"reason", "InvalidCivilTime"}}},
        {td::TideError::missing_input("polar motion"), "missing_input", "{'field': 'polar motion'}",
         {{"field", "polar motion"}}},
        {td::TideError::from_time_scale(CoverageError::outside_coverage(DegradeReason::BeforeCoverage)), "time_scale",
         "{'source_kind': 'OutsideCoverage', 'reason': 'before_coverage'}",
         {{"source_kind", "OutsideCoverage"}, {"reason", "before_coverage"}}},
        {td::TideError::from_time_scale(CoverageError::invalid_input("second", TimeScaleInputErrorKind::NonFinite)),
         "time_scale", "{'source_kind': 'InvalidInput', 'field': 'second', 'input_kind': 'NonFinite'}",
         {{"source_kind", "InvalidInput"}, {"field", "second"}, {"input_kind", "NonFinite"}}},
        {td::TideError::from_frame(FrameTransformError::ut1_outside_coverage(DegradeReason::AfterCoverage)),
         "frame_transform", "{'source_kind': 'Ut1OutsideCoverage', 'reason': 'after_coverage'}",
         {{"source_kind", "Ut1OutsideCoverage"}, {"reason", "after_coverage"}}},
        {td::TideError::from_frame(FrameTransformError::invalid_input("xp_rad", "must be finite")), "frame_transform",
         "{'source_kind': 'InvalidInput', 'field': 'xp_rad', 'reason': 'must be finite'}",
         {{"source_kind", "InvalidInput"}, {"field", "xp_rad"}, {"reason", "must be finite"}}},
        {td::TideError::from_sun_moon(
             SunMoonError::frame_transform(FrameTransformError::ut1_outside_coverage(DegradeReason::BeforeCoverage))),
         "sun_moon",
         "{'source_kind': 'FrameTransform', 'frame_transform': {'source_kind': 'Ut1OutsideCoverage', 'reason': "
         "'before_coverage'}}",
         {{"source_kind", "FrameTransform"}, {"frame_transform_kind", "Ut1OutsideCoverage"}, {"reason", "before_coverage"}}},
        {td::TideError::from_sun_moon(SunMoonError::frame_transform(FrameTransformError::invalid_input("yp_rad", "must be finite"))),
         "sun_moon",
         "{'source_kind': 'FrameTransform', 'frame_transform': {'source_kind': 'InvalidInput', 'field': 'yp_rad', "
         "'reason': 'must be finite'}}",
         {{"source_kind", "FrameTransform"}, {"frame_transform_kind", "InvalidInput"}, {"field", "yp_rad"},
          {"reason", "must be finite"}}},
        {td::TideError::from_sun_moon(SunMoonError::invalid_input("sun[1]", "not finite")), "sun_moon",
         "{'source_kind': 'InvalidInput', 'field': 'sun[1]', 'reason': 'not finite'}",
         {{"source_kind", "InvalidInput"}, {"field", "sun[1]"}, {"reason", "not finite"}}},
        {td::TideError::blq_parse_error(12, {.reason = td::BlqParseReason::MissingStation}), "blq_parse",
         "{'line': 12, 'reason': 'MissingStation'}", {{"line", "12"}, {"reason", "MissingStation"}}},
        {td::TideError::blq_write_error(3, {.reason = td::BlqWriteReason::NotACommentLine, .index = 1}), "blq_write",
         "{'block': 3, 'reason': 'NotACommentLine'}", {{"block", "3"}, {"reason", "NotACommentLine"}}},
    };
    for (const auto& c : cases) {
        py::object e = raised(bind::tides::tide_err(c.error));
        EXPECT_TRUE(py::isinstance(e, module_.attr("TideEvaluationError")));
        // PyExc_ValueError is a borrowed pointer owned by the interpreter, so it is wrapped with
        // reinterpret_borrow; stealing it would release a reference this code never held. The
        // check keeps existing "except ValueError" handlers working.
        EXPECT_TRUE(py::isinstance(e, py::reinterpret_borrow<py::object>(PyExc_ValueError)));
        EXPECT_EQ(py::str(e).cast<std::string>(), c.error.display());
        EXPECT_EQ(e.attr("kind").cast<std::string>(), c.kind);
        // Comparing the repr rather than the dictionary also pins key order and value types: 12
        // and '12' print differently.
        EXPECT_EQ(repr(e.attr("details")), c.details);
        // The kind is added to the failure output because the loop runs all rows through the same
        // line.
        EXPECT_EQ(bind::tides::tide_error_details(c.error), c.pairs) << c.kind;
    }
}

TEST_F(TideErrorDetail, DisplayTexts) {
    // Each layer puts its own prefix before the text of the error it wraps, so a doubly wrapped
    // coverage error reads from the outermost context to the cause.
    EXPECT_EQ(td::TideError::from_sun_moon(SunMoonError::frame_transform(
                                               FrameTransformError::ut1_outside_coverage(DegradeReason::BeforeCoverage)))
                  .display(),
              "station displacement Sun/Moon evaluation failed: Sun/Moon frame transform failed: frame transform reads "
              "UT1, but the instant precedes the UT1 table coverage");
    // Searching backwards from position 0 can match only at the start, so the result is 0 exactly
    // when the text begins with this prefix. The wording after it is left unchecked.
    EXPECT_EQ(td::TideError::from_time_scale(CoverageError::outside_coverage(DegradeReason::AfterCoverage)).display().rfind(
                  "station displacement time-scale conversion failed: ", 0),
              0u);
}
