/*
 * Parses JSON text into one of two trees and turns trees, numbers and strings back into compact
 * text. A single recursive parser serves both: Value keeps source positions and numbers as
 * written, for readers that report where an input is wrong, while JsonNode keeps classified
 * numbers and no positions. The entry functions build a parser for a single read, and an optional
 * sink can take the elements of a top-level array as they are completed. Errors travel inside the
 * parser as a text with a byte index and become line and column only when they leave run. The
 * record reader then matches a parsed Value against a list of fields and returns pointers into
 * that tree.
 */
#include "format/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "error/text_forms.hpp"
#include "format/text_intake.hpp"
#include "format/json_cursor.hpp"
#include "format/utf8.hpp"

namespace veldrian_core::format::json {

namespace {

using Failure = Fault;

// Tree hooks of the parser.
void node_start(Value& v, std::size_t pos) { v.start = pos; }
void node_end(Value& v, std::size_t pos) { v.end = pos; }
// Keys and values sit in two vectors that grow in step, so index i in one belongs to index i in
// the other. The returned reference holds until the next member is added to the same object, which
// happens only after this member's value has been read.
Value& node_add_member(Value& v, std::string&& key, std::size_t key_end) {
    v.keys.emplace_back(std::move(key), key_end);
    return v.member_values.emplace_back();
}
// Keeps the literal untouched and never refuses it, so a number too large for any type still
// parses into this tree.
bool node_number(Value& v, std::string_view literal) {
    v.text.assign(literal);
    return true;
}

void node_start(JsonNode&, std::size_t) {}
void node_end(JsonNode&, std::size_t) {}

// Whether `double_text` of the literal's value gives the literal back, told
// from its digits alone: positional, a fraction without trailing zero, no
// exponent, first significant digit at 10^-4 to 10^14 and at most 15
// significant digits. Such a decimal is the only one of at most 15 digits
// that reads as its double, so the shortest round-trip digits are its own.
bool writes_as_itself(std::string_view literal) {
    // The literal must not be empty, as front and back are read without a check. A false answer
    // costs only speed: 1.0 is turned down for its trailing zero, and its text is then formed from
    // the double when asked for.
    const std::size_t size = literal.size();
    std::size_t i = literal.front() == '-' ? 1 : 0;
    const std::size_t int_start = i;
    while (i < size && literal[i] >= '0' && literal[i] <= '9') ++i;
    const std::size_t int_digits = i - int_start;
    if (int_digits == 0 || i >= size || literal[i] != '.') return false;
    const std::size_t frac_start = ++i;
    while (i < size && literal[i] >= '0' && literal[i] <= '9') ++i;
    if (i != size || i == frac_start || literal.back() == '0') return false;
    const std::size_t frac_digits = size - frac_start;
    // With a nonzero leading digit all digits are significant: 123.456 has 3 + 3 = 6 and passes.
    if (literal[int_start] != '0') return int_digits <= 15 && int_digits + frac_digits <= 15;
    // Behind a lone 0 the significant digits start after the leading zeros. 0.00012 has three
    // zeros and two digits and passes; 0.00001 has four zeros and fails, because append_double
    // writes it as 1e-05.
    if (int_digits != 1) return false;
    std::size_t zeros = 0;
    while (zeros < frac_digits && literal[frac_start + zeros] == '0') ++zeros;
    // At most three zeros after the point puts the first digit at 10^-4 or above.
    return zeros < frac_digits && zeros <= 3 && frac_digits - zeros <= 15;
}

// A literal that cannot be classified gives false, which the parser reports as a number out of
// range.
bool node_number(JsonNode& v, std::string_view literal) {
    const auto value = classify_number(literal);
    if (!value) return false;
    switch (value->kind) {
        case NumberValue::Kind::Unsigned:
            v.number_kind = JsonNode::NumberKind::Unsigned;
            v.unsigned_value = value->unsigned_value;
            return true;
        case NumberValue::Kind::Negative:
            v.number_kind = JsonNode::NumberKind::Negative;
            v.negative_value = value->negative_value;
            return true;
        case NumberValue::Kind::Double:
            v.number_kind = JsonNode::NumberKind::Double;
            v.double_value = value->double_value;
            // The text is stored only when it equals what double_text would produce, so
            // scalar_text can hand it out without formatting. An empty text on a double means the
            // digits must still be worked out.
            if (writes_as_itself(literal)) v.text.assign(literal);
            return true;
    }
    return true;
}

// One tokenizer for both trees: `Node` is `Value` (positions, numbers as
// written) or `JsonNode` (numbers classified once, no positions); the
// `node_*` hooks below are the only places where the two differ.
template <class Node>
class Parser : private Cursor {
public:
    // The sink is held by pointer and not owned, so it must outlive the parser; null means the
    // whole tree is built.
    explicit Parser(std::string_view text, const ElementSink* sink = nullptr) : Cursor(text), sink_(sink) {}

    // One value at `pos`, read as if `depth` containers were open around it.
    std::expected<Node, Failure> value_at(std::size_t& pos, std::size_t depth) {
        // Neither blanks before the value nor text after it are handled here: a blank at the start
        // position fails with "expected value". The caller's position moves only on success and
        // then stands just past the value.
        pos_ = pos;
        Node out;
        if (auto ok = value(out, depth); !ok) return std::unexpected(std::move(ok.error()));
        pos = pos_;
        return out;
    }

    std::expected<Node, JsonError> run() {
        skip_blank();
        Node root;
        if (auto ok = value(root, 0); !ok) return fail(ok.error());
        skip_blank();
        // Error indexes point one past the offending byte, which position_text turns into a column
        // counted from 1. For "1 x" the x is at offset 2, the index is 3 and the message says
        // column 3.
        if (!at_end()) return fail(Failure{"trailing characters", pos_ + 1});
        return root;
    }

private:
    const ElementSink* sink_ = nullptr;
    JsonNode slot_;
    // Index handed to the sink with the next element, counted from 0.
    std::size_t streamed_ = 0;
    // Sized once, so a buffer's elements never move while a member is read.
    std::vector<std::vector<JsonMember>> scratch_ =
        std::vector<std::vector<JsonMember>>(std::is_same_v<Node, JsonNode> ? kMaxDepth + 1 : 0);

    std::unexpected<JsonError> fail(const Failure& f) const {
        return std::unexpected(JsonError{f.what + position_text(text_, f.index)});
    }
    // Chooses the reader by the first byte alone and expects the blanks before it to be skipped
    // already. On failure the node is left half filled, which does no harm because callers pass on
    // the error and not the node.
    std::expected<void, Failure> value(Node& out, std::size_t depth) {
        if (at_end()) return peek("EOF while parsing a value");
        node_start(out, pos_);
        const char c = text_[pos_];
        std::expected<void, Failure> ok;
        if (c == '"') {
            out.kind = Node::Kind::String;
            ok = string(out.text);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            out.kind = Node::Kind::Number;
            ok = number(out);
        } else if (c == 't' || c == 'f') {
            out.kind = Node::Kind::Bool;
            out.boolean = c == 't';
            ok = literal(c == 't' ? "true" : "false");
        } else if (c == 'n') {
            out.kind = Node::Kind::Null;
            ok = literal("null");
        } else if (c == '[' || c == '{') {
            // The bound holds the stack to a fixed depth whatever the input.
            if (depth + 1 >= kMaxDepth) return peek("recursion limit exceeded");
            // A container runs at one more than the depth it was found at and gives its own depth
            // to its children: in [[1]] the outer array runs at 1 and the inner at 2. The bound
            // above is tested first, which also keeps the depth a valid index into scratch_.
            ok = c == '[' ? array(out, depth + 1) : object(out, depth + 1);
        } else {
            return peek("expected value");
        }
        if (!ok) return ok;
        node_end(out, pos_);
        return {};
    }

    std::expected<void, Failure> array(Node& out, std::size_t depth) {
        out.kind = Node::Kind::Array;
        ++pos_;  // '['
        skip_blank();
        // Turns false once a comma has been consumed, so a closing bracket is accepted in [] but
        // refused as a trailing comma in [1,].
        bool first = true;
        while (true) {
            if (at_end()) return peek("EOF while parsing a list");
            if (text_[pos_] == ']') {
                if (!first) return peek("trailing comma");
                break;
            }
            bool streamed = false;
            if constexpr (std::is_same_v<Node, JsonNode>) {
                // Depth 1 is reached by an array only when it is the root; an array inside a root
                // object runs at 2 and is built as usual.
                if (sink_ != nullptr && depth == 1) {
                    // Elements of the top array go to the sink one by one;
                    // the slot (and its buffers) is reused for the next.
                    if (auto ok = value(slot_, depth); !ok) return ok;
                    (*sink_)(streamed_++, slot_, pos_);
                    // The slot must look new to the next element. Leftover text would be the worst
                    // case: after the string "abc", the number 1e5 stores no text of its own, and
                    // scalar_text would return "abc" for it. The number and boolean fields can
                    // stay, since they are read only under a kind that has just set them.
                    slot_.kind = JsonNode::Kind::Null;
                    slot_.text.clear();
                    slot_.items.clear();
                    slot_.members.clear();
                    streamed = true;
                }
            }
            if (!streamed) {
                // The element is built in place. The reference to it stays valid during the
                // recursive call because this vector does not grow again until that call returns.
                out.items.emplace_back();
                if (auto ok = value(out.items.back(), depth); !ok) return ok;
            }
            skip_blank();
            if (at_end()) return peek("EOF while parsing a list");
            if (text_[pos_] == ',') {
                ++pos_;
                skip_blank();
                first = false;
                continue;
            }
            if (text_[pos_] == ']') break;
            return peek("expected `,` or `]`");
        }
        ++pos_;
        return {};
    }

    std::expected<void, Failure> object(Node& out, std::size_t depth) {
        out.kind = Node::Kind::Object;
        ++pos_;  // '{'
        skip_blank();
        bool first = true;
        while (true) {
            if (at_end()) return peek("EOF while parsing an object");
            if (text_[pos_] == '}') {
                if (!first) return peek("trailing comma");
                break;
            }
            if (text_[pos_] != '"') return peek("key must be a string");
            std::string key;
            if (auto ok = string(key); !ok) return ok;
            // Taken before the blanks are skipped, so errors about a key point to the end of the
            // key and not to the colon.
            const std::size_t key_end = pos_;
            skip_blank();
            if (at_end()) return peek("EOF while parsing an object");
            if (text_[pos_] != ':') return peek("expected `:`");
            ++pos_;
            skip_blank();
            // In a JsonNode tree the member lives in this depth's buffer while its value is read.
            // Objects nested in that value run at a greater depth and fill other buffers, so the
            // reference is not disturbed.
            Node& member = add_member(out, std::move(key), key_end, depth);
            if (auto ok = value(member, depth); !ok) return ok;
            skip_blank();
            if (at_end()) return peek("EOF while parsing an object");
            if (text_[pos_] == ',') {
                ++pos_;
                skip_blank();
                first = false;
                continue;
            }
            if (text_[pos_] == '}') break;
            return peek("expected `,` or `}`");
        }
        ++pos_;
        // Reached only when the closing brace was found, so a node never receives the members of
        // an object that broke off.
        finish_object(out, depth);
        return {};
    }

    // A tree object gathers its members in a buffer kept per depth and takes
    // them in one exactly sized move: no growth chain per object, and no
    // spare capacity left behind in the tree.
    Node& add_member(Node& out, std::string&& key, std::size_t key_end, std::size_t depth) {
        if constexpr (std::is_same_v<Node, JsonNode>) {
            return scratch_[depth].emplace_back(JsonMember{std::move(key), JsonNode{}}).value;
        } else {
            return node_add_member(out, std::move(key), key_end);
        }
    }
    void finish_object(Node& out, std::size_t depth) {
        if constexpr (std::is_same_v<Node, JsonNode>) {
            auto& gathered = scratch_[depth];
            // A fresh node has no capacity, so an object with at least one member goes to the move
            // below. The swap needs an empty member list, which the clearing of the slot after
            // each streamed element provides.
            if (out.members.empty() && out.members.capacity() >= gathered.size()) {
                // The streamed slot comes back empty but with its room: the
                // two buffers trade places, and record after record reads
                // without allocating member storage.
                out.members.swap(gathered);
            } else {
                out.members.assign(std::make_move_iterator(gathered.begin()),
                                   std::make_move_iterator(gathered.end()));
            }
            // After the move the buffer still holds emptied members, and the next object at this
            // depth would start with them if they were not cleared.
            gathered.clear();
        }
    }

    std::expected<void, Failure> number(Node& out) {
        // The start is kept because reading the literal moves the position; a range error then
        // points to the first character of the number and not to its end.
        const std::size_t start = pos_;
        auto literal = number_literal();
        if (!literal) return std::unexpected(std::move(literal.error()));
        if (!node_number(out, *literal)) return std::unexpected(Failure{"number out of range", start + 1});
        return {};
    }
};

// Writes the tree as it was read: numbers keep their spelling and a repeated key is written each
// time it occurs, unlike in write_node.
void write_value(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += v.boolean ? "true" : "false"; return;
        case Value::Kind::Number: out += v.text; return;
        case Value::Kind::String: append_string(out, v.text); return;
        case Value::Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0) out += ',';
                write_value(out, v.items[i]);
            }
            out += ']';
            return;
        case Value::Kind::Object:
            out += '{';
            for (std::size_t i = 0; i < v.keys.size(); ++i) {
                if (i > 0) out += ',';
                append_string(out, v.keys[i].first);
                out += ':';
                write_value(out, v.member_values[i]);
            }
            out += '}';
            return;
    }
}

void write_node(std::string& out, const JsonNode& v) {
    switch (v.kind) {
        case JsonNode::Kind::Null: out += "null"; return;
        case JsonNode::Kind::Bool: out += v.boolean ? "true" : "false"; return;
        case JsonNode::Kind::Number:
            switch (v.number_kind) {
                case JsonNode::NumberKind::Unsigned: out += std::to_string(v.unsigned_value); return;
                case JsonNode::NumberKind::Negative: out += std::to_string(v.negative_value); return;
                // The stored literal is not consulted, as it exists only where append_double gives
                // the same characters. A value that is not finite comes out as null.
                case JsonNode::NumberKind::Double: append_double(out, v.double_value); return;
            }
            return;
        case JsonNode::Kind::String: append_string(out, v.text); return;
        case JsonNode::Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0) out += ',';
                write_node(out, v.items[i]);
            }
            out += ']';
            return;
        case JsonNode::Kind::Object: {
            // A repeated name keeps its first place and its last value; the
            // map keeps that one pass long for objects of any size.
            const auto& m = v.members;
            std::unordered_map<std::string_view, std::size_t> last;
            last.reserve(m.size());
            // A later index overwrites an earlier one under the same name. For {"a":1,"b":2,"a":3}
            // the map ends with a at 2 and b at 1, and the output is {"a":3,"b":2}. The map's keys
            // are views into the member names, which do not change during the call.
            for (std::size_t i = 0; i < m.size(); ++i) last[m[i].name] = i;
            out += '{';
            bool first = true;
            for (std::size_t i = 0; i < m.size(); ++i) {
                auto it = last.find(m[i].name);
                if (it == last.end()) continue;  // written already
                if (!first) out += ',';
                first = false;
                append_string(out, m[i].name);
                out += ':';
                write_node(out, m[it->second].value);
                // Removing the entry marks the name as written, so its later occurrences are
                // passed over.
                last.erase(it);
            }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string double_text(double value) {
    std::string out;
    append_double(out, value);
    return out;
}

void append_double(std::string& out, double value) {
    // JSON has no form for NaN or infinity, and the digit loop below could not take their text
    // apart.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Formed in a local buffer and appended once: a feed's numbers pass
    // through here one by one, and per-character appends cost more than the
    // shortest-digit search itself.
    char sci[64];
    // The scientific form is only an intermediate: its digits and exponent are picked apart and
    // laid out again. A double needs at most 17 significant digits, so the local buffers have room
    // to spare.
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const auto length = static_cast<std::size_t>(result.ptr - sci);
    char buf[64];
    std::size_t w = 0;
    std::size_t i = 0;
    if (sci[0] == '-') {
        buf[w++] = '-';
        i = 1;
    }
    char digits[32];
    std::size_t n = 0;
    for (; i < length && sci[i] != 'e'; ++i) {
        if (sci[i] != '.') digits[n++] = sci[i];
    }
    ++i;  // 'e'
    bool negative_exponent = false;
    if (i < length && (sci[i] == '+' || sci[i] == '-')) negative_exponent = sci[i++] == '-';
    int magnitude = 0;
    for (; i < length; ++i) magnitude = magnitude * 10 + (sci[i] - '0');
    const int exponent = negative_exponent ? -magnitude : magnitude;
    const auto count = static_cast<int>(n);
    const auto put = [&](const char* from, std::size_t k) {
        for (std::size_t j = 0; j < k; ++j) buf[w++] = from[j];
    };
    const auto fill = [&](char c, std::size_t k) {
        for (std::size_t j = 0; j < k; ++j) buf[w++] = c;
    };
    // writes_as_itself relies on these same bounds. If they change here and not there, a stored
    // literal and the formatted text of the same number will differ.
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            put("0.", 2);
            // The exponent counts the zeros after the point: 0.00012 has digits 12 and exponent
            // -4, which gives three zeros.
            fill('0', static_cast<std::size_t>(-exponent - 1));
            put(digits, n);
        } else if (exponent + 1 >= count) {
            // All digits lie left of the point. 1500 has digits 15 and exponent 3, so 4 - 2 = 2
            // zeros follow and the result is 1500.0.
            put(digits, n);
            fill('0', static_cast<std::size_t>(exponent + 1 - count));
            put(".0", 2);
        } else {
            // The point falls inside the digits: 12.5 has digits 125 and exponent 1, so two digits
            // go before it and one after.
            put(digits, static_cast<std::size_t>(exponent + 1));
            buf[w++] = '.';
            put(digits + exponent + 1, n - static_cast<std::size_t>(exponent + 1));
        }
        out.append(buf, w);
        return;
    }
    buf[w++] = digits[0];
    if (n > 1) {
        buf[w++] = '.';
        put(digits + 1, n - 1);
    }
    put(exponent < 0 ? "e-" : "e+", 2);
    // The exponent gets at least two digits, as in 1.5e-07.
    if (magnitude < 10) buf[w++] = '0';
    const auto tail = std::to_chars(buf + w, buf + sizeof buf, magnitude);
    w = static_cast<std::size_t>(tail.ptr - buf);
    out.append(buf, w);
}

// Uses the same shortest digits as append_double but a different layout: positional for exponents
// from -5 to 15, and no padding of the exponent. 1e-5 gives 0.00001 here and 1e-05 there; 1e-7
// gives 1e-7 here and 1e-07 there. The two are not interchangeable where output is compared as
// text.
void append_round_trip_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0.0) {
        // Negative zero compares equal to zero, so only the sign bit can tell them apart.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest round-trip digits and their exponent, laid out here.
    char sci[40];
    const auto end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* p = sci;
    char buf[48];
    std::size_t w = 0;
    if (*p == '-') {
        buf[w++] = '-';
        ++p;
    }
    char digits[24];
    std::size_t n = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus has to be stepped over first.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    const auto count = static_cast<int>(n);
    const auto put = [&](const char* from, std::size_t k) {
        std::memcpy(buf + w, from, k);
        w += k;
    };
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            put("0.", 2);
            for (int z = 0; z < -exponent - 1; ++z) buf[w++] = '0';
            put(digits, n);
        } else if (exponent + 1 >= count) {
            put(digits, n);
            for (int z = 0; z < exponent + 1 - count; ++z) buf[w++] = '0';
            put(".0", 2);
        } else {
            put(digits, static_cast<std::size_t>(exponent + 1));
            buf[w++] = '.';
            put(digits + exponent + 1, n - static_cast<std::size_t>(exponent + 1));
        }
    } else {
        buf[w++] = digits[0];
        if (n > 1) {
            buf[w++] = '.';
            put(digits + 1, n - 1);
        }
        buf[w++] = 'e';
        buf[w++] = exponent < 0 ? '-' : '+';
        w = static_cast<std::size_t>(std::to_chars(buf + w, buf + sizeof buf, exponent < 0 ? -exponent : exponent).ptr -
                                     buf);
    }
    out.append(buf, w);
}

// Strings come back without quotes or escapes, and arrays and objects as compact JSON. Null gives
// an empty text, so the result alone does not tell it from an empty string.
std::string JsonNode::scalar_text() const {
    switch (kind) {
        case Kind::Null: return {};
        case Kind::Bool: return boolean ? "true" : "false";
        case Kind::Number:
            switch (number_kind) {
                case NumberKind::Unsigned: return std::to_string(unsigned_value);
                case NumberKind::Negative: return std::to_string(negative_value);
                case NumberKind::Double: return text.empty() ? double_text(double_value) : text;
            }
            return {};
        case Kind::String: return text;
        case Kind::Array:
        case Kind::Object: return compact(*this);
    }
    return {};
}

// A whole document may start with a byte-order mark, which carries no data:
// read past (format/text_intake.hpp), so positions count from the text after it.
std::expected<JsonNode, JsonError> parse_tree(std::string_view text) {
    skip_byte_order_mark(text);
    return Parser<JsonNode>(text).run();
}

// When the root is an array, the returned node is an array without items, since its elements went
// to the sink. Any other root is returned whole and the sink is not called. Elements before a
// syntax error have already been delivered when the error is returned, so the caller must be ready
// to discard them.
std::expected<JsonNode, JsonError> parse_tree_streaming(std::string_view text, const ElementSink& on_element) {
    skip_byte_order_mark(text);
    return Parser<JsonNode>(text, &on_element).run();
}

// For a value inside a larger text: no byte-order mark is skipped, text after the value is left
// alone, and the error keeps its raw index for the caller to place.
std::expected<JsonNode, Fault> read_tree_value(std::string_view text, std::size_t& pos, std::size_t depth) {
    return Parser<JsonNode>(text).value_at(pos, depth);
}

std::string compact(const JsonNode& node) {
    std::string out;
    write_node(out, node);
    return out;
}

NumberFacts number_facts(std::string_view t) {
    NumberFacts n;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        n.negative = true;
        ++i;
    }
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(t[i] - '0');
        // Tests for overflow before it happens. For 18446744073709551615 the last step compares
        // 1844674407370955161 with the same limit and passes; a final 6 lowers the limit by one
        // and fails. The magnitude then wraps, so it has meaning only while is_integer holds.
        if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) n.is_integer = false;
        n.magnitude = n.magnitude * 10 + digit;
    }
    if (i < t.size()) n.is_integer = false;  // a fraction or an exponent follows
    return n;
}

void append_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape are copied at once.
    const auto plain = [](char c) {
        // The cast matters where char is signed: bytes of multibyte UTF-8 characters would be
        // negative there and fall below 0x20. They are copied unchanged.
        return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (plain(text[i])) {
            std::size_t j = i + 1;
            while (j < text.size() && plain(text[j])) ++j;
            out.append(text.substr(i, j - i));
            // Steps back by one because the loop's own increment moves on to the byte that ended
            // the run.
            i = j - 1;
            continue;
        }
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::expected<Value, JsonError> parse(std::string_view text) {
    skip_byte_order_mark(text);
    return Parser<Value>(text).run();
}

// Lines count from 1 and columns are bytes, not characters. In "{\n  x" the x is at offset 4, so
// its index is 5, the line starts at 2 and the column is 3. An index past the end is drawn back to
// the end. The scan starts at the beginning of the text each time, which suits a call made once
// per error.
std::string position_text(std::string_view text, std::size_t index) {
    index = std::min(index, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::String: return "string " + error::debug_str(v.text);
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
        case Value::Kind::Number: {
            const NumberFacts n = number_facts(v.text);
            // An integer whose magnitude does not fit 64 bits is not marked as one and is
            // described as floating point.
            if (n.is_integer) return "integer `" + std::string(n.negative ? "-" : "") + std::to_string(n.magnitude) + "`";
            double value = 0.0;
            std::from_chars(v.text.data(), v.text.data() + v.text.size(), value);
            return "floating point `" + error::debug_f64(value) + "`";
        }
    }
    return "";
}

std::string compact(const Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

// The result has one pointer per field, in the order of the shape, and null for an optional field
// that is absent. The pointers lead into root, which must outlive them unchanged. The text serves
// only to place errors and must be the text root's positions count in, so without a byte-order
// mark, as parse counts from after it.
std::expected<RecordFields, JsonError> read_record(std::string_view text, const Value& root, const RecordShape& shape,
                                                   const FieldCheck& check) {
    const std::size_t n = shape.fields.size();
    RecordFields fields(n, nullptr);
    const auto refuse = [&](const std::string& what, std::size_t index) {
        return std::unexpected(JsonError{what + position_text(text, index)});
    };
    if (root.kind == Value::Kind::Object) {
        for (std::size_t m = 0; m < root.keys.size(); ++m) {
            const auto& [key, key_end] = root.keys[m];
            std::optional<std::size_t> index;
            for (std::size_t i = 0; i < n; ++i) {
                if (shape.fields[i] == key) index = i;
            }
            if (!index) {
                // Unknown keys are passed over without a trace unless the shape denies them, and
                // their values are not checked.
                if (!shape.deny_unknown) continue;
                std::string expected;
                for (std::size_t i = 0; i < n; ++i) expected += (i ? ", `" : "`") + std::string(shape.fields[i]) + "`";
                return refuse("unknown field `" + key + "`, expected one of " + expected, key_end);
            }
            // A filled pointer doubles as the mark that the field was seen. Even a null value
            // fills it, so a second occurrence is refused whatever the first one held.
            if (fields[*index]) return refuse("duplicate field `" + key + "`", key_end);
            const Value& v = root.member_values[m];
            // Checks run in document order, so the first bad value in the text is the one
            // reported; missing fields come up only after every member has passed.
            if (auto bad = check(*index, v)) return refuse(*bad, v.end);
            fields[*index] = &v;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!fields[i] && !shape.optional[i]) {
                return refuse("missing field `" + std::string(shape.fields[i]) + "`", root.end);
            }
        }
        return fields;
    }
    if (root.kind == Value::Kind::Array) {
        // In array form the position decides the field. The optional flags are not consulted, so
        // every field must have an element. Elements present are checked before the length, and a
        // bad value is therefore reported ahead of a wrong count.
        const std::size_t count = std::min(root.items.size(), n);
        for (std::size_t i = 0; i < count; ++i) {
            if (auto bad = check(i, root.items[i])) return refuse(*bad, root.items[i].end);
            fields[i] = &root.items[i];
        }
        if (root.items.size() < n) {
            return refuse("invalid length " + std::to_string(root.items.size()) + ", expected " +
                              std::string(shape.struct_name) + " with " + std::to_string(n) + " elements",
                          root.end);
        }
        // Points to the first element beyond the last field; start is an offset from 0, and the
        // added 1 makes it an error index.
        if (root.items.size() > n) return refuse("trailing characters", root.items[n].start + 1);
        return fields;
    }
    return refuse("invalid type: " + describe(root) + ", expected " + std::string(shape.struct_name), root.end);
}

}  // namespace veldrian_core::format::json
