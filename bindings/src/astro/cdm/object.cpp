// One object of a conjunction data message: metadata texts, parameter
// blocks, state vector and RTN covariance rows. Every read hands out a new
// copy (lists, NumPy arrays, parameter instances).
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "astro/cdm/values.hpp"
#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/ndm_message.hpp"

namespace veldrian::bind {

namespace cdm = veldrian_core::astro::cdm;

namespace {

using T = cdm::CdmObject;

// Allocates an array and copies the values, so a caller who writes into the result changes that
// array and not the object it was read from.
template <std::size_t N>
py::object array_to_py(const std::array<double, N>& values) {
    // The braces give a one-dimensional shape with N entries, not N dimensions.
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(N)});
    for (std::size_t i = 0; i < N; ++i) out.data[i] = values[i];
    return out.array;
}

// Absent rows become None, which keeps "not given" distinct from a row of zeros.
template <std::size_t N>
py::object optional_array_to_py(const std::optional<std::array<double, N>>& values) {
    if (!values) return py::none();
    return array_to_py(*values);
}

// "None" or Some("text") with the repr escapes of the value classes.
std::string quoted_optional(const std::optional<std::string>& text) {
    return debug_optional(text, [](const std::string& s) { return veldrian_core::error::quoted_str(s); });
}

// Table of the text fields, driving both the constructor and the getters. Entry i here, entry i of
// `kTextNames` and entry i of the `texts` array in `object_new` must mean the same field. The
// entries share one type, so a swapped pair compiles and would store text under the wrong name.
// The size is fixed at 20: with fewer initialisers the remaining entries would be null member
// pointers, so the count must change together with the list.
constexpr std::array<std::optional<std::string> T::*, 20> kTexts = {
    &T::object_designator,    &T::catalog_name,          &T::object_name,        &T::international_designator,
    &T::object_type,          &T::operator_contact_position, &T::operator_organization, &T::operator_phone,
    &T::operator_email,       &T::ephemeris_name,        &T::covariance_method,  &T::maneuverable,
    &T::orbit_center,         &T::ref_frame,             &T::gravity_model,      &T::atmospheric_model,
    &T::n_body_perturbations, &T::solar_rad_pressure,    &T::earth_tides,        &T::intrack_thrust};

// These strings serve twice, as Python property names and as the argument names in conversion
// errors, so they also have to match the `py::arg` names.
constexpr std::array<const char*, 20> kTextNames = {
    "object_designator",    "catalog_name",       "object_name",          "international_designator",
    "object_type",          "operator_contact_position", "operator_organization", "operator_phone",
    "operator_email",       "ephemeris_name",     "covariance_method",    "maneuverable",
    "orbit_center",         "ref_frame",          "gravity_model",        "atmospheric_model",
    "n_body_perturbations", "solar_rad_pressure", "earth_tides",          "intrack_thrust"};

// The parameters shared by the class doc and the constructor doc.
#define CDM_OBJECT_PARAMETERS \
    "position_km, velocity_km_s, covariance_rtn, *, object_designator=None, catalog_name=None, " \
    "object_name=None, international_designator=None, object_type=None, " \
    "operator_contact_position=None, operator_organization=None, operator_phone=None, " \
    "operator_email=None, ephemeris_name=None, covariance_method=None, maneuverable=None, " \
    "orbit_center=None, ref_frame=None, gravity_model=None, atmospheric_model=None, " \
    "n_body_perturbations=None, solar_rad_pressure=None, earth_tides=None, intrack_thrust=None, " \
    "velocity_covariance_rtn=None, metadata_comments=..., od_parameters=None, " \
    "additional_parameters=None, state_comments=..., covariance_comments=..., " \
    "drag_covariance_rtn=None, srp_covariance_rtn=None, thrust_covariance_rtn=None"

// A one-dimensional float64 array of any strides; anything else (a list,
// another dtype, two dimensions) is refused as a type.
F64View1 vector_arg(py::handle obj, const char* name) {
    // Produces a view of the caller's array and checks its kind, not its length. Lengths are
    // tested later by `marshal::fixed_array`, which lets the constructor report type errors ahead
    // of length errors. The view must not be used beyond the call that received the array.
    return arg_convert(name, [&] {
        auto view = try_f64_view1(obj);
        if (!view) throw type_conversion_error(obj, "numpy.ndarray[float64]");
        return std::move(*view);
    });
}

// Tests for None before the type check, since None is the regular way to leave a covariance row
// out and would otherwise be refused as a non-array.
std::optional<F64View1> optional_vector_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return vector_arg(obj, name);
}

// Second half of the handling of an optional row: the view was checked for its type earlier, and
// this step requires exactly N values and copies them. An absent view stays absent and skips the
// length test.
template <std::size_t N>
std::optional<std::array<double, N>> optional_row(const char* name, const std::optional<F64View1>& view) {
    if (!view) return std::nullopt;
    return marshal::fixed_array<N>(name, *view, false);
}

// None yields an empty default block, not an absent one, because the object stores its parameter
// blocks directly. An object built with `od_parameters=None` therefore reads back a
// `CdmOdParameters` instance instead of None.
template <typename Block>
Block optional_block(py::handle obj, const char* name, const char* class_name) {
    if (obj.is_none()) return Block{};
    return arg_convert(name, [&] { return value_from_py<Block>(obj, class_name); });
}

// The parameter order is repeated in the `py::arg` list and in `CDM_OBJECT_PARAMETERS`, and
// because the parameters are all plain Python objects the compiler does not notice a mismatch.
// Rows are accepted as given: a drag row without the velocity rows is stored here, and the gap is
// reported when `to_covariance_rtn` is called.
T object_new(py::object position_km, py::object velocity_km_s, py::object covariance_rtn, py::object object_designator,
             py::object catalog_name, py::object object_name, py::object international_designator,
             py::object object_type, py::object operator_contact_position, py::object operator_organization,
             py::object operator_phone, py::object operator_email, py::object ephemeris_name,
             py::object covariance_method, py::object maneuverable, py::object orbit_center, py::object ref_frame,
             py::object gravity_model, py::object atmospheric_model, py::object n_body_perturbations,
             py::object solar_rad_pressure, py::object earth_tides, py::object intrack_thrust,
             py::object velocity_covariance_rtn, py::object metadata_comments, py::object od_parameters,
             py::object additional_parameters, py::object state_comments, py::object covariance_comments,
             py::object drag_covariance_rtn, py::object srp_covariance_rtn, py::object thrust_covariance_rtn) {
    // Types first, in signature order; lengths after, optional rows before
    // the position covariance.
    const F64View1 position = vector_arg(position_km, "position_km");
    // Like the position, the velocity is held as a view until the types of the remaining arguments
    // have been checked. A two-element position combined with a number as `catalog_name` is thus
    // reported for `catalog_name`.
    const F64View1 velocity = vector_arg(velocity_km_s, "velocity_km_s");
    const F64View1 covariance = vector_arg(covariance_rtn, "covariance_rtn");
    T o;
    // Plain handles hold no references, which is enough because the function's parameters own the
    // objects until it returns. The loop below takes its bound from `kTexts`, so this list needs
    // exactly as many entries in the same order; a shorter one would be read past its end.
    const py::handle texts[] = {object_designator, catalog_name, object_name, international_designator,
                                object_type, operator_contact_position, operator_organization, operator_phone,
                                operator_email, ephemeris_name, covariance_method, maneuverable, orbit_center,
                                ref_frame, gravity_model, atmospheric_model, n_body_perturbations,
                                solar_rad_pressure, earth_tides, intrack_thrust};
    for (std::size_t i = 0; i < kTexts.size(); ++i) o.*kTexts[i] = optional_text_arg(texts[i], kTextNames[i]);
    // Kept as a view for now and converted with its length test further down. The same holds for
    // the drag, thrust and radiation pressure rows.
    const auto velocity_rows = optional_vector_arg(velocity_covariance_rtn, "velocity_covariance_rtn");
    o.metadata_comments = arg_str_list(metadata_comments, "metadata_comments");
    o.od_parameters = optional_block<cdm::CdmOdParameters>(od_parameters, "od_parameters", "CdmOdParameters");
    o.additional_parameters = optional_block<cdm::CdmAdditionalParameters>(
        additional_parameters, "additional_parameters", "CdmAdditionalParameters");
    o.state_comments = arg_str_list(state_comments, "state_comments");
    o.covariance_comments = arg_str_list(covariance_comments, "covariance_comments");
    const auto drag_row = optional_vector_arg(drag_covariance_rtn, "drag_covariance_rtn");
    const auto srp_row = optional_vector_arg(srp_covariance_rtn, "srp_covariance_rtn");
    const auto thrust_row = optional_vector_arg(thrust_covariance_rtn, "thrust_covariance_rtn");

    // From here on the types are settled and lengths are tested. These statements set which length
    // error is reported first, so moving one changes what callers see when several arrays have the
    // wrong size.
    o.position_km = marshal::fixed_array<3>("position_km", position, false);
    o.velocity_km_s = marshal::fixed_array<3>("velocity_km_s", velocity, false);
    // The sizes follow from storing a lower triangle row by row, where row r has r entries. Rows 4
    // to 6 give 4 + 5 + 6 = 15 values, and rows 7, 8 and 9 give 7, 8 and 9. With the 6 position
    // values that makes 45, the lower triangle of a 9x9 matrix.
    o.velocity_covariance_rtn = optional_row<15>("velocity_covariance_rtn", velocity_rows);
    o.drag_covariance_rtn = optional_row<7>("drag_covariance_rtn", drag_row);
    o.srp_covariance_rtn = optional_row<8>("srp_covariance_rtn", srp_row);
    o.thrust_covariance_rtn = optional_row<9>("thrust_covariance_rtn", thrust_row);
    // Rows 1 to 3 of the triangle: 1 + 2 + 3 = 6 values. This test comes last, so a wrong length
    // in an optional row is reported ahead of one here.
    o.covariance_rtn = marshal::fixed_array<6>("covariance_rtn", covariance, false);
    return o;
}

// Asks the core to assemble the matrix and copies it into a new array on each call. A refusal by
// the core is raised as `CdmParseError`, although no text is being parsed at this point.
py::object covariance_matrix(const T& o) {
    auto rows = o.to_covariance_rtn();
    if (!rows) throw to_cdm_err(rows.error());
    // The matrix is square, so the number of rows gives both dimensions. It depends on which
    // optional rows are present: 3 with the position block alone, 6 with the velocity rows, up to
    // 9 with the thrust row.
    const auto n = static_cast<std::ptrdiff_t>(rows->size());
    NewF64Array out = new_f64_array({n, n});
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        // Writes row by row into flat storage. With n = 6 the element in row 2, column 1 (counting
        // from 0) goes to position 2 * 6 + 1 = 13.
        for (std::ptrdiff_t j = 0; j < n; ++j) out.data[i * n + j] = (*rows)[i][j];
    }
    return out.array;
}

}  // namespace

void register_cdm_object_class(py::module_& module) {
    auto cls = add_cdm_class<T>(module, "CdmObject",
                                "CdmObject(" CDM_OBJECT_PARAMETERS ")"
                                "\n--\n\nOne object's metadata, state vector, and RTN position covariance from a CDM.");
    const py::object none = py::none();
    // One empty tuple is the default for the three comment lists. It is shared between calls,
    // which is harmless because a tuple cannot be changed.
    const py::object empty = py::tuple();
    // The state vectors and the position covariance are required and may be passed by position;
    // the rest are keyword arguments. The velocity rows default to None, which leaves the object
    // with a 3x3 covariance.
    cls.def(py::init(&object_new), "__init__(self, " CDM_OBJECT_PARAMETERS ")\n--\n\n", py::arg("position_km"),
            py::arg("velocity_km_s"), py::arg("covariance_rtn"), py::kw_only(), py::arg("object_designator") = none,
            py::arg("catalog_name") = none, py::arg("object_name") = none,
            py::arg("international_designator") = none, py::arg("object_type") = none,
            py::arg("operator_contact_position") = none, py::arg("operator_organization") = none,
            py::arg("operator_phone") = none, py::arg("operator_email") = none, py::arg("ephemeris_name") = none,
            py::arg("covariance_method") = none, py::arg("maneuverable") = none, py::arg("orbit_center") = none,
            py::arg("ref_frame") = none, py::arg("gravity_model") = none, py::arg("atmospheric_model") = none,
            py::arg("n_body_perturbations") = none, py::arg("solar_rad_pressure") = none,
            py::arg("earth_tides") = none, py::arg("intrack_thrust") = none,
            py::arg("velocity_covariance_rtn") = none, py::arg("metadata_comments") = empty,
            py::arg("od_parameters") = none, py::arg("additional_parameters") = none,
            py::arg("state_comments") = empty, py::arg("covariance_comments") = empty,
            py::arg("drag_covariance_rtn") = none, py::arg("srp_covariance_rtn") = none,
            py::arg("thrust_covariance_rtn") = none);
    // Defines the text getters from the two tables. The member pointer is captured by value, since
    // the getter is called long after the loop and its index are gone.
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        cls.def_property_readonly(kTextNames[i],
                                  [member = kTexts[i]](const T& o) { return optional_text_to_py(o.*member); });
    }
    cls.def_property_readonly(
        "position_km", [](const T& o) { return array_to_py(o.position_km); },
        "Position vector as a numpy `(3,)` array, kilometres.");
    cls.def_property_readonly(
        "velocity_km_s", [](const T& o) { return array_to_py(o.velocity_km_s); },
        "Velocity vector as a numpy `(3,)` array, kilometres per second.");
    // Element (r, c) of the triangle, counted from 0 with c not above r, sits at r * (r + 1) / 2 +
    // c. `CN_R` is row 2, column 0 and so has index 3; in the full matrix it fills both (2, 0) and
    // (0, 2).
    cls.def_property_readonly(
        "covariance_rtn", [](const T& o) { return array_to_py(o.covariance_rtn); },
        "RTN position-covariance lower triangle `(CR_R, CT_R, CT_T, CN_R, CN_T,\nCN_N)` as a numpy `(6,)` array.");
    cls.def_property_readonly(
        "velocity_covariance_rtn", [](const T& o) { return optional_array_to_py(o.velocity_covariance_rtn); },
        "The RTN velocity-covariance lower-triangle rows completing the 6x6 matrix\n"
        "(`CRDOT_R, CRDOT_T, CRDOT_N, CRDOT_RDOT, CTDOT_R, ...`, 15 elements in\n"
        "CCSDS order) as a numpy `(15,)` array, or `None` when the producer carried\n"
        "only the position-covariance block.");
    cls.def_property_readonly(
        "metadata_comments", [](const T& o) { return texts_to_py(o.metadata_comments); },
        "Metadata comments of the object block.");
    // Wraps a fresh copy of the block, so the returned instance stays valid after the object is
    // gone. The additional parameters below are handed out in the same way.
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
    cls.def_property_readonly(
        "drag_covariance_rtn", [](const T& o) { return optional_array_to_py(o.drag_covariance_rtn); },
        "Row 7 of the 9x9 RTN covariance lower triangle, `CDRG_R` to\n"
        "`CDRG_DRG`, as a numpy `(7,)` array, or `None` when not given.");
    cls.def_property_readonly(
        "srp_covariance_rtn", [](const T& o) { return optional_array_to_py(o.srp_covariance_rtn); },
        "Row 8, `CSRP_R` to `CSRP_SRP`, as a numpy `(8,)` array, or `None`.");
    cls.def_property_readonly(
        "thrust_covariance_rtn", [](const T& o) { return optional_array_to_py(o.thrust_covariance_rtn); },
        "Row 9, `CTHR_R` to `CTHR_THR`, as a numpy `(9,)` array, or `None`.");
    // Assembly and validation happen when this method is called, not when the object is built. An
    // object whose covariance is not positive semidefinite can therefore be created, read and
    // compared, and raises just here.
    cls.def("to_covariance_rtn", &covariance_matrix,
            "to_covariance_rtn($self)\n--\n\n"
            "The RTN covariance as the symmetric matrix of the rows the object\n"
            "holds, a numpy array of shape `(3, 3)`, `(6, 6)` or `(7, 7)` to\n"
            "`(9, 9)`, validated positive semidefinite. The rows are held as the\n"
            "message states them; raises `CdmParseError` when the matrix is not\n"
            "positive semidefinite or a row is given while a row before it is\n"
            "absent.");
    // Prints two identifying texts and leaves out the numbers. The quoting here comes from
    // `quoted_optional`, whereas the message class uses the debug form of the core for its texts.
    cls.def("__repr__", [](const T& o) {
        return utf8_str(Repr("CdmObject")
                            .field("object_name", quoted_optional(o.object_name))
                            .field("ref_frame", quoted_optional(o.ref_frame))
                            .str());
    });
    value_equality(cls);
}

}  // namespace veldrian::bind
