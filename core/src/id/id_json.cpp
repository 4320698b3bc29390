/*
 * Writes satellite systems and identifiers as JSON and reads them back, answering bad input with a
 * message that says what was expected. The text readers first go through parse_text, which checks
 * the encoding, builds the value tree and refuses certain repeated keys, and then pass the tree to
 * the same readers that callers can use on a value they already hold. Those value readers do not
 * refuse repeats themselves but let the last member of a name count. The satellite reader relies
 * on the system reader and hands on the first error it meets, the system's before the number's.
 */
#include "id/id_json.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "format/utf8.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::id {

namespace {

using format::json::Value;

constexpr std::string_view kExpectedVariants = "`Gps`, `Glonass`, `Galileo`, `BeiDou`, `Qzss`, `Navic`, `Sbas`";
constexpr std::string_view kSatelliteExpected = "struct GnssSatelliteId";

IdJsonError fail(std::string message) { return IdJsonError{std::move(message)}; }

// A JSON number as an integer when it is written as one and fits: a
// non-negative one in u64, a negative one in i64 ("-0" is the integer 0).
// Anything else is a floating-point number.
struct IntegerNumber {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

std::optional<IntegerNumber> integer_number(const Value& v) {
    const format::json::NumberFacts n = format::json::number_facts(v.text);
    if (!n.is_integer) return std::nullopt;
    // The negative side reaches one further than the positive: -9223372036854775808 is still an
    // integer, the next one down is not. The sum is done unsigned because adding 1 to the largest
    // signed value would overflow.
    if (n.negative && n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return std::nullopt;
    }
    // Zero loses its sign here, so "-0" gets past the negative test in prn_from_json and reads as
    // 0.
    return IntegerNumber{n.negative && n.magnitude != 0, n.magnitude};
}

// How a refused value is described in messages, e.g. integer `5`.
std::string describe_value(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
        case Value::Kind::String: return fmt::format("string {}", validate::quoted_text(v.text));
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
        case Value::Kind::Number: {
            if (const auto i = integer_number(v)) {
                return fmt::format("integer `{}{}`", i->negative ? "-" : "", i->magnitude);
            }
            // Besides fractions, a negative integer too low for 64 bits also lands here and is
            // described as floating point.
            double value = 0.0;
            std::from_chars(v.text.data(), v.text.data() + v.text.size(), value);
            return fmt::format("floating point `{}`", value);
        }
    }
    return "value";
}

// The value of the last member named `key`, as a built object keeps it.
const Value* member(const Value& object, std::string_view key) {
    // The loop runs to the end on purpose, so that a later member of the same name replaces an
    // earlier one. The result points into the object, is valid only as long as the object is, and
    // is null when the key is absent.
    const Value* found = nullptr;
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
        if (object.keys[i].first == key) found = &object.member_values[i];
    }
    return found;
}

// Counts a key only where it first appears, so a, b, a gives 2. The cost grows with the square of
// the number of keys.
std::size_t distinct_keys(const Value& object) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = object.keys[j].first == object.keys[i].first;
        if (!seen) ++count;
    }
    return count;
}

// The name must match exactly: "Gps" is found, while the display form "GPS" is refused.
std::expected<GnssSystem, IdJsonError> system_from_name(const std::string& name) {
    for (GnssSystem s : kAllSystems) {
        if (name == system_serialised_name(s)) return s;
    }
    return std::unexpected(
        fail(fmt::format("unknown variant {}, expected one of {}", "`" + name + "`", kExpectedVariants)));
}

std::expected<std::uint8_t, IdJsonError> prn_from_json(const Value& v) {
    if (v.kind != Value::Kind::Number) {
        return std::unexpected(fail(fmt::format("invalid type: {}, expected u8", describe_value(v))));
    }
    const auto i = integer_number(v);
    // A number such as 7.5 is refused here as the wrong type, whereas 300 or -1 is the right type
    // with a wrong value and fails in the next check.
    if (!i) return std::unexpected(fail(fmt::format("invalid type: {}, expected u8", describe_value(v))));
    if (i->negative || i->magnitude > 255) {
        return std::unexpected(fail(fmt::format("invalid value: {}, expected u8", describe_value(v))));
    }
    return static_cast<std::uint8_t>(i->magnitude);
}

// The first key repeated within one object, looking into arrays but not
// into the members of objects: the check a streaming reader makes on the
// outermost objects of the text, in document order.
const std::string* first_repeated_key(const Value& v) {
    if (v.kind == Value::Kind::Array) {
        for (const Value& item : v.items) {
            if (const std::string* k = first_repeated_key(item)) return k;
        }
        return nullptr;
    }
    if (v.kind != Value::Kind::Object) return nullptr;
    // Going by the later of two equal keys finds the repeat that completes first: a, b, b, a
    // reports b, not a. The returned pointer refers to the key inside the tree, so the tree must
    // outlive its use.
    for (std::size_t i = 1; i < v.keys.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (v.keys[j].first == v.keys[i].first) return &v.keys[i].first;
        }
    }
    return nullptr;
}

// Bad encoding and bad JSON share one message, so a caller cannot tell them apart; a repeated key
// is named in its own.
std::expected<Value, IdJsonError> parse_text(std::string_view text) {
    // JSON text is UTF-8; the tree reader takes string bytes as they come.
    if (format::utf8_error(text)) return std::unexpected(fail("invalid JSON text"));
    auto value = format::json::parse(text);
    if (!value) return std::unexpected(fail("invalid JSON text"));
    if (const std::string* key = first_repeated_key(*value)) {
        return std::unexpected(fail(fmt::format("duplicate field `{}`", *key)));
    }
    return std::move(*value);
}

}  // namespace

std::string system_to_json_text(GnssSystem system) {
    std::string out;
    format::json::append_string(out, system_serialised_name(system));
    return out;
}

std::expected<GnssSystem, IdJsonError> system_from_json(const Value& value) {
    if (value.kind == Value::Kind::String) return system_from_name(value.text);
    if (value.kind == Value::Kind::Object) {
        // Counting distinct keys lets an already built {"Gps": null, "Gps": null} pass as one key.
        // An empty object counts 0 and is refused here, which the call to front() below depends
        // on.
        if (distinct_keys(value) != 1) {
            return std::unexpected(
                fail(fmt::format("invalid type: {}, expected a map with a single key for enum GnssSystem",
                                 describe_value(value))));
        }
        const std::string& name = value.keys.front().first;
        auto system = system_from_name(name);
        if (!system) return system;
        // The lookup cannot give null, since the name was taken from this object's own keys. It
        // yields the last value under that name, so for {"Gps": 1, "Gps": null} the null is the
        // one tested.
        const Value& unit = *member(value, name);
        if (unit.kind != Value::Kind::Null) {
            return std::unexpected(fail(fmt::format("invalid type: {}, expected unit variant", describe_value(unit))));
        }
        return system;
    }
    return std::unexpected(fail(fmt::format("invalid type: {}, expected enum GnssSystem", describe_value(value))));
}

std::string satellite_to_json_text(const GnssSatelliteId& id) {
    return fmt::format("{{\"system\":{},\"prn\":{}}}", system_to_json_text(id.system), id.prn);
}

std::expected<GnssSatelliteId, IdJsonError> satellite_from_json(const Value& value) {
    if (value.kind == Value::Kind::Array) {
        // The length must match exactly; unlike extra keys in an object, a third element is
        // refused.
        if (value.items.size() != 2) {
            return std::unexpected(fail(
                fmt::format("invalid length {}, expected {} with 2 elements", value.items.size(), kSatelliteExpected)));
        }
        auto system = system_from_json(value.items[0]);
        if (!system) return std::unexpected(system.error());
        auto prn = prn_from_json(value.items[1]);
        if (!prn) return std::unexpected(prn.error());
        // Filling the fields directly, without GnssSatelliteId::make, is what lets a number
        // outside 1 to 99 through.
        return GnssSatelliteId{*system, *prn};
    }
    if (value.kind != Value::Kind::Object) {
        return std::unexpected(fail(fmt::format("invalid type: {}, expected {}", describe_value(value), kSatelliteExpected)));
    }
    // Both members are looked up before either is read, so {"system": "X"} reports the missing prn
    // and not the unknown variant.
    const Value* system_value = member(value, "system");
    if (system_value == nullptr) return std::unexpected(fail("missing field `system`"));
    const Value* prn_value = member(value, "prn");
    if (prn_value == nullptr) return std::unexpected(fail("missing field `prn`"));
    auto system = system_from_json(*system_value);
    if (!system) return std::unexpected(system.error());
    auto prn = prn_from_json(*prn_value);
    if (!prn) return std::unexpected(prn.error());
    return GnssSatelliteId{*system, *prn};
}

std::expected<GnssSystem, IdJsonError> system_from_json_text(std::string_view text) {
    auto value = parse_text(text);
    if (!value) return std::unexpected(value.error());
    return system_from_json(*value);
}

// Where a repeat sits decides the outcome: [{"Gps": null, "Gps": null}, 7] is refused as a
// duplicate, because arrays are searched, while the same inner object under "system" is accepted,
// because members of objects are not.
std::expected<GnssSatelliteId, IdJsonError> satellite_from_json_text(std::string_view text) {
    auto value = parse_text(text);
    if (!value) return std::unexpected(value.error());
    return satellite_from_json(*value);
}

}  // namespace veldrian_core::id
