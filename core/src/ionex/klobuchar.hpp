// The GPS broadcast ionosphere model (Klobuchar) and the broadcast-model
// dispatcher that observable prediction calls with either a Klobuchar or a
// Galileo NeQuick-G coefficient set.
//
// The bare algorithm runs in the model's native units (degrees, semicircles,
// seconds of day) without checks, for positioning's inner loop; the checked
// entries validate every input first and refuse with InvalidInput texts
// "{field} {reason}".
#pragma once

#include <array>
#include <cmath>
#include <expected>
#include <span>
#include <variant>

#include "astro/frames/frame.hpp"
#include "astro/math/elementary.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "ionex/nequick_g.hpp"

namespace veldrian_core::ionex {

// The transmitted coefficients in their broadcast units.
struct KlobucharCoefficients {
    std::array<double, 4> alpha{};  // s, s/semicircle, s/semicircle^2, s/semicircle^3
    std::array<double, 4> beta{};   // s, s/semicircle, ...
};

// The algorithm's terms in the order it forms them (angles in semicircles,
// times in seconds).
struct KlobucharComponents {
    double psi = 0.0;
    double phi_i = 0.0;
    double lambda_i = 0.0;
    double phi_m = 0.0;
    double local_time_s = 0.0;
    double obliquity = 0.0;
    double amplitude_s = 0.0;
    double period_s = 0.0;
    double phase = 0.0;
    double l1_delay_s = 0.0;
    double l1_delay_m = 0.0;
};

// The receiver's share of the algorithm, its latitude and longitude in
// semicircles: the same for every satellite seen from one position.
struct KlobucharReceiver {
    double phi_u = 0.0;
    double lambda_u = 0.0;
};
KlobucharReceiver klobuchar_receiver(double lat_deg, double lon_deg) noexcept;

// The L1 delay and its terms from the receiver's share; no checks. Inline:
// positioning calls it for every satellite at every receiver position it
// tries, and keeps only the delay.
namespace klobuchar_detail {
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kSpeedOfLight = 299792458.0;
}  // namespace klobuchar_detail

inline KlobucharComponents klobuchar_l1_components_at(std::span<const double, 4> alpha,
                                                      std::span<const double, 4> beta,
                                                      const KlobucharReceiver& receiver, double az_deg,
                                                      double el_deg, double t_s) noexcept {
    KlobucharComponents k;
    const double e = el_deg / 180.0;
    const double a = az_deg * klobuchar_detail::kPi / 180.0;
    k.psi = 0.0137 / (e + 0.11) - 0.022;
    double phi_i = receiver.phi_u + k.psi * astro::math::cos(a);
    if (phi_i > 0.416) phi_i = 0.416;
    if (phi_i < -0.416) phi_i = -0.416;
    k.phi_i = phi_i;
    k.lambda_i = receiver.lambda_u + k.psi * astro::math::sin(a) / astro::math::cos(phi_i * klobuchar_detail::kPi);
    k.phi_m = astro::math::cos((k.lambda_i - 1.617) * klobuchar_detail::kPi) * 0.064 + phi_i;
    const double pm = k.phi_m;
    double amp = alpha[0] + (alpha[1] + (alpha[2] + alpha[3] * pm) * pm) * pm;
    double per = beta[0] + (beta[1] + (beta[2] + beta[3] * pm) * pm) * pm;
    if (amp < 0.0) amp = 0.0;
    if (per < 72000.0) per = 72000.0;
    k.amplitude_s = amp;
    k.period_s = per;
    double t = t_s + k.lambda_i * 43200.0;
    if (t >= 86400.0) t -= 86400.0;
    if (t < 0.0) t += 86400.0;
    k.local_time_s = t;
    const double q = 0.53 - e;
    k.obliquity = q * (q * q) * 16.0 + 1.0;
    k.phase = (t - 50400.0) * klobuchar_detail::kTwoPi / per;
    const double x = k.phase;
    if (std::fabs(x) < 1.57) {
        const double x2 = x * x;
        k.l1_delay_s = k.obliquity * (((x2 * (-0.5)) + 1.0 + (x2 * x2) / 24.0) * amp + 5e-9);
    } else {
        k.l1_delay_s = k.obliquity * 5e-9;
    }
    k.l1_delay_m = k.l1_delay_s * klobuchar_detail::kSpeedOfLight;
    return k;
}

// The L1 delay and its terms; no checks.
KlobucharComponents klobuchar_l1_components(const std::array<double, 4>& alpha, const std::array<double, 4>& beta,
                                            double lat_deg, double lon_deg, double az_deg, double el_deg,
                                            double t_s) noexcept;

// The delay in metres on `frequency_hz`, from degrees and a second of day.
std::expected<double, error::Error> klobuchar_native(const KlobucharCoefficients& coefficients, double lat_deg,
                                                     double lon_deg, double az_deg, double el_deg, double t_gps_s,
                                                     double frequency_hz);

// The delay in metres from a receiver, an instant (its second of day in its
// own scale) and a direction in radians.
std::expected<double, error::Error> klobuchar(const KlobucharCoefficients& coefficients,
                                              const frame::Wgs84Geodetic& receiver,
                                              const astro::time::model::Instant& epoch, double elevation_rad,
                                              double azimuth_rad, double frequency_hz);

struct BroadcastIonoModel {
    struct Klobuchar {
        KlobucharCoefficients coefficients;
    };
    struct NequickG {
        NequickGCoefficients coefficients;
    };
    std::variant<Klobuchar, NequickG> model;
};

// The single-frequency group delay in metres under either broadcast model.
std::expected<double, error::Error> ionosphere_delay(const frame::Wgs84Geodetic& receiver,
                                                     const astro::time::model::Instant& epoch,
                                                     const BroadcastIonoModel& model, double elevation_rad,
                                                     double azimuth_rad, double frequency_hz);

}  // namespace veldrian_core::ionex
