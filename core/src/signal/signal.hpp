#pragma once

// GPS L1 C/A spreading codes, code replicas, chip correlation and the direct
// code-phase x Doppler acquisition search. Everything is a pure function of
// its arguments; nothing is cached between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veldrian_core::signal {

inline constexpr std::size_t ca_code_length = 1023;
inline constexpr double ca_chip_rate_hz = 1.023e6;
inline constexpr double gps_l1_hz = 1.57542e9;

using Chip = std::int8_t;

struct IqSample {
    double i = 0.0;
    double q = 0.0;
};

struct SignalError {
    enum class Kind { unsupported_prn, invalid_input, empty_samples, too_short };

    Kind kind = Kind::empty_samples;
    std::int64_t prn = 0;
    std::string_view field;
    std::string_view reason;

    static SignalError unsupported(std::int64_t p) { return {Kind::unsupported_prn, p, {}, {}}; }
    static SignalError invalid(std::string_view f, std::string_view r) { return {Kind::invalid_input, 0, f, r}; }
    static SignalError empty() { return {Kind::empty_samples, 0, {}, {}}; }
    static SignalError short_input() { return {Kind::too_short, 0, {}, {}}; }

    std::string message() const;
    std::string_view kind_name() const;
};

struct ReplicaOptions {
    double sample_rate_hz = 2046000.0;
    std::size_t num_samples = 2046;
    double code_phase_chips = 0.0;
    double code_doppler_hz = 0.0;
};

std::expected<std::vector<Chip>, SignalError> ca_code(std::int64_t prn);
std::expected<Chip, SignalError> ca_chip(std::int64_t prn, std::int64_t index);
std::expected<std::vector<Chip>, SignalError> replica(std::int64_t prn, const ReplicaOptions& options);

// Samples `code` (non-empty) without validating anything; shared by the
// replica, correlation and acquisition paths so they agree chip for chip.
std::vector<Chip> sample_code(const std::vector<Chip>& code, std::size_t num_samples, double sample_rate_hz,
                              double code_phase_chips, double code_doppler_hz);

// ---- correlation and acquisition ----

struct CorrelateOptions {
    double sample_rate_hz = 2046000.0;
    double doppler_hz = 0.0;
    double code_phase_chips = 0.0;
    double code_doppler_hz = 0.0;
};

struct CorrelationResult {
    double i = 0.0;
    double q = 0.0;
    double power = 0.0;
};

struct AcquisitionOptions {
    double sample_rate_hz = 2046000.0;
    double doppler_min_hz = -2500.0;
    double doppler_max_hz = 2500.0;
    double doppler_step_hz = 500.0;
};

struct AcquisitionGrid {
    std::vector<double> doppler_hz;
    std::size_t code_phase_bins = 0;
    double doppler_step_hz = 0.0;
    double samples_per_chip = 0.0;
};

struct AcquisitionResult {
    AcquisitionGrid grid;
    double code_phase_chips = 0.0;
    double doppler_hz = 0.0;
    double metric = 0.0;
    double peak_metric = 0.0;
    double peak_power = 0.0;
};

inline constexpr std::size_t max_doppler_bins = 4096;

std::expected<std::int32_t, SignalError> correlation_at(const std::vector<Chip>& a, const std::vector<Chip>& b,
                                                        std::int64_t lag);
std::vector<std::int32_t> autocorrelation(const std::vector<Chip>& code);
std::expected<std::vector<std::int32_t>, SignalError> cross_correlation(const std::vector<Chip>& a,
                                                                        const std::vector<Chip>& b);
std::expected<std::pair<double, double>, SignalError> correlate_against(const std::vector<IqSample>& samples,
                                                                        const std::vector<Chip>& code,
                                                                        double sample_rate_hz, double doppler_hz);
std::expected<CorrelationResult, SignalError> correlate(const std::vector<IqSample>& samples, std::int64_t prn,
                                                        const CorrelateOptions& options);
std::expected<AcquisitionResult, SignalError> acquire(const std::vector<IqSample>& samples, std::int64_t prn,
                                                      const AcquisitionOptions& options);
// Powers kept between the acquisition's peak pass and its noise-floor pass;
// beyond this the second pass recomputes each bin with the same sums in the
// same order, so the result does not depend on the budget.
inline constexpr std::size_t default_kept_powers_bytes = std::size_t{64} << 20;
namespace detail {
std::expected<AcquisitionResult, SignalError> acquire_within(const std::vector<IqSample>& samples, std::int64_t prn,
                                                             const AcquisitionOptions& options,
                                                             std::size_t max_kept_powers_bytes);
}  // namespace detail

std::expected<double, SignalError> snr_post_db(double cn0_dbhz, double integration_time_s);
std::expected<double, SignalError> coherent_loss(double freq_error_hz, double integration_time_s);
std::expected<double, SignalError> coherent_loss_db(double freq_error_hz, double integration_time_s);

}  // namespace veldrian_core::signal
