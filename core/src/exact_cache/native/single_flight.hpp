// Single flight: of the processes that need a missing product, exactly one
// becomes its owner and fetches it while the others wait for the commit,
// taking over when the owner's marker and heartbeat stop changing.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "exact_cache/cache.hpp"
#include "exact_cache/native/duration.hpp"

namespace veldrian_core::exact_cache::native {

struct ExactCacheSingleFlightOptions {
    Duration poll_interval = Duration::from_millis(50);
    Duration heartbeat_interval = Duration::from_secs(5);
    Duration liveness_timeout = Duration::from_secs(30);
    Duration wait_timeout = Duration::from_secs(1800);

    // All positive, and a heartbeat inside every liveness window.
    bool valid() const;
    Result<void> validate() const;
};

// A waiter's memory of what it saw: when it started, when the observed
// state last changed, and that state's digest.
class ExactCacheSingleFlightWait {
public:
    enum class Decision : std::uint8_t { Sleep, Stale, TimedOut };
    struct Outcome {
        Decision decision = Decision::Sleep;
        Duration sleep;  // for Sleep
    };

    explicit ExactCacheSingleFlightWait(Duration started_at) : started_at_(started_at), changed_at_(started_at) {}

    // `state` is any bytes that summarise the observed state.
    Result<Outcome> observe(Duration now, std::string_view state, const ExactCacheSingleFlightOptions& options);
    // The same with the state already digested.
    Result<Outcome> observe_digest(Duration now, const std::array<std::uint8_t, 32>& digest,
                                   const ExactCacheSingleFlightOptions& options);

private:
    Duration started_at_;
    Duration changed_at_;
    std::optional<std::array<std::uint8_t, 32>> last_digest_;
};

// Shared by an owner and its heartbeat thread.
class HeartbeatControl {
public:
    // Waits up to `interval` for a stop; returns whether stopped.
    bool wait(Duration interval);
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

// The thread's name in this program; the operating system is given a
// shortened form because Linux keeps at most 15 characters.
inline constexpr std::string_view kHeartbeatThreadName = "exact-cache-heartbeat";
inline constexpr const char* kHeartbeatThreadOsName = "exact-cache-hb";

// The single-flight owner of a product. Its background thread grows the
// heartbeat file every heartbeat interval until `publish`, `close` or
// destruction, each of which stops and joins the thread first.
class ExactCacheOwner {
public:
    ExactCacheOwner(ExactProductCache cache, std::string token, ExactCacheSingleFlightOptions options);
    ExactCacheOwner(const ExactCacheOwner&) = delete;
    ExactCacheOwner& operator=(const ExactCacheOwner&) = delete;
    // Releases the in-flight marker unless published (see `close`).
    ~ExactCacheOwner();

    const std::string& token() const { return token_; }
    bool heartbeat_failed() const { return heartbeat_failed_->load(); }

    // One heartbeat now; OwnershipLost once any heartbeat has failed.
    Result<void> heartbeat();
    // Stops the thread, commits the three contents under the lock and
    // releases the marker. The owner is closed afterwards whatever the
    // outcome.
    Result<CommittedExactCacheEntry> publish(std::string_view product, std::string_view archive,
                                             std::string_view provenance);
    // The same without copying the contents into the result.
    Result<PublishedExactCacheEntry> publish_files(std::string_view product, std::string_view archive,
                                                   std::string_view provenance);
    // Stops and joins the heartbeat thread; a second call only stops.
    void stop_heartbeat();
    // Stops the thread and, unless published, releases the marker if the
    // lock is free at once. Idempotent.
    void close();

private:
    ExactProductCache cache_;
    std::string token_;
    ExactCacheSingleFlightOptions options_;
    std::shared_ptr<HeartbeatControl> control_;
    std::shared_ptr<std::atomic<bool>> heartbeat_failed_;
    std::thread thread_;
    bool released_ = false;
    bool closed_ = false;
};

// The result of opening: the committed entry, or this caller's ownership.
class ExactCacheOpen {
public:
    static ExactCacheOpen committed(CommittedExactCacheEntry entry) { return ExactCacheOpen(std::move(entry)); }
    static ExactCacheOpen owner(std::unique_ptr<ExactCacheOwner> owner) { return ExactCacheOpen(std::move(owner)); }

    bool is_committed() const { return std::holds_alternative<CommittedExactCacheEntry>(value_); }
    CommittedExactCacheEntry& entry() { return std::get<CommittedExactCacheEntry>(value_); }
    std::unique_ptr<ExactCacheOwner>& owner() { return std::get<std::unique_ptr<ExactCacheOwner>>(value_); }

private:
    explicit ExactCacheOpen(CommittedExactCacheEntry entry) : value_(std::move(entry)) {}
    explicit ExactCacheOpen(std::unique_ptr<ExactCacheOwner> owner) : value_(std::move(owner)) {}
    std::variant<CommittedExactCacheEntry, std::unique_ptr<ExactCacheOwner>> value_;
};

}  // namespace veldrian_core::exact_cache::native
