/*
 * Turns a receiver position, a viewing direction, a time and broadcast coefficients into an
 * ionospheric group delay in metres. Control narrows from instants and radians to plain degrees
 * and seconds: ionosphere_delay picks the model, klobuchar converts units, klobuchar_native checks
 * and scales, and the unchecked algorithm in the header does the arithmetic. Nothing is stored
 * between calls, and the first failed check ends the call with an error naming its field.
 */
#include "ionex/klobuchar.hpp"

#include <cmath>
#include <string>

#include "astro/math/elementary.hpp"
#include "astro/time/civil.hpp"
#include "ionex/ionex.hpp"

namespace veldrian_core::ionex {

namespace {

constexpr double kL1Hz = 1.57542e9;
constexpr double kHalfPi = 1.5707963267948966;
// Carries the radian limits onto the degree limits without overshoot: pi/2 becomes 90.0 and pi
// becomes 180.0 in double arithmetic, so a receiver on a limit still passes klobuchar_native.
constexpr double kRadToDeg = 57.29577951308232;
constexpr const char* kNotFinite = "not finite";
constexpr const char* kOutOfRange = "out of range";

std::unexpected<error::Error> refuse(const char* field, const char* reason) {
    return std::unexpected(error::Error::invalid_input(std::string(field) + " " + reason));
}

// Receiver, elevation, azimuth and epoch, in the order both checked entries
// share; nothing when all pass.
std::expected<void, error::Error> check_geometry(const frame::Wgs84Geodetic& receiver,
                                                 const astro::time::model::Instant& epoch, double elevation_rad,
                                                 double azimuth_rad) {
    if (auto r = validate_receiver(receiver); !r) return r;
    // The finite test has to come first: NaN makes both range comparisons false and would slip
    // through them.
    if (!std::isfinite(elevation_rad)) return refuse("elevation_rad", kNotFinite);
    if (elevation_rad < 0.0 || elevation_rad > kHalfPi) return refuse("elevation_rad", kOutOfRange);
    // The azimuth has no range limit because the algorithm uses only its sine and cosine.
    if (!std::isfinite(azimuth_rad)) return refuse("azimuth_rad", kNotFinite);
    return validate_instant(epoch);
}

}  // namespace

// One semicircle is 180 degrees, so latitude 45 gives 0.25 and longitude -120 gives about -0.667.
KlobucharReceiver klobuchar_receiver(double lat_deg, double lon_deg) noexcept {
    return {lat_deg / 180.0, lon_deg / 180.0};
}

KlobucharComponents klobuchar_l1_components(const std::array<double, 4>& alpha, const std::array<double, 4>& beta,
                                            double lat_deg, double lon_deg, double az_deg, double el_deg,
                                            double t_s) noexcept {
    return klobuchar_l1_components_at(alpha, beta, klobuchar_receiver(lat_deg, lon_deg), az_deg, el_deg, t_s);
}

std::expected<double, error::Error> klobuchar_native(const KlobucharCoefficients& c, double lat_deg, double lon_deg,
                                                     double az_deg, double el_deg, double t_gps_s,
                                                     double frequency_hz) {
    // A bad first coefficient is reported as "alpha", a bad later one as "alpha[]"; beta follows
    // the same pattern.
    if (!std::isfinite(c.alpha[0])) return refuse("alpha", kNotFinite);
    for (int i = 1; i < 4; ++i) {
        if (!std::isfinite(c.alpha[i])) return refuse("alpha[]", kNotFinite);
    }
    if (!std::isfinite(c.beta[0])) return refuse("beta", kNotFinite);
    for (int i = 1; i < 4; ++i) {
        if (!std::isfinite(c.beta[i])) return refuse("beta[]", kNotFinite);
    }
    if (!std::isfinite(lat_deg)) return refuse("lat_deg", kNotFinite);
    if (std::fabs(lat_deg) > 90.0) return refuse("lat_deg", kOutOfRange);
    if (!std::isfinite(lon_deg)) return refuse("lon_deg", kNotFinite);
    if (std::fabs(lon_deg) > 180.0) return refuse("lon_deg", kOutOfRange);
    if (!std::isfinite(az_deg)) return refuse("az_deg", kNotFinite);
    if (!std::isfinite(el_deg)) return refuse("el_deg", kNotFinite);
    if (el_deg < 0.0 || el_deg > 90.0) return refuse("el_deg", kOutOfRange);
    if (!std::isfinite(t_gps_s)) return refuse("t_gps_s", kNotFinite);
    // The day is half open. With longitude also bounded, the single 86400 s fold in the algorithm
    // is enough to bring local time into one day.
    if (t_gps_s < 0.0 || t_gps_s >= 86400.0) return refuse("t_gps_s", kOutOfRange);
    if (!std::isfinite(frequency_hz)) return refuse("frequency_hz", kNotFinite);
    if (!(frequency_hz > 0.0)) return refuse("frequency_hz", "not positive");
    const double l1 = klobuchar_l1_components(c.alpha, c.beta, lat_deg, lon_deg, az_deg, el_deg, t_gps_s).l1_delay_m;
    // Group delay falls with the square of frequency: at 1.2276 GHz the ratio is 1.2833 and the L1
    // delay grows by a factor of 1.647.
    const double ratio = kL1Hz / frequency_hz;
    const double delay = ratio * ratio * l1;
    // Finite inputs can still overflow here, for instance through a tiny frequency or huge
    // coefficients.
    if (!std::isfinite(delay)) return refuse("ionosphere_delay_m", kNotFinite);
    return delay;
}

std::expected<double, error::Error> klobuchar(const KlobucharCoefficients& coefficients,
                                              const frame::Wgs84Geodetic& receiver,
                                              const astro::time::model::Instant& epoch, double elevation_rad,
                                              double azimuth_rad, double frequency_hz) {
    // Geometry is checked in radians first, so an error names the argument the caller passed
    // rather than its degree counterpart.
    if (auto ok = check_geometry(receiver, epoch, elevation_rad, azimuth_rad); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const double second_of_day = astro::time::civil::second_of_day_from_instant(epoch);
    return klobuchar_native(coefficients, receiver.lat_rad * kRadToDeg, receiver.lon_rad * kRadToDeg,
                            azimuth_rad * kRadToDeg, elevation_rad * kRadToDeg, second_of_day, frequency_hz);
}

std::expected<double, error::Error> ionosphere_delay(const frame::Wgs84Geodetic& receiver,
                                                     const astro::time::model::Instant& epoch,
                                                     const BroadcastIonoModel& model, double elevation_rad,
                                                     double azimuth_rad, double frequency_hz) {
    if (auto ok = check_geometry(receiver, epoch, elevation_rad, azimuth_rad); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Frequency is tested here ahead of the coefficients, for both models; a direct klobuchar call
    // reports bad coefficients first.
    if (!std::isfinite(frequency_hz)) return refuse("frequency_hz", kNotFinite);
    if (!(frequency_hz > 0.0)) return refuse("frequency_hz", "not positive");
    if (const auto* k = std::get_if<BroadcastIonoModel::Klobuchar>(&model.model)) {
        return klobuchar(k->coefficients, receiver, epoch, elevation_rad, azimuth_rad, frequency_hz);
    }
    // The variant has two alternatives, so a failed get_if leaves this one.
    const auto& g = std::get<BroadcastIonoModel::NequickG>(model.model);
    NequickGNativeInput input;
    input.lat_deg = receiver.lat_rad * kRadToDeg;
    input.lon_deg = receiver.lon_rad * kRadToDeg;
    input.el_deg = elevation_rad * kRadToDeg;
    input.t_gal_s = astro::time::civil::second_of_day_from_instant(epoch);
    input.day_of_year = astro::time::civil::fractional_day_of_year_from_instant(epoch);
    input.frequency_hz = frequency_hz;
    return galileo_nequick_g_native(g.coefficients, input);
}

}  // namespace veldrian_core::ionex
