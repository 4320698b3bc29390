#include "exact_cache/native/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "exact_cache/native/fd.hpp"
#include "error/error.hpp"

namespace veldrian_core::exact_cache::native {

namespace fs = std::filesystem;

namespace {

// 0 or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The parent as the walk upwards sees it: none above the root and above
// the empty path that a relative name ends in.
std::optional<fs::path> parent_of(const fs::path& path) {
    if (path.empty() || path == path.root_path()) return std::nullopt;
    return path.parent_path();
}

bool is_dir(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Something other than a directory where one is needed: creating below it
// would fail with "File exists" or "Not a directory", naming neither the
// path nor the fault.
std::unexpected<ExactCacheError> not_a_directory(const fs::path& path) {
    return std::unexpected(ExactCacheError::io("create directory", error::path_display(path) + " is not a directory"));
}

}  // namespace

Result<void> sync_directory(const fs::path& path) {
    const Fd fd(open_retrying(path.c_str(), O_RDONLY));
    if (!fd) return std::unexpected(ExactCacheError::io_errno("sync directory", errno));
    if (::fsync(fd.get()) != 0) return std::unexpected(ExactCacheError::io_errno("sync directory", errno));
    return {};
}

Result<void> durable_create_dir_all(const fs::path& path) {
    std::vector<fs::path> missing;
    std::optional<fs::path> cursor = path;
    struct stat st{};
    while (cursor) {
        if (::stat(cursor->c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return not_a_directory(*cursor);
            break;
        }
        const int err = errno;
        // Only a name with nothing behind it can be created; a link loop or
        // a refused look-up is reported for the path it concerns.
        if (err != ENOENT && err != ENOTDIR) {
            return std::unexpected(ExactCacheError::io(
                "create directory", error::path_display(*cursor) + ": " + ExactCacheError::os_error_text(err)));
        }
        missing.push_back(*cursor);
        cursor = parent_of(*cursor);
    }
    if (!missing.empty() && !parent_of(missing.back())) {
        return std::unexpected(ExactCacheError::invalid_commit("cache directory parent"));
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            const int err = errno;
            // A name that exists but did not look up is a dangling link.
            if (err == EEXIST && !is_dir(*it)) return not_a_directory(*it);
            if (err != EEXIST) return std::unexpected(ExactCacheError::io_errno("create directory", err));
        }
        fs::path parent = *parent_of(*it);
        // A relative top directory's parent is the current directory.
        if (parent.empty()) parent = ".";
        if (auto ok = sync_directory(parent); !ok) return ok;
    }
    return {};
}

Result<void> write_exclusive(const fs::path& path, std::string_view bytes) {
    const Fd fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd) return std::unexpected(ExactCacheError::io_errno("create immutable file", errno));
    if (const int err = write_all(fd.get(), bytes)) {
        return std::unexpected(ExactCacheError::io_errno("write immutable file", err));
    }
    if (::fsync(fd.get()) != 0) return std::unexpected(ExactCacheError::io_errno("sync immutable file", errno));
    return {};
}

Result<bool> write_exclusive_if_absent(const fs::path& path, std::string_view bytes) {
    const Fd fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd) {
        if (errno == EEXIST) return false;
        return std::unexpected(ExactCacheError::io_errno("create in-flight marker", errno));
    }
    if (const int err = write_all(fd.get(), bytes)) {
        remove_file_quietly(path);
        return std::unexpected(ExactCacheError::io_errno("write in-flight marker", err));
    }
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        remove_file_quietly(path);
        return std::unexpected(ExactCacheError::io_errno("sync in-flight marker", err));
    }
    return true;
}

std::expected<std::string, int> read_whole(const fs::path& path) {
    const Fd fd(open_retrying(path.c_str(), O_RDONLY));
    if (!fd) return std::unexpected(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    // The size is a hint: the loop reads to the end whatever it is. One
    // spare byte lets the final read see the end without growing the text,
    // and the buffer is never zero-filled first: products are megabytes.
    std::string out;
    std::size_t capacity = (st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0) + 1;
    std::size_t done = 0;
    int failure = 0;
    while (true) {
        out.resize_and_overwrite(capacity, [&](char* buffer, std::size_t) {
            while (done < capacity) {
                const ssize_t n = ::read(fd.get(), buffer + done, capacity - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failure = errno;
                    break;
                }
                if (n == 0) break;
                done += static_cast<std::size_t>(n);
            }
            return done;
        });
        if (failure != 0) return std::unexpected(failure);
        if (done < capacity) break;
        capacity += 4096;  // the file grew while it was read
    }
    return out;
}

void remove_tree_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void remove_file_quietly(const fs::path& path) { ::unlink(path.c_str()); }

}  // namespace veldrian_core::exact_cache::native
