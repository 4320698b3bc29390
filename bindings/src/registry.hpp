// The register functions of the binding modules, one per binding file.
// Start-up calls them in the fixed order of the table in lib.cpp.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

using RegisterFn = void (*)(py::module_&);

// Binding modules that exist so far (each defined in bindings/src/<name>.cpp).
void register_normality(py::module_& module);
// These declarations share the signature of RegisterFn, so their addresses fit a table of that
// type; a function with other parameters would not. They return nothing, which leaves an exception
// as the way to report a failed registration.
void register_least_squares(py::module_& module);
void register_exact_time(py::module_& module);
void register_defaults(py::module_& module);
void register_unix_compress(py::module_& module);
void register_format_diagnostics(py::module_& module);
void register_ephemeris(py::module_& module);
void register_products(py::module_& module);
void register_rinex_clock(py::module_& module);
// Registers the satellite-system class first and the Compact RINEX functions after it. That class
// must not be registered a second time by another function, because pybind11 refuses a C++ type
// that is already registered.
void register_rinex(py::module_& module);
void register_frames(py::module_& module);
void register_leap(py::module_& module);
void register_frame_catalog(py::module_& module);
void register_ionex(py::module_& module);
void register_tropo(py::module_& module);
void register_bias(py::module_& module);
void register_events(py::module_& module);
void register_covariance(py::module_& module);
void register_error_metrics(py::module_& module);
void register_ppp_corrections(py::module_& module);
void register_tides(py::module_& module);
void register_sbas_ssr(py::module_& module);
void register_sbas_pl(py::module_& module);
void register_antex(py::module_& module);
void register_reliability(py::module_& module);
void register_araim(py::module_& module);
void register_geometry_quality(py::module_& module);
void register_spp(py::module_& module);
void register_data_catalog(py::module_& module);
void register_exact_cache(py::module_& module);
void register_lnav(py::module_& module);
void register_broadcast_comparison(py::module_& module);
void register_observables(py::module_& module);
void register_qc(py::module_& module);
void register_geometry(py::module_& module);
void register_emission(py::module_& module);
void register_staleness(py::module_& module);
void register_fallback(py::module_& module);
void register_constellation(py::module_& module);
void register_terrain(py::module_& module);
void register_forces(py::module_& module);
// A declaration here only makes the function visible to other sources. It runs at start-up only if
// the table names it too, so a new binding module needs both entries.
void register_space_weather(py::module_& module);

}  // namespace veldrian::bind
