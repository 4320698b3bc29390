/*
 * Converts antenna and receiver descriptor messages between their bit-packed bodies and
 * `AntennaDescriptor`. Reading and encoding both walk the `kOptionalStrings` table, so the two
 * directions agree on which strings a message number carries and in what order. Text is UTF-8 in
 * memory but one byte per character in the body: `read_string` widens it, and `write_string`
 * narrows it again through `code_points`. Errors are returned, never thrown by this code, and the
 * first one ends the operation.
 */
#include "rtcm/antenna.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace veldrian_core::rtcm::antenna {
namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence reads
// as U+FFFD, which no 8-bit character set holds.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t k = 0;
    while (k < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[k]);
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 0x6, so two bytes. A
        // continuation byte or an impossible lead gives 0.
        const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
        // A bad lead or a sequence cut off by the end of the text uses up one byte only, so
        // decoding picks up again at the very next byte.
        if (len == 0 || k + len > text.size()) {
            out.push_back(U'\uFFFD');
            ++k;
            continue;
        }
        // The mask strips the length bits: for two bytes 0x7F >> 2 is 0x1F. C3 A9 gives 3, then (3
        // << 6) | 0x29 = 0xE9.
        char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
        bool valid = true;
        for (std::size_t j = 1; j < len; ++j) {
            const auto b = static_cast<unsigned char>(text[k + j]);
            if ((b & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (b & 0x3F);
        }
        if (!valid) {
            out.push_back(U'\uFFFD');
            ++k;
            continue;
        }
        out.push_back(c);
        k += len;
    }
    return out;
}

// Ties an optional member to the name used for it in errors and to the test for which message
// numbers carry it. The array order below is the order in the body, so moving an entry changes the
// format.
struct OptionalString {
    const char* field;
    std::optional<std::string> AntennaDescriptor::*member;
    bool (*carried)(std::uint16_t message_number);
};

bool carries_serial(std::uint16_t n) { return n == 1008 || n == 1033; }
bool carries_receiver(std::uint16_t n) { return n == 1033; }

// The optional strings in body order.
constexpr std::array<OptionalString, 4> kOptionalStrings = {{
    {"antenna serial number", &AntennaDescriptor::antenna_serial_number, &carries_serial},
    {"receiver type", &AntennaDescriptor::receiver_type, &carries_receiver},
    {"receiver firmware version", &AntennaDescriptor::receiver_firmware_version, &carries_receiver},
    {"receiver serial number", &AntennaDescriptor::receiver_serial_number, &carries_receiver},
}};

bool is_descriptor_number(std::uint16_t n) { return n == 1007 || n == 1008 || n == 1033; }

}  // namespace

// The count is in characters, so the returned string can hold more bytes than the count says. A
// body that ends early is an error, not a shortened text.
std::expected<std::string, DecodeError> read_string(bits::BitReader& reader, unsigned count_bits) {
    FieldReader f(reader);
    const auto count = static_cast<std::size_t>(f.u(count_bits));
    if (f.failed()) return std::unexpected(f.failure());
    std::string text;
    // Never reserve past what the body holds.
    text.reserve(std::min(count, reader.remaining() / 8) * 2);
    // An 8-bit code never needs more than two UTF-8 bytes: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 |
    // 0x29 = 0xA9.
    const auto append = [&text](unsigned code) {
        if (code < 0x80) {
            text.push_back(static_cast<char>(code));
        } else {
            text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    };
    std::size_t left = count;
    // Eight characters per read while they are all there; a body that ends
    // sooner is read one character at a time, so a failure names the
    // character it ends in.
    while (left >= 8 && reader.remaining() >= 64) {
        // Needs no failure check, as the loop condition has made sure of 64 bits. The first
        // character sits in the top byte, hence the shifts from 56 down to 0.
        const std::uint64_t eight = f.u(64);
        for (int shift = 56; shift >= 0; shift -= 8) append(static_cast<unsigned>((eight >> shift) & 0xFF));
        left -= 8;
    }
    for (; left > 0; --left) {
        const auto code = static_cast<unsigned>(f.u(8));
        if (f.failed()) return std::unexpected(f.failure());
        append(code);
    }
    return text;
}

std::expected<void, error::Error> write_string(bits::FieldWriter& writer, std::string_view field,
                                               std::string_view text, unsigned count_bits) {
    // The whole text is checked before the first write, so a refused character leaves the writer
    // as it was.
    const std::vector<char32_t> chars = code_points(text);
    for (char32_t c : chars) {
        if (c > 0xFF) {
            return std::unexpected(
                error::Error::from(RtcmEncodeError{encode_error::NonLatin1Character{std::string(field), c}}));
        }
    }
    // Counts code points, not bytes: a lone U+00E9 counts as 1 although it takes two bytes in
    // `text`.
    auto counted = writer.u(bits::DeferredName("{} character count", fmt::make_format_args(field)), chars.size(), count_bits);
    if (!counted) return counted;
    for (char32_t c : chars) {
        // Every code fits: checked above.
        auto written = writer.u(bits::DeferredName(field), c, 8);
        if (!written) return written;
    }
    return {};
}

// Leaves `trailing_bits` at its default and stops right after the last string the message carries.
std::expected<AntennaDescriptor, DecodeError> AntennaDescriptor::read(bits::BitReader& reader) {
    FieldReader f(reader);
    AntennaDescriptor a;
    a.message_number = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    if (!is_descriptor_number(a.message_number)) {
        return std::unexpected(DecodeError{error::Error::parse(
            fmt::format("message {} is not an antenna descriptor 1007/1008/1033", a.message_number))});
    }
    a.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    auto descriptor = read_string(reader);
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    a.antenna_descriptor = std::move(*descriptor);
    a.antenna_setup_id = static_cast<std::uint8_t>(f.u(8));
    if (f.failed()) return std::unexpected(f.failure());
    // Strings the message does not carry stay empty optionals, which is the state
    // `encode_with_policy` insists on.
    for (const OptionalString& s : kOptionalStrings) {
        if (!s.carried(a.message_number)) continue;
        auto text = read_string(reader);
        if (!text) return std::unexpected(std::move(text.error()));
        a.*s.member = std::move(*text);
    }
    return a;
}

std::expected<EncodedBody, error::Error> AntennaDescriptor::encode_with_policy(RtcmPolicy policy) const {
    if (!is_descriptor_number(message_number)) {
        return std::unexpected(error::Error::from(
            RtcmEncodeError{encode_error::MessageNumber{message_number, {record_kind::AntennaDescriptor{}}}}));
    }
    for (const OptionalString& s : kOptionalStrings) {
        const bool carried = s.carried(message_number);
        // Presence has to match in both directions: a 1008 without an antenna serial number is
        // refused, and so is a 1007 with one.
        if ((this->*s.member).has_value() != carried) {
            return std::unexpected(error::Error::from(RtcmEncodeError{
                encode_error::FieldPresence{message_number, {record_kind::AntennaDescriptor{}}, s.field, carried}}));
        }
    }
    bits::FieldWriter w(message_number);
    auto ok = w.u("message number", message_number, 12);
    // Each write runs only if the one before succeeded, so `ok` still holds the first error at the
    // end.
    if (ok) ok = w.u("reference station ID", reference_station_id, 12);
    if (ok) ok = write_string(w, "antenna descriptor", antenna_descriptor);
    if (ok) ok = w.u("antenna setup ID", antenna_setup_id, 8);
    for (const OptionalString& s : kOptionalStrings) {
        // Testing for a value is enough, since the loop above has matched presence to the message
        // number.
        if (ok && (this->*s.member).has_value()) ok = write_string(w, s.field, *(this->*s.member));
    }
    if (!ok) return std::unexpected(std::move(ok.error()));
    auto departures = write_trailing(w, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!departures) return std::unexpected(std::move(departures.error()));
    return EncodedBody{w.take_bytes(), std::move(*departures)};
}

}  // namespace veldrian_core::rtcm::antenna
