/*
 * Expresses each kind of event as an angle that must reach a target, and leaves the root finding
 * to the shared crossing search. Seasons follow the Sun's longitude, Moon phases the Moon minus
 * the Sun, and planetary events the planet minus the Sun. The first two share quarter_events,
 * which turns the index of the target into the event kind. Bodies are NAIF codes: 10 is the Sun
 * and 301 the Moon.
 */
#include "astro/almanac/longitude_events.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace veldrian_core::astro::almanac {

namespace {

// The order must match the values of SeasonKind and MoonPhaseKind, because the index is cast to
// the kind: index 2, 180°, is SeptemberEquinox or Full.
constexpr std::array<double, 4> kQuarterTargets{0.0, 90.0, 180.0, 270.0};

// fmod keeps the sign of its argument, so -30 stays -30 until the turn is added and gives 330.
double reduce_360(double x) {
    double r = std::fmod(x, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

std::expected<double, AlmanacError> longitude(const spk::Spk* kernel, std::int32_t body, UtcInstant instant) {
    const auto e = body_ecliptic(kernel, body, instant);
    if (!e) return std::unexpected(e.error());
    return e->first;
}

// Four quarter targets, events of kind K(target index), stably sorted.
template <typename Event, typename Kind>
std::expected<std::vector<Event>, AlmanacError> quarter_events(UtcInstant start, UtcInstant end, const AngleFn& angle,
                                                               double step, double tolerance, double max_step) {
    // Checked ahead of the search, so a bad step or tolerance is reported as invalid almanac input
    // and not by the finder.
    if (auto bad = check_step_and_tolerance(step, tolerance, max_step)) return std::unexpected(std::move(*bad));
    const auto found = find_angle_crossing_times_for_targets(start, end, angle, step, tolerance, kQuarterTargets);
    if (!found) return std::unexpected(found.error());
    std::vector<Event> out;
    for (std::size_t k = 0; k < found->size(); ++k) {
        for (const UtcInstant instant : (*found)[k]) out.push_back(Event{instant, static_cast<Kind>(k)});
    }
    // The results arrive grouped by target, so they are merged into time order here; events at the
    // same microsecond keep target order.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(),
                     [](const Event& a, const Event& b) { return a.time_unix_us < b.time_unix_us; });
    return out;
}

}  // namespace

// With the Moon at 10° and the Sun at 350° the difference is -340°, reduced to 20°. If both
// longitudes fail, the Moon's error is returned.
std::expected<double, AlmanacError> moon_phase_deg(const spk::Spk* kernel, UtcInstant instant) {
    const auto moon = longitude(kernel, 301, instant);
    if (!moon) return moon;
    const auto sun = longitude(kernel, 10, instant);
    if (!sun) return sun;
    return reduce_360(*moon - *sun);
}

// The raw difference can jump by 360° when either longitude wraps. The search is not disturbed,
// because it only looks at the sine and cosine of the angle.
std::expected<double, AlmanacError> planet_sun_delta_deg(const spk::Spk* kernel, std::int32_t naif_id,
                                                         UtcInstant instant) {
    const auto body = longitude(kernel, naif_id, instant);
    if (!body) return body;
    const auto sun = longitude(kernel, 10, instant);
    if (!sun) return sun;
    return *body - *sun;
}

std::expected<std::vector<SeasonEvent>, AlmanacError> seasons(const spk::Spk* kernel, UtcInstant start,
                                                              UtcInstant end, double step, double tolerance) {
    const AngleFn angle = [kernel](UtcInstant instant) { return longitude(kernel, 10, instant); };
    return quarter_events<SeasonEvent, SeasonKind>(start, end, angle, step, tolerance, kSeasonsMaxStepSeconds);
}

std::expected<std::vector<MoonPhaseEvent>, AlmanacError> moon_phases(const spk::Spk* kernel, UtcInstant start,
                                                                     UtcInstant end, double step, double tolerance) {
    const AngleFn angle = [kernel](UtcInstant instant) { return moon_phase_deg(kernel, instant); };
    return quarter_events<MoonPhaseEvent, MoonPhaseKind>(start, end, angle, step, tolerance,
                                                         kMoonPhasesMaxStepSeconds);
}

std::expected<std::vector<PlanetaryEvent>, AlmanacError> planetary_events(const spk::Spk* kernel, Planet planet,
                                                                          PlanetaryEventKind kind, UtcInstant start,
                                                                          UtcInstant end, double step,
                                                                          double tolerance) {
    // The order of these checks decides which error a call with several faults gets: step and
    // tolerance, then the missing kernel, then the opposition of an inferior planet.
    if (auto bad = check_step_and_tolerance(step, tolerance, kPlanetaryMaxStepSeconds)) {
        return std::unexpected(std::move(*bad));
    }
    if (kernel == nullptr) return std::unexpected(AlmanacSpkRequired{});
    if (kind == PlanetaryEventKind::Opposition && is_inferior(planet)) {
        return std::unexpected(AlmanacInferiorPlanetOpposition{});
    }
    const std::int32_t naif = planet_naif_id(planet);
    // For Mercury and Venus the 0° target covers inferior and superior conjunctions alike, and the
    // event does not tell them apart.
    const double target = kind == PlanetaryEventKind::Opposition ? 180.0 : 0.0;
    const AngleFn angle = [kernel, naif](UtcInstant instant) { return planet_sun_delta_deg(kernel, naif, instant); };
    const auto instants = find_angle_crossing_times(start, end, angle, step, tolerance, target);
    if (!instants) return std::unexpected(instants.error());
    std::vector<PlanetaryEvent> out;
    out.reserve(instants->size());
    for (const UtcInstant instant : *instants) {
        // The elongation is computed again at the reported, rounded instant, so it is close to the
        // target but seldom equal to it. A conjunction that lands at -0.0001° is stored as
        // 359.9999°, not as a small negative number.
        const auto body = longitude(kernel, naif, instant);
        if (!body) return std::unexpected(body.error());
        const auto sun = longitude(kernel, 10, instant);
        if (!sun) return std::unexpected(sun.error());
        out.push_back(PlanetaryEvent{instant, reduce_360(*body - *sun), planet, kind});
    }
    return out;
}

}  // namespace veldrian_core::astro::almanac
