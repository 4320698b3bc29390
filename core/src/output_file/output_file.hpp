// The file that a writer replacing a caller's path must put its result on.
// Writers go through a temporary file and a rename so that a failed write
// leaves the old file whole; a rename, though, replaces whatever directory
// entry the name holds: it would turn a symbolic link into a plain file and
// put a plain file where a device node, FIFO or socket was.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace veldrian_core::output_file {

// Why a caller's path cannot be replaced. `error_number` is the errno of a
// failed look-up (its text in `reason`), or 0 when the path exists as
// something other than a regular file (`reason` says what, e.g. "is a FIFO,
// not a regular file").
struct Refusal {
    int error_number = 0;
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

// `path`, or the final target of the chain of symbolic links it starts,
// which need not exist yet (a dangling link's target is what gets created).
// The temporary file belongs in the returned path's directory: the rename
// must land on the target, and leave the links pointing at it.
std::expected<std::filesystem::path, Refusal> replacement_target(const std::filesystem::path& path);

}  // namespace veldrian_core::output_file
