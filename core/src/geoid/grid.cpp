#include "geoid/grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace veldrian_core::geoid {

namespace {

// `fmod` for the common case that needs no reduction: for 0 <= x < m the
// remainder is x itself, exactly what `fmod` returns, without its cost.
double remainder_of(double x, double m) noexcept {
    if (x >= 0.0 && x < m) return x;
    return std::fmod(x, m);
}

// ⌊v⌋ for a v that is NaN or lies in [0, 2^53): the truncation of a
// non-negative value is its floor, without a call into the math library.
// NaN counts as 0.
double floor_non_negative(double v) noexcept {
    if (!(v >= 0.0)) return 0.0;
    return static_cast<double>(static_cast<std::uint64_t>(v));
}

// ⌊v⌋ of a value already within [0, limit + 1] as an index, at most limit.
std::size_t floor_index(double v, std::size_t limit) noexcept {
    return std::min(static_cast<std::size_t>(floor_non_negative(v)), limit);
}

// A finite longitude whose degrees would overflow is first reduced by whole
// turns, which leaves its place on the globe; every other converts as it is.
double lon_rad_to_deg(double lon_rad) noexcept {
    const double lon = lon_rad * kDegPerRad;
    if (std::isinf(lon) && std::isfinite(lon_rad)) return std::fmod(lon_rad, 2.0 * std::numbers::pi) * kDegPerRad;
    return lon;
}

double clamp_keep_nan(double v, double lo, double hi) noexcept {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

}  // namespace

GeoidGrid::GeoidGrid(double lat_min, double lon_min, double dlat, double dlon, std::size_t n_lat, std::size_t n_lon,
                     std::vector<double> values_m)
    : lat_min_(lat_min),
      lon_min_(lon_min),
      dlat_(dlat),
      dlon_(dlon),
      n_lat_(n_lat),
      n_lon_(n_lon),
      values_(std::move(values_m)),
      lat_max_(lat_min + dlat * static_cast<double>(n_lat - 1)),
      wraps_(false),
      period_(0.0) {
    if (n_lon > 1) {
        // A repeated first meridian as the last column, or a grid that
        // closes on itself without one.
        const double repeated = static_cast<double>(n_lon - 1) * dlon;
        const double closed = static_cast<double>(n_lon) * dlon;
        if (std::fabs(repeated - 360.0) <= 1e-6) {
            wraps_ = true;
            period_ = repeated;
        } else if (std::fabs(closed - 360.0) <= 1e-6) {
            wraps_ = true;
            period_ = closed;
        }
    }
}

std::expected<void, GeoidError> GeoidGrid::check_shape(double lat_min, double lon_min, double dlat, double dlon,
                                                       std::size_t n_lat, std::size_t n_lon, std::size_t samples) {
    if (n_lat == 0 || n_lon == 0) return std::unexpected(GeoidError::invalid_dimensions(1, 0));
    const unsigned __int128 product = static_cast<unsigned __int128>(n_lat) * n_lon;
    if (product != samples) return std::unexpected(GeoidError::invalid_dimensions(product, samples));
    if (!std::isfinite(lat_min)) return std::unexpected(GeoidError::invalid_spacing("lat_min"));
    if (!std::isfinite(lon_min)) return std::unexpected(GeoidError::invalid_spacing("lon_min"));
    if (!std::isfinite(dlat) || !(dlat > 0.0)) return std::unexpected(GeoidError::invalid_spacing("dlat"));
    if (!std::isfinite(dlon) || !(dlon > 0.0)) return std::unexpected(GeoidError::invalid_spacing("dlon"));
    return {};
}

GeoidGrid GeoidGrid::from_checked(double lat_min, double lon_min, double dlat, double dlon, std::size_t n_lat,
                                  std::size_t n_lon, std::vector<double> values_m) {
    return GeoidGrid(lat_min, lon_min, dlat, dlon, n_lat, n_lon, std::move(values_m));
}

std::expected<GeoidGrid, GeoidError> GeoidGrid::make(double lat_min, double lon_min, double dlat, double dlon,
                                                     std::size_t n_lat, std::size_t n_lon,
                                                     std::vector<double> values_m) {
    if (auto shape = check_shape(lat_min, lon_min, dlat, dlon, n_lat, n_lon, values_m.size()); !shape) {
        return std::unexpected(std::move(shape.error()));
    }
    for (std::size_t i = 0; i < values_m.size(); ++i) {
        if (!std::isfinite(values_m[i])) return std::unexpected(GeoidError::non_finite_value(i));
    }
    return GeoidGrid(lat_min, lon_min, dlat, dlon, n_lat, n_lon, std::move(values_m));
}

[[gnu::always_inline]] inline double GeoidGrid::lookup(double lat, double lon) const noexcept {
    // Row: the cell north of a row line, the last cell on the northern edge.
    std::size_t i0 = 0;
    std::size_t i1 = 0;
    double ty = 0.0;
    if (n_lat_ != 1) {
        const double lat_c = clamp_keep_nan(lat, lat_min_, lat_max_);
        const double u = clamp_keep_nan((lat_c - lat_min_) / dlat_, 0.0, static_cast<double>(n_lat_ - 1));
        i0 = floor_index(u, n_lat_ - 2);
        i1 = i0 + 1;
        ty = u - static_cast<double>(i0);
    }

    std::size_t j0 = 0;
    std::size_t j1 = 0;
    double tx = 0.0;
    if (n_lon_ != 1) {
        double w = remainder_of(lon + 180.0, 360.0);
        if (w < 0.0) w = w + 360.0;
        double lon_n = w - 180.0;
        if (lon_n >= 180.0) lon_n = lon_n - 360.0;
        if (wraps_) {
            double o = remainder_of(lon_n - lon_min_, period_);
            if (o < 0.0) o = period_ + o;
            if (o >= period_) o = o - period_;
            const double v = o / dlon_;
            // o lies in [0, period) and the period is within 1e-6 degrees of
            // n_lon (or n_lon - 1) spacings, so ⌊v⌋ is at most n_lon and one
            // subtraction takes it modulo n_lon. A NaN longitude leaves tx
            // NaN, whatever column is read.
            const double f = floor_non_negative(v);
            j0 = static_cast<std::size_t>(f);
            if (j0 >= n_lon_) j0 -= n_lon_;
            j1 = j0 + 1 == n_lon_ ? 0 : j0 + 1;
            tx = v - f;
        } else {
            const double v = clamp_keep_nan((lon_n - lon_min_) / dlon_, 0.0, static_cast<double>(n_lon_ - 1));
            j0 = floor_index(v, n_lon_ - 2);
            j1 = j0 + 1;
            tx = v - static_cast<double>(j0);
        }
    }

    const double* row0 = values_.data() + i0 * n_lon_;
    const double* row1 = values_.data() + i1 * n_lon_;
    const double sw = row0[j0];
    const double se = row0[j1];
    const double nw = row1[j0];
    const double ne = row1[j1];
    const double a = sw + tx * (se - sw);
    const double b = nw + tx * (ne - nw);
    return a + ty * (b - a);
}

double GeoidGrid::undulation_deg(double lat, double lon) const noexcept { return lookup(lat, lon); }

double GeoidGrid::undulation_rad(double lat_rad, double lon_rad) const noexcept {
    return undulation_deg(lat_rad * kDegPerRad, lon_rad_to_deg(lon_rad));
}

void GeoidGrid::undulations_deg_into(std::span<const LatLon> points, std::span<double> out) const noexcept {
    for (std::size_t k = 0; k < points.size(); ++k) out[k] = lookup(points[k][0], points[k][1]);
}

void GeoidGrid::undulations_rad_into(std::span<const LatLon> points, std::span<double> out) const noexcept {
    for (std::size_t k = 0; k < points.size(); ++k) {
        out[k] = lookup(points[k][0] * kDegPerRad, lon_rad_to_deg(points[k][1]));
    }
}

std::vector<double> GeoidGrid::undulations_deg(std::span<const LatLon> points) const {
    std::vector<double> out(points.size());
    undulations_deg_into(points, out);
    return out;
}

std::vector<double> GeoidGrid::undulations_rad(std::span<const LatLon> points) const {
    std::vector<double> out(points.size());
    undulations_rad_into(points, out);
    return out;
}

double GeoidGrid::ellipsoidal_height_deg(double orthometric_height_m, double lat, double lon) const noexcept {
    return orthometric_height_m + undulation_deg(lat, lon);
}

double GeoidGrid::orthometric_height_deg(double ellipsoidal_height_m, double lat, double lon) const noexcept {
    return ellipsoidal_height_m - undulation_deg(lat, lon);
}

double GeoidGrid::ellipsoidal_height_rad(double orthometric_height_m, double lat, double lon) const noexcept {
    return orthometric_height_m + undulation_rad(lat, lon);
}

double GeoidGrid::orthometric_height_rad(double ellipsoidal_height_m, double lat, double lon) const noexcept {
    return ellipsoidal_height_m - undulation_rad(lat, lon);
}

}  // namespace veldrian_core::geoid
