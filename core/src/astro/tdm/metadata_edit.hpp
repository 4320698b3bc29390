// Building and editing a metadata block: every construction and every edit
// validates the whole block from its two raw lists and derives its views
// afresh, and a failed edit leaves the stored block as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"

namespace veldrian_core::astro::tdm {

struct TdmMetadataBuild {
    TdmMetadata metadata;
    std::vector<TdmDeparture> departures;  // section, builder, then line departures
};

// The block validated as segment 1's metadata, written lines checked.
std::expected<TdmMetadataBuild, TdmError> from_raw_with_policy(std::vector<TdmField> fields,
                                                               std::vector<TdmComment> comments,
                                                               const TdmWritePolicy& policy);
std::expected<TdmMetadata, TdmError> from_raw(std::vector<TdmField> fields, std::vector<TdmComment> comments);
// On success `metadata` is replaced whole; on failure it is unchanged.
std::expected<std::vector<TdmDeparture>, TdmError> replace_raw_with_policy(TdmMetadata& metadata,
                                                                          std::vector<TdmField> fields,
                                                                          std::vector<TdmComment> comments,
                                                                          const TdmWritePolicy& policy);
std::optional<TdmError> replace_raw(TdmMetadata& metadata, std::vector<TdmField> fields,
                                    std::vector<TdmComment> comments);

// The edits, on copies of the raw lists. Keywords match ASCII
// case-insensitively; comment positions follow the fields they precede.

// With a value: every matching field takes it (keeping its own keyword
// text), or a field is appended. Without: every matching field is removed.
// Returns the number of matching fields before the edit.
std::size_t set_scalar(std::vector<TdmField>& fields, std::vector<TdmComment>& comments, std::string_view key,
                       const std::optional<std::string>& value);
// `index` at most the field count.
void insert_field(std::vector<TdmField>& fields, std::vector<TdmComment>& comments, std::size_t index, TdmField field);
// `index` below the field count.
TdmField remove_field_at(std::vector<TdmField>& fields, std::vector<TdmComment>& comments, std::size_t index);
// Appended, then the list sorted stably by position.
void add_comment(std::vector<TdmComment>& comments, std::string text, std::uint64_t before_record);

bool keyword_matches(std::string_view a, std::string_view b);

}  // namespace veldrian_core::astro::tdm
