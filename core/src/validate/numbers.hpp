// Strict parsing of numeric text fields and small numeric guards shared by
// the format readers, writers and integrators. Every refusal is a typed
// FieldError; nothing here throws, logs or keeps state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "validate/field_error.hpp"

namespace veldrian_core::validate {

// Unicode White_Space property (tab..carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t code_point);
// Trims white space at both ends of UTF-8 text. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

// Decimal floating-point field: optional sign, inf/infinity/nan (refused as
// NonFinite), or digits with at most one point and an optional exponent.
// Fortran exponents (D or d) are read as e. Correctly rounded; a value too
// small for a double reads as zero of the same sign, one too large is
// NonFinite.
std::expected<double, FieldError> strict_f64(std::string_view text, const char* field);

// Integer field: optional + (or - for signed T), then ASCII digits only.
// Instantiated for the eight fixed-width integer types (std::size_t is
// std::uint64_t on the supported platforms).
template <class T>
std::expected<T, FieldError> strict_int(std::string_view text, const char* field);

extern template std::expected<std::int8_t, FieldError> strict_int<std::int8_t>(std::string_view, const char*);
extern template std::expected<std::uint8_t, FieldError> strict_int<std::uint8_t>(std::string_view, const char*);
extern template std::expected<std::int16_t, FieldError> strict_int<std::int16_t>(std::string_view, const char*);
extern template std::expected<std::uint16_t, FieldError> strict_int<std::uint16_t>(std::string_view, const char*);
extern template std::expected<std::int32_t, FieldError> strict_int<std::int32_t>(std::string_view, const char*);
extern template std::expected<std::uint32_t, FieldError> strict_int<std::uint32_t>(std::string_view, const char*);
extern template std::expected<std::int64_t, FieldError> strict_int<std::int64_t>(std::string_view, const char*);
extern template std::expected<std::uint64_t, FieldError> strict_int<std::uint64_t>(std::string_view, const char*);

// The vector unchanged when all three components are finite, else NonFinite.
std::expected<std::array<double, 3>, FieldError> finite_vec3(const std::array<double, 3>& v, const char* field);

// Whether a quantity derived from finite numbers (a product such as dt n, a
// quotient, a unit conversion, a whole result) has left the doubles: true
// when `derived` is not finite although every one of `operands` is. A check
// that refuses a non-finite argument tests what it derives from that
// argument here too, and refuses an overflow with the argument's own
// message. `operands` name the inputs the caller lets through unchecked: a
// NaN or infinity among them is theirs to pass on, not an overflow.
bool overflowed(double derived, std::initializer_list<double> operands = {}) noexcept;
// True when any of `derived` is not finite (every operand already checked).
bool overflowed(std::span<const double> derived) noexcept;

// value limited to [-limit, limit]; NaN stays NaN. A NaN limit gives
// NonFinite and a negative limit Negative, both on field "limit": such a
// bound has no meaning and is refused rather than guessed at.
std::expected<double, FieldError> clamp_magnitude(double value, double limit);

// Whether `value` survives being written with `decimals` fixed decimals (and,
// when enforce_width, within `width` bytes) and read back. Non-finite values
// answer true: callers judge finiteness themselves.
bool representable_in_fixed_field(bool enforce_width, unsigned width, unsigned decimals, double value);

// Whole seconds and the sub-second count in units of 10^-digits s.
struct DecimalSeconds {
    std::int64_t whole_s = 0;
    __int128 subseconds = 0;
    friend bool operator==(const DecimalSeconds&, const DecimalSeconds&) = default;
};

// Exact split of a decimal seconds text such as "59.9999995" (not trimmed).
// The fraction is rounded half up on its first dropped digit with no carry
// into the whole part, so the count may equal 10^digits. A negative text with
// zero whole part gives a strictly negative count. Refusals are FloatParse on
// "civil datetime" with the whole text. `digits` must lie in 1..=38 (larger
// counts do not fit 128 bits); anything else is OutOfRange on "digits".
std::expected<DecimalSeconds, FieldError> decimal_second_to_subseconds(std::string_view text, unsigned digits);

// Incremental form of require_strictly_increasing for values produced on the
// fly: feed values in order, stop at the first error.
class StrictlyIncreasing {
public:
    explicit StrictlyIncreasing(const char* field) : field_(field) {}
    std::expected<void, FieldError> push(double value);

private:
    const char* field_;
    double previous_ = 0.0;
    bool have_previous_ = false;
};

// Each value finite (else NonFinite) and each strictly greater than the one
// before (else OutOfRange with min = previous, max = next, upper exclusive).
std::expected<void, FieldError> require_strictly_increasing(std::span<const double> values, const char* field);

// Same over any range, mapping each element to its number with `key`.
template <class Range, class Key>
std::expected<void, FieldError> require_strictly_increasing(const Range& items, Key&& key, const char* field) {
    StrictlyIncreasing walk(field);
    for (const auto& item : items) {
        if (auto r = walk.push(static_cast<double>(key(item))); !r) return r;
    }
    return {};
}

}  // namespace veldrian_core::validate
