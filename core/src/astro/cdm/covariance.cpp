/*
 * Builds a full symmetric covariance matrix from the separately stored rows of a CdmObject. The
 * optional rows are first checked for gaps, then joined into one flat lower triangle, whose length
 * selects a matrix size from 3 to 9. The matching validated_symmetric instance mirrors, validates
 * and copies it into vectors.
 */
#include "astro/cdm/covariance.hpp"

#include <array>
#include <cstddef>

#include "validate/covariance.hpp"

namespace veldrian_core::astro::cdm {
namespace {

using Rows = std::vector<std::vector<double>>;

// The lower triangle row by row (entry i(i+1)/2 + j is row i, column j),
// mirrored, checked, then copied out row by row.
template <std::size_t N>
std::expected<Rows, CdmError> validated_symmetric(const std::array<double, N*(N + 1) / 2>& flat) {
    // For row 2, column 1 the flat position is 2*3/2 + 1 = 4, which is CN_T, and the same value is
    // written to row 1, column 2.
    std::array<std::array<double, N>, N> m{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j <= i; ++j, ++k) {
            m[i][j] = flat[k];
            m[j][i] = flat[k];
        }
    }
    if (auto ok = validate::validate_covariance_psd<N>(m, "covariance_rtn"); !ok) {
        return std::unexpected(CdmError::from_field_error(ok.error()));
    }
    Rows rows(N);
    for (std::size_t i = 0; i < N; ++i) rows[i].assign(m[i].begin(), m[i].end());
    return rows;
}

// Returns the next free position, so calls can be chained. The caller must leave room for M
// values, as there is no bounds check.
template <std::size_t Size, std::size_t M>
std::size_t append(std::array<double, Size>& flat, std::size_t at, const std::array<double, M>& values) {
    for (std::size_t i = 0; i < M; ++i) flat[at + i] = values[i];
    return at + M;
}

std::unexpected<CdmError> missing(const char* field) {
    return std::unexpected(CdmError::invalid_field(field, CdmInputErrorKind::Missing));
}

}  // namespace

std::expected<Rows, CdmError> CdmObject::to_covariance_rtn() const {
    // The chain is judged before any value.
    if (!velocity_covariance_rtn) {
        if (drag_covariance_rtn || srp_covariance_rtn || thrust_covariance_rtn) {
            return missing("velocity_covariance_rtn");
        }
    } else if (!drag_covariance_rtn) {
        if (srp_covariance_rtn || thrust_covariance_rtn) return missing("drag_covariance_rtn");
    } else if (!srp_covariance_rtn && thrust_covariance_rtn) {
        return missing("srp_covariance_rtn");
    }

    // Nine rows need 9*10/2 = 45 entries. Shorter chains fill only the front, and n records how
    // much is in use.
    std::array<double, 45> flat{};
    std::size_t n = append(flat, 0, covariance_rtn);
    if (velocity_covariance_rtn) {
        n = append(flat, n, *velocity_covariance_rtn);
        if (drag_covariance_rtn) {
            n = append(flat, n, *drag_covariance_rtn);
            if (srp_covariance_rtn) {
                n = append(flat, n, *srp_covariance_rtn);
                if (thrust_covariance_rtn) n = append(flat, n, *thrust_covariance_rtn);
            }
        }
    }
    const auto take = [&flat]<std::size_t N>() {
        std::array<double, N*(N + 1) / 2> part{};
        for (std::size_t i = 0; i < part.size(); ++i) part[i] = flat[i];
        return validated_symmetric<N>(part);
    };
    // Each length is the triangle of one size: 6 for 3, then 6+15 = 21 for 6, 28 for 7, 36 for 8.
    // The gap check above leaves 45 as the only other length.
    switch (n) {
        case 6: return take.template operator()<3>();
        case 21: return take.template operator()<6>();
        case 28: return take.template operator()<7>();
        case 36: return take.template operator()<8>();
        default: return take.template operator()<9>();
    }
}

}  // namespace veldrian_core::astro::cdm
