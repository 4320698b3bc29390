/*
 * Converts core message data to Python objects and Python text arguments to C++ strings. On the
 * way in, one helper borrows the bytes and another returns an owned string, so the choice depends
 * on how long the text is needed. On the way out, absent text becomes None, and the error
 * dictionary is built from the same conversions. The functions share no state.
 */
#include "astro/ndm_message.hpp"

#include <Python.h>

#include <optional>
#include <string>

#include "astro/ndm/covariance_block.hpp"
#include "astro/ndm/text.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "marshal.hpp"

namespace veldrian::bind {

namespace ndm = veldrian_core::astro::ndm;

py::dict message_error_detail(const ndm::MessageErrorData& error, const char* family) {
    using Kind = ndm::MessageErrorKind;
    py::dict d;
    d["family"] = family;
    // Each case reads the members that belong to its kind, so the keys present tell Python code
    // which kind it has.
    switch (error.kind) {
        case Kind::MissingField:
        case Kind::UnknownField: d["field"] = utf8_str(error.field); break;
        case Kind::InvalidField:
            d["field"] = utf8_str(error.field);
            d["validation_kind"] = utf8_str(ndm::input_error_kind_name(error.validation_kind));
            break;
        case Kind::Field: d["message"] = utf8_str(error.message); break;
        case Kind::DuplicateField:
            d["field"] = utf8_str(error.field);
            d["first"] = utf8_str(error.first);
            d["second"] = utf8_str(error.second);
            break;
        case Kind::UnitMismatch:
            d["field"] = utf8_str(error.field);
            d["unit"] = utf8_str(error.unit);
            // The key is present even when no unit was expected; its value is then None.
            d["expected"] = optional_text_to_py(error.expected);
            break;
        case Kind::MultipleMessages: d["count"] = py::int_(error.count); break;
        case Kind::MalformedLine:
            // Set without a zero test, unlike the general step after the switch, which leaves an
            // existing "line" alone.
            d["line"] = py::int_(error.line);
            d["text"] = utf8_str(error.text);
            break;
        case Kind::UnwritableText:
            d["field"] = utf8_str(error.field);
            d["value"] = utf8_str(error.value);
            d["issue"] = utf8_str(ndm::text::text_issue_name(error.issue));
            break;
    }
    // The XML readers place every refusal at its element.
    if (error.line != 0 && !d.contains("line")) d["line"] = py::int_(error.line);
    d["kind"] = utf8_str(error.kind_name());
    return d;
}

std::string_view message_text_arg(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) arg_str(text, "text");
    Py_ssize_t size = 0;
    // The buffer is cached inside the str object. A lone surrogate such as U+D800 has no UTF-8
    // form; the call then returns null with a Python error set.
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) throw py::error_already_set();
    // Using the reported size keeps text after an embedded NUL.
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string> optional_text_arg(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_str(h, name); });
}

py::object optional_text_to_py(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return utf8_str(*text);
}

py::list texts_to_py(const std::vector<std::string>& texts) {
    // The list starts at full length, so items are assigned by index; appending would leave the
    // initial slots unfilled.
    py::list out(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) out[i] = utf8_str(texts[i]);
    return out;
}

py::object lower_triangle_to_covariance6(const std::array<double, 21>& lower_triangle) {
    // A symmetric 6x6 matrix has 6 * 7 / 2 = 21 independent values, which is the length of the
    // input.
    auto matrix = ndm::covariance_block::full_covariance6(lower_triangle);
    if (!matrix) throw marshal::covariance6_error("covariance", matrix.error());
    return marshal::rows_to_array<6>(std::span<const std::array<double, 6>>(matrix->matrix()));
}

void hash_text_field(veldrian_core::hash::EqualityHasher& h, std::string_view name, std::string_view value) {
    // The name goes in before the value, so equal text in differently named fields gives different
    // records.
    h.field_prefix(name);
    h.text(value);
}

}  // namespace veldrian::bind
