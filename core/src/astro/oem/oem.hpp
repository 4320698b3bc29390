// A CCSDS Orbit Ephemeris Message held as plain values: header, segments of
// metadata, Cartesian states and covariance matrices, every comment with its
// place, and the data lines a keyword-value reading skipped. Epochs, names
// and the version stay the texts that were read, so writing a message back
// restates them character for character without any time-scale knowledge.
//
// Readers and writers: `parse_kvn` and `parse_xml` read a message (the KVN
// reader skips bad ephemeris data lines, the XML reader skips nothing);
// `encode_kvn` and `encode_xml` write one and refuse any value their reader
// would not return unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/covariance/covariance6.hpp"
#include "astro/ndm/input_error.hpp"
#include "astro/ndm/message_error.hpp"
#include "astro/ndm/text.hpp"
#include "validate/field_error.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::astro::oem {

// The kind of a failed field (shared by the NDM messages).
using OemInputErrorKind = ndm::InputErrorKind;
using ndm::input_error_kind;
using ndm::input_error_kind_name;
using ndm::input_error_kind_text;

struct OemErrorTexts {
    static constexpr std::string_view kAcronym = "OEM";
    static constexpr std::string_view kUnitSubject = "element";
};
using OemError = ndm::MessageError<OemErrorTexts>;

struct OemComment {
    std::string text;
    // The index of the item (state or matrix) the comment precedes; the item
    // count places it after the last one.
    std::uint64_t position = 0;
    friend bool operator==(const OemComment&, const OemComment&) = default;
};

struct OemMetadata {
    std::vector<std::string> comments;
    std::string object_name;
    std::string object_id;
    std::string center_name;
    std::string ref_frame;
    std::optional<std::string> ref_frame_epoch;
    std::string time_system;
    std::string start_time;
    std::string stop_time;
    std::optional<std::string> useable_start_time;
    std::optional<std::string> useable_stop_time;
    std::optional<std::string> interpolation;
    std::optional<std::uint32_t> interpolation_degree;
    friend bool operator==(const OemMetadata&, const OemMetadata&) = default;
};

struct OemState {
    std::string epoch;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};
    std::optional<std::array<double, 3>> acceleration_km_s2;
    friend bool operator==(const OemState&, const OemState&) = default;
};

struct OemCovariance {
    std::string epoch;
    std::optional<std::string> cov_ref_frame;
    // CX_X, CY_X, CY_Y, ... CZ_DOT_Z_DOT: the lower triangle row by row, in
    // km**2, km**2/s and km**2/s**2, as read.
    std::array<double, 21> lower_triangle{};

    // The symmetric 6x6 matrix, checked finite, symmetric and positive
    // semidefinite in that order; nothing is scaled.
    std::expected<covariance::Covariance6, covariance::Covariance6Error> to_covariance6() const;

    friend bool operator==(const OemCovariance&, const OemCovariance&) = default;
};

struct OemSegment {
    OemMetadata metadata;
    std::vector<OemComment> data_comments;
    std::vector<OemState> states;
    std::vector<OemComment> covariance_comments;
    std::vector<OemCovariance> covariances;
    friend bool operator==(const OemSegment&, const OemSegment&) = default;
};

struct OemSkipReason {
    enum class Kind : std::uint8_t { ItemCount, InvalidField };
    Kind kind = Kind::ItemCount;
    std::size_t item_count = 0;                                        // ItemCount
    std::string_view field;                                            // InvalidField: "X" ... "Z_DDOT"
    OemInputErrorKind validation_kind = OemInputErrorKind::Missing;    // InvalidField

    static OemSkipReason items(std::size_t count) { return {Kind::ItemCount, count, {}, {}}; }
    static OemSkipReason invalid(std::string_view field, OemInputErrorKind kind) {
        return {Kind::InvalidField, 0, field, kind};
    }
    friend bool operator==(const OemSkipReason& a, const OemSkipReason& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::ItemCount) return a.item_count == b.item_count;
        return a.field == b.field && a.validation_kind == b.validation_kind;
    }
};

struct OemSkippedState {
    std::size_t line = 0;     // counted from 1
    std::size_t segment = 0;  // counted from 0
    std::string text;         // the line, trimmed
    OemSkipReason reason;
    friend bool operator==(const OemSkippedState&, const OemSkippedState&) = default;
};

struct Oem {
    std::string ccsds_oem_vers;
    std::vector<std::string> comments;
    std::optional<std::string> classification;
    std::optional<std::string> creation_date;
    std::optional<std::string> originator;
    std::optional<std::string> message_id;
    std::vector<OemSegment> segments;
    std::vector<OemSkippedState> skipped_states;
    // What the text intake read past.
    format::Diagnostics diagnostics;
    friend bool operator==(const Oem&, const Oem&) = default;
};

// Keyword-value text. Structural faults and bad keywords fail the reading;
// an ephemeris data line with a wrong item count or an unreadable number is
// recorded in `skipped_states` instead.
std::expected<Oem, OemError> parse_kvn(std::string_view text);
// XML text holding exactly one outermost `oem` element.
std::expected<Oem, OemError> parse_xml(std::string_view text);

// Fixed layouts; skipped states are not written. A value the matching
// reader would not return unchanged fails the whole message.
std::expected<std::string, OemError> encode_kvn(const Oem& oem);
std::expected<std::string, OemError> encode_xml(const Oem& oem);

}  // namespace veldrian_core::astro::oem
