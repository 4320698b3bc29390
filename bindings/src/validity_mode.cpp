/*
 * Makes the Python enum class for the UT1 policy and converts its members to and from the core
 * enum, with both directions going through the one class object held in validity_mode_type.
 */
#include "validity_mode.hpp"

#include "kit/enum_class.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"

namespace veldrian::bind {
namespace {

using veldrian_core::astro::time::eop::ValidityMode;

// The values come from the core enum, while validity_mode_from_py matches the literals 0 and 1; a
// changed or added variant needs both places updated.
constexpr EnumMember kMembers[] = {
    {"STRICT", static_cast<std::int64_t>(ValidityMode::Strict)},
    {"PERMISSIVE", static_cast<std::int64_t>(ValidityMode::Permissive)},
};

}  // namespace

py::object validity_mode_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "ValidityMode",
        .doc = "How a call that reads UT1 treats an instant outside the UT1 table,\n"
               "mirroring the core `ValidityMode`.",
        .members = kMembers,
    });
}

void add_validity_mode(py::module_& module) { add_object(module, "ValidityMode", validity_mode_type()); }

ValidityMode validity_mode_from_py(py::handle obj) {
    switch (enum_value_from_py(validity_mode_type(), obj)) {
        case 0: return ValidityMode::Strict;
        case 1: return ValidityMode::Permissive;
        // Reached when a member's value has no case above, so a mismatch raises instead of picking
        // a policy.
        default: throw InternalFailure("ValidityMode member outside the core variants");
    }
}

py::object validity_mode_to_py(ValidityMode mode) {
    return enum_member(validity_mode_type(), static_cast<std::int64_t>(mode));
}

}  // namespace veldrian::bind
