// The `ephemeris` binding module: SP3 products (`load_sp3` and the `Sp3`
// class) and the small read-only value classes their queries return.
//
// Every value object holds its own copy of the core value it was made from,
// so it outlives the product that produced it. Python `Sp3` objects hold
// their product through a shared pointer: later queries borrow it, and no
// method ever changes it.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "astro/time/model.hpp"
#include "time/clock_instant.hpp"
#include "errors/core_detail.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "format/format_diagnostics.hpp"
#include "frames/frames.hpp"
#include "id/id.hpp"
#include "kit/triple.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/object_lists.hpp"
#include "kit/source_bytes.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "sp3/precise_artifact.hpp"
#include "sp3/precise_interpolant.hpp"
#include "sp3/precise_samples.hpp"
#include "registry.hpp"
#include "sp3.hpp"
#include "sp3/exact.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "sp3/ephemeris_sample.hpp"
#include "sp3/ephemeris_values.hpp"
#include "sp3/coverage.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/continuity.hpp"
#include "sp3/write.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind {

namespace sp3 = veldrian_core::sp3;

namespace {

using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;

using Sp3Ptr = std::shared_ptr<sp3::Sp3>;
using ephemeris_values::optional_float;
using ephemeris_values::satellite_tokens;

// ------------------------------------------------------------ conversions

// The satellite token reader of this module.
GnssSatelliteId parse_satellite_token(const std::string& token) { return precise_samples::parse_sat(token); }

// PendingError takes a function that returns the class, hence these two wrappers. The PyExc_
// objects belong to the interpreter, so a reference is borrowed and counted; stealing it would
// release one that was never owned.
py::object key_error_class() { return py::reinterpret_borrow<py::object>(PyExc_KeyError); }
py::object index_error_class() { return py::reinterpret_borrow<py::object>(PyExc_IndexError); }

// The exception of a failed record lookup by satellite and epoch index: a
// satellite without the record is a KeyError, an index past the epochs an
// IndexError, anything else a SolveError; each carries the core error's
// detail with the asked index added.
PendingError record_lookup_error(const Error& error, std::size_t epoch_index, const char* record_kind) {
    // The class and the message are chosen in a lambda called on the spot, which lets each case
    // return its own exception while the result stays a single value for the steps below.
    PendingError exception = [&] {
        // record_kind completes the message: a lookup of a clock record gives, for example,
        // "satellite G05 has no clock-only record at epoch 12".
        if (const auto* unknown = error.get_if<veldrian_core::error::UnknownSatellite>()) {
            return PendingError(&key_error_class, fmt::format("satellite {} has no {} at epoch {}",
                                                              unknown->satellite.token(), record_kind, epoch_index));
        }
        // The message names the index the caller asked for. In a product of 96 epochs the valid
        // indices are 0 to 95, so 96 ends here.
        if (error.get_if<veldrian_core::error::EpochOutOfRange>() != nullptr) {
            return PendingError(&index_error_class, fmt::format("epoch index {} out of range", epoch_index));
        }
        return to_solve_err(error);
    }();
    // The core detail has to be attached before the index, because the code below extends the
    // dictionary that this step puts on the exception.
    PendingError attached = attach_core_error_detail(std::move(exception), error);
    py::object instance;
    try {
        // Making the exception object runs Python code and can itself fail. That failure then
        // replaces the lookup error instead of escaping from a function that is meant to return an
        // exception.
        instance = attached.instance();
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
    PyObject* detail = PyObject_GetAttrString(instance.ptr(), "detail");
    if (detail == nullptr) {
        // Without a readable detail the exception goes out as attached.
        PyErr_Clear();
        return attached;
    }
    // PyObject_GetAttrString returned a new reference. The wrapper takes it over, so each of the
    // returns below releases it.
    py::object detail_obj = py::reinterpret_steal<py::object>(detail);
    // Only a dictionary can take the extra key; a detail of another type goes out unchanged.
    if (PyDict_Check(detail)) {
        py::object index = py::int_(epoch_index);
        // PyDict_SetItemString takes its own reference to the value, so index still releases the
        // one it holds. On failure a Python error is pending, and constructing error_already_set
        // fetches and clears it.
        if (PyDict_SetItemString(detail, "epoch_index", index.ptr()) != 0) {
            py::error_already_set e;
            return PendingError::from_python_error(e);
        }
    }
    return attached;
}

// ------------------------------------------------------------ load_sp3

py::object read_sp3(py::object source, py::object gap_threshold_factor, bool lossy) {
    // The type of the factor is checked before the source is read, its range only after the parse.
    // A factor of the wrong type therefore fails at once, while 0.5 given with a malformed file
    // reports the malformed file.
    const std::optional<double> factor =
        arg_optional(gap_threshold_factor, [](py::handle h) { return arg_f64(h, "gap_threshold_factor"); });

    // Weeks of 30 s orbits take seconds to read: without the interpreter
    // lock, and Ctrl-C stops it.
    const auto read = [lossy](std::span<const std::uint8_t> bytes) {
        // The lock is released around the parse alone. Reading the source object, which may be a
        // path or a buffer, stays with read_source_bytes, which calls this function with the
        // bytes.
        return interruptible_without_gil(
            [&] { return lossy ? veldrian::load_sp3_lossy(bytes) : veldrian::load_sp3(bytes); });
    };
    // A bytearray is read as a copy because the parse runs without the lock, when another Python
    // thread could change or resize the original. The function name passed along follows the lossy
    // flag, so messages can name the call the user made.
    std::expected<sp3::Sp3, veldrian::Error> parsed =
        read_source_bytes(source, lossy ? "load_sp3_lossy" : "load_sp3", ByteArrayRead::Copied, read);
    // The parse result crosses back as a value and becomes a Python exception only here, with the
    // lock held.
    if (!parsed) throw to_sp3_err(std::move(parsed.error()));

    if (factor) {
        auto options = sp3::Sp3InterpolationOptions::make(*factor);
        if (!options) throw py::value_error(options.error().display());
        // The product is immutable, so a new factor means taking it apart and building it again.
        // Moving the parts avoids a copy of the records; parsed is left moved-from and must not be
        // used afterwards.
        sp3::Sp3Parts parts = std::move(*parsed).into_parts();
        parts.interpolation_options = *options;
        return py::cast(std::make_shared<sp3::Sp3>(sp3::Sp3::from_parts(std::move(parts))));
    }
    // Without a factor the product keeps the interpolation options the reader gave it. The shared
    // pointer matches the holder of the registered class.
    return py::cast(std::make_shared<sp3::Sp3>(std::move(*parsed)));
}

// The strict and the lossy reader differ only in this flag, so argument handling and the factor
// behave the same in both.
py::object load_sp3(py::object source, py::object gap_threshold_factor) {
    return read_sp3(std::move(source), std::move(gap_threshold_factor), false);
}

py::object load_sp3_lossy(py::object source, py::object gap_threshold_factor) {
    return read_sp3(std::move(source), std::move(gap_threshold_factor), true);
}

// ------------------------------------------------------------ Sp3

std::size_t epoch_index_arg(py::handle obj) { return static_cast<std::size_t>(arg_u64(obj, "epoch_index")); }

// Unwraps a lookup or throws the matching KeyError, IndexError or SolveError. T may also be a
// pointer into the product, as in sp3_clock_records_at, in which case only the pointer is moved.
template <typename T>
T record_or_raise(std::expected<T, Error> result, std::size_t epoch_index, const char* record_kind) {
    if (!result) throw record_lookup_error(result.error(), epoch_index, record_kind);
    return std::move(*result);
}

// The satellite must be text and the index an integer before the token is parsed. With a malformed
// token and an index of the wrong type, the index is reported.
sp3::Sp3State sp3_state(const sp3::Sp3& self, py::object satellite, py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    return record_or_raise(self.state(parse_satellite_token(token), index), index, "record");
}

sp3::Sp3ClockRecord sp3_clock_record(const sp3::Sp3& self, py::object satellite, py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    // The record kind differs from sp3_state's so that the KeyError says which of the two records
    // the satellite lacks.
    return record_or_raise(self.clock_record(parse_satellite_token(token), index), index, "clock-only record");
}

py::dict sp3_clock_records_at(const sp3::Sp3& self, py::object epoch_index) {
    const std::size_t index = epoch_index_arg(epoch_index);
    // The result is a pointer to records that the product owns; it stays valid here because self
    // is alive for the whole call.
    const auto* records = record_or_raise(self.clock_records_at(index), index, "clock-only record");
    py::dict out;
    for (const auto& entry : *records) {
        // Casting an lvalue makes pybind11 copy the record, so the dict's values outlive the
        // product. Python dicts keep insertion order, which preserves the order of the core's
        // list.
        out[py::str(entry.satellite.token())] = py::cast(entry.value);
    }
    return out;
}

sp3::Sp3RecordAccuracy sp3_record_accuracy(const sp3::Sp3& self, py::object satellite, py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    // Decoded accuracies and raw codes use the same record kind, so a missing record reads alike
    // from both methods.
    return record_or_raise(self.record_accuracy(parse_satellite_token(token), index), index, "accuracy record");
}

sp3::Sp3RawRecordAccuracy sp3_record_accuracy_codes(const sp3::Sp3& self, py::object satellite,
                                                    py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    return record_or_raise(self.record_accuracy_codes(parse_satellite_token(token), index), index,
                           "accuracy record");
}

// The factor is validated before the copy starts, so a refused one costs nothing. The options
// given here replace the product's own in the copy only.
Sp3Ptr sp3_with_interpolation_options(const sp3::Sp3& self, py::object gap_threshold_factor) {
    const double factor = arg_f64(gap_threshold_factor, "gap_threshold_factor");
    auto options = sp3::Sp3InterpolationOptions::make(factor);
    if (!options) throw py::value_error(options.error().display());
    // A copy of every record: a second for a product of months, without the
    // interpreter lock (the product never changes). The copy cannot stop
    // half way; Ctrl-C is raised once it is made.
    return interruptible_without_gil(
        [&] { return std::make_shared<sp3::Sp3>(self.with_interpolation_options(*options)); });
}

// --- interpolated queries

// Epochs between polls for Ctrl-C: each takes a fraction of a microsecond.
constexpr std::ptrdiff_t kEpochsPerPoll = 4096;

// One interpolated state per query epoch; the first refusal ends the call
// with no partial result. A satellite without position nodes is the
// caller's mistake about the product, so it is a ValueError rather than a
// solve failure.
Sp3Interpolation sp3_interpolate(const sp3::Sp3& self, py::object satellite, py::object j2000_seconds) {
    // Argument types are checked first, then the token, the array's layout and its length. Nothing
    // is interpolated until all of them have passed.
    const std::string token = arg_str(satellite, "satellite");
    const F64View1 epochs = f64_view1(j2000_seconds, "j2000_seconds");
    const GnssSatelliteId sat = parse_satellite_token(token);
    // A one-dimensional array needs only one of the two flags. The check precedes the one for
    // emptiness and repeats the wording used by the source localization functions.
    if (!epochs.layout.c_contiguous && !epochs.layout.f_contiguous) {
        throw py::value_error("The given array is not contiguous");
    }
    if (epochs.size == 0) throw py::value_error("j2000_seconds array is empty");
    // The epochs are interpolated without the interpreter lock (the product
    // never changes, and the array is held by the caller), and Ctrl-C stops
    // them; the first refusal is raised once the lock is back.
    Sp3Interpolation out;
    // Holds the refused epoch with its error until the lock is back, since a Python exception
    // cannot be built in the unlocked loop.
    std::optional<std::pair<double, Error>> refused;
    interruptible_without_gil([&] {
        // Both vectors are reserved up front so that a long query does not reallocate while it
        // grows. They gain one entry each per epoch and so stay the same length.
        out.position_m.reserve(static_cast<std::size_t>(epochs.size));
        out.clock_s.reserve(static_cast<std::size_t>(epochs.size));
        for (std::ptrdiff_t i = 0; i < epochs.size; ++i) {
            // Polls at index 0, 4096, 8192 and so on: 10000 epochs give three polls. The one at
            // index 0 means that even a short query notices a Ctrl-C that is already waiting.
            if (i % kEpochsPerPoll == 0) veldrian_core::interrupt::poll();
            const double t = epochs[i];
            auto state = self.position_at_j2000_seconds(sat, t);
            if (!state) {
                // Leaves the lambda only, not the method. The values gathered so far stay in out,
                // which is dropped when the exception below is thrown.
                refused.emplace(t, std::move(state.error()));
                return;
            }
            out.position_m.push_back(state->position_m);
            // A missing clock becomes NaN instead of being left out, so entry i of clock_s still
            // belongs to entry i of position_m and of the query.
            out.clock_s.push_back(state->clock_s ? *state->clock_s : std::nan(""));
        }
    });
    if (refused) {
        const auto& [t, error] = *refused;
        // The same core error is a KeyError in the record lookups. Here there is no epoch index to
        // look up, and the message speaks of the product as a whole.
        if (const auto* unknown = error.get_if<veldrian_core::error::UnknownSatellite>()) {
            throw attach_core_error_detail(
                PendingError(&value_error_class,
                             fmt::format("satellite {} is not in the product", unknown->satellite.token())),
                error);
        }
        // Names the epoch that failed, so a caller with thousands of epochs can find it. The core
        // error is attached as detail as well, next to its text in the message.
        throw attach_core_error_detail(
            to_solve_err(fmt::format("interpolation at j2000 second {}: {}", shortest_decimal(t), error.display())),
            error);
    }
    return out;
}

// Interpolates a single epoch given as an exact query object instead of a float64 second. Only one
// state is computed, so the lock is kept.
sp3::Sp3State sp3_position_at_epoch_query(const sp3::Sp3& self, py::object satellite, py::object epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    auto state = self.position_at_epoch_query(parse_satellite_token(token), query);
    // All failures go through to_solve_err here, including an unknown satellite, which
    // sp3_interpolate turns into a ValueError.
    if (!state) throw attach_core_error_detail(to_solve_err(state.error()), state.error());
    return *state;
}

// Takes two epochs, one for the state and one for the selection, each converted under its own name
// so that an error tells which was wrong.
double sp3_ephemeris_variance_at_epoch_query(const sp3::Sp3& self, py::object satellite, py::object state_epoch,
                                             py::object selection_epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& state_query = precise_interpolant::epoch_query_arg(state_epoch, "state_epoch");
    const auto& selection_query = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
    // Sp3Source is a temporary made around the product for this one call, and only a plain number
    // leaves it.
    return sp3::interp::Sp3Source(self).ephemeris_variance_at_epoch_query(parse_satellite_token(token), state_query,
                                                                          selection_query);
}

py::object sp3_clock_relativity_for_state_at_epoch_query(const sp3::Sp3& self, py::object satellite, py::object epoch,
                                                         py::object position_ecef_m) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    // Read as exactly three numbers. Their values are passed on unchecked, so a NaN component
    // reaches the term.
    const std::array<double, 3> position = arg_f64_triple(position_ecef_m, "position_ecef_m");
    return precise_interpolant::clock_relativity_to_py(
        sp3::interp::Sp3Source(self).clock_relativity_for_state_at_epoch_query(parse_satellite_token(token), query,
                                                                               position));
}

// One object per node of the product, millions for a product of months:
// the nodes are gathered without the interpreter lock, and Ctrl-C stops the
// gathering and the list.
template <typename Gather>
py::list node_list(Gather gather) {
    // Works in two phases: the gather runs without the lock and must touch no Python object, then
    // the list is built with the lock held. The C++ nodes and the growing list exist side by side
    // in the second phase.
    auto values = interruptible_without_gil(gather);
    return owned_objects(values);
}

// satellites counts the entries of the header's list, not the satellites that have records.
std::string sp3_repr(const sp3::Sp3& self) {
    return Repr("Sp3")
        .field("epoch_count", plain(self.epoch_count()))
        .field("satellites", plain(self.header().satellites.size()))
        .str();
}

constexpr const char* kSp3Doc =
    "A parsed SP3 precise-ephemeris product.\n\n"
    "Construct it with load_sp3. Query states by epoch: interpolate for arbitrary epochs, state\n"
    "for the exact parsed records, clock_record for a clock kept beside a missing orbit. The node\n"
    "epoch grid is epochs_j2000_seconds and the header is header; to_sp3_string serialises the\n"
    "product back to SP3 text. The object is also what the solve functions take as the ephemeris\n"
    "source.";

// Shared ending for the documentation of state and clock_record, whose failures all come from
// record_lookup_error. A change to that function's exception classes has to be repeated here.
constexpr const char* kRecordLookupFailures =
    "\n\nRaises ValueError for a token that names no satellite, IndexError for an epoch index past\n"
    "the parsed epochs and KeyError when the satellite has no such record at that epoch; the\n"
    "exception's detail dictionary carries \"epoch_index\".";

void register_sp3(py::module_& module) {
    // The holder is the shared pointer that the loaders and with_interpolation_options return, so
    // a finished product passes to Python without a copy. Being final, the class cannot be
    // subclassed from Python.
    auto cls = add_class<sp3::Sp3, Sp3Ptr>(module, "Sp3", kSp3Doc, py::is_final());
    // Products come only from the readers and from functions that return one.
    no_constructor(cls);

    // The lambda's return type is deduced by value, so each access yields a fresh header, and
    // nothing done with it reaches the product.
    cls.def_property_readonly(
        "header", [](const sp3::Sp3& self) { return self.header(); },
        "A new Sp3Header holding a copy of the product header.");
    cls.def_property_readonly(
        "comments",
        [](const sp3::Sp3& self) {
            py::list out;
            for (const std::string& c : self.comments()) out.append(utf8_str(c));
            return out;
        },
        "The text of every comment record that carries text, in file order, trailing blanks removed.");
    cls.def_property_readonly(
        "satellites", [](const sp3::Sp3& self) { return satellite_tokens(self.header().satellites); },
        "The product's satellite list as tokens such as \"G01\", in the list's order.");
    // Counts the epochs actually held, which can differ from the declared count: a file that
    // declares 96 and is cut inside the last one gives 95 through load_sp3_lossy.
    cls.def_property_readonly(
        "epoch_count", [](const sp3::Sp3& self) { return self.epoch_count(); },
        "The number of parsed epochs.");
    cls.def_property_readonly(
        "declared_epoch_count", [](const sp3::Sp3& self) { return self.declared_epoch_count(); },
        "The epoch count declared on header line 1.");
    cls.def_property_readonly(
        "declared_start_j2000_s", [](const sp3::Sp3& self) { return optional_float(self.declared_start_j2000_s()); },
        "The start epoch declared on header line 1 as J2000 seconds, or None when the product has none.");
    // Shows the factor in force, whether it came with the product, from the loader's argument or
    // from with_interpolation_options.
    cls.def_property_readonly(
        "gap_threshold_factor", [](const sp3::Sp3& self) { return self.gap_threshold_factor(); },
        "The product's interpolation gap threshold factor.");
    cls.def_property_readonly(
        "epochs_j2000_seconds",
        [](const sp3::Sp3& self) {
            const std::vector<double> axis = self.epochs_j2000_seconds();
            return marshal::np_array(axis);
        },
        "The product's parsed epochs as seconds since J2000 in the file's own time scale, ascending, as\n"
        "a NumPy (n,) float64 array: the exact query axis that interpolate consumes.");
    // Gives the instants themselves, where epochs_j2000_seconds gives them converted to float64
    // seconds; the exact form is the one to use when rounding matters.
    cls.def_property_readonly(
        "epoch_instants", [](const sp3::Sp3& self) { return rinex_clock::clock_instants_to_py(self.epochs()); },
        "One ClockInstant per parsed epoch in file order, holding the epoch's instant unchanged.");
    // A plain count that also covers the inputs of a merged product, so it can be larger than the
    // number of entries in diagnostics.
    cls.def_property_readonly(
        "skipped_records", [](const sp3::Sp3& self) { return self.skipped_records(); },
        "The number of entries the reader skipped rather than stored. `diagnostics` lists them.");
    cls.def_property_readonly(
        "diagnostics", [](const sp3::Sp3& self) { return format_diagnostics_to_py(self.diagnostics()); },
        "The entries the reader skipped, as `FormatDiagnostics`, each at its line: a record whose satellite\n"
        "does not read or is not one the product can hold, and correlation records. A merged product counts\n"
        "its inputs' skips in `skipped_records` and lists none of them here.");

    // Assembled at registration because the shared ending is a separate constant. pybind11 copies
    // the text, so the local string may go away when this function returns.
    const std::string state_doc = std::string("state($self, satellite, epoch_index)\n--\n\n") +
                                  "The exact parsed state of a satellite at a parsed epoch." + kRecordLookupFailures;
    // The argument names given here are what callers may use as keywords, so they must match the
    // names in the signature line of the documentation.
    cls.def("state", &sp3_state, state_doc.c_str(), py::arg("satellite"), py::arg("epoch_index"));
    const std::string clock_doc = std::string("clock_record($self, satellite, epoch_index)\n--\n\n") +
                                  "The clock-only record of a satellite whose orbit is missing at a parsed epoch." +
                                  kRecordLookupFailures;
    cls.def("clock_record", &sp3_clock_record, clock_doc.c_str(), py::arg("satellite"), py::arg("epoch_index"));
    cls.def("clock_records_at", &sp3_clock_records_at,
            "clock_records_at($self, epoch_index)\n--\n\n"
            "Every clock-only record of a parsed epoch, as a dict from satellite token to Sp3ClockRecord\n"
            "in satellite order (empty when the epoch has none).\n\n"
            "Raises IndexError for an epoch index past the parsed epochs.",
            py::arg("epoch_index"));
    cls.def("record_accuracy", &sp3_record_accuracy,
            "record_accuracy($self, satellite, epoch_index)\n--\n\n"
            "The decoded accuracies of a satellite's records at a parsed epoch.",
            py::arg("satellite"), py::arg("epoch_index"));
    cls.def("record_accuracy_codes", &sp3_record_accuracy_codes,
            "record_accuracy_codes($self, satellite, epoch_index)\n--\n\n"
            "The raw accuracy exponent codes of a satellite's records at a parsed epoch, with the bases\n"
            "they are read against.",
            py::arg("satellite"), py::arg("epoch_index"));
    cls.def(
        "prediction_summary", [](const sp3::Sp3& self) { return self.prediction_summary(); },
        "prediction_summary($self)\n--\n\n"
        "Per-epoch prediction flags aggregated over the satellites, and the last epoch of the leading\n"
        "run of observed epochs.");
    cls.def(
        "satellite_coverage",
        [](const sp3::Sp3& self) {
            // A pass over every record per satellite: seconds for a product of
            // months, without the interpreter lock, and Ctrl-C stops it.
            return interruptible_without_gil([&] { return sp3::coverage::satellite_coverage(self); });
        },
        "satellite_coverage($self)\n--\n\n"
        "Where each satellite carries positions and clocks, as runs of epochs and the gaps between\n"
        "them, with the grid the product's epochs lie on, as an Sp3Coverage.");
    // Registered without defaults, so leaving out an argument is refused by pybind11 before
    // sp3_interpolate runs.
    cls.def("interpolate", &sp3_interpolate,
            "interpolate($self, satellite, j2000_seconds)\n--\n\n"
            "Interpolated ECEF positions (metres) and clocks (seconds, NaN where there is none) of one\n"
            "satellite at each epoch of j2000_seconds, a contiguous one-dimensional float64 array of\n"
            "seconds since J2000 in the product's time scale, as an Sp3Interpolation.\n\n"
            "Raises ValueError for a bad token, a non-contiguous or empty array, or a satellite without\n"
            "position nodes in the product, and SolveError naming the first epoch that cannot be\n"
            "interpolated (outside the served span, inside a gap, too few nodes); both carry detail.",
            py::arg("satellite"), py::arg("j2000_seconds"));
    cls.def("position_at_epoch_query", &sp3_position_at_epoch_query,
            "position_at_epoch_query($self, satellite, epoch)\n--\n\n"
            "The interpolated state at an exact epoch query, as an Sp3State; SolveError with detail when it\n"
            "cannot be interpolated.",
            py::arg("satellite"), py::arg("epoch"));
    cls.def("ephemeris_variance_at_epoch_query", &sp3_ephemeris_variance_at_epoch_query,
            "ephemeris_variance_at_epoch_query($self, satellite, state_epoch, selection_epoch)\n--\n\n"
            "The ephemeris variance at state_epoch, square metres (0.0 where no accuracy is known).",
            py::arg("satellite"), py::arg("state_epoch"), py::arg("selection_epoch"));
    cls.def("clock_relativity_for_state_at_epoch_query", &sp3_clock_relativity_for_state_at_epoch_query,
            "clock_relativity_for_state_at_epoch_query($self, satellite, epoch, position_ecef_m)\n--\n\n"
            "The relativistic clock term for the given ECEF position (metres) at an epoch query, as a\n"
            "ClockRelativity. The position is not checked: a NaN component gives a NaN term, and one\n"
            "so large that the term overflows an infinite one.",
            py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"));
    // The gather captures self by reference. That holds because pybind11 keeps the Python object
    // alive during the call and the product does not change while the lock is released.
    cls.def(
        "precise_ephemeris_samples",
        [](const sp3::Sp3& self) { return node_list([&] { return self.precise_ephemeris_samples(); }); },
        "precise_ephemeris_samples($self)\n--\n\n"
        "The product's position nodes as PreciseEphemerisSample objects, by epoch, then by satellite.");
    // Entry i of this list belongs to entry i of precise_ephemeris_samples, so the two can be
    // paired by position.
    cls.def(
        "precise_ephemeris_accuracy_samples",
        [](const sp3::Sp3& self) { return node_list([&] { return self.precise_ephemeris_accuracy_samples(); }); },
        "precise_ephemeris_accuracy_samples($self)\n--\n\n"
        "The accuracy sidecar of precise_ephemeris_samples, as PreciseEphemerisAccuracySample objects in\n"
        "the same order.");
    cls.def("with_interpolation_options", &sp3_with_interpolation_options,
            "with_interpolation_options($self, gap_threshold_factor)\n--\n\n"
            "A new Sp3 holding a copy of this product with another interpolation gap threshold factor\n"
            "(finite and greater than 1.0, else ValueError). This object is unchanged.",
            py::arg("gap_threshold_factor"));
    cls.def("to_sp3_string", &sp3_write::to_sp3_string, sp3_write::kToSp3StringDoc);
    cls.def("stencil_extent", &precise_artifact::sp3_stencil_extent, precise_artifact::kSp3StencilExtentDoc);
    // Both checks run by default; a caller passes None to switch one off, since leaving the
    // argument out selects "meo_gnss" or 1.0. Both defaults also appear in the documentation text
    // and must agree with it.
    cls.def("check_continuity", &sp3_continuity::sp3_check_continuity, sp3_continuity::kCheckContinuityDoc,
            py::arg("orbit_class") = "meo_gnss", py::arg("residual_tolerance_m") = 1.0,
            py::arg("gap_threshold_factor") = py::none());
    // The window has no default, while the three options repeat the defaults of check_continuity
    // so that both methods judge a product by the same limits.
    cls.def("continuity_verdict", &sp3_continuity::sp3_continuity_verdict, sp3_continuity::kContinuityVerdictDoc,
            py::arg("from_j2000_s"), py::arg("through_j2000_s"), py::arg("orbit_class") = "meo_gnss",
            py::arg("residual_tolerance_m") = 1.0, py::arg("gap_threshold_factor") = py::none());
    cls.def("precise_interpolant_artifact_bytes", &precise_artifact::sp3_artifact_bytes,
            precise_artifact::kSp3ArtifactBytesDoc, py::arg("gap_threshold_factor") = py::none());
    cls.def("__repr__", &sp3_repr);
}

}  // namespace

// The module's surface in its fixed order. Items of this module that are
// not built yet take their places between these when they arrive.
void register_ephemeris(py::module_& module) {
    // Sp3 can come before the classes its methods return, such as the state at 19, because
    // pybind11 looks those up when a method is called. Default arguments are converted at
    // registration, so one of a bound class would need that class registered first; the defaults
    // used here are plain values or None.
    register_sp3(module);                       // 1
    precise_interpolant::register_query_state(module);       // 2
    precise_interpolant::register_clock_relativity(module);  // 3
    ephemeris_values::register_accuracy_value(module);            // 4
    ephemeris_values::register_code_group(module);                // 5
    ephemeris_values::register_raw_record_accuracy(module);       // 6
    ephemeris_values::register_position_clock_accuracy(module);   // 7
    ephemeris_values::register_velocity_accuracy(module);         // 8
    ephemeris_values::register_record_accuracy(module);           // 9
    precise_samples::register_accuracy_sample(module);  // 10
    ephemeris_values::register_epoch_prediction(module);          // 11
    ephemeris_values::register_prediction_summary(module);        // 12
    ephemeris_values::register_interpolation(module);             // 13
    ephemeris_sample::register_sample_status(module);         // 14
    ephemeris_sample::register_sample_row(module);            // 15
    ephemeris_queries::register_element_status(module);       // 16
    ephemeris_queries::register_state_batch(module);          // 17
    // Only the class takes its place here. The functions that return it follow at 37 and 38.
    sp3_continuity::register_clock_reference_offset(module);  // 18
    ephemeris_values::register_state(module);                     // 19
    ephemeris_values::register_clock_record(module);              // 20
    ephemeris_values::register_header(module);                    // 21
    sp3_write::register_write_error_detail(module);  // 22
    precise_samples::register_sample(module);         // 23
    precise_samples::register_samples(module);        // 24
    precise_interpolant::register_interpolant(module);  // 25
    // Adds methods to two classes that already exist, so it has to follow both register_sp3 and
    // register_interpolant. It takes no number of its own because it adds no name to the module.
    ephemeris_queries::add_source_query_methods(module);  // methods of 1 and 25
    precise_artifact::register_artifact(module);  // 26
    ephemeris_queries::add_missing_position_constant(module);  // 27
    // The None default leaves the product's own factor alone; read_sp3 rebuilds the product only
    // when a factor is given.
    add_function(module, "load_sp3", &load_sp3,
                 "load_sp3(source, gap_threshold_factor=None)\n--\n\n"
                 "Parse an SP3-c or SP3-d product from in-memory bytes or a file path.\n\n"
                 "source is either the complete, already decompressed file content as bytes or bytearray,\n"
                 "or a path (str or os.PathLike) to a file that is read whole; a compressed file is not\n"
                 "decompressed. gap_threshold_factor, when given, replaces the product's interpolation gap\n"
                 "threshold factor (the default is 1.5); it must be finite and greater than 1.0.\n\n"
                 "Raises Sp3ParseError for content that is not a valid SP3 product (among others a record of\n"
                 "one satellite written twice in an epoch, two epoch lines at one instant, or an epoch line or\n"
                 "record after the EOF line, each named with its line), ValueError for a source\n"
                 "of another type or a refused factor, and OSError when the path cannot be read.\n\n"
                 "A file without its EOF line (cut at a line end) reads, with a TRUNCATED skip in\n"
                 "`diagnostics` at the line it ends in; load_sp3_lossy also reads one that ends inside\n"
                 "its last epoch.",
                 py::arg("source"), py::arg("gap_threshold_factor") = py::none());  // 28
    exact_sp3::register_exact_sp3_functions(module);  // 29 to 32
    precise_artifact::register_build_function(module);  // 33
    ephemeris_queries::register_batch_functions(module);  // 34, 35
    ephemeris_sample::register_sample_function(module);   // 36
    // One call registers both sp3_clock_reference_offset and align_sp3_clock_reference, hence the
    // two places.
    sp3_continuity::register_clock_reference_functions(module);  // 37, 38
    // The lossy reader after the specified surface, which keeps its places.
    add_function(module, "load_sp3_lossy", &load_sp3_lossy,
                 "load_sp3_lossy(source, gap_threshold_factor=None)\n--\n\n"
                 "load_sp3 for a download that may be cut short: a file that ends inside its last epoch\n"
                 "(the refused line followed only by blank lines) gives every epoch before that one, and\n"
                 "`diagnostics` lists the cut as a TRUNCATED skip at the refused line, its record_index\n"
                 "the number of epochs kept. Any other fault is refused as load_sp3 refuses it.",
                 py::arg("source"), py::arg("gap_threshold_factor") = py::none());
}

}  // namespace veldrian::bind
