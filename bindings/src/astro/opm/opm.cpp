// The `opm` binding module: CCSDS Orbit Parameter Messages read from KVN or
// XML text, built from Python block objects, compared, hashed and written
// back. Every core failure of a reader or writer becomes `OpmParseError`
// with a `detail` dictionary naming the variant and its fields.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "astro/ndm/text.hpp"
#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "astro/ndm_message.hpp"
#include "astro/opm/values.hpp"
#include "registry.hpp"
#include "format/format_diagnostics.hpp"

namespace veldrian::bind {
namespace {

using namespace opm_values;

// OpmParseError with the error's text and its `detail`.
PendingError to_opm_err(const opm::OpmError& error) {
    // The exception object is created here and not just described by type and text, because
    // `detail` has to be attached to the instance before it is raised. The function only returns
    // the pending error; callers have to throw it.
    py::object exception = opm_parse_error_type()(utf8_str(error.display()));
    // This instance attribute hides the class-level `detail` of None that `register_opm` sets.
    exception.attr("detail") = message_error_detail(error, "opm");
    return PendingError::from_instance(std::move(exception));
}

// Common last step of `to_kvn_string` and `to_xml_string`: a failed encode becomes `OpmParseError`
// with its detail, and the text is read only once success is known.
py::str encoded(std::expected<std::string, opm::OpmError> text) {
    if (!text) throw to_opm_err(text.error());
    return utf8_str(*text);
}

template <typename T>
T block_arg(py::handle obj, const char* name, const char* class_name) {
    // The two names serve different steps: `name` is the parameter, given to `arg_convert`, and
    // `class_name` is the Python class, given to `value_from_py`. The block is returned by value,
    // so the message under construction holds its own copy, not a link to the caller's object.
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

template <typename T>
std::optional<T> optional_block_arg(py::handle obj, const char* name, const char* class_name) {
    // None means that the block is absent from the message. The required `metadata` and `state` go
    // through `block_arg` directly, so None has no such meaning for them.
    if (obj.is_none()) return std::nullopt;
    return block_arg<T>(obj, name, class_name);
}

// (parameter, value) tuples; a list in place of a tuple is refused.
std::vector<opm::OpmUserDefined> user_defined_from_py(py::handle obj) {
    return arg_list<opm::OpmUserDefined>(obj, "user_defined", [](py::handle item) {
        // The type test has to come first, since `PyTuple_GET_SIZE` does not check what it is
        // given. `PyTuple_Check` also accepts subclasses, so a named tuple of two fields passes,
        // while a tuple of three is refused.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
            throw type_conversion_error(item, "tuple[str, str]");
        }
        // Borrowing reinterprets the object without converting it, which is valid only because the
        // check above has proved it a tuple.
        auto tuple = py::reinterpret_borrow<py::tuple>(item);
        // Braced initialisation runs left to right, so the parameter name is converted before its
        // value. Repeated names are not looked for at this point.
        return opm::OpmUserDefined{to_str(tuple[0]), to_str(tuple[1])};
    });
}

opm::Opm opm_new(py::object metadata, py::object state, py::object ccsds_opm_vers, py::object creation_date,
                 py::object originator, py::object keplerian, py::object spacecraft, py::object covariance,
                 py::object maneuvers, py::object comments, py::object classification, py::object message_id,
                 py::object user_defined, py::object user_defined_comments) {
    // The parameters are all `py::object`, so the compiler cannot notice if their order drifts
    // from the `py::arg` list in `register_opm_class`; two arguments would then silently change
    // places. `diagnostics` is not a parameter and keeps its default in a message built this way.
    opm::Opm m;
    m.metadata = block_arg<opm::OpmMetadata>(metadata, "metadata", "OpmMetadata");
    m.state = block_arg<opm::OpmState>(state, "state", "OpmState");
    // The Python signature shows None for the version, and the real default is filled in here.
    // Omitting the argument and passing None both give "2.0", which is also what the property then
    // returns.
    m.ccsds_opm_vers = optional_text_arg(ccsds_opm_vers, "ccsds_opm_vers").value_or("2.0");
    m.creation_date = optional_text_arg(creation_date, "creation_date");
    m.originator = optional_text_arg(originator, "originator");
    m.keplerian = optional_block_arg<opm::OpmKeplerian>(keplerian, "keplerian", "OpmKeplerian");
    m.spacecraft = optional_block_arg<opm::OpmSpacecraft>(spacecraft, "spacecraft", "OpmSpacecraft");
    m.covariance = optional_block_arg<opm::OpmCovariance>(covariance, "covariance", "OpmCovariance");
    // None leaves the vector empty, so it means the same as an empty list, and the `maneuvers`
    // property returns an empty list for both.
    if (!maneuvers.is_none()) {
        m.maneuvers = arg_list<opm::OpmManeuver>(
            maneuvers, "maneuvers", [](py::handle h) { return value_from_py<opm::OpmManeuver>(h, "OpmManeuver"); });
    }
    m.comments = arg_str_list(comments, "comments");
    m.classification = optional_text_arg(classification, "classification");
    m.message_id = optional_text_arg(message_id, "message_id");
    m.user_defined = user_defined_from_py(user_defined);
    m.user_defined_comments = arg_str_list(user_defined_comments, "user_defined_comments");
    return m;
}

template <typename T>
py::object optional_copy(const std::optional<T>& block) {
    if (!block) return py::none();
    // The block is copied first and the copy is moved into the new Python object. That object owns
    // its data and stays valid after the message is gone.
    return py::cast(T(*block), py::return_value_policy::move);
}

// Feeds the message to the hasher in a fixed order. The rule to keep is that messages which
// compare equal must give the same stream. Leaving a field out, as is done with `diagnostics`, can
// only make unequal messages collide; feeding one that equality ignores would break the rule.
void hash_opm(EqualityHasher& h, const opm::Opm& m) {
    h.object("Opm");
    hash_text_field(h, "ccsds_opm_vers", m.ccsds_opm_vers);
    h.field("comments", m.comments);
    h.field("classification", m.classification);
    h.field("creation_date", m.creation_date);
    h.field("originator", m.originator);
    h.field("message_id", m.message_id);
    write_opm_metadata(h, m.metadata);
    write_opm_state(h, m.state);
    // The flag is written whether or not the block exists, so an absent block still leaves a mark
    // in the stream. Without it, absence would show only as a gap before the next field.
    h.field_prefix("keplerian present");
    h.flag(m.keplerian.has_value());
    if (m.keplerian) write_opm_keplerian(h, *m.keplerian);
    h.field_prefix("spacecraft present");
    h.flag(m.spacecraft.has_value());
    if (m.spacecraft) write_opm_spacecraft(h, *m.spacecraft);
    h.field_prefix("covariance present");
    h.flag(m.covariance.has_value());
    if (m.covariance) write_opm_covariance(h, *m.covariance);
    // The count comes before the items so that the end of the list is fixed in the stream: two
    // maneuvers give the count 2 and then two maneuver records.
    h.count_field("maneuvers count", m.maneuvers.size());
    for (const opm::OpmManeuver& maneuver : m.maneuvers) write_opm_maneuver(h, maneuver);
    h.count_field("user_defined count", m.user_defined.size());
    // Pairs are fed in stored order, so the same parameters in another order give a different
    // stream.
    for (const opm::OpmUserDefined& pair : m.user_defined) {
        h.object("OpmUserDefined");
        hash_text_field(h, "parameter", pair.parameter);
        hash_text_field(h, "value", pair.value);
    }
    h.field("user_defined_comments", m.user_defined_comments);
}

// A macro is used so that the signature can be joined to the class name as adjacent string
// literals. Its names, order and defaults repeat the `py::arg` list below and have to be changed
// together with it.
#define OPM_SIGNATURE                                                                                       \
    "(metadata, state, *, ccsds_opm_vers=None, creation_date=None, originator=None, keplerian=None, "        \
    "spacecraft=None, covariance=None, maneuvers=None, comments=..., classification=None, message_id=None, " \
    "user_defined=..., user_defined_comments=...)"

void register_opm_class(py::module_& module) {
    using T = opm::Opm;
    auto cls = add_class<T>(module, "Opm",
                            "Opm" OPM_SIGNATURE
                            "\n--\n\nA CCSDS Orbit Parameter Message parsed from KVN or XML, or built directly.");
    // The string from `init_doc` is a temporary that lives until this call ends; that is long
    // enough, because pybind11 copies the docstring while registering the method.
    cls.def(py::init(&opm_new), init_doc(cls).c_str(), py::arg("metadata"), py::arg("state"),
            py::kw_only(), py::arg("ccsds_opm_vers") = py::none(), py::arg("creation_date") = py::none(),
            py::arg("originator") = py::none(), py::arg("keplerian") = py::none(),
            py::arg("spacecraft") = py::none(), py::arg("covariance") = py::none(),
            py::arg("maneuvers") = py::none(), py::arg("comments") = py::tuple(),
            py::arg("classification") = py::none(), py::arg("message_id") = py::none(),
            py::arg("user_defined") = py::tuple(), py::arg("user_defined_comments") = py::tuple());
    cls.def_property_readonly(
        "comments", [](const T& m) { return texts_to_py(m.comments); },
        "Header comments, written after `CCSDS_OPM_VERS`.");
    cls.def_property_readonly(
        "classification", [](const T& m) { return optional_text_to_py(m.classification); },
        "Header `CLASSIFICATION` text.");
    cls.def_property_readonly(
        "message_id", [](const T& m) { return optional_text_to_py(m.message_id); }, "Header `MESSAGE_ID` text.");
    cls.def_property_readonly(
        "user_defined",
        [](const T& m) {
            // The result has the shape `user_defined_from_py` accepts, a sequence of two-element
            // tuples, so it can be passed straight to the constructor of another `Opm`.
            py::list out(m.user_defined.size());
            for (std::size_t i = 0; i < m.user_defined.size(); ++i) {
                out[i] = py::make_tuple(utf8_str(m.user_defined[i].parameter), utf8_str(m.user_defined[i].value));
            }
            return out;
        },
        "`USER_DEFINED_*` parameters in source order as `(parameter, value)`,\nvalues verbatim.");
    cls.def_property_readonly(
        "user_defined_comments", [](const T& m) { return texts_to_py(m.user_defined_comments); },
        "Comments of the user-defined-parameters block.");
    cls.def_property_readonly(
        "diagnostics", [](const T& m) { return format_diagnostics_to_py(m.diagnostics); },
        "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    cls.def_property_readonly("ccsds_opm_vers", [](const T& m) { return utf8_str(m.ccsds_opm_vers); });
    cls.def_property_readonly("creation_date", [](const T& m) { return optional_text_to_py(m.creation_date); });
    cls.def_property_readonly("originator", [](const T& m) { return optional_text_to_py(m.originator); });
    // Returning by value makes pybind11 move a copy into a new Python object. A returned reference
    // would instead tie the block to the memory of the message.
    cls.def_property_readonly("metadata", [](const T& m) { return opm::OpmMetadata(m.metadata); });
    cls.def_property_readonly("state", [](const T& m) { return opm::OpmState(m.state); });
    cls.def_property_readonly("keplerian", [](const T& m) { return optional_copy(m.keplerian); });
    cls.def_property_readonly("spacecraft", [](const T& m) { return optional_copy(m.spacecraft); });
    cls.def_property_readonly("covariance", [](const T& m) { return optional_copy(m.covariance); });
    // Both the list and its maneuvers are copies, so appending to or reordering the result does
    // not alter the message.
    cls.def_property_readonly("maneuvers", [](const T& m) {
        py::list out(m.maneuvers.size());
        for (std::size_t i = 0; i < m.maneuvers.size(); ++i) {
            out[i] = py::cast(opm::OpmManeuver(m.maneuvers[i]), py::return_value_policy::move);
        }
        return out;
    });
    cls.def(
        "to_kvn_string", [](const T& m) { return encoded(opm::encode_kvn(m)); },
        "to_kvn_string($self)\n--\n\n"
        "Encode this OPM to CCSDS OPM KVN text via the core writer. Raises\n"
        "`OpmParseError` for a value the KVN reader would not read back\n"
        "unchanged.");
    cls.def(
        "to_xml_string", [](const T& m) { return encoded(opm::encode_xml(m)); },
        "to_xml_string($self)\n--\n\n"
        "Encode this OPM to CCSDS OPM XML text via the core writer. Raises\n"
        "`OpmParseError` for a value the XML reader would not return\n"
        "unchanged.");
    cls.def("__repr__", [](const T& m) {
        return utf8_str("Opm(object_name=" + veldrian_core::error::quoted_str(m.metadata.object_name) +
                        ", maneuvers=" + std::to_string(m.maneuvers.size()) + ")");
    });
    // The hash is computed afresh on each call and is not stored. Passing this function is what
    // makes `Opm` usable in sets and as a dictionary key.
    value_equality(cls, [](const T& m) {
        EqualityHasher h;
        hash_opm(h, m);
        return h.python_hash();
    });
}

#undef OPM_SIGNATURE

}  // namespace

void register_opm(py::module_& module) {
    // Gives the exception class a default, so code that catches `OpmParseError` can read `detail`
    // even on an instance not made by `to_opm_err`. The class must already be in the module, or
    // this attribute lookup raises.
    module.attr("OpmParseError").attr("detail") = py::none();
    // The blocks are registered before `Opm` so that pybind11 knows their Python names when it
    // builds the signatures of the getters that return them.
    register_block_classes(module);
    register_opm_class(module);
    add_function(
        module, "parse_opm_kvn",
        [](py::object text) {
            auto parsed = opm::parse_kvn(message_text_arg(text));
            if (!parsed) throw to_opm_err(parsed.error());
            // `*parsed` is not a plain local variable, so without the explicit move the whole
            // message would be copied on return.
            return std::move(*parsed);
        },
        "parse_opm_kvn(text)\n--\n\nParse CCSDS OPM KVN text."
        " A value that does not read as its keyword's type (an epoch, a number, one of its\n"
        "words) or that holds another keyword's assignment is refused with its line.", py::arg("text"));
    add_function(
        module, "parse_opm_xml",
        [](py::object text) {
            auto parsed = opm::parse_xml(message_text_arg(text));
            // XML failures take the same route as KVN ones, so callers handle a single exception
            // type for both readers.
            if (!parsed) throw to_opm_err(parsed.error());
            return std::move(*parsed);
        },
        "parse_opm_xml(text)\n--\n\nParse CCSDS OPM XML text.", py::arg("text"));
}

}  // namespace veldrian::bind
