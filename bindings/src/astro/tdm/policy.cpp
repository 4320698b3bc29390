// The `tdm` policy classes: the treatment of one departure axis and the
// reader's eight-axis policy, each immutable.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <string>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "astro/tdm/policy.hpp"
#include "astro/tdm/shared.hpp"

namespace veldrian::bind::tdm_bind {

namespace {

// Four names cover two values: the capitalised spellings are aliases of the upper-case ones. The
// numbers must match tdm::TdmLeniency, because the conversions below cast between the two without
// a lookup.
constexpr EnumMember kLeniencyMembers[] = {{"STRICT", 0}, {"FORGIVE", 1}, {"Strict", 0}, {"Forgive", 1}};

// The label depends on the number alone, so a member reached as Strict still reports the name
// STRICT. Any nonzero value reads as FORGIVE, which suits a table holding just 0 and 1.
std::string_view leniency_name(std::int64_t v) { return v == 0 ? "STRICT" : "FORGIVE"; }
std::string_view leniency_value(std::int64_t v) { return v == 0 ? "strict" : "forgive"; }

// The null setters make name and value read-only, and the all-null entry ends the table as CPython
// requires. The array has static storage because a type's getset descriptors keep pointing into
// it.
PyGetSetDef kLeniencyGetSet[] = {
    {"name", &enum_label_getter<&leniency_name>, nullptr, nullptr, nullptr},
    {"value", &enum_label_getter<&leniency_value>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The static cell is shared by every caller, so converting from Python, converting to Python and
// exporting the class all work with the same cell.
py::object leniency_type() {
    static EnumClassCell cell;
    return cell.get({.name = "TdmLeniency",
                     .doc = "Leniency rule for parsing or encoding TDM departures.",
                     .members = kLeniencyMembers,
                     .getset = kLeniencyGetSet});
}

// The number found for the Python object is cast straight to the C++ enum: 0 becomes Strict and 1
// becomes Forgive. leniency_to_py makes the reverse cast, so a renumbering must be done in both
// the enum and the member table.
tdm::TdmLeniency leniency_from_py(py::handle obj, const char* name) {
    return static_cast<tdm::TdmLeniency>(arg_convert(name, [&] { return enum_value_from_py(leniency_type(), obj); }));
}

py::object leniency_to_py(tdm::TdmLeniency l) { return enum_new_instance(leniency_type(), static_cast<int>(l)); }

// Writes the axes as keyword arguments. Values Strict and Forgive with the names non_printable and
// missing_keywords give non_printable="STRICT", missing_keywords="FORGIVE". The loop is bounded by
// values alone, so names must be at least as long. Empty input gives an empty string.
std::string policy_axes_text(std::span<const tdm::TdmLeniency> values, std::span<const char* const> names) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
        out += values[i] == tdm::TdmLeniency::Strict ? "=\"STRICT\"" : "=\"FORGIVE\"";
    }
    return out;
}

// The flag lets each caller decide whether None stands for the strict policy. When it is false,
// None takes the same conversion path as any other object.
tdm::TdmPolicy read_policy_from_py(py::handle obj, const char* name, bool none_is_strict) {
    if (none_is_strict && obj.is_none()) return tdm::TdmPolicy::strict();
    return arg_convert(name, [&] { return value_from_py<tdm::TdmPolicy>(obj, "TdmPolicy"); });
}

// Write-side twin of read_policy_from_py. The metadata bindings pass true where the policy may be
// omitted and false, through policy_arg, where it is required.
tdm::TdmWritePolicy write_policy_from_py(py::handle obj, const char* name, bool none_is_strict) {
    if (none_is_strict && obj.is_none()) return tdm::TdmWritePolicy::strict();
    return arg_convert(name, [&] { return value_from_py<tdm::TdmWritePolicy>(obj, "TdmWritePolicy"); });
}

// Exports the type held in the shared cell instead of creating another, so members that Python
// code picks from the module are the ones the conversions work with.
void add_leniency(py::module_& m) { add_object(m, "TdmLeniency", leniency_type()); }

void add_policy(py::module_& m) {
    using P = tdm::TdmPolicy;
    auto cls = add_class<P>(m, "TdmPolicy",
                            "TdmPolicy(*, non_printable=None, missing_keywords=None, long_lines=None, "
                            "empty_data_sections=None, record_order=None, duplicate_records=None, "
                            "keyword_order=None, final_terminator=None)\n--\n\n"
                            "Reader policy for departures from CCSDS 503.0-B-2 (8 axes).",
                            py::is_final());
    cls.def(py::init([](py::object a, py::object b, py::object c, py::object d, py::object e, py::object f,
                        py::object g, py::object h) {
                P p;
                // The order here must follow both the py::arg list below and kReadAxes, since
                // entry i is stored on axis i. The parameters all have the same type, so swapping
                // two would compile and silently set the wrong axes.
                const py::handle values[] = {a, b, c, d, e, f, g, h};
                // An omitted argument arrives as None and is passed to set_axis like any other
                // value. The loop length comes from kReadAxes, so the array above must have an
                // entry for each axis.
                for (std::size_t i = 0; i < kReadAxes.size(); ++i) set_axis(p, kReadAxes[i], values[i]);
                return p;
            }),
            "__init__(self, *, non_printable=None, missing_keywords=None, long_lines=None, "
            "empty_data_sections=None, record_order=None, duplicate_records=None, keyword_order=None, "
            "final_terminator=None)\n--\n\n",
            py::kw_only(), py::arg("non_printable") = py::none(), py::arg("missing_keywords") = py::none(),
            py::arg("long_lines") = py::none(), py::arg("empty_data_sections") = py::none(),
            py::arg("record_order") = py::none(), py::arg("duplicate_records") = py::none(),
            py::arg("keyword_order") = py::none(), py::arg("final_terminator") = py::none());
    // The count is a template argument, so adding an axis means changing it together with the
    // constructor's parameters, its values array and its argument list.
    def_policy_axes<P, 8>(cls, kReadAxes, "TdmPolicy", "reader");
}

void add_write_policy(py::module_& m) {
    using P = tdm::TdmWritePolicy;
    auto cls = add_class<P>(m, "TdmWritePolicy",
                            "TdmWritePolicy(*, non_printable=None, missing_keywords=None, long_lines=None, "
                            "empty_data_sections=None, record_order=None, duplicate_records=None, "
                            "keyword_order=None, final_terminator=None, repeated_keywords=None)\n--\n\n"
                            "Writer policy for departures from CCSDS 503.0-B-2 (9 axes, including "
                            "repeated_keywords).",
                            py::is_final());
    cls.def(py::init([](py::object a, py::object b, py::object c, py::object d, py::object e, py::object f,
                        py::object g, py::object h, py::object i) {
                P p;
                // The same positional pairing as in the reader policy, with repeated_keywords as
                // the ninth entry. It must stay in the slot that kWriteAxes gives it.
                const py::handle values[] = {a, b, c, d, e, f, g, h, i};
                for (std::size_t k = 0; k < kWriteAxes.size(); ++k) set_axis(p, kWriteAxes[k], values[k]);
                return p;
            }),
            "__init__(self, *, non_printable=None, missing_keywords=None, long_lines=None, "
            "empty_data_sections=None, record_order=None, duplicate_records=None, keyword_order=None, "
            "final_terminator=None, repeated_keywords=None)\n--\n\n",
            py::kw_only(), py::arg("non_printable") = py::none(), py::arg("missing_keywords") = py::none(),
            py::arg("long_lines") = py::none(), py::arg("empty_data_sections") = py::none(),
            py::arg("record_order") = py::none(), py::arg("duplicate_records") = py::none(),
            py::arg("keyword_order") = py::none(), py::arg("final_terminator") = py::none(),
            py::arg("repeated_keywords") = py::none());
    def_policy_axes<P, 9>(cls, kWriteAxes, "TdmWritePolicy", "writer");
    // Returns a separate TdmPolicy by value, so add_policy must have registered that class before
    // Python calls this. Nine axes go in and eight come out.
    cls.def("as_read", [](const P& p) { return p.as_read(); },
            "as_read($self)\n--\n\nThe reader policy mirrored by this write policy (dropping repeated_keywords).");
}

}  // namespace veldrian::bind::tdm_bind
