// The Python face of RINEX observation products: the header, epoch, value,
// timeline and product classes, the two reading functions, and the
// conversions they share. The rinex registration adds each class at its
// place in the module's fixed order.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "error/error.hpp"
#include "error_conversion.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian::bind::rinex_obs {

namespace py = pybind11;
namespace core = veldrian_core::rinex_obs;

void add_obs_epoch_time(py::module_& module);
void add_obs_scale_factor(py::module_& module);
void add_obs_leap_seconds(py::module_& module);
void add_glonass_bias_result(py::module_& module);
void add_obs_phase_shift(py::module_& module);
void add_obs_header(py::module_& module);
void add_obs_value(py::module_& module);
void add_obs_epoch(py::module_& module);
void add_obs_header_timeline(py::module_& module);
void add_rinex_obs(py::module_& module);
// parse_rinex_obs and load_rinex_obs.
void add_obs_reading_functions(py::module_& module);

// The writer's face: the change and detail classes, the two RinexObs
// methods and the module function.
void add_obs_downgrade_change(py::module_& module);
void add_write_error_detail(py::module_& module);
void add_obs_write_methods(py::class_<core::RinexObs>& cls);
void add_downgrade_function(py::module_& module);
// A RinexObsWriteError with the refusal's message, its detail set to a new
// RinexObsWriteErrorDetail; a failure while building it replaces it.
PendingError to_obs_write_err(const core::write::RinexObsWriteError& error);

// RinexObsParseError carrying the core error's display text.
PendingError to_obs_err(const veldrian_core::error::Error& error);
// The epoch at the index, else ValueError "epoch_index {i} out of range for {n} epochs".
const core::ObsEpoch& check_epoch_index(const std::vector<core::ObsEpoch>& epochs, std::uint64_t epoch_index);

// "ObsEpochTime { year: 2024, ... }" inside the Python wrapper's debug form.
std::string epoch_time_wrapper_debug(const core::ObsEpochTime& time);

}  // namespace veldrian::bind::rinex_obs
