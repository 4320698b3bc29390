// The three primitives every Compact RINEX line is written in: the arc-reset
// token, the numeric difference arc and the differenced text. The decoder
// and the encoder share them, so both agree on one statement of the format.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "format/utf8.hpp"

namespace veldrian_core::crinex {

// "k&v": an arc that starts again with difference order k at value v.
struct Reset {
    unsigned order = 1;
    std::int64_t value = 0;
    friend bool operator==(const Reset&, const Reset&) = default;
};

// None when the field holds no "&"; the reset, or the refusal of a malformed
// one ("CRINEX reset order in ... invalid" and its siblings).
std::expected<std::optional<Reset>, error::Error> parse_reset(std::string_view field);

// One numeric arc: an observation of one satellite, or the clock.
struct NumDiff {
    std::int64_t history[6] = {0, 0, 0, 0, 0, 0};  // most recent first
    unsigned count = 0;                            // steps since the arc began, capped at order
    unsigned order = 1;                            // 1..=6

    // The arc as a reset leaves it: h1 = value, count 0.
    static NumDiff start(const Reset& reset);
    void restart(const Reset& reset);

    // Applies one difference. An overflow anywhere in the sum refuses the
    // step with "CRINEX crinex numeric difference integer arithmetic
    // overflow" and leaves the arc as it was.
    std::expected<std::int64_t, error::Error> decompress(std::int64_t difference);
};

// One differenced text (an epoch line, a flag text, the picosecond text). The
// state is raw bytes and never shrinks by itself.
class TextDiff {
public:
    // Blank keeps a byte, "&" blanks it, any other byte replaces it; bytes
    // beyond the state extend it. Returns the whole state read as UTF-8 with
    // invalid sequences replaced.
    std::string decompress(std::string_view difference);
    // The same, without building the text.
    void apply(std::string_view difference);
    void force_init(std::string_view text) { state_.assign(text); }

    const std::string& bytes() const { return state_; }
    std::string& bytes_mut() { return state_; }
    void clear() { state_.clear(); }

private:
    std::string state_;
};

using format::append_utf8_lossy;
bool is_ascii(std::string_view bytes);

// The epoch, clock and data lines of the body never hold a control byte, in
// either direction: a carriage return in a flag text would end a decoded line
// and be read back as its terminator, so the text could not come back whole.
using format::control_byte_at;

// A signed 64-bit decimal integer, optional "+" or "-", digits only; none for
// anything else (a lone sign, an empty text, an overflow).
std::optional<std::int64_t> parse_i64(std::string_view text);

// Trimmed of Unicode white space, with the common all-ASCII edges handled
// without decoding.
std::string_view trim_ws(std::string_view text);

// The parse variant of the core error.
error::Error crinex_error(std::string message);

}  // namespace veldrian_core::crinex
