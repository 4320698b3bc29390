// Detail dictionaries of the dual-frequency arc refusals: the wide-lane
// arc with the wide-lane estimation and carrier-phase errors it wraps, the
// ionosphere-free arc with the ionosphere-free baseline error, and the
// wide-lane-fixed chain over both and a final solve, and the arc builders
// of observation files.
// Conventions as in errors/solver_detail.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"

namespace veldrian_core::rtk_filter::arc {
struct RtkWideLaneArcError;
struct RtkIonosphereFreeArcError;
struct RtkWideLaneFixedArcError;
}
namespace veldrian_core::rtk_filter::rinex_arc {
struct RtkRinexArcError;
}  // namespace veldrian_core::rtk_filter::arc

namespace veldrian::bind {

namespace py = pybind11;

py::dict wide_lane_arc_detail(const veldrian_core::rtk_filter::arc::RtkWideLaneArcError& error);  // "RtkWideLaneArcError"
py::dict ionosphere_free_arc_detail(
    const veldrian_core::rtk_filter::arc::RtkIonosphereFreeArcError& error);  // "RtkIonosphereFreeArcError"

PendingError rtk_wide_lane_arc_error(const veldrian_core::rtk_filter::arc::RtkWideLaneArcError& error);
PendingError rtk_ionosphere_free_arc_error(const veldrian_core::rtk_filter::arc::RtkIonosphereFreeArcError& error);
// "RtkWideLaneFixedArcError", the failing stage's dictionary as "cause".
PendingError rtk_wide_lane_fixed_arc_error(const veldrian_core::rtk_filter::arc::RtkWideLaneFixedArcError& error);
// "RtkRinexArcError"; an observation failure carries the core error's
// dictionary as "cause".
PendingError rtk_rinex_arc_error(const veldrian_core::rtk_filter::rinex_arc::RtkRinexArcError& error);

}  // namespace veldrian::bind
