#include "kit/source_text.hpp"

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "format/utf8.hpp"
#include "kit/files.hpp"
#include "kit/fs_path.hpp"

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

// A copy of `bytes`, with `ascii` telling whether they are all ASCII (and so
// UTF-8 without further test). Each block is tested in its copy while that
// is still in cache, so a text is read from memory once rather than once for
// the test and again for the copy. Anything else goes to the full UTF-8
// check, which alone words a refusal.
std::string copy_noting_ascii(std::string_view bytes, bool& ascii) {
    constexpr std::size_t kBlock = 8192;
    std::string out;
    ascii = true;
    out.resize_and_overwrite(bytes.size(), [&](char* dst, std::size_t n) {
        std::size_t at = 0;
        while (at < n && ascii) {
            const std::size_t len = std::min(kBlock, n - at);
            std::memcpy(dst + at, bytes.data() + at, len);
            ascii = veldrian_core::format::all_ascii(std::string_view(dst + at, len));
            at += len;
        }
        if (at < n) std::memcpy(dst + at, bytes.data() + at, n - at);
        return n;
    });
    return out;
}

}  // namespace

std::string fs_encoded(py::handle text) {
    PyObject* encoded = PyUnicode_EncodeFSDefault(text.ptr());
    if (encoded == nullptr) throw py::error_already_set();
    py::object bytes = py::reinterpret_steal<py::object>(encoded);
    std::string out(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    if (out.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return out;
}

std::optional<std::string> utf8_failure(std::string_view bytes) { return veldrian_core::format::utf8_error(bytes); }

std::optional<std::string> source_path(py::handle source) {
    PyObject* fs = PyOS_FSPath(source.ptr());
    if (fs == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    py::object path = py::reinterpret_steal<py::object>(fs);
    if (!PyUnicode_Check(fs)) return std::nullopt;
    return fs_encoded(path);
}

namespace {

// The refusal of content that is not UTF-8, whether it came as bytes or
// from a file: the loader's parse error, with the offset of the first bad
// byte.
void check_utf8(std::string_view bytes, bool ascii, const char* source_label, SourceKind kind) {
    if (ascii) return;
    if (std::optional<std::string> reason = utf8_failure(bytes)) {
        throw PendingError(class_for(kind), std::string(source_label) + " is not UTF-8 text: " + *reason);
    }
}

}  // namespace

std::string utf8_text(std::string_view bytes, const char* source_label, SourceKind kind) {
    bool ascii = true;
    std::string out = copy_noting_ascii(bytes, ascii);
    check_utf8(bytes, ascii, source_label, kind);
    return out;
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
    std::vector<std::uint8_t> content = read_whole_file(*path, function_name, OsErrorPath::Omitted);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    bool ascii = true;
    std::string out;
    try {
        out = copy_noting_ascii(text, ascii);
    } catch (const std::bad_alloc&) {
        content = {};
        raise_file_does_not_fit(*path, function_name);
    }
    check_utf8(text, ascii, source_label, kind);
    return out;
}

}  // namespace veldrian::bind
