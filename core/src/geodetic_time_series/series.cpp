/*
 * Turns a raw position series into the checked, time-ordered local samples the estimators work on,
 * and supplies the rotations and error handling they share. Preparation validates the reference
 * once, then each sample, rotates Earth-fixed data into the local frame of that reference, and
 * finally sorts by epoch and refuses duplicates. Later code relies on that strict order when it
 * divides by epoch differences. Failures are returned as error values, and the first one found
 * ends the work.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "dop/dop.hpp"
#include "geodetic_time_series/geodetic_time_series.hpp"
#include "geodetic_time_series/series_internal.hpp"
#include "validate/covariance.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::geodetic_time_series {

namespace {

using Err = GeodeticTimeSeriesError;

// The strings are literals, so the pointers stay valid for as long as an error holds them.
const char* field_error_reason(validate::FieldErrorKind kind) {
    using K = validate::FieldErrorKind;
    switch (kind) {
        case K::Missing: return "missing";
        case K::NonFinite: return "not finite";
        case K::NotPositive: return "not positive";
        case K::Negative: return "negative";
        case K::OutOfRange: return "out of range";
        case K::FloatParse: return "invalid float";
        case K::IntParse: return "invalid integer";
        case K::InvalidCivilDate: return "invalid civil date";
        case K::InvalidCivilTime: return "invalid civil time";
    }
    // Reached only for a kind outside the cases above; the switch has no default.
    return "invalid";
}

bool all_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

GeodeticTimeSeriesError GeodeticTimeSeriesError::from_field_error(const validate::FieldError& e) {
    return invalid(e.field, field_error_reason(e.kind));
}

std::string GeodeticTimeSeriesError::display() const {
    switch (kind) {
        case Kind::InvalidInput: return fmt::format("invalid geodetic time-series input {}: {}", field, reason);
        case Kind::InsufficientSamples:
            return fmt::format("geodetic time series has {} samples; need at least {}", count, required);
        case Kind::InsufficientPairs:
            return fmt::format("geodetic time series has {} usable pairs; need at least {}", count, required);
        case Kind::RankDeficient: return "trajectory design is rank deficient";
        case Kind::SolverNotConverged: return fmt::format("trajectory solver did not converge, status {}", status);
        case Kind::Solver: return fmt::format("trajectory solver failed: {}", solver_text);
    }
    return {};
}

// Field and reason are compared as text, so equal wording stored at different addresses still
// matches; neither pointer may be null.
bool operator==(const GeodeticTimeSeriesError& a, const GeodeticTimeSeriesError& b) {
    return a.kind == b.kind && std::strcmp(a.field, b.field) == 0 && std::strcmp(a.reason, b.reason) == 0 &&
           a.count == b.count && a.required == b.required && a.status == b.status && a.solver_text == b.solver_text;
}

SeriesResult<void> validate_covariance(const Mat3& covariance, const char* field) {
    if (auto ok = validate::validate_covariance_psd<3>(covariance, field); !ok) {
        return std::unexpected(Err::from_field_error(ok.error()));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // A positive semidefinite matrix may still have a zero variance, as diag(1, 1, 0) does, so
        // the diagonal is tested separately. The negated comparison would refuse NaN too.
        if (!(covariance[i][i] > 0.0)) return std::unexpected(Err::invalid(field, "diagonal must be positive"));
    }
    return {};
}

// Gives R C R^T. The arguments swap places here, since the dop routine takes the covariance first.
Mat3 rotate_covariance(const Mat3& r, const Mat3& c) { return dop::rotate3(c, r); }

Mat3 enu_rotation(double lat_rad, double lon_rad) { return dop::ecef_to_enu_rotation(lat_rad, lon_rad); }

Vec3 rotate_vector(const Mat3& r, const Vec3& v) {
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    return out;
}

// Reads `r` by columns instead of building its transpose; for a rotation this undoes
// rotate_vector.
Vec3 rotate_vector_transposed(const Mat3& r, const Vec3& v) {
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = r[0][i] * v[0] + r[1][i] * v[1] + r[2][i] * v[2];
    return out;
}

SeriesResult<void> check_geodetic(const Wgs84Geodetic& g, const char* field) {
    // The finite test must come first: a NaN compares false against both limits below and would
    // slip through. The limits themselves are accepted, while a longitude of 190 degrees is
    // refused, not wrapped to -170.
    if (!(std::isfinite(g.lat_rad) && std::isfinite(g.lon_rad) && std::isfinite(g.height_m))) {
        return std::unexpected(Err::invalid(field, "not finite"));
    }
    if (std::fabs(g.lat_rad) > kHalfPi) return std::unexpected(Err::invalid(field, "latitude out of range"));
    if (std::fabs(g.lon_rad) > kPi) return std::unexpected(Err::invalid(field, "longitude out of range"));
    return {};
}

// On success the samples are non-empty, finite, in local axes and strictly ascending in epoch.
SeriesResult<std::vector<PreparedSample>> prepare_samples(const PositionSeries& series) {
    if (series.samples.empty()) return std::unexpected(Err::insufficient_samples(0, 1));
    const bool ecef = series.frame.kind == SeriesFrame::Kind::Ecef;
    // Both stay zero and unused unless the series is Earth-fixed.
    Mat3 rotation{};
    Vec3 origin{};
    if (ecef) {
        const Wgs84Geodetic& ref = series.frame.reference;
        if (auto ok = check_geodetic(ref, "reference"); !ok) return std::unexpected(ok.error());
        auto p = frame::geodetic_to_itrf(ref);
        if (!p) return std::unexpected(Err::invalid("reference", "ECEF conversion failed"));
        origin = *p;
        rotation = enu_rotation(ref.lat_rad, ref.lon_rad);
    }
    std::vector<PreparedSample> out;
    out.reserve(series.samples.size());
    for (const PositionSample& s : series.samples) {
        if (!std::isfinite(s.epoch_year)) return std::unexpected(Err::invalid("epoch_year", "not finite"));
        if (!all_finite(s.position_m)) return std::unexpected(Err::invalid("position_m", "not finite"));
        PreparedSample p;
        p.epoch = s.epoch_year;
        if (s.covariance_m2) {
            if (auto ok = validate_covariance(*s.covariance_m2, "covariance_m2"); !ok) {
                return std::unexpected(ok.error());
            }
            p.covariance = *s.covariance_m2;
            if (ecef) {
                // The input diagonal was positive, but rounding in the rotation can push a tiny
                // variance to zero or below, so it is tested again in the local axes.
                p.covariance = rotate_covariance(rotation, *s.covariance_m2);
                for (std::size_t i = 0; i < 3; ++i) {
                    if (!((*p.covariance)[i][i] > 0.0)) {
                        return std::unexpected(Err::invalid("covariance_m2", "diagonal must be positive"));
                    }
                }
            }
        }
        if (ecef) {
            // Earth-fixed coordinates run to millions of metres. Subtracting the origin before
            // rotating leaves small numbers to multiply, which keeps rounding error low.
            const Vec3 d{s.position_m[0] - origin[0], s.position_m[1] - origin[1], s.position_m[2] - origin[2]};
            p.enu = rotate_vector(rotation, d);
        } else {
            // A series not marked Earth-fixed is taken to be in local axes already, so its
            // positions and covariances pass through unrotated.
            p.enu = s.position_m;
        }
        out.push_back(std::move(p));
    }
    // The total order places -0.0 before 0.0, yet the check below still treats the two as the same
    // epoch because `==` does.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), [](const PreparedSample& a, const PreparedSample& b) {
        return total_order_key(a.epoch) < total_order_key(b.epoch);
    });
    for (std::size_t i = 1; i < out.size(); ++i) {
        // Sorting has made equal epochs neighbours, so one pass finds them: 2020, 2021, 2020
        // becomes 2020, 2020, 2021 and is refused. Without this, two samples could give a zero
        // epoch difference as a slope's divisor.
        if (out[i].epoch == out[i - 1].epoch) return std::unexpected(Err::invalid("epoch_year", "duplicate"));
    }
    return out;
}

}  // namespace veldrian_core::geodetic_time_series
