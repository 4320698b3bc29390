#pragma once

// Sample moments and normality tests of a residual set, under the bias and
// Fisher conventions of the usual statistics packages.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace veldrian_core::quality::normality {

struct MomentStats {
    double mean = 0.0;
    double variance = 0.0;  // population variance (divisor n)
    double skewness = 0.0;
    double kurtosis_excess = 0.0;  // Pearson kurtosis when fisher is off
};

struct NormalityTest {
    double statistic = 0.0;
    double p_value = 0.0;  // upper tail under the null hypothesis of normality
};

struct NormalityError {
    enum class Kind : std::uint8_t { NonFinite, TooSmall, ZeroVariance, ZeroRange };

    Kind kind = Kind::NonFinite;
    std::size_t need = 0;  // TooSmall only
    std::size_t got = 0;   // TooSmall only

    std::string message() const;
    friend bool operator==(const NormalityError&, const NormalityError&) = default;
};

std::expected<double, NormalityError> skewness(std::span<const double> values, bool bias);
std::expected<double, NormalityError> kurtosis(std::span<const double> values, bool fisher, bool bias);
std::expected<MomentStats, NormalityError> moments(std::span<const double> values, bool fisher, bool bias);
std::expected<NormalityTest, NormalityError> jarque_bera(std::span<const double> values);
// Royston's AS R94 without censoring; no upper limit on the sample size.
std::expected<NormalityTest, NormalityError> shapiro_wilk(std::span<const double> values);

}  // namespace veldrian_core::quality::normality
