// The SSR and VTEC readers on arbitrary bodies: the first byte picks a
// message number and the policy, the rest follows the number. A decoded
// message writes back the body it was read from with the same departures,
// and a VTEC model evaluates or refuses without failing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rtcm_round_trip.hpp"

namespace {

namespace rtcm = veldrian_core::rtcm;

constexpr std::array<std::uint16_t, 46> kNumbers = {
    1057, 1058, 1059, 1060, 1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1240, 1241, 1242, 1243,
    1244, 1245, 1246, 1247, 1248, 1249, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1259,
    1260, 1261, 1262, 1263, 1264, 1265, 1266, 1267, 1268, 1269, 1270, 4076, 4076, 4076};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto message = rtcm_fuzz::round_trip(data, size, kNumbers);
    if (!message) return 0;
    if (const auto* v = message->get_if<rtcm::SsrVtecMessage>()) {
        auto evaluation = v->evaluate({-2703115.0, -4291767.0, 3854247.0}, {-12e6, -20e6, 12e6}, 3600.0, 1227.6e6);
        if (evaluation && !(evaluation->pseudorange_delay_m >= 0.0)) std::abort();
    }
    return 0;
}
