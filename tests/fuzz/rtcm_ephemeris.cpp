// The broadcast-ephemeris readers on arbitrary bodies: the first byte picks
// one of the seven message numbers and the policy, the rest follows the
// number. A decoded message writes back the body it was read from, and its
// satellite is named or refused without failing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "rtcm/mod.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::array<std::uint16_t, 7> kNumbers = {1019, 1020, 1041, 1042, 1044, 1045, 1046};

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
    std::visit(
        [](const auto& m) {
            if constexpr (requires { m.satellite(); }) {
                auto satellite = m.satellite();
                // A decoded id fits its field, so only the id 0 is refused.
                if (!satellite && m.satellite_id != 0) std::abort();
            }
        },
        decoded->message.value());
    return 0;
}
