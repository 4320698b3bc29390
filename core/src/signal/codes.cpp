/*
 * Generates GPS C/A code chips and resamples them to a receiver's sample rate. A PRN picks two G2
 * stages, two ten-stage shift registers produce the 1023-chip period as +1 and -1, and sample_code
 * then steps through that period at the Doppler-scaled chip rate. Failures travel as SignalError
 * values, which this code also turns into text. No state is kept between calls, so each request
 * for a chip or replica builds the code again.
 */
#include "signal/signal.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace veldrian_core::signal {

namespace {

// G2 stage pairs (1-based) that select each PRN's G2 phase.
constexpr std::array<std::array<int, 2>, 32> g2_taps{{
    {2, 6}, {3, 7}, {4, 8}, {5, 9}, {1, 9}, {2, 10}, {1, 8}, {2, 9},   {3, 10}, {2, 3}, {3, 4},
    {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {1, 4}, {2, 5}, {3, 6},  {4, 7},  {5, 8}, {6, 9},
    {1, 3}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 10}, {1, 6}, {2, 7}, {3, 8},  {4, 9},
}};

bool finite(double x) { return std::isfinite(x); }

// floor(x) as a signed 64-bit index, saturating; NaN reads as 0.
std::int64_t saturating_floor(double x) {
    // Converting a NaN or an out-of-range double to an integer is undefined, so those cases are
    // settled before the cast. The upper test uses >= because 2^63 itself does not fit, the lower
    // one < because -2^63 does.
    if (std::isnan(x)) return 0;
    const double f = std::floor(x);
    if (f >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (f < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

}  // namespace

std::string SignalError::message() const {
    switch (kind) {
        case Kind::unsupported_prn: return fmt::format("unsupported GPS C/A PRN {}", prn);
        case Kind::invalid_input: return fmt::format("invalid signal input {}: {}", field, reason);
        case Kind::empty_samples: return "empty sample vector";
        case Kind::too_short: return "sample vector shorter than one C/A code period";
    }
    // Reached only if kind holds a value outside the enumerators above.
    return {};
}

std::string_view SignalError::kind_name() const {
    switch (kind) {
        case Kind::unsupported_prn: return "unsupported_prn";
        case Kind::invalid_input: return "invalid_input";
        case Kind::empty_samples: return "empty_samples";
        case Kind::too_short: return "too_short";
    }
    return {};
}

std::expected<std::vector<Chip>, SignalError> ca_code(std::int64_t prn) {
    // The range check also keeps prn - 1 inside the 32-entry tap table.
    if (prn < 1 || prn > 32) return std::unexpected(SignalError::unsupported(prn));
    const auto [a, b] = g2_taps[static_cast<std::size_t>(prn - 1)];
    // Stage k of a register is bit k - 1 of a word; shifting left moves
    // stage k into stage k + 1.
    unsigned g1 = 0x3FF;
    // Both registers start with all ten stages at one. For PRN 1 (stages 2 and 6) the first bit is
    // 1 ^ 1 ^ 1 = 1, so the first chip is -1.
    unsigned g2 = 0x3FF;
    const unsigned ta = static_cast<unsigned>(a - 1);
    const unsigned tb = static_cast<unsigned>(b - 1);
    std::vector<Chip> code(ca_code_length);
    for (std::size_t n = 0; n < ca_code_length; ++n) {
        const unsigned bit = ((g1 >> 9) ^ (g2 >> ta) ^ (g2 >> tb)) & 1U;
        code[n] = bit == 0 ? Chip{1} : Chip{-1};
        // Both feedback bits come from the state before the shift: stages 3 and 10 for G1, and
        // stages 2, 3, 6, 8, 9 and 10 for G2.
        const unsigned f1 = ((g1 >> 2) ^ (g1 >> 9)) & 1U;
        const unsigned f2 = ((g2 >> 1) ^ (g2 >> 2) ^ (g2 >> 5) ^ (g2 >> 7) ^ (g2 >> 8) ^ (g2 >> 9)) & 1U;
        g1 = ((g1 << 1) | f1) & 0x3FF;
        g2 = ((g2 << 1) | f2) & 0x3FF;
    }
    return code;
}

// Accepts an index of either sign and wraps it into one period, so -1 reads chip 1022. The whole
// code is generated for each call; for many chips, call ca_code once and index its result.
std::expected<Chip, SignalError> ca_chip(std::int64_t prn, std::int64_t index) {
    auto code = ca_code(prn);
    if (!code) return std::unexpected(code.error());
    std::int64_t r = index % static_cast<std::int64_t>(ca_code_length);
    if (r < 0) r += static_cast<std::int64_t>(ca_code_length);
    return (*code)[static_cast<std::size_t>(r)];
}

// Takes the chip in force at each sample instant, without interpolation. It checks nothing itself:
// code must not be empty when samples are wanted, and the rate must be positive. At 2.046 MHz with
// zero phase and Doppler, r is 0.5 and samples 0 to 3 read chips 0, 0, 1, 1.
std::vector<Chip> sample_code(const std::vector<Chip>& code, std::size_t num_samples, double sample_rate_hz,
                              double code_phase_chips, double code_doppler_hz) {
    // The Doppler is given at the L1 carrier, so a shift of one millionth of gps_l1_hz speeds the
    // chips up by one part in a million.
    const double r = ((code_doppler_hz / gps_l1_hz) + 1.0) * 1023000.0 / sample_rate_hz;
    const auto length = static_cast<std::int64_t>(code.size());
    std::vector<Chip> out(num_samples);
    for (std::size_t k = 0; k < num_samples; ++k) {
        const double product = r * static_cast<double>(k);
        // The position is computed from k afresh, so rounding errors do not pile up over a long
        // run.
        const double x = code_phase_chips + product;
        std::int64_t j = saturating_floor(x) % length;
        // The remainder keeps the sign of the dividend; a position of -0.5 floors to -1 and wraps
        // to the last chip.
        if (j < 0) j += length;
        out[k] = code[static_cast<std::size_t>(j)];
    }
    return out;
}

// Validates what sample_code takes for granted. The phase may be negative or span several periods,
// since sample_code wraps it.
std::expected<std::vector<Chip>, SignalError> replica(std::int64_t prn, const ReplicaOptions& options) {
    if (!finite(options.sample_rate_hz)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not finite"));
    if (!(options.sample_rate_hz > 0.0)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not positive"));
    if (!finite(options.code_phase_chips))
        return std::unexpected(SignalError::invalid("code_phase_chips", "not finite"));
    if (!finite(options.code_doppler_hz)) return std::unexpected(SignalError::invalid("code_doppler_hz", "not finite"));
    auto code = ca_code(prn);
    if (!code) return std::unexpected(code.error());
    return sample_code(*code, options.num_samples, options.sample_rate_hz, options.code_phase_chips,
                       options.code_doppler_hz);
}

}  // namespace veldrian_core::signal
