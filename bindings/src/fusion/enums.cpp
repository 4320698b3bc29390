// The enumerations of the fusion module: IMU grade, simulation output form,
// coning correction, filter kind and error-state layout. Members compare
// with members of their own class and with integers, are not ordered and
// not hashable.
#include <Python.h>

#include <cstdint>
#include <exception>
#include <string_view>

#include "fusion/fusion.hpp"
#include "kit/internal_failure.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::fusion {

namespace {

template <std::size_t N>
std::string_view label_at(const std::string_view (&labels)[N], std::int64_t value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? labels[value] : std::string_view{};
}

constexpr EnumMember kGradeMembers[] = {{"MEMS", 0}, {"TACTICAL", 1}, {"NAVIGATION", 2}};
constexpr std::string_view kGradeLabels[] = {"mems", "tactical", "navigation"};
std::string_view grade_label(std::int64_t v) { return label_at(kGradeLabels, v); }
PyGetSetDef kGradeGetSet[] = {
    {"label", &enum_label_getter<&grade_label>, nullptr, "Stable lowercase grade label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr EnumMember kOutputMembers[] = {{"RATE", 0}, {"INCREMENT", 1}};
constexpr std::string_view kOutputLabels[] = {"rate", "increment"};
std::string_view output_label(std::int64_t v) { return label_at(kOutputLabels, v); }
PyGetSetDef kOutputGetSet[] = {
    {"label", &enum_label_getter<&output_label>, nullptr, "Stable lowercase output label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr EnumMember kConingMembers[] = {{"OFF", 0}};

constexpr EnumMember kKindMembers[] = {{"EKF", 0}, {"UKF", 1}};
constexpr std::string_view kKindLabels[] = {"ekf", "ukf"};
std::string_view kind_label(std::int64_t v) { return label_at(kKindLabels, v); }
PyGetSetDef kKindGetSet[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "Stable lowercase filter label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr EnumMember kLayoutMembers[] = {{"FIFTEEN", 0}, {"TWENTY_ONE", 1}};
constexpr std::string_view kLayoutLabels[] = {"fifteen", "twenty_one"};
std::string_view layout_label(std::int64_t v) { return label_at(kLayoutLabels, v); }

PyObject* layout_dimension(PyObject* self, void*) {
    try {
        return PyLong_FromLong(enum_value(self) == 0 ? 15 : 21);
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

PyGetSetDef kLayoutGetSet[] = {
    {"label", &enum_label_getter<&layout_label>, nullptr, "Stable lowercase layout label.", nullptr},
    {"dimension", &layout_dimension, nullptr, "State dimension for this layout.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

py::object imu_grade_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ImuGrade",
                     .doc = "Coarse IMU class used to select a built-in stochastic preset.",
                     .members = kGradeMembers,
                     .getset = kGradeGetSet});
}

py::object imu_simulation_output_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ImuSimulationOutput",
                     .doc = "Form of simulated IMU samples: rates (RATE) or increments (INCREMENT).",
                     .members = kOutputMembers,
                     .getset = kOutputGetSet});
}

py::object coning_correction_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ConingCorrection",
                     .doc = "Coning correction of the strapdown mechanization; OFF is the only mode.",
                     .members = kConingMembers});
}

py::object fusion_filter_kind_type() {
    static EnumClassCell cell;
    return cell.get(
        {.name = "FusionFilterKind", .doc = "Fusion filter family selector.", .members = kKindMembers, .getset = kKindGetSet});
}

py::object error_state_layout_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ErrorStateLayout",
                     .doc = "Error-state covariance layout.",
                     .members = kLayoutMembers,
                     .getset = kLayoutGetSet});
}

void add_imu_grade(py::module_& module) { add_object(module, "ImuGrade", imu_grade_type()); }
void add_imu_simulation_output(py::module_& module) {
    add_object(module, "ImuSimulationOutput", imu_simulation_output_type());
}
void add_coning_correction(py::module_& module) { add_object(module, "ConingCorrection", coning_correction_type()); }
void add_fusion_filter_kind(py::module_& module) { add_object(module, "FusionFilterKind", fusion_filter_kind_type()); }
void add_error_state_layout(py::module_& module) { add_object(module, "ErrorStateLayout", error_state_layout_type()); }

}  // namespace veldrian::bind::fusion
