// The event finder: threshold crossings and local extrema of a scalar
// function of time, sampled on a regular grid over a window in seconds and
// refined by bisection (crossings) or golden-section search (extrema).
//
// Callers hand it a predicate: any type with `double value_at(double t)`. A
// predicate that cannot produce a value returns NaN and keeps the cause for
// its owner, which reports it after the search; the finder itself then
// fails with "predicate" "not finite". The sampling and refinement run in
// one compiled body for every predicate type: the per-sample call through a
// two-word reference costs nothing beside a predicate's own work.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "astro/time/degrade_reason.hpp"
#include "parallel/worker_pool.hpp"

namespace veldrian_core::astro::events {

template <typename P>
concept ScalarEventPredicate = requires(P& p, double t) {
    { p.value_at(t) } -> std::convertible_to<double>;
};

enum class CrossingDirection : std::uint8_t { Rising = 0, Falling = 1 };
enum class ExtremumKind : std::uint8_t { Maximum = 0, Minimum = 1 };

struct CrossingEvent {
    double t_seconds = 0.0;
    double value = 0.0;  // the predicate's raw value at t_seconds
    double threshold = 0.0;
    CrossingDirection direction = CrossingDirection::Rising;
};

struct ExtremumEvent {
    double t_seconds = 0.0;
    double value = 0.0;
    ExtremumKind kind = ExtremumKind::Maximum;
};

struct EventFinderError {
    enum class Variant : std::uint8_t { InvalidInput = 0, Ut1OutsideCoverage = 1 };

    Variant variant = Variant::InvalidInput;
    const char* field = "";
    const char* reason = "";
    time::DegradeReason ut1_reason = time::DegradeReason::BeforeCoverage;

    static EventFinderError invalid_input(const char* field, const char* reason) noexcept {
        EventFinderError e;
        e.field = field;
        e.reason = reason;
        return e;
    }
    // Never made by the finder: callers whose predicates latched a UT1
    // refusal report it with this after the search.
    static EventFinderError ut1_outside_coverage(time::DegradeReason reason) noexcept {
        EventFinderError e;
        e.variant = Variant::Ut1OutsideCoverage;
        e.ut1_reason = reason;
        return e;
    }

    // "invalid event-finder input {field}: {reason}" or "event predicate
    // reads UT1 outside the table: {reason text}".
    std::string display() const;
    friend bool operator==(const EventFinderError& a, const EventFinderError& b) noexcept;
};

// A borrowed callable double(double), two words, no allocation.
class ValueRef {
public:
    template <ScalarEventPredicate P>
    explicit ValueRef(P& predicate) noexcept
        : object_(&predicate), call_([](void* o, double t) { return static_cast<double>(static_cast<P*>(o)->value_at(t)); }) {}
    double operator()(double t) const { return call_(object_, t); }

private:
    void* object_;
    double (*call_)(void*, double);
};

// The classification of the sample pair (index, index + 1) against a
// threshold; index + 1 must be below the number of samples.
struct Sample {
    double t = 0.0;
    double v = 0.0;
};
std::optional<CrossingDirection> crossing_direction_for_sample_pair(std::span<const Sample> samples,
                                                                    std::size_t index, double threshold) noexcept;

class EventFinder {
public:
    // All four finite, start <= end, step and tolerance positive.
    static std::expected<EventFinder, EventFinderError> create(double start_seconds, double end_seconds,
                                                               double step_seconds,
                                                               double time_tolerance_seconds) noexcept;

    double start_seconds() const noexcept { return start_seconds_; }
    double end_seconds() const noexcept { return end_seconds_; }
    double step_seconds() const noexcept { return step_seconds_; }
    double time_tolerance_seconds() const noexcept { return time_tolerance_seconds_; }

    // Crossings of `threshold`, in increasing time.
    template <ScalarEventPredicate P>
    std::expected<std::vector<CrossingEvent>, EventFinderError> find_crossings(P predicate, double threshold) const {
        return find_crossings_ref(predicate, threshold);
    }
    template <ScalarEventPredicate P>
    std::expected<std::vector<CrossingEvent>, EventFinderError> find_crossings_ref(P& predicate,
                                                                                 double threshold) const {
        return crossings(ValueRef(predicate), threshold);
    }

    // Local extrema strictly inside the window, in increasing time.
    template <ScalarEventPredicate P>
    std::expected<std::vector<ExtremumEvent>, EventFinderError> find_extrema(P predicate) const {
        return find_extrema_ref(predicate);
    }
    template <ScalarEventPredicate P>
    std::expected<std::vector<ExtremumEvent>, EventFinderError> find_extrema_ref(P& predicate) const {
        return extrema(ValueRef(predicate));
    }

    // One extremum search per predicate, in input order; the parallel form
    // runs them on the worker pool, each on its own copy of the finder, and
    // gives the serial form's results.
    template <ScalarEventPredicate P>
    std::vector<std::expected<std::vector<ExtremumEvent>, EventFinderError>> find_extrema_batch_serial(
        std::span<P* const> predicates) const {
        std::vector<std::expected<std::vector<ExtremumEvent>, EventFinderError>> out;
        out.reserve(predicates.size());
        for (P* p : predicates) out.push_back(EventFinder(*this).find_extrema_ref(*p));
        return out;
    }
    template <ScalarEventPredicate P>
    std::vector<std::expected<std::vector<ExtremumEvent>, EventFinderError>> find_extrema_batch_parallel(
        std::span<P* const> predicates) const {
        const EventFinder finder = *this;
        return parallel::ordered_map(predicates.size(), [&](std::size_t i) {
            const EventFinder own = finder;
            return own.find_extrema_ref(*predicates[i]);
        });
    }

    std::expected<std::vector<CrossingEvent>, EventFinderError> crossings(ValueRef value, double threshold) const;
    std::expected<std::vector<ExtremumEvent>, EventFinderError> extrema(ValueRef value) const;

private:
    EventFinder(double start, double end, double step, double tolerance) noexcept
        : start_seconds_(start), end_seconds_(end), step_seconds_(step), time_tolerance_seconds_(tolerance) {}

    std::expected<std::vector<Sample>, EventFinderError> sample(ValueRef value) const;

    double start_seconds_;
    double end_seconds_;
    double step_seconds_;
    double time_tolerance_seconds_;
};

}  // namespace veldrian_core::astro::events
