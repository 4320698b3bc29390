// The two wire forms of a block: length, CRC-24Q parity, preamble policy and
// the six pad bits that complete the last byte.
#include <array>
#include <cstdio>

#include "sbas/message/crc24q.hpp"
#include "sbas/message/message.hpp"

namespace veldrian_core::sbas {
namespace {

constexpr std::uint32_t kCrcPoly = kCrc24qPoly;

std::string hex(std::uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::size_t form_bytes(SbasWireForm form) { return form == SbasWireForm::Framed250 ? 32 : 29; }

}  // namespace

std::uint32_t crc24q_bits(std::span<const std::uint8_t> bytes, std::size_t bit_count) {
    std::uint32_t r = 0;
    const std::size_t whole = bit_count / 8;
    for (std::size_t k = 0; k < whole; ++k) {
        r = crc24q_step(r, bytes[k]);
    }
    for (std::size_t k = whole * 8; k < bit_count; ++k) {
        const std::uint32_t b = (bytes[k / 8] >> (7 - k % 8)) & 1u;
        const std::uint32_t t = r ^ (b << 23);
        r = t << 1;
        if (t & 0x800000) r ^= kCrcPoly;
        r &= 0xFFFFFF;
    }
    return r & 0xFFFFFF;
}

std::expected<SbasBlock::Decoded, error::Error> SbasBlock::decode_with_policy(std::span<const std::uint8_t> bytes,
                                                                              SbasWireForm form, SbasPolicy policy) {
    const bool framed = form == SbasWireForm::Framed250;
    if (bytes.size() != form_bytes(form)) {
        return std::unexpected(error::Error::parse(framed ? "SBAS framed block must be 32 bytes"
                                                          : "SBAS body block must be 29 bytes"));
    }
    if (framed) {
        const std::uint32_t computed = crc24q_bits(bytes, 226);
        // Bits 226..249: the low six bits of byte 28, bytes 29 and 30, the
        // high two bits of byte 31.
        const std::uint32_t carried = ((std::uint32_t{bytes[28]} & 0x3Fu) << 18) | (std::uint32_t{bytes[29]} << 10) |
                                      (std::uint32_t{bytes[30]} << 2) | (std::uint32_t{bytes[31]} >> 6);
        if (carried != computed) {
            return std::unexpected(error::Error::parse("SBAS CRC mismatch: block carries 0x" + hex(carried, 6) +
                                                       ", body gives 0x" + hex(computed, 6)));
        }
    }
    Decoded out;
    const std::uint8_t preamble = bytes[0];
    if (!is_recognized_preamble(preamble)) {
        if (policy == SbasPolicy::Strict) {
            return std::unexpected(error::Error::parse("SBAS preamble 0x" + hex(preamble, 2) + " not recognized"));
        }
        out.departures.push_back(SbasDeparture{SbasDeparture::UnrecognizedPreamble{preamble}});
    }
    const std::uint8_t message_type = bytes[1] >> 2;
    // Bits 14..225 moved up by 14: byte k of the data field is the low two
    // bits of byte k + 1 and the high six of byte k + 2.
    std::array<std::uint8_t, kDataBytes> data;
    for (std::size_t k = 0; k < kDataBytes; ++k) {
        data[k] = static_cast<std::uint8_t>((bytes[k + 1] << 6) | (bytes[k + 2] >> 2));
    }
    data[kDataBytes - 1] &= 0xF0;
    out.block.form = form;
    out.block.message = SbasMessage::decode_data(preamble, message_type, data);
    out.block.pad_bits = bytes.back() & 0x3F;
    return out;
}

std::expected<SbasBlock::Encoded, error::Error> SbasBlock::encode_with_policy(const SbasBlock& block,
                                                                              SbasPolicy policy) {
    Encoded out;
    const std::uint8_t preamble = block.message.preamble();
    if (!is_recognized_preamble(preamble)) {
        if (policy == SbasPolicy::Strict) {
            return std::unexpected(error::Error::from(SbasEncodeError{sbas_encode_error::UnrecognizedPreamble{preamble}}));
        }
        out.departures.push_back(SbasDeparture{SbasDeparture::UnrecognizedPreamble{preamble}});
    }
    if (block.pad_bits > 63) {
        return std::unexpected(error::Error::from(SbasEncodeError{sbas_encode_error::PadBits{block.pad_bits}}));
    }
    const std::uint8_t message_type = block.message_type();
    auto data = SbasMessage::payload(block.message);
    if (!data) return std::unexpected(error::Error::from(std::move(data.error())));
    if (message_type >= 64) {
        return std::unexpected(error::Error::from(SbasEncodeError{
            sbas_encode_error::FieldOutOfRange{message_type, "message_type", std::nullopt, message_type, 6, false}}));
    }
    const std::size_t size = form_bytes(block.form);
    out.bytes.assign(size, 0);
    auto& b = out.bytes;
    b[0] = preamble;
    b[1] = static_cast<std::uint8_t>(message_type << 2);
    // The data field starts at bit 14: data byte k spreads over the low two
    // bits of byte k + 1 and the high six of byte k + 2.
    const auto& d = *data;
    for (std::size_t k = 0; k < kDataBytes; ++k) {
        b[k + 1] |= static_cast<std::uint8_t>(d[k] >> 6);
        b[k + 2] |= static_cast<std::uint8_t>(d[k] << 2);
    }
    // The last data byte's low four bits are zero, so bits 226.. are clear.
    if (block.form == SbasWireForm::Framed250) {
        const std::uint32_t crc = crc24q_bits(b, 226);
        b[28] |= static_cast<std::uint8_t>((crc >> 18) & 0x3F);
        b[29] = static_cast<std::uint8_t>(crc >> 10);
        b[30] = static_cast<std::uint8_t>(crc >> 2);
        b[31] = static_cast<std::uint8_t>((crc & 0x3) << 6);
    }
    b.back() = static_cast<std::uint8_t>((b.back() & 0xC0) | block.pad_bits);
    return out;
}

}  // namespace veldrian_core::sbas
