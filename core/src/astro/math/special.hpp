#pragma once

// Special functions that give the same bits on every platform.

#include <array>
#include <optional>

namespace veldrian_core::astro::math::special {

// An unevaluated sum of four doubles, most significant first (a quad-double).
struct Quad {
    std::array<double, 4> c{};

    static Quad mul(const Quad& a, const Quad& b);
    static Quad scale(const Quad& a, double y);
    friend Quad operator+(const Quad& a, const Quad& b);
};

// erfc^-1(x) for 0 < x < 2 from the normal quantile (Acklam's approximation
// with two Halley refinements); nothing outside that range or when the
// refined quantile is not finite.
std::optional<double> erfc_inv_raw(double x);

// ln x summed in quad-double arithmetic so it does not depend on the
// platform's logarithm; special values are those of the logarithm.
double portable_log(double x);

}  // namespace veldrian_core::astro::math::special
