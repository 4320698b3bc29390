/*
 * Turns residuals into the weights and costs of a robust fit, with an optional backend supplying
 * the powers, log1p and atan. Residuals are squared in units of f_scale, rho_maybe_with evaluates
 * the chosen loss on them, and evaluate_with brings the result back to the units of f. Its output
 * is the rho that scale_for_robust_loss expects, together with the same unscaled residuals. A
 * backend may answer, decline or fail: declining falls back to the standard library, while failing
 * ends the evaluation with a LossError. The cost of a trial point takes a shorter path that asks
 * no backend.
 */
#include "loss.hpp"

#include <cmath>
#include <limits>

#include "parity.hpp"

namespace kestrum::loss {

namespace {
// 2^-52, the gap between 1.0 and the next double; it is the floor for the squared row weight in
// scale_for_robust_loss.
constexpr double kEps = 0x1p-52;
}

trf::TrfError LossError::to_trf() const {
    switch (kind) {
        case Kind::LengthMismatch: return trf::TrfError::length_mismatch(what, expected, got);
        case Kind::HostPowerLength: return trf::TrfError::length_mismatch("host power result", expected, got);
        case Kind::Backend: return trf::TrfError::from_backend(backend);
    }
    // Reached only if kind holds a value outside the enumerators; the result is then a
    // default-constructed TrfError.
    return {};
}

double pairwise_sum(std::span<const double> values) { return parity::pairwise_sum(values); }

std::expected<std::vector<double>, LossError> host_power(std::span<const double> values, double exponent,
                                                         const trf::HostNumerics* numerics) {
    // Empty input is settled before the backend is asked, so a Huber fit with no z above 1 makes
    // no power call.
    if (values.empty()) return std::vector<double>{};
    if (numerics) {
        if (auto answer = numerics->power(values, exponent)) {
            auto& r = *answer;
            // A backend error is passed on and not papered over with std::pow, which could mix two
            // sources of rounding in one solve.
            if (!r) {
                LossError e;
                e.kind = LossError::Kind::Backend;
                e.backend = std::move(r.error());
                return std::unexpected(std::move(e));
            }
            // Callers index the result by the positions of their input, so a short answer would be
            // read past its end.
            if (r->size() != values.size()) {
                LossError e;
                e.kind = LossError::Kind::HostPowerLength;
                e.expected = values.size();
                e.got = r->size();
                return std::unexpected(std::move(e));
            }
            return std::move(*r);
        }
    }
    std::vector<double> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = std::pow(values[i], exponent);
    return out;
}

namespace {

// Evaluates atan or log1p for one value. On a backend error it sets `failed` and returns 0.0 as a
// filler, so the caller must test `failed` before using the result.
double elementary(double x, bool use_atan, const trf::HostNumerics* numerics, std::expected<void, LossError>& failed) {
    if (numerics) {
        auto answer = use_atan ? numerics->atan(x) : numerics->log1p(x);
        if (answer) {
            if (!*answer) {
                LossError e;
                e.kind = LossError::Kind::Backend;
                e.backend = std::move(answer->error());
                failed = std::unexpected(std::move(e));
                return 0.0;
            }
            return **answer;
        }
    }
    return use_atan ? std::atan(x) : std::log1p(x);
}

}  // namespace

std::expected<Rho, LossError> rho_maybe_with(LossKind kind, std::span<const double> z, bool cost_only,
                                             const trf::HostNumerics* numerics) {
    const std::size_t m = z.size();
    // The zero fill is part of the result: Linear and the z <= 1 part of Huber never write rho2,
    // and cost_only leaves both derivative vectors untouched.
    Rho rho{std::vector<double>(m, 0.0), std::vector<double>(m, 0.0), std::vector<double>(m, 0.0)};
    switch (kind) {
        case LossKind::Linear:
            for (std::size_t i = 0; i < m; ++i) {
                rho.rho0[i] = z[i];
                if (!cost_only) rho.rho1[i] = 1.0;
            }
            break;
        case LossKind::SoftL1: {
            std::vector<double> t(m);
            for (std::size_t i = 0; i < m; ++i) {
                // z is a square when it comes from eval_z_rho, so t is at least 1 and the negative
                // powers below stay finite for finite z. For z = 3, t = 4 gives rho0 = 2, rho1 =
                // 0.5 and rho2 = 0.125 * -0.5 = -0.0625.
                t[i] = z[i] + 1.0;
                rho.rho0[i] = (std::sqrt(t[i]) - 1.0) * 2.0;
            }
            if (cost_only) break;
            auto p1 = host_power(t, -0.5, numerics);
            if (!p1) return std::unexpected(std::move(p1.error()));
            auto p3 = host_power(t, -1.5, numerics);
            if (!p3) return std::unexpected(std::move(p3.error()));
            for (std::size_t i = 0; i < m; ++i) {
                rho.rho1[i] = (*p1)[i];
                rho.rho2[i] = (*p3)[i] * -0.5;
            }
            break;
        }
        case LossKind::Huber: {
            // Values above 1 are packed into za, with their positions in `above`, so that the
            // power calls see only the entries that need them. The results are scattered back
            // through the same positions.
            std::vector<std::size_t> above;
            std::vector<double> za;
            for (std::size_t i = 0; i < m; ++i) {
                // Both formulas give 1 at z = 1, so the cost has no jump there. A NaN fails this
                // comparison and takes the other branch, which carries it into rho0. For z = 4
                // that branch gives rho0 = 2 * 2 - 1 = 3, and later rho1 = 0.5 and rho2 = -0.0625.
                if (z[i] <= 1.0) {
                    rho.rho0[i] = z[i];
                    if (!cost_only) rho.rho1[i] = 1.0;
                } else {
                    rho.rho0[i] = std::sqrt(z[i]) * 2.0 - 1.0;
                    above.push_back(i);
                    za.push_back(z[i]);
                }
            }
            if (cost_only) break;
            auto p1 = host_power(za, -0.5, numerics);
            if (!p1) return std::unexpected(std::move(p1.error()));
            auto p3 = host_power(za, -1.5, numerics);
            if (!p3) return std::unexpected(std::move(p3.error()));
            for (std::size_t k = 0; k < above.size(); ++k) {
                rho.rho1[above[k]] = (*p1)[k];
                rho.rho2[above[k]] = (*p3)[k] * -0.5;
            }
            break;
        }
        case LossKind::Cauchy:
        case LossKind::Arctan: {
            const bool is_atan = kind == LossKind::Arctan;
            std::expected<void, LossError> failed;
            for (std::size_t i = 0; i < m; ++i) {
                rho.rho0[i] = elementary(z[i], is_atan, numerics, failed);
                // Tested on each pass, before the filler 0.0 can leave the function as a real
                // rho0.
                if (!failed) return std::unexpected(std::move(failed.error()));
                if (cost_only) continue;
                if (is_atan) {
                    // Derivatives of atan(z): z = 1 gives t = 2, rho1 = 0.5 and rho2 = -2 / 4 =
                    // -0.5.
                    const double t = z[i] * z[i] + 1.0;
                    rho.rho1[i] = 1.0 / t;
                    rho.rho2[i] = (z[i] * -2.0) / (t * t);
                } else {
                    const double t = z[i] + 1.0;
                    rho.rho1[i] = 1.0 / t;
                    rho.rho2[i] = -1.0 / (t * t);
                }
            }
            break;
        }
    }
    return rho;
}

std::expected<Rho, LossError> LossFunction::eval_z_rho(std::span<const double> f, bool cost_only,
                                                       const trf::HostNumerics* numerics) const {
    std::vector<double> z(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Dividing before squaring fixes the rounding, and f_scale must not be zero. A residual of
        // 4 with f_scale = 2 gives z = 4.
        const double q = f[i] / f_scale;
        z[i] = q * q;
    }
    return rho_maybe_with(kind, z, cost_only, numerics);
}

std::expected<Rho, LossError> LossFunction::evaluate_with(std::span<const double> f,
                                                          const trf::HostNumerics* numerics) const {
    auto rho = eval_z_rho(f, false, numerics);
    if (!rho) return rho;
    // The loss is c * rho(f^2 / c), so differentiating by f^2 leaves rho1 unchanged and divides
    // rho2 by c. With f = 4, f_scale = 2 and a linear loss, z = 4 and rho0 becomes 4 * 4 = 16,
    // which is f^2 again.
    const double c = f_scale * f_scale;
    for (std::size_t i = 0; i < f.size(); ++i) {
        rho->rho0[i] = c * rho->rho0[i];
        rho->rho2[i] = rho->rho2[i] / c;
    }
    return rho;
}

double LossFunction::cost_only(std::span<const double> f) const {
    auto rho = eval_z_rho(f, true, nullptr);  // cannot fail without a backend
    // Applies f_scale^2 and the factor one half once to the sum, not to each term as evaluate_with
    // does with its scale, so the last bits of the two routes may differ.
    return ((f_scale * f_scale) * 0.5) * pairwise_sum(rho->rho0);
}

std::expected<void, LossError> scale_for_robust_loss(std::vector<double>& jac, std::vector<double>& f, const Rho& rho,
                                                     std::size_t n) {
    const std::size_t m = f.size();
    auto mismatch = [](const char* what, std::size_t expected, std::size_t got) {
        LossError e;
        e.what = what;
        e.expected = expected;
        e.got = got;
        return std::unexpected(e);
    };
    if (rho.rho1.size() != m) return mismatch("rho1", m, rho.rho1.size());
    if (rho.rho2.size() != m) return mismatch("rho2", m, rho.rho2.size());
    std::size_t mn = 0;
    // The product is tested for overflow first, since a wrapped m * n could match the size of a
    // much smaller jac. On overflow the reported expected length is the largest size_t.
    if (__builtin_mul_overflow(m, n, &mn)) return mismatch("jac", std::numeric_limits<std::size_t>::max(), jac.size());
    if (jac.size() != mn) return mismatch("jac", mn, jac.size());
    for (std::size_t i = 0; i < m; ++i) {
        // rho2 must already be divided by f_scale^2, because f here is the unscaled residual. This
        // line also needs the old f[i], which is overwritten below.
        double s = rho.rho1[i] + (rho.rho2[i] * 2.0) * (f[i] * f[i]);
        // Negative curvature can bring s to zero or below, and the floor keeps the root and the
        // division defined. For Cauchy with f = 1 and f_scale = 1, rho1 = 0.5 and rho2 = -0.25
        // give s = 0, so s becomes 2^-52.
        if (s < kEps) s = kEps;
        s = std::sqrt(s);
        // With J scaled by s and f by rho1 / s, the product J^T f carries the weight rho1 alone,
        // so the floor cancels out of the gradient up to rounding.
        f[i] = f[i] * (rho.rho1[i] / s);
        for (std::size_t j = 0; j < n; ++j) jac[i * n + j] = s * jac[i * n + j];
    }
    return {};
}

}  // namespace kestrum::loss
