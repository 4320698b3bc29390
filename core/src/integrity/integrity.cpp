/*
 * Computes the error ellipse of a 2x2 covariance block, and the East, North and Up gains of each
 * measurement in a weighted least-squares solution. The ellipse comes from closed-form
 * eigenvalues. The gains come from summing the weighted normal matrix, inverting it, and rotating
 * its position part into local axes. Both paths return an error in place of a partial result and
 * keep nothing between calls.
 */
#include "integrity/integrity.hpp"

#include <algorithm>
#include <cmath>

#include "astro/math/elementary.hpp"
#include "astro/math/linear.hpp"

namespace veldrian_core::integrity {

namespace m = astro::math;
namespace linear = astro::math::linear;

std::string IntegrityError::display() const {
    switch (kind) {
        case Kind::NonFiniteCovariance: return "covariance element is not finite";
        case Kind::NotPositiveSemidefinite: return "covariance block is not positive semidefinite";
        case Kind::InvalidConfidence: return "invalid confidence: " + std::string(reason);
        case Kind::InvalidInput:
            return "invalid integrity input " + std::string(field) + ": " + std::string(reason);
        case Kind::SingularGeometry: return "singular geometry: the weighted normal matrix has no inverse";
    }
    return {};
}

std::expected<ErrorEllipse, IntegrityError> error_ellipse_2x2_scaled(const Mat2& cov, double k2,
                                                                     double confidence) {
    for (const auto& row : cov) {
        for (double v : row) {
            if (!std::isfinite(v)) return std::unexpected(IntegrityError::of(IntegrityError::Kind::NonFiniteCovariance));
        }
    }
    // With c the mean off-diagonal, the eigenvalues are mid plus and minus sqrt(h^2 + c^2). For
    // {{5, 2}, {2, 2}}: h = 1.5, mid = 3.5, s = 2.5, so they are 6 and 1. At k2 = 1 the semi-axes
    // are about 2.449 and 1, and the angle is half of atan2(4, 3), about 0.464 rad.
    const double c = (cov[0][1] + cov[1][0]) / 2.0;
    const double h = (cov[0][0] - cov[1][1]) / 2.0;
    const double mid = (cov[0][0] + cov[1][1]) / 2.0;
    const double s2 = h * h + c * c;
    const double s = std::sqrt(s2);
    const double l1 = mid + s;
    const double l2 = mid - s;
    // Finite elements can still overflow in the sums and squares, hence the second finiteness
    // test. A smaller eigenvalue just below zero, such as -1e-15 from rounding, passes and is
    // raised to zero before the square root. The bound is absolute and does not scale with the
    // covariance.
    if (!std::isfinite(l1) || !std::isfinite(l2) || l2 < -1e-12) {
        return std::unexpected(IntegrityError::of(IntegrityError::Kind::NotPositiveSemidefinite));
    }
    ErrorEllipse e;
    e.confidence = confidence;
    e.chi_square_scale = k2;
    e.semi_major = std::sqrt(std::max(l1, 0.0) * k2);
    e.semi_minor = std::sqrt(std::max(l2, 0.0) * k2);
    // The arctangent gives twice the axis angle. For {{1, 0}, {0, 4}} it is atan2(0, -3) = pi, so
    // the major axis lies at pi/2, along the second axis.
    e.orientation_rad = s2 == 0.0 ? 0.0 : 0.5 * m::atan2(2.0 * c, cov[0][0] - cov[1][1]);
    return e;
}

std::expected<ErrorEllipse, IntegrityError> error_ellipse_2x2_unit(const Mat2& covariance) {
    return error_ellipse_2x2_scaled(covariance, 1.0, kUnitEllipseConfidence);
}

std::expected<GainMatrix, IntegrityError> gain_matrix_enu_from_design_rows(
    std::span<const std::vector<double>> rows, std::span<const double> weights,
    const frame::Wgs84Geodetic& receiver, std::size_t n_state) {
    using Kind = IntegrityError::Kind;
    if (weights.size() != rows.size()) {
        return std::unexpected(IntegrityError::invalid_input("weights", "length must match rows"));
    }
    if (n_state < 3) return std::unexpected(IntegrityError::invalid_input("n_state", "must include position columns"));
    std::size_t positive = 0;
    for (double w : weights) {
        if (w > 0.0) ++positive;
    }
    // Decided before the rows are examined, so too few positive weights reports singular geometry
    // even when a row also has the wrong length or a weight is NaN.
    if (positive < n_state) return std::unexpected(IntegrityError::of(Kind::SingularGeometry));

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double w = weights[i];
        if (rows[i].size() != n_state) {
            return std::unexpected(IntegrityError::invalid_input("rows", "length must match state dimension"));
        }
        if (!std::isfinite(w) || w < 0.0) {
            return std::unexpected(IntegrityError::invalid_input("weights", "not finite non-negative"));
        }
        for (double v : rows[i]) {
            if (!std::isfinite(v)) return std::unexpected(IntegrityError::invalid_input("rows", "not finite"));
        }
    }
    // Allocated once every row has passed, so its size is bounded by the
    // rows the caller holds (at least n_state rows of n_state entries).
    linear::RowMatrix normal(n_state, std::vector<double>(n_state, 0.0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& h = rows[i];
        const double w = weights[i];
        if (w > 0.0) {
            for (std::size_t j = 0; j < n_state; ++j) {
                // Adds w times the outer product of the row with itself. A row (1, 2, 0) of weight
                // 2 adds 2, 4, 0 to the first row of the matrix and 4, 8, 0 to the second.
                const double wh = w * h[j];
                for (std::size_t k = 0; k < n_state; ++k) normal[j][k] = normal[j][k] + wh * h[k];
            }
        }
    }
    const auto q = linear::invert_symmetric_pd(normal);
    // Enough rows may still be linearly dependent, which shows only when the inversion fails.
    if (!q) return std::unexpected(IntegrityError::of(Kind::SingularGeometry));

    const double sp = m::sin(receiver.lat_rad);
    const double cp = m::cos(receiver.lat_rad);
    const double sl = m::sin(receiver.lon_rad);
    const double cl = m::cos(receiver.lon_rad);
    GainMatrix g;
    g.east.assign(rows.size(), 0.0);
    g.north.assign(rows.size(), 0.0);
    g.up.assign(rows.size(), 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double w = weights[i];
        // The zero assigned above stays in place, so gains keep the index of their measurement.
        if (w == 0.0) continue;
        const auto& h = rows[i];
        double gx = 0.0;
        double gy = 0.0;
        double gz = 0.0;
        for (std::size_t j = 0; j < n_state; ++j) {
            // Only the position rows of the inverse are used, but each sum spans all state
            // columns, so coupling with the nuisance states enters the gains.
            gx = gx + (*q)[0][j] * h[j];
            gy = gy + (*q)[1][j] * h[j];
            gz = gz + (*q)[2][j] * h[j];
        }
        gx = w * gx;
        gy = w * gy;
        gz = w * gz;
        // At latitude 0 and longitude 0 this reduces to east = gy, north = gz and up = gx.
        g.east[i] = -sl * gx + cl * gy;
        g.north[i] = (-sp * cl * gx - sp * sl * gy) + cp * gz;
        g.up[i] = (cp * cl * gx + cp * sl * gy) + sp * gz;
    }
    return g;
}

}  // namespace veldrian_core::integrity
