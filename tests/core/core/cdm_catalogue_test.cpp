/*
 * Checks the tables and helpers behind conjunction data messages: which block and unit a keyword
 * has, how parsed fields are looked up, and how errors are worded. The keyword tests query the
 * catalogue directly, while the field tests build a key-value map by hand and read it through a
 * view with a flag. The last tests cover the order in which covariance terms are written and where
 * a hard-body radius has to be stated. Each test builds its own input, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/fields.hpp"
#include "astro/cdm/hbr.hpp"
#include "astro/cdm/model.hpp"

namespace cdm = veldrian_core::astro::cdm;
using cdm::CdmBlock;

TEST(CdmCatalogue, BlockOfKeyword) {
    // Matching is exact and case-sensitive: "tca" finds nothing although "TCA" does, and a known
    // keyword with one extra letter is unknown. COMMENT belongs to no single block, so it gives no
    // value either.
    const std::pair<std::string_view, std::optional<CdmBlock>> rows[] = {
        {"HBR", CdmBlock::RelativeMetadata},  {"OBJECT", CdmBlock::ObjectMetadata},
        {"TCA", CdmBlock::RelativeMetadata},  {"SEDR", CdmBlock::AdditionalParameters},
        {"OBS_USED", CdmBlock::OdParameters}, {"Z_DOT", CdmBlock::StateVector},
        {"CTHR_THR", CdmBlock::Covariance},   {"CCSDS_CDM_VERS", CdmBlock::Header},
        {"COMMENT", std::nullopt},            {"OBJECT1", std::nullopt},
        {"x", std::nullopt},                  {"tca", std::nullopt},
        {"", std::nullopt},                   {"COLLISION_PROBABILITY_METHODS", std::nullopt},
    };
    for (const auto& [keyword, block] : rows) EXPECT_EQ(CdmBlock::of_keyword(keyword), block) << keyword;
    std::size_t counted = 0;
    // Only names that resolve to a block are counted, so giving another listed keyword a block
    // changes the total.
    for (const std::string_view keyword : cdm::kKeywordNames) counted += CdmBlock::of_keyword(keyword) ? 1 : 0;
    EXPECT_EQ(counted, 116u);
}

TEST(CdmCatalogue, Units) {
    // Copies the units into a vector so that two outcomes stay distinct: an empty list means the
    // keyword is numeric but has no unit, and no value means that no unit rule applies.
    const auto unit = [](std::string_view keyword) -> std::optional<std::vector<std::string_view>> {
        const auto units = cdm::cdm_unit(keyword);
        if (!units) return std::nullopt;
        return std::vector<std::string_view>(units->begin(), units->end());
    };
    using List = std::vector<std::string_view>;
    EXPECT_EQ(unit("X"), List{"km"});
    EXPECT_EQ(unit("OBS_USED"), List{});
    EXPECT_EQ(unit("COLLISION_PROBABILITY"), List{});
    EXPECT_EQ(unit("HBR"), List{"m"});
    EXPECT_EQ(unit("CRDOT_R"), List{"m**2/s"});
    // The thrust row differs from the velocity rows in its position terms.
    EXPECT_EQ(unit("CTHR_R"), List{"m**2/s**2"});
    EXPECT_EQ(unit("CTHR_NDOT"), List{"m**2/s**3"});
    EXPECT_EQ(unit("CSRP_DRG"), List{"m**4/kg**2"});
    EXPECT_EQ(unit("CTHR_SRP"), List{"m**3/(kg*s**2)"});
    // TCA is a known keyword, yet it gives the same result as the unknown FOO, so a missing value
    // here does not prove that a keyword is unknown.
    EXPECT_EQ(unit("TCA"), std::nullopt);
    EXPECT_EQ(unit("OBJECT_NAME"), std::nullopt);
    EXPECT_EQ(unit("COLLISION_PROBABILITY_METHOD"), std::nullopt);
    EXPECT_EQ(unit("FOO"), std::nullopt);
}

TEST(CdmFields, LookupRulesAndConflicts) {
    veldrian_core::format::kvn::FieldMap map;
    map.entries = {{"ORIGINATOR", ""}, {"MISS_DISTANCE", "100"}, {"ORIGINATOR", ""}, {"MISS_DISTANCE", "100"}};
    const cdm::Fields last(map, true);
    const cdm::Fields first(map, false);
    // Repeats with identical values are not a conflict, so a keyword may occur twice as long as
    // both texts agree.
    EXPECT_TRUE(last.check_conflicts());
    EXPECT_EQ(last.text(cdm::keyword_index("ORIGINATOR")), std::optional<std::string>(""));
    EXPECT_EQ(first.text(cdm::keyword_index("ORIGINATOR")), std::nullopt);
    EXPECT_EQ(*first.num(cdm::keyword_index("MISS_DISTANCE")), std::optional<double>(100.0));

    map.entries.emplace_back("MISS_DISTANCE", "200");
    map.entries.emplace_back("ORIGINATOR", "X");
    const auto conflict = cdm::Fields(map, true).check_conflicts();
    ASSERT_FALSE(conflict);
    // The error holds the earlier value first and the later one second, here 100 and then 200.
    EXPECT_EQ(conflict.error(), cdm::CdmError::duplicate_field("MISS_DISTANCE", "100", "200"));
    EXPECT_EQ(conflict.error().display(),
              "CDM keyword MISS_DISTANCE occurs with different values \"100\" and \"200\"");
}

TEST(CdmFields, CovarianceValuesInWritingOrder) {
    cdm::CdmObject object;
    object.thrust_covariance_rtn.emplace();
    const auto values = cdm::covariance_values(object);
    // Six position terms, the lower triangle of a 3x3 matrix, and the nine terms of the thrust row
    // make 15. The rows between them are absent from the object and are left out, not padded, so
    // CTHR_R directly follows CN_N.
    ASSERT_EQ(values.size(), 15u);
    EXPECT_EQ(std::string_view(values[5].first), "CN_N");
    EXPECT_EQ(std::string_view(values[6].first), "CTHR_R");
}

TEST(CdmError, DisplayTexts) {
    using Kind = cdm::CdmInputErrorKind;
    EXPECT_EQ(cdm::CdmError::unit_mismatch("OBS_USED", "d", std::nullopt).display(),
              "CDM keyword OBS_USED states unit [d], expected no unit");
    EXPECT_EQ(cdm::CdmError::unit_mismatch("X", "m", "km").display(), "CDM keyword X states unit [m], expected [km]");
    EXPECT_EQ(cdm::CdmError::invalid_field("MISS_DISTANCE", Kind::FloatParse).display(),
              "invalid CDM field MISS_DISTANCE: invalid float");
    EXPECT_EQ(cdm::CdmError::repeated_object("OBJECT1").display(), "CDM describes OBJECT1 in more than one block");
    // Control characters in the quoted line are escaped: the tab is shown as a backslash and a t,
    // which keeps the message on one line.
    EXPECT_EQ(cdm::CdmError::malformed_line(12, "a\tb").display(),
              "CDM line 12 is not a comment or keyword assignment: \"a\\tb\"");
    EXPECT_EQ(cdm::CdmError::multiple_messages(2).display(), "XML holds 2 CDM messages; the reader reads one");
    EXPECT_EQ(cdm::CdmError::hard_body_radius_comment("HBR = 3").display(),
              "CDM comment \"HBR = 3\" would read back as a hard-body radius the message does not hold");
}

TEST(CdmHardBodyRadius, Statement) {
    // Numbers are written in plain decimal without a trailing ".0" or an exponent. The formatter
    // does not check the sign, so -2 is written as given.
    EXPECT_EQ(cdm::hbr_statement_text(12.5), "HBR = 12.5");
    EXPECT_EQ(cdm::hbr_statement_text(0.0005), "HBR = 0.0005");
    EXPECT_EQ(cdm::hbr_statement_text(-2.0), "HBR = -2");
    cdm::Cdm message;
    message.hard_body_radius_m = 7.0;
    auto statement = cdm::hard_body_radius_statement(message);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->place, cdm::HbrStatement::Place::Relative);
    EXPECT_EQ(statement->text, "HBR = 7");
    // This comment would read back as a radius of 3, in lower case too, while the message holds 7,
    // so the statement moves to the header.
    message.comments = {"hbr = 3"};
    EXPECT_EQ(cdm::hard_body_radius_statement(message)->place, cdm::HbrStatement::Place::Header);
    // The comment already states the held value, so nothing more has to be written.
    message.comments = {"HBR = 7 [m]"};
    EXPECT_EQ(cdm::hard_body_radius_statement(message)->place, cdm::HbrStatement::Place::Nothing);
    // With no radius held, the same comment would invent one on reading, which makes it an error.
    message.hard_body_radius_m.reset();
    EXPECT_EQ(cdm::hard_body_radius_statement(message).error(), cdm::CdmError::hard_body_radius_comment("HBR = 7 [m]"));
}
