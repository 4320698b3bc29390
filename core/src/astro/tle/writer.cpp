/*
 * Turns a set of orbital elements into two 69-column lines, or returns the first refusal met.
 * encode drives the rest: small encoders turn one field apiece into fixed-width text, the pieces
 * are joined with literal blanks, and checksummed_line adds the last digit. Decimal values are
 * turned into rounded text before their fit is tested, so a value that rounds up out of its
 * columns is refused as well. The two assumed-decimal fields also go through the reader's decoder,
 * in search of a text that reads back to the same bits.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "astro/math/elementary.hpp"
#include "astro/tle/text.hpp"
#include "astro/tle/tle.hpp"

namespace veldrian_core::astro::tle {

namespace {

using detail::is_digit;
using detail::trim;

// The exact binary value rounded to `decimals` places (ties to even).
std::string fixed_text(double value, int decimals) {
    // The largest double has 309 integer digits, so with a sign, a point and the 14 decimals used
    // at most here it stays well inside the buffer. to_chars writes no terminator, hence the end
    // pointer below.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Compares representations, so 0.0 and -0.0 differ here although == would call them equal.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A text the decoder refuses counts as no match, not as an error, so callers simply move on to
// their next candidate.
bool decodes_to(std::string_view text, const AssumedDecimalSpec& spec, double value) {
    auto d = decode_assumed_decimal_text(text, spec);
    return d && same_bits(*d, value);
}

TleError magnitude_refusal(const AssumedDecimalSpec& spec) {
    return TleError::invalid_field(spec.field, "magnitude must be below 1e9, the largest single-digit exponent");
}

constexpr char kAlpha5Letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";

// Gives 14 characters: two year digits, then the day padded with zeros to 12. Year 2024 with day
// 5.5 becomes 24005.50000000.
std::expected<std::string, TleError> encode_epoch(const TleElements& e) {
    // The window spans exactly 100 years, so no two accepted years share their last two digits:
    // 1957 gives 57 and 2056 gives 56.
    if (e.epoch_year < 1957 || e.epoch_year > 2056) {
        return std::unexpected(
            TleError::invalid_field("epoch_year", "outside 1957-2056, the years a two-digit TLE epoch year can name"));
    }
    if (!std::isfinite(e.epoch_day_of_year)) {
        return std::unexpected(TleError::invalid_field("epoch_day_of_year", "not finite"));
    }
    const std::string day = fixed_text(e.epoch_day_of_year, 8);
    // Three integer digits, the point and eight decimals make 12. The test on the sign also
    // refuses a tiny negative day that rounds to -0.00000000.
    if (day.front() == '-' || day.size() > 12) {
        return std::unexpected(
            TleError::invalid_field("epoch_day_of_year", "must round into [0, 1000) with eight decimals"));
    }
    const int yy = e.epoch_year % 100;
    std::string out{static_cast<char>('0' + yy / 10), static_cast<char>('0' + yy % 10)};
    return out + pad_leading_with(day, 12, '0');
}

// Normalises the number by decoding and encoding it again, so "5" and " 00005 " both come out as
// 00005. Text with a non-digit goes through the reader's decoder instead.
std::expected<std::string, TleError> encode_catalog_text(std::string_view catalog) {
    const std::string_view t = trim(catalog);
    // Empty text leaves this true, which is why the branch below tests for empty itself. A digit
    // string too large for 32 bits is refused there through r.ec.
    bool all_digits = true;
    for (const char c : t) all_digits = all_digits && is_digit(c);
    if (all_digits) {
        std::uint32_t value = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            return std::unexpected(TleError::invalid_catalog_number(std::string(t), "invalid numeric field"));
        }
        return encode_catalog_number(value);
    }
    auto value = decode_catalog_number(t);
    if (!value) return std::unexpected(value.error());
    return encode_catalog_number(*value);
}

}  // namespace

// Text already longer than the width is returned whole, not cut, so callers check the width
// beforehand where it can be exceeded.
std::string pad_leading_with(std::string_view text, std::size_t width, char fill) {
    std::string out;
    if (text.size() < width) out.assign(width - text.size(), fill);
    out.append(text);
    return out;
}

std::expected<std::string, TleError> checksummed_line(std::string_view line) {
    // The sum covers columns 1 to 68 and its digit must land in column 69, so a body of another
    // length would misplace it.
    if (line.size() != 68) return std::unexpected(TleError::format());
    std::string out(line);
    out.push_back(static_cast<char>('0' + checksum_digit(line)));
    return out;
}

std::expected<std::string, TleError> encode_fixed(double value, int decimals, std::size_t width, const char* field) {
    if (!std::isfinite(value)) return std::unexpected(TleError::invalid_field(field, "not finite"));
    const std::string text = fixed_text(value, decimals);
    // The rounded text is what counts: with four decimals in eight columns 999.99996 becomes
    // 1000.0000, nine characters, and is refused. A minus sign takes a column too.
    if (text.size() > width) return std::unexpected(TleError::invalid_field(field, "wider than its fixed-width TLE field"));
    return pad_leading_with(text, width, ' ');
}

std::expected<std::string, TleError> encode_ndot(double value) {
    if (!std::isfinite(value)) return std::unexpected(TleError::invalid_field("mean_motion_dot", "not finite"));
    const std::string text = fixed_text(std::fabs(value), 8);
    // The leading zero is dropped below, so it has to be there: 0.999999996 rounds to 1.00000000
    // and is refused.
    if (text.rfind("0.", 0) != 0) {
        return std::unexpected(
            TleError::invalid_field("mean_motion_dot", "magnitude must round below 1 with eight decimals"));
    }
    // The sign comes from the value, not from the rounded digits, so a negative value too small
    // for eight decimals is written -.00000000. The result is 10 characters.
    return (std::signbit(value) ? "-" : " ") + text.substr(1);
}

std::expected<std::string, TleError> encode_eccentricity(double value) {
    if (!std::isfinite(value)) return std::unexpected(TleError::invalid_field("eccentricity", "not finite"));
    const std::string text = fixed_text(value, 7);
    // The field has room for neither sign nor point, so text starting with a minus or with 1 is
    // refused. 0.0006703 becomes 0006703.
    if (text.rfind("0.", 0) != 0) {
        return std::unexpected(TleError::invalid_field("eccentricity", "must round into [0, 1) with seven decimals"));
    }
    return text.substr(2);
}

std::expected<std::string, TleError> encode_optional_integer(const std::optional<std::int32_t>& value,
                                                             std::size_t width, const char* field) {
    // An absent value is written as blanks, which keeps it distinct from a stored 0.
    if (!value) return std::string(width, ' ');
    const std::string text = std::to_string(*value);
    if (text.size() > width) return std::unexpected(TleError::invalid_field(field, "wider than its fixed-width TLE field"));
    return pad_leading_with(text, width, ' ');
}

std::expected<std::string, TleError> encode_catalog_number(std::uint32_t number) {
    if (number < 100000) return pad_leading_with(std::to_string(number), 5, '0');
    if (number < 340000) {
        // The leading two digits become one letter: 270001 gives 27, index 17, and so T0001. The
        // bound above keeps the index at 23 or less, the letter Z.
        return kAlpha5Letters[number / 10000 - 10] + pad_leading_with(std::to_string(number % 10000), 4, '0');
    }
    return std::unexpected(TleError::catalog_number_unencodable(number));
}

std::string assumed_decimal_exponent(int exponent, std::string_view zero_text) {
    // Zero has no sign of its own here; the field's spec decides whether it is written -0 or +0.
    if (exponent == 0) return std::string(zero_text);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return std::string{exponent < 0 ? '-' : '+'} + std::to_string(magnitude);
}

// Returns the eight-character text and the exponent it was built with, which
// encode_assumed_decimal takes as the start of its search. For 0.00012345 the scaled value prints
// as 1.2345e-03, giving a blank, 12345 and -3.
std::expected<std::pair<std::string, int>, TleError> round_assumed_decimal(const AssumedDecimalSpec& spec,
                                                                           double value) {
    if (!std::isfinite(value)) return std::unexpected(TleError::invalid_field(spec.field, "not finite"));
    const std::string sign = std::signbit(value) ? "-" : " ";
    const std::string zero = sign + "00000" + spec.zero_exponent_text;
    if (value == 0.0) return std::pair{zero, 0};
    // The mantissa is read as 0.ddddd while scientific notation has one digit before the point;
    // multiplying by ten makes the two exponents agree.
    const double y = std::fabs(value * 10.0);
    // Values near the largest double overflow in that product, and the text of infinity has no
    // exponent to look up below.
    if (!std::isfinite(y)) return std::unexpected(magnitude_refusal(spec));
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::scientific, 4);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t epos = sci.find('e');
    const int e = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    // The exponent is read after rounding, so a carry counts: 999999000 scales to 9.99999e9,
    // prints as 1.0000e+10 and is refused.
    if (e >= 10) return std::unexpected(magnitude_refusal(spec));
    // Below the smallest one-digit exponent the mantissa takes leading zeros instead. Its five
    // digits at -9 are decimals 10 to 14 of the value: 3.2e-12 gives 00320-9. What rounds away
    // entirely becomes the zero text with its sign kept.
    if (e < -9) {
        const std::string text = fixed_text(std::fabs(value), 14);
        const std::string digits = text.substr(text.size() - 5);
        if (digits == "00000") return std::pair{zero, -9};
        return std::pair{sign + digits + assumed_decimal_exponent(-9, spec.zero_exponent_text), -9};
    }
    std::string digits{sci[0]};
    digits.append(sci.substr(2, 4));
    return std::pair{sign + digits + assumed_decimal_exponent(e, spec.zero_exponent_text), e};
}

std::expected<std::string, TleError> encode_assumed_decimal(const std::optional<std::string>& kept,
                                                            const AssumedDecimalSpec& spec, double value) {
    if (!std::isfinite(value)) return std::unexpected(TleError::invalid_field(spec.field, "not finite"));
    // The text as read is reused just when it still decodes to the current value, so changing the
    // number without clearing its text cannot bring back the old digits.
    if (kept && kept->size() == 8) {
        bool ascii = true;
        for (const char c : *kept) ascii = ascii && static_cast<unsigned char>(c) < 128;
        if (ascii && decodes_to(*kept, spec, value)) return *kept;
    }
    auto rounded = round_assumed_decimal(spec, value);
    if (!rounded) return std::unexpected(rounded.error());
    const auto& [text, e] = *rounded;
    if (decodes_to(text, spec, value)) return text;
    // The rounded text may read back a neighbour of the value; a few
    // five-digit texts at larger exponents can still hit it exactly.
    const std::string sign = std::signbit(value) ? "-" : " ";
    const double magnitude = std::fabs(value);
    // A step up in exponent costs one mantissa digit: 0.00012 is tried as 12000-3, 01200-2,
    // 00120-1, 00012 with the zero exponent, then 00001+1. The cap at 9 keeps the exponent to one
    // digit.
    for (int k = e; k <= std::min(e + 4, 9); ++k) {
        const std::string scaled = fixed_text(magnitude / math::pow(10.0, static_cast<double>(k)), 5);
        // Rounding can carry to 1.00000, which has no five-digit form at this exponent.
        if (scaled.rfind("0.", 0) != 0) continue;
        const std::string candidate = sign + scaled.substr(2) + assumed_decimal_exponent(k, spec.zero_exponent_text);
        if (decodes_to(candidate, spec, value)) return candidate;
    }
    // With no exact text found, the nearest five-digit rounding is written; the loss of precision
    // is not an error.
    return text;
}

// Rounds to the field's text and decodes that: 0.000123456 becomes 12346-3 and comes back as about
// 0.00012346. Non-finite values and those that round to 1e9 or more are refused.
std::expected<double, TleError> quantize_bstar(double value) {
    auto r = round_assumed_decimal(kBstarSpec, value);
    if (!r) return std::unexpected(r.error());
    return decode_assumed_decimal_text(r->first, kBstarSpec);
}

std::expected<double, TleError> quantize_mean_motion_double_dot(double value) {
    auto r = round_assumed_decimal(kMeanMotionDoubleDotSpec, value);
    if (!r) return std::unexpected(r.error());
    return decode_assumed_decimal_text(r->first, kMeanMotionDoubleDotSpec);
}

std::expected<std::pair<std::string, std::string>, TleError> encode(const TleElements& e) {
    auto catalog = encode_catalog_text(e.catalog_number);
    if (!catalog) return std::unexpected(catalog.error());
    // Bytes above 126 are refused whether char is signed or not, as they are then either negative
    // or too large.
    if (e.classification.size() != 1 || e.classification[0] < 32 || e.classification[0] > 126) {
        return std::unexpected(
            TleError::invalid_field("classification", "must be exactly one printable ASCII character"));
    }
    bool designator_ok = e.international_designator.size() <= 8;
    for (const char c : e.international_designator) designator_ok = designator_ok && c >= 32 && c <= 126;
    if (!designator_ok) {
        return std::unexpected(
            TleError::invalid_field("international_designator", "must be at most eight printable ASCII characters"));
    }
    std::string designator = e.international_designator;
    // Short designators are filled with blanks on the right, unlike the numeric fields, which are
    // padded on the left.
    designator.resize(8, ' ');
    auto epoch = encode_epoch(e);
    if (!epoch) return std::unexpected(epoch.error());
    auto ndot = encode_ndot(e.mean_motion_dot);
    if (!ndot) return std::unexpected(ndot.error());
    auto nddot = encode_assumed_decimal(e.mean_motion_double_dot_text, kMeanMotionDoubleDotSpec,
                                        e.mean_motion_double_dot);
    if (!nddot) return std::unexpected(nddot.error());
    auto bstar = encode_assumed_decimal(e.bstar_text, kBstarSpec, e.bstar);
    if (!bstar) return std::unexpected(bstar.error());
    auto ephemeris = encode_optional_integer(e.ephemeris_type, 1, "ephemeris_type");
    if (!ephemeris) return std::unexpected(ephemeris.error());
    auto elset = encode_optional_integer(e.elset_number, 4, "elset_number");
    if (!elset) return std::unexpected(elset.error());

    // The widths must add up to 68: 2 + 5 + 1, then 8, 14, 10, 8, 8, 1 and 4 with a blank before
    // each of these seven. Changing one encoder's width makes checksummed_line refuse the line.
    std::string line1 = "1 " + *catalog + e.classification + " " + designator + " " + *epoch + " " + *ndot + " " +
                        *nddot + " " + *bstar + " " + *ephemeris + " " + *elset;
    auto full1 = checksummed_line(line1);
    if (!full1) return std::unexpected(full1.error());

    // The width is the one bound on the angles here: four decimals in eight columns leave three
    // places for integer digits and sign.
    auto inclination = encode_fixed(e.inclination_deg, 4, 8, "inclination_deg");
    if (!inclination) return std::unexpected(inclination.error());
    auto raan = encode_fixed(e.raan_deg, 4, 8, "raan_deg");
    if (!raan) return std::unexpected(raan.error());
    auto ecc = encode_eccentricity(e.eccentricity);
    if (!ecc) return std::unexpected(ecc.error());
    auto argp = encode_fixed(e.arg_perigee_deg, 4, 8, "arg_perigee_deg");
    if (!argp) return std::unexpected(argp.error());
    auto anomaly = encode_fixed(e.mean_anomaly_deg, 4, 8, "mean_anomaly_deg");
    if (!anomaly) return std::unexpected(anomaly.error());
    auto motion = encode_fixed(e.mean_motion, 8, 11, "mean_motion");
    if (!motion) return std::unexpected(motion.error());
    auto rev = encode_optional_integer(e.rev_number, 5, "rev_number");
    if (!rev) return std::unexpected(rev.error());

    // No blank separates the mean motion from the revolution number: 15.5 and 12345 give
    // 15.5000000012345. The 11 columns of the first must therefore be exact for a reader to split
    // them.
    std::string line2 = "2 " + *catalog + " " + *inclination + " " + *raan + " " + *ecc + " " + *argp + " " +
                        *anomaly + " " + *motion + *rev;
    auto full2 = checksummed_line(line2);
    if (!full2) return std::unexpected(full2.error());
    return std::pair{std::move(*full1), std::move(*full2)};
}

}  // namespace veldrian_core::astro::tle
