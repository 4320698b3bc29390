// The civil epoch fields of a clock data record, as the record's columns
// state them in the product's time system. The second stays a double: the
// conversions in epoch.hpp read it as the decimal it prints as.
#pragma once

#include <cstdint>

namespace veldrian_core::rinex_clock {

struct ClockEpoch {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;

    friend bool operator==(const ClockEpoch&, const ClockEpoch&) = default;
};

}  // namespace veldrian_core::rinex_clock
