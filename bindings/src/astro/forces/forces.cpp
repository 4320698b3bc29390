// The force module's classes and functions: the fixed activity level here,
// the drag descriptions in astro/forces/drag.cpp and the single force evaluations
// in astro/forces/functions.cpp. The decay estimate takes its place after the drag
// classes.
#include <pybind11/pybind11.h>

#include "astro/space_weather/table.hpp"
#include "astro/forces/shared.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "registry.hpp"
#include "astro/space_weather/space_weather.hpp"

namespace veldrian::bind {

namespace {

using veldrian_core::astro::space_weather::SpaceWeather;

SpaceWeather space_weather_new(py::handle f107, py::handle f107a, py::handle ap) {
    const double f = arg_f64(f107, "f107");
    const double fa = arg_f64(f107a, "f107a");
    return SpaceWeather{f, fa, arg_f64(ap, "ap")};
}

void add_space_weather_class(py::module_& module) {
    auto cls = add_class<SpaceWeather>(module, "SpaceWeather", "SpaceWeather(f107=..., f107a=..., ap=...)\n--\n\n");
    // Omitted values take the quiet level that drag assumes without a table.
    cls.def(py::init(&space_weather_new), "__init__(self, f107=..., f107a=..., ap=...)\n--\n\n",
            py::arg("f107") = 150.0, py::arg("f107a") = 150.0, py::arg("ap") = 4.0);
    cls.def_property_readonly("f107", [](const SpaceWeather& v) { return v.f107; });
    cls.def_property_readonly("f107a", [](const SpaceWeather& v) { return v.f107a; });
    cls.def_property_readonly("ap", [](const SpaceWeather& v) { return v.ap; });
    cls.def("__repr__", [](const SpaceWeather& v) {
        return Repr("SpaceWeather").field("f107", plain(v.f107)).field("f107a", plain(v.f107a)).field("ap", plain(v.ap)).str();
    });
}

}  // namespace

py::object space_weather_to_py(const SpaceWeather& value) { return py::cast(value); }

void register_forces(py::module_& module) {
    add_space_weather_class(module);
    add_drag_classes(module);
    add_decay_estimate_class(module);
    add_force_functions(module);
    add_estimate_decay(module);
}

}  // namespace veldrian::bind
