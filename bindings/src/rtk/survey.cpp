// The reference-station survey: its result classes and the function that
// builds the survey options from Python arguments. Every result class holds
// a copy of its core value; getters hand out new objects.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <array>
#include <span>
#include <string>
#include <utility>

#include "astro/time/degrade_reason.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "marshal.hpp"
#include "rtk/options.hpp"
#include "rtk/rinex.hpp"
#include "rtk/types.hpp"
#include "sp3/sp3.hpp"
#include "spp/rinex.hpp"
#include "static_reference_station/survey.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace srs = veldrian_core::static_reference_station;
using Covariance = srs::StaticReferenceStationCovariance;
using Diagnostic = srs::StaticReferenceEpochDiagnostic;
using ModeError = srs::StaticReferenceModeError;
using Report = srs::StaticReferenceModeReport;
using CodeSolution = srs::StaticReferenceCodeSolution;
using CarrierSolution = srs::StaticReferenceCarrierSolution;
using StationSolution = srs::StaticReferenceStationSolution;
using RinexObs = veldrian_core::rinex_obs::RinexObs;

// The test is on the optional and not on its content, so an empty string stays an empty str and
// just an absent text becomes None. Wrapping both arms in py::object gives the conditional
// expression one type.
py::object optional_text(const std::optional<std::string>& text) {
    return text ? py::object(utf8_str(*text)) : py::object(py::none());
}

// Used both for ut1_degraded of a solution and for ut1_reason of a mode error, so a script can
// compare the two against the same label strings.
py::object optional_reason(const std::optional<veldrian_core::astro::time::DegradeReason>& reason) {
    if (!reason) return py::none();
    return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*reason)));
}

// The label comes from the same mode_label call that the reprs use, so the mode attribute and the
// printed form of a record agree. A changed label changes both, and with them what scripts compare
// against.
py::str mode_str(srs::StaticReferenceMode mode) { return py::str(std::string(srs::mode_label(mode))); }

// position, position_m, baseline_vector, baseline_vector_m, baseline_m,
// covariance, diagnostics and ut1_degraded of a solution record.
template <typename T>
void solution_attributes(py::class_<T>& cls) {
    // T must have position_m, baseline_vector_m, baseline_m, covariance, diagnostics and
    // ut1_degraded under these names, or the instantiation fails to compile. One stored vector is
    // offered in two forms here: the plain name goes through vec3_array for numpy arithmetic, the
    // name ending in _m through vec3_list.
    cls.def_property_readonly("position", [](const T& s) { return vec3_array(s.position_m); },
                              "Surveyed ECEF position as a numpy array, metres.");
    cls.def_property_readonly("position_m", [](const T& s) { return vec3_list(s.position_m); },
                              "Surveyed ECEF position, metres.");
    cls.def_property_readonly("baseline_vector", [](const T& s) { return vec3_array(s.baseline_vector_m); },
                              "Rover minus reference position as a numpy array, ECEF metres.");
    cls.def_property_readonly("baseline_vector_m", [](const T& s) { return vec3_list(s.baseline_vector_m); },
                              "Rover minus reference position, ECEF metres.");
    // Read from its own stored field; it is not worked out here from baseline_vector_m.
    cls.def_property_readonly("baseline_m", [](const T& s) { return s.baseline_m; }, "Baseline length, metres.");
    // The temporary copy is moved into a new Python object, so a covariance taken from a solution
    // stays valid after that solution is gone. The cast looks up the bound class at access time
    // and raises if register_covariance has not run.
    cls.def_property_readonly("covariance", [](const T& s) { return py::cast(Covariance(s.covariance)); },
                              "Position covariance.");
    // The whole vector is converted again at every access. A Python loop over
    // solution.diagnostics[i] with 1000 epochs would convert 1000 rows 1000 times, so take the
    // list into a variable first.
    cls.def_property_readonly("diagnostics", [](const T& s) { return owned_copies(s.diagnostics); },
                              "Per-epoch residual summaries.");
    // None means that the core recorded no degrade reason for this solution; the two label strings
    // tell on which side of the UT1 table the epochs fell.
    cls.def_property_readonly("ut1_degraded", [](const T& s) { return optional_reason(s.ut1_degraded); },
                              "None, \"before_coverage\" or \"after_coverage\".");
}

void register_covariance(py::module_& m) {
    auto cls = add_class<Covariance>(m, "StaticReferenceStationCovariance",
                                     "Position covariance for a static reference-station coordinate.");
    // Python code cannot build this class; in this file its instances come from the covariance
    // getter that solution_attributes adds to the three solution classes.
    no_constructor(cls);
    // Both matrices are stored in the core value and are handed over as they are; no rotation
    // between the two frames happens in these getters.
    cls.def_property_readonly("position_ecef", [](const Covariance& c) { return marshal::mat3_to_array(c.position_ecef); },
                              "ECEF position covariance, (3, 3), m².");
    cls.def_property_readonly("position_enu", [](const Covariance& c) { return marshal::mat3_to_array(c.position_enu); },
                              "East-north-up position covariance, (3, 3), m².");
    // The repr carries no numbers, so the matrices have to be read through the two properties.
    cls.def("__repr__", [](const Covariance&) { return std::string("StaticReferenceStationCovariance()"); });
}

void register_diagnostic(py::module_& m) {
    // One row type serves the code, the carrier and the station solutions. That is why it names
    // its mode and why its code and phase residuals are separate optional values.
    auto cls = add_class<Diagnostic>(m, "StaticReferenceEpochDiagnostic",
                                     "Per-epoch diagnostic row from the selected static station mode.");
    no_constructor(cls);
    cls.def_property_readonly("mode", [](const Diagnostic& d) { return mode_str(d.mode); }, "The mode string.");
    cls.def_property_readonly("epoch_index", [](const Diagnostic& d) { return d.epoch_index; },
                              "Index of the epoch within its solution.");
    // An absent value becomes None and not 0.0, so a caller has to test for None before averaging
    // over epochs. The same holds for the code and phase values below.
    cls.def_property_readonly("residual_rms_m", [](const Diagnostic& d) { return optional_float(d.residual_rms_m); },
                              "RMS of all residuals of the epoch, metres, or None.");
    cls.def_property_readonly("code_residual_rms_m",
                              [](const Diagnostic& d) { return optional_float(d.code_residual_rms_m); },
                              "RMS of the code residuals, metres, or None.");
    cls.def_property_readonly("phase_residual_rms_m",
                              [](const Diagnostic& d) { return optional_float(d.phase_residual_rms_m); },
                              "RMS of the carrier-phase residuals, metres, or None.");
    cls.def_property_readonly("used_satellites", [](const Diagnostic& d) { return str_list(d.used_satellites); },
                              "Satellites used in the epoch.");
    cls.def_property_readonly("rejected_satellite_count", [](const Diagnostic& d) { return d.rejected_satellite_count; },
                              "Satellites the code solve rejected in the epoch.");
    // Prints how many satellites were used, not their names. A first epoch of the code mode with
    // seven satellites reads StaticReferenceEpochDiagnostic(mode=code_dgnss, epoch_index=0,
    // used=7).
    cls.def("__repr__", [](const Diagnostic& d) {
        return fmt::format("StaticReferenceEpochDiagnostic(mode={}, epoch_index={}, used={})", srs::mode_label(d.mode),
                           d.epoch_index, d.used_satellites.size());
    });
}

void register_mode_error(py::module_& m) {
    // One class stands for the different failure kinds. kind and message can be read for any of
    // them, while the detail getters answer None unless the error is of the kind they ask about,
    // so Python code branches on kind and then reads the matching detail.
    auto cls = add_class<ModeError>(m, "StaticReferenceModeError",
                                    "Failure detail for one attempted static reference-station mode.");
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const ModeError& e) { return py::str(std::string(e.kind_name())); },
                              "The failure kind.");
    cls.def_property_readonly("message", [](const ModeError& e) { return utf8_str(e.message()); },
                              "The full failure text.");
    cls.def_property_readonly(
        "side",
        [](const ModeError& e) -> py::object {
            // get_if gives a pointer into the error when it holds this alternative and null
            // otherwise. The pointer is good just while e lives, so the text is copied into a
            // Python str before the getter returns. The getters for field, ut1_reason and
            // satellite_id work the same way.
            const auto* a = e.get_if<srs::mode_error::RinexAssembly>();
            return a ? py::object(py::str(std::string(a->side))) : py::object(py::none());
        },
        "\"reference\" or \"rover\" for a RINEX assembly failure, else None.");
    cls.def_property_readonly(
        "field",
        [](const ModeError& e) -> py::object {
            const auto* f = e.get_if<srs::mode_error::Frame>();
            return f ? py::object(py::str(std::string(f->field))) : py::object(py::none());
        },
        "\"position\", \"geodetic\" or \"covariance\" for a frame failure, else None.");
    // The reason is asked of the error itself and not of one alternative, so this getter needs no
    // list of the kinds that carry an underlying error.
    cls.def_property_readonly("reason", [](const ModeError& e) { return optional_text(e.reason()); },
                              "The underlying error's own text, or None.");
    cls.def_property_readonly(
        "ut1_reason",
        [](const ModeError& e) -> py::object {
            const auto* u = e.get_if<srs::mode_error::Ut1OutsideCoverage>();
            // Going through optional_reason gives the same label strings as ut1_degraded of a
            // solution, whether the UT1 gap degraded the result or stopped the mode.
            return u ? optional_reason(u->reason) : py::object(py::none());
        },
        "\"before_coverage\" or \"after_coverage\" for a UT1 refusal, else None.");
    cls.def_property_readonly(
        "satellite_id",
        [](const ModeError& e) -> py::object {
            const auto* s = e.get_if<srs::mode_error::InvalidCorrectedSatelliteId>();
            // Text that did not parse can hold anything, so it goes through utf8_str as the
            // messages do, whereas the field and side names go straight to py::str.
            return s ? py::object(utf8_str(s->satellite)) : py::object(py::none());
        },
        "The satellite text that did not parse, else None.");
    cls.def("__repr__", [](const ModeError& e) {
        return fmt::format("StaticReferenceModeError(kind={}, message={})", e.kind_name(), debug_text(e.message()));
    });
}

void register_report(py::module_& m) {
    // A returned station solution can carry a failed report beside a solved one: the solve
    // function raises when the core gives no solution at all, and the reports tell what became of
    // the single modes.
    auto cls = add_class<Report>(m, "StaticReferenceModeReport",
                                 "Per-mode attempt report for the static reference-station wrapper.");
    no_constructor(cls);
    cls.def_property_readonly("mode", [](const Report& r) { return mode_str(r.mode); }, "The mode string.");
    cls.def_property_readonly("status", [](const Report& r) { return py::str(std::string(srs::status_label(r.status))); },
                              "\"solved\" or \"failed\".");
    // The lambda has no declared return type, so both arms must already be py::object. The error
    // is copied out of the optional, and the Python object therefore does not depend on the report
    // it came from.
    cls.def_property_readonly(
        "error", [](const Report& r) { return r.error ? py::cast(ModeError(*r.error)) : py::object(py::none()); },
        "A StaticReferenceModeError, or None when the mode solved.");
    cls.def_property_readonly("used_epochs", [](const Report& r) { return r.used_epochs; }, "Epochs of the solution.");
    cls.def_property_readonly("skipped_epochs", [](const Report& r) { return r.skipped_epochs; },
                              "Epochs the carrier arc skipped.");
    cls.def_property_readonly("used_measurements", [](const Report& r) { return r.used_measurements; },
                              "Measurements of the solution.");
    // Shows mode and status but not the error, so after a status=failed the cause has to be read
    // from the error attribute.
    cls.def("__repr__", [](const Report& r) {
        return fmt::format("StaticReferenceModeReport(mode={}, status={})", srs::mode_label(r.mode),
                           srs::status_label(r.status));
    });
}

void register_code_solution(py::module_& m) {
    auto cls = add_class<CodeSolution>(m, "StaticReferenceCodeSolution",
                                       "Code-DGNSS detail from a static reference-station solve.");
    no_constructor(cls);
    // The code solution has no attributes beyond the shared set, so a new field that the code,
    // carrier and station records all have belongs in solution_attributes.
    solution_attributes(cls);
    // The baseline is shown with three decimals here but with four in the carrier and station
    // reprs: 12.34567 reads 12.346 here and 12.3457 there. The baseline_m attribute keeps the full
    // value.
    cls.def("__repr__", [](const CodeSolution& s) {
        return fmt::format("StaticReferenceCodeSolution(baseline_m={}, epochs={})", fixed(s.baseline_m, 3),
                           s.diagnostics.size());
    });
}

void register_carrier_solution(py::module_& m) {
    auto cls = add_class<CarrierSolution>(m, "StaticReferenceCarrierSolution",
                                          "Carrier RTK detail from a static reference-station solve.");
    no_constructor(cls);
    solution_attributes(cls);
    // The nested arc solution is converted anew at each access, so a script that needs several of
    // its fields does better to keep the returned object.
    cls.def_property_readonly(
        "rtk_solution", [](const CarrierSolution& s) { return static_solution_to_py(s.rtk_solution, py::none()); },
        "The whole static arc solution, float and fixed.");
    cls.def_property_readonly("integer_status", [](const CarrierSolution& s) { return integer_status_to_py(s.integer_status); },
                              "FIXED or NOT_FIXED.");
    // The reason is read from the search record deep inside the fixed solution, while
    // integer_status above is a field of the carrier solution itself. It is None when the search's
    // integers were not refused.
    cls.def_property_readonly(
        "integer_rejection",
        [](const CarrierSolution& s) { return integer_rejection_to_py(s.rtk_solution.fixed_solution.fixed.search); },
        kIntegerRejectionDoc);
    // None tells that no ratio was recorded, which a caller must keep apart from a ratio of a
    // small number.
    cls.def_property_readonly("integer_ratio", [](const CarrierSolution& s) { return optional_float(s.integer_ratio); },
                              "Ratio-test value of the integer fix, or None.");
    cls.def("__repr__", [](const CarrierSolution& s) {
        // Anything but Fixed prints as NOT_FIXED, so a further status added to the enum would show
        // up under that name until this expression is extended.
        return fmt::format("StaticReferenceCarrierSolution(baseline_m={}, integer_status={})", fixed(s.baseline_m, 4),
                           s.integer_status == srs::IntegerStatus::Fixed ? "IntegerStatus.FIXED"
                                                                         : "IntegerStatus.NOT_FIXED");
    });
}

void register_station_solution(py::module_& m) {
    auto cls = add_class<StationSolution>(m, "StaticReferenceStationSolution",
                                          "Static reference-station coordinate with covariance and mode diagnostics.");
    no_constructor(cls);
    // mode and fix_status are two core fields, both turned into text by mode_str, so they can be
    // compared as strings with the mode of a report or of a diagnostic row.
    cls.def_property_readonly("mode", [](const StationSolution& s) { return mode_str(s.mode); },
                              "\"code_dgnss\", \"carrier_float\" or \"carrier_fixed\".");
    cls.def_property_readonly("fix_status", [](const StationSolution& s) { return mode_str(s.fix_status); },
                              "The same string as `mode`.");
    // Binds the station's own top-level fields. code_solution and carrier_solution below offer the
    // same attribute names for the single modes, so one piece of Python code can read all three
    // kinds of record.
    solution_attributes(cls);
    cls.def_property_readonly("mode_reports", [](const StationSolution& s) { return owned_copies(s.mode_reports); },
                              "One report per enabled mode, code first.");
    cls.def_property_readonly(
        "code_solution",
        [](const StationSolution& s) {
            // None when the core result holds no code solution; mode_reports then helps to tell a
            // failed mode, which has a report, from one that was not enabled. The copy includes
            // the per-epoch diagnostics.
            return s.code_solution ? py::cast(CodeSolution(*s.code_solution)) : py::object(py::none());
        },
        "The code-DGNSS solution, or None.");
    cls.def_property_readonly(
        "carrier_solution",
        [](const StationSolution& s) {
            // The copy takes in the whole nested arc solution besides the diagnostics, so this
            // access costs far more than reading a number.
            return s.carrier_solution ? py::cast(CarrierSolution(*s.carrier_solution)) : py::object(py::none());
        },
        "The carrier RTK solution, or None.");
    // epochs counts the diagnostic rows of the station solution; it is not taken from used_epochs
    // of the mode reports.
    cls.def("__repr__", [](const StationSolution& s) {
        return fmt::format("StaticReferenceStationSolution(mode={}, baseline_m={}, epochs={})", srs::mode_label(s.mode),
                           fixed(s.baseline_m, 4), s.diagnostics.size());
    });
}

// The parameters are untyped objects, so pybind11 lets any value through and the conversions in
// the body choose the error and name the argument. Their order decides which argument is reported
// when several are wrong. Whatever needs Python is read first, then the core runs without the
// interpreter lock on C++ values alone.
py::object solve_static_reference_station_rinex(py::object sp3, py::object reference_obs, py::object rover_obs,
                                                py::object reference_position, py::object model,
                                                py::object arc_options, py::object preprocessing,
                                                py::object update_options, py::object float_options,
                                                py::object fixed_options, py::object residual_options,
                                                py::object initial_baseline, py::object baseline_sigma,
                                                py::object ambiguity_sigma, py::object enable_code,
                                                py::object enable_carrier, py::object with_geodetic,
                                                py::object troposphere) {
    // An argument left out arrives as the required_argument() default, so this check has to come
    // before the conversion, which would otherwise judge that placeholder as a value of the wrong
    // type.
    require_argument(sp3, "sp3");
    // The declared return type keeps this a reference to the Sp3 held by the Python object, so the
    // product is not copied. The by-value parameter sp3 holds a Python reference until the
    // function returns, which keeps the product alive while the lock is released.
    const auto& product = arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(sp3, "Sp3");
    });
    // Both receivers go through one helper, and the name passed along tells the caller which of
    // the two files was refused. Like product, these are references whose owners are the
    // function's parameters.
    const RinexObs& reference = rinex_obs_arg(reference_obs, "reference_obs");
    const RinexObs& rover = rinex_obs_arg(rover_obs, "rover_obs");
    require_argument(reference_position, "reference_position_m");
    const auto reference_position_m = arg_f64_triple(reference_position, "reference_position_m");
    check_optional<veldrian_core::rtk_filter::model::RtkMeasurementModel>(model, "model", "RtkMeasurementModel");
    const auto core_model = model_from_optional(model);
    // The carrier option objects are checked here whether or not the carrier mode is enabled, so a
    // fixed_options of the wrong type is refused even with enable_carrier_rtk=False. Their values
    // are read further down, just when the carrier config is built.
    check_optional<rinex_arc::RtkRinexArcOptions>(arc_options, "arc_options", "RtkRinexArcOptions");
    check_optional<core_arc::RtkArcPreprocessing>(preprocessing, "preprocessing", "RtkArcPreprocessing");
    check_optional<veldrian_core::rtk_filter::update::UpdateOpts>(update_options, "update_options",
                                                                  "RtkArcUpdateOptions");
    check_optional<veldrian_core::rtk_filter::float_baseline::RtkFloatOptions>(float_options, "float_options",
                                                                               "RtkFloatOptions");
    check_optional<veldrian_core::rtk_filter::fixed::RtkFixedOptions>(fixed_options, "fixed_options",
                                                                      "RtkFixedOptions");
    check_optional<veldrian_core::rtk_filter::fixed::RtkResidualValidationOptions>(
        residual_options, "residual_options", "RtkResidualValidationOptions");
    // The defaults of this triple and of the two sigmas are ordinary Python values, (0.0, 0.0,
    // 0.0) and 30.0, so a call that leaves them out takes the same path as one that gives them.
    const auto initial_baseline_m = arg_f64_triple(initial_baseline, "initial_baseline_m");
    const double baseline_prior_sigma_m = arg_f64(baseline_sigma, "baseline_prior_sigma_m");
    const double ambiguity_prior_sigma_m = arg_f64(ambiguity_sigma, "ambiguity_prior_sigma_m");
    const bool code_enabled = arg_bool(enable_code, "enable_code_dgnss");
    const bool carrier_enabled = arg_bool(enable_carrier, "enable_carrier_rtk");
    const bool apply_troposphere = arg_bool(troposphere, "apply_troposphere");

    // The two enable flags are not passed on to the core: a mode that is switched off shows there
    // as options.code or options.carrier left unset. With both off the core is still called, and
    // its answer decides what the caller sees.
    srs::StaticReferenceStationRinexOptions options;
    // This is the last of the scalar conversions, so a badly typed argument is reported before any
    // work is done on the observation files.
    options.with_geodetic = arg_bool(with_geodetic, "with_geodetic");
    if (code_enabled) {
        // The code options are derived from the rover's observations, not the reference's. If that
        // fails the call ends with a ValueError, even when the carrier mode is enabled and could
        // have been tried.
        auto defaults = veldrian_core::positioning::default_options_for(rover);
        if (!defaults) throw py::value_error(defaults.error().display());
        options.code = std::move(*defaults);
    }
    if (carrier_enabled) {
        // Built while the lock is still held, because the helpers read Python objects. The known
        // reference position is the base of the arc, and initial_baseline_m is the starting offset
        // of the rover from it.
        options.carrier = srs::StaticReferenceCarrierRinexOptions{
            rinex_arc_options_from_py(arc_options),
            static_arc_config_from_parts(reference_position_m, initial_baseline_m, {}, {}, core_model, update_options,
                                         preprocessing, float_options, fixed_options, residual_options,
                                         baseline_prior_sigma_m, ambiguity_prior_sigma_m)};
        // Set afterwards on the finished config, which the assignment above guarantees to exist.
        // The flag reaches the carrier arc alone; nothing here passes it to the code mode.
        options.carrier->config.arc.apply_troposphere = apply_troposphere;
    }
    // The lambda must touch C++ values and no py::object, since other Python threads run
    // meanwhile. What it captures by reference lives in this function's frame or in objects that
    // its parameters keep alive.
    auto solved = interruptible_without_gil([&] {
        return srs::solve_static_reference_station_rinex(product, reference, rover, reference_position_m, options);
    });
    // Raised after the lambda has returned. The ValueError carries the failure's message text, not
    // a StaticReferenceModeError object.
    if (!solved) throw py::value_error(solved.error().message());
    // solved is not used again, so the result with its per-epoch vectors is moved into the Python
    // object and not copied.
    return py::cast(std::move(*solved));
}

}  // namespace

// A class that another one hands out is registered first: covariance and diagnostic before the
// solutions, mode error before report, report before station solution. A cast to a class that is
// not registered fails when the attribute is read, not at import.
void register_survey(py::module_& m) {
    register_covariance(m);
    register_diagnostic(m);
    register_mode_error(m);
    register_report(m);
    register_code_solution(m);
    register_carrier_solution(m);
    register_station_solution(m);
    // The text up to the line with two dashes is the signature that Python's inspect reads. It is
    // written by hand, so a changed default must be changed there and in its py::arg. The py::arg
    // entries follow the order of the C++ parameters, and those after py::kw_only() cannot be
    // given by position.
    add_function(m, "solve_static_reference_station_rinex", &solve_static_reference_station_rinex,
                 "solve_static_reference_station_rinex(sp3, reference_obs, rover_obs, reference_position_m, *, "
                 "model=None, arc_options=None, preprocessing=None, update_options=None, float_options=None, "
                 "fixed_options=None, residual_options=None, initial_baseline_m=..., baseline_prior_sigma_m=30.0, "
                 "ambiguity_prior_sigma_m=30.0, enable_code_dgnss=True, enable_carrier_rtk=True, "
                 "with_geodetic=False, apply_troposphere=True)\n--\n\n"
                 "Solve one static reference-station coordinate from paired RINEX observations.\n\n"
                 "`apply_troposphere` takes the troposphere off each receiver's codes and\nphases at its own "
                 "position in the carrier solve, as `RtkArcConfig` does.",
                 py::arg("sp3") = required_argument(), py::arg("reference_obs") = required_argument(),
                 py::arg("rover_obs") = required_argument(), py::arg("reference_position_m") = required_argument(),
                 py::kw_only(), py::arg("model") = py::none(), py::arg("arc_options") = py::none(),
                 py::arg("preprocessing") = py::none(), py::arg("update_options") = py::none(),
                 py::arg("float_options") = py::none(), py::arg("fixed_options") = py::none(),
                 py::arg("residual_options") = py::none(),
                 py::arg("initial_baseline_m") = py::make_tuple(0.0, 0.0, 0.0),
                 py::arg("baseline_prior_sigma_m") = py::float_(30.0),
                 py::arg("ambiguity_prior_sigma_m") = py::float_(30.0), py::arg("enable_code_dgnss") = py::bool_(true),
                 py::arg("enable_carrier_rtk") = py::bool_(true), py::arg("with_geodetic") = py::bool_(false),
                 py::arg("apply_troposphere") = py::bool_(true));
}

}  // namespace veldrian::bind::rtk
