// Single force-model evaluations at one state.
#include <pybind11/pybind11.h>

#include "astro/forces/drag.hpp"
#include "astro/forces/force_model.hpp"
#include "astro/forces/shared.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

namespace {

namespace forces = veldrian_core::astro::forces;
using veldrian_core::astro::state::CartesianState;

// The two- and J2-body functions: epoch 0, a fresh context, no provider.
py::object acceleration(const forces::ForceModel& model, py::handle position, py::handle velocity) {
    // Position is converted before velocity, so when neither is usable the caller hears about
    // position_km first.
    const auto r = arg_f64_triple(position, "position_km");
    const auto v = arg_f64_triple(velocity, "velocity_km_s");
    // The model hands back an expected, not an exception. Nothing is tested here because
    // acceleration_to_py takes both outcomes and raises ValueError for a refusal.
    return acceleration_to_py(model.acceleration(CartesianState::make(r, v, 0.0), forces::PropagationContext()));
}

// The model is a temporary built for this one call. It lives until the whole return expression has
// finished, so passing it on by const reference is enough.
py::object twobody(py::handle position, py::handle velocity) {
    return acceleration(forces::TwoBodyGravity(forces::kEarthMuKm3S2), position, velocity);
}

py::object j2(py::handle position, py::handle velocity) {
    // For gravity including the central term, a caller adds this vector to the one from twobody at
    // the same position.
    return acceleration(forces::J2Gravity(forces::kEarthMuKm3S2, forces::kEarthRadiusKm, forces::kEarthJ2), position,
                        velocity);
}

py::object drag(py::handle drag_obj, py::handle epoch, py::handle position, py::handle velocity) {
    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy of the DragForce. The reference points into the object behind drag_obj, which the
    // caller's arguments keep alive during the call.
    const forces::DragForce& force = arg_convert(
        "drag", [&]() -> const forces::DragForce& { return value_from_py<forces::DragForce>(drag_obj, "DragForce"); });
    // The epoch comes before the position in the Python signature but is the last argument of
    // CartesianState::make, so take care when reordering either.
    const double t = arg_f64(epoch, "epoch_tdb_seconds");
    const auto r = arg_f64_triple(position, "position_km");
    const auto v = arg_f64_triple(velocity, "velocity_km_s");
    return acceleration_to_py(force.acceleration(CartesianState::make(r, v, t), forces::PropagationContext()));
}

}  // namespace

// The wrappers take py::handle, so pybind11 lets any object through and type errors arise in the
// wrapper bodies, under the argument names given there.
void add_force_functions(py::module_& module) {
    add_function(module, "force_twobody_acceleration", &twobody,
                 "force_twobody_acceleration(position_km, velocity_km_s)\n--\n\n"
                 "Two-body (point-mass Earth gravity) acceleration in km/s^2.\n\n"
                 "`position_km` is the ECI position in km. `velocity_km_s` is accepted for a\n"
                 "uniform force-model signature and does not affect the conservative\n"
                 "two-body term. Returns a numpy (3,) array; raises ValueError on a zero\n"
                 "position.",
                 py::arg("position_km"), py::arg("velocity_km_s"));
    add_function(module, "force_j2_acceleration", &j2,
                 "force_j2_acceleration(position_km, velocity_km_s)\n--\n\n"
                 "J2 oblateness perturbing acceleration in km/s^2.\n\n"
                 "`position_km` is the ECI position in km. `velocity_km_s` is accepted for a\n"
                 "uniform force-model signature and does not affect the J2 term, which is\n"
                 "the perturbation alone, without the central term. Returns a numpy (3,)\n"
                 "array; raises ValueError on a zero position.",
                 py::arg("position_km"), py::arg("velocity_km_s"));
    add_function(module, "force_drag_acceleration", &drag,
                 "force_drag_acceleration(drag, epoch_tdb_seconds, position_km, velocity_km_s)\n--\n\n",
                 py::arg("drag"), py::arg("epoch_tdb_seconds"), py::arg("position_km"), py::arg("velocity_km_s"));
}

}  // namespace veldrian::bind
