/*
 * Builds and edits metadata blocks from two parallel raw lists, fields and comments. The four
 * build and replace functions all end in from_raw_with_policy, which hands the lists to the shared
 * validator, so strict and lenient callers differ only in the policy they pass. The list edits
 * below work on plain vectors and validate nothing; their result takes effect once it goes through
 * a replace call. What they keep up is the link between the lists: a comment's before_record is an
 * index into the fields.
 */
#include "astro/tdm/metadata_edit.hpp"

#include <algorithm>
#include <utility>

#include "astro/tdm/write_checks.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::astro::tdm {

std::expected<TdmMetadataBuild, TdmError> from_raw_with_policy(std::vector<TdmField> fields,
                                                               std::vector<TdmComment> comments,
                                                               const TdmWritePolicy& policy) {
    TdmMetadataBuild out;
    // Departures are written straight into `out`, so they travel with the metadata on success and
    // are dropped with it on failure.
    auto built = validate_and_build_metadata(std::move(fields), std::move(comments), 1, policy.as_read(),
                                             policy.repeated_keywords == TdmLeniency::Forgive, true, out.departures);
    if (!built) return std::unexpected(std::move(built.error()));
    out.metadata = std::move(*built);
    return out;
}

std::expected<TdmMetadata, TdmError> from_raw(std::vector<TdmField> fields, std::vector<TdmComment> comments) {
    auto built = from_raw_with_policy(std::move(fields), std::move(comments), TdmWritePolicy::strict());
    if (!built) return std::unexpected(std::move(built.error()));
    return std::move(built->metadata);
}

std::expected<std::vector<TdmDeparture>, TdmError> replace_raw_with_policy(TdmMetadata& metadata,
                                                                          std::vector<TdmField> fields,
                                                                          std::vector<TdmComment> comments,
                                                                          const TdmWritePolicy& policy) {
    auto built = from_raw_with_policy(std::move(fields), std::move(comments), policy);
    if (!built) return std::unexpected(std::move(built.error()));
    // The assignment comes after validation has succeeded, which is what leaves the caller's block
    // untouched on an error.
    metadata = std::move(built->metadata);
    return std::move(built->departures);
}

std::optional<TdmError> replace_raw(TdmMetadata& metadata, std::vector<TdmField> fields,
                                    std::vector<TdmComment> comments) {
    auto done = replace_raw_with_policy(metadata, std::move(fields), std::move(comments), TdmWritePolicy::strict());
    if (!done) return std::move(done.error());
    return std::nullopt;
}

bool keyword_matches(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // In ASCII a small letter lies 32 above its capital, as 'A' 65 and 'a' 97. Other bytes
        // must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::size_t set_scalar(std::vector<TdmField>& fields, std::vector<TdmComment>& comments, std::string_view key,
                       const std::optional<std::string>& value) {
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (keyword_matches(fields[i].key, key)) matches.push_back(i);
    }
    if (value) {
        for (std::size_t i : matches) fields[i].value = *value;
        if (matches.empty()) fields.push_back(TdmField{std::string(key), *value});
        return matches.size();
    }
    // Removal runs from the back so that the indexes still to be removed stay right: with matches
    // 1 and 3, erasing 1 first would move the other field to 2.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) remove_field_at(fields, comments, *it);
    return matches.size();
}

void insert_field(std::vector<TdmField>& fields, std::vector<TdmComment>& comments, std::size_t index, TdmField field) {
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(index), std::move(field));
    for (TdmComment& c : comments) {
        // A comment at `index` itself stays and so comes to precede the new field: inserting at 2
        // keeps position 2 and turns 3 into 4.
        if (c.before_record > index) ++c.before_record;
    }
}

TdmField remove_field_at(std::vector<TdmField>& fields, std::vector<TdmComment>& comments, std::size_t index) {
    TdmField removed = std::move(fields[index]);
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(index));
    for (TdmComment& c : comments) {
        // A comment on the removed field keeps its number and then precedes the field that moved
        // up: removing 2 leaves 2 and turns 3 into 2.
        if (c.before_record > index) --c.before_record;
    }
    return removed;
}

void add_comment(std::vector<TdmComment>& comments, std::string text, std::uint64_t before_record) {
    comments.push_back(TdmComment{std::move(text), before_record});
    // Stability keeps comments that share a position in the order they were added.
    veldrian_core::algorithm::stable_sort(comments.begin(), comments.end(),
                     [](const TdmComment& a, const TdmComment& b) { return a.before_record < b.before_record; });
}

}  // namespace veldrian_core::astro::tdm
