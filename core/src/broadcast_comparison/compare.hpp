// Broadcast orbits and clocks against a precise SP3 product: per satellite
// and over all, the radial, along-track and cross-track position
// differences in a frame built from the precise orbit, and the clock
// differences raw and with a per-epoch common offset removed. The two time
// axes are given explicitly: J2000 seconds for the broadcast store, split
// Julian dates in the product's own scale for the precise side.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "rinex_nav/store/store.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::broadcast_comparison {

using astro::time::model::JulianDateSplit;
using id::GnssSatelliteId;

struct EpochInputs {
    double broadcast_t_j2000_s = 0.0;
    JulianDateSplit precise;
    JulianDateSplit precise_plus;
    JulianDateSplit precise_minus;
};

struct CompareWindow {
    std::pair<double, double> broadcast_window_j2000_s{0.0, 0.0};
    JulianDateSplit precise_start;
    double step_s = 0.0;
    double velocity_half_s = 0.0;
};

struct Diff {
    std::optional<double> clock_m;
    std::optional<double> clock_datum_removed_m;
    std::size_t epoch_index = 0;
    double orbit_3d_m = 0.0;
    double radial_m = 0.0;
    double along_m = 0.0;
    double cross_m = 0.0;
};

struct CompareStats {
    std::uint64_t count = 0;
    std::optional<double> orbit_3d_rms_m, orbit_3d_max_m, radial_rms_m, radial_max_m, along_rms_m, along_max_m,
        cross_rms_m, cross_max_m, clock_rms_m, clock_max_m, clock_datum_removed_rms_m, clock_datum_removed_max_m;
};

struct CompareReport {
    CompareStats overall;
    std::vector<std::pair<GnssSatelliteId, CompareStats>> per_satellite;
    std::vector<std::pair<GnssSatelliteId, std::uint64_t>> missing;
};

// The most epochs a window may ask for.
inline constexpr std::uint64_t kMaxWindowEpochs = 10'000'000;

// The most satellite-epoch comparisons one call makes: each costs a few
// microseconds and holds its difference until the statistics are taken.
inline constexpr std::uint64_t kMaxComparisons = 10'000'000;

std::expected<CompareReport, error::Error> compare(const rinex_nav::store::BroadcastStore& store, const sp3::Sp3& sp3,
                                                   std::span<const GnssSatelliteId> satellites,
                                                   std::span<const EpochInputs> epochs, double velocity_half_s);
std::expected<CompareReport, error::Error> compare_window(const rinex_nav::store::BroadcastStore& store,
                                                          const sp3::Sp3& sp3,
                                                          std::span<const GnssSatelliteId> satellites,
                                                          const CompareWindow& window);
std::expected<std::vector<EpochInputs>, error::Error> compare_window_epochs(const CompareWindow& window);
std::expected<void, error::Error> validate_split(const char* field, double jd_whole, double fraction);
std::optional<double> median(std::vector<double> values);
CompareStats aggregate(std::span<const Diff* const> diffs);

}  // namespace veldrian_core::broadcast_comparison
