/*
 * Turns raw observation values into dual-frequency observations, runs the slip detector over them
 * and tallies observations and slips per system. Code tables are resolved once per header segment,
 * and pair_signals then reads them for each satellite at each epoch to choose two carriers. The
 * resulting epochs go to the detector, and its flags are counted into the same per-system
 * accumulators as the observations before the ratios are formed. The tables point into the
 * headers, so the timeline and its headers must outlive a SignalPairing.
 */
#include "observation_qc/cycle_slips.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

#include "frequencies/frequencies.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_common/intervals.hpp"
#include "rinex_obs/queries.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::observation_qc {

namespace {

using frequencies::CarrierBand;
using rinex_obs::ObsValue;

// Doubles near 1.5e9 lie about 2.4e-7 Hz apart, so this absorbs rounding in computed frequencies
// yet keeps distinct carriers apart.
constexpr double kSameCarrier_hz = 0.001;

// Lower is preferred: C1W gives 0, C1C gives 2, and a two-character code such as C1 has no
// attribute and gives 4.
std::uint8_t attribute_rank(const std::string& code) {
    if (code.size() < 3) return 4;
    switch (code[2]) {
        case 'P': case 'W': case 'Y': case 'M': case 'N': return 0;
        case 'X': return 1;
        case 'C': case 'L': case 'S': return 2;
        default: return 3;
    }
}

// What one satellite offers on one carrier at one epoch. Each rank attribute_rank can return is
// below the initial 255, so the first pseudorange seen also fills the ranked one, and the two are
// present or absent together.
struct Band {
    std::optional<double> first_pseudorange_m;
    std::optional<double> ranked_pseudorange_m;
    std::uint8_t rank = 255;
    std::optional<double> phase_cycles;
    std::optional<std::uint8_t> lli;
    std::size_t declared_index = 0;
    double frequency_hz = 0.0;
    char band = 0;
};

// Digits first in their own order, then any other band character.
int band_order(char c) { return c >= '0' && c <= '9' ? c - '0' : 10; }

bool same_carrier(double a, double b) { return std::fabs(a - b) <= kSameCarrier_hz; }

// An empty result, for a system without a fixed pair or a carrier without a known frequency, sends
// pair_signals to its band-order choice.
std::optional<std::pair<double, double>> preferred_pair_hz(GnssSystem system) {
    auto pair = [&](CarrierBand a, CarrierBand b) -> std::optional<std::pair<double, double>> {
        auto fa = frequencies::frequency_hz(system, a);
        auto fb = frequencies::frequency_hz(system, b);
        if (!fa || !fb) return std::nullopt;
        return std::pair{*fa, *fb};
    };
    switch (system) {
        case GnssSystem::Gps: return pair(CarrierBand::L1, CarrierBand::L2);
        case GnssSystem::Galileo: return pair(CarrierBand::E1, CarrierBand::E5A);
        case GnssSystem::BeiDou: return pair(CarrierBand::B1I, CarrierBand::B3I);
        default: return std::nullopt;
    }
}

// Whole hertz, rounded as printf's "%.0f" would, without its cost.
void append_frequency(std::string& out, double hz) {
    // The largest double needs 309 digits in fixed form, so the conversion cannot run out of room
    // and its error code is not checked.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, hz, std::chars_format::fixed, 0);
    out.append(buf, r.ptr);
}

}  // namespace

ppp::CycleSlipFlagOptions qc_cycle_slip_settings() {
    return ppp::CycleSlipFlagOptions{
        .mw_threshold_cycles = 4.0, .gf_threshold_m = 0.05, .min_samples = 2, .mw_sigma_factor = 4.0, .max_gap_s = 300.0};
}

std::map<GnssSystem, SignalPairing::SystemCodes> SignalPairing::resolve(const ObsHeader& header) {
    std::map<GnssSystem, SystemCodes> table;
    for (const auto& [system, union_codes] : header.obs_codes) {
        // With no table entry for SBAS, pair_signals returns nothing for those satellites.
        if (system == GnssSystem::Sbas) continue;
        SystemCodes entry;
        auto declared_it = header.declared_obs_codes.find(system);
        // This points into the header, not into the entry, so it stays valid when the entry is
        // moved into the table.
        entry.declared = declared_it != header.declared_obs_codes.end() ? &declared_it->second : &union_codes;
        const std::vector<std::string>& declared = *entry.declared;
        const auto positions = rinex_obs::union_positions(declared, union_codes);
        entry.codes.resize(declared.size());
        for (std::size_t d = 0; d < declared.size(); ++d) {
            CodeInfo& info = entry.codes[d];
            const std::string& code = declared[d];
            if (positions[d]) info.union_position = *positions[d];
            if (code.empty() || (code[0] != 'C' && code[0] != 'L')) continue;
            // A code listed twice counts at its first place only. In C1C, L1C, C1C the third finds
            // itself at index 0 and is left without a kind, which pair_signals skips.
            if (std::find(declared.begin(), declared.begin() + static_cast<std::ptrdiff_t>(d), code) !=
                declared.begin() + static_cast<std::ptrdiff_t>(d)) {
                continue;
            }
            info.kind = code[0];
            info.has_band = code.size() >= 2;
            if (info.has_band) info.band = code[1];
            info.rank = attribute_rank(code);
            // GLONASS frequencies depend on the satellite's channel, so they are worked out per
            // satellite in pair_signals.
            if (system != GnssSystem::Glonass) {
                info.frequency_hz = frequencies::rinex_observation_frequency_hz(system, code, header.version, std::nullopt);
            }
        }
        table.emplace(system, std::move(entry));
    }
    return table;
}

std::optional<SignalPairing::Paired> pair_signals(const ObsHeader& header,
                                                  const std::map<GnssSystem, SignalPairing::SystemCodes>& table,
                                                  GnssSatelliteId satellite, std::span<const ObsValue> values) {
    auto it = table.find(satellite.system);
    if (it == table.end()) return std::nullopt;
    const SignalPairing::SystemCodes& entry = it->second;
    const bool glonass = satellite.system == GnssSystem::Glonass;
    std::optional<std::int8_t> channel;
    if (glonass) {
        auto slot = header.glonass_slots.find(satellite.prn);
        if (slot != header.glonass_slots.end()) channel = slot->second;
    }

    std::vector<Band> bands;
    bands.reserve(4);
    for (std::size_t d = 0; d < entry.codes.size(); ++d) {
        const SignalPairing::CodeInfo& info = entry.codes[d];
        // A satellite's values may be fewer than the header's codes; positions past the end count
        // as missing.
        if (info.union_position >= values.size() || info.kind == 0) continue;
        const ObsValue& slot = values[info.union_position];
        if (!slot.value || !std::isfinite(*slot.value)) continue;
        // A one-character code that has a value rejects the whole satellite, not just that code.
        if (!info.has_band) return std::nullopt;
        const std::optional<double> f =
            glonass ? frequencies::rinex_observation_frequency_hz(satellite.system, (*entry.declared)[d],
                                                                 header.version, channel)
                    : info.frequency_hz;
        if (!f) continue;
        // Bands are grouped by frequency rather than by band character, so C1C and C1W on one
        // carrier share an entry.
        auto band = std::find_if(bands.begin(), bands.end(), [&](const Band& b) { return same_carrier(b.frequency_hz, *f); });
        if (band == bands.end()) {
            Band opened;
            opened.declared_index = d;
            opened.frequency_hz = *f;
            opened.band = info.band;
            bands.push_back(opened);
            // The push may reallocate the vector, so the iterator is taken again.
            band = bands.end() - 1;
        }
        if (info.kind == 'C') {
            if (!band->first_pseudorange_m) band->first_pseudorange_m = slot.value;
            // The strict comparison keeps the earlier code on a tie. With C1C, C1W, C1P in that
            // order, the first pseudorange stays C1C, while the ranked one moves from C1C (2) to
            // C1W (0) and C1P (0) changes nothing.
            if (info.rank < band->rank) {
                band->ranked_pseudorange_m = slot.value;
                band->rank = info.rank;
            }
        } else if (!band->phase_cycles) {
            // Phase comes from the first declared code with a usable value, and its loss-of-lock
            // indicator is taken from the same slot so that the two belong together.
            band->phase_cycles = slot.value;
            band->lli = slot.lli;
        }
    }
    std::erase_if(bands, [](const Band& b) { return !b.first_pseudorange_m || !b.phase_cycles; });
    if (bands.empty()) return std::nullopt;

    const Band* first = nullptr;
    const Band* second = nullptr;
    if (auto preferred = preferred_pair_hz(satellite.system)) {
        for (const Band& b : bands) {
            if (first == nullptr && same_carrier(b.frequency_hz, preferred->first)) first = &b;
            if (second == nullptr && same_carrier(b.frequency_hz, preferred->second)) second = &b;
        }
        // Half a preferred pair is dropped. A GPS satellite with only L1 and L5 fails on L2, and
        // the band order below then gives L1 and L5.
        if (first == nullptr || second == nullptr) first = second = nullptr;
    }
    if (first == nullptr) {
        // The sort moves elements that first and second could point at, so it runs only while both
        // are null.
        veldrian_core::algorithm::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) {
            const int oa = band_order(a.band);
            const int ob = band_order(b.band);
            if (oa != ob) return oa < ob;
            return a.declared_index < b.declared_index;
        });
        first = &bands.front();
        for (std::size_t k = 1; k < bands.size(); ++k) {
            if (std::fabs(bands[k].frequency_hz - first->frequency_hz) > kSameCarrier_hz) {
                second = &bands[k];
                break;
            }
        }
        // A satellite with a single usable carrier has no pair.
        if (second == nullptr) return std::nullopt;
    }

    SignalPairing::Paired out;
    ppp::DualFrequencyObservation& o = out.first;
    o.satellite = satellite.token();
    // Room for a three-character satellite, two colons and two ten-digit frequencies, 25 in all,
    // as in G01:1575420000:1227600000. With the frequencies in the identifier, a change of carrier
    // pair starts a new ambiguity.
    o.ambiguity_id.reserve(26);
    o.ambiguity_id = o.satellite;
    o.ambiguity_id += ':';
    append_frequency(o.ambiguity_id, first->frequency_hz);
    o.ambiguity_id += ':';
    append_frequency(o.ambiguity_id, second->frequency_hz);
    // The first declared pseudoranges are the default; the ranked ones travel beside them for
    // callers that ask.
    o.p1_m = *first->first_pseudorange_m;
    o.p2_m = *second->first_pseudorange_m;
    o.phi1_cycles = *first->phase_cycles;
    o.phi2_cycles = *second->phase_cycles;
    o.f1_hz = first->frequency_hz;
    o.f2_hz = second->frequency_hz;
    o.lli1 = first->lli;
    o.lli2 = second->lli;
    out.ranked_p1_m = *first->ranked_pseudorange_m;
    out.ranked_p2_m = *second->ranked_pseudorange_m;
    return out;
}

// Builds one table per timeline segment in the same order, so pair can use a segment index for
// both. Only the timeline's address is kept.
SignalPairing::SignalPairing(const ObsHeaderTimeline& timeline) : timeline_(&timeline) {
    segments_.reserve(timeline.segment_count());
    for (std::size_t s = 0; s < timeline.segment_count(); ++s) segments_.push_back(resolve(*timeline.segment(s).second));
}

std::optional<SignalPairing::Paired> SignalPairing::pair(std::size_t epoch_index, GnssSatelliteId satellite,
                                                         std::span<const ObsValue> values) const {
    const std::size_t s = timeline_->segment_index(epoch_index);
    return pair_signals(*timeline_->segment(s).second, segments_[s], satellite, values);
}

std::optional<ppp::DualFrequencyObservation> dual_frequency_observation_with_pseudorange_selection(
    const ObsHeader& header, GnssSatelliteId satellite, std::span<const ObsValue> values, bool ranked) {
    // The tables are resolved anew on each call; a loop over epochs should go through
    // SignalPairing instead.
    auto paired = pair_signals(header, SignalPairing::resolve(header), satellite, values);
    if (!paired) return std::nullopt;
    if (ranked) {
        paired->first.p1_m = paired->ranked_p1_m;
        paired->first.p2_m = paired->ranked_p2_m;
    }
    return std::move(paired->first);
}

ppp::DualFrequencyEpoch dual_frequency_epoch_at(const ObsEpochTime& time) {
    static const ObsEpochTime kJ2000{2000, 1, 1, 12, 0, 0.0};
    ppp::DualFrequencyEpoch epoch;
    epoch.time_j2000_s = rinex_common::obs_epoch_interval_s(time, kJ2000);
    // The exact epoch is kept beside the double, which near 8e8 s resolves only about 1.2e-7 s.
    epoch.exact = ppp::ExactEpoch::from_civil(time.year, time.month, time.day, time.hour, time.minute, time.second);
    return epoch;
}

std::vector<ppp::DualFrequencyEpoch> dual_frequency_epochs(const RinexObs& obs, const ObsHeaderTimeline& timeline) {
    const SignalPairing pairing(timeline);
    std::vector<ppp::DualFrequencyEpoch> out;
    // The index counts skipped epochs too, because pair uses it to find the header segment in
    // force.
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const rinex_obs::ObsEpoch& e = obs.epochs[i];
        if (!is_observation_epoch(e)) continue;
        ppp::DualFrequencyEpoch epoch = dual_frequency_epoch_at(*e.epoch);
        for (const auto& [satellite, values] : e.sats) {
            if (auto paired = pairing.pair(i, satellite, values)) epoch.observations.push_back(std::move(paired->first));
        }
        // An epoch in which no satellite could be paired is still appended, with no observations.
        out.push_back(std::move(epoch));
    }
    return out;
}

std::optional<GnssSystem> token_system(const std::string& token) {
    if (token.empty()) return std::nullopt;
    return id::system_from_letter(token[0]);
}

// The ratio stays empty when there are no slips, which avoids a division by zero.
CycleSlipQc finish_cycle_slip_qc(const std::map<GnssSystem, CycleSlipAccum>& accumulators) {
    CycleSlipQc qc;
    for (const auto& [system, acc] : accumulators) {
        SystemCycleSlipQc row{system, acc.observations, acc.slips, std::nullopt};
        if (acc.slips != 0) row.observations_per_slip = static_cast<double>(acc.observations) / static_cast<double>(acc.slips);
        qc.observations += acc.observations;
        qc.total_slips += acc.slips;
        qc.by_system.push_back(row);
    }
    if (qc.total_slips != 0) {
        // Taken from the totals, not averaged over the rows: 1000 observations with 1 slip and 200
        // with 4 give 1200 / 5 = 240, whereas the mean of 1000 and 50 would be 525.
        qc.observations_per_slip = static_cast<double>(qc.observations) / static_cast<double>(qc.total_slips);
    }
    return qc;
}

CycleSlipQc aggregate_cycle_slips(const RinexObs& obs) {
    const auto [timeline, unread] = header_timeline_or_file(obs);
    const auto epochs = dual_frequency_epochs(obs, timeline);
    std::map<GnssSystem, CycleSlipAccum> acc;
    for (const auto& e : epochs) {
        interrupt::poll();
        for (const auto& o : e.observations) {
            // The increment creates the entry, so a system gets a row once it has a paired
            // observation.
            if (auto system = token_system(o.satellite)) ++acc[*system].observations;
        }
    }
    if (auto flags = ppp::detect_cycle_slips(epochs, qc_cycle_slip_settings())) {
        for (const auto& e : *flags) {
            interrupt::poll();
            for (const auto& o : e.observations) {
                if (!o.slip) continue;
                if (auto system = token_system(o.satellite)) ++acc[*system].slips;
            }
        }
    }
    return finish_cycle_slip_qc(acc);
}

}  // namespace veldrian_core::observation_qc
