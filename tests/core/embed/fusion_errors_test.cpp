// The fusion module's error conversions and array helpers that no Python
// call reaches yet, run in the embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "fusion/fusion.hpp"

namespace py = pybind11;
namespace fb = veldrian::bind::fusion;
using veldrian_core::fusion::serial::FusionStateCodecError;
using veldrian_core::fusion::state::FusionError;

namespace {

// Core errors go through fusion_err, and this helper throws the resulting PendingError inside a
// pybind11 function so that the tests can examine it as a real Python exception. The message is
// then read with str, and the detail dictionary is compared through text_of. The fixture imports
// the extension before each test body. The last test needs no raised exception: it calls the byte
// and matrix helpers directly and catches their C++ exceptions itself.
py::object raised(const veldrian::bind::PendingError& pending) {
    // The throw has to happen inside a cpp_function, because pybind11 translates C++ exceptions
    // into Python ones in its call dispatcher; thrown directly, pending would stay a plain C++
    // exception.
    py::cpp_function thrower([pending]() { throw pending; });
    try {
        thrower();
    } catch (py::error_already_set& e) {
        return e.value();
    }
    // ADD_FAILURE records the failure without returning, which FAIL could not do in a function
    // that returns a value.
    ADD_FAILURE() << "nothing was raised";
    return py::none();
}

std::string text_of(py::handle h) { return py::repr(h).cast<std::string>(); }

class FusionErrors : public ::testing::Test {
protected:
    void SetUp() override { module_ = py::module_::import("_veldrian"); }
    py::module_ module_;
};

}  // namespace

TEST_F(FusionErrors, CodecErrorsAreValueErrorsWithTheirFields) {
    struct Case {
        FusionStateCodecError error;
        const char* text;
        const char* detail;
    };
    // The checksum row shows one number in two forms: 0x1A is "0x1a" in the message and 26 in the
    // detail. Its expected value is above the signed 64-bit maximum, so a signed conversion would
    // turn it negative.
    const Case cases[] = {
        {FusionStateCodecError::invalid_magic(), "fusion state payload has invalid magic",
         "{'family': 'fusion_state_codec', 'kind': 'invalid_magic'}"},
        {FusionStateCodecError::unsupported_version(7), "fusion state version 7 is not supported",
         "{'family': 'fusion_state_codec', 'kind': 'unsupported_version', 'version': 7}"},
        {FusionStateCodecError::truncated(0, 18, 5), "fusion state payload truncated at 0, needed 18 bytes, got 5",
         "{'family': 'fusion_state_codec', 'kind': 'truncated', 'offset': 0, 'needed': 18, 'actual': 5}"},
        {FusionStateCodecError::checksum(0xCBF29CE484222325ULL, 0x1AULL),
         "fusion state checksum expected 0xcbf29ce484222325 but found 0x1a",
         "{'family': 'fusion_state_codec', 'kind': 'checksum', 'expected': 14695981039346656037, 'found': 26}"},
        {FusionStateCodecError::trailing_bytes(3), "fusion state payload has 3 trailing bytes",
         "{'family': 'fusion_state_codec', 'kind': 'trailing_bytes', 'remaining': 3}"},
        {FusionStateCodecError::invalid_state("checkpoint epoch must match snapshot"),
         "invalid fusion state payload: checkpoint epoch must match snapshot",
         "{'family': 'fusion_state_codec', 'kind': 'invalid_state', 'reason': 'checkpoint epoch must match "
         "snapshot'}"},
        {FusionStateCodecError::json("bad"), "fusion state JSON error: bad",
         "{'family': 'fusion_state_codec', 'kind': 'json', 'message': 'bad'}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.display(), c.text);
        py::object e = raised(fb::fusion_err(c.error));
        // Identity of the type demands ValueError itself; a subclass would fail here.
        EXPECT_TRUE(py::type::of(e).is(py::reinterpret_borrow<py::object>(PyExc_ValueError)));
        EXPECT_EQ(py::str(e).cast<std::string>(), c.text);
        EXPECT_EQ(text_of(e.attr("detail")), c.detail);
    }
}

TEST_F(FusionErrors, UtOutsideCoverageNamesTheDeparture) {
    using veldrian_core::astro::time::DegradeReason;
    py::object e = raised(fb::fusion_err(FusionError::ut1_outside_coverage(DegradeReason::AfterCoverage)));
    EXPECT_EQ(py::str(e).cast<std::string>(), "fusion satellite state refused: instant follows the UT1 table coverage");
    EXPECT_EQ(text_of(e.attr("detail")),
              "{'family': 'fusion', 'kind': 'ut1_outside_coverage', 'reason': 'instant follows the UT1 table "
              "coverage', 'reason_kind': 'after_coverage'}");
    // An error without fields of its own carries just the family and kind keys.
    e = raised(fb::fusion_err(FusionError::singular_innovation()));
    EXPECT_EQ(text_of(e.attr("detail")), "{'family': 'fusion', 'kind': 'singular_innovation'}");
}

TEST_F(FusionErrors, ByteSourcesAndEmptyMatrices) {
    py::dict scope;
    // Instances of Python subclasses must be accepted too, so an exact type comparison in
    // bytes_from_source would break the next lines.
    py::exec("class B(bytes): pass\nclass A(bytearray): pass\n", scope);
    EXPECT_EQ(fb::bytes_from_source(py::bytes("ab"), "restore_encoded_state"), "ab");
    EXPECT_EQ(fb::bytes_from_source(scope["B"](py::bytes("cd")), "restore_encoded_state"), "cd");
    EXPECT_EQ(fb::bytes_from_source(scope["A"](py::bytes("ef")), "restore_encoded_state"), "ef");
    // A memoryview is refused although it supports the buffer protocol. The py::object wrapper
    // gives both list elements one type, as the loop's braced list requires.
    for (py::object bad : {py::object(py::str("ab")), py::eval("memoryview(b'ab')")}) {
        try {
            fb::bytes_from_source(bad, "from_encoded_state");
            ADD_FAILURE() << "accepted " << text_of(bad);
        } catch (py::value_error& e) {
            EXPECT_STREQ(e.what(), "from_encoded_state expects bytes or bytearray");
        }
    }
    // With no first row to take a width from, the result is still two-dimensional, with zero
    // columns.
    EXPECT_EQ(text_of(fb::matrix_to_array({}).attr("shape")), "(0, 0)");
    EXPECT_EQ(text_of(fb::matrix_to_array({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}}).attr("shape")), "(3, 2)");
}
