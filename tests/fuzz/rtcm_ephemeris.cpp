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

#include "rtcm_round_trip.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::array<std::uint16_t, 7> kNumbers = {1019, 1020, 1041, 1042, 1044, 1045, 1046};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto message = rtcm_fuzz::round_trip(data, size, kNumbers);
    if (!message) return 0;
    std::visit(
        [](const auto& m) {
            if constexpr (requires { m.satellite(); }) {
                auto satellite = m.satellite();
                // A decoded id fits its field, so only the id 0 is refused.
                if (!satellite && m.satellite_id != 0) std::abort();
            }
        },
        message->value());
    return 0;
}
