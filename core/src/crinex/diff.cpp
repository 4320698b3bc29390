/*
 * Reads the reset tokens and integers of Compact RINEX and rebuilds values and texts from their
 * differences. parse_reset tells a reset, which starts a NumDiff arc at a known value, from a
 * field without one. decompress then adds one difference at a time to the arc's recent history,
 * and TextDiff patches a byte state that it keeps between calls. Each result depends on the steps
 * before it, so differences must be applied in stream order.
 */
#include "crinex/diff.hpp"

#include <fmt/format.h>

#include <cstring>

#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::crinex {

namespace {

constexpr const char* kDifferenceName = "crinex numeric difference";

// Binomial weights of the difference orders: the value of order m is
// d + w0*h1 - w1*h2 + w2*h3 - ..., evaluated left to right, so that an
// overflow is found exactly where the written sum would meet it.
constexpr std::int64_t kWeights[7][6] = {
    {0, 0, 0, 0, 0, 0},   {1, 0, 0, 0, 0, 0},     {2, 1, 0, 0, 0, 0},     {3, 3, 1, 0, 0, 0},
    {4, 6, 4, 1, 0, 0},   {5, 10, 10, 5, 1, 0},   {6, 15, 20, 15, 6, 1},
};

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

std::string_view trim_ws(std::string_view text) {
    auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
    // ASCII white space is already gone here, so two ASCII edges finish the work. A byte of 0x80
    // or above may belong to a multi-byte blank such as U+00A0, which only the decoding path
    // recognises.
    if (text.empty() || (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80)) {
        return text;
    }
    return validate::trim_white_space(text);
}

error::Error crinex_error(std::string message) { return error::Error::parse(std::move(message)); }

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated negatively so that the most negative value reads too.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
            return std::nullopt;
        }
    }
    if (negative) return value;
    // 9223372036854775808 without a minus sign accumulates to INT64_MIN, whose negation does not
    // fit, so it counts as an overflow.
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

std::expected<std::optional<Reset>, error::Error> parse_reset(std::string_view field) {
    const std::string_view trimmed = trim_ws(field);
    // The first "&" splits the field: "3&1200" gives order 3 and value 1200. Only the outer edges
    // are trimmed, so a blank beside the "&", an empty half or a second "&" fails in the integer
    // parsers.
    const std::size_t amp = trimmed.find('&');
    if (amp == std::string_view::npos) return std::optional<Reset>{};
    const std::optional<std::uint64_t> order = parse_u64(trimmed.substr(0, amp));
    if (!order) {
        return std::unexpected(
            crinex_error(fmt::format("CRINEX reset order in {} invalid", validate::quoted_text(trimmed))));
    }
    if (*order < 1 || *order > 6) {
        return std::unexpected(crinex_error(fmt::format("CRINEX reset order {} out of range 1..=6", *order)));
    }
    const std::optional<std::int64_t> value = parse_i64(trimmed.substr(amp + 1));
    if (!value) {
        return std::unexpected(
            crinex_error(fmt::format("CRINEX reset value in {} invalid", validate::quoted_text(trimmed))));
    }
    return std::optional<Reset>{Reset{static_cast<unsigned>(*order), *value}};
}

NumDiff NumDiff::start(const Reset& reset) {
    NumDiff arc;
    arc.restart(reset);
    return arc;
}

// history[1] to history[5] may keep values of the previous arc. They are not read, because
// decompress uses one entry more per step and shifts a fresh value into each place first.
void NumDiff::restart(const Reset& reset) {
    history[0] = reset.value;
    count = 0;
    order = reset.order;
}

// The effective order m grows by one per step until it reaches the arc's order. After a reset
// "3&100", the differences 5, 2, 1 give 5 + 100 = 105, then 2 + 2*105 - 100 = 112, then 1 + 3*112
// - 3*105 + 100 = 122. The order must stay within 1 to 6, as parse_reset ensures, since m indexes
// both kWeights and history.
std::expected<std::int64_t, error::Error> NumDiff::decompress(std::int64_t difference) {
    const unsigned m = count < order ? count + 1 : count;
    std::int64_t x = difference;
    bool overflow = false;
    for (unsigned j = 0; j < m; ++j) {
        std::int64_t term = 0;
        // The builtins store a wrapped result on overflow, so the loop can run on with defined
        // values and report once at the end, before the history is touched.
        overflow |= __builtin_mul_overflow(kWeights[m][j], history[j], &term);
        overflow |= (j % 2 == 0) ? __builtin_add_overflow(x, term, &x) : __builtin_sub_overflow(x, term, &x);
    }
    if (overflow) {
        return std::unexpected(crinex_error("CRINEX " + validate::ArithmeticError{kDifferenceName}.message()));
    }
    std::memmove(history + 1, history, 5 * sizeof(std::int64_t));
    history[0] = x;
    count = m;
    return x;
}

void TextDiff::apply(std::string_view difference) {
    // Bytes beyond the old state are first copied in as they are; the walk
    // below then treats them like any other position ("&" becomes a blank).
    if (difference.size() > state_.size()) state_.append(difference.substr(state_.size()));
    // Taken after the append, which may move the buffer. With the state "ABC", the difference "
    // &XY" first extends it to "ABCY" and then leaves "A XY".
    char* s = state_.data();
    for (std::size_t i = 0; i < difference.size(); ++i) {
        const char c = difference[i];
        if (c == ' ') continue;
        s[i] = c == '&' ? ' ' : c;
    }
}

std::string TextDiff::decompress(std::string_view difference) {
    apply(difference);
    std::string out;
    // Only the copy is made valid UTF-8. The state keeps its raw bytes, because a replacement
    // character could change the length and shift later differences to wrong positions.
    append_utf8_lossy(out, state_);
    return out;
}

bool is_ascii(std::string_view bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Tests the top bit of eight bytes at once, which works in either byte order; memcpy allows
    // any alignment. The loop below takes the last zero to seven bytes, and an empty text counts
    // as ASCII.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i) {
        if (p[i] & 0x80) return false;
    }
    return true;
}


}  // namespace veldrian_core::crinex
