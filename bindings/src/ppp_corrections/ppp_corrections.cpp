// The `ppp_corrections` binding module: the per-epoch PPP correction
// tables built from an SP3 product, their input, option and result classes,
// and the ocean-loading coefficient class that the tides module shares.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bias/error.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "tides/blq.hpp"
#include "tides/ocean_loading_blq.hpp"
#include "ppp_corrections/inputs.hpp"
#include "ppp_corrections/value.hpp"
#include "registry.hpp"
#include "sp3/sp3.hpp"
#include "tides/constants.hpp"
#include "tides/error.hpp"
#include "validity_mode.hpp"

namespace veldrian::bind {
namespace {

using veldrian_core::tides::ocean::kOceanConstituentCount;
using veldrian_core::tides::ocean::OceanLoadingBlq;
using Rows = std::array<std::array<double, kOceanConstituentCount>, 3>;

// Reads a nested Python sequence into a fixed array of 3 component rows by
// `kOceanConstituentCount` columns. `name` goes into every message raised here, so the caller
// learns which of the two tables was wrong. Rows are checked one at a time: a fault in row 0 is
// reported before row 2 is looked at.
Rows rows_of(py::handle obj, const char* name) {
    py::sequence outer = arg_sequence(obj, name);
    const std::size_t count = py::len(outer);
    // The outer length is settled before any row is read, so a flat list of 33 numbers is refused
    // here with "got 33" and not reinterpreted as three rows.
    if (count != 3) {
        throw py::value_error(std::string(name) + " must have 3 component rows (radial, EW, NS), got " +
                              std::to_string(count));
    }
    Rows out{};
    for (std::size_t row = 0; row < 3; ++row) {
        std::size_t length = 0;
        std::vector<double> values = arg_f64_list(outer[row], name, kOceanConstituentCount, &length);
        // The length comes back through the out parameter so that the message can give it. Rows
        // are numbered from 0: a middle row of 10 values reads "amplitude_m row 1 must have 11
        // constituents, got 10".
        if (length != kOceanConstituentCount) {
            throw py::value_error(std::string(name) + " row " + std::to_string(row) + " must have " +
                                  std::to_string(kOceanConstituentCount) + " constituents, got " +
                                  std::to_string(length));
        }
        // Indexing `values` up to the constituent count relies on the length check just above;
        // keep the two together.
        for (std::size_t k = 0; k < kOceanConstituentCount; ++k) out[row][k] = values[k];
    }
    return out;
}

// Constructor body for Python. Amplitudes are read in full before phases, so when both tables are
// malformed the error names `amplitude_m`.
OceanLoadingBlq make(py::object amplitude_m, py::object phase_deg) {
    OceanLoadingBlq out;
    out.amplitude_m = rows_of(amplitude_m, "amplitude_m");
    out.phase_deg = rows_of(phase_deg, "phase_deg");
    return out;
}

// Builds new nested lists from the array. Python code that edits the returned lists changes its
// own copy and leaves the coefficients as they were.
py::list rows_to_py(const Rows& rows) {
    py::list out;
    for (const auto& row : rows) {
        py::list inner;
        for (double v : row) inner.append(v);
        out.append(inner);
    }
    return out;
}

// Text form of one table for `__repr__`, in Python list notation: separators go before every
// element but the first, giving "[[a, b], [c, d]]" for two rows of two. Numbers go through
// `debug_float`, not `std::to_string`, which would cut them to six decimals and show a small
// amplitude such as 0.0000004 as zero.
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

// Example of the indexing: `amplitude_m[2][4]` is the tangential NS amplitude of K1, since
// component 2 is NS and K1 is the fifth constituent counted from M2 at 0.
constexpr const char* kDoc =
    "Per-station ocean-loading BLQ coefficients.\n\n"
    "`amplitude_m` (metres) and `phase_deg` (degrees, positive lag) are each a\n"
    "`3 x 11` nested list indexed `[component][constituent]`: the component order\n"
    "is radial/up (0), tangential EW/west (1), tangential NS/south (2); the\n"
    "constituent order is the BLQ column order M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa.";

}  // namespace

// Registers the class with its two read-only tables. With no setters, a Python caller who wants
// other coefficients has to construct another instance, which passes through the shape checks of
// `rows_of` again.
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
    // Equality is defined on the held value, so two instances built separately from the same
    // numbers can compare equal, where plain Python objects would compare by identity.
    value_equality(cls);
}

// `py::cast` of a const lvalue copies, so the Python object owns its coefficients and does not
// depend on the lifetime of `value`.
py::object ocean_loading_blq_to_py(const OceanLoadingBlq& value) { return py::cast(value); }

// The reference points into the Python instance's held value. It is valid only while that instance
// lives; a caller that keeps the coefficients longer must copy them, as `request` does by
// assigning them to its options.
const OceanLoadingBlq& ocean_loading_blq_from_py(py::handle obj) {
    return value_from_py<OceanLoadingBlq>(obj, "OceanLoadingBlq");
}

namespace {

namespace pc = veldrian_core::ppp_corrections;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::CoverageError;
using veldrian_core::astro::time::eop::ValidityMode;
using veldrian_core::tides::StationTideConstants;

using Corrections = PppCorrectionsValue;

py::tuple vector_tuple(const pc::Vec3& v) { return py::make_tuple(v[0], v[1], v[2]); }

// Rows without a satellite: the displacement belongs to the receiver, so the epoch index alone
// identifies it. Index 4 with vector (0.01, 0.02, 0.03) becomes `(4, (0.01, 0.02, 0.03))`.
py::list epoch_rows(const std::vector<pc::EpochVectorCorrection>& rows) {
    py::list out;
    for (const auto& r : rows) out.append(py::make_tuple(py::int_(r.epoch_index), vector_tuple(r.vector_m)));
    return out;
}

// One number per satellite and epoch. The satellite is given as its token text, so Python code can
// use the first two tuple items directly as a dictionary key.
py::list scalar_rows(const std::vector<pc::SatScalarCorrection>& rows) {
    py::list out;
    for (const auto& r : rows) out.append(py::make_tuple(r.satellite.token(), py::int_(r.epoch_index), r.value_m));
    return out;
}

// Same key layout as `scalar_rows`, with a nested three-tuple in place of the single value.
py::list vector_rows(const std::vector<pc::SatVectorCorrection>& rows) {
    py::list out;
    for (const auto& r : rows) {
        out.append(py::make_tuple(r.satellite.token(), py::int_(r.epoch_index), vector_tuple(r.vector_m)));
    }
    return out;
}

constexpr const char* kCorrectionsDoc =
    "Precomputed PPP correction tables.\n\n"
    "Each field is a list keyed by the input epoch index. `tide` is\n"
    "`(epoch_index, (dx, dy, dz))` solid-earth displacement (metres);\n"
    "`windup_m`/`sat_pcv_m` are `(satellite_token, epoch_index, value_m)`;\n"
    "`sat_pco_ecef` is `(satellite_token, epoch_index, (dx, dy, dz))` in metres.";

// Registers the result class. Python can't construct one; instances come from the two build
// functions. Each table property converts its whole table on every read, so a loop that indexes
// `c.windup_m` repeatedly pays for the full conversion each time; hold the list in a variable
// instead.
void add_corrections_class(py::module_& module) {
    auto cls = add_class<Corrections>(module, "PppCorrections", kCorrectionsDoc);
    no_constructor(cls);
    cls.def_property_readonly("tide", [](const Corrections& c) { return epoch_rows(c.value.tide); });
    cls.def_property_readonly("pole_tide", [](const Corrections& c) { return epoch_rows(c.value.pole_tide); });
    cls.def_property_readonly("ocean_loading", [](const Corrections& c) { return epoch_rows(c.value.ocean_loading); });
    cls.def_property_readonly("windup_m", [](const Corrections& c) { return scalar_rows(c.value.windup_m); });
    cls.def_property_readonly("sat_pco_ecef", [](const Corrections& c) { return vector_rows(c.value.sat_pco_ecef); });
    cls.def_property_readonly("sat_pcv_m", [](const Corrections& c) { return scalar_rows(c.value.sat_pcv_m); });
    cls.def_property_readonly("code_bias_m", [](const Corrections& c) { return scalar_rows(c.value.code_bias_m); });
    cls.def_property_readonly("diagnostics",
                              [](const Corrections& c) { return format_diagnostics_to_py(c.value.diagnostics); });
    // This flag and `degradation_reason` read the same optional, so they can't disagree: the flag
    // is True exactly when the reason is not None. Results of `ppp_corrections` read False,
    // because that function stores an empty reason.
    cls.def_property_readonly("ut1_degraded", [](const Corrections& c) { return c.degradation.has_value(); });
    // The return type is spelled out because the two branches return different pybind11 types,
    // which the compiler could not deduce into one.
    cls.def_property_readonly("degradation_reason", [](const Corrections& c) -> py::object {
        if (!c.degradation) return py::none();
        return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*c.degradation)));
    });
    // Shows row counts, not rows, so the text stays short for a long arc.
    cls.def("__repr__", [](const Corrections& c) {
        const auto& v = c.value;
        return "PppCorrections(tide=" + std::to_string(v.tide.size()) + ", windup_m=" +
               std::to_string(v.windup_m.size()) + ", sat_pco_ecef=" + std::to_string(v.sat_pco_ecef.size()) +
               ", sat_pcv_m=" + std::to_string(v.sat_pcv_m.size()) + ", code_bias_m=" +
               std::to_string(v.code_bias_m.size()) + ")";
    });
}

// ---- errors -------------------------------------------------------------------

const char* error_kind(const pc::PppCorrectionsError& e) {
    using V = pc::PppCorrectionsError::Variant;
    // These strings reach Python as the `kind` attribute, so changing one changes what callers
    // compare against. They don't follow the enumerator names mechanically: `InvalidEpoch` gives
    // "epoch" and `CodeBias` gives "bias". There is no default label, which lets a compiler warn
    // when a new variant lacks a case; the return after the switch covers a value outside the
    // enumerators.
    switch (e.variant) {
        case V::InvalidInput: return "invalid_input";
        case V::InvalidEpoch: return "epoch";
        case V::SolidEarthTide: return "tide";
        case V::PoleTide: return "pole_tide";
        case V::OceanLoading: return "ocean_loading";
        case V::WindupFrequencies: return "windup_frequency";
        case V::SatelliteAntennaFrequencies: return "satellite_antenna_frequency";
        case V::CodeBias: return "bias";
        case V::CodeBiasObservable: return "code_bias_observable";
    }
    return "invalid_input";
}

// Builds the `details` attribute. The keys depend on the variant, so Python code should look at
// `kind` before it reads a key.
py::dict error_details(const pc::PppCorrectionsError& e) {
    using V = pc::PppCorrectionsError::Variant;
    py::dict d;
    // Shared by the variants that carry a field name and a reason. It writes into `d` by
    // reference, so it can be combined with other keys, as the wind-up case does.
    const auto field_reason = [&] {
        d["field"] = utf8_str(e.field);
        d["reason"] = utf8_str(e.reason);
    };
    switch (e.variant) {
        case V::InvalidInput:
        case V::SatelliteAntennaFrequencies: field_reason(); break;
        case V::InvalidEpoch:
            d["source_kind"] = "Epoch";
            d["epoch_index"] = py::int_(e.epoch_index);
            // The time-scale cause has two shapes. Outside coverage there is a degrade reason and
            // no field; otherwise there is the offending field and the kind of input fault. Hence
            // "reason" and "field" don't appear together for this variant.
            if (e.time_scale.variant == CoverageError::Variant::OutsideCoverage) {
                d["reason"] = utf8_str(veldrian_core::astro::time::degrade_reason_label(e.time_scale.reason));
            } else {
                d["field"] = utf8_str(e.time_scale.field);
                d["input_kind"] = utf8_str(
                    veldrian_core::astro::time::eop::time_scale_input_error_kind_debug_name(e.time_scale.kind));
            }
            break;
        case V::SolidEarthTide:
        case V::PoleTide:
        case V::OceanLoading:
            d["source_kind"] = utf8_str(tides::tide_error_kind(e.tide));
            d["epoch_index"] = py::int_(e.epoch_index);
            // A cause's own "source_kind" replaces the variant's name in place.
            for (const auto& [key, value] : tides::tide_error_details(e.tide)) d[utf8_str(key)] = utf8_str(value);
            break;
        case V::WindupFrequencies:
        case V::CodeBiasObservable:
            d["epoch_index"] = py::int_(e.epoch_index);
            d["satellite"] = utf8_str(e.satellite.token());
            field_reason();
            break;
        case V::CodeBias: {
            // The nested entries are copied flat into `d` after "source_kind" is set, so a key of
            // the same name in the cause overrides the one written here. This variant adds no
            // epoch index to the details.
            d["source_kind"] = utf8_str(bias_detail::bias_error_kind(e.bias));
            py::dict nested = bias_detail::bias_error_details(e.bias);
            for (auto item : nested) d[item.first] = item.second;
            break;
        }
    }
    return d;
}

// Turns a core error into a Python exception instance carrying `kind`, `epoch_index` and
// `details`. It creates Python objects, so it must run with the interpreter lock held, after the
// build has returned. It returns the error; the caller throws it.
PendingError typed_error(const pc::PppCorrectionsError& e) {
    try {
        py::object instance = ppp_corrections_error_type()(utf8_str(e.display()));
        instance.attr("kind") = utf8_str(error_kind(e));
        // None, not 0, marks an error without an epoch, since 0 is a valid index. Both branches
        // are wrapped in `py::object` because the conditional operator needs one common type.
        instance.attr("epoch_index") = e.has_epoch_index() ? py::object(py::int_(e.epoch_index)) : py::object(py::none());
        instance.attr("details") = error_details(e);
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& err) {
        // If creating the exception or setting an attribute fails in Python, that failure is
        // raised in place of the correction error.
        return PendingError::from_python_error(err);
    }
}

// ---- functions ------------------------------------------------------------------

struct Request {
    // Not owned: it points into the Python `Sp3` object. The build functions take `sp3` as a
    // `py::object` by value, and that reference keeps the product alive while the build runs
    // without the interpreter lock.
    const veldrian_core::sp3::Sp3* sp3 = nullptr;
    std::vector<pc::PppCorrectionEpoch> epochs;
    pc::Vec3 receiver{};
    pc::PppCorrectionsOptions options;
};

// Arguments in signature order, then the tokens: epochs first, antennas
// second.
Request request(py::handle sp3, py::handle epochs, py::handle receiver, py::handle solid, py::handle windup,
                py::handle antenna, py::handle pole, py::handle ocean, py::handle code_bias) {
    Request r;
    // The explicit reference return type matters. Without it the lambda would return a copy of the
    // product, and there would be no lasting object to take the address of.
    r.sp3 = &arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(sp3, "Sp3");
    });
    // Kept in the bound form for now; its tokens are parsed further down. A call with both an
    // unreadable token in an epoch and a `code_bias` of the wrong type therefore reports
    // `code_bias`.
    const std::vector<ppp::Epoch> given = ppp::epochs_arg(epochs, "epochs");
    r.receiver = arg_convert("receiver_ecef_m", [&] { return marshal::fixed_array_from_any("receiver_ecef_m", receiver, false); });
    r.options.solid_earth_tide = arg_bool(solid, "solid_earth_tide");
    r.options.phase_windup = arg_bool(windup, "phase_windup");
    const auto antenna_options = ppp::antenna_options_arg(antenna, "satellite_antenna");
    r.options.pole_tide = ppp::pole_tide_arg(pole, "pole_tide");
    // None leaves the optional empty, which is how the options say that ocean loading is not
    // requested. Otherwise the coefficients are copied into the request.
    if (!ocean.is_none()) {
        r.options.ocean_loading = arg_convert("ocean_loading", [&] { return ocean_loading_blq_from_py(ocean); });
    }
    r.options.code_bias = ppp::code_bias_arg(code_bias, "code_bias");
    r.epochs = ppp::epochs_to_core(given);
    if (antenna_options) r.options.satellite_antenna = ppp::antenna_options_to_core(*antenna_options);
    return r;
}

Corrections ppp_corrections(py::object sp3, py::object epochs, py::object receiver_ecef_m, py::object solid_earth_tide,
                            py::object phase_windup, py::object satellite_antenna, py::object pole_tide,
                            py::object ocean_loading, py::object code_bias) {
    const Request r = request(sp3, epochs, receiver_ecef_m, solid_earth_tide, phase_windup, satellite_antenna,
                              pole_tide, ocean_loading, code_bias);
    // A day of 1 Hz epochs takes seconds: without the interpreter lock, and
    // Ctrl-C stops it.
    auto built = interruptible_without_gil([&] { return pc::build(*r.sp3, r.epochs, r.receiver, r.options); });
    // Every build failure becomes a plain `ValueError` holding just the message. The variant with
    // validity raises the typed error instead, so code that needs `kind` or `details` has to call
    // that one.
    if (!built) throw PendingError(&value_error_class, built.error().display());
    // Moving the tables out avoids copying one row per satellite and epoch.
    return Corrections{std::move(*built), std::nullopt};
}

Corrections ppp_corrections_with_validity(py::object sp3, py::object epochs, py::object receiver_ecef_m,
                                          py::object solid_earth_tide, py::object phase_windup,
                                          py::object satellite_antenna, py::object pole_tide, py::object ocean_loading,
                                          py::object code_bias, py::object validity, py::object tide_constants) {
    // `request` runs to its end before `validity` and `tide_constants` are looked at, so an
    // unreadable satellite token is reported ahead of a wrong validity mode.
    Request r = request(sp3, epochs, receiver_ecef_m, solid_earth_tide, phase_windup, satellite_antenna, pole_tide,
                        ocean_loading, code_bias);
    const ValidityMode mode = arg_convert("validity", [&] { return validity_mode_from_py(validity); });
    // The Python member's integer is cast straight to the C++ enum, so the values of the two enums
    // must stay equal.
    const auto constants = static_cast<StationTideConstants>(arg_convert(
        "tide_constants", [&] { return enum_value_from_py(tides::station_tide_constants_type(), tide_constants); }));
    auto built = interruptible_without_gil([&] {
        return pc::build_with_validity_and_tide_constants(*r.sp3, r.epochs, r.receiver, r.options, mode, constants);
    });
    if (!built) throw typed_error(built.error());
    // The degradation travels with the tables, so a result built on degraded time data can be
    // recognised later through `ut1_degraded`.
    return Corrections{std::move(built->corrections), built->degradation};
}

// The text up to the `--` line is the form from which CPython takes a signature. It repeats the
// defaults given in `register_ppp_corrections`; a change to one needs the same change in the
// other.
constexpr const char* kPppCorrectionsDoc =
    "ppp_corrections(sp3, epochs, receiver_ecef_m, solid_earth_tide=False, phase_windup=False, "
    "satellite_antenna=None, pole_tide=None, ocean_loading=None, code_bias=None)\n--\n\n"
    "Build static PPP correction tables for a precise-orbit arc.\n\n"
    "`epochs` is a list of `PppCorrectionEpoch`; `receiver_ecef_m` is the fixed\n"
    "receiver position (metres). The three switches select which corrections to\n"
    "compute: `solid_earth_tide`, `phase_windup`, and `satellite_antenna` (a\n"
    "`SatelliteAntennaOptions` or `None`); `pole_tide` (a `PoleTideOptions` or\n"
    "`None`) adds the solid-earth pole tide; `ocean_loading` (an `OceanLoadingBlq`\n"
    "or `None`) adds ocean tide loading. Returns a `PppCorrections`. Raises\n"
    "`ValueError` on malformed input, an invalid epoch, or a tide/coverage failure.";

// The two enum defaults are shown as `...`; the actual ones are set at registration, the strict
// validity mode and the tide-constants member requested with 0.
constexpr const char* kWithValidityDoc =
    "ppp_corrections_with_validity_and_tide_constants(sp3, epochs, receiver_ecef_m, solid_earth_tide=False, "
    "phase_windup=False, satellite_antenna=None, pole_tide=None, ocean_loading=None, code_bias=None, "
    "validity=..., tide_constants=...)\n--\n\n";

}  // namespace

void register_ppp_corrections(py::module_& module) {
    ppp::add_input_classes(module);
    add_ocean_loading_blq_class(module);
    add_corrections_class(module);
    ppp::add_options_class(module);
    add_function(module, "ppp_corrections", &ppp_corrections, kPppCorrectionsDoc, py::arg("sp3"), py::arg("epochs"),
                 py::arg("receiver_ecef_m"), py::arg("solid_earth_tide") = py::bool_(false),
                 py::arg("phase_windup") = py::bool_(false), py::arg("satellite_antenna") = py::none(),
                 py::arg("pole_tide") = py::none(), py::arg("ocean_loading") = py::none(),
                 py::arg("code_bias") = py::none());
    // pybind11 stores default values when the function is defined, so both enum types are created
    // here, during module set-up, and each call that omits the arguments gets those same members.
    add_function(module, "ppp_corrections_with_validity_and_tide_constants", &ppp_corrections_with_validity,
                 kWithValidityDoc, py::arg("sp3"), py::arg("epochs"), py::arg("receiver_ecef_m"),
                 py::arg("solid_earth_tide") = py::bool_(false), py::arg("phase_windup") = py::bool_(false),
                 py::arg("satellite_antenna") = py::none(), py::arg("pole_tide") = py::none(),
                 py::arg("ocean_loading") = py::none(), py::arg("code_bias") = py::none(),
                 py::arg("validity") = validity_mode_to_py(ValidityMode::Strict),
                 py::arg("tide_constants") = enum_member(tides::station_tide_constants_type(), 0));
}

}  // namespace veldrian::bind
