// The `lambert` binding module: Lambert transfers by Battin's method and
// the two direction enumerations, which also accept their labels as text.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>

#include "astro/lambert/lambert.hpp"
#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace lb = veldrian_core::astro::lambert;

// The numbers carry meaning beyond this table: the label functions and direction_arg all test for
// 1, so the second member must keep that value.
constexpr EnumMember kMotionMembers[] = {{"SHORT", 0}, {"LONG", 1}};
constexpr EnumMember kEnergyMembers[] = {{"LOW", 0}, {"HIGH", 1}};

// These labels must match the texts lambert_battin_fn puts in its DirectionSpec, otherwise the
// label read from a member would be refused when passed back as an argument.
std::string_view motion_label(std::int64_t value) { return value == 1 ? "long" : "short"; }
std::string_view energy_label(std::int64_t value) { return value == 1 ? "high" : "low"; }

// CPython stops at the all-null entry, so it must stay last. The table has static storage because
// the descriptors made from it keep pointing at its entries.
PyGetSetDef kMotionGetSet[] = {
    {"label", &enum_label_getter<&motion_label>, nullptr, "Stable lowercase identifier for this direction.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef kEnergyGetSet[] = {
    {"label", &enum_label_getter<&energy_label>, nullptr, "Stable lowercase identifier for this branch.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Both register_lambert and direction_arg obtain the class here, through one static cell. The
// instance test works because the class that users see is the one being compared against.
py::object motion_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "DirectionOfMotion",
        .doc = "Direction of motion for a Lambert transfer.",
        .members = kMotionMembers,
        .getset = kMotionGetSet,
    });
}

// A separate cell keeps the two enumerations distinct, so an energy member does not count as a
// motion member although both use the values 0 and 1.
py::object energy_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "DirectionOfEnergy",
        .doc = "Energy branch for a Lambert transfer.",
        .members = kEnergyMembers,
        .getset = kEnergyGetSet,
    });
}

// None is the first member; a member gives its value; a text must be one of
// the two labels exactly.
struct DirectionSpec {
    const char* name;  // argument name
    const char* what;  // "motion" or "energy"
    // Label that maps to false, the same result as None.
    const char* first;
    // Label that maps to true, the same result as a member of value 1.
    const char* second;
};

// Reduces the three accepted forms to one flag. For motion, None and "short" give false, while
// "long" and DirectionOfMotion.LONG give true.
bool direction_arg(py::handle obj, py::object (*type)(), const DirectionSpec& spec) {
    if (obj.is_none()) return false;
    py::object cls = type();
    // Members are tested before text, so arg_str sees just the objects that are neither None nor
    // of this enumeration.
    if (enum_is_instance(cls, obj)) return enum_value(obj) == 1;
    const std::string text = arg_str(obj, spec.name);
    // The comparison is by content and case-sensitive: "Long" equals neither label and ends in the
    // ValueError below.
    if (text == spec.first) return false;
    if (text == spec.second) return true;
    throw py::value_error(std::string("unknown direction of ") + spec.what + " " +
                          veldrian_core::error::debug_str(text) + "; expected \"" + spec.first + "\" or \"" +
                          spec.second + "\"");
}

py::object lambert_battin_fn(py::handle r1, py::handle r2, py::handle v1, py::handle dtsec,
                             py::handle direction_of_motion, py::handle direction_of_energy, py::handle nrev) {
    const lb::Vec3 a = orbit_args::array3(r1, "r1");
    const lb::Vec3 b = orbit_args::array3(r2, "r2");
    const lb::Vec3 v = orbit_args::array3(v1, "v1");
    const double tof = orbit_args::f64(dtsec, "dtsec");
    // The spec is filled by position, so the false label must come before the true one; swapping
    // them would invert the meaning of text arguments while members kept theirs.
    const bool long_way =
        direction_arg(direction_of_motion, &motion_type, {"direction_of_motion", "motion", "short", "long"});
    const bool high_energy =
        direction_arg(direction_of_energy, &energy_type, {"direction_of_energy", "energy", "low", "high"});
    const std::int32_t revolutions = arg_i32(nrev, "nrev");
    // The order differs from the Python signature: the time of flight goes last. The two flags are
    // neighbouring bools, so exchanging them would still compile.
    auto out = lb::battin(a, b, v, long_way, high_energy, revolutions, tof);
    if (!out) throw to_solve_err(out.error().display());
    return py::make_tuple(marshal::np_array(out->v1_km_s), marshal::np_array(out->v2_km_s));
}

}  // namespace

void register_lambert(py::module_& module) {
    add_object(module, "DirectionOfMotion", motion_type());
    add_object(module, "DirectionOfEnergy", energy_type());
    // With its four required arguments alone, a call asks for the short way, the low-energy branch
    // and zero complete revolutions.
    add_function(module, "lambert_battin", &lambert_battin_fn,
                 "lambert_battin(r1, r2, v1, dtsec, direction_of_motion=None, direction_of_energy=None, nrev=0)\n"
                 "--\n\n"
                 "Solve Lambert's problem with Battin's method.\n\n"
                 "Returns `(v1_transfer, v2_transfer)` in km/s as numpy arrays of shape (3,).\n"
                 "`r1` and `r2` are geocentric positions (km) and `dtsec` the time of flight (s).\n"
                 "`v1` (km/s) is consulted only for the degenerate 180-degree transfer, where the\n"
                 "transfer-plane normal is otherwise undefined. `nrev` counts complete revolutions.",
                 py::arg("r1") = required_argument(), py::arg("r2") = required_argument(),
                 py::arg("v1") = required_argument(), py::arg("dtsec") = required_argument(),
                 py::arg("direction_of_motion") = py::none(), py::arg("direction_of_energy") = py::none(),
                 py::arg("nrev") = 0);
}

}  // namespace veldrian::bind
