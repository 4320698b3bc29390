// Power-law noise identification: which of the five power-law processes
// dominates each octave of an ADEV curve (MDEV separating the two phase
// processes, which share the ADEV slope -1), the regions of consecutive
// octaves of one process, and the least-squares coefficient h_alpha of
// each process over its regions.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock_stability/allan.hpp"

namespace veldrian_core::clock_stability {

enum class PowerLawNoiseType : std::uint8_t {
    RandomWalkFm = 0,
    FlickerFm = 1,
    WhiteFm = 2,
    FlickerPm = 3,
    WhitePm = 4,
};
inline constexpr std::size_t kPowerLawNoiseTypes = 5;

std::string_view noise_type_label(PowerLawNoiseType type);
double adev_power_law_slope(PowerLawNoiseType type);
double mdev_power_law_slope(PowerLawNoiseType type);
int allan_variance_tau_exponent(PowerLawNoiseType type);

enum class PowerLawOctaveFlag : std::uint8_t { UnderSampled = 0, DegenerateDeviation = 1, MissingModifiedAllan = 2 };
std::string_view octave_flag_label(PowerLawOctaveFlag flag);

struct PowerLawOctaveDominance {
    enum class Kind : std::uint8_t { Dominant = 0, Ambiguous = 1, Flagged = 2 };
    Kind kind = Kind::Ambiguous;
    PowerLawNoiseType noise_type = PowerLawNoiseType::RandomWalkFm;  // Dominant
    PowerLawOctaveFlag flag = PowerLawOctaveFlag::UnderSampled;      // Flagged

    static PowerLawOctaveDominance dominant(PowerLawNoiseType t) { return {Kind::Dominant, t, {}}; }
    static PowerLawOctaveDominance ambiguous() { return {}; }
    static PowerLawOctaveDominance flagged(PowerLawOctaveFlag f) { return {Kind::Flagged, {}, f}; }
    std::string_view kind_label() const;
};

struct PowerLawNoiseOptions {
    std::uint64_t min_points_per_octave = 2;
    double slope_tolerance = 0.125;
    double scatter_tolerance = 0.125;
    double basic_tau_s = 1.0;
    double measurement_bandwidth_hz = 0.5;
};

struct PowerLawOctave {
    double tau_start_s = 0.0;
    double tau_end_s = 0.0;
    std::uint64_t point_count = 0;
    std::optional<double> adev_slope;
    std::optional<double> mdev_slope;
    std::optional<double> slope_scatter;
    PowerLawOctaveDominance dominance;
};

struct PowerLawNoiseRegion {
    PowerLawNoiseType noise_type = PowerLawNoiseType::RandomWalkFm;
    double tau_start_s = 0.0;
    double tau_end_s = 0.0;
    std::uint64_t octave_count = 0;
    std::uint64_t point_count = 0;
    double mean_slope = 0.0;
    double coefficient = 0.0;  // NaN when none could be fitted
};

struct PowerLawNoiseFit {
    std::vector<PowerLawOctave> octaves;
    std::vector<PowerLawNoiseRegion> regions;
    std::array<double, kPowerLawNoiseTypes> coefficients{};  // NaN where none could be fitted
};

struct PowerLawNoiseError {
    enum class Kind : std::uint8_t { InvalidOption, InvalidCurve };
    Kind kind = Kind::InvalidOption;
    const char* subject = "";  // the option's field, or "ADEV" / "MDEV"
    const char* reason = "";
    std::string display() const;
};

std::expected<PowerLawNoiseFit, PowerLawNoiseError> fit_power_law_noise(const AllanResult& adev,
                                                                        const AllanResult& mdev,
                                                                        const PowerLawNoiseOptions& options);

// The steps, open for their own tests.
std::optional<double> log_log_slope_for_curve(const AllanResult& curve, std::size_t first, std::size_t last);
std::vector<double> adjacent_log_log_slopes(const AllanResult& curve, std::size_t first, std::size_t last);
std::vector<std::size_t> curve_indices_in_range(const std::vector<double>& tau_s, double tau_start, double tau_end);
std::optional<double> fit_coefficient_for_ranges(PowerLawNoiseType type,
                                                 const std::vector<std::pair<double, double>>& ranges,
                                                 const AllanResult& adev, const AllanResult& mdev,
                                                 double basic_tau_s, double measurement_bandwidth_hz);

}  // namespace veldrian_core::clock_stability
