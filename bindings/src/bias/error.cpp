/*
 * Turns core bias errors, departures and notices into Python values. The core types hold a
 * variant; a visitor copies the fields of the active alternative into a dictionary, and the
 * alternative's name in snake case becomes its `kind`. Departures are converted by one function
 * that both the notice and the error conversion call, so they nest as the same dictionary in
 * either. to_bias_err joins the parts: it creates the exception, attaches `kind` and `details`,
 * and returns it as a PendingError for the caller to throw. All of it creates Python objects, so
 * the interpreter lock must be held.
 */
#include "bias/error.hpp"

#include <Python.h>

#include <string_view>
#include <type_traits>
#include <variant>

#include "exceptions.hpp"
#include "frames/frames.hpp"
#include "hash/value_hash.hpp"

namespace veldrian::bind::bias_detail {

namespace {

namespace core = veldrian_core::bias;

// Merges several lambdas into one callable by inheriting from them all and exposing their call
// operators as overloads, so std::visit picks the one that matches the active alternative. The
// visitors below have no catch-all lambda, so a new alternative in a core variant stops
// compilation until it gets a case.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the compiler deduce the base types from the lambdas in the braces, since their types cannot
// be written out.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

py::str text(std::string_view value) { return utf8_str(value); }

// PyDict_SetItemString takes its own reference to the value, so a temporary passed as `value` may
// die afterwards. It signals failure by a non-zero result with a Python error set, which is
// rethrown here as a C++ exception.
void set(py::dict& d, const char* key, py::handle value) {
    if (PyDict_SetItemString(d.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
}
void set_text(py::dict& d, const char* key, std::string_view value) { set(d, key, text(value)); }
// A template so that the differing integer types of the core fields all fit. The cast is to an
// unsigned type, so a negative number would wrap to a huge one; use it for lines, counts and
// indices.
template <typename T>
void set_count(py::dict& d, const char* key, T value) {
    set(d, key, py::int_(static_cast<unsigned long long>(value)));
}

}  // namespace

// The core's variant name is the source of the text Python code compares with: UnreadDcbRow
// becomes "unread_dcb_row". Renaming an alternative in the core therefore changes the Python
// interface.
std::string bias_error_kind(const core::BiasError& error) {
    return veldrian_core::hash::debug_variant_snake(error.variant_name());
}
std::string bias_departure_kind(const core::BiasDeparture& departure) {
    return veldrian_core::hash::debug_variant_snake(departure.variant_name());
}
std::string bias_notice_kind(const core::BiasNotice& notice) {
    return veldrian_core::hash::debug_variant_snake(notice.variant_name());
}

// Every departure yields at least `line` and `kind`; the other keys depend on the alternative, so
// readers of the dictionary should look at `kind` first.
py::dict bias_departure_details(const core::BiasDeparture& departure) {
    using D = core::BiasDeparture;
    py::dict d;
    std::visit(Overloaded{
                   [&](const D::HeaderLayout& v) {
                       set_text(d, "reason", v.reason);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::OtherVersion& v) {
                       set_text(d, "version", v.version);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::MissingFooter& v) { set_count(d, "line", v.line); },
                   [&](const D::ContentAfterFooter& v) { set_count(d, "line", v.line); },
                   [&](const D::UnexpectedControlLine& v) { set_count(d, "line", v.line); },
                   [&](const D::UnclosedBlock& v) {
                       set_text(d, "name", v.name);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::UnopenedBlockEnd& v) {
                       set_text(d, "name", v.name);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::MismatchedBlockEnd& v) {
                       set_text(d, "open", v.open);
                       set_text(d, "close", v.close);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::NestedBlock& v) {
                       set_text(d, "open", v.open);
                       set_text(d, "inner", v.inner);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::MissingBlock& v) {
                       set_text(d, "name", v.name);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::UnknownBlock& v) {
                       set_text(d, "name", v.name);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::BlockStartSuffix& v) { set_count(d, "line", v.line); },
                   [&](const D::DataOutsideBlock& v) { set_count(d, "line", v.line); },
                   [&](const D::MissingDeclaration& v) {
                       set_text(d, "keyword", v.keyword);
                       set_count(d, "line", v.line);
                   },
                   [&](const D::UnsupportedBiasMode& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "label", v.label);
                   },
                   [&](const D::NonStandardTimeSystem& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "label", v.label);
                   },
                   [&](const D::HeaderModeMismatch& v) {
                       set_text(d, "header", v.header);
                       // The header's mode is passed on as text, while the description's mode is
                       // an enum and is spelled here with the same words that BiasSet.mode uses.
                       set_text(d, "description",
                                v.description == core::BiasMode::Absolute ? "absolute" : "relative");
                       set_count(d, "line", v.line);
                   },
                   [&](const D::UnknownDcbTimeSystem& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "label", v.label);
                   },
                   [&](const D::EstimateCountMismatch& v) {
                       // Both numbers are given so that the difference can be shown: a file
                       // declaring 12 estimates with 10 solution rows gives declared 12 and
                       // solution_rows 10.
                       set_count(d, "declared", v.declared);
                       set_count(d, "solution_rows", v.solution_rows);
                       set_count(d, "line", v.line);
                   },
               },
               departure.value);
    // Set after the visit, once for all alternatives, so no case has to name itself. No
    // alternative may use "kind" as a field key, as it would be overwritten here.
    set_text(d, "kind", bias_departure_kind(departure));
    return d;
}

// A departure notice nests a whole dictionary, so `kind` occurs at two levels: "departure"
// outside, and the particular departure, such as "missing_footer", inside.
py::dict bias_notice_details(const core::BiasNotice& notice) {
    using N = core::BiasNotice;
    py::dict d;
    std::visit(Overloaded{
                   [&](const N::Departure& v) { set(d, "departure", bias_departure_details(v.departure)); },
                   [&](const N::InvalidUtf8& v) { set_count(d, "line", v.line); },
                   [&](const N::RepeatedDeclaration& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "keyword", v.keyword);
                   },
                   [&](const N::ConflictingDeclaration& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "keyword", v.keyword);
                   },
                   [&](const N::Overlap& v) {
                       // An overlap names two records by number and has no `line` key, so code
                       // that handles notices in general cannot count on finding one.
                       set_count(d, "first", v.first);
                       set_count(d, "second", v.second);
                   },
                   [&](const N::DcbTimeSystemAssumed&) {},
                   [&](const N::DcbTimeSystemAlias& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "label", v.label);
                   },
                   [&](const N::OverlapsNotListed& v) { set_count(d, "count", v.count); },
               },
               notice.value);
    set_text(d, "kind", bias_notice_kind(notice));
    return d;
}

// Sets no `kind` key, unlike the two functions above, because to_bias_err puts the kind on the
// exception itself. Alternatives without fields give an empty dictionary.
py::dict bias_error_details(const core::BiasError& error) {
    using E = core::BiasError;
    py::dict d;
    std::visit(Overloaded{
                   [&](const E::InvalidInput& v) {
                       set_text(d, "field", v.field);
                       set_text(d, "reason", v.reason);
                   },
                   [&](const E::InvalidEpoch&) {},
                   [&](const E::UnknownObservable& v) { set_text(d, "code", v.code); },
                   [&](const E::UnsupportedVersion& v) {
                       set_text(d, "version", v.version);
                       // The key is left out when the line is unknown, so Python code should use
                       // details.get("line").
                       if (v.line) set_count(d, "line", *v.line);
                   },
                   [&](const E::MissingDcbMetadata&) {},
                   [&](const E::MissingClockReference&) {},
                   [&](const E::MissingWriterMetadata& v) { set_text(d, "field", v.field); },
                   [&](const E::Utf8&) {},
                   [&](const E::Departure& v) { set(d, "departure", bias_departure_details(v.departure)); },
                   [&](const E::InvalidUtf8Line& v) { set_count(d, "line", v.line); },
                   [&](const E::UnsupportedTimeSystem& v) {
                       set(d, "scale", v.scale ? frames::time_scale_to_py(*v.scale) : py::object(py::none()));
                   },
                   [&](const E::DcbRecordMismatch& v) {
                       set_count(d, "record", v.record);
                       set_text(d, "field", v.field);
                   },
                   [&](const E::UnreadDcbRow& v) {
                       set_count(d, "line", v.line);
                       set_text(d, "field", v.field);
                       set_text(d, "reason", v.reason);
                   },
               },
               error.value);
    return d;
}

PendingError to_bias_err(const core::BiasError& error) {
    try {
        py::object type = bias_error_type();
        py::object instance = type(utf8_str(error.message()));
        // The kind is set outside the inner try, so a failure here ends in the outer handler and
        // the Python error replaces the BiasError. Code that catches a BiasError made here can
        // thus rely on `kind`, but not on `details`.
        if (PyObject_SetAttrString(instance.ptr(), "kind", text(bias_error_kind(error)).ptr()) != 0) {
            throw py::error_already_set();
        }
        try {
            py::dict details = bias_error_details(error);
            if (PyObject_SetAttrString(instance.ptr(), "details", details.ptr()) != 0) {
                throw py::error_already_set();
            }
        } catch (py::error_already_set&) {
            // The exception is raised all the same, without its details.
        }
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        // Creating the exception can itself fail, for instance for lack of memory. That Python
        // error is then handed back in the same form, so callers can throw the result without a
        // second check.
        return PendingError::from_python_error(e);
    }
}

}  // namespace veldrian::bind::bias_detail
