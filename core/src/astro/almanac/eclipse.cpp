/*
 * Finds lunar and solar eclipses by narrowing down new and full Moons. lunar_solar_eclipses
 * collects the phases in a widened range, drops those with the Moon too far from the ecliptic, and
 * searches around each remaining phase for the instant of closest alignment. That alignment is
 * measured by lunar_sigma at full Moon and by the gamma of solar_geometry at new Moon. The instant
 * then goes to classify_lunar or classify_solar, which work out kind, magnitude and an uncertainty
 * flag, or return nothing for a near miss. Errors from the ephemeris and search steps end the
 * whole call.
 */
#include "astro/almanac/eclipse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/almanac/ecliptic.hpp"
#include "astro/almanac/longitude_events.hpp"
#include "astro/apparent/apparent.hpp"
#include "astro/math/elementary.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::almanac {

namespace {

namespace m = veldrian_core::astro::math;

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kEarthRadiusSquared = 40589641.0;
constexpr double kSunRadiusKm = 696340.0;
constexpr double kMoonRadiusKm = 1737.4;
// Must stay equal to the sum of the two radii above; likewise kEarthRadiusSquared must follow
// kEarthRadiusKm.
constexpr double kSunPlusMoonRadiusKm = 698077.4;
// Six hours in microseconds, used both to widen the requested range and as the half-width of the
// search around a phase.
constexpr std::int64_t kWideningUs = 21600000000;
// Sampling step of the minimum search: a full twelve-hour window is covered in 360 steps.
constexpr double kMinimumStepSeconds = 120.0;
constexpr double kSolarMaxLatitudeDeg = 1.58;
// Penumbral lunar eclipses reach Moon latitudes of about 1.6°; a tighter
// cut would drop full Moons the classification calls penumbral.
constexpr double kLunarMaxLatitudeDeg = 1.6;
constexpr double kShadowEnlargement = 1.02;
// An eclipse this close to a class boundary is marked uncertain. The margin is a fraction of the
// Moon's diameter for lunar eclipses, and of the Sun's diameter or the Earth's radius for solar
// ones.
constexpr double kUncertainty = 0.01;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 axpy(const Vec3& base, const Vec3& dir, double k) {
    return {base[0] + dir[0] * k, base[1] + dir[1] * k, base[2] + dir[2] * k};
}

// The minimum ignoring NaN operands (NaN only when all are NaN).
double min_ignoring_nan(std::initializer_list<double> values) {
    double out = std::numeric_limits<double>::quiet_NaN();
    for (const double v : values) {
        if (std::isnan(v)) continue;
        if (std::isnan(out) || v < out) out = v;
    }
    return out;
}

// On overflow the result is the wrapped value and only the flag shows it, so callers must test the
// flag before using the sum. The flag is set but never cleared, which lets several calls share
// one.
std::int64_t saturating_add(std::int64_t a, std::int64_t b, bool& overflow) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) overflow = true;
    return out;
}

std::expected<double, AlmanacError> moon_latitude(const spk::Spk* kernel, UtcInstant instant) {
    const auto e = body_ecliptic(kernel, 301, instant);
    if (!e) return std::unexpected(e.error());
    return e->second;
}

template <typename Quantity>
struct MinimumPredicate {
    Quantity quantity;
    UtcInstant start;
    ErrorLatch* latch;
    double value_at(double t) {
        const auto v = quantity(instant_at(start, t));
        if (!v) {
            latch_error(*latch, v.error());
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (!std::isfinite(*v)) {
            latch_error(*latch, AlmanacError::finder_input("predicate", "not finite"));
            return std::numeric_limits<double>::quiet_NaN();
        }
        return *v;
    }
};

// The smallest minimum of the quantity over the window, as an instant; none
// when the window holds no minimum.
template <typename Quantity>
std::expected<std::optional<UtcInstant>, AlmanacError> find_minimum_time(UtcInstant window_start,
                                                                         UtcInstant window_end, double tolerance,
                                                                         Quantity quantity) {
    const auto span = span_seconds(window_start, window_end);
    if (!span) return std::unexpected(span.error());
    const auto finder = events::EventFinder::create(0.0, *span, kMinimumStepSeconds, tolerance);
    if (!finder) return std::unexpected(AlmanacError(finder.error()));
    ErrorLatch latch;
    MinimumPredicate<Quantity> predicate{std::move(quantity), window_start, &latch};
    const auto extrema = finder->find_extrema_ref(predicate);
    if (!extrema) return std::unexpected(latched_or_finder(latch, extrema.error()));
    const events::ExtremumEvent* best = nullptr;
    for (const auto& e : *extrema) {
        if (e.kind != events::ExtremumKind::Minimum) continue;
        // The strict comparison keeps the earliest of equal minima.
        if (best == nullptr || std::strong_order(e.value, best->value) < 0) best = &e;
    }
    if (best == nullptr) return std::optional<UtcInstant>{};
    return std::optional<UtcInstant>{instant_at(window_start, best->t_seconds)};
}

// Compares the Moon's disk with the Earth's shadow, using angles seen from the Earth's centre.
// sigma is the distance of the Moon from the point opposite the Sun, and s_m and s_s are the
// angular radii of Moon and Sun.
std::expected<std::optional<EclipseEvent>, AlmanacError> classify_lunar(const spk::Spk* kernel, UtcInstant t) {
    const auto moon = apparent_km(kernel, 301, t);
    if (!moon) return std::unexpected(moon.error());
    const auto sun = apparent_km(kernel, 10, t);
    if (!sun) return std::unexpected(sun.error());
    const auto r_m = norm_checked(*moon, "moon");
    if (!r_m) return std::unexpected(r_m.error());
    const auto r_s = norm_checked(*sun, "sun");
    if (!r_s) return std::unexpected(r_s.error());
    const auto sigma_r = angular_separation_rad(*moon, Vec3{-(*sun)[0], -(*sun)[1], -(*sun)[2]});
    if (!sigma_r) return std::unexpected(sigma_r.error());
    const double sigma = *sigma_r;
    const double pi_m = m::asin(kEarthRadiusKm / *r_m);
    const double pi_s = m::asin(kEarthRadiusKm / *r_s);
    const double s_s = m::asin(kSunRadiusKm / *r_s);
    const double s_m = m::asin(kMoonRadiusKm / *r_m);
    // Shadow radii at the Moon's distance, built from the two parallaxes and the Sun's radius.
    // With the Moon at 384400 km and the Sun at 149.6 million km, the penumbra is about 1.243
    // degrees and the umbra about 0.699.
    const double rho_p = (pi_m + pi_s + s_s) * kShadowEnlargement;
    const double rho_u = (pi_m + pi_s - s_s) * kShadowEnlargement;
    EclipseKind kind;
    double boundary = 0.0;
    // The tests go from the deepest eclipse outwards, since a total one would also pass the later
    // two. With the radii above and s_m = 0.259, a sigma of 0.3 degrees is total, 0.6 partial and
    // 1.2 penumbral.
    if (sigma + s_m <= rho_u) {
        kind = EclipseKind::LunarTotal;
        boundary = rho_u;
    } else if (sigma - s_m < rho_u) {
        kind = EclipseKind::LunarPartial;
        boundary = rho_u;
    } else if (sigma - s_m < rho_p) {
        kind = EclipseKind::LunarPenumbral;
        boundary = rho_p;
    } else {
        return std::optional<EclipseEvent>{};
    }
    const auto beta = moon_latitude(kernel, t);
    if (!beta) return std::unexpected(beta.error());
    // Distance to the nearest of the three class limits, so an eclipse just inside any of them is
    // flagged.
    const double closest =
        min_ignoring_nan({std::fabs(sigma + s_m - rho_u), std::fabs(sigma - s_m - rho_u), std::fabs(sigma - s_m - rho_p)});
    const bool uncertain = closest / (2.0 * s_m) < kUncertainty;
    // The part of the Moon's diameter inside the chosen shadow. For the example, sigma 0.6 gives
    // (0.259 + 0.699 - 0.6) / 0.518, about 0.69; a total eclipse gives at least 1.
    const double magnitude = (s_m + boundary - sigma) / (2.0 * s_m);
    // The 0.0 fills the slot that holds gamma for solar eclipses.
    return std::optional<EclipseEvent>{EclipseEvent{t, magnitude, *beta, 0.0, kind, uncertain}};
}

// +1 for positive values and +0, −1 for negative values and −0, 0 for NaN
// (which then differs from either sign).
int disk_sign(double x) {
    if (std::isnan(x)) return 0;
    return std::signbit(x) ? -1 : 1;
}

// Picks a reference point on a spherical Earth, then compares the Sun's and Moon's disks as seen
// from there.
std::expected<std::optional<EclipseEvent>, AlmanacError> classify_solar(const spk::Spk* kernel, UtcInstant t) {
    const auto g = solar_geometry(kernel, t);
    if (!g) return std::unexpected(g.error());
    if (!g->penumbra_touches_earth) return std::optional<EclipseEvent>{};
    const Vec3& moon = g->moon_km;
    const Vec3& u = g->shadow_axis;
    const double a = dot(moon, u);
    // Points on the shadow axis are moon + k * u, and they meet the sphere at k = -a - sqrt(q) and
    // k = -a + sqrt(q). A negative q means the axis misses the Earth.
    const double q = a * a - (dot(moon, moon) - kEarthRadiusSquared);
    const bool central = q >= 0.0 && g->gamma < 1.0;
    Vec3 reference{};
    Vec3 far_end{};
    if (central) {
        // u points away from the Sun, so the smaller k is the sunlit side. For an axis through the
        // Earth's centre with a = -384400 km, the two values are 378029 and 390771 km.
        reference = axpy(moon, u, -a - std::sqrt(q));
        far_end = axpy(moon, u, std::sqrt(q) - a);
    } else {
        const auto p = norm_checked(g->shadow_axis_offset_km, "shadow_axis_offset");
        if (!p) return std::unexpected(p.error());
        // The axis passes outside the Earth, so the surface point nearest to it is used: the
        // perpendicular offset scaled to the Earth's radius.
        const double k = kEarthRadiusKm / *p;
        reference = {g->shadow_axis_offset_km[0] * k, g->shadow_axis_offset_km[1] * k, g->shadow_axis_offset_km[2] * k};
    }
    const auto disk = solar_disk_geometry(reference, moon, g->sun_km);
    if (!disk) return std::unexpected(disk.error());
    const double d = disk->separation_rad;
    const double s_s = disk->sun_radius_rad;
    const double s_m = disk->moon_radius_rad;
    EclipseKind kind = EclipseKind::SolarPartial;
    // The penumbra may graze the Earth while the disks do not overlap at the reference point. Such
    // a case stays partial, and its magnitude is held at zero below.
    if (d >= s_s + s_m) {
        kind = EclipseKind::SolarPartial;
    } else if (s_m >= s_s && d <= s_m - s_s) {
        kind = EclipseKind::SolarTotal;
    } else if (s_m < s_s && d <= s_s - s_m) {
        kind = EclipseKind::SolarAnnular;
    }
    // Margin to outer contact or to inner contact of the disks, whichever is nearer, in Sun
    // diameters. edge_term is the margin to missing the Earth altogether, in Earth radii.
    const double disk_term = min_ignoring_nan({std::fabs(d - (s_s + s_m)), std::fabs(d - std::fabs(s_s - s_m))}) / (2.0 * s_s);
    const double edge_term = std::fabs(g->gamma - (g->penumbra_radius_er + 1.0));
    bool uncertain = min_ignoring_nan({disk_term, edge_term}) < kUncertainty;
    if (central) {
        const auto& at_a = disk;
        const auto at_b = solar_disk_geometry(far_end, moon, g->sun_km);
        if (!at_b) return std::unexpected(at_b.error());
        const int sign_a = disk_sign(at_a->moon_radius_rad - at_a->sun_radius_rad);
        const int sign_b = disk_sign(at_b->moon_radius_rad - at_b->sun_radius_rad);
        // The kind becomes hybrid when the larger disk is not the same at both ends of the chord,
        // or when either comparison is NaN.
        if (sign_a == 0 || sign_b == 0 || sign_a != sign_b) {
            kind = EclipseKind::SolarHybrid;
            uncertain = true;
        }
    }
    const auto beta = moon_latitude(kernel, t);
    if (!beta) return std::unexpected(beta.error());
    // The covered part of the Sun's diameter. For radii of 0.266 and 0.272 degrees, a separation
    // of 0.266 gives 0.272 / 0.532, about 0.51, and perfect alignment about 1.01.
    const double quotient = (s_s + s_m - d) / (2.0 * s_s);
    const double magnitude = std::isnan(quotient) ? 0.0 : std::max(quotient, 0.0);
    return std::optional<EclipseEvent>{EclipseEvent{t, magnitude, *beta, g->gamma, kind, uncertain}};
}

}  // namespace

// The same angle that classify_lunar tests, so the minimum found by the search is the instant of
// deepest eclipse.
std::expected<double, AlmanacError> lunar_sigma(const spk::Spk* kernel, UtcInstant instant) {
    const auto moon = apparent_km(kernel, 301, instant);
    if (!moon) return std::unexpected(moon.error());
    const auto sun = apparent_km(kernel, 10, instant);
    if (!sun) return std::unexpected(sun.error());
    return angular_separation_rad(*moon, Vec3{-(*sun)[0], -(*sun)[1], -(*sun)[2]});
}

std::expected<SolarGeometry, AlmanacError> solar_geometry(const spk::Spk* kernel, UtcInstant instant) {
    const auto moon = apparent_km(kernel, 301, instant);
    if (!moon) return std::unexpected(moon.error());
    const auto sun = apparent_km(kernel, 10, instant);
    if (!sun) return std::unexpected(sun.error());
    const Vec3 d = sub(*moon, *sun);
    const double s = dot(d, d);
    // Written as a negated comparison so that NaN is rejected along with a zero-length axis.
    if (!(s > 0.0)) return std::unexpected(AlmanacError::invalid_input("shadow_axis", "degenerate"));
    const double n = std::sqrt(s);
    const Vec3 u{d[0] / n, d[1] / n, d[2] / n};
    // a is the Moon's position along the axis, negative near new Moon because u then points
    // towards the Earth. Removing that component leaves p, the perpendicular from the Earth's
    // centre to the axis.
    const double a = dot(*moon, u);
    const Vec3 p = axpy(*moon, u, -a);
    const double e = std::sqrt(dot(p, p));
    if (!std::isfinite(a) || !std::isfinite(e)) {
        return std::unexpected(AlmanacError::invalid_input("shadow_axis", "must be finite"));
    }
    SolarGeometry g;
    g.moon_km = *moon;
    g.sun_km = *sun;
    g.shadow_axis = u;
    g.shadow_axis_offset_km = p;
    // A plain distance in Earth radii, never negative, so it does not tell whether the axis passes
    // north or south.
    g.gamma = e / kEarthRadiusKm;
    // Penumbra radius where the axis passes closest to the Earth's centre, by similar triangles; a
    // is negative, so the cone widens beyond the Moon. With a = -384400 km and n = 149.2 million
    // km it is about 3536 km, or 0.555 Earth radii, so the penumbra reaches the Earth for gamma
    // below 1.555.
    g.penumbra_radius_er = (kMoonRadiusKm - kSunPlusMoonRadiusKm * a / n) / kEarthRadiusKm;
    g.penumbra_touches_earth = g.gamma < g.penumbra_radius_er + 1.0;
    return g;
}

std::expected<SolarDiskGeometry, AlmanacError> solar_disk_geometry(const Vec3& point, const Vec3& moon,
                                                                   const Vec3& sun) {
    const Vec3 vs = sub(sun, point);
    const auto ns = norm_checked(vs, "sun_topocentric");
    if (!ns) return std::unexpected(ns.error());
    const Vec3 vm = sub(moon, point);
    const auto nm = norm_checked(vm, "moon_topocentric");
    if (!nm) return std::unexpected(nm.error());
    SolarDiskGeometry out;
    out.sun_radius_rad = m::asin(kSunRadiusKm / *ns);
    out.moon_radius_rad = m::asin(kMoonRadiusKm / *nm);
    // Rounding can push the cosine just past 1 when the disks are aligned, and acos would then
    // give NaN.
    out.separation_rad = m::acos(std::clamp(dot(vs, vm) / (*ns * *nm), -1.0, 1.0));
    return out;
}

std::expected<std::vector<EclipseEvent>, AlmanacError> lunar_solar_eclipses(const spk::Spk* kernel,
                                                                            UtcInstant start, UtcInstant end,
                                                                            double step, double tolerance) {
    if (auto bad = check_step_and_tolerance(step, tolerance, kEclipsesMaxStepSeconds)) {
        return std::unexpected(std::move(*bad));
    }
    bool overflow = false;
    // Greatest eclipse and phase do not coincide. Widening the range keeps an eclipse whose
    // maximum lies just inside it while its new or full Moon falls just outside.
    const std::int64_t wide_start = saturating_add(start.unix_us, -kWideningUs, overflow);
    const std::int64_t wide_end = saturating_add(end.unix_us, kWideningUs, overflow);
    // Instants that far out lie beyond every civil year the time scales know.
    if (overflow) return std::unexpected(AlmanacError::invalid_input("civil datetime", "invalid civil date"));
    const auto phases = moon_phases(kernel, UtcInstant{wide_start}, UtcInstant{wide_end}, step, tolerance);
    if (!phases) return std::unexpected(phases.error());

    std::vector<EclipseEvent> out;
    for (const MoonPhaseEvent& phase : *phases) {
        interrupt::poll();
        const bool solar = phase.kind == MoonPhaseKind::New;
        if (!solar && phase.kind != MoonPhaseKind::Full) continue;
        const auto beta = moon_latitude(kernel, phase.time_unix_us);
        if (!beta) return std::unexpected(beta.error());
        // The latitude is taken at the phase, not at the maximum, and serves only to spare the
        // costly search. The negated comparison also skips a NaN.
        if (!(std::fabs(*beta) < (solar ? kSolarMaxLatitudeDeg : kLunarMaxLatitudeDeg))) continue;
        bool window_overflow = false;
        // The search window is clipped to the widened range, so a phase one hour after wide_start
        // gets a window of seven hours instead of twelve.
        const UtcInstant window_start{
            std::max(wide_start, saturating_add(phase.time_unix_us.unix_us, -kWideningUs, window_overflow))};
        const UtcInstant window_end{
            std::min(wide_end, saturating_add(phase.time_unix_us.unix_us, kWideningUs, window_overflow))};
        if (window_overflow) {
            return std::unexpected(
                AlmanacError::finder_input("time_window", "start/end span overflows i64 microseconds"));
        }
        std::expected<std::optional<UtcInstant>, AlmanacError> minimum =
            solar ? find_minimum_time(window_start, window_end, tolerance,
                                      [kernel](UtcInstant i) -> std::expected<double, AlmanacError> {
                                          const auto g = solar_geometry(kernel, i);
                                          if (!g) return std::unexpected(g.error());
                                          return g->gamma;
                                      })
                  : find_minimum_time(window_start, window_end, tolerance,
                                      [kernel](UtcInstant i) { return lunar_sigma(kernel, i); });
        if (!minimum) return std::unexpected(minimum.error());
        // No minimum within the window means no eclipse for this phase, not an error.
        if (!*minimum) continue;
        const UtcInstant t = **minimum;
        // The requested range applies to the maximum and includes both ends; this removes what the
        // widening let in.
        if (t < start || end < t) continue;
        const auto event = solar ? classify_solar(kernel, t) : classify_lunar(kernel, t);
        if (!event) return std::unexpected(event.error());
        if (*event) out.push_back(**event);
    }
    // Orders by time of maximum, with events at equal times left in phase order.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), [](const EclipseEvent& a, const EclipseEvent& b) {
        return a.time_maximum_unix_us < b.time_maximum_unix_us;
    });
    return out;
}

}  // namespace veldrian_core::astro::almanac
