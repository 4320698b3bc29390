#include "output_file/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>
#include <utility>

#include "interrupt/interrupt.hpp"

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

// The longest file name the file system of `dir` takes.
std::size_t name_limit(const fs::path& dir) {
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// The target's name behind a dot, then this process's id and a count; the
// name is cut short where the whole would pass `name_max`, at a UTF-8
// character boundary so that a file left by a crash still lists readably.
std::string temporary_name(std::string_view target_name, std::size_t name_max, unsigned count) {
    const std::string suffix = "." + std::to_string(::getpid()) + "." + std::to_string(count) + ".tmp";
    const std::size_t room = name_max > suffix.size() + 1 ? name_max - suffix.size() - 1 : 0;
    std::size_t keep = target_name.size();
    if (keep > room) {
        keep = room;
        while (keep > 0 && (static_cast<unsigned char>(target_name[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string name = ".";
    name.append(target_name.substr(0, keep));
    return name + suffix;
}

// The temporary file: closed and removed unless it was renamed into place.
struct Temporary {
    fs::path path;
    int fd = -1;
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Gives the temporary file the owner, group and mode of the file it
// replaces. Only a privileged process may hand a file to another user
// (EPERM; EINVAL for an id this user namespace does not map); one that may
// not still sets the group where it is a member of it. Mode bits go last,
// as a change of owner clears the set-id bits.
std::expected<void, Refusal> take_over(int fd, const struct stat& old) {
    const auto refused = [](int error_number) { return error_number == EPERM || error_number == EINVAL; };
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (!refused(errno)) return std::unexpected(os_refusal(errno));
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && !refused(errno)) {
            return std::unexpected(os_refusal(errno));
        }
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return std::unexpected(os_refusal(errno));
    return {};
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

std::expected<void, Refusal> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    auto target = replacement_target(path);
    if (!target) return std::unexpected(std::move(target.error()));
    struct stat old{};
    const bool replacing = ::stat(target->c_str(), &old) == 0;
    if (!replacing && errno != ENOENT) return std::unexpected(os_refusal(errno));
    const fs::path dir = target->has_parent_path() ? target->parent_path() : fs::path(".");
    const std::size_t name_max = name_limit(dir);
    const std::string target_name = target->filename().string();

    // A fresh name opened exclusively. The copy of an existing file starts
    // readable by its owner only and opens up to the old mode once its
    // owner is set, so no one else can open it in between.
    static std::atomic<unsigned> counter{0};
    Temporary temp;
    for (int attempt = 0; temp.fd < 0; ++attempt) {
        fs::path candidate = dir / temporary_name(target_name, name_max, counter++);
        temp.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (temp.fd >= 0) {
            temp.path = std::move(candidate);
        } else if (errno != EEXIST || attempt > 100) {
            return std::unexpected(os_refusal(errno));
        }
    }
    if (replacing) {
        if (auto ok = take_over(temp.fd, old); !ok) return ok;
    }
    // Written a piece at a time, the caller's check polled between pieces: a
    // store of hundreds of megabytes takes a second or more, and a write to
    // a regular file is not cut short by a signal. Abandoned, the temporary
    // file goes with `temp`.
    constexpr std::size_t kBytesPerPoll = std::size_t{16} << 20;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        interrupt::poll();
        const std::size_t piece = std::min(left, kBytesPerPoll);
        const ssize_t written = interrupt::restarting([&] { return ::write(temp.fd, p, piece); });
        if (written < 0) return std::unexpected(os_refusal(errno));
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(std::exchange(temp.fd, -1)) != 0) return std::unexpected(os_refusal(errno));
    if (::rename(temp.path.c_str(), target->c_str()) != 0) return std::unexpected(os_refusal(errno));
    temp.path.clear();
    return {};
}

}  // namespace veldrian_core::output_file
