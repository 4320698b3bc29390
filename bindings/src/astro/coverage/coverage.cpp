// The `coverage` binding module: the [satellite][station] look-angle grid of
// a fleet of element sets at one epoch (`coverage_look_angles`) and its
// reductions (`CoverageGrid`). Failed cells are data: NaN in the arrays,
// never visible, and their errors as plain dictionaries on request.
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/coverage/coverage.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "astro/pass_error_detail.hpp"
#include "astro/propagation/batch.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace cv = veldrian_core::astro::coverage;
namespace ps = veldrian_core::astro::passes;

// Computes a look-angle grid for a fleet of element sets against a list of stations at one
// instant, and hands it to Python as a read-only object. `coverage_look_angles` converts the
// Python arguments, runs the core computation without the GIL and stores the result here with both
// dimensions. The class methods then work from that stored grid: the angle getters copy one field
// into a new numpy array, and the reductions pass the grid to the core and turn its answer into
// Python lists. The dimensions are kept apart from the grid because a grid without rows cannot
// tell how many stations were asked for.
struct CoverageGridObject {
    cv::Grid grid;
    std::size_t n_satellites = 0;
    std::size_t n_stations = 0;
};

// Arguments are converted in signature order, so with several bad ones the error names the first.
// These conversions touch Python objects and therefore have to finish before the GIL is released.
CoverageGridObject coverage_look_angles(py::object tles_obj, py::object stations_obj, py::object epoch_obj) {
    const auto satellites = propagation::satellites_from_tles(tles_obj, "tles");
    const auto stations = arg_list<ps::GroundStation>(stations_obj, "stations", [](py::handle item) {
        return value_from_py<ps::GroundStation>(item, "GroundStation");
    });
    const std::int64_t epoch = arg_i64(epoch_obj, "epoch_unix_us");
    CoverageGridObject out;
    // The lambda works on C++ values only, since no Python object may be touched while the GIL is
    // released. Its captures are locals of this function, which outlive the call.
    out.grid =
        interruptible_without_gil([&] { return cv::look_angles_batch(satellites, stations, ps::UtcInstant{epoch}); });
    // Taken from the inputs, not from the grid: with 0 satellites and 3 stations the grid has no
    // rows, yet the arrays still get the shape (0, 3).
    out.n_satellites = satellites.size();
    out.n_stations = stations.size();
    return out;
}

// The field is a template parameter, so each instantiation is an ordinary function whose address
// can be given to `def`. A call builds a new array, and changes made to it in Python do not reach
// the stored grid.
template <double ps::LookAngle::*Field>
py::object grid_column(const CoverageGridObject& g) {
    NewF64Array out =
        new_f64_array({static_cast<std::ptrdiff_t>(g.n_satellites), static_cast<std::ptrdiff_t>(g.n_stations)});
    // NaN goes in everywhere first, so the loop below only has to write the cells that succeeded
    // and a failed cell needs no branch of its own.
    std::fill(out.data, out.data + g.n_satellites * g.n_stations, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < g.grid.size(); ++i) {
        for (std::size_t j = 0; j < g.grid[i].size(); ++j) {
            // A cell tests true when it holds a look angle. The array is row-major with one row
            // per satellite: with 3 stations, satellite 1 and station 2 land at 1 * 3 + 2 = 5.
            if (g.grid[i][j]) out.data[i * g.n_stations + j] = (*g.grid[i][j]).*Field;
        }
    }
    // `out.array` is a member of a local, which a return statement does not move by itself, hence
    // the explicit move.
    return std::move(out.array);
}

// A non-negative integer index; a negative one is the argument error.
std::uint64_t cell_index(py::handle obj, const char* name) {
    // Read as signed so that -1 is reported with the message below instead of wrapping to a huge
    // index that would look merely out of range.
    const std::int64_t index = arg_i64(obj, name);
    if (index < 0) raise_argument_error(name, "expected a non-negative integer");
    return static_cast<std::uint64_t>(index);
}

constexpr const char* kGridDoc =
    "A `[satellite][station]` look-angle grid for one epoch.\n\n"
    "Each cell is the topocentric look angle of one satellite from one station, or a\n"
    "failure, which the angle arrays show as NaN and `cell_error` returns as a\n"
    "dictionary. The visibility reductions are computed by the core.";

}  // namespace

// The class is added before the function that returns it; pybind11 needs the type registered to
// convert a returned grid.
void register_coverage(py::module_& module) {
    using G = CoverageGridObject;
    auto cls = add_class<G>(module, "CoverageGrid", kGridDoc, py::is_final());
    // Python code gets its grids from `coverage_look_angles`; there is no way to build one with
    // dimensions that disagree with its cells.
    no_constructor(cls);
    cls.def_property_readonly(
        "n_satellites", [](const G& g) { return g.n_satellites; }, "Number of element sets (rows).");
    cls.def_property_readonly(
        "n_stations", [](const G& g) { return g.n_stations; }, "Number of stations (columns).");
    cls.def("azimuth_deg", &grid_column<&ps::LookAngle::azimuth_deg>,
            "azimuth_deg($self)\n--\n\nAzimuths in degrees, shape `(n_satellites, n_stations)`, NaN in failed cells.");
    cls.def("elevation_deg", &grid_column<&ps::LookAngle::elevation_deg>,
            "elevation_deg($self)\n--\n\n"
            "Elevations in degrees, shape `(n_satellites, n_stations)`, NaN in failed cells.");
    cls.def("range_km", &grid_column<&ps::LookAngle::range_km>,
            "range_km($self)\n--\n\n"
            "Slant ranges in kilometres, shape `(n_satellites, n_stations)`, NaN in failed cells.");
    cls.def(
        "visible_mask",
        [](const G& g, py::object min_obj) {
            const double min = arg_f64(min_obj, "min_elevation_deg");
            py::list out;
            // The result is a list of lists of plain bools, indexed [satellite][station] like the
            // grid, not a numpy array.
            for (const auto& row : cv::visible_mask(g.grid, min)) {
                py::list flags;
                for (const bool f : row) flags.append(py::bool_(f));
                out.append(std::move(flags));
            }
            return out;
        },
        "visible_mask($self, min_elevation_deg)\n--\n\n"
        "Per satellite, per station: whether the cell holds a look angle at or above\n"
        "`min_elevation_deg`.",
        py::arg("min_elevation_deg"));
    cls.def(
        "access_counts",
        [](const G& g, py::object min_obj) {
            const double min = arg_f64(min_obj, "min_elevation_deg");
            py::list out;
            for (const std::size_t n : cv::access_counts(g.grid, min)) out.append(py::int_(n));
            return out;
        },
        "access_counts($self, min_elevation_deg)\n--\n\n"
        "Per station: the number of satellites at or above `min_elevation_deg`.",
        py::arg("min_elevation_deg"));
    cls.def(
        "max_elevation",
        [](const G& g) {
            py::list out;
            for (const auto& e : cv::max_elevation(g.grid)) {
                // Both branches are wrapped as `py::object` because a conditional expression needs
                // one common type, and `float_` and `none` do not share one otherwise.
                out.append(e ? py::object(py::float_(*e)) : py::object(py::none()));
            }
            return out;
        },
        "max_elevation($self)\n--\n\n"
        "Per station: the highest elevation in degrees over the satellites, or None when no\n"
        "cell of the station succeeded.");
    cls.def(
        "cell_error",
        [](const G& g, py::object sat_obj, py::object station_obj) -> py::object {
            const std::uint64_t i = cell_index(sat_obj, "satellite_index");
            const std::uint64_t j = cell_index(station_obj, "station_index");
            // The order of the tests matters: the row index is checked before the row is read, and
            // the column index before the cell is. In a grid of 2 by 3, (2, 0) and (0, 3) give
            // None, as a successful cell does, while (-1, 0) has already raised in `cell_index`.
            if (i >= g.grid.size() || j >= g.grid[i].size() || g.grid[i][j]) return py::none();
            return look_angle_error_detail(g.grid[i][j].error());
        },
        "cell_error($self, satellite_index, station_index)\n--\n\n"
        "The failure of one cell as {\"kind\": ..., \"fields\": {...}}, or None when the cell\n"
        "succeeded or an index is out of range.",
        py::arg("satellite_index"), py::arg("station_index"));
    cls.def("__repr__", [](const G& g) {
        return fmt::format("CoverageGrid(n_satellites={}, n_stations={})", g.n_satellites, g.n_stations);
    });

    add_function(module, "coverage_look_angles", &coverage_look_angles,
                 "coverage_look_angles(tles, stations, epoch_unix_us)\n--\n\n"
                 "Compute the `[satellite][station]` look-angle grid at one epoch.\n\n"
                 "`tles` is a sequence of `Tle`, `stations` a sequence of `GroundStation` and\n"
                 "`epoch_unix_us` an integer of Unix microseconds UTC. Each cell is computed under\n"
                 "the strict UT1 policy; a failing cell does not stop the grid.",
                 py::arg("tles"), py::arg("stations"), py::arg("epoch_unix_us"));
}

}  // namespace veldrian::bind
