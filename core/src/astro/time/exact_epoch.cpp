#include "astro/time/exact_epoch.hpp"
#include "astro/time/exact_query_order.hpp"

#include "astro/math/integer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

namespace veldrian_core::astro::time::exact {

namespace {

constexpr i128 kAtto = kAttosecondsPerSecond;
constexpr i128 kAttoPerDay = kAtto * 86400;
constexpr i128 kAttoHalfDay = kAtto * 43200;

using astro::math::floor_div;

i128 floor_div(i128 a, i128 b) noexcept {
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Splits an attosecond total into whole seconds (rounded toward -infinity)
// and attoseconds; none when the seconds leave signed 64 bits.
std::optional<ExactEpoch> epoch_of_total(i128 total, Residue residue) {
    const i128 whole = floor_div(total, kAtto);
    if (whole < INT64_MIN || whole > INT64_MAX) return std::nullopt;
    ExactEpoch e;
    e.seconds = static_cast<std::int64_t>(whole);
    e.attoseconds = static_cast<std::uint64_t>(total - whole * kAtto);
    e.residue = residue;
    return e;
}

i128 total_of(const ExactEpoch& e) noexcept {
    return static_cast<i128>(e.seconds) * kAtto + static_cast<i128>(e.attoseconds);
}

std::optional<i128> pow10_i128(std::uint32_t n) noexcept {
    if (n > 38) return std::nullopt;
    i128 r = 1;
    for (std::uint32_t i = 0; i < n; ++i) r *= 10;
    return r;
}

std::uint32_t bit_length(u128 v) noexcept {
    const auto hi = static_cast<std::uint64_t>(v >> 64);
    if (hi != 0) return 128u - static_cast<std::uint32_t>(std::countl_zero(hi));
    return 64u - static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint64_t>(v)));
}

std::strong_ordering ordering_of_sign(int sign) noexcept {
    if (sign < 0) return std::strong_ordering::less;
    if (sign > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Sign of (value - span) with the span read as its shortest decimal; the
// infinities order without arithmetic, NaN gives none.
std::optional<std::strong_ordering> compare_with_span(const ExactSeconds& interval, double span) {
    if (std::isnan(span)) return std::nullopt;
    if (std::isinf(span)) {
        return span > 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    const auto s = ExactSeconds::from_shortest_decimal(span);
    return ordering_of_sign(ExactSeconds::sub(interval, *s).sign());
}

const std::shared_ptr<const ExactSeconds>& zero_offset() {
    static const std::shared_ptr<const ExactSeconds> zero = std::make_shared<const ExactSeconds>();
    return zero;
}

ExactSeconds absolute(ExactSeconds v) {
    v.negative = false;
    return v;
}

// ------------------------------------------------- fixed-width differences
//
// Placements ask for differences of queries whose epochs carry no residue
// and whose offsets are doubles: over the denominator 2^twos * 10^18 such a
// difference is an integer that 256 bits hold, so it is formed, signed and
// divided without the unbounded arithmetic. Anything else takes the general
// path, which gives the same values.

// A 256-bit integer, limbs least significant first; two's complement where
// it is signed.
using Limbs = std::array<std::uint64_t, 4>;

constexpr std::array<std::uint64_t, 19> kPow10U64 = [] {
    std::array<std::uint64_t, 19> table{};
    std::uint64_t v = 1;
    for (auto& t : table) {
        t = v;
        v *= 10;
    }
    return table;
}();

// The largest power of two in the denominator the fixed-width path takes.
constexpr std::uint32_t kFixedTwos = 128;
// Bit length a magnitude may reach once shifted onto the common
// denominator: times at most 10^18 (below 2^60) it stays below 2^250.
constexpr std::uint32_t kFixedOffsetBits = 190;

Limbs limbs_of(u128 v) noexcept {
    return {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0, 0};
}

// v * 10^tens for tens <= 18; below 2^188 for any 128-bit v.
Limbs times_pow10(u128 v, std::uint32_t tens) noexcept {
    const auto factor = static_cast<std::uint64_t>(kPow10U64[tens]);
    const u128 lo = static_cast<u128>(static_cast<std::uint64_t>(v)) * factor;
    const u128 hi = static_cast<u128>(static_cast<std::uint64_t>(v >> 64)) * factor;
    const u128 mid = (lo >> 64) + static_cast<std::uint64_t>(hi);
    return {static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(mid),
            static_cast<std::uint64_t>(mid >> 64) + static_cast<std::uint64_t>(hi >> 64), 0};
}

// v * 2^shift; the caller keeps the result below 2^256.
Limbs shifted_left(const Limbs& v, std::uint32_t shift) noexcept {
    const std::uint32_t whole = shift / 64;
    const std::uint32_t bits = shift % 64;
    Limbs r{};
    for (std::uint32_t i = whole; i < 4; ++i) {
        const std::uint32_t from = i - whole;
        std::uint64_t x = v[from] << bits;
        if (bits != 0 && from > 0) x |= v[from - 1] >> (64 - bits);
        r[i] = x;
    }
    return r;
}

void negate(Limbs& v) noexcept {
    std::uint64_t carry = 1;
    for (auto& limb : v) {
        limb = ~limb + carry;
        carry = carry != 0 && limb == 0 ? 1u : 0u;
    }
}

// acc += (negative ? -1 : 1) * magnitude, modulo 2^256.
void accumulate(Limbs& acc, Limbs magnitude, bool negative) noexcept {
    if (negative) negate(magnitude);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const u128 s = static_cast<u128>(acc[i]) + magnitude[i] + carry;
        acc[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
}

bool is_zero(const Limbs& v) noexcept { return (v[0] | v[1] | v[2] | v[3]) == 0; }

bool is_negative(const Limbs& v) noexcept { return (v[3] >> 63) != 0; }

int sign_of(const Limbs& v) noexcept {
    if (is_negative(v)) return -1;
    return is_zero(v) ? 0 : 1;
}

std::uint32_t bit_length(const Limbs& v) noexcept {
    for (std::uint32_t i = 4; i-- > 0;) {
        if (v[i] != 0) return 64u * i + 64u - static_cast<std::uint32_t>(std::countl_zero(v[i]));
    }
    return 0;
}

int compare_unsigned(const Limbs& a, const Limbs& b) noexcept {
    for (std::size_t i = 4; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Adds (negative ? -1 : 1) * value * 2^twos * 10^18 to acc; false when the
// value's denominator has more than 10^18 or 2^twos, or its magnitude does
// not fit the fixed width over them.
bool accumulate_value(Limbs& acc, const ExactSeconds& value, bool negative, std::uint32_t twos) noexcept {
    if (value.is_zero()) return true;
    if (value.tens > 18 || value.twos > twos) return false;
    const auto m = value.magnitude.to_u128();
    if (!m) return false;
    const std::uint32_t shift = twos - value.twos;
    if (bit_length(*m) + shift > kFixedOffsetBits) return false;
    accumulate(acc, shifted_left(times_pow10(*m, 18 - value.tens), shift), value.negative != negative);
    return true;
}

// ((a + a_offset) - (b + b_offset)) * 2^twos * 10^18 as a signed 256-bit
// integer; false when either epoch has a residue or an offset does not fit.
// Offsets are binary as a rule, but any over at most 10^18 fit.
// Every term stays below 2^252, so the sum never wraps.
bool difference_numerator(const ExactEpoch& a, const ExactSeconds& a_offset, const ExactEpoch& b,
                          const ExactSeconds& b_offset, std::uint32_t twos, Limbs& out) noexcept {
    if (!a.residue.is_zero() || !b.residue.is_zero() || twos > kFixedTwos) return false;
    Limbs acc{};
    // Each total is below 2^123 in magnitude, their difference below 2^124.
    const i128 d = total_of(a) - total_of(b);
    const u128 magnitude = unsigned_abs(d);
    accumulate(acc, shifted_left(limbs_of(magnitude), twos), d < 0);
    if (!accumulate_value(acc, a_offset, false, twos) || !accumulate_value(acc, b_offset, true, twos)) {
        return false;
    }
    out = acc;
    return true;
}

// The double nearest to magnitude / (2^twos * 10^18), ties to even, for a
// non-zero magnitude; false when the result would come near the subnormal
// range, where the general path rounds.
bool nearest_over_atto(const Limbs& n, std::uint32_t twos, double& out) noexcept {
    // The top 127 bits of the magnitude, the bits below folded into a sticky
    // bit: divided by the odd part of 10^18 (below 2^42) they leave a
    // quotient of at least 85 bits, whose last bit may take the sticky bit
    // and the remainder's without moving the rounding.
    const std::uint32_t length = bit_length(n);
    u128 top = 0;
    int scale = 0;
    bool sticky = false;
    if (length <= 127) {
        const std::uint32_t up = 127 - length;
        top = (static_cast<u128>(n[1]) << 64 | n[0]) << up;
        scale = -static_cast<int>(up);
    } else {
        const std::uint32_t down = length - 127;
        const std::uint32_t word = down / 64;
        const std::uint32_t bits = down % 64;
        std::uint64_t w[3] = {n[word], word + 1 < 4 ? n[word + 1] : 0, word + 2 < 4 ? n[word + 2] : 0};
        const std::uint64_t lo = bits == 0 ? w[0] : (w[0] >> bits) | (w[1] << (64 - bits));
        const std::uint64_t hi = bits == 0 ? w[1] : (w[1] >> bits) | (w[2] << (64 - bits));
        top = static_cast<u128>(hi) << 64 | lo;
        sticky = bits != 0 && (n[word] << (64 - bits)) != 0;
        for (std::uint32_t i = 0; i < word; ++i) sticky = sticky || n[i] != 0;
        scale = static_cast<int>(down);
    }
    // 10^18 = 5^18 * 2^18.
    constexpr u128 kFivePow18 = 3814697265625ULL;
    u128 q = top / kFivePow18;
    if (sticky || top % kFivePow18 != 0) q |= 1u;
    const int exponent = scale - static_cast<int>(twos) - 18;
    if (static_cast<int>(bit_length(q)) - 1 + exponent < -1021) return false;
    out = std::ldexp(u128_to_f64(q), exponent);
    return true;
}

// ------------------------------------------------ binary differences
//
// Most differences a placement asks are of queries whose epochs share their
// attoseconds (whole seconds, as receiver and broadcast epochs are) and whose
// offsets are doubles: the attoseconds cancel, no power of ten enters, and
// over 2^twos the difference is an integer that 128 bits hold. It is formed
// exactly and rounded once; anything else takes the paths above.

// A binary term stays below 2^125, so three of them sum below 2^127.
constexpr std::uint32_t kBinaryBits = 125;

// The binary offset's magnitude when it has one; zero offsets always do.
bool binary_magnitude(const ExactSeconds& offset, u128& magnitude) noexcept {
    if (offset.is_zero()) {
        magnitude = 0;
        return true;
    }
    if (offset.tens != 0 || offset.magnitude.limb_count() > 2) return false;
    const auto limbs = offset.magnitude.limbs();
    magnitude = limbs.size() == 2 ? (static_cast<u128>(limbs[1]) << 64 | limbs[0]) : u128{limbs[0]};
    return true;
}

// The power of two a binary offset needs in a common denominator: none for
// zero, whatever its representation.
std::uint32_t binary_twos(const ExactSeconds& offset) noexcept { return offset.is_zero() ? 0u : offset.twos; }

// acc += (negative ? -1 : 1) * magnitude * 2^shift, when the term stays
// below 2^kBinaryBits.
bool add_binary_term(i128& acc, u128 magnitude, std::uint32_t shift, bool negative) noexcept {
    if (magnitude == 0) return true;
    if (bit_length(magnitude) + shift > kBinaryBits) return false;
    const auto term = static_cast<i128>(magnitude << shift);
    acc += negative ? -term : term;
    return true;
}

// ((a + a_offset) - (b + b_offset)) * 2^twos, exactly; false unless the
// epochs share their attoseconds and carry no residue, the offsets are
// binary over at most 2^twos and every term fits.
bool binary_difference(const ExactEpoch& a, const ExactSeconds& a_offset, const ExactEpoch& b,
                       const ExactSeconds& b_offset, std::uint32_t twos, i128& out) noexcept {
    if (a.attoseconds != b.attoseconds || !a.residue.is_zero() || !b.residue.is_zero() || twos > kBinaryBits) {
        return false;
    }
    u128 ma = 0;
    u128 mb = 0;
    if (!binary_magnitude(a_offset, ma) || !binary_magnitude(b_offset, mb)) return false;
    if (binary_twos(a_offset) > twos || binary_twos(b_offset) > twos) return false;
    const i128 d = static_cast<i128>(a.seconds) - static_cast<i128>(b.seconds);
    i128 acc = 0;
    if (!add_binary_term(acc, unsigned_abs(d), twos, d < 0) ||
        !add_binary_term(acc, ma, twos - binary_twos(a_offset), a_offset.negative) ||
        !add_binary_term(acc, mb, twos - binary_twos(b_offset), !b_offset.negative)) {
        return false;
    }
    out = acc;
    return true;
}

// n / 2^twos rounded once to the nearest double, ties to even, for twos up
// to kBinaryBits: the integer is rounded once, and 2^-twos, a normal
// double, scales it exactly far above the subnormal range.
double binary_nearest(i128 n, std::uint32_t twos) noexcept {
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 - twos) << 52);
    const double r = u128_to_f64(unsigned_abs(n)) * scale;
    return n < 0 ? -r : r;
}

int sign_of(i128 v) noexcept { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The common denominator's power of two of two binary offsets.
std::uint32_t common_twos(const ExactSeconds& a, const ExactSeconds& b) noexcept {
    return std::max(binary_twos(a), binary_twos(b));
}

// (a + a_offset) - (b + b_offset) rounded once to the nearest double, when
// the fixed width holds it.
bool fixed_difference(const ExactEpoch& a, const ExactSeconds& a_offset, const ExactEpoch& b,
                      const ExactSeconds& b_offset, double& out) noexcept {
    if (i128 d = 0; binary_difference(a, a_offset, b, b_offset, common_twos(a_offset, b_offset), d)) {
        out = binary_nearest(d, common_twos(a_offset, b_offset));
        return true;
    }
    const std::uint32_t twos = std::max(a_offset.twos, b_offset.twos);
    Limbs n{};
    if (!difference_numerator(a, a_offset, b, b_offset, twos, n)) return false;
    if (is_zero(n)) {
        out = 0.0;
        return true;
    }
    const bool negative = is_negative(n);
    if (negative) negate(n);
    double magnitude = 0.0;
    if (!nearest_over_atto(n, twos, magnitude)) return false;
    out = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

// ------------------------------------------------------------- ExactEpoch

std::optional<ExactEpoch> ExactEpoch::from_parts(std::int64_t seconds, std::uint64_t attoseconds) {
    if (attoseconds >= static_cast<std::uint64_t>(kAttosecondsPerSecond)) return std::nullopt;
    ExactEpoch e;
    e.seconds = seconds;
    e.attoseconds = attoseconds;
    return e;
}

std::optional<ExactEpoch> ExactEpoch::from_civil(std::int32_t year, std::uint32_t month,
                                                 std::uint32_t day, std::int32_t hour,
                                                 std::int32_t minute, double second) {
    if (month < 1 || month > 12) return std::nullopt;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static constexpr std::uint32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::uint32_t length = month == 2 && leap ? 29u : kLengths[month - 1];
    if (day < 1 || day > length) return std::nullopt;

    const auto split = attoseconds_of_shortest_decimal(second);
    if (!split) return std::nullopt;

    // Day number from 2000-01-01 in the proleptic Gregorian calendar.
    const std::int64_t y = month < 3 ? std::int64_t{year} - 1 : std::int64_t{year};
    const std::int64_t m = month >= 3 ? std::int64_t{month} - 3 : std::int64_t{month} + 9;
    const std::int64_t c = floor_div(y + 4900, 100);
    const std::int64_t n = floor_div(1461 * y + 6890076, 4) + std::int64_t{day} +
                           floor_div(153 * m + 2, 5) - floor_div(3 * c, 4) - 2452909;

    const i128 whole = static_cast<i128>(n) * 86400 + static_cast<i128>(hour) * 3600 +
                       static_cast<i128>(minute) * 60 - 43200;
    i128 total = 0;
    if (__builtin_mul_overflow(whole, kAtto, &total) ||
        __builtin_add_overflow(total, split->attoseconds, &total)) {
        return std::nullopt;
    }
    return epoch_of_total(total, split->residue);
}

std::optional<ExactEpoch> ExactEpoch::from_j2000_seconds(double seconds) {
    const auto split = attoseconds_of_shortest_decimal(seconds);
    if (!split) return std::nullopt;
    return epoch_of_total(split->attoseconds, split->residue);
}

std::optional<ExactEpochQuery> ExactEpoch::from_binary_j2000_seconds(double seconds) {
    auto offset = ExactSeconds::from_f64(seconds);
    if (!offset) return std::nullopt;
    return ExactEpochQuery(ExactEpoch::j2000(), std::move(*offset));
}

ExactEpochQuery ExactEpoch::query() const { return ExactEpochQuery(*this); }

ExactSeconds ExactEpoch::exact_seconds() const {
    if (attoseconds == 0 && residue.digits == 0) return ExactSeconds::from_i128(seconds);
    const ExactSeconds base = ExactSeconds::from_scaled_decimal(total_of(*this), 18);
    if (residue.digits == 0) return base;
    return ExactSeconds::add(base, residue.exact_seconds());
}

double ExactEpoch::j2000_seconds() const { return seconds_since(ExactEpoch::j2000()); }

double ExactEpoch::seconds_since(const ExactEpoch& earlier) const {
    if (residue.is_zero() && earlier.residue.is_zero()) {
        if (*this == earlier) return 0.0;
        if (attoseconds == earlier.attoseconds) {
            return binary_nearest(static_cast<i128>(seconds) - static_cast<i128>(earlier.seconds), 0);
        }
        // The difference of two totals fits easily: each is below 2^123.
        const i128 d = total_of(*this) - total_of(earlier);
        const u128 magnitude = unsigned_abs(d);
        // A whole number of attoseconds is never near the subnormal range.
        double r = 0.0;
        nearest_over_atto(limbs_of(magnitude), 0, r);
        return d < 0 ? -r : r;
    }
    return ExactSeconds::div_to_f64(ExactSeconds::sub(exact_seconds(), earlier.exact_seconds()), 1);
}

std::optional<double> ExactEpoch::seconds_modulo(std::int64_t period) const {
    if (period < 1) return std::nullopt;
    std::int64_t r = seconds % period;
    if (r < 0) r += period;
    if (residue.is_zero()) {
        // Below a period of whole attoseconds: one rounding of an integer
        // count, never near the subnormal range.
        if (attoseconds == 0) return binary_nearest(r, 0);
        double out = 0.0;
        const i128 total = static_cast<i128>(r) * kAtto + static_cast<i128>(attoseconds);
        nearest_over_atto(limbs_of(static_cast<u128>(total)), 0, out);
        return out;
    }
    i128 atto_part = static_cast<i128>(attoseconds);
    if (attoseconds == 0 && residue.digits < 0) {
        // Just below a whole second: borrow it so the sum stays non-negative.
        r = r == 0 ? period - 1 : r - 1;
        atto_part = kAtto;
    }
    const ExactSeconds base =
        ExactSeconds::from_scaled_decimal(static_cast<i128>(r) * kAtto + atto_part, 18);
    return ExactSeconds::div_to_f64(ExactSeconds::add(base, residue.exact_seconds()), 1);
}

std::optional<std::strong_ordering> ExactEpoch::compare_interval(const ExactEpoch& earlier,
                                                                 double span) const {
    if (std::isnan(span)) return std::nullopt;
    if (std::isinf(span)) return compare_with_span(ExactSeconds{}, span);
    return compare_with_span(ExactSeconds::sub(exact_seconds(), earlier.exact_seconds()), span);
}

std::pair<double, double> ExactEpoch::split_julian_date() const {
    const i128 e = total_of(*this) + kAttoHalfDay;
    i128 day = floor_div(e, kAttoPerDay);
    i128 rem = e - day * kAttoPerDay;
    if (rem == 0 && residue.digits < 0) {
        day -= 1;
        rem = kAttoPerDay;
    }
    const double whole = static_cast<double>(static_cast<std::int64_t>(day + 2451545)) - 0.5;
    if (rem == 0 && residue.is_zero()) return {whole, 0.0};
    const ExactSeconds of_day =
        ExactSeconds::add(ExactSeconds::from_scaled_decimal(rem, 18), residue.exact_seconds());
    return {whole, ExactSeconds::div_to_f64(of_day, 86400)};
}

std::optional<ExactEpoch> ExactEpoch::checked_add_seconds(double seconds) const {
    return checked_offset_seconds(seconds);
}

std::optional<ExactEpoch> ExactEpoch::checked_sub_seconds(double seconds) const {
    return checked_offset_seconds(-seconds);
}

std::optional<ExactEpoch> ExactEpoch::checked_offset_seconds(double x) const {
    const auto split = attoseconds_of_shortest_decimal(x);
    if (!split) return std::nullopt;
    i128 total = 0;
    if (__builtin_add_overflow(total_of(*this), split->attoseconds, &total)) return std::nullopt;

    Residue result;
    if (residue.is_zero()) {
        result = split->residue;
    } else if (split->residue.is_zero()) {
        result = residue;
    } else {
        const std::uint32_t n = std::max(residue.places, split->residue.places);
        const auto scale_a = pow10_i128(n - residue.places);
        const auto scale_b = pow10_i128(n - split->residue.places);
        if (!scale_a || !scale_b) return std::nullopt;
        i128 a = 0;
        i128 b = 0;
        i128 sum = 0;
        if (__builtin_mul_overflow(static_cast<i128>(residue.digits), *scale_a, &a) ||
            __builtin_mul_overflow(static_cast<i128>(split->residue.digits), *scale_b, &b) ||
            __builtin_add_overflow(a, b, &sum)) {
            return std::nullopt;
        }
        if (n <= 38) {
            // Carry whole attoseconds out so the residue is back in
            // [-1/2, +1/2) attosecond.
            const i128 unit = *pow10_i128(n);
            i128 shifted = 0;
            if (__builtin_add_overflow(sum, unit / 2, &shifted)) return std::nullopt;
            const i128 carry = floor_div(shifted, unit);
            sum -= carry * unit;
            if (__builtin_add_overflow(total, carry, &total)) return std::nullopt;
        }
        if (sum < INT64_MIN || sum > INT64_MAX) return std::nullopt;
        std::uint32_t places = n;
        while (sum != 0 && sum % 10 == 0 && places > 0) {
            sum /= 10;
            --places;
        }
        result = sum == 0 ? Residue{} : Residue{static_cast<std::int64_t>(sum),
                                                static_cast<std::uint16_t>(places)};
    }
    return epoch_of_total(total, result);
}

std::strong_ordering ExactEpoch::cmp(const ExactEpoch& other) const {
    if (auto c = seconds <=> other.seconds; c != 0) return c;
    if (auto c = attoseconds <=> other.attoseconds; c != 0) return c;
    if (residue == other.residue) return std::strong_ordering::equal;
    return ordering_of_sign(compare_exact(residue.exact_seconds(), other.residue.exact_seconds()));
}

std::string describe(const ExactEpoch& epoch) {
    return "ExactEpoch { seconds: " + std::to_string(epoch.seconds) +
           ", attoseconds: " + std::to_string(epoch.attoseconds) +
           ", residue: Residue { digits: " + std::to_string(epoch.residue.digits) +
           ", places: " + std::to_string(epoch.residue.places) + " } }";
}

// -------------------------------------------------------- ExactEpochQuery

ExactEpochQuery::ExactEpochQuery() : offset_(zero_offset()) {}

ExactEpochQuery::ExactEpochQuery(const ExactEpoch& epoch) : epoch_(epoch), offset_(zero_offset()) {}

ExactEpochQuery::ExactEpochQuery(ExactEpoch epoch, ExactSeconds offset)
    : epoch_(epoch), offset_(std::make_shared<const ExactSeconds>(std::move(offset))) {}

ExactSeconds ExactEpochQuery::exact_seconds() const {
    return ExactSeconds::add(epoch_.exact_seconds(), *offset_);
}

double ExactEpochQuery::seconds_since(const ExactEpoch& epoch) const {
    if (double fast = 0.0; fixed_difference(epoch_, *offset_, epoch, ExactSeconds{}, fast)) return fast;
    if (epoch_ == epoch) return ExactSeconds::div_to_f64(*offset_, 1);
    const ExactSeconds base = ExactSeconds::sub(epoch_.exact_seconds(), epoch.exact_seconds());
    return ExactSeconds::div_to_f64(ExactSeconds::add(base, *offset_), 1);
}

double ExactEpochQuery::j2000_seconds() const { return seconds_since(ExactEpoch::j2000()); }

double ExactEpochQuery::seconds_since_query(const ExactEpochQuery& earlier) const {
    if (double fast = 0.0; fixed_difference(epoch_, *offset_, earlier.epoch_, *earlier.offset_, fast)) return fast;
    const ExactSeconds offsets = ExactSeconds::sub(*offset_, *earlier.offset_);
    if (epoch_ == earlier.epoch_) return ExactSeconds::div_to_f64(offsets, 1);
    const ExactSeconds base = ExactSeconds::sub(epoch_.exact_seconds(), earlier.epoch_.exact_seconds());
    return ExactSeconds::div_to_f64(ExactSeconds::add(base, offsets), 1);
}

// Onto a zero offset the double's own value is the sum, sign and all, in
// the representation the sum would take.
std::optional<ExactEpochQuery> ExactEpochQuery::checked_add_binary_seconds(double seconds) const {
    auto v = ExactSeconds::from_f64(seconds);
    if (!v) return std::nullopt;
    if (offset_->is_zero()) return ExactEpochQuery(epoch_, std::move(*v));
    return ExactEpochQuery(epoch_, ExactSeconds::add(*offset_, *v));
}

std::optional<ExactEpochQuery> ExactEpochQuery::checked_sub_binary_seconds(double seconds) const {
    if (offset_->is_zero()) {
        auto v = ExactSeconds::from_f64(-seconds);
        if (!v) return std::nullopt;
        return ExactEpochQuery(epoch_, std::move(*v));
    }
    const auto v = ExactSeconds::from_f64(seconds);
    if (!v) return std::nullopt;
    return ExactEpochQuery(epoch_, ExactSeconds::sub(*offset_, *v));
}

std::optional<std::strong_ordering> ExactEpochQuery::compare_interval_seconds(
    const ExactSeconds& node, double span) const {
    if (std::isnan(span)) return std::nullopt;
    if (std::isinf(span)) return compare_with_span(ExactSeconds{}, span);
    return compare_with_span(ExactSeconds::sub(exact_seconds(), node), span);
}

std::optional<std::strong_ordering> ExactEpochQuery::compare_interval_query(
    const ExactEpochQuery& other, double span) const {
    // Whole-second spans are their own shortest decimal.
    if (std::fabs(span) < 9007199254740992.0 && span == std::floor(span)) {
        const auto whole = static_cast<std::uint64_t>(std::fabs(span));
        const std::uint32_t binary = common_twos(*offset_, *other.offset_);
        if (i128 d = 0; binary_difference(epoch_, *offset_, other.epoch_, *other.offset_, binary, d) &&
                        add_binary_term(d, whole, binary, span > 0)) {
            return ordering_of_sign(sign_of(d));
        }
        const std::uint32_t twos = std::max(offset_->twos, other.offset_->twos);
        Limbs n{};
        if (difference_numerator(epoch_, *offset_, other.epoch_, *other.offset_, twos, n)) {
            accumulate(n, shifted_left(times_pow10(whole, 18), twos), span > 0);
            return ordering_of_sign(sign_of(n));
        }
    }
    return compare_interval_seconds(other.exact_seconds(), span);
}

std::optional<std::strong_ordering> ExactEpochQuery::compare_interval_binary_j2000_seconds(
    double node, double span) const {
    const auto exact_node = ExactSeconds::from_f64(node);
    if (!exact_node) return std::nullopt;
    return compare_interval_seconds(*exact_node, span);
}

std::strong_ordering ExactEpochQuery::compare_distance_to(const ExactEpochQuery& a,
                                                          const ExactEpochQuery& b) const {
    const std::uint32_t binary = std::max(binary_twos(*offset_), common_twos(*a.offset_, *b.offset_));
    if (i128 da = 0, db = 0; binary_difference(epoch_, *offset_, a.epoch_, *a.offset_, binary, da) &&
                             binary_difference(epoch_, *offset_, b.epoch_, *b.offset_, binary, db)) {
        const u128 ua = unsigned_abs(da);
        const u128 ub = unsigned_abs(db);
        return ua <=> ub;
    }
    const std::uint32_t twos = std::max({offset_->twos, a.offset_->twos, b.offset_->twos});
    Limbs na{};
    Limbs nb{};
    if (difference_numerator(epoch_, *offset_, a.epoch_, *a.offset_, twos, na) &&
        difference_numerator(epoch_, *offset_, b.epoch_, *b.offset_, twos, nb)) {
        if (is_negative(na)) negate(na);
        if (is_negative(nb)) negate(nb);
        return ordering_of_sign(compare_unsigned(na, nb));
    }
    const ExactSeconds self = exact_seconds();
    const ExactSeconds da = absolute(ExactSeconds::sub(self, a.exact_seconds()));
    const ExactSeconds db = absolute(ExactSeconds::sub(self, b.exact_seconds()));
    return ordering_of_sign(compare_exact(da, db));
}

std::vector<std::uint64_t> ExactEpochQuery::exact_hash_words() const {
    ExactSeconds v = exact_seconds();
    if (v.is_zero()) return {0, 0, 0, 0};
    Natural m = std::move(v.magnitude);
    std::uint64_t p2 = std::uint64_t{v.twos} + v.tens;
    std::uint64_t p5 = v.tens;
    const std::uint64_t twos_out = std::min(m.trailing_zeros(), p2);
    m.shr_in_place(twos_out);
    p2 -= twos_out;
    // Strip factors of five in large steps first; 5^27 is the largest power
    // of five below 2^64.
    constexpr std::uint64_t kFivePow27 = 7450580596923828125ULL;
    while (p5 >= 27 && m.mod_small(kFivePow27) == 0) {
        m.div_small(kFivePow27);
        p5 -= 27;
    }
    while (p5 > 0 && m.mod_small(5) == 0) {
        m.div_small(5);
        --p5;
    }
    std::vector<std::uint64_t> words;
    words.reserve(4 + m.limb_count());
    words.push_back(v.negative ? 1u : 0u);
    words.push_back(p2);
    words.push_back(p5);
    words.push_back(m.limb_count());
    for (const std::uint64_t limb : m.limbs()) words.push_back(limb);
    return words;
}

bool ExactEpochQuery::eq(const ExactEpochQuery& other) const {
    if (!(epoch_ == other.epoch_)) {
        if (i128 d = 0;
            binary_difference(epoch_, *offset_, other.epoch_, *other.offset_, common_twos(*offset_, *other.offset_), d)) {
            return d == 0;
        }
        const std::uint32_t twos = std::max(offset_->twos, other.offset_->twos);
        if (Limbs n{}; difference_numerator(epoch_, *offset_, other.epoch_, *other.offset_, twos, n)) {
            return is_zero(n);
        }
        return equals_with_wide_arithmetic(other);
    }
    if (offset_ == other.offset_) return true;
    const ExactSeconds& a = *offset_;
    const ExactSeconds& b = *other.offset_;
    if (a.twos == b.twos && a.tens == b.tens) {
        return a.negative == b.negative && a.magnitude == b.magnitude;
    }
    // The one epoch cancels: the offsets alone decide.
    if (i128 d = 0; binary_difference(ExactEpoch::j2000(), a, ExactEpoch::j2000(), b, common_twos(a, b), d)) {
        return d == 0;
    }
    return compare_exact(a, b) == 0;
}

bool ExactEpochQuery::equals_with_wide_arithmetic(const ExactEpochQuery& other) const {
    return compare_exact(exact_seconds(), other.exact_seconds()) == 0;
}

int compare_query_seconds(const ExactEpochQuery& query, const ExactSeconds& value) {
    const ExactSeconds& offset = query.offset();
    if (i128 d = 0;
        binary_difference(query.epoch(), offset, ExactEpoch::j2000(), value, common_twos(offset, value), d)) {
        return sign_of(d);
    }
    const std::uint32_t twos = std::max(offset.twos, value.twos);
    if (Limbs n{}; difference_numerator(query.epoch(), offset, ExactEpoch::j2000(), ExactSeconds{}, twos, n) &&
                   accumulate_value(n, value, true, twos)) {
        return sign_of(n);
    }
    return compare_exact(query.exact_seconds(), value);
}

QueryBound::QueryBound(ExactSeconds bound) : value(std::move(bound)) {
    // The nearest double is within a quarter second of the value below
    // 2^52, so a second either side of it brackets the value strictly.
    const double nearest = ExactSeconds::div_to_f64(value, 1);
    if (std::fabs(nearest) < 4503599627370496.0) {
        below = static_cast<std::int64_t>(std::floor(nearest)) - 1;
        above = static_cast<std::int64_t>(std::ceil(nearest)) + 1;
        bracketed = true;
    }
}

int compare_query_bound(const ExactEpochQuery& query, const QueryBound& bound) {
    const ExactSeconds& offset = query.offset();
    // The attoseconds with the residue, and an offset below a second in
    // magnitude, each keep the value within a second of the whole seconds.
    if (bound.bracketed && (offset.is_zero() || (offset.tens == 0 && offset.magnitude.bit_length() <= offset.twos))) {
        const i128 seconds = query.epoch().seconds;
        if (seconds - 2 >= bound.above) return 1;
        if (seconds + 2 <= bound.below) return -1;
    }
    return compare_query_seconds(query, bound.value);
}

}  // namespace veldrian_core::astro::time::exact
