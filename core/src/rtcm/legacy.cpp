/*
 * Reads and writes the legacy observation messages, with shape_of turning the message number into
 * the set of fields a record carries. Both directions take field widths and optional parts from
 * that shape, so the bit order in read_record and in the write loop must stay in step. Decoding
 * reads the header, then one record per announced satellite, and hands what is left to the
 * context. Encoding first checks that the value fits its shape and count, then writes, and returns
 * the departures it accepted beside the bytes.
 */
#include "rtcm/legacy.hpp"

#include <fmt/format.h>

namespace veldrian_core::rtcm::legacy {
namespace {

// What a message number's records carry.
struct Shape {
    bool glonass;
    bool l1_extra;  // modulus ambiguity and L1 CNR
    bool l2;
    bool l2_cnr;
};

// Both blocks of four numbers follow one pattern, so k picks the parts: 1004 gives k = 3 and
// carries L2 and the extras of both bands, 1011 gives k = 2 and has L2 but neither CNR nor modulus
// ambiguity.
std::optional<Shape> shape_of(std::uint16_t n) {
    if (n >= 1001 && n <= 1004) {
        const unsigned k = n - 1001u;  // 0..=3
        return Shape{false, k == 1 || k == 3, k >= 2, k == 3};
    }
    if (n >= 1009 && n <= 1012) {
        const unsigned k = n - 1009u;
        return Shape{true, k == 1 || k == 3, k >= 2, k == 3};
    }
    return std::nullopt;
}

// One record; the reader's first failure stays in `f`.
LegacySatellite read_record(FieldReader& f, const Shape& shape) {
    // Statement order is the wire order. A 1001 record takes 6 + 1 + 24 + 20 + 7 = 58 bits, a 1004
    // record 125 and a 1012 record 130. The result means nothing until the caller has checked
    // failed().
    LegacySatellite s;
    s.satellite_id = static_cast<std::uint8_t>(f.u(6));
    s.l1.code_indicator = f.flag();
    if (shape.glonass) s.frequency_channel = static_cast<std::uint8_t>(f.u(5));
    s.l1.pseudorange = static_cast<std::uint32_t>(f.u(shape.glonass ? 25 : 24));
    s.l1.phase_range_minus_pseudorange = static_cast<std::int32_t>(f.i(20));
    s.l1.lock_time_indicator = static_cast<std::uint8_t>(f.u(7));
    if (shape.l1_extra) {
        s.l1.pseudorange_modulus_ambiguity = static_cast<std::uint8_t>(f.u(shape.glonass ? 7 : 8));
        s.l1.cnr = static_cast<std::uint8_t>(f.u(8));
    }
    if (shape.l2) {
        LegacyL2 l2;
        l2.code_indicator = static_cast<std::uint8_t>(f.u(2));
        l2.pseudorange_difference = static_cast<std::int16_t>(f.i(14));
        l2.phase_range_minus_l1_pseudorange = static_cast<std::int32_t>(f.i(20));
        l2.lock_time_indicator = static_cast<std::uint8_t>(f.u(7));
        if (shape.l2_cnr) l2.cnr = static_cast<std::uint8_t>(f.u(8));
        s.l2 = l2;
    }
    return s;
}

std::unexpected<error::Error> refuse(RtcmEncodeError::Variant variant) {
    return std::unexpected(error::Error::from(RtcmEncodeError{std::move(variant)}));
}

}  // namespace

std::expected<LegacyObservations, DecodeError> LegacyObservations::decode_inner(std::span<const std::uint8_t> body,
                                                                                DecodeContext& context) {
    // Two bytes hold the 12-bit message number, which must be known before the width of the epoch
    // time can be chosen.
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    LegacyObservations m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    const auto shape = shape_of(m.message_number);
    if (!shape) {
        return std::unexpected(DecodeError{error::Error::parse(fmt::format(
            "message {} is not a legacy observation message 1001-1004/1009-1012", m.message_number))});
    }
    m.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    m.epoch_time = static_cast<std::uint32_t>(f.u(shape->glonass ? 27 : 30));
    m.synchronous_gnss = f.flag();
    m.satellite_count = static_cast<std::uint8_t>(f.u(5));
    m.divergence_free_smoothing = f.flag();
    m.smoothing_interval = static_cast<std::uint8_t>(f.u(3));
    // A header cut short is refused under either policy; the lenient path below covers just the
    // records.
    if (f.failed()) return std::unexpected(f.failure());

    m.satellites.reserve(m.satellite_count);
    for (unsigned i = 0; i < m.satellite_count; ++i) {
        // A working cursor, so that an unfinished record leaves the main
        // one at the record's start.
        bits::BitReader working = reader;
        FieldReader record(working);
        LegacySatellite s = read_record(record, *shape);
        if (record.failed()) {
            if (context.policy == RtcmPolicy::Strict) return std::unexpected(record.failure());
            // i counts the whole records read so far: with 8 announced and the sixth cut off, the
            // departure carries 8 and 5.
            auto departed =
                context.depart(RtcmDeparture{departure::RecordsShort{m.message_number, m.satellite_count, i}});
            if (!departed) return std::unexpected(std::move(departed.error()));
            // reader still stands before the unfinished record, so its first bits are kept with
            // the rest. This path returns without finish, as these bits are not ordinary padding.
            const std::vector<std::uint8_t> rest = reader.rest();
            m.trailing_bits.assign(rest.begin(), rest.end());
            return m;
        }
        m.satellites.push_back(s);
        // Commits the record; without this the next pass would read the same satellite again.
        reader = working;
    }
    auto trailing = context.finish(reader, m.message_number);
    if (!trailing) return std::unexpected(std::move(trailing.error()));
    m.trailing_bits = std::move(*trailing);
    return m;
}

std::expected<EncodedBody, error::Error> LegacyObservations::encode_with_policy(RtcmPolicy policy) const {
    const auto shape = shape_of(message_number);
    if (!shape) return refuse(encode_error::MessageNumber{message_number, {record_kind::LegacyObservations{}}});
    // The wire has no presence flags, and the write loop emits whichever optionals are set, so a
    // mismatch with the shape would shift the fields after it. It is refused before a bit is
    // written.
    for (const LegacySatellite& s : satellites) {
        const auto presence = [&](std::string_view field, bool carried) {
            return refuse(encode_error::SatelliteFieldPresence{
                message_number, {record_kind::LegacyObservations{}}, s.satellite_id, field, carried});
        };
        // has_value() is compared with the shape both ways: a missing field and an extra one are
        // refused alike.
        if (s.frequency_channel.has_value() != shape->glonass) {
            return presence("GLONASS frequency channel", shape->glonass);
        }
        if (s.l1.pseudorange_modulus_ambiguity.has_value() != shape->l1_extra) {
            return presence("L1 pseudorange modulus ambiguity", shape->l1_extra);
        }
        if (s.l1.cnr.has_value() != shape->l1_extra) return presence("L1 CNR", shape->l1_extra);
        if (s.l2.has_value() != shape->l2) return presence("L2 observables", shape->l2);
        // s.l2 is tested first because records without L2 have no CNR to look into.
        if (s.l2 && s.l2->cnr.has_value() != shape->l2_cnr) return presence("L2 CNR", shape->l2_cnr);
    }
    std::vector<RtcmDeparture> departures;
    const bool lenient = policy == RtcmPolicy::Lenient;
    // With 8 announced, 5 records pass as a departure under the lenient policy and are refused
    // under the strict one; 9 records are refused under both.
    const bool short_list = lenient && satellites.size() < satellite_count;
    if (short_list) {
        departures.push_back(
            RtcmDeparture{departure::RecordsShort{message_number, satellite_count, satellites.size()}});
    } else if (satellites.size() != satellite_count) {
        return refuse(encode_error::CountMismatch{message_number, "satellite record", satellite_count,
                                                  satellites.size()});
    }

    bits::FieldWriter w(message_number);
// Leaves the enclosing function on a failed write. The do-while makes it one statement, so it can
// follow an if without braces.
#define VELDRIAN_LEGACY_WRITE(call)                                                              \
    do {                                                                                         \
        if (auto written = (call); !written) return std::unexpected(std::move(written.error())); \
    } while (0)
    VELDRIAN_LEGACY_WRITE(w.u("message number", message_number, 12));
    VELDRIAN_LEGACY_WRITE(w.u("reference station ID", reference_station_id, 12));
    VELDRIAN_LEGACY_WRITE(w.u("epoch time", epoch_time, shape->glonass ? 27 : 30));
    w.flag(synchronous_gnss);
    VELDRIAN_LEGACY_WRITE(w.u("satellite count", satellite_count, 5));
    w.flag(divergence_free_smoothing);
    VELDRIAN_LEGACY_WRITE(w.u("smoothing interval", smoothing_interval, 3));
    for (const LegacySatellite& s : satellites) {
        const std::uint8_t id = s.satellite_id;
// Joins two string literals, so text must be a literal; id fills the placeholder to tell which
// satellite failed.
#define VELDRIAN_LEGACY_NAME(text) bits::DeferredName("satellite {} " text, fmt::make_format_args(id))
        VELDRIAN_LEGACY_WRITE(w.u("satellite ID", id, 6));
        w.flag(s.l1.code_indicator);
        if (s.frequency_channel) {
            VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("frequency channel"), *s.frequency_channel, 5));
        }
        VELDRIAN_LEGACY_WRITE(
            w.u(VELDRIAN_LEGACY_NAME("L1 pseudorange"), s.l1.pseudorange, shape->glonass ? 25 : 24));
        VELDRIAN_LEGACY_WRITE(
            w.i(VELDRIAN_LEGACY_NAME("L1 phase range minus pseudorange"), s.l1.phase_range_minus_pseudorange, 20));
        VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("L1 lock-time indicator"), s.l1.lock_time_indicator, 7));
        if (s.l1.pseudorange_modulus_ambiguity) {
            VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("L1 pseudorange modulus ambiguity"),
                                      *s.l1.pseudorange_modulus_ambiguity, shape->glonass ? 7 : 8));
        }
        if (s.l1.cnr) VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("L1 CNR"), *s.l1.cnr, 8));
        if (s.l2) {
            const LegacyL2& l2 = *s.l2;
            VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("L2 code indicator"), l2.code_indicator, 2));
            VELDRIAN_LEGACY_WRITE(
                w.i(VELDRIAN_LEGACY_NAME("L2-L1 pseudorange difference"), l2.pseudorange_difference, 14));
            VELDRIAN_LEGACY_WRITE(w.i(VELDRIAN_LEGACY_NAME("L2 phase range minus L1 pseudorange"),
                                      l2.phase_range_minus_l1_pseudorange, 20));
            VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("L2 lock-time indicator"), l2.lock_time_indicator, 7));
            if (l2.cnr) VELDRIAN_LEGACY_WRITE(w.u(VELDRIAN_LEGACY_NAME("L2 CNR"), *l2.cnr, 8));
        }
#undef VELDRIAN_LEGACY_NAME
    }
#undef VELDRIAN_LEGACY_WRITE

    // write_trailing is left out for a short list: these bits are the start of a record, and the
    // shortfall is already in departures.
    if (short_list) {
        // The partial record a lenient read kept goes back as it came.
        for (bool b : trailing_bits) w.flag(b);
    } else {
        auto trailing = write_trailing(w, trailing_bits, lenient);
        if (!trailing) return std::unexpected(std::move(trailing.error()));
        for (RtcmDeparture& d : *trailing) departures.push_back(std::move(d));
    }
    return EncodedBody{w.take_bytes(), std::move(departures)};
}

}  // namespace veldrian_core::rtcm::legacy
