// The heavy bodies behind the fleet functions of the `propagation` module
// (`propagate_batch`, `look_angles_batch`, `Constellation.ground_tracks`,
// `Constellation.look_angle_arcs_detailed`, `visible_from_satellites`): they
// run on core values only, and the batch bodies release the interpreter
// lock for the whole computation.
#pragma once

#include <pybind11/pybind11.h>

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "astro/passes/batch.hpp"
#include "astro/passes/look_angles.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/tle/tle.hpp"
#include "kit/numpy.hpp"
#include "astro/propagation/propagation.hpp"

namespace veldrian::bind::propagation {

namespace py = pybind11;

// The fleet calls below make the whole storage of their arcs (satellites x
// epochs) before any satellite is evaluated: a result no memory holds is the
// MemoryError "{call}: {n} satellites × {m} epochs need {bytes} bytes, which
// do not fit in memory" at once, not after the work that would fill it.
// Whatever else runs out of memory names the call and what it was making in
// the same words: the copy of the epochs, the work's own storage ("... bytes
// of working storage"), the worker pool's threads, the Python objects of
// the result. The work runs without the interpreter lock and stops at
// Ctrl-C; so does the making of Python lists of floats, which needs the
// lock.

// MemoryError "{call}: the result's Python objects do not fit in memory".
[[noreturn]] void raise_no_result_objects(const char* call);
// MemoryError "{call}: the pass search's frames and elevations do not fit
// in memory" (what a search keeps grows with its window).
[[noreturn]] void raise_no_pass_search_storage(const char* call);

// A new reference the C API made, or the error it set (MemoryError for an
// allocation refused): pybind11's own wrappers would stop the process at an
// assertion there.
template <typename T = py::object>
T made(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<T>(object);
}

// The list [item(0), ..., item(count - 1)], each item a new reference made
// with the lock held. A list of a million objects takes a second or more,
// so Ctrl-C is looked for every few thousand items; the interpreter's
// MemoryError is left to the caller to name.
inline constexpr std::size_t kItemsPerSignalCheck = 4096;
template <typename Item>
py::list new_list(std::size_t count, Item&& item) {
    auto out = made<py::list>(PyList_New(static_cast<Py_ssize_t>(count)));
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kItemsPerSignalCheck == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), item(i).release().ptr());
    }
    return out;
}

// A dictionary of the (key, value) pairs, in order, made through the C API.
py::dict new_dict(std::initializer_list<std::pair<const char*, py::handle>> items);

// The epochs of `view` as instants; a copy no memory holds is the
// MemoryError "{call}: {m} epochs need {bytes} bytes, ...".
std::vector<veldrian_core::astro::passes::UtcInstant> fleet_instants(const char* call, const I64View1& view);

// One TEME arc per satellite, lock released, on the worker pool when
// `parallel`; the first failing satellite (lowest index) raises SolveError
// "satellite {index}: {error}".
FleetRows<veldrian_core::astro::sgp4::Prediction> propagate_batch_body(
    const char* call, std::span<const veldrian_core::astro::sgp4::Satellite> satellites,
    std::span<const veldrian_core::astro::passes::UtcInstant> instants, bool parallel);

// One look-angle arc per satellite from `station`, with the same contract.
FleetRows<veldrian_core::astro::passes::LookAngle> look_angles_batch_body(
    const char* call, std::span<const veldrian_core::astro::sgp4::Satellite> satellites,
    const veldrian_core::astro::passes::GroundStation& station,
    std::span<const veldrian_core::astro::passes::UtcInstant> instants, bool parallel);

// Each satellite's look-angle arc from `station`, or its error, in
// satellite order; no failure ends the call. Serial.
std::vector<veldrian_core::astro::passes::LookAngleArcOutcome> look_angle_arcs_body(
    const char* call, std::span<const veldrian_core::astro::sgp4::Satellite> satellites,
    const veldrian_core::astro::passes::GroundStation& station,
    std::span<const veldrian_core::astro::passes::UtcInstant> instants);

// A failure every satellite of a fleet meets alike: an invalid station or
// a UT1 (or instant) refusal of the frame transform. A fleet method raises
// it instead of reporting it once per satellite.
bool is_shared_look_angle_failure(const veldrian_core::astro::passes::LookAngleError& error);

// Per satellite, in order, {"satellite_index": i, "value": {"azimuth_deg",
// "elevation_deg", "range_km": lists of floats} or None, "error": None or
// the look-angle error dictionary}: look_angle_arcs_body's arcs.
py::list look_angle_arcs_detailed_body(const char* call,
                                       std::span<const veldrian_core::astro::sgp4::Satellite> satellites,
                                       const veldrian_core::astro::passes::GroundStation& station,
                                       std::span<const veldrian_core::astro::passes::UtcInstant> instants);

// One ground track per satellite (radians and metres, as the core gives
// them) or that satellite's error; entry i is always satellite i's. Serial.
using GroundTrackPoints =
    std::vector<veldrian_core::frame::Wgs84Geodetic, UnwrittenRows<veldrian_core::frame::Wgs84Geodetic>>;
using GroundTrackOutcome = std::expected<GroundTrackPoints, veldrian_core::astro::passes::LookAngleError>;
std::vector<GroundTrackOutcome> ground_tracks_body(const char* call,
                                                   std::span<const veldrian_core::astro::sgp4::Satellite> satellites,
                                                   std::span<const veldrian_core::astro::passes::UtcInstant> instants);

// Per satellite, in order, {"satellite_index": i, "value": {"latitude_deg",
// "longitude_deg", "altitude_km": lists of floats in degrees, degrees and
// kilometres} or None, "error": None or the look-angle error dictionary}.
py::list ground_tracks_detailed_body(const char* call,
                                     std::span<const veldrian_core::astro::sgp4::Satellite> satellites,
                                     std::span<const veldrian_core::astro::passes::UtcInstant> instants);

// The degrees and kilometres of a track point, as every ground-track
// result reports them.
double track_degrees(double radians);
double track_kilometres(double metres);

// The satellites of a sequence of `Tle` objects, copied in order with
// their own operation modes; the argument error names `name`.
std::vector<veldrian_core::astro::sgp4::Satellite> satellites_from_tles(py::handle tles, const char* name);

// The argument `tles`: a sequence (not a `str`) of tuples of exactly two
// `str`. Another type is the TypeError naming `tles`; a tuple of another
// length a ValueError.
using LinePairs = std::vector<std::pair<std::string, std::string>>;
LinePairs arg_line_pairs(py::handle tles);

// The satellites of the element-line pairs, each read and initialised in
// order under `mode` and `policy`; the first refusal raises TleParseError
// "satellite {i}: {text}".
std::vector<veldrian_core::astro::sgp4::Satellite> build_satellites(const LinePairs& pairs,
                                                                   veldrian_core::astro::sgp4::OpsMode mode,
                                                                   veldrian_core::astro::tle::TlePolicy policy);

}  // namespace veldrian::bind::propagation
