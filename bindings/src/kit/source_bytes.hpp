// The byte sources of the binary and text `load_*` functions that parse
// bytes themselves: bytes, a bytearray or a path, read whole.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/source_text.hpp"

namespace veldrian::bind {

namespace py = pybind11;

inline std::span<const std::uint8_t> byte_span(const char* data, Py_ssize_t size) {
    return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

// bytes cannot change, so they are always read in place; a bytearray could
// be resized by another thread while a reader has let the interpreter lock
// go, so such a reader takes a copy.
enum class ByteArrayRead { InPlace, Copied };

// `read(std::span<const std::uint8_t>)` over the source's bytes: bytes and
// bytearray (or subclasses) as their content, anything the path protocol
// accepts as a path whose file `call` reads whole (its OSError naming the
// file); gzip content, given or read, inflated first (`inflated_if_gzip`). Anything else raises ValueError "{call} expects bytes, bytearray,
// or a path (str/os.PathLike)".
template <class Read>
decltype(auto) read_source_bytes(py::handle source, const char* call, ByteArrayRead bytearray, Read&& read) {
    PyObject* s = source.ptr();
    if (PyBytes_Check(s) || PyByteArray_Check(s)) {
        const bool immutable = PyBytes_Check(s) != 0;
        const std::span<const std::uint8_t> bytes = immutable
                                                        ? byte_span(PyBytes_AS_STRING(s), PyBytes_GET_SIZE(s))
                                                        : byte_span(PyByteArray_AS_STRING(s), PyByteArray_GET_SIZE(s));
        if (auto inflated = immutable ? inflated_if_gzip(bytes) : inflated_if_gzip(copy_if_gzip(bytes))) return read(std::span<const std::uint8_t>(*inflated));
        if (immutable || bytearray == ByteArrayRead::InPlace) return read(bytes);
        const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        return read(std::span<const std::uint8_t>(copy));
    }
    const std::optional<std::string> path = source_path(source);
    if (!path) throw py::value_error(std::string(call) + " expects bytes, bytearray, or a path (str/os.PathLike)");
    const std::vector<std::uint8_t> content = read_source_file(*path, call);
    return read(std::span<const std::uint8_t>(content));
}

}  // namespace veldrian::bind
