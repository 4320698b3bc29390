// What the two OEM readers share once a block's keyword pairs are
// gathered: the keyword lists of each block, the lookups, and building the
// metadata and header fields with one order of checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/oem/oem.hpp"
#include "format/kvn.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::oem::blocks {

inline constexpr std::array<std::string_view, 5> kHeaderKeywords = {"CCSDS_OEM_VERS", "CLASSIFICATION",
                                                                    "CREATION_DATE", "ORIGINATOR", "MESSAGE_ID"};
inline constexpr std::array<std::string_view, 12> kMetadataKeywords = {
    "OBJECT_NAME", "OBJECT_ID",          "CENTER_NAME",       "REF_FRAME",  "REF_FRAME_EPOCH", "TIME_SYSTEM",
    "START_TIME",  "USEABLE_START_TIME", "USEABLE_STOP_TIME", "STOP_TIME",  "INTERPOLATION",   "INTERPOLATION_DEGREE"};
// The names of a state's values in line order; the last three only with an
// acceleration.
inline constexpr std::array<const char*, 9> kStateValueNames = {"X",     "Y",      "Z",      "X_DOT", "Y_DOT",
                                                                "Z_DOT", "X_DDOT", "Y_DDOT", "Z_DDOT"};

bool contains(std::span<const std::string_view> keywords, std::string_view key);

// DuplicateField for the first keyword (COMMENT aside) repeated with a
// different value.
std::expected<void, OemError> check_repeats(const format::kvn::FieldMap& fields);

// The first non-empty value, else MissingField.
std::expected<std::string, OemError> req_text(const format::kvn::FieldMap& fields, const char* keyword);
std::optional<std::string> opt_text(const format::kvn::FieldMap& fields, std::string_view keyword);

// The metadata block, checked in keyword order: the four names, the frame
// epoch, the time system and the two times, the optional times and
// interpolation, then the degree as an unsigned 32-bit integer.
std::expected<OemMetadata, OemError> parse_metadata(const format::kvn::FieldMap& fields,
                                                    std::vector<std::string> comments);

// The optional header texts of a finished message.
void fill_header(Oem& oem, const format::kvn::FieldMap& fields);

// What a message gives twice (a message restated in its file, or part of
// one): a segment of the object, frame and span of an earlier one, or
// within a segment a state or covariance matrix at an epoch it gave
// already, with other values. The same values at one epoch are read as
// written.
struct Restatement {
    enum class Kind : std::uint8_t { Segment, State, Covariance };
    Kind kind = Kind::Segment;
    std::size_t segment = 0;  // the restating segment
    std::size_t index = 0;    // State, Covariance: its place in the segment
    std::size_t earlier = 0;  // Segment: the segment restated
};
std::optional<Restatement> first_restatement(const Oem& oem);
// The refusal of a restatement, unplaced.
OemError restatement_error(const Oem& oem, const Restatement& restated);

// A number read by strict_f64 as an OEM field failure.
std::expected<double, OemError> read_value(std::string_view text, const char* name);
// validate::strict_f64, with plain decimal numbers on a path that
// allocates nothing.
std::expected<double, validate::FieldError> fast_f64(std::string_view text, const char* name);

}  // namespace veldrian_core::astro::oem::blocks
