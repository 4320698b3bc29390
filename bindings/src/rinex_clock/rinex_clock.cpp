// The `rinex_clock` binding module: `ClockInstant`, the scale-tagged instant
// that the clock, SP3 and other product classes report their epochs with,
// and the registration of the module's classes and functions in their fixed
// order.
#include "time/clock_instant.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "rinex_clock/classes.hpp"
#include "rinex_clock/epoch.hpp"
#include "errors/time_model.hpp"

namespace veldrian::bind {
namespace rinex_clock {
namespace {

namespace model = veldrian_core::astro::time::model;
using model::Instant;
using model::JulianDateSplit;
using model::Nanos;
using veldrian_core::astro::time::TimeScale;

// ------------------------------------------------------- 128-bit integers

std::string i128_decimal(__int128 value) {
    // Zero needs its own answer because the digit loop below runs only while the magnitude is
    // nonzero. Without this line, 0 would give an empty string, which i128_to_py could not parse
    // as a number.
    if (value == 0) return "0";
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that the minimum value negates.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
                 : static_cast<unsigned __int128>(value);
    // Digits are collected least significant first and the sign last, then the string is read
    // backwards. For -305 the loop pushes 5, 0, 3, then '-' is added, and the reverse iterators
    // yield "-305".
    std::string digits;
    while (magnitude != 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    if (negative) digits.push_back('-');
    return std::string(digits.rbegin(), digits.rend());
}

// Goes through decimal text, so a count wider than 64 bits reaches Python exactly.
// PyLong_FromString returns a new reference or null with a Python error set. The null case is
// rethrown as that error, and the steal below takes over the new reference so that it is released
// once.
py::object i128_to_py(__int128 value) {
    const std::string text = i128_decimal(value);
    PyObject* number = PyLong_FromString(text.c_str(), nullptr, 10);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(number);
}

// A Python int (or __index__) in the signed 128-bit range. The value is cut
// into a signed high and an unsigned low 64-bit half by Python arithmetic,
// so an out-of-range value fails in the high half's conversion with the
// interpreter's OverflowError.
__int128 to_i128(py::handle obj) {
    // PyNumber_Index accepts an int or an object with __index__ and raises TypeError for a float,
    // so 1.0 is refused here rather than truncated. It returns a new reference, which value then
    // owns.
    PyObject* index = PyNumber_Index(obj.ptr());
    if (index == nullptr) throw py::error_already_set();
    py::object value = py::reinterpret_steal<py::object>(index);
    // Python's shift rounds toward minus infinity and its mask treats a negative number as endless
    // two's complement. So -1 splits into high -1 and low 2**64 - 1, and 2**64 + 5 into high 1 and
    // low 5. The low half therefore lies in 0 to 2**64 - 1 whatever the sign, and the high half
    // alone carries the range check.
    py::object high = value.attr("__rshift__")(64);
    py::object low = value.attr("__and__")(py::int_(0xFFFFFFFFFFFFFFFFULL));
    const std::int64_t hi = to_i64(high);
    const std::uint64_t lo = to_u64(low);
    // The high half is widened as signed first, to extend its sign, and shifted as unsigned, so
    // that no negative value is shifted left. The cleared low 64 bits then take the low half. For
    // -1 both halves are all ones, and the final cast reads the pattern back as -1.
    return static_cast<__int128>(static_cast<unsigned __int128>(static_cast<__int128>(hi)) << 64 |
                                 static_cast<unsigned __int128>(lo));
}

// ------------------------------------------------------------ ClockInstant

TimeScale scale_arg(py::handle obj) {
    // Shared by the three factories below, so that a bad scale is handled under the same argument
    // name in each of them.
    return arg_convert("scale", [&] { return frames::time_scale_from_py(obj); });
}

// The parameters are plain Python objects, so the conversions happen in this body, each with its
// argument's name. They run in signature order: if both the scale and the day are bad, the scale
// decides the exception. The fields are only checked against each other and the scale afterwards,
// by the core's civil conversion.
ClockInstant from_civil(py::object scale, py::object year, py::object month, py::object day, py::object hour,
                        py::object minute, py::object second) {
    const TimeScale s = scale_arg(scale);
    const std::int32_t y = arg_i32(year, "year");
    const std::uint8_t mo = arg_u8(month, "month");
    const std::uint8_t d = arg_u8(day, "day");
    const std::uint8_t h = arg_u8(hour, "hour");
    const std::uint8_t mi = arg_u8(minute, "minute");
    const double sec = arg_f64(second, "second");
    auto instant = veldrian_core::rinex_clock::civil_to_clock_instant(
        s, veldrian_core::rinex_clock::ClockEpoch{y, mo, d, h, mi, sec});
    // The civil check reports no reason, so the refusal carries no detail.
    if (!instant) throw py::value_error("invalid civil clock epoch fields for the given time scale");
    return ClockInstant{*instant};
}

// The count is limited only by the signed 128-bit range, and negative counts are kept. Nothing is
// rescaled: the number is stored as given, next to the scale it was given in.
ClockInstant from_nanos(py::object scale, py::object nanos) {
    const TimeScale s = scale_arg(scale);
    const __int128 count = arg_convert("nanos", [&] { return to_i128(nanos); });
    return ClockInstant{Instant{Nanos{count}, s}};
}

// The two parts are passed on separately instead of being added, since a single double near
// 2451545 would lose the finer digits of the fraction. JulianDateSplit::make decides whether the
// pair is acceptable, and on refusal its error supplies both the exception's content and its text.
ClockInstant from_split_julian_date(py::object scale, py::object jd_whole, py::object fraction) {
    const TimeScale s = scale_arg(scale);
    const double whole = arg_f64(jd_whole, "jd_whole");
    const double frac = arg_f64(fraction, "fraction");
    auto split = JulianDateSplit::make(whole, frac);
    if (!split) {
        throw time_model_error::py_error(split.error(), split.error().display());
    }
    return ClockInstant{Instant{*split, s}};
}

// split_of and nanos_of return null when the instant holds the other representation, which makes
// them both the test and the access. The pointers lead into self, so they must not be kept beyond
// its lifetime.
const JulianDateSplit* split_of(const ClockInstant& self) { return std::get_if<JulianDateSplit>(&self.instant.repr); }
const Nanos* nanos_of(const ClockInstant& self) { return std::get_if<Nanos>(&self.instant.repr); }

// A null pointer stands for an absent value and becomes None. Both arms are spelled as py::object
// because the conditional operator needs one common type.
py::object optional_float(const double* value) { return value ? py::object(py::float_(*value)) : py::object(py::none()); }

// Only the fields of the representation actually held are printed: jd_whole and fraction for a
// split, nanos otherwise.
std::string clock_instant_repr(const ClockInstant& self) {
    // The scale's short name is also its Python member name.
    const std::string scale = "TimeScale." + std::string(veldrian_core::astro::time::time_scale_name(self.instant.scale));
    Repr repr("ClockInstant");
    repr.field("scale", scale);
    if (const JulianDateSplit* split = split_of(self)) {
        repr.field("jd_whole", plain(split->jd_whole)).field("fraction", plain(split->fraction));
    } else {
        // Reached only when split_of gave null, and it dereferences nanos_of without a test. This
        // relies on Nanos being the only other alternative of the variant; a further one would
        // need its own branch here and in repr_kind.
        repr.field("nanos", i128_decimal(nanos_of(self)->count));
    }
    return repr.str();
}

void register_clock_instant(py::module_& module) {
    auto cls = add_class<ClockInstant>(
        module, "ClockInstant",
        "A scale-tagged instant exactly as the core stores it: a split Julian date (whole part and\n"
        "fraction, never summed) or a signed count of nanoseconds since J2000 in its own scale.\n"
        "The two representations are never converted into one another, and instants holding\n"
        "different representations never compare equal.",
        py::is_final());
    // Python code gets instances through the three static factories below, or from other classes
    // whose getters call clock_instant_to_py.
    no_constructor(cls);
    cls.def_static("from_civil", &from_civil,
                   "from_civil(scale, year, month, day, hour, minute, second)\n--\n\n"
                   "A split-Julian-date instant in `scale` from civil fields: the start of the civil day\n"
                   "as the whole part and the time of day over 86400 s as the fraction.\n\n"
                   "The second is taken as the shortest decimal that reads back to the given float, as the\n"
                   "core reads a record's seconds field. A 23:59:60 label is accepted for UTC on a day that\n"
                   "ends with a positive leap second and refused in every other scale. Invalid fields raise\n"
                   "a plain ValueError with no `detail`.",
                   py::arg("scale"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"),
                   py::arg("minute"), py::arg("second"));
    cls.def_static("from_nanos", &from_nanos, "from_nanos(scale, nanos)\n--\n\n", py::arg("scale"),
                   py::arg("nanos"));
    cls.def_static("from_split_julian_date", &from_split_julian_date,
                   "from_split_julian_date(scale, jd_whole, fraction)\n--\n\n"
                   "An instant held as the split Julian date `jd_whole + fraction` in `scale`. Any\n"
                   "finite `jd_whole` is kept, so one whose seconds overflow gives an infinite\n"
                   "`gps_seconds`.",
                   py::arg("scale"),
                   py::arg("jd_whole"), py::arg("fraction"));
    cls.def_property_readonly(
        "scale", [](const ClockInstant& self) { return frames::time_scale_to_py(self.instant.scale); },
        "The instant's time scale.");
    cls.def_property_readonly(
        "repr_kind",
        [](const ClockInstant& self) { return std::string(split_of(self) ? "JulianDate" : "Nanos"); },
        "\"JulianDate\" or \"Nanos\": how the instant is held.");
    // The lambda passes the address of the field inside self, or null for a nanosecond instant,
    // and optional_float copies the number out before returning. The fraction getter works the
    // same way.
    cls.def_property_readonly(
        "jd_whole",
        [](const ClockInstant& self) {
            const JulianDateSplit* split = split_of(self);
            return optional_float(split ? &split->jd_whole : nullptr);
        },
        "Whole part of the split Julian date; None for a nanosecond instant.");
    cls.def_property_readonly(
        "fraction",
        [](const ClockInstant& self) {
            const JulianDateSplit* split = split_of(self);
            return optional_float(split ? &split->fraction : nullptr);
        },
        "Day fraction of the split Julian date; None for a nanosecond instant.");
    cls.def_property_readonly(
        "nanos",
        [](const ClockInstant& self) -> py::object {
            const Nanos* n = nanos_of(self);
            return n ? i128_to_py(n->count) : py::object(py::none());
        },
        "Nanoseconds since J2000 in the instant's scale; None for a split Julian date.");
    cls.def_property_readonly(
        "gps_seconds",
        [](const ClockInstant& self) -> py::object {
            // The result is an optional held in a local variable, so the address taken from it
            // below stays valid until optional_float has copied the value. An empty optional
            // becomes a null pointer and so None, which keeps a missing projection distinct from a
            // result of 0.0.
            const auto seconds = veldrian_core::rinex_clock::point_gps_seconds(
                self.instant, veldrian_core::rinex_clock::PointEpochSource::none());
            return optional_float(seconds ? &*seconds : nullptr);
        },
        "Seconds since 1980-01-06 00:00:00 for a split Julian date in GPST or QZSST, computed\n"
        "exactly and rounded once; None for any other scale and for a nanosecond instant.\n"
        "from_split_julian_date keeps any finite whole part, so one whose seconds overflow\n"
        "gives inf here.");
    cls.def("__repr__", &clock_instant_repr);
    value_equality(cls);
}

}  // namespace

// The instant is copied into a temporary wrapper, which moves into the new Python object. The
// result therefore does not depend on the caller's instant staying alive, and two calls for the
// same instant give two distinct objects.
py::object clock_instant_to_py(const Instant& instant) { return py::cast(ClockInstant{instant}); }

// Keeps order and duplicates, and an empty span gives an empty list.
py::list clock_instants_to_py(std::span<const Instant> instants) {
    py::list out;
    for (const Instant& instant : instants) out.append(clock_instant_to_py(instant));
    return out;
}

// The inverse of clock_instant_to_py. The lambda returns the inner Instant by value, so the
// caller's copy outlives the Python object it was read from.
Instant clock_instant_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<ClockInstant>(obj, "ClockInstant").instant; });
}

}  // namespace rinex_clock

// The functions registered here cast to one another's classes when called: a ClockPoint's epoch
// getter makes a ClockInstant, and a ClockSeries' points getter makes ClockPoints. Such a cast
// raises an error if the target class was never registered, so dropping a call breaks getters of
// other classes at run time, not at import.
void register_rinex_clock(py::module_& module) {
    rinex_clock::register_error_detail(module);
    rinex_clock::register_time_system(module);
    rinex_clock::register_layout(module);
    rinex_clock::register_record_type(module);
    rinex_clock::register_write_policy(module);
    rinex_clock::register_status(module);
    rinex_clock::register_notice(module);
    rinex_clock::register_header_classes(module);
    rinex_clock::register_record_classes(module);
    rinex_clock::register_skip_and_diagnostic(module);
    rinex_clock::register_clock_instant(module);
    rinex_clock::register_point(module);
    rinex_clock::register_clock_epoch(module);
    rinex_clock::register_series(module);
    rinex_clock::register_product(module);
    rinex_clock::register_reading_functions(module);
}

}  // namespace veldrian::bind
