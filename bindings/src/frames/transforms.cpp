// Frame transforms over NumPy arrays: TEME to GCRS, GCRS to and from ITRS,
// and the WGS84 geodetic conversions. Long batches run on the worker pool
// without the interpreter lock and stop at Ctrl-C (marshal::fill_rows).
#include "frames/transforms.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "astro/frames/nutation.hpp"
#include "astro/frames/precession.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/utc_instant.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"

namespace veldrian::bind {

namespace {

namespace fr = veldrian_core::astro::frames;
namespace tf = veldrian_core::astro::frames::transforms;
using veldrian_core::astro::time::scales::TimeScales;
using Vec3 = std::array<double, 3>;

// Result of teme_to_gcrs: two parallel vectors in which index i is the same state. Both must keep
// the same length, because the Python class takes its count from position_km alone.
struct FrameStates {
    std::vector<Vec3> position_km;
    std::vector<Vec3> velocity_km_s;
};

using marshal::kRowsPerCostlyRun;
using marshal::row3;

// Raises the refusal of a batch's lowest failing row, if any.
template <typename Refused>
void raise_refused(const Refused& refused) {
    // The exception is thrown here, after the batch call has returned, and not from inside a row
    // callback. An empty `refused` means the whole batch went through.
    if (refused) throw py::value_error(refused->error.display());
}

// A Unix-microsecond stamp resolved to its time scales. UT1 outside the
// table is recorded, not refused; a stamp whose civil year lies outside 0 to
// 9999 cannot be resolved at all and is refused here.
TimeScales resolve_instant(std::int64_t unix_us, const std::string& label) {
    // The error text is prefixed with the label, so a stamp passed with label "instant" fails as
    // "instant: " followed by the core's own message.
    auto ts = veldrian_core::astro::passes::UtcInstant{unix_us}.time_scales();
    if (!ts) throw py::value_error(label + ": " + ts.error().display());
    return *ts;
}

// Resolves the whole epoch array up front, so the row callbacks index plain C++ values and a bad
// epoch stops the call before a single row is transformed.
std::vector<TimeScales> resolve_epochs(py::handle epochs_obj) {
    const I64View1 view = i64_view1(epochs_obj, "epochs_unix_us");
    return marshal::time_scales_from_unix_micros(view, true, "epochs_unix_us");
}

// Has to pass before a batch starts: the row callbacks use one index for both the array rows and
// the scales, and neither lookup is guarded there. With 3 rows and 2 epochs the message reads
// "positions (3) and epochs (2) must have the same length".
void check_lengths(std::size_t rows, std::size_t epochs) {
    if (rows != epochs) {
        throw py::value_error("positions (" + std::to_string(rows) + ") and epochs (" + std::to_string(epochs) +
                              ") must have the same length");
    }
}

// Unwraps a core result or turns its error into a Python ValueError. `r` is taken by value, so the
// payload can be moved out of it.
template <typename T>
T value_or_raise(std::expected<T, fr::FrameTransformError> r) {
    if (!r) throw py::value_error(r.error().display());
    return std::move(*r);
}

// The arguments arrive as plain objects, so pybind11 accepts whatever is passed and the conversion
// helpers, which are given the argument name, decide what to refuse. Arrays are checked before
// epochs, so when both are bad the array error is the one raised.
FrameStates teme_to_gcrs(py::object position_km, py::object velocity_km_s, py::object epochs_unix_us,
                         py::object skyfield_compat) {
    const F64View2 pview = f64_view2(position_km, "position_km");
    const F64View2 vview = f64_view2(velocity_km_s, "velocity_km_s");
    // Converted to a C++ bool before the batch, since the row callbacks may run without the
    // interpreter lock and must not touch Python objects.
    const bool compat = arg_bool(skyfield_compat, "skyfield_compat");
    marshal::check_rows3("position_km", pview, false, false);
    marshal::check_rows3("velocity_km_s", vview, false, false);
    const std::vector<TimeScales> scales = resolve_epochs(epochs_unix_us);
    // Both arrays are compared with the epoch count, which also makes them equal to each other.
    check_lengths(static_cast<std::size_t>(pview.rows), scales.size());
    check_lengths(static_cast<std::size_t>(vview.rows), scales.size());
    FrameStates out;
    // Sized to the final length before the batch, so each row stores into a slot of its own.
    // Appending from the callbacks would reallocate under other workers and lose the row order.
    out.position_km.resize(scales.size());
    out.velocity_km_s.resize(scales.size());
    // The first callback computes row i and the second stores it. If a row is refused, the throw
    // leaves the function and the partly filled `out` is dropped with it.
    raise_refused(marshal::fill_rows(
        scales.size(),
        [&](std::size_t i) {
            return tf::teme_to_gcrs_compute(tf::TemeState{row3(pview, i), row3(vview, i)}, scales[i], compat);
        },
        [&](std::size_t i, const tf::GcrsState& s) {
            out.position_km[i] = s.gcrs_position_km;
            out.velocity_km_s[i] = s.gcrs_velocity_km_s;
        },
        kRowsPerCostlyRun));
    return out;
}

// Row i of `view` rotated by `rotate(scales[i], x, y, z)`, into a new (n, 3)
// array.
template <typename Rotate>
py::object rotate_rows(const F64View2& view, py::handle epochs_unix_us, Rotate&& rotate) {
    // Callers check the view's rows before coming here. `rotate` may be called from several
    // workers at once without the interpreter lock, so it must hold no Python object and change no
    // shared state.
    const std::vector<TimeScales> scales = resolve_epochs(epochs_unix_us);
    check_lengths(static_cast<std::size_t>(view.rows), scales.size());
    // The array starts with indeterminate contents and every row must be written before it is
    // returned. On a refusal the throw comes first, so Python never sees unwritten rows.
    NewF64Array out = new_f64_array_unfilled({view.rows, 3});
    raise_refused(marshal::fill_rows(
        scales.size(),
        [&](std::size_t i) {
            const Vec3 p = row3(view, i);
            // The result goes to the store callback below, which writes three consecutive doubles
            // from offset 3 * i: row 2 fills elements 6, 7 and 8.
            return rotate(scales[i], p[0], p[1], p[2]);
        },
        [&](std::size_t i, const Vec3& p) { std::copy(p.begin(), p.end(), out.data + 3 * i); }, kRowsPerCostlyRun));
    return out.array;
}

py::object gcrs_to_itrs(py::object position_km, py::object epochs_unix_us, py::object skyfield_compat) {
    const F64View2 pview = f64_view2(position_km, "position_km");
    const bool compat = arg_bool(skyfield_compat, "skyfield_compat");
    marshal::check_rows3("position_km", pview, false, false);
    // `compat` is captured by value, so the callback carries its own copy of the flag and no
    // reference to the Python argument.
    return rotate_rows(pview, epochs_unix_us, [compat](const TimeScales& ts, double x, double y, double z) {
        return tf::gcrs_to_itrs_compute(ts, compat, x, y, z);
    });
}

py::object itrs_to_gcrs(py::object position_km, py::object epochs_unix_us) {
    const F64View2 pview = f64_view2(position_km, "position_km");
    marshal::check_rows3("position_km", pview, false, false);
    return rotate_rows(pview, epochs_unix_us, [](const TimeScales& ts, double x, double y, double z) {
        return tf::itrs_to_gcrs_compute(ts, x, y, z);
    });
}

py::object geodetic_to_ecef(py::object geodetic) {
    const F64View2 view = f64_view2(geodetic, "geodetic");
    marshal::check_rows3("geodetic", view, false, false);
    NewF64Array out = new_f64_array_unfilled({view.rows, 3});
    // No epochs are involved, so there is no length check, and the default run size applies in
    // place of the kRowsPerCostlyRun used by the epoch-based rotations.
    raise_refused(marshal::fill_rows(
        static_cast<std::size_t>(view.rows),
        [&](std::size_t i) {
            const Vec3 g = row3(view, i);
            return tf::geodetic_to_itrs(g[0], g[1], g[2]);
        },
        [&](std::size_t i, const Vec3& p) { std::copy(p.begin(), p.end(), out.data + 3 * i); }));
    return out.array;
}

py::object ecef_to_geodetic(py::object position_km) {
    const F64View2 view = f64_view2(position_km, "position_km");
    marshal::check_rows3("position_km", view, false, false);
    NewF64Array array = new_f64_array_unfilled({view.rows, 3});
    // Each run converts its rows as one span, through a buffer of its own.
    const auto refused = marshal::first_refused_row(
        static_cast<std::size_t>(view.rows), [&](std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
            // Fixed buffers local to the call, so concurrent runs share nothing. They hold
            // kRowsPerRun rows, so a run must never be longer than that: `first(n)` has no meaning
            // beyond the array's end.
            std::array<Vec3, marshal::kRowsPerRun> in;
            std::array<tf::GeodeticDeg, marshal::kRowsPerRun> out;
            const std::size_t n = end - begin;
            for (std::size_t i = 0; i < n; ++i) in[i] = row3(view, begin + i);
            // The failure index counts from the start of the run, while the caller needs a row of
            // the whole batch. A run beginning at row 512 that fails at index 3 reports row 515.
            if (auto failure = tf::itrs_to_geodetic_rows(std::span(in).first(n), std::span(out).first(n)))
                return begin + failure->index;
            // Reached only when the whole run converted, so a refused run writes nothing to the
            // output array.
            for (std::size_t i = 0; i < n; ++i) {
                double* row = array.data + 3 * (begin + i);
                row[0] = out[i].latitude_deg;
                row[1] = out[i].longitude_deg;
                row[2] = out[i].altitude_km;
            }
            return std::nullopt;
        });
    // The batch reports only a row number, so the refused row is converted once more by itself to
    // obtain its error. This relies on a row's outcome not depending on its neighbours: the result
    // is dereferenced on the understanding that the row fails again.
    if (refused) {
        std::array<tf::GeodeticDeg, 1> out;
        const std::array<Vec3, 1> in{row3(view, *refused)};
        throw py::value_error(tf::itrs_to_geodetic_rows(in, out)->error.display());
    }
    return array.array;
}

// Copies the matrix in row-major order, so m[1][2] lands at element 1 * 3 + 2 = 5.
py::object matrix_to_array(const fr::Mat3& m) {
    NewF64Array out = new_f64_array({3, 3});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.data[i * 3 + j] = m[i][j];
    return out.array;
}

TimeScales instant_scales(std::int64_t unix_us) { return resolve_instant(unix_us, "instant"); }

// The mean obliquity with the checks of the Instant members: a finite TDB
// date, then a finite result.
double checked_mean_obliquity(const TimeScales& ts) {
    // The date is tested before it is used, so a non-finite date is reported as jd_tdb and not as
    // a bad obliquity.
    if (!std::isfinite(ts.jd_tdb)) throw py::value_error(fr::NutationError{"jd_tdb", fr::kMustBeFinite}.display());
    const double eps = fr::precession::mean_obliquity_radians(ts.jd_tdb);
    if (!std::isfinite(eps))
        throw py::value_error(fr::NutationError{"mean_obliquity_radians", fr::kMustBeFinite}.display());
    return eps;
}

// Nutation is evaluated at the TT date, whereas the mean obliquity and precession take the TDB
// date. Keep the two apart when changing callers.
fr::nutation::NutationAngles checked_nutation(const TimeScales& ts) {
    auto n = fr::nutation::skyfield_iau2000a_radians(ts.jd_tt);
    if (!n) throw py::value_error(n.error().display());
    return *n;
}

}  // namespace

double instant_gmst_radians(std::int64_t unix_us) {
    return value_or_raise(tf::greenwich_mean_sidereal_time_radians(instant_scales(unix_us)));
}

double instant_gast_radians(std::int64_t unix_us) {
    return value_or_raise(tf::greenwich_apparent_sidereal_time_radians(instant_scales(unix_us)));
}

py::tuple instant_nutation_angles(std::int64_t unix_us) {
    const auto n = checked_nutation(instant_scales(unix_us));
    // The order is part of the Python interface: nutation in longitude first, then in obliquity,
    // both in radians.
    return py::make_tuple(n.dpsi_rad, n.deps_rad);
}

py::object instant_nutation_matrix(std::int64_t unix_us) {
    // Resolved once and shared, so the angles and the obliquity belong to the same instant.
    const TimeScales ts = instant_scales(unix_us);
    const auto n = checked_nutation(ts);
    const double eps = checked_mean_obliquity(ts);
    // The second argument is the true obliquity, the mean value plus the nutation in obliquity.
    // With eps = 0.40910 and deps = 0.00004 it is 0.40914.
    auto m = fr::nutation::build_skyfield_nutation_matrix(eps, eps + n.deps_rad, n.dpsi_rad);
    if (!m) throw py::value_error(m.error().display());
    return matrix_to_array(*m);
}

py::object instant_precession_matrix(std::int64_t unix_us) {
    auto m = fr::precession::compute_skyfield_precession_matrix(instant_scales(unix_us).jd_tdb);
    if (!m) throw py::value_error(m.error().display());
    return matrix_to_array(*m);
}

double instant_mean_obliquity_radians(std::int64_t unix_us) {
    return checked_mean_obliquity(instant_scales(unix_us));
}

void register_frames_classes(py::module_& module) {
    // pybind11 can return a FrameStates only once its class is registered, so this must have run
    // before Python calls teme_to_gcrs.
    auto cls = add_class<FrameStates>(
        module, "FrameStates",
        "A batch of transformed states: position_km and velocity_km_s as NumPy float64 arrays of "
        "shape (n, 3).");
    no_constructor(cls);
    // Each read builds another array from the stored rows. Editing it leaves the FrameStates
    // unchanged, and code that reads it in a loop should keep the array in a variable.
    cls.def_property_readonly(
        "position_km", [](const FrameStates& s) { return marshal::rows_to_array<3>(s.position_km); },
        "GCRS positions in km, a new float64 array of shape (n, 3).");
    cls.def_property_readonly(
        "velocity_km_s", [](const FrameStates& s) { return marshal::rows_to_array<3>(s.velocity_km_s); },
        "GCRS velocities in km/s, a new float64 array of shape (n, 3).");
    cls.def_property_readonly(
        "epoch_count", [](const FrameStates& s) { return s.position_km.size(); }, "Number of transformed states.");
    cls.def("__len__", [](const FrameStates& s) { return s.position_km.size(); });
    cls.def("__repr__", [](const FrameStates& s) {
        return "FrameStates(epoch_count=" + std::to_string(s.position_km.size()) + ")";
    });
}

void register_frames_functions(py::module_& module) {
    // The first docstring line, up to the "--" marker, is the form CPython parses as a text
    // signature for introspection. It is written by hand, so names, order and defaults must be
    // kept in step with the py::arg list.
    add_function(module, "teme_to_gcrs", &teme_to_gcrs,
                 "teme_to_gcrs(position_km, velocity_km_s, epochs_unix_us, *, skyfield_compat=True)\n--\n\n"
                 "Rotate TEME states (the SGP4 output frame) into the GCRS, row i at epoch i.\n\n"
                 "position_km and velocity_km_s are (n, 3) float64 arrays, epochs_unix_us a non-empty "
                 "int64 array of UTC Unix microseconds of the same length. The velocity is only rotated. "
                 "skyfield_compat selects the astronomical-unit parity arithmetic (True) or plain "
                 "kilometre products (False). An instant outside the UT1 table is not refused. Returns "
                 "FrameStates.",
                 py::arg("position_km"), py::arg("velocity_km_s"), py::arg("epochs_unix_us"), py::kw_only(),
                 py::arg("skyfield_compat") = true);
    // The arguments after py::kw_only() must be passed by name, which matches the "*" in the
    // signature line.
    add_function(module, "gcrs_to_itrs", &gcrs_to_itrs,
                 "gcrs_to_itrs(position_km, epochs_unix_us, *, skyfield_compat=True)\n--\n\n"
                 "Rotate GCRS positions in km into the ITRS (Earth-fixed) with IAU 2006 precession, "
                 "IAU 2000A nutation and apparent sidereal time, row i at epoch i.\n\n"
                 "Returns an (n, 3) float64 array. An epoch outside the UT1 table raises ValueError.",
                 py::arg("position_km"), py::arg("epochs_unix_us"), py::kw_only(),
                 py::arg("skyfield_compat") = true);
    add_function(module, "itrs_to_gcrs", &itrs_to_gcrs,
                 "itrs_to_gcrs(position_km, epochs_unix_us)\n--\n\n"
                 "Rotate ITRS (Earth-fixed) positions in km into the GCRS with the transpose of the "
                 "GCRS-to-ITRS rotation, row i at epoch i.\n\n"
                 "Returns an (n, 3) float64 array. An epoch outside the UT1 table raises ValueError.",
                 py::arg("position_km"), py::arg("epochs_unix_us"));
    add_function(module, "geodetic_to_ecef", &geodetic_to_ecef,
                 "geodetic_to_ecef(geodetic)\n--\n\n"
                 "WGS84 geodetic rows [latitude_deg, longitude_deg, altitude_km] to ITRS positions in km.\n\n"
                 "Returns an (n, 3) float64 array; latitude must lie in [-90, 90] and longitude in "
                 "[-180, 180].",
                 py::arg("geodetic"));
    add_function(module, "ecef_to_geodetic", &ecef_to_geodetic,
                 "ecef_to_geodetic(position_km)\n--\n\n"
                 "ITRS positions in km to WGS84 geodetic rows [latitude_deg, longitude_deg, altitude_km].\n\n"
                 "Three fixed iterations: heights agree with an exact inversion to well under a "
                 "millimetre near the surface, latitudes to a few millimetres. Longitude comes back in "
                 "[-180, 180).",
                 py::arg("position_km"));
}

}  // namespace veldrian::bind
