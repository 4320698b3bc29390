/*
 * Supports the ANTEX model with error values and their text, exact second fractions, calendar
 * checks and bit-exact comparison of frequency sections. A factory fills the error fields that its
 * kind needs, and message() later turns kind and fields into a sentence. Both date constructors go
 * through one range check, which reports failure as an AntexError inside std::expected. The
 * comparison helpers look at the bit patterns of doubles, so two sections agree only when their
 * numbers are identical down to the sign of zero. Antenna identity is cut from fixed columns of a
 * line, and the antenna kind follows from the serial.
 */
#include <bit>
#include <cstring>

#include "antex/antex.hpp"
#include "format/columns.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::antex {

namespace {

// Gives empty text when there is no id, so callers can append the result unconditionally. An id
// that is present but empty still yields the " on " part.
std::string on_id(const std::optional<std::string>& id) {
    if (!id) return {};
    return " on " + validate::quoted_text(*id);
}

// Zero counts as one digit, and the largest 64-bit value has 20. SecondFraction uses the count to
// tell leading zeros from significant digits.
unsigned decimal_digits(std::uint64_t v) {
    unsigned n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Comparing bit patterns instead of values keeps 0.0 and -0.0 apart and lets a NaN equal an
// identical NaN; the == operator does neither.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Compares position by position, so the same samples in a different order count as different.
bool samples_sync_eq(const std::vector<PcvSample>& a, const std::vector<PcvSample>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PcvSample& x = a[i];
        const PcvSample& y = b[i];
        // Azimuth presence has to match first, because the next line tests only x before it reads
        // both optionals.
        if (x.grid != y.grid || x.azimuth_deg.has_value() != y.azimuth_deg.has_value()) return false;
        if (x.azimuth_deg && bits(*x.azimuth_deg) != bits(*y.azimuth_deg)) return false;
        if (bits(x.zenith_deg) != bits(y.zenith_deg) || bits(x.value_m) != bits(y.value_m)) return false;
    }
    return true;
}

bool neu_sync_eq(const Neu& a, const Neu& b) {
    return bits(a[0]) == bits(b[0]) && bits(a[1]) == bits(b[1]) && bits(a[2]) == bits(b[2]);
}

}  // namespace

std::string_view antex_error_kind_name(AntexErrorKind kind) {
    switch (kind) {
        case AntexErrorKind::InvalidDateTime: return "InvalidDateTime";
        case AntexErrorKind::InvalidField: return "InvalidField";
        case AntexErrorKind::RepeatedRecord: return "RepeatedRecord";
        case AntexErrorKind::DegenerateGrid: return "DegenerateGrid";
        case AntexErrorKind::InvalidInput: return "InvalidInput";
        case AntexErrorKind::UnknownFrequency: return "UnknownFrequency";
        case AntexErrorKind::AmbiguousFrequency: return "AmbiguousFrequency";
        case AntexErrorKind::MissingPco: return "MissingPco";
        case AntexErrorKind::EmptyPcvGrid: return "EmptyPcvGrid";
        case AntexErrorKind::Unwritable: return "Unwritable";
    }
    // Reached only when kind holds a value that none of the cases names.
    return "InvalidDateTime";
}

// Leaves kind at its default, unlike the other factories, so the result depends on the default
// that AntexError declares.
AntexError AntexError::invalid_date_time() { return AntexError{}; }

AntexError AntexError::invalid_field(std::string record, std::string field, std::string value,
                                     std::optional<std::string> antenna_id) {
    AntexError e;
    e.kind = AntexErrorKind::InvalidField;
    e.record = std::move(record);
    e.field = std::move(field);
    e.value = std::move(value);
    e.antenna_id = std::move(antenna_id);
    return e;
}

AntexError AntexError::repeated_record(std::string record, std::optional<std::string> antenna_id) {
    AntexError e;
    e.kind = AntexErrorKind::RepeatedRecord;
    e.record = std::move(record);
    e.antenna_id = std::move(antenna_id);
    return e;
}

AntexError AntexError::degenerate_grid(std::string antenna_id, std::string frequency, std::string reason) {
    AntexError e;
    e.kind = AntexErrorKind::DegenerateGrid;
    e.antenna_id = std::move(antenna_id);
    e.frequency = std::move(frequency);
    e.reason = std::move(reason);
    return e;
}

AntexError AntexError::invalid_input(std::string field, std::string reason) {
    AntexError e;
    e.kind = AntexErrorKind::InvalidInput;
    e.field = std::move(field);
    e.reason = std::move(reason);
    return e;
}

AntexError AntexError::unknown_frequency(std::string antenna_id, std::string frequency) {
    AntexError e;
    e.kind = AntexErrorKind::UnknownFrequency;
    e.antenna_id = std::move(antenna_id);
    e.frequency = std::move(frequency);
    return e;
}

AntexError AntexError::ambiguous_frequency(std::string antenna_id, std::string frequency, std::size_t sections) {
    AntexError e;
    e.kind = AntexErrorKind::AmbiguousFrequency;
    e.antenna_id = std::move(antenna_id);
    e.frequency = std::move(frequency);
    e.sections = sections;
    return e;
}

AntexError AntexError::missing_pco(std::string antenna_id, std::string frequency) {
    AntexError e;
    e.kind = AntexErrorKind::MissingPco;
    e.antenna_id = std::move(antenna_id);
    e.frequency = std::move(frequency);
    return e;
}

AntexError AntexError::empty_pcv_grid(std::string antenna_id, std::string frequency) {
    AntexError e;
    e.kind = AntexErrorKind::EmptyPcvGrid;
    e.antenna_id = std::move(antenna_id);
    e.frequency = std::move(frequency);
    return e;
}

AntexError AntexError::unwritable(std::string field, std::string reason) {
    AntexError e;
    e.kind = AntexErrorKind::Unwritable;
    e.field = std::move(field);
    e.reason = std::move(reason);
    return e;
}

namespace {

// Builds the sentence from the fields that the factory for this kind has set. Kinds whose antenna
// is optional go through on_id, while the others quote id directly.
std::string without_line(const AntexError& e) {
    using validate::quoted_text;
    const auto& antenna_id = e.antenna_id;
    const auto& record = e.record;
    const auto& field = e.field;
    const auto& value = e.value;
    const auto& frequency = e.frequency;
    const auto& reason = e.reason;
    const auto& sections = e.sections;
    // A missing id becomes empty text, so the cases below can quote it without testing the
    // optional.
    const std::string id = antenna_id.value_or(std::string());
    switch (e.kind) {
        case AntexErrorKind::InvalidDateTime: return "invalid ANTEX datetime";
        case AntexErrorKind::InvalidField:
            return "invalid ANTEX " + record + " " + field + " " + quoted_text(value) + on_id(antenna_id);
        case AntexErrorKind::RepeatedRecord:
            return "repeated ANTEX " + record + " record with different content" + on_id(antenna_id);
        case AntexErrorKind::DegenerateGrid:
            return "degenerate PCV grid for frequency " + quoted_text(frequency) + " on " + quoted_text(id) + ": " +
                   reason;
        case AntexErrorKind::InvalidInput: return "invalid ANTEX input " + field + ": " + reason;
        case AntexErrorKind::UnknownFrequency:
            return "unknown frequency " + quoted_text(frequency) + " for " + quoted_text(id);
        case AntexErrorKind::AmbiguousFrequency:
            return "frequency " + quoted_text(frequency) + " on " + quoted_text(id) + " has " +
                   std::to_string(sections) + " differing sections";
        case AntexErrorKind::MissingPco:
            return "missing or malformed PCO for frequency " + quoted_text(frequency) + " on " + quoted_text(id);
        case AntexErrorKind::EmptyPcvGrid:
            return "empty PCV grid for frequency " + quoted_text(frequency) + " on " + quoted_text(id);
        case AntexErrorKind::Unwritable: return "cannot serialize ANTEX " + field + ": " + reason;
    }
    return {};
}

}  // namespace

std::string AntexError::message() const {
    std::string text = without_line(*this);
    if (line) text += " at line " + std::to_string(*line);
    return text;
}

// Represents digits / 10^scale in lowest decimal form, so equal fractions end up with equal
// members. Digits 2500 with scale 4 becomes 25 with scale 2, which is 0.25. Zero drops its scale
// entirely.
std::optional<SecondFraction> SecondFraction::make(std::uint64_t digits, std::uint64_t scale) {
    if (digits == 0) return SecondFraction{};
    // Fewer places than digits would mean a value of one or more: digits 12 with scale 1 is 1.2,
    // so it is refused. This also keeps the decrement below from running under zero.
    if (scale < decimal_digits(digits)) return std::nullopt;
    while (digits % 10 == 0) {
        digits /= 10;
        --scale;
    }
    return SecondFraction{digits, scale};
}

// Returns nothing when the fraction has more than nine places. Trailing zeros are gone after make,
// so such a value has no exact nanosecond count.
std::optional<std::uint32_t> SecondFraction::nanoseconds() const {
    if (scale > 9) return std::nullopt;
    std::uint64_t v = digits;
    // Scales up to nine places: digits 25 with scale 2 is multiplied by ten seven times and gives
    // 250000000. A fraction below one stays under 10^9 and so fits 32 bits.
    for (std::uint64_t i = scale; i < 9; ++i) v *= 10;
    return static_cast<std::uint32_t>(v);
}

std::strong_ordering operator<=>(const SecondFraction& a, const SecondFraction& b) {
    // Zero is handled first because it has no leading significant digit for the zero count below
    // to rely on.
    if (a.digits == 0 && b.digits == 0) return std::strong_ordering::equal;
    if (a.digits == 0) return std::strong_ordering::less;
    if (b.digits == 0) return std::strong_ordering::greater;
    const unsigned na = decimal_digits(a.digits);
    const unsigned nb = decimal_digits(b.digits);
    // Leading zeros after the point: fewer zeros is the larger fraction.
    const std::uint64_t ma = a.scale - na;
    const std::uint64_t mb = b.scale - nb;
    // The operands are swapped because more zeros means a smaller fraction: 0.05 has one zero and
    // 0.25 has none, so 0 <=> 1 gives less.
    if (ma != mb) return mb <=> ma;
    // With equal leading zeros, the shorter number is padded to the same digit count, so 0.5
    // against 0.25 compares 50 with 25. Padding can reach 20 digits, which may overflow 64 bits,
    // hence the wider type.
    unsigned __int128 x = a.digits;
    unsigned __int128 y = b.digits;
    for (unsigned i = na; i < nb; ++i) x *= 10;
    for (unsigned i = nb; i < na; ++i) y *= 10;
    return x <=> y;
}

// Returns 0 for a month outside 1 to 12, so no day from 1 upward can pass a check against it.
unsigned antex_days_in_month(std::int64_t year, std::int64_t month) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 4: case 6: case 9: case 11: return 30;
        case 2: {
            // Century years are leap only when divisible by 400: 2000 has 29 days in February,
            // 1900 has 28.
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return leap ? 29 : 28;
        }
        default: return 0;
    }
}

std::expected<AntexDateTime, AntexError> AntexDateTime::make(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                                             std::uint8_t hour, std::uint8_t minute,
                                                             std::uint8_t second) {
    return make_with_fraction(year, month, day, hour, minute, second, SecondFraction{});
}

std::expected<AntexDateTime, AntexError> AntexDateTime::make_with_fraction(std::int32_t year, std::uint8_t month,
                                                                           std::uint8_t day, std::uint8_t hour,
                                                                           std::uint8_t minute, std::uint8_t second,
                                                                           SecondFraction fraction) {
    // The day limit depends on year and month, so February 29 passes only in leap years. Second 60
    // is refused, which rules out leap-second labels. The fraction is stored as given, without a
    // check here.
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > antex_days_in_month(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::unexpected(AntexError::invalid_date_time());
    }
    return AntexDateTime{year, month, day, hour, minute, second, fraction};
}

std::string_view pcv_type_name(PcvType t) { return t == PcvType::Absolute ? "Absolute" : "Relative"; }
std::string_view antenna_kind_name(AntennaKind k) { return k == AntennaKind::Receiver ? "Receiver" : "Satellite"; }

// Compares code, offsets, samples and the optional RMS part. The prepared rows that Antenna::pcv
// may use are not compared.
bool frequency_sync_eq(const Frequency& a, const Frequency& b) {
    if (a.frequency != b.frequency || !neu_sync_eq(a.pco_m, b.pco_m)) return false;
    if (!samples_sync_eq(a.pcv_samples, b.pcv_samples)) return false;
    if (a.rms.has_value() != b.rms.has_value()) return false;
    // Presence is already known to match, so a missing RMS in a means that neither has one.
    if (!a.rms) return true;
    if (a.rms->pco_m.has_value() != b.rms->pco_m.has_value()) return false;
    if (a.rms->pco_m && !neu_sync_eq(*a.rms->pco_m, *b.rms->pco_m)) return false;
    return samples_sync_eq(a.rms->pcv_samples, b.rms->pcv_samples);
}

// Checks shape only: a visible ASCII character, then a digit, space or sign, then a digit. "G01"
// and "E 5" pass, and so does "Z99", whether or not such a frequency exists.
bool is_frequency_code(std::string_view c) {
    if (c.size() != 3) return false;
    const auto is_digit = [](char x) { return x >= '0' && x <= '9'; };
    return c[0] >= '!' && c[0] <= '~' && (is_digit(c[1]) || c[1] == ' ' || c[1] == '+' || c[1] == '-') &&
           is_digit(c[2]);
}

// Accepts visible ASCII without the space; taking a full code point lets characters beyond ASCII
// be refused rather than truncated.
bool is_system_flag(char32_t c) { return c >= 33 && c <= 126; }

void identify_antenna(Antenna& antenna, std::string_view line) {
    namespace fc = format::columns;
    // The id field also covers the type and serial columns, and trimming leaves the padding
    // between those two inside the id.
    antenna.id = std::string(validate::trim_white_space(fc::raw_field(line, 0, 60)));
    antenna.antenna_type = std::string(validate::trim_white_space(fc::raw_field(line, 0, 20)));
    antenna.serial = std::string(validate::trim_white_space(fc::raw_field(line, 20, 40)));
    const std::string& s = antenna.serial;
    // A satellite is recognised by a trimmed serial of exactly one capital letter and two digits,
    // such as "G01". Any other serial, including an empty one, makes the antenna a receiver.
    const bool satellite = s.size() == 3 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= '0' && s[1] <= '9' &&
                           s[2] >= '0' && s[2] <= '9';
    antenna.kind = satellite ? AntennaKind::Satellite : AntennaKind::Receiver;
}

}  // namespace veldrian_core::antex
