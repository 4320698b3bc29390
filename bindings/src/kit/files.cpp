#include "kit/files.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "compression.hpp"
#include "error.hpp"
#include "interrupt/interrupt.hpp"
#include "kit/gil.hpp"

namespace veldrian::bind {

namespace py = pybind11;

namespace {

// What the read came to, taken out from under the released lock: the
// content, or the errno of the failing call, or content memory cannot hold.
struct ReadOutcome {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    bool too_big = false;
};

// Reads to the end into `out.bytes`, or sets `out.error`.
void read_all(int fd, ReadOutcome& out) {
    // Sized once from the file's length (one byte more sees a file that
    // grew), so a regular file is read by one call into one buffer, neither
    // grown nor copied.
    std::vector<std::uint8_t>& bytes = out.bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (bytes.size() == used) bytes.resize(used + 65536 + bytes.size() / 2);
        const ssize_t n = veldrian_core::interrupt::restarting(
            [&] { return ::read(fd, bytes.data() + used, bytes.size() - used); });
        if (n < 0) {
            out.error = errno;
            return;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
}

// Opens and reads the file; runs without the interpreter lock.
ReadOutcome read_unlocked(const std::string& path) {
    ReadOutcome out;
    const int fd = veldrian_core::interrupt::restarting([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    try {
        read_all(fd, out);
    } catch (const std::bad_alloc&) {
        out.too_big = true;
    } catch (const std::length_error&) {
        out.too_big = true;
    }
    // The buffer is gone by the time an error is made, so there is memory
    // to make it with.
    if (out.error != 0 || out.too_big) std::vector<std::uint8_t>().swap(out.bytes);
    return out;
}

}  // namespace

[[noreturn]] void raise_os_error_naming(int err, const std::string& path) {
    errno = err;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

std::vector<std::uint8_t> read_whole_file(const std::string& path, const char* call) {
    ReadOutcome read = interruptible_without_gil([&] { return read_unlocked(path); });
    if (read.error != 0) raise_os_error_naming(read.error, path);
    if (read.too_big) raise_file_does_not_fit(path, call);
    return std::move(read.bytes);
}

namespace {

[[noreturn]] void raise_read_failure(const veldrian::Error& error) {
    PyErr_SetString(PyExc_ValueError, error.display().c_str());
    throw py::error_already_set();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> inflated_if_gzip(std::span<const std::uint8_t> bytes) {
    if (!veldrian::starts_as_gzip(bytes)) return std::nullopt;
    auto inflated = interruptible_without_gil([&] { return veldrian::inflate_if_gzip(bytes); });
    if (!inflated) raise_read_failure(inflated.error());
    return std::move(*inflated);
}

std::vector<std::uint8_t> read_source_file(const std::string& path, const char* call) {
    std::vector<std::uint8_t> content = read_whole_file(path, call);
    if (!veldrian::starts_as_gzip(content) && veldrian::has_gzip_extension(path)) {
        auto refused = veldrian::decode_gzip_members(content, veldrian::kGzipFileReadLimit,
                                                     veldrian::kGzipDecompressedLimit);
        raise_read_failure(veldrian::Error{veldrian::error_case::FileRead{
            veldrian::IoError::from_gzip(std::move(refused.error()))}});
    }
    if (auto inflated = inflated_if_gzip(content)) return std::move(*inflated);
    return content;
}

// The path as Python shows it: the file-system decoding of its bytes, in
// its repr, so an undecodable byte reads as its surrogate escape.
[[noreturn]] void raise_file_does_not_fit(const std::string& path, const char* call) {
    py::object text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!text) throw py::error_already_set();
    const std::string message =
        std::string(call) + ": " + py::repr(text).cast<std::string>() + " does not fit in memory";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

}  // namespace veldrian::bind
