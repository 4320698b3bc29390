// SBAS messages: the decoded block, one payload record per message family,
// the two wire forms and the strict/lenient codec.
//
// Records hold the raw integers of the broadcast bits (no scale factor, even
// where a name carries a unit), the preamble, every spare bit segment and the
// block's pad bits, so a decoded block encodes back to the bytes it came from.
// Fixed-length lists are arrays; what a hand-built record can get wrong (raw
// data length, reserved layouts, long-term record counts) is a vector that
// the encoder checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "id/id.hpp"
#include "sbas/encode_error.hpp"

namespace veldrian_core::sbas {

enum class SbasWireForm : std::uint8_t { Framed250 = 0, Body226 = 1 };
enum class SbasPolicy : std::uint8_t { Strict = 0, Lenient = 1 };

enum class SbasMessageKind : std::uint8_t {
    DoNotUse = 0,
    PrnMask = 1,
    FastCorrections = 2,
    Integrity = 3,
    FastDegradation = 4,
    GeoNav = 5,
    NetworkTime = 6,
    GeoAlmanac = 7,
    IgpMask = 8,
    MixedCorrections = 9,
    LongTermCorrections = 10,
    IonoDelays = 11,
    Unsupported = 12,
};

// "do_not_use", "prn_mask", ...
std::string_view message_kind_label(SbasMessageKind kind);
// "framed250" or "body226".
std::string_view wire_form_label(SbasWireForm form);

// The family a 6-bit message type decodes into.
SbasMessageKind classify_message_type(std::uint8_t message_type);

inline constexpr std::size_t kDataBytes = 27;  // the 212-bit data field, last 4 bits zero
inline constexpr std::size_t kDataBits = 212;

// One spare bit segment as read, in wire order.
struct SbasReservedSegment {
    std::uint64_t value = 0;
    std::uint8_t width = 0;
    friend bool operator==(const SbasReservedSegment&, const SbasReservedSegment&) = default;
};
using SbasReserved = std::vector<SbasReservedSegment>;

struct SbasDoNotUse {
    std::uint8_t preamble = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const SbasDoNotUse&, const SbasDoNotUse&) = default;
};
struct SbasNetworkTime {
    std::uint8_t preamble = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const SbasNetworkTime&, const SbasNetworkTime&) = default;
};
struct SbasGeoAlmanac {
    std::uint8_t preamble = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const SbasGeoAlmanac&, const SbasGeoAlmanac&) = default;
};
struct SbasUnsupported {
    std::uint8_t preamble = 0;
    std::uint8_t message_type = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const SbasUnsupported&, const SbasUnsupported&) = default;
};

struct SbasPrnMask {
    std::uint8_t preamble = 0;
    std::array<bool, 210> mask{};
    std::uint8_t iodp = 0;
    SbasReserved reserved{};
    friend bool operator==(const SbasPrnMask&, const SbasPrnMask&) = default;
};

struct SbasFastCorrections {
    std::uint8_t preamble = 0;
    std::uint8_t message_type = 2;
    std::uint8_t iodf = 0;
    std::uint8_t iodp = 0;
    std::array<std::int16_t, 13> prc{};
    std::array<std::uint8_t, 13> udrei{};
    SbasReserved reserved{};
    friend bool operator==(const SbasFastCorrections&, const SbasFastCorrections&) = default;
};

struct SbasIntegrity {
    std::uint8_t preamble = 0;
    std::array<std::uint8_t, 4> iodf{};
    std::array<std::uint8_t, 51> udrei{};
    SbasReserved reserved{};
    friend bool operator==(const SbasIntegrity&, const SbasIntegrity&) = default;
};

struct SbasFastDegradation {
    std::uint8_t preamble = 0;
    std::uint8_t system_latency_s = 0;
    std::uint8_t iodp = 0;
    std::array<std::uint8_t, 51> ai{};
    SbasReserved reserved{};
    friend bool operator==(const SbasFastDegradation&, const SbasFastDegradation&) = default;
};

struct SbasGeoNav {
    std::uint8_t preamble = 0;
    SbasReserved reserved{};
    std::uint16_t time_of_day_s = 0;
    std::uint8_t ura = 0;
    std::int32_t x_m = 0;
    std::int32_t y_m = 0;
    std::int32_t z_m = 0;
    std::int32_t x_rate_m_s = 0;
    std::int32_t y_rate_m_s = 0;
    std::int32_t z_rate_m_s = 0;
    std::int16_t x_accel_m_s2 = 0;
    std::int16_t y_accel_m_s2 = 0;
    std::int16_t z_accel_m_s2 = 0;
    std::int16_t a_gf0_s = 0;
    std::int16_t a_gf1_s_s = 0;
    friend bool operator==(const SbasGeoNav&, const SbasGeoNav&) = default;
};

struct SbasIgpMask {
    std::uint8_t preamble = 0;
    std::uint8_t band_number = 0;
    std::uint8_t iodi = 0;
    std::array<bool, 201> mask{};
    SbasReserved reserved{};
    friend bool operator==(const SbasIgpMask&, const SbasIgpMask&) = default;
};

struct SbasIgpDelay {
    std::uint16_t vertical_delay = 0;
    std::uint8_t givei = 0;
    friend bool operator==(const SbasIgpDelay&, const SbasIgpDelay&) = default;
};

struct SbasIonoDelays {
    std::uint8_t preamble = 0;
    std::uint8_t band_number = 0;
    std::uint8_t block_id = 0;
    std::array<SbasIgpDelay, 15> entries{};
    std::uint8_t iodi = 0;
    SbasReserved reserved{};
    friend bool operator==(const SbasIonoDelays&, const SbasIonoDelays&) = default;
};

struct SbasLongTermRecord {
    std::uint8_t monitored_index = 0;
    std::uint8_t iode = 0;
    std::int32_t delta_x = 0;
    std::int32_t delta_y = 0;
    std::int32_t delta_z = 0;
    std::int32_t delta_a_f0 = 0;
    std::int32_t delta_x_rate = 0;
    std::int32_t delta_y_rate = 0;
    std::int32_t delta_z_rate = 0;
    std::int32_t delta_a_f1 = 0;
    std::optional<std::uint32_t> time_of_day_s{};
    friend bool operator==(const SbasLongTermRecord&, const SbasLongTermRecord&) = default;
};

struct SbasLongTermHalf {
    bool velocity_code = false;
    std::vector<SbasLongTermRecord> records;
    std::uint8_t iodp = 0;
    SbasReserved reserved{};
    friend bool operator==(const SbasLongTermHalf&, const SbasLongTermHalf&) = default;
};

struct SbasLongTermCorrections {
    std::uint8_t preamble = 0;
    std::array<SbasLongTermHalf, 2> halves{};
    friend bool operator==(const SbasLongTermCorrections&, const SbasLongTermCorrections&) = default;
};

struct SbasMixedFastCorrections {
    std::array<std::int16_t, 6> prc{};
    std::array<std::uint8_t, 6> udrei{};
    std::uint8_t iodp = 0;
    std::uint8_t block_id = 0;
    std::uint8_t iodf = 0;
    SbasReserved reserved{};
    friend bool operator==(const SbasMixedFastCorrections&, const SbasMixedFastCorrections&) = default;
};

struct SbasMixedCorrections {
    std::uint8_t preamble = 0;
    SbasMixedFastCorrections fast;
    SbasLongTermHalf long_term;
    friend bool operator==(const SbasMixedCorrections&, const SbasMixedCorrections&) = default;
};

// One variant per message family, in the order of SbasMessageKind.
struct SbasMessage {
    using Variant = std::variant<SbasDoNotUse, SbasPrnMask, SbasFastCorrections, SbasIntegrity, SbasFastDegradation,
                                 SbasGeoNav, SbasNetworkTime, SbasGeoAlmanac, SbasIgpMask, SbasMixedCorrections,
                                 SbasLongTermCorrections, SbasIonoDelays, SbasUnsupported>;
    Variant value;

    SbasMessageKind kind() const { return static_cast<SbasMessageKind>(value.index()); }
    std::uint8_t message_type() const;
    std::uint8_t preamble() const;

    // The 27 bytes of the 212-bit data field, or why it cannot be written.
    static std::expected<std::vector<std::uint8_t>, SbasEncodeError> payload(const SbasMessage& message);

    // The record of the family that `message_type` classifies into, read from
    // a 27-byte data field.
    static SbasMessage decode_data(std::uint8_t preamble, std::uint8_t message_type,
                                   std::span<const std::uint8_t, kDataBytes> data);

    friend bool operator==(const SbasMessage&, const SbasMessage&) = default;
};

// A departure from the format read or written under the lenient policy.
struct SbasDeparture {
    struct UnrecognizedPreamble {
        std::uint8_t preamble = 0;
        friend bool operator==(const UnrecognizedPreamble&, const UnrecognizedPreamble&) = default;
    };
    struct DeclaredMessageType {
        std::uint8_t declared = 0;
        std::uint8_t carried = 0;
        friend bool operator==(const DeclaredMessageType&, const DeclaredMessageType&) = default;
    };
    std::variant<UnrecognizedPreamble, DeclaredMessageType> value;

    // "unrecognized_preamble" or "declared_message_type".
    std::string_view kind_label() const;
    std::string display() const;
    friend bool operator==(const SbasDeparture&, const SbasDeparture&) = default;
};

struct SbasBlock {
    SbasWireForm form = SbasWireForm::Framed250;
    SbasMessage message;
    std::uint8_t pad_bits = 0;

    std::uint8_t message_type() const { return message.message_type(); }
    SbasMessageKind kind() const { return message.kind(); }

    struct Decoded;
    struct Encoded;
    static std::expected<Decoded, error::Error> decode_with_policy(std::span<const std::uint8_t> bytes,
                                                                   SbasWireForm form, SbasPolicy policy);
    static std::expected<Encoded, error::Error> encode_with_policy(const SbasBlock& block, SbasPolicy policy);

    friend bool operator==(const SbasBlock&, const SbasBlock&) = default;
};

struct SbasBlock::Decoded {
    SbasBlock block;
    std::vector<SbasDeparture> departures;
};
struct SbasBlock::Encoded {
    std::vector<std::uint8_t> bytes;
    std::vector<SbasDeparture> departures;
};

// CRC-24Q of the first `bit_count` bits of `bytes`, MSB first.
std::uint32_t crc24q_bits(std::span<const std::uint8_t> bytes, std::size_t bit_count);

bool is_recognized_preamble(std::uint8_t preamble);

// SBAS PRN 120..158 <-> satellite S20..S58; nothing outside.
std::optional<id::GnssSatelliteId> sbas_prn_to_sat(std::uint16_t prn);
std::optional<std::uint16_t> sat_to_sbas_prn(const id::GnssSatelliteId& satellite);

}  // namespace veldrian_core::sbas
