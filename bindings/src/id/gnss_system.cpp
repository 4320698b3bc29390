/*
 * Builds the Python GnssSystem enumeration and converts systems, alone or within tuples and lists,
 * in both directions. Incoming objects are matched against the enumeration class, reduced to an
 * integer and range-checked before they become a core value; outgoing values are looked up as
 * members of the same class. The list readers apply the single-item readers to each element, and
 * the tuple builders all go through gnss_system_to_py. The member table also serves the range
 * check and the debug names, so its order must match the core values, counting from zero without
 * gaps.
 */
#include "id/gnss_system.hpp"

#include <Python.h>

#include <string>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/internal_failure.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {
namespace {

// Member names in value order; the values are those of the core enumeration.
constexpr EnumMember kMembers[] = {
    {"GPS", static_cast<std::int64_t>(GnssSystem::Gps)},
    {"GLONASS", static_cast<std::int64_t>(GnssSystem::Glonass)},
    {"GALILEO", static_cast<std::int64_t>(GnssSystem::Galileo)},
    {"BEIDOU", static_cast<std::int64_t>(GnssSystem::BeiDou)},
    {"QZSS", static_cast<std::int64_t>(GnssSystem::Qzss)},
    {"NAVIC", static_cast<std::int64_t>(GnssSystem::Navic)},
    {"SBAS", static_cast<std::int64_t>(GnssSystem::Sbas)},
};

// Seven members allow the values 0 to 6, so 7 or -1 throws. Such a value can no longer be blamed
// on the caller's argument, hence an InternalFailure and not a ValueError.
GnssSystem system_of_value(std::int64_t value) {
    if (value < 0 || value >= static_cast<std::int64_t>(std::size(kMembers))) {
        throw InternalFailure("GnssSystem value outside the core variants: " + std::to_string(value));
    }
    return static_cast<GnssSystem>(value);
}

// A member equals the int of its value, so it must hash as that int too:
// otherwise a dict keyed by systems silently misses lookups by integer.
Py_hash_t hash_value(std::int64_t value) {
    return static_cast<Py_hash_t>(value);  // 0..6: the interpreter's own int hash
}

// CPython calls this getter through a C function pointer, so a C++ exception must not leave it. A
// failure is recorded as the Python error and signalled by returning null.
PyObject* get_letter(PyObject* self, void*) {
    try {
        const char letter = veldrian_core::id::system_letter(system_of_value(enum_value(self)));
        // The length is passed explicitly because a single char has no terminator after it.
        return PyUnicode_FromStringAndSize(&letter, 1);
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
        return nullptr;
    }
}

// Uses the same exception barrier as get_letter. The view's own length is passed, so the name need
// not be null-terminated.
PyObject* get_label(PyObject* self, void*) {
    try {
        const std::string_view label =
            veldrian_core::id::system_display_name(system_of_value(enum_value(self)));
        return PyUnicode_FromStringAndSize(label.data(), static_cast<Py_ssize_t>(label.size()));
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
        return nullptr;
    }
}

PyGetSetDef kGetSet[] = {
    {"letter", &get_letter, nullptr, "Canonical RINEX one-letter system identifier.", nullptr},
    {"label", &get_label, nullptr, "Stable display name for the constellation.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The tuple itself: a list or any other sequence is not read in its place.
py::tuple tuple_of_length(py::handle obj, std::size_t length) {
    // The check accepts tuple subclasses such as named tuples. It has to precede the borrow below,
    // which does no checking of its own.
    if (!PyTuple_Check(obj.ptr())) {
        throw type_conversion_error(obj, "PyTuple");
    }
    auto tuple = py::reinterpret_borrow<py::tuple>(obj);
    // An exact length lets the callers index the items without further tests.
    if (tuple.size() != length) {
        throw py::value_error("expected tuple of length " + std::to_string(length) +
                              ", but got tuple of length " + std::to_string(tuple.size()));
    }
    return tuple;
}

// The codes of a (system, codes) entry of the argument `name`: a sequence of
// str, never a single str read as its characters.
std::vector<std::string> str_list(py::handle obj, const char* name) {
    // A str is itself a sequence and would pass the next check, turning "C1C" into "C", "1" and
    // "C". It therefore has to be refused first.
    if (PyUnicode_Check(obj.ptr())) {
        throw py::type_error("Can't extract `str` to `Vec`");
    }
    if (PySequence_Check(obj.ptr()) == 0) {
        throw type_conversion_error(obj, "Sequence");
    }
    auto seq = py::reinterpret_borrow<py::sequence>(obj);
    std::vector<std::string> out;
    const std::size_t n = py::len(seq);
    reserve_items(out, n, name);
    for (std::size_t k = 0; k < n; ++k) {
        // The py::object owns the fetched item while to_str reads it, which matters for sequences
        // that create their items on demand.
        out.push_back(to_str(py::object(seq[k])));
    }
    return out;
}

}  // namespace

// Created once and then reused, so that instance checks on incoming systems and member lookups on
// outgoing ones refer to the same class.
py::object gnss_system_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "GnssSystem",
        .doc = "GNSS constellation identifier shared across the RINEX and observable bindings.",
        .members = kMembers,
        .hash = &hash_value,
        .getset = kGetSet,
    });
}

void add_gnss_system(py::module_& module) { add_object(module, "GnssSystem", gnss_system_type()); }

GnssSystem gnss_system_from_py(py::handle obj) {
    return system_of_value(enum_value_from_py(gnss_system_type(), obj));
}

// The system is converted before the texts, so its error is the one raised when several items are
// wrong. No argument name is added here; arg_system_texts_list goes through arg_list with the
// name.
SystemTexts system_texts_from_py(py::handle obj) {
    py::tuple t = tuple_of_length(obj, 3);
    GnssSystem system = gnss_system_from_py(t[0]);
    std::string first = to_str(t[1]);
    std::string second = to_str(t[2]);
    return {system, std::move(first), std::move(second)};
}

GnssSystem arg_gnss_system(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return gnss_system_from_py(obj); });
}

std::vector<GnssSystem> arg_gnss_system_list(py::handle obj, const char* name) {
    return arg_list<GnssSystem>(obj, name, [](py::handle item) { return gnss_system_from_py(item); });
}

// Reads entries such as (GnssSystem.GPS, ["C1C", "L1C"]). The name is captured because str_list
// needs it when reserving room for the codes. Order and repeated systems are kept, since the
// result is a list of pairs and not a map.
std::vector<SystemCodes> arg_system_codes_list(py::handle obj, const char* name) {
    return arg_list<SystemCodes>(obj, name, [name](py::handle item) {
        py::tuple t = tuple_of_length(item, 2);
        GnssSystem system = gnss_system_from_py(t[0]);
        return SystemCodes{system, str_list(t[1], name)};
    });
}

std::vector<SystemTexts> arg_system_texts_list(py::handle obj, const char* name) {
    return arg_list<SystemTexts>(obj, name, [](py::handle item) { return system_texts_from_py(item); });
}

// Looks the member up by its integer value, so callers receive an enumeration member and not a
// number.
py::object gnss_system_to_py(GnssSystem system) {
    return enum_member(gnss_system_type(), static_cast<std::int64_t>(system));
}

// Keeps order and duplicates, and gives an empty list for an empty span.
py::list gnss_systems_to_py(std::span<const GnssSystem> systems) {
    py::list out(systems.size());
    for (std::size_t k = 0; k < systems.size(); ++k) {
        out[k] = gnss_system_to_py(systems[k]);
    }
    return out;
}

// The codes become a new Python list holding new strings, so later changes to the core data do not
// show in the result.
py::tuple system_codes_to_py(GnssSystem system, std::span<const std::string> codes) {
    py::list texts(codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
        texts[k] = py::str(codes[k]);
    }
    return py::make_tuple(gnss_system_to_py(system), std::move(texts));
}

py::list system_codes_list_to_py(std::span<const SystemCodes> entries) {
    py::list out(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        out[k] = system_codes_to_py(entries[k].first, entries[k].second);
    }
    return out;
}

py::tuple system_texts_to_py(const SystemTexts& texts) {
    return py::make_tuple(gnss_system_to_py(texts.system), py::str(texts.first), py::str(texts.second));
}

py::tuple system_value_to_py(GnssSystem system, double value) {
    return py::make_tuple(gnss_system_to_py(system), py::float_(value));
}

// Chosen only for an exact std::uint16_t. A plain int would be ambiguous between this overload and
// the double one, so other integer types need a cast at the call.
py::tuple system_value_to_py(GnssSystem system, std::uint16_t value) {
    return py::make_tuple(gnss_system_to_py(system), py::int_(value));
}

py::tuple system_value_to_py(GnssSystem system, py::object value) {
    return py::make_tuple(gnss_system_to_py(system), std::move(value));
}

py::tuple indexed_system_value_to_py(std::size_t index, GnssSystem system, double value) {
    return py::make_tuple(py::int_(index), gnss_system_to_py(system), py::float_(value));
}

// Uses the value as a position in the table, so 2 gives "GALILEO". Converting to an unsigned type
// turns a negative value into a huge one, which lets the single upper bound reject both ends. The
// view refers to a literal and does not expire.
std::string_view gnss_system_member_name(GnssSystem system) {
    const auto index = static_cast<std::size_t>(system);
    if (index >= std::size(kMembers)) {
        throw InternalFailure("GnssSystem value outside the core variants");
    }
    return kMembers[index].name;
}

// The value text is inserted unchanged, so any quoting is up to the caller: BeiDou with "2" gives
// "(BEIDOU, 2)".
std::string system_pair_debug(GnssSystem system, std::string_view value_debug) {
    std::string out = "(";
    out += gnss_system_member_name(system);
    out += ", ";
    out += value_debug;
    out += ')';
    return out;
}

}  // namespace veldrian::bind
