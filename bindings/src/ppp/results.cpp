// The PPP solution classes: float and fixed solutions, their residual rows,
// termination status, temporal-correlation summary and unplaced
// observations. No constructors; every read builds a new Python value.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error_conversion.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "ppp/classes.hpp"
#include "rtk/enums.hpp"
#include "ssr/correction_source.hpp"

namespace veldrian::bind::ppp_py {

namespace {

using Float = ppp::FloatSolution;
using Fixed = ppp::FixedSolution;
using Residual = ppp::FloatResidual;
using Summary = ppp::TemporalCorrelationSummary;
using Unplaced = ppp::UnplacedObservation;

// Takes the raw integer because enum_label_getter is instantiated with this function and works on
// member values, not on the core enum type.
std::string_view status_label(std::int64_t v) {
    return ppp::float_status_label(static_cast<ppp::FloatStatus>(v));
}

// The numbers must equal the underlying values of ppp::FloatStatus, since the `status` attribute
// casts the core value to an integer and looks it up here. A core value of 1, for example, reads
// as MAX_ITERATIONS. A new core status needs a row here and a mention in the label doc below.
constexpr EnumMember kStatusMembers[] = {{"STATE_TOLERANCE", 0}, {"MAX_ITERATIONS", 1}};

// The all-null entry ends the table; CPython walks it until it meets a null name, so it must stay
// last. The null setter makes `label` read-only. The array is not const because CPython takes a
// mutable pointer.
PyGetSetDef kStatusGetSet[] = {
    {"label", &enum_label_getter<&status_label>, nullptr, "Snake-case label: `state_tolerance` or `max_iterations`.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Copies a square matrix into a fresh array in row-major order. With N = 3, element (1, 2) lands
// at 1 * 3 + 2 = 5. Writing to the returned array leaves the solution unchanged.
template <std::size_t N>
py::object matrix(const std::array<std::array<double, N>, N>& m) {
    auto out = new_f64_array({static_cast<std::ptrdiff_t>(N), static_cast<std::ptrdiff_t>(N)});
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) out.data[i * N + j] = m[i][j];
    }
    return out.array;
}

// An empty optional becomes None. Both arms have to be py::object for the conditional to have a
// single type.
py::object optional_matrix(const std::optional<ppp::Mat2>& m) { return m ? matrix(*m) : py::object(py::none()); }

// Keeps an absent value apart from a real zero: 0.0 comes back as a float, an empty optional as
// None.
py::object optional_float(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// py::cast on a const reference copies the element, so items stay valid after the solution they
// came from is gone. For a bound class, T has to be registered by the time the attribute is read.
// An empty vector gives an empty list.
template <typename T>
py::list list_of(const std::vector<T>& items) {
    py::list l;
    for (const T& x : items) l.append(py::cast(x));
    return l;
}

// Separate from list_of so that strings go through utf8_str, the conversion also used for the
// satellite and ambiguity ids in this file.
py::list texts(const std::vector<std::string>& items) {
    py::list l;
    for (const std::string& x : items) l.append(utf8_str(x));
    return l;
}

// Any reason other than CodeNotPositive gets the SSR wording, which is the only text that uses
// orbit_m and clock_m. A further reason kind would need its own branch ahead of the final return.
std::string unplaced_reason_text(const Unplaced& u) {
    if (u.reason == ppp::UnplacedReasonKind::CodeNotPositive) {
        return "the code is zero or negative, which places no transmission epoch";
    }
    return fmt::format("the SSR correction exceeds its application limit (orbit {} m, clock {} m)",
                       shortest_decimal(u.orbit_m), shortest_decimal(u.clock_m));
}

// The attributes both solutions share, with those of one kind in their
// places.
template <typename S>
void add_solution_attributes(py::class_<S>& cls) {
    // Any S other than Float is treated as the fixed solution. The choice has to be made with `if
    // constexpr`: the discarded branch is not instantiated, so the fields it names need to exist
    // in only one of the two types.
    constexpr bool kFloat = std::is_same_v<S, Float>;
    cls.def_property_readonly(
        "epoch_clocks_m", [](const S& s) { return list_of(s.epoch_clocks_m); },
        "Receiver clock of each solved epoch, metres, in `solved_epoch_indices`\norder.");
    // Pairs with epoch_clocks_m by position, not by input index. If epochs 0, 1 and 2 go in and
    // epoch 1 is left empty, this reads [0, 2] and epoch_clocks_m[1] is the clock of input epoch
    // 2.
    cls.def_property_readonly(
        "solved_epoch_indices", [](const S& s) { return list_of(s.solved_epoch_indices); },
        "The input epoch index of each solved epoch. An epoch left with no\n"
        "observations, by the caller, the elevation cutoff or the residual\nscreen, is not solved.");
    cls.def_property_readonly(
        "unplaced_observations", [](const S& s) { return list_of(s.unplaced_observations); },
        "Observations left out before the solve because no transmission epoch\n"
        "can be placed from them, each as a `PppUnplacedObservation`.");
    // The fixed solution does not carry the screen results itself; from Python they are reached
    // through its `float_solution`.
    if constexpr (kFloat) {
        cls.def_property_readonly(
            "residual_screen_removals",
            [](const S& s) {
                py::list l;
                for (const auto& r : s.residual_screen_removals) {
                    // Plain tuples are used here, so no class has to be bound for a removal,
                    // unlike the unplaced observations above.
                    l.append(py::make_tuple(py::int_(r.epoch_index), utf8_str(r.ambiguity_id.text)));
                }
                return l;
            },
            "Observations the residual screen removed, as `(input epoch index,\nambiguity id)`.");
        // Lets a caller tell a screen that removed nothing from one that did not run, since the
        // removals list is empty in both cases.
        cls.def_property_readonly(
            "residual_screen", [](const S& s) { return s.residual_screen; }, "Whether the residual screen ran.");
    }
    cls.def_property_readonly(
        "residuals_m", [](const S& s) { return list_of(s.residuals_m); },
        "Residual rows in epoch and observation order, each a\n`PppFloatResidual`.");
    // The cast to an integer is what ties this to kStatusMembers. Both solution kinds use the same
    // enum class, so their statuses can be compared directly.
    cls.def_property_readonly(
        "status", [](const S& s) { return enum_new_instance(float_status_type(), static_cast<std::int64_t>(s.status)); },
        "Whether the solve met its state tolerances or reached its iteration\ncap.");
    cls.def_property_readonly(
        "ssr_bias_exclusions", [](const S& s) { return list_of(s.ssr_bias_exclusions); },
        "Observations left out because an SSR/HAS bias the corrections require\n"
        "was not resolved, each a `PppSsrBiasExclusion`.");
    if constexpr (kFloat) {
        cls.def_property_readonly(
            "solve_options", [](const S& s) { return new_float_options(s.solve_options); },
            "The iteration and convergence options the solve ran with.");
    }
    // Each read allocates a new array of three values, so changing it in place has no effect on
    // the solution or on later reads.
    cls.def_property_readonly(
        "position",
        [](const S& s) {
            auto out = new_f64_array({3});
            for (std::size_t i = 0; i < 3; ++i) out.data[i] = s.position_m[i];
            return out.array;
        },
        "ECEF position as a numpy array `[x_m, y_m, z_m]`.");
    // The same coordinates as `position`, but as a plain list of Python floats for callers that do
    // not want a numpy array.
    cls.def_property_readonly("position_m", [](const S& s) {
        py::list l;
        for (double v : s.position_m) l.append(v);
        return l;
    });
    // Ambiguities are the main difference between the two kinds: the float solution has them in
    // metres only, the fixed one in whole cycles and in metres.
    if constexpr (kFloat) {
        cls.def_property_readonly(
            "ambiguities_m", [](const S& s) { return ambiguity_map_to_py(s.ambiguities_m); },
            "Float ambiguities in metres, keyed by ambiguity id.");
    } else {
        cls.def_property_readonly(
            "fixed_ambiguities_cycles",
            [](const S& s) {
                py::dict d;
                // The id's text is the dictionary key, and the cycle count becomes a Python int,
                // so integer values stay exact and are not turned into floats.
                for (const auto& [id, z] : s.fixed_ambiguities_cycles) d[utf8_str(id.text)] = py::int_(z);
                return d;
            },
            "Fixed ambiguities in cycles, keyed by ambiguity id.");
        cls.def_property_readonly(
            "fixed_ambiguities_m", [](const S& s) { return ambiguity_map_to_py(s.fixed_ambiguities_m); },
            "Fixed ambiguities in metres, keyed by ambiguity id.");
    }
    // None means the core solution holds no value for this quantity. The same holds for the two
    // gradient components below.
    cls.def_property_readonly("ztd_residual_m", [](const S& s) { return optional_float(s.ztd_residual_m); });
    cls.def_property_readonly("residual_ionosphere_m",
                              [](const S& s) { return ambiguity_map_to_py(s.residual_ionosphere_m); });
    cls.def_property_readonly("tropo_gradient_north_m", [](const S& s) { return optional_float(s.tropo_gradient_north_m); });
    cls.def_property_readonly("tropo_gradient_east_m", [](const S& s) { return optional_float(s.tropo_gradient_east_m); });
    // The gradient covariances are 2 by 2 and optional, so a caller has to check for None before
    // indexing them.
    cls.def_property_readonly("tropo_gradient_covariance_m2",
                              [](const S& s) { return optional_matrix(s.tropo_gradient_covariance_m2); });
    cls.def_property_readonly("formal_tropo_gradient_covariance_m2",
                              [](const S& s) { return optional_matrix(s.formal_tropo_gradient_covariance_m2); });
    // Unlike the gradient covariances, the position covariances are not optional in the core type,
    // so these attributes give an array on every read.
    cls.def_property_readonly("position_covariance_ecef_m2", [](const S& s) { return matrix(s.position_covariance_ecef_m2); });
    cls.def_property_readonly("position_covariance_enu_m2", [](const S& s) { return matrix(s.position_covariance_enu_m2); });
    cls.def_property_readonly("formal_position_covariance_ecef_m2",
                              [](const S& s) { return matrix(s.formal_position_covariance_ecef_m2); });
    cls.def_property_readonly("formal_position_covariance_enu_m2",
                              [](const S& s) { return matrix(s.formal_position_covariance_enu_m2); });
    cls.def_property_readonly("posterior_variance_factor", [](const S& s) { return s.posterior_variance_factor; });
    cls.def_property_readonly("position_covariance_scale_factor",
                              [](const S& s) { return s.position_covariance_scale_factor; });
    cls.def_property_readonly("temporal_position_covariance_ecef_m2",
                              [](const S& s) { return matrix(s.temporal_position_covariance_ecef_m2); });
    cls.def_property_readonly("temporal_position_covariance_enu_m2",
                              [](const S& s) { return matrix(s.temporal_position_covariance_enu_m2); });
    cls.def_property_readonly("temporal_position_covariance_scale_factor",
                              [](const S& s) { return s.temporal_position_covariance_scale_factor; });
    // The summary is copied into its own Python object. Reading it needs
    // PppTemporalCorrelationSummary, which add_float_result_classes registers for both solution
    // kinds.
    cls.def_property_readonly("temporal_correlation", [](const S& s) { return py::cast(s.temporal_correlation); });
    if constexpr (!kFloat) {
        // new_float_solution takes its argument by value, so every read copies the entire float
        // solution. Code that needs several of its attributes does better to keep the returned
        // object than to go through this attribute each time.
        cls.def_property_readonly(
            "float_solution", [](const S& s) { return new_float_solution(s.float_solution); },
            "The float solution that seeded integer search.");
        // The enum class comes from the RTK bindings, not from this file, so PPP and RTK results
        // report integer status with the same Python type.
        cls.def_property_readonly("integer_status", [](const S& s) {
            return enum_new_instance(rtk::integer_status_type(), static_cast<std::int64_t>(s.integer_status));
        });
        cls.def_property_readonly("integer_ratio", [](const S& s) { return s.integer_ratio; });
        cls.def_property_readonly("integer_candidates", [](const S& s) { return s.integer_candidates; });
    }
    cls.def_property_readonly("code_rms_m", [](const S& s) { return s.code_rms_m; });
    cls.def_property_readonly("phase_rms_m", [](const S& s) { return s.phase_rms_m; });
    cls.def_property_readonly("weighted_rms_m", [](const S& s) { return s.weighted_rms_m; });
    cls.def_property_readonly("converged", [](const S& s) { return s.converged; });
    cls.def_property_readonly("iterations", [](const S& s) { return s.iterations; });
    cls.def_property_readonly("used_sats", [](const S& s) { return texts(s.used_sats); });
}

// Shared by both solution reprs. The coordinates are shortened to three decimals, that is
// millimetres, for display; `position` and `position_m` give the unrounded values.
std::string position_text(const ppp::Vec3& p) {
    return fmt::format("[{}, {}, {}]", fixed(p[0], 3), fixed(p[1], 3), fixed(p[2], 3));
}

}  // namespace

// The cell is static so that it outlives the call: the module attribute and every `status` read
// get their class through this one function, and identity checks against PppFloatStatus members
// depend on that.
py::object float_status_type() {
    static EnumClassCell cell;
    // Designated initialisers have to follow the declaration order of the fields, so these entries
    // cannot be rearranged freely.
    return cell.get({.name = "PppFloatStatus",
                     .doc = "Termination status of a PPP float or fixed solve.",
                     .members = kStatusMembers,
                     .getset = kStatusGetSet});
}

// By-value parameters let the caller decide the cost. The solve functions move their result in,
// and the move goes on into the Python object, while the `float_solution` attribute passes an
// lvalue and pays for a copy.
py::object new_float_solution(Float solution) { return py::cast(std::move(solution)); }
py::object new_fixed_solution(Fixed solution) { return py::cast(std::move(solution)); }

// Besides the float solution, this registers the row, status and summary types that both solution
// kinds return. Getters look those classes up when they are read, not when they are defined, so
// the order inside this function is free as long as all are registered before a solution is used.
void add_float_result_classes(py::module_& m) {
    auto flt = add_class<Float>(m, "PppFloatSolution",
                                "Static float PPP solution.\n\n"
                                "`position` is the receiver ECEF position as a numpy `float64` array of shape\n"
                                "`(3,)`, metres. Float ambiguities and residual RMS values are in metres.");
    no_constructor(flt);
    add_solution_attributes(flt);
    // Shows only the position, the phase RMS to four decimals and the convergence flag, to keep
    // the text to one line whatever the arc length.
    flt.def("__repr__", [](const Float& s) {
        return fmt::format("PppFloatSolution(position={}, phase_rms_m={}, converged={})", position_text(s.position_m),
                           fixed(s.phase_rms_m, 4), plain(s.converged));
    });

    auto unplaced = add_class<Unplaced>(m, "PppUnplacedObservation",
                                        "A PPP observation left out before the solve because no transmission epoch\n"
                                        "can be placed from it.");
    no_constructor(unplaced);
    // These getters copy out of the observation. The reason label is turned into a std::string
    // first, so the Python text does not depend on the storage behind the label.
    unplaced
        .def_property_readonly(
            "epoch_index", [](const Unplaced& u) { return u.epoch_index; }, "Input epoch index of the observation.")
        .def_property_readonly(
            "satellite_id", [](const Unplaced& u) { return utf8_str(u.satellite_id); },
            "Satellite token of the observation.")
        .def_property_readonly(
            "ambiguity_id", [](const Unplaced& u) { return utf8_str(u.ambiguity_id.text); },
            "Ambiguity id of the observation.")
        .def_property_readonly(
            "reason", [](const Unplaced& u) { return std::string(u.reason_label()); },
            "Why no transmission epoch is placed: `code_not_positive` for a zero\n"
            "or negative code, which RTKLIB reads as no pseudorange.")
        .def_property_readonly("correction_size",
                               [](const Unplaced& u) -> py::object {
                                   // The sizes are exposed only for the SSR limit case; under any
                                   // other reason the attribute is None, so orbit_m and clock_m
                                   // are never shown where they do not apply. The lambda spells
                                   // out its return type because the two returns differ in type.
                                   if (u.reason != ppp::UnplacedReasonKind::SsrCorrectionExceedsLimit) return py::none();
                                   // The braces fill the struct by position, orbit first and clock
                                   // second, both in metres, so the order must follow the fields
                                   // of SsrCorrectionSize.
                                   return py::cast(veldrian_core::ssr::SsrCorrectionSize{u.orbit_m, u.clock_m});
                               })
        .def_property_readonly(
            "message",
            [](const Unplaced& u) {
                // For epoch 4, ambiguity id A1 and satellite G07 with a zero code, this reads
                // "epoch 4 observation A1 (G07) left out: the code is zero or negative, which
                // places no transmission epoch". The epoch number is the stored input index, so it
                // matches `epoch_index`.
                return utf8_str(fmt::format("epoch {} observation {} ({}) left out: {}", u.epoch_index,
                                            u.ambiguity_id.text, u.satellite_id, unplaced_reason_text(u)));
            },
            "Why no transmission epoch is placed, in words.");
    // Text fields go through debug_text here, unlike in `message`, because a repr has to set
    // strings apart from the surrounding punctuation.
    unplaced.def("__repr__", [](const Unplaced& u) {
        return fmt::format("PppUnplacedObservation(epoch_index={}, satellite_id={}, ambiguity_id={}, reason={})",
                           u.epoch_index, debug_text(u.satellite_id), debug_text(u.ambiguity_id.text),
                           debug_text(u.reason_label()));
    });

    // Publishes the same class object that the `status` attribute uses, so `solution.status` can
    // be compared with a member looked up on the module.
    add_object(m, "PppFloatStatus", float_status_type());

    auto residual = add_class<Residual>(m, "PppFloatResidual", "One residual row of a PPP float or fixed solution.");
    no_constructor(residual);
    // Each read of `residuals_m` creates new Python objects, so identity says nothing about two
    // rows; equality by value lets rows from separate reads or solves be compared.
    value_equality(residual);
    // The weights are 1/sigma, not 1/sigma squared. A code_weight of 0.5 stands for a sigma of 2
    // m, so a code_m of 3 m contributes 3 * 0.5 = 1.5 to the weighted residual. Squaring the
    // weight gives the usual inverse-variance weight.
    residual
        .def_property_readonly(
            "epoch_index", [](const Residual& r) { return r.epoch_index; }, "Input epoch index of the row.")
        .def_property_readonly(
            "satellite_id", [](const Residual& r) { return utf8_str(r.satellite_id); },
            "Satellite token of the observation.")
        .def_property_readonly(
            "ambiguity_id", [](const Residual& r) { return utf8_str(r.ambiguity_id.text); },
            "Ambiguity id of the observation.")
        .def_property_readonly(
            "code_m", [](const Residual& r) { return r.code_m; }, "Code prefit residual, metres.")
        .def_property_readonly(
            "phase_m", [](const Residual& r) { return r.phase_m; }, "Phase prefit residual, metres.")
        .def_property_readonly(
            "code_weight", [](const Residual& r) { return r.code_weight; },
            "Code inverse-sigma row weight, including elevation scaling.")
        .def_property_readonly(
            "phase_weight", [](const Residual& r) { return r.phase_weight; },
            "Phase inverse-sigma row weight, including elevation scaling.");
    // Leaves out the satellite and the weights; the epoch index and ambiguity id identify the row,
    // and six decimals show residuals down to the micrometre.
    residual.def("__repr__", [](const Residual& r) {
        return fmt::format("PppFloatResidual(epoch_index={}, ambiguity_id={}, code_m={}, phase_m={})", r.epoch_index,
                           debug_text(r.ambiguity_id.text), fixed(r.code_m, 6), fixed(r.phase_m, 6));
    });

    add_ssr_report_classes(m);

    auto summary = add_class<Summary>(m, "PppTemporalCorrelationSummary",
                                      "Temporal-correlation summary for a static PPP residual sequence.");
    no_constructor(summary);
    // The decorrelation time in seconds is the only optional figure here. It can be None while the
    // count in epochs is present, so code that needs a value in every case has to use
    // `decorrelation_time_epochs`.
    summary.def_property_readonly("lag1_autocorrelation", [](const Summary& s) { return s.lag1_autocorrelation; })
        .def_property_readonly("decorrelation_time_epochs", [](const Summary& s) { return s.decorrelation_time_epochs; })
        .def_property_readonly("decorrelation_time_s", [](const Summary& s) { return optional_float(s.decorrelation_time_s); })
        .def_property_readonly("nominal_sample_count", [](const Summary& s) { return s.nominal_sample_count; })
        .def_property_readonly("effective_sample_count", [](const Summary& s) { return s.effective_sample_count; })
        .def_property_readonly("variance_inflation_factor", [](const Summary& s) { return s.variance_inflation_factor; })
        .def_property_readonly("arcs_used", [](const Summary& s) { return s.arcs_used; });
    summary.def("__repr__", [](const Summary& s) {
        return fmt::format("PppTemporalCorrelationSummary(lag1_autocorrelation={}, variance_inflation_factor={})",
                           fixed(s.lag1_autocorrelation, 3), fixed(s.variance_inflation_factor, 3));
    });
}

// Relies on add_float_result_classes having run for the same module: the residual rows, status,
// correlation summary and nested float solution of a fixed result all use classes registered
// there.
void add_fixed_solution_class(py::module_& m) {
    auto cls = add_class<Fixed>(m, "PppFixedSolution",
                                "Static integer-fixed PPP solution.\n\n"
                                "`position` is the receiver ECEF position as a numpy `float64` array of shape\n"
                                "`(3,)`, metres. Fixed ambiguities are exposed in cycles and metres.");
    no_constructor(cls);
    add_solution_attributes(cls);
    // Any integer status other than Fixed prints as NotFixed. The `integer_status` attribute gives
    // the actual enum member and is the one to test in code.
    cls.def("__repr__", [](const Fixed& s) {
        return fmt::format("PppFixedSolution(position={}, integer_status={}, converged={})", position_text(s.position_m),
                           s.integer_status == veldrian_core::rtk_filter::search::IntegerStatus::Fixed ? "Fixed"
                                                                                                       : "NotFixed",
                           plain(s.converged));
    });
}

}  // namespace veldrian::bind::ppp_py
