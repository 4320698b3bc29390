#include "parallel/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace veldrian_core::parallel {

// Outside the anonymous namespace: WorkerPool::State, which has external
// linkage, holds batches.
namespace pool_detail {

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

    // Runs claimed chunks until none is left; returns whether any was run.
    void work() {
        for (;;) {
            const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) return;
            const std::size_t end = std::min(count, begin + chunk);
            for (std::size_t i = begin; i < end; ++i) {
                try {
                    (*body)(i);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error || i < error_index) {
                        error = std::current_exception();
                        error_index = i;
                    }
                }
            }
            const std::size_t ran = end - begin;
            if (finished.fetch_add(ran, std::memory_order_acq_rel) + ran == count) {
                std::lock_guard lock(mutex);
                done.notify_all();
            }
        }
    }
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= count; }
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
            batch->work();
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
    for (std::size_t i = 1; i < threads_; ++i) {
        state_->threads.emplace_back([s = state_] { s->run_worker(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& t : state_->threads) t.join();
    delete state_;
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
    // Several chunks per thread keep the load balanced when calls differ in cost.
    batch->chunk = std::max<std::size_t>(1, count / (threads_ * 8));
    if (threads_ > 1 && count > batch->chunk) {
        {
            std::lock_guard lock(state_->mutex);
            state_->queue.push_back(batch);
        }
        state_->wake.notify_all();
    }
    batch->work();
    {
        std::unique_lock lock(batch->mutex);
        batch->done.wait(lock, [&] { return batch->finished.load(std::memory_order_acquire) == count; });
    }
    if (batch->error) std::rethrow_exception(batch->error);
}

}  // namespace veldrian_core::parallel
