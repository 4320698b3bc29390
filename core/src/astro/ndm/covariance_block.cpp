/*
 * Gives the units of the covariance keywords, reads their values from message pairs and expands
 * them into a full matrix. All three functions count elements by k = i(i+1)/2 + j, so the keyword
 * table, the array that read_lower_triangle6 returns and the one full_covariance6 takes must keep
 * the same order. Reordering the table alone would put values in the wrong cells and give them
 * wrong units.
 */
#include "astro/ndm/covariance_block.hpp"

#include "validate/numbers.hpp"

namespace veldrian_core::astro::ndm::covariance_block {

std::optional<std::string_view> covariance6_unit(std::string_view keyword) {
    for (std::size_t k = 0; k < kCovariance6Keywords.size(); ++k) {
        if (kCovariance6Keywords[k] != keyword) continue;
        if (k < 6) return "km**2";
        // Within each velocity row the first three columns are positions.
        const std::size_t row = k < 10 ? 3 : (k < 15 ? 4 : 5);
        // Row i starts at element i(i+1)/2. CZ_DOT_Z is k = 17 in row 5, so its column is 17 - 15
        // = 2, a position; k = 18 is column 3, a velocity.
        const std::size_t column = k - row * (row + 1) / 2;
        return column < 3 ? "km**2/s" : "km**2/s**2";
    }
    return std::nullopt;
}

std::expected<std::array<double, 21>, validate::FieldError> read_lower_triangle6(
    std::span<const std::pair<std::string, std::string>> pairs) {
    std::array<double, 21> values{};
    for (std::size_t k = 0; k < kCovariance6Keywords.size(); ++k) {
        // The keyword table's texts are literals, so their data is a
        // terminated static name as FieldError wants.
        const char* name = kCovariance6Keywords[k].data();
        const std::pair<std::string, std::string>* first = nullptr;
        // Pairs whose keyword is not in the table are passed over without an error.
        for (const auto& pair : pairs) {
            if (pair.first == kCovariance6Keywords[k]) {
                first = &pair;
                break;
            }
        }
        if (first == nullptr || first->second.empty()) return std::unexpected(validate::FieldError::missing(name));
        auto value = validate::strict_f64(first->second, name);
        if (!value) return std::unexpected(value.error());
        values[k] = *value;
    }
    return values;
}

std::expected<covariance::Covariance6, covariance::Covariance6Error> full_covariance6(
    const std::array<double, 21>& lower_triangle) {
    covariance::Matrix6 matrix{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            // Element 12 (i = 4, j = 2) fills both [4][2] and [2][4], so the two triangles match
            // exactly.
            const double value = lower_triangle[i * (i + 1) / 2 + j];
            matrix[i][j] = value;
            matrix[j][i] = value;
        }
    }
    return covariance::Covariance6::try_from_matrix(matrix);
}

}  // namespace veldrian_core::astro::ndm::covariance_block
