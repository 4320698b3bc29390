// Whole files read for the extension's path arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldrian::bind {

// How a failure's OSError is made: without the path, naming the path as
// its filename, or (Coded) as the errno's OSError subclass whose only
// argument is "<system text> (os error N)", with no errno attribute set.
enum class OsErrorPath { Omitted, Named, Coded };

// The whole file at `path`, read with plain reads: no size limit and no
// decompression (a compressed file is returned as it is). The open and the
// reads run without the interpreter lock, so other threads go on while a
// slow file is read, and a signal whose handler raises (Ctrl-C's
// KeyboardInterrupt) ends a blocked open or read with that exception. A
// failing open or read raises OSError from errno (py::error_already_set),
// naming `path` when asked. Content that memory cannot hold (a huge file, or a device that
// never ends) raises MemoryError "{call}: {path!r} does not fit in memory",
// `call` being the Python function that reads it.
std::vector<std::uint8_t> read_whole_file(const std::string& path, const char* call, OsErrorPath naming);

// That MemoryError, for a copy of a file's content that memory cannot hold.
[[noreturn]] void raise_file_does_not_fit(const std::string& path, const char* call);

}  // namespace veldrian::bind
