#include "kit/gil.hpp"
#include "kit/object_lists.hpp"
#include "kit/shutdown.hpp"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <new>
#include <time.h>
#include <unistd.h>

namespace veldrian::bind {

namespace {

bool interpreter_shutting_down() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// The thread that runs Python's exit functions, and so shuts the
// interpreter down; 0 until then (no thread has that identity).
std::atomic<unsigned long> g_shutting_down_thread{0};

// Whether this thread must wait for the process's exit instead of taking
// the lock back. The thread shutting the interpreter down may let the lock
// go and take it back (a finalizer that calls us): Python gives it the lock,
// and parking it would hang the exit for good.
bool must_wait_for_exit() noexcept {
    return interpreter_shutting_down() &&
           g_shutting_down_thread.load(std::memory_order_acquire) != PyThread_get_thread_ident();
}

// The thread waits here until the process's exit ends it. It holds no lock
// of ours, and whatever its frames hold stays as it is.
[[noreturn]] void park() noexcept {
    for (;;) pause();
}

// `take()`, a call that takes the lock back or runs Python's code with it.
// Asked once the interpreter shuts down, Python ends the thread by a forced
// unwind (pthread_exit): it is caught here, where no frame of ours has been
// left yet, and the thread parks inside the handler, which therefore never
// ends (an unwind caught and not thrown on aborts the process).
template <typename Take>
auto or_park(Take&& take) noexcept {
    try {
        return take();
    } catch (abi::__forced_unwind&) {
        park();
    }
}

}  // namespace

namespace gil_detail {

void restore(PyThreadState* state) noexcept {
    if (must_wait_for_exit()) park();
    // Shutting down may begin while this thread waits for the lock.
    or_park([state] { PyEval_RestoreThread(state); });
}

}  // namespace gil_detail

namespace {

// This thread's state, as the interpreter's record of thread states holds
// it; null for a thread Python never saw, and for every thread once that
// record is dropped, at the very end of the interpreter's shutdown.
PyThreadState* own_thread_state() noexcept { return PyGILState_GetThisThreadState(); }

// Whether this thread holds the lock. PyGILState_Check cannot be asked:
// once the record is dropped it answers yes for every thread.
bool holds_the_lock(PyThreadState* own) noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return own != nullptr && own == PyThreadState_GetUnchecked();
#else
    return own != nullptr && own == _PyThreadState_UncheckedGet();
#endif
}

}  // namespace

LockHeld::LockHeld() noexcept {
    PyThreadState* const own = own_thread_state();
    // A thread holding the lock keeps it: only the one shutting the
    // interpreter down holds it then, and it must go on.
    if (holds_the_lock(own)) {
        state_ = PyGILState_Ensure();
        return;
    }
    if (own == nullptr) {
        if (must_wait_for_exit()) park();
        state_ = or_park([] { return PyGILState_Ensure(); });
        return;
    }
    // A thread that let the lock go takes it back with its own state, as
    // `LockReleased` does: once shutting down begins, that state may be
    // freed, and PyGILState_Ensure would look it up or, once the record is
    // dropped, make a new one for an interpreter that is gone. Then the
    // record is asked, holding the lock, only to count this hold, which
    // the destructor's release takes back together with the lock.
    gil_detail::restore(own);
    PyGILState_Ensure();
    state_ = PyGILState_UNLOCKED;
}

void watch_for_shutdown() noexcept {
    PyObject* const atexit = PyImport_ImportModule("atexit");
    PyObject* const register_exit = atexit == nullptr ? nullptr : PyObject_GetAttrString(atexit, "register");
    static PyMethodDef note{"_note_shutting_down_thread",
                            [](PyObject*, PyObject*) -> PyObject* {
                                g_shutting_down_thread.store(PyThread_get_thread_ident(), std::memory_order_release);
                                Py_RETURN_NONE;
                            },
                            METH_NOARGS, nullptr};
    PyObject* const function = register_exit == nullptr ? nullptr : PyCFunction_New(&note, nullptr);
    PyObject* const registered = function == nullptr ? nullptr : PyObject_CallOneArg(register_exit, function);
    if (registered == nullptr) PyErr_Clear();
    Py_XDECREF(registered);
    Py_XDECREF(function);
    Py_XDECREF(register_exit);
    Py_XDECREF(atexit);
}

const pybind11::detail::type_info* bound_type_info(const std::type_info& type) {
    const pybind11::detail::type_info* const tinfo = pybind11::detail::get_type_info(type);
    if (tinfo == nullptr) pybind11::pybind11_fail("owned_object: the value's class is not bound");
    return tinfo;
}

pybind11::object adopt_owned(const pybind11::detail::type_info* tinfo, void* value, void (*destroy)(void*)) {
    namespace pd = pybind11::detail;
    PyObject* const made = pd::make_new_instance(tinfo->type);
    if (made == nullptr) {
        destroy(value);
        throw pybind11::error_already_set();
    }
    auto object = pybind11::reinterpret_steal<pybind11::object>(made);
    auto* const instance = reinterpret_cast<pd::instance*>(made);
    pd::value_and_holder v_h = instance->get_value_and_holder(tinfo);
    v_h.value_ptr() = value;
    instance->owned = true;
    // Marked as entered, the holder is made without entering the table;
    // unmarked, freeing it does not look for it there.
    v_h.set_instance_registered(true);
    try {
        tinfo->init_instance(instance, nullptr);
    } catch (...) {
        v_h.set_instance_registered(false);
        throw;
    }
    v_h.set_instance_registered(false);
    return object;
}

namespace {

// sys.getswitchinterval(), which a program may have changed; Python's
// default when it cannot be read.
std::chrono::steady_clock::duration switch_interval() noexcept {
    constexpr std::chrono::milliseconds kPythonDefault{5};
    PyObject* const get = PySys_GetObject("getswitchinterval");
    if (get == nullptr) return kPythonDefault;
    PyObject* const value = PyObject_CallNoArgs(get);
    const double seconds = value == nullptr ? -1.0 : PyFloat_AsDouble(value);
    Py_XDECREF(value);
    if (!(seconds > 0.0) || seconds > 1.0) {
        PyErr_Clear();
        return kPythonDefault;
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

LockTurns::LockTurns() noexcept : period_(2 * switch_interval()), next_(std::chrono::steady_clock::now() + period_) {}

void LockTurns::take_turn() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    {
        const LockReleased others_run;
    }
    next_ = std::chrono::steady_clock::now() + period_;
}

namespace {

// The Python error left pending by the failure that ended a list (a
// pybind11 wrapper whose object the interpreter could not make reports it
// with the interpreter's MemoryError still set), kept aside while the list
// is freed: freeing calls the interpreter, whose calls must not meet a
// pending error (one that returns a value over it replaces it with a
// SystemError), and a slice that cannot be freed clears its own.
class ErrorKeptAside {
public:
    ErrorKeptAside() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~ErrorKeptAside() {
        if (type_ != nullptr) PyErr_Restore(type_, value_, traceback_);
    }
    ErrorKeptAside(const ErrorKeptAside&) = delete;
    ErrorKeptAside& operator=(const ErrorKeptAside&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

}  // namespace

void free_in_turns(pybind11::list& out, std::size_t count) noexcept {
    constexpr std::size_t kSlice = 256;
    const ErrorKeptAside failure;
    // The places not filled go first, so that no slice moves them down.
    if (PyList_SetSlice(out.ptr(), static_cast<Py_ssize_t>(count), PyList_GET_SIZE(out.ptr()), nullptr) != 0) {
        PyErr_Clear();
        return;
    }
    LockTurns turns;
    for (std::size_t freed = 0; freed < count; freed += kSlice) {
        const std::size_t end = count - freed;
        const std::size_t begin = end > kSlice ? end - kSlice : 0;
        if (PyList_SetSlice(out.ptr(), static_cast<Py_ssize_t>(begin), static_cast<Py_ssize_t>(end), nullptr) != 0) {
            // No memory for the slice's bookkeeping: the list's own end
            // frees the rest.
            PyErr_Clear();
            return;
        }
        turns.between_items(freed + kSlice);
    }
}

pybind11::object call_python(pybind11::handle callable, pybind11::handle argument) {
    PyObject* result = or_park([&] { return PyObject_CallOneArg(callable.ptr(), argument.ptr()); });
    if (result == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::object>(result);
}

bool truth_of(pybind11::handle value) {
    const int truth = or_park([&] { return PyObject_IsTrue(value.ptr()); });
    if (truth < 0) throw pybind11::error_already_set();
    return truth != 0;
}

}  // namespace veldrian::bind

namespace veldrian::bind::gil_detail {

namespace {

// Often enough that Ctrl-C feels immediate, seldom enough that taking the
// lock back costs nothing beside the work.
constexpr std::chrono::milliseconds kSignalPollInterval{50};

// The coarse clock (a few milliseconds' resolution) is read in a fifth of
// the time of the fine one, and the integrators poll every few steps.
std::chrono::nanoseconds coarse_now() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

void SignalPoll::run(void* self) {
    SignalPoll& poll = *static_cast<SignalPoll*>(self);
    const auto now = coarse_now();
    if (now < poll.next_) return;
    poll.next_ = now + kSignalPollInterval;
    run_now(self);
}

void raise_pending_signal() {
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
}

void SignalPoll::run_now(void*) {
    int raised = 0;
    {
        const LockHeld lock;
        raised = PyErr_CheckSignals();
    }
    if (raised != 0) throw SignalRaised{};
}

}  // namespace veldrian::bind::gil_detail
