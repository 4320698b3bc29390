// The `defaults` binding module: the tuning defaults that option classes and
// functions fall back to, published as plain module attributes so that
// callers can read them. Changing an attribute from Python changes nothing.
#include <pybind11/pybind11.h>

#include <cstddef>

#include "kit/module.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

// std::size_t makes these attributes whole and non-negative. A fraction passed here by mistake
// would still compile and lose its decimals: 0.001 would be published as 0.
void add_int(py::module_& module, const char* name, std::size_t value) {
    add_object(module, name, py::int_(value));
}

// py::float_ keeps a whole-valued default a Python float, so 3.0 is published as 3.0 and not as
// the int 3. An integer literal passed here is widened the same way.
void add_float(py::module_& module, const char* name, double value) {
    add_object(module, name, py::float_(value));
}

}  // namespace

// The values are literals written out in this function; nothing here reads them from the code that
// uses them. A default that changes there has to be changed here by hand, or Python callers read
// an outdated number.
void register_defaults(py::module_& module) {
    add_int(module, "RTK_DEFAULT_MAX_ITERATIONS", 10);
    add_float(module, "RTK_DEFAULT_CODE_SIGMA_M", 0.3);
    add_float(module, "RTK_DEFAULT_PHASE_SIGMA_M", 0.003);
    add_float(module, "RTK_DEFAULT_POSITION_TOL_M", 0.0001);
    add_float(module, "RTK_DEFAULT_AMBIGUITY_TOL_M", 0.0001);
    add_float(module, "RTK_DEFAULT_RATIO_THRESHOLD", 3.0);
    add_int(module, "RTK_DEFAULT_PARTIAL_MIN_AMBIGUITIES", 4);
    add_float(module, "SPP_DEFAULT_HUBER_K", 1.345);
    add_float(module, "SPP_DEFAULT_ROBUST_SCALE_FLOOR_M", 1.0);
    add_int(module, "SPP_DEFAULT_ROBUST_MAX_OUTER", 100);
    add_float(module, "SPP_DEFAULT_ROBUST_OUTER_TOL_M", 0.0001);
    add_float(module, "RAIM_DEFAULT_P_FA", 0.001);
    // Whole-valued tolerances and scales like this one stay with add_float. Only counts go through
    // add_int, so the choice of helper fixes the type that callers see.
    add_float(module, "FDE_DEFAULT_MAX_EXCLUSION_RMS_M", 100.0);
    add_int(module, "FDE_MIN_OBSERVATIONS", 6);
    add_int(module, "FDE_MIN_CANDIDATE_SATELLITES", 5);
    add_int(module, "PPP_DEFAULT_MAX_ITERATIONS", 8);
    add_float(module, "PPP_DEFAULT_POSITION_TOLERANCE_M", 0.0001);
    add_float(module, "PPP_DEFAULT_CLOCK_TOLERANCE_M", 0.0001);
    add_float(module, "PPP_DEFAULT_AMBIGUITY_TOLERANCE_M", 0.0001);
    add_float(module, "PPP_DEFAULT_ZTD_TOLERANCE_M", 0.0001);
    add_float(module, "PPP_DEFAULT_RATIO_THRESHOLD", 3.0);
    add_float(module, "ATMOSPHERE_DEFAULT_F107", 150.0);
    add_float(module, "ATMOSPHERE_DEFAULT_F107A", 150.0);
    add_float(module, "ATMOSPHERE_DEFAULT_AP", 4.0);
    add_int(module, "HATCH_DEFAULT_WINDOW_CAP", 100);
    add_float(module, "SURFACE_MET_DEFAULT_PRESSURE_HPA", 1013.25);
    add_float(module, "SURFACE_MET_DEFAULT_TEMPERATURE_K", 288.15);
    add_float(module, "SURFACE_MET_DEFAULT_RELATIVE_HUMIDITY", 0.5);
}

}  // namespace veldrian::bind
