// Broadcast Keplerian orbit and clock evaluation: GPS, QZSS and NavIC
// legacy elements, CNAV and CNAV-2 elements with their two rate terms,
// Galileo I/NAV and F/NAV, BeiDou D1/D2 (geostationary satellites
// included). The checked entry points validate every input and every
// intermediate; the unchecked ones are what the broadcast store runs per
// query and never fail or allocate.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "broadcast/elements.hpp"
#include "error/error.hpp"

namespace veldrian_core::broadcast {

struct BroadcastConstants {
    double gm_m3_s2 = 0.0;
    double omega_e_rad_s = 0.0;
    double dtr_f = 0.0;
};

inline constexpr BroadcastConstants kGalileoConstants{3.986004418e14, 7.2921151467e-5, -4.4428073090439775e-10};
inline constexpr BroadcastConstants kBeidouConstants{3.986004418e14, 7.292115e-5, -4.4428073090439775e-10};
inline constexpr BroadcastConstants kGpsConstants{3.986005e14, 7.2921151467e-5, -4.44280763339306e-10};

struct CnavRates {
    double adot_m_s = 0.0;
    double delta_n0_dot_rad_s2 = 0.0;
};

struct BroadcastClockTerms {
    double dt_clock_poly_s = 0.0;
    double dt_rel_s = 0.0;
    double tgd_s = 0.0;
    double dt_clock_total_s = 0.0;
};

struct KeplerOrbitTerms {
    double a = 0.0;
    double n0 = 0.0;
    double n = 0.0;
    double tk = 0.0;
    double mk = 0.0;
    double eccentric_anomaly = 0.0;
    std::uint32_t kepler_iterations = 0;
    double sin_e = 0.0;
    double cos_e = 0.0;
    double nu = 0.0;
    double phi = 0.0;
    double s2 = 0.0;
    double c2 = 0.0;
    double du = 0.0;
    double dr = 0.0;
    double di = 0.0;
    double u = 0.0;
    double r = 0.0;
    double i = 0.0;
    double xp = 0.0;
    double yp = 0.0;
    double omega_k = 0.0;
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

struct BroadcastSatelliteState {
    BroadcastClockTerms clock;
    KeplerOrbitTerms orbit;
};

// A time difference brought into the half week; exactly +/-302400 stays.
inline double wrap_week(double d) noexcept {
    if (d > 302400.0) d -= 604800.0;
    if (d < -302400.0) d += 604800.0;
    return d;
}

// The relativistic eccentricity term, always from the stated sqrt_a.
double relativistic_clock_s(double e, double sqrt_a, double sin_e, double gm_m3_s2) noexcept;

// The orbit for `tk` already reduced to the week.
KeplerOrbitTerms satellite_position_ecef_impl(const KeplerianElements& elements, const std::optional<CnavRates>& rates,
                                              bool beidou_geo, double gm_m3_s2, double omega_e_rad_s,
                                              double tk) noexcept;

BroadcastSatelliteState satellite_state_unchecked(const KeplerianElements& elements, const ClockPolynomial& clock,
                                                  bool beidou_geo, double gm_m3_s2, double omega_e_rad_s,
                                                  double t_sow_s, double tgd_s) noexcept;
BroadcastSatelliteState satellite_state_cnav_unchecked(const KeplerianElements& elements, const CnavRates& rates,
                                                       const ClockPolynomial& clock, double gm_m3_s2,
                                                       double omega_e_rad_s, double t_sow_s, double tgd_s) noexcept;

std::expected<BroadcastSatelliteState, error::Error> satellite_state(const KeplerianElements& elements,
                                                                     const ClockPolynomial& clock,
                                                                     const BroadcastConstants& consts, bool beidou_geo,
                                                                     double t_sow_s, double tgd_s);
std::expected<BroadcastSatelliteState, error::Error> satellite_state_cnav(const KeplerianElements& elements,
                                                                          const CnavRates& rates,
                                                                          const ClockPolynomial& clock,
                                                                          const BroadcastConstants& consts,
                                                                          double t_sow_s, double tgd_s);

std::expected<void, error::Error> validate_finite(const char* field, double value);
std::expected<void, error::Error> validate_sow(const char* field, double value);
std::expected<void, error::Error> validate_elements(const KeplerianElements& elements);
std::expected<void, error::Error> validate_clock(const ClockPolynomial& clock);
std::expected<void, error::Error> validate_constants(const BroadcastConstants& consts);
std::expected<void, error::Error> validate_orbit_state(const KeplerOrbitTerms& orbit);
std::expected<void, error::Error> validate_clock_offset(const BroadcastClockTerms& clock);

}  // namespace veldrian_core::broadcast
