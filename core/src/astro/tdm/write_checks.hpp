// The checks run on content about to be written, beside the reader's
// keyword checks: that a field, a comment or a line can be written and
// read back unchanged, that a section's keywords stand in order without
// repeats, and the full validation of a metadata block given as raw fields
// and comments. Refusals carry no line; forgiven departures are recorded.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"

namespace veldrian_core::astro::tdm {

std::optional<TdmError> check_field(const TdmField& field);
std::optional<TdmError> check_comment(std::string_view text);
std::optional<TdmError> validate_comment_positions(std::span<const TdmComment> comments, std::size_t count);
std::optional<TdmError> check_written_line(std::string_view line, bool forgive_non_printable, bool forgive_long,
                                           std::vector<TdmDeparture>& departures);
// Entries in written order, comments as fields keyed COMMENT.
std::optional<TdmError> check_written_section(std::string_view section, std::span<const std::string_view> table,
                                              std::span<const TdmField> entries, bool forgive_order,
                                              bool forgive_repeats, std::vector<TdmDeparture>& departures);

// The fields with each comment before the field it precedes, as COMMENT
// entries; comments at or past the end follow the last field.
std::vector<TdmField> interleave_comments(std::span<const TdmField> fields, std::span<const TdmComment> comments);

// A comment's written line: "COMMENT", or "COMMENT " and the text.
void append_comment_line(std::string& out, std::string_view text);

std::expected<TdmMetadata, TdmError> validate_and_build_metadata(std::vector<TdmField> fields,
                                                                 std::vector<TdmComment> comments,
                                                                 std::uint64_t segment, const TdmPolicy& policy,
                                                                 bool forgive_repeats, bool check_lines,
                                                                 std::vector<TdmDeparture>& departures);

}  // namespace veldrian_core::astro::tdm
