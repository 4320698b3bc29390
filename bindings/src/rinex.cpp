// The RINEX observation bindings, which also host the navigation-file
// classes and functions. The satellite-system class is registered here, in
// its place among the observation classes, and nowhere else.
#include <pybind11/pybind11.h>

#include "gnss_system.hpp"
#include "registry.hpp"
#include "rinex_nav.hpp"

namespace veldrian::bind {

void register_rinex(py::module_& module) {
    add_nav_leading_classes(module);
    add_gnss_system(module);
    add_nav_record_classes(module);
    add_nav_record_functions(module);
    add_nav_header_functions(module);
}

}  // namespace veldrian::bind
