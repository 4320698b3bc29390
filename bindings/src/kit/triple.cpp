#include "kit/triple.hpp"

#include <fmt/format.h>

#include <vector>

#include "kit/args.hpp"

namespace veldrian::bind {

std::array<double, 3> arg_f64_triple(py::handle obj, const char* name) {
    std::size_t length = 0;
    const std::vector<double> values = arg_f64_list(obj, name, 3, &length);
    // A wrong length is the argument's fault like a wrong type: the caller
    // learns which argument it was.
    if (length != 3) raise_argument_error(name, fmt::format("expected a sequence of length 3 (got {})", length));
    return {values[0], values[1], values[2]};
}

}  // namespace veldrian::bind
