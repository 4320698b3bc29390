// The `observables` binding module: its registration and the prediction
// functions and classes.
#include "observables/observables.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "broadcast/broadcast_ephemeris.hpp"
#include "errors/core_detail.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"
#include "observables/predict.hpp"
#include "observables/status.hpp"
#include "sp3/precise_samples.hpp"
#include "registry.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind {

namespace observables {

namespace core = veldrian_core::observables;
using veldrian_core::id::GnssSatelliteId;

// Delegates to the parser of precise_samples, so a token is accepted or refused here exactly as it
// is there.
GnssSatelliteId parse_satellite(const std::string& token) { return precise_samples::parse_sat(token); }

// Reuses the conversion of ephemeris_queries, so one core error gives the same Python exception
// whichever module meets it.
PendingError observables_error(const core::ObservablesError& error) {
    return ephemeris_queries::observable_state_batch_error(error);
}

// The result points at the store but owns the whole broadcast object, through the aliasing
// constructor of shared_ptr. The store therefore stays valid for as long as the returned pointer
// lives, even if Python drops its last reference meanwhile.
std::shared_ptr<const core::ObservableEphemerisSource> broadcast_source_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(obj);
        // A null pointer is how a failed conversion shows up here. It has to be caught before the
        // store's address is taken on the next statement.
        if (!broadcast) throw type_conversion_error(obj, "BroadcastEphemeris");
        // Shares the store inside the Python object; nothing is copied.
        const core::ObservableEphemerisSource* store = &broadcast->store;
        // The address was taken in a separate statement because moving from broadcast leaves it
        // empty; reading broadcast->store after the move would go through a null pointer.
        return std::shared_ptr<const core::ObservableEphemerisSource>(std::move(broadcast), store);
    });
}

namespace {

// Copies the three components into a new array, so a caller who writes into the result changes
// neither the prediction nor what the next property read returns.
py::object vec3(const core::Vec3& v) {
    NewF64Array a = new_f64_array({3});
    for (int i = 0; i < 3; ++i) a.data[i] = v[i];
    return a.array;
}

// Tests for presence, not for value: a clock offset of 0.0 comes back as the float 0.0, and None
// means that there is no clock value.
py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// Rounds for display, in the repr texts below: 12.34567 becomes "12.346".
std::string fixed3(double v) { return fmt::format("{:.3f}", v); }

// The type is checked before the cast so that a wrong object gives the conversion error with the
// argument's name. None fails the check too, so the callers can dereference the result at once.
// The pointer shares ownership with the Python object and copies no product.
std::shared_ptr<const veldrian_core::sp3::Sp3> sp3_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        if (!py::isinstance<veldrian_core::sp3::Sp3>(obj)) throw type_conversion_error(obj, "Sp3");
        return std::shared_ptr<const veldrian_core::sp3::Sp3>(obj.cast<std::shared_ptr<veldrian_core::sp3::Sp3>>());
    });
}

// The fields are filled by position. The two flags are both bool, so swapping them would compile
// and silently exchange light time and Sagnac.
core::ObservableOptions options_of(double carrier_hz, bool light_time, bool sagnac) {
    return core::ObservableOptions{carrier_hz, light_time, sagnac};
}

// What `observe` and `observe_broadcast` share once the source is in hand:
// the remaining arguments in order, then one prediction.
py::object observe_from(const core::ObservableEphemerisSource& source, py::object satellite_id,
                        py::object receiver_ecef_m, py::object t_rx_j2000_s, py::object carrier_hz,
                        py::object light_time, py::object sagnac) {
    // The arguments are first converted one by one, and the contents of the token and the receiver
    // are examined after that. With an unknown satellite token and a sagnac value of the wrong
    // type, the caller hears about sagnac. Moving parse_satellite up would change which error is
    // reported.
    const std::string token = arg_str(satellite_id, "satellite_id");
    const F64View1 receiver_view = f64_view1(receiver_ecef_m, "receiver_ecef_m");
    const double t = arg_f64(t_rx_j2000_s, "t_rx_j2000_s");
    const double carrier = arg_f64(carrier_hz, "carrier_hz");
    const bool lt = arg_bool(light_time, "light_time");
    const bool sg = arg_bool(sagnac, "sagnac");
    const GnssSatelliteId sat = parse_satellite(token);
    const core::Vec3 receiver = marshal::fixed_array<3>("receiver_ecef_m", receiver_view, true);
    // The core reports failure through the returned value and does not throw; it becomes a Python
    // exception here. There is no None result as in observe_batch, so a gap in the product raises
    // as well.
    auto p = core::predict(source, sat, receiver, options_of(carrier, lt, sg), t);
    if (!p) throw observables_error(p.error());
    return py::cast(std::move(*p));
}

py::object observe(py::object sp3, py::object satellite_id, py::object receiver_ecef_m, py::object t_rx_j2000_s,
                   py::object carrier_hz, py::object light_time, py::object sagnac) {
    // Declared before source, and so destroyed after it: the product stays alive for as long as
    // the interpolating source built on it.
    const auto product = sp3_arg(sp3, "sp3");
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    return observe_from(source, satellite_id, receiver_ecef_m, t_rx_j2000_s, carrier_hz, light_time, sagnac);
}

py::object observe_broadcast(py::object broadcast, py::object satellite_id, py::object receiver_ecef_m,
                             py::object t_rx_j2000_s, py::object carrier_hz, py::object light_time,
                             py::object sagnac) {
    // The broadcast argument is converted before observe_from sees the others, so its error comes
    // first. The pointer is held in a local until the prediction has returned.
    const auto source = broadcast_source_arg(broadcast, "broadcast");
    return observe_from(*source, satellite_id, receiver_ecef_m, t_rx_j2000_s, carrier_hz, light_time, sagnac);
}

// A list or tuple of exact str read without intermediate objects; false
// (nothing raised) for anything else, which takes the general conversion
// with the same values and errors.
bool simple_str_list(py::handle obj, std::vector<std::string>& out) {
    // A false return can leave out partly filled: for ["G01", 7] it already holds "G01". The
    // caller must replace the vector in that case and not append to it.
    PyObject* seq = obj.ptr();
    // The exact checks keep subclasses out, since these may override iteration, which reading the
    // item array directly would bypass. The PySequence_Fast macros below do no checking themselves
    // and need a real list or tuple.
    if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    PyObject** items = PySequence_Fast_ITEMS(seq);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyUnicode_CheckExact(items[i])) return false;
        // The explicit size keeps a string with an embedded NUL whole. The buffer belongs to the
        // str object, so its bytes are copied into out.
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(items[i], &size);
        // A str with a lone surrogate has no UTF-8 form, and the call then leaves a Python
        // exception set. It must be cleared, or the general conversion would start with an error
        // pending.
        if (data == nullptr) {
            PyErr_Clear();
            return false;
        }
        out.emplace_back(data, static_cast<std::size_t>(size));
    }
    return true;
}

py::object observe_batch(py::object sp3, py::object satellite_ids, py::object receivers_ecef_m,
                         py::object t_rx_j2000_s, py::object carrier_hz, py::object light_time, py::object sagnac,
                         py::object parallel) {
    const auto product = sp3_arg(sp3, "sp3");
    std::vector<std::string> tokens;
    // The assignment discards whatever the quick path had stored before it gave up.
    if (!simple_str_list(satellite_ids, tokens)) tokens = arg_str_list(satellite_ids, "satellite_ids");
    const F64View2 rx_view = f64_view2(receivers_ecef_m, "receivers_ecef_m");
    const F64View1 t_view = f64_view1(t_rx_j2000_s, "t_rx_j2000_s");
    const double carrier = arg_f64(carrier_hz, "carrier_hz");
    const bool lt = arg_bool(light_time, "light_time");
    const bool sg = arg_bool(sagnac, "sagnac");
    const bool par = arg_bool(parallel, "parallel");
    const std::vector<marshal::Vec3> receivers = marshal::rows3_from_array("receivers_ecef_m", rx_view, false, true);
    // The epochs are read below as t_view.data[i], which ignores the stride. A slice such as
    // t[::2] has stride 2 and would yield the skipped elements, so it is refused. With one element
    // or none there is no step to take, and the stride value is not tested.
    if (!t_view.layout.c_contiguous || (t_view.stride != 1 && t_view.size > 1)) {
        throw py::value_error("The given array is not contiguous");
    }
    const std::size_t n = tokens.size();
    // The lengths are compared before a token is parsed, so 3 ids with 2 receivers raise this
    // error even if an id is malformed. Once it passes, the loop below can index all three inputs
    // with one i.
    if (receivers.size() != n || static_cast<std::size_t>(t_view.size) != n) {
        throw py::value_error(
            fmt::format("satellite_ids ({}), receivers_ecef_m ({}), and t_rx_j2000_s ({}) must have the same length",
                        n, receivers.size(), t_view.size));
    }
    std::vector<core::PredictionRequest> requests;
    requests.reserve(n);
    // Each turn pushes exactly one request, so at turn i requests.back() is request i - 1. For
    // G01, G01, G02 the parser runs twice. The i > 0 test comes first because the first turn has
    // no previous token to compare with.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = receivers[i];
        // Requests usually come grouped by satellite: a repeated token is
        // the same satellite.
        const GnssSatelliteId sat =
            i > 0 && tokens[i] == tokens[i - 1] ? requests.back().satellite : parse_satellite(tokens[i]);
        requests.push_back({sat, {r[0], r[1], r[2]}, t_view.data[i]});
    }
    // The source, the requests and the options are plain C++ values built while the lock is still
    // held. The lambda below borrows them by reference, so they must stay in place until it has
    // finished.
    const veldrian_core::sp3::interp::Sp3Source source(*product);
    const auto options = options_of(carrier, lt, sg);
    // The workers touch only core data: the calling thread lets the
    // interpreter lock go while they run, and Ctrl-C stops them.
    std::vector<core::PredictResult> results = interruptible_without_gil([&] {
        return par ? core::predict_batch_parallel(source, requests, options)
                   : core::predict_batch(source, requests, options);
    });
    // The new list has its length but empty slots. PyList_SET_ITEM takes over the reference it is
    // given and does not release an old item, which suits this first fill and no later one. Each
    // turn must either fill its slot or throw, because a list with an empty slot must not reach
    // Python.
    py::list out(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        check_signals_at(i);
        auto& r = results[i];
        // The outcomes are read in request order. For a value, a gap, a failure and another value,
        // the list gets an object and None, then the failure at index 2 raises and the partly
        // built list is dropped with it.
        if (r) {
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), py::cast(std::move(*r)).release().ptr());
        } else if (core::is_gap(r.error())) {
            // A satellite or epoch the product does not hold: nothing to
            // predict there, and the other requests keep their answers.
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), py::none().release().ptr());
        } else {
            throw observables_error(r.error());
        }
    }
    return out;
}

// Parses the satellite when the request is built, after the receiver and the epoch have been
// converted. A bad token is therefore reported by the constructor, and predict_ranges receives
// requests whose satellites are already parsed.
core::PredictionRequest request_new(py::object satellite, py::object receiver_ecef_m, py::object t_rx_j2000_s) {
    const std::string token = arg_str(satellite, "satellite");
    const core::Vec3 receiver = marshal::fixed_array_from_any("receiver_ecef_m", receiver_ecef_m, false);
    const double t = arg_f64(t_rx_j2000_s, "t_rx_j2000_s");
    return core::PredictionRequest{parse_satellite(token), receiver, t};
}

py::object predict_ranges(py::object source, py::object requests, py::object light_time, py::object sagnac) {
    // The requests are gathered into a vector of C++ values, so the run without the lock does not
    // go back to the Python objects. They and the flags are converted before source is looked at,
    // so a bad request is reported ahead of an unsupported source.
    std::vector<core::PredictionRequest> reqs = arg_list<core::PredictionRequest>(
        requests, "requests",
        [](py::handle item) { return value_from_py<core::PredictionRequest>(item, "RangePredictionRequest"); });
    const bool lt = arg_bool(light_time, "light_time");
    const bool sg = arg_bool(sagnac, "sagnac");
    // Held through the base class so that both kinds of source go through the same core call.
    std::shared_ptr<const core::ObservableEphemerisSource> owned;
    if (py::isinstance<veldrian_core::sp3::Sp3>(source)) {
        // Unlike observe_batch, this copies the whole product, and the source then works on a
        // private one. The copy is made once per call, so a single call with many requests costs
        // much less than many calls with one request.
        auto product = std::make_shared<const veldrian_core::sp3::Sp3>(source.cast<const veldrian_core::sp3::Sp3&>());
        owned = std::make_shared<const veldrian_core::sp3::interp::Sp3Source>(product);
    } else if (py::isinstance<precise_samples::PreciseEphemerisSamples>(source)) {
        // The samples object is itself an ephemeris source, so a copy of it serves directly,
        // without an interpolator around it.
        owned = std::make_shared<const precise_samples::PreciseEphemerisSamples>(
            source.cast<const precise_samples::PreciseEphemerisSamples&>());
    } else {
        throw py::type_error("source must be an Sp3 or a PreciseEphemerisSamples");
    }
    // Sized in advance because the core writes its rows in place and returns nothing but success
    // or an error. Row i answers request i.
    std::vector<core::RangePredictionRow> rows(reqs.size());
    std::expected<void, core::ObservablesError> done;
    // This function takes no carrier, so the options get 1.0 in that place; the RangePrediction
    // properties include no Doppler value.
    done = interruptible_without_gil(
        [&] { return core::predict_ranges(*owned, reqs, core::ObservableOptions{1.0, lt, sg}, rows); });
    // A failure drops all rows, also those already computed. There is no is_gap test as in
    // observe_batch, so an error of that kind raises too and does not become None.
    if (!done) throw observables_error(done.error());
    py::list out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        check_signals_at(i);
        out[i] = py::cast(std::move(rows[i]));
    }
    return out;
}

void register_predicted(py::module_& module) {
    using P = core::PredictedObservables;
    auto cls = add_class<P>(module, "PredictedObservables",
                            "Predicted single-satellite geometric observables at a receive epoch.\n\n"
                            "Range, range-rate, Doppler, satellite clock, look angles, transmit time, and\n"
                            "the line-of-sight and satellite state, all produced by the core predictor.",
                            py::is_final());
    // Python code gets instances from observe, observe_broadcast and the list of observe_batch,
    // which cast the core result.
    no_constructor(cls);
    cls.def_property_readonly("sat_clock_s", [](const P& p) { return optional_f64(p.sat_clock_s); });
    cls.def_property_readonly("geometric_range_m", [](const P& p) { return p.geometric_range_m; });
    cls.def_property_readonly("range_rate_m_s", [](const P& p) { return p.range_rate_m_s; });
    cls.def_property_readonly("doppler_hz", [](const P& p) { return p.doppler_hz; });
    cls.def_property_readonly("elevation_deg", [](const P& p) { return p.elevation_deg; });
    cls.def_property_readonly("azimuth_deg", [](const P& p) { return p.azimuth_deg; });
    cls.def_property_readonly("transmit_offset_us", [](const P& p) { return p.transmit_offset_us; });
    cls.def_property_readonly("transmit_time_j2000_s", [](const P& p) { return p.transmit_time_j2000_s; });
    // The three vector properties build a new array on each read. Code that reads one repeatedly
    // in a loop does better to keep the array.
    cls.def_property_readonly("los_unit", [](const P& p) { return vec3(p.los_unit); });
    cls.def_property_readonly("sat_pos_ecef_m", [](const P& p) { return vec3(p.sat_pos_ecef_m); });
    cls.def_property_readonly("sat_velocity_m_s", [](const P& p) { return vec3(p.sat_velocity_m_s); });
    cls.def("__repr__", [](const P& p) {
        return fmt::format(
            "PredictedObservables(geometric_range_m={}, elevation_deg={}, azimuth_deg={}, doppler_hz={})",
            fixed3(p.geometric_range_m), fixed3(p.elevation_deg), fixed3(p.azimuth_deg), fixed3(p.doppler_hz));
    });
}

void register_ranges(py::module_& module) {
    using R = core::PredictionRequest;
    auto req = add_class<R>(module, "RangePredictionRequest",
                            "RangePredictionRequest(satellite, receiver_ecef_m, t_rx_j2000_s)\n--\n\n"
                            "One batch range-prediction request: the satellite, the static receiver ECEF\n"
                            "position in metres, and the receive epoch in seconds since J2000.",
                            py::is_final());
    // The factory takes plain Python objects, so the conversions in request_new choose the error
    // and name the argument, ahead of any type matching by pybind11.
    req.def(py::init(&request_new), py::arg("satellite"), py::arg("receiver_ecef_m"), py::arg("t_rx_j2000_s"), init_doc(req).c_str());
    // The text is produced from the parsed identifier; the string passed to the constructor is not
    // kept.
    req.def_property_readonly("satellite", [](const R& r) { return r.satellite.token(); });
    req.def_property_readonly("receiver_ecef_m", [](const R& r) { return vec3(r.receiver_ecef_m); });
    req.def_property_readonly("t_rx_j2000_s", [](const R& r) { return r.t_rx_j2000_s; });
    // The receiver position is left out, so two requests that differ in nothing else print alike.
    req.def("__repr__", [](const R& r) {
        return fmt::format("RangePredictionRequest(satellite={}, t_rx_j2000_s={})", debug_text(r.satellite.token()),
                           plain(r.t_rx_j2000_s));
    });

    using Row = core::RangePredictionRow;
    auto row = add_class<Row>(module, "RangePrediction", "The geometry-only result of one [`predict_ranges`] request.",
                              py::is_final());
    no_constructor(row);
    row.def_property_readonly("sat_clock_s", [](const Row& r) { return optional_f64(r.sat_clock_s); });
    row.def_property_readonly("geometric_range_m", [](const Row& r) { return r.geometric_range_m; });
    row.def_property_readonly("transmit_time_j2000_s", [](const Row& r) { return r.transmit_time_j2000_s; });
    row.def_property_readonly("sat_pos_ecef_m", [](const Row& r) { return vec3(r.sat_pos_ecef_m); });
    row.def("__repr__", [](const Row& r) {
        return fmt::format("RangePrediction(geometric_range_m={}, transmit_time_j2000_s={}, sat_clock_s={})",
                           fixed3(r.geometric_range_m), shortest_decimal(r.transmit_time_j2000_s),
                           debug_optional(r.sat_clock_s, [](double v) { return debug_float(v); }));
    });
}

}  // namespace

void register_prediction(py::module_& module) {
    // Comes first because py::cast of a prediction needs its class registered when a function is
    // called. For the same reason register_ranges precedes predict_ranges below.
    register_predicted(module);
    add_function(module, "observe", &observe,
                 "observe(sp3, satellite_id, receiver_ecef_m, t_rx_j2000_s, carrier_hz, light_time=False, "
                 "sagnac=True)\n--\n\n"
                 "Predict geometric observables for one satellite from an SP3 precise product.",
                 py::arg("sp3"), py::arg("satellite_id"), py::arg("receiver_ecef_m"), py::arg("t_rx_j2000_s"),
                 py::arg("carrier_hz"), py::arg("light_time") = false, py::arg("sagnac") = true);
    add_function(module, "observe_broadcast", &observe_broadcast,
                 "observe_broadcast(broadcast, satellite_id, receiver_ecef_m, t_rx_j2000_s, carrier_hz, "
                 "light_time=False, sagnac=True)\n--\n\n"
                 "Predict geometric observables for one satellite from a broadcast NAV source.",
                 py::arg("broadcast"), py::arg("satellite_id"), py::arg("receiver_ecef_m"), py::arg("t_rx_j2000_s"),
                 py::arg("carrier_hz"), py::arg("light_time") = false, py::arg("sagnac") = true);
    // The flags after carrier_hz are keyword-only here, while observe and observe_broadcast also
    // take light_time and sagnac by position. A positional call cannot simply be moved from one to
    // the other.
    add_function(
        module, "observe_batch", &observe_batch,
        "observe_batch(sp3, satellite_ids, receivers_ecef_m, t_rx_j2000_s, carrier_hz, *, light_time=False, "
        "sagnac=True, parallel=True)\n--\n\n"
        "Predict observables for many independent (satellite, receiver, epoch) requests.\n\n"
        "Requests may mix satellites, receivers and epochs; entry i answers request i. An entry\n"
        "is None only when the product has no ephemeris for that request (an absent satellite\n"
        "or an epoch outside the product). An invalid input raises ValueError and any other\n"
        "ephemeris or solve failure raises SolveError rather than being masked. With\n"
        "parallel=True each value is bit-identical to the serial path.",
        py::arg("sp3"), py::arg("satellite_ids"), py::arg("receivers_ecef_m"), py::arg("t_rx_j2000_s"),
        py::arg("carrier_hz"), py::kw_only(), py::arg("light_time") = false, py::arg("sagnac") = true,
        py::arg("parallel") = true);
    register_ranges(module);
    // light_time defaults to true here but to false in the observe functions. With the defaults,
    // the same satellite, receiver and epoch can therefore give different ranges; pass the flag
    // explicitly when comparing them.
    add_function(module, "predict_ranges", &predict_ranges,
                 "predict_ranges(source, requests, *, light_time=True, sagnac=True)\n--\n\n"
                 "Predict geometric ranges for many `(satellite, receiver, epoch)` requests in\none call.\n\n"
                 "`source` is an Sp3 or a PreciseEphemerisSamples; entry i of the returned list\n"
                 "corresponds to request i; light time and Sagnac transport are those of the scalar\n"
                 "predictor. A malformed request raises ValueError; a structured ephemeris failure\n"
                 "raises SolveError and aborts the batch at the first failing request.",
                 py::arg("source"), py::arg("requests"), py::kw_only(), py::arg("light_time") = true,
                 py::arg("sagnac") = true);
}

}  // namespace observables

// The class groups are registered before the function groups, so a result type is known before a
// function that returns it can be called. A new group should keep to that order.
void register_observables(py::module_& module) {
    observables::register_band_classes(module);
    observables::register_weight_classes(module);
    observables::register_carrier_classes(module);
    observables::register_velocity_classes(module);
    observables::register_spp_doppler_class(module);
    observables::register_signal_classes(module);
    observables::register_band_functions(module);
    observables::register_weight_functions(module);
    observables::register_carrier_functions(module);
    observables::register_velocity_functions(module);
    observables::register_spp_doppler_function(module);
    observables::register_prediction(module);
    observables::register_signal_functions(module);
}

}  // namespace veldrian::bind
