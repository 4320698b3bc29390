// Atmospheric drag with NRLMSISE-00 densities: the satellite is one
// ballistic factor, the activity either fixed for the run or read from a
// shared space-weather table at each epoch.
#pragma once

#include <expected>
#include <memory>
#include <optional>

#include "astro/forces/force_model.hpp"
#include "astro/space_weather/table.hpp"

namespace veldrian_core::astro::forces {

using space_weather::SpaceWeather;
using space_weather::SpaceWeatherPolicy;
using space_weather::SpaceWeatherTable;

// Inclusive both as the greatest height with drag and as the greatest cutoff the factories accept.
inline constexpr double kDragUpperLimitKm = 1000.0;

// The factories enforce a positive finite factor, non-negative activity and a cutoff from 0 to
// 1000 km. Filling the struct directly bypasses those checks.
struct DragParameters {
    // The default of zero yields no drag and is a value the factories refuse.
    double bc_factor_m2_kg = 0.0;  // Cd A / m
    SpaceWeather space_weather;
    // The default applies only to a directly built struct; the factories take the cutoff as a
    // required argument.
    double cutoff_altitude_km = 100.0;

    static std::expected<DragParameters, PropagationError> from_area_mass(const SpaceWeather& space_weather, double cd,
                                                                          double area_m2, double mass_kg,
                                                                          double cutoff_altitude_km);
    static std::expected<DragParameters, PropagationError> from_bc_factor_m2_kg(const SpaceWeather& space_weather,
                                                                                double bc_factor_m2_kg,
                                                                                double cutoff_altitude_km);
    static std::expected<DragParameters, PropagationError> from_ballistic_coefficient(
        const SpaceWeather& space_weather, double bc_kg_m2, double cutoff_altitude_km);
    friend bool operator==(const DragParameters&, const DragParameters&) = default;
};

// Angles are in degrees and height in kilometres above the ellipsoid; the height is what
// drag_acceleration compares with its cutoff.
struct GeodeticPoint {
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double height_km = 0.0;
};

// To be run before geodetic_from_validated_state, which does not repeat these checks;
// drag_acceleration calls it itself.
std::expected<void, PropagationError> validate_drag_state(const CartesianState& state);
// Earth-fixed by a plain sidereal rotation (TDB taken as UT1), then WGS84.
std::expected<GeodeticPoint, PropagationError> geodetic_from_validated_state(const CartesianState& state);
// Returns km/s² in the axes of the input state, or a zero vector when the height is outside the
// drag band.
std::expected<Vec3, PropagationError> drag_acceleration(const SpaceWeather& space_weather,
                                                        const CartesianState& state, double bc_factor_m2_kg,
                                                        double cutoff_altitude_km);

// Drag with activity fixed for the whole run. The result depends only on the state and the stored
// parameters; the propagation context is not used.
class DragForce final : public ForceModel {
public:
    // Stores the parameters without checking them; the static functions below go through the
    // checking factories first.
    explicit DragForce(const DragParameters& parameters) noexcept : parameters_(parameters) {}
    static std::expected<DragForce, PropagationError> from_area_mass(const SpaceWeather& space_weather, double cd,
                                                                     double area_m2, double mass_kg,
                                                                     double cutoff_altitude_km);
    static std::expected<DragForce, PropagationError> from_bc_factor_m2_kg(const SpaceWeather& space_weather,
                                                                           double bc_factor_m2_kg,
                                                                           double cutoff_altitude_km);
    static std::expected<DragForce, PropagationError> from_ballistic_coefficient(const SpaceWeather& space_weather,
                                                                                 double bc_kg_m2,
                                                                                 double cutoff_altitude_km);

    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    const DragParameters& parameters() const noexcept { return parameters_; }

private:
    DragParameters parameters_;
};

// Where a SourcedDragForce takes its activity from: a fixed level, or a
// shared table read under the default drag policy (no policy stored) or
// under a given one.
struct SpaceWeatherSource {
    // Read only when table is null.
    SpaceWeather fixed;
    // Shared ownership keeps the table alive as long as a force refers to it. Whether this is null
    // is the sole switch between the two sources.
    std::shared_ptr<const SpaceWeatherTable> table;
    std::optional<SpaceWeatherPolicy> policy;

    static SpaceWeatherSource fixed_level(const SpaceWeather& value) { return {value, nullptr, std::nullopt}; }
    // Needs a non-null table: with a null one, the force would use the default-constructed fixed
    // level instead.
    static SpaceWeatherSource from_table(std::shared_ptr<const SpaceWeatherTable> table,
                                         std::optional<SpaceWeatherPolicy> policy) {
        return {SpaceWeather{}, std::move(table), policy};
    }
};

// Looks up its activity per evaluation when it has a table, so one run can follow changing space
// weather.
class SourcedDragForce final : public ForceModel {
public:
    // Nothing is range-checked here, so the caller must supply a positive factor and a cutoff from
    // 0 to 1000 km. Inside the initialisers the repeated names mean the parameters, not the
    // members.
    SourcedDragForce(SpaceWeatherSource source, double bc_factor_m2_kg, double cutoff_altitude_km) noexcept
        : source(std::move(source)), bc_factor_m2_kg(bc_factor_m2_kg), cutoff_altitude_km(cutoff_altitude_km) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;

    SpaceWeatherSource source;
    double bc_factor_m2_kg;
    double cutoff_altitude_km;
};

}  // namespace veldrian_core::astro::forces
