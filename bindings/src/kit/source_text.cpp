#include "kit/source_text.hpp"

#include <Python.h>

#include <cstdint>
#include <vector>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/files.hpp"

namespace veldrian::bind {

namespace {

PendingError::ClassAccessor class_for(SourceKind kind) {
    switch (kind) {
        case SourceKind::Navigation: return &rinex_nav_parse_error_type;
        case SourceKind::Observation: return &rinex_obs_parse_error_type;
        case SourceKind::Clock: return &rinex_clock_parse_error_type;
        default: return &crinex_parse_error_type;
    }
}

}  // namespace

std::optional<std::string> utf8_failure(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
        }
        std::size_t got = 0;
        while (got < need) {
            const std::size_t j = i + 1 + got;
            if (j >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            const unsigned char c = p[j];
            if (c < (got == 0 ? lo : 0x80) || c > (got == 0 ? hi : 0xBF)) {
                return "invalid utf-8 sequence of " + std::to_string(got + 1) + " bytes from index " +
                       std::to_string(i);
            }
            ++got;
        }
        i += need + 1;
    }
    return std::nullopt;
}

std::optional<std::string> source_path(py::handle source) {
    PyObject* fs = PyOS_FSPath(source.ptr());
    if (fs == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    py::object path = py::reinterpret_steal<py::object>(fs);
    if (!PyUnicode_Check(fs)) return std::nullopt;
    PyObject* encoded = PyUnicode_EncodeFSDefault(fs);
    if (encoded == nullptr) throw py::error_already_set();
    py::object bytes = py::reinterpret_steal<py::object>(encoded);
    std::string text(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    // The system call would read the path only up to the first NUL, which
    // names another file; refuse it as the interpreter's own file functions do.
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return text;
}

std::string utf8_text(std::string_view bytes, const char* source_label, SourceKind kind) {
    if (std::optional<std::string> reason = utf8_failure(bytes)) {
        throw PendingError(class_for(kind), std::string(source_label) + " is not UTF-8 text: " + *reason);
    }
    return std::string(bytes);
}

std::string text_from_source(py::handle source, const char* function_name, const char* source_label,
                             SourceKind kind) {
    PyObject* s = source.ptr();
    if (PyBytes_Check(s)) {
        return utf8_text(std::string_view(PyBytes_AS_STRING(s), static_cast<std::size_t>(PyBytes_GET_SIZE(s))),
                         source_label, kind);
    }
    if (PyByteArray_Check(s)) {
        return utf8_text(
            std::string_view(PyByteArray_AS_STRING(s), static_cast<std::size_t>(PyByteArray_GET_SIZE(s))),
            source_label, kind);
    }
    const std::optional<std::string> path = source_path(source);
    if (!path) throw py::value_error(std::string(function_name) + " expects bytes, bytearray, or a path (str/os.PathLike)");
    std::vector<std::uint8_t> content = read_whole_file(*path, OsErrorPath::Omitted);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    // A file that is not UTF-8 fails as the read itself, not as the
    // loader's parse error.
    if (utf8_failure(text)) {
        PyErr_SetString(PyExc_OSError, "stream did not contain valid UTF-8");
        throw py::error_already_set();
    }
    return std::string(text);
}

}  // namespace veldrian::bind
