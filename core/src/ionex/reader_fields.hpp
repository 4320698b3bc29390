// The reader's field arithmetic, shared with the writer so that what the
// writer checks is exactly what the reader will compute.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "error/error.hpp"

namespace veldrian_core::ionex::grid {

// 10^e: exact table constants for |e| <= 22 (1/10^-e below zero), pow beyond.
double power_of_ten(std::int32_t e);

// The nodes of an axis record start, end and step (Error::Parse on refusal).
std::expected<std::vector<double>, error::Error> node_axis(double start, double end, double step);

}  // namespace veldrian_core::ionex::grid
