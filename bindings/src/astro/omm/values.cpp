// The component classes of the `omm` binding module. Each holds its core
// value, checks only Python types, lengths, finiteness and the epoch's
// calendar ranges on construction (texts are judged when a message is
// written), compares field by field and is unhashable.
#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/ndm/epoch.hpp"
#include "error/text_forms.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "astro/ndm_message.hpp"
#include "astro/omm/values.hpp"

namespace veldrian::bind {

namespace omm = veldrian_core::astro::omm;
using veldrian_core::error::debug_str;

// The eight fields go into `NdmEpoch` by position, so their order here has to follow that type's
// own member order. Both the `iso8601` property and `__repr__` take their text from here, so the
// two cannot disagree.
std::string omm_epoch_iso8601(const omm::OmmEpoch& e) {
    return veldrian_core::astro::ndm::epoch::NdmEpoch{e.year,   e.month,  e.day,         e.hour,
                                                      e.minute, e.second, e.microsecond, e.femtosecond}
        .to_iso8601();
}

// The lambda captures only the pointer `name`, not the characters behind it, so the text has to
// outlive the call; the callers in this module pass string literals.
std::optional<double> omm_optional_f64(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_f64(h, name); });
}

// An absent value and a stored 0.0 stay distinct: the first reads back as None, the second as the
// float 0.0.
py::object omm_optional_float(const std::optional<double>& value) {
    if (!value) return py::none();
    return py::float_(*value);
}

namespace {

// ------------------------------------------------------------------ epoch

omm::OmmEpoch epoch_new(py::object year, py::object month, py::object day, py::object hour, py::object minute,
                        py::object second, py::object microsecond, py::object femtosecond) {
    // The eight conversions run before the first range check, so an argument of the wrong type is
    // reported ahead of a value out of range. With month=13 and a text for `femtosecond`, the
    // caller hears about `femtosecond`.
    omm::OmmEpoch e;
    e.year = arg_i32(year, "year");
    e.month = arg_u32(month, "month");
    e.day = arg_u32(day, "day");
    e.hour = arg_u32(hour, "hour");
    e.minute = arg_u32(minute, "minute");
    e.second = arg_u32(second, "second");
    e.microsecond = arg_u32(microsecond, "microsecond");
    e.femtosecond = arg_u32(femtosecond, "femtosecond");
    // The fields after the year are unsigned, so the lower bound only has to turn away zero. Month
    // and day are bounded first, which means `require_civil_date` is reached only with a month of
    // 1 to 12 and a day of 1 to 31. 30 February passes both bounds and is left to that call.
    if (e.month < 1 || e.month > 12) throw py::value_error("month must be in 1..=12");
    if (e.day < 1 || e.day > 31) throw py::value_error("day must be in 1..=31");
    require_civil_date(e.year, e.month, e.day);
    if (e.hour > 23) throw py::value_error("hour must be in 0..=23");
    if (e.minute > 59) throw py::value_error("minute must be in 0..=59");
    // 60 is let through for a leap second. The check does not look at the hour or minute, so
    // 12:00:60 passes here as well as 23:59:60.
    if (e.second > 60) throw py::value_error("second must be in 0..=60");
    if (e.microsecond > 999999) throw py::value_error("microsecond must be in 0..=999999");
    // Femtoseconds count within the current microsecond. One microsecond is 1,000,000,000 fs, so
    // 999999999 is the largest remainder, and a larger one would have to carry into `microsecond`.
    if (e.femtosecond > 999999999) throw py::value_error("femtosecond must be in 0..=999999999");
    return e;
}

void register_epoch(py::module_& module) {
    using T = omm::OmmEpoch;
    auto cls = add_class<T>(module, "OmmEpoch",
                            "OmmEpoch(year, month, day, hour, minute, second, microsecond, femtosecond=0)\n--\n\n"
                            "UTC calendar epoch carried by an OMM `EPOCH` field.");
    cls.def(py::init(&epoch_new),
            "__init__(self, year, month, day, hour, minute, second, microsecond, femtosecond=0)\n--\n\n",
            py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
            py::arg("second"), py::arg("microsecond"), py::arg("femtosecond") = 0);
    // The year has its own getter because it is read as a signed 32-bit value, while the table
    // below holds pointers to unsigned members and could not take it.
    cls.def_property_readonly("year", [](const T& e) { return py::int_(e.year); });
    const std::pair<const char*, std::uint32_t T::*> parts[] = {
        {"month", &T::month},   {"day", &T::day},       {"hour", &T::hour},
        {"minute", &T::minute}, {"second", &T::second}, {"microsecond", &T::microsecond},
        {"femtosecond", &T::femtosecond}};
    for (const auto& [name, member] : parts) {
        // The getter captures the member pointer by value, so it stays valid after the local table
        // is gone at the end of this function.
        cls.def_property_readonly(name, [member](const T& e) { return py::int_(e.*member); });
    }
    cls.def_property_readonly(
        "iso8601", [](const T& e) { return utf8_str(omm_epoch_iso8601(e)); },
        "ISO-8601 epoch text with six fractional digits, extended to 15 when a\n"
        "sub-microsecond femtosecond remainder is present.");
    cls.def("__repr__", [](const T& e) { return utf8_str("OmmEpoch(" + debug_str(omm_epoch_iso8601(e)) + ")"); });
    // No hash function is handed over here, in contrast to the OPM classes; this is what leaves
    // the OMM value classes unhashable.
    value_equality(cls);
}

// ------------------------------------------------------------------ comments

std::string quoted_list(const std::vector<std::string>& texts) {
    // The separator goes in front of each element but the first, so there is no trailing comma and
    // an empty vector gives `[]`. Going through `debug_str` keeps a comment that itself contains a
    // comma or a quote from looking like two entries.
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_str(texts[i]);
    }
    return out + "]";
}

omm::OmmComments comments_new(py::object header, py::object metadata, py::object mean_elements,
                              py::object tle_parameters, py::object user_defined) {
    // The lists are converted in parameter order, so when several are bad the first one in the
    // signature is reported. Nothing is compared between the lists; the same text may stand in
    // more than one block.
    omm::OmmComments c;
    c.header = arg_str_list(header, "header");
    c.metadata = arg_str_list(metadata, "metadata");
    c.mean_elements = arg_str_list(mean_elements, "mean_elements");
    c.tle_parameters = arg_str_list(tle_parameters, "tle_parameters");
    c.user_defined = arg_str_list(user_defined, "user_defined");
    return c;
}

void register_comments(py::module_& module) {
    using T = omm::OmmComments;
    auto cls = add_class<T>(module, "OmmComments",
                            "OmmComments(*, header=..., metadata=..., mean_elements=..., tle_parameters=..., "
                            "user_defined=...)\n--\n\n"
                            "Comments of the OMM blocks whose presence does not depend on optional\n"
                            "keywords (CCSDS 502.0-B-3 7.8.8), each in source order.");
    // The five parameters have the same kind of value, so a positional call could put comments
    // into the wrong block unnoticed; `kw_only` rules that out. The defaults are created once, at
    // registration, and shared by later calls, which is harmless for an immutable tuple but would
    // not be for a list.
    cls.def(py::init(&comments_new),
            "__init__(self, *, header=..., metadata=..., mean_elements=..., tle_parameters=..., "
            "user_defined=...)\n--\n\n",
            py::kw_only(), py::arg("header") = py::tuple(), py::arg("metadata") = py::tuple(),
            py::arg("mean_elements") = py::tuple(), py::arg("tle_parameters") = py::tuple(),
            py::arg("user_defined") = py::tuple());
    const std::tuple<const char*, std::vector<std::string> T::*, const char*> lists[] = {
        {"header", &T::header, "Header comments, written after `CCSDS_OMM_VERS`."},
        {"metadata", &T::metadata, "Metadata comments, written before `OBJECT_NAME`."},
        {"mean_elements", &T::mean_elements, "Mean-elements comments, written before `EPOCH`."},
        {"tle_parameters", &T::tle_parameters, "TLE-parameters comments, written before `EPHEMERIS_TYPE`."},
        {"user_defined", &T::user_defined, "User-defined-parameters comments."}};
    for (const auto& [name, member, doc] : lists) {
        cls.def_property_readonly(name, [member](const T& c) { return texts_to_py(c.*member); }, doc);
    }
    // All five lists are printed, empty ones included, so the text tells apart objects that differ
    // in a single block.
    cls.def("__repr__", [](const T& c) {
        return utf8_str("OmmComments(header=" + quoted_list(c.header) + ", metadata=" + quoted_list(c.metadata) +
                        ", mean_elements=" + quoted_list(c.mean_elements) + ", tle_parameters=" +
                        quoted_list(c.tle_parameters) + ", user_defined=" + quoted_list(c.user_defined) + ")");
    });
    value_equality(cls);
}

// ------------------------------------------------------------------ spacecraft

omm::OmmSpacecraft spacecraft_new(py::object comments, py::object mass_kg, py::object solar_rad_area_m2,
                                  py::object solar_rad_coeff, py::object drag_area_m2, py::object drag_coeff) {
    // Construction has two passes: the arguments are converted first, then the numbers present are
    // tested for finiteness. A NaN mass together with a text for `drag_coeff` is therefore
    // reported as a type problem with `drag_coeff`.
    omm::OmmSpacecraft s;
    s.comments = arg_str_list(comments, "comments");
    s.mass_kg = omm_optional_f64(mass_kg, "mass_kg");
    s.solar_rad_area_m2 = omm_optional_f64(solar_rad_area_m2, "solar_rad_area_m2");
    s.solar_rad_coeff = omm_optional_f64(solar_rad_coeff, "solar_rad_coeff");
    s.drag_area_m2 = omm_optional_f64(drag_area_m2, "drag_area_m2");
    s.drag_coeff = omm_optional_f64(drag_coeff, "drag_coeff");
    // The table points into the local `s`, so it must be used before `s` is returned. A new
    // numeric field needs an entry here as well as its conversion above, or it would skip the
    // finiteness test.
    const std::pair<const char*, const std::optional<double>*> checked[] = {
        {"mass_kg", &s.mass_kg},
        {"solar_rad_area_m2", &s.solar_rad_area_m2},
        {"solar_rad_coeff", &s.solar_rad_coeff},
        {"drag_area_m2", &s.drag_area_m2},
        {"drag_coeff", &s.drag_coeff}};
    for (const auto& [name, value] : checked) {
        // One star asks whether the optional holds a value, two stars read the number. Absent
        // fields are skipped, and the sign is not looked at, so a negative mass passes this step.
        if (*value) require_finite(name, **value);
    }
    return s;
}

void register_spacecraft(py::module_& module) {
    using T = omm::OmmSpacecraft;
    auto cls = add_class<T>(module, "OmmSpacecraft",
                            "OmmSpacecraft(*, comments=..., mass_kg=None, solar_rad_area_m2=None, "
                            "solar_rad_coeff=None, drag_area_m2=None, drag_coeff=None)\n--\n\n"
                            "Optional OMM spacecraft parameters (CCSDS 502.0-B-3 table 4-3).");
    cls.def(py::init(&spacecraft_new),
            "__init__(self, *, comments=..., mass_kg=None, solar_rad_area_m2=None, solar_rad_coeff=None, "
            "drag_area_m2=None, drag_coeff=None)\n--\n\n",
            py::kw_only(), py::arg("comments") = py::tuple(), py::arg("mass_kg") = py::none(),
            py::arg("solar_rad_area_m2") = py::none(), py::arg("solar_rad_coeff") = py::none(),
            py::arg("drag_area_m2") = py::none(), py::arg("drag_coeff") = py::none());
    cls.def_property_readonly(
        "comments", [](const T& s) { return texts_to_py(s.comments); }, "Comments at the start of the block.");
    const std::tuple<const char*, std::optional<double> T::*, const char*> numbers[] = {
        {"mass_kg", &T::mass_kg, "`MASS`, kg."},
        {"solar_rad_area_m2", &T::solar_rad_area_m2, "`SOLAR_RAD_AREA`, m^2."},
        {"solar_rad_coeff", &T::solar_rad_coeff, "`SOLAR_RAD_COEFF`, dimensionless."},
        {"drag_area_m2", &T::drag_area_m2, "`DRAG_AREA`, m^2."},
        {"drag_coeff", &T::drag_coeff, "`DRAG_COEFF`, dimensionless."}};
    for (const auto& [name, member, doc] : numbers) {
        cls.def_property_readonly(name, [member](const T& s) { return omm_optional_float(s.*member); }, doc);
    }
    // Only the mass is shown, so two objects that compare unequal can print the same text.
    cls.def("__repr__", [](const T& s) {
        return utf8_str("OmmSpacecraft(mass_kg=" +
                        debug_optional(s.mass_kg, [](double x) { return debug_float(x); }) + ")");
    });
    value_equality(cls);
}

// ------------------------------------------------------------------ covariance

omm::OmmCovariance covariance_new(py::object lower_triangle, py::object cov_ref_frame, py::object comments) {
    omm::OmmCovariance c;
    // `arg_f64_list` writes the length of the given sequence here, which lets the message below
    // quote it: a list of 20 numbers gives "expected a sequence of length 21 (got 20)". The number
    // 21 is the lower triangle of a 6x6 matrix with its diagonal, 6*7/2.
    std::size_t length = 0;
    c.lower_triangle = arg_f64_list(lower_triangle, "lower_triangle", 21, &length);
    if (length != 21) {
        throw py::value_error("expected a sequence of length 21 (got " + std::to_string(length) + ")");
    }
    // The frame and comments are converted only after the length has been accepted, so a wrong
    // length is reported before a wrong type in either of them.
    c.cov_ref_frame = optional_text_arg(cov_ref_frame, "cov_ref_frame");
    c.comments = arg_str_list(comments, "comments");
    return c;
}

void register_covariance(py::module_& module) {
    using T = omm::OmmCovariance;
    auto cls = add_class<T>(module, "OmmCovariance",
                            "OmmCovariance(lower_triangle, *, cov_ref_frame=None, comments=...)\n--\n\n"
                            "Optional OMM position/velocity covariance (CCSDS 502.0-B-3 table 4-3),\n"
                            "the 21 lower-triangle values kept exactly as read.");
    cls.def(py::init(&covariance_new), "__init__(self, lower_triangle, *, cov_ref_frame=None, comments=...)\n--\n\n",
            py::arg("lower_triangle"), py::kw_only(), py::arg("cov_ref_frame") = py::none(),
            py::arg("comments") = py::tuple());
    cls.def_property_readonly(
        "comments", [](const T& c) { return texts_to_py(c.comments); }, "Comments at the start of the block.");
    cls.def_property_readonly(
        "cov_ref_frame", [](const T& c) { return optional_text_to_py(c.cov_ref_frame); },
        "`COV_REF_FRAME`; when absent the matrix is in `REF_FRAME`.");
    cls.def_property_readonly(
        "lower_triangle",
        [](const T& c) {
            // A new list is filled on each read, so changing the returned list from Python leaves
            // the stored covariance as it was. The list is created at full size, and the loop must
            // fill every slot before it is handed out.
            py::list out(c.lower_triangle.size());
            for (std::size_t i = 0; i < c.lower_triangle.size(); ++i) out[i] = py::float_(c.lower_triangle[i]);
            return out;
        },
        "The 21 lower-triangle values in keyword order `CX_X`, `CY_X`, `CY_Y`,\n"
        "... `CZ_DOT_Z_DOT` (km^2, km^2/s, km^2/s^2).");
    // The matrix values are left out of the text; only the reference frame is shown, so
    // covariances with different numbers can look alike.
    cls.def("__repr__", [](const T& c) {
        return utf8_str("OmmCovariance(cov_ref_frame=" +
                        debug_optional(c.cov_ref_frame, [](const std::string& s) { return debug_str(s); }) + ")");
    });
    value_equality(cls);
}

}  // namespace

// Run this once per interpreter: pybind11 refuses to register the same C++ type a second time.
void register_omm_component_classes(py::module_& module) {
    register_epoch(module);
    register_comments(module);
    register_spacecraft(module);
    register_covariance(module);
}

}  // namespace veldrian::bind
