// The `tropo` binding module: zenith delays, Niell mapping factors and the
// slant delay of the troposphere.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>

#include "astro/frames/frame.hpp"
#include "astro/time/civil.hpp"
#include "astro/time/model.hpp"
#include "astro/time/utc_instant.hpp"
#include "errors/core_detail.hpp"
#include "error_conversion.hpp"
#include "kit/fast_function.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "registry.hpp"
#include "tropo/tropo.hpp"

namespace veldrian::bind {
namespace {

namespace tr = veldrian_core::tropo;
namespace time = veldrian_core::astro::time;
using veldrian_core::frame::Wgs84Geodetic;

// ValueError with a detail dictionary {"family", "kind": "invalid_input",
// "message", then "field" and "reason" when given}.
PendingError invalid_input_error(const char* family, const std::string& message, const char* field,
                                 const char* reason) {
    // Each Python call here can fail in its own right, for instance when memory runs out; the
    // handler turns that failure into the returned PendingError, so the caller's throw has an
    // error to raise either way.
    try {
        py::object instance = value_error_class()(utf8_str(message));
        py::dict detail;
        detail["family"] = family;
        detail["kind"] = "invalid_input";
        detail["message"] = utf8_str(message);
        // A null field or reason leaves its key out of the dictionary instead of storing None, so
        // Python code must test for the key before reading it.
        if (field != nullptr) detail["field"] = utf8_str(field);
        if (reason != nullptr) detail["reason"] = utf8_str(reason);
        instance.attr("detail") = detail;
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Builds the checked position that the model calls take; a refusal by try_from becomes a
// ValueError whose detail carries the refused field and reason. Angles are in radians, the height
// in metres.
Wgs84Geodetic receiver(double lat_rad, double lon_rad, double height_m) {
    auto r = Wgs84Geodetic::try_from(lat_rad, lon_rad, height_m);
    if (!r) throw invalid_input_error("FrameValueError", r.error().display(), r.error().field, r.error().reason);
    return *r;
}

// Unlike receiver, this takes the detail from the core error itself through
// attach_core_error_detail, as value_or_raise does for the model's errors.
tr::Met met(double pressure_hpa, double temperature_k, double relative_humidity) {
    auto m = tr::Met::make(pressure_hpa, temperature_k, relative_humidity);
    if (!m) throw attach_core_error_detail(PendingError(&value_error_class, m.error().display()), m.error());
    return *m;
}

// The UTC instant of the microseconds as its UTC split Julian date, once the
// instant resolves into its time scales.
time::model::Instant epoch(std::int64_t unix_us) {
    const veldrian_core::astro::passes::UtcInstant instant{unix_us};
    // The resolved scales are used just as a check and then dropped: an instant that fails here is
    // refused before any date is computed, and the result below is built from the civil fields
    // alone.
    if (auto scales = instant.time_scales(); !scales) {
        const auto& e = scales.error();
        const bool invalid = e.variant == time::eop::CoverageError::Variant::InvalidInput;
        // The name is held in a local string so that the pointer from c_str() stays valid during
        // the call below. Field and reason are passed for the InvalidInput variant; another
        // variant yields a detail without them.
        const std::string reason(invalid ? time::eop::time_scale_input_error_kind_debug_name(e.kind) : "");
        throw invalid_input_error("TimeModelError", e.display(), invalid ? e.field : nullptr,
                                  invalid ? reason.c_str() : nullptr);
    }
    const auto f = instant.civil();
    // Joins whole seconds and microseconds in one double: second 30 with microsecond 250000 gives
    // 30.25.
    const double second = static_cast<double>(f.second) + static_cast<double>(f.microsecond) / 1e6;
    // The date stays in two parts because a single double near Julian date 2460000 has steps of
    // about 40 microseconds, which would lose the microseconds of the input.
    const auto split = time::civil::split_julian_date(static_cast<std::int32_t>(f.year), static_cast<std::int32_t>(f.month),
                                                      static_cast<std::int32_t>(f.day), static_cast<std::int32_t>(f.hour),
                                                      static_cast<std::int32_t>(f.minute), second);
    return time::model::Instant{time::model::JulianDateSplit{split.jd_whole, split.fraction}, time::TimeScale::Utc};
}

// Makes the result tuple directly through the C API. Each step runs only if the one before it
// succeeded, so a null pair covers a failure at any step, with the Python error already set.
py::tuple float_pair(double a, double b) {
    PyObject* first = PyFloat_FromDouble(a);
    PyObject* second = first == nullptr ? nullptr : PyFloat_FromDouble(b);
    PyObject* pair = second == nullptr ? nullptr : PyTuple_New(2);
    if (pair == nullptr) {
        // Either float may be null here, depending on which step failed, hence the X forms, which
        // accept null.
        Py_XDECREF(first);
        Py_XDECREF(second);
        throw py::error_already_set();
    }
    // PyTuple_SET_ITEM steals the reference, so the tuple now owns both floats and they must not
    // be released here.
    PyTuple_SET_ITEM(pair, 0, first);
    PyTuple_SET_ITEM(pair, 1, second);
    return py::reinterpret_steal<py::tuple>(pair);
}

// Unwraps a model result: the value is moved out, or the core error is thrown as a ValueError with
// its message and detail. Every model call below goes through it.
template <typename T>
T value_or_raise(std::expected<T, veldrian_core::error::Error> result) {
    if (!result) {
        throw attach_core_error_detail(PendingError(&value_error_class, result.error().display()), result.error());
    }
    return std::move(*result);
}

// All arguments are converted first, then the position is checked, then the weather, then the
// model runs. This order decides which error a caller with several bad arguments sees.
py::tuple zenith_delay(py::handle lat_rad, py::handle height_m, py::handle pressure_hpa, py::handle temperature_k,
                       py::handle relative_humidity) {
    const double lat = arg_f64(lat_rad, "lat_rad");
    const double h = arg_f64(height_m, "height_m");
    const double p = arg_f64(pressure_hpa, "pressure_hpa");
    const double t = arg_f64(temperature_k, "temperature_k");
    const double rh = arg_f64(relative_humidity, "relative_humidity");
    // The function has no longitude parameter, so 0.0 fills the place that the position type
    // requires.
    const Wgs84Geodetic rx = receiver(lat, 0.0, h);
    const tr::Met m = met(p, t, rh);
    const auto z = value_or_raise(tr::tropo_zenith(tr::ZenithWetModel{tr::ZenithWetModel::Saastamoinen{}}, rx, m));
    return float_pair(z.zenith_dry_m, z.zenith_wet_m);
}

// Follows the order of zenith_delay with the epoch in place of the weather: a refused position is
// reported before a refused epoch, and the elevation is left to the model call to judge.
py::tuple mapping_factors(py::handle elevation_rad, py::handle lat_rad, py::handle height_m,
                          py::handle epoch_unix_us) {
    const double el = arg_f64(elevation_rad, "elevation_rad");
    const double lat = arg_f64(lat_rad, "lat_rad");
    const double h = arg_f64(height_m, "height_m");
    const std::int64_t us = arg_i64(epoch_unix_us, "epoch_unix_us");
    const Wgs84Geodetic rx = receiver(lat, 0.0, h);
    const time::model::Instant at = epoch(us);
    const auto f = value_or_raise(tr::tropo_mapping(tr::TropoMapping{tr::TropoMapping::Niell{}}, rx, at, el));
    return float_pair(f.mapping_dry, f.mapping_wet);
}

// Takes the real longitude, and checks position, weather and epoch in that order before the model.
// It returns a plain double, which slant_entry turns into a Python float.
double slant_delay(py::handle elevation_rad, py::handle lat_rad, py::handle lon_rad, py::handle height_m,
                   py::handle pressure_hpa, py::handle temperature_k, py::handle relative_humidity,
                   py::handle epoch_unix_us) {
    const double el = arg_f64(elevation_rad, "elevation_rad");
    const double lat = arg_f64(lat_rad, "lat_rad");
    const double lon = arg_f64(lon_rad, "lon_rad");
    const double h = arg_f64(height_m, "height_m");
    const double p = arg_f64(pressure_hpa, "pressure_hpa");
    const double t = arg_f64(temperature_k, "temperature_k");
    const double rh = arg_f64(relative_humidity, "relative_humidity");
    const std::int64_t us = arg_i64(epoch_unix_us, "epoch_unix_us");
    const Wgs84Geodetic rx = receiver(lat, lon, h);
    const tr::Met m = met(p, t, rh);
    const time::model::Instant at = epoch(us);
    return value_or_raise(tr::tropo_slant(rx, m, at, el));
}

// Fast-call entries: these are called per satellite and epoch, where the
// general dispatcher's argument handling would cost more than the model.

constexpr const char* kZenithNames[] = {"lat_rad", "height_m", "pressure_hpa", "temperature_k",
                                        "relative_humidity"};
// The order is the positional order and also the index order in which mapping_entry reads its
// array, so a name moved here must move there too.
constexpr const char* kMappingNames[] = {"elevation_rad", "lat_rad", "height_m", "epoch_unix_us"};
constexpr const char* kSlantNames[] = {"elevation_rad", "lat_rad",       "lon_rad",           "height_m",
                                       "pressure_hpa",  "temperature_k", "relative_humidity", "epoch_unix_us"};

// In this calling convention args holds the positional values followed by the keyword values;
// nargs counts the positional ones, and kwnames is a tuple of the keyword names or null. Code that
// throws stays inside the lambda, as a C++ exception must not unwind into the interpreter's C
// code.
PyObject* zenith_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return fast_call([&]() -> PyObject* {
        PyObject* a[5];
        // The count must match both the name table and the array size. The array starts
        // uninitialised, so it is read only after this succeeds; returning null tells the
        // interpreter that an error is set.
        if (!place_arguments("tropo_zenith_delay", kZenithNames, 5, args, nargs, kwnames, a)) return nullptr;
        // release() hands the tuple's reference to the interpreter; without it the temporary would
        // drop the reference and leave a dangling pointer.
        return zenith_delay(a[0], a[1], a[2], a[3], a[4]).release().ptr();
    });
}

PyObject* mapping_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return fast_call([&]() -> PyObject* {
        PyObject* a[4];
        if (!place_arguments("tropo_mapping_factors", kMappingNames, 4, args, nargs, kwnames, a)) return nullptr;
        return mapping_factors(a[0], a[1], a[2], a[3]).release().ptr();
    });
}

PyObject* slant_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return fast_call([&]() -> PyObject* {
        PyObject* a[8];
        if (!place_arguments("tropo_slant_delay", kSlantNames, 8, args, nargs, kwnames, a)) return nullptr;
        return PyFloat_FromDouble(slant_delay(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
    });
}

template <auto Entry>
PyCFunction as_cfunction() {
    // The entries take four parameters and PyCFunction two, so the cast passes through a generic
    // function pointer. The interpreter picks the real signature from the METH flags, which must
    // therefore match the entry.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Entry));
}

// The definitions have static storage because a built-in function object keeps a pointer to its
// definition. The first doc line, up to the "--" marker, is what Python reads as the signature, so
// it must agree with kZenithNames.
PyMethodDef kZenithDef = {
    "tropo_zenith_delay", as_cfunction<&zenith_entry>(), METH_FASTCALL | METH_KEYWORDS,
    "tropo_zenith_delay(lat_rad, height_m, pressure_hpa, temperature_k, relative_humidity)\n--\n\n"
    "Zenith hydrostatic and wet tropospheric delays (positive metres).\n\n"
    "Saastamoinen delays from surface pressure (hPa), temperature (K) and relative\n"
    "humidity (fraction); returns (dry_m, wet_m). Invalid input raises ValueError."};
PyMethodDef kMappingDef = {
    "tropo_mapping_factors", as_cfunction<&mapping_entry>(), METH_FASTCALL | METH_KEYWORDS,
    "tropo_mapping_factors(elevation_rad, lat_rad, height_m, epoch_unix_us)\n--\n\n"
    "Niell hydrostatic and wet mapping factors at an elevation (dimensionless).\n\n"
    "Returns (dry, wet); the epoch is UTC in Unix microseconds. Elevations below 3\n"
    "degrees and other invalid input raise ValueError."};
PyMethodDef kSlantDef = {
    "tropo_slant_delay", as_cfunction<&slant_entry>(), METH_FASTCALL | METH_KEYWORDS,
    "tropo_slant_delay(elevation_rad, lat_rad, lon_rad, height_m, pressure_hpa, temperature_k, "
    "relative_humidity, epoch_unix_us)\n--\n\n"
    "Full slant tropospheric delay (positive metres).\n\n"
    "Saastamoinen zenith delays mapped with Niell; 0.0 at or below the horizon and\n"
    "outside heights -100 to 10000 m. Invalid input raises ValueError."};

}  // namespace

void register_tropo(py::module_& module) {
    add_fast_function(module, &kZenithDef);
    add_fast_function(module, &kMappingDef);
    add_fast_function(module, &kSlantDef);
}

}  // namespace veldrian::bind
