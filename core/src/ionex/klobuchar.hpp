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
#include <expected>
#include <variant>

#include "astro/frames/frame.hpp"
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

// The L1 delay and its terms from the receiver's share; no checks.
KlobucharComponents klobuchar_l1_components_at(const std::array<double, 4>& alpha, const std::array<double, 4>& beta,
                                               const KlobucharReceiver& receiver, double az_deg, double el_deg,
                                               double t_s) noexcept;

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
