/*
 * Reads text logs of SBAS messages into blocks holding the message bytes, an epoch, a satellite
 * and the message type the line declares, if it does. read_log takes the text line by line, sends
 * the two receiver records it knows by prefix to their own readers, and gives other lines to the
 * EMS or RTKLIB reader its caller chose. A reader answers with a block, a skip, a refusal or a
 * failure: a failure ends the whole read, while skips and refusals are listed with their line
 * number and reading goes on. The layout is settled, and the declared type checked, only after the
 * block is built.
 */
#include "sbas/format/log.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "astro/time/gnss.hpp"
#include "format/text_intake.hpp"
#include "format/lines.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::sbas::format {
namespace {

using astro::time::TimeScale;
using Failure = SbasLineOutcome::Failure;

// Above anything a four-byte sequence can decode to (at most 0x1FFFFF), so it cannot be mistaken
// for a real code point.
constexpr std::uint32_t kBadCodePoint = 0xFFFFFFFFu;

// A sequence of two to four bytes; a byte that starts no valid sequence is
// consumed alone and answers kBadCodePoint.
std::uint32_t next_wide_code_point(std::string_view s, std::size_t& i) {
    // Expects a lead byte of 0x80 or more; next_code_point answers ASCII itself. Below, n is the
    // number of continuation bytes that must follow and cp starts with the lead byte's payload
    // bits.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        cp = b0 & 0x07u;
    } else {
        // A stray continuation byte, or a lead no sequence uses. Stepping over one byte keeps the
        // callers' loops moving and lets the next byte be tried as a new start.
        ++i;
        return kBadCodePoint;
    }
    // The last byte needed sits at i + n, so a sequence cut off by the end of the text is refused
    // before anything past it is read.
    if (i + n >= s.size()) {
        ++i;
        return kBadCodePoint;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kBadCodePoint;
        }
        // Each continuation byte adds six bits: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the
        // no-break space.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    i += n + 1;
    return cp;
}

// The code point starting at `i`, advancing `i`.
inline std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    // `i` must lie inside the text. It moves on by at least one byte whatever is found, which is
    // what ends the loops built on this.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    return next_wide_code_point(s, i);
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool ascii_space(std::uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_space(std::uint32_t cp) {
    if (cp < 0x80) return ascii_space(cp);
    // The sentinel is ruled out first, so a malformed byte counts as content and not as white
    // space.
    return cp != kBadCodePoint && validate::is_unicode_white_space(cp);
}

// Takes a whole code point, so a wide character such as a full-width digit is not accepted for its
// low byte.
bool is_hex_digit(std::uint32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Call it only on a character is_hex_digit accepted: whatever is neither a decimal digit nor a
// lowercase letter is worked out as an uppercase one.
std::uint8_t hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
}

// Empty text is not a number. A sign, a point or a blank fails too, so the callers take those off
// first where they allow them.
bool all_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// ASCII white space is taken off directly; text that ends in other bytes
// goes through the Unicode trim.
std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && ascii_space(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
    // With ASCII at both ends no wide white space can be left there. The b == e test comes first
    // because text of blanks alone leaves no byte to look at.
    if (b == e || (static_cast<unsigned char>(s[b]) < 0x80 && static_cast<unsigned char>(s[e - 1]) < 0x80)) {
        return s.substr(b, e - b);
    }
    return validate::trim_white_space(s.substr(b, e - b));
}

// Keeps empty fields: "a,,b" gives three, a trailing separator gives an empty last one, and empty
// text gives one empty field. Callers that count fields rely on this. The views point into `s`,
// which must outlive them.
std::vector<std::string_view> split_char(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// The fields between runs of white space.
std::vector<std::string_view> split_blanks(std::string_view s) {
    std::vector<std::string_view> out;
    // Enough for the nine fields of an EMS record without growing.
    out.reserve(12);
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < s.size()) {
        // next_code_point moves `i` past the character, so its start is kept: a field has to end
        // before the white space, which may be several bytes wide.
        const std::size_t at = i;
        const std::uint32_t cp = next_code_point(s, i);
        if (is_space(cp)) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // The last field, when no white space follows it.
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// Trims, drops one '+', and then insists on digits alone: " +7 " gives 7, while "-7", "++7" and ""
// give nothing. A value too large for T is refused, not wrapped, so "65536" does not parse as 16
// bits.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
    std::string_view t = trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (!all_ascii_digits(t)) return std::nullopt;
    T value{};
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

Failure fail(std::string message) { return Failure{std::move(message)}; }

// "invalid message type integer in SBAS {format} record, expected 0 through
// 63" unless the untrimmed field is 1+ ASCII digits of value 0..63.
std::optional<std::uint8_t> parse_message_type(std::string_view field) {
    if (!all_ascii_digits(field)) return std::nullopt;
    // Skips leading zeros but leaves the last digit, so "000" is read as 0 and "063" as 63.
    std::size_t k = 0;
    while (k + 1 < field.size() && field[k] == '0') ++k;
    const std::string_view digits = field.substr(k);
    // Checked before the sum below, so a long run of digits cannot overflow it.
    if (digits.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 63) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::string message_type_error(std::string_view format, std::string_view line) {
    return "invalid message type integer in SBAS " + std::string(format) + " record, expected 0 through 63: " +
           std::string(line);
}

// parse_f64 accepts "inf" and "nan", so each reader tests its seconds for being finite and answers
// with this text.
std::string finite_epoch_error(std::string_view format) {
    return "invalid SBAS " + std::string(format) + " epoch: invalid time model tow_s: must be finite";
}

// Builds the block once the caller has checked its parts. The layout is not set here; read_log
// settles it from the finished block.
SbasLogBlock make_block(std::pair<std::vector<std::uint8_t>, SbasWireForm> decoded, std::uint32_t week,
                        double tow_s, std::uint16_t prn, std::optional<std::uint8_t> declared) {
    SbasLogBlock block;
    block.bytes = std::move(decoded.first);
    block.form = decoded.second;
    block.epoch = {tow_s, week, TimeScale::Gpst};
    // SBAS satellites are numbered from 100 down: PRN 133 becomes 33. Callers admit 120 to 158
    // only, so the result is 20 to 58 and the cast to a byte loses nothing.
    block.satellite_id = id::GnssSatelliteId{id::GnssSystem::Sbas, static_cast<std::uint8_t>(prn - 100)};
    block.declared_message_type = declared;
    return block;
}

// The common tail of the RAWWAASFRAMEA and FRMA readers. When several fields are wrong, the order
// of the tests decides which one is reported.
SbasLineOutcome novatel_block(std::string_view line, std::string_view format, std::uint32_t week,
                              std::string_view prn_text, double seconds, std::string_view hex_text,
                              std::optional<std::uint8_t> declared) {
    const std::string fmt(format);
    const auto prn = parse_u16(prn_text);
    if (!prn) return {fail("invalid PRN integer in " + fmt + " record: " + std::string(line))};
    if (*prn < 120 || *prn > 158) {
        return {fail("unsupported SBAS PRN " + std::to_string(*prn) + " in " + fmt + " record: " + std::string(line))};
    }
    // Looks at the characters only; the digit count is judged by decode_hex_block, whose messages
    // do not quote the line.
    if (!looks_hex(hex_text)) return {fail("invalid hex block in " + fmt + " record: " + std::string(line))};
    if (!std::isfinite(seconds)) return {fail(finite_epoch_error(format))};
    auto decoded = decode_hex_block(hex_text);
    if (!decoded) return {fail(std::move(decoded.error()))};
    return {make_block(std::move(*decoded), week, seconds, *prn, declared)};
}

// Exactly eight digits, so that hex_u32 neither loses high digits nor meets a character hex_value
// cannot read.
bool eight_hex(std::string_view s) {
    if (s.size() != 8) return false;
    for (char c : s) {
        if (!is_hex_digit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Shifts in four bits a digit, so only the last eight digits would survive; callers check length
// and digits first.
std::uint32_t hex_u32(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) v = (v << 4) | hex_value(c);
    return v;
}

// `t` is the trimmed line and begins with '#'. The checksum is tested before any field, so a
// damaged line is refused as such and not reported as a bad field, which would end the whole read.
SbasLineOutcome read_rawwaasframe(std::string_view line, std::string_view t) {
    std::string_view body = t.substr(1);
    const std::size_t star = t.rfind('*');
    if (star != std::string_view::npos && star > 0) {
        // The CRC covers what lies between the '#' and the last '*', neither included. A line
        // without '*' skips the comparison.
        body = t.substr(1, star - 1);
        const std::uint32_t crc = novatel_crc32(body);
        const std::string_view written = trim(t.substr(star + 1));
        // A checksum that is not eight hexadecimal digits gives a refusal with no written value,
        // only the computed one.
        if (!eight_hex(written)) return {SbasLineRefusal{SbasLineRefusal::ChecksumMismatch{std::nullopt, crc}}};
        const std::uint32_t value = hex_u32(written);
        if (value != crc) return {SbasLineRefusal{SbasLineRefusal::ChecksumMismatch{value, crc}}};
    }
    const std::size_t semi = body.find(';');
    if (semi == std::string_view::npos) {
        return {fail("RAWWAASFRAMEA record without the ';' after its header: " + std::string(line))};
    }
    const auto header = split_char(body.substr(0, semi), ',');
    // The week and seconds are the sixth and seventh header fields; any after them are ignored.
    if (header.size() < 7) {
        return {fail("RAWWAASFRAMEA header without its GPS week and seconds: " + std::string(line))};
    }
    const auto week = parse_u32(header[5]);
    if (!week) return {fail("invalid week integer in RAWWAASFRAMEA record: " + std::string(line))};
    const auto seconds = parse_f64(header[6]);
    if (!seconds) return {fail("invalid seconds in RAWWAASFRAMEA record: " + std::string(line))};
    const auto data = split_char(body.substr(semi + 1), ',');
    if (data.size() != 4) {
        return {fail("RAWWAASFRAMEA record has " + std::to_string(data.size()) +
                     " data fields, expected channel, PRN, message ID and frame: " + std::string(line))};
    }
    // The channel must be a number, but its value is not kept.
    if (!parse_u32(data[0])) return {fail("invalid channel integer in RAWWAASFRAMEA record: " + std::string(line))};
    const auto declared = parse_message_type(data[2]);
    if (!declared) return {fail(message_type_error("RAWWAASFRAMEA", line))};
    return novatel_block(line, "RAWWAASFRAMEA", *week, data[1], *seconds, data[3], declared);
}

// `t` is the trimmed line and begins with '$'. As with RAWWAASFRAMEA, the checksum comes before
// the fields, and a mismatch is a refusal that lets reading go on.
SbasLineOutcome read_frma(std::string_view line, std::string_view t, const SbasLogOptions& options) {
    std::string_view body = t.substr(1);
    const std::size_t star = t.rfind('*');
    if (star != std::string_view::npos && star > 0) {
        body = t.substr(1, star - 1);
        // The checksum is the exclusive or of the bytes between '$' and '*': "AB" gives 0x41 ^
        // 0x42 = 0x03, written "03".
        std::uint32_t x = 0;
        for (char c : body) x ^= static_cast<unsigned char>(c);
        const std::string_view written = trim(t.substr(star + 1));
        const bool two_hex = written.size() == 2 && is_hex_digit(static_cast<unsigned char>(written[0])) &&
                             is_hex_digit(static_cast<unsigned char>(written[1]));
        if (!two_hex) return {SbasLineRefusal{SbasLineRefusal::ChecksumMismatch{std::nullopt, x}}};
        const std::uint32_t value = hex_u32(written);
        if (value != x) return {SbasLineRefusal{SbasLineRefusal::ChecksumMismatch{value, x}}};
    }
    const auto fields = split_char(body, ',');
    // The record name counts as field 0. Week, seconds, PRN and frame are fields 1, 2, 3 and 6;
    // fields 4 and 5 are not read.
    if (fields.size() != 7) {
        return {fail("FRMA record has " + std::to_string(fields.size()) + " fields, expected 7: " + std::string(line))};
    }
    const auto written_week = parse_u32(fields[1]);
    if (!written_week) return {fail("invalid week integer in FRMA record: " + std::string(line))};
    const auto seconds = parse_f64(fields[2]);
    if (!seconds) return {fail("invalid seconds in FRMA record: " + std::string(line))};
    std::uint32_t week = *written_week;
    // A week below 1024 may be a ten-bit count that has rolled over. Without a reference week the
    // line is refused rather than dated by a guess; a week of 1024 or more is taken as written.
    if (week < 1024) {
        if (!options.reference_week) return {SbasLineRefusal{SbasLineRefusal::AmbiguousWeek{week}}};
        week = resolve_ten_bit_week(week, *options.reference_week);
    }
    // This record declares no message type, so its block stays in the L1 layout and is not
    // compared for a departure.
    return novatel_block(line, "FRMA", week, fields[3], *seconds, fields[6], std::nullopt);
}

// Shared by the blank-separated and the comma forms of an EMS line. `date` runs from year to
// second, and kNames below must keep that order for the messages to name the right field.
SbasLineOutcome ems_block_from_fields(std::string_view line, std::string_view prn_text,
                                      const std::array<std::string_view, 6>& date, std::string_view hex_text,
                                      std::optional<std::uint8_t> declared) {
    const std::string l(line);
    if (!looks_hex(hex_text)) return {fail("invalid hex block in SBAS EMS record: " + l)};
    const auto prn = parse_u16(prn_text);
    if (!prn) return {fail("invalid PRN integer in SBAS EMS record: " + l)};
    if (*prn < 120 || *prn > 158) {
        return {fail("unsupported SBAS PRN " + std::to_string(*prn) + " in EMS record: " + l)};
    }
    static constexpr const char* kNames[] = {"year", "month", "day", "hour", "minute", "second"};
    std::array<std::int64_t, 6> v{};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto value = parse_i64(date[k]);
        if (!value) return {fail(std::string("invalid ") + kNames[k] + " integer in SBAS EMS record: " + l)};
        v[k] = *value;
    }
    std::int64_t year = v[0];
    // Two-digit years: 0 to 69 fall in the 2000s and 70 to 99 in the 1900s, so 24 becomes 2024 and
    // 98 becomes 1998. Years of 100 or more are left as they are.
    if (year >= 0 && year <= 69) {
        year += 2000;
    } else if (year >= 70 && year <= 99) {
        year += 1900;
    }
    const std::string date_error = "invalid calendar date in SBAS EMS record: " + l;
    const std::string time_error = "invalid calendar time in SBAS EMS record: " + l;
    const std::int64_t month = v[1], day = v[2], hour = v[3], minute = v[4], second = v[5];
    // Must come before the table of month lengths is read, which month - 1 subscripts.
    if (month < 1 || month > 12) return {fail(date_error)};
    // Needs the four-digit year from above: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > month_days) return {fail(date_error)};
    // Second 60 is let through, as a leap second is written; 61 is not.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return {fail(time_error)};
    // The date can be a real one and still have no GPS week, which is reported as a date error
    // too.
    const auto week = astro::time::gnss::week_from_calendar(TimeScale::Gpst, year, month, day);
    if (!week) return {fail(date_error)};
    const auto tow = astro::time::gnss::seconds_of_week_from_calendar(year, month, day, hour, minute, second);
    if (!tow) return {fail(time_error)};
    if (!std::isfinite(*tow)) return {fail(finite_epoch_error("EMS"))};
    auto decoded = decode_hex_block(hex_text);
    if (!decoded) return {fail(std::move(decoded.error()))};
    return {make_block(std::move(*decoded), *week, *tow, *prn, declared)};
}

// Field 0 all digits, or the six date fields (1..6) present and all digits.
bool is_ems_record_candidate(const std::vector<std::string_view>& fields, bool dates_present) {
    // Decides between skipping a line and failing on it: a candidate that turns out malformed ends
    // the read, anything else is passed over as a non-record. A line with a damaged first field is
    // still known by its dates.
    if (!fields.empty() && all_ascii_digits(fields[0])) return true;
    if (!dates_present) return false;
    // Reads up to fields[6], so dates_present may be true only when there are at least seven
    // fields.
    for (std::size_t k = 1; k <= 6; ++k) {
        if (!all_ascii_digits(fields[k])) return false;
    }
    return true;
}

// Needs seven fields or more; field 0 is the PRN.
std::array<std::string_view, 6> date_fields(const std::vector<std::string_view>& fields) {
    return {fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

// The first nibble of an L5 message: one of the six 4-bit preambles that
// successive messages rotate through.
bool is_l5_preamble(std::uint8_t first_byte) {
    // Only the high nibble is judged, since in the L5 layout the low one already belongs to the
    // message type.
    switch (first_byte >> 4) {
        case 0x5: case 0xC: case 0x6: case 0x9: case 0x3: case 0xA: return true;
        default: return false;
    }
}

// A declared type settles the layout: the L1 reading wins where it agrees
// with the line under an L1 preamble, the L5 reading where it agrees under
// an L5 one, and a block that fits neither stays L1 (its departure is
// judged as before). The CRC covers the same 226 bits in both layouts, so
// it cannot choose between them; a block whose CRC fails is refused later
// by the codec whichever layout it is given.
SbasMessageLayout layout_for(const SbasLogBlock& block) {
    // With no declared type there is nothing to choose by. Below two bytes message_type_in_layout
    // has no answer, and the dereferences that follow depend on one.
    if (!block.declared_message_type || block.bytes.size() < 2) return SbasMessageLayout::L1;
    const std::uint8_t declared = *block.declared_message_type;
    const bool l1_type = *message_type_in_layout(block.bytes, SbasMessageLayout::L1) == declared;
    if (l1_type && is_recognized_preamble(block.bytes[0])) return SbasMessageLayout::L1;
    // The bytes 53 04 read as type 1 in L1 and as type 12 in L5, and the nibble 5 opens an L5
    // message too. A declared 1 therefore gives L1 and a declared 12 gives L5.
    const bool l5_type = *message_type_in_layout(block.bytes, SbasMessageLayout::L5) == declared;
    return l5_type && is_l5_preamble(block.bytes[0]) ? SbasMessageLayout::L5 : SbasMessageLayout::L1;
}

// The first non-blank character of a line that is not all white space.
std::uint32_t first_non_blank(std::string_view trimmed) {
    // The text must be trimmed and not empty, because its first byte is read without a test.
    std::size_t i = 0;
    return next_code_point(trimmed, i);
}

}  // namespace

std::string_view message_layout_label(SbasMessageLayout layout) {
    return layout == SbasMessageLayout::L5 ? "l5" : "l1";
}

// In L1 the type is the top six bits of the second byte, after an eight-bit preamble. In L5 the
// preamble has four bits, so the type takes the low four bits of the first byte and the top two of
// the second. Either way the answer is 0 to 63.
std::optional<std::uint8_t> message_type_in_layout(std::span<const std::uint8_t> bytes, SbasMessageLayout layout) {
    if (bytes.size() < 2) return std::nullopt;
    if (layout == SbasMessageLayout::L5) {
        return static_cast<std::uint8_t>(((bytes[0] & 0x0Fu) << 2) | (bytes[1] >> 6));
    }
    return static_cast<std::uint8_t>(bytes[1] >> 2);
}

std::expected<SbasBlock::Decoded, error::Error> decode_log_block(const SbasLogBlock& block, SbasPolicy policy) {
    // The log keeps L5 messages, but decoding one is an error, so a caller going through
    // log.blocks must expect it.
    if (block.layout == SbasMessageLayout::L5) {
        return std::unexpected(error::Error::parse("SBAS L5 message of type " +
                                                   std::to_string(*block.carried_message_type()) +
                                                   " is not decoded: the codec reads L1 messages only"));
    }
    return SbasBlock::decode_with_policy(block.bytes, block.form, policy);
}

std::string_view skip_reason_label(SbasSkipReason reason) {
    switch (reason) {
        case SbasSkipReason::Blank: return "blank";
        case SbasSkipReason::Comment: return "comment";
        case SbasSkipReason::NonRecord: return "non_record";
    }
    // Reached only by a value outside the enumeration.
    return "blank";
}

// Whatever is not a checksum mismatch is called an ambiguous week, so a third kind of refusal
// needs a test here and in display().
std::string_view SbasLineRefusal::kind_label() const {
    return std::holds_alternative<ChecksumMismatch>(value) ? "checksum_mismatch" : "ambiguous_week";
}

std::string SbasLineRefusal::display() const {
    if (const auto* c = std::get_if<ChecksumMismatch>(&value)) {
        // "None" stands for a checksum that could not be read as hexadecimal. Both numbers are
        // printed in decimal, though the line has them in hexadecimal.
        const std::string written = c->written ? "Some(" + std::to_string(*c->written) + ")" : "None";
        return "ChecksumMismatch { written: " + written + ", computed: " + std::to_string(c->computed) + " }";
    }
    return "AmbiguousWeek { week: " + std::to_string(std::get<AmbiguousWeek>(value).week) + " }";
}

std::optional<std::uint16_t> parse_u16(std::string_view text) { return parse_unsigned<std::uint16_t>(text); }
std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

// Reads the digits as an unsigned magnitude and applies the sign last, so that the most negative
// value, whose magnitude is one above the largest positive one, can be read.
std::optional<std::int64_t> parse_i64(std::string_view text) {
    std::string_view t = trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (!all_ascii_digits(t)) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        // 2^63 has no positive counterpart in 64 signed bits, so it is answered directly instead
        // of being negated.
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Accepts more than its callers want in the end: "inf" and "nan" parse, and the caller tests for a
// finite value.
std::optional<double> parse_f64(std::string_view text) {
    std::string_view t = trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    // Only digits, one point, an exponent, or the words inf/infinity/nan.
    const char c0 = t.front();
    // Judging the first character here leaves from_chars no second sign to take: "+-5" is refused,
    // as is "-" alone.
    const bool numeric = (c0 >= '0' && c0 <= '9') || c0 == '.';
    if (!numeric) {
        std::string lower;
        for (char c : t) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (lower == "inf" || lower == "infinity") {
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
        if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    double value = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    // The whole text must be used up, so "12s" is refused. A lone "." consumes nothing and is
    // refused here as well.
    if (r.ptr != t.data() + t.size()) return std::nullopt;
    // from_chars stores nothing when the result is out of range, so a value is chosen here:
    // "1e999" gives infinity and "1e-999" zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large overflows to infinity, too small underflows to zero.
        bool big = false;
        const std::size_t e = t.find_first_of("eE");
        if (e != std::string_view::npos) {
            const std::string_view exp = t.substr(e + 1);
            big = !exp.empty() && exp.front() != '-';
        } else {
            big = true;
        }
        value = big ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Allows white space between digits as decode_hex_block does, but not empty text. It says nothing
// about the number of digits.
bool looks_hex(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return false;
    for (std::size_t i = 0; i < t.size();) {
        const std::uint32_t cp = next_code_point(t, i);
        if (!is_hex_digit(cp) && !is_space(cp)) return false;
    }
    return true;
}

std::expected<std::pair<std::vector<std::uint8_t>, SbasWireForm>, std::string> decode_hex_block(
    std::string_view text) {
    // Digits only; any other kept character fails the pair parse below.
    std::array<char, 64> digits{};
    // Counts every byte kept, including those that no longer fit in the array.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const std::uint32_t cp = next_code_point(text, i);
        if (is_space(cp)) continue;
        const std::size_t width = i - at;
        // Characters past the 64th are counted but not stored; the count alone then refuses the
        // block, so the array is never overrun.
        if (count + width <= digits.size()) {
            for (std::size_t k = 0; k < width; ++k) digits[count + k] = text[at + k];
        }
        count += width;
    }
    if (count % 2 != 0) return std::unexpected(std::string("odd number of hexadecimal digits in SBAS block"));
    // 58 digits are 29 bytes, 232 bits for a 226-bit body; 64 digits are 32 bytes, 256 bits for a
    // 250-bit frame. From here on every digit read below has been stored.
    if (count != 58 && count != 64) return std::unexpected(std::string("invalid SBAS hex block length"));
    std::vector<std::uint8_t> bytes(count / 2);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const char hi = digits[2 * k];
        const char lo = digits[2 * k + 1];
        // Needed although readers call looks_hex first, as this function can be called on its own;
        // the bytes of a wide character fail here.
        if (!is_hex_digit(static_cast<unsigned char>(hi)) || !is_hex_digit(static_cast<unsigned char>(lo))) {
            return std::unexpected(std::string("invalid SBAS hex block: invalid digit found in string"));
        }
        bytes[k] = static_cast<std::uint8_t>((hex_value(hi) << 4) | hex_value(lo));
    }
    const SbasWireForm form = bytes.size() == 29 ? SbasWireForm::Body226 : SbasWireForm::Framed250;
    return std::pair{std::move(bytes), form};
}

// The reflected CRC-32 with the common polynomial, but starting from zero and without a final
// inversion, so a stock CRC-32 routine gives other values. Empty input gives 0.
std::uint32_t novatel_crc32(std::string_view bytes) {
    // Built on the first call and shared by later ones: entry n is the effect of eight single-bit
    // steps on n.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (crc >> 8);
    return crc;
}

// Finds the week that equals `written` modulo 1024 and lies nearest the reference, from 511 weeks
// before it to 512 after. Written 250 with reference 2300: d = 2050, q = 2562 / 1024 = 2, and the
// answer is 250 + 2048 = 2298.
std::uint32_t resolve_ten_bit_week(std::uint32_t written, std::uint32_t reference) {
    // Signed 64-bit arithmetic, since the difference may be negative and the sum may pass 32 bits.
    const std::int64_t w = written;
    const std::int64_t d = static_cast<std::int64_t>(reference) - w;
    // The nearest match would be a negative week, so the written one stands.
    if (d < -512) return written;
    // d >= -512 here, so d + 512 is not negative and the quotient floors.
    const std::int64_t q = (d + 512) / 1024;
    const std::int64_t c = w + 1024 * q;
    // One cycle back brings a week past the 32-bit range within it again.
    if (c > 4294967295LL) return static_cast<std::uint32_t>(c - 1024);
    return static_cast<std::uint32_t>(c);
}

// Reads both EMS forms; a single comma anywhere in the line selects the comma form. Blank and '#'
// lines are skipped before either is tried.
SbasLineOutcome parse_ems_line(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty()) return {SbasSkipReason::Blank};
    if (first_non_blank(t) == '#') return {SbasSkipReason::Comment};
    if (line.find(',') == std::string_view::npos) {
        const auto fields = split_blanks(line);
        // Seven fields are the least that hold the PRN and all six date parts.
        if (!is_ems_record_candidate(fields, fields.size() >= 7)) return {SbasSkipReason::NonRecord};
        if (fields.size() < 9) {
            return {fail("incomplete SBAS EMS record, expected 9 blank-separated fields: " + std::string(line))};
        }
        const auto declared = parse_message_type(fields[7]);
        if (!declared) return {fail(message_type_error("EMS", line))};
        if (fields.size() == 9) return ems_block_from_fields(line, fields[0], date_fields(fields), fields[8], declared);
        std::string hex;
        // A block printed in groups splits into extra fields, which are joined again here. The
        // joined string need only last for the call, as the block stores decoded bytes.
        for (std::size_t k = 8; k < fields.size(); ++k) hex.append(fields[k]);
        return ems_block_from_fields(line, fields[0], date_fields(fields), hex, declared);
    }
    // Empty fields survive the split. Those left by trailing commas are dropped below, while one
    // in the middle is an error.
    auto fields = split_char(line, ',');
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    // Comes before the test for empty fields, so a heading or a sentence with commas is skipped
    // instead of ending the read.
    if (!is_ems_record_candidate(fields, fields.size() > 6)) return {SbasSkipReason::NonRecord};
    for (const auto& f : fields) {
        if (f.empty()) return {fail("empty field in SBAS EMS comma record: " + std::string(line))};
    }
    // Eight fields mean the line leaves out the message type, so the block is in field 7 and
    // nothing is declared.
    if (fields.size() == 8) return ems_block_from_fields(line, fields[0], date_fields(fields), fields[7], std::nullopt);
    if (fields.size() == 9) {
        const auto declared = parse_message_type(fields[7]);
        if (!declared) return {fail(message_type_error("EMS", line))};
        return ems_block_from_fields(line, fields[0], date_fields(fields), fields[8], declared);
    }
    return {fail("SBAS EMS comma record has " + std::to_string(fields.size()) + " fields, expected 8 or 9: " +
                 std::string(line))};
}

SbasLineOutcome parse_rtklib_line(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty()) return {SbasSkipReason::Blank};
    const std::uint32_t first = first_non_blank(t);
    if (first == '%' || first == '#') return {SbasSkipReason::Comment};
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        const auto fields = split_blanks(line);
        // A line that opens with a number looks like a record that lost its colon, so it fails;
        // other lines without a colon are skipped.
        if (!fields.empty() && all_ascii_digits(fields.front())) {
            return {fail("SBAS RTKLIB record without the ':' before its block: " + std::string(line))};
        }
        return {SbasSkipReason::NonRecord};
    }
    const std::string_view after = line.substr(colon + 1);
    // A colon marks the line as a record: from here on a bad part is a failure, never a skip.
    if (!looks_hex(after)) return {fail("invalid hex block in SBAS RTKLIB record: " + std::string(line))};
    const auto header = split_blanks(line.substr(0, colon));
    if (header.size() != 4) {
        return {fail("SBAS RTKLIB record has " + std::to_string(header.size()) +
                     " header fields, expected week, time of week, PRN and message type: " + std::string(line))};
    }
    const auto week = parse_u32(header[0]);
    if (!week) return {fail("invalid week integer in SBAS RTKLIB record: " + std::string(line))};
    const auto tow = parse_f64(header[1]);
    if (!tow) return {fail("invalid TOW float in SBAS RTKLIB record: " + std::string(line))};
    const auto prn = parse_u16(header[2]);
    if (!prn) return {fail("invalid PRN integer in SBAS RTKLIB record: " + std::string(line))};
    if (*prn < 120 || *prn > 158) {
        return {fail("unsupported SBAS PRN " + std::to_string(*prn) + " in RTKLIB record: " + std::string(line))};
    }
    const auto declared = parse_message_type(header[3]);
    if (!declared) return {fail(message_type_error("RTKLIB", line))};
    // Catches the "inf" and "nan" that parse_f64 let through.
    if (!std::isfinite(*tow)) return {fail(finite_epoch_error("RTKLIB"))};
    auto decoded = decode_hex_block(trim(after));
    if (!decoded) return {fail(std::move(decoded.error()))};
    return {make_block(std::move(*decoded), *week, *tow, *prn, declared)};
}

// The shared loop behind both log formats; line_reader is the only thing that differs between
// them.
std::expected<SbasLog, error::Error> read_log(std::string_view text, const SbasLogOptions& options,
                                              SbasLineReader line_reader) {
    // A byte-order mark carries no data: read past and noted (format/text_intake.hpp).
    const bool marked = ::veldrian_core::format::skip_byte_order_mark(text);
    SbasLog log;
    ::veldrian_core::format::note_text_intake(::veldrian_core::format::TextNotes{marked, {}}, log.diagnostics);
    // One block per line at most, and a block needs at least 58 hexadecimal
    // digits: room for them all up front, bounded by the text itself.
    std::size_t line_count = 1;
    const char* const end = text.data() + text.size();
    // memchr jumps to the next line feed and the loop's ++p steps over it. The count starts at 1
    // for a last line without one.
    for (const char* p = text.data(); p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (p == nullptr) break;
        ++line_count;
    }
    // The smaller bound wins, so 5,800 bytes of bare line feeds reserve 101 blocks, not 5,801.
    log.blocks.reserve(std::min(line_count, text.size() / 58 + 1));
    // Raised before a line is read, so numbers start at 1 and count skipped lines too.
    std::uint64_t number = 0;
    std::size_t start = 0;
    std::string_view line;
    while (veldrian_core::format::next_line(text, start, line)) {
        // A day of one satellite at 1 Hz is 86,400 lines; an archive holds
        // years of them.
        interrupt::poll_at_line(++number);
        const std::string_view t = trim(line);
        SbasLineOutcome outcome;
        // Must come before line_reader: both readers would take a line opening with '#' for a
        // comment and skip it. The trimmed text serves for the prefix; messages quote the line as
        // it stands.
        if (t.size() >= 14 && t.starts_with("#RAWWAASFRAMEA")) {
            outcome = read_rawwaasframe(line, t);
        } else if (t.size() >= 5 && t.starts_with("$FRMA")) {
            outcome = read_frma(line, t, options);
        } else {
            outcome = line_reader(line);
        }
        // Returns at once, and the blocks gathered so far go with the log.
        if (auto* failure = std::get_if<Failure>(&outcome.value)) {
            return std::unexpected(
                error::Error::parse("SBAS log line " + std::to_string(number) + ": " + failure->message));
        }
        if (auto* skip = std::get_if<SbasSkipReason>(&outcome.value)) {
            log.skipped.push_back({number, *skip});
            continue;
        }
        if (auto* refusal = std::get_if<SbasLineRefusal>(&outcome.value)) {
            log.refused.push_back({number, std::move(*refusal)});
            continue;
        }
        auto& block = std::get<SbasLogBlock>(outcome.value);
        // The readers leave the layout open, and it must be settled before the carried type is
        // compared with the declared one.
        block.layout = layout_for(block);
        if (block.layout == SbasMessageLayout::L5) log.l5_messages.push_back({number, *block.carried_message_type()});
        const auto carried = block.carried_message_type();
        // A line that declares no type cannot disagree. Under the strict policy a disagreement
        // ends the read; otherwise it is noted as a departure and the block is kept.
        if (block.declared_message_type && carried && *block.declared_message_type != *carried) {
            SbasDeparture departure{SbasDeparture::DeclaredMessageType{*block.declared_message_type, *carried}};
            if (options.policy == SbasPolicy::Strict) {
                return std::unexpected(error::Error::parse("SBAS log line " + std::to_string(number) + ": " +
                                                           departure.display() + ": " + std::string(line)));
            }
            log.departures.push_back({number, std::move(departure)});
        }
        log.blocks.push_back(std::move(block));
    }
    return log;
}

std::expected<SbasLog, error::Error> parse_ems_log(std::string_view text, const SbasLogOptions& options) {
    return read_log(text, options, &parse_ems_line);
}

std::expected<SbasLog, error::Error> parse_rtklib_log(std::string_view text, const SbasLogOptions& options) {
    return read_log(text, options, &parse_rtklib_line);
}

// A plain list of blocks has no place for refused lines, so the first of them becomes an error
// instead of going missing. Skips and departures are dropped without a word.
std::expected<std::vector<SbasLogBlock>, error::Error> blocks_only(SbasLog log) {
    if (!log.refused.empty()) {
        const auto& first = log.refused.front();
        return std::unexpected(error::Error::parse("SBAS log line " + std::to_string(first.line) +
                                                   " left unread: " + first.refusal.display()));
    }
    return std::move(log.blocks);
}

// Runs the full log reader with default options and keeps the blocks alone; callers who need
// refusals, skips or departures use parse_ems_log.
std::expected<std::vector<SbasLogBlock>, error::Error> parse_ems_lines(std::string_view text) {
    auto log = parse_ems_log(text, {});
    if (!log) return std::unexpected(std::move(log.error()));
    return blocks_only(std::move(*log));
}

std::expected<std::vector<SbasLogBlock>, error::Error> parse_rtklib_lines(std::string_view text) {
    auto log = parse_rtklib_log(text, {});
    if (!log) return std::unexpected(std::move(log.error()));
    return blocks_only(std::move(*log));
}

}  // namespace veldrian_core::sbas::format
