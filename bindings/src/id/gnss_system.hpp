// The GnssSystem class, the only Python type for a satellite system, and its
// conversions: single systems, lists of systems, and the tuples that pair a
// system with codes, texts or values.
//
// Every binding that takes or returns a system goes through here, so that a
// system is always a GnssSystem object on the Python side (never an int or a
// letter) and every refusal has the same shape.
//
//   // parameters (labelled with the parameter name on refusal)
//   GnssSystem s = arg_gnss_system(system_obj, "system");
//   std::vector<GnssSystem> all = arg_gnss_system_list(systems_obj, "systems");
//   std::vector<SystemCodes> entries = arg_system_codes_list(entries_obj, "entries");
//
//   // results
//   py::list out = gnss_systems_to_py(header.systems);
//   py::tuple dop = system_value_to_py(system, 1.25);   // (GnssSystem, float)
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "id/id.hpp"

namespace veldrian::bind {

namespace py = pybind11;

using veldrian_core::id::GnssSystem;

// A system with its observation codes, as read by the observation filter
// and the signal policy.
using SystemCodes = std::pair<GnssSystem, std::vector<std::string>>;

// A system with two texts, as read by the code-bias options.
struct SystemTexts {
    GnssSystem system;
    std::string first;
    std::string second;
};

// The class object, made on first use and kept for the process.
py::object gnss_system_type();

// Adds the class to the module; only the rinex registration calls this.
void add_gnss_system(py::module_& module);

// ---- Python -> core ----

// Only an instance of GnssSystem is accepted; anything else (int, letter,
// name, None) throws the type-conversion error naming 'GnssSystem'.
GnssSystem gnss_system_from_py(py::handle obj);

// A (GnssSystem, str, str) tuple of exactly three items. A list in place of
// the tuple is the type-conversion error naming 'PyTuple'; a tuple of
// another length is the ValueError "expected tuple of length 3, but got
// tuple of length {n}", which passes the argument labelling unchanged.
SystemTexts system_texts_from_py(py::handle obj);

// Labelled forms: a TypeError becomes "argument '<name>': ...".
GnssSystem arg_gnss_system(py::handle obj, const char* name);
// Any sequence other than a str, each item read by gnss_system_from_py.
std::vector<GnssSystem> arg_gnss_system_list(py::handle obj, const char* name);
// Items (GnssSystem, sequence of str): tuples of two items, refused as
// system_texts_from_py refuses its tuples; a single str in place of the
// codes is refused, not split into characters.
std::vector<SystemCodes> arg_system_codes_list(py::handle obj, const char* name);
std::vector<SystemTexts> arg_system_texts_list(py::handle obj, const char* name);

// ---- core -> Python ----

py::object gnss_system_to_py(GnssSystem system);
py::list gnss_systems_to_py(std::span<const GnssSystem> systems);

// (GnssSystem, list of str).
py::tuple system_codes_to_py(GnssSystem system, std::span<const std::string> codes);
py::list system_codes_list_to_py(std::span<const SystemCodes> entries);
// (GnssSystem, str, str).
py::tuple system_texts_to_py(const SystemTexts& texts);
// (GnssSystem, float), (GnssSystem, int) and (GnssSystem, object) for a
// value already converted (a residual-statistics instance, for example).
py::tuple system_value_to_py(GnssSystem system, double value);
py::tuple system_value_to_py(GnssSystem system, std::uint16_t value);
py::tuple system_value_to_py(GnssSystem system, py::object value);
// (int, GnssSystem, float): a per-epoch system clock.
py::tuple indexed_system_value_to_py(std::size_t index, GnssSystem system, double value);

// A list of (GnssSystem, value) tuples from (system, value) pairs.
template <typename T>
py::list system_values_to_py(std::span<const std::pair<GnssSystem, T>> pairs) {
    py::list out(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        out[k] = system_value_to_py(pairs[k].first, pairs[k].second);
    }
    return out;
}

// ---- representations ----

// The member name: "GPS", "NAVIC", ...
std::string_view gnss_system_member_name(GnssSystem system);
// "(GPS, 1.5)": the member name and an already formatted debug value.
std::string system_pair_debug(GnssSystem system, std::string_view value_debug);

}  // namespace veldrian::bind
