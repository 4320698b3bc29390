// The integrators of the numerical propagator: fixed-step classical RK4 and
// the adaptive Dormand-Prince 5(4) pair, over the first-order system
// state' = (velocity, acceleration) of one Cartesian orbit state. Time may
// run backwards: every step carries the sign of t_end - t_start.
#pragma once

#include <array>
#include <expected>
#include <functional>

#include "astro/forces/force_model.hpp"
#include "astro/integrators/records.hpp"
#include "astro/propagator/context.hpp"
#include "astro/state.hpp"

namespace veldrian_core::astro::integrators {

using propagator::PropagationContext;
using state::CartesianState;
using State6 = std::array<double, 6>;
using Derivative = std::expected<State6, PropagationError>;

class DynamicsModel {
public:
    virtual ~DynamicsModel() = default;
    virtual Derivative derivative(const CartesianState& state, const PropagationContext& context) const = 0;
};

// (velocity, acceleration) of a borrowed force model; its errors pass
// through unchanged.
class OrbitalDynamics final : public DynamicsModel {
public:
    explicit OrbitalDynamics(const forces::ForceModel& force) noexcept : force_(&force) {}
    Derivative derivative(const CartesianState& state, const PropagationContext& context) const override;

private:
    const forces::ForceModel* force_;
};

struct PIController {
    double safety = 0.9;
    double min_factor = 0.33;
    double max_factor = 6.0;
    double order = 5.0;
    // Memoryless: a pure function of the step and its error norm.
    double next_step(double h, double err) const noexcept;
};

using IntegrationResult = std::expected<PropagationResult, PropagationError>;

struct RK4 {
    static IntegrationResult integrate(const CartesianState& initial, const DynamicsModel& dynamics,
                                       const PropagationContext& context, const IntegratorOptions& options,
                                       double t_end);
};

struct DP54 {
    static IntegrationResult integrate(const CartesianState& initial, const DynamicsModel& dynamics,
                                       const PropagationContext& context, const IntegratorOptions& options,
                                       double t_end);
};

// Runs `integrate` under a fresh departure record, raises the caller's
// record from 0 to the fresh one's value and reports it in the result.
IntegrationResult with_ut1_departure_record(const PropagationContext& context,
                                            const std::function<IntegrationResult(const PropagationContext&)>& integrate);

}  // namespace veldrian_core::astro::integrators
