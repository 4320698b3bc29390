/*
 * Works out, in metres, how much a receiver antenna changes the range to one satellite: the
 * antenna offset projected on the line of sight, less a phase centre variation interpolated from
 * the calibration. Geometry is checked first, then the offset is turned into Earth-fixed axes,
 * then the variation is looked up by zenith angle alone or between two azimuths. The working lists
 * live in a scratch object the caller passes in, so concurrent calls must not share one.
 */
#include "rtk_filter/antenna.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "antenna/interpolation.hpp"
#include "estimation/substrate/frames.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rtk_filter::antenna {

namespace {

namespace frames = estimation::substrate::frames;

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

// Sorts the caller's list in place before the lookup, so callers pass scratch copies. An empty
// result, as for a NaN zenith, reaches the user as MissingPcv.
std::optional<double> interpolate(std::vector<std::pair<double, double>>& pairs, double zenith) {
    if (std::isnan(zenith)) return std::nullopt;
    sorted_zenith_samples(pairs);
    return veldrian_core::antenna::interpolate_zenith_sorted(pairs, zenith);
}

}  // namespace

std::string_view receiver_antenna_error_text(ReceiverAntennaError error) {
    return error == ReceiverAntennaError::MissingPcv ? "RTK receiver antenna PCV calibration is missing"
                                                     : "RTK receiver antenna geometry is invalid";
}

std::string_view receiver_antenna_error_kind(ReceiverAntennaError error) {
    return error == ReceiverAntennaError::MissingPcv ? "missing_pcv" : "invalid_geometry";
}

// The sort is stable: samples with equal zenith keep their calibration order.
void sorted_zenith_samples(std::vector<std::pair<double, double>>& pairs) {
    veldrian_core::algorithm::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::expected<double, ReceiverAntennaError> receiver_antenna_correction(const Vec3& sat, const Vec3& rx,
                                                                        const ReceiverAntennaCalibration& cal,
                                                                        ReceiverAntennaScratch& scratch) {
    const auto invalid = std::unexpected(ReceiverAntennaError::InvalidGeometry);
    const double rx2 = rx[0] * rx[0] + rx[1] * rx[1] + rx[2] * rx[2];
    // A NaN passes the zero test but fails the finite one, as does an overflowed square.
    if (!(rx2 != 0.0) || !std::isfinite(std::sqrt(rx2))) return invalid;
    const Vec3 d{sat[0] - rx[0], sat[1] - rx[1], sat[2] - rx[2]};
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Written negated so that NaN is refused along with a satellite at the receiver's own
    // position.
    if (!(d2 > 0.0)) return invalid;
    const double l = 1.0 / std::sqrt(d2);

    const auto geo = frames::skyfield_au_geodetic(rx);
    const double sp = std::sin(geo.lat_rad), cp = std::cos(geo.lat_rad);
    const double sl = std::sin(geo.lon_rad), cl = std::cos(geo.lon_rad);
    const double n = cal.pco_neu_m[0], e = cal.pco_neu_m[1], u = cal.pco_neu_m[2];
    // Every term and partial sum must be finite.
    bool finite = true;
    // Records a non-finite value but passes it on, so one test after all three axes suffices.
    auto f = [&](double v) {
        finite = finite && std::isfinite(v);
        return v;
    };
    // North, east and up rotated to Earth-fixed axes: at latitude and longitude zero, up is x,
    // east is y and north is z.
    const double x = f(f(f(-(sp * cl) * n) + f(e * (-sl))) + f((cp * cl) * u));
    const double y = f(f(f(-(sp * sl) * n) + f(cl * e)) + f((cp * sl) * u));
    const double z = f(f(f(n * cp) + f(e * 0.0)) + f(sp * u));
    if (!finite) return invalid;
    const double p = (d[2] * l) * z + ((d[0] * l) * x + (d[1] * l) * y);

    // The offset shortens the range to the mean phase centre by its
    // projection, a calibrated variation lengthens it (the sense of ANTEX),
    // so the range the row builder takes off is the projection less the
    // variation.
    const auto az_el = frames::satazel(rx, sat);
    const double zenith = 90.0 - az_el[1] * kDegPerRad;

    if (cal.azimuth_pcv.empty()) {
        scratch.pairs.assign(cal.noazi_pcv.begin(), cal.noazi_pcv.end());
        auto v = interpolate(scratch.pairs, zenith);
        if (!v) return std::unexpected(ReceiverAntennaError::MissingPcv);
        return p - *v;
    }

    auto& azimuths = scratch.azimuths;
    azimuths.clear();
    for (const auto& t : cal.azimuth_pcv) {
        if (std::find(azimuths.begin(), azimuths.end(), t[0]) == azimuths.end()) azimuths.push_back(t[0]);
    }
    veldrian_core::algorithm::stable_sort(azimuths.begin(), azimuths.end(), [](double a, double b) { return a < b; });
    // fmod keeps the sign, so -10 degrees stays -10 and becomes 350 below.
    double a = std::fmod(az_el[0] * kDegPerRad, 360.0);
    if (a < 0.0) a += 360.0;
    const auto [lo, hi] = veldrian_core::antenna::azimuth_bracket(azimuths, a);
    scratch.lower.clear();
    scratch.upper.clear();
    for (const auto& t : cal.azimuth_pcv) {
        // Exact comparison, so the bracket must hold grid azimuths unaltered.
        if (t[0] == lo) scratch.lower.emplace_back(t[1], t[2]);
    }
    for (const auto& t : cal.azimuth_pcv) {
        if (t[0] == hi) scratch.upper.emplace_back(t[1], t[2]);
    }
    auto v_lo = interpolate(scratch.lower, zenith);
    if (!v_lo) return std::unexpected(ReceiverAntennaError::MissingPcv);
    auto v_hi = interpolate(scratch.upper, zenith);
    if (!v_hi) return std::unexpected(ReceiverAntennaError::MissingPcv);
    // A bracket across north is unwrapped: lo 350, hi 20 and azimuth 5 become 350, 380 and 365, a
    // weight of 15/30.
    const double hi_unwrapped = hi < lo ? hi + 360.0 : hi;
    // Both ends on one azimuth would divide by zero below.
    if (hi_unwrapped == lo) return p - *v_lo;
    const double a_unwrapped = a < lo ? a + 360.0 : a;
    return p - (*v_lo + ((a_unwrapped - lo) / (hi_unwrapped - lo)) * (*v_hi - *v_lo));
}

}  // namespace veldrian_core::rtk_filter::antenna
