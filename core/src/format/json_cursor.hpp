// The tokenizer of the JSON reader as a pull cursor: the tree parsers of
// format/json build on it, and readers that turn a document straight into
// typed records (checking each value as they meet it, so that the first
// fault in document order is the one reported) pull tokens from it
// themselves. Fault texts and positions are those of the tree parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "format/json.hpp"

namespace veldrian_core::format::json {

// A refusal and the index `position_text` is given for it.
struct Fault {
    std::string what;
    std::size_t index = 0;
};

// A number as the grammar classes it: a literal without fraction or
// exponent that fits u64 is Unsigned, a non-zero negative one that fits i64
// is Negative; any other is a Double (nearest, ties to even; below the
// smallest double a zero of its sign).
struct NumberValue {
    enum class Kind : std::uint8_t { Unsigned, Negative, Double };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double double_value = 0.0;
};

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    // The byte about to be read; only when not at the end.
    char current() const { return text_[pos_]; }
    void advance() { ++pos_; }

    // Space, tab, line feed and carriage return. A compact document has
    // none between tokens, so that case stays inline; runs (an indented
    // document's line breaks and margins) are skipped out of line.
    void skip_blank() {
        if (pos_ < text_.size() && !is_blank(text_[pos_])) return;
        // One blank (after a colon) is common enough to take here too.
        if (pos_ + 1 < text_.size() && !is_blank(text_[pos_ + 1])) {
            ++pos_;
            return;
        }
        skip_blank_run();
    }

    // A fault that counts the byte about to be read (syntax), or one placed
    // after the bytes consumed so far.
    std::unexpected<Fault> peek(std::string what) const { return std::unexpected(Fault{std::move(what), pos_ + 1}); }
    std::unexpected<Fault> here(std::string what) const { return std::unexpected(Fault{std::move(what), pos_}); }
    // The fault's text with its " at line {} column {}" suffix.
    JsonError error(const Fault& fault) const { return JsonError{fault.what + position_text(text_, fault.index)}; }

    // At the first byte of `true`, `false` or `null`.
    std::expected<void, Fault> literal(std::string_view word);
    // At the first byte of a number: the literal, grammar checked.
    std::expected<std::string_view, Fault> number_literal();
    // The same, classified; "number out of range" beyond the double range.
    std::expected<NumberValue, Fault> number();
    // At the opening quote: the text itself when it holds no escape or
    // control byte (the cursor then past the closing quote), none otherwise
    // (the cursor unmoved), for readers that need not keep a copy.
    std::optional<std::string_view> plain_string() {
        const std::size_t end = plain_run_end(pos_ + 1);
        if (end >= text_.size() || text_[end] != '"') return std::nullopt;
        const std::string_view inner = text_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return inner;
    }
    // At the opening quote: the text with escapes resolved. With
    // `require_utf8` the result must be UTF-8 ("invalid unicode code
    // point" after the closing quote), for readers of raw bytes.
    std::expected<void, Fault> string(std::string& out, bool require_utf8 = false);
    // At the first byte of any value: skips it whole, checking only its
    // grammar (strings for their end, escapes and control bytes). The open
    // brackets are kept on the heap, so any depth is skipped.
    std::expected<void, Fault> skip_value();

protected:
    std::string_view text_;
    std::size_t pos_ = 0;

private:
    static bool is_blank(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' && ((std::uint64_t{1} << u) & ((std::uint64_t{1} << ' ') | (1u << '\n') | (1u << '\r') | (1u << '\t'))) != 0;
    }
    void skip_blank_run();

    std::expected<std::uint32_t, Fault> hex4();
    std::size_t plain_run_end(std::size_t from) const;
    std::expected<void, Fault> skip_string();
    std::expected<void, Fault> skip_scalar();
    // At a member's key: the key, blanks, the colon and blanks after it.
    std::expected<void, Fault> skip_key();
};

// The value at `pos` as a tree (the grammar, depth bound and fault texts of
// `parse_tree`), `depth` counting the containers already open around it;
// `pos` ends just past it. For pull readers that meet a value they keep
// whole.
std::expected<JsonNode, Fault> read_tree_value(std::string_view text, std::size_t& pos, std::size_t depth);

// The class and value of a grammar-checked literal; none when it lies
// beyond the double range.
std::optional<NumberValue> classify_number(std::string_view literal);

}  // namespace veldrian_core::format::json
