/*
 * Runs batches of indexed work on pools of several sizes and checks that the outcome does not
 * depend on scheduling. Results must come back in index order and equal a serial loop, each index
 * must run once, and nested batches and exceptions must not cut a batch short.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "parallel/worker_pool.hpp"

namespace par = veldrian_core::parallel;

namespace {
// Work whose result depends on the index in a rounding-sensitive way.
double work(std::size_t i) {
    double acc = 0.0;
    // Between 200 and 236 terms, so items differ in length. The sum depends on the order of
    // additions within one item.
    for (std::size_t k = 1; k <= 200 + i % 37; ++k) acc = acc + std::sin(static_cast<double>(i * k)) / k;
    return acc;
}
}  // namespace

TEST(WorkerPool, OrderedMapEqualsSerialLoopForEveryPoolSize) {
    std::vector<double> serial;
    for (std::size_t i = 0; i < 1000; ++i) serial.push_back(work(i));
    for (std::size_t threads : {1u, 2u, 3u, 8u}) {
        par::WorkerPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        // Covers an empty batch and batches smaller than the largest pool.
        for (std::size_t count : {0u, 1u, 7u, 1000u}) {
            const auto out = par::ordered_map(count, work, pool);
            ASSERT_EQ(out.size(), count);
            // Exact equality without a tolerance: even a last-bit difference from the serial loop
            // fails.
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(out[i], serial[i]) << threads << " " << i;
        }
    }
}

TEST(WorkerPool, EveryIndexRunsExactlyOnce) {
    par::WorkerPool pool(4);
    std::vector<std::atomic<int>> hits(5000);
    pool.for_each_index(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(WorkerPool, NestedBatchesFinish) {
    par::WorkerPool pool(3);
    const auto outer = par::ordered_map(
        16,
        [&](std::size_t i) {
            // The inner batch waits on the pool that is running the outer one. With 16 outer items
            // on 3 threads, waiting without making progress on inner work could hang.
            const auto inner = par::ordered_map(50, [&](std::size_t j) { return i * 100 + j; }, pool);
            std::size_t sum = 0;
            for (auto v : inner) sum += v;
            return sum;
        },
        pool);
    // The inner sum is 50 * 100i plus 0 + ... + 49 = 1225; for i = 2 that is 11225.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(outer[i], i * 100 * 50 + 49 * 50 / 2);
}

TEST(WorkerPool, ExceptionOfLowestIndexIsRethrownAfterAllRan) {
    par::WorkerPool pool(4);
    std::atomic<int> ran{0};
    try {
        // Three items throw in an order that depends on timing, yet the caller must see 30, and
        // the counter must still reach 100.
        pool.for_each_index(100, [&](std::size_t i) {
            ran.fetch_add(1);
            if (i == 70 || i == 30 || i == 90) throw std::runtime_error(std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "30");
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(WorkerPool, SharedPoolIsSizedFromTheMachine) {
    EXPECT_GE(par::machine_thread_count(), 1u);
    EXPECT_EQ(par::WorkerPool::shared().size(), par::machine_thread_count());
    EXPECT_EQ(&par::WorkerPool::shared(), &par::WorkerPool::shared());
}
