/*
 * Translates RTCM network RTK message bodies between packed bits and structs, for 1014-1017,
 * 1030-1032, 1034, 1035 and 1037-1039. Reading goes from the message number, which settles field
 * widths and record layout, through the header to a record list whose length the header declares.
 * Encoding follows the same field order and stops at the first refused field. Messages with a
 * record list encode through write_counted, which compares declared and held counts before
 * writing; 1014 and 1032 have no records and end in finish_body. The policy decides whether a
 * short record list or certain trailing bits are refused or accepted with a recorded departure.
 */
#include "rtcm/network.hpp"

#include <fmt/format.h>

#include <string_view>

#include "rtcm/counted.hpp"
#include "rtcm/encode_error.hpp"

namespace veldrian_core::rtcm::network {
namespace {

using Ok = std::expected<void, error::Error>;

constexpr unsigned kSatelliteIdBits = 6;
// Two's complement in 17 bits spans -65536 to 65535, so the geometric and ionospheric differences
// need a 32-bit field rather than a 16-bit one.
constexpr unsigned kDifferenceBits = 17;
// A signed 38-bit value reaches 2^37 - 1 = 137438953471, beyond 32 bits. The coordinates are
// therefore assigned from the reader without the narrowing cast the smaller fields use.
constexpr unsigned kCoordinateBits = 38;

constexpr std::string_view kDifferencesFamily = "network correction-difference message 1015-1017/1037-1039";
// Names one message of the family in presence refusals, where the number is already known to be
// valid. The texts with number ranges go into refusals of the number itself.
constexpr std::string_view kDifferencesRecord = "network correction-difference message";
constexpr std::string_view kResidualsFamily = "network RTK residual message 1030/1031";
constexpr std::string_view kFkpFamily = "FKP gradient message 1034/1035";

// Wraps a wrong-number refusal in the general error type. The result is a bare std::unexpected, so
// an encode function can return it directly as its own std::expected.
std::unexpected<error::Error> refuse(encode_error::MessageNumber refusal) {
    return std::unexpected(error::Error::from(RtcmEncodeError{std::move(refusal)}));
}

// 1030/1034 carry a 20-bit epoch time, 1031/1035 a 17-bit one.
unsigned residual_epoch_bits(std::uint16_t message_number) noexcept {
    // The second number of either pair is the short one: 1031 and 1035 take 17 bits. Any other
    // number falls through to 20, so callers check the number first.
    return message_number == 1031 || message_number == 1035 ? 17 : 20;
}

// Epoch width for the difference messages: 23 bits for 1015-1017, 20 bits for 1037-1039. Reader
// and writer both ask here, since a disagreement of three bits would shift every later field. The
// test is a plain threshold and gives a width for numbers outside the family too, so
// is_correction_difference_number has to come first.
unsigned difference_epoch_bits(std::uint16_t message_number) noexcept {
    return message_number >= 1037 ? 20 : 23;
}

// A record field named after its satellite `id`, formatted only on refusal.
#define VELDRIAN_SATELLITE_FIELD(text) bits::DeferredName("satellite {} " text, fmt::make_format_args(id))

// Writes a counted body: header, records, tail; the departures of the count
// check come before those of the tail.
template <typename Header, typename Records>
std::expected<EncodedBody, error::Error> write_counted(std::uint16_t message_number, std::size_t declared,
                                                       std::size_t held, const TrailingBits& trailing_bits,
                                                       RtcmPolicy policy, Header&& header, Records&& records) {
    // Collects what the lenient policy let pass. It is handed to both the count check and the
    // tail, then moved into the encoded body.
    std::vector<RtcmDeparture> departures;
    // Runs before the writer exists, so a count mismatch is reported ahead of any field error. On
    // success the value is not pass or fail but whether the body is short, which write_tail needs
    // later.
    auto short_body = check_count(message_number, declared, held, policy, departures);
    if (!short_body) return std::unexpected(std::move(short_body.error()));
    bits::FieldWriter w(message_number);
    // The steps share one result: once a step fails, the later ones are skipped and its error is
    // what the caller gets. No partly written bytes are returned in that case.
    Ok ok = header(w);
    if (ok) ok = records(w);
    if (ok) ok = write_tail(w, *short_body, trailing_bits, policy, departures);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return EncodedBody{w.take_bytes(), std::move(departures)};
}

}  // namespace

// Gate for the two helpers below and for difference_epoch_bits, whose arithmetic means nothing
// outside these six numbers. Both decoding and encoding call it before using them.
bool is_correction_difference_number(std::uint16_t n) noexcept {
    return (n >= 1015 && n <= 1017) || (n >= 1037 && n <= 1039);
}

// The two runs of three start 22 apart, so % 22 folds 1037-1039 onto 1015-1017 and % 3 gives the
// place in the run. Place 0 has no geometric part: 1015 gives 0 and 1037 gives 22 % 22 = 0, both
// false, while 1016, 1017, 1038 and 1039 give true. The IOD follows this answer as well.
bool carries_geometric(std::uint16_t n) noexcept { return (n - 1015) % 22 % 3 != 0; }
// Place 1 is the geometric-only message: 1038 gives 23 % 22 % 3 = 1, hence false. Place 2, as in
// 1017 and 1039, passes both tests and carries both parts.
bool carries_ionospheric(std::uint16_t n) noexcept { return (n - 1015) % 22 % 3 != 1; }

// Compares the count in the header with the records held. True means a tolerated short body, false
// an exact match, and an error any other case; callers must not read false as failure.
std::expected<bool, error::Error> check_count(std::uint16_t message_number, std::size_t declared, std::size_t held,
                                              RtcmPolicy policy, std::vector<RtcmDeparture>& departures) {
    // Leniency covers too few records, not too many. With 5 declared and 3 held, a departure is
    // noted and the body is written short; with 5 declared and 6 held, the test below refuses
    // under either policy, since a reader going by the header would take the sixth record for
    // trailing bits.
    if (policy == RtcmPolicy::Lenient && held < declared) {
        departures.push_back(RtcmDeparture{departure::RecordsShort{message_number, declared, held}});
        return true;
    }
    if (held != declared) {
        return std::unexpected(error::Error::from(
            RtcmEncodeError{encode_error::CountMismatch{message_number, "header record", declared, held}}));
    }
    return false;
}

std::expected<void, error::Error> write_tail(bits::FieldWriter& writer, bool short_body,
                                             const TrailingBits& trailing_bits, RtcmPolicy policy,
                                             std::vector<RtcmDeparture>& departures) {
    // A short body ends inside its declared record list, so the kept bits go out unchanged right
    // after the last whole record. They bypass write_trailing and add no departure, because
    // check_count has already recorded one for this body.
    if (short_body) {
        for (bool b : trailing_bits) writer.flag(b);
        return {};
    }
    // With a complete record list the bits are ordinary trailing bits, and the policy decides what
    // write_trailing accepts. Its departures are appended so that they travel with the encoded
    // body.
    auto written = write_trailing(writer, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!written) return std::unexpected(std::move(written.error()));
    for (RtcmDeparture& d : *written) departures.push_back(std::move(d));
    return {};
}

// ---- 1014 ----

std::expected<NetworkAuxiliaryStation, DecodeError> NetworkAuxiliaryStation::read(bits::BitReader& reader) {
    FieldReader f(reader);
    const auto number = static_cast<std::uint16_t>(f.u(12));
    // Checked before the comparison below, so input that ends within the first 12 bits is reported
    // as a read failure and not as a wrong message number.
    if (f.failed()) return std::unexpected(f.failure());
    if (number != message_number) {
        return std::unexpected(not_this_message(number, "network auxiliary station data 1014"));
    }
    NetworkAuxiliaryStation a;
    a.network_id = static_cast<std::uint8_t>(f.u(8));
    a.subnetwork_id = static_cast<std::uint8_t>(f.u(4));
    // Plain header data here: no record list follows, and the value is not checked against
    // anything.
    a.auxiliary_station_count = static_cast<std::uint8_t>(f.u(5));
    a.master_station_id = static_cast<std::uint16_t>(f.u(12));
    a.auxiliary_station_id = static_cast<std::uint16_t>(f.u(12));
    // The three offsets have different widths, 20, 21 and 23 bits, and add up with the fields
    // before them to 117 bits. A body of 15 bytes thus has 3 bits left over, which this function
    // leaves unread; it does not fill trailing_bits.
    a.delta_latitude = static_cast<std::int32_t>(f.i(20));
    a.delta_longitude = static_cast<std::int32_t>(f.i(21));
    a.delta_height = static_cast<std::int32_t>(f.i(23));
    if (f.failed()) return std::unexpected(f.failure());
    return a;
}

// Must write the same order and widths as read, or a message would not survive a round trip. The
// field names passed along identify the field when a value is refused.
std::expected<EncodedBody, error::Error> NetworkAuxiliaryStation::encode_with_policy(RtcmPolicy policy) const {
    bits::FieldWriter w(message_number);
    Ok ok = w.u("message number", message_number, 12);
    if (ok) ok = w.u("network ID", network_id, 8);
    if (ok) ok = w.u("subnetwork ID", subnetwork_id, 4);
    if (ok) ok = w.u("auxiliary station count", auxiliary_station_count, 5);
    if (ok) ok = w.u("master station ID", master_station_id, 12);
    if (ok) ok = w.u("auxiliary station ID", auxiliary_station_id, 12);
    if (ok) ok = w.i("delta latitude", delta_latitude, 20);
    if (ok) ok = w.i("delta longitude", delta_longitude, 21);
    if (ok) ok = w.i("delta height", delta_height, 23);
    return finish_body(w, std::move(ok), trailing_bits, policy);
}

// ---- 1015-1017, 1037-1039 ----

std::expected<CountedDifferences, DecodeError> read_counted(bits::BitReader& reader, DecodeContext& context,
                                                            std::uint16_t message_number,
                                                            std::size_t declared_count, bool geometric,
                                                            bool ionospheric) {
    // Created before the call because read_counted_records receives its trailing_bits by
    // reference, while the records come back as the return value and are moved in afterwards.
    CountedDifferences out;
    auto records = read_counted_records<NetworkCorrectionDifference>(
        reader, context, message_number, declared_count, out.trailing_bits, [&](FieldReader& f) {
            // Builds one record and does not test for failure itself; that is left to
            // read_counted_records. A record takes 28 bits with the ionospheric part alone, 36
            // with the geometric part and IOD, and 53 with both.
            NetworkCorrectionDifference d;
            d.satellite_id = static_cast<std::uint8_t>(f.u(kSatelliteIdBits));
            d.ambiguity_status = static_cast<std::uint8_t>(f.u(2));
            d.non_sync_count = static_cast<std::uint8_t>(f.u(3));
            // The difference and its IOD come as a pair. When the message lacks them the optionals
            // stay empty instead of becoming zero, which the encoder's presence check relies on.
            if (geometric) {
                d.geometric_difference = static_cast<std::int32_t>(f.i(kDifferenceBits));
                d.iod = static_cast<std::uint8_t>(f.u(8));
            }
            if (ionospheric) d.ionospheric_difference = static_cast<std::int32_t>(f.i(kDifferenceBits));
            return d;
        });
    if (!records) return std::unexpected(std::move(records.error()));
    out.records = std::move(*records);
    return out;
}

std::expected<NetworkCorrectionDifferences, DecodeError> NetworkCorrectionDifferences::decode_inner(
    std::span<const std::uint8_t> body, DecodeContext& context) {
    // Two bytes guarantee the 12 bits of the message number, so the number can be tested below
    // without first asking the reader whether it failed.
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    NetworkCorrectionDifferences m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    if (!is_correction_difference_number(m.message_number)) {
        return std::unexpected(
            not_this_message(m.message_number, "a correction-difference message 1015-1017/1037-1039"));
    }
    m.network_id = static_cast<std::uint8_t>(f.u(8));
    m.subnetwork_id = static_cast<std::uint8_t>(f.u(4));
    // The width depends on the number just read, so a 1015 header is 76 bits long and a 1037
    // header 73.
    m.epoch_time = static_cast<std::uint32_t>(f.u(difference_epoch_bits(m.message_number)));
    m.multiple_message = f.flag();
    m.master_station_id = static_cast<std::uint16_t>(f.u(12));
    m.auxiliary_station_id = static_cast<std::uint16_t>(f.u(12));
    // Four bits declare at most 15 satellites in one message.
    m.satellite_count = static_cast<std::uint8_t>(f.u(4));
    // One check covers all header reads above. It has to precede the record loop, which would
    // otherwise run on a count that may not have been read.
    if (f.failed()) return std::unexpected(f.failure());
    // Takes the same reader that f was drawing from, so the records start at the bit after the
    // header.
    auto counted = read_counted(reader, context, m.message_number, m.satellite_count,
                                carries_geometric(m.message_number), carries_ionospheric(m.message_number));
    if (!counted) return std::unexpected(std::move(counted.error()));
    m.satellites = std::move(counted->records);
    m.trailing_bits = std::move(counted->trailing_bits);
    return m;
}

std::expected<EncodedBody, error::Error> NetworkCorrectionDifferences::encode_with_policy(RtcmPolicy policy) const {
    if (!is_correction_difference_number(message_number)) {
        return refuse(encode_error::MessageNumber{message_number, {record_kind::Network{kDifferencesFamily}}});
    }
    const bool geometric = carries_geometric(message_number);
    const bool ionospheric = carries_ionospheric(message_number);
    // Presence is settled for all satellites before anything is written, and the policy plays no
    // part. The record writer skips empty optionals, so an absent field would silently shift every
    // following bit. For 1016, a record with an ionospheric difference is refused with carried =
    // false, and one without an IOD with carried = true.
    for (const NetworkCorrectionDifference& d : satellites) {
        const auto presence = [&](std::string_view field, bool carried) {
            return std::unexpected(error::Error::from(RtcmEncodeError{encode_error::SatelliteFieldPresence{
                message_number, {record_kind::Network{kDifferencesRecord}}, d.satellite_id, field, carried}}));
        };
        if (d.geometric_difference.has_value() != geometric) return presence("geometric difference", geometric);
        if (d.iod.has_value() != geometric) return presence("IOD", geometric);
        if (d.ionospheric_difference.has_value() != ionospheric) {
            return presence("ionospheric difference", ionospheric);
        }
    }
    return write_counted(
        message_number, satellite_count, satellites.size(), trailing_bits, policy,
        [&](bits::FieldWriter& w) {
            Ok ok = w.u("message number", message_number, 12);
            if (ok) ok = w.u("network ID", network_id, 8);
            if (ok) ok = w.u("subnetwork ID", subnetwork_id, 4);
            if (ok) ok = w.u("epoch time", epoch_time, difference_epoch_bits(message_number));
            // A bool fits its single bit, so there is no result to take over into ok.
            if (ok) w.flag(multiple_message);
            if (ok) ok = w.u("master station ID", master_station_id, 12);
            if (ok) ok = w.u("auxiliary station ID", auxiliary_station_id, 12);
            if (ok) ok = w.u("satellite count", satellite_count, 4);
            return ok;
        },
        [&](bits::FieldWriter& w) {
            // Starts out as success, so an empty satellite list writes nothing and passes.
            Ok ok;
            for (const NetworkCorrectionDifference& d : satellites) {
                // VELDRIAN_SATELLITE_FIELD picks up a local variable with exactly this name, so it
                // cannot be renamed or dropped on its own. The other record writers declare it for
                // the same reason.
                const unsigned id = d.satellite_id;
                ok = w.u("satellite ID", d.satellite_id, kSatelliteIdBits);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("ambiguity status"), d.ambiguity_status, 2);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("non-sync count"), d.non_sync_count, 3);
                // Testing the optional is enough here: the presence pass above has already matched
                // it to the message number.
                if (ok && d.geometric_difference) {
                    ok = w.i(VELDRIAN_SATELLITE_FIELD("geometric difference"), *d.geometric_difference, kDifferenceBits);
                }
                if (ok && d.iod) ok = w.u(VELDRIAN_SATELLITE_FIELD("IOD"), *d.iod, 8);
                if (ok && d.ionospheric_difference) {
                    ok = w.i(VELDRIAN_SATELLITE_FIELD("ionospheric difference"), *d.ionospheric_difference,
                             kDifferenceBits);
                }
                // Needed because the next round assigns ok afresh; without the break, a later
                // satellite's success would overwrite this one's error.
                if (!ok) break;
            }
            return ok;
        });
}

// ---- 1030, 1031 ----

std::expected<NetworkResiduals, DecodeError> NetworkResiduals::decode_inner(std::span<const std::uint8_t> body,
                                                                            DecodeContext& context) {
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    NetworkResiduals m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    if (m.message_number != 1030 && m.message_number != 1031) {
        return std::unexpected(not_this_message(m.message_number, "a network RTK residual message 1030/1031"));
    }
    // Here the epoch time comes before the station ID; the FKP messages have these two the other
    // way round.
    m.epoch_time = static_cast<std::uint32_t>(f.u(residual_epoch_bits(m.message_number)));
    m.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    // Does not affect how much is read. The record loop below is driven by satellite_count, whose
    // 5 bits allow up to 31 records.
    m.reference_station_count = static_cast<std::uint8_t>(f.u(7));
    m.satellite_count = static_cast<std::uint8_t>(f.u(5));
    if (f.failed()) return std::unexpected(f.failure());
    auto records = read_counted_records<NetworkResidual>(
        reader, context, m.message_number, m.satellite_count, m.trailing_bits, [](FieldReader& r) {
            NetworkResidual s;
            // A record is 49 bits: 6 for the ID, then 8, 9, 6, 10 and 10. The 9-bit and 10-bit
            // values, up to 511 and 1023, need the 16-bit fields.
            s.satellite_id = static_cast<std::uint8_t>(r.u(kSatelliteIdBits));
            s.s_oc = static_cast<std::uint8_t>(r.u(8));
            s.s_od = static_cast<std::uint16_t>(r.u(9));
            s.s_oh = static_cast<std::uint8_t>(r.u(6));
            s.s_lc = static_cast<std::uint16_t>(r.u(10));
            s.s_ld = static_cast<std::uint16_t>(r.u(10));
            return s;
        });
    if (!records) return std::unexpected(std::move(records.error()));
    m.satellites = std::move(*records);
    return m;
}

std::expected<EncodedBody, error::Error> NetworkResiduals::encode_with_policy(RtcmPolicy policy) const {
    if (message_number != 1030 && message_number != 1031) {
        return refuse(encode_error::MessageNumber{message_number, {record_kind::Network{kResidualsFamily}}});
    }
    // No presence pass is needed as for the correction differences: the residual record has the
    // same fields under both numbers, and only the epoch width in the header varies.
    return write_counted(
        message_number, satellite_count, satellites.size(), trailing_bits, policy,
        [&](bits::FieldWriter& w) {
            Ok ok = w.u("message number", message_number, 12);
            if (ok) ok = w.u("epoch time", epoch_time, residual_epoch_bits(message_number));
            if (ok) ok = w.u("reference station ID", reference_station_id, 12);
            if (ok) ok = w.u("reference station count", reference_station_count, 7);
            if (ok) ok = w.u("satellite count", satellite_count, 5);
            return ok;
        },
        [&](bits::FieldWriter& w) {
            Ok ok;
            // Field order and widths mirror the record lambda in decode_inner; change both
            // together.
            for (const NetworkResidual& s : satellites) {
                const unsigned id = s.satellite_id;
                ok = w.u("satellite ID", s.satellite_id, kSatelliteIdBits);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("s_oc"), s.s_oc, 8);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("s_od"), s.s_od, 9);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("s_oh"), s.s_oh, 6);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("s_lc"), s.s_lc, 10);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("s_ld"), s.s_ld, 10);
                if (!ok) break;
            }
            return ok;
        });
}

// ---- 1032 ----

std::expected<PhysicalReferenceStation, DecodeError> PhysicalReferenceStation::read(bits::BitReader& reader) {
    FieldReader f(reader);
    const auto number = static_cast<std::uint16_t>(f.u(12));
    if (f.failed()) return std::unexpected(f.failure());
    if (number != message_number) {
        return std::unexpected(not_this_message(number, "a physical reference station position 1032"));
    }
    PhysicalReferenceStation p;
    // The non-physical station comes first. Both IDs are unsigned 12-bit values, so swapping them
    // here or in the encoder would raise no error and just exchange the stations.
    p.non_physical_station_id = static_cast<std::uint16_t>(f.u(12));
    p.physical_station_id = static_cast<std::uint16_t>(f.u(12));
    p.itrf_realization_year = static_cast<std::uint8_t>(f.u(6));
    p.ecef_x = f.i(kCoordinateBits);
    p.ecef_y = f.i(kCoordinateBits);
    p.ecef_z = f.i(kCoordinateBits);
    // Nothing is returned until the whole fixed layout of 156 bits has been read, so a body cut
    // off within the coordinates yields an error and no partial position.
    if (f.failed()) return std::unexpected(f.failure());
    return p;
}

std::expected<EncodedBody, error::Error> PhysicalReferenceStation::encode_with_policy(RtcmPolicy policy) const {
    bits::FieldWriter w(message_number);
    Ok ok = w.u("message number", message_number, 12);
    if (ok) ok = w.u("non-physical station ID", non_physical_station_id, 12);
    if (ok) ok = w.u("physical station ID", physical_station_id, 12);
    if (ok) ok = w.u("ITRF realization year", itrf_realization_year, 6);
    if (ok) ok = w.i("ECEF X", ecef_x, kCoordinateBits);
    if (ok) ok = w.i("ECEF Y", ecef_y, kCoordinateBits);
    if (ok) ok = w.i("ECEF Z", ecef_z, kCoordinateBits);
    // Takes over the outcome of the field chain together with the trailing bits, so the two
    // single-record messages share one ending.
    return finish_body(w, std::move(ok), trailing_bits, policy);
}

// ---- 1034, 1035 ----

std::expected<FkpGradients, DecodeError> FkpGradients::decode_inner(std::span<const std::uint8_t> body,
                                                                    DecodeContext& context) {
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    FkpGradients m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    if (m.message_number != 1034 && m.message_number != 1035) {
        return std::unexpected(not_this_message(m.message_number, "an FKP gradient message 1034/1035"));
    }
    // Station ID first, then epoch time, so the header cannot share code with 1030/1031 although
    // both use residual_epoch_bits. It is 49 bits long for 1034 and 46 for 1035.
    m.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    m.epoch_time = static_cast<std::uint32_t>(f.u(residual_epoch_bits(m.message_number)));
    m.satellite_count = static_cast<std::uint8_t>(f.u(5));
    if (f.failed()) return std::unexpected(f.failure());
    auto records = read_counted_records<FkpGradient>(
        reader, context, m.message_number, m.satellite_count, m.trailing_bits, [](FieldReader& r) {
            FkpGradient g;
            g.satellite_id = static_cast<std::uint8_t>(r.u(kSatelliteIdBits));
            g.iod = static_cast<std::uint8_t>(r.u(8));
            // The gradients come in north, east pairs, geometric at 12 bits (-2048 to 2047) and
            // ionospheric at 14 bits (-8192 to 8191); both ranges fit the 16-bit fields. A record
            // totals 66 bits.
            g.geometric_gradient_north = static_cast<std::int16_t>(r.i(12));
            g.geometric_gradient_east = static_cast<std::int16_t>(r.i(12));
            g.ionospheric_gradient_north = static_cast<std::int16_t>(r.i(14));
            g.ionospheric_gradient_east = static_cast<std::int16_t>(r.i(14));
            return g;
        });
    if (!records) return std::unexpected(std::move(records.error()));
    m.satellites = std::move(*records);
    return m;
}

std::expected<EncodedBody, error::Error> FkpGradients::encode_with_policy(RtcmPolicy policy) const {
    // Without this test an unrelated number would still get a 20-bit epoch from
    // residual_epoch_bits and go out as a gradient body.
    if (message_number != 1034 && message_number != 1035) {
        return refuse(encode_error::MessageNumber{message_number, {record_kind::Network{kFkpFamily}}});
    }
    return write_counted(
        message_number, satellite_count, satellites.size(), trailing_bits, policy,
        [&](bits::FieldWriter& w) {
            Ok ok = w.u("message number", message_number, 12);
            if (ok) ok = w.u("reference station ID", reference_station_id, 12);
            if (ok) ok = w.u("epoch time", epoch_time, residual_epoch_bits(message_number));
            if (ok) ok = w.u("satellite count", satellite_count, 5);
            return ok;
        },
        [&](bits::FieldWriter& w) {
            Ok ok;
            for (const FkpGradient& g : satellites) {
                const unsigned id = g.satellite_id;
                // The ID goes under a plain name, while the fields after it are named with the
                // satellite, so a refusal of one of them tells which record it came from.
                ok = w.u("satellite ID", g.satellite_id, kSatelliteIdBits);
                if (ok) ok = w.u(VELDRIAN_SATELLITE_FIELD("IOD"), g.iod, 8);
                if (ok) ok = w.i(VELDRIAN_SATELLITE_FIELD("geometric gradient north"), g.geometric_gradient_north, 12);
                if (ok) ok = w.i(VELDRIAN_SATELLITE_FIELD("geometric gradient east"), g.geometric_gradient_east, 12);
                if (ok) ok = w.i(VELDRIAN_SATELLITE_FIELD("ionospheric gradient north"), g.ionospheric_gradient_north, 14);
                if (ok) ok = w.i(VELDRIAN_SATELLITE_FIELD("ionospheric gradient east"), g.ionospheric_gradient_east, 14);
                if (!ok) break;
            }
            return ok;
        });
}

#undef VELDRIAN_SATELLITE_FIELD

}  // namespace veldrian_core::rtcm::network
