// The XML writer of a CDM: one `cdm` root, two-blank indents, one element
// per line, `units` attributes on every number that has a unit. Canonical
// and refusing like the KVN writer, with the XML form's own limits: an
// empty text, surrounding white space or a character XML 1.0 cannot carry.
#pragma once

#include <expected>
#include <string>

#include "astro/cdm/model.hpp"

namespace veldrian_core::astro::cdm {

std::expected<std::string, CdmError> encode_xml(const Cdm& cdm);

}  // namespace veldrian_core::astro::cdm
