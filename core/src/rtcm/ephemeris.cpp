/*
 * Decodes, encodes and resolves the satellite of the seven ephemeris records by walking
 * `Layout<R>::fields`, so no message has parsing code of its own. Decoding runs from `decode_body`
 * through `decode_record` to `R::read`, which checks the 12-bit message number before it reads the
 * fields; the context then judges the bits left over. Encoding checks the satellite id and the
 * negative-zero mask first, then writes number, fields and trailing bits in that order. Refusals
 * travel back in `std::expected`, and no partly read record leaves this code.
 */
#include "rtcm/ephemeris.hpp"

#include <optional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace veldrian_core::rtcm::ephemeris {
namespace {

// Reads field I of R's table; false once the body has run out, the refusal
// kept in `failure`. The field is a constant, so each read compiles to the
// one bit-reader call its coding needs.
template <typename R, std::size_t I>
[[gnu::always_inline]] inline bool read_field(R& record, bits::BitReader& reader,
                                              std::optional<bits::ReadError>& failure) {
    // `static constexpr` makes the table entry a constant, which the `if constexpr` tests on
    // `f.coding` need; a plain local copy would not compile there.
    static constexpr auto f = std::get<I>(Layout<R>::fields);
    using T = typename decltype(f)::storage_type;
    // Generic because the reader's calls return different value types; each is an expected, either
    // narrowed into the member or turned into `failure`.
    const auto store = [&](auto&& value) {
        if (!value) [[unlikely]] {
            failure = value.error();
            return false;
        }
        // The cast narrows without a check, so the table must pair each width with a storage type
        // that holds it: 6 bits reach 63 and fit `std::uint8_t`.
        record.*f.member = static_cast<T>(*value);
        return true;
    };
    if constexpr (f.coding == FieldCoding::Unsigned) {
        return store(reader.u(f.width));
    } else if constexpr (f.coding == FieldCoding::TwosComplement) {
        return store(reader.i(f.width));
    } else if constexpr (f.coding == FieldCoding::Flag) {
        return store(reader.flag());
    } else {
        // An integer has one zero but sign-magnitude has two, so the reader reports the sign of a
        // zero separately.
        auto sm = reader.ism_signed_zero(f.width);
        if (!sm) [[unlikely]] {
            failure = sm.error();
            return false;
        }
        // OR keeps the bits set by earlier fields. `tau_c` has bit 12, so its negative zero adds
        // 0x1000.
        if (sm->negative_zero) record.negative_zero |= static_cast<std::uint16_t>(1u << f.negative_zero_bit);
        record.*f.member = static_cast<T>(sm->value);
        return true;
    }
}

template <typename R, std::size_t... I>
bool read_fields(R& record, bits::BitReader& reader, std::optional<bits::ReadError>& failure,
                 std::index_sequence<I...>) {
    // `&&` folds left to right, which gives wire order, and stops at the first field that fails.
    return (read_field<R, I>(record, reader, failure) && ...);
}

template <typename R, typename T>
bits::FieldWriter::Result write_field(const Field<R, T>& f, const R& record, bits::FieldWriter& w) {
    const T value = record.*f.member;
    switch (f.coding) {
        case FieldCoding::Unsigned:
            // Storage types are unsigned for these fields; the writer checks the width.
            return w.u(f.name, static_cast<std::uint64_t>(value), f.width);
        case FieldCoding::TwosComplement: return w.i(f.name, static_cast<std::int64_t>(value), f.width);
        case FieldCoding::Flag: w.flag(static_cast<bool>(value)); return {};
        case FieldCoding::SignMagnitude: {
            bool negative_zero = false;
            // Every case is compiled for every record, and only GLONASS has the mask, so the
            // member is touched only where it exists.
            if constexpr (requires { record.negative_zero; }) {
                negative_zero = (record.negative_zero >> f.negative_zero_bit) & 1u;
            }
            return w.ism(f.name, static_cast<std::int64_t>(value), f.width, negative_zero);
        }
    }
    return {};
}

template <typename R>
std::expected<R, DecodeError> read_record(bits::BitReader& reader) {
    using L = Layout<R>;
    // The reader must stand at the first bit of the body, since the number comes ahead of the
    // listed fields.
    auto number = reader.u(12);
    if (!number) return std::unexpected(read_failure(number.error()));
    // Without this test a 1045 body would read plausibly as 1046, because both begin with the same
    // 25 fields.
    if (*number != R::message_number) {
        return std::unexpected(DecodeError{error::Error::parse(fmt::format("message {} is not {}", *number, L::title))});
    }
    // The members' initialisers clear the record, so the mask starts at 0 before bits are ORed
    // into it.
    R record;
    std::optional<bits::ReadError> failure;
    read_fields(record, reader, failure,
                std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(L::fields)>>>{});
    if (failure) return std::unexpected(read_failure(*failure));
    return record;
}

template <typename R>
std::expected<R, DecodeError> decode_record(std::span<const std::uint8_t> body, DecodeContext& context) {
    // The 12-bit number needs two bytes; one byte holds only 8 bits.
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    auto record = R::read(reader);
    if (!record) return record;
    // Must follow the last field read, because the reader's position marks where the trailing bits
    // begin.
    auto trailing = context.finish(reader, R::message_number);
    if (!trailing) return std::unexpected(std::move(trailing.error()));
    record->trailing_bits = std::move(*trailing);
    return record;
}

template <typename R>
std::expected<EncodedBody, error::Error> encode_record(const R& record, RtcmPolicy policy) {
    using L = Layout<R>;
    // Runs before anything is written, so an id too wide is refused under its satellite label.
    // With 6 bits 63 passes and 64 is refused; with 4 bits the limit is 15.
    if (record.satellite_id >= (1u << L::satellite_width)) {
        return std::unexpected(error::Error::from(RtcmEncodeError{encode_error::SatelliteIdOutOfRange{
            R::message_number, L::satellite_label, record.satellite_id, static_cast<std::uint8_t>(L::satellite_width)}}));
    }
    // The highest mask accepted is 0x3FFF. A higher bit would otherwise vanish, as no field looks
    // at it when written.
    if constexpr (requires { record.negative_zero; }) {
        // Bits 14 and 15 name no field.
        if (record.negative_zero >> 14 != 0) {
            return std::unexpected(
                error::Error::from(RtcmEncodeError{encode_error::NegativeZeroMask{R::message_number, record.negative_zero}}));
        }
    }
    bits::FieldWriter w(R::message_number);
    bits::FieldWriter::Result ok = w.u("message number", R::message_number, 12);
    // The fold stops at the first field that fails to write.
    std::apply([&](const auto&... f) { static_cast<void>(((ok = write_field(f, record, w), ok.has_value()) && ...)); },
               L::fields);
    // `ok` holds the result of the last write tried, which after an early stop is the refusal
    // itself.
    if (!ok) return std::unexpected(std::move(ok.error()));
    // Trailing bits go after the fields and before `take_bytes`; the last argument is true only
    // under the lenient policy.
    auto departures = write_trailing(w, record.trailing_bits, policy == RtcmPolicy::Lenient);
    if (!departures) return std::unexpected(std::move(departures.error()));
    return EncodedBody{w.take_bytes(), std::move(*departures)};
}

template <typename R>
std::expected<id::GnssSatelliteId, error::Error> record_satellite(const R& record) {
    using L = Layout<R>;
    return raw_satellite(L::system, record.satellite_id, L::satellite_width, L::satellite_label, R::message_number);
}

}  // namespace

std::expected<id::GnssSatelliteId, error::Error> raw_satellite(id::GnssSystem system, std::uint8_t raw,
                                                               unsigned width, const char* label,
                                                               std::uint16_t message_number) {
    // A raw id of 8 bits or fewer always fits a width of 8 or more, so the test applies below
    // that. Decoded ids fit already; this catches records filled by hand.
    if (width < 8 && raw >= (1u << width)) {
        return std::unexpected(error::Error::from(RtcmConversionError{conversion_error::SatelliteIdOutOfRange{
            message_number, label, raw, static_cast<std::uint8_t>(width)}}));
    }
    auto satellite = id::GnssSatelliteId::make(system, raw);
    if (!satellite) {
        return std::unexpected(error::Error::from(
            RtcmConversionError{conversion_error::InvalidSatellite{message_number, label, raw, satellite.error()}}));
    }
    return *satellite;
}

// The GPS id also carries SBAS satellites: 40 to 63 are S20 to S43.
std::expected<id::GnssSatelliteId, error::Error> GpsEphemeris::satellite() const {
    // Subtracting 20 maps 40 to 20 and 63, the largest 6-bit value, to 43. Other ids, 64 and up
    // included, take the common path and its width check.
    if (satellite_id >= 40 && satellite_id <= 63) {
        return id::GnssSatelliteId{id::GnssSystem::Sbas, static_cast<std::uint8_t>(satellite_id - 20)};
    }
    return record_satellite(*this);
}

// Holds the members that differ only in record type. `satellite()` stays outside because GPS needs
// its own version.
#define VELDRIAN_EPHEMERIS_DEFINE(Record)                                                                   \
    std::expected<Record, DecodeError> Record::read(bits::BitReader& reader) {                              \
        return read_record<Record>(reader);                                                                 \
    }                                                                                                       \
    std::expected<Record, DecodeError> Record::decode_body(std::span<const std::uint8_t> body,              \
                                                           DecodeContext& context) {                        \
        return decode_record<Record>(body, context);                                                        \
    }                                                                                                       \
    std::expected<EncodedBody, error::Error> Record::encode_with_policy(RtcmPolicy policy) const {          \
        return encode_record(*this, policy);                                                                \
    }

VELDRIAN_EPHEMERIS_DEFINE(GpsEphemeris)
VELDRIAN_EPHEMERIS_DEFINE(GlonassEphemeris)
VELDRIAN_EPHEMERIS_DEFINE(NavicEphemeris)
VELDRIAN_EPHEMERIS_DEFINE(BeidouEphemeris)
VELDRIAN_EPHEMERIS_DEFINE(QzssEphemeris)
VELDRIAN_EPHEMERIS_DEFINE(GalileoFnavEphemeris)
VELDRIAN_EPHEMERIS_DEFINE(GalileoInavEphemeris)
#undef VELDRIAN_EPHEMERIS_DEFINE

std::expected<id::GnssSatelliteId, error::Error> GlonassEphemeris::satellite() const { return record_satellite(*this); }
std::expected<id::GnssSatelliteId, error::Error> NavicEphemeris::satellite() const { return record_satellite(*this); }
std::expected<id::GnssSatelliteId, error::Error> BeidouEphemeris::satellite() const { return record_satellite(*this); }
// The 4-bit raw id is passed on without an offset, so 16 and above are refused.
std::expected<id::GnssSatelliteId, error::Error> QzssEphemeris::satellite() const { return record_satellite(*this); }
std::expected<id::GnssSatelliteId, error::Error> GalileoFnavEphemeris::satellite() const {
    return record_satellite(*this);
}
std::expected<id::GnssSatelliteId, error::Error> GalileoInavEphemeris::satellite() const {
    return record_satellite(*this);
}

}  // namespace veldrian_core::rtcm::ephemeris
