#include "nmea/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace veldrian_core::nmea::write {

namespace {

using fields::NmeaCoordinate;
using fields::NmeaError;

constexpr double kRadToDeg = 57.29577951308232;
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
    const double whole = std::floor(magnitude);
    std::uint64_t degrees = static_cast<std::uint64_t>(whole);  // at most 180 here
    const std::uint64_t scale = kPow10[decimals];
    const double x = (magnitude - whole) * 60.0 * static_cast<double>(scale);
    std::uint64_t m = static_cast<std::uint64_t>(std::floor(x + 0.5));
    if (m >= 60 * scale) {
        degrees += 1;
        m -= 60 * scale;
    }
    if (static_cast<double>(degrees) > bound) {
        return std::unexpected(NmeaError::invalid_input("coordinate", "rounding exceeded coordinate bound"));
    }
    return NmeaCoordinate{static_cast<std::uint16_t>(degrees), m, decimals, std::signbit(deg)};
}

// Fixed-point text with `decimals` decimals, correctly rounded.
void append_fixed(std::string& out, double value, int decimals) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, r.ptr);
}

}  // namespace

std::string format_coordinate(const NmeaCoordinate& c, bool is_latitude) {
    const std::uint64_t scale = kPow10[c.decimals > 9 ? 9 : c.decimals];
    std::string out = is_latitude ? fmt::format("{:02}{:02}", c.degrees, c.minutes_scaled / scale)
                                  : fmt::format("{:03}{:02}", c.degrees, c.minutes_scaled / scale);
    if (c.decimals > 0) fmt::format_to(std::back_inserter(out), ".{:0{}}", c.minutes_scaled % scale, c.decimals);
    return out;
}

std::expected<std::string, NmeaError> write_gga(const fields::NmeaTalker& talker, const sentence::Gga& gga) {
    if (gga.time) {
        if (gga.time->decimals != 2) {
            return std::unexpected(NmeaError::invalid_input("time", "GGA writer requires NmeaTime.decimals == 2"));
        }
        if (gga.time->nanosecond % 10'000'000 != 0) {
            return std::unexpected(NmeaError::invalid_input("time", "GGA writer emits exactly two fractional decimals"));
        }
    }
    if (gga.latitude.has_value() != gga.longitude.has_value()) {
        return std::unexpected(NmeaError::invalid_input(
            "position", "latitude and longitude must both be present or both absent"));
    }
    auto code = talker.code();
    if (!code) return std::unexpected(std::move(code.error()));

    std::string body;
    body.reserve(96);
    body.append(code->data(), 2);
    body.append("GGA,");
    if (gga.time) {
        const auto& t = *gga.time;
        fmt::format_to(std::back_inserter(body), "{:02}{:02}{:02}.{:02}", t.hour, t.minute, t.second,
                       t.nanosecond / 10'000'000);
    }
    body.push_back(',');
    if (gga.latitude) body += format_coordinate(*gga.latitude, true);
    body.push_back(',');
    if (gga.latitude) body.push_back(gga.latitude->negative ? 'S' : 'N');
    body.push_back(',');
    if (gga.longitude) body += format_coordinate(*gga.longitude, false);
    body.push_back(',');
    if (gga.longitude) body.push_back(gga.longitude->negative ? 'W' : 'E');
    body.push_back(',');
    if (gga.quality) fmt::format_to(std::back_inserter(body), "{}", gga.quality->code);
    body.push_back(',');
    if (gga.satellites_used) fmt::format_to(std::back_inserter(body), "{:02}", *gga.satellites_used);
    body.push_back(',');
    if (gga.hdop) append_fixed(body, *gga.hdop, 2);
    body.push_back(',');
    if (gga.altitude_msl_m) append_fixed(body, *gga.altitude_msl_m, 1);
    body.push_back(',');
    if (gga.altitude_msl_m) body.push_back('M');
    body.push_back(',');
    if (gga.geoid_separation_m) append_fixed(body, *gga.geoid_separation_m, 1);
    body.push_back(',');
    if (gga.geoid_separation_m) body.push_back('M');
    body.push_back(',');
    if (gga.differential_age_s) append_fixed(body, *gga.differential_age_s, 1);
    body.push_back(',');
    if (gga.differential_station_id) fmt::format_to(std::back_inserter(body), "{:04}", *gga.differential_station_id);

    std::uint8_t checksum = 0;
    for (char c : body) checksum ^= static_cast<std::uint8_t>(c);
    return fmt::format("${}*{:02X}\r\n", body, checksum);
}

}  // namespace veldrian_core::nmea::write

namespace veldrian_core::nmea::sentence {

std::expected<Gga, NmeaError> Gga::vrs_position(const frame::Wgs84Geodetic& position, const NmeaTime& time,
                                                 GgaQuality quality, std::uint8_t satellites_used,
                                                 std::uint8_t minute_decimals, double hdop) {
    if (!std::isfinite(hdop) || hdop < 0.0) {
        return std::unexpected(NmeaError::invalid_input("hdop", "must be finite and non-negative"));
    }
    auto latitude = write::report_coordinate(position.lat_rad, minute_decimals, 90.0);
    if (!latitude) return std::unexpected(std::move(latitude.error()));
    auto longitude = write::report_coordinate(position.lon_rad, minute_decimals, 180.0);
    if (!longitude) return std::unexpected(std::move(longitude.error()));
    Gga g;
    g.time = time;
    g.latitude = *latitude;
    g.longitude = *longitude;
    g.quality = quality;
    g.satellites_used = satellites_used;
    g.hdop = hdop;
    g.altitude_msl_m = position.height_m;
    g.geoid_separation_m = 0.0;
    return g;
}

}  // namespace veldrian_core::nmea::sentence
