// A list of doubles in the debug form of kit/repr.hpp: "[1.0, 1e-5]"
// (defined in kit/repr.cpp; kept apart so that repr.hpp's many users do not
// depend on it).
#pragma once

#include <span>
#include <string>

namespace veldrian::bind {

std::string debug_float_list(std::span<const double> values);

}  // namespace veldrian::bind
