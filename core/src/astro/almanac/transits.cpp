/*
 * Finds meridian passages by searching for zeros of the sine of the hour angle along a time axis
 * in seconds from the start instant, then works out the apparent place again at each zero and
 * sorts it into upper or lower by the sign of the cosine. The search and the second pass share one
 * slot for the first UT1 departure. An error inside the search is kept in a latch, because the
 * search function can only return a number. The strict entry point runs the same path and returns
 * just the events.
 */
#include "astro/almanac/transits.hpp"

#include <cmath>
#include <limits>

#include "astro/apparent/apparent.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::almanac {

namespace {

namespace m = veldrian_core::astro::math;
using time::eop::ValidityMode;

// Sun and Moon must be picked out first: only codes 0 to 6 agree with Planet, so the cast holds
// for what is left.
std::int32_t transit_naif_id(TransitBody body) {
    if (body == TransitBody::Sun) return 10;
    if (body == TransitBody::Moon) return 301;
    return planet_naif_id(static_cast<Planet>(body));
}

// The instant's time scales with any UT1 departure dealt with: refused
// under STRICT, recorded (first one only) under PERMISSIVE.
std::expected<TimeScales, AlmanacError> cleared_time_scales(UtcInstant instant, ValidityMode validity,
                                                            std::optional<time::DegradeReason>& slot) {
    auto ts = instant_time_scales(instant);
    if (!ts) return ts;
    if (ts->ut1_status) {
        if (validity == ValidityMode::Strict) return std::unexpected(AlmanacUt1OutsideCoverage{*ts->ut1_status});
        // The reason is copied to the slot before the reset below, which would otherwise lose it.
        if (!slot) slot = ts->ut1_status;
        ts->ut1_status.reset();
    }
    return ts;
}

// Function object for the event finder. It only borrows its pointers, so station, slot and latch
// must outlive the search, and the brace initialisation depends on this field order.
struct HourAnglePredicate {
    const spk::Spk* kernel;
    std::int32_t naif;
    const frames::transforms::GeodeticObserver* station;
    UtcInstant start;
    ValidityMode validity;
    std::optional<time::DegradeReason>* slot;
    ErrorLatch* latch;

    // NaN carries no reason, so the actual error goes into the latch, where the caller looks once
    // the search has failed.
    double fail(AlmanacError e) {
        latch_error(*latch, std::move(e));
        return std::numeric_limits<double>::quiet_NaN();
    }
    double value_at(double t) {
        const auto ts = cleared_time_scales(instant_at(start, t), validity, *slot);
        if (!ts) return fail(ts.error());
        const auto place = apparent::topocentric_apparent(naif, *station, *ts, kernel);
        if (!place) return fail(place.error());
        // The sine passes smoothly through zero at both 0 and 180 degrees, so one search finds
        // both kinds. The angle itself may jump where it wraps: from 179 to -179 degrees the sine
        // merely goes from 0.017 to -0.017.
        const double v = m::sin(place->hour_angle_deg * kDegToRad);
        if (!std::isfinite(v)) return fail(AlmanacError::finder_input("predicate", "not finite"));
        return v;
    }
};

}  // namespace

std::expected<TransitsWithValidity, AlmanacError> meridian_transits_with_validity(
    const spk::Spk* kernel, TransitBody body, const frames::transforms::GeodeticObserver& station, UtcInstant start,
    UtcInstant end, ValidityMode validity, double step, double tolerance) {
    if (auto bad = check_step_and_tolerance(step, tolerance, kTransitsMaxStepSeconds)) {
        return std::unexpected(std::move(*bad));
    }
    // The converted position is discarded; the call is made for its input checks, so a bad station
    // is refused before any search starts.
    if (const auto p = frames::transforms::geodetic_to_itrs(station.latitude_deg, station.longitude_deg,
                                                            station.altitude_km);
        !p) {
        return std::unexpected(AlmanacError::invalid_input(p.error().field, p.error().reason));
    }
    // Only the planets, codes 0 to 6, are refused here without a kernel; for Sun and Moon a null
    // kernel is passed on.
    if (static_cast<std::uint8_t>(body) < 7 && kernel == nullptr) return std::unexpected(AlmanacSpkRequired{});
    const std::int32_t naif = transit_naif_id(body);
    const auto span = span_seconds(start, end);
    if (!span) return std::unexpected(span.error());
    const auto finder = events::EventFinder::create(0.0, *span, step, tolerance);
    if (!finder) return std::unexpected(AlmanacError(finder.error()));

    TransitsWithValidity out;
    ErrorLatch latch;
    HourAnglePredicate predicate{kernel, naif, &station, start, validity, &out.first_departure, &latch};
    const auto crossings = finder->find_crossings_ref(predicate, 0.0);
    if (!crossings) return std::unexpected(latched_or_finder(latch, crossings.error()));
    for (const auto& c : *crossings) {
        const UtcInstant instant = instant_at(start, c.t_seconds);
        // The search yields only times, so scales and place are computed again here. Using the
        // same slot keeps a departure already recorded during the search.
        const auto ts = cleared_time_scales(instant, validity, out.first_departure);
        if (!ts) return std::unexpected(ts.error());
        const auto place = apparent::topocentric_apparent(naif, station, *ts, kernel);
        if (!place) return std::unexpected(place.error());
        const double cosine = m::cos(place->hour_angle_deg * kDegToRad);
        // Near a zero of the sine the cosine is close to 1 or -1: an hour angle of 0.001 degrees
        // is an upper transit, 179.999 a lower one. A cosine of exactly zero adds no event.
        if (cosine > 0.0) {
            out.events.push_back(CulminationEvent{instant, place->elevation_deg, CulminationKind::Upper});
        } else if (cosine < 0.0) {
            out.events.push_back(CulminationEvent{instant, place->elevation_deg, CulminationKind::Lower});
        }
    }
    return out;
}

std::expected<std::vector<CulminationEvent>, AlmanacError> meridian_transits(
    const spk::Spk* kernel, TransitBody body, const frames::transforms::GeodeticObserver& station, UtcInstant start,
    UtcInstant end, double step, double tolerance) {
    // Under Strict a departure comes back as an error, so dropping first_departure here loses
    // nothing.
    auto r = meridian_transits_with_validity(kernel, body, station, start, end, ValidityMode::Strict, step, tolerance);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->events);
}

}  // namespace veldrian_core::astro::almanac
