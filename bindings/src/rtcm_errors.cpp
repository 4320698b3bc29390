/*
 * Turns core errors into pending Python exceptions: an encode refusal becomes an exception
 * instance with extra attributes, and other errors become a parse error holding their text.
 */
#include "rtcm_errors.hpp"

#include "core_error_detail.hpp"
#include "exceptions.hpp"

namespace veldrian::bind {

namespace ce = veldrian_core::error;

PendingError to_rtcm_err(ce::Error error) { return PendingError(&rtcm_parse_error_type, error.display()); }

PendingError to_rtcm_encode_err(ce::Error error) {
    std::string message;
    if (const auto* e = error.get_if<ce::SbasEncode>()) {
        message = e->error->display();
    } else if (const auto* e = error.get_if<ce::RtcmEncode>()) {
        message = e->error->display();
    } else {
        return to_rtcm_err(std::move(error));
    }
    py::gil_scoped_acquire gil;
    try {
        // `error` is still whole here: the message was copied out of it, and only the early return
        // moves it away.
        auto [kind, details] = core_error_nested_fields(error);
        py::object exception = rtcm_encode_error_type()(utf8_str(message));
        exception.attr("kind") = utf8_str(kind);
        exception.attr("details") = std::move(details);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
