// Lambert's problem by Battin's method: the two-body transfer between two
// geocentric positions in a given time of flight, for less than one or for
// several complete revolutions, on either energy branch.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace veldrian_core::astro::lambert {

using Vec3 = std::array<double, 3>;

inline constexpr double kMu = 398600.4415;  // km^3/s^2

struct LambertError {
    enum class Kind : std::uint8_t {
        NotConverged,
        NearZeroPosition,
        NonPositiveTimeOfFlight,
        DegenerateTransferPlane,
        NonFinite,
    };
    Kind kind = Kind::NotConverged;

    std::string display() const;
    friend bool operator==(const LambertError&, const LambertError&) = default;
};

struct TransferVelocities {
    Vec3 v1_km_s{};
    Vec3 v2_km_s{};
};

// `v1` is read only for a half-revolution transfer, whose plane r1 and r2
// alone do not fix. nrev <= 0 means less than one revolution; `high_energy`
// matters only for nrev > 0.
std::expected<TransferVelocities, LambertError> battin(const Vec3& r1_km, const Vec3& r2_km, const Vec3& v1_km_s,
                                                       bool long_way, bool high_energy, std::int32_t nrev,
                                                       double dtsec) noexcept;

// The transfer velocities of the conic with semi-latus rectum p and
// eccentricity e through r1 and r2, dnu apart. Unchecked.
TransferVelocities hodograph(const Vec3& r1_km, const Vec3& r2_km, const Vec3& v1_km_s, double p_km, double ecc,
                             double dnu_rad, double dtsec) noexcept;

// The pair unchanged when all six components are finite.
std::expected<TransferVelocities, LambertError> finite_or_err(const TransferVelocities& v) noexcept;

}  // namespace veldrian_core::astro::lambert
