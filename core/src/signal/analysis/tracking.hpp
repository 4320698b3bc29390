/*
 * Declares plain records and free functions for a code-tracking loop's error and for signal
 * quality under interference. Callers fill an options record, pass it with a modulation, and get
 * an AnalysisResult around a figure record.
 */
#pragma once

// Code-tracking figures that follow from a modulation's spectrum: the
// thermal-noise jitter of an early-minus-late DLL, its lower bound, and the
// effective C/N0 of a desired signal under finite-band interference.

#include <string_view>
#include <vector>

#include "signal/analysis/modulation.hpp"

namespace veldrian_core::signal::analysis {

// The numeric inputs start at zero, so a caller has to set the ones its calculation depends on.
struct DllTrackingOptions {
    double cn0_db_hz = 0.0;
    double loop_bandwidth_hz = 0.0;
    double integration_time_s = 0.0;
    double correlator_spacing_chips = 0.0;
    double receiver_bandwidth_hz = 0.0;
};

enum class DllProcessing { coherent = 0, non_coherent = 1 };

// One jitter figure carried in three units; squaring_loss starts at 1.0, the neutral value for a
// multiplying factor.
struct DllJitter {
    double seconds = 0.0;
    double chips = 0.0;
    double meters = 0.0;
    double squaring_loss = 1.0;
};

struct InterferenceTerm {
    SignalModulation modulation;
    double power_ratio_to_carrier = 0.0;
};

// The effective figure is held on both scales: 45 dB-Hz corresponds to about 31,623 Hz.
struct Cn0Degradation {
    double effective_cn0_hz = 0.0;
    double effective_cn0_db_hz = 0.0;
    double degradation_db = 0.0;
};

AnalysisResult<DllJitter> dll_thermal_noise_jitter(const SignalModulation& modulation,
                                                   const DllTrackingOptions& options, DllProcessing processing);
AnalysisResult<DllJitter> dll_lower_bound(const SignalModulation& modulation, const DllTrackingOptions& options);
AnalysisResult<Cn0Degradation> effective_cn0_degradation(const SignalModulation& desired,
                                                         const std::vector<InterferenceTerm>& interferences,
                                                         double cn0_db_hz, double receiver_bandwidth_hz);
AnalysisResult<double> hz_to_db_hz(double value);
AnalysisResult<double> positive(std::string_view field, double value);

}  // namespace veldrian_core::signal::analysis
