// What a forgiving reader passed over (skips) and what it accepted with
// reservations (warnings), returned beside the product it read. The kinds,
// labels and message texts are shared by every producer, so they are part of
// the system's vocabulary: the script-facing classes use the same integer
// values and labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "validate/field_error.hpp"

namespace veldrian_core::format {

// Where in the input an entry belongs. Any combination of fields may be
// present.
struct RecordRef {
    std::optional<std::uint64_t> line;          // counted from 1
    std::optional<std::uint64_t> record_index;  // the producer's own sequence
    std::optional<std::string> satellite;       // token as read, or an id's text
    // The first line of a run of lines the entry covers, which ends at
    // `line` (a record dropped whole, up to the line the reader stopped at);
    // absent when it covers no more than `line`.
    std::optional<std::uint64_t> first_line = std::nullopt;

    // Readers build the reference with the line first and add the satellite
    // once its token is known; an earlier satellite text is replaced.
    RecordRef with_satellite(std::string_view text) &&;

    friend bool operator==(const RecordRef&, const RecordRef&) = default;
};

enum class SkipReasonKind : std::uint8_t {
    UnrepresentableSatellite = 0,
    UnsupportedRecordType = 1,
    MalformedField = 2,
    OutOfRangeEpoch = 3,
    Truncated = 4,
    UnsupportedUnit = 5,
    UnknownBlock = 6,
    InconsistentRecord = 7,
};

inline constexpr SkipReasonKind kAllSkipReasonKinds[] = {
    SkipReasonKind::UnrepresentableSatellite, SkipReasonKind::UnsupportedRecordType,
    SkipReasonKind::MalformedField,           SkipReasonKind::OutOfRangeEpoch,
    SkipReasonKind::Truncated,                SkipReasonKind::UnsupportedUnit,
    SkipReasonKind::UnknownBlock,             SkipReasonKind::InconsistentRecord,
};

// "unrepresentable_satellite", ..., "inconsistent_record".
std::string_view skip_reason_kind_label(SkipReasonKind kind);

// Why a record was passed over. `record_type` and `detail` are fixed texts
// from the producer's own constants (static storage, never input text);
// `unit` and `block` are owned copies.
class SkipReason {
public:
    struct UnrepresentableSatellite {
        friend bool operator==(const UnrepresentableSatellite&, const UnrepresentableSatellite&) = default;
    };
    struct UnsupportedRecordType {
        std::string_view record_type;
        friend bool operator==(const UnsupportedRecordType&, const UnsupportedRecordType&) = default;
    };
    struct MalformedField {
        validate::FieldError field_error;
        friend bool operator==(const MalformedField&, const MalformedField&) = default;
    };
    struct OutOfRangeEpoch {
        friend bool operator==(const OutOfRangeEpoch&, const OutOfRangeEpoch&) = default;
    };
    struct Truncated {
        friend bool operator==(const Truncated&, const Truncated&) = default;
    };
    struct UnsupportedUnit {
        std::string unit;
        friend bool operator==(const UnsupportedUnit&, const UnsupportedUnit&) = default;
    };
    struct UnknownBlock {
        std::string block;
        friend bool operator==(const UnknownBlock&, const UnknownBlock&) = default;
    };
    struct InconsistentRecord {
        std::string_view detail;
        friend bool operator==(const InconsistentRecord&, const InconsistentRecord&) = default;
    };
    // Alternatives in the order of SkipReasonKind, so index() is the kind.
    using Value = std::variant<UnrepresentableSatellite, UnsupportedRecordType, MalformedField,
                               OutOfRangeEpoch, Truncated, UnsupportedUnit, UnknownBlock,
                               InconsistentRecord>;

    SkipReason(Value value) : value_(std::move(value)) {}

    static SkipReason unrepresentable_satellite() { return {UnrepresentableSatellite{}}; }
    static SkipReason unsupported_record_type(std::string_view record_type) {
        return {UnsupportedRecordType{record_type}};
    }
    static SkipReason malformed_field(validate::FieldError error) { return {MalformedField{std::move(error)}}; }
    static SkipReason out_of_range_epoch() { return {OutOfRangeEpoch{}}; }
    static SkipReason truncated() { return {Truncated{}}; }
    static SkipReason unsupported_unit(std::string_view unit) { return {UnsupportedUnit{std::string(unit)}}; }
    static SkipReason unknown_block(std::string_view block) { return {UnknownBlock{std::string(block)}}; }
    static SkipReason inconsistent_record(std::string_view detail) { return {InconsistentRecord{detail}}; }

    SkipReasonKind kind() const { return static_cast<SkipReasonKind>(value_.index()); }
    const Value& value() const { return value_; }
    std::string_view label() const { return skip_reason_kind_label(kind()); }
    // "unsupported unit: {}" and the like; a malformed field gives the field
    // error's own message with no prefix.
    std::string message() const;

    // Payload accessors: present only for the kind that carries them.
    std::optional<std::string_view> record_type() const;
    std::optional<std::string_view> unit() const;
    std::optional<std::string_view> block() const;
    std::optional<std::string_view> detail() const;
    const validate::FieldError* field_error() const;

    friend bool operator==(const SkipReason&, const SkipReason&) = default;

private:
    Value value_;
};

struct Skip {
    RecordRef at;
    SkipReason reason;
    friend bool operator==(const Skip&, const Skip&) = default;
};

enum class WarningKind : std::uint8_t {
    Checksum = 0,
    Clamped = 1,
    Degraded = 2,
    Mismatch = 3,
    Overlap = 4,
    MissingMetadata = 5,
    // The text was read past a byte-order mark, or free text read as Latin-1.
    TextEncoding = 6,
};

inline constexpr WarningKind kAllWarningKinds[] = {
    WarningKind::Checksum, WarningKind::Clamped,  WarningKind::Degraded,
    WarningKind::Mismatch, WarningKind::Overlap,  WarningKind::MissingMetadata,
    WarningKind::TextEncoding,
};

// "checksum", ..., "missing_metadata", "text_encoding".
std::string_view warning_kind_label(WarningKind kind);

struct Warning {
    RecordRef at;
    WarningKind kind = WarningKind::Checksum;
    friend bool operator==(const Warning&, const Warning&) = default;
};

// The log a reader fills while it reads; entries stay in append order.
struct Diagnostics {
    std::vector<Skip> skips;
    std::vector<Warning> warnings;

    void push_skip(Skip skip) { skips.push_back(std::move(skip)); }
    void push_warning(Warning warning) { warnings.push_back(std::move(warning)); }
    std::size_t skip_count() const { return skips.size(); }
    std::size_t warning_count() const { return warnings.size(); }
    bool is_empty() const { return skips.empty() && warnings.empty(); }

    friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
};

}  // namespace veldrian_core::format
