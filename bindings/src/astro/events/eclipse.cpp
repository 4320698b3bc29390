// The eclipse and angle functions of the `events` module: one core
// operation per row of (n, 3) position batches in km.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "astro/angles/angles.hpp"
#include "astro/events/eclipse.hpp"
#include "error_conversion.hpp"
#include "astro/events/parts.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"

namespace veldrian::bind::events {
namespace {

namespace ang = veldrian_core::astro::angles;
namespace ec = veldrian_core::astro::events::eclipse;
using marshal::row3;

// Exposes the core's eclipse and angle formulas as Python functions over (n, 3) position arrays,
// pairing the arrays row by row. A call converts and checks its arguments first, then hands a
// lambda over the row index to a filler that stores each result or stops at a refusal. Numeric
// results go straight into a new float array through map_to_array; eclipse states pass through
// byte codes before they become a list of enum members. The order matters: Python objects are read
// before the fill and built after it, because the fill may run without the interpreter lock.
constexpr const char* kSat = "satellite_position_km";
constexpr const char* kSun = "sun_position_km";

// Every array is taken and checked in full, in signature order, before the
// row counts are compared; the rows are read in place.
template <std::size_t N>
std::array<F64View2, N> read_batches(const std::array<py::handle, N>& objs, const std::array<const char*, N>& names) {
    // The views do not own the data. The handles passed in are borrowed too, so the caller's
    // py::object parameters must stay in scope for as long as the views are read.
    std::array<F64View2, N> views;
    for (std::size_t k = 0; k < N; ++k) {
        require_argument(objs[k], names[k]);
        views[k] = f64_view2(objs[k], names[k]);
    }
    // A second loop, so that a conversion error in a later argument is raised ahead of a row check
    // failing in an earlier one.
    for (std::size_t k = 0; k < N; ++k) marshal::check_rows3(names[k], views[k], true, true);
    // Each batch is compared with the first: row counts 5, 5, 4 fail at k = 2, and the message
    // names the first and third arguments. With N = 1 the loop does not run.
    for (std::size_t k = 1; k < N; ++k) {
        check_same_len(names[0], static_cast<std::size_t>(views[0].rows), names[k],
                       static_cast<std::size_t>(views[k].rows));
    }
    return views;
}

// A new (n,) array of `f(i)`; the first failing row raises its SolveError.
// Long batches run on the worker pool without the interpreter lock and stop
// at Ctrl-C (each row depends on its index only, so the values are those of
// the serial loop).
template <typename F>
py::object map_to_array(const F64View2& rows, F&& f) {
    // The array starts without values, so it may be returned only when no row was refused; the
    // throw below drops a partly written one.
    NewF64Array out = new_f64_array_unfilled({rows.rows});
    // Since rows may run on workers without the interpreter lock, `f` must not touch Python
    // objects. Each call of the store lambda writes its own slot `i`, so rows never share a
    // destination.
    const auto refused = marshal::fill_rows(static_cast<std::size_t>(rows.rows), f,
                                            [&](std::size_t i, double value) { out.data[i] = value; });
    if (refused) throw to_solve_err(refused->error.display());
    return out.array;
}

// The core function is a template argument, so each angle gets its own instantiation. `noexcept`
// is part of the pointer type: a core function that may throw does not compile here, and a failing
// row has to report through its AngleResult. `other_name` is the second argument's name as error
// messages show it.
template <ang::AngleResult (*Fn)(const ang::Vec3&, const ang::Vec3&) noexcept>
py::object pair_angle(py::object sat, py::object other, const char* other_name) {
    const auto rows = read_batches<2>({sat, other}, {kSat, other_name});
    return map_to_array(rows[0], [&](std::size_t i) { return Fn(row3(rows[0], i), row3(rows[1], i)); });
}

py::object sun_angle_fn(py::object sat, py::object sun) { return pair_angle<&ang::sun_angle>(sat, sun, kSun); }

py::object moon_angle_fn(py::object sat, py::object moon) {
    return pair_angle<&ang::moon_angle>(sat, moon, "moon_position_km");
}

py::object sun_elevation_fn(py::object sat, py::object sun) {
    return pair_angle<&ang::sun_elevation>(sat, sun, kSun);
}

// Three batches do not fit pair_angle, so the lambda is written out. Row i of all three is
// combined and nothing is broadcast: one observer for 100 satellite rows has to be repeated 100
// times, or the length check raises.
py::object phase_angle_fn(py::object sat, py::object sun, py::object observer) {
    const auto rows = read_batches<3>({sat, sun, observer}, {kSat, kSun, "observer_position_km"});
    return map_to_array(rows[0], [&](std::size_t i) {
        return ang::phase_angle(row3(rows[0], i), row3(rows[1], i), row3(rows[2], i));
    });
}

// With a single batch there is no second row count to compare, so the checks end with the shape of
// the satellite array.
py::object earth_angular_radius_fn(py::object sat) {
    const auto rows = read_batches<1>({sat}, {kSat});
    return map_to_array(rows[0], [&](std::size_t i) { return ang::earth_angular_radius(row3(rows[0], i)); });
}

py::object shadow_fraction_fn(py::object sat, py::object sun) {
    const auto rows = read_batches<2>({sat, sun}, {kSat, kSun});
    return map_to_array(rows[0], [&](std::size_t i) { return ec::shadow_fraction(row3(rows[0], i), row3(rows[1], i)); });
}

// `model` is one value for the whole call, not a batch, so read_batches cannot take it. The same
// order is kept by hand: all three arguments are converted first, then the rows are checked, then
// the counts compared, so a bad model is reported before a bad row.
py::object shadow_fraction_with_model_fn(py::object sat, py::object sun, py::object model) {
    require_argument(sat, kSat);
    const F64View2 sats = f64_view2(sat, kSat);
    require_argument(sun, kSun);
    const F64View2 suns = f64_view2(sun, kSun);
    require_argument(model, "model");
    // The member's integer is cast directly to the core enum, so the values in kShadowMembers must
    // agree with ec::EarthShadowModel. It is read once here, which leaves the row lambda free of
    // Python objects.
    const auto figure = static_cast<ec::EarthShadowModel>(
        arg_convert("model", [&] { return enum_value_from_py(earth_shadow_model_type(), model); }));
    marshal::check_rows3(kSat, sats, true, true);
    marshal::check_rows3(kSun, suns, true, true);
    check_same_len(kSat, static_cast<std::size_t>(sats.rows), kSun, static_cast<std::size_t>(suns.rows));
    return map_to_array(sats, [&](std::size_t i) {
        return ec::shadow_fraction_with_model(row3(sats, i), row3(suns, i), figure);
    });
}

py::object eclipse_status_fn(py::object sat, py::object sun) {
    const auto rows = read_batches<2>({sat, sun}, {kSat, kSun});
    const std::size_t n = static_cast<std::size_t>(rows[0].rows);
    // States are collected as bytes because enum members are Python objects and the fill may run
    // without the lock. Separate bytes can also be written from different threads.
    std::vector<std::uint8_t> statuses(n);
    const auto refused = marshal::fill_rows(
        n, [&](std::size_t i) { return ec::status(row3(rows[0], i), row3(rows[1], i)); },
        [&](std::size_t i, ec::EclipseStatus status) { statuses[i] = static_cast<std::uint8_t>(status); });
    if (refused) throw to_solve_err(refused->error.display());
    const py::object cls = eclipse_status_type();
    // The three members, looked up once rather than per row.
    const py::object members[3] = {enum_member(cls, 0), enum_member(cls, 1), enum_member(cls, 2)};
    // The list is created with n empty slots; an interrupt in the loop below discards it before
    // Python code can see it.
    py::list out(n);
    for (std::size_t i = 0; i < n; ++i) {
        check_signals_at(i);
        // The code doubles as the index, so the core's states must be numbered 0 to 2 as in
        // kStatusMembers: a code of 1 puts the PENUMBRA member in the list.
        out[i] = members[statuses[i]];
    }
    return out;
}

// Every batch tests each row's length as the core does: a row whose squared
// length leaves the doubles is refused there, with the core's error, while
// a non-finite component is refused here on reading.
std::string with_length_note(const char* doc) {
    // The note goes after the text, which keeps the signature header at the very start of the
    // docstring, where CPython looks for it. The result is a temporary at each call below, so its
    // c_str() is valid only until that statement ends.
    return std::string(doc) +
           "\n\nA row with a non-finite component raises ValueError; a finite row whose squared\n"
           "length overflows, or underflows to 0, raises SolveError (out of range, zero vector).";
}

}  // namespace

// Each parameter gets a placeholder default, so a missing argument reaches the C++ function and is
// reported there by require_argument, in signature order: a wrongly typed satellite array is
// raised before a missing Sun array.
void add_eclipse_functions(py::module_& module) {
    const auto req = [](const char* name) { return py::arg(name) = required_argument(); };
    add_function(module, "shadow_fraction", &shadow_fraction_fn,
                 with_length_note("shadow_fraction(satellite_position_km, sun_position_km)\n--\n\n"
                                  "Shadow fraction in `[0, 1]` for satellite and Sun position batches in km.").c_str(),
                 req(kSat), req(kSun));
    add_function(module, "shadow_fraction_with_model", &shadow_fraction_with_model_fn,
                 with_length_note("shadow_fraction_with_model(satellite_position_km, sun_position_km, model)\n--\n\n"
                                  "Shadow fraction with an explicit Earth figure model.").c_str(),
                 req(kSat), req(kSun), req("model"));
    add_function(module, "eclipse_status", &eclipse_status_fn,
                 with_length_note("eclipse_status(satellite_position_km, sun_position_km)\n--\n\n"
                                  "Eclipse status for satellite and Sun position batches in km.").c_str(),
                 req(kSat), req(kSun));
    add_function(module, "sun_angle", &sun_angle_fn,
                 with_length_note("sun_angle(satellite_position_km, sun_position_km)\n--\n\n"
                                  "Angle in degrees between satellite nadir and the Sun direction.").c_str(),
                 req(kSat), req(kSun));
    add_function(module, "moon_angle", &moon_angle_fn,
                 with_length_note("moon_angle(satellite_position_km, moon_position_km)\n--\n\n"
                                  "Angle in degrees between satellite nadir and the Moon direction.").c_str(),
                 req(kSat), req("moon_position_km"));
    add_function(module, "sun_elevation", &sun_elevation_fn,
                 with_length_note("sun_elevation(satellite_position_km, sun_position_km)\n--\n\n"
                                  "Sun elevation in degrees above the satellite local horizontal plane.").c_str(),
                 req(kSat), req(kSun));
    add_function(module, "phase_angle", &phase_angle_fn,
                 with_length_note("phase_angle(satellite_position_km, sun_position_km, observer_position_km)\n--\n\n"
                                  "Sun-satellite-observer phase angle in degrees.").c_str(),
                 req(kSat), req(kSun), req("observer_position_km"));
    add_function(module, "earth_angular_radius", &earth_angular_radius_fn,
                 with_length_note("earth_angular_radius(satellite_position_km)\n--\n\n"
                                  "Angular radius in degrees of Earth as seen from each satellite position.").c_str(),
                 req(kSat));
}

}  // namespace veldrian::bind::events
