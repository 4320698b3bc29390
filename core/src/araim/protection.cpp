/*
 * Converts risk budgets into a test multiplier and a protection level. k_false_alert inverts the
 * normal tail directly, while solve_protection_level can do so only with no fault terms; otherwise
 * it doubles an upper bound until the risk meets the target, then bisects. Bad input comes back as
 * an AraimError before any solving starts.
 */
#include "araim/protection.hpp"

#include <cmath>
#include <optional>

#include "astro/math/elementary.hpp"
#include "astro/math/special.hpp"

namespace veldrian_core::araim {

namespace {

namespace m = astro::math;
using astro::math::special::erfc_inv_raw;

constexpr double kSqrt2 = 1.4142135623730951;
constexpr int kBisectionSteps = 80;
constexpr int kBracketDoublings = 100;

AraimError err(AraimError::Kind kind) { return AraimError::of(kind); }

bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

// sigma_m must be strictly positive because the risk sum divides by it; the other three may be
// zero.
bool term_ok(const ProtectionEquationTerm& t) {
    return finite_non_negative(t.prior) && std::isfinite(t.sigma_m) && t.sigma_m > 0.0 && finite_non_negative(t.bias_m) &&
           finite_non_negative(t.threshold_m);
}

// Upper-tail probability of the standard normal.
double q_tail(double x) { return 0.5 * m::erfc(x / kSqrt2); }

}  // namespace

// With one monitor and p_fa 0.1, the vertical share is p = 0.05 and the result about 1.645;
// horizontally p = 0.025 gives about 1.960.
std::expected<double, AraimError> k_false_alert(std::size_t mode_count, bool vertical, double p_fa) {
    if (mode_count == 0) return 0.0;
    if (!std::isfinite(p_fa) || p_fa < 0.0 || p_fa >= 1.0) return std::unexpected(err(AraimError::Kind::InvalidAllocation));
    const double n = static_cast<double>(mode_count);
    const double p = vertical ? p_fa / (2.0 * n) : p_fa / (4.0 * n);
    const double two_p = 2.0 * p;
    if (!std::isfinite(p) || p < 0.0 || p >= 1.0 || !std::isfinite(two_p) || two_p >= 2.0) {
        return std::unexpected(err(AraimError::Kind::InvalidAllocation));
    }
    const std::optional<double> inv = erfc_inv_raw(two_p);
    if (!inv) return std::unexpected(err(AraimError::Kind::InvalidAllocation));
    return kSqrt2 * *inv;
}

std::expected<ProtectionLevel, AraimError> solve_protection_level(const ProtectionEquationTerm& fault_free,
                                                                  std::span<const ProtectionEquationTerm> terms,
                                                                  double target, double tolerance) {
    if (!std::isfinite(target) || target < 0.0 || target >= 1.0 || !std::isfinite(tolerance) || !(tolerance > 0.0)) {
        return std::unexpected(err(AraimError::Kind::InvalidAllocation));
    }
    if (!term_ok(fault_free)) return std::unexpected(err(AraimError::Kind::NumericalFailure));
    for (const auto& t : terms) {
        if (!term_ok(t)) return std::unexpected(err(AraimError::Kind::NumericalFailure));
    }
    // A fault whose x is zero or less counts with its full prior. The sum therefore never rises as
    // level grows, which the bracketing and bisection below rely on.
    const auto risk = [&](double level) {
        double r = 2.0 * q_tail((level - fault_free.bias_m) / fault_free.sigma_m);
        for (const auto& t : terms) {
            const double x = (level - t.threshold_m - t.bias_m) / t.sigma_m;
            r = r + t.prior * (x <= 0.0 ? 1.0 : q_tail(x));
        }
        return r;
    };
    // erfc^-1 of the target: the two-sided fault-free level.
    const std::optional<double> inv = erfc_inv_raw(target);
    if (!inv) return std::unexpected(err(AraimError::Kind::InvalidAllocation));
    const double fault_free_level = fault_free.bias_m + fault_free.sigma_m * kSqrt2 * *inv;
    if (terms.empty()) return ProtectionLevel{fault_free_level, true};
    if (risk(0.0) <= target) return ProtectionLevel{0.0, true};

    // Fault terms only add risk, so the fault-free level is a natural place to start; 1.0 replaces
    // it when it is not a usable positive number, since doubling zero would go nowhere.
    double hi = (std::isfinite(fault_free_level) && fault_free_level > 0.0) ? fault_free_level : 1.0;
    bool bracketed = false;
    for (int i = 0; i <= kBracketDoublings; ++i) {
        if (!std::isfinite(hi)) break;
        if (risk(hi) <= target) {
            bracketed = true;
            break;
        }
        hi = 2.0 * hi;
    }
    if (!bracketed) return std::unexpected(err(AraimError::Kind::NumericalFailure));

    // Throughout the loop risk(lo) exceeds the target and risk(hi) meets it.
    double lo = 0.0;
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = (lo + hi) / 2.0;
        if (risk(mid) > target) {
            lo = mid;
        } else {
            hi = mid;
        }
        // Here lo + tolerance is at or above hi, so the reported level errs on the high side. From
        // hi = 50 with tolerance 0.05 this takes ten halvings (50 / 1024 = 0.049).
        if (hi - lo <= tolerance) return ProtectionLevel{lo + tolerance, true};
    }
    // The steps ran out before the interval was narrow enough; hi still meets the target.
    return ProtectionLevel{hi, false};
}

}  // namespace veldrian_core::araim
