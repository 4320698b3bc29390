#include "output_file/output_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace veldrian_core::output_file {

namespace fs = std::filesystem;

namespace {

// The kernel's own bound on a chain of links in one look-up.
constexpr int kMaxLinks = 40;

Refusal os_refusal(int error_number) {
    return Refusal{error_number, std::error_code(error_number, std::generic_category()).message()};
}

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "a special file";
}

}  // namespace

std::expected<fs::path, Refusal> replacement_target(const fs::path& path) {
    fs::path current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st{};
        if (::lstat(current.c_str(), &st) != 0) {
            // Not there yet: the rename creates it. A missing directory on
            // the way fails later, when the temporary file is created.
            if (errno == ENOENT) return current;
            return std::unexpected(os_refusal(errno));
        }
        if (S_ISREG(st.st_mode)) return current;
        if (!S_ISLNK(st.st_mode)) {
            return std::unexpected(Refusal{0, "is " + kind_of(st.st_mode) + ", not a regular file"});
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return std::unexpected(os_refusal(ec.value()));
        // A relative target is read from the link's own directory.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::unexpected(os_refusal(ELOOP));
}

}  // namespace veldrian_core::output_file
