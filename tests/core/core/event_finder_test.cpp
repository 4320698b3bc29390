/*
 * Checks the event finder and the bisection helpers with small made-up predicates whose crossings
 * and extrema are known in advance. A finder is built from a window, a step and a time tolerance;
 * it samples the predicate along the window, then refines the brackets it found into crossings or
 * extrema. A predicate is an object with value_at(double). The calls ending in _ref borrow one, so
 * a test can look at its state afterwards, while the other calls are handed temporaries. Refusals
 * are compared as whole error values, so both the field and the reason must match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "astro/events/root.hpp"
#include "astro/events/trait.hpp"

namespace ev = veldrian_core::astro::events;
using ev::CrossingDirection;
using ev::EventFinder;
using ev::EventFinderError;
using ev::ExtremumKind;
using veldrian_core::astro::passes::UtcInstant;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A predicate from a plain function, counting its calls.
template <typename F>
struct Fn {
    F f;
    int calls = 0;
    // Not const, because it counts. A test that reads calls has to keep the object and pass it to
    // a _ref method.
    double value_at(double t) {
        ++calls;
        return f(t);
    }
};
// Lets F be deduced from a lambda, whose type cannot be written by name.
template <typename F>
Fn<F> fn(F f) {
    return Fn<F>{f};
}

// Piecewise-linear through the values at t = 0, 1, 2, ...
struct Table {
    std::vector<double> v;
    double value_at(double t) const {
        // Times must not be negative: converting a negative double to std::size_t is undefined.
        const auto i = static_cast<std::size_t>(std::floor(t));
        // The last value holds from the last node on, so v must not be empty. With v = {3, 1}, t =
        // 0.25 gives 3 + (1 - 3) * 0.25 = 2.5, and t = 1 returns 1 without reading past the end.
        if (i + 1 >= v.size()) return v.back();
        const double u = t - static_cast<double>(i);
        return v[i] + (v[i + 1] - v[i]) * u;
    }
};

// Dereferences the result unchecked, so the arguments must be ones create accepts. Refused
// arguments are tested through create itself.
EventFinder finder(double start, double end, double step, double tol = 1e-9) {
    return *EventFinder::create(start, end, step, tol);
}

}  // namespace

TEST(EventFinder, ConstructionRefusalsInOrder) {
    struct Case {
        double start, end, step, tol;
        const char* field;
        const char* reason;
    };
    // Rows with several bad arguments fix which check wins. In the first row all four are bad and
    // the start is named; in the third the reversed window is reported ahead of the NaN step.
    const Case cases[] = {
        {kNaN, kNaN, 0.0, 0.0, "start_seconds", "not finite"},
        {0.0, kInf, 1.0, 1.0, "end_seconds", "not finite"},
        {2.0, 1.0, kNaN, 1.0, "end_seconds", "out of range"},
        {0.0, 1.0, kNaN, kNaN, "step_seconds", "not finite"},
        {0.0, 1.0, 0.0, 1.0, "step_seconds", "not positive"},
        {0.0, 1.0, 1.0, kInf, "time_tolerance_seconds", "not finite"},
        {0.0, 1.0, 1.0, -1.0, "time_tolerance_seconds", "not positive"},
    };
    for (const Case& c : cases) {
        const auto f = EventFinder::create(c.start, c.end, c.step, c.tol);
        ASSERT_FALSE(f.has_value()) << c.field;
        EXPECT_EQ(f.error(), EventFinderError::invalid_input(c.field, c.reason));
    }
    // Equal bounds are a legal window; only an end before the start is out of range.
    EXPECT_TRUE(EventFinder::create(1.0, 1.0, 1.0, 1.0).has_value());
    EXPECT_EQ(EventFinderError::invalid_input("predicate", "not finite").display(),
              "invalid event-finder input predicate: not finite");
    EXPECT_EQ(EventFinderError::ut1_outside_coverage(veldrian_core::astro::time::DegradeReason::AfterCoverage).display(),
              "event predicate reads UT1 outside the table: instant follows the UT1 table coverage");
}

TEST(EventFinder, EqualBoundsEvaluateTheEndOnce) {
    auto p = fn([](double) { return 1.0; });
    const auto found = finder(3.0, 3.0, 1.0).find_crossings_ref(p, 0.0);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
    EXPECT_EQ(p.calls, 1);
    // One sample can hold no extremum, yet a NaN there must still be an error and not an empty
    // result.
    auto nan = fn([](double) { return kNaN; });
    EXPECT_EQ(finder(3.0, 3.0, 1.0).find_extrema_ref(nan).error(),
              EventFinderError::invalid_input("predicate", "not finite"));
}

TEST(EventFinder, SampleLimit) {
    auto p = fn([](double) { return 1.0; });
    ASSERT_TRUE(finder(0.0, 1'000'000.0, 1.0).find_crossings_ref(p, 0.0).has_value());
    EXPECT_EQ(p.calls, 1'000'001);  // the grid up to the last step plus the end
    // Half a second more costs one more sample: the grid from 0 to 1'000'000 is 1'000'001 calls
    // and the separate end makes 1'000'002.
    const auto refused = finder(0.0, 1'000'000.5, 1.0).find_crossings(fn([](double) { return 1.0; }), 0.0);
    EXPECT_EQ(refused.error(), EventFinderError::invalid_input("step_seconds", "too many samples"));
    // Both bounds are finite, but their difference of 2e308 overflows to infinity, so the sample
    // count has to be refused without being converted to an integer first.
    const auto huge = finder(-1e308, 1e308, 1e300).find_extrema(fn([](double) { return 1.0; }));
    EXPECT_EQ(huge.error(), EventFinderError::invalid_input("step_seconds", "too many samples"));
    const auto threshold = finder(0.0, 1.0, 1.0).find_crossings(fn([](double) { return 1.0; }), kNaN);
    EXPECT_EQ(threshold.error(), EventFinderError::invalid_input("threshold", "not finite"));
}

TEST(EventFinder, SineCrossingsRefinedByBisection) {
    // The window starts past the zero at 0 and ends before 4 pi, which leaves pi, 2 pi and 3 pi.
    // Sine goes from positive to negative at pi, so the directions begin with Falling.
    const auto found = finder(0.5, 10.0, 0.5, 1e-10).find_crossings(fn([](double t) { return std::sin(t); }), 0.0);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3u);
    const double expected[] = {std::numbers::pi, 2 * std::numbers::pi, 3 * std::numbers::pi};
    const CrossingDirection dirs[] = {CrossingDirection::Falling, CrossingDirection::Rising,
                                      CrossingDirection::Falling};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((*found)[i].t_seconds, expected[i], 1e-10);
        EXPECT_EQ((*found)[i].direction, dirs[i]);
        EXPECT_EQ((*found)[i].threshold, 0.0);
        // Exact equality holds only if the reported value is the predicate evaluated at the
        // reported time, not an interpolation or a value from the bracket's other end.
        EXPECT_EQ((*found)[i].value, std::sin((*found)[i].t_seconds));
    }
    // The raw value, not minus the threshold.
    const auto shifted = finder(0.5, 4.0, 0.5).find_crossings(fn([](double t) { return std::sin(t) + 5.0; }), 5.0);
    ASSERT_EQ(shifted->size(), 1u);
    // The slope of the sine is at most 1, so a time error near the default 1e-9 moves the value by
    // about as much, well inside 1e-8.
    EXPECT_NEAR((*shifted)[0].value, 5.0, 1e-8);
}

TEST(EventFinder, SamplesOnTheThreshold) {
    struct Case {
        std::vector<double> values;
        std::vector<std::pair<double, CrossingDirection>> events;
    };
    // A run of samples equal to the threshold gives at most one event, timed at the first sample
    // of the run. Its direction comes from the neighbours off the threshold: the same side on both
    // ends is a touch and gives nothing, and a run at the window's edge is judged by its one
    // neighbour, as in {1, 0, 0, 0}, which falls at 1.
    const Case cases[] = {
        {{-1.0, 0.0, 1.0}, {{1.0, CrossingDirection::Rising}}},
        {{-1.0, 0.0, -1.0}, {}},
        {{0.0, 0.0, 1.0, 2.0}, {{0.0, CrossingDirection::Rising}}},
        {{0.0, 0.0, -1.0}, {{0.0, CrossingDirection::Falling}}},
        {{0.0, 0.0, 0.0}, {}},
        {{1.0, 0.0, 0.0, 0.0}, {{1.0, CrossingDirection::Falling}}},
        {{-1.0, 0.0, 0.0, 2.0, 0.0, -3.0}, {{1.0, CrossingDirection::Rising}, {4.0, CrossingDirection::Falling}}},
    };
    for (const Case& c : cases) {
        Table table{c.values};
        // The end is the index of the last value, so every sample lands on a table node and the
        // times can be compared exactly.
        const auto found =
            finder(0.0, static_cast<double>(c.values.size() - 1), 1.0).find_crossings_ref(table, 0.0);
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->size(), c.events.size()) << c.values.size();
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ((*found)[i].t_seconds, c.events[i].first);
            EXPECT_EQ((*found)[i].direction, c.events[i].second);
        }
    }
}

TEST(EventFinder, ExtremaByGoldenSection) {
    const auto found = finder(0.5, 12.0, 0.7, 1e-9).find_extrema(fn([](double t) { return std::cos(t); }));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].kind, ExtremumKind::Minimum);
    // Looser than the finder's 1e-9, because a function is flat at its extremum: moving 1e-8 away
    // from pi changes the cosine by about 5e-17, which a double near 1 cannot show.
    EXPECT_NEAR((*found)[0].t_seconds, std::numbers::pi, 1e-6);
    EXPECT_EQ((*found)[1].kind, ExtremumKind::Maximum);
    EXPECT_NEAR((*found)[1].t_seconds, 2 * std::numbers::pi, 1e-6);
    EXPECT_NEAR((*found)[1].value, 1.0, 1e-12);
    EXPECT_EQ((*found)[2].kind, ExtremumKind::Minimum);

    // The three equal lowest samples form one plateau and must give one minimum, not one for each
    // sample.
    Table flat{{3.0, 1.0, 1.0, 1.0, 3.0}};
    const auto flat_found = finder(0.0, 4.0, 1.0).find_extrema_ref(flat);
    ASSERT_EQ(flat_found->size(), 1u);
    EXPECT_EQ((*flat_found)[0].kind, ExtremumKind::Minimum);

    // Monotonic: the largest value at the window end is not an extremum.
    EXPECT_TRUE(finder(0.0, 5.0, 0.5).find_extrema(fn([](double t) { return t; }))->empty());

    // One step: the midpoint is inserted and carries the one maximum.
    const auto one = finder(0.0, 2.0, 2.0, 1e-9).find_extrema(fn([](double t) { return -(t - 0.9) * (t - 0.9); }));
    ASSERT_EQ(one->size(), 1u);
    EXPECT_NEAR((*one)[0].t_seconds, 0.9, 1e-6);
}

TEST(EventFinder, NonFiniteValuesAnywhereFail) {
    const EventFinderError expected = EventFinderError::invalid_input("predicate", "not finite");
    // At a sample.
    EXPECT_EQ(finder(0.0, 4.0, 1.0).find_crossings(fn([](double t) { return t == 2.0 ? kNaN : t; }), 0.5).error(),
              expected);
    // At a bisection point only (the samples are whole seconds).
    auto off_grid = [](double t) { return t == std::floor(t) ? t - 1.5 : kNaN; };
    // The samples run -1.5, -0.5, 0.5, 1.5, 2.5, so the sign changes between 1 and 2, and a point
    // strictly inside that bracket is NaN.
    EXPECT_EQ(finder(0.0, 4.0, 1.0).find_crossings(fn(off_grid), 0.0).error(), expected);
    // At a golden-section point only.
    auto peak_off_grid = [](double t) { return t == std::floor(t) ? -(t - 2.0) * (t - 2.0) : kNaN; };
    // The samples peak at 2. In a bracket from 1 to 3 the golden-section points lie near 1.76 and
    // 2.24, where the predicate is NaN.
    EXPECT_EQ(finder(0.0, 4.0, 1.0).find_extrema(fn(peak_off_grid)).error(), expected);
}

TEST(EventFinder, ExtremumBatchParallelEqualsSerial) {
    // Function pointers give the four predicates one common type, which the batch calls need;
    // lambdas without captures convert to them.
    std::vector<Fn<double (*)(double)>> predicates;
    double (*fs[])(double) = {
        [](double t) { return std::sin(t); },
        [](double t) { return std::cos(2 * t); },
        [](double t) { return t > 3.0 ? kNaN : t * t; },
        [](double t) { return -std::fabs(t - 5.0); },
    };
    for (auto f : fs) predicates.push_back({f});
    std::vector<Fn<double (*)(double)>*> borrowed;
    // Addresses are taken only after the vector is full, since a push_back that reallocates would
    // leave earlier pointers dangling.
    for (auto& p : predicates) borrowed.push_back(&p);
    const EventFinder f = finder(0.0, 10.0, 0.25, 1e-9);
    const auto serial = f.find_extrema_batch_serial<Fn<double (*)(double)>>(borrowed);
    const auto parallel = f.find_extrema_batch_parallel<Fn<double (*)(double)>>(borrowed);
    ASSERT_EQ(serial.size(), 4u);
    ASSERT_EQ(parallel.size(), 4u);
    // Slot 2 holds the predicate that turns NaN after t = 3. Its error stays in its own result and
    // the batch still returns four.
    EXPECT_FALSE(serial[2].has_value());
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(serial[i].has_value(), parallel[i].has_value());
        if (!serial[i]) {
            EXPECT_EQ(serial[i].error(), parallel[i].error());
            continue;
        }
        ASSERT_EQ(serial[i]->size(), parallel[i]->size());
        for (std::size_t k = 0; k < serial[i]->size(); ++k) {
            // Compared exactly: running in parallel may change the order of the work, not its
            // arithmetic.
            EXPECT_EQ((*serial[i])[k].t_seconds, (*parallel[i])[k].t_seconds);
            EXPECT_EQ((*serial[i])[k].kind, (*parallel[i])[k].kind);
        }
    }
}

TEST(Bisection, IntegerInstantsAndErrorPassThrough) {
    using R = std::expected<double, int>;
    // A bracket one unit wide has no integer instant between its ends, so a stricter condition
    // could not be met.
    auto until = [](UtcInstant lo, UtcInstant hi) { return hi.unix_us - lo.unix_us <= 1; };
    auto on_nan = [](const char*) { return -1; };
    // The root lies halfway between two integers, so the predicate is never zero and either
    // neighbour is a correct answer.
    const auto t = ev::try_bisect_crossing_until(
        UtcInstant{0}, UtcInstant{1'000'000}, [](UtcInstant x) -> R { return static_cast<double>(x.unix_us) - 333'333.5; },
        ev::midpoint_instant, until, on_nan);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(static_cast<double>(t->unix_us), 333'333.5, 1.0);
    // The first midpoint of 0 and 100 is 50, which fails with 7. That error must come back as it
    // is, not as the -1 that on_nan gives.
    const auto failed = ev::try_bisect_crossing_until(
        UtcInstant{0}, UtcInstant{100}, [](UtcInstant x) -> R {
            if (x.unix_us == 50) return std::unexpected(7);
            return static_cast<double>(x.unix_us) - 10.0;
        },
        ev::midpoint_instant, until, on_nan);
    EXPECT_EQ(failed.error(), 7);
    const auto nan_high = ev::bisect_crossing_until(
        0.0, 1.0, [](double x) { return x == 1.0 ? kNaN : -1.0; }, ev::midpoint_seconds,
        [](double lo, double hi) { return hi - lo < 1e-3; });
    EXPECT_STREQ(nan_high.error(), "bracket.high_value");
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The distance from min to max does not fit in a signed 64-bit integer. The expected value is
    // the low end plus half of a distance capped at max, about a quarter of the way along and
    // still strictly inside the bracket.
    EXPECT_EQ(ev::midpoint_instant(UtcInstant{min}, UtcInstant{max}).unix_us, min + max / 2);
    // Half the distance, 3 / 2 = 1, is added to the low end, giving -2; halving the sum -3 would
    // truncate to -1.
    EXPECT_EQ(ev::midpoint_instant(UtcInstant{-3}, UtcInstant{0}).unix_us, -2);
}
