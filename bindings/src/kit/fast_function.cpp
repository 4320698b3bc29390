/*
 * Registers module functions that use the fast calling convention and sorts call arguments into
 * parameter order. add_fast_function stores a function's real entry and name in a fixed table and
 * points its method definition at the wrapper made for that slot. A call then runs through the
 * wrapper into call_guarded_fast, which receives the stored name and entry. Slots are handed out
 * in order and never given back.
 */
#include "kit/fast_function.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "kit/memory_errors.hpp"
#include "kit/module.hpp"

namespace veldrian::bind {

namespace {

// The interpreter hands a fast function nothing but its arguments (its
// self is null), so the guard that names its MemoryErrors cannot be one
// function looking the callee up: each fast function gets an entry of its
// own, which knows its slot.
struct FastSlot {
    FastEntry entry = nullptr;
    const char* name = nullptr;
};

// Limit for the whole process: registering a 33rd distinct definition throws InternalFailure.
constexpr std::size_t kFastSlots = 32;
std::array<FastSlot, kFastSlots> g_fast_slots;
std::size_t g_fast_used = 0;

template <std::size_t Slot>
PyObject* guarded_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const FastSlot& slot = g_fast_slots[Slot];
    return call_guarded_fast(slot.name, slot.entry, self, args, nargs, kwnames);
}

template <std::size_t... Slots>
constexpr std::array<FastEntry, kFastSlots> guarded_entries(std::index_sequence<Slots...>) {
    // Element i is the wrapper that reads slot i; add_fast_function relies on this match.
    return {&guarded_entry<Slots>...};
}

constexpr std::array<FastEntry, kFastSlots> kGuardedEntries = guarded_entries(std::make_index_sequence<kFastSlots>());

}  // namespace

bool place_arguments(const char* function, const char* const* names, std::size_t count, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** out, std::size_t required) {
    if (nargs > static_cast<Py_ssize_t>(count)) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional arguments but %zd were given", function, count,
                     nargs);
        return false;
    }
    // Every entry is set, because null marks a parameter as not given and the repeat and missing
    // checks below depend on it.
    for (std::size_t i = 0; i < count; ++i) out[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;
    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        // `count` is no valid index, so it stands for "no such name".
        std::size_t slot = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
                slot = i;
                break;
            }
        }
        if (slot == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
            return false;
        }
        // With names a and b, the call f(1, a=2) finds out[0] already filled by position and is
        // refused.
        if (out[slot] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, names[slot]);
            return false;
        }
        // Keyword values follow the positional ones in `args`: with nargs 2, the first keyword's
        // value is args[2].
        out[slot] = args[nargs + k];
    }
    for (std::size_t i = 0; i < required && i < count; ++i) {
        if (out[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", function, names[i],
                         i + 1);
            return false;
        }
    }
    return true;
}

void add_fast_function(py::module_& module, PyMethodDef* def) {
    const auto entry = reinterpret_cast<FastEntry>(reinterpret_cast<void (*)()>(def->ml_meth));
    // The definition is static: a second module body finds it guarded.
    if (std::find(kGuardedEntries.begin(), kGuardedEntries.end(), entry) == kGuardedEntries.end()) {
        if (g_fast_used == kFastSlots) throw InternalFailure("more fast functions than guarded entries");
        // The slot is filled before ml_meth points at its wrapper, which reads the slot on each
        // call.
        g_fast_slots[g_fast_used] = {entry, def->ml_name};
        def->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kGuardedEntries[g_fast_used]));
        ++g_fast_used;
    }
    py::object module_name = module.attr("__name__");
    // The function object keeps the `def` pointer rather than a copy, which is why the definition
    // needs static storage.
    PyObject* function = PyCFunction_NewEx(def, nullptr, module_name.ptr());
    if (function == nullptr) throw py::error_already_set();
    add_object(module, def->ml_name, py::reinterpret_steal<py::object>(function));
}

}  // namespace veldrian::bind
