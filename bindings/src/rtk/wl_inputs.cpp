// The inputs of the dual-frequency arc stages: one receiver's observation,
// a satellite's paired observations and an arc epoch. Immutable once built;
// values are checked by the stages that use them.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "rtk/arc.hpp"
#include "rtk_filter/arc/dual.hpp"
#include "rtk/types.hpp"

namespace veldrian::bind::rtk {

namespace {

using Observation = core_arc::RtkDualFrequencyObservation;
using Satellite = core_arc::RtkDualFrequencySatelliteObservation;
using Epoch = core_arc::RtkDualFrequencyArcEpoch;
using ExactEpoch = veldrian_core::astro::time::exact::ExactEpoch;

// The text up to the "\n--\n\n" marker is in the form CPython reads as a signature, so it has to
// open with the class name and a parameter list. That list is written by hand, apart from the
// py::arg names and defaults in register_observation: a parameter added, renamed or given another
// default must be changed in both places.
constexpr const char* kObservationDoc =
    "RtkDualFrequencyObservation(ambiguity_id, p1_m, p2_m, phi1_cycles, phi2_cycles, f1_hz, f2_hz, lli1=None, "
    "lli2=None)\n--\n\nOne dual-frequency observation at a receiver.";
constexpr const char* kSatelliteDoc =
    "RtkDualFrequencySatelliteObservation(satellite_id, base, rover)\n--\n\n"
    "One satellite's paired base and rover dual-frequency observations.";
// The `=...` of the two position arguments stands for the empty dict that register_epoch gives as
// their default. The other defaults are spelled out as they are there, and both lists must stay in
// step.
constexpr const char* kEpochDoc =
    "RtkDualFrequencyArcEpoch(jd_whole, jd_fraction, observations, satellite_positions_m, epoch_sort_key=None, "
    "gap_time_s=None, base_satellite_positions_m=..., rover_satellite_positions_m=..., velocity_mps=None, "
    "prediction_time_s=None, gap_epoch=None, prediction_epoch=None, troposphere_removed=False)\n--\n\nOne "
    "dual-frequency RTK arc epoch.\n\n`troposphere_removed` says the codes and phases carry no troposphere between "
    "the\nreceivers (taken off, or never there); the ionosphere-free arc passes it on.";

// Presence is tested, not the value: a stored 0 comes back as the int 0, and None is returned just
// for an empty optional. The first branch is wrapped in py::object because both sides of the
// conditional need a common type.
py::object optional_int(const std::optional<std::int64_t>& v) { return v ? py::object(py::int_(*v)) : py::none(); }

// Two names travel with the conversion: `name` is the argument the caller wrote, such as
// gap_epoch, and "ExactEpoch" is the class expected of its value. Both exact times of an epoch
// come through here, so the argument name is what tells them apart.
std::optional<ExactEpoch> exact_arg(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle h) {
        return arg_convert(name, [&] { return value_from_py<ExactEpoch>(h, "ExactEpoch"); });
    });
}

void register_observation(py::module_& m) {
    auto cls = add_class<Observation>(m, "RtkDualFrequencyObservation", kObservationDoc);
    // The parameters are plain py::object so that pybind11 passes whatever the caller gave into
    // the body, where each value is converted together with its Python argument name. Typed
    // parameters would be turned away by pybind11's own overload matching before this code ran.
    // The conversions run in signature order, so of two bad arguments the earlier one is met
    // first.
    cls.def(py::init([](py::object ambiguity, py::object p1, py::object p2, py::object phi1, py::object phi2,
                        py::object f1, py::object f2, py::object lli1, py::object lli2) {
                Observation out;
                out.ambiguity_id = arg_str(ambiguity, "ambiguity_id");
                out.p1_m = arg_f64(p1, "p1_m");
                out.p2_m = arg_f64(p2, "p2_m");
                out.phi1_cycles = arg_f64(phi1, "phi1_cycles");
                out.phi2_cycles = arg_f64(phi2, "phi2_cycles");
                out.f1_hz = arg_f64(f1, "f1_hz");
                out.f2_hz = arg_f64(f2, "f2_hz");
                // The lambda takes just the handle, so the argument name is repeated inside it.
                // The indicator is kept as a whole 64-bit integer, and no bit of it is interpreted
                // here.
                out.lli1 = arg_optional(lli1, [](py::handle h) { return arg_i64(h, "lli1"); });
                out.lli2 = arg_optional(lli2, [](py::handle h) { return arg_i64(h, "lli2"); });
                // Returned by value, so pybind11 moves it into the new Python instance. A
                // conversion that throws further up leaves no half-filled object behind, because
                // `out` is still a local.
                return out;
            }),
            py::arg("ambiguity_id"), py::arg("p1_m"), py::arg("p2_m"), py::arg("phi1_cycles"), py::arg("phi2_cycles"),
            py::arg("f1_hz"), py::arg("f2_hz"), py::arg("lli1") = py::none(), py::arg("lli2") = py::none(),
            init_doc(cls).c_str());
    // The properties have no setter, and that is what keeps an observation fixed after
    // construction: assigning to one from Python raises AttributeError.
    cls.def_property_readonly("ambiguity_id", [](const Observation& o) { return utf8_str(o.ambiguity_id); },
                              "The receiver's carrier ambiguity id.");
    cls.def_property_readonly("p1_m", [](const Observation& o) { return o.p1_m; }, "Code on carrier 1, metres.");
    cls.def_property_readonly("p2_m", [](const Observation& o) { return o.p2_m; }, "Code on carrier 2, metres.");
    cls.def_property_readonly("phi1_cycles", [](const Observation& o) { return o.phi1_cycles; },
                              "Carrier phase on carrier 1, cycles.");
    cls.def_property_readonly("phi2_cycles", [](const Observation& o) { return o.phi2_cycles; },
                              "Carrier phase on carrier 2, cycles.");
    cls.def_property_readonly("f1_hz", [](const Observation& o) { return o.f1_hz; }, "Frequency of carrier 1, Hz.");
    cls.def_property_readonly("f2_hz", [](const Observation& o) { return o.f2_hz; }, "Frequency of carrier 2, Hz.");
    cls.def_property_readonly("lli1", [](const Observation& o) { return optional_int(o.lli1); },
                              "Loss-of-lock indicator of carrier 1, or None.");
    cls.def_property_readonly("lli2", [](const Observation& o) { return optional_int(o.lli2); },
                              "Loss-of-lock indicator of carrier 2, or None.");
    // Just the id is shown. Two observations with the same ambiguity id but different codes or
    // phases therefore print alike.
    cls.def("__repr__", [](const Observation& o) {
        return fmt::format("RtkDualFrequencyObservation(ambiguity_id={})", debug_text(o.ambiguity_id));
    });
}

void register_satellite(py::module_& m) {
    auto cls = add_class<Satellite>(m, "RtkDualFrequencySatelliteObservation", kSatelliteDoc);
    cls.def(py::init([](py::object satellite, py::object base, py::object rover) {
                Satellite out;
                out.satellite_id = arg_str(satellite, "satellite_id");
                // Base and rover expect the same class, so the argument name given to arg_convert
                // is what separates a bad base from a bad rover. The two are stored side by side
                // without being compared: differing ambiguity ids or frequencies are not noticed
                // in this constructor.
                out.base = arg_convert("base", [&] { return value_from_py<Observation>(base, "RtkDualFrequencyObservation"); });
                out.rover =
                    arg_convert("rover", [&] { return value_from_py<Observation>(rover, "RtkDualFrequencyObservation"); });
                return out;
            }),
            py::arg("satellite_id"), py::arg("base"), py::arg("rover"), init_doc(cls).c_str());
    cls.def_property_readonly("satellite_id", [](const Satellite& s) { return utf8_str(s.satellite_id); },
                              "Satellite id.");
    // The explicit Observation(...) makes a copy that is moved into a new Python object, so the
    // result does not depend on the satellite staying alive. Each read builds another one:
    // `sat.base is sat.base` is False. The rover getter works the same way.
    cls.def_property_readonly("base", [](const Satellite& s) { return py::cast(Observation(s.base)); },
                              "The base receiver's observation.");
    cls.def_property_readonly("rover", [](const Satellite& s) { return py::cast(Observation(s.rover)); },
                              "The rover receiver's observation.");
    cls.def("__repr__", [](const Satellite& s) {
        return fmt::format("RtkDualFrequencySatelliteObservation(satellite_id={})", debug_text(s.satellite_id));
    });
}

void register_epoch(py::module_& m) {
    auto cls = add_class<Epoch>(m, "RtkDualFrequencyArcEpoch", kEpochDoc);
    // pybind11 pairs these parameters with the py::arg list by position, and some names differ:
    // `shared` is satellite_positions_m, `time` is prediction_time_s and `exact` is
    // prediction_epoch. All of them are py::object, so swapping two entries in one list still
    // compiles and sends values to the wrong field. Change both lists together.
    cls.def(py::init([](py::object jd_whole, py::object jd_fraction, py::object observations, py::object shared,
                        py::object sort_key, py::object gap_time, py::object base_positions,
                        py::object rover_positions, py::object velocity, py::object time, py::object gap_epoch,
                        py::object exact, py::object troposphere_removed) {
                Epoch out;
                // The date stays in two parts and is not summed here. Near 2460000 a double steps
                // by about 4.7e-10 day, some 40 microseconds, so a single sum would lose time
                // resolution that the separate fraction keeps.
                out.jd_whole = arg_f64(jd_whole, "jd_whole");
                out.jd_fraction = arg_f64(jd_fraction, "jd_fraction");
                // Each element is converted into the epoch's own vector, so appending to the
                // Python list afterwards does not change the epoch. Repeated satellite ids are not
                // looked for in this constructor.
                out.observations = arg_list<Satellite>(observations, "observations", [](py::handle h) {
                    return value_from_py<Satellite>(h, "RtkDualFrequencySatelliteObservation");
                });
                // This position argument is required, while the base and rover ones may be left
                // out.
                out.satellite_positions_m = positions_arg(shared, "satellite_positions_m");
                out.epoch_sort_key = arg_optional(sort_key, [](py::handle h) { return arg_str(h, "epoch_sort_key"); });
                out.gap_time_s = arg_optional(gap_time, [](py::handle h) { return arg_f64(h, "gap_time_s"); });
                // When omitted, this and the rover argument arrive as an empty dict, not as None.
                // Those default dicts are created once at registration and shared by later calls,
                // as Python defaults are, so positions_arg must do no more than read them.
                out.base_satellite_positions_m = positions_arg(base_positions, "base_satellite_positions_m");
                out.rover_satellite_positions_m = positions_arg(rover_positions, "rover_satellite_positions_m");
                out.velocity_mps = arg_optional(velocity, [](py::handle h) { return arg_f64_triple(h, "velocity_mps"); });
                out.prediction_time_s = arg_optional(time, [](py::handle h) { return arg_f64(h, "prediction_time_s"); });
                // gap_epoch and gap_time_s are stored independently: a caller may give both, one
                // or neither, and no precedence is settled here. The same holds for
                // prediction_epoch and prediction_time_s.
                out.gap_epoch = exact_arg(gap_epoch, "gap_epoch");
                out.prediction_epoch = exact_arg(exact, "prediction_epoch");
                // The flag is just recorded. Setting it does not alter the codes or phases held in
                // `observations`.
                out.troposphere_removed = arg_bool(troposphere_removed, "troposphere_removed");
                return out;
            }),
            py::arg("jd_whole"), py::arg("jd_fraction"), py::arg("observations"), py::arg("satellite_positions_m"),
            py::arg("epoch_sort_key") = py::none(), py::arg("gap_time_s") = py::none(),
            py::arg("base_satellite_positions_m") = py::dict(), py::arg("rover_satellite_positions_m") = py::dict(),
            py::arg("velocity_mps") = py::none(), py::arg("prediction_time_s") = py::none(),
            py::arg("gap_epoch") = py::none(), py::arg("prediction_epoch") = py::none(),
            py::arg("troposphere_removed") = false, init_doc(cls).c_str());
    cls.def_property_readonly("troposphere_removed", [](const Epoch& e) { return e.troposphere_removed; },
                              "Whether the codes and phases carry no troposphere between the receivers.");
    cls.def_property_readonly("jd_whole", [](const Epoch& e) { return e.jd_whole; }, "Whole part of the Julian date.");
    cls.def_property_readonly("jd_fraction", [](const Epoch& e) { return e.jd_fraction; },
                              "Fractional part of the Julian date.");
    cls.def_property_readonly(
        "epoch_sort_key",
        [](const Epoch& e) -> py::object { return e.epoch_sort_key ? py::object(utf8_str(*e.epoch_sort_key)) : py::none(); },
        "Ordering key for cycle-slip detection, or None.");
    cls.def_property_readonly("gap_time_s", [](const Epoch& e) { return optional_float(e.gap_time_s); },
                              "Time for the data-gap test, seconds, or None.");
    cls.def_property_readonly("gap_epoch", [](const Epoch& e) { return optional_exact_epoch(e.gap_epoch); },
                              "Exact time for the data-gap test, or None.");
    // The count stands in for the observations themselves: neither they nor the three position
    // maps have a property on this class.
    cls.def_property_readonly("observation_count", [](const Epoch& e) { return e.observations.size(); },
                              "Number of satellite observations.");
    cls.def_property_readonly("velocity_mps", [](const Epoch& e) { return optional_velocity(e.velocity_mps); },
                              "Rover velocity, m/s, or None.");
    cls.def_property_readonly("prediction_time_s", [](const Epoch& e) { return optional_float(e.prediction_time_s); },
                              "Time tag for the sequential solver, seconds, or None.");
    cls.def_property_readonly("prediction_epoch", [](const Epoch& e) { return optional_exact_epoch(e.prediction_epoch); },
                              "Exact time tag for the sequential solver, or None.");
    cls.def("__repr__",
            [](const Epoch& e) { return fmt::format("RtkDualFrequencyArcEpoch(observations={})", e.observations.size()); });
}

}  // namespace

// The order follows how the values nest: an epoch is built from satellites, and a satellite from
// two observations. The `base` and `rover` getters cast to the observation class, so that class
// has to be registered by the time they are read.
void register_dual_inputs(py::module_& module) {
    register_observation(module);
    register_satellite(module);
    register_epoch(module);
}

}  // namespace veldrian::bind::rtk
