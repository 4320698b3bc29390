// Pairing each satellite record into one dual-frequency observation, and
// the per-system count of the slips the precise-point-positioning detector
// flags over the whole file. Multipath statistics share the pairing, with
// the pseudorange of each band chosen by tracking attribute instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "observation_qc/model.hpp"
#include "ppp/cycle_slip.hpp"

namespace veldrian_core::observation_qc {

struct CycleSlipAccum {
    std::uint64_t observations = 0;
    std::uint64_t slips = 0;
};

// The detector settings quality control always uses.
ppp::CycleSlipFlagOptions qc_cycle_slip_settings();

std::optional<ppp::DualFrequencyObservation> dual_frequency_observation_with_pseudorange_selection(
    const ObsHeader& header, GnssSatelliteId satellite, std::span<const rinex_obs::ObsValue> values, bool ranked);

// One entry per observation epoch, in file order, with the header in effect.
std::vector<ppp::DualFrequencyEpoch> dual_frequency_epochs(const RinexObs& obs, const ObsHeaderTimeline& timeline);

CycleSlipQc aggregate_cycle_slips(const RinexObs& obs);
CycleSlipQc finish_cycle_slip_qc(const std::map<GnssSystem, CycleSlipAccum>& accumulators);

// The system a satellite token names by its first letter.
std::optional<GnssSystem> token_system(const std::string& token);

// The civil epoch as J2000 seconds (no scale conversion) and, when the civil
// time is valid, exactly.
ppp::DualFrequencyEpoch dual_frequency_epoch_at(const ObsEpochTime& time);

// The pairing with each header's code lists resolved once: what every code
// is, where it sits in the union list and on which carrier it lies, per
// header segment and system.
class SignalPairing {
public:
    explicit SignalPairing(const ObsHeaderTimeline& timeline);

    struct Paired {
        ppp::DualFrequencyObservation first;  // first pseudorange of each band
        double ranked_p1_m = 0.0;             // pseudoranges chosen by attribute rank
        double ranked_p2_m = 0.0;
    };
    std::optional<Paired> pair(std::size_t epoch_index, GnssSatelliteId satellite,
                               std::span<const rinex_obs::ObsValue> values) const;

    struct CodeInfo {
        std::size_t union_position = static_cast<std::size_t>(-1);
        char kind = 0;  // 'C' or 'L'; 0 for a code the pairing passes over
        bool has_band = false;
        char band = 0;
        std::uint8_t rank = 4;
        std::optional<double> frequency_hz;  // resolved now unless GLONASS
    };
    struct SystemCodes {
        std::vector<CodeInfo> codes;
        const std::vector<std::string>* declared = nullptr;
    };
    // Exposed for the single-record form; the table of one header.
    static std::map<GnssSystem, SystemCodes> resolve(const ObsHeader& header);

    const ObsHeaderTimeline& timeline() const { return *timeline_; }

private:
    const ObsHeaderTimeline* timeline_;
    std::vector<std::map<GnssSystem, SystemCodes>> segments_;
};

std::optional<SignalPairing::Paired> pair_signals(const ObsHeader& header,
                                                  const std::map<GnssSystem, SignalPairing::SystemCodes>& table,
                                                  GnssSatelliteId satellite,
                                                  std::span<const rinex_obs::ObsValue> values);

}  // namespace veldrian_core::observation_qc
