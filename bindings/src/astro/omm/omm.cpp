// The message class of the `omm` binding module: an immutable CCSDS
// Orbit Mean-Elements Message built from Python values or returned by a
// reader, compared field by field and written back as KVN.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/omm/json_write.hpp"
#include "astro/omm/kvn.hpp"
#include "astro/omm/xml_write.hpp"
#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "astro/ndm_message.hpp"
#include "astro/omm/errors.hpp"
#include "astro/omm/values.hpp"
#include "format/format_diagnostics.hpp"

namespace veldrian::bind {

namespace omm = veldrian_core::astro::omm;

// The parameter is by value, so a reader's temporary is moved all the way into the Python object,
// while a message that lives in an array is copied first and left intact.
py::object omm_to_py(omm::Omm message) { return py::cast(std::move(message), py::return_value_policy::move); }

namespace {

// None means the block is absent and returns before any conversion. `name` is the argument under
// which a failed conversion is handled, and `class_name` is the Python class expected, as with
// "spacecraft" and "OmmSpacecraft".
template <typename T>
std::optional<T> optional_value(py::handle obj, const char* name, const char* class_name) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

// (name, value) tuples of two str; a list item is refused as a type, a
// tuple of another length by its length.
std::vector<omm::OmmUserDefined> user_defined_from_py(py::handle obj) {
    return arg_list<omm::OmmUserDefined>(obj, "user_defined", [](py::handle item) {
        // The type test has to come first: `PyTuple_GET_SIZE` does no checking of its own and must
        // be given a real tuple.
        if (!PyTuple_Check(item.ptr())) throw type_conversion_error(item, "PyTuple");
        const Py_ssize_t size = PyTuple_GET_SIZE(item.ptr());
        // A tuple such as ("A", "1", "x") is refused with a ValueError that states length 3.
        if (size != 2) {
            throw py::value_error("expected tuple of length 2, but got tuple of length " + std::to_string(size));
        }
        // Borrowing takes an additional reference and releases that one at the end, leaving the
        // list's own reference to the item untouched.
        auto tuple = py::reinterpret_borrow<py::tuple>(item);
        return omm::OmmUserDefined{to_str(tuple[0]), to_str(tuple[1])};
    });
}

// The constructor behind `Omm(...)`. Arguments arrive as plain objects and are converted one by
// one, so each conversion can be tied to its argument's name. Their order must match both the
// `py::arg` list in `register_omm_class` and OMM_SIGNATURE: as all of them share one type, two
// swapped names would still compile and would fill each other's fields.
omm::Omm omm_new(py::object epoch, py::object mean_motion, py::object eccentricity, py::object inclination_deg,
                 py::object ra_of_asc_node_deg, py::object arg_of_pericenter_deg, py::object mean_anomaly_deg,
                 py::object norad_cat_id, py::object ccsds_omm_vers, py::object creation_date, py::object originator,
                 py::object object_name, py::object object_id, py::object center_name, py::object ref_frame,
                 py::object time_system, py::object mean_element_theory, py::object ephemeris_type,
                 py::object classification_type, py::object element_set_no, py::object rev_at_epoch,
                 py::object bstar, py::object mean_motion_dot, py::object mean_motion_ddot,
                 py::object classification, py::object message_id, py::object ref_frame_epoch,
                 py::object semi_major_axis_km, py::object gm_km3_s2, py::object spacecraft,
                 py::object bterm_m2_kg, py::object agom_m2_kg, py::object covariance, py::object user_defined,
                 py::object comments) {
    // Starts from a default message. Fields with no matching argument, such as `diagnostics`, keep
    // their default value.
    omm::Omm m;
    m.epoch = arg_convert("epoch", [&] { return value_from_py<omm::OmmEpoch>(epoch, "OmmEpoch"); });
    // Optional in value but not in the call: the argument has no default, so a caller who gives
    // the semi-major axis instead must still pass None here.
    m.mean_motion = omm_optional_f64(mean_motion, "mean_motion");
    // This and the next four are plain doubles in the message, so unlike the mean motion they have
    // no absent state and go through the non-optional conversion.
    m.eccentricity = arg_f64(eccentricity, "eccentricity");
    m.inclination_deg = arg_f64(inclination_deg, "inclination_deg");
    m.ra_of_asc_node_deg = arg_f64(ra_of_asc_node_deg, "ra_of_asc_node_deg");
    m.arg_of_pericenter_deg = arg_f64(arg_of_pericenter_deg, "arg_of_pericenter_deg");
    m.mean_anomaly_deg = arg_f64(mean_anomaly_deg, "mean_anomaly_deg");
    // The integer fields differ in width: unsigned 32-bit here, signed 32-bit for `ephemeris_type`
    // and `element_set_no`, signed 64-bit for `rev_at_epoch`. A new integer field needs the
    // converter that matches its member.
    m.norad_cat_id = arg_optional(norad_cat_id, [](py::handle h) { return arg_u32(h, "norad_cat_id"); });
    m.ccsds_omm_vers = optional_text_arg(ccsds_omm_vers, "ccsds_omm_vers");
    m.creation_date = optional_text_arg(creation_date, "creation_date");
    m.originator = optional_text_arg(originator, "originator");
    m.object_name = optional_text_arg(object_name, "object_name");
    m.object_id = optional_text_arg(object_id, "object_id");
    m.center_name = optional_text_arg(center_name, "center_name");
    m.ref_frame = optional_text_arg(ref_frame, "ref_frame");
    m.time_system = optional_text_arg(time_system, "time_system");
    m.mean_element_theory = optional_text_arg(mean_element_theory, "mean_element_theory");
    m.ephemeris_type = arg_optional(ephemeris_type, [](py::handle h) { return arg_i32(h, "ephemeris_type"); });
    m.classification_type = optional_text_arg(classification_type, "classification_type");
    m.element_set_no = arg_optional(element_set_no, [](py::handle h) { return arg_i32(h, "element_set_no"); });
    m.rev_at_epoch = arg_optional(rev_at_epoch, [](py::handle h) { return arg_i64(h, "rev_at_epoch"); });
    m.bstar = omm_optional_f64(bstar, "bstar");
    m.mean_motion_dot = omm_optional_f64(mean_motion_dot, "mean_motion_dot");
    m.mean_motion_ddot = omm_optional_f64(mean_motion_ddot, "mean_motion_ddot");
    // A separate field from `classification_type` above; this one is the header's text.
    m.classification = optional_text_arg(classification, "classification");
    m.message_id = optional_text_arg(message_id, "message_id");
    m.ref_frame_epoch = optional_text_arg(ref_frame_epoch, "ref_frame_epoch");
    m.semi_major_axis_km = omm_optional_f64(semi_major_axis_km, "semi_major_axis_km");
    m.gm_km3_s2 = omm_optional_f64(gm_km3_s2, "gm_km3_s2");
    m.spacecraft = optional_value<omm::OmmSpacecraft>(spacecraft, "spacecraft", "OmmSpacecraft");
    m.bterm_m2_kg = omm_optional_f64(bterm_m2_kg, "bterm_m2_kg");
    m.agom_m2_kg = omm_optional_f64(agom_m2_kg, "agom_m2_kg");
    m.covariance = optional_value<omm::OmmCovariance>(covariance, "covariance", "OmmCovariance");
    // The default argument is an empty tuple, which yields an empty vector. Pairs are stored in
    // the order given, and this function does not merge repeated names.
    m.user_defined = user_defined_from_py(user_defined);
    // `m.comments` is not optional, so None leaves the default comments in place rather than
    // marking them absent.
    if (auto c = optional_value<omm::OmmComments>(comments, "comments", "OmmComments")) m.comments = std::move(*c);

    // An absent value passes unchecked. The plain doubles can use the same helper because a double
    // converts implicitly to an engaged optional.
    const auto finite = [](const char* name, const std::optional<double>& value) {
        if (value) require_finite(name, *value);
    };
    // These checks run after every conversion has succeeded. With a NaN `mean_motion` and a
    // `comments` of the wrong type, it is the comments error that is raised. Among several
    // non-finite values the first in this list is reported, and the list does not follow the
    // argument order: `semi_major_axis_km` comes second.
    finite("mean_motion", m.mean_motion);
    finite("semi_major_axis_km", m.semi_major_axis_km);
    finite("eccentricity", m.eccentricity);
    finite("inclination_deg", m.inclination_deg);
    finite("ra_of_asc_node_deg", m.ra_of_asc_node_deg);
    finite("arg_of_pericenter_deg", m.arg_of_pericenter_deg);
    finite("mean_anomaly_deg", m.mean_anomaly_deg);
    finite("gm_km3_s2", m.gm_km3_s2);
    finite("bstar", m.bstar);
    finite("bterm_m2_kg", m.bterm_m2_kg);
    finite("mean_motion_dot", m.mean_motion_dot);
    finite("mean_motion_ddot", m.mean_motion_ddot);
    finite("agom_m2_kg", m.agom_m2_kg);
    return m;
}

// Tests for presence, not for zero, so a stated 0 comes back as 0 and only a missing value becomes
// None.
template <typename T>
py::object optional_int(const std::optional<T>& value) {
    if (!value) return py::none();
    return py::int_(*value);
}

// Makes an explicit copy and moves it into a Python object of its own. The result stays valid
// after the message is destroyed, and two reads of the property give two separate objects.
template <typename T>
py::object optional_copy(const std::optional<T>& block) {
    if (!block) return py::none();
    return py::cast(T(*block), py::return_value_policy::move);
}

// Joined to the class name by literal concatenation to form the first line of the class docstring;
// the "--" line after it is the mark by which CPython separates a text signature from the
// documentation. It is written by hand, so a change to an argument or its default has to be
// repeated here. The `...` stands for the empty-tuple default of `user_defined`.
#define OMM_SIGNATURE                                                                                               \
    "(epoch, mean_motion, eccentricity, inclination_deg, ra_of_asc_node_deg, arg_of_pericenter_deg, "              \
    "mean_anomaly_deg, norad_cat_id, *, ccsds_omm_vers=None, creation_date=None, originator=None, "                \
    "object_name=None, object_id=None, center_name=None, ref_frame=None, time_system=None, "                        \
    "mean_element_theory=None, ephemeris_type=None, classification_type=None, element_set_no=None, "               \
    "rev_at_epoch=None, bstar=None, mean_motion_dot=None, mean_motion_ddot=None, classification=None, "             \
    "message_id=None, ref_frame_epoch=None, semi_major_axis_km=None, gm_km3_s2=None, spacecraft=None, "             \
    "bterm_m2_kg=None, agom_m2_kg=None, covariance=None, user_defined=..., comments=None)"

}  // namespace

using Writer = std::expected<std::string, omm::OmmError> (*)(const omm::Omm&);

// The encoder is a template argument, so each instantiation is an ordinary function taking just
// the message, which pybind11 can bind directly as a method. A refusal by the encoder is raised as
// the same exception that the readers use.
template <Writer write>
py::str encoded(const omm::Omm& m) {
    auto text = write(m);
    if (!text) throw to_omm_err(text.error());
    return utf8_str(*text);
}

void register_omm_class(py::module_& module) {
    using T = omm::Omm;
    auto cls = add_class<T>(module, "Omm",
                            "Omm" OMM_SIGNATURE
                            "\n--\n\n"
                            "Canonical, format-agnostic CCSDS Orbit Mean-Elements Message.\n\n"
                            "Every TLE related parameter is `None` when the message does not state it;\n"
                            "CCSDS 502.0-B-3 table 4-3 requires them only of SGP/SGP4 element sets.");
    // One None object serves as the default of every optional keyword below.
    const auto none = py::none();
    // The first eight arguments can be given by position, and those after `kw_only` by name alone.
    // The string from `init_doc` is a temporary that lives until the end of this statement, which
    // is long enough because pybind11 keeps its own copy of the documentation.
    cls.def(py::init(&omm_new), init_doc(cls).c_str(), py::arg("epoch"), py::arg("mean_motion"),
            py::arg("eccentricity"), py::arg("inclination_deg"), py::arg("ra_of_asc_node_deg"),
            py::arg("arg_of_pericenter_deg"), py::arg("mean_anomaly_deg"), py::arg("norad_cat_id"), py::kw_only(),
            py::arg("ccsds_omm_vers") = none, py::arg("creation_date") = none, py::arg("originator") = none,
            py::arg("object_name") = none, py::arg("object_id") = none, py::arg("center_name") = none,
            py::arg("ref_frame") = none, py::arg("time_system") = none, py::arg("mean_element_theory") = none,
            py::arg("ephemeris_type") = none, py::arg("classification_type") = none,
            py::arg("element_set_no") = none, py::arg("rev_at_epoch") = none, py::arg("bstar") = none,
            py::arg("mean_motion_dot") = none, py::arg("mean_motion_ddot") = none,
            py::arg("classification") = none, py::arg("message_id") = none, py::arg("ref_frame_epoch") = none,
            py::arg("semi_major_axis_km") = none, py::arg("gm_km3_s2") = none, py::arg("spacecraft") = none,
            py::arg("bterm_m2_kg") = none, py::arg("agom_m2_kg") = none, py::arg("covariance") = none,
            py::arg("user_defined") = py::tuple(), py::arg("comments") = none);

    // An empty doc leaves the property without one.
    const auto property = [&cls](const char* name, auto getter, const char* doc) {
        // Properties registered with "" take the overload without documentation, so Python sees no
        // docstring rather than an empty one.
        if (*doc == '\0') {
            cls.def_property_readonly(name, getter);
        } else {
            cls.def_property_readonly(name, getter, doc);
        }
    };
    using Text = std::optional<std::string> T::*;
    // The getter captures the member pointer by value because it outlives this function.
    // `property` is captured by reference only in the helper, which is used and destroyed within
    // it.
    const auto text = [&property](const char* name, Text member, const char* doc) {
        property(name, [member](const T& m) { return optional_text_to_py(m.*member); }, doc);
    };
    using Number = std::optional<double> T::*;
    // For numbers the message may leave out; the getter passes the optional on, so absence can
    // reach Python.
    const auto number = [&property](const char* name, Number member, const char* doc) {
        property(name, [member](const T& m) { return omm_optional_float(m.*member); }, doc);
    };
    using Angle = double T::*;
    // For the plain double fields, whose getter returns a float in every case. `eccentricity` uses
    // it too, although it is a ratio, because what matters here is the member's type. There is no
    // parameter for documentation.
    const auto angle = [&cls](const char* name, Angle member) {
        cls.def_property_readonly(name, [member](const T& m) { return py::float_(m.*member); });
    };
    text("ccsds_omm_vers", &T::ccsds_omm_vers,
         "`CCSDS_OMM_VERS` as the message states it, `None` when it states\n"
         "none, as CelesTrak GP JSON and CSV do.");
    text("classification", &T::classification, "Header `CLASSIFICATION` text, distinct from `classification_type`.");
    text("creation_date", &T::creation_date, "");
    text("originator", &T::originator, "");
    text("message_id", &T::message_id, "Header `MESSAGE_ID` text.");
    text("object_name", &T::object_name, "");
    text("object_id", &T::object_id, "");
    text("center_name", &T::center_name, "");
    text("ref_frame", &T::ref_frame, "");
    text("ref_frame_epoch", &T::ref_frame_epoch, "`REF_FRAME_EPOCH` text.");
    text("time_system", &T::time_system, "");
    text("mean_element_theory", &T::mean_element_theory, "");
    // Returns a copy by value, so the Python epoch does not point into the message.
    cls.def_property_readonly("epoch", [](const T& m) { return omm::OmmEpoch(m.epoch); });
    number("mean_motion", &T::mean_motion,
           "`MEAN_MOTION`, revolutions per day; `None` when the message gives\n`SEMI_MAJOR_AXIS` instead.");
    number("semi_major_axis_km", &T::semi_major_axis_km, "`SEMI_MAJOR_AXIS`, km.");
    angle("eccentricity", &T::eccentricity);
    angle("inclination_deg", &T::inclination_deg);
    angle("ra_of_asc_node_deg", &T::ra_of_asc_node_deg);
    angle("arg_of_pericenter_deg", &T::arg_of_pericenter_deg);
    angle("mean_anomaly_deg", &T::mean_anomaly_deg);
    number("gm_km3_s2", &T::gm_km3_s2, "`GM`, km^3/s^2.");
    cls.def_property_readonly(
        "spacecraft", [](const T& m) { return optional_copy(m.spacecraft); }, "Spacecraft-parameters block.");
    // The integer properties are registered directly, as their members differ in type and
    // `optional_int` deduces each one.
    cls.def_property_readonly("ephemeris_type", [](const T& m) { return optional_int(m.ephemeris_type); });
    text("classification_type", &T::classification_type, "");
    cls.def_property_readonly("norad_cat_id", [](const T& m) { return optional_int(m.norad_cat_id); });
    cls.def_property_readonly("element_set_no", [](const T& m) { return optional_int(m.element_set_no); });
    cls.def_property_readonly("rev_at_epoch", [](const T& m) { return optional_int(m.rev_at_epoch); });
    number("bstar", &T::bstar, "");
    number("bterm_m2_kg", &T::bterm_m2_kg, "`BTERM`, the SGP4-XP ballistic coefficient, m^2/kg.");
    number("mean_motion_dot", &T::mean_motion_dot, "");
    number("mean_motion_ddot", &T::mean_motion_ddot, "");
    number("agom_m2_kg", &T::agom_m2_kg, "`AGOM`, the SGP4-XP solar radiation pressure coefficient, m^2/kg.");
    cls.def_property_readonly(
        "covariance", [](const T& m) { return optional_copy(m.covariance); }, "Position/velocity covariance block.");
    cls.def_property_readonly(
        "user_defined",
        [](const T& m) {
            // A new list on every access, so changing it leaves the message as it was. Repeated
            // parameter names appear as separate tuples, which a dictionary could not hold.
            py::list out(m.user_defined.size());
            for (std::size_t i = 0; i < m.user_defined.size(); ++i) {
                out[i] = py::make_tuple(utf8_str(m.user_defined[i].name), utf8_str(m.user_defined[i].value));
            }
            return out;
        },
        "`USER_DEFINED_*` parameters in source order as `(parameter, value)`,\nvalues verbatim.");
    // Gives an `OmmComments` object even for a message built with `comments=None`; it then holds
    // the default comments.
    cls.def_property_readonly(
        "comments", [](const T& m) { return omm::OmmComments(m.comments); },
        "Comments of the header, metadata, mean-elements, TLE-parameters and\nuser-defined blocks.");
    // Filled for messages that come from a reader. The constructor takes no such argument, so a
    // message built in Python shows the default listing.
    cls.def_property_readonly(
        "diagnostics", [](const T& m) { return format_diagnostics_to_py(m.diagnostics); },
        "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    // The method's only argument is the message itself, so Python's `self` binds to the `const
    // Omm&` of `encoded`. The three writers below are bound the same way and differ only in the
    // encoder they name.
    cls.def("to_kvn_string", &encoded<&omm::encode_kvn>,
            "to_kvn_string($self)\n--\n\n"
            "Encode this OMM to CCSDS OMM KVN text. Raises `OmmParseError` for a\n"
            "value the KVN reader would not read back unchanged.");
    cls.def("to_xml_string", &encoded<&omm::encode_xml>,
            "to_xml_string($self)\n--\n\n"
            "Encode this OMM to CCSDS OMM XML text. Raises `OmmParseError` for a\n"
            "value the XML reader would not return unchanged.");
    cls.def("to_json_string", &encoded<&omm::encode_json>,
            "to_json_string($self)\n--\n\n"
            "Encode this OMM to CCSDS/CelesTrak GP JSON text. GP JSON carries one\n"
            "header comment; any other comment raises `OmmParseError`.");
    // Differs from `to_json_string` in the core encoder alone. It can still raise, since any error
    // that encoder returns takes the same path.
    cls.def("to_json_string_discarding_comments", &encoded<&omm::encode_json_discarding_comments>,
            "to_json_string_discarding_comments($self)\n--\n\n"
            "Encode this OMM to GP JSON, leaving out the comments GP JSON cannot\n"
            "carry.");
    // Adds to this same class object, so it has to run after `add_class` has created it.
    def_omm_to_satellite(cls);
    cls.def("__repr__", [](const T& m) {
        using veldrian_core::error::debug_str;
        // Shows just the catalogue number, the name and the epoch. Two messages that differ in
        // other fields can therefore print alike and still compare unequal.
        return utf8_str(
            "Omm(norad_cat_id=" + debug_optional(m.norad_cat_id, [](std::uint32_t n) { return std::to_string(n); }) +
            ", object_name=" + debug_optional(m.object_name, [](const std::string& s) { return debug_str(s); }) +
            ", epoch=" + debug_str(omm_epoch_iso8601(m.epoch)) + ")");
    });
    value_equality(cls);
}

#undef OMM_SIGNATURE

}  // namespace veldrian::bind
