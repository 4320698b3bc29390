// Inertial filter costs: one 15-state propagation and loose fix; a tight
// EKF and UKF update with ten satellites (code and Doppler) over a real SP3
// product, satellite evaluations included; a late fix replaying 100 IMU
// samples against the same propagations and one update done in order; and
// recorded update steps at a short and a long recorded history.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "fusion/filter.hpp"
#include "fusion/smoother.hpp"
#include "inertial/frames.hpp"
#include "inertial/mechanization.hpp"
#include "observables/predict.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace fs = veldrian_core::fusion::state;
namespace loose = veldrian_core::fusion::loose;
namespace tight = veldrian_core::fusion::tight;
namespace sm = veldrian_core::fusion::smoother;
using veldrian_core::inertial::imu::ImuSample;

namespace {

constexpr double kT0 = 672908400.0;
constexpr fs::Vec3 kSlac{-2703115.2660, -4291768.3440, 3854247.9550};

template <typename F>
double per_call_us(int repeats, int calls, F&& f) {
    return bench::best_s(repeats, [&] {
        for (int i = 0; i < calls; ++i) f();
    }) / calls * 1e6;
}

// Builds a filter at rest at kSlac with identity attitude. Both kinds get the same start, so EKF
// and UKF timings differ by the algorithm alone.
loose::InertialFilter filter(loose::FusionFilterKind kind = loose::FusionFilterKind::EKF) {
    const veldrian_core::inertial::config::ImuSpec tactical{0.005, 0.0002, 0.005, 0.00002, 7200.0, 7200.0, 50.0, 50.0};
    auto config = *loose::InertialFilterConfig::make(tactical);
    config.filter_kind = kind;
    const auto nav = *fs::NavState::make(kT0, kSlac, {0, 0, 0}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    // Variances, not sigmas: 100 for the first three states, 1 for the next three, 1e-4 for the
    // third group, and 1e-6 left for the last six.
    fs::Vector diag(15, 1e-6);
    for (int i = 0; i < 3; ++i) {
        diag[i] = 100.0;
        diag[3 + i] = 1.0;
        diag[6 + i] = 1e-4;
    }
    auto f = loose::InertialFilter::with_config(*fs::InsFilterState::from_diagonal(nav, fs::ErrorStateLayout::FIFTEEN, diag),
                                                config);
    if (!f) bench::fail(f.error().display());
    return std::move(*f);
}

// Sample of a motionless IMU whose axes match the Earth-fixed ones: the accelerometers read the
// reaction to gravity and the gyros the Earth's rotation about z. It relies on the identity
// attitude set in filter(); with another attitude the filter would see motion.
ImuSample rest(double t) {
    const auto g = *veldrian_core::inertial::frames::gravity_ecef_mps2(kSlac);
    return ImuSample::rate(t, {-g[0], -g[1], -g[2]},
                           {0.0, 0.0, veldrian_core::inertial::mechanization::kEarthRotationRateRps});
}

// The fix lies 1 m off in x and y so that the innovation is not zero. The variance of 4 means a 2
// m sigma per axis.
loose::GnssFixMeasurement fix(double t) {
    return {t, {kSlac[0] + 1, kSlac[1] - 1, kSlac[2]}, std::nullopt, {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}}, 8, true,
            loose::GnssFixStatus::SINGLE};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = bench::fixtures_dir(argc > 1 ? argv[1] : nullptr);
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 5;
    double sink = 0.0;
    // A power of two, so kT0 + k * dt and the half step at 1.5 * dt are exact in a double and
    // equal times compare equal in every section.
    const double dt = 1.0 / 128.0;

    auto base = filter();
    // One copy of the filter serves 1000 steps, so its cost nearly vanishes in the average, and
    // every repeat runs the same steps from the same start.
    const double propagate_us = bench::best_s(repeats, [&] {
        auto f = base;
        for (int k = 1; k <= 1000; ++k) {
            if (!f.propagate(rest(kT0 + k * dt))) bench::fail("propagation refused");
        }
        sink += f.state().covariance[0][0];
    }) / 1000 * 1e6;
    // Each call corrects a fresh copy, since a second fix on the same filter would meet an already
    // reduced covariance. The copy is part of this figure.
    const double loose_us = per_call_us(repeats, 2000, [&] {
        auto f = base;
        const auto u = f.update_loose_core(fix(kT0));
        if (!u) bench::fail(u.error().display());
        sink += u->nis;
    });

    std::ifstream in(root + "/sp3/grg21553.sp3", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto product = veldrian_core::sp3::Sp3::parse(std::string_view(text));
    if (!product) bench::fail("grg21553.sp3 does not parse");
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    std::vector<tight::TightGnssObservation> observations;
    // Takes the first ten GPS satellites that have both a state and a clock in the product; the
    // others are passed over.
    for (unsigned prn = 1; prn <= 32 && observations.size() < 10; ++prn) {
        const auto sat = *veldrian_core::id::GnssSatelliteId::make(veldrian_core::id::GnssSystem::Gps, prn);
        const auto st = veldrian_core::observables::transmit_time_satellite_state(source, sat, kSlac, true, true, kT0);
        if (!st || !st->sat_clock_s) continue;
        // Pseudorange as the receiver would see it, with 10 m added as a common offset. A range of
        // 22000000 m and a satellite clock of 1e-4 s give 21970030.754 m.
        const double p = st->range_m - 299792458.0 * *st->sat_clock_s + 10.0;
        // The receiver stands still, so the range rate is just the satellite velocity projected on
        // the line of sight.
        const double rate = st->los_unit[0] * st->sat_velocity_m_s[0] + st->los_unit[1] * st->sat_velocity_m_s[1] +
                            st->los_unit[2] * st->sat_velocity_m_s[2];
        observations.push_back({sat, p, 3.0, tight::TightRangeRateObservation{rate, 0.1, 0.0}, std::nullopt, 0.0, 0.0});
    }
    const auto epoch = *tight::TightGnssEpoch::make(kT0, observations);
    // The starting filter is passed in so that both kinds run the same code, and it is copied per
    // call for the same reason as the loose fix.
    const auto tight_us = [&](loose::InertialFilter start) {
        return per_call_us(repeats, 500, [&] {
            auto f = start;
            const auto u = f.update_tight_core(source, epoch);
            if (!u) bench::fail(u.error().display());
            sink += u->nis;
        });
    };
    const double tight_ekf_us = tight_us(base);
    const double tight_ukf_us = tight_us(filter(loose::FusionFilterKind::UKF));
    // Times the copy by itself so that it can be taken off the tight figures when they are
    // printed.
    const double copy_us = per_call_us(repeats, 500, [&] {
        auto f = base;
        sink += f.state().covariance[1][1];
    });

    // 100 samples after a fix; a late fix halfway through the second one.
    auto history = base;
    if (!history.update_loose(fix(kT0))) bench::fail("fix refused");
    for (int k = 1; k <= 100; ++k) {
        if (!history.propagate(rest(kT0 + k * dt))) bench::fail("propagation refused");
    }
    // The fix time falls between samples 1 and 2 while the filter already stands at sample 100, so
    // samples 2 to 100 have to be gone through again after the correction.
    const double late_us = per_call_us(repeats, 20, [&] {
        auto f = history;
        const auto u = f.update_loose_time_sync(fix(kT0 + 1.5 * dt));
        if (!u) bench::fail(u.error().display());
        sink += u->update.nis;
    });
    // The same work in time order, as the yardstick for the late fix. The second interval is split
    // at the fix time, which makes 101 propagations for 100 samples.
    const double in_order_us = per_call_us(repeats, 20, [&] {
        auto f = base;
        if (!f.update_loose(fix(kT0))) bench::fail("fix refused");
        if (!f.propagate(rest(kT0 + dt))) bench::fail("propagation refused");
        if (!f.propagate(rest(kT0 + 1.5 * dt))) bench::fail("propagation refused");
        if (!f.update_loose(fix(kT0 + 1.5 * dt))) bench::fail("fix refused");
        for (int k = 2; k <= 100; ++k) {
            if (!f.propagate(rest(kT0 + k * dt))) bench::fail("propagation refused");
        }
        sink += f.state().covariance[0][0];
    });

    // Recorded propagation and update pairs, timed over the 10 after the
    // 10th and after the 1000th recorded epoch of one pass.
    double recorded_10_us = 0.0;
    double recorded_1000_us = 0.0;
    {
        auto f = base;
        auto b = *sm::FusionRtsHistoryBuilder::from_filter(f);
        // One recorded epoch pair: the filter must first reach the time of the fix, then take it,
        // with both steps stored in b.
        const auto pair = [&](int k) {
            if (!f.propagate_recorded(rest(kT0 + k * dt), b)) bench::fail("recorded propagation refused");
            if (!f.update_loose_recorded(fix(kT0 + k * dt), b)) bench::fail("recorded fix refused");
        };
        // k runs on through all four loops: 1 to 10 untimed, 11 to 20 timed, 21 to 1000 untimed,
        // 1001 to 1010 timed. Times must keep rising, so k is never reset.
        int k = 1;
        for (; k <= 10; ++k) pair(k);
        auto t0 = bench::Clock::now();
        for (int i = 0; i < 10; ++i, ++k) pair(k);
        // Timed directly and not with best_s, because every step lengthens the history and the
        // same step cannot be run twice. Similar short and long figures mean that the cost does
        // not grow with the history.
        recorded_10_us = std::chrono::duration<double>(bench::Clock::now() - t0).count() / 10 * 1e6;
        for (; k <= 1000; ++k) pair(k);
        t0 = bench::Clock::now();
        for (int i = 0; i < 10; ++i, ++k) pair(k);
        recorded_1000_us = std::chrono::duration<double>(bench::Clock::now() - t0).count() / 10 * 1e6;
        sink += b.epochs().size();
    }

    // late_ratio is the late fix over the ordered run; 1 means that arriving late costs nothing
    // extra.
    std::printf("propagate_15_us=%.3f loose_15x3_us=%.3f tight_ekf_10sat_us=%.3f tight_ukf_10sat_us=%.3f "
                "filter_copy_us=%.3f late_fix_100_us=%.3f in_order_100_us=%.3f late_ratio=%.3f "
                "recorded_step_10_us=%.3f recorded_step_1000_us=%.3f checksum=%g\n",
                propagate_us, loose_us, tight_ekf_us - copy_us, tight_ukf_us - copy_us, copy_us, late_us, in_order_us,
                late_us / in_order_us, recorded_10_us, recorded_1000_us, sink);
    return 0;
}
