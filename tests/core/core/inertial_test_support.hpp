// Shared helpers of the inertial and fusion tests.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "inertial/state.hpp"

namespace inertial_test {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares the whole error, so field and reason must both match. The display text appears only on
// a mismatch, and the calling test carries on afterwards.
inline void expect_invalid(const veldrian_core::inertial::InertialError& e, std::string_view field,
                           std::string_view reason) {
    EXPECT_EQ(e, veldrian_core::inertial::InertialError::invalid_input(field, reason)) << e.display();
}

}  // namespace inertial_test
