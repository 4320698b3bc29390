// The XML writer: one message as an NDM combined instantiation, one line
// per block, nothing indented, every element in one fixed order. Every
// text is checked so that the XML reader gives the same message back; a
// text that would not survive is refused rather than altered.
#pragma once

#include <expected>
#include <string>

#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

std::expected<std::string, OmmError> encode_xml(const Omm& omm);

}  // namespace veldrian_core::astro::omm
