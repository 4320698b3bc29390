/*
 * Exposes the core DOP value to Python as the final, read-only class `Dop`. The getters and the
 * repr read straight from the wrapped core struct, so no second copy of the numbers has to be kept
 * in step. Values reach Python either through `dop_to_py`, which other result classes can call, or
 * through the two static methods, which compute a new one from a geometry.
 */
#include "astro/events/dop.hpp"

#include <string>
#include <utility>
#include <vector>

#include "astro/events/parts.hpp"
#include "id/gnss_system.hpp"
#include "kit/required.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {
namespace {

using veldrian_core::id::GnssSystem;

// Defaulted equality of the core value is IEEE field by field, so a NaN
// makes two values unequal, as the class promises.
using PyDop = veldrian_core::dop::Dop;

// The per-system list is built by hand because its elements are pairs: separators go before each
// entry but the first, and an empty list gives `[]`.
std::string dop_repr(const PyDop& d) {
    std::string list = "[";
    for (std::size_t k = 0; k < d.system_tdops.size(); ++k) {
        if (k) list += ", ";
        list += system_pair_debug(d.system_tdops[k].first, debug_float(d.system_tdops[k].second));
    }
    list += "]";
    return Repr("Dop")
        .field("gdop", plain(d.gdop))
        .field("pdop", plain(d.pdop))
        .field("hdop", plain(d.hdop))
        .field("vdop", plain(d.vdop))
        .field("tdop", plain(d.tdop))
        .field("system_tdops", list)
        .str();
}

}  // namespace

py::object dop_to_py(const veldrian_core::dop::Dop& dop) {
    // Casting a const reference makes pybind11 copy the value, so the Python object does not
    // depend on the lifetime of `dop`.
    return py::cast(dop);
}

void add_dop_class(py::module_& module) {
    auto cls = add_class<PyDop>(module, "Dop", "GNSS dilution-of-precision scalars.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("gdop", [](const PyDop& d) { return d.gdop; }, "Geometric DOP.");
    cls.def_property_readonly("pdop", [](const PyDop& d) { return d.pdop; }, "Position DOP.");
    cls.def_property_readonly("hdop", [](const PyDop& d) { return d.hdop; }, "Horizontal DOP.");
    cls.def_property_readonly("vdop", [](const PyDop& d) { return d.vdop; }, "Vertical DOP.");
    cls.def_property_readonly("tdop", [](const PyDop& d) { return d.tdop; }, "Time DOP.");
    cls.def_property_readonly(
        "system_tdops",
        [](const PyDop& d) {
            // The span views the vector inside `d`, so the pairs are not copied before the
            // conversion.
            return system_values_to_py(std::span<const std::pair<GnssSystem, double>>(d.system_tdops));
        },
        "Per-clock-column time DOP, one entry per estimated receiver clock (one\n"
        "per constellation in a multi-system solve), as `(system, tdop)` pairs in\n"
        "clock-column order. For a single-system geometry this is a one-element\n"
        "list whose value equals `tdop`.");
    // Required parameters still carry a default, so a call that omits one reaches the function
    // body, where `require_argument` is given the parameter's name.
    cls.def_static("from_line_of_sight", &events::dop_from_line_of_sight, events::kFromLineOfSightDoc,
                   py::arg("line_of_sight") = required_argument(), py::arg("receiver") = required_argument(),
                   py::arg("weights") = py::none());
    cls.def_static("from_az_el", &events::dop_from_az_el, events::kFromAzElDoc,
                   py::arg("azimuth_deg") = required_argument(), py::arg("elevation_deg") = required_argument(),
                   py::arg("receiver") = required_argument(), py::arg("weights") = py::none());
    cls.def("__repr__", &dop_repr);
    value_equality(cls);
}

}  // namespace veldrian::bind
