/*
 * Exposes the core's RINEX lint to Python: two functions check observation or navigation text and
 * return a report of findings. The text is viewed in place and linted without the interpreter
 * lock, and the report is then wrapped as a Python object. Its findings convert on access, their
 * payloads through the detail_value overloads, chosen by C++ type. Severities cross the border as
 * integers in both directions. The classes must be registered before either function returns a
 * report.
 */
#include "rinex/lint.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error_conversion.hpp"
#include "frames/frames.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/bytes_view.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex_qc/nav_lint.hpp"
#include "rinex_qc/obs_lint.hpp"

namespace veldrian::bind {

namespace qc = veldrian_core::rinex_qc;

namespace {

// The numbers must equal the values of qc::Severity, because severity_to_py, severity_from_py and
// severity_label_of all cast between the two. A member with value 2 is WARNING on both sides.
constexpr EnumMember kSeverityMembers[] = {{"FATAL", 0}, {"ERROR", 1}, {"WARNING", 2}, {"INFO", 3}};

// Has the plain function form that enum_label_getter takes as a template argument, and turns the
// member's integer back into the core enumerator.
std::string_view severity_label_of(std::int64_t v) {
    return qc::severity_label(static_cast<qc::Severity>(v));
}

// CPython reads this table until it meets an entry with a null name, so the last row has to stay.
// The type keeps pointing at the entries, hence their static storage.
PyGetSetDef kSeverityGetSet[] = {
    {"label", &enum_label_getter<&severity_label_of>, nullptr,
     "Lower-case name: \"fatal\", \"error\", \"warning\" or \"info\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Payload values as the details dictionary holds them.
py::object detail_value(const std::string& v) { return utf8_str(v); }
// Payload types need an exact overload: a plain int would convert equally well to several of these
// and fail to compile, which exposes a new payload type at build time.
py::object detail_value(double v) { return py::float_(v); }
// Keeps flags as True or False. A `const char*` payload would also land here, since pointer to
// bool ranks above construction of a std::string, so text has to arrive as std::string.
py::object detail_value(bool v) { return py::bool_(v); }
// std::uint8_t is a character type in C++; building an int makes 7 appear as the number 7 and not
// as a control character.
py::object detail_value(std::uint8_t v) { return py::int_(v); }
py::object detail_value(std::uint32_t v) { return py::int_(v); }
py::object detail_value(std::size_t v) { return py::int_(v); }
py::object detail_value(qc::GnssSystem v) { return gnss_system_to_py(v); }
py::object detail_value(qc::TimeScale v) { return frames::time_scale_to_py(v); }
py::object detail_value(const qc::GnssSatelliteId& v) { return utf8_str(v.token()); }
py::object detail_value(const qc::ObsEpochTime& v) { return py::cast(v); }
template <class T>
py::object detail_value(const std::optional<T>& v) {
    // Presence is tested, not the value, so a stored 0 stays 0 and only an absent value becomes
    // None. The scalar overloads must stand above this template, because lookup for built-in types
    // sees only what was declared before it.
    if (!v) return py::none();
    return detail_value(*v);
}

py::dict details(const qc::Finding& finding) {
    py::dict out;
    // The generic lambda is compiled once per finding variant, so a new variant needs no change
    // here as long as it offers `each` and its field types have a detail_value overload.
    std::visit(
        [&](const auto& kind) {
            // The dictionary keeps the order in which `each` visits the fields, and a variant
            // without fields gives an empty one.
            kind.each([&](std::string_view name, const auto& v) { out[utf8_str(name)] = detail_value(v); });
        },
        finding.value());
    return out;
}

// Absent parts go through debug_optional as well, so the text always has the same three fields in
// the same order.
std::string ref_repr(const qc::FindingRef& at) {
    const auto text = [](const std::string& s) { return debug_text(s); };
    return Repr("RinexFindingRef")
        .field("epoch_index", debug_optional(at.epoch_index, [](std::size_t v) { return plain(v); }))
        .field("satellite", debug_optional(at.satellite, text))
        .field("field", debug_optional(at.field, text))
        .str();
}

template <class T>
py::object opt(const std::optional<T>& v) {
    return detail_value(v);
}

void add_severity(py::module_& module) { add_object(module, "RinexLintSeverity", rinex_lint_severity_type()); }

void add_finding_ref(py::module_& module) {
    using R = qc::FindingRef;
    auto cls = add_class<R>(module, "RinexFindingRef", "Source location for a RINEX lint finding.");
    no_constructor(cls);
    cls.def_property_readonly(
        "epoch_index", [](const R& r) -> py::object { return opt(r.epoch_index); },
        "Zero-based index of the epoch (observation files) or record (navigation files), or None.");
    cls.def_property_readonly(
        "satellite", [](const R& r) -> py::object { return opt(r.satellite); },
        "Satellite token the finding is about, or None.");
    cls.def_property_readonly(
        "field", [](const R& r) -> py::object { return opt(r.field); },
        "Header record or field name the finding is about, or None.");
    cls.def("__repr__", [](const R& r) { return utf8_str(ref_repr(r)); });
}

void add_finding(py::module_& module) {
    using F = qc::Finding;
    auto cls = add_class<F>(module, "RinexLintFinding", "One RINEX lint finding from the core QC suite.");
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const F& f) { return utf8_str(f.kind()); }, "Finding kind name.");
    cls.def_property_readonly("code", [](const F& f) { return utf8_str(f.code()); }, "Seven-character finding code.");
    cls.def_property_readonly("severity", [](const F& f) { return severity_to_py(f.severity()); },
                              "Severity of the finding.");
    cls.def_property_readonly("spec_ref", [](const F& f) { return utf8_str(f.spec_ref()); },
                              "Reference to the rule the finding is about.");
    // The location is converted into a RinexFindingRef, so that class must be registered by the
    // time this property is read.
    cls.def_property_readonly("at", [](const F& f) { return py::cast(f.at()); }, "Where the finding sits.");
    cls.def_property_readonly("is_repairable", [](const F& f) { return f.is_repairable(); },
                              "Whether mechanical repair resolves the finding.");
    cls.def_property_readonly("detail", [](const F& f) { return utf8_str(f.detail()); },
                              "Debug text of the whole finding, location included.");
    cls.def("details", &details,
            "details($self)\n--\n\nDetails dictionary preserving exact native payloads for every finding variant.");
    cls.def("__repr__", [](const F& f) {
        return utf8_str("RinexLintFinding(kind=" + std::string(f.kind()) + ", code=" + std::string(f.code()) +
                        ", severity=" + std::string(qc::severity_label(f.severity())) + ")");
    });
}

void add_report(py::module_& module) {
    using L = qc::LintReport;
    auto cls = add_class<L>(module, "RinexLintReport", "RINEX lint report.");
    no_constructor(cls);
    // Builds a new list on each access, converting every finding, so Python code should keep the
    // result when it loops. The repr below takes the size straight from the vector to avoid this.
    cls.def_property_readonly("findings", [](const L& r) { return findings_to_py(r.findings); },
                              "Findings in the order the lint produced them.");
    cls.def_property_readonly("decoded_from_crinex", [](const L& r) { return r.decoded_from_crinex; },
                              "True when the linted text was Compact RINEX and was decoded first.");
    cls.def_property_readonly("is_clean", [](const L& r) { return r.is_clean(); },
                              "True when no finding is fatal or an error.");
    // Taking a plain object lets severity_from_py do the conversion under the argument's name.
    // Counting is by equality: asking for ERROR does not include FATAL.
    cls.def(
        "count", [](const L& r, py::object severity) { return r.count(severity_from_py(severity, "severity")); },
        "count($self, severity)\n--\n\nNumber of findings of exactly this severity.", py::arg("severity"));
    cls.def("__repr__", [](const L& r) { return utf8_str("RinexLintReport(findings=" + plain(r.findings.size()) + ")"); });
}

// A day of 1 Hz observations takes seconds to lint: without the
// interpreter lock, and Ctrl-C stops it. The text is read in place: a copy
// of hundreds of megabytes would hold the lock for most of a second.
py::object lint_obs(py::object text) {
    // The view stays valid without the lock because `text` holds a reference for the whole call
    // and a Python str cannot change.
    const std::string_view input = arg_str_view(text, "text");
    // There is no error branch, unlike in the Compact RINEX functions: the core returns a report
    // in every case, with unreadable text described by a finding.
    return py::cast(interruptible_without_gil([&] { return qc::lint_obs_text(input); }));
}
// A merged file of weeks takes seconds: the same.
py::object lint_nav(py::object text) {
    const std::string_view input = arg_str_view(text, "text");
    return py::cast(interruptible_without_gil([&] { return qc::lint_nav_text(input); }));
}

}  // namespace

// One static cell serves the module attribute and both conversions below, so a severity read from
// a finding has the type that `count` expects.
py::object rinex_lint_severity_type() {
    static EnumClassCell cell;
    return cell.get({.name = "RinexLintSeverity",
                     .doc = "RINEX lint severity.",
                     .members = kSeverityMembers,
                     .getset = kSeverityGetSet});
}

py::object severity_to_py(qc::Severity severity) {
    return enum_member(rinex_lint_severity_type(), static_cast<std::int64_t>(severity));
}

qc::Severity severity_from_py(py::handle obj, const char* name) {
    // The cast is the reverse of severity_to_py and depends on enum_value_from_py yielding one of
    // the numbers in kSeverityMembers.
    return static_cast<qc::Severity>(arg_convert(name, [&] { return enum_value_from_py(rinex_lint_severity_type(), obj); }));
}

py::list findings_to_py(const std::vector<qc::Finding>& findings) {
    py::list out(findings.size());
    // Runs with the lock held, so a report with very many findings could block Ctrl-C if signals
    // were not checked on the way.
    for (std::size_t i = 0; i < findings.size(); ++i) {
        check_signals_at(i);
        // The slot takes ownership of the new object, hence release(); the list was created at
        // full size, and each index is filled once.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), py::cast(findings[i]).release().ptr());
    }
    return out;
}

// Has to run before lint_obs or lint_nav is called from Python, because py::cast fails for a
// LintReport whose class is not registered.
void add_lint_classes(py::module_& module) {
    add_severity(module);
    add_finding_ref(module);
    add_finding(module);
    add_report(module);
}

void add_lint_functions(py::module_& module) {
    add_function(module, "lint_rinex_obs", &lint_obs,
                 "lint_rinex_obs(text)\n--\n\n"
                 "Lint RINEX observation text, Compact RINEX input included (it is decoded first).\n\n"
                 "Never raises for the text's content: a text that cannot be read is reported as a fatal\n"
                 "finding inside the report.",
                 py::arg("text"));
    add_function(module, "lint_rinex_nav", &lint_nav,
                 "lint_rinex_nav(text)\n--\n\n"
                 "Lint RINEX navigation text.\n\n"
                 "Never raises for the text's content: a text that cannot be read is reported as a fatal\n"
                 "finding inside the report.",
                 py::arg("text"));
}

}  // namespace veldrian::bind
