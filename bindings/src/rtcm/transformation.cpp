// The coordinate-transformation messages from Python:
// RtcmHelmertTransformation (1021, 1022), RtcmResidualGrid (1023, 1024) and
// RtcmProjection (1025-1027, built by its three static methods). The
// constructors convert types and count the grid points; every other rule is
// the encoder's.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace tr = veldrian_core::rtcm::transformation;

// None stands for an absent point and gives an empty optional. Anything else must be a record of
// three integers. The components are read as 64-bit values, wider than the 32-bit shifts and
// rotations of the same message.
std::optional<tr::RotationPoint> rotation_point_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) {
        // Wrapping the whole conversion attaches the name "rotation_point" to a failure in the
        // record's shape as well as in any of its three numbers.
        return arg_convert("rotation_point", [&] {
            const py::tuple t = record_tuple(h, 3);
            // Filled by position. The property getter returns the members as x, y, z, so the
            // struct has to declare them in that order for a point to survive a round trip through
            // Python.
            return tr::RotationPoint{to_i64(t[0]), to_i64(t[1]), to_i64(t[2])};
        });
    });
}


// Works in two stages: the Python list becomes a vector of any length, then the core function
// turns that vector into the fixed-size grid and refuses a wrong number of points. The count is
// thus checked once, in the core library, and not repeated here.
tr::GridResiduals residuals_arg(py::handle obj) {
    const std::vector<tr::GridResidual> points =
        arg_list<tr::GridResidual>(obj, "residuals", [](py::handle item) {
            // Each grid point is a record of exactly three numbers, in the same order that
            // residual_tuple writes them: first residual, second residual, height residual.
            const py::tuple t = record_tuple(item, 3);
            // Each number has to fit a signed 16-bit integer, -32768 to 32767, so 40000 is out of
            // range here, whatever narrower width the message itself uses.
            return tr::GridResidual{int_in<std::int16_t>(t[0]), int_in<std::int16_t>(t[1]),
                                    int_in<std::int16_t>(t[2])};
        });
    auto grid = tr::grid_residuals(points);
    // A wrong number of points is a mistake in an argument, so Python sees a ValueError carrying
    // the core library's own message text.
    if (!grid) throw py::value_error(grid.error().get_if<veldrian_core::error::InvalidInput>()->message);
    return *grid;
}

// Inverse of the record conversion in residuals_arg. If the order changes in one of them it must
// change in the other, or a grid read from one message could not be passed unchanged to a new one.
py::tuple residual_tuple(const tr::GridResidual& r) {
    return py::make_tuple(r.residual_1, r.residual_2, r.height_residual);
}

// The static methods of RtcmProjection default `trailing_bits` to None, while the other two
// classes default to an empty tuple. This maps None to an empty value and sends everything else
// through the usual converter.
veldrian_core::rtcm::TrailingBits optional_trailing_bits(py::handle obj) {
    return obj.is_none() ? veldrian_core::rtcm::TrailingBits{} : trailing_bits_arg(obj);
}

// Finishes a projection for all three static methods by adding the fields they share. The caller
// has already converted its own parameters, so with both a bad latitude and a bad `system_id`, the
// latitude is the one reported, although it comes later in the signature.
tr::Projection projection_of(py::object system_id, py::object projection_type, tr::ProjectionParameters set,
                             py::object trailing_bits) {
    tr::Projection p;
    p.system_id = arg_u8(system_id, "system_id");
    // Stored independently of the parameter set: nothing here compares the number with the kind of
    // projection whose parameters are being attached.
    p.projection_type = arg_u8(projection_type, "projection_type");
    // The set was taken by value, so it can be moved into place. Which struct the caller passed
    // decides the variant's active alternative, and with it which of the three parameter
    // properties answers.
    p.parameters = std::move(set);
    p.trailing_bits = optional_trailing_bits(trailing_bits);
    return p;
}

// Backs the three parameter properties, of which one returns a tuple and the others None. The
// index is the position of the struct in the ProjectionParameters variant, so reordering that
// variant means changing the 0, 1 and 2 passed by the getters.
py::object parameters_if(const tr::Projection& p, std::size_t index) {
    // With Lambert parameters the active index is 1: `natural_origin_parameters` asks for 0 and
    // gets None, while `lambert_conic_conformal_parameters` asks for 1 and gets the six-item
    // tuple.
    if (p.parameters.index() != index) return py::none();
    return std::visit(
        [](const auto& s) -> py::object {
            using S = std::decay_t<decltype(s)>;
            // The choice must be made at compile time. Each branch names members that the other
            // structs lack, such as `standard_parallel_1`, so an ordinary `if` would not compile.
            if constexpr (std::is_same_v<S, tr::NaturalOrigin>) {
                return py::make_tuple(s.latitude, s.longitude, s.add_scale, s.false_easting, s.false_northing);
            } else if constexpr (std::is_same_v<S, tr::LambertConicConformal>) {
                return py::make_tuple(s.latitude, s.longitude, s.standard_parallel_1, s.standard_parallel_2,
                                      s.false_easting, s.false_northing);
            } else {
                // Catches whatever alternative is left, which is the oblique Mercator set. A
                // further struct added to the variant would also land here, and would fail to
                // compile unless it had all of these members.
                return py::make_tuple(s.rectification, s.latitude, s.longitude, s.azimuth, s.rectified_to_skew,
                                      s.add_scale, s.easting, s.northing);
            }
        },
        p.parameters);
}

// Uses the member's name as the Python property name, so renaming a struct member also renames the
// property. It expects an alias T for the bound class in the surrounding function and is written
// after a dot, as one link of a call chain. Strings, optionals, grids and bit sequences have
// handwritten getters because they need a conversion of their own.
#define VELDRIAN_GETTER(field) def_property_readonly(#field, [](const T& v) { return v.field; })

}  // namespace

// Registers the class with its constructor and read-only properties. The argument names occur
// several times: in both docstrings, in the lambda, in the py::arg list and in the getters. A new
// field has to be added to each of these.
void add_helmert_class(py::module_& module) {
    using T = tr::HelmertTransformation;
    auto cls = add_class<T>(
        module, "RtcmHelmertTransformation",
        "RtcmHelmertTransformation(message_number, source_name, target_name, system_id, utilized_messages, "
        "plate_number, computation_indicator, height_indicator, validity_latitude, validity_longitude, "
        "validity_extension_latitude, validity_extension_longitude, dx, dy, dz, r1, r2, r3, ds, rotation_point, "
        "add_as, add_bs, add_at, add_bt, horizontal_quality, vertical_quality, trailing_bits=...)\n--\n\n");
    // All parameters are plain objects. With typed parameters, a mismatch would be rejected by
    // pybind11 before the body ran, with a general message about incompatible arguments; here the
    // converters run one by one and know the argument's name. The parameter order must match the
    // py::arg list below, since the two are paired by position.
    cls.def(py::init([](py::object message_number, py::object source_name, py::object target_name,
                        py::object system_id, py::object utilized_messages, py::object plate_number,
                        py::object computation_indicator, py::object height_indicator, py::object validity_latitude,
                        py::object validity_longitude, py::object validity_extension_latitude,
                        py::object validity_extension_longitude, py::object dx, py::object dy, py::object dz,
                        py::object r1, py::object r2, py::object r3, py::object ds, py::object rotation_point,
                        py::object add_as, py::object add_bs, py::object add_at, py::object add_bt,
                        py::object horizontal_quality, py::object vertical_quality, py::object trailing_bits) {
                // Starts from a default-constructed struct and assigns field by field, so a field
                // added to the struct but forgotten here would silently keep its default.
                T h;
                // Only the 16-bit width matters at this point. A number such as 1000 is accepted,
                // although the class serves 1021 and 1022, and it is left to the encoder to judge.
                h.message_number = arg_u16(message_number, "message_number");
                h.source_name = arg_str(source_name, "source_name");
                h.target_name = arg_str(target_name, "target_name");
                h.system_id = arg_u8(system_id, "system_id");
                h.utilized_messages = arg_u16(utilized_messages, "utilized_messages");
                h.plate_number = arg_u8(plate_number, "plate_number");
                h.computation_indicator = arg_u8(computation_indicator, "computation_indicator");
                h.height_indicator = arg_u8(height_indicator, "height_indicator");
                // The centre of the validity area is signed, while its two extensions below are
                // unsigned 16-bit values, so a negative extension is not representable.
                h.validity_latitude = arg_i32(validity_latitude, "validity_latitude");
                h.validity_longitude = arg_i32(validity_longitude, "validity_longitude");
                h.validity_extension_latitude = arg_u16(validity_extension_latitude, "validity_extension_latitude");
                h.validity_extension_longitude =
                    arg_u16(validity_extension_longitude, "validity_extension_longitude");
                // Shifts, rotations and scale are raw signed integers as transmitted, not metres
                // or angles. No scaling is applied on the way in or out, so what the getters
                // return is what was passed in.
                h.dx = arg_i32(dx, "dx");
                h.dy = arg_i32(dy, "dy");
                h.dz = arg_i32(dz, "dz");
                h.r1 = arg_i32(r1, "r1");
                h.r2 = arg_i32(r2, "r2");
                h.r3 = arg_i32(r3, "r3");
                h.ds = arg_i32(ds, "ds");
                // The argument has no default and must be given, but it may be None. Whether a
                // point belongs to the chosen message number is not compared here.
                h.rotation_point = rotation_point_arg(rotation_point);
                // The four ellipsoid values are unsigned 32-bit, unlike the signed shifts above,
                // so they cannot hold a negative number.
                h.add_as = arg_u32(add_as, "add_as");
                h.add_bs = arg_u32(add_bs, "add_bs");
                h.add_at = arg_u32(add_at, "add_at");
                h.add_bt = arg_u32(add_bt, "add_bt");
                h.horizontal_quality = arg_u8(horizontal_quality, "horizontal_quality");
                h.vertical_quality = arg_u8(vertical_quality, "vertical_quality");
                h.trailing_bits = trailing_bits_arg(trailing_bits);
                return h;
            }),
            "__init__(self, message_number, source_name, target_name, system_id, utilized_messages, plate_number, "
            "computation_indicator, height_indicator, validity_latitude, validity_longitude, "
            "validity_extension_latitude, validity_extension_longitude, dx, dy, dz, r1, r2, r3, ds, rotation_point, "
            "add_as, add_bs, add_at, add_bt, horizontal_quality, vertical_quality, trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("source_name"), py::arg("target_name"), py::arg("system_id"),
            py::arg("utilized_messages"), py::arg("plate_number"), py::arg("computation_indicator"),
            py::arg("height_indicator"), py::arg("validity_latitude"), py::arg("validity_longitude"),
            py::arg("validity_extension_latitude"), py::arg("validity_extension_longitude"), py::arg("dx"),
            py::arg("dy"), py::arg("dz"), py::arg("r1"), py::arg("r2"), py::arg("r3"), py::arg("ds"),
            py::arg("rotation_point"), py::arg("add_as"), py::arg("add_bs"), py::arg("add_at"), py::arg("add_bt"),
            py::arg("horizontal_quality"), py::arg("vertical_quality"), py::arg("trailing_bits") = py::tuple());
    // The getters mirror the constructor arguments by name and order, so a message can be rebuilt
    // with one value changed by passing the other properties back in.
    cls.VELDRIAN_GETTER(message_number)
        .def_property_readonly("source_name", [](const T& v) { return py::str(v.source_name); })
        .def_property_readonly("target_name", [](const T& v) { return py::str(v.target_name); })
        .VELDRIAN_GETTER(system_id)
        .VELDRIAN_GETTER(utilized_messages)
        .VELDRIAN_GETTER(plate_number)
        .VELDRIAN_GETTER(computation_indicator)
        .VELDRIAN_GETTER(height_indicator)
        .VELDRIAN_GETTER(validity_latitude)
        .VELDRIAN_GETTER(validity_longitude)
        .VELDRIAN_GETTER(validity_extension_latitude)
        .VELDRIAN_GETTER(validity_extension_longitude)
        .VELDRIAN_GETTER(dx)
        .VELDRIAN_GETTER(dy)
        .VELDRIAN_GETTER(dz)
        .VELDRIAN_GETTER(r1)
        .VELDRIAN_GETTER(r2)
        .VELDRIAN_GETTER(r3)
        .VELDRIAN_GETTER(ds)
        .def_property_readonly("rotation_point",
                               [](const T& v) {
                                   // Tests whether a point is present, not whether it is zero: a
                                   // point at the origin comes back as (0, 0, 0), and only an
                                   // absent one as None.
                                   if (!v.rotation_point) return py::object(py::none());
                                   const auto& p = *v.rotation_point;
                                   // Builds a plain tuple, which rotation_point_arg accepts again
                                   // as a three-item record.
                                   return py::object(py::make_tuple(p.x, p.y, p.z));
                               })
        .VELDRIAN_GETTER(add_as)
        .VELDRIAN_GETTER(add_bs)
        .VELDRIAN_GETTER(add_at)
        .VELDRIAN_GETTER(add_bt)
        .VELDRIAN_GETTER(horizontal_quality)
        .VELDRIAN_GETTER(vertical_quality)
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

// Same pattern as the Helmert class, with one addition: the list of residuals is also checked for
// its length during construction, so a grid with missing points never becomes an object.
void add_residual_grid_class(py::module_& module) {
    using T = tr::ResidualGrid;
    auto cls = add_class<T>(module, "RtcmResidualGrid",
                            "RtcmResidualGrid(message_number, system_id, horizontal_shift, vertical_shift, origin_1, "
                            "origin_2, extension_1, extension_2, mean_offset_1, mean_offset_2, mean_height_offset, "
                            "residuals, horizontal_interpolation, vertical_interpolation, horizontal_quality, "
                            "vertical_quality, mjd, trailing_bits=...)\n--\n\n");
    // Extra care is needed when editing this list, as many neighbours share a type: swapping
    // `origin_1` with `origin_2`, or the two mean offsets, would compile and give a wrong grid
    // without any error.
    cls.def(py::init([](py::object message_number, py::object system_id, py::object horizontal_shift,
                        py::object vertical_shift, py::object origin_1, py::object origin_2, py::object extension_1,
                        py::object extension_2, py::object mean_offset_1, py::object mean_offset_2,
                        py::object mean_height_offset, py::object residuals, py::object horizontal_interpolation,
                        py::object vertical_interpolation, py::object horizontal_quality,
                        py::object vertical_quality, py::object mjd, py::object trailing_bits) {
                T g;
                g.message_number = arg_u16(message_number, "message_number");
                g.system_id = arg_u8(system_id, "system_id");
                // The two shift flags are converted as booleans, not as integers of one bit, and
                // are returned to Python as bool.
                g.horizontal_shift = arg_bool(horizontal_shift, "horizontal_shift");
                g.vertical_shift = arg_bool(vertical_shift, "vertical_shift");
                g.origin_1 = arg_i32(origin_1, "origin_1");
                g.origin_2 = arg_i32(origin_2, "origin_2");
                g.extension_1 = arg_u16(extension_1, "extension_1");
                g.extension_2 = arg_u16(extension_2, "extension_2");
                // The mean offsets are signed 16-bit. They use the general int_in conversion,
                // which is not given the argument's name, so arg_convert supplies it for the
                // error.
                g.mean_offset_1 = arg_convert("mean_offset_1", [&] { return int_in<std::int16_t>(mean_offset_1); });
                g.mean_offset_2 = arg_convert("mean_offset_2", [&] { return int_in<std::int16_t>(mean_offset_2); });
                g.mean_height_offset =
                    arg_convert("mean_height_offset", [&] { return int_in<std::int16_t>(mean_height_offset); });
                // Conversion follows signature order, so a wrong number of points is reported only
                // after the eleven arguments before it have been accepted, and before the
                // interpolation and quality values are looked at.
                g.residuals = residuals_arg(residuals);
                g.horizontal_interpolation = arg_u8(horizontal_interpolation, "horizontal_interpolation");
                g.vertical_interpolation = arg_u8(vertical_interpolation, "vertical_interpolation");
                g.horizontal_quality = arg_u8(horizontal_quality, "horizontal_quality");
                g.vertical_quality = arg_u8(vertical_quality, "vertical_quality");
                // Held as an unsigned 16-bit day number, as in the system messages; 60000 fits,
                // 70000 does not.
                g.mjd = arg_u16(mjd, "mjd");
                g.trailing_bits = trailing_bits_arg(trailing_bits);
                return g;
            }),
            "__init__(self, message_number, system_id, horizontal_shift, vertical_shift, origin_1, origin_2, "
            "extension_1, extension_2, mean_offset_1, mean_offset_2, mean_height_offset, residuals, "
            "horizontal_interpolation, vertical_interpolation, horizontal_quality, vertical_quality, mjd, "
            "trailing_bits=...)\n--\n\n",
            py::arg("message_number"), py::arg("system_id"), py::arg("horizontal_shift"), py::arg("vertical_shift"),
            py::arg("origin_1"), py::arg("origin_2"), py::arg("extension_1"), py::arg("extension_2"),
            py::arg("mean_offset_1"), py::arg("mean_offset_2"), py::arg("mean_height_offset"), py::arg("residuals"),
            py::arg("horizontal_interpolation"), py::arg("vertical_interpolation"), py::arg("horizontal_quality"),
            py::arg("vertical_quality"), py::arg("mjd"), py::arg("trailing_bits") = py::tuple());
    // Properties follow the constructor's order here too. The plain integers and flags use the
    // macro, while the residuals and trailing bits need their own conversion.
    cls.VELDRIAN_GETTER(message_number)
        .VELDRIAN_GETTER(system_id)
        .VELDRIAN_GETTER(horizontal_shift)
        .VELDRIAN_GETTER(vertical_shift)
        .VELDRIAN_GETTER(origin_1)
        .VELDRIAN_GETTER(origin_2)
        .VELDRIAN_GETTER(extension_1)
        .VELDRIAN_GETTER(extension_2)
        .VELDRIAN_GETTER(mean_offset_1)
        .VELDRIAN_GETTER(mean_offset_2)
        .VELDRIAN_GETTER(mean_height_offset)
        .def_property_readonly("residuals",
                               [](const T& v) {
                                   // The list is created at its final length, and its slots hold
                                   // no object until they are assigned. The loop therefore has to
                                   // fill every one before the list is returned to Python.
                                   py::list out(tr::kGridPoints);
                                   // Point i of the grid goes to position i of the list, the order
                                   // residuals_arg reads them in, so the result can be handed
                                   // straight back to the constructor.
                                   for (std::size_t i = 0; i < tr::kGridPoints; ++i) out[i] = residual_tuple(v.residuals[i]);
                                   return out;
                               })
        .VELDRIAN_GETTER(horizontal_interpolation)
        .VELDRIAN_GETTER(vertical_interpolation)
        .VELDRIAN_GETTER(horizontal_quality)
        .VELDRIAN_GETTER(vertical_quality)
        .VELDRIAN_GETTER(mjd)
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); });
}

void add_projection_class(py::module_& module) {
    using T = tr::Projection;
    auto cls = add_class<T>(module, "RtcmProjection", "");
    // A projection carries exactly one of three parameter sets. Closing the constructor leaves the
    // static methods as the way to build one from Python, and each of them fixes the kind of set
    // by itself.
    no_constructor(cls);
    // Each static method fills its own struct, then passes it to projection_of together with the
    // common fields. `projection_type` remains an argument because the method name selects only
    // the shape of the parameters.
    cls.def_static(
           "natural_origin",
           [](py::object system_id, py::object projection_type, py::object latitude, py::object longitude,
              py::object add_scale, py::object false_easting, py::object false_northing, py::object trailing_bits) {
               tr::NaturalOrigin s;
               // Latitude and longitude are 64-bit here, while the validity area of the Helmert
               // message uses 32-bit fields. The raw values of the two classes should not be
               // assumed to share a range.
               s.latitude = arg_i64(latitude, "latitude");
               s.longitude = arg_i64(longitude, "longitude");
               s.add_scale = arg_u32(add_scale, "add_scale");
               // The false easting is unsigned and the false northing signed, so -1 is acceptable
               // for the northing but not for the easting. The Lambert method makes the same
               // distinction.
               s.false_easting = arg_u64(false_easting, "false_easting");
               s.false_northing = arg_i64(false_northing, "false_northing");
               // Passing the struct converts it to the variant, which makes NaturalOrigin the
               // active alternative at index 0.
               return projection_of(system_id, projection_type, s, trailing_bits);
           },
           "natural_origin(system_id, projection_type, latitude, longitude, add_scale, false_easting, "
           "false_northing, trailing_bits=None)\n--\n\n",
           py::arg("system_id"), py::arg("projection_type"), py::arg("latitude"), py::arg("longitude"),
           py::arg("add_scale"), py::arg("false_easting"), py::arg("false_northing"),
           py::arg("trailing_bits") = py::none())
        .def_static(
            "lambert_conic_conformal",
            [](py::object system_id, py::object projection_type, py::object latitude, py::object longitude,
               py::object standard_parallel_1, py::object standard_parallel_2, py::object false_easting,
               py::object false_northing, py::object trailing_bits) {
                tr::LambertConicConformal s;
                s.latitude = arg_i64(latitude, "latitude");
                s.longitude = arg_i64(longitude, "longitude");
                // The two standard parallels are kept in the order given, without sorting or
                // comparison, and appear as the third and fourth items of
                // `lambert_conic_conformal_parameters`.
                s.standard_parallel_1 = arg_i64(standard_parallel_1, "standard_parallel_1");
                s.standard_parallel_2 = arg_i64(standard_parallel_2, "standard_parallel_2");
                s.false_easting = arg_u64(false_easting, "false_easting");
                s.false_northing = arg_i64(false_northing, "false_northing");
                // The Lambert struct becomes alternative 1, so the natural-origin and oblique
                // Mercator properties of this object return None.
                return projection_of(system_id, projection_type, s, trailing_bits);
            },
            "lambert_conic_conformal(system_id, projection_type, latitude, longitude, standard_parallel_1, "
            "standard_parallel_2, false_easting, false_northing, trailing_bits=None)\n--\n\n",
            py::arg("system_id"), py::arg("projection_type"), py::arg("latitude"), py::arg("longitude"),
            py::arg("standard_parallel_1"), py::arg("standard_parallel_2"), py::arg("false_easting"),
            py::arg("false_northing"), py::arg("trailing_bits") = py::none())
        .def_static(
            "oblique_mercator",
            [](py::object system_id, py::object projection_type, py::object rectification, py::object latitude,
               py::object longitude, py::object azimuth, py::object rectified_to_skew, py::object add_scale,
               py::object easting, py::object northing, py::object trailing_bits) {
                tr::ObliqueMercator s;
                // This set opens with a boolean, so its tuple does too: the latitude is the second
                // item of `oblique_mercator_parameters`, whereas it is the first in the other two.
                s.rectification = arg_bool(rectification, "rectification");
                s.latitude = arg_i64(latitude, "latitude");
                s.longitude = arg_i64(longitude, "longitude");
                // The azimuth is unsigned 64-bit, while the rectified-to-skew value after it is
                // signed 32-bit. A negative azimuth is thus refused, but a negative
                // `rectified_to_skew` is not.
                s.azimuth = arg_u64(azimuth, "azimuth");
                s.rectified_to_skew = arg_i32(rectified_to_skew, "rectified_to_skew");
                s.add_scale = arg_u32(add_scale, "add_scale");
                // Named `easting` and `northing` without the "false" prefix the other sets use,
                // though with the same split into unsigned and signed. Code that handles all three
                // kinds by keyword has to allow for this.
                s.easting = arg_u64(easting, "easting");
                s.northing = arg_i64(northing, "northing");
                // The oblique Mercator struct becomes alternative 2, the one that the last branch
                // of parameters_if unpacks into eight items.
                return projection_of(system_id, projection_type, s, trailing_bits);
            },
            "oblique_mercator(system_id, projection_type, rectification, latitude, longitude, azimuth, "
            "rectified_to_skew, add_scale, easting, northing, trailing_bits=None)\n--\n\n",
            py::arg("system_id"), py::arg("projection_type"), py::arg("rectification"), py::arg("latitude"),
            py::arg("longitude"), py::arg("azimuth"), py::arg("rectified_to_skew"), py::arg("add_scale"),
            py::arg("easting"), py::arg("northing"), py::arg("trailing_bits") = py::none())
        .VELDRIAN_GETTER(system_id)
        .VELDRIAN_GETTER(projection_type)
        .def_property_readonly("trailing_bits", [](const T& v) { return bits_to_py(v.trailing_bits); })
        .def_property_readonly("message_number", [](const T& v) { return v.message_number(); })
        .def_property_readonly("parameters_kind", [](const T& v) { return py::str(std::string(v.parameters_kind())); })
        .def_property_readonly("natural_origin_parameters", [](const T& v) { return parameters_if(v, 0); })
        .def_property_readonly("lambert_conic_conformal_parameters", [](const T& v) { return parameters_if(v, 1); })
        .def_property_readonly("oblique_mercator_parameters", [](const T& v) { return parameters_if(v, 2); });
}

#undef VELDRIAN_GETTER

}  // namespace veldrian::bind::rtcm_binding
