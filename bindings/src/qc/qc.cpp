// The `qc` binding module. The observation quality-control classes are
// read-only snapshots of one report: no constructor, and every property
// read builds new objects from a copy of the stored values.
#include "qc/qc.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_conversion.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "observation_qc/observation_qc.hpp"
#include "observation_qc/report_html.hpp"
#include "observation_qc/report_json.hpp"
#include "observation_qc/report_text.hpp"
#include "registry.hpp"
#include "rinex/lint.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian::bind::qc {

namespace {

namespace oqc = veldrian_core::observation_qc;

// The numbers must equal those of `oqc::IntervalSource`, because values are cast between the two
// without a lookup. For example 2 is INFERRED here and is cast back to the core enum to get the
// label "inferred".
constexpr EnumMember kIntervalSourceMembers[] = {{"OVERRIDE", 0}, {"HEADER", 1}, {"INFERRED", 2}, {"UNRESOLVED", 3}};

// Adapter for the `label` getter: it receives the member's integer and asks the core for the name,
// so the text is not kept a second time in this binding.
std::string_view interval_source_label_of(std::int64_t v) {
    return oqc::interval_source_label(static_cast<oqc::IntervalSource>(v));
}

// The all-null last entry ends the table; CPython walks a getset array until it meets a null name.
PyGetSetDef kIntervalSourceGetSet[] = {
    {"label", &enum_label_getter<&interval_source_label_of>, nullptr,
     "Lower-case name: \"override\", \"header\", \"inferred\" or \"unresolved\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is static, so the class added to the module and the class behind `interval_source`
// values come from the same place. With a separate class for each, identity and `isinstance`
// checks in Python would fail.
py::object interval_source_type() {
    static EnumClassCell cell;
    return cell.get({.name = "IntervalSource",
                     .doc = "Source of the interval used by observation QC gap detection.",
                     .members = kIntervalSourceMembers,
                     .getset = kIntervalSourceGetSet});
}

// Tests whether a value is present, not whether it is non-zero: a stored 0.0 stays 0.0 in Python,
// and an empty optional becomes None.
py::object opt_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// The same for optional structs. `T` must already be registered with pybind11 when the property is
// read, otherwise the cast raises. The result is a copy, independent of the object it was read
// from.
template <class T>
py::object opt_obj(const std::optional<T>& v) {
    return v ? py::cast(*v) : py::none();
}

py::str token(const veldrian_core::id::GnssSatelliteId& id) { return utf8_str(id.token()); }

// Names used in the `__repr__` of a finding; the `severity` property returns an enum member
// instead. The final return covers a value outside the four enumerators.
std::string_view severity_name(veldrian_core::rinex_qc::Severity s) {
    switch (s) {
        case veldrian_core::rinex_qc::Severity::Fatal: return "Fatal";
        case veldrian_core::rinex_qc::Severity::Error: return "Error";
        case veldrian_core::rinex_qc::Severity::Warning: return "Warning";
        case veldrian_core::rinex_qc::Severity::Info: return "Info";
    }
    return "Info";
}

// Common start of the result classes below. Without a constructor, instances reach Python only
// through casts on the C++ side, so the fields can't be filled with inconsistent numbers from
// Python.
template <class T>
py::class_<T> read_only_class(py::module_& module, const char* name, const char* doc) {
    auto cls = add_class<T>(module, name, doc);
    no_constructor(cls);
    return cls;
}

void add_ssi_histogram(py::module_& m) {
    using T = oqc::SsiHistogram;
    auto cls = read_only_class<T>(m, "SsiHistogram", "RINEX SSI digit histogram.");
    // The list position is the bin number, so the order of `h.counts` must be kept. Digits 9 and
    // above share the last bin, and bin 0 mixes digit 0 with values that had no digit, so neither
    // can be read as a count of one exact digit.
    cls.def_property_readonly(
        "counts",
        [](const T& h) {
            py::list out;
            for (const std::uint64_t c : h.counts) out.append(py::int_(c));
            return out;
        },
        "Ten counts: bin k for SSI digit k; bin 0 also for values without an SSI digit, bin 9 for digits 9 and above.");
}

void add_snr_stats(py::module_& m) {
    using T = oqc::SnrStats;
    auto cls = read_only_class<T>(m, "SnrStats", "Raw S-code signal-strength statistics.");
    cls.def_property_readonly("n", [](const T& s) { return s.n; }, "Number of SNR values.");
    cls.def_property_readonly("mean", [](const T& s) { return s.mean; }, "Mean, in the unit of the S observations.");
    cls.def_property_readonly("min", [](const T& s) { return s.min; }, "Smallest value.");
    cls.def_property_readonly("max", [](const T& s) { return s.max; }, "Largest value.");
    // A sample deviation divides by n - 1, which is zero for one value, hence the optional. Two
    // values, 40 and 44, have mean 42 and deviation sqrt((4 + 4) / 1), about 2.83.
    cls.def_property_readonly("std", [](const T& s) { return opt_f64(s.std); },
                              "Sample standard deviation; None for a single value.");
}

// Both bounding epochs are present in the file; the gap lies between them. With a nominal interval
// of 30 s, epochs at 0 s and 120 s give an `observed_delta_s` of 120, and the epochs at 30, 60 and
// 90 s are the absent ones.
void add_data_gap(py::module_& m) {
    using T = oqc::ObservationDataGap;
    auto cls = read_only_class<T>(m, "ObservationDataGap", "One detected observation data gap.");
    cls.def_property_readonly("start_epoch", [](const T& g) { return py::cast(g.start_epoch); }, "Epoch before the gap.");
    cls.def_property_readonly("end_epoch", [](const T& g) { return py::cast(g.end_epoch); }, "Epoch after the gap.");
    cls.def_property_readonly("nominal_interval_s", [](const T& g) { return g.nominal_interval_s; },
                              "Interval the gap was judged against, seconds.");
    cls.def_property_readonly("observed_delta_s", [](const T& g) { return g.observed_delta_s; },
                              "end_epoch minus start_epoch, seconds.");
    cls.def_property_readonly("missing_epochs", [](const T& g) { return g.missing_epochs; }, "Epochs missing in the gap.");
}

void add_satellite_observation(py::module_& m) {
    using T = oqc::SatelliteObservationQc;
    auto cls = read_only_class<T>(m, "SatelliteObservationQc", "Per-satellite observation QC counts.");
    // Satellites are exposed as token text here and in the other per-satellite classes, while
    // systems are exposed as enum members through `gnss_system_to_py`. The two kinds of key are
    // not interchangeable in Python.
    cls.def_property_readonly("satellite", [](const T& s) { return token(s.satellite); }, "The satellite, text form.");
    cls.def_property_readonly("epochs_with_observations", [](const T& s) { return s.epochs_with_observations; },
                              "Observation epochs in which the satellite had a value.");
    cls.def_property_readonly("value_observations", [](const T& s) { return s.value_observations; },
                              "Values present.");
}

// Properties shared by the per-satellite and per-system signal classes. It works on any `T` with
// these four fields, and a property added here appears on both classes.
template <class T>
void signal_properties(py::class_<T>& cls) {
    cls.def_property_readonly("code", [](const T& s) { return utf8_str(s.code); }, "RINEX observation code.");
    cls.def_property_readonly("value_observations", [](const T& s) { return s.value_observations; }, "Values present.");
    // `snr` and `ssi` are independent optionals: one can be None while the other is set, so each
    // needs its own check in Python.
    cls.def_property_readonly("snr", [](const T& s) { return opt_obj(s.snr); },
                              "SNR statistics for S codes with at least one value, else None.");
    cls.def_property_readonly("ssi", [](const T& s) { return opt_obj(s.ssi); },
                              "SSI histogram when any bin is non-zero, else None.");
}

void add_satellite_signal(py::module_& m) {
    using T = oqc::SatelliteSignalQc;
    auto cls = read_only_class<T>(m, "SatelliteSignalQc", "Per-satellite, per-code observation QC counts.");
    cls.def_property_readonly("satellite", [](const T& s) { return token(s.satellite); }, "The satellite, text form.");
    signal_properties(cls);
}

void add_system_signal(py::module_& m) {
    using T = oqc::SystemSignalQc;
    auto cls = read_only_class<T>(m, "SystemSignalQc", "Per-system, per-code observation QC counts.");
    cls.def_property_readonly("system", [](const T& s) { return gnss_system_to_py(s.system); }, "The system.");
    signal_properties(cls);
}

void add_clock_jump(py::module_& m) {
    using T = oqc::ClockJump;
    auto cls = read_only_class<T>(m, "ClockJump", "One detected receiver-clock jump.");
    // This index counts every epoch record, while `ObservationQcNote.epoch_index` counts
    // observation epochs. If the file starts with one event record, the first observation epoch is
    // 1 here and 0 in a note, so the two must not be compared directly.
    cls.def_property_readonly("epoch_index", [](const T& j) { return j.epoch_index; },
                              "Index of the epoch in the file's epoch list, every record counted.");
    cls.def_property_readonly("epoch", [](const T& j) { return py::cast(j.epoch); }, "Epoch after the clock step.");
    // The drift is taken out before the value is stored: a step of 0.0010 s over which the clock
    // drifted 0.0001 s is given as 0.0009 s. The sign tells the direction of the jump.
    cls.def_property_readonly("delta_s", [](const T& j) { return j.delta_s; },
                              "The clock step less the drift over it, seconds, signed.");
}

// Used for both satellites and systems, where `rms_m` is formed differently; see the system class
// before comparing the two.
void add_mp_stats(py::module_& m) {
    using T = oqc::MpStats;
    auto cls = read_only_class<T>(m, "MpStats", "RMS statistics for one multipath series.");
    cls.def_property_readonly("n", [](const T& s) { return s.n; }, "Samples.");
    cls.def_property_readonly("rms_m", [](const T& s) { return s.rms_m; }, "Root mean square, metres.");
}

void add_satellite_multipath(py::module_& m) {
    using T = oqc::SatelliteMultipathQc;
    auto cls = read_only_class<T>(m, "SatelliteMultipathQc", "Per-satellite MP1/MP2 multipath RMS.");
    cls.def_property_readonly("satellite", [](const T& s) { return token(s.satellite); }, "The satellite, text form.");
    cls.def_property_readonly("mp1", [](const T& s) { return opt_obj(s.mp1); }, "MP1 statistics, or None.");
    cls.def_property_readonly("mp2", [](const T& s) { return opt_obj(s.mp2); }, "MP2 statistics, or None.");
}

void add_system_multipath(py::module_& m) {
    using T = oqc::SystemMultipathQc;
    auto cls = read_only_class<T>(m, "SystemMultipathQc", "Per-system MP1/MP2 multipath RMS.");
    cls.def_property_readonly("system", [](const T& s) { return gnss_system_to_py(s.system); }, "The system.");
    // A system's RMS is not weighted by samples. Satellites with 0.30 m over 100 samples and 0.50
    // m over 10 give (0.30 + 0.50) / 2 = 0.40 m with n = 110. A third satellite with one sample
    // raises n to 111 and leaves the RMS at 0.40 m.
    cls.def_property_readonly("mp1", [](const T& s) { return opt_obj(s.mp1); },
                              "MP1 statistics: all samples, and the mean of the RMS of the satellites with more "
                              "than one sample; or None.");
    cls.def_property_readonly("mp2", [](const T& s) { return opt_obj(s.mp2); }, "MP2 statistics, as for mp1.");
}

void add_multipath_report(py::module_& m) {
    using T = oqc::MultipathReport;
    auto cls = read_only_class<T>(m, "MultipathReport", "MP1/MP2 multipath RMS report.");
    // `owned_copies` hands out copies, so an element taken from the list stays usable after the
    // report itself is gone.
    cls.def_property_readonly("systems", [](const T& r) { return owned_copies(r.systems); }, "Per system.");
    cls.def_property_readonly("satellites", [](const T& r) { return owned_copies(r.satellites); }, "Per satellite.");
}

void add_system_cycle_slips(py::module_& m) {
    using T = oqc::SystemCycleSlipQc;
    auto cls = read_only_class<T>(m, "SystemCycleSlipQc", "Per-constellation cycle-slip counts.");
    cls.def_property_readonly("system", [](const T& s) { return gnss_system_to_py(s.system); }, "The system.");
    cls.def_property_readonly("observations", [](const T& s) { return s.observations; },
                              "Dual-frequency observations examined.");
    cls.def_property_readonly("slips", [](const T& s) { return s.slips; }, "Slips flagged.");
    // No slip would mean a division by zero, so the ratio is absent then; treat None as "no
    // slips", not as a poor result. 1200 observations with 4 slips give 300.
    cls.def_property_readonly("observations_per_slip", [](const T& s) { return opt_f64(s.observations_per_slip); },
                              "observations divided by slips; None when there is no slip.");
}

void add_cycle_slips(py::module_& m) {
    using T = oqc::CycleSlipQc;
    auto cls = read_only_class<T>(m, "CycleSlipQc", "Aggregate dual-frequency cycle-slip counts.");
    cls.def_property_readonly("observations", [](const T& s) { return s.observations; },
                              "Dual-frequency observations examined, all systems.");
    cls.def_property_readonly("total_slips", [](const T& s) { return s.total_slips; }, "Slips flagged, all systems.");
    // Formed from the totals, not by averaging the systems. Systems with 1000 observations and 1
    // slip, and 500 and 4, give 1500 / 5 = 300, whereas the mean of their own ratios would be
    // 562.5.
    cls.def_property_readonly("observations_per_slip", [](const T& s) { return opt_f64(s.observations_per_slip); },
                              "observations divided by total_slips; None when there is no slip.");
    cls.def_property_readonly("by_system", [](const T& s) { return owned_copies(s.by_system); }, "Per system.");
}

void add_finding(py::module_& m) {
    using T = oqc::ObservationQcFinding;
    auto cls = read_only_class<T>(m, "ObservationQcFinding",
                                  "Compact RINEX lint finding retained by an observation QC report.");
    cls.def_property_readonly("code", [](const T& f) { return utf8_str(f.code); }, "Finding code such as \"OBS-H01\".");
    // Builds a member of the enum class that the RINEX lint binding uses, so findings from both
    // places compare alike. The core severity is cast to its integer, which must match the values
    // of that Python enum.
    cls.def_property_readonly(
        "severity",
        [](const T& f) { return enum_new_instance(rinex_lint_severity_type(), static_cast<std::int64_t>(f.severity)); },
        "Severity of the finding.");
    cls.def_property_readonly("spec_ref", [](const T& f) { return utf8_str(f.spec_ref); },
                              "Reference into the RINEX specification.");
    cls.def("__repr__", [](const T& f) {
        return utf8_str("ObservationQcFinding(code=" + f.code + ", severity=" + std::string(severity_name(f.severity)) +
                        ")");
    });
}

void add_note(py::module_& m) {
    using T = oqc::ObservationQcNote;
    auto cls = read_only_class<T>(m, "ObservationQcNote", "Non-fatal observation QC note.");
    cls.def_property_readonly("kind", [](const T& n) { return utf8_str(oqc::note_kind_label(n.kind)); },
                              "\"non_monotonic_epoch\", \"interval_unresolved\" or \"event_header_records_unread\".");
    cls.def_property_readonly(
        "epoch_index",
        [](const T& n) -> py::object {
            // The index has a meaning for one kind only. For the others None is returned, so that
            // whatever number the field holds is not mistaken for an epoch.
            if (n.kind != T::Kind::NonMonotonicEpoch) return py::none();
            return py::int_(n.epoch_index);
        },
        "Observation-epoch index of a non-monotonic epoch; None for the other kinds.");
    cls.def("__repr__", [](const T& n) {
        std::string text = "ObservationQcNote(kind=\"" + std::string(oqc::note_kind_label(n.kind)) + "\"";
        // Applies the same condition as the property, so the text shows an index exactly when
        // `epoch_index` is not None: `ObservationQcNote(kind="non_monotonic_epoch",
        // epoch_index=7)`.
        if (n.kind == T::Kind::NonMonotonicEpoch) text += ", epoch_index=" + std::to_string(n.epoch_index);
        return utf8_str(text + ")");
    });
}

// Registers the top-level result, which holds the other classes as fields and lists. Each list or
// struct property copies on every read, so `r.satellites is r.satellites` is False, and edits to a
// returned list don't reach the report or its rendered forms.
void add_report(py::module_& m) {
    using T = oqc::ObservationQcReport;
    auto cls = read_only_class<T>(m, "ObservationQcReport", "Aggregate RINEX observation QC report.");
    cls.def_property_readonly("total_epoch_records", [](const T& r) { return r.total_epoch_records; },
                              "Every epoch record of the file.");
    cls.def_property_readonly("observation_epochs", [](const T& r) { return r.observation_epochs; },
                              "Epochs of flag 0 or 1 with an epoch time.");
    cls.def_property_readonly("event_records", [](const T& r) { return r.event_records; }, "Records of flag 2 to 6.");
    // A subset of `observation_epochs`, not a further category; adding the two would count these
    // epochs twice.
    cls.def_property_readonly("power_failure_epochs", [](const T& r) { return r.power_failure_epochs; },
                              "Observation epochs of flag 1.");
    cls.def_property_readonly("skipped_records", [](const T& r) { return r.skipped_records; },
                              "Records the reader passed over.");
    // Read together with `interval_source`: None means that no interval could be settled, while
    // the source tells whether a given number was supplied by the caller, read from the header or
    // inferred.
    cls.def_property_readonly("interval_s", [](const T& r) { return opt_f64(r.interval_s); },
                              "Nominal interval, seconds, or None.");
    cls.def_property_readonly(
        "interval_source",
        [](const T& r) {
            return enum_new_instance(interval_source_type(), static_cast<std::int64_t>(r.interval_source));
        },
        "Where interval_s came from.");
    cls.def_property_readonly("missing_epochs", [](const T& r) { return r.missing_epochs; },
                              "Total epochs missing in the data gaps.");
    cls.def_property_readonly("data_gaps", [](const T& r) { return owned_copies(r.data_gaps); }, "Whole-file gaps.");
    cls.def_property_readonly("clock_jumps", [](const T& r) { return owned_copies(r.clock_jumps); },
                              "Receiver clock jumps.");
    // `cycle_slips` and `multipath` are plain structs, not optionals, so they are never None; a
    // file without usable data shows up in their counts and lists instead.
    cls.def_property_readonly("cycle_slips", [](const T& r) { return py::cast(r.cycle_slips); },
                              "Cycle-slip summary.");
    cls.def_property_readonly("multipath", [](const T& r) { return py::cast(r.multipath); }, "MP1/MP2 statistics.");
    cls.def_property_readonly("satellites", [](const T& r) { return owned_copies(r.satellites); }, "Per-satellite counts.");
    cls.def_property_readonly("satellite_signals", [](const T& r) { return owned_copies(r.satellite_signals); },
                              "Per satellite and code.");
    cls.def_property_readonly("system_signals", [](const T& r) { return owned_copies(r.system_signals); },
                              "Per system and code.");
    cls.def_property_readonly("lint_findings", [](const T& r) { return owned_copies(r.lint_findings); }, "Lint findings.");
    cls.def_property_readonly("notes", [](const T& r) { return owned_copies(r.notes); }, "Non-fatal notes.");
    // The three renderers are methods, not properties, because each call produces the whole text
    // anew from the C++ report. They work on the stored values, so nothing that Python did to
    // earlier copies shows in the output.
    cls.def("to_json", [](const T& r) { return utf8_str(oqc::report_json(r)); },
            "to_json($self)\n--\n\nThe report as compact JSON text.");
    cls.def("render_text", [](const T& r) { return utf8_str(oqc::render_text(r)); },
            "render_text($self)\n--\n\nThe fixed-layout plain-text summary.");
    cls.def("render_html", [](const T& r) { return utf8_str(oqc::render_html(r)); },
            "render_html($self)\n--\n\nThe self-contained HTML page, on one line.");
    cls.def("__repr__", [](const T& r) {
        return utf8_str("ObservationQcReport(observation_epochs=" + std::to_string(r.observation_epochs) +
                        ", satellites=" + std::to_string(r.satellites.size()) + ")");
    });
}

// Takes plain objects, not typed parameters, so that the argument readers do the conversion and
// can name the argument at fault. They run in signature order: `obs`, then `interval_override_s`,
// then `gap_factor`.
py::object observation_qc(py::object obs, py::object interval_override_s, py::object gap_factor) {
    // The lambda returns a pointer so that the observation data is not copied. The reference stays
    // valid because `obs`, held by value for the whole call, keeps the Python object alive even
    // while the interpreter lock is released.
    const auto& product = *arg_convert("obs", [&] {
        return &value_from_py<veldrian_core::rinex_obs::RinexObs>(obs, "RinexObs");
    });
    oqc::ObservationQcOptions options;
    // None stays an empty optional and is not turned into 0.0, so the core can tell "no override"
    // from a given number.
    options.interval_override_s =
        arg_optional(interval_override_s, [](py::handle h) { return arg_f64(h, "interval_override_s"); });
    options.gap_factor = arg_f64(gap_factor, "gap_factor");
    // Half a millisecond, the distance light covers in about 150 km. It is set here and is not an
    // argument, so Python callers can't tune the clock-jump detection.
    options.clock_jump_threshold_s = 0.0005;
    // Seconds for a day of 1 Hz observations: without the interpreter lock,
    // and Ctrl-C stops it.
    auto report = interruptible_without_gil([&] { return oqc::observation_qc_with_options(product, options); });
    // The lock is held again at this point, which raising a Python exception requires. The core
    // error is reduced to its message, so Python sees a `ValueError` without further attributes.
    if (!report) throw py::value_error(std::string(oqc::observation_qc_error_message(report.error())));
    // Moving the report into the Python object avoids copying its lists of satellites, signals and
    // gaps.
    return py::cast(std::move(*report));
}

}  // namespace

// Adds the classes with the parts ahead of the classes that hold them, ending with the report. A
// new result struct needs its own line here; without it, reading a property that casts the struct
// raises in Python.
void add_observation_qc_classes(py::module_& module) {
    add_object(module, "IntervalSource", interval_source_type());
    add_ssi_histogram(module);
    add_snr_stats(module);
    add_data_gap(module);
    add_satellite_observation(module);
    add_satellite_signal(module);
    add_system_signal(module);
    add_clock_jump(module);
    add_mp_stats(module);
    add_satellite_multipath(module);
    add_system_multipath(module);
    add_multipath_report(module);
    add_system_cycle_slips(module);
    add_cycle_slips(module);
    add_finding(module);
    add_note(module);
    add_report(module);
}

// The default gap factor stands twice, in the signature text and in `py::arg`; the latter takes
// effect, so change both together.
void add_observation_qc_function(py::module_& module) {
    add_function(module, "observation_qc", &observation_qc,
                 "observation_qc(obs, interval_override_s=None, gap_factor=1.5)\n--\n\n"
                 "Run RINEX observation quality-control rollups.",
                 py::arg("obs"), py::arg("interval_override_s") = py::none(), py::arg("gap_factor") = 1.5);
}

}  // namespace veldrian::bind::qc

namespace veldrian::bind {

// Classes first (the RAIM and FDE ones ahead of the observation-QC ones),
// then the functions, observation_qc last of all.
void register_qc(py::module_& module) {
    // Registering the result classes ahead of the functions means that no function can be called
    // from the module before pybind11 knows how to convert what it returns.
    qc::add_raim_fde_classes(module);
    qc::add_observation_qc_classes(module);
    qc::add_raim_fde_functions(module);
    qc::add_observation_qc_function(module);
}

}  // namespace veldrian::bind
