// What an observer on the ground sees of a body at a UTC instant: the full
// apparent-place chain (light time, solar deflection, aberration, true
// equator and equinox of date, horizon, hour angle, true ecliptic) for a
// body of an SPK kernel or a given barycentric state, and a reduced path on
// the analytic series for the Sun and the Moon.
//
// Distances are kilometres, velocities kilometres per second, angles
// degrees unless a name says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "astro/angles/angles.hpp"
#include "astro/bodies/sun_moon.hpp"
#include "astro/frames/errors.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/spk/daf.hpp"
#include "astro/time/scales.hpp"
#include "astro/time/utc_instant.hpp"

namespace veldrian_core::astro::bodies::observe {

using Vec3 = std::array<double, 3>;
using frames::FrameTransformError;
using frames::transforms::GeodeticObserver;
using time::scales::TimeScales;

struct PolarMotion {
    double xp_rad = 0.0;
    double yp_rad = 0.0;
};

struct Refraction {
    double pressure_mbar = 0.0;
    double temperature_c = 0.0;
};

struct ObserveOptions {
    std::optional<PolarMotion> polar_motion;
    std::optional<Refraction> refraction;
    bool deflection = true;
    bool aberration = true;
};

// The body to observe. The kernel is borrowed: it must outlive the call.
struct Target {
    enum class Kind : std::uint8_t { Spk, Sun, Moon, BarycentricState };
    Kind kind = Kind::Sun;
    std::int32_t naif_id = 0;
    const spk::Spk* kernel = nullptr;
    Vec3 position_km{};     // BarycentricState: relative to the solar-system barycentre, ICRF axes
    Vec3 velocity_km_s{};

    static Target spk(const spk::Spk& kernel, std::int32_t naif_id) noexcept {
        return Target{Kind::Spk, naif_id, &kernel, {}, {}};
    }
    static Target sun() noexcept { return Target{Kind::Sun, 10, nullptr, {}, {}}; }
    static Target moon() noexcept { return Target{Kind::Moon, 301, nullptr, {}, {}}; }
    static Target barycentric_state(const spk::Spk& kernel, const Vec3& position_km, const Vec3& velocity_km_s) noexcept {
        return Target{Kind::BarycentricState, 0, &kernel, position_km, velocity_km_s};
    }
};

struct Equatorial {
    double right_ascension_deg = 0.0;  // [0, 360)
    double right_ascension_hours = 0.0;
    double declination_deg = 0.0;
    double distance_km = 0.0;
};

struct Ecliptic {
    double longitude_deg = 0.0;  // [0, 360)
    double latitude_deg = 0.0;
    double distance_km = 0.0;
};

struct Horizontal {
    double azimuth_deg = 0.0;  // [0, 360), north through east
    double elevation_deg = 0.0;
    double range_km = 0.0;
};

struct Observation {
    Equatorial astrometric;
    Equatorial apparent_icrs;
    Equatorial apparent;
    Horizontal horizontal;
    double hour_angle_deg = 0.0;  // (-180, 180]
    double hour_angle_hours = 0.0;
    Ecliptic ecliptic;
    bool reduced = false;
};

struct ObserveNonFinite {};
struct ObserveDegenerate {};

struct ObserveError {
    std::variant<spk::SpkError, FrameTransformError, sun_moon::SunMoonError, angles::AngleError, ObserveNonFinite,
                 ObserveDegenerate>
        value;

    explicit ObserveError(spk::SpkError e) : value(std::in_place_index<0>, std::move(e)) {}
    explicit ObserveError(const FrameTransformError& e) : value(std::in_place_index<1>, e) {}
    explicit ObserveError(const sun_moon::SunMoonError& e) : value(std::in_place_index<2>, e) {}
    explicit ObserveError(const angles::AngleError& e) : value(std::in_place_index<3>, e) {}
    explicit ObserveError(ObserveNonFinite) : value(std::in_place_index<4>) {}
    explicit ObserveError(ObserveDegenerate) : value(std::in_place_index<5>) {}

    std::string display() const;
};

std::expected<Observation, ObserveError> observe(const GeodeticObserver& observer, passes::UtcInstant epoch,
                                                 const Target& target, const ObserveOptions& options);
std::expected<Observation, ObserveError> observe_spk_body(const GeodeticObserver& observer, passes::UtcInstant epoch,
                                                          const spk::Spk& kernel, std::int32_t naif_id);
// Applies no UT1 policy of its own: transforms refuse time scales whose UT1
// lies outside the embedded table unless a permissive policy cleared them.
std::expected<Observation, ObserveError> observe_with_time_scales(const GeodeticObserver& observer,
                                                                  const TimeScales& ts, const Target& target,
                                                                  const ObserveOptions& options);

// Apparent geocentric positions in metres on the true equator and equinox
// of date: through the full chain from a kernel, or geometric from the
// analytic series (body 10 or 301).
std::expected<Vec3, ObserveError> apparent_geocentric_spk_true_of_date_m(std::int32_t naif_id, const TimeScales& ts,
                                                                         const spk::Spk& kernel);
std::expected<Vec3, ObserveError> apparent_geocentric_analytic_true_of_date_m(std::int32_t naif_id,
                                                                              const TimeScales& ts);

}  // namespace veldrian_core::astro::bodies::observe
