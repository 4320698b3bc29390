#include "kit/module.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/internal_failure.hpp"
#include "kit/memory_errors.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

void append_all(py::module_& module, const char* name) {
    PyObject* dict = PyModule_GetDict(module.ptr());
    PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
    if (all == nullptr) {
        py::list fresh;
        if (PyDict_SetItemString(dict, "__all__", fresh.ptr()) != 0) {
            throw py::error_already_set();
        }
        all = fresh.ptr();
    } else if (!PyList_Check(all)) {
        throw type_conversion_error(all, "PyList");
    }
    py::str item(name);
    if (PyList_Append(all, item.ptr()) != 0) {
        PyErr_Clear();
        throw InternalFailure("could not append __name__ to __all__");
    }
}

void set_class_module(py::handle cls) {
    if (PyObject_SetAttrString(cls.ptr(), "__module__", py::str(kClassModule).ptr()) != 0) {
        throw py::error_already_set();
    }
}

void add_object(py::module_& module, const char* name, py::handle object) {
    append_all(module, name);
    if (PyObject_SetAttrString(module.ptr(), name, object.ptr()) != 0) {
        throw py::error_already_set();
    }
}

}  // namespace veldrian::bind

namespace veldrian::bind {

void set_internal_failure(const char* message) { PyErr_SetString(PyExc_SystemError, message); }

// A pybind11 wrapper (py::list(n), py::str, py::float_, ...) whose object
// the interpreter could not make throws a runtime_error "Could not allocate
// list object!" over the MemoryError the interpreter set. That MemoryError
// is the failure: it stays, with the kind of object noted for the call's
// message. Whether this was such a failure.
static bool keeps_pending_memory_error(const std::runtime_error& e) {
    if (PyErr_Occurred() == nullptr || !PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
    constexpr std::string_view prefix = "Could not allocate ";
    std::string_view kind = e.what();
    if (kind.starts_with(prefix)) {
        kind.remove_prefix(prefix.size());
        for (std::string_view end : {" object!", "!"}) {
            if (kind.ends_with(end)) {
                kind.remove_suffix(end.size());
                break;
            }
        }
        note_shortage("a new %.*s does not fit in memory", static_cast<int>(kind.size()), kind.data());
    }
    return true;
}

// A thread the work could not start (std::thread's EAGAIN: no room for its
// stack under the address-space limit, or no more threads allowed) is an
// allocation refused as well. Whether this was one; its note is made.
static bool notes_thread_shortage(const std::system_error& e) {
    if (e.code() != std::errc::resource_unavailable_try_again) return false;
    note_shortage("its worker threads do not fit in memory");
    return true;
}

void register_internal_failure_translator() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const InternalFailure& e) {
            set_internal_failure(e.what());
        } catch (const py::cast_error& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::length_error&) {
            PyErr_NoMemory();
        } catch (const std::system_error& e) {
            if (!notes_thread_shortage(e)) throw;
            PyErr_NoMemory();
        } catch (const std::runtime_error& e) {
            if (!keeps_pending_memory_error(e)) throw;
        }
    });
}

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const InternalFailure& e) {
        set_internal_failure(e.what());
    } catch (const py::cast_error& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        PyErr_NoMemory();
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::domain_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::range_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::system_error& e) {
        if (notes_thread_shortage(e)) {
            PyErr_NoMemory();
        } else {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        }
    } catch (const std::runtime_error& e) {
        if (!keeps_pending_memory_error(e)) PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure("unknown C++ exception");
    }
}

}  // namespace veldrian::bind

// ---- The guard that names MemoryErrors (kit/memory_errors.hpp)

namespace veldrian::bind {

// Not in an anonymous namespace: the unity grouping reads every name after
// one as the file's own.
namespace memory_guard {

using Dispatcher = PyObject* (*)(PyObject*, PyObject* const*, std::size_t, PyObject*);

enum class CallStage : unsigned char { before_work, in_work, after_work };

// One guarded call in progress on this thread; calls nest when a call runs
// Python code (a conversion's __float__, a signal handler) that calls
// another.
struct CallFrame {
    PyObject* record = nullptr;  // pybind11's function record, when the name is looked up
    const char* name = nullptr;  // the name, when known at the call
    CallStage stage = CallStage::before_work;
    bool noted = false;
    char note[256];  // valid when `noted`
};

thread_local CallFrame* t_frame = nullptr;

class FrameScope {
public:
    explicit FrameScope(CallFrame& frame) noexcept : previous_(std::exchange(t_frame, &frame)) {}
    ~FrameScope() { t_frame = previous_; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    CallFrame* previous_;
};

// pybind11's dispatcher, which the guard calls; every function of the
// module had it before the guard took its place.
Dispatcher g_dispatcher = nullptr;

// What the guard knows of a function: its name, and whether it reads a
// property, whose whole work is to build its result.
struct GuardedFunction {
    std::string name;
    bool reads = false;
};

// Every guarded function by its function record, made at import and only
// read afterwards: a failing call looks itself up without allocating.
std::unordered_map<PyObject*, GuardedFunction>& guarded_functions() {
    static std::unordered_map<PyObject*, GuardedFunction> table;
    return table;
}

const GuardedFunction* guarded_function_of(const CallFrame& frame) {
    const auto& table = guarded_functions();
    auto found = table.find(frame.record);
    return found == table.end() ? nullptr : &found->second;
}

const char* call_name_of(const CallFrame& frame) {
    if (frame.name != nullptr) return frame.name;
    if (const GuardedFunction* function = guarded_function_of(frame)) return function->name.c_str();
    const auto* record = py::detail::function_record_ptr_from_PyObject(frame.record);
    return record != nullptr && record->name != nullptr ? record->name : "?";
}

bool has_no_text(PyObject* error) {
    PyObject* args = reinterpret_cast<PyBaseExceptionObject*>(error)->args;
    if (args == nullptr || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) == 0) return true;
    if (PyTuple_GET_SIZE(args) != 1) return false;
    PyObject* text = PyTuple_GET_ITEM(args, 0);
    return text == Py_None || (PyUnicode_Check(text) && PyUnicode_GET_LENGTH(text) == 0);
}

// A MemoryError of the argument conversion names the argument alone
// ("argument 'epochs': 36000 items do not fit in memory"); its call is
// added in front.
bool names_an_argument_alone(PyObject* error) {
    PyObject* args = reinterpret_cast<PyBaseExceptionObject*>(error)->args;
    if (args == nullptr || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 1) return false;
    PyObject* text = PyTuple_GET_ITEM(args, 0);
    if (!PyUnicode_Check(text)) return false;
    const char* utf8 = PyUnicode_AsUTF8(text);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return false;
    }
    return std::strncmp(utf8, "argument '", 10) == 0;
}

const char* shortage_of(const CallFrame& frame, bool in_result) {
    if (frame.noted) return frame.note;
    const GuardedFunction* function = frame.name == nullptr ? guarded_function_of(frame) : nullptr;
    in_result = in_result || (function != nullptr && function->reads);
    if (in_result || frame.stage == CallStage::after_work) return "the result's Python objects do not fit in memory";
    if (frame.stage == CallStage::in_work) return "its working storage does not fit in memory";
    return "the storage it needed does not fit in memory";
}

// With the call's error set: an allocation failure that names nothing
// becomes the MemoryError naming the call and what it could not get; any
// other error is left as it is. A MemoryError of NumPy's own class (its
// text names the array's size but not the call) counts as naming nothing.
// pybind11 reports a return value whose conversion ran out of memory as a
// TypeError caused by the MemoryError; that is the result's failure too.
void name_memory_error(const CallFrame& frame) noexcept {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return;
    PyErr_NormalizeException(&type, &value, &traceback);
    const char* what = nullptr;
    if (value != nullptr && PyErr_GivenExceptionMatches(value, PyExc_MemoryError)) {
        const bool own_class = Py_TYPE(value) == reinterpret_cast<PyTypeObject*>(PyExc_MemoryError);
        if (own_class && names_an_argument_alone(value)) {
            PyObject* text = PyTuple_GET_ITEM(reinterpret_cast<PyBaseExceptionObject*>(value)->args, 0);
            PyObject* named = PyUnicode_FromFormat("%s: %U", call_name_of(frame), text);
            if (named == nullptr) {
                // No room even for the longer text: the argument's stands.
                PyErr_Clear();
                PyErr_Restore(type, value, traceback);
                return;
            }
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
            PyErr_SetObject(PyExc_MemoryError, named);
            Py_DECREF(named);
            return;
        }
        if (!own_class || has_no_text(value)) what = shortage_of(frame, false);
    } else if (value != nullptr && PyErr_GivenExceptionMatches(value, PyExc_TypeError)) {
        PyObject* cause = PyException_GetCause(value);
        if (cause != nullptr && PyErr_GivenExceptionMatches(cause, PyExc_MemoryError)) what = shortage_of(frame, true);
        Py_XDECREF(cause);
    }
    if (what == nullptr) {
        PyErr_Restore(type, value, traceback);
        return;
    }
    // The failed call's objects are gone by now; its error goes too, before
    // the new one is made.
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    char text[512];
    std::snprintf(text, sizeof text, "%s: %s", call_name_of(frame), what);
    PyErr_SetString(PyExc_MemoryError, text);
}

// `call()` as the guarded call `frame`: its failure named, if memory's.
template <typename Call>
PyObject* run_guarded(CallFrame& frame, Call&& call) noexcept {
    const FrameScope scope(frame);
    PyObject* result = call();
    if (result == nullptr) name_memory_error(frame);
    return result;
}

PyObject* guarded_dispatch(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    CallFrame frame;
    frame.record = self;
    return run_guarded(frame, [&] { return g_dispatcher(self, args, nargsf, kwnames); });
}

PyCFunction as_method(Dispatcher f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }

// Puts the guard on `obj` when it is a pybind11 function, or on the
// functions it wraps (an instance method, a static or class method, a
// property's accessors), naming them `name`; `reads` for a property's getter.
void guard_object(PyObject* obj, const std::string& name, bool reads = false) {
    if (PyInstanceMethod_Check(obj)) {
        guard_object(PyInstanceMethod_GET_FUNCTION(obj), name, reads);
        return;
    }
    if (PyObject_TypeCheck(obj, &PyStaticMethod_Type) || PyObject_TypeCheck(obj, &PyClassMethod_Type)) {
        py::object function = py::reinterpret_steal<py::object>(PyObject_GetAttrString(obj, "__func__"));
        if (!function) throw py::error_already_set();
        guard_object(function.ptr(), name);
        return;
    }
    if (PyObject_TypeCheck(obj, &PyProperty_Type)) {
        for (const auto& [accessor, getter] : {std::pair{"fget", true}, {"fset", false}, {"fdel", false}}) {
            py::object function = py::reinterpret_steal<py::object>(PyObject_GetAttrString(obj, accessor));
            if (!function) throw py::error_already_set();
            guard_object(function.ptr(), name, getter);
        }
        return;
    }
    if (!PyCFunction_Check(obj)) return;
    PyObject* record = PyCFunction_GET_SELF(obj);
    if (record == nullptr || py::detail::function_record_ptr_from_PyObject(record) == nullptr) return;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(obj)->m_ml;
    if (def->ml_meth != as_method(&guarded_dispatch)) {
        if (g_dispatcher == nullptr) g_dispatcher = reinterpret_cast<Dispatcher>(reinterpret_cast<void (*)()>(def->ml_meth));
        // Anything but pybind11's dispatcher is not ours to wrap.
        if (def->ml_meth != as_method(g_dispatcher)) return;
        def->ml_meth = as_method(&guarded_dispatch);
    }
    guarded_functions().try_emplace(record, GuardedFunction{name, reads});
}

void guard_dict(PyObject* dict, const std::string& prefix, const std::string& constructor) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) continue;
        const char* text = PyUnicode_AsUTF8(key);
        if (text == nullptr) throw py::error_already_set();
        const std::string attribute = text;
        guard_object(value, attribute == "__init__" && !constructor.empty() ? constructor : prefix + attribute);
    }
}

bool class_of_this_module(PyTypeObject* type) {
    PyObject* module = PyDict_GetItemString(type->tp_dict, "__module__");  // borrowed
    if (module == nullptr || !PyUnicode_Check(module)) return false;
    return PyUnicode_CompareWithASCIIString(module, kClassModule) == 0;
}

}  // namespace memory_guard

void guard_memory_errors(py::module_& module) {
    memory_guard::guard_dict(PyModule_GetDict(module.ptr()), "", "");
    std::vector<PyTypeObject*> types;
    py::detail::with_internals([&](py::detail::internals& internals) {
        for (const auto& entry : internals.registered_types_py) types.push_back(entry.first);
    });
    for (PyTypeObject* type : types) {
        if (!memory_guard::class_of_this_module(type)) continue;
        const std::string name = short_type_name(type);
        memory_guard::guard_dict(type->tp_dict, name + ".", name);
    }
}

void note_shortage(const char* format, ...) noexcept {
    memory_guard::CallFrame* frame = memory_guard::t_frame;
    if (frame == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(frame->note, sizeof frame->note, format, args);
    va_end(args);
    frame->noted = true;
}

void note_array_shortage(const char* dtype, std::initializer_list<std::ptrdiff_t> shape,
                         std::size_t item_bytes) noexcept {
    try {
        throw;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_MemoryError)) return;
    } catch (const std::bad_alloc&) {
    } catch (...) {
        return;
    }
    char dims[128] = "";
    std::size_t used = 0;
    std::size_t bytes = item_bytes;
    bool counted = true;
    for (const std::ptrdiff_t extent : shape) {
        if (used < sizeof dims) {
            const int written = std::snprintf(dims + used, sizeof dims - used, "%s%td", used == 0 ? "" : ", ", extent);
            if (written > 0) used += static_cast<std::size_t>(written);
        }
        counted = counted && extent >= 0 && !__builtin_mul_overflow(bytes, static_cast<std::size_t>(extent), &bytes);
    }
    const char* close = shape.size() == 1 ? ",)" : ")";
    // A byte count beyond size_t is NumPy's "too big", never a shortage,
    // but the text does without it all the same.
    if (counted) {
        note_shortage("a %s array of shape (%s%s needs %zu bytes, which do not fit in memory", dtype, dims, close,
                      bytes);
    } else {
        note_shortage("a %s array of shape (%s%s does not fit in memory", dtype, dims, close);
    }
}

PyObject* call_guarded_fast(const char* name, FastEntry entry, PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames) noexcept {
    memory_guard::CallFrame frame;
    frame.name = name;
    return memory_guard::run_guarded(frame, [&] { return entry(self, args, nargs, kwnames); });
}

const char* short_type_name(PyTypeObject* type) noexcept {
    const char* dot = std::strrchr(type->tp_name, '.');
    return dot == nullptr ? type->tp_name : dot + 1;
}

namespace memory_detail {

void enter_work() noexcept {
    if (memory_guard::t_frame != nullptr) memory_guard::t_frame->stage = memory_guard::CallStage::in_work;
}

void leave_work() noexcept {
    if (memory_guard::t_frame != nullptr) memory_guard::t_frame->stage = memory_guard::CallStage::after_work;
}

}  // namespace memory_detail

}  // namespace veldrian::bind
