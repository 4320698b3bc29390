/*
 * Turns a position into a GGA record and a GGA record into the text of a sentence.
 * Gga::vrs_position converts radians through report_coordinate into whole degrees plus minutes
 * held as a scaled integer. The rounding is thus done once, when the record is built, and
 * append_coordinate later only splits integers into digits. write_gga first refuses records it
 * cannot express, then appends the fields in the order parse_gga reads them, and last computes the
 * checksum over the text built so far.
 */
#include "nmea/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veldrian_core::nmea::write {

namespace {

using fields::NmeaCoordinate;
using fields::NmeaError;

constexpr double kRadToDeg = 57.29577951308232;
// Indexed by a count of decimals from 0 to 9. Both users keep the index in range:
// report_coordinate refuses more than 9, append_coordinate caps at 9.
constexpr std::uint64_t kPow10[] = {1,         10,         100,         1000,         10000,
                                    100000,    1000000,    10000000,    100000000,    1000000000};

// One coordinate of a position report, minutes rounded half up to `decimals`.
std::expected<NmeaCoordinate, NmeaError> report_coordinate(double rad, std::uint8_t decimals, double bound) {
    const double deg = rad * kRadToDeg;
    if (decimals > 9 || !std::isfinite(deg)) {
        return std::unexpected(NmeaError::invalid_input("coordinate", "must be finite with at most 9 decimals"));
    }
    const double magnitude = std::fabs(deg);
    if (magnitude > bound) return std::unexpected(NmeaError::invalid_input("coordinate", "out of range"));
    // Degrees and minutes are split on the magnitude, because flooring a negative angle would move
    // it to the next whole degree. For 48.2625 degrees and 4 decimals, 0.2625 * 60 * 10000 gives
    // 157500, that is 15.7500 minutes.
    const double whole = std::floor(magnitude);
    std::uint64_t degrees = static_cast<std::uint64_t>(whole);  // at most 180 here
    const std::uint64_t scale = kPow10[decimals];
    const double x = (magnitude - whole) * 60.0 * static_cast<double>(scale);
    std::uint64_t m = static_cast<std::uint64_t>(std::floor(x + 0.5));
    // Rounding can reach a full 60 minutes, which must carry into the degrees. 12.999999999 with 4
    // decimals gives 599999.9994, rounded to 600000, and so becomes 13 degrees and 0 minutes, not
    // "1260.0000".
    if (m >= 60 * scale) {
        degrees += 1;
        m -= 60 * scale;
    }
    if (static_cast<double>(degrees) > bound) {
        return std::unexpected(NmeaError::invalid_input("coordinate", "rounding exceeded coordinate bound"));
    }
    // The sign is kept apart from the digits, so a small southern latitude whose minutes round to
    // zero is still written with 'S'.
    return NmeaCoordinate{static_cast<std::uint16_t>(degrees), m, decimals, std::signbit(deg)};
}

// Decimal digits with leading zeros up to `width`.
void append_uint(std::string& out, std::uint64_t value, int width) {
    // Digits are produced lowest first and then copied out backwards. `width` is a minimum and
    // never truncates: 7 at width 3 gives "007", 123 at width 2 gives "123". The do-while makes
    // zero yield one digit, and 24 places are enough for the 20 digits of the largest 64-bit
    // value.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
}

// Fixed-point text with `decimals` decimals, correctly rounded.
void append_fixed(std::string& out, double value, int decimals) {
    // The largest double has 309 digits before the point, so with a sign, the point and the one or
    // two decimals used here the text fits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, r.ptr);
}

void append_coordinate(std::string& out, const NmeaCoordinate& c, bool is_latitude) {
    const std::uint8_t decimals = c.decimals > 9 ? 9 : c.decimals;
    const std::uint64_t scale = kPow10[decimals];
    // Example: 7 degrees, minutes_scaled 50034 and 4 decimals as a longitude give "007", then
    // 50034 / 10000 as "05", then the remainder 34 padded to "0034", together "00705.0034".
    append_uint(out, c.degrees, is_latitude ? 2 : 3);
    append_uint(out, c.minutes_scaled / scale, 2);
    if (decimals > 0) {
        out.push_back('.');
        append_uint(out, c.minutes_scaled % scale, decimals);
    }
}

}  // namespace

std::string format_coordinate(const NmeaCoordinate& c, bool is_latitude) {
    std::string out;
    append_coordinate(out, c, is_latitude);
    return out;
}

std::expected<std::string, NmeaError> write_gga(const fields::NmeaTalker& talker, const sentence::Gga& gga) {
    if (gga.time) {
        if (gga.time->decimals != 2) {
            return std::unexpected(NmeaError::invalid_input("time", "GGA writer requires NmeaTime.decimals == 2"));
        }
        // Digits that the two decimals cannot show are refused, not rounded away: 250000000 ns is
        // written as ".25", while 255000000 ns is an error.
        if (gga.time->nanosecond % 10'000'000 != 0) {
            return std::unexpected(NmeaError::invalid_input("time", "GGA writer emits exactly two fractional decimals"));
        }
    }
    if (gga.latitude.has_value() != gga.longitude.has_value()) {
        return std::unexpected(NmeaError::invalid_input(
            "position", "latitude and longitude must both be present or both absent"));
    }
    // The talker is checked before any text is built, so a refusal never leaves a partial
    // sentence.
    auto code = talker.code();
    if (!code) return std::unexpected(std::move(code.error()));

    std::string body;
    body.reserve(100);
    body.push_back('$');
    body.append(code->data(), 2);
    body.append("GGA,");
    if (gga.time) {
        const auto& t = *gga.time;
        append_uint(body, t.hour, 2);
        append_uint(body, t.minute, 2);
        append_uint(body, t.second, 2);
        body.push_back('.');
        append_uint(body, t.nanosecond / 10'000'000, 2);
    }
    // Commas are written whether or not a value is present, because a reader finds fields by
    // position. Dropping one would shift all later fields.
    body.push_back(',');
    if (gga.latitude) append_coordinate(body, *gga.latitude, true);
    body.push_back(',');
    if (gga.latitude) body.push_back(gga.latitude->negative ? 'S' : 'N');
    body.push_back(',');
    if (gga.longitude) append_coordinate(body, *gga.longitude, false);
    body.push_back(',');
    if (gga.longitude) body.push_back(gga.longitude->negative ? 'W' : 'E');
    body.push_back(',');
    if (gga.quality) append_uint(body, gga.quality->code, 1);
    body.push_back(',');
    if (gga.satellites_used) append_uint(body, *gga.satellites_used, 2);
    body.push_back(',');
    if (gga.hdop) append_fixed(body, *gga.hdop, 2);
    body.push_back(',');
    if (gga.altitude_msl_m) append_fixed(body, *gga.altitude_msl_m, 1);
    body.push_back(',');
    // The unit follows only a present value; parse_opt_unit_f64 would refuse a lone "M".
    if (gga.altitude_msl_m) body.push_back('M');
    body.push_back(',');
    if (gga.geoid_separation_m) append_fixed(body, *gga.geoid_separation_m, 1);
    body.push_back(',');
    if (gga.geoid_separation_m) body.push_back('M');
    body.push_back(',');
    if (gga.differential_age_s) append_fixed(body, *gga.differential_age_s, 1);
    body.push_back(',');
    if (gga.differential_station_id) append_uint(body, *gga.differential_station_id, 4);

    // The XOR starts at index 1 to leave out '$' and has to run before '*' is appended, as neither
    // belongs to the sum. A result of 0x4A is written as "4A".
    std::uint8_t checksum = 0;
    for (std::size_t i = 1; i < body.size(); ++i) checksum ^= static_cast<std::uint8_t>(body[i]);
    static constexpr char kHex[] = "0123456789ABCDEF";
    body.push_back('*');
    body.push_back(kHex[checksum >> 4]);
    body.push_back(kHex[checksum & 0x0F]);
    body.append("\r\n");
    return body;
}

}  // namespace veldrian_core::nmea::write

namespace veldrian_core::nmea::sentence {

std::expected<Gga, NmeaError> Gga::vrs_position(const frame::Wgs84Geodetic& position, const NmeaTime& time,
                                                 GgaQuality quality, std::uint8_t satellites_used,
                                                 std::uint8_t minute_decimals, double hdop) {
    // The finite test is needed besides the sign test, since NaN compares false with `< 0.0` and
    // would pass.
    if (!std::isfinite(hdop) || hdop < 0.0) {
        return std::unexpected(NmeaError::invalid_input("hdop", "must be finite and non-negative"));
    }
    auto latitude = write::report_coordinate(position.lat_rad, minute_decimals, 90.0);
    if (!latitude) return std::unexpected(std::move(latitude.error()));
    auto longitude = write::report_coordinate(position.lon_rad, minute_decimals, 180.0);
    if (!longitude) return std::unexpected(std::move(longitude.error()));
    Gga g;
    // The time is copied without a check; write_gga refuses it later if it does not have exactly
    // two decimals.
    g.time = time;
    g.latitude = *latitude;
    g.longitude = *longitude;
    g.quality = quality;
    g.satellites_used = satellites_used;
    g.hdop = hdop;
    g.altitude_msl_m = position.height_m;
    // With a separation of zero, altitude plus separation equals position.height_m. The
    // differential age and station are not set here.
    g.geoid_separation_m = 0.0;
    return g;
}

}  // namespace veldrian_core::nmea::sentence
