#include "kit/triple.hpp"

#include <fmt/format.h>

#include <vector>

#include "kit/args.hpp"

namespace veldrian::bind {

std::array<double, 3> arg_f64_triple(py::handle obj, const char* name) {
    std::size_t length = 0;
    const std::vector<double> values = arg_f64_list(obj, name, 3, &length);
    if (length != 3) throw py::value_error(fmt::format("expected a sequence of length 3 (got {})", length));
    return {values[0], values[1], values[2]};
}

}  // namespace veldrian::bind
