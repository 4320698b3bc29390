// The weighted row record of the PPP normal equations.
#pragma once

#include <vector>

namespace veldrian_core::estimation::substrate::rows {

// `weight` is the reciprocal of the row's standard deviation: the row adds
// weight^2 design design^T to the normal matrix and weight^2 prefit design
// to the right-hand side.
struct ResidualRow {
    std::vector<double> design;
    double prefit_m = 0.0;
    double weight = 0.0;
    friend bool operator==(const ResidualRow&, const ResidualRow&) = default;
};

}  // namespace veldrian_core::estimation::substrate::rows
