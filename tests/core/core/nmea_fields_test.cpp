/*
 * Checks the readers for single NMEA fields: times, dates, coordinates, talkers, satellite
 * numbers, signal ids and numbers with units. Most tests are tables that pair a text with the
 * exact value or the exact error, label and limits included, so a changed label breaks them as
 * much as a changed value. Optional fields have three outcomes: a value, no value for a blank
 * field, or an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "format/diagnostics.hpp"
#include "nmea/fields.hpp"
#include "nmea/sentence.hpp"

namespace nf = veldrian_core::nmea::fields;
namespace ns = veldrian_core::nmea::sentence;
using nf::NmeaCoordinate;
using nf::NmeaDate;
using nf::NmeaError;
using nf::NmeaTalker;
using nf::NmeaTime;
using veldrian_core::format::Diagnostics;
using veldrian_core::format::WarningKind;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::validate::FieldError;
using veldrian_core::validate::FieldErrorKind;

TEST(NmeaTime, ReadsDigitsFractionAndLeapSecond) {
    struct Row {
        const char* text;
        NmeaTime time;
    };
    // The last two members are nanoseconds and the number of fraction digits read: .5 gives
    // 500,000,000 and 1. Surrounding blanks are dropped, a dot without digits counts as zero
    // digits, and second 60 is accepted in 23:59:60.
    const Row rows[] = {
        {"123519", {12, 35, 19, 0, 0}},
        {" 123519. ", {12, 35, 19, 0, 0}},
        {"123519.5", {12, 35, 19, 500'000'000, 1}},
        {"000000.123456789", {0, 0, 0, 123'456'789, 9}},
        {"235960", {23, 59, 60, 0, 0}},
    };
    for (const auto& row : rows) {
        auto t = NmeaTime::parse(row.text);
        ASSERT_TRUE(t) << row.text;
        EXPECT_EQ(*t, row.time) << row.text;
    }
}

TEST(NmeaTime, RefusesWithItsLabels) {
    struct Row {
        const char* text;
        FieldError error;
    };
    // An int_parse error quotes the whole text, even when just the fraction is at fault. Nine
    // fraction digits reach down to a nanosecond; a tenth is refused and not cut off. A sign does
    // not pass as a digit.
    const Row rows[] = {
        {"  ", FieldError::missing("nmea time")},
        {"123519.1234567890", FieldError::int_parse("nmea time fraction", "123519.1234567890")},
        {"123519.1.2", FieldError::int_parse("nmea time fraction", "123519.1.2")},
        {"12351.00", FieldError::int_parse("nmea time", "12351.00")},
        {"+12351", FieldError::int_parse("nmea time", "+12351")},
        {"240000", FieldError::invalid_civil_time("nmea time", 24, 0, 0)},
        {"126000", FieldError::invalid_civil_time("nmea time", 12, 60, 0)},
        {"235961", FieldError::invalid_civil_time("nmea time", 23, 59, 61)},
    };
    for (const auto& row : rows) {
        auto t = NmeaTime::parse(row.text);
        ASSERT_FALSE(t) << row.text;
        EXPECT_EQ(t.error(), row.error) << row.text;
    }
}

TEST(NmeaTime, FromSecondsOfDayFloorsToCentiseconds) {
    struct Row {
        double seconds;
        NmeaTime time;
    };
    // Hundredths are cut and not rounded, so the result is not ahead of its input: 59.9999999999
    // stays at 59.99 seconds. 3723.456 is 1 h, 2 min and 3.456 s, which leaves 450,000,000 ns. The
    // digit count is 2 even for whole seconds.
    const Row rows[] = {
        {0.0, {0, 0, 0, 0, 2}},
        {59.9999999999, {0, 0, 59, 990'000'000, 2}},
        {86399.999, {23, 59, 59, 990'000'000, 2}},
        {45319.0, {12, 35, 19, 0, 2}},
        {3723.456, {1, 2, 3, 450'000'000, 2}},
    };
    for (const auto& row : rows) {
        auto t = NmeaTime::from_seconds_of_day_floor_centis(row.seconds);
        ASSERT_TRUE(t) << row.seconds;
        EXPECT_EQ(*t, row.time) << row.seconds;
    }
    // The range excludes 86400 itself. NaN and infinity get the same message as finite values
    // outside the range.
    for (double bad : {86400.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto t = NmeaTime::from_seconds_of_day_floor_centis(bad);
        ASSERT_FALSE(t) << bad;
        EXPECT_EQ(t.error().display(), "invalid input time: must be finite and in [0, 86400)");
    }
}

TEST(NmeaDate, ReadsRmcFormAndChecksTheCalendar) {
    struct Row {
        const char* text;
        std::optional<NmeaDate> date;
        std::optional<FieldError> error;
    };
    // Two-digit years from 80 up fall in the 1900s and those up to 79 in the 2000s, so 010180 is
    // 1980 and 311279 is 2079. Calendar errors carry the expanded year; a seventh digit gives an
    // int_parse error instead.
    const Row rows[] = {
        {"290224", NmeaDate{2024, 2, 29}, std::nullopt},
        {"290223", std::nullopt, FieldError::invalid_civil_date("nmea date", 2023, 2, 29)},
        {"010180", NmeaDate{1980, 1, 1}, std::nullopt},
        {"311279", NmeaDate{2079, 12, 31}, std::nullopt},
        {"0101800", std::nullopt, FieldError::int_parse("nmea date", "0101800")},
        {"010024", std::nullopt, FieldError::invalid_civil_date("nmea date", 2024, 0, 1)},
        {"000124", std::nullopt, FieldError::invalid_civil_date("nmea date", 2024, 1, 0)},
        {"310424", std::nullopt, FieldError::invalid_civil_date("nmea date", 2024, 4, 31)},
    };
    for (const auto& row : rows) {
        auto d = NmeaDate::parse_rmc(row.text);
        if (row.date) {
            ASSERT_TRUE(d) << row.text;
            EXPECT_EQ(*d, *row.date);
        } else {
            ASSERT_FALSE(d) << row.text;
            EXPECT_EQ(d.error(), *row.error) << row.text;
        }
    }
}

TEST(NmeaDate, NextDayCrossesMonthsYearsAndLeapDays) {
    struct Row {
        NmeaDate from;
        NmeaDate next;
    };
    // 2100 is divisible by 100 and not by 400, so its February ends on the 28th, while 2000 has a
    // 29th.
    const Row rows[] = {
        {{2023, 12, 31}, {2024, 1, 1}}, {{2024, 2, 28}, {2024, 2, 29}}, {{2023, 2, 28}, {2023, 3, 1}},
        {{2100, 2, 28}, {2100, 3, 1}},  {{2000, 2, 28}, {2000, 2, 29}}, {{2024, 4, 30}, {2024, 5, 1}},
    };
    for (const auto& row : rows) EXPECT_EQ(row.from.next_day(), row.next);
}

TEST(NmeaCoordinate, ReadsDegreesAndScaledMinutesExactly) {
    struct Row {
        const char* value;
        const char* hemisphere;
        bool latitude;
        NmeaCoordinate c;
    };
    // The last two digits before the dot are minutes, those in front are degrees. Minutes are kept
    // as an integer plus its number of decimals, so nothing is rounded: 4807.038 is 48 degrees and
    // 7038 at 3 decimals. 59.999999999 becomes 59,999,999,999, more than 32 bits hold. The flag is
    // set for S and W.
    const Row rows[] = {
        {"4807.038", "N", true, {48, 7038, 3, false}},
        {"4807", "S", true, {48, 7, 0, true}},
        {"9000.000", "N", true, {90, 0, 3, false}},
        {"3725.4168121", "N", true, {37, 254168121, 7, false}},
        {"12205.6498009", "W", false, {122, 56498009, 7, true}},
        {"01131.000", "E", false, {11, 31000, 3, false}},
        {"18000.000000000", "W", false, {180, 0, 9, true}},
        {"5959.999999999", "N", true, {59, 59'999'999'999, 9, false}},
    };
    for (const auto& row : rows) {
        auto c = NmeaCoordinate::parse(row.value, row.hemisphere, row.latitude);
        ASSERT_TRUE(c) << row.value;
        EXPECT_EQ(*c, row.c) << row.value;
    }
    // 7038 at 3 decimals is 7.038 minutes, and 48 + 7.038 / 60 = 48.1173. The sign applies to the
    // whole sum, minutes included.
    EXPECT_DOUBLE_EQ(NmeaCoordinate::parse("4807.038", "N", true)->to_degrees(), 48.1173);
    EXPECT_DOUBLE_EQ(NmeaCoordinate::parse("01131.000", "W", false)->to_degrees(), -(11.0 + 31.0 / 60.0));
}

TEST(NmeaCoordinate, RefusesWithItsLabels) {
    struct Row {
        const char* value;
        const char* hemisphere;
        bool latitude;
        FieldError error;
    };
    // The limit holds for degrees and minutes together, so 90 degrees pass but 9000.001 does not,
    // and 60 minutes are refused at any rate. A latitude needs four digits before the dot: 48.7038
    // and 480 have fewer and fail as latitude, 48070.38 has five and fails as coordinate minutes.
    // A blank hemisphere is reported as the coordinate being missing.
    const Row rows[] = {
        {"4807.038", "E", true, FieldError::out_of_range("hemisphere", 0, 0, true)},
        {"4807.038", "NN", true, FieldError::out_of_range("hemisphere", 0, 0, true)},
        {"01131.000", "N", false, FieldError::out_of_range("hemisphere", 0, 0, true)},
        {"9000.001", "N", true, FieldError::out_of_range("latitude", 0, 90, true)},
        {"18000.001", "E", false, FieldError::out_of_range("longitude", 0, 180, true)},
        {"4860.000", "N", true, FieldError::out_of_range("latitude", 0, 90, true)},
        {"9100.000", "N", true, FieldError::out_of_range("latitude", 0, 90, true)},
        {"48.7038", "N", true, FieldError::float_parse("latitude", "48.7038")},
        {"480", "N", true, FieldError::float_parse("latitude", "480")},
        {"48070.38", "N", true, FieldError::float_parse("coordinate minutes", "48070.38")},
        {"4807.0380000000", "N", true, FieldError::float_parse("coordinate minutes", "4807.0380000000")},
        {"4807.03a", "N", true, FieldError::float_parse("coordinate minutes", "4807.03a")},
        {"", "N", true, FieldError::missing("latitude")},
        {"01131.000", " ", false, FieldError::missing("longitude")},
    };
    for (const auto& row : rows) {
        auto c = NmeaCoordinate::parse(row.value, row.hemisphere, row.latitude);
        ASSERT_FALSE(c) << row.value << row.hemisphere;
        EXPECT_EQ(c.error(), row.error) << row.value << row.hemisphere;
    }
}

TEST(NmeaTalker, ReadsAddressesAndWritesCodes) {
    struct Row {
        const char* address;
        NmeaTalker talker;
        const char* code;
    };
    // Reading and writing are not exact inverses: BD and GB both read as BeiDou, which is written
    // GB, and QZ comes back as GQ. Letters that match no known talker, lower-case gp included, are
    // kept as they are.
    const Row rows[] = {
        {"GP", NmeaTalker::of_system(GnssSystem::Gps), "GP"},
        {"GL", NmeaTalker::of_system(GnssSystem::Glonass), "GL"},
        {"GA", NmeaTalker::of_system(GnssSystem::Galileo), "GA"},
        {"BD", NmeaTalker::of_system(GnssSystem::BeiDou), "GB"},
        {"GB", NmeaTalker::of_system(GnssSystem::BeiDou), "GB"},
        {"QZ", NmeaTalker::of_system(GnssSystem::Qzss), "GQ"},
        {"GI", NmeaTalker::of_system(GnssSystem::Navic), "GI"},
        {"GN", NmeaTalker::gnss(), "GN"},
        {"XY", NmeaTalker::of_other('X', 'Y'), "XY"},
        {"gp", NmeaTalker::of_other('g', 'p'), "gp"},
    };
    for (const auto& row : rows) {
        const NmeaTalker t = NmeaTalker::read(row.address[0], row.address[1]);
        EXPECT_EQ(t, row.talker) << row.address;
        auto code = t.code();
        ASSERT_TRUE(code);
        EXPECT_EQ(std::string(code->data(), 2), row.code) << row.address;
    }
    // SBAS has no code of its own here and is written as GP.
    EXPECT_EQ(std::string(NmeaTalker::of_system(GnssSystem::Sbas).code()->data(), 2), "GP");
    // of_other takes a non-ASCII pair without complaint; the check comes when the code is written
    // out.
    auto bad = NmeaTalker::of_other('\xC3', '\xA9').code();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "invalid input talker: must be ASCII");
}

TEST(NmeaSatNumber, ResolvesBySystem) {
    using S = GnssSystem;
    struct Row {
        std::optional<S> system;
        std::uint16_t number;
        std::optional<GnssSatelliteId> satellite;
    };
    // The system decides what a number means. For GPS, 40 is an SBAS satellite, 40 - 13 = 27; SBAS
    // itself also takes 133 - 100 = 33. GLONASS 66 is 66 - 64 = 2, but 35 stays 35 and 40 gives
    // nothing. QZSS 195 is 195 - 192 = 3. Without a system the number's range decides: 70 is
    // GLONASS 6, while 120 stays open.
    const Row rows[] = {
        {S::Gps, 7, GnssSatelliteId{S::Gps, 7}},
        {S::Gps, 40, GnssSatelliteId{S::Sbas, 27}},
        {S::Gps, 65, std::nullopt},
        {S::Glonass, 40, std::nullopt},
        {S::Glonass, 66, GnssSatelliteId{S::Glonass, 2}},
        {S::Glonass, 35, GnssSatelliteId{S::Glonass, 35}},
        {S::Galileo, 36, GnssSatelliteId{S::Galileo, 36}},
        {S::Galileo, 37, std::nullopt},
        {S::BeiDou, 64, GnssSatelliteId{S::BeiDou, 64}},
        {S::Qzss, 195, GnssSatelliteId{S::Qzss, 3}},
        {S::Qzss, 11, std::nullopt},
        {S::Navic, 15, GnssSatelliteId{S::Navic, 15}},
        {S::Sbas, 133, GnssSatelliteId{S::Sbas, 33}},
        {S::Sbas, 40, GnssSatelliteId{S::Sbas, 27}},
        {std::nullopt, 70, GnssSatelliteId{S::Glonass, 6}},
        {std::nullopt, 195, GnssSatelliteId{S::Qzss, 3}},
        {std::nullopt, 120, std::nullopt},
        {std::nullopt, 0, std::nullopt},
        {S::Gps, 0, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(nf::resolve_sat_number(row.system, row.number), row.satellite) << row.number;
    }
}

TEST(NmeaOptionalFields, SignalIdsReadHexOrDecimalAndWarnWhenUnknown) {
    using S = GnssSystem;
    struct Row {
        const char* text;
        std::optional<S> system;
        std::uint8_t id;
        bool warns;
    };
    // One character is read as hex, so F is 15; two are read as decimal, so "10" is 10 and not 16.
    // An id that is unknown for its system, or has no system, is kept and warned about.
    const Row rows[] = {
        {"1", S::Gps, 1, false},  {"F", S::Gps, 15, true},    {"10", S::Gps, 10, true},
        {"3", S::Navic, 3, false}, {"2", S::Navic, 2, true},   {"1", std::nullopt, 1, true},
        {"16", S::Gps, 16, true}, {"9", S::BeiDou, 9, false}, {"a", S::Gps, 10, true},
    };
    for (const auto& row : rows) {
        Diagnostics d;
        auto id = ns::parse_opt_signal_id(row.text, row.system, d);
        ASSERT_TRUE(id && *id) << row.text;
        EXPECT_EQ(**id, (nf::NmeaSignalId{row.system, row.id})) << row.text;
        EXPECT_EQ(d.warnings.size(), row.warns ? 1u : 0u) << row.text;
        if (row.warns) {
            EXPECT_EQ(d.warnings[0].kind, WarningKind::Degraded);
        }
    }
    for (const char* bad : {"+", "G", "-"}) {
        Diagnostics d;
        auto id = ns::parse_opt_signal_id(bad, S::Gps, d);
        ASSERT_FALSE(id) << bad;
        EXPECT_EQ(id.error(), FieldError::int_parse("signal id", bad));
    }
    Diagnostics d;
    // A blank field is a success that holds no id.
    EXPECT_EQ(ns::parse_opt_signal_id("  ", S::Gps, d).value(), std::optional<nf::NmeaSignalId>());
}

TEST(NmeaOptionalFields, UnitValuesAndRanges) {
    EXPECT_EQ(*ns::parse_opt_unit_f64("545.4", "M", "altitude msl"), 545.4);
    EXPECT_EQ(ns::parse_opt_unit_f64("545.4", "m", "altitude msl").error(),
              FieldError::out_of_range("unit", 0, 0, true));
    // The unit is tested before the value is read.
    EXPECT_EQ(ns::parse_opt_unit_f64("x", "", "altitude msl").error(), FieldError::out_of_range("unit", 0, 0, true));
    // A unit calls for a value, so M beside an empty field is an error, while two blanks mean no
    // value.
    EXPECT_EQ(ns::parse_opt_unit_f64("", "M", "altitude msl").error(), FieldError::missing("altitude msl"));
    EXPECT_EQ(*ns::parse_opt_unit_f64(" ", "", "altitude msl"), std::nullopt);
    // D is accepted as an exponent letter: 1.5D2 is 1.5 times 100.
    EXPECT_EQ(*ns::parse_opt_f64("1.5D2", "hdop"), 150.0);
    EXPECT_EQ(ns::parse_opt_f64("inf", "hdop").error(), FieldError::non_finite("hdop"));
    EXPECT_EQ(ns::parse_opt_i8_range("-13").value(), std::optional<std::int8_t>(-13));
    // 14 fits the 8-bit type and fails the range; 999 does not fit and fails as a parse error, so
    // the two report different kinds.
    EXPECT_EQ(ns::parse_opt_i8_range("14").error(), FieldError::out_of_range("zone hours", -13, 13, true));
    EXPECT_EQ(ns::parse_opt_i8_range("999").error(), FieldError::int_parse("zone hours", "999"));
    EXPECT_EQ(ns::parse_opt_u16_range("10000").error(),
              FieldError::out_of_range("differential station id", 0, 9999, true));
    // Overflow of the integer type is a parse refusal, never a wrapped value.
    EXPECT_EQ(ns::parse_opt_u16_range("65537").error(), FieldError::int_parse("differential station id", "65537"));
    EXPECT_EQ(ns::parse_opt_u8_range("256", "satellites used", 99).error(),
              FieldError::int_parse("satellites used", "256"));
    EXPECT_EQ(ns::parse_opt_char("AV", "rmc status").error(), FieldError::int_parse("rmc status", "AV"));
}

TEST(NmeaError, DisplayTexts) {
    struct Row {
        NmeaError error;
        const char* text;
    };
    // Checksums are shown as two upper-case hex digits: 10 is 0A and 71 is 47. An empty sentence
    // type leaves a text that ends in a blank.
    const Row rows[] = {
        {NmeaError::not_nmea(nf::kMalformedChecksum), "not an NMEA sentence: malformed checksum"},
        {NmeaError(NmeaError::ChecksumMismatch{10, 71}), "checksum mismatch: computed 0A, stated 47"},
        {NmeaError(NmeaError::UnsupportedSentence{""}), "unsupported sentence type "},
        {NmeaError(NmeaError::ProprietarySentence{"PUBX"}), "proprietary sentence PUBX"},
        {NmeaError(FieldError::missing("latitude pair")), "malformed field: latitude pair is missing"},
        {NmeaError::invalid_input("hdop", "must be finite and non-negative"),
         "invalid input hdop: must be finite and non-negative"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.error.display(), row.text);
}
