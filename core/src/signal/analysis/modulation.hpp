#pragma once

// Navigation-signal modulations described by their normalised power
// spectral density, and the spectrum-domain figures computed from it:
// in-band power, RMS bandwidth and spectral separation coefficients.

#include <array>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veldrian_core::signal::analysis {

inline constexpr double reference_chip_rate_hz = 1023000.0;

struct SignalAnalysisError {
    enum class Kind { invalid_input, empty_composite, no_discriminator_root };

    Kind kind = Kind::invalid_input;
    std::string_view field;
    std::string_view reason;
    double delay_chips = 0.0;
    double phase_sign = 0.0;

    static SignalAnalysisError invalid(std::string_view f, std::string_view r) {
        return {Kind::invalid_input, f, r, 0.0, 0.0};
    }
    static SignalAnalysisError empty_composite() { return {Kind::empty_composite, {}, {}, 0.0, 0.0}; }
    static SignalAnalysisError no_root(double delay, double sign) {
        return {Kind::no_discriminator_root, {}, {}, delay, sign};
    }

    std::string message() const;
};

template <typename T>
using AnalysisResult = std::expected<T, SignalAnalysisError>;

class SignalModulation;

struct WeightedComponent;

struct Pulse {
    std::vector<double> chip_values;
    double chip_rate_hz = 0.0;
};

struct Composite {
    std::vector<WeightedComponent> components;
};

class SignalModulation {
public:
    using Kind = std::variant<Pulse, Composite>;

    SignalModulation(Kind kind, std::string_view label);

    static AnalysisResult<SignalModulation> bpsk(double order);
    static SignalModulation bpsk1();
    static AnalysisResult<SignalModulation> boc_sine(double m, double n);
    static AnalysisResult<SignalModulation> boc_cosine(double m, double n);
    static AnalysisResult<SignalModulation> boc(bool cosine, double m, double n);
    static SignalModulation mboc_6_1_1_over_11();
    static SignalModulation tmboc_6_1_4_over_33();

    const Kind& kind() const { return kind_; }
    std::string_view label() const { return label_; }

    AnalysisResult<double> code_rate_hz() const;
    AnalysisResult<double> psd_hz(double offset_hz) const;

private:
    Kind kind_;
    std::string_view label_;
};

struct WeightedComponent {
    SignalModulation modulation;
    double weight = 0.0;
};

// psd_hz at every offset into `out`, as long as `offsets_hz`; the first
// offset refused is the error, and `out` is then left part written. Tens of
// millions of offsets take seconds: the caller's interrupt check is polled
// as the work goes (interrupt/interrupt.hpp).
AnalysisResult<void> psd_hz_over(const SignalModulation& modulation, std::span<const double> offsets_hz,
                                 std::span<double> out);

// The panels of the band rule over [0, B/2], in order: empty for B = 0.
struct BandPanel {
    double centre_hz = 0.0;
    double half_width_hz = 0.0;
};
AnalysisResult<std::vector<BandPanel>> band_panels(double receiver_bandwidth_hz);
// The 64-point Gauss-Legendre rule's positive nodes (ascending) and weights.
const std::array<double, 32>& gauss_legendre_nodes();
const std::array<double, 32>& gauss_legendre_weights();

// The band-integration rule shared by every band integral of the module:
// the integral of an even integrand over [-B/2, B/2].
using Integrand = std::function<AnalysisResult<double>(double)>;
AnalysisResult<double> integrate_symmetric(const Integrand& g, double receiver_bandwidth_hz);

AnalysisResult<double> power_in_band(const SignalModulation& modulation, double receiver_bandwidth_hz);
AnalysisResult<double> fraction_power_in_band(const SignalModulation& modulation, double receiver_bandwidth_hz);
AnalysisResult<double> rms_bandwidth_hz(const SignalModulation& modulation, double receiver_bandwidth_hz);
AnalysisResult<double> spectral_separation_coefficient_hz(const SignalModulation& desired,
                                                          const SignalModulation& interference,
                                                          double receiver_bandwidth_hz);
AnalysisResult<double> spectral_separation_coefficient_db_hz(const SignalModulation& desired,
                                                             const SignalModulation& interference,
                                                             double receiver_bandwidth_hz);
AnalysisResult<double> white_noise_spectral_separation_hz(const SignalModulation& desired,
                                                          double receiver_bandwidth_hz);

// Checks of a receiver bandwidth shared by the band operations.
AnalysisResult<void> check_bandwidth(double receiver_bandwidth_hz);

}  // namespace veldrian_core::signal::analysis
