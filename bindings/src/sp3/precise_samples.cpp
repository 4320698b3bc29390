// Caller-supplied precise-ephemeris samples as Python objects. Each object
// owns one core record (or, for the sample-built source, shares one
// immutable source), and no attribute has a setter: a sample handed to a
// builder is copied out, so later Python code cannot reach the core value.
#include "sp3/precise_samples.hpp"
#include "kit/triple.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "time/clock_instant.hpp"
#include "exceptions.hpp"
#include "frames/frames.hpp"
#include "id/satellite_tokens.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/model.hpp"

namespace veldrian::bind::precise_samples {

using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::sp3::Sp3AccuracyValue;
using veldrian_core::sp3::Sp3InterpolationOptions;

GnssSatelliteId parse_sat(const std::string& token) { return satellite_of_token(token); }

// Builds the split Julian date from a day count measured from J2000, which is Julian date
// 2451545.0. For example, -43200 s is -0.5 days, so the whole part is 2451544.0 and the fraction
// 0.5. The scale is only attached as a label; no conversion between time scales takes place.
Instant instant_from_j2000_seconds(TimeScale scale, double seconds) {
    // The test has to come first: an infinite value would pass through floor unchanged, and the
    // subtraction below would then give NaN as the fraction.
    if (!std::isfinite(seconds)) throw py::value_error("epoch_j2000_seconds must be finite");
    const double days = seconds / 86400.0;
    // floor rather than truncation keeps the fraction non-negative for epochs before J2000 as
    // well: -0.5 days splits into -1 and +0.5, not into 0 and -0.5.
    const double whole_days = std::floor(days);
    auto split = JulianDateSplit::make(whole_days + 2451545.0, days - whole_days);
    if (!split) throw py::value_error("invalid epoch: " + split.error().display());
    return Instant{*split, scale};
}

// Inverse of instant_from_j2000_seconds for a split date: 2451544.0 with 0.5 gives (-1 + 0.5) *
// 86400 = -43200 s.
double instant_j2000_seconds(const Instant& instant) {
    if (const auto* split = std::get_if<JulianDateSplit>(&instant.repr)) {
        // The whole days are subtracted before the fraction is added. Near 2451545 a double
        // resolves only about 40 microseconds of a day count, so adding the fraction to the full
        // Julian date first would lose its low digits.
        return ((split->jd_whole - 2451545.0) + split->fraction) * 86400.0;
    }
    // NaN is reported rather than raised, so the seconds attribute and the repr still work for a
    // sample built from such an instant; its `epoch` attribute still gives the instant itself.
    return std::nan("");
}

// Only the conversion to a float happens here. The range is judged separately by checked_options,
// which lets a builder choose when that refusal is raised.
std::optional<double> optional_gap_factor_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_f64(h, "gap_threshold_factor"); });
}

// Both the from_samples builder and with_interpolation_options come through here, so a bad factor
// gives the same message from either.
Sp3InterpolationOptions checked_options(double gap_threshold_factor) {
    auto options = Sp3InterpolationOptions::make(gap_threshold_factor);
    if (!options) throw py::value_error(options.error().display());
    return *options;
}

// Returns the error instead of throwing it, so the caller writes the throw. The exception object
// is created first and given its two attributes, then wrapped again as a pending error that
// carries that very object.
PendingError precise_samples_error(const PreciseSamplesError& error) {
    using Kind = PreciseSamplesError::Kind;
    // The general class is the default, and the two tests below replace it for the kinds that have
    // their own class. An error has a single kind, so at most one of them applies.
    PendingError::ClassAccessor cls = &precise_samples_error_type;
    if (error.kind == Kind::AccuracySamplesMismatch) cls = &accuracy_samples_mismatch_error_type;
    if (error.kind == Kind::InvalidAccuracyValue) cls = &invalid_accuracy_value_error_type;
    PendingError pending(cls, error.message());
    // Creating the exception object or setting an attribute runs Python code and can itself fail.
    // In that case the Python error that occurred is returned in place of the refusal, so this
    // function still hands back something to throw.
    try {
        py::object instance = pending.instance();
        instance.attr("kind") = py::str(std::string(error.kind_name()));
        // Both branches are wrapped as py::object because a conditional expression needs one
        // common type, and py::str and py::none differ.
        instance.attr("satellite") =
            error.satellite ? py::object(py::str(error.satellite->token())) : py::object(py::none());
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Returns copies, not references into the Python objects. The builders depend on this, since they
// read the records while the interpreter lock is released and other Python threads may run.
std::vector<PreciseEphemerisSample> sample_list_arg(py::handle obj, const char* name) {
    return arg_list<PreciseEphemerisSample>(obj, name, [](py::handle item) {
        return value_from_py<PreciseEphemerisSample>(item, "PreciseEphemerisSample");
    });
}

std::vector<PreciseEphemerisAccuracySample> accuracy_list_arg(py::handle obj, const char* name) {
    return arg_list<PreciseEphemerisAccuracySample>(obj, name, [](py::handle item) {
        return value_from_py<PreciseEphemerisAccuracySample>(item, "PreciseEphemerisAccuracySample");
    });
}

// The result refers into the Python object and is valid only while that object is alive, so the
// caller must hold on to `obj` for as long as it uses the source.
const PreciseEphemerisSamples& samples_arg(py::handle obj, const char* name) {
    // The lambda's return type is spelled out on purpose. Plain deduction would return a copy, and
    // the reference handed to the caller would no longer point at the source held by the Python
    // object.
    return arg_convert(name, [&]() -> const PreciseEphemerisSamples& {
        return value_from_py<PreciseEphemerisSamples>(obj, "PreciseEphemerisSamples");
    });
}

namespace {

constexpr const char* kKnownRefusal = "known accuracy must be finite and non-negative";

TimeScale time_scale_arg(py::handle obj) {
    return arg_convert("time_scale", [&] { return frames::time_scale_from_py(obj); });
}

std::optional<double> optional_clock_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) { return arg_f64(h, "clock_s"); });
}

// The held outcome of an `Sp3AccuracyValue` object. Objects only come from
// the class's own factories, which refuse a bad known value already; the
// test stays because a sidecar must never carry one.
const Sp3AccuracyValue& accuracy_value(py::handle obj) {
    return value_from_py<Sp3AccuracyValue>(obj, "Sp3AccuracyValue");
}

// Passes a value through unchanged once it is checked. An outcome with no known number skips the
// test. For a known one, 0.0 is accepted, while -1.0, NaN and infinity are refused.
Sp3AccuracyValue accuracy_to_core(const Sp3AccuracyValue& value) {
    if (const auto known = value.value()) {
        if (!std::isfinite(*known) || *known < 0.0) throw py::value_error(kKnownRefusal);
    }
    return value;
}

// The position list is tested for its length before anything else is read
// from it, so a short list is reported ahead of a bad satellite token.
std::array<Sp3AccuracyValue, 3> position_variances_to_core(const std::vector<Sp3AccuracyValue>& values) {
    // This test is also what makes the indexes 0 to 2 below valid. The components are then checked
    // in order, and the refusal does not say which of them was at fault.
    if (values.size() != 3) throw py::value_error("position_variance_m2 must contain three components");
    return {accuracy_to_core(values[0]), accuracy_to_core(values[1]), accuracy_to_core(values[2])};
}

// An element of the wrong class is refused here, under the argument's name, before the number of
// elements is looked at.
std::vector<Sp3AccuracyValue> accuracy_values_arg(py::handle obj, const char* name) {
    return arg_list<Sp3AccuracyValue>(obj, name, [](py::handle item) { return accuracy_value(item); });
}

// Returns a reference into the Python object, so the caller has to keep that object alive while it
// uses the value.
const Sp3AccuracyValue& single_accuracy_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const Sp3AccuracyValue& { return accuracy_value(obj); });
}

// Fills a new array on each call, so Python code that writes into the result does not change the
// sample it came from.
py::object position_array(const std::array<double, 3>& v) {
    NewF64Array out = new_f64_array({3});
    for (std::size_t i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

py::list satellite_list(const std::vector<GnssSatelliteId>& satellites) {
    py::list out;
    for (const GnssSatelliteId& s : satellites) out.append(py::str(s.token()));
    return out;
}

// ------------------------------------------------------------ sample

PreciseEphemerisSample sample_new(py::object satellite, py::object epoch_j2000_seconds, py::object position_ecef_m,
                                  py::object clock_s, py::object time_scale, py::object clock_event) {
    // The arguments are converted in a fixed order, and that order decides which error a caller
    // with several bad arguments sees. Type errors come first, with the content of the token and
    // the epoch judged afterwards.
    const std::string token = arg_str(satellite, "satellite");
    const double seconds = arg_f64(epoch_j2000_seconds, "epoch_j2000_seconds");
    const std::array<double, 3> position = arg_f64_triple(position_ecef_m, "position_ecef_m");
    const std::optional<double> clock = optional_clock_arg(clock_s);
    const TimeScale scale = time_scale_arg(time_scale);
    const bool event = arg_bool(clock_event, "clock_event");
    // Parsed only after every argument has been converted, so a clock_s that is not a number is
    // reported ahead of a malformed token. The epoch is built after this, so a bad token is raised
    // ahead of a refused epoch.
    const GnssSatelliteId sat = parse_sat(token);
    return PreciseEphemerisSample{sat, instant_from_j2000_seconds(scale, seconds), position, clock, event};
}

// Takes no time_scale argument because the instant already carries its own scale. The instant is
// stored as given, without passing through J2000 seconds, so neither its representation nor its
// precision changes.
PreciseEphemerisSample sample_from_instant(py::object satellite, py::object epoch, py::object position_ecef_m,
                                           py::object clock_s, py::object clock_event) {
    const std::string token = arg_str(satellite, "satellite");
    Instant instant = rinex_clock::clock_instant_arg(epoch, "epoch");
    const std::array<double, 3> position = arg_f64_triple(position_ecef_m, "position_ecef_m");
    const std::optional<double> clock = optional_clock_arg(clock_s);
    const bool event = arg_bool(clock_event, "clock_event");
    return PreciseEphemerisSample{parse_sat(token), std::move(instant), position, clock, event};
}

// The position and the time scale are left out of the text, so two different samples can print
// alike. The epoch shows as NaN when the instant is not held as a split Julian date.
std::string sample_repr(const PreciseEphemerisSample& s) {
    return Repr("PreciseEphemerisSample")
        .field("satellite", debug_text(s.satellite.token()))
        .field("epoch_j2000_seconds", plain(instant_j2000_seconds(s.epoch)))
        .field("clock_s", debug_optional(s.clock_s, [](double v) { return debug_float(v); }))
        .field("clock_event", plain(s.clock_event))
        .str();
}

// The opening name and argument list followed by `--` is the form CPython reads as a text
// signature. Keep it in step with the arguments registered in register_sample.
constexpr const char* kSampleDoc =
    "PreciseEphemerisSample(satellite, epoch_j2000_seconds, position_ecef_m, clock_s=None, *, "
    "time_scale=..., clock_event=False)\n--\n\n"
    "One precise-ephemeris sample: a satellite's ECEF position (and optional clock) at one epoch, in\n"
    "SI units. It is the canonical element behind PreciseEphemerisSamples.\n\n"
    "position_ecef_m is the ITRF/IGS ECEF position in metres. clock_s is the satellite clock offset in\n"
    "seconds, None when the source carried no clock estimate. clock_event mirrors the SP3 E clock-event\n"
    "flag: True marks a clock discontinuity that splits the interpolated clock arc there. The epoch is\n"
    "carried as seconds since J2000 in the sample's own time_scale (default TimeScale.GPST).";

// ------------------------------------------------------------ accuracy sample

PreciseEphemerisAccuracySample accuracy_sample_new(py::object satellite, py::object epoch_j2000_seconds,
                                                   py::object position_variance_m2, py::object clock_variance_m2,
                                                   py::object time_scale) {
    const std::string token = arg_str(satellite, "satellite");
    const double seconds = arg_f64(epoch_j2000_seconds, "epoch_j2000_seconds");
    const std::vector<Sp3AccuracyValue> position = accuracy_values_arg(position_variance_m2, "position_variance_m2");
    // A reference into the caller's object, not a copy. It stays valid because the by-value
    // parameter clock_variance_m2 holds that object until the function returns.
    const Sp3AccuracyValue& clock = single_accuracy_arg(clock_variance_m2, "clock_variance_m2");
    const TimeScale scale = time_scale_arg(time_scale);
    // Refusals of content follow a set order: the length and values of the position list, then the
    // token, then the epoch, and last the clock variance, which is checked as the final member of
    // the braced result.
    const std::array<Sp3AccuracyValue, 3> position_core = position_variances_to_core(position);
    const GnssSatelliteId sat = parse_sat(token);
    Instant instant = instant_from_j2000_seconds(scale, seconds);
    return PreciseEphemerisAccuracySample{sat, std::move(instant), position_core, accuracy_to_core(clock)};
}

// Refuses in the same order as accuracy_sample_new, except that the epoch is read right after the
// satellite argument and needs no J2000 conversion.
PreciseEphemerisAccuracySample accuracy_sample_from_instant(py::object satellite, py::object epoch,
                                                            py::object position_variance_m2,
                                                            py::object clock_variance_m2) {
    const std::string token = arg_str(satellite, "satellite");
    Instant instant = rinex_clock::clock_instant_arg(epoch, "epoch");
    const std::vector<Sp3AccuracyValue> position = accuracy_values_arg(position_variance_m2, "position_variance_m2");
    const Sp3AccuracyValue& clock = single_accuracy_arg(clock_variance_m2, "clock_variance_m2");
    const std::array<Sp3AccuracyValue, 3> position_core = position_variances_to_core(position);
    const GnssSatelliteId sat = parse_sat(token);
    return PreciseEphemerisAccuracySample{sat, std::move(instant), position_core, accuracy_to_core(clock)};
}

// ------------------------------------------------------------ samples source

// The samples of months of orbits, millions of them, are grouped and fitted
// without the interpreter lock (they are the call's own copies), and Ctrl-C
// stops the work; a refusal is raised once the lock is back.

SamplesPtr samples_from_samples(py::object samples, py::object gap_threshold_factor) {
    // All Python input is read into C++ values before the lock is released; the build below must
    // not touch a Python object.
    const std::vector<PreciseEphemerisSample> records = sample_list_arg(samples, "samples");
    // A factor of the wrong type fails here, before the build, while one that is a number but out
    // of range fails after it. A string is therefore refused at once, but 0.5 only when the
    // samples have been accepted.
    const std::optional<double> factor = optional_gap_factor_arg(gap_threshold_factor);
    // The lambda captures by reference, which is sound because the call finishes before `records`
    // goes out of scope.
    auto built = interruptible_without_gil([&] { return PreciseEphemerisSamples::from_samples(records); });
    if (!built) throw precise_samples_error(built.error());
    // The factor is judged only once the samples are accepted, so a sample
    // refusal is what the caller hears first.
    if (factor) built->set_interpolation_options(checked_options(*factor));
    // The finished source is moved, not copied, into the shared pointer that the Python object
    // will hold. Options have to be set before this point, because afterwards the source is
    // treated as immutable.
    return std::make_shared<PreciseEphemerisSamples>(std::move(*built));
}

// Takes no gap factor, so the source keeps the one the core builder gives it;
// with_interpolation_options yields a copy with another. The samples are read before the accuracy
// list, so a bad element among the samples is reported first.
SamplesPtr samples_from_samples_with_accuracy(py::object samples, py::object accuracy) {
    const std::vector<PreciseEphemerisSample> records = sample_list_arg(samples, "samples");
    const std::vector<PreciseEphemerisAccuracySample> sidecar = accuracy_list_arg(accuracy, "accuracy");
    auto built = interruptible_without_gil(
        [&] { return PreciseEphemerisSamples::from_samples_with_accuracy(records, sidecar); });
    if (!built) throw precise_samples_error(built.error());
    return std::make_shared<PreciseEphemerisSamples>(std::move(*built));
}

// Leaves `self` untouched, since other holders may share the same source, and changes a copy that
// nobody else can see yet.
SamplesPtr samples_with_interpolation_options(const PreciseEphemerisSamples& self, py::object gap_threshold_factor) {
    // The factor is converted and checked before the copy is made, so a refused value does not
    // cost a duplicate of the whole source.
    const Sp3InterpolationOptions options = checked_options(arg_f64(gap_threshold_factor, "gap_threshold_factor"));
    auto copy = std::make_shared<PreciseEphemerisSamples>(self);
    copy->set_interpolation_options(options);
    return copy;
}

constexpr const char* kSamplesDoc =
    "A precise-ephemeris source built from samples rather than parsed SP3 text.\n\n"
    "Construct it with PreciseEphemerisSamples.from_samples. It drives the same interpolation as the SP3\n"
    "product, so it can be passed to range prediction as an ephemeris source, and it yields states and\n"
    "predicted ranges that match the SP3 path exactly for samples that are the faithful image of the\n"
    "fitted nodes, and to within sub-micron precision otherwise.";

}  // namespace

void register_sample(py::module_& module) {
    using S = PreciseEphemerisSample;
    // is_final stops Python code from deriving from the class.
    auto cls = add_class<S>(module, "PreciseEphemerisSample", kSampleDoc, py::is_final());
    // The default time scale is turned into a Python object now, at registration, and not on each
    // call. What time_scale_to_py needs must therefore be registered before this runs. Arguments
    // after kw_only can be passed by name only.
    cls.def(py::init(&sample_new), py::arg("satellite"), py::arg("epoch_j2000_seconds"), py::arg("position_ecef_m"),
            py::arg("clock_s") = py::none(), py::kw_only(),
            py::arg("time_scale") = frames::time_scale_to_py(TimeScale::Gpst), py::arg("clock_event") = false, init_doc(cls).c_str());
    cls.def_static("from_instant", &sample_from_instant,
                   "from_instant(satellite, epoch, position_ecef_m, clock_s=None, *, clock_event=False)\n--\n\n"
                   "A sample at a ClockInstant, whose instant (representation and time scale) is kept unchanged.",
                   py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"), py::arg("clock_s") = py::none(),
                   py::kw_only(), py::arg("clock_event") = false);
    cls.def_property_readonly(
        "satellite", [](const S& s) { return s.satellite.token(); }, "Satellite token, for example \"G01\".");
    cls.def_property_readonly(
        "epoch_j2000_seconds", [](const S& s) { return instant_j2000_seconds(s.epoch); },
        "Sample epoch as seconds since J2000, in `time_scale`.");
    // Returns the stored instant in its own representation, so it remains usable for the samples
    // whose epoch_j2000_seconds is NaN.
    cls.def_property_readonly("epoch", [](const S& s) { return rinex_clock::clock_instant_to_py(s.epoch); });
    cls.def_property_readonly(
        "time_scale", [](const S& s) { return frames::time_scale_to_py(s.epoch.scale); },
        "Time scale the epoch is expressed in.");
    cls.def_property_readonly(
        "position_ecef_m", [](const S& s) { return position_array(s.position_ecef_m); },
        "ECEF position as a numpy `(3,)` array, metres.");
    cls.def_property_readonly(
        "clock_s",
        [](const S& s) { return s.clock_s ? py::object(py::float_(*s.clock_s)) : py::object(py::none()); },
        "Clock offset in seconds, or `None` when the source carried no estimate.");
    cls.def_property_readonly(
        "clock_event", [](const S& s) { return s.clock_event; },
        "Whether this epoch carries the SP3 `E` clock-event flag.");
    cls.def("__repr__", &sample_repr);
}

void register_accuracy_sample(py::module_& module) {
    using A = PreciseEphemerisAccuracySample;
    auto cls = add_class<A>(module, "PreciseEphemerisAccuracySample", "", py::is_final());
    // Python code cannot call the class directly; the static functions `new` and `from_instant`
    // below are the ways to build one, and both run the accuracy checks.
    no_constructor(cls);
    cls.def_static("new", &accuracy_sample_new,
                   "new(satellite, epoch_j2000_seconds, position_variance_m2, clock_variance_m2, *, "
                   "time_scale=...)\n--\n\n",
                   py::arg("satellite"), py::arg("epoch_j2000_seconds"), py::arg("position_variance_m2"),
                   py::arg("clock_variance_m2"), py::kw_only(),
                   py::arg("time_scale") = frames::time_scale_to_py(TimeScale::Gpst));
    // No time_scale argument is offered here, since the scale comes from the instant.
    cls.def_static("from_instant", &accuracy_sample_from_instant,
                   "from_instant(satellite, epoch, position_variance_m2, clock_variance_m2)\n--\n\n",
                   py::arg("satellite"), py::arg("epoch"), py::arg("position_variance_m2"),
                   py::arg("clock_variance_m2"));
    cls.def_property_readonly("satellite", [](const A& a) { return a.satellite.token(); });
    cls.def_property_readonly("epoch_j2000_seconds", [](const A& a) { return instant_j2000_seconds(a.epoch); });
    cls.def_property_readonly("epoch", [](const A& a) { return rinex_clock::clock_instant_to_py(a.epoch); });
    cls.def_property_readonly("time_scale", [](const A& a) { return frames::time_scale_to_py(a.epoch.scale); });
    // Builds a new list of copied values on each read. Changing the list has no effect on the
    // sample, and its elements stay valid after the sample is gone.
    cls.def_property_readonly("position_variance_m2", [](const A& a) {
        py::list out;
        for (const Sp3AccuracyValue& v : a.position_variance_m2) out.append(py::cast(v));
        return out;
    });
    cls.def_property_readonly("clock_variance_m2", [](const A& a) { return a.clock_variance_m2; });
}

void register_samples(py::module_& module) {
    using P = PreciseEphemerisSamples;
    // The holder type must stay SamplesPtr: the builders return that shared pointer, and pybind11
    // needs the class registered with the same kind of holder to take it over.
    auto cls = add_class<P, SamplesPtr>(module, "PreciseEphemerisSamples", kSamplesDoc, py::is_final());
    no_constructor(cls);
    cls.def_static("from_samples", &samples_from_samples,
                   "from_samples(samples, gap_threshold_factor=None)\n--\n\n"
                   "Build a source from a sequence of PreciseEphemerisSample.\n\n"
                   "Samples are grouped by satellite in supplied order and validated. Core validation failures\n"
                   "raise PreciseSamplesError, with kind naming the core variant and satellite filled for\n"
                   "satellite-specific failures. gap_threshold_factor, when given, must be finite and greater\n"
                   "than 1.0 (default 1.5).",
                   py::arg("samples"), py::arg("gap_threshold_factor") = py::none());
    cls.def_static("from_samples_with_accuracy", &samples_from_samples_with_accuracy,
                   "from_samples_with_accuracy(samples, accuracy)\n--\n\n", py::arg("samples"), py::arg("accuracy"));
    // Bound to a function that takes the source by const reference and returns a new shared
    // pointer, so the result is a separate Python object and the original keeps its factor.
    cls.def("with_interpolation_options", &samples_with_interpolation_options,
            "with_interpolation_options($self, gap_threshold_factor)\n--\n\n"
            "Return a copy of these samples with an explicit gap threshold factor.",
            py::arg("gap_threshold_factor"));
    cls.def_property_readonly(
        "gap_threshold_factor", [](const P& p) { return p.gap_threshold_factor(); },
        "SP3 interpolation gap threshold factor carried by this source.");
    cls.def_property_readonly(
        "time_scale", [](const P& p) { return frames::time_scale_to_py(p.time_scale()); },
        "Time scale every sample epoch is expressed in.");
    // A new list on each read, in the order the source gives its satellites, so editing it does
    // not affect the source.
    cls.def_property_readonly(
        "satellites", [](const P& p) { return satellite_list(p.satellites()); },
        "Satellite tokens this source can interpolate, ascending.");
    // Shows how many satellites there are, not their tokens, so the text stays short for a large
    // source.
    cls.def("__repr__", [](const P& p) {
        return Repr("PreciseEphemerisSamples").field("satellites", plain(p.satellites().size())).str();
    });
}

}  // namespace veldrian::bind::precise_samples
