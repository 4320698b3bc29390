// What an RTCM message reader returns on failure.
#pragma once

#include <variant>

#include "error/error.hpp"
#include "rtcm/bits.hpp"
#include "rtcm/departure.hpp"

namespace veldrian_core::rtcm {

struct DecodeError {
    // The body ended inside a field (the bit reader's counts), a core error
    // (a number that does not match its reader, a refused value), or a
    // departure refused under the strict policy.
    using Variant = std::variant<OutOfInput, error::Error, RtcmDeparture>;
    Variant value;

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

}  // namespace veldrian_core::rtcm
