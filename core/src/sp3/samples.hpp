// Precise ephemeris data independent of any file: a satellite's position
// (and optional clock) at an epoch, its accuracy sidecar, and a sample with
// velocity. SP3 products export their nodes in these forms; caller-built
// sample sources and orbit determination read them.
#pragma once

#include <array>
#include <optional>

#include "astro/time/model.hpp"
#include "id/id.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3::samples {

struct PreciseEphemerisSample {
    id::GnssSatelliteId satellite{};
    astro::time::model::Instant epoch;  // its scale is the sample's scale
    std::array<double, 3> position_ecef_m{};
    std::optional<double> clock_s;
    bool clock_event = false;
    friend bool operator==(const PreciseEphemerisSample&, const PreciseEphemerisSample&) = default;
};

// Variances (square metres) when Known.
struct PreciseEphemerisAccuracySample {
    id::GnssSatelliteId satellite{};
    astro::time::model::Instant epoch;
    std::array<Sp3AccuracyValue, 3> position_variance_m2{};
    Sp3AccuracyValue clock_variance_m2{};
    friend bool operator==(const PreciseEphemerisAccuracySample&, const PreciseEphemerisAccuracySample&) = default;
};

struct PreciseEphemerisStateSample {
    id::GnssSatelliteId satellite{};
    astro::time::model::Instant epoch;
    std::array<double, 3> position_ecef_m{};
    std::array<double, 3> velocity_ecef_m_s{};
    std::optional<double> clock_s;
    std::optional<double> clock_rate_s_s;
    bool clock_event = false;
    friend bool operator==(const PreciseEphemerisStateSample&, const PreciseEphemerisStateSample&) = default;
};

}  // namespace veldrian_core::sp3::samples
