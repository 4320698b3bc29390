// What the TDM support knows of the keywords of CCSDS 503.0-B-2: the
// header, metadata and data keyword tables with the observable and unit of
// each data keyword, the numbered keywords, and the checks the reader runs
// on keyword order, repeats and presence, with the metadata builder that
// derives a block's views from its raw fields.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"

namespace veldrian_core::astro::tdm {

// CCSDS_TDM_VERS, COMMENT, CREATION_DATE, ORIGINATOR, MESSAGE_ID.
std::span<const std::string_view> header_order_table();
// The 33 entries of table 3-3's order, COMMENT first.
std::span<const std::string_view> metadata_order_table();

// The index of the entry equal to `keyword`, else of the first entry that is
// a proper prefix of it followed by '_'; nothing for a keyword of no place.
std::optional<std::size_t> order_place(std::span<const std::string_view> table, std::string_view keyword);

bool is_header_keyword(std::string_view keyword);

// Nothing when `keyword` is not base + '_' + something; the index when the
// rest is 1..max without a leading zero; else InvalidIndex for the keyword.
std::expected<std::optional<std::uint8_t>, TdmError> indexed_suffix_in_range(std::string_view keyword,
                                                                             std::string_view base,
                                                                             std::uint8_t max);
std::expected<bool, TdmError> known_metadata_keyword(std::string_view keyword);
std::expected<bool, TdmError> known_table_3_5_other_keyword(std::string_view keyword);
std::expected<TdmObservable, TdmError> observable_from_keyword(std::string_view keyword);
TdmError unknown_keyword(std::string_view keyword);
TdmUnit unit_for_keyword(std::string_view keyword, const TdmObservable& observable, const TdmUnit& range_units);

// Reader forms: each departure carries its line.
std::optional<TdmError> check_keyword_order(std::uint64_t line, std::string_view keyword, std::string_view section,
                                            std::span<const std::string_view> table, std::size_t& highest,
                                            const TdmPolicy& policy, std::vector<TdmWarning>& warnings);
// A keyword repeated with the same value duplicates its line, which the
// standard forbids as it does a duplicate record: `leniency` is the policy's
// duplicate_records axis. A different value is refused under every policy.
std::optional<TdmError> check_repeated_field(std::uint64_t line, std::string_view section, std::string_view keyword,
                                             std::string_view value, std::span<const TdmField> fields,
                                             TdmLeniency leniency, std::vector<TdmWarning>& warnings);
std::optional<TdmError> require_keyword(bool present, std::string_view keyword, std::optional<std::uint64_t> segment,
                                        const TdmPolicy& policy, std::vector<TdmWarning>& warnings);
std::optional<TdmError> check_version(std::optional<std::uint64_t> line, std::string_view version);

// A metadata block as read: its comments and raw fields.
struct MetadataBlock {
    std::vector<TdmComment> comments;
    std::vector<TdmField> fields;
};

// The block with its views derived from the raw fields.
std::expected<TdmMetadata, TdmError> build_metadata(MetadataBlock block, std::uint64_t segment,
                                                    const TdmPolicy& policy, std::vector<TdmWarning>& warnings);

}  // namespace veldrian_core::astro::tdm
