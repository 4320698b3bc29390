// The SSR report classes of the PPP solutions: why an observation was left
// out for an unresolved bias, how biases were applied to it, and the query
// of each signal's bias.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "astro/time/degrade_reason.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "error_conversion.hpp"
#include "ppp/classes.hpp"

namespace veldrian::bind::ppp_py {

namespace {

namespace ssr = veldrian_core::ssr;
using Failure = ppp::SsrTransmitTimeFailure;
using Application = ppp::SsrObsApplicationReport;
using Exclusion = ppp::SsrBiasExclusion;

// Indexed by the numeric value of ssr::SsrBiasStatus, so the entries must stand in the order of
// the enumerators: value 0 gives `available` and value 4 gives `expired`. The lookup is a plain
// array access, so a new status needs its entry here and in kBiasStatusNames at the same position.
// These snake case words are what Python callers see and compare against.
constexpr std::string_view kBiasStatusLabels[] = {"available",     "missing",       "unavailable",
                                                  "not_yet_valid", "expired",       "excluded",
                                                  "invalid_epoch", "phase_discontinuity_needs_reset",
                                                  "unknown_signal"};
// The same nine states in the same order as kBiasStatusLabels, spelled as in the `Debug` text.
// common_query_fields uses this table, while the `status` properties use the snake case one, so
// one status can appear as `NotYetValid` in `query` and as `not_yet_valid` in `status`.
constexpr std::string_view kBiasStatusNames[] = {"Available",     "Missing",       "Unavailable",
                                                 "NotYetValid",   "Expired",       "Excluded",
                                                 "InvalidEpoch",  "PhaseDiscontinuityNeedsReset",
                                                 "UnknownSignal"};
// Indexed by the numeric value of SsrIfCombinationStatus::kind for both the code and the phase
// combination. Fifteen entries cover the values 0 to 14, from `applied` to `ut1_outside_coverage`,
// and an entry inserted in the middle shifts the label of each kind after it.
constexpr std::string_view kCombinationLabels[] = {"applied",
                                                   "opted_out",
                                                   "signal_unavailable",
                                                   "invalid_frequencies",
                                                   "observation_signals_unknown",
                                                   "carrier_unresolved",
                                                   "observation_frequency_mismatch",
                                                   "incompatible_source_or_solution",
                                                   "incompatible_iod",
                                                   "orbit_clock_solution_unavailable",
                                                   "orbit_clock_solution_mismatch",
                                                   "satellite_excluded",
                                                   "transmit_time_unavailable",
                                                   "phase_discontinuity_needs_reset",
                                                   "ut1_outside_coverage"};
// Indexed by the active alternative of the variant in Failure::value, so the order must follow the
// variant's list of types. The property getters pick alternatives by type with get_if and do not
// depend on this order, so a reordered variant would change `kind` but leave the other properties
// right.
constexpr std::string_view kFailureKinds[] = {"source_without_ssr_corrections", "transmit_time_unavailable",
                                              "orbit_clock_solution", "bias_record", "source"};
// Indexed by the active alternative of a query's `details`. The code and the phase query_debug
// share this table, so the alternatives behind both result types must agree with this order. Only
// the name of the alternative is printed, without the data it carries.
constexpr std::string_view kDetailNames[] = {"Available",
                                             "NoRecord",
                                             "TransmittedUnavailable",
                                             "ConversionUnavailable",
                                             "EpochBeforeReference",
                                             "EpochExpired",
                                             "ExcludedByDoNotUse",
                                             "InvalidEpoch",
                                             "PhaseDiscontinuity",
                                             "UnknownSignal"};

// Returns an owned string, which lets SignalReport store it and the failure's `status` property
// hand it to Python. Both places therefore use the same words for the same status.
std::string bias_status_label(ssr::SsrBiasStatus s) { return std::string(kBiasStatusLabels[static_cast<std::size_t>(s)]); }

py::object optional_float(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// Casting from a const reference makes pybind11 copy the solution, so the Python object does not
// depend on the lifetime of the report it was read from. SsrSolution must be registered with
// pybind11 by the time a set value is read, or the cast raises.
py::object optional_solution(const std::optional<ssr::SsrSolution>& s) { return s ? py::cast(*s) : py::object(py::none()); }

std::string debug_opt_float(const std::optional<double>& v) { return debug_optional(v, debug_float); }

// One signal's query, rendered once.
struct SignalReport {
    // The fields are owned copies, so a report stays valid after the observation row it was made
    // from is gone.
    std::uint64_t epoch_index = 0;
    std::string satellite_id;
    std::string ambiguity_id;
    // The signal the record asked for, kept apart from `query_signal`, which is taken from the
    // query result. The two come from different members of the record, so neither should be
    // derived from the other.
    std::string signal;
    std::string query_signal;
    std::optional<std::string> source_signal;
    std::string status;
    std::optional<double> bias_m;
    // Filled for phase records only. signal_report leaves it empty for a code record, so None here
    // can mean either a code query or a phase query without a value in cycles.
    std::optional<double> bias_cycles;
    std::optional<ssr::SsrSolution> solution;
    std::optional<std::uint8_t> iod_ssr;
    std::optional<double> ref_epoch_j2000_s;
    // Text rendered by query_debug when the report is built. It is the one place where the
    // lifetime, the details and the continuity state survive, as they have no fields of their own
    // here.
    std::string query;
};

// The leading fields shared by the code and the phase result. They are split from
// tail_query_fields because the phase text puts `bias_cycles` between the two groups. Both
// templates rely on the two result types having members of the same names.
template <typename Result>
std::string common_query_fields(const Result& q) {
    return fmt::format("sat: {}, signal: {}, source_signal: {}, status: {}, bias_m: {}", q.sat.debug(), q.signal.debug(),
                       debug_optional(q.source_signal, [](const ssr::signal::SsrRawSignal& r) { return r.debug(); }),
                       kBiasStatusNames[static_cast<std::size_t>(q.status)], debug_opt_float(q.bias_m));
}

// The trailing fields shared by both result types. For the lifetime just its presence is shown, as
// `Some(..)` or `None`, so two queries with different lifetimes can render the same text.
template <typename Result>
std::string tail_query_fields(const Result& q) {
    return fmt::format("solution: {}, iod_ssr: {}, ref_epoch_j2000_s: {}, lifetime: {}",
                       debug_optional(q.solution, [](const ssr::SsrSolution& s) { return s.debug(); }),
                       debug_optional(q.iod_ssr, [](std::uint8_t v) { return std::to_string(v); }),
                       debug_opt_float(q.ref_epoch_j2000_s), q.lifetime ? "Some(..)" : "None");
}

// One of two overloads; signal_report picks between them through the static type of the record's
// query. The doubled braces in the format string are fmt escapes and print as single ones.
std::string query_debug(const ssr::SsrCodeBiasQueryResult& q) {
    return fmt::format("SsrCodeBiasQueryResult {{ {}, {}, details: {} }}", common_query_fields(q), tail_query_fields(q),
                       kDetailNames[q.details.index()]);
}

// The phase overload adds `bias_cycles` in the middle and the continuity fields before `details`.
// The token, the indicator and the discontinuity details are reduced to `Some(..)` or `None`, so
// the text tells whether they are set but not their values.
std::string query_debug(const ssr::SsrPhaseBiasQueryResult& q) {
    return fmt::format("SsrPhaseBiasQueryResult {{ {}, bias_cycles: {}, {}, continuity_token: {}, "
                       "discontinuity_indicator: {}, discontinuity_details: {}, details: {} }}",
                       common_query_fields(q), debug_opt_float(q.bias_cycles), tail_query_fields(q),
                       q.continuity_token ? "Some(..)" : "None", q.discontinuity_indicator ? "Some(..)" : "None",
                       q.discontinuity_details ? "Some(..)" : "None", kDetailNames[q.details.index()]);
}

// Flattens a code or a phase record into the one SignalReport type, so that Python sees a single
// class for both. The record types need the same member names, apart from `bias_cycles`.
template <typename Record>
SignalReport signal_report(const Record& r) {
    SignalReport s;
    s.epoch_index = r.epoch_index;
    s.satellite_id = r.satellite.token();
    s.ambiguity_id = r.ambiguity_id.text;
    s.signal = r.signal.text();
    s.query_signal = r.query.signal.text();
    // A query without a source signal leaves the field empty, which the `source_signal` property
    // turns into None. The optional must be tested before text() is called on its content.
    if (r.query.source_signal) s.source_signal = r.query.source_signal->text();
    s.status = bias_status_label(r.query.status);
    s.bias_m = r.query.bias_m;
    // The test is made at compile time: for a code record the statement is discarded, so the code
    // query result does not need a `bias_cycles` member. A plain `if` would have to compile for
    // both types.
    if constexpr (std::is_same_v<Record, ppp::SsrPhaseSignalApplication>) s.bias_cycles = r.query.bias_cycles;
    s.solution = r.query.solution;
    s.iod_ssr = r.query.iod_ssr;
    s.ref_epoch_j2000_s = r.query.ref_epoch_j2000_s;
    s.query = query_debug(r.query);
    return s;
}

// Builds the report when the property is read, not when the application row is made. Each read
// gives a new Python object, so reading `code1_report` twice yields two separate reports with
// equal content. An empty optional gives None.
template <typename Record>
py::object report_to_py(const std::optional<Record>& r) {
    return r ? py::cast(signal_report(*r)) : py::object(py::none());
}

// The reason is read after is_ut1() has confirmed that the status is the UT1 one; for any other
// status the result is None. Code that tests this property for None can thus tell whether UT1
// coverage was the cause.
py::object ut1_reason(const ppp::SsrIfCombinationStatus& s) {
    if (!s.is_ut1()) return py::none();
    return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(s.ut1_reason)));
}

// Serves both the code and the phase status, which share one type, and feeds the properties as
// well as the `__repr__` of PppSsrObservationApplication.
std::string combination_label(const ppp::SsrIfCombinationStatus& s) {
    return std::string(kCombinationLabels[static_cast<std::size_t>(s.kind)]);
}

}  // namespace

// Registers four classes that refer to each other: an exclusion hands out a failure and an
// application, and an application hands out signal reports. The casts run when a property is read,
// so the order of the blocks below is free, but all four classes must be registered before Python
// reads such a property.
void add_ssr_report_classes(py::module_& m) {
    auto failure = add_class<Failure>(m, "PppSsrTransmitTimeFailure",
                                      "Why the SSR/HAS biases recorded for an observation do not hold at its\n"
                                      "transmission time.");
    no_constructor(failure);
    namespace tf = ppp::transmit_failure;
    // The properties project a variant onto flat attributes. Each getter asks for the alternatives
    // that carry its value and returns None for the others, so reading an attribute that does not
    // belong to the current `kind` gives None and not an error.
    failure
        .def_property_readonly(
            "kind", [](const Failure& f) { return std::string(kFailureKinds[f.value.index()]); },
            "`source_without_ssr_corrections`, `transmit_time_unavailable`,\n`orbit_clock_solution`, `bias_record` or "
            "`source`.")
        .def_property_readonly(
            "transmit_time_j2000_s",
            [](const Failure& f) -> py::object {
                // Three alternatives state a time and each holds its own copy, so each is tried in
                // turn. At most one get_if can succeed, so their order does not matter. The
                // remaining two kinds, `source_without_ssr_corrections` and
                // `transmit_time_unavailable`, fall through to None.
                if (auto* o = std::get_if<tf::OrbitClockSolution>(&f.value)) return py::float_(o->transmit_time_j2000_s);
                if (auto* b = std::get_if<tf::BiasRecord>(&f.value)) return py::float_(b->transmit_time_j2000_s);
                if (auto* s = std::get_if<tf::Source>(&f.value)) return py::float_(s->transmit_time_j2000_s);
                return py::none();
            },
            "Transmission time, seconds since J2000, where the failure states one.")
        .def_property_readonly(
            "applied_solution",
            [](const Failure& f) -> py::object {
                // None has two meanings here: the failure is of another kind, or it is this kind
                // and the source applies no solution. A caller has to look at `kind` to tell them
                // apart.
                if (auto* o = std::get_if<tf::OrbitClockSolution>(&f.value)) return optional_solution(o->applied);
                return py::none();
            },
            "The orbit and clock solution the source applies at the transmission\ntime, for `orbit_clock_solution`; "
            "`None` there when it applies none.")
        .def_property_readonly(
            "signal",
            [](const Failure& f) -> py::object {
                if (auto* b = std::get_if<tf::BiasRecord>(&f.value)) return py::str(b->signal.text());
                return py::none();
            },
            "Signal of the record, for `bias_record`.")
        .def_property_readonly(
            "status",
            [](const Failure& f) -> py::object {
                // Uses the same label table as PppSsrSignalReport.status, so the two attributes
                // can be compared directly.
                if (auto* b = std::get_if<tf::BiasRecord>(&f.value)) return py::str(bias_status_label(b->status));
                return py::none();
            },
            "Status of the query for that signal at the transmission time, for\n`bias_record`.")
        .def_property_readonly(
            "error",
            [](const Failure& f) -> py::object {
                // This is the display text of the source's error alone, while `detail` below
                // renders the whole failure through its debug text and works for each kind.
                if (auto* s = std::get_if<tf::Source>(&f.value)) return utf8_str(s->error.display());
                return py::none();
            },
            "The source's error message, for `source`.")
        .def_property_readonly(
            "detail", [](const Failure& f) { return utf8_str(f.debug()); }, "The core value in full, as its `Debug` text.");
    failure.def("__repr__", [](const Failure& f) {
        return fmt::format("PppSsrTransmitTimeFailure(kind={})", debug_text(kFailureKinds[f.value.index()]));
    });

    // Exposes the flattened SignalReport and not a core record, so one Python class stands for
    // code and phase queries alike. The getters just convert stored values; the rendering was done
    // in signal_report.
    auto report = add_class<SignalReport>(m, "PppSsrSignalReport",
                                          "The query of one signal's SSR/HAS bias for an observation.");
    no_constructor(report);
    report
        .def_property_readonly(
            "epoch_index", [](const SignalReport& r) { return r.epoch_index; }, "Input epoch index of the observation.")
        .def_property_readonly(
            "satellite_id", [](const SignalReport& r) { return r.satellite_id; }, "Satellite token of the observation.")
        .def_property_readonly(
            "ambiguity_id", [](const SignalReport& r) { return utf8_str(r.ambiguity_id); },
            "Ambiguity id of the observation.")
        .def_property_readonly(
            "signal", [](const SignalReport& r) { return r.signal; }, "The physical signal requested.")
        .def_property_readonly(
            "query_signal", [](const SignalReport& r) { return r.query_signal; },
            "The signal key the store was queried with.")
        .def_property_readonly(
            "source_signal",
            [](const SignalReport& r) { return r.source_signal ? py::object(py::str(*r.source_signal)) : py::object(py::none()); },
            "The raw signal of the record, where the store keeps one.")
        .def_property_readonly(
            "status", [](const SignalReport& r) { return r.status; },
            "Query status in snake case, such as `available`, `missing` or\n`expired`.")
        .def_property_readonly(
            "bias_m", [](const SignalReport& r) { return optional_float(r.bias_m); },
            "Bias in metres, when the query resolved one.")
        .def_property_readonly(
            "bias_cycles", [](const SignalReport& r) { return optional_float(r.bias_cycles); },
            "Phase bias in cycles, for a phase query that resolved one.")
        .def_property_readonly(
            "solution", [](const SignalReport& r) { return optional_solution(r.solution); }, "Solution of the record.")
        .def_property_readonly(
            "iod_ssr",
            [](const SignalReport& r) { return r.iod_ssr ? py::object(py::int_(*r.iod_ssr)) : py::object(py::none()); },
            "IOD SSR of the record.")
        .def_property_readonly(
            "ref_epoch_j2000_s", [](const SignalReport& r) { return optional_float(r.ref_epoch_j2000_s); },
            "Reference epoch of the record, seconds since J2000.")
        .def_property_readonly(
            "query", [](const SignalReport& r) { return r.query; },
            "The core query result in full, as its `Debug` text, including the\n"
            "lifetime, resolution details and phase continuity state.");
    // Names the ambiguity, the signal and the status, but not the epoch, so reports of one
    // ambiguity at different epochs can print alike.
    report.def("__repr__", [](const SignalReport& r) {
        return fmt::format("PppSsrSignalReport(ambiguity_id={}, signal={}, status={})", debug_text(r.ambiguity_id),
                           debug_text(r.signal), debug_text(r.status));
    });

    auto application = add_class<Application>(m, "PppSsrObservationApplication",
                                              "How SSR/HAS biases were applied to one observation.");
    no_constructor(application);
    // The code and the phase side are parallel: each has a combination status, a UT1 reason, an
    // applied value in metres and two signal reports. A property added to one side usually needs
    // its counterpart on the other, with the status passed through the same two helpers.
    application
        .def_property_readonly(
            "epoch_index", [](const Application& a) { return a.epoch_index; }, "Input epoch index of the observation.")
        .def_property_readonly(
            "satellite_id", [](const Application& a) { return utf8_str(a.satellite_id); },
            "Satellite token of the observation.")
        .def_property_readonly(
            "ambiguity_id", [](const Application& a) { return utf8_str(a.ambiguity_id.text); },
            "Ambiguity id of the observation.")
        .def_property_readonly(
            "transmit_time_j2000_s", [](const Application& a) { return optional_float(a.transmit_time_j2000_s); },
            "Transmission time, seconds since J2000, when it could be predicted.")
        .def_property_readonly(
            "applied_orbit_clock_solution",
            [](const Application& a) { return optional_solution(a.applied_orbit_clock_solution); },
            "Solution of the orbit and clock corrections the source applies there.")
        .def_property_readonly(
            "observation_signals",
            [](const Application& a) -> py::object {
                // The four codes come together or not at all: without observation signals the
                // whole tuple is None, not a tuple of four None values. The order puts both codes
                // before both phases, and callers unpack by position.
                if (!a.observation_signals) return py::none();
                const auto& s = *a.observation_signals;
                return py::make_tuple(s.code1.text(), s.code2.text(), s.phase1.text(), s.phase2.text());
            },
            "Tracking codes of the observation as `(code1, code2, phase1, phase2)`.")
        .def_property_readonly(
            "code_status", [](const Application& a) { return combination_label(a.code_status); },
            "Code combination status in snake case, such as `applied` or\n`signal_unavailable`.")
        .def_property_readonly(
            "code_status_ut1_reason", [](const Application& a) { return ut1_reason(a.code_status); },
            "UT1 degrade reason when `code_status` is `ut1_outside_coverage`.")
        .def_property_readonly(
            "applied_code_if_m", [](const Application& a) { return optional_float(a.applied_code_if_m); },
            "Applied ionosphere-free code bias, metres.")
        .def_property_readonly("code1_report", [](const Application& a) { return report_to_py(a.code1_report); })
        .def_property_readonly("code2_report", [](const Application& a) { return report_to_py(a.code2_report); })
        .def_property_readonly(
            "phase_status", [](const Application& a) { return combination_label(a.phase_status); },
            "Phase combination status in snake case.")
        .def_property_readonly(
            "phase_status_ut1_reason", [](const Application& a) { return ut1_reason(a.phase_status); },
            "UT1 degrade reason when `phase_status` is `ut1_outside_coverage`.")
        .def_property_readonly(
            "applied_phase_if_m", [](const Application& a) { return optional_float(a.applied_phase_if_m); },
            "Applied ionosphere-free phase bias, metres.")
        .def_property_readonly("phase1_report", [](const Application& a) { return report_to_py(a.phase1_report); })
        .def_property_readonly("phase2_report", [](const Application& a) { return report_to_py(a.phase2_report); });
    // Shows both combination statuses, since the code part can be applied while the phase part is
    // not.
    application.def("__repr__", [](const Application& a) {
        return fmt::format("PppSsrObservationApplication(ambiguity_id={}, code_status={}, phase_status={})",
                           debug_text(a.ambiguity_id.text), debug_text(combination_label(a.code_status)),
                           debug_text(combination_label(a.phase_status)));
    });

    auto exclusion = add_class<Exclusion>(m, "PppSsrBiasExclusion",
                                          "An observation left out of a PPP solve because an SSR/HAS bias its\n"
                                          "corrections require was not resolved.");
    no_constructor(exclusion);
    // The two missing flags are separate, so code and phase are read independently. The failure
    // and the application row are optional, and either can be None while the flags and identifiers
    // are still present.
    exclusion
        .def_property_readonly(
            "epoch_index", [](const Exclusion& e) { return e.epoch_index; }, "Input epoch index of the observation.")
        .def_property_readonly(
            "satellite_id", [](const Exclusion& e) { return utf8_str(e.satellite_id); },
            "Satellite token of the observation.")
        .def_property_readonly(
            "ambiguity_id", [](const Exclusion& e) { return utf8_str(e.ambiguity_id.text); },
            "Ambiguity id of the observation.")
        .def_property_readonly(
            "code_bias_missing", [](const Exclusion& e) { return e.code_bias_missing; },
            "A required SSR code bias is absent.")
        .def_property_readonly(
            "phase_bias_missing", [](const Exclusion& e) { return e.phase_bias_missing; },
            "A required SSR phase bias is absent.")
        .def_property_readonly(
            "transmit_time_failure",
            [](const Exclusion& e) {
                // Copies the failure into a new Python object, so it can outlive the exclusion.
                // Without a failure the getter gives None, and the flags above are then what tells
                // the cause.
                return e.transmit_time_failure ? py::cast(*e.transmit_time_failure) : py::object(py::none());
            },
            "Why the recorded biases do not hold at the transmission time.")
        .def_property_readonly(
            "application",
            [](const Exclusion& e) { return e.application ? py::cast(*e.application) : py::object(py::none()); },
            "The bias application row for the observation.");
    exclusion.def("__repr__", [](const Exclusion& e) {
        return fmt::format("PppSsrBiasExclusion(epoch_index={}, ambiguity_id={}, code_bias_missing={}, "
                           "phase_bias_missing={})",
                           e.epoch_index, debug_text(e.ambiguity_id.text), plain(e.code_bias_missing),
                           plain(e.phase_bias_missing));
    });
}

}  // namespace veldrian::bind::ppp_py
