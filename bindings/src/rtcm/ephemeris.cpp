// The seven broadcast-ephemeris payload classes (1019, 1020, 1041, 1042,
// 1044, 1045, 1046). Each walks its record's field table, so a field's name,
// storage type and order are stated once, in the core. Constructors only
// convert argument types; what the message cannot carry is refused when it
// is encoded.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rtcm/rtcm.hpp"
#include "rtcm/errors.hpp"

namespace veldrian::bind::rtcm_binding {
namespace {

namespace eph = veldrian_core::rtcm::ephemeris;

// Shared by the classes that have a class docstring; `add_ephemeris_class` gives the others an
// empty text here.
constexpr const char* kTrailingBitsDoc =
    "Every body bit after the last field, when those bits are anything\n"
    "other than fewer than eight zeros (the byte alignment), as read under\n"
    "`RtcmPolicy.LENIENT`; empty otherwise. A strict `encode` refuses a\n"
    "nonempty value.";
constexpr const char* kNegativeZeroDoc =
    "The sign-magnitude fields transmitted as negative zero, one bit per\n"
    "field (the `RTCM_GLONASS_NEGATIVE_ZERO_*` constants). Each reads as\n"
    "`0`, as RTKLIB `getbitg` reads it, and keeps its sign bit so the body\n"
    "re-encodes as transmitted.";
constexpr const char* kSatelliteDocShort =
    "Canonical satellite identifier, or `None` if the transmitted id\n"
    "is out of range.";

// The number of fields in the record's layout tuple, known at compile time. It sizes the argument
// arrays and also marks where the required arguments end and the optional ones begin.
template <typename R>
constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(eph::Layout<R>::fields)>>;

// True when the record type has a `negative_zero` member. This one test switches the constructor
// argument, its place in the signature and the property together, so the three cannot drift apart.
template <typename R>
constexpr bool kHasNegativeZero = requires(R r) { r.negative_zero; };

// What differs between the classes beyond their field tables.
struct ClassText {
    const char* name;
    const char* doc;            // nullptr: none
    const char* satellite_doc;  // nullptr: none
    bool satellite_raises;      // NavIC raises where the others give None
};

// The argument names in signature order: the fields, then the optional
// arguments.
template <typename R>
std::array<const char*, kFieldCount<R> + 1 + kHasNegativeZero<R>> argument_names() {
    // One slot per field, one for `trailing_bits`, and one more when the bool adds 1 for
    // `negative_zero`. A record with 3 fields and that member gets 5 names; without it, 4.
    std::array<const char*, kFieldCount<R> + 1 + kHasNegativeZero<R>> names{};
    std::size_t k = 0;
    std::apply([&](const auto&... f) { ((names[k++] = f.name), ...); }, eph::Layout<R>::fields);
    if constexpr (kHasNegativeZero<R>) names[k++] = "negative_zero";
    // Last for every record type. `construct` steps through its values in exactly this order, so a
    // change here must be made there too.
    names[k] = "trailing_bits";
    return names;
}

// Picks the conversion from the field's storage type. The general case takes its limits from that
// type: a `uint8_t` field accepts 0 to 255, an `int8_t` field -128 to 127. `bool` needs its own
// branch because its numeric limits are 0 and 1, and the range form would treat a flag as a small
// integer.
template <typename T>
T convert_field(py::handle obj, const char* name) {
    if constexpr (std::is_same_v<T, bool>) {
        return arg_bool(obj, name);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return arg_u64(obj, name);
    } else {
        return static_cast<T>(arg_convert(name, [&] {
            return to_int_in_range(obj, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        }));
    }
}

// Matches positional and keyword arguments to the signature, then converts
// them in signature order; the first failure ends the call.
template <typename R>
R construct(const char* class_name, const py::args& args, const py::kwargs& kwargs) {
    // A function-local static in a template, so there is one table per record type, built on the
    // first construction.
    static const auto names = argument_names<R>();
    // Interned once and kept for the life of the process: keyword lookups
    // then hash and compare by identity.
    static const auto keys = [] {
        std::array<PyObject*, names.size()> k{};
        for (std::size_t i = 0; i < names.size(); ++i) k[i] = PyUnicode_InternFromString(names[i]);
        return k;
    }();
    // Just the layout fields are required; `negative_zero` and `trailing_bits` lie beyond this
    // index and may be left out.
    constexpr std::size_t required = kFieldCount<R>;
    // Borrowed handles, kept alive by `args` and `kwargs` for the length of the call. A null
    // handle means the argument was not given; an explicit None is not null, so it counts as given
    // and goes to the converter.
    std::array<py::handle, names.size()> given{};
    // Must come before the copy loop, which would otherwise write past the end of `given`. With 5
    // names, a sixth positional argument is refused here.
    if (args.size() > names.size()) {
        throw py::type_error(fmt::format("{}() takes at most {} arguments ({} given)", class_name, names.size(),
                                         args.size()));
    }
    for (std::size_t i = 0; i < args.size(); ++i) given[i] = PyTuple_GET_ITEM(args.ptr(), i);
    const Py_ssize_t keywords = kwargs ? PyDict_GET_SIZE(kwargs.ptr()) : 0;
    if (keywords > 0) {
        // Counts the keywords that found a name. If the count equals the number passed, none was
        // unknown and the slower search below is skipped.
        Py_ssize_t matched = 0;
        for (std::size_t k = 0; k < names.size(); ++k) {
            PyObject* value = PyDict_GetItemWithError(kwargs.ptr(), keys[k]);
            if (value == nullptr) {
                // A null result means either that the key is absent or that the lookup itself
                // failed; the error indicator tells them apart. Without the check, a failed lookup
                // would pass for a missing argument and leave an exception pending.
                if (PyErr_Occurred()) throw py::error_already_set();
                continue;
            }
            // The slot is already filled by position, as in `f(1, a=2)` where `a` is the first
            // name. Letting the keyword overwrite it would silently drop the positional value.
            if (given[k]) {
                throw py::type_error(
                    fmt::format("{}() got multiple values for argument '{}'", class_name, names[k]));
            }
            given[k] = value;
            ++matched;
        }
        // Some keyword matched no name. This pass exists to name the culprit: with `a` and `zz`
        // passed and only `a` known, one of two matched, and the loop stops at `zz`.
        if (matched != keywords) {
            for (auto item : kwargs) {
                const std::string key = py::str(item.first);
                bool known = false;
                for (const char* name : names) known = known || key == name;
                if (!known) {
                    throw py::type_error(fmt::format("{}() got an unexpected keyword argument '{}'", class_name, key));
                }
            }
        }
    }
    // Runs after both kinds of argument are placed, so a field may come from either. The first gap
    // in signature order is reported, with a one-based position: index 0 is "pos 1".
    for (std::size_t k = 0; k < required; ++k) {
        if (!given[k]) {
            throw py::type_error(
                fmt::format("{}() missing required argument '{}' (pos {})", class_name, names[k], k + 1));
        }
    }
    // The layout fields are all assigned below; the optional members keep what the record's
    // default construction gives them when their argument is absent.
    R record;
    std::size_t k = 0;
    // The comma fold evaluates left to right, so `k` moves in step with the fields and the first
    // bad value throws before later ones are looked at. Afterwards `k` equals `required`.
    std::apply(
        [&](const auto&... f) {
            ((record.*f.member = convert_field<typename std::remove_cvref_t<decltype(f)>::storage_type>(given[k], f.name),
              ++k),
             ...);
        },
        eph::Layout<R>::fields);
    if constexpr (kHasNegativeZero<R>) {
        if (given[k]) record.negative_zero = arg_u16(given[k], "negative_zero");
        // Advances even when `negative_zero` was left out; otherwise the next line would read its
        // slot as `trailing_bits`.
        ++k;
    }
    if (given[k]) record.trailing_bits = trailing_bits_arg(given[k]);
    return record;
}

// Field I of R as a Python int (a bool for a flag). The attributes are plain
// descriptors rather than bound functions: reading a field is the hot path
// of a decoded message.
template <typename R, std::size_t I>
PyObject* get_field(PyObject* self, void*) {
    // The getset descriptor has already checked that `self` is an instance of the class, which is
    // what makes the cast to pybind11's instance layout valid.
    const auto vh = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
    // `__new__` called without `__init__` yields an instance with no record behind it. The holder
    // test turns that into a TypeError instead of a read through an unset pointer. As a C
    // callback, this function must report by setting the error and returning null, not by
    // throwing.
    if (!vh.holder_constructed()) {
        PyErr_SetString(PyExc_TypeError, "the object has not been initialised");
        return nullptr;
    }
    // The field is selected at compile time, so a read costs one member access and no search
    // through the table.
    static constexpr auto f = std::get<I>(eph::Layout<R>::fields);
    const auto value = static_cast<const R*>(vh.value_ptr())->*f.member;
    using T = std::remove_cvref_t<decltype(value)>;
    // Tested first because `bool` is not a signed type and would otherwise fall to the last branch
    // and appear as 0 or 1. The other two widen to 64 bits, which holds the narrower storage types
    // unchanged.
    if constexpr (std::is_same_v<T, bool>) {
        return PyBool_FromLong(value);
    } else if constexpr (std::is_signed_v<T>) {
        return PyLong_FromLongLong(value);
    } else {
        return PyLong_FromUnsignedLongLong(value);
    }
}

template <typename R, std::size_t... I>
void add_field_attributes(py::handle cls, std::index_sequence<I...>) {
    // Static because each descriptor keeps a pointer to its definition for as long as the type
    // lives. The null after the getter is the setter, so assigning to a field raises
    // AttributeError.
    static PyGetSetDef definitions[] = {
        {std::get<I>(eph::Layout<R>::fields).name, &get_field<R, I>, nullptr, nullptr, nullptr}...};
    for (PyGetSetDef& definition : definitions) {
        PyObject* descriptor = PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(cls.ptr()), &definition);
        if (descriptor == nullptr) throw py::error_already_set();
        py::setattr(cls, definition.name, py::reinterpret_steal<py::object>(descriptor));
    }
}

// "Name(a, b, ..., trailing_bits=...)": the published text signature.
template <typename R>
std::string signature(const char* head) {
    // For fields `a` and `b` plus `negative_zero`, the head "X" gives "X(a, b, negative_zero=0,
    // trailing_bits=...)". Names come from `argument_names`, so the published order is the one
    // `construct` accepts.
    std::string text = head;
    text += '(';
    bool first = true;
    for (const char* name : argument_names<R>()) {
        if (!first) text += ", ";
        first = false;
        text += name;
        if (std::string_view(name) == "negative_zero") text += "=0";
        if (std::string_view(name) == "trailing_bits") text += "=...";
    }
    return text + ")";
}

// Builds one complete class from the record's field table and the few texts in `ClassText`. The
// docstrings are statics of the instantiation, filled on its first call, so a second call with the
// same template arguments would reuse the first call's texts.
template <typename R, typename Repr>
py::class_<R> add_ephemeris_class(py::module_& module, const ClassText& text, Repr&& repr) {
    // pybind11 keeps pointers to these texts for the module's lifetime.
    static const std::string class_doc =
        signature<R>(text.name) + "\n--\n\n" + (text.doc != nullptr ? text.doc : "");
    // "__init__(" is 9 characters long, so the insertion lands right after the parenthesis and
    // yields "__init__(self, a, b, ...".
    static const std::string init_doc = signature<R>("__init__").insert(9, "self, ") + "\n--\n\n";
    static const std::string satellite_doc =
        std::string("satellite($self)\n--\n\n") + (text.satellite_doc != nullptr ? text.satellite_doc : "");

    auto cls = add_class<R>(module, text.name, class_doc.c_str());
    // The lambda outlives this call, while `text` refers to a temporary of the caller. Capturing
    // the pointer to the name, a string literal, avoids keeping a reference to that temporary;
    // `raises` below is copied out for the same reason.
    const char* class_name = text.name;
    // Takes raw args and kwargs, so pybind11 does no matching of its own and the arity, name and
    // type errors all come from `construct`.
    cls.def(py::init([class_name](const py::args& args, const py::kwargs& kwargs) {
                return construct<R>(class_name, args, kwargs);
            }),
            init_doc.c_str());
    add_field_attributes<R>(cls, std::make_index_sequence<kFieldCount<R>>{});
    if constexpr (kHasNegativeZero<R>) {
        cls.def_property_readonly("negative_zero", [](const R& r) { return r.negative_zero; }, kNegativeZeroDoc);
    }
    const bool documented = text.doc != nullptr;
    cls.def_property_readonly("trailing_bits", [](const R& r) { return bits_to_py(r.trailing_bits); },
                              documented ? kTrailingBitsDoc : "");
    const bool raises = text.satellite_raises;
    // An identifier that cannot be formed either raises the conversion error or gives None, as the
    // class chose; in the None case the core's reason is dropped.
    cls.def(
        "satellite",
        [raises](const R& r) -> py::object {
            auto satellite = r.satellite();
            if (satellite) return py::str(satellite->token());
            if (raises) throw to_rtcm_conversion_err(std::move(satellite.error()));
            return py::none();
        },
        satellite_doc.c_str());
    // Passing `nullptr` for the repr means none is defined here. Inside this function `Repr` is
    // the template parameter and hides the kit class of the same name.
    if constexpr (!std::is_same_v<std::remove_cvref_t<Repr>, std::nullptr_t>) {
        cls.def("__repr__", std::forward<Repr>(repr));
    }
    return cls;
}

// The repr shared by the BeiDou, QZSS and both Galileo classes, whose records all show the same
// two fields.
std::string satellite_week_repr(const char* name, std::uint8_t satellite_id, std::uint16_t week_number) {
    return Repr(name).field("satellite_id", plain(satellite_id)).field("week_number", plain(week_number)).str();
}

}  // namespace

// The braces fill `ClassText` in member order: name, class text, satellite text, then whether
// `satellite` raises. The class name is repeated in the repr and must be kept equal by hand.
void add_gps_ephemeris_class(py::module_& module) {
    add_ephemeris_class<eph::GpsEphemeris>(
        module,
        {"RtcmGpsEphemeris", "A 1019 GPS broadcast ephemeris. Every field is the raw transmitted integer.",
         "Canonical satellite identifier (e.g. `\"G05\"`), or `None` if the\ntransmitted id is out of range.", false},
        [](const eph::GpsEphemeris& e) {
            return Repr("RtcmGpsEphemeris")
                .field("satellite_id", plain(e.satellite_id))
                .field("week_number", plain(e.week_number))
                .field("iode", plain(e.iode))
                .str();
        });
}

// Shows the frequency channel where the other reprs show a week number.
void add_glonass_ephemeris_class(py::module_& module) {
    add_ephemeris_class<eph::GlonassEphemeris>(
        module,
        {"RtcmGlonassEphemeris", "A 1020 GLONASS broadcast ephemeris. Every field is the raw transmitted\ninteger.",
         "Canonical satellite identifier (e.g. `\"R07\"`), or `None` if the\ntransmitted id is out of range.", false},
        [](const eph::GlonassEphemeris& e) {
            return Repr("RtcmGlonassEphemeris")
                .field("satellite_id", plain(e.satellite_id))
                .field("frequency_channel", plain(e.frequency_channel))
                .str();
        });
}

// Passes null texts, so the class text, satellite description and trailing-bits text are empty,
// and no repr. It is also the one class whose `satellite` raises. The returned class object is
// kept so that `health` can be added, a value computed by the core on each read.
void add_navic_ephemeris_class(py::module_& module) {
    auto cls = add_ephemeris_class<eph::NavicEphemeris>(module, {"RtcmNavicEphemeris", nullptr, nullptr, true},
                                                        nullptr);
    cls.def_property_readonly("health", [](const eph::NavicEphemeris& e) { return eph::navic_health(e); });
}

void add_beidou_ephemeris_class(py::module_& module) {
    add_ephemeris_class<eph::BeidouEphemeris>(
        module,
        {"RtcmBeidouEphemeris", "A 1042 BeiDou broadcast ephemeris. Every field is the raw transmitted integer.",
         kSatelliteDocShort, false},
        [](const eph::BeidouEphemeris& e) {
            return satellite_week_repr("RtcmBeidouEphemeris", e.satellite_id, e.week_number);
        });
}

void add_qzss_ephemeris_class(py::module_& module) {
    add_ephemeris_class<eph::QzssEphemeris>(
        module,
        {"RtcmQzssEphemeris", "A 1044 QZSS broadcast ephemeris. Every field is the raw transmitted integer.",
         kSatelliteDocShort, false},
        [](const eph::QzssEphemeris& e) {
            return satellite_week_repr("RtcmQzssEphemeris", e.satellite_id, e.week_number);
        });
}

// The F/NAV and I/NAV records are separate C++ types, as pybind11 requires for two classes, so
// each has its own name table, descriptors and docstrings.
void add_galileo_fnav_ephemeris_class(py::module_& module) {
    add_ephemeris_class<eph::GalileoFnavEphemeris>(
        module,
        {"RtcmGalileoFnavEphemeris",
         "A 1045 Galileo F/NAV broadcast ephemeris. Every field is the raw transmitted integer.", kSatelliteDocShort,
         false},
        [](const eph::GalileoFnavEphemeris& e) {
            return satellite_week_repr("RtcmGalileoFnavEphemeris", e.satellite_id, e.week_number);
        });
}

void add_galileo_inav_ephemeris_class(py::module_& module) {
    add_ephemeris_class<eph::GalileoInavEphemeris>(
        module,
        {"RtcmGalileoInavEphemeris",
         "A 1046 Galileo I/NAV broadcast ephemeris. Every field is the raw transmitted integer.", kSatelliteDocShort,
         false},
        [](const eph::GalileoInavEphemeris& e) {
            return satellite_week_repr("RtcmGalileoInavEphemeris", e.satellite_id, e.week_number);
        });
}

}  // namespace veldrian::bind::rtcm_binding
