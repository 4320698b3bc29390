// The step-2 solid-tide correction tables as compiled constants.
#pragma once

#include <array>
#include <span>

namespace veldrian_core::tides::detail {

// Multipliers of s, h, p, N', ps, then radial in-phase, radial out-of-phase,
// transverse in-phase and transverse out-of-phase amplitudes in mm.
struct Step2Row {
    std::array<double, 9> v;
};

std::span<const Step2Row, 31> step2_diurnal_conventions() noexcept;
std::span<const Step2Row, 31> step2_diurnal_routine() noexcept;
std::span<const Step2Row, 5> step2_long_period() noexcept;

}  // namespace veldrian_core::tides::detail
