/*
 * Decides what becomes of bits beyond a message's last field, and maps failed bit reads to decode
 * errors. When decoding, finish gathers the leftover bits and passes whatever is not byte padding
 * to depart, where the policy either records the departure or fails. When encoding, write_trailing
 * applies the same padding test in advance, so it reports the departure that decoding the body
 * would find.
 */
#include "rtcm/codec.hpp"

#include <algorithm>

namespace veldrian_core::rtcm {

std::expected<void, DecodeError> DecodeContext::depart(RtcmDeparture departure) {
    // The error is built in place from the departure: moving a finished
    // DecodeError would move its variant, which costs a visit for nothing.
    if (policy == RtcmPolicy::Strict) return std::expected<void, DecodeError>(std::unexpect, std::move(departure));
    departures.push_back(std::move(departure));
    return {};
}

std::expected<TrailingBits, DecodeError> DecodeContext::finish(bits::BitReader& reader,
                                                               std::uint16_t message_number) {
    // This moves the reader to its end, so the message's fields must all have been read before.
    const std::vector<std::uint8_t> rest = reader.rest();
    const bool all_zero = std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
    // Eight zero bits, or a single set bit among fewer, already count as a departure.
    if (rest.size() <= 7 && all_zero) return TrailingBits{};
    TrailingBits kept(rest.begin(), rest.end());
    auto departed = depart(RtcmDeparture{departure::TrailingBits{message_number, kept}});
    if (!departed) return std::unexpected(std::move(departed.error()));
    return kept;
}

std::expected<std::vector<RtcmDeparture>, error::Error> write_trailing(bits::FieldWriter& writer,
                                                                       const TrailingBits& bits, bool lenient) {
    if (bits.empty()) return std::vector<RtcmDeparture>{};
    // What a reader will find: the kept bits and the zero padding to the
    // next byte boundary.
    const std::size_t pad = (8 - (writer.bit_length() + bits.size()) % 8) % 8;
    TrailingBits padded = bits;
    padded.resize(bits.size() + pad, false);
    const bool all_zero = std::none_of(padded.begin(), padded.end(), [](bool b) { return b; });
    // Three zero bits after 52 written ones pad to four zeros, which a reader would drop as
    // alignment, so the kept bits could not survive a round trip.
    if (padded.size() <= 7 && all_zero) {
        return std::unexpected(
            error::Error::from(RtcmEncodeError{encode_error::TrailingZeroBits{writer.message_number(), bits.size()}}));
    }
    RtcmDeparture departure{departure::TrailingBits{writer.message_number(), std::move(padded)}};
    if (!lenient) {
        return std::unexpected(error::Error::from(RtcmEncodeError{encode_error::StrictDeparture{std::move(departure)}}));
    }
    // Only the unpadded bits are written; the writer's zero-filled last byte supplies the padding.
    for (bool b : bits) writer.flag(b);
    return std::vector<RtcmDeparture>{std::move(departure)};
}

DecodeError read_failure(const bits::ReadError& error) {
    if (const auto* o = std::get_if<OutOfInput>(&error)) return DecodeError{*o};
    return DecodeError{bits::to_core_error(error)};
}

// A one-byte body reports 12 bits needed and 8 remaining.
DecodeError short_body(std::size_t body_bytes) { return DecodeError{OutOfInput{12, body_bytes * 8}}; }

}  // namespace veldrian_core::rtcm
