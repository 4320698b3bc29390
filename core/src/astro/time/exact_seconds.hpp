// Exact numbers of seconds: an unbounded natural number and a signed value
// over a denominator 2^twos * 10^tens. Every finite double (a binary
// fraction) and every decimal text (a decimal fraction) is held exactly, so
// epochs, binary offsets and decimal spans add and subtract without rounding;
// a double comes out only at the end, through one correctly rounded division.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldrian_core::astro::time::exact {

using i128 = __int128;
using u128 = unsigned __int128;

// An unsigned integer of any size, 64-bit limbs least significant first.
// Four limbs live inside the value, so magnitudes below 2^256 never
// allocate. Always trimmed: the top limb is never zero, and zero has no limbs.
class Natural {
public:
    Natural() = default;
    Natural(const Natural& other);
    Natural(Natural&& other) noexcept;
    Natural& operator=(const Natural& other);
    Natural& operator=(Natural&& other) noexcept;
    ~Natural() = default;

    static Natural from_u64(std::uint64_t value);
    static Natural from_u128(u128 value);

    bool is_zero() const noexcept { return size_ == 0; }
    std::size_t limb_count() const noexcept { return size_; }
    std::span<const std::uint64_t> limbs() const noexcept { return {data(), size_}; }
    // Number of significant bits; 0 for zero.
    std::uint64_t bit_length() const noexcept;
    // Number of trailing zero bits; 0 for zero.
    std::uint64_t trailing_zeros() const noexcept;
    bool is_even() const noexcept { return size_ == 0 || (data()[0] & 1u) == 0; }
    // The value when it fits 128 bits.
    std::optional<u128> to_u128() const noexcept;

    // The value times 2^shift.
    Natural shl(std::uint64_t shift) const;
    // The value divided by 2^shift, rounded down (in place).
    void shr_in_place(std::uint64_t shift);
    // The value times `factor` (in place).
    void mul_small(std::uint64_t factor);
    // Divides in place by a non-zero divisor and returns the remainder.
    std::uint64_t div_small(std::uint64_t divisor);
    // The remainder modulo a non-zero divisor.
    std::uint64_t mod_small(std::uint64_t divisor) const noexcept;
    // this += other.
    void add_assign(const Natural& other);
    // this -= other; requires this >= other.
    void sub_assign(const Natural& other);

    // -1, 0 or +1 as a is below, equal to or above b.
    static int compare(const Natural& a, const Natural& b) noexcept;

    friend bool operator==(const Natural& a, const Natural& b) noexcept {
        return compare(a, b) == 0;
    }

private:
    const std::uint64_t* data() const noexcept {
        return size_ <= kInline ? inline_.data() : heap_.data();
    }
    std::uint64_t* data() noexcept { return size_ <= kInline ? inline_.data() : heap_.data(); }
    // Changes the number of limbs, keeping the low ones; new limbs are zero.
    void resize(std::size_t count);
    void trim() noexcept;

    static constexpr std::size_t kInline = 4;
    std::size_t size_ = 0;
    std::array<std::uint64_t, kInline> inline_{};
    std::vector<std::uint64_t> heap_;
};

// An exact signed number of seconds:
// (negative ? -1 : 1) * magnitude / (2^twos * 10^tens).
// Never reduced; every operation acts on the value, not the representation.
// There is no negative zero.
struct ExactSeconds {
    Natural magnitude;
    std::uint32_t twos = 0;
    std::uint32_t tens = 0;
    bool negative = false;

    // The exact binary value of a double; none for NaN and infinities.
    static std::optional<ExactSeconds> from_f64(double x);
    // The value of the double's shortest round-trip decimal; none for NaN and
    // infinities.
    static std::optional<ExactSeconds> from_shortest_decimal(double x);
    // An integer number of seconds.
    static ExactSeconds from_i128(i128 value);
    // `digits` over 10^tens, with the sign of `digits`.
    static ExactSeconds from_scaled_decimal(i128 digits, std::uint32_t tens);

    static ExactSeconds add(const ExactSeconds& a, const ExactSeconds& b);
    static ExactSeconds sub(const ExactSeconds& a, const ExactSeconds& b);
    // The general (unbounded) path of `add`, over the common denominator
    // 2^twos * 10^tens, which must be at least each operand's.
    static ExactSeconds add_wide(const ExactSeconds& a, const ExactSeconds& b, std::uint32_t twos,
                                 std::uint32_t tens);
    // The magnitude rewritten over 2^twos * 10^tens (at least the value's own).
    static Natural magnitude_over(const ExactSeconds& value, std::uint32_t twos,
                                  std::uint32_t tens);
    // value / divisor rounded to the nearest double, ties to even; divisor
    // must not be zero.
    static double div_to_f64(const ExactSeconds& value, std::uint64_t divisor);

    ExactSeconds negated() const;
    bool is_zero() const noexcept { return magnitude.is_zero(); }
    // -1, 0 or +1: the sign of the value.
    int sign() const noexcept { return magnitude.is_zero() ? 0 : (negative ? -1 : 1); }
};

// -1, 0 or +1 as a is below, equal to or above b, by value.
int compare_exact(const ExactSeconds& a, const ExactSeconds& b);

// The part of a decimal value finer than one attosecond:
// digits * 10^-(18 + places) seconds. Canonical: within [-1/2, +1/2)
// attosecond, non-zero digits never end in 0, zero is (0, 0).
struct Residue {
    std::int64_t digits = 0;
    std::uint16_t places = 0;

    bool is_zero() const noexcept { return digits == 0; }
    // The residue in seconds, exactly.
    ExactSeconds exact_seconds() const;
    friend bool operator==(const Residue&, const Residue&) = default;
};

// A double split into whole attoseconds and a canonical residue; together
// exactly the value of its shortest decimal.
struct AttosecondSplit {
    i128 attoseconds = 0;
    Residue residue;
};

// The digits and decimal exponent of a finite double's shortest round-trip
// decimal: x = (negative ? -1 : 1) * 0.d1...dk * 10^point. Zero has the
// single digit "0" and point 1.
struct ShortestDecimal {
    std::string digits;
    std::int32_t point = 0;
    bool negative = false;
};

// None for NaN and infinities.
std::optional<ShortestDecimal> shortest_decimal(double x);

// The positional text of the shortest round-trip decimal: never an exponent,
// an integral value without a point, "-" before negative values and -0.0.
// Non-finite values give "nan", "inf" and "-inf".
std::string shortest_decimal_text(double x);

// None for NaN, infinities and attosecond totals beyond signed 128 bits.
std::optional<AttosecondSplit> attoseconds_of_shortest_decimal(double x);

// The double nearest to an unsigned 128-bit integer, ties to even.
double u128_to_f64(u128 value) noexcept;

// The magnitude of v, the most negative value's included.
constexpr u128 unsigned_abs(i128 v) noexcept {
    return v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v);
}

inline constexpr std::int64_t kAttosecondsPerSecond = 1'000'000'000'000'000'000;

}  // namespace veldrian_core::astro::time::exact
