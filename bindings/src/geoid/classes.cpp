// The enumerations Egm2008GridSpacing and ProjVgridshiftArithmetic and the
// window class Egm2008RasterWindow of the `geoid` binding module.
#include "geoid/classes.hpp"

#include <Python.h>

#include <cstdint>
#include <exception>
#include <string>

#include "kit/internal_failure.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"

namespace veldrian::bind::geoid {

namespace {

namespace cg = veldrian_core::geoid;

// The numbers are cast straight to and from the core enumeration, so they must equal its values.
// Each must also equal its place in the table, because window_repr uses the value as an index: 1
// picks TWO_POINT_FIVE_MINUTE.
constexpr EnumMember kSpacingMembers[] = {{"ONE_MINUTE", 0}, {"TWO_POINT_FIVE_MINUTE", 1}};
constexpr EnumMember kArithmeticMembers[] = {{"SEPARATE_MULTIPLY_ADD", 0}, {"FUSED_MULTIPLY_ADD", 1}};

// The cast does no range check, so the value must already come from a member of the Python
// enumeration, as it does in spacing_getter and spacing_arg.
cg::Egm2008GridSpacing spacing_of(std::int64_t value) { return static_cast<cg::Egm2008GridSpacing>(value); }

// A getter of the spacing classes' attributes; it runs inside the
// interpreter's attribute machinery, so nothing escapes as a C++ exception.
template <PyObject* (*Make)(cg::Egm2008GridSpacing)>
PyObject* spacing_getter(PyObject* self, void*) {
    try {
        return Make(spacing_of(enum_value(self)));
    } catch (py::error_already_set& e) {
        // The caught exception holds the Python error, so it is handed back to the interpreter. A
        // getter that returns null must leave an error set.
        e.restore();
        return nullptr;
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// The getter helpers return a new reference that passes to the interpreter. A null from
// PyFloat_FromDouble passes through spacing_getter unchanged, with the error already set.
PyObject* degrees_of(cg::Egm2008GridSpacing s) { return PyFloat_FromDouble(cg::spacing_degrees(s)); }
PyObject* arc_minutes_of(cg::Egm2008GridSpacing s) { return PyFloat_FromDouble(cg::spacing_arc_minutes(s)); }
PyObject* dimensions_of(cg::Egm2008GridSpacing s) {
    const auto [rows, columns] = cg::global_dimensions(s);
    // release() gives up the tuple's reference to the caller. Without it the temporary would drop
    // the tuple on return and leave a dangling pointer.
    return py::make_tuple(rows, columns).release().ptr();
}

// The null setters make the attributes read-only, and the all-null row ends the table. The table
// is static because a type object keeps pointing at its getset entries.
PyGetSetDef kSpacingGetSet[] = {
    {"degrees", &spacing_getter<&degrees_of>, nullptr, "Grid spacing in degrees.", nullptr},
    {"arc_minutes", &spacing_getter<&arc_minutes_of>, nullptr, "Grid spacing in arcminutes.", nullptr},
    {"global_dimensions", &spacing_getter<&dimensions_of>, nullptr, "Official global row and column counts.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

std::string window_repr(const cg::Egm2008RasterWindow& w) {
    return Repr("Egm2008RasterWindow")
        .field("spacing", kSpacingMembers[static_cast<std::size_t>(w.spacing)].name)
        .field("lat_min_deg", plain(w.lat_min_deg))
        .field("lon_min_deg", plain(w.lon_min_deg))
        .field("n_lat", plain(w.n_lat))
        .field("n_lon", plain(w.n_lon))
        .str();
}

}  // namespace

py::object egm2008_grid_spacing_type() {
    // The static cell outlives the call, so the module registration, the argument conversion and
    // the window's `spacing` property all go through the same cell and get the class from one
    // place.
    static EnumClassCell cell;
    return cell.get({.name = "Egm2008GridSpacing", .members = kSpacingMembers, .getset = kSpacingGetSet});
}

py::object proj_vgridshift_arithmetic_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ProjVgridshiftArithmetic",
                     .doc = "Floating-point evaluation recipe for PROJ vertical-grid interpolation.",
                     .members = kArithmeticMembers});
}

cg::Egm2008GridSpacing spacing_arg(py::handle obj, const char* name) {
    // The conversion runs inside arg_convert, which receives the argument name, so a refusal is
    // handled there together with the parameter it belongs to.
    return arg_convert(name, [&] { return spacing_of(enum_value_from_py(egm2008_grid_spacing_type(), obj)); });
}

cg::ProjVgridshiftArithmetic arithmetic_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        return static_cast<cg::ProjVgridshiftArithmetic>(enum_value_from_py(proj_vgridshift_arithmetic_type(), obj));
    });
}

// Builds the exception without throwing it; callers write the `throw` themselves, which keeps the
// control flow visible at the call.
py::value_error geoid_value_error(const cg::GeoidError& error) { return py::value_error(error.debug()); }

void register_geoid_types(py::module_& module) {
    add_object(module, "Egm2008GridSpacing", egm2008_grid_spacing_type());
    add_object(module, "ProjVgridshiftArithmetic", proj_vgridshift_arithmetic_type());

    using W = cg::Egm2008RasterWindow;
    auto window = add_class<W>(module, "Egm2008RasterWindow",
                               "Egm2008RasterWindow(spacing, lat_min_deg, lon_min_deg, n_lat, n_lon)\n--\n\n"
                               "Descriptor for a full or cropped EGM2008 row-framed raster window.",
                               py::is_final());
    // The parameters are plain objects, so pybind11 does no conversion of its own. The statements
    // below convert them one by one in signature order, and the first bad argument decides the
    // error: a wrong `spacing` is reported before a wrong `n_lat`.
    window.def(py::init([](py::object spacing, py::object lat_min_deg, py::object lon_min_deg, py::object n_lat,
                           py::object n_lon) {
                   const auto s = spacing_arg(spacing, "spacing");
                   const double lat = arg_f64(lat_min_deg, "lat_min_deg");
                   const double lon = arg_f64(lon_min_deg, "lon_min_deg");
                   const std::uint64_t rows = arg_u64(n_lat, "n_lat");
                   const std::uint64_t columns = arg_u64(n_lon, "n_lon");
                   auto made = W::make(s, lat, lon, rows, columns);
                   // The result holds either a window or an error, so it is dereferenced only
                   // after this check.
                   if (!made) throw geoid_value_error(made.error());
                   return *made;
               }),
               py::arg("spacing"), py::arg("lat_min_deg"), py::arg("lon_min_deg"), py::arg("n_lat"), py::arg("n_lon"), init_doc(window).c_str());
    window.def_static(
        "global_window", [](py::object spacing) { return W::global(spacing_arg(spacing, "spacing")); },
        "global_window(spacing)\n--\n\nBuild the official full-global EGM2008 window for a spacing.",
        py::arg("spacing"));
    // The core window stores only the enumeration value, so each read turns that number back into
    // a member of the Python class.
    window.def_property_readonly(
        "spacing",
        [](const W& w) { return enum_new_instance(egm2008_grid_spacing_type(), static_cast<std::int64_t>(w.spacing)); },
        "Raster spacing for this window.");
    window.def_property_readonly(
        "lat_min_deg", [](const W& w) { return w.lat_min_deg; }, "Southwest latitude of this window in degrees.");
    window.def_property_readonly(
        "lon_min_deg", [](const W& w) { return w.lon_min_deg; }, "Western longitude of this window in degrees.");
    window.def_property_readonly("n_lat", [](const W& w) { return w.n_lat; }, "Latitude node count in this window.");
    window.def_property_readonly("n_lon", [](const W& w) { return w.n_lon; }, "Longitude node count in this window.");
    window.def("__repr__", &window_repr);
}

}  // namespace veldrian::bind::geoid
