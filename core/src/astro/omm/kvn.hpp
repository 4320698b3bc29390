// The keyword-value notation (KVN) of an OMM: one assignment or COMMENT per
// line, blocks following each other without markers. The reader decides
// only line syntax, comment attachment, units and unknown keywords; every
// value rule belongs to `Omm::from_fields`. The writer lays a message out
// canonically (reformatted numbers, no units, comments in fixed places) and
// refuses anything the reader would not give back unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

// One message; CR, LF, CR LF and LF CR all end a line.
std::expected<Omm, OmmError> parse_kvn(std::string_view text);

// The KVN text of one message, LF-ended lines; no partial text on failure.
std::expected<std::string, OmmError> encode_kvn(const Omm& omm);

// The writer's check of a non-empty text value: LineBreak, then
// SurroundingWhitespace, then XmlIllegalCharacter.
std::expected<void, OmmError> check_kvn_text(std::string_view keyword, std::string_view text);

}  // namespace veldrian_core::astro::omm
