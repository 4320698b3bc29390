/*
 * Turns one sequence argument into three doubles for two entry points that differ in how a wrong
 * length is reported.
 */
#include "kit/triple.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "kit/args.hpp"

namespace veldrian::bind {

namespace {

std::array<double, 3> triple(py::handle obj, const char* name, bool name_wrong_length) {
    std::size_t length = 0;
    const std::vector<double> values = arg_f64_list(obj, name, 3, &length);
    // Tests the length arg_f64_list reports, before any of the three items is indexed; a four-item
    // list gives "got 4".
    if (length != 3) {
        const std::string message = fmt::format("expected a sequence of length 3 (got {})", length);
        if (name_wrong_length) raise_argument_error(name, message);
        throw py::value_error(message);
    }
    return {values[0], values[1], values[2]};
}

}  // namespace

std::array<double, 3> arg_f64_triple(py::handle obj, const char* name) { return triple(obj, name, false); }

std::array<double, 3> arg_f64_triple_named(py::handle obj, const char* name) { return triple(obj, name, true); }

}  // namespace veldrian::bind
