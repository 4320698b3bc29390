/*
 * Tests SGP4 from the raw kernel up to whole arcs, mostly against the verification element sets
 * and their reference output read from the fixtures. Helpers load both files, build satellites and
 * propagate on copies of the record, because propagation writes into the record it is given. Tests
 * that reuse one record do so on purpose, to follow the resonance integrator from call to call.
 * The remaining tests cover input checks, epoch handling, the decay latch and TLE errors, where
 * the exact message text is part of the expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "astro/passes/teme_arc.hpp"
#include "astro/sgp4/satellite.hpp"
#include "fixtures.hpp"

namespace sgp4 = veldrian_core::astro::sgp4;
namespace tle = veldrian_core::astro::tle;
using sgp4::ElementSet;
using sgp4::Error;
using sgp4::OpsMode;
using sgp4::Satellite;

namespace {

struct VerificationSet {
    std::string line1;
    std::string line2;
};

// The element sets of the verification file, keyed by catalogue columns.
std::map<std::string, VerificationSet> verification_sets() {
    std::ifstream in(veldrian_test::fixtures_dir() / "tle" / "SGP4-VER.TLE");
    std::map<std::string, VerificationSet> out;
    std::string line, line1;
    while (std::getline(in, line)) {
        if (line.rfind("1 ", 0) == 0) line1 = line;
        if (line.rfind("2 ", 0) == 0) out[line1.substr(2, 5)] = {line1, line.substr(0, 69)};
    }
    return out;
}

// state holds the position in elements 0 to 2 and the velocity in elements 3 to 5.
struct ReferenceRow {
    std::string catalog;
    double minutes;
    double state[6];
};

// Rows of the reference output: a "NNNNN xx" header, then minutes and state.
std::vector<ReferenceRow> reference_rows() {
    std::ifstream in(veldrian_test::fixtures_dir() / "tle" / "tcppver.out");
    std::vector<ReferenceRow> rows;
    std::string line, catalog;
    while (std::getline(in, line)) {
        if (line.find("xx") != std::string::npos) {
            std::istringstream(line) >> catalog;
            // Headers may drop leading zeros, while the map keys have five characters: "5" becomes
            // "00005".
            catalog = std::string(5 - std::min<std::size_t>(5, catalog.size()), '0') + catalog;
            continue;
        }
        ReferenceRow row{catalog, 0.0, {}};
        std::istringstream s(line);
        // A line that does not start with a number is skipped. Of the others, the first seven
        // numbers are read and the rest of the line is ignored.
        if (!(s >> row.minutes)) continue;
        for (double& x : row.state) s >> x;
        rows.push_back(row);
    }
    return rows;
}

// The lenient policy turns a checksum mismatch into a warning, so it does not stop a set from
// loading. The warnings are dropped here; only the satellite is moved out of the result.
Satellite satellite(const VerificationSet& set, OpsMode mode) {
    auto built = Satellite::from_tle_with_policy(set.line1, set.line2, mode, tle::TlePolicy::Lenient);
    EXPECT_TRUE(built.has_value()) << set.line1;
    return std::move(built->first);
}

// Propagates a copy, so each call starts from the record as initialisation left it and the order
// of calls cannot affect a result.
std::expected<sgp4::Prediction, Error> at_minutes(const Satellite& s, double minutes) {
    sgp4::ElsetRec copy = s.record();
    return sgp4::propagate_satrec(copy, minutes);
}

// A valid near-Earth set (15.5 revolutions a day, a period of about 93 minutes). Tests change
// single fields of it, so it must stay acceptable as it stands.
ElementSet leo_elements() {
    ElementSet e;
    e.epoch = {2460000.5, 0.25};
    e.bstar = 1e-4;
    e.mean_motion_dot = 1e-5;
    e.mean_motion_double_dot = 0.0;
    e.catalog_number = 25544;
    e.eccentricity = 0.0006;
    e.argument_of_perigee_deg = 40.0;
    e.inclination_deg = 51.6;
    e.mean_anomaly_deg = 300.0;
    e.mean_motion_rev_per_day = 15.5;
    e.right_ascension_deg = 120.0;
    return e;
}

}  // namespace

// The reference output of the verification sets, improved mode: every row
// agrees to its print rounding (eight decimals in km, nine in km/s), but for
// 33334, whose elements already fail at epoch.
TEST(Sgp4Kernel, VerificationSetsReproduceTheReferenceOutput) {
    const auto sets = verification_sets();
    std::map<std::string, Satellite> satellites;
    // Each satellite is built once and shared by all of its rows, which works because at_minutes
    // leaves the stored record alone.
    for (const auto& [catalog, set] : sets) satellites.emplace(catalog, satellite(set, OpsMode::Improved));
    std::size_t compared = 0;
    std::size_t failed = 0;
    for (const ReferenceRow& row : reference_rows()) {
        ASSERT_TRUE(satellites.contains(row.catalog)) << row.catalog;
        const auto p = at_minutes(satellites.at(row.catalog), row.minutes);
        if (!p) {
            ++failed;
            EXPECT_EQ(row.catalog, "33334");
            EXPECT_EQ(p.error().display(), "SGP4 error code 3");
            continue;
        }
        // Far past 10^6 minutes the resonance integration of 20413 has
        // accumulated rounding of its own.
        const double position_tolerance = row.minutes > 1e6 ? 2e-7 : 2e-8;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p->position_km[k], row.state[k], position_tolerance) << row.catalog << " " << row.minutes;
            EXPECT_NEAR(p->velocity_km_s[k], row.state[3 + k], 2e-9) << row.catalog << " " << row.minutes;
        }
        ++compared;
    }
    // The totals guard against a silent pass: with an unreadable or shortened file the loop would
    // compare few rows or none and report nothing.
    EXPECT_EQ(compared, 666u);
    EXPECT_EQ(failed, 1u);
}

// The operation mode only moves the node of deep-space orbits below 0.2 rad.
TEST(Sgp4Kernel, AfspcEqualsImprovedOutsideTheLowInclinationDeepSpaceBranch) {
    for (const auto& [catalog, set] : verification_sets()) {
        const Satellite a = satellite(set, OpsMode::Afspc);
        const Satellite i = satellite(set, OpsMode::Improved);
        // inclo is in radians, so 0.2 is about 11.5 degrees.
        const bool low_deep = a.record().method == 'd' && a.record().inclo < 0.2;
        bool all_equal = true;
        for (const double minutes : {0.0, 360.0, 1440.0, -720.0, 4000.0}) {
            const auto pa = at_minutes(a, minutes);
            const auto pi = at_minutes(i, minutes);
            // Both modes must also fail at the same times; a time at which both fail is then left
            // out of the comparison.
            ASSERT_EQ(pa.has_value(), pi.has_value()) << catalog;
            if (!pa) continue;
            // Compares exactly, without a tolerance, since outside the branch the two modes should
            // run the same arithmetic.
            for (int k = 0; k < 3; ++k) all_equal = all_equal && pa->position_km[k] == pi->position_km[k];
        }
        // Sets inside the branch may agree or differ at these five times, so nothing is asserted
        // for them here. The single satellite below shows that the mode has an effect at all.
        if (!low_deep) {
            EXPECT_TRUE(all_equal) << catalog;
        }
    }
    // 23599 (deep space, 6.9 degrees) meets a negative node on the way.
    const auto sets = verification_sets();
    const Satellite a = satellite(sets.at("23599"), OpsMode::Afspc);
    const Satellite i = satellite(sets.at("23599"), OpsMode::Improved);
    bool any_different = false;
    for (double minutes = 0.0; minutes <= 1440.0; minutes += 20.0) {
        const auto pa = at_minutes(a, minutes);
        const auto pi = at_minutes(i, minutes);
        ASSERT_TRUE(pa && pi);
        // One differing x coordinate among the 73 times is enough; without it the equality checks
        // above would also pass if the mode were ignored.
        any_different = any_different || pa->position_km[0] != pi->position_km[0];
    }
    EXPECT_TRUE(any_different);
}

TEST(Sgp4Kernel, MethodAndResonanceKindFollowThePeriodAndEccentricity) {
    const auto sets = verification_sets();
    // method is 'n' for near-Earth and 'd' for deep space; irez is 0 without resonance, 1 for
    // one-day and 2 for half-day resonance. Two of the deep-space cases have no resonance, so the
    // one does not imply the other.
    struct Case {
        const char* catalog;
        char method;
        int irez;
    };
    for (const Case c : {Case{"06251", 'n', 0}, Case{"14128", 'd', 1}, Case{"23599", 'd', 0}, Case{"08195", 'd', 2}, Case{"11801", 'd', 0}}) {
        const Satellite s = satellite(sets.at(c.catalog), OpsMode::Improved);
        EXPECT_EQ(s.record().method, c.method) << c.catalog;
        EXPECT_EQ(s.record().irez, c.irez) << c.catalog;
    }
}

// A resonant record carries its integrator state from call to call; it
// restarts from epoch whenever the state does not lie between epoch and the
// requested time, so a reused record gives the bits of a fresh copy.
TEST(Sgp4Kernel, ReusedResonantRecordMatchesFreshCopies) {
    const auto sets = verification_sets();
    for (const char* catalog : {"14128", "08195"}) {
        const Satellite s = satellite(sets.at(catalog), OpsMode::Improved);
        // Lives outside the loop over times, so every call inherits the integrator state of the
        // call before, while at_minutes starts afresh each time.
        sgp4::ElsetRec reused = s.record();
        // The order matters. It moves outward, falls back towards epoch, changes sign and returns,
        // which covers both continuing and restarting. The last two times lie in the same
        // 720-minute step (4320 to 5040), so the final call needs no new step.
        for (const double minutes : {1440.0, 2880.0, 720.0, -1440.0, -3000.0, 100.0, 5000.0, 5000.5}) {
            const auto fresh = at_minutes(s, minutes);
            const auto again = sgp4::propagate_satrec(reused, minutes);
            ASSERT_TRUE(fresh && again);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(fresh->position_km[k], again->position_km[k]) << catalog << " " << minutes;
                EXPECT_EQ(fresh->velocity_km_s[k], again->velocity_km_s[k]) << catalog << " " << minutes;
            }
        }
        // After +1440, the call at +720 lies nearer epoch: the integrator
        // restarted and stands one step from epoch.
        sgp4::ElsetRec record = s.record();
        ASSERT_TRUE(sgp4::propagate_satrec(record, 1440.0));
        EXPECT_EQ(record.atime, 1440.0);
        ASSERT_TRUE(sgp4::propagate_satrec(record, 720.0));
        EXPECT_EQ(record.atime, 720.0);
        // The sign change puts epoch between the stored state and the requested time, so the
        // integration starts again and runs backwards for two steps.
        ASSERT_TRUE(sgp4::propagate_satrec(record, -1440.0));
        EXPECT_EQ(record.atime, -1440.0);
    }
}

// Initialisation leaves am, mm and nm filled in the record. An explicit call at zero minutes has
// to write exactly the same values, or the record would depend on whether such a call was made.
TEST(Sgp4Kernel, TimeZeroReproducesTheInitialisationCall) {
    const auto sets = verification_sets();
    const Satellite s = satellite(sets.at("06251"), OpsMode::Improved);
    sgp4::ElsetRec copy = s.record();
    ASSERT_TRUE(sgp4::propagate_satrec(copy, 0.0));
    EXPECT_EQ(copy.am, s.record().am);
    EXPECT_EQ(copy.mm, s.record().mm);
    EXPECT_EQ(copy.nm, s.record().nm);
}

TEST(Sgp4Kernel, StepBudgetStopsTheResonanceIntegrator) {
    const auto sets = verification_sets();
    const Satellite s = satellite(sets.at("14128"), OpsMode::Improved);
    // Three steps reach 2160 minutes; the remaining 10 are extrapolated.
    sgp4::ElsetRec enough = s.record();
    enough.step_budget = 3;
    EXPECT_TRUE(sgp4::propagate_satrec(enough, 3.0 * 720.0 + 10.0));
    // Takes its own copy: the record used above has already advanced to 2160 minutes and would not
    // start from epoch. From epoch, 2890 minutes needs four steps, one more than the budget
    // allows.
    sgp4::ElsetRec short_of_one = s.record();
    short_of_one.step_budget = 3;
    const auto refused = sgp4::propagate_satrec(short_of_one, 4.0 * 720.0 + 10.0);
    ASSERT_FALSE(refused);
    // The refusal is visible twice, as a flag on the record and as an error that names the budget.
    EXPECT_TRUE(short_of_one.step_budget_exhausted);
    EXPECT_EQ(refused.error().display(), "SGP4 resonance integrator needs more than 3 steps");
}

TEST(Sgp4Kernel, ResonantTimesBeyondTwoToTheSixtyThirdAreOutOfRange) {
    const auto sets = verification_sets();
    // 1e19 is finite but larger than 2^63, about 9.22e18. Only the resonant record is refused for
    // its range; the near-Earth record below takes the same time and fails with a kernel code
    // instead.
    const auto resonant = at_minutes(satellite(sets.at("14128"), OpsMode::Improved), 1e19);
    ASSERT_FALSE(resonant);
    EXPECT_EQ(resonant.error().display(), "invalid SGP4 input minutes_since_epoch: out of range");
    // A near-Earth record is handed to the kernel, whose mean motion fails.
    const auto near = at_minutes(satellite(sets.at("06251"), OpsMode::Improved), 1e19);
    ASSERT_FALSE(near);
    EXPECT_EQ(near.error().kind, Error::Kind::Code);
    // Not-a-number is refused as input even for a near-Earth record, before any kernel code can
    // arise.
    const auto nan = at_minutes(satellite(sets.at("06251"), OpsMode::Improved), std::nan(""));
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().display(), "invalid SGP4 input minutes_since_epoch: not finite");
}

TEST(Sgp4Kernel, DecayedOrbitReportsCodeSixWithTheStateWritten) {
    const auto sets = verification_sets();
    const Satellite s = satellite(sets.at("28872"), OpsMode::Improved);
    sgp4::ElsetRec record = s.record();
    double r[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    // Calls the kernel directly because propagate_satrec returns either a prediction or an error,
    // never the state that goes with an error.
    EXPECT_FALSE(sgp4::vallado::sgp4(record, 55.0, r, v));
    EXPECT_EQ(record.error, 6);
    EXPECT_LT(std::hypot(r[0], r[1], r[2]), record.radiusearthkm);
    // r starts as zeros, so a positive length proves that the kernel wrote the position although
    // it returned false.
    EXPECT_GT(std::hypot(r[0], r[1], r[2]), 0.0);
}

TEST(Sgp4Kernel, InitialisationKeepsFiveCatalogueCharacters) {
    sgp4::ElsetRec record;
    // The elements only need to be plausible (0.06 rad/min is a period of about 105 minutes); the
    // test is about the seven-character identifier, of which the first five are kept and
    // terminated.
    sgp4::vallado::sgp4init(sgp4::vallado::GravityModel::Wgs72, 'i', "1234567", record, 20000.0, 0.0, 0.0, 0.0, 0.001,
                            0.0, 0.9, 0.0, 0.06, 0.0);
    EXPECT_STREQ(record.satnum, "12345");
}

// edit is a plain function pointer, so the lambdas in the table cannot capture anything. message
// is compared in full, including the field name.
struct ElementCase {
    const char* name;
    void (*edit)(ElementSet&);
    const char* message;
};

class ElementSetChecks : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementSetChecks, RefuseTheFirstBadField) {
    ElementSet e = leo_elements();
    // Starts from a valid set, so the refusal can only come from what the case changed.
    GetParam().edit(e);
    const auto record = sgp4::init_satrec_from_elements(e, OpsMode::Improved);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().display(), GetParam().message);
}

// The trailing lambda turns each case name into the test name. GoogleTest accepts only letters,
// digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Fields, ElementSetChecks,
    ::testing::Values(
        ElementCase{"whole", [](ElementSet& e) { e.epoch.whole = INFINITY; },
                    "invalid SGP4 input element.epoch.whole: not finite"},
        ElementCase{"fraction_before_bstar", [](ElementSet& e) {
                        // Breaks two fields at once: the expected message names the fraction,
                        // which fixes that the epoch is checked before bstar.
                        e.epoch.fraction = NAN;
                        e.bstar = NAN;
                    },
                    "invalid SGP4 input element.epoch.fraction: not finite"},
        ElementCase{"epoch_range", [](ElementSet& e) { e.epoch.whole = -1.0; },
                    "invalid SGP4 input element.epoch: out of range"},
        ElementCase{"ndot", [](ElementSet& e) { e.mean_motion_dot = NAN; },
                    "invalid SGP4 input element.mean_motion_dot: not finite"},
        ElementCase{"eccentricity_one", [](ElementSet& e) { e.eccentricity = 1.0; },
                    "invalid SGP4 input element.eccentricity: out of range"},
        ElementCase{"mean_motion", [](ElementSet& e) { e.mean_motion_rev_per_day = 0.0; },
                    "invalid SGP4 input element.mean_motion_rev_per_day: not positive"},
        ElementCase{"raan", [](ElementSet& e) { e.right_ascension_deg = NAN; },
                    "invalid SGP4 input element.right_ascension_deg: not finite"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both derivatives are optional. Leaving them out must give the same record as stating zero: ndot
// shows the stored value, and cc1 that a derived coefficient is unaffected.
TEST(Sgp4Satellite, AbsentDerivativesInitialiseAsZero) {
    ElementSet absent = leo_elements();
    absent.mean_motion_dot.reset();
    absent.mean_motion_double_dot.reset();
    ElementSet zero = leo_elements();
    zero.mean_motion_dot = 0.0;
    zero.mean_motion_double_dot = 0.0;
    const auto a = sgp4::init_satrec_from_elements(absent, OpsMode::Improved);
    const auto z = sgp4::init_satrec_from_elements(zero, OpsMode::Improved);
    ASSERT_TRUE(a && z);
    EXPECT_EQ(a->ndot, 0.0);
    EXPECT_EQ(a->cc1, z->cc1);
}

TEST(Sgp4Satellite, StatedEpochDaysDecideTheMeanMotionConversion) {
    ElementSet e = leo_elements();
    e.epoch = {2460000.5, 0.25};
    // Matches the epoch above exactly: 2460000.75 - 2433281.5 = 26719.25. All of these values are
    // exact in binary, so agreement can be tested without a tolerance.
    e.sgp4_epoch_days = 2460000.5 + 0.25 - 2433281.5;  // 26719.25, exact
    e.mean_motion_rev_per_day = 15.48;
    const auto stated = sgp4::init_satrec_from_elements(e, OpsMode::Improved);
    e.sgp4_epoch_days = 26719.5;  // disagrees with the Julian date
    const auto computed = sgp4::init_satrec_from_elements(e, OpsMode::Improved);
    ASSERT_TRUE(stated && computed);
    // Both forms convert to about 0.06754 rad/min, since 229.183... is 720/pi, but they may round
    // differently in the last bits. The exact comparisons pin which form is used: this one when
    // the stated days agree with the Julian date, the division below when they do not.
    EXPECT_EQ(stated->no_kozai, 15.48 / 720.0 * 3.14159265358979323846);
    EXPECT_EQ(computed->no_kozai, 15.48 / 229.1831180523293);
    EXPECT_EQ(stated->jdsatepoch, 2460000.5);
    EXPECT_EQ(stated->jdsatepoch_fraction, 0.25);
}

TEST(Sgp4Satellite, JulianDatesDifferencePartByPart) {
    const auto s = Satellite::from_elements_with_opsmode(leo_elements(), OpsMode::Improved);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->minutes_since_epoch(2460000.5, 0.25).value(), 0.0);
    // Whole and fraction are differenced separately: one whole day and a zero fraction give
    // exactly 1440 minutes, with no digits lost to a large combined date.
    EXPECT_EQ(s->minutes_since_epoch(2460001.5, 0.25).value(), 1440.0);
    const auto at_epoch = s->propagate_jd(2460000.5, 0.25);
    sgp4::ElsetRec copy = s->record();
    const auto direct = sgp4::propagate_satrec(copy, 0.0);
    ASSERT_TRUE(at_epoch && direct);
    EXPECT_EQ(at_epoch->position_km[0], direct->position_km[0]);
    EXPECT_EQ(s->propagate_jd(NAN, 0.0).error().display(), "invalid SGP4 input julian_date.whole: not finite");
    EXPECT_EQ(s->propagate_jd(0.0, INFINITY).error().display(), "invalid SGP4 input julian_date.fraction: not finite");
    // Both parts are finite and pass their own checks, but converting days to minutes overflows,
    // so the error names the derived time instead of a part of the date.
    EXPECT_EQ(s->propagate_jd(1e308, -1e308).error().display(),
              "invalid SGP4 input minutes_since_epoch: not finite");
    // A satellite built from elements has no TLE text to return.
    EXPECT_TRUE(s->line1().empty());
}

// day counts from 1.0 at midnight starting 1 January, and its fraction is the time of day.
struct DayCase {
    int year;
    double day;
    double whole;
    double fraction;
};

class DayOfYear : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayOfYear, GivesTheSgp4JulianDate) {
    const auto jd = sgp4::sgp4_julian_date_from_day_of_year(GetParam().year, GetParam().day);
    // For day 366.0 of 2024: 1 January is 2460310.5, and 365 days later is 2460675.5. Day 0.5 lies
    // before the start of the year and must reach back into the previous one.
    EXPECT_EQ(jd.whole, GetParam().whole);
    // Exact, so for day 176.82412014 the fraction must be the very double that the literal
    // 0.82412014 gives.
    EXPECT_EQ(jd.fraction, GetParam().fraction);
}

INSTANTIATE_TEST_SUITE_P(Dates, DayOfYear,
                         ::testing::Values(DayCase{2024, 1.5, 2460310.5, 0.5},           // 1 January noon
                                           DayCase{2024, 366.0, 2460675.5, 0.0},         // 31 December 2024
                                           DayCase{2023, 0.5, 2459944.5, 0.5},           // 31 December 2022
                                           DayCase{2000, 60.0, 2451603.5, 0.0},          // 29 February 2000
                                           DayCase{2006, 176.82412014, 2453911.5, 0.82412014}));

TEST(Sgp4Satellite, DecayLatchRefusesLaterTimesUntilCleared) {
    const auto sets = verification_sets();
    const Satellite s = satellite(sets.at("28872"), OpsMode::Improved);
    const double whole = s.record().jdsatepoch;
    const double fraction = s.record().jdsatepoch_fraction;
    // Times are given in minutes after epoch and passed as a Julian date through the fraction,
    // which may exceed 1 or lose the last digits. That is why the latched time is compared with 60
    // within 1e-6.
    auto at = [&](sgp4::DecayLatch& latch, double minutes) {
        return s.propagate_jd_with_decay_latch(latch, whole, fraction + minutes / 1440.0);
    };
    sgp4::DecayLatch latch;
    EXPECT_TRUE(at(latch, 10.0));
    const auto first = at(latch, 60.0);
    ASSERT_FALSE(first);
    ASSERT_TRUE(latch.first_failure);
    // Kept so that the later texts and values are compared with the time actually latched, not
    // with the nominal 60.
    const double f = latch.first_failure->value;
    EXPECT_NEAR(f, 60.0, 1e-6);
    // On the failure that sets the latch, the first failed time and the requested time are the
    // same.
    EXPECT_EQ(first.error().display(), "SGP4 decay latch first failed at " + sgp4::MinutesSinceEpoch{f}.debug() +
                                           "; requested " + sgp4::MinutesSinceEpoch{f}.debug());
    // 50 minutes is still above ground: earlier times propagate.
    EXPECT_TRUE(at(latch, 50.0));
    const auto later = at(latch, 30000.0);
    ASSERT_FALSE(later);
    // A time beyond the latched one is refused with the recorded first failure and no SGP4 error
    // attached. The 30000 minutes asked for do not replace the recorded 60.
    EXPECT_FALSE(later.error().sgp4);
    EXPECT_EQ(later.error().first.value, f);
    latch.clear();
    // Clearing only forgets the failure; the orbit still decays, so the same time fails and sets
    // the latch again.
    const auto again = at(latch, 60.0);
    ASSERT_FALSE(again);
    EXPECT_TRUE(latch.first_failure);
    EXPECT_EQ(sgp4::MinutesSinceEpoch{55.0}.debug(), "MinutesSinceEpoch(55.0)");
}

// Only decay sets the latch. Code 4 is passed on as an SGP4 error, and the latch stays empty, so
// it does not block later times.
TEST(Sgp4Satellite, DecayLatchPassesOtherErrorsWithoutLatching) {
    const auto sets = verification_sets();
    const Satellite s = satellite(sets.at("33333"), OpsMode::Improved);
    sgp4::DecayLatch latch;
    const auto r = s.propagate_jd_with_decay_latch(latch, s.record().jdsatepoch,
                                                   s.record().jdsatepoch_fraction + 25.0 / 1440.0);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().sgp4);
    EXPECT_EQ(r.error().display(), "SGP4 error code 4");
    EXPECT_FALSE(latch.first_failure);
}

struct TleCase {
    const char* name;
    const char* line1;
    const char* line2;
    const char* message;
};

class SatelliteFromTle : public ::testing::TestWithParam<TleCase> {};

// from_tle_with_opsmode applies the strict checksum rule, unlike the lenient calls elsewhere in
// these tests.
TEST_P(SatelliteFromTle, RefusesWithTheSgp4Error) {
    const auto s = Satellite::from_tle_with_opsmode(GetParam().line1, GetParam().line2, OpsMode::Improved);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), GetParam().message);
}

// The cases fail at different stages. In blank_bstar the digits sum to 122, which calls for check
// digit 2 instead of the 5 given, yet the parse error is the one reported. In negative_mean_motion
// the second line stops one column before its check digit, still parses, and is refused by the
// SGP4 input check.
INSTANTIATE_TEST_SUITE_P(
    Lines, SatelliteFromTle,
    ::testing::Values(
        TleCase{"blank_bstar", "1 06251U 62025E   06176.82412014  .00008885  00000-0          0  3985",
                "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774",
                "invalid TLE: TLE parse error: invalid float \"0.\""},
        TleCase{"negative_mean_motion", "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
                "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 -5.56387291  677",
                "invalid SGP4 input mean_motion: not positive"},
        TleCase{"strict_checksum", "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3986",
                "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774",
                "invalid TLE: TLE line 1 checksum digit 6 does not match the computed checksum 5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sgp4Satellite, LenientPolicyKeepsTheChecksumWarning) {
    const char* l1 = "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3986";
    const char* l2 = "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774";
    const auto s = Satellite::from_tle_with_policy(l1, l2, OpsMode::Improved, tle::TlePolicy::Lenient);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->second.size(), 1u);
    EXPECT_EQ(s->second[0].kind, tle::ChecksumWarningKind::Mismatch);
    // The satellite keeps the text as given, including the wrong check digit.
    EXPECT_EQ(s->first.line1(), l1);
}

// One record copy for a whole arc gives the bits of one copy per epoch.
TEST(Sgp4Arc, OneRecordPerArcEqualsOneRecordPerEpoch) {
    const auto sets = verification_sets();
    for (const char* catalog : {"14128", "08195", "06251"}) {
        const Satellite s = satellite(sets.at(catalog), OpsMode::Improved);
        // Subtracts the Unix epoch from the whole part before adding the fraction, which keeps
        // precision, then rounds to a whole second. An offset of zero days is therefore within
        // half a second of the element epoch, not exactly on it.
        const std::int64_t epoch_us =
            static_cast<std::int64_t>(std::llround(((s.record().jdsatepoch - 2440587.5) + s.record().jdsatepoch_fraction) *
                                                   86400.0)) * 1000000;
        std::vector<veldrian_core::astro::passes::UtcInstant> instants;
        // Deliberately unsorted and on both sides of epoch, so the record shared by the arc has to
        // restart its integrator as well as continue it. 06251 has no resonance and covers the
        // plain path.
        for (const double days : {2.0, 3.5, 1.0, -1.0, -4.0, 0.0, 10.25, 10.5}) {
            instants.push_back({epoch_us + static_cast<std::int64_t>(days * 86400e6)});
        }
        const auto arc = veldrian_core::astro::passes::propagate_teme_arc(s, instants);
        ASSERT_TRUE(arc);
        for (std::size_t i = 0; i < instants.size(); ++i) {
            // Uses the instant's own split into whole and fraction: the comparison is exact, and
            // another split of the same time could change the last bits.
            const auto jd = instants[i].sgp4_julian_date();
            const auto single = s.propagate_jd(jd.jd_whole, jd.jd_fraction);
            ASSERT_TRUE(single);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ((*arc)[i].position_km[k], single->position_km[k]) << catalog << " " << i;
                EXPECT_EQ((*arc)[i].velocity_km_s[k], single->velocity_km_s[k]) << catalog << " " << i;
            }
        }
    }
}
