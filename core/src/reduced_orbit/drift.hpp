// How far a reduced orbit drifts from Earth-fixed truth samples.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "reduced_orbit/mod.hpp"

namespace veldrian_core::reduced_orbit {

// One truth sample's epoch, as given, and the model's distance from it in metres.
struct DriftEntry {
    CalendarEpoch epoch;
    double error_m = 0.0;
};

// Entries keep the order of the truth samples. The two threshold fields are set together, or both
// stay empty when no error exceeds the threshold.
struct DriftReport {
    std::optional<CalendarEpoch> threshold_horizon;
    std::optional<std::uint64_t> threshold_index;
    std::vector<DriftEntry> errors;
    double max_m = 0.0;
    double rms_m = 0.0;
};

// Checks a truth sample's epoch and coordinates ("truth.*").
std::expected<void, ReducedOrbitError> validate_truth_sample(const EcefSample& sample, TimeScale scale);
// The model position must be Earth-fixed and in metres like the sample, since the components are
// subtracted directly.
double distance_m(const Vec3& model_m, const EcefSample& truth) noexcept;

// The caller owns the gate and must read any refusal left in it; drift does this itself.
std::expected<DriftReport, ReducedOrbitError> drift_gated(const ReducedOrbitElements& elements,
                                                          std::span<const EcefSample> truth, TimeScale scale,
                                                          Ut1Gate& gate, double threshold_m);
std::expected<DriftReport, ReducedOrbitError> drift(const ReducedOrbitElements& elements,
                                                    std::span<const EcefSample> truth, TimeScale scale,
                                                    double threshold_m);

}  // namespace veldrian_core::reduced_orbit
