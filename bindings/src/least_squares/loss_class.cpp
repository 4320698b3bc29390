// The robust-loss selector that the fitting and localisation option classes
// share; the propagation module registers it in its place.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "least_squares/loss_class.hpp"

namespace veldrian::bind {

namespace {

using kestrum::trf::LossKind;

// The numbers travel between Python and C++ by plain static_cast, so each must equal the
// underlying value of its LossKind enumerator. A mismatch would still compile and silently select
// another loss.
constexpr EnumMember kLossMembers[] = {
    {"LINEAR", 0}, {"SOFT_L1", 1}, {"HUBER", 2}, {"CAUCHY", 3}, {"ARCTAN", 4},
};

std::string_view loss_member_label(std::int64_t value) { return loss_label(static_cast<LossKind>(value)); }

PyGetSetDef kLossGetSet[] = {
    {"label", &enum_label_getter<&loss_member_label>, nullptr, "Stable lowercase identifier for this loss.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

std::string_view loss_label(LossKind loss) {
    switch (loss) {
        case LossKind::Linear:
            return "linear";
        case LossKind::SoftL1:
            return "soft_l1";
        case LossKind::Huber:
            return "huber";
        case LossKind::Cauchy:
            return "cauchy";
        case LossKind::Arctan:
            return "arctan";
    }
    // Reached when the value matches no enumerator, which a static_cast from an integer can
    // produce; such a value is labelled like Linear.
    return "linear";
}

py::object loss_type() {
    // Function-local static: registration, type checks and new instances all go through this one
    // cell.
    static EnumClassCell cell;
    return cell.get({
        .name = "Loss",
        .doc = "Robust loss selector for TLE fitting.",
        .members = kLossMembers,
        .getset = kLossGetSet,
    });
}

LossKind loss_from_py(py::handle obj, const char* name) {
    return static_cast<LossKind>(arg_convert(name, [&] { return enum_value_from_py(loss_type(), obj); }));
}

LossKind extract_loss(py::handle obj) {
    // Instances are tested first. Whatever else arrives must convert to text, and a failure there
    // is reported against the argument "loss".
    if (enum_is_instance(loss_type(), obj)) return static_cast<LossKind>(enum_value(obj));
    const std::string text = arg_convert("loss", [&] { return to_str(obj); });
    for (const LossKind kind : {LossKind::Linear, LossKind::SoftL1, LossKind::Huber, LossKind::Cauchy, LossKind::Arctan}) {
        // The match is exact: "huber" returns Huber, while "Huber" or "huber " falls out of the
        // loop to the ValueError. A new enumerator has to join the list above as well as
        // loss_label, or its text is refused.
        if (text == loss_label(kind)) return kind;
    }
    throw py::value_error("unknown loss " + debug_text(text) + "; expected linear, soft_l1, huber, cauchy, or arctan");
}

py::object loss_to_py(LossKind loss) { return enum_new_instance(loss_type(), static_cast<std::int64_t>(loss)); }

void add_loss_class(py::module_& module) { add_object(module, "Loss", loss_type()); }

}  // namespace veldrian::bind
