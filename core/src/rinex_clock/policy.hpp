// The write policy of the clock writer: what it may do in place of a
// refusal, and the text it wrote with every such departure. Values are never
// approximated under any policy; only an epoch finer than the microsecond
// field may be moved, and only when the policy allows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rinex_clock/error.hpp"

namespace veldrian_core::rinex_clock::policy {

enum class ClockWriteLeniency : std::uint8_t { Strict = 0, Allow = 1 };

struct ClockWritePolicy {
    ClockWriteLeniency nearest_microsecond_epochs = ClockWriteLeniency::Strict;

    static ClockWritePolicy strict() { return {ClockWriteLeniency::Strict}; }
    static ClockWritePolicy lenient() { return {ClockWriteLeniency::Allow}; }
    friend bool operator==(const ClockWritePolicy&, const ClockWritePolicy&) = default;
};

struct ClockWriteResult {
    std::string text;
    // In record order; empty when the text states exactly what the product
    // holds, always empty under the strict policy.
    std::vector<ClockWriteDeparture> departures;
};

}  // namespace veldrian_core::rinex_clock::policy
