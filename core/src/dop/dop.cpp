/*
 * Turns satellite directions and row weights into dilution-of-precision figures by building a
 * weighted normal matrix, inverting it, rotating the position block of the inverse into
 * East-North-Up and taking roots of the diagonal sums. Input checks come first and the first
 * failure is returned, so the arithmetic that follows may assume finite rows, matching lengths and
 * in-range indices. The single-clock, multi-clock and design-row paths differ in how they build
 * and invert the matrix, then meet in one final step that rejects unusable squares. Rotation of
 * covariances and confidence ellipses reuse the same checks and error type. The only shared state
 * is a pair of constants set at load time.
 */
#include "dop/dop.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "astro/math/linear.hpp"
#include "dop/small_inverse.hpp"

namespace veldrian_core::dop {

namespace {

namespace m = astro::math;
namespace linear = astro::math::linear;
namespace transforms = astro::frames::transforms;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
// Applies to the length, not its square: lengths from 0.999 to 1.001 pass, which is roughly
// 0.998001 to 1.002001 for the squared norm.
constexpr double kUnitTolerance = 0.001;

using Result = std::expected<void, DopError>;

// The finite test must come first, because a NaN compares false with every bound and would slip
// through the range tests. Both limits are inclusive, so a receiver exactly at a pole or on the
// 180 degree meridian is accepted. Height has no range limit.
Result check_receiver(const Wgs84Geodetic& r) {
    if (!std::isfinite(r.lat_rad) || !std::isfinite(r.lon_rad) || !std::isfinite(r.height_m)) {
        return std::unexpected(DopError::invalid("receiver", "not finite"));
    }
    if (std::fabs(r.lat_rad) > kHalfPi) return std::unexpected(DopError::invalid("receiver.lat_rad", "out of range"));
    if (std::fabs(r.lon_rad) > kPi) return std::unexpected(DopError::invalid("receiver.lon_rad", "out of range"));
    return {};
}

bool near_unit(double norm_squared) { return std::fabs(std::sqrt(norm_squared) - 1.0) <= kUnitTolerance; }

// The squared norms whose root lies within the tolerance of 1 form one
// interval of doubles (the root is monotonic); its ends are found once, by
// bisection over the bit patterns with the correctly rounded root, so that
// the per-row test needs no root. They are found at load time rather than at
// compile time: not every compiler evaluates a square root in a constant
// expression.
double unit_bound(double inside, double outside) {
    // For positive finite doubles the bit patterns, read as unsigned integers, sort in the same
    // order as the values, so halving the integer gap halves the number of candidate doubles.
    auto in = std::bit_cast<std::uint64_t>(inside);
    auto out = std::bit_cast<std::uint64_t>(outside);
    // Throughout the loop `in` passes near_unit and `out` fails it; the caller must supply a
    // starting pair for which that holds. The loop ends when the two are adjacent doubles, and the
    // two tests cover a bound approached from above or from below.
    while (in + 1 != out && out + 1 != in) {
        // Subtracting the smaller pattern from the larger keeps the unsigned difference from
        // wrapping. The gap is at least 2 here, so mid lies strictly between the ends and each
        // pass makes progress.
        const std::uint64_t mid = in < out ? in + (out - in) / 2 : out + (in - out) / 2;
        (near_unit(std::bit_cast<double>(mid)) ? in : out) = mid;
    }
    // The last passing value is returned, so check_unit compares inclusively against both bounds.
    return std::bit_cast<double>(in);
}
// 1.0 passes and 0.99 fails, since its root is about 0.995, some 0.005 away from 1. The upper
// search starts likewise from 1.01, whose root is about 1.005. Widening kUnitTolerance to 0.005 or
// so would break these starting pairs.
const double kUnitNormSquaredMin = unit_bound(1.0, 0.99);
const double kUnitNormSquaredMax = unit_bound(1.0, 1.01);

// A non-finite component always makes the squared norm non-finite (and so
// does a finite vector whose norm overflows): one test covers both.
inline Result check_unit(const Vec3& u) {
    const double n2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    if (!std::isfinite(n2)) return std::unexpected(DopError::invalid("los", "not finite"));
    // For example (0.6, 0.8, 0) gives about 1 and passes, while (1, 0.1, 0) gives 1.01 and is
    // rejected although its length is only half a percent too long.
    if (!(n2 >= kUnitNormSquaredMin && n2 <= kUnitNormSquaredMax)) {
        return std::unexpected(DopError::invalid("los", "not unit length"));
    }
    return {};
}

// Stops at the first bad row and returns its error, which carries no row number. An empty span
// passes; the callers compare the row count with the number of unknowns afterwards.
Result check_rows(std::span<const LineOfSight> los) {
    for (const auto& row : los) {
        if (auto ok = check_unit(row.unit_ecef); !ok) return ok;
    }
    return {};
}

// All finite first, then all non-negative: a NaN is reported before a
// negative weight that precedes it. The common all-valid case is one
// branch-free pass.
Result check_weights(std::span<const double> weights) {
    bool not_finite = false;
    bool negative = false;
    for (double w : weights) {
        // A NaN fails every comparison, so the negated form catches NaN and both infinities with a
        // single test.
        not_finite |= !(std::fabs(w) <= std::numeric_limits<double>::max());
        // Negative zero is not below 0.0 and passes. Negative infinity sets both flags and is
        // reported as not finite, because that flag is looked at first.
        negative |= w < 0.0;
    }
    if (not_finite) return std::unexpected(DopError::invalid("weights", "not finite"));
    if (negative) return std::unexpected(DopError::invalid("weights", "negative"));
    return {};
}

// A DOP square must be finite and not negative; -0 passes.
bool usable(double square) { return std::isfinite(square) && square >= 0.0; }

// The single-clock result from its five squares, checked in this order.
// Kept out of line: inlined at the end of the long DOP functions, the
// compiler treats the roots as cold and calls the library's square root
// five times instead of using the instruction.
[[gnu::noinline]] std::expected<Dop, DopError> dop_from_squares(double g2, double p2, double h2, double v2,
                                                               double t2) {
    // All the squares are tested before any root is taken, so a slightly negative variance such as
    // -1e-18 becomes a singular-geometry error instead of a NaN in the result.
    if (!usable(g2) || !usable(p2) || !usable(h2) || !usable(v2) || !usable(t2)) {
        return std::unexpected(DopError::singular());
    }
    // The trailing empty member is the per-clock list, which dop_multi fills after this returns.
    return Dop{std::sqrt(g2), std::sqrt(p2), std::sqrt(h2), std::sqrt(v2), std::sqrt(t2), {}};
}

// The diagonal of R * M * R^T with the operations of `rotate3`.
Vec3 rotated_diagonal(const Mat3& mat, const Mat3& r) {
    Vec3 out{};
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        double t[3];
#pragma GCC unroll 3
        // t is row i of R * M. Dotting it with row i of R gives element (i, i) of the full
        // product, so the six off-diagonal elements are never formed. Keep the grouping of the
        // sums in step with rotate3.
        for (int j = 0; j < 3; ++j) t[j] = (r[i][0] * mat[0][j] + r[i][1] * mat[1][j]) + r[i][2] * mat[2][j];
        out[i] = (t[0] * r[i][0] + t[1] * r[i][1]) + t[2] * r[i][2];
    }
    return out;
}

}  // namespace

// Builds an owned string, whereas `field` and `reason` are views: whatever text they point to must
// outlive the error. An invalid receiver reads, for instance, "invalid DOP input receiver: not
// finite".
std::string DopError::display() const {
    switch (kind) {
        case Kind::InvalidInput: return "invalid DOP input " + std::string(field) + ": " + std::string(reason);
        case Kind::RankDeficient: return "fewer satellites than parameters: geometry is rank-deficient";
        case Kind::SingularGeometry: return "singular or ill-conditioned geometry: no finite DOP";
    }
    // Reached only when `kind` holds a value outside its enumerators.
    return {};
}

// The rows are orthonormal, so the transpose is the inverse and maps East-North-Up back to
// Earth-fixed. At latitude 0 and longitude 0 the rows are East (0, 1, 0), North (0, 0, 1) and Up
// (1, 0, 0).
Mat3 ecef_to_enu_rotation(double lat_rad, double lon_rad) {
    const double sp = m::sin(lat_rad);
    const double cp = m::cos(lat_rad);
    const double sl = m::sin(lon_rad);
    const double cl = m::cos(lon_rad);
    return Mat3{{{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}}};
}

std::expected<Mat3, DopError> enu_rotation(const Wgs84Geodetic& receiver, EnuConvention convention) {
    if (convention == EnuConvention::GeodeticNormal) return ecef_to_enu_rotation(receiver.lat_rad, receiver.lon_rad);
    // The transform works in degrees and kilometres, hence the conversions here and the factor of
    // 1000 on the way back to metres.
    const auto km = transforms::geodetic_to_itrs(receiver.lat_rad * transforms::kRadToDeg,
                                                 receiver.lon_rad * transforms::kRadToDeg, receiver.height_m / 1000.0);
    if (!km) return std::unexpected(DopError::invalid("receiver", "geocentric basis unavailable"));
    const Vec3 p = {(*km)[0] * 1000.0, (*km)[1] * 1000.0, (*km)[2] * 1000.0};
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        return std::unexpected(DopError::invalid("receiver", "geocentric basis unavailable"));
    }
    const double norm = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The limit is one metre from the centre rather than exactly zero, so the division below never
    // uses a tiny radius. The negated comparison would also reject a NaN.
    if (!(norm > 1.0)) return std::unexpected(DopError::invalid("receiver", "geocentric up undefined at zero radius"));
    const Vec3 up = {p[0] / norm, p[1] / norm, p[2] / norm};
    // This is the Earth's axis crossed with up. Its length is the cosine of the geocentric
    // latitude, so it shrinks towards the poles and has to be normalised.
    Vec3 east = {-up[1], up[0], 0.0};
    const double e2 = east[0] * east[0] + east[1] * east[1] + east[2] * east[2];
    if (e2 > 0.0) {
        const double en = std::sqrt(e2);
        east = {east[0] / en, east[1] / en, east[2] / en};
    } else {
        // Any horizontal direction would do where longitude has no meaning; this one keeps the
        // basis right-handed. With up = (0, 0, 1) the cross product below gives north = (0, 1, 0).
        east = {1.0, 0.0, 0.0};  // on the polar axis
    }
    // North is up cross east, already close to unit length when those two are perpendicular unit
    // vectors; the normalisation below takes out rounding, and its test keeps it from dividing by
    // zero.
    Vec3 north = {up[1] * east[2] - up[2] * east[1], up[2] * east[0] - up[0] * east[2],
                  up[0] * east[1] - up[1] * east[0]};
    const double n2 = north[0] * north[0] + north[1] * north[1] + north[2] * north[2];
    if (n2 > 0.0) {
        const double nn = std::sqrt(n2);
        north = {north[0] / nn, north[1] / nn, north[2] / nn};
    } else {
        north = {0.0, 0.0, 1.0};
    }
    return Mat3{east, north, up};
}

// Forms t = R * M first, then t * R^T; reading r[j][...] in the second product is what transposes
// R. M need not be symmetric, and all nine elements are computed.
Mat3 rotate3(const Mat3& mat, const Mat3& r) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t[i][j] = (r[i][0] * mat[0][j] + r[i][1] * mat[1][j]) + r[i][2] * mat[2][j];
    }
    Mat3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = (t[i][0] * r[j][0] + t[i][1] * r[j][1]) + t[i][2] * r[j][2];
    }
    return out;
}

// `field` goes into the error as a view without being copied, so pass text that outlives the
// error, such as a string literal.
std::expected<void, DopError> validate_matrix3(const Mat3& mat, std::string_view field) {
    for (const auto& row : mat) {
        for (double v : row) {
            if (!std::isfinite(v)) return std::unexpected(DopError::invalid(field, "not finite"));
        }
    }
    return {};
}

// Azimuth runs clockwise from north and may be any finite angle, since sine and cosine wrap it;
// elevation is held to -90 to 90 degrees. The local vertical here is always the ellipsoid normal.
std::expected<Vec3, DopError> line_of_sight_from_az_el_deg(const Wgs84Geodetic& receiver, double azimuth_deg,
                                                           double elevation_deg) {
    if (!std::isfinite(azimuth_deg)) return std::unexpected(DopError::invalid("azimuth_deg", "not finite"));
    if (!std::isfinite(elevation_deg)) return std::unexpected(DopError::invalid("elevation_deg", "not finite"));
    if (std::fabs(elevation_deg) > 90.0) return std::unexpected(DopError::invalid("elevation_deg", "out of range"));
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(ok.error());
    const double a = azimuth_deg * transforms::kDegToRad;
    const double el = elevation_deg * transforms::kDegToRad;
    const double ce = m::cos(el);
    const double e = ce * m::sin(a);
    const double n = ce * m::cos(a);
    const double u = m::sin(el);
    const Mat3 r = ecef_to_enu_rotation(receiver.lat_rad, receiver.lon_rad);
    Vec3 v{};
    // Multiplies by the transposed rotation, summing the East, North and Up rows scaled by e, n
    // and u. At latitude 0 and longitude 0, azimuth 90 with elevation 0 gives e = 1 and the others
    // about 0, so v is about (0, 1, 0).
    for (int k = 0; k < 3; ++k) v[k] = (e * r[0][k] + n * r[1][k]) + u * r[2][k];
    // Applies the same test as the DOP functions, so a returned vector is accepted there as a row.
    if (auto ok = check_unit(v); !ok) return std::unexpected(ok.error());
    return v;
}

std::expected<Dop, DopError> dop(std::span<const LineOfSight> los, std::span<const double> weights,
                                 const Wgs84Geodetic& receiver) {
    return dop_with_convention(los, weights, receiver, EnuConvention::GeodeticNormal);
}

std::expected<Dop, DopError> dop_with_convention(std::span<const LineOfSight> los, std::span<const double> weights,
                                                 const Wgs84Geodetic& receiver, EnuConvention convention) {
    if (weights.size() != los.size()) return std::unexpected(DopError::invalid("weights", "length must match los"));
    if (auto ok = check_rows(los); !ok) return std::unexpected(ok.error());
    if (auto ok = check_weights(weights); !ok) return std::unexpected(ok.error());
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(ok.error());
    // Three coordinates and one clock need at least four rows. The count comes after the other
    // checks, so a short list with a bad receiver reports the receiver.
    if (los.size() <= 3) return std::unexpected(DopError::rank_deficient());

    // The weighted normal matrix of the rows h = [-u, 1], summed over the
    // rows in order with the terms (h_i w) h_j of the four-parameter
    // normal-matrix kernel, so the same bits, without materialising the
    // rows. A product with the clock partial 1 is exact, so the clock row
    // and column both hold the sums of h_i w, and the corner the sum of w.
    double pos[3][3] = {};
    double clock[3] = {};
    double corner = 0.0;
    for (std::size_t k = 0; k < los.size(); ++k) {
        const auto& u = los[k].unit_ecef;
        const double h[3] = {-u[0], -u[1], -u[2]};
        const double w = weights[k];
        double hw[3];
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            // With u = (0, 0, 1) and w = 2, the third element of hw is -2: clock[2] falls by 2,
            // while pos[2][2] and corner each rise by 2.
            hw[a] = h[a] * w;
            clock[a] = clock[a] + hw[a];
        }
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
#pragma GCC unroll 3
            // All nine elements are summed instead of mirroring one triangle, because (h_a w) h_b
            // and (h_b w) h_a can round differently.
            for (int b = 0; b < 3; ++b) pos[a][b] = pos[a][b] + hw[a] * h[b];
        }
        corner = corner + w;
    }
    linear::Mat4 normal{};
    // Valid inputs can still overflow in the sums: two weights of 1e308 already make the corner
    // infinite. That is reported as invalid input, before the inverse could turn it into a
    // singular geometry.
    bool finite = std::isfinite(corner);
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            normal[a][b] = pos[a][b];
            finite = finite && std::isfinite(pos[a][b]);
        }
        normal[a][3] = clock[a];
        normal[3][a] = clock[a];
        finite = finite && std::isfinite(clock[a]);
    }
    normal[3][3] = corner;
    if (!finite) return std::unexpected(DopError::invalid("normal matrix", "not finite"));
    const auto q = cofactor_inverse_4x4(normal);
    if (!q) return std::unexpected(DopError::singular());
    // The rotation is built only after the inverse succeeds, so singular geometry takes precedence
    // over a failure of the geocentric basis.
    const auto r = enu_rotation(receiver, convention);
    if (!r) return std::unexpected(r.error());
    const Mat3 block = {{{(*q)[0][0], (*q)[0][1], (*q)[0][2]},
                         {(*q)[1][0], (*q)[1][1], (*q)[1][2]},
                         {(*q)[2][0], (*q)[2][1], (*q)[2][2]}}};
    const Vec3 p = rotated_diagonal(block, *r);

    // The total uses the unrotated diagonal. Rotation preserves the trace, so the position part of
    // g2 agrees with p2 up to rounding.
    const double g2 = (((*q)[0][0] + (*q)[1][1]) + (*q)[2][2]) + (*q)[3][3];
    const double p2 = (p[0] + p[1]) + p[2];
    const double h2 = p[0] + p[1];
    const double v2 = p[2];
    const double t2 = (*q)[3][3];
    return dop_from_squares(g2, p2, h2, v2, t2);
}

std::expected<Dop, DopError> dop_multi(std::span<const LineOfSight> los, std::span<const std::size_t> clock_index,
                                       std::span<const GnssSystem> systems, std::size_t n_clocks,
                                       std::span<const double> weights, const Wgs84Geodetic& receiver) {
    // The lengths and clock indices are checked before the values. Unlike dop_with_convention,
    // this function takes no choice of vertical and uses the ellipsoid normal.
    if (weights.size() != los.size()) return std::unexpected(DopError::invalid("weights", "length must match los"));
    if (clock_index.size() != los.size()) {
        return std::unexpected(DopError::invalid("clock_index", "length must match los"));
    }
    if (n_clocks == 0) return std::unexpected(DopError::invalid("n_clocks", "not positive"));
    if (systems.size() != n_clocks) return std::unexpected(DopError::invalid("systems", "length must match n_clocks"));
    for (std::size_t c : clock_index) {
        // The index later selects a matrix column, so a value of n_clocks or more would write
        // outside the clock's range.
        if (c >= n_clocks) return std::unexpected(DopError::invalid("clock_index", "out of range"));
    }
    if (auto ok = check_rows(los); !ok) return std::unexpected(ok.error());
    if (auto ok = check_weights(weights); !ok) return std::unexpected(ok.error());
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(ok.error());
    // Each clock adds one unknown: two clocks give five, and so need at least five rows.
    const std::size_t dim = 3 + n_clocks;
    if (los.size() < dim) return std::unexpected(DopError::rank_deficient());

    // Work space on the stack for the usual few clocks.
    constexpr std::size_t kStackDim = 12;
    std::array<double, 4 * kStackDim * kStackDim> stack;  // written before it is read
    std::vector<double> heap;
    // The view starts on the stack array, enough for nine clocks (dim 12), and moves to the heap
    // beyond that. Either way it must hold four dim x dim matrices.
    std::span<double> space(stack);
    const std::size_t len = dim * dim;
    if (dim > kStackDim) {
        heap.resize(4 * len);
        space = heap;
    }
    // The space is cut into four consecutive blocks of len values: the normal matrix, its inverse,
    // and two work areas handed to the inversion. With dim 5 they start at 0, 25, 50 and 75.
    const std::span<double> normal = space.subspan(0, len);
    const std::span<double> q = space.subspan(len, len);
    // Only this block is cleared, because the loop below adds into it while the stack array starts
    // uninitialised.
    std::fill(normal.begin(), normal.end(), 0.0);
    // Each row has four non-zero entries: the three position partials and a
    // one in its clock's column. Products with that one are exact and the
    // zero products add nothing, so the clock's row and column both collect
    // the sums of h_i w over its rows and its corner the sum of w: the sums
    // of the terms (h_i w) h_j over all rows in order, kept apart.
    double pos[3][3] = {};
    for (std::size_t k = 0; k < los.size(); ++k) {
        const auto& u = los[k].unit_ecef;
        const double h[3] = {-u[0], -u[1], -u[2]};
        const double w = weights[k];
        // Clock columns follow the three coordinates, so clock index 1 lands in column 4.
        const std::size_t c = 3 + clock_index[k];
        double hw[3];
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            hw[a] = h[a] * w;
            normal[a * dim + c] = normal[a * dim + c] + hw[a];
        }
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
#pragma GCC unroll 3
            for (int b = 0; b < 3; ++b) pos[a][b] = pos[a][b] + hw[a] * h[b];
        }
        normal[c * dim + c] = normal[c * dim + c] + w;
    }
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) normal[a * dim + b] = pos[a][b];
        // Mirrors the clock columns into the clock rows. Elements joining two different clocks
        // stay zero because no row carries both. A clock that no row uses leaves a zero row and
        // column, and the matrix then has no inverse.
        for (std::size_t c = 3; c < dim; ++c) normal[c * dim + a] = normal[a * dim + c];
    }
    if (!symmetric_pd_inverse_into(normal, dim, q, space.subspan(2 * len, len), space.subspan(3 * len, len))) {
        return std::unexpected(DopError::singular());
    }
    auto at = [&](std::size_t i, std::size_t j) { return q[i * dim + j]; };
    const Mat3 block = {{{at(0, 0), at(0, 1), at(0, 2)}, {at(1, 0), at(1, 1), at(1, 2)}, {at(2, 0), at(2, 1), at(2, 2)}}};
    const Vec3 p = rotated_diagonal(block, ecef_to_enu_rotation(receiver.lat_rad, receiver.lon_rad));

    double g2 = 0.0;
    // Takes in the variance of every clock, whereas t2 below covers clock 0 alone.
    for (std::size_t i = 0; i < dim; ++i) g2 = g2 + at(i, i);
    const double p2 = (p[0] + p[1]) + p[2];
    const double h2 = p[0] + p[1];
    const double v2 = p[2];
    const double t2 = at(3, 3);
    auto out = dop_from_squares(g2, p2, h2, v2, t2);
    if (!out) return out;
    // dop_from_squares saw only clock 0 and the total, in which a negative variance of another
    // clock could be hidden by larger positive terms. Each clock is therefore tested before its
    // root is taken.
    for (std::size_t c = 0; c < n_clocks; ++c) {
        if (!usable(at(3 + c, 3 + c))) return std::unexpected(DopError::singular());
    }
    out->system_tdops.reserve(n_clocks);
    for (std::size_t c = 0; c < n_clocks; ++c) {
        const double variance = at(3 + c, 3 + c);
        // Entries follow clock order and are not merged, so a system named for two clocks appears
        // twice.
        out->system_tdops.emplace_back(systems[c], variance >= 0.0 ? std::sqrt(variance) : 0.0);
    }
    return out;
}

// Takes general design rows and keeps the whole inverse, not just the DOP figures. Every row needs
// d + 1 entries with the clock partial last; the clock partial is used as given and need not be 1.
std::expected<DesignGeometryCofactor, DopError> geometry_cofactor_from_design_rows(
    std::span<const std::vector<double>> rows, std::span<const double> weights, std::size_t d,
    const Mat3& rotation) {
    if (d != 2 && d != 3) return std::unexpected(DopError::invalid("position_dimension", "must be 2 or 3"));
    if (weights.size() != rows.size()) return std::unexpected(DopError::invalid("weights", "length must match rows"));
    for (const auto& row : rows) {
        if (row.size() != d + 1) return std::unexpected(DopError::invalid("rows", "length must match state dimension"));
        for (double v : row) {
            if (!std::isfinite(v)) return std::unexpected(DopError::invalid("rows", "not finite"));
        }
    }
    if (auto ok = check_weights(weights); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_matrix3(rotation, "position_rotation"); !ok) return std::unexpected(ok.error());
    if (rows.size() <= d) return std::unexpected(DopError::rank_deficient());

    DesignGeometryCofactor out;
    if (d == 3) {
        // The four-parameter kernel takes fixed-size rows, so the checked rows are copied across
        // first.
        std::vector<std::array<double, 4>> fixed(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (int j = 0; j < 4; ++j) fixed[i][j] = rows[i][j];
        }
        const auto normal = linear::normal_matrix_4_weighted_column_outer(fixed, weights);
        if (!normal) return std::unexpected(DopError::invalid(normal.error().field, normal.error().reason));
        const auto q = linear::invert_4x4_cofactor(*normal);
        if (!q) return std::unexpected(DopError::singular());
        out.cofactor.assign(4, std::vector<double>(4));
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) out.cofactor[i][j] = (*q)[i][j];
        }
    } else {
        linear::RowMatrix normal(3, std::vector<double>(3, 0.0));
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                // Uses the same (h_i w) h_j grouping as the other paths, here over two position
                // partials and the clock partial.
                for (std::size_t k = 0; k < rows.size(); ++k) s = s + (rows[k][i] * weights[k]) * rows[k][j];
                normal[i][j] = s;
            }
        }
        auto q = linear::invert_symmetric_pd(normal);
        if (!q) return std::unexpected(DopError::singular());
        out.cofactor = std::move(*q);
    }
    // Finite values are checked before signs, so a NaN or infinity is reported as an invalid
    // cofactor and only a negative variance as singular geometry.
    for (const auto& row : out.cofactor) {
        for (double v : row) {
            if (!std::isfinite(v)) return std::unexpected(DopError::invalid("cofactor", "not finite"));
        }
    }
    for (std::size_t i = 0; i <= d; ++i) {
        if (!(out.cofactor[i][i] >= 0.0)) return std::unexpected(DopError::singular());
    }
    // With d = 2 the third row and column keep their initial zeros, which lets the 3x3 rotation
    // below serve both dimensions.
    for (std::size_t i = 0; i < d; ++i) {
        for (std::size_t j = 0; j < d; ++j) out.position_cofactor[i][j] = out.cofactor[i][j];
    }
    out.position_rotated = rotate3(out.position_cofactor, rotation);
    // The rotation is only known to be finite, not orthonormal, so large elements can still
    // overflow the product.
    if (auto ok = validate_matrix3(out.position_rotated, "position_rotated"); !ok) return std::unexpected(ok.error());
    return out;
}

std::expected<Dop, DopError> dop_from_design_rows(std::span<const std::vector<double>> rows,
                                                  std::span<const double> weights, std::size_t d,
                                                  const Mat3& rotation) {
    const auto g = geometry_cofactor_from_design_rows(rows, weights, d, rotation);
    if (!g) return std::unexpected(g.error());
    double g2 = 0.0;
    // The cofactor has d + 1 rows, so this sum includes the clock.
    for (std::size_t i = 0; i < g->cofactor.size(); ++i) g2 = g2 + g->cofactor[i][i];
    const auto& pr = g->position_rotated;
    const double h2 = pr[0][0] + pr[1][1];
    // With d = 2 and an identity rotation this is 0, giving a VDOP of 0 and a PDOP equal to the
    // HDOP.
    const double v2 = pr[2][2];
    const double p2 = h2 + v2;
    const double t2 = g->cofactor[d][d];
    return dop_from_squares(g2, p2, h2, v2, t2);
}

// Returns the full matrix, including the East-North-Up cross terms, still in square metres. A bad
// covariance is reported ahead of a bad receiver.
std::expected<Mat3, DopError> rotate_covariance_ecef_to_enu_m2(const Mat3& covariance_ecef_m2,
                                                               const Wgs84Geodetic& receiver) {
    if (auto ok = validate_matrix3(covariance_ecef_m2, "covariance_ecef_m2"); !ok) return std::unexpected(ok.error());
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(ok.error());
    return rotate3(covariance_ecef_m2, ecef_to_enu_rotation(receiver.lat_rad, receiver.lon_rad));
}

std::expected<ErrorEllipse, DopError> error_ellipse_2x2(const integrity::Mat2& covariance, double confidence) {
    if (!std::isfinite(confidence)) return std::unexpected(DopError::invalid("confidence", "not finite"));
    // A confidence of 1 is excluded because the logarithm below would be taken of 0 and the scale
    // would be infinite.
    if (confidence < 0.0 || confidence >= 1.0) return std::unexpected(DopError::invalid("confidence", "out of range"));
    // Written as 0 - 2 ln(...) so that confidence 0 gives a scale of +0, not -0.
    const double k2 = 0.0 - 2.0 * m::log(1.0 - confidence);
    const auto e = integrity::error_ellipse_2x2_scaled(covariance, k2, confidence);
    if (e) return *e;
    using Kind = integrity::IntegrityError::Kind;
    // Translates the integrity error into this module's type; two of the cases pass on its own
    // text. Singular geometry leaves the switch and reaches the final return.
    switch (e.error().kind) {
        case Kind::NonFiniteCovariance: return std::unexpected(DopError::invalid("covariance", "not finite"));
        case Kind::NotPositiveSemidefinite:
            return std::unexpected(DopError::invalid("covariance", "not positive semidefinite"));
        case Kind::InvalidConfidence: return std::unexpected(DopError::invalid("confidence", e.error().reason));
        case Kind::InvalidInput: return std::unexpected(DopError::invalid(e.error().field, e.error().reason));
        case Kind::SingularGeometry: break;
    }
    return std::unexpected(DopError::singular());
}

}  // namespace veldrian_core::dop
