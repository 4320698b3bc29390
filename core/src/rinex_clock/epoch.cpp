/*
 * Converts clock epochs between civil fields, split Julian dates and GPS seconds, and orders,
 * subtracts and interpolates clock points by them. A split is a pair of rounded doubles, so the
 * source a point was built from is used in place of it when that source still reproduces the
 * split. Elapsed time is then held exactly, as a 128-bit fraction where it fits and as an
 * ExactSeconds otherwise. Comparisons settle distant epochs in plain doubles and use the exact
 * counts for near ones. Interpolation and sampling search point lists that must already be in
 * ascending time order.
 */
#include "rinex_clock/epoch.hpp"

#include "astro/math/integer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "astro/time/civil.hpp"
#include "astro/time/leap_seconds.hpp"
#include "rinex_clock/point.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock {
namespace {

namespace civil = astro::time::civil;
namespace exact = astro::time::exact;
using validate::FieldError;

constexpr __int128 kFemtoPerSecond = 1'000'000'000'000'000;
constexpr __int128 kFemtoPerMicro = 1'000'000'000;
constexpr __int128 kFemtoPerTenthNano = 100'000;
constexpr __int128 kFemtoPerDay = 86400 * kFemtoPerSecond;
constexpr std::int64_t kTenthNanosPerSecond = 10'000'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::int64_t kGpsEpochDayNumber = 2444245;  // 1980-01-06
constexpr std::int64_t kJ2000DayNumber = 2451545;
constexpr double kMjdOffset = 2400000.5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Day numbers far beyond any calendar a clock product can name, but small
// enough that day arithmetic in 64 bits never overflows.
constexpr double kDayNumberLimit = 1e12;

// Compares representations, not values: 0.0 and -0.0 differ here, while a NaN equals an identical
// NaN. The split checks use it to tell whether a calculation reproduces a stored double to the
// last bit.
bool same_bits(double a, double b) noexcept {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool same_split_bits(const JulianDateSplit& a, const JulianDateSplit& b) noexcept {
    return same_bits(a.jd_whole, b.jd_whole) && same_bits(a.fraction, b.fraction);
}

bool is_integer(double x) noexcept { return std::isfinite(x) && std::trunc(x) == x; }

const JulianDateSplit* split_of(const Instant& instant) noexcept { return std::get_if<JulianDateSplit>(&instant.repr); }

// The second is a separate argument so that civil_elapsed can count a UTC second of 60 as 59
// without changing the fields.
__int128 femtoseconds_of_day(const ValidCivilFemtosecond& f, std::uint32_t second) {
    const __int128 whole = static_cast<__int128>(f.hour) * 3600 + static_cast<__int128>(f.minute) * 60 + second;
    return whole * kFemtoPerSecond + static_cast<__int128>(f.microsecond) * kFemtoPerMicro + f.femtosecond;
}

__int128 femtoseconds_of_day(const ValidCivilFemtosecond& f) { return femtoseconds_of_day(f, f.second); }

std::int64_t day_number_of(const ValidCivilFemtosecond& f) {
    return civil::day_number(f.year, static_cast<std::int64_t>(f.month), static_cast<std::int64_t>(f.day));
}

FieldError civil_error(const ValidCivilFemtosecond& f) {
    return FieldError::invalid_civil_date(validate::kCivilDatetimeField, f.year, f.month, f.day);
}

bool civil_year(const ValidCivilFemtosecond& f) noexcept { return f.year >= 1 && f.year <= 9999; }

// Exact femtoseconds from the GPS epoch to the fields read as GPS time.
__int128 femtoseconds_since_gps_epoch(const ValidCivilFemtosecond& f) {
    return static_cast<__int128>(day_number_of(f) - kGpsEpochDayNumber) * kFemtoPerDay + femtoseconds_of_day(f);
}

// Exact seconds from J2000 (noon) of the fields; a UTC second of 60 counts
// as 59 and its fraction, the leap count of the next day making up the rest.
__int128 civil_elapsed(const ValidCivilFemtosecond& f, TimeScale scale) {
    // With 59 in place of 60, 23:59:60.5 has the same count as 23:59:59.5. Its split lies on the
    // next day, though, so it later receives that day's leap count, one higher, and ends up
    // exactly 1 s after it.
    const std::uint32_t second = (scale == TimeScale::Utc && f.second == 60) ? 59 : f.second;
    // The result is in femtoseconds. The 43200 s moves the origin from midnight to noon:
    // 2000-01-01 12:00:00 gives 0 days - 43200 s + 43200 s = 0.
    return static_cast<__int128>(day_number_of(f) - kJ2000DayNumber) * kFemtoPerDay - 43200 * kFemtoPerSecond +
           femtoseconds_of_day(f, second);
}

// micros_of_day must lie in 0 to 86399999999; the divisions below do not carry into the day, so
// callers reduce the count first.
ValidCivilFemtosecond fields_of(std::int64_t day_number, std::int64_t micros_of_day) {
    const civil::CivilDate date = civil::civil_date_from_day_number(day_number);
    const std::int64_t seconds = micros_of_day / 1'000'000;
    return ValidCivilFemtosecond{date.year,
                                 static_cast<std::uint32_t>(date.month),
                                 static_cast<std::uint32_t>(date.day),
                                 static_cast<std::uint32_t>(seconds / 3600),
                                 static_cast<std::uint32_t>(seconds % 3600 / 60),
                                 static_cast<std::uint32_t>(seconds % 60),
                                 static_cast<std::uint32_t>(micros_of_day % 1'000'000),
                                 0};
}

using astro::math::floor_div;

// Good only for telling apart epochs that are well separated: near 8e8 s neighbouring doubles are
// about 1.2e-7 s apart. Closer decisions go through elapsed_of.
double approximate_j2000_seconds(const JulianDateSplit& s) {
    return (s.jd_whole - 2451545.0) * 86400.0 + s.fraction * 86400.0;
}

// The GPS seconds of a split, exact and rounded once, or in plain double
// arithmetic when the parts are beyond the exact form.
double split_gps_seconds(const JulianDateSplit& s) {
    if (const auto seconds = civil::seconds_from_split_exact(kGpsEpochJdSeconds, s.jd_whole, s.fraction)) {
        return *seconds;
    }
    return (s.jd_whole - 2451545.0) * 86400.0 + s.fraction * 86400.0 + static_cast<double>(kGpsEpochToJ2000S);
}

std::optional<ExactSeconds> plus_exact(const ExactSeconds& a, double b) {
    const auto x = ExactSeconds::from_f64(b);
    if (!x) return std::nullopt;
    return ExactSeconds::add(a, *x);
}

// QZSST is folded into GPST, so points in those two scales can be compared with each other; any
// other scale matches only itself.
bool same_timeline(TimeScale a, TimeScale b) noexcept {
    const auto group = [](TimeScale s) { return s == TimeScale::Qzsst ? TimeScale::Gpst : s; };
    return group(a) == group(b);
}

std::weak_ordering order_of(int sign) noexcept {
    return sign < 0 ? std::weak_ordering::less : sign > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// The midnight of a day as a Julian date, exactly in seconds from J2000.
std::optional<ExactSeconds> midnight_seconds(double midnight) {
    return civil::exact_seconds_of_split_parts(midnight, 0.0);
}


using u128 = unsigned __int128;

int bit_length(u128 x) noexcept {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    // The builtin is undefined for zero, so each half is tested before its leading zeros are
    // counted.
    if (high != 0) return 128 - __builtin_clzll(high);
    const auto low = static_cast<std::uint64_t>(x);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// n / (odd * 2^twos) rounded once to the nearest double, ties to even. The
// magnitude is scaled so that the quotient has 63 or 64 bits (one hardware
// division), with a sticky bit standing for any remainder or bits shifted
// out; the conversion of that quotient then rounds exactly once. `odd` must
// be below 2^64 and the result normal.
double ratio_to_f64(__int128 n, u128 odd, int twos) noexcept {
    if (n == 0) return 0.0;
    const bool negative = n < 0;
    u128 m = exact::unsigned_abs(n);
    // Scaling gives m exactly 63 bits more than odd, hence at most 127 bits, which fits. For n =
    // 1, odd = 1, twos = 0 the shift is 63, the quotient 2^63, and ldexp by -63 returns 1.0.
    const int shift = bit_length(odd) + 63 - bit_length(m);
    bool sticky = false;
    if (shift >= 0) {
        m <<= shift;
    } else {
        // The bits about to be dropped are examined before the shift, since a lost nonzero bit
        // decides whether an apparent tie really is one.
        sticky = (m & ((static_cast<u128>(1) << -shift) - 1)) != 0;
        m >>= -shift;
    }
    auto q = static_cast<std::uint64_t>(m / odd);
    // The quotient has at least 63 bits and a double keeps 53, so its lowest bit lies well below
    // the rounding position. Setting it cannot change the value by itself; it only stops an
    // inexact quotient from being rounded as a tie.
    if (sticky || m % odd != 0) q |= 1;
    const double value = std::ldexp(static_cast<double>(q), -twos - shift);
    return negative ? -value : value;
}

constexpr u128 kFivePow15 = 30517578125ULL;
// 86400 s in femtoseconds is 675 * 5^15 * 2^22.
constexpr u128 kDayOdd = 675 * kFivePow15;
constexpr int kDayTwos = 22;

// Elapsed seconds held as n / (2^twos * 10^(decimal ? 15 : 0)) when the
// spelling allows, which covers civil and GPS-seconds epochs; every other
// count is an ExactSeconds. Both are exact: only the speed differs.
struct Elapsed {
    // Selects the representation: when true, n, twos and decimal hold the value and exact is
    // unused; when false, only exact counts.
    bool fast = false;
    __int128 n = 0;
    int twos = 0;
    bool decimal = false;
    ExactSeconds exact;

    ExactSeconds to_exact() const {
        if (!fast) return exact;
        ExactSeconds out;
        out.negative = n < 0;
        out.magnitude = astro::time::exact::Natural::from_u128(astro::time::exact::unsigned_abs(n));
        // The denominator carries over unchanged, 2^twos and, for decimal counts, 10^15, so this
        // conversion does not round.
        out.twos = static_cast<std::uint32_t>(twos);
        out.tens = decimal ? 15 : 0;
        if (out.magnitude.is_zero()) out.negative = false;
        return out;
    }
};

Elapsed fast_elapsed(__int128 n, int twos, bool decimal) {
    Elapsed e;
    e.fast = true;
    e.n = n;
    e.twos = twos;
    e.decimal = decimal;
    return e;
}

Elapsed exact_elapsed(ExactSeconds value) {
    Elapsed e;
    e.exact = std::move(value);
    return e;
}

// g - 630763200 s exactly, in the fast form when g's binary point is near.
Elapsed gps_elapsed(double g) {
    int exponent = 0;
    const double mantissa = std::frexp(g, &exponent);
    // Scaling the mantissa by 2^53 makes it an integer without loss, so g = m * 2^e. For g = 1.0
    // the mantissa is 0.5 and the exponent 1, giving m = 2^52 and e = -52.
    const auto m = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    const int e = exponent - 53;
    // The limits on e keep 128 bits sufficient: m is below 2^53, so shifting it by 60 stays below
    // 2^113, and 630763200 is below 2^30, so shifting it by 80 stays below 2^110.
    if (e >= 0 && e <= 60) return fast_elapsed((static_cast<__int128>(m) << e) - kGpsEpochToJ2000S, 0, false);
    if (e < 0 && e >= -80) {
        return fast_elapsed(static_cast<__int128>(m) - (static_cast<__int128>(kGpsEpochToJ2000S) << -e), -e, false);
    }
    // The dereference and the integer conversion above need a finite g. Both calls in elapsed_of
    // ensure that by first checking that gps_seconds_split accepts the value.
    return exact_elapsed(*gps_exact_j2000_seconds(g));
}

// Both counts over one denominator; none when a numerator would overflow.
std::optional<std::pair<__int128, __int128>> common_numerators(const Elapsed& a, const Elapsed& b, int& twos,
                                                               bool& decimal) {
    twos = std::max(a.twos, b.twos);
    decimal = a.decimal || b.decimal;
    // Raises one numerator to the shared denominator. Comparing a civil count (decimal, twos 0)
    // with a GPS count of twos 30 multiplies the first by 2^30 and the second by 10^15. If either
    // product overflows, difference() falls back to ExactSeconds.
    const auto scale = [&](const Elapsed& x) -> std::optional<__int128> {
        __int128 n = x.n;
        const int shift = twos - x.twos;
        if (shift > 0) {
            if (shift > 100) return std::nullopt;
            const __int128 factor = static_cast<__int128>(1) << shift;
            if (__builtin_mul_overflow(n, factor, &n)) return std::nullopt;
        }
        if (decimal && !x.decimal && __builtin_mul_overflow(n, static_cast<__int128>(1'000'000'000'000'000), &n)) {
            return std::nullopt;
        }
        return n;
    };
    const auto na = scale(a);
    const auto nb = scale(b);
    if (!na || !nb) return std::nullopt;
    return std::pair{*na, *nb};
}

}  // namespace

// ------------------------------------------------- civil fields and splits

std::optional<ValidCivilFemtosecond> clock_epoch_to_civil(const ClockEpoch& epoch, bool refuse_leap_label) {
    if (!std::isfinite(epoch.second)) return std::nullopt;
    // Going through the shortest decimal text recovers what was written: a second of 0.1 becomes
    // exactly 100000 microseconds and 0 femtoseconds, not the slightly larger binary value of the
    // double.
    const std::string text = exact::shortest_decimal_text(epoch.second);
    auto split = validate::decimal_second_to_subseconds(validate::trim_white_space(text), 15);
    if (!split) return std::nullopt;
    auto fields = validate::civil_datetime_with_whole_femtosecond_policy(
        epoch.year, epoch.month, epoch.day, epoch.hour, epoch.minute, split->whole_s, split->subseconds,
        refuse_leap_label);
    if (!fields || fields->year < 1) return std::nullopt;
    return *fields;
}

std::expected<JulianDateSplit, FieldError> civil_to_julian_split(const ValidCivilFemtosecond& civil_fields,
                                                                 TimeScale scale) {
    // Years past 9999 name no clock epoch either; refusing them also keeps
    // the day arithmetic far from overflow for hand-built fields.
    if (!civil_year(civil_fields)) return std::unexpected(civil_error(civil_fields));
    std::int64_t day = day_number_of(civil_fields);
    __int128 femto = femtoseconds_of_day(civil_fields);
    // A UTC leap-second label is held as a negative offset from the next midnight. For 23:59:60.25
    // the femtoseconds amount to 86400.25 s - 86401 s = -0.75 s, so the fraction is -0.75 / 86400
    // on the following day.
    if (scale == TimeScale::Utc && civil_fields.second == 60) {
        day += 1;
        femto -= kFemtoPerDay + kFemtoPerSecond;
    }
    const double fraction = ratio_to_f64(femto, kDayOdd, kDayTwos);
    const double whole = static_cast<double>(day) - 0.5;
    // Outside UTC a second of 60 stays on its own day, so hand-built fields of 23:59:60.5 reach
    // 86400.5 s, a fraction above 1, and are refused here.
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) {
        return std::unexpected(civil_error(civil_fields));
    }
    return JulianDateSplit{whole, fraction};
}

// The same split worked out in ordinary double arithmetic, with a rounding at several steps, so
// its last bits can differ from those of civil_to_julian_split. civil_restates_instant uses it to
// recognise instants that were built this way.
std::optional<JulianDateSplit> civil_to_julian_split_2x(const ValidCivilFemtosecond& f, TimeScale scale) {
    if (!civil_year(f)) return std::nullopt;
    const std::int64_t day = day_number_of(f);
    double whole = static_cast<double>(day) - 0.5;
    double fraction = 0.0;
    if (scale == TimeScale::Utc && f.second == 60) {
        whole = static_cast<double>(day + 1) - 0.5;
        fraction = (1.0 - (static_cast<double>(f.microsecond) / 1e6 + static_cast<double>(f.femtosecond) / 1e15)) /
                   -86400.0;
    } else {
        // The order and grouping of these sums decide the last bits of the result. Those bits are
        // compared exactly later on, so regrouping the terms would change which splits are
        // recognised.
        double t = static_cast<double>(f.microsecond) / 1e6 +
                   ((static_cast<double>(f.hour) * 3600.0 + static_cast<double>(f.minute) * 60.0) +
                    static_cast<double>(f.second));
        if (f.femtosecond != 0) t += static_cast<double>(f.femtosecond) / 1e15;
        fraction = t / 86400.0;
    }
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) return std::nullopt;
    return JulianDateSplit{whole, fraction};
}

std::expected<Instant, FieldError> civil_to_instant(TimeScale scale, const ValidCivilFemtosecond& civil_fields) {
    auto split = civil_to_julian_split(civil_fields, scale);
    if (!split) return std::unexpected(std::move(split.error()));
    return Instant{*split, scale};
}

std::optional<Instant> civil_to_clock_instant(TimeScale scale, const ClockEpoch& epoch) {
    // Leap-second labels are refused in every scale except UTC.
    const auto fields = clock_epoch_to_civil(epoch, scale != TimeScale::Utc);
    if (!fields) return std::nullopt;
    auto instant = civil_to_instant(scale, *fields);
    if (!instant) return std::nullopt;
    return *instant;
}

std::optional<ValidCivilFemtosecond> civil_read_as_split(double whole, double fraction, TimeScale scale) {
    // Reads a split back as fields on a 0.1 ns grid, provided that whole names a midnight. A
    // fraction of 0.5 gives 4.32e14 units, which is 43200 s, or 12:00:00. The bounds on n also
    // keep the conversion to a 64-bit day in range.
    const double n = whole + 0.5;
    if (!is_integer(n) || n < 0.0 || n >= 1e9) return std::nullopt;
    if (!(fraction >= 0.0 && fraction < 1.0)) return std::nullopt;
    const double units = std::round(fraction * 8.64e14);
    // A fraction just below 1 can round up to a full day of 8.64e14 units, which would come out as
    // hour 24, so it is refused.
    if (units > 863999999999999.0) return std::nullopt;
    const auto day = static_cast<std::int64_t>(n);
    const civil::CivilDate date = civil::civil_date_from_day_number(day);
    if (date.year < 1 || date.year > 9999) return std::nullopt;
    const auto tenths = static_cast<std::int64_t>(units);
    const std::int64_t seconds = tenths / kTenthNanosPerSecond;
    const __int128 sub_femto = static_cast<__int128>(tenths % kTenthNanosPerSecond) * kFemtoPerTenthNano;
    const ValidCivilFemtosecond fields{date.year,
                                       static_cast<std::uint32_t>(date.month),
                                       static_cast<std::uint32_t>(date.day),
                                       static_cast<std::uint32_t>(seconds / 3600),
                                       static_cast<std::uint32_t>(seconds % 3600 / 60),
                                       static_cast<std::uint32_t>(seconds % 60),
                                       static_cast<std::uint32_t>(sub_femto / kFemtoPerMicro),
                                       static_cast<std::uint32_t>(sub_femto % kFemtoPerMicro)};
    // The whole part came from the day itself and restates by construction
    // (n - 0.5 is exact); the fraction is the one rounding to check. No
    // second of 60 arises here, so the scale plays no part in it.
    (void)scale;
    const __int128 femto = static_cast<__int128>(seconds) * kFemtoPerSecond + sub_femto;
    // The fields count only if they give back the very same fraction; otherwise the split holds
    // something finer than the grid and rounding it would move the epoch. The bit test also
    // refuses a fraction of -0.0, which the range test above lets through.
    if (!same_bits(ratio_to_f64(femto, kDayOdd, kDayTwos), fraction)) return std::nullopt;
    return fields;
}

// ----------------------------------------------------------- GPS seconds

std::optional<double> gps_seconds_from_civil(const ValidCivilFemtosecond& f) {
    if (!civil_year(f)) return std::nullopt;
    return civil::seconds_from_femtoseconds(femtoseconds_since_gps_epoch(f));
}

std::optional<double> civil_to_gps_seconds(const ClockEpoch& epoch) {
    // GPS time has no leap seconds, so a second of 60 names no epoch here.
    const auto fields = clock_epoch_to_civil(epoch, /*refuse_leap_label=*/true);
    if (!fields) return std::nullopt;
    return gps_seconds_from_civil(*fields);
}

std::optional<JulianDateSplit> gps_seconds_split(double g) {
    // The floor keeps the time of day non-negative for dates before the GPS epoch as well: g = -1
    // gives d = -1 and a fraction of 86399 / 86400. Other functions rerun this calculation to test
    // whether a split came from g, so its steps must not be rearranged.
    const double d = std::floor(g / 86400.0);
    const double whole = d + 2444244.5;
    const double fraction = (g - d * 86400.0) / 86400.0;
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) return std::nullopt;
    return JulianDateSplit{whole, fraction};
}

std::optional<double> point_gps_seconds(const Instant& instant, const PointEpochSource& source) {
    if (instant.scale != TimeScale::Gpst && instant.scale != TimeScale::Qzsst) return std::nullopt;
    const JulianDateSplit* split = split_of(instant);
    if (split == nullptr) return std::nullopt;
    // The sources are tried from most to least faithful. Recorded fields are used only while they
    // still split to this instant's exact bits, so a source that no longer matches its instant is
    // ignored.
    if (const auto* c = std::get_if<PointEpochSource::Civil>(&source.value)) {
        const auto back = civil_to_julian_split(c->fields, instant.scale);
        if (back && same_split_bits(*back, *split) && civil_year(c->fields)) {
            return civil::seconds_from_femtoseconds(femtoseconds_since_gps_epoch(c->fields));
        }
    }
    if (const auto* g = std::get_if<PointEpochSource::GpsSeconds>(&source.value);
        g != nullptr && instant.scale == TimeScale::Gpst) {
        const auto back = gps_seconds_split(g->seconds);
        // Returning the recorded value itself makes the round trip exact. A GPS-seconds source is
        // honoured for GPST only; in QZSST the split is read instead.
        if (back && *back == *split) return g->seconds;
    }
    if (const auto fields = civil_read_as_split(split->jd_whole, split->fraction, instant.scale)) {
        return civil::seconds_from_femtoseconds(femtoseconds_since_gps_epoch(*fields));
    }
    return split_gps_seconds(*split);
}

std::optional<ExactSeconds> gps_exact_j2000_seconds(double gps_seconds) {
    const auto g = ExactSeconds::from_f64(gps_seconds);
    if (!g) return std::nullopt;
    return ExactSeconds::sub(*g, ExactSeconds::from_i128(kGpsEpochToJ2000S));
}

// ----------------------------------------------------- restating epochs

std::optional<ValidCivilFemtosecond> instant_to_valid_civil(const Instant& instant) {
    if (const JulianDateSplit* s = split_of(instant)) {
        if (!std::isfinite(s->jd_whole) || !std::isfinite(s->fraction)) return std::nullopt;
        // These bounds also keep the conversions to 64-bit integers below within range.
        if (std::fabs(s->jd_whole) >= kDayNumberLimit || std::fabs(s->fraction) > 1.0) return std::nullopt;
        const double n = s->jd_whole + 0.5;
        // A UTC split up to one second before a midnight may be a leap-second label, and is one
        // only if the previous day ends with a positive leap second. A fraction of -0.75 / 86400
        // then gives u = 250000, which reads as 23:59:60.250000.
        if (instant.scale == TimeScale::Utc && is_integer(n) && s->fraction >= -1.0 / 86400.0 && s->fraction < 0.0) {
            const auto day = static_cast<std::int64_t>(n);
            const civil::CivilDate previous = civil::civil_date_from_day_number(day - 1);
            if (validate::is_positive_utc_leap_second_label(previous.year, previous.month, previous.day, 23, 59)) {
                const double u = std::round((s->fraction * 86400.0 + 1.0) * 1e6);
                if (u < 1e6) {
                    ValidCivilFemtosecond out = fields_of(day - 1, 0);
                    out.hour = 23;
                    out.minute = 59;
                    out.second = 60;
                    out.microsecond = static_cast<std::uint32_t>(u);
                    return out;
                }
                // The label rounded up to the full second, so it becomes the midnight that follows
                // the leap second.
                return fields_of(day, 0);
            }
        }
        // Moves the base to the midnight at or before jd_whole, so that splits based at noon work
        // too. For jd_whole = 2451545.0 and fraction 0, w is 2451544.5 and micros is 4.32e10,
        // which gives 2000-01-01 12:00.
        const double w = std::floor(s->jd_whole - 0.5) + 0.5;
        const double micros = std::round(s->fraction * 86400e6 + (s->jd_whole - w) * 86400e6);
        const auto count = static_cast<std::int64_t>(micros);
        // Floor division sends negative counts to the previous day: a fraction of -0.25 at
        // midnight is -21600000000 microseconds, so days is -1 and the time of day 18:00.
        const std::int64_t days = floor_div(count, kMicrosPerDay);
        const std::int64_t of_day = count - days * kMicrosPerDay;
        return fields_of(static_cast<std::int64_t>(w + 0.5) + days, of_day);
    }
    const __int128 nanos = std::get<astro::time::model::Nanos>(instant.repr).count;
    __int128 micros = nanos / 1000;
    const __int128 rest = nanos % 1000;
    // Rounds to the nearest microsecond with halves away from zero, since integer division
    // truncates toward zero: 1500 ns gives 2 and -1500 ns gives -2.
    if (rest >= 500) ++micros;
    if (rest <= -500) --micros;
    // The count starts at noon, so half a day is added before it is divided into calendar days.
    micros += static_cast<__int128>(43200) * 1'000'000;
    __int128 days = micros / kMicrosPerDay;
    // Turns the truncated quotient into a floor: -1 microsecond gives day -1 with 86399999999
    // microseconds of day, not a negative time on day 0.
    if (micros % kMicrosPerDay < 0) --days;
    const __int128 of_day = micros - days * kMicrosPerDay;
    if (days > static_cast<__int128>(kDayNumberLimit) || days < -static_cast<__int128>(kDayNumberLimit)) {
        return std::nullopt;
    }
    return fields_of(kJ2000DayNumber + static_cast<std::int64_t>(days), static_cast<std::int64_t>(of_day));
}

std::optional<ValidCivilFemtosecond> nearest_microsecond_civil(const ValidCivilFemtosecond& f) {
    if (f.year < 1) return std::nullopt;
    // Half a microsecond or more rounds up, so the count can reach 1000000, a whole second. It is
    // passed on unsplit, and the civil check decides whether it names an epoch.
    const __int128 micros = static_cast<__int128>(f.microsecond) + (f.femtosecond >= 500'000'000 ? 1 : 0);
    auto fields = validate::civil_datetime_with_whole_femtosecond_policy(
        f.year, f.month, f.day, f.hour, f.minute, f.second, micros * kFemtoPerMicro, /*forbid_leap_second=*/false);
    if (!fields) return std::nullopt;
    return *fields;
}

bool civil_restates_instant(const ValidCivilFemtosecond& f, const Instant& instant) {
    // For a nanosecond count the fields themselves are not compared, only whether the count is a
    // whole number of microseconds. The answer therefore holds only for fields taken from this
    // same instant.
    if (const auto* n = std::get_if<astro::time::model::Nanos>(&instant.repr)) return n->count % 1000 == 0;
    const JulianDateSplit& target = *split_of(instant);
    const auto exact_split = civil_to_julian_split(f, instant.scale);
    if (!exact_split) return false;
    // One civil epoch can have several splits that differ in their last bits, depending on the
    // arithmetic that built them. Each known way is tried in turn, and a bit-for-bit match with
    // any of them is enough.
    if (same_split_bits(*exact_split, target)) return true;
    const auto doubled = civil_to_julian_split_2x(f, instant.scale);
    if (doubled && same_split_bits(*doubled, target)) return true;
    // The remaining ways apply only to whole microseconds outside a leap second.
    if (f.femtosecond != 0 || f.second >= 60) return false;
    if (const auto g = gps_seconds_from_civil(f)) {
        const auto split = gps_seconds_split(*g);
        if (split && same_split_bits(*split, target)) return true;
    }
    if (doubled) {
        const double g = (doubled->jd_whole - 2451545.0) * 86400.0 + doubled->fraction * 86400.0 +
                         static_cast<double>(kGpsEpochToJ2000S);
        const auto split = gps_seconds_split(g);
        if (split && same_split_bits(*split, target)) return true;
    }
    if (f.microsecond == 0) {
        // Whole seconds from J2000 split at noon, as integer-second instants
        // are built.
        const std::int64_t s = day_number_of(f) * 86400 + static_cast<std::int64_t>(f.hour) * 3600 +
                               static_cast<std::int64_t>(f.minute) * 60 + static_cast<std::int64_t>(f.second) -
                               211813531200;
        // Here s counts from J2000 noon, so the whole part is an integer Julian date. Midnight of
        // 2000-01-02 has s = 43200, giving day 0 and the split 2451545.0 with fraction 0.5.
        const std::int64_t days = floor_div(s, 86400);
        const JulianDateSplit split{static_cast<double>(kJ2000DayNumber + days),
                                    static_cast<double>(s - days * 86400) / 86400.0};
        if (same_split_bits(split, target)) return true;
    }
    return false;
}

// ---------------------------------------------- elapsed time and ordering

double utc_leap_count(double whole, double fraction) {
    // A whole part at midnight is itself the day looked up, even with a negative fraction. That is
    // what gives a leap-second label the next day's count.
    double d = whole;
    if (!is_integer(whole + 0.5)) {
        d = std::floor(whole + fraction + 0.5) - 0.5;
        const auto instant = civil::exact_seconds_of_split_parts(whole, fraction);
        if (!instant) return kNaN;
        // The estimate in doubles can land on the wrong side of a midnight, where the leap count
        // changes. Exact comparison with the midnights on both sides moves d by a day if needed,
        // at most twice.
        for (int pass = 0; pass < 2; ++pass) {
            const auto midnight = midnight_seconds(d);
            const auto next = midnight_seconds(d + 1.0);
            if (!midnight || !next) return kNaN;
            if (exact::compare_exact(*midnight, *instant) > 0) {
                d -= 1.0;
            } else if (exact::compare_exact(*next, *instant) <= 0) {
                d += 1.0;
            }
        }
    }
    const double day_mjd = d - kMjdOffset;
    if (!std::isfinite(whole + fraction) || !std::isfinite(day_mjd)) return kNaN;
    // From MJD 41317 on, the count comes from the step table. Earlier days use a linear segment,
    // or a fixed value before the first of them.
    if (day_mjd >= 41317.0) return astro::time::find_leap_seconds_in_table(d);
    const auto& table = astro::time::leap_second_table();
    const double m = whole + fraction - kMjdOffset;
    if (day_mjd < 37300.0) return table.before_rate_segments_s;
    // Walking backwards finds the latest segment that begins on or before the day, which relies on
    // the segments being stored in ascending order of first_mjd. The offset then grows with the
    // days since the segment's reference date.
    for (auto it = table.rate_segments.rbegin(); it != table.rate_segments.rend(); ++it) {
        if (static_cast<double>(it->first_mjd) <= day_mjd) {
            return it->offset_s + (m - static_cast<double>(it->reference_mjd)) * it->rate_s_per_day;
        }
    }
    return table.before_rate_segments_s;
}

namespace {

// Finds the exact count from J2000 using the first reading that reproduces the split: recorded GPS
// seconds, recorded civil fields, fields read back from the split, GPS seconds worked out from the
// split, and last the binary value of both parts. UTC counts then get their leap seconds added.
std::optional<Elapsed> elapsed_of(const Instant& instant, const PointEpochSource& source) {
    const JulianDateSplit* split = split_of(instant);
    if (split == nullptr) return std::nullopt;
    const TimeScale scale = instant.scale;
    if (const auto* g = std::get_if<PointEpochSource::GpsSeconds>(&source.value); g != nullptr && scale == TimeScale::Gpst) {
        const auto back = gps_seconds_split(g->seconds);
        if (back && *back == *split) return gps_elapsed(g->seconds);
    }
    std::optional<Elapsed> count;
    if (const auto* c = std::get_if<PointEpochSource::Civil>(&source.value)) {
        const auto back = civil_to_julian_split(c->fields, scale);
        if (back && *back == *split) count = fast_elapsed(civil_elapsed(c->fields, scale), 0, true);
    }
    if (!count) {
        if (const auto fields = civil_read_as_split(split->jd_whole, split->fraction, scale)) {
            count = fast_elapsed(civil_elapsed(*fields, scale), 0, true);
        }
    }
    // Recognises a GPST split that came from a GPS-seconds value whose source was not kept. The
    // value is accepted only if splitting it again gives the same two parts.
    if (!count && scale == TimeScale::Gpst) {
        const double s = split_gps_seconds(*split);
        const auto back = gps_seconds_split(s);
        if (back && *back == *split) count = gps_elapsed(s);
    }
    if (!count) {
        auto parts = civil::exact_seconds_of_split_parts(split->jd_whole, split->fraction);
        if (!parts) return std::nullopt;
        count = exact_elapsed(std::move(*parts));
    }
    if (scale != TimeScale::Utc) return count;
    const double leap = utc_leap_count(split->jd_whole, split->fraction);
    if (std::isnan(leap)) return std::nullopt;
    // Whole leap counts (all of them since 1972) keep the fast form.
    if (count->fast && std::trunc(leap) == leap && std::fabs(leap) < 1e6 && count->twos <= 60) {
        // The leap count is brought to the denominator of n before it is added. Fast UTC counts
        // come from civil fields, so twos is 0 and n is in femtoseconds: a count of 37 adds 37 *
        // 10^15.
        __int128 add = static_cast<__int128>(leap) << count->twos;
        if (count->decimal) add *= static_cast<__int128>(1'000'000'000'000'000);
        count->n += add;
        return count;
    }
    auto total = plus_exact(count->to_exact(), leap);
    if (!total) return std::nullopt;
    return exact_elapsed(std::move(*total));
}

// The sign of a - b, and its value rounded once when `value` is asked for.
std::optional<int> difference(const Elapsed& a, const Elapsed& b, double* value) {
    if (a.fast && b.fast) {
        int twos = 0;
        bool decimal = false;
        if (const auto nums = common_numerators(a, b, twos, decimal)) {
            __int128 n = 0;
            if (!__builtin_sub_overflow(nums->first, nums->second, &n)) {
                // Since 10^15 is 5^15 * 2^15, a decimal denominator is passed on as the odd factor
                // 5^15 with 15 more powers of two.
                if (value != nullptr) {
                    *value = ratio_to_f64(n, decimal ? kFivePow15 : 1, twos + (decimal ? 15 : 0));
                }
                return n < 0 ? -1 : n > 0 ? 1 : 0;
            }
        }
    }
    // Taken when either count is not in fast form or the 128-bit arithmetic would overflow. It
    // works on the same exact values, only more slowly.
    const ExactSeconds d = ExactSeconds::sub(a.to_exact(), b.to_exact());
    if (value != nullptr) *value = ExactSeconds::div_to_f64(d, 1);
    return d.sign();
}

}  // namespace

std::optional<ExactSeconds> elapsed_seconds(const Instant& instant, const PointEpochSource& source) {
    const auto e = elapsed_of(instant, source);
    if (!e) return std::nullopt;
    return e->to_exact();
}

std::optional<std::weak_ordering> compare_elapsed(PointEpochRef a, PointEpochRef b) {
    if (!same_timeline(a.instant.scale, b.instant.scale)) return std::nullopt;
    const JulianDateSplit* sa = split_of(a.instant);
    const JulianDateSplit* sb = split_of(b.instant);
    if (sa == nullptr || sb == nullptr) return std::nullopt;
    // Identical splits in one scale are the same moment, so they compare equal before any source
    // is consulted.
    if (a.instant.scale == b.instant.scale && same_split_bits(*sa, *sb)) return std::weak_ordering::equivalent;
    double g = approximate_j2000_seconds(*sa);
    double h = approximate_j2000_seconds(*sb);
    if (a.instant.scale == TimeScale::Utc) {
        g += utc_leap_count(sa->jd_whole, sa->fraction);
        h += utc_leap_count(sb->jd_whole, sb->fraction);
    }
    // A gap above a millisecond is far larger than the rounding error of these doubles at
    // present-day epochs, so the cheap answer stands. A NaN leap count fails this test and goes on
    // to elapsed_of, which then gives no count.
    if (std::fabs(g - h) > 0.001) {
        if (g < h) return std::weak_ordering::less;
        if (g > h) return std::weak_ordering::greater;
        return std::nullopt;
    }
    const auto ea = elapsed_of(a.instant, a.source);
    const auto eb = elapsed_of(b.instant, b.source);
    if (!ea || !eb) return std::nullopt;
    const auto sign = difference(*ea, *eb, nullptr);
    if (!sign) return std::nullopt;
    return order_of(*sign);
}

// The result is a minus b, negative when a is earlier. It goes straight to the exact counts
// without the millisecond shortcut, because here the value matters and not just its sign.
std::optional<double> seconds_between(PointEpochRef a, PointEpochRef b) {
    if (!same_timeline(a.instant.scale, b.instant.scale)) return std::nullopt;
    const auto ea = elapsed_of(a.instant, a.source);
    const auto eb = elapsed_of(b.instant, b.source);
    if (!ea || !eb) return std::nullopt;
    double seconds = 0.0;
    if (!difference(*ea, *eb, &seconds)) return std::nullopt;
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::weak_ordering epoch_cmp(const Instant& a, const Instant& b) {
    // Different scales are ordered by their enumerator and not by time, so that instants with no
    // common timeline still have a place in a sorted sequence.
    if (a.scale != b.scale) return a.scale < b.scale ? std::weak_ordering::less : std::weak_ordering::greater;
    const JulianDateSplit* sa = split_of(a);
    const JulianDateSplit* sb = split_of(b);
    if (sa == nullptr || sb == nullptr) {
        // Within one scale, split dates come before nanosecond counts, and two nanosecond counts
        // compare directly.
        if (sa != nullptr) return std::weak_ordering::less;
        if (sb != nullptr) return std::weak_ordering::greater;
        const __int128 x = std::get<astro::time::model::Nanos>(a.repr).count;
        const __int128 y = std::get<astro::time::model::Nanos>(b.repr).count;
        return x < y ? std::weak_ordering::less : x > y ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    static const PointEpochSource kNone = PointEpochSource::none();
    if (const auto order = compare_elapsed({a, kNone}, {b, kNone})) return *order;
    // Reached when no elapsed count could be formed. The parts are compared as they stand, and
    // parts that order neither way, such as NaN, end up equivalent.
    if (sa->jd_whole < sb->jd_whole) return std::weak_ordering::less;
    if (sa->jd_whole > sb->jd_whole) return std::weak_ordering::greater;
    if (sa->fraction < sb->fraction) return std::weak_ordering::less;
    if (sa->fraction > sb->fraction) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// ------------------------------------------------------------- sampling

std::optional<double> interpolate(std::span<const ClockPoint> points, PointEpochRef query) {
    // The first point that does not compare less than the query. The
    // query's approximate count is taken once; a point further than the
    // approximate path's millisecond from it is decided as compare_elapsed
    // decides it, any nearer one by compare_elapsed itself.
    const JulianDateSplit* q = split_of(query.instant);
    // Stays 0 when the query has no split; the predicate then returns false before it reads h.
    double h = 0.0;
    if (q != nullptr) {
        h = approximate_j2000_seconds(*q);
        if (query.instant.scale == TimeScale::Utc) h += utc_leap_count(q->jd_whole, q->fraction);
    }
    const auto first = std::partition_point(points.begin(), points.end(), [&](const ClockPoint& p) {
        const JulianDateSplit* s = split_of(p.epoch);
        // A point that cannot be compared counts as not less, so the search stops there and the
        // comparison after it returns no value.
        if (q == nullptr || s == nullptr || !same_timeline(p.epoch.scale, query.instant.scale)) return false;
        double g = approximate_j2000_seconds(*s);
        if (p.epoch.scale == TimeScale::Utc) g += utc_leap_count(s->jd_whole, s->fraction);
        if (std::fabs(g - h) > 0.001) return g < h;
        const auto order = compare_elapsed(p.epoch_ref(), query);
        return order && *order < 0;
    });
    // A query after the last point has no right-hand neighbour, and there is no extrapolation.
    if (first == points.end()) return std::nullopt;
    const auto order = compare_elapsed(first->epoch_ref(), query);
    if (!order) return std::nullopt;
    // An exact hit returns the stored bias unchanged and needs no neighbour, so it also works on
    // the first point.
    if (*order == 0) return first->bias_s;
    if (first == points.begin()) return std::nullopt;
    const ClockPoint& p = *(first - 1);
    const ClockPoint& n = *first;
    const auto dt = seconds_between(n.epoch_ref(), p.epoch_ref());
    // Duplicate epochs would make the interval zero and the division below meaningless; the
    // negated test refuses them together with a reversed pair.
    if (!dt || !(*dt > 0.0)) return std::nullopt;
    const auto t = seconds_between(query, p.epoch_ref());
    if (!t || !(*t >= 0.0)) return std::nullopt;
    // Straight line between the neighbours: with biases of 2e-6 s at 0 s and 5e-6 s at 30 s, a
    // query at 10 s gives 2e-6 + 10 * 3e-6 / 30 = 3e-6 s.
    return p.bias_s + (*t * (n.bias_s - p.bias_s)) / *dt;
}

std::optional<double> sample_at_gps_seconds(std::span<const ClockPoint> points, const Instant& query, double x) {
    const PointEpochSource source = PointEpochSource::gps_seconds(x);
    const PointEpochRef q{query, source};
    // The first point that compares greater than the query.
    const auto after = std::partition_point(points.begin(), points.end(), [&](const ClockPoint& p) {
        const auto order = compare_elapsed(p.epoch_ref(), q);
        // A point that cannot be compared counts as not greater, so the search moves past it.
        return !(order && *order > 0);
    });
    const auto at_x = [&](const ClockPoint& p) {
        const auto seconds = p.gps_seconds();
        return seconds && *seconds == x;
    };
    const auto i = static_cast<std::size_t>(after - points.begin());
    // Points whose own GPS seconds round to the same double as x can lie on both sides of the
    // position found by exact order, so the run of matches is widened downwards and then upwards.
    std::size_t f = i;
    while (f > 0 && at_x(points[f - 1])) --f;
    std::size_t e = i;
    while (e < points.size() && at_x(points[e])) ++e;
    // The bias is returned only for a single match; with none, or with two or more points at x,
    // there is no value.
    if (f < points.size() && e - f == 1) return points[f].bias_s;
    return std::nullopt;
}

}  // namespace veldrian_core::rinex_clock
