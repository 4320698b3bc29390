#include "sp3/interpolation_options.hpp"

#include <cmath>

namespace veldrian_core::sp3 {

std::expected<Sp3InterpolationOptions, error::Error> Sp3InterpolationOptions::make(double gap_threshold_factor) {
    // A factor of 1.0 or less would call every regular interval a gap.
    if (!std::isfinite(gap_threshold_factor) || !(gap_threshold_factor > 1.0)) {
        return std::unexpected(error::Error::invalid_input("gap_threshold_factor must be finite and greater than 1.0"));
    }
    return Sp3InterpolationOptions{gap_threshold_factor};
}

}  // namespace veldrian_core::sp3
