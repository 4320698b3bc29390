// An exact epoch query as the precise interpolation compares it with node
// epochs: its exact value formed once, and a double-precision shortcut for
// every comparison whose sign the rounding cannot change. Only near-ties
// (and queries finer than a double) pay for exact arithmetic, with the same
// answers as comparing exactly throughout.
#pragma once

#include <optional>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/exact_seconds.hpp"

namespace veldrian_core::sp3::interp {

class ExactQueryPoint {
public:
    using ExactSeconds = astro::time::exact::ExactSeconds;

    explicit ExactQueryPoint(const astro::time::exact::ExactEpochQuery& query);

    // The query's J2000 seconds rounded once.
    double approx() const noexcept { return approx_; }
    const ExactSeconds& exact() const noexcept { return q_; }

    // The sign of (query - node - offset), the node at its binary value and
    // the offset at `offset_exact` (whose nearest double is `offset`); none
    // for a node that is not finite.
    std::optional<int> sign_minus(double node, double offset, const ExactSeconds& offset_exact) const;
    // The same sign when doubles decide it; none when the exact offset is
    // needed (or the node is not finite).
    std::optional<int> quick_sign_minus(double node, double offset) const noexcept;
    std::optional<int> sign_minus(double node) const;
    // (query - node) rounded once; none for a node that is not finite.
    std::optional<double> seconds_since(double node) const;

private:
    ExactSeconds q_;
    double approx_ = 0.0;
    bool is_double_ = false;  // the exact value is approx_ itself
    // When not a double, the query is often approx_ plus a remainder that is
    // one: then a difference from a node needs no exact arithmetic whenever
    // approx_ - node is itself exact.
    double rest_ = 0.0;
    bool rest_is_double_ = false;
};

}  // namespace veldrian_core::sp3::interp
