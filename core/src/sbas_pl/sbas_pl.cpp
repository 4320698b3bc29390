/*
 * Propagates per-satellite sigmas through a weighted least-squares gain into east, north and up
 * errors, then scales them into protection levels. The model supplies one sigma per row, and its
 * inverse square becomes the weight. The gain matrix maps range errors to position errors. The
 * horizontal level comes from the major axis of the east-north error ellipse, the vertical one
 * from the up sigma alone.
 */
#include "sbas_pl/sbas_pl.hpp"

#include <cmath>
#include <vector>

#include "araim/mhss.hpp"
#include "integrity/integrity.hpp"

namespace veldrian_core::sbas_pl {
namespace {

// Zero is excluded because a sigma is later used as a divisor.
bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

std::expected<SbasProtection, SbasPlError> sbas_protection_levels(const araim::AraimGeometry& geometry,
                                                                  const araim::ProtectionModel& model, double k_h,
                                                                  double k_v) {
    using Kind = SbasPlError::Kind;
    if (!positive_finite(k_h) || !positive_finite(k_v)) return std::unexpected(SbasPlError::of(Kind::InvalidErrorModel));
    if (geometry.rows.empty()) return std::unexpected(SbasPlError::of(Kind::InsufficientGeometry));
    const std::size_t n = geometry.rows.size();
    std::vector<double> sigmas(n);
    std::vector<double> weights(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto sigma = model.sigma_int_m(geometry.rows[i]);
        if (!sigma) return std::unexpected(from_araim(sigma.error()));
        if (!positive_finite(*sigma)) return std::unexpected(SbasPlError::of(Kind::InvalidErrorModel));
        sigmas[i] = *sigma;
        // A sigma of 2 m weighs 0.25, a quarter of a 1 m one.
        weights[i] = 1.0 / (*sigma * *sigma);
    }
    const auto gain = araim::gain_matrix_enu_for_clock_systems(geometry, weights, geometry.clock_systems);
    if (!gain) return std::unexpected(from_araim(gain.error()));
    double east2 = 0.0;
    double north2 = 0.0;
    double up2 = 0.0;
    double en = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = sigmas[i] * gain->east[i];
        const double no = sigmas[i] * gain->north[i];
        const double u = sigmas[i] * gain->up[i];
        east2 += e * e;
        north2 += no * no;
        up2 += u * u;
        // The cross term keeps its sign, so it may be negative and is never put under a root.
        en += sigmas[i] * sigmas[i] * gain->east[i] * gain->north[i];
    }
    SbasProtection out;
    out.d_east_m = std::sqrt(east2);
    out.d_north_m = std::sqrt(north2);
    out.sigma_u_m = std::sqrt(up2);
    out.d_en_m2 = en;
    // Finite sigmas can still overflow when squared and summed, so this is tested before the
    // ellipse is formed.
    if (!std::isfinite(out.d_east_m) || !std::isfinite(out.d_north_m) || !std::isfinite(out.sigma_u_m) ||
        !std::isfinite(out.d_en_m2)) {
        return std::unexpected(SbasPlError::of(Kind::NumericalFailure));
    }
    const integrity::Mat2 covariance{{{out.d_east_m * out.d_east_m, out.d_en_m2},
                                      {out.d_en_m2, out.d_north_m * out.d_north_m}}};
    const auto ellipse = integrity::error_ellipse_2x2_unit(covariance);
    if (!ellipse) return std::unexpected(SbasPlError::of(Kind::NumericalFailure));
    out.d_major_m = ellipse->semi_major;
    // A major axis of 4 m with k_h = 6 gives 24 m.
    out.hpl_m = k_h * out.d_major_m;
    out.vpl_m = k_v * out.sigma_u_m;
    return out;
}

}  // namespace veldrian_core::sbas_pl
