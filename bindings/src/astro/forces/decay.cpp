// Decay estimation from Python: `estimate_decay` and its `DecayEstimate`.
#include <pybind11/pybind11.h>

#include "astro/propagator/decay.hpp"
#include "astro/forces/shared.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "astro/space_weather/space_weather.hpp"

namespace veldrian::bind {

namespace {

namespace forces = veldrian_core::astro::forces;
namespace prop = veldrian_core::astro::propagator;
using prop::DecayEstimate;

// Runs the core's decay search from Python and returns its result as a read-only object.
// estimate_decay turns all Python arguments into core values first, runs the search without the
// interpreter lock, then raises a refusal as ValueError or returns the estimate. The estimate's
// vectors are copied into a new array on each read, so writing to such an array does not change
// the estimate.
py::object vector3(const std::array<double, 3>& v) {
    NewF64Array out = new_f64_array({3});
    for (int i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

DecayEstimate estimate_decay(py::handle epoch, py::handle position, py::handle velocity, py::handle drag,
                             py::handle reentry, py::handle scan_step, py::handle tolerance, py::handle duration,
                             py::handle samples, py::handle table) {
    // Arguments are converted in signature order, so the first bad one is the one reported. No
    // ranges are tested here; a refusal by the core surfaces after the search call.
    const double t = arg_f64(epoch, "epoch_tdb_seconds");
    const auto r = arg_f64_triple(position, "position_km");
    const auto v = arg_f64_triple(velocity, "velocity_km_s");
    prop::DecayConfig config;
    config.drag = arg_convert("drag", [&]() -> const forces::DragParameters& {
        return value_from_py<forces::DragParameters>(drag, "DragParameters");
    });
    config.reentry_altitude_km = arg_f64(reentry, "reentry_altitude_km");
    config.scan_step_s = arg_f64(scan_step, "scan_step_s");
    config.crossing_tolerance_s = arg_f64(tolerance, "crossing_tolerance_s");
    config.max_duration_s = arg_f64(duration, "max_duration_s");
    config.max_scan_samples = arg_u32(samples, "max_scan_samples");
    std::optional<forces::SpaceWeatherSource> source;
    // None leaves `source` empty, which selects the search without a table further down.
    if (!table.is_none()) {
        source = table_source(arg_convert("space_weather_table", [&]() -> const PySpaceWeatherTable& {
            return value_from_py<PySpaceWeatherTable>(table, "SpaceWeatherTable");
        }));
    }
    const auto initial = veldrian_core::astro::state::CartesianState::make(r, v, t);
    // The lambda runs without the lock, so it works on core values only. It captures locals by
    // reference, which holds because the call finishes before this function returns.
    auto result = interruptible_without_gil([&] {
        auto out = source ? prop::estimate_decay_with_source(initial, config, *source)
                          : prop::estimate_decay(initial, config);
        // Frees the source while the lock is still released, not at function exit when it is held
        // again. The result must be computed first, since the search reads the source. The lambda
        // is good for one run: a second would find `source` empty and take the search without a
        // table.
        source.reset();
        return out;
    });
    if (!result) throw py::value_error(result.error().display());
    return *result;
}

}  // namespace

void add_decay_estimate_class(py::module_& module) {
    auto cls = add_class<DecayEstimate>(module, "DecayEstimate", "");
    // Python code cannot construct an estimate itself; it gets one from estimate_decay.
    no_constructor(cls);
    cls.def_property_readonly("time_to_decay_s", [](const DecayEstimate& d) { return d.time_to_decay_s; });
    cls.def_property_readonly("epoch_tdb_seconds", [](const DecayEstimate& d) { return d.epoch_tdb_seconds; });
    cls.def_property_readonly("reentry_altitude_km", [](const DecayEstimate& d) { return d.reentry_altitude_km; });
    cls.def_property_readonly("reentry_position_km",
                              [](const DecayEstimate& d) { return vector3(d.reentry_position_km); });
    cls.def_property_readonly("reentry_velocity_km_s",
                              [](const DecayEstimate& d) { return vector3(d.reentry_velocity_km_s); });
    cls.def("__repr__", [](const DecayEstimate& d) {
        return Repr("DecayEstimate")
            .field("time_to_decay_s", plain(d.time_to_decay_s))
            .field("reentry_altitude_km", plain(d.reentry_altitude_km))
            .str();
    });
}

void add_estimate_decay(py::module_& module) {
    // Everything after `drag` is keyword-only. The defaults fit together: 12000000 s at 60 s a
    // step is 200000 steps, the default of max_scan_samples. At a step of 30 s the same duration
    // takes 400000, so a caller who shortens the step should look at the sample limit too.
    add_function(module, "estimate_decay", &estimate_decay,
                 "estimate_decay(epoch_tdb_seconds, position_km, velocity_km_s, drag, *, reentry_altitude_km=..., "
                 "scan_step_s=..., crossing_tolerance_s=..., max_duration_s=..., max_scan_samples=..., "
                 "space_weather_table=None)\n--\n\n",
                 py::arg("epoch_tdb_seconds"), py::arg("position_km"), py::arg("velocity_km_s"), py::arg("drag"),
                 py::kw_only(), py::arg("reentry_altitude_km") = 100.0, py::arg("scan_step_s") = 60.0,
                 py::arg("crossing_tolerance_s") = 1.0, py::arg("max_duration_s") = 12000000.0,
                 py::arg("max_scan_samples") = 200000, py::arg("space_weather_table") = py::none());
}

}  // namespace veldrian::bind
