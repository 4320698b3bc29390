// The pieces of the `events` binding module, each in its own file, and the
// argument readers the DOP files share. `register_events` (astro/events/events.cpp)
// adds them in the module's fixed order.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <optional>
#include <set>
#include <vector>

#include "dop/dop.hpp"
#include "id/id.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind::events {

namespace py = pybind11;

// ---- astro/events/enums.cpp
py::object eclipse_status_type();
py::object earth_shadow_model_type();
py::object dop_weighting_type();
py::object enu_convention_type();

void add_eclipse_enums(py::module_& module);  // EclipseStatus, EarthShadowModel
void add_dop_enums(py::module_& module);      // DopWeighting, EnuConvention

// A member of the class or its exact lower-case label. Another text is the
// ValueError "unknown DOP weighting {text}; expected ..." (or "unknown ENU
// convention ..."); a value that is neither is the argument TypeError
// naming `weighting` (`convention`).
std::uint8_t dop_weighting_arg(py::handle obj);
std::uint8_t enu_convention_arg(py::handle obj);

// ---- astro/events/eclipse.cpp: the eight eclipse and angle functions.
void add_eclipse_functions(py::module_& module);

// ---- astro/events/dop_functions.cpp: readers
// Both sides of "{a} ({len_a}) and {b} ({len_b}) must have the same length".
void check_same_len(const char* name_a, std::size_t len_a, const char* name_b, std::size_t len_b);
// The receiver of a `Wgs84Geodetic` argument; anything else is the argument
// error naming `name`.
const PyWgs84Geodetic& geodetic_arg(py::handle obj, const char* name);
// A station given as a `Wgs84Geodetic` or as an ECEF metre vector, in metres.
std::array<double, 3> receiver_ecef_m_from_station(py::handle station);
std::vector<veldrian_core::id::GnssSatelliteId> parse_satellites(const std::vector<std::string>& tokens);
std::set<veldrian_core::id::GnssSystem> parse_systems(const std::vector<std::string>& names);
// A `Dop` for a core DOP result; the refusals of the explicit-geometry
// functions otherwise (ValueError for invalid input and too few rows,
// SolveError for singular geometry).
py::object dop_result_to_py(const std::expected<veldrian_core::dop::Dop, veldrian_core::dop::DopError>& result);

// ---- astro/events/dop_functions.cpp: explicit-geometry functions
// The static methods of `Dop`.
py::object dop_from_line_of_sight(py::object line_of_sight, py::object receiver, py::object weights);
py::object dop_from_az_el(py::object azimuth_deg, py::object elevation_deg, py::object receiver, py::object weights);
extern const char* const kFromLineOfSightDoc;
extern const char* const kFromAzElDoc;
void add_dop_functions(py::module_& module);  // gnss_dop, gnss_dop_with_convention

// ---- astro/events/dop_sp3.cpp
void add_dop_result_classes(py::module_& module);  // DopSeries, DopAtEpoch, DopSeriesPoint
void add_dop_sp3_functions(py::module_& module);   // gnss_dop_series, gnss_dop_at_epoch, gnss_dop_series_uniform

}  // namespace veldrian::bind::events
