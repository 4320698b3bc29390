// The Python classes of single-point positioning shared by the `spp`
// binding files: the configuration classes and enumerations, and the
// solution class.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <span>

#include "spp/inputs.hpp"
#include "spp/solution.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// What an `SppConfig` holds: the solve inputs it converts to, and the
// geodetic switch the solve functions pass beside them.
struct SppConfigValue {
    veldrian_core::spp::SolveInputs inputs;
    bool with_geodetic = true;
};

void add_spp_enumerations(py::module_& module);    // PseudorangeCode, QzssClock, TroposphereModel
void add_spp_config_classes(py::module_& module);  // SppObservation ... SppConfig
void add_spp_solution_class(py::module_& module);  // SppSolution

// The held config of an `SppConfig` argument; anything else is the argument
// error naming `name`.
const SppConfigValue& spp_config_arg(py::handle obj, const char* name);
// A fresh copy of the config's inputs.
veldrian_core::spp::SolveInputs to_inputs(const SppConfigValue& config);

// The enumeration members and arguments the RINEX classes share.
py::object qzss_clock_member(veldrian_core::spp::QzssClock value);
py::object troposphere_model_member(veldrian_core::spp::TroposphereModel value);
py::object pseudorange_code_member(veldrian_core::spp::PseudorangeCode value);
veldrian_core::spp::QzssClock qzss_clock_arg(py::handle obj, const char* name);
veldrian_core::spp::TroposphereModel troposphere_model_arg(py::handle obj, const char* name);
// A sequence of exactly four numbers (a receiver guess, Klobuchar
// coefficients); anything else is the argument error naming `name`.
std::array<double, 4> four_numbers(py::handle obj, const char* name);
// A new `SppObservation` (the token in display form).
py::object spp_observation_to_py(const veldrian_core::spp::Observation& observation);

// One epoch's rejected satellites as (token, reason label) rows, and as
// (token, reason label, details) rows with the SSR orbit and clock
// correction sizes of a "SsrCorrectionExceedsLimit" rejection (else None).
py::list rejected_rows(std::span<const veldrian_core::spp::RejectedSat> rejected);
py::list rejected_rows_with_details(std::span<const veldrian_core::spp::RejectedSat> rejected);

// A new `SppSolution` holding the solution.
py::object spp_solution_to_py(veldrian_core::spp::ReceiverSolution solution);

}  // namespace veldrian::bind
