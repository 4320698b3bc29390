// The keyword-value (KVN) writer of a CDM, and what it shares with the XML
// writer: the item lists in writing order, the header comment list with
// the radius statement, and the refusal of an unwritable text. The output
// is canonical (one fixed order, units stated, numbers in their shortest
// positional form) and reads back to the same message; anything the
// reader would not give back unchanged is refused, never altered.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/cdm/hbr.hpp"
#include "astro/cdm/model.hpp"

namespace veldrian_core::astro::cdm {

// One keyword's value as the writers see it, borrowing the message's text.
struct CdmValue {
    enum class Kind : std::uint8_t { Text, Number, Count };
    Kind kind = Kind::Text;
    const std::string* text = nullptr;  // Text: null when absent
    std::optional<double> number;
    std::optional<std::uint64_t> count;

    static CdmValue of(const std::optional<std::string>& value);
    static CdmValue of(const std::optional<double>& value);
    static CdmValue of(const std::optional<std::uint64_t>& value);
    bool present() const;
};

using CdmItem = std::pair<const char*, CdmValue>;

// TCA to COLLISION_PROBABILITY_METHOD.
std::array<CdmItem, 20> relative_items(const Cdm& cdm);
// OBJECT_DESIGNATOR to INTRACK_THRUST.
std::array<CdmItem, 20> metadata_items(const CdmObject& object);
// TIME_LASTOB_START to WEIGHTED_RMS.
std::array<CdmItem, 10> od_items(const CdmOdParameters& od);
// AREA_PC to SEDR.
std::array<CdmItem, 8> additional_items(const CdmAdditionalParameters& additional);

// The statement first when it belongs to the header, then the message's
// header comments.
std::vector<std::string> header_comments(const std::vector<std::string>& comments, const HbrStatement& statement);

CdmError unwritable(std::string_view field, std::string_view value, ndm::text::TextIssue issue);

// Appends a number in the writers' form: shortest round trip, positional,
// no point for a whole value, "-0" for negative zero.
void append_number(std::string& out, double value);

// Validation, then the radius statement, then the text; no partial text.
std::expected<std::string, CdmError> encode_kvn(const Cdm& cdm);

}  // namespace veldrian_core::astro::cdm
