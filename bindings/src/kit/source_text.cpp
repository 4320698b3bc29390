#include "kit/source_text.hpp"

#include <Python.h>

#include <climits>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "interrupt/interrupt.hpp"
#include "kit/files.hpp"
#include "kit/fs_path.hpp"
#include "kit/gil.hpp"
#include "kit/source_bytes.hpp"

namespace veldrian::bind {

namespace {

// The longest path the system opens, in bytes.
constexpr std::size_t kLongestPath = PATH_MAX;

// Copies `bytes` to `dst`, polling between blocks: a text of hundreds of
// megabytes takes a good part of a second.
void copy_polling(std::string_view bytes, char* dst) {
    constexpr std::size_t kBlock = 524288;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        veldrian_core::interrupt::poll();
        std::memcpy(dst + at, bytes.data() + at, std::min(kBlock, bytes.size() - at));
    }
}

// A string of `size` bytes whose content is left for the caller to write.
std::string unwritten(std::size_t size) {
    std::string out;
    out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    return out;
}

}  // namespace

namespace {

// The refusal of a file's content handed over where a path belongs (a str
// read from the file, say): no system opens a name of more than PATH_MAX
// bytes, and no product file is named with a line break. The message shows
// the text's start only, however long it is.
void refuse_content_as_path(py::handle text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
        PyErr_Clear();
        return;  // undecodable names (surrogate escapes) are paths
    }
    const std::string_view chars(data, static_cast<std::size_t>(size));
    const bool line_break = chars.find_first_of("\r\n") != std::string_view::npos;
    if (!line_break && chars.size() <= kLongestPath) return;
    const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
    constexpr Py_ssize_t kShown = 40;
    py::object start = py::reinterpret_steal<py::object>(PyUnicode_Substring(text.ptr(), 0, kShown));
    if (!start) throw py::error_already_set();
    const std::string shown = py::repr(start).cast<std::string>() + (length > kShown ? "..." : "");
    throw py::value_error("a text of " + std::to_string(length) + " characters" +
                          (line_break ? " with line breaks" : "") + " is not a path (" + shown +
                          "); content is taken as bytes: pass it encoded, or pass the file's path");
}

}  // namespace

std::string fs_encoded(py::handle text) {
    refuse_content_as_path(text);
    PyObject* encoded = PyUnicode_EncodeFSDefault(text.ptr());
    if (encoded == nullptr) throw py::error_already_set();
    py::object bytes = py::reinterpret_steal<py::object>(encoded);
    std::string out(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    if (out.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return out;
}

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

// A copy of bytes nobody can change while the lock is let go (a bytes
// object, a file's content read here): hundreds of megabytes are copied
// without it, so other threads run meanwhile, and Ctrl-C stops the copy.
// `out` is sized beforehand, with the lock, so a text that does not fit is
// refused as the argument's storage.
std::string unchanging_copy(std::string_view bytes, std::string out) {
    interruptible_without_gil([&] { copy_polling(bytes, out.data()); });
    return out;
}

}  // namespace

std::string text_from_source(py::handle source, const char* function_name) {
    PyObject* s = source.ptr();
    std::vector<std::uint8_t> content;
    std::optional<std::string> path;
    if (PyBytes_Check(s) || PyByteArray_Check(s)) {
        const bool immutable = PyBytes_Check(s) != 0;
        const std::span<const std::uint8_t> given =
            immutable ? byte_span(PyBytes_AS_STRING(s), PyBytes_GET_SIZE(s))
                      : byte_span(PyByteArray_AS_STRING(s), PyByteArray_GET_SIZE(s));
        std::optional<std::vector<std::uint8_t>> inflated = immutable ? inflated_if_gzip(given) : inflated_if_gzip(copy_if_gzip(given));
        const std::string_view bytes(reinterpret_cast<const char*>(given.data()), given.size());
        if (!inflated && immutable) return unchanging_copy(bytes, unwritten(bytes.size()));
        // Another thread could resize a bytearray while the lock was let
        // go: it is copied holding the lock.
        if (!inflated) return std::string(bytes);
        content = std::move(*inflated);
    } else {
        path = source_path(source);
        if (!path) {
            throw py::value_error(std::string(function_name) + " expects bytes, bytearray, or a path (str/os.PathLike)");
        }
        content = read_source_file(*path, function_name);
    }
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    std::string out;
    try {
        out = unwritten(text.size());
    } catch (const std::bad_alloc&) {
        content = {};
        if (!path) throw;
        raise_file_does_not_fit(*path, function_name);
    }
    return unchanging_copy(text, std::move(out));
}

}  // namespace veldrian::bind
