// SignalPolicy and ObservationFilter: per-system code lists that choose the
// pseudorange of a satellite and narrow the raw and carrier rows.
#include <pybind11/pybind11.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "rinex/obs_classes.hpp"
#include "rinex/obs_series.hpp"

namespace veldrian::bind::rinex_obs {

namespace {

using CodeMap = std::map<GnssSystem, std::vector<std::string>>;

// A later pair for a system replaces an earlier one, so the map keeps the
// last list given and the systems come back in system order.
CodeMap entries_from_py(py::handle entries) {
    CodeMap out;
    // None gives an empty map, the same result as an empty list of pairs, so the constructors can
    // use None as their default argument.
    if (entries.is_none()) return out;
    // The loop binds by non-const reference so that each code list can be moved into the map
    // instead of copied. Given GPS with C1C and later GPS with C1W, the second assignment
    // overwrites the first and GPS ends with C1W alone; the two lists are not merged.
    for (auto& [system, codes] : arg_system_codes_list(entries, "entries")) out[system] = std::move(codes);
    return out;
}

// The list is created at its final length with empty slots, so the loop has to fill every one
// before the list reaches Python. Counting k along with the map keeps the pairs in the map's key
// order.
py::list entries_to_py(const CodeMap& entries) {
    py::list out(entries.size());
    std::size_t k = 0;
    for (const auto& [system, codes] : entries) out[k++] = system_codes_to_py(system, codes);
    return out;
}

}  // namespace

// None means no narrowing: the caller gets a default-constructed filter by value. Both
// observation_values and carrier_phase_rows take their optional filter through this
// specialization.
template <>
core::ObservationFilter option_py_or_default<core::ObservationFilter>(py::handle value, const char* name) {
    if (value.is_none()) return core::ObservationFilter{};
    return arg_convert(name, [&] { return value_from_py<core::ObservationFilter>(value, "ObservationFilter"); });
}

// Hands back a reference to the policy instead of a copy, so the caller must keep the Python
// object alive while using it. The lambda spells out its reference return type because a deduced
// one would drop the reference and return a copy.
const core::SignalPolicy& signal_policy_from_py(py::handle value, const char* name) {
    return arg_convert(name, [&]() -> const core::SignalPolicy& {
        return value_from_py<core::SignalPolicy>(value, "SignalPolicy");
    });
}

void add_observation_filter(py::module_& module) {
    using F = core::ObservationFilter;
    auto cls = add_class<F>(module, "ObservationFilter",
                            "ObservationFilter(entries=None)\n--\n\n"
                            "Optional observation-code allow-list for raw OBS and carrier-phase rows.");
    cls.def(py::init([](py::object entries) { return F{entries_from_py(entries)}; }), py::arg("entries") = py::none(), init_doc(cls).c_str());
    cls.def_static(
        "all", [] { return F{}; },
        "all()\n--\n\nA filter with no entries: keeps every parsed observation.");
    // The outer list is built afresh on each read, so appending to it from Python leaves the
    // filter as it was.
    cls.def_property_readonly("entries", [](const F& f) { return entries_to_py(f.entries); },
                              "Filter entries as `(GnssSystem, [code, ...])` pairs.");
    // Shows the number of systems, not of codes: one system with three codes counts as 1.
    cls.def("__repr__",
            [](const F& f) { return Repr("ObservationFilter").field("entries", plain(f.entries.size())).str(); });
}

void add_signal_policy(py::module_& module) {
    using P = core::SignalPolicy;
    auto cls = add_class<P>(module, "SignalPolicy",
                            "SignalPolicy(entries=None)\n--\n\n"
                            "Per-constellation single-frequency pseudorange code-selection policy.");
    cls.def(py::init([](py::object entries) { return P{entries_from_py(entries)}; }), py::arg("entries") = py::none(), init_doc(cls).c_str());
    cls.def_static(
        "default_for",
        [](py::object version) {
            // A version without a default policy comes back as an error value, not an exception,
            // so it is tested before the policy is moved out.
            auto policy = P::default_for(arg_f64(version, "version"));
            if (!policy) throw to_obs_err(policy.error());
            return std::move(*policy);
        },
        "default_for(version)\n--\n\nThe default policy for a RINEX version: GPS and GLONASS C1C, Galileo C1C then "
        "C1X, BeiDou C2I then C1I (C1I then C2I for version 3.02); no other system.",
        py::arg("version"));
    cls.def(
        "with_override",
        [](const P& p, py::object system, py::object codes) {
            // The system is converted before the codes, so when both arguments are bad the error
            // raised is the one for the system.
            const GnssSystem s = arg_gnss_system(system, "system");
            std::vector<std::string> list = arg_str_list(codes, "codes");
            // The override is applied to a temporary copy, which is what leaves the bound policy p
            // untouched.
            return P(p).with_override(s, std::move(list));
        },
        "with_override($self, system, codes)\n--\n\nA copy of this policy with one system's list replaced (or added); "
        "this policy is unchanged.",
        py::arg("system"), py::arg("codes"));
    cls.def_property_readonly("entries", [](const P& p) { return entries_to_py(p.entries); },
                              "Policy entries as `(GnssSystem, [code, ...])` pairs.");
    cls.def("__repr__", [](const P& p) { return Repr("SignalPolicy").field("entries", plain(p.entries.size())).str(); });
}

}  // namespace veldrian::bind::rinex_obs
