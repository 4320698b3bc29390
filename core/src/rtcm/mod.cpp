/*
 * Routes RTCM message bodies to their decoders and encoders and finds frames in a byte stream.
 * scan_frames looks for a preamble, checks the CRC, and passes a valid body to
 * Message::decode_classified, where message_family reads the number and decode_inner picks the
 * reader for the family. Decoded messages go to the sink, while skipped frames, departures and
 * unread bytes go to the diagnostics. A DecodeContext carries the policy in and the departures out
 * of one decode. Two CRC methods with equal results serve the scan, one for fresh bytes and one
 * for bytes a failed frame has already covered.
 */
#include "rtcm/mod.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "interrupt/interrupt.hpp"
#include "rtcm/framing.hpp"
#include "sbas/message/crc24q.hpp"

namespace veldrian_core::rtcm {
namespace {

using F = MessageFamily;

constexpr std::uint16_t kTableFirst = 1005;
constexpr std::uint16_t kTableLast = 1230;

// Families of the numbers 1005..=1230; every other entry falls through to
// the range rules of `family_of_number`.
constexpr std::array<MessageFamily, kTableLast - kTableFirst + 1> make_table() {
    std::array<MessageFamily, kTableLast - kTableFirst + 1> t{};
    // Unsupported doubles as the mark for numbers the table leaves to the range rules, such as
    // 1009 or 1077.
    for (auto& f : t) f = F::Unsupported;
    // No bounds check is needed at run time: kTable is built as a constant, so an index outside
    // the array stops the build.
    const auto set = [&t](std::uint16_t n, MessageFamily f) { t[n - kTableFirst] = f; };
    set(1005, F::StationCoordinates);
    set(1006, F::StationCoordinates);
    set(1007, F::AntennaDescriptor);
    set(1008, F::AntennaDescriptor);
    set(1033, F::AntennaDescriptor);
    set(1013, F::SystemParameters);
    set(1014, F::NetworkAuxiliaryStation);
    for (std::uint16_t n : {1015, 1016, 1017, 1037, 1038, 1039}) set(n, F::NetworkCorrectionDifferences);
    set(1019, F::GpsEphemeris);
    set(1020, F::GlonassEphemeris);
    set(1041, F::NavicEphemeris);
    set(1042, F::BeidouEphemeris);
    set(1044, F::QzssEphemeris);
    set(1045, F::GalileoFnavEphemeris);
    set(1046, F::GalileoInavEphemeris);
    set(1021, F::HelmertTransformation);
    set(1022, F::HelmertTransformation);
    set(1023, F::ResidualGrid);
    set(1024, F::ResidualGrid);
    set(1029, F::TextMessage);
    set(1030, F::NetworkResiduals);
    set(1031, F::NetworkResiduals);
    set(1032, F::PhysicalReferenceStation);
    set(1034, F::FkpGradients);
    set(1035, F::FkpGradients);
    set(1230, F::GlonassCodePhaseBiases);
    return t;
}
constexpr auto kTable = make_table();

// Every number but 4076, whose family needs its subtype.
MessageFamily family_of_number(std::uint16_t n) {
    // The table goes first; 1013 is answered here, while 1012 holds Unsupported and falls through
    // to the ranges.
    if (n >= kTableFirst && n <= kTableLast && kTable[n - kTableFirst] != F::Unsupported) {
        return kTable[n - kTableFirst];
    }
    if (n >= 1025 && n <= 1027) return F::Projection;
    if ((n >= 1001 && n <= 1004) || (n >= 1009 && n <= 1012)) return F::LegacyObservations;
    // The last digit tells MSM1 to MSM7 apart, so 1077 passes while 1078 and 1080 do not.
    if (n >= 1071 && n <= 1137 && n % 10 >= 1 && n % 10 <= 7) return F::Msm;
    if (ssr::ssr_kind(n)) return F::Ssr;
    if (n == 1264) return F::SsrVtec;
    return F::Unsupported;
}

// Reads the first 12 bits, so 0x43 0x50 gives 0x435 = 1077. The caller must make sure two bytes
// exist.
std::uint16_t number_of(std::span<const std::uint8_t> body) {
    return static_cast<std::uint16_t>((body[0] << 4) | (body[1] >> 4));
}

// The number a value encodes to: held, fixed, or (for a projection) taken
// from its parameter set.
template <typename T>
std::uint16_t number_of_value(const T& value) noexcept {
    if constexpr (requires { value.message_number(); }) {
        return value.message_number();
    } else {
        return value.message_number;
    }
}

template <typename T>
std::expected<Message, DecodeError> read_then_finish(std::span<const std::uint8_t> body, DecodeContext& context) {
    // Reads the value, then lets the context judge what the reader left over. The reader is passed
    // on in its advanced position, so finish must come after a successful read.
    bits::BitReader reader(body);
    auto value = [&] {
        // Some readers take the context as well; the others take just the bit reader.
        if constexpr (requires { T::read(reader, context); }) {
            return T::read(reader, context);
        } else {
            return T::read(reader);
        }
    }();
    if (!value) return std::unexpected(std::move(value.error()));
    auto trailing = context.finish(reader, number_of_value(*value));
    if (!trailing) return std::unexpected(std::move(trailing.error()));
    value->trailing_bits = std::move(*trailing);
    return Message(std::move(*value));
}

// A type whose reader judges the whole body itself (its records may run short).
template <typename T>
std::expected<Message, DecodeError> decode_whole(std::span<const std::uint8_t> body, DecodeContext& context) {
    auto value = T::decode_inner(body, context);
    if (!value) return std::unexpected(std::move(value.error()));
    return Message(std::move(*value));
}

template <typename T>
std::expected<Message, DecodeError> decode_ephemeris(std::span<const std::uint8_t> body, DecodeContext& context) {
    auto value = T::decode_body(body, context);
    if (!value) return std::unexpected(std::move(value.error()));
    return Message(std::move(*value));
}

std::string strip_parse_prefix(const error::Error& error) {
    // Takes the bare text of a parse error, so that FrameSkip::display can put its own sentence in
    // front; other kinds keep their full display text.
    if (const auto* p = error.get_if<error::Parse>()) return p->message;
    return error.display();
}

// CRC-24Q four bytes at a time: with the 24-bit register in the top of a
// 32-bit word XORed onto the next four bytes, each byte of the word enters
// through the table of one byte followed by 3, 2, 1 or 0 zero bytes. Used
// for a frame in a stretch no failed frame has covered; rescans go through
// the prefix CRCs below.
struct SlicedCrc {
    // t[k][v] is the register after byte v and then k zero bytes, starting from zero.
    std::array<std::array<std::uint32_t, 256>, 4> t{};

    SlicedCrc() {
        for (unsigned v = 0; v < 256; ++v) {
            std::uint32_t r = sbas::kCrc24qTable[v];
            t[0][v] = r;
            // Each table comes from the one before by pushing one more zero byte, hence the
            // chained assignment back into r.
            for (unsigned k = 1; k < 4; ++k) t[k][v] = r = sbas::crc24q_step(r, 0);
        }
    }

    std::uint32_t operator()(const std::uint8_t* p, std::size_t n) const noexcept {
        std::uint32_t r = 0;
        for (; n >= 4; n -= 4, p += 4) {
            // The register moves to the top three bytes, so p[0] to p[2] meet it by XOR and p[3]
            // enters alone.
            const std::uint32_t w = (r << 8) ^ ((static_cast<std::uint32_t>(p[0]) << 24) |
                                                (static_cast<std::uint32_t>(p[1]) << 16) |
                                                (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
            // The top byte has three bytes after it in the word and therefore uses t[3]; the last
            // has none and uses t[0]. Linearity lets the four images be XORed.
            r = t[3][w >> 24] ^ t[2][(w >> 16) & 0xFF] ^ t[1][(w >> 8) & 0xFF] ^ t[0][w & 0xFF];
        }
        // Takes the bytes left over, three at most: 11 bytes are two words and three steps.
        for (; n > 0; --n) r = sbas::crc24q_step(r, *p++);
        return r;
    }
};

const SlicedCrc& sliced_crc() {
    // Built on first use and shared afterwards; the language runs this initialisation once even
    // with several threads.
    static const SlicedCrc crc;
    return crc;
}

// Prefix CRCs over a sliding window of the buffer. CRC-24Q is linear with
// no initial value or final XOR, so the CRC of bytes [s, e) is
// P[e] ^ P[s]·x^(8(e-s)) mod G, where P[k] is the register after bytes
// [origin, k). Each byte then enters the register once however often a
// damaged stretch is rescanned for frames.
class PrefixCrc {
public:
    // Only the register at the origin starts known; the ring is written
    // before it is read, so a scan of a short chunk clears nothing else.
    explicit PrefixCrc(std::span<const std::uint8_t> bytes) : bytes_(bytes) { ring_[0] = 0; }

    // The CRC of bytes [start, end), end - start in 3..=1026. Calls must not
    // move `start` backwards.
    std::uint32_t crc(std::size_t start, std::size_t end) {
        // If start is at or before known_, its register is still in the ring. A jump past known_
        // may restart from zero, because the value at start cancels out of the result.
        if (start > known_) {
            // Nothing before `start` is needed again: restart the register.
            known_ = start;
            ring_[start & kMask] = 0;
        }
        // Bytes below known_ are not read again: after crc(0, 1000), crc(20, 500) is two lookups
        // and a shift.
        if (known_ < end) {
            std::uint32_t r = ring_[known_ & kMask];
            for (std::size_t k = known_; k < end; ++k) {
                r = sbas::crc24q_step(r, bytes_[k]);
                ring_[(k + 1) & kMask] = r;
            }
            known_ = end;
        }
        // Shifting P[start] over end - start zero bytes gives its share in P[end]; XOR takes that
        // share out and leaves the CRC of the range.
        return ring_[end & kMask] ^ shift(ring_[start & kMask], end - start);
    }

private:
    // start does not move back and a range has at most 1026 bytes, so the registers still needed
    // span at most 1027 slots and do not overwrite one another. The size must be a power of two
    // for kMask to work.
    static constexpr std::size_t kRing = 2048;  // > the longest frame
    static constexpr std::size_t kMask = kRing - 1;
    // Three header bytes plus the largest body, 1026; shift must not be asked for more.
    static constexpr std::size_t kMaxShift = framing::kMaxBody + 3;

    // v·x^(8·length) mod G: the map is linear, so it is the XOR of the images
    // of v's six nibbles, tabulated per length.
    using NibbleTables = std::array<std::array<std::uint32_t, 16>, 6>;

    static std::uint32_t shift(std::uint32_t v, std::size_t length) {
        const NibbleTables& t = shift_tables()[length];
        return t[0][v & 0xF] ^ t[1][(v >> 4) & 0xF] ^ t[2][(v >> 8) & 0xF] ^ t[3][(v >> 12) & 0xF] ^
               t[4][(v >> 16) & 0xF] ^ t[5][(v >> 20) & 0xF];
    }

    static const std::array<NibbleTables, kMaxShift + 1>& shift_tables() {
        // Filled once, on the heap: 1027 lengths * 6 * 16 entries of four bytes come to 394368
        // bytes.
        static const auto tables = [] {
            auto t = std::make_unique<std::array<NibbleTables, kMaxShift + 1>>();
            // The images of the 24 single-bit registers, one length at a time.
            std::array<std::uint32_t, 24> basis{};
            for (unsigned i = 0; i < 24; ++i) basis[i] = 1u << i;
            for (std::size_t l = 0; l <= kMaxShift; ++l) {
                // Length 0 keeps the identity, so shifting by nothing returns v; each further
                // length pushes one zero byte through the 24 registers.
                if (l > 0) {
                    for (auto& b : basis) b = sbas::crc24q_step(b, 0);
                }
                for (unsigned nibble = 0; nibble < 6; ++nibble) {
                    for (unsigned value = 0; value < 16; ++value) {
                        std::uint32_t r = 0;
                        for (unsigned bit = 0; bit < 4; ++bit) {
                            // Value 5 has bits 0 and 2 set and becomes the XOR of those two basis
                            // images.
                            if (value & (1u << bit)) r ^= basis[nibble * 4 + bit];
                        }
                        (*t)[l][nibble][value] = r;
                    }
                }
            }
            return t;
        }();
        return *tables;
    }

    std::span<const std::uint8_t> bytes_;
    std::array<std::uint32_t, kRing> ring_;
    // Offset up to which registers have been computed; the one at known_ itself is in the ring.
    std::size_t known_ = 0;
};

}  // namespace

std::expected<MessageFamily, DecodeError> message_family(std::span<const std::uint8_t> body) {
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    const std::uint16_t n = number_of(body);
    // The number alone settles the family except for 4076, which needs the subtype; if that cannot
    // be read the result is an error, not Unsupported.
    if (n != ssr::kIgsSsrMessage) return family_of_number(n);
    const auto identity = ssr::igs_ssr_identity(body);
    if (!identity) return std::unexpected(identity.error());
    if (identity->subtype == 201) return F::SsrVtec;
    if (ssr::igs_ssr_kind(identity->subtype)) return F::Ssr;
    return F::Unsupported;
}

// Unsupported itself answers true, so a caller that means decoded variants must exclude it, as
// UnsupportedMessage::encode does.
bool family_has_variant(MessageFamily family) noexcept {
    switch (family) {
        case F::Msm:
        case F::LegacyObservations:
        case F::StationCoordinates:
        case F::AntennaDescriptor:
        case F::SystemParameters:
        case F::TextMessage:
        case F::NetworkAuxiliaryStation:
        case F::NetworkCorrectionDifferences:
        case F::HelmertTransformation:
        case F::ResidualGrid:
        case F::Projection:
        case F::NetworkResiduals:
        case F::PhysicalReferenceStation:
        case F::FkpGradients:
        case F::GpsEphemeris:
        case F::GlonassEphemeris:
        case F::NavicEphemeris:
        case F::BeidouEphemeris:
        case F::QzssEphemeris:
        case F::GalileoFnavEphemeris:
        case F::GalileoInavEphemeris:
        case F::GlonassCodePhaseBiases:
        case F::Ssr:
        case F::SsrVtec:
        case F::Unsupported: return true;
        default: return false;
    }
}

// Input that ran out becomes Truncated, a plain error Malformed, and the remaining alternative, a
// departure, is moved into the skip reason. The parameter is taken by value so that its contents
// can be moved.
FrameSkipReason classify(DecodeError error) {
    return std::visit(
        [](auto& e) -> FrameSkipReason {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, OutOfInput>) {
                return frame_skip::Truncated{};
            } else if constexpr (std::is_same_v<T, error::Error>) {
                return frame_skip::Malformed{strip_parse_prefix(e)};
            } else {
                return frame_skip::Departure{std::move(e)};
            }
        },
        error.value);
}

std::expected<std::uint16_t, error::Error> message_number(std::span<const std::uint8_t> body) {
    if (body.size() < 2) return std::unexpected(error::Error::from(short_body(body.size())));
    return number_of(body);
}

std::expected<std::vector<std::uint8_t>, error::Error> UnsupportedMessage::encode() const {
    const auto refuse = [](auto variant) { return std::unexpected(error::Error::from(RtcmEncodeError{variant})); };
    if (body.size() < 2) return refuse(encode_error::UnsupportedBodyTooShort{message_number});
    const std::uint16_t carried = number_of(body);
    // message_number repeats what the body starts with; encoding a pair that disagrees would send
    // another number than the value claims.
    if (carried != message_number) return refuse(encode_error::UnsupportedBodyNumber{message_number, carried});
    // A body that would decode into a variant (or not decode at all) cannot
    // have come from the decoder as unsupported.
    const auto family = message_family(body);
    if (!family || (*family != F::Unsupported && family_has_variant(*family))) {
        return refuse(encode_error::UnsupportedDecodedNumber{message_number});
    }
    return body;
}

std::uint16_t Message::message_number() const noexcept {
    return std::visit([](const auto& m) { return number_of_value(m); }, value_);
}

std::expected<Message, DecodeError> Message::decode_inner(std::span<const std::uint8_t> body,
                                                          DecodeContext& context) {
    auto family = message_family(body);
    if (!family) return std::unexpected(std::move(family.error()));
    switch (*family) {
        case F::StationCoordinates: return read_then_finish<StationCoordinates>(body, context);
        case F::AntennaDescriptor: return read_then_finish<AntennaDescriptor>(body, context);
        case F::Msm: return read_then_finish<MsmMessage>(body, context);
        case F::GlonassCodePhaseBiases: return read_then_finish<GlonassCodePhaseBiases>(body, context);
        case F::GpsEphemeris: return decode_ephemeris<GpsEphemeris>(body, context);
        case F::GlonassEphemeris: return decode_ephemeris<GlonassEphemeris>(body, context);
        case F::NavicEphemeris: return decode_ephemeris<NavicEphemeris>(body, context);
        case F::BeidouEphemeris: return decode_ephemeris<BeidouEphemeris>(body, context);
        case F::QzssEphemeris: return decode_ephemeris<QzssEphemeris>(body, context);
        case F::GalileoFnavEphemeris: return decode_ephemeris<GalileoFnavEphemeris>(body, context);
        case F::GalileoInavEphemeris: return decode_ephemeris<GalileoInavEphemeris>(body, context);
        case F::LegacyObservations: {
            auto value = LegacyObservations::decode_inner(body, context);
            if (!value) return std::unexpected(std::move(value.error()));
            return Message(std::move(*value));
        }
        case F::SystemParameters: return decode_whole<SystemParameters>(body, context);
        case F::NetworkCorrectionDifferences: return decode_whole<NetworkCorrectionDifferences>(body, context);
        case F::NetworkResiduals: return decode_whole<NetworkResiduals>(body, context);
        case F::FkpGradients: return decode_whole<FkpGradients>(body, context);
        case F::NetworkAuxiliaryStation: return read_then_finish<NetworkAuxiliaryStation>(body, context);
        case F::PhysicalReferenceStation: return read_then_finish<PhysicalReferenceStation>(body, context);
        case F::TextMessage: return read_then_finish<TextMessage>(body, context);
        case F::HelmertTransformation: return read_then_finish<HelmertTransformation>(body, context);
        case F::ResidualGrid: return read_then_finish<ResidualGrid>(body, context);
        case F::Projection: return read_then_finish<Projection>(body, context);
        case F::Ssr: return decode_whole<SsrMessage>(body, context);
        case F::SsrVtec: return read_then_finish<SsrVtecMessage>(body, context);
        default:
            // Unsupported numbers, and the families whose variants are not
            // built yet, are held verbatim.
            return Message(UnsupportedMessage{number_of(body), std::vector<std::uint8_t>(body.begin(), body.end())});
    }
}

std::expected<Message::Decoded, FrameSkipReason> Message::decode_classified(std::span<const std::uint8_t> body,
                                                                            RtcmPolicy policy) {
    // Starts with an empty departure list for the readers to fill; on failure it is dropped with
    // the context, so departures reach the caller only beside a message.
    DecodeContext context{policy, {}};
    auto message = decode_inner(body, context);
    if (!message) return std::expected<Decoded, FrameSkipReason>(std::unexpect, classify(std::move(message.error())));
    return Decoded{std::move(*message), std::move(context.departures)};
}

std::expected<Message::Decoded, error::Error> Message::decode_with_policy(std::span<const std::uint8_t> body,
                                                                          RtcmPolicy policy) {
    DecodeContext context{policy, {}};
    auto message = decode_inner(body, context);
    if (!message) return std::unexpected(error::Error::from(std::move(message.error())));
    return Decoded{std::move(*message), std::move(context.departures)};
}

std::expected<EncodedBody, error::Error> Message::encode_with_policy(RtcmPolicy policy) const {
    return std::visit(
        [policy](const auto& m) -> std::expected<EncodedBody, error::Error> {
            using T = std::decay_t<decltype(m)>;
            // An unsupported message has no policy to apply: its stored body is checked and goes
            // out as it is, without departures.
            if constexpr (std::is_same_v<T, UnsupportedMessage>) {
                auto body = m.encode();
                if (!body) return std::unexpected(std::move(body.error()));
                return EncodedBody{std::move(*body), {}};
            } else {
                return m.encode_with_policy(policy);
            }
        },
        value_);
}

std::expected<std::vector<std::uint8_t>, error::Error> Message::encode() const {
    auto encoded = encode_with_policy(RtcmPolicy::Strict);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    return std::move(encoded->body);
}

std::string FrameSkip::display() const {
    std::string text = fmt::format("RTCM frame at byte {} (message {}) was not decoded: ", offset,
                                   message_number ? std::to_string(*message_number) : std::string("unknown"));
    if (std::holds_alternative<frame_skip::Truncated>(reason)) {
        text += "body truncated";
    } else if (const auto* m = std::get_if<frame_skip::Malformed>(&reason)) {
        text += m->detail;
    } else {
        text += std::get<frame_skip::Departure>(reason).departure.display() + " (refused under the strict policy)";
    }
    return text;
}

// Returns how many bytes are done with. With wait_for_more set this can stop at an incomplete
// frame, and the caller must offer the bytes from there again, with base_offset moved on by the
// same amount. Without it the result is the full size.
std::size_t scan_frames(std::span<const std::uint8_t> bytes, std::size_t base_offset, RtcmPolicy policy,
                        bool wait_for_more, StreamDiagnostics& diag, FrameSink& sink) {
    PrefixCrc crc(bytes);
    const SlicedCrc& sliced = sliced_crc();
    std::size_t covered_end = 0;  // end of the last frame whose CRC failed
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    // Bytes no frame takes are counted and their runs kept by offset; a run
    // that meets the last one (in this buffer or the one before) extends it.
    const auto pass_over = [&](std::size_t from, std::size_t count) {
        // Empty runs are dropped and adjoining ones merge: a failed frame at 100 passes byte 100,
        // and if the next preamble is at 105, bytes 101 to 104 extend that to one span of length
        // 5.
        if (count == 0) return;
        diag.resync_bytes += count;
        const std::size_t at = base_offset + from;
        auto& spans = diag.unread_spans;
        if (!spans.empty() && spans.back().offset + spans.back().length == at) {
            spans.back().length += count;
        } else {
            spans.push_back({at, count});
        }
    };
    while (pos < size) {
        interrupt::poll();
        const void* found = std::memchr(bytes.data() + pos, framing::kPreamble, size - pos);
        if (found == nullptr) {
            pass_over(pos, size - pos);
            return size;
        }
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
        pass_over(pos, at - pos);
        pos = at;
        const std::size_t rest = size - pos;
        // The header is read just when at least six bytes remain; the 0 is a filler, since the
        // next test rejects that case by itself.
        const std::size_t n = rest < framing::kOverhead
                                  ? 0
                                  : (static_cast<std::size_t>(bytes[pos + 1] & 0x03) << 8) | bytes[pos + 2];
        if (rest < framing::kOverhead || rest < n + framing::kOverhead) {
            if (wait_for_more) return pos;
            // At the end of input a preamble without its full frame is passed by one byte, since a
            // shorter real frame may begin inside it.
            pass_over(pos, 1);
            ++pos;
            continue;
        }
        const std::size_t crc_at = pos + 3 + n;
        const std::uint32_t carried = (static_cast<std::uint32_t>(bytes[crc_at]) << 16) |
                                      (static_cast<std::uint32_t>(bytes[crc_at + 1]) << 8) | bytes[crc_at + 2];
        // Inside a stretch a failed frame has covered, many overlapping candidates may be checked,
        // and the prefix method reads a byte once. pos grows with each pass, which meets the order
        // crc requires.
        const std::uint32_t computed =
            pos >= covered_end ? sliced(bytes.data() + pos, crc_at - pos) : crc.crc(pos, crc_at);
        if (computed != carried) {
            // A short failure inside a longer one must not pull the mark back: after one to 500,
            // another to 60 leaves 500.
            covered_end = std::max(covered_end, crc_at);
            ++diag.crc_failures;
            // Just the preamble byte is given up: the declared length may itself be damaged, and a
            // valid frame may start within it.
            pass_over(pos, 1);
            ++pos;
            continue;
        }
        const std::size_t offset = base_offset + pos;
        const auto body = bytes.subspan(pos + 3, n);
        const auto reserved = static_cast<std::uint8_t>(bytes[pos + 1] >> 2);
        // Moves past the frame before the checks below, so their continue does not scan it again
        // and its bytes do not count as resync.
        pos += n + framing::kOverhead;
        const std::optional<std::uint16_t> number =
            n >= 2 ? std::optional<std::uint16_t>(number_of(body)) : std::nullopt;
        std::optional<RtcmDeparture> frame_departure;
        if (reserved != 0) {
            RtcmDeparture departure{departure::FrameReservedBits{reserved}};
            // Under the strict policy reserved bits refuse the frame before its body is read;
            // under the lenient one the departure is recorded if the body decodes.
            if (policy == RtcmPolicy::Strict) {
                diag.skipped_frames.push_back({offset, number, frame_skip::Departure{std::move(departure)}});
                sink.skipped(diag.skipped_frames.back());
                continue;
            }
            frame_departure = std::move(departure);
        }
        auto decoded = Message::decode_classified(body, policy);
        if (!decoded) {
            diag.skipped_frames.push_back({offset, number, std::move(decoded.error())});
            // The sink gets a reference into a growing vector, so it must copy what it wants to
            // keep past the call.
            sink.skipped(diag.skipped_frames.back());
            continue;
        }
        if (frame_departure) diag.departures.push_back({std::move(*frame_departure), offset});
        for (RtcmDeparture& d : decoded->departures) diag.departures.push_back({std::move(d), offset});
        sink.message(std::move(decoded->message));
    }
    return size;
}

RtcmStream decode_stream_with_policy(std::span<const std::uint8_t> bytes, RtcmPolicy policy) {
    struct Collect final : FrameSink {
        std::vector<Message>& messages;
        explicit Collect(std::vector<Message>& into) : messages(into) {}
        void message(Message&& m) override { messages.push_back(std::move(m)); }
        void skipped(const FrameSkip&) override {}
    };
    RtcmStream stream;
    Collect sink(stream.messages);
    // The buffer is the whole stream, so an incomplete frame at its end is counted as unread and
    // not waited for.
    scan_frames(bytes, 0, policy, false, stream.diagnostics, sink);
    return stream;
}

std::expected<std::vector<Message>, error::Error> decode_messages(std::span<const std::uint8_t> bytes) {
    RtcmStream stream = decode_stream_with_policy(bytes, RtcmPolicy::Strict);
    const StreamDiagnostics& diag = stream.diagnostics;
    // All or nothing: one skipped frame fails the call, and it is reported ahead of stray bytes.
    // Empty input gives an empty list.
    if (!diag.skipped_frames.empty()) {
        return std::unexpected(error::Error::parse(
            fmt::format("{}; {} frames skipped", diag.skipped_frames.front().display(), diag.skipped_frames.size())));
    }
    // pass_over adds or extends a span whenever it raises resync_bytes, so front() exists here.
    if (diag.resync_bytes != 0) {
        return std::unexpected(error::Error::parse(fmt::format(
            "RTCM stream has {} bytes outside CRC-valid frames ({} CRC-24Q failures), the first at offset {}",
            diag.resync_bytes, diag.crc_failures, diag.unread_spans.front().offset)));
    }
    return std::move(stream.messages);
}

}  // namespace veldrian_core::rtcm
