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
// decompression (a compressed file is returned as it is). A failing open
// or read raises OSError from errno (py::error_already_set), naming `path`
// when asked.
std::vector<std::uint8_t> read_whole_file(const std::string& path, OsErrorPath naming);

}  // namespace veldrian::bind
