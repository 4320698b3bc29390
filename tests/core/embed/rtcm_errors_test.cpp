// The RTCM-family exceptions for core errors: SBAS encode refusals carry
// their own text, a kind and a details dict in a fixed key order.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cmath>
#include <string>
#include <vector>

#include "frames/frames.hpp"
#include "rtcm/errors.hpp"
#include "sbas/sbas_ssr.hpp"

namespace py = pybind11;
namespace bind = veldrian::bind;
namespace ce = veldrian_core::error;
namespace sbas = veldrian_core::sbas;
using namespace sbas::sbas_encode_error;

namespace {

// Throwing inside a bound function makes pybind11 turn the pending error into a real Python
// exception, whose instance is returned so that tests can read kind and details from it. The
// lambda keeps its own copy of the error.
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

// One refusal with the kind and details its exception must carry. The details are Python source,
// evaluated in the loop, so None, True and bytes literals can be written directly.
struct Case {
    sbas::SbasEncodeError error;
    const char* kind;
    const char* details;  // Python literal, in key order
};

TEST(RtcmErrors, SbasEncodeRefusalsCarryKindAndDetailsInOrder) {
    py::module_ module = py::module_::import("_veldrian");
    // Several values sit just past a limit: a signed 12-bit field ends at 2047, so 2048 is out; an
    // unsigned 4-bit field ends at 15, so 16 is out; six bits end at 63, so 64 is out. An absent
    // index becomes None rather than a missing key, and byte lists become Python bytes. The
    // doubled backslashes leave the escapes for Python to read.
    const std::vector<Case> cases = {
        {{FieldOutOfRange{2, "prc", 5, 2048, 12, true}}, "sbas_field_out_of_range",
         "{'message_type': 2, 'field': 'prc', 'index': 5, 'value': 2048, 'width': 12, 'signed': True}"},
        {{FieldOutOfRange{9, "ura", std::nullopt, 16, 4, false}}, "sbas_field_out_of_range",
         "{'message_type': 9, 'field': 'ura', 'index': None, 'value': 16, 'width': 4, 'signed': False}"},
        {{UnrecognizedPreamble{10}}, "sbas_unrecognized_preamble", "{'preamble': 10}"},
        {{MessageType{64, "the message-type field is six bits"}}, "sbas_message_type",
         "{'message_type': 64, 'reason': 'the message-type field is six bits'}"},
        {{RawPayload{0, 26, false}}, "sbas_raw_payload",
         "{'message_type': 0, 'bytes': 26, 'bits_past_payload': False}"},
        {{ReservedLayout{18, "IGP mask", {4, 1}, {4}}}, "sbas_reserved_layout",
         "{'message_type': 18, 'part': 'IGP mask', 'expected': b'\\x04\\x01', 'found': b'\\x04'}"},
        {{LongTermRecordCount{25, 1, 0, 2, 1}}, "sbas_long_term_record_count",
         "{'message_type': 25, 'half': 1, 'velocity_code': False, 'expected': 2, 'found': 1}"},
        {{LongTermFieldNotCarried{24, 0, 1, "delta_z_rate"}}, "sbas_long_term_field_not_carried",
         "{'message_type': 24, 'half': 0, 'record': 1, 'field': 'delta_z_rate'}"},
        {{LongTermMissingTimeOfDay{25, 0}}, "sbas_long_term_missing_time_of_day", "{'message_type': 25, 'half': 0}"},
        {{PadBits{64}}, "sbas_pad_bits", "{'value': 64}"},
    };
    // Python dictionaries compare equal whatever their key order, so the items are compared as
    // lists, where a swapped pair counts as a difference.
    const py::object same_items = py::eval("lambda a, b: list(a.items()) == list(b.items())");
    for (const auto& c : cases) {
        const std::string text = c.error.display();
        // The SBAS error is first wrapped in the general core error, and the converter must find
        // it there again. The message must equal the SBAS error's own text, with nothing added by
        // the wrapping.
        py::object e = raised(bind::to_rtcm_encode_err(ce::Error::from(c.error)));
        EXPECT_TRUE(py::isinstance(e, module.attr("RtcmEncodeError"))) << text;
        EXPECT_EQ(py::str(e).cast<std::string>(), text);
        EXPECT_EQ(e.attr("kind").cast<std::string>(), c.kind);
        EXPECT_TRUE(same_items(e.attr("details"), py::eval(c.details)).cast<bool>())
            << py::repr(e.attr("details")).cast<std::string>();
    }
}

// Unlike Case, this holds the general core error, because the encode and conversion refusals are
// separate types that share one table. The type text names the expected Python class and also
// picks the converter in the loop.
struct RtcmCase {
    ce::Error error;
    const char* type;
    const char* kind;
    const char* details;  // Python literal, in key order
};

TEST(RtcmErrors, RtcmRefusalsNestTheirRecordsInKeyOrder) {
    namespace rtcm = veldrian_core::rtcm;
    using veldrian_core::id::GnssSystem;
    using namespace rtcm::encode_error;
    // The record error is filled by hand with weeks that disagree: 2300 % 1024 is 252, while the
    // decoded week is 251. All three numbers appear in the expected message.
    veldrian_core::rinex_nav::LnavRecordError lnav;
    lnav.kind = veldrian_core::rinex_nav::LnavRecordError::Kind::WeekMismatch;
    lnav.full_week = 2300;
    lnav.decoded_week = 251;
    // Both lambdas wrap a refusal in the general error; taking it by value lets the table build it
    // in place from braces.
    const auto encode = [](rtcm::RtcmEncodeError e) { return ce::Error::from(std::move(e)); };
    const auto convert = [](rtcm::RtcmConversionError e) { return ce::Error::from(std::move(e)); };
    py::module_ module = py::module_::import("_veldrian");
    // Nesting differs by refusal: a record or a mask problem becomes a dictionary of its own,
    // while the optional-field and VTEC problems are spread into the outer one, their name under
    // 'problem' and their values beside it. The week overflow has no values and gives an empty
    // dictionary; the below-horizon case gives just 'problem'.
    const std::vector<RtcmCase> cases = {
        {encode({MessageNumber{1077, {rtcm::record_kind::Msm{GnssSystem::Glonass, rtcm::MsmKind::Msm7}}}}),
         "RtcmEncodeError", "message_number",
         "{'message_number': 1077, 'record': {'kind': 'msm', 'system': 'R', 'message_kind': 'msm7'}}"},
        {encode({FieldPresence{1030, {rtcm::record_kind::Network{"network residuals 1030/1031"}}, "x", false}}),
         "RtcmEncodeError", "field_presence",
         "{'message_number': 1030, 'record': {'kind': 'network', 'family': 'network residuals 1030/1031'}, "
         "'field': 'x', 'carried': False}"},
        {encode({MsmOptional{1077, rtcm::MsmKind::Msm7, 4, std::nullopt, rtcm::MsmOptionalField::FinePhaseRangeRate,
                             {rtcm::msm_optional_problem::InvalidValue{-16384}}}}),
         "RtcmEncodeError", "msm_optional",
         "{'message_number': 1077, 'msm_kind': 'msm7', 'satellite': 4, 'signal': None, "
         "'field': 'fine_phase_range_rate', 'problem': 'invalid_value', 'invalid_value': -16384}"},
        {encode({MsmMask{1074, {rtcm::msm_mask_problem::CellListedTwice{3, 2}}}}), "RtcmEncodeError", "msm_mask",
         "{'message_number': 1074, 'problem': {'kind': 'cell_listed_twice', 'satellite': 3, 'signal': 2}}"},
        {encode({SsrRecordsNotCarried{1058, rtcm::SsrKind::Clock, "orbit", 2}}), "RtcmEncodeError",
         "ssr_records_not_carried", "{'message_number': 1058, 'ssr_kind': 'clock', 'records': 'orbit', 'count': 2}"},
        {convert({rtcm::conversion_error::FitInterval{lnav}}), "RtcmConversionError", "fit_interval",
         "{'error': 'full_week 2300 (week % 1024 = 252) disagrees with decoded 10-bit week 251', "
         "'error_kind': 'week_mismatch', 'full_week': 2300, 'decoded_week': 251}"},
        {convert({rtcm::conversion_error::VtecEvaluation{{rtcm::vtec_problem::MissingCoefficient{0, "sine", 3}}}}),
         "RtcmConversionError", "vtec_evaluation",
         "{'problem': 'missing_coefficient', 'layer_index': 0, 'field': 'sine', 'index': 3}"},
        {convert({rtcm::conversion_error::VtecEvaluation{{rtcm::vtec_problem::BelowHorizon{}}}}),
         "RtcmConversionError", "vtec_evaluation", "{'problem': 'below_horizon'}"},
        {convert({rtcm::conversion_error::GalileoWeekOverflow{}}), "RtcmConversionError", "galileo_week_overflow",
         "{}"},
    };
    const py::object same_items = py::eval("lambda a, b: list(a.items()) == list(b.items())");
    for (const auto& c : cases) {
        const std::string text = c.error.display();
        py::object e = raised(std::string(c.type) == "RtcmEncodeError" ? bind::to_rtcm_encode_err(c.error)
                                                                         : bind::to_rtcm_conversion_err(c.error));
        EXPECT_TRUE(py::isinstance(e, module.attr(c.type))) << text;
        // The general error's display text starts with "invalid input: " and the exception's
        // message does not, so the prefix is put back before comparing.
        EXPECT_EQ("invalid input: " + py::str(e).cast<std::string>(), text);
        EXPECT_EQ(e.attr("kind").cast<std::string>(), c.kind);
        EXPECT_TRUE(same_items(e.attr("details"), py::eval(c.details)).cast<bool>())
            << py::repr(e.attr("details")).cast<std::string>();
    }
}

// A plain parse error from the core becomes RtcmParseError in all three converters, even the
// encode and conversion ones. Here the "parse error: " prefix stays in the message.
TEST(RtcmErrors, OtherCoreErrorsBecomeParseErrorsWithTheirText) {
    py::module_ module = py::module_::import("_veldrian");
    for (auto pending : {bind::to_rtcm_err(ce::Error::parse("SBAS body block must be 29 bytes")),
                         bind::to_rtcm_encode_err(ce::Error::parse("SBAS body block must be 29 bytes")),
                         bind::to_rtcm_conversion_err(ce::Error::parse("SBAS body block must be 29 bytes"))}) {
        py::object e = raised(pending);
        EXPECT_TRUE(py::isinstance(e, module.attr("RtcmParseError")));
        EXPECT_FALSE(py::isinstance(e, module.attr("RtcmEncodeError")));
        EXPECT_EQ(py::str(e).cast<std::string>(), "parse error: SBAS body block must be 29 bytes");
    }
}

// The SBAS week helper: a time of week passes unchanged when finite.
TEST(SbasHelpers, WeekTowRefusesOnlyNonFiniteTimesOfWeek) {
    py::module_ module = py::module_::import("_veldrian");
    using veldrian_core::astro::time::TimeScale;
    const py::object gst = bind::frames::time_scale_to_py(TimeScale::Gst);
    // 700000 s is more than the 604800 s of a week, yet it is neither refused nor carried into
    // week 2087.
    const auto wt = bind::gnss_week_tow(gst, 2086, 700000.0);
    EXPECT_EQ(wt.tow_s, 700000.0);
    EXPECT_EQ(wt.week, 2086u);
    EXPECT_EQ(wt.system, TimeScale::Gst);
    // NaN is tried beside both infinities because it fails every ordered comparison, so a plain
    // range test could let it through.
    for (double tow : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // gnss_week_tow is called straight from C++, so its PendingError is caught as such and
        // only then passed through raised() to see the Python type and text.
        try {
            bind::gnss_week_tow(gst, 1, tow);
            ADD_FAILURE() << "no refusal for " << tow;
        } catch (const bind::PendingError& pending) {
            py::object e = raised(pending);
            EXPECT_TRUE(py::isinstance(e, py::module_::import("builtins").attr("ValueError")));
            EXPECT_EQ(py::str(e).cast<std::string>(), "invalid time model tow_s: must be finite");
        }
    }
}

}  // namespace
