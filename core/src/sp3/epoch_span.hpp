// The first and last epochs of a product on its interpolation axis, for
// callers that need only the span (product selection runs this over every
// held product on every call).
#pragma once

#include <optional>
#include <utility>

#include "sp3/sp3.hpp"

namespace veldrian_core::sp3 {

// The first and last entries of `Sp3::epochs_j2000_seconds()` without
// forming the list; none for a product without epochs.
std::optional<std::pair<double, double>> epoch_span_j2000_seconds(const Sp3& product);

}  // namespace veldrian_core::sp3
