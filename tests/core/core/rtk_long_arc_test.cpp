// The long-arc solves against the dense ones on a batch both can take, and
// a batch too large for one search fixed block by block: double differences
// from a real GRGS orbit (grg21553.sp3, 19:00 to 19:55 GPST) with noise, each
// satellite's carrier split in two at a time of its own so that the
// ambiguities overlap in time as those of a real arc do.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rtk_filter/fixed.hpp"
#include "rtk_filter/float.hpp"
#include "rtk_filter/long_arc.hpp"
#include "rtk_fixed_request.hpp"
#include "rtk_synthetic.hpp"

namespace rtk = veldrian_core::rtk_filter;
namespace fb = veldrian_core::rtk_filter::float_baseline;
namespace fx = veldrian_core::rtk_filter::fixed;
namespace la = veldrian_core::rtk_filter::long_arc;
using rtk::AmbiguityId;
using rtk::Vec3;
using rtk_synthetic::kBase;
using rtk_synthetic::kBaseline;
using rtk_synthetic::kL1;

namespace {

const char* kReference = "G19";
const std::vector<std::string> kSats = {"G06", "G13", "G14", "G17", "G24", "G28"};

std::int64_t dd_cycles(const std::string& sat) {
    using rtk_synthetic::cycles;
    return (cycles(sat, true) - cycles(sat, false)) - (cycles(kReference, true) - cycles(kReference, false));
}

// A batch and the integers its phases were made with.
struct Batch : rtk_synthetic::FixedArc {
    std::map<AmbiguityId, std::int64_t> truth;
};

// `copies` hours of the same sky, each with ambiguities of its own ("#c1"
// ...), as days of a static survey bring new ones; noise of 0.2 m on the
// code and 2 mm on the carrier.
Batch make_batch(std::size_t copies) {
    Batch b;
    const Vec3 rover{kBase[0] + kBaseline[0], kBase[1] + kBaseline[1], kBase[2] + kBaseline[2]};
    std::mt19937_64 rng(5);
    std::normal_distribution<double> unit(0.0, 1.0);
    const auto nodes = rtk_synthetic::load_nodes(12, 24);
    for (std::size_t c = 0; c < copies; ++c) {
        for (std::size_t e = 0; e < nodes.size(); ++e) {
            rtk::model::Epoch epoch;
            epoch.troposphere_removed = true;
            const auto sd_id = [&](const std::string& sat, std::size_t k) {
                std::string id = sat + "#c" + std::to_string(c);
                if (k > 0 && e >= 2 + k) id += "~p";  // the second piece
                return id;
            };
            auto ref = rtk_synthetic::meas(kReference, nodes[e].at(kReference), kBase, rover);
            ref.sd_ambiguity_id.assign(sd_id(kReference, 0));
            epoch.references.push_back(ref);
            for (std::size_t k = 0; k < kSats.size(); ++k) {
                auto m = rtk_synthetic::meas(kSats[k], nodes[e].at(kSats[k]), kBase, rover);
                m.sd_ambiguity_id.assign(sd_id(kSats[k], k));
                m.rover_code_m += 0.2 * unit(rng);
                m.rover_phase_m += 0.002 * unit(rng);
                epoch.nonref.push_back(m);
                const AmbiguityId dd(m.sd_ambiguity_id.text + "|ref=" + ref.sd_ambiguity_id.text);
                if (b.satellites.emplace(dd, kSats[k]).second) {
                    b.ids.push_back(dd);
                    b.wavelengths[dd] = kL1;
                    b.offsets[dd] = 0.0;
                    b.truth[dd] = dd_cycles(kSats[k]);
                }
            }
            b.epochs.push_back(std::move(epoch));
        }
    }
    return b;
}

void expect_near_relative(double got, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(got, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

}  // namespace

TEST(RtkLongArc, TheBandedFloatIsTheDenseFloat) {
    const auto b = make_batch(1);
    ASSERT_EQ(b.ids.size(), 11u);
    const rtk::rows::RowContext context{b.model, kBase, nullptr};
    fb::FloatSolveScratch s1, s2;
    auto dense = fb::run_float(context, b.epochs, b.ids, Vec3{0, 0, 0}, {}, s1);
    auto banded = la::run_float(context, b.epochs, b.ids, Vec3{0, 0, 0}, {}, s2);
    ASSERT_TRUE(dense) << dense.error().message();
    ASSERT_TRUE(banded) << banded.error().message();
    // The two differ only in rounding: the iteration stops within 1e-4 m
    // of the same point, and each state is good to a few 1e-9 m of its
    // 2e7 m ranges.
    EXPECT_EQ(banded->iterations, dense->iterations);
    EXPECT_EQ(banded->converged, dense->converged);
    EXPECT_EQ(banded->n_observations, dense->n_observations);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(banded->baseline_m[k], dense->baseline_m[k], 1e-7);
    const std::size_t n = b.ids.size();
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(banded->ambiguities_m[i].first, dense->ambiguities_m[i].first);
        EXPECT_NEAR(banded->ambiguities_m[i].second, dense->ambiguities_m[i].second, 1e-7);
        for (std::size_t j = 0; j < n; ++j) {
            const auto& q = dense->ambiguity_covariance;
            const auto& w = dense->ambiguity_information;
            EXPECT_NEAR(banded->ambiguity_covariance[i * n + j], q[i * n + j],
                        1e-9 * std::sqrt(q[i * n + i] * q[j * n + j]));
            EXPECT_NEAR(banded->ambiguity_information[i * n + j], w[i * n + j],
                        1e-7 * std::sqrt(w[i * n + i] * w[j * n + j]));
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(banded->baseline_covariance[r][c], dense->baseline_covariance[r][c],
                        1e-9 * dense->baseline_covariance[r][r]);
        }
    }
    ASSERT_EQ(banded->residuals.size(), dense->residuals.size());
    for (std::size_t i = 0; i < dense->residuals.size(); ++i) {
        EXPECT_EQ(banded->residuals[i].ambiguity_id, dense->residuals[i].ambiguity_id);
        EXPECT_NEAR(banded->residuals[i].phase_m, dense->residuals[i].phase_m, 1e-7);
        EXPECT_NEAR(banded->residuals[i].code_m, dense->residuals[i].code_m, 1e-7);
    }
    expect_near_relative(banded->code_rms_m, dense->code_rms_m, 1e-5, "code rms");
    expect_near_relative(banded->phase_rms_m, dense->phase_rms_m, 1e-5, "phase rms");
    expect_near_relative(banded->weighted_rms_m, dense->weighted_rms_m, 1e-5, "weighted rms");
    expect_near_relative(banded->chi_square, dense->chi_square, 1e-5, "chi-square");
    EXPECT_EQ(banded->redundancy, dense->redundancy);
    expect_near_relative(banded->serial_variance_factor, dense->serial_variance_factor, 1e-9, "serial factor");
    const auto& g = banded->geometry_quality;
    const auto& h = dense->geometry_quality;
    EXPECT_EQ(g.rank, h.rank);
    EXPECT_EQ(g.redundancy, h.redundancy);
    EXPECT_EQ(g.tier, h.tier);
    expect_near_relative(g.condition_number, h.condition_number, 1e-8, "condition number");
    expect_near_relative(g.gdop, h.gdop, 1e-9, "gdop");
}

// One block holds every ambiguity: the block search is the full-set search.
TEST(RtkLongArc, OneBlockFixesAsTheFullSetDoes) {
    const auto b = make_batch(1);
    const rtk::rows::RowContext context{b.model, kBase, nullptr};
    fb::FloatSolveScratch scratch;
    auto flt = fb::run_float(context, b.epochs, b.ids, Vec3{0, 0, 0}, {}, scratch);
    ASSERT_TRUE(flt) << flt.error().message();
    const fx::FixedContext ambiguities{b.ids, &b.satellites, &b.wavelengths, &b.offsets, {}};
    auto dense = fx::solve_fixed_baseline_with_normal(context, b.epochs, ambiguities, fx::float_prior(*flt), {}, {});
    auto blocks = la::solve_fixed(context, b.epochs, ambiguities, *flt, {}, scratch);
    ASSERT_TRUE(dense) << dense.error().message();
    ASSERT_TRUE(blocks) << blocks.error().message();
    ASSERT_EQ(dense->search.status, rtk::search::IntegerStatus::Fixed) << dense->search.rejection;
    EXPECT_EQ(blocks->search.status, dense->search.status) << blocks->search.rejection;
    EXPECT_EQ(blocks->fixed_cycles, dense->fixed_cycles);
    ASSERT_TRUE(blocks->search.ratio && dense->search.ratio);
    expect_near_relative(*blocks->search.ratio, *dense->search.ratio, 1e-6, "ratio");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(blocks->baseline_m[k], dense->baseline_m[k], 1e-7);
    EXPECT_EQ(blocks->n_observations, dense->n_observations);
    EXPECT_EQ(blocks->converged, dense->converged);
}


// Four hours of their own ambiguities: more than one search takes.
TEST(RtkLongArc, ALongBatchFixesEveryBlockRight) {
    const auto b = make_batch(4);
    ASSERT_GT(b.ids.size(), la::kFullSetAmbiguities);
    auto sol = fx::solve_fixed_baseline_validated(rtk_synthetic::validated_request(b));
    ASSERT_TRUE(sol) << sol.error().message();
    const auto& fixed = sol->fixed;
    ASSERT_EQ(fixed.search.status, rtk::search::IntegerStatus::Fixed) << fixed.search.rejection;
    EXPECT_TRUE(fixed.search.partial.attempted);
    EXPECT_GE(fixed.fixed_cycles.size(), 4 * 6u);
    for (const auto& [id, cycles] : fixed.fixed_cycles) EXPECT_EQ(cycles, b.truth.at(id)) << id.text;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fixed.baseline_m[k], kBaseline[k], 2e-3);
    // Every ambiguity stays in the float record, n x n.
    EXPECT_EQ(sol->float_solution.ambiguity_covariance.size(), b.ids.size() * b.ids.size());
}

// The second hour's carriers all a quarter cycle off: no integers fit them.
// With partial fixing the other hours' blocks hold; without it the fix
// needs every block and none is reported.
TEST(RtkLongArc, ABlockTheDataRefuseStaysFloat) {
    auto b = make_batch(4);
    const std::size_t hour = b.epochs.size() / 4;
    for (std::size_t e = hour; e < 2 * hour; ++e) {
        for (auto& m : b.epochs[e].nonref) m.rover_phase_m += 0.25 * kL1;
    }
    for (const bool partial : {true, false}) {
        auto r = rtk_synthetic::validated_request(b);
        r.fixed_options.partial_ambiguity_resolution = partial;
        auto sol = fx::solve_fixed_baseline_validated(r);
        ASSERT_TRUE(sol) << sol.error().message();
        const auto& fixed = sol->fixed;
        for (const auto& [id, cycles] : fixed.fixed_cycles) {
            EXPECT_EQ(cycles, b.truth.at(id)) << id.text;
            EXPECT_EQ(id.text.find("#c1"), std::string::npos) << id.text;
        }
        if (partial) {
            ASSERT_EQ(fixed.search.status, rtk::search::IntegerStatus::Fixed) << fixed.search.rejection;
            EXPECT_FALSE(fixed.search.partial.float_ids.empty());
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(fixed.baseline_m[k], kBaseline[k], 2e-3);
        } else {
            EXPECT_EQ(fixed.search.status, rtk::search::IntegerStatus::NotFixed);
            EXPECT_FALSE(fixed.search.rejection.empty());
        }
    }
}
