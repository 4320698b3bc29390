/*
 * Checks how covariances are carried to the time of closest approach and turned into a collision
 * probability. The GNSS element file supplies the two satellites, and diagonal() supplies the
 * starting covariance that all three tests share. The first test pins the result at zero elapsed
 * time, the second pins which failure is reported first, and the third runs the whole path from
 * candidate search through hits to conjunctions. Computed values are compared bit for bit, apart
 * from one check that the probability is positive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "astro/covariance/checks.hpp"
#include "astro/tca/propagated.hpp"
#include "fixtures.hpp"

namespace tca = veldrian_core::astro::tca;
namespace cov = veldrian_core::astro::covariance;

namespace {

struct Lines {
    std::string line1;
    std::string line2;
};

// G32 and G01 of the GNSS element file.
std::pair<Lines, Lines> gps_pair() {
    std::ifstream in(veldrian_test::fixtures_dir() / "tle" / "TLE_GNSS_20121101.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    Lines g32, g01;
    // Starts at 1 because the satellite name is read from the line before. Writing i + 1 < size()
    // instead of i < size() - 1 keeps an empty file from wrapping the unsigned bound.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("1 ")) continue;
        if (lines[i - 1].starts_with("G32")) g32 = {lines[i], lines[i + 1]};
        // If a name occurs more than once, the last set wins; if it is absent, the Lines stay
        // empty.
        if (lines[i - 1].starts_with("G01")) g01 = {lines[i], lines[i + 1]};
    }
    return {g32, g01};
}

tca::Satellite satellite(const Lines& l, tca::TcaObject object) {
    auto s = tca::tca_satellite(l.line1, l.line2, object);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
}

cov::Covariance6 diagonal() {
    cov::Matrix6 m{};
    // Standard deviations are 1 on the position axes and 1e-3 on the velocity axes, with no
    // correlation.
    for (int i = 0; i < 6; ++i) m[i][i] = i < 3 ? 1.0 : 1e-6;
    return *cov::Covariance6::try_from_matrix(m);
}

}  // namespace

TEST(TcaPropagated, ApproachAtTheEpochIsTheRotatedInitialBlock) {
    const auto [g32, g01] = gps_pair();
    const tca::Satellite s = satellite(g32, tca::TcaObject::Primary);
    const auto& record = s.record();
    tca::TcaPropagationSettings settings;
    // The target time is the record's own epoch, so no time elapses and only the frame rotation
    // can change the covariance.
    const auto block = tca::propagate_position_covariance_to_tca(record, tca::TcaObject::Primary, diagonal(), settings,
                                                                 record.jdsatepoch, record.jdsatepoch_fraction);
    ASSERT_TRUE(block.has_value());
    const auto t = tca::teme_to_gcrs_state_transform_at(record.jdsatepoch, record.jdsatepoch_fraction);
    ASSERT_TRUE(t.has_value());
    // Block matrix [R 0; R' R]. The upper right stays zero because the rotated position does not
    // depend on velocity, while the rotated velocity picks up the rotation rate times position.
    cov::Matrix6 big{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            big[i][j] = t->rotation[i][j];
            big[i + 3][j] = t->rotation_rate[i][j];
            big[i + 3][j + 3] = t->rotation[i][j];
        }
    const auto expected = cov::propagate_with_stm(diagonal(), big);
    ASSERT_TRUE(expected.has_value());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ((*block)[i][j], expected->matrix()[i][j]);

    // Only the whole part is NaN, and the message must name that part.
    const auto refused = tca::propagate_position_covariance_to_tca(record, tca::TcaObject::Secondary, diagonal(),
                                                                   settings, NAN, 0.0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "invalid TCA input tca_time.whole: not finite");
}

TEST(TcaPropagated, CandidateChecksComeFirstThenThePrimary) {
    const auto [g32, g01] = gps_pair();
    const tca::Satellite p = satellite(g32, tca::TcaObject::Primary);
    const tca::Satellite s = satellite(g01, tca::TcaObject::Secondary);
    tca::TcaPropagatedCovarianceOptions options{{}, diagonal(), diagonal()};
    options.settings.hard_body_radius_km = 0.01;
    // With both propagations bound to fail, whichever error comes out shows which step ran first.
    options.settings.options.max_steps = 0;  // every propagation would fail
    tca::TcaCandidate candidate;
    candidate.tca_time = {2456232.5, 0.25};
    candidate.miss_distance_km = NAN;
    auto out = tca::tca_collision_probability_with_propagated_covariance(p, s, candidate, options);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), "invalid TCA input candidate.miss_distance_km: not finite");

    // The candidate is now consistent: the offset has length 1, equal to the miss distance, and
    // the velocity is perpendicular to it. The next failure therefore comes from propagation, and
    // it names the primary although the secondary would fail too.
    candidate.miss_distance_km = 1.0;
    candidate.relative_position_km = {1.0, 0.0, 0.0};
    candidate.relative_velocity_km_s = {0.0, 1.0, 0.0};
    out = tca::tca_collision_probability_with_propagated_covariance(p, s, candidate, options);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, tca::TcaError::Kind::CovariancePropagation);
    EXPECT_EQ(out.error().display(), "Primary covariance propagation failed: Maximum number of steps exceeded");
}

TEST(TcaPropagated, RepeatedHitsGiveIdenticalResults) {
    const auto [g32, g01] = gps_pair();
    const tca::Satellite p = satellite(g32, tca::TcaObject::Primary);
    const std::vector<tca::Satellite> catalogue{satellite(g01, tca::TcaObject::Secondary)};
    const std::vector<tca::TcaTleWithCovariance> entries{{g01.line1, g01.line2, diagonal()}};
    auto candidates = tca::find_tca_candidates(p, catalogue[0], {2456232.5, 0.0}, {2456233.5, 0.0}, 60.0, 1e-3);
    ASSERT_TRUE(candidates.has_value());
    // The same candidate twice, both pointing at catalogue entry 0. Index 1 relies on the one-day
    // search finding at least two approaches.
    const std::vector<tca::TcaScreeningHit> hits{{0, (*candidates)[1]}, {0, (*candidates)[1]}};
    tca::TcaPropagationSettings settings;
    settings.hard_body_radius_km = 0.01;
    const auto out =
        tca::screening_hits_to_propagated_covariance_conjunctions(p, diagonal(), catalogue, entries, hits, settings);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 2u);
    EXPECT_GT((*out)[0].conjunction.pc, 0.0);
    // Exact equality: handling the first hit must leave nothing behind that shifts the second by
    // even one bit.
    EXPECT_EQ((*out)[0].conjunction.pc, (*out)[1].conjunction.pc);
    EXPECT_EQ((*out)[0].conjunction.sigma_x_km, (*out)[1].conjunction.sigma_x_km);
}
