#include "kit/files.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace veldrian::bind {

namespace py = pybind11;

namespace {

// The subclass OSError(errno, text) would pick, made with the one message.
[[noreturn]] void raise_coded_os_error(int err) {
    const std::string message = std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
    py::object probe = py::reinterpret_borrow<py::object>(PyExc_OSError)(err, message);
    py::object cls = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr())));
    py::object instance = cls(message);
    PyErr_SetObject(cls.ptr(), instance.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_os_error(const std::string& path, OsErrorPath naming) {
    if (naming == OsErrorPath::Coded) raise_coded_os_error(errno);
    if (naming == OsErrorPath::Named) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    } else {
        PyErr_SetFromErrno(PyExc_OSError);
    }
    throw py::error_already_set();
}

std::vector<std::uint8_t> read_all(int fd, const std::string& path, OsErrorPath naming) {
    // Sized once from the file's length (one byte more sees a file that
    // grew), so a regular file is read by one call into one buffer, neither
    // grown nor copied.
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    }
    std::size_t used = 0;
    for (;;) {
        if (bytes.size() == used) bytes.resize(used + 65536 + bytes.size() / 2);
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            raise_os_error(path, naming);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> read_whole_file(const std::string& path, const char* call, OsErrorPath naming) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raise_os_error(path, naming);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // The buffer is gone by the time the error is made, so there is memory
    // to make it with.
    try {
        return read_all(fd, path, naming);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    raise_file_does_not_fit(path, call);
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
