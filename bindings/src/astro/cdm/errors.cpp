// `CdmParseError` and its `detail` dictionary for every CDM failure.
#include <utility>

#include "astro/ndm/input_error.hpp"
#include "astro/ndm/text.hpp"
#include "astro/cdm/values.hpp"
#include "exceptions.hpp"
#include "astro/ndm_message.hpp"

namespace veldrian::bind {

namespace cdm = veldrian_core::astro::cdm;
namespace ndm = veldrian_core::astro::ndm;

// Builds the dictionary that Python code can branch on instead of reading the error text. `family`
// and `kind` are present for every failure; the other keys depend on the kind, so callers should
// test for them.
py::dict cdm_detail(const cdm::CdmError& e) {
    using Kind = cdm::CdmError::Kind;
    py::dict d;
    d["family"] = "cdm";
    switch (e.kind) {
        case Kind::IncompleteStateVector:
            if (e.line != 0) d["line"] = py::int_(e.line);
            break;
        case Kind::InvalidField:
            d["field"] = utf8_str(e.field);
            d["validation_kind"] = utf8_str(ndm::input_error_kind_name(e.validation_kind));
            break;
        case Kind::MalformedXml: d["message"] = utf8_str(e.message); break;
        case Kind::DuplicateField:
            d["field"] = utf8_str(e.field);
            d["first"] = utf8_str(e.first);
            d["second"] = utf8_str(e.second);
            break;
        case Kind::UnitMismatch:
            d["field"] = utf8_str(e.field);
            d["unit"] = utf8_str(e.unit);
            // This key exists for every unit mismatch, but its value may be None.
            d["expected"] = optional_text_to_py(e.expected);
            break;
        case Kind::UnexpectedObjectCount:
        case Kind::MultipleMessages: d["count"] = py::int_(e.count); break;
        case Kind::UnknownField: d["field"] = utf8_str(e.field); break;
        case Kind::MalformedLine:
            // Written without a test for 0, and the check after the switch then leaves this entry
            // as it is.
            d["line"] = py::int_(e.line);
            d["text"] = utf8_str(e.text);
            break;
        case Kind::UnknownObject:
        case Kind::RepeatedObject: d["value"] = utf8_str(e.value); break;
        case Kind::UnwritableText:
            d["field"] = utf8_str(e.field);
            d["value"] = utf8_str(e.value);
            d["issue"] = utf8_str(ndm::text::text_issue_name(e.issue));
            break;
        // The comment is carried in the error's `text` member and published under the key
        // `comment`.
        case Kind::HardBodyRadiusComment: d["comment"] = utf8_str(e.text); break;
    }
    // The XML reader places every refusal at its element.
    if (e.line != 0 && !d.contains("line")) d["line"] = py::int_(e.line);
    d["kind"] = e.kind_name();
    return d;
}

// Returns the error for the caller to throw. Creating the exception and setting `detail` both run
// Python operations that can fail; in that case the Python failure itself is returned, so the
// caller has one throw path for both outcomes.
PendingError to_cdm_err(const cdm::CdmError& error) {
    try {
        py::object exception = cdm_parse_error_type()(utf8_str(error.display()));
        exception.attr("detail") = cdm_detail(error);
        return PendingError::from_instance(std::move(exception));
    } catch (py::error_already_set& failure) {
        return PendingError::from_python_error(failure);
    }
}

}  // namespace veldrian::bind
