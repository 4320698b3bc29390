// Releasing the interpreter lock around long core work.
//
//   auto results = without_gil([&] { return core::solve_batch(inputs); });
//
// Inside the callable no Python object may be touched: no py::object
// created, copied, destroyed or read, no exception of pybind11 thrown.
// Convert every argument to core values (or take array views, which keep
// their arrays alive and may be read without the lock) before the call,
// and build Python results after it. A C++ exception thrown inside crosses
// back with the lock re-acquired.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace veldrian::bind {

template <typename F>
decltype(auto) without_gil(F&& work) {
    pybind11::gil_scoped_release release;
    return std::forward<F>(work)();
}

}  // namespace veldrian::bind
