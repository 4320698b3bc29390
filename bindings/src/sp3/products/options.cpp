/*
 * Holds the Python option classes of the SP3 merge and turns them into the core's merge options.
 * Arguments are converted, checked and normalised once, when an options object is constructed, and
 * the result is kept in a plain struct that the read-only properties and the repr read. A merge
 * function later receives that object, or None, through the `option_py_or_default` specialisation
 * at the end, which builds fresh core options from the struct or takes the core defaults. The
 * three enumeration classes are shared by registration, argument parsing and the getters. Refusals
 * found here and refusals reported later by the core are given the same exception form.
 */
#include "sp3/products/options.hpp"

#include <set>
#include <utility>
#include <vector>

#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "sp3/continuity.hpp"
#include "sp3/validation_error.hpp"

namespace veldrian::bind::products {

namespace {

using veldrian_core::id::GnssSystem;

// ------------------------------------------------------------ enumerations

constexpr EnumMember kCombineMembers[] = {{"MEAN", 0}, {"MEDIAN", 1}, {"PRECEDENCE", 2}};
// The numbers are cast straight to and from the C++ enumeration, so they must equal its values.
// The label arrays used when parsing arguments follow the same order.
constexpr EnumMember kScopeMembers[] = {{"CELL", 0}, {"SATELLITE_ARC", 1}};
constexpr EnumMember kProvenanceMembers[] = {{"SUMMARY", 0}, {"FULL", 1}};

// These wrappers take a plain integer because the shared label getter is instantiated with a
// function of that form. The qualified call is needed, since the unqualified name is the wrapper
// itself.
std::string_view combine_label(std::int64_t v) { return combine::combine_label(static_cast<combine::Sp3MergeCombine>(v)); }
std::string_view scope_label(std::int64_t v) {
    return combine::precedence_scope_label(static_cast<combine::Sp3MergePrecedenceScope>(v));
}
std::string_view provenance_label(std::int64_t v) {
    return combine::provenance_mode_label(static_cast<combine::Sp3ProvenanceMode>(v));
}

// The null setter makes `label` read-only, and the all-null entry ends the table, which Python
// reads until it meets one. The table has static storage because the type's descriptors keep
// pointing into it.
PyGetSetDef kCombineGetSet[] = {
    {"label", &enum_label_getter<&combine_label>, nullptr, "Lower-case label of the rule.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kScopeGetSet[] = {
    {"label", &enum_label_getter<&scope_label>, nullptr, "Lower-case label of the scope.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kProvenanceGetSet[] = {
    {"label", &enum_label_getter<&provenance_label>, nullptr, "Lower-case label of the mode.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is a function-local static, so registration, parsing and the getters all go through the
// same one. An enumeration member passed in from Python is recognised only if it belongs to the
// class these functions return.
py::object combine_type() {
    static EnumClassCell cell;
    return cell.get({.name = "Sp3MergeCombine",
                     .doc = "How agreeing SP3 sources are combined in `merge_sp3`.",
                     .members = kCombineMembers,
                     .getset = kCombineGetSet});
}
py::object scope_type() {
    static EnumClassCell cell;
    return cell.get({.name = "Sp3MergePrecedenceScope",
                     .doc = "Scope used by precedence-mode SP3 source selection.",
                     .members = kScopeMembers,
                     .getset = kScopeGetSet});
}
py::object provenance_type() {
    static EnumClassCell cell;
    return cell.get({.name = "Sp3ProvenanceMode",
                     .doc = "How much per-epoch provenance `merge_sp3` records.",
                     .members = kProvenanceMembers,
                     .getset = kProvenanceGetSet});
}

// ------------------------------------------------------------ option values

// The arguments of Sp3ContinuityOptions as given, beside the options built
// from them.
struct PyContinuityOptions {
    // The three arguments are kept only for the getters and the repr, so that None can be shown as
    // given. The merge itself reads `options`.
    std::optional<std::string> orbit_class;
    std::optional<double> residual_tolerance_m;
    std::optional<double> gap_threshold_factor;
    // Derived from the three fields above when the object is constructed. Code that changes one of
    // them must rebuild this as well, or the properties and the checks would disagree.
    cont::ContinuityOptions options;
};

// Sp3MergeOptions as checked and stored; the label lists are kept as given
// (trimmed) and become label sets in the core conversion.
struct PyMergeOptions {
    // The constructor assigns these values from its arguments, whose defaults are listed again in
    // `register_merge_options`. A changed default therefore has to be changed there and in the
    // docstring too.
    double position_tolerance_m = 0.5;
    double clock_tolerance_s = 5e-9;
    std::uint64_t min_agree = 2;
    std::uint64_t clock_min_common = 5;
    combine::Sp3MergeCombine combine = combine::Sp3MergeCombine::Mean;
    combine::Sp3MergePrecedenceScope precedence_scope = combine::Sp3MergePrecedenceScope::Cell;
    std::optional<combine::Sp3OutlierRejectOptions> outlier_reject;
    std::optional<double> target_epoch_interval_s;
    // Unset means no restriction to particular systems. An empty set never gets in through the
    // constructor, which refuses an empty list.
    std::optional<std::set<GnssSystem>> systems;
    std::optional<std::vector<std::vector<std::string>>> asserted_frame_label_sets;
    bool helmert = false;
    std::optional<combine::Sp3ProvenanceMode> provenance;
    std::optional<PyContinuityOptions> verify_continuity;

    // Builds a new core value on each call and leaves this object unchanged, so one options object
    // can serve several merges. An option added to the struct has no effect on a merge until it is
    // also copied here.
    combine::MergeOptions to_core() const {
        combine::MergeOptions o;
        o.position_tolerance_m = position_tolerance_m;
        o.clock_tolerance_s = clock_tolerance_s;
        o.min_agree = min_agree;
        o.clock_min_common = clock_min_common;
        o.combine = combine;
        o.precedence_scope = precedence_scope;
        o.outlier_reject = outlier_reject;
        o.target_epoch_interval_s = target_epoch_interval_s;
        o.systems = systems;
        // When no sets were given, the core's own value for this field is left as it is. Otherwise
        // each stored list of labels becomes one label set, in the order given.
        if (asserted_frame_label_sets) {
            for (const auto& labels : *asserted_frame_label_sets) {
                o.frame_reconciliation.asserted_frame_label_sets.emplace_back(labels);
            }
        }
        o.frame_reconciliation.helmert = helmert;
        o.provenance = provenance;
        // Only the built continuity options cross into the core. The arguments stored beside them
        // stay on the Python side.
        if (verify_continuity) o.verify_continuity = verify_continuity->options;
        return o;
    }
};

// Turns -0.0 into 0.0: the two compare equal, so the literal is returned. Without it a tolerance
// given as -0.0 would keep its sign and show it in the properties and the repr.
double positive_zero(double v) { return v == 0.0 ? 0.0 : v; }

// Asks the core whether the value is acceptable, so the rule is not restated here. `field` is the
// name carried by the error, such as "Position", and not the Python argument name.
void check_tolerance(const char* field, double value) {
    if (combine::tolerance_acceptable(value)) return;
    throw validation_error("sp3_merge_tolerance", field, "not_finite_or_negative",
                           "SP3 merge tolerance " + std::string(field) + " must be finite and nonnegative", value);
}

// An enumeration member of `cls`, or one of its labels as an exact text.
template <typename Enum, std::size_t N>
Enum enum_or_label(py::handle obj, const char* name, py::handle cls, const std::array<std::string_view, N>& labels,
                   const std::string& refusal_tail, const char* what) {
    // Text must match a label exactly, with no trimming or change of case, so "median" is accepted
    // and "Median" is refused.
    if (py::isinstance<py::str>(obj)) {
        const std::string text = to_str(obj);
        for (std::size_t i = 0; i < N; ++i) {
            // The index of the label is the enumeration value: "median" stands at index 1 and
            // becomes the enumerator with value 1. The array must therefore list the labels in
            // enumeration order.
            if (labels[i] == text) return static_cast<Enum>(i);
        }
        throw py::value_error(std::string(what) + " " + veldrian_core::error::debug_str(text) + "; expected " +
                              refusal_tail);
    }
    // Anything that is not text must be a member of the given class; its refusal is reported under
    // the argument's name.
    return static_cast<Enum>(arg_convert(name, [&] { return enum_value_from_py(cls, obj); }));
}

}  // namespace

// Accepts short and long spellings, ignoring outer white space and ASCII case: " gps " is trimmed,
// becomes "GPS" and gives Gps. This is more lenient than the enumeration labels, which need an
// exact match.
GnssSystem system_from_name(const std::string& text) {
    std::string name(combine::trim_white_space(text));
    for (char& c : name) {
        // Only ASCII letters are changed, by arithmetic on the character, so the result does not
        // depend on the process locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static const std::pair<const char*, GnssSystem> kNames[] = {
        {"G", GnssSystem::Gps},       {"GPS", GnssSystem::Gps},         {"R", GnssSystem::Glonass},
        {"GLO", GnssSystem::Glonass}, {"GLONASS", GnssSystem::Glonass}, {"E", GnssSystem::Galileo},
        {"GAL", GnssSystem::Galileo}, {"GALILEO", GnssSystem::Galileo}, {"C", GnssSystem::BeiDou},
        {"BDS", GnssSystem::BeiDou},  {"BEIDOU", GnssSystem::BeiDou},   {"J", GnssSystem::Qzss},
        {"QZSS", GnssSystem::Qzss},   {"I", GnssSystem::Navic},         {"IRNSS", GnssSystem::Navic},
        {"NAVIC", GnssSystem::Navic}, {"S", GnssSystem::Sbas},          {"SBAS", GnssSystem::Sbas},
    };
    for (const auto& [spelling, system] : kNames) {
        if (name == spelling) return system;
    }
    // The message quotes the trimmed, upper-case name, so " xyz" is reported as "XYZ".
    throw py::value_error("unknown GNSS system " + veldrian_core::error::debug_str(name) +
                          "; expected one of G, R, E, C, J, I, S");
}

namespace {

// Indexed by the enumeration value, so the letters must stand in the order of the GnssSystem
// enumerators, and a new enumerator needs a letter here before it can be printed.
const char* system_code(GnssSystem system) {
    static const char* kLetters[] = {"G", "R", "E", "C", "J", "I", "S"};
    return kLetters[static_cast<std::size_t>(system)];
}

// Runs in two passes. The first converts most arguments in signature order, so type errors come
// first; the second checks ranges and meaning. With a wrongly typed `systems` and a `min_agree` of
// 0, the error for `systems` is the one raised.
PyMergeOptions make_merge_options(py::object position_tolerance_m, py::object clock_tolerance_s, py::object min_agree,
                                  py::object clock_min_common, py::object combine_obj, py::object scope_obj,
                                  py::object outlier_reject, py::object target_epoch_interval_s, py::object systems,
                                  py::object asserted_frame_label_sets, py::object helmert, py::object provenance,
                                  py::object verify_continuity) {
    PyMergeOptions o;
    o.position_tolerance_m = arg_f64(position_tolerance_m, "position_tolerance_m");
    o.clock_tolerance_s = arg_f64(clock_tolerance_s, "clock_tolerance_s");
    o.min_agree = arg_u64(min_agree, "min_agree");
    o.clock_min_common = arg_u64(clock_min_common, "clock_min_common");
    o.combine = enum_or_label<combine::Sp3MergeCombine>(
        combine_obj, "combine", combine_type(), std::array<std::string_view, 3>{"mean", "median", "precedence"},
        "\"mean\", \"median\", or \"precedence\"", "unknown SP3 merge combine");
    o.precedence_scope = enum_or_label<combine::Sp3MergePrecedenceScope>(
        scope_obj, "precedence_scope", scope_type(), std::array<std::string_view, 2>{"cell", "satellite_arc"},
        "\"cell\" or \"satellite_arc\"", "unknown SP3 precedence scope");
    // The nested conversion runs only when a value was given. The guard's own tolerances were
    // checked when that object was constructed, so they are not checked again here.
    o.outlier_reject = arg_optional(outlier_reject, [](py::handle h) {
        return arg_convert("outlier_reject", [&] {
            return value_from_py<combine::Sp3OutlierRejectOptions>(h, "Sp3OutlierRejectOptions");
        });
    });
    // Converted to a number only; no range is checked at this point.
    o.target_epoch_interval_s =
        arg_optional(target_epoch_interval_s, [](py::handle h) { return arg_f64(h, "target_epoch_interval_s"); });
    // The names are read as text now and looked up later, after the tolerances and counts have
    // been checked.
    const auto system_names = arg_optional(systems, [](py::handle h) { return arg_str_list(h, "systems"); });
    o.asserted_frame_label_sets = arg_optional(asserted_frame_label_sets, [](py::handle h) {
        return arg_list<std::vector<std::string>>(
            h, "asserted_frame_label_sets", [](py::handle set) { return arg_str_list(set, "asserted_frame_label_sets"); });
    });
    o.helmert = arg_bool(helmert, "helmert");
    o.verify_continuity = arg_optional(verify_continuity, [](py::handle h) {
        return arg_convert("verify_continuity",
                           [&] { return value_from_py<PyContinuityOptions>(h, "Sp3ContinuityOptions"); });
    });

    check_tolerance("Position", o.position_tolerance_m);
    check_tolerance("Clock", o.clock_tolerance_s);
    // Zero would ask for a value backed by no source at all. The count is unsigned, so this single
    // test covers the lower bound.
    if (o.min_agree == 0) throw py::value_error("min_agree must be at least 1");
    if (o.clock_min_common == 0) throw py::value_error("clock_min_common must be at least 1");
    // Left unset for None, which the getter gives back as None, distinct from an explicit
    // "summary".
    if (!provenance.is_none()) {
        // A member of the enumeration class is taken by its value. Any other argument goes through
        // the text branch, where only "full" and "summary" are known.
        if (enum_is_instance(provenance_type(), provenance)) {
            o.provenance = static_cast<combine::Sp3ProvenanceMode>(enum_value(provenance));
        } else {
            const std::string text = to_str(provenance);
            if (text == "full") {
                o.provenance = combine::Sp3ProvenanceMode::Full;
            } else if (text == "summary") {
                o.provenance = combine::Sp3ProvenanceMode::Summary;
            } else {
                throw py::value_error("unknown SP3 merge provenance mode " + veldrian_core::error::debug_str(text) +
                                      "; expected \"summary\" or \"full\"");
            }
        }
    }
    if (system_names) {
        // An empty list is refused so that it cannot be mistaken for None, which means all
        // systems.
        if (system_names->empty()) throw py::value_error("systems must not be empty");
        o.systems.emplace();
        // Spellings of one system collapse in the set: ["GPS", "G", "E"] stores two systems. The
        // getter then lists them in enumeration order and not in the order given.
        for (const std::string& name : *system_names) o.systems->insert(system_from_name(name));
    }
    if (o.asserted_frame_label_sets) {
        for (std::size_t i = 0; i < o.asserted_frame_label_sets->size(); ++i) {
            auto& labels = (*o.asserted_frame_label_sets)[i];
            // A set asserts that its labels name one frame, so a single label would assert
            // nothing. The index in the message is zero-based, as in the Python list.
            if (labels.size() < 2) {
                throw py::value_error("asserted_frame_label_sets[" + std::to_string(i) +
                                      "] must contain at least two labels");
            }
            for (std::string& label : labels) {
                // The trimmed text is written back into the stored list through the reference, so
                // the getter and the core both see it. A separate string is built before the
                // assignment, which keeps the source intact while it is read.
                label = std::string(combine::trim_white_space(label));
                // Tested after trimming, so a label made only of white space is refused as well.
                if (label.empty()) {
                    throw py::value_error("asserted_frame_label_sets[" + std::to_string(i) + "] contains an empty label");
                }
            }
        }
    }
    // Done after the checks, so an error still reports the value that the caller passed.
    o.position_tolerance_m = positive_zero(o.position_tolerance_m);
    o.clock_tolerance_s = positive_zero(o.clock_tolerance_s);
    return o;
}

std::string true_false(bool v) { return v ? "true" : "false"; }

}  // namespace

// Counterpart of `check_tolerance` for a refusal that comes from the core during a merge or an
// identity computation. It uses the same error kind and reason, so Python callers can handle both
// in one way.
PendingError tolerance_error(const combine::MergeToleranceError& error) {
    return validation_error("sp3_merge_tolerance", combine::tolerance_field_debug_name(error.field),
                            "not_finite_or_negative", error.display(), error.value);
}

// Here the reason comes from the core error and is not fixed, because an epoch interval can be
// rejected on different grounds.
PendingError interval_error(const veldrian_core::sp3::Sp3EpochIntervalError& error) {
    return validation_error("sp3_epoch_interval", error.field, veldrian_core::sp3::rejection_debug_name(error.reason),
                            error.display(), error.value);
}

// Lets other binding code return a member of the same Python class that is registered with the
// module, instead of a bare integer or a label.
py::object combine_member(combine::Sp3MergeCombine value) {
    return enum_new_instance(combine_type(), static_cast<std::int64_t>(value));
}
py::object provenance_member(combine::Sp3ProvenanceMode value) {
    return enum_new_instance(provenance_type(), static_cast<std::int64_t>(value));
}

void register_merge_combine(py::module_& module) { add_object(module, "Sp3MergeCombine", combine_type()); }
void register_precedence_scope(py::module_& module) {
    add_object(module, "Sp3MergePrecedenceScope", scope_type());
}
void register_provenance_mode(py::module_& module) { add_object(module, "Sp3ProvenanceMode", provenance_type()); }

void register_outlier_reject(py::module_& module) {
    using O = combine::Sp3OutlierRejectOptions;
    auto cls = add_class<O>(module, "Sp3OutlierRejectOptions",
                            "Sp3OutlierRejectOptions(position_tolerance_m=0.5, clock_tolerance_s=5.0e-9)\n--\n\n"
                            "Optional tolerances that guard contested precedence cells against outliers.",
                            py::is_final());
    // Both numbers are converted before either is checked, position first. The field names differ
    // from those of the main tolerances, so an error shows which pair was at fault.
    cls.def(py::init([](py::object position, py::object clock) {
                O o{arg_f64(position, "position_tolerance_m"), arg_f64(clock, "clock_tolerance_s")};
                check_tolerance("OutlierPosition", o.position_tolerance_m);
                check_tolerance("OutlierClock", o.clock_tolerance_s);
                // Returns a new value with the sign of a negative zero removed, as is done for the
                // main tolerances.
                return O{positive_zero(o.position_tolerance_m), positive_zero(o.clock_tolerance_s)};
            }),
            py::arg("position_tolerance_m") = 0.5, py::arg("clock_tolerance_s") = 5.0e-9, init_doc(cls).c_str());
    cls.def_property_readonly(
        "position_tolerance_m", [](const O& o) { return o.position_tolerance_m; }, "Guard position tolerance, metres.");
    cls.def_property_readonly(
        "clock_tolerance_s", [](const O& o) { return o.clock_tolerance_s; }, "Guard clock tolerance, seconds.");
    cls.def("__repr__", [](const O& o) {
        return "Sp3OutlierRejectOptions(position_tolerance_m=" + plain(o.position_tolerance_m) +
               ", clock_tolerance_s=" + plain(o.clock_tolerance_s) + ")";
    });
}

void register_merge_options(py::module_& module) {
    using M = PyMergeOptions;
    auto cls = add_class<M>(
        module, "Sp3MergeOptions",
        "Sp3MergeOptions(position_tolerance_m=0.5, clock_tolerance_s=5.0e-9, min_agree=2, clock_min_common=5, "
        "combine=..., precedence_scope=..., outlier_reject=None, target_epoch_interval_s=None, systems=None, "
        "asserted_frame_label_sets=None, helmert=False, provenance=None, verify_continuity=None)\n--\n\n"
        "Controls for merging SP3 precise orbit and clock products.",
        py::is_final());
    // The defaults for `combine` and `precedence_scope` are labels and pass through the same
    // parsing as a caller's text. The parameter order must match that of `make_merge_options`,
    // since pybind11 pairs the names with its parameters by position.
    cls.def(py::init(&make_merge_options), py::arg("position_tolerance_m") = 0.5, py::arg("clock_tolerance_s") = 5.0e-9,
            py::arg("min_agree") = 2, py::arg("clock_min_common") = 5, py::arg("combine") = "mean",
            py::arg("precedence_scope") = "cell", py::arg("outlier_reject") = py::none(),
            py::arg("target_epoch_interval_s") = py::none(), py::arg("systems") = py::none(),
            py::arg("asserted_frame_label_sets") = py::none(), py::arg("helmert") = false,
            py::arg("provenance") = py::none(), py::arg("verify_continuity") = py::none(), init_doc(cls).c_str());
    cls.def_property_readonly(
        "position_tolerance_m", [](const M& m) { return m.position_tolerance_m; },
        "Largest 3-D distance at which two source positions agree, metres.");
    cls.def_property_readonly(
        "clock_tolerance_s", [](const M& m) { return m.clock_tolerance_s; },
        "Largest difference at which two datum-aligned clocks agree, seconds.");
    cls.def_property_readonly(
        "min_agree", [](const M& m) { return m.min_agree; }, "Smallest agreeing set a written value needs.");
    cls.def_property_readonly(
        "clock_min_common", [](const M& m) { return m.clock_min_common; },
        "Smallest number of common satellites for a clock-datum offset.");
    // Gives back an enumeration member even when the argument was a label: `combine="mean"` reads
    // as the MEAN member.
    cls.def_property_readonly(
        "combine", [](const M& m) { return enum_new_instance(combine_type(), static_cast<std::int64_t>(m.combine)); },
        "How agreeing sources are combined.");
    cls.def_property_readonly(
        "precedence_scope",
        [](const M& m) { return enum_new_instance(scope_type(), static_cast<std::int64_t>(m.precedence_scope)); },
        "Scope of the preferred source under precedence.");
    cls.def_property_readonly(
        "outlier_reject",
        [](const M& m) { return m.outlier_reject ? py::cast(*m.outlier_reject) : py::object(py::none()); },
        "The outlier guard, or None.");
    cls.def_property_readonly(
        "target_epoch_interval_s",
        [](const M& m) {
            return m.target_epoch_interval_s ? py::object(py::float_(*m.target_epoch_interval_s)) : py::object(py::none());
        },
        "Epoch interval of the merged product, seconds, or None to derive it from the inputs.");
    // Codes come out in one-letter form whatever spelling was given, so "GALILEO" reads back as
    // "E".
    cls.def_property_readonly(
        "systems",
        [](const M& m) -> py::object {
            if (!m.systems) return py::none();
            py::list out;
            for (const GnssSystem s : *m.systems) out.append(py::str(system_code(s)));
            return out;
        },
        "Systems to merge as one-letter codes, or None for all.");
    // New nested lists are built on each access, holding the trimmed labels. Changing them in
    // Python does not affect the stored options.
    cls.def_property_readonly(
        "asserted_frame_label_sets",
        [](const M& m) -> py::object {
            if (!m.asserted_frame_label_sets) return py::none();
            py::list out;
            for (const auto& labels : *m.asserted_frame_label_sets) {
                py::list inner;
                for (const auto& label : labels) inner.append(utf8_str(label));
                out.append(inner);
            }
            return out;
        },
        "Coordinate-system label sets asserted to name one frame, or None.");
    cls.def_property_readonly(
        "helmert", [](const M& m) { return m.helmert; },
        "Whether differing catalogue realizations are reconciled by a Helmert transformation.");
    cls.def_property_readonly(
        "provenance",
        [](const M& m) {
            return m.provenance ? enum_new_instance(provenance_type(), static_cast<std::int64_t>(*m.provenance))
                                : py::object(py::none());
        },
        "Per-cell provenance to record, or None.");
    // Casts a copy of the stored options to `Sp3ContinuityOptions`, so that class must be
    // registered before this property is read with a value set.
    cls.def_property_readonly(
        "verify_continuity",
        [](const M& m) { return m.verify_continuity ? py::cast(*m.verify_continuity) : py::object(py::none()); },
        "Continuity options of the merged product's verification, or None.");
    // A summary and not a constructor call: the guard and the continuity options appear only as
    // set or not set, booleans are in lower case, and `clock_min_common`,
    // `target_epoch_interval_s`, `systems` and `asserted_frame_label_sets` are left out.
    cls.def("__repr__", [](const M& m) {
        // A mode that is set prints as Some("full"), and an unset one as None.
        const std::string provenance =
            m.provenance ? "Some(\"" + std::string(combine::provenance_mode_label(*m.provenance)) + "\")" : "None";
        return "Sp3MergeOptions(position_tolerance_m=" + plain(m.position_tolerance_m) +
               ", clock_tolerance_s=" + plain(m.clock_tolerance_s) + ", min_agree=" + plain(m.min_agree) +
               ", combine=" + debug_text(combine::combine_label(m.combine)) +
               ", precedence_scope=" + debug_text(combine::precedence_scope_label(m.precedence_scope)) +
               ", outlier_reject=" + true_false(m.outlier_reject.has_value()) + ", helmert=" + true_false(m.helmert) +
               ", provenance=" + provenance + ", verify_continuity=" + true_false(m.verify_continuity.has_value()) +
               ")";
    });
}

void register_continuity_options(py::module_& module) {
    using C = PyContinuityOptions;
    auto cls = add_class<C>(
        module, "Sp3ContinuityOptions",
        "Sp3ContinuityOptions(orbit_class=..., residual_tolerance_m=..., gap_threshold_factor=None)\n--\n\n"
        "Continuity checks run on a merged product as a merge post-condition.\n\n"
        "The checks and arguments are those of `Sp3.check_continuity`. `orbit_class` is\n"
        "\"meo_gnss\", \"geosynchronous\", \"leo\" or None to disable the speed gate;\n"
        "`residual_tolerance_m` None disables the hold-out residual check;\n"
        "`gap_threshold_factor` None keeps the core default. The defaults are the core\n"
        "`ContinuityOptions::for_orbit_class` settings for GNSS MEO. A residual tolerance must be\n"
        "finite and non-negative.",
        py::is_final());
    // Omitting an argument and passing None differ here. With no arguments the speed gate runs for
    // "meo_gnss" and the residual tolerance is 1.0 metre; None for either one switches that check
    // off.
    cls.def(py::init([](py::object orbit_class, py::object residual, py::object gap) {
                C c;
                c.orbit_class = arg_optional(orbit_class, [](py::handle h) { return arg_str(h, "orbit_class"); });
                c.residual_tolerance_m =
                    arg_optional(residual, [](py::handle h) { return arg_f64(h, "residual_tolerance_m"); });
                c.gap_threshold_factor =
                    arg_optional(gap, [](py::handle h) { return arg_f64(h, "gap_threshold_factor"); });
                // The core options are built at construction, so a refusal is raised where the
                // caller wrote the arguments and not later, in the middle of a merge.
                c.options = sp3_continuity::continuity_options(c.orbit_class, c.residual_tolerance_m,
                                                               c.gap_threshold_factor);
                return c;
            }),
            py::arg("orbit_class") = "meo_gnss", py::arg("residual_tolerance_m") = 1.0,
            py::arg("gap_threshold_factor") = py::none(), init_doc(cls).c_str());
    cls.def_property_readonly(
        "orbit_class",
        [](const C& c) { return c.orbit_class ? py::object(py::str(*c.orbit_class)) : py::object(py::none()); },
        "Orbit class of the speed gate, or `None` when the gate is disabled.");
    cls.def_property_readonly(
        "residual_tolerance_m",
        [](const C& c) {
            return c.residual_tolerance_m ? py::object(py::float_(*c.residual_tolerance_m)) : py::object(py::none());
        },
        "Hold-out residual tolerance, metres, or `None` when the check is\ndisabled.");
    // None is kept as None and not replaced by the number the core will use, so the property shows
    // what the caller chose.
    cls.def_property_readonly(
        "gap_threshold_factor",
        [](const C& c) {
            return c.gap_threshold_factor ? py::object(py::float_(*c.gap_threshold_factor)) : py::object(py::none());
        },
        "Hold-out interpolation gap threshold factor, or `None` for the core\ndefault.");
    cls.def("__repr__", [](const C& c) {
        return "Sp3ContinuityOptions(orbit_class=" +
               debug_optional(c.orbit_class, [](const std::string& s) { return debug_text(s); }) +
               ", residual_tolerance_m=" + debug_optional(c.residual_tolerance_m, [](double v) { return debug_float(v); }) +
               ", gap_threshold_factor=" + debug_optional(c.gap_threshold_factor, [](double v) { return debug_float(v); }) +
               ")";
    });
}

}  // namespace veldrian::bind::products

namespace veldrian::bind::rinex_obs {

// Placed in the namespace of the primary template, as an explicit specialisation must be. It lives
// in this file because the struct it reads is private to this translation unit; other files reach
// the merge options only through it.
template <>
veldrian_core::sp3::combine::MergeOptions option_py_or_default<veldrian_core::sp3::combine::MergeOptions>(
    py::handle value, const char* name) {
    // None takes the core's defaults directly and never goes through the struct above, so the
    // defaults written there must agree with the core's for None and `Sp3MergeOptions()` to mean
    // the same.
    if (value.is_none()) return veldrian_core::sp3::combine::MergeOptions::defaults();
    return arg_convert(name, [&] {
        // The conversion returns a value, so the core options do not refer back to the Python
        // object.
        return value_from_py<products::PyMergeOptions>(value, "Sp3MergeOptions").to_core();
    });
}

}  // namespace veldrian::bind::rinex_obs
