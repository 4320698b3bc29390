/*
 * Range checks for latitude arguments: the arg_ functions convert a Python object to a double and
 * hand it to the matching require_ function, which returns quietly or throws ValueError.
 */
#include "kit/latitude_args.hpp"

#include <string>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/repr.hpp"

namespace veldrian::bind {

void require_latitude_rad(double value, const char* name, long long row) {
    if (!beyond_pole_rad(value)) return;
    // Row 0 is a real row, so only a negative row gets the scalar wording without an index.
    if (row < 0) throw py::value_error(fmt::format("{} must be in [-pi/2, pi/2]: {}", name, plain(value)));
    throw py::value_error(fmt::format("{}[{}] latitude must be in [-pi/2, pi/2]: {}", name, row, plain(value)));
}

double arg_latitude_rad(py::handle obj, const char* name) {
    const double value = arg_f64(obj, name);
    require_latitude_rad(value, name);
    return value;
}

void require_latitude_deg(double value, const char* name) {
    if (beyond_pole_deg(value)) throw py::value_error(fmt::format("{} must be in [-90, 90]: {}", name, plain(value)));
}

double arg_latitude_deg(py::handle obj, const char* name) {
    const double value = arg_f64(obj, name);
    require_latitude_deg(value, name);
    return value;
}

}  // namespace veldrian::bind
