// The policy classes' shared machinery: the TdmLeniency enumeration and the
// per-axis constructor, properties, `with_*` methods, text form and
// equality that the reader and writer policies both have.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <span>
#include <string>

#include "astro/tdm/diagnostics.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind::tdm_bind {

namespace py = pybind11;
namespace tdm = veldrian_core::astro::tdm;

py::object leniency_type();
// A TdmLeniency argument (None refused).
tdm::TdmLeniency leniency_from_py(py::handle obj, const char* name);
// The reverse of leniency_from_py. The axis properties below use it to hand a stored value back to
// Python.
py::object leniency_to_py(tdm::TdmLeniency l);
// "a=\"STRICT\", b=\"FORGIVE\"".
std::string policy_axes_text(std::span<const tdm::TdmLeniency> values, std::span<const char* const> names);

// Ties one policy field to its Python names. The pointer to member lets a single loop define the
// property and the `with_*` method for each axis, whatever policy class P is.
template <class P>
struct Axis {
    // Both names are bare pointers, so they must outlive the table. The tables below use string
    // literals, which do.
    const char* name;
    const char* with_name;
    tdm::TdmLeniency P::*member;
};

// The array order is also the order of the axes in the repr. The size is written out: a row too
// many does not compile, but a row too few leaves a last entry with null names and a null member,
// so change both together.
inline constexpr std::array<Axis<tdm::TdmPolicy>, 8> kReadAxes = {{
    {"non_printable", "with_non_printable", &tdm::TdmPolicy::non_printable},
    {"missing_keywords", "with_missing_keywords", &tdm::TdmPolicy::missing_keywords},
    {"long_lines", "with_long_lines", &tdm::TdmPolicy::long_lines},
    {"empty_data_sections", "with_empty_data_sections", &tdm::TdmPolicy::empty_data_sections},
    {"record_order", "with_record_order", &tdm::TdmPolicy::record_order},
    {"duplicate_records", "with_duplicate_records", &tdm::TdmPolicy::duplicate_records},
    {"keyword_order", "with_keyword_order", &tdm::TdmPolicy::keyword_order},
    {"final_terminator", "with_final_terminator", &tdm::TdmPolicy::final_terminator},
}};

// The same eight axes as for reading, in the same order, plus `repeated_keywords`, which only the
// write policy has.
inline constexpr std::array<Axis<tdm::TdmWritePolicy>, 9> kWriteAxes = {{
    {"non_printable", "with_non_printable", &tdm::TdmWritePolicy::non_printable},
    {"missing_keywords", "with_missing_keywords", &tdm::TdmWritePolicy::missing_keywords},
    {"long_lines", "with_long_lines", &tdm::TdmWritePolicy::long_lines},
    {"empty_data_sections", "with_empty_data_sections", &tdm::TdmWritePolicy::empty_data_sections},
    {"record_order", "with_record_order", &tdm::TdmWritePolicy::record_order},
    {"duplicate_records", "with_duplicate_records", &tdm::TdmWritePolicy::duplicate_records},
    {"keyword_order", "with_keyword_order", &tdm::TdmWritePolicy::keyword_order},
    {"final_terminator", "with_final_terminator", &tdm::TdmWritePolicy::final_terminator},
    {"repeated_keywords", "with_repeated_keywords", &tdm::TdmWritePolicy::repeated_keywords},
}};

// Sets one axis from a constructor argument: None keeps STRICT.
template <class P>
void set_axis(P& p, const Axis<P>& axis, py::handle value) {
    // None leaves the field as it was, so the result is STRICT only if the caller passes in a
    // strict policy.
    if (!value.is_none()) p.*(axis.member) = leniency_from_py(value, axis.name);
}

// Everything but the class and its constructor: the static
// strict/lenient/default, one property and one `with_*` per axis,
// repr and equality. `kind` is "reader" or "writer" for the factory docs.
template <class P, std::size_t N>
void def_policy_axes(py::class_<P>& cls, const std::array<Axis<P>, N>& axes, const char* class_name,
                     const char* kind) {
    const std::string noun = kind;
    // The joined doc string lives until the end of this statement, which is long enough because
    // pybind11 copies the text while defining the function.
    cls.def_static("strict", [] { return P::strict(); },
                   ("strict()\n--\n\nStrict default " + noun + " policy.").c_str());
    cls.def_static("lenient", [] { return P::lenient(); },
                   ("lenient()\n--\n\nFully lenient " + noun + " policy.").c_str());
    cls.def_static("default", [] { return P::strict(); },
                   ("default()\n--\n\nDefault " + noun + " policy (strict).").c_str());
    for (const auto& a : axes) {
        // A copy for the lambdas to capture by value. They run long after this loop and its
        // variable are gone.
        auto member = a.member;
        cls.def_property_readonly(a.name, [member](const P& p) { return leniency_to_py(p.*member); });
        cls.def(
            a.with_name,
            [member](const P& p, py::object leniency) {
                // Works on a copy, so the policy it is called on stays unchanged and calls can be
                // chained.
                P out = p;
                // Unlike set_axis, None is refused here. The error names the argument `leniency`,
                // not the axis.
                out.*member = leniency_from_py(leniency, "leniency");
                return out;
            },
            (std::string(a.with_name) + "($self, leniency)\n--\n\n").c_str(), py::arg("leniency"));
    }
    // The table is captured by value, but `class_name` only as a pointer, so callers must pass a
    // string that lives as long as the class, such as a literal.
    cls.def("__repr__", [axes, class_name](const P& p) {
        std::array<tdm::TdmLeniency, N> values{};
        std::array<const char*, N> names{};
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = p.*(axes[i].member);
            names[i] = axes[i].name;
        }
        return std::string(class_name) + "(" + policy_axes_text(values, names) + ")";
    });
    value_equality(cls);
}

}  // namespace veldrian::bind::tdm_bind
