/*
 * Routes the solver's linear algebra either to an optional backend or to built-in kernels, and
 * turns failures into solver errors. The *_with_host helpers ask the backend first when there is
 * one and use the parity kernels when it declines; a backend error is returned, not replaced by
 * the fallback. Vector answers are checked for length before use. The file also holds two SVD
 * routes: NativeThinSvd shrinks tall matrices by a QR step before decomposing them, while
 * PortableNumerics decomposes its input directly. Nothing here keeps state between calls.
 */
#include "numerics.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "astro/math/elementary.hpp"
#include "astro/math/portable.hpp"
#include "parity.hpp"

namespace kestrum::trf {

// An empty optional means that the backend declines, which differs from an answer holding an
// error. These defaults let a backend override just the operations it supplies, and callers then
// do the arithmetic themselves.
Answer<double> HostNumerics::dot(std::span<const double>, std::span<const double>) const { return std::nullopt; }
Answer<std::vector<double>> HostNumerics::fortran_matvec(std::span<const double>, std::size_t, std::size_t,
                                                         std::span<const double>, bool) const {
    return std::nullopt;
}
Answer<std::vector<double>> HostNumerics::row_major_matvec(std::span<const double>, std::size_t, std::size_t,
                                                           std::span<const double>, bool) const {
    return std::nullopt;
}
Answer<std::vector<double>> HostNumerics::power(std::span<const double>, double) const { return std::nullopt; }
Answer<double> HostNumerics::power_scalar(double, double) const { return std::nullopt; }
Answer<double> HostNumerics::log1p(double) const { return std::nullopt; }
Answer<double> HostNumerics::atan(double) const { return std::nullopt; }

namespace {

std::expected<SvdOutput, BackendError> portable_svd(std::span<const double> a, std::size_t m, std::size_t n) {
    std::size_t len = 0;
    // Overflow is tested first because a wrapped product could pass the size test: with a 64-bit
    // size_t, 2^32 x 2^32 wraps to 0 and would match an empty span.
    if (__builtin_mul_overflow(m, n, &len) || len != a.size()) {
        return std::unexpected(BackendError::bad_dimensions(m, n, a.size()));
    }
    auto svd = veldrian_core::astro::math::portable::thin_svd(a, m, n);
    if (!svd) return std::unexpected(BackendError::failed(svd.error()));
    return SvdOutput{std::move(svd->u), std::move(svd->s), std::move(svd->vt)};
}

std::string len_text(const char* head, std::size_t got, std::size_t expected) {
    return std::string(head) + std::to_string(got) + ", expected " + std::to_string(expected);
}

// Unwraps a backend's vector and insists on its exact length. The answer must not be empty: it is
// dereferenced without a test, so callers check for a declined operation first.
std::expected<std::vector<double>, TrfError> checked_vector(Answer<std::vector<double>> answer, std::size_t expected,
                                                            const char* head) {
    auto& r = *answer;
    if (!r) return std::unexpected(TrfError::from_backend(std::move(r.error())));
    if (r->size() != expected) return std::unexpected(TrfError::invalid_svd_output(len_text(head, r->size(), expected)));
    return std::move(*r);
}

std::string dot_mismatch(std::size_t a, std::size_t b) {
    return "BLAS dot length mismatch " + std::to_string(a) + " vs " + std::to_string(b);
}

}  // namespace

namespace {

// Thin SVD of a tall matrix through a Householder QR: A = Q R, then the
// small n x n factor R is decomposed, U = Q U_R. The one-sided Jacobi
// rotations then run over n rows instead of m, which keeps the per-iteration
// cost of a solve near one pass over the Jacobian.
std::expected<SvdOutput, BackendError> qr_then_svd(std::span<const double> a, std::size_t m, std::size_t n) {
    // Checked up front because a single NaN or infinity would spread through the reflectors into
    // the later columns.
    for (double v : a) {
        if (!std::isfinite(v)) return std::unexpected(BackendError::failed("SVD input is not finite"));
    }
    // Column-major working copy; reflector k is stored in column k below the
    // diagonal with its leading entry in `head`.
    std::vector<double> w(m * n);
    // After this copy each matrix column is contiguous, so the inner loops below walk memory in
    // order. The caller has already verified that m * n does not overflow and equals the size of
    // a.
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) w[j * m + i] = a[i * n + j];
    }
    // The diagonal slot of w is needed for R, so the first entry of each reflector has to live
    // here instead.
    std::vector<double> head(n, 0.0);
    std::vector<double> tau(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        double* col = w.data() + k * m;
        double norm2 = 0.0;
        // Only rows k and below count: the rows above already hold finished entries of R.
        for (std::size_t i = k; i < m; ++i) norm2 = norm2 + col[i] * col[i];
        const double norm = std::sqrt(norm2);
        if (norm == 0.0) continue;  // tau stays 0: the reflector is the identity
        // alpha takes the sign opposite to col[k], so the subtraction for v0 adds magnitudes and
        // loses no digits. For the column (3, 4), norm = 5, alpha = -5, v0 = 8, vtv = 64 + 16 = 80
        // and tau = 0.025, and the reflector maps the column to (-5, 0).
        const double alpha = col[k] >= 0.0 ? -norm : norm;
        const double v0 = col[k] - alpha;
        // v = (v0, col[k+1..]), H = I - tau v v^T with tau = 2 / (v^T v).
        double vtv = v0 * v0;
        for (std::size_t i = k + 1; i < m; ++i) vtv = vtv + col[i] * col[i];
        tau[k] = 2.0 / vtv;
        head[k] = v0;
        // Overwrites the diagonal with R's entry, which is possible only now that v0 has been
        // taken from it. The entries below stay as they are and serve as the tail of the
        // reflector.
        col[k] = alpha;
        // Applies the reflector to the remaining columns without forming H: d is v^T c, and f * v
        // is then subtracted. d has to be complete before cj[k] changes, since it reads the old
        // value.
        for (std::size_t j = k + 1; j < n; ++j) {
            double* cj = w.data() + j * m;
            double d = v0 * cj[k];
            for (std::size_t i = k + 1; i < m; ++i) d = d + col[i] * cj[i];
            const double f = tau[k] * d;
            cj[k] = cj[k] - f * v0;
            for (std::size_t i = k + 1; i < m; ++i) cj[i] = cj[i] - f * col[i];
        }
    }
    std::vector<double> r(n * n, 0.0);  // row-major upper triangle
    for (std::size_t i = 0; i < n; ++i) {
        // Starts at j = i because the part of w below the diagonal holds reflector tails, not
        // entries of R.
        for (std::size_t j = i; j < n; ++j) r[i * n + j] = w[j * m + i];
    }
    // Q has orthonormal columns, so R shares its singular values and right singular vectors with
    // A. That is why s and vt are returned unchanged and only U needs more work.
    auto small = veldrian_core::astro::math::portable::thin_svd(r, n, n);
    if (!small) return std::unexpected(BackendError::failed(small.error()));
    // U = Q [U_R; 0], applying the reflectors in reverse order to each column.
    std::vector<double> u(m * n, 0.0);
    std::vector<double> c(m);
    for (std::size_t col_j = 0; col_j < n; ++col_j) {
        // c is reused for every column, and the previous pass left values in rows n to m - 1 that
        // must be zero before Q is applied.
        std::fill(c.begin(), c.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) c[i] = small->u[i * n + col_j];
        // Q is H0 H1 ... H(n-1), so the last reflector acts first. The decrement inside the test
        // lets the unsigned index reach 0 without wrapping: n = 3 visits 2, 1, 0.
        for (std::size_t kk = n; kk-- > 0;) {
            // A zero tau marks a column whose norm was 0 in the factorization, where no reflector
            // was stored.
            if (tau[kk] == 0.0) continue;
            const double* col = w.data() + kk * m;
            double d = head[kk] * c[kk];
            for (std::size_t i = kk + 1; i < m; ++i) d = d + col[i] * c[i];
            const double f = tau[kk] * d;
            c[kk] = c[kk] - f * head[kk];
            for (std::size_t i = kk + 1; i < m; ++i) c[i] = c[i] - f * col[i];
        }
        for (std::size_t i = 0; i < m; ++i) u[i * n + col_j] = c[i];
    }
    return SvdOutput{std::move(u), std::move(small->s), std::move(small->vt)};
}

}  // namespace

// Checks the shape once for both routes. The QR route depends on that and on m > n >= 1, because
// it indexes m rows in each of n columns and allocates m * n entries without checks of its own.
std::expected<SvdOutput, BackendError> NativeThinSvd::svd(std::span<const double> a, std::size_t m,
                                                          std::size_t n) const {
    std::size_t len = 0;
    if (__builtin_mul_overflow(m, n, &len) || len != a.size()) {
        return std::unexpected(BackendError::bad_dimensions(m, n, a.size()));
    }
    // Wide or square input gains nothing from the reduction.
    if (m <= n || n == 0) return portable_svd(a, m, n);
    return qr_then_svd(a, m, n);
}

double native_dot(std::span<const double> x, std::span<const double> y) { return parity::dot(x, y); }

// Does not compare the two lengths itself; the callers here that pass two different vectors do so
// beforehand.
std::expected<double, TrfError> dot_with_host(std::span<const double> x, std::span<const double> y,
                                              const HostNumerics* numerics) {
    if (numerics) {
        if (auto answer = numerics->dot(x, y)) {
            if (!*answer) return std::unexpected(TrfError::from_backend(std::move(answer->error())));
            return **answer;
        }
    }
    return parity::dot(x, y);
}

// The root is taken here even when a backend supplies the dot product, so the backend affects the
// norm only through v^T v.
std::expected<double, TrfError> norm_with_host(std::span<const double> v, const HostNumerics* numerics) {
    auto d = dot_with_host(v, v, numerics);
    if (!d) return std::unexpected(std::move(d.error()));
    return std::sqrt(*d);
}

std::expected<double, TrfError> half_dot_with_host(std::span<const double> a, std::span<const double> b,
                                                   const HostNumerics* numerics) {
    // Lengths are compared before the backend is asked, so a mismatch gives the same error with or
    // without one.
    if (a.size() != b.size()) return std::unexpected(TrfError::invalid_svd_output(dot_mismatch(a.size(), b.size())));
    auto d = dot_with_host(a, b, numerics);
    if (!d) return std::unexpected(std::move(d.error()));
    // Halving comes after the sum: for a = b = (3, 4) the result is 25 * 0.5 = 12.5.
    return *d * 0.5;
}

// Computes J^T f, so the answer must have n entries, one per parameter, and not m.
std::expected<std::vector<double>, TrfError> compute_grad_with_host(std::span<const double> j,
                                                                    std::span<const double> f, std::size_t m,
                                                                    std::size_t n, const HostNumerics* numerics) {
    if (numerics) {
        if (auto answer = numerics->fortran_matvec(j, m, n, f, true)) {
            return checked_vector(std::move(answer), n, "BLAS transpose matvec returned length ");
        }
    }
    return parity::gradient(j, f, m, n);
}

// Uses the row-major product, whereas the gradient uses the Fortran one. They are separate backend
// operations, so a backend may answer one and decline the other.
std::expected<std::vector<double>, TrfError> u_transpose_dot_f_with_host(std::span<const double> u,
                                                                         std::span<const double> f, std::size_t m,
                                                                         std::size_t n,
                                                                         const HostNumerics* numerics) {
    if (numerics) {
        if (auto answer = numerics->row_major_matvec(u, m, n, f, true)) {
            return checked_vector(std::move(answer), n, "BLAS U transpose matvec returned length ");
        }
    }
    return parity::transposed_product(u, m, n, f);
}

// Value of the quadratic model g^T s + 0.5 * |J s|^2 for a step s. It forms J s first and never
// J^T J. For J = (2), g = (-4) and s = (1), J s = 2, so the value is -4 + 0.5 * 4 = -2, a
// predicted decrease.
std::expected<double, TrfError> evaluate_quadratic_with_host(std::span<const double> j_h,
                                                             std::span<const double> g_h, std::span<const double> s,
                                                             std::size_t m, std::size_t n,
                                                             const HostNumerics* numerics) {
    std::vector<double> js;
    Answer<std::vector<double>> answer;
    if (numerics) answer = numerics->fortran_matvec(j_h, m, n, s, false);
    // The answer is empty both when there is no backend and when the backend declines, so the
    // single else branch covers both cases.
    if (answer) {
        auto checked = checked_vector(std::move(answer), m, "BLAS matvec returned length ");
        if (!checked) return std::unexpected(std::move(checked.error()));
        js = std::move(*checked);
    } else {
        js = parity::product(j_h, m, n, s);
    }
    auto q = dot_with_host(js, js, numerics);
    if (!q) return std::unexpected(std::move(q.error()));
    // J s pairs only with itself and needs no such test, but s and g_h come from the caller
    // separately.
    if (s.size() != g_h.size()) {
        return std::unexpected(TrfError::invalid_svd_output(dot_mismatch(s.size(), g_h.size())));
    }
    auto l = dot_with_host(s, g_h, numerics);
    if (!l) return std::unexpected(std::move(l.error()));
    return *l + *q * 0.5;
}

// Computes -V t. The matrix at hand is V^T, so the transposed product is requested to get V.
std::expected<std::vector<double>, TrfError> neg_v_dot_maybe(std::span<const double> t, std::span<const double> vt,
                                                             std::size_t n, const HostNumerics* numerics) {
    std::vector<double> y;
    Answer<std::vector<double>> answer;
    if (numerics) answer = numerics->row_major_matvec(vt, n, n, t, true);
    if (answer) {
        auto checked = checked_vector(std::move(answer), n, "BLAS V matvec returned length ");
        if (!checked) return std::unexpected(std::move(checked.error()));
        y = std::move(*checked);
    } else {
        y = parity::transposed_product(vt, n, n, t);
    }
    // The sign is flipped after the product, which adds no rounding because negating a double is
    // exact.
    for (double& v : y) v = -v;
    return y;
}

// Accepts only thin shapes, by exact length: m = 5 and n = 2 need 10 entries in U, 2 in s and 4 in
// VT, so a full 5 x 5 U is rejected. Run it before indexing an SVD that came from a backend.
std::expected<void, TrfError> validate_svd_output(const SvdOutput& svd, std::size_t m, std::size_t n) {
    if (svd.u.size() != m * n) return std::unexpected(TrfError::invalid_svd_output(len_text("U has length ", svd.u.size(), m * n)));
    if (svd.s.size() != n) return std::unexpected(TrfError::invalid_svd_output(len_text("s has length ", svd.s.size(), n)));
    if (svd.vt.size() != n * n) {
        return std::unexpected(TrfError::invalid_svd_output(len_text("VT has length ", svd.vt.size(), n * n)));
    }
    return {};
}

}  // namespace kestrum::trf

namespace veldrian_core::astro::math::portable {

using kestrum::trf::Answer;
using kestrum::trf::BackendError;
using kestrum::trf::SvdOutput;

// Skips the QR reduction of NativeThinSvd, so for tall input the two may differ in the last bits
// or in the signs of singular vectors.
std::expected<SvdOutput, BackendError> PortableNumerics::svd(std::span<const double> a, std::size_t m,
                                                             std::size_t n) const {
    return kestrum::trf::portable_svd(a, m, n);
}

// Always answers, and with one value per input, so loss::host_power never falls back to std::pow
// when given this backend.
Answer<std::vector<double>> PortableNumerics::power(std::span<const double> values, double exponent) const {
    std::vector<double> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = veldrian_core::astro::math::pow(values[i], exponent);
    return out;
}

Answer<double> PortableNumerics::power_scalar(double base, double exponent) const {
    return veldrian_core::astro::math::pow(base, exponent);
}

// This and atan below always answer as well, which keeps the Cauchy and Arctan losses off the
// standard library's versions whenever this backend is passed.
Answer<double> PortableNumerics::log1p(double x) const { return veldrian_core::astro::math::log1p(x); }

Answer<double> PortableNumerics::atan(double x) const { return veldrian_core::astro::math::atan(x); }

}  // namespace veldrian_core::astro::math::portable
