/*
 * Reads message epochs in calendar or day-of-year form into checked civil fields and writes them
 * back as ISO 8601 text. NdmEpoch::parse trims the text, drops one final Z, and then takes either
 * a fixed-position route or a general one that splits at separators. Both routes end in the same
 * civil date check, from whose result the epoch is built. layout_fault is a separate test of the
 * text's shape that parse does not call, and to_iso8601 writes the stored fields without checking
 * them again.
 */
#include "astro/ndm/epoch.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include "validate/civil.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::epoch {

namespace {

// Field name carried by the errors parse raises itself while splitting and reading numbers; a
// refused day of year is reported under validate::kCivilDatetimeField instead.
constexpr const char* kEpochField = "epoch";

// Successive pieces of a text between separators; `next` is none once the
// text is used up (so "a-" gives "a", "" and then none).
class Pieces {
public:
    // Keeps a view, so the text must outlive this object and the pieces it hands out.
    Pieces(std::string_view text, char separator) : text_(text), separator_(separator) {}
    // The first call yields a piece even for an empty text, which is why parse may dereference it
    // without a test. Later calls can yield none and must be tested.
    std::optional<std::string_view> next() {
        if (done_) return std::nullopt;
        const std::size_t cut = text_.find(separator_, pos_);
        if (cut == std::string_view::npos) {
            done_ = true;
            return text_.substr(pos_);
        }
        const std::string_view piece = text_.substr(pos_, cut - pos_);
        pos_ = cut + 1;
        return piece;
    }
    // Turns false as soon as the last piece has been handed out, not one call later: after "2024"
    // and "060" of "2024-060" it is already false, while "2024-060-" still has an empty piece to
    // come.
    bool more() const { return !done_; }

private:
    std::string_view text_;
    char separator_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

struct PlainDateTime {
    std::int32_t year;
    std::uint32_t month, day, hour, minute;
};

// The fixed digits and separators of YYYY-MM-DDTHH:MM: followed by seconds
// that hold no further colon; none for any other text.
std::optional<PlainDateTime> plain_date_time(std::string_view t) {
    // The length test comes first because it makes the fixed positions below valid to read. A
    // length of exactly 17 means empty seconds, which are left to the civil check.
    if (t.size() < 17 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') {
        return std::nullopt;
    }
    const auto two = [&](std::size_t at) -> int {
        const char a = t[at];
        const char b = t[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int century = two(0);
    const int year = two(2);
    const int month = two(5);
    const int day = two(8);
    const int hour = two(11);
    const int minute = two(14);
    // A -1 from any pair keeps the sign bit set through the OR, so one comparison covers all six
    // numbers.
    if ((century | year | month | day | hour | minute) < 0) return std::nullopt;
    // A further colon is left to the general route, which reports the extra piece as an error.
    if (t.find(':', 17) != std::string_view::npos) return std::nullopt;
    return PlainDateTime{century * 100 + year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day),
                         static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute)};
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, validate::FieldError> month_day_from_day_of_year(
    std::int32_t year, std::uint32_t day_of_year) {
    const auto refuse = [&] {
        // The error carries month 0 and the whole day of year in the day's place, since no month
        // was found.
        return std::unexpected(
            validate::FieldError::invalid_civil_date(validate::kCivilDatetimeField, year, 0, day_of_year));
    };
    if (day_of_year == 0) return refuse();
    // Only January to November are listed; whatever remains after them is a day of December. Day
    // 60 leaves 29 after January, which is 29 February in 2024 but 1 March in 2023.
    const std::array<std::uint32_t, 11> lengths{31, is_leap_year(year) ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30};
    std::uint32_t remaining = day_of_year;
    for (std::uint32_t m = 0; m < lengths.size(); ++m) {
        if (remaining <= lengths[m]) return std::pair{m + 1, remaining};
        remaining -= lengths[m];
    }
    // Day 366 leaves 31 in a leap year and is accepted; in a common year it leaves 32 and is
    // refused.
    if (remaining <= 31) return std::pair{12u, remaining};
    return refuse();
}

// Checks shape only, not ranges: "2024-13-45T99:99:99" has no layout fault. The date is examined
// before the time, so a text wrong in both reports the date.
std::optional<validate::FieldErrorKind> layout_fault(std::string_view text) {
    using validate::FieldErrorKind;
    std::string_view t = validate::trim_white_space(text);
    if (!t.empty() && t.back() == 'Z') t.remove_suffix(1);
    const auto digits = [](std::string_view s) {
        // An empty run does not count as digits, so a time ending in a bare point, such as
        // "12:00:00.", is refused.
        if (s.empty()) return false;
        for (const char c : s) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    const std::size_t tee = t.find('T');
    if (tee == std::string_view::npos) return FieldErrorKind::InvalidCivilDate;
    const std::string_view date = t.substr(0, tee);
    // The size test must stay first: it guards the index and the substr calls after it, which
    // would otherwise reach past a short date.
    const bool calendar = date.size() == 10 && date[7] == '-' && digits(date.substr(5, 2)) && digits(date.substr(8));
    const bool ordinal = date.size() == 8 && digits(date.substr(5));
    if (date.size() < 5 || date[4] != '-' || !digits(date.substr(0, 4)) || !(calendar || ordinal)) {
        return FieldErrorKind::InvalidCivilDate;
    }
    const std::string_view time = t.substr(tee + 1);
    if (time.size() < 8 || time[2] != ':' || time[5] != ':' || !digits(time.substr(0, 2)) ||
        !digits(time.substr(3, 2)) || !digits(time.substr(6, 2))) {
        return FieldErrorKind::InvalidCivilTime;
    }
    if (time.size() > 8 && (time[8] != '.' || !digits(time.substr(9)))) return FieldErrorKind::InvalidCivilTime;
    return std::nullopt;
}

std::expected<NdmEpoch, validate::FieldError> NdmEpoch::parse(std::string_view text, bool no_leap_second) {
    using validate::FieldError;
    using validate::strict_int;
    std::string_view t = validate::trim_white_space(text);
    // Drops a single Z; a second one would stay in the text and reach the seconds.
    if (!t.empty() && t.back() == 'Z') t.remove_suffix(1);
    // YYYY-MM-DDTHH:MM:<seconds>, the layout nearly every message uses, is
    // read without splitting; the pieces are the ones the general route
    // below would find, and go to the same civil check.
    if (const auto plain = plain_date_time(t)) {
        auto civil = validate::civil_datetime_with_femtosecond_policy(
            plain->year, plain->month, plain->day, plain->hour, plain->minute, t.substr(17), no_leap_second);
        if (!civil) return std::unexpected(std::move(civil.error()));
        // The fields come from the checked civil result, not from the pieces read above.
        return NdmEpoch{static_cast<std::int32_t>(civil->year), civil->month,  civil->day,
                        civil->hour,                            civil->minute, civil->second,
                        civil->microsecond,                     civil->femtosecond};
    }
    const std::size_t tee = t.find('T');
    if (tee == std::string_view::npos) return std::unexpected(FieldError::missing(kEpochField));

    Pieces date(t.substr(0, tee), '-');
    auto year = strict_int<std::int32_t>(*date.next(), kEpochField);
    if (!year) return std::unexpected(std::move(year.error()));
    const auto second_piece = date.next();
    if (!second_piece) return std::unexpected(FieldError::missing(kEpochField));
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    // Three characters with nothing after them are a day of the year, so "2024-060" becomes 29
    // February. With another piece following, the same characters are read as a month.
    if (second_piece->size() == 3 && !date.more()) {
        auto day_of_year = strict_int<std::uint32_t>(*second_piece, kEpochField);
        if (!day_of_year) return std::unexpected(std::move(day_of_year.error()));
        auto month_day = month_day_from_day_of_year(*year, *day_of_year);
        if (!month_day) return std::unexpected(std::move(month_day.error()));
        month = month_day->first;
        day = month_day->second;
    } else {
        auto m = strict_int<std::uint32_t>(*second_piece, kEpochField);
        if (!m) return std::unexpected(std::move(m.error()));
        const auto third_piece = date.next();
        if (!third_piece) return std::unexpected(FieldError::missing(kEpochField));
        auto d = strict_int<std::uint32_t>(*third_piece, kEpochField);
        if (!d) return std::unexpected(std::move(d.error()));
        // A fourth date piece is an error rather than being ignored: "2024-01-02-03" fails on
        // "03".
        if (const auto extra = date.next()) return std::unexpected(FieldError::int_parse(kEpochField, *extra));
        month = *m;
        day = *d;
    }

    Pieces time(t.substr(tee + 1), ':');
    auto hour = strict_int<std::uint32_t>(*time.next(), kEpochField);
    if (!hour) return std::unexpected(std::move(hour.error()));
    const auto minute_piece = time.next();
    if (!minute_piece) return std::unexpected(FieldError::missing(kEpochField));
    auto minute = strict_int<std::uint32_t>(*minute_piece, kEpochField);
    if (!minute) return std::unexpected(std::move(minute.error()));
    const auto seconds_piece = time.next();
    if (!seconds_piece) return std::unexpected(FieldError::missing(kEpochField));
    // The seconds piece holds any decimal fraction, so a fourth piece can only come from a further
    // colon.
    if (const auto extra = time.next()) return std::unexpected(FieldError::float_parse(kEpochField, *extra));

    // Seconds go on as text, so no fraction is rounded here before the civil check splits it into
    // microseconds and femtoseconds.
    auto civil = validate::civil_datetime_with_femtosecond_policy(*year, month, day, *hour, *minute, *seconds_piece,
                                                                  no_leap_second);
    if (!civil) return std::unexpected(std::move(civil.error()));
    return NdmEpoch{static_cast<std::int32_t>(civil->year), civil->month,  civil->day,
                    civil->hour,                            civil->minute, civil->second,
                    civil->microsecond,                     civil->femtosecond};
}

namespace {

// Fills exactly width characters from the right with leading zeros and no terminator: 42 in width
// 4 gives 0042. Higher digits of a value too large for the width are dropped, so callers must
// check the range first.
void put_digits(char* at, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

std::string NdmEpoch::to_iso8601() const {
    // Writers emit one epoch per record of a feed; the usual calendar
    // ranges are laid out digit by digit, anything else through printf.
    if (year >= 0 && year <= 9999 && month < 100 && day < 100 && hour < 100 && minute < 100 && second < 100 &&
        microsecond < 1000000 && femtosecond < 1000000000) {
        // The text up to the microseconds takes 26 characters, and nonzero femtoseconds add nine
        // more. Microsecond 123456 with femtosecond 789 ends in ".123456000000789".
        std::string out(femtosecond != 0 ? 35 : 26, '\0');
        char* p = out.data();
        put_digits(p, static_cast<std::uint32_t>(year), 4);
        p[4] = '-';
        put_digits(p + 5, month, 2);
        p[7] = '-';
        put_digits(p + 8, day, 2);
        p[10] = 'T';
        put_digits(p + 11, hour, 2);
        p[13] = ':';
        put_digits(p + 14, minute, 2);
        p[16] = ':';
        put_digits(p + 17, second, 2);
        p[19] = '.';
        put_digits(p + 20, microsecond, 6);
        if (femtosecond != 0) put_digits(p + 26, femtosecond, 9);
        return out;
    }
    // The longest output is an 11-character year, six fields of up to 10 digits and six
    // separators, 77 characters in all, so the buffer is never cut short and n is the true length.
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%06u", year, month, day, hour, minute,
                          second, microsecond);
    std::string out(buf, static_cast<std::size_t>(n));
    // Appended under the same condition as in the branch above, so a zero femtosecond leaves six
    // decimals on either path.
    if (femtosecond != 0) {
        n = std::snprintf(buf, sizeof buf, "%09u", femtosecond);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace veldrian_core::astro::ndm::epoch
