// `parse_tle_file` and its result classes `TleFile`, `NamedTle` and
// `RejectedTleRecord` of the `propagation` module.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/sgp4/file.hpp"
#include "error_conversion.hpp"
#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/propagation/propagation.hpp"

namespace veldrian::bind::propagation {

namespace {

namespace sgp4 = veldrian_core::astro::sgp4;
namespace tle = veldrian_core::astro::tle;

// Python objects are made on first read, not by the parse: a file read
// for a few satellites (or only counted) does not pay for every `Tle`.
// Each is made once and kept, so every read hands out the same object.
struct NamedTleObject {
    std::string name;
    std::size_t line_number = 0;
    mutable std::optional<TleObject> unwrapped;  // until `tle` is first read
    mutable py::object tle;

    // Moves the C++ element set into a Python `Tle` on the first call and hands back that same
    // object on later ones. A default-constructed `py::object` is a null handle, not None, so
    // `!tle` is true exactly until the first read. The members are `mutable` because the read-only
    // getters reach this through a const reference.
    const py::object& tle_object() const {
        if (!tle) {
            tle = py::cast(std::move(*unwrapped));
            // Reset comes after the cast, which has moved the contents out. An optional keeps its
            // value engaged after a move, so without this line `elements()` would go on reading
            // the emptied `unwrapped` instead of the `Tle`.
            unwrapped.reset();
        }
        return tle;
    }
    // Finds the elements on whichever side currently owns them, without making a `Tle`. The second
    // branch borrows from the C++ value inside the Python object, so the reference stays good
    // while this object holds `tle`.
    const tle::TleElements& elements() const {
        return unwrapped ? unwrapped->parsed.elements : tle.cast<const TleObject&>().parsed.elements;
    }
};

// Holds the parse result in one of two forms. With 3 satellites it starts as 3 entries in
// `unwrapped` and none in `satellites`; after the first full read it is 0 and 3. `satellite_count`
// is kept apart from both vectors because neither size gives the total in both states.
struct TleFileObject {
    mutable std::vector<sgp4::NamedSatellite> unwrapped;  // until `satellites` is first read
    mutable std::vector<py::object> satellites;           // NamedTle objects
    std::size_t satellite_count = 0;
    std::vector<sgp4::RejectedTleRecord> rejected;
    veldrian_core::format::Diagnostics diagnostics;

    // Converts the satellites on the first call and returns the cached list afterwards, which is
    // why repeated reads of `satellites` give identical `NamedTle` objects. Entry i of `unwrapped`
    // always becomes entry i of `satellites`, so file order is kept.
    const std::vector<py::object>& satellite_objects() const {
        // The size comparison doubles as the "already converted" flag. A file with no satellites
        // compares 0 with 0 and skips the block, and a conversion that stopped after 2 of 5
        // compares 2 with 5 and enters it again.
        if (satellites.size() != satellite_count) {
            satellites.reserve(satellite_count);
            // Resumes where a failed earlier read stopped.
            for (std::size_t i = satellites.size(); i < satellite_count; ++i) {
                // Sits ahead of the moves below: if it throws for a pending signal, entry i has
                // not been touched yet and the next read can start from it.
                check_signals_at(i);
                sgp4::NamedSatellite& named = unwrapped[i];
                tle::ParsedTle parsed{std::move(named.elements), std::move(named.checksum_warnings)};
                // The last member is passed as a null `py::object`, which marks the `Tle` as not
                // yet made. So reading `satellites` creates one `NamedTle` per entry, while each
                // `Tle` still waits for its own first read in `tle_object()`.
                NamedTleObject object{std::move(named.name), named.line_number,
                                      TleObject{std::move(parsed), std::move(named.satellite)}, py::object()};
                satellites.push_back(py::cast(std::move(object)));
            }
            // Runs once the loop has finished, not entry by entry, because a resumed read indexes
            // `unwrapped` with the same i as `satellites`. `clear()` alone keeps the capacity, so
            // `shrink_to_fit()` asks for the memory of the moved-out entries back.
            unwrapped.clear();
            unwrapped.shrink_to_fit();
        }
        return satellites;
    }
};

// Gives the strings that Python code compares `RejectedTleRecord.issue` with, so they are part of
// the interface and are also listed in that class's docstrings. A new kind needs a case here and
// an entry in both texts.
std::string_view issue_label(sgp4::TleRecordIssue::Kind kind) {
    switch (kind) {
        case sgp4::TleRecordIssue::Kind::Invalid: return "invalid";
        case sgp4::TleRecordIssue::Kind::MissingLine2: return "missing_line2";
        case sgp4::TleRecordIssue::Kind::OrphanLine2: return "orphan_line2";
        case sgp4::TleRecordIssue::Kind::OrphanName: return "orphan_name";
        case sgp4::TleRecordIssue::Kind::RunOn: return "run_on";
        case sgp4::TleRecordIssue::Kind::OffColumns: return "off_columns";
        case sgp4::TleRecordIssue::Kind::Repeated: return "repeated";
    }
    // Reached only by a value outside the listed enumerators. With no `default` in the switch,
    // compilers that warn about unhandled enumerators can still point out a missing case.
    return "invalid";
}

// Runs in three stages: convert the arguments, parse without the interpreter lock, then move the
// parts of the result into a `TleFileObject`. No `Tle` or `NamedTle` is made here.
TleFileObject parse_tle_file(py::object text, py::object opsmode, py::object policy) {
    // All three arguments become C++ values before the lock is released, because the parse must
    // not touch a Python object without it. A bad argument therefore raises before any parsing
    // starts.
    const std::string content = arg_str(text, "text");
    const sgp4::OpsMode mode = extract_opsmode(opsmode);
    const tle::TlePolicy checksum_policy = extract_policy(policy);
    // A catalogue's history takes seconds to read: without the interpreter
    // lock, and Ctrl-C stops it.
    auto read =
        interruptible_without_gil([&] { return sgp4::parse_tle_file_with_policy(content, mode, checksum_policy); });
    // An error here fails the whole call with a Python exception. Records that fail one by one do
    // not come this way: they arrive in `file.rejected` of a successful result.
    if (!read) throw to_tle_err(read.error().display());
    sgp4::TleFile& file = *read;
    // Each satellite's own read of its lines under this policy gave the
    // element set it carries, so the lines are not read a second time.
    TleFileObject out;
    // Taken before the next line moves the vector away; read after it, the count could no longer
    // be relied on, and `satellite_objects()` and `__len__` both depend on it.
    out.satellite_count = file.satellites.size();
    out.unwrapped = std::move(file.satellites);
    out.rejected = std::move(file.rejected);
    out.diagnostics = std::move(file.diagnostics);
    return out;
}

constexpr const char* kParseDoc =
    "parse_tle_file(text, *, opsmode=..., policy=...)\n--\n\n"
    "Read a multi-record TLE file into satellites paired with their names.\n\n"
    "One pass handles bare two-line element sets, three-line sets (a name line followed\n"
    "by lines 1 and 2) and name lines marked with a leading \"0 \". Blank lines, CRLF line\n"
    "endings and surrounding white space are tolerated. A record that fails, a stray\n"
    "line 1 or line 2, and a name line with no element set after it are listed in\n"
    "`TleFile.rejected` with their line numbers and reasons while the rest of the file is\n"
    "still read. `opsmode` defaults to `OpsMode.AFSPC`; `policy` to `TlePolicy.STRICT`,\n"
    "which rejects a record whose checksum disagrees. A text that starts with a UTF-8\n"
    "byte-order mark is refused whole with `TleParseError`.";

}  // namespace

void add_named_tle(py::module_& module) {
    using N = NamedTleObject;
    auto cls = add_class<N>(module, "NamedTle",
                            "A named satellite from a parsed TLE file: a `Tle` paired with its name line.",
                            py::is_final());
    // Python code cannot build a `NamedTle` itself; instances come from
    // `TleFileObject::satellite_objects()`, which fills in the name, the line number and the
    // element set together.
    no_constructor(cls);
    cls.def_property_readonly(
        "name", [](const N& n) { return n.name; }, "The name line's text (empty for a bare two-line set).");
    cls.def_property_readonly(
        "tle", [](const N& n) { return n.tle_object(); }, "The parsed and initialised element set.");
    cls.def_property_readonly(
        "line_number", [](const N& n) { return n.line_number; }, "One-based line number of line 1.");
    // Reads the catalogue number through `elements()` rather than `tle_object()`, so printing a
    // long list of satellites does not create a `Tle` for each one.
    cls.def("__repr__", [](const N& n) {
        return Repr("NamedTle")
            .field("name", debug_text(n.name))
            .field("catalog_number", debug_text(n.elements().catalog_number))
            .str();
    });
}

void add_rejected_tle_record(py::module_& module) {
    using R = sgp4::RejectedTleRecord;
    auto cls = add_class<R>(module, "RejectedTleRecord",
                            "A stretch of a TLE file the reader did not turn into a satellite.\n\n"
                            "`issue` is \"invalid\" (the lines were read but the TLE reader, the checksum policy\n"
                            "or SGP4 initialisation refused them), \"missing_line2\" (a line 1 not followed by\n"
                            "a line 2), \"orphan_line2\" (a line 2 not preceded by a line 1), \"orphan_name\"\n"
                            "(a name line not followed by an element set) or \"run_on\" (text right at column 70\n"
                            "of a satellite's element line, or a carriage return inside it: another line glued\n"
                            "onto it), \"off_columns\" (the mean motion's decimal point not in column 55 of\n"
                            "line 2, its digits read against other columns) or \"repeated\" (at its line 1, a set\n"
                            "giving an earlier one's catalogue number, epoch and element set number with other\n"
                            "values or another name); for these three the satellite is kept.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "name", [](const R& r) { return r.name; },
        "The name line belonging to the rejected lines, empty when there was none.");
    cls.def_property_readonly(
        "issue", [](const R& r) { return std::string(issue_label(r.issue.kind)); },
        "\"invalid\", \"missing_line2\", \"orphan_line2\", \"orphan_name\", \"run_on\", \"off_columns\" or\n"
        "\"repeated\".");
    // The text is produced by the issue on each read, and `__repr__` asks for it the same way, so
    // the two agree. Code that must branch on the cause should use `issue`, whose labels are fixed
    // in `issue_label()`.
    cls.def_property_readonly(
        "message", [](const R& r) { return r.issue.display(); }, "The reason as the core states it.");
    cls.def_property_readonly(
        "line_number", [](const R& r) { return r.line_number; }, "One-based line number of the first rejected line.");
    cls.def("__repr__", [](const R& r) {
        return Repr("RejectedTleRecord")
            .field("line_number", plain(r.line_number))
            .field("issue", debug_text(issue_label(r.issue.kind)))
            .field("message", debug_text(r.issue.display()))
            .str();
    });
}

void add_tle_file(py::module_& module) {
    using F = TleFileObject;
    auto cls = add_class<F>(module, "TleFile",
                            "The result of parsing a multi-record TLE file: the satellites that parsed, and\n"
                            "every other non-blank line with the reason it did not.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "satellites",
        [](const F& f) {
            // A new list on each read, filled with the cached objects. Appending to or clearing
            // the returned list leaves the file unchanged, yet `f.satellites[0] is
            // f.satellites[0]` still holds.
            py::list out;
            for (const auto& s : f.satellite_objects()) out.append(s);
            return out;
        },
        "The `NamedTle` objects, in file order.");
    cls.def_property_readonly(
        "rejected",
        [](const F& f) {
            py::list out;
            // Casting a const reference makes pybind11 copy the record, so the Python objects do
            // not depend on the file staying alive. Unlike the satellites they are not cached: two
            // reads give equal records but different objects.
            for (const auto& r : f.rejected) out.append(py::cast(r));
            return out;
        },
        "Every rejected record, stray line and orphan name line, in file order.");
    // Counts entries, not lost satellites. As `RejectedTleRecord` documents, some issues keep
    // their satellite, so a file with 3 satellites, one of them flagged "run_on", has length 3 and
    // `skipped` 1; adding the two would count that set twice.
    cls.def_property_readonly(
        "skipped", [](const F& f) { return f.rejected.size(); }, "The number of entries in `rejected`.");
    cls.def_property_readonly(
        "diagnostics", [](const F& f) { return format_diagnostics_to_py(f.diagnostics); }, "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    // Answered from the stored count, as is the repr below, so neither `len()` nor printing
    // triggers the conversion in `satellite_objects()`.
    cls.def("__len__", [](const F& f) { return f.satellite_count; });
    cls.def("__repr__", [](const F& f) {
        return fmt::format("TleFile(satellites={}, rejected={})", f.satellite_count, f.rejected.size());
    });
}

void add_parse_tle_file(py::module_& module) {
    // The default values are built while this call runs, so the two enum types must be obtainable
    // by then. They are picked by position: index 0 has to remain `OpsMode.AFSPC` and
    // `TlePolicy.STRICT`, as the docstring promises, if members are ever added or reordered.
    add_function(module, "parse_tle_file", &parse_tle_file, kParseDoc, py::arg("text"), py::kw_only(),
                 py::arg("opsmode") = enum_member(opsmode_type(), 0),
                 py::arg("policy") = enum_member(tle_policy_type(), 0));
}

}  // namespace veldrian::bind::propagation
