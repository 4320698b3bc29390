// Module functions called through the interpreter's fast calling convention,
// for the small per-satellite models whose whole cost would otherwise be the
// general dispatcher's argument handling.
//
// Arguments are positional or keyword; the first `required` of them must be
// given, and a later one left out is handed over as null (the caller applies
// its default). Each is a borrowed object for the usual labelled conversions
// (kit/args.hpp).
// Exceptions thrown by the body (error_already_set, PendingError) become the
// raised Python exception; a MemoryError naming nothing is named after the
// function, as for every bound function (kit/memory_errors.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "kit/internal_failure.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Places the call's arguments into `out[0..count)` by position or keyword
// name. On a missing required (one of the first `required`), repeated or
// unknown argument sets TypeError and returns false; an optional argument
// left out is null.
bool place_arguments(const char* function, const char* const* names, std::size_t count, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** out, std::size_t required);
inline bool place_arguments(const char* function, const char* const* names, std::size_t count,
                            PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    return place_arguments(function, names, count, args, nargs, kwnames, out, count);
}

// Adds a function whose PyMethodDef (static storage, METH_FASTCALL |
// METH_KEYWORDS, doc in the "name(sig)\n--\n\n" form) is given; its name goes
// to __all__ first.
void add_fast_function(py::module_& module, PyMethodDef* def);

// Runs `body()` and turns a C++ exception into the Python error indicator.
template <typename F>
PyObject* fast_call(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        set_error_from_current_exception();
    }
    return nullptr;
}

}  // namespace veldrian::bind
