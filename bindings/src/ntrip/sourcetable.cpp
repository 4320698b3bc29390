// The sourcetable classes of the `ntrip` module. Every property that returns
// a record builds a new object from a copy, so nothing a caller does to a
// result reaches the table.
#include <pybind11/pybind11.h>

#include <string>

#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "ntrip/parts.hpp"

namespace veldrian::bind::ntrip_binding {
namespace {

namespace st = veldrian_core::ntrip::sourcetable;

// A typed field shows its value; Empty and Raw show None.
template <typename T>
py::object field_to_py(const st::SourcetableField<T>& field) {
    // value() gives a null pointer when the field holds no typed value. A port read as 2101
    // becomes the int 2101, and a blank or unreadable one becomes None.
    if (const T* v = field.value()) return py::cast(*v);
    return py::none();
}

// Flattens the kind and its text into one string. The three known kinds give fixed words, and
// Other gives the text stored with it, so Python sees a str in each case.
std::string auth_label(const st::StrAuth& auth) {
    switch (auth.kind) {
        case st::StrAuth::Kind::None: return "none";
        case st::StrAuth::Kind::Basic: return "basic";
        case st::StrAuth::Kind::Digest: return "digest";
        case st::StrAuth::Kind::Other: return auth.other;
    }
    // Reached only when kind holds a number that is none of the enumerators. The switch has no
    // default, so compilers can warn when an enumerator is added without a case.
    return auth.other;
}

// T(value) makes a temporary copy, and the move policy moves that copy into the new Python object.
// The result holds no reference into its source, so it stays valid after the table is gone.
template <typename T>
py::object copy_to_py(const T& value) {
    return py::cast(T(value), py::return_value_policy::move);
}

// get_if gives null when the variant holds another record type, and that becomes None instead of
// an exception.
template <typename T>
py::object record_if(const st::SourcetableRecord& record) {
    if (const T* r = std::get_if<T>(&record.value)) return copy_to_py(*r);
    return py::none();
}

// A macro because the member is named by a bare token. The lambda returns by value, so Python
// receives a copy of the member. T must be the class that cls binds.
#define VELDRIAN_TEXT(cls, T, name, member) \
    cls.def_property_readonly(name, [](const T& r) { return r.member; })
// The same for typed fields, passed through field_to_py, so a field without a typed value reads as
// None. The semicolon comes from the place of use.
#define VELDRIAN_FIELD(cls, T, name, member) \
    cls.def_property_readonly(name, [](const T& r) { return field_to_py(r.member); })

}  // namespace

void add_sourcetable_class(py::module_& module) {
    auto cls = add_class<st::Sourcetable>(module, "Sourcetable", "");
    no_constructor(cls);
    // Each access copies the whole table into a new list, in table order. Code that loops over the
    // records should read the property once and keep the list.
    cls.def_property_readonly("records", [](const st::Sourcetable& t) {
        py::list out;
        for (const auto& record : t.records) out.append(copy_to_py(record));
        return out;
    });
    cls.def_property_readonly(
        "diagnostics", [](const st::Sourcetable& t) { return format_diagnostics_to_py(t.diagnostics); },
        "The reader's listing: a byte-order mark it read past is a TEXT_ENCODING warning at line 1.");
    cls.def(
        "streams",
        [](const st::Sourcetable& t) {
            // streams() hands out pointers to records. Each one is copied into a Python object
            // before the call returns, so no pointer outlives the table.
            py::list out;
            for (const st::StrRecord* record : t.streams()) out.append(copy_to_py(*record));
            return out;
        },
        "streams($self)\n--\n\n");
    cls.def(
        "to_text",
        [](const st::Sourcetable& t) {
            // Writing the table can fail, and the error's display text then becomes the message of
            // a ValueError. No partial text is returned.
            auto text = t.to_text();
            if (!text) throw py::value_error(text.error().display());
            return *text;
        },
        "to_text($self)\n--\n\n");
    cls.def("__repr__", [](const st::Sourcetable& t) {
        // Shows the number of records and not their contents, so the text stays short for a large
        // table.
        return Repr("Sourcetable").field("records", plain(t.records.size())).str();
    });
}

void add_record_class(py::module_& module) {
    using T = st::SourcetableRecord;
    auto cls = add_class<T>(module, "SourcetableRecord", "");
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const T& r) { return std::string(r.kind()); });
    // The record is a variant that holds one alternative at a time, so at most one of these four
    // properties is not None. A caller can test them in turn or look at kind first.
    cls.def_property_readonly("str_record", [](const T& r) { return record_if<st::StrRecord>(r); });
    cls.def_property_readonly("cas_record", [](const T& r) { return record_if<st::CasRecord>(r); });
    cls.def_property_readonly("net_record", [](const T& r) { return record_if<st::NetRecord>(r); });
    cls.def_property_readonly("other_record", [](const T& r) { return record_if<st::OtherRecord>(r); });
    cls.def("__repr__", [](const T& r) { return Repr("SourcetableRecord").field("kind", debug_text(r.kind())).str(); });
}

void add_str_record_class(py::module_& module) {
    using T = st::StrRecord;
    auto cls = add_class<T>(module, "StrRecord", "");
    no_constructor(cls);
    VELDRIAN_TEXT(cls, T, "mountpoint", mountpoint);
    VELDRIAN_TEXT(cls, T, "identifier", identifier);
    VELDRIAN_TEXT(cls, T, "format", format);
    VELDRIAN_TEXT(cls, T, "format_details", format_details);
    VELDRIAN_FIELD(cls, T, "carrier", carrier);
    VELDRIAN_TEXT(cls, T, "nav_system", nav_system);
    VELDRIAN_TEXT(cls, T, "network", network);
    VELDRIAN_TEXT(cls, T, "country", country);
    VELDRIAN_FIELD(cls, T, "lat_deg", lat_deg);
    VELDRIAN_FIELD(cls, T, "lon_deg", lon_deg);
    VELDRIAN_FIELD(cls, T, "nmea_required", nmea_required);
    // Tells apart the two cases that nmea_required shows as None: text that could not be typed is
    // returned here as it was read, and an empty field gives None in both. The return type is
    // spelled out because the two returns have different types.
    cls.def_property_readonly("raw_nmea_required", [](const T& r) -> py::object {
        if (const std::string* raw = r.nmea_required.raw()) return py::str(*raw);
        return py::none();
    });
    VELDRIAN_FIELD(cls, T, "network_solution", network_solution);
    VELDRIAN_TEXT(cls, T, "generator", generator);
    VELDRIAN_TEXT(cls, T, "compression", compression);
    // Not a plain text member: the kind and its text are joined by auth_label, so an unknown
    // scheme appears under its own text.
    cls.def_property_readonly("authentication", [](const T& r) { return auth_label(r.authentication); });
    VELDRIAN_FIELD(cls, T, "fee", fee);
    VELDRIAN_FIELD(cls, T, "bitrate", bitrate);
    VELDRIAN_TEXT(cls, T, "misc", misc);
    cls.def("__repr__", [](const T& r) { return Repr("StrRecord").field("mountpoint", debug_text(r.mountpoint)).str(); });
}

void add_cas_record_class(py::module_& module) {
    using T = st::CasRecord;
    auto cls = add_class<T>(module, "CasRecord", "");
    no_constructor(cls);
    VELDRIAN_TEXT(cls, T, "host", host);
    VELDRIAN_FIELD(cls, T, "port", port);
    VELDRIAN_TEXT(cls, T, "identifier", identifier);
    // The member is operator_name because operator is a C++ keyword; Python sees the plain name.
    VELDRIAN_TEXT(cls, T, "operator", operator_name);
    VELDRIAN_FIELD(cls, T, "nmea_required", nmea_required);
    VELDRIAN_TEXT(cls, T, "country", country);
    VELDRIAN_FIELD(cls, T, "lat_deg", lat_deg);
    VELDRIAN_FIELD(cls, T, "lon_deg", lon_deg);
    VELDRIAN_TEXT(cls, T, "fallback_host", fallback_host);
    VELDRIAN_FIELD(cls, T, "fallback_port", fallback_port);
    VELDRIAN_TEXT(cls, T, "misc", misc);
    cls.def("__repr__", [](const T& r) {
        // The port is optional in the output: a typed 2101 prints as Some(2101), and an empty or
        // untyped field prints as None.
        const std::uint16_t* port = r.port.value();
        return Repr("CasRecord")
            .field("host", debug_text(r.host))
            .field("port", port ? "Some(" + plain(*port) + ")" : std::string("None"))
            .str();
    });
}

void add_net_record_class(py::module_& module) {
    using T = st::NetRecord;
    auto cls = add_class<T>(module, "NetRecord", "");
    no_constructor(cls);
    VELDRIAN_TEXT(cls, T, "identifier", identifier);
    VELDRIAN_TEXT(cls, T, "operator", operator_name);
    // Uses the same labels as StrRecord, so the two classes can be compared by their
    // authentication strings.
    cls.def_property_readonly("authentication", [](const T& r) { return auth_label(r.authentication); });
    VELDRIAN_FIELD(cls, T, "fee", fee);
    VELDRIAN_TEXT(cls, T, "web_net", web_net);
    VELDRIAN_TEXT(cls, T, "web_str", web_str);
    VELDRIAN_TEXT(cls, T, "web_reg", web_reg);
    VELDRIAN_TEXT(cls, T, "misc", misc);
    cls.def("__repr__", [](const T& r) { return Repr("NetRecord").field("identifier", debug_text(r.identifier)).str(); });
}

void add_other_record_class(py::module_& module) {
    using T = st::OtherRecord;
    auto cls = add_class<T>(module, "OtherRecord", "");
    no_constructor(cls);
    VELDRIAN_TEXT(cls, T, "type_tag", type_tag);
    // Builds a new list of str on each access, in stored order, so changing the list leaves the
    // record alone.
    cls.def_property_readonly("fields", [](const T& r) {
        py::list out;
        for (const auto& field : r.fields) out.append(py::str(field));
        return out;
    });
    cls.def("__repr__", [](const T& r) { return Repr("OtherRecord").field("type_tag", debug_text(r.type_tag)).str(); });
}

// The move avoids a second copy of all the records. The parameter is already the function's own,
// so the caller's table is affected only if it was moved in.
py::object sourcetable_to_py(st::Sourcetable table) { return py::cast(std::move(table), py::return_value_policy::move); }

void add_parse_sourcetable(py::module_& module) {
    add_function(
        module, "parse_sourcetable",
        [](py::object text) {
            // The argument has a marker as its default, so a call without text still reaches this
            // lambda. This check has to come before arg_str, which would otherwise treat the
            // marker as the caller's value.
            require_argument(text, "text");
            auto table = st::parse_sourcetable(arg_str(text, "text"));
            // A table that cannot be read raises ValueError with the reader's display text. On
            // success the table is moved out of the result and into the Python object.
            if (!table) throw py::value_error(table.error().display());
            return sourcetable_to_py(std::move(*table));
        },
        "parse_sourcetable(text)\n--\n\n", py::arg("text") = required_argument());
}

}  // namespace veldrian::bind::ntrip_binding
