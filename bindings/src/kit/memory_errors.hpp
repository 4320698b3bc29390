// MemoryErrors that name the call that ran out and what it could not get.
//
// Memory can run out anywhere in a call: while its arguments are converted,
// in the core's work without the lock, while the result becomes Python
// objects and NumPy arrays. Most of those failures carry no text of their
// own: a bad_alloc reaching pybind11's translator, the interpreter's
// PyErr_NoMemory, a pybind11 container that could not be made, a
// conversion of the return value that failed for want of memory, NumPy's
// refusal of an array (worded by NumPy, naming nobody). A caller of a long
// script could not tell which call ran out, nor on what.
//
// So every function, method and property of the module is entered through
// a guard, installed once after registration (guard_memory_errors). When
// the call fails with such an unnamed failure, the guard raises instead
// the MemoryError "<call>: <what>", <call> being "function", "Class.method"
// or "Class" for a constructor, and <what>:
//   - what the kit noted at the allocation that failed (note_shortage):
//     "a float64 array of shape (2000000, 3) needs 48000000 bytes, which do
//     not fit in memory", "a new Sp3Interpolation does not fit in memory",
//     "a new list does not fit in memory";
//   - otherwise the stage the call had reached: "its working storage does
//     not fit in memory" while the core worked without the lock (kit/gil.hpp
//     marks it), "the result's Python objects do not fit in memory" after
//     that work, "the storage it needed does not fit in memory" before it or
//     in a call that has none.
// A MemoryError that already has a text (the kit's own refusals, or one the
// caller's code raised) passes through unchanged, but for one that names an
// argument alone ("argument 'epochs': 36000 items do not fit in memory"),
// which gets "<call>: " in front.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <exception>
#include <initializer_list>

namespace veldrian::bind {

namespace py = pybind11;

// Puts the guard on every pybind11 function of the module: its functions,
// and the methods, static methods and properties of the classes whose
// __module__ is "veldrian._veldrian". Call once, after every registration.
void guard_memory_errors(py::module_& module);

// Notes what could not be allocated, for the MemoryError of the call in
// progress on this thread: the text that follows "<call>: ". Allocates
// nothing; a text beyond the note's room is cut. Outside a guarded call it
// does nothing.
[[gnu::format(printf, 1, 2)]] void note_shortage(const char* format, ...) noexcept;

// Call only inside a catch block: when the exception in flight is an
// allocation failure (bad_alloc, or a MemoryError), notes the NumPy array of
// `dtype` and `shape` that could not be made, with its bytes.
void note_array_shortage(const char* dtype, std::initializer_list<std::ptrdiff_t> shape,
                         std::size_t item_bytes) noexcept;

// A class's name without its module, as the caller writes it: the name its
// calls and instances go by in the guard's messages.
const char* short_type_name(PyTypeObject* type) noexcept;

// For a fast-call function (kit/fast_function.hpp): the guard around one
// call of `entry`, naming it `name`.
using FastEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* call_guarded_fast(const char* name, FastEntry entry, PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames) noexcept;

namespace memory_detail {

void enter_work() noexcept;
void leave_work() noexcept;

}  // namespace memory_detail

// Marks the core's work without the lock for the guard: from construction
// on the call is in its work; once the work has returned (not thrown) it is
// past it.
class WorkStage {
public:
    WorkStage() noexcept { memory_detail::enter_work(); }
    ~WorkStage() {
        if (std::uncaught_exceptions() == exceptions_) memory_detail::leave_work();
    }
    WorkStage(const WorkStage&) = delete;
    WorkStage& operator=(const WorkStage&) = delete;

private:
    int exceptions_ = std::uncaught_exceptions();
};

}  // namespace veldrian::bind
