// The GNSS constellation catalogue for Python: CelesTrak feeds into records,
// NAVCEN pages into status rows and assessments, validation, snapshot
// differences, CSV and the fixed satellite tables. Every object holds a
// private copy of core data; record arguments are copied before each call.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "astro/omm/json.hpp"
#include "constellation/constellation.hpp"
#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "frequencies/frequencies.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/omm/errors.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace core = veldrian_core::constellation;

namespace {

// FieldChange with its two values already made Python objects.
struct PyFieldChange {
    GnssSystem system = GnssSystem::Gps;
    std::uint16_t prn = 0;
    // Holding Python objects lets one class carry changes of differently typed fields: an int for
    // a NORAD id, a str for an SP3 id, `None` or an int for an SVN. In return, copying or
    // destroying a PyFieldChange touches Python reference counts, so both need the GIL.
    py::object from;
    py::object to;
};

// What Python sees as `Diff`. core::Diff keeps each kind of field change as a vector with its own
// value type; diff() turns them all into PyFieldChange, so add_diff can register their getters in
// a loop and changed() can walk them the same way. It holds Python references through its
// elements, so it too must be copied and destroyed under the GIL.
struct PyDiff {
    std::vector<core::Record> added;
    std::vector<core::Record> removed;
    // The index is the only link between a list and its meaning: 0 NORAD id, 1 SP3 id, 2 SVN, 3
    // FDMA channel, 4 activity, 5 usability. diff() fills the slots in this order and kNames and
    // kDocs in add_diff name them in the same order, so a change to one must be made in all three.
    std::vector<PyFieldChange> lists[6];
};

// Sets the Python error first and then throws error_already_set, whose constructor picks up the
// pending error; thrown without one it would have nothing to carry. PyErr_SetObject takes its own
// reference to the text, so the temporary string may die at the end of the statement.
[[noreturn]] void raise_text(const py::object& type, const std::string& text) {
    PyErr_SetObject(type.ptr(), utf8_str(text).ptr());
    throw py::error_already_set();
}
// Unlike to_omm_err, whose result the caller has to throw, this one throws by itself. Being
// noreturn, it lets callers write `if (!x) to_constellation_err(x.error());` and dereference `x`
// on the next line.
[[noreturn]] void to_constellation_err(const core::ConstellationError& error) {
    raise_text(constellation_error_type(), error.display());
}

// Both branches are wrapped in py::object because a conditional expression needs one common type,
// and a str and `None` have none of their own. An empty but present string stays a str; only an
// absent one becomes `None`.
py::object opt_text(const std::optional<std::string>& t) { return t ? py::object(utf8_str(*t)) : py::object(py::none()); }
// Tests presence, not value, so a present 0 comes back as the int 0 and not as `None`. That
// matters for FDMA channels, where 0 lies inside the range -7 to 6; Python callers have to compare
// with `is None` rather than test for truth.
template <class T>
py::object opt_int(const std::optional<T>& v) {
    return v ? py::object(py::int_(*v)) : py::object(py::none());
}
std::string debug_opt_text(const std::optional<std::string>& t) {
    return debug_optional(t, [](const std::string& s) { return debug_text(s); });
}
// The cast to long long makes one overload of std::to_string serve each integer width used here,
// and an 8-bit channel such as -7 prints as the number -7, not as a character.
template <class T>
std::string debug_opt_int(const std::optional<T>& v) {
    return debug_optional(v, [](T x) { return std::to_string(static_cast<long long>(x)); });
}

// For values that stay with their owner. pybind11 copies an lvalue when casting it, so each call
// builds a new list of new objects, and changing that list in Python leaves the C++ vector as it
// was.
template <class T>
py::list objects(const std::vector<T>& values) {
    // A list made with a size starts with null slots, so the loop has to fill every index before
    // the list reaches Python. An empty vector skips the loop and gives an empty list.
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(values[i]);
    return out;
}
// A fresh result: its values move into the new objects.
template <class T>
py::list objects(std::vector<T>&& values) {
    py::list out(values.size());
    // Inside the function `values[i]` is an lvalue although the parameter is an rvalue reference,
    // so without std::move pybind11 would copy each element. The vector is left holding moved-from
    // elements, which is why this overload binds only to temporaries and to vectors passed with
    // std::move.
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(std::move(values[i]));
    return out;
}

// Used by every function that takes records. The result owns its elements, so the core calls work
// on plain C++ values and the caller's Python objects are not changed by them. `name` is the
// Python parameter the list came from, such as `previous` or `current` in diff().
std::vector<core::Record> records_arg(py::handle obj, const char* name) {
    return arg_list<core::Record>(obj, name,
                                  [](py::handle h) { return value_from_py<core::Record>(h, "Record"); });
}

// Accepts text or bytes and returns an owned byte string for the NAVCEN parsers. Each way of
// failing falls through to the single TypeError at the end, so the caller gets one message
// whatever went wrong. `function` is there only to put the Python function's name in that message.
std::string navcen_html_bytes(py::handle obj, const char* function) {
    if (PyUnicode_Check(obj.ptr())) {
        Py_ssize_t size = 0;
        // The pointer refers to a UTF-8 buffer kept inside the Python string, so the bytes are
        // copied out here. Passing the size along keeps any NUL characters in the page; building
        // the string from the pointer alone would cut it at the first one.
        const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
        if (data != nullptr) return std::string(data, static_cast<std::size_t>(size));
        // Encoding fails for a str that UTF-8 cannot express, for example one holding a lone
        // surrogate. Python has then set its own UnicodeEncodeError, which must be cleared before
        // the TypeError below replaces it.
        PyErr_Clear();
    } else {
        try {
            // Bytes are handed on as they are, without a check that they are UTF-8; that is left
            // to the core parser, whose error reaches Python as `ConstellationError`. So
            // undecodable bytes and an unencodable str end in different exception types.
            return arg_byte_sequence(obj, "html");
        } catch (...) {
            // A failed conversion may have left a Python error pending as well as thrown a C++
            // exception. Clearing it keeps a stale error from surfacing in a later Python call.
            PyErr_Clear();
        }
    }
    throw py::type_error(std::string(function) + " expects str or bytes");
}

// ---- classes ----

void add_celestrak_source(py::module_& m) {
    using T = core::CelestrakSource;
    auto cls = add_class<T>(m, "CelestrakSource", "CelesTrak `gps-ops` provenance preserved on a record.");
    // The catalogue classes in this module are results only: Python receives them from the
    // functions below and cannot build them, so their fields hold what the core or diff() put
    // there.
    no_constructor(cls);
    cls.def_property_readonly("group", [](const T& s) { return utf8_str(s.group); },
                              "CelesTrak GP group the record came from (`gps-ops`).");
    cls.def_property_readonly("object_name", [](const T& s) { return opt_text(s.object_name); }, "The OMM `OBJECT_NAME`.");
    cls.def_property_readonly("object_id", [](const T& s) { return opt_text(s.object_id); },
                              "The OMM `OBJECT_ID` (international designator).");
    cls.def_property_readonly("epoch", [](const T& s) { return opt_text(s.epoch); }, "The OMM `EPOCH`, ISO-8601.");
    cls.def_property_readonly("block_type", [](const T& s) { return opt_text(s.block_type); },
                              "Block type parsed from the object name (`IIF`, `IIR`, `IIR-M`, `III`).");
    // A short form, not the whole value: `object_id` and `epoch` are left out, so two sources can
    // print alike and still differ. Compare the properties when hunting for a difference.
    cls.def("__repr__", [](const T& s) {
        return Repr("CelestrakSource")
            .field("group", debug_text(s.group))
            .field("object_name", debug_opt_text(s.object_name))
            .field("block_type", debug_opt_text(s.block_type))
            .str();
    });
    value_equality(cls);
}

void add_navcen_source(py::module_& m) {
    using T = core::NavcenSource;
    auto cls = add_class<T>(m, "NavcenSource",
                            "NAVCEN status provenance preserved on a record or recorded as a conflict.");
    no_constructor(cls);
    cls.def_property_readonly("svn", [](const T& s) { return opt_int(s.svn); }, "Space Vehicle Number.");
    cls.def_property_readonly("block_type", [](const T& s) { return opt_text(s.block_type); },
                              "Block type as reported by NAVCEN.");
    cls.def_property_readonly("plane", [](const T& s) { return opt_text(s.plane); }, "Orbital plane letter.");
    cls.def_property_readonly("slot", [](const T& s) { return opt_text(s.slot); }, "Slot within the plane.");
    cls.def_property_readonly("clock", [](const T& s) { return opt_text(s.clock); }, "Clock type.");
    cls.def_property_readonly("nanu_type", [](const T& s) { return opt_text(s.nanu_type); },
                              "NANU type code (for example `FCSTSUMM`, `UNUSABLE`, `DECOM`).");
    cls.def_property_readonly("nanu_subject", [](const T& s) { return opt_text(s.nanu_subject); }, "NANU subject line.");
    cls.def_property_readonly("active_nanu", [](const T& s) { return s.active_nanu; },
                              "Whether the row carried an active NANU.");
    // Shows the satellite and its NANU state only. Plane, slot, clock, block type and the NANU
    // subject are left out and have to be read through the properties.
    cls.def("__repr__", [](const T& s) {
        return Repr("NavcenSource")
            .field("svn", debug_opt_int(s.svn))
            .field("nanu_type", debug_opt_text(s.nanu_type))
            .field("active_nanu", plain(s.active_nanu))
            .str();
    });
    value_equality(cls);
}

void add_record_source(py::module_& m) {
    using T = core::RecordSource;
    auto cls = add_class<T>(m, "RecordSource", "Per-source provenance kept on a [`PyRecord`].");
    no_constructor(cls);
    // The nested value is cast from a const lvalue, so Python gets its own copy, which stays valid
    // after the RecordSource is gone. The getter builds a new object on each access, so `is`
    // comparisons between two reads fail. The two NAVCEN getters work the same way.
    cls.def_property_readonly(
        "celestrak", [](const T& s) { return s.celestrak ? py::cast(*s.celestrak) : py::object(py::none()); },
        "CelesTrak `gps-ops` identity provenance, when present.");
    cls.def_property_readonly(
        "navcen", [](const T& s) { return s.navcen ? py::cast(*s.navcen) : py::object(py::none()); },
        "NAVCEN overlay merged into this record, when present.");
    cls.def_property_readonly(
        "navcen_conflict",
        [](const T& s) { return s.navcen_conflict ? py::cast(*s.navcen_conflict) : py::object(py::none()); },
        "NAVCEN row that matched the PRN but was not merged because its block type\n"
        "was incompatible with the CelesTrak identity (a PRN transition).");
    // Prints only whether each source is present, which keeps the text short even when all three
    // nested objects are filled in.
    cls.def("__repr__", [](const T& s) {
        return Repr("RecordSource")
            .field("celestrak", plain(s.celestrak.has_value()))
            .field("navcen", plain(s.navcen.has_value()))
            .field("navcen_conflict", plain(s.navcen_conflict.has_value()))
            .str();
    });
    value_equality(cls);
}

void add_record(py::module_& m) {
    using T = core::Record;
    auto cls = add_class<T>(m, "Record", "A normalized GNSS satellite identity record.");
    no_constructor(cls);
    cls.def_property_readonly("system", [](const T& r) { return gnss_system_to_py(r.system); },
                              "The constellation. GPS today; the type is system-tagged for extension.");
    cls.def_property_readonly("prn", [](const T& r) { return r.prn; }, "The within-constellation PRN.");
    cls.def_property_readonly("svn", [](const T& r) { return opt_int(r.svn); },
                              "Space Vehicle Number, when known (CelesTrak alone leaves this `None`).");
    // Always an int here, whereas the same id on a SkippedOmm may be `None`: an entry is listed
    // there even when it states no id at all.
    cls.def_property_readonly("norad_id", [](const T& r) { return r.norad_id; }, "NORAD catalog id.");
    cls.def_property_readonly("sp3_id", [](const T& r) { return utf8_str(r.sp3_id); },
                              "Canonical SP3/RINEX satellite token (`G03`).");
    cls.def_property_readonly("fdma_channel", [](const T& r) { return opt_int(r.fdma_channel); },
                              "GLONASS FDMA L1/L2 frequency-channel number (`k`, in `-7..=6`), `None`\n"
                              "for the CDMA constellations.");
    cls.def_property_readonly("active", [](const T& r) { return r.active; }, "Present in the base identity source.");
    cls.def_property_readonly("usable", [](const T& r) { return r.usable; }, "Advisory usability flag.");
    // The lambda returns by value, so this is a copy of the whole provenance and not a view into
    // the record. Code that reads several parts should keep the result, as in `src =
    // record.source`, instead of copying it again for each part.
    cls.def_property_readonly("source", [](const T& r) { return r.source; }, "Source provenance.");
    // Leaves out `system` and `source`. Two records can therefore print the same text while
    // carrying different provenance, for instance before and after a merge that changed only
    // `source`.
    cls.def("__repr__", [](const T& r) {
        return Repr("Record")
            .field("prn", plain(r.prn))
            .field("svn", debug_opt_int(r.svn))
            .field("norad_id", plain(r.norad_id))
            .field("sp3_id", debug_text(r.sp3_id))
            .field("fdma_channel", debug_opt_int(r.fdma_channel))
            .field("active", plain(r.active))
            .field("usable", plain(r.usable))
            .str();
    });
    value_equality(cls);
}

void add_navcen_status(py::module_& m) {
    using T = core::NavcenStatus;
    auto cls = add_class<T>(m, "NavcenStatus", "A parsed row from NAVCEN's GPS constellation status table.");
    no_constructor(cls);
    cls.def_property_readonly("system", [](const T& s) { return gnss_system_to_py(s.system); }, "The constellation (GPS).");
    cls.def_property_readonly("prn", [](const T& s) { return s.prn; }, "The within-constellation PRN.");
    cls.def_property_readonly("svn", [](const T& s) { return opt_int(s.svn); }, "Space Vehicle Number, when present.");
    cls.def_property_readonly("usable", [](const T& s) { return s.usable; },
                              "Whether the satellite is usable per the active NANU (if any).");
    cls.def_property_readonly("active_nanu", [](const T& s) { return s.active_nanu; },
                              "Whether the row carried an active NANU.");
    cls.def_property_readonly("nanu_type", [](const T& s) { return opt_text(s.nanu_type); }, "NANU type code.");
    cls.def_property_readonly("nanu_subject", [](const T& s) { return opt_text(s.nanu_subject); }, "NANU subject line.");
    cls.def_property_readonly("plane", [](const T& s) { return opt_text(s.plane); }, "Orbital plane letter.");
    cls.def_property_readonly("slot", [](const T& s) { return opt_text(s.slot); }, "Slot within the plane.");
    cls.def_property_readonly("block_type", [](const T& s) { return opt_text(s.block_type); }, "Block type.");
    cls.def_property_readonly("clock", [](const T& s) { return opt_text(s.clock); }, "Clock type.");
    cls.def("__repr__", [](const T& s) {
        return Repr("NavcenStatus")
            .field("prn", plain(s.prn))
            .field("svn", debug_opt_int(s.svn))
            .field("usable", plain(s.usable))
            .field("active_nanu", plain(s.active_nanu))
            .field("nanu_type", debug_opt_text(s.nanu_type))
            .str();
    });
    value_equality(cls);
}

void add_navcen_assessment(py::module_& m) {
    using T = core::NavcenAssessment;
    auto cls = add_class<T>(m, "NavcenAssessment", "A NAVCEN row evaluated at an explicit UTC instant.");
    no_constructor(cls);
    // Hands out a copy of the row stored in the assessment. Its `usable` belongs to the instant in
    // `evaluated_at_unix_us`, so the two should be kept together when the row is passed on alone.
    cls.def_property_readonly("status", [](const T& a) { return a.status; },
                              "Parsed row with `usable` evaluated at `evaluated_at_unix_us`.");
    cls.def_property_readonly("evaluated_at_unix_us", [](const T& a) { return a.evaluated_at_unix_us; },
                              "Explicit UTC evaluation instant as Unix microseconds.");
    cls.def_property_readonly("outage_start", [](const T& a) { return opt_text(a.outage_start); },
                              "Cleaned NAVCEN Outage Start text. Duplicate cells are joined with ` | `\n"
                              "and make bounded forecast timing unparseable.");
    // Python sees the kind of timing as a plain string and not as an enum, so callers compare
    // text; the interval that goes with `parsed` is split over the two properties below.
    cls.def_property_readonly("timing", [](const T& a) { return std::string(a.timing.name()); },
                              "Forecast timing: `parsed`, `unparseable` or `not_applicable`.");
    cls.def_property_readonly(
        "effective_start_unix_us",
        [](const T& a) {
            // The interval fields are read only for the Parsed kind. For the other kinds `None` is
            // returned instead of whatever number the field holds, so an unparsed forecast cannot
            // be mistaken for one that starts at the Unix epoch.
            return a.timing.kind == core::NavcenTiming::Kind::Parsed ? py::object(py::int_(a.timing.start_unix_us))
                                                                     : py::object(py::none());
        },
        "Parsed interval start as Unix microseconds, or `None`.");
    cls.def_property_readonly(
        "effective_end_unix_us",
        [](const T& a) {
            // Tests the same condition as the start, so the two are either both ints or both
            // `None`; Python code may check one and use both. The end itself is outside the
            // interval, as parse_navcen_at states `[start, end)`.
            return a.timing.kind == core::NavcenTiming::Kind::Parsed ? py::object(py::int_(a.timing.end_unix_us))
                                                                     : py::object(py::none());
        },
        "Parsed interval end as Unix microseconds, or `None`.");
    cls.def("__repr__", [](const T& a) {
        // The nested row is written by the core's own debug function and not by the `__repr__`
        // registered for NavcenStatus, so a change to that `__repr__` does not show up here.
        return Repr("NavcenAssessment")
            .field("status", core::navcen_status_debug(a.status))
            .field("evaluated_at_unix_us", plain(a.evaluated_at_unix_us))
            .field("timing", debug_text(a.timing.name()))
            .str();
    });
    value_equality(cls);
}

// Text for Validation's `__repr__`. The separator is chosen by index, so none trails: pairs (A, 1)
// and (B, 1) give `[(A, 1), (B, 1)]`, with A and B standing for the systems' serialised names, and
// an empty vector gives `[]`.
std::string pairs_debug(const std::vector<core::SystemPrn>& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        out += (i ? ", (" : "(") + std::string(veldrian_core::id::system_serialised_name(pairs[i].first)) + ", " +
               std::to_string(pairs[i].second) + ")";
    }
    return out + "]";
}

// The order of the core's vector is kept, and the system goes out with each number because a PRN
// alone does not identify a satellite across constellations.
py::list pairs_to_py(const std::vector<core::SystemPrn>& pairs) {
    py::list out(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) out[i] = system_value_to_py(pairs[i].first, pairs[i].second);
    return out;
}

py::list texts_to_py(const std::vector<std::string>& texts) {
    py::list out(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) out[i] = utf8_str(texts[i]);
    return out;
}

void add_validation(py::module_& m) {
    using T = core::Validation;
    auto cls = add_class<T>(m, "Validation", "Validation report for a constellation catalog.");
    no_constructor(cls);
    // Like the other list properties of this class, it builds a new list on each read. Appending
    // to `report.missing_sp3_ids` changes only that temporary list, not the report or what
    // is_valid() says about it.
    cls.def_property_readonly("missing_sp3_ids", [](const T& v) { return texts_to_py(v.missing_sp3_ids); },
                              "Active+usable catalog SP3 ids absent from the compared product.");
    cls.def_property_readonly("duplicate_prns", [](const T& v) { return pairs_to_py(v.duplicate_prns); },
                              "`(system, PRN)` pairs that appear in more than one record. Keyed by\n"
                              "system so a legitimate multi-system catalog (GPS PRN 1 and Galileo PRN 1)\n"
                              "is not a false duplicate.");
    cls.def_property_readonly(
        "duplicate_norad_ids",
        [](const T& v) {
            py::list out(v.duplicate_norad_ids.size());
            for (std::size_t i = 0; i < v.duplicate_norad_ids.size(); ++i) out[i] = py::int_(v.duplicate_norad_ids[i]);
            return out;
        },
        "NORAD ids that appear in more than one record.");
    cls.def_property_readonly("inactive_unusable_prns", [](const T& v) { return pairs_to_py(v.inactive_unusable_prns); },
                              "`(system, PRN)` pairs that are inactive or unusable.");
    cls.def_property_readonly("extra_sp3_ids", [](const T& v) { return texts_to_py(v.extra_sp3_ids); },
                              "SP3 ids present in the product but absent from the active+usable catalog.");
    cls.def("__repr__", [](const T& v) {
        // Joins texts the way pairs_debug joins pairs, but passes each one through debug_text
        // first, as the ids may come from the caller's token list and can hold any characters.
        const auto texts = [](const std::vector<std::string>& t) {
            std::string out = "[";
            for (std::size_t i = 0; i < t.size(); ++i) out += (i ? ", " : "") + debug_text(t[i]);
            return out + "]";
        };
        std::string norads = "[";
        // Numbers need no quoting, so they are joined directly: ids 100 and 200 give `[100, 200]`,
        // and no duplicates give `[]`.
        for (std::size_t i = 0; i < v.duplicate_norad_ids.size(); ++i) {
            norads += (i ? ", " : "") + std::to_string(v.duplicate_norad_ids[i]);
        }
        norads += "]";
        return Repr("Validation")
            .field("missing_sp3_ids", texts(v.missing_sp3_ids))
            .field("duplicate_prns", pairs_debug(v.duplicate_prns))
            .field("duplicate_norad_ids", norads)
            .field("inactive_unusable_prns", pairs_debug(v.inactive_unusable_prns))
            .field("extra_sp3_ids", texts(v.extra_sp3_ids))
            .str();
    });
    value_equality(cls);
}

void add_field_change(py::module_& m) {
    using T = PyFieldChange;
    auto cls = add_class<T>(m, "FieldChange",
                            "A single field change on a PRN that exists in both diffed snapshots.\n\n"
                            "`from_` and `to` carry the previous and current value of the changed field;\n"
                            "their Python type depends on the field (`int`, `str`, `int | None`, `bool`).");
    no_constructor(cls);
    cls.def_property_readonly("system", [](const T& c) { return gnss_system_to_py(c.system); }, "The constellation.");
    cls.def_property_readonly("prn", [](const T& c) { return c.prn; }, "The PRN whose field changed.");
    cls.def_property_readonly("from_", [](const T& c) { return c.from; }, "The value in the previous snapshot.");
    cls.def_property_readonly("to", [](const T& c) { return c.to; }, "The value in the current snapshot.");
    cls.def("__repr__", [](const T& c) {
        // The values are already Python objects, so Python's own repr is used: an SVN that was
        // unknown before shows as `None`, and an activity flip shows `True` and `False`. The other
        // classes here format C++ values through the debug helpers instead.
        return Repr("FieldChange")
            .field("prn", plain(c.prn))
            .field("from_", py::repr(c.from).cast<std::string>())
            .field("to", py::repr(c.to).cast<std::string>())
            .str();
    });
    // PyFieldChange has no operator== and its values need Python's comparison, so equality is
    // written out here. System and PRN go first because they are cheap and cannot raise. The
    // object does not know which field it describes: if `active` and `usable` both go from `True`
    // to `False` on one PRN, the two changes compare equal although they sit in different lists.
    const auto equal = [](const T& a, const T& b) {
        if (a.system != b.system || a.prn != b.prn) return false;
        if (!a.from.equal(b.from)) return false;
        return a.to.equal(b.to);
    };
    cls.def(
        "__eq__",
        [equal](const T& self, py::handle other) -> py::object {
            // `other` is a bare handle, so pybind11 lets any object through and the type has to be
            // tested before the cast. Returning NotImplemented lets Python try the other operand
            // and then fall back to identity, so `change == 3` is `False` and not an exception.
            if (!py::isinstance<T>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(equal(self, other.cast<const T&>()));
        },
        py::is_operator());
    // Negates the same `equal` lambda, so `==` and `!=` cannot drift apart. The NotImplemented
    // case has to be handled separately, because it must be returned as it is and never negated.
    cls.def(
        "__ne__",
        [equal](const T& self, py::handle other) -> py::object {
            if (!py::isinstance<T>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(!equal(self, other.cast<const T&>()));
        },
        py::is_operator());
    // With equality by value, a hash based on identity would let two equal changes land in
    // different places of a set or dict. Refusing to hash rules that out.
    make_unhashable(cls);
}

void add_diff(py::module_& m) {
    using T = PyDiff;
    auto cls = add_class<T>(m, "Diff", "Change report between two catalog snapshots, keyed by `(system, prn)`.");
    no_constructor(cls);
    // Each read copies all records into a new list, so a loop should fetch the list once instead
    // of indexing `diff.added[i]` on every pass. The `removed` getter and the getters registered
    // below behave alike.
    cls.def_property_readonly("added", [](const T& d) { return objects(d.added); },
                              "PRNs present only in the current snapshot.");
    cls.def_property_readonly("removed", [](const T& d) { return objects(d.removed); },
                              "PRNs present only in the previous snapshot.");
    // Static, so that the `__repr__` lambda can use the names long after this function has
    // returned, and without capturing them.
    static constexpr const char* kNames[6] = {"norad_reassigned", "sp3_id_changed", "svn_changed",
                                              "fdma_channel_changed", "activity_changed", "usability_changed"};
    static constexpr const char* kDocs[6] = {
        "NORAD id reassignments on a held PRN.",        "SP3 id changes on a held PRN.",
        "SVN changes on a held PRN.",                   "GLONASS FDMA channel changes on a held PRN.",
        "Activity flips on a held PRN.",                "Usability flips on a held PRN."};
    for (std::size_t k = 0; k < 6; ++k) {
        // `k` is captured by value because the getter runs after the loop variable is gone. With k
        // = 2 this registers `svn_changed`, documents it with kDocs[2] and returns d.lists[2], the
        // slot diff() fills from svn_changed.
        cls.def_property_readonly(kNames[k], [k](const T& d) { return objects(d.lists[k]); }, kDocs[k]);
    }
    cls.def("__repr__", [](const T& d) {
        Repr r("Diff");
        r.field("added", plain(d.added.size())).field("removed", plain(d.removed.size()));
        // Prints the number of changes in each list and not the changes themselves, using the same
        // names as the properties.
        for (std::size_t k = 0; k < 6; ++k) r.field(kNames[k], plain(d.lists[k].size()));
        return r.str();
    });
}

void add_skipped(py::module_& m) {
    using T = core::SkippedOmm;
    auto cls = add_class<T>(
        m, "SkippedOmm",
        "An OMM entry that the lenient catalog build could not resolve to a record.\n\nCarries the entry's identity "
        "(not just a count) so the caller can triage why\nit was skipped: a satellite of another constellation in a "
        "combined feed, or\na satellite of the requested system whose name does not yet resolve to a\npublished "
        "slot/SVID.");
    no_constructor(cls);
    cls.def_property_readonly("object_name", [](const T& s) { return opt_text(s.object_name); },
                              "The OMM `OBJECT_NAME`, when present.");
    cls.def_property_readonly("norad_id", [](const T& s) { return opt_int(s.norad_id); },
                              "The OMM `NORAD_CAT_ID`, `None` when the record does not state one.");
    // Both fields are optional in the feed, so both go through the optional formatters; an entry
    // lacking them still prints and still counts as skipped.
    cls.def("__repr__", [](const T& s) {
        return Repr("SkippedOmm")
            .field("object_name", debug_opt_text(s.object_name))
            .field("norad_id", debug_opt_int(s.norad_id))
            .str();
    });
    value_equality(cls);
}

void add_catalog(py::module_& m) {
    using T = core::LenientCatalog;
    auto cls = add_class<T>(m, "Catalog",
                            "The result of a lenient constellation catalog build: the records that\n"
                            "resolved, plus the OMM entries that did not.");
    no_constructor(cls);
    // The list and its records are copied out of the catalog on each access. Keep the result in a
    // variable when looping over a large feed.
    cls.def_property_readonly("records", [](const T& c) { return objects(c.records); },
                              "Records built from resolvable OMM entries, sorted by `(system, prn)`.");
    cls.def_property_readonly("skipped", [](const T& c) { return objects(c.skipped); },
                              "Entries whose `OBJECT_NAME` did not resolve to a PRN for the requested\n"
                              "system, in input order.");
    cls.def("__repr__", [](const T& c) {
        return Repr("Catalog").field("records", plain(c.records.size())).field("skipped", plain(c.skipped.size())).str();
    });
}

// ---- functions ----

py::object from_celestrak_json(py::object json, py::object system) {
    // The text is copied into a C++ string that lives until the function returns, so nothing below
    // depends on the Python string's buffer.
    const std::string text = arg_str(json, "json");
    const GnssSystem sys = arg_gnss_system(system, "system");
    auto feed = veldrian_core::astro::omm::parse_json_array(text);
    if (!feed) throw to_omm_err(feed.error());
    auto records = core::from_celestrak_omm(sys, feed->omms);
    if (!records) to_constellation_err(records.error());
    // The expected value is a local that is about to die, so std::move selects the overload of
    // objects() that moves the records out instead of copying each one.
    return objects(std::move(*records));
}

// Goes the same way as from_celestrak_json up to the parsed feed, but the core call has no error
// branch: unresolved entries are part of its result. The catalog is a temporary, so py::cast moves
// it into the new Python object.
py::object from_celestrak_omm_lenient(py::object json, py::object system) {
    const std::string text = arg_str(json, "json");
    const GnssSystem sys = arg_gnss_system(system, "system");
    auto feed = veldrian_core::astro::omm::parse_json_array(text);
    if (!feed) throw to_omm_err(feed.error());
    return py::cast(core::from_celestrak_omm_lenient(sys, feed->omms));
}

// The page is held in a local string for the whole parse. Rows from here carry no evaluation
// instant and belong with merge_navcen(); the rows of parse_navcen_at() belong with
// merge_navcen_at().
py::object parse_navcen(py::object html) {
    const std::string bytes = navcen_html_bytes(html, "parse_navcen");
    auto rows = core::parse_navcen(bytes);
    if (!rows) to_constellation_err(rows.error());
    return objects(std::move(*rows));
}

py::object parse_navcen_at(py::object html, py::object evaluated_at_unix_us) {
    // Converted before the page although it is the second parameter, so when both arguments are
    // bad the error is about the instant. It also spares copying a large page for a call that
    // cannot succeed.
    const std::int64_t t = arg_i64(evaluated_at_unix_us, "evaluated_at_unix_us");
    const std::string bytes = navcen_html_bytes(html, "parse_navcen_at");
    auto rows = core::parse_navcen_at(bytes, t);
    if (!rows) to_constellation_err(rows.error());
    return objects(std::move(*rows));
}

// Both lists are fully converted before the merge starts, so one bad element fails the call as a
// whole. The merged records are new objects; the ones passed in keep their old `svn`, `usable` and
// `source`.
py::object merge_navcen(py::object records, py::object statuses) {
    const auto r = records_arg(records, "records");
    const auto s = arg_list<core::NavcenStatus>(
        statuses, "statuses", [](py::handle h) { return value_from_py<core::NavcenStatus>(h, "NavcenStatus"); });
    return objects(core::merge_navcen(r, s));
}

// Same shape as merge_navcen(), but the elements have to be assessments, since only those carry
// the instant and the timing. The rows and the assessments are separate Python classes and are not
// interchangeable here.
py::object merge_navcen_at(py::object records, py::object assessments) {
    const auto r = records_arg(records, "records");
    const auto a = arg_list<core::NavcenAssessment>(assessments, "assessments", [](py::handle h) {
        return value_from_py<core::NavcenAssessment>(h, "NavcenAssessment");
    });
    return objects(core::merge_navcen_at(r, a));
}

py::object to_csv(py::object records, py::object booleans) {
    const auto r = records_arg(records, "records");
    const std::string mode = arg_str(booleans, "booleans");
    // The match is exact and case-sensitive, so `"Title"` or an empty string is refused. Checking
    // here matters because the call below only asks whether the mode is `title`; any other text
    // would silently come out as lower case.
    if (mode != "lower" && mode != "title") {
        throw py::type_error("booleans must be \"lower\" or \"title\", got " + debug_text(mode));
    }
    return utf8_str(core::to_csv(r, mode == "title"));
}

// The records are converted into a temporary vector that lives until the end of the full
// expression, thus through the core call, and the report is moved into its Python object.
py::object validate(py::object records) { return py::cast(core::validate(records_arg(records, "records"))); }

py::object validate_against_sp3_ids(py::object records, py::object ids) {
    const auto r = records_arg(records, "records");
    const auto tokens = arg_str_list(ids, "ids");
    return py::cast(core::validate_against_sp3_ids(r, tokens));
}

// The outcome is the exception alone: success returns `None`, and a failed check raises
// `ConstellationError` with the core's text. Callers who want the findings as data use
// validate_against_sp3_ids(), which takes the same arguments.
py::object validate_against_sp3_ids_strict(py::object records, py::object ids) {
    const auto r = records_arg(records, "records");
    const auto tokens = arg_str_list(ids, "ids");
    auto ok = core::validate_against_sp3_ids_strict(r, tokens);
    if (!ok) to_constellation_err(ok.error());
    return py::none();
}

py::object is_valid(py::object validation) {
    // The lambda spells out its reference return type because a deduced one would drop the
    // reference and copy the report. The reference stays good during the call, since the
    // `validation` parameter keeps the Python object alive.
    const auto& v = arg_convert("validation", [&]() -> const core::Validation& {
        return value_from_py<core::Validation>(validation, "Validation");
    });
    return py::bool_(!v.has_findings());
}

// Turns one typed change list from the core into the common form, keeping order and length.
// `convert` is applied to the old and the new value alike and has to return a py::object, which is
// why diff() wraps its results explicitly.
template <class T, class Convert>
std::vector<PyFieldChange> py_changes(const std::vector<core::FieldChange<T>>& changes, Convert convert) {
    std::vector<PyFieldChange> out;
    out.reserve(changes.size());
    // The braces fill the members in declaration order, system, prn, from, to. Since `from` and
    // `to` have the same type, swapping them in the struct would still compile and would reverse
    // every change.
    for (const auto& c : changes) out.push_back(PyFieldChange{c.system, c.prn, convert(c.from), convert(c.to)});
    return out;
}

// The order of arguments carries meaning: records found only in `current` are `added`, those only
// in `previous` are `removed`, and swapping the two snapshots swaps these lists and the two ends
// of each change.
py::object diff(py::object previous, py::object current) {
    const auto p = records_arg(previous, "previous");
    const auto c = records_arg(current, "current");
    core::Diff d = core::diff(p, c);
    PyDiff out;
    // `d` is a local of this function, so both record vectors are moved out of it; the typed
    // change lists have to be converted element by element instead.
    out.added = std::move(d.added);
    out.removed = std::move(d.removed);
    out.lists[0] = py_changes(d.norad_reassigned, [](std::uint32_t v) { return py::object(py::int_(v)); });
    out.lists[1] = py_changes(d.sp3_id_changed, [](const std::string& v) { return py::object(utf8_str(v)); });
    // If a PRN had no SVN before a merge and has 63 afterwards, opt_int yields `None` and 63, and
    // the change appears in `svn_changed` with `from_` as `None` and `to` as 63.
    out.lists[2] = py_changes(d.svn_changed, [](const std::optional<std::uint16_t>& v) { return opt_int(v); });
    out.lists[3] = py_changes(d.fdma_channel_changed, [](const std::optional<std::int8_t>& v) { return opt_int(v); });
    // Wrapped as bool and not as int, so Python sees `True` and `False` in `from_` and `to`, as on
    // the records themselves.
    out.lists[4] = py_changes(d.activity_changed, [](bool v) { return py::object(py::bool_(v)); });
    out.lists[5] = py_changes(d.usability_changed, [](bool v) { return py::object(py::bool_(v)); });
    return py::cast(std::move(out));
}

// The same test as asking whether any count in the `__repr__` of `Diff` is above zero. Lists kept
// in the array are covered by the loop; a new kind of change stored in a member of its own would
// have to be added to the first expression.
py::object changed(py::object diff_obj) {
    const auto& d = arg_convert("diff", [&]() -> const PyDiff& { return value_from_py<PyDiff>(diff_obj, "Diff"); });
    bool any = !d.added.empty() || !d.removed.empty();
    for (const auto& list : d.lists) any = any || !list.empty();
    return py::bool_(any);
}

py::object gnss_sp3_id(py::object system, py::object prn) {
    const GnssSystem sys = arg_gnss_system(system, "system");
    const std::uint16_t n = arg_u16(prn, "prn");
    return utf8_str(core::gnss_sp3_id(sys, n));
}

// Runs through the same core function as gnss_sp3_id() with the system fixed to GPS, so 7 gives
// `G07` by either route and the two cannot disagree.
py::object gps_sp3_id(py::object prn) { return utf8_str(core::gnss_sp3_id(GnssSystem::Gps, arg_u16(prn, "prn"))); }

// The channel table belongs to the core's frequencies part and not to the constellation part used
// by its neighbours. A slot on channel 0 returns 0, while a slot without a channel returns `None`.
py::object glonass_fdma_channel(py::object slot) {
    return opt_int(veldrian_core::frequencies::glonass_slot_channel(arg_u16(slot, "slot")));
}

// An unknown number is an ordinary answer and comes back as `None`; an exception can only come
// from converting the argument.
py::object galileo_prn_for_gsat(py::object gsat) { return opt_int(core::galileo_prn_for_gsat(arg_u16(gsat, "gsat"))); }

py::object glonass_slot_for_number(py::object number) {
    return opt_int(core::glonass_slot_for_number(arg_u16(number, "number")));
}

}  // namespace

// Called once while the module is being set up. Classes go in before the ones whose getters return
// them, such as the two source classes before RecordSource and that before Record, so that
// pybind11 already knows their Python names when it writes the getters' signatures. All of them
// have to be registered before the first function returns one.
void register_constellation(py::module_& module) {
    add_celestrak_source(module);
    add_navcen_source(module);
    add_record_source(module);
    add_record(module);
    add_navcen_status(module);
    add_navcen_assessment(module);
    add_validation(module);
    add_field_change(module);
    add_diff(module);
    add_skipped(module);
    add_catalog(module);

    // Default arguments are turned into Python objects during registration and not at the call, so
    // gnss_system_to_py must already work at this point: the Python side of GnssSystem has to be
    // set up before this function runs. Both feed functions share the one object.
    const py::object gps = gnss_system_to_py(GnssSystem::Gps);
    // The first docstring line followed by `--` and a blank line is the form CPython reads as a
    // function's text signature. It is written by hand, so a renamed or added parameter must be
    // changed here, in the py::arg list and in the C++ function together.
    add_function(module, "from_celestrak_json", &from_celestrak_json,
                 "from_celestrak_json(json, system=...)\n--\n\n"
                 "Build identity records for a constellation from CelesTrak OMM JSON array text.\n\n"
                 "Parses the JSON array with the core OMM parser (array elements that are not a\n"
                 "valid OMM object are skipped, not fatal), then derives a record per satellite\n"
                 "for `system` (PRN/slot, NORAD id, SP3 id, GLONASS FDMA channel, block type).\n"
                 "`system` defaults to GPS for backward compatibility. Records are returned\n"
                 "sorted by `(system, prn)`. Raises `OmmParseError` if the document is\n"
                 "malformed and `ConstellationError` if an `OBJECT_NAME` cannot be resolved to\n"
                 "a PRN/slot for `system`.",
                 py::arg("json"), py::arg("system") = gps);
    add_function(module, "from_celestrak_omm_lenient", &from_celestrak_omm_lenient,
                 "from_celestrak_omm_lenient(json, system=...)\n--\n\n"
                 "Build a GNSS constellation catalog from a CelesTrak OMM JSON feed, skipping\n"
                 "(rather than aborting on) entries that do not resolve to `system`.\n\n"
                 "The lenient sibling of [`from_celestrak_json`]: feed it a raw combined\n"
                 "CelesTrak `gnss` feed and keep `catalog.records` (sorted by `(system, prn)`)\n"
                 "for the requested system, while `catalog.skipped` lists the entries that did\n"
                 "not resolve - satellites of other constellations, or freshly launched\n"
                 "satellites of `system` not yet in the published slot/SVID table. Raises\n"
                 "`OmmParseError` only when the document itself is malformed; an unresolvable\n"
                 "`OBJECT_NAME` is collected into `skipped` rather than raised.",
                 py::arg("json"), py::arg("system") = gps);
    add_function(module, "parse_navcen", &parse_navcen,
                 "parse_navcen(html)\n--\n\n"
                 "Parse NAVCEN GPS constellation status HTML into status rows.\n\n"
                 "Accepts the raw HTML as `str` or `bytes`. Returns rows sorted by PRN. Raises\n"
                 "`ConstellationError` if the bytes are not UTF-8, carry no GPS rows, or a\n"
                 "required integer cell fails to parse.",
                 py::arg("html"));
    add_function(module, "parse_navcen_at", &parse_navcen_at,
                 "parse_navcen_at(html, evaluated_at_unix_us)\n--\n\n"
                 "Parse NAVCEN HTML and evaluate operational usability at explicit UTC Unix\n"
                 "microseconds.\n\n"
                 "Active bounded forecasts affect usability only on `[start, end)`. An\n"
                 "incomplete forecast is retained with `timing == \"unparseable\"` and does not\n"
                 "disable the satellite. The host clock is never read.",
                 py::arg("html"), py::arg("evaluated_at_unix_us"));
    add_function(module, "merge_navcen", &merge_navcen,
                 "merge_navcen(records, statuses)\n--\n\n"
                 "Merge NAVCEN status rows into CelesTrak records by PRN.\n\n"
                 "CelesTrak stays the identity base; a compatible NAVCEN row fills `svn`,\n"
                 "updates `usable`, and records provenance, while an incompatible row (a PRN\n"
                 "transition) is recorded under `source.navcen_conflict`. Returns records\n"
                 "sorted by PRN.",
                 py::arg("records"), py::arg("statuses"));
    add_function(module, "merge_navcen_at", &merge_navcen_at,
                 "merge_navcen_at(records, assessments)\n--\n\n"
                 "Merge time-aware NAVCEN assessments into CelesTrak records.",
                 py::arg("records"), py::arg("assessments"));
    // The default is a Python str and goes through the same check in to_csv() as a value given by
    // the caller, so a changed default must be one of the two accepted words.
    add_function(module, "to_csv", &to_csv,
                 "to_csv(records, booleans=\"lower\")\n--\n\n"
                 "Export records as the compact mapping CSV.\n\n"
                 "Header `prn,norad_cat_id,active,sp3_id`; the `active` column is `true` only\n"
                 "when a record is both active and usable. `booleans` selects how that column\n"
                 "renders: `\"lower\"` (`true`/`false`, the default) or `\"title\"` (`True`/`False`).",
                 py::arg("records"), py::arg("booleans") = py::str("lower"));
    add_function(module, "validate", &validate,
                 "validate(records)\n--\n\nValidate catalog identity without an SP3 product.", py::arg("records"));
    add_function(module, "validate_against_sp3_ids", &validate_against_sp3_ids,
                 "validate_against_sp3_ids(records, ids)\n--\n\n"
                 "Validate catalog identity against a list of SP3/RINEX satellite tokens.",
                 py::arg("records"), py::arg("ids"));
    add_function(module, "validate_against_sp3_ids_strict", &validate_against_sp3_ids_strict,
                 "validate_against_sp3_ids_strict(records, ids)\n--\n\n", py::arg("records"), py::arg("ids"));
    add_function(module, "is_valid", &is_valid,
                 "is_valid(validation)\n--\n\nReturns `True` when a validation report has no findings.",
                 py::arg("validation"));
    add_function(module, "diff", &diff,
                 "diff(previous, current)\n--\n\nCompare two catalog snapshots by `(system, prn)` identity.",
                 py::arg("previous"), py::arg("current"));
    add_function(module, "changed", &changed, "changed(diff)\n--\n\nReturns `True` when a diff has any findings.",
                 py::arg("diff"));
    add_function(module, "gnss_sp3_id", &gnss_sp3_id,
                 "gnss_sp3_id(system, prn)\n--\n\n"
                 "Render the canonical SP3/RINEX satellite token for a constellation + PRN\n"
                 "(`(GnssSystem.GPS, 7)` -> `G07`, `(GnssSystem.GLONASS, 13)` -> `R13`).",
                 py::arg("system"), py::arg("prn"));
    add_function(module, "gps_sp3_id", &gps_sp3_id,
                 "gps_sp3_id(prn)\n--\n\n"
                 "Render the canonical SP3/RINEX satellite token for a GPS PRN (`7` -> `G07`).\n\n"
                 "Convenience wrapper over [`gnss_sp3_id`] for the GPS-only callers.",
                 py::arg("prn"));
    add_function(module, "glonass_fdma_channel", &glonass_fdma_channel,
                 "glonass_fdma_channel(slot)\n--\n\n"
                 "The GLONASS FDMA L1/L2 frequency-channel number (`k`, in `-7..=6`) for an\n"
                 "orbital slot, or `None` if the slot has no published channel assignment.",
                 py::arg("slot"));
    add_function(module, "galileo_prn_for_gsat", &galileo_prn_for_gsat, "galileo_prn_for_gsat(gsat)\n--\n\n",
                 py::arg("gsat"));
    add_function(module, "glonass_slot_for_number", &glonass_slot_for_number,
                 "glonass_slot_for_number(number)\n--\n\n", py::arg("number"));
}

}  // namespace veldrian::bind
