// The fleet functions of the `propagation` module that take element-set
// text or `Tle` objects directly: `propagate_batch`, `look_angles_batch`,
// `visible_from_satellites`, and the result classes `BatchPropagation` and
// `BatchLookAngles`.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/passes/look_angles.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/propagation/propagation.hpp"
#include "astro/propagation/batch.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace ps = veldrian_core::astro::passes;
namespace sgp4 = veldrian_core::astro::sgp4;

// The arcs in one block; arrays are built on each read.
using BatchPropagationObject = FleetRows<sgp4::Prediction>;
using BatchLookAnglesObject = FleetRows<ps::LookAngle>;

// Copies one vector out of each Prediction into a fresh float64 array of shape (n_satellites,
// n_epochs, 3), walking b.rows once with a single write cursor. The values land in the right cells
// only while rows is ordered satellite by satellite and holds satellite_count * epoch_count
// entries. With 2 satellites and 3 epochs, rows[4] is satellite 1 at epoch 1 and fills cells 12 to
// 14.
template <bool Position>
py::object state_block(const BatchPropagationObject& b) {
    // The shape is built from the two counts, not from rows.size(), so a fleet of zero satellites
    // over 5 epochs still reads as shape (0, 5, 3), with the loop writing nothing.
    const auto n = static_cast<std::ptrdiff_t>(b.satellite_count);
    const auto m = static_cast<std::ptrdiff_t>(b.epoch_count);
    NewF64Array out = new_f64_array({n, m, 3});
    double* cell = out.data;
    for (const sgp4::Prediction& p : b.rows) {
        // Position is a template constant, so each instantiation reads one fixed member. v points
        // into the row, and the three writes below are the only copy made.
        const double* v = Position ? p.position_km : p.velocity_km_s;
        *cell++ = v[0];
        *cell++ = v[1];
        *cell++ = v[2];
    }
    // out.array is a member of a local, which a plain return would copy. The explicit move hands
    // over the reference that is already held.
    return std::move(out.array);
}

// The scalar counterpart of state_block. The field is chosen by a member pointer given as a
// template argument, so one body serves azimuth, elevation and range. It relies on the same
// satellite-by-satellite row order: over 4 epochs, rows[6] becomes cell [1, 2].
template <double ps::LookAngle::*Field>
py::object angle_block(const BatchLookAnglesObject& b) {
    NewF64Array out = new_f64_array(
        {static_cast<std::ptrdiff_t>(b.satellite_count), static_cast<std::ptrdiff_t>(b.epoch_count)});
    double* cell = out.data;
    for (const ps::LookAngle& a : b.rows) *cell++ = a.*Field;
    return std::move(out.array);
}

// The Python object holding a fleet call's rows.
template <typename T>
py::object result_object(const char* call, FleetRows<T> rows) {
    // The cast runs inside the first callback, so a failure to allocate the Python object is
    // raised within naming_memory_errors, and the second callback has the call name at hand for
    // the message. The rows are moved into the object, which avoids a second copy of a block that
    // may be large.
    return naming_memory_errors([&] { return py::cast(std::move(rows)); }, [&] { raise_no_result_objects(call); });
}

// Arguments are converted one statement at a time, and that order decides which exception a caller
// sees when several are wrong. A malformed tles argument is reported ahead of a bad epoch array,
// and a bad epoch array ahead of a bad opsmode. Keep the order when adding a parameter.
py::object propagate_batch(py::object tles, py::object epochs_obj, py::object opsmode, py::object parallel_obj,
                           py::object policy_obj) {
    // Only the types are read before the element sets: a refused set is
    // reported before a non-contiguous grid.
    const LinePairs pairs = arg_line_pairs(tles);
    const I64View1 view = i64_view1(epochs_obj, "epochs_unix_us");
    const sgp4::OpsMode mode = extract_opsmode(opsmode);
    const bool parallel = arg_bool(parallel_obj, "parallel");
    const auto policy = extract_policy(policy_obj);
    const auto satellites = build_satellites(pairs, mode, policy);
    const auto instants = fleet_instants("propagate_batch", view);
    const char* call = "propagate_batch";
    // The computed block passes as a temporary through make_batch_propagation into the Python
    // object, so the BatchPropagation ends up as the sole owner of its rows.
    return make_batch_propagation(call, propagate_batch_body(call, satellites, instants, parallel));
}

// Follows the sequence of propagate_batch with the station read second, matching its place in the
// signature, so a bad station is reported before a bad epoch array.
py::object look_angles_batch(py::object tles, py::object station_obj, py::object epochs_obj,
                                        py::object opsmode, py::object parallel_obj, py::object policy_obj) {
    // The sets are built only once every argument has its type.
    const LinePairs pairs = arg_line_pairs(tles);
    const ps::GroundStation station = station_arg(station_obj);
    const I64View1 view = i64_view1(epochs_obj, "epochs_unix_us");
    const sgp4::OpsMode mode = extract_opsmode(opsmode);
    const bool parallel = arg_bool(parallel_obj, "parallel");
    const auto policy = extract_policy(policy_obj);
    const auto satellites = build_satellites(pairs, mode, policy);
    // The instants are built after the satellites, so an element set that is refused takes
    // precedence over a grid that is refused, as in propagate_batch.
    const auto instants = fleet_instants("look_angles_batch", view);
    return result_object("look_angles_batch",
                         look_angles_batch_body("look_angles_batch", satellites, station, instants, parallel));
}

// Unlike the two batch calls, this one works at a single instant and returns a plain list in place
// of a block object. The lengths of satellites and ids are not compared here: both lists go to the
// core call, and its error value covers a mismatch.
py::list visible_from_satellites(py::object satellites_obj, py::object ids_obj, py::object station_obj,
                                 py::object epoch_obj, py::object min_elevation_obj) {
    const auto satellites = satellites_from_tles(satellites_obj, "satellites");
    const auto ids = arg_str_list(ids_obj, "ids");
    const ps::GroundStation station = station_arg(station_obj);
    const std::int64_t epoch = arg_i64(epoch_obj, "epoch_unix_us");
    const double min_elevation = arg_f64(min_elevation_obj, "min_elevation_deg");
    // The integer goes into UtcInstant unscaled, so it has to be in Unix microseconds already.
    auto visible = ps::visible_from_satellites(satellites, ids, station, ps::UtcInstant{epoch}, min_elevation);
    // An error value here rejects the whole call, and no partial list is returned.
    if (!visible) throw to_solve_err(visible.error().display());
    py::list out;
    // Each entry is moved into its own Python object, so visible must not be read after this loop.
    // Appending in sequence keeps the ranking made by the core call.
    for (auto& v : *visible) out.append(py::cast(std::move(v)));
    return out;
}

}  // namespace

// Defined outside the unnamed namespace, so code beyond this file can wrap a block in the same
// Python class. The class must have been registered by add_batch_propagation first, because
// py::cast cannot convert a type that pybind11 does not know.
py::object make_batch_propagation(const char* call, FleetRows<sgp4::Prediction> states) {
    return result_object(call, std::move(states));
}

// Registers the class that make_batch_propagation casts to. Every read of an array property runs
// state_block again, so a caller who writes into a returned array does not change the object, and
// a caller who reads in a loop should keep the array in a variable.
void add_batch_propagation(py::module_& module) {
    using B = BatchPropagationObject;
    auto cls = add_class<B>(module, "BatchPropagation",
                            "TEME states of a batched multi-satellite propagation.\n\n"
                            "`position_km` and `velocity_km_s` are NumPy `float64` arrays of shape\n"
                            "(n_satellites, n_epochs, 3); row i is satellite i's arc over the shared epoch\n"
                            "grid, in the order of the input element sets.",
                            py::is_final());
    // With no constructor on the Python side, instances come from result_object, which receives
    // counts and rows together.
    no_constructor(cls);
    cls.def_property_readonly(
        "position_km", &state_block<true>, "TEME positions, km, shape (n_satellites, n_epochs, 3).");
    cls.def_property_readonly(
        "velocity_km_s", &state_block<false>, "TEME velocities, km/s, shape (n_satellites, n_epochs, 3).");
    cls.def_property_readonly(
        "satellite_count", [](const B& b) { return b.satellite_count; }, "The number of satellites.");
    cls.def_property_readonly(
        "epoch_count", [](const B& b) { return b.epoch_count; },
        "The number of epochs each satellite was propagated over.");
    // The length is the number of satellites, not of states: 3 satellites over 10 epochs give 3.
    // An object for an empty fleet is therefore false in a Python condition.
    cls.def("__len__", [](const B& b) { return b.satellite_count; });
    cls.def("__repr__", [](const B& b) {
        return fmt::format("BatchPropagation(satellite_count={}, epoch_count={})", b.satellite_count, b.epoch_count);
    });
}

// Same layout as add_batch_propagation, but with two-dimensional arrays, since each property takes
// one number per row.
void add_batch_look_angles(py::module_& module) {
    using B = BatchLookAnglesObject;
    auto cls = add_class<B>(module, "BatchLookAngles",
                            "Look angles of a fleet from one ground station over a shared epoch grid: row i\n"
                            "is element set i, column j epoch j.",
                            py::is_final());
    no_constructor(cls);
    // The three angle properties differ only in the member pointer given to angle_block. Another
    // double member of LookAngle can be exposed by one more such definition.
    cls.def_property_readonly("azimuth_deg", &angle_block<&ps::LookAngle::azimuth_deg>,
                              "Azimuth in degrees, clockwise from north, shape `(n_satellites, n_epochs)`.");
    cls.def_property_readonly("elevation_deg", &angle_block<&ps::LookAngle::elevation_deg>,
                              "Elevation in degrees above the horizon, shape `(n_satellites, n_epochs)`.");
    cls.def_property_readonly("range_km", &angle_block<&ps::LookAngle::range_km>,
                              "Slant range in kilometres, shape `(n_satellites, n_epochs)`.");
    cls.def_property_readonly(
        "satellite_count", [](const B& b) { return b.satellite_count; }, "The number of satellites.");
    cls.def_property_readonly(
        "epoch_count", [](const B& b) { return b.epoch_count; }, "The number of epochs of the grid.");
    cls.def("__len__", [](const B& b) { return b.satellite_count; });
    // Formats the two counts alone, so printing a large result builds no arrays.
    cls.def("__repr__", [](const B& b) {
        return fmt::format("BatchLookAngles(satellite_count={}, epoch_count={})", b.satellite_count, b.epoch_count);
    });
}

// The first docstring line followed by "--" is the form CPython splits off as the text signature,
// so it must be kept in step with the py::arg list by hand. pybind11 matches py::arg entries to
// C++ parameters by position, so their order must also be that of propagate_batch. The enum
// defaults are fetched during registration, which calls opsmode_type() and tle_policy_type() at
// that point.
void add_propagate_batch(py::module_& module) {
    add_function(module, "propagate_batch", &propagate_batch,
                 "propagate_batch(tles, epochs_unix_us, *, opsmode=..., parallel=True, policy=...)\n--\n\n"
                 "Propagate a fleet of TLEs over a shared epoch grid, releasing the interpreter lock\n"
                 "for the whole computation.\n\n"
                 "`tles` is a sequence of `(line1, line2)` string pairs and `epochs_unix_us` a\n"
                 "one-dimensional NumPy `int64` array of Unix-microsecond UTC epochs shared by every\n"
                 "satellite. The element sets are parsed with the lock held; the per-satellite arcs\n"
                 "then run without it, by default across a worker pool (`parallel=True`). Every arc\n"
                 "is computed by the same serial kernel and the parallel collection keeps the order,\n"
                 "so the result is bit-identical, element by element, to the serial path\n"
                 "(`parallel=False`).\n\n"
                 "Returns a `BatchPropagation` with `(n_satellites, n_epochs, 3)` TEME state arrays;\n"
                 "empty fleets and empty epoch grids give empty arrays. A satellite that fails to\n"
                 "parse (`TleParseError`) or to propagate (`SolveError`) raises an exception naming\n"
                 "its index.",
                 py::arg("tles"), py::arg("epochs_unix_us"), py::kw_only(),
                 py::arg("opsmode") = enum_member(opsmode_type(), 0), py::arg("parallel") = true,
                 py::arg("policy") = enum_member(tle_policy_type(), 0));
}

// The py::arg order mirrors look_angles_batch, with station between tles and the epochs. Swapping
// two entries would still compile, because every parameter is a py::object, but would send
// arguments to the wrong conversion.
void add_look_angles_batch(py::module_& module) {
    add_function(module, "look_angles_batch", &look_angles_batch,
                 "look_angles_batch(tles, station, epochs_unix_us, *, opsmode=..., parallel=True, policy=...)"
                 "\n--\n\n"
                 "Look angles of a fleet of TLEs from `station` over a shared epoch grid, as a\n"
                 "`BatchLookAngles` of `(n_satellites, n_epochs)` arrays.\n\n"
                 "`tles` is a sequence of `(line1, line2)` string pairs, read as by\n"
                 "`propagate_batch`; `epochs_unix_us` a one-dimensional NumPy `int64` array of\n"
                 "Unix-microsecond UTC epochs. The interpreter lock is released for the whole\n"
                 "computation, and with `parallel=True` the satellites share each epoch's time\n"
                 "scales and rotations on the worker pool; the result equals the serial one bit for\n"
                 "bit. The first satellite whose arc fails raises `SolveError` naming its index.",
                 py::arg("tles"), py::arg("station"), py::arg("epochs_unix_us"), py::kw_only(),
                 py::arg("opsmode") = enum_member(opsmode_type(), 0), py::arg("parallel") = true,
                 py::arg("policy") = enum_member(tle_policy_type(), 0));
}

// The threshold default of 0.0 is stored as a Python float and passes through arg_f64 like a
// caller's value, so omitting it and passing 0.0 behave the same.
void add_visible_from_satellites(py::module_& module) {
    add_function(module, "visible_from_satellites", &visible_from_satellites,
                 "visible_from_satellites(satellites, ids, station, epoch_unix_us, *, min_elevation_deg=0.0)"
                 "\n--\n\n"
                 "The satellites at or above `min_elevation_deg` from `station` at one\n"
                 "Unix-microsecond UTC instant, highest elevation first, as `VisibleSatellite`\n"
                 "objects carrying the caller's identities.\n\n"
                 "`satellites` is a sequence of `Tle` objects, each propagated in its own operation\n"
                 "mode, and `ids` one text per satellite, in the same order. A satellite that cannot\n"
                 "be evaluated is left out. An invalid station, threshold, identity count or instant,\n"
                 "or UT1 outside its table, raises `SolveError`.",
                 py::arg("satellites"), py::arg("ids"), py::arg("station"), py::arg("epoch_unix_us"), py::kw_only(),
                 py::arg("min_elevation_deg") = 0.0);
}

}  // namespace veldrian::bind::propagation
