/*
 * Expands a stored lower triangle into a full 6x6 covariance through the shared NDM helper.
 */
#include "astro/ndm/covariance_block.hpp"
#include "astro/oem/oem.hpp"

namespace veldrian_core::astro::oem {

std::expected<covariance::Covariance6, covariance::Covariance6Error> OemCovariance::to_covariance6() const {
    return ndm::covariance_block::full_covariance6(lower_triangle);
}

}  // namespace veldrian_core::astro::oem
