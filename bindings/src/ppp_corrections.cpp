// The `ppp_corrections` binding module. For now it carries the
// ocean-loading coefficient class that the tides module and the PPP tables
// share.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <vector>
#include <string>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "ocean_blq.hpp"
#include "ocean_loading_blq.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

using veldrian_core::tides::ocean::kOceanConstituentCount;
using veldrian_core::tides::ocean::OceanLoadingBlq;
using Rows = std::array<std::array<double, kOceanConstituentCount>, 3>;

// Turns a nested Python sequence into the fixed 3 by kOceanConstituentCount array, or raises
// ValueError. The argument's name goes into each message: a `phase_deg` of two rows gives
// "phase_deg must have 3 component rows (radial, EW, NS), got 2". Row numbers in the second
// message count from 0.
Rows rows_of(py::handle obj, const char* name) {
    py::sequence outer = arg_sequence(obj, name);
    const std::size_t count = py::len(outer);
    if (count != 3) {
        throw py::value_error(std::string(name) + " must have 3 component rows (radial, EW, NS), got " +
                              std::to_string(count));
    }
    Rows out{};
    for (std::size_t row = 0; row < 3; ++row) {
        std::vector<double> values = arg_f64_list(outer[row], name);
        // The length must be checked before the copy below, which reads exactly
        // kOceanConstituentCount values. A shorter row would be read past its end and a longer one
        // would lose its tail silently.
        if (values.size() != kOceanConstituentCount) {
            throw py::value_error(std::string(name) + " row " + std::to_string(row) + " must have " +
                                  std::to_string(kOceanConstituentCount) + " constituents, got " +
                                  std::to_string(values.size()));
        }
        for (std::size_t k = 0; k < kOceanConstituentCount; ++k) out[row][k] = values[k];
    }
    return out;
}

// The constructor behind OceanLoadingBlq. Amplitudes are converted first, so when both arguments
// are malformed the error names `amplitude_m`.
OceanLoadingBlq make(py::object amplitude_m, py::object phase_deg) {
    OceanLoadingBlq out;
    out.amplitude_m = rows_of(amplitude_m, "amplitude_m");
    out.phase_deg = rows_of(phase_deg, "phase_deg");
    return out;
}

// Builds new lists at each call. Changing the list that a property returned does not change the
// coefficients in the object.
py::list rows_to_py(const Rows& rows) {
    py::list out;
    for (const auto& row : rows) {
        py::list inner;
        for (double v : row) inner.append(v);
        out.append(inner);
    }
    return out;
}

// Writes the rows as nested brackets, with a separator before each element but the first, so the
// shape is `[[a, b], [c, d]]`. It serves `__repr__` and prints all the coefficients.
std::string rows_text(const Rows& rows) {
    std::string out = "[";
    for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j) out += ", ";
        out += "[";
        for (std::size_t k = 0; k < rows[j].size(); ++k) {
            if (k) out += ", ";
            out += debug_float(rows[j][k]);
        }
        out += "]";
    }
    return out + "]";
}

// The `3 x 11` here is plain text and has to be kept in step with kOceanConstituentCount, which
// sets the size that rows_of accepts.
constexpr const char* kDoc =
    "Per-station ocean-loading BLQ coefficients.\n\n"
    "`amplitude_m` (metres) and `phase_deg` (degrees, positive lag) are each a\n"
    "`3 x 11` nested list indexed `[component][constituent]`: the component order\n"
    "is radial/up (0), tangential EW/west (1), tangential NS/south (2); the\n"
    "constituent order is the BLQ column order M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa.";

}  // namespace

void add_ocean_loading_blq_class(py::module_& module) {
    auto cls = add_class<OceanLoadingBlq>(module, "OceanLoadingBlq", kDoc);
    cls.def(py::init(&make), "__init__(self, amplitude_m, phase_deg)\n--\n\n", py::arg("amplitude_m"),
            py::arg("phase_deg"));
    cls.def_property_readonly(
        "amplitude_m", [](const OceanLoadingBlq& self) { return rows_to_py(self.amplitude_m); },
        "Amplitudes in metres, `[component][constituent]`.");
    cls.def_property_readonly(
        "phase_deg", [](const OceanLoadingBlq& self) { return rows_to_py(self.phase_deg); },
        "Greenwich phase lags in degrees, `[component][constituent]`.");
    cls.def("__repr__", [](const OceanLoadingBlq& self) {
        return "OceanLoadingBlq(amplitude_m=" + rows_text(self.amplitude_m) + ", phase_deg=" + rows_text(self.phase_deg) +
               ")";
    });
    cls.def_static("from_blq_block", &blq_block_from_text,
                   "from_blq_block(text)\n--\n\nReads one BLQ station block; the whole block (station, comments "
                   "and coefficients) comes back as an `OceanLoadingBlqBlock`. A refusal raises `BlqError`.",
                   py::arg("text"));
    value_equality(cls);
}

py::object ocean_loading_blq_to_py(const OceanLoadingBlq& value) { return py::cast(value); }

// The result is a reference, so keep `obj` alive while using it, or copy the value.
const OceanLoadingBlq& ocean_loading_blq_from_py(py::handle obj) {
    return value_from_py<OceanLoadingBlq>(obj, "OceanLoadingBlq");
}

void register_ppp_corrections(py::module_& module) { add_ocean_loading_blq_class(module); }

}  // namespace veldrian::bind
