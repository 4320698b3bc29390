// What both CDM readers collect, and the one assembly that turns it into a
// `Cdm`: the readers only sort keywords and comments into these
// collections, so a message gives the same record, or the same error, from
// either encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/cdm/catalogue.hpp"
#include "astro/cdm/model.hpp"
#include "format/kvn.hpp"

namespace veldrian_core::astro::cdm {

// The header and relative-metadata keywords in the order met, with the
// comments of the two blocks. Values are trimmed and stated units removed.
struct MessageFields {
    format::kvn::FieldMap fields;
    std::vector<std::string> header_comments;
    std::vector<std::string> relative_comments;
};

// One object segment: every keyword of the segment, OBJECT included, and
// the comments of its five blocks.
struct ObjectFields {
    format::kvn::FieldMap fields;
    std::vector<std::string> metadata_comments;
    std::vector<std::string> od_comments;
    std::vector<std::string> additional_comments;
    std::vector<std::string> state_comments;
    std::vector<std::string> covariance_comments;
    // The 1-based line the object's block begins on (0 where not known),
    // which an object that lacks part of its state is named by.
    std::size_t line = 0;
    // The 1-based line the object's block ends on, where the reader reads
    // lines; 0 otherwise. Other refusals of the object are placed within.
    std::size_t last_line = 0;

    // The values of every OBJECT entry, in order.
    std::vector<std::string_view> label() const;
    // The comment list of an object block (metadata for any other block).
    std::vector<std::string>& comments_of(CdmBlock::Kind block);
};

// A keyword list seen through one lookup rule: the last entry with a
// keyword (KVN) or the first (XML). Every key must be a catalogue keyword;
// the lookups are indexed once, so a read costs no scan.
class Fields {
public:
    Fields(const format::kvn::FieldMap& map, bool last);

    // The first keyword repeated with a different value, as DuplicateField.
    std::expected<void, CdmError> check_conflicts() const;

    // Lookups by catalogue index (`keyword_index("TCA")`); errors name the keyword.
    // The value text the rule picks; none without an entry.
    std::optional<std::string_view> raw(std::uint8_t keyword) const;
    // A copy of the picked value; an empty value is absent under the first
    // rule and an empty text under the last.
    std::optional<std::string> text(std::uint8_t keyword) const;
    // strict_f64 of the picked value; absent without an entry or when empty.
    std::expected<std::optional<double>, CdmError> num(std::uint8_t keyword) const;
    // strict_int (unsigned 64-bit) of the picked value, likewise.
    std::expected<std::optional<std::uint64_t>, CdmError> count(std::uint8_t keyword) const;
    std::expected<OptionalTriple, CdmError> nums(const std::array<std::uint8_t, 3>& keywords) const;
    // A whole covariance row, or absent when no item is present; a partly
    // present row is Missing at its first absent keyword.
    template <std::size_t N>
    std::expected<std::optional<std::array<double, N>>, CdmError> covariance_row(
        const std::array<std::uint8_t, N>& keywords) const;

private:
    const format::kvn::FieldMap& map_;
    bool last_;
    // Entry position plus one per catalogue keyword under the rule; 0: none.
    std::array<std::uint32_t, kKeywordCount> picked_{};
    // The first entry whose key repeats an earlier key with another value.
    std::optional<std::size_t> conflict_;
    std::size_t conflict_first_ = 0;
};

// UnitMismatch unless `unit` is the keyword's accepted unit (a text
// keyword or a number without unit accepts none); the expectation named is
// that unit, or none.
std::expected<void, CdmError> check_stated_unit(const KeywordInfo& info, std::string_view unit);

// Builds the message under the last-occurrence rule (`last`) or the
// first-occurrence rule, consuming the collections.
std::expected<Cdm, CdmError> assemble(MessageFields message, std::vector<ObjectFields> objects, bool last);
std::expected<CdmObject, CdmError> object_from_fields(ObjectFields object, bool last);

// The covariance items of an object in writing order: the six position
// items, then each present row.
std::vector<std::pair<const char*, double>> covariance_values(const CdmObject& object);

}  // namespace veldrian_core::astro::cdm
