// The broadcast-ephemeris readers where Python cannot reach them: a reader
// called directly on another message's body, and the shared raw-satellite
// mapping's refusals.
#include "rtcm/ephemeris.hpp"
#include "rtcm/mod.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace veldrian_core::rtcm;
using namespace veldrian_core::rtcm::ephemeris;
using veldrian_core::id::GnssSystem;

// A body of `bytes` zero bytes carrying `number`.
std::vector<std::uint8_t> body_of(std::uint16_t number, std::size_t bytes = 64) {
    // Message numbers fill the first 12 bits, high bits first: 1019 is 0x3FB, giving 0x3F 0xB0.
    // The size must be at least two, as both bytes are written without a check.
    std::vector<std::uint8_t> body(bytes, 0);
    body[0] = static_cast<std::uint8_t>(number >> 4);
    body[1] = static_cast<std::uint8_t>((number & 0xF) << 4);
    return body;
}

// Reduces a direct read to one comparable string: the parse error's text, "read" on success, or a
// marker when the error variant holds something other than a core error. The type must offer a
// static read taking a bit reader.
template <typename R>
std::string wrong_number_text(std::uint16_t number) {
    const auto body = body_of(number);
    // The reader works on the named body above, which stays alive until the result has been turned
    // into text.
    bits::BitReader reader(body);
    auto read = R::read(reader);
    if (read) return "read";
    const auto* e = std::get_if<veldrian_core::error::Error>(&read.error().value);
    return e ? e->display() : "not a core error";
}

// Several pairs swap neighbouring numbers, such as 1045 and 1046, so a reader that accepted its
// sibling's layout would show up here.
TEST(RtcmEphemeris, DirectReadRefusesAnotherMessageNumber) {
    EXPECT_EQ(wrong_number_text<GpsEphemeris>(1020), "parse error: message 1020 is not GPS ephemeris 1019");
    EXPECT_EQ(wrong_number_text<GlonassEphemeris>(1019), "parse error: message 1019 is not GLONASS ephemeris 1020");
    EXPECT_EQ(wrong_number_text<NavicEphemeris>(1042), "parse error: message 1042 is not NavIC ephemeris 1041");
    EXPECT_EQ(wrong_number_text<BeidouEphemeris>(1041), "parse error: message 1041 is not BeiDou ephemeris 1042");
    EXPECT_EQ(wrong_number_text<QzssEphemeris>(1019), "parse error: message 1019 is not QZSS ephemeris 1044");
    EXPECT_EQ(wrong_number_text<GalileoFnavEphemeris>(1046),
              "parse error: message 1046 is not Galileo F/NAV ephemeris 1045");
    EXPECT_EQ(wrong_number_text<GalileoInavEphemeris>(1045),
              "parse error: message 1045 is not Galileo I/NAV ephemeris 1046");
    // Its own number reads.
    EXPECT_EQ(wrong_number_text<GalileoInavEphemeris>(1046), "read");
}

// Two checks run in turn. The raw value must fit its field, so 16 fails in 4 bits; then it must be
// a valid satellite number, so 0 fits 6 bits but falls outside 1..=99.
TEST(RtcmEphemeris, RawSatelliteMapping) {
    auto named = raw_satellite(GnssSystem::BeiDou, 63, 6, "BeiDou satellite ID", 1042);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->token(), "C63");
    auto wide = raw_satellite(GnssSystem::Qzss, 16, 4, "QZSS satellite ID", 1044);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().display(),
              "invalid input: QZSS satellite ID 16 in 1044 does not fit the 4-bit raw satellite field (0..=15)");
    auto zero = raw_satellite(GnssSystem::Gps, 0, 6, "GPS PRN", 1019);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().display(),
              "invalid input: invalid GPS PRN in 1019: invalid GNSS satellite prn: outside the 1..=99 satellite-token range");
}

TEST(RtcmEphemeris, GpsIdsFortyToSixtyThreeNameSbasSatellites) {
    GpsEphemeris gps;
    // Tests both sides of the boundary: 39 is still a GPS satellite, and 40 becomes S20, an offset
    // of 20, instead of G40.
    gps.satellite_id = 40;
    EXPECT_EQ(gps.satellite()->token(), "S20");
    gps.satellite_id = 39;
    EXPECT_EQ(gps.satellite()->token(), "G39");
}

}  // namespace
