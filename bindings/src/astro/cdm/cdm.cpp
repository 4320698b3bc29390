// The `cdm` binding module: the two readers, the message class `Cdm`, and
// the registration of every CDM class. Each function converts its argument,
// calls one core codec and wraps the result; every core failure is raised
// through `to_cdm_err`.
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "astro/cdm/kvn_read.hpp"
#include "astro/cdm/kvn_write.hpp"
#include "astro/cdm/xml_read.hpp"
#include "astro/cdm/xml_write.hpp"
#include "astro/cdm/values.hpp"
#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/ndm_message.hpp"
#include "format/format_diagnostics.hpp"

namespace veldrian::bind {

namespace cdm = veldrian_core::astro::cdm;

namespace {

using T = cdm::Cdm;

// Unwraps the result of a core codec or throws the matching Python error. It serves both
// directions, with a message as the value when reading and a string when writing. The value is
// moved out, so a parsed message with its texts and comments is not copied.
template <typename V>
V or_raise(std::expected<V, cdm::CdmError> result) {
    if (!result) throw to_cdm_err(result.error());
    return std::move(*result);
}

// The result has three items whatever is set, and a missing component becomes None in its own
// place. A triple with just its first component set to 1.5 reads as `(1.5, None, None)`, so
// positions keep their meaning.
py::object triple_to_py(const cdm::OptionalTriple& values) {
    return py::make_tuple(cdm_optional_float(values[0]), cdm_optional_float(values[1]),
                          cdm_optional_float(values[2]));
}

// Renders an optional text for the repr using the core's debug escapes, which keeps quotes and
// control characters in message text from garbling the output.
std::string debug_optional_text(const std::optional<std::string>& text) {
    return debug_optional(text, [](const std::string& s) { return veldrian_core::error::debug_str(s); });
}

// The parameters shared by the class doc and the constructor doc.
#define CDM_PARAMETERS \
    "object1, object2, *, creation_date=None, originator=None, message_id=None, tca=None, " \
    "miss_distance_m=None, relative_speed_m_s=None, collision_probability=None, " \
    "collision_probability_method=None, hard_body_radius_m=None, ccsds_cdm_vers=None, comments=..., " \
    "message_for=None, relative_comments=..., relative_position_rtn_m=..., " \
    "relative_velocity_rtn_m_s=..., start_screen_period=None, stop_screen_period=None, " \
    "screen_volume_frame=None, screen_volume_shape=None, screen_volume_m=..., " \
    "screen_entry_time=None, screen_exit_time=None"

// A tuple of exactly three items, each None or a number.
cdm::OptionalTriple triple_arg(py::handle obj, const char* name) {
    // Insists on a real tuple or a subclass of it, such as a named tuple; a list of three numbers
    // is refused as a type error under the parameter's name. The borrowed cast adds a reference of
    // its own, so the tuple stays valid while its items are read.
    const py::tuple tuple = arg_convert(name, [&] {
        if (!PyTuple_Check(obj.ptr())) throw type_conversion_error(obj, "PyTuple");
        return py::reinterpret_borrow<py::tuple>(obj);
    });
    // A wrong length is a `ValueError`, not a type error, and is raised outside `arg_convert`.
    // Passing `(1.0, 2.0)` gives "expected tuple of length 3, but got tuple of length 2".
    if (tuple.size() != 3) {
        throw py::value_error("expected tuple of length 3, but got tuple of length " + std::to_string(tuple.size()));
    }
    cdm::OptionalTriple out;
    for (std::size_t i = 0; i < 3; ++i) {
        // Items are converted one by one and None leaves that component empty. A bad item is
        // reported under the name of the whole parameter, without its index.
        out[i] = arg_optional(tuple[i], [name](py::handle h) { return arg_f64(h, name); });
    }
    return out;
}

// Returns by value, so the message gets its own copy of the object and shares no state with the
// Python instance passed in.
cdm::CdmObject object_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<cdm::CdmObject>(obj, "CdmObject"); });
}

std::vector<std::string> comments_arg(py::handle obj, const char* name) { return arg_str_list(obj, name); }

// Fills the message field by field in signature order, so with several bad arguments the earliest
// one is reported. The parameter order is repeated in the `py::arg` list and in `CDM_PARAMETERS`.
// As the parameters are all plain Python objects, swapping two of them in one place still compiles
// and would silently store values in the wrong fields. The checks made here concern types and
// tuple lengths; the reader's `diagnostics` field is not a parameter and is left untouched.
T cdm_new(py::object object1, py::object object2, py::object creation_date, py::object originator,
          py::object message_id, py::object tca, py::object miss_distance_m, py::object relative_speed_m_s,
          py::object collision_probability, py::object collision_probability_method, py::object hard_body_radius_m,
          py::object ccsds_cdm_vers, py::object comments, py::object message_for, py::object relative_comments,
          py::object relative_position_rtn_m, py::object relative_velocity_rtn_m_s, py::object start_screen_period,
          py::object stop_screen_period, py::object screen_volume_frame, py::object screen_volume_shape,
          py::object screen_volume_m, py::object screen_entry_time, py::object screen_exit_time) {
    T c;
    c.object1 = object_arg(object1, "object1");
    c.object2 = object_arg(object2, "object2");
    c.creation_date = optional_text_arg(creation_date, "creation_date");
    c.originator = optional_text_arg(originator, "originator");
    c.message_id = optional_text_arg(message_id, "message_id");
    c.tca = optional_text_arg(tca, "tca");
    c.miss_distance_m = cdm_optional_f64(miss_distance_m, "miss_distance_m");
    c.relative_speed_m_s = cdm_optional_f64(relative_speed_m_s, "relative_speed_m_s");
    c.collision_probability = cdm_optional_f64(collision_probability, "collision_probability");
    c.collision_probability_method = optional_text_arg(collision_probability_method, "collision_probability_method");
    c.hard_body_radius_m = cdm_optional_f64(hard_body_radius_m, "hard_body_radius_m");
    c.ccsds_cdm_vers = optional_text_arg(ccsds_cdm_vers, "ccsds_cdm_vers");
    c.comments = comments_arg(comments, "comments");
    c.message_for = optional_text_arg(message_for, "message_for");
    c.relative_comments = comments_arg(relative_comments, "relative_comments");
    c.relative_position_rtn_m = triple_arg(relative_position_rtn_m, "relative_position_rtn_m");
    c.relative_velocity_rtn_m_s = triple_arg(relative_velocity_rtn_m_s, "relative_velocity_rtn_m_s");
    c.start_screen_period = optional_text_arg(start_screen_period, "start_screen_period");
    c.stop_screen_period = optional_text_arg(stop_screen_period, "stop_screen_period");
    c.screen_volume_frame = optional_text_arg(screen_volume_frame, "screen_volume_frame");
    c.screen_volume_shape = optional_text_arg(screen_volume_shape, "screen_volume_shape");
    c.screen_volume_m = triple_arg(screen_volume_m, "screen_volume_m");
    c.screen_entry_time = optional_text_arg(screen_entry_time, "screen_entry_time");
    c.screen_exit_time = optional_text_arg(screen_exit_time, "screen_exit_time");
    return c;
}

void register_cdm_class(py::module_& module) {
    auto cls = add_cdm_class<T>(module, "Cdm",
                                "Cdm(" CDM_PARAMETERS ")\n--\n\n"
                                "A two-object CCSDS Conjunction Data Message parsed from KVN or XML.");
    const py::object none = py::none();
    // pybind11 stores default values once at registration and passes the same object to later
    // calls. A tuple is immutable, so sharing it is harmless, which would not hold for a list.
    const py::object empty = py::tuple();
    // The default for the three vector parameters has to be a tuple of three None items. A plain
    // None would fail the tuple test in `triple_arg`, so leaving the argument out would become an
    // error.
    const py::object unset = py::make_tuple(none, none, none);
    // Just the two objects may be passed by position; `py::kw_only()` makes the rest keyword
    // arguments. New optional fields can therefore be added without shifting existing calls.
    cls.def(py::init(&cdm_new), "__init__(self, " CDM_PARAMETERS ")\n--\n\n", py::arg("object1"),
            py::arg("object2"), py::kw_only(), py::arg("creation_date") = none, py::arg("originator") = none,
            py::arg("message_id") = none, py::arg("tca") = none, py::arg("miss_distance_m") = none,
            py::arg("relative_speed_m_s") = none, py::arg("collision_probability") = none,
            py::arg("collision_probability_method") = none, py::arg("hard_body_radius_m") = none,
            py::arg("ccsds_cdm_vers") = none, py::arg("comments") = empty, py::arg("message_for") = none,
            py::arg("relative_comments") = empty, py::arg("relative_position_rtn_m") = unset,
            py::arg("relative_velocity_rtn_m_s") = unset, py::arg("start_screen_period") = none,
            py::arg("stop_screen_period") = none, py::arg("screen_volume_frame") = none,
            py::arg("screen_volume_shape") = none, py::arg("screen_volume_m") = unset,
            py::arg("screen_entry_time") = none, py::arg("screen_exit_time") = none);
    // This helper and the three after it define one getter per call from a pointer to member. The
    // inner lambda lives as long as the Python class and must capture `member` by value; `cls` is
    // captured by reference because it is needed just while this function runs.
    const auto text = [&cls](const char* name, std::optional<std::string> T::*member, const char* doc = nullptr) {
        cls.def_property_readonly(name, [member](const T& c) { return optional_text_to_py(c.*member); }, doc);
    };
    const auto number = [&cls](const char* name, std::optional<double> T::*member) {
        cls.def_property_readonly(name, [member](const T& c) { return cdm_optional_float(c.*member); });
    };
    // The member's type picks the helper: a pointer to an optional number does not fit `triple`,
    // so a mismatched pair is caught at compile time. A name paired with the wrong member of the
    // same type is not.
    const auto triple = [&cls](const char* name, cdm::OptionalTriple T::*member, const char* doc) {
        cls.def_property_readonly(name, [member](const T& c) { return triple_to_py(c.*member); }, doc);
    };
    const auto texts = [&cls](const char* name, std::vector<std::string> T::*member, const char* doc) {
        cls.def_property_readonly(name, [member](const T& c) { return texts_to_py(c.*member); }, doc);
    };
    text("creation_date", &T::creation_date);
    text("originator", &T::originator);
    text("message_id", &T::message_id);
    text("tca", &T::tca);
    number("miss_distance_m", &T::miss_distance_m);
    number("relative_speed_m_s", &T::relative_speed_m_s);
    number("collision_probability", &T::collision_probability);
    text("collision_probability_method", &T::collision_probability_method);
    number("hard_body_radius_m", &T::hard_body_radius_m);
    text("ccsds_cdm_vers", &T::ccsds_cdm_vers,
         "`CCSDS_CDM_VERS` as the message states it, `None` when it states\nnone; the writers then state none.");
    texts("comments", &T::comments, "Header comments.");
    text("message_for", &T::message_for, "`MESSAGE_FOR` text.");
    texts("relative_comments", &T::relative_comments, "Relative metadata/data comments.");
    triple("relative_position_rtn_m", &T::relative_position_rtn_m,
           "`RELATIVE_POSITION_R/T/N` in metres, each optional on its own.");
    triple("relative_velocity_rtn_m_s", &T::relative_velocity_rtn_m_s,
           "`RELATIVE_VELOCITY_R/T/N` in metres per second, each optional.");
    text("start_screen_period", &T::start_screen_period, "Raw `START_SCREEN_PERIOD` text.");
    text("stop_screen_period", &T::stop_screen_period, "Raw `STOP_SCREEN_PERIOD` text.");
    text("screen_volume_frame", &T::screen_volume_frame, "`SCREEN_VOLUME_FRAME` text.");
    text("screen_volume_shape", &T::screen_volume_shape, "`SCREEN_VOLUME_SHAPE` text.");
    triple("screen_volume_m", &T::screen_volume_m, "`SCREEN_VOLUME_X/Y/Z` in metres, each optional on its own.");
    text("screen_entry_time", &T::screen_entry_time, "Raw `SCREEN_ENTRY_TIME` text.");
    text("screen_exit_time", &T::screen_exit_time, "Raw `SCREEN_EXIT_TIME` text.");
    // Makes a copy first and wraps that temporary. The returned object can outlive the message,
    // and `m.object1 is m.object1` is false because a read builds a new instance. The second
    // object is handled alike.
    cls.def_property_readonly("object1", [](const T& c) { return py::cast(cdm::CdmObject(c.object1)); });
    cls.def_property_readonly("object2", [](const T& c) { return py::cast(cdm::CdmObject(c.object2)); });
    // `cdm_new` does not fill this list, so entries originate from the readers.
    cls.def_property_readonly(
        "diagnostics", [](const T& m) { return format_diagnostics_to_py(m.diagnostics); },
        "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    // Writing can fail too, for example on text that the format cannot hold. Such a failure goes
    // through `or_raise` as well, so callers see `CdmParseError` from the writers as they do from
    // the readers. The XML writer below behaves the same.
    cls.def(
        "to_kvn_string", [](const T& c) { return utf8_str(or_raise(cdm::encode_kvn(c))); },
        "to_kvn_string($self)\n--\n\nEncode this message to CCSDS CDM KVN text via the core writer.");
    cls.def(
        "to_xml_string", [](const T& c) { return utf8_str(or_raise(cdm::encode_xml(c))); },
        "to_xml_string($self)\n--\n\nEncode this message to CCSDS CDM XML text via the core writer.");
    // Shows the name of each object in place of its full content, which keeps the repr to one
    // short line despite the many fields of a message.
    cls.def("__repr__", [](const T& c) {
        return utf8_str(Repr("Cdm")
                            .field("message_id", debug_optional_text(c.message_id))
                            .field("object1", debug_optional_text(c.object1.object_name))
                            .field("object2", debug_optional_text(c.object2.object_name))
                            .str());
    });
    value_equality(cls);
}

// Takes the message by value and moves it into the new Python object, so a result handed over by
// `or_raise` reaches Python without a deep copy.
py::object cdm_to_py(cdm::Cdm message) { return py::cast(std::move(message), py::return_value_policy::move); }

}  // namespace

void register_cdm(py::module_& module) {
    // Sets a class-level default so that reading `detail` works on an exception created without
    // one, for instance by Python code. `to_cdm_err` then sets the attribute on the instance,
    // which hides this default. `CdmParseError` must already be in the module when this runs,
    // otherwise the attribute lookup raises.
    module.attr("CdmParseError").attr("detail") = py::none();
    // Registration goes from the inside out: parameter blocks, then the object that holds them,
    // then the message that holds two objects. Keep this order when adding a class that another
    // one contains.
    register_cdm_parameter_classes(module);
    register_cdm_object_class(module);
    register_cdm_class(module);
    // Runs in three steps, inside out: the argument becomes text, the core parses it, and the
    // message is wrapped. A failed parse throws in `or_raise`, so no partly filled message reaches
    // Python.
    add_function(
        module, "parse_cdm_kvn",
        [](py::object text) { return cdm_to_py(or_raise(cdm::parse_kvn(message_text_arg(text)))); },
        "parse_cdm_kvn(text)\n--\n\nParse CCSDS CDM KVN text."
        " A value that does not read as its keyword's type (an epoch, a number, one of its\n"
        "words) or that holds another keyword's assignment is refused with its line.", py::arg("text"));
    add_function(
        module, "parse_cdm_xml",
        [](py::object text) { return cdm_to_py(or_raise(cdm::parse_xml(message_text_arg(text)))); },
        "parse_cdm_xml(text)\n--\n\nParse CCSDS CDM XML text.", py::arg("text"));
}

}  // namespace veldrian::bind
