// The two parameter blocks of a CDM object. Each holds its core value,
// checks only Python types on construction (values are judged when a
// message is written), compares field by field and is unhashable.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "astro/cdm/values.hpp"
#include "kit/args.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/ndm_message.hpp"

namespace veldrian::bind {

namespace cdm = veldrian_core::astro::cdm;

// An empty optional turns into None, while a stored 0.0 still has a value and reads as the float
// 0.0, so "not given" and "zero" stay apart. The test asks whether the optional holds something,
// not whether the number is nonzero.
py::object cdm_optional_float(const std::optional<double>& value) {
    if (!value) return py::none();
    return py::float_(*value);
}

// arg_optional deals with absence and the lambda converts a value that is there. The lambda
// captures the pointer `name`, not the text, so the text must outlive the call; the callers in
// this file pass string literals.
std::optional<double> cdm_optional_f64(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_f64(h, name); });
}

namespace {

// Counts go through arg_u64 rather than the float path so that they stay exact. A double cannot
// hold 9007199254740993 (2^53 + 1), but an unsigned 64-bit integer can.
std::optional<std::uint64_t> optional_count(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_u64(h, name); });
}

// A count of 0 gives the int 0 and only an empty optional gives None. Python ints have no fixed
// width, so the whole unsigned range up to 18446744073709551615 comes through unchanged.
py::object optional_int(const std::optional<std::uint64_t>& value) {
    if (!value) return py::none();
    return py::int_(*value);
}

constexpr const char* kCommentsDoc = "Comments at the start of the block.";

// pybind11 matches these parameters to the py::arg list in register_od_parameters by position. All
// of them are py::object, so two swapped entries would still compile and would quietly fill the
// wrong fields. A new field needs a parameter here, a py::arg at the same position, a property and
// both signature texts.
cdm::CdmOdParameters od_new(py::object comments, py::object time_lastob_start, py::object time_lastob_end,
                            py::object recommended_od_span_d, py::object actual_od_span_d, py::object obs_available,
                            py::object obs_used, py::object tracks_available, py::object tracks_used,
                            py::object residuals_accepted_pct, py::object weighted_rms) {
    cdm::CdmOdParameters p;
    // Comments are a plain list rather than an optional: leaving them out means an empty block of
    // comments, not None. The conversions run from here downwards, so if several arguments are
    // bad, the first one in this order is the one that raises.
    p.comments = arg_str_list(comments, "comments");
    // Both times are kept as text, with no parsing into a time value here, and the properties hand
    // the same text back.
    p.time_lastob_start = optional_text_arg(time_lastob_start, "time_lastob_start");
    p.time_lastob_end = optional_text_arg(time_lastob_end, "time_lastob_end");
    p.recommended_od_span_d = cdm_optional_f64(recommended_od_span_d, "recommended_od_span_d");
    p.actual_od_span_d = cdm_optional_f64(actual_od_span_d, "actual_od_span_d");
    p.obs_available = optional_count(obs_available, "obs_available");
    p.obs_used = optional_count(obs_used, "obs_used");
    p.tracks_available = optional_count(tracks_available, "tracks_available");
    p.tracks_used = optional_count(tracks_used, "tracks_used");
    p.residuals_accepted_pct = cdm_optional_f64(residuals_accepted_pct, "residuals_accepted_pct");
    p.weighted_rms = cdm_optional_f64(weighted_rms, "weighted_rms");
    return p;
}

// Everything is attached to the one `cls` handle. The properties have no setters, so Python code
// changes a block by constructing a new one.
void register_od_parameters(py::module_& module) {
    using T = cdm::CdmOdParameters;
    // The doc text follows the CPython convention in which a first line of name and arguments,
    // ended by `--` and a blank line, is read as the text signature. Changing that separator makes
    // the signature show up as ordinary help text.
    auto cls = add_cdm_class<T>(
        module, "CdmOdParameters",
        "CdmOdParameters(*, comments=..., time_lastob_start=None, time_lastob_end=None, "
        "recommended_od_span_d=None, actual_od_span_d=None, obs_available=None, obs_used=None, "
        "tracks_available=None, tracks_used=None, residuals_accepted_pct=None, weighted_rms=None)\n--\n\n"
        "The OD parameters of one CDM object (CCSDS 508.0-B-1 table 3-4). Every\nitem is optional.");
    // py::kw_only makes a call with positional values a TypeError, so callers depend on names and
    // not on this order. pybind11 evaluates defaults once, at registration, and reuses them for
    // later calls; an empty tuple suits that because it cannot be modified.
    cls.def(py::init(&od_new),
            "__init__(self, *, comments=..., time_lastob_start=None, time_lastob_end=None, "
            "recommended_od_span_d=None, actual_od_span_d=None, obs_available=None, obs_used=None, "
            "tracks_available=None, tracks_used=None, residuals_accepted_pct=None, weighted_rms=None)\n--\n\n",
            py::kw_only(), py::arg("comments") = py::tuple(), py::arg("time_lastob_start") = py::none(),
            py::arg("time_lastob_end") = py::none(), py::arg("recommended_od_span_d") = py::none(),
            py::arg("actual_od_span_d") = py::none(), py::arg("obs_available") = py::none(),
            py::arg("obs_used") = py::none(), py::arg("tracks_available") = py::none(),
            py::arg("tracks_used") = py::none(), py::arg("residuals_accepted_pct") = py::none(),
            py::arg("weighted_rms") = py::none());
    cls.def_property_readonly("comments", [](const T& p) { return texts_to_py(p.comments); }, kCommentsDoc);
    cls.def_property_readonly(
        "time_lastob_start", [](const T& p) { return optional_text_to_py(p.time_lastob_start); },
        "Raw `TIME_LASTOB_START` text.");
    cls.def_property_readonly(
        "time_lastob_end", [](const T& p) { return optional_text_to_py(p.time_lastob_end); },
        "Raw `TIME_LASTOB_END` text.");
    // Each row ties a Python name to a pointer to member and a doc string. The pointer type admits
    // only optional<double> members, which is why the integer counts need a table of their own.
    const std::tuple<const char*, std::optional<double> T::*, const char*> spans[] = {
        {"recommended_od_span_d", &T::recommended_od_span_d, "`RECOMMENDED_OD_SPAN`, days."},
        {"actual_od_span_d", &T::actual_od_span_d, "`ACTUAL_OD_SPAN`, days."}};
    for (const auto& [name, member, doc] : spans) {
        // `member` is captured by value because the getter runs long after this function has
        // returned and the local table is gone. A reference capture would dangle.
        cls.def_property_readonly(name, [member](const T& p) { return cdm_optional_float(p.*member); }, doc);
    }
    const std::tuple<const char*, std::optional<std::uint64_t> T::*, const char*> counts[] = {
        {"obs_available", &T::obs_available, "`OBS_AVAILABLE`, a count."},
        {"obs_used", &T::obs_used, "`OBS_USED`, a count."},
        {"tracks_available", &T::tracks_available, "`TRACKS_AVAILABLE`, a count."},
        {"tracks_used", &T::tracks_used, "`TRACKS_USED`, a count."}};
    for (const auto& [name, member, doc] : counts) {
        cls.def_property_readonly(name, [member](const T& p) { return optional_int(p.*member); }, doc);
    }
    // These are floats like the spans, but registering them after the counts keeps the properties
    // in the same order as the constructor arguments.
    const std::tuple<const char*, std::optional<double> T::*, const char*> quality[] = {
        {"residuals_accepted_pct", &T::residuals_accepted_pct, "`RESIDUALS_ACCEPTED`, percent."},
        {"weighted_rms", &T::weighted_rms, "`WEIGHTED_RMS`, dimensionless."}};
    for (const auto& [name, member, doc] : quality) {
        cls.def_property_readonly(name, [member](const T& p) { return cdm_optional_float(p.*member); }, doc);
    }
    // The repr shows two of the eleven fields, so equal text does not mean equal objects: two
    // blocks that differ only in weighted_rms print the same.
    cls.def("__repr__", [](const T& p) {
        const auto count = [](std::uint64_t n) { return std::to_string(n); };
        return utf8_str(Repr("CdmOdParameters")
                            .field("obs_used", debug_optional(p.obs_used, count))
                            .field("tracks_used", debug_optional(p.tracks_used, count))
                            .str());
    });
    value_equality(cls);
}

// The eight numbers all have the same type, so the order here must match the py::arg list of this
// class with no help from the compiler. Nothing is derived from anything else: giving
// area_drg_m2=10 and mass_kg=500 leaves cd_area_over_mass_m2_kg empty.
cdm::CdmAdditionalParameters additional_new(py::object comments, py::object area_pc_m2, py::object area_drg_m2,
                                            py::object area_srp_m2, py::object mass_kg,
                                            py::object cd_area_over_mass_m2_kg, py::object cr_area_over_mass_m2_kg,
                                            py::object thrust_acceleration_m_s2, py::object sedr_w_kg) {
    cdm::CdmAdditionalParameters p;
    p.comments = arg_str_list(comments, "comments");
    p.area_pc_m2 = cdm_optional_f64(area_pc_m2, "area_pc_m2");
    p.area_drg_m2 = cdm_optional_f64(area_drg_m2, "area_drg_m2");
    p.area_srp_m2 = cdm_optional_f64(area_srp_m2, "area_srp_m2");
    p.mass_kg = cdm_optional_f64(mass_kg, "mass_kg");
    p.cd_area_over_mass_m2_kg = cdm_optional_f64(cd_area_over_mass_m2_kg, "cd_area_over_mass_m2_kg");
    p.cr_area_over_mass_m2_kg = cdm_optional_f64(cr_area_over_mass_m2_kg, "cr_area_over_mass_m2_kg");
    p.thrust_acceleration_m_s2 = cdm_optional_f64(thrust_acceleration_m_s2, "thrust_acceleration_m_s2");
    p.sedr_w_kg = cdm_optional_f64(sedr_w_kg, "sedr_w_kg");
    return p;
}

void register_additional_parameters(py::module_& module) {
    using T = cdm::CdmAdditionalParameters;
    auto cls = add_cdm_class<T>(
        module, "CdmAdditionalParameters",
        "CdmAdditionalParameters(*, comments=..., area_pc_m2=None, area_drg_m2=None, area_srp_m2=None, "
        "mass_kg=None, cd_area_over_mass_m2_kg=None, cr_area_over_mass_m2_kg=None, "
        "thrust_acceleration_m_s2=None, sedr_w_kg=None)\n--\n\n"
        "The additional parameters of one CDM object (CCSDS 508.0-B-1 table 3-4).\nEvery item is optional.");
    cls.def(py::init(&additional_new),
            "__init__(self, *, comments=..., area_pc_m2=None, area_drg_m2=None, area_srp_m2=None, mass_kg=None, "
            "cd_area_over_mass_m2_kg=None, cr_area_over_mass_m2_kg=None, thrust_acceleration_m_s2=None, "
            "sedr_w_kg=None)\n--\n\n",
            py::kw_only(), py::arg("comments") = py::tuple(), py::arg("area_pc_m2") = py::none(),
            py::arg("area_drg_m2") = py::none(), py::arg("area_srp_m2") = py::none(),
            py::arg("mass_kg") = py::none(), py::arg("cd_area_over_mass_m2_kg") = py::none(),
            py::arg("cr_area_over_mass_m2_kg") = py::none(), py::arg("thrust_acceleration_m_s2") = py::none(),
            py::arg("sedr_w_kg") = py::none());
    cls.def_property_readonly("comments", [](const T& p) { return texts_to_py(p.comments); }, kCommentsDoc);
    // One table covers all the numbers because each member is an optional<double>. The unit is
    // part of the Python name and the value is passed through without scaling.
    const std::tuple<const char*, std::optional<double> T::*, const char*> numbers[] = {
        {"area_pc_m2", &T::area_pc_m2, "`AREA_PC`, m^2."},
        {"area_drg_m2", &T::area_drg_m2, "`AREA_DRG`, m^2."},
        {"area_srp_m2", &T::area_srp_m2, "`AREA_SRP`, m^2."},
        {"mass_kg", &T::mass_kg, "`MASS`, kg."},
        {"cd_area_over_mass_m2_kg", &T::cd_area_over_mass_m2_kg, "`CD_AREA_OVER_MASS`, m^2/kg."},
        {"cr_area_over_mass_m2_kg", &T::cr_area_over_mass_m2_kg, "`CR_AREA_OVER_MASS`, m^2/kg."},
        {"thrust_acceleration_m_s2", &T::thrust_acceleration_m_s2, "`THRUST_ACCELERATION`, m/s^2."},
        {"sedr_w_kg", &T::sedr_w_kg, "`SEDR`, W/kg."}};
    for (const auto& [name, member, doc] : numbers) {
        cls.def_property_readonly(name, [member](const T& p) { return cdm_optional_float(p.*member); }, doc);
    }
    // Only mass and area_pc_m2 are printed, with the mass first although it comes later in the
    // constructor. The lambda formats a present value, and debug_optional takes care of an empty
    // one.
    cls.def("__repr__", [](const T& p) {
        const auto number = [](double x) { return debug_float(x); };
        return utf8_str(Repr("CdmAdditionalParameters")
                            .field("mass_kg", debug_optional(p.mass_kg, number))
                            .field("area_pc_m2", debug_optional(p.area_pc_m2, number))
                            .str());
    });
    value_equality(cls);
}

}  // namespace

// The two helpers above have internal linkage, so this is how other files reach them. Neither
// class refers to the other; the order decides only which is added to the module first.
void register_cdm_parameter_classes(py::module_& module) {
    register_od_parameters(module);
    register_additional_parameters(module);
}

}  // namespace veldrian::bind
