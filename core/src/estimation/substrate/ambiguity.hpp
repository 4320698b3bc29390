// The one entry through which RTK partial fixing and PPP fixing hand a float
// ambiguity vector and its covariance to the integer search.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "ils/ils.hpp"

namespace veldrian_core::estimation::substrate::ambiguity {

using Rows = std::vector<std::vector<double>>;

// (A + A^T) / 2 with the diagonal copied; none for no rows or a row whose
// length is not the row count.
std::optional<Rows> symmetrized_square(const Rows& rows);

// The LAMBDA search on the symmetrised covariance; a covariance that cannot
// be symmetrised goes to the search unchanged, whose checks report it.
std::expected<ils::IlsResult, ils::IlsError> resolve_integer_lattice(std::span<const double> float_cycles,
                                                                     const Rows& covariance, double ratio_threshold);

}  // namespace veldrian_core::estimation::substrate::ambiguity
