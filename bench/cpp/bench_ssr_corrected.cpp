// The SSR-corrected broadcast ephemeris on INS_1581.19N with a combined
// orbit/clock correction of G02, for bench/bench_ssr_corrected.py.
//
//   veldrian_bench_ssr_corrected <broadcast file> <ANTEX file>
//
// Prints one line of key=value pairs: the median nanoseconds of a corrected
// state for an antenna-phase-centre correction, for a centre-of-mass one
// (with the ANTEX offset and the Sun), and of the plain broadcast state, each
// over batches of calls at epochs spread over a minute.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "antex/antex.hpp"
#include "bench_common.hpp"
#include "rinex_nav/store/store.hpp"
#include "ssr/corrected.hpp"

namespace {

namespace cs = veldrian_core::ssr;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

constexpr double kT = 613130400.0;
constexpr int kBatch = 1000;
constexpr int kBatches = 101;

std::string read_text(const char* path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

cs::SsrCorrectionStore store_with(cs::OrbitReferencePoint point) {
    veldrian_core::rtcm::ssr::SsrMessage m;
    m.message_number = 1060;
    m.system = GnssSystem::Gps;
    m.kind = veldrian_core::rtcm::SsrKind::CombinedOrbitClock;
    m.header.epoch_time = 424800;
    m.header.satellite_reference_datum = false;
    m.header.provider_id = 7;
    m.header.satellite_count = 1;
    m.orbit.push_back({.satellite_id = 2, .iode = 66, .iod_crc = {}, .radial = 10000, .along = 250, .cross = -120});
    m.clock.push_back({.satellite_id = 2, .c0 = 5000, .c1 = 10, .c2 = 0});
    cs::SsrCorrectionStore store(point);
    if (!store.ingest_ssr(m, {424800.0, 2056, veldrian_core::astro::time::TimeScale::Gpst})) bench::fail("ingest");
    return store;
}

volatile double sink = 0.0;

// Median nanoseconds a call over batches at epochs spread over a minute.
template <typename F>
double median_ns(F&& call) {
    std::vector<double> per_call;
    for (int b = 0; b < kBatches; ++b) {
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < kBatch; ++i) call(kT + 0.06 * i);
        per_call.push_back(std::chrono::duration<double>(bench::Clock::now() - t0).count() * 1e9 / kBatch);
    }
    std::nth_element(per_call.begin(), per_call.begin() + kBatches / 2, per_call.end());
    return per_call[kBatches / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <broadcast file> <ANTEX file>\n", argv[0]);
        return 2;
    }
    const auto nav = veldrian_core::rinex_nav::store::BroadcastStore::from_nav(read_text(argv[1]));
    if (!nav) bench::fail("broadcast file not read");
    const auto antex = veldrian_core::antex::Antex::parse(read_text(argv[2]));
    if (!antex) bench::fail("ANTEX file not read");
    const GnssSatelliteId g02{GnssSystem::Gps, 2};

    const auto apc_store = store_with(cs::OrbitReferencePoint::AntennaPhaseCenter);
    const auto com_store = store_with(cs::OrbitReferencePoint::CenterOfMass);
    cs::SsrSharedState shared;
    const cs::SsrCorrectedEphemeris apc(*nav, apc_store, shared);
    cs::SsrCorrectedEphemeris com(*nav, com_store, shared);
    com.satellite_antennas = &*antex;
    com.satellite_attitude = cs::SsrSatelliteAttitude::NominalSunFixed;
    if (!apc.position_clock_at_j2000_s(g02, kT) || !com.position_clock_at_j2000_s(g02, kT)) bench::fail("no state");

    const double apc_ns = median_ns([&](double t) { sink = apc.position_clock_at_j2000_s(g02, t)->clock_s; });
    const double com_ns = median_ns([&](double t) { sink = com.position_clock_at_j2000_s(g02, t)->clock_s; });
    const double broadcast_ns = median_ns([&](double t) { sink = nav->position_clock_at_j2000_s(g02, t)->clock_s; });
    std::printf("apc_ns=%.1f com_ns=%.1f broadcast_ns=%.1f\n", apc_ns, com_ns, broadcast_ns);
    return 0;
}
