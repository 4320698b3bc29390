// The `omm` binding module: its readers, the result classes of the
// multi-record readers, and the registration of every OMM class. Each
// function converts its argument, calls one core codec and wraps the
// result; every core failure is raised through `to_omm_err`.
#include <Python.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "astro/omm/csv.hpp"
#include "astro/omm/json.hpp"
#include "astro/omm/kvn.hpp"
#include "astro/omm/xml_read.hpp"
#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "format/text_intake.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/ndm_message.hpp"
#include "astro/omm/encoders.hpp"
#include "astro/omm/errors.hpp"
#include "astro/omm/values.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace omm = veldrian_core::astro::omm;

namespace {

// A record a multi-record reader skipped: the reason is fixed when it is
// made, the detail built from the kept error on every access.
struct PyOmmSkippedRecord {
    std::size_t index = 0;
    std::string reason;
    // Kept whole so that `detail` can be built on request, without creating any Python object
    // while the records are being repackaged.
    omm::OmmError error;
    // Where the record begins. It is held apart from the error's own line, which is the one
    // `detail` can report.
    std::size_t line = 0;
};

// Owns everything it shows as plain C++ values, so it holds no reference to the input text or to
// Python objects.
struct PyOmmArray {
    std::vector<omm::Omm> omms;
    std::vector<PyOmmSkippedRecord> skipped;
    std::vector<std::string> notices;
};

// Takes the core result by value and moves messages and errors out of it, so a large catalogue is
// not duplicated here. Notices are flattened into text in a fixed order: intake warnings,
// passed-over names, then conflicts.
PyOmmArray array_from_core(omm::OmmArray array) {
    PyOmmArray out;
    out.omms = std::move(array.omms);
    out.skipped.reserve(array.skipped.size());
    for (omm::OmmSkippedRecord& record : array.skipped) {
        // The text has to be taken before the next statement moves the error away, since a
        // moved-from error can no longer be relied on to describe itself.
        std::string reason = record.error.display();
        out.skipped.push_back(
            PyOmmSkippedRecord{record.index, std::move(reason), std::move(record.error), record.line});
    }
    // Each warning, passed-over name and conflict adds one notice, so 1, 2 and 3 of them reserve
    // room for 6. This sets capacity only; the pushes below determine the size.
    out.notices.reserve(array.diagnostics.warning_count() + array.passed_over.size() + array.conflicts.size());
    // The intake's notes come first: it ran before the reader. The only one
    // a CCSDS reader makes is the byte-order mark it read past.
    for (const veldrian_core::format::Warning& w : array.diagnostics.warnings) {
        out.notices.push_back("line " + std::to_string(w.at.line.value_or(1)) + ": " +
                              std::string(veldrian_core::format::kByteOrderMarkNote));
    }
    for (const omm::OmmPassedOverName& name : array.passed_over) {
        out.notices.push_back("line " + std::to_string(name.line) + ": " + veldrian_core::error::debug_str(name.name) +
                              " is not an OMM keyword; its values are passed over");
    }
    for (const omm::OmmRecordConflict& c : array.conflicts) {
        const bool values = c.kind == omm::OmmRecordConflict::Kind::OtherValues;
        out.notices.push_back("line " + std::to_string(c.line) +
                              (values ? ": the element set of line " : ": the NORAD_CAT_ID of line ") +
                              std::to_string(c.first_line) +
                              (values ? " (one object, EPOCH and ELEMENT_SET_NO) given again with other values"
                                      : " given with another OBJECT_ID") +
                              "; both are kept");
    }
    return out;
}

// Bridges the core's returned errors and the binding's exceptions. The result is taken by value,
// so the success path can move the message out instead of copying it.
template <typename T>
T or_raise(std::expected<T, omm::OmmError> result) {
    if (!result) throw to_omm_err(result.error());
    return std::move(*result);
}

// A catalogue's history takes seconds to read: without the interpreter lock,
// and Ctrl-C stops it.
template <typename T>
std::expected<T, omm::OmmError> read_without_gil(py::handle text,
                                                 std::expected<T, omm::OmmError> (*read)(std::string_view)) {
    // The argument is converted while the interpreter lock is still held, because that step
    // touches a Python object. The view may refer to that object's storage, so the caller must
    // keep the text alive until the read ends; the callers here do so through their by-value
    // `py::object` parameter.
    const std::string_view view = message_text_arg(text);
    // The callable must stay free of Python calls, as it runs without the lock. It uses just the
    // view and a plain function pointer, and its failure comes back as a value, to be turned into
    // an exception once the lock is held again.
    return interruptible_without_gil([&] { return read(view); });
}

void register_result_classes(py::module_& module) {
    auto skipped = add_class<PyOmmSkippedRecord>(module, "OmmSkippedRecord",
                                                 "A GP JSON or CSV record, or an XML message, a multi-record reader "
                                                 "did not\nread.");
    // Python code receives these objects from the multi-record readers and cannot create them
    // itself.
    no_constructor(skipped);
    skipped.def_property_readonly(
        "index", [](const PyOmmSkippedRecord& r) { return py::int_(r.index); },
        "Zero-based position of the record among the records of its input.");
    skipped.def_property_readonly(
        "line", [](const PyOmmSkippedRecord& r) { return py::int_(r.line); },
        "One-based line of the input where the record begins (in XML, for a missing keyword, the line of the "
        "block it belongs in).");
    skipped.def_property_readonly(
        "reason", [](const PyOmmSkippedRecord& r) { return utf8_str(r.reason); },
        "Why the record was not read, as the core states it.");
    // Each access returns a new dictionary, so a caller that edits one does not alter the record.
    skipped.def_property_readonly(
        "detail", [](const PyOmmSkippedRecord& r) { return omm_detail(r.error); },
        "Structured detail for the core error that caused this record to be skipped.");
    skipped.def("__repr__", [](const PyOmmSkippedRecord& r) {
        return utf8_str("OmmSkippedRecord(index=" + std::to_string(r.index) +
                        ", reason=" + veldrian_core::error::debug_str(r.reason) + ")");
    });

    auto array = add_class<PyOmmArray>(module, "OmmArray",
                                       "The OMMs a multi-record reader read, and the records it skipped.");
    no_constructor(array);
    array.def_property_readonly(
        "omms",
        [](const PyOmmArray& a) {
            // Each access builds a new list and copies every message into it. Python code that
            // loops should fetch the list once: indexing `array.omms[i]` for 1,000 records would
            // make 1,000 lists, or a million message copies.
            py::list out(a.omms.size());
            for (std::size_t i = 0; i < a.omms.size(); ++i) out[i] = omm_to_py(a.omms[i]);
            return out;
        },
        "The records read, in input order.");
    array.def_property_readonly(
        "skipped",
        [](const PyOmmArray& a) {
            // Also rebuilt on each access. Every record is copied explicitly and the copy moved
            // into Python, so a record taken from the list stays usable after the array is gone.
            py::list out(a.skipped.size());
            for (std::size_t i = 0; i < a.skipped.size(); ++i) {
                out[i] = py::cast(PyOmmSkippedRecord(a.skipped[i]), py::return_value_policy::move);
            }
            return out;
        },
        "The records skipped, each with its position and reason.");
    array.def_property_readonly(
        "notices", [](const PyOmmArray& a) { return texts_to_py(a.notices); },
        "The GP CSV columns and GP JSON members that name no OMM keyword, each once at the first line\n"
        "giving it (the header, or the opening brace of the first record): their values are passed over.\n"
        "A byte-order mark the reader read past comes first, noted at line 1. A record giving an\n"
        "earlier record's element set again (the same NORAD_CAT_ID, or OBJECT_ID where none is given,\n"
        "EPOCH and ELEMENT_SET_NO) with other values, or an earlier record's NORAD_CAT_ID with another\n"
        "OBJECT_ID, is noted last, at its line, naming the earlier one's; both records are kept as written.");
    // Counts the messages read and leaves out the skipped ones: five records with two skipped give
    // 3. An input whose records were all skipped has length 0.
    array.def("__len__", [](const PyOmmArray& a) { return a.omms.size(); });
    array.def("__repr__", [](const PyOmmArray& a) {
        return utf8_str("OmmArray(omms=" + std::to_string(a.omms.size()) +
                        ", skipped=" + std::to_string(a.skipped.size()) + ")");
    });
}

void add_parse_kvn(py::module_& module) {
    add_function(
        module, "parse_omm_kvn",
        [](py::object text) { return omm_to_py(or_raise(omm::parse_kvn(message_text_arg(text)))); },
        "parse_omm_kvn(text)\n--\n\nParse CCSDS OMM KVN text."
        " A value that does not read as its keyword's type (an epoch, a number, one of its\n"
        "words) or that holds another keyword's assignment is refused with its line.", py::arg("text"));
}

// The result goes straight to pybind11's conversion, not through `omm_to_py`, so the epoch's class
// must be registered by the time this is called.
void add_parse_epoch(py::module_& module) {
    add_function(
        module, "parse_omm_epoch",
        [](py::object text) { return or_raise(omm::parse_epoch(message_text_arg(text))); },
        "parse_omm_epoch(text)\n--\n\n"
        "Parse a CCSDS OMM `EPOCH` value to its calendar components, retaining up to\n"
        "15 fractional-second digits and UTC-like leap seconds. A trailing `Z` is\n"
        "accepted. Invalid text raises `OmmParseError` with the core error detail.",
        py::arg("text"));
}

// Runs with the interpreter lock held, as the other single-record readers do; only the
// multi-record readers release it.
void add_parse_json(py::module_& module) {
    add_function(
        module, "parse_omm_json",
        [](py::object text) { return omm_to_py(or_raise(omm::parse_json(message_text_arg(text)))); },
        "parse_omm_json(text)\n--\n\n"
        "Parse CCSDS/CelesTrak GP JSON text holding one record. A document holding\n"
        "several raises `OmmParseError`; `parse_omm_json_array` reads them all.",
        py::arg("text"));
}

void add_parse_json_array(py::module_& module) {
    add_function(
        module, "parse_omm_json_array",
        [](py::object text) {
            // Failures part ways here. An error for the document as a whole raises in `or_raise`,
            // while errors of single records arrive inside a successful result and end up in
            // `skipped`.
            return array_from_core(or_raise(read_without_gil(text, &omm::parse_json_array)));
        },
        "parse_omm_json_array(text)\n--\n\n"
        "Parse a GP JSON array, skipping and reporting a record that does not read.",
        py::arg("text"));
}

void add_parse_xml(py::module_& module) {
    add_function(
        module, "parse_omm_xml",
        [](py::object text) { return omm_to_py(or_raise(omm::parse_xml(message_text_arg(text)))); },
        "parse_omm_xml(text)\n--\n\n"
        "Parse CCSDS OMM XML text holding one OMM. A document holding several\n"
        "raises `OmmParseError`; `parse_omm_xml_all` reads them all.",
        py::arg("text"));
}

// Takes the same route as the JSON and CSV array readers, so its result has the same class, with
// skipped messages in place of skipped records.
void add_parse_xml_all(py::module_& module) {
    add_function(
        module, "parse_omm_xml_all",
        [](py::object text) { return array_from_core(or_raise(read_without_gil(text, &omm::parse_xml_all))); },
        "parse_omm_xml_all(text)\n--\n\n"
        "Parse every OMM of a single XML message or an NDM combined\n"
        "instantiation, skipping and reporting a message that does not read.",
        py::arg("text"));
}

void add_parse_csv(py::module_& module) {
    add_function(
        module, "parse_omm_csv",
        [](py::object text) { return omm_to_py(or_raise(omm::parse_csv(message_text_arg(text)))); },
        "parse_omm_csv(text)\n--\n\nParse GP CSV text holding one record.", py::arg("text"));
}

void add_parse_csv_array(py::module_& module) {
    add_function(
        module, "parse_omm_csv_array",
        [](py::object text) { return array_from_core(or_raise(read_without_gil(text, &omm::parse_csv_array))); },
        "parse_omm_csv_array(text)\n--\n\n"
        "Parse GP CSV text, skipping and reporting a record that does not read.",
        py::arg("text"));
}

using FunctionAdder = void (*)(py::module_&);

// The module's functions in registration order; a row without an adder
// belongs to a codec that is not built yet.
constexpr std::pair<const char*, FunctionAdder> kFunctions[] = {
    {"parse_omm_kvn", &add_parse_kvn},
    {"parse_omm_epoch", &add_parse_epoch},
    {"parse_omm_xml", &add_parse_xml},
    {"parse_omm_xml_all", &add_parse_xml_all},
    {"parse_omm_json", &add_parse_json},
    {"parse_omm_json_array", &add_parse_json_array},
    {"parse_omm_csv", &add_parse_csv},
    {"parse_omm_csv_array", &add_parse_csv_array},
    {"encode_omm_json_array", &add_encode_omm_json_array},
    {"encode_omm_json_array_discarding_comments", &add_encode_omm_json_array_discarding_comments},
    {"encode_omm_csv", &add_encode_omm_csv},
    {"encode_omm_csv_discarding_comments", &add_encode_omm_csv_discarding_comments},
};

}  // namespace

void register_omm(py::module_& module) {
    // The exception type must already be on the module. A class-level None lets Python code read
    // `detail` on any instance; the dictionary that `to_omm_err` sets on an instance hides it.
    module.attr("OmmParseError").attr("detail") = py::none();
    // Classes are registered ahead of the functions that return them, since pybind11 looks up the
    // Python names of C++ types when it writes a function's signature.
    register_omm_component_classes(module);
    register_omm_class(module);
    register_result_classes(module);
    for (const auto& [name, add] : kFunctions) {
        // A null adder leaves its name out of the module without disturbing the order of the
        // others.
        if (add != nullptr) add(module);
    }
}

}  // namespace veldrian::bind
