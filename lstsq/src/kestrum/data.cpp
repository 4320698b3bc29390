/*
 * Evaluates linear, polynomial and exponential residuals as model minus data and hands them to the
 * trust-region solver. The variant held by the residual object picks the formula, both in the size
 * check and in the evaluation. The solve entry points run the size check first, because the
 * evaluation then indexes its arrays unchecked on each call of the solver.
 */
#include "data.hpp"

#include <cmath>
#include <limits>

namespace kestrum::data {

using trf::TrfError;

void BuiltinResidual::eval_residual(std::span<const double> x, std::vector<double>& out) const {
    out.clear();
    if (const auto* lin = std::get_if<LinearData>(&data_)) {
        const std::size_t n = lin->n;
        out.reserve(lin->b.size());
        for (std::size_t i = 0; i < lin->b.size(); ++i) {
            double acc = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                const double p = lin->a[i * n + j] * x[j];
                acc = acc + p;
            }
            out.push_back(acc - lin->b[i]);
        }
    } else if (const auto* poly = std::get_if<PolynomialData>(&data_)) {
        out.reserve(poly->t.size());
        for (std::size_t i = 0; i < poly->t.size(); ++i) {
            const double t = poly->t[i];
            // Horner's scheme from the highest coefficient down. For x = (1, 2, 3) and t = 2, e
            // goes 3, then 2*3 + 2 = 8, then 2*8 + 1 = 17. The loop stops at k = 1, so the
            // unsigned counter never wraps, and degree 0 leaves e = x[0].
            double e = x[poly->degree];
            for (std::size_t k = poly->degree; k >= 1; --k) {
                const double p = t * e;
                e = p + x[k - 1];
            }
            out.push_back(e - poly->y[i]);
        }
    } else {
        const auto& ex = std::get<ExponentialData>(data_);
        out.reserve(ex.t.size());
        for (std::size_t i = 0; i < ex.t.size(); ++i) {
            // With x = (2, 0, 1) the exponential is 1 for finite t, so the model value is 1 + 2*1
            // = 3.
            const double e = std::exp(ex.t[i] * x[1]);
            const double scaled = x[0] * e;
            const double model = x[2] + scaled;
            out.push_back(model - ex.y[i]);
        }
    }
}

// Compares sizes only; the values in the data and in x0 are not looked at.
std::expected<void, TrfError> BuiltinResidual::validate(std::span<const double> x0) const {
    using K = TrfError::Kind;
    if (const auto* lin = std::get_if<LinearData>(&data_)) {
        if (lin->m == 0) return std::unexpected(TrfError::of(K::EmptyResidual));
        if (lin->n == 0) return std::unexpected(TrfError::of(K::EmptyParameters));
        std::size_t mn = 0;
        // Without the overflow test a wrapped product could happen to equal a.size() and let a
        // wrong shape through to the indexing i * n + j.
        if (__builtin_mul_overflow(lin->m, lin->n, &mn)) {
            return std::unexpected(TrfError::sizes(K::SizeOverflow, lin->m, lin->n));
        }
        if (lin->a.size() != mn) return std::unexpected(TrfError::length_mismatch("matrix", mn, lin->a.size()));
        if (lin->b.size() != lin->m) return std::unexpected(TrfError::length_mismatch("rhs", lin->m, lin->b.size()));
        if (x0.size() != lin->n) return std::unexpected(TrfError::length_mismatch("x0", lin->n, x0.size()));
        return {};
    }
    if (const auto* poly = std::get_if<PolynomialData>(&data_)) {
        // At the largest size_t, degree + 1 would wrap to 0 and an empty x0 would pass the length
        // check below.
        if (poly->degree == std::numeric_limits<std::size_t>::max()) {
            TrfError e = TrfError::of(K::DegreeOverflow);
            e.degree = poly->degree;
            return std::unexpected(std::move(e));
        }
        // Tested before the lengths are compared, so t and y both empty count as an empty
        // residual, not as a match.
        if (poly->t.empty()) return std::unexpected(TrfError::of(K::EmptyResidual));
        if (poly->y.size() != poly->t.size()) {
            return std::unexpected(TrfError::length_mismatch("data y", poly->t.size(), poly->y.size()));
        }
        if (x0.size() != poly->degree + 1) {
            return std::unexpected(TrfError::length_mismatch("x0", poly->degree + 1, x0.size()));
        }
        return {};
    }
    const auto& ex = std::get<ExponentialData>(data_);
    if (ex.t.empty()) return std::unexpected(TrfError::of(K::EmptyResidual));
    if (ex.y.size() != ex.t.size()) return std::unexpected(TrfError::length_mismatch("data y", ex.t.size(), ex.y.size()));
    if (x0.size() != 3) return std::unexpected(TrfError::length_mismatch("x0", 3, x0.size()));
    return {};
}

trf::TrfOptions DataProblem::options() const {
    trf::TrfOptions o;
    o.max_nfev = max_nfev;
    o.x_scale = x_scale;
    o.ftol = ftol;
    o.xtol = xtol;
    o.gtol = gtol;
    o.f_scale = f_scale;
    o.loss = loss;
    return o;
}

std::expected<trf::TrfResult, TrfError> solve_data_problem_with(const DataProblem& problem,
                                                                const trf::HostNumerics& numerics) {
    if (auto ok = problem.residual.validate(problem.x0); !ok) return std::unexpected(std::move(ok.error()));
    const trf::TrfOptions options = problem.options();
    return model::solve_model_with(problem.residual, problem.x0, numerics, options);
}

std::expected<trf::TrfResult, TrfError> solve_data_problem(const DataProblem& problem) {
    // Lives on this stack frame, which lasts until the solve has returned.
    const trf::NativeThinSvd numerics;
    return solve_data_problem_with(problem, numerics);
}

}  // namespace kestrum::data
