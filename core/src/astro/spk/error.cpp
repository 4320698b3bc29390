/*
 * Gives an SpkError its two textual forms: the short name of the alternative it holds and a
 * sentence carrying the values involved. kind() goes by the variant's index and display() by the
 * held type, so a new alternative needs both a row in the name table and a lambda in the visitor.
 * Doubles are formatted by display_f64, integers by the local num overloads, and the two texts
 * read from a file header by debug_str.
 */
#include "astro/spk/error.hpp"

#include <string>

#include "error/text_forms.hpp"

namespace veldrian_core::astro::spk {

namespace {

using error::debug_str;
using error::display_f64;

// Inherits from each lambda and merges their call operators into one overload set, from which
// std::visit picks by type. None of the lambdas is generic, so an alternative left without one
// fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The unsigned overload serves byte counts; the signed one serves codes, which keep their minus
// sign when negative.
std::string num(std::uint64_t v) { return std::to_string(v); }
std::string num(std::int32_t v) { return std::to_string(v); }

}  // namespace

std::string_view SpkError::kind() const noexcept {
    // The rows must follow the order of SpkError::Value: SpkTruncated is alternative 1 and so
    // yields "Truncated".
    static constexpr std::string_view kNames[] = {
        "Io",           "Truncated",          "UnsupportedDafId",        "UnsupportedBinaryFormat",
        "UnsupportedSummaryShape", "InvalidField", "InvalidDoubleField", "OutOfCoverage",
        "UnsupportedSegmentType",  "InvalidSegmentLayout", "UnknownBody", "NoSegmentPath",
        "CoverageGap",  "UnsupportedStateSegmentType", "NonInertialFrameRotation",
    };
    // This compares only the counts; two swapped rows would still compile and report the wrong
    // names.
    static_assert(std::size(kNames) == std::variant_size_v<Value>);
    return kNames[value.index()];
}

std::string SpkError::display() const {
    return std::visit(
        Overloaded{
            [](const SpkIo& e) { return "failed to read SPK kernel " + e.path + ": " + e.message; },
            [](const SpkTruncated& e) {
                // The literal becomes a std::string first because two C strings cannot be joined
                // with +.
                return std::string("truncated SPK/DAF input while reading ") + e.context + ": need " + num(e.needed) +
                       " bytes, have " + num(e.actual);
            },
            [](const SpkUnsupportedDafId& e) { return "unsupported DAF identification word " + debug_str(e.id_word); },
            [](const SpkUnsupportedBinaryFormat& e) {
                return "unsupported DAF binary format " + debug_str(e.binary_format);
            },
            [](const SpkUnsupportedSummaryShape& e) {
                return "unsupported SPK summary shape ND=" + num(e.nd) + ", NI=" + num(e.ni);
            },
            [](const SpkInvalidField& e) { return std::string("invalid SPK/DAF field ") + e.field + ": " + num(e.value); },
            [](const SpkInvalidDoubleField& e) {
                return std::string("invalid SPK field ") + e.field + ": " + display_f64(e.value);
            },
            [](const SpkOutOfCoverage& e) {
                return "ET " + display_f64(e.et) + " is outside SPK segment coverage [" + display_f64(e.start_et) + ", " +
                       display_f64(e.stop_et) + "]";
            },
            [](const SpkUnsupportedSegmentType& e) {
                return "unsupported SPK segment type " + num(e.actual) + "; expected type " + num(e.expected);
            },
            [](const SpkInvalidSegmentLayout& e) { return std::string("invalid SPK segment layout: ") + e.context; },
            [](const SpkUnknownBody& e) { return "unknown SPK body " + num(e.body); },
            [](const SpkNoSegmentPath& e) {
                return "no SPK segment path from target " + num(e.target) + " to center " + num(e.center);
            },
            [](const SpkCoverageGap& e) {
                return "no SPK segment path from target " + num(e.target) + " to center " + num(e.center) +
                       " covers ET " + display_f64(e.et);
            },
            [](const SpkUnsupportedStateSegmentType& e) {
                return "unsupported SPK state segment type " + num(e.data_type);
            },
            [](const SpkNonInertialFrameRotation& e) {
                // The bound is printed from the constant, so the text reads "1-21" and follows the
                // table size.
                return "no constant rotation from SPK frame " + num(e.from) + " to frame " + num(e.to) +
                       ": only NAIF inertial frames 1-" + num(kInertialFrameCount) + " are rotated";
            },
        },
        value);
}

}  // namespace veldrian_core::astro::spk
