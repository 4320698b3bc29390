// Values and conversions shared by the single-baseline RTK binding files.
#pragma once

#include <pybind11/pybind11.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rtk_filter/fixed.hpp"
#include "rtk/options.hpp"

namespace veldrian::bind::rtk {

namespace py = pybind11;
namespace core_rtk = veldrian_core::rtk_filter;

// The held value of RtkFloatConfig.
struct FloatConfig {
    std::vector<core_rtk::model::Epoch> epochs;
    core_rtk::Vec3 base{};
    std::vector<core_rtk::AmbiguityId> ambiguity_ids;
    core_rtk::model::RtkMeasurementModel model;
    core_rtk::Vec3 initial_baseline_m{};
    core_rtk::float_baseline::RtkFloatOptions options;
    bool apply_troposphere = false;
};

// The held value of RtkFixedConfig.
struct FixedConfig {
    std::vector<core_rtk::model::Epoch> epochs;
    core_rtk::Vec3 base{};
    std::vector<core_rtk::AmbiguityId> ambiguity_ids;
    std::map<core_rtk::AmbiguityId, std::string> ambiguity_satellites;
    std::map<core_rtk::AmbiguityId, double> wavelengths_m;
    std::map<core_rtk::AmbiguityId, double> offsets_m;
    core_rtk::model::RtkMeasurementModel model;
    ValidatedFixedOptions options;
    std::vector<std::string> float_only_systems;
    core_rtk::Vec3 initial_baseline_m{};
    bool apply_troposphere = false;
};

// ---- argument conversions (each refusal names the argument) ----
std::vector<core_rtk::AmbiguityId> ambiguity_ids_arg(py::handle obj, const char* name);
// The per-ambiguity tables of a fixed solve, each argument required.
struct AmbiguityTables {
    std::map<core_rtk::AmbiguityId, std::string> satellites;
    std::map<core_rtk::AmbiguityId, double> wavelengths_m;
    std::map<core_rtk::AmbiguityId, double> offsets_m;
};
AmbiguityTables ambiguity_tables_arg(py::handle satellites, py::handle wavelengths, py::handle offsets);
// A sequence of str; a single str is refused.
std::vector<std::string> float_only_arg(py::handle obj);
const core_rtk::model::Epoch& epoch_arg(py::handle obj, const char* name);
const core_rtk::model::RtkMeasurementModel& model_arg(py::handle obj);
// RtkFloatOptions / RtkFixedOptions or None (the defaults).
core_rtk::float_baseline::RtkFloatOptions float_options_arg(py::handle obj, const char* name);
core_rtk::fixed::RtkFixedOptions fixed_options_arg(py::handle obj);

// ---- result conversions ----
py::list vec3_list(const core_rtk::Vec3& v);
py::object vec3_array(const core_rtk::Vec3& v);
py::object integer_status_to_py(core_rtk::search::IntegerStatus status);
// Why a search's integers were refused, or None.
py::object integer_rejection_to_py(const core_rtk::search::IntegerSearchMeta& search);
extern const char* const kIntegerRejectionDoc;
py::object optional_float(const std::optional<double>& value);
// A flat row-major square matrix as an (n, n) array; ValueError "covariance
// length is not a square matrix" for another length.
py::object flat_square_to_array(std::span<const double> values);
// "[x, y, z]" with four decimals each.
std::string vec4(const core_rtk::Vec3& v);

void register_solutions(py::module_& module);    // RtkFloatSolution, RtkFixedSolution
void register_moving(py::module_& module);       // MovingBaselineEpoch, ...Solution, solve_moving_baseline
void register_solves(py::module_& module);       // solve_rtk_float, solve_rtk_fixed
void register_measurements(py::module_& module); // RtkSatMeasurement, RtkEpoch
void register_configs(py::module_& module);      // RtkFloatConfig, RtkFixedConfig

}  // namespace veldrian::bind::rtk
