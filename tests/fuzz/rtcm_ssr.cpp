// The SSR and VTEC readers on arbitrary bodies: the first byte picks a
// message number and the policy, the rest follows the number. A decoded
// message writes back the body it was read from with the same departures,
// and a VTEC model evaluates or refuses without failing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtcm/mod.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::array<std::uint16_t, 46> kNumbers = {
    1057, 1058, 1059, 1060, 1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1240, 1241, 1242, 1243,
    1244, 1245, 1246, 1247, 1248, 1249, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1259,
    1260, 1261, 1262, 1263, 1264, 1265, 1266, 1267, 1268, 1269, 1270, 4076, 4076, 4076};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::uint16_t number = kNumbers[(data[0] & 0x7F) % kNumbers.size()];
    const auto policy = (data[0] & 0x80) ? rtcm::RtcmPolicy::Lenient : rtcm::RtcmPolicy::Strict;
    rtcm::bits::BitWriter writer;
    writer.push_u(number, 12);
    for (std::size_t i = 1; i < size; ++i) writer.push_u(data[i], 8);
    const std::vector<std::uint8_t> body = writer.take_bytes();

    auto decoded = rtcm::Message::decode_with_policy(body, policy);
    if (!decoded) return 0;
    if (decoded->message.message_number() != number) std::abort();
    auto encoded = decoded->message.encode_with_policy(policy);
    if (!encoded || encoded->body != body) std::abort();
    if (encoded->departures != decoded->departures) std::abort();
    if (const auto* v = decoded->message.get_if<rtcm::SsrVtecMessage>()) {
        auto evaluation = v->evaluate({-2703115.0, -4291767.0, 3854247.0}, {-12e6, -20e6, 12e6}, 3600.0, 1227.6e6);
        if (evaluation && !(evaluation->pseudorange_delay_m >= 0.0)) std::abort();
    }
    return 0;
}
