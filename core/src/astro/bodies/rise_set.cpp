/*
 * Turns a ground station, a UTC window and a threshold into lists of Sun or Moon elevation
 * crossings, and turns the almanac's Moon transit results into this module's own events. Both
 * crossing searches run through one shared routine, which hands a stateful functor to the event
 * finder and then evaluates the elevation again at each crossing found. The functor returns plain
 * numbers to the finder and keeps errors and UT1 departures aside, so they must be read back after
 * the search. Errors from the lower layers are all folded into EventFinderError, and the strict
 * variants are the validity variants run under Strict with the departure dropped.
 */
#include "astro/bodies/rise_set.hpp"

#include <cmath>
#include <limits>

#include "astro/almanac/search.hpp"
#include "astro/almanac/transits.hpp"

namespace veldrian_core::astro::bodies::rise_set {

namespace {

namespace tf = frames::transforms;
using frames::FrameTransformError;
using observe::BodyObservationError;
using time::eop::ValidityMode;

// Only a UT1 coverage failure keeps its identity. Every other frame variant becomes invalid input
// and carries over just its field and reason.
EventFinderError from_frame(const FrameTransformError& e) {
    if (e.variant == FrameTransformError::Variant::Ut1OutsideCoverage) {
        return EventFinderError::ut1_outside_coverage(e.ut1_reason);
    }
    return EventFinderError::invalid_input(e.field, e.reason);
}

// The visitor needs an overload for each alternative of the error variant, or std::visit will not
// compile.
EventFinderError from_observation(const BodyObservationError& error) {
    struct Visitor {
        EventFinderError operator()(const sun_moon::SunMoonError& e) const {
            // A frame error nested in a Sun/Moon error is unwrapped first, so a UT1 gap met there
            // is still reported as a coverage failure and not as invalid input.
            if (e.variant == sun_moon::SunMoonError::Variant::FrameTransform) return from_frame(e.frame);
            return EventFinderError::invalid_input(e.field, e.reason);
        }
        EventFinderError operator()(const FrameTransformError& e) const { return from_frame(e); }
        EventFinderError operator()(const angles::AngleError& e) const {
            return EventFinderError::invalid_input(e.field, e.reason);
        }
    };
    return std::visit(Visitor{}, error.value);
}

// Probes the alternatives one by one. An error that is already an EventFinderError passes through
// unchanged, and a frame reduction failure keeps only its stage, as the reason.
EventFinderError from_almanac(const almanac::AlmanacError& error) {
    if (const auto* e = error.as<EventFinderError>()) return *e;
    if (const auto* e = error.as<almanac::AlmanacFrameReduction>()) return EventFinderError::invalid_input("frame", e->stage);
    if (const auto* e = error.as<almanac::AlmanacInvalidInput>()) return EventFinderError::invalid_input(e->field, e->reason);
    if (const auto* e = error.as<almanac::AlmanacUt1OutsideCoverage>()) {
        return EventFinderError::ut1_outside_coverage(e->reason);
    }
    // The Moon needs no kernel, so the kernel and planet errors cannot
    // arise here.
    return EventFinderError::invalid_input("body", "not supported");
}

enum class RiseSetBody : std::uint8_t { Sun, Moon };

// The function object the finder samples. It is stateful: latch and departure build up over the
// calls, so one instance must serve the whole search and the later evaluation of the crossings.
// The station is borrowed and must outlive it.
struct ElevationSearch {
    // The first failure wins; later ones are ignored because they add nothing to the cause.
    std::optional<BodyObservationError> latch;
    // Set only when validity is not Strict. It is the first departure in order of evaluation, and
    // any sample can set it, not just one at a reported crossing.
    std::optional<time::DegradeReason> departure;
    const GeodeticObserver* station;
    ValidityMode validity;
    UtcInstant start;
    RiseSetBody body;

    // The finder expects a double, so a failure is stored here and NaN stands in for the
    // elevation. Callers must check latch before they use a result.
    double fail(BodyObservationError e) {
        if (!latch) latch.emplace(std::move(e));
        return std::numeric_limits<double>::quiet_NaN();
    }

    double elevation_deg(UtcInstant instant) {
        auto ts = instant.time_scales();
        if (!ts) return fail(BodyObservationError{FrameTransformError::invalid_input("civil datetime", "invalid civil date")});
        if (ts->ut1_status) {
            if (validity == ValidityMode::Strict) {
                return fail(BodyObservationError{FrameTransformError::ut1_outside_coverage(*ts->ut1_status)});
            }
            if (!departure) departure = ts->ut1_status;
            // The transforms refuse time scales that still carry a UT1 status. Clearing it, once
            // the departure is recorded, lets the permissive search go on.
            ts->ut1_status.reset();
        }
        // Despite its general name, body_elevation_deg is the Moon's elevation.
        const auto h = body == RiseSetBody::Sun ? sun_elevation_deg(*station, *ts) : body_elevation_deg(*station, *ts);
        if (!h) return fail(h.error());
        return *h;
    }

    // Maps the finder's time, in seconds from start, to an instant: t = 1.5 lies 1,500,000
    // microseconds after start.
    double value_at(double t) { return elevation_deg(almanac::instant_at(start, t)); }
};

std::expected<double, BodyObservationError> topocentric_elevation_deg(const GeodeticObserver& station,
                                                                      const sun_moon::Vec3& ecef_m) {
    // The analytic vectors are in metres and the look-angle transform takes kilometres:
    // 384,400,000 m becomes 384,400 km.
    const observe::Vec3 target{ecef_m[0] / 1000.0, ecef_m[1] / 1000.0, ecef_m[2] / 1000.0};
    const auto look = tf::itrs_to_topocentric(target, station);
    if (!look) return std::unexpected(BodyObservationError{look.error()});
    return look->elevation_deg;
}

// The crossing search shared by the Sun and the Moon: checks, the finder
// over seconds from `start`, then each crossing mapped back to an instant
// with the elevation evaluated there once more.
std::expected<WithDeparture<SunElevationCrossing>, EventFinderError> elevation_crossings(
    RiseSetBody body, const GeodeticObserver& station, UtcInstant start, UtcInstant end, double threshold,
    double step, double tolerance, ValidityMode validity) {
    // The conversion is run only for its checks and its position is discarded. It comes before the
    // window test, so a bad station fails even when the window is empty.
    if (const auto p = tf::geodetic_to_itrs(station.latitude_deg, station.longitude_deg, station.altitude_km); !p) {
        return std::unexpected(EventFinderError::invalid_input(p.error().field, p.error().reason));
    }
    ElevationSearch search{std::nullopt, std::nullopt, &station, validity, start, body};
    WithDeparture<SunElevationCrossing> out;
    // An empty or reversed window is a success with no events, and the threshold, step and
    // tolerance are then not checked.
    if (!(start < end)) return out;
    if (!std::isfinite(threshold)) {
        return std::unexpected(EventFinderError::invalid_input("elevation_threshold_deg", "not finite"));
    }
    if (!std::isfinite(step)) return std::unexpected(EventFinderError::invalid_input("step_seconds", "not finite"));
    if (!(step > 0.0)) return std::unexpected(EventFinderError::invalid_input("step_seconds", "not positive"));
    if (!std::isfinite(tolerance)) {
        return std::unexpected(EventFinderError::invalid_input("time_tolerance_seconds", "not finite"));
    }
    if (!(tolerance > 0.0)) {
        return std::unexpected(EventFinderError::invalid_input("time_tolerance_seconds", "not positive"));
    }
    std::int64_t diff = 0;
    // Instants far apart on either side of the epoch can differ by more than 64 bits hold, so the
    // subtraction is checked.
    if (__builtin_sub_overflow(end.unix_us, start.unix_us, &diff)) {
        return std::unexpected(
            EventFinderError::invalid_input("time_window", "start/end span overflows i64 microseconds"));
    }
    // The finder works in seconds from zero: a one-day window, 86,400,000,000 microseconds,
    // becomes 0 to 86400.
    const auto finder = events::EventFinder::create(0.0, static_cast<double>(diff) / 1e6, step, tolerance);
    if (!finder) return std::unexpected(finder.error());
    const auto crossings = finder->find_crossings_ref(search, threshold);
    // Tested before the finder's own error, so the caller gets the original cause and not whatever
    // the finder made of the NaN.
    if (search.latch) return std::unexpected(from_observation(*search.latch));
    if (!crossings) return std::unexpected(crossings.error());
    out.events.reserve(crossings->size());
    for (const auto& c : *crossings) {
        const UtcInstant instant = almanac::instant_at(start, c.t_seconds);
        out.events.push_back(SunElevationCrossing{instant, search.elevation_deg(instant), c.direction});
    }
    // The evaluation above can fail too and would leave NaN in an event, so the latch is tested
    // again before anything is returned.
    if (search.latch) return std::unexpected(from_observation(*search.latch));
    out.first_departure = search.departure;
    return out;
}

// The strict searches: a departure from UT1 coverage has already failed
// them, so only the events remain.
template <typename Event>
std::expected<std::vector<Event>, EventFinderError> strict_events(
    std::expected<WithDeparture<Event>, EventFinderError> searched) {
    if (!searched) return std::unexpected(std::move(searched.error()));
    return std::move(searched->events);
}

}  // namespace

std::expected<double, BodyObservationError> body_elevation_deg(const GeodeticObserver& station,
                                                               const time::scales::TimeScales& ts) {
    // Polar motion is taken as zero. The call yields both bodies' vectors, and only the Moon's is
    // used.
    const auto vectors = sun_moon::sun_moon_ecef_with_polar_motion(ts, 0.0, 0.0);
    if (!vectors) return std::unexpected(BodyObservationError{vectors.error()});
    return topocentric_elevation_deg(station, vectors->moon);
}

std::expected<double, BodyObservationError> sun_elevation_deg(const GeodeticObserver& station,
                                                              const time::scales::TimeScales& ts) {
    const auto vectors = sun_moon::sun_moon_ecef_with_polar_motion(ts, 0.0, 0.0);
    if (!vectors) return std::unexpected(BodyObservationError{vectors.error()});
    return topocentric_elevation_deg(station, vectors->sun);
}

std::expected<WithDeparture<SunElevationCrossing>, EventFinderError> find_sun_elevation_crossings_with_validity(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double threshold, double step,
    double tolerance, ValidityMode validity) {
    return elevation_crossings(RiseSetBody::Sun, station, start, end, threshold, step, tolerance, validity);
}

std::expected<std::vector<SunElevationCrossing>, EventFinderError> find_sun_elevation_crossings(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double threshold, double step,
    double tolerance) {
    return strict_events(find_sun_elevation_crossings_with_validity(station, start, end, threshold, step, tolerance,
                                                                    ValidityMode::Strict));
}

std::expected<WithDeparture<MoonElevationCrossing>, EventFinderError> find_moon_elevation_crossings_with_validity(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double threshold, double step,
    double tolerance, ValidityMode validity) {
    auto r = elevation_crossings(RiseSetBody::Moon, station, start, end, threshold, step, tolerance, validity);
    if (!r) return std::unexpected(r.error());
    WithDeparture<MoonElevationCrossing> out;
    out.events.reserve(r->events.size());
    for (const auto& c : r->events) {
        // Any direction other than Rising becomes Setting.
        out.events.push_back(MoonElevationCrossing{
            c.time_unix_us, c.elevation_deg,
            c.direction == events::CrossingDirection::Rising ? CrossingKind::Rising : CrossingKind::Setting});
    }
    out.first_departure = r->first_departure;
    return out;
}

std::expected<std::vector<MoonElevationCrossing>, EventFinderError> find_moon_elevation_crossings(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, double threshold, double step,
    double tolerance) {
    return strict_events(find_moon_elevation_crossings_with_validity(station, start, end, threshold, step, tolerance,
                                                                     ValidityMode::Strict));
}

// Here validity comes before step and tolerance, while the crossing searches take it last.
std::expected<WithDeparture<MoonTransit>, EventFinderError> find_moon_transits_with_validity(
    const GeodeticObserver& station, UtcInstant start, UtcInstant end, ValidityMode validity, double step,
    double tolerance) {
    WithDeparture<MoonTransit> out;
    if (!(start < end)) return out;
    // The null pointer is the kernel argument, which the Moon does not need.
    const auto r = almanac::meridian_transits_with_validity(nullptr, almanac::TransitBody::Moon, station, start, end,
                                                            validity, step, tolerance);
    if (!r) return std::unexpected(from_almanac(r.error()));
    out.events.reserve(r->events.size());
    for (const auto& e : r->events) {
        out.events.push_back(MoonTransit{e.time_unix_us, e.altitude_deg,
                                         e.kind == almanac::CulminationKind::Upper ? TransitKind::Upper
                                                                                   : TransitKind::Lower});
    }
    out.first_departure = r->first_departure;
    return out;
}

std::expected<std::vector<MoonTransit>, EventFinderError> find_moon_transits(const GeodeticObserver& station,
                                                                             UtcInstant start, UtcInstant end,
                                                                             double step, double tolerance) {
    return strict_events(find_moon_transits_with_validity(station, start, end, ValidityMode::Strict, step, tolerance));
}

}  // namespace veldrian_core::astro::bodies::rise_set
