#include "astro/time/exact_epoch.hpp"

#include "astro/math/integer.hpp"

#include <algorithm>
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
        // The difference of two totals fits easily: each is below 2^123.
        const i128 d = total_of(*this) - total_of(earlier);
        const u128 magnitude = d < 0 ? u128{0} - static_cast<u128>(d) : static_cast<u128>(d);
        // D / 10^18 = (D * 2^s / 5^18) * 2^-(s + 18); the quotient keeps far
        // more than 54 bits and the remainder is folded into a sticky bit.
        const std::uint32_t s = 127 - bit_length(magnitude);
        const u128 aligned = magnitude << s;
        constexpr u128 kFivePow18 = 3814697265625ULL;
        u128 q = aligned / kFivePow18;
        if (aligned % kFivePow18 != 0) q |= 1u;
        const double r = std::ldexp(u128_to_f64(q), -static_cast<int>(s + 18));
        return d < 0 ? -r : r;
    }
    return ExactSeconds::div_to_f64(ExactSeconds::sub(exact_seconds(), earlier.exact_seconds()), 1);
}

std::optional<double> ExactEpoch::seconds_modulo(std::int64_t period) const {
    if (period < 1) return std::nullopt;
    std::int64_t r = seconds % period;
    if (r < 0) r += period;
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
    if (epoch_ == epoch) return ExactSeconds::div_to_f64(*offset_, 1);
    const ExactSeconds base = ExactSeconds::sub(epoch_.exact_seconds(), epoch.exact_seconds());
    return ExactSeconds::div_to_f64(ExactSeconds::add(base, *offset_), 1);
}

double ExactEpochQuery::j2000_seconds() const { return seconds_since(ExactEpoch::j2000()); }

double ExactEpochQuery::seconds_since_query(const ExactEpochQuery& earlier) const {
    const ExactSeconds offsets = ExactSeconds::sub(*offset_, *earlier.offset_);
    if (epoch_ == earlier.epoch_) return ExactSeconds::div_to_f64(offsets, 1);
    const ExactSeconds base = ExactSeconds::sub(epoch_.exact_seconds(), earlier.epoch_.exact_seconds());
    return ExactSeconds::div_to_f64(ExactSeconds::add(base, offsets), 1);
}

std::optional<ExactEpochQuery> ExactEpochQuery::checked_add_binary_seconds(double seconds) const {
    const auto v = ExactSeconds::from_f64(seconds);
    if (!v) return std::nullopt;
    return ExactEpochQuery(epoch_, ExactSeconds::add(*offset_, *v));
}

std::optional<ExactEpochQuery> ExactEpochQuery::checked_sub_binary_seconds(double seconds) const {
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
    if (!(epoch_ == other.epoch_)) return equals_with_wide_arithmetic(other);
    if (offset_ == other.offset_) return true;
    const ExactSeconds& a = *offset_;
    const ExactSeconds& b = *other.offset_;
    if (a.twos == b.twos && a.tens == b.tens) {
        return a.negative == b.negative && a.magnitude == b.magnitude;
    }
    return compare_exact(a, b) == 0;
}

bool ExactEpochQuery::equals_with_wide_arithmetic(const ExactEpochQuery& other) const {
    return compare_exact(exact_seconds(), other.exact_seconds()) == 0;
}

}  // namespace veldrian_core::astro::time::exact
