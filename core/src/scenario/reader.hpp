// Reading scenario descriptions: one record layer, holding the key tables
// of every record once, over three sources of values: a JSON document
// pulled token by token (text, or raw bytes whose strings must be UTF-8),
// Python plain data (the binding's source), and the plain value tree that a
// tagged object's members are collected into before its variant is known.
//
// Records read straight from a source accept their keys in any order,
// ignore unlisted keys without looking into their values, refuse repeats
// and report the first absent field in declared order. A tagged object is
// read in two passes: its `kind` at once, the other members collected as
// plain values, then the variant's members read from that collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/json.hpp"
#include "scenario/model.hpp"

namespace veldrian_core::scenario {

// Containers that may be open at once along the values read or collected.
inline constexpr std::size_t kMaxOpenContainers = 127;

// A value as plain data: JSON values, or Python objects turned into them.
// JSON null and Python None stay apart (`Null`, `Unit`).
struct PlainValue {
    enum class Kind : std::uint8_t { Null, Unit, Bool, Unsigned, Negative, Double, String, Bytes, Seq, Map };
    Kind kind = Kind::Null;
    bool boolean = false;
    union {  // by kind: Unsigned, Negative, Double
        std::uint64_t unsigned_value = 0;
        std::int64_t negative_value;
        double double_value;
    };
    std::string text;               // String, Bytes
    std::vector<PlainValue> items;  // Seq elements; Map values
    std::vector<std::string> keys;  // Map keys, index-aligned with `items`
};

// How refusal texts name a value: null, unit value, boolean `true`,
// integer `5`, floating point `3.0`, string "x", byte array, sequence, map.
std::string describe(const PlainValue& value);

// The four tagged objects.
enum class TaggedKind : std::uint8_t { Receiver, Constellation, Ionosphere, Troposphere };

// "internally tagged enum ScenarioReceiver" and so on.
std::string_view tagged_expected_text(TaggedKind kind);
// The variant a tag value selects: its index in the tag table, or the
// unknown-variant or invalid-type ("variant identifier") message.
std::expected<std::size_t, std::string> tag_from(const PlainValue& tag, TaggedKind kind);

// A system named by a string, or by a map of one member whose key is the
// name and whose value is null or empty.
std::expected<GnssSystem, std::string> system_from_plain(const PlainValue& value);

// A tagged object after its first pass: the selected variant and the other
// members (a Map) or the elements after the tag (a Seq).
struct TaggedParts {
    std::size_t tag = 0;
    PlainValue rest;
};

// The first pass over plain data.
std::expected<TaggedParts, std::string> split_tagged(PlainValue&& value, TaggedKind kind);

// Where record values come from. Every operation returns false after
// recording the failure's text (`fail`); the record layer stops at once.
class RecordSource {
public:
    enum class Form : std::uint8_t { Object, Array };

    virtual ~RecordSource() = default;

    // At a value: open it as a record (`struct_text` names it in refusals).
    virtual bool open_record(std::string_view struct_text, Form& form) = 0;
    // Object form: the key of member `index`, or `done` once the record
    // closed. `key` stays valid until the next call.
    virtual bool next_key(std::size_t index, std::string_view& key, bool& done) = 0;
    // Object form: between a key and its value.
    virtual bool member_value() = 0;
    // Object form: leave the current member's value unread.
    virtual bool skip_value() = 0;
    // Array forms and sequences: whether element `index` follows (false
    // once the closing bracket was taken).
    virtual bool next_element(std::size_t index, bool& more) = 0;
    // Array form with every field read: the closing bracket.
    virtual bool close_array() = 0;
    // At a value: open a sequence of records ("a sequence").
    virtual bool open_sequence() = 0;

    virtual bool read_f64(double& out) = 0;
    // An unsigned integer up to `max`; `expected` is "u32", "u64", "usize".
    virtual bool read_unsigned(std::uint64_t max, const char* expected, std::uint64_t& out) = 0;
    virtual bool read_text(std::string& out) = 0;
    virtual bool read_bool(bool& out) = 0;
    virtual bool read_system(GnssSystem& out) = 0;
    // Exactly `out.size()` numbers.
    virtual bool read_numbers(std::span<double> out) = 0;
    // The first pass over a tagged object.
    virtual bool read_tagged(TaggedKind kind, TaggedParts& out) = 0;

    // A refusal of the record layer at the current place.
    virtual bool fail(std::string message) = 0;
    // A refusal of a tagged object's second pass, placed after that
    // object (and, when the enclosing record is an object, after its
    // closing brace if that follows directly).
    virtual bool fail_after_tagged(std::string message, Form enclosing) = 0;
};

// The description, or false with the source's failure recorded.
bool read_scenario(RecordSource& source, Scenario& out);

// The JSON form from text, or from bytes whose strings must be UTF-8. The
// error text ends with " at line {} column {}".
std::expected<Scenario, format::json::JsonError> scenario_from_json_text(std::string_view text);
std::expected<Scenario, format::json::JsonError> scenario_from_json_bytes(std::string_view bytes);

}  // namespace veldrian_core::scenario
