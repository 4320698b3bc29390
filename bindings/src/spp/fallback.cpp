// The `fallback` binding module: one single-point epoch preferring precise
// orbits with the broadcast store as the named fallback, and the
// broadcast-only solve. Every fix says which source produced it and why.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "broadcast/broadcast_ephemeris.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "errors/selection_detail.hpp"
#include "sp3/sp3.hpp"
#include "spp/fallback.hpp"
#include "spp/classes.hpp"
#include "spp/error_detail.hpp"

namespace veldrian::bind {

namespace {

namespace fb = veldrian_core::spp::fallback;
namespace st = veldrian_core::staleness;
using veldrian_core::sp3::Sp3;

// Solves one epoch from Python arguments and reports which ephemeris source produced the fix. Both
// solve functions check and convert their arguments first, then call the core solver, then either
// throw a Python exception built from the core error or hand the result over as a Python object. A
// `SourcedSolution` keeps the core record, and its properties look into the provenance variant on
// each read: a precise fix holds staleness, a broadcast fix holds a nested reason variant. The
// enum classes live in static cells reached by both module registration and the property getters,
// and their numeric values must agree with the core's source enum and reason order.
constexpr EnumMember kFixSourceMembers[] = {{"PRECISE", 0}, {"BROADCAST", 1}};
// These values are compared with `reason.index()` in the `broadcast_reason` property, so they must
// follow the order of the alternatives in the core's reason variant. Reordering that variant would
// swap the reasons without a compile error.
constexpr EnumMember kReasonMembers[] = {{"PRECISE_UNAVAILABLE", 0}, {"PRECISE_DEGRADED_UNUSABLE", 1}};

// Any value other than 0 gets the second label, so a third member would need its own case here.
std::string_view fix_source_label(std::int64_t v) { return v == 0 ? "precise" : "broadcast"; }
// The same two strings are written out again as `kind` in `reason_detail`; keep both places in
// step so that the label and the dictionary agree.
std::string_view reason_label(std::int64_t v) { return v == 0 ? "precise_unavailable" : "precise_degraded_unusable"; }

// The row of null pointers ends the table: CPython walks a PyGetSetDef array until it meets a null
// name and is given no length.
PyGetSetDef kFixSourceGetSet[] = {
    {"label", &enum_label_getter<&fix_source_label>, nullptr, "Stable lowercase label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kReasonGetSet[] = {
    {"label", &enum_label_getter<&reason_label>, nullptr, "Stable lowercase label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object fix_source_type() {
    // The cell is a function-local static, so registration and each later read of `source` go
    // through the same cell instead of building a class of their own.
    static EnumClassCell cell;
    return cell.get({
        .name = "FixSource",
        .doc = "Which ephemeris source produced a `SourcedSolution`.\n\n"
               "Always present on the result: a fallback solve never substitutes a source silently.",
        .members = kFixSourceMembers,
        .getset = kFixSourceGetSet,
    });
}

py::object reason_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "BroadcastReason",
        .doc = "Why `solve_with_fallback` produced a broadcast fix.\n\n"
               "PRECISE_UNAVAILABLE: the precise selection was declined outright. PRECISE_DEGRADED_UNUSABLE:\n"
               "a stale product within the cap was selected and then turned out unusable for the requested\n"
               "epoch.",
        .members = kReasonMembers,
        .getset = kReasonGetSet,
    });
}

// Null means a precise fix, and callers test for that before using the reason. The pointer leads
// into `s` itself, so it must not outlive the solution it came from.
const fb::provenance::Broadcast* broadcast_of(const fb::SourcedSolution& s) {
    return std::get_if<fb::provenance::Broadcast>(&s.provenance);
}

// `m` is an lvalue, so pybind11 copies it: the Python object stays valid after the fix it was read
// from is gone.
py::object metadata_object(const st::StalenessMetadata& m) { return py::cast(m); }

py::dict staleness_dict(const st::StalenessMetadata& m) {
    py::dict d;
    d["kind"] = utf8_str(st::degradation_label(m.kind));
    d["requested_epoch_j2000_s"] = py::float_(m.requested_epoch_j2000_s);
    d["source_epoch_j2000_s"] = py::float_(m.source_epoch_j2000_s);
    d["staleness_s"] = py::float_(m.staleness_s);
    d["staleness_days"] = py::float_(m.staleness_days);
    return d;
}

// Gives None for a precise fix. Otherwise `kind` and `message` are present for both reasons, while
// the remaining keys depend on the kind: `selection_error` when nothing precise was selected,
// `staleness` and `error` when a selected product could not be used. A reader should test `kind`
// before reaching for them.
py::object reason_detail(const fb::SourcedSolution& s) {
    const auto* broadcast = broadcast_of(s);
    if (broadcast == nullptr) return py::none();
    py::dict d;
    d["family"] = "BroadcastReason";
    if (const auto* unavailable = std::get_if<fb::broadcast_reason::PreciseUnavailable>(&broadcast->reason)) {
        d["kind"] = "precise_unavailable";
        d["message"] = utf8_str(unavailable->selection.display());
        d["selection_error"] = fallback::selection_error_detail(unavailable->selection);
    } else {
        // `std::get` relies on the variant having just these two alternatives; with a third one it
        // would throw `std::bad_variant_access` here.
        const auto& degraded = std::get<fb::broadcast_reason::PreciseDegradedUnusable>(broadcast->reason);
        d["kind"] = "precise_degraded_unusable";
        d["message"] = utf8_str(degraded.error.message());
        d["staleness"] = staleness_dict(degraded.staleness);
        d["error"] = spp_detail(degraded.error);
    }
    return d;
}

// Returns the exception for the caller to throw. The instance is created first because `detail` is
// an attribute set on it, and the finished object is then wrapped again. It takes no lock of its
// own, so the caller must hold it.
PendingError fallback_error(const fb::FallbackError& error) {
    try {
        const std::string message = error.display();
        py::object instance = PendingError(&fallback_error_type, message).instance();
        py::dict d;
        d["family"] = "FallbackError";
        // The kind records which of the two solves failed; the solver error underneath goes into
        // `cause` in the same form for both.
        d["kind"] = std::holds_alternative<fb::fallback_error::Precise>(error.value) ? "precise" : "broadcast";
        d["message"] = utf8_str(message);
        d["cause"] = spp_detail(error.spp_error());
        // A nonzero result means Python has an error pending. Throwing `error_already_set` picks
        // it up, and the handler below turns it into the returned error.
        if (PyObject_SetAttrString(instance.ptr(), "detail", d.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // A Python failure while building the exception replaces it, so the caller still has
        // something to throw.
        return PendingError::from_python_error(e);
    }
}

BroadcastEphemerisPtr broadcast_arg(py::handle obj) {
    return arg_convert("broadcast", [&] {
        BroadcastEphemerisPtr b = broadcast_ephemeris_ptr(obj);
        // The lookup reports a wrong type with a null pointer. Throwing inside the `arg_convert`
        // callback ties the failure to the `broadcast` argument, and the null never reaches the
        // solver.
        if (!b) throw type_conversion_error(obj, "BroadcastEphemeris");
        return b;
    });
}

// Arguments are checked in signature order, so a bad `broadcast` is reported before a bad
// `config`. A failed solve surfaces as the plain solver exceptions of `spp_error`, not as the
// `FallbackError` used by `solve_with_fallback`.
py::object solve_broadcast(py::object broadcast, py::object config) {
    const BroadcastEphemerisPtr store = broadcast_arg(broadcast);
    const SppConfigValue& cfg = spp_config_arg(config, "config");
    const auto inputs = to_inputs(cfg);
    auto solved = fb::solve_broadcast(store->store, inputs, cfg.with_geodetic);
    if (!solved) throw spp_error(solved.error(), "");
    return spp_solution_to_py(std::move(*solved));
}

py::object solve_with_fallback(py::object precise, py::object broadcast, py::object config, py::object policy) {
    // The products are immutable: borrowing them for the call answers
    // exactly as copies would.
    const auto products = arg_list<std::shared_ptr<Sp3>>(precise, "precise", [](py::handle item) {
        // The check must come before the cast: pybind11 turns None into an empty `shared_ptr`,
        // which would otherwise enter the list as a null product.
        if (!py::isinstance<Sp3>(item)) throw type_conversion_error(item, "Sp3");
        return item.cast<std::shared_ptr<Sp3>>();
    });
    const BroadcastEphemerisPtr store = broadcast_arg(broadcast);
    const SppConfigValue& cfg = spp_config_arg(config, "config");
    // With None the cap comes from a default-constructed policy, so the default is defined in the
    // core alone. Only the number of seconds is kept from either policy.
    const double cap =
        policy.is_none()
            ? st::StalenessPolicy{}.max_staleness_s
            : arg_convert("policy", [&] { return value_from_py<st::StalenessPolicy>(policy, "StalenessPolicy"); })
                  .max_staleness_s;
    // The solver takes raw pointers, in the order the caller listed the products. `products` owns
    // them and must stay alive until the solve returns. An empty list is passed on as an empty
    // set.
    std::vector<const Sp3*> set;
    set.reserve(products.size());
    for (const auto& p : products) set.push_back(p.get());
    const auto inputs = to_inputs(cfg);
    auto fixed = fb::solve_with_fallback(set, store->store, inputs, cfg.with_geodetic, cap);
    if (!fixed) throw fallback_error(fixed.error());
    return py::cast(std::move(*fixed));
}

// Instances cannot be built from Python; they come from `solve_with_fallback`. Every property is
// read-only.
void register_sourced_solution(py::module_& module) {
    using S = fb::SourcedSolution;
    auto cls = add_class<S>(module, "SourcedSolution",
                            "A single-point fix with the provenance of its ephemeris source.\n\n"
                            "`source` says which source produced the fix; a precise fix carries the staleness of\n"
                            "the product used, a broadcast fix the reason precise orbits were not used.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("solution", [](const S& s) { return spp_solution_to_py(s.solution); },
                              "The receiver solution (a copy on every read).");
    // The core enum is cast straight to the Python member's value, which requires Precise to be 0
    // and Broadcast to be 1.
    cls.def_property_readonly(
        "source", [](const S& s) { return enum_member(fix_source_type(), static_cast<std::int64_t>(s.source())); },
        "The FixSource that produced the solution.");
    cls.def_property_readonly(
        "staleness",
        [](const S& s) -> py::object {
            const auto* p = std::get_if<fb::provenance::Precise>(&s.provenance);
            return p ? metadata_object(p->staleness) : py::object(py::none());
        },
        "The precise product's StalenessMetadata for a precise fix; None for a broadcast fix.");
    cls.def_property_readonly("is_precise", [](const S& s) { return s.source() == fb::FixSource::Precise; });
    cls.def_property_readonly("is_broadcast", [](const S& s) { return s.source() == fb::FixSource::Broadcast; });
    // A broadcast fix gives False here, not None, and so does a precise fix whose staleness is of
    // another kind than Exact.
    cls.def_property_readonly("is_precise_exact", [](const S& s) {
        const auto* p = std::get_if<fb::provenance::Precise>(&s.provenance);
        return p != nullptr && p->staleness.kind == st::DegradationKind::Exact;
    });
    cls.def_property_readonly(
        "broadcast_reason",
        [](const S& s) -> py::object {
            const auto* b = broadcast_of(s);
            return b ? enum_member(reason_type(), static_cast<std::int64_t>(b->reason.index())) : py::object(py::none());
        },
        "The BroadcastReason of a broadcast fix; None for a precise fix.");
    // At most one of `staleness` and `attempted_staleness` is set: the first needs precise
    // provenance, the second a broadcast fix made after a product was tried.
    cls.def_property_readonly(
        "attempted_staleness",
        [](const S& s) -> py::object {
            const auto* b = broadcast_of(s);
            if (b == nullptr) return py::none();
            const auto* d = std::get_if<fb::broadcast_reason::PreciseDegradedUnusable>(&b->reason);
            return d ? metadata_object(d->staleness) : py::object(py::none());
        },
        "For PRECISE_DEGRADED_UNUSABLE, the staleness of the product that was tried; else None.");
    cls.def_property_readonly(
        "selection_error",
        [](const S& s) -> py::object {
            const auto* b = broadcast_of(s);
            if (b == nullptr) return py::none();
            const auto* u = std::get_if<fb::broadcast_reason::PreciseUnavailable>(&b->reason);
            // Both arms are spelled as `py::object` because a conditional expression needs one
            // common type for a string and None.
            return u ? py::object(utf8_str(u->selection.display())) : py::object(py::none());
        },
        "For PRECISE_UNAVAILABLE, the selection error's text; else None.");
    cls.def_property_readonly("broadcast_reason_detail", &reason_detail,
                              "A detail dictionary of the broadcast reason; None for a precise fix.");
    cls.def("__repr__", [](const S& s) {
        const auto* p = std::get_if<fb::provenance::Precise>(&s.provenance);
        const bool exact = p != nullptr && p->staleness.kind == st::DegradationKind::Exact;
        return fmt::format("SourcedSolution(source={}, is_precise_exact={})",
                           s.source() == fb::FixSource::Precise ? "FixSource.PRECISE" : "FixSource.BROADCAST",
                           exact ? "true" : "false");
    });
}

}  // namespace

// Requesting the enum types here fills their cells at import, before a solution can be read.
void register_fallback(py::module_& module) {
    add_object(module, "FixSource", fix_source_type());
    add_object(module, "BroadcastReason", reason_type());
    register_sourced_solution(module);
    add_function(module, "solve_broadcast", &solve_broadcast,
                 "solve_broadcast(broadcast, config)\n--\n\n"
                 "Broadcast-only single-point positioning, for real-time and offline use.\n\n"
                 "`config` is the same bundle `solve_spp` takes; `with_geodetic` is taken from it. The\n"
                 "result is bit-for-bit identical to handing the broadcast store to the generic solve.\n"
                 "Raises `SolveError` on a solve failure.",
                 py::arg("broadcast"), py::arg("config"));
    add_function(module, "solve_with_fallback", &solve_with_fallback,
                 "solve_with_fallback(precise, broadcast, config, policy=None)\n--\n\n"
                 "Single-point positioning preferring precise orbits.\n\n"
                 "The products of `precise` are tried first through the product-staleness selection;\n"
                 "`broadcast` is the fallback source. `policy` bounds how stale a precise product may be\n"
                 "before broadcast is preferred (by default a three-day cap). The returned\n"
                 "`SourcedSolution` never drops its source or metadata. `FallbackError` is raised when the\n"
                 "selected precise product's solve fails (a genuine error, not masked by a silent broadcast\n"
                 "re-solve) or when the broadcast fallback solve fails.",
                 py::arg("precise"), py::arg("broadcast"), py::arg("config"), py::arg("policy") = py::none());
}

}  // namespace veldrian::bind
