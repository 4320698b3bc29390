// The result classes of a simulation: the observation set and the copies of
// its observable and truth-term columns. Every read hands out new objects.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "rinex/obs_classes.hpp"
#include "scenario/simulate.hpp"
#include "scenario/parts.hpp"

namespace veldrian::bind::scenario {

namespace {

using marshal::np_array;
using marshal::rows_to_array;
using rinex_obs::to_obs_write_err;
using sc::SyntheticObservableArrays;
using sc::SyntheticObservationSet;
using sc::SyntheticTermArrays;

// The values are written into an int64 array and then reread through `view("uint64")`, which
// changes the dtype and not the bits. The cast to int64 and the view back cancel out, so each
// value reaches Python as it was: offsets {0, 3, 5} read as [0, 3, 5] with dtype uint64. The view
// shares the int64 array's buffer and keeps that array alive, so no second copy is made.
py::object u64_array(std::span<const std::size_t> values) {
    NewI64Array out = new_i64_array({static_cast<std::ptrdiff_t>(values.size())});
    for (std::size_t i = 0; i < values.size(); ++i) out.data[i] = static_cast<std::int64_t>(values[i]);
    return out.array.attr("view")("uint64");
}

// `py::list(n)` starts with n empty slots, so each of them must be set before the list reaches
// Python. If a conversion throws midway, the list and the strings made so far are dropped with it.
py::list text_list(std::span<const std::string> values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = utf8_str(values[i]);
    return out;
}

// Works as text_list does, with the text taken from each id's `token()`. The list has one entry
// per observation, so a satellite seen in many epochs is converted once for each of them.
py::list satellite_list(std::span<const veldrian_core::id::GnssSatelliteId> values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = utf8_str(values[i].token());
    return out;
}

// The truth is stored as one record per receiver epoch, so a column has to be gathered first:
// `value` picks one number out of each record. Rows keep the order of `receiver_truth`, which
// makes entry i of one column and entry i of another, or of a truth_rows result, belong to the
// same record.
template <class F>
py::object truth_column(const SyntheticObservationSet& s, F&& value) {
    std::vector<double> out;
    out.reserve(s.receiver_truth.size());
    for (const auto& t : s.receiver_truth) out.push_back(value(t));
    return np_array(out);
}

// The three-component form of truth_column: `row` must return something that converts to
// `std::array<double, 3>`, and each record gives one row.
template <class F>
py::object truth_rows(const SyntheticObservationSet& s, F&& row) {
    std::vector<std::array<double, 3>> out;
    out.reserve(s.receiver_truth.size());
    for (const auto& t : s.receiver_truth) out.push_back(row(t));
    return rows_to_array<3>(out);
}

// Shared by the three sum methods, so that they convert the argument alike and under the same
// name. No range check is made here; the index goes on to the core's sum as it is.
std::size_t index_arg(py::handle index) { return static_cast<std::size_t>(arg_u64(index, "index")); }

// An empty optional becomes None rather than 0.0 or NaN, so a caller can tell a sum that does not
// exist from one that happens to be zero.
py::object optional_float(std::optional<double> value) {
    if (!value) return py::none();
    return py::float_(*value);
}

// `append_json` adds to the string it is given, so `out` has to start empty. The 128 bytes are
// only a starting capacity and the string grows past them as needed. No Python object is touched
// here, which is what lets as_json_bytes and to_json call this without the interpreter lock.
std::string json_of(const SyntheticObservationSet& s) {
    std::string out;
    out.reserve(128);
    s.append_json(out);
    return out;
}

// Each property converts its whole column anew on every access. Python code that loops over
// observations should fetch a column once and index the result, not read the property inside the
// loop.
void register_observable_arrays(py::module_& module) {
    using A = SyntheticObservableArrays;
    auto cls = add_class<A>(module, "SyntheticObservableArrays", "Contiguous synthetic observable arrays.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("epoch_offsets", [](const A& a) { return u64_array(a.epoch_offsets); },
                              "Start index of each epoch in every per-observation array.");
    cls.def_property_readonly("epoch_index", [](const A& a) { return u64_array(a.epoch_index); },
                              "Epoch index for each observation.");
    cls.def_property_readonly("satellite_id", [](const A& a) { return satellite_list(a.satellite_id); },
                              "Satellite id for each observation.");
    cls.def_property_readonly("code_observable", [](const A& a) { return text_list(a.code_observable); },
                              "Code observable label for each observation.");
    cls.def_property_readonly("phase_observable", [](const A& a) { return text_list(a.phase_observable); },
                              "Carrier phase observable label for each observation.");
    cls.def_property_readonly("doppler_observable", [](const A& a) { return text_list(a.doppler_observable); },
                              "Doppler observable label for each observation.");
    cls.def_property_readonly("carrier_hz", [](const A& a) { return np_array(a.carrier_hz); },
                              "Carrier frequency in hertz for each observation.");
    cls.def_property_readonly("pseudorange_m", [](const A& a) { return np_array(a.pseudorange_m); },
                              "Synthetic code pseudorange in metres.");
    cls.def_property_readonly("carrier_phase_cycles", [](const A& a) { return np_array(a.carrier_phase_cycles); },
                              "Synthetic carrier phase in cycles.");
    cls.def_property_readonly("doppler_hz", [](const A& a) { return np_array(a.doppler_hz); },
                              "Synthetic Doppler shift in hertz.");
    cls.def("__len__", [](const A& a) { return a.size(); });
}

// Entry k documents the column named `kTermNames[k]` and read by `column(k)`, so the order here
// must follow that table: 0 to 8 are the pseudorange terms, 9 to 17 the carrier-phase terms and 18
// to 24 the Doppler terms. The compiler rejects too many entries, but it accepts swapped ones, and
// a missing one would leave a null pointer at the end.
constexpr const char* kTermDocs[sc::kTermCount] = {
    "Geometric range in metres.",
    "Nominal ephemeris satellite-clock contribution in metres.",
    "Receiver-clock contribution in metres.",
    "Injected satellite-clock contribution in metres.",
    "Ionospheric code delay in metres.",
    "Tropospheric delay in metres.",
    "Thermal code noise in metres.",
    "Specular code multipath in metres.",
    "Quantization contribution in metres.",
    "Carrier geometric range contribution in cycles.",
    "Carrier receiver-clock contribution in cycles.",
    "Carrier nominal satellite-clock contribution in cycles.",
    "Carrier injected satellite-clock contribution in cycles.",
    "Carrier ionosphere contribution in cycles.",
    "Carrier troposphere contribution in cycles.",
    "Carrier thermal-noise contribution in cycles.",
    "Constant carrier-phase ambiguity contribution in cycles.",
    "Carrier quantization contribution in cycles.",
    "Doppler contribution from satellite line-of-sight motion in hertz.",
    "Doppler contribution from receiver line-of-sight motion in hertz.",
    "Doppler contribution from nominal ephemeris satellite-clock rate.",
    "Doppler contribution from receiver-clock rate.",
    "Doppler contribution from injected satellite-clock rate.",
    "Doppler thermal-noise contribution in hertz.",
    "Doppler quantization contribution in hertz.",
};

void register_term_arrays(py::module_& module) {
    using T = SyntheticTermArrays;
    auto cls = add_class<T>(module, "SyntheticTermArrays", "Per-observation ground-truth term arrays.",
                            py::is_final());
    no_constructor(cls);
    // One property is registered per term, all through the same lambda. `k` is captured by value
    // because the getter runs long after this loop has ended. For k = 9 the property is named
    // `kTermNames[9]`, reads `column(9)` and carries the carrier geometric range text.
    for (std::size_t k = 0; k < sc::kTermCount; ++k) {
        cls.def_property_readonly(sc::kTermNames[k], [k](const T& t) { return np_array(t.column(k)); },
                                  kTermDocs[k]);
    }
    // The lambda takes a bare handle, so pybind11 accepts any object and the conversion with its
    // error is left to index_arg. The doc text opens with the `name($self, ...)` line and the `--`
    // mark from which CPython derives `__text_signature__`; the name and parameters there have to
    // be kept in step with the registered name and `py::arg`.
    cls.def(
        "pseudorange_sum_m", [](const T& t, py::handle index) { return optional_float(t.pseudorange_sum_m(index_arg(index))); },
        "pseudorange_sum_m($self, index)\n--\n\nSum the pseudorange terms for one observation.", py::arg("index"));
    cls.def(
        "carrier_phase_sum_cycles",
        [](const T& t, py::handle index) { return optional_float(t.carrier_phase_sum_cycles(index_arg(index))); },
        "carrier_phase_sum_cycles($self, index)\n--\n\nSum the carrier-phase terms for one observation.",
        py::arg("index"));
    cls.def(
        "doppler_sum_hz", [](const T& t, py::handle index) { return optional_float(t.doppler_sum_hz(index_arg(index))); },
        "doppler_sum_hz($self, index)\n--\n\nSum the Doppler terms for one observation.", py::arg("index"));
}

// The `receiver_*` columns have one row per entry of `receiver_truth`, while `len()` and
// observation_count count observations. The two lengths are unrelated, so neither may be used to
// index the other's arrays.
void register_observation_set(py::module_& module) {
    using S = SyntheticObservationSet;
    auto cls = add_class<S>(module, "SyntheticObservationSet", "Complete synthetic observation output.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("schema_version", [](const S& s) { return s.schema_version; },
                              "Scenario schema version used to produce this output.");
    cls.def_property_readonly("engine_version", [](const S& s) { return utf8_str(s.engine_version); },
                              "Engine version used to produce this output.");
    cls.def_property_readonly("seed", [](const S& s) { return s.seed; }, "Seed used to produce this output.");
    // The lambda returns by value, so Python gets an object of its own and not a reference into
    // `s`. It stays usable after the set itself is gone. The same holds for `truth_terms`.
    cls.def_property_readonly("observations", [](const S& s) { return s.observations; },
                              "Contiguous observable arrays.");
    cls.def_property_readonly("truth_terms", [](const S& s) { return s.truth_terms; },
                              "Per-observation term decomposition.");
    cls.def_property_readonly(
        "receiver_t_rx_j2000_s",
        [](const S& s) { return truth_column(s, [](const sc::SyntheticReceiverTruth& t) { return t.t_rx_j2000_s; }); },
        "Receiver epoch seconds since J2000.");
    cls.def_property_readonly(
        "receiver_position_ecef_m",
        [](const S& s) { return truth_rows(s, [](const sc::SyntheticReceiverTruth& t) { return t.position_ecef_m; }); },
        "Receiver ECEF position rows in metres.");
    cls.def_property_readonly(
        "receiver_velocity_ecef_m_s",
        [](const S& s) {
            return truth_rows(s, [](const sc::SyntheticReceiverTruth& t) { return t.velocity_ecef_m_s; });
        },
        "Receiver ECEF velocity rows in metres per second.");
    cls.def_property_readonly(
        "receiver_clock_m",
        [](const S& s) { return truth_column(s, [](const sc::SyntheticReceiverTruth& t) { return t.clock_m; }); },
        "Receiver clock contribution in metres.");
    cls.def_property_readonly(
        "receiver_clock_rate_m_s",
        [](const S& s) {
            return truth_column(s, [](const sc::SyntheticReceiverTruth& t) { return t.clock_rate_m_s; });
        },
        "Receiver clock range-rate contribution in metres per second.");
    cls.def("observation_count", [](const S& s) { return s.observation_count(); },
            "observation_count($self)\n--\n\nNumber of synthetic observations.");
    // Computed by a direct call with the interpreter lock held, unlike the serializing methods
    // below.
    cls.def("determinism_fingerprint", [](const S& s) { return s.determinism_fingerprint(); },
            "determinism_fingerprint($self)\n--\n\nDeterministic FNV-1a fingerprint over output bits.");
    // A day of observations takes seconds to write: without the lock, and
    // Ctrl-C stops it.
    cls.def("as_json_bytes",
            [](const S& s) { return py::bytes(interruptible_without_gil([&] { return json_of(s); })); },
            "as_json_bytes($self)\n--\n\nSerialize this output to deterministic JSON bytes.");
    // Both JSON methods go through json_of, so they give the same text and differ only in the
    // Python type. The string is written without the lock, but the Python object is built outside
    // the inner lambda, once the lock is held again. No setter is registered on this class, so
    // other threads cannot assign to its properties in the meantime.
    cls.def("to_json", [](const S& s) { return utf8_str(interruptible_without_gil([&] { return json_of(s); })); },
            "to_json($self)\n--\n\nSerialize this output to deterministic JSON text.");
    cls.def(
        "to_rinex_string",
        [](const S& s) {
            // The failure comes back as a value and is turned into an exception only after the
            // unlocked call has returned.
            auto text = interruptible_without_gil([&] { return s.to_rinex_string(); });
            if (!text) throw to_obs_write_err(text.error());
            return utf8_str(*text);
        },
        "to_rinex_string($self)\n--\n\nSerialize the synthetic observations to RINEX OBS text.");
    cls.def(
        "spp_observations_for_epoch",
        [](const S& s, py::handle epoch_index) {
            // The index arrives as 64 bits and is compared with SIZE_MAX before it is narrowed.
            // With a 32-bit `size_t`, 4294967296 would otherwise wrap to 0 and return the first
            // epoch's observations; here it gives an empty list. With a 64-bit `size_t` the
            // comparison is never true.
            const std::uint64_t k = arg_u64(epoch_index, "epoch_index");
            const auto observations =
                k > SIZE_MAX ? std::vector<veldrian_core::spp::Observation>{}
                             : s.spp_observations_for_epoch(static_cast<std::size_t>(k));
            py::list out(observations.size());
            for (std::size_t i = 0; i < observations.size(); ++i) {
                out[i] = py::make_tuple(utf8_str(observations[i].satellite_id.token()),
                                        py::float_(observations[i].pseudorange_m));
            }
            return out;
        },
        "spp_observations_for_epoch($self, epoch_index)\n--\n\n"
        "Build SPP observations for one epoch from the pseudorange arrays.",
        py::arg("epoch_index"));
    cls.def("__len__", [](const S& s) { return s.observation_count(); });
    // For 120 observations and seed 7 this gives `SyntheticObservationSet(observation_count=120,
    // seed=7)`.
    cls.def("__repr__", [](const S& s) {
        return "SyntheticObservationSet(observation_count=" + std::to_string(s.observation_count()) +
               ", seed=" + std::to_string(s.seed) + ")";
    });
}

}  // namespace

// Takes the set by value and moves it into the new Python object, so a caller that passes an
// rvalue avoids copying the columns.
py::object observation_set_to_py(sc::SyntheticObservationSet set) { return py::cast(std::move(set)); }

// Calls json_of directly, so unlike as_json_bytes it does not release the interpreter lock. The
// text is the same.
std::string observation_set_json(const sc::SyntheticObservationSet& set) { return json_of(set); }

// The `observations` and `truth_terms` getters of the set return the first two classes, which must
// be registered by the time either is read. Registering them first also lets pybind11 know their
// Python names when it handles the set's members.
void register_scenario_output_classes(py::module_& module) {
    register_observable_arrays(module);
    register_term_arrays(module);
    register_observation_set(module);
}

}  // namespace veldrian::bind::scenario
