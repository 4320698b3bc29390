// The weighted normal matrix of the single-point step against the sums of
// the full design rows, entry by entry in row order from +0, bit for bit:
// the single-clock size has its own code, the others skip the zero terms.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "spp/numerics.hpp"

namespace {

namespace spp = veldrian_core::spp;
using Vec3 = std::array<double, 3>;

// Extreme inputs for the edge cases. kMax squared overflows to infinity, and kTiny, the smallest
// subnormal, squared underflows to a zero that still has a sign.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Reference result as an n by n row-major matrix. Row k is the negated direction in columns 0 to 2
// plus a 1 in its clock column, so each columns[k] must lie in 3 to n-1 or it would overwrite a
// direction or run past h.
std::vector<double> dense_normal(const std::vector<Vec3>& rows, const std::vector<std::size_t>& columns,
                                 std::size_t n, const std::vector<double>& weights) {
    std::vector<double> out(n * n, 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::vector<double> h(n, 0.0);
        h[0] = -rows[k][0];
        h[1] = -rows[k][1];
        h[2] = -rows[k][2];
        h[columns[k]] = 1.0;
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) {
                // Evaluated left to right as (weight * h[a]) * h[b]. Another grouping can round
                // differently and would break the bit-for-bit comparison.
                out[a * n + b] = out[a * n + b] + weights[k] * h[a] * h[b];
            }
        }
    }
    return out;
}

// Comparing bit patterns separates -0 from +0 and lets equal NaNs match, neither of which == on
// doubles does.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double e : v) out.push_back(std::bit_cast<std::uint64_t>(e));
    return out;
}

TEST(SppNormalMatrix, EveryClockCountMatchesTheDesignRowSums) {
    std::mt19937_64 rng(4077);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (std::size_t n = 4; n <= 7; ++n) {
        // At n = 4 this can only draw 3; at n = 7 it draws 3 to 6, and a clock column may end up
        // with no row at all.
        std::uniform_int_distribution<std::size_t> column(3, n - 1);
        for (int c = 0; c < 300; ++c) {
            const std::size_t m = n + static_cast<std::size_t>(c % 9);
            std::vector<Vec3> rows(m);
            std::vector<std::size_t> columns(m);
            std::vector<double> weights(m);
            for (std::size_t k = 0; k < m; ++k) {
                rows[k] = {unit(rng), unit(rng), unit(rng)};
                columns[k] = column(rng);
                // Spreads the magnitudes by case: case 0 scales by 2^-20 and case 39 by 2^19, then
                // the cycle restarts.
                weights[k] = std::ldexp(std::fabs(unit(rng)), static_cast<int>(c % 40) - 20);
            }
            const auto normal = spp::weighted_normal_matrix(rows, columns, n, weights);
            ASSERT_TRUE(normal.has_value());
            EXPECT_EQ(bits(*normal), bits(dense_normal(rows, columns, n, weights))) << "n=" << n << " case=" << c;
        }
    }
}

struct RowCase {
    const char* name;
    Vec3 row;
    double weight;
};

class SppNormalMatrixEdges : public testing::TestWithParam<RowCase> {};

// With one clock column no design entry is zero, so even non-finite rows
// and weights give the full sums.
TEST_P(SppNormalMatrixEdges, SingleClockMatchesTheDesignRowSums) {
    const RowCase& e = GetParam();
    // The edge row comes twice with ordinary rows around it, so its result is also carried through
    // later additions.
    const std::vector<Vec3> rows = {{0.6, -0.48, 0.64}, e.row, {-0.0, 0.0, 1.0}, {0.8, 0.6, -0.0}, e.row};
    const std::vector<std::size_t> columns(rows.size(), 3);
    const std::vector<double> weights = {1.0, e.weight, 0.25, 4.0, e.weight};
    const auto normal = spp::weighted_normal_matrix(rows, columns, 4, weights);
    ASSERT_TRUE(normal.has_value());
    EXPECT_EQ(bits(*normal), bits(dense_normal(rows, columns, 4, weights)));
}

// In "overflow", entry (0,0) is kMax * -kMax = -inf, then times -kMax = +inf, while entry (0,2)
// ends at -inf. In "infinite_weight", entry (0,3) is inf * -0.1 * 1 = -inf.
INSTANTIATE_TEST_SUITE_P(
    Edges, SppNormalMatrixEdges,
    testing::Values(RowCase{"signed_zeros", {-0.0, 0.0, -0.0}, 1.0}, RowCase{"zero_weight", {0.3, 0.4, 0.5}, 0.0},
                    RowCase{"subnormal", {kTiny, -kTiny, kTiny}, kTiny}, RowCase{"overflow", {kMax, 1.0, -kMax}, kMax},
                    RowCase{"infinite_row", {kInf, 0.5, -0.5}, 1.0}, RowCase{"infinite_weight", {0.1, 0.2, 0.3}, kInf},
                    RowCase{"not_a_number", {kNaN, 0.5, 0.5}, 1.0}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

}  // namespace
