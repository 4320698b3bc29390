/*
 * Builds one design-matrix row by appending blocks in a fixed order, which sets the column
 * positions that other code must share.
 */
#include "estimation/substrate/parameters.hpp"

namespace veldrian_core::estimation::substrate::parameters {

std::vector<double> undifferenced_design_row(const std::array<double, 3>& line_of_sight, std::size_t epoch_index,
                                             std::size_t epoch_count, const UndifferencedColumns& columns) {
    std::vector<double> row;
    row.reserve(3 + epoch_count + 3 + columns.ionosphere_count + columns.ambiguity_count);
    row.insert(row.end(), line_of_sight.begin(), line_of_sight.end());
    for (std::size_t i = 0; i < epoch_count; ++i) row.push_back(i == epoch_index ? 1.0 : 0.0);
    // An absent ztd or gradient pair adds no column and shifts later ones left, so rows of one
    // matrix must agree on them.
    if (columns.ztd) row.push_back(*columns.ztd);
    if (columns.gradients) {
        row.push_back(columns.gradients->first);
        row.push_back(columns.gradients->second);
    }
    for (std::size_t i = 0; i < columns.ionosphere_count; ++i) {
        // An absent ionosphere entry still leaves its zero columns, so the row width holds.
        row.push_back(columns.ionosphere && columns.ionosphere->first == i ? columns.ionosphere->second : 0.0);
    }
    for (std::size_t i = 0; i < columns.ambiguity_count; ++i) {
        row.push_back(columns.ambiguity && *columns.ambiguity == i ? 1.0 : 0.0);
    }
    return row;
}

}  // namespace veldrian_core::estimation::substrate::parameters
