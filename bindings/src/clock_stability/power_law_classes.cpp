// Power-law noise identification from Python: the noise-type and flag
// enumerations, the options, the per-octave, region and fit results, and
// the slope relations of the five processes.
#include "clock_stability/power_law_classes.hpp"

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "clock_stability/allan.hpp"
#include "clock_stability/power_law.hpp"
#include "kit/internal_failure.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"

namespace veldrian::bind::clock_stability {

namespace {

namespace py = pybind11;
namespace cs = veldrian_core::clock_stability;

// The order carries meaning in three places: the value is cast to the core noise type, alpha_of
// derives the exponent from it, and index_of uses it as the position in the coefficient array.
// Changing a number here changes all three.
constexpr EnumMember kTypeMembers[] = {
    {"RANDOM_WALK_FM", 0}, {"FLICKER_FM", 1}, {"WHITE_FM", 2}, {"FLICKER_PM", 3}, {"WHITE_PM", 4},
};
// These numbers are cast straight to the core flag type and back, so they must stay equal to its
// enumerators.
constexpr EnumMember kFlagMembers[] = {
    {"UNDER_SAMPLED", 0}, {"DEGENERATE_DEVIATION", 1}, {"MISSING_MODIFIED_ALLAN", 2},
};

// As with the flag label below, the cast has no range check and relies on the value coming from a
// member of the matching table.
std::string_view type_label(std::int64_t value) { return cs::noise_type_label(static_cast<cs::PowerLawNoiseType>(value)); }
std::string_view flag_label(std::int64_t value) { return cs::octave_flag_label(static_cast<cs::PowerLawOctaveFlag>(value)); }

// An integer property of a noise-type member, inside the interpreter's
// attribute machinery (no C++ exception may escape).
template <std::int64_t (*Of)(std::int64_t)>
PyObject* type_int_getter(PyObject* self, void*) {
    // Calls the function given as template argument on the member's integer, so alpha and
    // coefficient_index share one error path. CPython calls this directly, without pybind11's
    // exception translation around it.
    try {
        return PyLong_FromLongLong(Of(enum_value(self)));
    } catch (py::error_already_set& e) {
        // Hands the Python exception that was caught back to the interpreter. A getter that
        // returns null must leave an exception set, otherwise Python raises SystemError in its
        // place.
        e.restore();
        return nullptr;
    } catch (...) {
        // Other C++ exceptions are turned into a Python error before null is returned. This
        // handler must come after the one above, which keeps an existing Python exception as it
        // was.
        set_error_from_current_exception();
        return nullptr;
    }
}

// The five types run from alpha -2 to 2 in steps of one. RANDOM_WALK_FM is 0 and gives -2,
// WHITE_FM is 2 and gives 0, and WHITE_PM is 4 and gives 2.
std::int64_t alpha_of(std::int64_t index) { return index - 2; }
// The coefficients are stored in the same order of rising alpha, so the member's value already is
// its index. The function exists because type_int_getter needs something to call.
std::int64_t index_of(std::int64_t index) { return index; }

// Null setters make the three attributes read-only, and the all-null entry marks the end for
// CPython.
PyGetSetDef kTypeGetSet[] = {
    {"label", &enum_label_getter<&type_label>, nullptr, "Stable lowercase noise-type label.", nullptr},
    {"alpha", &type_int_getter<&alpha_of>, nullptr, "Spectral exponent `alpha` in `S_y(f) = h_alpha f^alpha`.",
     nullptr},
    {"coefficient_index", &type_int_getter<&index_of>, nullptr, "Index into `PowerLawNoiseFit.coefficients`.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyGetSetDef kFlagGetSet[] = {
    {"label", &enum_label_getter<&flag_label>, nullptr, "Stable lowercase flag label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The noise-type class lives in this function's static cell. type_arg, type_object and the module
// registration all fetch it here, so members returned by a fit are accepted by the slope
// functions.
py::object type_type() {
    static EnumClassCell cell;
    return cell.get({.name = "PowerLawNoiseType",
                     .doc = "IEEE 1139 fractional-frequency PSD power-law noise type.",
                     .members = kTypeMembers,
                     .getset = kTypeGetSet});
}

// Has its own static cell, used by the registration and by the flag getter of
// PowerLawOctaveDominance.
py::object flag_type() {
    static EnumClassCell cell;
    return cell.get({.name = "PowerLawOctaveFlag",
                     .doc = "Reason an octave could not receive a dominant noise type.",
                     .members = kFlagMembers,
                     .getset = kFlagGetSet});
}

// The opposite of type_arg: core enumerator to Python member through the shared integer.
py::object type_object(cs::PowerLawNoiseType t) { return enum_new_instance(type_type(), static_cast<std::int64_t>(t)); }

// Tests whether a value is present and not whether it is zero, so a slope of exactly 0.0 comes
// back as 0.0 and not None. The explicit py::object gives both branches of the conditional one
// type.
py::object optional_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// Checks the argument against the noise-type class and then casts its integer to the core type.
// The three slope functions rely on it for their argument checking.
cs::PowerLawNoiseType type_arg(py::handle obj) {
    return static_cast<cs::PowerLawNoiseType>(
        arg_convert("noise_type", [&] { return enum_value_from_py(type_type(), obj); }));
}

// None alone selects the fallback. An explicit 0 is converted and kept, so a tolerance of zero can
// be requested.
double or_default(py::handle obj, const char* name, double fallback) {
    return obj.is_none() ? fallback : arg_f64(obj, name);
}

// The Nyquist limit is half the sampling rate, and the rate is 1 / basic_tau_s. An interval of 1 s
// gives 0.5 Hz and 0.1 s gives 5 Hz. The remaining fields keep the core's defaults.
cs::PowerLawNoiseOptions nyquist_options(double basic_tau_s) {
    cs::PowerLawNoiseOptions o;
    o.basic_tau_s = basic_tau_s;
    o.measurement_bandwidth_hz = 0.5 / basic_tau_s;
    return o;
}

// Returns a reference into the caller's AllanResult, valid while that Python object lives. The
// named return type stops the lambda from returning a copy that would be gone by the time the
// reference is used.
const cs::AllanResult& curve_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const cs::AllanResult& { return value_from_py<cs::AllanResult>(obj, "AllanResult"); });
}

}  // namespace

void register_power_law_classes(py::module_& module) {
    add_object(module, "PowerLawNoiseType", type_type());

    using O = cs::PowerLawNoiseOptions;
    auto options = add_class<O>(module, "PowerLawNoiseOptions",
                                "PowerLawNoiseOptions(basic_tau_s=1.0, measurement_bandwidth_hz=None, "
                                "min_points_per_octave=None, slope_tolerance=None, scatter_tolerance=None)\n--\n\n"
                                "Options for per-octave power-law identification.",
                                py::is_final());
    // Builds the options from basic_tau_s first and then applies the arguments that are not None.
    // Values are converted but not checked for range.
    options.def(py::init([](py::object basic_tau_s, py::object bandwidth, py::object min_points, py::object slope,
                            py::object scatter) {
                    // This must come first, because the default bandwidth is derived from the
                    // interval. Setting basic_tau_s afterwards would leave a bandwidth that
                    // belongs to another interval.
                    O o = nyquist_options(arg_f64(basic_tau_s, "basic_tau_s"));
                    // The value just derived is also the fallback. With basic_tau_s=10 and no
                    // bandwidth the result is 0.05 Hz, while a bandwidth of 0.2 replaces it.
                    o.measurement_bandwidth_hz = or_default(bandwidth, "measurement_bandwidth_hz",
                                                            o.measurement_bandwidth_hz);
                    // An integer count, so it is converted with arg_u64 and not with or_default,
                    // which works on doubles. None leaves the core default in place.
                    if (!min_points.is_none()) o.min_points_per_octave = arg_u64(min_points, "min_points_per_octave");
                    // The current field value is passed as the fallback, so None keeps the core's
                    // default without repeating its number here.
                    o.slope_tolerance = or_default(slope, "slope_tolerance", o.slope_tolerance);
                    o.scatter_tolerance = or_default(scatter, "scatter_tolerance", o.scatter_tolerance);
                    return o;
                }),
                py::arg("basic_tau_s") = 1.0, py::arg("measurement_bandwidth_hz") = py::none(),
                py::arg("min_points_per_octave") = py::none(), py::arg("slope_tolerance") = py::none(),
                py::arg("scatter_tolerance") = py::none(), init_doc(options).c_str());
    // Gives the same options as calling the constructor with basic_tau_s alone, since both start
    // from nyquist_options. Here the interval must be passed, whereas the constructor defaults it
    // to 1.0.
    options.def_static(
        "sampled_at_nyquist", [](py::object basic_tau_s) { return nyquist_options(arg_f64(basic_tau_s, "basic_tau_s")); },
        "sampled_at_nyquist(basic_tau_s)\n--\n\nConstruct options using the Nyquist bandwidth for `basic_tau_s`.\n\n"
        "Like the constructor, this checks nothing (`fit_power_law_noise` validates the options): a\n"
        "`basic_tau_s` of 0, or one so small that 0.5 / basic_tau_s overflows, gives an infinite\n"
        "bandwidth.",
        py::arg("basic_tau_s"));
    options.def_property_readonly(
        "basic_tau_s", [](const O& o) { return o.basic_tau_s; },
        "Basic sample interval used by the deviation calculation, seconds.");
    options.def_property_readonly(
        "measurement_bandwidth_hz", [](const O& o) { return o.measurement_bandwidth_hz; },
        "Upper measurement bandwidth, hertz.");
    options.def_property_readonly(
        "min_points_per_octave", [](const O& o) { return o.min_points_per_octave; },
        "Minimum tau points required before an octave can be classified.");
    options.def_property_readonly(
        "slope_tolerance", [](const O& o) { return o.slope_tolerance; },
        "Maximum absolute slope error allowed for a tabulated noise type.");
    options.def_property_readonly(
        "scatter_tolerance", [](const O& o) { return o.scatter_tolerance; },
        "Maximum robust local-slope scatter before an octave is ambiguous.");
    // Shows two of the five settings, so options that differ in a tolerance or in the minimum
    // point count print alike.
    options.def("__repr__", [](const O& o) {
        return fmt::format("PowerLawNoiseOptions(basic_tau_s={}, measurement_bandwidth_hz={})", plain(o.basic_tau_s),
                           plain(o.measurement_bandwidth_hz));
    });

    // Added before the dominance class, whose flag getter returns its members.
    add_object(module, "PowerLawOctaveFlag", flag_type());

    using D = cs::PowerLawOctaveDominance;
    auto dominance = add_class<D>(module, "PowerLawOctaveDominance", "Dominant noise decision for one tau octave.",
                                  py::is_final());
    // A decision comes from a fit and cannot be made in Python. Its kind says which of noise_type
    // and flag applies, and at most one of them is not None.
    no_constructor(dominance);
    dominance.def_property_readonly(
        "kind", [](const D& d) { return std::string(d.kind_label()); },
        "Stable decision kind: `dominant`, `ambiguous`, or `flagged`.");
    // The field is read for a dominant decision alone. In the other kinds it names no result, and
    // returning it would look like a real classification.
    dominance.def_property_readonly(
        "noise_type",
        [](const D& d) { return d.kind == D::Kind::Dominant ? type_object(d.noise_type) : py::object(py::none()); },
        "Dominant noise type, when classified.");
    // Follows the same rule for flagged octaves. An ambiguous octave has neither a type nor a
    // flag, so both getters return None.
    dominance.def_property_readonly(
        "flag",
        [](const D& d) {
            return d.kind == D::Kind::Flagged ? enum_new_instance(flag_type(), static_cast<std::int64_t>(d.flag))
                                              : py::object(py::none());
        },
        "Classification flag, when the octave could not be classified.");
    dominance.def("__repr__", [](const D& d) {
        // Each kind prints the field that belongs to it. The ambiguous case breaks out to the
        // final return, which also gives the lambda a value on every path. With no default label,
        // compilers can warn when a new kind is not handled.
        switch (d.kind) {
            case D::Kind::Dominant:
                return fmt::format("PowerLawOctaveDominance(kind='dominant', noise_type={})",
                                   cs::noise_type_label(d.noise_type));
            case D::Kind::Flagged:
                return fmt::format("PowerLawOctaveDominance(kind='flagged', flag={})", cs::octave_flag_label(d.flag));
            case D::Kind::Ambiguous: break;
        }
        return std::string("PowerLawOctaveDominance(kind='ambiguous')");
    });

    using Oc = cs::PowerLawOctave;
    auto octave = add_class<Oc>(module, "PowerLawOctave",
                                "Per-octave power-law classification from local ADEV and MDEV slopes.", py::is_final());
    no_constructor(octave);
    octave.def_property_readonly("tau_start_s", [](const Oc& o) { return o.tau_start_s; }, "First tau in the octave, seconds.");
    octave.def_property_readonly("tau_end_s", [](const Oc& o) { return o.tau_end_s; }, "Last tau used in the octave, seconds.");
    octave.def_property_readonly(
        "point_count", [](const Oc& o) { return o.point_count; }, "Number of ADEV tau points used for the octave slope.");
    // None means that no slope was available, which differs from a fitted slope of 0.0. Python
    // callers should therefore compare with None before using it; mdev_slope and slope_scatter
    // follow the same convention.
    octave.def_property_readonly(
        "adev_slope", [](const Oc& o) { return optional_float(o.adev_slope); },
        "Fitted ADEV log-log slope for this octave, if available.");
    octave.def_property_readonly(
        "mdev_slope", [](const Oc& o) { return optional_float(o.mdev_slope); },
        "Fitted MDEV log-log slope for this octave, if available.");
    octave.def_property_readonly(
        "slope_scatter", [](const Oc& o) { return optional_float(o.slope_scatter); },
        "Robust scatter of adjacent ADEV slopes inside the octave, if available.");
    // Returns a copy of the decision, so it can be kept after the octave object is gone.
    octave.def_property_readonly(
        "dominance", [](const Oc& o) { return o.dominance; }, "Dominant type, ambiguity, or classification flag.");
    octave.def("__repr__", [](const Oc& o) {
        return fmt::format("PowerLawOctave(tau_start_s={}, tau_end_s={}, point_count={})", plain(o.tau_start_s),
                           plain(o.tau_end_s), o.point_count);
    });

    using R = cs::PowerLawNoiseRegion;
    auto region = add_class<R>(module, "PowerLawNoiseRegion",
                               "Consecutive tau span supporting one fitted power-law coefficient.", py::is_final());
    // A region is produced by the fit. Its noise type is returned directly, with no None case,
    // because a region exists only for an identified type.
    no_constructor(region);
    region.def_property_readonly(
        "noise_type", [](const R& r) { return type_object(r.noise_type); }, "Noise type identified across the region.");
    region.def_property_readonly("tau_start_s", [](const R& r) { return r.tau_start_s; }, "First tau in the region, seconds.");
    region.def_property_readonly("tau_end_s", [](const R& r) { return r.tau_end_s; }, "Last tau in the region, seconds.");
    region.def_property_readonly(
        "octave_count", [](const R& r) { return r.octave_count; }, "Number of classified octaves merged into this region.");
    region.def_property_readonly(
        "point_count", [](const R& r) { return r.point_count; }, "Number of deviation points used in the coefficient fit.");
    region.def_property_readonly(
        "mean_slope", [](const R& r) { return r.mean_slope; }, "Mean local slope from the statistic used for classification.");
    // A single number for this region's own noise type. The fit object's coefficients property
    // gives the array covering all five types.
    region.def_property_readonly(
        "coefficient", [](const R& r) { return r.coefficient; }, "Fitted PSD coefficient for this region.");
    region.def("__repr__", [](const R& r) {
        return fmt::format("PowerLawNoiseRegion(noise_type={}, tau_start_s={}, tau_end_s={})",
                           cs::noise_type_label(r.noise_type), plain(r.tau_start_s), plain(r.tau_end_s));
    });

    using F = cs::PowerLawNoiseFit;
    auto fit = add_class<F>(module, "PowerLawNoiseFit", "IEEE 1139 power-law noise identification and coefficient fit.",
                            py::is_final());
    no_constructor(fit);
    // The Python name differs from the core field octaves. Each element is a full PowerLawOctave,
    // so ambiguous and flagged octaves are listed too, and the decision itself is found under its
    // dominance property.
    fit.def_property_readonly(
        "dominant_per_octave",
        [](const F& f) {
            py::list out;
            // Each octave is copied into its own Python object, and the list is built anew on each
            // read. Changing the list leaves the fit untouched, and its elements outlive it.
            for (const auto& o : f.octaves) out.append(py::cast(o));
            return out;
        },
        "Dominant classification for each tau octave.");
    fit.def_property_readonly(
        "regions",
        [](const F& f) {
            // Built the same way as the octave list, with copied elements in the order the fit
            // stored them.
            py::list out;
            for (const auto& r : f.regions) out.append(py::cast(r));
            return out;
        },
        "Consecutive identified tau regions used by the coefficient fit.");
    // Pairs with the coefficient_index attribute of a noise type: WHITE_FM has index 2, which
    // selects h_0, and WHITE_PM has index 4, which selects h_2.
    fit.def_property_readonly(
        "coefficients",
        [](const F& f) { return marshal::np_array(f.coefficients); },
        "PSD coefficients `[h_-2, h_-1, h_0, h_1, h_2]`.");
    fit.def("__repr__", [](const F& f) {
        return fmt::format("PowerLawNoiseFit(octaves={}, regions={})", f.octaves.size(), f.regions.size());
    });
}

void register_power_law_functions(py::module_& module) {
    add_function(
        module, "fit_power_law_noise",
        [](py::object adev, py::object mdev, py::object options) {
            // Both curves are of the same class, so the check cannot tell an ADEV curve from an
            // MDEV one. The argument position decides which is which. The two by-value parameters
            // keep the referenced results alive for the whole call.
            const cs::AllanResult& a = curve_arg(adev, "adev");
            const cs::AllanResult& m = curve_arg(mdev, "mdev");
            // With options=None the fit receives the core's default-constructed options. They do
            // not pass through nyquist_options, and nothing is inferred from the curves here, so
            // data with its own sampling interval needs options that state it.
            cs::PowerLawNoiseOptions o;
            if (!options.is_none()) {
                o = arg_convert("options", [&] { return value_from_py<cs::PowerLawNoiseOptions>(options, "PowerLawNoiseOptions"); });
            }
            // Runs with the interpreter lock held, unlike the deviation estimators, so other
            // Python threads wait until the fit returns.
            auto fit = cs::fit_power_law_noise(a, m, o);
            // A core error becomes ValueError with its own text, as or_raise does for the
            // estimators. The fit is moved out after this check, because a failed result holds no
            // value.
            if (!fit) throw py::value_error(fit.error().display());
            return std::move(*fit);
        },
        "fit_power_law_noise(adev, mdev, options=None)\n--\n\n"
        "Identify per-octave power-law noise and fit PSD coefficients.",
        py::arg("adev"), py::arg("mdev"), py::arg("options") = py::none());
    // A pure lookup that needs no data: the member is converted by type_arg and passed to the core
    // relation. For white FM the Allan deviation falls as tau^-1/2.
    add_function(
        module, "allan_deviation_power_law_slope",
        [](py::object noise_type) { return cs::adev_power_law_slope(type_arg(noise_type)); },
        "allan_deviation_power_law_slope(noise_type)\n--\n\nExact ADEV log-log slope for a power-law noise type.",
        py::arg("noise_type"));
    // A separate function because the modified deviation tells the two phase noises apart. White
    // PM falls as tau^-3/2 and flicker PM as tau^-1, whereas both have an ADEV slope of -1.
    add_function(
        module, "modified_allan_deviation_power_law_slope",
        [](py::object noise_type) { return cs::mdev_power_law_slope(type_arg(noise_type)); },
        "modified_allan_deviation_power_law_slope(noise_type)\n--\n\n"
        "Exact MDEV log-log slope for a power-law noise type.",
        py::arg("noise_type"));
    // The variance is the square of the deviation, so this exponent is twice the ADEV slope.
    // Random walk FM has slope 1/2 and exponent 1, and white FM has slope -1/2 and exponent -1.
    add_function(
        module, "allan_variance_power_law_tau_exponent",
        [](py::object noise_type) { return cs::allan_variance_tau_exponent(type_arg(noise_type)); },
        "allan_variance_power_law_tau_exponent(noise_type)\n--\n\n"
        "Exact Allan-variance tau exponent for a power-law noise type.",
        py::arg("noise_type"));
}

}  // namespace veldrian::bind::clock_stability
