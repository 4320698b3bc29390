// The force-model interface of the numerical propagator and the closed-form
// Earth gravity models. Every model returns one GCRS acceleration in km/s^2
// for a state in km and km/s at TDB seconds since J2000.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "astro/propagation_error.hpp"
#include "astro/propagator/context.hpp"
#include "astro/state.hpp"

namespace veldrian_core::astro::forces {

using error::PropagationError;
using propagator::PropagationContext;
using state::CartesianState;
using Vec3 = std::array<double, 3>;
using Acceleration = std::expected<Vec3, PropagationError>;

class ForceModel {
public:
    virtual ~ForceModel() = default;
    virtual Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const = 0;
};

using ForceModelHandle = std::unique_ptr<ForceModel>;

// Earth values the force-model presets supply.
inline constexpr double kEarthMuKm3S2 = 398600.4418;
inline constexpr double kEarthRadiusKm = 6378.137;
inline constexpr double kEarthJ2 = 0.00108262668;
inline constexpr double kEarthJ3 = -2.5326564853322355e-06;
inline constexpr double kEarthJ4 = -1.619621591367e-06;
inline constexpr double kEarthJ5 = -2.272960828686982e-07;
inline constexpr double kEarthJ6 = 5.406812391070848e-07;

class TwoBodyGravity final : public ForceModel {
public:
    explicit TwoBodyGravity(double mu_km3_s2) noexcept : mu_km3_s2(mu_km3_s2) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    double mu_km3_s2;
};

// The J2 perturbation alone; the central term is TwoBodyGravity's.
class J2Gravity final : public ForceModel {
public:
    J2Gravity(double mu_km3_s2, double reference_radius_km, double j2) noexcept
        : mu_km3_s2(mu_km3_s2), reference_radius_km(reference_radius_km), j2(j2) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    double mu_km3_s2;
    double reference_radius_km;
    double j2;
};

// Sums its members in order; the first member error ends the evaluation.
class CompositeForceModel final : public ForceModel {
public:
    CompositeForceModel() = default;
    explicit CompositeForceModel(std::vector<ForceModelHandle> models) noexcept : models(std::move(models)) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    std::vector<ForceModelHandle> models;
};

// Which zonal degrees 2..6 a ZonalGravity evaluates.
struct ZonalDegrees {
    std::array<bool, 5> enabled{};  // degrees 2, 3, 4, 5, 6

    // Degrees 2..max_degree on; max_degree must lie in 2..=6.
    static std::expected<ZonalDegrees, PropagationError> through(std::uint8_t max_degree);
    friend bool operator==(const ZonalDegrees&, const ZonalDegrees&) = default;
};

enum class TideSystem : std::uint8_t { TideFree = 0, ZeroTide = 1, MeanTide = 2 };
const char* tide_system_debug_name(TideSystem system) noexcept;

// The zonal perturbation (no central term) with J_n = -C_n0.
class ZonalGravity final : public ForceModel {
public:
    ZonalGravity(double j2, double j3, double j4, double j5, double j6, TideSystem tide_system, double mu_km3_s2,
                 double reference_radius_km, ZonalDegrees degrees) noexcept
        : j2(j2), j3(j3), j4(j4), j5(j5), j6(j6), tide_system(tide_system), mu_km3_s2(mu_km3_s2),
          reference_radius_km(reference_radius_km), degrees(degrees) {}
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;
    double j2, j3, j4, j5, j6;
    TideSystem tide_system;
    double mu_km3_s2;
    double reference_radius_km;
    ZonalDegrees degrees;
};

}  // namespace veldrian_core::astro::forces
