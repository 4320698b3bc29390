/*
 * Checks which covariance matrices are accepted and which error a bad one gets, for a form that
 * takes rows of any length, a form with fixed size and the 6x6 type. One table of cases drives the
 * first two forms, so they must agree wherever a size exists in both. The remaining tests cover
 * messages, rows of uneven length and the order of checks, using matrices that break two rules at
 * once.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "astro/covariance/covariance6.hpp"
#include "validate/covariance.hpp"

namespace {

using veldrian_core::validate::FieldError;
using veldrian_core::validate::FieldErrorKind;
using veldrian_core::validate::validate_covariance_psd;
using veldrian_core::validate::validate_covariance_psd_rows;
using Rows = std::vector<std::vector<double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives n rows of n entries with scale on the diagonal, so scale is also the variance where a case
// adds a correlation.
Rows identity(std::size_t n, double scale = 1.0) {
    Rows m(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) m[i][i] = scale;
    return m;
}

Rows ones(std::size_t n) { return Rows(n, std::vector<double>(n, 1.0)); }

// Runs the fixed-size form of the same matrix (sizes 3, 6, 7, 8, 9).
template <std::size_t N>
std::optional<std::expected<void, FieldError>> fixed_form(const Rows& rows) {
    // Copies an N by N block without checking lengths, so the rows must be square with size N. The
    // field name differs from the one in the rows form and is not compared.
    std::array<std::array<double, N>, N> m{};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) m[i][j] = rows[i][j];
    return validate_covariance_psd<N>(m, "covariance_rtn");
}

// An empty optional means that the size has no fixed form in this test, which is different from a
// refusal. The 2x2 cases and the empty matrix end up there.
std::optional<std::expected<void, FieldError>> fixed_form_of(const Rows& rows) {
    switch (rows.size()) {
        case 3: return fixed_form<3>(rows);
        case 6: return fixed_form<6>(rows);
        case 7: return fixed_form<7>(rows);
        case 8: return fixed_form<8>(rows);
        case 9: return fixed_form<9>(rows);
        default: return std::nullopt;
    }
}

struct PsdCase {
    const char* label;
    Rows rows;
    std::optional<FieldErrorKind> refusal;  // nullopt: accepted
};

// With entries up to 0.5 the limit lies between 5e-10 and 2e-9, and at a scale of 1e6 between 5e-4
// and 2e-3, both for asymmetry and for negative eigenvalues. Asymmetry is reported as NotPositive
// too, so the kind does not tell the two apart.
std::vector<PsdCase> psd_cases() {
    std::vector<PsdCase> cases = {
        {"identity 3", identity(3), std::nullopt},
        {"zero 6", Rows(6, std::vector<double>(6, 0.0)), std::nullopt},
        {"empty", Rows{}, std::nullopt},
        {"indefinite 2 (3, -1)", {{1, 2}, {2, 1}}, FieldErrorKind::NotPositive},
        {"singular 2 (5, 0)", {{4, 2}, {2, 1}}, std::nullopt},
        {"asymmetry 5e-10 within tol", {{0.5, 0.1}, {0.1 + 5e-10, 0.5}}, std::nullopt},
        {"asymmetry 2e-9 beyond tol", {{0.5, 0.1}, {0.1 + 2e-9, 0.5}}, FieldErrorKind::NotPositive},
        {"eigenvalue -5e-10 within tol", {{0.5, 0}, {0, -5e-10}}, std::nullopt},
        {"eigenvalue -2e-9 beyond tol", {{0.5, 0}, {0, -2e-9}}, FieldErrorKind::NotPositive},
        {"scale 1e6: asymmetry 5e-4 passes", {{1e6, 1}, {1 + 5e-4, 1}}, std::nullopt},
        {"scale 1e6: eigenvalue -2e-3 fails", {{1e6, 0}, {0, -2e-3}}, FieldErrorKind::NotPositive},
        {"scale 1e6: eigenvalue -5e-4 passes", {{1e6, 0}, {0, -5e-4}}, std::nullopt},
        {"NaN beats asymmetry", {{1, 5}, {0, kNaN}}, FieldErrorKind::NonFinite},
        {"infinity", {{1, 0}, {0, kInf}}, FieldErrorKind::NonFinite},
        // Eigenvalues 9 and 0: only the rotations reveal the zero.
        {"ones 9 (rank one)", ones(9), std::nullopt},
        {"ones 7 with a -1 corner", ones(7), FieldErrorKind::NotPositive},
        // Correlation above one: every entry fine, the matrix is not.
        {"correlation 1.1 in 3", {{1, 1.1, 0}, {1.1, 1, 0}, {0, 0, 1}}, FieldErrorKind::NotPositive},
        {"covariance 8 with correlation 0.9", identity(8, 4.0), std::nullopt},
        // Entries near the largest double: the symmetrised mean must not
        // overflow into an infinity (eigenvalues 2e308 and 0 in exact terms).
        {"near-overflow rank one", {{1e308, -1e308}, {-1e308, 1e308}}, std::nullopt},
    };
    // These edits address cases by position, so adding or removing a case above shifts the
    // targets. Here the pairwise minors stay at 0, but rows 0, 1 and 6 together have a determinant
    // of -4, so testing pairs would not be enough.
    cases[15].rows[0][6] = -1.0;
    cases[15].rows[6][0] = -1.0;
    // A correlation of 0.9 between two variances of 4 is a covariance of 0.9 * 4 = 3.6, set on
    // both sides to keep the matrix symmetric.
    cases[17].rows[2][5] = 3.6;
    cases[17].rows[5][2] = 3.6;
    return cases;
}

TEST(CovariancePsd, AcceptsOrRefusesInBothForms) {
    for (const PsdCase& c : psd_cases()) {
        SCOPED_TRACE(c.label);
        const auto result = validate_covariance_psd_rows(c.rows, "cov");
        if (c.refusal) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, *c.refusal);
            EXPECT_STREQ(result.error().field, "cov");
        } else {
            // The message is evaluated when the expectation fails, which is the one time an error
            // exists to read.
            EXPECT_TRUE(result.has_value()) << result.error().message();
        }
        // Sizes without a fixed form are skipped. For the others the verdict must match, and for a
        // refusal the kind as well.
        if (auto fixed = fixed_form_of(c.rows)) {
            EXPECT_EQ(fixed->has_value(), !c.refusal.has_value());
            if (c.refusal && !fixed->has_value()) {
                EXPECT_EQ(fixed->error().kind, *c.refusal);
            }
        }
    }
}

// The caller's field name opens the message, even when it contains a space, and the rest depends
// on the error kind.
TEST(CovariancePsd, MessagesNameTheField) {
    const auto indefinite = validate_covariance_psd_rows(Rows{{1, 2}, {2, 1}}, "ils covariance");
    ASSERT_FALSE(indefinite.has_value());
    EXPECT_EQ(indefinite.error().message(), "ils covariance must be positive");

    std::array<std::array<double, 3>, 3> m{};
    m[1][1] = kNaN;
    const auto nonfinite = validate_covariance_psd<3>(m, "cov_rtn");
    ASSERT_FALSE(nonfinite.has_value());
    EXPECT_EQ(nonfinite.error().message(), "cov_rtn is not a finite number");
}

TEST(CovariancePsd, RowsFormRaggedRows) {
    // A short row is refused (not read past its end); finiteness comes first.
    const auto short_row = validate_covariance_psd_rows(Rows{{1, 0}, {0}}, "covariance_m2");
    ASSERT_FALSE(short_row.has_value());
    EXPECT_EQ(short_row.error().kind, FieldErrorKind::Missing);

    // The NaN is in the complete first row. It is reported ahead of the short second row, so the
    // finiteness pass covers the data before lengths are checked.
    const auto short_and_nan = validate_covariance_psd_rows(Rows{{1, kNaN}, {0}}, "covariance_m2");
    ASSERT_FALSE(short_and_nan.has_value());
    EXPECT_EQ(short_and_nan.error().kind, FieldErrorKind::NonFinite);

    // Entries past column n take part in finiteness only.
    EXPECT_TRUE(validate_covariance_psd_rows(Rows{{1, 0, 99}, {0, 1}}, "c").has_value());
    const auto tail_nan = validate_covariance_psd_rows(Rows{{1, 0, kNaN}, {0, 1}}, "c");
    ASSERT_FALSE(tail_nan.has_value());
    EXPECT_EQ(tail_nan.error().kind, FieldErrorKind::NonFinite);
}

namespace cov = veldrian_core::astro::covariance;

cov::Matrix6 diag6(double d) {
    cov::Matrix6 m{};
    for (std::size_t i = 0; i < 6; ++i) m[i][i] = d;
    return m;
}

// The order is finiteness, symmetry, then eigenvalues. Two of the matrices break two rules each,
// and the expected error names the earlier one.
TEST(Covariance6, TryFromMatrixChecksInOrder) {
    struct Case {
        const char* label;
        cov::Matrix6 matrix;
        std::optional<cov::Covariance6Error> refusal;
    };
    std::vector<Case> cases;
    cases.push_back({"diagonal", diag6(2.0), std::nullopt});

    cov::Matrix6 nan_and_asym = diag6(1.0);
    nan_and_asym[0][1] = 1.0;
    nan_and_asym[5][5] = kNaN;
    cases.push_back({"NaN before asymmetry", nan_and_asym, cov::Covariance6Error::NonFinite});

    // The variance of -5 would be refused as well, but the asymmetry of 1e-3 is found first.
    cov::Matrix6 asym_indefinite = diag6(1.0);
    asym_indefinite[0][1] = 1e-3;
    asym_indefinite[3][3] = -5.0;
    cases.push_back({"asymmetry before indefiniteness", asym_indefinite, cov::Covariance6Error::Asymmetric});

    cov::Matrix6 indefinite = diag6(1.0);
    // Both mirrored entries are set, so symmetry holds. The 2x2 block has eigenvalues 1 + 2 = 3
    // and 1 - 2 = -1.
    indefinite[2][4] = indefinite[4][2] = 2.0;
    cases.push_back({"indefinite", indefinite, cov::Covariance6Error::NotPositiveSemidefinite});

    cov::Matrix6 within_tol = diag6(1.0);
    // One side is changed and its mirror stays 0, a difference that the tolerance still allows on
    // a unit diagonal.
    within_tol[1][0] = 1e-13;
    cases.push_back({"asymmetry within tolerance", within_tol, std::nullopt});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = cov::Covariance6::try_from_matrix(c.matrix);
        if (c.refusal) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.refusal);
        } else {
            ASSERT_TRUE(result.has_value());
            // Held as given, not symmetrised.
            EXPECT_EQ(result->matrix(), c.matrix);
        }
    }
}

}  // namespace
