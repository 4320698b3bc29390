// The four enumeration classes of the `events` module and the readers that
// accept a member or its label.
#include <string>
#include <string_view>

#include "error/text_forms.hpp"
#include "astro/events/parts.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::events {
namespace {

// Builds four Python enum classes from constant tables and turns arguments back into the small
// integers the core side uses. One integer ties the parts together: it is the member's value, the
// index of its label where the class has labels, and the result of the argument readers. Each
// class sits in a static cell behind its accessor, so module registration and instance checks go
// through the same cell.
constexpr EnumMember kStatusMembers[] = {{"SUNLIT", 0}, {"PENUMBRA", 1}, {"UMBRA", 2}};
constexpr EnumMember kShadowMembers[] = {{"SPHERICAL", 0}, {"WGS84_OBLATE", 1}};
constexpr EnumMember kWeightingMembers[] = {{"UNIT", 0}, {"ELEVATION", 1}};
constexpr EnumMember kConventionMembers[] = {{"GEODETIC_NORMAL", 0}, {"GEOCENTRIC_RADIAL", 1}};

// Entry i must be the label of the member with value i: WGS84_OBLATE is 1 and kShadowLabels[1] is
// "wgs84_oblate". A member added or moved in one table needs the same change in the other.
constexpr std::string_view kShadowLabels[] = {"spherical", "wgs84_oblate"};
constexpr std::string_view kWeightingLabels[] = {"unit", "elevation"};
constexpr std::string_view kConventionLabels[] = {"geodetic_normal", "geocentric_radial"};

// The index is not checked, here or in the two functions below, so `v` must be a value from the
// matching member table, 0 or 1.
std::string_view shadow_label(std::int64_t v) { return kShadowLabels[v]; }
std::string_view weighting_label(std::int64_t v) { return kWeightingLabels[v]; }
std::string_view convention_label(std::int64_t v) { return kConventionLabels[v]; }

// The label function is a template argument of the getter, which gives each class its own plain C
// getter. The all-null second entry ends the table, as CPython requires.
#define VELDRIAN_LABEL_GETSET(table, fn, doc)                                    \
    PyGetSetDef table[] = {                                                      \
        {"label", &enum_label_getter<&fn>, nullptr, doc, nullptr},               \
        {nullptr, nullptr, nullptr, nullptr, nullptr},                           \
    }

constexpr const char* kLabelDoc = "Stable lowercase selector accepted as a string alias.";
VELDRIAN_LABEL_GETSET(kShadowGetSet, shadow_label, nullptr);
VELDRIAN_LABEL_GETSET(kWeightingGetSet, weighting_label, kLabelDoc);
VELDRIAN_LABEL_GETSET(kConventionGetSet, convention_label, kLabelDoc);
#undef VELDRIAN_LABEL_GETSET

// A member's value, or the index of an exact label.
std::uint8_t member_or_label(py::handle obj, py::handle cls, const char* name, std::span<const std::string_view> labels,
                             const char* what, const char* expected) {
    // Members are recognised first, so everything else is read as text. The narrowing to a byte
    // loses nothing, as the member values are 0 and 1.
    if (enum_is_instance(cls, obj)) return static_cast<std::uint8_t>(enum_value(obj));
    const std::string text = arg_convert(name, [&] { return to_str(obj); });
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The match is exact, without trimming or case folding: "elevation" gives 1, while
        // "Elevation" falls through to the ValueError.
        if (labels[i] == text) return static_cast<std::uint8_t>(i);
    }
    throw py::value_error(std::string("unknown ") + what + " " + veldrian_core::error::debug_str(text) +
                          "; expected " + expected);
}

}  // namespace

py::object eclipse_status_type() {
    // Static, so that later calls use the same cell. If a call built a class of its own, members
    // of the registered class would fail the instance check.
    static EnumClassCell cell;
    return cell.get({.name = "EclipseStatus",
                     .doc = "Illumination state relative to Earth's conical shadow.",
                     .members = kStatusMembers});
}

py::object earth_shadow_model_type() {
    static EnumClassCell cell;
    return cell.get({.name = "EarthShadowModel",
                     .doc = "Earth figure used for conical eclipse geometry.",
                     .members = kShadowMembers,
                     .getset = kShadowGetSet});
}

py::object dop_weighting_type() {
    static EnumClassCell cell;
    return cell.get({.name = "DopWeighting",
                     .doc = "DOP row weighting policy for SP3-derived geometry series.",
                     .members = kWeightingMembers,
                     .getset = kWeightingGetSet});
}

py::object enu_convention_type() {
    static EnumClassCell cell;
    return cell.get({.name = "EnuConvention",
                     .doc = "Local ENU convention for the DOP horizontal/vertical split.",
                     .members = kConventionMembers,
                     .getset = kConventionGetSet});
}

// Kept apart from add_dop_enums because register_events adds Wgs84Geodetic between the two.
void add_eclipse_enums(py::module_& module) {
    add_object(module, "EclipseStatus", eclipse_status_type());
    add_object(module, "EarthShadowModel", earth_shadow_model_type());
}

void add_dop_enums(py::module_& module) {
    add_object(module, "DopWeighting", dop_weighting_type());
    add_object(module, "EnuConvention", enu_convention_type());
}

std::uint8_t dop_weighting_arg(py::handle obj) {
    // The expected text is written out by hand and has to be kept in step with kWeightingLabels;
    // the same holds for the convention reader below.
    return member_or_label(obj, dop_weighting_type(), "weighting", kWeightingLabels, "DOP weighting",
                           "\"unit\" or \"elevation\"");
}

std::uint8_t enu_convention_arg(py::handle obj) {
    return member_or_label(obj, enu_convention_type(), "convention", kConventionLabels, "ENU convention",
                           "\"geodetic_normal\" or \"geocentric_radial\"");
}

}  // namespace veldrian::bind::events
