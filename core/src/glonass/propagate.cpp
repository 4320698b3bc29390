/*
 * Advances an orbit state by a signed time offset. propagate cuts the offset into steps, and each
 * step calls derivative four times on trial states that axpy builds. Elements 0 to 2 hold position
 * and 3 to 5 velocity, so the first half of a derivative is simply the velocity. Nothing is kept
 * between calls.
 */
#include "glonass/propagate.hpp"

#include <cmath>

namespace veldrian_core::glonass {

namespace {

constexpr double kMu = 3.9860044e14;
constexpr double kZonal = 2.633267117769225e25;  // 3/2 J2 mu ae^2
constexpr double kOmega2 = 5.3174941173225e-9;
constexpr double kTwoOmega = 0.0001458423;
constexpr double kMaxStep = 60.0;
constexpr int kMaxSteps = 31;
constexpr double kZero = 1e-9;

State6 derivative(const State6& s, const std::array<double, 3>& acc) noexcept {
    const double x = s[0], y = s[1], z = s[2];
    const double r2 = x * x + y * y + z * z;
    // The negated test also catches a NaN radius; the zero derivative avoids dividing by zero.
    if (!(r2 > 0.0)) return State6{};
    const double r3 = r2 * std::sqrt(r2);
    const double b = kZonal / r2 / r3;
    // Factor shared by all three axes; z needs a further -2b because the zonal term is stronger
    // along the polar axis.
    const double a = -kMu / r3 - (1.0 - 5.0 * z * z / r2) * b;
    // The kOmega2 and kTwoOmega terms are the centrifugal and Coriolis parts of the rotating
    // frame, so they touch only x and y.
    return State6{s[3],
                  s[4],
                  s[5],
                  (a + kOmega2) * x + kTwoOmega * s[4] + acc[0],
                  (a + kOmega2) * y - kTwoOmega * s[3] + acc[1],
                  (a - 2.0 * b) * z + acc[2]};
}

State6 axpy(const State6& s, double h, const State6& k) noexcept {
    State6 out;
    for (int i = 0; i < 6; ++i) out[i] = s[i] + h * k[i];
    return out;
}

}  // namespace

std::expected<State6, error::Error> propagate(const State6& state, const std::array<double, 3>& acceleration,
                                              double tk) {
    if (!std::isfinite(tk)) return std::unexpected(error::Error::invalid_input("tk not finite"));
    if (std::fabs(tk) <= kZero) return state;
    State6 s = state;
    double remaining = tk;
    int budget = kMaxSteps;
    while (true) {
        // Tested before each step, so 1860 s just fits in 31 steps and anything needing a 32nd
        // fails.
        if (budget == 0) return std::unexpected(error::Error::invalid_input("tk out of range"));
        --budget;
        // The step keeps the sign of the offset and the last one is shortened: 150 gives 60, 60,
        // 30 and -90 gives -60, -30.
        const double h = std::fabs(remaining) < kMaxStep ? remaining : (remaining > 0.0 ? kMaxStep : -kMaxStep);
        const State6 k1 = derivative(s, acceleration);
        const State6 k2 = derivative(axpy(s, 0.5 * h, k1), acceleration);
        const State6 k3 = derivative(axpy(s, 0.5 * h, k2), acceleration);
        const State6 k4 = derivative(axpy(s, h, k3), acceleration);
        for (int i = 0; i < 6; ++i) s[i] = s[i] + h * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]) / 6.0;
        remaining -= h;
        if (std::fabs(remaining) <= kZero) break;
    }
    return s;
}

}  // namespace veldrian_core::glonass
