// Motion of a deputy relative to a chief: the chief's local orbital frame
// (radial, along-track, cross-track; RTN, RIC, RSW and LVLH are one frame),
// relative states in it and back, and the Clohessy-Wiltshire dynamics of a
// circular chief with their mean motions. Errors are the RTN frame's.
#pragma once

#include <expected>

#include "astro/covariance/checks.hpp"
#include "astro/covariance/covariance6.hpp"
#include "astro/covariance/rtn.hpp"
#include "astro/state.hpp"

namespace veldrian_core::astro::relative {

using covariance::Matrix3;
using covariance::Matrix6;
using covariance::RtnFrameError;
using state::CartesianState;

// The gravitational parameter of every mean motion here, km^3/s^2.
inline constexpr double kMuKm3S2 = 398600.4418;

// The CW state-transition matrix over dt for mean motion n (state order x
// radial, y along-track, z cross-track, then their rates). n must be finite
// and positive ("n"), dt finite ("dt"). Then, in both functions after every
// input check, finite ones whose angle n dt or position rows leave the
// doubles are refused as "dt", whose rate rows do as "n".
std::expected<Matrix6, RtnFrameError> cw_stm(double n_rad_s, double dt_s);

// The relative state dt later, stamped epoch + dt.
std::expected<CartesianState, RtnFrameError> cw_propagate(const CartesianState& relative, double n_rad_s,
                                                          double dt_s);

// The deputy in the chief's rotating local frame (velocity as seen in that
// frame), stamped with the deputy's epoch.
std::expected<CartesianState, RtnFrameError> relative_state(const CartesianState& chief,
                                                            const CartesianState& deputy);

// The inverse of `relative_state`, stamped with the chief's epoch.
std::expected<CartesianState, RtnFrameError> absolute_from_relative(const CartesianState& chief,
                                                                    const CartesianState& relative);

// sqrt(mu / a^3) from the chief's osculating semi-major axis; circular and
// elliptic chiefs only.
std::expected<double, RtnFrameError> mean_motion_from_state(const CartesianState& chief);

// sqrt(mu / r^3) for a circular orbit of radius r (km).
std::expected<double, RtnFrameError> mean_motion_circular(double radius_km);

// The local-to-inertial rotation (columns R, T, N) under its four names.
std::expected<Matrix3, RtnFrameError> rtn_to_inertial_rotation(const CartesianState& chief);
std::expected<Matrix3, RtnFrameError> ric_to_inertial_rotation(const CartesianState& chief);
std::expected<Matrix3, RtnFrameError> rsw_to_inertial_rotation(const CartesianState& chief);
std::expected<Matrix3, RtnFrameError> lvlh_to_inertial_rotation(const CartesianState& chief);

}  // namespace veldrian_core::astro::relative
