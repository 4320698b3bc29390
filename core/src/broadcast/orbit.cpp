/*
 * Turns broadcast orbital elements and a clock polynomial into an Earth-fixed satellite position
 * and a clock offset for one time of week. The checked entry points validate the inputs, run the
 * unchecked evaluation and then validate its results, stopping at the first refusal. Legacy and
 * CNAV elements share one evaluation, which differs only in the optional rate terms and the
 * geostationary BeiDou rotation. The orbit is solved before the clock, because the relativistic
 * clock term needs the sine of the eccentric anomaly. No state is kept between calls.
 */
#include "broadcast/orbit.hpp"

#include <cmath>
#include <string>

#include "astro/math/elementary.hpp"

namespace veldrian_core::broadcast {

namespace m = astro::math;

namespace {

// In m^2/s^2.
constexpr double kSpeedOfLightSquared = 8.987551787368176e16;
// Cosine and sine of 5 degrees, for the tilt applied to geostationary BeiDou orbits.
constexpr double kCos5 = 0.9961946980917455;
constexpr double kSin5 = 0.0871557427476582;

// The message is the field name, a blank and the reason, for example "eccentricity out of range".
std::unexpected<error::Error> refuse(const char* field, const char* reason) {
    return std::unexpected(error::Error::invalid_input(std::string(field) + " " + reason));
}

// Returns the failed result itself, so it fits only functions that return std::expected<void,
// error::Error>. The satellite_state functions have another value type and wrap the error again by
// hand.
#define VELDRIAN_TRY(expr)                      \
    do {                                        \
        if (auto r_ = (expr); !r_) return r_;   \
    } while (false)

}  // namespace

// Evaluates -2 * sqrt(gm * a) * e * sin E / c^2 in seconds. For e = 0.01, sqrt_a = 5153.7, sin E =
// 1 and the GPS gm this is about -2.29e-8 s; a circular orbit gives zero.
double relativistic_clock_s(double e, double sqrt_a, double sin_e, double gm_m3_s2) noexcept {
    return sin_e * e * 2.0 * std::sqrt(gm_m3_s2 * (sqrt_a * sqrt_a)) / (-kSpeedOfLightSquared);
}

// Expects tk already wrapped to the half week and elements that passed validation; it checks
// nothing and lets non-finite values run through to the result.
KeplerOrbitTerms satellite_position_ecef_impl(const KeplerianElements& el, const std::optional<CnavRates>& rates,
                                              bool beidou_geo, double gm, double omega_e, double tk) noexcept {
    KeplerOrbitTerms o;
    o.tk = tk;
    const double a0 = el.sqrt_a * el.sqrt_a;
    // The mean motion comes from the axis at the reference time. The CNAV axis rate changes only
    // o.a, which enters the radius further down.
    o.n0 = std::sqrt(gm / (a0 * a0 * a0));
    double dn = el.delta_n;
    o.a = a0;
    if (rates) {
        o.a = a0 + rates->adot_m_s * tk;
        // The rate is integrated over tk to give a mean offset, hence the factor one half; the
        // axis above takes its rate in full.
        dn = el.delta_n + 0.5 * rates->delta_n0_dot_rad_s2 * tk;
    }
    o.n = o.n0 + dn;
    o.mk = el.m0 + o.n * tk;
    const double mk = o.mk;
    double ek = mk;
    std::uint32_t iterations = 0;
    // A mean anomaly this close to zero is used directly as the eccentric anomaly, with an
    // iteration count of 0. The negated comparison sends a NaN into the loop, so it is not
    // mistaken for a small value.
    if (!(std::fabs(mk) <= 1e-13)) {
        double e_prev = mk;
        for (std::uint32_t k = 1; k <= 30; ++k) {
            // Newton step on E - e * sin E - M = 0; with e below 1 the divisor stays positive. For
            // M = 1 and e = 0.1 the first step goes from 1 to about 1.08895.
            const double next = e_prev - (e_prev - el.e * m::sin(e_prev) - mk) / (1.0 - el.e * m::cos(e_prev));
            iterations = k;
            // The step size must be taken before e_prev is overwritten, or the difference would be
            // zero at once. If 30 steps pass without meeting the limit, the last estimate is used
            // and the count reads 30.
            const bool done = std::fabs(next - e_prev) <= 1e-13;
            e_prev = next;
            if (done) break;
        }
        ek = e_prev;
    }
    o.eccentric_anomaly = ek;
    o.kepler_iterations = iterations;
    o.sin_e = m::sin(ek);
    o.cos_e = m::cos(ek);
    // Both arguments lack the common divisor 1 - e * cos E, which is positive and so does not
    // change the angle. atan2 keeps the right quadrant all the way round the orbit.
    o.nu = m::atan2(std::sqrt(1.0 - el.e * el.e) * o.sin_e, o.cos_e - el.e);
    o.phi = o.nu + el.omega;
    o.s2 = m::sin(2.0 * o.phi);
    o.c2 = m::cos(2.0 * o.phi);
    // The three corrections vary with twice the argument of latitude and use the uncorrected phi;
    // u, r and i then each add their own.
    o.du = el.cus * o.s2 + el.cuc * o.c2;
    o.dr = el.crs * o.s2 + el.crc * o.c2;
    o.di = el.cis * o.s2 + el.cic * o.c2;
    o.u = o.phi + o.du;
    o.r = o.a * (1.0 - el.e * o.cos_e) + o.dr;
    o.i = el.i0 + el.idot * tk + o.di;
    o.xp = o.r * m::cos(o.u);
    o.yp = o.r * m::sin(o.u);
    const bool geo = beidou_geo && !rates;
    // For a geostationary satellite the Earth's turn during tk is left out of the node, because
    // the final rotation by theta applies it. Subtracting it here as well would count it twice.
    if (geo) {
        o.omega_k = el.omega0 + el.omega_dot * tk - omega_e * el.toe_sow;
    } else {
        o.omega_k = el.omega0 + (el.omega_dot - omega_e) * tk - omega_e * el.toe_sow;
    }
    const double cw = m::cos(o.omega_k);
    const double sw = m::sin(o.omega_k);
    const double ci = m::cos(o.i);
    const double si = m::sin(o.i);
    const double x = o.xp * cw - o.yp * ci * sw;
    const double y = o.xp * sw + o.yp * ci * cw;
    const double z = o.yp * si;
    if (geo) {
        const double theta = omega_e * tk;
        const double ct = m::cos(theta);
        const double st = m::sin(theta);
        // Tilts by -5 degrees about the x axis first, then turns by theta about z; the order
        // matters because the two rotations do not commute. At tk = 0 only the tilt remains.
        const double w = kCos5 * y - kSin5 * z;
        o.x_m = ct * x + st * w;
        o.y_m = -st * x + ct * w;
        o.z_m = kSin5 * y + kCos5 * z;
    } else {
        o.x_m = x;
        o.y_m = y;
        o.z_m = z;
    }
    return o;
}

namespace {

BroadcastSatelliteState evaluate(const KeplerianElements& el, const std::optional<CnavRates>& rates,
                                 const ClockPolynomial& clock, bool geo, double gm, double omega_e, double t_sow_s,
                                 double tgd_s) noexcept {
    BroadcastSatelliteState s;
    // Orbit and clock have separate reference times, so each difference is wrapped by itself. With
    // t = 100 and toe = 604000 the raw -603900 becomes 900 s, just after the reference across the
    // week change.
    s.orbit = satellite_position_ecef_impl(el, rates, geo, gm, omega_e, wrap_week(t_sow_s - el.toe_sow));
    const double dt = wrap_week(t_sow_s - clock.toc_sow);
    // The grouping fixes the order of rounding; rearranging the sum can change the last bits of
    // the result.
    s.clock.dt_clock_poly_s = (clock.af0 + clock.af1 * dt) + dt * (dt * clock.af2);
    s.clock.dt_rel_s = relativistic_clock_s(el.e, el.sqrt_a, s.orbit.sin_e, gm);
    s.clock.tgd_s = tgd_s;
    // The group delay is subtracted, so a positive tgd_s lowers the total offset.
    s.clock.dt_clock_total_s = (s.clock.dt_clock_poly_s + s.clock.dt_rel_s) - tgd_s;
    return s;
}

}  // namespace

BroadcastSatelliteState satellite_state_unchecked(const KeplerianElements& elements, const ClockPolynomial& clock,
                                                  bool beidou_geo, double gm, double omega_e, double t_sow_s,
                                                  double tgd_s) noexcept {
    return evaluate(elements, std::nullopt, clock, beidou_geo, gm, omega_e, t_sow_s, tgd_s);
}

// CNAV elements are evaluated without the geostationary rotation, hence the fixed false.
BroadcastSatelliteState satellite_state_cnav_unchecked(const KeplerianElements& elements, const CnavRates& rates,
                                                       const ClockPolynomial& clock, double gm, double omega_e,
                                                       double t_sow_s, double tgd_s) noexcept {
    return evaluate(elements, rates, clock, false, gm, omega_e, t_sow_s, tgd_s);
}

std::expected<void, error::Error> validate_finite(const char* field, double value) {
    if (!std::isfinite(value)) return refuse(field, "not finite");
    return {};
}

// The range is half open: 0 is accepted and 604800 is refused, being second 0 of the next week.
std::expected<void, error::Error> validate_sow(const char* field, double value) {
    VELDRIAN_TRY(validate_finite(field, value));
    if (!(value >= 0.0 && value < 604800.0)) return refuse(field, "out of range");
    return {};
}

// Besides finiteness this secures what the orbit code divides by and takes roots of: sqrt_a above
// zero for the mean motion, and e in [0, 1) for the Newton divisor and sqrt(1 - e^2). The order of
// the checks decides which field is named when several are bad.
std::expected<void, error::Error> validate_elements(const KeplerianElements& el) {
    VELDRIAN_TRY(validate_finite("elements.sqrt_a", el.sqrt_a));
    if (!(el.sqrt_a > 0.0)) return refuse("elements.sqrt_a", "not positive");
    VELDRIAN_TRY(validate_finite("eccentricity", el.e));
    if (!(el.e >= 0.0 && el.e < 1.0)) return refuse("eccentricity", "out of range");
    const std::pair<const char*, double> rest[] = {
        {"elements.m0", el.m0},           {"elements.delta_n", el.delta_n}, {"elements.omega0", el.omega0},
        {"elements.i0", el.i0},           {"elements.omega", el.omega},     {"elements.omega_dot", el.omega_dot},
        {"elements.idot", el.idot},       {"elements.cuc", el.cuc},         {"elements.cus", el.cus},
        {"elements.crc", el.crc},         {"elements.crs", el.crs},         {"elements.cic", el.cic},
        {"elements.cis", el.cis},
    };
    for (const auto& [field, value] : rest) VELDRIAN_TRY(validate_finite(field, value));
    return validate_sow("elements.toe_sow", el.toe_sow);
}

std::expected<void, error::Error> validate_clock(const ClockPolynomial& clock) {
    VELDRIAN_TRY(validate_finite("clock.af0", clock.af0));
    VELDRIAN_TRY(validate_finite("clock.af1", clock.af1));
    VELDRIAN_TRY(validate_finite("clock.af2", clock.af2));
    return validate_sow("clock.toc_sow", clock.toc_sow);
}

std::expected<void, error::Error> validate_constants(const BroadcastConstants& consts) {
    VELDRIAN_TRY(validate_finite("consts.gm_m3_s2", consts.gm_m3_s2));
    // Both the mean motion and the relativistic term take a square root involving gm. The rotation
    // rate may have either sign or be zero.
    if (!(consts.gm_m3_s2 > 0.0)) return refuse("consts.gm_m3_s2", "not positive");
    VELDRIAN_TRY(validate_finite("consts.omega_e_rad_s", consts.omega_e_rad_s));
    return validate_finite("consts.dtr_f", consts.dtr_f);
}

// Finite inputs can still overflow on the way: sqrt_a = 1e200 makes the axis infinite and is
// refused here as "orbit.a not finite". The iteration count is an integer and needs no test.
std::expected<void, error::Error> validate_orbit_state(const KeplerOrbitTerms& o) {
    const std::pair<const char*, double> fields[] = {
        {"orbit.a", o.a},     {"orbit.n0", o.n0},   {"orbit.n", o.n},
        {"orbit.tk", o.tk},   {"orbit.mk", o.mk},   {"orbit.eccentric_anomaly", o.eccentric_anomaly},
        {"orbit.sin_e", o.sin_e}, {"orbit.cos_e", o.cos_e}, {"orbit.nu", o.nu},
        {"orbit.phi", o.phi}, {"orbit.s2", o.s2},   {"orbit.c2", o.c2},
        {"orbit.du", o.du},   {"orbit.dr", o.dr},   {"orbit.di", o.di},
        {"orbit.u", o.u},     {"orbit.r", o.r},     {"orbit.i", o.i},
        {"orbit.xp", o.xp},   {"orbit.yp", o.yp},   {"orbit.omega_k", o.omega_k},
        {"orbit.x_m", o.x_m}, {"orbit.y_m", o.y_m}, {"orbit.z_m", o.z_m},
    };
    for (const auto& [field, value] : fields) VELDRIAN_TRY(validate_finite(field, value));
    return {};
}

std::expected<void, error::Error> validate_clock_offset(const BroadcastClockTerms& c) {
    VELDRIAN_TRY(validate_finite("clock.dt_clock_poly_s", c.dt_clock_poly_s));
    VELDRIAN_TRY(validate_finite("clock.dt_rel_s", c.dt_rel_s));
    VELDRIAN_TRY(validate_finite("clock.tgd_s", c.tgd_s));
    return validate_finite("clock.dt_clock_total_s", c.dt_clock_total_s);
}

// t_sow_s only has to be finite and may lie outside the week, unlike toe_sow and toc_sow. A result
// is handed out only after its orbit and clock terms have been found finite.
std::expected<BroadcastSatelliteState, error::Error> satellite_state(const KeplerianElements& elements,
                                                                     const ClockPolynomial& clock,
                                                                     const BroadcastConstants& consts, bool beidou_geo,
                                                                     double t_sow_s, double tgd_s) {
    if (auto r = validate_elements(elements); !r) return std::unexpected(r.error());
    if (auto r = validate_clock(clock); !r) return std::unexpected(r.error());
    if (auto r = validate_constants(consts); !r) return std::unexpected(r.error());
    if (auto r = validate_finite("t_sow_s", t_sow_s); !r) return std::unexpected(r.error());
    if (auto r = validate_finite("tgd_s", tgd_s); !r) return std::unexpected(r.error());
    const auto s = satellite_state_unchecked(elements, clock, beidou_geo, consts.gm_m3_s2, consts.omega_e_rad_s,
                                             t_sow_s, tgd_s);
    if (auto r = validate_orbit_state(s.orbit); !r) return std::unexpected(r.error());
    if (auto r = validate_clock_offset(s.clock); !r) return std::unexpected(r.error());
    return s;
}

// Follows the same sequence as satellite_state, with the two rates checked straight after the
// elements, so a bad rate is reported ahead of a bad clock.
std::expected<BroadcastSatelliteState, error::Error> satellite_state_cnav(const KeplerianElements& elements,
                                                                          const CnavRates& rates,
                                                                          const ClockPolynomial& clock,
                                                                          const BroadcastConstants& consts,
                                                                          double t_sow_s, double tgd_s) {
    if (auto r = validate_elements(elements); !r) return std::unexpected(r.error());
    if (auto r = validate_finite("rates.adot_m_s", rates.adot_m_s); !r) return std::unexpected(r.error());
    if (auto r = validate_finite("rates.delta_n0_dot_rad_s2", rates.delta_n0_dot_rad_s2); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = validate_clock(clock); !r) return std::unexpected(r.error());
    if (auto r = validate_constants(consts); !r) return std::unexpected(r.error());
    if (auto r = validate_finite("t_sow_s", t_sow_s); !r) return std::unexpected(r.error());
    if (auto r = validate_finite("tgd_s", tgd_s); !r) return std::unexpected(r.error());
    const auto s = satellite_state_cnav_unchecked(elements, rates, clock, consts.gm_m3_s2, consts.omega_e_rad_s,
                                                  t_sow_s, tgd_s);
    if (auto r = validate_orbit_state(s.orbit); !r) return std::unexpected(r.error());
    if (auto r = validate_clock_offset(s.clock); !r) return std::unexpected(r.error());
    return s;
}

}  // namespace veldrian_core::broadcast
