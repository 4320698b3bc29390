// Satellite coverage of an SP3 product: spans and gaps of the position and
// clock channels, the breaks in the product's own epoch list and the grid.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sp3/coverage.hpp"
#include "sp3/sp3.hpp"
#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrian_core;
using astro::time::model::Instant;
using astro::time::model::Nanos;
using sp3::coverage::Sp3ChannelCoverage;
using sp3::coverage::Sp3CoverageGap;
using sp3::coverage::Sp3CoverageSpan;

// The 128-bit type widens the product in at_seconds before the multiplication takes place, so a
// large second count cannot overflow 64 bits on its way to nanoseconds.
constexpr __int128 kNanosPerSecond = 1000000000;

id::GnssSatelliteId sat(const char* token) { return id::GnssSatelliteId::parse(token).value(); }

Instant at_seconds(std::int64_t seconds) {
    return Instant{Nanos{seconds * kNanosPerSecond}, astro::time::TimeScale::Gpst};
}

// Without a clock the state keeps clock_s at its default, which the coverage counts as a missing
// clock while the position still counts as present. The coordinates are plain non-zero numbers,
// and no test looks at their values.
sp3::Sp3State state(bool with_clock = true) {
    sp3::Sp3State s;
    s.position_m = {1.0e7, 2.0e7, 1.5e7};
    if (with_clock) s.clock_s = 1e-4;
    return s;
}

// A product in the making: epochs, declared satellites and records.
struct Builder {
    sp3::Sp3Parts parts;

    // Gives states and clock_records one slot per epoch, so an epoch index addresses all three
    // lists. The sizes come from parts.epochs because the parameter has already been moved from by
    // then. The declared satellites keep the order given, which lets a test pass them unsorted.
    explicit Builder(std::vector<Instant> epochs, std::vector<const char*> declared = {}, double interval_s = 900.0) {
        parts.header.epoch_interval_s = interval_s;
        parts.header.time_system = sp3::Sp3TimeSystem::Gps;
        parts.header.time_scale = astro::time::TimeScale::Gpst;
        for (auto* token : declared) parts.header.satellites.push_back(sat(token));
        parts.epochs = std::move(epochs);
        parts.states.resize(parts.epochs.size());
        parts.clock_records.resize(parts.epochs.size());
    }
    // Puts a state for one satellite at the given epoch indices. An index must be below the epoch
    // count, as operator[] does not check it. A later call for the same satellite and epoch
    // replaces the earlier state, so a test can write a full run first and then take single clocks
    // away.
    Builder& states(const char* token, std::vector<std::size_t> indices, bool with_clock = true) {
        for (auto i : indices) parts.states[i].insert_or_assign(sat(token), state(with_clock));
        return *this;
    }
    // Writes to clock_records and leaves states alone, so the satellite has a clock at this epoch
    // but no position. Both fields state one value in two units: 2e-4 s is 200 microseconds.
    Builder& clock_only(const char* token, std::size_t index) {
        sp3::Sp3ClockRecord record;
        record.clock_s = 2e-4;
        record.clock_us = 200.0;
        parts.clock_records[index].insert_or_assign(sat(token), record);
        return *this;
    }
    // The builder keeps its parts after a build, so a test can build twice from the same state, or
    // change a state in between and build again.
    sp3::Sp3 build() const { return sp3::Sp3::from_parts(parts); }
};

// Epoch i lies at i * step_s seconds, so regular(3) gives 0, 900 and 1800 s. A count of zero gives
// an empty list.
std::vector<Instant> regular(std::size_t n, std::int64_t step_s = 900) {
    std::vector<Instant> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(at_seconds(static_cast<std::int64_t>(i) * step_s));
    return out;
}

// Both ends are included: range(0, 4) gives five indices. Callers that pass size() - 1 need a
// non-empty list, since zero minus one would wrap to the largest index.
std::vector<std::size_t> range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i <= last; ++i) out.push_back(i);
    return out;
}

// Reduces a span to its two epoch indices, both inclusive, so an expected list can be written in
// braces. The instants of a span are left out here and checked separately against the epoch list.
struct SpanIndices {
    std::size_t first;
    std::size_t last;
    friend bool operator==(const SpanIndices&, const SpanIndices&) = default;
};

std::vector<SpanIndices> spans_of(const Sp3ChannelCoverage& channel) {
    std::vector<SpanIndices> out;
    for (const auto& s : channel.spans) out.push_back({s.first_index, s.last_index});
    return out;
}

// The returned reference points into the coverage passed in, so that object must outlive it; the
// tests hold it in a named variable. An absent satellite throws, which ends the test with the
// token in the message.
const sp3::coverage::Sp3SatelliteCoverage& find(const sp3::coverage::Sp3Coverage& coverage, const char* token) {
    for (const auto& s : coverage.satellites) {
        if (s.satellite == sat(token)) return s;
    }
    throw std::runtime_error(std::string("no coverage for ") + token);
}

using Gap = Sp3CoverageGap;
// Stands for the open side of a gap: no present epoch before it, or none after it. A satellite
// that never appears has a gap open on both sides.
constexpr std::optional<std::size_t> kNone = std::nullopt;

TEST(Sp3Coverage, ChannelRunsAndGaps) {
    // There is one present flag per epoch and one break flag per pair of neighbours, so breaks is
    // one shorter; breaks[i] lies between epochs i and i + 1. A gap lists the last present index
    // before it, the first present index after it and the number of epochs missing between.
    struct Case {
        const char* name;
        std::vector<bool> present;
        std::vector<bool> breaks;
        std::vector<SpanIndices> spans;
        std::vector<Gap> gaps;
        std::size_t epochs;
    };
    // With epochs 0 and 3 present out of four, the gap is {0, 3, 2}. A break between two present
    // epochs still makes a gap, but with a count of 0, as in {1, 2, 0}. Breaks on both sides of an
    // absent epoch merge with it into the single gap {0, 2, 1}.
    const Case cases[] = {
        {"empty", {}, {}, {}, {}, 0},
        {"never present", {false, false, false}, {false, false}, {}, {{kNone, kNone, 3}}, 0},
        {"complete", {true, true, true}, {false, false}, {{0, 2}}, {}, 3},
        {"leading and trailing gaps", {false, true, true, false}, {false, false, false}, {{1, 2}}, {{kNone, 1, 1}, {2, kNone, 1}}, 2},
        {"hole of two", {true, false, false, true}, {false, false, false}, {{0, 0}, {3, 3}}, {{0, 3, 2}}, 2},
        {"break without a missing epoch", {true, true, true, true}, {false, true, false}, {{0, 1}, {2, 3}}, {{1, 2, 0}}, 4},
        {"break beside an absence", {true, false, true}, {true, true}, {{0, 0}, {2, 2}}, {{0, 2, 1}}, 2},
        {"single epoch", {true}, {}, {{0, 0}}, {}, 1},
    };
    for (const auto& c : cases) {
        // The epochs stay evenly spaced even in the cases with breaks. A split can therefore come
        // only from the flags passed in, not from the function looking at the spacing itself.
        const auto epochs = regular(c.present.size());
        const auto channel = sp3::coverage::channel_coverage(epochs, c.present, c.breaks);
        EXPECT_EQ(spans_of(channel), c.spans) << c.name;
        EXPECT_EQ(channel.gaps, c.gaps) << c.name;
        EXPECT_EQ(channel.epochs, c.epochs) << c.name;
        // The spans also carry instants, which must be those found at their indices. The cases
        // without spans pass through this loop without a check.
        for (const auto& span : channel.spans) {
            EXPECT_EQ(span.first_epoch, epochs[span.first_index]) << c.name;
            EXPECT_EQ(span.last_epoch, epochs[span.last_index]) << c.name;
        }
    }
}

TEST(Sp3Coverage, DeclaredUndeclaredMissingClocksAndClockOnlyRecords) {
    Builder b(regular(10), {"G01", "G02", "G03"});
    b.states("G01", range(0, 9));
    // Replaces the states at 3 and 4 with ones that lack a clock. The position run stays whole,
    // while the clock run splits into 0 to 2 and 5 to 9 with two epochs missing, leaving 8 of 10.
    b.states("G01", {3, 4}, /*with_clock=*/false);
    b.states("G02", range(0, 4)).clock_only("G02", 5);
    b.states("G09", {7, 8});
    const auto coverage = sp3::coverage::satellite_coverage(b.build());

    // Three satellites are declared, and G09 is added because it has states although the header
    // does not name it.
    ASSERT_EQ(coverage.satellites.size(), 4u);
    const auto& g01 = find(coverage, "G01");
    EXPECT_TRUE(g01.declared);
    EXPECT_EQ(spans_of(g01.positions), (std::vector<SpanIndices>{{0, 9}}));
    EXPECT_TRUE(g01.positions.gaps.empty());
    EXPECT_TRUE(g01.positions.is_complete());
    EXPECT_EQ(spans_of(g01.clocks), (std::vector<SpanIndices>{{0, 2}, {5, 9}}));
    EXPECT_EQ(g01.clocks.gaps, (std::vector<Gap>{{2, 5, 2}}));
    EXPECT_EQ(g01.clocks.epochs, 8u);
    EXPECT_FALSE(g01.clocks.is_complete());

    // A clock-only record is a clock, never a position.
    const auto& g02 = find(coverage, "G02");
    // Positions end at index 4 and leave epochs 5 to 9 uncovered, five in all. The clock record at
    // 5 extends the clock run by one, so that channel has just four left.
    EXPECT_EQ(spans_of(g02.positions), (std::vector<SpanIndices>{{0, 4}}));
    EXPECT_EQ(g02.positions.gaps, (std::vector<Gap>{{4, kNone, 5}}));
    EXPECT_EQ(spans_of(g02.clocks), (std::vector<SpanIndices>{{0, 5}}));
    EXPECT_EQ(g02.clocks.gaps, (std::vector<Gap>{{5, kNone, 4}}));

    // A declared satellite with no record at all is still listed. Each channel then has no span
    // and one gap over all ten epochs, and first_epoch has nothing to return.
    const auto& g03 = find(coverage, "G03");
    EXPECT_TRUE(g03.declared);
    for (const auto* channel : {&g03.positions, &g03.clocks}) {
        EXPECT_EQ(channel->epochs, 0u);
        EXPECT_TRUE(channel->spans.empty());
        EXPECT_EQ(channel->gaps, (std::vector<Gap>{{kNone, kNone, 10}}));
        EXPECT_FALSE(channel->first_epoch().has_value());
        EXPECT_FALSE(channel->is_complete());
    }

    const auto& g09 = find(coverage, "G09");
    EXPECT_FALSE(g09.declared);
    // Presence at 7 and 8 leaves epochs 0 to 6 in front, seven of them, and epoch 9 behind.
    EXPECT_EQ(g09.positions.gaps, (std::vector<Gap>{{kNone, 7, 7}, {8, kNone, 1}}));
    EXPECT_EQ(g09.positions.first_epoch(), std::optional<Instant>(at_seconds(7 * 900)));
    EXPECT_EQ(g09.positions.last_epoch(), std::optional<Instant>(at_seconds(8 * 900)));

    EXPECT_EQ(coverage.grid.interval_s, std::optional<double>(900.0));
    EXPECT_TRUE(coverage.grid.agrees_with_header);
}

TEST(Sp3Coverage, SatellitesAscendingBySystemThenNumberEachOnce) {
    // The header order is deliberately unsorted, and C10 and J03 occur only in records. The
    // expected order follows the systems as G, R, E, C, J, which is not alphabetical. G05 is both
    // declared and recorded but must appear once.
    Builder b(regular(2), {"E02", "R01", "G05", "G01"});
    b.states("C10", {0, 1}).states("G05", {0, 1}).clock_only("J03", 1);
    const auto coverage = sp3::coverage::satellite_coverage(b.build());
    std::vector<std::string> order;
    for (const auto& s : coverage.satellites) order.push_back(s.satellite.token());
    EXPECT_EQ(order, (std::vector<std::string>{"G01", "G05", "R01", "E02", "C10", "J03"}));
}

TEST(Sp3Coverage, BreaksInTheEpochList) {
    // An unset interval_s means that no steady grid was found. The lists out_of_order and unplaced
    // hold indices into the epoch list.
    struct Case {
        const char* name;
        std::vector<Instant> epochs;
        double declared_s;
        std::vector<SpanIndices> spans;
        std::vector<Gap> gaps;
        std::optional<double> interval_s;
        bool agrees;
        std::vector<std::size_t> out_of_order;
        std::vector<std::size_t> unplaced;
    };
    // Moves epochs 5 to 9 one step later, so index 4 lies at 3600 s and index 5 at 5400 s. No
    // listed epoch lacks the satellite, hence the expected gap {4, 5, 0} with a count of zero.
    auto hole = regular(10);
    for (std::size_t i = 5; i < 10; ++i) hole[i] = at_seconds(static_cast<std::int64_t>(i + 1) * 900);
    // In the last case 15 ns past 900 s matches no tick, so index 1 is unplaced and cut off on
    // both sides. The grid is then taken from the epochs at 0 and 1800 s, giving 1800 s against
    // the declared 900 s. Steps of 600 and 900 s give no interval, yet the run stays unbroken.
    const Case cases[] = {
        {"two grid steps between epochs 4 and 5", hole, 900.0, {{0, 4}, {5, 9}}, {{4, 5, 0}}, 900.0, true, {}, {}},
        {"repeated epoch",
         {at_seconds(0), at_seconds(900), at_seconds(900), at_seconds(1800)},
         900.0,
         {{0, 1}, {2, 3}},
         {{1, 2, 0}},
         std::nullopt,
         false,
         {2},
         {}},
        {"no consistent grid: increasing ticks never break",
         {at_seconds(0), at_seconds(600), at_seconds(1500)},
         900.0,
         {{0, 2}},
         {},
         std::nullopt,
         false,
         {},
         {}},
        {"steady grid that disagrees with the header",
         {at_seconds(0), at_seconds(1200), at_seconds(2400)},
         900.0,
         {{0, 2}},
         {},
         1200.0,
         false,
         {},
         {}},
        {"epoch between ticks",
         {at_seconds(0), Instant{Nanos{900 * kNanosPerSecond + 15}, astro::time::TimeScale::Gpst}, at_seconds(1800)},
         900.0,
         {{0, 0}, {1, 1}, {2, 2}},
         {{0, 1, 0}, {1, 2, 0}},
         1800.0,
         false,
         {},
         {1}},
    };
    for (const auto& c : cases) {
        Builder b(c.epochs, {"G01"}, c.declared_s);
        // G01 has a state at every epoch, so a gap in the result can come only from the epoch list
        // itself.
        b.states("G01", range(0, c.epochs.size() - 1));
        const auto coverage = sp3::coverage::satellite_coverage(b.build());
        ASSERT_EQ(coverage.satellites.size(), 1u) << c.name;
        const auto& g01 = coverage.satellites[0];
        EXPECT_EQ(spans_of(g01.positions), c.spans) << c.name;
        EXPECT_EQ(g01.positions.gaps, c.gaps) << c.name;
        // Each state here carries a clock, so a break in the epoch list must cut both channels in
        // the same way.
        EXPECT_EQ(g01.clocks, g01.positions) << c.name;
        EXPECT_EQ(coverage.grid.interval_s, c.interval_s) << c.name;
        EXPECT_EQ(coverage.grid.agrees_with_header, c.agrees) << c.name;
        EXPECT_EQ(coverage.grid.out_of_order, c.out_of_order) << c.name;
        EXPECT_EQ(coverage.grid.unplaced, c.unplaced) << c.name;
    }
}

TEST(Sp3Coverage, ProductWithoutEpochsAndEqualProducts) {
    // Without epochs a channel equals a default one: there is not even a gap, since no epoch can
    // be missing. The grid then reports the 300 s of the header and agrees with it.
    const auto empty = sp3::coverage::satellite_coverage(Builder({}, {"G01"}, 300.0).build());
    ASSERT_EQ(empty.satellites.size(), 1u);
    EXPECT_EQ(empty.satellites[0].positions, Sp3ChannelCoverage{});
    EXPECT_EQ(empty.satellites[0].clocks, Sp3ChannelCoverage{});
    EXPECT_EQ(empty.grid.interval_s, std::optional<double>(300.0));
    EXPECT_TRUE(empty.grid.agrees_with_header);

    Builder b(regular(4), {"G01", "G02"});
    b.states("G01", {0, 1, 3}).clock_only("G02", 2);
    const auto first = sp3::coverage::satellite_coverage(b.build());
    // Two builds from the same parts must compare equal. Filling in G01 at index 2 afterwards
    // closes its hole, so the new coverage must differ from the one kept in first.
    EXPECT_EQ(first, sp3::coverage::satellite_coverage(b.build()));
    b.states("G01", {2});
    EXPECT_NE(first, sp3::coverage::satellite_coverage(b.build()));
}

TEST(Sp3Coverage, RealProductWithMissingClocks) {
    const fs::path path = veldrian_test::sp3_fixtures() / "igs15904.sp3";
    std::ifstream in(path, std::ios::binary);
    // Stops here when the fixture cannot be opened, so the failure names the path instead of
    // showing up as a parse error on empty text.
    ASSERT_TRUE(in) << path;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto product = sp3::Sp3::parse(std::string_view(text));
    ASSERT_TRUE(product.has_value());
    const auto coverage = sp3::coverage::satellite_coverage(*product);

    ASSERT_EQ(coverage.satellites.size(), 32u);
    EXPECT_EQ(coverage.grid.interval_s, std::optional<double>(900.0));
    EXPECT_TRUE(coverage.grid.agrees_with_header);
    EXPECT_TRUE(coverage.grid.out_of_order.empty());
    EXPECT_TRUE(coverage.grid.unplaced.empty());
    for (const auto& s : coverage.satellites) {
        EXPECT_TRUE(s.declared) << s.satellite.token();
        EXPECT_TRUE(s.positions.is_complete()) << s.satellite.token();
        // 96 epochs at 900 s make one day, and their indices run from 0 to 95.
        EXPECT_EQ(spans_of(s.positions), (std::vector<SpanIndices>{{0, 95}})) << s.satellite.token();
    }
    // G01 carries the bad-clock value at every epoch, G25 at 39 and G30 at 2.
    const auto& g01 = find(coverage, "G01");
    EXPECT_EQ(g01.clocks.epochs, 0u);
    EXPECT_EQ(g01.clocks.gaps, (std::vector<Gap>{{kNone, kNone, 96}}));
    // The clock count is the number of epochs less those with the bad value: 96 - 39 = 57 here,
    // and 96 - 2 = 94 for G30.
    EXPECT_EQ(find(coverage, "G25").clocks.epochs, 57u);
    EXPECT_EQ(find(coverage, "G30").clocks.epochs, 94u);
    EXPECT_TRUE(find(coverage, "G02").clocks.is_complete());
}

}  // namespace
