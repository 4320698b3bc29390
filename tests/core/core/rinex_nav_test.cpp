/*
 * Checks a RINEX navigation reader from its smallest rules up to whole files. The early tests call
 * model, field, header and record-block functions directly; the later ones pass text through the
 * file reader and look at its entries and at the strict and lenient views built on them. Input is
 * assembled as fixed-column text from lists of 19-character fields, so a test damages one value by
 * its index in the flat list and leaves the rest of the record intact. Expectations separate three
 * outcomes: a refusal with an exact error, a decoded record with departures listed beside it, and
 * a value that is simply absent. The tests share no mutable state and can run in any order.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rinex_nav/body.hpp"
#include "rinex_nav/decoders.hpp"
#include "rinex_nav/frames.hpp"
#include "rinex_nav/header.hpp"
#include "rinex_nav_text.hpp"

namespace {

namespace nav = veldrian_core::rinex_nav;
using namespace veldrian_test::nav_text;
using nav::GnssSystem;
using nav::NavMessage;
using nav::NavParseError;

// The views point into the strings of the argument, so that vector has to outlive every use of the
// result. A braced temporary works only inside the one call expression that consumes it.
std::vector<std::string_view> views(const std::vector<std::string>& lines) {
    return {lines.begin(), lines.end()};
}

// Builds one record as text, ready to be appended to a header. The default epoch starts with a
// blank because it is glued straight onto the satellite token, giving "G01 2019 06 06 22 00 00"; a
// custom epoch needs that blank too.
std::string gps_record(const std::string& token = "G01", std::vector<std::string> fields = gps_fields(),
                       const std::string& epoch = " 2019 06 06 22 00 00") {
    return join(layout0_lines(token + epoch, fields));
}

// ---------------------------------------------------------------- model

TEST(NavModel, SingleFrequencyGroupDelay) {
    // One row per combination of system, message and stated delays, with the clock correction
    // expected for a single-frequency user.
    struct Row {
        GnssSystem system;
        NavMessage message;
        nav::BroadcastGroupDelays delays;
        double expected;
    };
    // Delays are optional and left unset unless a row needs them. The CNAV rows show how they
    // combine: TGD minus the L1 C/A correction gives 5e-9 - 1e-9 = 4e-9, and with TGD unset only
    // the -1e-9 remains, so a missing term counts as zero.
    nav::BroadcastGroupDelays tgd_isc;
    tgd_isc.gps_tgd_s = 5e-9;
    tgd_isc.cnav_isc_l1ca_s = 1e-9;
    nav::BroadcastGroupDelays isc_only;
    isc_only.cnav_isc_l1ca_s = 1e-9;
    // Both Galileo delays are set to different values so that the result reveals which one was
    // picked: F/NAV takes the E5a value 2e-9, while an unclassified message takes the E5b value
    // 3e-9.
    nav::BroadcastGroupDelays gal;
    gal.galileo_bgd_e5a_e1_s = 2e-9;
    gal.galileo_bgd_e5b_e1_s = 3e-9;
    // The NavIC row expects the stated 1e-9 multiplied by about 4.487, so its TGD is scaled before
    // it is used.
    nav::BroadcastGroupDelays navic;
    navic.gps_tgd_s = 1e-9;
    // The last row gives QZSS the same delays as the GPS CNAV row but with an LNAV message, and
    // expects zero: stated delays are applied only where message and system call for them.
    const Row rows[] = {
        {GnssSystem::Gps, NavMessage::GpsLnav, {}, 0.0},
        {GnssSystem::Gps, NavMessage::GpsCnav, tgd_isc, 5e-9 - 1e-9},
        {GnssSystem::Gps, NavMessage::GpsCnav, isc_only, -1e-9},
        {GnssSystem::Galileo, NavMessage::GalileoUnclassified, gal, 3e-9},
        {GnssSystem::Galileo, NavMessage::GalileoFnav, gal, 2e-9},
        {GnssSystem::Navic, NavMessage::NavicLnav, navic, 4.487029111531191e-9},
        {GnssSystem::Qzss, NavMessage::GpsLnav, tgd_isc, 0.0},
    };
    for (const Row& r : rows) {
        nav::BroadcastRecord rec;
        rec.satellite = {r.system, 1};
        rec.message = r.message;
        rec.group_delays = r.delays;
        EXPECT_DOUBLE_EQ(rec.broadcast_clock_group_delay_s(), r.expected) << nav::nav_message_debug_name(r.message);
    }
}

TEST(NavModel, GalileoDataSourceWords) {
    // Rows of the classification table, indexed by bits 9, 8, 2, 1, 0.
    const char* kinds = "UIFUIIUUFIFFIIFFIIFIIIIIUIFUIIUU";
    // Spreads the five index bits back to their places in the data source word: index bits 4 and 3
    // become word bits 9 and 8, and the low three stay put. Index 21 (binary 10101) gives 0x200 +
    // 5 = 517, whose table letter is I, the same word that is checked by itself after the loop.
    for (unsigned index = 0; index < 32; ++index) {
        const unsigned word = ((index >> 4) & 1U) << 9 | ((index >> 3) & 1U) << 8 | (index & 7U);
        auto r = nav::galileo_message(word, "E01");
        ASSERT_TRUE(r.has_value());
        const NavMessage expected = kinds[index] == 'I'   ? NavMessage::GalileoInav
                                    : kinds[index] == 'F' ? NavMessage::GalileoFnav
                                                          : NavMessage::GalileoUnclassified;
        EXPECT_EQ(r->first, expected) << word;
        // The second half of the result is a warning that is independent of the class. It is
        // raised when the three low bits are all set or when bits 8 and 9 are both set. Word 7
        // therefore warns although it is also unclassified, and word 775 meets both conditions.
        const bool warn = (word & 7U) == 7U || (word & 0x300U) == 0x300U;
        EXPECT_EQ(r->second, warn) << word;
    }
    EXPECT_EQ(nav::galileo_message(517, "E01")->first, NavMessage::GalileoInav);
    EXPECT_EQ(nav::galileo_message(258, "E01")->first, NavMessage::GalileoFnav);
    EXPECT_EQ(nav::galileo_message(775, "E01")->first, NavMessage::GalileoUnclassified);
    // The word arrives as a floating-point field, so values that cannot be a bit mask must be
    // refused before conversion. A negative number and NaN give the same error text as a missing
    // field.
    for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto r = nav::galileo_message(bad, "E01");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), "bad/missing data sources field in record for E01");
    }
}

TEST(NavModel, GalileoDataSourcesAndGeo) {
    nav::BroadcastRecord r;
    r.satellite = {GnssSystem::Galileo, 1};
    // The accessor turns the stored number into an integer word: 517.4 gives 517 and -0.4 gives 0,
    // while -1.0 gives nothing. The raw field keeps its fraction, since the conversion happens on
    // reading.
    r.stated_fields.orbit5_field2 = 517.4;
    EXPECT_EQ(r.galileo_data_sources(), 517U);
    r.stated_fields.orbit5_field2 = -0.4;
    EXPECT_EQ(r.galileo_data_sources(), 0U);
    r.stated_fields.orbit5_field2 = -1.0;
    EXPECT_FALSE(r.galileo_data_sources());
    // The same orbit field means something else for other systems, so a GPS record yields no data
    // sources even when the number would be a valid word.
    r.satellite = {GnssSystem::Gps, 1};
    r.stated_fields.orbit5_field2 = 517.0;
    EXPECT_FALSE(r.galileo_data_sources());
    // These PRNs are the edges of the two geostationary ranges, 1 to 5 and 59 to 63; the next loop
    // takes their neighbours 6 and 58. The system counts as well, because GPS PRN 1 must not
    // match.
    for (int prn : {1, 5, 59, 63}) EXPECT_TRUE(nav::is_beidou_geo(GnssSystem::BeiDou, prn));
    for (int prn : {6, 58}) EXPECT_FALSE(nav::is_beidou_geo(GnssSystem::BeiDou, prn));
    EXPECT_FALSE(nav::is_beidou_geo(GnssSystem::Gps, 1));
}

// J2000 is Saturday noon, so GPS seconds of week are 6 * 86400 + 43200 = 561600. BeiDou time runs
// 14 s behind GPS time, which gives 561586 and -14 for the same instant. GLONASS has no week-based
// native time here and yields nothing.
TEST(NavModel, NativeExactTime) {
    const auto j2000 = veldrian_core::astro::time::exact::ExactEpoch::j2000();
    auto gps = nav::query_native_exact_time(GnssSystem::Gps, 1, j2000);
    ASSERT_TRUE(gps);
    EXPECT_EQ(gps->native_sow_s, 561600.0);
    EXPECT_EQ(gps->native_j2000_s, 0.0);
    auto bds = nav::query_native_exact_time(GnssSystem::BeiDou, 3, j2000);
    ASSERT_TRUE(bds);
    EXPECT_EQ(bds->native_sow_s, 561586.0);
    EXPECT_EQ(bds->native_j2000_s, -14.0);
    EXPECT_TRUE(bds->beidou_geo);
    EXPECT_FALSE(nav::query_native_exact_time(GnssSystem::Glonass, 1, j2000));
}

TEST(NavModel, EqualityAndErrorTexts) {
    nav::BroadcastRecord a;
    // Equality compares floating-point members by value, so a NaN makes a record unequal even to
    // itself. Comparing records is therefore a poor identity test once a field holds NaN.
    a.elements.e = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(a == a);
    nav::LnavRecordError w;
    w.kind = nav::LnavRecordError::Kind::WeekMismatch;
    w.full_week = 2300;
    w.decoded_week = 5;
    // The text shows the reduced week beside the full one: 2300 - 2 * 1024 = 252, which is what
    // the 10-bit week 5 is compared with.
    EXPECT_EQ(w.display(), "full_week 2300 (week % 1024 = 252) disagrees with decoded 10-bit week 5");
    EXPECT_EQ(NavParseError::orphan_line(7).display(), "line 7 belongs to no navigation record");
    EXPECT_EQ(NavParseError::extra_lines("G05").display(),
              "navigation record for G05 is followed by lines beyond its layout");
    EXPECT_EQ(NavParseError::bad_header_field("leap seconds").display(),
              "bad/missing leap seconds field in navigation header");
}

// --------------------------------------------------------------- fields

TEST(NavFields, RecordEpochLayouts) {
    // A row holds a first line, the column layout to read it with, and the year and second
    // expected on success. The last two members mean nothing when ok is false.
    struct Row {
        std::string line;
        std::uint8_t layout;
        bool ok;
        int year;
        double second;
    };
    // Layout 0 wants strict columns, so "5." is refused where "05" passes. Layout 1 has two-digit
    // years that turn over at 80: 79 becomes 2079 and 80 becomes 1980. Layout 2 accepts "20" as
    // 2020 as well as a full 2019, but a blank second is still an error.
    const Row rows[] = {
        {"G01 2020 01 02 03 04 05", 0, true, 2020, 5.0},
        {"G01 2020 01 02 03 04 5.", 0, false, 0, 0},
        {"G01 2020 13 02 03 04 05", 0, false, 0, 0},
        {" 1 79 12 31 23 59 59.9", 1, true, 2079, 59.9},
        {" 1 80 12 31 23 59 59.9", 1, true, 1980, 59.9},
        {"G01 20  1  2  3  4  5.0", 2, true, 2020, 5.0},
        {"G01 20  1  2  3  4     ", 2, false, 0, 0},
        {"G01 2019 1 2 3 4 5.0", 2, true, 2019, 5.0},
    };
    for (const Row& r : rows) {
        auto e = nav::parse_record_epoch(r.line, r.layout, "G01", "toc epoch", true);
        EXPECT_EQ(e.has_value(), r.ok) << r.line;
        if (!e) {
            EXPECT_EQ(e.error().display(), "bad/missing toc epoch field in record for G01");
            // A refused epoch has no value to read, so the comparisons below must be skipped once
            // the error text has been checked.
            continue;
        }
        EXPECT_EQ(e->year, r.year) << r.line;
        EXPECT_DOUBLE_EQ(e->second, r.second) << r.line;
    }
    // A second of 60 exists only on a real leap-second label, and only for GLONASS (UTC) epochs.
    EXPECT_FALSE(nav::parse_record_epoch("R01 2016 12 31 23 59 60", 0, "R01", "epoch", true));
    EXPECT_TRUE(nav::parse_record_epoch("R01 2016 12 31 23 59 60", 0, "R01", "epoch", false));
    EXPECT_FALSE(nav::parse_record_epoch("R01 2017 06 30 23 59 60", 0, "R01", "epoch", false));
}

TEST(NavFields, WeekAndSecondsOfWeek) {
    // 5 January 2020 is a Sunday, the first day of a GPS week, so its midnight is second 0. Half a
    // second earlier is 604799.5 of the week before, which shows that fractions survive up to the
    // rollover.
    auto s = nav::epoch_week_tow({2020, 1, 5, 0, 0, 0.0}, nav::TimeScale::Gpst, "G01");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sow, 0.0);
    auto t = nav::epoch_week_tow({2020, 1, 4, 23, 59, 59.5}, nav::TimeScale::Gpst, "G01");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sow, 604799.5);
    // BeiDou time starts on 1 January 2006, so the day before has no week number. It is reported
    // as a bad toc epoch instead of a negative or wrapped week.
    auto b = nav::epoch_week_tow({2005, 12, 31, 0, 0, 0.0}, nav::TimeScale::Bdt, "C01");
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().display(), "bad/missing toc epoch field in record for C01");
}

TEST(NavFields, PresenceRule) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    // A number counts as present only if its exponent has at most two digits after rounding to
    // twelve decimals. 9.9999999999999D+99 rounds up to 1.0E+100 and is absent, whereas
    // 9.99999999999996D-100 rounds up to 1.0E-99 and is present with its full unrounded value.
    // Blank text, letters and an overflowing 1e400 are absent too.
    const Row rows[] = {
        {"1.5D+02", 150.0},
        {"0.123456789012D+03", 123.456789012},
        {"-.5E-8", -5e-9},
        {"9.9999999999999D+99", std::nullopt},
        {"1.0D-100", std::nullopt},
        {"9.99999999999996D-100", 9.99999999999996e-100},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"+2.5", 2.5},
        {"1e400", std::nullopt},
    };
    for (const Row& r : rows) {
        const auto v = nav::present_number(r.text);
        EXPECT_EQ(v.has_value(), r.value.has_value()) << r.text;
        if (v && r.value) {
            EXPECT_DOUBLE_EQ(*v, *r.value) << r.text;
        }
    }
    // This is the exponent after rounding, not that of the stored double: the value is below
    // 1e100, yet twelve decimals carry it over to exponent 100. The presence rule depends on that
    // carry.
    EXPECT_EQ(nav::d19_12_exponent(9.9999999999999e99), 100);
    EXPECT_EQ(nav::d19_12_exponent(-1.1920928955078125e-07), -7);
}

TEST(NavFields, StatedFieldsAndExtraLines) {
    nav::Departures d;
    // A blank optional field gives no value and leaves the departures alone, while text that is
    // not a number gives no value and adds one departure. Callers tell "not stated" from
    // "unreadable" by the list alone.
    EXPECT_FALSE(nav::stated_field("  ", "iodc", "G01", d));
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(nav::stated_field(" xyz ", "iodc", "G01", d));
    ASSERT_EQ(d.size(), 1U);
    EXPECT_EQ(d[0], NavParseError::bad_field("iodc", "G01"));
    const std::vector<std::string> lines = {"a", "b", "   ", "x", "y"};
    nav::Departures e;
    // Two of the three lines past the layout hold text, yet a single departure is expected: the
    // check reports that there is something extra, not how much. The blank line in between neither
    // counts nor stops the search.
    nav::check_extra_lines(views(lines), 2, "G01", e);
    EXPECT_EQ(e.size(), 1U);
    nav::Departures f;
    nav::check_extra_lines(views(lines), 4, "G01", f);
    EXPECT_EQ(f.size(), 1U);
    nav::Departures g;
    // Tabs count as blank, so trailing whitespace lines are no departure.
    nav::check_extra_lines(views({"a", "b", " \t"}), 2, "G01", g);
    EXPECT_TRUE(g.empty());
}

// --------------------------------------------------------------- header

std::string version_line(const std::string& version, char type) {
    std::string l = version;
    // The type letter belongs in column 21, so the version text is padded, or cut, to exactly 20
    // characters before the letter is added.
    l.resize(20, ' ');
    l += type;
    return header_line(l, "RINEX VERSION / TYPE");
}

TEST(NavHeaderRead, VersionTexts) {
    struct Row {
        std::string version;
        char type;
        bool ok;
        int major, minor;
    };
    // The minor number is read as an integer after the point, so 3.04 and 3.4 both give 4, and a
    // bare 3 gives minor 0 while "3." is refused. The type letter depends on the version: G is
    // accepted with 2.11 but not with 3.04. Major 5 is refused.
    const Row rows[] = {
        {"     3.04", 'N', true, 3, 4}, {"     3.4", 'N', true, 3, 4},  {"     3.", 'N', false, 0, 0},
        {"     3", 'N', true, 3, 0},    {"     2", 'N', true, 2, 0},   {"     5.00", 'N', false, 0, 0},
        {"     4.01", 'N', true, 4, 1}, {"     2.11", 'E', false, 0, 0}, {"     3.04", 'G', false, 0, 0},
        {"     2.11", 'G', true, 2, 11}, {"    2x", 'N', false, 0, 0},
    };
    for (const Row& r : rows) {
        const std::vector<std::string> lines = {version_line(r.version, r.type), header_line("", "END OF HEADER")};
        auto h = nav::read_header_inner(views(lines), true);
        EXPECT_EQ(h.has_value(), r.ok) << r.version;
        if (h) {
            EXPECT_EQ(h->header.major, r.major) << r.version;
            EXPECT_EQ(h->header.minor, r.minor) << r.version;
        } else {
            // Each refused row must fail as an unsupported header, not as a missing one, because
            // the END OF HEADER line is present throughout.
            EXPECT_EQ(h.error().kind, NavParseError::Kind::UnsupportedHeader);
        }
    }
    // With strict reading, no lines at all are reported as a missing end of header. A header that
    // ends without a version line gets a different error that also names the line where the
    // version record was expected.
    auto none = nav::read_header_inner({}, true);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "no END OF HEADER line");
    const std::vector<std::string> no_version = {header_line("", "END OF HEADER")};
    EXPECT_EQ(nav::read_header_inner(views(no_version), true).error().display(),
              "unsupported RINEX NAV header: no RINEX VERSION / TYPE; line 1 holds no such record");
    const std::vector<std::string> loose = {"no header at all", "second"};
    // Without the requirement for a header, text that has none is accepted: the body starts past
    // the last of the two lines and the minor version falls back to 4.
    auto lenient = nav::read_header_inner(views(loose), false);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->body_start, 2U);
    EXPECT_EQ(lenient->header.minor, 4);
}

TEST(NavHeaderRead, ValuesAndIssues) {
    // GPSB has only three of its four values, GPUT has no values and the leap second count is not
    // an integer. These three are problems. GAL also lacks a fourth value, but there it only
    // leaves the flags unset.
    const std::vector<std::string> lines = {
        version_line("     3.04", 'N'),
        header_line("prog one            run one             date one", "PGM / RUN BY / DATE"),
        header_line("prog two            run two             date two", "PGM / RUN BY / DATE"),
        header_line("GPSA   1.1176D-08  1.4901D-08 -5.9605D-08 -1.1921D-07", "IONOSPHERIC CORR"),
        header_line("GPSB   1.1878D+05  1.6384D+04 -1.9661D+05", "IONOSPHERIC CORR"),
        header_line("GAL    1.0000D+02  2.0000D-01  3.0000D-03", "IONOSPHERIC CORR"),
        header_line("GPUT                                      ", "TIME SYSTEM CORR"),
        header_line("    18.5", "LEAP SECONDS"),
        header_line("a comment", "COMMENT"),
        header_line("", "END OF HEADER"),
    };
    auto h = nav::read_header_inner(views(lines), true);
    ASSERT_TRUE(h);
    // A repeated header record replaces the earlier one, so the second program line wins.
    EXPECT_EQ(h->header.pgm_run_by_date->program, "prog two");
    // GPS coefficients need both halves. GPSA is intact, but without a usable GPSB the pair is
    // dropped instead of being kept half filled.
    EXPECT_FALSE(h->header.iono.gps);
    ASSERT_TRUE(h->header.iono.galileo);
    EXPECT_FALSE(h->header.iono.galileo_flags);
    EXPECT_TRUE(h->header.time_corrections.empty());
    EXPECT_FALSE(h->header.leap_seconds);
    EXPECT_EQ(h->header.comments, std::vector<std::string>{"a comment"});
    ASSERT_EQ(h->issues.size(), 3U);
    EXPECT_EQ(h->issues[0].kind, nav::kTimeCorrectionIssue);
    EXPECT_EQ(h->issues[1].kind, nav::kLeapSecondsIssue);
    EXPECT_EQ(h->issues[2].kind, nav::kIonoIssue);
    EXPECT_EQ(h->issues[2].line, 5U);
    // The raw rows are kept, the damaged GPSB among them, and rebuilding the corrections from them
    // must give the same result as the header did. Changes to either path have to keep the two
    // equal.
    EXPECT_EQ(h->header.iono_rows.size(), 3U);
    EXPECT_EQ(nav::iono_from_rows(h->header.iono_rows), h->header.iono);
    // The header reader stores a bad leap second line as an issue and goes on, while this direct
    // query turns the same line into an error.
    auto leap = nav::parse_leap_seconds(join(lines));
    ASSERT_FALSE(leap);
    EXPECT_EQ(leap.error().display(), "bad/missing leap seconds field in navigation header");
}

// ------------------------------------------------------------ keplerian

TEST(NavKeplerian, LinesAndDepartures) {
    auto lines = layout0_lines("G01 2019 06 06 22 00 00", gps_fields());
    // A GPS record in layout 0 takes eight lines, so dropping the last makes it truncated, which
    // is fatal. Extra lines are milder: a blank ninth is ignored, and a ninth with text leaves the
    // record decoded with one departure.
    auto seven = std::vector<std::string>(lines.begin(), lines.end() - 1);
    auto r7 = nav::parse_keplerian_block(views(seven), GnssSystem::Gps, 1, "G01", {}, 3, 4, 0);
    ASSERT_FALSE(r7);
    EXPECT_EQ(r7.error().display(), "truncated navigation record for G01");
    auto nine = lines;
    nine.push_back("    ");
    auto r9 = nav::parse_keplerian_block(views(nine), GnssSystem::Gps, 1, "G01", {}, 3, 4, 0);
    ASSERT_TRUE(r9);
    EXPECT_TRUE(r9->second.empty());
    nine.back() = "  x";
    auto rx = nav::parse_keplerian_block(views(nine), GnssSystem::Gps, 1, "G01", {}, 3, 4, 0);
    ASSERT_TRUE(rx);
    ASSERT_EQ(rx->second.size(), 1U);
    EXPECT_EQ(rx->second[0], NavParseError::extra_lines("G01"));
    const nav::BroadcastRecord& rec = rx->first;
    EXPECT_EQ(rec.message, NavMessage::GpsLnav);
    EXPECT_EQ(rec.issue->value, 41U);
    // 6 June 2019 is a Thursday in GPS week 2056, so 22:00 is 4 * 86400 + 22 * 3600 = 424800
    // seconds of the week.
    EXPECT_EQ(rec.toe.week, 2056U);
    EXPECT_EQ(rec.toc.tow_s, 424800.0);
    EXPECT_EQ(rec.fit_interval_s, 14400.0);
    EXPECT_EQ(rec.group_delays.gps_tgd_s, 5.587935447693E-09);
}

TEST(NavKeplerian, ToeWeekFollowsToc) {
    // toc 16 s before the end of week 2300, toe 0 stated in week 2300.
    auto f = gps_fields();
    f[11] = d19(0.0);
    f[21] = d19(2300.0);
    auto lines = layout0_lines("G01 2024 02 10 23 59 44", f);
    auto r = nav::parse_keplerian_block(views(lines), GnssSystem::Gps, 1, "G01", {}, 3, 4, 0);
    ASSERT_TRUE(r);
    // The toe week is chosen to lie closest to toc, not copied from the week field. Toc is second
    // 604784 of week 2300, so toe 0 is 16 s later, in week 2301; week 2300 would put it almost a
    // whole week earlier. The stated week is still kept as written.
    EXPECT_EQ(r->first.toe.week, 2301U);
    EXPECT_EQ(r->first.week, 2300U);
    // The mirror case: toc is second 0 of week 2301 and toe 604784, which lies 16 s earlier and so
    // belongs to week 2300, although the field states 2301.
    f[11] = d19(604784.0);
    f[21] = d19(2301.0);
    lines = layout0_lines("G01 2024 02 11 00 00 00", f);
    r = nav::parse_keplerian_block(views(lines), GnssSystem::Gps, 1, "G01", {}, 3, 4, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.toe.week, 2300U);
    EXPECT_EQ(r->first.week, 2301U);
    // A toe with a fraction must come through unrounded.
    f[11] = d19(7200.5);
    lines = layout0_lines("G01 2024 02 11 00 00 00", f);
    r = nav::parse_keplerian_block(views(lines), GnssSystem::Gps, 1, "G01", {}, 3, 4, 0);
    EXPECT_EQ(r->first.elements.toe_sow, 7200.5);
}

TEST(NavKeplerian, FitIntervals) {
    // Mind the order: minor stands before major in the rows, while the parser takes major first.
    // The gps member is the fit interval in seconds, and departure says whether the field is also
    // reported.
    struct Row {
        const char* field;
        int minor;
        int major;
        std::optional<double> gps;
        bool departure;
    };
    // The same number reads differently by version. A 1 in 3.02 selects 21600 s but in 3.04 means
    // one hour, 3600 s. A 0 gives 14400 s in 3.01 and nothing in 3.04 or 2.11. A 4 is four hours,
    // 14400 s, in both versions tested. A negative value is dropped with a departure, a blank one
    // without.
    const Row rows[] = {
        {" 0.000000000000E+00", 1, 3, 14400.0, false}, {" 0.000000000000E+00", 4, 3, std::nullopt, false},
        {" 0.000000000000E+00", 11, 2, std::nullopt, false}, {" 1.000000000000E+00", 2, 3, 21600.0, false},
        {" 1.000000000000E+00", 4, 3, 3600.0, false},   {" 4.000000000000E+00", 2, 3, 14400.0, false},
        {" 4.000000000000E+00", 4, 3, 14400.0, false},  {"-1.000000000000E+00", 4, 3, std::nullopt, true},
        {"                   ", 4, 3, std::nullopt, false},
    };
    for (const Row& r : rows) {
        auto f = gps_fields();
        f[28] = r.field;
        auto lines = layout0_lines("G05 2019 06 06 22 00 00", f);
        auto rec = nav::parse_keplerian_block(views(lines), GnssSystem::Gps, 5, "G05", {}, r.major, r.minor, 0);
        ASSERT_TRUE(rec) << r.field;
        EXPECT_EQ(rec->first.fit_interval_s, r.gps) << r.field << " " << r.minor;
        EXPECT_EQ(rec->second.size(), r.departure ? 1U : 0U) << r.field;
        auto q = nav::parse_keplerian_block(views(lines), GnssSystem::Qzss, 1, "J01", {}, r.major, r.minor, 0);
        ASSERT_TRUE(q);
        // QZSS treats the field as a flag whatever the version: exactly zero gives 7200 s, other
        // numbers give 14400 s, including the -1 that GPS drops, and a blank field gives nothing.
        const auto expected_q = std::string(r.field).find_first_not_of(' ') == std::string::npos
                                    ? std::optional<double>{}
                                    : std::optional<double>{std::string(r.field) == " 0.000000000000E+00" ? 7200.0
                                                                                                          : 14400.0};
        EXPECT_EQ(q->first.fit_interval_s, expected_q) << r.field;
    }
}

TEST(NavKeplerian, MessagesAndSoftFields) {
    auto lines = layout0_lines("C03 2019 06 06 22 00 00", gps_fields());
    // With no message passed in, BeiDou is classified by satellite: PRN 3 is geostationary and
    // gives D2, PRN 6 gives D1. A message named by the caller wins, so C03 becomes D1 when asked
    // for.
    EXPECT_EQ(nav::parse_keplerian_block(views(lines), GnssSystem::BeiDou, 3, "C03", {}, 3, 4, 0)->first.message,
              NavMessage::BeidouD2);
    EXPECT_EQ(nav::parse_keplerian_block(views(lines), GnssSystem::BeiDou, 6, "C06", {}, 3, 4, 0)->first.message,
              NavMessage::BeidouD1);
    EXPECT_EQ(nav::parse_keplerian_block(views(lines), GnssSystem::BeiDou, 3, "C03", NavMessage::BeidouD1, 4, 0, 0)
                  ->first.message,
              NavMessage::BeidouD1);
    auto gal = gps_fields();
    // Index 20 is the Galileo data source word. It is needed only to tell I/NAV from F/NAV, so
    // leaving it blank refuses the record when no message is given and does no harm when the
    // caller already knows the message.
    gal[20] = f19("");
    auto g = layout0_lines("E11 2019 06 06 22 00 00", gal);
    auto refused = nav::parse_keplerian_block(views(g), GnssSystem::Galileo, 11, "E11", {}, 3, 4, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "bad/missing data sources field in record for E11");
    EXPECT_TRUE(nav::parse_keplerian_block(views(g), GnssSystem::Galileo, 11, "E11", NavMessage::GalileoInav, 4, 0, 0));
    auto soft = gps_fields();
    // Index 23 is the accuracy and 25 the group delay. Both may be blank without losing the
    // record, but only the missing accuracy is reported as a departure.
    soft[23] = f19("");
    soft[25] = f19("");
    auto s = layout0_lines("G05 2019 06 06 22 00 00", soft);
    auto r = nav::parse_keplerian_block(views(s), GnssSystem::Gps, 5, "G05", {}, 3, 4, 0);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->first.sv_accuracy_m);
    EXPECT_FALSE(r->first.group_delays.gps_tgd_s);
    ASSERT_EQ(r->second.size(), 1U);
    EXPECT_EQ(r->second[0], NavParseError::bad_field("accuracy", "G05"));
    // Unreadable text in the group delay refuses the whole record, unlike a blank one, because
    // dropping it silently would alter the clock correction.
    soft[25] = f19("X");
    s = layout0_lines("G05 2019 06 06 22 00 00", soft);
    auto bad = nav::parse_keplerian_block(views(s), GnssSystem::Gps, 5, "G05", {}, 3, 4, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), NavParseError::bad_field("gps tgd", "G05"));
}

// ----------------------------------------------------------------- CNAV

std::vector<std::string> cnav_fields(bool cnav2) {
    // Flat order of the CNAV layout: af0..af2, then lines 1 to 7 (8), last.
    std::vector<std::string> f = {
        d19(-3.4e-05), d19(-9.4e-12), d19(0.0),                                               // line 0
        d19(1.5e-02), d19(-127.3), d19(4.1e-09), d19(2.6),                                    // adot crs dn m0
        d19(-6.7e-06), d19(8.9e-03), d19(6.5e-06), d19(5153.6),                               // cuc e cus sqrtA
        d19(424800.0), d19(-1.2e-07), d19(-3.1), d19(-1.4e-07),                               // top cic omega0 cis
        d19(0.97), d19(261.5), d19(0.71), d19(-7.8e-09),                                      // i0 crc omega omegaDot
        d19(-1.5e-10), d19(1.0e-20), d19(0.0), d19(1.0),                                      // idot dn0dot ned0 ned1
        d19(0.0), d19(0.0), d19(5.0e-09), d19(2.0),                                           // ed health tgd ned2
        d19(1.0e-09), d19(-1.1920928955078125e-07), f19(""), d19(3.0e-09),                    // iscs
    };
    if (cnav2) {
        for (const auto& s : {d19(1.0e-09), d19(2.0e-09), f19(""), f19("")}) f.push_back(s);
    }
    for (const auto& s : {d19(417618.0), d19(2056.0), d19(0.0), f19("")}) f.push_back(s);
    return f;
}

// Keeps satellite and epoch fixed so that only the fields and the message type vary between cases.
// The returned record must own its data, since the lines disappear with this call.
nav::Decoded<nav::BroadcastRecord> cnav(const std::vector<std::string>& f, NavMessage m) {
    auto lines = layout0_lines("G01 2019 06 06 22 00 00", f);
    return nav::parse_cnav_block(views(lines), GnssSystem::Gps, 1, "G01", m);
}

TEST(NavCnav, Decoding) {
    auto r = cnav(cnav_fields(false), NavMessage::GpsCnav);
    ASSERT_TRUE(r) << r.error().display();
    const auto& rec = r->first;
    ASSERT_TRUE(rec.cnav);
    EXPECT_FALSE(rec.issue);
    // The CNAV layout has no toe field of its own, so toe is set equal to toc. There is no issue
    // number either.
    EXPECT_EQ(rec.toe, rec.toc);
    EXPECT_EQ(rec.group_delays.gps_tgd_s, 5e-9);
    // The stated -1.1920928955078125e-07 is -2^-23, which marks the correction as not available
    // and must not reach a user as a delay. The next correction is absent for the simpler reason
    // that its field is blank.
    EXPECT_FALSE(rec.group_delays.cnav_isc_l2c_s);  // the not-available code
    EXPECT_FALSE(rec.group_delays.cnav_isc_l5i5_s);
    // The accuracy is derived from the index 0 in field 23, whose nominal value is 2 m.
    EXPECT_EQ(rec.sv_accuracy_m, 2.0);
    EXPECT_EQ(rec.cnav->flags, 0U);
    EXPECT_EQ(rec.week, 2056U);
    auto c2 = cnav(cnav_fields(true), NavMessage::GpsCnav2);
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->first.group_delays.cnav_isc_l1cp_s, 2e-9);
    auto short2 = cnav_fields(true);
    // Removing four values takes away one whole line, leaving nine where CNAV-2 needs ten.
    short2.resize(short2.size() - 4);
    EXPECT_EQ(cnav(short2, NavMessage::GpsCnav2).error(), NavParseError::truncated("G01"));
}

TEST(NavCnav, Refusals) {
    struct Row {
        std::size_t index;
        std::string text;
        bool cnav2;
        std::optional<NavParseError> error;
    };
    // Health must be an integer, and its range depends on the message: 2 is accepted for CNAV and
    // refused for CNAV-2. The accuracy index must lie in -16 to 15, so 16 and -17 fail just
    // outside it. The clock term af2 is mandatory, while TGD may be blank.
    const Row rows[] = {
        {24, d19(2.0), false, std::nullopt},
        {24, d19(2.0), true, NavParseError::bad_field("health", "G01")},
        {24, d19(1.5), false, NavParseError::bad_field("health", "G01")},
        {23, d19(16.0), false, NavParseError::bad_field("ura_ed", "G01")},
        {23, d19(-17.0), false, NavParseError::bad_field("ura_ed", "G01")},
        {2, f19(""), false, NavParseError::bad_field("af2", "G01")},
        {25, f19(""), false, std::nullopt},
        {25, f19("-1.192092895507E-07"), false, std::nullopt},
    };
    for (const Row& r : rows) {
        auto f = cnav_fields(r.cnav2);
        f[r.index] = r.text;
        auto d = cnav(f, r.cnav2 ? NavMessage::GpsCnav2 : NavMessage::GpsCnav);
        EXPECT_EQ(d.has_value(), !r.error.has_value()) << r.index << r.text;
        if (!d && r.error) {
            EXPECT_EQ(d.error(), *r.error);
        }
    }
    auto marker = cnav_fields(false);
    // The not-available code is recognised as printed with twelve decimals: -2^-23 rounds to
    // -1.192092895508E-07. One unit less in the last digit, ...507, is an ordinary delay and must
    // be kept, so a loose tolerance would be wrong here.
    marker[25] = f19("-1.192092895508E-07");
    EXPECT_FALSE(cnav(marker, NavMessage::GpsCnav)->first.group_delays.gps_tgd_s);
    marker[25] = f19("-1.192092895507E-07");
    EXPECT_TRUE(cnav(marker, NavMessage::GpsCnav)->first.group_delays.gps_tgd_s);
    auto ura15 = cnav_fields(false);
    // Index 15 is inside the permitted range but carries no accuracy, so the record is accepted
    // and the value left empty.
    ura15[23] = d19(15.0);
    EXPECT_FALSE(cnav(ura15, NavMessage::GpsCnav)->first.sv_accuracy_m);
    auto top = cnav_fields(false);
    // Top may lie outside its week and is then normalised together with the week number: 604800 in
    // week 2300 becomes week 2301, and -1 becomes second 604799 of week 2299. Carrying the seconds
    // without the week would shift the time by seven days.
    top[11] = d19(604800.0);
    top[top.size() - 3] = d19(2300.0);
    EXPECT_EQ(cnav(top, NavMessage::GpsCnav)->first.cnav->top.week, 2301U);
    top[11] = d19(-1.0);
    const auto t = cnav(top, NavMessage::GpsCnav)->first.cnav->top;
    EXPECT_EQ(t.week, 2299U);
    EXPECT_EQ(t.tow_s, 604799.0);
    auto extra = cnav_fields(false);
    auto lines = layout0_lines("G01 2019 06 06 22 00 00", extra);
    lines.push_back("    x");
    auto d = nav::parse_cnav_block(views(lines), GnssSystem::Gps, 1, "G01", NavMessage::GpsCnav);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->second, nav::Departures{NavParseError::extra_lines("G01")});
}

TEST(NavCnav, UraValues) {
    EXPECT_EQ(nav::cnav_ura_nominal_m(0), 2.0);
    // Up to index 6 the nominal value follows 2^(1 + N/2), except that index 1 is given as 2.8
    // instead of 2.828. Index -1 gives 2^0.5, about 1.414. From index 7 it is 2^(N - 2): 7 gives
    // 32 and 14 gives 4096.
    EXPECT_EQ(nav::cnav_ura_nominal_m(1), 2.8);
    EXPECT_EQ(nav::cnav_ura_nominal_m(2), 4.0);
    EXPECT_EQ(nav::cnav_ura_nominal_m(-1), 1.4142135623730951);
    EXPECT_EQ(nav::cnav_ura_nominal_m(7), 32.0);
    EXPECT_EQ(nav::cnav_ura_nominal_m(14), 4096.0);
    // The two ends of the index range, 15 and -16, mean that there is no usable accuracy.
    EXPECT_FALSE(nav::cnav_ura_nominal_m(15));
    EXPECT_FALSE(nav::cnav_ura_nominal_m(-16));
    nav::CnavParameters p;
    p.top = {1000.0, 2000, nav::TimeScale::Gpst};
    // Evaluates the accuracy dt seconds after top, with the other parameters left at their
    // defaults. It dereferences the result, so it is only for cases where a value is expected.
    const auto at = [&](double dt) { return *nav::cnav_ura_ned_m(p, {1000.0 + dt, 2000, nav::TimeScale::Gpst}); };
    EXPECT_EQ(at(0.0), 2.0);
    // The value grows by 2^-14 per second from the 2 m base. Past 93600 s a quadratic term is
    // added on the excess only: at 93700 s it is 2^-28 * 100 * 100. At the limit itself the
    // quadratic part is still zero, so the curve has no jump.
    EXPECT_EQ(at(93600.0), 2.0 + 93600.0 * std::ldexp(1.0, -14));
    EXPECT_EQ(at(93700.0), 2.0 + 93700.0 * std::ldexp(1.0, -14) + std::ldexp(1.0, -28) * 100.0 * 100.0);
    // Times before top are not clamped: -16384 * 2^-14 = -1, which takes the 2 m down to 1 m.
    EXPECT_EQ(at(-16384.0), 1.0);
}

// ------------------------------------------------------- GLONASS and SBAS

std::vector<std::string> glonass_lines(const std::string& epoch, bool fifth) {
    std::vector<std::string> f = {d19(1.5e-05), d19(0.0),  d19(86400.0),                   // tauN gammaN tk
                                  d19(-1.5e4),  d19(-2.1), d19(0.0),   d19(0.0),          // x vx ax health
                                  d19(1.2e4),   d19(1.1),  d19(0.0),   d19(249.0),        // y vy ay channel
                                  d19(1.8e4),   d19(1.7),  d19(0.0),   d19(0.0)};         // z vz az age
    if (fifth) {
        for (const auto& s : {d19(128.0), d19(999999999.999), d19(2.0), d19(4.0)}) f.push_back(s);
    }
    return layout0_lines("R05 " + epoch, f);
}

TEST(NavGlonass, Decoding) {
    auto four = glonass_lines("2019 06 06 00 07 30", false);
    // The same four lines are judged by version. From 3.05 a fifth line is expected, so its
    // absence is a departure but the record is still decoded; under 3.04 four lines are complete.
    auto r305 = nav::parse_glonass_block(views(four), GnssSystem::Glonass, 5, "R05", 3, 5, 0);
    ASSERT_TRUE(r305);
    EXPECT_EQ(r305->second, nav::Departures{NavParseError::truncated("R05")});
    EXPECT_FALSE(r305->first.health_flags);
    auto r304 = nav::parse_glonass_block(views(four), GnssSystem::Glonass, 5, "R05", 3, 4, 0);
    ASSERT_TRUE(r304);
    EXPECT_TRUE(r304->second.empty());
    const auto& g = r304->first;
    // Channel 249 is a negative number stored as an unsigned byte: 249 - 256 = -7. The stated
    // value is kept beside it so that the source can be reproduced.
    EXPECT_EQ(g.freq_channel, -7);
    EXPECT_EQ(g.stated_freq_channel, 249);
    EXPECT_EQ(g.position_m[0], -1.5e7);
    // The ephemeris time is the epoch rounded to the nearest quarter of an hour, with ties going
    // up. At 00:07:30 it moves 450 s forward to 00:15, and one second earlier it falls back 449 s
    // to 00:00.
    EXPECT_EQ(g.toe_utc_j2000_s - g.epoch_utc_j2000_s, 450.0);  // 00:07:30 rounds up to 00:15
    auto early = glonass_lines("2019 06 06 00 07 29", false);
    const auto decoded_early = nav::parse_glonass_block(views(early), GnssSystem::Glonass, 5, "R05", 3, 4, 0);
    ASSERT_TRUE(decoded_early);
    const auto& e = decoded_early->first;
    EXPECT_EQ(e.toe_utc_j2000_s - e.epoch_utc_j2000_s, -449.0);
    auto five = glonass_lines("2019 06 06 00 00 00", true);
    auto r4 = nav::parse_glonass_block(views(five), GnssSystem::Glonass, 5, "R05", 4, 0, 0);
    ASSERT_TRUE(r4);
    EXPECT_EQ(r4->first.status_flags, 128.0);
    // The delay field holds 999999999.999, which stands for "not available", so the accessor
    // returns nothing instead of a delay of a billion seconds.
    EXPECT_FALSE(r4->first.l1_l2_group_delay_s());
    EXPECT_TRUE(r4->first.is_healthy());
    // UTC second 23:59:60 and the following midnight map to the same count of J2000 seconds,
    // because this scale has no room for the leap second.
    auto leap = glonass_lines("2016 12 31 23 59 60", false);
    auto next = glonass_lines("2017 01 01 00 00 00", false);
    EXPECT_EQ(nav::parse_glonass_block(views(leap), GnssSystem::Glonass, 5, "R05", 3, 4, 0)->first.epoch_utc_j2000_s,
              nav::parse_glonass_block(views(next), GnssSystem::Glonass, 5, "R05", 3, 4, 0)->first.epoch_utc_j2000_s);
    auto half = four;
    // Four columns of indent plus three fields of 19 put the fourth field at offset 61; on line
    // index 2 that is the channel. The replacement is also 19 wide, so the columns stay aligned. A
    // fractional channel refuses the record.
    half[2].replace(61, 19, d19(1.5));
    auto bad = nav::parse_glonass_block(views(half), GnssSystem::Glonass, 5, "R05", 3, 4, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), NavParseError::bad_field("frequency channel", "R05"));
}

TEST(NavGlonass, HealthClockAndDelays) {
    struct Row {
        double health;
        std::optional<double> flags, status;
        bool healthy;
    };
    // A nonzero health word is enough to make a satellite unhealthy. Otherwise the extra flags
    // decide, if stated: 4 is healthy only together with status 128, and 6 without a status is
    // not. The value 999999999999 counts as not stated, which leaves the health word to decide.
    const Row rows[] = {
        {1.0, std::nullopt, std::nullopt, false}, {0.0, 6.0, std::nullopt, false},
        {0.0, 4.0, 128.0, true},                 {0.0, 4.0, std::nullopt, false},
        {0.0, 999999999999.0, std::nullopt, true}, {0.0, std::nullopt, std::nullopt, true},
    };
    for (const Row& r : rows) {
        nav::GlonassRecord g;
        g.sv_health = r.health;
        g.health_flags = r.flags;
        g.status_flags = r.status;
        EXPECT_EQ(g.is_healthy(), r.healthy);
    }
    nav::GlonassRecord g;
    // 20 * 365.25 = 7305 days after J2000 is noon on 1 January 2020, when GPS time is 18 s ahead
    // of UTC. The evaluation time passed to the clock has to be GPS time, so at toe in that scale
    // the elapsed time is zero and the bare bias comes back.
    g.toe_utc_j2000_s = 20.0 * 365.25 * 86400.0;  // 2020
    g.clock_bias_s = 1.5e-5;
    EXPECT_EQ(g.toe_gpst_j2000_s(), g.toe_utc_j2000_s + 18.0);
    EXPECT_EQ(g.clock_bias_s_at(g.toe_gpst_j2000_s()), 1.5e-5);
    g.l1_l2_group_delay_field_s = 1e-9;
    // The stated 1e-9 between L1 and L2 is turned into an L1 delay with the opposite sign and a
    // factor of 1.53125. A tolerance is used because the factor comes from a floating-point
    // computation.
    EXPECT_NEAR(*g.single_frequency_group_delay_s(), -1.53125e-9, 1e-15);
}

TEST(NavSbas, RecordAndEvaluation) {
    // Three clock values, then position, velocity, acceleration and one further value for each
    // axis. Kilometres become metres, so an x of 4e4 is expected back as 4e7.
    std::vector<std::string> f = {d19(1e-7), d19(1e-12), d19(518400.0), d19(4e4), d19(1e-3), d19(1e-6),
                                  d19(0.0),  d19(1e3),    d19(2e-3),     d19(0.0), d19(32.0), d19(2e1),
                                  d19(3e-3), d19(0.0),    d19(101.0)};
    auto lines = layout0_lines("S20 2019 06 06 00 00 00", f);
    auto r = nav::parse_sbas_block(views(lines), GnssSystem::Sbas, 20, "S20", 3, 4, 0);
    ASSERT_TRUE(r);
    const auto& s = r->first;
    const double t0 = nav::nav_epoch_j2000_s(s.epoch);
    const auto at0 = s.position_clock_at_j2000_s(t0);
    EXPECT_EQ(at0.x_m, 4e7);
    EXPECT_EQ(at0.clock_s, 1e-7);
    // After one second the clock has moved by drift times elapsed time, 1e-12 s.
    EXPECT_EQ(s.position_clock_at_j2000_s(t0 + 1.0).clock_s, 1e-7 + 1e-12);
    EXPECT_EQ(s.iodn, 101.0);
    // RINEX 2 layout: 3-column indent and a two-digit year.
    std::vector<std::string> v2 = {"20 19  6  6  0  0  0.0" + d19(1e-7) + d19(1e-12) + d19(518400.0)};
    for (std::size_t i = 3; i < f.size(); i += 4) {
        std::string l = "   ";
        for (std::size_t k = i; k < i + 4; ++k) l += f[k];
        v2.push_back(l);
    }
    auto r2 = nav::parse_sbas_block(views(v2), GnssSystem::Sbas, 20, "20", 2, 11, 1);
    ASSERT_TRUE(r2) << r2.error().display();
    EXPECT_EQ(r2->first.epoch.year, 2019);
    // The position must equal the one from the newer layout exactly, since only the columns differ
    // and not the digits.
    EXPECT_EQ(r2->first.position_m, s.position_m);
}

// --------------------------------------------------------------- frames

std::string ion_frame(const std::string& sat, const std::string& msg, const std::string& epoch,
                      const std::vector<double>& values) {
    std::string out = "> ION " + sat + " " + msg + "\n    " + epoch;
    std::size_t i = 0;
    for (; i < 3 && i < values.size(); ++i) out += d19(values[i]);
    out += "\n";
    while (i < values.size()) {
        out += "    ";
        for (std::size_t k = 0; k < 4 && i < values.size(); ++k, ++i) out += d19(values[i]);
        out += "\n";
    }
    return out;
}

// Splits the text the way the reader does and decodes it as a single version 4.00 block, so frames
// can be tested without a header. The local strings back the views for the length of the decode
// call.
nav::NavEntry decode_frame(const std::string& text) {
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        for (auto v : nav::split_parse_lines(text)) out.emplace_back(v);
        return out;
    }();
    auto v = views(lines);
    return nav::decode_block(v, 4, 0, 'N');
}

TEST(NavFrames, IonosphereFrames) {
    const std::vector<double> k8 = {1e-8, 2e-8, 3e-8, 4e-8, 9e4, 1e5, 2e5, 3e5};
    auto ok = decode_frame(ion_frame("G23", "LNAV", "2019 06 06 00 00 00", k8));
    ASSERT_TRUE(std::holds_alternative<nav::IonosphereFrame>(ok.item));
    // Seven values stop before the last coefficient. The frame is then refused as a bad
    // correction, whereas a marker with nothing after it is truncated.
    auto two_lines = decode_frame(ion_frame("G23", "LNAV", "2019 06 06 00 00 00", {1e-8, 2e-8, 3e-8, 4e-8, 9e4, 1e5, 2e5}));
    const auto& o = std::get<nav::OtherBlock>(two_lines.item);
    EXPECT_EQ(std::get<nav::Failed>(o.reason).error, NavParseError::bad_field("ionospheric correction", "G23"));
    auto none = decode_frame("> ION G23 LNAV\n");
    EXPECT_EQ(std::get<nav::Failed>(std::get<nav::OtherBlock>(none.item).reason).error,
              NavParseError::truncated("G23"));
    // Three Galileo coefficients are enough, and a blank line where the flags would stand leaves
    // them unset without failing the frame.
    auto gal = decode_frame(ion_frame("E01", "IFNV", "2019 06 06 00 00 00", {60.0, 0.2, 0.003}) + "    \n");
    const auto& g = std::get<nav::IonosphereFrame>(gal.item);
    EXPECT_FALSE(std::get<nav::NeQuickGModel>(g.model).flags);
    // The model follows from system and message together: BeiDou CNVX gives the nine-value BDGIM
    // model, and D1D2 gives the Klobuchar one. GPS CNV2 is known but not decoded, which is kept
    // apart from a failure.
    auto bdgim = decode_frame(ion_frame("C01", "CNVX", "2019 06 06 00 00 00", {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(std::holds_alternative<nav::BdgimModel>(std::get<nav::IonosphereFrame>(bdgim.item).model));
    auto d1d2 = decode_frame(ion_frame("C01", "D1D2", "2019 06 06 00 00 00", k8));
    EXPECT_TRUE(std::holds_alternative<nav::KlobucharModel>(std::get<nav::IonosphereFrame>(d1d2.item).model));
    auto cnv2 = decode_frame(ion_frame("G01", "CNV2", "2019 06 06 00 00 00", k8));
    EXPECT_TRUE(std::holds_alternative<nav::NotDecoded>(std::get<nav::OtherBlock>(cnv2.item).reason));
}

TEST(NavFrames, TimeOffsetAndEarthOrientation) {
    const std::string sto_head = "> STO G01 LNAV\n    2019 06 06 00 00 00 GPUT" + std::string(14, ' ') + "\n";
    // Only the transmission time and the constant term are given. The missing rate terms stay
    // empty instead of turning into zero, while letters in a rate field refuse the frame.
    auto blank = decode_frame(sto_head + "    " + d19(417600.0) + d19(1e-9) + "\n");
    const auto& s = std::get<nav::SystemTimeOffsetFrame>(blank.item);
    EXPECT_EQ(s.code, "GPUT");
    EXPECT_FALSE(s.a1);
    EXPECT_FALSE(s.a2);
    auto letters = decode_frame(sto_head + "    " + d19(417600.0) + d19(1e-9) + d19(0.0) + f19("abc") + "\n");
    EXPECT_EQ(std::get<nav::Failed>(std::get<nav::OtherBlock>(letters.item).reason).error,
              NavParseError::bad_field("system time offset", "G01"));
    const std::string eop = "> EOP G01 LNAV\n    2019 06 06 00 00 00" + d19(0.1) + d19(0.0) + d19(0.0) + "\n    " +
                            d19(0.0) + d19(0.3) + d19(0.0) + d19(0.0) + "\n    " + d19(417600.0) + d19(-0.2) +
                            d19(0.0) + d19(0.0) + "\n";
    EXPECT_TRUE(std::holds_alternative<nav::EarthOrientationFrame>(decode_frame(eop).item));
    std::string huge = eop;
    // The replacement has the same width, so only the value changes. Its three-digit exponent
    // makes the number count as absent, and since this term is required the whole frame is
    // refused.
    huge.replace(huge.find(d19(-0.2)), 19, f19("1.0E+100"));
    EXPECT_EQ(std::get<nav::Failed>(std::get<nav::OtherBlock>(decode_frame(huge).item).reason).error,
              NavParseError::bad_field("earth orientation", "G01"));
}

TEST(NavFrames, IonosphereInEffect) {
    const std::vector<double> a = {1e-8, 0, 0, 0, 1e5, 0, 0, 0};
    const std::vector<double> b = {2e-8, 0, 0, 0, 2e5, 0, 0, 0};
    // The frames are written out of time order, with the latest first, so a reader that relied on
    // file order would give the wrong set.
    const std::string text = v4_header() + ion_frame("G01", "LNAV", "2019 06 06 02 00 00", b) +
                             ion_frame("G01", "LNAV", "2019 06 06 00 00 00", a) +
                             ion_frame("C01", "D1D2", "2019 06 06 00 00 10", a) +
                             ion_frame("G02", "LNAV", "2019 06 06 00 00 20", a);
    auto file = nav::read_nav_file(text);
    ASSERT_TRUE(file);
    auto frames = file->ionosphere_frames();
    ASSERT_EQ(frames.size(), 4U);
    // Sorting uses one common time scale. BeiDou's 00:00:10 is 00:00:24 in GPS time and therefore
    // comes after the GPS frame of 00:00:20, although its clock label is smaller.
    nav::sort_by_transmission(frames);
    EXPECT_EQ(frames[0].epoch.hour, 0);
    EXPECT_EQ(frames[1].system, static_cast<std::uint8_t>(GnssSystem::Gps));  // 00:00:20 GPST
    EXPECT_EQ(frames[2].system, static_cast<std::uint8_t>(GnssSystem::BeiDou));  // 00:00:10 BDT = 00:00:24 GPST
    const double midnight = frames[0].epoch.year > 0 ? nav::transmission_key(frames[0]) : 0.0;
    nav::IonoCorrections header;
    header.gps = nav::KlobucharAlphaBeta{{9, 9, 9, 9}, {9, 9, 9, 9}};
    // Before the first frame the header values remain in effect. An hour after midnight the 00:00
    // frames apply, and after three hours the one sent at 02:00 has replaced them for GPS.
    EXPECT_EQ(nav::ionosphere_in_effect(header, frames, midnight - 1.0).gps, header.gps);
    EXPECT_EQ(nav::ionosphere_in_effect(header, frames, midnight + 3600.0).gps->alpha[0], 1e-8);
    EXPECT_EQ(nav::ionosphere_in_effect(header, frames, midnight + 3 * 3600.0).gps->alpha[0], 2e-8);
    // With no time given, the last transmission wins for each system: 2e-8 comes from the 02:00
    // frame even though it stands first in the file.
    auto all = nav::parse_iono_corrections(text);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->gps->alpha[0], 2e-8);
    EXPECT_TRUE(all->beidou);
}

// ------------------------------------------------------------- pipeline

TEST(NavPipeline, LinesAndBlocks) {
    const std::string lf = v3_header() + gps_record("G05");
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto a = nav::read_nav_file(lf);
    auto b = nav::read_nav_file(crlf);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->crlf);
    EXPECT_TRUE(b->crlf);
    // Line endings must not leak into the result: records and stored lines are equal for both
    // forms, and only the crlf member remembers the difference.
    EXPECT_EQ(a->records(), b->records());
    EXPECT_EQ(b->entries[0].lines, a->entries[0].lines);
    EXPECT_EQ(a->entries[0].line, 3U);
    EXPECT_TRUE(a->final_newline);
    std::string partial = lf;
    // The GPS line is 23 + 3 * 19 = 80 characters long, so this puts a carriage return at the end
    // of just one line. One such line does not make the file CRLF, but the record must still be
    // read.
    partial.insert(partial.find("G05") + 80, "\r");
    auto p = nav::read_nav_file(partial);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->crlf);
    EXPECT_EQ(p->records().size(), 1U);
    auto empty = nav::read_nav_file("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "no END OF HEADER line");
}

TEST(NavPipeline, RinexTwoNumbers) {
    const std::string head =
        header_line("     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE") + "\n" + header_line("", "END OF HEADER") + "\n";
    // Prefix and indentation follow RINEX 2: 22 columns before the first field and 3 on later
    // lines. The number is passed with its padding because its two columns are read as they stand.
    const auto v2_record = [](const std::string& number) {
        std::vector<std::string> lines = {number + " 19  6  6 22  0  0.0" + d19(-3.4e-05) + d19(-9.4e-12) + d19(0.0)};
        auto f = gps_fields();
        for (std::size_t i = 3; i < f.size(); i += 4) {
            std::string l = "   ";
            for (std::size_t k = i; k < i + 4; ++k) l += f[k];
            lines.push_back(l);
        }
        return join(lines);
    };
    struct Row {
        std::string number;
        std::optional<std::string> satellite;
    };
    // A bare number has to be mapped to a system. 95 becomes QZSS J03, while 98 stays GPS. A
    // blank-padded 5 is G05, and 0 is no satellite, so the block is kept as failed with a bad prn.
    const Row rows[] = {{"95", "J03"}, {"98", "G98"}, {" 5", "G05"}, {" 0", std::nullopt}};
    for (const Row& r : rows) {
        auto file = nav::read_nav_file(head + v2_record(r.number));
        ASSERT_TRUE(file);
        ASSERT_EQ(file->entries.size(), 1U);
        const auto& e = file->entries[0];
        if (r.satellite) {
            ASSERT_TRUE(std::holds_alternative<nav::BroadcastRecord>(e.item)) << r.number;
            EXPECT_EQ(e.satellite_token(), *r.satellite);
        } else {
            EXPECT_EQ(std::get<nav::Failed>(std::get<nav::OtherBlock>(e.item).reason).error,
                      NavParseError::bad_field("prn", "0"));
            EXPECT_EQ(e.system, 0);
        }
    }
}

TEST(NavPipeline, RinexFourMarkers) {
    const auto record = gps_record("G01");
    const auto g02 = gps_record("G02");
    struct Row {
        std::string text;
        std::optional<NavParseError> error;
        // Separates blocks of a known message that is not decoded from blocks in error; a row with
        // neither is expected to decode as G01.
        bool not_decoded = false;
    };
    // A blank inside the satellite token is read as a zero, so "G 1" passes. An extra word, an
    // unknown frame type, or a record for another satellite is a bad marker. XNAV and LNAV under
    // Galileo are bad messages, while L1OC and CNV1 are valid but not decoded. In the last row
    // marker and record also disagree, yet the unknown system is what gets reported.
    const Row rows[] = {
        {"> EPH G01 LNAV extra\n" + record, NavParseError::bad_field("frame marker", "G01")},
        {"> EPH G 1 LNAV\n" + record, std::nullopt},
        {"> EPH G01\n" + record, NavParseError::bad_field("message", "G01")},
        {"> EPH R05 L1OC\n" + gps_record("R05"), std::nullopt, true},
        {"> EPH C10 CNV1\n" + gps_record("C10"), std::nullopt, true},
        {"> EPH G01 XNAV\n" + record, NavParseError::bad_field("message", "G01")},
        {"> EPH E11 LNAV\n" + gps_record("E11"), NavParseError::bad_field("message", "E11")},
        {"> EPH G01 LNAV\n" + g02, NavParseError::bad_field("frame marker", "G01")},
        {"> XYZ G01 LNAV\n" + record, NavParseError::bad_field("frame marker", "G01")},
        {"> EPH X01 LNAV\n" + record, NavParseError::bad_field("system", "X01")},
    };
    for (const Row& r : rows) {
        auto file = nav::read_nav_file(v4_header() + r.text);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->entries.size(), 1U) << r.text;
        const auto& e = file->entries[0];
        if (r.error) {
            const auto* o = std::get_if<nav::OtherBlock>(&e.item);
            ASSERT_TRUE(o) << r.text;
            EXPECT_EQ(std::get<nav::Failed>(o->reason).error, *r.error) << r.text;
        } else if (r.not_decoded) {
            EXPECT_TRUE(std::holds_alternative<nav::NotDecoded>(std::get<nav::OtherBlock>(e.item).reason));
        } else {
            ASSERT_TRUE(std::holds_alternative<nav::BroadcastRecord>(e.item)) << r.text;
            EXPECT_EQ(e.satellite_token(), "G01");
        }
    }
    auto x01 = nav::read_nav_file(v3_header() + gps_record("X01"));
    EXPECT_EQ(x01->entries[0].system, nav::kNoSystem);
    EXPECT_EQ(std::get<nav::Failed>(std::get<nav::OtherBlock>(x01->entries[0].item).reason).error,
              NavParseError::bad_field("system", "X01"));
}

// ---------------------------------------------------------------- views

TEST(NavViews, StrictLenientAndGlonass) {
    const std::string orphan = v3_header() + "stray line\n" + gps_record("G01");
    auto strict = nav::parse_nav(orphan);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), NavParseError::orphan_line(3));
    auto lenient = nav::parse_nav_lenient(orphan);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->records.size(), 1U);
    ASSERT_EQ(lenient->skipped.size(), 1U);
    EXPECT_EQ(lenient->skipped[0].satellite, "");
    EXPECT_EQ(lenient->skipped[0].message, "line 3 belongs to no navigation record");
    EXPECT_TRUE(nav::parse_nav(v3_header() + "\n  \n" + gps_record("G01")));

    // Text after a complete record belongs to that record. The strict view fails with it, and the
    // lenient view keeps it as a departure under the satellite's name instead of a skipped block.
    const std::string extra = v3_header() + gps_record("G05") + "stray\n";
    EXPECT_EQ(nav::parse_nav(extra).error(), NavParseError::extra_lines("G05"));
    auto le = nav::parse_nav_lenient(extra);
    ASSERT_EQ(le->departures.size(), 1U);
    EXPECT_EQ(le->departures[0].satellite, "G05");

    const auto glonass = join(glonass_lines("2019 06 06 00 00 00", false));
    // The velocity is overwritten with text of the same width, so the other fields keep their
    // columns. The file also gets a GLONASS record for slot 0, made by swapping the token.
    std::string broken_glonass = glonass;
    broken_glonass.replace(broken_glonass.find(d19(1.7)), 19, f19("bad"));
    const std::string mixed = v3_header() + gps_record("G01") + broken_glonass + "R00" + glonass.substr(3);
    auto file = nav::read_nav_file(mixed);
    ASSERT_TRUE(file);
    // The strict Keplerian view is not disturbed by damaged GLONASS blocks; they count only when
    // the GLONASS view is asked.
    auto records = nav::parse_nav(mixed);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 1U);
    // The field that reads as no number is named at its own line of the text.
    const auto glonass_error = file->first_error(nav::kGlonassView);
    ASSERT_TRUE(glonass_error);
    NavParseError expected = NavParseError::bad_field("vz", "R05");
    // The line number is taken from the result, because bad_field sets none, and is then checked
    // by itself against the text below.
    expected.line = glonass_error->line;
    EXPECT_EQ(*glonass_error, expected);
    std::size_t at = 0;
    // Moves past line - 1 newlines to reach the start of the reported line, counted from 1. The
    // npos test guards against a line number beyond the text, and the check for a number above 0
    // rules out an error without a place.
    for (std::uint64_t k = 1; k < expected.line && at != std::string::npos; ++k) at = mixed.find('\n', at) + 1;
    ASSERT_GT(expected.line, 0U);
    EXPECT_NE(mixed.substr(at, mixed.find('\n', at) - at).find("bad"), std::string::npos);
    const auto gp = file->glonass_parse();
    EXPECT_TRUE(gp.records.empty());
    // Slot 0 goes to a list of its own, apart from the R05 block that failed to decode.
    ASSERT_EQ(gp.skipped_slots.size(), 1U);
    EXPECT_EQ(gp.skipped_slots[0].satellite, "R00");
    ASSERT_EQ(gp.skipped.size(), 1U);

    const std::string v4 = v4_header() + "> EPH G01 LNAV\n" + gps_record("G01") + "> EPH R05 FDMA\n" +
                           join(glonass_lines("2019 06 06 00 00 00", true)) +
                           ion_frame("G01", "LNAV", "2019 06 06 00 00 00", {1, 2, 3, 4, 5, 6, 7, 8});
    auto lp = nav::parse_nav_lenient(v4);
    ASSERT_TRUE(lp);
    // The Keplerian lenient view reports what it leaves out, in file order. The GLONASS entry has
    // no message token, while the ionosphere frame keeps its LNAV.
    ASSERT_EQ(lp->other.size(), 2U);
    EXPECT_EQ(lp->other[0].kind, nav::kOtherGlonass);
    EXPECT_FALSE(lp->other[0].message_token);
    EXPECT_EQ(lp->other[1].kind, nav::kOtherIonosphere);
    EXPECT_EQ(lp->other[1].message_token, "LNAV");
    EXPECT_EQ(nav::parse_glonass(v4)->size(), 1U);

    const std::string with_issue = header_line("     3.04           N: GNSS NAV DATA", "RINEX VERSION / TYPE") +
                                   "\n" + header_line("    xx", "LEAP SECONDS") + "\n" + header_line("", "END OF HEADER") +
                                   "\n" + gps_record("G05") + "stray\n";
    // Header problems come first, with their line number and no satellite, followed by departures
    // from records.
    auto deps = nav::read_nav_file(with_issue)->departures();
    ASSERT_EQ(deps.size(), 2U);
    EXPECT_EQ(deps[0].satellite, "");
    EXPECT_EQ(deps[0].line, 2U);
    EXPECT_EQ(deps[1].satellite, "G05");
}

TEST(NavViews, LinesPastALayoutBelongToNoRecord) {
    // Counts newlines, so adding 1 gives the number of the line that follows the text.
    const auto lines_in = [](const std::string& t) { return static_cast<std::uint64_t>(std::count(t.begin(), t.end(), '\n')); };
    // A GPS record whose satellite field does not read opens no block and
    // runs on past the GLONASS record before it, outside the Keplerian view.
    std::string damaged = gps_record("G02");
    damaged.replace(0, 3, "GXX");
    const std::string before = v3_header() + gps_record("G01") + join(glonass_lines("2019 06 06 00 00 00", false));
    const std::string text = before + damaged;
    const std::uint64_t line = lines_in(before) + 1;
    auto file = nav::read_nav_file(text);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->entries.size(), 2U);
    EXPECT_EQ(file->entries[0].stray_line, 0U);
    // The stray line is charged to the GLONASS entry before it and points at the first line past
    // that layout. The GPS entry keeps 0, which means none.
    EXPECT_EQ(file->entries[1].stray_line, line);
    // The strict reader saw one GPS record and no problem of its view.
    EXPECT_EQ(nav::parse_nav(text).error(), NavParseError::orphan_line(line));
    // With the second argument false the search passes over the stray line and finds nothing
    // wrong, although the strict reader above refuses the same text.
    EXPECT_EQ(file->first_error(nav::kKeplerianView, false), std::nullopt);
    const nav::SkippedNavBlock stray{"", "line " + std::to_string(line) + " belongs to no navigation record", line};
    // The damaged lines could belong to either view, so both list them, once each, with no
    // satellite and with the first line only.
    EXPECT_EQ(file->nav_parse().skipped, std::vector<nav::SkippedNavBlock>{stray});
    EXPECT_EQ(file->glonass_parse().skipped, std::vector<nav::SkippedNavBlock>{stray});
    // Blank lines past a layout are none.
    EXPECT_EQ(nav::read_nav_file(v3_header() + gps_record("G01") + "   \n\n")->entries[0].stray_line, 0U);

    // A RINEX 4 marker that lost its sign, after a record and after a frame:
    // the layout counts the marker line.
    const std::string v4_before = v4_header() + "> EPH G01 LNAV\n" + gps_record("G01");
    const std::string v4 = v4_before + "  EPH G02 LNAV\n" + gps_record("G02");
    auto four = nav::read_nav_file(v4);
    ASSERT_TRUE(four);
    // Without its marker the second record opens no block, so its lines fall to the G01 entry,
    // which still decodes.
    ASSERT_EQ(four->entries.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<nav::BroadcastRecord>(four->entries[0].item));
    EXPECT_EQ(four->entries[0].stray_line, lines_in(v4_before) + 1);
}

TEST(NavViews, EntriesFromItems) {
    std::vector<nav::NavItem> items;
    nav::BroadcastRecord r;
    r.satellite = {GnssSystem::Galileo, 7};
    items.emplace_back(r);
    items.emplace_back(nav::OtherBlock{"X", std::nullopt, nav::NotDecoded{}});
    // Entries can also be built from decoded items with no text behind them. System and token are
    // then taken from the item, so Galileo 7 gives E07, while a block without a satellite is filed
    // as an orphan with no system. The vector is moved from and must not be used afterwards.
    const auto entries = nav::entries_from_items(std::move(items));
    EXPECT_EQ(entries[0].system, static_cast<std::uint8_t>(GnssSystem::Galileo));
    EXPECT_EQ(entries[0].satellite_token(), "E07");
    EXPECT_EQ(entries[1].block_kind, nav::kOrphanBlock);
    EXPECT_EQ(entries[1].system, nav::kNoSystem);
}

}  // namespace
