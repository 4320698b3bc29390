// `Tle`, its checksum findings, the decay latch and the propagation result
// of the `propagation` module.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/passes/teme_arc.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/propagation/propagation.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace sgp4 = veldrian_core::astro::sgp4;
namespace tle = veldrian_core::astro::tle;

// Pairs the core latch with a flag that lets one call at a time change it.
// propagate_with_decay_latch updates the latch while the interpreter lock is released, when
// another Python thread could reach the same object, so both it and clear take the flag
// exclusively first. The latch outlives each call: a failure recorded in one propagation still
// affects the next, until clear.
struct DecayLatchObject {
    sgp4::DecayLatch latch;
    BorrowFlag borrow;
};

// The rows as the core returned them; arrays are built on each read.
struct TlePropagationObject {
    // One prediction per requested epoch, in input order. A refused epoch raises instead of
    // leaving a row, so there are no gaps to mark.
    std::vector<sgp4::Prediction> rows;
};

// Offset is a selector and not a distance: 0 takes the positions, any other value the velocities.
// Row i fills elements 3i to 3i + 2 of a new array, so row 2 writes elements 6, 7 and 8. With no
// rows the shape is (0, 3).
template <std::size_t Offset>
py::object column_block(const TlePropagationObject& p) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(p.rows.size()), 3});
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const double* v = Offset == 0 ? p.rows[i].position_km : p.rows[i].velocity_km_s;
        out.data[i * 3] = v[0];
        out.data[i * 3 + 1] = v[1];
        out.data[i * 3 + 2] = v[2];
    }
    return std::move(out.array);
}

// ---------------------------------------------------------------- Tle

TleObject tle_new(py::object line1, py::object line2, py::object opsmode, py::object policy) {
    // All four arguments are converted before any parsing, so a wrong type or an unknown opsmode
    // is reported ahead of a malformed line.
    const std::string l1 = arg_str(line1, "line1");
    const std::string l2 = arg_str(line2, "line2");
    const sgp4::OpsMode mode = extract_opsmode(opsmode);
    const tle::TlePolicy checksum_policy = extract_policy(policy);
    // The lines are read twice: this parse supplies the element properties and checksum findings,
    // the next call the satellite that propagates.
    auto parsed = tle::parse_with_policy(l1, l2, checksum_policy);
    if (!parsed) throw to_tle_err(parsed.error().display());
    // Both reads must get the same lines and the same policy; otherwise the properties could
    // describe another element set than the one propagated, or one read could refuse what the
    // other accepted. Only the first half of the returned pair, the satellite, is kept.
    auto built = sgp4::Satellite::from_tle_with_policy(l1, l2, mode, checksum_policy);
    if (!built) throw to_tle_err(built.error().display());
    return TleObject{std::move(*parsed), std::move(built->first)};
}

// The TEME arc of `satellite` at the epochs of `epochs_unix_us`, shared by
// `Tle.propagate` and `OmmSatellite.propagate`; computed without the
// interpreter lock.
py::object propagate_satellite(const sgp4::Satellite& satellite, py::object epochs_unix_us) {
    const I64View1 view = i64_view1(epochs_unix_us, "epochs_unix_us");
    // The epochs become core instants while the lock is still held; the unlocked work below uses
    // these and not the NumPy view. A value of 1000000 is one second after the start of 1970 UTC.
    const auto instants = marshal::instants_from_unix_micros(view, false);
    auto arc = interruptible_without_gil(
        [&] { return veldrian_core::astro::passes::propagate_teme_arc(satellite, instants); });
    // One refused epoch fails the whole arc, and the error text of the core becomes the message.
    if (!arc) throw to_solve_err(arc.error().display());
    return py::cast(TlePropagationObject{std::move(*arc)});
}

py::object tle_propagate(const TleObject& self, py::object epochs_unix_us) {
    return propagate_satellite(self.satellite, std::move(epochs_unix_us));
}

// A satellite initialised from an orbit mean-elements message: no element
// fields, only propagation.
struct OmmSatelliteObject {
    sgp4::Satellite satellite;
};

// Runs the epochs one by one through a latch the caller keeps. The steps are to check the latch's
// type, claim it, read the epochs, propagate without the lock, and then raise or return the rows.
// Unlike propagate_satellite it cannot hand over the whole arc at once, since each epoch depends
// on what the latch recorded before it.
py::object tle_propagate_with_decay_latch(const TleObject& self, py::object epochs_unix_us, py::object latch) {
    const I64View1 view = i64_view1(epochs_unix_us, "epochs_unix_us");
    // The type is tested before the cast so that a wrong object gives an error naming the `latch`
    // argument. The lambda always throws, so the cast below is reached only with a DecayLatch.
    if (!py::isinstance<DecayLatchObject>(latch)) {
        arg_convert("latch", [&] { throw type_conversion_error(latch, "DecayLatch"); });
    }
    // A reference and not a copy: what the run records must remain in the caller's object for
    // later calls.
    DecayLatchObject& held = latch.cast<DecayLatchObject&>();
    // The claim lasts as long as this variable, to the end of the function, and so covers the
    // unlocked loop. As an unnamed temporary it would end on this line.
    auto exclusive = held.borrow.exclusive();
    const auto stamps = marshal::unix_microseconds_slice(view, false);
    // Weeks at one second take seconds, as `propagate` does: without the
    // lock (the latch is held for this call alone), and Ctrl-C stops them.
    std::vector<sgp4::Prediction> predictions;
    // A refusal leaves the unlocked section as plain text; the Python exception is made further
    // down, once the lock is held again.
    std::optional<std::string> refused;
    interruptible_without_gil([&] {
        predictions.reserve(stamps.size());
        // Input order matters here, because a failure latched at one epoch influences the epochs
        // after it. The same stamps in another order can therefore stop at a different place.
        for (const std::int64_t us : stamps) {
            // Polling once per epoch lets an interrupt take effect between two epochs instead of
            // after the whole run.
            veldrian_core::interrupt::poll();
            // Day and fraction stay apart for precision: one double near Julian date 2460000 can
            // only step by about 40 microseconds, which would merge neighbouring stamps.
            const auto jd = sgp4::JulianDate::from_unix_microseconds(us);
            auto p = self.satellite.propagate_jd_with_decay_latch(held.latch, jd.whole, jd.fraction);
            if (!p) {
                // The first refusal ends the run. If the second of three stamps is refused, the
                // third is not tried.
                refused = p.error().display();
                return;
            }
            predictions.push_back(*p);
        }
    });
    // Predictions gathered before the refusal are dropped, but the latch keeps its record, so
    // repeating the call with the same latch does not start afresh.
    if (refused) throw to_solve_err(*refused);
    return py::cast(TlePropagationObject{std::move(predictions)});
}

py::tuple tle_to_lines(const TleObject& self) {
    // The lines are encoded from the parsed elements, not from the satellite. Elements that cannot
    // be encoded raise the same error type as a failed parse.
    auto lines = tle::encode(self.parsed.elements);
    if (!lines) throw to_tle_err(lines.error().display());
    return py::make_tuple(lines->first, lines->second);
}

std::string tle_repr(const TleObject& self) {
    const tle::TleElements& e = self.parsed.elements;
    // Eight and four decimals are the precision of these fields in a TLE: day 45.5 prints as
    // 45.50000000 and inclination 51.64 as 51.6400.
    return fmt::format("Tle(catalog_number={}, epoch_year={}, epoch_day_of_year={:.8f}, inclination_deg={:.4f})",
                       debug_text(e.catalog_number), e.epoch_year, e.epoch_day_of_year, e.inclination_deg);
}

template <typename T>
py::object optional_to_py(const std::optional<T>& value) {
    // The test asks whether a value is present, not whether it is nonzero, so a revolution number
    // of 0 reaches Python as 0 and only a blank field as None.
    return value ? py::cast(*value) : py::none();
}

constexpr const char* kTleDoc =
    "Tle(line1, line2, opsmode=..., *, policy=...)\n--\n\n"
    "A parsed two-line element set, ready to propagate.\n\n"
    "`opsmode` selects the SGP4 operation mode (`OpsMode.AFSPC`, the default, or\n"
    "`OpsMode.IMPROVED`, or their labels \"afspc\" and \"improved\"); `policy` is the\n"
    "checksum policy of the read (`TlePolicy.STRICT` by default). Element fields are\n"
    "read-only properties. `propagate` and `look_angles` take a one-dimensional NumPy\n"
    "`int64` array of Unix microseconds (for example a `datetime64[us]` array viewed as\n"
    "`int64`).";

}  // namespace

// Nothing checks that the two arguments belong together; the caller must pass elements and a
// satellite made from the same lines.
py::object make_tle(tle::ParsedTle parsed, sgp4::Satellite satellite) {
    return py::cast(TleObject{std::move(parsed), std::move(satellite)});
}

py::object make_omm_satellite(sgp4::Satellite satellite) {
    return py::cast(OmmSatelliteObject{std::move(satellite)});
}

// Shares propagate_satellite with `Tle`, so both return the same `TlePropagation` type and fail in
// the same way. That class must be registered before the first propagate call, or the result
// cannot be converted.
void add_omm_satellite(py::module_& module) {
    using O = OmmSatelliteObject;
    auto cls = add_class<O>(module, "OmmSatellite", "Propagation-ready satellite initialized from a CCSDS OMM.",
                            py::is_final());
    no_constructor(cls);
    cls.def(
        "propagate", [](const O& self, py::object epochs) { return propagate_satellite(self.satellite, epochs); },
        "propagate($self, epochs_unix_us)\n--\n\n"
        "TEME positions (km) and velocities (km/s) at Unix-microsecond UTC epochs, in input\n"
        "order, as a `TlePropagation`. The first epoch SGP4 refuses raises `SolveError` and\n"
        "nothing is returned.",
        py::arg("epochs_unix_us"));
    cls.def("__repr__", [](const O&) { return std::string("OmmSatellite()"); });
}

// A finding carries the fields of all three kinds at once, but `expected` and `found` each have a
// meaning for one kind only. Their getters return None for the others, so that Python does not see
// a leftover value.
void add_checksum_warning(py::module_& module) {
    using W = tle::ChecksumWarning;
    auto cls = add_class<W>(module, "ChecksumWarning",
                            "One finding about the checksum column (69) of one TLE line.\n\n"
                            "`kind` is \"mismatch\" (a digit other than the computed one), \"not_digit\"\n"
                            "(another character) or \"missing\" (the line ends before column 69).",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "line_label", [](const W& w) { return std::string(w.line_label); }, "\"line 1\" or \"line 2\".");
    cls.def_property_readonly(
        "kind", [](const W& w) { return std::string(tle::checksum_warning_kind_label(w.kind)); },
        "\"mismatch\", \"not_digit\" or \"missing\".");
    cls.def_property_readonly(
        "expected",
        [](const W& w) -> py::object {
            // Despite its name this is the digit the line carries; the recomputed one is
            // `computed`. A line ending in 7 whose columns add up to checksum 5 gives expected 7
            // and computed 5.
            return w.kind == tle::ChecksumWarningKind::Mismatch ? py::cast(static_cast<int>(w.expected)) : py::none();
        },
        "For \"mismatch\", the checksum digit found in column 69; otherwise None.");
    cls.def_property_readonly(
        "found",
        [](const W& w) -> py::object {
            // The single character is wrapped in a string of length one, so Python gets text.
            return w.kind == tle::ChecksumWarningKind::NotDigit ? py::cast(std::string(1, w.found)) : py::none();
        },
        "For \"not_digit\", the character found in column 69; otherwise None.");
    cls.def_property_readonly(
        "computed", [](const W& w) { return static_cast<int>(w.computed); },
        "The checksum digit recomputed from columns 1 to 68 (or as many as the line has).");
    cls.def("__repr__", [](const W& w) {
        // The repr leaves out `expected` and `found`, so two mismatches that differ only in the
        // digit found print alike.
        return Repr("ChecksumWarning")
            .field("line_label", debug_text(w.line_label))
            .field("kind", debug_text(tle::checksum_warning_kind_label(w.kind)))
            .field("computed", plain(static_cast<int>(w.computed)))
            .str();
    });
    // `Tle.checksum_warnings` builds new objects on every read, so comparing by identity would
    // never match the same finding from two reads.
    value_equality(cls);
}

void add_decay_latch(py::module_& module) {
    using L = DecayLatchObject;
    auto cls = add_class<L>(module, "DecayLatch",
                            "DecayLatch()\n--\n\nStateful latch for SGP4 decay-like failures.", py::is_final());
    // The factory returns a heap object that pybind11 takes over and frees along with the Python
    // object.
    cls.def(py::init([] { return new L(); }), "__init__(self)\n--\n\n");
    cls.def_property_readonly(
        "first_failing_minutes_since_epoch",
        [](const L& l) -> py::object {
            // None means no failure is recorded. A failure exactly at the TLE epoch reads 0.0,
            // since the test is for presence and not for value.
            return l.latch.first_failure ? py::cast(l.latch.first_failure->value) : py::none();
        },
        "First recorded failing epoch in minutes since the TLE epoch.");
    cls.def(
        "clear",
        [](L& l) {
            // Clearing needs the same exclusive claim as propagating, so another thread cannot
            // wipe the latch in the middle of a run.
            auto held = l.borrow.exclusive();
            l.latch.clear();
        },
        "clear($self)\n--\n\nClear the recorded decay state.");
    cls.def("__repr__", [](const L& l) {
        std::optional<double> first;
        if (l.latch.first_failure) first = l.latch.first_failure->value;
        return Repr("DecayLatch")
            .field("first_failing_minutes_since_epoch", debug_optional(first, [](double v) { return debug_float(v); }))
            .str();
    });
}

void add_tle(py::module_& module) {
    using T = TleObject;
    auto cls = add_class<T>(module, "Tle", kTleDoc, py::is_final());
    // The defaults are member 0 of each enumeration, fetched while the class is being registered,
    // so both enumerations must be available by then. `policy` is keyword-only, while `opsmode`
    // may also be given as the third positional argument.
    cls.def(py::init(&tle_new), "__init__(self, line1, line2, opsmode=..., *, policy=...)\n--\n\n", py::arg("line1"),
            py::arg("line2"), py::arg("opsmode") = enum_member(opsmode_type(), 0), py::kw_only(),
            py::arg("policy") = enum_member(tle_policy_type(), 0));

    // The explicit reference return type avoids copying the whole element set for every property
    // read. The lambda captures nothing, so the property functions can hold copies of it after
    // add_tle has returned.
    auto elements = [](const T& t) -> const tle::TleElements& { return t.parsed.elements; };
    cls.def_property_readonly(
        "catalog_number", [=](const T& t) { return elements(t).catalog_number; },
        "NORAD catalog number (as recorded in the TLE).");
    cls.def_property_readonly(
        "classification", [=](const T& t) { return elements(t).classification; },
        "Classification character (`U`/`C`/`S`).");
    cls.def_property_readonly(
        "international_designator", [=](const T& t) { return elements(t).international_designator; },
        "International designator (COSPAR ID).");
    cls.def_property_readonly(
        "epoch_year", [=](const T& t) { return elements(t).epoch_year; }, "Four-digit epoch year.");
    cls.def_property_readonly(
        "epoch_day_of_year", [=](const T& t) { return elements(t).epoch_day_of_year; },
        "Fractional day-of-year of the epoch.");
    cls.def_property_readonly(
        "inclination_deg", [=](const T& t) { return elements(t).inclination_deg; }, "Inclination in degrees.");
    cls.def_property_readonly(
        "raan_deg", [=](const T& t) { return elements(t).raan_deg; },
        "Right ascension of the ascending node, degrees.");
    cls.def_property_readonly(
        "eccentricity", [=](const T& t) { return elements(t).eccentricity; },
        "Orbital eccentricity (dimensionless).");
    cls.def_property_readonly(
        "arg_perigee_deg", [=](const T& t) { return elements(t).arg_perigee_deg; }, "Argument of perigee, degrees.");
    cls.def_property_readonly(
        "mean_anomaly_deg", [=](const T& t) { return elements(t).mean_anomaly_deg; },
        "Mean anomaly at epoch, degrees.");
    // The core field is named mean_motion; the Python name adds the unit.
    cls.def_property_readonly(
        "mean_motion_rev_per_day", [=](const T& t) { return elements(t).mean_motion; },
        "Mean motion, revolutions per day.");
    cls.def_property_readonly(
        "mean_motion_dot", [=](const T& t) { return elements(t).mean_motion_dot; },
        "First derivative of mean motion (rev/day^2).");
    cls.def_property_readonly(
        "mean_motion_double_dot", [=](const T& t) { return elements(t).mean_motion_double_dot; },
        "Second derivative of mean motion (rev/day^3).");
    cls.def_property_readonly(
        "bstar", [=](const T& t) { return elements(t).bstar; }, "B* drag term (TLE dimensionless convention).");
    cls.def_property_readonly(
        "rev_number", [=](const T& t) { return optional_to_py(elements(t).rev_number); },
        "Revolution number at epoch, `None` when the field is blank.");
    cls.def_property_readonly(
        "elset_number", [=](const T& t) { return optional_to_py(elements(t).elset_number); },
        "Element-set number, `None` when the field is blank.");
    cls.def_property_readonly(
        "ephemeris_type", [=](const T& t) { return optional_to_py(elements(t).ephemeris_type); },
        "Ephemeris type (column 63), `None` when the column is blank.");
    cls.def_property_readonly(
        "bstar_text", [=](const T& t) { return optional_to_py(elements(t).bstar_text); },
        "The eight characters of the B* field as read, which `to_lines` writes back while\n"
        "they decode to exactly `bstar`; `None` when the element set holds no such text.");
    cls.def_property_readonly(
        "mean_motion_double_dot_text", [=](const T& t) { return optional_to_py(elements(t).mean_motion_double_dot_text); },
        "The eight characters of the second-derivative field as read; `None` when the\n"
        "element set holds no such text.");
    cls.def_property_readonly(
        "checksum_warnings",
        [](const T& t) {
            // A new list of copied findings is built on each read, so changing the list does not
            // affect the `Tle`.
            py::list out;
            for (const auto& w : t.parsed.checksum_warnings) out.append(py::cast(w));
            return out;
        },
        "The checksum findings the read accepted: a line with no column 69 under either\n"
        "policy and, under `TlePolicy.LENIENT`, also a mismatching or non-digit column 69.");

    cls.def("to_lines", &tle_to_lines,
            "to_lines($self)\n--\n\n"
            "Re-encode the element set as two 69-character lines with their checksums.\n\n"
            "The B* and second-derivative texts as read are written back while they decode to\n"
            "exactly the stored values.");
    cls.def("propagate", &tle_propagate,
            "propagate($self, epochs_unix_us)\n--\n\n"
            "TEME positions (km) and velocities (km/s) at Unix-microsecond UTC epochs, in input\n"
            "order. The first epoch SGP4 refuses raises `SolveError` and nothing is returned.",
            py::arg("epochs_unix_us"));
    cls.def("propagate_with_decay_latch", &tle_propagate_with_decay_latch,
            "propagate_with_decay_latch($self, epochs_unix_us, latch)\n--\n\n"
            "As `propagate`, with a `DecayLatch`: once SGP4 reports a decay (error code 5 or 6)\n"
            "at some epoch, the latch refuses that epoch and every later one without running\n"
            "SGP4, until it is cleared.",
            py::arg("epochs_unix_us"), py::arg("latch"));
    // The methods that need ground geometry are added to this same class object, so they appear on
    // `Tle` beside the ones above.
    add_tle_ground_methods(cls);
    cls.def("__repr__", &tle_repr);
}

void add_tle_propagation(py::module_& module) {
    using P = TlePropagationObject;
    // The common result of `Tle.propagate`, `Tle.propagate_with_decay_latch` and
    // `OmmSatellite.propagate`.
    auto cls = add_class<P>(module, "TlePropagation",
                            "TEME states of one SGP4 propagation, one row per requested epoch.", py::is_final());
    no_constructor(cls);
    // Each read allocates and fills a new array, so code that indexes in a loop should keep the
    // array instead of reading the property again for each row.
    cls.def_property_readonly(
        "position_km", [](const P& p) { return column_block<0>(p); },
        "TEME positions, km, shape (n_epochs, 3).");
    // The template argument 1 merely picks the velocities; it is not an index into a row.
    cls.def_property_readonly(
        "velocity_km_s", [](const P& p) { return column_block<1>(p); },
        "TEME velocities, km/s, shape (n_epochs, 3).");
    cls.def_property_readonly(
        "epoch_count", [](const P& p) { return p.rows.size(); }, "The number of epochs propagated.");
    // An empty epoch array given to propagate_with_decay_latch yields a result of length 0, which
    // Python treats as false.
    cls.def("__len__", [](const P& p) { return p.rows.size(); });
    cls.def("__repr__", [](const P& p) { return fmt::format("TlePropagation(epoch_count={})", p.rows.size()); });
}

}  // namespace veldrian::bind::propagation
