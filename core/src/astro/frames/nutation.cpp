#include "astro/frames/nutation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "astro/frames/iau2000a.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::frames::nutation {

namespace m = veldrian_core::astro::math;
namespace tables = veldrian_core::astro::data::iau2000a;

namespace {

// Polynomial in arcseconds, Horner form from the t^4 coefficient.
double poly4(double c0, double c1, double c2, double c3, double c4, double t) noexcept {
    return (((c4 * t + c3) * t + c2) * t + c1) * t + c0;
}

double delaunay_rad(double c0, double c1, double c2, double c3, double c4, double t) noexcept {
    return rem(poly4(c0, c1, c2, c3, c4, t), kTurnArcsec) * kArcsecondRad;
}

// The multiplier rows of one series with repeated rows folded together.
// Equal rows give equal arguments, hence equal sines and cosines, so each
// distinct row is evaluated once; the terms are still summed one by one in
// the published order. The multipliers are held as doubles (the conversion
// is exact) in blocks of rows, column by column within a block, padded with
// zero rows to a whole number of blocks; a block's arguments stay in
// registers while its columns are added in.
template <std::size_t Rows, std::size_t Cols>
struct DistinctRows {
    static constexpr std::size_t kBlock = 16;
    static constexpr std::size_t kPadded = (Rows + kBlock - 1) / kBlock * kBlock;
    // k[b][j][l]: multiplier of column j for distinct row b * kBlock + l.
    alignas(64) double k[kPadded / kBlock][Cols][kBlock] = {};
    std::uint16_t row_of_term[Rows] = {};
    std::size_t count = 0;

    explicit DistinctRows(const std::int32_t (&table)[Rows][Cols]) noexcept {
        std::array<std::uint16_t, Rows> order{};
        for (std::size_t i = 0; i < Rows; ++i) order[i] = static_cast<std::uint16_t>(i);
        const auto less = [&table](std::uint16_t x, std::uint16_t y) {
            for (std::size_t j = 0; j < Cols; ++j)
                if (table[x][j] != table[y][j]) return table[x][j] < table[y][j];
            return x < y;
        };
        std::sort(order.begin(), order.end(), less);
        // The first term of each run of equal rows stands for the run.
        std::array<std::uint16_t, Rows> first{};
        for (std::size_t r = 0; r < Rows; ++r) {
            const std::uint16_t i = order[r];
            const bool same = r > 0 && std::equal(table[i], table[i] + Cols, table[order[r - 1]]);
            first[i] = same ? first[order[r - 1]] : i;
        }
        for (std::size_t i = 0; i < Rows; ++i) {
            if (first[i] != i) {
                row_of_term[i] = row_of_term[first[i]];
                continue;
            }
            row_of_term[i] = static_cast<std::uint16_t>(count);
            for (std::size_t j = 0; j < Cols; ++j)
                k[count / kBlock][j][count % kBlock] = static_cast<double>(table[i][j]);
            ++count;
        }
    }

    // arg[r] = ((k[0][r] * x[0] + k[1][r] * x[1]) + ...) + k[Cols-1][r] * x[Cols-1],
    // summed from the first column as the series defines it.
    void arguments(const double (&x)[Cols], double* arg) const noexcept {
        for (std::size_t b = 0; b < kPadded / kBlock; ++b) {
            const double(&kb)[Cols][kBlock] = k[b];
            double acc[kBlock];
#pragma GCC unroll 16
            for (std::size_t l = 0; l < kBlock; ++l) acc[l] = kb[0][l] * x[0];
            for (std::size_t j = 1; j < Cols; ++j) {
#pragma GCC unroll 16
                for (std::size_t l = 0; l < kBlock; ++l) acc[l] = acc[l] + kb[j][l] * x[j];
            }
#pragma GCC unroll 16
            for (std::size_t l = 0; l < kBlock; ++l) arg[b * kBlock + l] = acc[l];
        }
    }

    // Replaces each argument by its sine and stores its cosine in `c`.
    void sines_cosines(double* arg, double* c) const noexcept {
        for (std::size_t r = 0; r < count; ++r) {
            const double a = arg[r];
            arg[r] = m::sin(a);
            c[r] = m::cos(a);
        }
    }
};

using LunisolarRows = DistinctRows<tables::kLunisolarTerms, 5>;
using PlanetaryRows = DistinctRows<tables::kPlanetaryTerms, 14>;

struct SeriesRows {
    LunisolarRows lunisolar{tables::NALS_T};
    PlanetaryRows planetary{tables::NAPL_T};
};

// Built once, on first use, from the constant tables.
const SeriesRows& series_rows() noexcept {
    static const SeriesRows rows;
    return rows;
}

}  // namespace

// Each series is evaluated in three passes: the arguments of its distinct
// rows, their sines and cosines, then the terms summed in order.
namespace {

NutationAngles evaluate_iau2000a(double jd_tt) noexcept;

}  // namespace

// One reduction asks for the nutation at one date several times (celestial
// to terrestrial matrices, sidereal time, true of date, ecliptic): the last
// date of each thread is remembered by its exact bits, so a repeat returns
// the very same angles without the 1365-term series.
NutationAngles skyfield_iau2000a_radians_unchecked(double jd_tt) noexcept {
    struct Last {
        std::uint64_t bits;
        NutationAngles angles;
        bool valid;
    };
    thread_local Last last{0, {}, false};
    const auto bits = std::bit_cast<std::uint64_t>(jd_tt);
    if (last.valid && last.bits == bits) return last.angles;
    const NutationAngles angles = evaluate_iau2000a(jd_tt);
    last = Last{bits, angles, true};
    return angles;
}

namespace {

NutationAngles evaluate_iau2000a(double jd_tt) noexcept {
    const double t = (jd_tt - kJ2000Jd) / kDaysPerCentury;
    const SeriesRows& rows = series_rows();

    const double a[5] = {
        delaunay_rad(485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470, t),
        delaunay_rad(1287104.79305, 129596581.0481, -0.5532, 0.000136, -0.00001149, t),
        delaunay_rad(335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417, t),
        delaunay_rad(1072260.70369, 1602961601.2090, -6.3706, 0.006593, -0.00003169, t),
        delaunay_rad(450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939, t),
    };

    double dpsi = 0.0;
    double deps = 0.0;
    {
        const LunisolarRows& ls = rows.lunisolar;
        alignas(64) double sn[LunisolarRows::kPadded];
        alignas(64) double cs[LunisolarRows::kPadded];
        ls.arguments(a, sn);
        ls.sines_cosines(sn, cs);
        for (std::size_t i = 0; i < tables::kLunisolarTerms; ++i) {
            const std::size_t r = ls.row_of_term[i];
            const double s = sn[r];
            const double c = cs[r];
            const double* lo = tables::LUNISOLAR_LONGITUDE_COEFFICIENTS[i];
            const double* ob = tables::LUNISOLAR_OBLIQUITY_COEFFICIENTS[i];
            dpsi = lo[2] * c + ((dpsi + s * lo[0]) + (s * lo[1]) * t);
            deps = ob[2] * s + ((deps + c * ob[0]) + (c * ob[1]) * t);
        }
    }

    const double p[14] = {
        2.35555598 + 8328.6914269554 * t,
        6.24006013 + 628.301955 * t,
        1.627905234 + 8433.466158131 * t,
        5.198466741 + 7771.3771468121 * t,
        2.1824392 - 33.757045 * t,
        4.402608842 + 2608.7903141574 * t,
        3.176146697 + 1021.3285546211 * t,
        1.753470314 + 628.3075849991 * t,
        6.203480913 + 334.06124267 * t,
        0.599546497 + 52.9690962641 * t,
        0.874016757 + 21.329910496 * t,
        5.481293871 + 7.4781598567 * t,
        5.321159 + 3.8127774 * t,
        (0.02438175 + 0.00000538691 * t) * t,
    };
    {
        const PlanetaryRows& pl = rows.planetary;
        alignas(64) double sn[PlanetaryRows::kPadded];
        alignas(64) double cs[PlanetaryRows::kPadded];
        pl.arguments(p, sn);
        pl.sines_cosines(sn, cs);
        for (std::size_t i = 0; i < tables::kPlanetaryTerms; ++i) {
            const std::size_t r = pl.row_of_term[i];
            const double s = sn[r];
            const double c = cs[r];
            const double* lo = tables::NUTATION_COEFFICIENTS_LONGITUDE[i];
            const double* ob = tables::NUTATION_COEFFICIENTS_OBLIQUITY[i];
            dpsi = (dpsi + lo[0] * s) + lo[1] * c;
            deps = (deps + ob[0] * s) + ob[1] * c;
        }
    }
    return NutationAngles{dpsi * kTenthMicroarcsecondRad, deps * kTenthMicroarcsecondRad};
}

}  // namespace

std::expected<NutationAngles, NutationError> skyfield_iau2000a_radians(double jd_tt) noexcept {
    if (!std::isfinite(jd_tt)) return std::unexpected(NutationError{"jd_tt", kMustBeFinite});
    const NutationAngles n = skyfield_iau2000a_radians_unchecked(jd_tt);
    if (!std::isfinite(n.dpsi_rad)) return std::unexpected(NutationError{"dpsi", kMustBeFinite});
    if (!std::isfinite(n.deps_rad)) return std::unexpected(NutationError{"deps", kMustBeFinite});
    return n;
}

Mat3 nutation_matrix_unchecked(double mean_obliquity_radians, double true_obliquity_radians,
                               double psi_radians) noexcept {
    const double cm = m::cos(mean_obliquity_radians);
    const double sm = m::sin(mean_obliquity_radians);
    const double ct = m::cos(true_obliquity_radians);
    const double st = m::sin(true_obliquity_radians);
    const double cp = m::cos(psi_radians);
    const double sp = m::sin(psi_radians);
    Mat3 n{};
    n[0][0] = cp;
    n[0][1] = -sp * cm;
    n[0][2] = -sp * sm;
    n[1][0] = sp * ct;
    n[1][1] = cp * cm * ct + sm * st;
    n[1][2] = cp * sm * ct - cm * st;
    n[2][0] = sp * st;
    n[2][1] = cp * cm * st - sm * ct;
    n[2][2] = cp * sm * st + cm * ct;
    return n;
}

std::expected<Mat3, NutationError> build_skyfield_nutation_matrix(double mean_obliquity_radians,
                                                                  double true_obliquity_radians,
                                                                  double psi_radians) noexcept {
    if (!std::isfinite(mean_obliquity_radians))
        return std::unexpected(NutationError{"mean_obliquity_radians", kMustBeFinite});
    if (!std::isfinite(true_obliquity_radians))
        return std::unexpected(NutationError{"true_obliquity_radians", kMustBeFinite});
    if (!std::isfinite(psi_radians)) return std::unexpected(NutationError{"psi_radians", kMustBeFinite});
    const Mat3 n = nutation_matrix_unchecked(mean_obliquity_radians, true_obliquity_radians, psi_radians);
    for (const auto& row : n)
        for (double v : row)
            if (!std::isfinite(v)) return std::unexpected(NutationError{"nutation_matrix", kComponentsMustBeFinite});
    return n;
}

double skyfield_equation_of_the_equinoxes_complimentary_terms_unchecked(double jd_tt) noexcept {
    const double t = (jd_tt - kJ2000Jd) / kDaysPerCentury;
    // The fast whole turns are split off before the arcsecond polynomial so
    // the argument keeps its precision far from J2000.
    auto fast = [t](double k, double c0, double c1, double c2, double c3, double c4) {
        const double turns = wrap(k * t, 1.0) * kTwoPi;
        return wrap(turns + poly4(c0, c1, c2, c3, c4, t) * kArcsecondRad, kTwoPi);
    };
    const double fa[14] = {
        fast(1325.0, 485868.249036, 715923.2178, 31.8792, 0.051635, -0.00024470),
        fast(99.0, 1287104.793048, 1292581.0481, -0.5532, 0.000136, -0.00001149),
        fast(1342.0, 335779.526232, 295262.8478, -12.7512, -0.001037, 0.00000417),
        fast(1236.0, 1072260.703692, 1105601.2090, -6.3706, 0.006593, -0.00003169),
        fast(-5.0, 450160.398036, -482890.5431, 7.4722, 0.007702, -0.00005939),
        wrap(4.402608842 + 2608.7903141574 * t, kTwoPi),
        wrap(3.176146697 + 1021.3285546211 * t, kTwoPi),
        wrap(1.753470314 + 628.3075849991 * t, kTwoPi),
        wrap(6.203480913 + 334.06124267 * t, kTwoPi),
        wrap(0.599546497 + 52.9690962641 * t, kTwoPi),
        wrap(0.874016757 + 21.329910496 * t, kTwoPi),
        wrap(5.481293872 + 7.4781598567 * t, kTwoPi),
        wrap(5.311886287 + 3.8133035638 * t, kTwoPi),
        wrap((0.02438175 + 0.00000538691 * t) * t, kTwoPi),
    };
    double s = t * (-0.87e-6 * m::sin(fa[4]));
    for (std::size_t i = 0; i < tables::kEquinoxTerms; ++i) {
        const std::int32_t* k = tables::EE_COMPLEMENTARY_MULTIPLIERS[i];
        double arg = static_cast<double>(k[0]) * fa[0];
        for (int j = 1; j < 14; ++j) arg = arg + static_cast<double>(k[j]) * fa[j];
        s = s + tables::EE_COMPLEMENTARY_SINE_ARCSEC[i] * m::sin(arg);
        s = s + tables::EE_COMPLEMENTARY_COSINE_ARCSEC[i] * m::cos(arg);
    }
    return s * kArcsecondRad;
}

std::expected<std::array<double, 5>, NutationError> iers_2010_solid_tide_arguments(double t) noexcept {
    if (!std::isfinite(t)) return std::unexpected(NutationError{"t", kMustBeFinite});
    const std::array<double, 5> out = {
        delaunay_rad(485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470, t),
        delaunay_rad(1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149, t),
        delaunay_rad(335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417, t),
        delaunay_rad(1072260.703692, 1602961601.209, -6.3706, 0.006593, -0.00003169, t),
        delaunay_rad(450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939, t),
    };
    for (double v : out)
        if (!std::isfinite(v)) return std::unexpected(NutationError{"fundamental_arguments", kComponentsMustBeFinite});
    return out;
}

}  // namespace veldrian_core::astro::frames::nutation
