// The `geoid` binding module: the class GeoidGrid with its loaders and
// lookups, and the module functions over the two grids compiled into the
// module. Batches run without the interpreter lock once their points are
// checked, and stop at Ctrl-C (marshal::first_refused_row).
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "geoid/embedded.hpp"
#include "geoid/grid.hpp"
#include "geoid/loaders.hpp"
#include "geoid/classes.hpp"
#include "kit/args.hpp"
#include "kit/bytes_view.hpp"
#include "kit/latitude_args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace cg = veldrian_core::geoid;
using geoid::geoid_value_error;

// ------------------------------------------------------------------ arguments

std::span<const std::uint8_t> data_arg(py::handle obj) {
    // The bytes are borrowed, not copied, so the span is usable only while the Python object keeps
    // its buffer. The loaders below hold `data` as a parameter until parsing has ended.
    const std::string_view bytes = arg_bytes_view(obj, "data");
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Shared by the constructor and the loaders, so a refused grid becomes the same ValueError on each
// path. The argument is taken by value so that the grid, with its samples, can be moved out and
// not copied.
cg::GeoidGrid grid_or_raise(std::expected<cg::GeoidGrid, cg::GeoidError> grid) {
    if (!grid) throw geoid_value_error(grid.error());
    return std::move(*grid);
}

// The unit of a call's angles. A latitude in radians beyond a pole is
// refused (kit/latitude_args.hpp).
enum class Angles { Degrees, Radians };

// Only latitudes come through here; longitudes go straight to arg_f64 and have no range check in
// this layer. In radians 1.6 is refused because the pole lies at about 1.5708, while in degrees a
// latitude of 100 is passed on to the core.
double latitude_arg(py::handle obj, const char* name, Angles unit) {
    return unit == Angles::Radians ? arg_latitude_rad(obj, name) : arg_f64(obj, name);
}

// A point array, checked for shape and finiteness (and, in radians, for
// latitudes beyond a pole) before any lookup. The rows are read in place
// when they lie as contiguous (lat, lon) pairs and gathered a run at a time
// otherwise.
class Points {
public:
    Points(py::handle obj, const char* name, Angles unit) : view_(f64_view2(obj, name)) {
        // This check has to come before the scans, which read columns 0 and 1 of each row. An
        // array of shape (5, 3) stops here with "got (_, 3)".
        if (view_.cols != 2) throw py::value_error(fmt::format("{} must have shape (n, 2), got (_, {})", name, view_.cols));
        // The callback gets a half-open run of rows and returns the index of the first bad row in
        // it, or an empty optional if the run has none. The index counts from the start of the
        // whole array, not from the start of the run.
        const auto refused = marshal::first_refused_row(size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto r = static_cast<std::ptrdiff_t>(i);
                if (!std::isfinite(view_(r, 0)) || !std::isfinite(view_(r, 1))) return std::optional<std::size_t>(i);
            }
            return std::optional<std::size_t>();
        });
        // The scan yields only an index, and the exception is built here once it has ended. The
        // message names the row but not which of its two columns was at fault.
        if (refused) throw py::value_error(fmt::format("{}[{}] must contain only finite values", name, *refused));
        // Degree input is finished at this point; no latitude range is checked for it.
        if (unit != Angles::Radians) return;
        // The second scan starts only when the whole array is known to be finite, so a non-finite
        // row is reported ahead of an earlier row beyond a pole. With latitude 2.0 in row 0 and
        // NaN in row 3, the error names row 3.
        const auto beyond_pole = marshal::first_refused_row(size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (beyond_pole_rad(view_(static_cast<std::ptrdiff_t>(i), 0))) return std::optional<std::size_t>(i);
            }
            return std::optional<std::size_t>();
        });
        if (beyond_pole) {
            const auto r = static_cast<std::ptrdiff_t>(*beyond_pole);
            // The scan's test answers only yes or no, so the offending latitude is read again here
            // and passed on with the argument name and the row number for the refusal.
            require_latitude_rad(view_(r, 0), name, static_cast<long long>(*beyond_pole));
        }
    }

    std::size_t size() const { return static_cast<std::size_t>(view_.rows); }

    // Rows [begin, end), in place or copied into `buffer`.
    std::span<const cg::LatLon> pairs(std::size_t begin, std::size_t end, std::vector<cg::LatLon>& buffer) const {
        // Strides count doubles, so 2 and 1 mean tightly packed pairs. Taking every second row of
        // such an array gives a row stride of 4, and a column-major array of 10 rows gives strides
        // 1 and 10; both take the copying path.
        if (view_.row_stride == 2 && view_.col_stride == 1) {
            // The offset is applied after the cast and therefore counts pairs: a `begin` of 10
            // skips 20 doubles.
            return {reinterpret_cast<const cg::LatLon*>(view_.data) + begin, end - begin};
        }
        // Clearing drops the rows of an earlier call but keeps the capacity. The returned span
        // points into this buffer, so the caller must keep the buffer alive and unchanged while it
        // reads the span.
        buffer.clear();
        for (std::size_t i = begin; i < end; ++i) {
            const auto r = static_cast<std::ptrdiff_t>(i);
            buffer.push_back({view_(r, 0), view_(r, 1)});
        }
        return buffer;
    }

private:
    F64View2 view_;
};

// Points::pairs reinterprets packed doubles as LatLon, which works only while the struct is
// exactly two doubles. A further field would shift every later row, and this stops the build
// first. It checks the size only, not that latitude comes before longitude.
static_assert(sizeof(cg::LatLon) == 2 * sizeof(double));

// The arguments are converted and checked before the grid is reached.
template <void (cg::GeoidGrid::*Batch)(std::span<const cg::LatLon>, std::span<double>) const noexcept, class GridOf>
py::object batch(py::handle points, const char* name, Angles unit, GridOf&& grid_of) {
    // Building Points runs all the shape, finiteness and pole checks, so a refused array raises
    // before the grid is fetched or any output is allocated.
    const Points rows(points, name, unit);
    // The grid comes through a callable so that it is fetched only now. The GeoidGrid methods pass
    // a lambda that returns their own grid, and the module functions pass the accessor of an
    // embedded one.
    const cg::GeoidGrid& grid = grid_of();
    // The array starts with unset contents, so the runs below must write every element; they do,
    // since each fills exactly its own rows. It is allocated before the loop because creating a
    // Python object needs the interpreter lock.
    NewF64Array out = new_f64_array_unfilled({static_cast<std::ptrdiff_t>(rows.size())});
    marshal::first_refused_row(rows.size(), [&](std::size_t begin, std::size_t end) {
        // Each run has its own buffer, so runs share no writable state apart from separate slices
        // of the output. The buffer stays empty when the rows are read in place.
        std::vector<cg::LatLon> buffer;
        (grid.*Batch)(rows.pairs(begin, end, buffer), std::span<double>(out.data + begin, end - begin));
        // An empty result means that nothing was refused, so the helper goes on to the last row.
        // Here it serves only to split the work and to notice an interrupt, and its return value
        // is not used.
        return std::optional<std::size_t>();
    });
    return out.array;
}

// ------------------------------------------------------------------ GeoidGrid

cg::GeoidGrid make_grid(py::object lat_min_deg, py::object lon_min_deg, py::object dlat_deg, py::object dlon_deg,
                        py::object n_lat, py::object n_lon, py::object values_m) {
    // The arguments are converted in signature order, one statement each, so the first bad one
    // decides which error the caller sees.
    const double lat_min = arg_f64(lat_min_deg, "lat_min_deg");
    const double lon_min = arg_f64(lon_min_deg, "lon_min_deg");
    const double dlat = arg_f64(dlat_deg, "dlat_deg");
    const double dlon = arg_f64(dlon_deg, "dlon_deg");
    const std::uint64_t rows = arg_u64(n_lat, "n_lat");
    const std::uint64_t columns = arg_u64(n_lon, "n_lon");
    // The samples are copied into a vector that the grid then takes over by move. Later changes to
    // the Python list do not reach the grid.
    std::vector<double> values = arg_f64_list(values_m, "values_m");
    // Conversion above looks at one argument at a time. Judging the values together is left to the
    // core's make, whose refusal surfaces as a ValueError.
    return grid_or_raise(cg::GeoidGrid::make(lat_min, lon_min, dlat, dlon, rows, columns, std::move(values)));
}

// Marked as never returning because both paths throw; undulation_proj_rad relies on that when it
// dereferences its result right after the check.
[[noreturn]] void raise_proj_error(const cg::ProjVgridshiftError& error) {
    if (error.kind == cg::ProjVgridshiftError::Kind::NonFiniteCoordinate) {
        throw PendingError(&proj_vgridshift_non_finite_coordinate_error_type, error.display());
    }
    // Every kind other than NonFiniteCoordinate arrives here, so a kind added to the core needs
    // its own branch above or it will be raised as a coordinate outside the grid.
    throw PendingError(&proj_vgridshift_coordinate_outside_grid_error_type, error.display());
}

double undulation_proj_rad(const cg::GeoidGrid& grid, py::object lat_rad, py::object lon_rad, py::object arithmetic) {
    // Beyond-grid and non-finite coordinates have typed refusals of their own.
    const double lat = arg_f64(lat_rad, "lat_rad");
    const double lon = arg_f64(lon_rad, "lon_rad");
    // The recipe is converted last, so a bad angle is reported before a bad recipe. The core call
    // below takes the recipe first, unlike the Python signature.
    const auto recipe = geoid::arithmetic_arg(arithmetic, "arithmetic");
    auto value = grid.undulation_proj_rad(recipe, lat, lon);
    if (!value) raise_proj_error(value.error());
    return *value;
}

// A method taking two angles, or a height and two angles, named as in its
// text signature.
template <double (cg::GeoidGrid::*Op)(double, double) const noexcept>
auto angles_method(const char* lat_name, const char* lon_name, Angles unit) {
    // The names are captured as bare pointers and the closure lives as long as the binding, so
    // callers must pass string literals or other static text.
    return [lat_name, lon_name, unit](const cg::GeoidGrid& grid, py::object lat, py::object lon) {
        // The latitude gets its own statement because C++ does not fix the order in which the
        // arguments of one call are evaluated. This way a call with two bad angles reports the
        // latitude.
        const double a = latitude_arg(lat, lat_name, unit);
        return (grid.*Op)(a, arg_f64(lon, lon_name));
    };
}

template <double (cg::GeoidGrid::*Op)(double, double, double) const noexcept>
auto height_method(const char* height_name, const char* lat_name, const char* lon_name, Angles unit) {
    return [=](const cg::GeoidGrid& grid, py::object height, py::object lat, py::object lon) {
        // Height, latitude and longitude are converted in that order, again with separate
        // statements so that the first bad argument is the one reported.
        const double h = arg_f64(height, height_name);
        const double a = latitude_arg(lat, lat_name, unit);
        return (grid.*Op)(h, a, arg_f64(lon, lon_name));
    };
}

void register_grid(py::module_& module) {
    using G = cg::GeoidGrid;
    // The class is final, so Python code cannot subclass it.
    auto grid = add_class<G>(
        module, "GeoidGrid",
        "GeoidGrid(lat_min_deg, lon_min_deg, dlat_deg, dlon_deg, n_lat, n_lon, values_m)\n--\n\n"
        "A regular latitude/longitude grid of geoid undulation samples (metres) with\n"
        "bilinear interpolation. Construct from explicit arrays or via\n"
        "[`GeoidGrid.from_text`]; wraps [`veldrian_core::geoid::GeoidGrid`] unchanged.",
        py::is_final());
    grid.def(py::init(&make_grid), py::arg("lat_min_deg"), py::arg("lon_min_deg"), py::arg("dlat_deg"),
             py::arg("dlon_deg"), py::arg("n_lat"), py::arg("n_lon"), py::arg("values_m"), init_doc(grid).c_str());

    grid.def_static(
        "from_text", [](py::object text) { return grid_or_raise(cg::from_text(arg_str(text, "text"))); },
        "from_text(text)\n--\n\n"
        "Parse a geoid grid from the documented whitespace-delimited text format:\n"
        "a six-field header `lat_min lon_min dlat dlon n_lat n_lon` followed by\n"
        "`n_lat * n_lon` undulation samples in metres. Raises `ValueError` on a\n"
        "malformed grid.",
        py::arg("text"));
    // The lambda's own reference to `data` keeps the bytes object alive while the core reads the
    // borrowed span.
    grid.def_static(
        "from_egm96_dac", [](py::object data) { return grid_or_raise(cg::from_egm96_dac(data_arg(data))); },
        "from_egm96_dac(data)\n--\n\nParse the NGA EGM96 `WW15MGH.DAC` binary grid from bytes.", py::arg("data"));
    grid.def_static(
        "from_proj_egm96_gtx", [](py::object data) { return grid_or_raise(cg::from_proj_egm96_gtx(data_arg(data))); },
        "from_proj_egm96_gtx(data)\n--\n\n"
        "Parse PROJ's public EGM96 15-arcminute `egm96_15.gtx` grid from bytes.\n"
        "Use `undulation_proj_rad` for PROJ-compatible interpolation.",
        py::arg("data"));
    grid.def_static(
        "from_egm2008_raster",
        [](py::object data, py::object spacing) {
            // The data is converted in its own statement, before the spacing, so a call with both
            // arguments wrong reports `data` first.
            const auto bytes = data_arg(data);
            return grid_or_raise(cg::from_egm2008_raster(bytes, geoid::spacing_arg(spacing, "spacing")));
        },
        "from_egm2008_raster(data, spacing)\n--\n\nParse an official full-global NGA EGM2008 interpolation raster.",
        py::arg("data"), py::arg("spacing"));
    grid.def_static(
        "from_egm2008_raster_window",
        [](py::object data, py::object window) {
            const auto bytes = data_arg(data);
            // The explicit return type matters: with a deduced one the lambda would return a copy
            // of the window. The object it refers to belongs to the Python `window`, which the
            // parameter holds until parsing is done.
            const auto& w = arg_convert("window", [&]() -> const cg::Egm2008RasterWindow& {
                return value_from_py<cg::Egm2008RasterWindow>(window, "Egm2008RasterWindow");
            });
            return grid_or_raise(cg::from_egm2008_raster_window(bytes, w));
        },
        "from_egm2008_raster_window(data, window)\n--\n\n"
        "Parse a full or cropped NGA EGM2008 interpolation raster window.",
        py::arg("data"), py::arg("window"));

    grid.def("undulation_deg", angles_method<&G::undulation_deg>("lat_deg", "lon_deg", Angles::Degrees),
             "undulation_deg($self, lat_deg, lon_deg)\n--\n\n"
             "Bilinearly interpolated undulation `N` (metres) at a geodetic position in\n"
             "degrees (latitude positive north, longitude positive east).",
             py::arg("lat_deg"), py::arg("lon_deg"));
    // The radian unit is what switches on the pole check in latitude_arg. The names passed here
    // are the ones used in error messages and should match the py::arg names below.
    grid.def("undulation_rad", angles_method<&G::undulation_rad>("lat_rad", "lon_rad", Angles::Radians),
             "undulation_rad($self, lat_rad, lon_rad)\n--\n\n"
             "Bilinearly interpolated undulation `N` (metres) at a geodetic position in\n"
             "radians (latitude positive north, longitude positive east).",
             py::arg("lat_rad"), py::arg("lon_rad"));
    // Bound directly and not through angles_method, because it takes a third argument and its core
    // call can fail. Its latitude does not pass through the pole check, so the core decides what
    // lies outside the grid.
    grid.def("undulation_proj_rad", &undulation_proj_rad,
             "undulation_proj_rad($self, lat_rad, lon_rad, arithmetic)\n--\n\n"
             "PROJ 9.3.0-compatible EGM96 vertical-grid interpolation in radians.\n"
             "The arithmetic recipe is required because reference PROJ builds may\n"
             "contract multiply-add operations differently. Invalid coordinates raise\n"
             "a typed `ProjVgridshiftError` subclass.",
             py::arg("lat_rad"), py::arg("lon_rad"), py::arg("arithmetic"));
    grid.def(
        "undulations_deg",
        [](const G& g, py::object points_deg) {
            // The grid is already at hand, so the callable only returns it. Without the explicit
            // reference type the lambda would return by value and copy the whole grid on each
            // call.
            return batch<&G::undulations_deg_into>(points_deg, "points_deg", Angles::Degrees, [&]() -> const G& { return g; });
        },
        "undulations_deg($self, points_deg)\n--\n\nBatch bilinear undulations for `(lat_deg, lon_deg)` rows.",
        py::arg("points_deg"));
    grid.def(
        "undulations_rad",
        [](const G& g, py::object points_rad) {
            return batch<&G::undulations_rad_into>(points_rad, "points_rad", Angles::Radians, [&]() -> const G& { return g; });
        },
        "undulations_rad($self, points_rad)\n--\n\nBatch bilinear undulations for `(lat_rad, lon_rad)` rows.",
        py::arg("points_rad"));
    grid.def("orthometric_height_deg",
             height_method<&G::orthometric_height_deg>("ellipsoidal_height_m", "lat_deg", "lon_deg", Angles::Degrees),
             "orthometric_height_deg($self, ellipsoidal_height_m, lat_deg, lon_deg)\n--\n\n"
             "Orthometric height using this grid and degree geodetic input.",
             py::arg("ellipsoidal_height_m"), py::arg("lat_deg"), py::arg("lon_deg"));
    // The two angles are handled as in the orthometric method; the core method and the name of the
    // height argument are what differ.
    grid.def("ellipsoidal_height_deg",
             height_method<&G::ellipsoidal_height_deg>("orthometric_height_m", "lat_deg", "lon_deg", Angles::Degrees),
             "ellipsoidal_height_deg($self, orthometric_height_m, lat_deg, lon_deg)\n--\n\n"
             "Ellipsoidal height using this grid and degree geodetic input.",
             py::arg("orthometric_height_m"), py::arg("lat_deg"), py::arg("lon_deg"));
    grid.def("orthometric_height_rad",
             height_method<&G::orthometric_height_rad>("ellipsoidal_height_m", "lat_rad", "lon_rad", Angles::Radians),
             "orthometric_height_rad($self, ellipsoidal_height_m, lat_rad, lon_rad)\n--\n\n"
             "Orthometric height using this grid and radian geodetic input.",
             py::arg("ellipsoidal_height_m"), py::arg("lat_rad"), py::arg("lon_rad"));
    grid.def("ellipsoidal_height_rad",
             height_method<&G::ellipsoidal_height_rad>("orthometric_height_m", "lat_rad", "lon_rad", Angles::Radians),
             "ellipsoidal_height_rad($self, orthometric_height_m, lat_rad, lon_rad)\n--\n\n"
             "Ellipsoidal height using this grid and radian geodetic input.",
             py::arg("orthometric_height_m"), py::arg("lat_rad"), py::arg("lon_rad"));
    // A fixed text, so printing a grid costs the same however many samples it holds.
    grid.def("__repr__", [](const G&) { return "GeoidGrid(...)"; });
}

// ------------------------------------------------------------------ module functions

// The scalar functions of one embedded grid, in radians.
template <const cg::GeoidGrid& (*Grid)()>
double grid_undulation(py::object lat_rad, py::object lon_rad) {
    // Converting the latitude first means that a refused one raises before the embedded grid is
    // reached. The longitude is converted after Grid() has run, since the object of a call is
    // evaluated before its arguments.
    const double lat = arg_latitude_rad(lat_rad, "lat_rad");
    return Grid().undulation_rad(lat, arg_f64(lon_rad, "lon_rad"));
}

template <const cg::GeoidGrid& (*Grid)()>
double grid_orthometric(py::object ellipsoidal_height_m, py::object lat_rad, py::object lon_rad) {
    // The height is converted first, to follow the signature, so a bad height is reported ahead of
    // a bad latitude.
    const double h = arg_f64(ellipsoidal_height_m, "ellipsoidal_height_m");
    const double lat = arg_latitude_rad(lat_rad, "lat_rad");
    return Grid().orthometric_height_rad(h, lat, arg_f64(lon_rad, "lon_rad"));
}

template <const cg::GeoidGrid& (*Grid)()>
double grid_ellipsoidal(py::object orthometric_height_m, py::object lat_rad, py::object lon_rad) {
    const double h = arg_f64(orthometric_height_m, "orthometric_height_m");
    const double lat = arg_latitude_rad(lat_rad, "lat_rad");
    return Grid().ellipsoidal_height_rad(h, lat, arg_f64(lon_rad, "lon_rad"));
}

template <const cg::GeoidGrid& (*Grid)()>
py::object grid_undulations_rad(py::object points_rad) {
    // Grid is passed uncalled; batch calls it once the points have been accepted.
    return batch<&cg::GeoidGrid::undulations_rad_into>(points_rad, "points_rad", Angles::Radians, Grid);
}

template <const cg::GeoidGrid& (*Grid)()>
py::object grid_undulations_deg(py::object points_deg) {
    // With the degree unit the rows are checked for shape and finiteness only, not for latitudes
    // beyond a pole.
    return batch<&cg::GeoidGrid::undulations_deg_into>(points_deg, "points_deg", Angles::Degrees, Grid);
}

void register_functions(py::module_& module) {
    // Each Python function is one of the templates above instantiated with a grid accessor, so the
    // functions for the two embedded grids check arguments and report errors alike.
    add_function(module, "geoid_undulation", &grid_undulation<&cg::builtin_grid>,
                 "geoid_undulation(lat_rad, lon_rad)\n--\n\n"
                 "Geoid undulation `N` (metres above the WGS84 ellipsoid) at a geodetic\n"
                 "position in radians, from the coarse built-in global grid.",
                 py::arg("lat_rad"), py::arg("lon_rad"));
    add_function(module, "geoid_undulations_rad", &grid_undulations_rad<&cg::builtin_grid>,
                 "geoid_undulations_rad(points_rad)\n--\n\n"
                 "Batch geoid undulations for `(lat_rad, lon_rad)` rows from the built-in grid.",
                 py::arg("points_rad"));
    add_function(module, "geoid_undulations_deg", &grid_undulations_deg<&cg::builtin_grid>,
                 "geoid_undulations_deg(points_deg)\n--\n\n"
                 "Batch geoid undulations for `(lat_deg, lon_deg)` rows from the built-in grid.",
                 py::arg("points_deg"));
    // With an ellipsoidal height of 100 m and an undulation of 30 m the result is 70 m. Passing 70
    // m to ellipsoidal_height_m at the same position leads back to 100 m.
    add_function(module, "orthometric_height_m", &grid_orthometric<&cg::builtin_grid>,
                 "orthometric_height_m(ellipsoidal_height_m, lat_rad, lon_rad)\n--\n\n"
                 "Orthometric height `H = h - N` (metres above mean sea level) from an\n"
                 "ellipsoidal height and a geodetic position in radians, using the built-in\n"
                 "grid's undulation.",
                 py::arg("ellipsoidal_height_m"), py::arg("lat_rad"), py::arg("lon_rad"));
    add_function(module, "ellipsoidal_height_m", &grid_ellipsoidal<&cg::builtin_grid>,
                 "ellipsoidal_height_m(orthometric_height_m, lat_rad, lon_rad)\n--\n\n"
                 "Ellipsoidal height `h = H + N` (metres above the WGS84 ellipsoid) from an\n"
                 "orthometric height and a geodetic position in radians, using the built-in\n"
                 "grid's undulation.",
                 py::arg("orthometric_height_m"), py::arg("lat_rad"), py::arg("lon_rad"));
    // From here on the same templates are used with the EGM96 accessor. A change to one of them
    // therefore affects both families of functions.
    add_function(module, "egm96_undulation", &grid_undulation<&cg::egm96_grid>,
                 "egm96_undulation(lat_rad, lon_rad)\n--\n\n"
                 "Geoid undulation `N` (metres above the WGS84 ellipsoid) at a geodetic\n"
                 "position in radians, from the embedded GENUINE EGM96 1-degree global grid.\n\n"
                 "Latitude positive north, longitude positive east, both radians. This is the\n"
                 "recommended zero-setup default for metre-class datum work: the bilinear lookup\n"
                 "tracks the full 15-arcminute EGM96 grid to ~0.4 m RMS. The coarse 30-degree\n"
                 "[`geoid_undulation`] is only a sanity-check fallback.",
                 py::arg("lat_rad"), py::arg("lon_rad"));
    add_function(module, "egm96_undulations_rad", &grid_undulations_rad<&cg::egm96_grid>,
                 "egm96_undulations_rad(points_rad)\n--\n\nBatch EGM96 undulations for `(lat_rad, lon_rad)` rows.",
                 py::arg("points_rad"));
    add_function(module, "egm96_undulations_deg", &grid_undulations_deg<&cg::egm96_grid>,
                 "egm96_undulations_deg(points_deg)\n--\n\nBatch EGM96 undulations for `(lat_deg, lon_deg)` rows.",
                 py::arg("points_deg"));
    add_function(module, "egm96_orthometric_height_m", &grid_orthometric<&cg::egm96_grid>,
                 "egm96_orthometric_height_m(ellipsoidal_height_m, lat_rad, lon_rad)\n--\n\n"
                 "Orthometric height `H = h - N` (metres above mean sea level) from an\n"
                 "ellipsoidal height and a geodetic position in radians, using the embedded\n"
                 "genuine EGM96 1-degree model.",
                 py::arg("ellipsoidal_height_m"), py::arg("lat_rad"), py::arg("lon_rad"));
    add_function(module, "egm96_ellipsoidal_height_m", &grid_ellipsoidal<&cg::egm96_grid>,
                 "egm96_ellipsoidal_height_m(orthometric_height_m, lat_rad, lon_rad)\n--\n\n"
                 "Ellipsoidal height `h = H + N` (metres above the WGS84 ellipsoid) from an\n"
                 "orthometric height and a geodetic position in radians, using the embedded\n"
                 "genuine EGM96 1-degree model.",
                 py::arg("orthometric_height_m"), py::arg("lat_rad"), py::arg("lon_rad"));
}

}  // namespace

void register_geoid(py::module_& module) {
    // The enumerations and the window class are added first, then GeoidGrid and then the
    // functions, which fixes the order in which the names enter the module.
    geoid::register_geoid_types(module);
    register_grid(module);
    register_functions(module);
}

}  // namespace veldrian::bind
