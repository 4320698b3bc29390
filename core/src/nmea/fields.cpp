/*
 * Turns the text of NMEA fields into checked values: times, dates, coordinates, talkers, quality
 * codes and satellite numbers. The time, date and coordinate parsers trim their text, check length
 * and digits, and then convert, because the digit helpers do no checking of their own. Failures
 * come back as FieldError or NmeaError values inside std::expected, and a satellite number that
 * fits no range as an empty optional. Times and coordinates are held as integers together with the
 * number of decimals written, so the digits are not lost to binary rounding.
 */
#include "nmea/fields.hpp"

#include <cmath>

#include <fmt/format.h>

#include "validate/numbers.hpp"

namespace veldrian_core::nmea::fields {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text passes, which lets the callers accept a point with nothing after it, as in "123519.";
// where digits are required they test the length themselves.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// Digits only, at most 19 of them (callers bound the length first).
std::uint64_t digits_value(std::string_view text) {
    std::uint64_t v = 0;
    for (char c : text) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

// Requires digits at text[at] and text[at + 1]; neither position nor content is checked.
unsigned two_digits(std::string_view text, std::size_t at) {
    return static_cast<unsigned>((text[at] - '0') * 10 + (text[at + 1] - '0'));
}

// Indexed by a count of decimals, so callers must reject more than nine before using it.
constexpr std::uint64_t kPow10[] = {1,         10,         100,         1000,         10000,
                                    100000,    1000000,    10000000,    100000000,    1000000000};

bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned month_length(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return kDays[month - 1];
}

}  // namespace

// ------------------------------------------------------------------ NmeaError

std::string NmeaError::display() const {
    struct Visitor {
        std::string operator()(const NotNmea& e) const { return fmt::format("not an NMEA sentence: {}", e.reason); }
        std::string operator()(const ChecksumMismatch& e) const {
            return fmt::format("checksum mismatch: computed {:02X}, stated {:02X}", e.computed, e.stated);
        }
        std::string operator()(const UnsupportedSentence& e) const {
            return fmt::format("unsupported sentence type {}", e.sentence);
        }
        std::string operator()(const ProprietarySentence& e) const {
            return fmt::format("proprietary sentence {}", e.address);
        }
        std::string operator()(const FieldError& e) const { return fmt::format("malformed field: {}", e.message()); }
        std::string operator()(const InvalidInput& e) const {
            return fmt::format("invalid input {}: {}", e.field, e.reason);
        }
    };
    return std::visit(Visitor{}, value_);
}

// ------------------------------------------------------------------ text helpers

std::string_view trim_ascii(std::string_view text) {
    // The range from \t to \r also covers line feed, vertical tab and form feed. Unlike
    // std::isspace, the test does not depend on the locale.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && space(text[b])) ++b;
    while (e > b && space(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// ------------------------------------------------------------------ NmeaTime

std::expected<NmeaTime, FieldError> NmeaTime::parse(std::string_view text) {
    constexpr const char* kLabel = "nmea time";
    const std::string_view t = trim_ascii(text);
    if (t.empty()) return std::unexpected(FieldError::missing(kLabel));
    const std::size_t point = t.find('.');
    const std::string_view whole = t.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
    if (whole.size() != 6 || !all_digits(whole)) return std::unexpected(FieldError::int_parse(kLabel, t));
    if (fraction.size() > 9 || !all_digits(fraction)) {
        return std::unexpected(FieldError::int_parse("nmea time fraction", t));
    }
    const unsigned h = two_digits(whole, 0);
    const unsigned m = two_digits(whole, 2);
    const unsigned s = two_digits(whole, 4);
    // Second 60 is let through for a leap second.
    if (h > 23 || m > 59 || s > 60) return std::unexpected(FieldError::invalid_civil_time(kLabel, h, m, s));
    NmeaTime out;
    out.hour = static_cast<std::uint8_t>(h);
    out.minute = static_cast<std::uint8_t>(m);
    out.second = static_cast<std::uint8_t>(s);
    // Scales the fraction to nanoseconds: "123519.5" has one decimal, so 5 * 10^8 gives
    // 500,000,000. decimals keeps the written precision, which the nanoseconds alone would lose.
    out.nanosecond = static_cast<std::uint32_t>(digits_value(fraction) * kPow10[9 - fraction.size()]);
    out.decimals = static_cast<std::uint8_t>(fraction.size());
    return out;
}

std::expected<NmeaTime, NmeaError> NmeaTime::from_seconds_of_day_floor_centis(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= 86400.0) {
        return std::unexpected(NmeaError::invalid_input("time", "must be finite and in [0, 86400)"));
    }
    const double floored = std::floor(seconds);
    const auto whole = static_cast<std::uint32_t>(floored);
    double frac = seconds - floored;
    if (frac < 0.0) frac = 0.0;
    if (frac > 1.0) frac = 1.0;
    // nearbyint rounds ties to even in the default rounding mode.
    const auto nanos = static_cast<std::uint64_t>(std::nearbyint(frac * 1e9));
    // Dividing whole nanoseconds, not the raw fraction, absorbs binary error: 0.28999999999 has
    // become 290,000,000 ns and gives 29, where cutting the fraction directly would give 28.
    std::uint64_t centis = nanos / 10'000'000;
    // A fraction just below 1 can round to 1,000,000,000 ns, which is 100 hundredths; it is held
    // at 99 instead of carrying into the next second.
    if (centis > 99) centis = 99;
    NmeaTime out;
    out.hour = static_cast<std::uint8_t>(whole / 3600);
    out.minute = static_cast<std::uint8_t>((whole % 3600) / 60);
    out.second = static_cast<std::uint8_t>(whole % 60);
    out.nanosecond = static_cast<std::uint32_t>(centis * 10'000'000);
    out.decimals = 2;
    return out;
}

// ------------------------------------------------------------------ NmeaDate

std::expected<NmeaDate, FieldError> NmeaDate::make(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
    // The month test must stay in front: || stops at the first condition that holds, so
    // month_length is not called with a month outside its table.
    if (month < 1 || month > 12 || day < 1 || day > month_length(year, month)) {
        return std::unexpected(FieldError::invalid_civil_date("nmea date", year, month, day));
    }
    return NmeaDate{year, month, day};
}

std::expected<NmeaDate, FieldError> NmeaDate::parse_rmc(std::string_view text) {
    const std::string_view t = trim_ascii(text);
    if (t.size() != 6 || !all_digits(t)) return std::unexpected(FieldError::int_parse("nmea date", t));
    // The field is day, month, year, so the year sits at offset 4. Years 80 to 99 mean 1980 to
    // 1999 and 00 to 79 mean 2000 to 2079: "230394" is 23 March 1994.
    const unsigned yy = two_digits(t, 4);
    const auto year = static_cast<std::uint16_t>(yy > 79 ? 1900 + yy : 2000 + yy);
    return make(year, static_cast<std::uint8_t>(two_digits(t, 2)), static_cast<std::uint8_t>(two_digits(t, 0)));
}

NmeaDate NmeaDate::next_day() const {
    NmeaDate out = *this;
    if (out.day < month_length(out.year, out.month)) {
        ++out.day;
        return out;
    }
    out.day = 1;
    if (out.month < 12) {
        ++out.month;
        return out;
    }
    out.month = 1;
    // At 65535 the year stays put, as an increment would wrap it to 0.
    if (out.year < 65535) ++out.year;
    return out;
}

// ------------------------------------------------------------------ NmeaCoordinate

std::expected<NmeaCoordinate, FieldError> NmeaCoordinate::parse(std::string_view value, std::string_view hemisphere,
                                                                 bool is_latitude) {
    const char* label = is_latitude ? "latitude" : "longitude";
    const std::string_view v = trim_ascii(value);
    const std::string_view h = trim_ascii(hemisphere);
    // A value without its hemisphere counts as missing, because its sign would be unknown.
    if (v.empty() || h.empty()) return std::unexpected(FieldError::missing(label));
    const char positive = is_latitude ? 'N' : 'E';
    const char negative = is_latitude ? 'S' : 'W';
    if (h.size() != 1 || (h[0] != positive && h[0] != negative)) {
        return std::unexpected(FieldError::out_of_range("hemisphere", 0.0, 0.0, true));
    }
    // Latitude is written ddmm.mmm and longitude dddmm.mmm, so the number of leading degree digits
    // depends on the axis.
    const std::size_t degree_digits = is_latitude ? 2 : 3;
    if (v.size() < degree_digits + 2 || !all_digits(v.substr(0, degree_digits + 2))) {
        return std::unexpected(FieldError::float_parse(label, v));
    }
    const std::string_view minutes = v.substr(degree_digits);
    const std::size_t point = minutes.find('.');
    const std::string_view whole = minutes.substr(0, point);
    const std::string_view decimals =
        point == std::string_view::npos ? std::string_view() : minutes.substr(point + 1);
    // Exactly two minute digits may stand before the point, which also turns away trailing
    // characters that the digit check above did not reach.
    if (whole.size() != 2 || decimals.size() > 9 || !all_digits(decimals)) {
        return std::unexpected(FieldError::float_parse("coordinate minutes", v));
    }
    NmeaCoordinate out;
    out.degrees = static_cast<std::uint16_t>(digits_value(v.substr(0, degree_digits)));
    const std::uint64_t whole_minutes = two_digits(whole, 0);
    out.decimals = static_cast<std::uint8_t>(decimals.size());
    // Minutes become one integer: "4807.038" gives 48 degrees and 7 * 1000 + 38 = 7038 with three
    // decimals.
    out.minutes_scaled = whole_minutes * kPow10[decimals.size()] + digits_value(decimals);
    const unsigned bound = is_latitude ? 90 : 180;
    // The limit itself is allowed with zero minutes alone: 9000.000 passes, 9000.001 does not.
    if (out.degrees > bound || whole_minutes > 59 || (out.degrees == bound && out.minutes_scaled != 0)) {
        return std::unexpected(FieldError::out_of_range(label, 0.0, static_cast<double>(bound), true));
    }
    out.negative = h[0] == negative;
    return out;
}

double NmeaCoordinate::to_degrees() const {
    // For 48 degrees and 7038 with three decimals: 7.038 / 60 + 48 = 48.1173.
    const double minutes = static_cast<double>(minutes_scaled) / std::pow(10.0, static_cast<int>(decimals));
    const double deg = minutes / 60.0 + static_cast<double>(degrees);
    // The sign is applied last, to degrees and minutes together, so 0 degrees 30 minutes west
    // comes out as -0.5.
    return negative ? -deg : deg;
}

// ------------------------------------------------------------------ NmeaTalker

NmeaTalker NmeaTalker::read(char a, char b) {
    // BeiDou and QZSS have two spellings, BD or GB and QZ or GQ. code() writes the G form for a
    // system, so a talker read from BD is written as GB.
    if (a == 'B' && b == 'D') return of_system(GnssSystem::BeiDou);
    if (a == 'Q' && b == 'Z') return of_system(GnssSystem::Qzss);
    if (a == 'G') {
        switch (b) {
            case 'P': return of_system(GnssSystem::Gps);
            case 'L': return of_system(GnssSystem::Glonass);
            case 'A': return of_system(GnssSystem::Galileo);
            case 'B': return of_system(GnssSystem::BeiDou);
            case 'Q': return of_system(GnssSystem::Qzss);
            case 'I': return of_system(GnssSystem::Navic);
            case 'N': return gnss();
            default: break;
        }
    }
    return of_other(a, b);
}

std::expected<std::array<char, 2>, NmeaError> NmeaTalker::code() const {
    switch (kind) {
        case Kind::System: {
            // Indexed by the enumerator's value, so the letters must keep the order of GnssSystem.
            static constexpr char kLetters[] = {'P', 'L', 'A', 'B', 'Q', 'I', 'P'};
            return std::array<char, 2>{'G', kLetters[static_cast<std::size_t>(system)]};
        }
        case Kind::Gnss: return std::array<char, 2>{'G', 'N'};
        case Kind::Other: break;
    }
    // char may be signed, so the bytes are compared as unsigned; a plain comparison with 0x80
    // would then miss them.
    if (static_cast<unsigned char>(other[0]) >= 0x80 || static_cast<unsigned char>(other[1]) >= 0x80) {
        return std::unexpected(NmeaError::invalid_input("talker", "must be ASCII"));
    }
    return other;
}

// ------------------------------------------------------------------ GgaQuality

std::expected<GgaQuality, FieldError> GgaQuality::parse(std::string_view text) {
    auto code = validate::strict_int<std::uint8_t>(trim_ascii(text), "gga quality");
    if (!code) return std::unexpected(std::move(code.error()));
    return GgaQuality{*code};
}

// ------------------------------------------------------------------ satellite numbers

std::optional<GnssSatelliteId> resolve_sat_number(std::optional<GnssSystem> system, std::uint16_t n) {
    // The ranges below give at most 64, so the cast to eight bits loses nothing.
    auto sat = [](GnssSystem s, unsigned prn) {
        return std::optional<GnssSatelliteId>(GnssSatelliteId{s, static_cast<std::uint8_t>(prn)});
    };
    using S = GnssSystem;
    // With no system the number alone decides, using ranges that do not overlap: 40 is SBAS 27, 70
    // is GLONASS 6 and 195 is QZSS 3. Numbers between ranges, such as 100, stay unresolved.
    if (!system) {
        if (n >= 1 && n <= 32) return sat(S::Gps, n);
        if (n >= 33 && n <= 64) return sat(S::Sbas, n - 13);
        if (n >= 65 && n <= 99) return sat(S::Glonass, n - 64);
        if (n >= 193 && n <= 202) return sat(S::Qzss, n - 192);
        return std::nullopt;
    }
    switch (*system) {
        case S::Gps:
            if (n >= 1 && n <= 32) return sat(S::Gps, n);
            if (n >= 33 && n <= 64) return sat(S::Sbas, n - 13);
            break;
        case S::Glonass:
            // GLONASS is accepted in both numberings: 65 and 1 name the same satellite.
            if (n >= 65 && n <= 99) return sat(S::Glonass, n - 64);
            if (n >= 1 && n <= 35) return sat(S::Glonass, n);
            break;
        case S::Galileo:
            if (n >= 1 && n <= 36) return sat(S::Galileo, n);
            break;
        case S::BeiDou:
            if (n >= 1 && n <= 64) return sat(S::BeiDou, n);
            break;
        case S::Qzss:
            if (n >= 1 && n <= 10) return sat(S::Qzss, n);
            if (n >= 193 && n <= 202) return sat(S::Qzss, n - 192);
            break;
        case S::Navic:
            if (n >= 1 && n <= 15) return sat(S::Navic, n);
            break;
        case S::Sbas:
            // Both SBAS numberings meet in one range: 33 - 13 and 120 - 100 both give 20.
            if (n >= 33 && n <= 64) return sat(S::Sbas, n - 13);
            if (n >= 120 && n <= 158) return sat(S::Sbas, n - 100);
            break;
    }
    // A stated system is not overruled by the number: Galileo 70 ends here instead of being taken
    // for GLONASS 6.
    return std::nullopt;
}

}  // namespace veldrian_core::nmea::fields
