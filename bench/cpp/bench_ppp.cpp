// Cost of the static float PPP solve, for bench/bench_ppp.py.
//
//   veldrian_bench_ppp <fixtures dir> [repeats]
//       builds exact ionosphere-free code and phase of the nine GPS
//       satellites of sp3/grg21553.sp3 highest over SLAC at each of 241
//       epochs 30 s apart from 19:00 GPST (the span of
//       rinex-obs/slac1180.21o; one arc per satellite), and times
//       solve_float_epochs on them from a start five metres off, with the
//       orbit product's interpolating source built once outside the timing.
//
// Output is one line of key=value pairs (milliseconds per solve, best of
// `repeats`). A refused solve exits with status 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "compression.hpp"
#include "error.hpp"
#include "observables/predict.hpp"
#include "ppp/float.hpp"
#include "ppp/model.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace {

namespace ppp = veldrian_core::ppp;
using veldrian_core::id::GnssSatelliteId;

constexpr double kStart_j2000_s = 672908400.0;  // 2021-04-28 19:00:00 GPST
constexpr std::size_t kEpochs = 241;
constexpr double kStep_s = 30.0;
constexpr std::size_t kSatellites = 9;
const ppp::Vec3 kSlac{-2703115.2660, -4291768.3440, 3854247.9550};

ppp::FloatEpoch epoch_at(std::size_t k) {
    const double of_day = 19.0 * 3600.0 + kStep_s * static_cast<double>(k);
    ppp::FloatEpoch e;
    e.civil = {2021, 4, 28, static_cast<std::uint8_t>(of_day / 3600.0),
               static_cast<std::uint8_t>(std::fmod(of_day / 60.0, 60.0)), std::fmod(of_day, 60.0)};
    e.jd_whole = 2459332.5;
    e.jd_fraction = of_day / 86400.0;
    e.t_rx_j2000_s = kStart_j2000_s + kStep_s * static_cast<double>(k);
    return e;
}

// The nine GPS satellites highest over SLAC at the receive epoch.
std::vector<GnssSatelliteId> chosen(const veldrian_core::sp3::interp::Sp3Source& source, double t) {
    std::vector<std::pair<double, GnssSatelliteId>> elevations;
    for (unsigned prn = 1; prn <= 32; ++prn) {
        const auto sat = *GnssSatelliteId::make(veldrian_core::id::GnssSystem::Gps, prn);
        auto g = veldrian_core::observables::pseudorange_transmit_geometry(source, sat, kSlac, true, t, t - 0.075);
        if (g) elevations.emplace_back(g->elevation_deg, sat);
    }
    std::sort(elevations.rbegin(), elevations.rend());
    if (elevations.size() < kSatellites || elevations[kSatellites - 1].first < 0.0) {
        bench::fail("fewer than nine satellites in view");
    }
    std::vector<GnssSatelliteId> out;
    for (std::size_t i = 0; i < kSatellites; ++i) out.push_back(elevations[i].second);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) bench::fail("usage: veldrian_bench_ppp <fixtures dir> [repeats]");
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 10;
    auto bytes = veldrian::read_maybe_gzip(std::string(argv[1]) + "/sp3/grg21553.sp3");
    if (!bytes) bench::fail("cannot read sp3/grg21553.sp3");
    auto parsed = veldrian_core::sp3::Sp3::parse(std::span<const std::uint8_t>(*bytes));
    if (!parsed) bench::fail("cannot parse sp3/grg21553.sp3");
    const veldrian_core::sp3::interp::Sp3Source source(
        std::make_shared<const veldrian_core::sp3::Sp3>(std::move(*parsed)));

    ppp::FloatSolveConfig config;
    config.tropo.estimate_ztd = true;
    ppp::FloatState truth;
    truth.position_m = kSlac;
    truth.ztd_m = 0.05;
    for (std::size_t k = 0; k < kEpochs; ++k) truth.clocks_m.push_back(1.0 + 0.01 * static_cast<double>(k));
    const ppp::ModelContext model{&source, &config.tropo, &config.weights, &config.corrections, false, {}, nullptr};
    std::vector<ppp::FloatEpoch> epochs;
    for (std::size_t k = 0; k < kEpochs; ++k) {
        ppp::FloatEpoch e = epoch_at(k);
        for (const GnssSatelliteId& sat : chosen(source, e.t_rx_j2000_s)) {
            ppp::FloatObservation o;
            o.satellite_id = sat.token();
            o.ambiguity_id = ppp::AmbiguityId(o.satellite_id);
            o.satellite = sat;
            o.freq1_hz = 1575.42e6;
            o.freq2_hz = 1227.60e6;
            o.code_m = 2.2e7;
            // The code the model predicts at the true state, by fixed point.
            for (int i = 0; i < 5; ++i) {
                auto r = ppp::undifferenced_model(model, e, k, o, truth, 0.0);
                if (!r) bench::fail(r.error().message());
                o.code_m -= r->code_prefit_m;
            }
            o.phase_m = o.code_m + 0.1069533 * static_cast<double>(100 + sat.prn);
            e.observations.push_back(o);
        }
        epochs.push_back(std::move(e));
    }

    ppp::FloatState start;
    start.position_m = {kSlac[0] + 3.0, kSlac[1] - 4.0, kSlac[2]};
    start.clocks_m.assign(kEpochs, 0.0);
    std::uint64_t iterations = 0;
    double error_m = 0.0;
    const double seconds = bench::best_s(repeats, [&] {
        auto solved = ppp::solve_float_epochs(source, epochs, start, config);
        if (!solved) bench::fail(solved.error().message());
        iterations = solved->iterations;
        error_m = std::hypot(solved->position_m[0] - kSlac[0], solved->position_m[1] - kSlac[1],
                             solved->position_m[2] - kSlac[2]);
    });
    std::printf("float_ms=%.3f iterations=%llu position_error_m=%.6f observations=%zu\n", seconds * 1e3,
                static_cast<unsigned long long>(iterations), error_m, kEpochs * kSatellites);
    return 0;
}
