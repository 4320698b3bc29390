// An unexpected fault inside the binding layer. It never reaches the
// interpreter as a C++ exception: the entry points turn it into the
// module's internal-failure exception.
#pragma once

#include <stdexcept>
#include <string>

namespace veldrian::bind {

class InternalFailure : public std::runtime_error {
public:
    explicit InternalFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace veldrian::bind
