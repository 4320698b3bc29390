/*
 * Elects one owner for a missing product and lets the other callers wait for its commit.
 * `open_single_flight` alternates unlocked reads of the cache and the in-flight state with brief
 * attempts under the lock, while `ExactCacheSingleFlightWait` judges from successive digests
 * whether to sleep, take over or give up. An `ExactCacheOwner` keeps its marker alive from a
 * background thread that shares a `HeartbeatControl` and a failure flag with it. Publishing joins
 * that thread first, then checks the token, commits and releases the marker under one lock.
 */
#include "exact_cache/native/single_flight.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "exact_cache/native/inflight.hpp"
#include "exact_cache/native/lock.hpp"
#include "hash/sha256.hpp"

namespace veldrian_core::exact_cache {

namespace native {

bool ExactCacheSingleFlightOptions::valid() const {
    // The last comparison is strict: with a liveness timeout of 30 s a heartbeat interval of 30 s
    // is refused, since a waiter could call the owner stale just as its first beat falls due.
    return !poll_interval.is_zero() && !heartbeat_interval.is_zero() && !liveness_timeout.is_zero() &&
           !wait_timeout.is_zero() && heartbeat_interval < liveness_timeout;
}

Result<void> ExactCacheSingleFlightOptions::validate() const {
    if (!valid()) return std::unexpected(ExactCacheError::invalid_single_flight_options());
    return {};
}

Result<ExactCacheSingleFlightWait::Outcome> ExactCacheSingleFlightWait::observe(
    Duration now, std::string_view state, const ExactCacheSingleFlightOptions& options) {
    // Checked here as well as in `observe_digest`, so bad options are refused before the state is
    // hashed.
    if (auto ok = options.validate(); !ok) return std::unexpected(ok.error());
    return observe_digest(now, hash::sha256(std::span(reinterpret_cast<const std::uint8_t*>(state.data()), state.size())),
                          options);
}

// Staleness is counted from the moment this waiter first saw the digest, not from a time written
// by the owner, so clocks of different processes are never compared. With a 30 s liveness timeout,
// a digest first seen at 10 s and still the same at 40 s gives `Stale`; a different one at 39 s
// restarts the count.
Result<ExactCacheSingleFlightWait::Outcome> ExactCacheSingleFlightWait::observe_digest(
    Duration now, const std::array<std::uint8_t, 32>& digest, const ExactCacheSingleFlightOptions& options) {
    if (auto ok = options.validate(); !ok) return std::unexpected(ok.error());
    Duration stable{};
    // The first call has no earlier digest and so takes the other branch, leaving `stable` at
    // zero.
    if (last_digest_ && *last_digest_ == digest) {
        stable = saturating_sub(now, changed_at_);
    } else {
        last_digest_ = digest;
        changed_at_ = now;
    }
    // A dead owner found at the very end of the wait is still taken over.
    if (stable >= options.liveness_timeout) return Outcome{Decision::Stale, {}};
    const Duration waited = saturating_sub(now, started_at_);
    if (waited >= options.wait_timeout) return Outcome{Decision::TimedOut, {}};
    // Both remainders are above zero because the returns above took the cases where a limit was
    // reached. If the state has been stable for 29.98 s of 30 s, the sleep is 20 ms instead of the
    // 50 ms poll, so the next look falls on the limit.
    const Duration sleep = std::min({options.poll_interval, saturating_sub(options.wait_timeout, waited),
                                     saturating_sub(options.liveness_timeout, stable)});
    return Outcome{Decision::Sleep, sleep};
}

bool HeartbeatControl::wait(Duration interval) {
    std::unique_lock lock(mutex_);
    // The predicate covers a stop that came before the wait as well as spurious wake-ups. A false
    // result therefore means that the whole interval passed and a heartbeat is due.
    changed_.wait_for(lock, to_chrono(interval), [&] { return stopped_; });
    return stopped_;
}

void HeartbeatControl::stop() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a waiter which has just tested the flag cannot miss the
        // notification. It is never reset, so later waits return at once.
        stopped_ = true;
    }
    changed_.notify_all();
}

ExactCacheOwner::ExactCacheOwner(ExactProductCache cache, std::string token, ExactCacheSingleFlightOptions options)
    : cache_(std::move(cache)),
      token_(std::move(token)),
      options_(options),
      control_(std::make_shared<HeartbeatControl>()),
      heartbeat_failed_(std::make_shared<std::atomic<bool>>(false)) {
    try {
        // The thread captures copies and shared pointers rather than `this`, so it reads no member
        // of the owner. The first heartbeat comes one full interval after the start.
        thread_ = std::thread([cache = cache_, token = token_, interval = options_.heartbeat_interval,
                               control = control_, failed = heartbeat_failed_] {
            try {
                while (!control->wait(interval)) {
                    if (!cache.refresh_inflight_heartbeat(token)) {
                        // One failed refresh ends the thread without a retry, and the flag stays
                        // set for the life of the owner.
                        failed->store(true);
                        return;
                    }
                }
            } catch (...) {
                // An abnormal end of the thread loses the ownership as a
                // failed heartbeat does.
                failed->store(true);
            }
        });
        // Named from here, so the name is in place once the owner exists.
        ::pthread_setname_np(thread_.native_handle(), kHeartbeatThreadOsName);
    } catch (const std::system_error&) {
        // The owner still exists when no thread could be started, but it counts as having lost its
        // ownership: `heartbeat` and `publish_files` then refuse.
        heartbeat_failed_->store(true);
    }
}

ExactCacheOwner::~ExactCacheOwner() { close(); }

void ExactCacheOwner::stop_heartbeat() {
    control_->stop();
    // The join waits for a refresh already under way. A thread that never started or was joined
    // before is not joinable and is skipped.
    if (thread_.joinable()) thread_.join();
}

Result<void> ExactCacheOwner::heartbeat() {
    if (heartbeat_failed_->load()) return std::unexpected(ExactCacheError::ownership_lost());
    auto ok = cache_.refresh_inflight_heartbeat(token_);
    // The call that fails returns its own error; later calls return OwnershipLost from the check
    // above.
    if (!ok) heartbeat_failed_->store(true);
    return ok;
}

Result<CommittedExactCacheEntry> ExactCacheOwner::publish(std::string_view product, std::string_view archive,
                                                          std::string_view provenance) {
    auto files = publish_files(product, archive, provenance);
    if (!files) return std::unexpected(files.error());
    return committed_entry(std::move(*files), product, archive, provenance);
}

Result<PublishedExactCacheEntry> ExactCacheOwner::publish_files(std::string_view product, std::string_view archive,
                                                                std::string_view provenance) {
    if (closed_) return std::unexpected(ExactCacheError::ownership_lost());
    // Joining comes before the flag is read, so a failure in the thread's last refresh is seen
    // below.
    stop_heartbeat();
    // Collecting the outcome in a lambda sends early returns through `close` as well, and destroys
    // the guard before it.
    auto result = [&]() -> Result<PublishedExactCacheEntry> {
        if (heartbeat_failed_->load()) return std::unexpected(ExactCacheError::ownership_lost());
        auto guard = cache_.lock(options_.wait_timeout);
        if (!guard) return std::unexpected(guard.error());
        // Asked under the lock because a waiter may have retired this marker and claimed its own.
        // Retiring and claiming also take a guard, so the answer holds while the files are
        // published.
        auto current = cache_.inflight_token_is_current(token_);
        if (!current) return std::unexpected(current.error());
        if (!*current) return std::unexpected(ExactCacheError::ownership_lost());
        auto entry = cache_.publish_files(*guard, product, archive, provenance);
        if (!entry) return std::unexpected(entry.error());
        // If this release fails, the caller gets the error although the files were published;
        // `released_` stays false and `close` tries the release once more.
        if (auto released = cache_.release_inflight(*guard, token_); !released) {
            return std::unexpected(released.error());
        }
        released_ = true;
        return entry;
    }();
    // The lock of the publication is released by now; closing may need it.
    close();
    return result;
}

void ExactCacheOwner::close() {
    if (closed_) return;
    closed_ = true;
    stop_heartbeat();
    if (released_) return;
    // A zero timeout keeps the destructor from waiting for the lock. A marker left behind no
    // longer changes, so waiters take it over after their liveness timeout.
    auto guard = cache_.lock(Duration{});
    if (guard) static_cast<void>(cache_.release_inflight(*guard, token_));
}

}  // namespace native

using native::Duration;
using native::ExactCacheOpen;
using native::ExactCacheOwner;
using native::ExactCacheSingleFlightWait;

Result<ExactCacheOpen> ExactProductCache::open_single_flight(
    const native::ExactCacheSingleFlightOptions& options) const {
    const Duration start = native::monotonic_now();
    const auto elapsed = [&] { return native::saturating_sub(native::monotonic_now(), start); };
    if (auto ok = options.validate(); !ok) return std::unexpected(ok.error());
    // Waiting time counts from here; `start` is just the zero point of the clock that the lambdas
    // share.
    const Duration base = elapsed();
    ExactCacheSingleFlightWait wait(base);
    const auto waited = [&](Duration now) { return native::saturating_sub(now, base); };
    const auto pause = [&](Duration now) {
        // The nap is cut to what is left of the wait: 20 ms before the timeout it lasts 20 ms, not
        // the full poll interval.
        native::sleep_for(std::min(options.poll_interval, native::saturating_sub(options.wait_timeout, waited(now))));
    };
    // One attempt under the lock, never waited for: a committed entry that
    // landed meanwhile, else the ownership when the in-flight state is still
    // what was seen (none, or exactly the `stale` state, which is retired
    // first); nothing when the lock is busy or the state moved on.
    const auto take_under_lock =
        [&](const native::InflightSnapshot* stale) -> Result<std::optional<ExactCacheOpen>> {
        auto guard = lock(Duration{});
        if (!guard) {
            if (guard.error().kind() != ExactCacheError::Kind::LockTimeout) return std::unexpected(guard.error());
            return std::nullopt;
        }
        auto entry = read();
        if (!entry) return std::unexpected(entry.error());
        if (*entry) return ExactCacheOpen::committed(std::move(**entry));
        auto again = read_inflight_snapshot();
        if (!again) return std::unexpected(again.error());
        if (stale == nullptr ? !*again : (*again && **again == *stale)) {
            bool claimable = true;
            if (stale != nullptr) {
                // Retiring may report that nothing was retired; then no claim is made and the
                // caller polls again.
                auto retired = retire_inflight(*guard, *stale);
                if (!retired) return std::unexpected(retired.error());
                claimable = *retired;
            }
            if (claimable) {
                auto token = claim_inflight(*guard);
                if (!token) return std::unexpected(token.error());
                if (*token) {
                    auto owner =
                        ExactCacheOpen::owner(std::make_unique<ExactCacheOwner>(*this, std::move(**token), options));
                    // The owner and its heartbeat thread exist before the lock is given up.
                    guard->release();
                    return owner;
                }
            }
        }
        guard->release();
        return std::nullopt;
    };

    // A product already committed is returned from this read without touching the lock.
    auto first = read();
    if (!first) return std::unexpected(first.error());
    if (*first) return ExactCacheOpen::committed(std::move(**first));

    while (true) {
        const Duration now = elapsed();
        auto snapshot = read_inflight_snapshot();
        if (!snapshot) return std::unexpected(snapshot.error());
        if (!*snapshot) {
            auto taken = take_under_lock(nullptr);
            if (!taken) return std::unexpected(taken.error());
            if (*taken) return std::move(**taken);
            // Tested after the attempt, so even a caller whose time is up has tried once in this
            // pass to become the owner.
            if (waited(now) >= options.wait_timeout) return std::unexpected(ExactCacheError::inflight_timeout());
            pause(now);
        } else {
            // The snapshot digest is the observed state itself: one SHA-256
            // per pass.
            auto outcome = wait.observe_digest(now, native::snapshot_digest(**snapshot), options);
            if (!outcome) return std::unexpected(outcome.error());
            if (outcome->decision == ExactCacheSingleFlightWait::Decision::TimedOut) {
                return std::unexpected(ExactCacheError::inflight_timeout());
            }
            if (outcome->decision == ExactCacheSingleFlightWait::Decision::Sleep) {
                native::sleep_for(outcome->sleep);
            } else {
                // Only the very state judged stale is retired: an owner whose
                // heartbeat landed meanwhile is left alone.
                auto taken = take_under_lock(&**snapshot);
                if (!taken) return std::unexpected(taken.error());
                if (*taken) return std::move(**taken);
                // The clock is read again because the attempt itself took time that `now` does not
                // include.
                const Duration later = elapsed();
                if (waited(later) >= options.wait_timeout) {
                    return std::unexpected(ExactCacheError::inflight_timeout());
                }
                pause(later);
            }
        }
        // Reading after the pause finds the entry of an owner that published and released its
        // marker meanwhile, before the next pass could take the missing marker for a free claim.
        auto entry = read();
        if (!entry) return std::unexpected(entry.error());
        if (*entry) return ExactCacheOpen::committed(std::move(**entry));
    }
}

}  // namespace veldrian_core::exact_cache
