// The PROJ-compatible lookup. Every operation is rounded on its own in the
// order written (the build never contracts them), except the fused steps
// of the FusedMultiplyAdd recipe, so that either recipe reproduces a PROJ
// build bit for bit.
#include <cmath>
#include <string>

#include "geoid/grid.hpp"

namespace veldrian_core::geoid {

namespace {

// Radians per degree: the grid keeps its edges and spacings in degrees, while the query comes in
// radians.
constexpr double kDeg = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kGlobalExtent = 6.283185307079586;  // TWO_PI - 1e-10

std::unexpected<ProjVgridshiftError> non_finite(std::string_view coordinate) {
    return std::unexpected(ProjVgridshiftError{ProjVgridshiftError::Kind::NonFiniteCoordinate, coordinate});
}

std::unexpected<ProjVgridshiftError> outside(std::string_view coordinate) {
    return std::unexpected(ProjVgridshiftError{ProjVgridshiftError::Kind::CoordinateOutsideGrid, coordinate});
}

// Brings a finite x into [0, n), negative ones included: for x = -3 and n = 1440 the inner steps
// give 1437, then 2877, and the outer fmod gives 1437.
double double_remainder(double x, double n) { return std::fmod(std::fmod(x + n, n) + n, n); }

}  // namespace

std::string ProjVgridshiftError::display() const {
    const char* what = kind == Kind::NonFiniteCoordinate ? " coordinate is not finite" : " coordinate is outside the grid";
    return "PROJ vertical-grid " + std::string(coordinate) + what;
}

std::expected<double, ProjVgridshiftError> GeoidGrid::undulation_proj_rad(ProjVgridshiftArithmetic arithmetic,
                                                                          double lat_rad,
                                                                          double lon_rad) const noexcept {
    const double n_lon = static_cast<double>(n_lon_);
    const double n_lat = static_cast<double>(n_lat_);
    const double lat0 = lat_min_ * kDeg;
    const double lat1 = (lat_min_ + dlat_ * (n_lat - 1.0)) * kDeg;
    const double lon0 = lon_min_ * kDeg;
    const double lon1 = (lon_min_ + dlon_ * (n_lon - 1.0)) * kDeg;
    const double inv_lon = 1.0 / (dlon_ * kDeg);
    const double inv_lat = 1.0 / (dlat_ * kDeg);
    // One spacing past the last column must close the circle: 1440 columns of 0.25 degrees span
    // 359.75, and one more step makes 360.
    const bool global = dlon_ * kDeg + (lon1 - lon0) >= kGlobalExtent;

    // NaN compares false with both edges, so it has to be caught before the range test.
    if (!std::isfinite(lat_rad)) return non_finite("latitude");
    if (!std::isfinite(lon_rad)) return non_finite("longitude");
    if (lat_rad < lat0 || lat_rad > lat1) return outside("latitude");

    double x = (lon_rad - lon0) * inv_lon;
    // A huge finite longitude can overflow once divided by the spacing; whole turns are taken off
    // before scaling instead.
    if (!std::isfinite(x) && global) {
        double r = std::fmod(lon_rad - lon0, kTwoPi);
        if (r < 0.0) r = r + kTwoPi;
        x = inv_lon * r;
    }
    double limit = global ? n_lon : n_lon - 1.0;
    if (lon_rad < lon0) {
        if (global) {
            x = double_remainder(x, n_lon);
        } else {
            // A regional grid gets one turn of shift and no more: on a grid from 350 to 370
            // degrees, a query at 5 becomes 365, 15 degrees past the western edge.
            x = inv_lon * ((lon_rad + kTwoPi) - lon0);
        }
    } else if (lon_rad > lon1) {
        if (global) {
            x = double_remainder(x, n_lon);
        } else {
            x = inv_lon * ((lon_rad - kTwoPi) - lon0);
        }
    }
    if (!std::isfinite(x) || x < 0.0 || x > limit) return outside("longitude");

    const double y = (lat_rad - lat0) * inv_lat;
    if (!std::isfinite(y) || y < 0.0 || y > n_lat - 1.0) return outside("latitude");

    const double fx_floor = std::floor(x);
    const double fy_floor = std::floor(y);
    // Both lie in [0, count] here, so the conversions are exact.
    if (fx_floor >= n_lon) return outside("longitude");
    if (fy_floor >= n_lat) return outside("latitude");
    const auto ix = static_cast<std::size_t>(fx_floor);
    const auto iy = static_cast<std::size_t>(fy_floor);

    std::size_t ix1 = ix + 1;
    // East of the last column a global grid reads column 0; a regional one is there only with fx =
    // 0, so repeating the column adds nothing.
    if (ix1 >= n_lon_) ix1 = global ? 0 : n_lon_ - 1;
    const std::size_t iy1 = iy + 1 < n_lat_ ? iy + 1 : n_lat_ - 1;

    const double fx = x - fx_floor;
    const double fy = y - fy_floor;
    const double w_ne = fy * fx;
    // Equals (1 - fx)(1 - fy) without a second product. For fx = 0.25 and fy = 0.5 the weights are
    // ne 0.125, sw 0.375, se 0.125 and nw 0.375, which sum to 1.
    const double w_sw = w_ne + ((1.0 - fx) - fy);
    const double w_se = fx - w_ne;
    const double w_nw = fy - w_ne;

    const double sw = values_[iy * n_lon_ + ix];
    const double se = values_[iy * n_lon_ + ix1];
    const double nw = values_[iy1 * n_lon_ + ix];
    const double ne = values_[iy1 * n_lon_ + ix1];

    if (arithmetic == ProjVgridshiftArithmetic::FusedMultiplyAdd) {
        // The first product is rounded by itself; the order sw, se, nw, ne matches the unfused sum
        // below, and changing it in either can change the last bits.
        double t = w_sw * sw;
        t = std::fma(se, w_se, t);
        t = std::fma(nw, w_nw, t);
        return std::fma(ne, w_ne, t);
    }
    return ((w_sw * sw + w_se * se) + w_nw * nw) + w_ne * ne;
}

}  // namespace veldrian_core::geoid
