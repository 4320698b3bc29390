/*
 * Models a signal's spectrum from the shape of its spreading pulse and integrates it over a
 * receiver band. A modulation is either a pulse, cut into equal sub-chips of constant value, or a
 * weighted composite of further modulations, and psd_hz and code_rate_hz recurse through
 * composites down to the pulses. The band figures check the bandwidth, then hand an integrand to
 * integrate_symmetric, which covers the positive half of the band panel by panel and doubles the
 * sum. Errors travel up as values, and the first one stops the calculation.
 */
#include "signal/analysis/modulation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "astro/math/elementary.hpp"
#include "error_metrics/gauss_legendre_64.hpp"
#include "interrupt/paced.hpp"

namespace veldrian_core::signal::analysis {

namespace {

namespace m = veldrian_core::astro::math;

constexpr double two_pi = 6.283185307179586;
constexpr double panel_width_hz = 255750.0;  // a quarter of the reference chip rate
// At this panel width the limit allows a half band of about 8.38 GHz and bounds the work of one
// integral.
constexpr std::size_t max_panels = 32768;
// Bounds the chip array that boc allocates and the cost of each PSD value.
constexpr std::size_t max_sub_chips = 4096;

// The published weight of the outermost node, which the reference figures of
// the band integrals were computed with; it sits 1e-12 relative below the
// correctly rounded value the shared table holds.
constexpr std::array<double, 32> gl_weights = [] {
    auto w = error_metrics::detail::kGaussLegendre64Weights;
    // Only this entry differs from the shared table, and the nodes are used as they are, so weight
    // and node must keep the same index.
    w[31] = 0.001783280721694697;
    return w;
}();
constexpr const auto& gl_nodes = error_metrics::detail::kGaussLegendre64Nodes;

bool finite(double x) { return std::isfinite(x); }

// The sub-chips of every pulse of the modulation, each evaluated once per PSD value.
std::size_t sub_chip_count(const SignalModulation& m) {
    if (const auto* p = std::get_if<Pulse>(&m.kind())) return std::max<std::size_t>(p->chip_values.size(), 1);
    // Starting at 1 keeps the count above zero even for an empty composite, so pacing always
    // advances. A mixture of 2 and 12 sub-chips counts 15.
    std::size_t total = 1;
    for (const auto& part : std::get<Composite>(m.kind()).components) total += sub_chip_count(part.modulation);
    return total;
}

std::string positional(double value) {
    // Fixed notation gets long: 1e308 alone takes 309 digits, and the smallest values need over
    // 300 places after the point.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return ec == std::errc{} ? std::string(buf, end) : std::string("NaN");
}

// Squared magnitude of the pulse's Fourier transform divided by the pulse's energy. The division
// makes the result independent of the chips' amplitude and gives the PSD unit area over all
// frequencies. It is even in the offset, which integrate_symmetric relies on.
double pulse_psd(const Pulse& p, double offset_hz) {
    const std::size_t n = p.chip_values.size();
    const double t = (1.0 / p.chip_rate_hz) / static_cast<double>(n);
    double energy = 0.0;
    for (double c : p.chip_values) {
        const double c2 = c * c;
        energy += t * c2;
    }
    double a = 0.0;
    double q = 0.0;
    // The general formula divides by w, so the centre uses its limit, the plain sum of the chips.
    // A single chip of length t gives t^2 / t = t; the chips 1, -1 cancel and give 0.
    if (offset_hz == 0.0) {
        double sum = 0.0;
        for (double c : p.chip_values) sum += c;
        a = t * sum;
    } else {
        const double w = two_pi * offset_hz;
        // Each sub-chip boundary is the next sub-chip's start: its sine and
        // cosine are taken once.
        double s0 = m::sin(w * (t * 0.0));
        double c0 = m::cos(w * (t * 0.0));
        for (std::size_t k = 0; k < n; ++k) {
            const double arg = w * (t * static_cast<double>(k + 1));
            const double s1 = m::sin(arg);
            const double c1 = m::cos(arg);
            const double ck = p.chip_values[k];
            a += ck * (s1 - s0) / w;
            // The integral of the sine carries the opposite sign; it is left out because q is only
            // squared.
            q += ck * (c1 - c0) / w;
            s0 = s1;
            c0 = c1;
        }
    }
    const double a2 = a * a;
    const double q2 = q * q;
    return (a2 + q2) / energy;
}

}  // namespace

// The delay and phase sign are read only for a missing discriminator root, field and reason only
// for invalid input.
std::string SignalAnalysisError::message() const {
    switch (kind) {
        case Kind::invalid_input: return fmt::format("invalid signal-analysis input {}: {}", field, reason);
        case Kind::empty_composite: return "weighted composite has no components";
        case Kind::no_discriminator_root:
            return fmt::format("no early-late discriminator root for delay {} chips and phase sign {}",
                               positional(delay_chips), positional(phase_sign));
    }
    return {};
}

SignalModulation::SignalModulation(Kind kind, std::string_view label) : kind_(std::move(kind)), label_(label) {}

// One sub-chip of value 1, so the whole chip is flat; the order scales only the chip rate. The
// test for finiteness comes first because a NaN would pass the comparison with zero.
AnalysisResult<SignalModulation> SignalModulation::bpsk(double order) {
    if (!finite(order)) return std::unexpected(SignalAnalysisError::invalid("order", "not finite"));
    if (order <= 0.0) return std::unexpected(SignalAnalysisError::invalid("order", "not positive"));
    return SignalModulation(Pulse{{1.0}, order * reference_chip_rate_hz}, "BPSK(n)");
}

SignalModulation SignalModulation::bpsk1() {
    return SignalModulation(Pulse{{1.0}, reference_chip_rate_hz}, "BPSK(1)");
}

// Cuts a chip into the stretches where the square subcarrier is constant: half periods for the
// sine phase, 2m/n of them, and quarter periods for the cosine phase, 4m/n. Sine (6,1) has 12
// sub-chips and cosine (15,2.5) has 24.
AnalysisResult<SignalModulation> SignalModulation::boc(bool cosine, double m_, double n_) {
    if (!finite(m_)) return std::unexpected(SignalAnalysisError::invalid("m", "not finite"));
    if (m_ <= 0.0) return std::unexpected(SignalAnalysisError::invalid("m", "not positive"));
    if (!finite(n_)) return std::unexpected(SignalAnalysisError::invalid("n", "not finite"));
    if (n_ <= 0.0) return std::unexpected(SignalAnalysisError::invalid("n", "not positive"));
    const double k = cosine ? (m_ * 4.0) / n_ : (m_ + m_) / n_;
    const std::string_view field = cosine ? "4m/n" : "2m/n";
    // The quotient is tested again although both orders are valid, since extreme ones can overflow
    // to infinity or underflow to zero.
    if (!finite(k)) return std::unexpected(SignalAnalysisError::invalid(field, "not finite"));
    if (k <= 0.0) return std::unexpected(SignalAnalysisError::invalid(field, "not positive"));
    const double r = std::round(k);
    // The tolerance absorbs rounding in the quotient of fractional orders; a ratio such as 2.5 is
    // refused. Odd counts are accepted, and 3 gives 1, -1, 1.
    if (std::fabs(k - r) > 1e-12) return std::unexpected(SignalAnalysisError::invalid(field, "not an integer"));
    // A tiny k passes the test above with r = 0, so the lower limit is needed too. Both limits
    // come before the cast and the allocation.
    if (r < 1.0 || r > static_cast<double>(max_sub_chips))
        return std::unexpected(SignalAnalysisError::invalid(field, "out of range"));
    const auto count = static_cast<std::size_t>(r);
    std::vector<double> chips(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (cosine) {
            // Quarter periods of a square cosine run +, -, -, +, so the chip begins and ends in
            // the middle of a positive half period.
            chips[i] = (i % 4 == 1 || i % 4 == 2) ? -1.0 : 1.0;
        } else {
            chips[i] = i % 2 == 0 ? 1.0 : -1.0;
        }
    }
    return SignalModulation(Pulse{std::move(chips), n_ * reference_chip_rate_hz}, "BOC(m,n)");
}

AnalysisResult<SignalModulation> SignalModulation::boc_sine(double m_, double n_) { return boc(false, m_, n_); }
AnalysisResult<SignalModulation> SignalModulation::boc_cosine(double m_, double n_) { return boc(true, m_, n_); }

namespace {

// Skips the checks of boc, so the caller must pass a usable count. 2 and 12 sub-chips are what
// boc_sine gives for (1,1) and (6,1).
SignalModulation boc_sin_component(std::size_t sub_chips, std::string_view label) {
    std::vector<double> chips(sub_chips);
    for (std::size_t i = 0; i < sub_chips; ++i) chips[i] = i % 2 == 0 ? 1.0 : -1.0;
    return SignalModulation(Pulse{std::move(chips), reference_chip_rate_hz}, label);
}

// The weights are shares of power. Each part has unit area, so weights that add up to 1 give the
// mixture unit area as well.
SignalModulation boc_mixture(double w11, double w61, std::string_view label) {
    std::vector<WeightedComponent> parts;
    parts.push_back({boc_sin_component(2, "BOCsin(1,1)"), w11});
    parts.push_back({boc_sin_component(12, "BOCsin(6,1)"), w61});
    return SignalModulation(Composite{std::move(parts)}, label);
}

}  // namespace

SignalModulation SignalModulation::mboc_6_1_1_over_11() {
    return boc_mixture(10.0 / 11.0, 1.0 / 11.0, "MBOC(6,1,1/11)");
}

SignalModulation SignalModulation::tmboc_6_1_4_over_33() {
    return boc_mixture(29.0 / 33.0, 4.0 / 33.0, "TMBOC(6,1,4/33)");
}

// A composite has a code rate only if all its parts, nested ones included, agree on it.
AnalysisResult<double> SignalModulation::code_rate_hz() const {
    if (const auto* p = std::get_if<Pulse>(&kind_)) return p->chip_rate_hz;
    const auto& parts = std::get<Composite>(kind_).components;
    if (parts.empty()) return std::unexpected(SignalAnalysisError::empty_composite());
    auto first = parts.front().modulation.code_rate_hz();
    if (!first) return first;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto rate = parts[i].modulation.code_rate_hz();
        if (!rate) return rate;
        // Compares bit patterns, so rates that differ only in the last place already count as
        // mixed.
        if (std::bit_cast<std::uint64_t>(*rate) != std::bit_cast<std::uint64_t>(*first))
            return std::unexpected(SignalAnalysisError::invalid("code_rate_hz", "mixed component rates"));
    }
    return first;
}

// Composite parts add as power, each times its weight, and the weights are not normalised here. An
// empty composite gives 0, whereas code_rate_hz reports it as an error.
AnalysisResult<double> SignalModulation::psd_hz(double offset_hz) const {
    if (!finite(offset_hz)) return std::unexpected(SignalAnalysisError::invalid("offset_hz", "not finite"));
    double s = 0.0;
    if (const auto* p = std::get_if<Pulse>(&kind_)) {
        s = pulse_psd(*p, offset_hz);
    } else {
        for (const auto& part : std::get<Composite>(kind_).components) {
            auto v = part.modulation.psd_hz(offset_hz);
            if (!v) return v;
            const double term = part.weight * *v;
            s += term;
        }
    }
    if (!finite(s)) return std::unexpected(SignalAnalysisError::invalid("psd_hz", "not finite"));
    return s;
}

// out must have room for every offset, since it is written by the same index. When an offset
// fails, the entries before it have already been written.
AnalysisResult<void> psd_hz_over(const SignalModulation& modulation, std::span<const double> offsets_hz,
                                 std::span<double> out) {
    // An offset costs a sine and a cosine per sub-chip, of which a
    // modulation has one to thousands: the polls are paced by sub-chips.
    constexpr std::size_t kSubChipsPerPoll = std::size_t{1} << 14;
    const std::size_t per_offset = sub_chip_count(modulation);
    interrupt::Paced paced(kSubChipsPerPoll);
    for (std::size_t i = 0; i < offsets_hz.size(); ++i) {
        paced.done(per_offset);
        auto s = modulation.psd_hz(offsets_hz[i]);
        if (!s) return std::unexpected(s.error());
        out[i] = *s;
    }
    return {};
}

// Only the positive half of the 64-point rule is stored; integrate_symmetric applies each node on
// both sides of a panel's centre.
const std::array<double, 32>& gauss_legendre_nodes() { return gl_nodes; }
const std::array<double, 32>& gauss_legendre_weights() { return gl_weights; }

// Splits 0 to half the bandwidth into equal panels no wider than the panel width, each as centre
// and half width. A bandwidth of 2 MHz gives 1 MHz / 255.75 kHz = 3.91, so 4 panels of 250 kHz,
// the first being 125 kHz plus or minus 125 kHz. A zero bandwidth gives no panels.
AnalysisResult<std::vector<BandPanel>> band_panels(double receiver_bandwidth_hz) {
    const double h = receiver_bandwidth_hz * 0.5;
    if (h < 0.0) return std::unexpected(SignalAnalysisError::invalid("quadrature_interval", "out of range"));
    std::vector<BandPanel> out;
    if (h == 0.0) return out;
    const double quotient = std::ceil(h / panel_width_hz);
    // A NaN bandwidth passes both comparisons above; one panel is kept for it, so the integrand is
    // still evaluated and can report the bad offset.
    const double panels_d = std::isnan(quotient) ? 1.0 : std::max(quotient, 1.0);
    // Must come before the cast; an infinite bandwidth ends here as well.
    if (panels_d > static_cast<double>(max_panels))
        return std::unexpected(SignalAnalysisError::invalid("receiver_bandwidth_hz", "too wide"));
    const auto panels = static_cast<std::size_t>(panels_d);
    const double width = h / static_cast<double>(panels);
    out.reserve(panels);
    for (std::size_t i = 0; i < panels; ++i) {
        const double a = width * static_cast<double>(i);
        // The last panel ends at h itself, not at a product that rounding may have moved.
        const double b = i + 1 == panels ? h : width + width * static_cast<double>(i);
        out.push_back({(a + b) * 0.5, (b - a) * 0.5});
    }
    return out;
}

// g must be even, because only the positive half is sampled and the sum is doubled. Each panel
// costs 64 evaluations, so a 2 MHz band takes 256. A zero bandwidth integrates to 0.
AnalysisResult<double> integrate_symmetric(const Integrand& g, double receiver_bandwidth_hz) {
    auto panels = band_panels(receiver_bandwidth_hz);
    if (!panels) return std::unexpected(panels.error());
    double total = 0.0;
    for (const auto& [c, r] : *panels) {
        double s = 0.0;
        for (std::size_t k = 0; k < 32; ++k) {
            const double dx = r * gl_nodes[k];
            auto lo = g(c - dx);
            if (!lo) return lo;
            auto hi = g(c + dx);
            if (!hi) return hi;
            const double pair = *lo + *hi;
            const double term = gl_weights[k] * pair;
            s += term;
        }
        const double panel = r * s;
        total += panel;
    }
    if (!finite(total)) return std::unexpected(SignalAnalysisError::invalid("quadrature", "not finite"));
    const double result = 2.0 * total;
    // Doubling can overflow a total that was still finite, hence the second test.
    if (!finite(result)) return std::unexpected(SignalAnalysisError::invalid("quadrature", "not finite"));
    return result;
}

// Stricter than integrate_symmetric, which accepts zero: several figures here divide by the
// bandwidth or by the power inside it.
AnalysisResult<void> check_bandwidth(double b) {
    if (!finite(b)) return std::unexpected(SignalAnalysisError::invalid("receiver_bandwidth_hz", "not finite"));
    if (b <= 0.0) return std::unexpected(SignalAnalysisError::invalid("receiver_bandwidth_hz", "not positive"));
    return {};
}

namespace {

// An integrand value that is not finite becomes `field`'s error.
AnalysisResult<double> finite_or(double v, std::string_view field) {
    if (!finite(v)) return std::unexpected(SignalAnalysisError::invalid(field, "not finite"));
    return v;
}

}  // namespace

AnalysisResult<double> power_in_band(const SignalModulation& modulation, double b) {
    if (auto ok = check_bandwidth(b); !ok) return std::unexpected(ok.error());
    return integrate_symmetric([&](double f) { return modulation.psd_hz(f); }, b);
}

// The PSD of a pulse has unit area, so the power in the band already is the fraction, and the same
// holds for composites whose weights add up to 1.
AnalysisResult<double> fraction_power_in_band(const SignalModulation& modulation, double b) {
    return power_in_band(modulation, b);
}

// Square root of the second moment of the PSD over the in-band power, so a common scale of the
// spectrum cancels. A spectrum flat across 2 MHz would give 2 MHz / sqrt(12), about 577 kHz.
AnalysisResult<double> rms_bandwidth_hz(const SignalModulation& modulation, double b) {
    if (auto ok = check_bandwidth(b); !ok) return std::unexpected(ok.error());
    auto p = power_in_band(modulation, b);
    if (!p) return p;
    // Keeps the quotient below from dividing by zero.
    if (*p <= 0.0) return std::unexpected(SignalAnalysisError::invalid("receiver_bandwidth_hz", "zero in-band power"));
    auto moment = integrate_symmetric(
        [&](double f) -> AnalysisResult<double> {
            auto s = modulation.psd_hz(f);
            if (!s) return s;
            const double ff = f * f;
            // f^2 grows quickly with the offset, so the product is tested at each node and an
            // overflow is reported under this figure's name.
            return finite_or(ff * *s, "rms_bandwidth_hz");
        },
        b);
    if (!moment) return moment;
    const double beta = std::sqrt(*moment / *p);
    return finite_or(beta, "rms_bandwidth_hz");
}

// Integrates the product of the two spectra over the band. Neither is rescaled to its in-band
// power, and swapping the two signals gives the same figure.
AnalysisResult<double> spectral_separation_coefficient_hz(const SignalModulation& desired,
                                                          const SignalModulation& interference, double b) {
    if (auto ok = check_bandwidth(b); !ok) return std::unexpected(ok.error());
    return integrate_symmetric(
        [&](double f) -> AnalysisResult<double> {
            auto sd = desired.psd_hz(f);
            if (!sd) return sd;
            auto si = interference.psd_hz(f);
            if (!si) return si;
            return finite_or(*sd * *si, "spectral_separation_coefficient_hz");
        },
        b);
}

AnalysisResult<double> spectral_separation_coefficient_db_hz(const SignalModulation& desired,
                                                             const SignalModulation& interference, double b) {
    auto kappa = spectral_separation_coefficient_hz(desired, interference, b);
    if (!kappa) return kappa;
    // The product of two spectra can vanish or underflow to zero, for which the logarithm has no
    // finite value. A coefficient of 1e-6 becomes -60.
    if (*kappa <= 0.0)
        return std::unexpected(SignalAnalysisError::invalid("spectral_separation_coefficient_hz", "not positive"));
    return finite_or(10.0 * std::log10(*kappa), "spectral_separation_coefficient_db_hz");
}

// The same integral with the interference replaced by noise of density 1/b across the band, which
// leaves the in-band power over b. A power of 0.9 in 2 MHz gives 4.5e-7.
AnalysisResult<double> white_noise_spectral_separation_hz(const SignalModulation& desired, double b) {
    if (auto ok = check_bandwidth(b); !ok) return std::unexpected(ok.error());
    auto p = power_in_band(desired, b);
    if (!p) return p;
    return finite_or(*p / b, "white_noise_spectral_separation_hz");
}

}  // namespace veldrian_core::signal::analysis
