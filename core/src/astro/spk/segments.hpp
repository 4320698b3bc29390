// Evaluating one SPK segment at one epoch: types 2 (Chebyshev position),
// 3 (Chebyshev position and velocity) and 21 (extended modified difference
// arrays). Each evaluation re-reads and re-checks the segment's layout and
// reads only the record it needs; nothing is cached.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "astro/spk/daf.hpp"
#include "astro/spk/error.hpp"

namespace veldrian_core::astro::spk {

// x, y, z (km), vx, vy, vz (km/s) in the segment's frame.
using State6 = std::array<double, 6>;

struct Leg {
    State6 state{};
    std::int32_t frame = 0;
    std::int32_t center = 0;
};

std::expected<Leg, SpkError> evaluate_leg(const Spk& spk, const SpkSegmentDescriptor& segment, double et);

std::expected<State6, SpkError> evaluate_type2_state(std::span<const std::uint8_t> bytes, bool big_endian,
                                                     const SpkSegmentDescriptor& segment, double et);
std::expected<State6, SpkError> evaluate_type3_state(std::span<const std::uint8_t> bytes, bool big_endian,
                                                     const SpkSegmentDescriptor& segment, double et);
std::expected<State6, SpkError> evaluate_type21_state(std::span<const std::uint8_t> bytes, bool big_endian,
                                                      const SpkSegmentDescriptor& segment, double et);

// MID and RADIUS of the Chebyshev record at `address`; RADIUS must be
// finite and positive.
std::expected<std::pair<double, double>, SpkError> read_chebyshev_record_scale(std::span<const std::uint8_t> bytes,
                                                                               bool big_endian, std::uint64_t address,
                                                                               const char* midpoint_context,
                                                                               const char* radius_context);

}  // namespace veldrian_core::astro::spk
