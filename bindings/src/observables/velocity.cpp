// Receiver velocity from Doppler or range rate: the classes of its inputs
// and result, the conversions and the solve over an SP3 product or a
// broadcast store.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/repr_numbers.hpp"
#include "marshal.hpp"
#include "observables/observables.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "velocity/solve.hpp"

namespace veldrian::bind::observables {

namespace {

namespace vel = veldrian_core::velocity;

// The numbers matter beyond this table: the label getter, both conversions and the default of
// `VelocitySolveOptions` rely on 0 being range rate and 1 being Doppler.
constexpr EnumMember kObservableMembers[] = {{"RANGE_RATE", 0}, {"DOPPLER", 1}};

std::string_view observable_label(std::int64_t value) { return value == 0 ? "range_rate" : "doppler"; }

// CPython walks this table until it meets the all-null entry, and keeps pointers into it, so it
// needs both the terminator and static storage.
PyGetSetDef kObservableGetSet[] = {
    {"label", &enum_label_getter<&observable_label>, nullptr, "Stable lowercase observation convention.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is static so that it persists between calls: registration, both conversions and the
// default constructor argument all obtain the type through this function and must agree on it.
py::object observable_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "VelocityObservable",
        .doc = "Observation value convention for receiver velocity solving.",
        .members = kObservableMembers,
        .getset = kObservableGetSet,
    });
}

// Only 0 is tested, so a third member added to the table would silently be read as Doppler until
// this function is extended.
vel::VelocityObservable observable_from_py(py::handle obj) {
    return enum_value_from_py(observable_type(), obj) == 0 ? vel::VelocityObservable::RangeRate
                                                           : vel::VelocityObservable::Doppler;
}

py::object observable_to_py(vel::VelocityObservable o) {
    // The cast passes the core enumerator's number straight to the Python enum, so the core enum
    // has to number its values as `kObservableMembers` does.
    return enum_member(observable_type(), static_cast<std::int64_t>(o));
}

// Written out by hand, so these strings have to follow any renaming of the type or its members.
std::string observable_repr(vel::VelocityObservable o) {
    return o == vel::VelocityObservable::RangeRate ? "VelocityObservable.RANGE_RATE" : "VelocityObservable.DOPPLER";
}

}  // namespace

// Builds the typed detail shared by raised errors and by the failure retained in
// `SppDopplerSolution`, which is why it sits outside the unnamed namespace. Every error gets
// `family`, `message` and `kind`; further keys depend on the variant. For example, a
// `TooFewSatellites` with 3 used and 4 required adds `used` = 3 and `required` = 4.
py::dict velocity_error_detail(const vel::VelocityError& error) {
    using namespace vel::velocity_error;
    py::dict d;
    d["family"] = "VelocityError";
    d["message"] = utf8_str(error.message());
    d["kind"] = utf8_str(error.kind());
    // The branches must be `if constexpr`, since the alternatives have different members and a
    // plain `if` would not compile for all of them. An alternative matching no branch adds nothing
    // and leaves just the three common keys.
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, TooFewSatellites>) {
                d["used"] = e.used;
                d["required"] = e.required;
            } else if constexpr (std::is_same_v<T, DuplicateObservation> || std::is_same_v<T, InvalidCarrier> ||
                                 std::is_same_v<T, InvalidObservation>) {
                // These three alternatives all name the satellite at fault, so they share one key
                // holding its token.
                d["satellite_id"] = utf8_str(e.satellite.token());
            } else if constexpr (std::is_same_v<T, InvalidInput>) {
                d["field"] = utf8_str(e.field);
                d["reason"] = utf8_str(e.reason);
            }
        },
        error.value);
    return d;
}

namespace {

// Returns the error for the caller to throw. The lambda captures `error` by reference, so the
// detail has to be built while `error` is alive; in `conversion_error` that is a temporary lasting
// until the end of the throw expression.
PendingError velocity_error(const vel::VelocityError& error) {
    return exception_with_detail(&solve_error_type, error.message(), [&] { return velocity_error_detail(error); });
}

// Reports a bad scalar as the solver's own `InvalidInput`, so Python sees the same exception type
// and the same `field` and `reason` keys from the conversions as from a solve.
[[noreturn]] void conversion_error(const char* field, const char* reason) {
    throw velocity_error(vel::VelocityError{vel::velocity_error::InvalidInput{field, reason}});
}

void check_carrier(double f) {
    // Tested first so that NaN is reported as not finite; the comparison below is false for NaN
    // too and would call it not positive.
    if (!std::isfinite(f)) conversion_error("carrier_hz", "not finite");
    if (!(f > 0.0)) conversion_error("carrier_hz", "not positive");
}

// Range rate is minus Doppler times the speed of light over the carrier, so a positive shift means
// a shrinking range. For example, -1000 Hz on a 1575.42 MHz carrier gives about +190.3 m/s. Both
// arguments are converted to doubles before either is range-checked, and Doppler is checked before
// the carrier, so two NaN inputs are reported as `doppler_hz`.
double doppler_to_range_rate(py::handle doppler_hz, py::handle carrier_hz) {
    const double d = arg_f64(doppler_hz, "doppler_hz");
    const double f = arg_f64(carrier_hz, "carrier_hz");
    if (!std::isfinite(d)) conversion_error("doppler_hz", "not finite");
    check_carrier(f);
    const double r = (d * (-vel::kSpeedOfLight_m_s)) / f;
    // Finite inputs can still overflow: a Doppler of 1e300 times the speed of light exceeds the
    // largest double and becomes infinite. The error then names the result, not an argument.
    if (!std::isfinite(r)) conversion_error("range_rate_m_s", "out of range");
    return r;
}

// Inverse of `doppler_to_range_rate`, with the same order of checks: +190.3 m/s at 1575.42 MHz
// comes back as about -1000 Hz.
double range_rate_to_doppler(py::handle range_rate_m_s, py::handle carrier_hz) {
    const double r = arg_f64(range_rate_m_s, "range_rate_m_s");
    const double f = arg_f64(carrier_hz, "carrier_hz");
    if (!std::isfinite(r)) conversion_error("range_rate_m_s", "not finite");
    check_carrier(f);
    const double d = (f * r) / (-vel::kSpeedOfLight_m_s);
    // The divisor is a nonzero constant, so an infinite value here comes from the product of
    // carrier and range rate overflowing, as with 1e200 times 1e200.
    if (!std::isfinite(d)) conversion_error("doppler_hz", "out of range");
    return d;
}

// Copies `n` values into a new array, so writing to it from Python leaves the solution unchanged.
// `v` must point to at least `n` doubles.
py::object vector_of(const double* v, std::ptrdiff_t n) {
    NewF64Array a = new_f64_array({n});
    for (std::ptrdiff_t i = 0; i < n; ++i) a.data[i] = v[i];
    return a.array;
}

// What both solves share once the source is in hand: the remaining
// arguments in order, then the solve.
py::object solve_velocity_from(const veldrian_core::observables::ObservableEphemerisSource& source,
                               py::object observations, py::object receiver_ecef_m, py::object t_rx,
                               py::object options) {
    // The conversions run in the order rows, receiver, time, options, and this decides which error
    // is raised when several arguments are bad.
    std::vector<vel::VelocityObservation> rows = arg_list<vel::VelocityObservation>(
        observations, "observations",
        [](py::handle item) { return value_from_py<vel::VelocityObservation>(item, "VelocityObservation"); });
    const vel::Vec3 receiver =
        marshal::fixed_array<3>("receiver_ecef_m", f64_view1(receiver_ecef_m, "receiver_ecef_m"), true);
    const double t = arg_f64(t_rx, "t_rx_j2000_s");
    // `None` takes the core struct's own defaults, not those of the Python constructor below, so
    // the two sets need to be kept in step.
    const vel::VelocitySolveOptions opts =
        options.is_none() ? vel::VelocitySolveOptions{}
                          : value_from_py<vel::VelocitySolveOptions>(options, "VelocitySolveOptions");
    auto solved = vel::solve(source, rows, receiver, opts, t);
    // Here a failed solve raises, unlike the combined position and velocity solve, which keeps the
    // error on its result.
    if (!solved) throw velocity_error(solved.error());
    return py::cast(std::move(*solved));
}

py::object solve_velocity(py::object sp3, py::object observations, py::object receiver_ecef_m, py::object t_rx,
                          py::object options) {
    auto product = arg_convert("sp3", [&] {
        // Checked before the cast so that a wrong type raises this module's conversion error
        // rather than pybind11's generic cast error.
        if (!py::isinstance<veldrian_core::sp3::Sp3>(sp3)) throw type_conversion_error(sp3, "Sp3");
        // Taking a shared pointer gives this call its own share in the product, which therefore
        // outlives the `source` built from it.
        return sp3.cast<std::shared_ptr<veldrian_core::sp3::Sp3>>();
    });
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    return solve_velocity_from(source, observations, receiver_ecef_m, t_rx, options);
}

py::object solve_velocity_broadcast(py::object broadcast, py::object observations, py::object receiver_ecef_m,
                                    py::object t_rx, py::object options) {
    // The local keeps the source alive while the shared solve uses it by reference.
    const auto source = broadcast_source_arg(broadcast, "broadcast");
    return solve_velocity_from(*source, observations, receiver_ecef_m, t_rx, options);
}

// Binds the enum, then the two input classes and the result class. The enum type has to be
// available at this point because the default `observable` argument is an actual member, created
// during registration.
void register_classes(py::module_& module) {
    add_object(module, "VelocityObservable", observable_type());

    using O = vel::VelocityObservation;
    auto ob = add_class<O>(module, "VelocityObservation",
                           "VelocityObservation(satellite_id, value, carrier_hz, sat_clock_drift_s_s=0.0)\n--\n\n"
                           "One satellite observation for a receiver velocity solve.",
                           py::is_final());
    // The satellite token is parsed last, after every number has been converted, so a non-numeric
    // value is reported ahead of a malformed token.
    ob.def(py::init([](py::object sat, py::object value, py::object carrier, py::object drift) {
               const std::string token = arg_str(sat, "satellite_id");
               const double v = arg_f64(value, "value");
               const double c = arg_f64(carrier, "carrier_hz");
               const double d = arg_f64(drift, "sat_clock_drift_s_s");
               // The fields are positional and in a different order from the Python arguments: the
               // satellite comes last here but first in the signature. Swapping two of the doubles
               // would still compile.
               return O{v, c, d, parse_satellite(token)};
           }),
           py::arg("satellite_id"), py::arg("value"), py::arg("carrier_hz"), py::arg("sat_clock_drift_s_s") = 0.0, init_doc(ob).c_str());
    ob.def_property_readonly("satellite_id", [](const O& o) { return o.satellite.token(); },
                             "Canonical satellite token, such as G07.");
    ob.def_property_readonly("value", [](const O& o) { return o.value; },
                             "Pseudorange rate in m/s or Doppler in Hz, depending on solve options.");
    ob.def_property_readonly("carrier_hz", [](const O& o) { return o.carrier_hz; },
                             "Carrier frequency in hertz, used for Doppler observations.");
    ob.def_property_readonly("sat_clock_drift_s_s", [](const O& o) { return o.sat_clock_drift_s_s; },
                             "Satellite clock drift in seconds per second.");
    ob.def("__repr__", [](const O& o) {
        return fmt::format("VelocityObservation(satellite_id={}, value={}, carrier_hz={}, sat_clock_drift_s_s={})",
                           debug_text(o.satellite.token()), plain(o.value), plain(o.carrier_hz),
                           plain(o.sat_clock_drift_s_s));
    });

    using S = vel::VelocitySolveOptions;
    auto so = add_class<S>(module, "VelocitySolveOptions",
                           "VelocitySolveOptions(observable=..., light_time=True, sagnac=True)\n--\n\n"
                           "Options controlling receiver velocity solving.",
                           py::is_final());
    // An explicit `None` for `observable` means range rate, the same as leaving it out. The braced
    // initialiser evaluates left to right, so `light_time` is converted before `sagnac`.
    so.def(py::init([](py::object observable, py::object light_time, py::object sagnac) {
               const vel::VelocityObservable o =
                   observable.is_none() ? vel::VelocityObservable::RangeRate
                                        : arg_convert("observable", [&] { return observable_from_py(observable); });
               return S{o, arg_bool(light_time, "light_time"), arg_bool(sagnac, "sagnac")};
           }),
           py::arg("observable") = enum_member(observable_type(), 0), py::arg("light_time") = true,
           py::arg("sagnac") = true, init_doc(so).c_str());
    so.def_property_readonly("observable", [](const S& s) { return observable_to_py(s.observable); },
                             "Observation convention.");
    so.def_property_readonly("light_time", [](const S& s) { return s.light_time; },
                             "Apply fixed-point light-time correction in geometry prediction.");
    so.def_property_readonly("sagnac", [](const S& s) { return s.sagnac; },
                             "Apply Earth-rotation Sagnac correction in geometry prediction.");
    so.def("__repr__", [](const S& s) {
        return fmt::format("VelocitySolveOptions(observable={}, light_time={}, sagnac={})",
                           observable_repr(s.observable), s.light_time, s.sagnac);
    });

    using V = vel::VelocitySolution;
    auto vs = add_class<V>(module, "VelocitySolution", "Receiver velocity solve result.", py::is_final());
    // Python code gets instances from the solve functions, including the combined position and
    // velocity solve.
    no_constructor(vs);
    vs.def_property_readonly("velocity_m_s", [](const V& v) { return vector_of(v.velocity_m_s.data(), 3); },
                             "Receiver ECEF velocity as numpy `(3,)`, metres per second.");
    vs.def_property_readonly("speed_m_s", [](const V& v) { return v.speed_m_s; }, "Receiver speed in metres per second.");
    vs.def_property_readonly("clock_drift_s_s", [](const V& v) { return v.clock_drift_s_s; },
                             "Receiver clock drift in seconds per second.");
    vs.def_property_readonly(
        "state_covariance",
        [](const V& v) {
            NewF64Array a = new_f64_array({4, 4});
            // The 16 values are stored row by row in the order vx, vy, vz, clock drift. Index 7,
            // for example, is row 1, column 3: the covariance of vy with clock drift.
            for (int i = 0; i < 16; ++i) a.data[i] = v.covariance[i];
            return a.array;
        },
        "Unit-variance covariance of `[vx, vy, vz, clock_drift]`.");
    vs.def_property_readonly(
        "velocity_covariance_ecef_m2_s2",
        [](const V& v) {
            NewF64Array a = new_f64_array({3, 3});
            for (int i = 0; i < 3; ++i) {
                // Picks the upper-left 3 by 3 block out of the 4 by 4 matrix, so the source stride
                // is 4 while the destination stride is 3. For row 1, column 2 it copies element 6
                // to element 5; using 3 for both would mix clock-drift terms into the block.
                for (int j = 0; j < 3; ++j) a.data[i * 3 + j] = v.covariance[i * 4 + j];
            }
            return a.array;
        },
        "ECEF velocity covariance block in `(m/s)^2`.");
    vs.def_property_readonly(
        "used_sats",
        [](const V& v) {
            py::list out;
            // Order is preserved, because callers match these tokens to `residuals_m_s` by index.
            for (const auto& s : v.used_sats) out.append(utf8_str(s.token()));
            return out;
        },
        "Satellite tokens contributing rows, in residual order.");
    vs.def_property_readonly(
        "residuals_m_s",
        [](const V& v) {
            NewF64Array a = new_f64_array({static_cast<std::ptrdiff_t>(v.residuals.size())});
            // Each residual is a pair and only its number is exported; the identity comes from the
            // same position in `used_sats`.
            for (std::size_t i = 0; i < v.residuals.size(); ++i) a.data[i] = v.residuals[i].second;
            return a.array;
        },
        "Post-fit range-rate residuals as numpy `(n,)`, metres per second.");
    // Velocity is rounded to three decimals, so 12.34567 shows as 12.346. Clock drift goes through
    // the exponent formatter because a typical small value such as 2.5e-10 would show as 0.000 in
    // that format. Satellites appear as a count, which keeps the text short.
    vs.def("__repr__", [](const V& v) {
        return fmt::format("VelocitySolution(velocity_m_s=[{:.3f}, {:.3f}, {:.3f}], clock_drift_s_s={}, used_sats={})",
                           v.velocity_m_s[0], v.velocity_m_s[1], v.velocity_m_s[2], exponent(v.clock_drift_s_s, 6),
                           v.used_sats.size());
    });
}

}  // namespace

// Gives other translation units a way to reach `register_classes`, which has internal linkage.
void register_velocity_classes(py::module_& module) { register_classes(module); }

// The argument names given to `py::arg` are what keyword calls use, and the first line of each
// docstring repeats them as the text signature, so a rename has to be made in both.
void register_velocity_functions(py::module_& module) {
    add_function(module, "doppler_to_range_rate", &doppler_to_range_rate,
                 "doppler_to_range_rate(doppler_hz, carrier_hz)\n--\n\n"
                 "Convert a Doppler shift in hertz to pseudorange rate in metres per second.",
                 py::arg("doppler_hz"), py::arg("carrier_hz"));
    add_function(module, "range_rate_to_doppler", &range_rate_to_doppler,
                 "range_rate_to_doppler(range_rate_m_s, carrier_hz)\n--\n\n"
                 "Convert a pseudorange rate in metres per second to Doppler shift in hertz.",
                 py::arg("range_rate_m_s"), py::arg("carrier_hz"));
    add_function(module, "solve_velocity", &solve_velocity,
                 "solve_velocity(sp3, observations, receiver_ecef_m, t_rx_j2000_s, options=None)\n--\n\n"
                 "Solve receiver ECEF velocity and clock drift from one epoch of observations.",
                 py::arg("sp3"), py::arg("observations"), py::arg("receiver_ecef_m"), py::arg("t_rx_j2000_s"),
                 py::arg("options") = py::none());
    // Apart from the first argument the signature and defaults equal those of `solve_velocity`,
    // and both end in `solve_velocity_from`, so a change to argument handling there affects both.
    add_function(module, "solve_velocity_broadcast", &solve_velocity_broadcast,
                 "solve_velocity_broadcast(broadcast, observations, receiver_ecef_m, t_rx_j2000_s, options=None)\n"
                 "--\n\n"
                 "Solve receiver ECEF velocity and clock drift from a broadcast NAV source.\n\n"
                 "Identical to `solve_velocity`, but satellite states are resolved from a parsed\n"
                 "broadcast ephemeris store instead of an SP3 product.",
                 py::arg("broadcast"), py::arg("observations"), py::arg("receiver_ecef_m"), py::arg("t_rx_j2000_s"),
                 py::arg("options") = py::none());
}

}  // namespace veldrian::bind::observables
