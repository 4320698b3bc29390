// The `geometry_quality` binding module: the observability tier enumeration
// and the read-only geometry-quality record.
#include "geometry/geometry_quality.hpp"

#include <cstdint>
#include <string_view>

#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

using veldrian_core::quality::GeometryQuality;
using veldrian_core::quality::ObservabilityTier;

// The numbers must equal the core tier values, because the tier property casts the core
// enumeration to an integer and looks the member up by it. tier_label repeats the same numbering
// and has to change together with this table.
constexpr EnumMember kTierMembers[] = {
    {"RANK_DEFICIENT", 0},
    {"ZERO_REDUNDANCY", 1},
    {"WEAK", 2},
    {"NOMINAL", 3},
};

// Maps a tier value to its lowercase text, for example 2 to "weak". Value 3 and any value outside
// the table take the default branch. The views point at string literals, so they stay valid after
// the call.
std::string_view tier_label(std::int64_t value) {
    switch (value) {
        case 0: return "rank_deficient";
        case 1: return "zero_redundancy";
        case 2: return "weak";
        default: return "nominal";
    }
}

// The null setter makes the attribute read-only, and the all-null entry marks the end of the table
// for CPython. The table needs static storage because the type's descriptors keep pointing into
// it.
PyGetSetDef kTierGetSet[] = {
    {"label", &enum_label_getter<&tier_label>, nullptr, "Stable lowercase label for this tier.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell gives the module attribute and the tier property the same class object, so
// members compare against one another as expected.
py::object tier_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "ObservabilityTier",
        .doc = "Observability and covariance-validation tier for an estimated geometry.",
        .members = kTierMembers,
        .getset = kTierGetSet,
    });
}

constexpr const char* kGeometryQualityDoc =
    "Geometry observability and covariance-validation diagnostics.\n\n"
    "The `ZeroRedundancy` and `Weak` tiers report the core solver's raw validation tier:\n"
    "zero-redundancy bounds are unvalidated unless a propagated prior validates them, and\n"
    "weak-geometry bounds are reported without clamping.";

}  // namespace

// Casting a const reference makes pybind11 copy the record, so the result does not depend on the
// solution it came from. GeometryQuality must already be registered.
py::object geometry_quality_to_py(const GeometryQuality& quality) { return py::cast(quality); }

void register_geometry_quality(py::module_& module) {
    add_object(module, "ObservabilityTier", tier_type());
    auto cls = add_class<GeometryQuality>(module, "GeometryQuality", kGeometryQualityDoc, py::is_final());
    no_constructor(cls);
    // Goes from core value to integer to Python member, so a stored 1 is returned as
    // ObservabilityTier.ZERO_REDUNDANCY and not as a bare number.
    cls.def_property_readonly(
        "tier", [](const GeometryQuality& q) { return enum_member(tier_type(), static_cast<std::int64_t>(q.tier)); },
        "Observability and validation tier.");
    cls.def_property_readonly(
        "redundancy", [](const GeometryQuality& q) { return q.redundancy; },
        "Observation redundancy, defined as `n_obs - n_params`.");
    cls.def_property_readonly(
        "rank", [](const GeometryQuality& q) { return q.rank; }, "Rank of the design matrix used by the solve.");
    cls.def_property_readonly(
        "condition_number", [](const GeometryQuality& q) { return q.condition_number; },
        "Singular-value condition number of the design matrix.");
    cls.def_property_readonly(
        "gdop", [](const GeometryQuality& q) { return q.gdop; },
        "Geometric dilution of precision for the solved state.");
    cls.def_property_readonly(
        "raim_checkable", [](const GeometryQuality& q) { return q.raim_checkable; },
        "Whether residual-based RAIM can test the solve.");
    cls.def_property_readonly(
        "covariance_validated", [](const GeometryQuality& q) { return q.covariance_validated; },
        "Whether residuals or a propagated prior validated the covariance bound.");
    // Shows the tier by its lowercase label, not its member name, and leaves out the condition
    // number and the two flags. The label is wrapped in std::string because a string_view cannot
    // be joined to a literal with +.
    cls.def("__repr__", [](const GeometryQuality& q) {
        return "GeometryQuality(tier=" + std::string(tier_label(static_cast<std::int64_t>(q.tier))) +
               ", redundancy=" + plain(q.redundancy) + ", rank=" + plain(q.rank) + ", gdop=" + plain(q.gdop) + ")";
    });
}

}  // namespace veldrian::bind
