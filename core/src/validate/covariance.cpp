#include "validate/covariance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "interrupt/paced.hpp"

namespace veldrian_core::validate {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

double tolerance_for(double scale, std::size_t n) {
    const double factor = 128.0 * static_cast<double>(std::max<std::size_t>(n, 1)) * kEps;
    return scale * std::max(factor, 1e-9);
}

// The symmetrised entry. The plain mean is the rule; only when the sum
// overflows (entries near the largest double) are the halves added instead,
// so that a finite matrix never turns into infinities here.
double mean_of(double a, double b) {
    const double mean = (a + b) / 2.0;
    if (std::isfinite(mean)) {
        return mean;
    }
    return a / 2.0 + b / 2.0;
}

template <typename At>
bool symmetric_within(At at, std::size_t n, double tol) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!(std::fabs(at(i, j) - at(j, i)) <= tol)) {
                return false;
            }
        }
    }
    return true;
}

// A sufficient test that costs n^3/6 instead of the Jacobi iteration's
// O(n^4): a square-root factorisation of the symmetrised matrix with every
// pivot positive bounds its smallest eigenvalue below by a few n eps |A|,
// and the Jacobi diagonal of such a matrix stays within its own rounding
// drift of that bound, far inside -tol (tol >= 1e-9 max(1, |A|)). So a
// success here is exactly a pass of the full test; a failure decides
// nothing and the full test runs. The bound on the drift (at most 16 n^2
// rotations of a few eps |A| each, |A| <= n max|entry|) stays below 1e-9
// for n up to 32, where the shortcut applies. `l` holds n * n values.
constexpr std::size_t kCholeskyShortcutMaxN = 32;
template <typename At>
bool cholesky_positive(At at, std::size_t n, double* l) {
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = j; i < n; ++i) {
            double sum = i == j ? at(i, i) : mean_of(at(i, j), at(j, i));
            for (std::size_t k = 0; k < j; ++k) sum -= l[i * n + k] * l[j * n + k];
            if (i == j) {
                if (!(sum > 0.0) || !std::isfinite(sum)) {
                    return false;
                }
                l[j * n + j] = std::sqrt(sum);
            } else {
                l[i * n + j] = sum / l[j * n + j];
            }
        }
    }
    return true;
}

// Symmetry, then the bounded Jacobi iteration on the n by n row-major
// working buffer `a`, which the caller has sized. `at(i, j)` reads the
// caller's matrix.
template <typename At>
bool symmetric_and_psd(At at, std::size_t n, double tol, std::size_t rotation_limit, double* a) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!(std::fabs(at(i, j) - at(j, i)) <= tol)) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        a[i * n + i] = at(i, i);
        for (std::size_t j = i + 1; j < n; ++j) {
            const double v = mean_of(at(i, j), at(j, i));
            a[i * n + j] = v;
            a[j * n + i] = v;
        }
    }

    // Each rotation scans the n^2 entries for its pivot, and hundreds of rows
    // take millions of rotations: the caller's interrupt check is polled
    // every million entries scanned.
    interrupt::Paced paced(std::size_t{1} << 20);
    for (std::size_t rotations = 0; rotations < rotation_limit; ++rotations) {
        paced.done(n * n);
        double best = 0.0;
        std::size_t p = 0;
        std::size_t q = 0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                const double magnitude = std::fabs(a[i * n + j]);
                if (magnitude > best) {
                    best = magnitude;
                    p = i;
                    q = j;
                }
            }
        }
        // No pivot was found at all when every magnitude is within tol
        // (or there is no off-diagonal entry); only then is (p, q) unset.
        if (best <= tol) {
            break;
        }
        const double apq = a[p * n + q];
        if (apq == 0.0) {
            break;
        }
        const double app = a[p * n + p];
        const double aqq = a[q * n + q];
        const double theta = (aqq - app) / (2.0 * apq);
        const double root = std::sqrt(theta * theta + 1.0);
        const double t = theta >= 0.0 ? 1.0 / (theta + root) : -1.0 / (root - theta);
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == p || k == q) {
                continue;
            }
            const double akp = a[k * n + p];
            const double akq = a[k * n + q];
            const double new_kp = c * akp - s * akq;
            const double new_kq = s * akp + c * akq;
            a[k * n + p] = new_kp;
            a[p * n + k] = new_kp;
            a[k * n + q] = new_kq;
            a[q * n + k] = new_kq;
        }
        a[p * n + p] = c * c * app - 2.0 * s * c * apq + s * s * aqq;
        a[q * n + q] = s * s * app + 2.0 * s * c * apq + c * c * aqq;
        a[p * n + q] = 0.0;
        a[q * n + p] = 0.0;
    }

    for (std::size_t i = 0; i < n; ++i) {
        // Written so that an estimate that is not a number (only reachable
        // when the iteration overflows) is refused rather than accepted.
        if (!(a[i * n + i] >= -tol)) {
            return false;
        }
    }
    return true;
}

}  // namespace

double covariance_tolerance(std::span<const double> entries, std::size_t n) {
    double scale = 1.0;
    for (double v : entries) {
        scale = std::max(scale, std::fabs(v));
    }
    return tolerance_for(scale, n);
}

template <std::size_t N>
std::expected<void, FieldError> validate_covariance_psd(const std::array<std::array<double, N>, N>& matrix,
                                                        const char* field) {
    double scale = 1.0;
    for (const auto& row : matrix) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return std::unexpected(FieldError::non_finite(field));
            }
            scale = std::max(scale, std::fabs(v));
        }
    }
    const double tol = tolerance_for(scale, N);
    std::array<double, N * N> work{};
    const auto at = [&](std::size_t i, std::size_t j) { return matrix[i][j]; };
    if (!symmetric_and_psd(at, N, tol, 16 * N * N, work.data())) {
        return std::unexpected(FieldError::not_positive(field));
    }
    return {};
}

template std::expected<void, FieldError> validate_covariance_psd<3>(const std::array<std::array<double, 3>, 3>&,
                                                                    const char*);
template std::expected<void, FieldError> validate_covariance_psd<6>(const std::array<std::array<double, 6>, 6>&,
                                                                    const char*);
template std::expected<void, FieldError> validate_covariance_psd<7>(const std::array<std::array<double, 7>, 7>&,
                                                                    const char*);
template std::expected<void, FieldError> validate_covariance_psd<8>(const std::array<std::array<double, 8>, 8>&,
                                                                    const char*);
template std::expected<void, FieldError> validate_covariance_psd<9>(const std::array<std::array<double, 9>, 9>&,
                                                                    const char*);

std::expected<void, FieldError> validate_covariance_psd_rows(std::span<const std::vector<double>> rows,
                                                             const char* field) {
    const std::size_t n = rows.size();
    double scale = 1.0;
    for (const auto& row : rows) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return std::unexpected(FieldError::non_finite(field));
            }
            scale = std::max(scale, std::fabs(v));
        }
    }
    for (const auto& row : rows) {
        if (row.size() < n) {
            return std::unexpected(FieldError::missing(field));
        }
    }
    const double tol = tolerance_for(scale, n);
    const std::size_t limit = std::max<std::size_t>(16 * n * n, 32);
    std::vector<double> work(n * n);
    const auto at = [&](std::size_t i, std::size_t j) { return rows[i][j]; };
    if (n <= kCholeskyShortcutMaxN && symmetric_within(at, n, tol) && cholesky_positive(at, n, work.data())) {
        return {};
    }
    if (!symmetric_and_psd(at, n, tol, limit, work.data())) {
        return std::unexpected(FieldError::not_positive(field));
    }
    return {};
}

std::expected<void, FieldError> validate_covariance_psd_flat(std::span<const double> matrix, std::size_t n,
                                                             const char* field, std::vector<double>& work) {
    double scale = 1.0;
    for (double v : matrix) {
        if (!std::isfinite(v)) {
            return std::unexpected(FieldError::non_finite(field));
        }
        scale = std::max(scale, std::fabs(v));
    }
    const double tol = tolerance_for(scale, n);
    const std::size_t limit = std::max<std::size_t>(16 * n * n, 32);
    if (work.size() < n * n) work.resize(n * n);
    const auto at = [&](std::size_t i, std::size_t j) { return matrix[i * n + j]; };
    if (n <= kCholeskyShortcutMaxN && symmetric_within(at, n, tol) && cholesky_positive(at, n, work.data())) {
        return {};
    }
    if (!symmetric_and_psd(at, n, tol, limit, work.data())) {
        return std::unexpected(FieldError::not_positive(field));
    }
    return {};
}

}  // namespace veldrian_core::validate
