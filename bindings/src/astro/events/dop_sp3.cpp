// DOP of the satellites of an SP3 product seen from a static station: the
// result classes `DopSeries`, `DopAtEpoch` and `DopSeriesPoint`, and the
// functions `gnss_dop_series`, `gnss_dop_at_epoch` and
// `gnss_dop_series_uniform`.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "error_conversion.hpp"
#include "astro/events/dop.hpp"
#include "astro/events/parts.hpp"
#include "geometry/geometry.hpp"
#include "interrupt/interrupt.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::events {
namespace {

namespace geo = veldrian_core::geometry;
using veldrian_core::id::GnssSatelliteId;
using PyDopAtEpoch = geo::DopAtEpoch;
using PyDopSeriesPoint = geo::DopSeriesPoint;

// Column storage for a sampled series. Entry i of each vector describes the same sample, and
// `push` is what keeps the lengths equal, so rows should be added through it alone.
struct PyDopSeries {
    std::vector<std::int64_t> step_index;
    std::vector<double> j2000_seconds;
    std::vector<double> gdop;
    std::vector<double> pdop;
    std::vector<double> hdop;
    std::vector<double> vdop;
    std::vector<double> tdop;
    std::vector<std::int64_t> satellite_count;
    std::vector<std::vector<std::string>> satellites;

    // Appends one row to all the columns. It runs while the interpreter lock is released, so it
    // must not create or touch Python objects; this is why satellites are stored as `std::string`
    // tokens and turned into Python strings in the getter.
    void push(std::size_t k, double t, const geo::DopAtEpoch& at) {
        step_index.push_back(static_cast<std::int64_t>(k));
        j2000_seconds.push_back(t);
        gdop.push_back(at.dop.gdop);
        pdop.push_back(at.dop.pdop);
        hdop.push_back(at.dop.hdop);
        vdop.push_back(at.dop.vdop);
        tdop.push_back(at.dop.tdop);
        // Taken from the same list as the tokens below, so the count of a row equals the length of
        // its token list.
        satellite_count.push_back(static_cast<std::int64_t>(at.satellites.size()));
        std::vector<std::string> tokens;
        tokens.reserve(at.satellites.size());
        for (const GnssSatelliteId& id : at.satellites) tokens.push_back(id.token());
        satellites.push_back(std::move(tokens));
    }
};

py::list tokens_to_py(const std::vector<GnssSatelliteId>& ids) {
    // The list is created at full size with unset slots, so the loop has to fill each one before
    // the list is handed out.
    py::list out(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) out[i] = py::str(ids[i].token());
    return out;
}

py::object f64_column(const std::vector<double>& values) {
    // A new array is made and filled on each call, so writing to it in Python leaves the series
    // unchanged. Code that reads a column repeatedly should keep the array instead of going back
    // to the property. With no samples the array has length 0.
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    return out.array;
}

py::object i64_column(const std::vector<std::int64_t>& values) {
    // Separate from the float version so that indices and counts reach Python as int64 and are not
    // turned into floating point.
    NewI64Array out = new_i64_array({static_cast<std::ptrdiff_t>(values.size())});
    std::copy(values.begin(), values.end(), out.data);
    return out.array;
}

// ------------------------------------------------------------ arguments

struct SourceArgs {
    // Not owned: it points at the product behind the `sp3` argument, which the calling function
    // holds as a `py::object` until it returns.
    const veldrian_core::sp3::Sp3* product = nullptr;
    std::optional<std::vector<std::string>> satellites;
    // This and the other initial values are overwritten by `read_keywords`. The defaults a Python
    // caller gets are those in the registrations at the end, so a change of default belongs there.
    double mask_deg = 5.0;
    std::optional<std::vector<std::string>> systems;
    // Held as a plain number until `build_dop_options` casts it to the core enum.
    std::uint8_t weighting = 0;
    bool light_time = false;
};

// The keyword arguments every SP3 DOP function takes, read in signature order
// after the positional ones.
void read_keywords(SourceArgs& a, py::handle satellites, py::handle mask, py::handle systems, py::handle weighting,
                   py::handle light_time) {
    // This step settles types, not contents. Satellite tokens, system names and the finiteness of
    // the mask are checked later by `explicit_satellites` and `build_dop_options`, so a keyword of
    // the wrong type is reported before a bad value in an earlier one.
    a.satellites = arg_optional(satellites, [](py::handle h) { return arg_str_list(h, "satellites"); });
    a.mask_deg = arg_f64(mask, "elevation_mask_deg");
    a.systems = arg_optional(systems, [](py::handle h) { return arg_str_list(h, "systems"); });
    a.weighting = dop_weighting_arg(weighting);
    a.light_time = arg_bool(light_time, "light_time");
}

const veldrian_core::sp3::Sp3* sp3_arg(py::handle obj) {
    require_argument(obj, "sp3");
    // As with the geodetic reader, an address is returned so that the product is not copied on the
    // way through `arg_convert`.
    return arg_convert("sp3", [&] { return &value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3"); });
}

std::optional<std::vector<GnssSatelliteId>> explicit_satellites(const SourceArgs& a) {
    // No list and an empty list are different: the first passes on as `nullopt`, the second is
    // refused by `parse_satellites`.
    if (!a.satellites) return std::nullopt;
    return parse_satellites(*a.satellites);
}

geo::DopOptions build_dop_options(const SourceArgs& a) {
    // Refuses NaN and infinities but sets no range; a finite mask such as 95 gets through here.
    if (!std::isfinite(a.mask_deg)) throw py::value_error("elevation_mask_deg must be finite");
    geo::DopOptions o;
    // When `systems` is absent the field keeps the default of the core options instead of being
    // set to an empty set.
    if (a.systems) o.visibility.systems = parse_systems(*a.systems);
    o.visibility.elevation_mask_deg = a.mask_deg;
    // The cast relies on the binding's weighting numbers matching the core enumerators.
    o.weighting = static_cast<geo::DopWeighting>(a.weighting);
    o.light_time = a.light_time;
    return o;
}

// ------------------------------------------------------------ functions

py::object gnss_dop_at_epoch_fn(py::object sp3, py::object station, py::object t_rx_j2000_s, py::object satellites,
                                py::object mask, py::object systems, py::object weighting, py::object light_time) {
    SourceArgs a;
    a.product = sp3_arg(sp3);
    require_argument(station, "station");
    require_argument(t_rx_j2000_s, "t_rx_j2000_s");
    const double t = arg_f64(t_rx_j2000_s, "t_rx_j2000_s");
    read_keywords(a, satellites, mask, systems, weighting, light_time);
    // The epoch is converted above but tested for finiteness only after the keywords are read, so
    // type errors come first. The contents of the station, satellites and options follow in that
    // order.
    if (!std::isfinite(t)) throw py::value_error("t_rx_j2000_s must be finite");
    const auto receiver = receiver_ecef_m_from_station(station);
    const auto sats = explicit_satellites(a);
    const geo::DopOptions options = build_dop_options(a);
    const veldrian_core::sp3::interp::Sp3Source source(*a.product);
    // The header's satellite list is passed beside the optional explicit list, so the core
    // receives both. This is a single evaluation, run with the interpreter lock held.
    auto at = geo::dop_at_epoch(source, a.product->header().satellites, sats, receiver, options, t);
    // A failed epoch raises here, whereas `gnss_dop_series_fn` leaves the epoch out.
    if (!at) throw to_solve_err(at.error().display());
    return py::cast(std::move(*at));
}

py::object gnss_dop_series_fn(py::object sp3, py::object station, py::object j2000_seconds, py::object satellites,
                              py::object mask, py::object systems, py::object weighting, py::object light_time) {
    SourceArgs a;
    a.product = sp3_arg(sp3);
    require_argument(station, "station");
    require_argument(j2000_seconds, "j2000_seconds");
    const F64View1 grid = f64_view1(j2000_seconds, "j2000_seconds");
    read_keywords(a, satellites, mask, systems, weighting, light_time);
    // The loops below read `grid.data[i]` directly, which needs adjacent elements.
    if (!grid.layout.c_contiguous) throw py::value_error("The given array is not contiguous");
    if (grid.size == 0) throw py::value_error("j2000_seconds array is empty");
    // The whole grid is checked before any epoch is evaluated, so a NaN at the end costs no
    // computation, and the message gives its index.
    for (std::ptrdiff_t i = 0; i < grid.size; ++i) {
        if (!std::isfinite(grid.data[i])) throw py::value_error(fmt::format("j2000_seconds[{}] must be finite", i));
    }
    // `build_dop_options` makes the same test, but doing it here reports a non-finite mask before
    // any fault in the station or the satellite list.
    if (!std::isfinite(a.mask_deg)) throw py::value_error("elevation_mask_deg must be finite");
    const auto receiver = receiver_ecef_m_from_station(station);
    const auto sats = explicit_satellites(a);
    const geo::DopOptions options = build_dop_options(a);
    // Every epoch would fail on a mask the core refuses, and the series would
    // come back empty as if no satellite were in view: refuse it here as the
    // single-epoch function does.
    if (std::fabs(a.mask_deg) > 90.0) throw to_solve_err("invalid DOP input elevation_mask_deg: out of range");
    // Built once and shared by all epochs of the loop.
    const veldrian_core::sp3::interp::Sp3Source source(*a.product);
    PyDopSeries series;
    // A day at one second takes seconds: the epochs are evaluated without
    // the lock, and Ctrl-C stops them.
    interruptible_without_gil([&] {
        for (std::ptrdiff_t k = 0; k < grid.size; ++k) {
            // Polling once per epoch keeps the wait after Ctrl-C to about one evaluation.
            veldrian_core::interrupt::poll();
            const double t = grid.data[k];
            auto at = geo::dop_at_epoch(source, a.product->header().satellites, sats, receiver, options, t);
            // An epoch that fails for whatever reason is left out without an error. `k` is the
            // grid position and not the row number: for a grid of 0, 60 and 120 s where 60 fails,
            // `step_index` is 0, 2 and `j2000_seconds` is 0, 120.
            if (at) series.push(static_cast<std::size_t>(k), t, *at);
        }
    });
    // The cast creates a Python object, so it has to come after the lock is held again. Moving
    // hands over the columns without copying them. If each epoch failed, the caller gets an empty
    // series and no exception.
    return py::cast(std::move(series));
}

py::object gnss_dop_series_uniform_fn(py::object sp3, py::object station, py::object start_j2000_s,
                                      py::object end_j2000_s, py::object step_seconds, py::object satellites,
                                      py::object mask, py::object systems, py::object weighting,
                                      py::object light_time) {
    SourceArgs a;
    a.product = sp3_arg(sp3);
    require_argument(station, "station");
    require_argument(start_j2000_s, "start_j2000_s");
    const double start = arg_f64(start_j2000_s, "start_j2000_s");
    require_argument(end_j2000_s, "end_j2000_s");
    const double end = arg_f64(end_j2000_s, "end_j2000_s");
    require_argument(step_seconds, "step_seconds");
    // The step is read as an unsigned integer, so the spacing is in whole seconds, unlike the
    // floating-point window bounds.
    const std::uint64_t step = arg_u64(step_seconds, "step_seconds");
    read_keywords(a, satellites, mask, systems, weighting, light_time);
    if (!std::isfinite(start) || !std::isfinite(end)) {
        throw py::value_error("start_j2000_s and end_j2000_s must be finite");
    }
    const auto receiver = receiver_ecef_m_from_station(station);
    const auto sats = explicit_satellites(a);
    const geo::DopOptions options = build_dop_options(a);
    const veldrian_core::sp3::interp::Sp3Source source(*a.product);
    // Here the sampling loop belongs to the core, and the lock is released around that one call.
    // The arguments were turned into C++ values beforehand, so the lambda needs no Python object.
    auto points = interruptible_without_gil([&] {
        return geo::dop_series(source, a.product->header().satellites, sats, receiver, options, step, start, end);
    });
    // Unlike the grid version, this one can fail as a whole: an error returned by the core for the
    // series becomes the solve error.
    if (!points) throw to_solve_err(points.error().display());
    py::list out(points->size());
    // Each point is moved into its Python object in order, which leaves the vector's elements
    // moved-from; `points` must not be read after this loop. No points gives an empty list.
    for (std::size_t i = 0; i < points->size(); ++i) out[i] = py::cast(std::move((*points)[i]));
    return out;
}

}  // namespace

void add_dop_result_classes(py::module_& module) {
    auto series = add_class<PyDopSeries>(
        module, "DopSeries",
        "DOP values sampled from an SP3 precise product over an epoch grid.\n\n"
        "Arrays contain only samples with finite DOP. `step_index` maps each row back\n"
        "to the input `j2000_seconds` grid, while `j2000_seconds` contains the\n"
        "successful sample epochs in seconds since J2000.",
        py::is_final());
    no_constructor(series);
    series.def_property_readonly(
        "step_index", [](const PyDopSeries& s) { return i64_column(s.step_index); },
        "Input epoch indices for finite DOP samples, numpy `(m,)` int64.");
    series.def_property_readonly(
        "j2000_seconds", [](const PyDopSeries& s) { return f64_column(s.j2000_seconds); },
        "Successful sample epochs, seconds since J2000, numpy `(m,)` float64.");
    series.def_property_readonly(
        "gdop", [](const PyDopSeries& s) { return f64_column(s.gdop); }, "Geometric DOP samples, numpy `(m,)` float64.");
    series.def_property_readonly(
        "pdop", [](const PyDopSeries& s) { return f64_column(s.pdop); }, "Position DOP samples, numpy `(m,)` float64.");
    series.def_property_readonly(
        "hdop", [](const PyDopSeries& s) { return f64_column(s.hdop); },
        "Horizontal DOP samples, numpy `(m,)` float64.");
    series.def_property_readonly(
        "vdop", [](const PyDopSeries& s) { return f64_column(s.vdop); }, "Vertical DOP samples, numpy `(m,)` float64.");
    series.def_property_readonly(
        "tdop", [](const PyDopSeries& s) { return f64_column(s.tdop); }, "Time DOP samples, numpy `(m,)` float64.");
    series.def_property_readonly(
        "satellite_count", [](const PyDopSeries& s) { return i64_column(s.satellite_count); },
        "Number of satellites used at each finite sample, numpy `(m,)` int64.");
    series.def_property_readonly(
        "satellites",
        [](const PyDopSeries& s) {
            // Outer and inner lists are rebuilt at each access, so changing them in Python does
            // not affect the series. Entry i belongs to row i of the array columns.
            py::list out(s.satellites.size());
            for (std::size_t i = 0; i < s.satellites.size(); ++i) {
                py::list row(s.satellites[i].size());
                for (std::size_t k = 0; k < s.satellites[i].size(); ++k) row[k] = py::str(s.satellites[i][k]);
                out[i] = row;
            }
            return out;
        },
        "Satellite tokens used at each finite sample, index-aligned to the arrays.");
    // The size of any column would do, since `push` extends them together; `gdop` stands for the
    // row count here, in `__len__` and in the repr.
    series.def_property_readonly(
        "epoch_count", [](const PyDopSeries& s) { return s.gdop.size(); }, "Number of finite DOP samples.");
    series.def("__len__", [](const PyDopSeries& s) { return s.gdop.size(); });
    series.def("__repr__",
               [](const PyDopSeries& s) { return Repr("DopSeries").field("epoch_count", plain(s.gdop.size())).str(); });

    auto at = add_class<PyDopAtEpoch>(module, "DopAtEpoch",
                                      "DOP scalars at one epoch plus the satellites that contributed rows.",
                                      py::is_final());
    no_constructor(at);
    // Each access yields a new `Dop` holding its own copy, so it stays valid after the epoch
    // object is gone.
    at.def_property_readonly(
        "dop", [](const PyDopAtEpoch& a) { return dop_to_py(a.dop); }, "The [`Dop`] scalars for this epoch.");
    at.def_property_readonly(
        "satellites", [](const PyDopAtEpoch& a) { return tokens_to_py(a.satellites); },
        "Canonical satellite tokens that contributed a line-of-sight row.");
    at.def("__repr__", [](const PyDopAtEpoch& a) {
        // The repr gives the number of satellites and two of the scalars, which keeps it short for
        // an epoch with many satellites.
        return Repr("DopAtEpoch")
            .field("n_satellites", plain(a.satellites.size()))
            .field("gdop", plain(a.dop.gdop))
            .field("pdop", plain(a.dop.pdop))
            .str();
    });

    auto point = add_class<PyDopSeriesPoint>(
        module, "DopSeriesPoint",
        "One sampled point of a uniform DOP series: the input step index and the\n"
        "[`DopAtEpoch`] geometry at that sample.",
        py::is_final());
    no_constructor(point);
    point.def_property_readonly(
        "step_index", [](const PyDopSeriesPoint& p) { return p.step_index; },
        "Zero-based sample index from the series start.");
    // The lambda returns by value, so Python receives a copy that is independent of the point. The
    // conversion needs `DopAtEpoch` to be registered, which happens just above.
    point.def_property_readonly(
        "geometry", [](const PyDopSeriesPoint& p) { return p.geometry; },
        "The [`DopAtEpoch`] geometry at this sample.");
    point.def("__repr__", [](const PyDopSeriesPoint& p) {
        return Repr("DopSeriesPoint")
            .field("step_index", plain(p.step_index))
            .field("n_satellites", plain(p.geometry.satellites.size()))
            .str();
    });
}

void add_dop_sp3_functions(py::module_& module) {
    // Builds a named parameter with the marker default that `require_argument` tests for in the
    // function bodies.
    const auto req = [](const char* name) { return py::arg(name) = required_argument(); };
    // Fetched once at registration and used as the default of all three functions, so they share
    // the member numbered 0, the same number `SourceArgs` starts with.
    const py::object unit = enum_member(dop_weighting_type(), 0);
    // pybind11 matches the `py::arg` list to the C++ parameters by position, not by name:
    // `elevation_mask_deg` here fills the parameter called `mask`. A reordering on one side
    // therefore has to be made on the other as well. Everything after `kw_only` must be passed by
    // name.
    add_function(module, "gnss_dop_series", &gnss_dop_series_fn,
                 "gnss_dop_series(sp3, station, j2000_seconds, *, satellites=None, elevation_mask_deg=5.0, "
                 "systems=None, weighting=..., light_time=False)\n--\n\n"
                 "Sample SP3-derived GNSS DOP over a J2000 epoch grid.\n\n"
                 "`station` is either [`Wgs84Geodetic`] or an ECEF metre vector `(3,)`.\n"
                 "`j2000_seconds` is a numpy `(n,)` float64 grid in the SP3 product time\n"
                 "scale. Samples with too few satellites or singular geometry are omitted.",
                 req("sp3"), req("station"), req("j2000_seconds"), py::kw_only(),
                 py::arg("satellites") = py::none(), py::arg("elevation_mask_deg") = 5.0,
                 py::arg("systems") = py::none(), py::arg("weighting") = unit, py::arg("light_time") = false);
    // Same keywords and defaults as the series function, with one epoch in place of the grid; the
    // result is one `DopAtEpoch` and not a table of columns.
    add_function(module, "gnss_dop_at_epoch", &gnss_dop_at_epoch_fn,
                 "gnss_dop_at_epoch(sp3, station, t_rx_j2000_s, *, satellites=None, elevation_mask_deg=5.0, "
                 "systems=None, weighting=..., light_time=False)\n--\n\n"
                 "SP3-derived GNSS DOP at one epoch, with the contributing satellites.\n\n"
                 "`station` is either [`Wgs84Geodetic`] or an ECEF metre vector `(3,)`;\n"
                 "`t_rx_j2000_s` is the receive epoch in seconds since J2000 in the SP3 product\n"
                 "time scale. Delegates to the core `dop_at_epoch`.",
                 req("sp3"), req("station"), req("t_rx_j2000_s"), py::kw_only(), py::arg("satellites") = py::none(),
                 py::arg("elevation_mask_deg") = 5.0, py::arg("systems") = py::none(), py::arg("weighting") = unit,
                 py::arg("light_time") = false);
    // Returns a plain list of `DopSeriesPoint` objects, while `gnss_dop_series` returns one
    // `DopSeries` of arrays, so code written for one result does not fit the other.
    add_function(module, "gnss_dop_series_uniform", &gnss_dop_series_uniform_fn,
                 "gnss_dop_series_uniform(sp3, station, start_j2000_s, end_j2000_s, step_seconds, *, "
                 "satellites=None, elevation_mask_deg=5.0, systems=None, weighting=..., light_time=False)\n--\n\n"
                 "Sample SP3-derived GNSS DOP over a uniform inclusive `[start, end]` window.\n\n"
                 "`step_seconds` is the sample spacing. Singular or underdetermined samples are\n"
                 "omitted. Delegates to the core `dop_series`; each returned point carries the\n"
                 "core step index and the [`DopAtEpoch`] geometry.",
                 req("sp3"), req("station"), req("start_j2000_s"), req("end_j2000_s"), req("step_seconds"),
                 py::kw_only(), py::arg("satellites") = py::none(), py::arg("elevation_mask_deg") = 5.0,
                 py::arg("systems") = py::none(), py::arg("weighting") = unit, py::arg("light_time") = false);
}

}  // namespace veldrian::bind::events
