// The header of a RINEX navigation file, versions 2, 3 and 4. Only the
// version line and the end of the header can fail a (strict) read; every
// unusable value becomes an issue and its line is kept.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/text_intake.hpp"
#include "rinex_nav/mod.hpp"
#include "rinex_obs/plain_types.hpp"

namespace veldrian_core::rinex_nav {

using rinex_obs::ObsLeapSeconds;
using rinex_obs::PgmRunByDate;

struct KlobucharAlphaBeta {
    std::array<double, 4> alpha{};
    std::array<double, 4> beta{};
    friend bool operator==(const KlobucharAlphaBeta&, const KlobucharAlphaBeta&) = default;
};

struct IonoCorrections {
    std::optional<KlobucharAlphaBeta> gps;
    std::optional<KlobucharAlphaBeta> beidou;
    std::optional<std::array<double, 3>> galileo;
    std::optional<double> galileo_flags;
    std::optional<KlobucharAlphaBeta> qzss;
    std::optional<KlobucharAlphaBeta> navic;
    std::optional<std::array<double, 9>> bdgim;
    friend bool operator==(const IonoCorrections&, const IonoCorrections&) = default;
};

struct HeaderIonoRow {
    std::string kind;
    std::array<std::optional<double>, 4> values;
    std::optional<char> time_mark;
    std::optional<std::string> sv_id;
    friend bool operator==(const HeaderIonoRow&, const HeaderIonoRow&) = default;
};

struct TimeSystemCorrection {
    std::string kind;
    double a0 = 0.0;
    std::optional<double> a1;
    std::optional<double> t;
    std::optional<double> w;
    std::optional<std::string> source;
    std::optional<std::string> utc_id;
    friend bool operator==(const TimeSystemCorrection&, const TimeSystemCorrection&) = default;
};

inline constexpr std::uint8_t kIonoIssue = 0;
inline constexpr std::uint8_t kTimeCorrectionIssue = 1;
inline constexpr std::uint8_t kLeapSecondsIssue = 2;

struct HeaderIssue {
    NavParseError error;
    std::uint64_t line = 0;
    std::uint8_t kind = kIonoIssue;
    friend bool operator==(const HeaderIssue&, const HeaderIssue&) = default;
};

struct NavHeader {
    IonoCorrections iono;
    std::optional<ObsLeapSeconds> leap_seconds;
    std::vector<std::string> comments;
    std::vector<HeaderIonoRow> iono_rows;
    std::vector<TimeSystemCorrection> time_corrections;
    std::vector<std::string> other_lines;
    std::vector<std::string> text;
    std::optional<PgmRunByDate> pgm_run_by_date;
    char file_type = 'N';
    std::optional<char> satellite_system;
    std::uint8_t major = 3;
    std::uint8_t minor = 4;

    NavHeader without_text() const;
    friend bool operator==(const NavHeader&, const NavHeader&) = default;
};

struct HeaderRead {
    NavHeader header;
    std::vector<HeaderIssue> issues;
    std::size_t body_start = 0;
};

std::expected<HeaderRead, NavParseError> read_header_inner(std::span<const std::string_view> lines, bool strict);

// Sets from finished rows (present value: read, absent: blank); issues dropped.
IonoCorrections iono_from_rows(std::span<const HeaderIonoRow> rows);

// Lines split at line feeds with one trailing carriage return removed each.
std::vector<std::string_view> split_parse_lines(std::string_view text);

// The text a navigation reader reads (format/text_intake.hpp): past a
// byte-order mark, its header's free text read as Latin-1 where it is not
// UTF-8 (into `storage`); other bytes that are not UTF-8 are refused at
// their line.
std::expected<format::TakenText, NavParseError> taken_nav_text(std::string_view text, std::string& storage);

// The header's current leap seconds; the first leap-second issue fails.
std::expected<std::optional<std::int64_t>, NavParseError> parse_leap_seconds(std::string_view text);

}  // namespace veldrian_core::rinex_nav
