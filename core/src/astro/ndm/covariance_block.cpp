#include "astro/ndm/covariance_block.hpp"

namespace veldrian_core::astro::ndm::covariance_block {

std::optional<std::string_view> covariance6_unit(std::string_view keyword) {
    for (std::size_t k = 0; k < kCovariance6Keywords.size(); ++k) {
        if (kCovariance6Keywords[k] != keyword) continue;
        if (k < 6) return "km**2";
        // Within each velocity row the first three columns are positions.
        const std::size_t row = k < 10 ? 3 : (k < 15 ? 4 : 5);
        const std::size_t column = k - row * (row + 1) / 2;
        return column < 3 ? "km**2/s" : "km**2/s**2";
    }
    return std::nullopt;
}

}  // namespace veldrian_core::astro::ndm::covariance_block
