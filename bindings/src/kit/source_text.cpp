#include "kit/source_text.hpp"

#include <Python.h>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/files.hpp"

namespace veldrian::bind {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

PendingError::ClassAccessor kind_class(SourceKind kind) {
    switch (kind) {
        case SourceKind::Navigation: return &rinex_nav_parse_error_type;
        case SourceKind::Observation: return &rinex_obs_parse_error_type;
        case SourceKind::Clock: return &rinex_clock_parse_error_type;
        default: return &crinex_parse_error_type;
    }
}

}  // namespace

std::optional<Utf8Failure> utf8_failure(std::string_view bytes) {
    const auto* v = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char first = v[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        auto fail = [&](std::size_t len) { return Utf8Failure{start, len}; };
        std::size_t width = 0;
        if (first >= 0xC2 && first <= 0xDF) width = 2;
        else if (first >= 0xE0 && first <= 0xEF) width = 3;
        else if (first >= 0xF0 && first <= 0xF4) width = 4;
        if (width == 0) return fail(1);
        if (i + 1 >= n) return fail(0);
        const unsigned char second = v[i + 1];
        bool second_ok = false;
        if (width == 2) {
            second_ok = is_continuation(second);
        } else if (width == 3) {
            second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                        (first >= 0xE1 && first <= 0xEC && is_continuation(second)) ||
                        (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                        (first >= 0xEE && is_continuation(second));
        } else {
            second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                        (first >= 0xF1 && first <= 0xF3 && is_continuation(second)) ||
                        (first == 0xF4 && second >= 0x80 && second <= 0x8F);
        }
        if (!second_ok) return fail(1);
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return fail(0);
            if (!is_continuation(v[i + k])) return fail(k);
        }
        i += width;
    }
    return std::nullopt;
}

std::string utf8_text(std::string_view bytes, const char* source_label, SourceKind kind) {
    if (auto failure = utf8_failure(bytes)) {
        std::string reason =
            failure->error_len == 0
                ? "incomplete utf-8 byte sequence from index " + std::to_string(failure->valid_up_to)
                : "invalid utf-8 sequence of " + std::to_string(failure->error_len) + " bytes from index " +
                      std::to_string(failure->valid_up_to);
        throw PendingError(kind_class(kind), std::string(source_label) + " is not UTF-8 text: " + reason);
    }
    return std::string(bytes);
}

std::string text_from_source(py::handle source, const char* function_name, const char* source_label,
                             SourceKind kind) {
    PyObject* obj = source.ptr();
    if (PyBytes_Check(obj)) {
        return utf8_text(std::string_view(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj))),
                         source_label, kind);
    }
    if (PyByteArray_Check(obj)) {
        return utf8_text(
            std::string_view(PyByteArray_AS_STRING(obj), static_cast<std::size_t>(PyByteArray_GET_SIZE(obj))),
            source_label, kind);
    }
    PyObject* fs = PyOS_FSPath(obj);
    std::string path;
    if (fs != nullptr) {
        py::object holder = py::reinterpret_steal<py::object>(fs);
        if (PyUnicode_Check(fs)) {
            PyObject* encoded = PyUnicode_EncodeFSDefault(fs);
            if (encoded != nullptr) {
                py::object enc = py::reinterpret_steal<py::object>(encoded);
                path.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
            } else {
                fs = nullptr;
            }
        } else if (PyBytes_Check(fs)) {
            path.assign(PyBytes_AS_STRING(fs), static_cast<std::size_t>(PyBytes_GET_SIZE(fs)));
        } else {
            fs = nullptr;
        }
    }
    if (fs == nullptr) {
        PyErr_Clear();
        throw py::value_error(std::string(function_name) + " expects bytes, bytearray, or a path (str/os.PathLike)");
    }
    std::vector<std::uint8_t> content = read_whole_file(path, OsErrorPath::Named);
    const std::string_view bytes(reinterpret_cast<const char*>(content.data()), content.size());
    if (utf8_failure(bytes)) {
        PyErr_SetString(PyExc_OSError, "stream did not contain valid UTF-8");
        throw py::error_already_set();
    }
    return std::string(bytes);
}

}  // namespace veldrian::bind
