// ANTEX writer: the single-field checks, the PCV row encoder, the validity
// instants and the product-level refusals of hand-built products that no
// reader would produce.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "antex/antex.hpp"
#include "antex/writer.hpp"

namespace {

namespace ax = veldrian_core::antex;
using ax::AntexErrorKind;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Hands back field and reason as one pair, so a single comparison checks both, and asserts the
// Unwritable kind at every use. EXPECT does not stop the function, and reading error() from a
// result that holds a value is undefined, hence the early return of an empty pair after the
// failure is recorded.
template <class T>
std::pair<std::string, std::string> refusal(const std::expected<T, ax::AntexError>& r) {
    EXPECT_FALSE(r.has_value());
    if (r) return {};
    EXPECT_EQ(r.error().kind, AntexErrorKind::Unwritable);
    return {r.error().field, r.error().reason};
}

using Pair = std::pair<std::string, std::string>;

// The field is six columns with one decimal: "1000.0" fills it exactly and "10000.0" needs seven.
TEST(AntexFieldChecks, F61) {
    EXPECT_EQ(*ax::validate_f6_1("dazi_deg", 5.0), "   5.0");
    EXPECT_EQ(*ax::validate_f6_1("dazi_deg", 1000.0), "1000.0");
    // Negative zero is accepted here with its sign kept, since dropping the sign would change the
    // bits read back. A sample zenith of -0.0 is refused as negative in the row tests, so the two
    // checks do not treat the sign alike.
    EXPECT_EQ(*ax::validate_f6_1("dazi_deg", -0.0), "  -0.0");
    EXPECT_EQ(refusal(ax::validate_f6_1("dazi_deg", 10000.0)),
              Pair("dazi_deg", "value 10000 exceeds F6.1 field width: \"10000.0\""));
    // 0.05 prints as "0.1" at one decimal, and 0.1 does not read back as 0.05. The refusal quotes
    // the padded text so the loss is visible.
    EXPECT_EQ(refusal(ax::validate_f6_1("zenith_step_deg", 0.05)),
              Pair("zenith_step_deg", "value 0.05 loses precision when formatted as F6.1 (\"   0.1\")"));
    EXPECT_EQ(refusal(ax::validate_f6_1("dazi_deg", -0.5)), Pair("dazi_deg", "value -0.5 is negative"));
    EXPECT_EQ(refusal(ax::validate_f6_1("dazi_deg", kInf)), Pair("dazi_deg", "value is not finite"));
    // The full message puts the field name between a fixed prefix and the reason; the other checks
    // compare only those two parts.
    EXPECT_EQ(ax::validate_f6_1("dazi_deg", 0.05).error().message(),
              "cannot serialize ANTEX dazi_deg: value 0.05 loses precision when formatted as F6.1 (\"   0.1\")");
}

TEST(AntexFieldChecks, PcvAndPco) {
    // The expected metres are spelled as a product because reading multiplies the millimetre text
    // by 0.001. A literal such as 0.00123 may differ from that product in its last bit, and the
    // check compares exact values.
    EXPECT_EQ(*ax::validate_pcv_f8_2(1.23 * 0.001), "    1.23");
    EXPECT_EQ(*ax::validate_pcv_f8_2(-0.50 * 0.001), "   -0.50");
    EXPECT_EQ(*ax::validate_pcv_f8_2(-0.0), "   -0.00");
    // 0.001234 m is 1.234 mm, which prints as "1.23" and would read back as 0.00123 m.
    EXPECT_EQ(refusal(ax::validate_pcv_f8_2(0.001234)),
              Pair("pcv_samples", "PCV sample 0.001234 m loses precision when formatted as F8.2 mm (\"    1.23\")"));
    // 100 m becomes 100000 mm, whose text "100000.00" has nine characters for eight columns. The
    // message gives the value in millimetres here, but in metres when precision is lost.
    EXPECT_EQ(refusal(ax::validate_pcv_f8_2(100.0)),
              Pair("pcv_samples", "PCV sample 100000 mm exceeds F8.2 field width: \"100000.00\""));
    EXPECT_EQ(refusal(ax::validate_pcv_f8_2(std::numeric_limits<double>::quiet_NaN())), Pair("pcv_samples", "PCV sample value is not finite"));
    EXPECT_EQ(*ax::validate_pco_f10_2("north", 1.55 * 0.001), "      1.55");
    EXPECT_EQ(refusal(ax::validate_pco_f10_2("up", 1.0e5)),
              Pair("pco_m", "PCO up 100000000 mm exceeds F10.2 field width: \"100000000.00\""));
    EXPECT_EQ(refusal(ax::validate_pco_f10_2("east", -kInf)), Pair("pco_m", "PCO east component is not finite"));
    // Every millimetre text with two decimals that fits survives the round trip.
    for (int mm = -99999; mm <= 99999; mm += 7) {
        // The counter is in hundredths of a millimetre, so the range is -999.99 to 999.99 mm and
        // fits both widths. Dividing first gives the same double as parsing the decimal text, and
        // the multiplication then repeats the reader's step.
        const double value_m = (mm / 100.0) * 0.001;
        EXPECT_TRUE(ax::validate_pco_f10_2("north", value_m).has_value()) << mm;
        EXPECT_TRUE(ax::validate_pcv_f8_2(value_m).has_value()) << mm;
    }
}

// The fixed-decimal text by the general formatter, kept when reading it back
// gives the same bits; the checks must agree with it on every value.
// `unit` is 0.001 for millimetre fields (written x × 1000, read × 0.001) or 1.
std::optional<std::string> reference(double x, double unit, std::size_t width, int decimals) {
    // The largest double has 309 digits before the point, so 400 characters also hold a sign, the
    // point and the decimals.
    char buf[400];
    const double shown = unit == 1.0 ? x : x * 1000.0;
    const auto r = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed, decimals);
    std::string t(buf, r.ptr);
    // Too wide and lossy both give nullopt: the comparison only needs to know whether the value is
    // writable, not why.
    if (t.size() > width) return std::nullopt;
    double back = 0.0;
    std::from_chars(t.data(), t.data() + t.size(), back);
    if (unit != 1.0) back *= unit;
    // Comparing bits rather than using == keeps -0.0 and 0.0 apart, so a text that lost the sign
    // would count as a mismatch.
    if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(x)) return std::nullopt;
    return std::string(width - t.size(), ' ') + t;
}

// Compares the three numeric checks with the plain formatter on 100000 values. Millimetre values
// reach 99999.99, so some overflow the eight-column field while the ten-column field has room for
// all of them, which exercises width refusals as well as precision refusals. The fixed seed
// repeats the same random engine sequence on every run.
TEST(AntexFieldChecks, AgreeWithGeneralFormatterNearTiesToo) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> mm(-9999999, 9999999);
    std::uniform_real_distribution<double> any(-2.0e4, 2.0e4);
    for (int i = 0; i < 20000; ++i) {
        const double stated = mm(rng) / 100.0;
        // Values read from two-decimal texts, values one ulp off them, values
        // a third of a step off (three decimals of millimetres) and half-way
        // ties, which the general path must decide.
        const double candidates[] = {stated * 0.001, std::nextafter(stated * 0.001, 1.0),
                                     (stated + 0.005) * 0.001, (stated + 0.0033) * 0.001, any(rng) * 0.001};
        // ASSERT ends the test at the first disagreement, and the equal has_value() results are
        // what make the dereferences below valid: once the reference has a text, the check has one
        // too.
        for (double v : candidates) {
            const auto pcv = ax::validate_pcv_f8_2(v);
            const auto want8 = reference(v, 0.001, 8, 2);
            ASSERT_EQ(pcv.has_value(), want8.has_value()) << v;
            if (want8) {
                ASSERT_EQ(*pcv, *want8) << v;
            }
            const auto pco = ax::validate_pco_f10_2("north", v);
            const auto want10 = reference(v, 0.001, 10, 2);
            ASSERT_EQ(pco.has_value(), want10.has_value()) << v;
            if (want10) {
                ASSERT_EQ(*pco, *want10) << v;
            }
            // The absolute value is needed because validate_f6_1 refuses negative degrees, a rule
            // the reference does not have; -0.5 would otherwise count as a disagreement. The
            // factor 100 spreads the values up to about 10000, around the point where six columns
            // run out: 0.05 m becomes 5 degrees.
            const double deg = std::fabs(v) * 100.0;
            const auto f61 = ax::validate_f6_1("dazi_deg", deg);
            const auto want6 = reference(deg, 1.0, 6, 1);
            ASSERT_EQ(f61.has_value(), want6.has_value()) << deg;
            if (want6) {
                ASSERT_EQ(*f61, *want6) << deg;
            }
        }
    }
}

// The boolean decides whether leading blanks are allowed: " Geo++" passes with true and is refused
// with false. Trailing whitespace is refused even with true, because the reader would trim it and
// the text would come back changed.
TEST(AntexFieldChecks, Texts) {
    EXPECT_TRUE(ax::validate_text(" Geo++", 20, true, "calibrations").has_value());
    EXPECT_EQ(refusal(ax::validate_text(" Geo++", 20, false, "reference_antenna_type")),
              Pair("reference_antenna_type", "\" Geo++\" has whitespace the reader trims"));
    EXPECT_EQ(refusal(ax::validate_text("Geo++ ", 20, true, "calibrations")),
              Pair("calibrations", "\"Geo++ \" has whitespace the reader trims"));
    // A no-break space counts as trimmed whitespace too, so the rule is wider than ASCII blanks.
    // The message shows it escaped, as it would be invisible otherwise.
    EXPECT_EQ(refusal(ax::validate_text("note\u00a0", 60, true, "comments")),
              Pair("comments", "\"note\\u{a0}\" has whitespace the reader trims"));
    // A text of exactly the field width is accepted; one more character is refused rather than
    // cut.
    EXPECT_TRUE(ax::validate_text(std::string(20, 'x'), 20, false, "id").has_value());
    EXPECT_EQ(refusal(ax::validate_text(std::string(21, 'x'), 20, false, "id")),
              Pair("id", "\"" + std::string(21, 'x') + "\" is longer than its 20-column field"));
    // A line break inside a text would split its record in two.
    EXPECT_EQ(refusal(ax::validate_text("a\nb", 60, true, "comments")),
              Pair("comments", "\"a\\nb\" contains a line break"));
    // Empty text is valid for a comment, but an empty SINEX code is refused, so that emptiness
    // rule belongs to validate_sinex_code.
    EXPECT_TRUE(ax::validate_text("", 60, true, "comments").has_value());
    EXPECT_EQ(refusal(ax::validate_sinex_code("")), Pair("sinex_code", "SINEX code is empty"));
    EXPECT_EQ(refusal(ax::validate_sinex_code(std::string(61, 'S'))).second,
              "\"" + std::string(61, 'S') + "\" is longer than its 60-column field");
}

// Zenith is in degrees and the value in metres, so 0.001 appears as "1.00" in a row.
ax::PcvSample noazi(double zenith, double value_m) { return {ax::PcvGrid::NoAzimuth, std::nullopt, zenith, value_m}; }
ax::PcvSample az(double azimuth, double zenith, double value_m) {
    return {ax::PcvGrid::Azimuth, azimuth, zenith, value_m};
}

// Grid index k stands for zenith 5k, so ZEN1 to ZEN2 covers the 19 indexes 0 to 18.
const ax::ZenithGrid kGrid{0.0, 90.0, 5.0};

// Passes the samples on in the given order, which matters because encode_rows refuses wrong orders
// instead of sorting. Text already written to the buffer is dropped when the encoder refuses.
std::expected<std::string, ax::AntexError> rows(std::vector<ax::PcvSample> s,
                                                std::optional<ax::ZenithGrid> grid = kGrid) {
    std::string out;
    auto r = ax::encode_rows(grid, s, out);
    if (!r) return std::unexpected(r.error());
    return out;
}

TEST(AntexRows, LayoutOfRows) {
    // With no samples a missing grid is accepted and nothing is written; the same missing grid is
    // refused once a sample is present.
    EXPECT_EQ(*rows({}, std::nullopt), "");
    std::vector<ax::PcvSample> full;
    for (int k = 0; k <= 18; ++k) full.push_back(noazi(5.0 * k, 0.001));
    const std::string line = *rows(full);
    // Eight columns of row label, nineteen values of eight columns and the newline.
    EXPECT_EQ(line.size(), 8u + 19u * 8u + 1u);
    EXPECT_EQ(line.substr(0, 16), "   NOAZI    1.00");
    // A gap stays a blank slot and a short row runs on to ZEN2.
    EXPECT_EQ(*rows({noazi(0.0, 0.001), noazi(10.0, 0.002)}),
              "   NOAZI    1.00            2.00" + std::string(16 * 8, ' ') + "\n");
    // A row longer than the grid is written to its last value.
    EXPECT_EQ(rows({noazi(100.0, 0.0)})->size(), 8u + 21u * 8u + 1u);
    // Azimuths 0 and 360 stay separate rows and are not folded into one direction. ZEN1 equal to
    // ZEN2 gives a grid of one slot, so each row carries a single value.
    EXPECT_EQ(*rows({az(0.0, 0.0, 0.001), az(360.0, 0.0, 0.002)}, ax::ZenithGrid{0.0, 0.0, 5.0}),
              "     0.0    1.00\n   360.0    2.00\n");
    EXPECT_EQ(*rows({noazi(0.0, 0.0), az(5.0, 0.0, 0.0)}, ax::ZenithGrid{0.0, 0.0, 5.0}),
              "   NOAZI    0.00\n     5.0    0.00\n");
}

// Many of these refusals protect the order of the sample vector. Rows are read back grouped by
// azimuth with rising zenith, so a split azimuth, a late NOAZI sample, a duplicate or a backward
// step could not return as the same vector.
TEST(AntexRows, Refusals) {
    struct Case {
        std::vector<ax::PcvSample> samples;
        std::optional<ax::ZenithGrid> grid;
        Pair expected;
    };
    // The off-grid pair shows how the nearest index is picked: 2.4999999 / 5 is just under 0.5 and
    // rounds to index 0, so the message names zenith 0, while 2.5 / 5 is exactly 0.5 and rounds up
    // to index 1, zenith 5. For zenith 1000000 the index would be 200000, far above the limit of
    // 1999.
    const std::vector<Case> cases = {
        {{noazi(0.0, 0.0)}, std::nullopt,
         {"zenith_grid", "PCV samples are present without a ZEN1 / ZEN2 / DZEN record"}},
        {{noazi(0.0, 0.0)}, ax::ZenithGrid{0.0, 90.0, 0.0},
         {"zenith_step_deg", "positive zenith step required when PCV samples are present, found 0"}},
        {{noazi(2.4999999, 0.0)}, kGrid,
         {"pcv_samples",
          "sample zenith 2.4999999 is off-grid; does not match reader reconstruction formula ZEN1 + k * DZEN (0)"}},
        {{noazi(2.5, 0.0)}, kGrid,
         {"pcv_samples",
          "sample zenith 2.5 is off-grid; does not match reader reconstruction formula ZEN1 + k * DZEN (5)"}},
        {{noazi(-0.0, 0.0)}, kGrid, {"pcv_samples", "sample zenith_deg -0 is negative"}},
        {{noazi(5.0, 0.0)}, ax::ZenithGrid{10.0, 90.0, 5.0}, {"pcv_samples", "sample zenith_deg 5 is below ZEN1 10"}},
        {{noazi(kInf, 0.0)}, kGrid, {"pcv_samples", "sample zenith_deg is not finite"}},
        {{noazi(0.0, kInf)}, kGrid, {"pcv_samples", "sample value_m is not finite"}},
        {{noazi(1.0e6, 0.0)}, kGrid,
         {"pcv_samples", "sample zenith_deg 1000000 exceeds maximum representable decimal grid index 1999"}},
        {{az(0.05, 0.0, 0.0)}, kGrid,
         {"azimuth_deg", "azimuth 0.05 loses precision when formatted as F8.1 (\"     0.1\")"}},
        {{az(1.0e7, 0.0, 0.0)}, kGrid,
         {"azimuth_deg", "azimuth 10000000 exceeds F8.1 field width: \"10000000.0\""}},
        {{az(5.0, 0.0, 0.0), az(10.0, 0.0, 0.0), az(5.0, 5.0, 0.0)}, kGrid,
         {"pcv_samples", "non-contiguous/split rows for azimuth 5; vector order cannot be preserved"}},
        {{az(5.0, 0.0, 0.0), noazi(0.0, 0.0)}, kGrid,
         {"pcv_samples", "NOAZI sample appears after azimuth-dependent samples; vector order cannot be preserved"}},
        {{az(5.0, 5.0, 0.0), az(5.0, 5.0, 0.0)}, kGrid,
         {"pcv_samples", "duplicate azimuth 5 sample at grid index 1 (zenith 5)"}},
        {{az(5.0, 10.0, 0.0), az(5.0, 5.0, 0.0)}, kGrid,
         {"pcv_samples", "azimuth 5 samples out of order: index 1 (zenith 5) after 2"}},
        {{noazi(5.0, 0.0), noazi(5.0, 0.0)}, kGrid,
         {"pcv_samples", "duplicate NOAZI sample at grid index 1 (zenith 5)"}},
        {{noazi(10.0, 0.0), noazi(0.0, 0.0)}, kGrid,
         {"pcv_samples", "NOAZI samples out of order: index 0 (zenith 0) after 2"}},
        {{ax::PcvSample{ax::PcvGrid::Azimuth, std::nullopt, 0.0, 0.0}}, kGrid,
         {"pcv_samples", "Azimuth sample missing azimuth_deg metadata"}},
        {{ax::PcvSample{ax::PcvGrid::NoAzimuth, 5.0, 0.0, 0.0}}, kGrid,
         {"pcv_samples", "NoAzimuth sample must not have azimuth_deg set"}},
        {{noazi(0.0, 0.001234)}, kGrid,
         {"pcv_samples", "PCV sample 0.001234 m loses precision when formatted as F8.2 mm (\"    1.23\")"}},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(rows(c.samples, c.grid)), c.expected);
}

// Hour and minute are fixed at zero. The fraction is digits × 10^-scale, so digits 9999999 with
// scale 7 is 0.9999999 s.
ax::AntexDateTime instant(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t s, std::uint64_t digits,
                          std::uint64_t scale) {
    return ax::AntexDateTime{y, mo, d, 0, 0, s, ax::SecondFraction{digits, scale}};
}

// Year to minute take five fields of six columns, so the seconds start at offset 30 and have 13
// columns. The form changes with the digits needed: seven decimals when they suffice, then more
// decimals, then no leading zero, then an exponent. A value that fits none of them is refused, not
// rounded.
TEST(AntexValidity, SecondsForms) {
    EXPECT_EQ(*ax::fmt_datetime(instant(2006, 1, 1, 0, 0, 0), "valid_from"),
              "  2006     1     1     0     0    0.0000000");
    EXPECT_EQ(ax::fmt_datetime(instant(2006, 1, 1, 30, 0, 0), "valid_from")->substr(30), "   30.0000000");
    EXPECT_EQ(ax::fmt_datetime(instant(2006, 1, 1, 59, 9999999, 7), "valid_from")->substr(30), "   59.9999999");
    // Eleven decimals with one leading digit make exactly 13 characters, so the usual padding
    // disappears.
    EXPECT_EQ(ax::fmt_datetime(instant(2006, 1, 1, 5, 12345678901, 11), "valid_from")->substr(30), "5.12345678901");
    // Twelve decimals fit only because the whole second is zero and its digit can be left out. The
    // same decimals after a 5 need 14 characters and are refused below.
    EXPECT_EQ(ax::fmt_datetime(instant(2006, 1, 1, 0, 123456789012, 12), "valid_from")->substr(30), ".123456789012");
    // Written plainly this needs a point and 15 decimals, 16 columns, so the exponent form is
    // used.
    EXPECT_EQ(ax::fmt_datetime(instant(2006, 1, 1, 0, 5, 15), "valid_from")->substr(30), "       5.E-15");
    // 123 × 10^-30 is normalized to one digit before the point, giving 1.23E-28.
    EXPECT_EQ(ax::fmt_datetime(instant(2006, 1, 1, 0, 123, 30), "valid_from")->substr(30), "     1.23E-28");
    EXPECT_EQ(refusal(ax::fmt_datetime(instant(2006, 1, 1, 5, 123456789012, 12), "valid_until")),
              Pair("valid_until", "the seconds of AntexDateTime { year: 2006, month: 1, day: 1, hour: 0, minute: 0, "
                                  "second: 5, fraction: SecondFraction { digits: 123456789012, scale: 12 } } do not "
                                  "fit the 13-column F13.7 field"));
    EXPECT_EQ(refusal(ax::fmt_datetime(instant(2006, 1, 1, 30, 5, 13), "valid_from")).first, "valid_from");
    // Fourteen significant digits cannot fit 13 columns even with an exponent.
    EXPECT_EQ(refusal(ax::fmt_datetime(instant(2006, 1, 1, 0, 12345678901234, 30), "valid_from")).first,
              "valid_from");
    EXPECT_EQ(refusal(ax::fmt_datetime(instant(2006, 13, 1, 0, 0, 0), "valid_from")).second,
              "month of AntexDateTime { year: 2006, month: 13, day: 1, hour: 0, minute: 0, second: 0, fraction: "
              "SecondFraction { digits: 0, scale: 0 } } is outside the GPS calendar");
    // 2007 is not a leap year, so the day is checked against the length of its month and not just
    // against 31.
    EXPECT_EQ(refusal(ax::fmt_datetime(instant(2007, 2, 29, 0, 0, 0), "valid_from")).second.substr(0, 6), "day of");
}

// One receiver block read from text, so the maps and the order agree.
ax::Antex sample_product() {
    // Pads the content to 60 columns so that the label starts in column 61, where record labels
    // belong.
    const auto rec = [](std::string content, std::string_view label) {
        content.resize(60, ' ');
        return content + std::string(label) + "\n";
    };
    // The NOAZI row bypasses rec because value rows carry no label. It holds only two values
    // although the grid runs to 90, so the product has samples at zenith 0 and 5 only.
    std::string text = rec("     1.4            M", "ANTEX VERSION / SYST") + rec("", "END OF HEADER") +
                       rec("", "START OF ANTENNA") + rec("AOAD/M_T            NONE", "TYPE / SERIAL NO") +
                       rec("     0.0  90.0   5.0", "ZEN1 / ZEN2 / DZEN") + rec("   G01", "START OF FREQUENCY") +
                       rec("      1.55     -0.10     90.00", "NORTH / EAST / UP") + "   NOAZI    0.00    1.00\n" +
                       rec("   G01", "END OF FREQUENCY") + rec("", "END OF ANTENNA");
    auto p = ax::Antex::parse(text);
    EXPECT_TRUE(p.has_value());
    return *p;
}

// Applies `edit` to the product's block in both maps.
template <class F>
ax::Antex edited(F edit) {
    ax::Antex p = sample_product();
    // Both maps get the same edit because encode compares the public antenna with its latest
    // interval. Changing one alone could be answered by the divergence refusal instead of the one
    // under test.
    for (auto& [id, a] : p.antennas) edit(a);
    for (auto& [id, list] : p.intervals) {
        for (auto& a : list) edit(a);
    }
    return p;
}

// The encoded text is compared with a second encoding, not with the sample text: the writer pads
// the short NOAZI row out to ZEN2, so those two differ while the products are equal.
TEST(AntexEncode, WritesOwnFormBack) {
    const ax::Antex p = sample_product();
    const auto text = p.encode();
    ASSERT_TRUE(text.has_value());
    auto back = ax::Antex::parse(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, p);
    EXPECT_EQ(*back->encode(), *text);
}

TEST(AntexEncode, Refusals) {
    std::vector<std::pair<ax::Antex, Pair>> cases;
    {
        // The number beside an outer comment is how many blocks precede it; 0 puts it directly
        // after the header, which is only distinguishable when END OF HEADER is written.
        ax::Antex p = sample_product();
        p.outer_comments.push_back({"early", 0});
        p.header.end_of_header = false;
        cases.push_back({p, {"outer_comments", "a comment before the first block would be read as a header comment "
                                               "without END OF HEADER"}});
    }
    {
        ax::Antex p = sample_product();
        p.outer_comments.push_back({"late", 2});
        cases.push_back({p, {"outer_comments", "comment after 2 blocks is out of file order or past the last of 1 "
                                               "blocks"}});
    }
    {
        ax::Antex p = sample_product();
        p.header.version->system = U'\t';
        cases.push_back({p, {"system", "system flag '\\t' is not a printable ASCII character"}});
    }
    {
        ax::Antex p = sample_product();
        p.header.pcv_type = ax::PcvTypeRecord{ax::PcvType::Absolute, std::string(21, 'T'), ""};
        cases.push_back({p, {"reference_antenna_type",
                             "\"" + std::string(21, 'T') + "\" is longer than its 20-column field"}});
    }
    // The id joins the type, padded to 20 columns, with the serial. Changing only the serial
    // leaves the id saying NONE, and the writer refuses instead of choosing between them.
    cases.push_back({edited([](ax::Antenna& a) { a.serial = "G05"; }),
                     {"id", "antenna header fields diverge from id: id=\"AOAD/M_T            NONE\", type=\"AOAD/M_T\", "
                            "serial=\"G05\", kind=Receiver"}});
    cases.push_back({edited([](ax::Antenna& a) { a.calibrations.push_back({"ROBOT", "Geo++", 1000000, ""}); }),
                     {"calibrations", "1000000 antennas calibrated exceeds the I6 field"}});
    cases.push_back({edited([](ax::Antenna& a) { a.sinex_code = ""; }), {"sinex_code", "SINEX code is empty"}});
    // From 0 to 90 in steps of 4 is 22.5 steps, so ZEN2 would not fall on the grid.
    cases.push_back({edited([](ax::Antenna& a) { a.zenith_grid->step_deg = 4.0; }),
                     {"zenith_end_deg", "zenith_end_deg 90 is not an integer multiple of step 4 from start 0"}});
    cases.push_back({edited([](ax::Antenna& a) { a.frequencies[0].frequency = "G1"; }),
                     {"frequency", "frequency label \"G1\" is not a system flag and a two-column number"}});
    {
        // Only the public map is changed here, on purpose, so that it no longer equals the latest
        // interval.
        ax::Antex p = sample_product();
        p.antennas.begin()->second.comments.push_back("changed");
        cases.push_back({p, {"antennas", "public antenna \"AOAD/M_T            NONE\" has diverged from latest "
                                         "private interval"}});
    }
    {
        ax::Antex p = sample_product();
        p.block_order.push_back(p.block_order[0]);
        cases.push_back({p, {"antenna_intervals", "block order lists 2 blocks for 1 retained intervals"}});
    }
    {
        // The second part of a block order entry is an index into the antenna's interval list.
        // Only index 0 exists, so 3 points to nothing.
        ax::Antex p = sample_product();
        p.block_order[0].second = 3;
        cases.push_back({p, {"antenna_intervals",
                             "block order names interval 3 of \"AOAD/M_T            NONE\", which is not retained"}});
    }
    {
        // The antenna keeps its key but has an empty list, which is refused separately from a
        // missing antenna.
        ax::Antex p = sample_product();
        p.intervals.begin()->second.clear();
        cases.push_back({p, {"antenna_intervals", "antenna_intervals for \"AOAD/M_T            NONE\" has no "
                                                  "intervals"}});
    }
    {
        ax::Antex p = sample_product();
        p.antennas.clear();
        cases.push_back({p, {"antennas", "public antennas count (0) diverges from antenna_intervals count (1)"}});
    }
    for (const auto& [product, expected] : cases) EXPECT_EQ(refusal(product.encode()), expected);
}

TEST(AntexEncode, CommentPlacementAndOptionalRecords) {
    ax::Antex p = sample_product();
    // With one block in the product, 0 and 1 are the two valid positions: before it and after it.
    p.outer_comments = {{"after header", 0}, {"after last", 1}};
    p.header.version->system.reset();
    p.header.pcv_type = ax::PcvTypeRecord{ax::PcvType::Relative, "AOAD/M_T", ""};
    auto& a = p.intervals.begin()->second[0];
    a.calibrations.push_back({"ROBOT", "Geo++", std::nullopt, ""});
    // The interval was edited directly, so the public copy must be refreshed or encode would
    // refuse the product as diverged.
    p.antennas.begin()->second = a;
    const auto text = p.encode();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("END OF HEADER\n" + std::string("after header") + std::string(48, ' ') + "COMMENT\n"),
              std::string::npos);
    EXPECT_NE(text->find("END OF ANTENNA\nafter last"), std::string::npos);
    // An absent system flag leaves column 21 blank; the check covers the version field and that
    // column.
    EXPECT_EQ(text->substr(0, 21), "     1.4             ");
    EXPECT_NE(text->find("R" + std::string(19, ' ') + "AOAD/M_T" + std::string(32, ' ') + "PCV TYPE / REFANT\n"),
              std::string::npos);
    // An absent antenna count is written as blanks, not as 0, so it reads back as absent.
    EXPECT_NE(text->find("ROBOT               Geo++" + std::string(35, ' ') + "METH / BY / # / DATE\n"),
              std::string::npos);
    auto back = ax::Antex::parse(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, p);
}

}  // namespace
