/*
 * Reports when none of a run's epochs lies within the ephemeris span. The finite epochs are first
 * reduced to their least and greatest, then each epoch is tested against the source's span, and
 * only a complete miss is put into words.
 */
#include "spp/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "astro/time/civil.hpp"

namespace veldrian_core::spp::coverage {

std::string instant_text(double j2000_s) {
    // Must precede the cast below, since converting NaN or an infinity to an integer is undefined.
    if (!std::isfinite(j2000_s)) return fmt::format("{}", j2000_s);
    // Floor, not truncation, keeps instants before J2000 in their own second: -0.5 becomes -1, not
    // 0.
    const auto c = astro::time::civil::civil_from_j2000_seconds(static_cast<std::int64_t>(std::floor(j2000_s)));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string span_text(const CoverageSpan& span) {
    return instant_text(span.first_j2000_s) + " to " + instant_text(span.last_j2000_s);
}

std::optional<CoverageSpan> span_of(std::span<const double> epochs_j2000_s) {
    std::optional<CoverageSpan> out;
    for (const double t : epochs_j2000_s) {
        if (!std::isfinite(t)) continue;
        if (!out) {
            out = CoverageSpan{t, t};
            continue;
        }
        out->first_j2000_s = std::min(out->first_j2000_s, t);
        out->last_j2000_s = std::max(out->last_j2000_s, t);
    }
    return out;
}

std::string not_covered_text(const CoverageSpan& ephemeris, const CoverageSpan& observations) {
    return "the ephemeris does not cover the observations: the ephemeris spans " + span_text(ephemeris) +
           ", the observations " + span_text(observations);
}

std::optional<std::string> whole_run_uncovered(const source::EphemerisSource& ephemeris,
                                               std::span<const double> epochs_j2000_s) {
    const auto observed = span_of(epochs_j2000_s);
    if (!observed) return std::nullopt;
    const auto covered = ephemeris.coverage_j2000_s();
    if (!covered) return std::nullopt;
    // Epochs are tested singly because overlapping spans prove nothing: epochs 50 and 250 enclose
    // a coverage of 100 to 200, yet neither is covered. NaN fails both comparisons, so it never
    // counts as covered.
    const bool any = std::any_of(epochs_j2000_s.begin(), epochs_j2000_s.end(),
                                 [&](double t) { return covered->contains(t); });
    if (any) return std::nullopt;
    return not_covered_text(*covered, *observed);
}

}  // namespace veldrian_core::spp::coverage
