// The layout of one undifferenced design row of the PPP normal equations:
// position partials, one clock per epoch, then the optional troposphere,
// gradient, ionosphere and ambiguity groups.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace veldrian_core::estimation::substrate::parameters {

struct UndifferencedColumns {
    std::optional<double> ztd;                                // wet mapping value
    std::optional<std::pair<double, double>> gradients;       // north, east partials
    std::optional<std::pair<std::size_t, double>> ionosphere;  // (index, coefficient)
    std::size_t ionosphere_count = 0;
    std::optional<std::size_t> ambiguity;  // index
    std::size_t ambiguity_count = 0;
};

// 3 + epoch_count + (1 with ztd) + (2 with gradients) + ionosphere_count +
// ambiguity_count entries; absent groups leave no column, absent indices
// leave their group's columns zero.
std::vector<double> undifferenced_design_row(const std::array<double, 3>& line_of_sight, std::size_t epoch_index,
                                             std::size_t epoch_count, const UndifferencedColumns& columns);

}  // namespace veldrian_core::estimation::substrate::parameters
