#include <gtest/gtest.h>

#include <cmath>

#include "astro/events/trait.hpp"
#include "interrupt/interrupt.hpp"

namespace ev = veldrian_core::astro::events;
namespace interrupt = veldrian_core::interrupt;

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
