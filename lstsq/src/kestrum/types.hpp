#pragma once

// The records that pass into and out of the trust-region-reflective solver:
// options, result, the solver's error and the error of a numeric backend.
// All are plain values; errors are returned, never printed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrum::trf {

// The loss selector; the enumerator order is its numeric code.
enum class LossKind : std::uint8_t { Linear, SoftL1, Huber, Cauchy, Arctan };

// Parameter scaling: 1.0 for every parameter, a per-parameter sequence, or
// the Jacobian's column norms recomputed after every accepted step.
struct XScale {
    enum class Kind : std::uint8_t { One, Array, Jac };
    Kind kind = Kind::One;
    std::vector<double> values;  // Array only

    static XScale one() { return {}; }
    static XScale jac() { return {Kind::Jac, {}}; }
    static XScale array(std::vector<double> v) { return {Kind::Array, std::move(v)}; }
};

struct TrfOptions {
    std::optional<std::size_t> max_nfev;  // absent: 100 * n; present and 0: refused
    XScale x_scale;
    double ftol = 1e-8;
    double xtol = 1e-8;
    double gtol = 1e-10;
    double f_scale = 1.0;  // ignored by the linear loss
    LossKind loss = LossKind::Linear;
};

struct TrfResult {
    std::vector<double> x;
    std::vector<double> fun;   // residuals at x, not rescaled by the loss
    std::vector<double> jac;   // m x n row-major (rescaled for a robust loss)
    std::vector<double> grad;  // J^T f of the (rescaled) system
    double cost = 0.0;
    double optimality = 0.0;   // largest |grad_j| at the final check
    std::size_t nfev = 0;
    std::size_t njev = 0;
    std::int32_t status = 0;   // 0 budget, 1 gtol, 2 ftol, 3 xtol, 4 ftol and xtol
};

struct BackendError {
    enum class Kind : std::uint8_t { Failed, BadDimensions };
    Kind kind = Kind::Failed;
    std::string message;  // Failed
    std::size_t expected_m = 0;
    std::size_t expected_n = 0;
    std::size_t got = 0;

    static BackendError failed(std::string text) { return {Kind::Failed, std::move(text), 0, 0, 0}; }
    static BackendError bad_dimensions(std::size_t m, std::size_t n, std::size_t got) {
        return {Kind::BadDimensions, {}, m, n, got};
    }
    std::string text() const;
};

struct TrfError {
    enum class Kind : std::uint8_t {
        EmptyResidual,
        EmptyParameters,
        NonFiniteX0,
        NonFiniteInitialResiduals,
        Underdetermined,
        SizeOverflow,
        DegreeOverflow,
        ZeroMaxNfev,
        InvalidFScale,
        XScaleLength,
        InvalidXScale,
        JacobianLength,
        ResidualLength,
        LengthMismatch,
        InvalidSvdOutput,
        Backend,
    };
    Kind kind = Kind::EmptyResidual;
    std::size_t m = 0;         // Underdetermined, SizeOverflow
    std::size_t n = 0;         // Underdetermined, SizeOverflow
    std::size_t degree = 0;    // DegreeOverflow
    std::size_t index = 0;     // InvalidXScale
    double value = 0.0;        // InvalidFScale, InvalidXScale
    std::size_t expected = 0;  // XScaleLength, JacobianLength, ResidualLength, LengthMismatch
    std::size_t got = 0;       // same
    const char* what = "";     // LengthMismatch
    std::string message;       // InvalidSvdOutput
    BackendError backend;      // Backend

    static TrfError of(Kind k) {
        TrfError e;
        e.kind = k;
        return e;
    }
    static TrfError sizes(Kind k, std::size_t m, std::size_t n) {
        TrfError e = of(k);
        e.m = m;
        e.n = n;
        return e;
    }
    static TrfError lengths(Kind k, std::size_t expected, std::size_t got) {
        TrfError e = of(k);
        e.expected = expected;
        e.got = got;
        return e;
    }
    static TrfError length_mismatch(const char* what, std::size_t expected, std::size_t got) {
        TrfError e = lengths(Kind::LengthMismatch, expected, got);
        e.what = what;
        return e;
    }
    static TrfError invalid_svd_output(std::string text) {
        TrfError e = of(Kind::InvalidSvdOutput);
        e.message = std::move(text);
        return e;
    }
    static TrfError from_backend(BackendError b) {
        TrfError e = of(Kind::Backend);
        e.backend = std::move(b);
        return e;
    }

    std::string text() const;
};

}  // namespace kestrum::trf
