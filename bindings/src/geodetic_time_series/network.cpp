// Step detection and network motion field classes.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "geodetic_time_series/parts.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"

namespace veldrian::bind::geodetic_series {

namespace {

// The number has to equal the value of the matching core enumerator, because the candidate's
// heuristic getter casts that enumerator to an integer and looks it up in this class.
constexpr EnumMember kHeuristicMembers[] = {{"DETRENDED_SLIDING_MEDIAN", 0}};

// The argument is ignored because the member table has a single entry. A second member would need
// a real choice here, or it would carry this label too.
std::string_view heuristic_label(std::int64_t) { return "detrended_sliding_median"; }

// CPython reads this table until the entry with a null name, so the last row must stay last. The
// null setter in the first row makes label read-only. The table has static storage because the
// type's descriptors keep pointing into it.
PyGetSetDef kHeuristicGetSet[] = {
    {"label", &enum_label_getter<&heuristic_label>, nullptr, "Stable lowercase heuristic label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Returns the Python enum type from a function-local static cell. Registration and the candidate's
// getter both come through here, so values read from a candidate belong to the type that the
// module exports.
py::object heuristic_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "StepDetectionHeuristic",
        .doc = "Heuristic used to generate a step candidate.",
        .members = kHeuristicMembers,
        .getset = kHeuristicGetSet,
    });
}

// Registers the detection options, the heuristic enum and the candidate, which is the type
// returned in the list from detect_steps.
void add_step_classes(py::module_& module) {
    using O = gts::StepDetectionOptions;
    auto options = add_class<O>(module, "StepDetectionOptions",
                                "StepDetectionOptions(window_years=0.75, score_threshold=8.0, min_offset_m=1.0e-4, "
                                "min_samples_each_side=4, min_separation_years=0.25, midas=None)\n--\n\n"
                                "Controls for step detection.",
                                py::is_final());
    // The arguments are converted in signature order and written into a default-constructed
    // options value. The defaults appear both in the signature text and in the py::arg list, and
    // the two have to agree.
    options.def(py::init([](py::object window, py::object threshold, py::object min_offset, py::object each_side,
                            py::object separation, py::object midas) {
                    O o;
                    o.window_years = arg_f64(window, "window_years");
                    o.score_threshold = arg_f64(threshold, "score_threshold");
                    o.min_offset_m = arg_f64(min_offset, "min_offset_m");
                    // This count goes through the unsigned integer conversion, unlike the
                    // floating-point settings around it.
                    o.min_samples_each_side = arg_u64(each_side, "min_samples_each_side");
                    o.min_separation_years = arg_f64(separation, "min_separation_years");
                    // With None the midas field keeps what the default construction of the options
                    // gave it. A given MidasOptions is copied in, so the step options do not refer
                    // back to that Python object.
                    if (!midas.is_none()) {
                        o.midas = arg_convert("midas", [&] { return value_from_py<gts::MidasOptions>(midas, "MidasOptions"); });
                    }
                    return o;
                }),
                py::arg("window_years") = 0.75, py::arg("score_threshold") = 8.0, py::arg("min_offset_m") = 1.0e-4,
                py::arg("min_samples_each_side") = 4, py::arg("min_separation_years") = 0.25,
                py::arg("midas") = py::none(), init_doc(options).c_str());

    // Added between the options and the candidate, which puts the enum in the module before the
    // class whose getter returns its members.
    add_object(module, "StepDetectionHeuristic", heuristic_type());

    using C = gts::StepCandidate;
    auto candidate = add_class<C>(module, "StepCandidate", "Candidate displacement step.", py::is_final());
    // Candidates are results, so Python cannot construct one directly.
    no_constructor(candidate);
    candidate.def_property_readonly("epoch_year", [](const C& c) { return c.epoch_year; },
                                    "Candidate step epoch, years.");
    // The three components are turned into an array on reading, so the caller does not work on the
    // candidate's own storage.
    candidate.def_property_readonly(
        "offset_enu_m", [](const C& c) { return vector_array(c.offset_enu_m); },
        "Estimated ENU offset after minus before, metres.");
    candidate.def_property_readonly("score", [](const C& c) { return c.score; }, "Robust normalized offset score.");
    candidate.def_property_readonly("before_count", [](const C& c) { return c.before_count; },
                                    "Number of samples before the candidate used by the score.");
    candidate.def_property_readonly("after_count", [](const C& c) { return c.after_count; },
                                    "Number of samples after the candidate used by the score.");
    // Goes from the core enumerator to its integer and then to an instance of the Python enum,
    // which is why the member numbers on both sides must agree.
    candidate.def_property_readonly(
        "heuristic", [](const C& c) { return enum_new_instance(heuristic_type(), static_cast<std::int64_t>(c.heuristic)); },
        "Heuristic label for the diagnostic.");
}

// Registers the two inputs of network_field, the frame and the station, followed by its results,
// the station motion and the field that holds them.
void add_network_classes(py::module_& module) {
    using F = gts::NetworkFrame;
    auto frame = add_class<F>(module, "NetworkFrame",
                              "NetworkFrame(origin, remove_common_mode=False)\n--\n\n"
                              "Network field frame and filtering controls.",
                              py::is_final());
    // The braces fill the struct in field order and are evaluated left to right, so a bad origin
    // is reported before a bad remove_common_mode.
    frame.def(py::init([](py::object origin, py::object remove) {
                  return F{geodetic_arg(origin, "origin"), arg_bool(remove, "remove_common_mode")};
              }),
              py::arg("origin"), py::arg("remove_common_mode") = false, init_doc(frame).c_str());
    // The origin is turned back into a geodetic Python object on reading, the counterpart of
    // geodetic_arg in the constructor.
    frame.def_property_readonly(
        "origin", [](const F& f) { return geodetic_object(f.origin); }, "Geodetic origin defining the output ENU frame.");
    frame.def_property_readonly("remove_common_mode", [](const F& f) { return f.remove_common_mode; },
                                "Whether common-mode velocity was removed.");

    using S = gts::NetworkStation;
    auto station = add_class<S>(module, "NetworkStation",
                                "NetworkStation(id, reference, series)\n--\n\n"
                                "Station input for network field estimation.",
                                py::is_final());
    // Builds the station field by field, in signature order. The result is a self-contained value,
    // which lets network_field copy stations into its own list.
    station.def(py::init([](py::object id, py::object reference, py::object series) {
                    S s;
                    s.id = arg_str(id, "id");
                    s.reference = geodetic_arg(reference, "reference");
                    // Assigned into the station's own field, so the station does not need the
                    // Python series object to stay alive.
                    s.series = series_arg(series, "series");
                    return s;
                }),
                py::arg("id"), py::arg("reference"), py::arg("series"), init_doc(station).c_str());
    station.def_property_readonly("id", [](const S& s) { return s.id; }, "Caller-provided station identifier.");
    station.def_property_readonly(
        "reference", [](const S& s) { return geodetic_object(s.reference); }, "Station reference position.");
    // The lambda returns a value, so reading the property gives a series object of its own and not
    // a view into the station.
    station.def_property_readonly("series", [](const S& s) { return s.series; }, "Station position series.");

    using M = gts::StationMotion;
    auto motion = add_class<M>(module, "StationMotion", "One station motion in a network field.", py::is_final());
    // Motions are produced by the network estimate and reach Python through the stations list of a
    // field.
    no_constructor(motion);
    motion.def_property_readonly("id", [](const M& m) { return m.id; }, "Station identifier copied from the input.");
    // This rate and the raw rate below are separate stored fields, and neither getter computes one
    // from the other. Use the raw one to see a station's motion with the common part still in it.
    motion.def_property_readonly(
        "rate_enu_m_per_yr", [](const M& m) { return vector_array(m.rate_enu_m_per_yr); },
        "Velocity in the network frame after optional common-mode removal.");
    motion.def_property_readonly(
        "raw_rate_enu_m_per_yr", [](const M& m) { return vector_array(m.raw_rate_enu_m_per_yr); },
        "Velocity in the network frame before common-mode removal.");
    motion.def_property_readonly(
        "sigma_enu_m_per_yr", [](const M& m) { return vector_array(m.sigma_enu_m_per_yr); },
        "One-sigma uncertainty in the network frame.");
    // Refers to the station's local axes, while the rates above are in the network frame, so their
    // components are not directly comparable.
    motion.def_property_readonly("local_velocity", [](const M& m) { return m.local_velocity; },
                                 "Station-local MIDAS velocity before rotation into the network frame.");

    using MF = gts::MotionField;
    auto field = add_class<MF>(module, "MotionField", "Network motion field.", py::is_final());
    no_constructor(field);
    // Returns the frame stored with the result, so a reader can tell which origin and which filter
    // setting belong to these rates.
    field.def_property_readonly("frame", [](const MF& f) { return f.frame; }, "Output frame and filtering controls.");
    // Builds a new list of motion objects on each read. Appending to it or removing from it does
    // not change the field, and code that loops over it often does better to keep it in a
    // variable.
    field.def_property_readonly(
        "stations",
        [](const MF& f) {
            py::list out;
            // M is the alias declared for StationMotion above; the cast relies on that class being
            // registered, which happens earlier in this function.
            for (const M& m : f.stations) out.append(py::cast(m));
            return out;
        },
        "Station motions in accepted input order.");
    field.def_property_readonly(
        "common_mode_enu_m_per_yr", [](const MF& f) { return vector_array(f.common_mode_enu_m_per_yr); },
        "Unweighted mean velocity removed from station rates.");
}

}  // namespace

// The entry point that the module registration calls last of the three class groups. It puts the
// step classes into the module ahead of the network classes.
void add_step_network_classes(py::module_& module) {
    add_step_classes(module);
    add_network_classes(module);
}

}  // namespace veldrian::bind::geodetic_series
