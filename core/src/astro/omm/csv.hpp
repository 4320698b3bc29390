// GP CSV, the table in which element-set feeds publish mean elements: a
// header row of OMM keywords and one row per message. The reader decides
// only the dialect, the header and the shape of each row; every keyword rule
// belongs to `OmmFields::from_flat_pairs` and `Omm::from_fields`. The writer
// checks every record before it writes anything and refuses, naming the
// record, what the reader would not give back as written.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

// Every record; only an unclosed quote or a missing header refuses the
// document, every bad row becomes a skipped record at its data-row position.
std::expected<OmmArray, OmmError> parse_csv_array(std::string_view text);
// Exactly one record (read or skipped); a skipped one's error as it stands.
std::expected<Omm, OmmError> parse_csv(std::string_view text);

// The writers' text check: SurroundingWhitespace, then XmlIllegalCharacter.
// Empty texts, commas, quotes and line breaks pass.
std::expected<void, OmmError> check_csv_text(std::string_view field, std::string_view value);

// Seventeen fixed columns, the other keywords some record gives a value,
// then the user-defined parameters in one order every record agrees with.
std::expected<std::string, OmmError> encode_csv(std::span<const Omm* const> omms);
std::expected<std::string, OmmError> encode_csv(const std::vector<Omm>& omms);
std::expected<std::string, OmmError> encode_csv_discarding_comments(std::span<const Omm* const> omms);
std::expected<std::string, OmmError> encode_csv_discarding_comments(const std::vector<Omm>& omms);

}  // namespace veldrian_core::astro::omm
