// The `static_positioning` binding module: one receiver position from many
// epochs of pseudoranges. `StaticEpoch` keeps the per-epoch part of an
// `SppConfig`, `StaticSolveOptions` the part shared by all epochs; the
// solution and its covariance and metadata are read-only records.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/time/degrade_reason.hpp"
#include "broadcast/broadcast_ephemeris.hpp"
#include "geometry/geometry_quality.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "spp/classes.hpp"
#include "spp/error_detail.hpp"
#include "static_positioning/static.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind {
namespace {

namespace sp = veldrian_core::static_positioning;
namespace spp = veldrian_core::spp;

// Builds a new Python list on each call, sized up front and filled by index, so a caller who edits
// a returned list leaves the C++ values as they were. An empty span gives an empty list.
py::list float_list(std::span<const double> values) {
    py::list out(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) out[k] = py::float_(values[k]);
    return out;
}

// A missing value becomes `None` instead of a NaN or a zero, so Python code can tell an absent
// figure from a computed one.
py::object optional_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// `None` means no degradation was recorded; otherwise the label text comes from the core, so the
// strings Python sees are defined there.
py::object degrade_label(const std::optional<veldrian_core::astro::time::DegradeReason>& reason) {
    if (!reason) return py::none();
    return utf8_str(veldrian_core::astro::time::degrade_reason_label(*reason));
}

// Views the matrix as three rows of three doubles starting at `m.data()` and hands them to the
// array builder. It relies on `Mat3` storing its rows contiguously as `std::array<double, 3>`.
py::object mat3_array(const spp::Mat3& m) {
    return marshal::rows_to_array<3>(std::span<const std::array<double, 3>>(m.data(), 3));
}

// The status, shift, shift length and RMS columns of an influence row.
std::array<py::object, 4> influence_columns(const sp::InfluenceResult& r) {
    // Stays `None` when the result holds no shift, so a row keeps its column count whatever the
    // outcome of the reduced solve.
    py::object shift = py::none();
    if (r.position_shift_ecef_m) {
        const auto& s = *r.position_shift_ecef_m;
        shift = float_list(s);
    }
    // The order is a contract: the three influence tables splice these in as `c[0]` to `c[3]`, so
    // a change here moves columns in all of them.
    return {utf8_str(sp::influence_status_label(r.status)), shift, optional_float(r.position_shift_m),
            optional_float(r.residual_rms_m)};
}

// Debug form of a double: an integral value keeps its point.
std::string position_debug(const spp::Vec3& p) {
    return "[" + debug_float(p[0]) + ", " + debug_float(p[1]) + ", " + debug_float(p[2]) + "]";
}

// Converts the config first and the weights second, so a bad config is reported before the weights
// are looked at. The weights are a separate argument and are set after the core has built the
// epoch from the config's inputs. With `None` the optional stays empty, which the `weights`
// property reports as `None` again.
sp::StaticEpoch epoch_new(py::object config, py::object weights) {
    const SppConfigValue& cfg = spp_config_arg(config, "config");
    std::optional<std::vector<double>> w;
    if (!weights.is_none()) w = arg_f64_list(weights, "weights");
    sp::StaticEpoch e = sp::static_epoch_from_inputs(to_inputs(cfg));
    e.weights = std::move(w);
    return e;
}

// Arguments are converted in signature order, each under its own name, so the first one that fails
// decides the error. A `None` for `robust` leaves that member at its default.
sp::StaticSolveOptions options_new(py::object initial_position_m, py::object with_geodetic, py::object robust,
                                   py::object qzss_clock, py::object troposphere_model) {
    sp::StaticSolveOptions o;
    o.initial_position_m = arg_f64_triple(initial_position_m, "initial_position_m");
    o.with_geodetic = arg_bool(with_geodetic, "with_geodetic");
    if (!robust.is_none()) {
        // The explicit reference return type matters: with plain deduction the lambda would return
        // a copy. The assignment then stores the config by value in `o`, so the options do not
        // depend on the Python object afterwards.
        o.robust = arg_convert("robust", [&]() -> const spp::RobustConfig& {
            return value_from_py<spp::RobustConfig>(robust, "SppRobustConfig");
        });
    }
    o.qzss_clock = qzss_clock_arg(qzss_clock, "qzss_clock");
    o.troposphere_model = troposphere_model_arg(troposphere_model, "troposphere_model");
    return o;
}

// Picks the concrete ephemeris and runs `work` on it through the common `EphemerisSource` base.
// Both calls to `work` must yield the same type, because `auto` deduces one return type from both.
// The adapter or broadcast pointer lives just as long as the call, so the result of `work` must
// not refer back to its source. The type tests touch Python objects, so the caller must hold the
// interpreter lock on entry.
template <typename Work>
auto with_source(py::handle source, Work&& work) {
    if (py::isinstance<veldrian_core::sp3::Sp3>(source)) {
        // The adapter is built from a reference into the Python object, which the caller's
        // `source` argument keeps alive through the solve.
        const veldrian_core::sp3::interp::Sp3Source sp3(source.cast<const veldrian_core::sp3::Sp3&>());
        return work(static_cast<const spp::source::EphemerisSource&>(sp3));
    }
    // The pointer stays in a local for the whole call, since the store is reached through it while
    // the lock is released. A null pointer means some other type and falls through to the
    // `TypeError`.
    if (BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(source)) {
        return work(static_cast<const spp::source::EphemerisSource&>(broadcast->store));
    }
    throw py::type_error("source must be Sp3 or BroadcastEphemeris");
}

// The solve and its leave-one-out solves (one per epoch, satellite and
// observation, each over every observation) cost the square of the
// observations: 64 epochs of twelve satellites take about a minute.
constexpr std::size_t kMaxStaticObservations = 800;

// Works in three stages: copy and check the inputs with the interpreter lock held, solve without
// it, then build the Python result or exception with it held again. The order matters because the
// middle stage must not touch Python objects.
py::object solve_static(py::object source, py::object epochs, py::object options) {
    require_argument(source, "source");
    require_argument(epochs, "epochs");
    // Collects owned `StaticEpoch` values: the lambda names no reference return type, so it
    // returns a copy. Another thread that changes the Python sequence during the solve therefore
    // has no effect on it.
    const auto copied = arg_list<sp::StaticEpoch>(
        epochs, "epochs", [](py::handle item) { return value_from_py<sp::StaticEpoch>(item, "StaticEpoch"); });
    // Sums over the epochs, since the cost depends on the total and not on the largest epoch. This
    // runs before the options and the source are converted, so an oversized batch is turned down
    // first. An empty sequence sums to 0 and goes on to the solver.
    std::size_t observations = 0;
    for (const sp::StaticEpoch& e : copied) observations += e.observations.size();
    // The limit itself is allowed. With twelve satellites per epoch, 66 epochs give 792
    // observations and pass, while 67 give 804 and raise. For 64 epochs of the same twelve
    // satellites, the 768 observations already mean 64 + 12 + 768 = 844 leave-one-out solves.
    if (observations > kMaxStaticObservations) {
        throw py::value_error(fmt::format("epochs: {} epochs hold {} observations; solve_static takes at most {} in all",
                                          copied.size(), observations, kMaxStaticObservations));
    }
    // With `None` the struct's own member defaults apply, while `StaticSolveOptions()` in Python
    // goes through the defaults bound in `add_options`. The two calls mean the same solve just as
    // long as both sets of defaults agree.
    sp::StaticSolveOptions opts;
    if (!options.is_none()) {
        opts = arg_convert("options", [&]() -> const sp::StaticSolveOptions& {
            return value_from_py<sp::StaticSolveOptions>(options, "StaticSolveOptions");
        });
    }
    // The lock is dropped inside the callback, after `with_source` has done its Python type
    // checks. What the solver takes by reference (`s`, `copied`, `opts`) is kept alive by C++
    // locals until the solve returns.
    auto solved = with_source(source, [&](const spp::source::EphemerisSource& s) {
        return interruptible_without_gil([&] { return sp::solve_static(s, copied, opts); });
    });
    // The lock is held again here, so the exception and its detail can be created. On success the
    // solution is moved into its Python object, which avoids copying the residual and influence
    // tables.
    if (!solved) throw static_solve_err(solved.error());
    return py::cast(std::move(*solved));
}

// A signature line, then `--` and a blank line, is the form CPython recognises as a text
// signature, so the marker has to follow the signature directly.
constexpr const char* kEpochDoc =
    "StaticEpoch(config, weights=None)\n--\n\n"
    "One receive epoch for a multi-epoch static positioning solve.";
// The `...` entries stand for defaults that are a tuple or enum members; their values are set by
// the `py::arg` list in `add_options`.
constexpr const char* kOptionsDoc =
    "StaticSolveOptions(initial_position_m=..., with_geodetic=False, robust=None, qzss_clock=..., "
    "troposphere_model=...)\n--\n\n"
    "Options for a multi-epoch static positioning solve.";
// The 800 in this text is written out by hand and has to be changed together with
// `kMaxStaticObservations`.
constexpr const char* kSolveDoc =
    "solve_static(source, epochs, options=None)\n--\n\n"
    "Solve one static receiver position from multiple pseudorange epochs.\n\n"
    "`source` is an `Sp3` or a `BroadcastEphemeris`; `epochs` a sequence of `StaticEpoch`.\n"
    "The position is shared by every epoch; each epoch keeps one receiver clock per clock\n"
    "system. Besides the solution the call solves again without each epoch, each satellite\n"
    "and each residual row (the influence tables), so its cost is that many solves more.\n"
    "The cost grows with the square of the observations (64 epochs of twelve satellites\n"
    "take about a minute), so epochs holding more than 800 observations in all raise\n"
    "`ValueError` naming `epochs`; a day of 30-s epochs is far beyond this solve. The solve runs without the interpreter lock, so\n"
    "other threads go on, and Ctrl-C stops it with KeyboardInterrupt. Failures raise\n"
    "`SolveError` or `SelectionUnsettledError` with a `detail` dict of family\n"
    "\"StaticSolveError\".";

// An epoch is read-only from Python: the constructor sets its values and the properties have no
// setters, so changing one means building a new `StaticEpoch`.
void add_epoch(py::module_& module) {
    using E = sp::StaticEpoch;
    auto cls = add_class<E>(module, "StaticEpoch", kEpochDoc, py::is_final());
    // Both parameters of `epoch_new` are plain `py::object`, so pybind11 accepts whatever type is
    // passed and the conversion errors come from `epoch_new`, with the argument's name.
    cls.def(py::init(&epoch_new), py::arg("config") = required_argument(), py::arg("weights") = py::none(),
            init_doc(cls).c_str());
    // The same count that `solve_static` adds up against its limit.
    cls.def_property_readonly(
        "measurement_count", [](const E& e) { return e.observations.size(); },
        "Number of pseudorange measurements in the epoch.");
    cls.def_property_readonly(
        "t_rx_j2000_s", [](const E& e) { return e.t_rx_j2000_s; },
        "Receive epoch, seconds since J2000 in the ephemeris time scale.");
    cls.def_property_readonly(
        "t_rx_second_of_day_s", [](const E& e) { return e.t_rx_second_of_day_s; },
        "GPS second of day for the receive epoch.");
    cls.def_property_readonly(
        "day_of_year", [](const E& e) { return e.day_of_year; }, "Fractional day of year for the receive epoch.");
    cls.def_property_readonly(
        "clock_initial_m", [](const E& e) { return e.clock_initial_m; },
        "Initial receiver clock range bias for this epoch, metres.");
    // Returns a fresh list, so editing it does not change the epoch. `None` means no weights were
    // given, which stays distinct from a list of ones.
    cls.def_property_readonly(
        "weights", [](const E& e) -> py::object { return e.weights ? py::object(float_list(*e.weights)) : py::none(); },
        "Optional row weight multipliers.");
    cls.def_property_readonly(
        "pseudorange_code", [](const E& e) { return pseudorange_code_member(e.pseudorange_code); },
        "Which pseudorange the epoch carries; the broadcast group delay applies to\n"
        "single-frequency code only.");
    cls.def("__repr__", [](const E& e) {
        return fmt::format("StaticEpoch(measurements={}, t_rx_j2000_s={})", e.observations.size(),
                           plain(e.t_rx_j2000_s));
    });
}

void add_options(py::module_& module) {
    using O = sp::StaticSolveOptions;
    auto cls = add_class<O>(module, "StaticSolveOptions", kOptionsDoc, py::is_final());
    // The defaults are built once, when the module is set up, so the two member helpers must
    // already work at that point. They then pass through `options_new` like values from a caller,
    // and the zero tuple is converted by the same triple check.
    cls.def(py::init(&options_new), py::arg("initial_position_m") = py::make_tuple(0.0, 0.0, 0.0),
            py::arg("with_geodetic") = false, py::arg("robust") = py::none(),
            py::arg("qzss_clock") = qzss_clock_member(spp::QzssClock::Gps),
            py::arg("troposphere_model") = troposphere_model_member(spp::TroposphereModel::Rtklib),
            init_doc(cls).c_str());
    // Comes back as a list even when a tuple was passed in, because the value is stored as three
    // doubles and not as the caller's object.
    cls.def_property_readonly(
        "initial_position_m",
        [](const O& o) { return float_list(o.initial_position_m); },
        "Initial shared receiver ECEF position, metres.");
    cls.def_property_readonly(
        "with_geodetic", [](const O& o) { return o.with_geodetic; },
        "Whether the solution includes geodetic coordinates.");
    // `py::cast` copies an lvalue, so the returned config is independent of the options object.
    cls.def_property_readonly(
        "robust", [](const O& o) -> py::object { return o.robust ? py::cast(*o.robust) : py::none(); },
        "Huber/IRLS config when static robust reweighting is enabled.");
    cls.def_property_readonly("qzss_clock", [](const O& o) { return qzss_clock_member(o.qzss_clock); });
    cls.def_property_readonly("troposphere_model",
                              [](const O& o) { return troposphere_model_member(o.troposphere_model); });
    cls.def("__repr__", [](const O& o) {
        // Each enum is printed by a two-way test: a value other than `Gps` or `Rtklib` takes the
        // second name. A new enumerator needs its own branch here, or it would print as an
        // existing one.
        return fmt::format(
            "StaticSolveOptions(initial_position_m={}, with_geodetic={}, qzss_clock={}, troposphere_model={})",
            position_debug(o.initial_position_m), plain(o.with_geodetic),
            o.qzss_clock == spp::QzssClock::Gps ? "Gps" : "Separate",
            o.troposphere_model == spp::TroposphereModel::Rtklib ? "Rtklib" : "SaastamoinenNiell");
    });
}

void add_covariance(py::module_& module) {
    using C = sp::StaticCovariance;
    auto cls = add_class<C>(module, "StaticCovariance", "State covariance for a static solution.", py::is_final());
    // Covariances come out of a solve, so Python gets the type for reading and `isinstance` checks
    // but cannot create one.
    no_constructor(cls);
    cls.def_property_readonly(
        "state_m2",
        [](const C& c) {
            // The row count is passed as the column count too, because a covariance is square:
            // five state parameters give a (5, 5) array. Each inner vector must therefore be as
            // long as the outer one.
            return marshal::scalar_rows_to_array2(std::span<const std::vector<double>>(c.state_m2), c.state_m2.size());
        },
        "Full state covariance in square metres.");
    cls.def_property_readonly(
        "position_ecef_m2", [](const C& c) { return mat3_array(c.position_ecef_m2); },
        "ECEF position covariance block in square metres.");
    cls.def_property_readonly(
        "position_enu_m2", [](const C& c) { return mat3_array(c.position_enu_m2); },
        "Local ENU position covariance block in square metres.");
    // The number of rows equals the number of state parameters, so the size is read from the
    // matrix itself.
    cls.def("__repr__", [](const C& c) { return fmt::format("StaticCovariance(parameters={})", c.state_m2.size()); });
}

void add_metadata(py::module_& module) {
    using M = sp::StaticSolutionMetadata;
    auto cls = add_class<M>(module, "StaticSolutionMetadata", "Iteration and redundancy metadata for a static solution.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "status", [](const M& m) { return utf8_str(spp::termination_status_label(m.status)); },
        "Stable termination status label.");
    cls.def_property_readonly(
        "converged", [](const M& m) { return m.converged; },
        "Whether the final solve reached a convergence criterion.");
    cls.def_property_readonly(
        "iterations", [](const M& m) { return m.iterations; }, "Number of accepted trust-region iterations.");
    cls.def_property_readonly(
        "outer_iterations", [](const M& m) { return m.outer_iterations; }, "Number of robust outer iterations.");
    cls.def_property_readonly(
        "used_measurements", [](const M& m) { return m.used_measurements; },
        "Number of measurements used by the final solve.");
    cls.def_property_readonly(
        "n_parameters", [](const M& m) { return m.n_parameters; }, "Number of fitted state parameters.");
    cls.def_property_readonly(
        "redundancy", [](const M& m) { return m.redundancy; }, "Degrees of freedom.");
    cls.def_property_readonly(
        "ut1_degraded", [](const M& m) { return degrade_label(m.ut1_degraded); },
        "\"before_coverage\" or \"after_coverage\" for the UT1 departure a permissive UT1 policy\n"
        "accepted; `None` when every UT1 read was inside the table.");
    // `None` stands for a solve that recorded no robust scale, so it cannot be mistaken for a
    // scale of zero.
    cls.def_property_readonly(
        "final_robust_scale_m", [](const M& m) { return optional_float(m.final_robust_scale_m); },
        "Final MAD robust scale, metres, when robust reweighting ran.");
    cls.def("__repr__", [](const M& m) {
        return fmt::format("StaticSolutionMetadata(iterations={}, converged={}, redundancy={})", m.iterations,
                           plain(m.converged), m.redundancy);
    });
}

// The list properties below convert the whole table anew on each read. Python code that loops over
// rows should read the property once and keep the list. Rows are plain tuples that callers unpack
// by position, so column order is part of the interface and new columns would break existing
// unpacking.
void add_solution(py::module_& module) {
    using S = sp::StaticSolution;
    auto cls = add_class<S>(module, "StaticSolution", "Multi-epoch static receiver solution.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position", [](const S& s) { return marshal::np_array(std::span<const double>(s.position)); },
        "ECEF receiver position as a numpy `(3,)` array, metres.");
    cls.def_property_readonly("x_m", [](const S& s) { return s.position[0]; }, "ECEF X coordinate, metres.");
    cls.def_property_readonly("y_m", [](const S& s) { return s.position[1]; }, "ECEF Y coordinate, metres.");
    cls.def_property_readonly("z_m", [](const S& s) { return s.position[2]; }, "ECEF Z coordinate, metres.");
    cls.def_property_readonly(
        "geodetic",
        [](const S& s) -> py::object {
            if (!s.geodetic) return py::none();
            // Filled by position, so the order must stay latitude, longitude, height, with both
            // angles in radians.
            return py::cast(PyWgs84Geodetic{s.geodetic->lat_rad, s.geodetic->lon_rad, s.geodetic->height_m});
        },
        "Geodetic solution if requested.");
    cls.def_property_readonly(
        "per_epoch_clock",
        [](const S& s) {
            // One entry per clock, not per epoch: an epoch with two clock systems gives two rows
            // with the same `epoch_index`. The index is therefore part of the row and cannot be
            // taken from the list position.
            py::list out(s.per_epoch_clock.size());
            for (std::size_t k = 0; k < s.per_epoch_clock.size(); ++k) {
                const auto& c = s.per_epoch_clock[k];
                out[k] = py::make_tuple(c.epoch_index, gnss_system_to_py(c.system), c.clock_s);
            }
            return out;
        },
        "Epoch-local receiver clocks as `(epoch_index, system, clock_s)`.");
    cls.def_property_readonly(
        "covariance", [](const S& s) { return s.covariance; }, "State and position covariance blocks.");
    cls.def_property_readonly(
        "residuals_m",
        [](const S& s) {
            // A flat table over the whole batch; `epoch_index` and the satellite token together
            // tell which observation a row belongs to.
            py::list out(s.residuals.size());
            for (std::size_t k = 0; k < s.residuals.size(); ++k) {
                const auto& r = s.residuals[k];
                out[k] = py::make_tuple(r.epoch_index, utf8_str(r.satellite.token()), r.residual_m, r.base_weight,
                                        r.effective_weight, r.robust_weight_ratio);
            }
            return out;
        },
        "Post-fit residual rows as `(epoch_index, satellite, residual_m, base_weight, effective_weight, "
        "robust_weight_ratio)`.");
    // A member function of the core solution, so it can be bound directly, while the data members
    // around it go through lambdas.
    cls.def_property_readonly("residual_rms_m", &S::residual_rms_m, "Residual RMS in metres.");
    cls.def_property_readonly(
        "used_sats",
        [](const S& s) {
            // The outer position is the epoch. An epoch with no used satellites still contributes
            // an empty inner list, which keeps the later epochs at their own index.
            py::list out(s.used_sats.size());
            for (std::size_t k = 0; k < s.used_sats.size(); ++k) {
                py::list epoch(s.used_sats[k].size());
                for (std::size_t j = 0; j < s.used_sats[k].size(); ++j) epoch[j] = utf8_str(s.used_sats[k][j].token());
                out[k] = epoch;
            }
            return out;
        },
        "Used satellites by epoch, in solver row order.");
    cls.def_property_readonly(
        "rejected_sats",
        [](const S& s) {
            // Outer list by epoch, as in `used_sats`, so the same index reads both properties for
            // one epoch.
            py::list out(s.rejected_sats.size());
            for (std::size_t k = 0; k < s.rejected_sats.size(); ++k) out[k] = rejected_rows(s.rejected_sats[k]);
            return out;
        },
        "Rejected satellites by epoch as `(satellite, reason)` rows; an ionosphere-corrected\n"
        "epoch excludes a satellite it has no carrier frequency for with\n"
        "`IonosphereCarrierUnresolved` and keeps its other satellites.");
    cls.def_property_readonly(
        "rejected_sats_with_details",
        [](const S& s) {
            // Walks the same `rejected_sats` data as the property above and differs just in the
            // row builder, so both properties have the same number of epochs.
            py::list out(s.rejected_sats.size());
            for (std::size_t k = 0; k < s.rejected_sats.size(); ++k) {
                out[k] = rejected_rows_with_details(s.rejected_sats[k]);
            }
            return out;
        },
        "Rejected satellites by epoch with SSR orbit and clock correction sizes.");
    cls.def_property_readonly(
        "per_epoch_influence",
        [](const S& s) {
            py::list out(s.per_epoch_influence.size());
            for (std::size_t k = 0; k < s.per_epoch_influence.size(); ++k) {
                const auto& r = s.per_epoch_influence[k];
                // The four shared columns sit in the middle of the row: epoch index and count
                // before them, the smallest robust weight ratio after, seven columns in all.
                const auto c = influence_columns(r.result);
                out[k] = py::make_tuple(r.epoch_index, r.measurement_count, c[0], c[1], c[2], c[3],
                                        r.min_robust_weight_ratio);
            }
            return out;
        },
        "Leave-one-epoch diagnostics as tuple rows.");
    cls.def_property_readonly(
        "per_satellite_influence",
        [](const S& s) {
            py::list out(s.per_satellite_influence.size());
            for (std::size_t k = 0; k < s.per_satellite_influence.size(); ++k) {
                const auto& r = s.per_satellite_influence[k];
                const auto c = influence_columns(r.result);
                // Ten columns: epoch and satellite, the four shared ones, then the residual and
                // weights of the observation that was left out.
                out[k] = py::make_tuple(r.epoch_index, utf8_str(r.satellite.token()), c[0], c[1], c[2], c[3],
                                        r.residual_m, r.base_weight, r.effective_weight, r.robust_weight_ratio);
            }
            return out;
        },
        "Leave-one-satellite diagnostics as tuple rows.");
    cls.def_property_readonly(
        "per_satellite_batch_influence",
        [](const S& s) {
            py::list out(s.per_satellite_batch_influence.size());
            for (std::size_t k = 0; k < s.per_satellite_batch_influence.size(); ++k) {
                const auto& r = s.per_satellite_batch_influence[k];
                const auto c = influence_columns(r.result);
                // Seven columns like the per-epoch table, but keyed by satellite token, since here
                // a satellite is left out of the whole batch and no single epoch index applies.
                out[k] = py::make_tuple(utf8_str(r.satellite.token()), r.measurement_count, c[0], c[1], c[2], c[3],
                                        r.min_robust_weight_ratio);
            }
            return out;
        },
        "Leave-one-satellite-across-batch diagnostics as tuple rows.");
    cls.def_property_readonly(
        "geometry_quality", [](const S& s) { return geometry_quality_to_py(s.geometry_quality); },
        "Geometry observability and covariance-validation diagnostics.");
    cls.def_property_readonly(
        "metadata", [](const S& s) { return s.metadata; }, "Iteration and redundancy metadata.");
    cls.def("__repr__", [](const S& s) {
        // Three decimals print the position to the millimetre; the epoch count is the outer size
        // of `used_sats`.
        return fmt::format("StaticSolution(position=[{:.3f}, {:.3f}, {:.3f}], epochs={})", s.position[0],
                           s.position[1], s.position[2], s.used_sats.size());
    });
}

}  // namespace

void register_static_positioning(py::module_& module) {
    // The record types are registered before `solve_static`, so the classes its result needs,
    // including the nested covariance and metadata, are known to pybind11 before the function can
    // be called.
    add_epoch(module);
    add_options(module);
    add_covariance(module);
    add_metadata(module);
    add_solution(module);
    // The placeholder defaults let a call without `source` or `epochs` reach `solve_static`, where
    // `require_argument` checks them by name before other work starts.
    add_function(module, "solve_static", &solve_static, kSolveDoc, py::arg("source") = required_argument(),
                 py::arg("epochs") = required_argument(), py::arg("options") = py::none());
}

}  // namespace veldrian::bind
