/*
 * Both typed entry points share one template, which gives the array the capsule as its base, so
 * the buffer lives as long as an array still refers to it.
 */
#include "kit/adopt_array.hpp"

#include <pybind11/numpy.h>

#include <memory>
#include <utility>

namespace veldrian::bind {

namespace {

template <typename T>
py::object adopt(std::vector<T>&& values) {
    auto holder = std::make_unique<std::vector<T>>(std::move(values));
    auto* owned = holder.get();
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // Released only after the capsule exists; had its constructor thrown, the unique_ptr would
    // still free the vector.
    holder.release();
    const auto n = static_cast<py::ssize_t>(owned->size());
    return py::array_t<T>({n}, {static_cast<py::ssize_t>(sizeof(T))}, owned->data(), owner);
}

}  // namespace

py::object adopt_i8_array(std::vector<std::int8_t>&& values) { return adopt(std::move(values)); }
py::object adopt_i32_array(std::vector<std::int32_t>&& values) { return adopt(std::move(values)); }

}  // namespace veldrian::bind
