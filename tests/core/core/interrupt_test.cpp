#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "astro/events/trait.hpp"
#include "interrupt/interrupt.hpp"
#include "parallel/worker_pool.hpp"

namespace ev = veldrian_core::astro::events;
namespace interrupt = veldrian_core::interrupt;
namespace par = veldrian_core::parallel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct InterruptAbandoned {};

// Lets `allowed` polls through, then throws.
struct InterruptCountdown {
    int allowed = 0;
    int polls = 0;
    static void check(void* self) {
        auto& c = *static_cast<InterruptCountdown*>(self);
        if (++c.polls > c.allowed) throw InterruptAbandoned{};
    }
    interrupt::Check hook() { return {&InterruptCountdown::check, this}; }
};

struct InterruptSine {
    int calls = 0;
    double value_at(double t) {
        ++calls;
        return std::sin(t);
    }
};

}  // namespace

TEST(Interrupt, PollWithoutAScopeDoesNothing) { EXPECT_NO_THROW(interrupt::poll()); }

TEST(Interrupt, AThrowingCheckLeavesAnEventSearchBetweenSamples) {
    const auto finder = ev::EventFinder::create(0.0, 1000.0, 0.5, 1e-6);
    ASSERT_TRUE(finder);
    InterruptSine unchecked;
    const auto all = finder->find_crossings_ref(unchecked, 0.0);
    ASSERT_TRUE(all);
    EXPECT_GT(all->size(), 300u);

    InterruptCountdown countdown{.allowed = 100};
    InterruptSine predicate;
    {
        const interrupt::Scope scope(countdown.hook());
        EXPECT_THROW((void)finder->find_crossings_ref(predicate, 0.0), InterruptAbandoned);
    }
    // Stopped at the poll before the 101st sample, long before the 2001 of the whole search.
    EXPECT_EQ(predicate.calls, 100);
    // The scope is gone: the same search runs to its end and finds the same crossings.
    InterruptSine again;
    const auto after = finder->find_crossings_ref(again, 0.0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), all->size());
    EXPECT_EQ(again.calls, unchecked.calls);
}

TEST(Interrupt, ScopesNestAndRestore) {
    InterruptCountdown outer{.allowed = 1};
    InterruptCountdown inner{.allowed = 0};
    const interrupt::Scope outer_scope(outer.hook());
    {
        const interrupt::Scope inner_scope(inner.hook());
        EXPECT_THROW(interrupt::poll(), InterruptAbandoned);
        EXPECT_EQ(outer.polls, 0);
    }
    EXPECT_NO_THROW(interrupt::poll());
    EXPECT_THROW(interrupt::poll(), InterruptAbandoned);
    EXPECT_EQ(outer.polls, 2);
}

TEST(Interrupt, AStopOnTheCallingThreadEndsAPoolBatchOnEveryThread) {
    par::WorkerPool pool(4);
    InterruptCountdown countdown{.allowed = 20};
    std::atomic<int> finished{0};
    // Each body would poll for two seconds; the inner batches run on the
    // pool's threads as well as on the caller's.
    const auto body = [&](std::size_t) {
        const auto end = Clock::now() + 2s;
        while (Clock::now() < end) {
            interrupt::poll();
            std::this_thread::sleep_for(1ms);
        }
        finished.fetch_add(1);
    };
    const auto started = Clock::now();
    {
        const interrupt::Scope scope(countdown.hook());
        EXPECT_THROW(pool.for_each_index(8, [&](std::size_t) { pool.for_each_index(8, body); }), InterruptAbandoned);
    }
    EXPECT_LT(Clock::now() - started, 1s);
    EXPECT_EQ(finished.load(), 0);
    EXPECT_EQ(countdown.polls, 21);
    // The scope is gone: the pool runs a batch to its end again.
    std::atomic<int> ran{0};
    pool.for_each_index(100, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 100);
}

TEST(Interrupt, APoolBatchWhoseBodiesNeverPollStopsBetweenChunks) {
    par::WorkerPool pool(4);
    InterruptCountdown countdown{.allowed = 0};
    std::atomic<int> ran{0};
    {
        const interrupt::Scope scope(countdown.hook());
        EXPECT_THROW(pool.for_each_index(4000,
                                         [&](std::size_t) {
                                             ran.fetch_add(1);
                                             std::this_thread::sleep_for(1ms);
                                         }),
                     InterruptAbandoned);
    }
    // Chunks of 125: the caller polls after its first, when the pool's
    // threads are about as far, and they stop at their next index.
    EXPECT_LT(ran.load(), 1000);
}

namespace {

// A system call that fails with EINTR `interrupted` times, then returns 7.
struct InterruptedCall {
    int interrupted = 0;
    int calls = 0;
    int operator()() {
        ++calls;
        if (calls <= interrupted) {
            errno = EINTR;
            return -1;
        }
        return 7;
    }
};

// Counts the paced and the unpaced runs apart; the unpaced one throws once
// `allowed` of them went through.
struct InterruptSignalled {
    int allowed = 0;
    int paced = 0;
    int unpaced = 0;
    static void check(void* self) { ++static_cast<InterruptSignalled*>(self)->paced; }
    static void now(void* self) {
        auto& s = *static_cast<InterruptSignalled*>(self);
        if (++s.unpaced > s.allowed) throw InterruptAbandoned{};
    }
    interrupt::Check hook() { return {&InterruptSignalled::check, this, &InterruptSignalled::now}; }
};

}  // namespace

TEST(Interrupt, RestartingCallsAgainAfterEachSignalItsCheckLetsThrough) {
    InterruptSignalled signalled{.allowed = 3};
    const interrupt::Scope scope(signalled.hook());
    InterruptedCall call{.interrupted = 3};
    EXPECT_EQ(interrupt::restarting(call), 7);
    EXPECT_EQ(call.calls, 4);
    // A signal runs the unpaced check, never the paced one.
    EXPECT_EQ(signalled.unpaced, 3);
    EXPECT_EQ(signalled.paced, 0);
}

TEST(Interrupt, RestartingStopsWhereTheCheckThrows) {
    InterruptSignalled signalled{.allowed = 1};
    const interrupt::Scope scope(signalled.hook());
    InterruptedCall call{.interrupted = 5};
    EXPECT_THROW((void)interrupt::restarting(call), InterruptAbandoned);
    EXPECT_EQ(call.calls, 2);
}

TEST(Interrupt, RestartingFallsBackToTheCheckAndWithoutAScopeRetries) {
    InterruptCountdown countdown{.allowed = 2};
    {
        const interrupt::Scope scope(countdown.hook());
        InterruptedCall call{.interrupted = 5};
        EXPECT_THROW((void)interrupt::restarting(call), InterruptAbandoned);
        EXPECT_EQ(countdown.polls, 3);
    }
    InterruptedCall call{.interrupted = 5};
    EXPECT_EQ(interrupt::restarting(call), 7);
}

TEST(Interrupt, RestartingReturnsOtherFailuresWithTheirErrno) {
    const auto failing = [] {
        errno = ENOENT;
        return -1;
    };
    EXPECT_EQ(interrupt::restarting(failing), -1);
    EXPECT_EQ(errno, ENOENT);
}
