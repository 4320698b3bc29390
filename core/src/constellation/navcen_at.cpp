/*
 * Judges each satellite row of a status page at a given instant in Unix microseconds.
 * parse_navcen_at takes rows and statuses from the page parser, then assess derives the notice's
 * timing and overwrites the usable flag. For forecast notices, forecast_window needs two sources
 * to agree: the outage date cell supplies the year, and the subject's two JDAY stamps supply days
 * and times. Anything doubtful becomes Unparseable timing, not an error, and such a forecast
 * leaves the satellite usable.
 */
#include <algorithm>
#include <array>

#include "astro/time/scales.hpp"
#include "astro/time/utc_instant.hpp"
#include "constellation/constellation.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::constellation {

namespace {

constexpr std::int64_t kUsPerDay = 86'400'000'000;

bool ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Forecast types are judged against their time window, outage types apply at any instant. Both
// tests expect text already trimmed and in capitals.
bool is_forecast(std::string_view t) { return t == "FCSTDV" || t == "FCSTMX" || t == "FCSTEXTD"; }
bool is_outage(std::string_view t) { return t == "DECOM" || t == "UNUSUFN" || t == "UNUSABLE"; }

// Limits the value only to what fits in eight bits; whether the day exists in its month is left to
// outage_date.
std::optional<std::uint8_t> day_token(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<unsigned> month_token(std::string_view t) {
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (t.size() != 3) return std::nullopt;
    const std::string u = upper(t);
    for (unsigned m = 0; m < 12; ++m) {
        if (u == kMonths[m]) return m + 1;
    }
    return std::nullopt;
}

// Exactly four digits, so the value cannot exceed 9999; years before 1980 are refused.
std::optional<std::int32_t> year_token(std::string_view t) {
    if (t.size() != 4) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1980) return std::nullopt;
    return value;
}

// A calendar date reduced to year and ordinal day, the form in which the subject's stamps can be
// compared with it.
struct OutageDate {
    std::int32_t year = 0;
    std::uint32_t day_of_year = 0;
};

// The one day-month-year date among the outage text's tokens.
std::optional<OutageDate> outage_date(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && ascii_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !ascii_blank(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    if (tokens.size() < 3) return std::nullopt;
    std::optional<OutageDate> found;
    // Tries every run of three neighbouring tokens, so words before or after the date do no harm.
    for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
        const auto day = day_token(tokens[k]);
        const auto month = month_token(tokens[k + 1]);
        const auto year = year_token(tokens[k + 2]);
        if (!day || !month || !year) continue;
        // Drops dates that do not exist, such as 31 APR, before the ordinal day is computed.
        if (!astro::passes::UtcInstant::from_utc(*year, *month, *day, 0, 0, 0, 0)) continue;
        if (found) return std::nullopt;  // two dates: ambiguous
        static constexpr std::array<std::uint32_t, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The day is added to the lengths of the months before it, plus one from March on in a
        // leap year: 15 MAR 2024 gives 15 + 31 + 28 + 1 = 75.
        std::uint32_t doy = *day;
        for (unsigned m = 1; m < *month; ++m) doy += kLengths[m - 1];
        if (is_leap(*year) && *month >= 3) ++doy;
        found = OutageDate{*year, doy};
    }
    return found;
}

// The day is the raw three-digit number, which can be 0 or up to 999; forecast_window checks it
// against the year.
struct Stamp {
    std::uint32_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::size_t end = 0;  // one past the stamp
};

// "JDAY ddd/hhmm" from `from`.
std::optional<Stamp> read_stamp(std::string_view subject, std::size_t from) {
    // The search is for capitals only, so the subject must be upper-cased first.
    const std::size_t at = subject.find("JDAY", from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t pos = at + 4;
    while (pos < subject.size() && ascii_blank(subject[pos])) ++pos;
    const auto day = parse_ascii_digits(subject, pos, 3);
    if (!day || pos >= subject.size() || subject[pos] != '/') return std::nullopt;
    ++pos;
    const auto hhmm = parse_ascii_digits(subject, pos, 4);
    // The two tests together hold the hour to 0-23 and the minute to 0-59: 2359 splits into 23 and
    // 59, while 2400 and 1260 are refused.
    if (!hhmm || *hhmm > 2399 || *hhmm % 100 > 59) return std::nullopt;
    return Stamp{*day, static_cast<std::uint8_t>(*hhmm / 100), static_cast<std::uint8_t>(*hhmm % 100), pos};
}

NavcenTiming unparseable() { return NavcenTiming{NavcenTiming::Kind::Unparseable, 0, 0}; }

// Needs an outage date and exactly two stamps in the subject, the first for the start and the
// second for the end.
NavcenTiming forecast_window(const std::optional<std::string>& outage, const std::optional<std::string>& subject) {
    if (!outage) return unparseable();
    const auto date = outage_date(*outage);
    if (!date) return unparseable();
    if (!subject) return unparseable();
    const std::string s = upper(*subject);
    const auto first = read_stamp(s, 0);
    if (!first) return unparseable();
    // Continuing from the end of the first stamp keeps it from being read twice.
    const auto second = read_stamp(s, first->end);
    if (!second) return unparseable();
    // A third JDAY would leave it unclear which two bound the window.
    if (s.find("JDAY", second->end) != std::string::npos) return unparseable();
    // The start stamp must fall on the same day as the outage date, since the stamps themselves
    // carry no year.
    if (first->day == 0 || first->day != date->day_of_year || !valid_day_of_year(date->year, first->day)) {
        return unparseable();
    }
    std::int32_t end_year = date->year;
    // An end day below the start day is taken as a window over New Year, but only from day 335 or
    // later to day 31 or earlier. With 2024, days 350 and 5 end in 2025; days 200 and 100 are
    // refused.
    if (second->day < first->day) {
        if (!(first->day >= 335 && second->day <= 31)) return unparseable();
        end_year = date->year + 1;
    }
    if (!valid_day_of_year(end_year, second->day)) return unparseable();
    const auto start = utc_from_ordinal(date->year, static_cast<std::uint16_t>(first->day), first->hour, first->minute);
    const auto end = utc_from_ordinal(end_year, static_cast<std::uint16_t>(second->day), second->hour, second->minute);
    // An empty or reversed window is refused, so a Parsed timing always has its end after its
    // start.
    if (!start || !end || *end <= *start) return unparseable();
    return NavcenTiming{NavcenTiming::Kind::Parsed, *start, *end};
}

// Takes the status by value and replaces its usable flag, so the clock-free verdict from
// status_from_cells does not survive.
NavcenAssessment assess(NavcenStatus status, std::span<const NavcenCell> row, std::int64_t t) {
    NavcenAssessment a;
    const auto cells = cell_texts(row, "nanu-outage-start-date");
    std::string joined;
    // Several start-date cells are kept as one text, joined by " | ".
    for (std::size_t i = 0; i < cells.size(); ++i) joined += (i ? " | " : "") + cells[i];
    if (!joined.empty()) a.outage_start = std::move(joined);

    const std::string type = status.nanu_type ? upper(validate::trim_white_space(*status.nanu_type)) : std::string();
    if (!status.nanu_type) {
        a.timing = NavcenTiming{};
    } else if (cells.size() >= 2 && is_forecast(type)) {
        a.timing = unparseable();
    } else if (!is_forecast(type)) {
        a.timing = NavcenTiming{};
    } else {
        a.timing = forecast_window(a.outage_start, status.nanu_subject);
    }

    bool usable = true;
    if (status.nanu_type && status.active_nanu) {
        if (is_outage(type)) {
            usable = false;
        } else if (is_forecast(type) && a.timing.kind == NavcenTiming::Kind::Parsed) {
            // The window is half open: the satellite is unusable at the start instant and usable
            // again at the end instant.
            usable = t < a.timing.start_unix_us || t >= a.timing.end_unix_us;
        }
    }
    status.usable = usable;
    a.status = std::move(status);
    a.evaluated_at_unix_us = t;
    return a;
}

}  // namespace

std::string_view NavcenTiming::name() const {
    switch (kind) {
        case Kind::NotApplicable: return "not_applicable";
        case Kind::Parsed: return "parsed";
        case Kind::Unparseable: return "unparseable";
    }
    return "";
}

bool valid_day_of_year(std::int32_t year, std::uint32_t day_of_year) {
    return day_of_year >= 1 && day_of_year <= (is_leap(year) ? 366u : 365u);
}

// Reads exactly count digits and moves position only on success. A further digit right after them
// is a refusal, so with a count of 3 "0751" does not pass as 075.
std::optional<std::uint32_t> parse_ascii_digits(std::string_view text, std::size_t& position, std::size_t count) {
    // The position is compared with the size first, because the unsigned subtraction would wrap if
    // it lay beyond the end.
    if (position > text.size() || text.size() - position < count) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[position + k];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    const std::size_t after = position + count;
    if (after < text.size() && text[after] >= '0' && text[after] <= '9') return std::nullopt;
    position = after;
    return value;
}

// The minute is not range-checked here; read_stamp has already held it below 60.
std::optional<std::int64_t> utc_from_ordinal(std::int32_t year, std::uint16_t day_of_year, std::uint8_t hour,
                                             std::uint8_t minute) {
    if (!valid_day_of_year(year, day_of_year) || hour > 23) return std::nullopt;
    if (!astro::passes::UtcInstant::from_utc(year, 1, 1, 0, 0, 0, 0)) return std::nullopt;
    // 2440588 is the Julian day number of 1 January 1970, so this counts whole days from the Unix
    // epoch; day_of_year starts at 1, hence the final minus one.
    const std::int64_t days = astro::time::scales::julian_day_number(year, 1, 1) - 2440588 + day_of_year - 1;
    std::int64_t us = 0;
    if (__builtin_mul_overflow(days, kUsPerDay, &us)) return std::nullopt;
    // The time of day is added in microseconds: 01:30 is 3,600,000,000 + 30 * 60,000,000 =
    // 5,400,000,000.
    if (__builtin_add_overflow(us, std::int64_t{hour} * 3'600'000'000 + std::int64_t{minute} * 60'000'000, &us)) {
        return std::nullopt;
    }
    return us;
}

std::expected<std::vector<NavcenAssessment>, ConstellationError> parse_navcen_at(std::string_view bytes,
                                                                                 std::int64_t evaluated_at_unix_us) {
    auto rows = satellite_rows(bytes);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<NavcenAssessment> out;
    out.reserve(rows->size());
    for (const auto row : *rows) {
        // The cells are cut once and used twice, since assess needs the start-date cells that the
        // status does not carry.
        const auto cells = row_cells(row);
        auto status = status_from_cells(cells);
        if (!status) return std::unexpected(std::move(status.error()));
        out.push_back(assess(std::move(*status), cells, evaluated_at_unix_us));
    }
    return sorted_by_prn(std::move(out), [](const NavcenAssessment& a) { return a.status.prn; });
}

}  // namespace veldrian_core::constellation
