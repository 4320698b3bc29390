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
// escaping a bound function (instead of a plain RuntimeError).
void register_internal_failure_translator();

}  // namespace veldrian::bind
