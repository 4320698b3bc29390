// The `tdm` diagnostic classes: reader warnings, error details with their
// input-error categories, the exception conversion and the parse result.
#include "astro/tdm/diagnostic_classes.hpp"

#include <Python.h>

#include <array>
#include <string>
#include <utility>

#include "astro/tdm/reader.hpp"
#include "astro/tdm/writer.hpp"
#include "error/text_forms.hpp"
#include "exceptions.hpp"
#include "format/utf8.hpp"
#include "hash/value_hash.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/tdm/shared.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

using WK = tdm::TdmWarningKind;
using EK = tdm::TdmErrorKind;

// Turns one code point into text, which in UTF-8 can take up to four bytes, so the result's size
// is not a character count.
std::string char_text(char32_t c) {
    std::string out;
    veldrian_core::format::append_utf8(out, c);
    return out;
}

// The numbers tie three things together: the Python members, the positions in `kInputKinds`, and
// the C++ category that `input_error_kind` casts to int. A new category needs its place in each,
// with the array sizes and the bound in `input_kind_label` changed to match.
constexpr std::array<EnumMember, 14> kInputMembers = {{
    {"MISSING", 0}, {"FLOAT_PARSE", 1}, {"NON_FINITE", 2}, {"NOT_POSITIVE", 3}, {"OUT_OF_RANGE", 4},
    {"INVALID_INDEX", 5}, {"UNKNOWN_KEYWORD", 6}, {"UNEXPECTED_UNIT", 7}, {"NON_INTEGER", 8}, {"NEGATIVE", 9},
    {"NEGATIVE_ZERO", 10}, {"UNIT_MISMATCH", 11}, {"DECIMAL_MISMATCH", 12}, {"UNKNOWN", 13},
}};
// Indexed by member value, so the order must follow `kInputMembers`: value 4 is OUT_OF_RANGE and
// picks "out_of_range".
constexpr std::array<std::string_view, 14> kInputKinds = {
    "missing",       "float_parse",     "non_finite",      "not_positive", "out_of_range",
    "invalid_index", "unknown_keyword", "unexpected_unit", "non_integer",  "negative",
    "negative_zero", "unit_mismatch",   "decimal_mismatch", "unknown",
};
std::string_view input_kind_label(std::int64_t v) {
    // Values outside 0 to 13 fall back to the last label, so both -1 and 14 give "unknown". The
    // sign test has to come before the cast, since a negative number would turn into a huge
    // unsigned index.
    return v >= 0 && v < 14 ? kInputKinds[static_cast<std::size_t>(v)] : kInputKinds[13];
}
// The row of null pointers ends the table; CPython reads entries until it meets a null name.
PyGetSetDef kInputGetSet[] = {
    {"kind", &enum_label_getter<&input_kind_label>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Presence decides, not the number: a stored 0 gives the Python int 0, and an unset value gives
// None. The `py::object` wrapper gives both branches of the conditional a common type.
py::object opt_int(const std::optional<std::uint64_t>& v) { return v ? py::object(py::int_(*v)) : py::none(); }
py::object opt_str(const std::optional<std::string>& v) { return v ? py::object(utf8_str(*v)) : py::none(); }

// One row describes a property once for the three diagnostic classes. The getter is a plain
// function pointer, so the lambdas in the table must capture nothing.
struct PropertySpec {
    const char* name;
    py::object (*get)(const DiagFields&);
    const char* doc;  // "{}" stands for the noun
};

// Rows are found by name, so their order has no effect on the classes. A row reaches a class when
// that class lists its name, and it yields a value when the matching `diag_fields` overload sets
// the field.
const std::array<PropertySpec, 18> kProperties = {{
    {"line", [](const DiagFields& f) { return opt_int(f.line); }, "One-based source line number, if applicable."},
    {"keyword", [](const DiagFields& f) { return opt_str(f.keyword); }, "Associated KVN keyword, if applicable."},
    {"column", [](const DiagFields& f) { return opt_int(f.column); },
     "One-based character column for non-printable character {}s."},
    {"character", [](const DiagFields& f) { return opt_str(f.character); },
     "Offending character string for non-printable character {}s."},
    {"length", [](const DiagFields& f) { return opt_int(f.length); }, "Line character length for line_too_long {}s."},
    {"text", [](const DiagFields& f) { return opt_str(f.text); },
     "Raw text associated with malformed line or malformed epoch."},
    {"detail", [](const DiagFields& f) { return opt_str(f.detail); }, "Section detail text for section marker errors."},
    {"reason", [](const DiagFields& f) { return opt_str(f.reason); },
     "Reason why a field or comment cannot be written."},
    {"section", [](const DiagFields& f) { return opt_str(f.section); },
     "Section name (\"header\", \"metadata\", or \"data\") where the {} occurred."},
    {"segment", [](const DiagFields& f) { return opt_int(f.segment); }, "One-based segment index, if applicable."},
    {"epoch", [](const DiagFields& f) { return opt_str(f.epoch); },
     "Associated record timetag epoch, if applicable."},
    {"index", [](const DiagFields& f) { return opt_int(f.index); }, "Participant index that could not be resolved."},
    {"first", [](const DiagFields& f) { return opt_str(f.first); },
     "First observed value for conflicting keyword errors."},
    {"second", [](const DiagFields& f) { return opt_str(f.second); },
     "Second (disagreeing) value for conflicting keyword errors."},
    {"value", [](const DiagFields& f) { return opt_str(f.value); }, "Offending value string for invalid version errors."},
    {"input_error_kind",
     [](const DiagFields& f) {
         // The cast relies on the C++ category values matching the numbers in `kInputMembers`.
         return f.input ? enum_new_instance(input_error_kind_type(), static_cast<int>(*f.input)) : py::none();
     },
     "Validation failure category for invalid field errors."},
    {"input_error_kind_name",
     [](const DiagFields& f) {
         // The name is derived from the C++ category's own name and does not pass through
         // `kInputKinds`, which is how a category without a Python member still gets its own text.
         return f.input ? py::object(utf8_str(veldrian_core::hash::debug_variant_snake(
                              tdm::input_error_name(*f.input))))
                        : py::none();
     },
     "Name of the validation failure category for invalid field errors, in\n"
     "snake case, including a category newer than `TdmInputErrorKind`, which\n"
     "reads as `UNKNOWN` there."},
    {"message", [](const DiagFields& f) { return py::object(utf8_str(f.message)); },
     "Full human-readable diagnostic message."},
}};

// Fills in the first "{}" and no later one, so a doc text can hold one placeholder. With the noun
// "warning", "character {}s." becomes "character warnings."; a text without a placeholder comes
// back unchanged.
std::string with_noun(std::string_view doc, const char* noun) {
    std::string out(doc);
    if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, noun);
    return out;
}

using tdm::TdmError;
using tdm::TdmWarning;

}  // namespace

py::object input_error_kind_type() {
    // The cell is static, so module setup and every later `input_error_kind` read go through the
    // same one. Separate cells could give enum types whose members do not match each other.
    static EnumClassCell cell;
    return cell.get({.name = "TdmInputErrorKind",
                     .doc = "Category of fine-grained input validation failure.",
                     .members = kInputMembers,
                     .getset = kInputGetSet});
}

// Flattens a warning into the shared field set. The kind decides which fields are filled, and
// those left unset read as None in Python, even if the warning struct has a member of that name. A
// kind with no case would still carry its name and message.
DiagFields diag_fields(const TdmWarning& w) {
    DiagFields f;
    f.kind = tdm::warning_kind_name(w.kind);
    f.message = w.display();
    switch (w.kind) {
        case WK::NonPrintableCharacter:
            f.line = w.line, f.keyword = w.keyword, f.column = w.column, f.character = char_text(w.character);
            break;
        case WK::LineTooLong: f.line = w.line, f.keyword = w.keyword, f.length = w.length; break;
        case WK::RepeatedKeyword:
        // The section is copied into a string of its own, so the fields do not depend on the
        // storage behind `w.section`.
        case WK::KeywordOutOfOrder: f.line = w.line, f.keyword = w.keyword, f.section = std::string(w.section); break;
        // No line is given for a keyword that is absent; the segment locates the problem instead.
        case WK::MissingKeyword: f.keyword = w.keyword, f.segment = w.segment; break;
        case WK::EmptyDataSection: f.segment = w.segment; break;
        case WK::RecordsOutOfOrder:
        case WK::DuplicateRecord: f.keyword = w.keyword, f.segment = w.segment, f.epoch = w.epoch; break;
        case WK::UnterminatedFinalLine: f.line = w.line; break;
    }
    return f;
}

// The same flattening for errors, which fill more fields than warnings do. A new error kind needs
// a case here, or its details read as None while `kind` and `message` still work.
DiagFields diag_fields(const TdmError& e) {
    DiagFields f;
    f.kind = tdm::error_kind_name(e.kind);
    f.message = e.display();
    switch (e.kind) {
        case EK::NoSegments: break;
        // `e.reason` serves two properties: for a section error it appears as `detail`, and for an
        // unwritable field, further down, as `reason`.
        case EK::Section: f.detail = e.reason, f.line = e.line; break;
        case EK::MalformedLine: f.text = e.text, f.line = e.line; break;
        case EK::NonPrintableCharacter:
            f.keyword = e.keyword, f.column = e.column, f.character = char_text(e.character), f.line = e.line;
            break;
        case EK::LineTooLong: f.keyword = e.keyword, f.length = e.length, f.line = e.line; break;
        case EK::MalformedEpoch: f.keyword = e.keyword, f.text = e.text, f.line = e.line; break;
        case EK::RecordsOutOfOrder:
        case EK::DuplicateRecord: f.keyword = e.keyword, f.epoch = e.epoch, f.segment = e.segment; break;
        case EK::UnterminatedFinalLine: f.line = e.line; break;
        case EK::Unwritable: f.keyword = e.keyword, f.reason = e.reason; break;
        case EK::KeywordOutOfOrder:
        case EK::RepeatedKeyword:
        case EK::UndefinedKeyword: f.keyword = e.keyword, f.section = std::string(e.section), f.line = e.line; break;
        // The participant number is exposed under the general name `index`, and the segment says
        // where that participant was looked for.
        case EK::UndefinedParticipant: f.keyword = e.keyword, f.segment = e.segment, f.index = e.participant; break;
        case EK::ConflictingKeyword:
            f.keyword = e.keyword, f.first = e.first, f.second = e.second, f.section = std::string(e.section),
            f.line = e.line;
            break;
        case EK::MissingKeyword: f.keyword = e.keyword, f.segment = e.segment, f.line = e.line; break;
        case EK::EmptyDataSection: f.segment = e.segment; break;
        case EK::EmptyValue: f.keyword = e.keyword, f.line = e.line; break;
        // The rejected version text is exposed as `value`; the other kinds leave that property
        // None.
        case EK::InvalidVersion: f.value = e.version, f.line = e.line; break;
        case EK::KeywordNotAssignable: f.keyword = e.keyword, f.line = e.line; break;
        case EK::MalformedRecord: f.keyword = e.keyword, f.line = e.line; break;
        // This is the one case that sets `input`, so `input_error_kind` and
        // `input_error_kind_name` are None for every other error kind.
        case EK::InvalidField: f.keyword = e.keyword, f.input = e.input, f.line = e.line; break;
    }
    return f;
}

// Defines `kind`, then the named properties in order, reading
// `diag_fields(value)`; `noun` completes the doc texts.
DiagFields diag_fields(const tdm::TdmDeparture& d) {
    using DK = tdm::TdmDepartureKind;
    DiagFields f;
    f.kind = tdm::departure_kind_name(d.kind);
    f.message = d.display();
    // No case sets a line or a column, even for kinds that have them as warnings, and the property
    // list in `add_departure` leaves both out to match.
    switch (d.kind) {
        case DK::NonPrintableCharacter: f.keyword = d.keyword, f.character = char_text(d.character); break;
        case DK::LineTooLong: f.keyword = d.keyword, f.length = d.length; break;
        case DK::MissingKeyword: f.keyword = d.keyword, f.segment = d.segment; break;
        case DK::EmptyDataSection: f.segment = d.segment; break;
        case DK::RecordsOutOfOrder:
        case DK::DuplicateRecord: f.keyword = d.keyword, f.segment = d.segment, f.epoch = d.epoch; break;
        case DK::RepeatedKeyword:
        case DK::KeywordOutOfOrder: f.keyword = d.keyword, f.section = std::string(d.section); break;
        // Nothing beyond kind and message applies here, but the case is spelled out so that the
        // switch names this kind too.
        case DK::UnterminatedFinalLine: break;
    }
    return f;
}

// Gives a diagnostic class its Python surface from a list of property names. The getters store
// nothing: each read runs `diag_fields` again, which also builds the display message, so code
// reading many properties repeats that work. `T` needs a `diag_fields` overload and a `display()`
// method.
template <class T>
void def_diag_properties(py::class_<T>& cls, std::initializer_list<const char*> names, const char* noun,
                         const char* kind_doc, const char* display_name) {
    cls.def_property_readonly("kind", [](const T& v) { return utf8_str(diag_fields(v).kind); }, kind_doc);
    for (const char* name : names) {
        for (const PropertySpec& p : kProperties) {
            // The `string_view` makes this a comparison of characters; two bare `const char*`
            // values would compare addresses. A name with no matching row adds no property, so the
            // spelling must agree with `kProperties`.
            if (std::string_view(p.name) != name) continue;
            auto get = p.get;
            // The completed doc text is a temporary that lasts until this call ends, which is
            // enough because pybind11 makes its own copy of it.
            cls.def_property_readonly(name, [get](const T& v) { return get(diag_fields(v)); },
                                      with_noun(p.doc, noun).c_str());
        }
    }
    cls.def("__str__", [](const T& v) { return utf8_str(v.display()); });
    // The lambda keeps the `display_name` pointer for as long as the class exists, so callers must
    // pass text that lasts that long, such as the string literals used below.
    cls.def("__repr__", [display_name](const T& v) {
        // The fields are built once here, so the repr takes kind and message from a single pass.
        const DiagFields f = diag_fields(v);
        return utf8_str(std::string(display_name) + "(kind=" + quote_text(f.kind) + ", message=" + quote_text(f.message) + ")");
    });
    value_equality(cls);
    no_constructor(cls);
}

py::list warnings_to_py(const std::vector<TdmWarning>& warnings) {
    py::list out(warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) out[i] = py::cast(warnings[i]);
    return out;
}

// Builds the Python exception with the display text as its argument and the structured error as
// its `detail` attribute. `type` is a function, called at conversion time, so the three wrappers
// below differ only in the exception type they look up.
PendingError to_tdm_error(TdmError error, py::object (*type)()) {
    // The text has to be taken before the next statement moves the error into `detail`.
    py::object exception = type()(utf8_str(error.display()));
    exception.attr("detail") = py::cast(std::move(error));
    return PendingError::from_instance(std::move(exception));
}

PendingError to_tdm_parse_err(TdmError error) { return to_tdm_error(std::move(error), &tdm_parse_error_type); }
PendingError to_tdm_write_err(TdmError error) { return to_tdm_error(std::move(error), &tdm_write_error_type); }
PendingError to_tdm_validation_err(TdmError error) {
    return to_tdm_error(std::move(error), &tdm_validation_error_type);
}

// Keeps the order in which the departures were recorded; none gives an empty list, not None.
py::list departures_to_py(const std::vector<tdm::TdmDeparture>& departures) {
    py::list out(departures.size());
    for (std::size_t i = 0; i < departures.size(); ++i) out[i] = py::cast(departures[i]);
    return out;
}

void add_departure(py::module_& m) {
    auto cls = add_class<tdm::TdmDeparture>(
        m, "TdmDeparture", "A departure from CCSDS 503.0-B-2 emitted under an explicit write policy.", py::is_final());
    // Each name listed should be one that `diag_fields` sets for some departure kind, otherwise
    // the property would be None on every object.
    def_diag_properties(cls, {"keyword", "character", "length", "section", "segment", "epoch", "message"},
                        "departure", "Categorical departure identifier.", "TdmDeparture");
}

void add_write_result(py::module_& m) {
    using R = tdm::TdmWritten;
    auto cls = add_class<R>(m, "TdmWriteResult", "Result of policy-aware TDM serialization.", py::is_final());
    no_constructor(cls);
    // One lambda backs `text`, `value` and the first half of the read-only pair, so the three
    // cannot drift apart.
    auto text = [](const R& r) { return utf8_str(r.text); };
    auto departures = [](const R& r) { return departures_to_py(r.departures); };
    cls.def_property_readonly("text", text, "Emitted KVN text.");
    cls.def_property_readonly("value", text, "Alias for text.");
    cls.def_property_readonly("departures", departures, "Ordered departures emitted under policy.");
    def_read_only_pair(cls, text, departures);
    cls.def("__repr__", [](const R& r) {
        // This counts bytes of UTF-8, not characters: a text of just "é" is reported as 2.
        return "TdmWriteResult(bytes=" + std::to_string(r.text.size()) +
               ", departures=" + std::to_string(r.departures.size()) + ")";
    });
}

void add_warning(py::module_& m) {
    auto cls = add_class<TdmWarning>(
        m, "TdmWarning", "A parser warning emitted when a departure from CCSDS 503.0-B-2 is forgiven.", py::is_final());
    // The list covers the fields that the warning overload of `diag_fields` can set; `text`,
    // `reason` and the input error properties belong to errors and are absent here, not None.
    def_diag_properties(cls, {"line", "keyword", "column", "character", "length", "section", "segment", "epoch",
                              "message"},
                        "warning", "Categorical warning identifier.", "TdmWarning");
}

void add_input_error_kind(py::module_& m) { add_object(m, "TdmInputErrorKind", input_error_kind_type()); }

void add_error_detail(py::module_& m) {
    auto cls = add_class<TdmError>(m, "TdmErrorDetail", "Structured error payload attached to TdmParseError exceptions.",
                                   py::is_final());
    // Every row of `kProperties` is used here, so a new row meant for errors has to be added to
    // this list as well.
    def_diag_properties(cls, {"line", "keyword", "column", "character", "length", "text", "detail", "reason",
                              "section", "segment", "epoch", "index", "first", "second", "value", "input_error_kind",
                              "input_error_kind_name", "message"},
                        "error", "Categorical error kind string.", "TdmErrorDetail");
}

void add_parse_result(py::module_& m) {
    using R = tdm::TdmRead;
    auto cls = add_class<R>(m, "TdmParseResult", "Result of policy-aware TDM parsing.", py::is_final());
    no_constructor(cls);
    // The three names `message`, `tdm` and `value` run this one getter, and the conversion is
    // repeated on each read.
    auto message = [](const R& r) { return to_py(r.message); };
    auto warnings = [](const R& r) { return warnings_to_py(r.warnings); };
    cls.def_property_readonly("message", message, "Parsed TDM message.");
    cls.def_property_readonly("tdm", message, "Alias for message.");
    cls.def_property_readonly("value", message, "Value alias.");
    cls.def_property_readonly("warnings", warnings, "Ordered warnings emitted for forgiven departures.");
    def_read_only_pair(cls, message, warnings);
    cls.def("__repr__", [](const R& r) {
        // Counts come straight from the C++ result, so a repr does not convert the message or the
        // warnings.
        return "TdmParseResult(segments=" + std::to_string(r.message.segments.size()) +
               ", warnings=" + std::to_string(r.warnings.size()) + ")";
    });
}

}  // namespace veldrian::bind::tdm_bind
