/*
 * Builds the Python face of the ANTEX values that the product and antenna classes return: the
 * error detail, three enumerations, the header, calibration and frequency classes, and the
 * validity instant. Each class wraps a copy of a core struct and reads it through getters; apart
 * from the instant, these have no constructor in Python. Two registration functions put the
 * classes on the module, and a few helpers give callers arrays, enumeration members and exceptions
 * that carry their detail. The enumeration types live in function-level statics, shared by
 * registration and by the getters that return members.
 */
#include "antex/values.hpp"

#include <Python.h>

#include <string>
#include <utility>

#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind::antex_values {

namespace {

namespace ax = veldrian_core::antex;
using ax::AntexErrorKind;
using K = AntexErrorKind;

// Only a missing value becomes None; an empty string that is present comes back as "" and stays
// distinct from it.
py::object opt_str(const std::optional<std::string>& s) {
    if (!s) return py::none();
    return utf8_str(*s);
}

py::list str_list(const std::vector<std::string>& items) {
    py::list out;
    for (const auto& s : items) out.append(utf8_str(s));
    return out;
}

// The lists passed in decide which getters of the error detail answer for a kind; an unlisted kind
// makes them return None even when the core field holds text or a default.
bool kind_in(K kind, std::initializer_list<K> kinds) {
    for (K k : kinds) {
        if (k == kind) return true;
    }
    return false;
}

// ---------------------------------------------------------------- detail

void register_error_detail(py::module_& module) {
    using E = ax::AntexError;
    // The kind decides which fields mean anything. That mapping is written twice, in the getters
    // and in details(), and both must change together: DegenerateGrid, for example, answers
    // antenna_id, frequency and reason in both places.
    auto cls = add_class<E>(
        module, "AntexErrorDetail",
        "The typed payload an ANTEX refusal carries on its `detail` attribute.\n\n"
        "`kind` is the core kind name and `details()` that kind's fields under their own keys; the other\n"
        "getters are conveniences that return None for a kind that names no such field. A failure with\n"
        "no core error behind it (an unreadable file, bytes that are not UTF-8) and a hand-built exception\n"
        "carry no detail.",
        py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const E& e) { return utf8_str(e.kind_name()); });
    cls.def_property_readonly("message", [](const E& e) { return utf8_str(e.message()); });
    // None has two readings here: the kind names no antenna, or it does but the error was met
    // without a known antenna id. details() tells them apart, having the key only in the second
    // case.
    cls.def_property_readonly("antenna_id", [](const E& e) -> py::object {
        if (kind_in(e.kind, {K::InvalidField, K::RepeatedRecord, K::DegenerateGrid, K::UnknownFrequency,
                             K::AmbiguousFrequency, K::MissingPco, K::EmptyPcvGrid})) {
            return opt_str(e.antenna_id);
        }
        return py::none();
    });
    cls.def_property_readonly("record", [](const E& e) -> py::object {
        if (kind_in(e.kind, {K::InvalidField, K::RepeatedRecord})) return utf8_str(e.record);
        return py::none();
    });
    cls.def_property_readonly("field", [](const E& e) -> py::object {
        if (kind_in(e.kind, {K::InvalidField, K::InvalidInput, K::Unwritable})) return utf8_str(e.field);
        return py::none();
    });
    cls.def_property_readonly("value", [](const E& e) -> py::object {
        if (e.kind == K::InvalidField) return utf8_str(e.value);
        return py::none();
    });
    cls.def_property_readonly("frequency", [](const E& e) -> py::object {
        if (kind_in(e.kind, {K::DegenerateGrid, K::UnknownFrequency, K::AmbiguousFrequency, K::MissingPco,
                             K::EmptyPcvGrid})) {
            return utf8_str(e.frequency);
        }
        return py::none();
    });
    cls.def_property_readonly("reason", [](const E& e) -> py::object {
        if (kind_in(e.kind, {K::DegenerateGrid, K::InvalidInput, K::Unwritable})) return utf8_str(e.reason);
        return py::none();
    });
    // Not filtered by kind, unlike its neighbours, and absent from details(): any error that has a
    // line reports it. Both branches are spelled py::object because the conditional operator needs
    // one common type.
    cls.def_property_readonly(
        "line", [](const E& e) -> py::object { return e.line ? py::object(py::int_(*e.line)) : py::none(); },
        "The line a refusal of the reader was met at, counted from 1; None for the writer and the queries.");
    cls.def_property_readonly("sections", [](const E& e) -> py::object {
        if (e.kind == K::AmbiguousFrequency) return py::int_(e.sections);
        return py::none();
    });
    cls.def(
        "details",
        [](const E& e) {
            py::dict d;
            // There is no default branch, so a compiler can warn when a kind is added without its
            // case; such a kind would yield an empty dictionary, as InvalidDateTime does.
            switch (e.kind) {
                case K::InvalidDateTime: break;
                case K::InvalidField:
                    d["antenna_id"] = opt_str(e.antenna_id);
                    d["record"] = utf8_str(e.record);
                    d["field"] = utf8_str(e.field);
                    d["value"] = utf8_str(e.value);
                    break;
                case K::RepeatedRecord:
                    d["antenna_id"] = opt_str(e.antenna_id);
                    d["record"] = utf8_str(e.record);
                    break;
                case K::DegenerateGrid:
                    d["antenna_id"] = opt_str(e.antenna_id);
                    d["frequency"] = utf8_str(e.frequency);
                    d["reason"] = utf8_str(e.reason);
                    break;
                case K::InvalidInput:
                case K::Unwritable:
                    d["field"] = utf8_str(e.field);
                    d["reason"] = utf8_str(e.reason);
                    break;
                case K::AmbiguousFrequency:
                    d["antenna_id"] = opt_str(e.antenna_id);
                    d["frequency"] = utf8_str(e.frequency);
                    d["sections"] = py::int_(e.sections);
                    break;
                case K::UnknownFrequency:
                case K::MissingPco:
                case K::EmptyPcvGrid:
                    d["antenna_id"] = opt_str(e.antenna_id);
                    d["frequency"] = utf8_str(e.frequency);
                    break;
            }
            return d;
        },
        "details($self)\n--\n\nA new dictionary of the held kind's fields.");
    cls.def("__repr__", [](const E& e) {
        return utf8_str("AntexErrorDetail(kind=\"" + std::string(e.kind_name()) +
                        "\", message=" + debug_text(e.message()) + ")");
    });
    value_equality(cls);
}

// ---------------------------------------------------------- enumerations

constexpr EnumMember kKindMembers[] = {{"RECEIVER", 0}, {"SATELLITE", 1}};
// The numbers must equal the underlying values of the core enumerators, because members are found
// by casting the core value to int. Reordering the core enumeration without these tables would
// swap names silently.
constexpr EnumMember kPcvTypeMembers[] = {{"ABSOLUTE", 0}, {"RELATIVE", 1}};
constexpr EnumMember kGridMembers[] = {{"NO_AZIMUTH", 0}, {"AZIMUTH", 1}};

// Zero is the receiver and any other number reads as satellite, which is enough for a table with
// only 0 and 1.
std::string_view kind_label(std::int64_t v) { return v == 0 ? "receiver" : "satellite"; }

// CPython reads this table up to the entry whose name is null, and the descriptors keep pointers
// into it, so it needs static storage and the closing all-null row.
PyGetSetDef kKindGetSet[] = {
    {"label", &enum_label_getter<&kind_label>, nullptr, "\"receiver\" or \"satellite\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Registration and antenna_kind_member both get the type from this one static cell. They must
// share it: a member of a second AntennaKind class would not be an instance of the class the
// module exposes.
py::object kind_type() {
    static EnumClassCell cell;
    return cell.get({.name = "AntennaKind",
                     .doc = "Receiver or satellite antenna block role.",
                     .members = kKindMembers,
                     .getset = kKindGetSet});
}

py::object pcv_type_type() {
    static EnumClassCell cell;
    return cell.get({.name = "AntexPcvType",
                     .doc = "The phase-centre variation type from PCV TYPE / REFANT: absolute values, or values "
                            "relative to a reference antenna.",
                     .members = kPcvTypeMembers});
}

py::object grid_type() {
    static EnumClassCell cell;
    return cell.get({.name = "AntexPcvGrid",
                     .doc = "Whether a PCV row is headed by NOAZI or by a numeric azimuth.",
                     .members = kGridMembers});
}

// ---------------------------------------------------------- value classes

std::string opt_debug_float(const std::optional<double>& v) {
    return debug_optional(v, [](double x) { return debug_float(x); });
}

// Each class sits in its own block so that the short alias and cls can be reused without clashes.
// Getters for optional records test the optional first, since dereferencing an empty one is
// undefined.
void register_records(py::module_& module) {
    {
        using V = ax::AntexVersion;
        auto cls = add_class<V>(module, "AntexVersion",
                                "The ANTEX VERSION / SYST record: the format version (F8.1) and the satellite system "
                                "flag, None when that column is blank.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("version", [](const V& v) { return v.version; });
        cls.def_property_readonly("system", [](const V& v) -> py::object {
            if (!v.system) return py::none();
            return utf8_str(veldrian_core::error::utf8_char(*v.system));
        });
        cls.def("__repr__", [](const V& v) {
            const std::string system =
                v.system ? "Some(" + veldrian_core::error::debug_char(*v.system) + ")" : std::string("None");
            return utf8_str(Repr("AntexVersion").field("version", debug_float(v.version)).field("system", system).str());
        });
        value_equality(cls);
    }
    {
        using P = ax::PcvTypeRecord;
        auto cls = add_class<P>(module, "AntexPcvTypeRecord",
                                "The PCV TYPE / REFANT record: whether the values are absolute or relative, and the "
                                "reference antenna of relative values.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("pcv_type",
                                  [](const P& p) { return enum_member(pcv_type_type(), static_cast<int>(p.pcv_type)); });
        // Gives the effective reference, in contrast to reference_antenna_type, which gives the
        // field as held. An absolute record yields None even if it names an antenna; a relative
        // one with an empty type yields AOAD/M_T; a relative one naming another antenna yields
        // that name.
        cls.def_property_readonly("reference_antenna", [](const P& p) -> py::object {
            if (p.pcv_type == ax::PcvType::Absolute) return py::none();
            // Relative values without a named reference are relative to the
            // conventional reference antenna.
            return utf8_str(p.reference_antenna_type.empty() ? std::string("AOAD/M_T") : p.reference_antenna_type);
        });
        cls.def_property_readonly("reference_antenna_type", [](const P& p) { return utf8_str(p.reference_antenna_type); });
        cls.def_property_readonly("reference_antenna_serial",
                                  [](const P& p) { return utf8_str(p.reference_antenna_serial); });
        cls.def("__repr__", [](const P& p) {
            return utf8_str(Repr("AntexPcvTypeRecord")
                                .field("pcv_type", ax::pcv_type_name(p.pcv_type))
                                .field("reference_antenna_type", debug_text(p.reference_antenna_type))
                                .str());
        });
        value_equality(cls);
    }
    {
        using H = ax::AntexHeader;
        auto cls = add_class<H>(module, "AntexHeader",
                                "The header records; `version` and `pcv_type` are None when the source has no such "
                                "record; `comments` holds the header COMMENT text in file order, trailing blanks "
                                "removed; `end_of_header` says whether the source carries END OF HEADER.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("version", [](const H& h) -> py::object {
            if (!h.version) return py::none();
            return py::cast(*h.version);
        });
        cls.def_property_readonly("comments", [](const H& h) { return str_list(h.comments); });
        cls.def_property_readonly("pcv_type", [](const H& h) -> py::object {
            if (!h.pcv_type) return py::none();
            return py::cast(*h.pcv_type);
        });
        cls.def_property_readonly("end_of_header", [](const H& h) { return h.end_of_header; });
        // Shortened for display: version is the bare number out of the nested record and comments
        // only their count, so two unequal headers can print the same text.
        cls.def("__repr__", [](const H& h) {
            std::optional<double> v;
            if (h.version) v = h.version->version;
            return utf8_str(Repr("AntexHeader")
                                .field("version", opt_debug_float(v))
                                .field("comments", plain(h.comments.size()))
                                .field("end_of_header", plain(h.end_of_header))
                                .str());
        });
        value_equality(cls);
    }
    {
        using O = ax::OuterComment;
        auto cls = add_class<O>(module, "AntexOuterComment",
                                "A COMMENT record after END OF HEADER outside every antenna block, placed by the "
                                "number of blocks before it.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("text", [](const O& o) { return utf8_str(o.text); });
        // Counts from zero: 0 puts the comment ahead of the first block, and with 3 blocks in the
        // product a value of 3 puts it after the last.
        cls.def_property_readonly("blocks_before", [](const O& o) { return o.blocks_before; });
        cls.def("__repr__", [](const O& o) {
            return utf8_str(Repr("AntexOuterComment")
                                .field("blocks_before", plain(o.blocks_before))
                                .field("text", debug_text(o.text))
                                .str());
        });
        value_equality(cls);
    }
    {
        using C = ax::Calibration;
        auto cls = add_class<C>(module, "AntexCalibration",
                                "A METH / BY / # / DATE record; text fields keep their text with trailing blanks "
                                "removed; `antennas_calibrated` is None when its I6 field is blank.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("method", [](const C& c) { return utf8_str(c.method); });
        cls.def_property_readonly("agency", [](const C& c) { return utf8_str(c.agency); });
        // Zero and blank stay apart: a stated 0 comes back as the integer 0, a blank field as
        // None.
        cls.def_property_readonly("antennas_calibrated", [](const C& c) -> py::object {
            if (!c.antennas_calibrated) return py::none();
            return py::int_(*c.antennas_calibrated);
        });
        cls.def_property_readonly("date", [](const C& c) { return utf8_str(c.date); });
        cls.def("__repr__", [](const C& c) {
            return utf8_str(
                Repr("AntexCalibration")
                    .field("method", debug_text(c.method))
                    .field("agency", debug_text(c.agency))
                    .field("antennas_calibrated",
                           debug_optional(c.antennas_calibrated, [](std::uint32_t n) { return plain(n); }))
                    .field("date", debug_text(c.date))
                    .str());
        });
        value_equality(cls);
    }
}

// Copies every sample into a new Python object on each access. A section with a NOAZI row and 73
// azimuth rows of 19 zenith values makes 74 x 19 = 1406 objects, so a loop should read the
// property once and keep the list.
py::list samples_list(const std::vector<ax::PcvSample>& samples) {
    py::list out;
    for (const auto& s : samples) out.append(py::cast(s));
    return out;
}

// Registers the grid and the section classes. The same sample class serves the pattern values and
// the RMS part, so value_m is a variation in a section's own list and an RMS in the list under
// rms.
void register_contents(py::module_& module) {
    {
        using Z = ax::ZenithGrid;
        auto cls = add_class<Z>(module, "AntexZenithGrid",
                                "The ZEN1 / ZEN2 / DZEN grid in degrees: zenith angles for a receiver antenna, nadir "
                                "angles for a satellite antenna.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("start_deg", [](const Z& z) { return z.start_deg; });
        cls.def_property_readonly("end_deg", [](const Z& z) { return z.end_deg; });
        cls.def_property_readonly("step_deg", [](const Z& z) { return z.step_deg; });
        cls.def("__repr__", [](const Z& z) {
            return Repr("AntexZenithGrid")
                .field("start_deg", debug_float(z.start_deg))
                .field("end_deg", debug_float(z.end_deg))
                .field("step_deg", debug_float(z.step_deg))
                .str();
        });
        value_equality(cls);
    }
    {
        using S = ax::PcvSample;
        auto cls = add_class<S>(module, "AntexPcvSample",
                                "One variation value placed on the antenna's grid, with no azimuth for a NOAZI row.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("grid", [](const S& s) { return enum_member(grid_type(), static_cast<int>(s.grid)); });
        // An azimuth of 0.0 is a real row and comes back as a float; the test is on the optional's
        // presence and not on the number.
        cls.def_property_readonly("azimuth_deg", [](const S& s) -> py::object {
            if (!s.azimuth_deg) return py::none();
            return py::float_(*s.azimuth_deg);
        });
        cls.def_property_readonly("zenith_deg", [](const S& s) { return s.zenith_deg; });
        cls.def_property_readonly("value_m", [](const S& s) { return s.value_m; });
        cls.def("__repr__", [](const S& s) {
            return Repr("AntexPcvSample")
                .field("azimuth_deg", opt_debug_float(s.azimuth_deg))
                .field("zenith_deg", debug_float(s.zenith_deg))
                .field("value_m", debug_float(s.value_m))
                .str();
        });
        value_equality(cls);
    }
    {
        using R = ax::FrequencyRms;
        auto cls = add_class<R>(module, "AntexFrequencyRms",
                                "A section's START OF FREQ RMS part: the RMS of the offsets (None when the section has "
                                "no NORTH / EAST / UP record) and of the pattern values.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("pco_m", [](const R& r) -> py::object {
            if (!r.pco_m) return py::none();
            return neu_array(*r.pco_m);
        });
        cls.def_property_readonly("pcv_samples", [](const R& r) { return samples_list(r.pcv_samples); });
        cls.def("__repr__", [](const R& r) {
            return Repr("AntexFrequencyRms")
                .field("pco_m", debug_optional(r.pco_m, [](const ax::Neu& n) { return neu_text(n); }))
                .field("pcv_samples", plain(r.pcv_samples.size()))
                .str();
        });
        value_equality(cls);
    }
    {
        using F = ax::Frequency;
        auto cls = add_class<F>(module, "AntexFrequency",
                                "One frequency section with its code, offset, variation values and, when the file "
                                "has one, its RMS section.",
                                py::is_final());
        no_constructor(cls);
        cls.def_property_readonly("frequency", [](const F& f) { return utf8_str(f.frequency); });
        cls.def_property_readonly("pco_m", [](const F& f) { return neu_array(f.pco_m); });
        cls.def_property_readonly("pcv_samples", [](const F& f) { return samples_list(f.pcv_samples); });
        cls.def_property_readonly("rms", [](const F& f) -> py::object {
            if (!f.rms) return py::none();
            return py::cast(*f.rms);
        });
        cls.def("__repr__", [](const F& f) {
            return utf8_str(Repr("AntexFrequency")
                                .field("frequency", debug_text(f.frequency))
                                .field("pcv_samples", plain(f.pcv_samples.size()))
                                .field("rms", plain(f.rms.has_value()))
                                .str());
        });
        value_equality(cls);
    }
}

// ---------------------------------------------------------- date-time

std::string seconds_text(const ax::AntexDateTime& t) {
    const std::string whole = std::to_string(t.second);
    const ax::SecondFraction& f = t.fraction;
    // A zero fraction prints nothing after the whole seconds, whatever its scale.
    if (f.digits == 0) return whole;
    // Places the digits after the point with leading zeros: second 7 with digits 25 and scale 3
    // needs 3 - 2 = 1 zero and gives 7.025. The fraction being below one second means digits has
    // no more places than scale; otherwise the unsigned subtraction would wrap to a huge count.
    if (f.scale <= 40) {
        std::string digits = std::to_string(f.digits);
        return whole + "." + std::string(f.scale - digits.size(), '0') + digits;
    }
    // Larger scales switch to an exponent, which avoids a long run of zeros: second 7, digits 3,
    // scale 50 gives 7+3E-50.
    return whole + "+" + std::to_string(f.digits) + "E-" + std::to_string(f.scale);
}

// Pads on the left and never cuts: 7 at width 2 gives 07, and 12345 at width 4 stays 12345.
std::string padded(std::int64_t v, std::size_t width) {
    std::string s = std::to_string(v);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Arguments are converted one at a time in signature order, so the first bad one is the one
// reported. The helpers only bound the integer type, and the calendar check follows in
// make_with_fraction: a month of 13 fits a byte and is refused there.
ax::AntexDateTime date_time_new(py::object year, py::object month, py::object day, py::object hour, py::object minute,
                                py::object second, py::object fraction_digits, py::object fraction_scale) {
    const std::int32_t y = arg_i32(year, "year");
    const std::uint8_t mo = arg_u8(month, "month");
    const std::uint8_t d = arg_u8(day, "day");
    const std::uint8_t h = arg_u8(hour, "hour");
    const std::uint8_t mi = arg_u8(minute, "minute");
    const std::uint8_t s = arg_u8(second, "second");
    const std::uint64_t digits = arg_u64(fraction_digits, "fraction_digits");
    const std::uint64_t scale = arg_u64(fraction_scale, "fraction_scale");
    // The fraction is digits / 10**scale: 5 with scale 1 is half a second, the defaults 0 and 0
    // are 0 / 1, and 1 with scale 0 is a full second and refused.
    const auto fraction = ax::SecondFraction::make(digits, scale);
    if (!fraction) throw py::value_error("fraction_digits / 10**fraction_scale must be below one second");
    auto t = ax::AntexDateTime::make_with_fraction(y, mo, d, h, mi, s, *fraction);
    if (!t) throw py::value_error(t.error().message());
    return *t;
}

template <typename Op>
void comparison(py::class_<ax::AntexDateTime>& cls, const char* name, Op op) {
    // op is captured by value because the bound method outlives this function. is_operator makes a
    // failed argument match return NotImplemented instead of raising TypeError.
    cls.def(
        name,
        [op](const ax::AntexDateTime& self, py::handle other) -> py::object {
            // For a foreign type Python then tries the other operand and falls back on its own
            // rules: == gives False, < raises TypeError. The singleton is borrowed, which adds the
            // reference that the returned object will give up.
            if (!py::isinstance<ax::AntexDateTime>(other)) {
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            // One three-way comparison serves all six operators, so they cannot disagree with each
            // other.
            return py::bool_(op(self <=> other.cast<const ax::AntexDateTime&>()));
        },
        py::is_operator());
}

}  // namespace

// Builds the exception first, then sets a copy of the core error as its detail and captures that
// instance again; the caller throws the result. Any Python failure on the way becomes the returned
// error instead, so a caller that adds attributes must check the instance's class first, as
// write_error does.
PendingError antex_error(PendingError::ClassAccessor exception_class, const ax::AntexError& error) {
    PendingError pending(exception_class, error.message());
    try {
        py::object instance = pending.instance();
        py::object detail = py::cast(error);
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

py::object antenna_kind_member(ax::AntennaKind kind) { return enum_member(kind_type(), static_cast<int>(kind)); }

// The three numbers go north, east, up in that order into an array of shape (3,) allocated for
// this call, so writing to it from Python does not reach the core value.
py::object neu_array(const ax::Neu& neu) {
    NewF64Array out = new_f64_array({3});
    out.data[0] = neu[0];
    out.data[1] = neu[1];
    out.data[2] = neu[2];
    return std::move(out.array);
}

std::string neu_text(const ax::Neu& neu) {
    return "[" + debug_float(neu[0]) + ", " + debug_float(neu[1]) + ", " + debug_float(neu[2]) + "]";
}

void register_value_classes(py::module_& module) {
    register_error_detail(module);
    add_object(module, "AntennaKind", kind_type());
    add_object(module, "AntexPcvType", pcv_type_type());
    add_object(module, "AntexPcvGrid", grid_type());
    register_records(module);
    register_contents(module);
}

void register_date_time(py::module_& module) {
    using T = ax::AntexDateTime;
    // The first docstring line followed by -- is the form from which CPython takes the text
    // signature, so help and inspect show the defaults; it must agree with the arguments bound
    // below.
    auto cls = add_class<T>(
        module, "AntexDateTime",
        "AntexDateTime(year, month, day, hour=0, minute=0, second=0, *, fraction_digits=0, fraction_scale=0)\n--\n\n"
        "A GPS-time validity instant from VALID FROM / VALID UNTIL.\n\n"
        "GPS time has no leap second, so `second` runs from 0 to 59. The seconds field is held exactly as\n"
        "digits over a power of ten, which holds every decimal the thirteen-column field can state,\n"
        "including values far below a nanosecond; `fraction` gives it as an exact decimal. Instants order\n"
        "by value, whatever the scale of their fractions.",
        py::is_final());
    // kw_only forces names on the two fraction arguments: without them a seventh positional number
    // could be mistaken for nanoseconds.
    cls.def(py::init(&date_time_new),
            "__init__(self, year, month, day, hour=0, minute=0, second=0, *, fraction_digits=0, fraction_scale=0)\n"
            "--\n\n",
            py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0, py::arg("minute") = 0,
            py::arg("second") = 0, py::kw_only(), py::arg("fraction_digits") = 0, py::arg("fraction_scale") = 0);
    cls.def_property_readonly("year", [](const T& t) { return t.year; });
    cls.def_property_readonly("month", [](const T& t) { return t.month; });
    cls.def_property_readonly("day", [](const T& t) { return t.day; });
    cls.def_property_readonly("hour", [](const T& t) { return t.hour; });
    cls.def_property_readonly("minute", [](const T& t) { return t.minute; });
    cls.def_property_readonly("second", [](const T& t) { return t.second; });
    cls.def_property_readonly("fraction_digits", [](const T& t) { return t.fraction.digits; });
    cls.def_property_readonly("fraction_scale", [](const T& t) { return t.fraction.scale; });
    // Decimal reads a string exactly whatever the context precision: digits 25 and scale 3 give
    // the string 25E-3, which is 0.025. A float would round that value.
    cls.def_property_readonly("fraction", [](const T& t) {
        py::object decimal = py::module_::import("decimal").attr("Decimal");
        return decimal(std::to_string(t.fraction.digits) + "E-" + std::to_string(t.fraction.scale));
    });
    // None when the core has no nanosecond count for the fraction; fraction and the digits and
    // scale pair still give the exact value then.
    cls.def_property_readonly("nanosecond", [](const T& t) -> py::object {
        const auto ns = t.fraction.nanoseconds();
        if (!ns) return py::none();
        return py::int_(*ns);
    });
    // Leading zeros make fixed columns, as in AntexDateTime(2024, 03, 05, 00, 00, 7.025), so the
    // text is for reading and not for evaluating.
    cls.def("__repr__", [](const T& t) {
        return "AntexDateTime(" + padded(t.year, 4) + ", " + padded(t.month, 2) + ", " + padded(t.day, 2) + ", " +
               padded(t.hour, 2) + ", " + padded(t.minute, 2) + ", " + seconds_text(t) + ")";
    });
    // Equality goes by value: two instants that differ only in stating half a second as 5/10 or
    // 50/100 compare equal.
    comparison(cls, "__eq__", [](std::strong_ordering o) { return o == 0; });
    comparison(cls, "__ne__", [](std::strong_ordering o) { return o != 0; });
    comparison(cls, "__lt__", [](std::strong_ordering o) { return o < 0; });
    comparison(cls, "__le__", [](std::strong_ordering o) { return o <= 0; });
    comparison(cls, "__gt__", [](std::strong_ordering o) { return o > 0; });
    comparison(cls, "__ge__", [](std::strong_ordering o) { return o >= 0; });
    // Equal instants can hold different digits and scale, and equal objects must have equal hashes
    // for sets and dictionaries to work; refusing to hash keeps an instant from being used as a
    // key under a mismatched hash.
    make_unhashable(cls);
}

}  // namespace veldrian::bind::antex_values
