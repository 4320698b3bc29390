/*
 * Exposes the core library's parse diagnostics to Python as read-only value classes, along with
 * three enum-like kind classes. Registration binds each C++ struct directly, so a getter runs
 * against the wrapped C++ value and builds its Python result at the time of the read. Kinds cross
 * the border as integers: a property casts the C++ enumerator to a number and looks up the member,
 * while a member's label casts the number back. Nested values are handed out as copies, and the
 * repr helpers nest the same way, with a skip's text containing those of its location and reason.
 */
#include "format/format_diagnostics.hpp"

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace fmt_ = veldrian_core::format;
using veldrian_core::validate::FieldError;
using veldrian_core::validate::FieldErrorKind;

// ------------------------------------------------------------ kind classes

constexpr EnumMember kSkipReasonKindMembers[] = {
    {"UNREPRESENTABLE_SATELLITE", 0}, {"UNSUPPORTED_RECORD_TYPE", 1}, {"MALFORMED_FIELD", 2},
    {"OUT_OF_RANGE_EPOCH", 3},        {"TRUNCATED", 4},               {"UNSUPPORTED_UNIT", 5},
    {"UNKNOWN_BLOCK", 6},             {"INCONSISTENT_RECORD", 7},
};

// Two rules tie this table to the C++ enum. Each number must equal the enumerator's integer value,
// because the `kind` property looks members up by that cast. Each name must equal the upper-cased
// label, because the warning repr writes `FormatWarningKind.` followed by that label and would
// otherwise name a member that does not exist.
constexpr EnumMember kWarningKindMembers[] = {
    {"CHECKSUM", 0}, {"CLAMPED", 1}, {"DEGRADED", 2}, {"MISMATCH", 3}, {"OVERLAP", 4}, {"MISSING_METADATA", 5},
    {"TEXT_ENCODING", 6},
};

// The numbers follow FieldErrorKind in the validate library: an error whose kind casts to 4
// reaches Python as OUT_OF_RANGE. A kind added there needs a row here before it can be looked up.
constexpr EnumMember kFieldErrorKindMembers[] = {
    {"MISSING", 0},     {"NON_FINITE", 1}, {"NOT_POSITIVE", 2},       {"NEGATIVE", 3},           {"OUT_OF_RANGE", 4},
    {"FLOAT_PARSE", 5}, {"INT_PARSE", 6},  {"INVALID_CIVIL_DATE", 7}, {"INVALID_CIVIL_TIME", 8},
};

// Reverses the cast made by the `kind` property, turning a member's integer back into the C++
// enumerator so that the label text is kept in the core library alone.
std::string_view skip_kind_label(std::int64_t value) {
    return fmt_::skip_reason_kind_label(static_cast<fmt_::SkipReasonKind>(value));
}
std::string_view warning_kind_label(std::int64_t value) {
    return fmt_::warning_kind_label(static_cast<fmt_::WarningKind>(value));
}
// The one label that comes from the validate namespace, since field errors are also raised outside
// the format readers.
std::string_view field_kind_label(std::int64_t value) {
    return veldrian_core::validate::field_error_kind_text(static_cast<FieldErrorKind>(value));
}

// The null setter makes `label` read-only, and the all-null row is the end mark CPython looks for
// when it walks the table. The table has static storage because a type's descriptors keep pointing
// into it.
PyGetSetDef kSkipReasonKindGetSet[] = {
    {"label", &enum_label_getter<&skip_kind_label>, nullptr,
     "Stable lowercase identifier for this skip reason kind.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The label function is a template argument of the getter, so each kind class needs a table of its
// own with its own instance.
PyGetSetDef kWarningKindGetSet[] = {
    {"label", &enum_label_getter<&warning_kind_label>, nullptr,
     "Stable lowercase identifier for this warning category.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kFieldErrorKindGetSet[] = {
    {"label", &enum_label_getter<&field_kind_label>, nullptr,
     "Stable lowercase identifier for this field error kind.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The member name of a kind: its label in upper case.
std::string upper(std::string_view label) {
    // Works on an owned copy, as the characters behind a string_view cannot be changed.
    std::string out(label);
    for (char& c : out) {
        // Shifts ASCII letters only and ignores the locale; underscores and digits pass through.
        // For 'o', 'o' - 'a' is 14 and 'A' + 14 is 'O', so "out_of_range" becomes "OUT_OF_RANGE".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// ---------------------------------------------------------------- reprs

std::string record_ref_repr(const fmt_::RecordRef& at) {
    // Widens to one integer type first, so the same formatter serves all the numeric fields.
    auto number = [](std::uint64_t n) { return plain(n); };
    Repr repr("FormatRecordRef");
    repr.field("line", debug_optional(at.line, number))
        .field("record_index", debug_optional(at.record_index, number))
        .field("satellite", debug_optional(at.satellite, [](const std::string& s) { return debug_text(s); }));
    // Named only where a reader gave a run of lines, so every other
    // reference reads as it always has.
    if (at.first_line) repr.field("first_line", debug_optional(at.first_line, number));
    return repr.str();
}

// Leaves out the payload properties such as `unit` and `block`; their content shows up here only
// as far as the message text mentions it.
std::string skip_reason_repr(const fmt_::SkipReason& reason) {
    return Repr("FormatSkipReason")
        .field("kind", "FormatSkipReasonKind." + upper(reason.label()))
        .field("message", debug_text(reason.message()))
        .str();
}

// Bounds, raw token and date or time parts are not separate fields of this text; they have to be
// read through their properties.
std::string field_error_repr(const FieldError& error) {
    return Repr("FieldError")
        .field("kind", "FieldErrorKind." + upper(error.kind_text()))
        .field("field", debug_text(error.field_name()))
        .field("message", debug_text(error.message()))
        .str();
}

// ------------------------------------------------------------ helpers

py::object text_or_none(const std::optional<std::string_view>& text) {
    // Absence and emptiness stay distinct: no value gives None, while a present but empty text
    // gives an empty str.
    if (!text) return py::none();
    // The size is passed explicitly because a string_view need not end in a null byte. The bytes
    // are decoded as UTF-8, and a failed decode raises in Python.
    return py::str(text->data(), text->size());
}

template <typename T>
py::object optional_int(const std::optional<T>& value) {
    // Tests for presence, not for truth, so a record index of 0 comes back as 0 and not as None.
    if (!value) return py::none();
    return py::int_(*value);
}

// A payload property of FieldError: present only for the kinds that carry
// it.
template <typename Make>
py::object when_kind(const FieldError& error, std::initializer_list<FieldErrorKind> kinds, Make&& make) {
    // `make` runs only after a match, so a payload member is never read for a kind that does not
    // carry it.
    for (FieldErrorKind k : kinds) {
        if (error.kind == k) return make();
    }
    // None tells the Python caller that the property does not apply to this kind of error.
    return py::none();
}

// Every value class: no constructor from Python and value equality, which
// also leaves it unhashable. No class defines __str__, so str() is repr().
template <typename T>
void value_class_common(py::class_<T>& cls) {
    no_constructor(cls);
    value_equality(cls);
}

}  // namespace

// The function-local static makes registration and every later `kind` read go through the same
// cell, and C++ guarantees that its construction is thread-safe.
py::object format_skip_reason_kind_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "FormatSkipReasonKind",
        .doc = "Typed reason category why a forgiving parser skipped a record.",
        .members = kSkipReasonKindMembers,
        .getset = kSkipReasonKindGetSet,
    });
}

py::object format_warning_kind_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "FormatWarningKind",
        .doc = "Advisory warning categories.",
        .members = kWarningKindMembers,
        .getset = kWarningKindGetSet,
    });
}

// Called from registration and again from each read of `FieldError.kind`, so it must keep giving
// the class that was added to the module.
py::object field_error_kind_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "FieldErrorKind",
        .doc = "Category of validation error on a parser or solver input field.",
        .members = kFieldErrorKindMembers,
        .getset = kFieldErrorKindGetSet,
    });
}

// Casting a const reference makes pybind11 copy the value, so the Python object does not depend on
// the lifetime of the argument. The cast needs the class to be registered first and throws
// otherwise.
py::object format_diagnostics_to_py(const fmt_::Diagnostics& diagnostics) { return py::cast(diagnostics); }

// Copies as well, which lets the `field_error` property pass in a value that lives inside a skip
// reason.
py::object field_error_to_py(const FieldError& error) { return py::cast(error); }

// Must run before anything here is cast to Python. The order among the classes matters less, since
// the getters look up the types they return when they are called, not when they are bound.
void register_format_diagnostics(py::module_& module) {
    add_object(module, "FieldErrorKind", field_error_kind_type());

    auto field_error = add_class<FieldError>(module, "FieldError",
                                             "Describes why a named parser or solver input was rejected.");
    value_class_common(field_error);
    field_error
        .def_property_readonly(
            "kind",
            [](const FieldError& e) { return enum_member(field_error_kind_type(), static_cast<std::int64_t>(e.kind)); },
            "Category identifying which constraint was violated.")
        .def_property_readonly(
            "field", [](const FieldError& e) { return py::str(std::string(e.field_name())); },
            "Stable field name associated with this validation failure.")
        .def_property_readonly(
            "message", [](const FieldError& e) { return py::str(e.message()); },
            "Human-readable description of the validation failure.")
        .def_property_readonly(
            "min",
            [](const FieldError& e) {
                // Only OutOfRange carries bounds. NOT_POSITIVE and NEGATIVE imply a limit of zero,
                // yet they give None here too.
                return when_kind(e, {FieldErrorKind::OutOfRange}, [&] { return py::object(py::float_(e.min)); });
            },
            "Lower bound that the input had to meet, when bounded.")
        .def_property_readonly(
            "max",
            [](const FieldError& e) {
                return when_kind(e, {FieldErrorKind::OutOfRange}, [&] { return py::object(py::float_(e.max)); });
            },
            "Upper bound that the input had to meet, when bounded.")
        .def_property_readonly(
            "upper_inclusive",
            [](const FieldError& e) {
                // Has three outcomes: True, False or None. Python callers must test for None
                // explicitly, because False is a real answer meaning the bound itself is excluded.
                return when_kind(e, {FieldErrorKind::OutOfRange},
                                 [&] { return py::object(py::bool_(e.upper_inclusive)); });
            },
            "Whether the upper bound is inclusive, when bounded.")
        .def_property_readonly(
            "value",
            [](const FieldError& e) {
                // Both number-parsing kinds share this member, so the list names two kinds where
                // the other properties name one.
                return when_kind(e, {FieldErrorKind::FloatParse, FieldErrorKind::IntParse},
                                 [&] { return py::object(py::str(e.value)); });
            },
            "Raw text token that failed parsing, when applicable.")
        .def_property_readonly(
            "year",
            [](const FieldError& e) {
                // Year, month and day are gated by the date kind alone; an invalid time reports
                // None for all three.
                return when_kind(e, {FieldErrorKind::InvalidCivilDate}, [&] { return py::object(py::int_(e.year)); });
            },
            "Calendar year supplied by the caller, when applicable.")
        .def_property_readonly(
            "month",
            [](const FieldError& e) {
                return when_kind(e, {FieldErrorKind::InvalidCivilDate}, [&] { return py::object(py::int_(e.month)); });
            },
            "Calendar month supplied by the caller, when applicable.")
        .def_property_readonly(
            "day",
            [](const FieldError& e) {
                return when_kind(e, {FieldErrorKind::InvalidCivilDate}, [&] { return py::object(py::int_(e.day)); });
            },
            "Calendar day supplied by the caller, when applicable.")
        .def_property_readonly(
            "hour",
            [](const FieldError& e) {
                // The time parts mirror the date parts: they are filled only for InvalidCivilTime,
                // so no error carries both groups.
                return when_kind(e, {FieldErrorKind::InvalidCivilTime}, [&] { return py::object(py::int_(e.hour)); });
            },
            "Hour in the supplied civil time, when applicable.")
        .def_property_readonly(
            "minute",
            [](const FieldError& e) {
                return when_kind(e, {FieldErrorKind::InvalidCivilTime},
                                 [&] { return py::object(py::int_(e.minute)); });
            },
            "Minute in the supplied civil time, when applicable.")
        .def_property_readonly(
            "second",
            [](const FieldError& e) {
                // A float, unlike hour and minute, so a fractional second is kept.
                return when_kind(e, {FieldErrorKind::InvalidCivilTime},
                                 [&] { return py::object(py::float_(e.second)); });
            },
            "Seconds in the supplied civil time, when applicable.")
        .def("__repr__", &field_error_repr);

    auto record_ref =
        add_class<fmt_::RecordRef>(module, "FormatRecordRef", "Reference to a record in an input stream.");
    value_class_common(record_ref);
    record_ref
        .def_property_readonly(
            "line", [](const fmt_::RecordRef& r) { return optional_int(r.line); },
            "One-based input line number, when known.")
        .def_property_readonly(
            "record_index", [](const fmt_::RecordRef& r) { return optional_int(r.record_index); },
            "Logical record index, when known.")
        .def_property_readonly(
            "satellite",
            [](const fmt_::RecordRef& r) {
                // Both arms are wrapped in py::object because a conditional expression needs a
                // common type, and py::str and py::none have none.
                return r.satellite ? py::object(py::str(*r.satellite)) : py::object(py::none());
            },
            "Raw satellite token, when known.")
        .def_property_readonly(
            "first_line", [](const fmt_::RecordRef& r) { return optional_int(r.first_line); },
            "First line of the run of lines ending at `line` that the entry covers, when it covers more than one.")
        .def("__repr__", &record_ref_repr);

    add_object(module, "FormatSkipReasonKind", format_skip_reason_kind_type());

    auto skip_reason = add_class<fmt_::SkipReason>(
        module, "FormatSkipReason", "Typed reason and associated details explaining why a record was skipped.");
    value_class_common(skip_reason);
    skip_reason
        .def_property_readonly(
            "kind",
            [](const fmt_::SkipReason& r) {
                return enum_member(format_skip_reason_kind_type(), static_cast<std::int64_t>(r.kind()));
            },
            "Category of skip reason.")
        .def_property_readonly(
            "record_type", [](const fmt_::SkipReason& r) { return text_or_none(r.record_type()); },
            "Unsupported record type identifier, when applicable.")
        .def_property_readonly(
            "unit", [](const fmt_::SkipReason& r) { return text_or_none(r.unit()); },
            "Unsupported unit string, when applicable.")
        .def_property_readonly(
            "block", [](const fmt_::SkipReason& r) { return text_or_none(r.block()); },
            "Unrecognized block name, when applicable.")
        .def_property_readonly(
            "detail", [](const fmt_::SkipReason& r) { return text_or_none(r.detail()); },
            "Inconsistent record detail description, when applicable.")
        .def_property_readonly(
            "field_error",
            [](const fmt_::SkipReason& r) {
                // A null pointer means the reason holds no field error and becomes None; otherwise
                // the pointed-to error is copied into a Python object of its own.
                const FieldError* e = r.field_error();
                return e ? field_error_to_py(*e) : py::object(py::none());
            },
            "Typed field error, when applicable.")
        .def_property_readonly(
            "message", [](const fmt_::SkipReason& r) { return py::str(r.message()); },
            "Plain description built from the kind and payload.")
        .def("__repr__", &skip_reason_repr);

    auto skip =
        add_class<fmt_::Skip>(module, "FormatSkip", "A record skipped during parsing and the reason it was skipped.");
    value_class_common(skip);
    // Each read makes a new copy, so `skip.at is skip.at` is False although the two compare equal.
    skip.def_property_readonly(
            "at", [](const fmt_::Skip& s) { return py::cast(s.at); }, "Location where the record was skipped.")
        .def_property_readonly(
            "reason", [](const fmt_::Skip& s) { return py::cast(s.reason); }, "Why the record was skipped.")
        .def("__repr__", [](const fmt_::Skip& s) {
            // Calls the C++ repr helpers directly, which gives the same text as repr() of the two
            // properties without creating Python objects for them.
            return Repr("FormatSkip")
                .field("at", record_ref_repr(s.at))
                .field("reason", skip_reason_repr(s.reason))
                .str();
        });

    add_object(module, "FormatWarningKind", format_warning_kind_type());

    auto warning = add_class<fmt_::Warning>(module, "FormatWarning", "An advisory warning attached to a record.");
    value_class_common(warning);
    warning
        .def_property_readonly(
            "at", [](const fmt_::Warning& w) { return py::cast(w.at); }, "Where the warning came from.")
        .def_property_readonly(
            "kind",
            [](const fmt_::Warning& w) {
                return enum_member(format_warning_kind_type(), static_cast<std::int64_t>(w.kind));
            },
            "The warning category.")
        .def("__repr__", [](const fmt_::Warning& w) {
            // A warning has no message, so its location and category are all there is to print.
            return Repr("FormatWarning")
                .field("at", record_ref_repr(w.at))
                .field("kind", "FormatWarningKind." + upper(fmt_::warning_kind_label(w.kind)))
                .str();
        });

    auto diagnostics = add_class<fmt_::Diagnostics>(
        module, "FormatDiagnostics", "Non-fatal parser diagnostics holding skipped records and advisory warnings.");
    value_class_common(diagnostics);
    diagnostics
        .def_property_readonly(
            "skips",
            [](const fmt_::Diagnostics& d) {
                // Builds a new list of copies on each read, in stored order. Changing that list
                // leaves the diagnostics untouched, and a loop should read the property once and
                // keep the result.
                py::list out;
                for (const fmt_::Skip& s : d.skips) out.append(py::cast(s));
                return out;
            },
            "Records skipped during parsing.")
        .def_property_readonly(
            "warnings",
            [](const fmt_::Diagnostics& d) {
                // Behaves like `skips`; when only the number is wanted, `warning_count` avoids
                // copying every entry.
                py::list out;
                for (const fmt_::Warning& w : d.warnings) out.append(py::cast(w));
                return out;
            },
            "Advisory warnings collected during parsing.")
        .def_property_readonly(
            "skip_count", [](const fmt_::Diagnostics& d) { return py::int_(d.skip_count()); },
            "Number of skipped records.")
        .def_property_readonly(
            "warning_count", [](const fmt_::Diagnostics& d) { return py::int_(d.warning_count()); },
            "Number of advisory warnings.")
        .def("is_empty", [](const fmt_::Diagnostics& d) { return d.is_empty(); },
             "is_empty($self)\n--\n\nReturns True when no skips or warnings are present.")
        .def("__repr__", [](const fmt_::Diagnostics& d) {
            // Prints counts in place of entries, so the text stays short however many records were
            // skipped. Two unequal diagnostics can therefore have the same repr.
            return Repr("FormatDiagnostics")
                .field("skip_count", plain(d.skip_count()))
                .field("warning_count", plain(d.warning_count()))
                .str();
        });
}

}  // namespace veldrian::bind
