/*
 * Converts messages 1013 and 1029 between bodies and raw-integer structs. Both begin with number,
 * station, day and second, so the encoders share one helper for that prefix, while each decoder
 * reads it inline. The 1013 pair handles a counted list whose declared count is kept apart from
 * the records held, so a list that was read short can be checked and written again. The 1029 pair
 * carries text as unvalidated bytes; UTF-8 is judged when the text is asked for.
 */
#include "rtcm/system.hpp"

#include <fmt/format.h>

#include <string_view>

#include "format/utf8.hpp"
#include "rtcm/counted.hpp"
#include "rtcm/network.hpp"

namespace veldrian_core::rtcm::system {
namespace {

constexpr unsigned kAnnouncedNumberBits = 12;
constexpr unsigned kIntervalBits = 16;

// Writes the 57-bit prefix, stopping at the first refused field. Seconds get 17 bits, 0 to 131071,
// which covers the 86400 of a day.
std::expected<void, error::Error> write_time(bits::FieldWriter& w, std::uint16_t message_number,
                                             std::uint16_t station, std::uint16_t mjd, std::uint32_t seconds) {
    std::expected<void, error::Error> ok = w.u("message number", message_number, 12);
    if (ok) ok = w.u("reference station ID", station, 12);
    if (ok) ok = w.u("MJD", mjd, 16);
    if (ok) ok = w.u("seconds of day", seconds, 17);
    return ok;
}

}  // namespace

std::expected<SystemParameters, DecodeError> SystemParameters::decode_inner(std::span<const std::uint8_t> body,
                                                                            DecodeContext& context) {
    // Two bytes guarantee the 12-bit number, so it can be compared below without a failure check
    // first.
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    const auto number = static_cast<std::uint16_t>(f.u(12));
    if (number != message_number) return std::unexpected(not_this_message(number, "system parameters 1013"));
    SystemParameters s;
    s.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    s.mjd = static_cast<std::uint16_t>(f.u(16));
    s.seconds_of_day = static_cast<std::uint32_t>(f.u(17));
    // Five bits allow at most 31 announcements, of 12 + 1 + 16 = 29 bits each.
    s.announcement_count = static_cast<std::uint8_t>(f.u(5));
    s.leap_seconds = static_cast<std::uint8_t>(f.u(8));
    if (f.failed()) return std::unexpected(f.failure());
    // The list is read from the same bit reader, right after the 70 header bits.
    // `announcement_count` keeps the declared number even when fewer records come back.
    auto announcements = read_counted_records<MessageAnnouncement>(
        reader, context, message_number, s.announcement_count, s.trailing_bits, [](FieldReader& r) {
            MessageAnnouncement a;
            a.message_number = static_cast<std::uint16_t>(r.u(kAnnouncedNumberBits));
            a.synchronous = r.flag();
            a.interval = static_cast<std::uint16_t>(r.u(kIntervalBits));
            return a;
        });
    if (!announcements) return std::unexpected(std::move(announcements.error()));
    s.announcements = std::move(*announcements);
    return s;
}

std::expected<EncodedBody, error::Error> SystemParameters::encode_with_policy(RtcmPolicy policy) const {
    std::vector<RtcmDeparture> departures;
    // Compares declared and held counts before any bit is written. The result is needed again by
    // `write_tail`, which shares the same `departures` list.
    auto short_list =
        network::check_count(message_number, announcement_count, announcements.size(), policy, departures);
    if (!short_list) return std::unexpected(std::move(short_list.error()));
    bits::FieldWriter w(message_number);
    auto ok = write_time(w, message_number, reference_station_id, mjd, seconds_of_day);
    // Writes the declared count, not the size of the list.
    if (ok) ok = w.u("announcement count", announcement_count, 5);
    if (ok) ok = w.u("leap seconds", leap_seconds, 8);
    for (std::size_t i = 0; ok && i < announcements.size(); ++i) {
        const MessageAnnouncement& a = announcements[i];
        ok = w.u(bits::DeferredName("announcement {} message number", fmt::make_format_args(i)), a.message_number,
                 kAnnouncedNumberBits);
        // `flag` reports no status, so a refused number must leave the loop before it.
        if (!ok) break;
        w.flag(a.synchronous);
        ok = w.u(bits::DeferredName("announcement {} interval", fmt::make_format_args(i)), a.interval,
                 kIntervalBits);
    }
    if (ok) ok = network::write_tail(w, *short_list, trailing_bits, policy, departures);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return EncodedBody{w.take_bytes(), std::move(departures)};
}

std::expected<TextMessage, DecodeError> TextMessage::read(bits::BitReader& reader) {
    FieldReader f(reader);
    const auto number = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    if (number != message_number) return std::unexpected(not_this_message(number, "a text message 1029"));
    TextMessage t;
    t.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    t.mjd = static_cast<std::uint16_t>(f.u(16));
    t.seconds_of_day = static_cast<std::uint32_t>(f.u(17));
    t.character_count = static_cast<std::uint8_t>(f.u(7));
    // Units are bytes, not characters: a single two-byte letter counts 1 in `character_count` and
    // 2 here. The two are not compared.
    const auto units = static_cast<std::size_t>(f.u(8));
    // Checked before the count is used to size the vector.
    if (f.failed()) return std::unexpected(f.failure());
    t.code_units.resize(units);
    for (std::uint8_t& unit : t.code_units) unit = static_cast<std::uint8_t>(f.u(8));
    if (f.failed()) return std::unexpected(f.failure());
    return t;
}

std::expected<EncodedBody, error::Error> TextMessage::encode_with_policy(RtcmPolicy policy) const {
    bits::FieldWriter w(message_number);
    auto ok = write_time(w, message_number, reference_station_id, mjd, seconds_of_day);
    if (ok) ok = w.u("character count", character_count, 7);
    // Derived from the vector, so it cannot disagree with the units written; eight bits allow up
    // to 255 of them.
    if (ok) ok = w.u("code unit count", code_units.size(), 8);
    for (std::size_t i = 0; ok && i < code_units.size(); ++i) ok = w.u("code unit", code_units[i], 8);
    return finish_body(w, std::move(ok), trailing_bits, policy);
}

// Validates a copy, so code units that fail here can still be encoded unchanged.
std::expected<std::string, error::Error> TextMessage::text() const {
    std::string bytes(code_units.begin(), code_units.end());
    if (format::utf8_error(bytes)) return std::unexpected(error::Error::parse("text message code units are not valid UTF-8"));
    return bytes;
}

}  // namespace veldrian_core::rtcm::system
