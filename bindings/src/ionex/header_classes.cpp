// IonexMappingFunction, IonexMappingDeclaration and IonexHeader. The header
// object owns its own copy of the core header: a product hands out copies
// and takes copies, so editing a header never reaches a product.
#include "ionex/header_classes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"

namespace veldrian::bind::ionex_header {

namespace {

using veldrian_core::ionex::header::IonexHeader;
using veldrian_core::ionex::header::IonexMappingDeclaration;
using veldrian_core::ionex::header::IonexMappingFunction;
using Kind = IonexMappingFunction::Kind;

// Signed 64-bit, so that the full unsigned 32-bit range and the lower bound 0 fit the same type in
// the range check.
constexpr std::int64_t kU32Max = 4294967295LL;

// The match is exact and case-sensitive: "COSZ" gives Kind::CosZ, while "cosz" or "COSZ " becomes
// Kind::Other with that text kept. No text is refused. The three known kinds store no text of
// their own, since the kind already fixes their code.
IonexMappingFunction function_of_code(const std::string& code) {
    if (code == "NONE") return {Kind::NoMapping, {}};
    if (code == "COSZ") return {Kind::CosZ, {}};
    if (code == "QFAC") return {Kind::QFactor, {}};
    return {Kind::Other, code};
}

const char* kind_text(const IonexMappingFunction& f) {
    switch (f.kind) {
        case Kind::NoMapping: return "NONE";
        case Kind::CosZ: return "COSZ";
        case Kind::QFactor: return "QFAC";
        case Kind::Other: return "OTHER";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default label, so
    // compiler warnings can still point out a newly added kind.
    return "OTHER";
}

py::object optional_code(const IonexMappingDeclaration& d) {
    if (!d) return py::none();
    return utf8_str(d->code());
}

// The range check runs before the narrowing cast. Without it 4294967296 would wrap to 0 and -1
// would become 4294967295; with it the cast cannot change the value.
std::uint32_t u32_arg(py::handle obj, const char* name) {
    return static_cast<std::uint32_t>(arg_convert(name, [&] { return to_int_in_range(obj, 0, kU32Max); }));
}

// None leaves the optional empty, which is different from a count of 0: the header then reads back
// None and not 0.
std::optional<std::uint32_t> optional_u32(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle h) { return u32_arg(h, name); });
}

// Used by the constructor only, where None is the default of the text arguments. An omitted text
// is therefore stored as "" and reads back as "", not as None. The attribute setters call arg_str
// directly and do not map None to empty.
std::string text_or_empty(py::handle obj, const char* name) {
    if (obj.is_none()) return {};
    return arg_str(obj, name);
}

// The list counterpart of text_or_empty, again for the constructor only: None becomes an empty
// list of lines.
std::vector<std::string> lines_or_empty(py::handle obj, const char* name) {
    if (obj.is_none()) return {};
    return arg_str_list(obj, name);
}

py::list str_list(const std::vector<std::string>& values) {
    py::list out;
    for (const auto& v : values) out.append(utf8_str(v));
    return out;
}

py::object optional_int(const std::optional<std::uint32_t>& v) { return v ? py::object(py::int_(*v)) : py::none(); }

// Every argument arrives as a plain Python object, so the conversions and their errors come from
// the argument helpers and not from pybind11's overload matching. They run in the order of the
// statements, mapping_function first, so with several bad arguments the first one in that order is
// reported. The parameter order must match the py::arg list in register_header, because pybind11
// pairs them by position.
IonexHeader header_new(py::object mapping_function, py::object version, py::object satellite_system,
                       py::object program, py::object run_by, py::object date, py::object descriptions,
                       py::object comments, py::object interval_s, py::object elevation_cutoff_deg,
                       py::object observables_used, py::object station_count, py::object satellite_count,
                       py::object maps_in_file) {
    IonexHeader h;
    // None has to be tested here, since mapping_function_from_py refuses it. An empty declaration
    // means that no function was declared, which is not the same as a declared "NONE".
    h.mapping_declaration =
        mapping_function.is_none() ? IonexMappingDeclaration{} : IonexMappingDeclaration{mapping_function_from_py(mapping_function)};
    h.version = arg_f64(version, "version");
    h.satellite_system = text_or_empty(satellite_system, "satellite_system");
    h.program = text_or_empty(program, "program");
    h.run_by = text_or_empty(run_by, "run_by");
    h.date = text_or_empty(date, "date");
    h.descriptions = lines_or_empty(descriptions, "descriptions");
    h.comments = lines_or_empty(comments, "comments");
    h.interval_s = u32_arg(interval_s, "interval_s");
    h.elevation_cutoff_deg = arg_f64(elevation_cutoff_deg, "elevation_cutoff_deg");
    h.observables_used = text_or_empty(observables_used, "observables_used");
    h.station_count = optional_u32(station_count, "station_count");
    h.satellite_count = optional_u32(satellite_count, "satellite_count");
    h.maps_in_file = optional_u32(maps_in_file, "maps_in_file");
    return h;
}

// Shows only four of the fields, so headers that differ in `program` or `comments`, for example,
// can have the same repr; compare the objects instead. A declared code is wrapped as Some(...)
// around its debug form, and an absent one reads None.
std::string header_repr(const IonexHeader& h) {
    const std::string code =
        h.mapping_declaration ? "Some(" + veldrian_core::error::debug_str(h.mapping_declaration->code()) + ")" : "None";
    return "IonexHeader(version=" + shortest_decimal(h.version) + ", satellite_system='" + h.satellite_system +
           "', mapping_function=" + code + ", interval_s=" + std::to_string(h.interval_s) + ")";
}

template <typename Get, typename Set>
void property(py::class_<IonexHeader>& cls, const char* name, Get&& get, Set&& set, const char* doc) {
    // The setters passed in take a py::object, so pybind11 hands over the raw value and the
    // argument helpers do the checking. Each converts before it assigns, so a refused value leaves
    // the header as it was.
    cls.def_property(name, std::forward<Get>(get), std::forward<Set>(set), doc);
}

}  // namespace

IonexMappingFunction mapping_function_from_py(py::handle obj) {
    // The class is tested before str, and the cast returns a copy, so the result shares nothing
    // with the Python object.
    if (py::isinstance<IonexMappingFunction>(obj)) return obj.cast<IonexMappingFunction>();
    if (py::isinstance<py::str>(obj)) return function_of_code(to_str(obj));
    throw py::value_error("expected IonexMappingFunction or str");
}

py::object mapping_function_to_py(const IonexMappingDeclaration& declaration) {
    if (!declaration) return py::none();
    // Casting a const lvalue makes pybind11 copy it, so the new object does not point into the
    // declaration and may outlive the header.
    return py::cast(*declaration);
}

void register_mapping_function(py::module_& module) {
    using F = IonexMappingFunction;
    auto cls = add_class<F>(module, "IonexMappingFunction",
                            "IonexMappingFunction(code)\n--\n\n"
                            "The mapping function an IONEX product declares for its vertical-to-slant TEC "
                            "determination.",
                            py::is_final());
    // The constructor recognises the known codes; the static `other` below does not.
    cls.def(py::init([](py::object code) { return function_of_code(arg_str(code, "code")); }), py::arg("code"), init_doc(cls).c_str());
    cls.def_static("no_mapping", [] { return F{Kind::NoMapping, {}}; },
                   "no_mapping()\n--\n\nThe no-mapping function (code \"NONE\").");
    cls.def_static("cos_z", [] { return F{Kind::CosZ, {}}; },
                   "cos_z()\n--\n\nThe single-layer 1/cos(z) function (code \"COSZ\").");
    cls.def_static("q_factor", [] { return F{Kind::QFactor, {}}; },
                   "q_factor()\n--\n\nThe Q-factor function (code \"QFAC\").");
    // Skips function_of_code on purpose of its contract: other("COSZ") has kind "OTHER", whereas
    // IonexMappingFunction("COSZ") has kind "COSZ".
    cls.def_static("other", [](py::object code) { return F{Kind::Other, arg_str(code, "code")}; },
                   "other(code)\n--\n\nAn other mapping function carrying the code text as given.", py::arg("code"));
    cls.def_property_readonly("code", [](const F& f) { return utf8_str(f.code()); },
                              "The code text: \"NONE\", \"COSZ\", \"QFAC\" or the other function's text.");
    cls.def_property_readonly("kind", [](const F& f) { return kind_text(f); },
                              "The kind: \"NONE\", \"COSZ\", \"QFAC\" or \"OTHER\".");
    cls.def("__repr__", [](const F& f) {
        return utf8_str("IonexMappingFunction(code='" + f.code() + "', kind='" + kind_text(f) + "')");
    });
    value_equality(cls);
}

// Wraps the optional declaration in a type of its own, so that "no function declared" is an object
// with a kind and not just None. `function` and `code` are None exactly when `is_absent` is true.
void register_mapping_declaration(py::module_& module) {
    using D = MappingDeclaration;
    auto cls = add_class<D>(module, "IonexMappingDeclaration",
                            "Metadata describing whether an IONEX product explicitly declared a mapping function.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("kind", [](const D& d) { return d.inner ? "DECLARED" : "ABSENT"; },
                              "\"DECLARED\" or \"ABSENT\".");
    cls.def_property_readonly("is_declared", [](const D& d) { return d.inner.has_value(); },
                              "True when the product declares a mapping function.");
    cls.def_property_readonly("is_absent", [](const D& d) { return !d.inner.has_value(); },
                              "True when the product declares no mapping function.");
    cls.def_property_readonly("function", [](const D& d) { return mapping_function_to_py(d.inner); },
                              "The declared IonexMappingFunction, or None when absent.");
    cls.def_property_readonly("code", [](const D& d) { return optional_code(d.inner); },
                              "The declared code text, or None when absent.");
    cls.def("__repr__", [](const D& d) {
        if (!d.inner) return utf8_str("IonexMappingDeclaration.Absent");
        return utf8_str("IonexMappingDeclaration.Declared(code='" + d.inner->code() + "')");
    });
    value_equality(cls);
}

void register_header(py::module_& module) {
    auto cls = add_class<IonexHeader>(
        module, "IonexHeader",
        "IonexHeader(mapping_function=None, version=1.0, satellite_system=None, program=None, run_by=None, "
        "date=None, descriptions=None, comments=None, interval_s=0, elevation_cutoff_deg=0.0, "
        "observables_used=None, station_count=None, satellite_count=None, maps_in_file=None)\n--\n\n"
        "Descriptive IONEX header records.",
        py::is_final());
    // The defaults repeat those written in the class docstring above, so a change to one needs the
    // same change in the other. For the interval 0 stands for "not given", while the three counts
    // use None.
    cls.def(py::init(&header_new), py::arg("mapping_function") = py::none(), py::arg("version") = 1.0,
            py::arg("satellite_system") = py::none(), py::arg("program") = py::none(), py::arg("run_by") = py::none(),
            py::arg("date") = py::none(), py::arg("descriptions") = py::none(), py::arg("comments") = py::none(),
            py::arg("interval_s") = 0, py::arg("elevation_cutoff_deg") = 0.0,
            py::arg("observables_used") = py::none(), py::arg("station_count") = py::none(),
            py::arg("satellite_count") = py::none(), py::arg("maps_in_file") = py::none(), init_doc(cls).c_str());

    using H = IonexHeader;
    // These helpers capture by reference because they run only during registration. The inner
    // getter and setter live as long as the Python class, so they must capture the member pointer
    // by value; a reference to `field` would dangle as soon as the helper returns.
    const auto text_attr = [&](const char* name, std::string H::*field, const char* doc) {
        property(cls, name, [field](const H& h) { return utf8_str(h.*field); },
                 [field](H& h, py::object v) { h.*field = arg_str(v, "val"); }, doc);
    };
    // The getter builds a new list on each read. Appending to header.comments therefore changes
    // only that temporary list; to edit the lines, assign a whole list back.
    const auto lines_attr = [&](const char* name, std::vector<std::string> H::*field, const char* doc) {
        property(cls, name, [field](const H& h) { return str_list(h.*field); },
                 [field](H& h, py::object v) { h.*field = arg_str_list(v, "val"); }, doc);
    };
    // Assigning None clears the count, through the same conversion that the constructor uses.
    const auto count_attr = [&](const char* name, std::optional<std::uint32_t> H::*field, const char* doc) {
        property(cls, name, [field](const H& h) { return optional_int(h.*field); },
                 [field](H& h, py::object v) { h.*field = optional_u32(v, "val"); }, doc);
    };
    property(cls, "version", [](const H& h) { return h.version; },
             [](H& h, py::object v) { h.version = arg_f64(v, "val"); }, "IONEX format version.");
    text_attr("satellite_system", &H::satellite_system, "Satellite-system text of the VERSION / TYPE record.");
    text_attr("program", &H::program, "Program that created the file.");
    text_attr("run_by", &H::run_by, "Agency that created the file.");
    text_attr("date", &H::date, "Date the file was created.");
    lines_attr("descriptions", &H::descriptions, "DESCRIPTION lines in file order.");
    lines_attr("comments", &H::comments, "COMMENT lines in file order.");
    property(cls, "interval_s", [](const H& h) { return h.interval_s; },
             [](H& h, py::object v) { h.interval_s = u32_arg(v, "val"); }, "Map interval in seconds (0 when not given).");
    property(cls, "elevation_cutoff_deg", [](const H& h) { return h.elevation_cutoff_deg; },
             [](H& h, py::object v) { h.elevation_cutoff_deg = arg_f64(v, "val"); }, "Elevation cutoff in degrees.");
    text_attr("observables_used", &H::observables_used, "OBSERVABLES USED text.");
    count_attr("station_count", &H::station_count, "Number of stations, or None.");
    count_attr("satellite_count", &H::satellite_count, "Number of satellites, or None.");
    count_attr("maps_in_file", &H::maps_in_file, "Declared number of maps in the file, or None.");
    // Takes the same values as the constructor argument: an IonexMappingFunction, a str code, or
    // None to remove the declaration. The getter returns a copy, never the str that was assigned.
    property(cls, "mapping_function", [](const H& h) { return mapping_function_to_py(h.mapping_declaration); },
             [](H& h, py::object v) {
                 h.mapping_declaration =
                     v.is_none() ? IonexMappingDeclaration{} : IonexMappingDeclaration{mapping_function_from_py(v)};
             },
             "The declared IonexMappingFunction, or None when the header declares none.");
    cls.def_property_readonly("mapping_function_code", [](const H& h) { return optional_code(h.mapping_declaration); },
                              "The declared mapping-function code text, or None.");
    // A snapshot taken at the time of the read; a later change of mapping_function does not show
    // in it.
    cls.def_property_readonly("mapping_declaration",
                              [](const H& h) { return MappingDeclaration{h.mapping_declaration}; },
                              "The declared or absent mapping-function declaration.");
    cls.def("__repr__", [](const H& h) { return utf8_str(header_repr(h)); });
    value_equality(cls);
}

}  // namespace veldrian::bind::ionex_header
