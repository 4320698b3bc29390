/*
 * Turns satellite, Sun and receiver positions into the phase wind-up in cycles and the antenna's
 * phase-centre offset and variation. The antenna path picks an antenna by satellite and epoch,
 * finds two frequency blocks by label, sorts their samples and combines them on Sun-fixed axes.
 * The wind-up path works out its own yaw attitude from the orbit and does not use those axes. No
 * state is kept between calls, so the caller holds the previous wind-up angle and hands it in.
 * Geometry tests are written as !(x > limit) so that a NaN fails them too.
 */
#include "ppp_corrections/attitude.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "astro/math/elementary.hpp"
#include "observables/predict.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::ppp_corrections {

namespace {

namespace em = astro::math;

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kEarthRotation_rad_s = 7.2921151467e-5;
constexpr double kDegreesPerRadian = 57.29577951308232;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm2(const Vec3& a) { return dot(a, a); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 divided(const Vec3& a, double s) { return {a[0] / s, a[1] / s, a[2] / s}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Rounding can leave the dot product of two unit vectors just above 1, where acos gives NaN. A NaN
// argument fails both tests and comes back unchanged.
double clamp_unit(double c) { return c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c); }

// The result is a view into the caller's characters and lives no longer than they do. Text of
// white space alone gives an empty view.
std::string_view trimmed(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Rx p with the axes as columns.
Vec3 rotate(const SatelliteAxes& a, const Vec3& p) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = a.x[i] * p[0] + a.y[i] * p[1] + a.z[i] * p[2];
    return out;
}

using CivilKey = std::tuple<std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::int64_t>;

// Rounding does not carry into the minute: second 59.9999996 becomes 60000000 microseconds, which
// still sorts before second 0 of the next minute because the minute is compared first.
CivilKey civil_key(const CivilInstant& c) {
    return {c.year, c.month, c.day, c.hour, c.minute, observables::round_half_away_i64(c.second * 1000000.0)};
}

}  // namespace

std::vector<NadirSample> sorted_samples(std::span<const NadirSample> samples) {
    std::vector<NadirSample> out(samples.begin(), samples.end());
    // Stability matters for samples that share an angle: their order in the input decides which
    // value the interpolation takes.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), [](const NadirSample& a, const NadirSample& b) { return a.first < b.first; });
    return out;
}

std::optional<double> interpolate_sorted_samples(std::span<const NadirSample> s, double x) {
    if (s.empty()) return std::nullopt;
    if (!(x > s.front().first)) return s.front().second;
    if (!(x < s.back().first)) return s.back().second;
    // Last sample at or below x, first at or above it.
    std::size_t lower = 0;
    // With angles 0, 5, 5, 7 and x = 5, lower stops at the second 5 and upper at the first. Just
    // below 5 the line therefore ends at the first duplicate's value, and just above it starts
    // from the second's, so a repeated angle acts as a step.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].first <= x) lower = i;
    }
    std::size_t upper = s.size() - 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].first >= x) {
            upper = i;
            break;
        }
    }
    const NadirSample& lo = s[lower];
    const NadirSample& hi = s[upper];
    // An exact hit ends here, which also keeps the division below from being 0/0. Between samples
    // (5, 0.001) and (10, 0.003), x = 7 gives 0.001 + 2/5 * 0.002 = 0.0018.
    if (lo.first == hi.first) return lo.second;
    return lo.second + (x - lo.first) / (hi.first - lo.first) * (hi.second - lo.second);
}

std::optional<double> interpolate_samples(std::span<const NadirSample> samples, double nadir_deg) {
    const auto sorted = sorted_samples(samples);
    return interpolate_sorted_samples(sorted, nadir_deg);
}

// The pointer refers into `frequencies` and is good only while that vector is neither changed nor
// destroyed.
const SatelliteAntennaFrequency* SatelliteAntenna::block(std::string_view label) const {
    const std::string_view wanted = trimmed(label);
    for (const auto& f : frequencies) {
        if (trimmed(f.label) == wanted) return &f;
    }
    return nullptr;
}

// Sorts a copy of the block's samples on each call; for many angles on one block, sort once and
// use interpolate_sorted_samples.
std::optional<double> SatelliteAntenna::pcv_noazi(std::string_view label, double nadir_deg) const {
    const SatelliteAntennaFrequency* b = block(label);
    if (!b) return std::nullopt;
    return interpolate_samples(b->noazi_pcv_m, nadir_deg);
}

std::optional<SatelliteAxes> satellite_sun_fixed_axes(const Vec3& r, const Vec3& sun) {
    const double rn = std::sqrt(norm2(r));
    if (!std::isfinite(rn) || !(rn > 1e-12)) return std::nullopt;
    const Vec3 d = minus(sun, r);
    const double dn = std::sqrt(norm2(d));
    if (!std::isfinite(dn) || !(dn > 1e-12)) return std::nullopt;
    SatelliteAxes a;
    a.z = divided(r, -rn);
    const Vec3 e = divided(d, dn);
    // y is normal to the plane of the Earth's centre, satellite and Sun, and x = y cross z then
    // lies in that plane on the Sun's side. For a satellite on +X and a distant Sun on +Y, z is
    // (-1, 0, 0), y is (0, 0, -1) and x is (0, 1, 0).
    const Vec3 yp = cross(a.z, e);
    const double yn = std::sqrt(norm2(yp));
    // yn is the sine of the angle between nadir and the Sun, so it vanishes when the satellite
    // lies on the line through the Earth's centre and the Sun, where x and y have no defined
    // direction.
    if (!std::isfinite(yn) || !(yn > 1e-12)) return std::nullopt;
    a.y = divided(yp, yn);
    a.x = cross(a.y, a.z);
    return a;
}

std::optional<Vec3> satellite_body_pco_to_ecef(const Vec3& pco, const Vec3& satellite, const Vec3& sun) {
    const auto axes = satellite_sun_fixed_axes(satellite, sun);
    if (!axes) return std::nullopt;
    return rotate(*axes, pco);
}

std::optional<double> nominal_yaw_windup_cycles(const WindupGeometry& g, std::optional<double> previous) {
    const Vec3& r = g.satellite_ecef_m;
    const Vec3& v = g.satellite_velocity_m_s;
    const Vec3& sun = g.sun_ecef_m;
    const double r2 = norm2(r);
    const double s2 = norm2(sun);
    if (!(r2 > 0.0) || !(s2 > 0.0)) return std::nullopt;

    // The orbit normal from the inertial velocity.
    const Vec3 vi{v[0] - kEarthRotation_rad_s * r[1], v[1] + kEarthRotation_rad_s * r[0], v[2]};
    const Vec3 n = cross(r, vi);
    const double n2 = norm2(n);
    if (!(n2 > 0.0)) return std::nullopt;
    const Vec3 nh = divided(n, std::sqrt(n2));
    // Lies in the orbit plane at right angles to the Sun, and is zero when the Sun stands along
    // the orbit normal.
    const Vec3 p = cross(sun, n);
    const double p2 = norm2(p);
    if (!(p2 > 0.0)) return std::nullopt;

    const Vec3 sh = divided(sun, std::sqrt(s2));
    const Vec3 rh = divided(r, std::sqrt(r2));
    const Vec3 ph = divided(p, std::sqrt(p2));
    const double beta = kHalfPi - em::acos(clamp_unit(dot(sh, nh)));
    const double e = em::acos(clamp_unit(dot(rh, ph)));
    // mu is the orbit angle from the point farthest from the Sun. There e is pi/2 and the dot
    // product negative, so mu is 0; at the point nearest the Sun it is pi, which the wrap below
    // turns into -pi.
    double mu = dot(rh, sh) > 0.0 ? kHalfPi + e : kHalfPi - e;
    if (mu < -kHalfPi) {
        mu += 2.0 * kPi;
    } else if (mu >= kHalfPi) {
        mu -= 2.0 * kPi;
    }
    // With beta and mu both zero the atan2 arguments vanish and the yaw has no defined value, so
    // pi is taken.
    const double yaw = (std::fabs(beta) < 1e-12 && std::fabs(mu) < 1e-12)
                           ? kPi
                           : em::atan2(-em::tan(beta), em::sin(mu)) + kPi;

    // Satellite dipoles under the nominal yaw.
    const Vec3 a = cross(nh, rh);
    const double cy = em::cos(yaw);
    const double sy = em::sin(yaw);
    // At yaw 0, xs points along track and ys against the orbit normal, so xs cross ys points to
    // nadir.
    const Vec3 xs = minus(scaled(a, cy), scaled(nh, sy));
    const Vec3 ys = minus(scaled(a, -sy), scaled(nh, cy));

    // Runs from satellite to receiver, the reverse of the line of sight that
    // combine_antenna_blocks takes; the signs of the cross products with k depend on it.
    const Vec3 los = minus(g.receiver_ecef_m, r);
    const double l2 = norm2(los);
    if (!(l2 > 0.0)) return std::nullopt;
    const Vec3 k = divided(los, std::sqrt(l2));

    const double sl = em::sin(g.receiver_lat_rad);
    const double cl = em::cos(g.receiver_lat_rad);
    const double so = em::sin(g.receiver_lon_rad);
    const double co = em::cos(g.receiver_lon_rad);
    const Vec3 north{-sl * co, -sl * so, cl};
    const Vec3 west{so, -co, 0.0};

    // Effective dipoles of both ends: the part of x across the ray, minus k cross y for the
    // satellite and plus it for the receiver, whose x is north and y west.
    const Vec3 ds = minus(minus(xs, scaled(k, dot(k, xs))), cross(k, ys));
    const Vec3 kn = scaled(k, dot(k, north));
    const Vec3 kw = cross(k, west);
    const Vec3 dr{north[0] - kn[0] + kw[0], north[1] - kn[1] + kw[1], north[2] - kn[2] + kw[2]};
    const double ds2 = norm2(ds);
    const double dr2 = norm2(dr);
    if (!(ds2 > 0.0) || !(dr2 > 0.0)) return std::nullopt;

    const double c = clamp_unit(dot(ds, dr) / (std::sqrt(ds2) * std::sqrt(dr2)));
    double phi = em::acos(c) / (2.0 * kPi);
    // acos gives only the size, 0 to 0.5 cycle; the side on which dr lies from ds, seen along k,
    // gives the sign.
    if (dot(k, cross(ds, dr)) < 0.0) phi = -phi;
    // Adds the whole number of cycles that brings phi nearest to the previous angle: previous 0.48
    // and raw -0.49 give floor(1.47) = 1, so 0.51 rather than a jump back.
    if (previous) phi = phi + std::floor(*previous - phi + 0.5);
    return phi;
}

bool antenna_valid_at(const SatelliteAntenna& antenna, const CivilInstant& epoch) {
    const CivilKey t = civil_key(epoch);
    if (antenna.valid_from && civil_key(*antenna.valid_from) > t) return false;
    if (antenna.valid_until && civil_key(*antenna.valid_until) < t) return false;
    return true;
}

const SatelliteAntenna* select_satellite_antenna(std::span<const SatelliteAntenna> antennas, GnssSatelliteId satellite,
                                                 const CivilInstant& epoch) {
    for (const auto& a : antennas) {
        // Where windows overlap, the order of the list decides. The pointer refers into the
        // caller's span.
        if (a.sat == satellite && antenna_valid_at(a, epoch)) return &a;
    }
    return nullptr;
}

std::optional<SatelliteAntennaCorrection> combine_antenna_blocks(const Vec3& pco1, std::span<const NadirSample> sorted1,
                                                                 const Vec3& pco2, std::span<const NadirSample> sorted2,
                                                                 const Vec3& r, const Vec3& sun, const Vec3& los,
                                                                 double gamma) {
    const auto axes = satellite_sun_fixed_axes(r, sun);
    if (!axes) return std::nullopt;
    const double l2 = norm2(los);
    const double r2 = norm2(r);
    if (!(l2 > 0.0) || !(r2 > 0.0)) return std::nullopt;
    const double ln = std::sqrt(l2);
    const double rn = std::sqrt(r2);
    const Vec3 lh = divided(los, ln);
    const Vec3 rh = divided(r, rn);
    // Both vectors end at the satellite, so the angle between them equals the one at the satellite
    // between the Earth's centre and the receiver.
    const double nadir_deg = em::acos(clamp_unit(dot(lh, rh))) * kDegreesPerRadian;
    const auto pcv1 = interpolate_sorted_samples(sorted1, nadir_deg);
    const auto pcv2 = interpolate_sorted_samples(sorted2, nadir_deg);
    // A block without samples drops the whole correction, offset included.
    if (!pcv1 || !pcv2) return std::nullopt;
    const Vec3 e1 = rotate(*axes, pco1);
    const Vec3 e2 = rotate(*axes, pco2);
    SatelliteAntennaCorrection out;
    // The weights gamma and -(gamma - 1) sum to 1, so a value common to both blocks passes through
    // unchanged. With gamma 2.5, PCVs of 0.002 and 0.001 give 0.005 - 0.0015 = 0.0035.
    for (int i = 0; i < 3; ++i) out.pco_ecef_m[i] = gamma * e1[i] - (gamma - 1.0) * e2[i];
    out.pcv_m = gamma * *pcv1 - (gamma - 1.0) * *pcv2;
    return out;
}

std::optional<SatelliteAntennaCorrection> satellite_antenna_correction(const SatelliteAntenna& antenna, const Vec3& r,
                                                                       const Vec3& sun, const Vec3& los,
                                                                       std::string_view freq1_label,
                                                                       std::string_view freq2_label, double gamma) {
    const SatelliteAntennaFrequency* b1 = antenna.block(freq1_label);
    const SatelliteAntennaFrequency* b2 = antenna.block(freq2_label);
    if (!b1 || !b2) return std::nullopt;
    const auto s1 = sorted_samples(b1->noazi_pcv_m);
    const auto s2 = sorted_samples(b2->noazi_pcv_m);
    return combine_antenna_blocks(b1->pco_m, s1, b2->pco_m, s2, r, sun, los, gamma);
}

}  // namespace veldrian_core::ppp_corrections
