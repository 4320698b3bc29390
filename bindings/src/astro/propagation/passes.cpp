// `GroundStation`, the pass, look-angle and visibility results, and the
// ground-geometry methods of `Tle` (`find_passes`, `look_angles`,
// `visibility_series`, `ground_track`) of the `propagation` module.
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/passes/pass_search.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/latitude_args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/propagation/batch.hpp"
#include "astro/propagation/propagation.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace ps = veldrian_core::astro::passes;

// Entry i belongs to epoch i of the request. The epochs themselves are not kept, so a caller pairs
// the columns with the array it passed in.
struct LookAnglesObject {
    std::vector<ps::LookAngle> angles;
};

// `epochs`, `angles` and `visible` run in parallel, one entry per grid epoch. `passes` has a
// length of its own, since a pass is tied to the window and not to a grid epoch.
struct VisibilitySeriesObject {
    std::vector<std::int64_t> epochs;
    std::vector<ps::LookAngle> angles;
    std::vector<bool> visible;
    std::vector<ps::SatellitePass> passes;
};

// The member pointer is a template argument, so one body serves azimuth, elevation and range. It
// gathers one field from the array of structs into a newly made numpy array, so a change made to
// that array in Python never reaches the stored angles.
template <double ps::LookAngle::*Field>
py::object angle_column(const std::vector<ps::LookAngle>& angles) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(angles.size())});
    for (std::size_t i = 0; i < angles.size(); ++i) out.data[i] = angles[i].*Field;
    // `out.array` is a member of a local, which the language does not move by itself on return;
    // the explicit move hands over the reference instead of taking a second one.
    return std::move(out.array);
}

// The look angles of the Tle's satellite at the copied epochs, computed
// without the interpreter lock; SolveError with the core's text on failure.
std::vector<ps::LookAngle> look_angle_arc(const TleObject& self, const ps::GroundStation& station,
                                          const std::vector<ps::UtcInstant>& instants) {
    // The lambda captures by reference and runs without the lock, so it may touch only C++ data.
    // The callers keep the Python objects behind `self` and `station` alive until it returns.
    auto arc = interruptible_without_gil([&] { return ps::look_angle_arc(self.satellite, station, instants); });
    // The failure comes back as a value and is turned into an exception only here, after the lock
    // is held again.
    if (!arc) throw to_solve_err(arc.error().display());
    return std::move(*arc);
}

// The passes of the Tle's satellite over [start, end), searched without the
// interpreter lock; the caller has checked the window (`check_pass_window`).
// SolveError with the core's text on failure; storage the search cannot
// make is the MemoryError naming `call`.
std::vector<ps::SatellitePass> find_passes(const char* call, const TleObject& self, const ps::GroundStation& station,
                                           std::int64_t start, std::int64_t end, const ps::PassSearchConfig& config) {
    // The memory handler wraps the lock-free section from the outside. A failed allocation
    // therefore first leaves that section, which takes the lock back, and only then does the
    // handler raise the Python error.
    auto passes = naming_memory_errors(
        [&] {
            return interruptible_without_gil([&] {
                return ps::find_passes_for_satellite(self.satellite, station, ps::UtcInstant{start},
                                                     ps::UtcInstant{end}, config);
            });
        },
        [&] { raise_no_pass_search_storage(call); });
    if (!passes) throw to_solve_err(passes.error().display());
    return std::move(*passes);
}

// Each pass is copied into a Python object of its own, so the list stays valid after the vector or
// the series it came from is gone. The cast needs `SatellitePass` to be registered.
py::list pass_list(const std::vector<ps::SatellitePass>& passes) {
    py::list out;
    for (const ps::SatellitePass& p : passes) out.append(py::cast(p));
    return out;
}

// All arguments are converted first, in signature order, and only then compared with each other.
// With several bad arguments the caller hears of the first conversion failure before any complaint
// about the window or the step.
py::list tle_find_passes(const TleObject& self, py::object station_obj, py::object start_obj, py::object end_obj,
                         py::object mask_obj, py::object step_obj, py::object tolerance_obj) {
    const ps::GroundStation& station = station_arg(station_obj);
    const std::int64_t start = arg_i64(start_obj, "start_unix_us");
    const std::int64_t end = arg_i64(end_obj, "end_unix_us");
    // Braces evaluate their elements left to right, so mask, step and tolerance are read, and
    // fail, in signature order. Ordinary call parentheses would not promise that order.
    const ps::PassSearchConfig config{arg_f64(mask_obj, "elevation_mask_deg"), arg_f64(step_obj, "step_seconds"),
                                      arg_f64(tolerance_obj, "time_tolerance_s")};
    // An empty window is refused along with a reversed one: start 1000 with end 1000 raises.
    if (end <= start) throw py::value_error("end_unix_us must be after start_unix_us");
    if (config.coarse_step_seconds <= 0.0) throw py::value_error("step_seconds must be positive");
    // `find_passes` does not check the size of the window itself, so this call has to come before
    // it.
    check_pass_window(self.satellite, station, start, end, config, "end_unix_us");
    return pass_list(find_passes("Tle.find_passes", self, station, start, end, config));
}

// The epochs are copied into `instants` before the lock is released. The calculation then never
// reads the numpy buffer, which another Python thread could be writing to.
LookAnglesObject tle_look_angles(const TleObject& self, py::object station_obj, py::object epochs_obj) {
    const ps::GroundStation& station = station_arg(station_obj);
    const I64View1 view = i64_view1(epochs_obj, "epochs_unix_us");
    const auto instants = marshal::instants_from_unix_micros(view, false);
    return LookAnglesObject{look_angle_arc(self, station, instants)};
}

// The checks run from cheap to costly: conversion, ranges of the options, shape and order of the
// grid, then the sample budget. Angles and passes are computed only after all of them have passed.
VisibilitySeriesObject tle_visibility_series(const TleObject& self, py::object station_obj, py::object epochs_obj,
                                             py::object mask_obj, py::object step_obj, py::object tolerance_obj) {
    const ps::GroundStation& station = station_arg(station_obj);
    const I64View1 view = i64_view1(epochs_obj, "epochs_unix_us");
    const ps::PassSearchConfig config{arg_f64(mask_obj, "elevation_mask_deg"), arg_f64(step_obj, "step_seconds"),
                                      arg_f64(tolerance_obj, "time_tolerance_s")};
    // A NaN mask would make the comparison that fills `visible` false at every epoch, and the
    // result would look like a satellite that never rises.
    if (!std::isfinite(config.elevation_mask_deg)) throw py::value_error("elevation_mask_deg must be finite");
    // The condition states what is allowed and negates it, so NaN, infinity, zero and negative
    // steps all end in the same message.
    if (!(std::isfinite(config.coarse_step_seconds) && config.coarse_step_seconds > 0.0))
        throw py::value_error("step_seconds must be positive");
    if (!(std::isfinite(config.time_tolerance_seconds) && config.time_tolerance_seconds > 0.0))
        throw py::value_error("time_tolerance_s must be positive");
    const auto instants = marshal::instants_from_unix_micros(view, true);
    // The first and last epochs become the search window, so two are needed. The check also guards
    // `front()` and `back()` below, which are undefined on an empty vector.
    if (instants.size() < 2) throw py::value_error("epochs_unix_us must contain at least two samples");
    // The loop starts at 1 because each epoch is compared with the one before it. For 10, 20, 20
    // it raises at i = 2. With at least two samples this also proves that the window's end lies
    // after its start, which `tle_find_passes` has to test separately.
    for (std::size_t i = 1; i < instants.size(); ++i) {
        if (!(instants[i] > instants[i - 1])) throw py::value_error("epochs_unix_us must be strictly increasing");
    }
    // This comes before the look angles so that an oversized grid fails without any computing. The
    // window is taken from the grid here, so the message names the grid argument.
    check_pass_window(self.satellite, station, instants.front().unix_us, instants.back().unix_us, config,
                      "epochs_unix_us");
    VisibilitySeriesObject out;
    out.angles = look_angle_arc(self, station, instants);
    // The search steps by `step_seconds` and not by the grid, so `passes` can hold a pass that
    // `visible` does not show. With grid epochs at 0 s and 3600 s and a pass from 1000 s to 1600
    // s, both flags are false, yet a 30 s step samples the pass many times.
    out.passes =
        find_passes("Tle.visibility_series", self, station, instants.front().unix_us, instants.back().unix_us, config);
    out.epochs.reserve(instants.size());
    out.visible.reserve(instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i) {
        out.epochs.push_back(instants[i].unix_us);
        // The mask is inclusive: with a mask of 10.0 an elevation of exactly 10.0 counts as
        // visible. Indexing `angles` by i relies on one angle per instant, in the same order.
        out.visible.push_back(out.angles[i].elevation_deg >= config.elevation_mask_deg);
    }
    return out;
}

// Memory can run out at two stages with different causes, and each has its own handler: first the
// points computed without the lock, then the Python list built from them with the lock held.
py::list tle_ground_track(const TleObject& self, py::object epochs_obj) {
    const char* call = "Tle.ground_track";
    const I64View1 view = i64_view1(epochs_obj, "epochs_unix_us");
    const auto instants = fleet_instants(call, view);
    auto track = naming_memory_errors(
        [&] { return interruptible_without_gil([&] { return ps::ground_track(self.satellite, instants); }); },
        [&] {
            // The number of epochs and the size of one point go into the error, as together they
            // decide how much storage the track needs.
            raise_too_many_items(call, {{instants.size(), "epochs"}}, sizeof(veldrian_core::frame::Wgs84Geodetic));
        });
    if (!track) throw to_solve_err(track.error().display());
    return naming_memory_errors(
        [&] {
            return new_list(track->size(), [&](std::size_t i) {
                const auto& g = (*track)[i];
                // The core's point is repacked into the binding's own type with its units
                // unchanged: radians for the angles, metres for the height.
                return py::cast(PyWgs84Geodetic{g.lat_rad, g.lon_rad, g.height_m});
            });
        },
        [&] { raise_no_result_objects(call); });
}

// The instants are whole microseconds and print exactly, but the elevation is cut to four
// decimals: 45.123456 reads 45.1235. The text is for display and should not be parsed to recover
// the value.
std::string pass_repr(const ps::SatellitePass& p) {
    return fmt::format("SatellitePass(aos_unix_us={}, los_unix_us={}, culmination_unix_us={}, max_elevation_deg={})",
                       p.aos_unix_us.unix_us, p.los_unix_us.unix_us, p.culmination_unix_us.unix_us,
                       fixed(p.max_elevation_deg, 4));
}

}  // namespace

// `window_argument` is the name the user knows the window by, so one check can serve calls that
// take the window in different forms.
void check_pass_window(const veldrian_core::astro::sgp4::Satellite& satellite, const ps::GroundStation& station,
                       std::int64_t start, std::int64_t end, const ps::PassSearchConfig& config,
                       const char* window_argument) {
    const auto extent = ps::pass_search_extent(satellite, station, ps::UtcInstant{start}, ps::UtcInstant{end}, config);
    // When no extent can be worked out the check lets the call go on, leaving any failure to the
    // operation that follows. The limit is inclusive. A year of 31,536,000 s takes about 1,051,200
    // samples at a 30 s step, but about 3,153,600 at 10 s.
    if (!extent || extent->samples <= kMaxPassSearchSamples) return;
    // The step in the message is the one the search would use, which can be shorter than the one
    // requested. It is held in microseconds, so 30,000,000 prints as 30.
    throw py::value_error(fmt::format(
        "{}: a pass search samples the elevation every {} s here, {} times over this window; the limit is {} "
        "samples per search",
        window_argument, plain(static_cast<double>(extent->step_us) / 1e6), extent->samples, kMaxPassSearchSamples));
}

const ps::GroundStation& station_arg(py::handle obj) {
    // The lambda must spell out its reference return type. Without it the type would be deduced as
    // a plain `GroundStation`, and the function would return a reference to a temporary copy.
    return arg_convert("station", [&]() -> const ps::GroundStation& {
        return value_from_py<ps::GroundStation>(obj, "GroundStation");
    });
}

// The vector is taken by value and moved through into the Python object, so a caller that passes
// an rvalue pays for no copy of the angles. `LookAngles` must be registered before the first call.
py::object make_look_angles(std::vector<ps::LookAngle> angles) { return py::cast(LookAnglesObject{std::move(angles)}); }

void add_ground_station(py::module_& module) {
    using G = ps::GroundStation;
    auto cls = add_class<G>(module, "GroundStation",
                            "GroundStation(latitude_deg, longitude_deg, altitude_m=0.0)\n--\n\n"
                            "A ground observer on the WGS84 ellipsoid: geodetic latitude and longitude in\n"
                            "degrees, ellipsoidal height in metres. A latitude beyond a pole is refused here;\n"
                            "the rest is checked by each operation that uses the station.",
                            py::is_final());
    // The parameters are plain objects so that the readers can do the conversion and name the
    // argument that failed. Only the latitude goes through a reader with a range check.
    cls.def(py::init([](py::object lat, py::object lon, py::object alt) {
                return G{arg_latitude_deg(lat, "latitude_deg"), arg_f64(lon, "longitude_deg"), arg_f64(alt, "altitude_m")};
            }),
            init_doc(cls).c_str(), py::arg("latitude_deg"),
            py::arg("longitude_deg"), py::arg("altitude_m") = 0.0);
    // The properties have no setters. Searches read the station by reference without the
    // interpreter lock, so a setter would let another thread change it in the middle of one.
    cls.def_property_readonly("latitude_deg", [](const G& g) { return g.latitude_deg; });
    cls.def_property_readonly("longitude_deg", [](const G& g) { return g.longitude_deg; });
    cls.def_property_readonly("altitude_m", [](const G& g) { return g.altitude_m; });
    cls.def("__repr__", [](const G& g) {
        return fmt::format("GroundStation(latitude_deg={}, longitude_deg={}, altitude_m={})", plain(g.latitude_deg),
                           plain(g.longitude_deg), plain(g.altitude_m));
    });
}

void add_satellite_pass(py::module_& module) {
    using P = ps::SatellitePass;
    auto cls = add_class<P>(module, "SatellitePass",
                            "One pass of a satellite above the elevation mask: acquisition, loss and\n"
                            "culmination as Unix microseconds UTC, and the elevation at culmination.",
                            py::is_final());
    // Python code cannot create a pass; instances come from C++ results, as in `pass_list`.
    no_constructor(cls);
    // The helper takes a function that finds the pass inside the bound object. Here the object is
    // the pass itself, and the explicit reference return avoids copying it on each property read.
    def_pass_properties(cls, [](const P& p) -> const P& { return p; });
    cls.def("__repr__", &pass_repr);
}

void add_look_angles(py::module_& module) {
    using L = LookAnglesObject;
    auto cls = add_class<L>(module, "LookAngles",
                            "Azimuth, elevation and slant range of one satellite from one station, one entry\n"
                            "per requested epoch.",
                            py::is_final());
    no_constructor(cls);
    // Each read of a column builds a new array, so code that uses one in a loop should read the
    // property once and keep the result.
    cls.def_property_readonly(
        "azimuth_deg", [](const L& l) { return angle_column<&ps::LookAngle::azimuth_deg>(l.angles); },
        "Azimuth in degrees, clockwise from north, as a numpy array `(n_epochs,)`.");
    cls.def_property_readonly(
        "elevation_deg", [](const L& l) { return angle_column<&ps::LookAngle::elevation_deg>(l.angles); },
        "Elevation in degrees above the horizon, as a numpy array `(n_epochs,)`.");
    cls.def_property_readonly(
        "range_km", [](const L& l) { return angle_column<&ps::LookAngle::range_km>(l.angles); },
        "Slant range in kilometres, as a numpy array `(n_epochs,)`.");
    cls.def_property_readonly(
        "epoch_count", [](const L& l) { return l.angles.size(); }, "The number of epochs.");
    cls.def("__len__", [](const L& l) { return l.angles.size(); });
    cls.def("__repr__", [](const L& l) { return fmt::format("LookAngles(epoch_count={})", l.angles.size()); });
}

void add_visibility_series(py::module_& module) {
    using V = VisibilitySeriesObject;
    auto cls = add_class<V>(module, "VisibilitySeries",
                            "Look angles and visibility of one satellite from one station over an epoch\n"
                            "grid, with the passes found over the grid's window.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "epoch_unix_us",
        [](const V& v) {
            // The epochs are copied out for the same reason as the angle columns: the array must
            // not alias storage owned by the series.
            NewI64Array out = new_i64_array({static_cast<std::ptrdiff_t>(v.epochs.size())});
            std::copy(v.epochs.begin(), v.epochs.end(), out.data);
            return std::move(out.array);
        },
        "The epoch grid, unix microseconds UTC, shape `(n_epochs,)`.");
    cls.def_property_readonly(
        "azimuth_deg", [](const V& v) { return angle_column<&ps::LookAngle::azimuth_deg>(v.angles); },
        "Azimuth in degrees, clockwise from north, as a numpy array `(n_epochs,)`.");
    cls.def_property_readonly(
        "elevation_deg", [](const V& v) { return angle_column<&ps::LookAngle::elevation_deg>(v.angles); },
        "Elevation in degrees above the horizon, as a numpy array `(n_epochs,)`.");
    cls.def_property_readonly(
        "range_km", [](const V& v) { return angle_column<&ps::LookAngle::range_km>(v.angles); },
        "Slant range in kilometres, as a numpy array `(n_epochs,)`.");
    cls.def_property_readonly(
        "visible",
        [](const V& v) {
            NewBoolArray out = new_bool_array({static_cast<std::ptrdiff_t>(v.visible.size())});
            // `std::vector<bool>` packs its flags into bits and has no array of `bool` to copy
            // from as a block, so the flags are written one at a time.
            for (std::size_t i = 0; i < v.visible.size(); ++i) out.data[i] = v.visible[i];
            return std::move(out.array);
        },
        "Boolean visibility mask, shape `(n_epochs,)`.");
    // Each read makes a new list with new pass objects, so appending to it leaves the series and
    // `pass_count` as they were.
    cls.def_property_readonly(
        "passes", [](const V& v) { return pass_list(v.passes); },
        "The passes found over the epoch-grid window, in time order.");
    cls.def_property_readonly(
        "epoch_count", [](const V& v) { return v.epochs.size(); }, "The number of epochs.");
    cls.def_property_readonly(
        "pass_count", [](const V& v) { return v.passes.size(); }, "Number of passes found over the epoch-grid window.");
    cls.def("__len__", [](const V& v) { return v.epochs.size(); });
    cls.def("__repr__", [](const V& v) {
        return fmt::format("VisibilitySeries(epoch_count={}, pass_count={})", v.epochs.size(), v.passes.size());
    });
}

void add_tle_ground_methods(py::class_<TleObject>& cls) {
    // The defaults appear twice, in the signature text and in the `py::arg` values that take
    // effect, and the two must be changed together. The sample limit is also written out as a
    // number here and under `visibility_series`, while the check reads `kMaxPassSearchSamples`.
    cls.def("find_passes", &tle_find_passes,
            "find_passes($self, station, start_unix_us, end_unix_us, *, elevation_mask_deg=0.0, step_seconds=30.0, "
            "time_tolerance_s=1.0e-3)\n--\n\n"
            "The passes over `station` (a `GroundStation`) between two Unix-microsecond UTC\n"
            "instants, as a list of `SatellitePass` in time order.\n\n"
            "The elevation is sampled every `step_seconds` (shortened to the orbit), each\n"
            "crossing of `elevation_mask_deg` is refined to `time_tolerance_s` and then to the\n"
            "microsecond, and the culmination is the zero of the elevation rate. A pass under\n"
            "way at the start begins at the start; one not over by the end is left out. UT1\n"
            "outside its table raises `SolveError`.\n\n"
            "A window that needs more than 2,500,000 elevation samples (a little over a year of\n"
            "the lowest orbits, far less with a mask near 90 degrees) raises `ValueError` naming\n"
            "`end_unix_us` before any search. The search runs without the interpreter lock, so\n"
            "other threads go on, and Ctrl-C stops it with KeyboardInterrupt.",
            py::arg("station"), py::arg("start_unix_us"), py::arg("end_unix_us"), py::kw_only(),
            py::arg("elevation_mask_deg") = 0.0, py::arg("step_seconds") = 30.0,
            py::arg("time_tolerance_s") = 1.0e-3);
    cls.def("look_angles", &tle_look_angles,
            "look_angles($self, station, epochs_unix_us)\n--\n\n"
            "Azimuth, elevation (degrees) and slant range (km) from `station` at each epoch of a\n"
            "one-dimensional `int64` array of Unix microseconds, as `LookAngles`. The first\n"
            "epoch that fails raises `SolveError`.",
            py::arg("station"), py::arg("epochs_unix_us"));
    // The three search options repeat the names and defaults of `find_passes`, so that both
    // methods find the same passes over the same window unless told otherwise.
    cls.def("visibility_series", &tle_visibility_series,
            "visibility_series($self, station, epochs_unix_us, *, elevation_mask_deg=0.0, step_seconds=30.0, "
            "time_tolerance_s=1.0e-3)\n--\n\n"
            "Look angles at each epoch of a strictly increasing grid (at least two epochs), the\n"
            "epochs at or above the mask, and the passes between the first and last epoch\n"
            "(searched densely, as `find_passes`), as `VisibilitySeries`. A grid whose span needs\n"
            "more than 2,500,000 elevation samples raises `ValueError` naming `epochs_unix_us`\n"
            "before any look angle.",
            py::arg("station"), py::arg("epochs_unix_us"), py::kw_only(), py::arg("elevation_mask_deg") = 0.0,
            py::arg("step_seconds") = 30.0, py::arg("time_tolerance_s") = 1.0e-3);
    cls.def("ground_track", &tle_ground_track,
            "ground_track($self, epochs_unix_us)\n--\n\n"
            "The sub-satellite points at each epoch as a list of `Wgs84Geodetic` (latitude and\n"
            "longitude in radians, height in metres).",
            py::arg("epochs_unix_us"));
}

}  // namespace veldrian::bind::propagation
