// The 21 NAIF inertial frames: their names and the fixed rotations between
// them, built once per process from the frames' angle definitions.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "astro/spk/error.hpp"

namespace veldrian_core::astro::spk {

// Row by row: m[i][j] is element (i, j).
using Matrix3 = std::array<std::array<double, 3>, 3>;

// The name of inertial frame `frame` (1 .. 21); none for any other code.
std::optional<std::string_view> inertial_frame_name(std::int32_t frame) noexcept;

// The rotation taking vectors from frame `from` to frame `to`; both must be
// inertial frames 1 .. 21.
std::expected<Matrix3, SpkError> inertial_frame_rotation(std::int32_t from, std::int32_t to);

// The same for frames the caller has checked: the identity (with its
// x-axis rotation's negative zero at (2, 1)) for equal frames, otherwise
// T(b)·T(a)ᵀ.
Matrix3 irfrot(std::int32_t a, std::int32_t b);

// Position and velocity (x, y, z, vx, vy, vz) rotated from one inertial
// frame to another.
std::expected<std::array<double, 6>, SpkError> rotate_state(const std::array<double, 6>& state, std::int32_t from,
                                                            std::int32_t to);

}  // namespace veldrian_core::astro::spk
