// Interpolation of antenna phase-centre variation tables, shared by the
// ANTEX queries and the RTK receiver-antenna model so that both bracket
// azimuths and interpolate along zenith by the same rules.
#pragma once

#include <optional>
#include <span>
#include <utility>

namespace veldrian_core::antenna {

// Nodes ascending, at least one. Lower: the greatest node <= a, or the last
// node when all are greater; upper: the least node >= a, or the first node
// when all are smaller. Unwrapping across 360 is the caller's business.
std::pair<double, double> azimuth_bracket(std::span<const double> nodes, double a);

// Rows sorted by zenith: the first value at or below the first zenith, the
// last at or above the last, else linear between the bracketing pairs. None
// for an empty table or when no bracket exists (a NaN in the table).
std::optional<double> interpolate_zenith_sorted(std::span<const std::pair<double, double>> rows, double zenith);

}  // namespace veldrian_core::antenna
