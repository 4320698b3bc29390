#pragma once

// Numeric backends of the trust-region solver and the dispatch helpers that
// ask a backend first and fall back to the native kernels.
//
// A backend must provide a thin SVD; every other operation may be declined
// (an empty optional), in which case the native kernel of parity.hpp runs.
// One backend value is shared by concurrent solves (the drop-one sweep), so
// every implementation must be safe to call from several threads at once.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "types.hpp"

namespace kestrum::trf {

struct SvdOutput {
    std::vector<double> u;   // m x k, row-major
    std::vector<double> s;   // k, descending
    std::vector<double> vt;  // k x n, row-major
};

// An operation's answer: nothing when the backend does not provide it.
template <typename T>
using Answer = std::optional<std::expected<T, BackendError>>;

class HostNumerics {
public:
    virtual ~HostNumerics() = default;

    virtual std::expected<SvdOutput, BackendError> svd(std::span<const double> a, std::size_t m,
                                                       std::size_t n) const = 0;
    virtual Answer<double> dot(std::span<const double> x, std::span<const double> y) const;
    // a is row-major rows x cols; a^T x (cols values) or a x (rows values).
    virtual Answer<std::vector<double>> fortran_matvec(std::span<const double> a, std::size_t rows,
                                                       std::size_t cols, std::span<const double> x,
                                                       bool transpose) const;
    virtual Answer<std::vector<double>> row_major_matvec(std::span<const double> a, std::size_t rows,
                                                         std::size_t cols, std::span<const double> x,
                                                         bool transpose) const;
    virtual Answer<std::vector<double>> power(std::span<const double> values, double exponent) const;
    virtual Answer<double> power_scalar(double base, double exponent) const;
    virtual Answer<double> log1p(double x) const;
    virtual Answer<double> atan(double x) const;
};

// The package's default backend: SVD from the library's dense linear
// algebra, everything else native.
class NativeThinSvd final : public HostNumerics {
public:
    std::expected<SvdOutput, BackendError> svd(std::span<const double> a, std::size_t m,
                                               std::size_t n) const override;
};

// ---- Dispatch helpers ------------------------------------------------------
// Each asks `numerics` (which may be null) first; a backend error becomes
// TrfError::Backend and an answer of the wrong length InvalidSvdOutput.

double native_dot(std::span<const double> x, std::span<const double> y);
std::expected<double, TrfError> dot_with_host(std::span<const double> x, std::span<const double> y,
                                              const HostNumerics* numerics);
std::expected<double, TrfError> norm_with_host(std::span<const double> v, const HostNumerics* numerics);
std::expected<double, TrfError> half_dot_with_host(std::span<const double> a, std::span<const double> b,
                                                   const HostNumerics* numerics);
std::expected<std::vector<double>, TrfError> compute_grad_with_host(std::span<const double> j,
                                                                    std::span<const double> f, std::size_t m,
                                                                    std::size_t n,
                                                                    const HostNumerics* numerics);
std::expected<std::vector<double>, TrfError> u_transpose_dot_f_with_host(std::span<const double> u,
                                                                         std::span<const double> f,
                                                                         std::size_t m, std::size_t n,
                                                                         const HostNumerics* numerics);
std::expected<double, TrfError> evaluate_quadratic_with_host(std::span<const double> j_h,
                                                             std::span<const double> g_h,
                                                             std::span<const double> s, std::size_t m,
                                                             std::size_t n, const HostNumerics* numerics);
// -V t with V = (V^T)^T, V^T row-major n x n.
std::expected<std::vector<double>, TrfError> neg_v_dot_maybe(std::span<const double> t,
                                                             std::span<const double> vt, std::size_t n,
                                                             const HostNumerics* numerics);
std::expected<void, TrfError> validate_svd_output(const SvdOutput& svd, std::size_t m, std::size_t n);

}  // namespace kestrum::trf

namespace veldrian_core::astro::math::portable {

// The core's bit-reproducible backend: the portable thin SVD and the
// library's own elementary functions; products and norms run natively,
// whose order is fixed.
class PortableNumerics final : public kestrum::trf::HostNumerics {
public:
    std::expected<kestrum::trf::SvdOutput, kestrum::trf::BackendError> svd(std::span<const double> a,
                                                                           std::size_t m,
                                                                           std::size_t n) const override;
    kestrum::trf::Answer<std::vector<double>> power(std::span<const double> values, double exponent) const override;
    kestrum::trf::Answer<double> power_scalar(double base, double exponent) const override;
    kestrum::trf::Answer<double> log1p(double x) const override;
    kestrum::trf::Answer<double> atan(double x) const override;
};

}  // namespace veldrian_core::astro::math::portable
