// ObservationKind, PhaseShiftResult, the three per-epoch series classes and
// the RinexObs methods that fill them from the core queries.
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex/obs_classes.hpp"
#include "rinex/obs_series.hpp"

namespace veldrian::bind::rinex_obs {

namespace {

using veldrian_core::id::GnssSatelliteId;

// Marks a missing number in the float columns. NaN compares unequal to itself, so Python callers
// have to test for it with isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- ObservationKind ----

constexpr EnumMember kKindMembers[] = {
    {"PSEUDORANGE", 0}, {"CARRIER_PHASE", 1}, {"DOPPLER", 2}, {"SIGNAL_STRENGTH", 3}, {"UNKNOWN", 4},
};

// The case numbers must agree with kKindMembers and with the numeric values of
// core::ObservationKind, because the `kinds` property casts the core enum straight to an integer.
// Number 4 and anything outside the table fall to the default.
std::string_view kind_label(std::int64_t value) {
    switch (value) {
        case 0: return "pseudorange";
        case 1: return "carrier_phase";
        case 2: return "doppler";
        case 3: return "signal_strength";
        default: return "unknown";
    }
}

// Uses the same numbering as kind_label, so a new kind needs a case in both functions and a row in
// the member table.
std::string_view kind_units(std::int64_t value) {
    switch (value) {
        case 0: return "meters";
        case 1: return "cycles";
        case 2: return "hz";
        case 3: return "db_hz";
        default: return "unknown";
    }
}

// The label functions are template arguments, so each getter is a plain function pointer of the
// kind CPython's table needs. The null setters make the attributes read-only, and the last
// all-null row marks the end; without it the interpreter would read past the array.
PyGetSetDef kKindGetSet[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "Stable lower-case label of the kind.", nullptr},
    {"units", &enum_label_getter<&kind_units>, nullptr, "Units of the parsed value.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is static so that every caller goes through the same one. The module attribute and the
// members returned by `kinds` must belong to one class, or comparing them in Python would fail.
py::object kind_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "ObservationKind",
        .doc = "Observation kind inferred from a RINEX observation code.",
        .members = kKindMembers,
        .getset = kKindGetSet,
    });
}

// ---- PhaseShiftResult ----

struct PhaseShift {
    // Wrapping the variant in a struct gives pybind11 one concrete type to bind as a class,
    // whichever alternative it holds.
    core::PhaseShiftResult result;
};

// One branch is cast to py::object because a conditional expression needs a common type. A present
// 0.0 stays 0.0; only an absent value becomes None.
py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

std::string debug_optional_f64(const std::optional<double>& v) {
    return debug_optional(v, [](double x) { return debug_float(x); });
}

// ---- series ----

struct PseudorangeSeries {
    // Row i of the series is entry i of both vectors, so they must stay equal in length. The
    // length and repr are taken from ranges_m alone.
    std::vector<GnssSatelliteId> satellites;
    std::vector<double> ranges_m;
};

// Column-wise storage of one epoch, in which the six vectors share one length. The indicators are
// held as double although the core has them as small integers, since an integer column would have
// no NaN to mark a blank.
struct ObservationValueSeries {
    std::vector<GnssSatelliteId> satellites;
    std::vector<std::string> codes;
    std::vector<core::ObservationKind> kinds;
    std::vector<double> values;
    std::vector<double> lli;
    std::vector<double> ssi;
};

// Nine parallel vectors, one entry in each per carrier row. A row with missing parts keeps its
// place and carries NaN in the columns concerned, so indexes agree between columns.
struct CarrierPhaseSeries {
    std::vector<GnssSatelliteId> satellites;
    std::vector<std::string> codes;
    std::vector<double> value_cycles;
    std::vector<double> frequency_hz;
    std::vector<double> wavelength_m;
    std::vector<double> value_m;
    // Keeps the full answer for each row instead of a number; the five phase-shift properties of
    // the class are all derived from this one column, so they cannot disagree.
    std::vector<core::PhaseShiftResult> phase_shifts;
    std::vector<double> lli;
    std::vector<double> ssi;
};

// Absent and zero stay distinct: an empty optional becomes NaN, a stored 0.0 stays 0.0.
double or_nan(const std::optional<double>& v) { return v ? *v : kNaN; }
// Widening to double is exact for the whole range 0 to 255, so an indicator of 0 reads as 0.0 and
// only a blank reads as NaN.
double or_nan(const std::optional<std::uint8_t>& v) { return v ? static_cast<double>(*v) : kNaN; }

// Copies into a newly allocated array on each call. Python code can therefore write to the array,
// or keep it after the series is gone, without affecting the stored column; code that needs a
// column repeatedly should hold on to the array.
py::object f64_array(const std::vector<double>& values) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    for (std::size_t i = 0; i < values.size(); ++i) out.data[i] = values[i];
    return out.array;
}

// Satellites are turned into text when the property is read, so the series itself stores the
// compact identifiers and a caller who wants only the numbers does not pay for the strings.
py::list tokens(const std::vector<GnssSatelliteId>& satellites) {
    py::list out(satellites.size());
    for (std::size_t i = 0; i < satellites.size(); ++i) out[i] = py::str(satellites[i].token());
    return out;
}

py::list texts(const std::vector<std::string>& values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = utf8_str(values[i]);
    return out;
}

// Adds up the rows of every satellite to size the columns in advance. Satellites with 4, 2 and 0
// rows give 6; the one without rows contributes nothing to the series either.
template <typename Rows>
std::size_t row_count(const Rows& per_satellite) {
    std::size_t n = 0;
    for (const auto& [sat, rows] : per_satellite) n += rows.size();
    return n;
}

// Turns the nested result into columns by repeating the satellite for each of its rows: G07 with
// two rows and G08 with one give the satellites G07, G07, G08. The input is const, so the codes
// are copied.
ObservationValueSeries flatten(const core::LabelledValues& labelled) {
    const std::size_t n = row_count(labelled);
    ObservationValueSeries s;
    s.satellites.reserve(n);
    s.codes.reserve(n);
    s.kinds.reserve(n);
    s.values.reserve(n);
    s.lli.reserve(n);
    s.ssi.reserve(n);
    for (const auto& [sat, rows] : labelled) {
        for (const auto& row : rows) {
            // Every column gets exactly one entry per pass, which is what keeps the rows aligned.
            // A new column needs its own push here, without any condition around it.
            s.satellites.push_back(sat);
            s.codes.push_back(row.code);
            s.kinds.push_back(row.kind);
            // A blank value is stored as NaN and the row is kept, so its code and indicators
            // remain visible.
            s.values.push_back(or_nan(row.value));
            s.lli.push_back(or_nan(row.lli));
            s.ssi.push_back(or_nan(row.ssi));
        }
    }
    return s;
}

// Takes the rows by rvalue reference and empties them as it goes: code strings and phase-shift
// answers are moved, not copied. The caller must not use the rows afterwards.
CarrierPhaseSeries flatten(core::CarrierPhaseRows&& carrier) {
    const std::size_t n = row_count(carrier);
    CarrierPhaseSeries s;
    s.satellites.reserve(n);
    s.codes.reserve(n);
    s.value_cycles.reserve(n);
    s.frequency_hz.reserve(n);
    s.wavelength_m.reserve(n);
    s.value_m.reserve(n);
    s.phase_shifts.reserve(n);
    s.lli.reserve(n);
    s.ssi.reserve(n);
    // Both loops bind without const on purpose. With const references the std::move calls below
    // would still compile but would quietly copy.
    for (auto& [sat, rows] : carrier) {
        for (auto& row : rows) {
            s.satellites.push_back(sat);
            s.codes.push_back(std::move(row.code));
            s.value_cycles.push_back(or_nan(row.value_cycles));
            s.frequency_hz.push_back(or_nan(row.frequency_hz));
            s.wavelength_m.push_back(or_nan(row.wavelength_m));
            s.value_m.push_back(or_nan(row.value_m));
            // Moved whole, because an ambiguous answer carries a list of corrections that a single
            // number could not hold.
            s.phase_shifts.push_back(std::move(row.phase_shift));
            s.lli.push_back(or_nan(row.lli));
            s.ssi.push_back(or_nan(row.ssi));
        }
    }
    return s;
}

}  // namespace

void add_observation_kind(py::module_& module) { add_object(module, "ObservationKind", kind_type()); }

void add_phase_shift_result(py::module_& module) {
    auto cls = add_class<PhaseShift>(module, "PhaseShiftResult",
                                     "The SYS / PHASE SHIFT correction the header states for one carrier row.\n\n"
                                     "RINEX 3 stores phase observations already aligned, so the correction is "
                                     "metadata describing what was applied when the file was written, not a "
                                     "correction to apply again.");
    no_constructor(cls);
    // Shared by the `cycles` and `value` properties so that the two names cannot drift apart.
    // get_if returns null for the unknown and ambiguous alternatives, which then read as None.
    auto cycles = [](const PhaseShift& p) -> py::object {
        if (const auto* a = std::get_if<core::PhaseShiftAvailable>(&p.result)) return py::float_(a->cycles);
        return py::none();
    };
    cls.def_property_readonly(
        "status", [](const PhaseShift& p) { return std::string(core::phase_shift_status(p.result)); },
        "\"available\", \"unknown\" or \"ambiguous\".");
    cls.def_property_readonly("cycles", cycles,
                              "The correction in cycles when available (0.0 where no record covers the row or the "
                              "covering record leaves it blank), else None.");
    cls.def_property_readonly("value", cycles, "The same as cycles.");
    cls.def_property_readonly(
        "is_available", [](const PhaseShift& p) { return std::holds_alternative<core::PhaseShiftAvailable>(p.result); },
        "Whether the status is \"available\".");
    cls.def_property_readonly(
        "is_unknown", [](const PhaseShift& p) { return std::holds_alternative<core::PhaseShiftUnknown>(p.result); },
        "Whether the status is \"unknown\".");
    cls.def_property_readonly(
        "is_ambiguous", [](const PhaseShift& p) { return std::holds_alternative<core::PhaseShiftAmbiguous>(p.result); },
        "Whether the status is \"ambiguous\".");
    // Builds a new list on each read. The loop runs for the ambiguous alternative alone, so an
    // available answer yields an empty list here and shows its number through `cycles`.
    cls.def_property_readonly(
        "corrections",
        [](const PhaseShift& p) {
            py::list out;
            if (const auto* a = std::get_if<core::PhaseShiftAmbiguous>(&p.result)) {
                // A blank correction is appended as None rather than skipped, since blank next to
                // a stated number is itself one of the conflicting answers.
                for (const auto& c : a->corrections) out.append(optional_f64(c));
            }
            return out;
        },
        "The distinct corrections in record order when ambiguous (a blank one as None); empty otherwise.");
    // Prints just the fields that mean something for the alternative held: cycles when available,
    // the corrections when ambiguous, and the status alone otherwise.
    cls.def("__repr__", [](const PhaseShift& p) -> std::string {
        if (const auto* a = std::get_if<core::PhaseShiftAvailable>(&p.result)) {
            return Repr("PhaseShiftResult")
                .field("status", debug_text("available"))
                .field("cycles", debug_optional_f64(a->cycles))
                .str();
        }
        if (const auto* m = std::get_if<core::PhaseShiftAmbiguous>(&p.result)) {
            std::string list = "[";
            for (std::size_t i = 0; i < m->corrections.size(); ++i) {
                // The separator goes before every entry but the first, so one correction prints
                // without a comma and an empty list prints as a bare pair of brackets.
                if (i) list += ", ";
                list += debug_optional_f64(m->corrections[i]);
            }
            list += "]";
            return Repr("PhaseShiftResult").field("status", debug_text("ambiguous")).field("corrections", list).str();
        }
        // Reached when neither test above matched, which leaves the unknown alternative. A further
        // alternative in the variant would also end up here and need its own branch.
        return Repr("PhaseShiftResult").field("status", debug_text("unknown")).str();
    });
}

void add_observation_series(py::module_& module) {
    {
        using S = PseudorangeSeries;
        auto cls = add_class<S>(module, "PseudorangeSeries",
                                "Flattened pseudorange rows from one RINEX OBS epoch: satellites is row-aligned with "
                                "ranges_m; ranges are metres.");
        // A series is built by the query methods; Python code cannot assemble one with columns of
        // unequal length.
        no_constructor(cls);
        cls.def_property_readonly("satellites", [](const S& s) { return tokens(s.satellites); },
                                  "Satellite token of each row (\"G07\").");
        cls.def_property_readonly("ranges_m", [](const S& s) { return f64_array(s.ranges_m); },
                                  "The chosen pseudorange of each row in metres, always finite.");
        // Defining a length also decides truth testing in Python: a series without rows is false.
        cls.def("__len__", [](const S& s) { return s.ranges_m.size(); });
        cls.def("__repr__",
                [](const S& s) { return Repr("PseudorangeSeries").field("rows", plain(s.ranges_m.size())).str(); });
    }
    {
        using S = ObservationValueSeries;
        auto cls = add_class<S>(module, "ObservationValueSeries",
                                "Flattened raw observation rows from one RINEX OBS epoch: numeric arrays are "
                                "row-aligned with satellites, codes and kinds; blank RINEX values, LLI and SSI fields "
                                "are NaN.");
        no_constructor(cls);
        cls.def_property_readonly("satellites", [](const S& s) { return tokens(s.satellites); },
                                  "Satellite token of each row, repeated for each of the satellite's rows.");
        cls.def_property_readonly("codes", [](const S& s) { return texts(s.codes); },
                                  "RINEX observation code of each row, as the header lists it.");
        cls.def_property_readonly(
            "kinds",
            [](const S& s) {
                // The class is fetched once before the loop and reused for each row's member
                // lookup.
                const py::object type = kind_type();
                py::list out(s.kinds.size());
                for (std::size_t i = 0; i < s.kinds.size(); ++i) {
                    // The cast relies on the core enum having the same numbers as kKindMembers.
                    // Reordering either one alone would label rows with the wrong kind.
                    out[i] = enum_member(type, static_cast<std::int64_t>(s.kinds[i]));
                }
                return out;
            },
            "ObservationKind of each row's code.");
        cls.def_property_readonly("values", [](const S& s) { return f64_array(s.values); },
                                  "Value as stored (metres, cycles, hertz, dB-Hz); NaN when blank.");
        cls.def_property_readonly("lli", [](const S& s) { return f64_array(s.lli); },
                                  "Loss-of-lock indicator, 0 to 255; NaN when blank.");
        cls.def_property_readonly("ssi", [](const S& s) { return f64_array(s.ssi); },
                                  "Signal-strength indicator, 0 to 255; NaN when blank.");
        // Any column would give the same length, because flatten adds to all of them together.
        cls.def("__len__", [](const S& s) { return s.values.size(); });
        cls.def("__repr__",
                [](const S& s) { return Repr("ObservationValueSeries").field("rows", plain(s.values.size())).str(); });
    }
    {
        using S = CarrierPhaseSeries;
        auto cls = add_class<S>(module, "CarrierPhaseSeries",
                                "Flattened carrier-phase rows from one RINEX OBS epoch: every list and array has one "
                                "entry per row; a blank RINEX field and unknown carrier metadata read as NaN. Every "
                                "row the epoch holds is kept, none is dropped and none is given a substitute "
                                "correction.");
        no_constructor(cls);
        cls.def_property_readonly("satellites", [](const S& s) { return tokens(s.satellites); },
                                  "Satellite token of each row.");
        cls.def_property_readonly("codes", [](const S& s) { return texts(s.codes); },
                                  "Carrier observation code of each row.");
        cls.def_property_readonly("value_cycles", [](const S& s) { return f64_array(s.value_cycles); },
                                  "Carrier phase in cycles as stored; NaN when blank. The phase-shift values "
                                  "describe an alignment already in it and are not to be applied again.");
        cls.def_property_readonly("frequency_hz", [](const S& s) { return f64_array(s.frequency_hz); },
                                  "Carrier frequency in hertz for the code (and GLONASS channel); NaN when not known.");
        cls.def_property_readonly("wavelength_m", [](const S& s) { return f64_array(s.wavelength_m); },
                                  "299792458.0 divided by the frequency, in metres; NaN unless the frequency is "
                                  "known, finite and above zero.");
        cls.def_property_readonly("value_m", [](const S& s) { return f64_array(s.value_m); },
                                  "value_cycles times wavelength_m; NaN when either is missing.");
        cls.def_property_readonly(
            "phase_shift_cycles",
            [](const S& s) {
                // Filled directly instead of through f64_array, since the numbers have to be
                // picked out of the variants first. Unknown and ambiguous rows both become NaN, so
                // this column alone cannot tell those two apart; the statuses can.
                NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(s.phase_shifts.size())});
                for (std::size_t i = 0; i < s.phase_shifts.size(); ++i) {
                    const auto* a = std::get_if<core::PhaseShiftAvailable>(&s.phase_shifts[i]);
                    out.data[i] = a ? a->cycles : kNaN;
                }
                return out.array;
            },
            "The stated SYS / PHASE SHIFT correction in cycles where the status is \"available\", else NaN; it "
            "describes values already aligned in the file and is not to be applied again to value_cycles.");
        cls.def_property_readonly(
            "phase_shift_valid",
            [](const S& s) {
                // Serves as a mask for phase_shift_cycles. Rows that are available with 0.25,
                // unknown and ambiguous give cycles 0.25, NaN, NaN and flags true, false, false.
                NewBoolArray out = new_bool_array({static_cast<std::ptrdiff_t>(s.phase_shifts.size())});
                for (std::size_t i = 0; i < s.phase_shifts.size(); ++i) {
                    out.data[i] = std::holds_alternative<core::PhaseShiftAvailable>(s.phase_shifts[i]);
                }
                return out.array;
            },
            "True exactly where the phase-shift status is \"available\" (a stated 0.0 included).");
        cls.def_property_readonly(
            "phase_shift_results",
            [](const S& s) {
                py::list out(s.phase_shifts.size());
                // Each row's answer is copied into a new PhaseShift, so the Python objects do not
                // depend on the series. The cast needs the class that add_phase_shift_result
                // registers; without that registration, reading this property would raise.
                for (std::size_t i = 0; i < s.phase_shifts.size(); ++i) out[i] = py::cast(PhaseShift{s.phase_shifts[i]});
                return out;
            },
            "The full PhaseShiftResult of each row; it describes values already aligned in the file and is not to "
            "be applied again to value_cycles.");
        cls.def_property_readonly(
            "phase_shift_statuses",
            [](const S& s) {
                py::list out(s.phase_shifts.size());
                for (std::size_t i = 0; i < s.phase_shifts.size(); ++i) {
                    // Uses the same core function as the `status` property of PhaseShiftResult, so
                    // the text here matches that of the corresponding result object.
                    out[i] = py::str(std::string(core::phase_shift_status(s.phase_shifts[i])));
                }
                return out;
            },
            "The phase-shift status of each row: \"available\", \"unknown\" or \"ambiguous\".");
        cls.def_property_readonly("lli", [](const S& s) { return f64_array(s.lli); },
                                  "Loss-of-lock indicator, 0 to 255; NaN when blank.");
        cls.def_property_readonly("ssi", [](const S& s) { return f64_array(s.ssi); },
                                  "Signal-strength indicator, 0 to 255; NaN when blank.");
        // Counts blank rows too, as value_cycles holds a NaN entry for them; it is the number of
        // rows, not of usable phases.
        cls.def("__len__", [](const S& s) { return s.value_cycles.size(); });
        cls.def("__repr__", [](const S& s) {
            return Repr("CarrierPhaseSeries").field("rows", plain(s.value_cycles.size())).str();
        });
    }
}

// Each query converts its arguments first, then checks the index, runs the core query and flattens
// the outcome into a series that owns its data. The series therefore stays valid after the product
// is released.
void add_obs_query_methods(py::class_<core::RinexObs>& cls) {
    using R = core::RinexObs;
    cls.def(
        "observation_values",
        [](const R& r, py::object epoch_index, py::object filter) {
            // Both arguments are converted before the index is compared with the epoch count, so a
            // wrong filter type is reported even when the index is also out of range.
            const std::uint64_t index = arg_u64(epoch_index, "epoch_index");
            const core::ObservationFilter f = option_py_or_default<core::ObservationFilter>(filter, "filter");
            const core::ObsEpoch& epoch = check_epoch_index(r.epochs, index);
            // Labels are taken from the file header held by the product, unlike
            // carrier_phase_rows, which first looks up the header in effect at the epoch.
            auto labelled = core::labelled_values(r.header, epoch, f);
            if (!labelled) throw to_obs_err(labelled.error());
            return flatten(*labelled);
        },
        "observation_values($self, epoch_index, filter=None)\n--\n\nEvery raw value of one epoch, labelled with its "
        "satellite, code and kind, optionally narrowed by an ObservationFilter.",
        py::arg("epoch_index"), py::arg("filter") = py::none());
    cls.def(
        "carrier_phase_rows",
        [](const R& r, py::object epoch_index, py::object filter) {
            const std::uint64_t index = arg_u64(epoch_index, "epoch_index");
            const core::ObservationFilter f = option_py_or_default<core::ObservationFilter>(filter, "filter");
            const core::ObsEpoch& epoch = check_epoch_index(r.epochs, index);
            // Room for a header that may have to be put together for this epoch. header_in_effect
            // yields a pointer, which can refer to this object, so it must stay in scope until the
            // rows have been computed.
            core::ObsHeader storage;
            // The phase-shift answer can change where an event record alters the header, hence the
            // lookup by epoch. Narrowing the index to size_t loses nothing, because
            // check_epoch_index has already shown it to be below the vector's size.
            auto header = r.header_in_effect(static_cast<std::size_t>(index), storage);
            if (!header) throw to_obs_err(header.error());
            // The first dereference opens the checked result and the second follows the header
            // pointer inside it, so the error test above has to come first.
            auto rows = core::carrier_phase_rows(**header, epoch, f);
            if (!rows) throw to_obs_err(rows.error());
            // std::move selects the flatten overload that takes the carrier rows over; they are
            // not needed again.
            return flatten(std::move(*rows));
        },
        "carrier_phase_rows($self, epoch_index, filter=None)\n--\n\nThe carrier-phase values of one epoch with "
        "frequency, wavelength, phase in metres and the SYS / PHASE SHIFT answer of the header in effect there.",
        py::arg("epoch_index"), py::arg("filter") = py::none());
    cls.def(
        "pseudoranges",
        [](const R& r, py::object epoch_index, py::object policy) {
            const std::uint64_t index = arg_u64(epoch_index, "epoch_index");
            // Points into the caller's Python policy without copying it. That is sound because the
            // policy argument holds the object for the whole call.
            const core::SignalPolicy* chosen = policy.is_none() ? nullptr : &signal_policy_from_py(policy, "policy");
            const core::ObsEpoch& epoch = check_epoch_index(r.epochs, index);
            // Declared outside the if block because chosen may point to it until the query below
            // has run; inside the block it would be destroyed too early.
            core::SignalPolicy fallback;
            if (!chosen) {
                // Worked out only when no policy was passed, so a version that has no default can
                // still be queried with an explicit policy.
                auto d = core::SignalPolicy::default_for(r.header.version);
                if (!d) throw to_obs_err(d.error());
                fallback = std::move(*d);
                chosen = &fallback;
            }
            auto rows = core::pseudoranges(r.header, epoch, *chosen);
            if (!rows) throw to_obs_err(rows.error());
            PseudorangeSeries s;
            s.satellites.reserve(rows->size());
            s.ranges_m.reserve(rows->size());
            // The core already gives one range per satellite, so there is no inner loop and no
            // repeated satellite as in flatten. The two pushes together keep the columns aligned.
            for (const auto& [sat, range] : *rows) {
                s.satellites.push_back(sat);
                s.ranges_m.push_back(range);
            }
            return s;
        },
        "pseudoranges($self, epoch_index, policy=None)\n--\n\nOne pseudorange per satellite of one epoch: the first "
        "code of its system's SignalPolicy list that holds a value (the default policy of the file's version for "
        "None).",
        py::arg("epoch_index"), py::arg("policy") = py::none());
}

}  // namespace veldrian::bind::rinex_obs
