// The `observables` binding module, registered from several files: bands
// and combinations, weighting, carrier phase, the velocity solve and
// prediction, each adding its classes and functions at their places.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

#include "error_conversion.hpp"
#include "id/id.hpp"
#include "observables/error.hpp"
#include "velocity/solve.hpp"

namespace veldrian_core::observables {
class ObservableEphemerisSource;
}

namespace veldrian::bind::observables {

namespace py = pybind11;

// An exception of `cls` with `message` and the `detail` dictionary that
// `detail()` builds; a Python failure while building replaces it.
template <typename F>
PendingError exception_with_detail(PendingError::ClassAccessor cls, std::string message, F&& detail) {
    try {
        py::object instance = PendingError(cls, std::move(message)).instance();
        py::dict d = detail();
        if (PyObject_SetAttrString(instance.ptr(), "detail", d.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// The text must be exactly one character (one Unicode scalar); otherwise
// ValueError with `message`.
void one_char(const std::string& text, const char* message);

// ValueError "invalid satellite token {:?}: {}".
veldrian_core::id::GnssSatelliteId parse_satellite(const std::string& token);

// SolveError for NoEphemeris and Ephemeris, ValueError otherwise, with the
// observables `detail`.
PendingError observables_error(const veldrian_core::observables::ObservablesError& error);

// The observable source of a `BroadcastEphemeris` argument, sharing the
// Python object's store; any other object is the argument error for `name`.
std::shared_ptr<const veldrian_core::observables::ObservableEphemerisSource> broadcast_source_arg(py::handle obj,
                                                                                                 const char* name);

// The `detail` dictionary of a velocity failure.
py::dict velocity_error_detail(const veldrian_core::velocity::VelocityError& error);

// In registration order: the classes (bands and pairing, weighting,
// carrier phase, velocity, the single-point result with its Doppler
// velocity), then the functions in the same groups, then prediction.
void register_band_classes(py::module_& module);
void register_weight_classes(py::module_& module);
void register_carrier_classes(py::module_& module);
void register_velocity_classes(py::module_& module);
void register_spp_doppler_class(py::module_& module);
// GPS C/A codes, correlation and acquisition.
void register_signal_classes(py::module_& module);
void register_signal_functions(py::module_& module);
void register_band_functions(py::module_& module);
void register_weight_functions(py::module_& module);
void register_carrier_functions(py::module_& module);
void register_velocity_functions(py::module_& module);
void register_spp_doppler_function(py::module_& module);
void register_prediction(py::module_& module);

}  // namespace veldrian::bind::observables
