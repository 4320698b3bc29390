// Broadcast-versus-precise comparison for Python: satellite tokens and
// J2000-second epochs in, a report of statistics out. The broadcast store
// and the precise product are borrowed for the call, never copied, and read
// without the interpreter lock; Ctrl-C stops the comparison.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>
#include <vector>

#include "broadcast_comparison/compare.hpp"
#include "broadcast/broadcast_ephemeris.hpp"
#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "errors/time_model.hpp"

namespace veldrian::bind {

namespace cmp = veldrian_core::broadcast_comparison;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::id::GnssSatelliteId;

namespace {

// Returns a reference into the object that Python holds, so the caller must keep `obj` alive while
// using it. The lambda's explicit return type matters: without it the lambda would return a copy,
// and the reference handed on would dangle.
const BroadcastEphemeris& broadcast_arg(py::handle obj) {
    return arg_convert("broadcast",
                       [&]() -> const BroadcastEphemeris& { return value_from_py<BroadcastEphemeris>(obj, "BroadcastEphemeris"); });
}

// Borrowed under the same rule as the broadcast store, again with a spelled-out reference return
// type.
const veldrian_core::sp3::Sp3& sp3_arg(py::handle obj) {
    return arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(obj, "Sp3");
    });
}

// Parses the tokens in list order and keeps duplicates. One bad token fails the whole call, with
// its text in the message, rather than being skipped. An empty list gives an empty vector, and
// what that means is left to the core.
std::vector<GnssSatelliteId> satellites_arg(py::handle obj) {
    const std::vector<std::string> tokens = arg_str_list(obj, "satellites");
    std::vector<GnssSatelliteId> out;
    out.reserve(tokens.size());
    for (const std::string& token : tokens) {
        const auto id = GnssSatelliteId::parse(token);
        if (!id) throw py::value_error("invalid satellite token: " + token);
        out.push_back(*id);
    }
    return out;
}

// Half of the step, rounded to whole seconds with ties away from zero.
double half_step(double step_s) { return std::round(step_s * 0.5); }

// Splits a Julian date at civil midnight, where the date ends in .5, so the fraction lies from 0
// up to 1. For 2451545.75, the floor of 2451545.25 is 2451545, the whole part is 2451545.5 and the
// fraction 0.25.
JulianDateSplit split_jd(double jd) {
    // Shifting by half a day before and after the floor moves the split from noon to midnight.
    // `floor` rounds downwards even for negative dates, which keeps the remainder from going
    // negative.
    const double whole = std::floor(jd - 0.5) + 0.5;
    auto s = JulianDateSplit::make(whole, jd - whole);
    // A refused split is raised through `time_model_error`, whereas failures of the comparison
    // itself become a plain `ValueError` in `report_or_raise`.
    if (!s) throw time_model_error::py_error(s.error(), s.error().display());
    return *s;
}

// Takes the result by value so that the report, with its per-satellite entries, can be moved out
// instead of copied. Both entry points pass their core result through here.
cmp::CompareReport report_or_raise(std::expected<cmp::CompareReport, veldrian_core::error::Error> r) {
    if (!r) throw py::value_error(r.error().display());
    return std::move(*r);
}

// Converts every argument first, then builds one `EpochInputs` per epoch, and only then starts the
// comparison. The `py::object` parameters live until the function returns, which keeps the
// borrowed store and product alive throughout.
cmp::CompareReport broadcast_comparison(py::object broadcast, py::object sp3, py::object satellites,
                                        py::object epochs_j2000_s, py::object step_s) {
    const BroadcastEphemeris& b = broadcast_arg(broadcast);
    const auto& product = sp3_arg(sp3);
    const std::vector<double> epochs = arg_f64_list(epochs_j2000_s, "epochs_j2000_s");
    const double step = arg_f64(step_s, "step_s");
    const std::vector<GnssSatelliteId> sats = satellites_arg(satellites);
    // One half-step serves the whole call. A step of 900 s gives 450 s; a step of 15 s gives 7.5,
    // rounded to 8 s, so the two neighbours then lie 16 s apart.
    const double h = half_step(step);
    std::vector<cmp::EpochInputs> inputs;
    inputs.reserve(epochs.size());
    for (const double t : epochs) {
        cmp::EpochInputs e;
        // The broadcast side keeps the epoch as seconds while the precise side gets a Julian date
        // made from the same number. No time-scale offset is added between them.
        e.broadcast_t_j2000_s = t;
        // 2451545.0 is the Julian date of J2000 and 86400 the seconds in a day. An epoch of 0
        // gives 2451545.0, which splits into 2451544.5 and 0.5, because J2000 falls at noon.
        e.precise = split_jd(t / 86400.0 + 2451545.0);
        // The offset is added in seconds, before the division, and each neighbour is split on its
        // own because it may fall on another day. For t = 43200 and h = 450 the epoch is 2451545.5
        // with fraction 0, while the earlier neighbour has whole part 2451544.5 and a fraction
        // near 0.9948.
        e.precise_plus = split_jd((t + h) / 86400.0 + 2451545.0);
        e.precise_minus = split_jd((t - h) / 86400.0 + 2451545.0);
        inputs.push_back(e);
    }
    // Inside the lambda the interpreter lock is not held, so it may touch only C++ data and no
    // Python object. Capturing by reference works because the call ends before these locals do.
    // `h` is passed along with the inputs and must be the same value that spaced `precise_plus`
    // and `precise_minus`.
    return report_or_raise(interruptible_without_gil([&] { return cmp::compare(b.store, product, sats, inputs, h); }));
}

// Here the epochs are not listed in this function: only the window limits, the precise start and
// the two step sizes are converted, and `cmp::compare_window` works from those.
cmp::CompareReport broadcast_comparison_window(py::object broadcast, py::object sp3, py::object satellites,
                                               py::object t0_j2000_s, py::object t1_j2000_s,
                                               py::object precise_start_jd_whole, py::object precise_start_fraction,
                                               py::object step_s, py::object velocity_half_s) {
    const BroadcastEphemeris& b = broadcast_arg(broadcast);
    const auto& product = sp3_arg(sp3);
    const double t0 = arg_f64(t0_j2000_s, "t0_j2000_s");
    const double t1 = arg_f64(t1_j2000_s, "t1_j2000_s");
    const double whole = arg_f64(precise_start_jd_whole, "precise_start_jd_whole");
    const double fraction = arg_f64(precise_start_fraction, "precise_start_fraction");
    const double step = arg_f64(step_s, "step_s");
    // `None` leaves the optional empty. A given number is used as it stands, without the
    // whole-second rounding that the default receives.
    const auto half = arg_optional(velocity_half_s, [](py::handle h) { return arg_f64(h, "velocity_half_s"); });
    const std::vector<GnssSatelliteId> sats = satellites_arg(satellites);
    // The caller's two parts go in as given, without passing through `split_jd`. Joining them into
    // one double first would lose precision in the fraction.
    auto start = JulianDateSplit::make(whole, fraction);
    if (!start) throw time_model_error::py_error(start.error(), start.error().display());
    // The values are matched to the members by position, so their order must follow the
    // declaration of `CompareWindow`. With a step of 300 and no `velocity_half_s` the last one is
    // 150; an explicit 0.5 stays 0.5. The choice tests presence, so an explicit 0 is also passed
    // on and not replaced by the default.
    const cmp::CompareWindow window{{t0, t1}, *start, step, half ? *half : half_step(step)};
    // The window and the satellite list are complete before the lock is released, and the result
    // is unwrapped only after it is held again.
    return report_or_raise(
        interruptible_without_gil([&] { return cmp::compare_window(b.store, product, sats, window); }));
}

// Keeps a statistic of exactly 0.0 apart from one that was never populated: the first is a float,
// the second `None`.
py::object opt(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); }

void add_stats(py::module_& module) {
    using S = cmp::CompareStats;
    auto cls = add_class<S>(
        module, "BroadcastCompareStats",
        "Orbit and clock difference statistics for one satellite (or the overall set).\n\nAll values are metres except "
        "`count` (the number of compared epochs). The\nfloat fields are `None` when no compared epoch populated them. "
        "`orbit_3d_*`\nare the Euclidean position-difference magnitudes; `radial_*`/`along_*`/\n`cross_*` summarize the "
        "signed RAC components; `clock_*` are the raw\nsatellite-clock differences and `clock_datum_removed_*` the same "
        "after the\nper-epoch common reference-clock offset (the SIS clock term) is removed.");
    no_constructor(cls);
    // The count is a plain number and not an optional, so it is bound outside the `STAT` macro,
    // which dereferences optionals through `opt`.
    cls.def_property_readonly("count", [](const S& s) { return s.count; });
// The member name doubles as the Python attribute name, so each statistic is spelled once and a
// wrong spelling fails to compile.
#define STAT(name) cls.def_property_readonly(#name, [](const S& s) { return opt(s.name); })
    STAT(orbit_3d_rms_m);
    STAT(orbit_3d_max_m);
    STAT(radial_rms_m);
    STAT(radial_max_m);
    STAT(along_rms_m);
    STAT(along_max_m);
    STAT(cross_rms_m);
    STAT(cross_max_m);
    STAT(clock_rms_m);
    STAT(clock_max_m);
    STAT(clock_datum_removed_rms_m);
    STAT(clock_datum_removed_max_m);
#undef STAT
    cls.def("__repr__", [](const S& s) {
        // The text marks a present value as `Some(...)`, but the property of the same name returns
        // the bare float, so the two forms differ on purpose of display only.
        const std::string rms =
            s.orbit_3d_rms_m ? "Some(" + veldrian_core::error::debug_f64(*s.orbit_3d_rms_m) + ")" : "None";
        return "BroadcastCompareStats(count=" + std::to_string(s.count) + ", orbit_3d_rms_m=" + rms + ")";
    });
}

void add_report(py::module_& module) {
    using R = cmp::CompareReport;
    auto cls = add_class<R>(module, "BroadcastCompareReport", "The result of a broadcast-vs-precise comparison.");
    no_constructor(cls);
    // The lambda returns by value, so Python receives its own copy of the overall statistics,
    // which stays usable after the report is gone.
    cls.def_property_readonly("overall", [](const R& r) { return r.overall; });
    // Builds a new list of `(token, stats)` pairs on each read, in the order of the core
    // container. Casting the const reference copies the statistics, so an entry may outlive the
    // report. Code that reads many entries should keep the list rather than fetch the property in
    // a loop.
    cls.def_property_readonly("per_satellite", [](const R& r) {
        py::list out;
        for (const auto& [sat, stats] : r.per_satellite) out.append(py::make_tuple(sat.token(), py::cast(stats)));
        return out;
    });
    // Has the same pair layout as `per_satellite`, but the second item is a bare number instead of
    // a statistics object.
    cls.def_property_readonly("missing", [](const R& r) {
        py::list out;
        for (const auto& [sat, n] : r.missing) out.append(py::make_tuple(sat.token(), n));
        return out;
    });
    cls.def("__repr__", [](const R& r) {
        return "BroadcastCompareReport(satellites=" + std::to_string(r.per_satellite.size()) +
               ", overall_count=" + std::to_string(r.overall.count) + ")";
    });
}

}  // namespace

void register_broadcast_comparison(py::module_& module) {
    // The report's `overall` and `per_satellite` properties convert `CompareStats` values, which
    // fails at read time unless that class is registered too.
    add_stats(module);
    add_report(module);
    add_function(module, "broadcast_comparison", &broadcast_comparison,
                 "broadcast_comparison(broadcast, sp3, satellites, epochs_j2000_s, step_s)\n--\n\n"
                 "Compare a broadcast navigation product against a precise SP3 product.\n\n"
                 "`satellites` is a list of RINEX satellite tokens (e.g. `\"G01\"`);\n"
                 "`epochs_j2000_s` is the comparison-epoch axis as continuous seconds since\n"
                 "J2000 (GPST-aligned); `step_s` is the epoch spacing, used to size the\n"
                 "`round(step_s / 2)` velocity finite-difference half-step. Returns a\n"
                 "`BroadcastCompareReport`. Only epochs where both products return a valid\n"
                 "state contribute to the statistics. Raises `ValueError` on a malformed token\n"
                 "or epoch. More than 10000000 comparisons (satellites times epochs) raise\n"
                 "`ValueError`.",
                 py::arg("broadcast"), py::arg("sp3"), py::arg("satellites"), py::arg("epochs_j2000_s"),
                 py::arg("step_s"));
    // `velocity_half_s` is keyword-only and defaults to `None`, so it cannot be mistaken for one
    // of the six positional numbers before it.
    add_function(module, "broadcast_comparison_window", &broadcast_comparison_window,
                 "broadcast_comparison_window(broadcast, sp3, satellites, t0_j2000_s, t1_j2000_s, "
                 "precise_start_jd_whole, precise_start_fraction, step_s, *, velocity_half_s=None)\n--\n\n"
                 "Compare a broadcast navigation product against a precise SP3 product over a\n"
                 "regularly sampled window.\n\n"
                 "The window-form sibling of `broadcast_comparison`: instead of an explicit\n"
                 "per-epoch axis, the caller supplies an inclusive broadcast query window\n"
                 "`(t0_j2000_s, t1_j2000_s)` (continuous seconds since J2000, GPST-aligned), the\n"
                 "precise split Julian date for the window start `t0` as `(precise_start_jd_whole,\n"
                 "precise_start_fraction)` in the SP3's own header time scale, and the sampling\n"
                 "`step_s`. Epochs land at `t0, t0 + step, ...` up to and including `t1`, with a\n"
                 "final sample snapped to `t1` when the last step falls short. The precise\n"
                 "anchor advances in lockstep with the broadcast axis, so the broadcast-to-precise\n"
                 "time-scale offset stays fixed at the value baked into the two start anchors.\n"
                 "`velocity_half_s` sizes the velocity finite-difference neighbours; when omitted\n"
                 "it defaults to `round(step_s / 2)`, matching `broadcast_comparison`. Returns a\n"
                 "`BroadcastCompareReport`. Raises `ValueError` on a malformed token or window, and on\n"
                 "more than 10000000 comparisons (satellites times window epochs).",
                 py::arg("broadcast"), py::arg("sp3"), py::arg("satellites"), py::arg("t0_j2000_s"),
                 py::arg("t1_j2000_s"), py::arg("precise_start_jd_whole"), py::arg("precise_start_fraction"),
                 py::arg("step_s"), py::kw_only(), py::arg("velocity_half_s") = py::none());
}

}  // namespace veldrian::bind
