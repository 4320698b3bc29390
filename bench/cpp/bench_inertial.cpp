// Inertial core costs: one strapdown step, a 15-state EKF and UKF
// correction with three position rows on a correlated covariance, a 15x15
// reprojection, and one simulated IMU sample.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "fusion/ekf.hpp"
#include "fusion/ukf.hpp"
#include "inertial/mechanization.hpp"
#include "inertial/sim.hpp"

namespace fs = veldrian_core::fusion::state;
namespace ekf = veldrian_core::fusion::ekf;
namespace ukf = veldrian_core::fusion::ukf;
namespace ist = veldrian_core::inertial::state;
namespace imu = veldrian_core::inertial::imu;
namespace mech = veldrian_core::inertial::mechanization;
namespace sim = veldrian_core::inertial::sim;

namespace {

// A correlated covariance of the kind a running filter holds; with
// `floor` 0 and fewer factor columns than rows it is singular, and rounding
// leaves eigenvalues just below zero for the reprojection to clip.
fs::Matrix correlated_covariance(std::size_t n, std::size_t columns = 15, double floor = 0.5) {
    // The fixed seed gives the same matrix in every run, so timings of different runs cover the
    // same numbers.
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    fs::Matrix a(n, fs::Vector(columns));
    for (auto& row : a) {
        for (double& x : row) x = 0.3 * g(rng);
    }
    // Forms a times its transpose, which is symmetric with no negative eigenvalue before rounding;
    // floor on the diagonal then lifts every eigenvalue by that amount, so 0.5 makes it positive
    // definite.
    fs::Matrix p(n, fs::Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t k = 0; k < columns; ++k) p[i][j] += a[i][k] * a[j][k];
        }
        p[i][i] += floor;
    }
    return p;
}

// The rows of h pick the first three error states. The 0.1 off the diagonal of the noise matrix
// correlates the first two rows, so they cannot be treated as independent scalars.
ekf::EkfCorrection position_fix() {
    fs::Matrix h(3, fs::Vector(15, 0.0));
    for (std::size_t i = 0; i < 3; ++i) h[i][i] = 1.0;
    return *ekf::EkfCorrection::make({0.5, -0.3, 0.2}, h, {{1.0, 0.1, 0.0}, {0.1, 1.0, 0.0}, {0.0, 0.0, 2.0}});
}

template <typename F>
double per_call_us(int repeats, int calls, F&& f) {
    return bench::best_s(repeats, [&] {
        for (int i = 0; i < calls; ++i) f();
    }) / calls * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::stoi(argv[1]) : 5;
    // The attitude comes from a rotation vector, which guarantees a proper rotation matrix with no
    // zero entries to favour the arithmetic.
    const auto nominal = *ist::NavState::make(757339200.0, {4e6, 3e6, 3.6e6}, {20.0, -5.0, 1.0},
                                              *mech::rodrigues_delta_dcm({0.3, -1.2, 2.0}));
    // The end time must match the interval: 0.01 s after nominal, with the same 0.01 as the last
    // field.
    const imu::CorrectedImuIncrement step{nominal.t_j2000_s + 0.01, {0.05, 0.01, 0.098}, {1e-4, -2e-4, 3e-4}, 0.01};
    double sink = 0.0;
    const double mechanize_us = per_call_us(repeats, 20000, [&] {
        // Every call starts from nominal, so errors do not build up and each call does equal work.
        const auto next = mech::mechanize_ecef(nominal, step);
        sink += next ? next->position_ecef_m[0] : 0.0;
    });

    const auto state = *fs::InsFilterState::make(nominal, fs::ErrorStateLayout::FIFTEEN, correlated_covariance(15));
    const auto fix = position_fix();
    const double ekf_us = per_call_us(repeats, 2000, [&] {
        // The correction changes the state it is given, so each call needs its own copy; the copy
        // is included here and in the UKF figure, which keeps the two comparable.
        auto s = state;
        const auto r = ekf::ekf_correct_closed_loop(s, fix, {});
        if (!r) bench::fail(r.error().display());
        sink += r->dx[0];
    });
    const double ukf_us = per_call_us(repeats, 2000, [&] {
        auto s = state;
        const auto r = ukf::ukf_correct_closed_loop(s, fix, ukf::UkfUpdateOptions{});
        if (!r) bench::fail(r.error().display());
        sink += r->dx[0];
    });
    // The input here is positive definite thanks to the default floor, so this is the cost without
    // negative eigenvalues; the next figure shows the cost with them.
    const double reproject_us = per_call_us(repeats, 2000, [&] {
        auto p = state.covariance;
        if (!fs::reproject_covariance_psd(p, "covariance")) bench::fail("reprojection refused");
        sink += p[0][0];
    });

    // Twelve columns for 15 rows limit the rank to 12, so at least three eigenvalues are zero
    // apart from rounding.
    const fs::Matrix singular = correlated_covariance(15, 12, 0.0);
    const double clip_us = per_call_us(repeats, 200, [&] {
        auto p = singular;
        if (!fs::reproject_covariance_psd(p, "covariance")) bench::fail("reprojection refused");
        sink += p[0][0];
    });

    const sim::ImuSimulationOptions options{7, sim::ImuSimulationOutput::Increment, {}, {}, sim::ImuRateRandomWalk{1e-4, 1e-6}};
    const veldrian_core::inertial::config::ImuSpec spec{2e-3, 3e-4, 1e-3, 2e-5, 100.0, 100.0, std::nullopt, std::nullopt};
    // One simulator serves all calls and repeats, so building it is not part of the sample time.
    auto simulator = *sim::ImuSimulator::make(spec, options);
    const double sample_us = per_call_us(repeats, 20000, [&] {
        const auto s = simulator.sample_increment(step);
        sink += s ? s->t_j2000_s() : 0.0;
    });

    // The checksum adds up over every repeat, so it can be compared only between runs with the
    // same repeat count.
    std::printf("mechanize_us=%.3f ekf_15x3_us=%.3f ukf_15x3_us=%.3f reproject_15_us=%.3f "
                "reproject_15_rank12_us=%.3f sim_sample_us=%.3f checksum=%g\n",
                mechanize_us, ekf_us, ukf_us, reproject_us, clip_us, sample_us, sink);
    return 0;
}
