// One GEO's ionospheric grid as the positioning solvers read it. The
// decoded store implements it; the solvers only test for a grid and ask it
// for slant delays and variances.
#pragma once

#include <optional>

namespace veldrian_core::sbas {

// Where a slant delay is asked: the receiver's geodetic position and the
// satellite's look angles (radians, metres).
struct IonoLookPosition {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;
    double azimuth_rad = 0.0;
    double elevation_rad = 0.0;
};

class SbasIonoGrid {
public:
    virtual ~SbasIonoGrid() = default;
    // Slant delay (m) on the frequency at the look's pierce point; none when
    // the grid does not cover it.
    virtual std::optional<double> slant_delay_m(const IonoLookPosition& look, double elevation_rad,
                                                double azimuth_rad, double frequency_hz) const = 0;
    // Its variance (m^2); none when not available.
    virtual std::optional<double> slant_variance_m2(const IonoLookPosition& look, double elevation_rad,
                                                    double azimuth_rad, double frequency_hz,
                                                    double t_j2000_s) const = 0;
    // The vertical error variance interpolated at a pierce point.
    virtual std::optional<double> variance_at_ipp(double latitude_deg, double longitude_deg) const = 0;
};

}  // namespace veldrian_core::sbas
