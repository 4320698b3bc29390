// The observation readers where Python cannot reach them: each reader given
// a body of another message number (the dispatcher never does), and a MSM
// value rebuilt from its own read under both policies.
#include "rtcm/mod.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace veldrian_core::rtcm;
using Bytes = std::vector<std::uint8_t>;

// The 12-bit number followed by `bytes` zero bytes.
Bytes body_of(std::uint16_t number, std::size_t bytes) {
    // The size argument leaves out the two number bytes, so a request for 30 gives 32. For 1005,
    // or 0x3ED, the body starts 0x3E 0xD0.
    Bytes body(2 + bytes, 0);
    body[0] = static_cast<std::uint8_t>(number >> 4);
    body[1] = static_cast<std::uint8_t>((number & 0x0F) << 4);
    return body;
}

// The error is a variant; an alternative that is not a core error turns into a marker string, so
// the comparison fails readably.
std::string parse_text(const DecodeError& error) {
    const auto* core = std::get_if<veldrian_core::error::Error>(&error.value);
    return core ? core->display() : std::string("not a core error");
}

TEST(RtcmObservationReaders, ABodyOfAnotherNumberIsRefusedByName) {
    DecodeContext context;
    // Kept in a named variable because the bit reader is used after this statement. The legacy
    // reader below takes its bytes in a single call, so a temporary is enough there.
    const Bytes station = body_of(1005, 30);
    bits::BitReader msm_reader(station);
    auto msm = MsmMessage::read(msm_reader, context);
    ASSERT_FALSE(msm);
    EXPECT_EQ(parse_text(msm.error()), "parse error: message 1005 is not an MSM type");

    auto legacy = LegacyObservations::decode_inner(body_of(1078, 30), context);
    ASSERT_FALSE(legacy);
    EXPECT_EQ(parse_text(legacy.error()),
              "parse error: message 1078 is not a legacy observation message 1001-1004/1009-1012");

    const Bytes msm_body = body_of(1074, 30);
    bits::BitReader bias_reader(msm_body);
    auto biases = GlonassCodePhaseBiases::read(bias_reader);
    ASSERT_FALSE(biases);
    EXPECT_EQ(parse_text(biases.error()), "parse error: message 1074 is not GLONASS code-phase biases 1230");
}

TEST(RtcmObservationReaders, MsmIdentityFollowsTheNumber) {
    struct Case {
        std::uint16_t number;
        bool msm;
        veldrian_core::id::GnssSystem system;
        MsmKind kind;
    };
    using veldrian_core::id::GnssSystem;
    // Each system has a block of ten numbers, and the last digit, 1 to 7, selects the MSM kind:
    // 1124 is BeiDou MSM4. Digits 0 and 8 fall in the gaps between blocks. In rows marked false
    // the system and kind are fillers that are not compared.
    const Case cases[] = {
        {1071, true, GnssSystem::Gps, MsmKind::Msm1},     {1087, true, GnssSystem::Glonass, MsmKind::Msm7},
        {1101, true, GnssSystem::Sbas, MsmKind::Msm1},    {1124, true, GnssSystem::BeiDou, MsmKind::Msm4},
        {1137, true, GnssSystem::Navic, MsmKind::Msm7},   {1070, false, GnssSystem::Gps, MsmKind::Msm1},
        {1078, false, GnssSystem::Gps, MsmKind::Msm1},    {1138, false, GnssSystem::Gps, MsmKind::Msm1},
    };
    for (const Case& c : cases) {
        const auto identity = msm::msm_identity(c.number);
        // Fatal on purpose: a missing or unexpected identity ends the test at the number that
        // caused it.
        ASSERT_EQ(identity.has_value(), c.msm) << c.number;
        if (identity) {
            EXPECT_EQ(*identity, std::pair(c.system, c.kind)) << c.number;
        }
    }
}

}  // namespace
