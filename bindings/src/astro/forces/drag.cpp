// The drag descriptions of the forces module: validated settings, the fixed
// drag force and the drag force that reads a space-weather table.
#include <pybind11/pybind11.h>

#include "astro/forces/drag.hpp"
#include "astro/state.hpp"
#include "astro/forces/shared.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "astro/space_weather/space_weather.hpp"

namespace veldrian::bind {

namespace {

namespace forces = veldrian_core::astro::forces;
using forces::DragForce;
using forces::DragParameters;
using forces::SourcedDragForce;
using veldrian_core::astro::error::PropagationError;
using veldrian_core::astro::space_weather::SpaceWeather;
using veldrian_core::astro::space_weather::SpaceWeatherPolicy;

// Gives Python three drag classes and the conversions that other force code shares. DragParameters
// and DragForce get the same factories, properties and repr from one template, which reads the
// settings of either through parameters_of. Values go to core factories, and checked turns their
// refusals into ValueError. SourcedDragForce instead combines two numbers from a DragParameters
// with a space-weather table. Where space weather is optional, None stands for a
// default-constructed SpaceWeather.
SpaceWeather space_weather_arg(py::handle obj) {
    if (obj.is_none()) return SpaceWeather{};
    return arg_convert("space_weather", [&] { return value_from_py<SpaceWeather>(obj, "SpaceWeather"); });
}

// Unwraps a core result or raises its message as ValueError. The parameter is taken by value, so
// the result can be moved out of it.
template <typename T>
T checked(std::expected<T, PropagationError> value) {
    if (!value) throw py::value_error(value.error().display());
    return std::move(*value);
}

// This pair of overloads lets one template serve both classes. They return references, so the
// result may be used only while the argument is alive, as in the property and repr lambdas below.
const DragParameters& parameters_of(const DragParameters& p) { return p; }
const DragParameters& parameters_of(const DragForce& f) { return f.parameters(); }

// A constructor of one ballistic number, the optional activity and the cutoff.
template <typename T, typename Make>
void def_single_factor(py::class_<T>& cls, const char* method, const char* field, const char* doc, Make make) {
    // The lambda runs long after registration, so it captures `field` and `make` by copy. Only the
    // pointer of `field` is copied, which is why callers pass string literals.
    cls.def_static(
        method,
        [field, make](py::handle value, py::handle sw, py::handle cutoff) {
            const double v = arg_f64(value, field);
            const SpaceWeather weather = space_weather_arg(sw);
            const double z = arg_f64(cutoff, "cutoff_altitude_km");
            // The core factories take the weather first, while Python passes it second; the
            // arguments are read in Python's order above and rearranged here.
            return checked(make(weather, v, z));
        },
        doc, py::arg(field), py::arg("space_weather") = py::none(), py::arg("cutoff_altitude_km") = 100.0);
}

// The three constructors, the attributes and the repr DragParameters and
// DragForce share.
template <typename T>
void add_drag_surface(py::class_<T>& cls, const char* name) {
    // Without a constructor, Python code has to go through the static factories below, and so
    // through the core's validation.
    no_constructor(cls);
    cls.def_static(
        "from_area_mass",
        [](py::handle cd, py::handle area, py::handle mass, py::handle sw, py::handle cutoff) {
            const double c = arg_f64(cd, "cd");
            const double a = arg_f64(area, "area_m2");
            const double m = arg_f64(mass, "mass_kg");
            const SpaceWeather weather = space_weather_arg(sw);
            const double z = arg_f64(cutoff, "cutoff_altitude_km");
            // Four of the five arguments are plain doubles, so a swapped pair would still compile.
            // The order is weather, drag coefficient, area, mass, cutoff.
            return checked(T::from_area_mass(weather, c, a, m, z));
        },
        "from_area_mass(cd, area_m2, mass_kg, space_weather=None, cutoff_altitude_km=...)\n--\n\n", py::arg("cd"),
        py::arg("area_m2"), py::arg("mass_kg"), py::arg("space_weather") = py::none(),
        py::arg("cutoff_altitude_km") = 100.0);
    def_single_factor(cls, "from_bc_factor_m2_kg", "bc_factor_m2_kg",
                      "from_bc_factor_m2_kg(bc_factor_m2_kg, space_weather=None, cutoff_altitude_km=...)\n--\n\n",
                      &T::from_bc_factor_m2_kg);
    def_single_factor(cls, "from_ballistic_coefficient", "bc_kg_m2",
                      "from_ballistic_coefficient(bc_kg_m2, space_weather=None, cutoff_altitude_km=...)\n--\n\n",
                      &T::from_ballistic_coefficient);
    cls.def_property_readonly("bc_factor_m2_kg", [](const T& v) { return parameters_of(v).bc_factor_m2_kg; });
    cls.def_property_readonly("cutoff_altitude_km", [](const T& v) { return parameters_of(v).cutoff_altitude_km; });
    cls.def_property_readonly("space_weather",
                              [](const T& v) { return space_weather_to_py(parameters_of(v).space_weather); });
    // `name` is kept as a bare pointer for the life of the class, so it must be a string literal,
    // as both callers pass.
    cls.def("__repr__", [name](const T& v) {
        const DragParameters& p = parameters_of(v);
        return Repr(name)
            .field("bc_factor_m2_kg", plain(p.bc_factor_m2_kg))
            .field("cutoff_altitude_km", plain(p.cutoff_altitude_km))
            .str();
    });
}

SourcedDragForce sourced_new(py::handle drag, py::handle table_obj) {
    // The spelled-out reference return types matter: without them each lambda would return a copy,
    // for the second one a copy of the whole table object. The references point into objects the
    // Python arguments keep alive during this call.
    const DragParameters& params =
        arg_convert("drag", [&]() -> const DragParameters& { return value_from_py<DragParameters>(drag, "DragParameters"); });
    const PySpaceWeatherTable& table = arg_convert("space_weather_table", [&]() -> const PySpaceWeatherTable& {
        return value_from_py<PySpaceWeatherTable>(table_obj, "SpaceWeatherTable");
    });
    // Only the ballistic factor and the cutoff are taken from `params`. Its space_weather is not
    // passed on, so setting it on the DragParameters has no effect on this force.
    return SourcedDragForce(table_source(table), params.bc_factor_m2_kg, params.cutoff_altitude_km);
}

py::object sourced_acceleration(const SourcedDragForce& force, py::handle epoch, py::handle position,
                                py::handle velocity) {
    const double t = arg_f64(epoch, "epoch_tdb_seconds");
    const auto r = arg_f64_triple(position, "position_km");
    const auto v = arg_f64_triple(velocity, "velocity_km_s");
    const auto state = veldrian_core::astro::state::CartesianState::make(r, v, t);
    // Evaluates a single state with a default PropagationContext; acceleration_to_py raises if the
    // core refuses it.
    return acceleration_to_py(force.acceleration(state, forces::PropagationContext()));
}

}  // namespace

forces::SpaceWeatherSource table_source(const PySpaceWeatherTable& table) {
    // A policy equal to the default is left out and from_table receives an empty optional; a
    // different one is passed on explicitly. estimate_decay builds its source here too, so both
    // uses treat a table's policy alike.
    std::optional<SpaceWeatherPolicy> policy;
    if (!(table.drag_policy == SpaceWeatherPolicy::default_policy())) policy = table.drag_policy;
    return forces::SpaceWeatherSource::from_table(table.table, policy);
}

py::object acceleration_to_py(const std::expected<std::array<double, 3>, PropagationError>& result) {
    // The error must be tested first, as the loop below dereferences the result.
    if (!result) throw py::value_error(result.error().display());
    NewF64Array out = new_f64_array({3});
    for (int i = 0; i < 3; ++i) out.data[i] = (*result)[i];
    return out.array;
}

void add_drag_classes(py::module_& module) {
    auto params = add_class<DragParameters>(module, "DragParameters", "");
    add_drag_surface(params, "DragParameters");
    // Returns a DragForce, which is registered just below. That order works because pybind11 looks
    // up the Python class when the method is called, not when it is defined.
    params.def(
        "to_force", [](const DragParameters& p) { return DragForce(p); }, "to_force($self)\n--\n\n");

    auto force = add_class<DragForce>(module, "DragForce", "");
    add_drag_surface(force, "DragForce");

    // Does not use add_drag_surface: this class has a real constructor, holds its two numbers
    // directly, and offers no space_weather property because its weather comes from the table.
    auto sourced = add_class<SourcedDragForce>(module, "SourcedDragForce",
                                               "SourcedDragForce(drag, space_weather_table)\n--\n\n");
    sourced.def(py::init(&sourced_new), "__init__(self, drag, space_weather_table)\n--\n\n", py::arg("drag"),
                py::arg("space_weather_table"));
    sourced.def("acceleration", &sourced_acceleration,
                "acceleration($self, epoch_tdb_seconds, position_km, velocity_km_s)\n--\n\n",
                py::arg("epoch_tdb_seconds"), py::arg("position_km"), py::arg("velocity_km_s"));
    sourced.def_property_readonly("bc_factor_m2_kg", [](const SourcedDragForce& f) { return f.bc_factor_m2_kg; });
    sourced.def_property_readonly("cutoff_altitude_km",
                                  [](const SourcedDragForce& f) { return f.cutoff_altitude_km; });
    sourced.def("__repr__", [](const SourcedDragForce& f) {
        return Repr("SourcedDragForce")
            .field("bc_factor_m2_kg", plain(f.bc_factor_m2_kg))
            .field("cutoff_altitude_km", plain(f.cutoff_altitude_km))
            .str();
    });
}

}  // namespace veldrian::bind
