/*
 * Checks the path from a text line to a parsed sentence, and from a whole log to sentences with
 * diagnostics. Framing comes first: it finds the start character, tests length, bytes and
 * checksum, and yields the payload. The address then selects the body type, whose fields are read
 * in a fixed order, so the first failing field names the error. Problems that can be tolerated
 * become warnings beside the result. In a log, a refused line becomes a skip with its line number
 * and reading goes on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "nmea/sentence.hpp"
#include "nmea_text.hpp"

namespace nf = veldrian_core::nmea::fields;
namespace ns = veldrian_core::nmea::sentence;
using nf::NmeaError;
using veldrian_core::format::SkipReason;
using veldrian_core::format::WarningKind;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::validate::FieldError;

namespace {

std::string sentence(std::string_view body) { return veldrian_test::nmea_line(body); }

std::vector<WarningKind> warning_kinds(const veldrian_core::format::Diagnostics& d) {
    std::vector<WarningKind> out;
    for (const auto& w : d.warnings) out.push_back(w.kind);
    return out;
}

// If the text is read after all, the test is marked as failed and a not-NMEA error is returned, so
// error() is not called on a success.
NmeaError refusal(std::string_view text) {
    auto r = ns::parse_sentence(text);
    EXPECT_FALSE(r) << text;
    return r ? NmeaError::not_nmea("read") : r.error();
}

// Failures are recorded without ending the test, and a default Body is returned, so the caller can
// go on comparing fields. get_if gives null when the sentence parsed as another type.
template <typename Body>
Body body_of(std::string_view text) {
    auto r = ns::parse_sentence(text);
    EXPECT_TRUE(r) << text << " " << (r ? "" : r.error().display());
    if (!r) return Body{};
    const Body* b = std::get_if<Body>(&r->first.body);
    EXPECT_NE(b, nullptr) << text;
    return b ? *b : Body{};
}

const std::string kGga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

}  // namespace

TEST(NmeaFraming, LineEndingsAndLeadingTextFrameAlike) {
    const std::string s = sentence(kGga);
    for (const std::string& line : {s, s + "\r\n", s + "\n", s + "\r\r\n"}) {
        auto framed = ns::frame_sentence(line);
        ASSERT_TRUE(framed) << line;
        EXPECT_EQ(framed->payload, kGga);
        EXPECT_TRUE(framed->diagnostics.is_empty());
    }
    // Text in front of the $ is dropped with a warning and does not count as a refusal.
    auto prefixed = ns::frame_sentence("ab" + s);
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(warning_kinds(prefixed->diagnostics), std::vector{WarningKind::Mismatch});
    // A sentence without a checksum is accepted too, but marked, since nothing vouches for its
    // content.
    const std::string unsummed = "$" + kGga;
    auto bare = ns::frame_sentence(unsummed);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->payload, kGga);
    EXPECT_EQ(warning_kinds(bare->diagnostics), std::vector{WarningKind::MissingMetadata});
}

TEST(NmeaFraming, ChecksumTailAndCap) {
    const std::string s = sentence(kGga);
    struct Row {
        std::string line;
        std::optional<NmeaError> error;
        std::vector<WarningKind> warnings;
    };
    std::string long_body = "GPTXT," + std::string(1024 - 4 - 6, 'x');  // "$" + body + "*hh" = 1024
    const std::string at_cap = sentence(long_body);
    ASSERT_EQ(at_cap.size(), 1024u);
    // This line breaks two rules, length and ASCII. The cap is the one reported, so length is
    // tested first.
    const std::string over_cap = sentence(long_body + "\xC3\xA9");
    // A star must be followed by two hex digits: one digit, none, or G1 is malformed. The
    // non-ASCII row also states a wrong checksum, yet its bytes are reported, so they are tested
    // before the sums are compared. Blanks after the checksum pass silently; other trailing text,
    // a tab included, warns. Exactly 1024 bytes are still within the cap.
    const Row rows[] = {
        {"\r\n", NmeaError::not_nmea(nf::kNoStartDelimiter), {}},
        {"GPGGA,1", NmeaError::not_nmea(nf::kNoStartDelimiter), {}},
        {s.substr(0, s.size() - 1), NmeaError::not_nmea(nf::kMalformedChecksum), {}},
        {s.substr(0, s.size() - 2), NmeaError::not_nmea(nf::kMalformedChecksum), {}},
        {"$" + kGga + "*G1", NmeaError::not_nmea(nf::kMalformedChecksum), {}},
        {"$GPGGA,\xC3\xA9*00", NmeaError::not_nmea(nf::kNonAsciiByte), {}},
        {over_cap, NmeaError::not_nmea(nf::kOverLengthCap), {}},
        {at_cap, std::nullopt, {}},
        {s + "  ", std::nullopt, {}},
        {s + "ab", std::nullopt, {WarningKind::Mismatch}},
        {s + "\t", std::nullopt, {WarningKind::Mismatch}},
    };
    for (const auto& row : rows) {
        auto framed = ns::frame_sentence(row.line);
        if (row.error) {
            ASSERT_FALSE(framed) << row.line;
            EXPECT_EQ(framed.error(), *row.error) << row.line;
            continue;
        }
        ASSERT_TRUE(framed) << row.line;
        EXPECT_EQ(warning_kinds(framed->diagnostics), row.warnings) << row.line;
    }
    // Lower-case checksum digits read; the last '*' delimits the checksum.
    EXPECT_TRUE(ns::frame_sentence("$GPRMC,220134.00,A,3725.417,N,12205.650,W,0.0,192.8,140520,,,A*4c"));
    // The sum is the XOR of the eight payload characters, including the first star, which gives
    // 7C. Splitting at the first star instead would leave "GPZDA," as the payload.
    const std::string two_stars =
        "$GPZDA,*2*" + fmt::format("{:02X}", std::uint8_t{'G' ^ 'P' ^ 'Z' ^ 'D' ^ 'A' ^ ',' ^ '*' ^ '2'});
    EXPECT_EQ(ns::frame_sentence(two_stars)->payload, "GPZDA,*2");
    auto wrong = ns::frame_sentence("$" + kGga + "*00");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), NmeaError::Kind::ChecksumMismatch);
}

TEST(NmeaDispatch, AddressesAndTalkers) {
    struct Row {
        std::string line;
        std::optional<NmeaError> error;
    };
    // An address that is too long, lower-case or empty is unsupported and quoted as it stands.
    // Swapping $ for ! keeps the checksum right, because the sum does not cover the start
    // character; such a line is refused as encapsulated whatever its address. GPGGA with no fields
    // at all is valid and equals a default Gga.
    const Row rows[] = {
        {sentence("PUBX,00,1"), NmeaError(NmeaError::ProprietarySentence{"PUBX"})},
        {sentence("GPTXT,01"), NmeaError(NmeaError::UnsupportedSentence{"GPTXT"})},
        {sentence("GPGGAX,1"), NmeaError(NmeaError::UnsupportedSentence{"GPGGAX"})},
        {sentence(",1,2"), NmeaError(NmeaError::UnsupportedSentence{""})},
        {sentence("gpgga,1"), NmeaError(NmeaError::UnsupportedSentence{"gpgga"})},
        {"!" + sentence("AIVDM,1").substr(1), NmeaError(NmeaError::UnsupportedSentence{"encapsulated sentence"})},
        {sentence("GPGGA"), std::nullopt},
    };
    for (const auto& row : rows) {
        auto r = ns::parse_sentence(row.line);
        if (row.error) {
            ASSERT_FALSE(r) << row.line;
            EXPECT_EQ(r.error(), *row.error) << row.line;
        } else {
            ASSERT_TRUE(r) << row.line;
            EXPECT_EQ(std::get<ns::Gga>(r->first.body), ns::Gga{});
        }
    }
    EXPECT_EQ(refusal(sentence(",1,2")).display(), "unsupported sentence type ");
    // The talker BD is turned into its system, and kind() names the sentence type without the
    // talker.
    auto bd = ns::parse_sentence(sentence("BDGSA,A,3,01,,,,,,,,,,,,1.0,1.0,1.0"));
    ASSERT_TRUE(bd);
    EXPECT_EQ(bd->first.talker, nf::NmeaTalker::of_system(GnssSystem::BeiDou));
    EXPECT_EQ(bd->first.kind(), "GSA");
}

TEST(NmeaBodies, GgaFields) {
    const ns::Gga g = body_of<ns::Gga>(sentence(kGga));
    EXPECT_EQ(g.time, (nf::NmeaTime{12, 35, 19, 0, 0}));
    EXPECT_EQ(g.latitude, (nf::NmeaCoordinate{48, 7038, 3, false}));
    EXPECT_EQ(g.longitude, (nf::NmeaCoordinate{11, 31000, 3, false}));
    EXPECT_EQ(g.quality, nf::GgaQuality{1});
    EXPECT_EQ(g.satellites_used, 8);
    EXPECT_EQ(g.hdop, 0.9);
    EXPECT_EQ(g.altitude_msl_m, 545.4);
    EXPECT_EQ(g.geoid_separation_m, 46.9);
    EXPECT_EQ(g.differential_age_s, std::nullopt);
    const ns::Gga empty = body_of<ns::Gga>(sentence("GPGGA,,,,,,,,,,,,,,"));
    EXPECT_EQ(empty, ns::Gga{});
    // Fields beyond the end of a short sentence are treated like empty ones, so a GGA may stop
    // after its time.
    const ns::Gga only_time = body_of<ns::Gga>(sentence("GPGGA,123519.25"));
    EXPECT_EQ(only_time.time, (nf::NmeaTime{12, 35, 19, 250'000'000, 2}));
    EXPECT_EQ(only_time.latitude, std::nullopt);
    // A quality of 9 has no meaning of its own here but is kept as Other; a number too large for a
    // byte, such as 256, is refused.
    EXPECT_EQ(body_of<ns::Gga>(sentence("GPGGA,,,,,,9")).quality->kind(), nf::GgaQuality::Kind::Other);
}

TEST(NmeaBodies, RefusalsNameTheFirstFailingField) {
    struct Row {
        std::string body;
        FieldError error;
    };
    // Where two fields are bad, the expected error shows which is read first: in GSA the system id
    // x is reported although the selection AB is bad too. An altitude without M fails on the unit,
    // M without an altitude on the value. A GSV message number is limited by the stated total,
    // here 3. 31 April passes the day range of 1 to 31 and fails in the calendar; 32 fails the
    // range.
    const Row rows[] = {
        {"GPGGA,123519,4807.038,,01131.000,E", FieldError::missing("latitude pair")},
        {"GPGGA,123519,4807.038,N,01131.000,", FieldError::missing("longitude pair")},
        {"GPGGA,,,,,,1,08,0.9,545.4,,46.9,M", FieldError::out_of_range("unit", 0, 0, true)},
        {"GPGGA,,,,,,1,08,0.9,,M", FieldError::missing("altitude msl")},
        {"GPGGA,,,,,,1,100", FieldError::out_of_range("satellites used", 0, 99, true)},
        {"GPGGA,,,,,,1,08,,,,,,,10000", FieldError::out_of_range("differential station id", 0, 9999, true)},
        {"GPGGA,,,,,,256", FieldError::int_parse("gga quality", "256")},
        // The magnetic variation is read before the time.
        {"GPRMC,99,A,,,,,,,,3.1,", FieldError::out_of_range("direction", 0, 0, true)},
        {"GPRMC,99,A", FieldError::int_parse("nmea time", "99")},
        {"GPRMC,,AV", FieldError::int_parse("rmc status", "AV")},
        {"GPRMC,,A,,,,,,,300223", FieldError::invalid_civil_date("nmea date", 2023, 2, 30)},
        {"GPGSA,A,3,01,,,,,,,,,,,,,,,10", FieldError::out_of_range("system id", 0, 9, true)},
        {"GPGSA,AB,3,01,,,,,,,,,,,,,,,x", FieldError::int_parse("system id", "x")},
        {"GPGSA,AB,3", FieldError::int_parse("gsa selection", "AB")},
        {"GPGSA,A,3,x1", FieldError::int_parse("satellite number", "x1")},
        {"GPGSV,16,1,00", FieldError::out_of_range("gsv total", 1, 15, true)},
        {"GPGSV,,1,00", FieldError::missing("gsv total")},
        {"GPGSV,3,0,00", FieldError::out_of_range("gsv message number", 1, 3, true)},
        {"GPGSV,3,4,00", FieldError::out_of_range("gsv message number", 1, 3, true)},
        {"GPGSV,3,,00", FieldError::missing("gsv message number")},
        {"GPGSV,1,1,1000", FieldError::out_of_range("satellites in view", 0, 999, true)},
        {"GPGSV,1,1,01,07,91,100,40", FieldError::out_of_range("elevation", -90, 90, true)},
        {"GPGSV,1,1,01,07,-91,100,40", FieldError::out_of_range("elevation", -90, 90, true)},
        {"GPGSV,1,1,01,07,45,360,40", FieldError::out_of_range("azimuth", 0, 359, true)},
        {"GPGSV,1,1,01,07,45,100,100", FieldError::out_of_range("cn0", 0, 99, true)},
        {"GPGSV,1,1,01,07,45,100,40,G", FieldError::int_parse("signal id", "G")},
        {"GPVTG,054.7,M", FieldError::out_of_range("unit", 0, 0, true)},
        {"GPVTG,054.7,T,x,M", FieldError::float_parse("course magnetic", "x")},
        {"GPZDA,201530.00,04,07", FieldError::missing("zda date")},
        {"GPZDA,201530.00,31,04,2024", FieldError::invalid_civil_date("nmea date", 2024, 4, 31)},
        {"GPZDA,201530.00,32,04,2024", FieldError::out_of_range("zda day", 1, 31, true)},
        {"GPZDA,201530.00,01,13,2024", FieldError::out_of_range("zda month", 1, 12, true)},
        {"GPZDA,201530.00,01,12,10000", FieldError::out_of_range("zda year", 0, 9999, true)},
        {"GPZDA,201530.00,01,12,2024,14,00", FieldError::out_of_range("zone hours", -13, 13, true)},
        {"GPZDA,201530.00,01,12,2024,-13,60", FieldError::out_of_range("zone minutes", 0, 59, true)},
        {"GPGST,,x", FieldError::float_parse("range residual rms", "x")},
        {"GPGLL,4807.038,N,01131.000,E,1235,A", FieldError::int_parse("nmea time", "1235")},
    };
    for (const auto& row : rows) {
        auto r = ns::parse_sentence(sentence(row.body));
        ASSERT_FALSE(r) << row.body;
        EXPECT_EQ(r.error(), NmeaError(row.error)) << row.body << " -> " << r.error().display();
    }
}

TEST(NmeaBodies, RmcVtgZdaGstValues) {
    // The direction sets the sign: 3.1 with W is -3.1, with E it is 3.1. A direction without a
    // number gives no value and no error.
    const ns::Rmc west = body_of<ns::Rmc>(sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,3.1,W"));
    EXPECT_EQ(west.magnetic_variation_deg, -3.1);
    EXPECT_EQ(west.date, (nf::NmeaDate{1994, 3, 23}));
    EXPECT_EQ(west.status->kind(), ns::RmcStatus::Kind::Active);
    EXPECT_EQ(west.speed_over_ground_knots, 22.4);
    EXPECT_EQ(body_of<ns::Rmc>(sentence("GPRMC,,V,,,,,,,,3.1,E")).magnetic_variation_deg, 3.1);
    EXPECT_EQ(body_of<ns::Rmc>(sentence("GPRMC,,V,,,,,,,,,W")).magnetic_variation_deg, std::nullopt);
    EXPECT_EQ(body_of<ns::Rmc>(sentence("GPRMC,,X")).status->kind(), ns::RmcStatus::Kind::Other);
    EXPECT_EQ(body_of<ns::Rmc>(sentence("GPRMC,,V")).status->kind(), ns::RmcStatus::Kind::Void);

    // With no course given, the letter beside it is not tested, so X passes here. A GGA altitude
    // is stricter and refuses a unit without a value.
    const ns::Vtg v = body_of<ns::Vtg>(sentence("GPVTG,,X,034.4,M,005.5,N,010.2,K,A"));
    EXPECT_EQ(v.course_true_deg, std::nullopt);
    EXPECT_EQ(v.course_magnetic_deg, 34.4);
    EXPECT_EQ(v.speed_kmh, 10.2);
    EXPECT_EQ(v.faa_mode, 'A');

    const ns::Zda z = body_of<ns::Zda>(sentence("GPZDA,201530.00,04,07,2002,-13,00"));
    EXPECT_EQ(z.date, (nf::NmeaDate{2002, 7, 4}));
    EXPECT_EQ(z.zone_hours, -13);
    // The zone is read even when the date is blank, and hours may stand without minutes.
    EXPECT_EQ(body_of<ns::Zda>(sentence("GPZDA,201530.00,,,,13,")).zone_hours, 13);

    EXPECT_EQ(body_of<ns::Gst>(sentence("GPGST,,,,,,,,")), ns::Gst{});
}

TEST(NmeaBodies, GsaSystemsAndUnresolvedNumbers) {
    // Returns the body by value together with its warning kinds, so nothing refers to the parse
    // result after the lambda ends.
    auto read = [](std::string_view body) {
        auto r = ns::parse_sentence(sentence(body));
        EXPECT_TRUE(r) << body;
        return std::pair{std::get<ns::Gsa>(r->first.body), warning_kinds(r->second)};
    };
    // The system id at the end outranks the talker: GP with id 3 is Galileo, and satellite 5 is
    // resolved there.
    auto [galileo, w1] = read("GPGSA,A,3,05,,,,,,,,,,,,1.5,0.9,1.2,3");
    EXPECT_EQ(galileo.system, GnssSystem::Galileo);
    EXPECT_EQ(galileo.satellites, (std::vector{nf::NmeaSatNumber{5, GnssSatelliteId{GnssSystem::Galileo, 5}}}));
    EXPECT_TRUE(w1.empty());
    // Id 0 is in range but names no system. It is kept with a warning, and the talker GP is not
    // used in its place, so 70 is resolved by its range alone: 70 - 64 = 6 in GLONASS.
    auto [unknown, w2] = read("GPGSA,A,3,70,,,,,,,,,,,,1.5,0.9,1.2,0");
    EXPECT_EQ(unknown.system, std::nullopt);
    EXPECT_EQ(unknown.system_id, 0);
    EXPECT_EQ(unknown.satellites[0].satellite, (GnssSatelliteId{GnssSystem::Glonass, 6}));
    EXPECT_EQ(w2, std::vector{WarningKind::Degraded});
    // Empty slots leave no entry. 99 fits no GPS satellite, so the number is kept without one and
    // warns; the unknown fix mode 0 becomes Other and adds no warning.
    auto [gps, w3] = read("GPGSA,M,0,,,,,,,,,,,,99,,,");
    EXPECT_EQ(gps.system, GnssSystem::Gps);
    EXPECT_EQ(gps.satellites, (std::vector{nf::NmeaSatNumber{99, std::nullopt}}));
    EXPECT_EQ(gps.fix_mode->kind(), ns::GsaFixMode::Kind::Other);
    EXPECT_EQ(gps.selection->kind(), ns::GsaSelection::Kind::Manual);
    EXPECT_EQ(w3, std::vector{WarningKind::Degraded});
    auto [empty, w4] = read("GNGSA,A,1,,,,,,,,,,,,,,,");
    EXPECT_TRUE(empty.satellites.empty());
    EXPECT_EQ(empty.system, std::nullopt);
}

TEST(NmeaBodies, GsvBlocksAndSignalId) {
    struct Row {
        std::string body;
        std::size_t satellites;
        bool has_signal;
        std::vector<WarningKind> warnings;
    };
    // Satellites come in blocks of four fields, and the remainder decides the rest. One field over
    // is the signal id. Two or three over are a satellite cut short, kept with its later values
    // empty and a Mismatch. In the sixth row the lone 10 is thus read as a signal id and not as
    // satellite 10, which leaves one satellite. Four empty fields still make an entry. The last
    // row warns because 40 is no GLONASS number.
    const Row rows[] = {
        {"GPGSV,1,1,00", 0, false, {}},
        {"GPGSV,1,1,02,01,06,015,,10,30,290,27", 2, false, {}},
        {"GPGSV,1,1,02,01,06,015,,10,30,290,27,1", 2, true, {}},
        {"GPGSV,1,1,02,01,06,015,,10,30", 2, false, {WarningKind::Mismatch}},
        {"GPGSV,1,1,02,01,06,015,,10,30,290", 2, false, {WarningKind::Mismatch}},
        {"GPGSV,1,1,02,01,06,015,,10", 1, true, {WarningKind::Degraded}},
        {"GPGSV,1,1,01,,,,", 1, false, {}},
        {"GLGSV,1,1,01,40,06,015,20,1", 1, true, {WarningKind::Degraded}},
    };
    for (const auto& row : rows) {
        auto r = ns::parse_sentence(sentence(row.body));
        ASSERT_TRUE(r) << row.body;
        const auto& g = std::get<ns::Gsv>(r->first.body);
        EXPECT_EQ(g.satellites.size(), row.satellites) << row.body;
        EXPECT_EQ(g.signal_id.has_value(), row.has_signal) << row.body;
        EXPECT_EQ(warning_kinds(r->second), row.warnings) << row.body;
    }
    const auto g = body_of<ns::Gsv>(sentence("GPGSV,1,1,02,01,06,015,,10,30"));
    EXPECT_EQ(g.satellites[1], (nf::GsvSatellite{nf::NmeaSatNumber{10, GnssSatelliteId{GnssSystem::Gps, 10}}, 30,
                                                 std::nullopt, std::nullopt}));
    EXPECT_EQ(g.satellites[0].azimuth_deg, 15);
    EXPECT_EQ(g.satellites[0].cn0_dbhz, std::nullopt);
}

TEST(NmeaLog, LinesSkipsAndWarnings) {
    const std::string zda_no_sum = "$GPZDA,201530.00,04,07,2002,00,00";
    const std::string text = "x\n\n" + zda_no_sum + "\r\n\xff\xfe\n$GPGGA,12\n" + sentence(kGga);
    const ns::NmeaLog log = ns::parse_nmea(text).value();
    ASSERT_EQ(log.sentences.size(), 2u);
    EXPECT_EQ(log.sentences[0].kind(), "ZDA");
    EXPECT_EQ(log.sentences[1].kind(), "GGA");
    ASSERT_EQ(log.diagnostics.skips.size(), 3u);
    EXPECT_EQ(log.diagnostics.skips[0].at.line, 1u);
    EXPECT_EQ(log.diagnostics.skips[0].reason, SkipReason::unknown_block("no NMEA start delimiter"));
    EXPECT_EQ(log.diagnostics.skips[1].at.line, 4u);
    EXPECT_EQ(log.diagnostics.skips[1].reason, SkipReason::inconsistent_record("non-ASCII byte"));
    // The failed GGA without checksum leaves only its skip.
    EXPECT_EQ(log.diagnostics.skips[2].at.line, 5u);
    EXPECT_EQ(log.diagnostics.skips[2].reason, SkipReason::malformed_field(FieldError::int_parse("nmea time", "12")));
    ASSERT_EQ(log.diagnostics.warnings.size(), 1u);
    EXPECT_EQ(log.diagnostics.warnings[0].at.line, 3u);
    EXPECT_EQ(log.diagnostics.warnings[0].kind, WarningKind::MissingMetadata);
}

TEST(NmeaLog, ErrorsMapToSkipReasons) {
    struct Row {
        NmeaError error;
        SkipReason reason;
    };
    // Skip reasons are coarser than errors. Checksum values, the sentence type and the text of an
    // invalid input are dropped in favour of a fixed phrase; "encapsulated sentence" passes
    // through, and a field error is carried whole. A line without a start character counts as an
    // unknown block, while the other framing errors count as inconsistent records.
    const Row rows[] = {
        {NmeaError::not_nmea(nf::kNonAsciiByte), SkipReason::inconsistent_record("non-ASCII byte")},
        {NmeaError::not_nmea(nf::kMalformedChecksum), SkipReason::inconsistent_record("malformed checksum")},
        {NmeaError::not_nmea(nf::kOverLengthCap), SkipReason::inconsistent_record("sentence over length cap")},
        {NmeaError::not_nmea(nf::kNoStartDelimiter), SkipReason::unknown_block("no NMEA start delimiter")},
        {NmeaError(NmeaError::ChecksumMismatch{1, 2}), SkipReason::inconsistent_record("checksum mismatch")},
        {NmeaError(NmeaError::UnsupportedSentence{"encapsulated sentence"}),
         SkipReason::unsupported_record_type("encapsulated sentence")},
        {NmeaError(NmeaError::UnsupportedSentence{"GPTXT"}),
         SkipReason::unsupported_record_type("unsupported sentence type")},
        {NmeaError(NmeaError::ProprietarySentence{"PUBX"}), SkipReason::unsupported_record_type("proprietary sentence")},
        {NmeaError(FieldError::missing("hdop")), SkipReason::malformed_field(FieldError::missing("hdop"))},
        {NmeaError::invalid_input("time", "x"), SkipReason::inconsistent_record("invalid input")},
    };
    for (const auto& row : rows) {
        veldrian_core::format::Diagnostics d;
        ns::push_error_skip_at(d, row.error, veldrian_core::format::RecordRef{7, std::nullopt, std::nullopt});
        ASSERT_EQ(d.skips.size(), 1u);
        EXPECT_EQ(d.skips[0].reason, row.reason) << row.error.display();
        EXPECT_EQ(d.skips[0].at.line, 7u);
    }
}
