// The bordered band of a long static arc against the same algebra done
// densely: solves, the conditional marginals of blocks searched in turn, and
// the extreme singular values of a double-difference design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "astro/math/linear.hpp"
#include "astro/math/portable.hpp"
#include "rtk_filter/banded.hpp"

namespace banded = veldrian_core::rtk_filter::banded;
namespace linear = veldrian_core::astro::math::linear;

namespace {

// A dense symmetric positive-definite matrix with the envelope `first` over
// the band and `border` dense unknowns, stored both ways.
struct Problem {
    std::size_t n = 0;
    std::vector<double> dense;  // (band + border)^2
    banded::BorderedBand band;
};

Problem random_problem(const std::vector<std::size_t>& first, std::size_t border, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    const std::size_t nb = first.size();
    const std::size_t n = nb + border;
    Problem p;
    p.n = n;
    p.dense.assign(n * n, 0.0);
    p.band.reset(first, border);
    // Sum of outer products of sparse rows, each within one envelope row and
    // the border, plus a diagonal: positive definite, inside the envelope.
    for (std::size_t i = 0; i < nb; ++i) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            std::vector<std::pair<std::size_t, double>> row;
            for (std::size_t j = first[i]; j <= i; ++j) row.emplace_back(j, unit(rng));
            for (std::size_t c = 0; c < border; ++c) row.emplace_back(nb + c, unit(rng));
            for (const auto& [a, va] : row) {
                for (const auto& [b, vb] : row) p.dense[a * n + b] += va * vb;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) p.dense[i * n + i] += 0.5;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b <= a; ++b) {
            if (p.dense[a * n + b] != 0.0) {
                EXPECT_TRUE(p.band.add(a, b, p.dense[a * n + b]));
            }
        }
    }
    return p;
}

std::vector<double> dense_inverse(const std::vector<double>& a, std::size_t n) {
    std::vector<double> identity(n * n, 0.0), out(n * n);
    for (std::size_t i = 0; i < n; ++i) identity[i * n + i] = 1.0;
    linear::FlatCholeskySolveScratch scratch;
    EXPECT_TRUE(linear::solve_flat_normal_square_root_rows_into(a, n, identity, out, scratch));
    return out;
}

// Envelopes of a band whose rows overlap a few neighbours, with a gap.
std::vector<std::size_t> staggered(std::size_t nb, std::size_t width, std::size_t gap_at) {
    std::vector<std::size_t> first(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        first[i] = i >= gap_at && i - gap_at < width ? gap_at : (i > width ? i - width : 0);
    }
    for (std::size_t i = nb; i-- > 1;) first[i - 1] = std::min(first[i - 1], first[i]);
    return first;
}

}  // namespace

TEST(RtkBanded, FactorAndSolveMatchTheDenseSolution) {
    auto p = random_problem(staggered(30, 4, 17), 4, 7);
    std::vector<double> b(p.n);
    for (std::size_t i = 0; i < p.n; ++i) b[i] = std::sin(1.0 + static_cast<double>(i));
    const auto inverse = dense_inverse(p.dense, p.n);
    ASSERT_TRUE(p.band.factor());
    std::vector<double> x = b;
    p.band.solve(x);
    for (std::size_t i = 0; i < p.n; ++i) {
        double expected = 0.0;
        for (std::size_t j = 0; j < p.n; ++j) expected += inverse[i * p.n + j] * b[j];
        EXPECT_NEAR(x[i], expected, 1e-10 * (1.0 + std::fabs(expected)));
    }
}

// Carrier rows as an hour of a static arc gives them: each ambiguity seen
// over many epochs whose directions barely turn, weighted as millimetre
// phases, beside code of metres. The baseline's share of the phases is
// nearly all taken by the ambiguities, leaving a border many orders smaller
// than what was eliminated from it; it must still factor, and solve as the
// dense system does.
TEST(RtkBanded, ABorderLeftSmallByPhaseRowsStillFactors) {
    const std::size_t nb = 120, border = 3, epochs = 400;
    const std::size_t n = nb + border;
    std::mt19937_64 rng(21);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<double> dense(n * n, 0.0);
    std::vector<std::size_t> first(nb);
    for (std::size_t i = 0; i < nb; ++i) first[i] = i < 3 ? 0 : i - 3;
    banded::BorderedBand band;
    band.reset(first, border);
    const auto add_row = [&](const std::vector<std::pair<std::size_t, double>>& row, double weight) {
        for (const auto& [a, va] : row) {
            for (const auto& [b, vb] : row) dense[a * n + b] += weight * va * vb;
        }
    };
    for (std::size_t i = 0; i < nb; ++i) {
        const double g[3] = {unit(rng), unit(rng), unit(rng)};
        for (std::size_t e = 0; e < epochs; ++e) {
            const double turn = 1e-5 * static_cast<double>(e);
            std::vector<std::pair<std::size_t, double>> row;
            for (std::size_t c = 0; c < border; ++c) row.emplace_back(nb + c, g[c] + turn * g[(c + 1) % 3]);
            add_row(row, 1.0 / (3.0 * 3.0));
            // The neighbours in view share the epoch's reference.
            for (std::size_t j = first[i]; j <= i; ++j) row.emplace_back(j, j == i ? 1.0 : 0.5);
            add_row(row, 1.0 / (0.002 * 0.002));
        }
    }
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b <= a; ++b) {
            if (dense[a * n + b] != 0.0) {
                ASSERT_TRUE(band.add(a, b, dense[a * n + b]));
            }
        }
    }
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::cos(0.5 + static_cast<double>(i));
    linear::FlatNormalSolveScratch scratch;
    const auto expected = linear::solve_flat_normal_first_tie_into(dense, b, scratch);
    ASSERT_TRUE(expected);
    ASSERT_TRUE(band.factor());
    std::vector<double> x = b;
    band.solve(x);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(x[i], (*expected)[i], 1e-6 * (1.0 + std::fabs((*expected)[i]))) << i;
    }
}

TEST(RtkBanded, AnEntryOutsideTheEnvelopeIsRefused) {
    banded::BorderedBand band;
    band.reset(std::vector<std::size_t>{0, 0, 1, 2}, 3);
    EXPECT_TRUE(band.add(2, 1, 1.0));
    EXPECT_TRUE(band.add(2, 3, 1.0));  // a mirror inside the envelope
    EXPECT_FALSE(band.add(3, 1, 1.0));
    EXPECT_TRUE(band.add(0, 5, 1.0));  // border
}

TEST(RtkBanded, BlocksCutWhereNoRowSpansAndHoldAtMostTheirShare) {
    banded::BorderedBand band;
    // Rows 0-5 overlap, 6-13 overlap, 14 stands alone.
    band.reset(std::vector<std::size_t>{0, 0, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 14}, 3);
    std::vector<unsigned char> flagged(15, 1);
    flagged[3] = 0;
    const auto blocks = banded::plan_blocks(band, flagged, 3);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const auto& b : blocks) got.emplace_back(b.begin, b.end);
    // Five flagged in 0-5 make two parts of 3 and 2, the unflagged row 3
    // going with the second; eight in 6-13 make three of 3, 3 and 2.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 3}, {3, 6},   {6, 9},
                                                                       {9, 12}, {12, 14}, {14, 15}};
    EXPECT_EQ(got, expected);
}

// Each block's conditional mean and covariance given the values held before
// it, against Q_kH Q_HH^-1 h and Q_kk - Q_kH Q_HH^-1 Q_Hk of the dense
// inverse.
TEST(RtkBanded, BlockMarginalsAreTheDenseConditionals) {
    const std::size_t nb = 36, border = 5;
    auto p = random_problem(staggered(nb, 5, 20), border, 11);
    const auto q = dense_inverse(p.dense, p.n);
    std::vector<unsigned char> flagged(nb, 1);
    for (std::size_t i = 0; i < nb; i += 7) flagged[i] = 0;  // never searched
    const auto blocks = banded::plan_blocks(p.band, flagged, 6);
    ASSERT_GT(blocks.size(), 4u);
    const std::vector<std::vector<std::size_t>> border_blocks = {{3, 4}};
    std::vector<std::size_t> held;
    std::vector<double> values;
    std::size_t visits = 0;
    const auto visit = [&](const banded::BlockMarginal& m) {
        ++visits;
        const std::size_t k = m.unknowns.size();
        const std::size_t h = held.size();
        // Dense conditional: Q_HH^-1 h and Q_HH^-1 Q_Hk as rows.
        std::vector<double> qhh(h * h), rows((k + 1) * h), solved((k + 1) * h);
        for (std::size_t a = 0; a < h; ++a) {
            for (std::size_t b = 0; b < h; ++b) qhh[a * h + b] = q[held[a] * p.n + held[b]];
            for (std::size_t b = 0; b < k; ++b) rows[b * h + a] = q[held[a] * p.n + m.unknowns[b]];
            rows[k * h + a] = values[a];
        }
        linear::FlatCholeskySolveScratch scratch;
        if (h > 0) {
            EXPECT_TRUE(linear::solve_flat_normal_square_root_rows_into(qhh, h, rows, solved, scratch));
        }
        for (std::size_t a = 0; a < k; ++a) {
            const std::size_t ua = m.unknowns[a];
            double mean = 0.0;
            for (std::size_t x = 0; x < h; ++x) mean += q[ua * p.n + held[x]] * solved[k * h + x];
            EXPECT_NEAR(m.mean[a], mean, 1e-9 * (1.0 + std::fabs(mean)));
            for (std::size_t b = 0; b < k; ++b) {
                double cov = q[ua * p.n + m.unknowns[b]];
                for (std::size_t x = 0; x < h; ++x) cov -= q[ua * p.n + held[x]] * solved[b * h + x];
                EXPECT_NEAR(m.covariance[a * k + b], cov, 1e-9 * std::fabs(q[ua * p.n + ua]));
            }
        }
        // Hold every other unknown at a value of its own.
        std::vector<double> out(k, std::nan(""));
        for (std::size_t a = 0; a < k; a += 2) {
            out[a] = 0.3 * std::cos(static_cast<double>(m.unknowns[a]));
            held.push_back(m.unknowns[a]);
            values.push_back(out[a]);
        }
        return out;
    };
    ASSERT_TRUE(banded::condition_blocks(p.band, blocks, flagged, border_blocks, visit));
    EXPECT_EQ(visits, blocks.size() + 1);
}

// The extremes of a design of code rows and phase rows (one ambiguity each)
// against the dense singular values, well and badly conditioned.
TEST(RtkBanded, DesignSpectrumMatchesTheDenseSingularValues) {
    for (const double spread : {1.0, 1e-4}) {
        std::mt19937_64 rng(3);
        std::normal_distribution<double> unit(0.0, 1.0);
        const std::size_t ambiguities = 9, epochs = 14;
        std::vector<std::vector<double>> rows;
        banded::DesignSpectrum spectrum(ambiguities);
        for (std::size_t e = 0; e < epochs; ++e) {
            for (std::size_t a = 0; a < ambiguities; ++a) {
                if ((a + e) % 4 == 0) continue;  // not every ambiguity in every epoch
                // Directions that turn slowly: the baseline is weak in z.
                const double g[3] = {unit(rng), unit(rng), 1.0 + spread * unit(rng)};
                std::vector<double> code(3 + ambiguities, 0.0), phase(3 + ambiguities, 0.0);
                for (std::size_t k = 0; k < 3; ++k) code[k] = phase[k] = g[k];
                phase[3 + a] = 1.0;
                rows.push_back(code);
                rows.push_back(phase);
                spectrum.add(g);
                spectrum.add(g, a, 1.0);
            }
        }
        veldrian_core::astro::math::portable::Matrix h(rows.size(), 3 + ambiguities);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t j = 0; j < 3 + ambiguities; ++j) h(i, j) = rows[i][j];
        }
        double largest = 0.0, smallest = INFINITY;
        for (const auto& s : veldrian_core::astro::math::portable::svd(h)) {
            largest = std::max(largest, s.value);
            smallest = std::min(smallest, s.value);
        }
        const auto got = spectrum.extremes();
        EXPECT_NEAR(got.largest, largest, 1e-12 * largest) << spread;
        EXPECT_NEAR(got.smallest, smallest, 1e-9 * smallest) << spread;
    }
}

TEST(RtkBanded, AnAmbiguityWithoutPhaseRowsLeavesTheDesignRankDeficient) {
    banded::DesignSpectrum spectrum(2);
    const double g[3] = {1.0, 0.2, 0.3};
    const double f[3] = {0.1, 1.0, 0.4};
    const double z[3] = {0.3, 0.1, 1.0};
    for (const auto* row : {g, f, z}) {
        spectrum.add(row);
        spectrum.add(row, 0, 1.0);
    }
    EXPECT_EQ(spectrum.extremes().smallest, 0.0);
    EXPECT_GT(spectrum.extremes().largest, 0.0);
}
