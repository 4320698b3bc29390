// A filter at rest at the SLAC antenna position, shared by the filter tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "fusion/filter.hpp"
#include "inertial/frames.hpp"
#include "inertial/mechanization.hpp"

namespace filter_test {

namespace fs = veldrian_core::fusion::state;
namespace loose = veldrian_core::fusion::loose;
using fs::FusionError;
using fs::Matrix;
using fs::Vec3;
using veldrian_core::inertial::Mat3;
using veldrian_core::inertial::imu::ImuSample;

inline constexpr double kT0 = 672908400.0;
inline constexpr Vec3 kSlac{-2703115.2660, -4291768.3440, 3854247.9550};

// The static local is built on first use and lives until the program ends, so the returned
// reference stays valid.
inline const veldrian_core::inertial::config::ImuSpec& spec() {
    static const veldrian_core::inertial::config::ImuSpec s{1e-3, 1e-4, 1e-3, 1e-5, 3600.0, 3600.0, {}, {}};
    return s;
}

// Body axes aligned with ECEF: the attitude is the identity.
inline Mat3 identity3() { return Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

// Entries 0 to 11 get variances in blocks of three: 100, 1, 1e-4 and 1e-3. Entries from 12 on keep
// 1e-6, so a longer layout still has a positive variance everywhere. The layout must have at least
// 12 entries.
inline fs::InsFilterState rest_state(fs::ErrorStateLayout layout = fs::ErrorStateLayout::FIFTEEN,
                                     const Vec3& velocity = {0, 0, 0}) {
    const auto nav = fs::NavState::make(kT0, kSlac, velocity, identity3());
    const std::size_t n = fs::layout_dimension(layout);
    fs::Vector diag(n, 1e-6);
    for (std::size_t i = 0; i < 3; ++i) {
        diag[i] = 100.0;
        diag[3 + i] = 1.0;
        diag[6 + i] = 1e-4;
        diag[9 + i] = 1e-3;
    }
    return *fs::InsFilterState::from_diagonal(*nav, layout, diag);
}

inline loose::InertialFilterConfig default_config() { return *loose::InertialFilterConfig::make(spec()); }

// State and configuration are taken by value and moved into the filter, so tests can change their
// own copies first. A failure is noted with EXPECT because ASSERT macros work only in functions
// returning void.
inline loose::InertialFilter make_filter(loose::InertialFilterConfig config = default_config(),
                                         fs::InsFilterState state = rest_state()) {
    auto f = loose::InertialFilter::with_config(std::move(state), std::move(config));
    EXPECT_TRUE(f) << f.error().display();
    return std::move(*f);
}

// What an IMU with identity attitude measures at rest at `position`: minus
// normal gravity (which holds the centrifugal term) and the Earth rate.
inline ImuSample rest_sample(double t, const Vec3& position = kSlac) {
    // Gravity points down, so its negation is the upward force that supports a resting sensor.
    // Identity attitude means no rotation is needed, and the Earth rate lies on z alone because
    // that is the ECEF spin axis.
    const Vec3 g = *veldrian_core::inertial::frames::gravity_ecef_mps2(position);
    return ImuSample::rate(t, {-g[0], -g[1], -g[2]},
                           {0.0, 0.0, veldrian_core::inertial::mechanization::kEarthRotationRateRps});
}

inline Matrix diag3(double v) { return Matrix{{v, 0, 0}, {0, v, 0}, {0, 0, v}}; }

// The default variance of 4 means a standard deviation of 2 on each axis, with no correlation
// between axes.
inline loose::GnssFixMeasurement fix_at(double t, const Vec3& p, double variance = 4.0) {
    return loose::GnssFixMeasurement{t, p, std::nullopt, diag3(variance), 8, true, loose::GnssFixStatus::SINGLE};
}

inline FusionError invalid(std::string_view field, std::string_view reason) {
    return FusionError::invalid_input(field, reason);
}

}  // namespace filter_test
