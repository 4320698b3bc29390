// The GP JSON writer: one flat object per message, members in one fixed
// order, written compactly. It refuses rather than alters what the GP JSON
// reader would not give back: a comment the encoding cannot carry, a text
// outside XML 1.0, an empty version or comment, a repeated user-defined
// name, a number that is not finite, an epoch that does not validate.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/omm/omm.hpp"

namespace veldrian_core::astro::omm {

// The compact object of one message.
std::expected<std::string, OmmError> encode_json(const Omm& omm);
std::expected<std::string, OmmError> encode_json_discarding_comments(const Omm& omm);

// "[" objects "]"; the first refused message is named by InRecord. The
// pointer forms let a caller write messages it does not own side by side.
std::expected<std::string, OmmError> encode_json_array(std::span<const Omm* const> omms);
std::expected<std::string, OmmError> encode_json_array(const std::vector<Omm>& omms);
std::expected<std::string, OmmError> encode_json_array_discarding_comments(std::span<const Omm* const> omms);
std::expected<std::string, OmmError> encode_json_array_discarding_comments(const std::vector<Omm>& omms);

// The character check of every text the JSON writer emits: only characters
// outside XML 1.0 are refused; white space and empty texts pass.
std::expected<void, OmmError> check_json_text(std::string_view field, std::string_view value);

}  // namespace veldrian_core::astro::omm
