#include "rinex_qc/nav_lint.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "interrupt/freed_aside.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_nav/body.hpp"
#include "rinex_nav/frames.hpp"
#include "rinex_nav/header.hpp"

namespace veldrian_core::rinex_qc {

namespace {

using rinex_nav::BroadcastRecord;

struct DuplicateKeyHash {
    std::size_t operator()(const NavDuplicateKey& k) const noexcept {
        std::uint64_t h = (static_cast<std::uint64_t>(k.satellite.system) << 8) | k.satellite.prn;
        h = h * 0x100000001b3ull ^ static_cast<std::uint64_t>(k.message);
        h = h * 0x100000001b3ull ^ k.toc_week;
        h = h * 0x100000001b3ull ^ k.toc_bits;
        h = h * 0x100000001b3ull ^ (k.issue ? 0x100000000ull | *k.issue : 0);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

}  // namespace

NavSortKey nav_sort_key(const BroadcastRecord& r) {
    return {static_cast<std::uint8_t>(r.satellite.system), r.satellite.prn, r.toc.week,
            std::bit_cast<std::uint64_t>(r.toc.tow_s), static_cast<std::uint8_t>(r.message)};
}

NavDuplicateKey nav_duplicate_key(const BroadcastRecord& r) {
    NavDuplicateKey key{r.satellite, r.message, r.toc.week, std::bit_cast<std::uint64_t>(r.toc.tow_s), std::nullopt};
    if (r.issue) key.issue = r.issue->value;
    return key;
}

std::vector<Finding> nav_findings(const std::vector<BroadcastRecord>& records) {
    std::vector<Finding> out;
    std::unordered_map<NavDuplicateKey, std::size_t, DuplicateKeyHash> first_with_key;
    first_with_key.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        interrupt::poll_at_line(i);
        auto [it, inserted] = first_with_key.try_emplace(nav_duplicate_key(records[i]), i);
        if (inserted) continue;
        const bool same = records[it->second] == records[i];
        out.push_back(NavDuplicateRecord{FindingRef{i, std::nullopt, std::nullopt}, records[i].satellite, same});
    }
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        if (nav_sort_key(records[i]) > nav_sort_key(records[i + 1])) {
            out.push_back(NavUnsortedRecords{FindingRef{}});
            break;
        }
    }
    std::array<std::size_t, std::size(id::kAllSystems)> unhealthy{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        interrupt::poll_at_line(i);
        const BroadcastRecord& r = records[i];
        const FindingRef at{i, std::nullopt, std::nullopt};
        const double e = r.elements.e;
        if (!(e >= 0.0 && e <= 0.1)) out.push_back(NavImplausibleRecord{at, r.satellite, "eccentricity", e});
        const double sqrt_a = r.elements.sqrt_a;
        if (!(sqrt_a >= 4000.0 && sqrt_a <= 8000.0)) {
            out.push_back(NavImplausibleRecord{at, r.satellite, "sqrt_a", sqrt_a});
        }
        if (r.sv_health != 0.0) ++unhealthy[static_cast<std::size_t>(r.satellite.system)];
    }
    for (GnssSystem s : id::kAllSystems) {
        const std::size_t n = unhealthy[static_cast<std::size_t>(s)];
        if (n != 0) out.push_back(NavUnhealthyRecords{FindingRef{}, s, n});
    }
    return out;
}

std::map<std::string, std::size_t> nav_scope_tallies(std::string_view text) {
    std::map<std::string, std::size_t> tallies;
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        interrupt::poll_at_line(lines.size());
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    bool v4 = false;
    char v2_file_type = 0;  // set only for a RINEX 2 file
    std::size_t body = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.find("RINEX VERSION / TYPE") != std::string_view::npos) {
            const std::string_view version = trim(line.substr(0, 9));
            if (!version.empty() && version.front() == '4') v4 = true;
            if (!version.empty() && version.front() == '2' && line.size() > 20) v2_file_type = line[20];
        }
        if (line.find("END OF HEADER") != std::string_view::npos) {
            body = i + 1;
            break;
        }
    }
    const auto gain = [&](std::string cls) { ++tallies[std::move(cls)]; };
    // A RINEX 2 GLONASS or SBAS file opens each record with the satellite
    // number in columns 1-2 and no system letter; the Keplerian reader keeps
    // none of its records, so all of them are out of scope.
    const char v2_letter = v2_file_type == 'G' ? 'R' : v2_file_type == 'H' ? 'S' : 0;
    for (std::size_t i = body; i < lines.size(); ++i) {
        interrupt::poll_at_line(i);
        const std::string_view line = lines[i];
        if (v4) {
            if (line.empty() || line.front() != '>') continue;
            const auto t = tokens(line.substr(1));
            if (t.size() < 3) continue;
            if (t[0] != "EPH") {
                gain("v4 " + std::string(t[0]) + " frame");
                continue;
            }
            const char letter = t[1].front();
            if (letter == 'C' || letter == 'E' || letter == 'G') {
                if (t[2] != "D1" && t[2] != "D2" && t[2] != "LNAV" && t[2] != "INAV" && t[2] != "FNAV") {
                    gain("unsupported message " + std::string(t[2]));
                }
            } else {
                gain("unsupported constellation " + std::string(1, letter));
            }
        } else if (v2_letter != 0) {
            if (line.size() >= 2 && is_ascii_digit(line[1]) && (line[0] == ' ' || is_ascii_digit(line[0]))) {
                gain("unsupported constellation " + std::string(1, v2_letter));
            }
        } else if (line.size() >= 3 && is_ascii_letter(line[0]) && is_ascii_digit(line[1]) &&
                   is_ascii_digit(line[2])) {
            if (line[0] != 'C' && line[0] != 'E' && line[0] != 'G') {
                gain("unsupported constellation " + std::string(1, line[0]));
            }
        }
    }
    return tallies;
}

LintReport lint_nav_text(std::string_view text) {
    LintReport report;
    auto file = rinex_nav::read_nav_file(text);
    // A merged file of weeks is millions of lines to free.
    const interrupt::FreedAsideIfAbandoned file_aside(file);
    if (file) {
        const auto parse = file->nav_parse();
        report.findings = nav_findings(parse.records);
        for (const auto& block : parse.skipped) {
            report.findings.push_back(
                NavDroppedBlock{FindingRef{std::nullopt, block.satellite, std::nullopt}, block.satellite, block.message});
        }
    } else {
        report.findings.push_back(NavFatalParse{FindingRef{}, file.error().display()});
    }
    for (auto& [cls, count] : nav_scope_tallies(text)) {
        report.findings.push_back(NavOutOfScopeRecords{FindingRef{}, cls, count});
    }
    // The leap-second and ionosphere readings (parse_leap_seconds and
    // parse_iono_corrections) share one lenient header pass here; each
    // outcome is the one its function gives on the same text.
    const auto lines = rinex_nav::split_parse_lines(text);
    auto read = rinex_nav::read_header_inner(lines, false);
    if (!read) {
        report.findings.push_back(
            NavIonoMalformed{FindingRef{std::nullopt, std::nullopt, "IONOSPHERIC CORR"}, read.error().display()});
        return report;
    }
    const auto issue_of = [&](std::uint8_t kind) -> const rinex_nav::HeaderIssue* {
        for (const auto& issue : read->issues) {
            if (issue.kind == kind) return &issue;
        }
        return nullptr;
    };
    if (issue_of(rinex_nav::kLeapSecondsIssue) == nullptr && !read->header.leap_seconds) {
        report.findings.push_back(NavLeapSecondsAbsent{FindingRef{std::nullopt, std::nullopt, "LEAP SECONDS"}});
    }
    std::optional<std::string> iono_error;
    if (const auto* issue = issue_of(rinex_nav::kIonoIssue)) {
        iono_error = issue->error.display();
    } else if (auto frames = rinex_nav::body_ionosphere_frames(rinex_nav::Lines(lines).subspan(read->body_start));
               !frames) {
        iono_error = frames.error().display();
    }
    if (iono_error) {
        report.findings.push_back(
            NavIonoMalformed{FindingRef{std::nullopt, std::nullopt, "IONOSPHERIC CORR"}, std::move(*iono_error)});
    }
    return report;
}

}  // namespace veldrian_core::rinex_qc
