// A readable departure from the RTCM 3 format: kept under the lenient
// policy, refused under the strict one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veldrian_core::rtcm {

// What a reader or writer does with a readable departure: STRICT refuses it,
// LENIENT keeps it and reports it.
enum class RtcmPolicy : std::uint8_t {
    Strict = 0,
    Lenient = 1,
};

namespace departure {
struct FrameReservedBits {
    std::uint8_t reserved = 0;
    bool operator==(const FrameReservedBits&) const = default;
};
struct TrailingBits {
    std::uint16_t message_number = 0;
    std::vector<bool> bits;  // one per bit, in body order
    bool operator==(const TrailingBits&) const = default;
};
struct MsmCellMaskOver64 {
    std::uint16_t message_number = 0;
    std::size_t cells = 0;
    bool operator==(const MsmCellMaskOver64&) const = default;
};
struct OrderExceedsDegree {
    std::uint16_t message_number = 0;
    std::size_t layer_index = 0;
    std::uint8_t degree = 0;
    std::uint8_t order = 0;
    bool operator==(const OrderExceedsDegree&) const = default;
};
struct SsrRecordsShort {
    std::uint16_t message_number = 0;
    std::size_t declared = 0;
    std::size_t read = 0;
    bool operator==(const SsrRecordsShort&) const = default;
};
struct RecordsShort {
    std::uint16_t message_number = 0;
    std::size_t declared = 0;
    std::size_t read = 0;
    bool operator==(const RecordsShort&) const = default;
};
}  // namespace departure

struct RtcmDeparture {
    using Variant = std::variant<departure::FrameReservedBits, departure::TrailingBits,
                                 departure::MsmCellMaskOver64, departure::OrderExceedsDegree,
                                 departure::SsrRecordsShort, departure::RecordsShort>;
    Variant value;

    // "FrameReservedBits", ...
    std::string_view variant_name() const;
    // "frame_reserved_bits", ...
    std::string_view kind_name() const;
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const RtcmDeparture&, const RtcmDeparture&) = default;
};

}  // namespace veldrian_core::rtcm
