// Two header records shared by the RINEX observation and navigation
// headers: the program line and the leap-second line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veldrian_core::rinex_obs {

// PGM / RUN BY / DATE, each field as written, trimmed.
struct PgmRunByDate {
    std::string program;
    std::string run_by;
    std::string date;
    friend bool operator==(const PgmRunByDate&, const PgmRunByDate&) = default;
};

// LEAP SECONDS. The time-system identifier is kept exactly as written: "BDS"
// and "BDT" stay apart, and an absent field stays apart from "GPS".
struct ObsLeapSeconds {
    std::int64_t current = 0;
    std::optional<std::int64_t> delta_future;
    std::optional<std::int64_t> week;
    std::optional<std::int64_t> day;
    std::optional<std::string> time_system;
    friend bool operator==(const ObsLeapSeconds&, const ObsLeapSeconds&) = default;
};

}  // namespace veldrian_core::rinex_obs
