// The geometric models behind the PPP correction tables: Sun-fixed
// satellite body axes, the nominal-yaw carrier phase wind-up, and the
// satellite antenna phase-centre offset and no-azimuth variation with their
// selection by validity window. None of them refuses: a degenerate geometry
// or a missing calibration yields nothing, and the caller records no row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "id/id.hpp"

namespace veldrian_core::ppp_corrections {

using Vec3 = std::array<double, 3>;
using id::GnssSatelliteId;

// A civil reading without a time scale.
struct CivilInstant {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    friend bool operator==(const CivilInstant&, const CivilInstant&) = default;
};

// (nadir angle in degrees, PCV in metres).
using NadirSample = std::pair<double, double>;

struct SatelliteAntennaFrequency {
    std::string label;  // matched after trimming white space
    Vec3 pco_m{};       // body frame (x, y, z)
    std::vector<NadirSample> noazi_pcv_m;  // any order
    friend bool operator==(const SatelliteAntennaFrequency&, const SatelliteAntennaFrequency&) = default;
};

struct SatelliteAntenna {
    GnssSatelliteId sat{};
    std::vector<SatelliteAntennaFrequency> frequencies;
    std::optional<CivilInstant> valid_from;   // inclusive; absent: open
    std::optional<CivilInstant> valid_until;  // inclusive; absent: open

    // The first block whose trimmed label equals the trimmed `label`.
    const SatelliteAntennaFrequency* block(std::string_view label) const;
    // That block's no-azimuth PCV at the nadir angle; none without the block
    // or without samples.
    std::optional<double> pcv_noazi(std::string_view label, double nadir_deg) const;

    friend bool operator==(const SatelliteAntenna&, const SatelliteAntenna&) = default;
};

// Samples in any order: stably sorted by nadir angle, held flat outside the
// ends, linear between neighbours. None for no samples.
std::optional<double> interpolate_samples(std::span<const NadirSample> samples, double nadir_deg);
// The same over samples already stably sorted by nadir angle.
std::optional<double> interpolate_sorted_samples(std::span<const NadirSample> sorted, double nadir_deg);

struct SatelliteAxes {
    Vec3 x{};
    Vec3 y{};
    Vec3 z{};  // towards the Earth's centre
};

// None when the satellite, the Sun direction or the normal to their plane
// cannot be formed.
std::optional<SatelliteAxes> satellite_sun_fixed_axes(const Vec3& satellite_ecef_m, const Vec3& sun_ecef_m);

// x p0 + y p1 + z p2 on the Sun-fixed axes.
std::optional<Vec3> satellite_body_pco_to_ecef(const Vec3& pco_body_m, const Vec3& satellite_ecef_m,
                                               const Vec3& sun_ecef_m);

// What one nominal-yaw wind-up evaluation sees.
struct WindupGeometry {
    Vec3 satellite_ecef_m{};
    Vec3 satellite_velocity_m_s{};  // Earth-fixed
    Vec3 sun_ecef_m{};
    Vec3 receiver_ecef_m{};
    double receiver_lat_rad = 0.0;
    double receiver_lon_rad = 0.0;
};

// The wind-up angle in cycles, continued from the satellite's previous
// angle when there is one (never more than half a cycle from it); the raw
// angle, in [-0.5, 0.5], otherwise. None for a degenerate geometry.
std::optional<double> nominal_yaw_windup_cycles(const WindupGeometry& geometry, std::optional<double> previous_cycles);

// Window bounds and epochs compare as (year, month, day, hour, minute,
// microseconds) with the second rounded to the microsecond.
bool antenna_valid_at(const SatelliteAntenna& antenna, const CivilInstant& epoch);

// The first antenna of the list for the satellite whose window holds the
// epoch; nullptr for none.
const SatelliteAntenna* select_satellite_antenna(std::span<const SatelliteAntenna> antennas, GnssSatelliteId satellite,
                                                 const CivilInstant& epoch);

struct SatelliteAntennaCorrection {
    Vec3 pco_ecef_m{};
    double pcv_m = 0.0;
};

// The ionosphere-free PCO (Earth-fixed) and PCV of the two labelled blocks,
// combined with gamma = f1^2 / (f1^2 - f2^2); `line_of_sight` runs from the
// receiver to the satellite.
std::optional<SatelliteAntennaCorrection> satellite_antenna_correction(const SatelliteAntenna& antenna,
                                                                       const Vec3& satellite_ecef_m,
                                                                       const Vec3& sun_ecef_m,
                                                                       const Vec3& line_of_sight,
                                                                       std::string_view freq1_label,
                                                                       std::string_view freq2_label, double gamma);

// The same for two blocks already found, their samples stably sorted by
// nadir angle.
std::optional<SatelliteAntennaCorrection> combine_antenna_blocks(const Vec3& pco1_m,
                                                                 std::span<const NadirSample> sorted1,
                                                                 const Vec3& pco2_m,
                                                                 std::span<const NadirSample> sorted2,
                                                                 const Vec3& satellite_ecef_m, const Vec3& sun_ecef_m,
                                                                 const Vec3& line_of_sight, double gamma);

// A copy of the samples stably sorted by nadir angle.
std::vector<NadirSample> sorted_samples(std::span<const NadirSample> samples);

}  // namespace veldrian_core::ppp_corrections
