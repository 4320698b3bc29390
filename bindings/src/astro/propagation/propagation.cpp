// The `propagation` binding module: its registration table, the `OpsMode`
// and `TlePolicy` enumerations and their argument readers.
#include "astro/propagation/propagation.hpp"
#include "astro/propagation/numerical.hpp"

#include <string>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "least_squares/loss_class.hpp"
#include "astro/propagation/fit.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace propagation {

namespace {

using veldrian_core::astro::sgp4::OpsMode;
using veldrian_core::astro::tle::TlePolicy;

// `extract_opsmode` casts these numbers straight to the core's `OpsMode`, so they must stay equal
// to its enumerators. `opsmode_label` also relies on 0 being AFSPC.
constexpr EnumMember kOpsModeMembers[] = {{"AFSPC", 0}, {"IMPROVED", 1}};
// These numbers reach the core's `TlePolicy` through the cast in `extract_policy`, so renumbering
// one side alone would silently swap the policies.
constexpr EnumMember kPolicyMembers[] = {{"STRICT", 0}, {"LENIENT", 1}};

// Every value but 0 reads as "improved", which is enough while 0 and 1 are the only members; a
// third member would need its own branch. The labels must match the texts that `extract_opsmode`
// accepts.
std::string_view opsmode_label(std::int64_t value) { return value == 0 ? "afspc" : "improved"; }

// CPython reads this table until it meets an entry with a null name, so the last row has to stay
// last. The null setter makes `label` read-only.
PyGetSetDef kOpsModeGetSet[] = {
    {"label", &enum_label_getter<&opsmode_label>, nullptr, "Stable lowercase selector accepted as a string alias.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The static cell outlives the call, so the instance test in `extract_opsmode` and the module
// attribute both draw on one cell. With a cell per call, a member of one type could fail the test
// against another.
py::object opsmode_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "OpsMode",
        .doc = "SGP4 operation mode for TLE initialization.",
        .members = kOpsModeMembers,
        .getset = kOpsModeGetSet,
    });
}

// No getset table is given, so these members have no `label` attribute, unlike those of `OpsMode`.
py::object tle_policy_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "TlePolicy",
        .doc = "Checksum policy of a TLE read.\n\n"
               "STRICT refuses a line whose column 69 holds a mismatching digit or a non-digit;\n"
               "LENIENT reads it and reports the finding as a ChecksumWarning. Under both, a line\n"
               "that ends before column 69 is read and reported.",
        .members = kPolicyMembers,
    });
}

// The member test comes first because what follows treats the value as text. The texts are matched
// exactly: "afspc" is accepted, while "AFSPC", though it is the member's name, raises the
// ValueError.
OpsMode extract_opsmode(py::handle value) {
    if (enum_is_instance(opsmode_type(), value)) return static_cast<OpsMode>(enum_value(value));
    const std::string text = arg_convert("opsmode", [&] { return to_str(value); });
    if (text == "improved") return OpsMode::Improved;
    if (text == "afspc") return OpsMode::Afspc;
    throw py::value_error("unknown opsmode " + debug_text(text) + "; expected \"afspc\" or \"improved\"");
}

// Unlike `extract_opsmode`, this leaves both the recognition of the value and its errors to the
// shared enum reader, with failures reported under the name `policy`.
TlePolicy extract_policy(py::handle value) {
    return static_cast<TlePolicy>(arg_convert("policy", [&] { return enum_value_from_py(tle_policy_type(), value); }));
}

// The type is fetched through its accessor, so it makes no difference whether an argument reader
// or another class has asked for it before this slot runs.
void add_opsmode(py::module_& module) { add_object(module, "OpsMode", opsmode_type()); }
void add_tle_policy(py::module_& module) { add_object(module, "TlePolicy", tle_policy_type()); }

}  // namespace propagation

namespace {

// Registration calls `add` and nothing else. The name Python sees is the one the function itself
// passes on, as `add_opsmode` does, so a rename has to be made there as well as in the table.
struct Slot {
    const char* name;
    void (*add)(py::module_&);  // nullptr: not built yet
};

// The module's names in registration order; the empty slots are filled by
// the classes and functions of batch propagation, passes, numerical
// propagation, force models and element-set fitting as they land.
constexpr Slot kSlots[] = {
    {"OpsMode", &propagation::add_opsmode},                      // 1
    {"TideSystem", &propagation::add_tide_system},                                     // 2
    {"ForceModel", &propagation::add_force_model},                                     // 3
    {"SolarRadiationPressure", &propagation::add_solar_radiation_pressure},                         // 4
    {"ForceModelComponents", &propagation::add_force_model_components},                           // 5
    {"ForceModelKind", &propagation::add_force_model_kind},                                 // 6
    {"Integrator", &propagation::add_integrator},                                     // 7
    {"GroundStation", &propagation::add_ground_station},         // 8
    {"ChecksumWarning", &propagation::add_checksum_warning},      // 9
    {"Loss", &add_loss_class},                                   // 10
    {"XScale", &propagation::add_xscale},                        // 11
    {"FitSample", &propagation::add_fit_sample},                 // 12
    {"FitEpoch", &propagation::add_fit_epoch},                   // 13
    {"TleFitMetadata", &propagation::add_tle_fit_metadata},      // 14
    {"FitStatistics", &propagation::add_fit_statistics},         // 15
    {"TleFit", &propagation::add_tle_fit},                       // 16
    {"DecayLatch", &propagation::add_decay_latch},               // 17
    {"OmmSatellite", &propagation::add_omm_satellite},           // 18
    {"Tle", &propagation::add_tle},                              // 19
    {"NamedTle", &propagation::add_named_tle},                   // 20
    {"RejectedTleRecord", &propagation::add_rejected_tle_record},  // 21
    {"TleFile", &propagation::add_tle_file},                     // 22
    {"TlePolicy", &propagation::add_tle_policy},                 // 23
    {"TlePropagation", &propagation::add_tle_propagation},       // 24
    {"LookAngles", &propagation::add_look_angles},               // 25
    {"VisibilitySeries", &propagation::add_visibility_series},   // 26
    {"SatellitePass", &propagation::add_satellite_pass},         // 27
    {"Ephemeris", &propagation::add_ephemeris},                                      // 28
    {"BatchPropagation", &propagation::add_batch_propagation},   // 29
    {"BatchLookAngles", &propagation::add_batch_look_angles},    // 30
    {"VisibleSatellite", &propagation::add_visible_satellite},   // 31
    {"GroundTrack", &propagation::add_ground_track},             // 32
    {"FleetPass", &propagation::add_fleet_pass},                 // 33
    {"Constellation", &propagation::add_constellation},          // 34
    {"parse_tle_file", &propagation::add_parse_tle_file},        // 35
    {"fit_tle", &propagation::add_fit_tle},                      // 36
    {"propagate_state", &propagation::add_propagate_state},      // 37
    {"propagate_batch", &propagation::add_propagate_batch},      // 38
    {"look_angles_batch", &propagation::add_look_angles_batch},  // 39
    {"visible_from_satellites", &propagation::add_visible_from_satellites},  // 40
};
// This catches a row dropped or added by accident, and the number must be raised along with a new
// row. It checks the count only, not the order or whether a name fits its function.
static_assert(std::size(kSlots) == 40);

}  // namespace

// Rows run from top to bottom, and the order can matter: pybind11 converts a default argument when
// the function is defined, so a bound class used as a default has to be registered in an earlier
// row. An exception from one row ends the loop and leaves the later names unregistered.
void register_propagation(py::module_& module) {
    for (const Slot& slot : kSlots) {
        if (slot.add != nullptr) slot.add(module);
    }
}

}  // namespace veldrian::bind
