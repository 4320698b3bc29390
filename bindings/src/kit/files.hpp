// Whole files read for the extension's path arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldrian::bind {

// Whether a failure's OSError carries the path as its filename.
enum class OsErrorPath { Omitted, Named };

// The whole file at `path`, read with plain reads: no size limit and no
// decompression (a compressed file is returned as it is). A failing open
// or read raises OSError from errno (py::error_already_set), naming `path`
// when asked.
std::vector<std::uint8_t> read_whole_file(const std::string& path, OsErrorPath naming);

}  // namespace veldrian::bind
