/*
 * Pins the behaviour of three text-parsing layers: cutting fields from fixed-width lines,
 * splitting text into blank-separated tokens, and looking up repeated keys in a key/value map.
 * Column ranges are zero-based byte offsets with the end excluded, so [2, 4) of "ABCDEF" is "CD".
 * A raw cut keeps its blanks, the trimmed variant reports a blank field as no value, and the
 * number and whole-record readers give no value for text they refuse. The tests share no state and
 * can run in any order; the map tests build their input through map_of.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/columns.hpp"
#include "format/kvn.hpp"
#include "format/tokens.hpp"

namespace c = veldrian_core::format::columns;
namespace kvn = veldrian_core::format::kvn;
using c::ColumnRange;
using veldrian_core::format::tokens::Tokenizer;

TEST(Columns, RawFieldAndFieldClampAndTrim) {
    // An empty optional in trimmed stands for a cut with nothing left after trimming, as with "
    // 12  " at [4, 6), whose raw text is two blanks.
    struct Row {
        std::string line;
        std::size_t start, end;
        std::string raw;
        std::optional<std::string> trimmed;
    };
    // Ranges that leave the line are clamped instead of failing: [3, 100) of "ABCDE" gives "DE",
    // while the inverted [4, 2) and the wholly outside [9, 12) give an empty cut.
    const std::vector<Row> rows = {
        {"ABCDEF", 2, 4, "CD", "CD"},
        {"ABCDEF", 4, 2, "", std::nullopt},
        {"ABCDEF", 9, 12, "", std::nullopt},
        {"ABCDE", 3, 100, "DE", "DE"},
        {"  12  ", 0, 6, "  12  ", "12"},
        {"  12  ", 4, 6, "  ", std::nullopt},
        {"a\u00a012\u3000", 1, 100, "\u00a012\u3000", "12"},  // Unicode blanks trim too
        // A two-byte character at [1, 3): the start moves back to its first
        // byte, the end moves back before it.
        {"a\u00e9", 2, 3, "\u00e9", "\u00e9"},
        {"a\u00e9", 0, 2, "a", "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line + " [" + std::to_string(row.start) + ", " + std::to_string(row.end) + ")");
        EXPECT_EQ(c::raw_field(row.line, row.start, row.end), row.raw);
        auto got = c::field(row.line, row.start, row.end);
        // This must stop the test on a mismatch, because the comparison below dereferences both
        // optionals after checking just one of them.
        ASSERT_EQ(got.has_value(), row.trimmed.has_value());
        if (got) {
            EXPECT_EQ(*got, *row.trimmed);
        }
    }
}

TEST(Columns, RawFieldFrom) {
    // Offset 2 is the second byte of the character at [1, 3), so the cut starts at offset 1 and
    // keeps the character whole.
    EXPECT_EQ(c::raw_field_from("a\u00e9", 2), "\u00e9");
    EXPECT_EQ(c::raw_field_from("ABC", 1), "BC");
    EXPECT_EQ(c::raw_field_from("ABC", 3), "");
    EXPECT_EQ(c::raw_field_from("ABC", 50), "");
}

TEST(Columns, CutInside) {
    // A D19.12 field in columns 3-22: the line ends inside it with digits there.
    EXPECT_TRUE(c::cut_inside("   -1.332784201", 3, 22));
    // The line is 21 bytes long, one short of the field end at 22, so the exponent has lost its
    // last digit.
    EXPECT_TRUE(c::cut_inside("   -1.332784201530D-0", 3, 22));
    // Whole, absent, or reached only by blanks: not cut.
    EXPECT_FALSE(c::cut_inside("   -1.332784201530D-03", 3, 22));
    EXPECT_FALSE(c::cut_inside("   -1.332784201530D-03 more", 3, 22));
    // Three bytes end exactly where the field starts, so nothing of the field is present.
    EXPECT_FALSE(c::cut_inside("abc", 3, 22));
    EXPECT_FALSE(c::cut_inside("ab", 3, 22));
    EXPECT_FALSE(c::cut_inside("abc      ", 3, 22));
}

TEST(Columns, FortranF64) {
    // Either case of the Fortran exponent letter D works as E does: 1.5D+02 is 1.5 * 100, and
    // 2.5d-1 is 0.25 before the sign.
    EXPECT_EQ(c::fortran_f64("  1.5D+02", 0, 9, "x"), 150.0);
    EXPECT_EQ(c::fortran_f64("xx-2.5d-1", 2, 9, "x"), -0.25);
    EXPECT_FALSE(c::fortran_f64("      ", 0, 6, "x"));
    EXPECT_FALSE(c::fortran_f64("abcdef", 0, 6, "x"));
    // NaN is refused like any other non-numeric text, although common number parsers accept it.
    EXPECT_FALSE(c::fortran_f64("   NaN", 0, 6, "x"));
    EXPECT_FALSE(c::fortran_f64("1.5", 5, 9, "x"));  // range past the line end
}

TEST(Columns, FixedRecordAcceptsOnlyCleanLines) {
    const std::array<ColumnRange, 1> one{{{0, 1}}};
    EXPECT_FALSE(c::fixed_record<1>("A B", one));  // B lies outside every range

    const std::array<ColumnRange, 3> three{{{0, 1}, {2, 3}, {5, 9}}};
    // Columns 1, 3 and 4 lie between the ranges and may hold only blanks, or nothing when the line
    // ends early.
    auto ok = c::fixed_record<3>("A B", three);
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[0], "A");
    EXPECT_EQ((*ok)[1], "B");
    EXPECT_EQ((*ok)[2], "");  // a range past the end is blank, not an error

    EXPECT_FALSE(c::fixed_record<3>("A\tB", three));  // a tab is not a gap
    EXPECT_FALSE(c::fixed_record<3>("A B   \xc3\xa9", three));  // non-ASCII inside a range
    // Byte 3 falls in the gap before [5, 9), so a non-ASCII byte is refused there as well as
    // inside a range.
    EXPECT_FALSE(c::fixed_record<3>("A B\x80", three));

    // Overlapping ranges are allowed.
    const std::array<ColumnRange, 4> overlap{{{0, 4}, {2, 6}, {6, 7}, {7, 8}}};
    // Cells come back trimmed: [2, 6) covers " cd " and gives "cd". The c at offset 3 also ends
    // the first cell, "ab c".
    auto cut = c::fixed_record<4>("ab cd ef", overlap);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)[0], "ab c");
    EXPECT_EQ((*cut)[1], "cd");
    EXPECT_EQ((*cut)[2], "e");
    EXPECT_EQ((*cut)[3], "f");
}

TEST(Tokens, NextStr) {
    struct Row {
        std::string text;
        std::vector<std::string> tokens;
    };
    // Runs of blanks produce no empty tokens, so blank-only text behaves like empty text.
    const std::vector<Row> rows = {
        {"  a  bc ", {"a", "bc"}},
        {"", {}},
        {" \t\r\n ", {}},
        {"x\u2003y\u00a0z", {"x", "y", "z"}},  // Unicode separators
        {"\u00e9t\u00e9 1", {"\u00e9t\u00e9", "1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Tokenizer t(row.text);
        for (const std::string& want : row.tokens) {
            auto got = t.next_str();
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, want);
        }
        EXPECT_FALSE(t.next_str());
        EXPECT_FALSE(t.next_str());  // stays exhausted
    }
}

namespace {

// A vector of pairs, unlike a standard map, keeps repeated keys and their order, which the lookup
// and conflict tests depend on.
kvn::FieldMap map_of(std::vector<std::pair<std::string, std::string>> entries) {
    return kvn::FieldMap{std::move(entries)};
}

}  // namespace

TEST(Kvn, GetAndGetLast) {
    // get stops at the first entry for the key and treats its empty value as no value; it does not
    // go on to the later "X".
    const auto empty_first = map_of({{"K", ""}, {"K", "X"}});
    EXPECT_FALSE(empty_first.get("K"));
    EXPECT_EQ(empty_first.get_last("K"), "X");

    const auto empty_last = map_of({{"K", "X"}, {"K", ""}});
    EXPECT_EQ(empty_last.get("K"), "X");
    // get_last, unlike get, hands back an empty value as present, so presence and content are
    // checked separately.
    auto last = empty_last.get_last("K");
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, "");

    // Keys compare exactly: no case folding, no trimming.
    const auto cased = map_of({{"OBJECT_NAME", "A"}});
    EXPECT_FALSE(cased.get("object_name"));
    EXPECT_FALSE(cased.get("OBJECT_NAME "));
    EXPECT_FALSE(cased.get_last("Object_Name"));
    EXPECT_FALSE(map_of({}).get("K"));
}

TEST(Kvn, FirstConflict) {
    // The fourth entry is the first to differ from its key's first value: A starts as 1, repeats
    // as 1, then becomes 3. B's change from 2 to 4 comes later and is not reported.
    const auto repeated = map_of({{"A", "1"}, {"B", "2"}, {"A", "1"}, {"A", "3"}, {"B", "4"}});
    EXPECT_EQ(repeated.first_conflict(kvn::every_key), (kvn::KeyConflict{"A", "1", "3"}));

    EXPECT_FALSE(map_of({{"A", "1"}, {"A", "1"}}).first_conflict(kvn::every_key));
    // Reported against the first value, not the latest one.
    EXPECT_EQ(map_of({{"A", "1"}, {"A", "1"}, {"A", "2"}, {"A", "3"}}).first_conflict(kvn::every_key),
              (kvn::KeyConflict{"A", "1", "2"}));
    // Values compare byte for byte.
    EXPECT_EQ(map_of({{"A", "1"}, {"A", "1 "}}).first_conflict(kvn::every_key),
              (kvn::KeyConflict{"A", "1", "1 "}));

    // Both spellings of the key hold a conflict, so the filter passed in decides which one is
    // reported.
    const auto comments = map_of({{"COMMENT", "one"}, {"COMMENT", "two"}, {"comment", "x"}, {"comment", "y"}});
    EXPECT_EQ(comments.first_conflict(kvn::every_key), (kvn::KeyConflict{"COMMENT", "one", "two"}));
    // Only the exact upper-case key is exempt.
    EXPECT_EQ(comments.first_conflict(kvn::every_key_but_comment), (kvn::KeyConflict{"comment", "x", "y"}));
    EXPECT_FALSE(map_of({{"COMMENT", "one"}, {"COMMENT", "two"}}).first_conflict(kvn::every_key_but_comment));
}
