// Precise ephemeris sources: SP3 interpolated queries, the SP3 product and
// the interpolant as ephemeris sources, sample-built sources, and held-out
// node checks on real products.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "compression.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "sp3/interp/eci_state.hpp"
#include "sp3/interp/interpolant.hpp"
#include "sp3/interp/precise_samples.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "sp3_text.hpp"

namespace {

namespace fs = std::filesystem;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::exact::ExactEpoch;
using veldrian_core::astro::time::exact::ExactEpochQuery;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::Sp3AccuracyValue;
using veldrian_core::sp3::interp::ClockRelativity;
using veldrian_core::sp3::interp::gather_sp3_precise_series;
using veldrian_core::sp3::interp::interpolate_precise_state;
using veldrian_core::sp3::interp::interpolate_precise_state_at_epoch_query;
using veldrian_core::sp3::interp::PreciseEphemerisSource;
using veldrian_core::sp3::interp::Sp3Source;
using veldrian_core::sp3::interpolant::PreciseEphemerisInterpolant;
using veldrian_core::sp3::samples::PreciseEphemerisAccuracySample;
using veldrian_core::sp3::samples::PreciseEphemerisSample;
using veldrian_core::sp3::samples::PreciseEphemerisSamples;
using veldrian_core::sp3::samples::PreciseSamplesError;
using namespace sp3_text;

// Feeds the refusal and variance tests. NaN compares unequal even to itself, so tests look for it
// with std::isnan or through the error it causes, not with EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The token has to be a valid satellite name, because the parse result is dereferenced without a
// check. "G05", "G07" and "G09" parse as well; whether a product knows the satellite is a separate
// question.
GnssSatelliteId sat(const char* t) { return *GnssSatelliteId::parse(t); }
// Wraps a double count of seconds since J2000 for the exact-epoch operations, so the same instant
// can be put to both query paths. The value must be one the parser accepts, since the result is
// dereferenced at once.
ExactEpochQuery exact(double t) { return *ExactEpoch::from_binary_j2000_seconds(t); }

// A circular GPS-like orbit seen from the rotating Earth (km).
std::array<double, 3> orbit_km(double t_from_start, double phase) {
    // One revolution takes 43082 s, and phase shifts the satellite along the orbit, which keeps
    // G01, G02 and G03 apart. The arithmetic runs in long double and is rounded to double only in
    // the returned array.
    const long double u = phase + 2.0L * M_PIl / 43082.0L * t_from_start;
    const long double inc = 55.0L * M_PIl / 180.0L;
    const long double xi = 26560.0L * std::cos(u);
    const long double yi = 26560.0L * std::sin(u) * std::cos(inc);
    const long double zi = 26560.0L * std::sin(u) * std::sin(inc);
    // The Earth angle is zero at t = 0, so inertial and Earth-fixed axes coincide at the start and
    // turn apart by 7.2921151467e-5 rad each second.
    const long double th = 7.2921151467e-5L * t_from_start;
    // Rotates by -th about the z axis, from inertial to Earth-fixed axes; z lies on the rotation
    // axis and stays as it is.
    return {static_cast<double>(std::cos(th) * xi + std::sin(th) * yi),
            static_cast<double>(-std::sin(th) * xi + std::cos(th) * yi), static_cast<double>(zi)};
}

// 2024-01-01 from 00:00:00 (plus `offset_s`), every 900 s, 40 epochs:
// G01 full with a clock jump flagged at epoch 20; G02 missing epochs 12-16
// and without a clock at epoch 5; G03 never has a clock; G09 is listed but
// has no record.
std::string product_text(double offset_s = 0.0, bool codes = false) {
    Doc d;
    d.satellites = {"G01", "G02", "G03", "G09"};
    for (int k = 0; k < 40; ++k) {
        const double s = 900.0 * k + offset_s;
        // Truncating to whole minutes leaves any fraction in the seconds field. With offset 0.5
        // and k = 7, s is 6300.5, minutes is 105, and the epoch is written as 01:45 and 0.5 s. The
        // last epoch starts at 09:45, so the date does not roll over.
        const int minutes = static_cast<int>(s / 60.0);
        d.body.push_back(epoch(2024, 1, 1, minutes / 60, minutes % 60, s - 60.0 * minutes));
        const auto p1 = orbit_km(s, 0.3);
        // Microseconds, as SP3 clocks are. The slow quadratic runs on through the jump: epoch 19
        // gives 100 + 34.2 + 0.29241 = 134.49241 and epoch 20 gives 140 + 36 + 0.324 = 176.324.
        // ClockArcsSplitAtTheFlaggedEvent repeats this formula, so both have to change together.
        const double c1 = (k < 20 ? 100.0 : 140.0) + 0.002 * s + 1e-9 * s * s;
        if (codes) {
            d.body.push_back(record_with_codes('P', "G01", p1[0], p1[1], p1[2], c1, 10, 11, 12, 100,
                                               k == 20 ? "E" : ""));
        } else {
            std::string line = record('P', "G01", p1[0], p1[1], p1[2], c1);
            // An SP3 position record ends at column 60 after its clock field, so 14 blanks put the
            // E in column 75, the clock event flag. One blank more or less and the jump would no
            // longer be marked as an event.
            if (k == 20) line += "              E";
            d.body.push_back(line);
        }
        // Leaves G02 with nodes 11 and 17 as neighbours, at 9900 s and 15300 s. That 5400 s
        // interval is the gap the later tests aim at with 900 * 14 = 12600 s.
        if (k < 12 || k > 16) {
            const auto p2 = orbit_km(s, 2.0);
            // 999999.999999 is the SP3 value for a missing clock. The other G02 clocks lie on a
            // straight line, so the value left out at epoch 5 (4500 s) is known to be -45.5 us and
            // can be checked against the spline.
            d.body.push_back(record('P', "G02", p2[0], p2[1], p2[2], k == 5 ? 999999.999999 : -50.0 + 1e-3 * s));
        }
        const auto p3 = orbit_km(s, 4.0);
        d.body.push_back(record('P', "G03", p3[0], p3[1], p3[2], 999999.999999));
    }
    return d.text();
}

// Parses the synthetic text. A failure is reported with EXPECT because the ASSERT macros return
// without a value and so do not compile in a function that returns an Sp3.
Sp3 product(double offset_s = 0.0, bool codes = false) {
    auto p = Sp3::parse(product_text(offset_s, codes));
    EXPECT_TRUE(p) << (p ? "" : p.error().display());
    return std::move(*p);
}

// A successful answer that holds no state.
bool nothing(const auto& outcome) { return outcome.has_value() && !outcome->has_value(); }

// Tests give their times as offsets from this first epoch, so the offsets match the s values in
// product_text as long as offset_s is zero.
double start_of(const Sp3& p) { return p.epochs_j2000_seconds().front(); }

// ------------------------------------------------------- cached == defined

TEST(PreciseSp3Queries, CachedAnswersEqualStepByStepDefinition) {
    const Sp3 p = product();
    const PreciseEphemerisInterpolant interp = PreciseEphemerisInterpolant::from_sp3(p);
    const double t0 = start_of(p);
    for (const char* token : {"G01", "G02", "G03"}) {
        const auto s = sat(token);
        const auto series = gather_sp3_precise_series(p, s);
        // The offsets cover nodes (0, 9000, 18000, 35100), points between them, both sides of the
        // clock event at 18000 s, and 36000 s, one interval past the last node. For G02, 12345.5
        // falls in the gap, so failures are compared as well as states.
        for (double dt : {0.0, 450.0, 4321.125, 9000.0, 12345.5, 17999.0, 18000.0, 18001.0, 35100.0, 36000.0}) {
            const double t = t0 + dt;
            // The reference answer is computed from the gathered series with no stored
            // interpolant. The 1.5 has to equal the product's default gap factor, which
            // BuildAndOptions reads back; with another factor the two sides could disagree about
            // gaps.
            const auto defined = interpolate_precise_state(s, series, t, 1.5);
            // Compares whole outcomes with exact equality, errors included, so a stored answer
            // that differs in the last bit fails.
            EXPECT_EQ(p.position_at_j2000_seconds(s, t), defined) << token << " " << dt;
            EXPECT_EQ(interp.position_at_j2000_seconds(s, t), defined) << token << " " << dt;
            const auto defined_exact = interpolate_precise_state_at_epoch_query(s, series, exact(t), 1.5);
            EXPECT_EQ(p.position_at_epoch_query(s, exact(t)), defined_exact) << token << " " << dt;
            EXPECT_EQ(interp.position_at_epoch_query(s, exact(t)), defined_exact) << token << " " << dt;
            if (defined) {
                // The double and the exact path must give bit-identical positions for an instant
                // that a double holds exactly.
                EXPECT_EQ(defined_exact->position_m, defined->position_m) << token << " " << dt;
            }
        }
    }
}

// Samples exported from the product rebuild the product's series: metres
// and seconds back to kilometres and microseconds.
TEST(PreciseSp3Queries, SampleImageGivesTheProductStates) {
    const Sp3 p = product();
    auto samples = PreciseEphemerisSamples::from_samples(p.precise_ephemeris_samples());
    ASSERT_TRUE(samples) << samples.error().message();
    // G09 is listed in the header but has no records, so it yields no samples and is absent here.
    EXPECT_EQ(samples->satellites(), (std::vector<GnssSatelliteId>{sat("G01"), sat("G02"), sat("G03")}));
    const double t0 = start_of(p);
    for (double dt : {450.0, 9000.25, 30000.0}) {
        const auto a = p.position_at_j2000_seconds(sat("G01"), t0 + dt);
        const auto b = samples->position_at_j2000_seconds(sat("G01"), t0 + dt);
        ASSERT_TRUE(a && b);
        // A tolerance instead of equality, because the trip through metres and seconds and back
        // may change the last bits of the nodes.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a->position_m[i], b->position_m[i], 1e-6);
        EXPECT_NEAR(*a->clock_s, *b->clock_s, 1e-16);
    }
}

// Epochs here lie half a second off the whole second. Since 0.5 is exact in binary, the fraction
// can be compared with EXPECT_EQ.
TEST(PreciseSp3Queries, FractionalEpochsKeepTheirFraction) {
    const Sp3 p = product(0.5);
    const auto axis = p.epochs_j2000_seconds();
    const auto series = gather_sp3_precise_series(p, sat("G01"));
    // Has to be an ASSERT: the next line indexes element 7, which a shorter series might not have.
    ASSERT_EQ(series.node_j2000_s.size(), 40u);
    EXPECT_EQ(series.node_j2000_s[7], axis[7]);
    EXPECT_EQ(axis[7] - std::floor(axis[7]), 0.5);
    // At a node the interpolation returns the node: truncating its epoch to
    // the second before would have moved it by kilometres.
    for (int k : {5, 20, 33}) {
        auto s = p.position_at_j2000_seconds(sat("G01"), axis[k]);
        ASSERT_TRUE(s);
        const auto node = p.state(sat("G01"), static_cast<std::size_t>(k))->position_m;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s->position_m[i], node[i], 1e-6) << k;
    }
    // Samples at fractional epochs behave alike.
    auto samples = PreciseEphemerisSamples::from_samples(p.precise_ephemeris_samples());
    ASSERT_TRUE(samples);
    auto s = samples->position_at_j2000_seconds(sat("G01"), axis[9]);
    ASSERT_TRUE(s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s->position_m[i], p.state(sat("G01"), 9)->position_m[i], 1e-6);
}

TEST(PreciseSp3Queries, InstantQueries) {
    const Sp3 p = product();
    const double t = start_of(p) + 3600.0;
    // Julian date 2460310.5 is 2024-01-01 00:00, and 1/24 of a day is 3600 s, the same instant as
    // t. 1/24 has no exact binary form, hence the tolerance in the comparison below.
    const Instant gpst{JulianDateSplit{2460310.5, 1.0 / 24.0}, TimeScale::Gpst};
    const auto at_instant = p.position(sat("G01"), gpst);
    ASSERT_TRUE(at_instant);
    EXPECT_NEAR(at_instant->position_m[0], p.position_at_j2000_seconds(sat("G01"), t)->position_m[0], 1e-6);
    // Same date numbers, only the scale label differs, so the error below can come from nothing
    // but the scale check.
    const Instant utc{gpst.repr, TimeScale::Utc};
    EXPECT_EQ(p.position(sat("G01"), utc).error(),
              Error::invalid_input("SP3 query time scale UTC does not match product time scale GPST"));
    // The relativistic term does not check the scale; it needs a clock.
    EXPECT_EQ(p.clock_relativity_at(sat("G01"), utc).kind, ClockRelativity::Kind::Term);
    EXPECT_EQ(p.clock_relativity_at(sat("G03"), utc), ClockRelativity::unavailable());
}

TEST(PreciseSp3Queries, ClockArcsSplitAtTheFlaggedEvent) {
    const Sp3 p = product();
    const double t0 = start_of(p);
    // The clock jumps by 40 us at epoch 20 (18000 s), so the first arc ends
    // at 17100 s. Between the arcs the nearer arc's end serves; a tie keeps
    // the earlier arc.
    struct Case {
        double dt;
        bool new_arc;
    };
    // The last clock node before the event is at 17100 s and the first after it at 18000 s, so
    // 17550 is the exact middle and 17551 the first whole second nearer to the new arc.
    for (const Case c : {Case{16650.0, false}, Case{17550.0, false}, Case{17551.0, true}, Case{17999.0, true},
                         Case{18000.0, true}, Case{18450.0, true}}) {
        // The chosen arc's curve is expected to run on into the interval between the arcs. At
        // 17550 the old arc gives 100 + 35.1 + 0.3080025 = 135.4080025 us; one second later the
        // new arc gives 175.410037601 us. Joining the two nodes across the jump would give
        // neither.
        const double expected_us = (c.new_arc ? 140.0 : 100.0) + 0.002 * c.dt + 1e-9 * c.dt * c.dt;
        auto s = p.position_at_j2000_seconds(sat("G01"), t0 + c.dt);
        ASSERT_TRUE(s && s->clock_s);
        // 1e-12 s is a millionth of a microsecond, far below the 40 us jump, so an answer from the
        // wrong arc cannot pass.
        EXPECT_NEAR(*s->clock_s, expected_us * 1e-6, 1e-12) << c.dt;
    }
    // G02 lacks a clock at epoch 5: the spline spans it.
    auto g2 = p.position_at_j2000_seconds(sat("G02"), t0 + 4500.0);
    ASSERT_TRUE(g2 && g2->clock_s);
    EXPECT_NEAR(*g2->clock_s, (-50.0 + 4.5) * 1e-6, 1e-12);
}

TEST(PreciseSp3Queries, ConcurrentFirstQueriesAgree) {
    const Sp3 p = product();
    const double t0 = start_of(p);
    // The expected values come from a second product built from the same text. Asking p for them
    // would make its first queries happen here, before the threads start, and the test would no
    // longer cover concurrent first use.
    const Sp3 reference = product();
    std::vector<std::expected<veldrian_core::sp3::Sp3State, Error>> expected;
    // Odd steps ask for G01 and even ones for G02. Steps 20 to 30 on G02 (10000 s to 15000 s) lie
    // in its gap, so the threads compare errors too.
    for (int i = 0; i < 64; ++i) expected.push_back(reference.position_at_j2000_seconds(sat(i % 2 ? "G01" : "G02"), t0 + 500.0 * i));
    std::vector<std::thread> threads;
    // One counter per thread: each writes only its own element, so counting needs no lock or
    // atomic.
    std::vector<int> mismatches(8, 0);
    for (int w = 0; w < 8; ++w) {
        // w is captured by value because the loop changes it while threads run. The rest is
        // captured by reference, which holds because the threads are joined before those locals go
        // out of scope.
        threads.emplace_back([&, w] {
            for (int i = 0; i < 64; ++i) {
                if (p.position_at_j2000_seconds(sat(i % 2 ? "G01" : "G02"), t0 + 500.0 * i) != expected[i]) {
                    ++mismatches[w];
                }
            }
        });
    }
    // The join must come before the counters are read; it makes the threads' writes visible here.
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// ---------------------------------------------------- source operations

class PreciseSourceOps : public ::testing::TestWithParam<int> {
protected:
    // Both sources come from one product, so a single set of expected values holds for either.
    // product_ has to be made first, since the other members and t0_ are derived from it.
    void SetUp() override {
        product_ = std::make_shared<const Sp3>(product());
        interp_ = std::make_unique<PreciseEphemerisInterpolant>(PreciseEphemerisInterpolant::from_sp3(*product_));
        sp3_source_ = std::make_unique<Sp3Source>(product_);
        t0_ = start_of(*product_);
    }
    // Parameter 0 picks the product-backed source, any other value the interpolant. The cast gives
    // the conditional operator the common base type; without it the two operand types would not
    // match.
    const PreciseEphemerisSource& source() const {
        return GetParam() == 0 ? static_cast<const PreciseEphemerisSource&>(*sp3_source_) : *interp_;
    }
    std::shared_ptr<const Sp3> product_;
    std::unique_ptr<PreciseEphemerisInterpolant> interp_;
    std::unique_ptr<Sp3Source> sp3_source_;
    double t0_ = 0.0;
};

TEST_P(PreciseSourceOps, MissingClockAndGaps) {
    const auto& src = source();
    const auto g2 = sat("G02");
    const double no_clock = t0_ + 4500.0;  // G02 has no clock at this epoch itself, but the spline spans it
    // A successful answer here means that a missing clock at a node does not make that node
    // unusable: the value comes from the clock nodes around it.
    EXPECT_TRUE(src.position_clock_at_j2000_s(g2, no_clock));
    // G03 never has a clock: no state through the clocked operations.
    const auto g3 = sat("G03");
    // Positions do not depend on the clock, so G03 is still served here, while the clocked
    // operations below return nothing at the same instant.
    EXPECT_TRUE(src.position_at_j2000_seconds(g3, t0_ + 1000.0));
    EXPECT_EQ(src.position_clock_at_j2000_s(g3, t0_ + 1000.0), std::nullopt);
    EXPECT_TRUE(nothing(src.try_position_clock_at_j2000_s(g3, t0_ + 1000.0)));
    EXPECT_TRUE(nothing(src.try_transmit_epoch_clock_s(g3, t0_ + 1000.0, t0_ + 1000.0)));
    const auto observable_clock = src.try_observable_transmit_epoch_clock_s(g3, t0_ + 1000.0, t0_ + 1000.0);
    // Unlike the operations above, this one answers with a value whose clock is empty, so a caller
    // has to look at clock_s and not only at whether a result came back.
    ASSERT_TRUE(observable_clock);
    EXPECT_EQ(observable_clock->clock_s, std::nullopt);
    EXPECT_TRUE(nothing(src.try_position_clock_group_delay_selected_at_epoch_query(g3, exact(t0_ + 1000.0), exact(0.0))));

    // Inside G02's gap (epochs 12-16 missing, nodes 11 and 17): an error for
    // the exact operations, nothing for the double one.
    const double gap = t0_ + 900.0 * 14;
    // The 5400 s between G02's nodes is more than 1.5 times the 900 s spacing, so the
    // interpolation refuses the interval.
    EXPECT_EQ(src.try_position_clock_group_delay_selected_at_epoch_query(g2, exact(gap), exact(gap)).error(),
              Error(veldrian_core::error::EpochOutOfRange{}));
    EXPECT_EQ(src.position_clock_at_j2000_s(g2, gap), std::nullopt);
    EXPECT_TRUE(nothing(src.try_position_clock_at_j2000_s(g2, gap)));
    // This operation takes a double too, but it reports the gap as an error and does not flatten
    // it to an empty answer as the two clocked calls above do.
    const auto obs = src.observable_state_at_j2000_s(g2, gap);
    ASSERT_FALSE(obs);
    EXPECT_EQ(obs.error().display(), "epoch out of range");
    EXPECT_EQ(obs.error().kind_name(), "ephemeris");
}

TEST_P(PreciseSourceOps, SelectionEpochIsIgnored) {
    const auto& src = source();
    const auto g1 = sat("G01");
    const auto q = exact(t0_ + 7777.25);
    // The last argument is the selection epoch. Precise series have nothing to select by time, so
    // two values 1e9 s apart must give equal answers.
    const auto a = src.try_position_clock_group_delay_selected_at_epoch_query(g1, q, exact(0.0));
    const auto b = src.try_position_clock_group_delay_selected_at_epoch_query(g1, q, exact(1e9));
    // Checks both layers, the outcome and the optional inside it, before the fields are read.
    ASSERT_TRUE(a && *a);
    EXPECT_EQ(a, b);
    EXPECT_EQ((*a)->group_delay_s, std::nullopt);
    EXPECT_EQ((*a)->ut1_degraded, std::nullopt);
    EXPECT_EQ(src.try_transmit_epoch_clock_at_epoch_query(g1, q, exact(0.0)),
              src.try_transmit_epoch_clock_at_epoch_query(g1, q, exact(-5.0)));
    // The clock-only operation must return the same clock, bit for bit, as the combined one, so
    // that callers can mix the two.
    EXPECT_EQ(src.try_transmit_epoch_clock_at_epoch_query(g1, q, exact(0.0)).value()->clock_s, (*a)->clock_s);
    // Checks the variant that takes an exact epoch and a plain double against the query form. The
    // selection epochs differ as well (0.0 and q), which must again make no difference.
    EXPECT_EQ(src.try_position_clock_group_delay_selected_at_exact_epoch(g1, q.epoch(), 0.0),
              src.try_position_clock_group_delay_selected_at_epoch_query(g1, q.epoch().query(), q));
}

TEST_P(PreciseSourceOps, Relativity) {
    const auto& src = source();
    const double t = t0_ + 9876.5;
    const auto state = src.position_at_j2000_seconds(sat("G01"), t);
    ASSERT_TRUE(state);
    const auto rel = src.clock_relativity_s(sat("G01"), t);
    ASSERT_EQ(rel.kind, ClockRelativity::Kind::Term);
    // -2 r.v / c^2 of a circular orbit is tiny but not zero in the
    // Earth-fixed frame; the stepped velocity is the interpolated one.
    EXPECT_LT(std::fabs(rel.term_s), 1e-7);
    // Handing in the satellite's own interpolated position has to give exactly the term that the
    // call without a position gives.
    EXPECT_EQ(src.clock_relativity_for_state_s(sat("G01"), t, state->position_m), rel);
    EXPECT_EQ(src.clock_relativity_for_state_at_epoch_query(sat("G01"), exact(t), state->position_m).kind,
              ClockRelativity::Kind::Term);
    EXPECT_NEAR(src.clock_relativity_for_state_at_epoch_query(sat("G01"), exact(t), state->position_m).term_s,
                rel.term_s, 1e-15);
    // Without clock nodes: a term for a given position, none from the state.
    EXPECT_EQ(src.clock_relativity_s(sat("G03"), t), ClockRelativity::unavailable());
    // The position passed in is G01's: with a position supplied by the caller, a satellite without
    // any clock still gets a term.
    EXPECT_EQ(src.clock_relativity_for_state_s(sat("G03"), t, state->position_m).kind, ClockRelativity::Kind::Term);
    // 0.5 ms before the last covered instant the step leaves coverage.
    const double last_covered = t0_ + 900.0 * 40;
    EXPECT_EQ(src.clock_relativity_for_state_at_epoch_query(sat("G01"), exact(last_covered - 0.0005),
                                                            state->position_m),
              ClockRelativity::unavailable());
    // The position itself is still served at this instant, which shows that the term above is
    // missing because of the velocity step and not because of the query epoch.
    EXPECT_TRUE(src.position_at_epoch_query(sat("G01"), exact(last_covered - 0.0005)));
    EXPECT_FALSE(src.clock_includes_relativity());
    // SP3 sources of this kind offer no velocity, group delay or SSR corrections. For velocity
    // that is a success without a value, not an error, so callers can tell it from a failed query.
    EXPECT_TRUE(nothing(src.velocity_at_j2000_s(sat("G01"), t)));
    EXPECT_TRUE(nothing(src.velocity_selected_at_j2000_s(sat("G01"), t, t)));
    EXPECT_EQ(src.single_frequency_group_delay_s(sat("G01"), t), std::nullopt);
    EXPECT_EQ(src.ssr_correction_source(), nullptr);
}

TEST_P(PreciseSourceOps, VarianceNeverFails) {
    const auto& src = source();
    // A NaN epoch, an unlisted satellite and a listed one without records all give 0.0. Zero
    // therefore also stands for "not known", and a caller cannot read it as perfect accuracy.
    EXPECT_EQ(src.ephemeris_variance_m2(sat("G01"), kNan), 0.0);
    EXPECT_EQ(src.ephemeris_variance_m2(sat("G07"), t0_ + 100.0), 0.0);
    EXPECT_EQ(src.ephemeris_variance_m2(sat("G09"), t0_ + 100.0), 0.0);
    // No accuracy codes in this product: every accuracy is unknown.
    EXPECT_EQ(src.ephemeris_variance_m2(sat("G01"), t0_ + 100.0), 0.0);
    EXPECT_EQ(src.ephemeris_variance_at_epoch_query(sat("G01"), exact(t0_ + 100.0), exact(0.0)), 0.0);
}

TEST_P(PreciseSourceOps, Batches) {
    const auto& src = source();
    const std::vector<GnssSatelliteId> sats{sat("G01"), sat("G02"), sat("G05")};
    const std::vector<double> two{t0_, t0_ + 10.0};
    // Three satellites against two epochs: the batch is refused as a whole, because the lists are
    // paired by index and there would be no epoch for the third.
    const auto refused = src.observable_states_at_j2000_s(sats, two);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "invalid observable input epochs_j2000_s: out of range");
    // Chosen to give one success and two different failures: G01 is served, G02 is asked inside
    // its gap, and G05 is not in the product.
    const std::vector<double> three{t0_ + 100.0, t0_ + 900.0 * 14, t0_ + 200.0};
    const auto batch = src.observable_states_at_j2000_s(sats, three);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 3u);
    EXPECT_TRUE(batch->ok(0));
    EXPECT_EQ(batch->positions_ecef_m()[0], src.position_at_j2000_seconds(sats[0], three[0])->position_m);
    EXPECT_FALSE(batch->ok(1));
    // A failed element keeps its place and holds NaN and an empty clock, so results stay aligned
    // with the input indices. The status has to be read before the position is used.
    EXPECT_TRUE(std::isnan(batch->positions_ecef_m()[1][0]));
    EXPECT_EQ(batch->clocks_s()[1], std::nullopt);
    // Must be an ASSERT, as the pointer is dereferenced on the next line; it is null for elements
    // that succeeded.
    ASSERT_NE(batch->error(2), nullptr);
    EXPECT_EQ(batch->error(2)->display(), "unknown satellite: G05");
    EXPECT_EQ(batch->error(0), nullptr);
    const auto shared = src.observable_states_at_shared_j2000_s(sats, t0_ + 100.0);
    EXPECT_EQ(shared.size(), 3u);
    // G02 succeeds at this epoch, so its failure in the batch above came from the epoch and not
    // from the satellite.
    EXPECT_TRUE(shared.ok(1));
    // Two empty lists match in length, so this is a success with no elements, not a refusal.
    EXPECT_TRUE(src.observable_states_at_j2000_s({}, {})->size() == 0);
}

// The values are the ones source() tells apart, so each TEST_P above runs once per kind of source.
INSTANTIATE_TEST_SUITE_P(ProductAndInterpolant, PreciseSourceOps, ::testing::Values(0, 1));

TEST(PreciseSp3Variance, AccuracyCodesBecomeVariances) {
    const Sp3 p = product(0.0, true);
    const Sp3Source src(p);
    const double t0 = start_of(p);
    // sigma = 1.25^e mm per axis, 1.025^100 ps for the clock.
    const double sx = std::pow(1.25, 10) * 1e-3;
    const double sy = std::pow(1.25, 11) * 1e-3;
    const double sz = std::pow(1.25, 12) * 1e-3;
    // Light travels 0.000299792458 m in a picosecond. 1.025^100 is about 11.8 ps, so the clock
    // sigma is about 3.5 mm and can be added to the position variances in square metres.
    const double sc = std::pow(1.025, 100) * 0.000299792458;
    const double e = sx * sx + sy * sy + sz * sz;
    EXPECT_NEAR(src.ephemeris_variance_m2(sat("G01"), t0 + 900.0), e + sc * sc, 1e-12);
    const double h = 100.0;
    // Away from a node only the clock part grows, by 1 mm of sigma per second from the node. After
    // 100 s the sigma is 0.1 + 0.0035 m, and squared it outweighs the position part of about
    // 0.00043 m2.
    EXPECT_NEAR(src.ephemeris_variance_m2(sat("G01"), t0 + 900.0 + h), e + std::pow(sc + 0.001 * h, 2.0), 1e-12);
    const auto interp = PreciseEphemerisInterpolant::from_sp3(p);
    EXPECT_EQ(interp.ephemeris_variance_m2(sat("G01"), t0 + 1234.5), src.ephemeris_variance_m2(sat("G01"), t0 + 1234.5));
}

// ---------------------------------------------------------- interpolant

TEST(PreciseInterpolant, BuildAndOptions) {
    const Sp3 p = product();
    const auto interp = PreciseEphemerisInterpolant::from_sp3(p);
    EXPECT_EQ(interp.satellites(), (std::vector<GnssSatelliteId>{sat("G01"), sat("G02"), sat("G03")}));
    EXPECT_EQ(interp.time_scale(), TimeScale::Gpst);
    EXPECT_EQ(interp.gap_threshold_factor(), 1.5);
    EXPECT_EQ(interp.position_at_j2000_seconds(sat("G09"), start_of(p)).error().display(), "unknown satellite: G09");
    // A factor large enough to bridge G02's 5400-s interval serves its gap.
    const double gap = start_of(p) + 900.0 * 14;
    EXPECT_FALSE(interp.position_at_j2000_seconds(sat("G02"), gap));
    // With the 900 s spacing, a factor of 7.0 allows intervals up to 6300 s, enough for the 5400 s
    // gap; the default 1.5 stops at 1350 s.
    const auto wide = interp.with_interpolation_options(*veldrian_core::sp3::Sp3InterpolationOptions::make(7.0));
    EXPECT_TRUE(wide.position_at_j2000_seconds(sat("G02"), gap));
    // The options call returns a new interpolant and must leave the one it was called on
    // unchanged.
    EXPECT_EQ(interp.gap_threshold_factor(), 1.5);
    const Sp3 wide_product = p.with_interpolation_options(*veldrian_core::sp3::Sp3InterpolationOptions::make(7.0));
    EXPECT_EQ(wide_product.position_at_j2000_seconds(sat("G02"), gap), wide.position_at_j2000_seconds(sat("G02"), gap));
    // from_sp3 takes the factor from the product, so options set there carry over to an
    // interpolant built later.
    EXPECT_EQ(PreciseEphemerisInterpolant::from_sp3(wide_product).gap_threshold_factor(), 7.0);
}

// ---------------------------------------------------------- sample sets

PreciseEphemerisSample sample(const char* s, __int128 ns, double x, std::optional<double> clock = 1e-4,
                              TimeScale scale = TimeScale::Gpst) {
    // Only x varies between samples, in metres like the fixed y and z. The epoch is in nanoseconds
    // since J2000.
    return {sat(s), Instant{Nanos{ns}, scale}, {x, 2.0e7, 1.0e7}, clock, false};
}

// Copies satellite and epoch from the sample, because the accuracy list has to match the sample
// list entry by entry. v is a variance in square metres, used for all three axes and the clock.
PreciseEphemerisAccuracySample accuracy_of(const PreciseEphemerisSample& s, double v = 0.01) {
    return {s.satellite, s.epoch, {Sp3AccuracyValue::known(v), Sp3AccuracyValue::known(v), Sp3AccuracyValue::known(v)},
            Sp3AccuracyValue::known(v)};
}

TEST(PreciseSamples, Refusals) {
    using K = PreciseSamplesError::Kind;
    const __int128 s = 1000000000;
    // An empty sat means that the error names no satellite, as for an empty set or mixed time
    // scales, which concern the set as a whole.
    struct Case {
        const char* name;
        std::vector<PreciseEphemerisSample> samples;
        K kind;
        std::optional<const char*> sat;
    };
    // Several cases hold two faults to fix which one is reported: "single named first" also has
    // equal G02 epochs, and "scale before values" also has a NaN clock. In the last case 1e303 s
    // is finite, but times 1e6 it exceeds the largest double, about 1.8e308, so it fails in
    // microseconds only.
    const std::vector<Case> cases = {
        {"empty", {}, K::Empty, {}},
        {"single", {sample("G01", 0, 1.0)}, K::SingleSampleSatellite, "G01"},
        {"single named first", {sample("G02", 0, 1), sample("G02", 0, 1), sample("G01", 0, 1)},
         K::SingleSampleSatellite, "G01"},
        {"equal epochs", {sample("G01", 0, 1), sample("G01", 0, 1)}, K::NonMonotonicEpochs, "G01"},
        {"newest first", {sample("G01", 2 * s, 1), sample("G01", s, 1)}, K::NonMonotonicEpochs, "G01"},
        {"scale before values", {sample("G01", 0, 1), sample("G01", s, 1, kNan, TimeScale::Utc)}, K::MixedTimeScales, {}},
        {"non-finite position", {sample("G01", 0, kNan), sample("G01", s, 1)}, K::NonFiniteSample, "G01"},
        {"clock overflows microseconds", {sample("G03", 0, 1, 1e303), sample("G03", s, 1)}, K::NonFiniteSample, "G03"},
    };
    for (const Case& c : cases) {
        auto r = PreciseEphemerisSamples::from_samples(c.samples);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(r.error().satellite, c.sat ? std::optional(sat(*c.sat)) : std::nullopt) << c.name;
        // The interpolant must refuse the same input with an equal error, so callers can handle
        // both builders alike.
        auto i = PreciseEphemerisInterpolant::from_samples(c.samples);
        ASSERT_FALSE(i) << c.name;
        EXPECT_EQ(i.error(), r.error()) << c.name;
    }
    EXPECT_EQ((PreciseSamplesError{K::SingleSampleSatellite, sat("G07")}).message(),
              "satellite G07 has a single sample; need at least two");
    EXPECT_EQ((PreciseSamplesError{K::InvalidAccuracyValue, sat("G07")}).kind_name(), "invalid_accuracy_value");
    // A NaN Julian date cannot be turned into seconds. Two copies are passed so that the
    // single-sample refusal does not apply.
    const PreciseEphemerisSample jd{sat("G01"), Instant{JulianDateSplit{kNan, 0.0}, TimeScale::Gpst}, {1, 2, 3}, {}, false};
    EXPECT_EQ(PreciseEphemerisSamples::from_samples(std::vector{jd, jd}).error().kind, K::EpochNotRepresentable);
}

TEST(PreciseSamples, AccuracySidecar) {
    using K = PreciseSamplesError::Kind;
    const __int128 s = 1000000000;
    std::vector<PreciseEphemerisSample> samples;
    // Fourteen samples 900 s apart; the fourth has no clock, which makes the position and clock
    // lists differ in length below.
    for (int i = 0; i < 14; ++i) samples.push_back(sample("G01", i * 900 * s, 1.0e7 + i, i == 3 ? std::nullopt : std::optional(1e-4)));
    std::vector<PreciseEphemerisAccuracySample> acc;
    for (const auto& x : samples) acc.push_back(accuracy_of(x));

    auto ok = PreciseEphemerisSamples::from_samples_with_accuracy(samples, acc);
    ASSERT_TRUE(ok);
    const auto& series = ok->fitted_series()[0].series();
    EXPECT_EQ(series.node_j2000_s.size(), 14u);
    // The sample without a clock stays a position node but adds no clock node, and its clock
    // accuracy is dropped with it although the sidecar gives one. Otherwise clock nodes and
    // accuracies would no longer line up.
    EXPECT_EQ(series.clock_nodes.size(), 13u);
    EXPECT_EQ(series.clock_accuracies.size(), 13u);
    EXPECT_EQ(series.accuracies[5][1], Sp3AccuracyValue::known(0.01));

    // From here each copy of the valid sidecar is changed in one respect, so each outcome below
    // can be put down to that change.
    auto shorter = acc;
    shorter.pop_back();
    auto later = acc;
    // One nanosecond off is enough for a mismatch: epochs are compared exactly, without a
    // tolerance.
    later[4].epoch.repr = Nanos{4 * 900 * s + 1};
    auto other_repr = acc;
    // Julian date 2451545.0 is J2000, the very instant that Nanos 0 stands for. It is refused all
    // the same, so an accuracy epoch must use the same representation as its sample.
    other_repr[0].epoch.repr = JulianDateSplit{2451545.0, 0.0};
    auto negative = acc;
    // The smallest negative variance is refused, while -0.0 further down passes, since it does not
    // compare less than zero. An unknown accuracy is accepted too.
    negative[6].position_variance_m2[2] = Sp3AccuracyValue::known(-1e-300);
    auto nan = acc;
    nan[6].clock_variance_m2 = Sp3AccuracyValue::known(kNan);
    auto minus_zero = acc;
    minus_zero[6].position_variance_m2[0] = Sp3AccuracyValue::known(-0.0);
    minus_zero[7].clock_variance_m2 = Sp3AccuracyValue::unknown();
    EXPECT_EQ(PreciseEphemerisSamples::from_samples_with_accuracy(samples, shorter).error().kind,
              K::AccuracySamplesMismatch);
    EXPECT_EQ(PreciseEphemerisSamples::from_samples_with_accuracy(samples, later).error().kind, K::AccuracySamplesMismatch);
    EXPECT_EQ(PreciseEphemerisSamples::from_samples_with_accuracy(samples, other_repr).error().kind,
              K::AccuracySamplesMismatch);
    EXPECT_EQ(PreciseEphemerisSamples::from_samples_with_accuracy(samples, negative).error().kind, K::InvalidAccuracyValue);
    EXPECT_EQ(PreciseEphemerisSamples::from_samples_with_accuracy(samples, nan).error().kind, K::InvalidAccuracyValue);
    EXPECT_TRUE(PreciseEphemerisSamples::from_samples_with_accuracy(samples, minus_zero));
    EXPECT_EQ(PreciseEphemerisSamples::from_samples_with_accuracy({}, {}).error().kind, K::Empty);

    // The sidecar's variance reaches the interpolant's variance queries.
    auto interp = PreciseEphemerisInterpolant::from_samples_with_accuracy(samples, acc);
    ASSERT_TRUE(interp);
    // 4500 s is the node of sample 5, so the clock sigma has not grown: three axes of 0.01 plus
    // 0.01 for the clock give 0.04 m2.
    EXPECT_NEAR(interp->ephemeris_variance_m2(sat("G01"), 4500.0), 0.03 + 0.01, 1e-15);
    const auto plain = PreciseEphemerisInterpolant::from_samples(samples);
    EXPECT_EQ(plain->ephemeris_variance_m2(sat("G01"), 4500.0), 0.0);
    EXPECT_EQ(plain->ephemeris_variance_m2(sat("G05"), 4500.0), 0.0);
}

TEST(PreciseSamples, StateToInertial) {
    veldrian_core::astro::frames::orientation::EarthOrientation o;
    // Maps (x, y, z) to (-y, x, z), so the position (2.0e7, 0, 1.0e7) m becomes (0, 2.0e4, 1.0e4)
    // km. The entries are 0 and 1 in size, which is why the position can be compared exactly.
    o.itrs_to_gcrs = {{{0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}};  // a quarter turn
    o.earth_rotation_itrs_rad_s = {0.0, 0.0, 7.2921151467e-5};
    veldrian_core::sp3::samples::PreciseEphemerisStateSample s{
        sat("G01"), Instant{Nanos{1500000000}, TimeScale::Gpst}, {2.0e7, 0.0, 1.0e7}, {0.0, 3000.0, 0.0}, {}, {}, false};
    const auto ok = veldrian_core::sp3::samples::sp3_ecef_state_to_eci(s, o);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->epoch_j2000_s, 1.5);
    EXPECT_EQ(ok->position_gcrf_km, (std::array<double, 3>{0.0, 2.0e4, 1.0e4}));
    // The Earth's rotation adds w x r to the Earth-fixed velocity.
    EXPECT_NEAR(ok->velocity_gcrf_km_s[0], -(3.0 + 7.2921151467e-5 * 2.0e4), 1e-12);
    // Velocity and clock are both bad here, and the message has to name the velocity, which fixes
    // the order of the checks.
    auto bad = s;
    bad.velocity_ecef_m_s[1] = kNan;
    bad.clock_s = kNan;
    const auto refused = veldrian_core::sp3::samples::sp3_ecef_state_to_eci(bad, o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "invalid frame transform velocity_ecef_m_s: components must be finite");
    // Starts again from the valid state so that the clock rate is the only bad field.
    bad = s;
    bad.clock_rate_s_s = kNan;
    EXPECT_EQ(veldrian_core::sp3::samples::sp3_ecef_state_to_eci(bad, o).error().display(),
              "invalid frame transform clock_rate_s_s: must be finite");
}

// -------------------------------------------------------- real products

fs::path fixtures() { return veldrian_test::sp3_fixtures(); }

// Reads a plain or gzipped product. A read failure and a parse failure both come back as nullopt,
// so callers add the file name to their own message.
std::optional<Sp3> load(const char* name) {
    auto bytes = veldrian::read_maybe_gzip(fixtures() / name);
    if (!bytes) return std::nullopt;
    auto p = Sp3::parse(std::span<const std::uint8_t>(*bytes));
    if (!p) return std::nullopt;
    return std::move(*p);
}

struct HoldOut {
    std::vector<double> centred_m;  // five kept nodes on either side, ascending
    double worst_edge_m = 0.0;      // nearer the ends, still between kept nodes
    std::size_t edge = 0;
    // Needs centred_m sorted and not empty: size() is unsigned, and size() - 1 would wrap for an
    // empty vector. The index is cut down to a whole number, so 601 values and q = 0.5 give
    // element 300.
    double quantile(double q) const { return centred_m[static_cast<std::size_t>(q * (centred_m.size() - 1))]; }
};

// Every other epoch dropped: each held-out node is interpolated from the
// remaining nodes at twice the spacing and compared with its own value.
HoldOut hold_out(const Sp3& p) {
    std::vector<PreciseEphemerisSample> kept;
    const auto all = p.precise_ephemeris_samples();
    const auto axis = p.epochs_j2000_seconds();
    const double step = p.header().epoch_interval_s;
    // Turns an epoch into its place on the product's axis. Rounding absorbs small errors in the
    // division; plain truncation could give 6 for 6.9999999 and flip the parity that decides which
    // samples are kept.
    auto index_of = [&](const PreciseEphemerisSample& s) {
        return std::llround((veldrian_core::sp3::interp::instant_to_j2000_seconds(s.epoch) - axis[0]) / step);
    };
    for (const auto& s : all) {
        if (index_of(s) % 2 == 0) kept.push_back(s);
    }
    auto source = PreciseEphemerisSamples::from_samples(kept);
    EXPECT_TRUE(source);
    HoldOut out;
    // The EXPECT above only records the failure, so the function has to leave here before source
    // is dereferenced. The caller then fails on its count of held-out nodes.
    if (!source) return out;
    for (const auto& s : all) {
        const long long k = index_of(s);
        if (k % 2 == 0) continue;
        const auto& nodes = source->series_for(s.satellite).series().node_j2000_s;
        const double t = veldrian_core::sp3::interp::instant_to_j2000_seconds(s.epoch);
        // Index of the first kept node later than t, which equals the number of kept nodes before
        // it, as t itself was dropped. nodes[after - 1] and nodes[after] are then its two
        // neighbours.
        const auto after = std::upper_bound(nodes.begin(), nodes.end(), t) - nodes.begin();
        const long long before_count = after;
        const long long after_count = static_cast<long long>(nodes.size()) - after;
        // Has to come before the spacing test below, which would otherwise index outside the node
        // list at either end.
        if (before_count == 0 || after_count == 0) continue;  // extrapolation, not a held-out neighbour
        // Only nodes whose kept neighbours lie at the thinned spacing.
        if (nodes[after] - nodes[after - 1] > 2.0 * step) continue;
        const auto got = source->position_at_j2000_seconds(s.satellite, t);
        if (!got) continue;
        const double d = std::hypot(got->position_m[0] - s.position_ecef_m[0], got->position_m[1] - s.position_ecef_m[1],
                                    got->position_m[2] - s.position_ecef_m[2]);
        // With no records missing, the node at index 9 has kept nodes 0, 2, 4, 6 and 8 before it
        // and counts as centred; the one at index 7 has only four and goes to the edge figures.
        if (before_count >= 5 && after_count >= 5) {
            out.centred_m.push_back(d);
        } else {
            out.worst_edge_m = std::max(out.worst_edge_m, d);
            ++out.edge;
        }
    }
    // quantile() and the callers' use of back() as the worst case both rely on ascending order.
    std::sort(out.centred_m.begin(), out.centred_m.end());
    return out;
}

TEST(PreciseRealProducts, HeldOutNodesAtThirtyMinuteSpacing) {
    ASSERT_TRUE(fs::exists(fixtures())) << fixtures();
    // 15-minute products thinned to 30 minutes (GPS, IGS final; multi-GNSS,
    // ESA rapid): a degree-10 polynomial over five hours leaves millimetres
    // typically and a few centimetres at worst. A 5-minute product thinned
    // to 10 minutes is limited by the files' millimetre rounding.
    struct Case {
        const char* file;
        double median_m;
        double p95_m;
        double worst_m;
    };
    for (const Case c : {Case{"igs15904.sp3", 0.01, 0.05, 0.12}, Case{"ESA0OPSRAP_20232390000_01D_15M_ORB.SP3.gz", 0.01, 0.05, 0.12},
                         Case{"COD0MGXFIN_20211180000_01D_05M_ORB.SP3", 0.002, 0.003, 0.005}}) {
        const auto p = load(c.file);
        ASSERT_TRUE(p) << c.file;
        const HoldOut h = hold_out(*p);
        // More than a check on sample size: it stops the test before quantile() and back() are
        // used on an empty list.
        ASSERT_GT(h.centred_m.size(), 500u) << c.file;
        EXPECT_LT(h.quantile(0.5), c.median_m) << c.file;
        EXPECT_LT(h.quantile(0.95), c.p95_m) << c.file;
        EXPECT_LT(h.centred_m.back(), c.worst_m) << c.file;
        // Prints the measured figures on passing runs too, along with the edge nodes, which no
        // expectation limits.
        std::printf("[ measured ] %s: %zu centred held-out nodes, median %.4f m, p95 %.4f m, worst %.4f m; "
                    "%zu near the ends, worst %.4f m\n",
                    c.file, h.centred_m.size(), h.quantile(0.5), h.quantile(0.95), h.centred_m.back(), h.edge,
                    h.worst_edge_m);
    }
}

TEST(PreciseRealProducts, InterpolantMatchesProductEverywhere) {
    ASSERT_TRUE(fs::exists(fixtures())) << fixtures();
    const auto p = load("COD0MGXFIN_20211180000_01D_05M_ORB.SP3");
    ASSERT_TRUE(p);
    const auto interp = PreciseEphemerisInterpolant::from_sp3(*p);
    const Sp3Source src(*p);
    const auto axis = p->epochs_j2000_seconds();
    std::size_t served = 0;
    for (const auto& s : interp.satellites()) {
        // Every seventh epoch keeps the run short. The last epoch is left out, so each query lies
        // between two epochs of the axis, 123.456 s into an interval of 300 s.
        for (std::size_t k = 0; k + 1 < axis.size(); k += 7) {
            const double t = axis[k] + 123.456;
            const auto a = p->position_at_j2000_seconds(s, t);
            // Outcomes are compared exactly, so where the product gives an error the interpolant
            // has to give the same one.
            ASSERT_EQ(a, interp.position_at_j2000_seconds(s, t));
            ASSERT_EQ(src.ephemeris_variance_m2(s, t), interp.ephemeris_variance_m2(s, t));
            if (a) ++served;
        }
    }
    // Two equal errors also pass the comparison above, so this makes sure that more than a
    // thousand of the queries returned a state.
    EXPECT_GT(served, 1000u);
}

}  // namespace
