// IMU model classes of the fusion module: the stochastic specification with
// its presets, the deterministic bias and scale-misalignment errors, the
// error model that corrects raw samples and the rate random walk.
#include <fmt/format.h>

#include <optional>

#include "fusion/fusion.hpp"
#include "inertial/config.hpp"
#include "inertial/imu.hpp"
#include "inertial/sim.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "marshal.hpp"

namespace veldrian::bind::fusion {

namespace {

using veldrian_core::inertial::config::ImuSpec;
using veldrian_core::inertial::imu::CorrectedImuIncrement;
using veldrian_core::inertial::imu::ImuBias;
using veldrian_core::inertial::imu::ImuCalibration;
using veldrian_core::inertial::imu::ImuErrorModel;
using veldrian_core::inertial::imu::ImuSample;
using veldrian_core::inertial::sim::ImuRateRandomWalk;

// ---- ImuSpec ------------------------------------------------------------------

ImuSpec preset_of(std::int64_t grade) {
    // The integer is the value of a grade enum member or a literal from the named presets, so 0, 1
    // and 2 have to stay in step with the enum that imu_grade_type() returns. The numbers in each
    // row are matched by position, not by name: a change in the field order of ImuSpec would move
    // them to other fields, often without a compile error because they are all doubles.
    switch (grade) {
        case 0: return ImuSpec{0.05, 0.005, 0.05, 0.0005, 3600.0, 3600.0, 500.0, 500.0};
        case 1: return ImuSpec{0.005, 0.0002, 0.005, 0.00002, 7200.0, 7200.0, 50.0, 50.0};
        // Serves grade 2, and any other integer that reaches the switch. A new grade needs its own
        // case, or it silently gets these numbers.
        default: return ImuSpec{0.0005, 0.00002, 0.0002, 0.000001, 14400.0, 14400.0, 5.0, 5.0};
    }
}

// All parameters arrive as plain Python objects, so conversion happens in the body, where a
// failure can name the argument. They share one type, so the compiler cannot notice two of them
// swapped: this order must match the py::arg list in add_imu_spec.
ImuSpec imu_spec_new(py::object accel_vrw, py::object gyro_arw, py::object accel_instab, py::object gyro_instab,
                     py::object accel_tau, py::object gyro_tau, py::object accel_scale, py::object gyro_scale) {
    ImuSpec spec;
    // Conversions run in signature order, so with several bad arguments the first one is reported.
    // Range checks wait until every field is filled.
    spec.accel_vrw_mps_sqrt_s = f64_arg(accel_vrw, "accel_vrw_mps_sqrt_s");
    spec.gyro_arw_rad_sqrt_s = f64_arg(gyro_arw, "gyro_arw_rad_sqrt_s");
    spec.accel_bias_instab_mps2 = f64_arg(accel_instab, "accel_bias_instab_mps2");
    spec.gyro_bias_instab_rps = f64_arg(gyro_instab, "gyro_bias_instab_rps");
    spec.accel_bias_tau_s = f64_arg(accel_tau, "accel_bias_tau_s");
    spec.gyro_bias_tau_s = f64_arg(gyro_tau, "gyro_bias_tau_s");
    // The two scale terms default to None instead of the required-argument marker, so they go
    // through arg_optional rather than f64_arg, which exists to refuse that marker first.
    spec.accel_scale_instab_ppm =
        arg_optional(accel_scale, [](py::handle h) { return arg_f64(h, "accel_scale_instab_ppm"); });
    spec.gyro_scale_instab_ppm =
        arg_optional(gyro_scale, [](py::handle h) { return arg_f64(h, "gyro_scale_instab_ppm"); });
    // A refusal is thrown here, before the return, so the constructor never hands Python a spec
    // that failed validation.
    inertial_value(spec.validate());
    return spec;
}

// The test is for presence, not for value: a stored 0.0 comes back as 0.0, and only an empty
// optional becomes None. The py::object wrapper gives both branches of the conditional a common
// type.
py::object optional_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// ---- ImuCalibration ---------------------------------------------------------------

// Both arrays are taken before either is read, so a wrong type of the second
// is reported before a wrong shape of the first.
ImuCalibration imu_calibration_new(py::object accel, py::object gyro) {
    // An empty view marks an argument given as None. The matching field of `out` is then not
    // assigned and keeps its default, so passing only the gyroscope matrix leaves the
    // accelerometer one at its initial value.
    std::optional<F64View2> a;
    std::optional<F64View2> g;
    if (!accel.is_none()) a = f64_view2(accel, "accel_scale_misalignment");
    if (!gyro.is_none()) g = f64_view2(gyro, "gyro_scale_misalignment");
    ImuCalibration out;
    if (a) out.accel_scale_misalignment = marshal::matrix3_from_array(*a, "accel_scale_misalignment", true);
    if (g) out.gyro_scale_misalignment = marshal::matrix3_from_array(*g, "gyro_scale_misalignment", true);
    // Runs after both assignments because it judges the finished calibration, including a matrix
    // left at its default.
    inertial_value(out.validate());
    return out;
}

// ---- docs -----------------------------------------------------------------------------

constexpr const char kSpecDoc[] =
    "ImuSpec(accel_vrw_mps_sqrt_s, gyro_arw_rad_sqrt_s, accel_bias_instab_mps2, gyro_bias_instab_rps, "
    "accel_bias_tau_s, gyro_bias_tau_s, accel_scale_instab_ppm=None, gyro_scale_instab_ppm=None)\n--\n\n"
    "Datasheet-level IMU stochastic parameters.";

// The line before `--` is the form CPython reads as a text signature. It is written by hand, so a
// changed parameter must be changed here and in the py::arg list. The `...` stands for the zero
// triples that add_imu_bias sets as defaults.
constexpr const char kBiasDoc[] =
    "ImuBias(accel_mps2=..., gyro_rps=...)\n--\n\n"
    "Accelerometer (m/s^2) and gyroscope (rad/s) biases in IMU axes; zero by default.";

// In the model (I + M), a diagonal entry of 0.0005 in M makes a true 2.0 on that axis read 2.001.
// Off-diagonal entries mix one axis into another.
constexpr const char kCalibrationDoc[] =
    "ImuCalibration(accel_scale_misalignment=None, gyro_scale_misalignment=None)\n--\n\n"
    "Accelerometer and gyroscope scale-misalignment matrices M of the sensor model (I + M);\n"
    "a zero matrix (the default) means no scale or misalignment error.";

constexpr const char kErrorModelDoc[] =
    "ImuErrorModel(bias=None, calibration=None)\n--\n\n"
    "Deterministic IMU errors removed from every raw sample: a bias and a calibration.";

constexpr const char kRateRandomWalkDoc[] =
    "ImuRateRandomWalk(accel_mps2_sqrt_s, gyro_rps_sqrt_s)\n--\n\n"
    "Rate random-walk densities: accelerometer in m/s^2 per square-root second, gyroscope in\n"
    "rad/s per square-root second.";

// The member pointer is captured by value because the getter outlives this call; a reference to
// the parameter would dangle. Only plain double fields fit this signature, so the two optional
// scale terms are registered separately through optional_float.
void spec_property(py::class_<ImuSpec>& cls, const char* name, double ImuSpec::*field, const char* doc) {
    cls.def_property_readonly(name, [field](const ImuSpec& s) { return s.*field; }, doc);
}

// Binds the ImuSpec methods that map a time step to a double or a refusal. dt_s is converted
// first, then the method runs on the instance, and inertial_value turns a refusal into the Python
// exception.
void spec_rate(py::class_<ImuSpec>& cls, const char* name,
               InertialResult<double> (ImuSpec::*method)(double) const, const char* doc) {
    cls.def(
        name, [method](const ImuSpec& s, py::object dt_s) { return inertial_value((s.*method)(f64_arg(dt_s, "dt_s"))); },
        doc, py::arg("dt_s") = required_argument());
}

}  // namespace

void add_imu_spec(py::module_& module) {
    auto cls = add_class<ImuSpec>(module, "ImuSpec", kSpecDoc, py::is_final());
    // The py::arg entries name the parameters of imu_spec_new by position. The text from init_doc
    // has to last only to the end of this statement, since pybind11 copies doc strings while
    // registering a function.
    cls.def(py::init(&imu_spec_new), init_doc(cls).c_str(), py::arg("accel_vrw_mps_sqrt_s") = required_argument(),
            py::arg("gyro_arw_rad_sqrt_s") = required_argument(), py::arg("accel_bias_instab_mps2") = required_argument(),
            py::arg("gyro_bias_instab_rps") = required_argument(), py::arg("accel_bias_tau_s") = required_argument(),
            py::arg("gyro_bias_tau_s") = required_argument(), py::arg("accel_scale_instab_ppm") = py::none(),
            py::arg("gyro_scale_instab_ppm") = py::none());
    // The named presets return their table row directly, without a validate() call. preset() below
    // reaches the same rows: a grade whose value is 1 gives the same spec as tactical().
    cls.def_static("mems", [] { return preset_of(0); }, "mems()\n--\n\nRepresentative low-cost MEMS preset.");
    cls.def_static("tactical", [] { return preset_of(1); }, "tactical()\n--\n\nRepresentative tactical preset.");
    cls.def_static("navigation", [] { return preset_of(2); },
                   "navigation()\n--\n\nRepresentative navigation preset.");
    cls.def_static(
        "preset",
        [](py::object grade) {
            // A missing argument is refused before the conversion starts, so it is not reported as
            // a wrong enum type.
            require_argument(grade, "grade");
            return preset_of(arg_convert("grade", [&] { return enum_value_from_py(imu_grade_type(), grade); }));
        },
        "preset(grade)\n--\n\nReturn the built-in preset for an IMU grade.", py::arg("grade") = required_argument());
    // Applies the same check as the constructor, and is also the way to check a preset. Success
    // returns None.
    cls.def("validate", [](const ImuSpec& s) { inertial_value(s.validate()); },
            "validate($self)\n--\n\nCheck the parameters again; raises InertialError on a refusal.");
    // For a first-order Gauss-Markov process the decay over dt is exp(-dt / tau): with a time
    // constant of 3600 s, 36 s gives exp(-0.01), about 0.990.
    spec_rate(cls, "gyro_bias_decay", &ImuSpec::gyro_bias_decay,
              "gyro_bias_decay($self, dt_s)\n--\n\nGyroscope Gauss-Markov bias decay factor over dt_s seconds.");
    spec_rate(cls, "accel_bias_decay", &ImuSpec::accel_bias_decay,
              "accel_bias_decay($self, dt_s)\n--\n\nAccelerometer Gauss-Markov bias decay factor over dt_s seconds.");
    spec_rate(cls, "gyro_bias_variance_increment", &ImuSpec::gyro_bias_variance_increment,
              "gyro_bias_variance_increment($self, dt_s)\n--\n\n"
              "Gyroscope bias variance added over dt_s seconds, (rad/s)^2.");
    spec_rate(cls, "accel_bias_variance_increment", &ImuSpec::accel_bias_variance_increment,
              "accel_bias_variance_increment($self, dt_s)\n--\n\n"
              "Accelerometer bias variance added over dt_s seconds, (m/s^2)^2.");
    spec_property(cls, "accel_vrw_mps_sqrt_s", &ImuSpec::accel_vrw_mps_sqrt_s,
                  "Accelerometer velocity random walk in m/s per square-root second.");
    spec_property(cls, "gyro_arw_rad_sqrt_s", &ImuSpec::gyro_arw_rad_sqrt_s,
                  "Gyroscope angular random walk in rad per square-root second.");
    spec_property(cls, "accel_bias_instab_mps2", &ImuSpec::accel_bias_instab_mps2,
                  "Accelerometer bias instability in m/s^2.");
    spec_property(cls, "gyro_bias_instab_rps", &ImuSpec::gyro_bias_instab_rps, "Gyroscope bias instability in rad/s.");
    spec_property(cls, "accel_bias_tau_s", &ImuSpec::accel_bias_tau_s, "Accelerometer bias time constant in seconds.");
    spec_property(cls, "gyro_bias_tau_s", &ImuSpec::gyro_bias_tau_s, "Gyroscope bias time constant in seconds.");
    cls.def_property_readonly(
        "accel_scale_instab_ppm", [](const ImuSpec& s) { return optional_float(s.accel_scale_instab_ppm); },
        "Optional accelerometer scale instability in parts per million.");
    cls.def_property_readonly(
        "gyro_scale_instab_ppm", [](const ImuSpec& s) { return optional_float(s.gyro_scale_instab_ppm); },
        "Optional gyroscope scale instability in parts per million.");
    // Shows only the two random-walk terms, so specs that differ in bias or scale terms can print
    // the same text.
    cls.def("__repr__", [](const ImuSpec& s) {
        return fmt::format("ImuSpec(accel_vrw_mps_sqrt_s={}, gyro_arw_rad_sqrt_s={})",
                           shortest_decimal(s.accel_vrw_mps_sqrt_s), shortest_decimal(s.gyro_arw_rad_sqrt_s));
    });
}

void add_imu_bias(py::module_& module) {
    auto cls = add_class<ImuBias>(module, "ImuBias", kBiasDoc, py::is_final());
    // The default tuples are created once, at registration, and reused by later calls; being
    // immutable, they cannot be altered by a caller. They pass through vec3_arg like any other
    // sequence of three numbers.
    cls.def(py::init([](py::object accel, py::object gyro) {
                // Braced initializers are evaluated left to right, so a bad accelerometer bias is
                // reported before a bad gyroscope one.
                ImuBias out{vec3_arg(accel, "accel_mps2"), vec3_arg(gyro, "gyro_rps")};
                inertial_value(out.validate());
                return out;
            }),
            init_doc(cls).c_str(), py::arg("accel_mps2") = py::make_tuple(0.0, 0.0, 0.0),
            py::arg("gyro_rps") = py::make_tuple(0.0, 0.0, 0.0));
    cls.def("validate", [](const ImuBias& b) { inertial_value(b.validate()); },
            "validate($self)\n--\n\nCheck both biases are finite; raises InertialError on a refusal.");
    // Each read builds a new list, so editing the result does not change the bias.
    cls.def_property_readonly("accel_mps2", [](const ImuBias& b) { return vec3_to_list(b.accel_mps2); },
                              "Accelerometer bias in m/s^2.");
    cls.def_property_readonly("gyro_rps", [](const ImuBias& b) { return vec3_to_list(b.gyro_rps); },
                              "Gyroscope bias in rad/s.");
}

void add_imu_calibration(py::module_& module) {
    auto cls = add_class<ImuCalibration>(module, "ImuCalibration", kCalibrationDoc, py::is_final());
    cls.def(py::init(&imu_calibration_new), init_doc(cls).c_str(), py::arg("accel_scale_misalignment") = py::none(),
            py::arg("gyro_scale_misalignment") = py::none());
    cls.def_static(
        "from_scale_ppm",
        [](py::object accel, py::object gyro) {
            // Separate locals fix the order of conversion. Written inside the call below, the two
            // could be evaluated in either order, and the argument named in the error could vary.
            const Vec3 a = vec3_arg(accel, "accel_scale_ppm");
            const Vec3 g = vec3_arg(gyro, "gyro_scale_ppm");
            return inertial_value(ImuCalibration::from_scale_ppm(a, g));
        },
        "from_scale_ppm(accel_scale_ppm, gyro_scale_ppm)\n--\n\n"
        "Diagonal scale-factor errors given in parts per million, no misalignment.",
        py::arg("accel_scale_ppm") = required_argument(), py::arg("gyro_scale_ppm") = required_argument());
    // Invertibility matters because undoing the sensor model means inverting I + M. For example,
    // -1 on the whole diagonal of M with zeros elsewhere makes I + M zero, which has no inverse.
    cls.def("validate", [](const ImuCalibration& c) { inertial_value(c.validate()); },
            "validate($self)\n--\n\n"
            "Check both matrices are finite and I + M invertible; raises InertialError on a refusal.");
    // The array is new on each read, so writing to it leaves the stored matrix unchanged.
    cls.def_property_readonly(
        "accel_scale_misalignment", [](const ImuCalibration& c) { return mat3_to_array(c.accel_scale_misalignment); },
        "Accelerometer scale-misalignment matrix M (3, 3).");
    cls.def_property_readonly(
        "gyro_scale_misalignment", [](const ImuCalibration& c) { return mat3_to_array(c.gyro_scale_misalignment); },
        "Gyroscope scale-misalignment matrix M (3, 3).");
}

// This adder runs before those of ImuBias, ImuCalibration and ImuSample. That order works because
// pybind11 looks up the types of returned values when a getter is called, and the constructor
// defaults are None, which needs no registered class.
void add_imu_error_model(py::module_& module) {
    auto cls = add_class<ImuErrorModel>(module, "ImuErrorModel", kErrorModelDoc, py::is_final());
    cls.def(py::init([](py::object bias, py::object calibration) {
                ImuErrorModel out;
                // None yields a null pointer and the member keeps its default. Otherwise the
                // object is copied into the model, which then does not depend on the Python
                // argument staying alive. No validate() call follows here: the ImuBias and
                // ImuCalibration constructors make their own.
                if (const auto* b = optional_object_arg<ImuBias>(bias, "bias", "ImuBias")) out.bias = *b;
                if (const auto* c = optional_object_arg<ImuCalibration>(calibration, "calibration", "ImuCalibration")) {
                    out.calibration = *c;
                }
                return out;
            }),
            init_doc(cls).c_str(), py::arg("bias") = py::none(), py::arg("calibration") = py::none());
    // The lambda returns by value, so Python receives a copy and not a reference into the model.
    cls.def_property_readonly("bias", [](const ImuErrorModel& m) { return m.bias; }, "The IMU bias removed.");
    cls.def_property_readonly("calibration", [](const ImuErrorModel& m) { return m.calibration; },
                              "The scale-misalignment error removed.");
    cls.def(
        "correct_sample",
        [](const ImuErrorModel& m, py::object sample, py::object previous) {
            // The sample is converted before the time, so its error comes first. The model is
            // const and keeps no time between calls: the caller must pass the end time of the
            // preceding sample for each one.
            const ImuSample& s = object_arg<ImuSample>(sample, "sample", "ImuSample");
            const double t0 = f64_arg(previous, "previous_t_j2000_s");
            return inertial_value(m.correct_sample(s, t0));
        },
        "correct_sample($self, sample, previous_t_j2000_s)\n--\n\n"
        "The corrected body increment of a raw sample that follows a sample ending at\n"
        "previous_t_j2000_s.",
        py::arg("sample") = required_argument(), py::arg("previous_t_j2000_s") = required_argument());
}

void add_imu_rate_random_walk(py::module_& module) {
    auto cls = add_class<ImuRateRandomWalk>(module, "ImuRateRandomWalk", kRateRandomWalkDoc, py::is_final());
    cls.def(py::init([](py::object accel, py::object gyro) {
                // Conversion again runs left to right within the braces, and validation follows
                // once both densities are set. Zero is accepted, which leaves that random walk
                // without effect; a negative density is refused.
                ImuRateRandomWalk out{f64_arg(accel, "accel_mps2_sqrt_s"), f64_arg(gyro, "gyro_rps_sqrt_s")};
                inertial_value(out.validate());
                return out;
            }),
            init_doc(cls).c_str(), py::arg("accel_mps2_sqrt_s") = required_argument(),
            py::arg("gyro_rps_sqrt_s") = required_argument());
    cls.def("validate", [](const ImuRateRandomWalk& w) { inertial_value(w.validate()); },
            "validate($self)\n--\n\nCheck both densities are finite and not negative; raises InertialError.");
    cls.def_property_readonly("accel_mps2_sqrt_s", [](const ImuRateRandomWalk& w) { return w.accel_mps2_sqrt_s; },
                              "Accelerometer rate random walk in m/s^2 per square-root second.");
    cls.def_property_readonly("gyro_rps_sqrt_s", [](const ImuRateRandomWalk& w) { return w.gyro_rps_sqrt_s; },
                              "Gyroscope rate random walk in rad/s per square-root second.");
}

}  // namespace veldrian::bind::fusion
