// Numerical state propagation from Python: `propagate_state` and the
// `Ephemeris` it returns.
#include <optional>
#include <string>
#include <vector>

#include "astro/forces/drag.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/forces/shared.hpp"
#include "astro/propagation/numerical.hpp"
#include "astro/space_weather/space_weather.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace forces = veldrian_core::astro::forces;
using veldrian_core::astro::propagator::ForceModelKind;
using veldrian_core::astro::propagator::IntegratorKind;
using veldrian_core::astro::propagator::StatePropagator;
using veldrian_core::astro::state::CartesianState;

// Holds one propagation result as two parallel vectors, one entry per output epoch in the caller's
// order. propagate_state reads the arguments, integrates without the interpreter lock and moves
// both vectors in; after that nothing changes them. Length and repr count times_s while rows_of
// sizes its arrays by states, so the two must stay equally long.
struct EphemerisObject {
    std::vector<double> times_s;
    std::vector<CartesianState> states;
};

// Raised for a ready-made ForceModelKind and for "earth_phase_a": neither has a place to put a
// separate mu, and dropping it silently would hide the caller's mistake.
constexpr const char* kMuMisuse = "mu_km3_s2 may only be used with ForceModel.TWO_BODY or ForceModel.TWO_BODY_J2";

// Accepts None, a ForceModelKind, a ForceModel member or an exact text, tried in that order. None
// means two-body and may still come with a mu. With mu 398600.0, "two_body_j2" gives
// two_body_j2(398600.0), while "earth_phase_a" raises ValueError.
ForceModelKind resolve_force(py::handle force_model, std::optional<double> mu) {
    if (force_model.is_none()) return force_of_member(0, mu);
    if (py::isinstance<ForceModelKind>(force_model)) {
        if (mu) throw py::value_error(kMuMisuse);
        return force_model.cast<const ForceModelKind&>();
    }
    // The member is reduced to its integer here, so what each number selects is decided in
    // force_of_member alone.
    if (enum_is_instance(force_model_type(), force_model)) return force_of_member(enum_value(force_model), mu);
    // Any other object fails the text conversion with its own TypeError.
    const std::string text = to_str(force_model);
    // Texts match exactly, case included: "Two_Body" falls through to the ValueError at the end.
    if (text == "two_body") return force_of_member(0, mu);
    if (text == "two_body_j2") return force_of_member(1, mu);
    if (text == "earth_phase_a") {
        if (mu) throw py::value_error(kMuMisuse);
        return ForceModelKind::earth_phase_a(std::nullopt);
    }
    throw py::value_error("unknown force_model " + debug_text(text) +
                          "; expected a ForceModel, ForceModelKind, \"two_body\", \"two_body_j2\", or "
                          "\"earth_phase_a\"");
}

py::object propagate_state(py::handle epoch, py::handle position, py::handle velocity, py::handle times,
                           py::handle force_model, py::handle integrator, py::handle abs_tol, py::handle rel_tol,
                           py::handle initial_step, py::handle min_step, py::handle max_step, py::handle max_steps,
                           py::handle mu, py::handle drag, py::handle table) {
    // Arguments are converted in this order, so when several are wrong the first one here decides
    // the error. All reading of Python objects happens before the lock is released.
    const double epoch_s = arg_f64(epoch, "epoch_s");
    const F64View1 r_view = f64_view1(position, "position_km");
    const F64View1 v_view = f64_view1(velocity, "velocity_km_s");
    const F64View1 t_view = f64_view1(times, "times_s");
    const NumericalArgs args =
        numerical_args(integrator, abs_tol, rel_tol, initial_step, min_step, max_step, max_steps, mu, drag, table);

    const auto r = marshal::fixed_array<3>("position_km", r_view, false);
    const auto v = marshal::fixed_array<3>("velocity_km_s", v_view, false);
    // A strided view is refused: every second element of a ten-element array is contiguous in
    // neither order, so the caller has to pass a copy of it.
    if (!(t_view.layout.c_contiguous || t_view.layout.f_contiguous)) {
        throw py::value_error("The given array is not contiguous");
    }
    // The epochs are copied into memory this call owns, because the integration runs without the
    // interpreter lock, when Python code could write to the caller's array.
    std::vector<double> epochs(static_cast<std::size_t>(t_view.size));
    for (std::ptrdiff_t i = 0; i < t_view.size; ++i) epochs[static_cast<std::size_t>(i)] = t_view[i];
    std::vector<double> output_epochs = epochs;
    // Zero is refused along with negative steps. The test comes before resolve_force, so a bad
    // step is reported ahead of a bad force model.
    if (args.options.initial_step <= 0.0) throw py::value_error("initial_step_s must be positive");
    StatePropagator p =
        numerical_propagator(args, resolve_force(force_model, args.mu_km3_s2), CartesianState::make(r, v, epoch_s));

    // The lambda works on p and epochs by reference; both live in this frame, which waits for the
    // result.
    auto states = interruptible_without_gil([&] {
        auto out = p.ephemeris(epochs);
        // The propagator's share of the table goes with the lock released.
        p.space_weather.reset();
        return out;
    });
    // A failure at one epoch fails the whole call: no partial ephemeris is returned.
    if (!states) throw to_solve_err(states.error().display());
    return py::cast(EphemerisObject{std::move(output_epochs), std::move(*states)});
}

// Copies a window of each six-number state into a new (n, columns) array. offset + columns must
// not exceed 6, the length of row. With columns 3 and offset 3, state i = 2 and k = 1 write
// out.data[7] from row[4], the y velocity of the third state.
py::object rows_of(const EphemerisObject& e, int columns, int offset) {
    const auto n = static_cast<std::ptrdiff_t>(e.states.size());
    NewF64Array out = new_f64_array({n, columns});
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const CartesianState& s = e.states[static_cast<std::size_t>(i)];
        const double row[6] = {s.position_km[0],   s.position_km[1],   s.position_km[2],
                               s.velocity_km_s[0], s.velocity_km_s[1], s.velocity_km_s[2]};
        for (int k = 0; k < columns; ++k) out.data[i * columns + k] = row[offset + k];
    }
    return out.array;
}

// The text before the "--" line is the signature Python's help shows. Its defaults are typed by
// hand, so a change to the py::arg values in add_propagate_state has to be repeated here.
constexpr const char* kPropagateStateDoc =
    "propagate_state(epoch_s, position_km, velocity_km_s, times_s, *, force_model=None, integrator=..., "
    "abs_tol=1.0e-9, rel_tol=1.0e-12, initial_step_s=60.0, min_step_s=1.0e-6, max_step_s=3600.0, max_steps=1000000, "
    "mu_km3_s2=None, drag=None, space_weather_table=None)\n--\n\n"
    "Integrate one inertial Cartesian state (TDB seconds since J2000, km, km/s) numerically and sample it at\n"
    "`times_s`, in the order given; each output epoch is reached from the previous output state.";

}  // namespace

// Reads the settings in parameter order under their Python names, so an error says
// "initial_step_s" though the field is initial_step. No ranges are checked here; propagate_state
// tests the initial step itself.
veldrian_core::astro::integrators::IntegratorOptions integrator_options_args(py::handle abs_tol, py::handle rel_tol,
                                                                             py::handle initial_step,
                                                                             py::handle min_step, py::handle max_step,
                                                                             py::handle max_steps) {
    veldrian_core::astro::integrators::IntegratorOptions out;
    out.abs_tol = arg_f64(abs_tol, "abs_tol");
    out.rel_tol = arg_f64(rel_tol, "rel_tol");
    out.initial_step = arg_f64(initial_step, "initial_step_s");
    out.min_step = arg_f64(min_step, "min_step_s");
    out.max_step = arg_f64(max_step, "max_step_s");
    out.max_steps = arg_u32(max_steps, "max_steps");
    return out;
}

// The drag and table pointers in the result refer to objects owned by Python, so it must not
// outlive the handles passed in.
NumericalArgs numerical_args(py::handle integrator, py::handle abs_tol, py::handle rel_tol, py::handle initial_step,
                             py::handle min_step, py::handle max_step, py::handle max_steps, py::handle mu,
                             py::handle drag, py::handle table) {
    NumericalArgs out{extract_integrator(integrator), {}, std::nullopt, nullptr, nullptr};
    out.options = integrator_options_args(abs_tol, rel_tol, initial_step, min_step, max_step, max_steps);
    // An absent mu stays empty instead of taking the default here, so resolve_force can tell a mu
    // the caller gave from one left out.
    if (!mu.is_none()) out.mu_km3_s2 = arg_f64(mu, "mu_km3_s2");
    if (!drag.is_none()) {
        // The lambda spells out its reference return type because a deduced one would return a
        // copy, and the stored address must be that of the Python-held object.
        out.drag = &arg_convert("drag", [&]() -> const forces::DragParameters& {
            return value_from_py<forces::DragParameters>(drag, "DragParameters");
        });
    }
    if (!table.is_none()) {
        out.table = &arg_convert("space_weather_table", [&]() -> const PySpaceWeatherTable& {
            return value_from_py<PySpaceWeatherTable>(table, "SpaceWeatherTable");
        });
    }
    return out;
}

// Member 0 is two-body and every other value is two-body with J2, so a further ForceModel member
// would need its own case. Without a mu the Earth constant is used: (1, nullopt) gives
// two_body_j2(kEarthMuKm3S2).
ForceModelKind force_of_member(std::int64_t member, std::optional<double> mu_km3_s2) {
    const double mu = mu_km3_s2.value_or(forces::kEarthMuKm3S2);
    return member == 0 ? ForceModelKind::two_body(mu) : ForceModelKind::two_body_j2(mu);
}

StatePropagator numerical_propagator(const NumericalArgs& args, ForceModelKind force, const CartesianState& initial) {
    StatePropagator p;
    p.integrator = args.integrator;
    p.options = args.options;
    // The drag parameters are copied out of the Python object; a null pointer leaves the
    // propagator's default.
    if (args.drag != nullptr) p.drag = *args.drag;
    p.force = std::move(force);
    p.initial = initial;
    // This replaces p as a whole with a propagator derived from it, so it comes last, once the
    // other fields are set.
    if (args.table != nullptr) p = p.with_space_weather(table_source(*args.table));
    return p;
}

void add_ephemeris(py::module_& module) {
    auto cls = add_class<EphemerisObject>(module, "Ephemeris",
                                          "An ephemeris from numerical state-vector propagation: the requested output\n"
                                          "epochs plus the Cartesian state at each, as numpy `float64` arrays.");
    // Python code cannot construct an Ephemeris; propagate_state is its one source.
    no_constructor(cls);
    cls.def_property_readonly(
        "times_s",
        [](const EphemerisObject& e) {
            // Each read builds a new array, so writing to it does not alter the ephemeris, and
            // repeated reads in a loop repeat the copy.
            NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(e.times_s.size())});
            std::copy(e.times_s.begin(), e.times_s.end(), out.data);
            return out.array;
        },
        "Output epochs, TDB seconds since J2000, shape (n,).");
    cls.def_property_readonly(
        "position_km", [](const EphemerisObject& e) { return rows_of(e, 3, 0); }, "Positions, km, shape (n, 3).");
    cls.def_property_readonly(
        "velocity_km_s", [](const EphemerisObject& e) { return rows_of(e, 3, 3); }, "Velocities, km/s, shape (n, 3).");
    cls.def_property_readonly(
        "states", [](const EphemerisObject& e) { return rows_of(e, 6, 0); },
        "Rows [x, y, z, vx, vy, vz] in km and km/s, shape (n, 6).");
    cls.def_property_readonly(
        "epoch_count", [](const EphemerisObject& e) { return e.times_s.size(); }, "Number of output epochs.");
    // Python takes truth from __len__, so an ephemeris without epochs is false in a condition.
    cls.def("__len__", [](const EphemerisObject& e) { return e.times_s.size(); });
    cls.def("__repr__", [](const EphemerisObject& e) {
        return "Ephemeris(epoch_count=" + std::to_string(e.times_s.size()) + ")";
    });
}

void add_propagate_state(py::module_& module) {
    // The first four arguments may be positional, the rest are keyword-only. The default
    // integrator is fetched while this call runs, so its enumeration must be available by then.
    add_function(module, "propagate_state", &propagate_state, kPropagateStateDoc, py::arg("epoch_s"),
                 py::arg("position_km"), py::arg("velocity_km_s"), py::arg("times_s"), py::kw_only(),
                 py::arg("force_model") = py::none(), py::arg("integrator") = enum_member(integrator_type(), 0),
                 py::arg("abs_tol") = 1.0e-9, py::arg("rel_tol") = 1.0e-12, py::arg("initial_step_s") = 60.0,
                 py::arg("min_step_s") = 1.0e-6, py::arg("max_step_s") = 3600.0, py::arg("max_steps") = 1000000,
                 py::arg("mu_km3_s2") = py::none(), py::arg("drag") = py::none(),
                 py::arg("space_weather_table") = py::none());
}

}  // namespace veldrian::bind::propagation
