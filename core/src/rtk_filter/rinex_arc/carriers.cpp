/*
 * Tracks, for one receiver, when each satellite and code pair changes carrier frequency or reports
 * loss of lock, so that ambiguities are not held across either. Epochs are decoded first, then
 * scanned once into histories keyed by satellite text and code. Later lookups by epoch index turn
 * those histories into carrier identities, ambiguity names and carried loss-of-lock bits. The
 * index is the epoch's position in the file throughout, and the histories are in ascending order
 * because the scan is.
 */
#include "rtk_filter/rinex_arc/carriers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "frequencies/frequencies.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk_filter/rinex_arc/records.hpp"

namespace veldrian_core::rtk_filter::rinex_arc {

namespace {

// Two missing frequencies count as equal, a missing and a known one do not. Comparing bits makes
// the test exact and lets a NaN equal itself, so it cannot register as a change at every epoch.
bool same_frequency(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

}  // namespace

std::optional<std::int8_t> glonass_channel(const rinex_obs::ObsHeader& header, id::GnssSystem system,
                                           std::uint8_t number) {
    if (system != id::GnssSystem::Glonass) return std::nullopt;
    const auto it = header.glonass_slots.find(number);
    if (it == header.glonass_slots.end()) return std::nullopt;
    return it->second;
}

DecodedEpochs decode_epochs(const rinex_obs::RinexObs& obs, const rinex_obs::ObsHeaderTimeline& timeline,
                            std::optional<std::size_t> budget, const rinex_obs::ObservationFilter& filter) {
    const std::size_t n = budget ? std::min(*budget, obs.epochs.size()) : obs.epochs.size();
    // Sized for the whole file even under a budget, so slot i stays epoch i; slots past the budget
    // or skipped below stay empty.
    DecodedEpochs out(obs.epochs.size());
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll();
        const auto& epoch = obs.epochs[i];
        // Flags above 1 mark event records in RINEX, not observations.
        if (!epoch.epoch || epoch.flag > 1) continue;
        out[i] = rinex_obs::labelled_values(timeline.at(i), epoch, filter);
    }
    return out;
}

CarrierHistories receiver_carriers(const DecodedEpochs& decoded, const rinex_obs::ObsHeaderTimeline& timeline,
                                   const CarrierCodes& carrier_codes) {
    CarrierHistories out;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        interrupt::poll();
        if (!decoded[i] || !*decoded[i]) continue;
        const auto& header = timeline.at(i);
        for (const auto& [satellite, rows] : **decoded[i]) {
            const auto codes = carrier_codes.find(satellite.system);
            if (codes == carrier_codes.end()) continue;
            const std::string text = satellite_text(satellite.system, satellite.prn);
            for (const auto& code : codes->second) {
                const rinex_obs::ObservationValueRow* first = nullptr;
                for (const auto& row : rows) {
                    if (row.code == code) {
                        first = &row;
                        break;
                    }
                }
                if (first == nullptr) continue;
                // The version is an input to the frequency lookup, so without a finite one no
                // frequency is recorded.
                if (first->value && std::isfinite(header.version)) {
                    const auto f = frequencies::rinex_observation_frequency_hz(
                        satellite.system, code, header.version, glonass_channel(header, satellite.system, satellite.prn));
                    auto& changes = out[{text, code}].frequency_changes;
                    // An unknown frequency is stored as a state too, so known, unknown, known
                    // gives three entries.
                    if (changes.empty() || !same_frequency(changes.back().second, f)) changes.emplace_back(i, f);
                }
                // Bit 0 of the indicator means loss of lock. It is recorded even when the row has
                // no value, since the slip still affects the next use.
                if (first->lli && (*first->lli & 1U) != 0) out[{text, code}].loss_of_lock_epochs.push_back(i);
            }
        }
    }
    return out;
}

CarrierIdentity carrier_identity(const CarrierHistories& histories, const std::string& satellite,
                                 const std::string& code, std::size_t epoch_index) {
    const auto it = histories.find({satellite, code});
    if (it == histories.end() || it->second.frequency_changes.empty()) return {code, 1};
    const auto& changes = it->second.frequency_changes;
    const auto upper = std::upper_bound(changes.begin(), changes.end(), epoch_index,
                                        [](std::size_t i, const auto& change) { return i < change.first; });
    // The count of changes at or before the epoch, from 1. With changes at epochs 0 and 40, epoch
    // 39 gives 1 and epoch 40 gives 2; an epoch before the first change is raised from 0 to 1.
    return {code, std::max<std::size_t>(1, static_cast<std::size_t>(upper - changes.begin()))};
}

std::string CarrierArcs::ambiguity_id(const std::string& satellite, std::vector<CarrierIdentity> identities) {
    // try_emplace leaves its arguments unmoved when the key exists, so identities is still intact
    // for the comparison below.
    auto [it, inserted] = arcs.try_emplace(satellite, std::move(identities), 1);
    if (!inserted && it->second.first != identities) {
        it->second.first = std::move(identities);
        // Returning to an earlier identity also starts a new arc: A, B, A yields the plain name,
        // then "~freq2", then "~freq3".
        ++it->second.second;
    }
    const std::size_t n = it->second.second;
    return n == 1 ? satellite : satellite + "~freq" + std::to_string(n);
}

void carry_loss_of_lock(std::optional<std::int64_t>& lli, const CarrierHistories& histories, LastUse& last_use,
                        const std::string& satellite, const std::string& code, std::size_t epoch_index) {
    CarrierKey key{satellite, code};
    const auto last = last_use.find(key);
    const auto history = histories.find(key);
    if (last != last_use.end() && history != histories.end()) {
        const auto& flags = history->second.loss_of_lock_epochs;
        const auto next = std::upper_bound(flags.begin(), flags.end(), last->second);
        // Flags strictly between the two uses are carried: last used at 10 and now at 15, a flag
        // at 12 sets bit 0, while one at 10 or 15 does not.
        if (next != flags.end() && *next < epoch_index) lli = lli.value_or(0) | 1;
    }
    // Updated even when no history exists; calls for a key must come in ascending epoch order.
    last_use.insert_or_assign(std::move(key), epoch_index);
}

}  // namespace veldrian_core::rtk_filter::rinex_arc
