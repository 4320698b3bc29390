// Linting RINEX navigation files: record rules over the Keplerian records the
// reader keeps, and a disclosure of every record class outside that scope.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rinex_nav/mod.hpp"
#include "rinex_qc/finding.hpp"

namespace veldrian_core::rinex_qc {

LintReport lint_nav_text(std::string_view text);

// Record rules; a record's index is its position in `records`. The
// navigation repair runs them again on its result.
std::vector<Finding> nav_findings(const std::vector<rinex_nav::BroadcastRecord>& records);

// Out-of-scope records counted by class text, in text order.
std::map<std::string, std::size_t> nav_scope_tallies(std::string_view text);

// (system, number, toc week, toc seconds bit pattern, message), compared as
// unsigned values; numeric order for non-negative toc seconds.
using NavSortKey = std::tuple<std::uint8_t, std::uint8_t, std::uint32_t, std::uint64_t, std::uint8_t>;
NavSortKey nav_sort_key(const rinex_nav::BroadcastRecord& record);

// Records with equal keys are copies of one record.
struct NavDuplicateKey {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    rinex_nav::NavMessage message = rinex_nav::NavMessage::GpsLnav;
    std::uint32_t toc_week = 0;
    std::uint64_t toc_bits = 0;
    std::optional<std::uint32_t> issue;
    friend bool operator==(const NavDuplicateKey&, const NavDuplicateKey&) = default;
};
NavDuplicateKey nav_duplicate_key(const rinex_nav::BroadcastRecord& record);

}  // namespace veldrian_core::rinex_qc
