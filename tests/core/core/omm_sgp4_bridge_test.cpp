/*
 * Checks the step from an Omm record to the element set SGP4 runs on, and then the propagator
 * built from such a record. The tests start from the valid record of message(), change one or a
 * few fields, and look at the result or the refusal of to_element_set. The epoch tests separate
 * plain epochs, which give a day count, from the rest, which give only a Julian date pair and may
 * have B* rounded. The Satellite tests compare the motion with that of the equivalent TLE and
 * check how refusals are turned into SGP4 errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/omm/sgp4_bridge.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/tle/tle.hpp"

namespace omm = veldrian_core::astro::omm;
namespace sgp4 = veldrian_core::astro::sgp4;
using omm::Omm;
using omm::OmmError;
using omm::OmmInputErrorKind;

namespace {

// The elements of catalogue 6251 as an OMM read from text.
Omm message() {
    Omm m;
    m.mean_element_theory = "SGP4";
    m.center_name = "EARTH";
    m.ref_frame = "TEME";
    m.time_system = "UTC";
    // The same instant as 06176.82412014 in the TLE used further down: day 176 of 2006 is 25 June,
    // and 0.82412014 of a day is 71203.980096 s, or 19:46:43.980096.
    m.epoch = {2006, 6, 25, 19, 46, 43, 980096, 0};
    m.mean_motion = 15.56387291;
    m.eccentricity = 0.0030035;
    m.inclination_deg = 58.0579;
    m.ra_of_asc_node_deg = 54.0425;
    m.arg_of_pericenter_deg = 139.1568;
    m.mean_anomaly_deg = 221.1854;
    m.bstar = 1.2808e-4;
    m.mean_motion_dot = 0.0;
    m.mean_motion_ddot = 0.0;
    m.norad_cat_id = 6251;
    return m;
}

// An unexpected success is recorded as a test failure, and a default error is returned because
// reading error() from a result that holds a value is not allowed.
OmmError refusal(const Omm& m) {
    auto r = omm::to_element_set(m);
    EXPECT_FALSE(r.has_value());
    return r ? OmmError{} : r.error();
}

}  // namespace

TEST(OmmSgp4Bridge, MetadataIsComparedTrimmedAndCaseless) {
    Omm m = message();
    m.time_system = " utc ";
    m.mean_element_theory = "sgp/sgp4";
    m.ref_frame.reset();
    EXPECT_TRUE(omm::to_element_set(m).has_value());
    // An empty theory passes like an absent one; only a stated value that differs is refused.
    m.mean_element_theory = "";
    EXPECT_TRUE(omm::to_element_set(m).has_value());

    m = message();
    m.time_system = " TAI";
    OmmError e = refusal(m);
    EXPECT_EQ(e.kind, OmmError::Kind::IncompatibleMetadata);
    EXPECT_EQ(e.field, "TIME_SYSTEM");
    // The error carries the text as given, with its blank, although the comparison was made on the
    // trimmed form.
    EXPECT_EQ(e.value, " TAI");
    m = message();
    m.mean_element_theory = "SGP4-XP";
    EXPECT_EQ(refusal(m).field, "MEAN_ELEMENT_THEORY");
}

TEST(OmmSgp4Bridge, RequiredValuesAndFieldChecks) {
    Omm m = message();
    m.mean_motion.reset();
    EXPECT_EQ(refusal(m).kind, OmmError::Kind::MissingField);
    // A missing value is reported under its OMM keyword, while the checks in the table below use
    // the name of the struct field.
    EXPECT_EQ(refusal(m).field, "MEAN_MOTION");
    m = message();
    m.bstar.reset();
    EXPECT_EQ(refusal(m).field, "BSTAR");

    struct Case {
        void (*edit)(Omm&);
        const char* field;
        OmmInputErrorKind kind;
    };
    // NaN gives NonFinite and zero gives NotPositive for the same field, so finiteness has to be
    // tested first. Eccentricity must be at least 0 and below 1: 1.0 is refused here and 0.0 is
    // accepted after the loop.
    const Case cases[] = {
        {[](Omm& o) { o.mean_motion = 0.0; }, "mean_motion", OmmInputErrorKind::NotPositive},
        {[](Omm& o) { o.mean_motion = std::nan(""); }, "mean_motion", OmmInputErrorKind::NonFinite},
        {[](Omm& o) { o.eccentricity = 1.0; }, "eccentricity", OmmInputErrorKind::OutOfRange},
        {[](Omm& o) { o.eccentricity = -0.1; }, "eccentricity", OmmInputErrorKind::OutOfRange},
        {[](Omm& o) { o.mean_anomaly_deg = INFINITY; }, "mean_anomaly_deg", OmmInputErrorKind::NonFinite},
        {[](Omm& o) { o.bstar = std::nan(""); }, "bstar", OmmInputErrorKind::NonFinite},
        {[](Omm& o) { o.mean_motion_ddot = INFINITY; }, "mean_motion_ddot", OmmInputErrorKind::NonFinite},
    };
    for (const Case& c : cases) {
        Omm o = message();
        c.edit(o);
        const OmmError e = refusal(o);
        EXPECT_EQ(e.kind, OmmError::Kind::InvalidField) << c.field;
        EXPECT_EQ(e.field, c.field);
        EXPECT_EQ(e.validation_kind, c.kind) << c.field;
    }
    m = message();
    m.eccentricity = 0.0;
    m.inclination_deg = -400.0;  // angles are not range-tested
    EXPECT_TRUE(omm::to_element_set(m).has_value());
}

TEST(OmmSgp4Bridge, PlainEpochsGiveDaysAndAnExactPair) {
    Omm m = message();
    m.epoch = {2020, 1, 1, 0, 0, 0, 0, 0};
    auto e = omm::to_element_set(m);
    ASSERT_TRUE(e.has_value());
    // Day counts start at 1949-12-31 0h, Julian date 2433281.5, so 2458849.5 - 2433281.5 = 25568.
    // Noon on 1 January 1950 is therefore 1.5. The pair keeps midnight in its whole part, which
    // ends in .5, and the time of day in the fraction.
    EXPECT_EQ(e->sgp4_epoch_days, 25568.0);
    EXPECT_EQ(e->epoch.whole, 2458849.5);
    EXPECT_EQ(e->epoch.fraction, 0.0);
    m.epoch = {1950, 1, 1, 12, 0, 0, 0, 0};
    e = omm::to_element_set(m);
    EXPECT_EQ(e->sgp4_epoch_days, 1.5);
    EXPECT_EQ(e->epoch.whole, 2433282.5);
    EXPECT_EQ(e->epoch.fraction, 0.5);
    EXPECT_EQ(e->bstar, 1.2808e-4);
    EXPECT_EQ(e->catalog_number, 6251u);
    // Space-Track's 2020-12-29T03:57:59.406624 is exactly 25931.16527091 days:
    // the fraction reads as its eight decimals, not the nearest sum.
    m.epoch = {2020, 12, 29, 3, 57, 59, 406624, 0};
    e = omm::to_element_set(m);
    EXPECT_EQ(e->sgp4_epoch_days, 25931.16527091);
    EXPECT_EQ(e->epoch.whole, 2459212.5);
    EXPECT_EQ(e->epoch.fraction, 0.16527091);
}

TEST(OmmSgp4Bridge, OnlyNonPlainEpochsOfReadMessagesRoundBstar) {
    Omm m = message();
    m.bstar = 1.234567e-4;
    // A single femtosecond is enough to make the epoch non-plain.
    m.epoch = {2020, 1, 1, 0, 0, 0, 0, 1};
    auto e = omm::to_element_set(m);
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->sgp4_epoch_days.has_value());
    // The TLE field holds five digits of B*, so the seven given here cannot all survive.
    EXPECT_EQ(e->bstar, *veldrian_core::astro::tle::quantize_bstar(1.234567e-4));
    EXPECT_NE(e->bstar, 1.234567e-4);

    m.quantize_tle_derived_fields = false;
    // The stored pair is used as it stands and takes precedence over the calendar epoch, which
    // still says just after midnight. With the flag off, B* keeps all its digits although the
    // epoch is not plain.
    m.exact_sgp4_epoch = std::pair{2458849.5, 0.123456789};
    e = omm::to_element_set(m);
    EXPECT_EQ(e->bstar, 1.234567e-4);
    EXPECT_EQ(e->epoch.whole, 2458849.5);
    EXPECT_EQ(e->epoch.fraction, 0.123456789);
    EXPECT_FALSE(e->sgp4_epoch_days.has_value());

    // A B* the TLE field cannot hold stays as it is.
    m = message();
    m.epoch = {2020, 1, 1, 0, 0, 0, 0, 1};
    m.bstar = 1e30;
    e = omm::to_element_set(m);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->bstar, 1e30);
}

TEST(SatelliteFromOmm, PropagatesInImprovedModeLikeTheTle) {
    auto sat = sgp4::Satellite::from_omm(message());
    ASSERT_TRUE(sat.has_value());
    EXPECT_EQ(sat->opsmode(), sgp4::OpsMode::Improved);
    EXPECT_TRUE(sat->line1().empty());
    EXPECT_TRUE(sat->line2().empty());
    // The TLE states the same elements, and 12808-3 means 0.12808e-3, the B* of message(). Both
    // satellites must use the same mode for the positions to be comparable.
    auto tle = sgp4::Satellite::from_tle_with_opsmode(
        "1 06251U          06176.82412014  .00000000  00000-0  12808-3 0  9998",
        "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291    04", sgp4::OpsMode::Improved);
    ASSERT_TRUE(tle.has_value());
    const auto a = sat->propagate_jd(2453913.5, 0.25);
    const auto b = tle->propagate_jd(2453913.5, 0.25);
    ASSERT_TRUE(a && b);
    // The time is about 1.43 days after the epoch, so small differences in the elements have had
    // time to grow; the tolerance is one metre on each axis.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a->position_km[k], b->position_km[k], 1e-3);
}

TEST(SatelliteFromOmm, RefusalsBecomeSgp4Errors) {
    Omm m = message();
    m.mean_motion.reset();
    auto sat = sgp4::Satellite::from_omm(m);
    ASSERT_FALSE(sat.has_value());
    // Missing and invalid fields become an SGP4 input error with the same field name and reason.
    // Metadata refusals, as in the last case, become InvalidTle with the whole OMM message as
    // text.
    EXPECT_EQ(sat.error().display(), "invalid SGP4 input MEAN_MOTION: missing");

    m = message();
    m.eccentricity = 1.5;
    EXPECT_EQ(sgp4::Satellite::from_omm(m).error().display(), "invalid SGP4 input eccentricity: out of range");

    m = message();
    m.ref_frame = "GCRF";
    sat = sgp4::Satellite::from_omm(m);
    ASSERT_FALSE(sat.has_value());
    EXPECT_EQ(sat.error().kind, sgp4::Error::Kind::InvalidTle);
    EXPECT_EQ(sat.error().message, omm::to_element_set(m).error().display());
}

TEST(OmmSgp4Bridge, NonPlainEpochsTakeTheGregorianDay) {
    // A femtosecond (or a leap second, or year 0) leaves the day count; the
    // whole day must still follow the Gregorian calendar across centuries.
    struct Case {
        omm::OmmEpoch epoch;
        double whole;
        double fraction;
    };
    // The year 2100 is not a leap year, so 28 February and 1 March are one day apart. Second 60.5
    // of 2016-12-31 is 86400.5 s into the day and lands on the next midnight, 2457754.5, plus half
    // a second. Year 0 needs no femtosecond to be non-plain.
    const Case cases[] = {
        {{2024, 7, 4, 12, 0, 0, 0, 1}, 2460495.5, 0.5},
        {{2100, 2, 28, 0, 0, 0, 0, 1}, 2488127.5, 0.0},
        {{2100, 3, 1, 0, 0, 0, 0, 1}, 2488128.5, 0.0},
        {{1899, 12, 31, 0, 0, 0, 0, 1}, 2415019.5, 0.0},
        {{1800, 1, 1, 0, 0, 0, 0, 1}, 2378496.5, 0.0},
        {{1, 6, 1, 0, 0, 0, 0, 1}, 1721576.5, 0.0},
        {{0, 6, 1, 6, 0, 0, 0, 0}, 1721211.5, 0.25},
        {{2016, 12, 31, 23, 59, 60, 500000, 0}, 2457754.5, 0.5 / 86400.0},
    };
    for (const Case& c : cases) {
        Omm m = message();
        m.epoch = c.epoch;
        const auto e = omm::to_element_set(m);
        ASSERT_TRUE(e.has_value()) << c.epoch.year;
        EXPECT_FALSE(e->sgp4_epoch_days.has_value()) << c.epoch.year;
        EXPECT_EQ(e->epoch.whole, c.whole) << c.epoch.year << "-" << c.epoch.month << "-" << c.epoch.day;
        // One femtosecond is about 1.2e-20 days, far below this tolerance, so the expected
        // fractions leave it out.
        EXPECT_NEAR(e->epoch.fraction, c.fraction, 1e-15) << c.epoch.year;
    }
}
