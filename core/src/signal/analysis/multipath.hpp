#pragma once

// The multipath error envelope of an early-minus-late power discriminator
// for one specular reflection, from the band-limited autocorrelation of a
// modulation.

#include <vector>

#include "signal/analysis/modulation.hpp"

namespace veldrian_core::signal::analysis {

struct MultipathOptions {
    double multipath_to_direct_ratio = 0.0;
    double correlator_spacing_chips = 0.0;
    double receiver_bandwidth_hz = 0.0;
};

struct MultipathEnvelopePoint {
    double delay_chips = 0.0;
    double delay_s = 0.0;
    double in_phase_chips = 0.0;
    double in_phase_s = 0.0;
    double in_phase_m = 0.0;
    double anti_phase_chips = 0.0;
    double anti_phase_s = 0.0;
    double anti_phase_m = 0.0;
    double running_average_chips = 0.0;
    double running_average_s = 0.0;
    double running_average_m = 0.0;
};

// The band-limited, normalised autocorrelation of one modulation. The PSD
// at every quadrature node is taken once, when the kernel is built; each
// lag then costs one cosine per node with the band rule's sums unchanged.
class CorrelationKernel {
public:
    static AnalysisResult<CorrelationKernel> build(const SignalModulation& modulation, double receiver_bandwidth_hz,
                                                   double in_band_power);

    const SignalModulation& modulation() const { return *modulation_; }
    AnalysisResult<double> autocorrelation(double tau_s) const;

private:
    struct Panel {
        double half_width = 0.0;
        std::size_t first = 0;  // index of its 64 nodes in `nodes_` (lower, upper, ... by node)
    };

    const SignalModulation* modulation_ = nullptr;
    double bandwidth_hz_ = 0.0;
    double power_ = 0.0;
    std::vector<Panel> panels_;
    std::vector<double> nodes_hz_;
    std::vector<double> psd_;
};

AnalysisResult<double> early_late_discriminator(const CorrelationKernel& kernel, double alpha, double delay_s,
                                                double spacing_s, double phase_sign, double error_s);
AnalysisResult<double> multipath_tracking_error_s(const CorrelationKernel& kernel, double alpha, double delay_s,
                                                  double delay_chips, double spacing_s, double phase_sign);
AnalysisResult<std::vector<MultipathEnvelopePoint>> multipath_error_envelope(const SignalModulation& modulation,
                                                                             const MultipathOptions& options,
                                                                             const std::vector<double>& delay_chips);

}  // namespace veldrian_core::signal::analysis
