// The RTCM 3 codec: the message set, the dispatch from a message number to
// the reader of its type, the encode dispatch back to a body, and the stream
// decoder that accounts for every byte and frame it did not use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "rtcm/antenna.hpp"
#include "rtcm/code_phase_bias.hpp"
#include "rtcm/codec.hpp"
#include "rtcm/decode_error.hpp"
#include "rtcm/departure.hpp"
#include "rtcm/encode_error.hpp"
#include "rtcm/ephemeris.hpp"
#include "rtcm/legacy.hpp"
#include "rtcm/msm.hpp"
#include "rtcm/network.hpp"
#include "rtcm/ssr.hpp"
#include "rtcm/station.hpp"
#include "rtcm/system.hpp"
#include "rtcm/transformation.hpp"
#include "rtcm/vtec.hpp"

namespace veldrian_core::rtcm {

using antenna::AntennaDescriptor;
using code_phase_bias::GlonassCodePhaseBiases;
using ephemeris::BeidouEphemeris;
using ephemeris::GalileoFnavEphemeris;
using ephemeris::GalileoInavEphemeris;
using ephemeris::GlonassEphemeris;
using ephemeris::GpsEphemeris;
using ephemeris::NavicEphemeris;
using ephemeris::QzssEphemeris;
using legacy::LegacyObservations;
using msm::MsmMessage;
using network::FkpGradients;
using network::NetworkAuxiliaryStation;
using network::NetworkCorrectionDifferences;
using network::NetworkResiduals;
using network::PhysicalReferenceStation;
using ssr::SsrMessage;
using station::StationCoordinates;
using system::SystemParameters;
using system::TextMessage;
using transformation::HelmertTransformation;
using transformation::Projection;
using transformation::ResidualGrid;
using vtec::SsrVtecMessage;

// A message without a typed variant, held as its whole body so that it is
// written back unchanged.
struct UnsupportedMessage {
    std::uint16_t message_number = 0;
    std::vector<std::uint8_t> body;  // starts with the 12-bit message number

    // A copy of the body, refused when it is shorter than its number, carries
    // another number, or has a typed variant.
    std::expected<std::vector<std::uint8_t>, error::Error> encode() const;

    friend bool operator==(const UnsupportedMessage&, const UnsupportedMessage&) = default;
};

// The message families in the order of the message set; a family whose
// variant is not built yet decodes as `UnsupportedMessage`.
enum class MessageFamily : std::uint8_t {
    Msm,
    LegacyObservations,
    StationCoordinates,
    AntennaDescriptor,
    SystemParameters,
    TextMessage,
    NetworkAuxiliaryStation,
    NetworkCorrectionDifferences,
    HelmertTransformation,
    ResidualGrid,
    Projection,
    NetworkResiduals,
    PhysicalReferenceStation,
    FkpGradients,
    GpsEphemeris,
    GlonassEphemeris,
    NavicEphemeris,
    BeidouEphemeris,
    QzssEphemeris,
    GalileoFnavEphemeris,
    GalileoInavEphemeris,
    GlonassCodePhaseBiases,
    Ssr,
    SsrVtec,
    Unsupported,
};

// The family of a body (at least 2 bytes) by its number; a 4076 body is
// classified by its IGS SSR subtype, and fails as out of input when it holds
// no subtype.
std::expected<MessageFamily, DecodeError> message_family(std::span<const std::uint8_t> body);

// True for the families that decode into their own variant.
bool family_has_variant(MessageFamily family) noexcept;

// Why a CRC-valid body did not decode.
namespace frame_skip {
struct Truncated {
    bool operator==(const Truncated&) const = default;
};
// A core error: a parse error's own text without its prefix, else the error's
// whole text.
struct Malformed {
    std::string detail;
    bool operator==(const Malformed&) const = default;
};
struct Departure {
    RtcmDeparture departure;
    bool operator==(const Departure&) const = default;
};
}  // namespace frame_skip
using FrameSkipReason = std::variant<frame_skip::Truncated, frame_skip::Malformed, frame_skip::Departure>;

FrameSkipReason classify(DecodeError error);

// One decoded message.
class Message {
public:
    // The variants in the order of the message set (the families above).
    using Variant = std::variant<MsmMessage, LegacyObservations, StationCoordinates, AntennaDescriptor,
                                 SystemParameters, TextMessage, NetworkAuxiliaryStation,
                                 NetworkCorrectionDifferences, HelmertTransformation, ResidualGrid, Projection,
                                 NetworkResiduals, PhysicalReferenceStation, FkpGradients,
                                 GpsEphemeris, GlonassEphemeris, NavicEphemeris, BeidouEphemeris, QzssEphemeris,
                                 GalileoFnavEphemeris, GalileoInavEphemeris,
                                 GlonassCodePhaseBiases, SsrMessage, SsrVtecMessage, UnsupportedMessage>;

    struct Decoded;

    Message(Variant value) : value_(std::move(value)) {}

    const Variant& value() const noexcept { return value_; }
    template <typename T>
    const T* get_if() const noexcept {
        return std::get_if<T>(&value_);
    }
    // The number the message encodes to.
    std::uint16_t message_number() const noexcept;

    // One body under `policy` with a fresh context.
    static std::expected<Decoded, error::Error> decode_with_policy(std::span<const std::uint8_t> body,
                                                                   RtcmPolicy policy);
    // The same, with the reason a stream records for a body that failed.
    static std::expected<Decoded, FrameSkipReason> decode_classified(std::span<const std::uint8_t> body,
                                                                     RtcmPolicy policy);
    // The dispatch itself; departures stay in the context.
    static std::expected<Message, DecodeError> decode_inner(std::span<const std::uint8_t> body,
                                                            DecodeContext& context);

    // The body (no frame) and the departures written under LENIENT.
    std::expected<EncodedBody, error::Error> encode_with_policy(RtcmPolicy policy) const;
    std::expected<std::vector<std::uint8_t>, error::Error> encode() const;

    friend bool operator==(const Message&, const Message&) = default;

private:
    Variant value_;
};

struct Message::Decoded {
    Message message;
    std::vector<RtcmDeparture> departures;
};

// The 12-bit message number at the start of a body.
std::expected<std::uint16_t, error::Error> message_number(std::span<const std::uint8_t> body);

// A CRC-valid frame whose body did not decode.
struct FrameSkip {
    std::size_t offset = 0;  // of the frame's preamble
    std::optional<std::uint16_t> message_number;
    FrameSkipReason reason;

    std::string display() const;
    friend bool operator==(const FrameSkip&, const FrameSkip&) = default;
};

// A departure read under LENIENT, with the offset of its frame's preamble.
struct StreamDeparture {
    RtcmDeparture departure;
    std::size_t offset = 0;
    friend bool operator==(const StreamDeparture&, const StreamDeparture&) = default;
};

// A run of bytes outside CRC-valid frames: stray bytes, or a frame whose
// length or CRC does not hold, up to the next frame found.
struct UnreadSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    friend bool operator==(const UnreadSpan&, const UnreadSpan&) = default;
};

struct StreamDiagnostics {
    std::size_t resync_bytes = 0;  // bytes outside CRC-valid frames
    std::size_t crc_failures = 0;  // complete frames whose CRC did not match
    std::vector<UnreadSpan> unread_spans;  // those bytes by offset, in stream order, runs that meet joined
    std::vector<FrameSkip> skipped_frames;
    std::vector<StreamDeparture> departures;

    bool is_clean() const noexcept {
        return resync_bytes == 0 && crc_failures == 0 && skipped_frames.empty() && departures.empty();
    }
    friend bool operator==(const StreamDiagnostics&, const StreamDiagnostics&) = default;
};

struct RtcmStream {
    std::vector<Message> messages;
    StreamDiagnostics diagnostics;
};

// Where the frames a scan finds go: each decoded message, and each
// CRC-valid frame that did not decode (already recorded in the diagnostics).
class FrameSink {
public:
    virtual void message(Message&& message) = 0;
    virtual void skipped(const FrameSkip& skip) = 0;

protected:
    ~FrameSink() = default;
};

// Walks `bytes` for frames as the stream decoder does, counting into
// `diagnostics` with offsets from `base_offset`. With `wait_for_more` the
// scan stops at a preamble whose frame is not complete yet and returns its
// position (the bytes from there on are unconsumed); otherwise such a
// preamble is one resync byte and the whole buffer is consumed.
std::size_t scan_frames(std::span<const std::uint8_t> bytes, std::size_t base_offset, RtcmPolicy policy,
                        bool wait_for_more, StreamDiagnostics& diagnostics, FrameSink& sink);

// Never fails: every problem becomes a count, a skip or a departure.
RtcmStream decode_stream_with_policy(std::span<const std::uint8_t> bytes, RtcmPolicy policy);
// Every byte must belong to a CRC-valid frame whose body decodes under STRICT.
std::expected<std::vector<Message>, error::Error> decode_messages(std::span<const std::uint8_t> bytes);

}  // namespace veldrian_core::rtcm
