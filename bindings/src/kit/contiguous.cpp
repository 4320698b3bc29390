#include "kit/contiguous.hpp"

#include <string>

#include "kit/numpy.hpp"

namespace veldrian::bind {

std::vector<double> contiguous_f64_copy(pybind11::handle obj, const char* name) {
    const F64View1 view = f64_view1(obj, name);
    // A one-element or empty view is contiguous whatever its stride says.
    if (!view.layout.c_contiguous && view.size > 1) {
        throw pybind11::value_error(std::string(name) + " must be contiguous: The given array is not contiguous");
    }
    return {view.data, view.data + view.size};
}

}  // namespace veldrian::bind
