// Why a broadcast record cannot be turned into GPS LNAV ephemeris fields; a
// header of its own so that the RTCM refusals can carry one.
#pragma once

#include <cstdint>
#include <string>

#include "id/id.hpp"

namespace veldrian_core::rinex_nav {

// Why a record cannot be turned into GPS LNAV ephemeris fields.
struct LnavRecordError {
    enum class Kind : std::uint8_t { NotGps, InvalidEpoch, WeekMismatch, NoUraPrediction, FitIntervalUnsupported };
    Kind kind = Kind::NotGps;
    id::GnssSatelliteId satellite{id::GnssSystem::Gps, 1};  // NotGps
    std::string which;                               // InvalidEpoch
    std::uint32_t full_week = 0;                     // WeekMismatch
    std::int64_t decoded_week = 0;                   // WeekMismatch
    std::int64_t ura_index = 0;                      // NoUraPrediction
    std::int64_t fit_interval_flag = 0;              // FitIntervalUnsupported
    std::int64_t iode = 0;
    std::int64_t iodc = 0;

    std::string display() const;
    std::string debug() const;
    friend bool operator==(const LnavRecordError&, const LnavRecordError&) = default;
};

}  // namespace veldrian_core::rinex_nav
