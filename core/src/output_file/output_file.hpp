// The file that a writer replacing a caller's path must put its result on.
// Writers go through a temporary file and a rename so that a failed write
// leaves the old file whole; a rename, though, replaces whatever directory
// entry the name holds: it would turn a symbolic link into a plain file and
// put a plain file where a device node, FIFO or socket was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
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

// Puts `bytes` at `path` in place of the regular file there, if any: they
// go to a temporary file in the directory of `replacement_target(path)`,
// which is then renamed over that target. A failed write leaves the old file
// whole and removes the temporary one; a reader that mapped the old file
// keeps its bytes. The new file keeps the old one's mode, and its owner and
// group as far as this process may set them, so a private file stays
// private; a file that was not there gets the mode of any new file (0666
// less the umask). The temporary name fits the directory's name limit
// whenever the target's own name does. Refusals are those of
// `replacement_target`, or the errno of the step that failed. The write
// polls the caller's interrupt check (interrupt/interrupt.hpp) as it goes;
// what the check throws leaves the old file whole too.
std::expected<void, Refusal> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace veldrian_core::output_file
