/*
 * Packs integers of varying bit width into byte buffers and unpacks them, most significant bit
 * first, and turns refusals into errors. BitReader returns a failed read as a ReadError value,
 * which to_core_error translates for callers. BitWriter appends bits without judging them;
 * FieldWriter tests the range first and hands the value on only if it fits, so a refused field
 * leaves the buffer unchanged. Its refusals carry the message number given at construction.
 */
#include "rtcm/bits.hpp"

#include <fmt/format.h>

#include "error/error.hpp"

namespace veldrian_core::rtcm::bits {

std::string UnsupportedWidth::message() const {
    return fmt::format("unsupported bit-field width {} (supported {}..={})", width, min_width, max_width);
}

error::Error to_core_error(const ReadError& error) {
    if (const auto* o = std::get_if<OutOfInput>(&error)) return error::Error::from(*o);
    // The variant has two alternatives, so once get_if has ruled out OutOfInput this std::get
    // cannot throw.
    return error::Error::invalid_input(std::get<UnsupportedWidth>(error).message());
}

namespace detail {

ReadError width_error(unsigned width, unsigned min_width, unsigned max_width) {
    return UnsupportedWidth{width, min_width, max_width};
}

ReadError out_of_input(std::size_t needed, std::size_t remaining) {
    return OutOfInput{needed, remaining};
}

}  // namespace detail

std::expected<SignMagnitude, ReadError> BitReader::ism_signed_zero(unsigned width) noexcept {
    // Unsigned wraparound turns width 0 into the largest unsigned value, so this one comparison
    // refuses both 0 and anything above 64.
    if (width - 1u >= 64u) return std::unexpected(detail::width_error(width, 1, 64));
    if (pos_ >= total_bits_) return std::unexpected(detail::out_of_input(1, 0));
    const bool negative = (data_[pos_ >> 3] >> (7u - (pos_ & 7u))) & 1u;
    ++pos_;
    const unsigned magnitude_bits = width - 1;
    std::uint64_t magnitude = 0;
    if (magnitude_bits > 0) {
        // The sign bit is already consumed, so both numbers in the error exclude it: a 16-bit
        // field with 10 bits left reports 15 needed and 9 remaining.
        if (magnitude_bits > total_bits_ - pos_) {
            return std::unexpected(detail::out_of_input(magnitude_bits, total_bits_ - pos_));
        }
        magnitude = take(magnitude_bits);
    }
    // At most 63 magnitude bits, so the negation cannot overflow.
    const auto m = static_cast<std::int64_t>(magnitude);
    // In a 4-bit field, 1101 gives -5, while 1000 gives value 0 with negative_zero set, which
    // keeps it distinct from 0000.
    return SignMagnitude{negative ? -m : m, negative && magnitude == 0};
}

std::vector<std::uint8_t> BitReader::rest() {
    std::vector<std::uint8_t> out;
    out.reserve(total_bits_ - pos_);
    for (; pos_ < total_bits_; ++pos_) {
        // The upper part of the position picks the byte and the low three bits the shift: position
        // 10 is byte 1, shifted right by 5.
        out.push_back(static_cast<std::uint8_t>((data_[pos_ >> 3] >> (7u - (pos_ & 7u))) & 1u));
    }
    return out;
}

void BitWriter::push_bit(bool bit) {
    // The buffer holds exactly the bytes that the bit count has touched, so the two are equal only
    // on a byte boundary, when a fresh zero byte is due. Later writes OR into that byte and rely
    // on its unused bits being zero.
    if (bit_length_ / 8 == bytes_.size()) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(1u << (7u - (bit_length_ & 7u)));
    ++bit_length_;
}

void BitWriter::push_u(std::uint64_t value, unsigned width) {
    // Emitting the excess as leading zeros brings width down to 64, which keeps the shift in the
    // loop below 64.
    for (; width > 64; --width) push_bit(false);
    // Whole runs of the field that fit the current byte at once.
    while (width > 0) {
        if (bit_length_ / 8 == bytes_.size()) bytes_.push_back(0);
        const unsigned room = 8u - static_cast<unsigned>(bit_length_ & 7u);
        const unsigned take = width < room ? width : room;
        // Takes the highest bits not yet written. Writing 683 in 10 bits when 4 bits of the byte
        // are used: the first pass takes 683 >> 6 = 10 into the low half, the second takes the
        // remaining 43 and stores it as 43 << 2 = 172 in a new byte.
        const auto chunk = static_cast<unsigned>((value >> (width - take)) & ((1u << take) - 1u));
        bytes_.back() |= static_cast<std::uint8_t>(chunk << (room - take));
        bit_length_ += take;
        width -= take;
    }
}

void BitWriter::push_i(std::int64_t value, unsigned width) {
    // Repeating the sign bit for the excess width keeps a negative value negative when the wide
    // field is read as two's complement.
    for (; width > 64; --width) push_bit(value < 0);
    push_u(static_cast<std::uint64_t>(value), width);
}

std::vector<std::uint8_t> BitWriter::take_bytes() noexcept {
    std::vector<std::uint8_t> out = std::move(bytes_);
    // A moved-from vector has unspecified contents, so it is cleared explicitly. The bit count
    // must be reset with it, or the next push would not see that a new byte is needed.
    bytes_.clear();
    bit_length_ = 0;
    return out;
}

namespace {

bool fits_unsigned(std::uint64_t value, unsigned width) {
    // The width test comes first because shifting a 64-bit value by 64 or more is undefined. At
    // width 0 only the value 0 fits.
    return width >= 64 || value < (std::uint64_t{1} << width);
}

bool fits_twos_complement(std::int64_t value, unsigned width) {
    if (width == 0) return false;
    if (width >= 64) return true;
    // For width 8, half is 128 and the accepted range is -128 to 127.
    const std::int64_t half = std::int64_t{1} << (width - 1);
    return value >= -half && value <= half - 1;
}

std::uint64_t magnitude_of(std::int64_t value) {
    const auto raw = static_cast<std::uint64_t>(value);
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose magnitude
    // 2^63 has no signed 64-bit form.
    return value < 0 ? std::uint64_t{0} - raw : raw;
}

// A signed 128-bit integer holds the full range of both source types, so a refusal reports the
// exact value and sign.
__int128 widen(std::uint64_t value) { return static_cast<__int128>(value); }
__int128 widen(std::int64_t value) { return static_cast<__int128>(value); }

}  // namespace

std::string DeferredName::text() const {
    // Without a first argument the text bypasses fmt, so braces in a plain name stay literal.
    if (!args_.get(0)) return std::string(format_.data(), format_.size());
    try {
        return fmt::vformat(format_, args_);
    } catch (...) {
        // A malformed name must not turn a refusal into an exception.
        return std::string(format_.data(), format_.size());
    }
}

error::Error FieldWriter::refuse(std::string name, __int128 value, unsigned width,
                                 RtcmFieldEncoding encoding) const {
    return error::Error::from(RtcmEncodeError{encode_error::FieldOutOfRange{
        message_number_, std::move(name), value, static_cast<std::uint8_t>(width), encoding}});
}

FieldWriter::Result FieldWriter::u(const char* name, std::uint64_t value, unsigned width) {
    if (!fits_unsigned(value, width)) {
        // The std::string for the name is built only on this path; a successful write allocates
        // nothing for it.
        return std::unexpected(refuse(name, widen(value), width, RtcmFieldEncoding::Unsigned));
    }
    writer_.push_u(value, width);
    return {};
}

FieldWriter::Result FieldWriter::u(std::string name, std::uint64_t value, unsigned width) {
    if (!fits_unsigned(value, width)) {
        return std::unexpected(refuse(std::move(name), widen(value), width, RtcmFieldEncoding::Unsigned));
    }
    writer_.push_u(value, width);
    return {};
}

FieldWriter::Result FieldWriter::u(const DeferredName& name, std::uint64_t value, unsigned width) {
    if (!fits_unsigned(value, width)) {
        return std::unexpected(refuse(name.text(), widen(value), width, RtcmFieldEncoding::Unsigned));
    }
    writer_.push_u(value, width);
    return {};
}

FieldWriter::Result FieldWriter::i(const char* name, std::int64_t value, unsigned width) {
    if (!fits_twos_complement(value, width)) {
        return std::unexpected(refuse(name, widen(value), width, RtcmFieldEncoding::TwosComplement));
    }
    writer_.push_i(value, width);
    return {};
}

FieldWriter::Result FieldWriter::i(std::string name, std::int64_t value, unsigned width) {
    if (!fits_twos_complement(value, width)) {
        return std::unexpected(
            refuse(std::move(name), widen(value), width, RtcmFieldEncoding::TwosComplement));
    }
    writer_.push_i(value, width);
    return {};
}

FieldWriter::Result FieldWriter::i(const DeferredName& name, std::int64_t value, unsigned width) {
    if (!fits_twos_complement(value, width)) {
        return std::unexpected(refuse(name.text(), widen(value), width, RtcmFieldEncoding::TwosComplement));
    }
    writer_.push_i(value, width);
    return {};
}

FieldWriter::Result FieldWriter::ism(const char* name, std::int64_t value, unsigned width,
                                     bool negative_zero) {
    const std::uint64_t m = magnitude_of(value);
    // A 0-bit field has no room even for the sign.
    if (width == 0 || !fits_unsigned(m, width - 1)) {
        return std::unexpected(refuse(name, widen(value), width, RtcmFieldEncoding::SignMagnitude));
    }
    if (value != 0 && negative_zero) {
        return std::unexpected(
            error::Error::from(RtcmEncodeError{encode_error::NegativeZeroWithValue{message_number_, name, value}}));
    }
    // In 4 bits, -5 becomes 1 then 101, and a zero with negative_zero becomes 1 then 000.
    writer_.push_bit(value < 0 || negative_zero);
    writer_.push_u(m, width - 1);
    return {};
}

}  // namespace veldrian_core::rtcm::bits
