// Per-receiver carrier bookkeeping of a RINEX arc build: when each carrier's
// frequency changed and where the file flagged a loss of lock, the arc
// counter that turns changed carrier identities into new ambiguity ids, and
// the carrying of loss-of-lock flags from unused epochs onto the next used
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_obs/queries.hpp"

namespace veldrian_core::rtk_filter::rinex_arc {

using CarrierKey = std::pair<std::string, std::string>;  // (satellite text, carrier code)

struct CarrierHistory {
    std::vector<std::pair<std::size_t, std::optional<double>>> frequency_changes;
    std::vector<std::size_t> loss_of_lock_epochs;
};

using CarrierHistories = std::map<CarrierKey, CarrierHistory>;
using CarrierCodes = std::map<id::GnssSystem, std::set<std::string>>;
using LastUse = std::map<CarrierKey, std::size_t>;
using CarrierIdentity = std::pair<std::string, std::size_t>;  // (code, frequency segment)

// Each epoch's labelled values, read once: absent for epochs without a time,
// with an event flag, or beyond the budget.
using DecodedEpochs = std::vector<std::optional<std::expected<rinex_obs::LabelledValues, error::Error>>>;

DecodedEpochs decode_epochs(const rinex_obs::RinexObs& obs, const rinex_obs::ObsHeaderTimeline& timeline,
                            std::optional<std::size_t> budget, const rinex_obs::ObservationFilter& filter);

// The receiver's histories from its decoded epochs; never fails.
CarrierHistories receiver_carriers(const DecodedEpochs& decoded, const rinex_obs::ObsHeaderTimeline& timeline,
                                   const CarrierCodes& carrier_codes);

CarrierIdentity carrier_identity(const CarrierHistories& histories, const std::string& satellite,
                                 const std::string& code, std::size_t epoch_index);

struct CarrierArcs {
    std::map<std::string, std::pair<std::vector<CarrierIdentity>, std::size_t>> arcs;
    // The satellite text, or "{}~freq{}" from the second arc on.
    std::string ambiguity_id(const std::string& satellite, std::vector<CarrierIdentity> identities);
};

void carry_loss_of_lock(std::optional<std::int64_t>& lli, const CarrierHistories& histories, LastUse& last_use,
                        const std::string& satellite, const std::string& code, std::size_t epoch_index);

// The GLONASS channel of a satellite number in the header's slot table.
std::optional<std::int8_t> glonass_channel(const rinex_obs::ObsHeader& header, id::GnssSystem system,
                                           std::uint8_t number);

}  // namespace veldrian_core::rtk_filter::rinex_arc
