/*
 * Computes the drag acceleration of a satellite in km/s² from its state, its ballistic factor and
 * the space-weather activity. The DragParameters factories all end in from_bc_factor_m2_kg, which
 * holds the common range checks, and the DragForce factories wrap them. At run time both force
 * classes call drag_acceleration, which validates the state, derives the calendar fields and the
 * geodetic point, asks the atmosphere model for a density and applies the drag law to the velocity
 * relative to the turning air. Validation has to come first, because the steps after it rely on a
 * finite, bounded epoch. Failures travel back as PropagationError values, and no state is kept
 * between calls.
 */
#include "astro/forces/drag.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "astro/atmosphere/nrlmsise00.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "astro/time/civil.hpp"

namespace veldrian_core::astro::forces {

namespace {

namespace em = veldrian_core::astro::math;

// Used only for the velocity of the co-rotating air; the Earth-fixed rotation angle comes from the
// polynomial in sidereal_angle.
constexpr double kEarthRotationRadS = 7.2921151467e-5;
// The limit itself is still accepted. It also keeps the integer conversions in calendar_fields
// well inside their types.
constexpr double kEpochLimitS = 3.15576e10;  // 1000 Julian years

// Joins the two parts with a space, so "cd" and "not positive" read "cd not positive".
PropagationError invalid(const char* field, const char* reason) {
    return PropagationError::invalid_input(std::string(field) + ' ' + reason);
}

// Finiteness is tested first so that NaN and infinity are reported as "not finite"; zero then
// fails as "not positive".
std::expected<void, PropagationError> finite_positive(const char* field, double value) {
    if (!std::isfinite(value)) return std::unexpected(invalid(field, "not finite"));
    if (!(value > 0.0)) return std::unexpected(invalid(field, "not positive"));
    return {};
}

// Unlike finite_positive this lets zero through, since a zero activity index is accepted.
std::expected<void, PropagationError> finite_non_negative(const char* field, double value) {
    if (!std::isfinite(value)) return std::unexpected(invalid(field, "not finite"));
    if (value < 0.0) return std::unexpected(invalid(field, "negative"));
    return {};
}

bool finite3(const Vec3& v) noexcept { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Wraps a frame error with the name of the step that failed, giving "drag gmst failed: ..." or
// "drag geodetic failed: ...".
PropagationError frame_failure(const char* step, const frames::FrameTransformError& error) {
    return PropagationError::numerical_failure(std::string("drag ") + step + " failed: " + error.display());
}

// Mean sidereal angle in [0, 2 pi) from the epoch taken as UT1 seconds.
std::expected<double, PropagationError> sidereal_angle(double epoch) {
    if (!std::isfinite(epoch)) {
        return std::unexpected(frame_failure("gmst", frames::FrameTransformError::invalid_input("sec", "must be finite")));
    }
    constexpr double two_pi = 2.0 * std::numbers::pi;
    // Days since J2000 are split into a whole part and a fraction. Whole days are whole turns in
    // the sidereal formula, so only the fraction f enters u directly, which keeps precision at
    // large epochs.
    const double d = epoch / 86400.0;
    const double whole = std::floor(d);
    const double f = d - whole;
    const double t = (f + whole) / 36525.0;
    // The polynomial is in seconds of time, with t in Julian centuries, and the division turns it
    // into turns. At epoch 0 it gives 67310.54841 / 86400 = 0.779057 turns, or about 4.89496 rad.
    const double g = (t * (8640184.812866 + t * (0.093104 - 6.2e-6 * t)) + 67310.54841) / 86400.0;
    const double u = f + (g - std::trunc(g));
    // u lies between -1 and 2, so dropping its whole part can leave a negative fraction, which is
    // lifted by one turn. The fmod then handles a tiny negative angle whose sum rounds to exactly
    // 2 pi, keeping the upper end open.
    double theta = two_pi * (u - std::trunc(u));
    if (theta < 0.0) theta += two_pi;
    theta = std::fmod(theta, two_pi);
    if (theta < 0.0) theta += two_pi;
    // A finite but enormous epoch can overflow the polynomial and arrive here as NaN; epochs that
    // passed validate_drag_state are far too small for that.
    if (!std::isfinite(theta)) {
        return std::unexpected(
            frame_failure("gmst", frames::FrameTransformError::invalid_input("gmst_radians", "must be finite")));
    }
    return theta;
}

// The date in the form the atmosphere model takes: day of year counted from 1, and seconds since
// midnight with their fraction.
struct CalendarFields {
    std::int32_t year = 0;
    std::int32_t doy = 1;
    double seconds_of_day = 0.0;
};

// TDB seconds since J2000 read as uniform 86400-second days.
CalendarFields calendar_fields(double epoch) {
    // Floor rather than truncation keeps the fraction non-negative before J2000: an epoch of -0.25
    // becomes second -1 plus 0.75. The cast needs a bounded epoch, so validation must already have
    // run.
    const double floored = std::floor(epoch);
    const auto whole = static_cast<std::int64_t>(floored);
    const auto civil = time::civil::civil_from_j2000_seconds(whole);
    // Subtracting the day number of 1 January accounts for leap years without a month table; the
    // added 1 makes 1 January day 1 and 1 February day 32.
    const auto doy = time::civil::day_number(civil.year, civil.month, civil.day) -
                     time::civil::day_number(civil.year, 1, 1) + 1;
    const double sod = static_cast<double>(civil.hour * 3600 + civil.minute * 60 + civil.second) + (epoch - floored);
    return {static_cast<std::int32_t>(civil.year), static_cast<std::int32_t>(doy), sod};
}

}  // namespace

// The checks run in order and the first failure is the one reported, the ballistic factor before
// the activity values and the cutoff last.
std::expected<DragParameters, PropagationError> DragParameters::from_bc_factor_m2_kg(const SpaceWeather& space_weather,
                                                                                     double bc_factor_m2_kg,
                                                                                     double cutoff_altitude_km) {
    if (auto r = finite_positive("bc_factor_m2_kg", bc_factor_m2_kg); !r) return std::unexpected(r.error());
    if (auto r = finite_non_negative("f107", space_weather.f107); !r) return std::unexpected(r.error());
    if (auto r = finite_non_negative("f107a", space_weather.f107a); !r) return std::unexpected(r.error());
    if (auto r = finite_non_negative("ap", space_weather.ap); !r) return std::unexpected(r.error());
    if (!std::isfinite(cutoff_altitude_km)) return std::unexpected(invalid("cutoff_altitude_km", "not finite"));
    // Both ends are allowed. A cutoff equal to the upper limit leaves no altitude with drag,
    // because drag_acceleration needs a height above the cutoff and not above the limit.
    if (!(cutoff_altitude_km >= 0.0 && cutoff_altitude_km <= kDragUpperLimitKm)) {
        return std::unexpected(invalid("cutoff_altitude_km", "out of domain"));
    }
    return DragParameters{bc_factor_m2_kg, space_weather, cutoff_altitude_km};
}

std::expected<DragParameters, PropagationError> DragParameters::from_area_mass(const SpaceWeather& space_weather,
                                                                               double cd, double area_m2,
                                                                               double mass_kg,
                                                                               double cutoff_altitude_km) {
    if (auto r = finite_positive("cd", cd); !r) return std::unexpected(r.error());
    if (auto r = finite_positive("area_m2", area_m2); !r) return std::unexpected(r.error());
    if (auto r = finite_positive("mass_kg", mass_kg); !r) return std::unexpected(r.error());
    // For cd 2.2, 10 m² and 500 kg the factor is 0.044 m²/kg. It is checked again in the call,
    // since finite inputs can still overflow or underflow to zero; such an error then names
    // bc_factor_m2_kg.
    return from_bc_factor_m2_kg(space_weather, (cd * area_m2) / mass_kg, cutoff_altitude_km);
}

std::expected<DragParameters, PropagationError> DragParameters::from_ballistic_coefficient(
    const SpaceWeather& space_weather, double bc_kg_m2, double cutoff_altitude_km) {
    // Checked before the reciprocal so that zero is reported under the caller's own field name. A
    // coefficient of 50 kg/m² becomes a factor of 0.02 m²/kg.
    if (auto r = finite_positive("bc_kg_m2", bc_kg_m2); !r) return std::unexpected(r.error());
    return from_bc_factor_m2_kg(space_weather, 1.0 / bc_kg_m2, cutoff_altitude_km);
}

std::expected<DragForce, PropagationError> DragForce::from_area_mass(const SpaceWeather& space_weather, double cd,
                                                                     double area_m2, double mass_kg,
                                                                     double cutoff_altitude_km) {
    // As in the two factories below, a force is built only from parameters that passed the checks,
    // and an error is handed on unchanged.
    auto p = DragParameters::from_area_mass(space_weather, cd, area_m2, mass_kg, cutoff_altitude_km);
    if (!p) return std::unexpected(p.error());
    return DragForce(*p);
}

std::expected<DragForce, PropagationError> DragForce::from_bc_factor_m2_kg(const SpaceWeather& space_weather,
                                                                           double bc_factor_m2_kg,
                                                                           double cutoff_altitude_km) {
    auto p = DragParameters::from_bc_factor_m2_kg(space_weather, bc_factor_m2_kg, cutoff_altitude_km);
    if (!p) return std::unexpected(p.error());
    return DragForce(*p);
}

std::expected<DragForce, PropagationError> DragForce::from_ballistic_coefficient(const SpaceWeather& space_weather,
                                                                                 double bc_kg_m2,
                                                                                 double cutoff_altitude_km) {
    auto p = DragParameters::from_ballistic_coefficient(space_weather, bc_kg_m2, cutoff_altitude_km);
    if (!p) return std::unexpected(p.error());
    return DragForce(*p);
}

std::expected<void, PropagationError> validate_drag_state(const CartesianState& state) {
    // Must precede the range test, because a NaN compares false against the limit and would slip
    // past it.
    if (!std::isfinite(state.epoch_tdb_seconds)) {
        return std::unexpected(PropagationError::invalid_input("epoch_tdb_seconds not finite"));
    }
    if (std::fabs(state.epoch_tdb_seconds) > kEpochLimitS) {
        return std::unexpected(
            PropagationError::invalid_input("epoch_tdb_seconds outside +/-1000 Julian years from J2000"));
    }
    if (!finite3(state.position_km)) return std::unexpected(PropagationError::invalid_input("position_km not finite"));
    if (!finite3(state.velocity_km_s)) {
        return std::unexpected(PropagationError::invalid_input("velocity_km_s not finite"));
    }
    const auto& r = state.position_km;
    // Catches the origin, where no geodetic direction exists, and also components so small that
    // their squares underflow to zero.
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] == 0.0) {
        return std::unexpected(PropagationError::numerical_failure("Zero position magnitude"));
    }
    return {};
}

// Expects a state that passed validate_drag_state, and itself checks only the values it derives.
std::expected<GeodeticPoint, PropagationError> geodetic_from_validated_state(const CartesianState& state) {
    const auto theta = sidereal_angle(state.epoch_tdb_seconds);
    if (!theta) return std::unexpected(theta.error());
    const double c = em::cos(*theta);
    const double s = em::sin(*theta);
    const auto [x, y, z] = state.position_km;
    // Rotates the axes about z by the sidereal angle. At a quarter turn c is 0 and s is 1, so
    // (7000, 0, 0) becomes (0, -7000, 0).
    const Vec3 ecef{x * c + y * s, y * c - x * s, z};
    if (!finite3(ecef)) return std::unexpected(PropagationError::numerical_failure("drag ECEF position not finite"));
    const auto geodetic = frames::transforms::itrs_to_geodetic_compute(ecef[0], ecef[1], ecef[2]);
    if (!geodetic) return std::unexpected(frame_failure("geodetic", geodetic.error()));
    const GeodeticPoint out{geodetic->latitude_deg, geodetic->longitude_deg, geodetic->altitude_km};
    if (!std::isfinite(out.latitude_deg) || !std::isfinite(out.longitude_deg) || !std::isfinite(out.height_km)) {
        return std::unexpected(PropagationError::numerical_failure("drag geodetic state not finite"));
    }
    return out;
}

std::expected<Vec3, PropagationError> drag_acceleration(const SpaceWeather& space_weather,
                                                        const CartesianState& state, double bc_factor_m2_kg,
                                                        double cutoff_altitude_km) {
    if (auto ok = validate_drag_state(state); !ok) return std::unexpected(ok.error());
    // Comes after validation because converting a non-finite or out-of-range double to an integer
    // is undefined.
    const CalendarFields calendar = calendar_fields(state.epoch_tdb_seconds);
    const auto geodetic = geodetic_from_validated_state(state);
    if (!geodetic) return std::unexpected(geodetic.error());
    // Outside the band the result is a zero vector, not an error, and the atmosphere model is not
    // run. A height equal to the cutoff has no drag, while one equal to the upper limit still
    // does.
    if (geodetic->height_km <= cutoff_altitude_km || geodetic->height_km > kDragUpperLimitKm) return Vec3{0, 0, 0};

    atmosphere::NrlmsiseInput input;
    input.year = calendar.year;
    input.doy = calendar.doy;
    input.sec = calendar.seconds_of_day;
    input.alt = geodetic->height_km;
    input.g_lat = geodetic->latitude_deg;
    input.g_long = geodetic->longitude_deg;
    input.f107a = space_weather.f107a;
    input.f107 = space_weather.f107;
    input.ap = space_weather.ap;
    const auto model = atmosphere::nrlmsise00_with_lst(input, std::nullopt);
    if (!model) {
        return std::unexpected(PropagationError::numerical_failure("drag atmosphere failed: " + model.error().display()));
    }
    // The model's total mass density, used below as kg/m³ to match metres per second and m²/kg.
    const double rho = model->d[5];
    if (!std::isfinite(rho)) return std::unexpected(PropagationError::numerical_failure("drag density not finite"));

    const auto [x, y, z] = state.position_km;
    const auto [vx, vy, vz] = state.velocity_km_s;
    // Subtracts the velocity of air turning with the Earth, still in inertial axes. At x = 7000 km
    // and y = 0 this takes about 0.510 km/s off vy.
    const Vec3 v_rel{vx + kEarthRotationRadS * y, vy - kEarthRotationRadS * x, vz};
    if (!finite3(v_rel)) return std::unexpected(PropagationError::numerical_failure("drag relative velocity not finite"));
    const Vec3 v_m_s{v_rel[0] * 1000.0, v_rel[1] * 1000.0, v_rel[2] * 1000.0};
    const double speed = std::sqrt(v_m_s[0] * v_m_s[0] + v_m_s[1] * v_m_s[1] + v_m_s[2] * v_m_s[2]);
    if (!std::isfinite(speed)) return std::unexpected(PropagationError::numerical_failure("drag relative speed not finite"));
    // Folds the drag law into one negative factor, so the result opposes the relative velocity.
    // With 0.02 m²/kg, 1e-12 kg/m³ and 7500 m/s, k is -7.5e-11 per second, and the acceleration is
    // -5.625e-7 m/s², or -5.625e-10 km/s² after the division by 1000.
    const double k = bc_factor_m2_kg * (-0.5 * rho) * speed;
    const Vec3 a{v_m_s[0] * k / 1000.0, v_m_s[1] * k / 1000.0, v_m_s[2] * k / 1000.0};
    if (!finite3(a)) return std::unexpected(PropagationError::numerical_failure("drag acceleration not finite"));
    return a;
}

Acceleration DragForce::acceleration(const CartesianState& state, const PropagationContext&) const {
    return drag_acceleration(parameters_.space_weather, state, parameters_.bc_factor_m2_kg,
                             parameters_.cutoff_altitude_km);
}

Acceleration SourcedDragForce::acceleration(const CartesianState& state, const PropagationContext&) const {
    // A null table selects the fixed level, and the policy is then ignored.
    if (!source.table) return drag_acceleration(source.fixed, state, bc_factor_m2_kg, cutoff_altitude_km);
    // The table is read at the state's epoch on each call, before drag_acceleration validates the
    // state, so a table error is reported ahead of a state error.
    const auto sample = source.table->sample_at_with_policy(
        source.policy ? *source.policy : SpaceWeatherPolicy::default_policy(), state.epoch_tdb_seconds);
    if (!sample) {
        return std::unexpected(PropagationError::force_model_failure("space weather: " + sample.error().message()));
    }
    return drag_acceleration(sample->space_weather, state, bc_factor_m2_kg, cutoff_altitude_km);
}

}  // namespace veldrian_core::astro::forces
