// The `unix_compress` binding module: the private structural check of
// Unix `compress` (.Z) products for the Python package that fetches and
// decompresses them.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "registry.hpp"
#include "unix_compress.hpp"

namespace veldrian::bind {
namespace {

void validate_unix_compress(py::object archive) {
    if (!PyBytes_Check(archive.ptr())) {
        // Raises the argument error for anything that is not `bytes`.
        arg_bytes(archive, "archive");
    }
    // Borrowed in place: an archive can be large and the check copies nothing.
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(archive.ptr()));
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(archive.ptr()));
    if (!veldrian_core::unix_compress::is_valid(std::span<const std::uint8_t>(data, size))) {
        throw py::value_error("invalid or truncated Unix-compress product");
    }
}

}  // namespace

void register_unix_compress(py::module_& module) {
    add_function(module, "_validate_unix_compress", &validate_unix_compress,
                 "_validate_unix_compress(archive)\n--\n\n", py::arg("archive"));
}

}  // namespace veldrian::bind
