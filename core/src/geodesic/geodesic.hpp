// Direct and inverse geodesic problems on the WGS84 ellipsoid, by the
// sixth-order series of the auxiliary-sphere method (reduced latitude, the
// small parameter eps of the distance and longitude integrals, Newton
// iteration on the start azimuth of the inverse problem). Angles are in
// degrees, distances in metres. Every operation is a pure function that
// neither allocates nor keeps state.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace veldrian_core::geodesic {

// "invalid geodesic input {field}: {reason}"; the only failure is an input
// outside the accepted domain.
struct GeodesicError {
    const char* field = "";
    const char* reason = "";

    std::string display() const;
    friend bool operator==(const GeodesicError& a, const GeodesicError& b) noexcept {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

struct DirectSolution {
    double lat2_deg = 0.0;
    double lon2_deg = 0.0;  // in (-180, 180]
    double azi2_deg = 0.0;  // in (-180, 180]
};

struct InverseSolution {
    double s12_m = 0.0;     // never negative
    double azi1_deg = 0.0;  // in (-180, 180]
    double azi2_deg = 0.0;  // in (-180, 180]
};

// The quantities of one geodesic that depend only on its start point and
// azimuth. Callers that walk one line to many distances (searches, probes)
// build it once; each `position` gives the same bits as the full direct
// problem from the same start with that distance.
class GeodesicLine {
public:
    // Checks the start as the direct problem does (lat1, then lon1, then
    // azi1).
    static std::expected<GeodesicLine, GeodesicError> start(double lat1_deg, double lon1_deg,
                                                            double azi1_deg) noexcept;

    // The point `s12_m` along the line (negative walks backwards); fails
    // only for a distance that is not finite.
    std::expected<DirectSolution, GeodesicError> position(double s12_m) const noexcept;

private:
    GeodesicLine() = default;

    double lon1_deg_ = 0.0;  // wrapped when outside (-180, 180]
    double salp0_ = 0.0;
    double calp0_ = 0.0;
    double ssig1_ = 0.0;
    double csig1_ = 0.0;
    double somg1_ = 0.0;
    double comg1_ = 0.0;
    double stau1_ = 0.0;
    double ctau1_ = 0.0;
    double b11_ = 0.0;  // distance series at sigma1
    double b31_ = 0.0;  // longitude series at sigma1
    double a1_ = 0.0;
    double a3_ = 0.0;
    std::array<double, 7> c1p_{};  // [1..6]
    std::array<double, 6> c3_{};   // [1..5]
};

// Checks lat1 (finite, then within [-90, 90]), lon1, azi1 and s12 in this
// order. Any finite longitude, azimuth and distance is accepted.
std::expected<DirectSolution, GeodesicError> geodesic_direct(double lat1_deg, double lon1_deg, double azi1_deg,
                                                             double s12_m) noexcept;

// Checks lat1, lon1, lat2, lon2 in this order. The iteration makes at most
// 100 passes and returns its last evaluation without complaint.
std::expected<InverseSolution, GeodesicError> geodesic_inverse(double lat1_deg, double lon1_deg, double lat2_deg,
                                                               double lon2_deg) noexcept;

// The angle of (x, y) in degrees, in (-180, 180].
double atan2_deg(double y, double x) noexcept;

}  // namespace veldrian_core::geodesic
