// The fault hypotheses that multiple-hypothesis solution separation
// monitors, and the fault probability left unmonitored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "araim/ism.hpp"

namespace veldrian_core::araim {

struct FaultHypothesis {
    std::vector<GnssSatelliteId> excluded;  // empty for fault-free and constellation faults
    double prior = 0.0;
    std::optional<GnssSystem> excluded_constellation;

    friend bool operator==(const FaultHypothesis&, const FaultHypothesis&) = default;
};

struct FaultModes {
    std::vector<FaultHypothesis> hypotheses;  // fault-free first
    double p_unmonitored = 0.0;
};

// The most multi-satellite combinations one enumeration may form. The
// count grows combinatorially with the fault order, so it is checked before
// any combination is built.
inline constexpr std::uint64_t kMaxFaultCombinations = 1'000'000;

// Sum of C(rows, k) for k = 2 .. min(rows, max_fault_order), saturating.
std::uint64_t fault_combination_count(std::size_t rows, std::uint64_t max_fault_order);

std::expected<FaultModes, AraimError> enumerate_fault_modes_checked(std::span<const AraimRow> rows, const Ism& ism,
                                                                    const IntegrityAllocation& allocation);
std::expected<FaultModes, AraimError> enumerate_fault_modes(std::span<const AraimRow> rows, const Ism& ism,
                                                            const IntegrityAllocation& allocation);

}  // namespace veldrian_core::araim
