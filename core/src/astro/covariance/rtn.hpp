// The radial-transverse-normal frame of an inertial state and the covariance
// rotations between it and the inertial axes. R = r/|r|, N = (r x v)/|r x v|,
// T = N x R; the RTN-to-inertial rotation has the columns R, T, N.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "astro/covariance/checks.hpp"
#include "astro/covariance/covariance6.hpp"
#include "astro/state.hpp"

namespace veldrian_core::astro::covariance {

using Vec3 = std::array<double, 3>;

struct RtnFrameError {
    enum class Kind : std::uint8_t { InvalidInput, ZeroPosition, ParallelPositionVelocity };

    Kind kind = Kind::InvalidInput;
    const char* field = "";   // InvalidInput only
    const char* reason = "";  // InvalidInput only

    static RtnFrameError invalid(const char* field, const char* reason) { return {Kind::InvalidInput, field, reason}; }
    static RtnFrameError zero_position() { return {Kind::ZeroPosition, "", ""}; }
    static RtnFrameError parallel() { return {Kind::ParallelPositionVelocity, "", ""}; }

    // The variant name, with the two fields for InvalidInput:
    // InvalidInput { field: "velocity", reason: "components must be finite" }.
    std::string debug() const;

    friend bool operator==(const RtnFrameError& a, const RtnFrameError& b);
};

// Columns R, T, N. Refusals in order: a non-finite position component
// (field "position"), velocity component ("velocity"), |r| below 1e-30
// (ZeroPosition), |r x v| below 1e-30 (ParallelPositionVelocity).
std::expected<Matrix3, RtnFrameError> rtn_to_eci_rotation(const Vec3& position_km, const Vec3& velocity_km_s);

// 6x6 covariances between inertial and RTN axes at `state` (its epoch plays
// no part). A refused product reads as InvalidInput for "covariance".
std::expected<Covariance6, RtnFrameError> eci_to_rtn_covariance6(const Covariance6& covariance,
                                                                 const state::CartesianState& state);
std::expected<Covariance6, RtnFrameError> rtn_to_eci_covariance6(const Covariance6& covariance,
                                                                 const state::CartesianState& state);

// A 3x3 RTN position covariance rotated to inertial axes, M C M^T, not
// symmetrised. The input passes the shared covariance field test under
// "cov_rtn"; a non-finite product entry is refused under "cov_eci".
std::expected<Matrix3, RtnFrameError> rtn_to_eci(const Matrix3& cov_rtn, const Vec3& position_km,
                                                 const Vec3& velocity_km_s);

}  // namespace veldrian_core::astro::covariance
