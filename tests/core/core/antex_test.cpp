// ANTEX: the exact validity instants, the record loop on real and generated
// texts, and the queries with their interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "antenna/interpolation.hpp"
#include "antex/antex.hpp"
#include "error.hpp"
#include "fixtures.hpp"
#include "format/utf8.hpp"
#include "validate/numbers.hpp"

namespace {

namespace ax = veldrian_core::antex;
using ax::AntexErrorKind;

// A missing fixture gives an empty string, not an error here; it shows up in the checks the caller
// makes on the parsed result.
std::string read_fixture(const char* name) {
    std::ifstream in(veldrian_test::fixtures_dir() / "antex" / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A record: the content padded to 60 columns, then the label.
std::string rec(std::string_view content, std::string_view label) {
    // resize pads short content with blanks but also cuts anything beyond 60 columns, so the label
    // starts in column 61 whatever is passed.
    std::string line(content);
    line.resize(60, ' ');
    return line + std::string(label) + "\n";
}

std::string block(std::string_view body, std::string_view type_serial = "AOAD/M_T            NONE") {
    return rec("", "START OF ANTENNA") + rec(type_serial, "TYPE / SERIAL NO") + std::string(body) +
           rec("", "END OF ANTENNA");
}

// One frequency section: START, the offset record in millimetres, the rows, END. Rows must carry
// their own line ends, because they are inserted as they are.
std::string section(std::string_view code, std::string_view rows, std::string_view neu = "      1.55     -0.10     90.00") {
    return rec(std::string("   ") + std::string(code), "START OF FREQUENCY") + rec(neu, "NORTH / EAST / UP") +
           std::string(rows) + rec(std::string("   ") + std::string(code), "END OF FREQUENCY");
}

// 0 to 90 degrees in steps of 5 gives 90 / 5 + 1 = 19 zenith slots, hence the loops from 0 to 18
// in the row builders.
const std::string kGrid = rec("     0.0  90.0   5.0", "ZEN1 / ZEN2 / DZEN");

// NOAZI 0, 1, 2, ... 18 mm.
std::string noazi_row() {
    // The label fills one column of eight, and each value gets another. The value is the slot
    // index in millimetres, so at zenith z the pattern is z / 5 mm, which keeps interpolated
    // results easy to work out.
    std::string row = "   NOAZI";
    for (int i = 0; i <= 18; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%8.2f", static_cast<double>(i));
        row += buf;
    }
    return row + "\n";
}

std::string azimuth_row(double az, double value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8.1f", az);
    std::string row = buf;
    for (int i = 0; i <= 18; ++i) {
        std::snprintf(buf, sizeof buf, "%8.2f", value);
        row += buf;
    }
    return row + "\n";
}

// Uses EXPECT and not ASSERT because it has to return a value; after a failure the caller goes on
// with an empty Antex.
ax::Antex parse_ok(const std::string& text) {
    auto p = ax::Antex::parse(text);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? *p : ax::Antex{};
}

// The narrowing casts and the unchecked dereference assume a valid date; bad dates are tested
// through make directly.
ax::AntexDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *ax::AntexDateTime::make(y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                                    static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi),
                                    static_cast<std::uint8_t>(s));
}

// A fraction is digits / 10^scale without trailing zeros: 500 / 10^3 becomes 5 / 10^1, and zero
// takes scale 0 whatever was given. 10 / 10^1 is a whole second and is refused. Scale 1000 is kept
// as it stands, far below what a double can hold.
TEST(AntexFraction, NormalFormNanosecondsAndOrder) {
    EXPECT_EQ(*ax::SecondFraction::make(500, 3), (ax::SecondFraction{5, 1}));
    EXPECT_EQ(*ax::SecondFraction::make(0, 7), (ax::SecondFraction{0, 0}));
    EXPECT_FALSE(ax::SecondFraction::make(10, 1));
    EXPECT_EQ(*ax::SecondFraction::make(7, 1000), (ax::SecondFraction{7, 1000}));
    EXPECT_EQ(ax::SecondFraction({5, 1}).nanoseconds(), 500000000u);
    EXPECT_EQ(ax::SecondFraction({123456789, 9}).nanoseconds(), 123456789u);
    // 7 / 10^10 s is 0.7 ns. It is not a whole number of nanoseconds, so there is no value instead
    // of a rounded one.
    EXPECT_FALSE(ax::SecondFraction({7, 10}).nanoseconds());
    // The order follows the value, not the stored pair: 0.5 lies above 0.05 though the digits are
    // equal, and below 0.51 though the scale is smaller. Comparing the members one after the other
    // would fail on one of these.
    const ax::SecondFraction half{5, 1}, twentieth{5, 2}, p51{51, 2};
    EXPECT_GT(half, twentieth);
    EXPECT_LT(half, p51);
    EXPECT_LT(ax::SecondFraction{}, twentieth);
    EXPECT_GT((ax::SecondFraction{25, 2}), (ax::SecondFraction{2, 1}));
}

// 2000 is a leap year and 1900 is not, which checks the century rule. Second 60 and hour 24 are
// refused, so a leap second cannot be represented, and years beyond four digits or below zero are
// refused too.
TEST(AntexDateTime, CalendarChecks) {
    struct Case {
        int y, mo, d, h, mi, s;
        bool ok;
    };
    const Case cases[] = {{2024, 2, 29, 0, 0, 0, true}, {2000, 2, 29, 0, 0, 0, true}, {2023, 2, 29, 0, 0, 0, false},
                          {1900, 2, 29, 0, 0, 0, false}, {2024, 4, 31, 0, 0, 0, false}, {10000, 1, 1, 0, 0, 0, false},
                          {-1, 1, 1, 0, 0, 0, false},    {2024, 1, 1, 0, 0, 60, false}, {2024, 1, 1, 24, 0, 0, false},
                          {2024, 0, 1, 0, 0, 0, false}};
    for (const Case& c : cases) {
        auto t = ax::AntexDateTime::make(c.y, static_cast<std::uint8_t>(c.mo), static_cast<std::uint8_t>(c.d),
                                         static_cast<std::uint8_t>(c.h), static_cast<std::uint8_t>(c.mi),
                                         static_cast<std::uint8_t>(c.s));
        EXPECT_EQ(t.has_value(), c.ok) << c.y << "-" << c.mo << "-" << c.d;
        if (!t) {
            EXPECT_EQ(t.error().message(), "invalid ANTEX datetime");
        }
    }
}

// Without an antenna the " on ..." part is dropped altogether. The last case checks that the
// library-wide error puts its own prefix before the unchanged ANTEX text.
TEST(AntexError, Messages) {
    EXPECT_EQ(ax::AntexError::invalid_field("DAZI", "dazi", "x", std::string("A B")).message(),
              "invalid ANTEX DAZI dazi \"x\" on \"A B\"");
    EXPECT_EQ(ax::AntexError::invalid_field("PCV TYPE / REFANT", "pcv type", "Q", std::nullopt).message(),
              "invalid ANTEX PCV TYPE / REFANT pcv type \"Q\"");
    EXPECT_EQ(ax::AntexError::ambiguous_frequency("A", "G01", 2).message(),
              "frequency \"G01\" on \"A\" has 2 differing sections");
    EXPECT_EQ(veldrian::Error{veldrian::error_case::AntexParse{ax::AntexError::missing_pco("A", "G01")}}.display(),
              "ANTEX parse failed: missing or malformed PCO for frequency \"G01\" on \"A\"");
}

// A satellite serial is one capital letter and exactly two digits; lower case, one or three
// digits, or a blank inside make a receiver. The columns after the serial are the same in all
// cases, so they cannot decide the kind.
TEST(AntexIdentity, SatelliteSerials) {
    for (const auto& [serial, kind] : std::vector<std::pair<std::string, ax::AntennaKind>>{
             {"G01", ax::AntennaKind::Satellite},
             {"g01", ax::AntennaKind::Receiver},
             {"G1", ax::AntennaKind::Receiver},
             {"G011", ax::AntennaKind::Receiver},
             {"E 1", ax::AntennaKind::Receiver}}) {
        ax::Antenna a;
        std::string line = "BLOCK IIA           " + serial;
        // Pads the serial to column 40, where the vehicle number field begins; the serial must
        // come back without that padding.
        line.resize(40, ' ');
        ax::identify_antenna(a, line + "G032      1992-079A");
        EXPECT_EQ(a.kind, kind) << serial;
        EXPECT_EQ(a.serial, serial);
    }
}

TEST(AntexReader, RealFiles) {
    auto roular = parse_ok(read_fixture("ROULAR25.24__LEIT_2020_09_24.atx"));
    ASSERT_EQ(roular.block_order.size(), 1u);
    const ax::Antenna& r = roular.antennas.begin()->second;
    EXPECT_EQ(r.kind, ax::AntennaKind::Receiver);
    EXPECT_TRUE(r.dazi_deg.has_value());
    EXPECT_FALSE(r.frequencies.empty());

    auto igs = parse_ok(read_fixture("igs05.atx"));
    // 323 blocks but 322 distinct identities: one id occurs twice. block_order counts blocks,
    // while antennas is keyed by id.
    EXPECT_EQ(igs.block_order.size(), 323u);
    EXPECT_EQ(igs.antennas.size(), 322u);
    const ax::Antenna* g01 = igs.satellite_antenna("G01", dt(2000, 1, 1));
    ASSERT_NE(g01, nullptr);
    EXPECT_EQ(g01->id, "BLOCK IIA           G01                 G032      1992-079A");
    ASSERT_TRUE(g01->valid_until);
    EXPECT_EQ(g01->valid_until->fraction, (ax::SecondFraction{9999999, 7}));
    // Millimetres become metres by multiplying with 0.001. The comparison is exact, and dividing
    // by 1000 could differ in the last bit.
    EXPECT_EQ(g01->pco("G01")->at(2), 2201.00 * 0.001);
    // Between the end of one vehicle's interval and the next one's start.
    EXPECT_EQ(igs.satellite_antenna("G01", dt(2008, 10, 20)), nullptr);
    // Blanks around the satellite number are ignored. Characters 40 to 43 of the id hold the
    // vehicle number, so this shows that a later instant finds a different vehicle, G037, under
    // the same G01.
    EXPECT_EQ(igs.satellite_antenna(" G01 ", dt(2008, 12, 1))->id.substr(40, 4), "G037");
}

TEST(AntexReader, RecordRules) {
    // Repeats: identical ones are silent, different ones refused.
    const std::string version = rec("     1.4            M", "ANTEX VERSION / SYST");
    EXPECT_TRUE(ax::Antex::parse(version + version));
    auto rep = ax::Antex::parse(version + rec("     1.3            M", "ANTEX VERSION / SYST"));
    ASSERT_FALSE(rep);
    auto repeated = ax::AntexError::repeated_record("ANTEX VERSION / SYST", std::nullopt);
    // Equality of errors includes the line number, so it has to be set on the expected error
    // before comparing.
    repeated.line = 2;
    EXPECT_EQ(rep.error(), repeated);

    const std::string dazi = rec("     5.0", "DAZI");
    EXPECT_TRUE(ax::Antex::parse(block(dazi + dazi) + block(dazi)));
    auto dazi2 = ax::Antex::parse(block(dazi + rec("    10.0", "DAZI")));
    ASSERT_FALSE(dazi2);
    EXPECT_EQ(dazi2.error().message(),
              "repeated ANTEX DAZI record with different content on \"AOAD/M_T            NONE\" at line 4");

    // Header record after END OF HEADER: applied and noted.
    auto late = parse_ok(rec("", "END OF HEADER") + rec("R", "PCV TYPE / REFANT"));
    ASSERT_TRUE(late.header.pcv_type);
    EXPECT_EQ(late.header.pcv_type->pcv_type, ax::PcvType::Relative);
    EXPECT_EQ(late.diagnostics.skip_count(), 1u);

    // Unclosed block, block without identity, count mismatch, comment placement.
    const std::string unclosed = rec("", "START OF ANTENNA") + rec("A1", "TYPE / SERIAL NO") +
                                 rec("     2", "# OF FREQUENCIES") + kGrid + section("G01", noazi_row());
    // Chains several irregular blocks. The unclosed block ends where the next START OF ANTENNA
    // stands and is still kept; it announces two frequencies and has one. The last block has no
    // identity, so it is dropped and just two blocks count. The trailing blank line adds no
    // diagnostic, since the list below is complete.
    auto p = parse_ok(rec("", "END OF HEADER") + rec("c0", "COMMENT") + unclosed + block("") +
                      rec("c2", "COMMENT") + rec("", "START OF ANTENNA") + rec("", "END OF ANTENNA") + "\r\n");
    EXPECT_EQ(p.block_order.size(), 2u);
    ASSERT_EQ(p.outer_comments.size(), 2u);
    EXPECT_EQ(p.outer_comments[0].blocks_before, 0u);
    EXPECT_EQ(p.outer_comments[1].blocks_before, 2u);
    std::vector<std::string> details;
    for (const auto& s : p.diagnostics.skips) details.emplace_back(s.reason.message());
    EXPECT_EQ(details, (std::vector<std::string>{
                           "inconsistent record: antex antenna block not closed by END OF ANTENNA",
                           "inconsistent record: antex # OF FREQUENCIES differs from the frequency sections read",
                           "inconsistent record: antex antenna block without TYPE / SERIAL NO"}));

    // Two blocks of one id.
    auto two = parse_ok(block(rec("  2010     1     1     0     0    0.0000000", "VALID FROM") +
                              rec("  2015     1     1     0     0    0.0000000", "VALID UNTIL")) +
                        block(rec("  2015     1     1     0     0    0.0000000", "VALID FROM")));
    EXPECT_EQ(two.intervals.begin()->second.size(), 2u);
    // The instant is the end of one interval and the start of the other, so both match. The
    // earlier entry in the list must win.
    EXPECT_EQ(two.antenna_at("AOAD/M_T            NONE", dt(2015, 1, 1)), &two.intervals.begin()->second[0]);
    // Asked without a time, the lookup returns the later block: it is the one of the two that has
    // no VALID UNTIL.
    EXPECT_FALSE(two.antenna("AOAD/M_T            NONE")->valid_until);
    EXPECT_EQ(two.antenna("aoad/m_t            none"), nullptr);
}

// Seconds are kept as exact decimals, so 59.9999999 becomes second 59 and 9999999 / 10^7.
// Exponents may be written with E or the Fortran D: 0.0125D1 is 0.125, that is 125 / 10^3. Minus
// zero counts as zero, but -1.0 is refused, as are 60 and text that is no number.
TEST(AntexReader, ValiditySeconds) {
    struct Case {
        const char* second;
        std::optional<std::pair<int, ax::SecondFraction>> expected;
    };
    const Case cases[] = {{"30.0000000", std::pair{30, ax::SecondFraction{}}},
                          {"5E-1", std::pair{0, ax::SecondFraction{5, 1}}},
                          {"0.5", std::pair{0, ax::SecondFraction{5, 1}}},
                          {"-0.0", std::pair{0, ax::SecondFraction{}}},
                          {"59.9999999", std::pair{59, ax::SecondFraction{9999999, 7}}},
                          {"0.0125D1", std::pair{0, ax::SecondFraction{125, 3}}},
                          {"60.0", std::nullopt},
                          {"100", std::nullopt},
                          {"-1.0", std::nullopt},
                          {".", std::nullopt},
                          {"1E", std::nullopt}};
    for (const Case& c : cases) {
        char line[64];
        // The five integer fields take 30 columns and the seconds the next 13, right-aligned as in
        // the F13.7 column of the format.
        std::snprintf(line, sizeof line, "  2020     1     1     0     0%13s", c.second);
        auto p = ax::Antex::parse(block(rec(line, "VALID FROM")));
        ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.second;
        if (!p) {
            EXPECT_EQ(p.error().field, "second");
            continue;
        }
        const auto& from = *p->antennas.begin()->second.valid_from;
        EXPECT_EQ(from.second, c.expected->first) << c.second;
        EXPECT_EQ(from.fraction, c.expected->second) << c.second;
    }
    struct FieldCase {
        const char* line;
        const char* field;
    };
    // The error names the field at fault. The 29th is in range for a day but not in that February,
    // so the day is blamed and not the month.
    for (const FieldCase& c : {FieldCase{"  2023     2    29     0     0    0.0", "day"},
                               FieldCase{"  2023    13     1     0     0    0.0", "month"},
                               FieldCase{"  12.5     1     1     0     0    0.0", "year"}}) {
        auto p = ax::Antex::parse(block(rec(c.line, "VALID UNTIL")));
        ASSERT_FALSE(p) << c.line;
        EXPECT_EQ(p.error().field, c.field);
        EXPECT_EQ(p.error().record, "VALID UNTIL");
    }
}

TEST(AntexReader, SectionsAndRows) {
    // Offsets by one multiplication; a gap keeps the slot's zenith.
    auto p = parse_ok(block(kGrid + section("G01", "   NOAZI    1.00            3.00\n")));
    const ax::Frequency& f = p.antennas.begin()->second.frequencies.at(0);
    EXPECT_EQ(f.pco_m, (ax::Neu{1.55 * 0.001, -0.10 * 0.001, 90.00 * 0.001}));
    ASSERT_EQ(f.pcv_samples.size(), 2u);
    EXPECT_EQ(f.pcv_samples[1].zenith_deg, 10.0);

    struct Refusal {
        std::string text;
        AntexErrorKind kind;
        std::string reason;
    };
    const Refusal refusals[] = {
        {block(kGrid + section("G01", "   NOAZI    1.00\n   NOAZI    2.00\n")), AntexErrorKind::DegenerateGrid,
         "NOAZI row repeats zenith index 0 already filled in this section"},
        {block(rec("     0.0  90.0   0.0", "ZEN1 / ZEN2 / DZEN") + section("G01", "   NOAZI    1.00    2.00\n")),
         AntexErrorKind::DegenerateGrid, "NOAZI row has a value at zenith index 1 but DZEN 0 is not positive (the ZEN1 / ZEN2 / DZEN record of line 3, "
         "in the antenna's lines 1-6)"},
        {block(section("G01", "   NOAZI    1.00\n")), AntexErrorKind::DegenerateGrid,
         "PCV row precedes the ZEN1 / ZEN2 / DZEN record (none stands in the antenna's lines 1-5)"},
        {block(kGrid + rec("   G01", "START OF FREQUENCY") + rec("   G01", "END OF FREQUENCY")),
         AntexErrorKind::MissingPco, ""},
        {block(kGrid + section("G01", "", "      x")), AntexErrorKind::InvalidField, ""},
    };
    for (const Refusal& r : refusals) {
        auto q = ax::Antex::parse(r.text);
        ASSERT_FALSE(q) << r.text;
        EXPECT_EQ(q.error().kind, r.kind);
        EXPECT_EQ(q.error().reason, r.reason);
        // Every refusal of the reader names the line it was met at.
        EXPECT_TRUE(q.error().line.has_value()) << r.text;
    }

    // Rows 0 and 360 (and 0 and -0) are different rows; a bad value or head
    // drops only itself.
    auto rows = parse_ok(block(kGrid + section("G01", azimuth_row(0.0, 1) + azimuth_row(360.0, 2) +
                                                          azimuth_row(-0.0, 3) + "   NOAZI    x.xx    2.00\n" +
                                                          "     abc    1.00\n")));
    // Three azimuth rows of 19 values, plus the one good NOAZI value. The unreadable value and the
    // unreadable row head make the two skips.
    EXPECT_EQ(rows.antennas.begin()->second.frequencies[0].pcv_samples.size(), 3u * 19u + 1u);
    EXPECT_EQ(rows.diagnostics.skip_count(), 2u);

    // A row given on two lines fills on the second the indexes the first
    // left; past the 64th field indexes are still told apart.
    const std::string grid1 = rec("     0.0  90.0   1.0", "ZEN1 / ZEN2 / DZEN");
    std::string wide_row = "   NOAZI";
    // 91 values for a grid of one degree, with index 70 left blank so that the second line has one
    // slot it may fill. The helper below shifts a value by eight columns per index to reach a
    // given slot.
    for (int k = 0; k < 91; ++k) wide_row += k == 70 ? "        " : "    1.00";
    const auto at_index = [](int k, const char* value) { return "   NOAZI" + std::string(8 * k, ' ') + value + "\n"; };
    auto wide = parse_ok(block(grid1 + section("G01", wide_row + "\n" + at_index(70, "    2.00"))));
    const auto& wide_samples = wide.antennas.begin()->second.frequencies.at(0).pcv_samples;
    ASSERT_EQ(wide_samples.size(), 91u);
    // The value added by the second line is the last sample, so samples stay in the order read and
    // are not sorted by zenith.
    EXPECT_EQ(wide_samples[90].zenith_deg, 70.0);
    EXPECT_EQ(wide_samples[90].value_m, 2.00 * 0.001);
    for (const int k : {3, 66}) {
        auto repeat = ax::Antex::parse(block(grid1 + section("G01", wide_row + "\n" + at_index(k, "    2.00"))));
        ASSERT_FALSE(repeat);
        EXPECT_EQ(repeat.error().reason, "NOAZI row repeats zenith index " + std::to_string(k) +
                                             " already filled in this section");
        EXPECT_EQ(repeat.error().line, 7u);
    }

    // RMS sections attach to the latest free section of their code.
    const std::string rms = rec("   G01", "START OF FREQ RMS") + "   NOAZI    0.10\n" + rec("   G01", "END OF FREQ RMS");
    // Two sections and three RMS blocks of one code: the first RMS goes to the second section, the
    // next to the first section, and the third finds none free and is skipped with a diagnostic.
    auto r = parse_ok(block(kGrid + section("G01", "") + section("G01", "") + rms + rms + rms));
    const auto& freqs = r.antennas.begin()->second.frequencies;
    ASSERT_TRUE(freqs[0].rms && freqs[1].rms);
    // This RMS block has no NORTH / EAST / UP record. That is allowed and leaves the offset unset,
    // whereas a frequency section without one is refused.
    EXPECT_FALSE(freqs[1].rms->pco_m);
    EXPECT_EQ(r.diagnostics.skip_count(), 1u);
}

// The two G01 sections differ in nothing but the sign of a zero. Plain equality calls them equal,
// but frequency_sync_eq does not, and the lookup reports them as ambiguous. The G02 sections are
// identical, so the first of them is returned.
TEST(AntexQueries, FrequencyLookup) {
    auto p = parse_ok(block(kGrid + section("G01", "   NOAZI    0.00\n") + section("G01", "   NOAZI   -0.00\n") +
                            section("G02", "") + section("G02", "")));
    const ax::Antenna& a = p.antennas.begin()->second;
    auto amb = a.frequency("G01");
    ASSERT_FALSE(amb);
    EXPECT_EQ(amb.error(), ax::AntexError::ambiguous_frequency(a.id, "G01", 2));
    EXPECT_EQ(*a.frequency("G02 "), &a.frequencies[2]);
    auto unknown = a.frequency(" X99");
    ASSERT_FALSE(unknown);
    // Codes are trimmed for matching, but the error keeps the text as the caller gave it, leading
    // blank included.
    EXPECT_EQ(unknown.error().frequency, " X99");
    EXPECT_TRUE(a.frequencies[0] == a.frequencies[1]);
    EXPECT_FALSE(ax::frequency_sync_eq(a.frequencies[0], a.frequencies[1]));
}

// Four sections cover the row layouts: NOAZI alone, NOAZI with rows from 0 to 360, rows that stop
// at 355, and a single azimuth row. Each azimuth row holds its own azimuth in millimetres, except
// in the last section, which holds 7.
TEST(AntexQueries, PcvInterpolation) {
    std::string az_rows, az_rows_open;
    for (int az = 0; az <= 360; az += 5) {
        az_rows += azimuth_row(az, az);
        if (az < 360) az_rows_open += azimuth_row(az, az);
    }
    auto p = parse_ok(block(kGrid + section("G01", noazi_row()) + section("G02", noazi_row() + az_rows) +
                            section("G03", az_rows_open) + section("G04", azimuth_row(10.0, 7))));
    const ax::Antenna& a = p.antennas.begin()->second;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halfway between 0 mm at zenith 0 and 1 mm at zenith 5, so 0.5 mm or 0.0005 m.
    EXPECT_DOUBLE_EQ(*a.pcv("G01", 2.5, std::nullopt), 0.0005);
    EXPECT_EQ(*a.pcv("G01", 90.0, std::nullopt), 18 * 0.001);
    EXPECT_EQ(*a.pcv("G01", -0.0, std::nullopt), 0.0);
    // With no azimuth rows in the section, a given azimuth is ignored and the NOAZI row answers.
    EXPECT_EQ(*a.pcv("G01", 2.5, 123.0), *a.pcv("G01", 2.5, std::nullopt));
    // Azimuths are wrapped into one turn first: 362.5 becomes 2.5, between the rows of 0 and 5 mm,
    // and -2.5 becomes 357.5, between 355 and 360 mm.
    EXPECT_DOUBLE_EQ(*a.pcv("G02", 10.0, 362.5), 0.0025);
    EXPECT_DOUBLE_EQ(*a.pcv("G02", 10.0, -2.5), 0.3575);
    // With no row at 360 the bracket closes over north, from 355 back to 0, giving (355 + 0) / 2 =
    // 177.5 mm.
    EXPECT_DOUBLE_EQ(*a.pcv("G03", 10.0, 357.5), (0.355 + 0.0) / 2);
    EXPECT_EQ(*a.pcv("G04", 10.0, 200.0), 0.007);

    struct Refusal {
        const char* code;
        double zenith;
        std::optional<double> azimuth;
        ax::AntexError error;
    };
    // Pairs of faults fix the order of the checks: code X does not exist, yet the bad zenith is
    // reported. The upper zenith limit has no tolerance. G03 has azimuth rows but no NOAZI row, so
    // asking it without an azimuth finds nothing to read.
    const Refusal refusals[] = {
        {"G01", 90.0000001, std::nullopt, ax::AntexError::invalid_input("zenith_deg", "out of range")},
        {"X", nan, std::nullopt, ax::AntexError::invalid_input("zenith_deg", "not finite")},
        {"X", 100.0, std::nullopt, ax::AntexError::invalid_input("zenith_deg", "out of range")},
        {"G03", 10.0, std::nullopt, ax::AntexError::empty_pcv_grid(a.id, "G03")},
        {"G02", 10.0, nan, ax::AntexError::invalid_input("azimuth_deg", "not finite")},
        {"G02", 10.0, std::numeric_limits<double>::infinity(), ax::AntexError::invalid_input("azimuth_deg", "not finite")},
    };
    for (const Refusal& r : refusals) {
        auto v = a.pcv(r.code, r.zenith, r.azimuth);
        ASSERT_FALSE(v) << r.code << " " << r.zenith;
        EXPECT_EQ(v.error(), r.error);
    }
}

// Azimuth wraps and zenith does not. Outside the listed azimuths the bracket runs from the last to
// the first, whether the angle lies above (300) or below (10). An exact hit returns the same
// azimuth twice, a bracket of zero width that callers must not divide by. Zeniths beyond the ends
// take the end value.
TEST(AntennaInterpolation, BracketAndZenith) {
    namespace an = veldrian_core::antenna;
    const double four[] = {0, 90, 180, 270};
    const double two[] = {90, 180};
    const double hit[] = {0, 90};
    EXPECT_EQ(an::azimuth_bracket(four, 300), (std::pair<double, double>{270, 0}));
    EXPECT_EQ(an::azimuth_bracket(two, 10), (std::pair<double, double>{180, 90}));
    EXPECT_EQ(an::azimuth_bracket(hit, 90), (std::pair<double, double>{90, 90}));
    const std::vector<std::pair<double, double>> rows{{0, 1}, {10, 3}};
    EXPECT_FALSE(an::interpolate_zenith_sorted({}, 1.0));
    EXPECT_EQ(an::interpolate_zenith_sorted(rows, 5), 2.0);
    EXPECT_EQ(an::interpolate_zenith_sorted(rows, -1), 1.0);
    EXPECT_EQ(an::interpolate_zenith_sorted(rows, 20), 3.0);
}

// Two failures are kept apart: a byte that can never start a sequence, as in the second byte of a
// gzip file, and a three-byte sequence cut off at the end of the text. The index is that of the
// first bad byte.
TEST(Utf8Check, DecoderTexts) {
    EXPECT_FALSE(veldrian_core::format::utf8_error("ANTEX \xc3\xa9"));
    EXPECT_EQ(veldrian_core::format::utf8_error("\x1f\x8b\x08"), "invalid utf-8 sequence of 1 bytes from index 1");
    EXPECT_EQ(veldrian_core::format::utf8_error("abc\xe2\x82"), "incomplete utf-8 byte sequence from index 3");
}

// One high byte anywhere in a block, on either side of the 32-byte folds,
// makes it not ASCII.
TEST(Utf8Check, AllAsciiSeesEveryByte) {
    // Lengths on both sides of a 32-byte block, plus the empty text, which counts as ASCII.
    for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 64u, 95u}) {
        std::string text(n, 'a');
        EXPECT_TRUE(veldrian_core::format::all_ascii(text));
        for (std::size_t i = 0; i < n; ++i) {
            // 0x80 is the lowest byte that is not ASCII and 0x7f the highest that is. The letter
            // is put back afterwards so that one byte at a time differs.
            text[i] = '\x80';
            EXPECT_FALSE(veldrian_core::format::all_ascii(text)) << n << " " << i;
            text[i] = '\x7f';
            EXPECT_TRUE(veldrian_core::format::all_ascii(text)) << n << " " << i;
            text[i] = 'a';
        }
    }
}

}  // namespace

namespace {

// Maps a double to an unsigned key in numeric order. Negative values have all bits inverted, so
// larger magnitudes sort lower; the others get the top bit set and land above them. -0.0 becomes
// 0x7fff... and 0.0 becomes 0x8000..., so the two are distinct neighbours, which operator< cannot
// tell apart.
std::uint64_t total_order(double v) {
    const auto b = std::bit_cast<std::uint64_t>(v);
    return (b >> 63) != 0 ? ~b : (b | (std::uint64_t{1} << 63));
}

// Rows grouped and sorted the plain way: a map by azimuth bits, stable sorts.
ax::PcvRows rows_by_map(const std::vector<ax::PcvSample>& samples) {
    ax::PcvRows out;
    std::map<std::uint64_t, std::pair<double, std::vector<std::pair<double, double>>>> rows;
    for (const ax::PcvSample& s : samples) {
        if (s.grid == ax::PcvGrid::NoAzimuth) {
            out.no_azimuth.emplace_back(s.zenith_deg, s.value_m);
            continue;
        }
        // The flag is set before the azimuth is looked at: a sample of the azimuth grid without an
        // azimuth marks the grid as present but joins no row.
        out.has_azimuth_grid = true;
        if (!s.azimuth_deg) continue;
        auto& row = rows.try_emplace(total_order(*s.azimuth_deg), *s.azimuth_deg, std::vector<std::pair<double, double>>{})
                        .first->second;
        row.second.emplace_back(s.zenith_deg, s.value_m);
    }
    const auto by_zenith = [](const auto& a, const auto& b) { return total_order(a.first) < total_order(b.first); };
    std::stable_sort(out.no_azimuth.begin(), out.no_azimuth.end(), by_zenith);
    for (auto& [key, row] : rows) {
        std::stable_sort(row.second.begin(), row.second.end(), by_zenith);
        out.azimuths.push_back(row.first);
        out.azimuth_values.insert(out.azimuth_values.end(), row.second.begin(), row.second.end());
        // Ends are running totals into the one shared value list: rows of 2 and 3 samples give 2
        // and 5, and a row starts where the previous one ends.
        out.row_end.push_back(out.azimuth_values.size());
    }
    return out;
}

// Flattens the pairs to bit patterns, because comparing doubles would let a -0.0 pass for a 0.0.
std::vector<std::uint64_t> bits_of(const std::vector<std::pair<double, double>>& values) {
    std::vector<std::uint64_t> out;
    for (const auto& [z, v] : values) {
        out.push_back(std::bit_cast<std::uint64_t>(z));
        out.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return out;
}

}  // namespace

// Rows in file order take the one-pass path, any other order the general
// one; both must give the rows grouped and sorted as a map and stable sorts do.
TEST(AntexPcvRows, AgreeWithAPlainGroupingInEveryOrder) {
    // A fixed seed makes a failing trial number repeatable.
    std::mt19937_64 rng(65);
    const double azimuths[] = {0.0, -0.0, 5.0, 10.0, 360.0};
    const double zeniths[] = {0.0, -0.0, 5.0, 10.0, 15.0};
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<ax::PcvSample> samples;
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            ax::PcvSample s;
            // 0 gives a NOAZI sample, 1 an azimuth sample that lacks its azimuth, and 2 to 5 a
            // complete one. The choice lists hold both zeros, and up to 29 samples drawn from so
            // few angles make duplicates common.
            const auto pick = rng() % 6;
            s.grid = pick == 0 ? ax::PcvGrid::NoAzimuth : ax::PcvGrid::Azimuth;
            if (pick > 1) s.azimuth_deg = azimuths[rng() % 5];
            s.zenith_deg = zeniths[rng() % 5];
            // The value is the input position, so duplicates that come out in the wrong order are
            // seen.
            s.value_m = static_cast<double>(i);
            samples.push_back(s);
        }
        // Half the trials in file order: rows together, ascending azimuth.
        if (trial % 2 == 0) {
            std::stable_sort(samples.begin(), samples.end(), [](const ax::PcvSample& a, const ax::PcvSample& b) {
                // Samples without an azimuth get key 0, below the key of any azimuth used here,
                // and so come first. Zeniths within a row remain unsorted.
                const auto key = [](const ax::PcvSample& s) { return s.azimuth_deg ? total_order(*s.azimuth_deg) : 0; };
                return key(a) < key(b);
            });
        }
        const ax::PcvRows got = ax::make_pcv_rows(samples);
        const ax::PcvRows want = rows_by_map(samples);
        ASSERT_EQ(got.has_azimuth_grid, want.has_azimuth_grid) << trial;
        ASSERT_EQ(bits_of(got.no_azimuth), bits_of(want.no_azimuth)) << trial;
        ASSERT_EQ(bits_of(got.azimuth_values), bits_of(want.azimuth_values)) << trial;
        ASSERT_EQ(got.row_end, want.row_end) << trial;
        ASSERT_EQ(got.azimuths.size(), want.azimuths.size()) << trial;
        for (std::size_t r = 0; r < got.azimuths.size(); ++r) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got.azimuths[r]), std::bit_cast<std::uint64_t>(want.azimuths[r]));
        }
    }
}

// Values written the usual way (blanks, sign, digits, point, digits) are read
// in place; the same values behind a tab take the general reader. Both must
// give the same samples, bit for bit.
TEST(AntexPcvRows, UsualFieldsReadAsTheGeneralReaderReadsThem) {
    std::mt19937_64 rng(65);
    std::string usual = "   NOAZI";
    std::string tabbed = "   NOAZI";
    for (int i = 0; i <= 18; ++i) {
        char buf[16];
        const int decimals = 1 + static_cast<int>(rng() % 4);
        const double v = (static_cast<double>(rng() % 2000000) - 1000000.0) / 1000.0;
        // The modulus leaves room for the decimals: with 4 of them the value stays below 10 in
        // size, so -9.999 is written as -9.9990 in 7 columns. The separator put before it makes up
        // the eighth.
        std::snprintf(buf, sizeof buf, "%7.*f", decimals, std::fmod(v, std::pow(10.0, 5 - decimals)));
        usual += std::string(" ") + buf;
        // The tab replaces the blank one for one, so both rows have the same columns and differ
        // just in which reader takes them.
        tabbed += std::string("\t") + buf;
    }
    const auto read = [](const std::string& row) {
        auto p = ax::Antex::parse(block(kGrid + section("G01", row + "\n")));
        EXPECT_TRUE(p) << row;
        return p ? p->antennas.begin()->second.frequencies.at(0).pcv_samples.get() : std::vector<ax::PcvSample>{};
    };
    const auto a = read(usual);
    const auto b = read(tabbed);
    ASSERT_EQ(a.size(), 19u);
    ASSERT_EQ(b.size(), 19u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i].value_m), std::bit_cast<std::uint64_t>(b[i].value_m)) << i;
    }
}

// Whole eight-column fields near the usual shape: each reads as the strict
// number reader reads its trimmed text (times 0.001), or is skipped when
// that reader refuses it; a number the F8.2 column cannot write back is
// refused.
TEST(AntexPcvRows, FieldsNearTheUsualShapeReadAsTheStrictReaderReadsThem) {
    // These fill the eight columns as integers, but with two decimals 1234567.00 needs ten. Such a
    // value fails the whole parse, unlike an unreadable one, which is skipped.
    for (const std::string cell : {"1234567.", "9999999."}) {
        const auto p = ax::Antex::parse(block(kGrid + section("G01", "   NOAZI" + cell + "\n")));
        ASSERT_FALSE(p) << cell;
        EXPECT_NE(p.error().message().find("does not fit its F8.2 column"), std::string::npos) << p.error().message();
    }
    const char* fields[] = {"12345.67", "-1234.56", "   -0.00", "    0.12", "0000.001", ".1234567",
                            "    -.12", "   12.  ", "  1.2   ", "   1.-23", "  --1.23", "  - 1.23", "1.2.3456",
                            "1-2.3456", " 12 3.45", "  +1.23 ", "   1e2.0", "   -1.5-"};
    for (const std::string field : fields) {
        // Limits the cell to its own eight columns, so a longer entry in the table could not spill
        // into the next slot.
        const std::string cell = field.substr(0, 8);
        auto p = ax::Antex::parse(block(kGrid + section("G01", "   NOAZI" + cell + "\n")));
        ASSERT_TRUE(p) << cell;
        const auto& samples = p->antennas.begin()->second.frequencies.at(0).pcv_samples;
        std::string_view text = cell;
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        // The expected outcome is taken from the strict reader at run time and not listed, so the
        // table can grow freely. Just the outer blanks are trimmed; a blank inside, as in "-
        // 1.23", is left for the strict reader to judge.
        const auto want = veldrian_core::validate::strict_f64(text, "antex pcv value");
        if (!want) {
            EXPECT_TRUE(samples.empty()) << cell;
            EXPECT_NE(p->diagnostics.skip_count(), 0u) << cell;
            continue;
        }
        ASSERT_EQ(samples.size(), 1u) << cell;
        // Scaled with the same multiplication as the reader uses, so the bits must agree,
        // including the sign of "-0.00".
        EXPECT_EQ(std::bit_cast<std::uint64_t>(samples[0].value_m), std::bit_cast<std::uint64_t>(*want * 0.001)) << cell;
    }
}
