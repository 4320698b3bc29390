#include "parallel/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::parallel {

namespace {

// How often a caller waiting on the pool's threads runs its stop check.
constexpr std::chrono::milliseconds kCallerPollInterval{20};

}  // namespace

// Outside the anonymous namespace: WorkerPool::State, which has external
// linkage, holds batches.
namespace pool_detail {

// Thrown through the polls of a batch's bodies once the batch is abandoned;
// caught by the pool, never seen by its callers.
struct Abandoned {};

// One batch in flight. Indices are claimed in chunks from `next`; the
// batch is complete when `finished` reaches `count`.
struct Batch {
    std::size_t count = 0;
    std::size_t chunk = 1;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;  // guards `error`, `error_index` and the completion wait
    std::condition_variable done;
    std::exception_ptr error;
    std::size_t error_index = 0;
    // The stop check of the calling thread, run on that thread only; empty
    // when the caller has none, and the batch then always runs to its end.
    interrupt::Check caller_check;
    // What the caller's check threw; written by the calling thread before it
    // raises `abandoned`, read by it after the batch completes.
    std::exception_ptr stop;
    std::atomic<bool> abandoned{false};

    bool stoppable() const noexcept { return caller_check.check != nullptr; }

    // The check of the pool's threads while they work on a stoppable batch.
    static void leave_if_abandoned(void* self) {
        if (static_cast<Batch*>(self)->abandoned.load(std::memory_order_acquire)) throw Abandoned{};
    }

    // The check of the calling thread: its own check, whose first throw
    // abandons the batch.
    static void poll_caller(void* self) {
        Batch& batch = *static_cast<Batch*>(self);
        leave_if_abandoned(self);
        try {
            batch.caller_check.check(batch.caller_check.context);
        } catch (...) {
            batch.stop = std::current_exception();
            batch.abandoned.store(true, std::memory_order_release);
            throw Abandoned{};
        }
    }

    // Runs claimed chunks until none is left; the calling thread also polls
    // between its chunks, so bodies that never poll still let it stop. The
    // indices of an abandoned batch are claimed and skipped.
    void work(bool caller) {
        for (;;) {
            const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) return;
            const std::size_t end = std::min(count, begin + chunk);
            for (std::size_t i = begin; i < end && !abandoned.load(std::memory_order_relaxed); ++i) {
                try {
                    (*body)(i);
                } catch (const Abandoned&) {
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error || i < error_index) {
                        error = std::current_exception();
                        error_index = i;
                    }
                }
            }
            const std::size_t claimed = end - begin;
            if (finished.fetch_add(claimed, std::memory_order_acq_rel) + claimed == count) {
                std::lock_guard lock(mutex);
                done.notify_all();
            }
            if (caller && stoppable()) poll_quietly();
        }
    }
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= count; }
    bool complete() const { return finished.load(std::memory_order_acquire) == count; }

    // On the calling thread, under its batch check: a stop is kept in
    // `stop` and ends the batch, not the caller's loop.
    static void poll_quietly() {
        try {
            interrupt::poll();
        } catch (const Abandoned&) {
        }
    }
};

}  // namespace pool_detail

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<pool_detail::Batch>> queue;  // batches that may still have unclaimed indices
    bool stopping = false;
    std::vector<std::thread> threads;

    void run_worker() {
        for (;;) {
            std::shared_ptr<pool_detail::Batch> batch;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] {
                    while (!queue.empty() && queue.front()->exhausted()) queue.pop_front();
                    return stopping || !queue.empty();
                });
                if (stopping) return;
                batch = queue.front();
            }
            if (batch->stoppable()) {
                const interrupt::Scope scope({&pool_detail::Batch::leave_if_abandoned, batch.get()});
                batch->work(false);
            } else {
                batch->work(false);
            }
        }
    }
};

std::size_t machine_thread_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : hw;
}

WorkerPool::WorkerPool(std::size_t threads) : threads_(std::max<std::size_t>(threads, 1)), state_(new State) {
    try {
        state_->threads.reserve(threads_ - 1);
        for (std::size_t i = 1; i < threads_; ++i) {
            state_->threads.emplace_back([s = state_] { s->run_worker(); });
        }
    } catch (...) {
        // A thread whose stack no memory holds fails to start: the ones
        // already running are ended, so that a later try starts afresh
        // instead of beside threads nothing can reach.
        stop(state_);
        throw;
    }
}

WorkerPool::~WorkerPool() { stop(state_); }

void WorkerPool::stop(State* state) noexcept {
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_all();
    for (auto& t : state->threads) t.join();
    delete state;
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: joining threads from a static destructor at process
    // exit (an interpreter shutting down, say) can deadlock.
    static WorkerPool* pool = new WorkerPool(machine_thread_count());
    return *pool;
}

void WorkerPool::for_each_index(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    auto batch = std::make_shared<pool_detail::Batch>();
    batch->count = count;
    batch->body = &body;
    batch->caller_check = interrupt::installed();
    // Several chunks per thread keep the load balanced when calls differ in cost.
    batch->chunk = std::max<std::size_t>(1, count / (threads_ * 8));
    if (threads_ > 1 && count > batch->chunk) {
        {
            std::lock_guard lock(state_->mutex);
            state_->queue.push_back(batch);
        }
        state_->wake.notify_all();
    }
    if (batch->stoppable()) {
        const interrupt::Scope scope({&pool_detail::Batch::poll_caller, batch.get()});
        batch->work(true);
        // The caller keeps polling while the pool's threads finish their chunks.
        std::unique_lock lock(batch->mutex);
        while (!batch->done.wait_for(lock, kCallerPollInterval, [&] { return batch->complete(); })) {
            lock.unlock();
            pool_detail::Batch::poll_quietly();
            lock.lock();
        }
    } else {
        batch->work(false);
        std::unique_lock lock(batch->mutex);
        batch->done.wait(lock, [&] { return batch->complete(); });
    }
    if (batch->stop) std::rethrow_exception(batch->stop);
    if (batch->error) std::rethrow_exception(batch->error);
}

}  // namespace veldrian_core::parallel
