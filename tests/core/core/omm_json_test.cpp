/*
 * Checks how OMM text in JSON becomes Omm records and which refusal the reader gives, down to
 * wording and column. Three helpers feed the JSON tests: record builds a message without an epoch,
 * with_epoch puts one in front of the extra members, and display_of runs parse_json and reduces
 * the outcome to one string. Tables of rows pair members with that string, so the stated columns
 * are counted from the fixed text in record. The last two tests leave JSON aside and exercise
 * epochs, keyword blocks, units, error texts and equality directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "astro/omm/json.hpp"
#include "fixtures.hpp"

namespace omm = veldrian_core::astro::omm;
using omm::CivilSecondPolicy;
using omm::Omm;
using omm::OmmEpoch;
using omm::OmmError;
using omm::OmmInputErrorKind;

namespace {

// A valid message without EPOCH, plus the members given.
std::string record(const std::string& members) {
    // The fixed members fill columns 1 to 120 and the joining comma is column 121, so the first
    // extra member starts at column 122. Changing the length of this text shifts the columns
    // expected in the tests below. Empty members add no comma, since a trailing one is not valid
    // JSON.
    return R"({"MEAN_MOTION":15.5,"ECCENTRICITY":0.001,"INCLINATION":51.6,"RA_OF_ASC_NODE":10,)"
           R"("ARG_OF_PERICENTER":20,"MEAN_ANOMALY":30)" +
           (members.empty() ? std::string() : "," + members) + "}";
}

std::string with_epoch(const std::string& members) {
    // The name EPOCH with quotes and colon fills columns 122 to 129, its value 130 to 150 and the
    // comma 151, so the caller's members start at column 152. NORAD_CAT_ID with quotes and colon
    // takes 15 columns, which puts its value at 167.
    return record(R"("EPOCH":"2024-01-05T12:30:45")" + (members.empty() ? std::string() : "," + members));
}

// Folds success and refusal into one string so that a table row can hold either. The record read
// is dropped, so a test that looks at fields calls parse_json itself.
std::string display_of(const std::string& text) {
    const auto r = omm::parse_json(text);
    if (r) return "read";
    return r.error().display();
}

}  // namespace

TEST(OmmJson, ReadsTheRealFeedSample) {
    const auto text = veldrian_test::read_fixture_bytes("ccsds/sample_omm.json");
    const auto all = omm::parse_json_array(text);
    ASSERT_TRUE(all.has_value()) << all.error().display();
    ASSERT_EQ(all->omms.size(), 1u);
    EXPECT_TRUE(all->skipped.empty());
    const Omm& m = all->omms[0];
    EXPECT_EQ(m.object_name, "VANGUARD 1");
    EXPECT_EQ(m.object_id, "1958-002B");
    // After the second come the microsecond and then the femtosecond within that microsecond, so a
    // fraction of .662784 s is stored as 662784 and 0.
    EXPECT_EQ(m.epoch, (OmmEpoch{2025, 2, 14, 14, 36, 48, 662784, 0}));
    // The comparisons of doubles are exact: the reader must produce the same double as the
    // literal, not just one close to it.
    EXPECT_EQ(m.mean_motion, 10.85873516);
    // A value the message does not state stays nullopt, which is distinct from a stated zero such
    // as mean_motion_ddot below.
    EXPECT_EQ(m.semi_major_axis_km, std::nullopt);
    EXPECT_EQ(m.eccentricity, 0.1841322);
    EXPECT_EQ(m.norad_cat_id, 5u);
    EXPECT_EQ(m.element_set_no, 999);
    EXPECT_EQ(m.rev_at_epoch, 39027);
    EXPECT_EQ(m.ephemeris_type, 0);
    EXPECT_EQ(m.classification_type, "U");
    EXPECT_EQ(m.bstar, 0.00035436);
    EXPECT_EQ(m.mean_motion_dot, 2.64e-6);
    EXPECT_EQ(m.mean_motion_ddot, 0.0);
    EXPECT_EQ(m.spacecraft, std::nullopt);
    EXPECT_EQ(m.covariance, std::nullopt);
    // Set on records read from text. The SGP4 bridge looks at it when it decides whether B* is
    // rounded to what a TLE field can hold.
    EXPECT_TRUE(m.quantize_tle_derived_fields);
    const auto one = omm::parse_json(text);
    ASSERT_TRUE(one.has_value());
    // Comparing whole records also covers the fields that are not listed above.
    EXPECT_EQ(*one, m);
}

TEST(OmmJson, DocumentRefusals) {
    const auto kvn = veldrian_test::read_fixture_bytes("ccsds/omm1_st.kvn");
    struct Row {
        std::string text;
        const char* prefix;  // of the display text
    };
    // Only the start of each message is compared. The row of brackets nests 1 + 127 = 128 arrays,
    // which the parser refuses for the document as a whole; the next test nests 127 and gets
    // through.
    const Row rows[] = {
        {kvn, "OMM field error: malformed JSON: "},
        {with_epoch("") + " x", "OMM field error: malformed JSON: trailing characters"},
        {"[" + std::string(127, '[') + std::string(127, ']') + "]", "OMM field error: malformed JSON: recursion"},
        {"\"text\"", "OMM field error: expected a JSON object or array"},
        {"null", "OMM field error: expected a JSON object or array"},
        {"42", "OMM field error: expected a JSON object or array"},
    };
    for (const auto& row : rows) {
        const auto all = omm::parse_json_array(row.text);
        ASSERT_FALSE(all.has_value()) << row.text;
        EXPECT_TRUE(all.error().display().starts_with(row.prefix)) << all.error().display();
        const auto one = omm::parse_json(row.text);
        ASSERT_FALSE(one.has_value());
        // A fault of the whole document reads the same from both entry points: it is neither put
        // in the skipped list nor prefixed with a record number.
        EXPECT_EQ(one.error().display(), all.error().display());
    }
}

TEST(OmmJson, ShapesOfTheDocument) {
    const std::string good = with_epoch("");
    // An empty array: nothing read, nothing skipped; one message wanted.
    const auto empty = omm::parse_json_array(" [ ] ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->omms.empty() && empty->skipped.empty());
    EXPECT_EQ(display_of("[]"), "OMM field error: empty JSON array");
    // With more than one record parse_json refuses instead of picking the first, and its message
    // counts them.
    EXPECT_EQ(display_of("[" + good + "," + good + "]"),
              "document holds 2 OMM records; parse_xml_all, parse_json_array and parse_csv_array read all of them");
    EXPECT_EQ(display_of("[" + good + "]"), "read");
    EXPECT_EQ(display_of(good + "\r\n"), "read");

    // Non-objects and bad records are skipped at their index; the rest read.
    const auto mixed = omm::parse_json_array("[" + good + ",42,\"x\",null,[],true," + record("") + "," +
                                             std::string(126, '[') + std::string(126, ']') + "," + good + "]");
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->omms.size(), 2u);
    ASSERT_EQ(mixed->skipped.size(), 7u);
    const std::size_t indexes[] = {1, 2, 3, 4, 5, 6, 7};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(mixed->skipped[i].index, indexes[i]);
        // Here i counts skipped entries, not elements: i == 5 is element 6, the one object among
        // them, so it alone gets as far as the check for required keywords.
        EXPECT_EQ(mixed->skipped[i].error.display(),
                  i == 5 ? "OMM missing required field EPOCH" : "OMM field error: expected a JSON object");
    }
    // A single object is record 0.
    const auto single = omm::parse_json_array(record(""));
    // A lone object that cannot be used still gives a result with a value; the failure shows only
    // in the skipped list, so a caller has to look there too.
    ASSERT_TRUE(single.has_value());
    ASSERT_EQ(single->skipped.size(), 1u);
    EXPECT_EQ(single->skipped[0].index, 0u);
}

TEST(OmmJson, MemberValuesBecomeKeywordTexts) {
    struct Row {
        std::string members;
        const char* expected;  // display text, or "read"
        // Appended to the text: where the value refused stands.
        const char* at = "";
    };
    // 4294967295 is the largest unsigned 32-bit integer and passes for NORAD_CAT_ID; 2147483648 is
    // one past the largest signed one and fails for ELEMENT_SET_NO. The number 15.50 becomes the
    // text "15.5" and so agrees with the fixed member, while the string "15.50" keeps its spelling
    // and conflicts. A null stands for the empty text, which BSTAR accepts but which conflicts
    // with an earlier "15.5". One covariance member makes the others required, so CX_X alone is
    // refused for want of CY_X.
    const Row rows[] = {
        {R"("NORAD_CAT_ID":25544)", "read"},
        {R"("NORAD_CAT_ID":"25544")", "read"},
        {R"("NORAD_CAT_ID":25544.0)", "invalid OMM field NORAD_CAT_ID: invalid integer", " at line 1 column 167"},
        {R"("NORAD_CAT_ID":-1)", "invalid OMM field NORAD_CAT_ID: invalid integer", " at line 1 column 167"},
        {R"("NORAD_CAT_ID":4294967295)", "read"},
        {R"("ELEMENT_SET_NO":2147483648)", "invalid OMM field ELEMENT_SET_NO: invalid integer", " at line 1 column 169"},
        {R"("NORAD_CAT_ID":true)", "invalid OMM field NORAD_CAT_ID: invalid integer", " at line 1 column 167"},
        {R"("BSTAR":"1.2D-4")", "read"},
        {R"("BSTAR":"   ")", "invalid OMM field BSTAR: missing", " at line 1 column 160"},
        {R"("BSTAR":"fast")", "invalid OMM field BSTAR: invalid float", " at line 1 column 160"},
        {R"("BSTAR":"nan")", "invalid OMM field BSTAR: not finite", " at line 1 column 160"},
        {R"("BSTAR":[1])", "invalid OMM field BSTAR: invalid float", " at line 1 column 160"},
        {R"("BSTAR":null)", "read"},
        // Repeats are judged on the texts the values stand for.
        {R"("MEAN_MOTION":15.50)", "read"},
        {R"("MEAN_MOTION":"15.5")", "read"},
        {R"("MEAN_MOTION":"15.50")", R"(OMM keyword MEAN_MOTION occurs with different values "15.5" and "15.50")", " at line 1 column 166"},
        {R"("MEAN_MOTION":null)", R"(OMM keyword MEAN_MOTION occurs with different values "15.5" and "")", " at line 1 column 166"},
        {R"("COMMENT":"a","COMMENT":"a")", "read"},
        {R"("COMMENT":"a","COMMENT":"b")", R"(OMM keyword COMMENT occurs with different values "a" and "b")", " at line 1 column 176"},
        {R"("USER_DEFINED_X":"1","USER_DEFINED_X":"2")",
         R"(OMM keyword USER_DEFINED_X occurs with different values "1" and "2")", " at line 1 column 190"},
        {R"("COMMENT":"bell\u0007")", "OMM field error: field COMMENT contains XML-illegal character U+0007", " at line 1 column 162"},
        {R"("OBJECT_NAME":"\uFFFE")", "OMM field error: field OBJECT_NAME contains XML-illegal character U+FFFE", " at line 1 column 166"},
        {R"("USER_DEFINED_":"\u0001")", "OMM field error: field USER_DEFINED contains XML-illegal character U+0001"},
        // Not keywords: ignored.
        {R"("object_name":"\u0001","TLE_LINE1":"1 25544U","DECAY_DATE":null)", "read"},
        {R"("CX_X":1.0)", "OMM missing required field CY_X"},
        {R"("COV_REF_FRAME":"RTN")", "OMM missing required field CX_X"},
    };
    for (const auto& row : rows) {
        // The column is that of the value's first character, the opening quote for a string. For a
        // conflict it is the second value: USER_DEFINED_X has its first value at 169 and its
        // second at 190. A missing keyword has no value to point at, so those rows leave the
        // position empty.
        EXPECT_EQ(display_of(with_epoch(row.members)), std::string(row.expected) + row.at) << row.members;
    }
    const auto read = omm::parse_json(with_epoch(
        R"("MASS":null,"OBJECT_NAME":"  ISS  ","USER_DEFINED_":"v","BSTAR":"1.2D-4","COMMENT":"","COMMENT":"c")"));
    ASSERT_TRUE(read.has_value()) << read.error().display();
    ASSERT_TRUE(read->spacecraft.has_value());
    // The null MASS still opens the spacecraft block, so the block is present with no value set,
    // which differs from having no block at all.
    EXPECT_EQ(*read->spacecraft, omm::OmmSpacecraft{});
    // Text values keep their surrounding blanks; trimming is left to the places that compare them.
    EXPECT_EQ(read->object_name, "  ISS  ");
    ASSERT_EQ(read->user_defined.size(), 1u);
    // The name is what follows the USER_DEFINED_ prefix, so the bare prefix gives an entry with an
    // empty name.
    EXPECT_EQ(read->user_defined[0].name, "");
    EXPECT_EQ(read->bstar, 0.00012);
    // The empty first COMMENT neither conflicts with the second nor leaves an entry of its own.
    EXPECT_EQ(read->comments.header, std::vector<std::string>{"c"});
}

TEST(OmmJson, AssemblyOrderAndRequiredKeywords) {
    // A bad comment wins over a missing EPOCH.
    EXPECT_EQ(display_of(record(R"("COMMENT":"\u0007")")),
              "OMM field error: field COMMENT contains XML-illegal character U+0007 at line 1 column 132");
    EXPECT_EQ(display_of(record("")), "OMM missing required field EPOCH");
    // A blank SEMI_MAJOR_AXIS counts as absent. INCLINATION and the other angles are missing here
    // as well, so these two cases fix the order of the checks: the size of the orbit first, then
    // ECCENTRICITY.
    EXPECT_EQ(display_of(R"({"EPOCH":"2024-01-05T00:00:00","ECCENTRICITY":0,"SEMI_MAJOR_AXIS":""})"),
              "OMM missing required field SEMI_MAJOR_AXIS or MEAN_MOTION");
    EXPECT_EQ(display_of(R"({"EPOCH":"2024-01-05T00:00:00","SEMI_MAJOR_AXIS":7000})"),
              "OMM missing required field ECCENTRICITY");
    // Reading does not test ranges: an eccentricity of 1.5 and a negative anomaly are kept as
    // stated, and the limit on eccentricity is applied in to_element_set. Both size keywords may
    // be given together, and the header and object name may be left out.
    const auto bare = omm::parse_json(R"({"EPOCH":"2024-01-05T00:00:00","SEMI_MAJOR_AXIS":7000,"MEAN_MOTION":1,)"
                                      R"("ECCENTRICITY":1.5,"INCLINATION":0,"RA_OF_ASC_NODE":0,)"
                                      R"("ARG_OF_PERICENTER":0,"MEAN_ANOMALY":-1})");
    ASSERT_TRUE(bare.has_value()) << bare.error().display();
    EXPECT_EQ(bare->semi_major_axis_km, 7000.0);
    EXPECT_EQ(bare->mean_motion, 1.0);
    EXPECT_EQ(bare->ccsds_omm_vers, std::nullopt);
    EXPECT_EQ(bare->object_name, std::nullopt);
}

TEST(OmmJson, EpochsFollowTheTimeSystem) {
    struct Row {
        const char* epoch;
        const char* time_system;  // nullptr: no member
        const char* expected;     // display text, or "read"
    };
    // Second 60 is read on 2016-12-31, a day that ended in a leap second, when the time system is
    // UTC, GLONASS, blank or not given. TAI and GPS have no leap seconds and refuse it, and the
    // day before is refused even in UTC. Day 366 fails because 2023 has 365 days.
    const Row rows[] = {
        {"2016-12-31T23:59:60", "UTC", "read"},
        {"2016-12-31T23:59:60", nullptr, "read"},
        {"2016-12-31T23:59:60", "GLONASS", "read"},
        {"2016-12-31T23:59:60", " glo ", "read"},
        {"2016-12-31T23:59:60", "utc", "read"},
        {"2016-12-31T23:59:60", "  ", "read"},
        {"2016-12-31T23:59:60", "TAI", "invalid OMM field civil datetime: invalid civil time"},
        {"2016-12-31T23:59:60", "GPS", "invalid OMM field civil datetime: invalid civil time"},
        {"2016-12-30T23:59:60", "UTC", "invalid OMM field civil datetime: invalid civil time"},
        {"2024-02-30T00:00:00", "UTC", "invalid OMM field civil datetime: invalid civil date"},
        {"2023-366T00:00:00", "UTC", "invalid OMM field civil datetime: invalid civil date"},
        {" 2024-01-05 ", "UTC", R"(OMM epoch error: invalid seconds in "2024-01-05")"},
        {"2024-01-05T10:xx:00", "UTC", R"(OMM epoch error: invalid seconds in "2024-01-05T10:xx:00")"},
    };
    for (const auto& row : rows) {
        // TIME_SYSTEM is placed after EPOCH, so second 60 can be judged only once the later member
        // is known, yet the refusal must still point back at the epoch's value.
        std::string members = std::string(R"("EPOCH":")") + row.epoch + "\"";
        if (row.time_system) members += std::string(R"(,"TIME_SYSTEM":")") + row.time_system + "\"";
        // A refusal names the epoch's value, the first after the record's
        // fixed members.
        const std::string expected =
            row.expected == std::string("read") ? row.expected : std::string(row.expected) + " at line 1 column 130";
        EXPECT_EQ(display_of(record(members)), expected) << row.epoch << " " << (row.time_system ? row.time_system : "-");
    }
    // Sixteen nines are one digit more than femtoseconds can hold. Rounding carries through
    // second, minute, hour and day, so the result is midnight of the 6th and not a second of 60.
    const auto nines = omm::parse_json(record(R"("EPOCH":"2024-01-05T23:59:59.9999999999999999")"));
    ASSERT_TRUE(nines.has_value());
    EXPECT_EQ(nines->epoch, (OmmEpoch{2024, 1, 6, 0, 0, 0, 0, 0}));
    // Day 60 of a leap year is 31 + 29, so 29 February; in a common year it would be 1 March.
    const auto leap_day = omm::parse_json(record(R"("EPOCH":"2024-060T00:00:00")"));
    ASSERT_TRUE(leap_day.has_value());
    EXPECT_EQ(leap_day->epoch, (OmmEpoch{2024, 2, 29, 0, 0, 0, 0, 0}));
}

TEST(OmmEpochs, PolicyValidationAndText) {
    // A time system that is not given counts as UTC. Names are trimmed and compared without regard
    // to case before the policy is chosen.
    EXPECT_EQ(omm::omm_civil_second_policy(std::nullopt), CivilSecondPolicy::Utc);
    EXPECT_EQ(omm::omm_civil_second_policy("UT1"), CivilSecondPolicy::Uniform);
    EXPECT_EQ(omm::omm_civil_second_policy(" Glonass\t"), CivilSecondPolicy::Utc);

    struct Row {
        OmmEpoch epoch;
        CivilSecondPolicy policy;
        const char* expected;
    };
    // The first row has a bad month and day too, yet the microsecond is reported, so the
    // sub-second ranges are tested before the calendar. A microsecond holds 1'000'000'000
    // femtoseconds, hence 999'999'999 is the last value allowed. Under Utc a leap second may carry
    // the full fraction.
    const Row rows[] = {
        {{2024, 13, 40, 0, 0, 0, 1'000'000, 0}, CivilSecondPolicy::Utc, "invalid OMM field epoch.microsecond: out of range"},
        {{2024, 1, 1, 0, 0, 0, 0, 1'000'000'000}, CivilSecondPolicy::Utc, "invalid OMM field epoch.femtosecond: out of range"},
        {{2024, 2, 30, 0, 0, 0, 0, 0}, CivilSecondPolicy::Utc, "invalid OMM field epoch: invalid civil date"},
        {{2024, 1, 1, 24, 0, 0, 0, 0}, CivilSecondPolicy::Utc, "invalid OMM field epoch: invalid civil time"},
        {{2016, 12, 31, 23, 59, 60, 0, 0}, CivilSecondPolicy::Uniform, "invalid OMM field epoch: invalid civil time"},
        {{2016, 12, 31, 23, 59, 60, 999'999, 999'999'999}, CivilSecondPolicy::Utc, "ok"},
        {{2024, 1, 1, 23, 59, 59, 999'999, 999'999'999}, CivilSecondPolicy::Uniform, "ok"},
    };
    for (const auto& row : rows) {
        const auto r = omm::validate_epoch(row.epoch, row.policy);
        EXPECT_EQ(r ? std::string("ok") : r.error().display(), row.expected);
    }

    Omm m;
    m.epoch = OmmEpoch{2024, 1, 5, 12, 30, 45, 500'000, 0};
    // Six decimals are written when the femtosecond is zero. One femtosecond, as in the next case,
    // needs fifteen.
    EXPECT_EQ(omm::epoch_text(m), "2024-01-05T12:30:45.500000");
    m.epoch = OmmEpoch{2016, 12, 31, 23, 59, 60, 0, 1};
    EXPECT_EQ(omm::epoch_text(m), "2016-12-31T23:59:60.000000000000001");
    m.time_system = "TAI";
    // The epoch is the one just written; only the time system changed. The text is refused because
    // the epoch is validated under the policy of the record's own time system.
    ASSERT_FALSE(omm::epoch_text(m).has_value());

    // The two parts are summed before the split into day and time, so neither has to be
    // normalised. 2460000.5 is midnight; 2460001.0 is the noon after it, and a further 0.25 gives
    // 18:00 on the same date. A second part above 1 carries into the date.
    EXPECT_EQ(OmmEpoch::from_sgp4_julian_date(2460000.5, 0.25), (OmmEpoch{2023, 2, 25, 6, 0, 0, 0, 0}));
    EXPECT_EQ(OmmEpoch::from_sgp4_julian_date(2460001.0, 0.25), (OmmEpoch{2023, 2, 25, 18, 0, 0, 0, 0}));
    EXPECT_EQ(OmmEpoch::from_sgp4_julian_date(2451544.5, 1.5), (OmmEpoch{2000, 1, 2, 12, 0, 0, 0, 0}));
}

TEST(OmmModel, CatalogueErrorsAndTexts) {
    using omm::OmmBlock;
    // The prefix with its underscore is enough for the user-defined block, even with no name after
    // it. Matching respects case, and COMMENT maps to no block.
    EXPECT_EQ(OmmBlock::of_keyword("USER_DEFINED_"), OmmBlock(OmmBlock::UserDefined));
    EXPECT_EQ(OmmBlock::of_keyword("USER_DEFINED"), std::nullopt);
    EXPECT_EQ(OmmBlock::of_keyword("epoch"), std::nullopt);
    EXPECT_EQ(OmmBlock::of_keyword("COMMENT"), std::nullopt);
    EXPECT_EQ(OmmBlock::of_keyword("CZ_DOT_Z_DOT"), OmmBlock(OmmBlock::Covariance));
    EXPECT_EQ(OmmBlock::of_keyword("AGOM"), OmmBlock(OmmBlock::TleParameters));
    // Three outcomes must be kept apart: an empty list for ECCENTRICITY, whose value has no unit,
    // nullopt for the text keywords below, and a list of accepted spellings, as for BSTAR.
    EXPECT_EQ(omm::omm_unit("ECCENTRICITY"), std::vector<std::string_view>{});
    EXPECT_EQ(omm::omm_unit("OBJECT_NAME"), std::nullopt);
    EXPECT_EQ(omm::omm_unit("COV_REF_FRAME"), std::nullopt);
    EXPECT_EQ(omm::omm_unit("BSTAR"), (std::vector<std::string_view>{"1/[Earth radii]", "1/ER"}));
    EXPECT_EQ(omm::omm_unit("CY_DOT_Y_DOT"), std::vector<std::string_view>{"km**2/s**2"});

    omm::OmmFields f;
    // Repeating a name with the same value succeeds without adding an entry. A different value is
    // refused and leaves the first one in place.
    EXPECT_TRUE(f.push_user_defined("A", "1").has_value());
    EXPECT_TRUE(f.push_user_defined("A", "1").has_value());
    EXPECT_FALSE(f.push_user_defined("A", "2").has_value());
    ASSERT_EQ(f.user_defined.size(), 1u);
    EXPECT_EQ(f.user_defined[0].second, "1");

    using K = OmmInputErrorKind;
    // Quoted input is escaped in the message: the real tab given to malformed_line comes out as a
    // backslash and a t, which is why that expectation is a raw string. in_record puts the record
    // number in front of the nested error's own text.
    const std::pair<OmmError, const char*> texts[] = {
        {OmmError::unit_mismatch("ECCENTRICITY", "km", std::nullopt),
         "OMM keyword ECCENTRICITY states unit [km], expected no unit"},
        {OmmError::unit_mismatch("SEMI_MAJOR_AXIS", "m", "km"), "OMM keyword SEMI_MAJOR_AXIS states unit [m], expected [km]"},
        {OmmError::in_record(2, OmmError::missing_field("EPOCH")), "OMM record 2: OMM missing required field EPOCH"},
        {OmmError::incompatible_metadata("REF_FRAME", "GCRF"),
         R"(OMM REF_FRAME = "GCRF" is not the TEME that SGP4 propagation requires (CCSDS 502.0-B-3 4.2.4.6))"},
        {OmmError::incompatible_metadata("MEAN_ELEMENT_THEORY", "DSST"),
         R"(OMM MEAN_ELEMENT_THEORY = "DSST" is not the SGP4, SGP/SGP4 or SDP4 theory that SGP4 propagation requires (CCSDS 502.0-B-3 4.2.4.6))"},
        {OmmError::malformed_line(3, "a\tb"), R"(OMM line 3 is not a comment or keyword assignment: "a\tb")"},
        {OmmError::unwritable_text("OBJECT_NAME", " x", veldrian_core::astro::ndm::text::TextIssue::SurroundingWhitespace),
         R"(OMM OBJECT_NAME value " x" has whitespace the reader would remove)"},
        {OmmError::csv_column_count(3, 5), "GP CSV row holds 3 fields; the header names 5"},
        {OmmError::csv_empty_block("spacecraft"),
         "GP CSV cannot state an empty spacecraft block; an empty cell reads back as absent"},
        {OmmError::csv_column_order("A", "B"),
         "GP CSV record gives USER_DEFINED_A before USER_DEFINED_B, which an earlier record orders the other way"},
        {OmmError::unknown_field("FOO"), "OMM has no keyword FOO"},
        {OmmError::invalid_field("GM", K::NonFinite), "invalid OMM field GM: not finite"},
    };
    for (const auto& [error, text] : texts) EXPECT_EQ(error.display(), text);
    // The nested error is copied, not shared.
    const OmmError outer = OmmError::in_record(1, OmmError::missing_field("EPOCH"));
    const OmmError copy = outer;  // NOLINT(performance-unnecessary-copy-initialization)
    // Both errors are alive here, so equal pointers could only mean one shared object, not a
    // reused address.
    EXPECT_NE(copy.source->get(), outer.source->get());

    // The cases sit on the edges of what XML 1.0 allows: tab, line feed and carriage return pass
    // while other control characters do not, and U+FFFD passes while U+FFFE does not. The NUL is
    // built with a count because the literal "\0" would convert to an empty string.
    for (const auto& [text, ok] : std::initializer_list<std::pair<std::string, bool>>{
             {"\t\n\r", true}, {"\xEF\xBF\xBD", true}, {"\xF4\x8F\xBF\xBF", true}, {std::string(1, '\0'), false},
             {"\x1F", false}, {"\xEF\xBF\xBE", false}}) {
        EXPECT_EQ(omm::xml_text_value(text, "K").has_value(), ok) << text;
    }
    EXPECT_EQ(omm::xml_text_value("\x08", "K").error().display(),
              "OMM field error: field K contains XML-illegal character U+0008");

    const auto names = [](std::initializer_list<const char*> list) {
        std::vector<omm::OmmUserDefined> out;
        for (const char* n : list) out.push_back({n, "v"});
        return out;
    };
    EXPECT_TRUE(omm::check_user_defined_names(names({"A", "a", "B"})).has_value());
    // Both entries named A hold the same value and are still refused, unlike in push_user_defined,
    // which accepts an equal repeat. Names that differ only in case count as different.
    const auto repeated = omm::check_user_defined_names(names({"A", "B", "A"}));
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error().field, "USER_DEFINED_A");

    // A present but empty spacecraft block and no block differ; so do the
    // fitted and read records.
    Omm a;
    Omm b;
    b.spacecraft = omm::OmmSpacecraft{};
    EXPECT_NE(a, b);
    b = a;
    b.quantize_tle_derived_fields = false;
    EXPECT_NE(a, b);
}
