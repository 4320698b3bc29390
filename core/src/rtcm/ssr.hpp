// State-space-representation (SSR) correction messages: the RTCM SSR orbit,
// clock, combined, code-bias, phase-bias, URA and high-rate clock messages of
// GPS, GLONASS, Galileo, QZSS, SBAS and BeiDou, and the same seven kinds
// inside the IGS SSR message 4076. Every field is the raw transmitted
// integer; a decoded message keeps its declared satellite count and every
// bit after its last complete record, so it writes back bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "id/id.hpp"
#include "rtcm/codec.hpp"
#include "rtcm/counted.hpp"
#include "rtcm/encode_error.hpp"

namespace veldrian_core::rtcm::ssr {

using id::GnssSystem;

inline constexpr std::uint16_t kIgsSsrMessage = 4076;

struct SsrHeader {
    std::uint32_t epoch_time = 0;  // 20 bits; 17 in the RTCM GLONASS messages
    std::uint8_t update_interval = 0;
    bool multiple_message = false;
    std::optional<bool> satellite_reference_datum;  // orbit and combined messages
    std::uint8_t iod_ssr = 0;
    std::uint16_t provider_id = 0;
    std::uint8_t solution_id = 0;
    std::optional<bool> dispersive_bias_consistency;  // phase-bias messages
    std::optional<bool> mw_consistency;               // phase-bias messages
    std::uint8_t satellite_count = 0;                 // as the header declares it
    friend bool operator==(const SsrHeader&, const SsrHeader&) = default;
};

struct SsrOrbitRecord {
    std::uint8_t satellite_id = 0;
    std::uint32_t iode = 0;
    std::optional<std::uint32_t> iod_crc{};  // RTCM SBAS only
    std::int32_t radial = 0;                 // 0.1 mm
    std::int32_t along = 0;                  // 0.4 mm
    std::int32_t cross = 0;                  // 0.4 mm
    std::int32_t radial_rate = 0;            // 0.001 mm/s
    std::int32_t along_rate = 0;             // 0.004 mm/s
    std::int32_t cross_rate = 0;             // 0.004 mm/s
    friend bool operator==(const SsrOrbitRecord&, const SsrOrbitRecord&) = default;
};

// A high-rate clock record holds its one value in `c0`, with c1 = c2 = 0.
struct SsrClockRecord {
    std::uint8_t satellite_id = 0;
    std::int32_t c0 = 0;  // 0.1 mm
    std::int32_t c1 = 0;  // 0.001 mm/s
    std::int32_t c2 = 0;  // 0.00002 mm/s²
    friend bool operator==(const SsrClockRecord&, const SsrClockRecord&) = default;
};

struct SsrCodeBias {
    std::uint8_t signal_id = 0;
    std::int16_t bias = 0;  // 0.01 m
    friend bool operator==(const SsrCodeBias&, const SsrCodeBias&) = default;
};

struct SsrCodeBiasRecord {
    std::uint8_t satellite_id = 0;
    std::vector<SsrCodeBias> signals;
    friend bool operator==(const SsrCodeBiasRecord&, const SsrCodeBiasRecord&) = default;
};

struct SsrPhaseBiasSignal {
    std::uint8_t signal_id = 0;
    std::uint8_t integer_indicator = 0;
    std::uint8_t wide_lane_integer_indicator = 0;
    std::uint8_t discontinuity_counter = 0;
    std::int32_t bias = 0;  // 0.1 mm
    friend bool operator==(const SsrPhaseBiasSignal&, const SsrPhaseBiasSignal&) = default;
};

struct SsrPhaseBiasRecord {
    std::uint8_t satellite_id = 0;
    std::uint16_t yaw_angle = 0;  // 1/256 semicircle
    std::int8_t yaw_rate = 0;     // 1/8192 semicircle per second
    std::vector<SsrPhaseBiasSignal> signals;
    friend bool operator==(const SsrPhaseBiasRecord&, const SsrPhaseBiasRecord&) = default;
};

struct SsrUraRecord {
    std::uint8_t satellite_id = 0;
    std::uint8_t ura = 0;
    friend bool operator==(const SsrUraRecord&, const SsrUraRecord&) = default;
};

// The field widths that depend on the system and on the carrying message.
struct SsrWidths {
    unsigned epoch_time = 20;
    unsigned satellite_id = 6;
    unsigned iod = 8;
    bool iod_crc = false;  // a 24-bit IOD CRC after the IOD
};

// RTCM SSR widths for the system, or the IGS SSR ones (every system alike).
SsrWidths ssr_widths(GnssSystem system, bool igs_ssr) noexcept;

struct SsrSystemKind {
    GnssSystem system = GnssSystem::Gps;
    SsrKind kind = SsrKind::Orbit;
    friend bool operator==(const SsrSystemKind&, const SsrSystemKind&) = default;
};

// The system and kind of an RTCM SSR number (1057-1068, 1240-1263,
// 1265-1270); nothing for any other number, 1264 (VTEC) included.
std::optional<SsrSystemKind> ssr_kind(std::uint16_t message_number) noexcept;
// The system and kind of IGS SSR subtypes 21-27, 41-47, ..., 121-127.
std::optional<SsrSystemKind> igs_ssr_kind(unsigned subtype) noexcept;
// The IGS SSR subtype of a system and kind; nothing for NavIC.
std::optional<std::uint8_t> igs_ssr_subtype_of(GnssSystem system, SsrKind kind) noexcept;

struct IgsSsrIdentity {
    std::uint8_t version = 0;
    std::uint8_t subtype = 0;
};
// The 3-bit version and 8-bit subtype after the 12-bit number of a 4076
// body; out of input when the body ends first.
std::expected<IgsSsrIdentity, DecodeError> igs_ssr_identity(std::span<const std::uint8_t> body);

// One orbit record (satellite, IOD, the IOD CRC where carried, six deltas).
SsrOrbitRecord read_orbit_record(FieldReader& f, const SsrWidths& widths);

// Reads the `declared` records of one message with `read_one(FieldReader&)`,
// each on a copy of the reader taken only when the record is whole. A body
// that ends inside a record fails with its truncation under STRICT; under
// LENIENT it notes `SsrRecordsShort` and returns the whole records, the
// reader at the cut record's first bit.
template <typename Record, typename ReadOne>
std::expected<std::vector<Record>, DecodeError> read_records(bits::BitReader& reader, DecodeContext& context,
                                                             std::uint16_t message_number, std::size_t declared,
                                                             ReadOne&& read_one) {
    return read_whole_records<Record>(
        reader, context, declared,
        [&](std::size_t read) { return RtcmDeparture{departure::SsrRecordsShort{message_number, declared, read}}; },
        std::forward<ReadOne>(read_one));
}

struct SsrMessage {
    std::uint16_t message_number = 1057;
    std::optional<std::uint8_t> igs_ssr_version;  // exactly for 4076
    GnssSystem system = GnssSystem::Gps;
    SsrKind kind = SsrKind::Orbit;
    SsrHeader header;
    std::vector<SsrOrbitRecord> orbit;  // Orbit, CombinedOrbitClock
    std::vector<SsrClockRecord> clock;  // Clock, CombinedOrbitClock, HighRateClock
    std::vector<SsrCodeBiasRecord> code_bias;
    std::vector<SsrPhaseBiasRecord> phase_bias;
    std::vector<SsrUraRecord> ura;
    std::vector<bool> padding_bits;  // every bit after the last complete record

    struct Decoded;

    static std::expected<SsrMessage, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                               DecodeContext& context);
    static std::expected<Decoded, error::Error> decode_with_policy(std::span<const std::uint8_t> body,
                                                                   RtcmPolicy policy);
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;

    // Base plus kind offset for a 4076 message; nothing otherwise.
    std::optional<std::uint8_t> igs_ssr_subtype() const noexcept;
    // The satellite ids of the records of the message's kind, in order.
    std::vector<std::uint8_t> satellite_fields() const;

    friend bool operator==(const SsrMessage&, const SsrMessage&) = default;
};

struct SsrMessage::Decoded {
    SsrMessage message;
    std::vector<RtcmDeparture> departures;
};

}  // namespace veldrian_core::rtcm::ssr
