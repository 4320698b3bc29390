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
#include "frames/frames.hpp"
#include "id/id.hpp"
#include "kit/triple.hpp"
#include "kit/args.hpp"
#include "kit/files.hpp"
#include "kit/source_text.hpp"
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
#include "sp3/coverage.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/continuity.hpp"
#include "sp3/write.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind {

namespace sp3 = veldrian_core::sp3;

// A batch of interpolated states: one position row and one clock per query
// epoch (NaN where the satellite has no clock there).
struct Sp3Interpolation {
    std::vector<std::array<double, 3>> position_m;
    std::vector<double> clock_s;
};

namespace {

using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::error::Error;
using veldrian_core::id::GnssSatelliteId;

using Sp3Ptr = std::shared_ptr<sp3::Sp3>;

// ------------------------------------------------------------ conversions

py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

template <typename T>
py::object optional_int(const std::optional<T>& value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
}

py::object vec3_array(const std::array<double, 3>& v) {
    NewF64Array out = new_f64_array({3});
    for (std::size_t i = 0; i < 3; ++i) out.data[i] = v[i];
    return out.array;
}

py::object optional_vec3_array(const std::optional<std::array<double, 3>>& v) {
    return v ? vec3_array(*v) : py::object(py::none());
}

py::list satellite_tokens(std::span<const GnssSatelliteId> satellites) {
    py::list out;
    for (const GnssSatelliteId& s : satellites) out.append(py::str(s.token()));
    return out;
}

// The satellite token reader of this module.
GnssSatelliteId parse_satellite_token(const std::string& token) { return precise_samples::parse_sat(token); }

// Seconds since J2000 of a prediction epoch. The fraction is added to the
// shifted whole part before scaling, so the result can differ in the last
// bit from the product's epoch axis; an epoch held as nanoseconds has none.
double prediction_j2000_seconds(const Instant& epoch) {
    if (const auto* split = std::get_if<JulianDateSplit>(&epoch.repr)) {
        return ((split->jd_whole + (-2451545.0)) + split->fraction) * 86400.0;
    }
    return std::nan("");
}

py::object key_error_class() { return py::reinterpret_borrow<py::object>(PyExc_KeyError); }
py::object index_error_class() { return py::reinterpret_borrow<py::object>(PyExc_IndexError); }

// The exception of a failed record lookup by satellite and epoch index: a
// satellite without the record is a KeyError, an index past the epochs an
// IndexError, anything else a SolveError; each carries the core error's
// detail with the asked index added.
PendingError record_lookup_error(const Error& error, std::size_t epoch_index, const char* record_kind) {
    PendingError exception = [&] {
        if (const auto* unknown = error.get_if<veldrian_core::error::UnknownSatellite>()) {
            return PendingError(&key_error_class, fmt::format("satellite {} has no {} at epoch {}",
                                                              unknown->satellite.token(), record_kind, epoch_index));
        }
        if (error.get_if<veldrian_core::error::EpochOutOfRange>() != nullptr) {
            return PendingError(&index_error_class, fmt::format("epoch index {} out of range", epoch_index));
        }
        return to_solve_err(error);
    }();
    PendingError attached = attach_core_error_detail(std::move(exception), error);
    py::object instance;
    try {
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
    py::object detail_obj = py::reinterpret_steal<py::object>(detail);
    if (PyDict_Check(detail)) {
        py::object index = py::int_(epoch_index);
        if (PyDict_SetItemString(detail, "epoch_index", index.ptr()) != 0) {
            py::error_already_set e;
            return PendingError::from_python_error(e);
        }
    }
    return attached;
}

// ------------------------------------------------------------ load_sp3

constexpr const char* kSourceRefusal = "load_sp3 expects bytes, bytearray, or a path (str/os.PathLike)";

std::span<const std::uint8_t> byte_span(const char* data, Py_ssize_t size) {
    return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

py::object load_sp3(py::object source, py::object gap_threshold_factor) {
    const std::optional<double> factor =
        arg_optional(gap_threshold_factor, [](py::handle h) { return arg_f64(h, "gap_threshold_factor"); });

    std::expected<sp3::Sp3, veldrian::Error> parsed = [&] {
        PyObject* s = source.ptr();
        // Content objects are parsed in place, under the interpreter lock,
        // so a bytearray cannot change while it is read.
        if (PyBytes_Check(s)) return veldrian::load_sp3(byte_span(PyBytes_AS_STRING(s), PyBytes_GET_SIZE(s)));
        if (PyByteArray_Check(s)) {
            return veldrian::load_sp3(byte_span(PyByteArray_AS_STRING(s), PyByteArray_GET_SIZE(s)));
        }
        const std::optional<std::string> path = source_path(source);
        if (!path) throw py::value_error(kSourceRefusal);
        const std::vector<std::uint8_t> content = read_whole_file(*path, OsErrorPath::Omitted);
        return veldrian::load_sp3(content);
    }();
    if (!parsed) throw to_sp3_err(std::move(parsed.error()));

    if (factor) {
        auto options = sp3::Sp3InterpolationOptions::make(*factor);
        if (!options) throw py::value_error(options.error().display());
        sp3::Sp3Parts parts = std::move(*parsed).into_parts();
        parts.interpolation_options = *options;
        return py::cast(std::make_shared<sp3::Sp3>(sp3::Sp3::from_parts(std::move(parts))));
    }
    return py::cast(std::make_shared<sp3::Sp3>(std::move(*parsed)));
}

// ------------------------------------------------------------ Sp3

std::size_t epoch_index_arg(py::handle obj) { return static_cast<std::size_t>(arg_u64(obj, "epoch_index")); }

template <typename T>
T record_or_raise(std::expected<T, Error> result, std::size_t epoch_index, const char* record_kind) {
    if (!result) throw record_lookup_error(result.error(), epoch_index, record_kind);
    return std::move(*result);
}

sp3::Sp3State sp3_state(const sp3::Sp3& self, py::object satellite, py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    return record_or_raise(self.state(parse_satellite_token(token), index), index, "record");
}

sp3::Sp3ClockRecord sp3_clock_record(const sp3::Sp3& self, py::object satellite, py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    return record_or_raise(self.clock_record(parse_satellite_token(token), index), index, "clock-only record");
}

py::dict sp3_clock_records_at(const sp3::Sp3& self, py::object epoch_index) {
    const std::size_t index = epoch_index_arg(epoch_index);
    const auto* records = record_or_raise(self.clock_records_at(index), index, "clock-only record");
    py::dict out;
    for (const auto& entry : *records) {
        out[py::str(entry.satellite.token())] = py::cast(entry.value);
    }
    return out;
}

sp3::Sp3RecordAccuracy sp3_record_accuracy(const sp3::Sp3& self, py::object satellite, py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    return record_or_raise(self.record_accuracy(parse_satellite_token(token), index), index, "accuracy record");
}

sp3::Sp3RawRecordAccuracy sp3_record_accuracy_codes(const sp3::Sp3& self, py::object satellite,
                                                    py::object epoch_index) {
    const std::string token = arg_str(satellite, "satellite");
    const std::size_t index = epoch_index_arg(epoch_index);
    return record_or_raise(self.record_accuracy_codes(parse_satellite_token(token), index), index,
                           "accuracy record");
}

Sp3Ptr sp3_with_interpolation_options(const sp3::Sp3& self, py::object gap_threshold_factor) {
    const double factor = arg_f64(gap_threshold_factor, "gap_threshold_factor");
    auto options = sp3::Sp3InterpolationOptions::make(factor);
    if (!options) throw py::value_error(options.error().display());
    return std::make_shared<sp3::Sp3>(self.with_interpolation_options(*options));
}

// --- interpolated queries

// One interpolated state per query epoch; the first refusal ends the call
// with no partial result. A satellite without position nodes is the
// caller's mistake about the product, so it is a ValueError rather than a
// solve failure.
Sp3Interpolation sp3_interpolate(const sp3::Sp3& self, py::object satellite, py::object j2000_seconds) {
    const std::string token = arg_str(satellite, "satellite");
    const F64View1 epochs = f64_view1(j2000_seconds, "j2000_seconds");
    const GnssSatelliteId sat = parse_satellite_token(token);
    if (!epochs.layout.c_contiguous && !epochs.layout.f_contiguous) {
        throw py::value_error("The given array is not contiguous");
    }
    if (epochs.size == 0) throw py::value_error("j2000_seconds array is empty");
    Sp3Interpolation out;
    out.position_m.reserve(static_cast<std::size_t>(epochs.size));
    out.clock_s.reserve(static_cast<std::size_t>(epochs.size));
    for (std::ptrdiff_t i = 0; i < epochs.size; ++i) {
        const double t = epochs[i];
        auto state = self.position_at_j2000_seconds(sat, t);
        if (!state) {
            const Error& error = state.error();
            if (const auto* unknown = error.get_if<veldrian_core::error::UnknownSatellite>()) {
                throw attach_core_error_detail(
                    PendingError(&value_error_class,
                                 fmt::format("satellite {} is not in the product", unknown->satellite.token())),
                    error);
            }
            throw attach_core_error_detail(
                to_solve_err(fmt::format("interpolation at j2000 second {}: {}", shortest_decimal(t), error.display())),
                error);
        }
        out.position_m.push_back(state->position_m);
        out.clock_s.push_back(state->clock_s ? *state->clock_s : std::nan(""));
    }
    return out;
}

sp3::Sp3State sp3_position_at_epoch_query(const sp3::Sp3& self, py::object satellite, py::object epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    auto state = self.position_at_epoch_query(parse_satellite_token(token), query);
    if (!state) throw attach_core_error_detail(to_solve_err(state.error()), state.error());
    return *state;
}

double sp3_ephemeris_variance_at_epoch_query(const sp3::Sp3& self, py::object satellite, py::object state_epoch,
                                             py::object selection_epoch) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& state_query = precise_interpolant::epoch_query_arg(state_epoch, "state_epoch");
    const auto& selection_query = precise_interpolant::epoch_query_arg(selection_epoch, "selection_epoch");
    return sp3::interp::Sp3Source(self).ephemeris_variance_at_epoch_query(parse_satellite_token(token), state_query,
                                                                          selection_query);
}

py::object sp3_clock_relativity_for_state_at_epoch_query(const sp3::Sp3& self, py::object satellite, py::object epoch,
                                                         py::object position_ecef_m) {
    const std::string token = arg_str(satellite, "satellite");
    const auto& query = precise_interpolant::epoch_query_arg(epoch, "epoch");
    const std::array<double, 3> position = arg_f64_triple(position_ecef_m, "position_ecef_m");
    return precise_interpolant::clock_relativity_to_py(
        sp3::interp::Sp3Source(self).clock_relativity_for_state_at_epoch_query(parse_satellite_token(token), query,
                                                                               position));
}

template <typename T>
py::list object_list(const std::vector<T>& values) {
    py::list out;
    for (const T& v : values) out.append(py::cast(v));
    return out;
}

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

constexpr const char* kRecordLookupFailures =
    "\n\nRaises ValueError for a token that names no satellite, IndexError for an epoch index past\n"
    "the parsed epochs and KeyError when the satellite has no such record at that epoch; the\n"
    "exception's detail dictionary carries \"epoch_index\".";

void register_sp3(py::module_& module) {
    auto cls = add_class<sp3::Sp3, Sp3Ptr>(module, "Sp3", kSp3Doc, py::is_final());
    no_constructor(cls);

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
    cls.def_property_readonly(
        "epoch_count", [](const sp3::Sp3& self) { return self.epoch_count(); },
        "The number of parsed epochs.");
    cls.def_property_readonly(
        "declared_epoch_count", [](const sp3::Sp3& self) { return self.declared_epoch_count(); },
        "The epoch count declared on header line 1.");
    cls.def_property_readonly(
        "declared_start_j2000_s", [](const sp3::Sp3& self) { return optional_float(self.declared_start_j2000_s()); },
        "The start epoch declared on header line 1 as J2000 seconds, or None when the product has none.");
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
    cls.def_property_readonly(
        "epoch_instants", [](const sp3::Sp3& self) { return rinex_clock::clock_instants_to_py(self.epochs()); },
        "One ClockInstant per parsed epoch in file order, holding the epoch's instant unchanged.");
    cls.def_property_readonly(
        "skipped_records", [](const sp3::Sp3& self) { return self.skipped_records(); },
        "The number of entries the reader skipped rather than stored.");

    const std::string state_doc = std::string("state($self, satellite, epoch_index)\n--\n\n") +
                                  "The exact parsed state of a satellite at a parsed epoch." + kRecordLookupFailures;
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
        "satellite_coverage", [](const sp3::Sp3& self) { return sp3::coverage::satellite_coverage(self); },
        "satellite_coverage($self)\n--\n\n"
        "Where each satellite carries positions and clocks, as runs of epochs and the gaps between\n"
        "them, with the grid the product's epochs lie on, as an Sp3Coverage.");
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
            "ClockRelativity.",
            py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"));
    cls.def(
        "precise_ephemeris_samples",
        [](const sp3::Sp3& self) { return object_list(self.precise_ephemeris_samples()); },
        "precise_ephemeris_samples($self)\n--\n\n"
        "The product's position nodes as PreciseEphemerisSample objects, by epoch, then by satellite.");
    cls.def(
        "precise_ephemeris_accuracy_samples",
        [](const sp3::Sp3& self) { return object_list(self.precise_ephemeris_accuracy_samples()); },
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
    cls.def("check_continuity", &sp3_continuity::sp3_check_continuity, sp3_continuity::kCheckContinuityDoc,
            py::arg("orbit_class") = "meo_gnss", py::arg("residual_tolerance_m") = 1.0,
            py::arg("gap_threshold_factor") = py::none());
    cls.def("continuity_verdict", &sp3_continuity::sp3_continuity_verdict, sp3_continuity::kContinuityVerdictDoc,
            py::arg("from_j2000_s"), py::arg("through_j2000_s"), py::arg("orbit_class") = "meo_gnss",
            py::arg("residual_tolerance_m") = 1.0, py::arg("gap_threshold_factor") = py::none());
    cls.def("precise_interpolant_artifact_bytes", &precise_artifact::sp3_artifact_bytes,
            precise_artifact::kSp3ArtifactBytesDoc, py::arg("gap_threshold_factor") = py::none());
    cls.def("__repr__", &sp3_repr);
}

// ------------------------------------------------------------ value classes

std::string header_repr(const sp3::Sp3Header& h) {
    return Repr("Sp3Header")
        .field("version", debug_text(std::string(1, sp3::sp3_version_letter(h.version))))
        .field("data_type", debug_text(std::string(1, sp3::sp3_data_type_letter(h.data_type))))
        .field("agency", debug_text(h.agency))
        .field("time_system", debug_text(sp3::sp3_time_system_label(h.time_system)))
        .field("satellites", plain(h.satellites.size()))
        .str();
}

void register_header(py::module_& module) {
    using H = sp3::Sp3Header;
    auto cls = add_class<H>(module, "Sp3Header",
                            "The parsed SP3 header, as the core holds it. Attributes are read-only copies.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "version", [](const H& h) { return std::string(1, sp3::sp3_version_letter(h.version)); },
        "Format version letter: \"a\", \"b\", \"c\" or \"d\".");
    cls.def_property_readonly(
        "data_type", [](const H& h) { return std::string(1, sp3::sp3_data_type_letter(h.data_type)); },
        "Record type letter: \"P\" (positions) or \"V\" (positions and velocities).");
    cls.def_property_readonly(
        "num_epochs", [](const H& h) { return h.num_epochs; }, "Number of epoch records parsed.");
    cls.def_property_readonly(
        "data_used",
        [](const H& h) { return h.data_used ? py::object(utf8_str(*h.data_used)) : py::object(py::none()); },
        "Data-used descriptor of line 1, or None when blank.");
    cls.def_property_readonly(
        "coordinate_system", [](const H& h) { return utf8_str(h.coordinate_system); }, "Coordinate-system label.");
    cls.def_property_readonly(
        "orbit_type", [](const H& h) { return utf8_str(h.orbit_type); }, "Orbit-type label.");
    cls.def_property_readonly(
        "agency", [](const H& h) { return utf8_str(h.agency); }, "Producing agency.");
    cls.def_property_readonly(
        "gnss_week", [](const H& h) { return h.gnss_week; },
        "GNSS week of the first epoch in the file's time system.");
    cls.def_property_readonly(
        "seconds_of_week", [](const H& h) { return h.seconds_of_week; }, "Seconds of week of the first epoch.");
    cls.def_property_readonly(
        "epoch_interval_s", [](const H& h) { return h.epoch_interval_s; }, "Nominal epoch spacing, seconds.");
    cls.def_property_readonly(
        "mjd", [](const H& h) { return h.mjd; }, "Modified Julian Day of the first epoch, integer part.");
    cls.def_property_readonly(
        "mjd_fraction", [](const H& h) { return h.mjd_fraction; }, "Fraction of day of the first epoch.");
    cls.def_property_readonly(
        "file_type",
        [](const H& h) { return h.file_type ? py::object(utf8_str(*h.file_type)) : py::object(py::none()); },
        "File-type descriptor of the first %c line, or None when blank.");
    cls.def_property_readonly(
        "time_system", [](const H& h) { return std::string(sp3::sp3_time_system_label(h.time_system)); },
        "The exact three-letter SP3 time-system label.");
    cls.def_property_readonly(
        "time_scale", [](const H& h) { return frames::time_scale_to_py(h.time_scale); },
        "The TimeScale the product's epochs are tagged with.");
    cls.def_property_readonly(
        "pos_vel_base", [](const H& h) { return optional_float(h.pos_vel_base()); },
        "Position/velocity standard-deviation base of the first %f line, or None when blank.");
    cls.def_property_readonly(
        "clock_rate_base", [](const H& h) { return optional_float(h.clock_rate_base()); },
        "Clock/clock-rate standard-deviation base of the first %f line, or None when blank.");
    cls.def_property_readonly(
        "satellites", [](const H& h) { return satellite_tokens(h.satellites); },
        "The satellite tokens of the + lines in declaration order.");
    cls.def_property_readonly(
        "satellite_accuracy_codes",
        [](const H& h) {
            py::list out;
            for (std::uint16_t code : h.satellite_accuracy_codes) out.append(py::int_(code));
            return out;
        },
        "The accuracy exponent codes of the ++ lines, index-aligned with satellites.");
    cls.def("__repr__", &header_repr);
    value_equality(cls);
}

std::string state_repr(const sp3::Sp3State& s) {
    const std::string position =
        "[" + plain(s.position_m[0]) + ", " + plain(s.position_m[1]) + ", " + plain(s.position_m[2]) + "]";
    return Repr("Sp3State")
        .field("position_m", position)
        .field("clock_s", debug_optional(s.clock_s, [](double v) { return debug_float(v); }))
        .str();
}

template <typename T, typename Cls>
void flag_properties(Cls& cls) {
    cls.def_property_readonly(
        "clock_event", [](const T& r) { return r.flags.clock_event; },
        "Clock discontinuity (E) flagged at this epoch.");
    cls.def_property_readonly(
        "clock_predicted", [](const T& r) { return r.flags.clock_predicted; },
        "The clock is predicted, not fitted.");
    cls.def_property_readonly(
        "maneuver", [](const T& r) { return r.flags.maneuver; }, "The satellite was manoeuvred at this epoch.");
    cls.def_property_readonly(
        "orbit_predicted", [](const T& r) { return r.flags.orbit_predicted; },
        "The orbit is predicted, not fitted.");
}

void register_state(py::module_& module) {
    using S = sp3::Sp3State;
    auto cls = add_class<S>(module, "Sp3State",
                            "The exact parsed state of one satellite at one SP3 epoch, in metres, seconds, metres\n"
                            "per second and seconds per second.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position_m", [](const S& s) { return vec3_array(s.position_m); }, "ECEF position x, y, z, metres.");
    cls.def_property_readonly(
        "clock_s", [](const S& s) { return optional_float(s.clock_s); },
        "Clock offset, seconds; None for the bad-clock sentinel.");
    cls.def_property_readonly(
        "velocity_m_s", [](const S& s) { return optional_vec3_array(s.velocity_m_s); },
        "ECEF velocity, metres per second; None for a position-only product.");
    cls.def_property_readonly(
        "clock_rate_s_s", [](const S& s) { return optional_float(s.clock_rate_s_s); },
        "Clock rate from the paired V record, seconds per second; None where there is none.");
    flag_properties<S>(cls);
    cls.def("__repr__", &state_repr);
}

std::string clock_record_repr(const sp3::Sp3ClockRecord& r) {
    return Repr("Sp3ClockRecord")
        .field("clock_s", debug_float(r.clock_s))
        .field("clock_us", debug_float(r.clock_us))
        .field("clock_rate_s_s", debug_optional(r.clock_rate_s_s, [](double v) { return debug_float(v); }))
        .str();
}

void register_clock_record(py::module_& module) {
    using R = sp3::Sp3ClockRecord;
    auto cls = add_class<R>(module, "Sp3ClockRecord",
                            "A clock-only SP3 record: a satellite whose orbit is the missing-orbit sentinel\n"
                            "(`0.0 0.0 0.0`) at one epoch beside a valid clock estimate.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "clock_s", [](const R& r) { return r.clock_s; }, "Clock offset, seconds.");
    cls.def_property_readonly(
        "clock_us", [](const R& r) { return r.clock_us; },
        "The same clock in the file's microseconds, exactly as read.");
    cls.def_property_readonly(
        "velocity_m_s", [](const R& r) { return optional_vec3_array(r.velocity_m_s); },
        "ECEF velocity from the paired V record, metres per second, or None.");
    cls.def_property_readonly(
        "clock_rate_s_s", [](const R& r) { return optional_float(r.clock_rate_s_s); },
        "Clock rate, seconds per second, or None.");
    cls.def_property_readonly(
        "clock_rate_raw", [](const R& r) { return optional_float(r.clock_rate_raw); },
        "Clock rate in the file's units of 1e-4 microseconds per second, exactly as read, or None.");
    flag_properties<R>(cls);
    cls.def("__repr__", &clock_record_repr);
    value_equality(cls);
}

// --- accuracy values

constexpr const char* kKnownRefusal = "known accuracy must be finite and non-negative";

std::string accuracy_value_repr(const sp3::Sp3AccuracyValue& v) {
    Repr repr("Sp3AccuracyValue");
    repr.field("kind", debug_text(v.kind_label()));
    if (const auto value = v.value()) repr.field("value", plain(*value));
    return repr.str();
}

py::list accuracy_list(const std::array<sp3::Sp3AccuracyValue, 3>& values) {
    py::list out;
    for (const auto& v : values) out.append(py::cast(v));
    return out;
}

std::array<sp3::Sp3AccuracyValue, 3> squared3(const std::array<sp3::Sp3AccuracyValue, 3>& values) {
    return {values[0].squared(), values[1].squared(), values[2].squared()};
}

void register_accuracy_value(py::module_& module) {
    using V = sp3::Sp3AccuracyValue;
    auto cls = add_class<V>(module, "Sp3AccuracyValue",
                            "One SP3 accuracy outcome: a kind (\"known\", \"unknown\", \"too_large\",\n"
                            "\"invalid_base\" or \"overflow\") and, for a known outcome, its value in the unit of\n"
                            "the attribute or method that produced it.",
                            py::is_final());
    no_constructor(cls);
    cls.def_static(
        "known",
        [](py::object value) {
            const double v = arg_f64(value, "value");
            // Negative zero passes: it is not below zero.
            if (!std::isfinite(v) || v < 0.0) throw py::value_error(kKnownRefusal);
            return V::known(v);
        },
        "known(value)\n--\n\nA known accuracy; value must be finite and non-negative.", py::arg("value"));
    cls.def_static("unknown", &V::unknown, "unknown()\n--\n\n");
    cls.def_static("too_large", &V::too_large, "too_large()\n--\n\n");
    cls.def_static("invalid_base", &V::invalid_base, "invalid_base()\n--\n\n");
    cls.def_static("overflow", &V::overflow, "overflow()\n--\n\n");
    cls.def_property_readonly(
        "kind", [](const V& v) { return std::string(v.kind_label()); }, "The outcome's kind.");
    cls.def_property_readonly(
        "value", [](const V& v) { return optional_float(v.value()); }, "The known value, or None.");
    cls.def(
        "variance", [](const V& v) { return v.squared(); },
        "variance($self)\n--\n\n"
        "A new value squared: known zero stays known zero, a square that is not finite and positive\n"
        "is \"overflow\", the other kinds are unchanged.");
    cls.def("__repr__", &accuracy_value_repr);
}

void register_code_group(py::module_& module) {
    using G = sp3::Sp3RawAccuracyCodeGroup;
    auto cls = add_class<G>(module, "Sp3AccuracyCodeGroup",
                            "The raw accuracy codes of one P or V record with the bases they are read against.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "axis_exponents",
        [](const G& g) {
            py::list out;
            for (const auto& e : g.axis_exponents) out.append(optional_int(e));
            return out;
        },
        "The x, y, z accuracy exponent codes, None where the record holds none.");
    cls.def_property_readonly(
        "clock_exponent", [](const G& g) { return optional_int(g.clock_exponent); },
        "The clock or clock-rate exponent code, or None.");
    cls.def_property_readonly(
        "position_velocity_base", [](const G& g) { return optional_float(g.position_velocity_base); },
        "The position/velocity base the axis codes are read against, or None.");
    cls.def_property_readonly(
        "clock_rate_base", [](const G& g) { return optional_float(g.clock_rate_base); },
        "The clock/clock-rate base the clock code is read against, or None.");
}

template <typename T>
py::object optional_value(const std::optional<T>& v) {
    return v ? py::cast(*v) : py::object(py::none());
}

void register_raw_record_accuracy(py::module_& module) {
    using R = sp3::Sp3RawRecordAccuracy;
    auto cls = add_class<R>(module, "Sp3RawRecordAccuracy",
                            "The undecoded accuracy codes of one satellite's records at one epoch.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "p", [](const R& r) { return optional_value(r.p); }, "Codes of the P record, or None.");
    cls.def_property_readonly(
        "v", [](const R& r) { return optional_value(r.v); }, "Codes of the V record, or None.");
}

void register_position_clock_accuracy(py::module_& module) {
    using A = sp3::Sp3PositionClockAccuracy;
    auto cls = add_class<A>(module, "Sp3PositionClockAccuracy",
                            "The decoded accuracy of a P record: three axis sigmas and a clock sigma, metres.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position_sigma_m", [](const A& a) { return accuracy_list(a.position_sigma_m); },
        "The x, y, z position sigmas, metres.");
    cls.def_property_readonly(
        "clock_sigma_m", [](const A& a) { return a.clock_sigma_m; }, "The clock sigma expressed in metres.");
    cls.def(
        "position_variance_m2", [](const A& a) { return accuracy_list(a.position_variance_m2()); },
        "position_variance_m2($self)\n--\n\nThe three position variances, square metres.");
    cls.def(
        "clock_variance_m2", [](const A& a) { return a.clock_sigma_m.squared(); },
        "clock_variance_m2($self)\n--\n\nThe clock variance, square metres.");
}

void register_velocity_accuracy(py::module_& module) {
    using A = sp3::Sp3VelocityAccuracy;
    auto cls = add_class<A>(module, "Sp3VelocityAccuracy",
                            "The decoded accuracy of a V record: three velocity sigmas and a clock-rate sigma,\n"
                            "metres per second.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "velocity_sigma_m_s", [](const A& a) { return accuracy_list(a.velocity_sigma_m_s); },
        "The x, y, z velocity sigmas, metres per second.");
    cls.def_property_readonly(
        "clock_rate_sigma_m_s", [](const A& a) { return a.clock_rate_sigma_m_s; },
        "The clock-rate sigma expressed in metres per second.");
    cls.def(
        "velocity_variance_m2_s2", [](const A& a) { return accuracy_list(squared3(a.velocity_sigma_m_s)); },
        "velocity_variance_m2_s2($self)\n--\n\nThe three velocity variances, square metres per square second.");
    cls.def(
        "clock_rate_variance_m2_s2", [](const A& a) { return a.clock_rate_sigma_m_s.squared(); },
        "clock_rate_variance_m2_s2($self)\n--\n\nThe clock-rate variance, square metres per square second.");
}

void register_record_accuracy(py::module_& module) {
    using R = sp3::Sp3RecordAccuracy;
    auto cls = add_class<R>(module, "Sp3RecordAccuracy",
                            "The decoded accuracies of one satellite's records at one epoch.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "p", [](const R& r) { return optional_value(r.p); }, "Accuracy of the P record, or None.");
    cls.def_property_readonly(
        "v", [](const R& r) { return optional_value(r.v); }, "Accuracy of the V record, or None.");
}

// --- prediction

void register_epoch_prediction(py::module_& module) {
    using P = sp3::Sp3EpochPrediction;
    auto cls = add_class<P>(module, "Sp3EpochPrediction",
                            "Prediction status aggregated over every satellite record at one SP3 epoch.",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "epoch_j2000_seconds", [](const P& p) { return prediction_j2000_seconds(p.epoch); },
        "The epoch in seconds since J2000 in the product's time scale.");
    cls.def_property_readonly(
        "observed", [](const P& p) { return p.observed(); },
        "True exactly when no satellite's orbit or clock is predicted at this epoch.");
    cls.def_property_readonly(
        "orbit_predicted_satellites", [](const P& p) { return satellite_tokens(p.orbit_predicted_satellites); },
        "Tokens of the satellites whose orbit is flagged predicted.");
    cls.def_property_readonly(
        "clock_predicted_satellites", [](const P& p) { return satellite_tokens(p.clock_predicted_satellites); },
        "Tokens of the satellites whose clock is flagged predicted.");
}

void register_prediction_summary(py::module_& module) {
    using S = sp3::Sp3PredictionSummary;
    auto cls = add_class<S>(module, "Sp3PredictionSummary",
                            "Product-wide prediction metadata derived from SP3 record flags.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "epochs",
        [](const S& s) {
            py::list out;
            for (const auto& e : s.epochs) out.append(py::cast(e));
            return out;
        },
        "One Sp3EpochPrediction per product epoch, in product order.");
    cls.def_property_readonly(
        "observed_through_j2000_seconds",
        [](const S& s) -> py::object {
            if (!s.observed_through ||
                !std::holds_alternative<JulianDateSplit>(s.observed_through->repr)) {
                return py::none();
            }
            return py::float_(prediction_j2000_seconds(*s.observed_through));
        },
        "The last epoch of the leading run of observed epochs, seconds since J2000, or None.");
}

void register_interpolation(py::module_& module) {
    using I = Sp3Interpolation;
    auto cls = add_class<I>(module, "Sp3Interpolation",
                            "A batch of interpolated SP3 states: positions in metres, one row per query epoch,\n"
                            "and clock offsets in seconds (NaN where the satellite has no clock estimate).",
                            py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "position_m", [](const I& i) { return marshal::rows_to_array<3>(i.position_m); },
        "Interpolated ECEF positions, metres, shape (n, 3).");
    cls.def_property_readonly(
        "clock_s", [](const I& i) { return marshal::np_array(i.clock_s); },
        "Interpolated clock offsets, seconds, shape (n,).");
    cls.def_property_readonly(
        "epoch_count", [](const I& i) { return i.position_m.size(); }, "The number of query epochs.");
    cls.def("__len__", [](const I& i) { return i.position_m.size(); });
    cls.def("__repr__", [](const I& i) {
        return Repr("Sp3Interpolation").field("epoch_count", plain(i.position_m.size())).str();
    });
}

}  // namespace

// The module's surface in its fixed order. Items of this module that are
// not built yet take their places between these when they arrive.
void register_ephemeris(py::module_& module) {
    register_sp3(module);                       // 1
    precise_interpolant::register_query_state(module);       // 2
    precise_interpolant::register_clock_relativity(module);  // 3
    register_accuracy_value(module);            // 4
    register_code_group(module);                // 5
    register_raw_record_accuracy(module);       // 6
    register_position_clock_accuracy(module);   // 7
    register_velocity_accuracy(module);         // 8
    register_record_accuracy(module);           // 9
    precise_samples::register_accuracy_sample(module);  // 10
    register_epoch_prediction(module);          // 11
    register_prediction_summary(module);        // 12
    register_interpolation(module);             // 13
    ephemeris_sample::register_sample_status(module);         // 14
    ephemeris_sample::register_sample_row(module);            // 15
    ephemeris_queries::register_element_status(module);       // 16
    ephemeris_queries::register_state_batch(module);          // 17
    sp3_continuity::register_clock_reference_offset(module);  // 18
    register_state(module);                     // 19
    register_clock_record(module);              // 20
    register_header(module);                    // 21
    sp3_write::register_write_error_detail(module);  // 22
    precise_samples::register_sample(module);         // 23
    precise_samples::register_samples(module);        // 24
    precise_interpolant::register_interpolant(module);  // 25
    ephemeris_queries::add_source_query_methods(module);  // methods of 1 and 25
    precise_artifact::register_artifact(module);  // 26
    ephemeris_queries::add_missing_position_constant(module);  // 27
    add_function(module, "load_sp3", &load_sp3,
                 "load_sp3(source, gap_threshold_factor=None)\n--\n\n"
                 "Parse an SP3-c or SP3-d product from in-memory bytes or a file path.\n\n"
                 "source is either the complete, already decompressed file content as bytes or bytearray,\n"
                 "or a path (str or os.PathLike) to a file that is read whole; a compressed file is not\n"
                 "decompressed. gap_threshold_factor, when given, replaces the product's interpolation gap\n"
                 "threshold factor (the default is 1.5); it must be finite and greater than 1.0.\n\n"
                 "Raises Sp3ParseError for content that is not a valid SP3 product, ValueError for a source\n"
                 "of another type or a refused factor, and OSError when the path cannot be read.",
                 py::arg("source"), py::arg("gap_threshold_factor") = py::none());  // 28
    exact_sp3::register_exact_sp3_functions(module);  // 29 to 32
    precise_artifact::register_build_function(module);  // 33
    ephemeris_queries::register_batch_functions(module);  // 34, 35
    ephemeris_sample::register_sample_function(module);   // 36
    sp3_continuity::register_clock_reference_functions(module);  // 37, 38
}

}  // namespace veldrian::bind
