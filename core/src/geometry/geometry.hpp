// What a static receiver sees: the satellites above a mask at an epoch, how
// many over a sampled window, their rise-peak-set passes, and the DOP of the
// visible (or chosen) satellites at one epoch or over a window. Every state
// comes from the observable prediction over an observable ephemeris source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "dop/dop.hpp"
#include "id/id.hpp"
#include "observables/ephemeris_source.hpp"

namespace veldrian_core::geometry {

using id::GnssSatelliteId;
using id::GnssSystem;
using Vec3 = std::array<double, 3>;

// A grid longer than this is refused before any sample is made: each sample
// evaluates every satellite of the product, a few microseconds each.
inline constexpr std::uint64_t kMaxSamples = 1'000'000;

struct VisibilityOptions {
    std::optional<std::set<GnssSystem>> systems;  // absent: every system
    double elevation_mask_deg = 5.0;
};

enum class DopWeighting : std::uint8_t { Unit = 0, Elevation = 1 };

struct DopOptions {
    VisibilityOptions visibility;
    DopWeighting weighting = DopWeighting::Unit;
    bool light_time = false;
};

struct VisibleSatellite {
    double elevation_deg = 0.0;
    double azimuth_deg = 0.0;
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    friend bool operator==(const VisibleSatellite&, const VisibleSatellite&) = default;
};

struct VisibilitySeriesPoint {
    std::uint64_t step_index = 0;
    std::uint64_t n_visible = 0;
    friend bool operator==(const VisibilitySeriesPoint&, const VisibilitySeriesPoint&) = default;
};

struct VisibilityPass {
    std::uint64_t rise_step_index = 0;
    std::uint64_t set_step_index = 0;
    double peak_elevation_deg = 0.0;
    std::uint64_t peak_step_index = 0;
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    friend bool operator==(const VisibilityPass&, const VisibilityPass&) = default;
};

struct DopAtEpoch {
    dop::Dop dop;
    std::vector<GnssSatelliteId> satellites;  // in row order
};

struct DopSeriesPoint {
    std::uint64_t step_index = 0;
    DopAtEpoch geometry;
};

using Source = observables::ObservableEphemerisSource;

// (step index, epoch) from start to stop inclusive, the stop appended when
// the last step falls short of it.
std::expected<std::vector<std::pair<std::uint64_t, double>>, dop::DopError> sample_times(double start, double stop,
                                                                                          std::uint64_t step_seconds);

std::expected<std::vector<VisibleSatellite>, dop::DopError> visible(const Source& source,
                                                                    std::span<const GnssSatelliteId> candidates,
                                                                    const Vec3& receiver_ecef_m,
                                                                    const VisibilityOptions& options, double epoch);

std::expected<std::vector<VisibilitySeriesPoint>, dop::DopError> visibility_series(
    const Source& source, std::span<const GnssSatelliteId> candidates, const Vec3& receiver_ecef_m,
    std::uint64_t step_seconds, const VisibilityOptions& options, double start, double stop);

std::expected<std::vector<VisibilityPass>, dop::DopError> passes(const Source& source,
                                                                 std::span<const GnssSatelliteId> candidates,
                                                                 const Vec3& receiver_ecef_m,
                                                                 std::uint64_t step_seconds,
                                                                 const VisibilityOptions& options, double start,
                                                                 double stop);

std::expected<DopAtEpoch, dop::DopError> dop_at_epoch(const Source& source,
                                                      std::span<const GnssSatelliteId> candidates,
                                                      const std::optional<std::vector<GnssSatelliteId>>& explicit_sats,
                                                      const Vec3& receiver_ecef_m, const DopOptions& options,
                                                      double epoch);

std::expected<std::vector<DopSeriesPoint>, dop::DopError> dop_series(
    const Source& source, std::span<const GnssSatelliteId> candidates,
    const std::optional<std::vector<GnssSatelliteId>>& explicit_sats, const Vec3& receiver_ecef_m,
    const DopOptions& options, std::uint64_t step_seconds, double start, double stop);

}  // namespace veldrian_core::geometry
