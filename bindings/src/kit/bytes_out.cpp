/*
 * Allocates a Python bytes object at its final size, then fills it in 16 MiB slices with the
 * interpreter lock released, polling for an interrupt before each slice.
 */
#include "kit/bytes_out.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kit/gil.hpp"

namespace veldrian::bind {

namespace {

// A few milliseconds of copying.
constexpr std::size_t kBytesPerPoll = std::size_t{1} << 24;

}  // namespace

py::bytes bytes_copied_without_gil(std::span<const std::uint8_t> bytes) {
    auto out =
        py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes.size())));
    if (!out) throw py::error_already_set();
    char* target = PyBytes_AS_STRING(out.ptr());
    interruptible_without_gil([&] {
        for (std::size_t at = 0; at < bytes.size(); at += kBytesPerPoll) {
            veldrian_core::interrupt::poll();
            // The last slice is cut to what remains; empty input never enters the loop.
            std::memcpy(target + at, bytes.data() + at, std::min(kBytesPerPoll, bytes.size() - at));
        }
    });
    return out;
}

}  // namespace veldrian::bind
