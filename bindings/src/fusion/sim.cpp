// IMU simulation classes of the fusion module: the output form's options,
// the seeded simulator and the simulated sequence.
#include "fusion/sim.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "fusion/fusion.hpp"
#include "kit/borrow.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/object_lists.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace sim = veldrian_core::inertial::sim;
using veldrian_core::inertial::config::ImuSpec;
using veldrian_core::inertial::imu::CorrectedImuIncrement;
using veldrian_core::inertial::imu::ImuBias;
using veldrian_core::inertial::imu::ImuCalibration;
using sim::ImuRateRandomWalk;
using sim::ImuSimulationOptions;
using sim::ImuSimulationOutput;
using sim::SimulatedImuSequence;

// The enum helpers work with integers. Taking the number from the core enum keeps the Python
// default in step if the enumerators are renumbered.
constexpr std::int64_t kIncrement = static_cast<std::int64_t>(ImuSimulationOutput::Increment);

// The simulator with its borrow flag: `sample_increment` holds it
// exclusively.
struct SimulatorObject {
    // The simulator is taken by value and moved in, so the temporary that `simulator_new` passes
    // is not copied.
    explicit SimulatorObject(sim::ImuSimulator s) : simulator(std::move(s)) {}
    BorrowFlag borrow;
    sim::ImuSimulator simulator;
};

// Goes from the Python enum member to its integer and on to the core enum. The cast checks no
// range, so the integer has to come from the enum type's own conversion.
ImuSimulationOutput output_arg(py::handle output) {
    require_argument(output, "output");
    return static_cast<ImuSimulationOutput>(
        arg_convert("output", [&] { return enum_value_from_py(imu_simulation_output_type(), output); }));
}

// None gives an empty optional, while 0 is a seed like any other number.
// `effective_simulation_options` relies on this difference to tell whether a seed was passed.
std::optional<std::uint64_t> seed_arg(py::handle seed) {
    return arg_optional(seed, [](py::handle h) { return arg_u64(h, "seed"); });
}

// Arguments are converted in the order of the signature, so when several are wrong the first one
// is reported. Parts passed as None leave the defaults of `ImuSimulationOptions` in place.
ImuSimulationOptions options_new(py::object seed, py::object output, py::object initial_bias, py::object calibration,
                                 py::object rate_random_walk) {
    ImuSimulationOptions out;
    // The default replaces a missing seed, not a zero one: `seed=0` stays 0.
    out.seed = seed_arg(seed).value_or(kDefaultImuSimSeed);
    out.output = output_arg(output);
    // The pointer is null when the argument was None. Otherwise the value is copied, so the
    // options keep no link to the Python object they were built from.
    if (const auto* b = optional_object_arg<ImuBias>(initial_bias, "initial_bias", "ImuBias")) out.initial_bias = *b;
    if (const auto* c = optional_object_arg<ImuCalibration>(calibration, "calibration", "ImuCalibration")) {
        out.calibration = *c;
    }
    if (const auto* w = optional_object_arg<ImuRateRandomWalk>(rate_random_walk, "rate_random_walk",
                                                               "ImuRateRandomWalk")) {
        out.rate_random_walk = *w;
    }
    // Runs once the fields are filled, so that the check sees the final combination. A refusal
    // raises here, before an options object exists in Python.
    inertial_value(out.validate());
    return out;
}

// The specification is converted first, so a wrong `spec` is reported before a wrong seed, output
// or options. `make` can refuse the inputs; `inertial_value` then raises and no simulator object
// is created.
std::unique_ptr<SimulatorObject> simulator_new(py::object spec, py::object seed, py::object output,
                                               py::object options) {
    const ImuSpec& s = object_arg<ImuSpec>(spec, "spec", "ImuSpec");
    const ImuSimulationOptions o = effective_simulation_options(seed, output, options);
    return std::make_unique<SimulatorObject>(inertial_value(sim::ImuSimulator::make(s, o)));
}

// The signature line is plain text. A parameter renamed or given another default in
// `add_imu_simulation_options` has to be changed here as well.
constexpr const char kOptionsDoc[] =
    "ImuSimulationOptions(seed=None, output=..., initial_bias=None, calibration=None, rate_random_walk=None)\n--\n\n"
    "Options of a seeded IMU simulation: generator seed (DEFAULT_IMU_SIM_SEED when None),\n"
    "output form, initial bias, scale-misalignment error and optional rate random walk.";

constexpr const char kSimulatorDoc[] =
    "ImuSimulator(spec, seed=None, output=..., options=None)\n--\n\n"
    "Seeded IMU simulator: corrupts true increments with the white noise, Gauss-Markov\n"
    "biases, rate random walk and scale-misalignment of a specification. The same inputs\n"
    "and seed give the same samples bit for bit.";

}  // namespace

// A function and not a constant, because a Python object can't be made before the interpreter
// runs. Callers use it while registering their defaults, so the enum type must be available by
// then.
py::object default_simulation_output() { return enum_member(imu_simulation_output_type(), kIncrement); }

ImuSimulationOptions effective_simulation_options(py::handle seed, py::handle output, py::handle options) {
    const std::optional<std::uint64_t> s = seed_arg(seed);
    const ImuSimulationOutput out = output_arg(output);
    const auto* o = optional_object_arg<ImuSimulationOptions>(options, "options", "ImuSimulationOptions");
    if (o != nullptr) {
        // `s` is tested for presence, not value, so `seed=0` together with options is refused. The
        // output is compared by value: passing INCREMENT explicitly looks the same as leaving it
        // out and is accepted. Thus `seed=7, options=o` raises, while `output=INCREMENT,
        // options=o` returns a copy of `o`.
        if (s || out != ImuSimulationOutput::Increment) {
            throw py::value_error("options cannot be combined with seed or non-default output");
        }
        return *o;
    }
    // Bias, calibration and rate random walk keep the defaults of a fresh options object; the call
    // supplies just the seed and the output form.
    ImuSimulationOptions effective;
    effective.seed = s.value_or(kDefaultImuSimSeed);
    effective.output = out;
    return effective;
}

void add_imu_simulation_options(py::module_& module) {
    using O = ImuSimulationOptions;
    auto cls = add_class<O>(module, "ImuSimulationOptions", kOptionsDoc, py::is_final());
    // pybind11 pairs the `py::arg` entries with the parameters of `options_new` by position. As
    // those are all `py::object`, a swapped pair would still compile and would send values to the
    // wrong field.
    cls.def(py::init(&options_new), init_doc(cls).c_str(), py::arg("seed") = py::none(),
            py::arg("output") = default_simulation_output(), py::arg("initial_bias") = py::none(),
            py::arg("calibration") = py::none(), py::arg("rate_random_walk") = py::none());
    // Shows the seed in effect: options built with `seed=None` report the default number, not
    // None.
    cls.def_property_readonly("seed", [](const O& o) { return py::int_(o.seed); }, "Initial generator state.");
    // The reverse of `output_arg`: core enum to integer to Python enum instance.
    cls.def_property_readonly(
        "output",
        [](const O& o) { return enum_new_instance(imu_simulation_output_type(), static_cast<std::int64_t>(o.output)); },
        "Form of the simulated samples.");
    cls.def_property_readonly("initial_bias", [](const O& o) { return o.initial_bias; },
                              "Gauss-Markov bias at the start.");
    cls.def_property_readonly("calibration", [](const O& o) { return o.calibration; },
                              "Scale-misalignment error applied to the true signal as (I + M) truth.");
    // `py::cast` copies an lvalue under its default policy, so the returned object doesn't point
    // into the options and outlives them.
    cls.def_property_readonly(
        "rate_random_walk",
        [](const O& o) { return o.rate_random_walk ? py::cast(*o.rate_random_walk) : py::none(); },
        "Rate random walk added on top of the bias, or None.");
    cls.def("validate", [](const O& o) { inertial_value(o.validate()); },
            "validate($self)\n--\n\nCheck the options again; raises InertialError on a refusal.");
}

void add_imu_simulator(py::module_& module) {
    using S = SimulatorObject;
    auto cls = add_class<S>(module, "ImuSimulator", kSimulatorDoc, py::is_final());
    cls.def(py::init(&simulator_new), init_doc(cls).c_str(), py::arg("spec") = required_argument(),
            py::arg("seed") = py::none(), py::arg("output") = default_simulation_output(),
            py::arg("options") = py::none());
    cls.def(
        "sample_increment",
        [](S& s, py::object truth) {
            // The argument is converted before the borrow is taken, so a `truth` of the wrong type
            // raises without touching the borrow flag.
            const auto& t = object_arg<CorrectedImuIncrement>(truth, "truth", "CorrectedImuIncrement");
            // Sampling advances the simulator's state, hence the exclusive borrow; the `bias` and
            // `rate_random_walk` readers take a shared one on the same flag. The destructor of
            // `held` ends the borrow on a raised refusal too.
            auto held = s.borrow.exclusive();
            return inertial_value(s.simulator.sample_increment(t));
        },
        "sample_increment($self, truth)\n--\n\n"
        "Advance the simulator by one true increment and return the simulated ImuSample.\n"
        "A refused increment leaves the simulator unchanged.",
        py::arg("truth") = required_argument());
    cls.def_property_readonly(
        "bias",
        [](S& s) {
            // The bias is copied into the return value while the borrow is held. The object Python
            // receives keeps the values of that moment and doesn't follow later samples.
            auto held = s.borrow.shared();
            return s.simulator.bias();
        },
        "Current accelerometer and gyroscope bias, as an ImuBias.");
    // Returns the accumulated offsets, not the settings: the property of the same name on
    // `ImuSimulationOptions` gives the configured random walk.
    cls.def_property_readonly(
        "rate_random_walk",
        [](S& s) {
            auto held = s.borrow.shared();
            return s.simulator.rate_random_walk_state();
        },
        "Current rate-random-walk offsets, as an ImuBias.");
}

// The three lists run in parallel, one entry per step. For the third increment, `samples[2]` is
// the sample, and `bias_history[2]` and `rate_random_walk_history[2]` are the offsets after that
// step.
void add_simulated_imu_sequence(py::module_& module) {
    using Q = SimulatedImuSequence;
    auto cls = add_class<Q>(module, "SimulatedImuSequence",
                            "Simulated IMU samples with the bias and rate-random-walk offsets after each step.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("samples", [](const Q& q) { return owned_copies(q.samples); },
                              "Simulated samples, one per true increment.");
    cls.def_property_readonly("bias_history", [](const Q& q) { return owned_copies(q.bias_history); },
                              "Bias after each sample's bias step, as ImuBias objects.");
    cls.def_property_readonly("rate_random_walk_history", [](const Q& q) { return owned_copies(q.rate_random_walk_history); },
                              "Rate-random-walk offsets after each step, as ImuBias objects.");
}

}  // namespace veldrian::bind::fusion
