// The cache's inter-process lock: an exclusive flock on a fresh open of the
// lock file, which a second open in this process waits for just as another
// process does.
#pragma once

#include <filesystem>

#include "exact_cache/cache.hpp"

namespace veldrian_core::exact_cache::native {

// A held lock. Dropping it unlocks (ignoring a failure) and closes the file.
class ExactCacheGuard {
public:
    ExactCacheGuard(std::filesystem::path stable_path, int lock_fd) : stable_path_(std::move(stable_path)), fd_(lock_fd) {}
    ExactCacheGuard(ExactCacheGuard&& other) noexcept;
    ExactCacheGuard& operator=(ExactCacheGuard&& other) noexcept;
    ExactCacheGuard(const ExactCacheGuard&) = delete;
    ExactCacheGuard& operator=(const ExactCacheGuard&) = delete;
    ~ExactCacheGuard();

    const std::filesystem::path& stable_path() const { return stable_path_; }
    // Unlocks and closes now; the guard holds nothing afterwards.
    void release();

private:
    std::filesystem::path stable_path_;
    int fd_ = -1;
};

}  // namespace veldrian_core::exact_cache::native
