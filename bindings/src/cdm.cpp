// The `cdm` binding module: the two readers, the message class `Cdm`, and
// the registration of every CDM class. Each function converts its argument,
// calls one core codec and wraps the result; every core failure is raised
// through `to_cdm_err`.
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "astro/cdm/kvn_read.hpp"
#include "astro/cdm/xml_read.hpp"
#include "cdm_values.hpp"
#include "error/text_forms.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "ndm_message.hpp"

namespace veldrian::bind {

namespace cdm = veldrian_core::astro::cdm;

namespace {

using T = cdm::Cdm;

// Unwraps a reader's result in one place, so both formats fail with the same kind of Python
// exception. The value is taken by value and moved out, which avoids copying a whole message.
template <typename V>
V or_raise(std::expected<V, cdm::CdmError> result) {
    if (!result) throw to_cdm_err(result.error());
    return std::move(*result);
}

// The tuple has three places whatever is present: values 1.0 and 3.0 with the middle one absent
// give `(1.0, None, 3.0)`. Callers can therefore unpack it without checking the length.
py::object triple_to_py(const cdm::OptionalTriple& values) {
    return py::make_tuple(cdm_optional_float(values[0]), cdm_optional_float(values[1]),
                          cdm_optional_float(values[2]));
}

std::string debug_optional_text(const std::optional<std::string>& text) {
    return debug_optional(text, [](const std::string& s) { return veldrian_core::error::debug_str(s); });
}

// The properties are bound through small helpers, one per value kind, each taking a pointer to the
// member. A member of the wrong type fails to compile instead of being converted wrongly at run
// time.
void register_cdm_class(py::module_& module) {
    auto cls = add_cdm_class<T>(module, "Cdm", "A two-object CCSDS Conjunction Data Message parsed from KVN or XML.");
    no_constructor(cls);
    // Two lifetimes meet here. `cls` is captured by reference because the helper runs only inside
    // this function, while `member` is captured by value because the getter is called long after
    // the function has returned.
    const auto text = [&cls](const char* name, std::optional<std::string> T::*member, const char* doc = nullptr) {
        cls.def_property_readonly(name, [member](const T& c) { return optional_text_to_py(c.*member); }, doc);
    };
    // An absent number reads as `None`, so a stated collision probability of 0 remains
    // distinguishable from one that the message does not give.
    const auto number = [&cls](const char* name, std::optional<double> T::*member) {
        cls.def_property_readonly(name, [member](const T& c) { return cdm_optional_float(c.*member); });
    };
    // Presence is decided per component, so the property itself is a tuple even when all three
    // values are missing.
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
    // The explicit copy gives Python an object independent of the message, which may then be
    // released first. Each read creates another instance, so `cdm.object1 is cdm.object1` is
    // false.
    cls.def_property_readonly("object1", [](const T& c) { return py::cast(cdm::CdmObject(c.object1)); });
    cls.def_property_readonly("object2", [](const T& c) { return py::cast(cdm::CdmObject(c.object2)); });
    // The two objects are represented by their names alone, not by their full representations,
    // which keeps the text short.
    cls.def("__repr__", [](const T& c) {
        return utf8_str(Repr("Cdm")
                            .field("message_id", debug_optional_text(c.message_id))
                            .field("object1", debug_optional_text(c.object1.object_name))
                            .field("object2", debug_optional_text(c.object2.object_name))
                            .str());
    });
    value_equality(cls);
}

// Takes the message by value and moves it into the instance that Python will own, so the parsed
// texts and both objects are not duplicated. Both readers pass the temporary that `or_raise`
// returns.
py::object cdm_to_py(cdm::Cdm message) { return py::cast(std::move(message), py::return_value_policy::move); }

}  // namespace

void register_cdm(py::module_& module) {
    // Sets a class-level default, so reading `detail` on an exception that was given none yields
    // `None` rather than an `AttributeError`. The exception class must already be on the module
    // when this runs, because the attribute lookup raises otherwise.
    module.attr("CdmParseError").attr("detail") = py::none();
    // Registration goes from the inner types outwards: a `Cdm` hands out `CdmObject` instances,
    // and these hand out parameter blocks. Reading such a property fails if the class of its value
    // was never registered.
    register_cdm_parameter_classes(module);
    register_cdm_object_class(module);
    register_cdm_class(module);
    // The calls nest from the inside out: the argument becomes text, the parser returns a result
    // or an error, `or_raise` throws on the error, and only a complete message is wrapped for
    // Python.
    add_function(
        module, "parse_cdm_kvn",
        [](py::object text) { return cdm_to_py(or_raise(cdm::parse_kvn(message_text_arg(text)))); },
        "parse_cdm_kvn(text)\n--\n\nParse CCSDS CDM KVN text.", py::arg("text"));
    // Follows the same chain with the XML parser. The caller picks the format by picking the
    // function; neither function falls back to the other.
    add_function(
        module, "parse_cdm_xml",
        [](py::object text) { return cdm_to_py(or_raise(cdm::parse_xml(message_text_arg(text)))); },
        "parse_cdm_xml(text)\n--\n\nParse CCSDS CDM XML text.", py::arg("text"));
}

}  // namespace veldrian::bind
