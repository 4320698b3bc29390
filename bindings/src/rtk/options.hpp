// Conversions of the RTK option classes shared by the RTK binding files.
#pragma once

#include <pybind11/pybind11.h>

#include "rtk_filter/fixed.hpp"

namespace veldrian::bind::rtk {

namespace py = pybind11;

struct ValidatedFixedOptions {
    veldrian_core::rtk_filter::fixed::RtkResidualValidationOptions residual_validation;
    veldrian_core::rtk_filter::fixed::RtkFixedOptions fixed_options;
    veldrian_core::rtk_filter::float_baseline::RtkFloatOptions float_options;
};

// Code 0.3 m, carrier 0.003 m, Sagnac on, the RTKLIB weighting.
veldrian_core::rtk_filter::model::RtkMeasurementModel default_measurement_model();
// A copy of the given model, or the default for None.
veldrian_core::rtk_filter::model::RtkMeasurementModel model_from_optional(py::handle model);
// Each part copied from its object, or its defaults for None.
ValidatedFixedOptions validated_fixed_opts_from_py(py::handle float_options, py::handle fixed_options,
                                                   py::handle residual_options);

void register_options(py::module_& module);

}  // namespace veldrian::bind::rtk
