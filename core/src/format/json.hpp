// The one JSON reader of the system: strict RFC 8259 text into a value tree
// whose objects keep their members as an ordered list (repeats included, so
// that a record reader can refuse them), with the byte range of every value
// for messages that name a line and column. Nesting is bounded: deeper input
// is refused with an error, never read by unbounded recursion.
//
// `JsonNode` is the second tree of the same reader, for callers that want
// values rather than positions: numbers are classified once as they are read
// (unsigned integer, negative integer or double), and a number beyond the
// double range is refused.
//
// Record readers on top of it (`read_record`) turn an object, or an array of
// the values in declared order, into fields with the refusal texts callers of
// the identity records are used to reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrian_core::format::json {

// Containers that may be open at once, the outermost included.
inline constexpr std::size_t kMaxDepth = 128;

struct JsonError {
    std::string message;  // ends with " at line {} column {}"
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

struct Value;


struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // String: unescaped; Number: as written
    std::vector<Value> items;
    std::vector<std::pair<std::string, std::size_t>> keys;  // Object: key and one past its quote
    std::vector<Value> member_values;                       // Object: index-aligned with keys
    std::size_t start = 0;                                  // first byte
    std::size_t end = 0;                                    // one past the last byte
};

struct JsonMember;

struct JsonNode {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    // A literal without fraction or exponent that fits u64 is Unsigned; a
    // non-zero negative one that fits i64 is Negative; any other (fraction,
    // exponent, minus zero, beyond 64 bits) is Double.
    enum class NumberKind : std::uint8_t { Unsigned, Negative, Double };
    Kind kind = Kind::Null;
    NumberKind number_kind = NumberKind::Unsigned;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double double_value = 0.0;
    std::string text;                 // String: escapes resolved; Double: the literal
                                      // when it is already its `double_text`, else empty
    std::vector<JsonNode> items;      // Array
    std::vector<JsonMember> members;  // Object: document order, repeats kept

    // The text a member value stands for: "" for null, "true"/"false",
    // integers in decimal, doubles by `double_text`, strings unchanged,
    // arrays and objects as `compact` JSON.
    std::string scalar_text() const;
};

struct JsonMember {
    std::string name;
    JsonNode value;
};

// The whole text must be one value, blanks (space, tab, LF, CR) around it
// allowed; the same grammar, depth bound and fault texts as `parse`.
std::expected<JsonNode, JsonError> parse_tree(std::string_view text);

// As `parse_tree`, except that the elements of a top-level array are handed
// to `on_element` (its index, the element) one at a time as each is read,
// and not kept: the array returned is then empty. Memory stays that of one
// element. A refusal may come after elements were handed over; the caller
// drops what it built from them. The element may be moved from; `end` is
// the byte offset just past it.
using ElementSink = std::function<void(std::size_t index, JsonNode& element, std::size_t end)>;
std::expected<JsonNode, JsonError> parse_tree_streaming(std::string_view text, const ElementSink& on_element);

// Compact JSON text of a tree. A member name given twice is written once,
// at its first position, with its last value.
std::string compact(const JsonNode& node);

// The writers' form of a double: shortest round-trip digits, positional with
// at least one fractional digit ("15.5", "2.0", "0.0001") when the first
// significant digit stands at 10^-4 to 10^14, else a mantissa and a signed exponent of at least
// two digits ("2.64e-06", "1e+16"). Non-finite values have no JSON form;
// they are written "null".
std::string double_text(double value);
void append_double(std::string& out, double value);

// Shortest round-trip digits in the layout of the scenario and report
// writers: positional with ".0" on integral values when the first digit
// stands at 10^-5 to 10^15 ("30.0", "0.00001", "1000000000000000.0"), else
// a mantissa and an always signed exponent without leading zeros ("1e+16",
// "2.5e-7"); zeros as 0.0 and -0.0; non-finite values as "null".
void append_round_trip_double(std::string& out, double value);

// A number as integer facts: `is_integer` false for a fraction, an exponent
// or a magnitude beyond 64 bits.
struct NumberFacts {
    bool negative = false;
    bool is_integer = true;
    std::uint64_t magnitude = 0;
};
NumberFacts number_facts(std::string_view number_text);

// The whole text must be one value, blanks around it allowed.
std::expected<Value, JsonError> parse(std::string_view text);

// " at line {} column {}" for the byte index (column 0 before a line's
// first byte, so the index one past a byte names that byte).
std::string position_text(std::string_view text, std::size_t index);

// How refusal texts name a value: `string "x"`, integer `5`, floating point
// `1.5`, boolean `true`, null, sequence, map.
std::string describe(const Value& value);

// Appends `text` as a quoted JSON string, control bytes escaped.
void append_string(std::string& out, std::string_view text);

// Compact JSON text of a value (no blanks; numbers as written).
std::string compact(const Value& value);

// A record's fields as read: `fields[i]` is the value of field i or none.
using RecordFields = std::vector<const Value*>;
// Checks one field's value; an error text is placed at the value's end.
using FieldCheck = std::function<std::optional<std::string>(std::size_t index, const Value& value)>;

struct RecordShape {
    std::string_view struct_name;          // "struct IdentityInput"
    std::span<const std::string_view> fields;
    std::span<const bool> optional;        // index-aligned; absent optional fields are none
    bool deny_unknown = false;             // unknown keys refused rather than ignored
};

// An object keyed by field name, or an array of the values in declared
// order. Member order decides which refusal comes first.
std::expected<RecordFields, JsonError> read_record(std::string_view text, const Value& root, const RecordShape& shape,
                                                   const FieldCheck& check);

}  // namespace veldrian_core::format::json
