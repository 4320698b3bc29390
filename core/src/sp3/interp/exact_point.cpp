#include "sp3/interp/exact_point.hpp"

#include <cmath>
#include <limits>

namespace veldrian_core::sp3::interp {

namespace {

// Bounds the error of ((approx - node) - offset) in doubles against the
// exact (query - node - offset): the rounding of the query, of the offset
// and of the two subtractions, each at most one unit of 2^-52 of the
// magnitudes involved; doubled for margin.
constexpr double kSignMargin = 8.0 * std::numeric_limits<double>::epsilon();

}  // namespace

ExactQueryPoint::ExactQueryPoint(const astro::time::exact::ExactEpochQuery& query)
    : q_(query.exact_seconds()), approx_(query.j2000_seconds()) {
    const auto back = ExactSeconds::from_f64(approx_);
    if (!back) return;
    const ExactSeconds rest = ExactSeconds::sub(q_, *back);
    is_double_ = rest.is_zero();
    if (is_double_) return;
    const double r = ExactSeconds::div_to_f64(rest, 1);
    // A binary remainder whose odd part fits 53 bits, rounding to a normal
    // double, is that double; anything else is compared exactly.
    bool exact = false;
    if (rest.tens == 0 && std::isfinite(r) && std::fabs(r) >= std::numeric_limits<double>::min()) {
        exact = rest.magnitude.bit_length() - rest.magnitude.trailing_zeros() <= 53;
    }
    if (!exact) {
        const auto r_exact = ExactSeconds::from_f64(r);
        exact = r_exact && astro::time::exact::compare_exact(*r_exact, rest) == 0;
    }
    if (exact) {
        rest_ = r;
        rest_is_double_ = true;
    }
}

std::optional<int> ExactQueryPoint::quick_sign_minus(double node, double offset) const noexcept {
    if (!std::isfinite(node)) return std::nullopt;
    const double e = (approx_ - node) - offset;
    const double scale = std::fabs(approx_) + std::fabs(node) + std::fabs(offset);
    if (std::isfinite(e) && std::isfinite(scale) && std::fabs(e) > kSignMargin * scale &&
        std::fabs(e) > std::numeric_limits<double>::min()) {
        return e > 0.0 ? 1 : -1;
    }
    return std::nullopt;
}

std::optional<int> ExactQueryPoint::sign_minus(double node, double offset, const ExactSeconds& offset_exact) const {
    if (!std::isfinite(node)) return std::nullopt;
    if (const auto quick = quick_sign_minus(node, offset)) return quick;
    const ExactSeconds diff = ExactSeconds::sub(ExactSeconds::sub(q_, *ExactSeconds::from_f64(node)), offset_exact);
    return diff.sign();
}

std::optional<int> ExactQueryPoint::sign_minus(double node) const {
    static const ExactSeconds kZero;
    return sign_minus(node, 0.0, kZero);
}

std::optional<double> ExactQueryPoint::seconds_since(double node) const {
    if (!std::isfinite(node)) return std::nullopt;
    // Both operands exact doubles: the subtraction rounds the exact
    // difference once, as the exact path does.
    if (is_double_) return approx_ - node;
    if (rest_is_double_) {
        // The query is exactly approx_ + rest_. When approx_ - node rounds
        // nothing away (its two-sum error is zero), the exact difference is
        // d + rest_, and one rounded addition gives it rounded once, ties to
        // even, as the exact path does.
        const double d = approx_ - node;
        const double back = d - approx_;
        const double error = (approx_ - (d - back)) + (-node - back);
        if (error == 0.0 && std::isfinite(d)) return d + rest_;
    }
    return ExactSeconds::div_to_f64(ExactSeconds::sub(q_, *ExactSeconds::from_f64(node)), 1);
}

}  // namespace veldrian_core::sp3::interp
