// The XML reader of a CDM: one outermost `cdm` element (or the root in its
// place), elements matched by local name, `units` attributes checked
// against the catalogue. It gathers like the KVN reader and leaves every
// value rule to `assemble`.
#pragma once

#include <expected>
#include <string_view>

#include "astro/cdm/model.hpp"

namespace veldrian_core::astro::cdm {

std::expected<Cdm, CdmError> parse_xml(std::string_view text);

}  // namespace veldrian_core::astro::cdm
