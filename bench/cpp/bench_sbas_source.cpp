// The SBAS-corrected ephemeris and SBAS protection levels on the GEO 131
// log with the day's broadcast file, for bench/bench_sbas.py.
//
//   veldrian_bench_sbas_source <log file> <broadcast file>
//
// Prints one line of key=value pairs: nanoseconds per position_clock call of
// the broadcast store and of the corrected source (same satellites, same
// epochs), and microseconds per from_store and per protection-level
// computation with 10 rows. Best of five passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "dop/dop.hpp"
#include "rinex_nav/store/store.hpp"
#include "sbas/message/message.hpp"
#include "sbas/source/corrected.hpp"
#include "sbas/store/store.hpp"
#include "sbas_pl/sbas_pl.hpp"

namespace {

namespace sb = veldrian_core::sbas;
namespace ar = veldrian_core::araim;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

// Nanoseconds a call: the best of five passes of `calls` calls each.
template <typename F>
double best_ns(std::size_t calls, F&& pass_body) {
    // The result is per call only if pass_body makes exactly `calls` calls in each pass.
    return bench::best_s(5, pass_body) * 1e9 / static_cast<double>(calls);
}

// The voted broadcast file writes 20-column fields; RINEX 2 has 19.
std::string rinex2_text(const char* path) {
    std::ifstream in(path);
    std::string line, out;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body) {
            out += line + "\n";
            // The flag is set after the line is appended, so the END OF HEADER line itself is
            // still copied unchanged.
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        // A line starting with four blanks is a continuation line, whose fields begin after 3
        // columns. Any other line starts a record, with satellite and epoch in its first 22
        // columns.
        const std::size_t head = line.rfind("    ", 0) == 0 ? 3 : 22;
        std::string fixed = line.substr(0, std::min(head, line.size()));
        // Drops the first column of each 20-column field, so a continuation line of 3 + 4 * 20 =
        // 83 columns shrinks to 79. As k is below the line length, k + 1 is at most that length
        // and substr cannot throw; a short last field keeps what it has.
        for (std::size_t k = head; k < line.size(); k += 20) fixed += line.substr(k + 1, 19);
        out += fixed + "\n";
    }
    return out;
}

// Results are folded into a volatile so that the optimizer cannot discard the timed calls.
volatile double sink = 0.0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <log file> <broadcast file>\n", argv[0]);
        return 2;
    }
    auto nav = veldrian_core::rinex_nav::store::BroadcastStore::from_nav(rinex2_text(argv[2]));
    if (!nav) {
        std::fprintf(stderr, "broadcast file not read\n");
        return 1;
    }
    const GnssSatelliteId geo{GnssSystem::Sbas, 31};
    sb::store::SbasCorrectionStore store;
    std::ifstream in(argv[1]);
    std::string week, tow, hex;
    while (in >> week >> tow >> hex) {
        std::vector<std::uint8_t> bytes;
        // Two hex digits make one byte; an odd trailing digit is ignored.
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2) bytes.push_back(std::stoul(hex.substr(k, 2), nullptr, 16));
        auto d = sb::SbasBlock::decode_with_policy(bytes, sb::SbasWireForm::Framed250, sb::SbasPolicy::Strict);
        // A block that fails strict decoding is skipped, whereas a decoded message that the store
        // refuses ends the run.
        if (!d) continue;
        // The time of week comes first here, the reverse of the order in the log.
        veldrian_core::astro::time::model::GnssWeekTow at{std::stod(tow), static_cast<std::uint32_t>(std::stoul(week)),
                                                          veldrian_core::astro::time::TimeScale::Gpst};
        if (!store.ingest(d->block.message, geo, at)) return 1;
    }
    // Week 2086, 263095 s is three days and 01:04:55 into the week. All queries below count from
    // this instant.
    const double t0 = sb::store::gnss_week_axis_j2000_s(2086, 263095.0);
    const std::vector<unsigned> prns = {1, 5, 7, 8, 9, 11, 13, 15, 16, 17};
    const sb::source::SbasCorrectedEphemeris corrected(*nav, store, geo, sb::source::SbasSolveMode::SbasOnly);
    constexpr int kEpochs = 200;
    const std::size_t calls = prns.size() * kEpochs;
    // Counts over every pass, not per pass: a satellite with no state at any epoch adds 200 in
    // each one.
    std::size_t missing = 0;
    // The same satellites and epochs through either source.
    const auto position_clock_ns = [&](const auto& source) {
        return best_ns(calls, [&] {
            for (int k = 0; k < kEpochs; ++k) {
                for (unsigned p : prns) {
                    // Epochs are 0.5 s apart, so a pass covers t0 to t0 + 99.5 s for each
                    // satellite.
                    const auto s =
                        source.position_clock_at_j2000_s({GnssSystem::Gps, static_cast<std::uint8_t>(p)}, t0 + k * 0.5);
                    if (s) sink = sink + s->clock_s; else ++missing;
                }
            }
        });
    };
    const double broadcast_ns = position_clock_ns(*nav);
    // The counter is not reset between the two sources. This snapshot lets the final print
    // subtract the broadcast share from the total.
    const std::size_t broadcast_missing = missing;
    const double corrected_ns = position_clock_ns(corrected);

    // Ten designed rows around 37.4 N, 122.2 W.
    ar::AraimGeometry geometry;
    geometry.receiver = {37.4 * M_PI / 180.0, -122.2 * M_PI / 180.0, 0.0};
    geometry.clock_systems = {GnssSystem::Gps};
    const auto r = veldrian_core::dop::ecef_to_enu_rotation(geometry.receiver.lat_rad, geometry.receiver.lon_rad);
    for (std::size_t k = 0; k < prns.size(); ++k) {
        // Elevations run from 35 to 60 degrees in steps of 5 and then repeat, so k = 7 gets 40.
        // Azimuths are 36 degrees apart, which spreads the ten rows evenly around the horizon.
        const double el = (35.0 + 5.0 * static_cast<double>(k % 6)) * M_PI / 180.0;
        const double az = 36.0 * static_cast<double>(k) * M_PI / 180.0;
        const double enu[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
        std::array<double, 3> los{};
        // r turns ECEF into ENU, so summing over its rows applies the transpose and takes the
        // east, north, up vector back to ECEF.
        for (std::size_t i = 0; i < 3; ++i) los[i] = r[0][i] * enu[0] + r[1][i] * enu[1] + r[2][i] * enu[2];
        geometry.rows.push_back({los, el, {GnssSystem::Gps, static_cast<std::uint8_t>(prns[k])}, GnssSystem::Gps});
    }
    // Failures in the two loops below decide the exit status; missing satellite states are only
    // reported.
    std::size_t failures = 0;
    const double from_store_ns = best_ns(1000, [&] {
        for (int k = 0; k < 1000; ++k) {
            auto m = veldrian_core::sbas_pl::SbasErrorModel::from_store(store, geo, geometry, {}, {}, t0);
            if (m) sink = sink + m->rows().size(); else ++failures;
        }
    });
    // Built once more outside the timing, because the models in the loop are discarded and the
    // protection levels need one to work on. An error here is printed and ends the run.
    const auto model = veldrian_core::sbas_pl::SbasErrorModel::from_store(store, geo, geometry, {}, {}, t0);
    if (!model) {
        std::fprintf(stderr, "no error model: %s\n", model.error().display().c_str());
        return 1;
    }
    // Geometry and model stay the same for all calls, so only the protection-level computation is
    // timed.
    const double levels_ns = best_ns(1000, [&] {
        for (int k = 0; k < 1000; ++k) {
            auto p = veldrian_core::sbas_pl::sbas_protection_levels(geometry, *model, 6.0, 5.33);
            if (p) sink = sink + p->hpl_m; else ++failures;
        }
    });
    std::printf("broadcast_ns=%.1f corrected_ns=%.1f from_store_us=%.3f levels_us=%.3f broadcast_missing=%zu "
                "corrected_missing=%zu failures=%zu\n",
                broadcast_ns, corrected_ns, from_store_ns / 1e3, levels_ns / 1e3, broadcast_missing,
                missing - broadcast_missing, failures);
    return failures == 0 ? 0 : 1;
}
