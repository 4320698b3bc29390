// Why an SBAS block or payload cannot be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veldrian_core::sbas {

namespace sbas_encode_error {
// A value too large or too small for the bits its field has in the message.
struct FieldOutOfRange {
    std::uint8_t message_type = 0;
    std::string field;
    std::optional<std::size_t> index;  // position in an array field
    // 128 bits hold every signed and every unsigned 64-bit value, so the offending number is kept
    // without wrapping.
    __int128 value = 0;
    std::uint8_t width = 0;
    bool is_signed = false;
    bool operator==(const FieldOutOfRange&) const = default;
};
struct UnrecognizedPreamble {
    std::uint8_t preamble = 0;
    bool operator==(const UnrecognizedPreamble&) const = default;
};
struct MessageType {
    std::uint8_t message_type = 0;
    std::string reason;
    bool operator==(const MessageType&) const = default;
};
// Covers two faults: a wrong byte count, or stray bits after the data field. With
// bits_past_payload set, display() leaves bytes out.
struct RawPayload {
    std::uint8_t message_type = 0;
    std::size_t bytes = 0;
    bool bits_past_payload = false;
    bool operator==(const RawPayload&) const = default;
};
// The two lists may differ in length as well as in their widths.
struct ReservedLayout {
    std::uint8_t message_type = 0;
    std::string part;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> found;
    bool operator==(const ReservedLayout&) const = default;
};
struct LongTermRecordCount {
    std::uint8_t message_type = 0;
    std::size_t half = 0;
    std::uint8_t velocity_code = 0;
    std::size_t expected = 0;
    std::size_t found = 0;
    bool operator==(const LongTermRecordCount&) const = default;
};
struct LongTermFieldNotCarried {
    std::uint8_t message_type = 0;
    std::size_t half = 0;
    std::size_t record = 0;
    std::string field;
    bool operator==(const LongTermFieldNotCarried&) const = default;
};
struct LongTermMissingTimeOfDay {
    std::uint8_t message_type = 0;
    std::size_t half = 0;
    bool operator==(const LongTermMissingTimeOfDay&) const = default;
};
// A byte can hold 64 to 255, which six bits cannot.
struct PadBits {
    std::uint8_t value = 0;
    bool operator==(const PadBits&) const = default;
};
}  // namespace sbas_encode_error

// Wraps the alternatives so callers handle one error type. Their order is a contract with the name
// table in encode_error.cpp: reorder both together or kind_name() answers the wrong name.
struct SbasEncodeError {
    using Variant = std::variant<sbas_encode_error::FieldOutOfRange, sbas_encode_error::UnrecognizedPreamble,
                                 sbas_encode_error::MessageType, sbas_encode_error::RawPayload,
                                 sbas_encode_error::ReservedLayout, sbas_encode_error::LongTermRecordCount,
                                 sbas_encode_error::LongTermFieldNotCarried,
                                 sbas_encode_error::LongTermMissingTimeOfDay, sbas_encode_error::PadBits>;
    // Default construction picks the first alternative, so an untouched error reads as
    // FieldOutOfRange with zero members.
    Variant value;

    // The kind the Python layer reports: "sbas_field_out_of_range", ...
    std::string_view kind_name() const;
    // A sentence for people.
    std::string display() const;
    // The struct-style form, with every member named.
    std::string debug() const;
    friend bool operator==(const SbasEncodeError&, const SbasEncodeError&) = default;
};

}  // namespace veldrian_core::sbas
