// Conversions shared by the RTK arc binding files and the bindings that
// build arcs from observation files.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interrupt/freed_aside.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "rtk/cycle_slip.hpp"
#include "rtk_filter/arc/static_arc.hpp"

namespace veldrian::bind {

// An arc's epochs are core values, and hundreds of thousands of them take a
// second or more to free: Ctrl-C during their conversion frees them aside.
template <>
inline constexpr bool kFreedAsideOnSignal<veldrian_core::rtk_filter::arc::RtkArcEpoch> = true;

}  // namespace veldrian::bind

namespace veldrian::bind::rtk {

namespace py = pybind11;
namespace core_arc = veldrian_core::rtk_filter::arc;

// "error", "drop_satellite" or "split_arc", exactly; any other str is a
// ValueError quoting it, anything else the argument error for `name`.
veldrian_core::rtk::CycleSlipPolicy extract_cycle_slip_policy(py::handle obj, const char* name);

// A dict of satellite id to three floats; of str to str.
core_arc::PositionMap positions_arg(py::handle obj, const char* name);
std::map<std::string, std::string> texts_arg(py::handle obj, const char* name);

// A copy of every epoch of a sequence of RtkArcEpoch.
std::vector<core_arc::RtkArcEpoch> arc_epochs_arg(py::handle obj, const char* name);

// `solve(epochs)` without the lock, stopping at Ctrl-C, and the epochs freed
// there too: days of epochs take a while to free, and the call looks for
// Ctrl-C the last time after that. An abandoned solve's epochs are freed
// aside, so that the KeyboardInterrupt does not wait for them.
template <typename Solve>
auto solve_arc_epochs(std::vector<core_arc::RtkArcEpoch>&& epochs, Solve&& solve) {
    struct Freed {
        std::vector<core_arc::RtkArcEpoch>& epochs;
        ~Freed() { std::vector<core_arc::RtkArcEpoch>().swap(epochs); }
    };
    return interruptible_without_gil([&] {
        const Freed freed{epochs};
        const veldrian_core::interrupt::FreedAsideIfAbandoned aside(epochs);
        return solve(epochs);
    });
}

// A complete static configuration from loose parts: automatic references,
// the RtkArcUpdateOptions defaults for absent update options, the
// RtkArcPreprocessing defaults for absent preprocessing, and option defaults
// for absent option objects. Cannot fail.
core_arc::RtkStaticArcConfig static_arc_config_from_parts(
    const veldrian_core::rtk_filter::Vec3& base, const veldrian_core::rtk_filter::Vec3& initial_baseline_m, std::map<std::string, double> wavelengths_m,
    std::map<std::string, double> offsets_m, const veldrian_core::rtk_filter::model::RtkMeasurementModel& model,
    py::handle update_options, py::handle preprocessing, py::handle float_options, py::handle fixed_options,
    py::handle residual_options, double baseline_prior_sigma_m, double ambiguity_prior_sigma_m);

// A new RtkStaticArcSolution; `unresolved_carriers` None for an arc given
// directly, the list of an observation-file arc builder otherwise.
py::object static_solution_to_py(core_arc::RtkStaticArcSolution solution, py::object unresolved_carriers);

// New Python objects of the arc results.
py::list str_list(const std::vector<std::string>& values);
py::dict str_map(const std::map<std::string, std::string>& values);
// (epoch index, constellation letter, reference id) tuples.
py::list reference_changes_to_py(const std::vector<core_arc::ReferenceChange>& changes);
inline constexpr const char* kReferenceChangesDoc =
    "(epoch index, constellation letter, the reference's single-difference ambiguity id) of every reference "
    "that took over from another where it left or slipped, in epoch order; `references` holds the first.";
inline constexpr const char* kSatelliteReferenceChangesDoc =
    "(epoch index, constellation letter, reference satellite id) of every reference that took over from another "
    "where it left, in epoch order; `references` holds the first. From there on a later reference's ids end "
    "in \"@ref\" and the index of the wide-lane arc's epoch where it took over.";
py::list split_arcs_to_py(const std::vector<veldrian_core::rtk::CycleSlipSplitArc>& arcs);
// The optional members both arc epoch classes hand out: None, or the
// velocity as [x, y, z] and the exact epoch as an ExactEpoch.
py::object optional_velocity(const std::optional<std::array<double, 3>>& value);
py::object optional_exact_epoch(const std::optional<veldrian_core::astro::time::exact::ExactEpoch>& value);

// Entries in their registration order: the inputs, the sequential results
// and solve, then the static configuration, solution and solve.
void register_arc(py::module_& module);
void register_arc_results(py::module_& module);
void register_arc_static(py::module_& module);
// The dual-frequency inputs, the wide-lane and the ionosphere-free stages.
void register_wide_lane(py::module_& module);
void register_dual_inputs(py::module_& module);

}  // namespace veldrian::bind::rtk
