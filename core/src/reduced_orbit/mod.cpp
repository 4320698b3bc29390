/*
 * Evaluates a reduced orbit model, circular or eccentric with a node that turns at a constant
 * rate, and fits it to Earth-fixed samples. Evaluation validates the elements, works in kilometres
 * in the GCRS, rotates to Earth-fixed axes on request and returns metres. Fitting rotates the
 * samples to the GCRS in time order, derives a seed from their plane and mean radius, and refines
 * it by least squares on scaled parameters. A Ut1Gate passes through the gated forms and records
 * UT1 trouble; the ungated forms create their own gate and read it afterwards.
 */
#include "reduced_orbit/mod.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "astro/math/elementary.hpp"
#include "astro/time/scales.hpp"
#include "interrupt/interrupt.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::reduced_orbit {

namespace m = astro::math;
namespace tr = astro::frames::transforms;
using astro::time::scales::TimeScales;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMuKm3S2 = 398600.4418;
constexpr double kEarthRadiusKm = 6378.137;
constexpr double kJ2 = 0.00108262668;

// Position (and velocity) of in-plane coordinates (x', y') measured from the
// ascending node, carried into the GCRS by node and inclination.
struct PlaneToGcrs {
    double cos_o, sin_o, cos_i, sin_i;
    PlaneToGcrs(double raan, double inc) noexcept
        : cos_o(m::cos(raan)), sin_o(m::sin(raan)), cos_i(m::cos(inc)), sin_i(m::sin(inc)) {}
    // Tilts the in-plane vector about the node line, then turns it by the node angle. With the
    // node at 0 and an inclination of 90 degrees, (xp, yp) becomes (xp, 0, yp).
    Vec3 apply(double xp, double yp) const noexcept {
        return {xp * cos_o - yp * cos_i * sin_o, xp * sin_o + yp * cos_i * cos_o, yp * sin_i};
    }
};

Vec3 circular_km(double a, double i, double raan, double u) noexcept {
    return PlaneToGcrs(raan, i).apply(a * m::cos(u), a * m::sin(u));
}

// Newton's method on E - e sin E = M; a bounded number of steps.
double solve_kepler(double mean_anomaly, double e) noexcept {
    // For high eccentricity Newton's method can overshoot when started from a small M; a start at
    // pi converges for M within one turn.
    double ecc_anomaly = e < 0.8 ? mean_anomaly : kPi;
    for (int step = 0; step < 30; ++step) {
        // The divisor is at least 1 - e, so e must be below 1 to keep it positive. With M = 1 and
        // e = 0.5 the first step moves the estimate from 1 to about 1.576.
        const double delta = (ecc_anomaly - e * m::sin(ecc_anomaly) - mean_anomaly) / (1.0 - e * m::cos(ecc_anomaly));
        ecc_anomaly -= delta;
        if (std::fabs(delta) < 1e-14) break;
    }
    return ecc_anomaly;
}

double mean_anomaly_of(double lambda, double omega) noexcept {
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn:
    // lambda 0.5 and omega 1.5 give -1, then about 5.283.
    double mean_anomaly = std::fmod(lambda - omega, kTwoPi);
    if (mean_anomaly < 0.0) mean_anomaly += kTwoPi;
    return mean_anomaly;
}

// The eccentric model with everything that does not depend on time worked
// out once, so a fit evaluates each sample with one Kepler solve and one
// node rotation. The argument of latitude enters through the perifocal
// coordinates rotated by omega, which equals r at u = omega + nu.
class EccentricModel {
public:
    // The order is a in km, inclination, node, node rate, h, k, lambda0, mean motion, as
    // physical_params builds it. Since h = e sin(omega) and k = e cos(omega), e is the length of
    // (k, h) and omega its angle.
    explicit EccentricModel(std::span<const double, 8> p) noexcept
        : a_(p[0]), raan0_(p[2]), raan_dot_(p[3]), lambda0_(p[6]), n_(p[7]), e_(std::sqrt(p[4] * p[4] + p[5] * p[5])),
          cos_i_(m::cos(p[1])), sin_i_(m::sin(p[1])) {
        // An orbit this close to circular has no useful perigee direction, so omega keeps its
        // default and position_km takes the circular branch.
        if (e_ >= 1e-12) {
            omega_ = m::atan2(p[4], p[5]);
            cos_w_ = m::cos(omega_);
            sin_w_ = m::sin(omega_);
            root_ = std::sqrt(1.0 - e_ * e_);
        }
    }

    Vec3 position_km(double t) const noexcept {
        const double lambda = lambda0_ + n_ * t;
        const double raan = raan0_ + raan_dot_ * t;
        double xp = 0.0;
        double yp = 0.0;
        if (e_ < 1e-12) {
            xp = a_ * m::cos(lambda);
            yp = a_ * m::sin(lambda);
        } else {
            // Lambda is counted from the node and omega is the perigee's angle from the node, so
            // their difference is the mean anomaly.
            const double big_e = solve_kepler(mean_anomaly_of(lambda, omega_), e_);
            // Here p points to perigee and q lies a quarter turn ahead. At an eccentric anomaly of
            // 0 they are a(1 - e), the perigee distance, and 0.
            const double p = a_ * (m::cos(big_e) - e_);
            const double q = a_ * root_ * m::sin(big_e);
            xp = p * cos_w_ - q * sin_w_;
            yp = p * sin_w_ + q * cos_w_;
        }
        // Same rotation as PlaneToGcrs::apply, but with the inclination terms taken from the
        // constructor; a change to one must be made in the other.
        const double co = m::cos(raan);
        const double so = m::sin(raan);
        return {xp * co - yp * cos_i_ * so, xp * so + yp * cos_i_ * co, yp * sin_i_};
    }

private:
    double a_, raan0_, raan_dot_, lambda0_, n_, e_, cos_i_, sin_i_;
    double omega_ = 0.0, cos_w_ = 1.0, sin_w_ = 0.0, root_ = 1.0;
};

std::array<double, 8> physical_params(const ReducedOrbitElements& el) noexcept {
    return {el.a_m / 1000.0, el.i_rad, el.raan_rad, el.raan_rate_rad_s, el.h, el.k, el.arg_lat_rad,
            el.mean_motion_rad_s};
}

// The limit on e must equal the one in EccentricModel, so that velocity is the derivative of the
// same formula that gives the position.
bool uses_circular_formulas(const ReducedOrbitElements& el) noexcept {
    return el.model == Model::CircularSecular || std::sqrt(el.h * el.h + el.k * el.k) < 1e-12;
}

// GCRS velocity in km/s at dt (the exact derivative with a, i, h, k fixed).
Vec3 eval_velocity_km_s(const ReducedOrbitElements& el, double dt, const Vec3& r) noexcept {
    const double a = el.a_m / 1000.0;
    const double n = el.mean_motion_rad_s;
    const double raan_dot = el.raan_rate_rad_s;
    const double raan = el.raan_rad + raan_dot * dt;
    const PlaneToGcrs plane(raan, el.i_rad);
    double vxp = 0.0;
    double vyp = 0.0;
    if (uses_circular_formulas(el)) {
        const double u = el.arg_lat_rad + n * dt;
        vxp = -a * n * m::sin(u);
        vyp = a * n * m::cos(u);
    } else {
        const double e = std::sqrt(el.h * el.h + el.k * el.k);
        const double omega = m::atan2(el.h, el.k);
        const double big_e = solve_kepler(mean_anomaly_of(el.arg_lat_rad + n * dt, omega), e);
        const double cos_e = m::cos(big_e);
        const double sin_e = m::sin(big_e);
        // Differentiating E - e sin E = M with dM/dt = n gives dE/dt = n / (1 - e cos E), which is
        // fastest at perigee.
        const double e_dot = n / (1.0 - e * cos_e);
        const double root = std::sqrt(1.0 - e * e);
        const double p_dot = -a * sin_e * e_dot;
        const double q_dot = a * root * cos_e * e_dot;
        const double cw = m::cos(omega);
        const double sw = m::sin(omega);
        vxp = p_dot * cw - q_dot * sw;
        vyp = p_dot * sw + q_dot * cw;
    }
    const Vec3 v = plane.apply(vxp, vyp);
    // The turning node adds raan_dot times (-y, x, 0), so r must still be the GCRS position in
    // kilometres.
    return {v[0] - raan_dot * r[1], v[1] + raan_dot * r[0], v[2]};
}

std::expected<TimeScales, ReducedOrbitError> scales_of(const CalendarEpoch& e, TimeScale scale,
                                                       const char* field) {
    auto ts = TimeScales::from_scale(scale, e.year, e.month, e.day, e.hour, e.minute, e.second);
    if (!ts) return std::unexpected(ReducedOrbitError::invalid(field, kInvalidCalendarEpoch));
    return *ts;
}

bool all_finite(const Vec3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The shared steps of both evaluations; `velocity` is filled when given.
std::expected<Vec3, ReducedOrbitError> evaluate(const ReducedOrbitElements& el, const CalendarEpoch& epoch,
                                                TimeScale scale, ReducedOrbitFrame frame, Ut1Gate& gate,
                                                Vec3* velocity) {
    if (auto ok = validate_elements_for_evaluation(el, scale); !ok) return std::unexpected(ok.error());
    if (!is_valid_epoch(epoch, scale)) return std::unexpected(ReducedOrbitError::invalid("epoch", kInvalidCalendarEpoch));
    auto query_ts = scales_of(epoch, scale, "epoch");
    if (!query_ts) return std::unexpected(query_ts.error());
    // The exact TT instants are subtracted before conversion to double, which keeps small
    // intervals from being lost in a large absolute time.
    const double dt = exact_difference_s(exact_tt_seconds(epoch, scale), exact_tt_seconds(el.epoch, scale));
    Vec3 r = eval_position_km(el, dt);
    Vec3 v{};
    // Must run before r is rotated or converted to metres, since the node term reads it.
    if (velocity != nullptr) v = eval_velocity_km_s(el, dt, r);
    // Only the Earth-fixed frame consults the gate, so a GCRS request is never refused by it.
    if (frame == ReducedOrbitFrame::ECEF) {
        if (auto ok = apply_gate(gate, query_ts->ut1_status); !ok) return std::unexpected(ok.error());
        TimeScales covered = *query_ts;
        // The gate has judged this status already; clearing it in a copy hands the transform
        // scales without the mark.
        covered.ut1_status.reset();
        const auto rot = tr::gcrs_to_itrs_matrix(covered);
        if (!rot) return std::unexpected(ReducedOrbitError::invalid("epoch", "invalid frame transform"));
        r = tr::mat3_vec3_mul_unchecked(*rot, r);
        if (velocity != nullptr) {
            v = tr::mat3_vec3_mul_unchecked(*rot, v);
            // Subtracts the Earth's rotation crossed with the position, which needs r already in
            // Earth-fixed axes. A point on the x axis moving along y at kEarthRotationRadS times x
            // comes out at rest.
            v = {v[0] + kEarthRotationRadS * r[1], v[1] - kEarthRotationRadS * r[0], v[2]};
        }
    }
    for (auto& c : r) c *= 1000.0;
    if (!all_finite(r)) return std::unexpected(ReducedOrbitError::invalid("position_m", kMustBeFinite));
    if (velocity != nullptr) {
        for (auto& c : v) c *= 1000.0;
        // The caller's velocity is written only after this check, so a failure leaves it as it
        // was.
        if (!all_finite(v)) return std::unexpected(ReducedOrbitError::invalid("velocity_m_s", kMustBeFinite));
        *velocity = v;
    }
    return r;
}

}  // namespace

const char* model_name(Model model) noexcept {
    return model == Model::CircularSecular ? "CircularSecular" : "EccentricSecular";
}

const char* ReducedOrbitError::debug_name() const noexcept {
    switch (kind) {
        case Kind::TooFewSamples: return "TooFewSamples";
        case Kind::InvalidWindow: return "InvalidWindow";
        case Kind::SingularPlaneFit: return "SingularPlaneFit";
        case Kind::RaanAmbiguous: return "RaanAmbiguous";
        case Kind::Singular: return "Singular";
        case Kind::FitDidNotConverge: return "FitDidNotConverge";
        case Kind::InvalidInput: return "InvalidInput";
        case Kind::Ut1OutsideCoverage: return "Ut1OutsideCoverage";
    }
    return "";
}

std::string ReducedOrbitError::display() const {
    switch (kind) {
        case Kind::TooFewSamples:
            return "only " + std::to_string(got) + " samples; need at least " + std::to_string(required);
        case Kind::InvalidWindow: return "the fit window is empty, inverted, or has no time span";
        case Kind::SingularPlaneFit: return "samples are collinear or coincident; orbital plane undefined";
        case Kind::RaanAmbiguous: return "near-equatorial orbit; ascending node (raan) undefined";
        case Kind::Singular: return "degenerate fit geometry: " + solve.message();
        case Kind::FitDidNotConverge: return "least-squares refinement did not converge";
        case Kind::InvalidInput:
            return std::string("invalid reduced-orbit input ") + field + ": " + reason;
        case Kind::Ut1OutsideCoverage:
            return "reduced orbit reads UT1 outside the table: " +
                   std::string(astro::time::degrade_reason_text(ut1_reason));
    }
    return {};
}

// No status means no objection and leaves the gate alone. Otherwise the status is recorded first,
// even if strict mode then refuses; in other modes the caller goes on.
std::expected<void, ReducedOrbitError> apply_gate(Ut1Gate& gate, std::optional<DegradeReason> status) {
    if (!status) return {};
    gate.record(status);
    if (gate.mode == astro::time::eop::ValidityMode::Strict) return std::unexpected(ReducedOrbitError::ut1(*status));
    return {};
}

std::optional<ReducedOrbitError> gate_refusal(const Ut1Gate& gate) noexcept {
    if (gate.refusal) return ReducedOrbitError::ut1(*gate.refusal);
    return std::nullopt;
}

// Reports the first bad field by name. The stored e is checked for both models, while the length
// of (h, k) is bounded only for the eccentric one, which is the model that uses it.
std::expected<void, ReducedOrbitError> validate_elements_for_evaluation(const ReducedOrbitElements& el,
                                                                        TimeScale scale) {
    const auto bad = [](const char* field, const char* reason) {
        return std::unexpected(ReducedOrbitError::invalid(field, reason));
    };
    if (!is_valid_epoch(el.epoch, scale)) return bad("elements.epoch", kInvalidCalendarEpoch);
    if (!std::isfinite(el.a_m)) return bad("elements.a_m", kMustBeFinite);
    if (!(el.a_m > 0.0)) return bad("elements.a_m", "must be positive");
    if (!std::isfinite(el.e)) return bad("elements.e", kMustBeFinite);
    if (!(el.e >= 0.0 && el.e < 1.0)) return bad("elements.e", "must be in [0, 1)");
    if (!std::isfinite(el.i_rad)) return bad("elements.i_rad", kMustBeFinite);
    if (!(el.i_rad >= 0.0 && el.i_rad <= kPi)) return bad("elements.i_rad", "must be in [0, pi]");
    if (!std::isfinite(el.raan_rad)) return bad("elements.raan_rad", kMustBeFinite);
    if (!std::isfinite(el.raan_rate_rad_s)) return bad("elements.raan_rate_rad_s", kMustBeFinite);
    if (!std::isfinite(el.raan_rate_j2_rad_s)) return bad("elements.raan_rate_j2_rad_s", kMustBeFinite);
    if (!std::isfinite(el.arg_lat_rad)) return bad("elements.arg_lat_rad", kMustBeFinite);
    if (!std::isfinite(el.mean_motion_rad_s)) return bad("elements.mean_motion_rad_s", kMustBeFinite);
    if (!(el.mean_motion_rad_s > 0.0)) return bad("elements.mean_motion_rad_s", "must be positive");
    if (!std::isfinite(el.h)) return bad("elements.h", kMustBeFinite);
    if (!std::isfinite(el.k)) return bad("elements.k", kMustBeFinite);
    if (!std::isfinite(el.arg_perigee_rad)) return bad("elements.arg_perigee_rad", kMustBeFinite);
    if (el.model == Model::EccentricSecular) {
        const double e = std::sqrt(el.h * el.h + el.k * el.k);
        // Finite h and k can overflow when squared, as 1e200 does; this gets its own message
        // rather than the range one.
        if (!std::isfinite(e)) return bad("elements.h_k", kMustBeFinite);
        if (!(e < 1.0)) return bad("elements.h_k", "eccentricity must be < 1");
    }
    return {};
}

Vec3 eval_gcrs_km_ecc(std::span<const double, 8> p, double t) noexcept {
    return EccentricModel(p).position_km(t);
}

// Returns kilometres in the GCRS at dt seconds from the element epoch, without validation. The
// circular model ignores h and k even when they are not zero.
Vec3 eval_position_km(const ReducedOrbitElements& el, double dt) noexcept {
    if (el.model == Model::CircularSecular) {
        return circular_km(el.a_m / 1000.0, el.i_rad, el.raan_rad + el.raan_rate_rad_s * dt,
                           el.arg_lat_rad + el.mean_motion_rad_s * dt);
    }
    const auto p = physical_params(el);
    return eval_gcrs_km_ecc(std::span<const double, 8>(p), dt);
}

std::expected<Vec3, ReducedOrbitError> position_gated(const ReducedOrbitElements& el, const CalendarEpoch& epoch,
                                                      TimeScale scale, ReducedOrbitFrame frame, Ut1Gate& gate) {
    return evaluate(el, epoch, scale, frame, gate, nullptr);
}

std::expected<Vec3, ReducedOrbitError> position(const ReducedOrbitElements& el, const CalendarEpoch& epoch,
                                                TimeScale scale, ReducedOrbitFrame frame) {
    Ut1Gate gate;
    auto r = position_gated(el, epoch, scale, frame, gate);
    // An error in r is returned as it is; the gate matters only after success.
    if (r) {
        if (auto refusal = gate_refusal(gate)) return std::unexpected(*refusal);
    }
    return r;
}

std::expected<PositionVelocity, ReducedOrbitError> position_velocity_gated(const ReducedOrbitElements& el,
                                                                           const CalendarEpoch& epoch,
                                                                           TimeScale scale, ReducedOrbitFrame frame,
                                                                           Ut1Gate& gate) {
    Vec3 v{};
    auto r = evaluate(el, epoch, scale, frame, gate, &v);
    if (!r) return std::unexpected(r.error());
    return PositionVelocity{*r, v};
}

std::expected<PositionVelocity, ReducedOrbitError> position_velocity(const ReducedOrbitElements& el,
                                                                     const CalendarEpoch& epoch, TimeScale scale,
                                                                     ReducedOrbitFrame frame) {
    Ut1Gate gate;
    auto r = position_velocity_gated(el, epoch, scale, frame, gate);
    if (r) {
        if (auto refusal = gate_refusal(gate)) return std::unexpected(*refusal);
    }
    return r;
}

// ---- fitting -------------------------------------------------------------------

std::expected<Seed, ReducedOrbitError> seed_params(std::span<const GcrsSample> samples) {
    // Samples must be in time order and not empty: the mean radius divides by the count, and the
    // cross products below take the direction of motion from neighbours.
    double c = 0.0;
    for (const auto& s : samples) {
        const auto& r = s.position_km;
        c += std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
    c /= static_cast<double>(samples.size());
    if (!(std::isfinite(c) && c > 0.0)) return std::unexpected(ReducedOrbitError::of(ReducedOrbitError::Kind::SingularPlaneFit));
    // The summed cross products of neighbours point along the orbit normal. A pair more than half
    // a turn apart points the other way and works against the sum.
    Vec3 w{};
    for (std::size_t j = 0; j + 1 < samples.size(); ++j) {
        const auto& a = samples[j].position_km;
        const auto& b = samples[j + 1].position_km;
        w[0] += a[1] * b[2] - a[2] * b[1];
        w[1] += a[2] * b[0] - a[0] * b[2];
        w[2] += a[0] * b[1] - a[1] * b[0];
    }
    const double norm = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // The bound scales with the squared radius, the unit of a cross product: for c = 7000 km it is
    // 0.049 km^2. Collinear samples fall under it.
    if (!(std::isfinite(norm) && norm > c * c * 1e-9)) {
        return std::unexpected(ReducedOrbitError::of(ReducedOrbitError::Kind::SingularPlaneFit));
    }
    const Vec3 wh{w[0] / norm, w[1] / norm, w[2] / norm};
    // Rounding can push the component just past 1, where acos would give NaN.
    const double inc = m::acos(std::clamp(wh[2], -1.0, 1.0));
    const auto ambiguous = std::unexpected(ReducedOrbitError::of(ReducedOrbitError::Kind::RaanAmbiguous));
    // Within 0.001 rad of the equator, in either direction of motion, the node line is too poorly
    // defined to seed.
    if (inc < 0.001 || kPi - inc < 0.001) return ambiguous;
    const double l = std::sqrt(wh[0] * wh[0] + wh[1] * wh[1]);
    if (l <= 1e-12) return ambiguous;
    // The normal is (sin i sin raan, -sin i cos raan, cos i), so these two components give the
    // node angle and l equals sin i.
    const double raan = m::atan2(wh[0], -wh[1]);
    const Vec3 node{-wh[1] / l, wh[0] / l, 0.0};
    const auto& r0 = samples.front().position_km;
    const double r0n = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const Vec3 rh{r0[0] / r0n, r0[1] / r0n, r0[2] / r0n};
    const Vec3 wxn{wh[1] * node[2] - wh[2] * node[1], wh[2] * node[0] - wh[0] * node[2],
                   wh[0] * node[1] - wh[1] * node[0]};
    // The first sample's angle from the node, in the direction of motion: 0 at the node itself, pi
    // / 2 on the axis wxn, a quarter turn ahead.
    const double u0 = m::atan2(wxn[0] * rh[0] + wxn[1] * rh[1] + wxn[2] * rh[2],
                               node[0] * rh[0] + node[1] * rh[1] + node[2] * rh[2]);
    Seed seed;
    seed.a0_km = c;
    seed.i_rad = inc;
    seed.raan_rad = raan;
    seed.u0_rad = u0;
    // Kepler's third law with the mean radius as semi-major axis: 7000 km gives about 0.001078
    // rad/s.
    seed.n0_rad_s = std::sqrt(kMuKm3S2 / (c * c * c));
    const double ratio = kEarthRadiusKm / c;
    // First-order J2 node drift of a circular orbit, negative when the inclination is below 90
    // degrees. At 7000 km and 60 degrees it is about -7.27e-7 rad/s.
    seed.raan_rate_j2_rad_s = -1.5 * seed.n0_rad_s * kJ2 * ratio * ratio * m::cos(inc);
    return seed;
}

// Undoes the fit's scaling, where x[0] is a ratio to a0_km and the rates are angles over the whole
// span. With a span of 6000 s, x[5] = 6.6 means 0.0011 rad/s. The span must not be zero.
std::array<double, 6> unscale_params(std::span<const double, 6> x, double a0_km, double span_s) noexcept {
    return {a0_km * x[0], x[1], x[2], x[3] / span_s, x[4], x[5] / span_s};
}

namespace {

// Holds a view of the samples, not a copy, so their vector must outlive the solve.
struct FitContext {
    std::span<const GcrsSample> samples;
    double a0_km = 0.0;
    double span_s = 0.0;
};

// The fit's evaluations are its units of work: each runs over every sample.
void circular_residuals(const void* context, std::span<const double> x, std::span<double> out) {
    interrupt::poll();
    const auto& ctx = *static_cast<const FitContext*>(context);
    const double a = ctx.a0_km * x[0];
    const double raan_rate = x[3] / ctx.span_s;
    const double n = x[5] / ctx.span_s;
    const double cos_i = m::cos(x[1]);
    const double sin_i = m::sin(x[1]);
    for (std::size_t j = 0; j < ctx.samples.size(); ++j) {
        const auto& s = ctx.samples[j];
        const double u = x[4] + n * s.t_s;
        const double raan = x[2] + raan_rate * s.t_s;
        const double cu = m::cos(u), su = m::sin(u), co = m::cos(raan), so = m::sin(raan);
        // Model minus sample in kilometres, three slots per sample. The formula must stay the same
        // as circular_km, which evaluates the fitted elements later.
        out[3 * j] = a * cu * co - a * su * cos_i * so - s.position_km[0];
        out[3 * j + 1] = a * cu * so + a * su * cos_i * co - s.position_km[1];
        out[3 * j + 2] = a * su * sin_i - s.position_km[2];
    }
}

void eccentric_residuals(const void* context, std::span<const double> x, std::span<double> out) {
    interrupt::poll();
    const auto& ctx = *static_cast<const FitContext*>(context);
    // Restores kilometres and rates, and keeps h at 4 and k at 5, so the array has the order
    // EccentricModel reads.
    const std::array<double, 8> p{ctx.a0_km * x[0], x[1], x[2], x[3] / ctx.span_s, x[4], x[5], x[6],
                                  x[7] / ctx.span_s};
    const EccentricModel model{std::span<const double, 8>(p)};
    for (std::size_t j = 0; j < ctx.samples.size(); ++j) {
        const auto& s = ctx.samples[j];
        const Vec3 r = model.position_km(s.t_s);
        out[3 * j] = r[0] - s.position_km[0];
        out[3 * j + 1] = r[1] - s.position_km[1];
        out[3 * j + 2] = r[2] - s.position_km[2];
    }
}

}  // namespace

std::expected<ReducedOrbit, ReducedOrbitError> fit_with_model_gated(std::span<const EcefSample> samples,
                                                                    TimeScale scale, Model model, Ut1Gate& gate) {
    using Kind = ReducedOrbitError::Kind;
    const std::size_t n = samples.size();
    // Four samples give 12 residuals, enough for the 6 circular or 8 eccentric unknowns.
    if (n < 4) return std::unexpected(ReducedOrbitError::too_few(n, 4));
    for (const auto& s : samples) {
        if (!is_valid_epoch(s.epoch, scale)) return std::unexpected(ReducedOrbitError::invalid("epoch", kInvalidCalendarEpoch));
        if (!std::isfinite(s.x_m)) return std::unexpected(ReducedOrbitError::invalid("sample.x_m", kMustBeFinite));
        if (!std::isfinite(s.y_m)) return std::unexpected(ReducedOrbitError::invalid("sample.y_m", kMustBeFinite));
        if (!std::isfinite(s.z_m)) return std::unexpected(ReducedOrbitError::invalid("sample.z_m", kMustBeFinite));
    }
    // Order by exact TT; equal instants keep their input order.
    struct Ordered {
        std::size_t index;
        ExactSeconds tt;
        TimeScales ts;
    };
    std::vector<Ordered> ordered;
    ordered.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        interrupt::poll();
        const auto& e = samples[j].epoch;
        auto ts = scales_of(e, scale, "epoch");
        if (!ts) return std::unexpected(ts.error());
        ordered.push_back({j, exact_tt_seconds(e, scale), *ts});
    }
    // Comparing the exact difference keeps instants apart that would round to the same double.
    // Later steps rely on this order for the epoch and for the seed's direction of motion.
    veldrian_core::algorithm::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        return ExactSeconds::sub(a.tt, b.tt).sign() < 0;
    });

    std::vector<GcrsSample> gcrs(n);
    double t_min = std::numeric_limits<double>::infinity();
    double t_max = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
        interrupt::poll();
        const auto& o = ordered[j];
        if (auto ok = apply_gate(gate, o.ts.ut1_status); !ok) return std::unexpected(ok.error());
        TimeScales covered = o.ts;
        covered.ut1_status.reset();
        const auto& s = samples[o.index];
        const auto r = tr::itrs_to_gcrs_compute(covered, s.x_m / 1000.0, s.y_m / 1000.0, s.z_m / 1000.0);
        if (!r) {
            if (r.error().variant == astro::frames::FrameTransformError::Variant::Ut1OutsideCoverage) {
                return std::unexpected(ReducedOrbitError::ut1(r.error().ut1_reason));
            }
            return std::unexpected(ReducedOrbitError::invalid(r.error().field, r.error().reason));
        }
        // Times count from the earliest sample, which also supplies the element epoch, so the
        // fitted angles hold at t = 0.
        const double t = exact_difference_s(o.tt, ordered.front().tt);
        gcrs[j] = {t, *r};
        if (!std::isnan(t)) {
            t_min = std::min(t_min, t);
            t_max = std::max(t_max, t);
        }
    }
    // Samples at one instant give a span of 0, and no usable time gives minus infinity; both are
    // refused because the rates are divided by the span.
    const double span = t_max - t_min;
    if (!(std::isfinite(span) && span > 0.0)) return std::unexpected(ReducedOrbitError::of(Kind::InvalidWindow));
    auto seed = seed_params(gcrs);
    if (!seed) return std::unexpected(seed.error());

    const bool eccentric = model == Model::EccentricSecular;
    // The problem points to ctx, and ctx views gcrs, so both must live until the solver returns.
    FitContext ctx{gcrs, seed->a0_km, span};
    namespace ls = astro::math::least_squares;
    ls::LeastSquaresProblem problem;
    // The semi-major axis starts as the ratio 1 and the rates as angles over the span, which keeps
    // the unknowns closer in size. The eccentric fit starts from h = k = 0, so its first model is
    // the circular seed.
    if (eccentric) {
        problem.initial = {1.0, seed->i_rad, seed->raan_rad, seed->raan_rate_j2_rad_s * span, 0.0, 0.0,
                           seed->u0_rad, seed->n0_rad_s * span};
        problem.residual_into = ls::ResidualInto{&ctx, &eccentric_residuals, 3 * n};
    } else {
        problem.initial = {1.0, seed->i_rad, seed->raan_rad, seed->raan_rate_j2_rad_s * span, seed->u0_rad,
                           seed->n0_rad_s * span};
        problem.residual_into = ls::ResidualInto{&ctx, &circular_residuals, 3 * n};
    }
    const ls::LeastSquaresOptions options{1e-12, 1e-12, 1e-12, 400};
    auto report = ls::solve_trf_with(problem, options, false);
    if (!report) {
        ReducedOrbitError e = ReducedOrbitError::of(Kind::Singular);
        e.solve = report.error();
        return std::unexpected(e);
    }
    if (report->status >= 3) return std::unexpected(ReducedOrbitError::of(Kind::FitDidNotConverge));

    ReducedOrbit out;
    double sumsq = 0.0;
    double max_d = 0.0;
    // Three kilometre residuals become one distance in metres, so the RMS is per sample, not per
    // coordinate.
    for (std::size_t j = 0; j < n; ++j) {
        const double* r = report->residual.data() + 3 * j;
        const double d = 1000.0 * std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        sumsq += d * d;
        max_d = std::max(max_d, d);
    }
    out.rms_m = std::sqrt(sumsq / static_cast<double>(n));
    out.max_m = max_d;
    out.n_samples = n;

    const auto& x = report->solution;
    auto& el = out.elements;
    // Copied in the caller's time scale, so later evaluation must be given the same scale.
    el.epoch = samples[ordered.front().index].epoch;
    const double a_km = seed->a0_km * x[0];
    el.a_m = 1000.0 * a_km;
    el.i_rad = x[1];
    el.raan_rad = x[2];
    el.raan_rate_rad_s = x[3] / span;
    el.model = model;
    if (eccentric) {
        el.h = x[4];
        el.k = x[5];
        el.e = std::sqrt(el.h * el.h + el.k * el.k);
        // Uses the limit EccentricModel applies: below it the perigee angle has no useful meaning
        // and is stored as 0.
        el.arg_perigee_rad = el.e >= 1e-12 ? m::atan2(el.h, el.k) : 0.0;
        // For this model the field holds the mean argument of latitude, perigee angle plus mean
        // anomaly, at the epoch.
        el.arg_lat_rad = x[6];
        el.mean_motion_rad_s = x[7] / span;
    } else {
        el.arg_lat_rad = x[4];
        el.mean_motion_rad_s = x[5] / span;
    }
    const double ratio = kEarthRadiusKm / a_km;
    // Derived from the fitted axis, motion and inclination; evaluation turns the node by
    // raan_rate_rad_s and not by this value.
    el.raan_rate_j2_rad_s = -1.5 * el.mean_motion_rad_s * kJ2 * ratio * ratio * m::cos(el.i_rad);
    return out;
}

std::expected<ReducedOrbit, ReducedOrbitError> fit_with_model(std::span<const EcefSample> samples, TimeScale scale,
                                                              Model model) {
    Ut1Gate gate;
    auto r = fit_with_model_gated(samples, scale, model, gate);
    // Same rule as in position: a fit that succeeded is still refused if the gate holds a refusal.
    if (r) {
        if (auto refusal = gate_refusal(gate)) return std::unexpected(*refusal);
    }
    return r;
}

}  // namespace veldrian_core::reduced_orbit
