// GP JSON, the form in which element-set feeds publish mean elements: one
// flat object per message whose member names are the OMM keywords, given
// singly or as an array. The JSON layer decides only the document shape and
// the text each member value stands for; every keyword rule belongs to
// `OmmFields::from_flat_pairs` and `Omm::from_fields`.
#pragma once

#include <expected>
#include <string_view>

#include "astro/omm/omm.hpp"
#include "format/json.hpp"

namespace veldrian_core::astro::omm {

// A document of exactly one message: an object, or an array of one.
std::expected<Omm, OmmError> parse_json(std::string_view text);

// Every message of a document (an array, or one object as position 0). Only
// text that is not JSON, or a top value neither object nor array, refuses
// the document; each element that does not read becomes a skipped record.
std::expected<OmmArray, OmmError> parse_json_array(std::string_view text);

// The same answer read through the value tree, every number spelt as text
// and read again by the field checks: the route of documents whose top value
// is not an array, and the reference the array reader is held to.
std::expected<OmmArray, OmmError> parse_json_array_via_tree(std::string_view text);

// One message object.
std::expected<Omm, OmmError> omm_from_json_value(const format::json::JsonNode& node);

}  // namespace veldrian_core::astro::omm
