/*
 * Finds how far one reflected path pulls the zero crossing of an early-minus-late power
 * discriminator, for a list of reflection delays. The envelope function checks the options, builds
 * one correlation kernel and runs the root search twice for each delay, with the reflection in
 * phase and in antiphase. The search scans and bisects the discriminator, and each discriminator
 * value costs four autocorrelation lags over the kernel's stored samples. The first failure at any
 * level travels up as the error and ends the call, discarding the points already computed.
 */
#include "signal/analysis/multipath.hpp"

#include <cmath>
#include <limits>

#include "astro/math/elementary.hpp"

namespace veldrian_core::signal::analysis {

namespace {

namespace m = veldrian_core::astro::math;

constexpr double two_pi = 6.283185307179586;
constexpr double speed_of_light_m_s = 299792458.0;
// Sets the cell width of the root scan. A coarser grid costs fewer discriminator calls but hides
// more pairs of crossings inside one cell, since equal signs at its two ends start no bisection.
constexpr int grid_intervals = 96;
// Each halving costs one discriminator call; 48 of them shrink a cell by 2^48, about 2.8e14.
constexpr int halvings = 48;

bool finite(double x) { return std::isfinite(x); }

SignalAnalysisError invalid(std::string_view f, std::string_view r) { return SignalAnalysisError::invalid(f, r); }

// Strictly opposite signs: one below zero, the other above.
bool opposite(double a, double b) { return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0); }

}  // namespace

// Samples the PSD at 64 frequencies per panel and stores them for reuse at every lag. The kernel
// keeps a pointer to the modulation, so the modulation must outlive it. The in-band power is taken
// as given and becomes a divisor later, so the caller must rule out zero first and pass the power
// of this same modulation and bandwidth.
AnalysisResult<CorrelationKernel> CorrelationKernel::build(const SignalModulation& modulation,
                                                           double receiver_bandwidth_hz, double in_band_power) {
    auto panels = band_panels(receiver_bandwidth_hz);
    if (!panels) return std::unexpected(panels.error());
    CorrelationKernel k;
    k.modulation_ = &modulation;
    k.bandwidth_hz_ = receiver_bandwidth_hz;
    k.power_ = in_band_power;
    const auto& x = gauss_legendre_nodes();
    k.nodes_hz_.reserve(panels->size() * 64);
    k.psd_.reserve(panels->size() * 64);
    for (const auto& [c, r] : *panels) {
        // Must run before the panel's samples are appended, because the current vector size is the
        // index of its first one.
        k.panels_.push_back({r, k.nodes_hz_.size()});
        for (std::size_t j = 0; j < 32; ++j) {
            const double dx = r * x[j];
            // Appending c - dx and then c + dx puts node j at offsets 2j and 2j + 1 from the panel
            // start, the layout autocorrelation indexes by.
            for (double f : {c - dx, c + dx}) {
                auto s = modulation.psd_hz(f);
                if (!s) return std::unexpected(s.error());
                k.nodes_hz_.push_back(f);
                k.psd_.push_back(*s);
            }
        }
    }
    return k;
}

// Integrates S(f) cos(2 pi f tau) over the positive half band, doubles it because the integrand is
// even, and divides by the in-band power, so lag zero gives about 1. The cosine is even too, so
// tau and -tau give the same value.
AnalysisResult<double> CorrelationKernel::autocorrelation(double tau_s) const {
    const auto& w = gauss_legendre_weights();
    double total = 0.0;
    for (const auto& panel : panels_) {
        const double* f = nodes_hz_.data() + panel.first;
        const double* s = psd_.data() + panel.first;
        double sum = 0.0;
        for (std::size_t j = 0; j < 32; ++j) {
            const double lo = s[2 * j] * m::cos(tau_s * (f[2 * j] * two_pi));
            const double hi = s[2 * j + 1] * m::cos(tau_s * (f[2 * j + 1] * two_pi));
            if (!finite(lo) || !finite(hi)) return std::unexpected(invalid("autocorrelation", "not finite"));
            const double pair = lo + hi;
            const double term = w[j] * pair;
            sum += term;
        }
        const double area = panel.half_width * sum;
        total += area;
    }
    if (!finite(total)) return std::unexpected(invalid("quadrature", "not finite"));
    const double integral = 2.0 * total;
    if (!finite(integral)) return std::unexpected(invalid("quadrature", "not finite"));
    const double r = integral / power_;
    if (!finite(r)) return std::unexpected(invalid("autocorrelation", "not finite"));
    return r;
}

// Each arm adds the direct correlation to the reflected one, which is shifted by the delay and
// scaled by alpha and the phase sign; the result is the difference of the squared arms. With alpha
// = 0 and error 0 the arms are R(h) and R(-h), which are equal, so the discriminator vanishes at
// zero error.
AnalysisResult<double> early_late_discriminator(const CorrelationKernel& kernel, double alpha, double delay_s,
                                                double spacing_s, double phase_sign, double error_s) {
    const double h = spacing_s * 0.5;
    const double lag = error_s - delay_s;
    auto r1 = kernel.autocorrelation(h + error_s);
    if (!r1) return r1;
    auto r2 = kernel.autocorrelation(h + lag);
    if (!r2) return r2;
    auto r3 = kernel.autocorrelation(error_s - h);
    if (!r3) return r3;
    auto r4 = kernel.autocorrelation(lag - h);
    if (!r4) return r4;
    const double a = alpha * phase_sign;
    const double first = *r1 + a * *r2;
    const double second = *r3 + a * *r4;
    const double d = first * first - second * second;
    if (!finite(d)) return std::unexpected(invalid("early_late_discriminator", "not finite"));
    return d;
}

// Returns the discriminator zero nearest to zero error, in seconds. delay_chips takes no part in
// the search and only labels the no-root error.
AnalysisResult<double> multipath_tracking_error_s(const CorrelationKernel& kernel, double alpha, double delay_s,
                                                  double delay_chips, double spacing_s, double phase_sign) {
    auto rate = kernel.modulation().code_rate_hz();
    if (!rate) return rate;
    auto disc = [&](double e) { return early_late_discriminator(kernel, alpha, delay_s, spacing_s, phase_sign, e); };
    // The scan reaches the delay plus two spacings plus two chips to either side. A delay of 0.5
    // chip and a spacing of 0.1 give 2.7 chips, so the 96 cells are 0.05625 chip wide.
    const double half_range = delay_s + (spacing_s + spacing_s) + 2.0 / *rate;
    auto d0 = disc(-half_range);
    if (!d0) return d0;
    const double step = (half_range + half_range) / grid_intervals;
    // The loop starts at k = 1, so a zero exactly on the left end has to be recorded here.
    bool have = *d0 == 0.0;
    double best = -half_range;
    double best_distance = have ? std::fabs(half_range) : std::numeric_limits<double>::infinity();
    auto offer = [&](double candidate) {
        // The strict comparison keeps the earlier candidate on a tie, which is the negative one
        // because the scan runs upwards.
        if (std::fabs(candidate) < best_distance) {
            best = candidate;
            best_distance = std::fabs(candidate);
            have = true;
        }
    };
    double previous = *d0;
    double previous_e = -half_range;
    for (int k = 1; k <= grid_intervals; ++k) {
        const double e = step * static_cast<double>(k) - half_range;
        auto g = disc(e);
        if (!g) return g;
        // A zero on a grid point is offered once: in the next cell the previous value is 0, which
        // is opposite to nothing, so no bisection starts from it.
        if (*g == 0.0) {
            offer(e);
        } else if (opposite(previous, *g)) {
            double left = previous_e;
            double right = e;
            auto left_value = disc(left);
            if (!left_value) return left_value;
            double lv = *left_value;
            bool exact = false;
            double root = 0.0;
            for (int i = 0; i < halvings; ++i) {
                const double mid = (left + right) * 0.5;
                auto v = disc(mid);
                if (!v) return v;
                if (*v == 0.0) {
                    exact = true;
                    root = mid;
                    break;
                }
                // Keeps the sign change between left and right: the right end moves in when the
                // midpoint differs in sign from the left value, otherwise the left end and its
                // value move together.
                if (opposite(lv, *v)) {
                    right = mid;
                } else {
                    left = mid;
                    lv = *v;
                }
            }
            offer(exact ? root : (right + left) * 0.5);
        }
        previous = *g;
        previous_e = e;
    }
    if (!have) return std::unexpected(SignalAnalysisError::no_root(delay_chips, phase_sign));
    return best;
}

AnalysisResult<std::vector<MultipathEnvelopePoint>> multipath_error_envelope(const SignalModulation& modulation,
                                                                             const MultipathOptions& o,
                                                                             const std::vector<double>& delays) {
    auto rate = modulation.code_rate_hz();
    if (!rate) return std::unexpected(rate.error());
    const double rc = *rate;
    const double alpha = o.multipath_to_direct_ratio;
    // Finiteness is tested before the range because NaN compares false with both limits and would
    // pass the next check.
    if (!finite(alpha)) return std::unexpected(invalid("multipath_to_direct_ratio", "not finite"));
    if (alpha < 0.0 || alpha >= 1.0) return std::unexpected(invalid("multipath_to_direct_ratio", "out of range"));
    if (!finite(o.correlator_spacing_chips))
        return std::unexpected(invalid("correlator_spacing_chips", "not finite"));
    if (o.correlator_spacing_chips <= 0.0) return std::unexpected(invalid("correlator_spacing_chips", "not positive"));
    if (auto ok = check_bandwidth(o.receiver_bandwidth_hz); !ok) return std::unexpected(ok.error());
    auto p = power_in_band(modulation, o.receiver_bandwidth_hz);
    if (!p) return std::unexpected(p.error());
    // Stops a zero power from reaching the kernel, where it would be the divisor of every lag.
    if (*p <= 0.0) return std::unexpected(invalid("receiver_bandwidth_hz", "zero in-band power"));
    std::vector<MultipathEnvelopePoint> out;
    // An empty delay list gives an empty envelope, but only after the options have passed their
    // checks.
    if (delays.empty()) return out;
    auto kernel = CorrelationKernel::build(modulation, o.receiver_bandwidth_hz, *p);
    if (!kernel) return std::unexpected(kernel.error());
    const double spacing_s = o.correlator_spacing_chips / rc;
    out.reserve(delays.size());
    double area = 0.0;
    double previous_x = 0.0;
    double previous_q = 0.0;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const double x = delays[i];
        if (!finite(x)) return std::unexpected(invalid("delay_chips", "not finite"));
        if (x < 0.0) return std::unexpected(invalid("delay_chips", "negative"));
        // Repeated delays are allowed; they add a trapezoid of zero width to the running area.
        if (i > 0 && x < previous_x) return std::unexpected(invalid("delay_chips", "not non-decreasing"));
        const double tau = x / rc;
        auto plus = multipath_tracking_error_s(*kernel, alpha, tau, x, spacing_s, 1.0);
        if (!plus) return std::unexpected(plus.error());
        auto minus = multipath_tracking_error_s(*kernel, alpha, tau, x, spacing_s, -1.0);
        if (!minus) return std::unexpected(minus.error());
        const double in_chips = rc * *plus;
        const double anti_chips = rc * *minus;
        const double q = std::max(std::fabs(in_chips), std::fabs(anti_chips));
        // Trapezoid sum of the larger error magnitude over delay. For delays 0, 0.5, 1 with q of
        // 0, 0.04, 0.02 the area grows 0, 0.01, 0.025, and dividing by the delay gives averages of
        // 0, 0.02 and 0.025. At delay 0 the average is q itself, which avoids 0/0.
        if (i > 0) area = area + (x - previous_x) * ((previous_q + q) * 0.5);
        const double r = x > 0.0 ? area / x : q;
        const double r_s = r / rc;
        // The values are matched to the point's fields by position and all are doubles, so
        // reordering either side would compile and mislabel the results.
        out.push_back({x, tau, in_chips, *plus, *plus * speed_of_light_m_s, anti_chips, *minus,
                       *minus * speed_of_light_m_s, r, r_s, r_s * speed_of_light_m_s});
        previous_x = x;
        previous_q = q;
    }
    return out;
}

}  // namespace veldrian_core::signal::analysis
