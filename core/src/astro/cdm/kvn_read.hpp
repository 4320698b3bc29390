// The keyword-value (KVN) reader of a CDM: it decides only the line
// structure (where each keyword and comment goes, stated units, refused
// lines) and leaves every value rule to `assemble`.
#pragma once

#include <expected>
#include <string_view>

#include "astro/cdm/model.hpp"

namespace veldrian_core::astro::cdm {

// One message; CR, LF, CR LF and LF CR all end a line.
std::expected<Cdm, CdmError> parse_kvn(std::string_view text);

}  // namespace veldrian_core::astro::cdm
