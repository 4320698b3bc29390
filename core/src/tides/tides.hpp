// Station displacement by the solid-earth tide (IERS Conventions 2010,
// section 7.1.1, steps 1 and 2), and the combined displacement of the
// solid-earth tide, the pole tide and ocean tide loading at a UTC civil
// epoch, with the Sun and Moon computed and UT1 coverage judged under the
// caller's validity mode. Results are ECEF displacements in metres to be
// added to the station's ITRF position.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "astro/time/degrade_reason.hpp"
#include "astro/time/eop/validity_mode.hpp"
#include "tides/ocean.hpp"
#include "tides/pole.hpp"
#include "tides/tide_error.hpp"

namespace veldrian_core::tides {

using Vec3 = std::array<double, 3>;

// Which step-2 diurnal table: the Conventions' printed one (the default) or
// the IERS reference routine's, which differs in three values.
enum class StationTideConstants : std::uint8_t { Conventions = 0, IersRoutine = 1 };

// The date and UTC hour of that date; Sun and Moon geocentric in the
// station's frame and unit.
std::expected<Vec3, TideError> solid_earth_tide(const Vec3& station_ecef_m, std::int32_t year, std::int32_t month,
                                                std::int32_t day, double fhr, const Vec3& sun_ecef_m,
                                                const Vec3& moon_ecef_m) noexcept;
std::expected<Vec3, TideError> solid_earth_tide_with_constants(const Vec3& station_ecef_m, std::int32_t year,
                                                               std::int32_t month, std::int32_t day, double fhr,
                                                               const Vec3& sun_ecef_m, const Vec3& moon_ecef_m,
                                                               StationTideConstants constants) noexcept;

struct StationGeodetic {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
    friend bool operator==(const StationGeodetic&, const StationGeodetic&) = default;
};

// A station in ECEF metres or on the WGS84 ellipsoid.
struct StationDisplacementPosition {
    std::variant<Vec3, StationGeodetic> value;
};

struct StationPolarMotion {
    double xp_arcsec = 0.0;
    double yp_arcsec = 0.0;
};

struct StationDisplacementEpoch {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    std::optional<StationPolarMotion> polar_motion;
};

struct StationDisplacementOptions {
    bool solid_earth_tide = true;
    bool pole_tide = false;
    std::optional<ocean::OceanLoadingBlq> ocean_loading;
    StationTideConstants solid_earth_tide_constants = StationTideConstants::Conventions;
};

// The UT1 validity of the epoch: the two degradations, or within coverage.
enum class Ut1Validity : std::uint8_t { BeforeCoverage = 0, AfterCoverage = 1, Within = 2 };

struct StationDisplacement {
    std::optional<Vec3> solid_earth_tide_ecef_m;
    std::optional<Vec3> pole_tide_ecef_m;
    std::optional<Vec3> ocean_loading_ecef_m;
    Vec3 ecef_m{};
    Ut1Validity ut1_validity = Ut1Validity::Within;

    std::optional<astro::time::DegradeReason> degradation() const noexcept {
        if (ut1_validity == Ut1Validity::Within) return std::nullopt;
        return static_cast<astro::time::DegradeReason>(ut1_validity);
    }
};

std::expected<StationDisplacement, TideError> station_displacement_ecef_m_with_validity(
    const StationDisplacementPosition& position, const StationDisplacementEpoch& epoch,
    const StationDisplacementOptions& options, astro::time::eop::ValidityMode validity) noexcept;

}  // namespace veldrian_core::tides
