#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "astro/frames/frame.hpp"
#include "nmea/sentence.hpp"
#include "nmea/write.hpp"

namespace nf = veldrian_core::nmea::fields;
namespace ns = veldrian_core::nmea::sentence;
namespace nw = veldrian_core::nmea::write;
using nf::NmeaError;
using nf::NmeaTalker;
using veldrian_core::frame::Wgs84Geodetic;
using veldrian_core::id::GnssSystem;

namespace {

constexpr double kDegToRad = 0.017453292519943295;

std::string report(double lat_deg, double lon_deg, double height_m, double seconds, std::uint8_t decimals = 7,
                   double hdop = 1.0) {
    const auto time = nf::NmeaTime::from_seconds_of_day_floor_centis(seconds);
    const Wgs84Geodetic position{lat_deg * kDegToRad, lon_deg * kDegToRad, height_m};
    auto gga = ns::Gga::vrs_position(position, *time, nf::GgaQuality{1}, 10, decimals, hdop);
    if (!gga) return gga.error().display();
    auto text = nw::write_gga(NmeaTalker::of_system(GnssSystem::Gps), *gga);
    return text ? *text : text.error().display();
}

}  // namespace

TEST(NmeaGgaWriter, PositionReports) {
    struct Row {
        double lat_deg;
        double lon_deg;
        double height_m;
        double seconds;
        std::uint8_t decimals;
        const char* text;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 7, "$GPGGA,000000.00,0000.0000000,N,00000.0000000,E,1,10,1.00,0.0,M,0.0,M,,*6C\r\n"},
        {48.1173, 11.516666666666667, 545.4, 45319.0, 7,
         "$GPGGA,123519.00,4807.0380000,N,01131.0000000,E,1,10,1.00,545.4,M,0.0,M,,*63\r\n"},
        {89.99999999999, 0, 0, 0, 7, "$GPGGA,000000.00,9000.0000000,N,00000.0000000,E,1,10,1.00,0.0,M,0.0,M,,*65\r\n"},
        {90, -180, 0, 86399.999, 7, "$GPGGA,235959.99,9000.0000000,N,18000.0000000,W,1,10,1.00,0.0,M,0.0,M,,*7F\r\n"},
        {-33.5, -70.25, -12.34, 1.5, 0, "$GPGGA,000001.50,3330,S,07015,W,1,10,1.00,-12.3,M,0.0,M,,*7A\r\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(report(row.lat_deg, row.lon_deg, row.height_m, row.seconds, row.decimals), row.text) << row.lat_deg;
    }
    // Minus zero is south.
    EXPECT_NE(report(-0.0, 0, 0, 0).find(",S,"), std::string::npos);
}

TEST(NmeaGgaWriter, PositionReportRefusals) {
    struct Row {
        double lat_rad;
        double lon_rad;
        std::uint8_t decimals;
        double hdop;
        const char* text;
    };
    const double nan = std::nan("");
    const Row rows[] = {
        {0, 0, 10, 1.0, "invalid input coordinate: must be finite with at most 9 decimals"},
        {nan, 0, 7, 1.0, "invalid input coordinate: must be finite with at most 9 decimals"},
        {1.6, 0, 7, 1.0, "invalid input coordinate: out of range"},
        {0, 3.2, 7, 1.0, "invalid input coordinate: out of range"},
        {0, 0, 7, -0.1, "invalid input hdop: must be finite and non-negative"},
        {nan, 0, 7, nan, "invalid input hdop: must be finite and non-negative"},
        // 179.99999999999 degrees rounds to 180 at 7 decimals, 179.9999999999999 would not exceed.
        {0, 179.99999999999 * kDegToRad, 7, 1.0, ""},
    };
    for (const auto& row : rows) {
        const auto time = nf::NmeaTime::from_seconds_of_day_floor_centis(0);
        auto gga = ns::Gga::vrs_position(Wgs84Geodetic{row.lat_rad, row.lon_rad, 0}, *time, nf::GgaQuality{1}, 10,
                                         row.decimals, row.hdop);
        if (*row.text == '\0') {
            ASSERT_TRUE(gga);
            EXPECT_EQ(gga->longitude, (nf::NmeaCoordinate{180, 0, 7, false}));
            continue;
        }
        ASSERT_FALSE(gga) << row.text;
        EXPECT_EQ(gga.error().display(), row.text);
    }
    EXPECT_TRUE(ns::Gga::vrs_position(Wgs84Geodetic{0, 0, 0}, {}, nf::GgaQuality{1}, 0, 7, -0.0));
}

TEST(NmeaGgaWriter, RecordsReadOrBuilt) {
    ns::Gga empty;
    EXPECT_EQ(*nw::write_gga(NmeaTalker::gnss(), empty), "$GNGGA,,,,,,,,,,,,,,*48\r\n");

    ns::Gga full;
    full.time = nf::NmeaTime{1, 2, 3, 40'000'000, 2};
    full.latitude = nf::NmeaCoordinate{48, 70'380'000, 7, false};
    full.longitude = nf::NmeaCoordinate{11, 7, 0, true};
    full.quality = nf::GgaQuality{12};
    full.satellites_used = 5;
    full.hdop = 0.125;
    full.altitude_msl_m = -1.25;
    full.geoid_separation_m = 46.94;
    full.differential_age_s = 2.0;
    full.differential_station_id = 7;
    const auto text = nw::write_gga(NmeaTalker::of_system(GnssSystem::BeiDou), full);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->substr(0, text->find('*')), "$GBGGA,010203.04,4807.0380000,N,01107,W,12,05,0.12,-1.2,M,46.9,M,2.0,0007");
    // The written sentence reads back to the same record.
    auto back = ns::parse_sentence(*text);
    ASSERT_TRUE(back);
    const auto& g = std::get<ns::Gga>(back->first.body);
    EXPECT_EQ(g.latitude, full.latitude);
    EXPECT_EQ(g.longitude, full.longitude);
    EXPECT_EQ(g.time, full.time);

    struct Row {
        ns::Gga gga;
        NmeaTalker talker;
        const char* text;
    };
    ns::Gga three_decimals;
    three_decimals.time = nf::NmeaTime{1, 2, 3, 0, 3};
    ns::Gga five_ms;
    five_ms.time = nf::NmeaTime{1, 2, 3, 5'000'000, 2};
    ns::Gga half;
    half.latitude = nf::NmeaCoordinate{48, 7, 0, false};
    const Row rows[] = {
        {three_decimals, NmeaTalker::gnss(), "invalid input time: GGA writer requires NmeaTime.decimals == 2"},
        {five_ms, NmeaTalker::gnss(), "invalid input time: GGA writer emits exactly two fractional decimals"},
        {half, NmeaTalker::gnss(), "invalid input position: latitude and longitude must both be present or both absent"},
        {empty, NmeaTalker::of_other('\x80', 'A'), "invalid input talker: must be ASCII"},
    };
    for (const auto& row : rows) {
        auto r = nw::write_gga(row.talker, row.gga);
        ASSERT_FALSE(r) << row.text;
        EXPECT_EQ(r.error().display(), row.text);
    }
}

TEST(NmeaGgaWriter, FormatCoordinate) {
    EXPECT_EQ(nw::format_coordinate({48, 70'380'000, 7, false}, true), "4807.0380000");
    EXPECT_EQ(nw::format_coordinate({48, 7, 0, false}, true), "4807");
    EXPECT_EQ(nw::format_coordinate({5, 5, 3, true}, false), "00500.005");
}
