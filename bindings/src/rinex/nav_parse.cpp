// The lenient navigation parse and the navigation writer in Python: the
// result classes of parse_rinex_nav_lenient and encode_rinex_nav.
#include <cstdint>
#include <string>
#include <vector>

#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "rinex/nav.hpp"
#include "rinex_nav/write.hpp"

namespace veldrian::bind {

namespace nav = veldrian_core::rinex_nav;

namespace {

// A departure with its error already rendered to text.
struct NavDiagnosticView {
    std::string satellite;
    std::string message;
    std::uint64_t line = 0;
};

// The braces fill the view by position, and the first two members are both strings, so swapping
// them would still compile. The error is rendered here, so the view holds no core error object.
NavDiagnosticView diagnostic_view(const nav::NavDiagnostic& d) { return {d.satellite, d.error.display(), d.line}; }

void add_skipped(py::module_& module) {
    using S = nav::SkippedNavBlock;
    auto cls = add_class<S>(module, "SkippedNavBlock", "A malformed supported NAV block skipped by lenient parsing.");
    // Python code cannot create instances; they come from the `skipped` list of a parse result.
    no_constructor(cls);
    cls.def_property_readonly("line", [](const S& s) { return s.line; });
    cls.def_property_readonly("satellite", [](const S& s) { return s.satellite; });
    cls.def_property_readonly("message", [](const S& s) { return s.message; });
    // Leaves out `line`, unlike the representations of NavDiagnostic and OtherNavBlock; it has to
    // be read from the property.
    cls.def("__repr__", [](const S& s) {
        return Repr("SkippedNavBlock")
            .field("satellite", debug_text(s.satellite))
            .field("message", debug_text(s.message))
            .str();
    });
}

void add_parse(py::module_& module) {
    using P = nav::NavParse;
    auto cls = add_class<P>(module, "RinexNavParse", "Result of lenient RINEX NAV parsing.");
    no_constructor(cls);
    // A new list is built on every read, so changing it in Python does not alter the parse result.
    // Reading it once and keeping it is cheaper than indexing through the property inside a loop,
    // which converts all the records on each pass.
    cls.def_property_readonly("records", [](const P& p) {
        py::list out(p.records.size());
        for (std::size_t i = 0; i < p.records.size(); ++i) out[i] = py::cast(p.records[i]);
        return out;
    });
    cls.def_property_readonly("skipped", [](const P& p) {
        py::list out;
        for (const nav::SkippedNavBlock& s : p.skipped) out.append(py::cast(s));
        return out;
    });
    cls.def_property_readonly("other", [](const P& p) {
        py::list out;
        for (const nav::OtherNavBlock& o : p.other) out.append(py::cast(o));
        return out;
    });
    // The core diagnostics are turned into `NavDiagnosticView` on each read, so the error text is
    // rendered at that point and not while parsing.
    cls.def_property_readonly("departures", [](const P& p) {
        py::list out;
        for (const nav::NavDiagnostic& d : p.departures) out.append(py::cast(diagnostic_view(d)));
        return out;
    });
    // Both counts come straight from the vectors' sizes, so asking for them does not build the
    // Python lists.
    cls.def_property_readonly("record_count", [](const P& p) { return p.records.size(); });
    cls.def_property_readonly("skipped_count", [](const P& p) { return p.skipped.size(); });
    // Shows only the two counts; `other` and `departures` are not mentioned even when they hold
    // entries.
    cls.def("__repr__", [](const P& p) {
        return Repr("RinexNavParse")
            .field("record_count", plain(p.records.size()))
            .field("skipped_count", plain(p.skipped.size()))
            .str();
    });
}

// Registers the view, not `nav::NavDiagnostic`. pybind11 looks the type up when a value is cast,
// so without this class reading a non-empty `departures` would raise a TypeError.
void add_diagnostic(py::module_& module) {
    using D = NavDiagnosticView;
    auto cls = add_class<D>(module, "NavDiagnostic",
                            "A departure from the RINEX NAV format that a lenient read read through.");
    no_constructor(cls);
    cls.def_property_readonly("line", [](const D& d) { return d.line; });
    cls.def_property_readonly("satellite", [](const D& d) { return d.satellite; });
    cls.def_property_readonly("message", [](const D& d) { return d.message; });
    cls.def("__repr__", [](const D& d) {
        return Repr("NavDiagnostic")
            .field("line", plain(d.line))
            .field("satellite", debug_text(d.satellite))
            .field("message", debug_text(d.message))
            .str();
    });
}

void add_other(py::module_& module) {
    using O = nav::OtherNavBlock;
    auto cls = add_class<O>(module, "OtherNavBlock",
                            "A NAV block of a kind `parse_rinex_nav_lenient` does not return as a\n"
                            "broadcast record: GLONASS, SBAS, system time offset, Earth orientation,\n"
                            "ionosphere, or a recognized frame that is not decoded.");
    no_constructor(cls);
    cls.def_property_readonly("line", [](const O& o) { return o.line; });
    cls.def_property_readonly("satellite", [](const O& o) { return o.satellite; });
    // The token is optional: a block without one gives None.
    cls.def_property_readonly("message_token", [](const O& o) {
        return o.message_token ? py::object(py::str(*o.message_token)) : py::none();
    });
    // The kind is exposed as its name, not as an enum, so Python code compares text. The
    // representation below uses the same name function, which keeps the two in step.
    cls.def_property_readonly("kind", [](const O& o) { return std::string(nav::other_nav_block_kind_name(o.kind)); });
    cls.def("__repr__", [](const O& o) {
        return Repr("OtherNavBlock")
            .field("line", plain(o.line))
            .field("satellite", debug_text(o.satellite))
            .field("kind", debug_text(nav::other_nav_block_kind_name(o.kind)))
            .str();
    });
}

// Lenient reading can still raise: malformed blocks end up in the result's `skipped` list, but an
// error of the parse as a whole is thrown like that of the strict functions.
py::object parse_lenient(py::object text) {
    const std::string s = arg_str(text, "text");
    auto parse = interruptible_without_gil([&] { return nav::parse_nav_lenient(s); });
    if (!parse) throw to_nav_err(parse.error());
    // Moving the result hands its vectors to the new Python object without copying the records.
    return py::cast(std::move(*parse));
}

py::object encode(py::object records) {
    // All items are converted before the lock is released, as reading Python objects needs it. The
    // vector then holds C++ values only, and the name passed in each time serves to identify the
    // argument or expected class in conversion errors.
    std::vector<nav::BroadcastRecord> list = arg_list<nav::BroadcastRecord>(records, "records", [](py::handle item) {
        return value_from_py<nav::BroadcastRecord>(item, "BroadcastRecord");
    });
    // Tens of thousands of records take a second or more to write: without
    // the lock, and Ctrl-C stops it.
    auto text = interruptible_without_gil([&] { return nav::encode_nav(std::move(list)); });
    // Write failures have an exception type of their own, so callers can tell them from the parse
    // errors raised by the reading functions.
    if (!text) throw to_rinex_nav_write_err(text.error());
    return py::str(*text);
}

}  // namespace

// Only builds the error; the caller has to throw the returned value. The exception type is passed
// by address, and the message is the core error's display text.
PendingError to_rinex_nav_write_err(const nav::NavWriteError& error) {
    return PendingError(&rinex_nav_write_error_type, error.display());
}

// These classes must be registered before a lenient result is used from Python, because the list
// properties cast their items to them. The order among the four calls does not matter for that,
// since the lookup happens on access.
void add_nav_parse_classes(py::module_& module) {
    add_skipped(module);
    add_parse(module);
    add_diagnostic(module);
    add_other(module);
}

void add_nav_lenient_function(py::module_& module) {
    add_function(module, "parse_rinex_nav_lenient", &parse_lenient,
                 "parse_rinex_nav_lenient(text)\n--\n\n"
                 "Parse supported NAV records while reporting malformed blocks that were skipped.",
                 py::arg("text"));
}

void add_nav_encode_function(py::module_& module) {
    add_function(module, "encode_rinex_nav", &encode,
                 "encode_rinex_nav(records)\n--\n\n"
                 "Serialize broadcast navigation records to standard RINEX navigation text:\n"
                 "RINEX 3.04, or RINEX 4.02 frames when a CNAV-family record is present, with\n"
                 "`PGM / RUN BY / DATE` in the header.\n"
                 "\n"
                 "The inverse of [`parse_rinex_nav_records`]: re-parsing the output yields the\n"
                 "same records. GLONASS state-vector records are not part of the Keplerian NAV\n"
                 "body and are not emitted. Raises `RinexNavWriteError` for a set that holds\n"
                 "both a CNAV-family record, which only RINEX 4 holds, and an unclassified\n"
                 "Galileo record, which only RINEX 3 holds.",
                 py::arg("records"));
}

}  // namespace veldrian::bind
