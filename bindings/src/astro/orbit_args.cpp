/*
 * Each reader refuses a missing argument before converting anything, so omission is never reported
 * as a wrong type.
 */
#include "astro/orbit_args.hpp"

#include "kit/args.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"

namespace veldrian::bind::orbit_args {

double f64(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

Vec3 array3(py::handle obj, const char* name) {
    require_argument(obj, name);
    return marshal::fixed_array<3>(name, f64_view1(obj, name), true);
}

Vec3 any3(py::handle obj, const char* name) {
    require_argument(obj, name);
    // A str is itself a Python sequence, so it is stopped before the general reader.
    if (py::isinstance<py::str>(obj)) arg_sequence(obj, name);  // raises for text
    return marshal::fixed_array_from_any(name, obj, true);
}

}  // namespace veldrian::bind::orbit_args
