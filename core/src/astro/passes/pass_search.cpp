/*
 * Finds the passes of a satellite over a station by sampling elevation minus mask across a window
 * and locating its sign changes. The configuration is validated, a sampling step is derived from
 * the orbit, crossings are searched in chunks and refined by bisection, and each rising and
 * falling pair becomes a pass with its culmination. Times are integer microsecond offsets from the
 * window start, turned into seconds for the event finder. The samples of one search share a
 * ValidityGate, which must be read again after the search because a refused sample looks like an
 * elevation of -90.
 */
#include "astro/passes/pass_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "astro/events/root.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/passes/chunks.hpp"
#include "astro/math/elementary.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::astro::passes {

namespace ev = veldrian_core::astro::events;
namespace m = veldrian_core::astro::math;
using namespace offsets;

namespace {

// Multiplied by 1e6 this gives 9.223372036854e18, just under the 64-bit limit of about
// 9.2233720368548e18, so a step or tolerance within it still fits.
constexpr double kMaxSeconds = 9223372036854.0;  // the largest whole-second count of 64-bit microseconds
constexpr double kEarthMuKm3S2 = 398600.4418;
constexpr double kEarthRotationRadS = 7.2921151467e-5;

UtcInstant shifted(UtcInstant base, std::int64_t offset_us) noexcept { return UtcInstant{sat_add(base.unix_us, offset_us)}; }

// A UT1 refusal keeps its reason. Whatever else the finder reports is passed on as invalid input
// with the finder's own field and reason.
PassError pass_error_of(const ev::EventFinderError& e) {
    if (e.variant == ev::EventFinderError::Variant::Ut1OutsideCoverage)
        return PassError::ut1_outside_coverage(e.ut1_reason);
    return PassError::invalid_input(e.field, e.reason);
}

// The sampling step: the caller's step capped by the orbit's period and by
// a quarter of a zenith pass, each cap only when its inputs make sense.
std::int64_t sampling_step_us(const sgp4::Satellite& satellite, const GroundStation& station, double mask_deg,
                              std::int64_t coarse_step_us) {
    std::int64_t step = coarse_step_us;
    // SGP4 keeps mean motion in radians per minute, so this is radians per second: 0.066 becomes
    // 0.0011.
    const double n = satellite.record().no_kozai / 60.0;
    const double e = satellite.record().ecco;
    // Written as a negated conjunction so that a NaN also lands here. Without a usable closed
    // orbit the caller's step is used as it is.
    if (!(n > 0.0 && std::isfinite(n) && e >= 0.0 && e < 1.0)) return std::max<std::int64_t>(1, step);
    // The angular rate at perigee, the fastest point of the orbit: n * sqrt(1 + e) / (1 - e)^1.5.
    // For a circular orbit it equals n.
    const double u = n * std::sqrt(1.0 + e) / m::pow(1.0 - e, 1.5);
    if (!(u > 0.0 && std::isfinite(u))) return std::max<std::int64_t>(1, step);
    // The time of one full turn at the perigee rate, hence shorter than the true period of an
    // eccentric orbit. Below 12 hours it is cut into 360 steps, otherwise into 48: 5400 s gives a
    // step of 15 s, and 86400 s gives 1800 s.
    const double period = 2.0 * std::numbers::pi / u;
    const double divisor = period < 43200.0 ? 360.0 : 48.0;
    step = std::min(step, sat_i64(std::round((period / divisor) * 1e6)));

    const auto site = frames::transforms::geodetic_to_itrs(station.latitude_deg, station.longitude_deg,
                                                           station.altitude_m / 1000.0);
    // If the site cannot be computed, the cap from the period stands alone.
    if (site) {
        const auto& p = *site;
        const double r_s = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // Perigee radius in kilometres: Kepler's third law gives the semi-major axis from n, and
        // (1 - e) scales it down to perigee.
        const double r_p = (1.0 - e) * m::cbrt(kEarthMuKm3S2 / (n * n));
        const double mask = mask_deg * std::numbers::pi / 180.0;
        const double q = r_s / r_p;
        // The triangle of Earth's centre, station and satellite needs the satellite farther out
        // than the station and a mask below the zenith. The comparisons are false for NaN, so bad
        // values skip this cap.
        if (r_s > 0.0 && std::isfinite(r_s) && r_p > 0.0 && std::isfinite(r_p) && r_p > r_s && std::isfinite(mask) &&
            mask < std::numbers::pi / 2.0 && std::isfinite(q) && q < 1.0) {
            const double c = m::cos(mask);
            const double s = m::sin(mask);
            const double disc = 1.0 - q * q * c * c;
            if (disc >= 0.0) {
                // lambda is the angle at Earth's centre between the station and a satellite
                // standing exactly on the mask. With a mask of 0 the cosine reduces to q, so q =
                // 0.941 gives about 0.345 rad. The clamp keeps rounding from pushing the argument
                // outside the domain of acos.
                const double lambda = m::acos(std::clamp(q * c * c + s * std::sqrt(disc), -1.0, 1.0));
                if (lambda > 0.0 && std::isfinite(lambda)) {
                    // Adding the station's own rotation speed to the perigee rate gives a high
                    // relative rate, so the estimated pass is short and the cap errs towards finer
                    // sampling.
                    const double omega =
                        u + std::fabs(m::cos(station.latitude_deg * std::numbers::pi / 180.0)) * kEarthRotationRadS;
                    // An overhead pass sweeps 2 * lambda, and a quarter of its duration is the
                    // cap. A mask of 80 degrees with q = 0.941 gives lambda of about 0.0104 rad;
                    // at 0.0012 rad/s that is 17.3 s, so the cap is about 4.3 s.
                    const std::int64_t cap =
                        std::max<std::int64_t>(1, sat_i64(std::floor((2.0 * lambda / omega) * 0.25 * 1e6)));
                    step = std::min(step, cap);
                }
            }
        }
    }
    // At least one microsecond, because later code divides by the step.
    return std::max<std::int64_t>(1, step);
}

}  // namespace

std::optional<double> SharedGridFrames::elevation(const sgp4::Satellite& satellite, UtcInstant instant,
                                                  const GroundStation& station, ValidityGate& gate) {
    constexpr double kBelowEverything = -90.0;
    const std::int64_t offset = sat_sub(instant.unix_us, start_.unix_us);
    // No value means that the instant is off this grid, which differs from the -90 of a failed
    // sample. With a step of 15000000, offset 30000000 is served and 30000001 is not.
    if (offset < 0 || offset % step_us_ != 0) return std::nullopt;
    // The order of `elevation_at`: the state, then the instant's scales
    // through the gate, then the look angle.
    const auto state = sgp4_state_at(satellite, instant);
    if (!state) return kBelowEverything;
    // The conversion and rotations are computed when an offset is first seen and reused by later
    // satellites. A failed conversion is remembered too and not tried again.
    auto [it, added] = entries_.try_emplace(offset);
    Entry& entry = it->second;
    if (added) {
        if (auto ts = time_scales_from_instant(instant)) {
            entry.converted = true;
            // The status is saved before it is cleared, because the entry outlives one search
            // while each search has its own gate.
            entry.ut1_status = ts->ut1_status;
            ts->ut1_status.reset();
            entry.time_scales = *ts;
            entry.rotations = frames::transforms::teme_topocentric_rotations_unchecked(entry.time_scales);
        }
    }
    if (!entry.converted) return kBelowEverything;
    // Recorded on every use and not just when the entry is created; otherwise a later satellite
    // reading a cached entry would miss the degradation.
    if (gate.record(entry.ut1_status)) return kBelowEverything;
    const auto angle = look_angle_with_rotations(entry.time_scales, entry.rotations, *state, station);
    return angle ? angle->elevation_deg : kBelowEverything;
}

// The function given to the crossing finder: positive above the mask, zero on it, negative below.
double PassSearch::value_at(double t_seconds) const {
    return elevation(shifted(start, micros_floor(t_seconds))) - elevation_mask_deg;
}

std::optional<UtcInstant> PassSearch::refine_mask_crossing_in_offsets(std::int64_t a, std::int64_t b) const {
    if (a == b) return std::nullopt;
    const UtcInstant low = shifted(start, a);
    const UtcInstant high = shifted(start, b);
    const double da = elevation(low) - elevation_mask_deg;
    const double db = elevation(high) - elevation_mask_deg;
    // Zero counts as above. Ends of -0.4 and 0.0 bracket a crossing, while 0.0 and 3.0 do not, and
    // the caller then has to try another interval.
    if (!std::isfinite(da) || !std::isfinite(db) || (da >= 0.0) == (db >= 0.0)) return std::nullopt;
    const std::int64_t tol = tolerance_us;
    auto refined = ev::bisect_crossing_until(
        low, high, [&](UtcInstant t) { return elevation(t) - elevation_mask_deg; }, ev::midpoint_instant,
        [tol](UtcInstant lo, UtcInstant hi) {
            // The width is taken as an absolute value, so the stop test works whichever end is
            // later.
            const std::int64_t width = sat_sub(hi.unix_us, lo.unix_us);
            return (width < 0 ? sat_sub(0, width) : width) <= tol;
        });
    if (!refined) return std::nullopt;
    return *refined;
}

std::expected<std::vector<ev::CrossingEvent>, ev::EventFinderError> find_crossings_in_offsets(
    PassSearch& search, std::int64_t start_offset_us, std::int64_t end_offset_us, double step_seconds,
    double tolerance_seconds) {
    auto finder = ev::EventFinder::create(static_cast<double>(start_offset_us) / 1e6,
                                          static_cast<double>(end_offset_us) / 1e6, step_seconds, tolerance_seconds);
    if (!finder) return std::unexpected(finder.error());
    // The threshold is 0.0 because value_at has already subtracted the mask.
    return finder->find_crossings_ref(search, 0.0);
}

namespace {

// Gives the finder elevation without the mask, with t counted from `origin` instead of the window
// start. The search is borrowed and must outlive this object.
struct RawElevation {
    const PassSearch* search;
    UtcInstant origin;
    double value_at(double t) const { return search->elevation(shifted(origin, micros_floor(t))); }
};

}  // namespace

// Event times in the result are seconds after `origin`; culmination passes the start of the pass
// there and must add it back.
std::expected<std::vector<ev::ExtremumEvent>, ev::EventFinderError> find_extrema_in_offsets(
    const PassSearch& search, UtcInstant origin, std::int64_t start_offset_us, std::int64_t end_offset_us,
    double step_seconds, double tolerance_seconds) {
    auto finder = ev::EventFinder::create(static_cast<double>(start_offset_us) / 1e6,
                                          static_cast<double>(end_offset_us) / 1e6, step_seconds, tolerance_seconds);
    if (!finder) return std::unexpected(finder.error());
    RawElevation predicate{&search, origin};
    return finder->find_extrema_ref(predicate);
}

// The slope in degrees per second, as a central difference over 2h: 10.0 one second before and
// 10.4 one second after give 0.2. Near an edge of [lo, hi] it becomes one-sided, so no sample is
// taken outside the window.
double elevation_rate(const PassSearch& search, UtcInstant t, std::int64_t h, UtcInstant lo, UtcInstant hi) {
    const UtcInstant plus = shifted(t, h);
    const UtcInstant minus{sat_sub(t.unix_us, h)};
    const bool below = minus < lo;
    const bool above = plus > hi;
    // The window is shorter than h on both sides of t, so the slope over the whole window is used.
    // A window of no length returns 0 to avoid dividing by zero.
    if (below && above) {
        if (hi <= lo) return 0.0;
        return (search.elevation(hi) - search.elevation(lo)) /
               (static_cast<double>(sat_sub(hi.unix_us, lo.unix_us)) / 1e6);
    }
    if (below) return (search.elevation(plus) - search.elevation(t)) / (static_cast<double>(h) / 1e6);
    if (above) return (search.elevation(t) - search.elevation(minus)) / (static_cast<double>(h) / 1e6);
    return (search.elevation(plus) - search.elevation(minus)) / (static_cast<double>(sat_mul(2, h)) / 1e6);
}

std::optional<std::pair<UtcInstant, double>> refine_culmination_rate_zero(const PassSearch& search, UtcInstant a,
                                                                         UtcInstant b, std::int64_t tolerance_us,
                                                                         UtcInstant window_start,
                                                                         UtcInstant window_end) {
    if (a >= b) return std::nullopt;
    // A quarter of the interval, held between 1 microsecond and 1 second: a 2 s interval uses 0.5
    // s, a 15 s one uses 1 s.
    const std::int64_t h = std::clamp<std::int64_t>(sat_sub(b.unix_us, a.unix_us) / 4, 1, 1'000'000);
    auto rate = [&](UtcInstant t) { return elevation_rate(search, t, h, window_start, window_end); };
    const double ra = rate(a);
    const double rb = rate(b);
    // The elevation must be rising at a and falling at b, so that the zero found between them
    // belongs to a maximum and not a minimum.
    if (!std::isfinite(ra) || !std::isfinite(rb) || !(ra > 0.0) || !(rb < 0.0)) return std::nullopt;
    auto zero = ev::bisect_crossing_until(a, b, rate, ev::midpoint_instant, [tolerance_us](UtcInstant lo, UtcInstant hi) {
        const std::int64_t width = sat_sub(hi.unix_us, lo.unix_us);
        return (width < 0 ? sat_sub(0, width) : width) <= tolerance_us;
    });
    if (!zero) return std::nullopt;
    return std::pair{*zero, search.elevation(*zero)};
}

namespace {

// The culmination of the pass [aos, los]: the highest sampled maximum,
// refined to the zero of the elevation rate when that lands beside it.
std::expected<std::pair<UtcInstant, double>, PassError> culmination(const PassSearch& search, UtcInstant aos,
                                                                    UtcInstant los) {
    if (los <= aos) return std::pair{aos, search.elevation(aos)};
    const std::int64_t y = sat_sub(los.unix_us, aos.unix_us);
    const double e_aos = search.elevation(aos);
    const double e_los = search.elevation(los);
    // The higher end is the starting candidate, with a tie going to aos. It remains the answer
    // when elevation just climbs or falls throughout the pass and has no interior maximum.
    std::pair<UtcInstant, double> best = e_aos >= e_los ? std::pair{aos, e_aos} : std::pair{los, e_los};
    // No more than a quarter of the pass, so that a short pass still gets several samples: a 20 s
    // pass with a 15 s search step is sampled every 5 s.
    const std::int64_t z = std::max<std::int64_t>(1, std::min(search.step_us, std::max<std::int64_t>(1, y / 4)));
    const double z_seconds = static_cast<double>(z) / 1e6;
    const double tolerance_seconds = static_cast<double>(search.tolerance_us) / 1e6;
    auto maxima = chunked_search(
        y, z,
        [&](std::int64_t a, std::int64_t b) {
            return find_extrema_in_offsets(search, aos, a, b, z_seconds, tolerance_seconds);
        },
        [](const ev::ExtremumEvent&, std::int64_t, bool) { return true; });
    if (!maxima) return std::unexpected(pass_error_of(maxima.error()));

    std::optional<std::pair<UtcInstant, UtcInstant>> bracket;
    for (const ev::ExtremumEvent& event : *maxima) {
        if (event.kind != ev::ExtremumKind::Maximum) continue;
        const UtcInstant at = shifted(aos, micros_floor(event.t_seconds));
        const double e = search.elevation(at);
        if (!(e > best.second)) continue;
        best = {at, e};
        // The bracket must belong to the current best maximum, so the one left by a lower maximum
        // is dropped even if no new one can be formed.
        bracket.reset();
        if (!std::isfinite(event.t_seconds)) continue;
        // Snaps the maximum to the nearest sample and takes one step to each side. With z = 5 s
        // and y = 20 s, a maximum at 11.2 s gives k = 10 s and the bracket 5 s to 15 s. A maximum
        // snapped to either end gets no bracket.
        const std::int64_t k =
            std::clamp<std::int64_t>(sat_mul(sat_i64(std::round(event.t_seconds / z_seconds)), z), 0, y);
        const std::int64_t k_high = std::min(y, sat_add(k, z));
        if (k > 0 && k < y && sat_sub(k, z) < k_high) {
            bracket = std::pair{shifted(aos, sat_sub(k, z)), shifted(aos, k_high)};
        }
    }
    if (bracket) {
        // The whole pass is tried first, but its zero counts only inside the bracket, since a pass
        // with several maxima may lead the bisection to a different one. Next comes the bracket
        // itself, and failing that the sampled maximum.
        const auto whole = refine_culmination_rate_zero(search, aos, los, search.tolerance_us, search.start, search.end);
        if (whole && whole->first >= bracket->first && whole->first <= bracket->second) return *whole;
        const auto local = refine_culmination_rate_zero(search, bracket->first, bracket->second, search.tolerance_us,
                                                        search.start, search.end);
        if (local) return *local;
    }
    return best;
}

}  // namespace

std::expected<std::vector<SatellitePass>, PassError> find_passes_for_satellite_gated(
    const sgp4::Satellite& satellite, const GroundStation& station, UtcInstant start, UtcInstant end,
    const ValidatedPassConfig& config, ValidityGate& gate, std::vector<SharedGridFrames>* fleet) {
    std::vector<SatellitePass> passes;
    // An empty or reversed window is a success with no passes, returned before the gate records
    // anything.
    if (end <= start) return passes;
    std::int64_t span = 0;
    if (__builtin_sub_overflow(end.unix_us, start.unix_us, &span)) {
        return std::unexpected(PassError::invalid_input(
            "time window", "span between start_time and end_time exceeds the representable range"));
    }
    // Tests both ends before sampling, so a Strict refusal there is reported at once. A bound that
    // fails to convert is passed over here; its samples read as -90.
    for (const UtcInstant bound : {start, end}) {
        const auto ts = time_scales_from_instant(bound);
        if (ts && gate.record(ts->ut1_status)) return std::unexpected(PassError::ut1_outside_coverage(*gate.strict));
    }

    const double mask = config.elevation_mask_deg;
    const std::int64_t step = sampling_step_us(satellite, station, mask, config.coarse_step_us);
    PassSearch search{&satellite, &gate, station, start, end, step, config.time_tolerance_us, mask};
    const auto recent = std::make_unique<RecentElevations>();
    // The search borrows this pointer, and the unique_ptr keeps the object alive until the
    // function returns.
    search.recent = recent.get();
    if (fleet != nullptr) {
        auto grid = std::find_if(fleet->begin(), fleet->end(),
                                 [&](const SharedGridFrames& g) { return g.serves(start, step); });
        // A grid is shared by satellites with equal start and step; another step adds a new grid.
        // Adding one may move the vector's elements, so the pointer is taken afresh for each
        // search and not kept between them.
        search.shared = grid != fleet->end() ? &*grid : &fleet->emplace_back(start, step);
    }
    const double step_seconds = static_cast<double>(step) / 1e6;
    const double tolerance_seconds = static_cast<double>(config.time_tolerance_us) / 1e6;

    // An event exactly on the mask near a seam is kept only where the
    // elevation leaves the mask the way the event says (or never leaves).
    auto keep_on_mask = [&](const ev::CrossingEvent& event, std::int64_t l_end, bool last) {
        // Events off the mask, and those in the last chunk, are kept without further sampling.
        if (last || event.value - event.threshold != 0.0) return true;
        std::int64_t x = sat_i64(std::round(event.t_seconds * 1e6));
        // Walks the samples up to the end of this chunk. If one of them leaves the mask, the chunk
        // itself saw the departure and the event stands.
        for (; x <= l_end; x = sat_add(x, step)) {
            interrupt::poll();
            if (search.elevation(shifted(start, x)) - mask != 0.0) return true;
            // At the integer limit x can no longer advance, so the loop must end here.
            if (x == kI64Max) break;
        }
        for (; x <= span; x = sat_add(x, step)) {
            interrupt::poll();
            const double d = search.elevation(shifted(start, x)) - mask;
            // Beyond the chunk the sign of the first departure decides: a rising event followed by
            // -0.3 is dropped, one followed by +0.3 is kept.
            if (d != 0.0) return event.direction == ev::CrossingDirection::Rising ? d > 0.0 : d < 0.0;
            if (x == kI64Max) break;
        }
        return true;
    };
    auto crossings = chunked_search(
        span, step,
        [&](std::int64_t a, std::int64_t b) {
            return find_crossings_in_offsets(search, a, b, step_seconds, tolerance_seconds);
        },
        keep_on_mask);
    if (!crossings) return std::unexpected(pass_error_of(crossings.error()));

    const double d0 = search.elevation(start) - mask;
    bool in_pass = d0 > 0.0;
    // A start exactly on the mask has no sign, so the first event decides. Rising at time zero
    // means that the pass begins now; falling later means that the satellite was above in between.
    if (d0 == 0.0 && !crossings->empty()) {
        const ev::CrossingEvent& first = crossings->front();
        in_pass = (first.direction == ev::CrossingDirection::Rising && first.t_seconds == 0.0) ||
                  (first.direction == ev::CrossingDirection::Falling && first.t_seconds > 0.0);
    }
    // A pass already under way at the window start is given that start as its beginning.
    UtcInstant aos = start;
    for (const ev::CrossingEvent& event : *crossings) {
        interrupt::poll();
        const std::int64_t u = micros_floor(event.t_seconds);
        // Rounds the event down to its sampling cell: with a step of 15 s, an event at 37 s gives
        // the cell 30 s to 45 s.
        std::int64_t v = std::clamp<std::int64_t>(u, 0, span) / step * step;
        // An event at the very end would give an empty cell, so the last real one is used: for a
        // span of 60 s and a step of 15 s, v goes from 60 s back to 45 s.
        if (v >= span) v = ((span - 1) / step) * step;
        std::int64_t b = std::min(span, sat_add(v, step));
        if (v >= 1 && b == v) {
            v = sat_sub(v, step);
            b = std::min(span, sat_add(v, step));
        }
        std::optional<UtcInstant> instant = search.refine_mask_crossing_in_offsets(v, b);
        // An event on a cell boundary may have its sign change in the cell before. If neither cell
        // brackets a crossing, the finder's own time is used.
        if (!instant && sat_sub(v, step) < v) instant = search.refine_mask_crossing_in_offsets(sat_sub(v, step), v);
        const UtcInstant at = instant.value_or(shifted(start, u));
        if (event.direction == ev::CrossingDirection::Rising) {
            // A repeated rising event keeps the earlier start, and a falling event outside a pass
            // is ignored.
            if (!in_pass) aos = at;
            in_pass = true;
        } else if (in_pass) {
            auto top = culmination(search, aos, at);
            if (!top) return std::unexpected(top.error());
            passes.push_back({aos, at, top->first, top->second});
            in_pass = false;
        }
    }
    // A pass is added at its falling event, so one still open at the window end is not in the
    // list.
    return passes;
}

namespace {

std::expected<ValidatedPassConfig, PassError> validated_pass_config(const GroundStation& station,
                                                                    const PassSearchConfig& config) {
    auto invalid = [](const char* field, const char* reason) {
        return std::unexpected(PassError::invalid_input(field, reason));
    };
    if (auto f = station_failure(station)) return invalid(f->field, f->reason);
    const double mask = config.elevation_mask_deg;
    if (!std::isfinite(mask)) return invalid("elevation_mask_deg", "not finite");
    if (std::fabs(mask) > 90.0) return invalid("elevation_mask_deg", "out of range");
    const double step = config.coarse_step_seconds;
    if (!std::isfinite(step)) return invalid("coarse_step_seconds", "not finite");
    if (step <= 0.0) return invalid("coarse_step_seconds", "not positive");
    if (step > kMaxSeconds) return invalid("coarse_step_seconds", "out of range");
    const std::int64_t step_us = sat_i64(std::round(step * 1e6));
    // A positive step can still round to zero microseconds, as 4e-7 s does, and is rejected
    // because the step is a divisor. A tolerance that small is raised to 1 microsecond instead.
    if (step_us == 0) return invalid("coarse_step_seconds", "not positive");
    const double tolerance = config.time_tolerance_seconds;
    if (!std::isfinite(tolerance)) return invalid("time_tolerance_seconds", "not finite");
    if (tolerance <= 0.0) return invalid("time_tolerance_seconds", "not positive");
    if (tolerance > kMaxSeconds) return invalid("time_tolerance_seconds", "out of range");
    const std::int64_t tolerance_us = std::max<std::int64_t>(1, sat_i64(std::round(tolerance * 1e6)));
    return ValidatedPassConfig{mask, step_us, tolerance_us};
}

std::expected<Validated<std::vector<SatellitePass>>, PassError> checked_search(
    const sgp4::Satellite& satellite, const GroundStation& station, UtcInstant start, UtcInstant end,
    const PassSearchConfig& config, ValidityMode mode, std::vector<SharedGridFrames>* fleet) {
    const auto validated = validated_pass_config(station, config);
    if (!validated) return std::unexpected(validated.error());
    ValidityGate gate{mode, std::nullopt, std::nullopt};
    auto passes = find_passes_for_satellite_gated(satellite, station, start, end, *validated, gate, fleet);
    if (!passes) return std::unexpected(passes.error());
    // Samples refused under Strict were read as -90 and the search carried on, so its passes
    // cannot stand for the real elevation. Any recorded refusal replaces them with the error.
    if (gate.strict) return std::unexpected(PassError::ut1_outside_coverage(*gate.strict));
    return Validated<std::vector<SatellitePass>>{std::move(*passes), gate.permissive};
}

}  // namespace

std::expected<Validated<std::vector<SatellitePass>>, PassError> find_passes_for_satellite_with_validity(
    const sgp4::Satellite& satellite, const GroundStation& station, UtcInstant start, UtcInstant end,
    const PassSearchConfig& config, ValidityMode mode) {
    return checked_search(satellite, station, start, end, config, mode, nullptr);
}

// Result i belongs to satellites[i], and an error for one satellite does not stop the others. Each
// has its own gate, while the grids are shared so that common sample instants are converted once.
std::vector<std::expected<std::vector<SatellitePass>, PassError>> find_passes_for_satellites(
    std::span<const sgp4::Satellite> satellites, const GroundStation& station, UtcInstant start, UtcInstant end,
    const PassSearchConfig& config) {
    std::vector<SharedGridFrames> grids;
    std::vector<std::expected<std::vector<SatellitePass>, PassError>> out;
    out.reserve(satellites.size());
    for (const sgp4::Satellite& satellite : satellites) {
        auto passes = checked_search(satellite, station, start, end, config, ValidityMode::Strict, &grids);
        if (passes) {
            out.emplace_back(std::move(passes->value));
        } else {
            out.emplace_back(std::unexpected(passes.error()));
        }
    }
    return out;
}

std::expected<std::vector<SatellitePass>, PassError> find_passes_for_satellite(const sgp4::Satellite& satellite,
                                                                               const GroundStation& station,
                                                                               UtcInstant start, UtcInstant end,
                                                                               const PassSearchConfig& config) {
    auto passes =
        find_passes_for_satellite_with_validity(satellite, station, start, end, config, ValidityMode::Strict);
    if (!passes) return std::unexpected(passes.error());
    return std::move(passes->value);
}

// Uses the same validation and step as the search itself, so the extent describes its sampling
// grid. An invalid configuration, an empty window or an overflowing span gives no value.
std::optional<PassSearchExtent> pass_search_extent(const sgp4::Satellite& satellite, const GroundStation& station,
                                                   UtcInstant start, UtcInstant end, const PassSearchConfig& config) {
    const auto validated = validated_pass_config(station, config);
    std::int64_t span = 0;
    if (!validated || end <= start || __builtin_sub_overflow(end.unix_us, start.unix_us, &span)) return std::nullopt;
    const std::int64_t step = sampling_step_us(satellite, station, validated->elevation_mask_deg,
                                               validated->coarse_step_us);
    // Counts the grid points including the one at offset zero: a span of 60 s with a step of 15 s
    // gives 5.
    return PassSearchExtent{step, span / step + 1};
}

}  // namespace veldrian_core::astro::passes
