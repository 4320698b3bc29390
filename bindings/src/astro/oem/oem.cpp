// The `oem` binding module: CCSDS Orbit Ephemeris Messages read from KVN or
// XML text, built from Python values, compared, hashed and written back.
// Every core failure of a reader or writer becomes `OemParseError` with a
// `detail` dictionary naming the variant and its fields.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "astro/ndm/text.hpp"
#include "astro/oem/oem.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/ndm_message.hpp"
#include "error/text_forms.hpp"
#include "astro/oem/values.hpp"
#include "registry.hpp"
#include "format/format_diagnostics.hpp"

namespace veldrian::bind {
namespace {

namespace oem = veldrian_core::astro::oem;
using veldrian_core::hash::EqualityHasher;
using oem_values::copies;

// OemParseError with the error's text and its `detail`.
PendingError to_oem_err(const oem::OemError& error) {
    // Builds a fresh exception instance instead of only a message, because `detail` is set on the
    // instance itself. All of this creates Python objects, so it must run with the interpreter
    // lock held, which is why the callers below convert errors outside their lock-free lambdas.
    py::object exception = oem_parse_error_type()(utf8_str(error.display()));
    exception.attr("detail") = message_error_detail(error, "oem");
    return PendingError::from_instance(std::move(exception));
}

// A writer's text, or its error raised.
py::str encoded(std::expected<std::string, oem::OemError> text) {
    // The `expected` arrives here after the lock-free section has returned, so raising the error
    // or building the `str` happens with the lock held again.
    if (!text) throw to_oem_err(text.error());
    return utf8_str(*text);
}

// Fills only what a caller may state. `skipped_states` and `diagnostics` stay at their defaults
// because they describe a read, and nothing was read here.
oem::Oem oem_new(py::object segments, py::object ccsds_oem_vers, py::object creation_date, py::object originator,
                 py::object comments, py::object classification, py::object message_id) {
    oem::Oem m;
    // Each item must be an `OemSegment` wrapper; its value goes into the message's own vector, so
    // the Python sequence is not needed afterwards.
    m.segments = arg_list<oem::OemSegment>(
        segments, "segments", [](py::handle h) { return value_from_py<oem::OemSegment>(h, "OemSegment"); });
    // The version is the one optional argument with a fallback: `Oem([])` reports `ccsds_oem_vers`
    // as "2.0", while an omitted `originator` stays empty and reads back as `None`.
    m.ccsds_oem_vers = optional_text_arg(ccsds_oem_vers, "ccsds_oem_vers").value_or("2.0");
    m.creation_date = optional_text_arg(creation_date, "creation_date");
    m.originator = optional_text_arg(originator, "originator");
    m.comments = arg_str_list(comments, "comments");
    m.classification = optional_text_arg(classification, "classification");
    m.message_id = optional_text_arg(message_id, "message_id");
    return m;
}

void register_oem_class(py::module_& module) {
    using T = oem::Oem;
    auto cls = add_class<T>(module, "Oem",
                            "Oem(segments, *, ccsds_oem_vers=None, creation_date=None, originator=None, "
                            "comments=..., classification=None, message_id=None)\n--\n\n"
                            "A CCSDS Orbit Ephemeris Message parsed from KVN or XML, or built directly.",
                            py::is_final());
    // Everything after `segments` is keyword-only, so a later option can be added without shifting
    // positional arguments. The default for `comments` is an empty tuple, which is immutable and
    // can be shared between calls.
    cls.def(py::init(&oem_new),
            "__init__(self, segments, *, ccsds_oem_vers=None, creation_date=None, originator=None, "
            "comments=..., classification=None, message_id=None)\n--\n\n",
            py::arg("segments"), py::kw_only(), py::arg("ccsds_oem_vers") = py::none(),
            py::arg("creation_date") = py::none(), py::arg("originator") = py::none(),
            py::arg("comments") = py::tuple(), py::arg("classification") = py::none(),
            py::arg("message_id") = py::none());
    // The list is built anew on every access, so appending to it does not change the message.
    cls.def_property_readonly(
        "comments",
        [](const T& m) {
            py::list out(m.comments.size());
            for (std::size_t i = 0; i < m.comments.size(); ++i) out[i] = utf8_str(m.comments[i]);
            return out;
        },
        "Header comments, written after `CCSDS_OEM_VERS`.");
    cls.def_property_readonly(
        "classification", [](const T& m) { return optional_text_to_py(m.classification); },
        "Header `CLASSIFICATION` text.");
    cls.def_property_readonly(
        "message_id", [](const T& m) { return optional_text_to_py(m.message_id); }, "Header `MESSAGE_ID` text.");
    cls.def_property_readonly("ccsds_oem_vers", [](const T& m) { return utf8_str(m.ccsds_oem_vers); });
    cls.def_property_readonly("creation_date", [](const T& m) { return optional_text_to_py(m.creation_date); });
    cls.def_property_readonly("originator", [](const T& m) { return optional_text_to_py(m.originator); });
    // Each access copies all segments with their states. A loop over a large ephemeris should keep
    // the returned list in a variable instead of reading the property on each pass.
    cls.def_property_readonly("segments", [](const T& m) { return copies(m.segments); });
    cls.def_property_readonly(
        "skipped_states", [](const T& m) { return copies(m.skipped_states); },
        "KVN ephemeris data lines the forgiving reader skipped, in input\n"
        "order, each with its line number, segment, text and reason.");
    cls.def_property_readonly(
        "diagnostics", [](const T& m) { return format_diagnostics_to_py(m.diagnostics); },
        "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    cls.def(
        "to_kvn_string",
        // An ephemeris of hundreds of megabytes takes seconds to write:
        // without the lock (the message never changes), and Ctrl-C stops it.
        [](const T& m) { return encoded(interruptible_without_gil([&] { return oem::encode_kvn(m); })); },
        "to_kvn_string($self)\n--\n\n"
        "Encode this OEM to CCSDS OEM KVN text via the core writer. Raises\n"
        "`OemParseError` for a value the KVN reader would not read back\n"
        "unchanged.");
    // Follows the same route as the KVN writer: the lambda touches only the C++ message, and
    // `encoded` handles the outcome once the lock is back.
    cls.def(
        "to_xml_string",
        [](const T& m) { return encoded(interruptible_without_gil([&] { return oem::encode_xml(m); })); },
        "to_xml_string($self)\n--\n\n"
        "Encode this OEM to CCSDS OEM XML text via the core writer. Raises\n"
        "`OemParseError` for a value the XML reader would not return\n"
        "unchanged.");
    // Shows the number of segments, not their content, so the text stays short even for a very
    // large message.
    cls.def("__repr__", [](const T& m) {
        return utf8_str("Oem(ccsds_oem_vers=" + veldrian_core::error::quoted_str(m.ccsds_oem_vers) +
                        ", segments=" + std::to_string(m.segments.size()) + ")");
    });
    // The order of the calls is part of the hash, so both objects of a comparison must be fed
    // identically. `diagnostics` is not fed in; leaving a field out can only cause collisions,
    // never different hashes for equal messages.
    value_equality(cls, [](const T& m) {
        EqualityHasher h;
        h.object("Oem");
        h.field_prefix("ccsds_oem_vers");
        h.text(m.ccsds_oem_vers);
        h.field("comments", m.comments);
        h.field("classification", m.classification);
        h.field("creation_date", m.creation_date);
        h.field("originator", m.originator);
        h.field("message_id", m.message_id);
        // The count goes in ahead of the items so that the end of one list and the start of the
        // next are marked in the stream.
        h.count_field("segments count", m.segments.size());
        for (const oem::OemSegment& segment : m.segments) oem_values::hash_segment(h, segment);
        h.count_field("skipped_states count", m.skipped_states.size());
        for (const oem::OemSkippedState& skipped : m.skipped_states) oem_values::hash_skipped_state(h, skipped);
        return h.python_hash();
    });
}

}  // namespace

void register_oem(py::module_& module) {
    // A default on the class, so `detail` can be read even on an `OemParseError` raised elsewhere;
    // `to_oem_err` shadows it per instance. The exception must already be in the module, or this
    // lookup fails.
    module.attr("OemParseError").attr("detail") = py::none();
    // pybind11 can only convert registered types, so the part classes have to exist before a
    // parsed message has its `segments` or `skipped_states` read.
    oem_values::register_part_classes(module);
    register_oem_class(module);
    add_function(
        module, "parse_oem_kvn",
        [](py::object text) {
            // The view owns no characters. The `text` parameter keeps its reference until the
            // lambda returns, which covers the whole parse.
            const std::string_view view = message_text_arg(text);
            auto parsed = interruptible_without_gil([&] { return oem::parse_kvn(view); });
            // Checked outside the lock-free lambda because the exception is a Python object.
            if (!parsed) throw to_oem_err(parsed.error());
            // Moves the message out of the `expected`, which avoids copying every state of a long
            // ephemeris. The deduced return type is a plain `Oem`, not a reference into the local
            // `parsed`.
            return std::move(*parsed);
        },
        "parse_oem_kvn(text)\n--\n\nParse CCSDS OEM KVN text."
        " A value that does not read as its keyword's type (an epoch, a number, one of its\n"
        "words) or that holds another keyword's assignment is refused with its line.", py::arg("text"));
    add_function(
        module, "parse_oem_xml",
        [](py::object text) {
            // The same borrowing rule holds as in the KVN reader: `text` has to outlive `view`,
            // and the parse may use nothing but the view.
            const std::string_view view = message_text_arg(text);
            auto parsed = interruptible_without_gil([&] { return oem::parse_xml(view); });
            if (!parsed) throw to_oem_err(parsed.error());
            return std::move(*parsed);
        },
        "parse_oem_xml(text)\n--\n\nParse CCSDS OEM XML text.", py::arg("text"));
}

}  // namespace veldrian::bind
