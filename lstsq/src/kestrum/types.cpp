/*
 * Turns the two error records into one-line messages by switching on their kind. Each message
 * reads just the fields that its kind uses, so a field left at its default never shows. A solver
 * error that wraps a backend error puts that error's own text after a prefix.
 */
#include "types.hpp"

#include <limits>

#include "error/text_forms.hpp"

namespace kestrum::trf {

namespace {
std::string num(std::size_t v) { return std::to_string(v); }
}  // namespace

std::string BackendError::text() const {
    if (kind == Kind::Failed) return "host numerics backend failed: " + message;
    std::size_t product = 0;
    // The product saturates instead of wrapping. With a 64-bit size, 4294967296 x 4294967296 would
    // wrap to 0 and the message would contradict itself; it prints the largest size instead.
    if (__builtin_mul_overflow(expected_m, expected_n, &product)) product = std::numeric_limits<std::size_t>::max();
    return "SVD input has length " + num(got) + ", expected " + num(expected_m) + "x" + num(expected_n) + " = " +
           num(product);
}

std::string TrfError::text() const {
    using veldrian_core::error::debug_f64;
    switch (kind) {
        case Kind::EmptyResidual: return "residual vector is empty (m == 0)";
        case Kind::EmptyParameters: return "parameter vector x0 is empty (n == 0)";
        case Kind::NonFiniteX0: return "x0 contains a non-finite (NaN/Inf) entry";
        case Kind::NonFiniteInitialResiduals: return "residuals are not finite at the initial point";
        case Kind::Underdetermined:
            return "m < n: dense exact trust-region requires m >= n, got m=" + num(m) + ", n=" + num(n);
        case Kind::SizeOverflow: return "problem size m*n overflows usize: m=" + num(m) + ", n=" + num(n);
        case Kind::DegreeOverflow:
            return "polynomial coefficient count degree+1 overflows usize: degree=" + num(degree);
        case Kind::ZeroMaxNfev: return "max_nfev must be None or a positive integer, got Some(0)";
        case Kind::InvalidFScale: return "f_scale must be finite and > 0 for a robust loss, got " + debug_f64(value);
        case Kind::XScaleLength: return "x_scale has length " + num(got) + ", expected " + num(expected);
        case Kind::InvalidXScale:
            return "x_scale[" + num(index) + "] must be finite and > 0, got " + debug_f64(value);
        case Kind::JacobianLength: return "Jacobian has length " + num(got) + ", expected m*n = " + num(expected);
        case Kind::ResidualLength:
            return "residual callback returned length " + num(got) + ", expected m = " + num(expected);
        // The label is a plain C string, so it becomes a std::string first; two character pointers
        // cannot be joined with +.
        case Kind::LengthMismatch: return std::string(what) + " has length " + num(got) + ", expected " + num(expected);
        case Kind::InvalidSvdOutput: return "invalid SVD output: " + message;
        case Kind::Backend: return "host numerics backend error: " + backend.text();
    }
    // Reached only if the kind holds a value outside the enumerators; the text is then empty.
    return {};
}

}  // namespace kestrum::trf
