#pragma once

// The process-wide worker pool behind every batch operation.
//
// A batch is an order-preserving data-parallel map: the body is called once
// for every index of [0, count), each call writes only the slot of its own
// index, and the caller gets the outcomes in index order. Because a body
// reads only shared, unchanging inputs, the outcome of every index is the
// same bits whichever thread ran it and however many threads there are, so
// a batch equals its serial loop.
//
// The calling thread always works on its own batch beside the pool's
// threads. A batch started from inside another batch (or from several
// threads at once) therefore never waits on a pool thread that is busy
// elsewhere: in the worst case the caller runs every index itself.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace veldrian_core::parallel {

// The number of processors this process may run on (its CPU affinity), at
// least 1. The shared pool is sized from it once, on first use.
std::size_t machine_thread_count();

class WorkerPool {
public:
    // `threads` counts the calling thread: a pool of 1 runs every batch
    // serially on the caller; a pool of k starts k - 1 background threads.
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool every batch operation uses, of `machine_thread_count()`
    // threads. It lives until the process ends.
    static WorkerPool& shared();

    std::size_t size() const { return threads_; }

    // Calls body(i) for every i in [0, count) and returns when all calls
    // have finished. Calls may run concurrently and in any order. If a call
    // throws, the remaining indices still run and the exception of the
    // lowest such index is rethrown here.
    //
    // A stop check installed on the calling thread (interrupt/interrupt.hpp)
    // is run there between its chunks, at its calls' polls and while it
    // waits; the first exception it throws abandons the batch: indices not
    // begun are skipped, calls on the pool's threads leave at their next
    // poll, and that exception is rethrown here once none is running.
    void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body);

    struct State;

private:
    // Ends the threads of `state` and frees it.
    static void stop(State* state) noexcept;

    std::size_t threads_;
    State* state_;
};

// The outcomes of f(0), ..., f(count - 1) in index order, computed on `pool`.
template <typename F>
auto ordered_map(std::size_t count, F&& f, WorkerPool& pool = WorkerPool::shared())
    -> std::vector<std::invoke_result_t<F&, std::size_t>> {
    using T = std::invoke_result_t<F&, std::size_t>;
    std::vector<std::optional<T>> slots(count);
    pool.for_each_index(count, [&](std::size_t i) { slots[i].emplace(f(i)); });
    std::vector<T> out;
    out.reserve(count);
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
}

}  // namespace veldrian_core::parallel
