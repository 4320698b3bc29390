// Mechanical repair of RINEX observation and navigation files: reorder and
// merge, drop empty or unsupported material, recompute header records from
// the body; never invent data. Each repair lints its result.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "rinex_nav/header.hpp"
#include "rinex_nav/mod.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_qc/finding.hpp"

namespace veldrian_core::rinex_qc {

struct RepairOptions {
    std::optional<rinex_obs::PgmRunByDate> pgm_run_by_date;
    bool set_interval = false;
    bool set_time_of_last_obs = false;
    bool set_obs_counts = false;
    bool drop_empty_records = false;
    bool sort_records = true;  // navigation repair only
    bool drop_unsupported = false;
};

struct RepairAction {
    std::string message;
    std::string id;
    friend bool operator==(const RepairAction&, const RepairAction&) = default;
};

struct ObsRepair {
    rinex_obs::RinexObs repaired;
    std::vector<RepairAction> actions;
    LintReport remaining;
    bool decoded_from_crinex = false;
};

struct NavRepair {
    std::optional<double> leap_seconds;
    std::optional<rinex_nav::IonoCorrections> iono_corrections;
    std::vector<rinex_nav::BroadcastRecord> records;
    std::vector<RepairAction> actions;
    LintReport remaining;
};

std::expected<ObsRepair, error::Error> repair_obs_text(std::string_view text, const RepairOptions& options);
ObsRepair repair_obs(const rinex_obs::RinexObs& obs, const RepairOptions& options);

std::expected<NavRepair, rinex_nav::NavParseError> repair_nav_text(std::string_view text,
                                                                   const RepairOptions& options);
NavRepair repair_nav(const std::vector<rinex_nav::BroadcastRecord>& records, const RepairOptions& options);

}  // namespace veldrian_core::rinex_qc
