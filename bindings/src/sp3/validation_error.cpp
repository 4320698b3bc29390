/*
 * Builds a ValueError instance from the message, hangs four text attributes on it and returns it
 * as a PendingError instead of throwing.
 */
#include "sp3/validation_error.hpp"

#include "kit/repr.hpp"

namespace veldrian::bind {

PendingError validation_error(std::string_view kind, std::string_view field, std::string_view reason,
                              const std::string& message, double value) {
    try {
        py::object exception = value_error_class()(utf8_str(message));
        const auto set = [&](const char* name, std::string_view text) {
            try {
                py::setattr(exception, name, utf8_str(text));
            } catch (py::error_already_set&) {
            }
        };
        set("kind", kind);
        set("field", field);
        set("value", debug_float(value));
        set("reason", reason);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        // `set` swallows its own Python errors, so what lands here is mainly a failure to build
        // the exception.
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
