// The RTK module: the single-baseline float and fixed solves, the
// moving-baseline solve, their enumerations, inputs and options.
#include <Python.h>

#include <cstdint>
#include <string_view>

#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "rtk/arc.hpp"
#include "rtk/enums.hpp"
#include "rtk/options.hpp"
#include "rtk/rinex.hpp"
#include "rtk/types.hpp"
#include "rtk_filter/search.hpp"

namespace veldrian::bind::rtk {

namespace {

using Status = veldrian_core::rtk_filter::search::IntegerStatus;

// The numbers are taken from the C++ enumerators, so a renumbering there carries over by itself.
constexpr EnumMember kStatusMembers[] = {{"FIXED", static_cast<std::int64_t>(Status::Fixed)},
                                         {"NOT_FIXED", static_cast<std::int64_t>(Status::NotFixed)}};
// These numbers are written by hand, and stochastic_label depends on SIMPLE being 0.
constexpr EnumMember kStochasticMembers[] = {{"SIMPLE", 0}, {"RTKLIB", 1}};

// Whatever is not 0 is labelled `rtklib`, so a third model needs its own branch here.
std::string_view stochastic_label(std::int64_t v) { return v == 0 ? "simple" : "rtklib"; }

// CPython keeps pointers into this table instead of copying it, hence the static storage, and
// walks it until it meets the entry with a null name, which must stay last.
PyGetSetDef kStochasticGetSet[] = {
    {"label", &enum_label_getter<&stochastic_label>, nullptr, "\"simple\" or \"rtklib\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

py::object integer_status_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IntegerStatus", .doc = "Integer ambiguity-fix status.", .members = kStatusMembers});
}

// Unlike the status enumeration, this one also passes a getset table, which gives its members the
// `label` property.
py::object stochastic_model_type() {
    static EnumClassCell cell;
    return cell.get({.name = "RtkStochasticModel",
                     .doc = "RTK stochastic measurement weighting model.",
                     .members = kStochasticMembers,
                     .getset = kStochasticGetSet});
}

}  // namespace veldrian::bind::rtk

namespace veldrian::bind {

// Both enumerations come from function-local cells, so a registration step that asks for one
// earlier goes through the same cell as the add_object calls here.
void register_rtk(py::module_& module) {
    rtk::register_solutions(module);
    rtk::register_moving(module);
    rtk::register_solves(module);
    add_object(module, "IntegerStatus", rtk::integer_status_type());
    add_object(module, "RtkStochasticModel", rtk::stochastic_model_type());
    rtk::register_measurements(module);
    rtk::register_options(module);
    rtk::register_configs(module);
    rtk::register_arc(module);
    rtk::register_rinex_single(module);
    rtk::register_survey(module);
    rtk::register_rinex_dual(module);
    rtk::register_wide_lane(module);
}

}  // namespace veldrian::bind
