// An unexpected fault inside the binding layer. It never reaches the
// interpreter as a C++ exception: the entry points turn it into the
// module's internal-failure exception, a SystemError carrying the message.
#pragma once

#include <stdexcept>
#include <string>

namespace veldrian::bind {

class InternalFailure : public std::runtime_error {
public:
    explicit InternalFailure(const std::string& message) : std::runtime_error(message) {}
};

// Sets the internal-failure exception with `message` as the current error.
void set_internal_failure(const char* message);

// Makes pybind11 raise the internal-failure exception for an InternalFailure
// escaping a bound function (instead of a plain RuntimeError), TypeError for
// a cast that failed, and MemoryError for an allocation refused, including a
// pybind11 object the interpreter could not make and a thread that could
// not start. The guard of the call names that MemoryError
// (kit/memory_errors.hpp).
void register_internal_failure_translator();

// Call only inside a catch block: sets the Python error for the exception in
// flight, as the translator above and pybind11's own do. A Python error is
// restored; a failed cast is TypeError; an allocation refused (bad_alloc, a
// size beyond what a container can hold, a pybind11 object the interpreter
// could not make, or a thread that could not start) MemoryError; pybind11's
// builtin exceptions their own class; std::invalid_argument, domain_error
// and range_error ValueError, out_of_range IndexError, overflow_error
// OverflowError; a deliberate std::runtime_error RuntimeError; anything else
// the internal failure.
void set_error_from_current_exception() noexcept;

}  // namespace veldrian::bind
