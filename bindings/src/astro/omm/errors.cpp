/*
 * Turns a core OMM error into the Python exception that the binding raises. The detail dictionary
 * is built in layers: the family, then the keys belonging to the error's kind, then a line number
 * where one is known, then the kind's name. An error wrapped in a record error goes through the
 * same builder again, so details nest as deeply as the errors do. The exception takes its text
 * from the error and carries the dictionary as an attribute. A Python failure along the way
 * becomes the pending error in its place.
 */
#include "astro/omm/errors.hpp"

#include <utility>

#include "astro/ndm/input_error.hpp"
#include "astro/ndm/text.hpp"
#include "exceptions.hpp"
#include "marshal.hpp"
#include "astro/ndm_message.hpp"

namespace veldrian::bind {

namespace omm = veldrian_core::astro::omm;
namespace ndm = veldrian_core::astro::ndm;

// The returned view points at a string literal, so it stays valid after both the dictionary and
// the error are gone.
std::string_view omm_detail_into(py::dict& d, const omm::OmmError& e) {
    using Kind = omm::OmmError::Kind;
    switch (e.kind) {
        case Kind::MissingField: d["field"] = utf8_str(e.field); return "MissingField";
        case Kind::InvalidField:
            d["field"] = utf8_str(e.field);
            d["validation_kind"] = utf8_str(ndm::input_error_kind_name(e.validation_kind));
            return "InvalidField";
        case Kind::Field: d["message"] = utf8_str(e.message); return "Field";
        case Kind::Epoch: d["message"] = utf8_str(e.message); return "Epoch";
        case Kind::DuplicateField:
            d["field"] = utf8_str(e.field);
            d["first"] = utf8_str(e.first);
            d["second"] = utf8_str(e.second);
            return "DuplicateField";
        case Kind::UnknownField: d["field"] = utf8_str(e.field); return "UnknownField";
        case Kind::CsvColumnCount:
            d["found"] = py::int_(e.found);
            d["expected"] = py::int_(e.expected);
            return "CsvColumnCount";
        case Kind::CsvEmptyBlock: d["block"] = utf8_str(e.block); return "CsvEmptyBlock";
        case Kind::MalformedLine:
            d["line"] = py::int_(e.line);
            d["text"] = utf8_str(e.text);
            return "MalformedLine";
        case Kind::UnitMismatch:
            d["field"] = utf8_str(e.field);
            d["unit"] = utf8_str(e.unit);
            d["expected"] = optional_text_to_py(e.expected_unit);
            return "UnitMismatch";
        case Kind::MultipleMessages: d["count"] = py::int_(e.count); return "MultipleMessages";
        // Recursion builds a complete inner dictionary, with its own family and kind, under
        // "source". Without a source, the key is absent rather than None.
        case Kind::InRecord:
            d["index"] = py::int_(e.index);
            if (e.source) d["source"] = omm_detail(**e.source);
            return "InRecord";
        case Kind::CsvColumnOrder:
            d["first"] = utf8_str(e.first);
            d["second"] = utf8_str(e.second);
            return "CsvColumnOrder";
        case Kind::IncompatibleMetadata:
            d["field"] = utf8_str(e.field);
            d["value"] = utf8_str(e.value);
            return "IncompatibleMetadata";
        case Kind::UnwritableText:
            d["field"] = utf8_str(e.field);
            d["value"] = utf8_str(e.value);
            d["issue"] = utf8_str(ndm::text::text_issue_name(e.issue));
            return "UnwritableText";
    }
    // Reached when the kind matches no case above; the name is then "Field" and no key has been
    // added.
    return "Field";
}

py::dict omm_detail(const omm::OmmError& error) {
    py::dict d;
    d["family"] = "omm";
    const std::string_view kind = omm_detail_into(d, error);
    // The XML readers place every refusal at its element.
    if (error.line != 0 && !d.contains("line")) d["line"] = py::int_(error.line);
    d["kind"] = utf8_str(kind);
    return d;
}

// Creating the exception, converting its text and setting its attribute all run Python code that
// can throw. The catch turns such a failure into a PendingError too, so callers can write `throw
// to_omm_err(...)` without handling a second exception type.
PendingError to_omm_err(const omm::OmmError& error) {
    try {
        py::object exception = omm_parse_error_type()(utf8_str(error.display()));
        exception.attr("detail") = omm_detail(error);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
