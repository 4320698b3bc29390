// The JSON source of the record layer: one pass over the document, front to
// back, through the tokenizer's cursor. Each value is checked as it is met,
// so the first fault in document order is the one reported; only the
// members of a tagged object are held (as plain values) until its closing
// brace, and ignored members are skipped without being held at all.
#include <utility>

#include "format/text_intake.hpp"
#include "format/json_cursor.hpp"
#include "scenario/reader.hpp"

namespace veldrian_core::scenario {

namespace {

namespace json = format::json;
using Kind = PlainValue::Kind;

// Answers the questions of read_scenario by moving one cursor forward. Methods report failure by
// filling error_ and returning false, after which the caller must stop: the cursor stays where the
// fault was met and nothing is rolled back. Values are read with the cursor already on their first
// character, so whichever step comes before a value has to skip the blanks.
class JsonSource final : public RecordSource {
public:
    JsonSource(std::string_view text, bool bytes) : cur_(text), bytes_(bytes) {}

    // Blank input is refused before the record layer starts. After the scenario, nothing but
    // blanks may remain, so a second value is reported as trailing characters.
    std::expected<Scenario, json::JsonError> run() {
        cur_.skip_blank();
        if (cur_.at_end()) return std::unexpected(cur_.error(json::Fault{"EOF while parsing a value", 1}));
        Scenario scenario;
        if (!read_scenario(*this, scenario)) return std::unexpected(json::JsonError{std::move(error_)});
        cur_.skip_blank();
        if (!cur_.at_end()) return std::unexpected(cur_.error(cur_.peek("trailing characters").error()));
        return scenario;
    }

    // Consumes the opening bracket or brace and tells the caller which form to walk. A scalar is
    // refused with struct_text as the expected type, and form is then left unset.
    bool open_record(std::string_view struct_text, Form& form) override {
        if (!at_value()) return false;
        const char c = cur_.current();
        if (c == '{' || c == '[') {
            form = c == '{' ? Form::Object : Form::Array;
            return open();
        }
        return wrong_scalar(struct_text);
    }

    // index is the number of members already read, so a comma is demanded from the second member
    // on and `{}` closes at once. key is a view of key_ and holds until the next key is read,
    // including one inside a nested value.
    bool next_key(std::size_t index, std::string_view& key, bool& done) override {
        cur_.skip_blank();
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing an object"));
        const char c = cur_.current();
        done = false;
        if (c == '}') return close(done);
        if (index > 0) {
            if (c != ',') return fault(cur_.peek("expected `,` or `}`"));
            cur_.advance();
            cur_.skip_blank();
            if (cur_.at_end()) return fault(cur_.peek("EOF while parsing an object"));
            // The brace is tested again after the comma, so `{"a":1,}` is named a trailing comma
            // instead of a bad key.
            if (cur_.current() == '}') return fault(cur_.peek("trailing comma"));
        }
        if (cur_.current() != '"') return fault(cur_.peek("key must be a string"));
        key_.clear();
        if (auto ok = cur_.string(key_, bytes_); !ok) return fault(ok);
        // member_value looks for the colon right at the cursor and skips no blanks before it.
        cur_.skip_blank();
        key = key_;
        return true;
    }

    // Must run between next_key and the reading or skipping of the value. It leaves the cursor on
    // the value's first character.
    bool member_value() override {
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing an object"));
        if (cur_.current() != ':') return fault(cur_.peek("expected `:`"));
        cur_.advance();
        cur_.skip_blank();
        return true;
    }

    // The cursor walks the whole value by itself, so containers inside it are not counted in
    // depth_.
    bool skip_value() override {
        if (auto ok = cur_.skip_value(); !ok) return fault(ok);
        return true;
    }

    // Called before each element with the number already read. For `[1,2]` it stops at 1, then
    // steps over the comma to 2, then consumes the bracket and sets more to false, so the caller
    // has nothing left to close.
    bool next_element(std::size_t index, bool& more) override {
        cur_.skip_blank();
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing a list"));
        const char c = cur_.current();
        if (c == ']') {
            more = false;
            cur_.advance();
            --depth_;
            return true;
        }
        if (index > 0) {
            if (c != ',') return fault(cur_.peek("expected `,` or `]`"));
            cur_.advance();
            cur_.skip_blank();
            if (cur_.at_end()) return fault(cur_.peek("EOF while parsing a list"));
            if (cur_.current() == ']') return fault(cur_.peek("trailing comma"));
        }
        more = true;
        return true;
    }

    // Ends an array whose elements have been read by count, without next_element having seen the
    // bracket. After two elements, `[1,2,]` is a trailing comma and `[1,2,3]` is trailing
    // characters, reported from the 3.
    bool close_array() override {
        cur_.skip_blank();
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing a list"));
        const char c = cur_.current();
        if (c == ']') {
            cur_.advance();
            --depth_;
            return true;
        }
        if (c == ',') {
            cur_.advance();
            cur_.skip_blank();
            if (!cur_.at_end() && cur_.current() == ']') return fault(cur_.peek("trailing comma"));
        }
        return fault(cur_.peek("trailing characters"));
    }

    // Once this succeeds, next_element must be called until more is false, or depth_ stays one too
    // high.
    bool open_sequence() override {
        if (!at_value()) return false;
        if (cur_.current() == '[') return open();
        return wrong_scalar("a sequence");
    }

    // Integers are accepted as well; beyond 2^53 the conversion rounds to a nearby double.
    bool read_f64(double& out) override {
        if (!scalar("f64")) return false;
        switch (scalar_.kind) {
            case Kind::Unsigned: out = static_cast<double>(scalar_.unsigned_value); return true;
            case Kind::Negative: out = static_cast<double>(scalar_.negative_value); return true;
            case Kind::Double: out = scalar_.double_value; return true;
            default: return wrong_type("f64");
        }
    }

    bool read_unsigned(std::uint64_t max, const char* expected, std::uint64_t& out) override {
        if (!scalar(expected)) return false;
        if (scalar_.kind == Kind::Unsigned && scalar_.unsigned_value <= max) {
            out = scalar_.unsigned_value;
            return true;
        }
        // An integer out of range is a wrong value, not a wrong type: with max 255, both 300 and
        // -1 end here, while a Double goes on to wrong_type.
        if (scalar_.kind == Kind::Unsigned || scalar_.kind == Kind::Negative) {
            return fail("invalid value: " + describe(scalar_) + ", expected " + expected);
        }
        return wrong_type(expected);
    }

    bool read_text(std::string& out) override {
        if (!scalar("a string")) return false;
        if (scalar_.kind != Kind::String) return wrong_type("a string");
        // Leaves scalar_.text in a moved-from state, which is harmless because string_into clears
        // it before the next string.
        out = std::move(scalar_.text);
        return true;
    }

    bool read_bool(bool& out) override {
        if (!scalar("a boolean")) return false;
        if (scalar_.kind != Kind::Bool) return wrong_type("a boolean");
        out = scalar_.boolean;
        return true;
    }

    // Takes a system either as `"Gps"` or as an object with a single null member, `{"Gps":null}`.
    // In the second form out is already set when the rest is checked, so it means nothing if the
    // call fails.
    bool read_system(GnssSystem& out) override {
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing a value"));
        const char c = cur_.current();
        if (c == '"') {
            if (!string_value()) return false;
            return system_named(out);
        }
        if (c != '{') return fault(cur_.peek("expected value"));
        if (!open()) return false;
        cur_.skip_blank();
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing a value"));
        if (cur_.current() != '"') return fault(cur_.peek("expected value"));
        // The name has to be looked up before the null is read, as both pass through scalar_.
        if (!string_value() || !system_named(out)) return false;
        cur_.skip_blank();
        if (!member_value()) return false;
        if (!scalar("unit")) return false;
        if (scalar_.kind != Kind::Null) return wrong_type("unit");
        cur_.skip_blank();
        if (cur_.at_end()) return fault(cur_.here("EOF while parsing an object"));
        if (cur_.current() != '}') return fault(cur_.here("expected value"));
        cur_.advance();
        --depth_;
        return true;
    }

    // Demands exactly out.size() numbers. For three, `[1,2]` fails with invalid length 2, and a
    // longer list fails in close_array. Numbers read before a fault have already been written to
    // out.
    bool read_numbers(std::span<double> out) override {
        const std::string expected = "an array of length " + std::to_string(out.size());
        if (!at_value()) return false;
        if (cur_.current() != '[') return wrong_scalar(expected);
        if (!open()) return false;
        for (std::size_t i = 0; i < out.size(); ++i) {
            bool more = false;
            if (!next_element(i, more)) return false;
            if (!more) return fail("invalid length " + std::to_string(i) + ", expected " + expected);
            if (!read_f64(out[i])) return false;
        }
        return close_array();
    }

    // Splits a tagged value into its tag and the rest, since the tag may come after members whose
    // meaning depends on it. With a valid tag, `{"a":1,"kind":...,"b":2}` leaves keys a and b with
    // items 1 and 2 in document order. The caller interprets them in a second pass.
    bool read_tagged(TaggedKind kind, TaggedParts& out) override {
        if (!at_value()) return false;
        const char c = cur_.current();
        if (c != '{' && c != '[') return wrong_scalar(tagged_expected_text(kind));
        if (!open()) return false;
        bool tagged = false;
        if (c == '[') {
            out.rest.kind = Kind::Seq;
            for (std::size_t i = 0;; ++i) {
                bool more = false;
                if (!next_element(i, more)) return false;
                if (!more) break;
                // In array form the tag is the first element, so rest.items[0] is the second
                // element of the document.
                if (i == 0) {
                    if (!tag(kind, out.tag)) return false;
                    tagged = true;
                    continue;
                }
                if (!collect(out.rest.items.emplace_back())) return false;
            }
            if (!tagged) return fail("missing field `kind`");
            return true;
        }
        out.rest.kind = Kind::Map;
        for (std::size_t m = 0;; ++m) {
            std::string_view key;
            bool done = false;
            if (!next_key(m, key, done)) return false;
            if (done) break;
            if (key == "kind") {
                // A repeated tag is refused before its value is looked at. Other repeated keys are
                // kept side by side in rest.
                if (tagged) return fail("duplicate field `kind`");
                if (!member_value() || !tag(kind, out.tag)) return false;
                tagged = true;
                continue;
            }
            // The key is stored before collect runs, because a nested object rewrites key_, which
            // this view points into.
            out.rest.keys.emplace_back(key);
            if (!member_value() || !collect(out.rest.items.emplace_back())) return false;
        }
        if (!tagged) return fail("missing field `kind`");
        return true;
    }

    // Adds the cursor's present position, which for a refused scalar lies just past it. Returns
    // false so that callers can return the call itself.
    bool fail(std::string message) override {
        error_ = std::move(message) + json::position_text(cur_.text(), cur_.pos());
        return false;
    }

    // For faults found in the second pass, when the tagged value has been consumed. In an object
    // the enclosing brace is stepped over if it comes next, so the reported position lies after
    // it.
    bool fail_after_tagged(std::string message, Form enclosing) override {
        cur_.skip_blank();
        if (enclosing == Form::Object && !cur_.at_end() && cur_.current() == '}') cur_.advance();
        return fail(std::move(message));
    }

private:
    json::Cursor cur_;
    bool bytes_ = false;
    // Containers now open. Every place that consumes a closing bracket or brace must lower it, as
    // open() is the one place that raises it.
    std::size_t depth_ = 0;
    // Full message with its position, moved out by run().
    std::string error_;
    std::string key_;
    // Shared by all scalar reads, so its content must be used or moved before the next one.
    PlainValue scalar_;

    // For syntax faults, where the Fault itself takes part in the position; fail() uses the cursor
    // alone.
    bool fault(const json::Fault& f) {
        error_ = cur_.error(f).message;
        return false;
    }
    template <class T>
    bool fault(const std::expected<T, json::Fault>& failed) {
        // The argument must hold an error, as calling error() on a successful expected is
        // undefined.
        return fault(failed.error());
    }
    bool fault(const std::unexpected<json::Fault>& failed) { return fault(failed.error()); }

    bool at_value() {
        if (cur_.at_end()) return fault(cur_.peek("EOF while parsing a value"));
        return true;
    }

    // At an opening bracket or brace.
    bool open() {
        // Tested before anything is counted or consumed. This also bounds the recursion of
        // collect, which opens each nested container here.
        if (depth_ + 1 > kMaxOpenContainers) return fault(cur_.peek("recursion limit exceeded"));
        ++depth_;
        cur_.advance();
        return true;
    }
    bool close(bool& done) {
        cur_.advance();
        --depth_;
        done = true;
        return true;
    }

    bool string_value() { return string_into(scalar_); }
    bool string_into(PlainValue& v) {
        v.kind = Kind::String;
        // scalar_ is reused, so text from an earlier string has to go first.
        v.text.clear();
        if (auto ok = cur_.string(v.text, bytes_); !ok) return fault(ok);
        return true;
    }

    // Any scalar into `scalar_`; an array or object is refused in place
    // (before its bracket) as not being `expected`.
    bool scalar(std::string_view expected) { return scalar_into(scalar_, expected); }
    // Writes kind and the one field that belongs to it. In a reused PlainValue the other fields
    // keep older contents, so kind must be checked before a field is read.
    bool scalar_into(PlainValue& v, std::string_view expected) {
        if (!at_value()) return false;
        const char c = cur_.current();
        switch (c) {
            case '"': return string_into(v);
            case 't':
            case 'f':
                v.kind = Kind::Bool;
                v.boolean = c == 't';
                if (auto ok = cur_.literal(c == 't' ? "true" : "false"); !ok) return fault(ok);
                return true;
            case 'n':
                v.kind = Kind::Null;
                if (auto ok = cur_.literal("null"); !ok) return fault(ok);
                return true;
            case '[':
            case '{':
                // The kind is set so that describe can name the container in the message; the
                // cursor stays in front of it.
                v.kind = c == '[' ? Kind::Seq : Kind::Map;
                return wrong_type(v, expected);
            default: break;
        }
        // A number starts with a digit or a minus, so `+1` and `.5` are refused here.
        if (c != '-' && (c < '0' || c > '9')) return fault(cur_.peek("expected value"));
        auto number = cur_.number();
        if (!number) return fault(number);
        switch (number->kind) {
            case json::NumberValue::Kind::Unsigned:
                v.kind = Kind::Unsigned;
                v.unsigned_value = number->unsigned_value;
                break;
            case json::NumberValue::Kind::Negative:
                v.kind = Kind::Negative;
                v.negative_value = number->negative_value;
                break;
            case json::NumberValue::Kind::Double:
                v.kind = Kind::Double;
                v.double_value = number->double_value;
                break;
        }
        return true;
    }

    bool wrong_type(std::string_view expected) { return wrong_type(scalar_, expected); }
    bool wrong_type(const PlainValue& v, std::string_view expected) {
        return fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
    }
    // A scalar where a container is wanted: read it whole, then refuse it.
    bool wrong_scalar(std::string_view expected) { return scalar(expected) && wrong_type(expected); }

    bool system_named(GnssSystem& out) {
        // The index is cast to GnssSystem, so the order must follow the enumerators. Matching is
        // exact, and `gps` is refused.
        static constexpr std::string_view kNames[] = {"Gps", "Glonass", "Galileo", "BeiDou", "Qzss", "Navic", "Sbas"};
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (kNames[i] == scalar_.text) {
                out = static_cast<GnssSystem>(i);
                return true;
            }
        }
        return fail("unknown variant `" + scalar_.text +
                    "`, expected one of `Gps`, `Glonass`, `Galileo`, `BeiDou`, `Qzss`, `Navic`, `Sbas`");
    }

    // Any scalar is let through to tag_from, which decides what may name a variant; its error text
    // gains the position here.
    bool tag(TaggedKind kind, std::size_t& out) {
        if (!scalar("variant identifier")) return false;
        auto selected = tag_from(scalar_, kind);
        if (!selected) return fail(std::move(selected.error()));
        out = *selected;
        return true;
    }

    // Any value, kept whole for a tagged object's second pass. Containers
    // start with room for a record's few members.
    bool collect(PlainValue& out) {
        if (!at_value()) return false;
        const char c = cur_.current();
        // The expected text goes unused, since scalar_into needs it for brackets and braces alone
        // and these are ruled out here.
        if (c != '[' && c != '{') return scalar_into(out, "");
        if (!open()) return false;
        out.items.reserve(4);
        if (c == '[') {
            out.kind = Kind::Seq;
            for (std::size_t i = 0;; ++i) {
                bool more = false;
                if (!next_element(i, more)) return false;
                if (!more) return true;
                // The reference to the new item stays valid during the recursion, because the
                // inner call grows the item's own lists and not this one.
                if (!collect(out.items.emplace_back())) return false;
            }
        }
        out.kind = Kind::Map;
        out.keys.reserve(4);
        for (std::size_t m = 0;; ++m) {
            std::string_view key;
            bool done = false;
            if (!next_key(m, key, done)) return false;
            if (done) return true;
            // keys and items grow in step, so the key at one index belongs to the item at the same
            // index.
            out.keys.emplace_back(key);
            if (!member_value() || !collect(out.items.emplace_back())) return false;
        }
    }
};

}  // namespace

// A byte-order mark carries no data: read past (format/text_intake.hpp), so
// positions count from the text after it.
std::expected<Scenario, format::json::JsonError> scenario_from_json_text(std::string_view text) {
    // Has to come before the source is built, as the cursor starts from the text it is given.
    format::skip_byte_order_mark(text);
    return JsonSource(text, false).run();
}

// Differs from the text entry in the flag alone, which reaches the reading of keys and of string
// values.
std::expected<Scenario, format::json::JsonError> scenario_from_json_bytes(std::string_view bytes) {
    format::skip_byte_order_mark(bytes);
    return JsonSource(bytes, true).run();
}

}  // namespace veldrian_core::scenario
