// Whole files read for the extension's path arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldrian::bind {

// The whole file at `path`, read with plain reads: no size limit and no
// decompression (a compressed file is returned as it is). The open and the
// reads run without the interpreter lock, so other threads go on while a
// slow file is read, and a signal whose handler raises (Ctrl-C's
// KeyboardInterrupt) ends a blocked open or read with that exception. A
// failing open or read raises OSError from errno (py::error_already_set)
// naming `path`, as the interpreter's own open() does. Content that memory cannot hold (a huge file, or a device that
// never ends) raises MemoryError "{call}: {path!r} does not fit in memory",
// `call` being the Python function that reads it.
std::vector<std::uint8_t> read_whole_file(const std::string& path, const char* call);

// A loader's content inflated when it is gzip (it starts 1f 8b, as every
// gzip member does), as the product reader inflates a file; none for any
// other content, which is read where it lies. The inflation runs without
// the interpreter lock; a refusal raises ValueError "product file read
// failed: gzip member 0 ...".
std::optional<std::vector<std::uint8_t>> inflated_if_gzip(std::span<const std::uint8_t> bytes);
// A copy of gzip content (a bytearray, which another thread could resize
// while the inflation lets the lock go); empty for any other content.
inline std::vector<std::uint8_t> copy_if_gzip(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return {};
    return {bytes.begin(), bytes.end()};
}

// `read_whole_file` of a loader's path, inflated when the file is gzip by
// its first bytes or by its ".gz" name (a ".gz" file that is not gzip is
// refused as above).
std::vector<std::uint8_t> read_source_file(const std::string& path, const char* call);

// The OSError subclass the interpreter picks for `err`, with the errno,
// the system's text and `path` (decoded as the file system encodes names)
// as its filename: "[Errno 2] No such file or directory: 'x.sp3'".
[[noreturn]] void raise_os_error_naming(int err, const std::string& path);

// That MemoryError, for a copy of a file's content that memory cannot hold.
[[noreturn]] void raise_file_does_not_fit(const std::string& path, const char* call);

}  // namespace veldrian::bind
