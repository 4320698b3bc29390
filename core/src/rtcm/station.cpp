/*
 * Converts the bodies of messages 1005 and 1006 to and from a struct of raw integers, reading and
 * writing in the same fixed field order. The message number is settled first, because it decides
 * whether an antenna height closes the record. Reading leaves the bits after the last field to the
 * caller; writing appends the stored trailing bits under the given policy and returns the
 * departures with the bytes.
 */
#include "rtcm/station.hpp"

#include <fmt/format.h>

namespace veldrian_core::rtcm::station {
namespace {

// Signed 38-bit values reach 2^37 - 1 = 137438953471, about 13744 km at 0.0001 m per unit, so the
// coordinates need 64-bit members.
constexpr unsigned kCoordinateBits = 38;

RtcmEncodeError presence(std::uint16_t message_number, bool carried) {
    return RtcmEncodeError{
        encode_error::FieldPresence{message_number, {record_kind::StationCoordinates{}}, "antenna height", carried}};
}

}  // namespace

std::expected<StationCoordinates, DecodeError> StationCoordinates::read(bits::BitReader& reader) {
    FieldReader f(reader);
    StationCoordinates s;
    s.message_number = static_cast<std::uint16_t>(f.u(12));
    // Truncation is ruled out before the number is judged, so a cut body is not reported as a
    // wrong message.
    if (f.failed()) return std::unexpected(f.failure());
    if (s.message_number != 1005 && s.message_number != 1006) {
        return std::unexpected(DecodeError{
            error::Error::parse(fmt::format("message {} is not station coordinates 1005/1006", s.message_number))});
    }
    s.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    s.itrf_realization_year = static_cast<std::uint8_t>(f.u(6));
    s.gps_indicator = f.flag();
    s.glonass_indicator = f.flag();
    s.galileo_indicator = f.flag();
    s.reference_station_indicator = f.flag();
    s.ecef_x = f.i(kCoordinateBits);
    s.single_receiver_oscillator = f.flag();
    s.reserved = f.flag();
    s.ecef_y = f.i(kCoordinateBits);
    s.quarter_cycle_indicator = static_cast<std::uint8_t>(f.u(2));
    s.ecef_z = f.i(kCoordinateBits);
    if (s.message_number == 1006) s.antenna_height = static_cast<std::uint16_t>(f.u(16));
    // One check covers the whole run of fields: 1005 takes 152 bits (19 bytes), 1006 takes 168 (21
    // bytes).
    if (f.failed()) return std::unexpected(f.failure());
    return s;
}

std::expected<EncodedBody, error::Error> StationCoordinates::encode_with_policy(RtcmPolicy policy) const {
    if (message_number != 1005 && message_number != 1006) {
        return std::unexpected(error::Error::from(
            RtcmEncodeError{encode_error::MessageNumber{message_number, {record_kind::StationCoordinates{}}}}));
    }
    const bool carries_height = message_number == 1006;
    // Refuses both mismatches: a 1006 without a height, and a 1005 with one, which would otherwise
    // gain 16 bits its number does not announce.
    if (antenna_height.has_value() != carries_height) {
        return std::unexpected(error::Error::from(presence(message_number, carries_height)));
    }
    bits::FieldWriter w(message_number);
    // Starts as success; `step` runs a write only while it stays so, which keeps the first error.
    std::expected<void, error::Error> ok;
    const auto step = [&](auto&& write) {
        if (ok) ok = write();
    };
    step([&] { return w.u("message number", message_number, 12); });
    step([&] { return w.u("reference station ID", reference_station_id, 12); });
    step([&] { return w.u("ITRF realization year", itrf_realization_year, 6); });
    // Flag writes return no status and bypass `step`, so an error has to leave before them.
    if (!ok) return std::unexpected(std::move(ok.error()));
    w.flag(gps_indicator);
    w.flag(glonass_indicator);
    w.flag(galileo_indicator);
    w.flag(reference_station_indicator);
    step([&] { return w.i("ECEF X", ecef_x, kCoordinateBits); });
    if (!ok) return std::unexpected(std::move(ok.error()));
    w.flag(single_receiver_oscillator);
    w.flag(reserved);
    step([&] { return w.i("ECEF Y", ecef_y, kCoordinateBits); });
    step([&] { return w.u("quarter-cycle indicator", quarter_cycle_indicator, 2); });
    step([&] { return w.i("ECEF Z", ecef_z, kCoordinateBits); });
    if (antenna_height) step([&] { return w.u("antenna height", *antenna_height, 16); });
    if (!ok) return std::unexpected(std::move(ok.error()));
    auto departures = write_trailing(w, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!departures) return std::unexpected(std::move(departures.error()));
    return EncodedBody{w.take_bytes(), std::move(*departures)};
}

}  // namespace veldrian_core::rtcm::station
