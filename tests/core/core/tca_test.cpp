/*
 * Exercises the closest-approach code from the bottom up: the TEME to GCRS rotation, the
 * probability of a single candidate, the search over a time window, and the screening of a whole
 * catalogue. Satellites come from TLE fixture files through element_sets() and satellite(), and
 * the GNSS screenings share the window kStart to kEnd. Many checks demand identical bits rather
 * than closeness, because cached, parallel and direct paths are meant to do the same arithmetic.
 * Others pin the error text and which failure is reported when several are possible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "astro/frames/transforms.hpp"
#include "astro/tca/tca.hpp"
#include "fixtures.hpp"

namespace tca = veldrian_core::astro::tca;
namespace tf = veldrian_core::astro::frames::transforms;
using veldrian_core::astro::time::scales::TimeScales;

namespace {

struct Lines {
    std::string line1;
    std::string line2;
};

// Element sets of a fixture file keyed by catalogue number, lines cut to 69
// columns.
std::map<std::string, Lines> element_sets(const char* file) {
    std::ifstream in(veldrian_test::fixtures_dir() / "tle" / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::map<std::string, Lines> out;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // Name lines need no special handling, since a set is recognised by its "1 " line being
        // followed directly by a "2 " line. The bound i + 1 < size() also holds for an empty file.
        if (lines[i].starts_with("1 ") && lines[i + 1].starts_with("2 ")) {
            out[lines[i].substr(2, 5)] = {lines[i].substr(0, 69), lines[i + 1].substr(0, 69)};
        }
    }
    return out;
}

tca::Satellite satellite(const Lines& l) {
    // The role is Primary even for satellites later used as secondaries. Search errors still say
    // "Secondary", so that word comes from the place in the pairing and not from this argument.
    auto s = tca::tca_satellite(l.line1, l.line2, tca::TcaObject::Primary);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
}

std::string message(const tca::TcaError& e) { return e.display(); }

// Julian date 2456232.5 is midnight at the start of 1 November 2012, so the window covers that one
// day.
constexpr tca::JulianDate kStart{2456232.5, 0.0};
constexpr tca::JulianDate kEnd{2456233.5, 0.0};

}  // namespace

TEST(TcaFrames, FrameBiasOptionMatchesTheDirectTransform) {
    const auto ts = TimeScales::from_utc(2012, 11, 2, 4, 0, 54.4);
    ASSERT_TRUE(ts.has_value());
    const tca::Vec3 r = {7000.0, -1200.5, 350.25};
    // The final false is not the bias switch: the position has to equal the product with the
    // matrix built with true. The velocity plays no part in what is compared.
    const auto direct = tf::teme_to_gcrs_compute(tf::TemeState{r, {1.0, 2.0, 3.0}}, *ts, false);
    ASSERT_TRUE(direct.has_value());
    const tca::Mat3 with_bias = tf::build_teme_to_gcrs_matrix(*ts, true);
    EXPECT_EQ(tf::mat3_vec3_mul_unchecked(with_bias, r), direct->gcrs_position_km);
    // The frame bias is a rotation of some tens of milliarcseconds.
    const tca::Mat3 without = tf::build_teme_to_gcrs_matrix(*ts, false);
    // Compares the matrices by their largest element difference. Twenty milliarcseconds are about
    // 1e-7 rad, which sits between the two bounds. The lower bound fails if the flag is ignored,
    // the upper one if it changes more than the bias.
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) largest = std::fmax(largest, std::fabs(without[i][j] - with_bias[i][j]));
    EXPECT_GT(largest, 1e-8);
    EXPECT_LT(largest, 1e-6);
}

TEST(TcaFrames, RotationNormalisesTheTwoParts) {
    // Three splits of the same instant, 2456232.75. Quarters are exact in binary, so normalising
    // loses nothing and the matrices can be compared with ==. The third split also covers a
    // negative fraction.
    const auto a = tca::teme_to_gcrs_rotation_at(2456232.5, 0.25);
    const auto b = tca::teme_to_gcrs_rotation_at(2456232.0, 0.75);
    const auto c = tca::teme_to_gcrs_rotation_at(2456233.0, -0.25);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, *c);
}

TEST(TcaFrames, StateTransformStraddlesMidnight) {
    const double whole = 2456232.5;
    const double fraction = 0.9999999;
    const auto t = tca::teme_to_gcrs_state_transform_at(whole, fraction);
    ASSERT_TRUE(t.has_value());
    // Half a second in days, 0.5 / 86400. The two sample points are thus one second apart, and
    // their plain difference is already a rate per second with no division.
    const double h = 5.787037037037037e-6;
    const double f_plus = fraction + h;
    // Guards the premise: 0.9999999 + 0.0000058 passes 1, so the later sample falls on the next
    // day. Without this the test could pass without crossing midnight.
    ASSERT_GE(f_plus, 1.0);
    // The carry is done by hand, one day into the whole part and the rest into the fraction, to
    // match the bits of the transform's own sample.
    const auto later = tca::teme_to_gcrs_rotation_at(whole + 1.0, f_plus - 1.0);
    const auto earlier = tca::teme_to_gcrs_rotation_at(whole, fraction - h);
    ASSERT_TRUE(later && earlier);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t->rotation_rate[i][j], (*later)[i][j] - (*earlier)[i][j]);
    // Both frames are quasi-inertial: precession and nutation turn one
    // against the other by some 1e-11 rad per second.
    double largest = 0.0;
    for (const auto& row : t->rotation_rate)
        for (const double x : row) largest = std::fmax(largest, std::fabs(x));
    EXPECT_GT(largest, 1e-13);
    EXPECT_LT(largest, 1e-10);
}

TEST(TcaFrames, RotationRefusals) {
    struct Case {
        double whole;
        double fraction;
        const char* text;
    };
    // Each part is checked for being finite under its own name, while range errors concern the
    // date as a whole. 1e7 is too late and 1721000 too early, the latter falling more than a year
    // before 1 January of year 1.
    const Case cases[] = {
        {NAN, 0.0, "invalid TCA input frame_time.whole: not finite"},
        {2451545.0, INFINITY, "invalid TCA input frame_time.fraction: not finite"},
        {1e7, 0.0, "invalid TCA input julian_date: out of range"},
        {1721000.0, 0.0, "invalid TCA input julian_date: out of range"},
        // The last representable instant before the next civil day reads 24:00.
        {2451545.0, 0.5 - std::ldexp(1.0, -54), "invalid TCA input julian_date: out of range"},
    };
    for (const Case& c : cases) {
        const auto r = tca::teme_to_gcrs_rotation_at(c.whole, c.fraction);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(message(r.error()), c.text);
    }
    // Whole day 2451545.0 is a noon, so fraction 0.5 is the next midnight. Doubles just below 0.5
    // are 2^-54 apart; this value is two steps below and is accepted, while the refused one above
    // is a single step below.
    EXPECT_TRUE(tca::teme_to_gcrs_rotation_at(2451545.0, 0.5 - std::ldexp(1.0, -53)).has_value());
}

TEST(TcaProbability, CandidateChecksInOrder) {
    tca::TcaPcOptions options;
    options.hard_body_radius_km = 0.01;
    options.primary_covariance_km2 = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    options.secondary_covariance_km2 = options.primary_covariance_km2;
    // The base candidate passes the input checks, so each case below fails only through its own
    // edit. Its relative position and velocity stay at their defaults.
    tca::TcaCandidate base;
    base.tca_time = {2456232.5, 0.25};
    base.miss_distance_km = -0.0;
    // -0.0 is not below zero: the zero state reaches the engine.
    auto r = tca::tca_collision_probability(base, options);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(message(r.error()), "encounter frame is undefined");
    // The kind separates a refusal by the probability engine from the input errors in the table.
    EXPECT_EQ(r.error().kind, tca::TcaError::Kind::Conjunction);

    struct Case {
        void (*edit)(tca::TcaCandidate&);
        const char* text;
    };
    // The position {2e12, NAN, 0} is both too large and not finite, and "not finite" must win, so
    // the finite check comes before the range check. -1e-300 shows that negative distances get no
    // tolerance. The last case has a finite time and passes the candidate checks; the date
    // conversion then refuses it, hence no "candidate." in its text, and does so before the engine
    // can object to the zero state.
    const Case cases[] = {
        {[](tca::TcaCandidate& c) { c.tca_time.whole = NAN; }, "candidate.tca_time.whole: not finite"},
        {[](tca::TcaCandidate& c) { c.tca_time.fraction = INFINITY; }, "candidate.tca_time.fraction: not finite"},
        {[](tca::TcaCandidate& c) { c.tca_seconds_since_window_start = NAN; },
         "candidate.tca_seconds_since_window_start: not finite"},
        {[](tca::TcaCandidate& c) { c.miss_distance_km = NAN; }, "candidate.miss_distance_km: not finite"},
        {[](tca::TcaCandidate& c) { c.miss_distance_km = -1e-300; }, "candidate.miss_distance_km: negative"},
        {[](tca::TcaCandidate& c) { c.relative_position_km = {2e12, NAN, 0.0}; },
         "candidate.relative_position_km: not finite"},
        {[](tca::TcaCandidate& c) { c.relative_position_km = {0.0, -2e12, 0.0}; },
         "candidate.relative_position_km: out of range"},
        {[](tca::TcaCandidate& c) { c.relative_velocity_km_s = {0.0, 0.0, INFINITY}; },
         "candidate.relative_velocity_km_s: not finite"},
        {[](tca::TcaCandidate& c) { c.relative_velocity_km_s = {2e9, 0.0, 0.0}; },
         "candidate.relative_velocity_km_s: out of range"},
        {[](tca::TcaCandidate& c) { c.tca_time.whole = 1e7; }, "julian_date: out of range"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one edit cannot hide or cause the next error.
        tca::TcaCandidate candidate = base;
        c.edit(candidate);
        const auto out = tca::tca_collision_probability(candidate, options);
        ASSERT_FALSE(out.has_value()) << c.text;
        EXPECT_EQ(message(out.error()), std::string("invalid TCA input ") + c.text);
    }
}

TEST(TcaSearch, JulianDateCarriesWholeDays) {
    // 43200 s is half a day: 0.75 + 0.5 = 1.25, of which 1 moves to the whole part and 0.25
    // remains.
    const tca::JulianDate d = tca::julian_date_after({10.5, 0.75}, 43200.0);
    EXPECT_EQ(d.whole, 11.5);
    EXPECT_EQ(d.fraction, 0.25);
}

TEST(TcaSearch, BoundaryNeighboursFollowTheFinderSamples) {
    struct Case {
        double span;
        double step;
        double t1;
        double tp;
    };
    // The expected values are the first sample after the start and the last one before the end. A
    // span of 3600 ends at 3540 because 3600 is the end itself, while 3601 still has a sample at
    // 3600. When the step reaches or exceeds the span there is no inner sample, and both
    // neighbours become the midpoint: 15 for a span of 30.
    const Case cases[] = {
        {3600.0, 60.0, 60.0, 3540.0}, {3601.0, 60.0, 60.0, 3600.0}, {100.0, 60.0, 60.0, 60.0},
        {120.0, 60.0, 60.0, 60.0},    {30.0, 60.0, 15.0, 15.0},     {60.0, 60.0, 30.0, 30.0},
        // Accumulated, not multiplied: 0.1 added 30 times.
        {3.0, 0.1, 0.1, 2.9000000000000012},
    };
    for (const Case& c : cases) {
        const auto nb = tca::boundary_neighbours(c.span, c.step);
        EXPECT_EQ(nb.start_neighbour_seconds, c.t1) << c.span << " " << c.step;
        EXPECT_EQ(nb.end_neighbour_seconds, c.tp) << c.span << " " << c.step;
    }
}

TEST(TcaSearch, WindowEndsNeedARiseAboveTheTolerance) {
    using veldrian_core::astro::events::ExtremumKind;
    // The maximum at 10 s is there to be dropped; only the minimum at 20 s may come through.
    const std::vector<tca::ExtremumEvent> finder = {{10.0, 5.0, ExtremumKind::Maximum},
                                                    {20.0, 1.0, ExtremumKind::Minimum}};
    // The values after the span are the range at the start, next to the start, next to the end,
    // and at the end. Here the start rises by only 5e-10 and the end is flat, so neither boundary
    // counts as a minimum.
    const auto flat = tca::minimum_extrema_including_boundaries_from_values(finder, 30.0, 2.0, 2.0 + 5e-10, 3.0, 3.0);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].t_seconds, 20.0);
    // Rises of 3e-9 at both ends are enough, so the tolerance at this size lies between 5e-10 and
    // 3e-9. The boundary events join the finder's minimum in time order: 0, 20, 30.
    const auto both = tca::minimum_extrema_including_boundaries_from_values(finder, 30.0, 2.0, 2.0 + 3e-9, 3.0 + 3e-9,
                                                                            3.0);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0].t_seconds, 0.0);
    EXPECT_EQ(both[0].value, 2.0);
    EXPECT_EQ(both[2].t_seconds, 30.0);
    EXPECT_EQ(both[2].kind, ExtremumKind::Minimum);
    // Relative tolerance at large ranges: 1e-12 of 1e6 km is 1e-6 km.
    const auto far = tca::minimum_extrema_including_boundaries_from_values({}, 30.0, 1e6, 1e6 + 5e-7, 0.0, 0.0);
    EXPECT_TRUE(far.empty());
}

TEST(TcaSearch, SharedPrimaryGridGivesTheSameBitsAndLatchesTheFirstFailure) {
    const auto sets = element_sets("SGP4-VER.TLE");
    const tca::Satellite primary = satellite(sets.at("28057"));
    const tca::Satellite decaying = satellite(sets.at("28872"));
    const tca::JulianDate epoch{decaying.record().jdsatepoch, decaying.record().jdsatepoch_fraction};
    // 3600 / 60 steps plus the starting point give 61 samples, both ends included.
    const tca::PrimaryGrid grid = tca::primary_grid(primary, epoch, 3600.0, 60.0);
    ASSERT_EQ(grid.t_seconds.size(), 61u);
    tca::RelativeRange plain(primary, decaying, epoch);
    tca::RelativeRange cached(primary, decaying, epoch, &grid);
    // 95.5 s is not on the 60 s grid, so the cached object must also give the right answer between
    // samples. The other times fall on it.
    for (const double t : {0.0, 60.0, 95.5, 1200.0}) {
        EXPECT_EQ(plain.range_km_at(t), cached.range_km_at(t)) << t;
    }
    EXPECT_FALSE(cached.take_error().has_value());
    // 3600 s is past the decay of 28872. A failure gives NaN as the range and is kept aside, so
    // the caller has to ask take_error() afterwards to learn the reason.
    EXPECT_TRUE(std::isnan(cached.range_km_at(3600.0)));
    // A second, different failure follows, and it must not replace the stored one.
    EXPECT_TRUE(std::isnan(cached.range_km_at(std::numeric_limits<double>::infinity())));
    auto first = cached.take_error();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(message(*first), "Secondary satellite propagation failed: SGP4 error code 6");
    // Taking the error also clears it, so the object can record a new one.
    EXPECT_FALSE(cached.take_error().has_value());
    // A NaN time spoils the date for both satellites; the primary is named because it is evaluated
    // first.
    EXPECT_TRUE(std::isnan(plain.range_km_at(NAN)));
    EXPECT_EQ(message(*plain.take_error()),
              "Primary satellite propagation failed: invalid SGP4 input julian_date.whole: not finite");
}

TEST(TcaScreening, ParallelEqualsSerial) {
    const auto gnss = element_sets("TLE_GNSS_20121101.txt");
    const tca::Satellite primary = satellite(gnss.at("20959"));
    std::vector<tca::Satellite> catalogue;
    for (const auto& [number, lines] : gnss) {
        if (number != "20959") catalogue.push_back(satellite(lines));
    }
    const auto serial =
        tca::screen_tca_candidates_batched(primary, catalogue, false, kStart, kEnd, 2000.0, 60.0, 1e-3);
    const auto parallel =
        tca::screen_tca_candidates_batched(primary, catalogue, true, kStart, kEnd, 2000.0, 60.0, 1e-3);
    ASSERT_TRUE(serial && parallel);
    // Two empty lists would agree trivially, so the comparison needs at least one hit.
    ASSERT_FALSE(serial->empty());
    ASSERT_EQ(serial->size(), parallel->size());
    for (std::size_t i = 0; i < serial->size(); ++i) {
        // Compared position by position: the parallel run must return hits in the serial order,
        // not merely the same set.
        EXPECT_EQ((*serial)[i].secondary_index, (*parallel)[i].secondary_index);
        EXPECT_EQ((*serial)[i].candidate.miss_distance_km, (*parallel)[i].candidate.miss_distance_km);
        EXPECT_EQ((*serial)[i].candidate.tca_time.fraction, (*parallel)[i].candidate.tca_time.fraction);
    }
    // Each hit is one of the pair search's own candidates.
    const auto& hit = serial->front();
    const auto pair = tca::find_tca_candidates(primary, catalogue[hit.secondary_index], kStart, kEnd, 60.0, 1e-3);
    ASSERT_TRUE(pair.has_value());
    bool found = false;
    // Exact equality is intended, since screening should run the same search for the pair and not
    // an approximation of it.
    for (const auto& c : *pair) found |= c.miss_distance_km == hit.candidate.miss_distance_km;
    EXPECT_TRUE(found);
}

TEST(TcaScreening, FirstFailingSecondaryInCatalogueOrder) {
    const auto sets = element_sets("SGP4-VER.TLE");
    const tca::Satellite primary = satellite(sets.at("28057"));
    // 28872 decays 52 minutes after its epoch; 28057 stays up.
    std::vector<tca::Satellite> catalogue;
    // The decaying satellite sits at indices 2 and 5, with good entries before, between and after.
    for (const char* n : {"28057", "28057", "28872", "28057", "28057", "28872"}) catalogue.push_back(satellite(sets.at(n)));
    const tca::JulianDate start{catalogue[2].record().jdsatepoch, catalogue[2].record().jdsatepoch_fraction};
    // The window starts at the epoch of 28872 and lasts 60 minutes, so it reaches past the decay
    // at 52 minutes.
    const tca::JulianDate end{start.whole, start.fraction + 1.0 / 24.0};
    for (const bool parallel : {false, true}) {
        const auto out = tca::screen_tca_candidates_batched(primary, catalogue, parallel, start, end, 1e9, 60.0, 1e-3);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(message(out.error()), "Secondary satellite propagation failed: SGP4 error code 6");
    }
    // Without the failing entries every pairing completes.
    catalogue.erase(catalogue.begin() + 5);
    // Removed after index 5 on purpose: erasing index 2 first would move the other failing entry
    // to index 4.
    catalogue.erase(catalogue.begin() + 2);
    // Only success is checked, so an empty list of hits would pass as well.
    EXPECT_TRUE(tca::screen_tca_candidates_batched(primary, catalogue, true, start, end, 1e9, 60.0, 1e-3));
}

TEST(TcaScreening, ConjunctionHitsMapOneToOne) {
    const auto gnss = element_sets("TLE_GNSS_20121101.txt");
    // Entry 2 repeats entry 0. Repeats are not merged: each reports its own hits under its own
    // index, which is why the first hit has index 0 and the last index 2.
    const std::vector<tca::TcaTle> catalogue = {{gnss.at("37753").line1, gnss.at("37753").line2},
                                                {gnss.at("22014").line1, gnss.at("22014").line2},
                                                {gnss.at("37753").line1, gnss.at("37753").line2}};
    const tca::TcaTle primary{gnss.at("20959").line1, gnss.at("20959").line2};
    tca::TcaPcOptions options;
    options.hard_body_radius_km = 0.02;
    // A variance of 4 km² is a standard deviation of 2 km on each axis.
    options.primary_covariance_km2 = {{{4.0, 0.0, 0.0}, {0.0, 4.0, 0.0}, {0.0, 0.0, 4.0}}};
    options.secondary_covariance_km2 = options.primary_covariance_km2;
    const auto hits = tca::screen_tca_candidates_from_tle_catalog_serial(primary, catalogue, kStart, kEnd, 1000.0,
                                                                         60.0, 1e-3);
    const auto conj = tca::screen_tca_conjunctions_from_tle_catalog_serial(primary, catalogue, kStart, kEnd, options,
                                                                           1000.0, 60.0, 1e-3);
    ASSERT_TRUE(hits && conj);
    ASSERT_EQ(hits->size(), 4u);
    // One conjunction for each hit, in the same order, so the two lists can be walked with one
    // index.
    ASSERT_EQ(conj->size(), hits->size());
    for (std::size_t i = 0; i < hits->size(); ++i) {
        EXPECT_EQ((*conj)[i].secondary_index, (*hits)[i].secondary_index);
        const auto& a = (*conj)[i].conjunction.candidate;
        const auto& b = (*hits)[i].candidate;
        EXPECT_EQ(a.miss_distance_km, b.miss_distance_km);
        EXPECT_EQ(a.relative_velocity_km_s, b.relative_velocity_km_s);
    }
    EXPECT_EQ((*hits)[0].secondary_index, 0u);
    EXPECT_EQ((*hits)[3].secondary_index, 2u);
}
