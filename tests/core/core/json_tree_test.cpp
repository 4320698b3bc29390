/*
 * Checks how JSON text becomes a tree of nodes and how nodes become text again. A literal is put
 * into one of three number classes while it is parsed, and the class then decides how its scalar
 * text is written. Fixed rows pin the borders between the classes, and a large random run compares
 * the classifier with a second, general reader. The remaining tests cover repeated member names,
 * nesting depth and the wording of refusals. Nothing is shared between tests, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "format/json.hpp"
#include "format/json_cursor.hpp"
#include "validate/numbers.hpp"

namespace json = veldrian_core::format::json;
using json::JsonNode;

namespace {

// Arrays nested to the given depth with nothing in the innermost, so nested(2) is "[[]]".
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(JsonTree, NumbersAreClassifiedOnce) {
    struct Row {
        const char* literal;
        JsonNode::NumberKind kind;
        const char* scalar;
    };
    const Row rows[] = {
        {"0", JsonNode::NumberKind::Unsigned, "0"},
        {"25544", JsonNode::NumberKind::Unsigned, "25544"},
        {"18446744073709551615", JsonNode::NumberKind::Unsigned, "18446744073709551615"},
        {"-5", JsonNode::NumberKind::Negative, "-5"},
        {"-9223372036854775808", JsonNode::NumberKind::Negative, "-9223372036854775808"},
        {"-0", JsonNode::NumberKind::Double, "-0.0"},
        {"-9223372036854775809", JsonNode::NumberKind::Double, "-9.223372036854776e+18"},
        {"18446744073709551616", JsonNode::NumberKind::Double, "1.8446744073709552e+19"},
        {"25544.0", JsonNode::NumberKind::Double, "25544.0"},
        {"15.50", JsonNode::NumberKind::Double, "15.5"},
        {"2e0", JsonNode::NumberKind::Double, "2.0"},
        {"2.64e-6", JsonNode::NumberKind::Double, "2.64e-06"},
        {"0.0001", JsonNode::NumberKind::Double, "0.0001"},
        {"1e16", JsonNode::NumberKind::Double, "1e+16"},
        {"123456789012345.0", JsonNode::NumberKind::Double, "123456789012345.0"},
        {"1e-400", JsonNode::NumberKind::Double, "0.0"},
        // Literals that may stand as their own text, and near misses that may not.
        {"-225.5254", JsonNode::NumberKind::Double, "-225.5254"},
        {"0.00012", JsonNode::NumberKind::Double, "0.00012"},
        {"0.00001", JsonNode::NumberKind::Double, "1e-05"},
        {"-0.0010", JsonNode::NumberKind::Double, "-0.001"},
        {"1.00000000000000001", JsonNode::NumberKind::Double, "1.0"},
        {"0.1234567890123456789", JsonNode::NumberKind::Double, "0.12345678901234568"},
        {"123456789012345.6", JsonNode::NumberKind::Double, "123456789012345.6"},
        {"1234567890123456.5", JsonNode::NumberKind::Double, "1.2345678901234565e+15"},
        {"12345678901234567.5", JsonNode::NumberKind::Double, "1.2345678901234568e+16"},
    };
    for (const auto& row : rows) {
        const auto node = json::parse_tree(row.literal);
        ASSERT_TRUE(node.has_value()) << row.literal;
        EXPECT_EQ(node->number_kind, row.kind) << row.literal;
        EXPECT_EQ(node->scalar_text(), row.scalar) << row.literal;
    }
}

TEST(JsonTree, NumberClassesAndValuesAgreeWithTheGeneralReader) {
    // Short literals take a quicker route than long ones; both must give
    // the class `number_facts` decides and the double `from_chars` reads.
    std::mt19937_64 rng(65);
    // With lead set the first digit is 1 to 9, because JSON allows no leading zero in a longer
    // number.
    const auto digits = [&](std::size_t count, bool lead) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + (i == 0 && lead ? 1 + rng() % 9 : rng() % 10));
        return out;
    };
    for (int n = 0; n < 200000; ++n) {
        std::string literal = rng() % 3 == 0 ? "-" : "";
        // Up to 20 whole digits, enough to fall on both sides of the 64-bit limit, which itself
        // has 20 digits.
        const std::size_t whole = rng() % 21;
        literal += whole == 0 ? "0" : digits(whole, true);
        if (rng() % 2) literal += "." + digits(1 + rng() % 20, false);
        if (rng() % 3 == 0) {
            literal += rng() % 2 ? "e" : "E";
            if (rng() % 2) literal += rng() % 2 ? "-" : "+";
            literal += digits(1 + rng() % 3, false);
        }
        const auto got = json::classify_number(literal);
        const auto facts = json::number_facts(literal);
        double reference = 0.0;
        const auto read = std::from_chars(literal.data(), literal.data() + literal.size(), reference);
        if (facts.is_integer && !facts.negative) {
            ASSERT_TRUE(got && got->kind == json::NumberValue::Kind::Unsigned) << literal;
            EXPECT_EQ(got->unsigned_value, facts.magnitude) << literal;
        } else if (facts.is_integer && facts.magnitude != 0 && facts.magnitude <= (std::uint64_t{1} << 63)) {
            ASSERT_TRUE(got && got->kind == json::NumberValue::Kind::Negative) << literal;
            // The subtraction is done unsigned because the magnitude 2^63 has no positive signed
            // form; it wraps to the bit pattern of the smallest 64-bit integer.
            EXPECT_EQ(got->negative_value, static_cast<std::int64_t>(std::uint64_t{0} - facts.magnitude)) << literal;
        } else if (read.ec == std::errc()) {
            // Negative zero and integers too large for 64 bits arrive here along with fractions
            // and exponents. Literals that from_chars finds out of range, such as 1e999 or 1e-999,
            // match no branch and are not compared.
            ASSERT_TRUE(got && got->kind == json::NumberValue::Kind::Double) << literal;
            // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got->double_value), std::bit_cast<std::uint64_t>(reference))
                << literal;
        }
    }
}

TEST(JsonTree, DoubleTextRoundTrips) {
    for (const double d : {0.1, 1.0 / 3.0, 2.64e-6, 1e300, -1.5e-300, 5e-324, 123.456, 1e15, 0.00012}) {
        const std::string t = json::double_text(d);
        // The keyword layer's own number reader gets the same double back.
        EXPECT_EQ(veldrian_core::validate::strict_f64(t, "x"), d) << t;
        // A point or an exponent must be present, or a value such as 1e15 would be read back as an
        // integer and change its class.
        EXPECT_NE(t.find_first_of(".e"), std::string::npos) << t;
    }
}

// The tree itself does not merge repeated names: "b" stands at positions 0 and 2. Merging happens
// only on writing, so code that walks the members has to choose between repeats itself.
TEST(JsonTree, MembersKeepOrderAndRepeats) {
    const auto node = json::parse_tree(R"({"b":1,"a":[true,null],"b":"x"})");
    ASSERT_TRUE(node.has_value());
    ASSERT_EQ(node->members.size(), 3u);
    EXPECT_EQ(node->members[0].name, "b");
    EXPECT_EQ(node->members[2].value.text, "x");
    // Written back: a repeat once, at its first place, with its last value.
    EXPECT_EQ(json::compact(*node), R"({"b":"x","a":[true,null]})");
    // An array has no scalar form, so its compact JSON is returned.
    EXPECT_EQ(node->members[1].value.scalar_text(), "[true,null]");
}

// The form feed row is refused because JSON counts only space, tab, line feed and carriage return
// as white space. A number too large for a double is an error, whereas 1e-400 in the earlier table
// quietly becomes 0.0.
TEST(JsonTree, RefusesWhatIsNotOneValue) {
    struct Row {
        std::string text;
        const char* phrase;
    };
    const Row rows[] = {
        {"{} x", "trailing characters"},
        {"\f{}", "expected value"},
        {"1e400", "number out of range"},
        {"-1e400", "number out of range"},
        {"[\"\\x\"]", "invalid escape"},
        {nested(128), "recursion limit exceeded"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& row : rows) {
        const auto node = json::parse_tree(row.text);
        ASSERT_FALSE(node.has_value()) << row.text;
        EXPECT_NE(node.error().message.find(row.phrase), std::string::npos) << node.error().message;
        EXPECT_NE(node.error().message.find(" at line "), std::string::npos) << node.error().message;
    }
    // 127 levels is the deepest nesting accepted; the 128 in the rows above is the first refused.
    EXPECT_TRUE(json::parse_tree(nested(127)).has_value());
    EXPECT_TRUE(json::parse_tree(" \t\r\n{}\r\n").has_value());
    // A byte-order mark carries no data.
    EXPECT_TRUE(json::parse_tree("\xEF\xBB\xBF{}").has_value());
}
