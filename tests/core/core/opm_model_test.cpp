/*
 * Pins the behaviour that callers of the OPM model rely on: how a keyword maps to its block and
 * permitted units, the exact error texts, and the rules of the covariance, user-defined and
 * equality types. The two keyword tests walk tables of expected answers and keep absent results
 * apart from empty ones. The covariance, user-defined and equality tests start from default
 * objects and change them step by step, so the order of statements inside those tests matters. No
 * object is shared between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/opm/opm.hpp"

namespace opm = veldrian_core::astro::opm;
using opm::OpmBlock;
using opm::OpmError;
using veldrian_core::astro::covariance::Covariance6Error;

// Matching is case-sensitive, and USER_DEFINED_ acts as a prefix: the bare prefix is already
// enough, while the word without its final underscore maps to no block.
TEST(OpmKeywords, BlockOfEachKeyword) {
    const std::pair<std::string_view, std::optional<OpmBlock>> rows[] = {
        {"CCSDS_OPM_VERS", OpmBlock::Header},
        {"REF_FRAME_EPOCH", OpmBlock::Metadata},
        {"EPOCH", OpmBlock::StateVector},
        {"MAN_EPOCH_IGNITION", OpmBlock::Maneuver},
        {"MEAN_ANOMALY", OpmBlock::Keplerian},
        {"DRAG_COEFF", OpmBlock::Spacecraft},
        {"COV_REF_FRAME", OpmBlock::Covariance},
        {"CZ_DOT_Y_DOT", OpmBlock::Covariance},
        {"USER_DEFINED_", OpmBlock::UserDefined},
        {"USER_DEFINED_=x", OpmBlock::UserDefined},
        {"USER_DEFINED", std::nullopt},
        {"user_defined_a", std::nullopt},
        {"epoch", std::nullopt},
        {"COMMENT", std::nullopt},
        {"CCSDS_OEM_VERS", std::nullopt},
    };
    for (const auto& [keyword, block] : rows) {
        EXPECT_EQ(opm::opm_block_of_keyword(keyword), block) << keyword;
    }
}

// An empty list and nullopt are different answers: ECCENTRICITY is known but takes no unit,
// whereas OBJECT_NAME yields no list at all.
TEST(OpmKeywords, UnitsEachKeywordMayState) {
    const std::pair<std::string_view, std::optional<std::vector<std::string_view>>> rows[] = {
        {"X", std::vector<std::string_view>{"km"}},
        {"MAN_DV_2", std::vector<std::string_view>{"km/s"}},
        {"GM", std::vector<std::string_view>{"km**3/s**2"}},
        {"DRAG_AREA", std::vector<std::string_view>{"m**2"}},
        {"MAN_DURATION", std::vector<std::string_view>{"s"}},
        {"CY_DOT_X", std::vector<std::string_view>{"km**2/s"}},
        {"CZ_Z", std::vector<std::string_view>{"km**2"}},
        {"CZ_DOT_Y_DOT", std::vector<std::string_view>{"km**2/s**2"}},
        {"ECCENTRICITY", std::vector<std::string_view>{}},
        {"OBJECT_NAME", std::nullopt},
        {"COV_REF_FRAME", std::nullopt},
        {"USER_DEFINED_A", std::nullopt},
    };
    for (const auto& [keyword, units] : rows) {
        const auto got = opm::opm_unit(keyword);
        // Must stop the test on a mismatch, because *units below is dereferenced on the strength
        // of got alone.
        ASSERT_EQ(got.has_value(), units.has_value()) << keyword;
        if (got) {
            EXPECT_EQ(std::vector<std::string_view>(got->begin(), got->end()), *units) << keyword;
        }
    }
}

TEST(OpmError, DisplayTexts) {
    EXPECT_EQ(OpmError::unit_mismatch("ECCENTRICITY", "deg", std::nullopt).display(),
              "OPM keyword ECCENTRICITY states unit [deg], expected no unit");
    EXPECT_EQ(OpmError::unit_mismatch("X", "m", "km").display(), "OPM keyword X states unit [m], expected [km]");
    EXPECT_EQ(OpmError::multiple_messages(2).display(), "XML holds 2 OPM messages; the reader reads one");
    EXPECT_EQ(OpmError::invalid_field("CX_X", opm::OpmInputErrorKind::Missing).display(),
              "invalid OPM field CX_X: missing");
}

TEST(OpmCovariance, FullMatrixAndItsChecks) {
    opm::OpmCovariance c;
    ASSERT_TRUE(c.to_covariance6().has_value());
    // The all-zero default is accepted because the check asks for semidefinite, not strictly
    // positive definite.
    EXPECT_EQ(c.to_covariance6()->matrix()[3][3], 0.0);
    c.lower_triangle[0] = -1.0;
    EXPECT_EQ(c.to_covariance6().error(), Covariance6Error::NotPositiveSemidefinite);
    // Restores a valid diagonal first, so the infinity placed off the diagonal next is the sole
    // defect.
    c.lower_triangle[0] = 1.0;
    c.lower_triangle[7] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(c.to_covariance6().error(), Covariance6Error::NonFinite);
}

TEST(OpmFields, UserDefinedRepeats) {
    opm::OpmFields fields;
    ASSERT_TRUE(fields.push_user_defined("A", "1").has_value());
    ASSERT_TRUE(fields.push_user_defined("B", "").has_value());
    // Repeating a name with the same value succeeds but adds no second entry; a different value is
    // refused and leaves the list as it was.
    ASSERT_TRUE(fields.push_user_defined("A", "1").has_value());
    const auto conflict = fields.push_user_defined("A", "2");
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error(), OpmError::duplicate_field("USER_DEFINED_A", "1", "2"));
    EXPECT_EQ(fields.user_defined, (std::vector<opm::OpmUserDefined>{{"A", "1"}, {"B", ""}}));
}

TEST(OpmModel, EqualityComparesEveryFieldAsNumbers) {
    opm::Opm a;
    opm::Opm b;
    // Negative zero equals zero here and NaN differs from itself, so equality follows numeric
    // comparison rather than bit patterns.
    b.state.position_km[0] = -0.0;
    EXPECT_EQ(a, b);
    b.metadata.comments.push_back("x");
    EXPECT_NE(a, b);
    opm::Opm c;
    c.state.velocity_km_s[1] = std::nan("");
    EXPECT_NE(c, c);
}
