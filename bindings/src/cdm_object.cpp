// One object of a conjunction data message: metadata texts, parameter
// blocks, state vector and RTN covariance rows. Every read hands out a new
// copy (lists, NumPy arrays, parameter instances).
#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "cdm_values.hpp"
#include "error/text_forms.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "ndm_message.hpp"

namespace veldrian::bind {

namespace cdm = veldrian_core::astro::cdm;

namespace {

using T = cdm::CdmObject;

// The length is part of the type, so the shape `(N,)` always fits the source array. Values are
// copied one by one into a new array, and writing to it from Python does not change the message.
template <std::size_t N>
py::object array_to_py(const std::array<double, N>& values) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(N)});
    for (std::size_t i = 0; i < N; ++i) out.data[i] = values[i];
    return out.array;
}

// Presence applies to the block as a whole: the caller gets `None` or a full array, never an array
// with gaps. This differs from the triples of `Cdm`, where each component is optional by itself.
template <std::size_t N>
py::object optional_array_to_py(const std::optional<std::array<double, N>>& values) {
    if (!values) return py::none();
    return array_to_py(*values);
}

// "None" or Some("text") with the repr escapes of the value classes.
std::string quoted_optional(const std::optional<std::string>& text) {
    return debug_optional(text, [](const std::string& s) { return veldrian_core::error::quoted_str(s); });
}

// This table and `kTextNames` are read in parallel: index 2 is `object_name` in both. A new text
// needs an entry at the same position in each and a larger size in both. Swapping two entries in
// one table still compiles, but exposes a text under another field's name.
constexpr std::array<std::optional<std::string> T::*, 20> kTexts = {
    &T::object_designator,    &T::catalog_name,          &T::object_name,        &T::international_designator,
    &T::object_type,          &T::operator_contact_position, &T::operator_organization, &T::operator_phone,
    &T::operator_email,       &T::ephemeris_name,        &T::covariance_method,  &T::maneuverable,
    &T::orbit_center,         &T::ref_frame,             &T::gravity_model,      &T::atmospheric_model,
    &T::n_body_perturbations, &T::solar_rad_pressure,    &T::earth_tides,        &T::intrack_thrust};

// These strings are the public Python attribute names, so changing one changes the interface even
// though the C++ member stays the same.
constexpr std::array<const char*, 20> kTextNames = {
    "object_designator",    "catalog_name",       "object_name",          "international_designator",
    "object_type",          "operator_contact_position", "operator_organization", "operator_phone",
    "operator_email",       "ephemeris_name",     "covariance_method",    "maneuverable",
    "orbit_center",         "ref_frame",          "gravity_model",        "atmospheric_model",
    "n_body_perturbations", "solar_rad_pressure", "earth_tides",          "intrack_thrust"};

}  // namespace

void register_cdm_object_class(py::module_& module) {
    auto cls = add_cdm_class<T>(module, "CdmObject",
                                "One object's metadata, state vector, and RTN position covariance from a CDM.");
    no_constructor(cls);
    // One loop binds all 20 texts. Each getter stores its own copy of the member pointer, since
    // the index `i` no longer exists when Python calls it.
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        cls.def_property_readonly(kTextNames[i],
                                  [member = kTexts[i]](const T& o) { return optional_text_to_py(o.*member); });
    }
    // The state vector is in kilometres, whereas the relative position and miss distance on `Cdm`
    // are in metres, so combining them needs a factor of 1000.
    cls.def_property_readonly(
        "position_km", [](const T& o) { return array_to_py(o.position_km); },
        "Position vector as a numpy `(3,)` array, kilometres.");
    cls.def_property_readonly(
        "velocity_km_s", [](const T& o) { return array_to_py(o.velocity_km_s); },
        "Velocity vector as a numpy `(3,)` array, kilometres per second.");
    // The triangle is stored row by row. Counting rows and columns from zero, element (r, c) with
    // c <= r sits at r(r+1)/2 + c: `CN_T` is row 2, column 1, so its index is 3 + 1 = 4.
    cls.def_property_readonly(
        "covariance_rtn", [](const T& o) { return array_to_py(o.covariance_rtn); },
        "RTN position-covariance lower triangle `(CR_R, CT_R, CT_T, CN_R, CN_T,\nCN_N)` as a numpy `(6,)` array.");
    // These are rows 4 to 6 of the same triangle, with 4 + 5 + 6 = 15 values. An index here is the
    // full-triangle index minus the 6 values of `covariance_rtn`: `CTDOT_R` is 10 in the full
    // triangle and 4 here.
    cls.def_property_readonly(
        "velocity_covariance_rtn", [](const T& o) { return optional_array_to_py(o.velocity_covariance_rtn); },
        "The RTN velocity-covariance lower-triangle rows completing the 6x6 matrix\n"
        "(`CRDOT_R, CRDOT_T, CRDOT_N, CRDOT_RDOT, CTDOT_R, ...`, 15 elements in\n"
        "CCSDS order) as a numpy `(15,)` array, or `None` when the producer carried\n"
        "only the position-covariance block.");
    cls.def_property_readonly(
        "metadata_comments", [](const T& o) { return texts_to_py(o.metadata_comments); },
        "Metadata comments of the object block.");
    // The block is copied before it is wrapped, so the returned instance does not refer back into
    // this object. Its class comes from `register_cdm_parameter_classes`, which `register_cdm`
    // runs first.
    cls.def_property_readonly(
        "od_parameters", [](const T& o) { return py::cast(cdm::CdmOdParameters(o.od_parameters)); },
        "OD parameters of the object (table 3-4).");
    cls.def_property_readonly(
        "additional_parameters",
        [](const T& o) { return py::cast(cdm::CdmAdditionalParameters(o.additional_parameters)); },
        "Additional parameters of the object (table 3-4).");
    cls.def_property_readonly(
        "state_comments", [](const T& o) { return texts_to_py(o.state_comments); }, "Comments of the state vector block.");
    cls.def_property_readonly(
        "covariance_comments", [](const T& o) { return texts_to_py(o.covariance_comments); },
        "Comments of the covariance block.");
    // Continues the row order after the 6 + 15 = 21 values of the first six rows, so its 7 values
    // take full-triangle indices 21 to 27, with the diagonal term last.
    cls.def_property_readonly(
        "drag_covariance_rtn", [](const T& o) { return optional_array_to_py(o.drag_covariance_rtn); },
        "Row 7 of the 9x9 RTN covariance lower triangle, `CDRG_R` to\n"
        "`CDRG_DRG`, as a numpy `(7,)` array, or `None` when not given.");
    // Holds full-triangle indices 28 to 35. Each extra row is tested for presence on its own; the
    // getter does not look at whether the row before it was given.
    cls.def_property_readonly(
        "srp_covariance_rtn", [](const T& o) { return optional_array_to_py(o.srp_covariance_rtn); },
        "Row 8, `CSRP_R` to `CSRP_SRP`, as a numpy `(8,)` array, or `None`.");
    // Holds indices 36 to 44, which completes the 45 values of a 9x9 lower triangle.
    cls.def_property_readonly(
        "thrust_covariance_rtn", [](const T& o) { return optional_array_to_py(o.thrust_covariance_rtn); },
        "Row 9, `CTHR_R` to `CTHR_THR`, as a numpy `(9,)` array, or `None`.");
    // Both fields shown are optional, so an absent name or frame still appears in the text, as
    // `None`, instead of being left out.
    cls.def("__repr__", [](const T& o) {
        return utf8_str(Repr("CdmObject")
                            .field("object_name", quoted_optional(o.object_name))
                            .field("ref_frame", quoted_optional(o.ref_frame))
                            .str());
    });
    value_equality(cls);
}

}  // namespace veldrian::bind
