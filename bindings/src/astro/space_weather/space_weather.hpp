// The Python space-weather table: what the drag classes take from it.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "astro/space_weather/table.hpp"
#include "format/diagnostics.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// The Python `SpaceWeatherTable`: the read's diagnostics, the shared
// immutable core table and the policy drag reads it under.
struct PySpaceWeatherTable {
    veldrian_core::format::Diagnostics diagnostics;
    std::shared_ptr<const veldrian_core::astro::space_weather::SpaceWeatherTable> table;
    veldrian_core::astro::space_weather::SpaceWeatherPolicy drag_policy;
};

// A new Python `SpaceWeather` (the forces module's class) holding `value`.
py::object space_weather_to_py(const veldrian_core::astro::space_weather::SpaceWeather& value);

}  // namespace veldrian::bind
