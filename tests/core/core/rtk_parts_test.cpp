// The pieces of the RTK engine on small hand-made inputs: ambiguity ids and
// the estimation substrate, the double-difference row builder, the receiver
// antenna term and the ambiguity subset search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ambiguity/ambiguity.hpp"
#include "estimation/substrate/ambiguity.hpp"
#include "estimation/substrate/normal.hpp"
#include "estimation/substrate/parameters.hpp"
#include "rtk_filter/antenna.hpp"
#include "rtk_filter/rows.hpp"
#include "rtk_filter/search.hpp"

namespace amb = veldrian_core::ambiguity;
namespace sub = veldrian_core::estimation::substrate;
namespace rows = veldrian_core::rtk_filter::rows;
namespace ant = veldrian_core::rtk_filter::antenna;
namespace srch = veldrian_core::rtk_filter::search;
namespace model = veldrian_core::rtk_filter::model;
using amb::AmbiguityId;
using veldrian_core::rtk_filter::Vec3;

namespace {

struct FoldRow {
    std::vector<double> design;
    double prefit_m = 0.0;
    double variance_m2 = 0.0;
    double reference_variance_m2 = 0.0;
};

const Vec3 kBase{-2703115.2660, -4291768.3440, 3854247.9550};

// A satellite 20,000 km above the base along its up direction, moved
// sideways by `east` metres.
Vec3 sky(double scale_up, double sideways) {
    const double r = std::sqrt(kBase[0] * kBase[0] + kBase[1] * kBase[1] + kBase[2] * kBase[2]);
    return {kBase[0] * (1.0 + scale_up / r) + sideways, kBase[1] * (1.0 + scale_up / r) - sideways * 0.5,
            kBase[2] * (1.0 + scale_up / r) + sideways * 0.25};
}

model::SatMeas sat(const std::string& token, const Vec3& pos, const std::string& sd = "") {
    model::SatMeas m;
    m.sat = token;
    m.sd_ambiguity_id.assign(sd.empty() ? token : sd);
    m.base_code_m = m.rover_code_m = 2.0e7;
    m.base_phase_m = m.rover_phase_m = 2.0e7;
    m.base_tx_pos = m.rover_tx_pos = m.pos = pos;
    return m;
}

rows::RowContext context(model::StochasticModel stochastic = model::StochasticModel::Simple) {
    return rows::RowContext{model::RtkMeasurementModel{0.3, 0.003, stochastic, false}, kBase, nullptr};
}

std::string row_error(const rows::DdRowError& e) {
    if (auto* m = std::get_if<rows::dd_row_error::MissingSystemReference>(&e.value)) return "reference " + m->system;
    if (auto* m = std::get_if<rows::dd_row_error::MissingAmbiguityColumn>(&e.value)) return "column " + m->ambiguity_id.text;
    if (auto* m = std::get_if<rows::dd_row_error::InvalidInput>(&e.value)) {
        return std::string(m->field) + " " + std::string(veldrian_core::rtk_filter::rtk_input_error_text(m->kind));
    }
    return "antenna";
}

}  // namespace

TEST(AmbiguityId, ByteOrder) {
    EXPECT_LT(AmbiguityId("G05"), AmbiguityId("G05:a"));
    EXPECT_LT(AmbiguityId("G10"), AmbiguityId("G5"));
    EXPECT_LT(AmbiguityId("G"), AmbiguityId("G\xc3\xa9"));  // bytes above 0x7f sort last
    AmbiguityId id("abc");
    id.assign("G05");
    id.push_str("|ref=G10");
    EXPECT_EQ(id.str(), "G05|ref=G10");
}

TEST(NarrowLane, ParametersAndRefusals) {
    const double f1 = 1575.42e6, f2 = 1227.60e6;
    auto p = amb::narrow_lane_params(f1, f2, 3.0);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->wavelength_m, 299792458.0 / (f1 + f2));
    EXPECT_NEAR(p->offset_m, 3.0 * 299792458.0 * f2 / (f1 * f1 - f2 * f2), 1e-12);
    EXPECT_EQ(amb::narrow_lane_params(f1, f2, 0.0)->offset_m, 0.0);
    EXPECT_EQ(amb::narrow_lane_params(f1, f1, 1.0).error().message(), "equal carrier frequencies");
    EXPECT_EQ(amb::narrow_lane_params(f1, 0.0, 1.0).error().message(), "carrier frequencies must be positive");
}

TEST(Substrate, UndifferencedDesignRow) {
    sub::parameters::UndifferencedColumns c;
    c.ztd = 0.8;
    c.ionosphere = std::pair<std::size_t, double>{0, -1.0};
    c.ionosphere_count = 2;
    c.ambiguity = 1;
    c.ambiguity_count = 3;
    EXPECT_EQ(sub::parameters::undifferenced_design_row({0.1, 0.2, 0.3}, 1, 2, c),
              (std::vector<double>{0.1, 0.2, 0.3, 0, 1, 0.8, -1, 0, 0, 1, 0}));
    sub::parameters::UndifferencedColumns bare;
    bare.ionosphere_count = 1;
    bare.ambiguity_count = 2;
    bare.gradients = std::pair{0.5, 0.25};
    EXPECT_EQ(sub::parameters::undifferenced_design_row({1, 2, 3}, 5, 1, bare),
              (std::vector<double>{1, 2, 3, 0, 0.5, 0.25, 0, 0, 0}));
}

TEST(Substrate, SymmetrizedSquareAndLattice) {
    EXPECT_EQ(sub::ambiguity::symmetrized_square({{1, 2}, {4, 5}}), (sub::ambiguity::Rows{{1, 3}, {3, 5}}));
    EXPECT_FALSE(sub::ambiguity::symmetrized_square({{1, 2}}));
    EXPECT_FALSE(sub::ambiguity::symmetrized_square({}));
    // A slightly asymmetric covariance is symmetrised before the search.
    auto r = sub::ambiguity::resolve_integer_lattice(std::vector<double>{1.1, -0.2}, {{0.1, 0.01}, {0.01 + 1e-12, 0.1}}, 3.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fixed, (std::vector<std::int64_t>{1, 0}));
    auto bad = sub::ambiguity::resolve_integer_lattice(std::vector<double>{1.1, -0.2}, {{0.1}, {0.1}}, 3.0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, veldrian_core::ils::IlsErrorKind::InvalidDimensions);
}

TEST(Substrate, BlockFoldWeights) {
    using sub::normal::CovarianceBlock;
    sub::normal::BlockFoldScratch scratch;
    // One member, own and reference variance 2: W = 1 / 4.
    std::vector<FoldRow> one = {{{1.0}, 2.0, 2.0, 2.0}};
    std::vector<std::size_t> members = {0};
    std::vector<double> n(1, 0.0), b(1, 0.0);
    ASSERT_TRUE(CovarianceBlock::fold_block_into<FoldRow>(one, members, n, b, scratch));
    EXPECT_EQ(scratch.weight, std::vector<double>{0.25});
    EXPECT_EQ(n[0], 0.25);
    EXPECT_EQ(b[0], 0.5);

    // Three members: the closed form with unit variances, the rank-one update
    // with unequal ones (elevation weights spread them by orders of
    // magnitude), the numerical inverse when an own variance is zero; each is
    // the inverse of the block covariance.
    for (auto own : {std::vector<double>{1, 1, 1}, std::vector<double>{1, 1, 2}, std::vector<double>{0.2, 5, 60},
                     std::vector<double>{0, 1, 1}}) {
        std::vector<FoldRow> three;
        for (int i = 0; i < 3; ++i) {
            std::vector<double> design(2, 0.0);
            design[i % 2] = 1.0 + i;
            three.push_back({design, 0.1 * i, own[i], 1.0});
        }
        std::vector<std::size_t> all = {0, 1, 2};
        std::vector<double> nn(4, 0.0), bb(2, 0.0);
        ASSERT_TRUE(CovarianceBlock::fold_block_into<FoldRow>(three, all, nn, bb, scratch));
        if (own == std::vector<double>{1, 1, 1}) {
            EXPECT_EQ(scratch.weight[0], 0.75);
            EXPECT_EQ(scratch.weight[1], -0.25);
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                for (int k = 0; k < 3; ++k) s += scratch.weight[i * 3 + k] * ((k == j ? own[k] : 0.0) + 1.0);
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
            }
        }
    }
    // A NaN variance takes the numerical path, which refuses; nothing changes.
    std::vector<FoldRow> bad = {{{1.0}, 1.0, NAN, 1.0}, {{1.0}, 1.0, 1.0, 1.0}};
    std::vector<std::size_t> both = {0, 1};
    std::vector<double> keep_n = {7.0}, keep_b = {8.0};
    EXPECT_FALSE(CovarianceBlock::fold_block_into<FoldRow>(bad, both, keep_n, keep_b, scratch));
    EXPECT_EQ(keep_n[0], 7.0);
    EXPECT_EQ(keep_b[0], 8.0);
}

// Zero design entries are skipped in the fold; every bit of the normal matrix
// and right-hand side must still be that of the dense sums, signed zeros
// included, and a non-finite factor must still spread NaN as the dense sums do.
TEST(Substrate, BlockFoldSkipsZerosWithoutChangingABit) {
    using sub::normal::CovarianceBlock;
    const auto dense = [](const std::vector<FoldRow>& rows, const std::vector<double>& w, std::vector<double>& normal,
                          std::vector<double>& rhs) {
        const std::size_t n = rows.size(), m = rhs.size();
        std::vector<double> wh(n * m);
        for (std::size_t l = 0; l < n; ++l) {
            for (std::size_t k = 0; k < m; ++k) {
                double s = 0.0;
                for (std::size_t i = 0; i < n; ++i) s += w[l * n + i] * rows[i].design[k];
                wh[l * m + k] = s;
            }
        }
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t k = 0; k < m; ++k) {
                double s = 0.0;
                for (std::size_t l = 0; l < n; ++l) s += rows[l].design[j] * wh[l * m + k];
                normal[j * m + k] += s;
            }
        }
        for (std::size_t j = 0; j < m; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                double u = 0.0;
                for (std::size_t i = 0; i < n; ++i) u += w[k * n + i] * rows[i].prefit_m;
                s += rows[k].design[j] * u;
            }
            rhs[j] += s;
        }
    };
    const auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Designs in the double-difference shape: dense baseline columns, one
    // +1 per row among the ambiguity columns, signed zeros elsewhere.
    for (const double odd : {1.0, -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<FoldRow> rows;
        const std::size_t n = 4, m = 8;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> design(m, i % 2 ? -0.0 : 0.0);
            design[0] = 0.3 - 0.1 * static_cast<double>(i);
            design[1] = -0.7;
            design[2] = 0.25 * static_cast<double>(i);  // a zero in row 0
            design[3 + i] = 1.0;
            if (i == 2) design[7] = odd;
            rows.push_back({design, 0.5 - static_cast<double>(i), 0.01 * static_cast<double>(i + 1), 0.02});
        }
        std::vector<std::size_t> members = {0, 1, 2, 3};
        std::vector<double> normal(m * m, 0.0), rhs(m, 0.0);
        normal[m * m - 1] = -0.0;  // a signed zero an all-zero column adds +0 to
        auto want_normal = normal;
        auto want_rhs = rhs;
        sub::normal::BlockFoldScratch scratch;
        ASSERT_TRUE(CovarianceBlock::fold_block_into<FoldRow>(rows, members, normal, rhs, scratch));
        dense(rows, scratch.weight, want_normal, want_rhs);
        for (std::size_t i = 0; i < m * m; ++i) {
            EXPECT_TRUE(same_bits(normal[i], want_normal[i])) << odd << " entry " << i;
        }
        for (std::size_t j = 0; j < m; ++j) EXPECT_TRUE(same_bits(rhs[j], want_rhs[j])) << odd << " rhs " << j;
    }
}

TEST(DdRows, IdsReferencesAndForms) {
    const Vec3 p1 = sky(2.0e7, 0.0), p2 = sky(2.0e7, 3.0e6), p3 = sky(2.0e7, -4.0e6);
    rows::EpochRowsScratch scratch;
    const Vec3 baseline{10.0, -5.0, 2.0};
    std::vector<AmbiguityId> ids = {AmbiguityId("G05"), AmbiguityId("G07:a|ref=G10:b")};
    std::vector<double> values = {0.5, 0.25};

    model::Epoch e;
    e.references = {sat("G99", p1), sat("X01", p1), sat("G10", p1, "G10:b")};  // the later G reference wins
    e.nonref = {sat("G05", p2, "G05:x"), sat("G07", p3, "G07:a")};
    // G05 with its own single-difference id against G10:b.
    ids[0] = AmbiguityId("G05:x|ref=G10:b");
    const rows::AmbiguityColumns dd{rows::ColumnForm::DoubleDifference, ids, values, nullptr};
    auto built = rows::dd_epoch_rows_into(context(), e, 3, baseline, dd, scratch);
    ASSERT_TRUE(built) << row_error(built.error());
    ASSERT_EQ(built->size(), 4u);
    EXPECT_EQ((*built)[0].reference_satellite_id, "G10");
    EXPECT_FALSE((*built)[0].phase);
    EXPECT_TRUE((*built)[1].phase);
    EXPECT_EQ((*built)[1].design, (std::vector<double>{(*built)[1].design[0], (*built)[1].design[1],
                                                       (*built)[1].design[2], 1.0, 0.0}));
    EXPECT_EQ((*built)[3].design[4], 1.0);
    EXPECT_EQ((*built)[2].epoch_index, 3u);
    // Simple weighting takes sigma for the zenith and grows with 1 / sin e
    // as elevation weighting does; the weight is 1 / sqrt(own + reference).
    const auto weighted = model::StochasticModel::SimpleElevationWeighted;
    const double own = rows::single_difference_variance(weighted, kBase, p2, 0.3);
    const double ref = rows::single_difference_variance(weighted, kBase, p1, 0.3);
    EXPECT_GT(own, 0.3 * (2.0 * 0.3));
    EXPECT_DOUBLE_EQ((*built)[0].variance_m2, own);
    EXPECT_DOUBLE_EQ((*built)[0].weight, 1.0 / std::sqrt(own + ref));
    // The phase prefit carries the ambiguity value.
    EXPECT_NEAR((*built)[0].prefit_m - (*built)[1].prefit_m, 0.5, 1e-6);

    // Tokens as single-difference ids: the token alone.
    model::Epoch plain;
    plain.references = {sat("G10", p1)};
    plain.nonref = {sat("G05", p2)};
    std::vector<AmbiguityId> g05 = {AmbiguityId("G05")};
    std::vector<double> zero = {0.0};
    auto simple = rows::dd_epoch_rows_into(context(), plain, 0, baseline,
                                           {rows::ColumnForm::DoubleDifference, g05, zero, nullptr}, scratch);
    ASSERT_TRUE(simple);
    EXPECT_EQ((*simple)[1].ambiguity_id.text, "G05");
    const double free_prefit = (*simple)[1].prefit_m;  // the scratch is reused below

    // Single-difference form: +1 and -1 columns, weights 1 / variance.
    std::vector<AmbiguityId> sd_ids = {AmbiguityId("G10"), AmbiguityId("G05")};
    std::vector<double> sd_values = {0.1, 0.4};
    auto sd = rows::dd_epoch_rows_into(context(), plain, 0, baseline,
                                       {rows::ColumnForm::SingleDifference, sd_ids, sd_values, nullptr}, scratch);
    ASSERT_TRUE(sd);
    EXPECT_EQ((*sd)[1].design[3], -1.0);
    EXPECT_EQ((*sd)[1].design[4], 1.0);
    EXPECT_DOUBLE_EQ((*sd)[0].weight, 1.0 / (own + ref));

    // Fixed form: a held id has no column and enters the prefit.
    const std::map<AmbiguityId, double> held = {{AmbiguityId("G05"), 0.3}};
    std::vector<AmbiguityId> no_free;
    auto fixed = rows::dd_epoch_rows_into(context(), plain, 0, baseline,
                                          {rows::ColumnForm::Fixed, no_free, {}, &held}, scratch);
    ASSERT_TRUE(fixed);
    EXPECT_EQ((*fixed)[1].design.size(), 3u);
    EXPECT_NEAR(free_prefit - (*fixed)[1].prefit_m, 0.3, 1e-6);
}

// A reference observation the screen left out marks the rows of its kind
// against it, so that what reads rows one at a time can tell their shared
// unknown offset from what the row itself measures.
TEST(DdRows, RowsAgainstAReferenceLeftOutSaySo) {
    const Vec3 p1 = sky(2.0e7, 0.0), p2 = sky(2.0e7, 3.0e6);
    rows::EpochRowsScratch scratch;
    std::vector<AmbiguityId> g05 = {AmbiguityId("G05")};
    std::vector<double> zero = {0.0};
    for (const auto& [code_out, phase_out] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
        model::Epoch e;
        e.references = {sat("G10", p1)};
        e.nonref = {sat("G05", p2)};
        e.references[0].code_excluded = code_out;
        e.references[0].phase_excluded = phase_out;
        auto built = rows::dd_epoch_rows_into(context(), e, 0, Vec3{0, 0, 0},
                                              {rows::ColumnForm::DoubleDifference, g05, zero, nullptr}, scratch);
        ASSERT_TRUE(built) << row_error(built.error());
        ASSERT_EQ(built->size(), 2u);
        EXPECT_EQ((*built)[0].reference_excluded, code_out) << code_out << phase_out;
        EXPECT_EQ((*built)[1].reference_excluded, phase_out) << code_out << phase_out;
        // The satellite's own observations stay in.
        EXPECT_FALSE((*built)[0].excluded);
        EXPECT_FALSE((*built)[1].excluded);
    }
}

TEST(DdRows, Refusals) {
    const Vec3 p1 = sky(2.0e7, 0.0), p2 = sky(2.0e7, 3.0e6);
    rows::EpochRowsScratch scratch;
    std::vector<AmbiguityId> ids = {AmbiguityId("G05")};
    std::vector<double> values = {0.0};
    const rows::AmbiguityColumns dd{rows::ColumnForm::DoubleDifference, ids, values, nullptr};
    const auto run = [&](const rows::RowContext& ctx, const model::Epoch& e, const rows::AmbiguityColumns& c) {
        auto r = rows::dd_epoch_rows_into(ctx, e, 0, Vec3{0, 0, 0}, c, scratch);
        return r ? std::string("ok") : row_error(r.error());
    };
    model::Epoch e;
    e.references = {sat("G10", p1)};
    e.nonref = {sat("G05", p2)};
    EXPECT_EQ(run(context(), e, dd), "ok");

    auto zero_sigma = context();
    zero_sigma.model.code_sigma_m = 0.0;
    EXPECT_EQ(run(zero_sigma, e, dd), "rtk.code_sigma_m not positive");
    zero_sigma.model.code_sigma_m = NAN;
    EXPECT_EQ(run(zero_sigma, e, dd), "rtk.code_sigma_m not finite");

    auto nan_pos = e;
    nan_pos.references[0].pos[1] = NAN;
    EXPECT_EQ(run(context(), nan_pos, dd), "rtk.pos not finite");

    auto foreign = e;
    foreign.nonref.push_back(sat("X07", p2));
    EXPECT_EQ(run(context(), foreign, dd), "reference X");
    auto no_galileo = e;
    no_galileo.nonref.push_back(sat("E11", p2));
    EXPECT_EQ(run(context(), no_galileo, dd), "reference E");

    std::vector<AmbiguityId> none;
    EXPECT_EQ(run(context(), e, {rows::ColumnForm::DoubleDifference, none, {}, nullptr}), "column G05");
    std::vector<AmbiguityId> other = {AmbiguityId("G06")};
    EXPECT_EQ(run(context(), e, {rows::ColumnForm::DoubleDifference, other, values, nullptr}), "column G05");

    model::Epoch empty;
    empty.references = {sat("G10", p1)};
    auto nothing = rows::dd_epoch_rows_into(context(), empty, 0, Vec3{0, 0, 0}, dd, scratch);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
}

TEST(DdRows, StochasticModels) {
    const Vec3 rx = kBase;
    // Constant weights never undercut the elevation's: a satellite off the
    // zenith has more than 2 sigma^2, as much as elevation weighting gives.
    const double low = rows::single_difference_variance(model::StochasticModel::Simple, rx, sky(2e7, 9e6), 0.3);
    EXPECT_GT(low, 0.3 * 0.6);
    EXPECT_EQ(low, rows::single_difference_variance(model::StochasticModel::SimpleElevationWeighted, rx,
                                                    sky(2e7, 9e6), 0.3));
    // At the receiver position the elevation sine is floored at 0.05.
    EXPECT_DOUBLE_EQ(rows::single_difference_variance(model::StochasticModel::SimpleElevationWeighted, rx, rx, 0.3),
                     2.0 * (0.3 / 0.05) * (0.3 / 0.05));
    EXPECT_DOUBLE_EQ(rows::single_difference_variance(model::StochasticModel::Rtklib, rx, rx, 0.3),
                     2.0 * (0.09 + 0.09 / 0.0025));
    // Nearly overhead (geocentric up): sine close to 1.
    EXPECT_NEAR(rows::single_difference_variance(model::StochasticModel::Rtklib, rx, sky(2e7, 0.0), 0.3),
                2.0 * (0.09 + 0.09), 1e-5);
    const Vec3 s{1.5e7, 1.0e7, 2.0e7};
    EXPECT_EQ(rows::geometric_range_m(s, rx, false),
              std::sqrt((s[0] - rx[0]) * (s[0] - rx[0]) + (s[1] - rx[1]) * (s[1] - rx[1]) +
                        (s[2] - rx[2]) * (s[2] - rx[2])));
    EXPECT_NE(rows::geometric_range_m(s, rx, true), rows::geometric_range_m(s, rx, false));
    const std::vector<std::string> systems = {"G", "GPS", "E", "x", ""};
    EXPECT_EQ(rows::float_only_set(systems),
              (std::vector{veldrian_core::id::GnssSystem::Gps, veldrian_core::id::GnssSystem::Galileo}));
}

TEST(ReceiverAntenna, OffsetAndVariation) {
    ant::ReceiverAntennaScratch scratch;
    ant::ReceiverAntennaCalibration cal;
    cal.noazi_pcv = {{90.0, 0.003}, {0.0, 0.001}};  // sorted by zenith before use
    cal.pco_neu_m = {0.0, 0.0, 0.1};
    auto overhead = ant::receiver_antenna_correction(sky(2e7, 0.0), kBase, cal, scratch);
    ASSERT_TRUE(overhead);
    // The offset shortens the range, the variation lengthens it.
    EXPECT_NEAR(*overhead, 0.099, 1e-4);
    // On the horizon: the offset projects to nothing and the last sample holds.
    const double r = std::sqrt(kBase[0] * kBase[0] + kBase[1] * kBase[1] + kBase[2] * kBase[2]);
    const Vec3 up{kBase[0] / r, kBase[1] / r, kBase[2] / r};
    const Vec3 east{-kBase[1], kBase[0], 0.0};
    const double e_norm = std::hypot(east[0], east[1]);
    const Vec3 horizon{kBase[0] + 2e7 * east[0] / e_norm, kBase[1] + 2e7 * east[1] / e_norm, kBase[2]};
    (void)up;
    auto low = ant::receiver_antenna_correction(horizon, kBase, cal, scratch);
    ASSERT_TRUE(low);
    EXPECT_NEAR(*low, -0.003, 2e-3);

    // Azimuth samples at 0 and 90 degrees: 45 degrees averages them.
    ant::ReceiverAntennaCalibration azi;
    azi.azimuth_pcv = {{0.0, 0.0, 0.010}, {0.0, 90.0, 0.010}, {90.0, 0.0, 0.020}, {90.0, 90.0, 0.020}};
    const double lat = std::asin(kBase[2] / r);
    const double lon = std::atan2(kBase[1], kBase[0]);
    const Vec3 north_dir{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const Vec3 east_dir{-std::sin(lon), std::cos(lon), 0.0};
    const Vec3 ne{kBase[0] + 1e7 * (north_dir[0] + east_dir[0]) + 2e7 * up[0],
                  kBase[1] + 1e7 * (north_dir[1] + east_dir[1]) + 2e7 * up[1],
                  kBase[2] + 1e7 * (north_dir[2] + east_dir[2]) + 2e7 * up[2]};
    auto mid = ant::receiver_antenna_correction(ne, kBase, azi, scratch);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(*mid, -0.015, 2e-4);

    ant::ReceiverAntennaCalibration empty;
    EXPECT_EQ(ant::receiver_antenna_correction(sky(2e7, 0.0), kBase, empty, scratch).error(),
              ant::ReceiverAntennaError::MissingPcv);
    EXPECT_EQ(ant::receiver_antenna_correction(sky(2e7, 0.0), Vec3{0, 0, 0}, cal, scratch).error(),
              ant::ReceiverAntennaError::InvalidGeometry);
    ant::ReceiverAntennaCalibration nan_offset = cal;
    nan_offset.pco_neu_m[0] = NAN;
    EXPECT_EQ(ant::receiver_antenna_correction(sky(2e7, 0.0), kBase, nan_offset, scratch).error(),
              ant::ReceiverAntennaError::InvalidGeometry);
}

TEST(AmbiguitySearch, RankingCombinationsAndFloatOnly) {
    std::vector<AmbiguityId> ids = {AmbiguityId("a"), AmbiguityId("b"), AmbiguityId("c")};
    const auto combos = srch::ambiguity_subset_combinations(ids, 2);
    ASSERT_EQ(combos.size(), 3u);
    EXPECT_EQ(combos[0], (std::vector<AmbiguityId>{ids[0], ids[1]}));
    EXPECT_EQ(combos[1], (std::vector<AmbiguityId>{ids[0], ids[2]}));
    EXPECT_EQ(combos[2], (std::vector<AmbiguityId>{ids[1], ids[2]}));
    EXPECT_EQ(srch::ambiguity_subset_combinations(ids, 0).size(), 1u);
    EXPECT_TRUE(srch::ambiguity_subset_combinations({}, 1).empty());

    // 3.02 with variance 0.01 scores -4.8; 2.9 with variance 0.0001 scores -40.
    std::vector<AmbiguityId> two = {AmbiguityId("x"), AmbiguityId("y")};
    srch::IdValues cycles = {{two[0], 3.02}, {two[1], 2.9}};
    const std::vector<double> cov = {0.01, 0.0, 0.0, 0.0001};
    EXPECT_EQ(srch::ambiguity_ids_ranked_by_integer_confidence(two, cycles, cov),
              (std::vector<AmbiguityId>{two[1], two[0]}));

    const std::map<AmbiguityId, std::string> sats = {{two[0], "G01"}, {two[1], "E02"}};
    const std::vector<std::string> gps_word = {"GPS"};
    EXPECT_TRUE(srch::float_only_ambiguity_ids(sats, gps_word).empty());
    const std::vector<std::string> gps = {"G"};
    EXPECT_EQ(srch::float_only_ambiguity_ids(sats, gps), std::vector<AmbiguityId>{two[0]});
}

namespace {

struct SearchCase {
    std::vector<AmbiguityId> ids;
    srch::IdValues float_m;
    std::vector<double> cov;
    std::map<AmbiguityId, std::string> sats;
    std::map<AmbiguityId, double> offsets, wavelengths;
    std::vector<std::string> float_only;

    // `names`: "{satellite}|ref={reference piece}" per ambiguity; G10, G11, ... where none.
    SearchCase(std::vector<double> cycles, std::vector<double> variances, std::vector<std::string> names = {}) {
        const std::size_t n = cycles.size();
        cov.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            AmbiguityId id(names.empty() ? "G" + std::to_string(10 + i) : names[i]);
            ids.push_back(id);
            float_m.emplace_back(id, 0.2 * cycles[i] + 0.05);  // wavelength 0.2, offset 0.05
            cov[i * n + i] = variances[i] * 0.04;
            sats[id] = id.text.substr(0, id.text.find('|'));
            offsets[id] = 0.05;
            wavelengths[id] = 0.2;
        }
    }
    srch::FixedSearchInputs inputs(bool partial, std::uint64_t min = 1) const {
        srch::FixedSearchInputs in;
        in.ambiguity_ids = ids;
        in.float_m = float_m;
        in.covariance_m = cov;
        in.ambiguity_satellites = &sats;
        in.float_only_systems = float_only;
        in.offsets_m = &offsets;
        in.wavelengths_m = &wavelengths;
        in.ratio_threshold = 3.0;
        in.partial = {partial, min};
        return in;
    }
};

}  // namespace

TEST(AmbiguitySearch, FullSetAndPartialFixing) {
    // Well determined integers: the full set passes; partial fixing is not entered.
    SearchCase good({3.01, -2.02, 7.0}, {0.001, 0.001, 0.001});
    auto full = srch::search_fixed_ambiguities(good.inputs(true));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->meta.status, srch::IntegerStatus::Fixed);
    EXPECT_FALSE(full->meta.partial.attempted);
    EXPECT_EQ(full->fixed.at(good.ids[1]), -2);
    EXPECT_EQ(full->meta.offsets_m.size(), 3u);

    // One ambiguity halfway between integers spoils the full set; the greedy
    // phase drops it (it ranks last) and fixes the other two.
    SearchCase spoiled({3.01, -2.5, 7.0}, {0.001, 0.001, 0.001});
    auto off = srch::search_fixed_ambiguities(spoiled.inputs(false));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->meta.status, srch::IntegerStatus::NotFixed);
    EXPECT_FALSE(off->meta.partial.attempted);
    EXPECT_EQ(off->fixed.size(), 3u);
    auto partial = srch::search_fixed_ambiguities(spoiled.inputs(true));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->meta.status, srch::IntegerStatus::Fixed);
    EXPECT_TRUE(partial->meta.partial.attempted);
    EXPECT_TRUE(partial->meta.partial.subset_fixed);
    EXPECT_EQ(partial->meta.partial.float_ids, std::vector<AmbiguityId>{spoiled.ids[1]});
    ASSERT_TRUE(partial->meta.partial.full_set);
    EXPECT_EQ(partial->meta.partial.full_set->status, srch::IntegerStatus::NotFixed);
    EXPECT_EQ(partial->fixed.size(), 2u);

    // A single searchable ambiguity: nothing else is tried.
    SearchCase single({0.5}, {0.001});
    auto one = srch::search_fixed_ambiguities(single.inputs(true));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->meta.partial.attempted);
    EXPECT_FALSE(one->meta.partial.subsets_evaluated);

    // Everything float-only: nothing searched.
    SearchCase gps_only({1.0, 2.0}, {0.001, 0.001});
    gps_only.float_only = {"G"};
    auto nothing = srch::search_fixed_ambiguities(gps_only.inputs(true));
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->meta.ratio);
    EXPECT_EQ(nothing->meta.candidates, 0u);
    EXPECT_TRUE(nothing->fixed.empty());
    EXPECT_EQ(nothing->meta.status, srch::IntegerStatus::NotFixed);
}

TEST(AmbiguitySearch, ExhaustivePhaseCountsEverySubset) {
    // A ratio threshold no subset can reach.
    std::vector<double> halves(14, 0.1), variances(14, 0.01);
    SearchCase hopeless(halves, variances);
    auto in = hopeless.inputs(true, 1);
    in.ratio_threshold = 1e9;
    auto r = srch::search_fixed_ambiguities(in);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->meta.status, srch::IntegerStatus::NotFixed);
    EXPECT_EQ(r->meta.partial.subsets_evaluated, 16382u);
    std::vector<double> halves15(15, 0.1), variances15(15, 0.01);
    SearchCase larger(halves15, variances15);
    auto in15 = larger.inputs(true, 1);
    in15.ratio_threshold = 1e9;
    auto skipped = srch::search_fixed_ambiguities(in15);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->meta.partial.subsets_evaluated, 0u);
}

namespace {

// Stands in for the success rate: admits a set only where every integer it
// fixes is the true one.
struct TruthGate final : srch::SubsetGate {
    std::map<AmbiguityId, std::int64_t> truth;
    mutable int asked = 0;
    bool admits(const srch::FixedSearchResult& subset) const override {
        ++asked;
        for (const auto& [id, value] : subset.fixed) {
            if (truth.at(id) != value) return false;
        }
        return true;
    }
};

}  // namespace

// A reference piece that came back a fraction of a cycle off spoils every
// difference against it alike: those differences, the most precise,
// lead the greedy sequence, whose only sets passing the ratio test are
// wrong, while the four against the old piece fix. 16 ambiguities: no
// exhaustive phase.
TEST(AmbiguitySearch, LeavingOutOneReferencePieceReachesTheSetThatFixes) {
    std::vector<double> cycles;
    std::vector<double> variances;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        cycles.push_back(i + 0.05);
        variances.push_back(0.01);
        names.push_back("G1" + std::to_string(i) + "|ref=G03@rover#1");
    }
    for (int i = 0; i < 12; ++i) {
        cycles.push_back(i + 0.65);
        variances.push_back(0.0004);
        names.push_back("G2" + std::to_string(i) + "@rover#2|ref=G03@rover#2");
    }
    SearchCase mixed(cycles, variances, names);
    for (bool old_piece_right : {true, false}) {
        TruthGate gate;
        for (std::size_t i = 0; i < 16; ++i) {
            gate.truth[mixed.ids[i]] = i < 4 ? static_cast<std::int64_t>(i) + (old_piece_right ? 0 : 1)
                                             : static_cast<std::int64_t>(i) - 4;
        }
        auto in = mixed.inputs(true);
        in.gate = &gate;
        auto r = srch::search_fixed_ambiguities(in);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->meta.status, srch::IntegerStatus::Fixed);
        EXPECT_GT(gate.asked, 1);
        if (old_piece_right) {
            EXPECT_TRUE(gate.admits(*r));
            EXPECT_EQ(r->meta.partial.fixed_ids, std::vector<AmbiguityId>(mixed.ids.begin(), mixed.ids.begin() + 4));
            EXPECT_EQ(r->meta.partial.float_ids.size(), 12u);
        } else {
            // Nothing the gate admits: the first set it refused is answered,
            // so the refusal is the one reported.
            EXPECT_FALSE(gate.admits(*r));
            EXPECT_EQ(r->meta.partial.fixed_ids.size(), 1u);
        }
    }
    // Without a gate the first set the ratio test passes ends the search.
    auto ungated = srch::search_fixed_ambiguities(mixed.inputs(true));
    ASSERT_TRUE(ungated);
    EXPECT_EQ(ungated->meta.partial.fixed_ids.size(), 1u);
}

// The subsets the partial search tries are searched on their own values and
// covariance as the whole set's search would search them: in the order of
// their ids (not their places), on the symmetrised covariance, to the bit.
// The most precise ambiguity rounds to a wrong integer, so every greedy set
// is refused and the exhaustive phase answers the one set without it.
TEST(AmbiguitySearch, ASubsetIsSearchedAsTheWholeSetSearchIsToTheBit) {
    const std::vector<std::string> names = {"G15", "G11", "G13", "G10", "G14", "G12"};
    const std::size_t n = names.size();
    std::vector<double> cycles = {3.3}, variances = {0.0001};
    for (std::size_t i = 1; i < n; ++i) {
        cycles.push_back(static_cast<double>(i) + 0.05);
        variances.push_back(0.002);
    }
    SearchCase c(cycles, variances, names);
    // Correlated, and not quite symmetric (as a float's rounding leaves it).
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            c.cov[i * n + j] = 0.2 * std::sqrt(c.cov[i * n + i] * c.cov[j * n + j]) * (i < j ? 1.0 : 1.0 + 1e-9);
        }
    }
    TruthGate gate;
    for (std::size_t i = 0; i < n; ++i) gate.truth[c.ids[i]] = i == 0 ? 4 : static_cast<std::int64_t>(i);
    auto in = c.inputs(true);
    in.gate = &gate;
    auto r = srch::search_fixed_ambiguities(in);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->meta.status, srch::IntegerStatus::Fixed);
    std::vector<AmbiguityId> rest(c.ids.begin() + 1, c.ids.end());
    std::sort(rest.begin(), rest.end());
    ASSERT_EQ(r->meta.partial.fixed_ids, rest);

    const auto float_cycles = srch::float_cycles_for_ids(c.ids, c.float_m, c.offsets, c.wavelengths);
    ASSERT_TRUE(float_cycles);
    const auto covariance = srch::covariance_in_cycles(c.cov, std::vector<double>(n, 0.2));
    srch::IdValues values;
    for (const auto& id : rest) {
        for (const auto& [key, value] : *float_cycles) {
            if (key == id) values.emplace_back(id, value);
        }
    }
    auto alone = srch::search_ambiguity_ids(rest, values, srch::covariance_submatrix(c.ids, covariance, rest), 3.0);
    ASSERT_TRUE(alone);
    EXPECT_EQ(r->fixed, alone->fixed);
    EXPECT_EQ(r->meta.ratio, alone->meta.ratio);
    EXPECT_EQ(r->meta.best_score, alone->meta.best_score);
    EXPECT_EQ(r->meta.second_best_score, alone->meta.second_best_score);
    EXPECT_EQ(r->meta.candidates, alone->meta.candidates);
    EXPECT_EQ(r->meta.ambiguity_search, alone->meta.ambiguity_search);
    EXPECT_EQ(r->meta.partial.float_ids, std::vector<AmbiguityId>{c.ids[0]});
    ASSERT_EQ(r->meta.offsets_m.size(), rest.size());
}

TEST(AmbiguitySearch, LookupRefusals) {
    SearchCase c({1.0, 2.0}, {0.001, 0.001});
    auto no_wavelength = c;
    no_wavelength.wavelengths.erase(c.ids[1]);
    EXPECT_EQ(srch::search_fixed_ambiguities(no_wavelength.inputs(false)).error().message(),
              "missing RTK wavelength for ambiguity G11");
    auto no_offset = c;
    no_offset.offsets.erase(c.ids[0]);
    EXPECT_EQ(srch::search_fixed_ambiguities(no_offset.inputs(false)).error().message(),
              "missing RTK offset for ambiguity G10");
    auto no_float = c;
    no_float.float_m.pop_back();
    EXPECT_EQ(srch::search_fixed_ambiguities(no_float.inputs(false)).error().message(), "missing RTK ambiguity G11");
    auto singular = c;
    singular.cov = {0.001, 0.001, 0.001, 0.001};
    EXPECT_EQ(srch::search_fixed_ambiguities(singular.inputs(false)).error().message(),
              "RTK integer ambiguity search failed: integer least-squares covariance is singular");
}
