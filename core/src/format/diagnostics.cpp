/*
 * Turns the reasons for skipped records and the kinds of warnings into text. Labels are fixed
 * lower-case words with underscores, while a message is a readable phrase that may carry the
 * reason's payload. A reason keeps its payload in a variant, and each accessor answers for one
 * alternative and gives none or null for the others.
 */
#include "format/diagnostics.hpp"

#include <utility>

namespace veldrian_core::format {

// Works on a temporary, so it can end a chain that builds the reference. The text is copied, and
// may go away afterwards.
RecordRef RecordRef::with_satellite(std::string_view text) && {
    satellite = std::string(text);
    // `*this` is an lvalue even here; without the move the whole reference would be copied.
    return std::move(*this);
}

std::string_view skip_reason_kind_label(SkipReasonKind kind) {
    switch (kind) {
        case SkipReasonKind::UnrepresentableSatellite: return "unrepresentable_satellite";
        case SkipReasonKind::UnsupportedRecordType: return "unsupported_record_type";
        case SkipReasonKind::MalformedField: return "malformed_field";
        case SkipReasonKind::OutOfRangeEpoch: return "out_of_range_epoch";
        case SkipReasonKind::Truncated: return "truncated";
        case SkipReasonKind::UnsupportedUnit: return "unsupported_unit";
        case SkipReasonKind::UnknownBlock: return "unknown_block";
        case SkipReasonKind::InconsistentRecord: return "inconsistent_record";
    }
    // Reached only by a value outside the listed kinds. With no default case, compilers can warn
    // when a new kind lacks a label.
    return "";
}

std::string_view warning_kind_label(WarningKind kind) {
    switch (kind) {
        case WarningKind::Checksum: return "checksum";
        case WarningKind::Clamped: return "clamped";
        case WarningKind::Degraded: return "degraded";
        case WarningKind::Mismatch: return "mismatch";
        case WarningKind::Overlap: return "overlap";
        case WarningKind::MissingMetadata: return "missing_metadata";
        case WarningKind::TextEncoding: return "text_encoding";
    }
    return "";
}

namespace {

// Reserving the full length first means the two appends never have to grow the string.
std::string with_payload(std::string_view prefix, std::string_view payload) {
    std::string text;
    text.reserve(prefix.size() + payload.size());
    text.append(prefix);
    text.append(payload);
    return text;
}

}  // namespace

std::string SkipReason::message() const {
    // Each `std::get` below relies on `kind()` naming the alternative that `value_` holds; if the
    // two disagreed, it would throw `std::bad_variant_access`. A new kind with a payload needs its
    // case here as well as its label above.
    switch (kind()) {
        case SkipReasonKind::UnrepresentableSatellite: return "unrepresentable satellite";
        case SkipReasonKind::UnsupportedRecordType:
            return with_payload("unsupported record type: ", std::get<UnsupportedRecordType>(value_).record_type);
        // The field error words the whole message, with no prefix added, unlike the other
        // payloads.
        case SkipReasonKind::MalformedField: return std::get<MalformedField>(value_).field_error.message();
        case SkipReasonKind::OutOfRangeEpoch: return "epoch out of range";
        case SkipReasonKind::Truncated: return "truncated record";
        case SkipReasonKind::UnsupportedUnit:
            return with_payload("unsupported unit: ", std::get<UnsupportedUnit>(value_).unit);
        case SkipReasonKind::UnknownBlock: return with_payload("unknown block: ", std::get<UnknownBlock>(value_).block);
        case SkipReasonKind::InconsistentRecord:
            return with_payload("inconsistent record: ", std::get<InconsistentRecord>(value_).detail);
    }
    return {};
}

std::optional<std::string_view> SkipReason::record_type() const {
    if (const auto* p = std::get_if<UnsupportedRecordType>(&value_)) return p->record_type;
    return std::nullopt;
}

std::optional<std::string_view> SkipReason::unit() const {
    // None means another kind of reason; an unsupported unit with empty text still gives a view,
    // an empty one.
    if (const auto* p = std::get_if<UnsupportedUnit>(&value_)) return std::string_view(p->unit);
    return std::nullopt;
}

std::optional<std::string_view> SkipReason::block() const {
    if (const auto* p = std::get_if<UnknownBlock>(&value_)) return std::string_view(p->block);
    return std::nullopt;
}

std::optional<std::string_view> SkipReason::detail() const {
    if (const auto* p = std::get_if<InconsistentRecord>(&value_)) return p->detail;
    return std::nullopt;
}

const validate::FieldError* SkipReason::field_error() const {
    // The pointer leads into this reason's own variant, so it dangles once the reason is destroyed
    // or assigned another value.
    if (const auto* p = std::get_if<MalformedField>(&value_)) return &p->field_error;
    return nullptr;
}

}  // namespace veldrian_core::format
