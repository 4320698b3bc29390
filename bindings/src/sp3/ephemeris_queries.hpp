// Ephemeris-source queries of the `ephemeris` module: the batched
// observable states (`observable_states_at_j2000_s`,
// `observable_states_at_shared_j2000_s`) with their per-element outcomes in
// `ObservableStateBatch`, the source dispatch every batch function of the
// extension shares, and the two generic single queries behind the
// `*_at_epoch_query` methods of the source classes.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "astro/time/exact.hpp"
#include "error/error.hpp"
#include "error_conversion.hpp"
#include "id/id.hpp"
#include "kit/args.hpp"
#include "observables/ephemeris_source.hpp"
#include "observables/error.hpp"
#include "sp3/precise_interpolant.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/model.hpp"
#include "spp/ephemeris_source.hpp"

namespace veldrian::bind::ephemeris_queries {

namespace py = pybind11;

using veldrian_core::observables::ObservableEphemerisSource;

// "source must be Sp3, PreciseEphemerisSamples, ..., or BroadcastEphemeris".
extern const char* const kSourceClassesMessage;

// The core source behind a Python source object, borrowed: `owner` keeps
// the Python object (and through it the core value) alive, `keep` any
// adapter made for the call. `source` may be read without the interpreter
// lock while the borrow lives; the borrow itself is dropped with the lock
// held.
struct BorrowedObservableSource {
    py::object owner;
    std::shared_ptr<const ObservableEphemerisSource> keep;
    const ObservableEphemerisSource* source = nullptr;
};

// The satellites of a batch from their tokens, read in list order; the
// first bad one raises.
std::vector<veldrian_core::id::GnssSatelliteId> satellite_ids(const std::vector<std::string>& tokens);

// A satellites list read as `arg_str_list` reads it (the same checks, in
// the same order, with the same errors), but each distinct text object is
// converted once: elements that repeat an object share its token, so a
// batch of millions of rows naming a few dozen satellites holds the
// interpreter lock for a moment only. Parsing is left to `ids`, so that it
// still comes after the other arguments' conversions.
class SatelliteTokens {
public:
    SatelliteTokens(py::handle obj, const char* name);

    // Every token parsed once, in order of first appearance: the first
    // invalid element raises, as parsing each element in turn would.
    std::vector<veldrian_core::id::GnssSatelliteId> ids() const;

private:
    struct Recent {
        PyObject* item = nullptr;
        std::uint32_t slot = 0;
    };
    static constexpr std::size_t kRecent = 256;

    void add(PyObject* item);

    std::vector<std::string> tokens_;
    std::vector<std::uint32_t> slots_;
    std::array<Recent, kRecent> recent_{};
    std::unordered_map<PyObject*, std::uint32_t> seen_;
};

// Tries the source classes in the module's order; nullopt when `source` is
// none of them.
std::optional<BorrowedObservableSource> try_borrow_observable_source(py::handle source);

// SolveError (or Ut1OutsideCoverageError for the UT1-coverage variant) for a
// failed single source query, with the core error's `detail`.
PendingError ephemeris_source_query_error(const veldrian_core::error::Error& error);

// ValueError for an input or media error, SolveError otherwise, with the
// observables `detail`.
PendingError observable_state_batch_error(const veldrian_core::observables::ObservablesError& error);

// Runs `work(source)` on the core source behind `source`; `work` returns
// std::expected<T, ObservablesError>. A source of another class raises
// TypeError kSourceClassesMessage; an error of `work` is raised through
// observable_state_batch_error.
template <typename Work>
auto with_observable_source(py::handle source, Work&& work) {
    std::optional<BorrowedObservableSource> borrowed = try_borrow_observable_source(source);
    if (!borrowed) throw py::type_error(kSourceClassesMessage);
    auto result = std::forward<Work>(work)(*borrowed->source);
    if (!result) throw observable_state_batch_error(result.error());
    return std::move(*result);
}

// The single queries every precise source class answers, as its Python
// methods take them: the arguments are read in order (the satellite as a
// str, then the epochs or the position) and the satellite token is parsed
// last.

// The selected state of `satellite` at `epoch` with the record chosen at
// `selection_epoch`: None or an EphemerisQueryState.
py::object source_state_at_epoch_query(const veldrian_core::spp::source::EphemerisSource& source, py::object satellite,
                                       py::object epoch, py::object selection_epoch);

// The transmit-epoch clock likewise: None or (clock_s, degraded reason or
// None).
py::object source_transmit_clock_at_epoch_query(const veldrian_core::spp::source::EphemerisSource& source,
                                                py::object satellite, py::object epoch, py::object selection_epoch);

// The ephemeris variance (m^2) at `state_epoch` with the record chosen at
// `selection_epoch`.
double source_variance_at_epoch_query(const veldrian_core::spp::source::EphemerisSource& source, py::object satellite,
                                      py::object state_epoch, py::object selection_epoch);

// The relativistic clock term for a state at `epoch`: a ClockRelativity.
py::object source_clock_relativity_at_epoch_query(const veldrian_core::spp::source::EphemerisSource& source,
                                                  py::object satellite, py::object epoch, py::object position_ecef_m);

// The interpolated state of a precise source (anything with the inherent
// `position_at_j2000_seconds` / `position_at_epoch_query`); a failed
// interpolation raises `error(core error)`.
using QueryErrorFn = PendingError (*)(const veldrian_core::error::Error&);

template <typename Source>
veldrian_core::sp3::Sp3State precise_state_at_j2000_seconds(const Source& source, py::object satellite,
                                                            py::object epoch_j2000_s, QueryErrorFn error) {
    const std::string token = arg_str(satellite, "satellite");
    const double t = arg_f64(epoch_j2000_s, "epoch_j2000_s");
    auto state = source.position_at_j2000_seconds(precise_samples::parse_sat(token), t);
    if (!state) throw error(state.error());
    return *state;
}

template <typename Source>
veldrian_core::sp3::Sp3State precise_state_at_epoch_query(const Source& source, py::object satellite,
                                                          py::object epoch, QueryErrorFn error) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    auto state = source.position_at_epoch_query(precise_samples::parse_sat(token), query);
    if (!state) throw error(state.error());
    return *state;
}

// Registration at the module's fixed places.
void register_element_status(py::module_& module);   // ObservableStateElementStatus
void register_state_batch(py::module_& module);      // ObservableStateBatch
void add_missing_position_constant(py::module_& module);  // OBSERVABLE_STATE_MISSING_POSITION_ECEF_M
void register_batch_functions(py::module_& module);  // observable_states_at_j2000_s, ..._shared_j2000_s
// `selected_state_at_epoch_query` and `transmit_epoch_clock_at_epoch_query`
// on `Sp3` and `PreciseEphemerisInterpolant`; both classes must be
// registered already.
void add_source_query_methods(py::module_& module);

}  // namespace veldrian::bind::ephemeris_queries
