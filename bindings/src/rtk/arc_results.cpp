// The sequential RTK arc solve and its read-only results. Every attribute
// read builds new Python objects from a copy of the held value.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "geometry/geometry_quality.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "rtk/arc.hpp"
#include "rtk/spelling.hpp"
#include "rtk/enums.hpp"
#include "rtk_filter/arc/solve.hpp"
#include "rtk/types.hpp"
#include "rtk/error_detail_arc.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace rtk_prep = veldrian_core::rtk;
namespace filter = veldrian_core::rtk_filter;
using Search = filter::search::IntegerSearchMeta;
using Residual = filter::float_baseline::FloatResidual;
using EpochSolution = core_arc::RtkArcEpochSolution;
using SplitArc = rtk_prep::CycleSlipSplitArc;
using State = filter::state::FilterState;
using Solution = core_arc::RtkArcSolution;

// Builds a plain Python list of floats in the vector's order; an empty vector gives an empty list.
// Both the epoch covariance and the flat matrices of the filter state and the solution go through
// here, so their row-major order reaches Python unchanged.
py::list float_list(const std::vector<double>& values) {
    // The list is created at its final length with unset slots, so the loop has to fill every
    // index before the list is handed out. Appending to a list made this way would leave the unset
    // slots in front.
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::float_(values[i]);
    return out;
}

// Lays the rows end to end, so element (r, c) lands at index 3 * r + c: m[1][2] becomes entry 5
// and m[2][0] entry 6. The array getter and the list getter of the float covariance both depend on
// this order.
std::vector<double> flat3(const std::array<std::array<double, 3>, 3>& m) {
    std::vector<double> out;
    // Nine is 3 rows of 3, so the three inserts below fill one allocation.
    out.reserve(9);
    for (const auto& row : m) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// An epoch's float covariance row-major, or nothing where it states none.
std::vector<double> flat_float_covariance(const EpochSolution& e) {
    // An empty vector stands for a missing covariance, which keeps it apart from a matrix of
    // zeros, whose length would be nine. Both covariance getters call this, so they agree on when
    // there is none: one shows shape (0, 0), the other an empty list.
    return e.float_baseline_covariance_m2 ? flat3(*e.float_baseline_covariance_m2) : std::vector<double>();
}

// Binds the search record that an epoch's `search` attribute hands out. Its getters read stored
// fields or pass them to a converter; no statistic, such as the ratio, is worked out here.
void register_search(py::module_& m) {
    auto cls = add_class<Search>(m, "RtkArcIntegerSearch", "LAMBDA integer-search diagnostics for one RTK arc epoch.");
    no_constructor(cls);
    cls.def_property_readonly(
        "integer_status",
        [](const Search& s) { return integer_status_to_py(s.status); },
        "FIXED or NOT_FIXED.");
    // Hands the whole record to the converter, not a single field as the neighbouring getters do,
    // because that is what integer_rejection_to_py takes.
    cls.def_property_readonly("integer_rejection", [](const Search& s) { return integer_rejection_to_py(s); },
                              kIntegerRejectionDoc);
    cls.def_property_readonly("integer_method", [](const Search& s) { return utf8_str(s.method); },
                              "Name of the search method.");
    cls.def_property_readonly("integer_candidates", [](const Search& s) { return s.candidates; },
                              "Number of candidates the search reported.");
    // The ratio and the two scores may each be absent, and each is tested on its own, so one can
    // be None while another holds a number.
    cls.def_property_readonly("integer_ratio", [](const Search& s) { return optional_float(s.ratio); },
                              "Ratio-test value, or None.");
    cls.def_property_readonly("integer_best_score", [](const Search& s) { return optional_float(s.best_score); },
                              "Best candidate's score, or None.");
    cls.def_property_readonly(
        "integer_second_best_score", [](const Search& s) { return optional_float(s.second_best_score); },
        "Second-best candidate's score, or None.");
    // Only two spellings exist here: any status other than Fixed prints as NotFixed, so a status
    // added to the enum would print that way too until this choice is extended. A fixed search
    // with 2 candidates reads RtkArcIntegerSearch(integer_status=Fixed, integer_candidates=2).
    cls.def("__repr__", [](const Search& s) {
        return fmt::format("RtkArcIntegerSearch(integer_status={}, integer_candidates={})",
                           s.status == filter::search::IntegerStatus::Fixed ? "Fixed" : "NotFixed", s.candidates);
    });
}

// Binds one residual row, as found in the `residuals` list of an epoch. Values and sigmas are
// passed on as stored, in metres.
void register_residual(py::module_& m) {
    auto cls = add_class<Residual>(m, "RtkArcResidual", "One public residual row at an RTK arc epoch's reported solution.");
    no_constructor(cls);
    cls.def_property_readonly("satellite_id", [](const Residual& r) { return utf8_str(r.satellite_id); },
                              "The non-reference satellite of the row.");
    cls.def_property_readonly("reference_satellite_id", [](const Residual& r) { return utf8_str(r.reference_satellite_id); },
                              "The reference satellite of the row.");
    // The id is a small wrapper type in the core, unlike the two satellite ids, so its text member
    // is what gets converted.
    cls.def_property_readonly("ambiguity_id", [](const Residual& r) { return utf8_str(r.ambiguity_id.text); },
                              "The ambiguity id of the row.");
    cls.def_property_readonly("epoch_index", [](const Residual& r) { return r.epoch_index; }, "Epoch index of the row.");
    cls.def_property_readonly("code_m", [](const Residual& r) { return r.code_m; },
                              "Code double-difference residual, metres.");
    cls.def_property_readonly("phase_m", [](const Residual& r) { return r.phase_m; },
                              "Carrier double-difference residual, metres.");
    cls.def_property_readonly("code_sigma_m", [](const Residual& r) { return r.code_sigma_m; },
                              "Code residual sigma, metres.");
    cls.def_property_readonly("phase_sigma_m", [](const Residual& r) { return r.phase_sigma_m; },
                              "Carrier residual sigma, metres.");
    // Read from its own field, not divided here from code_m and code_sigma_m; the same holds for
    // the phase value below. A change to how sigmas are formed therefore belongs in the core, not
    // in this binding.
    cls.def_property_readonly("code_normalized", [](const Residual& r) { return r.code_normalized; },
                              "Code residual over its sigma.");
    cls.def_property_readonly("phase_normalized", [](const Residual& r) { return r.phase_normalized; },
                              "Carrier residual over its sigma.");
    // Names the row by its satellite pair only; the epoch index and the numbers are left out, so
    // rows of the same pair from different epochs print alike.
    cls.def("__repr__", [](const Residual& r) {
        return fmt::format("RtkArcResidual(satellite_id={}, reference_satellite_id={})", debug_text(r.satellite_id),
                           debug_text(r.reference_satellite_id));
    });
}

// Binds the per-epoch result. Nested values (search, residuals, geometry quality) are turned into
// Python objects inside the getters, at read time, so their own classes have to be registered by
// the time an attribute is read, not before this function runs.
void register_epoch_solution(py::module_& m) {
    auto cls = add_class<EpochSolution>(m, "RtkArcEpochSolution",
                                        "One epoch's reported baseline/ambiguity solution from the RTK arc driver.");
    no_constructor(cls);
    // The baseline is offered twice from one field, as an array here and as a list under the name
    // ending in _m; the float baseline below follows the same pattern. A change to one getter of a
    // pair needs the same change in the other.
    cls.def_property_readonly("reported_baseline", [](const EpochSolution& e) { return vec3_array(e.reported_baseline_m); },
                              "Reported baseline, metres, as an array (3,).");
    cls.def_property_readonly("reported_baseline_m", [](const EpochSolution& e) { return vec3_list(e.reported_baseline_m); },
                              "Reported baseline, metres, as a list.");
    cls.def_property_readonly("float_baseline", [](const EpochSolution& e) { return vec3_array(e.float_baseline_m); },
                              "Float baseline, metres, as an array (3,).");
    cls.def_property_readonly("float_baseline_m", [](const EpochSolution& e) { return vec3_list(e.float_baseline_m); },
                              "Float baseline, metres, as a list.");
    cls.def_property_readonly(
        "float_baseline_covariance",
        [](const EpochSolution& e) { return flat_square_to_array(flat_float_covariance(e)); },
        "Covariance of `float_baseline`, square metres, as an array (3, 3); shape (0, 0) where the epoch's "
        "information could not be inverted or its update failed. The filter's own at this epoch, scaled up where "
        "the residuals show its sigmas optimistic, and what the atmosphere between the receivers leaves in the "
        "float and no residual shows: for a baseline free to move, each path's delay through this epoch's "
        "geometry, the ionosphere twice over as the float ambiguities hold it; for one held still (no process "
        "noise), what it leaves in any float however long the arc, and the same delays, each scaled by the "
        "share its satellite's track has not yet averaged. The last epoch's is the baseline block of "
        "`RtkArcSolution.measurement_covariance`.");
    cls.def_property_readonly(
        "float_baseline_covariance_m2",
        [](const EpochSolution& e) { return float_list(flat_float_covariance(e)); },
        "The same covariance, row-major, as a list of nine; empty where there is none.");
    cls.def_property_readonly("integer_fixed", [](const EpochSolution& e) { return e.integer_fixed; },
                              "The update's integer-fixed flag.");
    cls.def_property_readonly("integer_ratio", [](const EpochSolution& e) { return e.integer_ratio; },
                              "The update's integer ratio.");
    // Search(*e.search) makes a temporary that the cast moves into a new Python object, so the
    // diagnostics stay valid after the epoch object is gone. The optional is tested first because
    // dereferencing an empty one is undefined.
    cls.def_property_readonly(
        "search", [](const EpochSolution& e) -> py::object { return e.search ? py::cast(Search(*e.search)) : py::none(); },
        "Integer-search diagnostics, or None when no search ran; an epoch that stops being fixed without a "
        "search has one all the same, NOT_FIXED, with \"held fix released: ...\" and why in `integer_rejection`.");
    cls.def_property_readonly("newly_fixed", [](const EpochSolution& e) { return str_list(e.newly_fixed); },
                              "Ambiguity ids newly fixed at this epoch.");
    cls.def_property_readonly("fixed_ids", [](const EpochSolution& e) { return str_list(e.fixed_ids); },
                              "Single-difference ambiguity ids reported fixed.");
    cls.def_property_readonly(
        "fixed_double_difference_ids", [](const EpochSolution& e) { return str_list(e.fixed_double_difference_ids); },
        "One double-difference id per newly fixed id.");
    cls.def_property_readonly("used_satellite_ids", [](const EpochSolution& e) { return str_list(e.used_satellite_ids); },
                              "The epoch's satellites common to both receivers with positions.");
    cls.def_property_readonly("code_outliers", [](const EpochSolution& e) { return str_list(e.code_outliers); },
                              "Satellites whose code this epoch's screen left out.");
    cls.def_property_readonly("phase_outliers", [](const EpochSolution& e) { return str_list(e.phase_outliers); },
                              "Satellites whose phase this epoch's screen left out, off by less than a slip.");
    cls.def_property_readonly("phase_slips", [](const EpochSolution& e) { return str_list(e.phase_slips); },
                              "Satellites whose phase this epoch's screen found slipped; each continues under a new "
                              "ambiguity id.");
    // Pairs are returned as a list of tuples, not as a dict, which keeps the stored order and
    // would keep a repeated id as well. Callers who want lookup by id can pass the list to dict().
    cls.def_property_readonly(
        "sd_ambiguities_m",
        [](const EpochSolution& e) {
            // Sized up front like the other lists, with one tuple per pair; an epoch without
            // ambiguities in view gives an empty list.
            py::list out(e.sd_ambiguities_m.size());
            for (std::size_t i = 0; i < e.sd_ambiguities_m.size(); ++i) {
                out[i] = py::make_tuple(utf8_str(e.sd_ambiguities_m[i].first), e.sd_ambiguities_m[i].second);
            }
            return out;
        },
        "(single-difference ambiguity id, value in metres) pairs of the ambiguities in view: those the filter "
        "carries at this epoch.");
    cls.def_property_readonly("residuals", [](const EpochSolution& e) { return owned_copies(e.residuals); },
                              "Residual rows of the reported solution.");
    cls.def_property_readonly("geometry_quality",
                              [](const EpochSolution& e) { return geometry_quality_to_py(e.geometry_quality); },
                              "Geometry quality of the epoch's solution.");
    cls.def("__repr__", [](const EpochSolution& e) {
        return fmt::format("RtkArcEpochSolution(reported_baseline={}, integer_fixed={})", vec4(e.reported_baseline_m),
                           plain(e.integer_fixed));
    });
}

// Binds one segment of a satellite's track that carries its own ambiguity id. The same satellite
// can appear in several segments, so the ambiguity id, not the satellite, tells them apart.
void register_split_arc(py::module_& m) {
    auto cls = add_class<SplitArc>(
        m, "CycleSlipSplitArc",
        "Split-arc metadata produced by cycle-slip preprocessing under the\n`\"split_arc\"` policy.");
    no_constructor(cls);
    cls.def_property_readonly("satellite_id", [](const SplitArc& a) { return utf8_str(a.satellite_id); }, "The satellite.");
    cls.def_property_readonly("ambiguity_id", [](const SplitArc& a) { return utf8_str(a.ambiguity_id); },
                              "The new ambiguity id of the segment.");
    cls.def_property_readonly("start_epoch_index", [](const SplitArc& a) { return a.start_epoch_index; },
                              "First epoch holding this id.");
    cls.def_property_readonly("end_epoch_index", [](const SplitArc& a) { return a.end_epoch_index; },
                              "Last epoch holding this id (inclusive).");
    // Read from its own field and not derived from the two indices. Since the end index is
    // inclusive, a segment from epoch 4 to epoch 9 spans 9 - 4 + 1 = 6 indices.
    cls.def_property_readonly("n_epochs", [](const SplitArc& a) { return a.n_epochs; }, "Epochs holding this id.");
    // The enum goes through the core's own text function, so Python sees a string and this file
    // keeps no second table of names to update.
    cls.def_property_readonly("receiver", [](const SplitArc& a) { return utf8_str(rtk_prep::cycle_slip_receiver_text(a.receiver)); },
                              "\"base\" or \"rover\".");
    cls.def("__repr__", [](const SplitArc& a) {
        return fmt::format("CycleSlipSplitArc(satellite_id={}, ambiguity_id={}, start_epoch_index={}, end_epoch_index={})",
                           debug_text(a.satellite_id), debug_text(a.ambiguity_id), a.start_epoch_index,
                           a.end_epoch_index);
    });
}

// Binds a snapshot of the filter state. The ids and the ambiguity estimates are parallel lists:
// entry i of one belongs to entry i of the other, so neither getter may sort or filter on its own.
void register_state(py::module_& m) {
    auto cls = add_class<State>(m, "RtkFilterState", "The carried sequential filter state after the last RTK arc epoch.");
    no_constructor(cls);
    cls.def_property_readonly("version", [](const State& s) { return s.version; }, "Filter state version.");
    cls.def_property_readonly("baseline", [](const State& s) { return vec3_array(s.baseline_m); },
                              "Baseline estimate, metres, as an array (3,).");
    cls.def_property_readonly("baseline_m", [](const State& s) { return vec3_list(s.baseline_m); },
                              "Baseline estimate, metres, as a list.");
    cls.def_property_readonly("sd_ambiguity_ids", [](const State& s) { return str_list(s.sd_ambiguity_ids); },
                              "Ambiguity ids in state order.");
    cls.def_property_readonly("sd_ambiguities_m", [](const State& s) { return float_list(s.sd_ambiguities_m); },
                              "One estimate per ambiguity id, metres.");
    // Only the flat form exists on this class, so a caller recovers the side as the square root of
    // the length: 25 entries make a 5 by 5 matrix, with element (r, c) at 5 * r + c.
    cls.def_property_readonly("information", [](const State& s) { return float_list(s.information); },
                              "Information matrix, row-major, 1/m^2.");
    // These are the references held in the filter state itself. The solution has an attribute of
    // the same name that describes the first epoch, so the two can differ once a reference has
    // changed during the arc.
    cls.def_property_readonly("references", [](const State& s) { return str_map(s.references); },
                              "Constellation letter -> reference ambiguity id.");
    cls.def_property_readonly("epoch_count", [](const State& s) { return s.epoch_count; }, "Epochs folded in.");
    cls.def_property_readonly("ambiguity_prior_sigma_m", [](const State& s) { return s.ambiguity_prior_sigma_m; },
                              "Prior sigma of a newly added ambiguity, metres.");
    cls.def_property_readonly(
        "fixed_cycles",
        [](const State& s) {
            // Built by hand so the keys go through utf8_str like every other id in this file, and
            // the values arrive as Python integers. With nothing held fixed the dict is empty, not
            // None.
            py::dict out;
            for (const auto& [id, cycles] : s.fixed_cycles) out[utf8_str(id)] = py::int_(cycles);
            return out;
        },
        "Ambiguity id -> integer held fixed, cycles.");
    cls.def_property_readonly(
        "fixed_m",
        [](const State& s) {
            // Filled from the state's own map of metre values, not computed from fixed_cycles and
            // a wavelength. Both dicts use ambiguity ids as keys, so a caller can look up the same
            // id in each.
            py::dict out;
            for (const auto& [id, value] : s.fixed_m) out[utf8_str(id)] = py::float_(value);
            return out;
        },
        "Ambiguity id -> fixed value, metres.");
    // Prints how many ambiguity ids there are, not the ids themselves, which keeps the text short
    // for a large state.
    cls.def("__repr__", [](const State& s) {
        return fmt::format("RtkFilterState(sd_ambiguity_ids={}, epoch_count={})", s.sd_ambiguity_ids.size(),
                           s.epoch_count);
    });
}

// Binds the object that solve_rtk_arc returns. It owns the complete C++ result, and its getters
// convert parts of it on demand, so the cost of conversion falls on each read and not on the
// solve.
void register_solution(py::module_& m) {
    auto cls = add_class<Solution>(m, "RtkArcSolution", "Full sequential RTK arc solution.");
    no_constructor(cls);
    // Each read copies every epoch along with its residual rows, so Python loops should fetch the
    // list once. Indexing s.epochs[i] inside a loop over 1000 epochs would copy 1000 * 1000 epoch
    // objects.
    cls.def_property_readonly("epochs", [](const Solution& s) { return owned_copies(s.epochs); },
                              "One solution per processed epoch, in arc order.");
    cls.def_property_readonly("references", [](const Solution& s) { return str_map(s.references); },
                              "Constellation letter -> the reference's single-difference ambiguity id at the first epoch.");
    cls.def_property_readonly("reference_changes", [](const Solution& s) { return reference_changes_to_py(s.reference_changes); },
                              kReferenceChangesDoc);
    // The explicit State copy is moved into the Python object, which therefore does not point into
    // this solution and can outlive it.
    cls.def_property_readonly("final_state", [](const Solution& s) { return py::cast(State(s.final_state)); },
                              "The filter state after the last epoch, with the ambiguities still in view.");
    cls.def_property_readonly("dropped_sats", [](const Solution& s) { return str_list(s.dropped_sats); },
                              "Satellites dropped by cycle-slip preprocessing.");
    cls.def_property_readonly("elevation_masked_sats", [](const Solution& s) { return str_list(s.elevation_masked_sats); },
                              "Satellites masked at any epoch.");
    cls.def_property_readonly("split_cycle_slip_arcs", [](const Solution& s) { return split_arcs_to_py(s.split_cycle_slip_arcs); },
                              "Segments created by the split-arc policy.");
    cls.def_property_readonly("measurement_covariance", [](const Solution& s) { return float_list(s.measurement_covariance); },
                              "Covariance of the final state, row-major, m^2; empty when singular. The final state is "
                              "the last epoch's float, and this says what that epoch said of it: the inverse of the "
                              "final information, scaled as the epoch scaled its float's, with the epoch's "
                              "atmosphere in the baseline block (`RtkArcEpochSolution.float_baseline_covariance`). "
                              "Where the last epoch stated none, the inverse of the information, and for a baseline "
                              "held still (no process noise) what the atmosphere leaves in any float of it.");
    // Reads the same vector as the list getter above. The helper gets no dimension, so the side
    // comes from the length alone: 36 entries give shape (6, 6) and none give (0, 0). The vector
    // must therefore hold a full square, not a packed triangle.
    cls.def_property_readonly("measurement_covariance_matrix",
                              [](const Solution& s) { return flat_square_to_array(s.measurement_covariance); },
                              "The covariance as a square array; shape (0, 0) when singular.");
    // Both numbers are counts: references is the number of constellations with a reference at the
    // first epoch, not the map itself.
    cls.def("__repr__", [](const Solution& s) {
        return fmt::format("RtkArcSolution(references={}, epochs={})", s.references.size(), s.epochs.size());
    });
}

// Converts both arguments to C++ values, runs the core solver and turns its outcome into either a
// Python exception or one solution object. The order of checks decides which problem is reported
// first: epochs are checked and converted before config is looked at, so bad epochs win over a
// missing config.
py::object solve_rtk_arc(py::object epochs, py::object config) {
    require_argument(epochs, "epochs");
    auto arc_epochs = arc_epochs_arg(epochs, "epochs");
    require_argument(config, "config");
    // The lambda returns a reference into the Python-held config, but plain auto drops references,
    // so c is a local value. Changing the Python object later does not reach it, and the solve
    // below can capture it by reference because c lives until this function returns.
    auto c = arg_convert("config", [&]() -> const core_arc::RtkArcConfig& {
        return value_from_py<core_arc::RtkArcConfig>(config, "RtkArcConfig");
    });
    // The epochs are moved in, so arc_epochs must not be used afterwards. Inside the lambda the
    // name epochs means the converted C++ epochs and hides the Python argument of the same name,
    // so the solve works on no Python object.
    auto solved = solve_arc_epochs(std::move(arc_epochs), [&](auto& epochs) {
        // Has to come before the solve: it takes the epochs by mutable reference together with the
        // configured reference, so that satellite ids agree in spelling when the solver compares
        // them.
        one_spelling_per_satellite(epochs, c.reference);
        return core_arc::solve_rtk_arc(epochs, c);
    });
    // A failure is carried back as a value and becomes an exception only here, after
    // solve_arc_epochs has returned. The caller gets no partial arc: epochs solved before the
    // failing one are not returned. This test must also precede the dereference below.
    if (!solved) throw rtk_arc_error(std::move(solved.error()));
    // Moving hands the epoch list and matrices to the Python object without copying them, which
    // matters for long arcs.
    return py::cast(std::move(*solved));
}

}  // namespace

// This and the three converters below sit outside the unnamed namespace, so other binding sources
// can link to them. The getters above already call them, so their declarations come from an
// included header and must change together with these definitions.
py::list str_list(const std::vector<std::string>& values) {
    py::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = utf8_str(values[i]);
    return out;
}

// std::map iterates in key order and a Python dict keeps insertion order, so the result is sorted
// by key: entries for R, E and G come out as E, G, R.
py::dict str_map(const std::map<std::string, std::string>& values) {
    py::dict out;
    for (const auto& [key, value] : values) out[utf8_str(key)] = utf8_str(value);
    return out;
}

// SplitArc is an alias declared in the unnamed namespace, but it names the core type itself, so
// this signature still matches a declaration that spells the type in full.
py::list split_arcs_to_py(const std::vector<SplitArc>& arcs) { return owned_copies(arcs); }

// Each change becomes a tuple (epoch_index, system, reference), in stored order. Callers unpack by
// position, so reordering or adding a member would break them.
py::list reference_changes_to_py(const std::vector<core_arc::ReferenceChange>& changes) {
    return list_of_each(changes, [](const core_arc::ReferenceChange& c) {
        return py::make_tuple(c.epoch_index, utf8_str(c.system), utf8_str(c.reference));
    });
}

// Registers the result classes and then the function that produces them. All six must be in place
// before the first solve, because casting a C++ value whose class is not registered fails at run
// time.
void register_arc_results(py::module_& m) {
    register_search(m);
    register_residual(m);
    register_epoch_solution(m);
    register_split_arc(m);
    register_state(m);
    register_solution(m);
    // The first docstring line followed by "--" and a blank line is the form CPython parses as a
    // text signature, so it must match the real name and parameters. The default markers let a
    // call without an argument get past pybind11's own matching and reach require_argument, which
    // then decides the error.
    add_function(m, "solve_rtk_arc", &solve_rtk_arc,
                 "solve_rtk_arc(epochs, config)\n--\n\nSolve a sequential RTK baseline arc from raw rover+base "
                 "epochs.\n\n`epochs` is a list of `RtkArcEpoch`; `config` is an `RtkArcConfig`. Reference\nsatellites "
                 "are selected for the whole arc, one after another where none spans it\n(`reference_changes`); an "
                 "epoch whose update fails aborts the arc at that epoch.\nReturns "
                 "an `RtkArcSolution`. Raises `SolveError`\non an empty arc, too few satellites, reference-selection "
                 "failure, or a\nper-epoch update failure.",
                 py::arg("epochs") = required_argument(), py::arg("config") = required_argument());
}

}  // namespace veldrian::bind::rtk
