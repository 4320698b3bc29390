// The SSR VTEC message (RTCM 1264 and IGS SSR 4076 subtype 201): a global
// ionosphere as spherical-harmonic expansions of vertical TEC on one to four
// thin shells in a Sun-fixed frame, held as the raw transmitted integers,
// and its evaluation into the slant TEC and delay of one path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "rtcm/codec.hpp"

namespace veldrian_core::rtcm::vtec {

inline constexpr std::size_t kMaxDegree = 16;
// A coefficient value that marks the coefficient unavailable.
inline constexpr std::int16_t kUnavailableCoefficient = -32768;

struct SsrVtecLayer {
    std::uint8_t height = 0;  // 10 km above a 6370 km sphere
    std::uint8_t degree = 1;  // N
    std::uint8_t order = 1;   // M
    std::vector<std::int16_t> cosine;  // 0.005 TECU; m = 0 (n = 0..N), then m = 1 (n = 1..N), ...
    std::vector<std::int16_t> sine;    // m = 1 (n = 1..N), ...

    // (Σ_{m=0..M} max(0, N+1-m), Σ_{m=1..M} max(0, N+1-m)).
    static std::pair<std::size_t, std::size_t> coefficient_counts(unsigned degree, unsigned order) noexcept;

    friend bool operator==(const SsrVtecLayer&, const SsrVtecLayer&) = default;
};

struct SsrVtecLayerEvaluation {
    double pierce_latitude_rad = 0.0;
    double pierce_longitude_rad = 0.0;
    double sun_fixed_longitude_rad = 0.0;  // [0, 2π)
    double vtec_tecu = 0.0;                // never negative
    double mapping_factor = 0.0;
    double stec_tecu = 0.0;
};

struct SsrVtecEvaluation {
    std::vector<SsrVtecLayerEvaluation> layers;
    double stec_tecu = 0.0;
    double pseudorange_delay_m = 0.0;
    double phase_range_advance_m = 0.0;  // the negative of the code delay
};

struct SsrVtecMessage {
    std::uint16_t message_number = 1264;
    std::optional<std::uint8_t> igs_ssr_version;  // exactly for 4076
    std::uint32_t epoch_time_s = 0;
    std::uint8_t update_interval = 0;
    bool multiple_message = false;
    std::uint8_t iod_ssr = 0;
    std::uint16_t provider_id = 0;
    std::uint8_t solution_id = 0;
    std::uint16_t quality_indicator = 0;
    std::vector<SsrVtecLayer> layers;
    TrailingBits trailing_bits;

    // Reads from the body's first bit and leaves the reader after the last
    // coefficient; an order above the degree is a departure of `context`.
    static std::expected<SsrVtecMessage, DecodeError> read(bits::BitReader& reader, DecodeContext& context);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    // The slant TEC and delay of the path from the satellite (at
    // transmission) to the receiver, both Earth-fixed metres, at GPS seconds
    // of day and a carrier frequency; refused with the conversion error
    // `VtecEvaluation`.
    std::expected<SsrVtecEvaluation, error::Error> evaluate(const std::array<double, 3>& receiver_ecef_m,
                                                            const std::array<double, 3>& satellite_ecef_m,
                                                            double time_of_day_s, double frequency_hz) const;

    friend bool operator==(const SsrVtecMessage&, const SsrVtecMessage&) = default;
};

// 40.3e16 × STEC / f² in metres, without overflow in the intermediates;
// nothing for a negative, infinite or NaN STEC, or a result that is not a
// finite number (0 gives 0).
std::optional<double> ionospheric_delay_m(double stec_tecu, double frequency_hz) noexcept;

using LegendreTable = std::array<std::array<double, kMaxDegree + 1>, kMaxDegree + 1>;
// Fully normalised associated Legendre functions P̃(n, m) of sin(latitude)
// for n ≤ degree and m ≤ min(order, n), indexed [n][m]; zero elsewhere. No
// (−1)^m phase.
void fully_normalized_legendre(LegendreTable& table, unsigned degree, unsigned order, double latitude_rad) noexcept;

}  // namespace veldrian_core::rtcm::vtec
