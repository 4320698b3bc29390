// `PreciseInterpolantArtifact`: a precise-interpolant store opened for
// queries. Bytes handed over by Python are copied into an owned buffer and
// fully verified; a file opened with a caller-attested checksum is mapped
// read-only and trusted until `verify()`. The object keeps its bytes or its
// mapping for its whole life.
#include "sp3/precise_artifact.hpp"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "errors/core_detail.hpp"
#include "sp3/ephemeris_queries.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/bytes_out.hpp"
#include "kit/files.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "sp3/precise_interpolant.hpp"
#include "sp3/precise_samples.hpp"
#include "sp3/store/format.hpp"
#include "sp3/continuity/stencil_extent.hpp"
#include "sp3/store/writer.hpp"

namespace veldrian::bind::precise_artifact {

namespace store = veldrian_core::sp3::store;
using veldrian_core::error::Error;
using veldrian_core::sp3::Sp3;
using store::PreciseInterpolantStoreError;

// Turns store bytes, store files and SP3 products into artifact handles or artifact bytes, and
// passes queries on a handle to the core. Opening from bytes or from a path ends in open_owned,
// which hashes and opens a private buffer; the attested route maps the file and leaves its payload
// unhashed. Core failures leave the unlocked sections as returned values and become Python
// exceptions once the interpreter lock is back. verify, checksum64 and digest_provenance depend on
// one shared piece of state, whether the handle still rests on a claim, and verify is what changes
// it.
ArtifactPtr artifact_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        // Tested before the cast because pybind11 converts None to an empty shared pointer, which
        // callers would then dereference. The test also lets the error name the expected class.
        if (!py::isinstance<MmapPreciseEphemerisInterpolant>(obj)) {
            throw type_conversion_error(obj, "PreciseInterpolantArtifact");
        }
        return obj.cast<ArtifactPtr>();
    });
}

namespace {

// ------------------------------------------------------------ errors

// A truncated input is reported as such whatever the reader found first
// (a short buffer with a foreign magic included); checksum failures are
// corruption; everything else is the base class.
PendingError precise_artifact_error(const PreciseInterpolantStoreError& error, bool truncated) {
    // The class is kept as a pointer to an accessor function, so choosing one here creates no
    // Python object.
    PendingError::ClassAccessor cls = &precise_interpolant_artifact_error_type;
    // Comes before the checksum variants: a store that was cut short can fail a checksum as well,
    // and would then be reported as corrupt although the missing bytes are the more useful
    // finding.
    if (truncated) {
        cls = &precise_interpolant_artifact_truncated_error_type;
    } else if (error.is<store::store_error::ChecksumMismatch>() ||
               error.is<store::store_error::SatelliteChecksumMismatch>()) {
        cls = &precise_interpolant_artifact_corrupt_error_type;
    }
    // The text is the core's own in each case; the flag and the variant decide the class alone.
    return PendingError(cls, error.display());
}

// PyExc_OSError belongs to the interpreter, so the wrapper takes a reference of its own. Stealing
// one would drop a count that was never handed over.
py::object os_error_class() { return py::reinterpret_borrow<py::object>(PyExc_OSError); }

// Passed by address to the position queries below, which call it to turn a core error into the
// exception to raise.
PendingError query_error(const Error& error) { return ephemeris_queries::ephemeris_source_query_error(error); }

// Shorter than the header, or a store header that declares more bytes than
// there are.
bool looks_truncated(const std::vector<std::uint8_t>& b) {
    // Has to be the first test: the magic comparison takes its length from kMagic and would run
    // past the end of a shorter buffer, and the length field is read from inside the header. An
    // empty buffer ends here too.
    if (b.size() < store::format::kHeaderBytes) return true;
    // With another magic the length field means nothing, so the buffer is not called truncated and
    // the reader's own error stands.
    if (!std::equal(store::format::kMagic.begin(), store::format::kMagic.end(), b.begin())) return false;
    // Strictly greater: a store that declares 1,000,000 bytes and has 999,999 is truncated, while
    // one with 1,000,001 is not and is left to the reader to judge.
    return store::format::read_u64(b, store::format::kTotalLengthAt) > b.size();
}

// Every checksum is worked out before the store is opened: a second or more
// for a store of months, without the interpreter lock, and Ctrl-C stops it.
// `owned()`, which gives the bytes the artifact keeps, runs without the lock
// too.
template <typename Owned>
ArtifactPtr open_owned(Owned owned) {
    // Declared outside the lambda because the buffer is moved into the store, so nothing is left
    // to inspect once opening has failed.
    bool truncated = false;
    auto opened = interruptible_without_gil([&] {
        std::vector<std::uint8_t> bytes = owned();
        // Must stay ahead of the move on the next line, which empties the vector.
        truncated = looks_truncated(bytes);
        return MmapPreciseEphemerisInterpolant::from_vec(std::move(bytes));
    });
    // Building the exception waits until here, where the lock is held again.
    if (!opened) throw precise_artifact_error(opened.error(), truncated);
    return std::make_shared<MmapPreciseEphemerisInterpolant>(std::move(*opened));
}

// Bytes copied between polls for Ctrl-C: a few milliseconds.
constexpr std::size_t kBytesPerPoll = std::size_t{1} << 24;

// ------------------------------------------------------------ paths

// The file-system path of a str or os.PathLike (the argument error for
// "path" otherwise).
std::string path_arg(py::handle obj) {
    // Everything inside runs under arg_convert, so a refusal at any step is reported against the
    // argument "path".
    return arg_convert("path", [&] {
        PyObject* ptr = obj.ptr();
        // The method is looked up on the type, as the os.PathLike protocol does, so an attribute
        // set on one instance does not count. A bytes path is refused here, although PyOS_FSPath
        // alone would accept it.
        if (!PyUnicode_Check(ptr) &&
            PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(ptr)), "__fspath__") == 0) {
            throw type_conversion_error(obj, "str or os.PathLike");
        }
        // Calls the object's own __fspath__ when it is not a str, so arbitrary Python code can run
        // and fail here; its exception is passed on unchanged.
        PyObject* fs = PyOS_FSPath(ptr);
        if (fs == nullptr) throw py::error_already_set();
        // PyOS_FSPath returns a new reference, which this object takes over so that it is released
        // on each way out, the throws below included.
        py::object fs_obj = py::reinterpret_steal<py::object>(fs);
        py::object encoded = fs_obj;
        // A path object may answer with bytes, which are already in file-system form and skip the
        // encoding. A str is encoded the way the interpreter encodes file names, so names it
        // decoded with surrogate escapes turn back into their original bytes.
        if (PyUnicode_Check(fs)) {
            PyObject* e = PyUnicode_EncodeFSDefault(fs);
            if (e == nullptr) throw py::error_already_set();
            encoded = py::reinterpret_steal<py::object>(e);
        }
        // Built from pointer and length, not from the pointer alone, so that a NUL inside the name
        // is kept for the check below to find.
        std::string text(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
        // A NUL would end the name early at the system call and name another file.
        if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
        // An owned C++ copy, which callers can go on using without the interpreter lock.
        return text;
    });
}

// ------------------------------------------------------------ builders

// A product of months takes seconds to fit and write: without the
// interpreter lock (the product never changes), and Ctrl-C stops it.
py::bytes artifact_bytes(const Sp3& product, const std::optional<double>& factor) {
    // Without a factor the product's own options apply. A given factor is checked here, with the
    // lock held and before the long build starts.
    const auto options = factor ? precise_samples::checked_options(*factor) : product.interpolation_options();
    std::expected<std::vector<std::uint8_t>, PreciseInterpolantStoreError> built =
        interruptible_without_gil([&] { return store::precise_interpolant_store_bytes(product, options); });
    // The flag is false because a build has no input buffer that could be cut short.
    if (!built) throw precise_artifact_error(built.error(), false);
    // The copy reads from the local vector, so the finished store and the Python bytes exist side
    // by side for a moment; memory use peaks at about twice the store's size.
    return bytes_copied_without_gil(*built);
}

// The product is used by reference inside the Python object. The by-value parameter holds that
// object for the whole call, also while the lock is released. With two bad arguments, the one for
// "sp3" is reported.
py::bytes build_artifact_bytes(py::object sp3, py::object gap_threshold_factor) {
    const Sp3& product =
        arg_convert("sp3", [&]() -> const Sp3& { return value_from_py<Sp3>(sp3, "Sp3"); });
    const std::optional<double> factor = precise_samples::optional_gap_factor_arg(gap_threshold_factor);
    return artifact_bytes(product, factor);
}

// ------------------------------------------------------------ opening

ArtifactPtr from_bytes(py::object source) {
    // A borrowed pointer, valid while the source parameter holds its reference, which is until
    // this function returns.
    PyObject* s = source.ptr();
    if (PyBytes_Check(s)) {
        // bytes cannot change (and the caller holds them): copied without
        // the lock, a slice at a time.
        const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(s)),
                                                 static_cast<std::size_t>(PyBytes_GET_SIZE(s)));
        // Captures only the pointer and the length, so the lambda touches no reference count while
        // it runs without the lock.
        return open_owned([view] {
            std::vector<std::uint8_t> copy;
            // Reserving the full size keeps the slices appended below from forcing the earlier
            // ones to be copied again.
            copy.reserve(view.size());
            for (std::size_t at = 0; at < view.size(); at += kBytesPerPoll) {
                // Gives Ctrl-C a chance before each slice; one single copy of a large store could
                // not be stopped midway.
                veldrian_core::interrupt::poll();
                // The minimum shortens the last slice: 40 MiB are copied as 16, 16 and 8 MiB.
                // Empty input never enters the loop and gives an empty vector, which open_owned
                // then reports as truncated.
                const auto slice = view.subspan(at, std::min(kBytesPerPoll, view.size() - at));
                copy.insert(copy.end(), slice.begin(), slice.end());
            }
            return copy;
        });
    }
    if (PyByteArray_Check(s)) {
        // Another thread could resize a bytearray: copied with the lock.
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(s));
        // Copied in one go, so the data pointer and the size belong to the same state of the
        // bytearray.
        std::vector<std::uint8_t> copy(data, data + PyByteArray_GET_SIZE(s));
        // The vector is moved out by reference, which works because open_owned calls the lambda
        // once and before this frame ends.
        return open_owned([&copy] { return std::move(copy); });
    }
    // Other buffer types, memoryview among them, are refused and not converted.
    throw py::type_error("PreciseInterpolantArtifact.from_bytes expects bytes or bytearray");
}

// The whole file is in memory before it is hashed, so later changes on disk do not reach the
// artifact. from_path_attested keeps a mapping of the file instead.
ArtifactPtr from_path(py::object path) {
    std::vector<std::uint8_t> bytes =
        read_whole_file(path_arg(path), "PreciseInterpolantArtifact.from_path");
    return open_owned([&bytes] { return std::move(bytes); });
}

ArtifactPtr from_path_attested(py::object path, py::object claimed_checksum64) {
    // The path is judged before the claim, so a call with both wrong reports the path.
    const std::string file = path_arg(path);
    const auto claim = parse_claimed_checksum64(claimed_checksum64);
    if (!claim) throw claim.error();
    // The lambda uses a C++ string and an integer only, so no Python object is needed without the
    // lock.
    auto opened =
        interruptible_without_gil([&] { return MmapPreciseEphemerisInterpolant::from_path_attested(file, *claim); });
    if (!opened) {
        // The file the system would not open or map, named as the
        // interpreter's own open() names it.
        if (const auto* io = std::get_if<store::store_error::Io>(&opened.error().variant())) {
            // A nonzero code gives the exception the file name and the system's reason. Zero means
            // there is no system code to report, and a plain OSError carries the core's text.
            if (io->os_errno != 0) raise_os_error_naming(io->os_errno, file);
            throw PendingError(&os_error_class, opened.error().display());
        }
        // Truncation is not looked for on this route, since no owned buffer exists to inspect; a
        // short file is reported as corrupt or as the base class.
        throw precise_artifact_error(opened.error(), false);
    }
    return std::make_shared<MmapPreciseEphemerisInterpolant>(std::move(*opened));
}

// Other threads may query the handle while its bytes are hashed; its
// standing changes with the lock back.
void verify(MmapPreciseEphemerisInterpolant& self) {
    // Hashing and the change of standing are separate steps: a failed check throws on the next
    // line, so mark_verified is not reached and the handle keeps its provenance.
    auto checked = interruptible_without_gil([&] { return self.check(); });
    if (!checked) throw precise_artifact_error(checked.error(), false);
    self.mark_verified();
}

// A handle that still rests on a claim answers with the claimed value at once, without computing
// anything.
std::uint64_t checksum64(const MmapPreciseEphemerisInterpolant& self) {
    // A claim is read with the lock: verify drops it with the lock.
    if (const auto claim = self.attested_checksum()) return *claim;
    // Reached when there is no claim: the handle owns its bytes, or verify has since dropped the
    // claim.
    return interruptible_without_gil([&] { return self.checksum64(); });
}

// ------------------------------------------------------------ queries

veldrian_core::observables::ObservableStateBatch observable_states_at_j2000_s(const MmapPreciseEphemerisInterpolant& self,
                                                                              py::object satellites,
                                                                              py::object epochs_j2000_s) {
    // The order of these steps decides which error a call with several faults gets: the satellites
    // argument, the epochs argument, the satellite ids, then the array layout.
    const ephemeris_queries::SatelliteTokens tokens(satellites, "satellites");
    const F64View1 epochs = f64_view1(epochs_j2000_s, "epochs_j2000_s");
    const std::vector<veldrian_core::id::GnssSatelliteId> sats = tokens.ids();
    // The core receives a bare pointer and a count, without a stride. For a view such as a[::2] of
    // six values it would read elements 0, 1 and 2 where 0, 2 and 4 are meant.
    if (!epochs.layout.c_contiguous) throw py::value_error("The given array is not contiguous");
    // Millions of rows take seconds: without the interpreter lock, and
    // Ctrl-C stops them.
    auto batch = interruptible_without_gil([&] {
        // Reads the caller's epoch memory in place; the satellite ids are C++ values made before
        // the lock was released.
        return self.observable_states_at_j2000_s(sats, {epochs.data, static_cast<std::size_t>(epochs.size)});
    });
    // An error here refuses the batch as a whole, so no partial result is returned.
    if (!batch) throw ephemeris_queries::observable_state_batch_error(batch.error());
    return std::move(*batch);
}

veldrian_core::observables::ObservableStateBatch observable_states_at_shared_j2000_s(
    const MmapPreciseEphemerisInterpolant& self, py::object satellites, py::object epoch_j2000_s) {
    // The tokens are only read as strings at this point and become ids after the epoch is read, so
    // an epoch of the wrong type is reported ahead of a malformed token.
    const std::vector<std::string> tokens = arg_str_list(satellites, "satellites");
    const double t = arg_f64(epoch_j2000_s, "epoch_j2000_s");
    const std::vector<veldrian_core::id::GnssSatelliteId> sats = ephemeris_queries::satellite_ids(tokens);
    // Runs with the interpreter lock held, unlike the parallel-array query, and returns its batch
    // directly, so there is no batch error to translate.
    return self.observable_states_at_shared_j2000_s(sats, t);
}

// The first line up to the "--" is what Python reads as the text signature; help() shows the rest
// as the documentation. Without that separator the signature would appear as ordinary text.
constexpr const char* kAttestedDoc =
    "from_path_attested(path, claimed_checksum64)\n--\n\n"
    "Open an artifact from disk using a caller-attested checksum.\n\n"
    "The claim must fit an unsigned 64-bit integer and match the checksum in\n"
    "the artifact header. The payload is not hashed; call [`Self.verify`] to\n"
    "escalate the handle to verified provenance.";

}  // namespace

// Shares artifact_bytes with the module-level builder, so both treat a missing factor, a refused
// factor and a failed build alike.
py::bytes sp3_artifact_bytes(const Sp3& product, py::object gap_threshold_factor) {
    return artifact_bytes(product, precise_samples::optional_gap_factor_arg(gap_threshold_factor));
}

py::tuple sp3_stencil_extent(const Sp3& product) {
    const auto extent = veldrian_core::sp3::continuity::StencilExtent::for_sp3(product);
    // A product for which no extent can be given is a ValueError with the core's message, not an
    // empty tuple.
    if (!extent) throw py::value_error(extent.error().display());
    return py::make_tuple(py::float_(extent->before_s), py::float_(extent->after_s));
}

// ArtifactPtr is the holder type here, and it has to match the shared pointers that the openers
// return and artifact_arg casts to. verify is the one method bound with a mutable handle; the
// others take it as const.
void register_artifact(py::module_& module) {
    using A = MmapPreciseEphemerisInterpolant;
    auto cls = add_class<A, ArtifactPtr>(module, "PreciseInterpolantArtifact",
                                         "Precise-interpolant artifact opened from canonical store bytes.",
                                         py::is_final());
    // Leaves the static openers below as the way to get an instance from Python, so a handle has a
    // store behind it.
    no_constructor(cls);
    cls.def_static("from_bytes", &from_bytes,
                   "from_bytes(source)\n--\n\nOpen an owned artifact from Python bytes.", py::arg("source"));
    cls.def_static("from_path", &from_path,
                   "from_path(path)\n--\n\nRead and open an artifact from a filesystem path.", py::arg("path"));
    cls.def_static("from_path_attested", &from_path_attested, kAttestedDoc, py::arg("path"),
                   py::arg("claimed_checksum64"));
    cls.def_property_readonly(
        "byte_len", [](const A& a) { return a.byte_len(); }, "Artifact byte length.");
    cls.def_property_readonly(
        "checksum64", &checksum64, "File-level checksum stored by the artifact format.");
    // Read afresh on each access, so the text changes on the same object after a successful
    // verify.
    cls.def_property_readonly(
        "digest_provenance", [](const A& a) { return std::string(store::digest_provenance_name(a.digest_provenance())); },
        "Whether the checksum was measured by the library or attested by the\ncaller.");
    cls.def_property_readonly(
        "time_scale", [](const A& a) { return frames::time_scale_to_py(a.time_scale()); },
        "Time scale of the stored epoch axis.");
    cls.def_property_readonly(
        "gap_threshold_factor", [](const A& a) { return a.gap_threshold_factor(); },
        "SP3 interpolation gap threshold factor read from the artifact header.");
    // Builds a new list on each access; changing it in Python does not alter the artifact.
    cls.def_property_readonly(
        "satellites",
        [](const A& a) {
            py::list out;
            for (const auto& s : a.satellites()) out.append(py::str(s.token()));
            return out;
        },
        "Satellite tokens present in the artifact.");
    cls.def("verify", &verify,
            "verify($self)\n--\n\n"
            "Verify file-level and per-satellite payload checksums for this handle.\n\n"
            "On success digest_provenance becomes \"verified\".");
    cls.def(
        "as_bytes",
        [](const A& a) { return bytes_copied_without_gil(a.bytes()); },
        "as_bytes($self)\n--\n\nCopy the backing artifact bytes into a Python `bytes` object.");
    // The helper is shared with PreciseEphemerisInterpolant, and the last argument is what makes
    // the artifact raise its own exception type.
    cls.def(
        "position_at_j2000_seconds",
        [](const A& a, py::object satellite, py::object epoch_j2000_s) {
            return ephemeris_queries::precise_state_at_j2000_seconds(a, satellite, epoch_j2000_s, &query_error);
        },
        "position_at_j2000_seconds($self, satellite, epoch_j2000_s)\n--\n\n"
        "Interpolate one satellite state at seconds since J2000.",
        py::arg("satellite"), py::arg("epoch_j2000_s"));
    cls.def(
        "position_at_epoch_query",
        [](const A& a, py::object satellite, py::object epoch) {
            return ephemeris_queries::precise_state_at_epoch_query(a, satellite, epoch, &query_error);
        },
        "position_at_epoch_query($self, satellite, epoch)\n--\n\n", py::arg("satellite"), py::arg("epoch"));
    // Both epochs arrive as plain objects, so swapping them would still compile; the order is the
    // state's epoch first, then the selection epoch. This query and the source queries below pass
    // no error mapper.
    cls.def(
        "selected_state_at_epoch_query",
        [](const A& a, py::object satellite, py::object epoch, py::object selection_epoch) {
            return ephemeris_queries::source_state_at_epoch_query(a, satellite, epoch, selection_epoch);
        },
        "selected_state_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n", py::arg("satellite"),
        py::arg("epoch"), py::arg("selection_epoch"));
    cls.def(
        "transmit_epoch_clock_at_epoch_query",
        [](const A& a, py::object satellite, py::object epoch, py::object selection_epoch) {
            return ephemeris_queries::source_transmit_clock_at_epoch_query(a, satellite, epoch, selection_epoch);
        },
        "transmit_epoch_clock_at_epoch_query($self, satellite, epoch, selection_epoch)\n--\n\n",
        py::arg("satellite"), py::arg("epoch"), py::arg("selection_epoch"));
    cls.def(
        "ephemeris_variance_at_epoch_query",
        [](const A& a, py::object satellite, py::object state_epoch, py::object selection_epoch) {
            return ephemeris_queries::source_variance_at_epoch_query(a, satellite, state_epoch, selection_epoch);
        },
        "ephemeris_variance_at_epoch_query($self, satellite, state_epoch, selection_epoch)\n--\n\n",
        py::arg("satellite"), py::arg("state_epoch"), py::arg("selection_epoch"));
    cls.def(
        "clock_relativity_for_state_at_epoch_query",
        [](const A& a, py::object satellite, py::object epoch, py::object position_ecef_m) {
            return ephemeris_queries::source_clock_relativity_at_epoch_query(a, satellite, epoch, position_ecef_m);
        },
        "clock_relativity_for_state_at_epoch_query($self, satellite, epoch, position_ecef_m)\n--\n\n",
        py::arg("satellite"), py::arg("epoch"), py::arg("position_ecef_m"));
    cls.def("observable_states_at_j2000_s", &observable_states_at_j2000_s,
            "observable_states_at_j2000_s($self, satellites, epochs_j2000_s)\n--\n\n"
            "Evaluate ECEF states for parallel satellite and epoch arrays.",
            py::arg("satellites"), py::arg("epochs_j2000_s"));
    cls.def("observable_states_at_shared_j2000_s", &observable_states_at_shared_j2000_s,
            "observable_states_at_shared_j2000_s($self, satellites, epoch_j2000_s)\n--\n\n"
            "Evaluate ECEF states for many satellites at one shared J2000-second epoch.",
            py::arg("satellites"), py::arg("epoch_j2000_s"));
    cls.def("__repr__", [](const A& a) {
        return "PreciseInterpolantArtifact(byte_len=" + std::to_string(a.byte_len()) +
               ", satellites=" + std::to_string(a.satellites().size()) + ")";
    });
}

// The None default reaches optional_gap_factor_arg as no factor, so the build uses the product's
// own interpolation options.
void register_build_function(py::module_& module) {
    add_function(module, "build_precise_interpolant_artifact_bytes", &build_artifact_bytes,
                 "build_precise_interpolant_artifact_bytes(sp3, gap_threshold_factor=None)\n--\n\n"
                 "Build deterministic precise-interpolant artifact bytes from an SP3 product.",
                 py::arg("sp3"), py::arg("gap_threshold_factor") = py::none());
}

}  // namespace veldrian::bind::precise_artifact
