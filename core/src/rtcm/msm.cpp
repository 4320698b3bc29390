/*
 * Converts one MSM body between bits and the satellite and signal records of `MsmMessage`. Reading
 * goes from message number to system and kind, then through the header and three masks, which fix
 * how many satellite and signal values follow and whose they are. Writing first checks the records
 * against the number, the signal mask and the kind, then rebuilds the satellite and cell masks and
 * emits the fields in the order reading takes them. Both directions take presence and field widths
 * from one layout table, so a change to either direction or to the table must hold for both.
 */
#include "rtcm/msm.hpp"

#include <array>
#include <bit>

#include <fmt/format.h>

#include "rtcm/lli.hpp"

namespace veldrian_core::rtcm::msm {
namespace {

// Which optional quantities a kind carries, and at which widths.
struct Layout {
    bool pseudorange;   // all but MSM2
    bool phase;         // phase range, lock time and half-cycle: all but MSM1
    bool rough_range;   // rough range ms and CNR: MSM4 to 7
    bool rates;         // extended info and both rates: MSM5, MSM7
    // The widths are filled in for every kind, so they mean something only where the matching flag
    // is set: MSM1 gets 22 phase bits here although it carries no phase.
    unsigned pseudorange_bits;
    unsigned phase_bits;
    unsigned lock_bits;
    unsigned cnr_bits;
};

// Relies on the enumerators counting from 0 for MSM1, as `msm_identity` does when it casts the
// last digit minus one. MSM5 gives rates with the narrow widths 15, 22, 4 and 6; MSM7 gives rates
// with the wide 20, 24, 10 and 10.
constexpr Layout layout_of(MsmKind kind) noexcept {
    const auto k = static_cast<unsigned>(kind) + 1;  // 1..=7
    const bool extended = k >= 6;
    return Layout{k != 2,
                  k != 1,
                  k >= 4,
                  k == 5 || k == 7,
                  extended ? 20u : 15u,
                  extended ? 24u : 22u,
                  extended ? 10u : 4u,
                  extended ? 10u : 6u};
}

// The tens groups of the MSM numbers, from 1071 on.
constexpr GnssSystem kGroupSystems[] = {GnssSystem::Gps,  GnssSystem::Glonass, GnssSystem::Galileo,
                                        GnssSystem::Sbas, GnssSystem::Qzss,    GnssSystem::BeiDou,
                                        GnssSystem::Navic};

// 64 satellite ids by 32 signal ids, the most the two masks can span. Buffers are sized by this
// and not by 64 cells, because a mask over 64 cells can still be processed when the policy lets
// the departure through.
constexpr unsigned kMaxCells = 64 * 32;

// Returns an unexpected value, so checks in the encoder can return it directly whatever the
// expected type is.
std::unexpected<error::Error> refuse(RtcmEncodeError::Variant variant) {
    return std::unexpected(error::Error::from(RtcmEncodeError{std::move(variant)}));
}

}  // namespace

// The tens group picks the system and the last digit the kind. 1124 gives (1124 - 1071) / 10 = 5,
// BeiDou, and digit 4, MSM4. Numbers between groups, such as 1078 to 1080, pass the range test and
// are turned away by the digit test.
std::optional<std::pair<GnssSystem, MsmKind>> msm_identity(std::uint16_t n) noexcept {
    if (n < 1071 || n > 1137) return std::nullopt;
    const unsigned digit = n % 10;
    if (digit < 1 || digit > 7) return std::nullopt;
    return std::pair{kGroupSystems[(n - 1071) / 10], static_cast<MsmKind>(digit - 1)};
}

// Empty when the signal has no indicator. The kind must be that of the message the signal came
// from, since the indicator is 4 bits wide in some kinds and 10 in others.
std::optional<std::uint32_t> MsmSignal::minimum_lock_time_ms(MsmKind kind) const noexcept {
    if (!lock_time_indicator) return std::nullopt;
    return lli::minimum_lock_time_ms(kind, *lock_time_indicator);
}

// Signal id 1 is the top bit and id 32 the lowest, so id 2 sets 0x40000000. Repeated ids fold into
// one bit. Ids outside 1 to 32 add nothing, which also keeps the shift count below 32.
std::uint32_t msm_signal_mask(std::span<const MsmSignal> signals) noexcept {
    std::uint32_t mask = 0;
    for (const MsmSignal& s : signals) {
        if (s.signal_id >= 1 && s.signal_id <= 32) mask |= 1u << (32 - s.signal_id);
    }
    return mask;
}

// Reads in groups and tests for failure after each one, before its values size a list or choose a
// path. An error return discards the partly filled message.
std::expected<MsmMessage, DecodeError> MsmMessage::read(bits::BitReader& reader, DecodeContext& context) {
    FieldReader f(reader);
    MsmMessage m;
    m.message_number = static_cast<std::uint16_t>(f.u(12));
    // Checked ahead of the identity, so that a body too short for its number is reported as a read
    // failure and not as a wrong message type.
    if (f.failed()) return std::unexpected(f.failure());
    const auto identity = msm_identity(m.message_number);
    if (!identity) {
        return std::unexpected(
            DecodeError{error::Error::parse(fmt::format("message {} is not an MSM type", m.message_number))});
    }
    m.system = identity->first;
    m.kind = identity->second;
    const Layout layout = layout_of(m.kind);

    MsmHeader& h = m.header;
    h.reference_station_id = static_cast<std::uint16_t>(f.u(12));
    h.epoch_time = static_cast<std::uint32_t>(f.u(30));
    h.multiple_message = f.flag();
    h.iods = static_cast<std::uint8_t>(f.u(3));
    h.reserved = static_cast<std::uint8_t>(f.u(7));
    h.clock_steering = static_cast<std::uint8_t>(f.u(2));
    h.external_clock = static_cast<std::uint8_t>(f.u(2));
    h.divergence_free_smoothing = f.flag();
    h.smoothing_interval = static_cast<std::uint8_t>(f.u(3));
    const std::uint64_t satellite_mask = f.u(64);
    m.signal_mask = static_cast<std::uint32_t>(f.u(32));
    if (f.failed()) return std::unexpected(f.failure());

    // Turns the set bits of both masks into ascending id lists. A satellite mask with bits 63 and
    // 59 set gives ids 1 and 5, and the position in the list is the index used for everything that
    // follows.
    std::array<std::uint8_t, 64> satellite_ids{};
    std::array<std::uint8_t, 32> signal_ids{};
    unsigned nsat = 0;
    unsigned nsig = 0;
    for (unsigned id = 1; id <= 64; ++id) {
        if (satellite_mask >> (64 - id) & 1u) satellite_ids[nsat++] = static_cast<std::uint8_t>(id);
    }
    for (unsigned id = 1; id <= 32; ++id) {
        if (m.signal_mask >> (32 - id) & 1u) signal_ids[nsig++] = static_cast<std::uint8_t>(id);
    }
    const unsigned cells = nsat * nsig;
    // A context that accepts the departure lets reading go on with the full, wider cell mask;
    // otherwise its error ends the read.
    if (cells > 64) {
        auto departed = context.depart(RtcmDeparture{departure::MsmCellMaskOver64{m.message_number, cells}});
        if (!departed) return std::unexpected(std::move(departed.error()));
    }

    // The cell mask, 64 bits to a word, first cell in the top bit.
    std::array<std::uint64_t, kMaxCells / 64> cell_words{};
    unsigned active = 0;
    // The last word may be partial and is shifted up to keep the first cell on top: 100 cells are
    // read as 64 bits, then 36 bits shifted left by 28. With no cells the loop does not run, so
    // the shift stays below 64.
    for (unsigned start = 0; start < cells; start += 64) {
        const unsigned width = std::min(64u, cells - start);
        const std::uint64_t word = f.u(width) << (64 - width);
        cell_words[start / 64] = word;
        active += static_cast<unsigned>(std::popcount(word));
    }
    // `active` sizes the signal list below, so it must come from a mask that was read in full.
    if (f.failed()) return std::unexpected(f.failure());

    // Satellite data, field by field.
    m.satellites.resize(nsat);
    for (unsigned i = 0; i < nsat; ++i) m.satellites[i].id = satellite_ids[i];
    if (layout.rough_range) {
        for (MsmSatellite& s : m.satellites) s.rough_range_ms = static_cast<std::uint8_t>(f.u(8));
    }
    if (layout.rates) {
        for (MsmSatellite& s : m.satellites) s.extended_info = static_cast<std::uint8_t>(f.u(4));
    }
    for (MsmSatellite& s : m.satellites) s.rough_range_mod1 = static_cast<std::uint16_t>(f.u(10));
    if (layout.rates) {
        for (MsmSatellite& s : m.satellites) {
            const auto rate = static_cast<std::int16_t>(f.i(14));
            // The invalid pattern leaves the optional empty; the encoder writes the same pattern
            // back for an empty rate.
            if (rate != kRoughPhaseRangeRateInvalid) s.rough_phase_range_rate_m_s = rate;
        }
    }
    if (f.failed()) return std::unexpected(f.failure());

    // Signal data, field by field over the active cells in cell order.
    m.signals.resize(active);
    {
        unsigned k = 0;
        // Cells run satellite by satellite, with the signals inside each. With 3 signals, cell 7
        // belongs to satellite index 2 and signal index 1. `nsig` cannot be zero in the divisions,
        // because then `cells` is zero too.
        for (unsigned cell = 0; cell < cells; ++cell) {
            if (cell_words[cell / 64] >> (63 - cell % 64) & 1u) {
                m.signals[k].satellite_id = satellite_ids[cell / nsig];
                m.signals[k].signal_id = signal_ids[cell % nsig];
                ++k;
            }
        }
    }
    if (layout.pseudorange) {
        for (MsmSignal& s : m.signals) s.fine_pseudorange = static_cast<std::int32_t>(f.i(layout.pseudorange_bits));
    }
    if (layout.phase) {
        // Each quantity is stored for all cells before the next begins, so these loops cannot be
        // merged into one pass over the signals.
        for (MsmSignal& s : m.signals) s.fine_phase_range = static_cast<std::int32_t>(f.i(layout.phase_bits));
        for (MsmSignal& s : m.signals) s.lock_time_indicator = static_cast<std::uint16_t>(f.u(layout.lock_bits));
        for (MsmSignal& s : m.signals) s.half_cycle_ambiguity = f.flag();
    }
    if (layout.rough_range) {
        for (MsmSignal& s : m.signals) s.cnr = static_cast<std::uint16_t>(f.u(layout.cnr_bits));
    }
    if (layout.rates) {
        for (MsmSignal& s : m.signals) {
            const auto rate = static_cast<std::int16_t>(f.i(15));
            if (rate != kFinePhaseRangeRateInvalid) s.fine_phase_range_rate = rate;
        }
    }
    if (f.failed()) return std::unexpected(f.failure());
    return m;
}

// All checks on masks and optional fields come before the first bit is written, and the first
// problem found is the one returned. Values too wide for their field are left to the writer's own
// result.
std::expected<EncodedBody, error::Error> MsmMessage::encode_with_policy(RtcmPolicy policy) const {
    const RtcmRecordKind record{record_kind::Msm{system, kind}};
    const auto identity = msm_identity(message_number);
    // The layout follows `kind` while the number goes on the wire, so the two must agree: number
    // 1077 with kind MSM4 would otherwise be written with fields a reader of MSM7 misreads.
    if (!identity || identity->first != system || identity->second != kind) {
        return refuse(encode_error::MessageNumber{message_number, record});
    }
    const auto mask_problem = [this](MsmMaskProblem::Variant problem) {
        return refuse(encode_error::MsmMask{message_number, MsmMaskProblem{std::move(problem)}});
    };
    const auto presence = [&](std::string_view field, bool carried) {
        return refuse(encode_error::FieldPresence{message_number, record, field, carried});
    };
    const auto optional = [this](std::uint8_t satellite, std::optional<std::uint8_t> signal, MsmOptionalField field,
                                 MsmOptionalProblem::Variant problem) {
        return refuse(encode_error::MsmOptional{message_number, kind, satellite, signal, field,
                                                MsmOptionalProblem{std::move(problem)}});
    };
    const Layout layout = layout_of(kind);

    // Masks: the index of each satellite id in the list, and per satellite
    // id the signal ids its cells name.
    std::array<int, 65> position;
    // Indexed directly by satellite id, with slot 0 unused. The filler is -1 because 0 is a valid
    // list index.
    position.fill(-1);
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const std::uint8_t id = satellites[i].id;
        if (id == 0 || id > 64) return mask_problem(msm_mask_problem::SatelliteOutsideMask{id});
        if (position[id] >= 0) return mask_problem(msm_mask_problem::SatelliteListedTwice{id});
        position[id] = static_cast<int>(i);
    }
    std::array<std::uint32_t, 65> seen{};
    // Left uninitialised, so test the `seen` bit before reading an entry. Sixteen bits hold the
    // record index, since repeated cells are refused and at most 2048 records can pass.
    std::array<std::array<std::uint16_t, 32>, 65> cell_record;  // valid where `seen` has the bit
    for (std::size_t r = 0; r < signals.size(); ++r) {
        const MsmSignal& s = signals[r];
        const std::uint8_t sig = s.signal_id;
        const std::uint8_t sat = s.satellite_id;
        if (sig == 0 || sig > 32) return mask_problem(msm_mask_problem::SignalOutsideMask{sig});
        const std::uint32_t bit = 1u << (32 - sig);
        // The mask may name signals that no cell uses, and these keep their column in the cell
        // mask; the reverse, a cell whose signal is missing from the mask, has no place to be
        // written.
        if ((signal_mask & bit) == 0) return mask_problem(msm_mask_problem::SignalNotInMask{sig, signal_mask});
        if (sat == 0 || sat > 64 || position[sat] < 0) {
            return mask_problem(msm_mask_problem::SignalSatelliteNotListed{sig, sat});
        }
        if (seen[sat] & bit) return mask_problem(msm_mask_problem::CellListedTwice{sat, sig});
        seen[sat] |= bit;
        cell_record[sat][sig - 1] = static_cast<std::uint16_t>(r);
    }

    // Optional quantities against the kind.
    for (const MsmSatellite& s : satellites) {
        if (s.rough_range_ms.has_value() != layout.rough_range) return presence("rough range", layout.rough_range);
        if (!layout.rates) {
            if (s.extended_info) {
                return optional(s.id, std::nullopt, MsmOptionalField::ExtendedInfo, msm_optional_problem::NotCarried{});
            }
            if (s.rough_phase_range_rate_m_s) {
                return optional(s.id, std::nullopt, MsmOptionalField::RoughPhaseRangeRate,
                                msm_optional_problem::NotCarried{});
            }
        } else {
            if (!s.extended_info) {
                return optional(s.id, std::nullopt, MsmOptionalField::ExtendedInfo, msm_optional_problem::Missing{});
            }
            // An empty rate passes this comparison and is later written as the invalid pattern.
            // Holding that pattern as a real value is refused, because it would read back as
            // empty. Extended info has no such pattern here, so it must be present.
            if (s.rough_phase_range_rate_m_s == kRoughPhaseRangeRateInvalid) {
                return optional(s.id, std::nullopt, MsmOptionalField::RoughPhaseRangeRate,
                                msm_optional_problem::InvalidValue{kRoughPhaseRangeRateInvalid});
            }
        }
    }
    for (const MsmSignal& s : signals) {
        if (s.fine_pseudorange.has_value() != layout.pseudorange) return presence("fine pseudorange", layout.pseudorange);
        if (s.fine_phase_range.has_value() != layout.phase) return presence("fine phase range", layout.phase);
        if (s.lock_time_indicator.has_value() != layout.phase) return presence("lock-time indicator", layout.phase);
        if (s.half_cycle_ambiguity.has_value() != layout.phase) {
            return presence("half-cycle ambiguity indicator", layout.phase);
        }
        if (s.cnr.has_value() != layout.rough_range) return presence("CNR", layout.rough_range);
        if (s.fine_phase_range_rate) {
            if (!layout.rates) {
                return optional(s.satellite_id, s.signal_id, MsmOptionalField::FinePhaseRangeRate,
                                msm_optional_problem::NotCarried{});
            }
            if (*s.fine_phase_range_rate == kFinePhaseRangeRateInvalid) {
                return optional(s.satellite_id, s.signal_id, MsmOptionalField::FinePhaseRangeRate,
                                msm_optional_problem::InvalidValue{kFinePhaseRangeRateInvalid});
            }
        }
    }

    // Satellites in ascending id, signal ids from the message's own mask.
    std::array<std::uint8_t, 64> satellite_ids{};
    std::array<std::uint8_t, 32> signal_ids{};
    unsigned nsat = 0;
    unsigned nsig = 0;
    std::uint64_t satellite_mask = 0;
    // Scanning ids instead of the list sorts the satellites, whatever order the caller supplied;
    // satellites without any signal stay in the mask.
    for (unsigned id = 1; id <= 64; ++id) {
        if (position[id] >= 0) {
            satellite_ids[nsat++] = static_cast<std::uint8_t>(id);
            satellite_mask |= std::uint64_t{1} << (64 - id);
        }
    }
    for (unsigned id = 1; id <= 32; ++id) {
        if (signal_mask >> (32 - id) & 1u) signal_ids[nsig++] = static_cast<std::uint8_t>(id);
    }
    std::vector<RtcmDeparture> departures;
    const unsigned cells = nsat * nsig;
    if (cells > 64) {
        RtcmDeparture over{departure::MsmCellMaskOver64{message_number, cells}};
        // STRICT stops here before any output; otherwise the departure is kept and returned with
        // the body.
        if (policy == RtcmPolicy::Strict) return refuse(encode_error::StrictDeparture{std::move(over)});
        departures.push_back(std::move(over));
    }

    bits::FieldWriter w(message_number);
// Leaves the encoder with the writer's error at the first field that fails. The `do`/`while`
// wrapper makes each use a single statement.
#define VELDRIAN_MSM_WRITE(call)                                            \
    do {                                                                    \
        if (auto written = (call); !written) return std::unexpected(std::move(written.error())); \
    } while (0)
    VELDRIAN_MSM_WRITE(w.u("message number", message_number, 12));
    VELDRIAN_MSM_WRITE(w.u("reference station ID", header.reference_station_id, 12));
    VELDRIAN_MSM_WRITE(w.u("epoch time", header.epoch_time, 30));
    w.flag(header.multiple_message);
    VELDRIAN_MSM_WRITE(w.u("IODS", header.iods, 3));
    VELDRIAN_MSM_WRITE(w.u("reserved", header.reserved, 7));
    VELDRIAN_MSM_WRITE(w.u("clock steering indicator", header.clock_steering, 2));
    VELDRIAN_MSM_WRITE(w.u("external clock indicator", header.external_clock, 2));
    w.flag(header.divergence_free_smoothing);
    VELDRIAN_MSM_WRITE(w.u("smoothing interval", header.smoothing_interval, 3));
    VELDRIAN_MSM_WRITE(w.u("satellite mask", satellite_mask, 64));
    VELDRIAN_MSM_WRITE(w.u("signal mask", signal_mask, 32));

    // The cell mask, and the signal records in cell order.
    std::array<std::uint16_t, kMaxCells> order;
    unsigned active = 0;
    for (unsigned i = 0; i < nsat; ++i) {
        const std::uint8_t sat = satellite_ids[i];
        for (unsigned j = 0; j < nsig; ++j) {
            const std::uint8_t sig = signal_ids[j];
            // One bit for every satellite and signal pair, unset ones included, in the same
            // nesting the reader uses to turn a cell number back into ids.
            const bool set = (seen[sat] >> (32 - sig) & 1u) != 0;
            w.flag(set);
            if (set) order[active++] = cell_record[sat][sig - 1];
        }
    }

    // Satellite data, field by field in ascending id.
    const auto satellite_at = [&](unsigned i) -> const MsmSatellite& {
        // The index is not -1, since `satellite_ids` holds only ids whose position was set.
        return satellites[static_cast<std::size_t>(position[satellite_ids[i]])];
    };
    // The optionals dereferenced from here on were matched against the same layout flags above, so
    // a set flag means the value is there.
    if (layout.rough_range) {
        for (unsigned i = 0; i < nsat; ++i) {
            const MsmSatellite& s = satellite_at(i);
            VELDRIAN_MSM_WRITE(w.u(bits::DeferredName("satellite {} rough range", fmt::make_format_args(s.id)),
                                   *s.rough_range_ms, 8));
        }
    }
    if (layout.rates) {
        for (unsigned i = 0; i < nsat; ++i) {
            const MsmSatellite& s = satellite_at(i);
            VELDRIAN_MSM_WRITE(w.u(bits::DeferredName("satellite {} extended info", fmt::make_format_args(s.id)),
                                   *s.extended_info, 4));
        }
    }
    for (unsigned i = 0; i < nsat; ++i) {
        const MsmSatellite& s = satellite_at(i);
        VELDRIAN_MSM_WRITE(w.u(bits::DeferredName("satellite {} rough range modulo 1 ms", fmt::make_format_args(s.id)),
                               s.rough_range_mod1, 10));
    }
    if (layout.rates) {
        for (unsigned i = 0; i < nsat; ++i) {
            const MsmSatellite& s = satellite_at(i);
            VELDRIAN_MSM_WRITE(
                w.i(bits::DeferredName("satellite {} rough phase-range rate", fmt::make_format_args(s.id)),
                    s.rough_phase_range_rate_m_s.value_or(kRoughPhaseRangeRateInvalid), 14));
        }
    }

    // Signal data, field by field in cell order.
    // The name's arguments live in the call expression that may format it.
#define VELDRIAN_MSM_CELL_NAME(s, text) \
    bits::DeferredName("satellite {} signal {} " text, fmt::make_format_args((s).satellite_id, (s).signal_id))
    if (layout.pseudorange) {
        for (unsigned k = 0; k < active; ++k) {
            const MsmSignal& s = signals[order[k]];
            VELDRIAN_MSM_WRITE(w.i(VELDRIAN_MSM_CELL_NAME(s, "fine pseudorange"), *s.fine_pseudorange,
                                   layout.pseudorange_bits));
        }
    }
    if (layout.phase) {
        for (unsigned k = 0; k < active; ++k) {
            const MsmSignal& s = signals[order[k]];
            VELDRIAN_MSM_WRITE(w.i(VELDRIAN_MSM_CELL_NAME(s, "fine phase range"), *s.fine_phase_range,
                                   layout.phase_bits));
        }
        for (unsigned k = 0; k < active; ++k) {
            const MsmSignal& s = signals[order[k]];
            VELDRIAN_MSM_WRITE(w.u(VELDRIAN_MSM_CELL_NAME(s, "lock-time indicator"),
                                   *s.lock_time_indicator, layout.lock_bits));
        }
        for (unsigned k = 0; k < active; ++k) w.flag(*signals[order[k]].half_cycle_ambiguity);
    }
    if (layout.rough_range) {
        for (unsigned k = 0; k < active; ++k) {
            const MsmSignal& s = signals[order[k]];
            VELDRIAN_MSM_WRITE(w.u(VELDRIAN_MSM_CELL_NAME(s, "CNR"), *s.cnr, layout.cnr_bits));
        }
    }
    if (layout.rates) {
        for (unsigned k = 0; k < active; ++k) {
            const MsmSignal& s = signals[order[k]];
            VELDRIAN_MSM_WRITE(w.i(VELDRIAN_MSM_CELL_NAME(s, "fine phase-range rate"),
                                   s.fine_phase_range_rate.value_or(kFinePhaseRangeRateInvalid), 15));
        }
    }
#undef VELDRIAN_MSM_CELL_NAME
#undef VELDRIAN_MSM_WRITE

    // Trailing bits go last, after the signal data. Departures they cause are appended behind the
    // cell mask one, which keeps the list in body order.
    auto trailing = write_trailing(w, trailing_bits, policy == RtcmPolicy::Lenient);
    if (!trailing) return std::unexpected(std::move(trailing.error()));
    for (RtcmDeparture& d : *trailing) departures.push_back(std::move(d));
    return EncodedBody{w.take_bytes(), std::move(departures)};
}

}  // namespace veldrian_core::rtcm::msm
