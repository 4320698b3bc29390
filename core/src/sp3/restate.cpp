/*
 * Turns epochs into the fixed-width calendar text of an SP3 product and accepts a text only if
 * reading it back succeeds. Integer epochs travel as ticks of 10 ns counted from J2000 noon, are
 * split into a day and a tick of day, and become civil fields, then text. Julian date splits
 * instead yield one or two candidate labels, and each one tried is printed, parsed and converted
 * back until a result equals the input exactly. An epoch that cannot be stated is reported as an
 * error or an empty result, without rounding it to a neighbour. No state is kept between calls.
 */
#include "sp3/restate.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "sp3/fields.hpp"
#include "sp3/reader.hpp"
#include "sp3/sp3.hpp"
#include "sp3/text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::sp3::write {

namespace {

using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;

// These are spans in ticks of 10 ns, so a minute is 60 * 100000000 = 6000000000. They are 128 bits
// wide so that day counts can be multiplied by ticks per day without overflowing.
constexpr __int128 kDay = kTicksPerDay;
constexpr __int128 kHour = 360000000000;
constexpr __int128 kMinute = 6000000000;
constexpr __int128 kSecond = kTicksPerSecond;
constexpr __int128 kHalfDay = 4320000000000;
constexpr std::int64_t kJ2000Jdn = 2451545;
// This bounds day numbers before they are narrowed or used in date arithmetic, where intermediate
// products must fit 64 bits. It lies far beyond year 9999, so a clamped day still ends in the year
// refusal.
constexpr std::int64_t kDayClamp = std::int64_t{1} << 40;
// The first tick of the last second of a day.
constexpr __int128 kLastSecond = kDay - kSecond;

constexpr __int128 kI128Max = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
constexpr __int128 kI128Min = -kI128Max - 1;

// Rounds toward minus infinity, where plain division truncates. Tick -1 therefore falls in day -1
// at tick kDay - 1, and the remainders derived from the quotient stay non-negative.
__int128 floor_div(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The limit is tested by subtraction before adding, because a signed 128-bit overflow would be
// undefined behaviour.
__int128 sat_add(__int128 a, __int128 b) {
    if (b > 0 && a > kI128Max - b) return kI128Max;
    if (b < 0 && a < kI128Min - b) return kI128Min;
    return a + b;
}

template <class T>
T clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The sum and its rounding error, larger magnitude first.
struct TwoSum {
    double sum;
    double err;
};
// The error term is exact only when the first operand has the larger magnitude, hence the swap.
// For finite input that does not overflow, sum plus err equals a + b with nothing lost.
TwoSum fast_two_sum(double a, double b) {
    if (std::fabs(a) < std::fabs(b)) std::swap(a, b);
    const double s = a + b;
    return {s, b - (s - a)};
}

// A double to a 128-bit integer, saturating and mapping NaN to zero.
__int128 to_i128(double v) {
    if (std::isnan(v)) return 0;
    // The bound sits below 2^127, about 1.7e38, so the cast further down is always in range. That
    // cast truncates, so callers round or floor first.
    if (v >= 1.0e38) return kI128Max;
    if (v <= -1.0e38) return kI128Min;
    return static_cast<__int128>(v);
}

double round_half_away(double v) { return std::round(v); }

struct CivilDate {
    std::int64_t year, month, day;
};

// Fliegel and Van Flandern's Gregorian date of a Julian day number, with
// floor division so that the arithmetic stays consistent below day 0.
CivilDate fliegel_van_flandern(std::int64_t jdn) {
    auto fdiv = [](std::int64_t a, std::int64_t b) {
        std::int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    };
    // Day 2451545 gives n = 68, i = 99 and j = 11, and from these day 1, month 1 and year 100 *
    // (68 - 49) + 99 + 1 = 2000.
    std::int64_t l = jdn + 68569;
    const std::int64_t n = fdiv(4 * l, 146097);
    l = l - fdiv(146097 * n + 3, 4);
    const std::int64_t i = fdiv(4000 * (l + 1), 1461001);
    l = l - fdiv(1461 * i, 4) + 31;
    const std::int64_t j = fdiv(80 * l, 2447);
    const std::int64_t day = l - fdiv(2447 * j, 80);
    l = fdiv(j, 11);
    const std::int64_t month = j + 2 - 12 * l;
    const std::int64_t year = 100 * (n - 49) + i + l;
    return {year, month, day};
}

// Expects a tick of day from 0 up to but not including kDay, so hour stays within 0 to 23 and the
// label is an ordinary one without second 60.
EpochFields fields_of(std::int64_t jdn, __int128 tick_of_day) {
    const CivilDate date = fliegel_van_flandern(jdn);
    EpochFields f;
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
    f.hour = static_cast<std::int64_t>(tick_of_day / kHour);
    const __int128 in_hour = tick_of_day % kHour;
    f.minute = static_cast<std::int64_t>(in_hour / kMinute);
    // The ticks of a minute are below 6e9 and exact in a double, so this single division gives the
    // double nearest the decimal value, and printing eight decimals recovers the same tick.
    f.seconds = static_cast<double>(static_cast<std::int64_t>(in_hour % kMinute)) / 1e8;
    return f;
}

// A leap-second statement: 23:59 of the day, the minute's ticks given.
EpochFields leap_fields(std::int64_t jdn, __int128 ticks_in_minute) {
    const CivilDate date = fliegel_van_flandern(jdn);
    EpochFields f;
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
    f.hour = 23;
    f.minute = 59;
    f.seconds = static_cast<double>(static_cast<std::int64_t>(ticks_in_minute)) / 1e8;
    return f;
}

// The day number n and tick of day t of steps 1 to 4 of the candidates.
struct DayTick {
    std::int64_t n;
    __int128 t;
};

// A Julian day starts at noon, so 0.5 is added to make the floor change at midnight. For w =
// 2451544.5 and f = 0.25 the shifted sum is 2451545.25, which gives n = 2451545 and t =
// 2160000000000, or 06:00.
DayTick day_tick(double w, double f) {
    const TwoSum s = fast_two_sum(w, f);
    const TwoSum e = fast_two_sum(s.sum, 0.5);
    const double d = std::floor(e.sum);
    // Near today's dates a double of days resolves only about 40 microseconds, so both error terms
    // must be added back to reach a 10 ns tick. They join after the whole day is removed, when the
    // remainder is small enough to keep them.
    const double ticks = round_half_away((((e.sum - d) + (s.err + e.err)) * 86400.0) * 1e8);
    std::int64_t day = static_cast<std::int64_t>(clamp(d, -static_cast<double>(kDayClamp), static_cast<double>(kDayClamp)));
    __int128 t = to_i128(ticks);
    // Rounding can give a full day of ticks, and a negative error term can give a tick below zero.
    // The floored quotient moves either into the neighbouring day, so t ends within the day.
    const __int128 q = floor_div(t, kDay);
    t -= q * kDay;
    // The quotient is bounded by the tick conversion; keep the day number
    // within a range the date arithmetic handles without overflow.
    const __int128 n = clamp<__int128>(static_cast<__int128>(day) + q, -2 * static_cast<__int128>(kDayClamp),
                                       2 * static_cast<__int128>(kDayClamp));
    return {static_cast<std::int64_t>(n), t};
}

// Compares the exact values of two splits and ignores how each is divided: (2451544.5, 0.25)
// matches (2451544.75, 0). There is no tolerance, so a difference in the last bit counts as a
// mismatch.
bool same_split(double w, double f, double w2, double f2) {
    const TwoSum a = fast_two_sum(w, f);
    const TwoSum b = fast_two_sum(w2, f2);
    return a.sum == b.sum && a.err == b.err;
}

// The first split minus the second, in seconds. The large sums are subtracted before the small
// errors are added, which keeps a tiny difference from being absorbed.
double residual_s(double w, double f, double w2, double f2) {
    const TwoSum a = fast_two_sum(w, f);
    const TwoSum b = fast_two_sum(w2, f2);
    return ((a.sum - b.sum) + (a.err - b.err)) * 86400.0;
}

// Width of the seconds with eight decimals; SIZE_MAX when unprintable.
std::size_t seconds_width(double seconds) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 8);
    if (r.ec != std::errc()) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(r.ptr - buf);
}

// The refusals every statement shares: a year outside the field, seconds
// that are not finite or too wide.
std::optional<Sp3WriteError> check_fields(const EpochFields& f, std::size_t epoch_index) {
    if (f.year < 0 || f.year > 9999) return Sp3WriteError(YearNotRepresentable{epoch_index, f.year});
    // Must come before the width test, since an infinity prints as a few characters and would pass
    // it. Eleven columns with eight decimals leave two integer digits, enough for 60.50000000.
    if (!std::isfinite(f.seconds)) return Sp3WriteError(NonFinite{"epoch seconds"});
    if (seconds_width(f.seconds) > 11) return Sp3WriteError(NumberTooWide{"epoch seconds", 11, 8, f.seconds});
    return std::nullopt;
}

// Reads an optional sign followed by digits alone, refusing an empty token, a second sign or
// trailing characters. The magnitude is read unsigned because from_chars accepts no plus sign.
template <class T>
std::optional<T> signed_integer(std::string_view t) {
    std::string_view digits = t;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    if (negative) {
        // The negative range reaches one further than the positive one. Negating in 128 bits lets
        // the smallest value of T through without overflow.
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return std::nullopt;
        return static_cast<T>(-static_cast<__int128>(magnitude));
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

// from_chars rejects a leading plus, so it is removed here, and a second sign after it is refused
// so that "+-5" does not read as -5. The whole token must be consumed.
std::optional<double> decimal_number(std::string_view t) {
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double v = 0.0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// The statement of one tick with the seconds of its minute.
struct TickStatement {
    std::string text;
    double seconds;
};

std::expected<TickStatement, Sp3WriteError> tick_statement(__int128 tick, std::size_t epoch_index,
                                                           Sp3TimeSystem time_system) {
    // Ticks count from noon, so half a day is added to count from midnight. Tick 0 becomes day 0
    // at tick 4320000000000 and prints as 2000 1 1 12:00:00; tick -1 prints as 11:59:59.99999999.
    const __int128 shifted = sat_add(tick, kHalfDay);
    const __int128 d = floor_div(shifted, kDay);
    const __int128 t = shifted - d * kDay;
    const __int128 jdn = clamp<__int128>(sat_add(d, kJ2000Jdn), -static_cast<__int128>(kDayClamp),
                                         static_cast<__int128>(kDayClamp));
    const EpochFields f = fields_of(static_cast<std::int64_t>(jdn), t);
    if (auto refusal = check_fields(f, epoch_index)) return std::unexpected(*refusal);
    std::string text = civil_statement(f);
    // The text itself is read back, so a statement is returned only if it both parses and
    // converts. There is no residual to report on failure, hence the NaN.
    auto civil = restated_civil(text, time_system);
    if (!civil || !civil_to_julian_split(*civil)) {
        return std::unexpected(Sp3WriteError(
            EpochNotRestatable{epoch_index, f.seconds, std::numeric_limits<double>::quiet_NaN()}));
    }
    return TickStatement{std::move(text), f.seconds};
}

}  // namespace

// UTC and GLONASS time insert leap seconds, so second 60 can be a valid label there. The answer
// controls both the extra candidate and the policy used when reading text back.
bool allows_leap_second(Sp3TimeSystem time_system) {
    return time_system == Sp3TimeSystem::Glonass || time_system == Sp3TimeSystem::Utc;
}

// Near midnight a day count cannot tell second 60 from the ordinary second next to it, so up to
// two labels are returned, likelier first. The whole part of the split serves as the hint for the
// order.
EpochCandidates epoch_candidates(Sp3TimeSystem time_system, double w, double f) {
    const DayTick dt = day_tick(w, f);
    EpochCandidates out;
    out.primary = fields_of(dt.n, dt.t);
    if (!allows_leap_second(time_system)) return out;
    // The day the whole part alone names: the exact floor of w + 0.5.
    const TwoSum half = fast_two_sum(w, 0.5);
    double floor_half = std::floor(half.sum);
    // The sum may have been rounded up to an integer although the true value lies just below it. A
    // negative error reveals this, and the floor is then one less.
    if (floor_half == half.sum && half.err < 0.0) floor_half -= 1.0;
    const std::int64_t named = static_cast<std::int64_t>(
        clamp(floor_half, -static_cast<double>(kDayClamp), static_cast<double>(kDayClamp)));
    const EpochFields ordinary = out.primary;
    // The whole part names the next midnight while the instant falls in the last second before it.
    // With w = 2457754.5 and f = -0.5 / 86400, the first label is 2016-12-31 23:59:60.5 and the
    // second is 23:59:59.5.
    if (named == dt.n + 1 && dt.t >= kLastSecond) {
        out.primary = leap_fields(dt.n, kMinute + (dt.t - kLastSecond));
        out.alternative = ordinary;
    } else if (dt.t < kSecond) {
        const EpochFields leap = leap_fields(dt.n - 1, kMinute + dt.t);
        // The split was built on the previous day and ran past its end. With w = 2457753.5 and f =
        // 1 + 0.5 / 86400, 2016-12-31 23:59:60.5 comes before 2017-01-01 00:00:00.5. If the whole
        // part names the new day, the ordinary label stays first, and exact midnight gets no
        // alternative.
        if (named < dt.n) {
            out.primary = leap;
            out.alternative = ordinary;
        } else if (dt.t >= 1) {
            out.alternative = leap;
        }
    }
    return out;
}

// Right-aligns the fields in widths 4, 2, 2, 2, 2 and 11 with single spaces between, 28 characters
// in total. A wider value is written in full and shifts the rest, so range checks belong to the
// caller.
std::string civil_statement(const EpochFields& f) {
    char buf[128];
    char* p = buf;
    auto put_int = [&](std::int64_t v, int width) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        const int len = static_cast<int>(r.ptr - tmp);
        for (int k = len; k < width; ++k) *p++ = ' ';
        for (int k = 0; k < len; ++k) *p++ = tmp[k];
    };
    put_int(f.year, 4);
    *p++ = ' ';
    put_int(f.month, 2);
    *p++ = ' ';
    put_int(f.day, 2);
    *p++ = ' ';
    put_int(f.hour, 2);
    *p++ = ' ';
    put_int(f.minute, 2);
    *p++ = ' ';
    char tmp[400];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, f.seconds, std::chars_format::fixed, 8);
    const int len = r.ec == std::errc() ? static_cast<int>(r.ptr - tmp) : 0;
    std::string out(buf, p);
    if (len < 11) out.append(static_cast<std::size_t>(11 - len), ' ');
    out.append(tmp, static_cast<std::size_t>(len));
    return out;
}

// Splits on whitespace and needs exactly six tokens: five integers, then the seconds. Fields that
// run together or a seventh token give an empty result.
std::optional<validate::ValidCivilSecond> restated_civil(std::string_view text, Sp3TimeSystem time_system) {
    std::string_view tokens[6];
    std::size_t found = 0;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && !is_ascii_space(text[j])) ++j;
        if (found == 6) return std::nullopt;
        tokens[found++] = text.substr(i, j - i);
        i = j;
    }
    if (found != 6) return std::nullopt;
    std::int64_t ints[5];
    for (int k = 0; k < 5; ++k) {
        auto v = signed_integer<std::int64_t>(tokens[k]);
        if (!v) return std::nullopt;
        ints[k] = *v;
    }
    auto seconds = decimal_number(tokens[5]);
    if (!seconds) return std::nullopt;
    auto civil = validate::civil_datetime_with_second_policy(ints[0], ints[1], ints[2], ints[3], ints[4], *seconds,
                                                             !allows_leap_second(time_system));
    if (!civil) return std::nullopt;
    return *civil;
}

std::optional<std::pair<double, double>> restated_split_2x(std::string_view text, Sp3TimeSystem time_system) {
    auto civil = restated_civil(text, time_system);
    if (!civil) return std::nullopt;
    auto split = civil_to_julian_split_2x(*civil);
    if (!split) return std::nullopt;
    return std::pair<double, double>{split->jd_whole, split->fraction};
}

std::expected<std::string, Sp3WriteError> tick_calendar(__int128 tick, std::size_t epoch_index,
                                                        Sp3TimeSystem time_system) {
    auto s = tick_statement(tick, epoch_index, time_system);
    if (!s) return std::unexpected(s.error());
    return std::move(s->text);
}

// Ticks are floored, so the remainder is 0 to 9 ns even before J2000: -7 ns gives tick -1 and
// remainder 3. Any remainder is refused because eight decimals cannot hold it, but errors from the
// tick itself are reported first.
std::expected<std::string, Sp3WriteError> nanos_calendar(__int128 nanos, std::size_t epoch_index,
                                                         Sp3TimeSystem time_system) {
    const __int128 tick = floor_div(nanos, 10);
    auto s = tick_statement(tick, epoch_index, time_system);
    if (!s) return std::unexpected(s.error());
    const __int128 remainder = nanos - tick * 10;
    if (remainder != 0) {
        return std::unexpected(Sp3WriteError(
            EpochNotRestatable{epoch_index, s->seconds, static_cast<double>(static_cast<int>(remainder)) / 1e9}));
    }
    return std::move(s->text);
}

// Integer epochs take the exact tick route. Julian splits are matched against their candidates,
// and finiteness is checked first because the floor and tick arithmetic need real numbers.
std::expected<std::string, Sp3WriteError> format_calendar(Sp3TimeSystem time_system,
                                                          astro::time::TimeScale time_scale, const Instant& epoch,
                                                          std::size_t epoch_index) {
    if (epoch.scale != time_scale) {
        return std::unexpected(Sp3WriteError(EpochTimeScaleMismatch{epoch_index, epoch.scale, time_scale}));
    }
    if (const auto* nanos = std::get_if<Nanos>(&epoch.repr)) return nanos_calendar(nanos->count, epoch_index, time_system);
    const auto& split = std::get<JulianDateSplit>(epoch.repr);
    const double w = split.jd_whole;
    const double f = split.fraction;
    if (!std::isfinite(w) || !std::isfinite(f)) return std::unexpected(Sp3WriteError(NonFinite{"epoch Julian date"}));
    const EpochCandidates candidates = epoch_candidates(time_system, w, f);
    if (auto refusal = check_fields(candidates.primary, epoch_index)) return std::unexpected(*refusal);

    // Keeps the residual of the first candidate that converts but does not match, so the error
    // describes the preferred label and not the alternative.
    std::optional<EpochNotRestatable> first_miss;
    auto attempt = [&](const EpochFields& c) -> std::optional<std::string> {
        if (c.year > 9999) return std::nullopt;
        std::string text = civil_statement(c);
        auto civil = restated_civil(text, time_system);
        if (!civil) return std::nullopt;
        std::optional<double> residual;
        // Either conversion may reproduce the split, and a match with one is enough. The second
        // supplies the residual only when the first produced no result.
        if (auto first = civil_to_julian_split(*civil)) {
            if (same_split(w, f, first->jd_whole, first->fraction)) return text;
            residual = residual_s(w, f, first->jd_whole, first->fraction);
        }
        if (auto second = civil_to_julian_split_2x(*civil)) {
            if (same_split(w, f, second->jd_whole, second->fraction)) return text;
            if (!residual) residual = residual_s(w, f, second->jd_whole, second->fraction);
        }
        if (residual && !first_miss) first_miss = EpochNotRestatable{epoch_index, c.seconds, *residual};
        return std::nullopt;
    };
    if (auto text = attempt(candidates.primary)) return std::move(*text);
    if (candidates.alternative) {
        if (auto text = attempt(*candidates.alternative)) return std::move(*text);
    }
    if (first_miss) return std::unexpected(Sp3WriteError(*first_miss));
    return std::unexpected(Sp3WriteError(
        EpochNotRestatable{epoch_index, candidates.primary.seconds, std::numeric_limits<double>::quiet_NaN()}));
}

// Gives the tick of an epoch only when it can be stated exactly. Unlike format_calendar, it
// accepts a Julian split through the first conversion alone, so an epoch that can be formatted may
// still have no tick here.
std::optional<__int128> epoch_tick(const Instant& epoch, Sp3TimeSystem time_system) {
    if (const auto* nanos = std::get_if<Nanos>(&epoch.repr)) {
        if (nanos->count % 10 != 0) return std::nullopt;
        return nanos->count / 10;
    }
    const auto& split = std::get<JulianDateSplit>(epoch.repr);
    const double w = split.jd_whole;
    const double f = split.fraction;
    if (!std::isfinite(w) || !std::isfinite(f)) return std::nullopt;
    const EpochCandidates candidates = epoch_candidates(time_system, w, f);
    auto restates = [&](const EpochFields& c) {
        if (c.year < 0 || c.year > 9999) return false;
        auto civil = restated_civil(civil_statement(c), time_system);
        if (!civil) return false;
        auto first = civil_to_julian_split(*civil);
        return first && same_split(w, f, first->jd_whole, first->fraction);
    };
    if (!restates(candidates.primary) && !(candidates.alternative && restates(*candidates.alternative))) {
        return std::nullopt;
    }
    const DayTick dt = day_tick(w, f);
    // The tick comes from the day count and not from the label that matched, so an epoch labelled
    // with second 60 shares the tick of its ordinary label. Split (2451545, 0) has n = 2451545 and
    // t = kHalfDay, which gives 0.
    return static_cast<__int128>(dt.n) * kDay + dt.t - (static_cast<__int128>(kJ2000Jdn) * kDay + kHalfDay);
}

// Takes the start from the most exact source present: declared ticks, then declared seconds, then
// the header's MJD pair. Errors carry epoch index 0, as there is no epoch to point at.
std::expected<__int128, Sp3WriteError> epochless_start_tick(const Sp3& product) {
    const Sp3TimeSystem system = product.header().time_system;
    if (auto ticks = product.declared_start_ticks()) return *ticks;
    if (auto declared = product.declared_start_j2000_s()) {
        const double s = *declared;
        if (!std::isfinite(s)) return std::unexpected(Sp3WriteError(NonFinite{"declared start epoch"}));
        // Whole and fractional seconds are scaled separately so that a large count does not cost
        // precision in the fraction. For -0.25 the parts are -1 and 0.75, giving -100000000 +
        // 75000000 = -25000000 ticks.
        const double whole = std::floor(s);
        const __int128 w = to_i128(whole);
        const __int128 whole_ticks =
            w > kI128Max / kSecond ? kI128Max : (w < kI128Min / kSecond ? kI128Min : w * kSecond);
        const __int128 tick = sat_add(whole_ticks, to_i128(round_half_away((s - whole) * 1e8)));
        auto statement = tick_statement(tick, 0, system);
        if (!statement) return std::unexpected(statement.error());
        // The three-character prefix puts the statement at column 4, where the header parser
        // expects it. The value read back must equal the declared one exactly, or the rounding to
        // a tick has changed it.
        const auto back = parse_declared_start_j2000_s("#cP" + statement->text);
        if (!back || *back != s) {
            return std::unexpected(Sp3WriteError(
                EpochNotRestatable{0, statement->seconds, std::numeric_limits<double>::quiet_NaN()}));
        }
        return tick;
    }
    const Sp3Header& h = product.header();
    const double fraction = h.mjd_fraction;
    if (!std::isfinite(fraction)) return std::unexpected(Sp3WriteError(NonFinite{"MJD fraction"}));
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, fraction, std::chars_format::fixed, 13);
    // Fifteen columns with thirteen decimals leave a single integer digit, so 0.5 fits exactly
    // while -0.5 needs sixteen and is refused.
    if (r.ec != std::errc() || r.ptr - buf > 15) {
        return std::unexpected(Sp3WriteError(NumberTooWide{"MJD fraction", 15, 13, fraction}));
    }
    if (!validate::representable_in_fixed_field(true, 15, 13, fraction)) {
        return std::unexpected(Sp3WriteError(PrecisionNotRepresentable{"MJD fraction", 15, 13, fraction}));
    }
    // Moves the origin from MJD 0 to J2000 noon. MJD 51544 with fraction 0.5 is 445340160000000000
    // + 4320000000000 ticks, which the constant cancels to 0.
    return static_cast<__int128>(h.mjd) * kDay + to_i128(round_half_away(fraction * 8.64e12)) -
           static_cast<__int128>(445344480000000000);
}

}  // namespace veldrian_core::sp3::write
