// `Constellation`, a fleet of SGP4 satellites copied once from `Tle`
// objects, and its result classes `VisibleSatellite`, `GroundTrack` and
// `FleetPass`, of the `propagation` module.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/passes/batch.hpp"
#include "astro/passes/pass_search.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/pass_error_detail.hpp"
#include "astro/propagation/propagation.hpp"
#include "astro/propagation/batch.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;

// The two vectors run in parallel: entry i of both belongs to the satellite reported as
// `satellite_index` i. constellation_new fills them together, and the methods below take the
// object by const reference, so computations can read the satellites through a span while the
// interpreter lock is released. Code that adds or removes a satellite must change both vectors at
// the same index.
struct ConstellationObject {
    std::vector<sgp4::Satellite> satellites;
    std::vector<std::string> catalog_numbers;
};

// Holds its own copy of the pass, so it outlives the search outcomes it came from. The index is
// the satellite's place in the fleet, not the pass's place in the returned list.
struct FleetPassObject {
    ps::SatellitePass pass;
    std::size_t satellite_index = 0;
};

// Points stay in the core's units and are converted each time a column is read. An empty vector is
// how `ground_tracks` hands out a satellite whose track failed; the error itself is not kept here.
struct GroundTrackObject {
    GroundTrackPoints points;  // radians and metres
};

// A column of a track in the units the results report.
template <double veldrian_core::frame::Wgs84Geodetic::*Field, double (*Unit)(double)>
py::object track_column(const GroundTrackObject& g) {
    // The field and its converter are template arguments, so each instantiation is a plain
    // function whose address can serve as a property getter. Every read converts the whole column
    // again into a new array. A track without points skips the loop and gives an array of length
    // 0.
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(g.points.size())});
    for (std::size_t i = 0; i < g.points.size(); ++i) out.data[i] = Unit(g.points[i].*Field);
    // `out.array` is a member of a local, which a return statement does not move by itself;
    // without std::move it would be copied.
    return std::move(out.array);
}

// The result objects of a fleet call, one per outcome.
template <typename Outcome, typename Make>
py::list result_objects(const char* call, std::vector<Outcome>& outcomes, Make&& make) {
    // `outcomes` is taken by non-const reference because `make` may move the arcs out of it:
    // callers must treat the vector as spent afterwards. `make` runs with the lock held, once per
    // outcome and in order, so list entry i is always satellite i's.
    return naming_memory_errors(
        [&] {
            // The list starts at its full length with empty slots. If `make` throws halfway, `out`
            // releases the partly filled list, which Python permits while slots are still null.
            auto out = made<py::list>(PyList_New(static_cast<Py_ssize_t>(outcomes.size())));
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                // PyList_SET_ITEM takes over the reference, hence release(): without it the object
                // would be released twice. It also does not free what the slot held before, so it
                // suits only a fresh list.
                PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), make(outcomes[i]).release().ptr());
            }
            return out;
        },
        [&] { raise_no_result_objects(call); });
}

// `value` and `error` are borrowed handles, which the caller must keep alive during the call. The
// index object is a temporary that lives until the end of the return statement, long enough for
// new_dict to read it.
py::dict outcome_entry(std::size_t index, py::handle value, py::handle error) {
    return new_dict({{"satellite_index", made(PyLong_FromSize_t(index))}, {"value", value}, {"error", error}});
}

// Appends `item` to `list` through the C API, which reports the memory it
// could not get as MemoryError.
void append(const py::list& list, const py::object& item) {
    // PyList_Append takes a reference of its own, unlike PyList_SET_ITEM above, so `item` must not
    // be released here.
    if (PyList_Append(list.ptr(), item.ptr()) != 0) throw py::error_already_set();
}

// The epochs are copied into core instants while the lock is held, so the later computation needs
// nothing from the caller's array.
std::vector<ps::UtcInstant> epochs_arg(const char* call, py::handle obj) {
    return fleet_instants(call, i64_view1(obj, "epochs_unix_us"));
}

// Works in two passes: the whole sequence is first checked and gathered as pointers, then the
// satellites are cloned. An item that is not a `Tle` therefore ends the call before any cloning.
// Duplicates are kept, each with its own index.
ConstellationObject constellation_new(py::object satellites) {
    ConstellationObject out;
    // These pointers are borrowed from the `Tle` objects and serve only within this function;
    // nothing in the result refers to them.
    const auto tles = arg_list<const TleObject*>(
        satellites, "satellites", [](py::handle item) { return &value_from_py<TleObject>(item, "Tle"); });
    out.satellites.reserve(tles.size());
    out.catalog_numbers.reserve(tles.size());
    for (const TleObject* t : tles) {
        // clone() gives the fleet a satellite of its own, so the `Tle` objects may go away once
        // the constructor returns.
        out.satellites.push_back(t->satellite.clone());
        out.catalog_numbers.push_back(t->parsed.elements.catalog_number);
    }
    return out;
}

// All or nothing: the first failing satellite raises and no partial batch is returned, whereas
// look_angle_arcs keeps the other satellites' results. The `false` selects the serial path instead
// of the worker pool.
py::object constellation_propagate(const ConstellationObject& self, py::object epochs_obj) {
    const char* call = "Constellation.propagate";
    const auto instants = epochs_arg(call, epochs_obj);
    return make_batch_propagation(call, propagate_batch_body(call, self.satellites, instants, false));
}

// The result is ordered by elevation and leaves satellites out, so a place in the list is not a
// fleet index. The catalog number is the only identity an entry carries; two satellites sharing a
// number cannot be told apart by it.
py::list constellation_visible(const ConstellationObject& self, py::object station_obj, py::object epoch_obj,
                               py::object min_elevation_obj) {
    const ps::GroundStation station = station_arg(station_obj);
    const std::int64_t epoch = arg_i64(epoch_obj, "epoch_unix_us");
    const double min_elevation = arg_f64(min_elevation_obj, "min_elevation_deg");
    // Satellites and numbers go in as two separate lists matched by position, which relies on
    // their equal length and order in ConstellationObject.
    auto visible =
        ps::visible_from_satellites(self.satellites, self.catalog_numbers, station, ps::UtcInstant{epoch}, min_elevation);
    if (!visible) throw to_solve_err(visible.error().display());
    py::list out;
    // Each entry is moved into its Python object, so `visible` must not be read after this loop.
    for (auto& v : *visible) out.append(py::cast(std::move(v)));
    return out;
}

py::list constellation_look_angle_arcs(const ConstellationObject& self, py::object station_obj,
                                       py::object epochs_obj) {
    const char* call = "Constellation.look_angle_arcs";
    const ps::GroundStation station = station_arg(station_obj);
    const auto instants = epochs_arg(call, epochs_obj);
    auto outcomes = look_angle_arcs_body(call, self.satellites, station, instants);
    // A station or UT1 refusal is the call's fault, not a satellite's: it
    // raises rather than leaving every arc empty.
    for (const auto& o : outcomes) {
        // The whole vector is checked before any Python object is made. Errors belonging to one
        // satellite pass through here and become empty arcs below. An empty fleet has no outcomes,
        // so nothing is raised at this point.
        if (!o && is_shared_look_angle_failure(o.error())) throw to_solve_err(o.error().display());
    }
    return result_objects(call, outcomes, [](ps::LookAngleArcOutcome& o) {
        // Moves a good arc out of its outcome and replaces a failed one by an empty arc, which
        // keeps the indexes aligned. In a fleet of three where satellite 1 fails, the list still
        // has three entries and entry 1 has length 0.
        return make_look_angles(o ? std::move(*o) : std::vector<ps::LookAngle>{});
    });
}

py::list constellation_look_angle_arcs_detailed(const ConstellationObject& self, py::object station_obj,
                                                py::object epochs_obj) {
    const char* call = "Constellation.look_angle_arcs_detailed";
    const ps::GroundStation station = station_arg(station_obj);
    const auto instants = epochs_arg(call, epochs_obj);
    // The outcomes and their dictionaries are made inside the shared body; `call` goes along so
    // that a MemoryError names this method.
    return look_angle_arcs_detailed_body(call, self.satellites, station, instants);
}

py::list constellation_ground_tracks(const ConstellationObject& self, py::object epochs_obj) {
    const char* call = "Constellation.ground_tracks";
    const auto instants = epochs_arg(call, epochs_obj);
    auto tracks = ground_tracks_body(call, self.satellites, instants);
    // Without this check a refusal that meets every satellite would come back as a list of empty
    // tracks, looking like separate failures.
    for (const auto& t : tracks) {
        if (!t && is_shared_look_angle_failure(t.error())) throw to_solve_err(t.error().display());
    }
    return result_objects(call, tracks, [](GroundTrackOutcome& t) {
        // The points are moved without conversion, still in radians and metres; track_column
        // converts them when a property is read.
        return py::cast(GroundTrackObject{t ? std::move(*t) : GroundTrackPoints{}});
    });
}

py::list constellation_ground_tracks_detailed(const ConstellationObject& self, py::object epochs_obj) {
    const char* call = "Constellation.ground_tracks_detailed";
    const auto instants = epochs_arg(call, epochs_obj);
    return ground_tracks_detailed_body(call, self.satellites, instants);
}

using PassOutcome = std::expected<std::vector<ps::SatellitePass>, ps::PassError>;

// The arguments of `passes` and `passes_detailed`, their two binding checks,
// then one search per satellite in fleet order (sharing the coarse grid's
// frames). Storage the search cannot make is the MemoryError naming `call`.
std::vector<PassOutcome> search_passes(const char* call, const ConstellationObject& self, py::object station_obj,
                                       py::object start_obj, py::object end_obj, py::object mask_obj,
                                       py::object step_obj, py::object tolerance_obj) {
    // Arguments are converted in signature order, all of them before the range checks, so a value
    // of the wrong type is reported ahead of an impossible window.
    const ps::GroundStation station = station_arg(station_obj);
    const std::int64_t start = arg_i64(start_obj, "start_unix_us");
    const std::int64_t end = arg_i64(end_obj, "end_unix_us");
    const ps::PassSearchConfig config{arg_f64(mask_obj, "elevation_mask_deg"), arg_f64(step_obj, "step_seconds"),
                                      arg_f64(tolerance_obj, "time_tolerance_s")};
    // An empty window is refused as well as a reversed one: start 1000 with end 1000 raises, while
    // end 1001 goes on to the next checks.
    if (end <= start) throw py::value_error("end_unix_us must be after start_unix_us");
    if (config.coarse_step_seconds <= 0.0) throw py::value_error("step_seconds must be positive");
    // The sample limit applies per satellite, so the whole fleet is checked before the first
    // search and one satellite over it refuses the call. For scale, sampling every 30 s takes
    // about 2,880 samples a day, and 2,500,000 samples would cover some 868 days.
    for (const auto& satellite : self.satellites) check_pass_window(satellite, station, start, end, config, "end_unix_us");
    return naming_memory_errors(
        [&] {
            // The nesting order matters: the lock is held again by the time the outer handler
            // raises its Python MemoryError, which needs it. The inner lambda may touch only core
            // values, never a Python object, because it runs without the lock.
            return interruptible_without_gil([&] {
                return ps::find_passes_for_satellites(self.satellites, station, ps::UtcInstant{start},
                                                      ps::UtcInstant{end}, config);
            });
        },
        [&] { raise_no_pass_search_storage(call); });
}

py::list constellation_passes(const ConstellationObject& self, py::object station, py::object start, py::object end,
                              py::object mask, py::object step, py::object tolerance) {
    const char* call = "Constellation.passes";
    auto outcomes = search_passes(call, self, station, start, end, mask, step, tolerance);
    // Every pass error (station, settings, window, UT1) is the same for the
    // whole fleet: raise it instead of answering "no passes".
    for (const auto& o : outcomes) {
        // After this loop every outcome is known to hold a value, which the unchecked
        // `*outcomes[i]` below depends on: dereferencing a failed std::expected is undefined
        // behaviour.
        if (!o) throw to_solve_err(o.error().display());
    }
    return naming_memory_errors(
        [&] {
            // The list has one entry per pass rather than per satellite, so it starts empty and
            // grows by append.
            auto out = made<py::list>(PyList_New(0));
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                // A satellite without passes adds nothing, so its index is simply absent.
                // Satellites with 2, 0 and 1 passes give entries whose `satellite_index` runs 0,
                // 0, 2.
                for (const ps::SatellitePass& p : *outcomes[i]) append(out, py::cast(FleetPassObject{p, i}));
            }
            return out;
        },
        [&] { raise_no_result_objects(call); });
}

// Search errors are reported in the entries here, where constellation_passes raises them. The
// argument and window checks inside search_passes still raise for the whole call.
py::list constellation_passes_detailed(const ConstellationObject& self, py::object station, py::object start,
                                       py::object end, py::object mask, py::object step, py::object tolerance) {
    const char* call = "Constellation.passes_detailed";
    const auto outcomes = search_passes(call, self, station, start, end, mask, step, tolerance);
    return naming_memory_errors(
        [&] {
            auto out = made<py::list>(PyList_New(0));
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                if (!outcomes[i]) {
                    // The failed satellite still gets its entry, so the list keeps one dictionary
                    // per satellite and entry i stays satellite i's.
                    append(out, outcome_entry(i, py::none(), pass_error_detail(outcomes[i].error())));
                    continue;
                }
                // A search that found no pass yields an empty list, which callers can tell from
                // the None of a failed search.
                auto value = made<py::list>(PyList_New(0));
                for (const ps::SatellitePass& p : *outcomes[i]) {
                    // The format reads its arguments as variadic values, so each "L" needs exactly
                    // a long long, hence the casts. The elevation stands third, before the
                    // culmination time, as the docstring of `passes_detailed` promises. A null
                    // result, with the Python error set, is turned into an exception by `made`.
                    append(value, made(Py_BuildValue("(LLdL)", static_cast<long long>(p.aos_unix_us.unix_us),
                                                     static_cast<long long>(p.los_unix_us.unix_us),
                                                     p.max_elevation_deg,
                                                     static_cast<long long>(p.culmination_unix_us.unix_us))));
                }
                append(out, outcome_entry(i, value, py::none()));
            }
            return out;
        },
        [&] { raise_no_result_objects(call); });
}

// The first line followed by "--" and a blank line is the form from which CPython takes a
// `__text_signature__`; it must stay at the very start of the text.
constexpr const char* kConstellationDoc =
    "Constellation(satellites)\n--\n\n"
    "A fleet of SGP4 satellites copied once from a sequence of `Tle` objects (each with\n"
    "its own operation mode), for repeated batch geometry over a shared station and\n"
    "epoch grid. Satellite i is element i of `satellites`, row i of every batch result\n"
    "and the `satellite_index` of its passes. Every method runs serially on the calling\n"
    "thread, computing without the interpreter lock, and Ctrl-C stops it; the `_detailed`\n"
    "methods return one dictionary per satellite with the keys \"satellite_index\",\n"
    "\"value\" and \"error\".";

// The tail of a signature: the text before it supplies the method name and "($self, ", and the
// closing parenthesis is included here. Names and defaults are plain text, so a change to the
// py::arg lists in add_constellation must be repeated here.
constexpr const char* kPassArgs =
    "station, start_unix_us, end_unix_us, *, elevation_mask_deg=0.0, step_seconds=30.0, time_tolerance_s=1.0e-3)";

}  // namespace

// Binds the core type directly, with no wrapper struct. The py::cast in constellation_visible
// works only once this registration has run.
void add_visible_satellite(py::module_& module) {
    using V = ps::VisibleSatellite;
    auto cls = add_class<V>(module, "VisibleSatellite",
                            "A satellite above the threshold at one instant: its identity, topocentric\n"
                            "azimuth, elevation and slant range, and its TEME position.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "catalog_number", [](const V& v) { return v.catalog_number; }, "The identity given for the satellite.");
    cls.def_property_readonly(
        "azimuth_deg", [](const V& v) { return v.azimuth_deg; }, "Azimuth in degrees, clockwise from north.");
    cls.def_property_readonly(
        "elevation_deg", [](const V& v) { return v.elevation_deg; }, "Elevation in degrees above the horizon.");
    cls.def_property_readonly(
        "range_km", [](const V& v) { return v.range_km; }, "Slant range in kilometres.");
    cls.def_property_readonly(
        "position_km", [](const V& v) { return marshal::np_array(v.position_km); },
        "TEME position at the instant, km, shape `(3,)`.");
    cls.def("__repr__", [](const V& v) {
        // The position is left out of the text; it is available only through `position_km`.
        return fmt::format("VisibleSatellite(catalog_number={}, azimuth_deg={}, elevation_deg={}, range_km={})",
                           debug_text(v.catalog_number), fixed(v.azimuth_deg, 4), fixed(v.elevation_deg, 4),
                           fixed(v.range_km, 4));
    });
}

void add_ground_track(py::module_& module) {
    using G = GroundTrackObject;
    auto cls = add_class<G>(module, "GroundTrack",
                            "Sub-satellite points of one satellite on WGS84, one per epoch: geodetic latitude\n"
                            "and longitude in degrees, ellipsoidal height in kilometres.",
                            py::is_final());
    no_constructor(cls);
    // Each property pairs one field with its converter: the two angles use track_degrees, the
    // height track_kilometres. The compiler would accept a wrong pairing, since both converters
    // have the same type.
    cls.def_property_readonly(
        "latitude_deg", &track_column<&veldrian_core::frame::Wgs84Geodetic::lat_rad, &track_degrees>,
        "Geodetic latitude in degrees north, shape `(n_epochs,)`.");
    cls.def_property_readonly(
        "longitude_deg", &track_column<&veldrian_core::frame::Wgs84Geodetic::lon_rad, &track_degrees>,
        "Longitude in degrees east, in [-180, 180], shape `(n_epochs,)`.");
    cls.def_property_readonly(
        "altitude_km", &track_column<&veldrian_core::frame::Wgs84Geodetic::height_m, &track_kilometres>,
        "Height above the WGS84 ellipsoid in kilometres, shape `(n_epochs,)`.");
    cls.def_property_readonly(
        "epoch_count", [](const G& g) { return g.points.size(); },
        "The number of epochs (0 for a satellite that failed).");
    // Python also uses the length for truth tests, so the empty track of a failed satellite is
    // false in an `if`.
    cls.def("__len__", [](const G& g) { return g.points.size(); });
    cls.def("__repr__",
            [](const G& g) { return fmt::format("GroundTrack(epoch_count={})", g.points.size()); });
}

void add_fleet_pass(py::module_& module) {
    using F = FleetPassObject;
    auto cls = add_class<F>(module, "FleetPass",
                            "One pass of one satellite of a constellation: its fleet index, acquisition,\n"
                            "loss and culmination as Unix microseconds UTC, and the elevation at culmination.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "satellite_index", [](const F& f) { return f.satellite_index; },
        "Fleet-order index of the satellite this pass belongs to.");
    // The explicit return type matters: without it the lambda would return a copy of the pass
    // instead of a reference into the object.
    def_pass_properties(cls, [](const F& f) -> const ps::SatellitePass& { return f.pass; });
    cls.def("__repr__", [](const F& f) {
        return fmt::format(
            "FleetPass(satellite_index={}, aos_unix_us={}, los_unix_us={}, culmination_unix_us={}, "
            "max_elevation_deg={})",
            f.satellite_index, f.pass.aos_unix_us.unix_us, f.pass.los_unix_us.unix_us,
            f.pass.culmination_unix_us.unix_us, fixed(f.pass.max_elevation_deg, 4));
    });
}

void add_constellation(py::module_& module) {
    using C = ConstellationObject;
    auto cls = add_class<C>(module, "Constellation", kConstellationDoc, py::is_final());
    // constellation_new is a factory returning by value, and pybind11 moves its result into the
    // new Python object.
    cls.def(py::init(&constellation_new), init_doc(cls).c_str(), py::arg("satellites"));
    cls.def_property_readonly(
        "satellite_count", [](const C& c) { return c.satellites.size(); }, "The number of satellites.");
    cls.def_property_readonly(
        "catalog_numbers",
        [](const C& c) {
            // A new list is built on every read, so a caller who changes it leaves the fleet
            // untouched.
            py::list out;
            for (const std::string& n : c.catalog_numbers) out.append(py::str(n));
            return out;
        },
        "The satellites' NORAD catalog numbers, in fleet order.");
    cls.def("propagate", &constellation_propagate,
            "propagate($self, epochs_unix_us)\n--\n\n"
            "TEME states of every satellite at the Unix-microsecond UTC epochs, as a\n"
            "`BatchPropagation`; the first satellite whose arc fails raises `SolveError`\n"
            "\"satellite {i}: {error}\".",
            py::arg("epochs_unix_us"));
    cls.def("visible", &constellation_visible,
            "visible($self, station, epoch_unix_us, min_elevation_deg=0.0)\n--\n\n"
            "The satellites at or above `min_elevation_deg` from `station` at one instant,\n"
            "highest elevation first (equal elevations in fleet order), as `VisibleSatellite`\n"
            "objects carrying the catalogue numbers. A satellite that cannot be evaluated is\n"
            "left out; an invalid station, threshold or instant, or UT1 outside its table,\n"
            "raises `SolveError`.",
            py::arg("station"), py::arg("epoch_unix_us"), py::arg("min_elevation_deg") = 0.0);
    cls.def("look_angle_arcs", &constellation_look_angle_arcs,
            "look_angle_arcs($self, station, epochs_unix_us)\n--\n\n"
            "One `LookAngles` per satellite over the epochs; a satellite whose arc fails gets\n"
            "an empty one at its index. An invalid station or UT1 outside its table raises\n"
            "`SolveError`.",
            py::arg("station"), py::arg("epochs_unix_us"));
    cls.def("look_angle_arcs_detailed", &constellation_look_angle_arcs_detailed,
            "look_angle_arcs_detailed($self, station, epochs_unix_us)\n--\n\n"
            "One dictionary per satellite: \"value\" {\"azimuth_deg\", \"elevation_deg\",\n"
            "\"range_km\"} as lists of floats, or \"error\" the look-angle error dictionary.",
            py::arg("station"), py::arg("epochs_unix_us"));
    cls.def("ground_tracks", &constellation_ground_tracks,
            "ground_tracks($self, epochs_unix_us)\n--\n\n"
            "One `GroundTrack` (degrees and kilometres) per satellite over the epochs; a\n"
            "satellite whose track fails gets an empty one at its index. UT1 outside its table\n"
            "raises `SolveError`.",
            py::arg("epochs_unix_us"));
    cls.def("ground_tracks_detailed", &constellation_ground_tracks_detailed,
            "ground_tracks_detailed($self, epochs_unix_us)\n--\n\n"
            "One dictionary per satellite: \"value\" {\"latitude_deg\", \"longitude_deg\",\n"
            "\"altitude_km\"} as lists of floats (degrees, degrees, km), or \"error\" the\n"
            "look-angle error dictionary.",
            py::arg("epochs_unix_us"));
    // Built on the first call and kept for the life of the process, so the c_str() pointer handed
    // to `def` below stays valid.
    static const std::string passes_doc = std::string("passes($self, ") + kPassArgs +
                                          "\n--\n\n"
                                          "The passes of every satellite over `station` in [start, end), as one list of\n"
                                          "`FleetPass` grouped by satellite in fleet order, each satellite's in time\n"
                                          "order. An invalid station, setting or window, or UT1 outside its table,\n"
                                          "raises `SolveError`. A window that needs more than 2,500,000 elevation\n"
                                          "samples of any satellite raises `ValueError` before any search; the\n"
                                          "searches run without the interpreter lock and Ctrl-C stops them.";
    static const std::string passes_detailed_doc =
        std::string("passes_detailed($self, ") + kPassArgs +
        "\n--\n\n"
        "One dictionary per satellite: \"value\" a list of (aos_unix_us, los_unix_us,\n"
        "max_elevation_deg, culmination_unix_us) tuples, or \"error\" the pass error\n"
        "dictionary. The window limit and the lock are those of `passes`.";
    // The py::arg order must follow the parameters of constellation_passes. All of those are
    // py::object, so swapping the mask and the step would still compile. Everything after
    // py::kw_only() must be named by the caller, which keeps the three similar numbers from being
    // mixed up by position.
    cls.def("passes", &constellation_passes, passes_doc.c_str(), py::arg("station"), py::arg("start_unix_us"),
            py::arg("end_unix_us"), py::kw_only(), py::arg("elevation_mask_deg") = 0.0,
            py::arg("step_seconds") = 30.0, py::arg("time_tolerance_s") = 1.0e-3);
    // The defaults are written out again here, so a change has to be made in both registrations
    // and in kPassArgs.
    cls.def("passes_detailed", &constellation_passes_detailed, passes_detailed_doc.c_str(), py::arg("station"),
            py::arg("start_unix_us"), py::arg("end_unix_us"), py::kw_only(), py::arg("elevation_mask_deg") = 0.0,
            py::arg("step_seconds") = 30.0, py::arg("time_tolerance_s") = 1.0e-3);
    // As with GroundTrack, this also decides truth tests: a constellation without satellites is
    // false.
    cls.def("__len__", [](const C& c) { return c.satellites.size(); });
    cls.def("__repr__",
            [](const C& c) { return fmt::format("Constellation(satellite_count={})", c.satellites.size()); });
}

}  // namespace veldrian::bind::propagation
