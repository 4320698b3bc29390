/*
 * Builds the byte holders behind ArtifactBytes, pairing a view with whatever keeps its memory
 * alive. Owned buffers and file mappings sit behind a shared pointer, so copies share them and the
 * last one frees them; borrowed bytes have no keeper. Mapping a file goes through open, fstat and
 * mmap in turn, with small guard classes releasing the descriptor and the mapping.
 */
#include "artifact_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::artifact_bytes {
namespace {

struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;

    Mapping(void* a, std::size_t n) noexcept : address(a), length(n) {}
    // A copy would unmap the same range twice.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (address != nullptr) ::munmap(address, length);
    }
};

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Must be called straight after the failing call. In a return statement it runs before the
// descriptor's destructor, so close cannot overwrite errno first.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

ArtifactBytes ArtifactBytes::owned(std::vector<std::uint8_t> bytes) {
    auto keeper = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // The view is taken from the vector in its final heap location, before keeper is moved away;
    // moving the pointer leaves that vector where it is.
    std::span<const std::uint8_t> view(keeper->data(), keeper->size());
    return ArtifactBytes(Kind::Owned, std::move(keeper), view);
}

ArtifactBytes ArtifactBytes::borrowed(std::span<const std::uint8_t> bytes) noexcept {
    return ArtifactBytes(Kind::Borrowed, nullptr, bytes);
}

std::expected<ArtifactBytes, std::error_code> map_file_read_only(const std::filesystem::path& path) {
    Descriptor fd(interrupt::restarting([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (fd.get() < 0) return std::unexpected(last_error());

    struct stat st {};
    // Asks the open descriptor rather than the path, so the length belongs to the file being
    // mapped even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
    // A directory opens read-only, and the mapping would fail with a
    // misleading "No such device".
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()));
    // The negative test is needed on its own: -1 cast to 64 bits equals the largest 64-bit size_t
    // and so would not exceed it.
    if (st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::size_t>::max()) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    const auto length = static_cast<std::size_t>(st.st_size);
    // The system refuses a zero-length mapping; an empty file is simply an
    // empty range.
    if (length == 0) return ArtifactBytes(ArtifactBytes::Kind::Mapped, nullptr, {});

    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (address == MAP_FAILED) return std::unexpected(last_error());

    std::shared_ptr<const Mapping> keeper;
    try {
        keeper = std::make_shared<const Mapping>(address, length);
    } catch (const std::bad_alloc&) {
        ::munmap(address, length);
        // No Mapping exists yet at this point, so the range had to be released by hand.
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    std::span<const std::uint8_t> view(static_cast<const std::uint8_t*>(address), length);
    return ArtifactBytes(ArtifactBytes::Kind::Mapped, std::move(keeper), view);
}

}  // namespace veldrian_core::artifact_bytes
