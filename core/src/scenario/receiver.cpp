/*
 * Turns a scenario's receiver description into Earth-fixed truth for one receive time, and the
 * same time into the calendar and weather values the satellite model reads. Positions pass through
 * the frame service, which works in degrees and kilometres, while the scenario side works in
 * radians and metres, so conversions sit on both sides of its calls. Conversion failures come back
 * as FrameConversion errors. No state is kept here; the receiver clock passed by the caller is the
 * one thing that advances.
 */
#include "scenario/receiver.hpp"

#include <cmath>
#include <cstdint>

#include "astro/frames/errors.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/civil.hpp"

namespace veldrian_core::scenario {

namespace {

namespace tf = astro::frames::transforms;
using astro::frames::FrameTransformError;

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

std::unexpected<ScenarioError> frame_failure(std::string text) {
    return std::unexpected(ScenarioError{scenario_error::FrameConversion{std::move(text)}});
}

std::unexpected<ScenarioError> transform_failure(const char* field, const char* reason) {
    return frame_failure(FrameTransformError::invalid_input(field, reason).display());
}

}  // namespace

std::expected<std::array<double, 3>, ScenarioError> scenario_position_ecef_m(const ScenarioGeodeticPosition& p) {
    auto g = p.to_wgs84();
    if (!g) return std::unexpected(std::move(g.error()));
    auto km = tf::geodetic_to_itrs(g->lat_rad * kRadToDeg, g->lon_rad * kRadToDeg, g->height_m / 1000.0);
    if (!km) return frame_failure(km.error().display());
    const std::array<double, 3> m = {(*km)[0] * 1000.0, (*km)[1] * 1000.0, (*km)[2] * 1000.0};
    constexpr const char* kAxes[] = {"x_m", "y_m", "z_m"};
    // Finite kilometres can still overflow when scaled to metres, so the test runs on the scaled
    // values and names the first bad axis.
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(m[i])) return transform_failure(kAxes[i], "must be finite");
    }
    return m;
}

std::expected<SyntheticReceiverTruth, ScenarioError> receiver_state(const Scenario& scenario,
                                                                    ClockSynth& receiver_clock, double t) {
    // Waypoint offsets and the clock both count from the scenario start, not from J2000.
    const double elapsed = t - scenario.epochs.start_j2000_s;
    SyntheticReceiverTruth truth;
    truth.t_rx_j2000_s = t;
    if (const auto* fixed = std::get_if<receiver::StaticGeodetic>(&scenario.receiver)) {
        auto position = scenario_position_ecef_m(fixed->position);
        if (!position) return std::unexpected(std::move(position.error()));
        truth.position_ecef_m = *position;
    } else {
        const auto& w = std::get<receiver::KinematicWaypoints>(scenario.receiver).waypoints;
        // Needs at least two waypoints: with fewer, the unsigned subtractions here would wrap and
        // index far outside the vector.
        const std::size_t last = w.size() - 1;
        std::size_t k = last - 1;
        // The first matching segment wins, so a time exactly on an inner waypoint belongs to the
        // segment ending there. With offsets 0, 10 and 30, elapsed 10 gives k = 0 and fraction 1;
        // elapsed 15 gives k = 1 and fraction 5 / 20 = 0.25.
        for (std::size_t i = 0; i < last; ++i) {
            if (w[i].offset_s <= elapsed && elapsed <= w[i + 1].offset_s) {
                k = i;
                break;
            }
        }
        const bool before = elapsed < w.front().offset_s;
        const bool after = elapsed > w.back().offset_s;
        // No segment matches outside the waypoints, and k then still names the last one. That
        // suits a late time, whose fraction clamps to 1, but an early time must be moved to
        // segment 0, where it clamps to 0.
        if (before) k = 0;
        const double span = w[k + 1].offset_s - w[k].offset_s;
        double fraction = (elapsed - w[k].offset_s) / span;
        fraction = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
        auto p0 = scenario_position_ecef_m(w[k].position);
        if (!p0) return std::unexpected(std::move(p0.error()));
        auto p1 = scenario_position_ecef_m(w[k + 1].position);
        if (!p1) return std::unexpected(std::move(p1.error()));
        for (int i = 0; i < 3; ++i) {
            truth.position_ecef_m[i] = (*p0)[i] + fraction * ((*p1)[i] - (*p0)[i]);
            if (before || after) {
                // A velocity given at the segment's first waypoint holds for the whole segment and
                // does not bend the path, which stays a straight chord between the two positions.
                // Without one, the velocity is that chord divided by the span.
                truth.velocity_ecef_m_s[i] = 0.0;
            } else if (w[k].velocity_ecef_m_s) {
                truth.velocity_ecef_m_s[i] = (*w[k].velocity_ecef_m_s)[i];
            } else {
                truth.velocity_ecef_m_s[i] = ((*p1)[i] - (*p0)[i]) / span;
            }
        }
    }
    const auto [offset_s, rate] = receiver_clock.sample(elapsed);
    truth.clock_m = offset_s * kSpeedOfLight_m_s;
    truth.clock_rate_m_s = rate * kSpeedOfLight_m_s;
    return truth;
}

std::expected<Wgs84Geodetic, ScenarioError> receiver_geodetic(const std::array<double, 3>& p) {
    constexpr const char* kAxes[] = {"x_m", "y_m", "z_m"};
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(p[i])) {
            return frame_failure(frame::FrameValueError{kAxes[i], "must be finite"}.display());
        }
    }
    auto g = tf::itrs_to_geodetic_compute(p[0] / 1000.0, p[1] / 1000.0, p[2] / 1000.0);
    if (!g) return frame_failure(g.error().display());
    const Wgs84Geodetic out{g->latitude_deg * kDegToRad, g->longitude_deg * kDegToRad, g->altitude_km * 1000.0};
    if (!std::isfinite(out.lat_rad)) return transform_failure("lat_rad", "must be finite");
    if (!std::isfinite(out.lon_rad)) return transform_failure("lon_rad", "must be finite");
    if (!std::isfinite(out.height_m)) return transform_failure("height_m", "must be finite");
    if (std::fabs(out.lat_rad) > kHalfPi) return transform_failure("lat_rad", "must be in [-pi/2, pi/2]");
    if (std::fabs(out.lon_rad) > kPi) return transform_failure("lon_rad", "must be in [-pi, pi]");
    return out;
}

EpochContext EpochContext::make(const Scenario& scenario, double t) {
    namespace civil = astro::time::civil;
    EpochContext c;
    // Times this far out have no calendar; they are held inside the range
    // where the day arithmetic stays exact and defined.
    constexpr double kLimit = 4.0e18;
    const double held = t < -kLimit ? -kLimit : t > kLimit ? kLimit : t;
    // Floor keeps the fraction in [0, 1) for negative times too: -0.25 becomes -1 and 0.75.
    const auto whole = static_cast<std::int64_t>(std::floor(held));
    const double frac = held - static_cast<double>(whole);
    // J2000 seconds count from noon, so half a day is added to count from midnight.
    const std::int64_t seconds = whole + 43200;
    std::int64_t day = seconds / 86400;
    // Division truncates toward zero, so a negative remainder needs one day less. For t = -43201,
    // seconds is -1, day goes from 0 to -1 and s is 86399.
    if (seconds % 86400 < 0) --day;
    const std::int64_t s = seconds - 86400 * day;
    const std::int64_t jdn = civil::kJ2000DayNumber + day;
    const auto date = civil::civil_date_from_day_number(jdn);
    const std::int64_t ordinal = jdn - civil::day_number(date.year, 1, 1) + 1;
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s % 3600) / 60;
    const std::int64_t sec = s % 60;
    c.second_of_day_s = (frac + static_cast<double>(sec)) + static_cast<double>(h * 3600 + m * 60);
    // The extra 86400 makes the count start at 1.0: noon on 1 January gives 86400 + 43200 seconds,
    // or 1.5 days.
    c.day_of_year = civil::days_from_seconds((ordinal - 1) * 86400 + 86400 + h * 3600 + m * 60,
                                             frac + static_cast<double>(sec));
    const auto& budget = scenario.error_budget;
    if (const auto* k = std::get_if<ionosphere::Klobuchar>(&budget.ionosphere)) {
        c.klobuchar_alpha = k->alpha;
        c.klobuchar_beta = k->beta;
        c.klobuchar_enabled = true;
    }
    if (const auto* tropo = std::get_if<troposphere::SaastamoinenNiell>(&budget.troposphere)) {
        c.pressure_hpa = tropo->pressure_hpa;
        c.temperature_k = tropo->temperature_k;
        c.relative_humidity = tropo->relative_humidity;
        c.troposphere_enabled = true;
    }
    return c;
}

}  // namespace veldrian_core::scenario
