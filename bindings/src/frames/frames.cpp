// The `frames` binding module: the time model (scales, UTC instants, split
// Julian dates, GNSS weeks, the leap-second and UT1 tables) and the
// module-level time functions. Objects are immutable; every operation
// returns a new object.
#include "frames/frames.hpp"
#include "frames/transforms.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "astro/time/civil.hpp"
#include "astro/time/model.hpp"
#include "astro/time/scales.hpp"
#include "astro/time/utc_instant.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/enum_class.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"
#include "errors/time_model.hpp"
#include "validate/civil.hpp"

namespace veldrian::bind {
namespace {

namespace time = veldrian_core::astro::time;
namespace scales = veldrian_core::astro::time::scales;
using time::TimeScale;
using time::TimeModelError;
using time::model::GnssWeekTow;
using time::model::JulianDateSplit;
using veldrian_core::astro::passes::UtcInstant;

// ------------------------------------------------------------ TimeScale

// Python numbers the scales differently from the core; the two are matched
// by name through this table (index = Python value).
constexpr TimeScale kPyOrder[] = {
    TimeScale::Utc, TimeScale::Tai,      TimeScale::Tt,  TimeScale::Tdb, TimeScale::Gpst, TimeScale::Gst,
    TimeScale::Bdt, TimeScale::Glonasst, TimeScale::Tcg, TimeScale::Tcb, TimeScale::Qzsst,
};

// Each value is an index into kPyOrder, so the two tables must be changed together. GPST is 4 here
// and kPyOrder[4] is TimeScale::Gpst; inserting a scale in one table alone would silently relabel
// those after it.
constexpr EnumMember kTimeScaleMembers[] = {
    {"UTC", 0}, {"TAI", 1}, {"TT", 2},       {"TDB", 3}, {"GPST", 4},   {"GST", 5},
    {"BDT", 6}, {"GLONASST", 7}, {"TCG", 8}, {"TCB", 9}, {"QZSST", 10},
};

// Inverts kPyOrder by linear search, so the mapping is written down once. TimeScale::Gst is found
// at index 5, which is the value of the GST member.
std::int64_t py_value_of(TimeScale scale) {
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(std::size(kPyOrder)); ++i) {
        if (kPyOrder[i] == scale) return i;
    }
    // Reached when the core yields a scale that kPyOrder does not list. It is raised as an
    // internal failure because no argument from the caller could correct it.
    throw InternalFailure("core time scale without a Python member");
}

// Getter behind `abbrev`. It is called through a C slot, so it sets a Python exception and returns
// nullptr where other functions here would throw.
PyObject* time_scale_abbrev(PyObject* self, void*) {
    const std::int64_t v = enum_value(self);
    // The value becomes an array index below, so both ends are tested first. The upper bound comes
    // from kPyOrder itself and follows the table when it grows.
    if (v < 0 || v >= static_cast<std::int64_t>(std::size(kPyOrder))) {
        PyErr_SetString(PyExc_SystemError, "TimeScale member outside the core variants");
        return nullptr;
    }
    const std::string_view name = time::time_scale_name(kPyOrder[v]);
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

// The null row ends the table for CPython and must stay last.
PyGetSetDef kTimeScaleGetSet[] = {
    {"abbrev", time_scale_abbrev, nullptr, "The scale's abbreviation, e.g. \"GPST\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------- TimeOffsetErrorCode

constexpr EnumMember kOffsetCodeMembers[] = {
    {"EPOCH_REQUIRED", 1},
    {"UNSUPPORTED", 2},
    {"NON_FINITE_EPOCH", 3},
};

// Python numbers these codes from 1 while the core enum is used from 0, so the getter subtracts
// one. UNSUPPORTED has the value 2 and is looked up as core code 1.
PyObject* offset_code_label(PyObject* self, void*) {
    const std::int64_t v = enum_value(self);
    // Bounds the value to the members 1 to 3 before the cast. A new code needs a row in
    // kOffsetCodeMembers and a higher limit here.
    if (v < 1 || v > 3) {
        PyErr_SetString(PyExc_SystemError, "TimeOffsetErrorCode member outside the core codes");
        return nullptr;
    }
    const std::string_view label =
        scales::time_offset_code_label(static_cast<scales::TimeOffsetError::Code>(v - 1));
    return PyUnicode_FromStringAndSize(label.data(), static_cast<Py_ssize_t>(label.size()));
}

PyGetSetDef kOffsetCodeGetSet[] = {
    {"label", offset_code_label, nullptr, "The code's label, e.g. \"epoch_required\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell is shared by registration and time_offset_err, so the `code` on a raised error
// is a member of the same class that the module exports.
py::object time_offset_code_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "TimeOffsetErrorCode",
        .doc = "Why a time-scale offset could not be given.",
        .members = kOffsetCodeMembers,
        .getset = kOffsetCodeGetSet,
    });
}

// The ValueError of a refused offset, with `code` and `detail` attributes.
PendingError time_offset_err(const scales::TimeOffsetError& error) {
    // The text is formatted once and used twice, as the exception's message and as
    // detail["message"], so the two cannot differ.
    const std::string message = error.display();
    // The exception is created as an object, not thrown as py::value_error, because the attributes
    // below have to be attached to an instance before it is raised.
    py::object exc = value_error_class()(utf8_str(message));
    // Adding one is the counterpart of the subtraction in offset_code_label; the two shifts must
    // change together.
    exc.attr("code") = enum_member(time_offset_code_type(), static_cast<std::int64_t>(error.code) + 1);
    py::dict detail;
    detail["family"] = "TimeOffsetError";
    const std::string_view kind = scales::time_offset_code_label(error.code);
    // The label and the scale name are string views, so their sizes are passed along and no
    // terminating zero is assumed.
    detail["kind"] = py::str(kind.data(), kind.size());
    detail["message"] = utf8_str(message);
    detail["scale"] = py::str(error.scale.data(), error.scale.size());
    exc.attr("detail") = detail;
    // Nothing is raised here. The caller has to throw the returned PendingError, as
    // py_timescale_offset and py_timescale_offset_at do.
    return PendingError::from_instance(exc);
}

// Adds the argument's name to a failed scale conversion, so a call with two scales can report
// which one was wrong.
TimeScale scale_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return frames::time_scale_from_py(obj); });
}

// ------------------------------------------------------------ Instant

struct PyInstant {
    // The only state of an instant is its UTC microsecond count. Julian dates and the other scales
    // are derived from it on request, and the defaulted equality below compares this member alone.
    UtcInstant value;
    friend bool operator==(const PyInstant&, const PyInstant&) = default;
};

// The resolved scales. A count whose civil year lies outside 0 to 9999 has
// no resolution; it is refused with the civil check's message.
scales::TimeScales resolve(const PyInstant& instant) {
    // The scales are worked out anew on each call and are not cached. A property that needs them
    // can therefore raise ValueError, even though creating the instant from a raw count succeeded.
    auto resolved = instant.value.time_scales();
    if (!resolved) throw py::value_error(resolved.error().display());
    return *resolved;
}

PyInstant instant_from_utc(py::object year, py::object month, py::object day, py::object hour, py::object minute,
                           py::object second) {
    // The core's UTC check judges the fields, in words of its own.
    const auto [y, mo, d, h, mi, s] = arg_civil_fields(year, month, day, hour, minute, second);
    // This test has to come first. NaN compares false with both 0.0 and 61.0, so without isfinite
    // it would pass the range checks and reach the integer casts, where the conversion is
    // undefined.
    if (!std::isfinite(s) || s < 0.0) throw py::value_error("second must be finite and non-negative");
    constexpr const char* kOutOfRange = "UTC calendar field out of range";
    // Anything from 61 s on is refused by the civil check anyway; stopping
    // here keeps the whole-second narrowing defined.
    if (s >= 61.0) throw py::value_error(kOutOfRange);
    // Splits the second into the whole part and microseconds the core expects. A second of 12.25
    // gives 12 and 250000.
    const double whole = std::trunc(s);
    // Rounding, not truncating, absorbs the binary error of the subtraction and picks the nearest
    // microsecond: 12.3456789 gives 345679.
    const double micros = std::round((s - whole) * 1e6);
    const auto instant = UtcInstant::from_utc(y, mo, d, h, mi, static_cast<std::int64_t>(whole),
                                              static_cast<std::uint32_t>(micros));
    // The core's refusal carries the same text as the 61 s check above, so callers see one message
    // for an out-of-range field whichever check caught it.
    if (!instant) throw py::value_error(kOutOfRange);
    return PyInstant{*instant};
}

// Takes the count without looking at its calendar year. A year outside 0 to 9999 is refused later,
// when a property calls resolve.
PyInstant instant_from_unix_micros(py::object unix_micros) {
    return PyInstant{UtcInstant{arg_i64(unix_micros, "unix_micros")}};
}

// Pairs the shared whole part with the fraction of one scale for the three *_jd_split properties.
JulianDateSplit split_of(double whole, double fraction) { return JulianDateSplit{whole, fraction}; }

// The repr shows the TT date as well as the count, so it goes through resolve and raises
// ValueError under the same conditions as the date properties.
std::string instant_repr(const PyInstant& self) {
    const scales::TimeScales ts = resolve(self);
    return Repr("Instant").field("unix_micros", plain(self.value.unix_us)).field("tt_jd", plain(ts.jd_tt)).str();
}

// ------------------------------------------------------------ GnssWeekTow

GnssWeekTow gnss_new(py::object system, py::object week, py::object tow_s) {
    // Arguments are converted in signature order, so when several are wrong the leftmost one is
    // reported.
    const TimeScale scale = scale_arg(system, "system");
    const std::uint32_t w = arg_u32(week, "week");
    const double tow = arg_f64(tow_s, "tow_s");
    // Only finiteness is required of the time of week. A value such as 604801.5 is kept as given,
    // and `normalized` carries it into the week.
    if (!std::isfinite(tow)) {
        const TimeModelError error{"tow_s", "must be finite"};
        throw time_model_error::py_error(error, error.display());
    }
    // The core struct lists the time of week first and the system last, the reverse of the Python
    // signature.
    return GnssWeekTow{tow, w, scale};
}

// Returns a new object and leaves the original unchanged. Week 2000 with tow_s 604801.5 becomes
// week 2001 with tow_s 1.5. A refusal by the core is raised through the same converter as in
// gnss_new.
GnssWeekTow gnss_normalized(const GnssWeekTow& self) {
    auto out = self.normalized();
    if (!out) throw time_model_error::py_error(out.error(), out.error().display());
    return *out;
}

// Adds full 1024-week cycles to the stored week: week 5 with 2 rollovers gives 2053.
std::uint32_t gnss_unrolled_week(const GnssWeekTow& self, py::object rollovers) {
    const std::uint32_t r = arg_u32(rollovers, "rollovers");
    std::uint32_t unrolled = 0;
    // The limit guards the product and the builtin guards the sum. 4194303 * 1024 is 4294966272
    // and still fits 32 bits, while 4194304 * 1024 would wrap to 0. With the largest factor, week
    // 1023 reaches 4294967295 and week 1024 is refused. The limit must be tested first, because
    // the builtin sees a product that has already been computed.
    if (r > 4194303 || __builtin_add_overflow(1024u * r, self.week, &unrolled)) {
        const TimeModelError error{"rollovers", "unrolled week is out of range"};
        throw time_model_error::py_error(error, error.display());
    }
    return unrolled;
}

// Writes the system as TimeScale.GPST, the way the member is spelled in Python code, and not as
// its number.
std::string gnss_repr(const GnssWeekTow& self) {
    return Repr("GnssWeekTow")
        .field("system", "TimeScale." + std::string(time::time_scale_name(self.system)))
        .field("week", plain(self.week))
        .field("tow_s", plain(self.tow_s))
        .str();
}

// ---------------------------------------------------- tables

struct PyLeapSecondTable {
    // A view that owns no characters, so the text must outlive the object. The `source` property
    // copies it into a std::string before handing it to Python.
    std::string_view source;
    std::uint64_t entries = 0;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = 0;
};

// ------------------------------------------------------------ functions

// UTC, and with it TAI - UTC, begins on 1961-01-01 (MJD 37300): a date
// before it has no value, where the table would hold its first one.
constexpr std::int64_t kUtcStartDayNumber = 2437301;

// Compares whole day numbers, so the time of day plays no part. 1960-12-31 gives 2437300 and
// precedes UTC; 1961-01-01 gives 2437301 and does not. The fields are narrowed to 32 bits, so
// callers must validate the date beforehand.
bool precedes_utc(std::int64_t year, std::int64_t month, std::int64_t day) {
    return scales::julian_day_number(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                                     static_cast<std::int32_t>(day)) < kUtcStartDayNumber;
}

// Throws unconditionally; the caller has already decided that the date is too early. A null
// `where` gives the bare message, and the batch function passes a row label, as in "dates[3]:
// civil date precedes UTC, ...".
[[noreturn]] void refuse_before_utc(std::int64_t year, std::int64_t month, std::int64_t day, const char* where) {
    const std::string text =
        fmt::format("civil date precedes UTC, which begins on 1961-01-01: {:04}-{:02}-{:02}", year, month, day);
    throw py::value_error(where ? std::string(where) + ": " + text : text);
}

// arg_civil_date runs before precedes_utc, which relies on fields that form a real date.
double py_leap_seconds(py::object year, py::object month, py::object day) {
    const CivilDateArgs a = arg_civil_date(year, month, day);
    if (precedes_utc(a.year, a.month, a.day)) refuse_before_utc(a.year, a.month, a.day, nullptr);
    // A Julian day number belongs to the noon of its date, and subtracting half a day moves to
    // 00:00. For 1961-01-01 the lookup date is 2437301 - 0.5 = 2437300.5.
    return scales::find_leap_seconds(static_cast<double>(scales::julian_day_number(a.year, a.month, a.day)) - 0.5);
}

// Computes rows and looks for a refused one in the same pass, then words the error afterwards. One
// bad row fails the whole call, and no partial result is returned.
py::object py_leap_seconds_batch(py::object dates) {
    const I64View2 view = i64_view2(dates, "dates");
    // Checked before the loop, which reads columns 0, 1 and 2 of each row without a further test.
    // Zero rows are accepted by this test, since only the column count matters.
    if (view.cols != 3) throw py::value_error("dates must have shape (n, 3) with columns [year, month, day]");
    // The array starts with indeterminate contents. That is acceptable because it is returned only
    // when no row was refused, and then each row has been written.
    NewF64Array out = new_f64_array_unfilled({view.rows});
    const auto refused = marshal::first_refused_row(
        static_cast<std::size_t>(view.rows), [&](std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
            // Handles the half-open range it is given and returns the first refused row as an
            // index into the whole array, not relative to `begin`. It reports a refusal by return
            // value and builds no Python exception inside the loop.
            for (std::size_t row = begin; row < end; ++row) {
                const auto i = static_cast<std::ptrdiff_t>(row);
                const std::int64_t y = view(i, 0);
                const std::int64_t mo = view(i, 1);
                const std::int64_t d = view(i, 2);
                // A date that exists fits 32 bits, so nothing is narrowed
                // into an unrelated date.
                if (!veldrian_core::validate::is_valid_civil_date(y, mo, d) || precedes_utc(y, mo, d)) return row;
                // The same half-day shift as in py_leap_seconds, so a row and a single call for
                // the same date look up the same instant.
                const double jd = static_cast<double>(scales::julian_day_number(static_cast<std::int32_t>(y),
                                                                                 static_cast<std::int32_t>(mo),
                                                                                 static_cast<std::int32_t>(d))) -
                                  0.5;
                // Stored at the absolute row index, so separate ranges write to separate elements.
                out.data[i] = scales::find_leap_seconds(jd);
            }
            return std::nullopt;
        });
    // The row is examined again to find out which of the two conditions refused it, this time with
    // a label such as dates[3] for the message.
    if (refused) {
        const auto i = static_cast<std::ptrdiff_t>(*refused);
        const std::string where = fmt::format("dates[{}]", *refused);
        // This call must come before refuse_before_utc, which throws without testing anything. A
        // date that does not exist is reported as such here, and what remains is a real date
        // before 1961.
        require_civil_date(view(i, 0), view(i, 1), view(i, 2), where.c_str());
        refuse_before_utc(view(i, 0), view(i, 1), view(i, 2), where.c_str());
    }
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return. It hands over the array reference without copying the data.
    return std::move(out.array);
}

// The core's split is repacked into JulianDateSplit, the type registered as the Python class
// JulianDate.
JulianDateSplit py_split_julian_date(py::object year, py::object month, py::object day, py::object hour,
                                     py::object minute, py::object second) {
    const auto a = arg_civil_datetime(year, month, day, hour, minute, second);
    const auto split = time::civil::split_julian_date(a.year, a.month, a.day, a.hour, a.minute, a.second);
    return JulianDateSplit{split.jd_whole, split.fraction};
}

// Subtracts calendar labels and counts no leap seconds. 2000-01-02 12:00:00 gives 86400.0, and
// readings before noon on 2000-01-01 are negative.
double py_j2000_seconds(py::object year, py::object month, py::object day, py::object hour, py::object minute,
                        py::object second) {
    const auto a = arg_civil_datetime(year, month, day, hour, minute, second);
    return time::civil::j2000_seconds(a.year, a.month, a.day, a.hour, a.minute, a.second);
}

// Plain arithmetic with no calendar check, so 25 hours gives 90000.0 and negative fields are
// accepted. 01:02:03.5 gives 3723.5.
double py_second_of_day(py::object hour, py::object minute, py::object second) {
    const std::int32_t h = arg_i32(hour, "hour");
    const std::int32_t mi = arg_i32(minute, "minute");
    const double s = arg_f64(second, "second");
    // The factors are doubles, so large hour counts do not overflow 32-bit integers: 1000000 hours
    // gives 3.6e9.
    return h * 3600.0 + mi * 60.0 + s;
}

// The count starts at 1, not 0. Noon on 1 January is 1.5, and 00:00 on 1 March of a leap year is
// 61.0.
double py_day_of_year(py::object year, py::object month, py::object day, py::object hour, py::object minute,
                      py::object second) {
    const auto a = arg_civil_datetime(year, month, day, hour, minute, second);
    return time::civil::day_of_year(a.year, a.month, a.day, a.hour, a.minute, a.second);
}

// Takes the range from the two ends of the step list. This needs at least one step, since front
// and back are undefined on an empty list, and steps stored in ascending date order.
PyLeapSecondTable py_leap_second_table_info() {
    const auto& table = time::leap_second_table();
    return PyLeapSecondTable{table.provenance, table.steps.size(), table.steps.front().mjd, table.steps.back().mjd};
}

scales::Ut1Provenance py_ut1_coverage_info() { return scales::ut1_coverage(); }

// The sign is target minus source, so TAI to TT gives +32.184 s and the reverse gives -32.184 s. A
// pair the core refuses raises the ValueError built by time_offset_err.
double py_timescale_offset(py::object from_, py::object to) {
    // The label keeps the trailing underscore because `from` is a Python keyword, and the error
    // should name the argument as the caller has to write it.
    const TimeScale from = scale_arg(from_, "from_");
    const TimeScale target = scale_arg(to, "to");
    auto offset = scales::timescale_offset_s(from, target);
    if (!offset) throw time_offset_err(offset.error());
    return *offset;
}

// Variant for offsets that depend on the date. From UTC to TAI at 2457754.5, which is 2017-01-01,
// the offset is 37 s. The date is read as UTC whichever two scales are asked for.
double py_timescale_offset_at(py::object from_, py::object to, py::object utc_jd) {
    const TimeScale from = scale_arg(from_, "from_");
    const TimeScale target = scale_arg(to, "to");
    const double jd = arg_f64(utc_jd, "utc_jd");
    auto offset = scales::timescale_offset_at_s(from, target, jd);
    if (!offset) throw time_offset_err(offset.error());
    return *offset;
}

// ------------------------------------------------------------ registration

void register_time_classes(py::module_& module) {
    // The enum classes are added as ready-made objects, while the classes below are created by
    // pybind11 in this function.
    add_object(module, "TimeScale", frames::time_scale_type());
    add_object(module, "TimeOffsetErrorCode", time_offset_code_type());

    auto instant = add_class<PyInstant>(module, "Instant", "A UTC instant: microseconds since 1970-01-01 00:00:00 UTC, every day 86400 s long.");
    // Instants are made by the two static methods below, which state whether the input is a civil
    // reading or a raw count.
    no_constructor(instant);
    // The defaults are stored as Python numbers and pass through the same argument conversion as
    // values given by the caller.
    instant.def_static("from_utc", &instant_from_utc,
                       "from_utc(year, month, day, hour=0, minute=0, second=0.0)\n--\n\n"
                       "The instant of a UTC civil reading (no leap second).",
                       py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0, py::arg("minute") = 0,
                       py::arg("second") = 0.0);
    instant.def_static("from_unix_micros", &instant_from_unix_micros,
                       "from_unix_micros(unix_micros)\n--\n\nThe instant holding this count unchanged.",
                       py::arg("unix_micros"));
    instant.def_property_readonly("unix_micros", [](const PyInstant& self) { return self.value.unix_us; });
    // The TT, UT1 and TDB fractions are all relative to this one whole part, which is why the
    // split properties below reuse it.
    instant.def_property_readonly("jd_whole", [](const PyInstant& self) { return resolve(self).jd_whole; });
    instant.def_property_readonly("tt_jd", [](const PyInstant& self) { return resolve(self).jd_tt; });
    instant.def_property_readonly("ut1_jd", [](const PyInstant& self) { return resolve(self).jd_ut1; });
    instant.def_property_readonly("tdb_jd", [](const PyInstant& self) { return resolve(self).jd_tdb; });
    instant.def_property_readonly("tt_fraction", [](const PyInstant& self) { return resolve(self).tt_fraction; });
    instant.def_property_readonly("ut1_fraction", [](const PyInstant& self) { return resolve(self).ut1_fraction; });
    instant.def_property_readonly("tdb_fraction", [](const PyInstant& self) { return resolve(self).tdb_fraction; });
    // Whole part and fraction stay apart to keep precision. A single double near 2.45 million days
    // has a step of about 40 microseconds, whereas a fraction below one day resolves far finer.
    instant.def_property_readonly("tt_jd_split", [](const PyInstant& self) {
        const auto ts = resolve(self);
        return split_of(ts.jd_whole, ts.tt_fraction);
    });
    instant.def_property_readonly("ut1_jd_split", [](const PyInstant& self) {
        const auto ts = resolve(self);
        return split_of(ts.jd_whole, ts.ut1_fraction);
    });
    instant.def_property_readonly("tdb_jd_split", [](const PyInstant& self) {
        const auto ts = resolve(self);
        return split_of(ts.jd_whole, ts.tdb_fraction);
    });
    // TT minus UT1 in seconds. Both fractions share the same whole part, so it cancels, and
    // subtracting the small fractions avoids the rounding of two full Julian dates. Fractions
    // 0.5008 and 0.5 give 0.0008 * 86400 = 69.12 s.
    instant.def_property_readonly("delta_t_seconds", [](const PyInstant& self) {
        const auto ts = resolve(self);
        return (ts.tt_fraction - ts.ut1_fraction) * 86400.0;
    });
    // This property and the methods below pass on the raw microsecond count instead of scales
    // resolved here.
    instant.def_property_readonly("mean_obliquity_radians", [](const PyInstant& self) {
        return instant_mean_obliquity_radians(self.value.unix_us);
    });
    instant.def("gmst_radians", [](const PyInstant& self) { return instant_gmst_radians(self.value.unix_us); },
                "gmst_radians($self)\n--\n\nGreenwich mean sidereal time in radians, in [0, 2*pi).");
    instant.def("gast_radians", [](const PyInstant& self) { return instant_gast_radians(self.value.unix_us); },
                "gast_radians($self)\n--\n\nGreenwich apparent sidereal time in radians, in [0, 2*pi).");
    instant.def("nutation_angles",
                [](const PyInstant& self) { return instant_nutation_angles(self.value.unix_us); },
                "nutation_angles($self)\n--\n\nIAU 2000A nutation (dpsi, deps) in radians at the TT date.");
    instant.def("nutation_matrix",
                [](const PyInstant& self) { return instant_nutation_matrix(self.value.unix_us); },
                "nutation_matrix($self)\n--\n\nThe (3, 3) nutation rotation matrix.");
    instant.def("precession_matrix",
                [](const PyInstant& self) { return instant_precession_matrix(self.value.unix_us); },
                "precession_matrix($self)\n--\n\nThe (3, 3) IAU 2006 precession matrix at the TDB date.");
    instant.def("__repr__", &instant_repr);
    value_equality(instant);

    auto julian = add_class<JulianDateSplit>(module, "JulianDate", "A Julian date as a whole part and a fraction.");
    no_constructor(julian);
    julian.def_property_readonly("whole", [](const JulianDateSplit& self) { return self.jd_whole; });
    julian.def_property_readonly("fraction", [](const JulianDateSplit& self) { return self.fraction; });
    // Joins the parts into one double for convenience and so gives up the extra precision of the
    // split. Use `whole` and `fraction` where microseconds matter.
    julian.def_property_readonly("jd", [](const JulianDateSplit& self) { return self.fraction + self.jd_whole; });
    julian.def("__repr__", [](const JulianDateSplit& self) {
        return Repr("JulianDate").field("whole", plain(self.jd_whole)).field("fraction", plain(self.fraction)).str();
    });
    value_equality(julian);

    auto gnss = add_class<GnssWeekTow>(module, "GnssWeekTow", "A GNSS week and time of week in a system's week convention.");
    gnss.def(py::init(&gnss_new), "__init__(self, system, week, tow_s)\n--\n\n", py::arg("system"),
             py::arg("week"), py::arg("tow_s"));
    // Translated through py_value_of, since the core's enumerator number is not the Python
    // member's value.
    gnss.def_property_readonly("system", [](const GnssWeekTow& self) { return frames::time_scale_to_py(self.system); });
    gnss.def_property_readonly("week", [](const GnssWeekTow& self) { return self.week; });
    gnss.def_property_readonly("tow_s", [](const GnssWeekTow& self) { return self.tow_s; });
    gnss.def("normalized", &gnss_normalized,
             "normalized($self)\n--\n\nThe same instant with tow_s carried into [0, 604800).");
    gnss.def("unrolled_week", &gnss_unrolled_week,
             "unrolled_week($self, rollovers)\n--\n\nweek + 1024 * rollovers.", py::arg("rollovers"));
    gnss.def("__repr__", &gnss_repr);
    value_equality(gnss);

    auto leap = add_class<PyLeapSecondTable>(module, "LeapSecondTable", "The embedded TAI-UTC step table.");
    // Instances come from py_leap_second_table_info, which summarises the embedded table.
    no_constructor(leap);
    leap.def_property_readonly("source", [](const PyLeapSecondTable& self) { return std::string(self.source); });
    leap.def_property_readonly("entries", [](const PyLeapSecondTable& self) { return self.entries; });
    leap.def_property_readonly("first_mjd", [](const PyLeapSecondTable& self) { return self.first_mjd; });
    leap.def_property_readonly("last_mjd", [](const PyLeapSecondTable& self) { return self.last_mjd; });
    leap.def("__repr__", [](const PyLeapSecondTable& self) {
        return Repr("LeapSecondTable")
            .field("entries", plain(self.entries))
            .field("first_mjd", plain(self.first_mjd))
            .field("last_mjd", plain(self.last_mjd))
            .str();
    });

    // The core's coverage struct is bound directly, without a holder of its own as the leap-second
    // table has.
    auto coverage = add_class<scales::Ut1Provenance>(module, "Ut1Coverage", "The coverage of the embedded UT1 table.");
    no_constructor(coverage);
    // Copied into a std::string, so the Python text is independent of the core's storage.
    coverage.def_property_readonly("source", [](const scales::Ut1Provenance& self) { return std::string(self.source); });
    coverage.def_property_readonly("entries", [](const scales::Ut1Provenance& self) { return self.entries; });
    coverage.def_property_readonly("first_mjd", [](const scales::Ut1Provenance& self) { return self.first_mjd; });
    coverage.def_property_readonly("last_mjd", [](const scales::Ut1Provenance& self) { return self.last_mjd; });
    coverage.def_property_readonly("first_jd_tt", [](const scales::Ut1Provenance& self) { return self.first_jd_tt; });
    coverage.def_property_readonly("last_jd_tt", [](const scales::Ut1Provenance& self) { return self.last_jd_tt; });
    coverage.def("__repr__", [](const scales::Ut1Provenance& self) {
        return Repr("Ut1Coverage")
            .field("entries", plain(self.entries))
            .field("first_mjd", plain(self.first_mjd))
            .field("last_mjd", plain(self.last_mjd))
            .str();
    });
}

// The functions returning JulianDate, LeapSecondTable and Ut1Coverage depend on
// register_time_classes, because pybind11 cannot convert a returned type that was never
// registered.
void register_time_functions(py::module_& module) {
    add_function(module, "leap_seconds", &py_leap_seconds,
                 "leap_seconds(year, month, day)\n--\n\nTAI - UTC in seconds at 00:00 UTC of the date; a date before\n"
                 "1961-01-01, when UTC begins, raises ValueError.",
                 py::arg("year"), py::arg("month"), py::arg("day"));
    add_function(module, "split_julian_date", &py_split_julian_date,
                 "split_julian_date(year, month, day, hour, minute, second)\n--\n\n"
                 "The Julian date of a civil reading as whole day boundary and fraction.",
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
                 py::arg("second"));
    add_function(module, "j2000_seconds", &py_j2000_seconds,
                 "j2000_seconds(year, month, day, hour, minute, second)\n--\n\n"
                 "Seconds since 2000-01-01 12:00:00 of the same labelling.",
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
                 py::arg("second"));
    add_function(module, "second_of_day", &py_second_of_day,
                 "second_of_day(hour, minute, second)\n--\n\nhour * 3600 + minute * 60 + second.", py::arg("hour"),
                 py::arg("minute"), py::arg("second"));
    add_function(module, "day_of_year", &py_day_of_year,
                 "day_of_year(year, month, day, hour, minute, second)\n--\n\n"
                 "Day of year counted from 1.0 at 00:00 on 1 January, plus the fraction of the day.",
                 py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
                 py::arg("second"));
    add_function(module, "leap_seconds_batch", &py_leap_seconds_batch,
                 "leap_seconds_batch(dates)\n--\n\n"
                 "TAI - UTC for each row [year, month, day] of an int64 array of shape (n, 3).",
                 py::arg("dates"));
    add_function(module, "leap_second_table_info", &py_leap_second_table_info,
                 "leap_second_table_info()\n--\n\nThe embedded leap-second table's provenance and range.");
    add_function(module, "ut1_coverage_info", &py_ut1_coverage_info,
                 "ut1_coverage_info()\n--\n\nThe coverage of the embedded UT1 table.");
    add_function(module, "timescale_offset", &py_timescale_offset,
                 "timescale_offset(from_, to)\n--\n\nThe constant offset to - from in seconds.", py::arg("from_"),
                 py::arg("to"));
    add_function(module, "timescale_offset_at", &py_timescale_offset_at,
                 "timescale_offset_at(from_, to, utc_jd)\n--\n\n"
                 "The offset to - from in seconds at a UTC Julian date.",
                 py::arg("from_"), py::arg("to"), py::arg("utc_jd"));
}

}  // namespace

namespace frames {

// Uses one static cell, so members handed out by time_scale_to_py belong to the same class that
// time_scale_from_py accepts.
py::object time_scale_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "TimeScale",
        .doc = "A time scale. The integer values are this class's own numbering.",
        .members = kTimeScaleMembers,
        .getset = kTimeScaleGetSet,
    });
}

// Two layers of checking: enum_value_from_py deals with what the caller passed, and the range test
// then guards the table index. A failure of the second means that the member list and kPyOrder
// disagree, so it is raised as an internal failure.
TimeScale time_scale_from_py(py::handle obj) {
    const std::int64_t v = enum_value_from_py(time_scale_type(), obj);
    if (v < 0 || v >= static_cast<std::int64_t>(std::size(kPyOrder))) {
        throw InternalFailure("TimeScale member outside the core variants");
    }
    return kPyOrder[v];
}

// The exact inverse of time_scale_from_py, since both directions use kPyOrder.
py::object time_scale_to_py(TimeScale scale) { return enum_member(time_scale_type(), py_value_of(scale)); }

// Unwraps an Instant argument to the core type, so code outside this unit can accept instants
// without knowing PyInstant. The name labels a failed conversion.
UtcInstant instant_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<PyInstant>(obj, "Instant").value; });
}

// For functions that pair the n-th position with the n-th epoch. Two empty inputs pass, and a
// length of 1 is not stretched to match the other.
void check_lengths(std::size_t positions, std::size_t epochs) {
    if (positions != epochs) {
        throw py::value_error(
            fmt::format("positions ({}) and epochs ({}) must have the same length", positions, epochs));
    }
}

}  // namespace frames

// Both groups of classes are registered before the functions that may return them, so the order of
// these four calls matters.
void register_frames(py::module_& module) {
    register_time_classes(module);
    register_frames_classes(module);  // FrameStates closes the class list
    register_time_functions(module);
    register_frames_functions(module);
}

}  // namespace veldrian::bind
