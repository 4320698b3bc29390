// The RINEX observation bindings. The satellite-system class is registered
// here, in its place among the observation classes, and nowhere else.
#include <pybind11/pybind11.h>

#include "crinex.hpp"
#include "gnss_system.hpp"
#include "registry.hpp"

namespace veldrian::bind {

void register_rinex(py::module_& module) {
    add_gnss_system(module);
    add_crinex_functions(module);
}

}  // namespace veldrian::bind
