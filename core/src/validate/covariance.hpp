// The shared acceptance test for covariance matrices: every entry finite,
// symmetric within a tolerance, and positive semidefinite within the same
// tolerance. The caller's matrix is never changed; a refusal names the
// caller's field.
//
// Tolerance: tol = max(1, max |entry|) * max(128 n eps, 1e-9). Eigenvalues
// come from a bounded classical Jacobi iteration on a symmetrised copy.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "validate/field_error.hpp"

namespace veldrian_core::validate {

// Fixed sizes, row-major. Instances exist for N = 3, 6, 7, 8 and 9 only.
// Refusals: NonFinite ("{field} is not a finite number") for a NaN or
// infinite entry; NotPositive ("{field} must be positive") for an asymmetry
// beyond tol or an eigenvalue below -tol.
template <std::size_t N>
std::expected<void, FieldError> validate_covariance_psd(const std::array<std::array<double, N>, N>& matrix,
                                                        const char* field);

extern template std::expected<void, FieldError> validate_covariance_psd<3>(
    const std::array<std::array<double, 3>, 3>&, const char*);
extern template std::expected<void, FieldError> validate_covariance_psd<6>(
    const std::array<std::array<double, 6>, 6>&, const char*);
extern template std::expected<void, FieldError> validate_covariance_psd<7>(
    const std::array<std::array<double, 7>, 7>&, const char*);
extern template std::expected<void, FieldError> validate_covariance_psd<8>(
    const std::array<std::array<double, 8>, 8>&, const char*);
extern template std::expected<void, FieldError> validate_covariance_psd<9>(
    const std::array<std::array<double, 9>, 9>&, const char*);

// A square matrix of any size given as n rows. The same refusals as above;
// in addition a row shorter than n (entries the test would have to read
// but cannot) is refused as Missing, after the finiteness check. Entries
// beyond column n of a longer row count for finiteness and scale only.
std::expected<void, FieldError> validate_covariance_psd_rows(std::span<const std::vector<double>> rows,
                                                             const char* field);

// The same test of an n by n row-major matrix, with `work` (grown to n * n
// values, contents unspecified) in place of a working buffer of its own.
std::expected<void, FieldError> validate_covariance_psd_flat(std::span<const double> matrix, std::size_t n,
                                                             const char* field, std::vector<double>& work);

// The tolerance the test applies to an n by n matrix whose entries are
// `entries` (all finite): max(1, max |entry|) * max(128 max(n, 1) eps, 1e-9).
// Exposed so that callers reporting asymmetry separately use the same bound.
double covariance_tolerance(std::span<const double> entries, std::size_t n);

}  // namespace veldrian_core::validate
