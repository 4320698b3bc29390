/*
 * Feeds tables of epoch strings to NdmEpoch::parse and compares either the canonical text or the
 * kind, field and refused piece of the error. layout_fault runs on its own table, because it
 * demands full digit counts that parse does not. The remaining tests cover the day-of-year
 * conversion, the wording of text issues and the units of covariance keywords.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/epoch.hpp"
#include "astro/ndm/text.hpp"

namespace ndm = veldrian_core::astro::ndm;
using ndm::epoch::NdmEpoch;
using veldrian_core::validate::FieldErrorKind;

TEST(NdmEpoch, ReadsAndWritesCanonically) {
    struct Row {
        const char* text;
        // When true, no day has a second 60: a carry out of 23:59:59 on 2016-12-31 then goes to
        // the next day, and 23:59:60 is refused.
        bool no_leap;
        // The fraction has six digits if they hold the value and fifteen otherwise, so .5 becomes
        // .500000 and .123456789 becomes .123456789000000.
        const char* iso;
    };
    // A three-digit second part is a day of the year: 045 is 31 + 14, hence 14 February, and 060
    // in leap year 2024 is 31 + 29, hence 29 February. Short fields such as 2023-1-2T3:4:5 are
    // read and written back padded, and outer blanks are dropped.
    const Row rows[] = {
        {"2024-366T12:00:00Z", false, "2024-12-31T12:00:00.000000"},
        {"2023-045T00:00:00", false, "2023-02-14T00:00:00.000000"},
        {"2024-060T00:00:00", false, "2024-02-29T00:00:00.000000"},
        {"  2023-1-2T3:4:5  ", false, "2023-01-02T03:04:05.000000"},
        {"2024-01-05T12:30:45.5Z", false, "2024-01-05T12:30:45.500000"},
        {"2024-01-05T12:30:45.123456789", false, "2024-01-05T12:30:45.123456789000000"},
        {"2024-01-05T12:30:45.123456789012345", false, "2024-01-05T12:30:45.123456789012345"},
        // Sixteen nines: half up on the 16th digit reaches the next day.
        {"2024-01-05T23:59:59.9999999999999999", false, "2024-01-06T00:00:00.000000"},
        {"2016-12-31T23:59:60", false, "2016-12-31T23:59:60.000000"},
        // On a leap-second day the carry stays on second 60.
        {"2016-12-31T23:59:59.9999999999999999", false, "2016-12-31T23:59:60.000000"},
        {"2016-12-31T23:59:59.9999999999999999", true, "2017-01-01T00:00:00.000000"},
    };
    for (const auto& row : rows) {
        const auto e = NdmEpoch::parse(row.text, row.no_leap);
        ASSERT_TRUE(e.has_value()) << row.text << ": " << e.error().message();
        EXPECT_EQ(e->to_iso8601(), row.iso) << row.text;
    }
}

TEST(NdmEpoch, RefusalsNameTheFieldAndKind) {
    struct Row {
        const char* text;
        bool no_leap;
        FieldErrorKind kind;
        // Tells the two stages apart: "epoch" when the text cannot be cut into its parts or a
        // piece is left over, "civil datetime" when the parts are there but do not make a valid
        // date or time.
        const char* field;
        const char* carried;  // the refused piece, where one is carried
    };
    // 2023-45 is refused as incomplete because a day of the year needs its three digits. A second
    // 60 is valid only on a day that really had a leap second, which 2017-06-30 did not. In the
    // last row rounding up would carry into year 10000.
    const Row rows[] = {
        {"2023-01-02", false, FieldErrorKind::Missing, "epoch", ""},
        {"2023-01-02T10:00", false, FieldErrorKind::Missing, "epoch", ""},
        {"2023-45T00:00:00", false, FieldErrorKind::Missing, "epoch", ""},
        {"2023-01-02T10:00:00:00", false, FieldErrorKind::FloatParse, "epoch", "00"},
        {"2023-01-02-03T00:00:00", false, FieldErrorKind::IntParse, "epoch", "03"},
        {"2023-01-02T00:00:00z", false, FieldErrorKind::FloatParse, "civil datetime", nullptr},
        {"2023-366T00:00:00", false, FieldErrorKind::InvalidCivilDate, "civil datetime", nullptr},
        {"2023-000T00:00:00", false, FieldErrorKind::InvalidCivilDate, "civil datetime", nullptr},
        {"2024-02-30T00:00:00", false, FieldErrorKind::InvalidCivilDate, "civil datetime", nullptr},
        {"2016-12-31T23:59:60", true, FieldErrorKind::InvalidCivilTime, "civil datetime", nullptr},
        {"2017-06-30T23:59:60", false, FieldErrorKind::InvalidCivilTime, "civil datetime", nullptr},
        {"2023-01-02T24:00:00", false, FieldErrorKind::InvalidCivilTime, "civil datetime", nullptr},
        {"2023-01-02T10:00:.5", false, FieldErrorKind::FloatParse, "civil datetime", nullptr},
        {"9999-12-31T23:59:59.9999999999999999", false, FieldErrorKind::InvalidCivilDate, "civil datetime", nullptr},
    };
    for (const auto& row : rows) {
        const auto e = NdmEpoch::parse(row.text, row.no_leap);
        ASSERT_FALSE(e.has_value()) << row.text;
        EXPECT_EQ(e.error().kind, row.kind) << row.text;
        EXPECT_EQ(e.error().field_name(), row.field) << row.text;
        // Both nullptr and "" skip the comparison, so such rows check only kind and field.
        if (row.carried != nullptr && row.carried[0] != '\0') {
            EXPECT_EQ(e.error().value, row.carried) << row.text;
        }
    }
}

TEST(NdmEpoch, LayoutFaultsOfFieldsShortOfADigit) {
    struct Row {
        const char* text;
        // nullopt means the layout is sound, not that the date exists.
        std::optional<FieldErrorKind> fault;
    };
    // 2023-1-2T3:4:5, which parse accepts, is a fault here; its date and time are both short, and
    // the date is the one reported. A blank in place of the T counts against the date, and a point
    // with no digit after it against the time.
    const Row rows[] = {
        {"2024-01-05T12:30:45", std::nullopt},
        {" 2024-01-05T12:30:45.5Z ", std::nullopt},
        {"2024-005T12:30:45.123456789012345", std::nullopt},
        {"2016-12-31T23:59:60", std::nullopt},
        {"2023-1-2T3:4:5", FieldErrorKind::InvalidCivilDate},
        {"24-01-05T12:30:45", FieldErrorKind::InvalidCivilDate},
        {"2024-01-5T12:30:45", FieldErrorKind::InvalidCivilDate},
        {"2024-05T12:30:45", FieldErrorKind::InvalidCivilDate},
        {"2024-01-05 12:30:45", FieldErrorKind::InvalidCivilDate},
        {"2024-01-05T12:30:4", FieldErrorKind::InvalidCivilTime},
        {"2024-01-05T12:30:45.", FieldErrorKind::InvalidCivilTime},
        {"2024-01-05T2:30:45", FieldErrorKind::InvalidCivilTime},
        {"2024-01-05T12:3:45", FieldErrorKind::InvalidCivilTime},
        {"2024-01-05T12:30:45.5x", FieldErrorKind::InvalidCivilTime},
        {"2024-01-05T12:30:45zZ", FieldErrorKind::InvalidCivilTime},
    };
    for (const auto& row : rows) EXPECT_EQ(ndm::epoch::layout_fault(row.text), row.fault) << row.text;
}

TEST(NdmEpoch, DayOfYearRefusalShowsMonthZero) {
    const auto r = ndm::epoch::month_day_from_day_of_year(2023, 366);
    ASSERT_FALSE(r.has_value());
    // 2023 has 365 days, so no month can be given: the error carries month 0 and the day as passed
    // in.
    EXPECT_EQ(r.error().month, 0);
    EXPECT_EQ(r.error().day, 366);
    EXPECT_NE(r.error().message().find("2023-00-366"), std::string::npos) << r.error().message();
    const auto dec = ndm::epoch::month_day_from_day_of_year(2024, 366);
    ASSERT_TRUE(dec.has_value());
    EXPECT_EQ(*dec, (std::pair<std::uint32_t, std::uint32_t>{12, 31}));
}

TEST(NdmText, IssueTextsAndCovarianceUnits) {
    using ndm::text::TextIssue;
    EXPECT_EQ(ndm::text::text_issue_text(TextIssue::KeywordSeparator), "contains the keyword separator '='");
    EXPECT_EQ(ndm::text::text_issue_text(TextIssue::CommentNotCarried), "is a comment, which the encoding cannot carry");
    // The name is the enumerator's own spelling, unlike the sentence fragment text_issue_text
    // gives.
    EXPECT_EQ(ndm::text::text_issue_name(TextIssue::RepeatedParameter), "RepeatedParameter");
    using ndm::covariance_block::covariance6_unit;
    // Each _DOT in the keyword adds one division by seconds: two give km**2/s**2, one gives
    // km**2/s, none km**2.
    EXPECT_EQ(covariance6_unit("CZ_DOT_Z_DOT"), "km**2/s**2");
    EXPECT_EQ(covariance6_unit("CY_DOT_X_DOT"), "km**2/s**2");
    EXPECT_EQ(covariance6_unit("CZ_DOT_Z"), "km**2/s");
    EXPECT_EQ(covariance6_unit("CX_DOT_X"), "km**2/s");
    EXPECT_EQ(covariance6_unit("CZ_Z"), "km**2");
    // A keyword outside the matrix has no unit, and the match is case-sensitive, so cx_x has none
    // either.
    EXPECT_EQ(covariance6_unit("EPOCH"), std::nullopt);
    EXPECT_EQ(covariance6_unit("cx_x"), std::nullopt);
}
