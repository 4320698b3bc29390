// Scale offsets, UTC input rules, label conversion, TDB-TT, delta-T and the
// resolution of instants into TimeScales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "astro/time/scales.hpp"
#include "astro/time/ut1_data.hpp"

namespace t = veldrian_core::astro::time;
namespace sc = veldrian_core::astro::time::scales;
namespace iers = veldrian_core::astro::data::iers;
using S = t::TimeScale;
using Kind = t::eop::TimeScaleInputErrorKind;
using Code = sc::TimeOffsetError::Code;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Resolves a UTC date for tests that need the value itself. ASSERT macros work only in functions
// returning void, so a failure is recorded with EXPECT and a default-constructed value lets the
// calling test run on.
sc::TimeScales from_utc(std::int32_t y, std::int32_t mo, std::int32_t d, std::int32_t h, std::int32_t mi, double s) {
    auto out = sc::TimeScales::from_utc(y, mo, d, h, mi, s);
    EXPECT_TRUE(out) << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s;
    return out.value_or(sc::TimeScales{});
}
}  // namespace

TEST(TimeOffsets, UtcOffsets) {
    // 2457754.5 is 2017-01-01. GPS time stays 19 s behind TAI, so 37 s of TAI-UTC leaves 18 s.
    EXPECT_EQ(sc::gps_utc_offset_s(2457754.5), 18.0);
    EXPECT_EQ(sc::tai_utc_offset_s(2457754.5), 37.0);
    EXPECT_TRUE(std::isnan(sc::gps_utc_offset_s(kNaN)));
    EXPECT_TRUE(std::isnan(sc::tai_utc_offset_s(kInf)));
}

TEST(TimeOffsets, ConstantOffsets) {
    struct Row {
        S from, to;
        std::optional<double> value;
        Code code;
        const char* label;
    };
    // The value is `to` minus `from`: Tt to Gpst is -(32.184 + 19). On failure a UTC-based scale
    // takes precedence on whichever side it stands, so Glonasst to Tcg reports GLONASST and not
    // the unsupported target. With two unsupported scales, the target is the one named.
    const Row rows[] = {
        {S::Gpst, S::Tai, 19.0, {}, ""},
        {S::Tai, S::Tt, 32.184, {}, ""},
        {S::Bdt, S::Gpst, 14.0, {}, ""},
        {S::Tt, S::Gpst, -51.184, {}, ""},
        {S::Qzsst, S::Gst, 0.0, {}, ""},
        {S::Utc, S::Tai, std::nullopt, Code::EpochRequired, "UTC"},
        {S::Tai, S::Tdb, std::nullopt, Code::Unsupported, "TDB"},
        {S::Tcg, S::Utc, std::nullopt, Code::EpochRequired, "UTC"},
        {S::Glonasst, S::Tcg, std::nullopt, Code::EpochRequired, "GLONASST"},
        {S::Tcb, S::Tai, std::nullopt, Code::Unsupported, "TCB"},
        {S::Tcg, S::Tdb, std::nullopt, Code::Unsupported, "TDB"},
    };
    for (const Row& r : rows) {
        const auto out = sc::timescale_offset_s(r.from, r.to);
        if (r.value) {
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, *r.value);
        } else {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error(), (sc::TimeOffsetError{r.code, r.label}));
        }
    }
}

TEST(TimeOffsets, OffsetsAtEpoch) {
    struct Row {
        S from, to;
        double jd;
        std::optional<double> value;
        Code code;
        const char* label;
    };
    // The epoch matters only when a UTC-based scale takes part, hence Tai to Gpst still yields -19
    // with a NaN date. Glonasst runs three hours ahead of UTC, which gives -10800.
    const Row rows[] = {
        {S::Utc, S::Tai, 2457754.5, 37.0, {}, ""},
        {S::Utc, S::Gpst, 2457754.5, 18.0, {}, ""},
        {S::Glonasst, S::Utc, 2451545.0, -10800.0, {}, ""},
        {S::Tai, S::Gpst, kNaN, -19.0, {}, ""},
        {S::Utc, S::Tai, kNaN, std::nullopt, Code::NonFiniteEpoch, "UTC"},
        {S::Tai, S::Tdb, 2451545.0, std::nullopt, Code::Unsupported, "TDB"},
        // `to` is judged before `from`.
        {S::Utc, S::Tcb, kNaN, std::nullopt, Code::Unsupported, "TCB"},
        {S::Tcg, S::Glonasst, kInf, std::nullopt, Code::NonFiniteEpoch, "GLONASST"},
    };
    for (const Row& r : rows) {
        const auto out = sc::timescale_offset_at_s(r.from, r.to, r.jd);
        if (r.value) {
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, *r.value);
        } else {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error(), (sc::TimeOffsetError{r.code, r.label}));
        }
    }
    // The label is inserted into the text, and the messages steer the caller: a UTC-based scale
    // points to the lookup with an epoch, an unsupported one to TimeScales.
    EXPECT_EQ((sc::TimeOffsetError{Code::NonFiniteEpoch, "UTC"}).display(),
              "utc_jd must be finite to resolve leap seconds for scale UTC");
    EXPECT_EQ((sc::TimeOffsetError{Code::EpochRequired, "GLONASST"}).display(),
              "time-scale GLONASST is UTC-based; its offset is epoch-dependent, use timescale_offset_at_s");
    EXPECT_EQ((sc::TimeOffsetError{Code::Unsupported, "TCB"}).display(),
              "time-scale TCB has no fixed/constant offset; resolve it through TimeScales");
}

TEST(TimeOffsets, UtcLabelLookup) {
    // A leap-second label takes the value of the day's start.
    EXPECT_EQ(sc::utc_label_tai_minus_utc(23, 59, 2457753.5, 60.5), 36.0);
    // One label later the new day begins and the step to 37 applies. The lookup takes the Julian
    // date of the day's start, with hour, minute and second passed separately, so 23:59:60.5 does
    // not slide into this day.
    EXPECT_EQ(sc::utc_label_tai_minus_utc(0, 0, 2457754.5, 0.0), 37.0);
    // Before 1972 the rate is applied at the instant, the segment chosen by the date.
    const double jd0 = 2439887.5;  // 1968-02-01
    // Noon of MJD 39887 is 761.5 days after the segment's reference day 39126. The rate therefore
    // adds 761.5 * 0.002592 s to the 4.21317 s base.
    EXPECT_DOUBLE_EQ(sc::utc_label_tai_minus_utc(12, 0, jd0, 0.0), 4.21317 + (39887.5 - 39126.0) * 0.002592);
    // MJD 0 lies before the first segment. The base value comes back with no rate applied, so the
    // offset is not extrapolated backwards.
    EXPECT_EQ(sc::utc_label_tai_minus_utc(0, 0, 2400000.5, 0.0), 1.422818);
    EXPECT_TRUE(std::isnan(sc::utc_label_tai_minus_utc(0, 0, kNaN, 0.0)));
}

TEST(TimeUtcInput, Validation) {
    struct Row {
        std::int32_t y, mo, d, h, mi;
        double s;
        const char* field;  // nullptr: accepted
        Kind kind;
    };
    // Second 60 is valid only in the last minute of a day that ends in a leap second: 2015-12-31
    // fails on the date, 23:58 on the minute, and 61.0 lies past the extra second. A non-finite
    // second is reported under its own field name, while range errors share "civil datetime".
    const Row rows[] = {
        {2016, 12, 31, 23, 59, 60.5, nullptr, {}},
        {2016, 12, 31, 23, 59, 59.999, nullptr, {}},
        {2015, 12, 31, 23, 59, 60.0, "civil datetime", Kind::InvalidCivilTime},
        {2016, 12, 31, 23, 58, 60.0, "civil datetime", Kind::InvalidCivilTime},
        {2016, 12, 31, 23, 59, 61.0, "civil datetime", Kind::InvalidCivilTime},
        {2016, 12, 31, 24, 0, 0.0, "civil datetime", Kind::InvalidCivilTime},
        {2016, 13, 1, 0, 0, 0.0, "civil datetime", Kind::InvalidCivilDate},
        {10000, 1, 1, 0, 0, 0.0, "civil datetime", Kind::InvalidCivilDate},
        {2016, 2, 30, 0, 0, 0.0, "civil datetime", Kind::InvalidCivilDate},
        {2016, 1, 1, 0, 0, kNaN, "second", Kind::NonFinite},
        {2016, 1, 1, 0, 0, -kInf, "second", Kind::NonFinite},
    };
    for (const Row& r : rows) {
        const auto out = sc::validate_utc_input_embedded(r.y, r.mo, r.d, r.h, r.mi, r.s);
        if (r.field == nullptr) {
            EXPECT_TRUE(out) << r.y << " " << r.s;
        } else {
            ASSERT_FALSE(out) << r.y << " " << r.s;
            EXPECT_EQ(out.error(), sc::CoverageError::invalid_input(r.field, r.kind)) << r.y << " " << r.s;
        }
    }
    EXPECT_EQ(sc::CoverageError::invalid_input("second", Kind::NonFinite).display(),
              "invalid time-scale input second: NonFinite");
    EXPECT_EQ(sc::CoverageError::outside_coverage(t::DegradeReason::AfterCoverage).display(),
              "instant follows EOP/UT1 table coverage");
}

TEST(TimeLabels, Normalize) {
    using L = sc::CalendarLabels;
    // Offsets may be negative and may cross months and years; the borrow has to know that February
    // 2000 has 29 days.
    EXPECT_EQ(sc::normalize_calendar_seconds(L{2000, 3, 1, 0, 0, 0.0}, -1.0), (L{2000, 2, 29, 23, 59, 59.0}));
    EXPECT_EQ(sc::normalize_calendar_seconds(L{1999, 12, 31, 23, 59, 0.0}, 61.0), (L{2000, 1, 1, 0, 0, 1.0}));
    EXPECT_EQ(sc::normalize_calendar_seconds(L{2001, 1, 1, 0, 0, 0.0}, -10800.0), (L{2000, 12, 31, 21, 0, 0.0}));
    // A NaN offset must not reach the integer fields, so the hour keeps its value and only the
    // second becomes NaN.
    const L nan = sc::normalize_calendar_seconds(L{2001, 1, 1, 5, 6, 0.0}, kNaN);
    EXPECT_EQ(nan.hour, 5);
    EXPECT_TRUE(std::isnan(nan.second));
}

TEST(TimeLabels, ToUtc) {
    using L = sc::CalendarLabels;
    struct Row {
        S scale;
        L in, out;
    };
    // TAI was 36 s ahead until the end of 2016 and 37 s afterwards. TAI 00:00:36.5 therefore falls
    // within the leap second and becomes 23:59:60.5, while 35.5 is still 59.5 and 37.0 is
    // midnight. Gpst 17.5 is the same instant, as 17.5 + 19 = 36.5.
    const Row rows[] = {
        {S::Tai, {2017, 1, 1, 0, 0, 36.5}, {2016, 12, 31, 23, 59, 60.5}},
        {S::Tai, {2017, 1, 1, 0, 0, 37.0}, {2017, 1, 1, 0, 0, 0.0}},
        {S::Tai, {2017, 1, 1, 0, 0, 35.5}, {2016, 12, 31, 23, 59, 59.5}},
        {S::Gpst, {2017, 1, 1, 0, 0, 17.5}, {2016, 12, 31, 23, 59, 60.5}},
        {S::Glonasst, {2017, 1, 1, 2, 0, 0.0}, {2016, 12, 31, 23, 0, 0.0}},
        {S::Bdt, {2017, 1, 1, 0, 0, 4.0}, {2017, 1, 1, 0, 0, 0.0}},
        {S::Utc, {2017, 1, 1, 0, 0, 4.0}, {2017, 1, 1, 0, 0, 4.0}},
    };
    for (const Row& r : rows) {
        const L got = sc::scale_calendar_to_utc(r.scale, r.in);
        EXPECT_EQ(got, r.out) << t::time_scale_name(r.scale) << " " << got.year << "-" << got.month << "-" << got.day
                              << " " << got.hour << ":" << got.minute << ":" << got.second;
    }
    // TT 2017-01-01 00:01:09.184 is UTC 00:00:00.
    const L tt = sc::scale_calendar_to_utc(S::Tt, L{2017, 1, 1, 0, 1, 9.184});
    // 69.184 - 32.184 need not come out as exactly 37 in binary, hence the tolerance. The minute
    // is checked separately because a result just below midnight would read 59.999... s of the
    // previous minute.
    EXPECT_EQ(tt.minute, 0);
    EXPECT_NEAR(tt.second, 0.0, 1e-12);
}

TEST(TimeLabels, CoordinateScales) {
    using L = sc::CalendarLabels;
    // T0 = 1977-01-01 00:00:32.184: h = 0 for TCG.
    EXPECT_EQ(sc::coordinate_label_tt_minus_scale_seconds(S::Tcg, L{1977, 1, 1, 0, 0, 32.184}), 0.0);
    // For a scale with a constant offset the function returns zero, not the 32.184 s between TT
    // and TAI; that offset has to be applied elsewhere.
    EXPECT_EQ(sc::coordinate_label_tt_minus_scale_seconds(S::Tai, L{2020, 5, 5, 1, 2, 3.0}), 0.0);
    // TCG runs ahead of TT by L_G: about 0.506 s by 2000 (IERS 2010 figure).
    EXPECT_NEAR(-sc::coordinate_label_tt_minus_scale_seconds(S::Tcg, L{2000, 1, 1, 12, 0, 0.0}), 0.5058, 1e-3);
    // TCB - TDB is about 11.25 s at J2000.
    EXPECT_NEAR(-sc::coordinate_label_tt_minus_scale_seconds(S::Tcb, L{2000, 1, 1, 12, 0, 0.0}), 11.25, 0.01);
    const double tdb = sc::coordinate_label_tt_minus_scale_seconds(S::Tdb, L{2000, 1, 1, 12, 0, 0.0});
    EXPECT_LT(std::fabs(tdb), 0.002);
    // The fixed-point iteration inverts the series.
    const double tt = sc::tdb_to_tt_jd_for_tdb_input(2451545.0);
    // Near 2451545 adjacent doubles are 2^-31 days apart, about 40 microseconds. A tolerance of
    // 1e-15 days thus asks for the very same double after the round trip.
    EXPECT_NEAR(tt + sc::tdb_minus_tt_s((tt - 2451545.0) / 36525.0) / 86400.0, 2451545.0, 1e-15);
}

TEST(TimeTdb, SeriesValues) {
    // At T = 0: the sum of the amplitude-weighted sines of the phases.
    const double expected = 0.001657 * std::sin(6.2401) + 0.000022 * std::sin(4.2970) + 0.000014 * std::sin(6.1969) +
                            0.000005 * std::sin(4.0212) + 0.000005 * std::sin(0.4444) + 0.000002 * std::sin(5.5431);
    // With T = 0 the rates drop out and only amplitudes and phases are tested. The sweep below
    // brings the rates in, over a century on each side of J2000.
    EXPECT_DOUBLE_EQ(sc::tdb_minus_tt_s(0.0), expected);
    // The annual term dominates: |TDB - TT| stays below 1.7 ms.
    for (double tcent = -1.0; tcent <= 1.0; tcent += 0.0137) EXPECT_LT(std::fabs(sc::tdb_minus_tt_s(tcent)), 0.0017);
}

TEST(TimeUt1, EmbeddedTableRows) {
    const auto rows = iers::ut1_data();
    ASSERT_EQ(rows.size(), 19906u);
    struct Row {
        std::int32_t mjd;
        double value;
    };
    // From 57753 to 57754 the value jumps by +0.9990422 s: the leap second at the end of 2016 adds
    // one second, and the Earth's drift takes off about a millisecond.
    const Row telling[] = {
        {41684, 0.8084178},  {41685, 0.8056163}, {41686, 0.8027895}, {51544, 0.3554779},  {51545, 0.3546013},
        {57753, -0.4077601}, {57754, 0.5912821}, {61588, -0.0270044}, {61589, -0.0259116},
    };
    for (const Row& r : telling) {
        const auto& row = rows[static_cast<std::size_t>(r.mjd - 41684)];
        EXPECT_EQ(row.mjd, r.mjd);
        EXPECT_EQ(row.ut1_minus_utc_s, r.value) << r.mjd;
    }
    // Lookups by `mjd - 41684`, as in the loop above, work only while the rows are consecutive
    // days. ASSERT stops at the first gap, since one gap would shift all later indices.
    for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i].mjd, rows[i - 1].mjd + 1);
}

TEST(TimeUt1, Coverage) {
    const sc::Ut1Provenance cov = sc::ut1_coverage();
    EXPECT_EQ(cov.source, "IERS Earth Orientation Parameters (UT1-UTC), bundled");
    EXPECT_EQ(cov.entries, 19906u);
    EXPECT_EQ(cov.first_mjd, 41684);
    EXPECT_EQ(cov.last_mjd, 61589);
    // TT-UTC at the first row is 12 s of TAI-UTC plus 32.184 s. Near the last row it is 37 +
    // 32.184 = 69.184 s, which gives the .000800741 of the end date.
    EXPECT_EQ(cov.first_jd_tt, 2441684.5 + 44.184 / 86400);
    EXPECT_EQ(cov.first_jd_tt, 2441684.5005113888);
    EXPECT_EQ(cov.last_jd_tt, 2461589.500800741);
    const auto recent = sc::recent_delta_t_table();
    EXPECT_EQ(cov.first_jd_tt, recent.front().jd_tt);
    EXPECT_EQ(cov.last_jd_tt, recent.back().jd_tt);
    // Delta-T is TT-UT1, so the first row is 44.184 - 0.8084178 = 43.3755822 s.
    EXPECT_EQ(recent.front().delta_t_s, 43.3755822);

    // Rows before the first leap step are not covered; no leap rows is an error.
    const iers::Ut1Row rows[] = {{0.1, 41000}, {0.2, 41317}, {0.3, 41318}};
    const auto& leap = t::leap_second_table().steps;
    // Day 41000 precedes the first leap step and is dropped, so two of three rows count and
    // coverage starts at 41317. There TT-UTC is 10 + 32.184 s.
    const auto partial = sc::ut1_coverage_for(rows, leap, "test");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->entries, 2u);
    EXPECT_EQ(partial->first_mjd, 41317);
    EXPECT_EQ(partial->first_jd_tt, 41317 + 2400000.5 + 42.184 / 86400);
    // If no row survives the filter, the result is a valid but empty coverage with zeroed bounds.
    // Callers have to look at `entries` before using the dates.
    const auto none = sc::ut1_coverage_for(std::span<const iers::Ut1Row>(rows, 1), leap, "test");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->entries, 0u);
    EXPECT_EQ(none->first_jd_tt, 0.0);
    EXPECT_FALSE(sc::ut1_coverage_for(rows, std::span<const t::LeapSecondStep>(), "test"));
}

TEST(TimeUt1, DeltaTInterpolation) {
    const auto recent = sc::recent_delta_t_table();
    // Exact rows and the linear interpolation between two of them.
    EXPECT_EQ(sc::interpolate_delta_t(recent[100].jd_tt), recent[100].delta_t_s);
    // A quarter of the way between two rows must give a quarter of the difference in delta-T.
    const double mid = recent[100].jd_tt + (recent[101].jd_tt - recent[100].jd_tt) * 0.25;
    EXPECT_NEAR(sc::interpolate_delta_t(mid), recent[100].delta_t_s + 0.25 * (recent[101].delta_t_s - recent[100].delta_t_s),
                1e-12);
    // Across the 2017 leap second the TT axis has no jump, and delta-T is smooth.
    const double before = sc::interpolate_delta_t(recent[57753 - 41684].jd_tt);
    const double after = sc::interpolate_delta_t(recent[57754 - 41684].jd_tt);
    // TAI-UTC grows by 1 s and UT1-UTC by 0.9990422 s, so delta-T moves by only about 0.00096 s.
    // Were one of the two steps applied a row early or late, the difference would be near a whole
    // second.
    EXPECT_NEAR(after - before, 0.0, 0.01);
    // The long-term model meets the table's first row.
    const double y1 = (recent.front().jd_tt - 1721045.0) / 365.25;
    // The year scale puts 2451545 at exactly 2000.0, since 730500 / 365.25 = 2000. Both sources
    // must agree at the seam, or delta-T would jump where one takes over from the other.
    EXPECT_NEAR(sc::long_term_delta_t().evaluate(y1), recent.front().delta_t_s, 1e-9);
}

TEST(TimeUt1, LongTermModel) {
    const sc::Splines& model = sc::long_term_delta_t();
    ASSERT_EQ(model.segments.size(), 47u);
    EXPECT_EQ(model.segments[0].lower, -1620.0);
    EXPECT_EQ(model.segments[1].lower, -1520.0);
    EXPECT_EQ(model.segments[2].lower, -720.0);
    EXPECT_EQ(model.segments[3].lower, -100.0);
    EXPECT_EQ(model.segments[44].lower, 1971.0);
    EXPECT_EQ(model.segments[44].coefficients[2], 3.4897025899490037);
    // This knot is the last table row expressed in years, (2461589.5008 - 1721045) / 365.25.
    // Replacing the bundled table with a longer one moves it.
    EXPECT_EQ(model.segments[45].lower, 2027.5003444236575);
    EXPECT_EQ(model.segments[46].lower, 2800.0);

    struct Row {
        double year, expected, tol;
    };
    // The outer years follow the parabola -320 + 32.5 * ((year - 1825) / 100)^2: for 3000 that is
    // -320 + 32.5 * 11.75^2 = 4167.03125. The year -3000 lies below the first segment's lower
    // bound and is still evaluated with the same curve.
    const Row rows[] = {
        {3000.0, 4167.03125, 1e-9},   {-1600.0, 37804.53125, 1e-8}, {1900.0, -1.977, 1e-12},
        {2100.0, 99.469, 0.001},      {-3000.0, -320.0 + 32.5 * 48.25 * 48.25, 1e-6},
    };
    for (const Row& r : rows) EXPECT_NEAR(model.evaluate(r.year), r.expected, r.tol) << r.year;

    const sc::Splines s15 = sc::s15_splines();
    ASSERT_EQ(s15.segments.size(), 58u);
    EXPECT_EQ(s15.segments.back().upper, 2019.0);
    // Derivative with respect to the abscissa, not the normalised parameter.
    const sc::Splines line{{sc::SplineSegment{{2.0, 1.0}, 10.0, 14.0}}};
    // Coefficients run from the highest power down, so {2, 1} is 2t + 1 with t going from 0 to 1
    // across the segment. Its width is 4, which makes the slope per unit of the abscissa 2 / 4 =
    // 0.5.
    EXPECT_EQ(line.derivative().segments[0].coefficients, std::vector<double>{0.5});
    EXPECT_TRUE(std::isnan(sc::Splines{}.evaluate(0.0)));

    // A recent table starting before the first knot cannot be joined.
    const sc::DeltaTRow early[] = {{0.0, 1.0}};
    // A Julian date of 0 is about year -4712, well before the first knot at -1620.
    const auto refused = sc::LongTermDeltaT::around(early);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sc::CoverageError::invalid_input("ut1_utc", Kind::OutOfRange));
}

TEST(TimeScalesResolve, FromUtc) {
    const sc::TimeScales j2000 = from_utc(2000, 1, 1, 12, 0, 0.0);
    EXPECT_EQ(j2000.jd_whole, 2451545.0);
    EXPECT_EQ(j2000.tt_fraction, 64.184 / 86400);
    EXPECT_EQ(j2000.jd_tt, 2451545.0 + 64.184 / 86400);
    // The instant is halfway between two daily rows, so UT1-UTC is their mean, about 0.35504 s,
    // and 64.184 - 0.35504 gives 63.829.
    EXPECT_NEAR((j2000.tt_fraction - j2000.ut1_fraction) * 86400, 63.829, 0.001);
    EXPECT_FALSE(j2000.ut1_status);
    EXPECT_NEAR(j2000.tdb_fraction - j2000.tt_fraction, sc::tdb_minus_tt_s(64.184 / 86400 / 36525) / 86400, 1e-18);

    // Midnight is 2451544.5; the half day moves into the fractions so that the whole part is an
    // integer.
    EXPECT_EQ(from_utc(2000, 1, 1, 0, 0, 0.0).jd_whole, 2451544.0);

    const sc::TimeScales leap = from_utc(2016, 12, 31, 23, 59, 60.5);
    const sc::TimeScales before = from_utc(2016, 12, 31, 23, 59, 59.0);
    const sc::TimeScales after = from_utc(2017, 1, 1, 0, 0, 0.0);
    // The fractions share one whole part, so they carry the precision.
    ASSERT_EQ(leap.jd_whole, before.jd_whole);
    ASSERT_EQ(leap.jd_whole, after.jd_whole);
    // Differences are taken between fractions because a full Julian date in one double resolves
    // only about 40 microseconds, far coarser than the 1e-9 s wanted here.
    EXPECT_NEAR((leap.tt_fraction - before.tt_fraction) * 86400, 1.5, 1e-9);
    EXPECT_NEAR((after.tt_fraction - leap.tt_fraction) * 86400, 0.5, 1e-9);

    // Dates outside the table still resolve; the status alone tells the caller that UT1 is
    // degraded. Both end rows count as covered, and one millisecond past the last is already
    // outside.
    EXPECT_EQ(from_utc(1972, 6, 1, 0, 0, 0.0).ut1_status, t::DegradeReason::BeforeCoverage);
    EXPECT_EQ(from_utc(2030, 1, 1, 0, 0, 0.0).ut1_status, t::DegradeReason::AfterCoverage);
    EXPECT_FALSE(from_utc(1973, 1, 2, 0, 0, 0.0).ut1_status);   // exactly the first row
    EXPECT_FALSE(from_utc(2027, 7, 3, 0, 0, 0.0).ut1_status);   // exactly the last row
    EXPECT_EQ(from_utc(2027, 7, 3, 0, 0, 0.001).ut1_status, t::DegradeReason::AfterCoverage);
    const sc::TimeScales first = from_utc(1973, 1, 2, 0, 0, 0.0);
    // Exact equality matters: if the two computations rounded differently, the first covered
    // instant could be judged to lie before the table.
    EXPECT_EQ(first.jd_tt, sc::ut1_coverage().first_jd_tt);
    EXPECT_NEAR((first.tt_fraction - first.ut1_fraction) * 86400, 43.3755822, 1e-6);

    const auto refused = sc::TimeScales::from_utc(2015, 12, 31, 23, 59, 60.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sc::CoverageError::invalid_input("civil datetime", Kind::InvalidCivilTime));
}

TEST(TimeScalesResolve, FromScale) {
    // Gpst 00:00:17.5 is UTC 23:59:60.5 of the day before. The Julian dates must agree bit for
    // bit, so both routes have to end in the same calculation.
    const auto gps = sc::TimeScales::from_scale(S::Gpst, 2017, 1, 1, 0, 0, 17.5);
    ASSERT_TRUE(gps);
    const sc::TimeScales leap = from_utc(2016, 12, 31, 23, 59, 60.5);
    EXPECT_EQ(gps->jd_tt, leap.jd_tt);
    EXPECT_EQ(gps->jd_whole, leap.jd_whole);

    // TAI was 32 s ahead of UTC in 2000, so this label is UTC noon.
    const auto tai = sc::TimeScales::from_scale(S::Tai, 2000, 1, 1, 12, 0, 32.0);
    ASSERT_TRUE(tai);
    EXPECT_EQ(tai->jd_tt, from_utc(2000, 1, 1, 12, 0, 0.0).jd_tt);

    const auto utc = sc::TimeScales::from_scale(S::Utc, 2016, 12, 31, 23, 59, 60.5);
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->jd_tt, leap.jd_tt);

    // Second 60 exists only in UTC labels. The same label that UTC accepts on this date is refused
    // for a scale that has no leap seconds.
    const auto sixty = sc::TimeScales::from_scale(S::Gpst, 2016, 12, 31, 23, 59, 60.0);
    ASSERT_FALSE(sixty);
    EXPECT_EQ(sixty.error(), sc::CoverageError::invalid_input("civil datetime", Kind::InvalidCivilTime));
    const auto nan = sc::TimeScales::from_scale(S::Tt, 2016, 12, 31, 23, 59, kNaN);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error(), sc::CoverageError::invalid_input("second", Kind::NonFinite));
}

TEST(TimeLeap, LookupAgreesWithEveryTableStep) {
    const auto& steps = t::leap_second_table().steps;
    // A step takes effect at the very start of its day, holds through the end of that day, and
    // noon of the day before still has the previous value. The first step has no predecessor to
    // compare with, so that probe is skipped for it.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double jd = static_cast<double>(steps[i].mjd) + 2400000.5;
        EXPECT_EQ(t::find_leap_seconds(jd), steps[i].tai_minus_utc_s) << steps[i].mjd;
        EXPECT_EQ(t::find_leap_seconds(jd + 0.999), steps[i].tai_minus_utc_s) << steps[i].mjd;
        if (i > 0) {
            EXPECT_EQ(t::find_leap_seconds(jd - 0.5), steps[i - 1].tai_minus_utc_s) << steps[i].mjd;
        }
    }
}
