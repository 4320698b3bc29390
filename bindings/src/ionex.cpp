// The `ionex` binding module.
#include <pybind11/pybind11.h>

#include "ionex_delays.hpp"
#include "registry.hpp"

namespace veldrian::bind {

void register_ionex(py::module_& module) { add_ionosphere_delay_functions(module); }

}  // namespace veldrian::bind
