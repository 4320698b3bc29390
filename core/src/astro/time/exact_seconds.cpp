/*
 * Does exact arithmetic on signed numbers of seconds held as magnitude / (2^twos * 10^tens), so
 * binary doubles and decimals both fit without rounding. Values enter through the from_ functions,
 * are added, subtracted or compared over a common denominator, and leave through div_to_f64, which
 * rounds once. Each of those operations first tries 128-bit integers and falls back to the
 * unbounded Natural, with the same result by either path. Fractions are not reduced, so equal
 * values may differ in their fields and have to be compared with compare_exact. The last functions
 * turn a double into its shortest decimal, as text or as attoseconds plus a residue.
 */
#include "astro/time/exact_seconds.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace veldrian_core::astro::time::exact {

namespace {

constexpr std::uint64_t kTenPow19 = 10'000'000'000'000'000'000ULL;

// 10^r for r <= 19, by binary powering.
std::uint64_t pow10_u64(std::uint32_t r) noexcept {
    std::uint64_t result = 1;
    std::uint64_t base = 10;
    while (r != 0) {
        // The set bits of r pick the squares to multiply: r = 5 is binary 101, so the result is 10
        // * 10^4.
        if ((r & 1u) != 0) result *= base;
        r >>= 1;
        if (r != 0) base *= base;
    }
    return result;
}

// Entries 10^0 to 10^38, the last power of ten below 2^128. The multiplication after the final
// entry wraps, which is harmless for an unsigned type because that product is never stored.
constexpr std::array<u128, 39> kPow10 = [] {
    std::array<u128, 39> table{};
    u128 v = 1;
    for (auto& t : table) {
        t = v;
        v *= 10;
    }
    return table;
}();

// 10^r in 128 bits, none when it does not fit (r > 38).
std::optional<u128> pow10_u128(std::uint64_t r) noexcept {
    if (r > 38) return std::nullopt;
    return kPow10[r];
}

std::uint32_t bit_length_u128(u128 v) noexcept {
    const auto hi = static_cast<std::uint64_t>(v >> 64);
    if (hi != 0) return 128u - static_cast<std::uint32_t>(std::countl_zero(hi));
    const auto lo = static_cast<std::uint64_t>(v);
    // For zero countl_zero gives 64, so the length comes out as 0.
    return 64u - static_cast<std::uint32_t>(std::countl_zero(lo));
}

std::uint32_t trailing_zeros_u128(u128 v) noexcept {
    const auto lo = static_cast<std::uint64_t>(v);
    if (lo != 0) return static_cast<std::uint32_t>(std::countr_zero(lo));
    return 64u + static_cast<std::uint32_t>(std::countr_zero(static_cast<std::uint64_t>(v >> 64)));
}

// value * 2^shift * 10^tens in 128 bits, none on any overflow.
std::optional<u128> scale_u128(u128 value, std::uint64_t shift, std::uint64_t tens) noexcept {
    // Zero fits at any scale, so it must be answered before the range checks below could reject a
    // large shift or power.
    if (value == 0) return u128{0};
    if (shift == 0 && tens == 0) return value;
    if (shift > 127) return std::nullopt;
    // The top `shift` bits must be clear or the left shift would drop them. The test on shift
    // keeps a shift by the full 128 bits, which is undefined, from being evaluated.
    if (shift != 0 && (value >> (128 - shift)) != 0) return std::nullopt;
    value <<= shift;
    if (tens == 0) return value;
    const auto power = pow10_u128(tens);
    if (!power) return std::nullopt;
    u128 product = 0;
    if (__builtin_mul_overflow(value, *power, &product)) return std::nullopt;
    return product;
}

// The magnitude as 128 bits when it has at most two limbs.
std::optional<u128> small_magnitude(const Natural& n) noexcept { return n.to_u128(); }

// Both magnitudes over the common denominator 2^twos * 10^tens in 128 bits
// each; none when either does not fit.
struct ScaledPair {
    u128 a = 0;
    u128 b = 0;
};

std::optional<ScaledPair> scaled_pair(const ExactSeconds& a, const ExactSeconds& b, std::uint32_t twos,
                                      std::uint32_t tens) noexcept {
    const auto xa = small_magnitude(a.magnitude);
    const auto xb = small_magnitude(b.magnitude);
    if (!xa || !xb) return std::nullopt;
    // The subtractions are unsigned, so twos and tens must be at least those of both operands;
    // callers pass the maxima. For 1/2 and 3/10 over 2^1 * 10^1 the pair is 10 and 6.
    const auto sa = scale_u128(*xa, twos - a.twos, tens - a.tens);
    const auto sb = scale_u128(*xb, twos - b.twos, tens - b.tens);
    if (!sa || !sb) return std::nullopt;
    return ScaledPair{*sa, *sb};
}

void multiply_by_power_of_ten(Natural& m, std::uint64_t remaining) {
    if (m.is_zero()) return;
    // Takes 19 powers at a time, the most that one 64-bit factor holds. The rest is 0 to 18, and a
    // rest of 0 multiplies by 1.
    while (remaining > 18) {
        m.mul_small(kTenPow19);
        remaining -= 19;
    }
    m.mul_small(pow10_u64(static_cast<std::uint32_t>(remaining)));
}

}  // namespace

// ---------------------------------------------------------------- Natural

// Limbs beyond the inline ones live in heap_; a value that fits inline
// never touches it, so copies and moves of small values stay inline.
Natural::Natural(const Natural& other) : size_(other.size_), inline_(other.inline_) {
    // Storage follows size_ alone: above kInline the limbs are in heap_, otherwise in inline_,
    // least significant limb first. Every operation has to keep size_ and the storage in step.
    if (other.size_ > kInline) heap_ = other.heap_;
}

Natural& Natural::operator=(const Natural& other) {
    if (this != &other) {
        size_ = other.size_;
        inline_ = other.inline_;
        if (other.size_ > kInline) {
            heap_ = other.heap_;
        } else {
            heap_.clear();
        }
    }
    return *this;
}

Natural::Natural(Natural&& other) noexcept : size_(other.size_), inline_(other.inline_) {
    if (other.size_ > kInline) {
        heap_ = std::move(other.heap_);
        other.heap_.clear();
    }
    // The source is left as a valid zero; with its old size it would claim limbs that have moved
    // away.
    other.size_ = 0;
}

Natural& Natural::operator=(Natural&& other) noexcept {
    if (this != &other) {
        size_ = other.size_;
        inline_ = other.inline_;
        if (other.size_ > kInline) {
            heap_ = std::move(other.heap_);
            other.heap_.clear();
        } else {
            heap_.clear();
        }
        other.size_ = 0;
    }
    return *this;
}

// Zero is held as no limbs at all, which is why size_ stays 0 here.
Natural Natural::from_u64(std::uint64_t value) {
    Natural n;
    if (value != 0) {
        n.size_ = 1;
        n.inline_[0] = value;
    }
    return n;
}

Natural Natural::from_u128(u128 value) {
    Natural n;
    const auto lo = static_cast<std::uint64_t>(value);
    const auto hi = static_cast<std::uint64_t>(value >> 64);
    n.inline_[0] = lo;
    n.inline_[1] = hi;
    // The size counts only up to the highest nonzero limb, since compare and bit_length rely on
    // the top limb being nonzero.
    n.size_ = hi != 0 ? 2 : (lo != 0 ? 1 : 0);
    return n;
}

// Changes the limb count, keeping the low limbs and filling new ones with zero. Crossing kInline
// moves the limbs between inline_ and heap_, so a pointer taken from data() before the call must
// not be used after it.
void Natural::resize(std::size_t count) {
    const std::size_t old = size_;
    if (count <= kInline) {
        if (old > kInline) {
            std::copy_n(heap_.begin(), count, inline_.begin());
            heap_.clear();
        } else {
            // Inline limbs above the old size may hold leftovers from a larger value, so they are
            // cleared before they count again.
            for (std::size_t i = old; i < count; ++i) inline_[i] = 0;
        }
    } else if (old <= kInline) {
        heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(old));
        heap_.resize(count, 0);
    } else {
        heap_.resize(count, 0);
    }
    size_ = count;
}

// Drops zero limbs from the top, restoring the one representation per value that compare needs.
void Natural::trim() noexcept {
    std::size_t n = size_;
    const std::uint64_t* d = data();
    while (n > 0 && d[n - 1] == 0) --n;
    if (n != size_) resize(n);  // shrinking never allocates
}

std::uint64_t Natural::bit_length() const noexcept {
    if (size_ == 0) return 0;
    const std::uint64_t top = data()[size_ - 1];
    // All limbs below the top one count in full; two limbs with a top limb of 1 give 64 + 1 = 65
    // bits.
    return 64u * (size_ - 1u) + (64u - static_cast<std::uint64_t>(std::countl_zero(top)));
}

// Returns 0 for zero as well as for odd values, so a caller that must tell them apart has to test
// for zero itself.
std::uint64_t Natural::trailing_zeros() const noexcept {
    const std::uint64_t* d = data();
    for (std::size_t i = 0; i < size_; ++i) {
        if (d[i] != 0) return 64u * i + static_cast<std::uint64_t>(std::countr_zero(d[i]));
    }
    return 0;
}

std::optional<u128> Natural::to_u128() const noexcept {
    if (size_ > 2) return std::nullopt;
    const std::uint64_t* d = data();
    u128 v = 0;
    if (size_ >= 1) v = d[0];
    if (size_ == 2) v |= static_cast<u128>(d[1]) << 64;
    return v;
}

Natural Natural::shl(std::uint64_t shift) const {
    if (is_zero()) return {};
    const std::uint64_t whole = shift / 64;
    const unsigned bits = static_cast<unsigned>(shift % 64);
    Natural r;
    // One limb more than the whole-limb shift needs, for the bits pushed out of the top limb; trim
    // removes it when it stays empty. The loop ORs into the limbs and so depends on resize having
    // zeroed them.
    r.resize(static_cast<std::size_t>(size_ + whole + 1));
    const std::uint64_t* src = data();
    std::uint64_t* dst = r.data();
    for (std::size_t i = 0; i < size_; ++i) {
        dst[i + whole] |= src[i] << bits;
        // With bits at 0 the right shift would be by 64, which is undefined, and there is nothing
        // to carry over.
        if (bits != 0) dst[i + whole + 1] |= src[i] >> (64 - bits);
    }
    r.trim();
    return r;
}

void Natural::shr_in_place(std::uint64_t shift) {
    const std::uint64_t whole = shift / 64;
    const unsigned bits = static_cast<unsigned>(shift % 64);
    if (whole >= size_) {
        resize(0);
        return;
    }
    std::uint64_t* d = data();
    const std::size_t kept = static_cast<std::size_t>(size_ - whole);
    // Working upwards is what makes this possible in place: each step reads only limbs at or above
    // the one it writes.
    for (std::size_t i = 0; i < kept; ++i) {
        std::uint64_t v = d[i + whole] >> bits;
        if (bits != 0 && i + whole + 1 < size_) v |= d[i + whole + 1] << (64 - bits);
        d[i] = v;
    }
    resize(kept);
    trim();
}

void Natural::mul_small(std::uint64_t factor) {
    if (is_zero()) return;
    if (factor == 0) {
        resize(0);
        return;
    }
    std::uint64_t carry = 0;
    std::uint64_t* d = data();
    for (std::size_t i = 0; i < size_; ++i) {
        // Cannot overflow: (2^64 - 1)^2 + (2^64 - 1) is still below 2^128.
        const u128 p = static_cast<u128>(d[i]) * factor + carry;
        d[i] = static_cast<std::uint64_t>(p);
        carry = static_cast<std::uint64_t>(p >> 64);
    }
    if (carry != 0) {
        resize(size_ + 1u);
        // data() is fetched again because the resize may have moved the limbs to the heap.
        data()[size_ - 1] = carry;
    }
}

// Long division from the top limb down, leaving the quotient in place and returning the remainder.
// The running remainder stays below the divisor, so each partial quotient fits one limb.
std::uint64_t Natural::div_small(std::uint64_t divisor) {
    std::uint64_t rem = 0;
    std::uint64_t* d = data();
    for (std::size_t i = size_; i-- > 0;) {
        const u128 cur = (static_cast<u128>(rem) << 64) | d[i];
        d[i] = static_cast<std::uint64_t>(cur / divisor);
        rem = static_cast<std::uint64_t>(cur % divisor);
    }
    trim();
    return rem;
}

std::uint64_t Natural::mod_small(std::uint64_t divisor) const noexcept {
    std::uint64_t rem = 0;
    const std::uint64_t* d = data();
    for (std::size_t i = size_; i-- > 0;) {
        const u128 cur = (static_cast<u128>(rem) << 64) | d[i];
        rem = static_cast<std::uint64_t>(cur % divisor);
    }
    return rem;
}

void Natural::add_assign(const Natural& other) {
    // Growing this number would also grow `other` if they were the same object, so doubling works
    // from a copy.
    if (this == &other) {
        const Natural copy = other;
        add_assign(copy);
        return;
    }
    const std::size_t n = std::max<std::size_t>(size_, other.size_);
    // The extra limb takes the final carry, and resizing comes before data() so that the pointer
    // stays valid through the loop.
    resize(n + 1);
    std::uint64_t* d = data();
    const std::uint64_t* o = other.data();
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < n + 1; ++i) {
        const u128 s = static_cast<u128>(d[i]) + (i < other.size_ ? o[i] : 0) + carry;
        d[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    trim();
}

// Requires *this >= other: a borrow out of the top limb is dropped, and limbs of `other` beyond
// size_ are not read. Callers compare first and subtract the smaller from the larger.
void Natural::sub_assign(const Natural& other) {
    if (this == &other) {
        resize(0);
        return;
    }
    std::uint64_t* d = data();
    const std::uint64_t* o = other.data();
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        const std::uint64_t sub = i < other.size_ ? o[i] : 0;
        const std::uint64_t t = d[i] - sub;
        const std::uint64_t b1 = d[i] < sub ? 1u : 0u;
        const std::uint64_t r = t - borrow;
        const std::uint64_t b2 = t < borrow ? 1u : 0u;
        d[i] = r;
        // At most one of the two borrows occurs: if d[i] < sub, the wrapped t is at least 1 and
        // cannot be below a borrow of 1.
        borrow = b1 | b2;
    }
    trim();
}

int Natural::compare(const Natural& a, const Natural& b) noexcept {
    // More limbs means a larger value only because both numbers are trimmed.
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    const std::uint64_t* x = a.data();
    const std::uint64_t* y = b.data();
    for (std::size_t i = a.size_; i-- > 0;) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

// ----------------------------------------------------------- ExactSeconds

std::optional<ExactSeconds> ExactSeconds::from_f64(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const auto biased = static_cast<std::int32_t>((bits >> 52) & 0x7ff);
    const bool sign = (bits >> 63) != 0;
    // Normal doubles have an implicit leading bit; a biased exponent of 0 marks zero and
    // subnormals, which have none and share the exponent -1074.
    const std::uint64_t significand = biased != 0 ? fraction | (std::uint64_t{1} << 52) : fraction;
    const std::int32_t exponent = biased != 0 ? biased - 1075 : -1074;

    ExactSeconds out;
    const Natural m = Natural::from_u64(significand);
    if (exponent < 0) {
        out.magnitude = m;
        // Left unreduced: 0.5 becomes 2^52 over 2^53.
        out.twos = static_cast<std::uint32_t>(-exponent);
    } else {
        out.magnitude = m.shl(static_cast<std::uint64_t>(exponent));
    }
    // Negative zero becomes plain zero, because a zero here never carries a sign.
    out.negative = sign && significand != 0;
    return out;
}

namespace {

// The significant digits of a positive finite double's shortest round-trip
// decimal, without trailing zeros, and the power of ten after them:
// x = digits * 10^(point - count).
struct DigitRun {
    char text[32];
    std::size_t count = 0;
    // Where the decimal point falls, counted from the first digit: 86400.5 has the digits 864005,
    // count 6 and point 5.
    std::int32_t point = 0;
};

DigitRun shortest_digits(double magnitude) noexcept {
    // The scientific form without a precision is the shortest round-trip
    // representation, nearest to the binary value among those of its length.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    DigitRun run;
    const char* c = buf;
    for (; c != res.ptr && *c != 'e'; ++c) {
        if (*c != '.') run.text[run.count++] = *c;
    }
    while (run.count > 1 && run.text[run.count - 1] == '0') --run.count;
    int exponent = 0;
    const char* e = c == res.ptr ? c : c + 1;
    // from_chars does not accept a leading plus sign, which to_chars writes for exponents of zero
    // and above.
    if (e != res.ptr && *e == '+') ++e;
    std::from_chars(e, res.ptr, exponent);
    run.point = exponent + 1;
    return run;
}

// Integers below 2^53 are their own shortest decimal.
constexpr double kExactIntegers = 9007199254740992.0;

}  // namespace

std::optional<ExactSeconds> ExactSeconds::from_shortest_decimal(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    ExactSeconds out;
    if (x == 0.0) return out;
    const double magnitude = std::fabs(x);
    // Skips the text conversion for whole numbers in this range, giving the same value as the
    // digits would.
    if (magnitude < kExactIntegers && magnitude == std::floor(magnitude)) {
        out.magnitude = Natural::from_u64(static_cast<std::uint64_t>(magnitude));
        out.negative = x < 0.0;
        return out;
    }
    // All digits of the positional text read as one integer: the significant
    // digits followed by the zeros before the point; the fraction digits
    // (leading zeros included) set the power of ten.
    const DigitRun run = shortest_digits(magnitude);
    std::uint64_t digits = 0;
    // A shortest double decimal has at most 17 significant digits, so the integer fits 64 bits.
    for (std::size_t i = 0; i < run.count; ++i) digits = digits * 10 + static_cast<std::uint64_t>(run.text[i] - '0');
    const auto k = static_cast<std::int64_t>(run.count);
    const std::int64_t p = run.point;
    out.magnitude = Natural::from_u64(digits);
    if (p >= k) {
        multiply_by_power_of_ten(out.magnitude, static_cast<std::uint64_t>(p - k));
    } else {
        // For 0.1 the digits are 1 with count 1 and point 0, giving 1 / 10^1; for 86400.5 it is
        // 864005 / 10^1.
        out.tens = static_cast<std::uint32_t>(k - p);
    }
    out.negative = std::signbit(x) && !out.magnitude.is_zero();
    return out;
}

ExactSeconds ExactSeconds::from_scaled_decimal(i128 digits, std::uint32_t tens) {
    ExactSeconds out;
    out.magnitude = Natural::from_u128(unsigned_abs(digits));
    out.tens = tens;
    out.negative = digits < 0;
    return out;
}

ExactSeconds ExactSeconds::from_i128(i128 value) { return from_scaled_decimal(value, 0); }

Natural ExactSeconds::magnitude_over(const ExactSeconds& value, std::uint32_t twos,
                                     std::uint32_t tens) {
    // Both scales must be at least the value's own, as the differences are unsigned and would
    // wrap.
    Natural m = value.magnitude.shl(twos - value.twos);
    multiply_by_power_of_ten(m, tens - value.tens);
    return m;
}

ExactSeconds ExactSeconds::add_wide(const ExactSeconds& a, const ExactSeconds& b,
                                    std::uint32_t twos, std::uint32_t tens) {
    Natural ma = magnitude_over(a, twos, tens);
    Natural mb = magnitude_over(b, twos, tens);
    ExactSeconds out;
    out.twos = twos;
    out.tens = tens;
    if (a.negative == b.negative) {
        ma.add_assign(mb);
        out.magnitude = std::move(ma);
        out.negative = a.negative;
    } else {
        // Opposite signs subtract the smaller magnitude from the larger and take the larger one's
        // sign. Equal magnitudes leave `out` at zero.
        const int c = Natural::compare(ma, mb);
        if (c > 0) {
            ma.sub_assign(mb);
            out.magnitude = std::move(ma);
            out.negative = a.negative;
        } else if (c < 0) {
            mb.sub_assign(ma);
            out.magnitude = std::move(mb);
            out.negative = b.negative;
        }
    }
    if (out.magnitude.is_zero()) out.negative = false;
    return out;
}

namespace {

// a + b, or a - b when `subtract`: the fixed-width path where both
// magnitudes and the sum fit 128 bits over the common denominator, the
// unbounded one otherwise.
ExactSeconds add_signed(const ExactSeconds& a, const ExactSeconds& b, bool subtract) {
    // Subtraction is addition with b's sign flipped, so only this flag differs between the two on
    // the fixed-width path.
    const bool b_negative = b.negative != subtract;
    if (a.is_zero()) {
        ExactSeconds out = b;
        // A zero b must keep its clear sign; flipping it would make a negative zero.
        if (!b.is_zero()) out.negative = b_negative;
        return out;
    }
    if (b.is_zero()) return a;
    const std::uint32_t twos = std::max(a.twos, b.twos);
    const std::uint32_t tens = std::max(a.tens, b.tens);
    if (const auto s = scaled_pair(a, b, twos, tens)) {
        ExactSeconds out;
        out.twos = twos;
        out.tens = tens;
        if (a.negative == b_negative) {
            u128 sum = 0;
            // Two scaled magnitudes may each fit 128 bits while their sum does not; control then
            // falls through to add_wide, which starts over from a and b.
            if (!__builtin_add_overflow(s->a, s->b, &sum)) {
                out.magnitude = Natural::from_u128(sum);
                out.negative = a.negative;
                return out;
            }
        } else {
            if (s->a > s->b) {
                out.magnitude = Natural::from_u128(s->a - s->b);
                out.negative = a.negative;
            } else if (s->b > s->a) {
                out.magnitude = Natural::from_u128(s->b - s->a);
                out.negative = b_negative;
            }
            // A difference of two 128-bit magnitudes always fits, so this branch needs no
            // fallback. Equal magnitudes return zero but keep the common twos and tens.
            return out;
        }
    }
    if (!subtract) return ExactSeconds::add_wide(a, b, twos, tens);
    return ExactSeconds::add_wide(a, b.negated(), twos, tens);
}

}  // namespace

ExactSeconds ExactSeconds::add(const ExactSeconds& a, const ExactSeconds& b) { return add_signed(a, b, false); }

ExactSeconds ExactSeconds::negated() const {
    ExactSeconds out = *this;
    if (!out.magnitude.is_zero()) out.negative = !out.negative;
    return out;
}

ExactSeconds ExactSeconds::sub(const ExactSeconds& a, const ExactSeconds& b) { return add_signed(a, b, true); }

// Rounds to nearest with ties to even, using integers only. Values below 2^53 convert exactly.
double u128_to_f64(u128 value) noexcept {
    if ((value >> 53) == 0) return static_cast<double>(static_cast<std::uint64_t>(value));
    const std::uint32_t length = bit_length_u128(value);
    const std::uint32_t shift = length - 53;
    auto m = static_cast<std::uint64_t>(value >> shift);
    const u128 rest = value & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    // 2^53 + 1 gives m = 2^52 with the rest exactly half; m is even, so the result is 2^53. 2^53 +
    // 3 gives an odd m and rounds up to 2^53 + 4. Should m reach 2^53, it is still exact as a
    // double.
    if (rest > half || (rest == half && (m & 1u) != 0)) ++m;
    // 2^shift, at most 2^75, scales exactly.
    return static_cast<double>(m) * std::bit_cast<double>(static_cast<std::uint64_t>(1023 + shift) << 52);
}

namespace {

// The unbounded path of div_to_f64: the correctly rounded numerator / (divisor * 2^twos *
// 10^tens), by binary long division. It handles magnitudes only; the caller applies the sign.
double div_general(const Natural& numerator, const ExactSeconds& value, std::uint64_t divisor) {
    ExactSeconds d;
    d.magnitude = Natural::from_u64(divisor);
    const Natural denominator = ExactSeconds::magnitude_over(d, value.twos, value.tens);

    // e = floor(log2(N / D)).
    const auto bn = static_cast<std::int64_t>(numerator.bit_length());
    const auto bd = static_cast<std::int64_t>(denominator.bit_length());
    // The bit lengths alone give e or e + 1. The comparison below settles which, scaling one side
    // so that both stay integers.
    std::int64_t e = bn - bd;
    {
        const Natural an = e < 0 ? numerator.shl(static_cast<std::uint64_t>(-e)) : numerator;
        const Natural ad = e > 0 ? denominator.shl(static_cast<std::uint64_t>(e)) : denominator;
        if (Natural::compare(an, ad) < 0) --e;
    }
    if (e >= 1024) return HUGE_VAL;

    // Scale so the quotient lies below 2^53 (below 2^52 on the subnormal grid).
    const std::int64_t v = std::max<std::int64_t>(e - 52, -1074);
    Natural rem = v < 0 ? numerator.shl(static_cast<std::uint64_t>(-v)) : numerator;
    const Natural div = v > 0 ? denominator.shl(static_cast<std::uint64_t>(v)) : denominator;

    std::uint64_t quotient = 0;
    for (int k = 53; k >= 0; --k) {
        const Natural shifted = div.shl(static_cast<std::uint64_t>(k));
        if (Natural::compare(rem, shifted) >= 0) {
            rem.sub_assign(shifted);
            quotient |= std::uint64_t{1} << k;
        }
    }
    // Twice the remainder against the divisor tells whether the part cut off is under, exactly or
    // over half, and an exact half goes to the even quotient.
    const int c = Natural::compare(rem.shl(1), div);
    if (c > 0 || (c == 0 && (quotient & 1u) != 0)) ++quotient;
    return std::ldexp(static_cast<double>(quotient), static_cast<int>(v));
}

}  // namespace

double ExactSeconds::div_to_f64(const ExactSeconds& value, std::uint64_t divisor) {
    if (value.magnitude.is_zero()) return 0.0;
    double magnitude = 0.0;
    bool done = false;

    const auto n = small_magnitude(value.magnitude);
    // The numerator must stay below 2^127, or the alignment shift computed below would go negative
    // and wrap.
    if (n && (*n >> 127) == 0) {
        if (const auto d = scale_u128(divisor, value.twos, value.tens)) {
            const std::uint32_t z = trailing_zeros_u128(*d);
            // Powers of two in the denominator move to the final exponent, leaving a smaller
            // divisor: 86400 is 675 * 2^7, so the division is by 675 with z = 7.
            const u128 odd = *d >> z;
            // The aligned numerator has 127 bits, so an odd part of at most 71 bits leaves a
            // quotient of at least 56: the 53 of a double, a rounding bit and room for the sticky
            // bit beneath them.
            if (bit_length_u128(odd) <= 71) {
                const std::uint32_t s = 127 - bit_length_u128(*n);
                const u128 aligned = *n << s;
                u128 q = aligned / odd;
                // Records that something nonzero was cut off, so that u128_to_f64 does not take a
                // quotient just above half for an exact tie.
                if (aligned % odd != 0) q |= 1u;  // sticky bit
                // Exact: the denominator is below 2^128, so the result is far above the subnormal
                // range and ldexp does not round a second time.
                magnitude = std::ldexp(u128_to_f64(q), -static_cast<int>(s + z));
                done = true;
            }
        }
    }
    if (!done) magnitude = div_general(value.magnitude, value, divisor);
    return value.negative ? -magnitude : magnitude;
}

int compare_exact(const ExactSeconds& a, const ExactSeconds& b) {
    const int sa = a.sign();
    const int sb = b.sign();
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    if (const auto s = scaled_pair(a, b, std::max(a.twos, b.twos), std::max(a.tens, b.tens))) {
        if (s->a == s->b) return 0;
        // Among negative values the larger magnitude is the smaller value: for -3 and -2 both
        // tests are false, hence equal, and the answer is -1.
        return (s->a < s->b) == (sa > 0) ? -1 : 1;
    }
    // Same signs: the magnitudes over the common denominator order the
    // values, with no difference to form.
    const std::uint32_t twos = std::max(a.twos, b.twos);
    const std::uint32_t tens = std::max(a.tens, b.tens);
    const int c = Natural::compare(ExactSeconds::magnitude_over(a, twos, tens),
                                   ExactSeconds::magnitude_over(b, twos, tens));
    return sa > 0 ? c : -c;
}

// ---------------------------------------------------------------- Residue

ExactSeconds Residue::exact_seconds() const {
    // The digits count units of 10^-(18 + places) seconds: digits 25 with places 2 is 25 / 10^20
    // seconds, a quarter of an attosecond.
    return ExactSeconds::from_scaled_decimal(digits, 18u + places);
}

// ------------------------------------------------------- shortest decimal

std::optional<ShortestDecimal> shortest_decimal(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    ShortestDecimal out;
    // Taken from the sign bit, so negative zero stays marked and its text is "-0".
    out.negative = std::signbit(x);
    if (x == 0.0) {
        out.digits = "0";
        out.point = 1;
        return out;
    }
    const DigitRun run = shortest_digits(std::fabs(x));
    out.digits.assign(run.text, run.count);
    out.point = run.point;
    return out;
}

namespace {

std::string positional(const ShortestDecimal& sd) {
    std::string out;
    if (sd.negative) out.push_back('-');
    if (sd.digits == "0") {
        out.push_back('0');
        return out;
    }
    const auto k = static_cast<std::int64_t>(sd.digits.size());
    const std::int64_t p = sd.point;
    // The three cases by example: digits 5 with point -1 give 0.05, digits 864005 with point 5
    // give 86400.5, and digits 25 with point 4 give 2500.
    if (p <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-p), '0');
        out.append(sd.digits);
    } else if (p < k) {
        out.append(sd.digits, 0, static_cast<std::size_t>(p));
        out.push_back('.');
        out.append(sd.digits, static_cast<std::size_t>(p));
    } else {
        out.append(sd.digits);
        out.append(static_cast<std::size_t>(p - k), '0');
    }
    return out;
}

}  // namespace

std::string shortest_decimal_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    return positional(*shortest_decimal(x));
}

std::optional<AttosecondSplit> attoseconds_of_shortest_decimal(double x) {
    auto sd = shortest_decimal(x);
    if (!sd) return std::nullopt;
    const bool negative = sd->negative;
    // The sign is removed so that the text holds only digits and a point; it is applied again to
    // the finished total.
    sd->negative = false;
    const std::string text = positional(*sd);
    const std::size_t dot = text.find('.');
    const std::string_view integer =
        std::string_view(text).substr(0, dot == std::string::npos ? text.size() : dot);
    const std::string_view fraction =
        dot == std::string::npos ? std::string_view{} : std::string_view(text).substr(dot + 1);

    i128 a = 0;
    // Appends one decimal digit to the total, and reports false when it would pass the 128-bit
    // range.
    const auto push_digit = [&a](char c) {
        return !__builtin_mul_overflow(a, i128{10}, &a) &&
               !__builtin_add_overflow(a, i128{c - '0'}, &a);
    };
    for (const char c : integer) {
        if (!push_digit(c)) return std::nullopt;
    }
    // Taking exactly 18 fraction digits, padded with zeros, turns the seconds into whole
    // attoseconds: 1.5 gives 15 followed by 17 zeros.
    for (std::size_t i = 0; i < 18; ++i) {
        if (!push_digit(i < fraction.size() ? fraction[i] : '0')) return std::nullopt;
    }

    AttosecondSplit out;
    std::string_view rest = fraction.size() > 18 ? fraction.substr(18) : std::string_view{};
    while (!rest.empty() && rest.back() == '0') rest.remove_suffix(1);
    if (!rest.empty()) {
        if (rest.size() > 65535) return std::nullopt;
        // Leading zeros of the rest are counted too, since they set the weight of its digits.
        const auto places = static_cast<std::uint16_t>(rest.size());
        std::uint64_t o = 0;
        for (const char c : rest) {
            if (__builtin_mul_overflow(o, std::uint64_t{10}, &o) ||
                __builtin_add_overflow(o, static_cast<std::uint64_t>(c - '0'), &o)) {
                return std::nullopt;
            }
        }
        // Round the attosecond total to nearest, halves toward +infinity; the
        // residue keeps the exact remainder.
        std::int64_t digits = 0;
        if (places <= 18) {
            const std::uint64_t d = pow10_u64(places);
            if (!negative) {
                // 7.5e-19 leaves the rest 75 with d = 100: it rounds up to 1 attosecond with
                // residue digits 75 - 100 = -25, and 1 - 0.25 is the 0.75 written.
                if (2 * o >= d) {
                    if (__builtin_add_overflow(a, i128{1}, &a)) return std::nullopt;
                    digits = static_cast<std::int64_t>(o) - static_cast<std::int64_t>(d);
                } else {
                    digits = static_cast<std::int64_t>(o);
                }
            } else {
                // Here `a` is still a magnitude, so raising it moves the value down. A half
                // therefore stays put: -5e-19 gives 0 attoseconds and digits -5, while -7.5e-19
                // gives -1 and digits +25.
                if (2 * o <= d) {
                    digits = -static_cast<std::int64_t>(o);
                } else {
                    if (__builtin_add_overflow(a, i128{1}, &a)) return std::nullopt;
                    digits = static_cast<std::int64_t>(d - o);
                }
            }
        } else {
            // No rounding is needed with more than 18 places: at most 17 significant digits make
            // the rest far less than half an attosecond.
            if (o > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            digits = negative ? -static_cast<std::int64_t>(o) : static_cast<std::int64_t>(o);
        }
        out.residue = Residue{digits, places};
    }
    out.attoseconds = negative ? -a : a;
    return out;
}

}  // namespace veldrian_core::astro::time::exact
