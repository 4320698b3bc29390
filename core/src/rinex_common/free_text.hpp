// The free text of RINEX-family headers (observation, navigation, clock and
// Compact RINEX, and the header records an observation file's events
// carry): the labels whose fields hold names and words, not data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "format/text_intake.hpp"

namespace veldrian_core::rinex_common {

std::span<const format::FreeTextField> header_free_text(std::string_view line, std::uint64_t number);

}  // namespace veldrian_core::rinex_common
