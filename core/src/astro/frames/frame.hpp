// WGS84 geodetic positions in radians and metres, converted to and from
// Earth-fixed Cartesian metres through the kilometre conversions of the
// frame transforms.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace veldrian_core::frame {

// "invalid frame value {field}: {reason}"
struct FrameValueError {
    const char* field = "";
    const char* reason = "";

    std::string display() const;
    friend bool operator==(const FrameValueError& a, const FrameValueError& b) noexcept {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

struct Wgs84Geodetic {
    double lat_rad = 0.0;   // [-pi/2, pi/2]
    double lon_rad = 0.0;   // [-pi, pi]
    double height_m = 0.0;  // above the ellipsoid

    // Validates three numbers read from elsewhere (the Python object).
    static std::expected<Wgs84Geodetic, FrameValueError> try_from(double lat_rad, double lon_rad,
                                                                  double height_m) noexcept;
    friend bool operator==(const Wgs84Geodetic&, const Wgs84Geodetic&) = default;
};

std::expected<std::array<double, 3>, FrameValueError> geodetic_to_itrf(const Wgs84Geodetic& g) noexcept;
std::expected<Wgs84Geodetic, FrameValueError> itrf_to_geodetic(const std::array<double, 3>& position_m) noexcept;

}  // namespace veldrian_core::frame
