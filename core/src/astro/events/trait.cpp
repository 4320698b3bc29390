/*
 * Finds where a caller's function of time crosses a threshold or turns around within a window.
 * Both searches first sample the function on a fixed grid, then look for a pattern between
 * neighbouring samples and refine each hit: crossings by bisection, extrema by golden-section
 * search. An event that leaves no trace in the samples is not found, so the step sets what can be
 * seen and the tolerance only how finely it is placed. A non-finite function value ends the search
 * with an error.
 */
#include "astro/events/trait.hpp"

#include <bit>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "astro/events/root.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::events {

namespace {

constexpr double kMaxSamples = 1'000'000.0;
constexpr double kGoldenFraction = 0.3819660112501051;  // 2 - golden ratio
// Relative difference below which two probe values count as equal in the extremum search.
constexpr double kTieScale = 3.552713678800501e-15;     // 2^-48
// Each step keeps at most about 0.618 of the bracket, so this cap only matters when the tolerance
// is out of reach.
constexpr int kGoldenIterations = 128;

std::unexpected<EventFinderError> invalid(const char* field, const char* reason) noexcept {
    return std::unexpected(EventFinderError::invalid_input(field, reason));
}

std::unexpected<EventFinderError> predicate_not_finite() noexcept { return invalid("predicate", "not finite"); }

}  // namespace

std::string EventFinderError::display() const {
    if (variant == Variant::Ut1OutsideCoverage) {
        return fmt::format("event predicate reads UT1 outside the table: {}", time::degrade_reason_text(ut1_reason));
    }
    return fmt::format("invalid event-finder input {}: {}", field, reason);
}

// Only the fields the variant uses are compared, and the strings by content, not by address.
bool operator==(const EventFinderError& a, const EventFinderError& b) noexcept {
    if (a.variant != b.variant) return false;
    if (a.variant == EventFinderError::Variant::Ut1OutsideCoverage) return a.ut1_reason == b.ut1_reason;
    return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
}

// Finiteness is tested before each comparison because comparisons with NaN are false and would let
// it through. A window with start equal to end is accepted.
std::expected<EventFinder, EventFinderError> EventFinder::create(double start, double end, double step,
                                                                 double tolerance) noexcept {
    if (!std::isfinite(start)) return invalid("start_seconds", "not finite");
    if (!std::isfinite(end)) return invalid("end_seconds", "not finite");
    if (start > end) return invalid("end_seconds", "out of range");
    if (!std::isfinite(step)) return invalid("step_seconds", "not finite");
    if (step <= 0.0) return invalid("step_seconds", "not positive");
    if (!std::isfinite(tolerance)) return invalid("time_tolerance_seconds", "not finite");
    if (tolerance <= 0.0) return invalid("time_tolerance_seconds", "not positive");
    return EventFinder(start, end, step, tolerance);
}

// Returns samples in increasing time, the last exactly at the window end. A span of 10 with step 3
// gives offsets 0, 3, 6, 9 and 10; an empty window gives a single sample.
std::expected<std::vector<Sample>, EventFinderError> EventFinder::sample(ValueRef value) const {
    const double span = end_seconds_ - start_seconds_;
    std::size_t count = 0;
    if (span > 0.0) {
        // Two finite ends can still be so far apart that their difference overflows.
        if (!std::isfinite(span)) return invalid("step_seconds", "too many samples");
        const double c = std::ceil(span / step_seconds_);
        if (!std::isfinite(c) || c > kMaxSamples || c < 1.0) return invalid("step_seconds", "too many samples");
        count = static_cast<std::size_t>(c);
    }
    std::vector<Sample> samples;
    samples.reserve(count + 2);
    double offset = 0.0;
    // The extra pass absorbs rounding in the running sum: ten additions of 0.1 give slightly less
    // than 1, so a window from 0 to 1 needs an eleventh grid sample before the end.
    for (std::size_t iteration = 0; iteration <= count; ++iteration) {
        // The second test catches a sum that rounds up to the end time, which would otherwise be
        // sampled twice.
        if (offset >= span || start_seconds_ + offset >= end_seconds_) break;
        interrupt::poll();
        const double t = start_seconds_ + offset;
        const double v = value(t);
        if (!std::isfinite(v)) return predicate_not_finite();
        samples.push_back({t, v});
        const double next = offset + step_seconds_;
        // A step far smaller than the offset is lost in rounding, and the loop would evaluate the
        // same time again.
        if (!(next > offset)) return invalid("step_seconds", "does not advance samples");
        offset = next;
    }
    if (offset < span && start_seconds_ + offset < end_seconds_) return invalid("step_seconds", "too many samples");
    const double v_end = value(end_seconds_);
    if (!std::isfinite(v_end)) return predicate_not_finite();
    samples.push_back({end_seconds_, v_end});
    return samples;
}

// Reports each passage once, at the pair that first reaches or jumps over the threshold. Requires
// index + 1 to be a valid sample. For -1, 0, 0, 2 against 0, the first pair gives Rising and the
// other two give nothing.
std::optional<CrossingDirection> crossing_direction_for_sample_pair(std::span<const Sample> samples,
                                                                    std::size_t index, double threshold) noexcept {
    const double di = samples[index].v - threshold;
    const double dn = samples[index + 1].v - threshold;
    if (di != 0.0 && dn != 0.0) {
        if (di < 0.0 && dn > 0.0) return CrossingDirection::Rising;
        if (di > 0.0 && dn < 0.0) return CrossingDirection::Falling;
        return std::nullopt;
    }
    if (di == 0.0 && dn == 0.0) return std::nullopt;
    if (dn == 0.0) {
        // The samples reach the threshold: where do they leave it?
        for (std::size_t k = index + 2; k < samples.size(); ++k) {
            const double dk = samples[k].v - threshold;
            if (dk == 0.0) continue;
            if (di < 0.0 && dk > 0.0) return CrossingDirection::Rising;
            if (di > 0.0 && dk < 0.0) return CrossingDirection::Falling;
            // The samples leave on the side they came from, as in -1, 0, -1: a touch, not a
            // crossing.
            return std::nullopt;
        }
        // The samples stay on the threshold up to the window end, so the approach alone decides
        // the direction.
        return di > 0.0 ? CrossingDirection::Falling : CrossingDirection::Rising;
    }
    // di == 0: only a run that starts at the window start reports here;
    // any other run was reported where the samples reached it.
    std::size_t run_start = index;
    while (run_start > 0 && samples[run_start - 1].v - threshold == 0.0) --run_start;
    // For 0, 0, 3 the second pair reports Rising, since no earlier pair could have.
    if (run_start != 0) return std::nullopt;
    return dn > 0.0 ? CrossingDirection::Rising : CrossingDirection::Falling;
}

std::expected<std::vector<CrossingEvent>, EventFinderError> EventFinder::crossings(ValueRef value,
                                                                                 double threshold) const {
    if (!std::isfinite(threshold)) return invalid("threshold", "not finite");
    auto sampled = sample(value);
    if (!sampled) return std::unexpected(sampled.error());
    const std::vector<Sample>& s = *sampled;
    std::vector<CrossingEvent> out;
    // An empty window yields one sample and therefore no pair to test.
    if (s.size() < 2) return out;
    const double tol = time_tolerance_seconds_;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const auto direction = crossing_direction_for_sample_pair(s, i, threshold);
        if (!direction) continue;
        double t = 0.0;
        if (s[i].v == threshold) {
            std::size_t run_start = i;
            while (run_start > 0 && s[run_start - 1].v == threshold) --run_start;
            // Only a run that begins at the window start gets here, so the event is placed on the
            // first sample of the window.
            t = s[run_start].t;
        } else if (s[i + 1].v == threshold) {
            t = s[i + 1].t;
        } else {
            interrupt::poll();
            // The direction test has established opposite signs at the two ends, which bisection
            // depends on. The name of the failing bracket point is dropped in favour of the
            // finder's own predicate error.
            auto refined = try_bisect_crossing_until(
                s[i].t, s[i + 1].t,
                [&](double x) -> std::expected<double, EventFinderError> { return value(x) - threshold; },
                midpoint_seconds, [tol](double lo, double hi) { return std::fabs(hi - lo) <= tol; },
                [](const char*) { return EventFinderError::invalid_input("predicate", "not finite"); });
            if (!refined) return std::unexpected(refined.error());
            t = *refined;
        }
        // Times are compared bit for bit, so only an exact repeat of the previous event is
        // skipped.
        if (!out.empty() && std::bit_cast<std::uint64_t>(out.back().t_seconds) == std::bit_cast<std::uint64_t>(t))
            continue;
        const double v = value(t);
        if (!std::isfinite(v)) return predicate_not_finite();
        out.push_back({t, v, threshold, *direction});
    }
    return out;
}

// Looks for interior samples that stand strictly above or below both neighbours, with a flat run
// counted as one sample. The window ends are not candidates themselves.
std::expected<std::vector<ExtremumEvent>, EventFinderError> EventFinder::extrema(ValueRef value) const {
    auto sampled = sample(value);
    if (!sampled) return std::unexpected(sampled.error());
    std::vector<Sample>& s = *sampled;
    std::vector<ExtremumEvent> out;
    // Two samples have no interior point, so the midpoint is added to allow one candidate.
    if (s.size() == 2) {
        const double mid = (s[0].t + s[1].t) * 0.5;
        // The ends are adjacent doubles, with nothing representable between them.
        if (mid == s[0].t || mid == s[1].t) return out;
        const double v = value(mid);
        if (!std::isfinite(v)) return predicate_not_finite();
        s.insert(s.begin() + 1, Sample{mid, v});
    }
    if (s.size() < 3) return out;
    std::size_t i = 1;
    while (i + 1 < s.size()) {
        std::size_t j = i + 1;
        while (j < s.size() && s[j].v == s[i].v) ++j;
        // A flat run that lasts to the end has no far neighbour to compare with.
        if (j == s.size()) break;
        std::optional<ExtremumKind> kind;
        if (s[i].v > s[i - 1].v && s[i].v > s[j].v) kind = ExtremumKind::Maximum;
        if (s[i].v < s[i - 1].v && s[i].v < s[j].v) kind = ExtremumKind::Minimum;
        if (kind) {
            interrupt::poll();
            // The bracket spans the whole flat run: for 1, 3, 3, 2 it goes from the first sample
            // to the fourth.
            double lo = s[i - 1].t;
            double hi = s[j].t;
            for (int iteration = 0; iteration < kGoldenIterations; ++iteration) {
                if (std::fabs(hi - lo) <= time_tolerance_seconds_) break;
                const double d = (hi - lo) * kGoldenFraction;
                const double x1 = lo + d;
                const double x2 = hi - d;
                // The bracket has become too narrow for a probe to differ from its end.
                if (!(x1 > lo && x2 < hi)) break;
                const double f1 = value(x1);
                if (!std::isfinite(f1)) return predicate_not_finite();
                const double f2 = value(x2);
                if (!std::isfinite(f2)) return predicate_not_finite();
                // The floor of 1 makes the tie test absolute for small values, so it still works
                // when both are near zero.
                const double scale = std::fmax(std::fmax(std::fabs(f1), std::fabs(f2)), 1.0) * kTieScale;
                // With equal probes the turning point of a single-peaked function lies between
                // them, so both outer parts can go.
                if (std::fabs(f1 - f2) <= scale) {
                    lo = x1;
                    hi = x2;
                } else if (*kind == ExtremumKind::Minimum ? f1 < f2 : f1 > f2) {
                    // The better probe is x1, so the part beyond x2 is dropped. From 0 to 10 the
                    // probes are about 3.82 and 6.18, leaving 0 to 6.18.
                    hi = x2;
                } else {
                    lo = x1;
                }
            }
            const double t = (lo + hi) * 0.5;
            const double v = value(t);
            if (!std::isfinite(v)) return predicate_not_finite();
            out.push_back({t, v, *kind});
        }
        // Continues at the first sample with a different value, so a flat run is examined only
        // once.
        i = j;
    }
    return out;
}

}  // namespace veldrian_core::astro::events
