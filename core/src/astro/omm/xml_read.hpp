// The XML encoding of an OMM: a single message rooted at `omm`, or the
// `omm` elements of an NDM combined instantiation. The reader decides only
// the XML structure (which elements belong where, how comments and units
// attributes are taken, what is refused); the collected keywords go through
// `Omm::from_fields` like those of every other encoding.
#pragma once

#include <expected>
#include <string_view>

#include "astro/ndm/xml_tree.hpp"
#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

// The one message of a document; none is a Field error, several are
// MultipleMessages.
std::expected<Omm, OmmError> parse_xml(std::string_view text);

// Every outermost `omm` element, each bad one a skipped record at its
// position among them; only a document that does not parse is refused.
std::expected<OmmArray, OmmError> parse_xml_all(std::string_view text);

// One `omm` element of the document loaded from the text of `lines`, a
// refusal placed at the line of the element or block it concerns.
std::expected<Omm, OmmError> omm_from_xml(ndm::xml_tree::Node omm_element, const ndm::xml_tree::Lines& lines);

}  // namespace veldrian_core::astro::omm
