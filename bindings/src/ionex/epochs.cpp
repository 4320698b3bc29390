/*
 * Gives Python a read-only view of one core instant, held either as a split Julian date or as a
 * 128-bit nanosecond count from J2000, and attaches typed details to epoch refusals. The two
 * accessors pick the form out of the variant; the number, text and equality helpers build on them,
 * and the registered properties call those helpers. Attaching a detail casts it to its Python
 * class, so that class has to be registered before the first refusal is converted. Neither class
 * has a Python constructor; their objects come from C++ code.
 */
#include "ionex/epochs.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"
#include "frames/frames.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind::ionex_epochs {

namespace {

using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;
using veldrian_core::ionex::IonexEpochError;

// Null means the instant is in the other form. Several helpers test this accessor first and then
// dereference nanos_of without a test, so these two forms must stay the only alternatives of the
// variant.
const JulianDateSplit* split_of(const DiagnosticEpoch& e) { return std::get_if<JulianDateSplit>(&e.inner.repr); }
const Nanos* nanos_of(const DiagnosticEpoch& e) { return std::get_if<Nanos>(&e.inner.repr); }

double seconds_f64(const DiagnosticEpoch& e) {
    // J2000 is JD 2451545.0. Its days come off the whole part before scaling and the fraction is
    // scaled by itself, so the fraction is not rounded against a seven-digit day number. A
    // jd_whole of 2451546.0 with fraction 0.25 gives 86400 + 21600 = 108000 s.
    if (const auto* s = split_of(e)) return (s->jd_whole + (-2451545.0)) * 86400.0 + s->fraction * 86400.0;
    // A double holds every integer only up to 2^53, about 9.007e15 ns or 104 days from J2000; a
    // larger count may be rounded here, while `nanos` stays exact.
    return static_cast<double>(nanos_of(e)->count) / 1e9;
}

py::object whole_seconds(const DiagnosticEpoch& e) {
    constexpr double kTwo63 = 9.223372036854776e18;
    if (split_of(e)) {
        const double x = seconds_f64(e);
        // Casting a double outside the int64 range is undefined, so the bounds are tested before
        // the cast. A value of exactly 2^63 passes this test and is clamped below, because the
        // largest int64 has no exact double.
        if (!std::isfinite(x) || std::fabs(x) > kTwo63) return py::none();
        const double r = std::round(x);
        if (r >= kTwo63) return py::int_(std::numeric_limits<std::int64_t>::max());
        if (r <= -kTwo63) return py::int_(std::numeric_limits<std::int64_t>::min());
        return py::int_(static_cast<std::int64_t>(r));
    }
    const __int128 n = nanos_of(e)->count;
    // The split form rounds to the nearest second, but a count must be a whole number of seconds:
    // 1,500,000,000 ns gives None and 2,000,000,000 ns gives 2. A negative count leaves a negative
    // remainder, so the test against zero serves both signs.
    if (n % 1'000'000'000 != 0) return py::none();
    const __int128 q = n / 1'000'000'000;
    if (q < std::numeric_limits<std::int64_t>::min() || q > std::numeric_limits<std::int64_t>::max()) {
        return py::none();
    }
    return py::int_(static_cast<std::int64_t>(q));
}

py::object nanos_int(const DiagnosticEpoch& e) {
    const auto* n = nanos_of(e);
    if (!n) return py::none();
    // Through text: a 128-bit count does not fit the integer conversions.
    const std::string text = veldrian_core::error::i128_text(n->count);
    // PyLong_FromString returns a new reference, which the stolen object then owns; borrowing it
    // would leak one integer per read.
    return py::reinterpret_steal<py::object>(PyLong_FromString(text.c_str(), nullptr, 10));
}

std::string epoch_repr(const DiagnosticEpoch& e) {
    const std::string scale(veldrian_core::astro::time::time_scale_name(e.inner.scale));
    if (const auto* s = split_of(e)) {
        return "IonexDiagnosticEpoch(scale='" + scale + "', jd_whole=" + shortest_decimal(s->jd_whole) +
               ", fraction=" + shortest_decimal(s->fraction) + ")";
    }
    return "IonexDiagnosticEpoch(scale='" + scale + "', nanos=" + veldrian_core::error::i128_text(nanos_of(e)->count) +
           ")";
}

bool epoch_equal(const DiagnosticEpoch& a, const DiagnosticEpoch& b) {
    // Equality is of representation, not of time: a split date never equals a count, and 2451545.0
    // + 0.5 differs from 2451545.5 + 0.0. Matching indexes also make the dereference of b's form
    // below valid.
    if (a.inner.scale != b.inner.scale || a.inner.repr.index() != b.inner.repr.index()) return false;
    if (const auto* s = split_of(a)) {
        const auto* t = split_of(b);
        return s->jd_whole == t->jd_whole && s->fraction == t->fraction;
    }
    return nanos_of(a)->count == nanos_of(b)->count;
}

}  // namespace

Instant ionex_epoch_from_j2000_seconds(std::int64_t seconds) {
    const auto split = veldrian_core::astro::time::civil::split_julian_date_from_j2000_seconds(seconds);
    // Every split of a whole second passes the split-date check.
    const auto checked = JulianDateSplit::make(split.jd_whole, split.fraction);
    return Instant{*checked, veldrian_core::astro::time::TimeScale::Utc};
}

PendingError attach_ionex_epoch_detail(PendingError exception, const IonexEpochError& error) {
    PendingError taken = std::move(exception);
    try {
        py::object detail = py::cast(EpochErrorDetail{error});
        py::object instance = taken.instance();
        // A nonzero result leaves a Python error set. Throwing error_already_set picks it up, and
        // the handler below turns it into the returned exception.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

void register_epoch_error_detail(py::module_& module) {
    using D = EpochErrorDetail;
    auto cls = add_class<D>(module, "IonexEpochErrorDetail", "Typed detail for an IONEX epoch conversion refusal.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const D& d) { return std::string(d.inner.kind_name()); },
                              "The refusal kind, e.g. \"not_whole_second\" or \"year_out_of_field\".");
    cls.def_property_readonly(
        "scale",
        [](const D& d) -> py::object {
            // `scale` and `utc_j2000_s` complement each other: for each kind exactly one of them
            // is not None.
            if (d.inner.kind == IonexEpochError::Kind::YearOutOfField) return py::none();
            return frames::time_scale_to_py(d.inner.scale);
        },
        "The TimeScale of the refused instant, or None for \"year_out_of_field\".");
    cls.def_property_readonly(
        "utc_j2000_s",
        [](const D& d) -> py::object {
            if (d.inner.kind != IonexEpochError::Kind::YearOutOfField) return py::none();
            return py::int_(d.inner.utc_j2000_s);
        },
        "The whole UTC J2000 second, for \"year_out_of_field\" only.");
}

void register_diagnostic_epoch(py::module_& module) {
    using E = DiagnosticEpoch;
    auto cls = add_class<E>(module, "IonexDiagnosticEpoch", "Precision-preserving epoch for IONEX diagnostic findings.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "scale", [](const E& e) { return std::string(veldrian_core::astro::time::time_scale_name(e.inner.scale)); },
        "The time scale's short name, e.g. \"UTC\".");
    cls.def_property_readonly(
        "jd_whole", [](const E& e) -> py::object { return split_of(e) ? py::object(py::float_(split_of(e)->jd_whole)) : py::none(); },
        "Whole part of the split Julian date, or None in the nanosecond form.");
    cls.def_property_readonly(
        "fraction", [](const E& e) -> py::object { return split_of(e) ? py::object(py::float_(split_of(e)->fraction)) : py::none(); },
        "Fraction part of the split Julian date, or None in the nanosecond form.");
    cls.def_property_readonly(
        "jd",
        [](const E& e) -> py::object {
            const auto* s = split_of(e);
            // This sum rounds to one double, so it can lose digits that jd_whole and fraction keep
            // apart.
            return s ? py::object(py::float_(s->jd_whole + s->fraction)) : py::none();
        },
        "The Julian date (jd_whole + fraction), or None in the nanosecond form.");
    cls.def_property_readonly("nanos", &nanos_int, "Nanoseconds from J2000, or None in the Julian-date form.");
    cls.def_property_readonly("j2000_seconds", &whole_seconds,
                              "Whole seconds from J2000, or None when the epoch has none.");
    cls.def_property_readonly("j2000_seconds_f64", &seconds_f64, "Seconds from J2000 as a float.");
    cls.def("__repr__", [](const E& e) { return epoch_repr(e); });
    cls.def("__str__", [](const E& e) { return epoch_repr(e); });
    cls.def(
        "__eq__",
        [](const E& self, py::handle other) -> py::object {
            // NotImplemented lets Python try the other operand and then fall back to identity, so
            // comparing with a foreign type gives False for == instead of raising.
            if (!py::isinstance<E>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(epoch_equal(self, other.cast<const E&>()));
        },
        py::is_operator());
    cls.def(
        "__ne__",
        [](const E& self, py::handle other) -> py::object {
            if (!py::isinstance<E>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(!epoch_equal(self, other.cast<const E&>()));
        },
        py::is_operator());
    make_unhashable(cls);
}

}  // namespace veldrian::bind::ionex_epochs
