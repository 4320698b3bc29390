/*
 * Checks that a digest built field by field agrees with value equality, and that the bytes fed to
 * the hash keep a fixed layout. A sample record is written through EqualityHasher in a set order,
 * then pairs of edited copies are compared by digest. Further tests rebuild the byte stream by
 * hand, convert digests to Python hashes and turn debug texts into snake case names.
 */
#include "hash/value_hash.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hash/siphash.hpp"

namespace {

using veldrian_core::hash::debug_variant_snake;
using veldrian_core::hash::EqualityHasher;
using veldrian_core::hash::siphash13;

// A small record hashed the way a value class would hash it.
struct Sample {
    double x = 1.5;
    std::optional<double> sigma;
    std::vector<std::string> comments;
    std::vector<std::string> notes;
    std::optional<std::string> label;
    std::optional<std::uint32_t> id;
    std::vector<double> position = {1.0, 2.0, 3.0};
};

// Names and values go in one after another into the same stream, so adding, renaming or reordering
// a field here changes the digest.
std::uint64_t digest_of(const Sample& s) {
    EqualityHasher h;
    h.object("Sample");
    h.float_field("x", s.x);
    h.optional_float_field("sigma", s.sigma);
    h.field("comments", s.comments);
    h.field("notes", s.notes);
    h.field("label", s.label);
    h.field("id", s.id);
    h.float_array("position", s.position);
    return h.digest();
}

TEST(EqualityHasher, AgreesWithFieldEquality) {
    // Two NaNs that differ only in their payload bits, used to show that NaN patterns are not
    // folded together the way the two zeros are.
    const double nan_a = std::bit_cast<double>(std::uint64_t{0x7FF8000000000001});
    const double nan_b = std::bit_cast<double>(std::uint64_t{0x7FF8000000000002});
    Sample base;
    struct Case {
        const char* label;
        Sample a;
        Sample b;
        bool same;
    };
    // Edits a copy, so base stays at its defaults for the cases that follow.
    auto with = [&](auto edit) {
        Sample s = base;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"identical", base, base, true},
        {"negative zero", with([](Sample& s) { s.x = 0.0; }), with([](Sample& s) { s.x = -0.0; }), true},
        {"negative zero in array", with([](Sample& s) { s.position[1] = 0.0; }),
         with([](Sample& s) { s.position[1] = -0.0; }), true},
        {"negative zero optional", with([](Sample& s) { s.sigma = 0.0; }), with([](Sample& s) { s.sigma = -0.0; }),
         true},
        {"NaN patterns", with([&](Sample& s) { s.x = nan_a; }), with([&](Sample& s) { s.x = nan_b; }), false},
        {"absent against present zero", base, with([](Sample& s) { s.sigma = 0.0; }), false},
        {"text moved to the next list", with([](Sample& s) { s.comments = {"a"}; }),
         with([](Sample& s) { s.notes = {"a"}; }), false},
        {"texts split differently", with([](Sample& s) { s.comments = {"ab"}; }),
         with([](Sample& s) { s.comments = {"a", "b"}; }), false},
        {"absent against empty label", base, with([](Sample& s) { s.label = ""; }), false},
        {"absent against zero id", base, with([](Sample& s) { s.id = 0u; }), false},
        {"array element", base, with([](Sample& s) { s.position[2] = 4.0; }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest_of(c.a) == digest_of(c.b), c.same) << c.label;
    }
}

TEST(EqualityHasher, FeedsTheTaggedByteLayout) {
    EqualityHasher h;
    h.object("P");
    h.optional_float_field("s", 1.0);
    h.field("id", std::optional<std::uint32_t>(0x01020304u));

    std::vector<std::uint8_t> expected;
    // Each text ends with 0xFF, a byte that cannot occur in UTF-8, so the list "ab" and the list
    // "a", "b" cannot produce the same stream.
    auto text = [&](std::string_view t) {
        expected.insert(expected.end(), t.begin(), t.end());
        expected.push_back(0xFF);
    };
    // Lowest byte first: 0x01020304 in four bytes becomes 04 03 02 01.
    auto le = [&](std::uint64_t v, int n) {
        for (int k = 0; k < n; ++k) expected.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    text("struct"), text("P");
    // An optional float writes a type tag and a one-byte presence flag before its bits, here those
    // of 1.0. The optional integer below instead writes an eight-byte 1 and then its four value
    // bytes.
    text("field"), text("s"), text("Option<f64>"), text("field"), text("present"), expected.push_back(1);
    text("field"), text("f64 bits"), le(0x3FF0000000000000, 8);
    text("field"), text("id"), le(1, 8), le(0x01020304, 4);
    EXPECT_EQ(h.bytes(), expected);
    EXPECT_EQ(h.digest(), siphash13(expected, 0, 0));
}

TEST(EqualityHasher, PythonHashNeverMinusOne) {
    struct Case {
        std::uint64_t digest;
        std::int64_t hash;
    };
    // CPython reserves -1 as the error result of a hash function, so that digest moves to -2 and
    // shares it with the digest that reads as -2 anyway. Other digests are reinterpreted as
    // signed, making 2^63 the minimum.
    const Case cases[] = {
        {0, 0},
        {std::numeric_limits<std::uint64_t>::max(), -2},      // reads as -1
        {std::numeric_limits<std::uint64_t>::max() - 1, -2},  // reads as -2
        {std::uint64_t{1} << 63, std::numeric_limits<std::int64_t>::min()},
        {12345, 12345},
    };
    for (const auto& c : cases) EXPECT_EQ(EqualityHasher::python_hash_from_digest(c.digest), c.hash) << c.digest;
}

TEST(DebugVariantSnake, SplitsWordsAsDocumented) {
    struct Case {
        const char* debug;
        const char* snake;
    };
    // A capital opens a new word after a lower-case letter or digit, and the last capital of a run
    // does so when a lower-case letter follows: HTTPServer gives http_server. Digits stay with the
    // word before them. The text ends at the first space or bracket, which drops any payload and
    // leaves "(tuple)" empty.
    const Case cases[] = {
        {"NotYetValid", "not_yet_valid"},
        {"Ut1OutsideCoverage", "ut1_outside_coverage"},
        {"MsmCellMaskOver64", "msm_cell_mask_over64"},
        {"FrameReservedBits { got: 3 }", "frame_reserved_bits"},
        {"RecordsShort(4)", "records_short"},
        {"HTTPServerError", "http_server_error"},
        {"ABC", "abc"},
        {"Absolute", "absolute"},
        {"already_snake", "already_snake"},
        {"", ""},
        {"(tuple)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_variant_snake(c.debug), c.snake) << c.debug;
}

}  // namespace
