// Lunar and solar eclipses whose greatest phase falls in an interval: full
// and new Moons near the ecliptic are candidates, the greatest eclipse is
// the minimum of a shadow-geometry quantity, and a spherical Earth, Sun and
// Moon classify it.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "astro/almanac/search.hpp"

namespace veldrian_core::astro::almanac {

enum class EclipseKind : std::uint8_t {
    LunarPenumbral = 0, LunarPartial = 1, LunarTotal = 2, SolarPartial = 3, SolarAnnular = 4, SolarTotal = 5,
    SolarHybrid = 6
};

struct EclipseEvent {
    UtcInstant time_maximum_unix_us;
    double magnitude = 0.0;
    double moon_latitude_deg = 0.0;
    double gamma = 0.0;  // solar: shadow-axis distance in Earth radii; lunar: 0
    EclipseKind kind = EclipseKind::LunarPenumbral;
    bool uncertain = false;
};

struct SolarGeometry {
    Vec3 moon_km{};
    Vec3 sun_km{};
    Vec3 shadow_axis{};
    Vec3 shadow_axis_offset_km{};
    double gamma = 0.0;
    double penumbra_radius_er = 0.0;
    bool penumbra_touches_earth = false;
};

struct SolarDiskGeometry {
    double separation_rad = 0.0;
    double sun_radius_rad = 0.0;
    double moon_radius_rad = 0.0;
};

inline constexpr double kEclipsesMaxStepSeconds = 259200.0;

std::expected<std::vector<EclipseEvent>, AlmanacError> lunar_solar_eclipses(const spk::Spk* kernel,
                                                                            UtcInstant start, UtcInstant end,
                                                                            double step_seconds,
                                                                            double time_tolerance_seconds);

std::expected<double, AlmanacError> lunar_sigma(const spk::Spk* kernel, UtcInstant instant);
std::expected<SolarGeometry, AlmanacError> solar_geometry(const spk::Spk* kernel, UtcInstant instant);
std::expected<SolarDiskGeometry, AlmanacError> solar_disk_geometry(const Vec3& point, const Vec3& moon,
                                                                   const Vec3& sun);

}  // namespace veldrian_core::astro::almanac
