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
#include "kit/gil.hpp"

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

// Copies `bytes` to `dst` and tells whether they are all ASCII (and so
// UTF-8 without further test). Each block is tested in its copy while that
// is still in cache, so a text is read from memory once rather than once for
// the test and again for the copy. Anything else goes to the full UTF-8
// check, which alone words a refusal. Polls between blocks: a text of
// hundreds of megabytes takes a good part of a second.
bool copy_noting_ascii(std::string_view bytes, char* dst) {
    constexpr std::size_t kBlock = 8192;
    constexpr std::size_t kBlocksPerPoll = 64;
    bool ascii = true;
    for (std::size_t at = 0, block = 0; at < bytes.size(); at += kBlock, ++block) {
        if (block % kBlocksPerPoll == 0) veldrian_core::interrupt::poll();
        const std::size_t len = std::min(kBlock, bytes.size() - at);
        std::memcpy(dst + at, bytes.data() + at, len);
        if (ascii) ascii = veldrian_core::format::all_ascii(std::string_view(dst + at, len));
    }
    return ascii;
}

// A string of `size` bytes whose content is left for the caller to write.
std::string unwritten(std::size_t size) {
    std::string out;
    out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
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
    std::string out = unwritten(bytes.size());
    const bool ascii = copy_noting_ascii(bytes, out.data());
    check_utf8(bytes, ascii, source_label, kind);
    return out;
}

namespace {

// `utf8_text` of bytes nobody can change while the lock is let go (a bytes
// object, a file's content read here): the copy and the check of hundreds
// of megabytes run without it, so other threads run meanwhile, and Ctrl-C
// stops them. `out` is sized beforehand, with the lock, so a text that does
// not fit is refused as the argument's storage.
std::string unchanging_utf8_text(std::string_view bytes, std::string out, const char* source_label,
                                 SourceKind kind) {
    const std::optional<std::string> failure = interruptible_without_gil([&]() -> std::optional<std::string> {
        if (copy_noting_ascii(bytes, out.data())) return std::nullopt;
        return utf8_failure(bytes);
    });
    if (failure) throw PendingError(class_for(kind), std::string(source_label) + " is not UTF-8 text: " + *failure);
    return out;
}

}  // namespace

std::string text_from_source(py::handle source, const char* function_name, const char* source_label,
                             SourceKind kind) {
    PyObject* s = source.ptr();
    if (PyBytes_Check(s)) {
        const std::string_view bytes(PyBytes_AS_STRING(s), static_cast<std::size_t>(PyBytes_GET_SIZE(s)));
        return unchanging_utf8_text(bytes, unwritten(bytes.size()), source_label, kind);
    }
    // Another thread could resize a bytearray while the lock was let go: it
    // is copied holding the lock.
    if (PyByteArray_Check(s)) {
        return utf8_text(
            std::string_view(PyByteArray_AS_STRING(s), static_cast<std::size_t>(PyByteArray_GET_SIZE(s))),
            source_label, kind);
    }
    const std::optional<std::string> path = source_path(source);
    if (!path) throw py::value_error(std::string(function_name) + " expects bytes, bytearray, or a path (str/os.PathLike)");
    std::vector<std::uint8_t> content = read_whole_file(*path, function_name);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    std::string out;
    try {
        out = unwritten(text.size());
    } catch (const std::bad_alloc&) {
        content = {};
        raise_file_does_not_fit(*path, function_name);
    }
    return unchanging_utf8_text(text, std::move(out), source_label, kind);
}

}  // namespace veldrian::bind
