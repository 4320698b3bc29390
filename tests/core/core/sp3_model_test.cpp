// What the SP3 product holds for each kind of record, its field decoders, and
// its record queries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "error.hpp"
#include "sp3.hpp"
#include "sp3/fields.hpp"
#include "sp3/sp3.hpp"
#include "sp3_text.hpp"
#include "validate/numbers.hpp"

namespace {

using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::sp3::decimal_seconds_to_ticks;
using veldrian_core::sp3::decode_accuracy;
using veldrian_core::sp3::Sp3;
using veldrian_core::sp3::Sp3AccuracyValue;
using namespace sp3_text;

// Writes small SP3 texts with the sp3_text helpers, parses them and checks what the product holds
// and what its queries return. parse_body is the usual way in: it puts body lines under a header
// described by a Doc and hands back the parsed product. A satellite with an orbit lands in the
// states, one with only a clock in the clock records, and many tests here pin that split. The
// field tests call the decoders directly with single values, and the last test goes through
// load_sp3 on raw bytes.
GnssSatelliteId id(const char* t) { return *GnssSatelliteId::parse(t); }

Sp3 parse_body(std::vector<std::string> body, Doc d = {}) {
    d.body = std::move(body);
    auto p = Sp3::parse(d.text());
    EXPECT_TRUE(p) << (p ? "" : p.error().display());
    // A failed parse is reported by the check above, then replaced by the product of a default
    // document so that the caller still gets a valid object. This relies on the default document
    // parsing, and later checks in the same test may fail as a consequence.
    return p ? std::move(*p) : *Sp3::parse(Doc{}.text());
}

const std::string kEpoch = epoch(2024, 1, 1, 0, 0, 0.0);

// ---------------------------------------------------------------- records

TEST(Sp3Records, BadClockValuesAreAbsentByMagnitude) {
    // The last value lies above the other two in magnitude, so matching one exact bad-clock number
    // would not be enough; the sign does not matter either.
    for (double bad : {999999.999999, -999999.999999, 1000000.0}) {
        char clock[32];
        std::snprintf(clock, sizeof clock, "%14.6f", bad);
        // The first 46 characters hold the record type, the satellite and three 14-character
        // coordinates (1 + 3 + 42). The clock field starts right after them, and each bad value
        // prints to exactly 14 characters.
        const std::string line = record('P', "G01", 1.0, 2.0, 3.0, 0.0).substr(0, 46) + clock;
        // An all-zero position means the orbit is missing, so this satellite has neither orbit nor
        // clock.
        const std::string zero = record('P', "G02", 0.0, 0.0, 0.0, 0.0).substr(0, 46) + clock;
        Sp3 p = parse_body({kEpoch, line, zero});
        // A bad clock costs only the clock; the position of the record is kept.
        ASSERT_TRUE(p.state(id("G01"), 0)) << bad;
        EXPECT_FALSE(p.state(id("G01"), 0)->clock_s) << bad;
        EXPECT_FALSE(p.raw_nodes()[0].find(id("G01"))->clock_us()) << bad;
        // A missing orbit with a missing clock leaves nothing at all.
        EXPECT_TRUE(p.clock_records()[0].empty()) << bad;
        EXPECT_FALSE(p.record_accuracy_code_maps()[0].contains(id("G02"))) << bad;
    }
}

TEST(Sp3Records, ZeroPositionWithClockIsAClockOnlyRecord) {
    Sp3 p = parse_body({kEpoch, record('P', "G01", 0.0, 0.0, 0.0, 12.5)});
    // Having a clock is not enough for a state: the lookup answers as if the satellite were
    // unknown, and the caller has to ask clock_record instead.
    EXPECT_EQ(p.state(id("G01"), 0).error(), Error(veldrian_core::error::UnknownSatellite{id("G01")}));
    auto c = p.clock_record(id("G01"), 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->clock_us, 12.5);
    // One multiplication by 1e-6, not a division by 1e6.
    EXPECT_EQ(c->clock_s, 1.2499999999999999e-05);
    // Raw nodes are kept for orbits only, while the accuracy codes are kept for the clock-only
    // record too.
    EXPECT_TRUE(p.raw_nodes()[0].empty());
    EXPECT_TRUE(p.record_accuracy_code_maps()[0].contains(id("G01")));
}

TEST(Sp3Records, StateValuesAreScaledFileValues) {
    Sp3 p = parse_body(simple_body());
    auto s = p.state(id("G02"), 0);
    ASSERT_TRUE(s);
    // Kilometres become metres by one multiplication. The expected values are written as the same
    // product so that exact comparison holds, and the clock below does the same with 1e-6.
    EXPECT_EQ(s->position_m, (std::array<double, 3>{-12000.125 * 1000.0, 8000.0 * 1000.0, 22000.0 * 1000.0}));
    EXPECT_EQ(s->clock_s, std::optional<double>(-3.25 * 1e-6));
    EXPECT_FALSE(s->velocity_m_s);
    const auto* raw = p.raw_nodes()[0].find(id("G02"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->x_km, -12000.125);
    EXPECT_EQ(raw->clock_us(), std::optional<double>(-3.25));
    EXPECT_EQ(p.raw_position_tokens(0).size(), 2u);
    EXPECT_EQ(p.raw_position_tokens(0)[1].text(), "G02");
}

TEST(Sp3Records, RecordLengthDecidesClockCodesAndFlags) {
    const std::string full = record_with_codes('P', "G01", 1.0, 2.0, 3.0, 4.0, 14, 15, 16, 120, "EP  MP");
    // Ends right after the z coordinate: no clock, no exponents, no flags.
    const std::string at46 = full.substr(0, 46);
    // The flags start at character 74 counted from zero, so 75 characters keep the clock event E
    // and cut off the P beside it.
    const std::string at75 = full.substr(0, 75);
    // Flags are matched in upper case only, so these letters set none.
    const std::string lower = record_with_codes('P', "G02", 1.0, 2.0, 3.0, 4.0, 1, 1, 1, 1, "ep  mp");
    Sp3 p = parse_body({kEpoch, at46});
    auto s = p.state(id("G01"), 0);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->clock_s);
    EXPECT_EQ(s->flags, veldrian_core::sp3::Sp3Flags{});
    auto codes = p.record_accuracy_codes(id("G01"), 0);
    // The P group exists even when the line is too short for exponents; its entries are then
    // empty. Callers must test the entries and not just the group.
    ASSERT_TRUE(codes && codes->p);
    EXPECT_EQ(codes->p->axis_exponents, (std::array<std::optional<std::int16_t>, 3>{}));

    Sp3 q = parse_body({kEpoch, at75, lower});
    EXPECT_TRUE(q.state(id("G01"), 0)->flags.clock_event);
    EXPECT_FALSE(q.state(id("G01"), 0)->flags.clock_predicted);
    EXPECT_EQ(q.state(id("G02"), 0)->flags, veldrian_core::sp3::Sp3Flags{});

    Sp3 r = parse_body({kEpoch, full});
    const auto f = r.state(id("G01"), 0)->flags;
    EXPECT_TRUE(f.clock_event && f.clock_predicted && f.maneuver && f.orbit_predicted);
    auto all = r.record_accuracy_codes(id("G01"), 0);
    ASSERT_TRUE(all && all->p);
    EXPECT_EQ(all->p->axis_exponents, (std::array<std::optional<std::int16_t>, 3>{14, 15, 16}));
    EXPECT_EQ(all->p->clock_exponent, std::optional<std::int16_t>(120));
    // The bases come from the header and are paired with the exponents of the record.
    EXPECT_EQ(all->p->position_velocity_base, std::optional<double>(1.25));
    EXPECT_EQ(all->p->clock_rate_base, std::optional<double>(1.025));
    EXPECT_FALSE(all->v);
}

TEST(Sp3Records, VelocityRecords) {
    // The order of these records matters, because a velocity attaches to a position record already
    // read for its satellite in this epoch.
    Sp3 p = parse_body({kEpoch, record('P', "G01", 1.0, 2.0, 3.0, 4.0),
                        // Zero velocity with a clock rate sets only the rate.
                        record('V', "G01", 0.0, 0.0, 0.0, 5.0),
                        // A velocity before its satellite's position record: skipped.
                        record('V', "G02", 1.0, 1.0, 1.0, 0.0),
                        // Zero velocity and a blank rate pass silently.
                        record('V', "G02", 0.0, 0.0, 0.0, 0.0).substr(0, 46),
                        record('P', "G02", 7.0, 8.0, 9.0, 1.0), record('V', "G02", 10.0, -20.0, 30.0, 2.0),
                        record('P', "G03", 0.0, 0.0, 0.0, 6.0), record('V', "G03", 1.0, 2.0, 3.0, 7.0)},
                       [] {
                           Doc d;
                           d.type = 'V';
                           d.satellites = {"G01", "G02", "G03"};
                           return d;
                       }());
    auto g01 = p.state(id("G01"), 0);
    ASSERT_TRUE(g01);
    EXPECT_FALSE(g01->velocity_m_s);
    // The raw rate is scaled by 1e-10 to seconds per second: 5.0 becomes 5e-10.
    EXPECT_EQ(g01->clock_rate_s_s, std::optional<double>(5.0 * 1e-10));
    auto g02 = p.state(id("G02"), 0);
    ASSERT_TRUE(g02);
    // Velocities are written in decimetres per second, hence the factor 0.1.
    EXPECT_EQ(g02->velocity_m_s, (std::array<double, 3>{10.0 * 0.1, -20.0 * 0.1, 30.0 * 0.1}));
    // G03 has no orbit, so its velocity and rate join the clock record and no state is made.
    auto g03 = p.clock_record(id("G03"), 0);
    ASSERT_TRUE(g03);
    EXPECT_EQ(g03->clock_rate_raw, std::optional<double>(7.0));
    EXPECT_EQ(g03->clock_rate_s_s, std::optional<double>(7.0 * 1e-10));
    // The last literal is what 3.0 * 0.1 gives in doubles; 0.3 would not compare equal.
    EXPECT_EQ(g03->velocity_m_s, (std::array<double, 3>{0.1, 0.2, 0.30000000000000004}));
    // Only the early G02 velocity with real values counts as skipped. The blank one in the same
    // place holds nothing that could be lost.
    EXPECT_EQ(p.skipped_records(), 1u);
    // The velocity record's exponents form the `v` group.
    auto acc = p.record_accuracy_codes(id("G02"), 0);
    ASSERT_TRUE(acc);
    EXPECT_TRUE(acc->p && acc->v);
    // Tokens are kept for all five velocity lines, including the two that attached to nothing.
    EXPECT_EQ(p.raw_velocity_tokens(0).size(), 5u);
    // A state sample needs both a position and a velocity. G01 has no velocity and G03 no
    // position, which leaves G02.
    ASSERT_EQ(p.precise_ephemeris_state_samples().size(), 1u);
    EXPECT_EQ(p.precise_ephemeris_state_samples()[0].satellite, id("G02"));
}

TEST(Sp3Records, DigitTokensNameGpsOnlyInVersionA) {
    // The satellite field is a blank and a digit, with no system letter.
    const std::string rec = record('P', " 1", 1.0, 2.0, 3.0, 4.0);
    Doc a;
    a.version = 'a';
    a.satellites = {"  1"};
    Sp3 pa = parse_body({kEpoch, rec}, a);
    EXPECT_EQ(pa.header().satellites, std::vector<GnssSatelliteId>{id("G01")});
    EXPECT_TRUE(pa.state(id("G01"), 0));

    Doc c;
    c.satellites = {"G01"};
    Sp3 pc = parse_body({kEpoch, rec}, c);
    // Outside version a the record is skipped and counted; the parse itself still succeeds. Its
    // satellite token is kept as text all the same, with the blanks removed.
    EXPECT_EQ(pc.skipped_records(), 1u);
    EXPECT_TRUE(pc.states()[0].empty());
    EXPECT_EQ(pc.raw_position_tokens(0)[0].text(), "1");
}

// ---------------------------------------------------------------- decoders

TEST(Sp3Fields, DecodeAccuracy) {
    // The value is base^exponent * scale. `too_large` is the exponent that marks a sigma beyond
    // the scale, and it differs by field: 99 for one kind and 999 for another, so the caller has
    // to pass it.
    struct Case {
        std::optional<std::int16_t> exponent;
        std::uint16_t too_large;
        std::optional<double> base;
        double scale;
        Sp3AccuracyValue expected;
    };
    // The smallest positive double. Its square underflows to zero, which the last row expects to
    // be reported as an overflow and not as a known sigma of 0.
    const double tiny = std::numeric_limits<double>::denorm_min();
    // For the first row 1.25^14 is about 22.7, times 0.001 gives roughly 0.0227. A missing
    // exponent is unknown, while a missing, NaN, zero or negative base is invalid. The rows with
    // 1024 and -1080 rule out computing the power alone and scaling it afterwards.
    for (const Case& c : {
             Case{14, 99, 1.25, 0.001, Sp3AccuracyValue::known(std::pow(1.25, 14) * 0.001)},
             Case{std::nullopt, 99, 1.25, 0.001, Sp3AccuracyValue::unknown()},
             Case{99, 99, 1.25, 0.001, Sp3AccuracyValue::too_large()},
             Case{999, 999, 1.025, 0.000299792458, Sp3AccuracyValue::too_large()},
             Case{5, 99, 0.0, 0.001, Sp3AccuracyValue::invalid_base()},
             Case{5, 99, -2.0, 0.001, Sp3AccuracyValue::invalid_base()},
             Case{5, 99, std::nullopt, 0.001, Sp3AccuracyValue::invalid_base()},
             Case{5, 99, std::numeric_limits<double>::quiet_NaN(), 0.001, Sp3AccuracyValue::invalid_base()},
             Case{4000, 99, 2.0, 0.001, Sp3AccuracyValue::overflow()},
             Case{10, 999, 2.0, 0.000299792458, Sp3AccuracyValue::known(1024 * 0.000299792458)},
             Case{-2, 99, 2.0, 1.0, Sp3AccuracyValue::known(0.25)},
             // 2^1024 overflows alone, but 2^1024 * 2^-10 fits.
             Case{1024, 99, 2.0, 1.0 / 1024.0, Sp3AccuracyValue::known(std::ldexp(1.0, 1014))},
             // 2^-1080 underflows alone; times 2^10 it is a subnormal.
             Case{-1080, 99, 2.0, 1024.0, Sp3AccuracyValue::known(std::ldexp(1.0, -1070))},
             Case{2, 99, tiny, 1.0, Sp3AccuracyValue::overflow()},
         }) {
        EXPECT_EQ(decode_accuracy(c.exponent, c.too_large, c.base, c.scale), c.expected)
            << (c.exponent ? *c.exponent : -1);
    }
}

TEST(Sp3Fields, DecimalSecondsToTicks) {
    struct Case {
        const char* text;
        // Ticks are 1e-8 s, so 59.99999999 s is 5999999999 ticks, already more than 32 bits hold.
        // An empty value means the text was refused.
        std::optional<__int128> ticks;
    };
    // A ninth decimal passes only when it is zero: 0.123456780 is exactly 12345678 ticks, while
    // 0.123456789 falls between two ticks and is refused, not rounded. A trailing point is
    // accepted; a missing leading digit, a sign or an exponent is not.
    for (const Case& c : {Case{"0.123456780", 12345678}, Case{"0.123456789", std::nullopt},
                          Case{"12.", 1200000000}, Case{".5", std::nullopt}, Case{"-1.0", std::nullopt},
                          Case{"1e3", std::nullopt}, Case{"59.99999999", 5999999999}, Case{"7", 700000000}}) {
        EXPECT_EQ(decimal_seconds_to_ticks(c.text), c.ticks) << c.text;
    }
}

TEST(Sp3Fields, FixedFieldRepresentability) {
    using veldrian_core::sp3::exact_in_field;
    // A sign, six digits, the point and six decimals fill the 14 columns exactly.
    EXPECT_TRUE(exact_in_field(true, 14, 6, "coordinate", "L", -123456.123456));
    // Infinity passes, so this test speaks only about field width and decimals. Whether a value is
    // finite has to be checked elsewhere.
    EXPECT_TRUE(exact_in_field(true, 14, 6, "coordinate", "L", std::numeric_limits<double>::infinity()));
    // Eight integer digits, a sign and six decimals need 16 columns.
    auto wide = exact_in_field(true, 14, 6, "coordinate", "L", -12345678.5);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().display(),
              "parse error: SP3 coordinate -12345678.5 is not representable in its F14.6 field in \"L\"");
    // With false as first argument the width of 0 is not applied and only the 13 decimals count.
    // 0.5 fits, but 0.1 + 0.2 is 0.30000000000000004 and needs more of them.
    EXPECT_TRUE(exact_in_field(false, 0, 13, "MJD fraction", "L", 0.5));
    EXPECT_FALSE(exact_in_field(false, 0, 13, "MJD fraction", "L", 0.1 + 0.2));
}

// The reader's quick path for plain decimals must judge every field as the
// shared strict parser and fixed-field test do.
TEST(Sp3Fields, CoordinateFieldsAgreeWithTheStrictReaders) {
    // The list mixes plain decimals with forms a quick path could misjudge: signed zeros, leading
    // zeros, a bare leading or trailing point, D and e exponents, and numbers with too many digits
    // for the field.
    for (const char* field : {"      0.000000", "     -0.000000", "            +5", "    00000001.5", "-123456.123456",
                              "-1234567.12345", "1234567.123456", " 123456789.125", "1234567.1234567", "   1.5D2",
                              "        1e3", "     .5", "     5.", "   12345678901", "      -0", "  1.2345678e-3"}) {
        const std::string line = "PG01" + std::string(field);
        // The four characters of "PG01" precede the field, so it starts at offset 4 and runs to
        // the end of the line.
        auto got = veldrian_core::sp3::parse_coord(line, 4, 4 + std::string(field).size());
        auto strict = veldrian_core::validate::strict_f64(field, "coordinate");
        ASSERT_TRUE(strict) << field;
        const bool fits = veldrian_core::validate::representable_in_fixed_field(true, 14, 6, *strict);
        // Both ways must agree on refusals as well as on values. A number the strict parser reads
        // but F14.6 cannot hold, such as 1234567.1234567 with its seven decimals, has to be
        // refused.
        EXPECT_EQ(got.has_value(), fits) << field;
        if (got && fits) {
            EXPECT_EQ(*got, *strict) << field;
            // -0.0 == 0.0 is true, so the sign bit is compared on its own to catch a lost minus on
            // a zero.
            EXPECT_EQ(std::signbit(*got), std::signbit(*strict)) << field;
        }
    }
}

// ---------------------------------------------------------------- queries

TEST(Sp3Queries, LookupErrors) {
    // G01 has an orbit and so a state; G02 has only a clock.
    Sp3 p = parse_body({kEpoch, record('P', "G01", 1.0, 2.0, 3.0, 4.0), record('P', "G02", 0.0, 0.0, 0.0, 1.0)});
    const Error out_of_range = veldrian_core::error::EpochOutOfRange{};
    // Index 1 is one past the only epoch, so every query by epoch must give the same range error,
    // even for a satellite that exists.
    EXPECT_EQ(p.state(id("G01"), 1).error(), out_of_range);
    EXPECT_EQ(p.state(id("G01"), 1).error().display(), "epoch out of range");
    EXPECT_EQ(p.clock_record(id("G01"), 1).error(), out_of_range);
    EXPECT_EQ(p.clock_records_at(1).error(), out_of_range);
    EXPECT_EQ(p.record_accuracy(id("G01"), 1).error(), out_of_range);
    EXPECT_EQ(p.state(id("G02"), 0).error().display(), "unknown satellite: G02");
    // The reverse of the line above: a satellite with a state has no clock record, even though its
    // state carries a clock.
    EXPECT_EQ(p.clock_record(id("G01"), 0).error().display(), "unknown satellite: G01");
    EXPECT_EQ(p.record_accuracy(id("E05"), 0).error().display(), "unknown satellite: E05");
    ASSERT_TRUE(p.clock_records_at(0));
    EXPECT_EQ((*p.clock_records_at(0))->size(), 1u);
    // A clock-only satellite still has its record accuracy.
    EXPECT_TRUE(p.record_accuracy(id("G02"), 0));
}

TEST(Sp3Queries, RecordAccuracyDecodesEachGroup) {
    Doc d;
    d.type = 'V';
    // 99 marks an axis as too large and 999 does so for the clock. The exponents 2 and 0 between
    // them are ordinary values.
    const std::string p_rec = record_with_codes('P', "G01", 1.0, 2.0, 3.0, 4.0, 99, 2, 0, 999);
    const std::string blank = record('P', "G02", 1.0, 2.0, 3.0, 4.0);
    const std::string v_rec = record_with_codes('V', "G01", 1.0, 2.0, 3.0, 4.0, 3, 3, 3, 10);
    Sp3 p = parse_body({kEpoch, p_rec, v_rec, blank}, d);
    auto a = p.record_accuracy(id("G01"), 0);
    ASSERT_TRUE(a && a->p && a->v);
    EXPECT_EQ(a->p->position_sigma_m[0], Sp3AccuracyValue::too_large());
    EXPECT_EQ(a->p->position_sigma_m[1], Sp3AccuracyValue::known(1.25 * 1.25 * 0.001));
    // Exponent 0 is a real code: 1.25^0 is 1, which scales to a sigma of 1 mm. It must not be
    // taken for a blank field.
    EXPECT_EQ(a->p->position_sigma_m[2], Sp3AccuracyValue::known(0.001));
    EXPECT_EQ(a->p->clock_sigma_m, Sp3AccuracyValue::too_large());
    EXPECT_EQ(a->v->velocity_sigma_m_s[0], Sp3AccuracyValue::known(1.25 * 1.25 * 1.25 * 1e-7));
    ASSERT_TRUE(a->v->clock_rate_sigma_m_s.is_known());
    // std::pow need not round the way the decoder does, so this one value is compared within a
    // tolerance, far below its size of about 4e-8.
    EXPECT_NEAR(*a->v->clock_rate_sigma_m_s.value(), std::pow(1.025, 10) * 2.99792458e-8, 1e-22);
    // No exponent columns at all: a P group of Unknowns.
    auto b = p.record_accuracy(id("G02"), 0);
    ASSERT_TRUE(b && b->p);
    EXPECT_EQ(b->p->clock_sigma_m, Sp3AccuracyValue::unknown());
    EXPECT_FALSE(b->v);
}

TEST(Sp3Queries, VarianceOfAStandardDeviation) {
    veldrian_core::sp3::Sp3PositionClockAccuracy a;
    // Squaring leaves the range of a double at both ends: 1e400 becomes infinite and 1e-400
    // becomes zero. Both are reported as overflow, so a nonzero sigma never turns into a variance
    // of zero. A sigma that is exactly zero keeps its zero variance.
    a.position_sigma_m = {Sp3AccuracyValue::known(0.0), Sp3AccuracyValue::known(1e200),
                          Sp3AccuracyValue::known(1e-200)};
    EXPECT_EQ(a.position_variance_m2(), (std::array<Sp3AccuracyValue, 3>{Sp3AccuracyValue::known(0.0),
                                                                        Sp3AccuracyValue::overflow(),
                                                                        Sp3AccuracyValue::overflow()}));
    EXPECT_EQ(Sp3AccuracyValue::known(-0.0).squared(), Sp3AccuracyValue::known(0.0));
    EXPECT_EQ(Sp3AccuracyValue::known(3.0).squared(), Sp3AccuracyValue::known(9.0));
    // A sigma without a number has nothing to square, so its status carries over to the variance.
    EXPECT_EQ(Sp3AccuracyValue::too_large().squared(), Sp3AccuracyValue::too_large());
}

TEST(Sp3Queries, PredictionSummary) {
    const std::string observed = record('P', "G02", 1.0, 2.0, 3.0, 4.0);
    // The position in the flag text decides the meaning: P as the sixth character marks a
    // predicted orbit, P as the second a predicted clock.
    const std::string orbit_pred = record_with_codes('P', "G02", 1.0, 2.0, 3.0, 4.0, 1, 1, 1, 1, "     P");
    const std::string clock_pred_g03 = record_with_codes('P', "G03", 1.0, 2.0, 3.0, 4.0, 1, 1, 1, 1, " P");
    const std::string clock_only_pred = record_with_codes('P', "G01", 0.0, 0.0, 0.0, 4.0, 1, 1, 1, 1, " P");
    Doc d;
    d.satellites = {"G01", "G02", "G03"};
    Sp3 p = parse_body({epoch(2024, 1, 1, 0, 0, 0.0), observed, epoch(2024, 1, 1, 0, 15, 0.0), observed,
                        epoch(2024, 1, 1, 0, 30, 0.0), orbit_pred, clock_pred_g03, clock_only_pred},
                       d);
    auto s = p.prediction_summary();
    ASSERT_EQ(s.epochs.size(), 3u);
    // The last epoch before the first one with any prediction, here 00:15. A single predicted
    // orbit or clock is enough to end the observed part.
    EXPECT_EQ(s.observed_through, p.epochs()[1]);
    EXPECT_TRUE(s.epochs[0].observed());
    EXPECT_EQ(s.epochs[2].orbit_predicted_satellites, std::vector<GnssSatelliteId>{id("G02")});
    // The clock-only G01 takes its place in ascending order.
    EXPECT_EQ(s.epochs[2].clock_predicted_satellites, (std::vector<GnssSatelliteId>{id("G01"), id("G03")}));

    Sp3 first = parse_body({epoch(2024, 1, 1, 0, 0, 0.0), orbit_pred});
    // When the very first epoch is predicted, no epoch is observed and the value is empty.
    EXPECT_FALSE(first.prediction_summary().observed_through);
    Sp3 none = parse_body(simple_body());
    // Without any prediction the observed part runs to the last epoch.
    EXPECT_EQ(none.prediction_summary().observed_through, none.epochs().back());
}

TEST(Sp3Queries, EpochAxisAndSamples) {
    // G02 comes before G01 in the text and ends at character 46, so it has no clock. The record of
    // the second epoch is cut at 60 characters: it keeps its clock field but has no exponents, and
    // its zero position leaves it clock-only.
    Sp3 p = parse_body({epoch(2024, 1, 1, 0, 0, 0.0), record('P', "G02", 1.0, 2.0, 3.0, 0.0).substr(0, 46),
                        record('P', "G01", 4.0, 5.0, 6.0, 7.0), epoch(2024, 1, 1, 0, 15, 0.5),
                        record('P', "G01", 0.0, 0.0, 0.0, 7.0).substr(0, 60)});
    // 00:15:00.5 lies 900.5 s after the first epoch. The half second is exact in binary, so the
    // doubles can be compared directly.
    EXPECT_EQ(p.epochs_j2000_seconds(), (std::vector<double>{757339200.0, 757340100.5}));
    // Samples by epoch then satellite; the clock-only record gives none and
    // the clock-less state gives one without a clock.
    auto samples = p.precise_ephemeris_samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].satellite, id("G01"));
    EXPECT_EQ(samples[0].clock_s, std::optional<double>(7.0 * 1e-6));
    EXPECT_EQ(samples[1].satellite, id("G02"));
    EXPECT_FALSE(samples[1].clock_s);
    EXPECT_EQ(samples[1].epoch, p.epochs()[0]);
    auto acc = p.precise_ephemeris_accuracy_samples();
    ASSERT_EQ(acc.size(), 2u);
    // G02 has no clock exponent, so its variance is unknown; the sample is still listed, in the
    // same order as the position samples.
    EXPECT_EQ(acc[1].clock_variance_m2, Sp3AccuracyValue::unknown());
}

TEST(Sp3Queries, WithInterpolationOptionsCopies) {
    Sp3 p = parse_body(simple_body());
    auto opts = veldrian_core::sp3::Sp3InterpolationOptions::make(2.0);
    ASSERT_TRUE(opts);
    // Returns a new product and leaves `p` at its own factor, so both can be used side by side
    // with different gap limits.
    Sp3 q = p.with_interpolation_options(*opts);
    EXPECT_EQ(q.gap_threshold_factor(), 2.0);
    EXPECT_EQ(p.gap_threshold_factor(), 1.5);
    // The limit is strict: exactly 1.0 is refused as well. NaN and infinity are covered by the
    // demand for a finite value.
    for (double bad : {1.0, 0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto r = veldrian_core::sp3::Sp3InterpolationOptions::make(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "invalid input: gap_threshold_factor must be finite and greater than 1.0");
    }
}

// ---------------------------------------------------------------- facade

TEST(Sp3Facade, LoadSp3PrefixesTheCoreError) {
    const std::string bad = line1() + "\n";
    // The span only views the bytes of `bad`, so the string must outlive the call.
    auto r = veldrian::load_sp3(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bad.data()),
                                                              bad.size()));
    ASSERT_FALSE(r);
    // Two prefixes stack up: the facade adds its own in front of the core error, whose text stays
    // unchanged behind it.
    EXPECT_EQ(r.error().display(), "SP3 parse failed: parse error: SP3 missing header line 2");
    const std::string good = Doc{}.text();
    auto ok = veldrian::load_sp3(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(good.data()),
                                                               good.size()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->header().satellites.size(), 2u);
}

}  // namespace
