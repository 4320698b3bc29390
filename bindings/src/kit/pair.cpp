/*
 * Converts a two-number tuple argument to doubles inside `arg_convert`, which is given the
 * argument's name.
 */
#include "kit/pair.hpp"

#include "kit/args.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

std::array<double, 2> arg_f64_pair_tuple(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> std::array<double, 2> {
        // `PyTuple_GET_SIZE` does not check the type, so `PyTuple_Check` has to come first.
        if (!PyTuple_Check(obj.ptr()) || PyTuple_GET_SIZE(obj.ptr()) != 2) {
            throw type_conversion_error(obj, "tuple[float, float]");
        }
        const auto tuple = py::reinterpret_borrow<py::tuple>(obj);
        return {to_f64(tuple[0]), to_f64(tuple[1])};
    });
}

}  // namespace veldrian::bind
