/*
 * Converts satellite correction (SSR) messages between their bit layout and `SsrMessage`, for both
 * the RTCM message numbers and the IGS SSR subtypes. Decoding turns the number or subtype into a
 * system and a kind through the tables below, takes the field widths from that system, then reads
 * the header, the records of that kind and the leftover bits. Encoding runs `check_message` first,
 * because `Writer` relies on what it has established, then writes header, records and kept bits.
 * The readers and the `Writer` methods mirror each other field by field, so a change of order or
 * width on one side has to be made on the other.
 */
#include "rtcm/ssr.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace veldrian_core::rtcm::ssr {
namespace {

using Ok = std::expected<void, error::Error>;
using K = SsrKind;
using S = GnssSystem;

// The RTCM numbers of each system's first six kinds, in the wire order of
// the table (+0 orbit ... +5 high-rate clock), and its phase-bias number.
struct SystemNumbers {
    GnssSystem system;
    std::uint16_t first;
    std::uint16_t phase_bias;
    // IGS subtypes count from here: the base itself is no message, base + 1 to base + 7 are the
    // seven kinds.
    std::uint8_t igs_base;
};
// The runs of six starting at `first` do not overlap each other or the phase-bias numbers, so the
// lookups can stop at their first hit. The IGS bases are multiples of 20, which `igs_ssr_kind`
// depends on.
constexpr std::array<SystemNumbers, 6> kSystems = {{
    {S::Gps, 1057, 1265, 20},
    {S::Glonass, 1063, 1266, 40},
    {S::Galileo, 1240, 1267, 60},
    {S::Qzss, 1246, 1268, 80},
    {S::Sbas, 1252, 1269, 120},
    {S::BeiDou, 1258, 1270, 100},
}};
// Indexed by message number minus `first`: 1060 - 1057 = 3 gives the combined message for GPS. The
// IGS table below has another order, so the two cannot share an index.
constexpr std::array<SsrKind, 6> kRtcmOffsets = {K::Orbit, K::Clock, K::CodeBias, K::CombinedOrbitClock, K::Ura,
                                                 K::HighRateClock};
// IGS SSR subtype offsets 1..=7.
constexpr std::array<SsrKind, 7> kIgsOffsets = {K::Orbit,    K::Clock,     K::CombinedOrbitClock, K::HighRateClock,
                                                K::CodeBias, K::PhaseBias, K::Ura};

// Null for a system without a row, which the caller has to test before using the result.
const SystemNumbers* numbers_of(GnssSystem system) noexcept {
    for (const SystemNumbers& s : kSystems) {
        if (s.system == system) return &s;
    }
    return nullptr;
}

// Asked by both the decoder and the encoder's checks, so the two agree on when the datum flag is
// on the wire.
bool carries_datum(SsrKind kind) noexcept { return kind == K::Orbit || kind == K::CombinedOrbitClock; }

// A record field named after its satellite `id` (and signal `sig`),
// formatted only on refusal.
#define VELDRIAN_SSR_FIELD(text) bits::DeferredName("satellite {} " text, fmt::make_format_args(id))
// Both macros pick up locals by name, so a method using them must have an `id`, and for this one a
// `sig`, in scope. They are named variables because the format arguments refer to them rather than
// copy them.
#define VELDRIAN_SSR_SIGNAL_FIELD(text) bits::DeferredName("satellite {} signal {} " text, fmt::make_format_args(id, sig))

// The record readers run once per satellite: `flatten` inlines the bit
// reads into them.
[[gnu::flatten]] SsrClockRecord read_clock_terms(FieldReader& f, SsrClockRecord c) {
    // Reads 22 + 21 + 27 = 70 bits and no satellite ID. The caller has already put the ID into the
    // record it passes by value, which lets the clock and combined messages share this.
    c.c0 = static_cast<std::int32_t>(f.i(22));
    c.c1 = static_cast<std::int32_t>(f.i(21));
    c.c2 = static_cast<std::int32_t>(f.i(27));
    return c;
}

// The 5-bit count bounds the reservation at 31 signals, however short the body is. The loop also
// tests `failed()`, so a body that ends inside the list does not go on adding signals up to the
// declared count.
[[gnu::flatten]] SsrCodeBiasRecord read_code_bias(FieldReader& f, unsigned id_bits) {
    SsrCodeBiasRecord r;
    r.satellite_id = static_cast<std::uint8_t>(f.u(id_bits));
    const auto count = static_cast<std::size_t>(f.u(5));
    r.signals.reserve(count);
    for (std::size_t j = 0; j < count && !f.failed(); ++j) {
        SsrCodeBias b;
        b.signal_id = static_cast<std::uint8_t>(f.u(5));
        b.bias = static_cast<std::int16_t>(f.i(14));
        r.signals.push_back(b);
    }
    return r;
}

// The signal count comes before the yaw fields while the signals come after them, so it is read
// early and kept. Each signal takes 5 + 1 + 2 + 4 + 20 = 32 bits; with a 6-bit satellite ID and
// two signals the record is 6 + 22 + 64 = 92 bits.
[[gnu::flatten]] SsrPhaseBiasRecord read_phase_bias(FieldReader& f, unsigned id_bits) {
    SsrPhaseBiasRecord r;
    r.satellite_id = static_cast<std::uint8_t>(f.u(id_bits));
    const auto count = static_cast<std::size_t>(f.u(5));
    r.yaw_angle = static_cast<std::uint16_t>(f.u(9));
    r.yaw_rate = static_cast<std::int8_t>(f.i(8));
    r.signals.reserve(count);
    for (std::size_t j = 0; j < count && !f.failed(); ++j) {
        SsrPhaseBiasSignal s;
        s.signal_id = static_cast<std::uint8_t>(f.u(5));
        s.integer_indicator = static_cast<std::uint8_t>(f.u(1));
        s.wide_lane_integer_indicator = static_cast<std::uint8_t>(f.u(2));
        s.discontinuity_counter = static_cast<std::uint8_t>(f.u(4));
        s.bias = static_cast<std::int32_t>(f.i(20));
        r.signals.push_back(s);
    }
    return r;
}

// Reads the records of the message's kind into its lists; the number read.
std::expected<std::size_t, DecodeError> read_kind_records(SsrMessage& m, bits::BitReader& reader,
                                                          DecodeContext& context, const SsrWidths& w) {
    const std::uint16_t n = m.message_number;
    const std::size_t declared = m.header.satellite_count;
    const unsigned id_bits = w.satellite_id;
    // Passes an error on untouched, or moves the finished list into the message and returns its
    // length. The message's list is therefore replaced only when the read succeeded.
    const auto take = [](auto records, auto& into) -> std::expected<std::size_t, DecodeError> {
        if (!records) return std::unexpected(std::move(records.error()));
        into = std::move(*records);
        return into.size();
    };
    switch (m.kind) {
        case K::Orbit:
            return take(read_records<SsrOrbitRecord>(reader, context, n, declared,
                                                     [&](FieldReader& f) { return read_orbit_record(f, w); }),
                        m.orbit);
        case K::Clock:
            return take(read_records<SsrClockRecord>(reader, context, n, declared,
                                                     [&](FieldReader& f) {
                                                         SsrClockRecord c;
                                                         c.satellite_id = static_cast<std::uint8_t>(f.u(id_bits));
                                                         return read_clock_terms(f, c);
                                                     }),
                        m.clock);
        // Shares the clock list with the full clock message; C1 and C2 are not on the wire here
        // and are left as the record type initialises them.
        case K::HighRateClock:
            return take(read_records<SsrClockRecord>(reader, context, n, declared,
                                                     [&](FieldReader& f) {
                                                         SsrClockRecord c;
                                                         c.satellite_id = static_cast<std::uint8_t>(f.u(id_bits));
                                                         c.c0 = static_cast<std::int32_t>(f.i(22));
                                                         return c;
                                                     }),
                        m.clock);
        case K::CombinedOrbitClock: {
            using Pair = std::pair<SsrOrbitRecord, SsrClockRecord>;
            // A combined record has one satellite ID, at the start of its orbit half. It is copied
            // into the clock half before the clock terms are read, so each half can stand alone in
            // its own list.
            auto pairs = read_records<Pair>(reader, context, n, declared, [&](FieldReader& f) {
                Pair p;
                p.first = read_orbit_record(f, w);
                p.second.satellite_id = p.first.satellite_id;
                p.second = read_clock_terms(f, p.second);
                return p;
            });
            if (!pairs) return std::unexpected(std::move(pairs.error()));
            m.orbit.reserve(pairs->size());
            m.clock.reserve(pairs->size());
            // The two lists stay parallel: index i in `orbit` and in `clock` is the same
            // satellite. `check_message` insists on this when the message is encoded again.
            for (Pair& p : *pairs) {
                m.orbit.push_back(p.first);
                m.clock.push_back(p.second);
            }
            return pairs->size();
        }
        case K::CodeBias:
            return take(read_records<SsrCodeBiasRecord>(reader, context, n, declared,
                                                        [&](FieldReader& f) { return read_code_bias(f, id_bits); }),
                        m.code_bias);
        case K::PhaseBias:
            return take(read_records<SsrPhaseBiasRecord>(reader, context, n, declared,
                                                         [&](FieldReader& f) { return read_phase_bias(f, id_bits); }),
                        m.phase_bias);
        case K::Ura:
            return take(read_records<SsrUraRecord>(reader, context, n, declared,
                                                   [&](FieldReader& f) {
                                                       SsrUraRecord u;
                                                       u.satellite_id = static_cast<std::uint8_t>(f.u(id_bits));
                                                       u.ura = static_cast<std::uint8_t>(f.u(6));
                                                       return u;
                                                   }),
                        m.ura);
    }
    // Reached only for a kind that no case above handles; nothing has been read and the lists are
    // unchanged.
    return std::size_t{0};
}

// ---- encoding ----

std::unexpected<error::Error> refuse(RtcmEncodeError::Variant refusal) {
    // Returns a bare `std::unexpected`, which converts to an `expected` of any value type, so the
    // checks, the writer and `encode_with_policy` can all return it directly.
    return std::unexpected(error::Error::from(RtcmEncodeError{std::move(refusal)}));
}

// Writes one message, field by field, stopping at the first refusal. It does not compare the lists
// with the kind or the count, so it must only be run on a message that `check_message` has
// accepted.
class Writer {
public:
    // Keeps references to the message and the widths, so both have to outlive the writer.
    Writer(const SsrMessage& m, const SsrWidths& widths)
        : m_(m), w_(widths), record_{record_kind::Ssr{m.system, m.kind}}, out_(m.message_number) {}

    bits::FieldWriter& out() noexcept { return out_; }

    // The version's presence selects the IGS layout, which works because `check_message` has tied
    // it to the message number. For a Galileo orbit message the header comes to 12 + 20 + 4 + 1 +
    // 1 + 4 + 16 + 4 + 6 = 68 bits.
    Ok header() {
        const SsrHeader& h = m_.header;
        const bool igs = m_.igs_ssr_version.has_value();
        Ok ok = out_.u("message number", m_.message_number, 12);
        if (ok && igs) ok = out_.u("IGS SSR version", *m_.igs_ssr_version, 3);
        // The fallback to 0 is not reached after `check_message`, which refuses an IGS message
        // whose system and kind have no subtype.
        if (ok && igs) ok = out_.u("IGS SSR message number", m_.igs_ssr_subtype().value_or(0), 8);
        if (ok) ok = out_.u("epoch time", h.epoch_time, w_.epoch_time);
        if (ok) ok = out_.u("update interval", h.update_interval, 4);
        if (!ok) return ok;
        out_.flag(h.multiple_message);
        // The datum flag has two places: straight after the multiple-message flag in RTCM
        // messages, and after the solution ID in IGS ones. Writing it in the wrong one would shift
        // the fields between them by a bit.
        if (h.satellite_reference_datum && !igs) out_.flag(*h.satellite_reference_datum);
        ok = out_.u("IOD SSR", h.iod_ssr, 4);
        if (ok) ok = out_.u("provider ID", h.provider_id, 16);
        if (ok) ok = out_.u("solution ID", h.solution_id, 4);
        if (!ok) return ok;
        if (h.satellite_reference_datum && igs) out_.flag(*h.satellite_reference_datum);
        // These two flags are written on presence alone; `check_message` has already made sure
        // they are set for phase-bias messages and for no other kind.
        if (h.dispersive_bias_consistency) out_.flag(*h.dispersive_bias_consistency);
        if (h.mw_consistency) out_.flag(*h.mw_consistency);
        return out_.u("satellite count", h.satellite_count, 6);
    }

    // Also writes the first half of a combined record, so it includes the satellite ID that
    // `clock_terms` leaves out.
    Ok orbit(const SsrOrbitRecord& o) {
        const unsigned id = o.satellite_id;
        Ok ok = out_.u("satellite id", o.satellite_id, w_.satellite_id);
        if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("IODE"), o.iode, w_.iod);
        if (!ok) return ok;
        // A reader decides from the widths, not from the data, whether 24 CRC bits follow the
        // IODE. A value too many or too few would misplace every later field, so either mismatch
        // is refused.
        if (o.iod_crc.has_value() != w_.iod_crc) {
            return refuse(encode_error::SatelliteFieldPresence{m_.message_number, record_, o.satellite_id, "IOD CRC",
                                                               w_.iod_crc});
        }
        if (o.iod_crc) ok = out_.u(VELDRIAN_SSR_FIELD("IOD CRC"), *o.iod_crc, 24);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("radial delta"), o.radial, 22);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("along-track delta"), o.along, 20);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("cross-track delta"), o.cross, 20);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("radial delta rate"), o.radial_rate, 21);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("along-track delta rate"), o.along_rate, 19);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("cross-track delta rate"), o.cross_rate, 19);
        return ok;
    }

    // Leaves out the satellite ID: in a clock message `satellite` writes it just before, in a
    // combined one `orbit` has done so.
    Ok clock_terms(const SsrClockRecord& c) {
        const unsigned id = c.satellite_id;
        Ok ok = out_.i(VELDRIAN_SSR_FIELD("clock C0"), c.c0, 22);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("clock C1"), c.c1, 21);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("clock C2"), c.c2, 27);
        return ok;
    }

    Ok satellite(std::uint8_t satellite_id) { return out_.u("satellite id", satellite_id, w_.satellite_id); }

    // Only C0 goes out. Nothing is lost, since `check_message` refuses a high-rate record whose C1
    // or C2 is not zero.
    Ok high_rate(const SsrClockRecord& c) {
        const unsigned id = c.satellite_id;
        Ok ok = satellite(c.satellite_id);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("high-rate clock"), c.c0, 22);
        return ok;
    }

    Ok code_bias(const SsrCodeBiasRecord& r) {
        const unsigned id = r.satellite_id;
        Ok ok = satellite(r.satellite_id);
        // The count is taken from the list itself, so it cannot disagree with the signals that
        // follow. Its 5 bits reach no further than 31.
        if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("code-bias count"), r.signals.size(), 5);
        for (const SsrCodeBias& b : r.signals) {
            const unsigned sig = b.signal_id;
            if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("code-bias signal ID"), b.signal_id, 5);
            if (ok) ok = out_.i(VELDRIAN_SSR_SIGNAL_FIELD("code bias"), b.bias, 14);
        }
        return ok;
    }

    // The count precedes the yaw fields and the signals follow them, the order `read_phase_bias`
    // expects.
    Ok phase_bias(const SsrPhaseBiasRecord& r) {
        const unsigned id = r.satellite_id;
        Ok ok = satellite(r.satellite_id);
        if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("phase-bias count"), r.signals.size(), 5);
        if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("yaw angle"), r.yaw_angle, 9);
        if (ok) ok = out_.i(VELDRIAN_SSR_FIELD("yaw rate"), r.yaw_rate, 8);
        for (const SsrPhaseBiasSignal& s : r.signals) {
            const unsigned sig = s.signal_id;
            if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("phase-bias signal ID"), s.signal_id, 5);
            if (ok) ok = out_.u(VELDRIAN_SSR_SIGNAL_FIELD("integer indicator"), s.integer_indicator, 1);
            if (ok) ok = out_.u(VELDRIAN_SSR_SIGNAL_FIELD("wide-lane integer indicator"), s.wide_lane_integer_indicator, 2);
            if (ok) ok = out_.u(VELDRIAN_SSR_SIGNAL_FIELD("discontinuity counter"), s.discontinuity_counter, 4);
            if (ok) ok = out_.i(VELDRIAN_SSR_SIGNAL_FIELD("phase bias"), s.bias, 20);
        }
        return ok;
    }

    Ok ura(const SsrUraRecord& u) {
        const unsigned id = u.satellite_id;
        Ok ok = satellite(u.satellite_id);
        if (ok) ok = out_.u(VELDRIAN_SSR_FIELD("URA"), u.ura, 6);
        return ok;
    }

    Ok records() {
        Ok ok;
        switch (m_.kind) {
            case K::Orbit:
                for (const auto& o : m_.orbit) {
                    if (ok) ok = orbit(o);
                }
                break;
            case K::Clock:
                for (const auto& c : m_.clock) {
                    if (ok) ok = satellite(c.satellite_id);
                    if (ok) ok = clock_terms(c);
                }
                break;
            case K::CombinedOrbitClock:
                // Indexes `clock` by the size of `orbit`, which is within bounds only because
                // `check_message` has found the two lists equally long.
                for (std::size_t i = 0; i < m_.orbit.size() && ok; ++i) {
                    ok = orbit(m_.orbit[i]);
                    if (ok) ok = clock_terms(m_.clock[i]);
                }
                break;
            case K::HighRateClock:
                for (const auto& c : m_.clock) {
                    if (ok) ok = high_rate(c);
                }
                break;
            case K::CodeBias:
                for (const auto& r : m_.code_bias) {
                    if (ok) ok = code_bias(r);
                }
                break;
            case K::PhaseBias:
                for (const auto& r : m_.phase_bias) {
                    if (ok) ok = phase_bias(r);
                }
                break;
            case K::Ura:
                for (const auto& u : m_.ura) {
                    if (ok) ok = ura(u);
                }
                break;
        }
        return ok;
    }

private:
    const SsrMessage& m_;
    const SsrWidths& w_;
    // Names the system and kind in the refusal that `orbit` raises itself.
    RtcmRecordKind record_;
    bits::FieldWriter out_;
};

#undef VELDRIAN_SSR_FIELD
#undef VELDRIAN_SSR_SIGNAL_FIELD

// The checks before anything is written, in their order; the departures of
// a short header count go to `departures`, and `short_body` says whether the
// count is short.
Ok check_message(const SsrMessage& m, const SsrWidths& w, RtcmPolicy policy, std::vector<RtcmDeparture>& departures,
                 bool& short_body) {
    const std::uint16_t n = m.message_number;
    const RtcmRecordKind record{record_kind::Ssr{m.system, m.kind}};
    // Identity.
    if (n != kIgsSsrMessage) {
        // A version set under an RTCM number would make `Writer::header` produce the IGS layout,
        // so it is refused here.
        if (m.igs_ssr_version) return refuse(encode_error::FieldPresence{n, record, "IGS SSR version", false});
        // The number must map back to exactly this system and kind: 1057 held with the clock kind
        // is refused. An unknown number maps to nothing, which compares unequal and is refused as
        // well.
        if (ssr_kind(n) != SsrSystemKind{m.system, m.kind}) return refuse(encode_error::MessageNumber{n, record});
    } else {
        // One IGS message number serves every system and kind, so the test here is whether the
        // pair has a subtype.
        if (!igs_ssr_subtype_of(m.system, m.kind)) return refuse(encode_error::MessageNumber{n, record});
        if (!m.igs_ssr_version) return refuse(encode_error::FieldPresence{n, record, "IGS SSR version", true});
    }
    // Record lists against the kind.
    const auto not_carried = [&](std::string_view records, std::size_t count) {
        return refuse(encode_error::SsrRecordsNotCarried{n, m.kind, records, count});
    };
    const bool orbit_kind = m.kind == K::Orbit || m.kind == K::CombinedOrbitClock;
    const bool clock_kind = m.kind == K::Clock || m.kind == K::CombinedOrbitClock || m.kind == K::HighRateClock;
    // The writer looks only at the lists of the message's kind. Records in any other list would
    // vanish from the output without notice, so a list that is not empty is an error.
    if (!orbit_kind && !m.orbit.empty()) return not_carried("orbit", m.orbit.size());
    if (!clock_kind && !m.clock.empty()) return not_carried("clock", m.clock.size());
    if (m.kind != K::CodeBias && !m.code_bias.empty()) return not_carried("code-bias", m.code_bias.size());
    if (m.kind != K::PhaseBias && !m.phase_bias.empty()) return not_carried("phase-bias", m.phase_bias.size());
    if (m.kind != K::Ura && !m.ura.empty()) return not_carried("URA", m.ura.size());
    if (m.kind == K::CombinedOrbitClock) {
        // Has to come before the loop below, which indexes both lists with one counter.
        if (m.orbit.size() != m.clock.size()) {
            return refuse(encode_error::SsrCombinedRecordCounts{n, m.orbit.size(), m.clock.size()});
        }
        for (std::size_t i = 0; i < m.orbit.size(); ++i) {
            // The wire has a single ID for the pair, so two different ones could not both be kept.
            if (m.orbit[i].satellite_id != m.clock[i].satellite_id) {
                return refuse(encode_error::SsrCombinedSatelliteMismatch{n, i, m.orbit[i].satellite_id,
                                                                         m.clock[i].satellite_id});
            }
        }
    }
    if (m.kind == K::HighRateClock) {
        for (const SsrClockRecord& c : m.clock) {
            if (c.c1 != 0 || c.c2 != 0) {
                return refuse(encode_error::SsrHighRateClockTerms{n, c.satellite_id, c.c1, c.c2});
            }
        }
    }
    // The header count against the records written.
    const std::vector<std::uint8_t> satellites = m.satellite_fields();
    const std::size_t declared = m.header.satellite_count;
    // With 8 declared and 5 held, LENIENT records a departure and goes on, while STRICT refuses.
    // With 3 declared and 5 held both refuse, since a reader would stop after three and take the
    // rest for trailing bits.
    short_body = policy == RtcmPolicy::Lenient && declared > satellites.size();
    if (short_body) {
        departures.push_back(RtcmDeparture{departure::SsrRecordsShort{n, declared, satellites.size()}});
    } else if (declared != satellites.size()) {
        return refuse(encode_error::SsrSatelliteCount{n, declared, satellites.size()});
    }
    // Optional header flags.
    const SsrHeader& h = m.header;
    // Refuses in both directions: a flag that is missing where the layout has it, and one that is
    // set where the layout has no room for it.
    const auto presence = [&](std::string_view field, bool present, bool carried) -> Ok {
        if (present == carried) return {};
        return refuse(encode_error::FieldPresence{n, record, field, carried});
    };
    Ok ok = presence("satellite reference datum", h.satellite_reference_datum.has_value(), carries_datum(m.kind));
    if (ok) {
        ok = presence("dispersive bias consistency indicator", h.dispersive_bias_consistency.has_value(),
                      m.kind == K::PhaseBias);
    }
    if (ok) {
        // Compared with the dispersive flag, which has just been matched to the kind, so this too
        // amounts to present for phase bias and absent otherwise.
        ok = presence("MW consistency indicator", h.mw_consistency.has_value(),
                      h.dispersive_bias_consistency.has_value());
    }
    if (!ok) return ok;
    // Satellite ids against their field.
    for (const std::uint8_t id : satellites) {
        // With the 4-bit QZSS field 15 passes and 16 is refused. A field of 8 bits or more holds
        // any `uint8_t`, so the test is skipped there.
        if (w.satellite_id < 8 && id >= (1u << w.satellite_id)) {
            return refuse(encode_error::SsrSatelliteIdOutOfRange{n, id, static_cast<std::uint8_t>(w.satellite_id)});
        }
    }
    return {};
}

}  // namespace

// The values are the widths of the epoch time, satellite ID and IOD, then whether a 24-bit IOD CRC
// follows. IGS messages use one layout for every system, the defaults, which also serve GPS.
SsrWidths ssr_widths(GnssSystem system, bool igs_ssr) noexcept {
    if (igs_ssr) return SsrWidths{};
    switch (system) {
        case S::Glonass: return SsrWidths{17, 5, 8, false};
        case S::Galileo: return SsrWidths{20, 6, 10, false};
        case S::Qzss: return SsrWidths{20, 4, 8, false};
        case S::BeiDou: return SsrWidths{20, 6, 18, false};
        case S::Sbas: return SsrWidths{20, 6, 9, true};
        default: return SsrWidths{};
    }
}

// Phase bias lies outside the run of six and is matched separately. 1243 falls in the run from
// 1240, and offset 3 makes it the Galileo combined message; 1267 is Galileo phase bias.
std::optional<SsrSystemKind> ssr_kind(std::uint16_t n) noexcept {
    for (const SystemNumbers& s : kSystems) {
        if (n >= s.first && n < s.first + kRtcmOffsets.size()) return SsrSystemKind{s.system, kRtcmOffsets[n - s.first]};
        if (n == s.phase_bias) return SsrSystemKind{s.system, K::PhaseBias};
    }
    return std::nullopt;
}

// Splits the subtype into a multiple of 20 and an offset. 67 gives base 60 and offset 7, Galileo
// URA; 48 has offset 8 and 60 has offset 0, so neither is a kind; 7 leaves base 0, which belongs
// to no system.
std::optional<SsrSystemKind> igs_ssr_kind(unsigned subtype) noexcept {
    const unsigned offset = subtype % 20;
    if (offset < 1 || offset > kIgsOffsets.size()) return std::nullopt;
    for (const SystemNumbers& s : kSystems) {
        if (subtype - offset == s.igs_base) return SsrSystemKind{s.system, kIgsOffsets[offset - 1]};
    }
    return std::nullopt;
}

// The inverse of `igs_ssr_kind`: Galileo phase bias is at index 5, so 60 + 1 + 5 = 66. The search
// result is used without a test for `end()`, so every kind has to have an entry in `kIgsOffsets`.
std::optional<std::uint8_t> igs_ssr_subtype_of(GnssSystem system, SsrKind kind) noexcept {
    const SystemNumbers* s = numbers_of(system);
    if (s == nullptr) return std::nullopt;
    const auto at = std::find(kIgsOffsets.begin(), kIgsOffsets.end(), kind);
    return static_cast<std::uint8_t>(s->igs_base + 1 + (at - kIgsOffsets.begin()));
}

// Reads just the first 12 + 3 + 8 = 23 bits. Two bytes pass the size test but not the later
// `failed()` test, so a usable body has at least three. The message number is skipped without
// being compared, and an unknown subtype is returned as it stands.
std::expected<IgsSsrIdentity, DecodeError> igs_ssr_identity(std::span<const std::uint8_t> body) {
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    f.u(12);
    IgsSsrIdentity identity;
    identity.version = static_cast<std::uint8_t>(f.u(3));
    identity.subtype = static_cast<std::uint8_t>(f.u(8));
    if (f.failed()) return std::unexpected(f.failure());
    return identity;
}

// Serves orbit and combined messages alike and mirrors `Writer::orbit`. A Galileo record is 6 + 10
// + 121 = 137 bits; an SBAS one, with its CRC, is 6 + 9 + 24 + 121 = 160.
[[gnu::flatten]] SsrOrbitRecord read_orbit_record(FieldReader& f, const SsrWidths& w) {
    SsrOrbitRecord o;
    o.satellite_id = static_cast<std::uint8_t>(f.u(w.satellite_id));
    o.iode = static_cast<std::uint32_t>(f.u(w.iod));
    if (w.iod_crc) o.iod_crc = static_cast<std::uint32_t>(f.u(24));
    o.radial = static_cast<std::int32_t>(f.i(22));
    o.along = static_cast<std::int32_t>(f.i(20));
    o.cross = static_cast<std::int32_t>(f.i(20));
    o.radial_rate = static_cast<std::int32_t>(f.i(21));
    o.along_rate = static_cast<std::int32_t>(f.i(19));
    o.cross_rate = static_cast<std::int32_t>(f.i(19));
    return o;
}

std::expected<SsrMessage, DecodeError> SsrMessage::decode_inner(std::span<const std::uint8_t> body,
                                                                DecodeContext& context) {
    // Two bytes cover the 12-bit message number, so the choice of layout below rests on bits that
    // were really there.
    if (body.size() < 2) return std::unexpected(short_body(body.size()));
    bits::BitReader reader(body);
    FieldReader f(reader);
    SsrMessage m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    const bool igs = m.message_number == kIgsSsrMessage;
    std::optional<SsrSystemKind> identity;
    if (igs) {
        const auto version = static_cast<std::uint8_t>(f.u(3));
        const auto subtype = static_cast<unsigned>(f.u(8));
        // Tested before the lookup, so a body cut inside these fields is reported as truncated and
        // not as an unknown subtype.
        if (f.failed()) return std::unexpected(f.failure());
        identity = igs_ssr_kind(subtype);
        if (!identity) {
            return std::unexpected(DecodeError{error::Error::parse(
                fmt::format("IGS SSR message number {} is not a satellite correction message", subtype))});
        }
        m.igs_ssr_version = version;
    } else {
        identity = ssr_kind(m.message_number);
        if (!identity) return std::unexpected(not_this_message(m.message_number, "a supported RTCM SSR Phase A type"));
    }
    m.system = identity->system;
    m.kind = identity->kind;
    // Can only be chosen now, because the widths depend on the system; from here on every
    // variable-width field uses them.
    const SsrWidths w = ssr_widths(m.system, igs);
    const bool datum = carries_datum(m.kind);
    SsrHeader& h = m.header;
    h.epoch_time = static_cast<std::uint32_t>(f.u(w.epoch_time));
    h.update_interval = static_cast<std::uint8_t>(f.u(4));
    h.multiple_message = f.flag();
    if (datum && !igs) h.satellite_reference_datum = f.flag();
    h.iod_ssr = static_cast<std::uint8_t>(f.u(4));
    h.provider_id = static_cast<std::uint16_t>(f.u(16));
    h.solution_id = static_cast<std::uint8_t>(f.u(4));
    if (datum && igs) h.satellite_reference_datum = f.flag();
    if (m.kind == K::PhaseBias) {
        h.dispersive_bias_consistency = f.flag();
        h.mw_consistency = f.flag();
    }
    h.satellite_count = static_cast<std::uint8_t>(f.u(6));
    // One test covers all the header reads above. It has to come before the records, since the
    // satellite count decides how many are read.
    if (f.failed()) return std::unexpected(f.failure());

    auto read = read_kind_records(m, reader, context, w);
    if (!read) return std::unexpected(std::move(read.error()));
    // The leftover bits are taken through a copy, so that `reader` still stands just after the
    // last record when `finish` judges them below. They are kept for a cut body too, which lets
    // the encoder write it back as read.
    bits::BitReader tail = reader;
    const std::vector<std::uint8_t> rest = tail.rest();
    m.padding_bits.assign(rest.begin(), rest.end());
    // Only a whole record list has its padding judged: after a cut record
    // the bits are that record's.
    if (*read == h.satellite_count) {
        auto judged = context.finish(reader, m.message_number);
        if (!judged) return std::unexpected(std::move(judged.error()));
    }
    return m;
}

// The departures collected on the way are handed over only with a decoded message; on failure the
// caller gets just the error.
std::expected<SsrMessage::Decoded, error::Error> SsrMessage::decode_with_policy(std::span<const std::uint8_t> body,
                                                                                RtcmPolicy policy) {
    DecodeContext context{policy, {}};
    auto message = decode_inner(body, context);
    if (!message) return std::unexpected(error::Error::from(std::move(message.error())));
    return Decoded{std::move(*message), std::move(context.departures)};
}

// The subtype is not stored but derived from system and kind, so changing either changes what is
// written.
std::optional<std::uint8_t> SsrMessage::igs_ssr_subtype() const noexcept {
    if (message_number != kIgsSsrMessage) return std::nullopt;
    return igs_ssr_subtype_of(system, kind);
}

std::vector<std::uint8_t> SsrMessage::satellite_fields() const {
    std::vector<std::uint8_t> ids;
    const auto collect = [&ids](const auto& records, std::size_t count) {
        ids.reserve(count);
        for (std::size_t i = 0; i < count; ++i) ids.push_back(records[i].satellite_id);
    };
    switch (kind) {
        case K::Orbit: collect(orbit, orbit.size()); break;
        // Takes the IDs from the orbit half and counts only complete pairs, so lists of unequal
        // length can be passed in without reading past the shorter one.
        case K::CombinedOrbitClock: collect(orbit, std::min(orbit.size(), clock.size())); break;
        case K::Clock:
        case K::HighRateClock: collect(clock, clock.size()); break;
        case K::CodeBias: collect(code_bias, code_bias.size()); break;
        case K::PhaseBias: collect(phase_bias, phase_bias.size()); break;
        case K::Ura: collect(ura, ura.size()); break;
    }
    return ids;
}

std::expected<EncodedBody, error::Error> SsrMessage::encode_with_policy(RtcmPolicy policy) const {
    const SsrWidths w = ssr_widths(system, message_number == kIgsSsrMessage);
    std::vector<RtcmDeparture> departures;
    bool short_body = false;
    // Must run before the writer is built and used, and it also sets `short_body`, which decides
    // how the kept bits are treated below.
    Ok ok = check_message(*this, w, policy, departures, short_body);
    if (!ok) return std::unexpected(std::move(ok.error()));
    Writer writer(*this, w);
    ok = writer.header();
    if (ok) ok = writer.records();
    if (!ok) return std::unexpected(std::move(ok.error()));
    bits::FieldWriter& out = writer.out();
    // In a short body the kept bits are the remains of the cut record, not padding, so they are
    // written without being judged.
    if (!short_body) {
        // What a reader will find after the last record: the kept bits and
        // the zero fill to the next byte.
        const std::size_t fill = (8 - (out.bit_length() + padding_bits.size()) % 8) % 8;
        std::vector<bool> found = padding_bits;
        found.resize(padding_bits.size() + fill, false);
        // Up to 7 zero bits is ordinary byte alignment. Eleven kept zero bits after those 205 make
        // 216, with no fill, but 11 exceeds 7 and counts as a departure, as does a single set bit.
        const bool alignment = found.size() <= 7 && std::none_of(found.begin(), found.end(), [](bool b) { return b; });
        if (!alignment) {
            RtcmDeparture departure{departure::TrailingBits{message_number, std::move(found)}};
            if (policy == RtcmPolicy::Strict) return refuse(encode_error::StrictDeparture{std::move(departure)});
            departures.push_back(std::move(departure));
        }
    }
    // Written in every case that gets this far, so bits accepted as a departure and the tail of a
    // short body both come out as they were read.
    for (bool b : padding_bits) out.flag(b);
    return EncodedBody{out.take_bytes(), std::move(departures)};
}

}  // namespace veldrian_core::rtcm::ssr
