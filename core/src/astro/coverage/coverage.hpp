// Which satellites each ground station sees at one instant: a
// [satellite][station] grid in which every cell holds a look angle or the
// error that prevented it, and its reductions (visibility mask, per-station
// access counts and maximum elevations).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/passes/look_angles.hpp"

namespace veldrian_core::astro::coverage {

using passes::GroundStation;
using passes::LookAngle;
using passes::LookAngleError;
using passes::UtcInstant;

using Cell = std::expected<LookAngle, LookAngleError>;
using Grid = std::vector<std::vector<Cell>>;

// Each cell is the one-instant Strict look-angle arc of its satellite from
// its station. The epoch's time scales and rotations and each satellite's
// SGP4 state are computed once and shared by the cells they serve, which
// gives each cell's own bits. Never fails as a whole.
Grid look_angles_batch(std::span<const sgp4::Satellite> satellites, std::span<const GroundStation> stations,
                       UtcInstant epoch);

// True exactly for cells holding a look angle at or above the threshold.
std::vector<std::vector<bool>> visible_mask(const Grid& grid, double min_elevation_deg);
// One count per column of the first row: the visible cells of that column.
// A grid without rows has no columns, so it gives an empty list whatever
// the number of stations asked for.
std::vector<std::size_t> access_counts(const Grid& grid, double min_elevation_deg);
// One entry per column of the first row: the highest successful elevation
// (a NaN operand ignored), none for a column without a look angle; empty
// for a grid without rows.
std::vector<std::optional<double>> max_elevation(const Grid& grid);

}  // namespace veldrian_core::astro::coverage
