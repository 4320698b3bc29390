/*
 * Computes collision probabilities for close approaches already found by a search or a screening.
 * Each candidate's relative state is checked, turned from TEME to GCRS with a rotation and its
 * numerical rate, checked again and handed to the conjunction code together with the covariances
 * from the options. The public functions at the end run a search or take screening hits and pass
 * each candidate through tca_collision_probability. Results keep the order of the candidates, and
 * the first failure ends the call with that error and no partial list.
 */
#include <cmath>
#include <cstdint>
#include <utility>

#include "astro/frames/transforms.hpp"
#include "astro/tca/tca.hpp"
#include "astro/time/scales.hpp"

namespace veldrian_core::astro::tca {

namespace {

namespace tf = frames::transforms;

constexpr double kHalfSecondDays = 5.787037037037037e-6;
// Inclusive bounds on the size of each component, applied before and after the change of frame.
constexpr double kMaxRelativePositionKm = 1e12;
constexpr double kMaxRelativeVelocityKmS = 1e9;
// Julian day numbers of the civil years 0 to 9999.
constexpr double kFirstDayNumber = 1721060.0;
constexpr double kLastDayNumber = 5373484.0;

// The field comes first and the reason second; both are plain strings, so swapped arguments would
// still compile.
std::unexpected<TcaError> invalid(const char* field, const char* reason) {
    return std::unexpected(TcaError::invalid_input(field, reason));
}

struct CivilDate {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
};

// Fliegel and Van Flandern, integer division truncating toward zero.
CivilDate civil_from_day_number(std::int64_t n) noexcept {
    // Works in years that begin in March, which puts the leap day last; k then moves January and
    // February into the next civil year. Day number 2451545 gives l = 2520114, q = 68, i = 99, j =
    // 11 and k = 1, hence 2000-01-01.
    std::int64_t l = n + 68569;
    const std::int64_t q = (4 * l) / 146097;
    l = l - (146097 * q + 3) / 4;
    const std::int64_t i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    const std::int64_t j = (80 * l) / 2447;
    const std::int64_t day = l - (2447 * j) / 80;
    const std::int64_t k = j / 11;
    const std::int64_t month = j + 2 - 12 * k;
    const std::int64_t year = 100 * (q - 49) + i + k;
    return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
}

// Components finite, then within the bound, as one pass per test.
const char* vector_check(const Vec3& v, double bound) noexcept {
    // Returns the reason, or null if the vector passes. Finiteness is settled for all components
    // first, so {2e12, NaN, 0} is reported as not finite, not as out of range.
    for (const double x : v) {
        if (!std::isfinite(x)) return "not finite";
    }
    for (const double x : v) {
        if (!(std::fabs(x) <= bound)) return "out of range";
    }
    return nullptr;
}

Vec3 mat_vec(const Mat3& a, const Vec3& v) noexcept { return tf::mat3_vec3_mul_unchecked(a, v); }

}  // namespace

std::expected<Mat3, TcaError> teme_to_gcrs_rotation_at(double whole, double fraction) {
    if (!std::isfinite(whole)) return invalid("frame_time.whole", "not finite");
    if (!std::isfinite(fraction)) return invalid("frame_time.fraction", "not finite");
    // The whole days and the day fraction stay in separate doubles: a single one holding a
    // present-day Julian date resolves only about 40 microseconds. Any fraction in `whole` moves
    // into b, and whole days in b move into d.
    const double w = std::floor(whole);
    double b = fraction + (whole - w);
    const double f = std::floor(b);
    b = b - f;
    const double d = w + f;
    // Julian days begin at noon: the civil day of the date's second half is
    // the next day number.
    const double n = std::round(d + (b < 0.5 ? -0.5 : 0.5) + 0.5);
    // Must precede the cast to an integer below, which is undefined for values that do not fit.
    if (!std::isfinite(n) || n < kFirstDayNumber || n > kLastDayNumber) return invalid("julian_date", "out of range");
    // Seconds since civil midnight. Day 2451545 with b = 0 is 12:00 on 2000-01-01; with b = 0.75
    // the day number becomes 2451546 and s = 0.25 * 86400 = 21600, which is 06:00 on the 2nd.
    const double s = (b + (b < 0.5 ? 0.5 : -0.5)) * 86400.0;
    const double hour = std::floor(s / 3600.0);
    const double r = s - 3600.0 * hour;
    const double minute = std::floor(r / 60.0);
    const double second = r - 60.0 * minute;
    const CivilDate date = civil_from_day_number(static_cast<std::int64_t>(n));
    auto ts = time::scales::TimeScales::from_utc(date.year, date.month, date.day, static_cast<std::int32_t>(hour),
                                                 static_cast<std::int32_t>(minute), second);
    // Whatever the reason for the failure, the caller sees an out-of-range date.
    if (!ts) return invalid("julian_date", "out of range");
    return tf::build_teme_to_gcrs_matrix(*ts, false);
}

std::expected<TemeToGcrsStateTransform, TcaError> teme_to_gcrs_state_transform_at(double whole, double fraction) {
    auto r = teme_to_gcrs_rotation_at(whole, fraction);
    if (!r) return std::unexpected(std::move(r.error()));
    const double f_minus = fraction - kHalfSecondDays;
    // Carries a fraction that leaves 0 to 1 into the day: 0.0 less half a second becomes the
    // previous day and 0.999994. An epoch within half a second of either end of the civil range
    // fails, because one neighbour falls outside.
    auto r_minus = teme_to_gcrs_rotation_at(whole + std::floor(f_minus), f_minus - std::floor(f_minus));
    if (!r_minus) return std::unexpected(std::move(r_minus.error()));
    const double f_plus = fraction + kHalfSecondDays;
    auto r_plus = teme_to_gcrs_rotation_at(whole + std::floor(f_plus), f_plus - std::floor(f_plus));
    if (!r_plus) return std::unexpected(std::move(r_plus.error()));
    TemeToGcrsStateTransform out;
    out.rotation = *r;
    // A central difference over one second: already per second.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out.rotation_rate[i][j] = (*r_plus)[i][j] - (*r_minus)[i][j];
    }
    return out;
}

// Stops at the first bad field and names it. The miss distance is checked although the probability
// is computed from the vectors alone.
std::expected<void, TcaError> check_tca_candidate(const TcaCandidate& c) {
    if (!std::isfinite(c.tca_time.whole)) return invalid("candidate.tca_time.whole", "not finite");
    if (!std::isfinite(c.tca_time.fraction)) return invalid("candidate.tca_time.fraction", "not finite");
    if (!std::isfinite(c.tca_seconds_since_window_start))
        return invalid("candidate.tca_seconds_since_window_start", "not finite");
    if (!std::isfinite(c.miss_distance_km)) return invalid("candidate.miss_distance_km", "not finite");
    if (c.miss_distance_km < 0.0) return invalid("candidate.miss_distance_km", "negative");
    if (const char* why = vector_check(c.relative_position_km, kMaxRelativePositionKm))
        return invalid("candidate.relative_position_km", why);
    if (const char* why = vector_check(c.relative_velocity_km_s, kMaxRelativeVelocityKmS))
        return invalid("candidate.relative_velocity_km_s", why);
    return {};
}

std::expected<TcaConjunction, TcaError> tca_collision_probability(const TcaCandidate& candidate,
                                                                  const TcaPcOptions& options) {
    const TcaCandidate& c = candidate;
    if (auto checked = check_tca_candidate(c); !checked) return std::unexpected(std::move(checked.error()));

    auto transform = teme_to_gcrs_state_transform_at(c.tca_time.whole, c.tca_time.fraction);
    if (!transform) return std::unexpected(std::move(transform.error()));
    const Vec3 r = mat_vec(transform->rotation, c.relative_position_km);
    const Vec3 rate_part = mat_vec(transform->rotation_rate, c.relative_position_km);
    const Vec3 turned_part = mat_vec(transform->rotation, c.relative_velocity_km_s);
    // The product rule for a rotating frame: v = R'r + Rv. Without the first term the velocity
    // would miss the turning of TEME against GCRS.
    const Vec3 v = {rate_part[0] + turned_part[0], rate_part[1] + turned_part[1], rate_part[2] + turned_part[2]};
    // Turning a vector can enlarge a component: {1e12, 1e12, 0} passes the first check but may
    // come out near 1.41e12 on one axis. The field names lack the "candidate." prefix, which tells
    // the two stages apart.
    if (const char* why = vector_check(r, kMaxRelativePositionKm)) return invalid("relative_position_km", why);
    if (const char* why = vector_check(v, kMaxRelativeVelocityKmS)) return invalid("relative_velocity_km_s", why);

    // The secondary sits at the origin at rest; the probability does not
    // depend on the sign of the relative state.
    const conjunction::ConjunctionState object1{r, v, options.primary_covariance_km2};
    const conjunction::ConjunctionState object2{{}, {}, options.secondary_covariance_km2};
    auto pc = conjunction::collision_probability(object1, object2, options.hard_body_radius_km, options.method);
    if (!pc) return std::unexpected(TcaError::conjunction_error(pc.error()));
    // The candidate is returned unchanged, so its vectors are still in TEME; the miss distance
    // beside it comes from the probability calculation.
    return TcaConjunction{candidate, pc->pc, pc->miss_km, pc->relative_speed_km_s, pc->sigma_x_km, pc->sigma_z_km};
}

namespace {

// Takes the search result whole, so a failed search passes straight through. No candidates give an
// empty list, not an error.
std::expected<std::vector<TcaConjunction>, TcaError> conjunctions_of(
    std::expected<std::vector<TcaCandidate>, TcaError> candidates, const TcaPcOptions& options) {
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    std::vector<TcaConjunction> out;
    out.reserve(candidates->size());
    for (const TcaCandidate& c : *candidates) {
        auto one = tca_collision_probability(c, options);
        if (!one) return std::unexpected(std::move(one.error()));
        out.push_back(*one);
    }
    return out;
}

}  // namespace

std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions(
    const Satellite& primary, const Satellite& secondary, const TcaPcOptions& options, JulianDate window_start,
    JulianDate window_end, double coarse_step_seconds, double time_tolerance_seconds) {
    // The same options, covariances included, apply to every candidate in the window.
    return conjunctions_of(find_tca_candidates(primary, secondary, window_start, window_end, coarse_step_seconds,
                                               time_tolerance_seconds),
                           options);
}

std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions_from_tles(
    TcaTle primary, TcaTle secondary, const TcaPcOptions& options, JulianDate window_start, JulianDate window_end,
    double coarse_step_seconds, double time_tolerance_seconds) {
    return conjunctions_of(find_tca_candidates_from_tles(primary.line1, primary.line2, secondary.line1,
                                                         secondary.line2, window_start, window_end,
                                                         coarse_step_seconds, time_tolerance_seconds),
                           options);
}

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError> screening_hits_to_conjunctions(
    std::span<const TcaScreeningHit> hits, const TcaPcOptions& options) {
    std::vector<TcaScreeningConjunctionHit> out;
    out.reserve(hits.size());
    for (const TcaScreeningHit& h : hits) {
        auto one = tca_collision_probability(h.candidate, options);
        if (!one) return std::unexpected(std::move(one.error()));
        // The index is carried over so that the caller can match each result to its secondary.
        out.push_back({h.secondary_index, *one});
    }
    return out;
}

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError> screen_tca_conjunctions_from_tle_catalog_serial(
    TcaTle primary, std::span<const TcaTle> secondaries, JulianDate window_start, JulianDate window_end,
    const TcaPcOptions& options, double miss_distance_threshold_km, double coarse_step_seconds,
    double time_tolerance_seconds) {
    // The threshold acts only inside the screening and is not applied again to the computed miss
    // distance. It, the step and the tolerance are adjacent doubles, so a swapped order would
    // still compile.
    auto hits = screen_tca_candidates_from_tle_catalog_serial(primary, secondaries, window_start, window_end,
                                                              miss_distance_threshold_km, coarse_step_seconds,
                                                              time_tolerance_seconds);
    if (!hits) return std::unexpected(std::move(hits.error()));
    return screening_hits_to_conjunctions(*hits, options);
}

}  // namespace veldrian_core::astro::tca
