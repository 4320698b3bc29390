// The shared small classes of the `rinex_clock` binding module: the error
// detail and its conversion, the enumerations, the civil epoch and the
// reading notes. Each class holds one core value and hands out copies.
#include "rinex_clock/classes.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cctype>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "astro/time/time_scale.hpp"
#include "frames/frames.hpp"
#include "kit/internal_failure.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex_clock/epoch.hpp"

namespace veldrian::bind::rinex_clock {

namespace core = veldrian_core::rinex_clock;
using core::ClockLayout;
using core::ClockTimeSystem;
using core::RinexClockError;
using veldrian_core::astro::time::TimeScale;
using Status = core::header::ClockTimeSystemStatus;

namespace {

// Inherits the call operator of each lambda it is given and joins them into one overload set, so
// std::visit picks a handler by the type of the held alternative. The visits here have no generic
// fallback, so an alternative without a handler stops the build instead of being dropped at run
// time.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide: lambda types have no names to spell, so this lets `Overloaded{...}` take its
// base classes from the initialisers.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Typed as py::object rather than py::none so that it can stand as one arm of a conditional
// expression whose other arm is a py::object.
py::object none() { return py::none(); }
py::str view_str(std::string_view text) { return utf8_str(text); }

// -------------------------------------------------------- ClockTimeSystem

constexpr EnumMember kTimeSystemMembers[] = {{"GPS", 0}, {"GLO", 1}, {"GAL", 2}, {"QZS", 3},
                                             {"BDS", 4}, {"IRN", 5}, {"UTC", 6}, {"TAI", 7}};

// Needs to be a named function because its address is a template argument of enum_label_getter in
// the table below. The cast has no range check: it relies on the numbers in kTimeSystemMembers
// being those of the ClockTimeSystem enumerators, as do the other casts between the two.
std::string_view system_label(std::int64_t value) {
    return core::header::time_system_label(static_cast<ClockTimeSystem>(value));
}

// Runs `body` inside a C-level slot: a Python error is restored, any other
// becomes RuntimeError.
template <typename F>
PyObject* guarded(F&& body) {
    // The interpreter calls these slots directly, without pybind11's dispatcher to translate
    // exceptions, and a C++ exception must not unwind through its C frames. Everything that can
    // throw therefore has to run inside `body`.
    try {
        // A slot must return a reference that the caller owns. release() gives up the wrapper's
        // reference without decrementing it; with ptr() alone the temporary's destructor would
        // drop that reference before the interpreter received the object.
        return body().release().ptr();
    } catch (py::error_already_set& e) {
        // Puts the captured Python error back as the current one, so its type, value and traceback
        // reach the caller unchanged.
        e.restore();
    } catch (py::builtin_exception& e) {
        // pybind11's own exception classes, such as py::value_error, know which Python type they
        // stand for and set it themselves. Without this handler they would fall to the catch-all
        // and lose that type.
        e.set_error();
    } catch (...) {
        // Has to be called from within the handler, because the exception is only current until
        // the handler ends.
        set_error_from_current_exception();
    }
    // Reached only after a handler has set a Python error. Null with an error set is how a slot
    // reports failure in the C API.
    return nullptr;
}

// The single argument of a static method taking one parameter, positional
// or by keyword.
PyObject* single_arg(PyObject* args, PyObject* kwargs, const char* format, const char* name) {
    static_cast<void>(name);
    PyObject* value = nullptr;
    // The keyword list must end in a null entry. The cast away from const only satisfies the
    // parameter type of the C call.
    char* keywords[] = {const_cast<char*>(name), nullptr};
    // "O" stores a borrowed reference, kept alive by the argument tuple or dict for the length of
    // the call, so callers must not release it. On failure the parser has already set the Python
    // error, so callers just return null. The text after the colon in `format` is the function
    // name used in the parser's messages.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &value)) return nullptr;
    return value;
}

// An empty result from the core is an ordinary answer, not an error: it becomes None, as for IRN,
// which has no time scale.
PyObject* system_time_scale(PyObject* self, void*) {
    return guarded([&]() -> py::object {
        const auto scale = core::header::time_system_scale(static_cast<ClockTimeSystem>(enum_value(self)));
        return scale ? frames::time_scale_to_py(*scale) : none();
    });
}

// Parsing stays outside guarded() because single_arg reports failure by a null return with the
// error already set. The conversion and lookup go inside because they can throw. The first
// parameter is unnamed because a static method gets no instance. The other static methods here
// follow the same pattern.
PyObject* system_from_label(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* label = single_arg(args, kwargs, "O:from_label", "label");
    if (label == nullptr) return nullptr;
    return guarded([&]() -> py::object {
        const std::string text = arg_str(label, "label");
        // An unknown label gives an empty result and so None, while an argument that cannot be
        // converted to text raises from arg_str before the lookup is reached.
        const auto system = core::header::time_system_from_label(text);
        return system ? clock_time_system_to_py(*system) : none();
    });
}

PyObject* system_for_time_scale(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* scale = single_arg(args, kwargs, "O:for_time_scale", "scale");
    if (scale == nullptr) return nullptr;
    return guarded([&]() -> py::object {
        const TimeScale s = arg_convert("scale", [&] { return frames::time_scale_from_py(scale); });
        // GLONASS system time is not GLO (which names UTC hours), and the
        // coordinate scales have no RINEX clock label.
        switch (s) {
            case TimeScale::Utc: return clock_time_system_to_py(ClockTimeSystem::Utc);
            case TimeScale::Tai: return clock_time_system_to_py(ClockTimeSystem::Tai);
            case TimeScale::Gpst: return clock_time_system_to_py(ClockTimeSystem::Gps);
            case TimeScale::Gst: return clock_time_system_to_py(ClockTimeSystem::Gal);
            case TimeScale::Bdt: return clock_time_system_to_py(ClockTimeSystem::Bds);
            case TimeScale::Qzsst: return clock_time_system_to_py(ClockTimeSystem::Qzs);
            // Also takes in scales added to TimeScale later: they read as None until they get a
            // case of their own.
            default: return none();
        }
    });
}

// The descriptors made from this table keep pointers into it, so it must have static storage. The
// entry with a null name ends the table, and the null setters make the properties read-only.
PyGetSetDef kTimeSystemGetSet[] = {
    {"label", &enum_label_getter<&system_label>, nullptr, "The label a TIME SYSTEM ID record writes (\"GPS\").",
     nullptr},
    {"time_scale", system_time_scale, nullptr, "The scale epochs are read in; None for IRN.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Functions that take keywords have three parameters, but the table's field is typed for two,
// hence the cast through a plain function pointer. The METH_VARARGS and METH_KEYWORDS flags tell
// the interpreter the real signature, so flags and function must change together. The part of each
// doc before "--" is the text signature that inspection tools read.
PyMethodDef kTimeSystemMethods[] = {
    {"from_label", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&system_from_label)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_label(label)\n--\n\nThe system whose label the trimmed text is exactly (case-sensitive; BDT also reads "
     "as BDS); None for a label no system has."},
    {"for_time_scale", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&system_for_time_scale)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "for_time_scale(scale)\n--\n\nThe system a product built in `scale` is written with; None for a scale no "
     "RINEX clock time system names (TT, TDB, TCG, TCB, GLONASST)."},
    {nullptr, nullptr, 0, nullptr},
};

// The static cell is shared by registration, instance creation and argument checks, so they all
// ask one place for the class. The static methods in its table come back here through
// clock_time_system_to_py, which is fine because they only run when Python calls them, after the
// class exists.
py::object time_system_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ClockTimeSystem",
                     .doc = "The time systems a RINEX clock TIME SYSTEM ID record can name, with their labels and "
                            "the time scales their epochs are read in. GLO reads in UTC hours; IRN has no time "
                            "scale.",
                     .members = kTimeSystemMembers,
                     .methods = kTimeSystemMethods,
                     .getset = kTimeSystemGetSet});
}

// ------------------------------------------------------------ ClockLayout

constexpr EnumMember kLayoutMembers[] = {{"V300", 0}, {"V304", 1}};

// The member's number is cast straight to the core enumeration, which then supplies the width: 4
// for V300 and 9 for V304.
PyObject* layout_name_width(PyObject* self, void*) {
    return guarded([&]() -> py::object {
        return py::int_(core::header::record_name_width(static_cast<ClockLayout>(enum_value(self))));
    });
}

PyObject* layout_label_column(PyObject* self, void*) {
    return guarded([&]() -> py::object {
        return py::int_(core::header::label_column(static_cast<ClockLayout>(enum_value(self))));
    });
}

// Unlike the lookups on ClockTimeSystem this has no None result: any number that converts to a
// double gets one of the two layouts. Only an argument that fails to convert raises.
PyObject* layout_for_version(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* version = single_arg(args, kwargs, "O:for_version", "version");
    if (version == nullptr) return nullptr;
    return guarded([&]() -> py::object {
        return clock_layout_to_py(core::header::layout_for_version(arg_f64(version, "version")));
    });
}

PyGetSetDef kLayoutGetSet[] = {
    {"name_width", layout_name_width, nullptr, "Width of the receiver or satellite name field in a data record.",
     nullptr},
    {"label_column", layout_label_column, nullptr, "Zero-based column where a header label starts (60 or 65).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Uses the same three-argument cast and static flag as kTimeSystemMethods, and ends with the same
// null entry.
PyMethodDef kLayoutMethods[] = {
    {"for_version", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&layout_for_version)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "for_version(version)\n--\n\nV304 for a version of 3.04 or later, else V300 (NaN included)."},
    {nullptr, nullptr, 0, nullptr},
};

// The member numbers must stay equal to the ClockLayout enumerators, since values are cast in both
// directions without a lookup.
py::object layout_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ClockLayout",
                     .doc = "The two column layouts of RINEX clock files: V300, the 80-column layout before "
                            "3.04 (4-character names, labels from column 60), and V304, the 85-column layout of "
                            "3.04 and later (9-character names, labels from column 65).",
                     .members = kLayoutMembers,
                     .methods = kLayoutMethods,
                     .getset = kLayoutGetSet});
}

// -------------------------------------------------- RinexClockErrorDetail

py::dict error_details(const RinexClockError& error) {
    // Python dicts keep insertion order, so the order of the assignments is the order callers see
    // from details(). The keys are also the lookup names used by the single-field properties: if
    // one is renamed only here, the matching property returns None without an error.
    py::dict d;
    std::visit(Overloaded{
                   [&](const RinexClockError::MalformedAsRecord& e) {
                       d["line"] = py::int_(e.line);
                       d["reason"] = view_str(e.reason);
                       d["record"] = view_str(e.record);
                   },
                   [&](const RinexClockError::MissingContinuation& e) {
                       d["line"] = py::int_(e.line);
                       d["record_type"] = view_str(e.record_type);
                   },
                   [&](const RinexClockError::MalformedContinuation& e) {
                       d["line"] = py::int_(e.line);
                       d["reason"] = view_str(e.reason);
                       d["record"] = view_str(e.record);
                   },
                   [&](const RinexClockError::BadField& e) {
                       d["line"] = py::int_(e.line);
                       d["field"] = view_str(e.field);
                       d["value"] = view_str(e.value);
                   },
                   [&](const RinexClockError::InvalidInput& e) {
                       d["field"] = view_str(e.field);
                       d["reason"] = view_str(e.reason);
                   },
                   [&](const RinexClockError::UnsupportedTimeScale& e) {
                       d["scale"] = frames::time_scale_to_py(e.scale);
                   },
               },
               error.value);
    return d;
}

// The one field of the held kind that `key` names, or None.
py::object detail_field(const RinexClockError& error, const char* key) {
    // Builds the whole dict for one field, so the properties and details() cannot disagree.
    // Indexing gives a lazy accessor tied to the local dict; wrapping it in py::object fetches the
    // value and holds a reference that outlives the dict.
    py::dict d = error_details(error);
    return d.contains(key) ? py::object(d[key]) : none();
}

void add_error_detail(py::module_& module) {
    using E = RinexClockError;
    auto cls = add_class<E>(module, "RinexClockErrorDetail",
                            "The typed payload a RINEX clock exception carries on its `detail` attribute, and the "
                            "typed error of a ClockDiagnostic.\n\n"
                            "`kind` is the core refusal's variant name and `details()` that variant's own fields "
                            "under their own keys, so a caller reads the native values rather than parsing "
                            "`message`. The single-field properties are conveniences that return None for a "
                            "variant that names no such field.",
                            py::is_final());
    // Instances come from the C++ side: clock_error attaches one to an exception, and
    // ClockDiagnostic.error returns one.
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const E& e) { return view_str(e.variant_name()); },
                              "The refusal's kind: \"MalformedAsRecord\", \"MissingContinuation\", "
                              "\"MalformedContinuation\", \"BadField\", \"InvalidInput\" or \"UnsupportedTimeScale\".");
    cls.def_property_readonly("message", [](const E& e) { return utf8_str(e.message()); }, "The refusal's text.");
    cls.def_property_readonly("line", [](const E& e) { return detail_field(e, "line"); },
                              "The one-based line the refusal names, or None.");
    cls.def_property_readonly("reason", [](const E& e) { return detail_field(e, "reason"); },
                              "The refusal's reason, or None.");
    cls.def_property_readonly("record", [](const E& e) { return detail_field(e, "record"); },
                              "The text of the refused record or line, or None.");
    cls.def_property_readonly("record_type", [](const E& e) { return detail_field(e, "record_type"); },
                              "The type of the record that lacks its continuation line, or None.");
    cls.def_property_readonly("field", [](const E& e) { return detail_field(e, "field"); },
                              "The name of the refused field or input, or None.");
    cls.def_property_readonly("value", [](const E& e) { return detail_field(e, "value"); },
                              "The refused field's text as found, or None.");
    // The property is called `time_scale`, but the dict key it reads is `scale`, the name of the
    // core field.
    cls.def_property_readonly("time_scale", [](const E& e) { return detail_field(e, "scale"); },
                              "The unsupported time scale, or None.");
    cls.def("details", &error_details, "details($self)\n--\n\nA new dict of the kind's own fields, in order.");
    cls.def("__repr__", [](const E& e) {
        return utf8_str("RinexClockErrorDetail(kind=\"" + std::string(e.variant_name()) +
                        "\", message=" + debug_text(e.message()) + ")");
    });
    value_equality(cls);
}

// ---------------------------------------------------- ClockTimeSystemStatus

std::string status_debug(const Status& status) {
    // std::visit needs one return type from all handlers, so the plain names are wrapped in
    // std::string to match the handlers that build their text.
    return std::visit(Overloaded{
                          [](const Status::Declared&) { return std::string("Declared"); },
                          [](const Status::Defaulted&) { return std::string("Defaulted"); },
                          [](const Status::Unrecognized& s) {
                              return "Unrecognized { label: " + debug_text(s.label) + " }";
                          },
                          [](const Status::Conflicting& s) {
                              // The separator goes before each label except the first. With two
                              // labels, i = 0 adds the first alone and i = 1 adds ", " and the
                              // second; an empty list gives "[]".
                              std::string list = "[";
                              for (std::size_t i = 0; i < s.labels.size(); ++i) {
                                  if (i != 0) list += ", ";
                                  list += debug_text(s.labels[i]);
                              }
                              return "Conflicting { labels: " + list + "] }";
                          },
                          [](const Status::Constructed&) { return std::string("Constructed"); },
                      },
                      status.value);
}

void add_status(py::module_& module) {
    auto cls = add_class<Status>(module, "ClockTimeSystemStatus",
                                 "How a RINEX clock product's time system was established: Declared by a TIME "
                                 "SYSTEM ID record, Defaulted (no such record), Unrecognized (a label no system "
                                 "has), Conflicting (distinct labels) or Constructed (built from rows).",
                                 py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind",
        [](const Status& s) {
            // Indexed by the variant's position, so the names must follow the order in which
            // Status declares its alternatives: index 2 gives "Unrecognized". Unlike the visits, a
            // reordering there would still compile and give wrong names.
            constexpr std::string_view kNames[] = {"Declared", "Defaulted", "Unrecognized", "Conflicting",
                                                   "Constructed"};
            return view_str(kNames[s.value.index()]);
        },
        "The variant name.");
    cls.def_property_readonly(
        "label",
        [](const Status& s) -> py::object {
            // get_if gives null for any other kind, where std::get would throw, so reading the
            // property is valid on every status.
            const auto* u = std::get_if<Status::Unrecognized>(&s.value);
            return u ? py::object(utf8_str(u->label)) : none();
        },
        "The unrecognized label as written; None for every other kind.");
    cls.def_property_readonly(
        "labels",
        [](const Status& s) -> py::object {
            const auto* c = std::get_if<Status::Conflicting>(&s.value);
            if (!c) return none();
            // Filled anew on each read, so a caller that edits the list does not change the
            // status. None means another kind, which keeps it distinct from an empty list.
            py::list out;
            for (const auto& label : c->labels) out.append(utf8_str(label));
            return out;
        },
        "The distinct conflicting labels in file order; None for every other kind.");
    cls.def("__repr__", [](const Status& s) { return utf8_str("ClockTimeSystemStatus(" + status_debug(s) + ")"); });
    value_equality(cls);
}

// ------------------------------------------------------------- ClockNotice

using Notice = core::RinexClockNotice;

// The kind's own fields; kinds without an explicit mapping give their
// debug text under "debug".
py::dict notice_details(const Notice& notice) {
    // Kinds that carry no fields leave the dict empty. The `lines` and `replaced_lines` entries
    // have no property of their own, so details() is the way to read them.
    py::dict d;
    std::visit(Overloaded{
                   [&](const Notice::TimeSystemDefaulted& n) { d["system"] = clock_time_system_to_py(n.system); },
                   [&](const Notice::TimeSystemMissing&) {},
                   [&](const Notice::TimeSystemWithoutScale& n) { d["system"] = clock_time_system_to_py(n.system); },
                   [&](const Notice::HeaderRecordNonconforming& n) { d["line"] = py::int_(n.line); },
                   [&](const Notice::HeaderRecordUninterpreted& n) { d["line"] = py::int_(n.line); },
                   [&](const Notice::HeaderRecordUnknownLabel& n) { d["line"] = py::int_(n.line); },
                   [&](const Notice::SurplusValues& n) {
                       d["records"] = py::int_(n.records);
                       d["first_line"] = py::int_(n.first_line);
                       d["lines"] = py::cast(n.lines);
                   },
                   [&](const Notice::OtherLayoutRecords& n) {
                       d["records"] = py::int_(n.records);
                       d["first_line"] = py::int_(n.first_line);
                       d["lines"] = py::cast(n.lines);
                   },
                   [&](const Notice::WhitespaceRecords& n) {
                       d["records"] = py::int_(n.records);
                       d["first_line"] = py::int_(n.first_line);
                       d["lines"] = py::cast(n.lines);
                   },
                   [&](const Notice::TrailingTextRecords& n) {
                       d["debug"] = utf8_str("TrailingTextRecords { records: " + std::to_string(n.records) +
                                             ", first_line: " + std::to_string(n.first_line) + " }");
                       d["lines"] = py::cast(n.lines);
                   },
                   [&](const Notice::ByteOrderMark&) {},
                   [&](const Notice::Latin1Text& n) { d["lines"] = py::cast(n.lines); },
                   [&](const Notice::ReplacedRecords& n) {
                       d["records"] = py::int_(n.records);
                       d["first_line"] = py::int_(n.first_line);
                       d["lines"] = py::cast(n.lines);
                       d["replaced_lines"] = py::cast(n.replaced_lines);
                   },
               },
               notice.value);
    return d;
}

// The leading run of ASCII letters, digits and underscores.
std::string debug_variant_name(std::string_view debug) {
    std::size_t end = 0;
    // The cast to unsigned char is required because std::isalnum is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes. For "TrailingTextRecords { records: 3" the
    // scan stops at the space, with `end` at 19. Empty text gives an empty name.
    while (end < debug.size() &&
           (std::isalnum(static_cast<unsigned char>(debug[end])) != 0 || debug[end] == '_')) {
        ++end;
    }
    return std::string(debug.substr(0, end));
}

// The one field of the held kind that `key` names, or None.
py::object detail_field_notice(const Notice& notice, const char* key) {
    // Works as detail_field does for errors: a key that the held kind did not write reads as None.
    py::dict d = notice_details(notice);
    return d.contains(key) ? py::object(d[key]) : none();
}

// Looks for a "debug" entry first and takes its leading word as the kind; every other notice uses
// the core's variant name. It returns a plain string but builds Python objects on the way, so the
// caller must hold the GIL.
std::string notice_kind(const Notice& notice) {
    py::dict d = notice_details(notice);
    if (d.contains("debug")) return debug_variant_name(d["debug"].cast<std::string>());
    return std::string(notice.variant_name());
}

void add_notice(py::module_& module) {
    auto cls = add_class<Notice>(module, "ClockNotice",
                                 "A finding about how a RINEX clock product was read that does not stop it being "
                                 "read: the time system's establishment, header records that do not follow their "
                                 "columns, and records read in ways other than their version's columns.",
                                 py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const Notice& n) { return utf8_str(notice_kind(n)); }, "The kind name.");
    cls.def_property_readonly("system", [](const Notice& n) { return detail_field_notice(n, "system"); },
                              "The time system of a TimeSystemDefaulted or TimeSystemWithoutScale notice, or None.");
    // Filled only for the three header-record kinds. Kinds that list several places use the
    // separate key `lines`, which this does not read.
    cls.def_property_readonly("line", [](const Notice& n) { return detail_field_notice(n, "line"); },
                              "The one-based header line of a header-record notice, or None.");
    cls.def_property_readonly("records", [](const Notice& n) { return detail_field_notice(n, "records"); },
                              "The number of records of a record notice, or None.");
    cls.def_property_readonly("first_line", [](const Notice& n) { return detail_field_notice(n, "first_line"); },
                              "The one-based line of the first such record, or None.");
    cls.def_property_readonly("message", [](const Notice& n) { return utf8_str(n.message()); }, "The notice's text.");
    cls.def("details", &notice_details, "details($self)\n--\n\nA new dict of the kind's own fields, in order.");
    // Takes the kind from notice_kind, as the property does, so the two show the same name.
    cls.def("__repr__", [](const Notice& n) {
        return utf8_str("ClockNotice(kind=\"" + notice_kind(n) + "\", message=" + debug_text(n.message()) + ")");
    });
    value_equality(cls);
}

// ------------------------------------------- skipped records, diagnostics

void add_skip_and_diagnostic(py::module_& module) {
    using Skip = core::RinexClockSkip;
    auto skip = add_class<Skip>(module, "ClockSkippedRecord",
                                "A record the product keeps outside the satellite series (AR, CR, DR and MS "
                                "records), one per logical record at its parent line. The record itself stays in "
                                "RinexClock.records and is restated by to_rinex_string.",
                                py::is_final());
    no_constructor(skip);
    skip.def_property_readonly("line", [](const Skip& s) { return s.line; },
                               "One-based line number of the record's parent line.");
    skip.def_property_readonly("record_type", [](const Skip& s) { return utf8_str(s.record_type); },
                               "The two-letter record type, such as \"AR\".");
    skip.def_property_readonly("message", [](const Skip& s) { return utf8_str(s.message()); }, "The record's note.");
    skip.def("__repr__", [](const Skip& s) {
        return utf8_str("ClockSkippedRecord(line=" + std::to_string(s.line) + ", record_type='" + s.record_type + "')");
    });
    value_equality(skip);

    using Diag = core::RinexClockDiagnostic;
    auto diag = add_class<Diag>(module, "ClockDiagnostic",
                                "A line a lossy read kept without reading it as a record, or a header time-system "
                                "error, with its typed error. Lossy reading keeps such lines verbatim and "
                                "to_rinex_string restates them; strict reading refuses the file on the first one, "
                                "so a strictly read product has none.",
                                py::is_final());
    no_constructor(diag);
    diag.def_property_readonly("line", [](const Diag& d) { return d.line; },
                               "One-based number of the line that did not read.");
    // The lambda returns by value, so Python gets its own copy that stays valid after the
    // diagnostic is gone. The conversion needs RinexClockErrorDetail to be registered by the time
    // the property is read.
    diag.def_property_readonly("error", [](const Diag& d) { return d.error; },
                               "A new RinexClockErrorDetail holding the diagnostic's error.");
    diag.def_property_readonly("message", [](const Diag& d) { return utf8_str(d.message()); },
                               "\"parse diagnostic at line {line}: {error message}\".");
    // Shows the error's kind rather than its message; the full text is in `message`.
    diag.def("__repr__", [](const Diag& d) {
        return utf8_str("ClockDiagnostic(line=" + std::to_string(d.line) + ", kind=\"" +
                        std::string(d.error.variant_name()) + "\")");
    });
    value_equality(diag);
}

// -------------------------------------------------------------- ClockEpoch

ClockEpochValue make_epoch(const core::ClockEpoch& fields) {
    // Both ways of making an epoch, the Python constructor and clock_epoch_to_py, come through
    // here. The GPS seconds are worked out once from the fields, and since the class has no
    // setters the two stay in step.
    return ClockEpochValue{fields, core::civil_to_gps_seconds(fields)};
}

ClockEpochValue new_epoch(py::object year, py::object month, py::object day, py::object hour, py::object minute,
                          py::object second) {
    // Braced initialisers are evaluated left to right, so when several arguments are bad the error
    // is about the first in signature order. Each value must fit its field's type before the date
    // as a whole is checked.
    const core::ClockEpoch fields{arg_i32(year, "year"),     arg_u8(month, "month"),   arg_u8(day, "day"),
                                  arg_u8(hour, "hour"),      arg_u8(minute, "minute"), arg_f64(second, "second")};
    // UTC is the most permissive scale: a leap-second label passes here and
    // is judged by the product that later uses the epoch.
    if (!core::civil_to_clock_instant(TimeScale::Utc, fields)) {
        throw py::value_error("invalid civil clock epoch fields for RINEX clock records");
    }
    // GPS time has no leap seconds, so an accepted 23:59:60 label gets a value whose gps_seconds
    // is None.
    return make_epoch(fields);
}

// Pads to at least two digits: 7 gives "07", 12 stays "12", and longer numbers are not cut.
std::string two(unsigned value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string epoch_repr(const ClockEpochValue& e) {
    const auto& f = e.fields;
    // The year is widened to 64 bits before negation because the lowest 32-bit integer has no
    // positive counterpart. Working on the absolute value keeps the sign out of the zero padding
    // that follows.
    std::string year = std::to_string(f.year < 0 ? -static_cast<std::int64_t>(f.year) : f.year);
    while (year.size() < 4) year.insert(0, "0");
    // The sign goes on after padding: year -5 becomes "5", then "0005", then "-0005". Padding a
    // signed string would put the zeros before the minus.
    if (f.year < 0) year.insert(0, "-");
    // Month to minute are padded to two digits, but the second is shown as debug_float gives it,
    // so its fraction is kept.
    return "ClockEpoch(" + year + "-" + two(f.month) + "-" + two(f.day) + "T" + two(f.hour) + ":" + two(f.minute) +
           ":" + debug_float(f.second) + ")";
}

void add_clock_epoch(py::module_& module) {
    using V = ClockEpochValue;
    auto cls = add_class<V>(module, "ClockEpoch",
                            "The civil epoch fields of a RINEX clock record, read in the time system of the "
                            "product that holds them. A 23:59:60 label is accepted on a day that ends with a "
                            "positive leap second; whether it names an epoch is decided by the product using it.",
                            py::is_final());
    // Construction goes through new_epoch, so an epoch made from Python has passed its field
    // checks. The argument names are repeated in the text signature above them, and the two must
    // agree.
    cls.def(py::init(&new_epoch),
            "__init__(self, year, month, day, hour, minute, second)\n--\n\n"
            "Civil epoch fields; fields that name no epoch in any RINEX clock time system raise ValueError.",
            py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
            py::arg("second"));
    cls.def_property_readonly("year", [](const V& e) { return e.fields.year; }, "Year.");
    cls.def_property_readonly("month", [](const V& e) { return e.fields.month; }, "Month, 1 to 12.");
    cls.def_property_readonly("day", [](const V& e) { return e.fields.day; }, "Day of the month.");
    cls.def_property_readonly("hour", [](const V& e) { return e.fields.hour; }, "Hour, 0 to 23.");
    cls.def_property_readonly("minute", [](const V& e) { return e.fields.minute; }, "Minute, 0 to 59.");
    cls.def_property_readonly("second", [](const V& e) { return e.fields.second; },
                              "Second, 60.x on a leap-second label.");
    // Returns what make_epoch stored; nothing is recomputed on access.
    cls.def_property_readonly(
        "gps_seconds", [](const V& e) { return e.gps_seconds; },
        "These fields read as GPS time, in seconds since 1980-01-06 00:00:00; None when they name no GPS-time "
        "epoch (a leap-second label, a year outside 1 to 9999).");
    cls.def("__repr__", &epoch_repr);
    value_equality(cls);
}

}  // namespace

// ------------------------------------------------------------------ public

PendingError clock_error(PendingError::ClassAccessor exception_class, RinexClockError error) {
    // The message is read here, before `error` is moved into the detail object below.
    PendingError pending(exception_class, error.message());
    // Creating the exception instance, converting the detail and setting the attribute can each
    // raise in Python. Catching that here lets the function still hand back a PendingError, which
    // then carries the newer Python error instead of the clock error.
    try {
        py::object instance = pending.instance();
        py::object detail = py::cast(std::move(error));
        // The call returns nonzero with a Python error already set, and error_already_set picks
        // that error up for the handler below. On success the instance holds its own reference to
        // the detail, so the local one can go.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Does not run the check in new_epoch: the fields are taken as the core supplies them.
py::object clock_epoch_to_py(const core::ClockEpoch& fields) { return py::cast(make_epoch(fields)); }

// Returns a copy of the civil fields, so the result does not depend on the Python object staying
// alive. The stored GPS seconds are left behind, because the caller has its own time system to
// read the fields in.
core::ClockEpoch clock_epoch_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<ClockEpochValue>(obj, "ClockEpoch").fields; });
}

py::object clock_time_system_to_py(ClockTimeSystem system) {
    // The enumerator's number picks the member, so it must be listed in kTimeSystemMembers.
    return enum_new_instance(time_system_type(), static_cast<std::int64_t>(system));
}

ClockTimeSystem clock_time_system_arg(py::handle obj, const char* name) {
    // The reverse of clock_time_system_to_py. The object is checked against the ClockTimeSystem
    // class first, and only then is its number cast back.
    return arg_convert(name, [&] { return static_cast<ClockTimeSystem>(enum_value_from_py(time_system_type(), obj)); });
}

py::object clock_layout_to_py(ClockLayout layout) {
    return enum_new_instance(layout_type(), static_cast<std::int64_t>(layout));
}

// Must run before clock_error or ClockDiagnostic.error converts an error, because pybind11 looks
// the class up when the cast happens.
void register_error_detail(py::module_& module) { add_error_detail(module); }
// Only publishes the class under its name. The conversions get it from time_system_type()
// directly, not from the module, so they do not depend on this call. The same holds for
// ClockLayout.
void register_time_system(py::module_& module) { add_object(module, "ClockTimeSystem", time_system_type()); }
void register_layout(py::module_& module) { add_object(module, "ClockLayout", layout_type()); }
void register_status(py::module_& module) { add_status(module); }
void register_notice(py::module_& module) { add_notice(module); }
void register_skip_and_diagnostic(py::module_& module) { add_skip_and_diagnostic(module); }
// clock_epoch_to_py casts a ClockEpochValue, so this class has to be registered before the first
// epoch is handed to Python.
void register_clock_epoch(py::module_& module) { add_clock_epoch(module); }

}  // namespace veldrian::bind::rinex_clock
