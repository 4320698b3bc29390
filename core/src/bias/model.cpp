/*
 * Turns the pieces of a bias product into checked values and builds the indexed set that queries
 * run on. Raw bytes become numbered lines and trimmed fields, epoch text becomes a year, day and
 * second, and number text becomes an exact decimal. BiasSet::make then files each record under a
 * normalized target and observable key, sorts each key's list by start, and reports overlapping
 * validities as notices and warnings. Epochs are compared as absolute seconds, so the sort and the
 * overlap scan share one time axis. The remaining functions render enumerations, departures,
 * notices and errors as text by dispatching on the variant they hold.
 */
#include "bias/model.hpp"

#include "astro/math/integer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "astro/time/civil.hpp"
#include "bias/text.hpp"
#include "error/text_forms.hpp"
#include "interrupt/paced.hpp"
#include "validate/numbers.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::bias {

namespace {

// Merges several lambdas into one callable for std::visit. A variant alternative that no lambda
// accepts is a compile error, so adding one forces each such visitor here to be extended.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using astro::math::floor_div;

std::uint16_t days_in_year(std::int64_t year) { return is_gregorian_leap_year(year) ? 366 : 365; }

}  // namespace

// ------------------------------------------------------------ enumerations

std::string_view bias_kind_text(BiasKind kind) {
    // The switch has no default so that a compiler can warn about an unhandled enumerator. The
    // return after it serves only a value outside the enumeration.
    switch (kind) {
        case BiasKind::Osb: return "OSB";
        case BiasKind::Dsb: return "DSB";
        case BiasKind::Isb: return "ISB";
    }
    return "OSB";
}

std::string_view bias_family_text(BiasFamily family) {
    switch (family) {
        case BiasFamily::Code: return "code";
        case BiasFamily::Phase: return "phase";
        case BiasFamily::Mixed: return "mixed";
    }
    return "code";
}

std::string_view bias_unit_text(BiasUnit unit) { return unit == BiasUnit::Ns ? "ns" : "cyc"; }

// The match is exact and case-sensitive: "NS" or " ns" gives nothing, so callers pass text that is
// already trimmed.
std::optional<BiasUnit> parse_bias_unit(std::string_view text) {
    if (text == "ns") return BiasUnit::Ns;
    if (text == "cyc") return BiasUnit::Cyc;
    return std::nullopt;
}

std::string_view bias_mode_debug(BiasMode mode) { return mode == BiasMode::Absolute ? "Absolute" : "Relative"; }

// ------------------------------------------------------------ targets

GnssSystem BiasTarget::system() const {
    return std::visit(Overloaded{
                          [](const System& t) { return t.system; },
                          [](const Satellite& t) { return t.satellite.system; },
                          [](const SystemStation& t) { return t.system; },
                          [](const SatelliteStation& t) { return t.satellite.system; },
                      },
                      value);
}

std::optional<GnssSatelliteId> BiasTarget::satellite() const {
    if (const auto* t = std::get_if<Satellite>(&value)) return t->satellite;
    if (const auto* t = std::get_if<SatelliteStation>(&value)) return t->satellite;
    return std::nullopt;
}

// The pointer refers to the string inside this target. It stays valid only while the target lives
// and keeps the same alternative.
const std::string* BiasTarget::station() const {
    if (const auto* t = std::get_if<SystemStation>(&value)) return &t->station;
    if (const auto* t = std::get_if<SatelliteStation>(&value)) return &t->station;
    return nullptr;
}

// Builds the normalized form used by the index. The station is trimmed and its ASCII letters are
// upper-cased, so " algo" and "ALGO" meet under one key; a query key must be normalized the same
// way or it will miss. A target without a station keeps an empty optional, which is distinct from
// a station with a blank name.
BiasTargetKey BiasTargetKey::from(const BiasTarget& target) {
    BiasTargetKey key{target.system(), target.satellite(), std::nullopt};
    if (const std::string* station = target.station()) {
        std::string name(trim_white(*station));
        for (char& c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        key.station = std::move(name);
    }
    return key;
}

// ------------------------------------------------------------ departures and notices

std::string_view BiasDeparture::variant_name() const {
    // Indexed by the variant's alternative number, so the names must stay in the order in which
    // the alternatives are declared. An alternative inserted in the middle needs its name at the
    // same place here.
    static constexpr std::string_view kNames[] = {
        "HeaderLayout",       "OtherVersion",       "MissingFooter",      "ContentAfterFooter",
        "UnexpectedControlLine", "UnclosedBlock",   "UnopenedBlockEnd",   "MismatchedBlockEnd",
        "NestedBlock",        "MissingBlock",       "UnknownBlock",       "BlockStartSuffix",
        "DataOutsideBlock",   "MissingDeclaration", "UnsupportedBiasMode", "NonStandardTimeSystem",
        "HeaderModeMismatch", "UnknownDcbTimeSystem", "EstimateCountMismatch",
    };
    return kNames[value.index()];
}

std::string BiasDeparture::text() const {
    // The order of the calls in each lambda is the order of the fields in the text. It differs
    // between alternatives: some write the line last, some first.
    StructText t(variant_name());
    std::visit(Overloaded{
                   [&](const HeaderLayout& d) { t.text("reason", d.reason).number("line", d.line); },
                   [&](const OtherVersion& d) { t.text("version", d.version).number("line", d.line); },
                   [&](const MissingFooter& d) { t.number("line", d.line); },
                   [&](const ContentAfterFooter& d) { t.number("line", d.line); },
                   [&](const UnexpectedControlLine& d) { t.number("line", d.line); },
                   [&](const UnclosedBlock& d) { t.text("name", d.name).number("line", d.line); },
                   [&](const UnopenedBlockEnd& d) { t.text("name", d.name).number("line", d.line); },
                   [&](const MismatchedBlockEnd& d) {
                       t.text("open", d.open).text("close", d.close).number("line", d.line);
                   },
                   [&](const NestedBlock& d) { t.text("open", d.open).text("inner", d.inner).number("line", d.line); },
                   [&](const MissingBlock& d) { t.text("name", d.name).number("line", d.line); },
                   [&](const UnknownBlock& d) { t.text("name", d.name).number("line", d.line); },
                   [&](const BlockStartSuffix& d) { t.number("line", d.line); },
                   [&](const DataOutsideBlock& d) { t.number("line", d.line); },
                   [&](const MissingDeclaration& d) { t.text("keyword", d.keyword).number("line", d.line); },
                   [&](const UnsupportedBiasMode& d) { t.number("line", d.line).text("label", d.label); },
                   [&](const NonStandardTimeSystem& d) { t.number("line", d.line).text("label", d.label); },
                   [&](const HeaderModeMismatch& d) {
                       t.text("header", d.header)
                           .raw("description", bias_mode_debug(d.description))
                           .number("line", d.line);
                   },
                   [&](const UnknownDcbTimeSystem& d) { t.number("line", d.line).text("label", d.label); },
                   [&](const EstimateCountMismatch& d) {
                       t.number("declared", d.declared).number("solution_rows", d.solution_rows).number("line", d.line);
                   },
               },
               value);
    return t.str();
}

std::optional<std::uint64_t> BiasDeparture::line() const {
    return std::visit(
        [](const auto& d) -> std::optional<std::uint64_t> {
            // The test works only because the lambda is generic: for a dependent type a missing
            // member makes the condition false instead of an error. A new alternative with a
            // `line` member is therefore picked up without a change here.
            if constexpr (requires { d.line; }) {
                return d.line;
            } else {
                return std::nullopt;
            }
        },
        value);
}

std::string_view BiasNotice::variant_name() const {
    // Positions follow the variant's declaration order, as for the departures.
    static constexpr std::string_view kNames[] = {
        "Departure", "InvalidUtf8", "RepeatedDeclaration", "ConflictingDeclaration",
        "Overlap",   "DcbTimeSystemAssumed", "DcbTimeSystemAlias", "OverlapsNotListed",
    };
    return kNames[value.index()];
}

std::string BiasNotice::text() const {
    // A departure is wrapped whole, as "Departure(" plus its own text plus ")", so it returns
    // before the field writer is set up. The empty Departure lambda below exists only because the
    // visitor must accept each alternative.
    if (const auto* d = std::get_if<Departure>(&value)) return "Departure(" + d->departure.text() + ")";
    StructText t(variant_name());
    std::visit(Overloaded{
                   [&](const Departure&) {},
                   [&](const InvalidUtf8& n) { t.number("line", n.line); },
                   [&](const RepeatedDeclaration& n) { t.number("line", n.line).text("keyword", n.keyword); },
                   [&](const ConflictingDeclaration& n) { t.number("line", n.line).text("keyword", n.keyword); },
                   [&](const Overlap& n) { t.number("first", n.first).number("second", n.second); },
                   [&](const DcbTimeSystemAssumed&) {},
                   [&](const DcbTimeSystemAlias& n) { t.number("line", n.line).text("label", n.label); },
                   [&](const OverlapsNotListed& n) { t.number("count", n.count); },
               },
               value);
    return t.str();
}

std::string_view BiasError::variant_name() const {
    // Looked up by alternative number, so this order is tied to the declaration of the variant
    // too.
    static constexpr std::string_view kNames[] = {
        "InvalidInput", "InvalidEpoch", "UnknownObservable", "UnsupportedVersion",
        "MissingDcbMetadata", "MissingClockReference", "MissingWriterMetadata", "Utf8",
        "Departure", "InvalidUtf8Line", "UnsupportedTimeSystem", "DcbRecordMismatch", "UnreadDcbRow",
    };
    return kNames[value.index()];
}

std::string BiasError::message() const {
    // std::visit requires one return type from all the lambdas, which is why bare literals are
    // wrapped in std::string.
    return std::visit(
        Overloaded{
            [](const InvalidInput& e) {
                return "invalid bias input " + std::string(e.field) + ": " + std::string(e.reason);
            },
            [](const InvalidEpoch&) { return std::string("invalid bias epoch"); },
            [](const UnknownObservable& e) { return "unknown RINEX observable code " + e.code; },
            [](const UnsupportedVersion& e) {
                // The line is optional; without it the message ends after the version.
                return "unsupported Bias-SINEX version " + e.version +
                       (e.line ? " at line " + std::to_string(*e.line) : std::string());
            },
            [](const MissingDcbMetadata&) { return std::string("missing DCB pair or product month"); },
            [](const MissingClockReference&) {
                return std::string("missing satellite clock reference observables");
            },
            [](const MissingWriterMetadata& e) {
                return "bias writer missing required metadata " + std::string(e.field);
            },
            [](const Utf8&) { return std::string("input is not UTF-8"); },
            [](const Departure& e) { return "Bias-SINEX departure: " + e.departure.text(); },
            [](const InvalidUtf8Line& e) {
                return "line " + std::to_string(e.line) + " is not UTF-8; write the product as bytes";
            },
            [](const UnsupportedTimeSystem& e) {
                const std::string scale =
                    e.scale ? "Some(" + std::string(astro::time::time_scale_debug_name(*e.scale)) + ")" : "None";
                return "time scale " + scale + " cannot be written in this format or under this metadata";
            },
            [](const DcbRecordMismatch& e) {
                return "record " + std::to_string(e.record) + " does not match the DCB metadata: " +
                       std::string(e.field);
            },
            [](const UnreadDcbRow& e) {
                return "CODE DCB row at line " + std::to_string(e.line) + " does not read: " + std::string(e.field) +
                       " " + std::string(e.reason);
            },
        },
        value);
}

// ------------------------------------------------------------ epochs

bool is_gregorian_leap_year(std::int64_t year) {
    // A zero remainder means divisibility whatever the sign.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Day number of a day of a Gregorian year. The first term counts 365.25 days a year, the second
// takes back three of every four century leap days, and floor division keeps both right for
// negative years. For day 1 of 2000: 9810615 / 4 gives 2452653, the century term is 204 / 4 = 51,
// and 2452653 - 51 + 1 - 1058 = 2451545. The day is not range-checked, so day 0 is the last day of
// the year before.
std::int64_t julian_day_number_of_day(std::int64_t year, std::int64_t day_of_year) {
    return floor_div(1461 * year + 6888615, 4) - floor_div(3 * floor_div(year + 4899, 100), 4) + day_of_year - 1058;
}

std::expected<BiasEpoch, BiasError> BiasEpoch::make(std::int32_t year, std::uint16_t day_of_year,
                                                    std::uint32_t second) {
    // Second 86400 is accepted as the end of the day, so a stored epoch can name midnight in two
    // ways. Day 366 passes only in a leap year: 2024:366 is valid, 2023:366 is not.
    if (second > 86400 || day_of_year < 1 || day_of_year > days_in_year(year)) {
        return std::unexpected(BiasError::invalid_epoch());
    }
    return BiasEpoch{year, day_of_year, second};
}

std::expected<std::optional<BiasEpoch>, BiasError> BiasEpoch::parse_sinex(std::string_view text) {
    const std::string_view trimmed = trim_white(text);
    // Blank text and the all-zero epoch mean an open bound. That is a success holding no epoch,
    // which callers must tell apart from an error. Only this exact spelling counts: "0:0:0" goes
    // on to the general path and fails there because day 0 is out of range.
    if (trimmed.empty() || trimmed == "0000:000:00000") return std::optional<BiasEpoch>{};
    // The written form YYYY:DDD:SSSSS, read digit by digit.
    if (trimmed.size() == 14 && trimmed[4] == ':' && trimmed[8] == ':') {
        // Returns -1 at the first non-digit, which no valid field can produce. The text then falls
        // through to the general path, which decides whether it reads and which field to blame.
        const auto digits = [&](std::size_t from, std::size_t to) -> std::int64_t {
            std::int64_t v = 0;
            for (std::size_t k = from; k < to; ++k) {
                const char c = trimmed[k];
                if (c < '0' || c > '9') return -1;
                v = v * 10 + (c - '0');
            }
            return v;
        };
        const std::int64_t y = digits(0, 4);
        const std::int64_t d = digits(5, 8);
        const std::int64_t sec = digits(9, 14);
        if (y >= 0 && d >= 0 && sec >= 0) {
            // The casts cannot lose anything, since the field widths limit the values to 9999, 999
            // and 99999. make still judges whether the day and second exist.
            auto epoch = make(static_cast<std::int32_t>(y), static_cast<std::uint16_t>(d), static_cast<std::uint32_t>(sec));
            if (!epoch) return std::unexpected(epoch.error());
            return std::optional<BiasEpoch>{*epoch};
        }
    }

    // General path for other widths and for malformed text. It splits at colons into at most three
    // pieces, and any further colon is an error, even a trailing one: "2024:1:0:" would start a
    // fourth, empty piece.
    std::string_view pieces[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = trimmed.find(':', start);
        if (count == 3) return std::unexpected(BiasError::invalid_epoch());
        pieces[count++] = trimmed.substr(start, colon == std::string_view::npos ? colon : colon - start);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    const auto year = parse_plain_integer<std::int32_t>(pieces[0]);
    // Fields are judged from left to right, so "abc" is reported as a bad year and not as a
    // missing day.
    if (!year) return std::unexpected(BiasError::invalid_input("bias epoch year", "invalid integer"));
    if (count < 2) return std::unexpected(BiasError::invalid_input("bias epoch day", "missing"));
    const auto day = parse_plain_integer<std::uint16_t>(pieces[1]);
    if (!day) return std::unexpected(BiasError::invalid_input("bias epoch day", "invalid integer"));
    if (count < 3) return std::unexpected(BiasError::invalid_input("bias epoch second", "missing"));
    const auto second = parse_plain_integer<std::uint32_t>(pieces[2]);
    if (!second) return std::unexpected(BiasError::invalid_input("bias epoch second", "invalid integer"));
    auto epoch = make(*year, *day, *second);
    if (!epoch) return std::unexpected(epoch.error());
    return std::optional<BiasEpoch>{*epoch};
}

// The midnight that ends the given day. The day is not validated first: one outside the year is
// carried over by the day-number route, and the result has a proper day of the year.
std::expected<BiasEpoch, BiasError> BiasEpoch::next_midnight(std::int32_t year, std::uint16_t day_of_year) {
    // Days within the year step directly; the day-number route below gives
    // the same for them and settles every other count.
    if (day_of_year >= 1 && day_of_year < days_in_year(year)) {
        return BiasEpoch{year, static_cast<std::uint16_t>(day_of_year + 1), 0};
    }
    // For 2024 day 366, next is 2460677. The guess is 739251 * 400 / 146097, floored to 2024; day
    // 1 of 2025 is also 2460677, so the first loop steps to 2025, the second does nothing, and the
    // day comes out as 1.
    const std::int64_t next = julian_day_number_of_day(year, day_of_year) + 1;
    // Back from a day number to a year: a first guess from the mean
    // Gregorian year, corrected by whole years.
    std::int64_t y = floor_div((next - 1721426) * 400, 146097);
    while (julian_day_number_of_day(y + 1, 1) <= next) ++y;
    while (julian_day_number_of_day(y, 1) > next) --y;
    const std::int64_t doy = next - julian_day_number_of_day(y, 1) + 1;
    // Checked while the year is still 64 bits wide; the last day of the largest 32-bit year has no
    // representable successor.
    if (y < std::numeric_limits<std::int32_t>::min() || y > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(BiasError::invalid_epoch());
    }
    return make(static_cast<std::int32_t>(y), static_cast<std::uint16_t>(doy), 0);
}

// One time axis for comparing epochs. Second 86400 of a day equals second 0 of the next, so
// 2023:365:86400 and 2024:001:00000 give the same count although their fields differ. Any 32-bit
// year fits in the 64-bit result.
std::int64_t BiasEpoch::absolute_seconds() const {
    return julian_day_number_of_day(year, day_of_year) * 86400 + static_cast<std::int64_t>(second);
}

std::string BiasEpoch::text() const {
    // The widths are minimums, not limits. The longest output, from a negative ten-digit year and
    // full-range day and second, is 28 characters, so the buffer never truncates and n is the true
    // length.
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d:%03u:%05u", static_cast<int>(year),
                                static_cast<unsigned>(day_of_year), static_cast<unsigned>(second));
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::expected<astro::time::model::Instant, BiasError> bias_epoch_instant(const BiasEpoch& epoch, TimeScale scale) {
    BiasEpoch e = epoch;
    // End-of-day epochs are moved to second 0 of the next day, so the fraction below is taken from
    // a second within the day.
    if (e.second >= 86400) {
        auto next = BiasEpoch::next_midnight(e.year, e.day_of_year);
        if (!next) return std::unexpected(next.error());
        e = *next;
    }
    // Julian dates change at noon while these days begin at midnight, hence the half day:
    // 2000:001:00000 gives 2451545 - 0.5 = 2451544.5. Keeping the day and its fraction in two
    // doubles preserves precision that a single sum would lose.
    const double whole = static_cast<double>(julian_day_number_of_day(e.year, e.day_of_year)) - 0.5;
    const double fraction = astro::time::civil::days_from_seconds(0, static_cast<double>(e.second));
    if (!std::isfinite(whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) {
        return std::unexpected(BiasError::invalid_epoch());
    }
    return astro::time::model::Instant{astro::time::model::JulianDateSplit{whole, fraction}, scale};
}

// ------------------------------------------------------------ exact decimal

std::optional<ExactDecimal> ExactDecimal::parse(std::string_view text) {
    // Reads text as sign, digits and power of ten without rounding. "-1.25E-3" becomes negative,
    // digits 125, exponent -3 - 2 = -5. Trailing zeros are kept, so "1.50" gives 150 with exponent
    // -2.
    std::string_view t = trim_white(text);
    if (t.empty()) return std::nullopt;
    ExactDecimal out;
    if (t.front() == '+' || t.front() == '-') {
        out.negative = t.front() == '-';
        t.remove_prefix(1);
    }
    std::string_view mantissa = t;
    std::int64_t written_exponent = 0;
    // D is accepted beside E because Fortran programs write double-precision exponents that way. A
    // letter with no readable integer after it rejects the whole text.
    const std::size_t letter = t.find_first_of("EeDd");
    if (letter != std::string_view::npos) {
        mantissa = t.substr(0, letter);
        const auto exponent = parse_plain_integer<std::int64_t>(t.substr(letter + 1));
        if (!exponent) return std::nullopt;
        written_exponent = *exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::string_view integer = mantissa.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    // One side of the point may be empty, so "5." and ".5" read, but a lone sign, a lone point or
    // "E5" does not.
    if (integer.empty() && fraction.empty()) return std::nullopt;
    constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
    for (const std::string_view part : {integer, fraction}) {
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            const unsigned digit = static_cast<unsigned>(c - '0');
            // Tested before the multiplication, as unsigned overflow would wrap silently. The
            // condition holds exactly when digits * 10 + digit still fits in 128 bits; leading
            // zeros use up none of that room.
            if (out.digits > (kMax - digit) / 10) return std::nullopt;
            out.digits = out.digits * 10 + digit;
        }
    }
    const auto places = static_cast<std::int64_t>(fraction.size());
    // Keeps the subtraction below from overflowing when a hugely negative exponent meets a
    // fraction.
    if (written_exponent < std::numeric_limits<std::int64_t>::min() + places) return std::nullopt;
    out.exponent = written_exponent - places;
    return out;
}

// ------------------------------------------------------------ source lines

namespace {

// Length of the well-formed UTF-8 sequence at i, or 0 with `bad` set to the
// length of the maximal ill-formed subpart to replace by one U+FFFD.
std::size_t utf8_sequence(std::string_view bytes, std::size_t i, std::size_t& bad) {
    // Past the end this yields 0x100, which is above every byte value. A sequence cut off by the
    // end of the input therefore fails the same range test as a wrong byte, with no separate
    // length check.
    const auto at = [&](std::size_t k) -> unsigned {
        return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0x100u;
    };
    const unsigned b = at(i);
    if (b < 0x80) return 1;
    std::size_t need = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 would exceed
    // U+10FFFF, so both fall to the last branch. The narrowed second-byte ranges exclude the
    // remaining overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and values beyond
    // U+10FFFF (after 0xF4).
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        const unsigned c = at(i + k);
        const unsigned l = k == 1 ? lo : 0x80;
        const unsigned h = k == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            // Only the bytes accepted so far are given up; the offending one is examined again as
            // a possible start. In E2 82 41 the failure comes at k = 2, so two bytes are replaced
            // and 41 survives as "A".
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs are the common case of every product line: eight bytes
        // at a time while no high bit is set.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            // memcpy allows a read at any alignment. The mask is the same in each byte, so byte
            // order does not matter.
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        // The loop above may have consumed the input exactly, and the byte read below needs one
        // left.
        if (i >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1 whenever the length is 0, so the loop always advances.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Splits at LF and records each line's ending, with numbers starting at 1. "a\r\nb" gives "a" with
// CrLf and "b" with None. A final LF adds no empty line after it, and empty input gives no lines.
// A CR that is not directly before an LF stays in the text.
std::vector<BiasSourceLine> split_source_lines(std::span<const std::uint8_t> input) {
    std::vector<BiasSourceLine> lines;
    const std::string_view all(reinterpret_cast<const char*>(input.data()), input.size());
    lines.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    std::size_t start = 0;
    std::uint64_t number = 0;
    auto push = [&](std::string_view bytes, LineEnding ending) {
        interrupt::poll_at_line(number);
        BiasSourceLine line;
        line.number = ++number;
        line.ending = ending;
        if (is_valid_utf8(bytes)) {
            line.text.assign(bytes);
        } else {
            line.text = decode_utf8_lossy(bytes);
            // The original bytes are kept only when decoding altered them. An absent `raw` thus
            // means that `text` is the line byte for byte, and with `ending` the input can be
            // rebuilt.
            line.raw.emplace(bytes);
        }
        lines.push_back(std::move(line));
    };
    while (start < all.size()) {
        const std::size_t lf = all.find('\n', start);
        if (lf == std::string_view::npos) {
            push(all.substr(start), LineEnding::None);
            break;
        }
        std::string_view bytes = all.substr(start, lf - start);
        LineEnding ending = LineEnding::Lf;
        if (!bytes.empty() && bytes.back() == '\r') {
            bytes.remove_suffix(1);
            ending = LineEnding::CrLf;
        }
        push(bytes, ending);
        start = lf + 1;
    }
    return lines;
}

std::optional<std::string> byte_field(std::string_view line, std::size_t start, std::size_t end) {
    // Both bounds are clamped to the line, so a column range that a short line does not reach
    // gives an empty slice, and so nothing, instead of an out-of-range exception.
    end = std::min(end, line.size());
    start = std::min(start, end);
    const std::string_view slice = line.substr(start, end - start);
    if (is_ascii(slice)) {
        const std::string_view ascii = trim_white(slice);
        if (ascii.empty()) return std::nullopt;
        return std::string(ascii);
    }
    std::string_view trimmed;
    // Declared outside the branch because `trimmed` may view into it until the return.
    std::string decoded;
    // Columns are counted in bytes, so a cut can fall inside a multi-byte character. The slice
    // must be checked on its own, even when the whole line is valid.
    if (is_valid_utf8(slice)) {
        trimmed = trim_white(slice);
    } else {
        decoded = decode_utf8_lossy(slice);
        trimmed = trim_white(decoded);
    }
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// ------------------------------------------------------------ overlaps

namespace {

// Positions [i, j) of one key's list marked as passed over, counted in a
// Fenwick tree and skipped by a path-halving "next unmarked" link.
class MarkedPositions {
public:
    // The tree is 1-based, hence n + 1 entries. The extra link at n points to itself and is never
    // marked, which ends every search for an unmarked position.
    explicit MarkedPositions(std::size_t n) : tree_(n + 1, 0), next_(n + 1) {
        for (std::size_t i = 0; i <= n; ++i) next_[i] = i;
    }
    // Requires i < n, and at most one call per position: a second call would count it twice.
    void mark(std::size_t i) {
        next_[i] = i + 1;
        // `k & (~k + 1)` is the lowest set bit of k. With n = 8, marking position 4 raises entries
        // 5, 6 and 8.
        for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) ++tree_[k];
    }
    // Marked positions in [i, j).
    std::size_t count(std::size_t i, std::size_t j) const { return prefix(j) - prefix(i); }
    // The first unmarked position at or after i (n when none).
    std::size_t unmarked_from(std::size_t i) {
        // Each step also shortens the chain it walks, so long marked runs stay cheap to cross on
        // later searches.
        while (next_[i] != i) {
            next_[i] = next_[next_[i]];
            i = next_[i];
        }
        return i;
    }

private:
    // Marked positions in [0, i). Continuing the example, prefix(7) adds entries 7, 6 and 4 and
    // finds the one mark.
    std::size_t prefix(std::size_t i) const {
        std::size_t sum = 0;
        for (std::size_t k = i; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }
    std::vector<std::size_t> tree_;
    std::vector<std::size_t> next_;
};

// Pairs p < q of the list (sorted stably by start, absent starts first)
// overlap when neither ends before the other starts: (A open-ended, B
// open-started or B.start < A.end) and (A open-started, B open-ended or
// A.start < B.end). Counted in O(n log n) rather than pair by pair: for a
// given A the candidates B.start < A.end are a contiguous run after p (starts
// are sorted), and of them only a B that ends at or before A.start fails the
// second test. Such Bs (their end precedes their own start) are marked as A's
// start grows and never come back. `listed` overlaps were counted before this
// list; pairs are handed to `list_overlap` in (p, q) order while the total
// stays within kMaxOverlapNotices.
std::uint64_t scan_overlaps(const std::vector<BiasRecord>& recs, const std::vector<std::int64_t>& starts,
                            const std::vector<std::size_t>& list, std::uint64_t listed,
                            const std::function<void(std::size_t, std::size_t)>& list_overlap) {
    const std::size_t n = list.size();
    if (n < 2) return 0;
    // Sorting put the open-started records first, so this count splits the list into [0,
    // open_started) without a start and the rest with one.
    std::size_t open_started = 0;
    while (open_started < n && !recs[list[open_started]].valid_from) ++open_started;
    std::vector<std::int64_t> start(n), end(n);
    std::vector<std::size_t> by_end;
    for (std::size_t i = 0; i < n; ++i) {
        const BiasRecord& r = recs[list[i]];
        // For an open-started record this is only a placeholder 0, which could break the ascending
        // order when later starts are negative. The binary searches therefore never begin before
        // open_started.
        start[i] = starts[list[i]];
        if (r.valid_until) {
            end[i] = r.valid_until->absolute_seconds();
            // Open-started records are left out: they cannot come after a record that has a start,
            // so the second test never needs their end.
            if (i >= open_started) by_end.push_back(i);
        }
    }
    veldrian_core::algorithm::stable_sort(by_end.begin(), by_end.end(), [&](std::size_t a, std::size_t b) { return end[a] < end[b]; });
    // The first position in [from, n) whose start is at or after `limit`.
    const auto first_starting_at = [&](std::size_t from, std::int64_t limit) {
        return static_cast<std::size_t>(
            std::lower_bound(start.begin() + static_cast<std::ptrdiff_t>(from), start.end(), limit) - start.begin());
    };
    MarkedPositions failed(n);
    std::size_t next_by_end = 0;
    std::uint64_t found = 0;
    for (std::size_t p = 0; p + 1 < n; ++p) {
        const bool has_end = recs[list[p]].valid_until.has_value();
        std::size_t stop = n;  // candidates are (p, stop)
        if (p < open_started) {
            // Every later record passes the start test: the open-started ones
            // for any A, the rest when they start before A ends.
            if (has_end) stop = std::max(open_started, first_starting_at(open_started, end[p]));
        } else {
            // Starts do not decrease with p, so next_by_end only moves forward and each position
            // is marked once. Ordinary records that ended earlier are marked as well, but they lie
            // at or before p, outside the range counted below.
            while (next_by_end < by_end.size() && end[by_end[next_by_end]] <= start[p]) {
                failed.mark(by_end[next_by_end++]);
            }
            // Strict inequality: a record starting exactly when A ends does not overlap it. For
            // [0, 15), [10, 30), [20, 40) the first record stops at position 2 and the second at
            // 3, giving one pair each.
            if (has_end) stop = std::max(p + 1, first_starting_at(p + 1, end[p]));
        }
        const std::size_t marked = p < open_started ? 0 : failed.count(p + 1, stop);
        // The budget limits only how many pairs are handed out. Counting below goes on regardless,
        // so the caller learns the full total.
        std::uint64_t budget = listed + found < kMaxOverlapNotices ? kMaxOverlapNotices - listed - found : 0;
        for (std::size_t q = p + 1; budget > 0; ++q, --budget) {
            // Marks matter only when A has a start; an open-started A passes the second test
            // against any B.
            if (p >= open_started) q = failed.unmarked_from(q);
            if (q >= stop) break;
            list_overlap(list[p], list[q]);
        }
        // stop is at least p + 1 and the marks counted lie inside (p, stop), so the unsigned
        // subtraction cannot wrap.
        found += stop - p - 1 - marked;
    }
    return found;
}

}  // namespace

// ------------------------------------------------------------ the set

std::string observable_key(const BiasRecord& record) {
    // Text such as "OSB C1C" or "DSB C1C-C2W". The kind prefix keeps different kinds with the same
    // observable apart. The dash is written even when the second observable is absent, as in "DSB
    // C1C-". Lookups must build the same spelling to find a list.
    std::string key(bias_kind_text(record.kind));
    key += ' ';
    key += record.obs1;
    if (record.kind != BiasKind::Osb) {
        key += '-';
        if (record.obs2) key += *record.obs2;
    }
    return key;
}

BiasSet BiasSet::make(std::vector<BiasRecord> records, std::optional<BiasMode> mode,
                      std::optional<TimeScale> time_scale, ClockReferenceMap clock_reference, BiasSetHeader header,
                      format::Diagnostics diagnostics) {
    BiasSet set;
    set.records = std::move(records);
    // Lists hold positions in `records`, appended in ascending order. From here on the records
    // must not be reordered or removed, or the index would point at the wrong ones.
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        interrupt::poll_at_line(i);
        const BiasRecord& r = set.records[i];
        set.index[BiasIndexKey{BiasTargetKey::from(r.target), observable_key(r)}].push_back(i);
    }
    const auto& recs = set.records;
    // Starts in seconds, once per record: absent starts sort before any.
    std::vector<std::int64_t> starts(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        // The 0 for an absent start is not a real time; the comparison below looks at valid_from
        // before it uses this value.
        starts[i] = recs[i].valid_from ? recs[i].valid_from->absolute_seconds() : 0;
    }
    std::uint64_t overlaps = 0;
    // The warning names the later record's line where it was read from a
    // file, so that a row written twice is found where it stands.
    const auto list_overlap = [&](std::size_t first, std::size_t second) {
        // `first` comes earlier in start order, not necessarily in the file, so its index can be
        // the larger one.
        diagnostics.push_warning(format::Warning{format::RecordRef{recs[second].line, second, std::nullopt},
                                                 format::WarningKind::Overlap});
        set.notices.push_back(BiasNotice{BiasNotice::Overlap{first, second}});
    };
    interrupt::Paced paced(interrupt::kLinesPerPoll);
    for (auto& [key, list] : set.index) {
        paced.done(list.size());
        // Open starts sort first and compare equal to each other, as do equal start times.
        // Stability then leaves ties in record order, which also fixes the order of the notices.
        const auto earlier = [&](std::size_t a, std::size_t b) {
            if (!recs[b].valid_from) return false;
            if (!recs[a].valid_from) return true;
            return starts[a] < starts[b];
        };
        // Most keys hold one record, or records already in order; a stable
        // sort would allocate its buffer for each of them.
        if (!std::is_sorted(list.begin(), list.end(), earlier)) veldrian_core::algorithm::stable_sort(list.begin(), list.end(), earlier);
        // The running total is passed in so that the notice limit covers the whole set and not
        // each key separately. The list must be sorted by this point, as the scan relies on
        // ascending starts.
        overlaps += scan_overlaps(recs, starts, list, overlaps, list_overlap);
    }
    if (overlaps > kMaxOverlapNotices) {
        // One closing notice carries the number of pairs beyond the limit, so listed pairs plus
        // this count equal the total.
        set.notices.push_back(BiasNotice{BiasNotice::OverlapsNotListed{overlaps - kMaxOverlapNotices}});
    }
    set.header = std::move(header);
    // Must follow the scan, which still adds warnings to the parameter. The skip count is then
    // read from the moved-to member, as the parameter no longer holds the data.
    set.diagnostics = std::move(diagnostics);
    set.skipped_records = set.diagnostics.skip_count();
    set.mode = mode;
    set.time_scale = time_scale;
    set.clock_reference = std::move(clock_reference);
    return set;
}

// The first TIME_SYSTEM row decides when the keyword is repeated. The view refers to the header's
// own string, so it must not outlive the set or a change to that row.
std::optional<std::string_view> BiasSet::time_system_label() const {
    for (const BiasInfoRow& row : header.description) {
        if (row.keyword == "TIME_SYSTEM") return std::string_view(row.value);
    }
    return std::nullopt;
}

}  // namespace veldrian_core::bias
