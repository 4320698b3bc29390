// The elevation (and optionally C/N0) pseudorange variance model and the
// per-satellite weight and sigma tables built from it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "quality/error.hpp"

namespace veldrian_core::quality {

enum class PseudorangeVarianceModel : std::uint8_t {
    Elevation = 0,     // a^2 + b^2 / sin^2(el)
    ElevationCn0 = 1,  // plus cn0_scale * 10^(-C/N0 / 10)
};

struct PseudorangeVarianceOptions {
    double a_m = 0.3;
    double b_m = 0.3;
    PseudorangeVarianceModel model = PseudorangeVarianceModel::Elevation;
    std::optional<double> cn0_dbhz;
    double cn0_scale_m2 = 1.0;

    friend bool operator==(const PseudorangeVarianceOptions&, const PseudorangeVarianceOptions&) = default;
};

struct WeightEntry {
    std::string satellite_id;  // "G07"
    double elevation_deg = 0.0;
    // When present it replaces the options' C/N0 and selects the C/N0 model
    // for this entry.
    std::optional<double> cn0_dbhz;
};

// Negative elevations behave like their magnitude.
std::expected<double, QualityError> pseudorange_variance(double elevation_deg,
                                                         const PseudorangeVarianceOptions& options);

// Satellite -> 1/variance (m^-2) and satellite -> sigma (m). Entries whose
// variance is refused are left out; a repeated satellite keeps its later
// value.
std::map<std::string, double> weight_vector(std::span<const WeightEntry> entries,
                                            const PseudorangeVarianceOptions& options);
std::map<std::string, double> sigmas(std::span<const WeightEntry> entries, const PseudorangeVarianceOptions& options);

}  // namespace veldrian_core::quality
