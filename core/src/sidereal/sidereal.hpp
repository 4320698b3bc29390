// Sidereal filtering: GNSS geometry repeats over a station after a fixed
// time, so errors bound to it (multipath above all) repeat with that
// period. This estimates the repeating signal per phase bin from earlier
// passes and subtracts it, and scores how strongly a series repeats at
// candidate periods.
//
// The per-bin arrays of the filter are allocated before any sample is
// looked at; a bin count whose arrays cannot be allocated throws
// std::bad_alloc there. The filter and the strength scan poll the caller's
// interrupt check (interrupt/interrupt.hpp) as they go, and whatever it
// throws leaves them too.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "astro/time/duration.hpp"
#include "id/id.hpp"

namespace veldrian_core::rinex_nav::store {
class BroadcastStore;
}

namespace veldrian_core::sidereal {

using astro::time::Duration;

struct SiderealTemplateMethod {
    enum class Kind : std::uint8_t { Mean = 0, RobustMad = 1, Ewma = 2 };
    Kind kind = Kind::Mean;
    double alpha = 0.0;  // Ewma only

    static SiderealTemplateMethod mean() { return {}; }
    static SiderealTemplateMethod robust_mad() { return {Kind::RobustMad, 0.0}; }
    static SiderealTemplateMethod ewma(double alpha) { return {Kind::Ewma, alpha}; }
    std::string_view label() const;
};

struct SiderealFilterOptions {
    Duration sample_interval = Duration::from_nanoseconds(1'000'000'000);
    std::uint64_t prior_periods = 1;
    std::uint64_t min_coverage = 1;
    SiderealTemplateMethod template_method;
};

struct SiderealFilterOutput {
    std::vector<double> filtered;         // per sample
    std::vector<double> template_values;  // per phase bin, NaN where never corrected
    std::vector<std::uint64_t> coverage;  // per phase bin
    std::vector<std::uint8_t> under_covered;  // per phase bin
};

struct SiderealFilterError {
    enum class Kind : std::uint8_t { InvalidOption, MissingBroadcastRecord, UnsupportedConstellation };
    Kind kind = Kind::InvalidOption;
    const char* field = "";
    const char* reason = "";
    id::GnssSatelliteId satellite{id::GnssSystem::Gps, 1};  // MissingBroadcastRecord
    id::GnssSystem system = id::GnssSystem::Gps;            // UnsupportedConstellation

    static SiderealFilterError invalid(const char* field, const char* reason) {
        return {Kind::InvalidOption, field, reason};
    }
    std::string display() const;
};

template <typename T>
using SiderealResult = std::expected<T, SiderealFilterError>;

// The default ground-track repeat period of a constellation.
Duration repeat_period(id::GnssSystem system);

// Two orbital revolutions of the satellite, from the mean motion of the
// broadcast record in force near the epoch (J2000 seconds).
SiderealResult<Duration> orbit_repeat_lag(const rinex_nav::store::BroadcastStore& store,
                                          id::GnssSatelliteId satellite, double near_epoch_j2000_s);

SiderealResult<SiderealFilterOutput> sidereal_filter(std::span<const double> values, Duration period,
                                                     const SiderealFilterOptions& options);

// The mean of the values within three scaled MADs of their median (the
// median itself when the spread is zero or nothing qualifies).
SiderealResult<double> robust_mad_template(std::span<const double> values);

// (period, strength in [0, 1]) per candidate, in candidate order.
SiderealResult<std::vector<std::pair<Duration, double>>> periodicity_strength_with_sample_interval(
    std::span<const double> series, std::span<const Duration> candidate_periods, Duration sample_interval);
SiderealResult<std::vector<std::pair<Duration, double>>> periodicity_strength(
    std::span<const double> series, std::span<const Duration> candidate_periods);

}  // namespace veldrian_core::sidereal
