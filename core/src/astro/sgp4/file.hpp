// Element-set files: bare two-line sets, three-line sets with a name line
// (optionally in the `0 NAME` style), blank lines and CRLF endings, read in
// one pass. Every record that does not become a satellite is listed with
// its line number and reason; only a text that is no element-set file at
// all (a byte-order mark in front of it) is refused.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "astro/sgp4/satellite.hpp"
#include "format/diagnostics.hpp"

namespace veldrian_core::astro::sgp4 {

struct NamedSatellite {
    Satellite satellite;
    std::vector<tle::ChecksumWarning> checksum_warnings;
    // The element set as read from the satellite's lines, so that wrappers
    // need not read them again.
    tle::TleElements elements;
    std::string name;          // empty without a name line
    std::size_t line_number;   // 1-based, of line 1
};

struct TleRecordIssue {
    // RunOn, OffColumns and Repeated name a line of a satellite read, which
    // is kept.
    enum class Kind : std::uint8_t { Invalid, MissingLine2, OrphanLine2, OrphanName, RunOn, OffColumns, Repeated };
    Kind kind = Kind::Invalid;
    Error error;  // Invalid only

    // The error's text for Invalid, the fixed sentence otherwise.
    std::string display() const;
};

struct RejectedTleRecord {
    std::string name;
    TleRecordIssue issue;
    std::size_t line_number;  // the name line's when a name was pending
};

struct TleFile {
    std::vector<NamedSatellite> satellites;
    std::vector<RejectedTleRecord> rejected;
    // What the text intake read past.
    format::Diagnostics diagnostics;
};

std::expected<TleFile, tle::TleError> parse_tle_file_with_policy(std::string_view text, OpsMode opsmode,
                                                                 tle::TlePolicy policy);

}  // namespace veldrian_core::astro::sgp4
