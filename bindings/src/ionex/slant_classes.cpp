/*
 * Gives Python the vocabulary of an IONEX slant-delay query: enumeration classes, and read-only
 * value classes around core results. Values flow from a core evaluation or core error into a C++
 * struct, and from there, when an attribute is read, into Python objects. A failed evaluation
 * takes one of two routes: `slant_error_to_py` builds an exception for a scalar call, while
 * `SlantRefusal::from_core_error` builds a record for a batch item. The enumerations share one
 * rule: a table's numbers equal the core enumerators' values, because the conversions are plain
 * casts.
 */
#include "ionex/slant_classes.hpp"

#include <string_view>
#include <utility>

#include "ionex/epochs.hpp"
#include "ionex/header_classes.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind::ionex_slant {

namespace {

namespace ce = veldrian_core::error;
using io::IonexAssumedMapping;
using io::IonexCoverageError;

// The numbers cross to and from the core by cast: HOLD carries 1 and becomes the core enumerator
// whose value is 1. Renumbering a row here without the core enumeration would silently select
// another policy.
constexpr EnumMember kPolicyStrictHold[] = {{"STRICT", 0}, {"HOLD", 1}};
constexpr EnumMember kPolicyStrictRenormalize[] = {{"STRICT", 0}, {"RENORMALIZE", 1}};
constexpr EnumMember kMappingPolicy[] = {{"DECLARED", 0}, {"SINGLE_LAYER", 1}};
// Here the row position counts as well as the number: `coverage_member_name` indexes this table
// with the value, so row k must carry value k. Value 2, for instance, reads row 2 and gives
// LATITUDE_OUT_OF_RANGE.
constexpr EnumMember kCoverageError[] = {{"EPOCH_BEFORE_FIRST_MAP", 0},
                                         {"EPOCH_AFTER_LAST_MAP", 1},
                                         {"LATITUDE_OUT_OF_RANGE", 2},
                                         {"LONGITUDE_OUT_OF_RANGE", 3}};
// Kept in value order for the same reason, and in step with the `codes` list in `assumed_code`,
// which is indexed by the same value.
constexpr EnumMember kAssumedMapping[] = {{"NO_MAPPING", 0}, {"Q_FACTOR", 1}, {"OTHER", 2}, {"ABSENT", 3}};

// Precondition: v is 0 to 3. The index is used as it comes, so callers pass the number of a member
// or of a core enumerator.
std::string_view coverage_member_name(std::int64_t v) { return kCoverageError[v].name; }
std::string_view coverage_message(std::int64_t v) {
    return io::coverage_error_text(static_cast<IonexCoverageError>(v));
}
std::string_view assumed_member_name(std::int64_t v) { return kAssumedMapping[v].name; }
// The codes are not the member names: value 0 is member NO_MAPPING but code NONE, and value 1 is
// member Q_FACTOR but code QFAC. OTHER and ABSENT read the same in both.
std::string_view assumed_code(std::int64_t v) {
    constexpr std::string_view codes[] = {"NONE", "QFAC", "OTHER", "ABSENT"};
    return codes[v];
}

// Each getter receives its number-to-text function as a template argument, which leaves the
// closure slot null. The row of nulls ends the table for CPython, whose descriptors point into
// such tables, so the array needs static storage.
PyGetSetDef kCoverageErrorGetSet[] = {
    {"kind", &enum_label_getter<&coverage_member_name>, nullptr, "The member name.", nullptr},
    {"message", &enum_label_getter<&coverage_message>, nullptr, "The coverage miss as text.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef kAssumedMappingGetSet[] = {
    {"code", &enum_label_getter<&assumed_code>, nullptr,
     "The declared code: \"NONE\", \"QFAC\", \"OTHER\" or \"ABSENT\".", nullptr},
    {"kind", &enum_label_getter<&assumed_member_name>, nullptr, "The member name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The way from a core enumerator to a Python member: its integer value is looked up in the
// enumeration class. The getters below use these two as converters for `optional_py`.
py::object coverage_member(IonexCoverageError e) { return enum_member(coverage_error_type(), static_cast<int>(e)); }
py::object assumed_member(IonexAssumedMapping a) { return enum_member(assumed_mapping_type(), static_cast<int>(a)); }

// Maps an empty optional to None and hands a present value to `convert`, which must return
// something that converts to `py::object`. The test is for presence, not truth, so a held 0 or a
// first enumerator is still converted.
template <typename T, typename F>
py::object optional_py(const std::optional<T>& value, F&& convert) {
    if (!value) return py::none();
    return convert(*value);
}

// Writes one side of a gap in a nested debug form for `IonexNodeGap.__repr__`; an absent side
// prints as the bare word None.
std::string gap_side_debug(const std::optional<io::IonexMissingNodes>& n) {
    return n ? "Some(PyIonexMissingNodes { inner: " + n->debug() + " })" : std::string("None");
}

// The corner flags print in lower case in index order. With the first corner alone missing, the
// text ends in missing=[true, false, false, false]).
std::string missing_nodes_repr(const io::IonexMissingNodes& n) {
    std::string flags;
    for (std::size_t i = 0; i < 4; ++i) flags += (i ? ", " : "") + std::string(n.missing[i] ? "true" : "false");
    return "IonexMissingNodes(map_number=" + std::to_string(n.map_number) + ", lat_index=" +
           std::to_string(n.lat_index) + ", lon_index=" + std::to_string(n.lon_index) +
           ", lon_index_next=" + std::to_string(n.lon_index_next) + ", missing=[" + flags + "])";
}

// Takes the three status fields out of an evaluation in the member order of `SlantStatus`; the
// delay is left behind. Aggregate initialisation goes by position, so reordering the struct's
// members means reordering these.
SlantStatus status_of(const io::IonexSlantDelayEvaluation& e) { return {e.held, e.degraded, e.assumed_mapping}; }

// An assumed mapping does not make a status invalid, because it records a policy choice and not a
// gap in the data. `is_nominal` is the stricter test that counts it.
bool status_valid(const SlantStatus& s) { return !s.held && !s.degraded; }

// Builds the text from the same fields the getters read. The enumerations appear by member name,
// so an assumed mapping of value 1 shows as Q_FACTOR and not as its code QFAC.
std::string status_repr(const SlantStatus& s) {
    const std::string held = debug_optional(s.held, [](IonexCoverageError e) { return coverage_member_name(static_cast<int>(e)); });
    const std::string degraded = s.degraded ? "Some(PyIonexNodeGap { inner: " + s.degraded->debug() + " })" : "None";
    const std::string assumed =
        debug_optional(s.assumed_mapping, [](IonexAssumedMapping a) { return assumed_member_name(static_cast<int>(a)); });
    return "IonexSlantDelayStatus(is_valid=" + std::string(status_valid(s) ? "true" : "false") + ", held=" + held +
           ", degraded=" + degraded + ", assumed_mapping=" + assumed + ")";
}

// The delay is written by `shortest_decimal` and the status by `status_repr`, so the status part
// reads the same here as on the status object.
std::string evaluation_repr(const io::IonexSlantDelayEvaluation& e) {
    return "IonexSlantDelayEvaluation(delay_m=" + shortest_decimal(e.delay_m) + ", status=" + status_repr(status_of(e)) +
           ")";
}

std::string refusal_repr(const SlantRefusal& r) {
    return "IonexSlantRefusal(kind='" + r.kind + "', message='" + r.message + "')";
}

// Adds the shared status attributes to two classes: `IonexSlantDelayStatus`, whose `status`
// callable returns the object itself, and `IonexSlantDelayEvaluation`, whose callable extracts it.
// The getters capture the callable by copy because they go on being called long after this
// function has returned.
template <typename Cls, typename Get>
void status_attributes(Cls& cls, Get&& status) {
    cls.def_property_readonly(
        "held", [status](const typename Cls::type& v) { return optional_py(status(v).held, coverage_member); },
        "The coverage miss the HOLD policy absorbed, or None.");
    cls.def_property_readonly(
        "degraded",
        [status](const typename Cls::type& v) {
            // The core gap is wrapped in `NodeGap`, the type registered with pybind11. The cast
            // runs when the attribute is read, so `IonexNodeGap` must be registered by then,
            // though not before this class.
            return optional_py(status(v).degraded, [](const io::IonexNodeGap& g) { return py::cast(NodeGap{g}); });
        },
        "The missing nodes the RENORMALIZE policy absorbed, or None.");
    cls.def_property_readonly(
        "assumed_mapping",
        [status](const typename Cls::type& v) { return optional_py(status(v).assumed_mapping, assumed_member); },
        "The declaration the SINGLE_LAYER policy overrode, or None.");
    cls.def_property_readonly(
        "is_valid", [status](const typename Cls::type& v) { return status_valid(status(v)); },
        "True when nothing was held or degraded.");
    cls.def_property_readonly(
        "is_nominal",
        [status](const typename Cls::type& v) {
            const SlantStatus s = status(v);
            // With just an assumed mapping of Q_FACTOR set, `is_valid` is true and `is_nominal` is
            // false; with nothing set, both are true.
            return status_valid(s) && !s.assumed_mapping;
        },
        "True when nothing was held, degraded or assumed.");
}

}  // namespace

// The cell is a function-local static, so repeated calls share one class and members obtained at
// different times belong to the same type. The four functions below follow the same pattern with
// their own cells.
py::object coverage_policy_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IonexCoveragePolicy",
                     .doc = "Coverage policy for IONEX queries falling outside the product boundary.",
                     .members = kPolicyStrictHold});
}

py::object missing_node_policy_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IonexMissingNodePolicy",
                     .doc = "Policy applied when interpolation weights non-available grid nodes.",
                     .members = kPolicyStrictRenormalize});
}

py::object mapping_policy_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IonexMappingPolicy",
                     .doc = "Mapping factor policy for IONEX slant-delay calculation.",
                     .members = kMappingPolicy});
}

// This class and the next also receive a getset table, which gives their members the extra text
// attributes.
py::object coverage_error_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IonexCoverageError",
                     .doc = "IONEX coverage miss variants.",
                     .members = kCoverageError,
                     .getset = kCoverageErrorGetSet});
}

py::object assumed_mapping_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IonexAssumedMapping",
                     .doc = "Identifies which mapping function was assumed when mapping with single-layer "
                            "`1/cos(z')`.",
                     .members = kAssumedMapping,
                     .getset = kAssumedMappingGetSet});
}

// Sorts a core error into a refusal kind and fills just the fields that belong to that kind; the
// other optionals stay empty and read as None in Python. An error that matches no branch still
// becomes a refusal, with kind OTHER and its full text, so a batch item never loses its reason.
SlantRefusal SlantRefusal::from_core_error(ce::Error error) {
    SlantRefusal r;
    if (const auto* e = error.get_if<ce::IonexOutOfCoverage>()) {
        r.kind = "COVERAGE";
        r.coverage_error = e->error;
    } else if (const auto* e = error.get_if<ce::IonexNodesNotAvailable>()) {
        r.kind = "MISSING_NODES";
        // The gap is copied out through the error's member, so the refusal does not depend on the
        // error's lifetime.
        r.node_gap = *e->gap;
    } else if (const auto* e = error.get_if<ce::IonexSlantUnavailable>()) {
        using Kind = io::IonexSlantRefusal::Kind;
        const io::IonexSlantRefusal& refusal = e->refusal;
        // This branch takes its text from the refusal itself, and so returns early: falling
        // through would overwrite it with the outer error's text set at the end.
        r.message = refusal.display();
        if (refusal.kind == Kind::MappingFunction) {
            r.kind = "MAPPING_FUNCTION";
            // `mapping_declaration` is a plain member that exists for every kind, so this flag is
            // what tells the Python getter that it was filled.
            r.has_mapping_declaration = true;
            r.mapping_declaration = refusal.declaration;
        } else {
            // The HEIGHT kinds share the three node indices. Any kind other than the mapping
            // function and varying heights is reported as HEIGHT_NOT_AVAILABLE, so a further core
            // kind would need its own branch here.
            r.kind = refusal.kind == Kind::VaryingHeights ? "VARYING_HEIGHTS" : "HEIGHT_NOT_AVAILABLE";
            r.map_number = refusal.map_number;
            r.lat_index = refusal.lat_index;
            r.lon_index = refusal.lon_index;
        }
        return r;
    } else if (const auto* e = error.get_if<ce::IonexEpoch>()) {
        r.kind = "EPOCH";
        r.epoch_error = e->error;
    } else if (error.get_if<ce::InvalidInput>()) {
        r.kind = "INVALID_INPUT";
    } else {
        r.kind = "OTHER";
    }
    // Reached by every branch except the slant-unavailable one.
    r.message = error.display();
    return r;
}

// Returns the exception and leaves the throw to the caller. Coverage misses and invalid input
// become ValueError; epoch errors go through `to_solve_err` and get their detail attached; the
// rest, among them missing nodes and an unavailable slant mapping, become a plain solve error with
// the core's text.
PendingError slant_error_to_py(const ce::Error& error) {
    if (error.get_if<ce::IonexOutOfCoverage>()) return PendingError(&value_error_class, error.display());
    if (const auto* input = error.get_if<ce::InvalidInput>()) {
        return PendingError(&value_error_class, "invalid IONEX slant input: " + input->message);
    }
    if (const auto* epoch = error.get_if<ce::IonexEpoch>()) {
        return ionex_epochs::attach_ionex_epoch_detail(to_solve_err(error.display()), epoch->error);
    }
    return to_solve_err(error.display());
}

// The enumerations are built by their type functions rather than by `add_class`, so registering
// one just publishes the finished class under its name.
void register_assumed_mapping(py::module_& module) { add_object(module, "IonexAssumedMapping", assumed_mapping_type()); }
void register_coverage_policy(py::module_& module) { add_object(module, "IonexCoveragePolicy", coverage_policy_type()); }
void register_missing_node_policy(py::module_& module) {
    add_object(module, "IonexMissingNodePolicy", missing_node_policy_type());
}
void register_mapping_policy(py::module_& module) { add_object(module, "IonexMappingPolicy", mapping_policy_type()); }
void register_coverage_error(py::module_& module) { add_object(module, "IonexCoverageError", coverage_error_type()); }

// Exposes a copy of the core's node report. It has no Python constructor: instances come from
// reading a side of an `IonexNodeGap`.
void register_missing_nodes(py::module_& module) {
    using N = MissingNodes;
    auto cls = add_class<N>(module, "IonexMissingNodes",
                            "Nodes of one map's interpolation cell that carry non-zero weight and are missing.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("map_number", [](const N& n) { return n.inner.map_number; },
                              "Number of the map, counted from 1.");
    cls.def_property_readonly("lat_index", [](const N& n) { return n.inner.lat_index; },
                              "Row of the cell's first latitude node.");
    cls.def_property_readonly("lon_index", [](const N& n) { return n.inner.lon_index; },
                              "Column of the cell's first longitude node.");
    cls.def_property_readonly("lon_index_next", [](const N& n) { return n.inner.lon_index_next; },
                              "Column of the cell's other longitude node.");
    cls.def_property_readonly(
        "missing",
        [](const N& n) {
            // The tuple and the list below carry the same four flags in the same order; both are
            // built anew on each read, so changing the list does not touch the report.
            const auto& m = n.inner.missing;
            return py::make_tuple(m[0], m[1], m[2], m[3]);
        },
        "The four corner flags 00, 01, 10, 11 as a tuple.");
    cls.def_property_readonly(
        "missing_list",
        [](const N& n) {
            py::list out;
            for (bool b : n.inner.missing) out.append(py::bool_(b));
            return out;
        },
        "The four corner flags 00, 01, 10, 11 as a list.");
    // The corner name is the index in binary, latitude digit first: corner 10 is 2 * 1 + 0 = 2,
    // the next latitude at the first longitude.
    cls.def_property_readonly("missing_00", [](const N& n) { return n.inner.missing[0]; }, "Corner (lat, lon).");
    cls.def_property_readonly("missing_01", [](const N& n) { return n.inner.missing[1]; }, "Corner (lat, next lon).");
    cls.def_property_readonly("missing_10", [](const N& n) { return n.inner.missing[2]; }, "Corner (next lat, lon).");
    cls.def_property_readonly("missing_11", [](const N& n) { return n.inner.missing[3]; },
                              "Corner (next lat, next lon).");
    cls.def("__repr__", [](const N& n) { return missing_nodes_repr(n.inner); });
    cls.def("__str__", [](const N& n) { return n.inner.display(); });
    value_equality(cls);
}

// Pairs the reports of the two maps around the epoch. Either side can be absent, and then reads as
// None.
void register_node_gap(py::module_& module) {
    using G = NodeGap;
    auto cls = add_class<G>(module, "IonexNodeGap",
                            "The non-available nodes a slant-delay query weights on earlier and later bracketing maps.",
                            py::is_final());
    no_constructor(cls);
    // A local helper, captured by copy in both getters so that it outlives this function.
    const auto side = [](const std::optional<io::IonexMissingNodes>& n) {
        return optional_py(n, [](const io::IonexMissingNodes& v) { return py::cast(MissingNodes{v}); });
    };
    cls.def_property_readonly("earlier", [side](const G& g) { return side(g.inner.earlier); },
                              "Missing nodes of the earlier bracketing map, or None.");
    cls.def_property_readonly("later", [side](const G& g) { return side(g.inner.later); },
                              "Missing nodes of the later bracketing map, or None.");
    cls.def("__str__", [](const G& g) { return g.inner.display(); });
    cls.def("__repr__", [](const G& g) {
        return "IonexNodeGap(earlier=" + gap_side_debug(g.inner.earlier) + ", later=" + gap_side_debug(g.inner.later) +
               ")";
    });
    value_equality(cls);
}

// `is_held`, `is_degraded` and the two assumed-mapping flags test presence alone, which spares
// callers a comparison with None.
void register_status(py::module_& module) {
    using S = SlantStatus;
    auto cls = add_class<S>(module, "IonexSlantDelayStatus", "Status of an evaluated IONEX slant delay.", py::is_final());
    no_constructor(cls);
    status_attributes(cls, [](const S& s) { return s; });
    cls.def_property_readonly("is_held", [](const S& s) { return s.held.has_value(); },
                              "True when a coverage miss was held.");
    cls.def_property_readonly("is_degraded", [](const S& s) { return s.degraded.has_value(); },
                              "True when missing nodes were renormalised.");
    cls.def_property_readonly("is_assumed_mapping", [](const S& s) { return s.assumed_mapping.has_value(); },
                              "True when a mapping was assumed.");
    cls.def_property_readonly("has_assumed_mapping", [](const S& s) { return s.assumed_mapping.has_value(); },
                              "Alias for `is_assumed_mapping`.");
    cls.def("__repr__", [](const S& s) { return status_repr(s); });
    value_equality(cls);
    // A default status has its three optionals empty, so it is both valid and nominal. The cast
    // needs the class registered, so this line must follow `add_class`.
    cls.attr("VALID") = py::cast(SlantStatus{});
}

// The status can be read in two ways with equal results: through `status`, or through the
// attributes that `status_attributes` repeats here, such as `held`.
void register_evaluation(py::module_& module) {
    using E = SlantEvaluation;
    auto cls = add_class<E>(module, "IonexSlantDelayEvaluation",
                            "Evaluated IONEX slant ionospheric group delay plus its complete status.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("delay_m", [](const E& e) { return e.inner.delay_m; },
                              "Slant group delay in metres.");
    cls.def_property_readonly("status", [](const E& e) { return status_of(e.inner); }, "The evaluation's status.");
    status_attributes(cls, [](const E& e) { return status_of(e.inner); });
    cls.def("__repr__", [](const E& e) { return evaluation_repr(e.inner); });
    value_equality(cls);
}

// Exposes the fields that `from_core_error` or the batch code filled. No equality is registered,
// as `SlantRefusal` defines none.
void register_refusal(py::module_& module) {
    using R = SlantRefusal;
    auto cls = add_class<R>(module, "IonexSlantRefusal",
                            "Detailed reason why an IONEX slant query was refused under the requested policy.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const R& r) { return r.kind; }, "The refusal kind, upper case.");
    cls.def_property_readonly("message", [](const R& r) { return utf8_str(r.message); }, "The reason as text.");
    cls.def_property_readonly("coverage_error", [](const R& r) { return optional_py(r.coverage_error, coverage_member); },
                              "The coverage miss, for kind \"COVERAGE\".");
    cls.def_property_readonly(
        "epoch_error",
        [](const R& r) {
            return optional_py(r.epoch_error,
                               [](const io::IonexEpochError& e) { return py::cast(ionex_epochs::EpochErrorDetail{e}); });
        },
        "The epoch refusal detail, for kind \"EPOCH\".");
    cls.def_property_readonly(
        "node_gap",
        [](const R& r) { return optional_py(r.node_gap, [](const io::IonexNodeGap& g) { return py::cast(NodeGap{g}); }); },
        "The missing nodes, for kind \"MISSING_NODES\".");
    // Presence decides here too: index 0 comes out as 0, and None means that the refusal names no
    // HEIGHT node.
    const auto index = [](const std::optional<std::size_t>& v) {
        return optional_py(v, [](std::size_t x) { return py::object(py::int_(x)); });
    };
    cls.def_property_readonly("map_number", [index](const R& r) { return index(r.map_number); },
                              "The HEIGHT map of the offending node.");
    cls.def_property_readonly("lat_index", [index](const R& r) { return index(r.lat_index); },
                              "The latitude index of the offending HEIGHT node.");
    cls.def_property_readonly("lon_index", [index](const R& r) { return index(r.lon_index); },
                              "The longitude index of the offending HEIGHT node.");
    cls.def_property_readonly(
        "mapping_declaration",
        [](const R& r) -> py::object {
            // Without this test a refusal of another kind would show a default declaration as if
            // the product had made it.
            if (!r.has_mapping_declaration) return py::none();
            return py::cast(ionex_header::MappingDeclaration{r.mapping_declaration});
        },
        "The product's mapping declaration, for kind \"MAPPING_FUNCTION\".");
    cls.def("__str__", [](const R& r) { return utf8_str(r.message); });
    cls.def("__repr__", [](const R& r) { return utf8_str(refusal_repr(r)); });
}

// Wraps one outcome, of which exactly one side is present: either `evaluation` or `refusal` is
// None, never both. A batch can therefore report a refused request beside successful ones without
// raising.
void register_batch_result(py::module_& module) {
    using B = SlantBatchResult;
    auto cls = add_class<B>(module, "IonexSlantBatchResult", "One item in a batch slant-delay evaluation result.",
                            py::is_final());
    no_constructor(cls);
    const auto evaluation = [](const B& b) -> py::object {
        if (const auto* e = std::get_if<io::IonexSlantDelayEvaluation>(&b.outcome)) return py::cast(SlantEvaluation{*e});
        return py::none();
    };
    const auto refusal = [](const B& b) -> py::object {
        if (const auto* r = std::get_if<SlantRefusal>(&b.outcome)) return py::cast(*r);
        return py::none();
    };
    // Relies on the evaluation being the first alternative of the variant; swapping the
    // alternatives would invert `is_ok`.
    cls.def_property_readonly("is_ok", [](const B& b) { return b.outcome.index() == 0; },
                              "True when the request was evaluated.");
    cls.def_property_readonly("evaluation", evaluation, "The evaluation, or None.");
    cls.def_property_readonly("value", evaluation, "Alias for `evaluation`.");
    cls.def_property_readonly("refusal", refusal, "The refusal, or None.");
    cls.def_property_readonly("error", refusal, "Alias for `refusal`.");
    cls.def_property_readonly(
        "delay_m",
        [](const B& b) -> py::object {
            // Reads the number straight from the outcome, without building an evaluation object
            // first.
            if (const auto* e = std::get_if<io::IonexSlantDelayEvaluation>(&b.outcome)) return py::float_(e->delay_m);
            return py::none();
        },
        "The delay in metres, or None.");
    cls.def_property_readonly(
        "status",
        [](const B& b) -> py::object {
            if (const auto* e = std::get_if<io::IonexSlantDelayEvaluation>(&b.outcome)) return py::cast(status_of(*e));
            return py::none();
        },
        "The evaluation's status, or None.");
    cls.def(
        "unwrap",
        [](const B& b) {
            // Every refusal becomes ValueError here, whatever its kind, whereas a scalar call
            // raises a solve error for missing nodes, for example. The throw also guarantees that
            // the `std::get` below finds an evaluation.
            if (const auto* r = std::get_if<SlantRefusal>(&b.outcome)) throw PendingError(&value_error_class, r->message);
            return SlantEvaluation{std::get<io::IonexSlantDelayEvaluation>(b.outcome)};
        },
        "unwrap($self)\n--\n\nThe evaluation; raises ValueError with the refusal's message when refused.");
    cls.def("__repr__", [](const B& b) {
        if (const auto* e = std::get_if<io::IonexSlantDelayEvaluation>(&b.outcome)) {
            return "IonexSlantBatchResult(ok=True, evaluation=" + evaluation_repr(*e) + ")";
        }
        return "IonexSlantBatchResult(ok=False, refusal=" + refusal_repr(std::get<SlantRefusal>(b.outcome)) + ")";
    });
}

}  // namespace veldrian::bind::ionex_slant
