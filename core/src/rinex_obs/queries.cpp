/*
 * Answers queries on one epoch by pairing its values, position by position, with the code list the
 * header holds for each satellite's system. carrier_phase_rows starts from labelled_values, then
 * hands each phase row to carrier_phase_row, which takes its correction from phase_shift_cycles;
 * pseudoranges goes straight to the positions its policy prefers. union_positions and
 * values_in_union move values from one code list's order to another's, and UnionPositionTable
 * keeps such positions per header segment. The free functions keep no state, and one that fails
 * returns its error without partial rows.
 */
#include "rinex_obs/queries.hpp"

#include <algorithm>
#include <cmath>

#include "frequencies/frequencies.hpp"

namespace veldrian_core::rinex_obs {

using error::Error;

namespace {

Error not_finite(std::string_view name) {
    return Error::invalid_input("RINEX OBS " + std::string(name) + " must be finite");
}

}  // namespace

// The first character alone decides, so "C1C" and "C2I" are both Pseudorange. The empty check must
// come first, as code[0] may not be read on an empty view.
ObservationKind observation_kind(std::string_view code) {
    if (code.empty()) return ObservationKind::Unknown;
    switch (code[0]) {
        case 'C': return ObservationKind::Pseudorange;
        case 'L': return ObservationKind::CarrierPhase;
        case 'D': return ObservationKind::Doppler;
        case 'S': return ObservationKind::SignalStrength;
        default: return ObservationKind::Unknown;
    }
}

// The cases follow the order of the alternatives in PhaseShiftResult; reordering that variant
// would change the words without a compile error.
std::string_view phase_shift_status(const PhaseShiftResult& r) {
    switch (r.index()) {
        case 0: return "available";
        case 1: return "unknown";
        default: return "ambiguous";
    }
}

std::string_view glonass_bias_status(const GlonassBiasResult& r) {
    switch (r.index()) {
        case 0: return "available";
        case 1: return "none";
        case 2: return "unknown";
        default: return "ambiguous";
    }
}

// The order within a list is the preference: pseudoranges takes the first code that has a value. A
// NaN version would fail both comparisons below and pass for an ordinary one, hence the check up
// front.
std::expected<SignalPolicy, Error> SignalPolicy::default_for(double version) {
    if (!std::isfinite(version)) return std::unexpected(not_finite("version"));
    SignalPolicy p;
    p.entries[GnssSystem::Gps] = {"C1C"};
    p.entries[GnssSystem::Glonass] = {"C1C"};
    p.entries[GnssSystem::Galileo] = {"C1C", "C1X"};
    // Within 0.001 of 3.02 as decimals: comparing with the bounds themselves
    // keeps 3.021 and 3.019 outside, which |version - 3.02| < 0.001 in
    // binary floating point would not (3.021 - 3.02 rounds below 0.001).
    if (version > 3.019 && version < 3.021) {
        // Version 3.02 tries C1I before C2I; 3.01 and 3.03 both take the other branch and try C2I
        // first.
        p.entries[GnssSystem::BeiDou] = {"C1I", "C2I"};
    } else {
        p.entries[GnssSystem::BeiDou] = {"C2I", "C1I"};
    }
    return p;
}

// Replaces the system's whole list rather than adding to it. An empty list makes pseudoranges
// leave that system's satellites out.
SignalPolicy SignalPolicy::with_override(GnssSystem system, std::vector<std::string> codes) && {
    entries[system] = std::move(codes);
    return std::move(*this);
}

// An absent record and one without this code both give NotStated, while a record present but empty
// gives Unknown. Otherwise the differing entries of the code decide: one gives its value, or
// Unknown when blank, and several give Ambiguous.
GlonassBiasResult glonass_code_phase_bias(const ObsHeader& header, std::string_view code) {
    if (header.version >= 4.0 || !header.glonass_cod_phs_bis) return GlonassBiasNotStated{};
    if (header.glonass_cod_phs_bis->empty()) return GlonassBiasUnknown{};
    std::vector<std::optional<double>> distinct;
    for (const auto& [c, bias] : *header.glonass_cod_phs_bis) {
        if (c != code) continue;
        // A blank equals another blank but not 0.0, unlike in one_correction. Entries of 0.5,
        // blank and 0.5 leave two distinct ones, so the result is Ambiguous.
        const bool known = std::any_of(distinct.begin(), distinct.end(), [&](const std::optional<double>& d) {
            if (d.has_value() != bias.has_value()) return false;
            return !d || *d == *bias;
        });
        if (!known) distinct.push_back(bias);
    }
    if (distinct.empty()) return GlonassBiasNotStated{};
    if (distinct.size() == 1) {
        if (distinct[0]) return GlonassBiasAvailable{*distinct[0]};
        return GlonassBiasUnknown{};
    }
    return GlonassBiasAmbiguous{std::move(distinct)};
}

// Rows keep the order of the epoch's satellites and of the header's codes. A satellite whose codes
// are all filtered out still appears, with no rows; one whose system the filter or the header
// lacks does not appear.
std::expected<LabelledValues, Error> labelled_values(const ObsHeader& header, const ObsEpoch& epoch,
                                                     const ObservationFilter& filter) {
    LabelledValues out;
    for (const auto& [sat, values] : epoch.sats) {
        const std::vector<std::string>* allow = nullptr;
        if (!filter.entries.empty()) {
            auto it = filter.entries.find(sat.system);
            if (it == filter.entries.end()) continue;
            allow = &it->second;
        }
        const auto* codes = header.obs_codes_of(sat.system);
        if (!codes) continue;
        std::vector<ObservationValueRow> rows;
        // The two lists can differ in length: codes past the last value get no row, and values
        // past the last code have no name and are passed over.
        const std::size_t n = std::min(codes->size(), values.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto& code = (*codes)[i];
            if (allow && !allow->empty() && std::find(allow->begin(), allow->end(), code) == allow->end()) continue;
            const auto& v = values[i];
            // This follows the filter, so a non-finite value under a code the filter leaves out
            // does not fail the call. A blank value passes and still makes a row.
            if (v.value && !std::isfinite(*v.value)) return std::unexpected(not_finite("observation.value"));
            rows.push_back(ObservationValueRow{v.value, code, v.lli, v.ssi, observation_kind(code)});
        }
        out.emplace_back(sat, std::move(rows));
    }
    return out;
}

namespace {

// One correction among several, a blank counted as 0.0.
PhaseShiftResult one_correction(const std::vector<const ObsPhaseShift*>& records) {
    // Two lists run in step: `values` holds the numbers compared, `distinct` the fields as
    // written. Blank, 0.0 and 0.25 give values {0.0, 0.25} and distinct {blank, 0.25}, so
    // Ambiguous; blank and 0.0 alone give Available with 0.0.
    std::vector<std::optional<double>> distinct;
    std::vector<double> values;
    for (const auto* r : records) {
        const double v = r->correction_cycles.value_or(0.0);
        if (std::find(values.begin(), values.end(), v) != values.end()) continue;
        values.push_back(v);
        distinct.push_back(r->correction_cycles);
    }
    // The caller must pass at least one record, as none would come out as Ambiguous with no
    // corrections.
    if (values.size() == 1) return PhaseShiftAvailable{values[0]};
    return PhaseShiftAmbiguous{std::move(distinct)};
}

}  // namespace

// The narrowest record wins: those naming the satellite, then those covering every satellite, then
// one without a code, which gives Unknown. With no such record, or from version 4.0 on, the
// correction is 0.0.
PhaseShiftResult phase_shift_cycles(const ObsHeader& header, GnssSystem system, std::string_view code,
                                    GnssSatelliteId satellite) {
    if (header.version >= 4.0) return PhaseShiftAvailable{0.0};
    std::vector<const ObsPhaseShift*> found;
    for (const auto& r : header.phase_shifts) {
        if (r.system == system && r.code && *r.code == code &&
            std::find(r.satellites.begin(), r.satellites.end(), satellite) != r.satellites.end()) {
            found.push_back(&r);
        }
    }
    // The general records are searched only when none names the satellite, so the two sorts never
    // conflict. With 0.25 for every satellite and 0.0 for one, that one gets 0.0 rather than
    // Ambiguous.
    if (found.empty()) {
        for (const auto& r : header.phase_shifts) {
            if (r.system == system && r.code && *r.code == code && r.covers_every_satellite()) found.push_back(&r);
        }
    }
    if (!found.empty()) return one_correction(found);
    for (const auto& r : header.phase_shifts) {
        if (r.system == system && !r.code) return PhaseShiftUnknown{};
    }
    return PhaseShiftAvailable{0.0};
}

// The phase shift is reported beside the value and not applied to it: value_cycles and value_m
// both come from the row's value as it stands.
std::expected<CarrierPhaseRow, Error> carrier_phase_row(const ObsHeader& header, GnssSatelliteId satellite,
                                                        const ObservationValueRow& row) {
    std::optional<std::int8_t> channel;
    // A prn without a slot entry leaves the channel empty, and the frequency lookup is called
    // without one.
    if (auto it = header.glonass_slots.find(satellite.prn); it != header.glonass_slots.end()) channel = it->second;
    if (!std::isfinite(header.version)) return std::unexpected(not_finite("version"));
    CarrierPhaseRow out;
    out.value_cycles = row.value;
    out.frequency_hz = frequencies::rinex_observation_frequency_hz(satellite.system, row.code, header.version, channel);
    out.phase_shift = phase_shift_cycles(header, satellite.system, row.code, satellite);
    // Guards the division below. At 1575420000 Hz the wavelength is about 0.1903 m, so 1000 cycles
    // become about 190.3 m. Without a usable frequency, wavelength_m and value_m stay empty and
    // the row is still returned.
    if (out.frequency_hz && std::isfinite(*out.frequency_hz) && *out.frequency_hz > 0.0) {
        out.wavelength_m = 299792458.0 / *out.frequency_hz;
        if (row.value) {
            const double m = *row.value * *out.wavelength_m;
            if (!std::isfinite(m)) return std::unexpected(not_finite("carrier_phase.value_m"));
            out.value_m = m;
        }
    }
    out.code = row.code;
    out.lli = row.lli;
    out.ssi = row.ssi;
    return out;
}

std::expected<CarrierPhaseRows, Error> carrier_phase_rows(const ObsHeader& header, const ObsEpoch& epoch,
                                                          const ObservationFilter& filter) {
    // Checked before any row is built, so a non-finite version is refused even for an epoch
    // without carrier phases.
    if (!std::isfinite(header.version)) return std::unexpected(not_finite("version"));
    auto labelled = labelled_values(header, epoch, filter);
    if (!labelled) return std::unexpected(labelled.error());
    CarrierPhaseRows out;
    for (const auto& [sat, rows] : *labelled) {
        std::vector<CarrierPhaseRow> carrier;
        for (const auto& row : rows) {
            if (row.kind != ObservationKind::CarrierPhase) continue;
            auto r = carrier_phase_row(header, sat, row);
            if (!r) return std::unexpected(r.error());
            carrier.push_back(std::move(*r));
        }
        // Added even when `carrier` is empty, so the satellites match those of labelled_values one
        // for one.
        out.emplace_back(sat, std::move(carrier));
    }
    return out;
}

// Gives at most one value per satellite: the first code of its system's preference list that holds
// one. With wanted codes {"C1C", "C1X"} and header codes {"C1X", "L1X", "C1C"} the positions are
// {2, 0}, so a blank at 2 falls back to the value at 0.
std::expected<std::vector<std::pair<GnssSatelliteId, double>>, Error> pseudoranges(const ObsHeader& header,
                                                                                  const ObsEpoch& epoch,
                                                                                  const SignalPolicy& policy) {
    // Each system's preference list as union-list positions, found once per
    // call rather than once per satellite; a code the union lacks is dropped.
    std::map<GnssSystem, std::vector<std::size_t>> positions;
    for (const auto& [system, wanted] : policy.entries) {
        const auto* codes = header.obs_codes_of(system);
        if (wanted.empty() || !codes || codes->empty()) continue;
        std::vector<std::size_t> at;
        at.reserve(wanted.size());
        for (const auto& code : wanted) {
            auto it = std::find(codes->begin(), codes->end(), code);
            if (it != codes->end()) at.push_back(static_cast<std::size_t>(it - codes->begin()));
        }
        positions.emplace(system, std::move(at));
    }
    std::vector<std::pair<GnssSatelliteId, double>> out;
    out.reserve(epoch.sats.size());
    for (const auto& [sat, values] : epoch.sats) {
        auto pit = positions.find(sat.system);
        // No entry means the policy or the header has no codes for the system; the satellite is
        // left out without an error.
        if (pit == positions.end()) continue;
        for (const std::size_t k : pit->second) {
            if (k >= values.size() || !values[k].value) continue;
            const double v = *values[k].value;
            // A non-finite value fails the call instead of falling back to the next code. Codes
            // after the one chosen are not looked at.
            if (!std::isfinite(v)) return std::unexpected(not_finite("pseudorange_m"));
            out.emplace_back(sat, v);
            break;
        }
    }
    return out;
}

// Repeated codes are matched by occurrence: the second "C1C" goes to the union's second "C1C".
// Codes {"C1C", "L1C", "C1C"} in the union {"C1C", "C1C", "L1C"} give {0, 2, 1}, and an occurrence
// the union lacks gives none.
std::vector<std::optional<std::size_t>> union_positions(const std::vector<std::string>& codes,
                                                        const std::vector<std::string>& union_codes) {
    std::vector<std::optional<std::size_t>> out;
    out.reserve(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::size_t k = 0;
        // k counts the earlier copies of this code, which is how many matches in the union to pass
        // over.
        for (std::size_t j = 0; j < i; ++j) k += codes[j] == codes[i] ? 1 : 0;
        std::optional<std::size_t> at;
        for (std::size_t u = 0; u < union_codes.size(); ++u) {
            if (union_codes[u] != codes[i]) continue;
            if (k == 0) {
                at = u;
                break;
            }
            --k;
        }
        out.push_back(at);
    }
    return out;
}

std::optional<std::vector<ObsValue>> values_in_union(std::vector<ObsValue> values,
                                                     const std::vector<std::optional<std::size_t>>& positions,
                                                     std::size_t union_length) {
    if (positions.size() < values.size()) return std::nullopt;
    // Slots that no value is moved to keep a default ObsValue.
    std::vector<ObsValue> out(union_length);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // One value without a place refuses the whole set, even when that value is blank, so no
        // value is dropped unnoticed.
        if (!positions[i] || *positions[i] >= union_length) return std::nullopt;
        out[*positions[i]] = std::move(values[i]);
    }
    return out;
}

UnionPositionTable::UnionPositionTable(const ObsHeaderTimeline& timeline) {
    const ObsHeader& file = timeline.file_header();
    for (std::size_t s = 0; s < timeline.segment_count(); ++s) {
        const ObsHeader& h = *timeline.segment(s).second;
        std::map<GnssSystem, std::vector<std::optional<std::size_t>>> row;
        for (const auto& [system, codes] : h.declared_obs_codes) {
            if (const auto* u = file.obs_codes_of(system)) row.emplace(system, union_positions(codes, *u));
        }
        // One row is added per segment, even an empty one, so that the index in table_ stays the
        // segment number.
        table_.push_back(std::move(row));
    }
}

// The pointer refers into the table and must not outlive it. A segment past the end gives null, as
// a missing system does.
const std::vector<std::optional<std::size_t>>* UnionPositionTable::positions(std::size_t segment,
                                                                             GnssSystem system) const {
    if (segment >= table_.size()) return nullptr;
    auto it = table_[segment].find(system);
    return it == table_[segment].end() ? nullptr : &it->second;
}

}  // namespace veldrian_core::rinex_obs
