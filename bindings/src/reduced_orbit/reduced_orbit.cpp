// The `reduced_orbit` binding module's classes: the model and frame
// enumerations, CalendarEpoch, fitted single and piecewise orbits that
// evaluate themselves in the scale they were fitted in, drift reports and
// the source-backed results. Every object owns a copy of its core value.
#include "reduced_orbit/reduced_orbit.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "error/text_forms.hpp"
#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind::reduced_orbit {

namespace {

// These integers are the link between Python and the core: model_arg casts a member's number
// straight to ro::Model and model_member casts back, so ECCENTRIC_SECULAR becomes ro::Model(1).
// Renumbering one side alone would swap the models with no error.
constexpr EnumMember kModelMembers[] = {{"CIRCULAR_SECULAR", 0}, {"ECCENTRIC_SECULAR", 1}};
// Same contract as above: frame_arg casts the number to ro::ReducedOrbitFrame without looking at
// the name, so 0 and 1 have to stay the core's values for these two frames.
constexpr EnumMember kFrameMembers[] = {{"GCRS", 0}, {"ECEF", 1}};

// Copies the components into an array of shape (3,), so what Python receives does not point into
// the core result, which dies when the calling function returns.
py::object vec3(const ro::Vec3& v) {
    auto out = new_f64_array({3});
    for (int c = 0; c < 3; ++c) out.data[c] = v[c];
    return out.array;
}

// The enum type passed to enum_value_from_py is what tells a frame from a model, since both
// enumerations number their members 0 and 1. The argument name is fixed because each evaluation
// method calls this parameter `frame`.
ro::ReducedOrbitFrame frame_arg(py::handle obj) {
    return static_cast<ro::ReducedOrbitFrame>(arg_convert("frame", [&] { return enum_value_from_py(frame_type(), obj); }));
}

double threshold_arg(py::handle obj) { return arg_f64(obj, "threshold_m"); }

// Fixed three decimals keep the repr at millimeter resolution: 12.3456 prints as 12.346 and
// 7000000 as 7000000.000.
std::string fixed3(double value) { return fmt::format("{:.3f}", value); }

// The inverse of model_arg: the core enumerator's integer value selects the Python member.
py::object model_member(ro::Model model) { return enum_new_instance(model_type(), static_cast<std::int64_t>(model)); }

// Returning py::object gives the conditional in `threshold_horizon` one type for both of its
// branches, the epoch and None.
py::object epoch_object(const ro::CalendarEpoch& epoch) { return py::cast(epoch); }

// ---- ReducedOrbit -----------------------------------------------------------

py::tuple position_velocity_tuple(const ro::PositionVelocity& pv) {
    return py::make_tuple(vec3(pv.position_m), vec3(pv.velocity_m_s));
}

// Epoch and frame are converted before the core is called, in that order, so when both are bad the
// error is about the epoch.
py::object orbit_position(const ReducedOrbitObject& self, py::object epoch, py::object frame) {
    const auto e = epoch_arg(epoch, "epoch");
    const auto f = frame_arg(frame);
    // A CalendarEpoch carries no time scale, so the one stored with the fit is supplied here.
    // Reading the epoch in another scale would shift the satellite along its track, by roughly 7.5
    // km for each second of offset in a low orbit.
    auto r = ro::position(self.orbit.elements, e, self.scale, f);
    if (!r) throw to_solve_err(r.error());
    return vec3(*r);
}

// One core call yields both vectors, so position and velocity belong to the same instant and
// frame. Errors take the same route as in orbit_position.
py::object orbit_position_velocity(const ReducedOrbitObject& self, py::object epoch, py::object frame) {
    const auto e = epoch_arg(epoch, "epoch");
    const auto f = frame_arg(frame);
    auto r = ro::position_velocity(self.orbit.elements, e, self.scale, f);
    if (!r) throw to_solve_err(r.error());
    return position_velocity_tuple(*r);
}

// Each Python object is turned into C++ data before the interpreter lock is released; the work
// that follows may touch no Python object.
ro::DriftReport orbit_drift(const ReducedOrbitObject& self, py::object truth, py::object threshold_m) {
    const auto samples = samples_arg(truth, "truth");
    const double threshold = threshold_arg(threshold_m);
    // The lambda reads only C++ values. `samples` is a local copy, so another thread that changes
    // the caller's list meanwhile has no effect, and `self` cannot change because its class has no
    // setters.
    auto r = interruptible_without_gil([&] { return ro::drift(self.orbit.elements, samples, self.scale, threshold); });
    if (!r) throw to_solve_err(r.error());
    // `r` is local and not used again, so moving out of it hands over the error list instead of
    // copying one entry per sample.
    return std::move(*r);
}

// ---- PiecewiseOrbit ------------------------------------------------------------

PiecewiseSegmentObject select_segment(const PiecewiseOrbitObject& self, py::object epoch) {
    // Segment choice is left to the core, so this method does not repeat the boundary rule. An
    // epoch that no segment covers comes back as an error, which piecewise_err words.
    auto r = ro::select_piecewise_segment(self.orbit, epoch_arg(epoch, "epoch"));
    if (!r) throw piecewise_err(r.error());
    // The segment is paired with its parent's scale, because its `orbit` property later needs that
    // scale to build an orbit that evaluates correctly by itself.
    return {std::move(*r), self.scale};
}

// Differs from orbit_position in that the core gets the whole set of segments and picks one for
// the epoch, so a failure can also mean an epoch outside the coverage. That is why errors go
// through piecewise_err.
py::object piecewise_position(const PiecewiseOrbitObject& self, py::object epoch, py::object frame) {
    const auto e = epoch_arg(epoch, "epoch");
    const auto f = frame_arg(frame);
    auto r = ro::piecewise_position(self.orbit, e, self.scale, f);
    if (!r) throw piecewise_err(r.error());
    return vec3(*r);
}

// Follows piecewise_position, with both vectors taken from a single core call and therefore from
// one evaluation.
py::object piecewise_position_velocity(const PiecewiseOrbitObject& self, py::object epoch, py::object frame) {
    const auto e = epoch_arg(epoch, "epoch");
    const auto f = frame_arg(frame);
    auto r = ro::piecewise_position_velocity(self.orbit, e, self.scale, f);
    if (!r) throw piecewise_err(r.error());
    return position_velocity_tuple(*r);
}

// Keeps the order of orbit_drift: convert the arguments with the lock held, compute without it,
// then take the lock back before an error is raised or the report returned.
ro::DriftReport piecewise_drift(const PiecewiseOrbitObject& self, py::object truth, py::object threshold_m) {
    const auto samples = samples_arg(truth, "truth");
    const double threshold = threshold_arg(threshold_m);
    auto r = interruptible_without_gil([&] { return ro::piecewise_drift(self.orbit, samples, self.scale, threshold); });
    if (!r) throw piecewise_err(r.error());
    return std::move(*r);
}

// Takes the core orbit rather than the Python-side object, so the time scale does not appear in
// the text. The sample count is printed as it is, while the lengths go through fixed3.
std::string orbit_repr(const ro::ReducedOrbit& o) {
    return fmt::format("ReducedOrbit(model={}, a_m={}, rms_m={}, max_m={}, n_samples={})",
                       ro::model_name(o.elements.model), fixed3(o.elements.a_m), fixed3(o.rms_m), fixed3(o.max_m),
                       o.n_samples);
}

// CalendarEpoch is the one class here that Python code can construct; the others get
// no_constructor and come out of fits, evaluations or properties.
void register_calendar_epoch(py::module_& module) {
    using E = ro::CalendarEpoch;
    auto cls = add_class<E>(module, "CalendarEpoch",
                            "CalendarEpoch(year, month, day, hour, minute, second)\n--\n\n"
                            "A calendar epoch (year, month, day, hour, minute, fractional second).",
                            py::is_final());
    // The parameters are taken as plain objects so that the arg_ helpers do the conversion and
    // know each argument's name, which pybind11's own casters would not.
    cls.def(py::init([](py::object year, py::object month, py::object day, py::object hour, py::object minute,
                        py::object second) {
                // A braced list is evaluated left to right, so the first bad argument in signature
                // order is the one reported. The order must also match the struct's fields: five
                // of them are integers, and a swap would still compile.
                E e{arg_i32(year, "year"), arg_i32(month, "month"), arg_i32(day, "day"), arg_i32(hour, "hour"),
                    arg_i32(minute, "minute"), arg_f64(second, "second")};
                // Fitting in 32 bits does not make a date: month 13 passes the conversion above
                // and has to be caught here, before the epoch can reach a core call.
                require_civil_date(e.year, e.month, e.day);
                // A double can hold NaN or infinity, and either would spread through each time
                // difference computed from the epoch. The test comes after the date check, so a
                // bad date is reported first.
                if (!std::isfinite(e.second)) {
                    throw py::value_error("CalendarEpoch second must be finite (not NaN or infinite)");
                }
                return e;
            }),
            py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"), py::arg("second"),
            init_doc(cls).c_str());
    // The fields have getters only, so what the constructor checked stays true for the life of the
    // object.
    cls.def_property_readonly("year", [](const E& e) { return e.year; });
    cls.def_property_readonly("month", [](const E& e) { return e.month; });
    cls.def_property_readonly("day", [](const E& e) { return e.day; });
    cls.def_property_readonly("hour", [](const E& e) { return e.hour; });
    cls.def_property_readonly("minute", [](const E& e) { return e.minute; });
    cls.def_property_readonly("second", [](const E& e) { return e.second; });
    cls.def("__repr__", [](const E& e) {
        // The fields are named and ordered as in the constructor, so the text reads like a call
        // that builds the epoch.
        return fmt::format("CalendarEpoch(year={}, month={}, day={}, hour={}, minute={}, second={})", e.year, e.month,
                           e.day, e.hour, e.minute, veldrian_core::error::display_f64(e.second));
    });
}

// Flattens the nested core value for Python: the element properties read `orbit.elements`, while
// the residual statistics and sample count sit one level higher, on `orbit`. Nothing is recomputed
// here; each getter returns what was stored.
void register_reduced_orbit_class(py::module_& module) {
    using O = ReducedOrbitObject;
    auto cls = add_class<O>(module, "ReducedOrbit",
                            "A fitted reduced-orbit model: mean elements plus fit residual statistics.\n\n"
                            "Carries the time scale the fit was performed in; evaluation reinterprets\n"
                            "query epochs in that same scale.",
                            py::is_final());
    // An orbit is meaningful only together with the scale it was fitted in, so Python obtains one
    // from a fit or a segment, where both are set together.
    no_constructor(cls);
    cls.def_property_readonly("model", [](const O& o) { return model_member(o.orbit.elements.model); },
                              "Which mean-element model these elements belong to.");
    cls.def_property_readonly("scale", [](const O& o) { return frames::time_scale_to_py(o.scale); },
                              "Time scale the model was fitted in.");
    // The lambda's deduced return type is a value, not a reference, so Python gets its own
    // CalendarEpoch, which stays valid after the orbit is gone.
    cls.def_property_readonly("epoch", [](const O& o) { return o.orbit.elements.epoch; },
                              "Reference epoch `t0`; all linear angle advances are measured from here.");
    cls.def_property_readonly("a_m", [](const O& o) { return o.orbit.elements.a_m; }, "Semi-major axis `a`, meters.");
    cls.def_property_readonly("eccentricity", [](const O& o) { return o.orbit.elements.e; }, "Eccentricity.");
    cls.def_property_readonly("inclination_rad", [](const O& o) { return o.orbit.elements.i_rad; },
                              "Inclination `i`, radians.");
    cls.def_property_readonly("raan_rad", [](const O& o) { return o.orbit.elements.raan_rad; },
                              "Right ascension of the ascending node at `t0`, radians.");
    // The fitted rate and the J2 value below are separate stored numbers, so comparing them shows
    // how far the fit moved from its seed. For scale, one degree per day is about 2.02e-7 rad/s.
    cls.def_property_readonly("raan_rate_rad_s", [](const O& o) { return o.orbit.elements.raan_rate_rad_s; },
                              "Fitted nodal regression rate, radians per second.");
    cls.def_property_readonly("raan_rate_j2_rad_s", [](const O& o) { return o.orbit.elements.raan_rate_j2_rad_s; },
                              "J2 nodal-regression seed for `raan_rate`, radians per second.");
    cls.def_property_readonly("arg_lat_rad", [](const O& o) { return o.orbit.elements.arg_lat_rad; },
                              "Argument of latitude at `t0`, radians.");
    // The orbital period follows as 2*pi/n: 0.0011 rad/s gives about 5712 s.
    cls.def_property_readonly("mean_motion_rad_s", [](const O& o) { return o.orbit.elements.mean_motion_rad_s; },
                              "Mean motion `n`, radians per second.");
    // By the two formulas, e = 0.01 with omega = pi/2 gives h = 0.01 and k = 0. The pair stays
    // well defined as the orbit becomes circular, where omega itself loses its meaning.
    cls.def_property_readonly("h", [](const O& o) { return o.orbit.elements.h; },
                              "Eccentricity vector component `h = e*sin(omega)`.");
    cls.def_property_readonly("k", [](const O& o) { return o.orbit.elements.k; },
                              "Eccentricity vector component `k = e*cos(omega)`.");
    // Near h = k = 0 this angle is poorly determined, and a tiny change in either component can
    // turn it by a large amount.
    cls.def_property_readonly("arg_perigee_rad", [](const O& o) { return o.orbit.elements.arg_perigee_rad; },
                              "Argument of perigee `omega = atan2(h, k)`, radians.");
    cls.def_property_readonly("rms_m", [](const O& o) { return o.orbit.rms_m; },
                              "Root-mean-square GCRS position residual over the fit samples, meters.");
    cls.def_property_readonly("max_m", [](const O& o) { return o.orbit.max_m; },
                              "Maximum GCRS position residual over the fit samples, meters.");
    cls.def_property_readonly("n_samples", [](const O& o) { return o.orbit.n_samples; },
                              "Number of samples used in the fit.");
    // A free function whose first parameter is the object binds as a method. The docstring's first
    // line followed by `--` is the form CPython reads as a text signature, so its parameter names
    // should change together with the py::arg names.
    cls.def("position", &orbit_position,
            "position($self, epoch, frame)\n--\n\nEvaluate the model position at `epoch` in `frame`, meters.",
            py::arg("epoch"), py::arg("frame"));
    cls.def("position_velocity", &orbit_position_velocity,
            "position_velocity($self, epoch, frame)\n--\n\n"
            "Evaluate the model position and velocity at `epoch` in `frame`.\n\n"
            "Returns `(position_m, velocity_m_s)`, each a `(3,)` array.",
            py::arg("epoch"), py::arg("frame"));
    // The returned DriftReport class is registered only later, in register_reports. That works
    // because pybind11 looks the class up when a value is converted, not when the method is
    // defined.
    cls.def("drift", &orbit_drift,
            "drift($self, truth, threshold_m)\n--\n\n"
            "Evaluate the model against truth ECEF samples.\n\n"
            "`truth` is a list of `(CalendarEpoch, x_m, y_m, z_m)`. Returns a\n[`DriftReport`].",
            py::arg("truth"), py::arg("threshold_m"));
    cls.def("__repr__", [](const O& o) { return orbit_repr(o.orbit); });
}

// Three result classes without constructors. The drift types are the core's own, since a finished
// report needs no time scale, while the fit uses a Python-side struct so that its orbit keeps one.
void register_reports(py::module_& module) {
    using D = ro::DriftReport;
    auto drift = add_class<D>(module, "DriftReport", "Model-vs-truth drift evaluation over a horizon of truth samples.",
                              py::is_final());
    no_constructor(drift);
    drift.def_property_readonly(
        "errors_m",
        [](const D& d) {
            // The shape is signed, hence the cast from size_t. A report without errors gives an
            // array of shape (0,), and the loop below does not run.
            auto out = new_f64_array({static_cast<std::ptrdiff_t>(d.errors.size())});
            // Only the magnitude of each entry is exported, so a caller pairs values with epochs
            // by position.
            for (std::size_t j = 0; j < d.errors.size(); ++j) out.data[j] = d.errors[j].error_m;
            return out.array;
        },
        "Per-epoch position error magnitudes, in input order, meters.");
    drift.def_property_readonly("max_m", [](const D& d) { return d.max_m; }, "Maximum error over the horizon, meters.");
    drift.def_property_readonly("rms_m", [](const D& d) { return d.rms_m; },
                                "Root-mean-square error over the horizon, meters.");
    drift.def_property_readonly(
        "threshold_horizon",
        [](const D& d) { return d.threshold_horizon ? epoch_object(*d.threshold_horizon) : py::none(); },
        "First epoch at which the error crosses the threshold, or `None`.");
    drift.def("__repr__", [](const D& d) {
        // `crossed` is derived from whether the optional holds an epoch. Errors of 5, 5 and 10 m
        // that never reach the threshold print as n=3, max_m=10.000, rms_m=7.071, crossed=false.
        return fmt::format("DriftReport(n={}, max_m={}, rms_m={}, crossed={})", d.errors.size(), fixed3(d.max_m),
                           fixed3(d.rms_m), d.threshold_horizon ? "true" : "false");
    });

    using F = SourceFitObject;
    auto fit = add_class<F>(module, "ReducedOrbitSourceFit", "A source-backed reduced-orbit fit plus sampling metadata.",
                            py::is_final());
    no_constructor(fit);
    // Returns a copy of the orbit together with its scale, so it can be kept and evaluated after
    // the fit object has been dropped.
    fit.def_property_readonly("orbit", [](const F& f) { return f.orbit; }, "The fitted reduced-orbit model.");
    fit.def_property_readonly("requested_samples", [](const F& f) { return f.requested_samples; },
                              "Number of source samples requested from the sampling window.");
    fit.def("__repr__", [](const F& f) {
        // The first `orbit` is the Python-side object with the scale, the second the core value
        // inside it.
        return fmt::format("ReducedOrbitSourceFit(requested_samples={}, orbit={})", f.requested_samples,
                           ro::model_name(f.orbit.orbit.elements.model));
    });

    using S = ro::ReducedOrbitSourceDrift;
    auto sd = add_class<S>(module, "ReducedOrbitSourceDrift",
                           "A source-backed reduced-orbit drift report plus sampling metadata.", py::is_final());
    no_constructor(sd);
    // Each access copies the whole report, its error list included, so Python code that reads
    // several values should hold on to the result.
    sd.def_property_readonly("report", [](const S& s) { return s.report; }, "Model-vs-source drift report.");
    sd.def_property_readonly("requested_samples", [](const S& s) { return s.requested_samples; },
                             "Number of source samples requested from the sampling window.");
    sd.def("__repr__", [](const S& s) {
        return fmt::format("ReducedOrbitSourceDrift(requested_samples={}, max_m={})", s.requested_samples,
                           fixed3(s.report.max_m));
    });
}

// PiecewiseSegment is the view of one piece and PiecewiseOrbit the whole. Both carry the scale, so
// orbits reached through either one evaluate in the scale of the fit.
void register_piecewise(py::module_& module) {
    using G = PiecewiseSegmentObject;
    auto seg = add_class<G>(module, "PiecewiseSegment",
                            "One contiguous segment of a piecewise reduced orbit: its `[t0, t1)` coverage\n"
                            "(inclusive `t1` only for the final segment) and the fitted model.",
                            py::is_final());
    no_constructor(seg);
    // Half-open intervals give a shared boundary to exactly one segment: with pieces of 0 to 3600
    // s and 3600 to 7200 s, the instant 3600 s belongs to the second, and 7200 s is still covered
    // because that piece is the last.
    seg.def_property_readonly("t0", [](const G& g) { return g.segment.t0; }, "Inclusive segment start epoch.");
    seg.def_property_readonly("t1", [](const G& g) { return g.segment.t1; },
                              "Segment end epoch (exclusive, except inclusive on the final segment).");
    // Builds the same Python-side type that a single fit returns, so a segment's orbit offers the
    // full ReducedOrbit interface. Without `g.scale` it would fall back to the struct's default,
    // UTC.
    seg.def_property_readonly("orbit", [](const G& g) { return ReducedOrbitObject{g.segment.orbit, g.scale}; },
                              "The fitted reduced-orbit model for this segment.");
    seg.def("__repr__", [](const G& g) {
        return fmt::format("PiecewiseSegment(rms_m={}, n_samples={})", fixed3(g.segment.orbit.rms_m),
                           g.segment.orbit.n_samples);
    });

    using P = PiecewiseOrbitObject;
    auto cls = add_class<P>(module, "PiecewiseOrbit",
                            "A long span represented by contiguous independently-fitted reduced-orbit\n"
                            "segments. Evaluation selects the segment covering the query epoch.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("model", [](const P& p) { return model_member(p.orbit.model); },
                              "The mean-element model fitted in every segment.");
    cls.def_property_readonly("scale", [](const P& p) { return frames::time_scale_to_py(p.scale); },
                              "Time scale the model was fitted in.");
    // These ends are stored on the orbit itself and are not derived from the first and last
    // entries of `segments`.
    cls.def_property_readonly("t0", [](const P& p) { return p.orbit.t0; }, "Advertised coverage start epoch.");
    cls.def_property_readonly("t1", [](const P& p) { return p.orbit.t1; },
                              "Advertised coverage end epoch (inclusive on the final segment).");
    cls.def_property_readonly("segment_s", [](const P& p) { return p.orbit.segment_s; },
                              "Rounded segment length used to tile the requested window, seconds.");
    cls.def_property_readonly("n_segments", [](const P& p) { return p.orbit.segments.size(); },
                              "Number of contiguous fitted segments.");
    cls.def_property_readonly(
        "segments",
        [](const P& p) {
            py::list out;
            // Each access builds a new list of copied segments, so editing that list leaves the
            // orbit as it was, and reading the property inside a loop repeats the copying.
            // `n_segments` gives the count without this cost.
            for (const auto& s : p.orbit.segments) out.append(py::cast(G{s, p.scale}));
            return out;
        },
        "The contiguous fitted segments in coverage order.");
    cls.def("select_segment", &select_segment, "select_segment($self, epoch)\n--\n\nThe segment covering `epoch`.",
            py::arg("epoch"));
    cls.def("position", &piecewise_position,
            "position($self, epoch, frame)\n--\n\nEvaluate the piecewise model position at `epoch` in `frame`, meters.",
            py::arg("epoch"), py::arg("frame"));
    cls.def("position_velocity", &piecewise_position_velocity,
            "position_velocity($self, epoch, frame)\n--\n\n"
            "Evaluate piecewise position and velocity at `epoch` in `frame`.\n\n"
            "Returns `(position_m, velocity_m_s)`, each a `(3,)` array.",
            py::arg("epoch"), py::arg("frame"));
    // Unlike ReducedOrbit.drift, the model may not cover all of the truth, so the report can hold
    // fewer errors than there were samples.
    cls.def("drift", &piecewise_drift,
            "drift($self, truth, threshold_m)\n--\n\n"
            "Evaluate the piecewise model against truth ECEF samples.\n\n"
            "`truth` is a list of `(CalendarEpoch, x_m, y_m, z_m)`; samples outside the\n"
            "model span are skipped. Returns a [`DriftReport`].",
            py::arg("truth"), py::arg("threshold_m"));
    cls.def("__repr__", [](const P& p) {
        return fmt::format("PiecewiseOrbit(model={}, n_segments={}, segment_s={})", ro::model_name(p.orbit.model),
                           p.orbit.segments.size(), p.orbit.segment_s);
    });
}

}  // namespace

// The static cell is shared by all calls, so the module attribute, argument checks and returned
// members refer to one and the same Python type. A second cell for this enumeration would produce
// members the first does not recognise.
py::object model_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ReducedOrbitModel",
                     .doc = "Which mean-element model a reduced-orbit fit uses.",
                     .members = kModelMembers});
}

// Has a cell of its own, which keeps frames apart from models although their numbers coincide.
py::object frame_type() {
    static EnumClassCell cell;
    return cell.get({.name = "ReducedOrbitFrame",
                     .doc = "Reference frame for a reduced-orbit position/velocity evaluation.",
                     .members = kFrameMembers});
}

// The argument name is a parameter here, unlike in frame_arg, because this function is shared
// through the header. The cast relies on the numbering in kModelMembers.
ro::Model model_arg(py::handle obj, const char* name) {
    return static_cast<ro::Model>(arg_convert(name, [&] { return enum_value_from_py(model_type(), obj); }));
}

// Returns the epoch by value, so the caller can go on using it without the interpreter lock.
ro::CalendarEpoch epoch_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<ro::CalendarEpoch>(obj, "CalendarEpoch"); });
}

// Converts the whole input up front, and a single bad item fails the call. The resulting vector
// holds no Python references, which is what lets the drift functions release the lock.
std::vector<ro::EcefSample> samples_arg(py::handle obj, const char* name) {
    return arg_list<ro::EcefSample>(obj, name, [](py::handle item) {
        // Tuple subclasses such as named tuples pass this test, but a list of four values does
        // not.
        if (!py::isinstance<py::tuple>(item)) throw type_conversion_error(item, "tuple");
        const auto tuple = py::reinterpret_borrow<py::tuple>(item);
        // The length is checked before any element is indexed: a triple gives "expected a tuple of
        // length 4, got length 3".
        if (tuple.size() != 4) {
            throw py::value_error(fmt::format("expected a tuple of length 4, got length {}", tuple.size()));
        }
        // Elements are converted left to right, so a bad epoch is reported ahead of a bad
        // coordinate. The coordinates follow in x, y, z order, in meters.
        return ro::EcefSample{value_from_py<ro::CalendarEpoch>(tuple[0], "CalendarEpoch"), to_f64(tuple[1]),
                              to_f64(tuple[2]), to_f64(tuple[3])};
    });
}

// The `bind::` prefix is required: this overload hides the outer function of the same name, and an
// unqualified call would find only this one, which does not take text.
PendingError to_solve_err(const ro::ReducedOrbitError& error) { return bind::to_solve_err(error.display()); }

PendingError piecewise_err(const ro::PiecewiseOrbitError& error) {
    using K = ro::PiecewiseOrbitError::Kind;
    // Each kind that belongs to the piecewise layer gets its own text here; an error from a single
    // orbit falls through to the end of the function.
    switch (error.kind) {
        case K::InvalidSegment:
            return bind::to_solve_err("piecewise segment length is missing, non-positive, or rounds below one second");
        case K::OutOfRange: return bind::to_solve_err("query epoch is outside the piecewise model coverage");
        case K::TooFewSamples:
            // The two counts are read only for this kind: required 8 with got 5 reads "piecewise
            // fit needs at least 8 samples, got 5".
            return bind::to_solve_err(
                fmt::format("piecewise fit needs at least {} samples, got {}", error.required, error.got));
        case K::Reduced: break;
    }
    // Without the prefix this picks the overload for a single orbit's error, so the message is the
    // same whether the orbit was evaluated alone or as a segment.
    return to_solve_err(error.reduced);
}

}  // namespace veldrian::bind::reduced_orbit

namespace veldrian::bind {

void register_reduced_orbit(py::module_& module) {
    using namespace reduced_orbit;
    // The enumerations are not pybind11 classes, so they are added as ready-made type objects;
    // these calls use the same cells as the argument conversions.
    add_object(module, "ReducedOrbitModel", model_type());
    add_object(module, "ReducedOrbitFrame", frame_type());
    // The classes refer to one another, so all of them must be registered before Python code calls
    // any method. The free functions come last.
    register_calendar_epoch(module);
    register_reduced_orbit_class(module);
    register_reports(module);
    register_piecewise(module);
    register_reduced_orbit_functions(module);
}

}  // namespace veldrian::bind
