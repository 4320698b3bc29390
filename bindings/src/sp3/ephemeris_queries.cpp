// Batched observable states and single ephemeris-source queries.
//
// A batch never raises for one element: each outcome is kept in the core
// batch and turned into a status, a text and a detail dictionary only when
// Python asks, so a large batch of successes costs no Python objects
// beyond its two arrays.
#include "sp3/ephemeris_queries.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "astro/time/degrade_reason.hpp"
#include "broadcast/broadcast_ephemeris.hpp"
#include "errors/core_detail.hpp"
#include "exceptions.hpp"
#include "id/id.hpp"
#include "kit/triple.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "observables/status.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "sp3/precise_interpolant.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/sp3.hpp"
#include "sp3/store/mmap_interpolant.hpp"

namespace veldrian::bind::ephemeris_queries {

namespace obs = veldrian_core::observables;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::exact::ExactEpochQuery;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::observables::ObservablesError;
using veldrian_core::observables::ObservableStateBatch;
using veldrian_core::spp::source::EphemerisSource;

// Names the same five classes, in the same order, as the tests in try_borrow_observable_source. A
// class added to one has to be added to the other, or the text misleads the caller.
const char* const kSourceClassesMessage =
    "source must be Sp3, PreciseEphemerisSamples, PreciseEphemerisInterpolant, PreciseInterpolantArtifact, or "
    "BroadcastEphemeris";

namespace {

// ------------------------------------------------------------ element status


constexpr EnumMember kElementStatusMembers[] = {{"VALID", 0}, {"GAP", 1}, {"ERROR", 2}};

// Maps the integer value of a member to its label. Value 2 has no case of its own: it reaches the
// default along with any unexpected number, so the result is never empty.
std::string_view element_status_label(std::int64_t value) {
    switch (value) {
        case 0:
            return "valid";
        case 1:
            return "gap";
        default:
            return "error";
    }
}

// The all-null last entry marks the end of the table, since CPython reads it until it meets a null
// name. The table has static storage because a Python type keeps pointers into it.
PyGetSetDef kElementStatusGetSet[] = {
    {"label", &enum_label_getter<&element_status_label>, nullptr,
     "Stable lowercase identifier: \"valid\", \"gap\" or \"error\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is static, so register_element_status and element_status_object both obtain the class
// through the same cell. The statuses in a batch and the class exported by the module must be one
// type for comparisons in Python to work.
py::object element_status_type() {
    static EnumClassCell cell;
    return cell.get({
        .name = "ObservableStateElementStatus",
        .doc = "Status for one element of an :class:`ObservableStateBatch`.\n\n"
               "VALID: the state was evaluated. GAP: the source has no state there (no ephemeris, an unknown\n"
               "satellite, an epoch outside its span, too few precise nodes). ERROR: any other refusal.",
        .members = kElementStatusMembers,
        .getset = kElementStatusGetSet,
    });
}

// Passes the core status on by its number, so the core enumeration and kElementStatusMembers must
// agree: a core value of 1 becomes GAP, whose label is "gap". Renumbering one side alone would
// silently mislabel elements.
py::object element_status_object(const ObservableStateBatch& batch, std::size_t i) {
    return enum_member(element_status_type(), static_cast<std::int64_t>(obs::element_status(batch, i)));
}

// A null error pointer is the batch's mark of success and becomes None. Both arms are wrapped in
// py::object because the conditional operator needs one common type.
py::object element_result_object(const ObservableStateBatch& batch, std::size_t i) {
    const ObservablesError* error = batch.error(i);
    return error == nullptr ? py::object(py::none()) : py::object(utf8_str(error->display()));
}

// Follows the same null-means-success rule as element_result_object, so for one element the text
// and the detail are either both None or both present.
py::object element_detail_object(const ObservableStateBatch& batch, std::size_t i) {
    const ObservablesError* error = batch.error(i);
    return error == nullptr ? py::object(py::none()) : py::object(observables_error_detail(*error));
}

// Guards the per-element accessors, which hand the index straight to the batch. Valid indexes run
// from 0 to size - 1: with three elements, 2 passes and 3 raises IndexError, and an empty batch
// refuses every index. The comparison is made in 64 bits before narrowing, so the cast cannot lose
// anything.
std::size_t element_index_arg(const ObservableStateBatch& batch, py::handle index) {
    const std::uint64_t i = arg_u64(index, "index");
    if (i >= batch.size()) throw py::index_error(fmt::format("element index {} out of range", i));
    return static_cast<std::size_t>(i);
}

// ------------------------------------------------------------ dispatch

BorrowedObservableSource borrowed(py::handle owner, std::shared_ptr<const ObservableEphemerisSource> keep) {
    // The raw pointer has to be read before keep is moved from, because a moved-from shared_ptr is
    // null. The result holds a new reference to the Python owner as well as the shared C++
    // ownership, so the pointer stays valid as long as the struct does.
    const ObservableEphemerisSource* source = keep.get();
    return BorrowedObservableSource{py::reinterpret_borrow<py::object>(owner), std::move(keep), source};
}

// ------------------------------------------------------------ batch functions


ObservableStateBatch states_at_j2000_s(py::object source, py::object satellites, py::object epochs_j2000_s) {
    // Both arguments are converted before any token is parsed, so an argument of the wrong kind is
    // reported ahead of a malformed satellite token. All of this needs the GIL and is finished
    // before the query starts.
    const SatelliteTokens tokens(satellites, "satellites");
    const F64View1 epochs = f64_view1(epochs_j2000_s, "epochs_j2000_s");
    const std::vector<GnssSatelliteId> sats = tokens.ids();
    // The span built next assumes that neighbouring doubles are adjacent in memory. A strided view
    // such as a[::2] would otherwise be read at the wrong elements.
    if (!epochs.layout.c_contiguous) throw py::value_error("The given array is not contiguous");
    // Copies nothing: the span points at the data behind the view, which therefore has to outlive
    // the query.
    const std::span<const double> t(epochs.data, static_cast<std::size_t>(epochs.size));
    return with_observable_source(source, [&](const ObservableEphemerisSource& core) {
        // The GIL is released here, so the inner lambda may use only C++ data: the core source,
        // the parsed ids and the span. No Python object may be touched or created inside it.
        return interruptible_without_gil([&] { return obs::observable_states_at_j2000_s(core, sats, t); });
    });
}

// Differs from states_at_j2000_s in taking one scalar epoch for all satellites, so there is no
// array to check for contiguity and no second length to match.
ObservableStateBatch states_at_shared_j2000_s(py::object source, py::object satellites, py::object epoch_j2000_s) {
    const SatelliteTokens tokens(satellites, "satellites");
    const double t = arg_f64(epoch_j2000_s, "epoch_j2000_s");
    const std::vector<GnssSatelliteId> sats = tokens.ids();
    return with_observable_source(source, [&](const ObservableEphemerisSource& core) {
        return without_gil([&] {
            // Spells out the expected type so that with_observable_source is given a result able
            // to carry an ObservablesError, as its error handling requires one, even though
            // element failures stay inside the batch.
            return std::expected<ObservableStateBatch, ObservablesError>(
                obs::observable_states_at_shared_j2000_s(core, sats, t));
        });
    });
}

// ------------------------------------------------------------ single queries on the source classes

constexpr const char* kSelectedStateDoc =
    "selected_state_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n"
    "The satellite's ECEF position (metres), clock (seconds) and group delay at an exact epoch query,\n"
    "with the record chosen at selection_epoch, as an EphemerisQueryState; None when there is no\n"
    "state to give. Raises SolveError (or Ut1OutsideCoverageError) with detail when the query fails.";

// Shared by the Sp3 and interpolant methods registered at the end, so both classes show the same
// help text.
constexpr const char* kTransmitClockDoc =
    "transmit_epoch_clock_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n"
    "The satellite clock (seconds) at an exact epoch query as (clock_s, degraded_reason), or None when\n"
    "there is no clock to give. Raises SolveError (or Ut1OutsideCoverageError) with detail when the\n"
    "query fails.";

// An empty optional means the clock was not degraded and becomes None; otherwise Python gets the
// label text, not an enumeration member.
py::object degraded_reason_object(const std::optional<DegradeReason>& reason) {
    if (!reason) return py::none();
    return py::str(std::string(veldrian_core::astro::time::degrade_reason_label(*reason)));
}

}  // namespace

// Stores each distinct Python object once as text and each input position as a slot number. A list
// [a, b, a] with a = "G07" and b = "G12" gives tokens_ {"G07", "G12"} and slots_ {0, 1, 0}.
// Identity is the object's address, so two separate objects with equal text take two slots, which
// costs an extra parse but gives the same ids.
SatelliteTokens::SatelliteTokens(py::handle obj, const char* name) {
    py::sequence seq = arg_sequence(obj, name);
    arg_convert(name, [&] {
        const std::size_t n = py::len(seq);
        reserve_items(slots_, n, name);
        // The exact check leaves out list subclasses, which may override item access and so take
        // the general path. PyList_GET_ITEM does no bounds check and returns a borrowed reference,
        // so this branch relies on the list keeping its n items throughout.
        if (PyList_CheckExact(seq.ptr())) {
            // Nothing below runs Python code, so the list holds every item.
            for (std::size_t i = 0; i < n; ++i) {
                add(PyList_GET_ITEM(seq.ptr(), static_cast<Py_ssize_t>(i)));
            }
        } else {
            // An item fetched from a general sequence may be a new object:
            // each is kept alive so that no address is reused meanwhile.
            std::vector<py::object> held;
            reserve_items(held, n, name);
            for (std::size_t i = 0; i < n; ++i) {
                // The item must be in held before add sees its address. If a sequence built "G07"
                // on demand and it were freed, a later "G12" could land at the same address and be
                // given the slot of "G07".
                held.emplace_back(seq[i]);
                add(held.back().ptr());
            }
        }
        // The value carries no meaning; the work is done through the captured members.
        return 0;
    });
}

// Parses each stored token once and then expands by slot. With slots {0, 1, 0} there are two
// parses and three ids, in input order. A long list that repeats a few string objects therefore
// costs only a few parses.
std::vector<GnssSatelliteId> SatelliteTokens::ids() const {
    std::vector<GnssSatelliteId> distinct;
    distinct.reserve(tokens_.size());
    // Malformed tokens surface here rather than in the constructor, which only turns items into
    // text. Tokens are in order of first appearance, so the earliest bad one is met first.
    for (const std::string& token : tokens_) distinct.push_back(precise_samples::parse_sat(token));
    std::vector<GnssSatelliteId> out;
    out.reserve(slots_.size());
    for (const std::uint32_t slot : slots_) out.push_back(distinct[slot]);
    return out;
}

// Finds the slot of an item in two steps: a small direct-mapped cache, then the hash map seen_.
// The low four address bits are dropped because they vary little between aligned objects;
// addresses 0x1000 and 0x1010 become 0x100 and 0x101 and fall in neighbouring entries.
void SatelliteTokens::add(PyObject* item) {
    Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(item) >> 4) % kRecent];
    // On a miss the entry is overwritten, so two objects that share an entry push each other out
    // and go back to seen_. That is slower, but the slot stays right because seen_ holds the
    // lasting answer.
    if (recent.item != item) {
        // The candidate slot is the size of tokens_ before the push, which is exactly the index
        // the new token will have. For an address already present, try_emplace changes nothing and
        // the earlier slot is used, so the text is converted once per object.
        const auto [it, inserted] = seen_.try_emplace(item, static_cast<std::uint32_t>(tokens_.size()));
        if (inserted) tokens_.push_back(to_str(item));
        recent = {item, it->second};
    }
    // recent is a reference into the cache, so after a miss it already shows the refreshed entry.
    // One slot is appended for every item, which keeps slots_ aligned with the input.
    slots_.push_back(recent.slot);
}

// The plain form for tokens already held as strings: one parse per token without sharing, keeping
// order and duplicates.
std::vector<GnssSatelliteId> satellite_ids(const std::vector<std::string>& tokens) {
    std::vector<GnssSatelliteId> out;
    out.reserve(tokens.size());
    for (const std::string& token : tokens) out.push_back(precise_samples::parse_sat(token));
    return out;
}

// Tests the accepted classes in turn and returns nullopt for anything else instead of raising,
// which leaves the choice of error to the caller. In each branch the result keeps both the Python
// object and the C++ source alive, so it can be used after the GIL is released.
std::optional<BorrowedObservableSource> try_borrow_observable_source(py::handle source) {
    if (py::isinstance<veldrian_core::sp3::Sp3>(source)) {
        // An Sp3 product is not passed on as a source itself. A new Sp3Source adapter is made for
        // each borrow; it takes shared ownership of the product, and the adapter in turn is owned
        // by the returned struct.
        auto product = source.cast<std::shared_ptr<veldrian_core::sp3::Sp3>>();
        return borrowed(source, std::make_shared<const veldrian_core::sp3::interp::Sp3Source>(
                                    std::shared_ptr<const veldrian_core::sp3::Sp3>(std::move(product))));
    }
    if (py::isinstance<precise_samples::PreciseEphemerisSamples>(source)) {
        return borrowed(source, source.cast<precise_samples::SamplesPtr>());
    }
    if (py::isinstance<precise_interpolant::PreciseEphemerisInterpolant>(source)) {
        return borrowed(source, source.cast<precise_interpolant::InterpolantPtr>());
    }
    if (py::isinstance<veldrian_core::sp3::store::MmapPreciseEphemerisInterpolant>(source)) {
        return borrowed(source, source.cast<std::shared_ptr<veldrian_core::sp3::store::MmapPreciseEphemerisInterpolant>>());
    }
    // A null pointer means that the object is not a broadcast ephemeris, and control falls through
    // to the final nullopt.
    if (BroadcastEphemerisPtr broadcast = broadcast_ephemeris_ptr(source)) {
        // Borrows the store inside the Python object; nothing is copied.
        const ObservableEphemerisSource* store = &broadcast->store;
        // Uses the aliasing constructor of shared_ptr: the result points at the store member but
        // shares the count of the whole broadcast object. The store therefore lives as long as its
        // parent, and the member is never deleted separately.
        return borrowed(source, std::shared_ptr<const ObservableEphemerisSource>(std::move(broadcast), store));
    }
    return std::nullopt;
}

// Picks the exception class for a failed single query: a UT1 coverage failure gets its own class,
// and everything else becomes a solve error. Both carry the detail of the same core error. The
// exception is returned, not thrown, so callers have to throw it.
PendingError ephemeris_source_query_error(const Error& error) {
    if (const auto* ut1 = error.get_if<veldrian_core::error::Ut1OutsideCoverage>()) {
        return attach_core_error_detail(ut1_outside_coverage_err("ephemeris source query", ut1->reason), error);
    }
    return attach_core_error_detail(to_solve_err(error), error);
}

// For a failure of the whole batch call, as opposed to one element. InvalidInput and Media count
// as the caller's mistake and become ValueError with the core text; the other alternatives go
// through to_solve_err. The detail is attached in both cases.
PendingError observable_state_batch_error(const ObservablesError& error) {
    const bool caller_input = std::holds_alternative<obs::observables_error::InvalidInput>(error.value) ||
                              std::holds_alternative<obs::observables_error::Media>(error.value);
    PendingError exception = caller_input ? PendingError(&value_error_class, error.display()) : to_solve_err(error);
    return attach_observables_error_detail(std::move(exception), error);
}

// Arguments are converted in signature order and the token is parsed last, so a wrong epoch type
// is reported before a malformed satellite. Unlike the batch functions, this runs with the GIL
// held throughout.
py::object source_state_at_epoch_query(const EphemerisSource& source, py::object satellite, py::object epoch,
                                       py::object selection_epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const ExactEpochQuery& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    const ExactEpochQuery& selection = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
    const GnssSatelliteId sat = precise_samples::parse_sat(token);
    // The outcome has two layers, an expected around an optional. An error raises, an empty
    // optional means there is no state and gives None, and a value is converted. Testing the error
    // first matters, because dereferencing an expected that holds an error is undefined.
    auto outcome = source.try_position_clock_group_delay_selected_at_epoch_query(sat, query, selection);
    if (!outcome) throw ephemeris_source_query_error(outcome.error());
    if (!*outcome) return py::none();
    return precise_interpolant::query_state_to_py(**outcome);
}

// Unwraps the same two layers as source_state_at_epoch_query, but returns a plain pair. The second
// item is None for a clock without degradation, so None in that place differs from None for the
// whole result, which means no clock.
py::object source_transmit_clock_at_epoch_query(const EphemerisSource& source, py::object satellite, py::object epoch,
                                                py::object selection_epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const ExactEpochQuery& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    const ExactEpochQuery& selection = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
    const GnssSatelliteId sat = precise_samples::parse_sat(token);
    auto outcome = source.try_transmit_epoch_clock_at_epoch_query(sat, query, selection);
    if (!outcome) throw ephemeris_source_query_error(outcome.error());
    if (!*outcome) return py::none();
    return py::make_tuple(py::float_((*outcome)->clock_s), degraded_reason_object((*outcome)->ut1_degraded));
}

// The core call gives the variance directly, with no expected or optional to unwrap, so exceptions
// raised here by this function's own steps come from converting the arguments or parsing the
// token.
double source_variance_at_epoch_query(const EphemerisSource& source, py::object satellite, py::object state_epoch,
                                      py::object selection_epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const ExactEpochQuery& state_query = precise_interpolant::epoch_query_arg(state_epoch, "state_epoch");
    const ExactEpochQuery& selection_query = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
    return source.ephemeris_variance_at_epoch_query(precise_samples::parse_sat(token), state_query, selection_query);
}

// The position has to be three numbers and is converted before the token is parsed. It is supplied
// by the caller, so no state is looked up here first.
py::object source_clock_relativity_at_epoch_query(const EphemerisSource& source, py::object satellite,
                                                  py::object epoch, py::object position_ecef_m) {
    const std::string token = arg_str(satellite, "satellite");
    const ExactEpochQuery& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    const std::array<double, 3> position = arg_f64_triple(position_ecef_m, "position_ecef_m");
    return precise_interpolant::clock_relativity_to_py(
        source.clock_relativity_for_state_at_epoch_query(precise_samples::parse_sat(token), query, position));
}

void register_element_status(py::module_& module) {
    add_object(module, "ObservableStateElementStatus", element_status_type());
}

void register_state_batch(py::module_& module) {
    using B = ObservableStateBatch;
    // The class is final and has no constructor, so Python code can neither subclass nor create
    // it; batches reach Python as return values of the batch functions.
    auto cls = add_class<B>(module, "ObservableStateBatch",
                            "Contiguous output arrays for a batched satellite-state query.\n\n"
                            "One element per input element, in input order. A failed element holds NaN in its\n"
                            "position row and clock, and its status, error text and error detail say why; one\n"
                            "element's failure never stops the others. Every attribute access builds new arrays,\n"
                            "lists and dictionaries.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "positions_ecef_m",
        [](const B& b) {
            // The span only views the batch's rows while the array is built. Two elements give
            // shape (2, 3).
            const auto& rows = b.positions_ecef_m();
            return marshal::rows_to_array<3>(std::span<const std::array<double, 3>>(rows.data(), rows.size()));
        },
        "ECEF positions, metres, as a float64 array of shape (n, 3); NaN rows for failed elements.");
    cls.def_property_readonly(
        "clocks_s",
        [](const B& b) {
            const auto& clocks = b.clocks_s();
            NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(clocks.size())});
            for (std::size_t i = 0; i < clocks.size(); ++i) {
                // An absent clock becomes NaN, and this also happens when the position is valid
                // but the source has no clock. A NaN clock alone is thus no proof of failure; the
                // status has to be consulted.
                out.data[i] = clocks[i].value_or(std::numeric_limits<double>::quiet_NaN());
            }
            return out.array;
        },
        "Satellite clocks, seconds, as a float64 array of shape (n,); NaN where the source has no clock\n"
        "or the element failed.");
    cls.def_property_readonly(
        "statuses",
        [](const B& b) {
            // Builds one entry per element on every access, so a loop that reads batch.statuses[i]
            // does quadratic work. Keep the list in a variable, or use element_status for a single
            // element.
            py::list out;
            for (std::size_t i = 0; i < b.size(); ++i) out.append(element_status_object(b, i));
            return out;
        },
        "One ObservableStateElementStatus per element.");
    cls.def_property_readonly(
        "element_results",
        [](const B& b) {
            py::list out;
            for (std::size_t i = 0; i < b.size(); ++i) out.append(element_result_object(b, i));
            return out;
        },
        "One entry per element: None for a success, the error text for a failure.");
    cls.def_property_readonly(
        "element_error_details",
        [](const B& b) {
            py::list out;
            for (std::size_t i = 0; i < b.size(); ++i) out.append(element_detail_object(b, i));
            return out;
        },
        "One entry per element: None for a success, a new detail dictionary for a failure.");
    cls.def_property_readonly(
        "element_count", [](const B& b) { return b.size(); }, "The number of elements.");
    cls.def_property_readonly(
        "is_empty", [](const B& b) { return b.size() == 0; }, "True when the batch has no elements.");
    // The three indexed methods go through element_index_arg first and then share the helpers
    // behind the list properties, so element_status(i) and statuses[i] agree.
    cls.def(
        "element_status",
        [](const B& b, py::object index) { return element_status_object(b, element_index_arg(b, index)); },
        "element_status($self, index)\n--\n\n"
        "The ObservableStateElementStatus of element index.",
        py::arg("index"));
    cls.def(
        "element_result",
        [](const B& b, py::object index) { return element_result_object(b, element_index_arg(b, index)); },
        "element_result($self, index)\n--\n\n"
        "None when element index succeeded, else its error text.",
        py::arg("index"));
    cls.def(
        "element_error_detail",
        [](const B& b, py::object index) { return element_detail_object(b, element_index_arg(b, index)); },
        "element_error_detail($self, index)\n--\n\n"
        "None when element index succeeded, else a new detail dictionary of its error.",
        py::arg("index"));
    // With a length defined, Python's truth test uses it: an empty batch is false, and a batch of
    // nothing but failed elements is true.
    cls.def("__len__", [](const B& b) { return b.size(); });
    cls.def("__repr__", [](const B& b) { return Repr("ObservableStateBatch").field("element_count", plain(b.size())).str(); });
}

// NaN is unequal to itself, so comparing a position row with this constant by value does not
// detect a missing position; an isnan test or the element status does.
void add_missing_position_constant(py::module_& module) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    py::list value;
    for (int i = 0; i < 3; ++i) value.append(py::float_(nan));
    add_object(module, "OBSERVABLE_STATE_MISSING_POSITION_ECEF_M", value);
}

void register_batch_functions(py::module_& module) {
    add_function(module, "observable_states_at_j2000_s", &states_at_j2000_s,
                 "observable_states_at_j2000_s(source, satellites, epochs_j2000_s)\n--\n\n"
                 "Evaluate ECEF states for parallel satellite and epoch arrays.\n\n"
                 "Element i is satellites[i] (a token such as \"G07\") at epochs_j2000_s[i] (a contiguous\n"
                 "one-dimensional float64 array of seconds since J2000 in the source's time scale). source is\n"
                 "an Sp3, PreciseEphemerisSamples, PreciseEphemerisInterpolant or PreciseInterpolantArtifact.\n"
                 "Returns an ObservableStateBatch; a failed element is recorded in it, not raised.\n\n"
                 "Raises ValueError for a bad token, a non-contiguous array or lists of different lengths,\n"
                 "and TypeError for a source of another class.",
                 py::arg("source"), py::arg("satellites"), py::arg("epochs_j2000_s"));
    add_function(module, "observable_states_at_shared_j2000_s", &states_at_shared_j2000_s,
                 "observable_states_at_shared_j2000_s(source, satellites, epoch_j2000_s)\n--\n\n"
                 "Evaluate ECEF states for many satellites at one shared J2000-second epoch.\n\n"
                 "The result is index-aligned with satellites; every element's outcome, a non-finite epoch's\n"
                 "included, is recorded in the returned ObservableStateBatch.",
                 py::arg("source"), py::arg("satellites"), py::arg("epoch_j2000_s"));
}

// Adds methods to classes that are already bound, which is why the module argument is unused. It
// must run after Sp3 has been registered, because py::type::of raises for a type that pybind11
// does not know.
void add_source_query_methods(py::module_&) {
    namespace sp3 = veldrian_core::sp3;
    auto sp3_cls =
        py::reinterpret_borrow<py::class_<sp3::Sp3, std::shared_ptr<sp3::Sp3>>>(py::type::of<sp3::Sp3>());
    sp3_cls.def(
        "selected_state_at_epoch_query",
        [](const sp3::Sp3& self, py::object satellite, py::object epoch, py::object selection_epoch) {
            // The Sp3Source temporary lives until the end of this full expression. That is long
            // enough, because the call returns a finished Python object rather than something that
            // refers to the source.
            return source_state_at_epoch_query(sp3::interp::Sp3Source(self), satellite, epoch, selection_epoch);
        },
        kSelectedStateDoc, py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
    sp3_cls.def(
        "transmit_epoch_clock_at_epoch_query",
        [](const sp3::Sp3& self, py::object satellite, py::object epoch, py::object selection_epoch) {
            return source_transmit_clock_at_epoch_query(sp3::interp::Sp3Source(self), satellite, epoch,
                                                        selection_epoch);
        },
        kTransmitClockDoc, py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));

    auto interpolant_cls = precise_interpolant::interpolant_class();
    using I = precise_interpolant::PreciseEphemerisInterpolant;
    interpolant_cls.def(
        "selected_state_at_epoch_query",
        [](const I& self, py::object satellite, py::object epoch, py::object selection_epoch) {
            // The interpolant is itself an EphemerisSource, so it is passed directly and needs no
            // adapter, unlike Sp3.
            return source_state_at_epoch_query(self, satellite, epoch, selection_epoch);
        },
        kSelectedStateDoc, py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
    interpolant_cls.def(
        "transmit_epoch_clock_at_epoch_query",
        [](const I& self, py::object satellite, py::object epoch, py::object selection_epoch) {
            return source_transmit_clock_at_epoch_query(self, satellite, epoch, selection_epoch);
        },
        kTransmitClockDoc, py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
}

}  // namespace veldrian::bind::ephemeris_queries
