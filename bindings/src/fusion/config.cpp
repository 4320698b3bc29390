// The coupling configurations of the fusion module: fix-status weighting,
// robust reweighting, prediction adaptation, stationary and non-holonomic
// settings, the loose and tight options, the whole filter configuration and
// the history and outage limits. Each is a value object validated by the
// core's rules when built.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "fusion/fusion.hpp"
#include "fusion/loose.hpp"
#include "fusion/timesync.hpp"
#include "fusion/nav.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "marshal.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace loose = veldrian_core::fusion::loose;
namespace tight = veldrian_core::fusion::tight;
using veldrian_core::fusion::ekf::EkfUpdateOptions;
using veldrian_core::fusion::timesync::TimeSyncHistoryConfig;
using veldrian_core::fusion::ukf::UkfUpdateOptions;
using veldrian_core::inertial::config::ImuSpec;

// The values double as indexes into kFixStatusLabels, so both tables must keep the same order and
// length.
constexpr EnumMember kFixStatusMembers[] = {{"SINGLE", 0}, {"FLOAT", 1}, {"FIXED", 2}};
constexpr std::string_view kFixStatusLabels[] = {"single", "float", "fixed"};
// Maps 2 to "fixed", while -1 or 3 gives an empty view instead of reading outside the table. The
// bound is written as a literal and has to grow together with the labels.
std::string_view fix_status_label(std::int64_t v) {
    return v >= 0 && v < 3 ? kFixStatusLabels[v] : std::string_view{};
}
// CPython reads this table up to the all-null entry, so that entry must stay last. The null in the
// setter position makes `label` read-only. The table has static storage because the type's
// descriptors go on pointing into it.
PyGetSetDef kFixStatusGetSet[] = {
    {"label", &enum_label_getter<&fix_status_label>, nullptr, "Stable lowercase fix-status label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// In this and the following class texts, the part before `--` is the signature in CPython's
// docstring form. Its defaults are plain text and repeat those in the py::arg lists further down,
// so a changed default has to be edited in both places.
constexpr const char kWeightingDoc[] =
    "GnssFixStatusWeighting(single_sigma_multiplier=1.0, float_sigma_multiplier=1.0, fixed_sigma_multiplier=1.0)"
    "\n--\n\nPer-fix-status sigma multipliers applied to loose GNSS covariance.";
constexpr const char kIggDoc[] =
    "IggIiiMeasurementReweighting(k0_sigma=2.0, k1_sigma=5.0)\n--\n\n"
    "IGG-III measurement variance inflation for loose GNSS updates.";
constexpr const char kYangDoc[] =
    "YangPredictionAdaptiveFactor(threshold=1.0, outlier_gate_probability=0.99)\n--\n\n"
    "Yang prediction adaptive factor for loose GNSS updates.";
constexpr const char kDetectorDoc[] =
    "StationaryDetectorConfig(window_len, max_specific_force_norm_error_mps2, max_body_rate_wrt_ecef_norm_rps)"
    "\n--\n\nWindowed accel and gyro magnitude detector for stationary updates.";
constexpr const char kStationaryDoc[] =
    "StationaryUpdateConfig(detector, zero_velocity_sigma_mps, zero_angular_rate_sigma_rps)\n--\n\n"
    "Stationarity detector and pseudo-measurement sigmas for ZUPT/ZARU.";
constexpr const char kNhcDoc[] =
    "NonHolonomicConstraintConfig(lateral_velocity_sigma_mps, vertical_velocity_sigma_mps, min_speed_mps, "
    "max_body_rate_wrt_ecef_norm_rps)\n--\n\nNon-holonomic wheeled-vehicle velocity constraint settings.";
// The `...` stands for the zero lever arm, which is given as a tuple where the class is
// registered. The None defaults do not all mean the same thing; loose_new decides what each one
// does.
constexpr const char kLooseDoc[] =
    "LooseCouplingConfig(lever_arm_body_m=..., update_options=None, fix_status_weighting=None, "
    "measurement_reweighting=None, prediction_adaptation=None, stationary_updates=None, non_holonomic=None)"
    "\n--\n\nLoose-coupled GNSS update options.";
constexpr const char kTightDoc[] =
    "TightCouplingConfig(lever_arm_body_m=..., light_time=True, sagnac=True, initial_clock_bias_variance_m2=1.0e12, "
    "initial_clock_drift_variance_m2_s2=1.0e6, clock_bias_random_walk_m2_s=1.0, clock_drift_random_walk_m2_s3=1.0e-2, "
    "update_options=None)\n--\n\nTight raw GNSS update options.";
// The bare `*` mirrors py::kw_only() in the registration: imu_to_body_dcm can be passed by keyword
// only.
constexpr const char kFilterConfigDoc[] =
    "InertialFilterConfig(imu_spec, filter_kind=..., mechanization=None, loose=None, tight=None, "
    "ukf_update_options=None, *, imu_to_body_dcm=None)\n--\n\nConfiguration for a stateful inertial filter.";
constexpr const char kHistoryDoc[] =
    "TimeSyncHistoryConfig(imu_capacity=256, checkpoint_capacity=64)\n--\n\n"
    "Retained-history limits for bounded-latency time synchronization.";
constexpr const char kMatchingDoc[] =
    "VelocityMatchingConfig(max_outage_duration_s)\n--\n\nEndpoint matching settings for a GNSS outage span.";
constexpr const char kLeverArmDoc[] = "Body-frame vector from IMU origin to GNSS antenna phase center, metres.";
constexpr const char kBodyRateLimitDoc[] = "Maximum body angular-rate norm relative to ECEF.";

// Turns an optional Python argument into an owned optional: a null pointer from the check becomes
// nullopt, and otherwise the object is copied. The copy means the configuration does not depend on
// the lifetime of the Python object it was given.
template <typename T>
std::optional<T> optional_copy(py::handle obj, const char* name, std::string_view class_name) {
    const T* p = optional_object_arg<T>(obj, name, class_name);
    return p ? std::optional<T>(*p) : std::nullopt;
}

// The reverse of optional_copy, for the property getters. An engaged value is cast from a const
// reference, which pybind11 copies, so Python receives its own object and not a window into the
// configuration.
template <typename T>
py::object object_or_none(const std::optional<T>& value) {
    return value ? py::cast(*value) : py::none();
}

// Converts all three arguments before checking a range. With window_len = 0 and a max_rate that is
// not a number, the caller hears about max_rate first, because the zero test comes after the
// conversions.
loose::StationaryDetectorConfig detector_new(py::object window_len, py::object max_force, py::object max_rate) {
    // Refuses the placeholder that stands in for an omitted window_len, ahead of the integer
    // conversion, so that a missing argument is handled as missing and not as a value of the wrong
    // type.
    require_argument(window_len, "window_len");
    const std::uint32_t n = arg_u32(window_len, "window_len");
    const double f = f64_arg(max_force, "max_specific_force_norm_error_mps2");
    const double w = f64_arg(max_rate, "max_body_rate_wrt_ecef_norm_rps");
    // A window of no epochs is refused here directly, and 1 is the shortest one accepted. The
    // error names the field stationary_window_len, not the Python argument window_len, which
    // matters to anyone matching on the text.
    if (n == 0) throw fusion_err(FusionError::invalid_input("stationary_window_len", "must be nonzero"));
    fusion_value(loose::require_non_negative(f, "max_specific_force_norm_error_mps2"));
    fusion_value(loose::require_non_negative(w, "max_body_rate_wrt_ecef_norm_rps"));
    return loose::StationaryDetectorConfig{n, f, w};
}

// Starts from the core's default configuration and overwrites it part by part in signature order.
// The parts are checked for their Python type as they arrive, and the rules of the configuration
// as a whole are applied once at the end.
loose::LooseCouplingConfig loose_new(py::object lever, py::object update_options, py::object weighting,
                                     py::object reweighting, py::object adaptation, py::object stationary,
                                     py::object non_holonomic) {
    loose::LooseCouplingConfig c;
    c.lever_arm_body_m = vec3_arg(lever, "lever_arm_body_m");
    // None leaves the core's default options in place, since the member is a plain value and
    // cannot be absent. The weighting below follows the same pattern.
    if (const auto* o = optional_object_arg<EkfUpdateOptions>(update_options, "update_options", "EkfUpdateOptions")) {
        c.update_options = *o;
    }
    if (const auto* w = optional_object_arg<loose::GnssFixStatusWeighting>(weighting, "fix_status_weighting",
                                                                           "GnssFixStatusWeighting")) {
        c.fix_status_weighting = *w;
    }
    // This member and the three after it are real optionals, and None is stored as nullopt. Here
    // None therefore means that the part is absent, not that some default for it applies.
    c.measurement_reweighting = optional_copy<loose::IggIiiMeasurementReweighting>(
        reweighting, "measurement_reweighting", "IggIiiMeasurementReweighting");
    c.prediction_adaptation = optional_copy<loose::YangPredictionAdaptiveFactor>(adaptation, "prediction_adaptation",
                                                                                "YangPredictionAdaptiveFactor");
    c.stationary_updates =
        optional_copy<loose::StationaryUpdateConfig>(stationary, "stationary_updates", "StationaryUpdateConfig");
    c.non_holonomic = optional_copy<loose::NonHolonomicConstraintConfig>(non_holonomic, "non_holonomic",
                                                                        "NonHolonomicConstraintConfig");
    // Has to follow the last assignment, so that the check sees the finished combination. The
    // parts were already checked when their own classes were built, but the lever arm and the
    // combination are new here.
    fusion_value(c.validate());
    return c;
}

// Each flag and number is overwritten from its argument, so the defaults a Python caller gets are
// those in the py::arg list and not the ones the core structure starts with. Only update_options
// can keep the core's default, when it is None.
tight::TightCouplingConfig tight_new(py::object lever, py::object light_time, py::object sagnac, py::object bias_var,
                                     py::object drift_var, py::object bias_walk, py::object drift_walk,
                                     py::object update_options) {
    tight::TightCouplingConfig c;
    c.lever_arm_body_m = vec3_arg(lever, "lever_arm_body_m");
    c.light_time = arg_bool(light_time, "light_time");
    c.sagnac = arg_bool(sagnac, "sagnac");
    c.initial_clock_bias_variance_m2 = f64_arg(bias_var, "initial_clock_bias_variance_m2");
    c.initial_clock_drift_variance_m2_s2 = f64_arg(drift_var, "initial_clock_drift_variance_m2_s2");
    c.clock_bias_random_walk_m2_s = f64_arg(bias_walk, "clock_bias_random_walk_m2_s");
    c.clock_drift_random_walk_m2_s3 = f64_arg(drift_walk, "clock_drift_random_walk_m2_s3");
    if (const auto* o = optional_object_arg<EkfUpdateOptions>(update_options, "update_options", "EkfUpdateOptions")) {
        c.update_options = *o;
    }
    // The numbers have only been converted up to this point; their ranges are left to this one
    // check of the complete structure.
    fusion_value(c.validate());
    return c;
}

// Works in two phases: first each argument is converted or type-checked, then the configuration is
// built and filled. A wrong type anywhere is thus reported before the core judges the IMU model.
// The pointers taken in the first phase refer to the Python arguments, which stay alive for the
// whole call, and their contents are copied in the second.
loose::InertialFilterConfig filter_config_new(py::object imu_spec, py::object filter_kind, py::object mechanization,
                                              py::object loose_options, py::object tight_options, py::object ukf,
                                              py::object imu_to_body_dcm) {
    const ImuSpec& spec = object_arg<ImuSpec>(imu_spec, "imu_spec", "ImuSpec");
    // arg_convert ties a failed conversion to the argument name filter_kind. The resulting integer
    // is cast straight to the core enum, so the Python members must carry the same numbers as
    // loose::FusionFilterKind.
    const auto kind = static_cast<loose::FusionFilterKind>(
        arg_convert("filter_kind", [&] { return enum_value_from_py(fusion_filter_kind_type(), filter_kind); }));
    // Only the type is checked and nothing is stored, which is why the mechanization property can
    // answer with a freshly built object.
    optional_object_arg<MechanizationConfig>(mechanization, "mechanization", "MechanizationConfig");
    const auto* l = optional_object_arg<loose::LooseCouplingConfig>(loose_options, "loose", "LooseCouplingConfig");
    const auto* t = optional_object_arg<tight::TightCouplingConfig>(tight_options, "tight", "TightCouplingConfig");
    const auto* u = optional_object_arg<UkfUpdateOptions>(ukf, "ukf_update_options", "UkfUpdateOptions");
    // The array is opened here, among the argument checks, but read into a matrix only after the
    // defaults have been built. The empty optional records that None was passed.
    std::optional<F64View2> dcm_view;
    if (!imu_to_body_dcm.is_none()) dcm_view = f64_view2(imu_to_body_dcm, "imu_to_body_dcm");
    // The defaults around the IMU model first: a model the core refuses is
    // reported as it is, before the parts are put in place.
    loose::InertialFilterConfig c = fusion_value(loose::InertialFilterConfig::make(spec));
    // Without a matrix argument the one set by make() stays in place. The same holds for the three
    // option groups below: null leaves the default that came with the configuration.
    if (dcm_view) c.imu_to_body_dcm = marshal::matrix3_from_array(*dcm_view, "imu_to_body_dcm", true);
    if (l) c.loose = *l;
    if (t) c.tight = *t;
    if (u) c.ukf_update_options = *u;
    // Stored before validate(), so that any rule depending on the kind is applied to the caller's
    // choice and not to the default one.
    c.filter_kind = kind;
    fusion_value(c.validate());
    return c;
}

}  // namespace

// The cell is a function-local static, so repeated calls go through the same one, and it is first
// created when the type is first asked for instead of at load time.
py::object gnss_fix_status_type() {
    static EnumClassCell cell;
    return cell.get({.name = "GnssFixStatus",
                     .doc = "Upstream GNSS fix class used by loose measurement weighting.",
                     .members = kFixStatusMembers,
                     .getset = kFixStatusGetSet});
}

void add_gnss_fix_status(py::module_& module) { add_object(module, "GnssFixStatus", gnss_fix_status_type()); }

// The pattern shared by the classes below: a factory converts and checks the arguments, and the
// properties have no setters, so a value that passed the checks cannot be altered from Python
// afterwards. py::is_final() also rules out Python subclasses.
void add_gnss_fix_status_weighting(py::module_& module) {
    using W = loose::GnssFixStatusWeighting;
    auto cls = add_class<W>(module, "GnssFixStatusWeighting", kWeightingDoc, py::is_final());
    cls.def(py::init([](py::object s, py::object f, py::object x) {
                // Initialisers in braces are evaluated from left to right, unlike the arguments of
                // a call, so the first bad multiplier in signature order is the one reported. All
                // three are converted before a range is tested.
                const W w{f64_arg(s, "single_sigma_multiplier"), f64_arg(f, "float_sigma_multiplier"),
                          f64_arg(x, "fixed_sigma_multiplier")};
                // One call per field, so that the error carries the name of the offending
                // multiplier. With (1.0, 0.0, -1.0) the float multiplier is the one reported, as
                // the checks stop at the first failure.
                fusion_value(loose::require_positive(w.single_sigma_multiplier, "single_sigma_multiplier"));
                fusion_value(loose::require_positive(w.float_sigma_multiplier, "float_sigma_multiplier"));
                fusion_value(loose::require_positive(w.fixed_sigma_multiplier, "fixed_sigma_multiplier"));
                return w;
            }),
            init_doc(cls).c_str(), py::arg("single_sigma_multiplier") = 1.0, py::arg("float_sigma_multiplier") = 1.0,
            py::arg("fixed_sigma_multiplier") = 1.0);
    cls.def_property_readonly("single_sigma_multiplier", [](const W& w) { return w.single_sigma_multiplier; },
                              "Sigma multiplier for standalone GNSS fixes.");
    cls.def_property_readonly("float_sigma_multiplier", [](const W& w) { return w.float_sigma_multiplier; },
                              "Sigma multiplier for float carrier-phase fixes.");
    cls.def_property_readonly("fixed_sigma_multiplier", [](const W& w) { return w.fixed_sigma_multiplier; },
                              "Sigma multiplier for fixed carrier-phase fixes.");
}

// Both break points are converted first and then judged together by the core's validate(), which
// can therefore also compare one with the other.
void add_igg_iii_measurement_reweighting(py::module_& module) {
    using R = loose::IggIiiMeasurementReweighting;
    auto cls = add_class<R>(module, "IggIiiMeasurementReweighting", kIggDoc, py::is_final());
    cls.def(py::init([](py::object k0, py::object k1) {
                const R r{f64_arg(k0, "k0_sigma"), f64_arg(k1, "k1_sigma")};
                fusion_value(r.validate());
                return r;
            }),
            init_doc(cls).c_str(), py::arg("k0_sigma") = 2.0, py::arg("k1_sigma") = 5.0);
    // Builds the pair directly, without validate(). The numbers repeat the constructor defaults
    // and the class text, so `standard()` and a call without arguments agree only as long as all
    // of these are changed together.
    cls.def_static("standard", [] { return R{2.0, 5.0}; },
                   "standard()\n--\n\nCommon loose-GNSS break points from the core defaults.");
    cls.def_property_readonly("k0_sigma", [](const R& r) { return r.k0_sigma; },
                              "Lower standardized-innovation break point in sigma.");
    cls.def_property_readonly("k1_sigma", [](const R& r) { return r.k1_sigma; },
                              "Upper standardized-innovation break point in sigma.");
}

// Unlike its neighbours, this factory does not call a check on the value itself. It borrows the
// check of the enclosing loose configuration, so the same rule applies here and when the part is
// later placed in a LooseCouplingConfig.
void add_yang_prediction_adaptive_factor(py::module_& module) {
    using Y = loose::YangPredictionAdaptiveFactor;
    auto cls = add_class<Y>(module, "YangPredictionAdaptiveFactor", kYangDoc, py::is_final());
    cls.def(py::init([](py::object threshold, py::object probability) {
                const Y y{f64_arg(threshold, "threshold"), f64_arg(probability, "outlier_gate_probability")};
                // The loose configuration's own rule for this part.
                loose::LooseCouplingConfig probe;
                // The probe holds defaults apart from this one part, so what validate() is being
                // asked about is y. The probe is then dropped, and only y goes back to Python.
                probe.prediction_adaptation = y;
                fusion_value(probe.validate());
                return y;
            }),
            init_doc(cls).c_str(), py::arg("threshold") = 1.0, py::arg("outlier_gate_probability") = 0.99);
    // Skips the probe and returns the literals as they are. They match the constructor defaults,
    // 1.0 and 0.99, and have to be changed along with them.
    cls.def_static("standard", [] { return Y{1.0, 0.99}; },
                   "standard()\n--\n\nConservative core default for prediction inflation and outlier gating.");
    cls.def_property_readonly("threshold", [](const Y& y) { return y.threshold; },
                              "Two-segment threshold for the predicted-residual statistic.");
    cls.def_property_readonly("outlier_gate_probability", [](const Y& y) { return y.outlier_gate_probability; },
                              "Chi-square probability used for the Mahalanobis outlier gate.");
}

// None of the three thresholds has a usable default: each is registered with the
// required_argument() placeholder, and detector_new handles an omitted one.
void add_stationary_detector_config(py::module_& module) {
    using D = loose::StationaryDetectorConfig;
    auto cls = add_class<D>(module, "StationaryDetectorConfig", kDetectorDoc, py::is_final());
    cls.def(py::init(&detector_new), init_doc(cls).c_str(), py::arg("window_len") = required_argument(),
            py::arg("max_specific_force_norm_error_mps2") = required_argument(),
            py::arg("max_body_rate_wrt_ecef_norm_rps") = required_argument());
    cls.def_property_readonly("window_len", [](const D& d) { return d.window_len; },
                              "Required propagated IMU epochs before the detector can fire.");
    cls.def_property_readonly("max_specific_force_norm_error_mps2",
                              [](const D& d) { return d.max_specific_force_norm_error_mps2; },
                              "Maximum specific-force norm error from local gravity.");
    cls.def_property_readonly("max_body_rate_wrt_ecef_norm_rps",
                              [](const D& d) { return d.max_body_rate_wrt_ecef_norm_rps; }, kBodyRateLimitDoc);
}

// Nests one configuration object in another. The detector has to be a StationaryDetectorConfig
// built beforehand; a tuple of numbers is not unpacked into one.
void add_stationary_update_config(py::module_& module) {
    using S = loose::StationaryUpdateConfig;
    auto cls = add_class<S>(module, "StationaryUpdateConfig", kStationaryDoc, py::is_final());
    cls.def(py::init([](py::object detector, py::object zv, py::object zr) {
                const auto& d = object_arg<loose::StationaryDetectorConfig>(detector, "detector",
                                                                            "StationaryDetectorConfig");
                // The detector is copied into the new value, so the two Python objects are
                // independent from here on. Its two sigmas are converted left to right, and the
                // ranges are left to validate() on the whole.
                const S s{d, f64_arg(zv, "zero_velocity_sigma_mps"), f64_arg(zr, "zero_angular_rate_sigma_rps")};
                fusion_value(s.validate());
                return s;
            }),
            init_doc(cls).c_str(), py::arg("detector") = required_argument(),
            py::arg("zero_velocity_sigma_mps") = required_argument(),
            py::arg("zero_angular_rate_sigma_rps") = required_argument());
    // The lambda returns by value, so each read creates a new Python object. Two reads compare as
    // different under `is`, although they hold the same thresholds.
    cls.def_property_readonly("detector", [](const S& s) { return s.detector; },
                              "Detector thresholds over a trailing IMU epoch window.");
    cls.def_property_readonly("zero_velocity_sigma_mps", [](const S& s) { return s.zero_velocity_sigma_mps; },
                              "One-sigma zero-velocity pseudo-measurement noise in m/s.");
    cls.def_property_readonly("zero_angular_rate_sigma_rps", [](const S& s) { return s.zero_angular_rate_sigma_rps; },
                              "One-sigma zero-angular-rate pseudo-measurement noise in rad/s.");
}

// All four settings are required and checked together by the core after conversion. Their order
// matters to positional callers: lateral sigma, vertical sigma, minimum speed, then the rate
// limit, each a plain number that could be swapped without a type error.
void add_non_holonomic_constraint_config(py::module_& module) {
    using N = loose::NonHolonomicConstraintConfig;
    auto cls = add_class<N>(module, "NonHolonomicConstraintConfig", kNhcDoc, py::is_final());
    cls.def(py::init([](py::object lateral, py::object vertical, py::object min_speed, py::object max_rate) {
                const N n{f64_arg(lateral, "lateral_velocity_sigma_mps"),
                          f64_arg(vertical, "vertical_velocity_sigma_mps"), f64_arg(min_speed, "min_speed_mps"),
                          f64_arg(max_rate, "max_body_rate_wrt_ecef_norm_rps")};
                fusion_value(n.validate());
                return n;
            }),
            init_doc(cls).c_str(), py::arg("lateral_velocity_sigma_mps") = required_argument(),
            py::arg("vertical_velocity_sigma_mps") = required_argument(),
            py::arg("min_speed_mps") = required_argument(),
            py::arg("max_body_rate_wrt_ecef_norm_rps") = required_argument());
    cls.def_property_readonly("lateral_velocity_sigma_mps", [](const N& n) { return n.lateral_velocity_sigma_mps; },
                              "One-sigma lateral body velocity pseudo-measurement noise in m/s.");
    cls.def_property_readonly("vertical_velocity_sigma_mps", [](const N& n) { return n.vertical_velocity_sigma_mps; },
                              "One-sigma vertical body velocity pseudo-measurement noise in m/s.");
    cls.def_property_readonly("min_speed_mps", [](const N& n) { return n.min_speed_mps; },
                              "Minimum ECEF speed required before applying the constraint.");
    cls.def_property_readonly("max_body_rate_wrt_ecef_norm_rps",
                              [](const N& n) { return n.max_body_rate_wrt_ecef_norm_rps; }, kBodyRateLimitDoc);
}

// The default lever arm is a tuple made once at registration and shared by the calls that omit it.
// Being immutable it cannot be altered between calls, and loose_new converts it like any caller's
// sequence.
void add_loose_coupling_config(py::module_& module) {
    using L = loose::LooseCouplingConfig;
    auto cls = add_class<L>(module, "LooseCouplingConfig", kLooseDoc, py::is_final());
    cls.def(py::init(&loose_new), init_doc(cls).c_str(), py::arg("lever_arm_body_m") = py::make_tuple(0.0, 0.0, 0.0),
            py::arg("update_options") = py::none(), py::arg("fix_status_weighting") = py::none(),
            py::arg("measurement_reweighting") = py::none(), py::arg("prediction_adaptation") = py::none(),
            py::arg("stationary_updates") = py::none(), py::arg("non_holonomic") = py::none());
    // A new list is built on each read. Changing an element of it has no effect on the
    // configuration; a different lever arm needs a new LooseCouplingConfig.
    cls.def_property_readonly("lever_arm_body_m", [](const L& l) { return vec3_to_list(l.lever_arm_body_m); },
                              kLeverArmDoc);
    // Shows the options in force and not the argument as passed: after update_options=None this
    // returns the core's default options, not None. The weighting property behaves the same way.
    cls.def_property_readonly("update_options", [](const L& l) { return l.update_options; },
                              "Generic EKF correction options.");
    cls.def_property_readonly("fix_status_weighting", [](const L& l) { return l.fix_status_weighting; },
                              "Per-fix-status sigma multipliers applied to GNSS covariance.");
    // This and the next three properties return None when the part is absent, so for them the
    // caller gets back the same None that was passed in.
    cls.def_property_readonly("measurement_reweighting",
                              [](const L& l) { return object_or_none(l.measurement_reweighting); },
                              "Optional IGG-III measurement variance inflation settings.");
    cls.def_property_readonly("prediction_adaptation", [](const L& l) { return object_or_none(l.prediction_adaptation); },
                              "Optional Yang predicted-covariance adaptation settings.");
    cls.def_property_readonly("stationary_updates", [](const L& l) { return object_or_none(l.stationary_updates); },
                              "Optional stationary zero-velocity and zero-angular-rate updates.");
    cls.def_property_readonly("non_holonomic", [](const L& l) { return object_or_none(l.non_holonomic); },
                              "Optional wheeled-vehicle lateral and vertical velocity constraints.");
}

// The numeric defaults here are the ones that take effect, because tight_new writes each of them
// into the structure. They also appear in the class text, where for example 1.0e12 for the clock
// bias variance has to be kept equal by hand.
void add_tight_coupling_config(py::module_& module) {
    using T = tight::TightCouplingConfig;
    auto cls = add_class<T>(module, "TightCouplingConfig", kTightDoc, py::is_final());
    cls.def(py::init(&tight_new), init_doc(cls).c_str(), py::arg("lever_arm_body_m") = py::make_tuple(0.0, 0.0, 0.0),
            py::arg("light_time") = true, py::arg("sagnac") = true, py::arg("initial_clock_bias_variance_m2") = 1.0e12,
            py::arg("initial_clock_drift_variance_m2_s2") = 1.0e6, py::arg("clock_bias_random_walk_m2_s") = 1.0,
            py::arg("clock_drift_random_walk_m2_s3") = 1.0e-2, py::arg("update_options") = py::none());
    cls.def_property_readonly("lever_arm_body_m", [](const T& t) { return vec3_to_list(t.lever_arm_body_m); },
                              kLeverArmDoc);
    cls.def_property_readonly("light_time", [](const T& t) { return t.light_time; },
                              "Whether code and carrier rows apply light-time correction.");
    cls.def_property_readonly("sagnac", [](const T& t) { return t.sagnac; },
                              "Whether code and carrier rows apply Earth-rotation correction.");
    cls.def_property_readonly("initial_clock_bias_variance_m2", [](const T& t) { return t.initial_clock_bias_variance_m2; },
                              "Initial receiver-clock bias variance in square metres.");
    cls.def_property_readonly("initial_clock_drift_variance_m2_s2",
                              [](const T& t) { return t.initial_clock_drift_variance_m2_s2; },
                              "Initial receiver-clock drift variance in square metres per square second.");
    cls.def_property_readonly("clock_bias_random_walk_m2_s", [](const T& t) { return t.clock_bias_random_walk_m2_s; },
                              "Receiver-clock bias random-walk spectral density in square metres per second.");
    cls.def_property_readonly("clock_drift_random_walk_m2_s3", [](const T& t) { return t.clock_drift_random_walk_m2_s3; },
                              "Receiver-clock drift random-walk spectral density in square metres per cubic second.");
    // Returns a copy of the stored options, which are the core's defaults when the constructor was
    // given None.
    cls.def_property_readonly("update_options", [](const T& t) { return t.update_options; },
                              "Generic EKF correction options used by tight raw GNSS updates.");
}

// The default filter kind is the member with value 0, looked up while the class is being
// registered. The enum type must therefore be obtainable at that moment, and
// fusion_filter_kind_type() is called here for that reason and not looked up by name in the
// module.
void add_inertial_filter_config(py::module_& module) {
    using C = loose::InertialFilterConfig;
    auto cls = add_class<C>(module, "InertialFilterConfig", kFilterConfigDoc, py::is_final());
    cls.def(py::init(&filter_config_new), init_doc(cls).c_str(), py::arg("imu_spec") = required_argument(),
            py::arg("filter_kind") = enum_member(fusion_filter_kind_type(), 0), py::arg("mechanization") = py::none(),
            py::arg("loose") = py::none(), py::arg("tight") = py::none(), py::arg("ukf_update_options") = py::none(),
            py::kw_only(), py::arg("imu_to_body_dcm") = py::none());
    cls.def_property_readonly("imu_spec", [](const C& c) { return c.imu_spec; },
                              "IMU stochastic model used for covariance prediction.");
    // The way back from the cast in filter_config_new: the core enum becomes an integer and then
    // an instance of the Python enum type. A kind added to the core needs a Python member with the
    // same number before it can be shown here.
    cls.def_property_readonly(
        "filter_kind",
        [](const C& c) { return enum_new_instance(fusion_filter_kind_type(), static_cast<std::int64_t>(c.filter_kind)); },
        "Measurement-update algorithm used by loose and tight GNSS updates.");
    // Does not read the configuration: the answer is a default-built object on each call, even
    // when None was passed to the constructor.
    cls.def_property_readonly("mechanization", [](const C&) { return MechanizationConfig{}; },
                              "Strapdown mechanization options.");
    // Returns a copy with the core's defaults filled in, so it is an object and not None even if
    // no loose options were given. The tight and UKF properties do the same.
    cls.def_property_readonly("loose", [](const C& c) { return c.loose; }, "Loose GNSS update options.");
    cls.def_property_readonly("tight", [](const C& c) { return c.tight; }, "Tight raw GNSS update options.");
    // Stored and returned whatever the filter kind is, so its presence does not show that the UKF
    // is selected; filter_kind tells that.
    cls.def_property_readonly("ukf_update_options", [](const C& c) { return c.ukf_update_options; },
                              "UKF correction options used when the filter kind is UKF.");
    // Gives the matrix in force: the caller's one, or the one the core put in place when the
    // argument was None.
    cls.def_property_readonly("imu_to_body_dcm", [](const C& c) { return mat3_to_array(c.imu_to_body_dcm); },
                              "Direction cosine matrix rotating IMU sensor axes into body axes.");
}

// Checks the limits itself instead of calling a core validate(), so the rule that both must be at
// least 1 lives in this factory.
void add_time_sync_history_config(py::module_& module) {
    using H = TimeSyncHistoryConfig;
    auto cls = add_class<H>(module, "TimeSyncHistoryConfig", kHistoryDoc, py::is_final());
    cls.def(py::init([](py::object imu, py::object checkpoints) {
                // Both capacities are converted before either is compared with zero. For (0, "x")
                // the error is therefore about checkpoint_capacity, while for (0, 0) it is about
                // imu_capacity.
                const std::uint64_t i = arg_u64(imu, "imu_capacity");
                const std::uint64_t c = arg_u64(checkpoints, "checkpoint_capacity");
                if (i == 0) throw fusion_err(FusionError::invalid_input("imu_capacity", "must be positive"));
                if (c == 0) throw fusion_err(FusionError::invalid_input("checkpoint_capacity", "must be positive"));
                return H{static_cast<std::size_t>(i), static_cast<std::size_t>(c)};
            }),
            init_doc(cls).c_str(), py::arg("imu_capacity") = 256, py::arg("checkpoint_capacity") = 64);
    cls.def_property_readonly("imu_capacity", [](const H& h) { return h.imu_capacity; },
                              "Number of recent IMU samples retained for replay.");
    cls.def_property_readonly("checkpoint_capacity", [](const H& h) { return h.checkpoint_capacity; },
                              "Number of recent filter checkpoints retained at GNSS epochs.");
}

// A single required duration, in seconds by its name. It is converted first and then left to the
// core's validate(), so the accepted range is defined there and not repeated here.
void add_velocity_matching_config(py::module_& module) {
    using V = loose::VelocityMatchingConfig;
    auto cls = add_class<V>(module, "VelocityMatchingConfig", kMatchingDoc, py::is_final());
    cls.def(py::init([](py::object max_outage) {
                const V v{f64_arg(max_outage, "max_outage_duration_s")};
                fusion_value(v.validate());
                return v;
            }),
            init_doc(cls).c_str(), py::arg("max_outage_duration_s") = required_argument());
    cls.def_property_readonly("max_outage_duration_s", [](const V& v) { return v.max_outage_duration_s; },
                              "Maximum outage interval accepted by the matcher.");
}

}  // namespace veldrian::bind::fusion
