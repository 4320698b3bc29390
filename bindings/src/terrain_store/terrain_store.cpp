// The terrain-store binding module: the store class `MmapTerrain` over owned
// or mapped store bytes, the functions that build stores from DTED tiles,
// and the registration of the whole module in its fixed order.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/bytes_out.hpp"
#include "kit/bytes_view.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "terrain_store/builder.hpp"
#include "terrain/errors.hpp"
#include "terrain_store/terrain_store.hpp"

namespace veldrian::bind {

namespace terrain_store {

namespace {

namespace ce = veldrian_core::error;
using ts::DtedInterpolation;
using ts::MmapTerrain;

// Prefix of the message for a refused row in the batch calls: for row 7, raise_row produces
// "terrain store point 7: " followed by the error's own text.
constexpr const char* kRowLabel = "terrain store point";

// Bytes copied between polls for Ctrl-C: a few milliseconds.
constexpr std::size_t kBytesPerPoll = std::size_t{1} << 24;

// Stores are hundreds of megabytes, a second or more to copy and hash:
// `data` (immutable bytes, held by the caller) is read without the lock, and
// Ctrl-C stops the work.
MmapTerrain store_from_bytes(py::handle data) {
    // The view points into the Python object's own memory, so it is taken while the lock is held
    // and stays usable because the caller's argument keeps that object alive.
    const std::string_view b = arg_bytes_view(data, "data");
    auto store = interruptible_without_gil([&] {
        const auto* from = reinterpret_cast<const std::uint8_t*>(b.data());
        std::vector<std::uint8_t> owned;
        // Reserving the full size up front means that the inserts below never reallocate and copy
        // again what was already copied.
        owned.reserve(b.size());
        // The chunk size is 2^24 bytes (16 MiB), so a 40 MiB store is copied as 16, 16 and 8 MiB,
        // with std::min cutting the last chunk at the end of the input. Empty input skips the loop
        // and hands an empty vector to from_vec, which decides whether to accept it.
        for (std::size_t at = 0; at < b.size(); at += kBytesPerPoll) {
            veldrian_core::interrupt::poll();
            owned.insert(owned.end(), from + at, from + std::min(b.size(), at + kBytesPerPoll));
        }
        // The vector is moved into the store, so the resulting object does not depend on the
        // Python bytes once this call returns.
        return MmapTerrain::from_vec(std::move(owned));
    });
    // The refusal is turned into an exception here and not inside the lambda, because building its
    // Python detail object needs the interpreter lock, which is held again at this point.
    if (!store) throw to_store_err(std::move(store.error()));
    return std::move(*store);
}

// Must be called with the interpreter lock, since it reads a Python object. The callers below
// convert their paths first and release the lock afterwards.
std::filesystem::path path_arg(py::handle obj, const char* name) { return {arg_fs_path(obj, name)}; }

// Shared end of the two path openers. It runs after the lock has been taken back, so it may build
// the Python exception, and on success it moves the store out without copying its contents.
MmapTerrain store_or_raise(std::expected<MmapTerrain, ts::TerrainStoreError> store) {
    if (!store) throw to_store_err(std::move(store.error()));
    return std::move(*store);
}

// The lambda returns by value, so each entry is copied out of its Python object. The builders can
// then run without the lock, and later changes to the Python list do not reach them.
std::vector<ts::DtedTileListEntry> entries_arg(py::handle entries) {
    return arg_list<ts::DtedTileListEntry>(entries, "entries", [](py::handle h) { return list_entry_from_py(h); });
}

// ------------------------------------------------------------- queries

double single(const MmapTerrain& self, py::handle lon, py::handle lat, py::handle options, bool with_options) {
    // Longitude is converted before latitude, so when both are bad the error is about
    // longitude_deg.
    const double longitude = arg_f64(lon, "longitude_deg");
    const double latitude = arg_f64(lat, "latitude_deg");
    // When with_options is false the handle is empty and must not be read, so the flag is tested
    // first. When it is true, whatever Python passed goes to lookup_options_arg, None included.
    const DtedInterpolation interpolation =
        with_options ? lookup_options_arg(options, false) : DtedInterpolation::Bilinear;
    // A single lookup keeps the interpreter lock, unlike the batch calls, which release it around
    // their whole run of rows.
    auto height = self.height_m_with_options(interpolation, longitude, latitude);
    if (!height) throw to_lookup_err(std::move(height.error()));
    return *height;
}

// Shared body of the three ellipsoidal methods. They leave out an argument by passing an empty
// handle, which selects the default for that argument: bilinear lookup, or the embedded one-degree
// grid.
py::object ellipsoidal(const MmapTerrain& self, py::handle lon, py::handle lat, py::handle options,
                       py::handle model) {
    const double longitude = arg_f64(lon, "longitude_deg");
    const double latitude = arg_f64(lat, "latitude_deg");
    // This tests whether the handle is empty, not whether the Python value is true. A None passed
    // from Python is a real object and therefore goes to lookup_options_arg.
    const DtedInterpolation interpolation =
        options ? lookup_options_arg(options, false) : DtedInterpolation::Bilinear;
    // A null tier means the embedded one-degree grid, the same value that PyGeoidModel::tier gives
    // for it. Otherwise the tier is a bare pointer into the grid that the model object keeps
    // alive, so it must not be kept beyond this call.
    const ts::TerrainGeoidTier tier = model ? geoid_model_arg(model, "geoid_model") : nullptr;
    // The core takes longitude before latitude here, while the conversions on OrthometricHeightM
    // take latitude first. Both are plain doubles, so the compiler would not notice a swap.
    auto height = self.ellipsoidal_height_m_with_model(interpolation, tier, longitude, latitude);
    if (!height) throw to_datum_err(std::move(height.error()));
    return ellipsoidal_to_py(*height);
}

// The checked arguments of one batch call. The view refers to the points array and does not keep
// it alive, so a Rows value must not outlast the Python call that made it.
struct Rows {
    F64View2 view;
    DtedInterpolation interpolation;
    // Both strides are passed on as they are, so nothing here assumes tightly packed rows. The
    // column count is dropped, which is why rows_arg has to check it first.
    ts::LonLatRows rows() const {
        return {view.data, view.row_stride, view.col_stride, static_cast<std::size_t>(view.rows)};
    }
};

Rows rows_arg(py::handle points, py::handle options) {
    // Braced initializers run from left to right, so a bad points array is reported before bad
    // options. The true lets the batch methods be called with their default options=None, whereas
    // the single lookups pass false.
    Rows r{f64_view2(points, "points_lon_lat_deg"), lookup_options_arg(options, true)};
    // LonLatRows carries no column count, so this test is what guarantees that a row has both a
    // longitude and a latitude. Shape (5, 3) raises ValueError with "got 3", while (0, 2) passes
    // and gives an empty result.
    if (r.view.cols != 2) {
        throw py::value_error(fmt::format("points_lon_lat_deg must have two columns, got {}", r.view.cols));
    }
    return r;
}

[[noreturn]] void raise_row(std::size_t row, ce::Error error) {
    // The text has to be formatted before the next statement moves the error away. The row is also
    // passed on as a number, so Python callers need not parse it out of the message.
    const std::string message = fmt::format("{} {}: {}", kRowLabel, row, error.display());
    throw terrain_error(TerrainFailure{std::move(error)}, message, row);
}

// Heights into `out`; with `valid`, a row weighting a null posting gets NaN
// and false. The first other refusal is raised with its row. The rows are
// looked up without the interpreter lock (the store never changes, and the
// arrays are held by the caller), and Ctrl-C stops them.
void fill_rows(const MmapTerrain& self, const Rows& r, double* out, bool* valid) {
    // The callback runs without the interpreter lock and so cannot raise a Python exception
    // itself. It stores the refusal here, and the exception is raised after the lock is back.
    std::optional<std::pair<std::size_t, ce::Error>> refused;
    interruptible_without_gil([&] {
        // The callback's return value steers the run: true means the row has been dealt with and
        // the lookup goes on, false ends it.
        self.height_rows_into(r.rows(), r.interpolation, out, [&](std::size_t row, ce::Error error) {
            // Suppose row 2 of 4 weights a null posting. With valid given, out[2] becomes NaN,
            // valid[2] becomes false and row 3 is still looked up. With valid null, the same row
            // is stored as the refusal and the call raises for row 2.
            if (valid != nullptr && error.get_if<ce::UnknownTerrainElevation>()) {
                out[row] = std::numeric_limits<double>::quiet_NaN();
                valid[row] = false;
                return true;
            }
            refused.emplace(row, std::move(error));
            return false;
        });
    });
    // By now some heights may already be written, but the exception leaves the calling method
    // before it returns its arrays, so Python does not see a half-filled result.
    if (refused) raise_row(refused->first, std::move(refused->second));
}

py::object height_batch(const MmapTerrain& self, py::handle points, py::handle options) {
    const Rows r = rows_arg(points, options);
    // The array is allocated while the lock is held. fill_rows then writes through the raw data
    // pointer and touches no Python object.
    NewF64Array heights = new_f64_array({r.view.rows});
    // The null pointer means there is no validity mask, so an unknown elevation raises like other
    // refusals.
    fill_rows(self, r, heights.data, nullptr);
    return heights.array;
}

py::object height_batch_with_validity(const MmapTerrain& self, py::handle points, py::handle options) {
    const Rows r = rows_arg(points, options);
    NewF64Array heights = new_f64_array({r.view.rows});
    NewBoolArray valid = new_bool_array({r.view.rows});
    // fill_rows writes only false into the mask, so the flags must start as true. Without this
    // step the flags of good rows would not be set by any code here.
    std::fill(valid.data, valid.data + r.view.rows, true);
    fill_rows(self, r, heights.data, valid.data);
    return py::make_tuple(heights.array, valid.array);
}

py::list orthometric_height_batch(const MmapTerrain& self, py::handle points, py::handle options) {
    const Rows r = rows_arg(points, options);
    // The heights go to a native buffer first because the typed results are Python objects, which
    // can be created only with the lock held. A refused row therefore raises before the first of
    // them is made.
    std::vector<double> heights(static_cast<std::size_t>(r.view.rows));
    fill_rows(self, r, heights.data(), nullptr);
    // The list is created at its final length and its slots are filled by index, which avoids
    // growing it by append.
    py::list out(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // This loop holds the interpreter lock and creates one object per row, so it has to look
        // for Ctrl-C itself.
        check_signals_at(i);
        out[i] = orthometric_to_py(ts::OrthometricHeightM{heights[i]});
    }
    return out;
}

// ------------------------------------------------------------- the class

constexpr const char* kPositionNote = "\n\nThe input position is `(longitude_deg, latitude_deg)`.";
// The order matters to callers who mix both interfaces: to_ellipsoidal_height_deg on a typed
// height takes latitude first, the reverse of the store methods.
constexpr const char* kTerrainOrderNote = "\n\nThe input position is terrain order `(longitude_deg, latitude_deg)`.";

// CPython splits a docstring at the "--" line: the signature before it becomes __text_signature__,
// which inspect.signature reads, and the rest becomes __doc__. The signature must therefore start
// with the method's own name, and $self marks the bound argument.
std::string doc(const char* sig, const char* body, const char* note = "") {
    return std::string(sig) + "\n--\n\n" + body + note;
}

void add_store_openers(py::class_<MmapTerrain>& cls) {
    cls.def_static(
        "from_bytes", &store_from_bytes,
        "from_bytes(data)\n--\n\nParse terrain store bytes into an owned Python reader.\n\n"
        "The terrain store keeps orthometric postings `H` in metres. Inputs to\n"
        "lookup methods are `(longitude_deg, latitude_deg)`.",
        py::arg("data"));
    // Bound to the same function as from_bytes, so it too copies its input and does not take over
    // the caller's buffer.
    cls.def_static(
        "from_vec", &store_from_bytes,
        "from_vec(data)\n--\n\nParse an owned terrain store byte vector into a Python reader.\n\n"
        "This has the same Python behavior as [`MmapTerrain.from_bytes`].",
        py::arg("data"));
    cls.def_static(
        "from_path",
        [](py::handle path) {
            // The path becomes a native object before the lock is released, since the lambda below
            // may not touch Python objects.
            const std::filesystem::path p = path_arg(path, "path");
            return store_or_raise(interruptible_without_gil([&] { return MmapTerrain::from_path(p); }));
        },
        "from_path(path)\n--\n\nRead and parse a terrain store file from disk.", py::arg("path"));
    cls.def_static(
        "from_path_attested",
        [](py::handle path, py::handle claimed) {
            const std::filesystem::path p = path_arg(path, "path");
            // The claim is parsed before the file is opened, so a bad claim raises without any
            // disk access.
            auto claim = parse_claimed_checksum64(claimed);
            // This error is already an exception that can be thrown as it is, unlike a store
            // error, which goes through to_store_err first.
            if (!claim) throw std::move(claim.error());
            return store_or_raise(interruptible_without_gil([&] { return MmapTerrain::from_path_attested(p, *claim); }));
        },
        "from_path_attested(path, claimed_checksum64)\n--\n\n"
        "Open a terrain store from disk using a caller-attested checksum.\n\n"
        "The claim must fit an unsigned 64-bit integer. This validates the store\n"
        "layout without hashing its payload; call [`MmapTerrain.verify`] to\n"
        "escalate the handle to verified provenance.",
        py::arg("path"), py::arg("claimed_checksum64"));
}

void add_store_tables(py::class_<MmapTerrain>& cls) {
    cls.def_property_readonly(
        "tile_index",
        [](const MmapTerrain& s) {
            // A new list is built on each access and holds copies of the records. Changing the
            // list leaves the store alone, and the records remain usable after the store is gone.
            // In a loop, read the property once and keep the result.
            py::list out;
            for (const ts::MmapTile& t : s.tiles()) out.append(tile_index_to_py(t));
            return out;
        },
        "Parsed tile index records.");
    cls.def_property_readonly(
        "tile_count", [](const MmapTerrain& s) { return s.tile_count(); }, "Number of tiles in this terrain store.");
    cls.def_property_readonly(
        "tile_ids",
        [](const MmapTerrain& s) {
            // Like tile_index, this builds a new list on each access, in the order in which the
            // store yields its ids.
            py::list out;
            for (const auto& id : s.tile_ids()) out.append(tile_id_to_py(id));
            return out;
        },
        "Sorted integer tile ids present in this terrain store.");
    // The store is not consulted: the datum is the same for all stores, and the records in
    // tile_index report it too.
    cls.def_property_readonly(
        "vertical_datum", [](const MmapTerrain&) { return vertical_datum_instance(); }, "File-level vertical datum.");
}

void add_store_heights(py::class_<MmapTerrain>& cls) {
    // These strings are static so that they are built once and the c_str() pointers handed to def
    // stay valid after this function returns.
    static const std::string height_doc =
        doc("height_m($self, longitude_deg, latitude_deg)",
            "Return the bilinearly interpolated orthometric height `H` in metres.", kPositionNote);
    static const std::string height_options_doc =
        doc("height_m_with_options($self, longitude_deg, latitude_deg, options)",
            "Return the orthometric height `H` in metres using explicit lookup\noptions.", kPositionNote);
    static const std::string orth_doc =
        doc("orthometric_height_m($self, longitude_deg, latitude_deg)",
            "Return the bilinearly interpolated orthometric height `H` as a typed\nvalue.", kPositionNote);
    static const std::string orth_options_doc =
        doc("orthometric_height_m_with_options($self, longitude_deg, latitude_deg, options)",
            "Return the orthometric height `H` as a typed value using explicit lookup\noptions.", kPositionNote);
    static const std::string ell_doc =
        doc("ellipsoidal_height_m($self, longitude_deg, latitude_deg)",
            "Return ellipsoidal height `h` in metres using the embedded EGM96\n1-degree grid.", kTerrainOrderNote);
    static const std::string ell_options_doc =
        doc("ellipsoidal_height_m_with_options($self, longitude_deg, latitude_deg, options)",
            "Return ellipsoidal height `h` in metres using explicit terrain lookup\n"
            "options and the embedded EGM96 1-degree grid.",
            kTerrainOrderNote);
    static const std::string ell_model_doc =
        doc("ellipsoidal_height_m_with_model($self, longitude_deg, latitude_deg, options, geoid_model)",
            "Return ellipsoidal height `h` in metres using an explicit geoid model.\n\n"
            "The input position is terrain order `(longitude_deg, latitude_deg)`.\n"
            "Choosing a 15-arcminute model requires a loaded `WW15MGH.DAC` grid and\n"
            "never falls back to the embedded 1-degree grid.");

    // The empty handle stands for the options that this method does not take, and false tells
    // single not to read it.
    cls.def(
        "height_m", [](const MmapTerrain& s, py::handle lon, py::handle lat) { return single(s, lon, lat, {}, false); },
        height_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"));
    cls.def(
        "height_m_with_options",
        [](const MmapTerrain& s, py::handle lon, py::handle lat, py::handle options) {
            return single(s, lon, lat, options, true);
        },
        height_options_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"), py::arg("options"));
    cls.def(
        "orthometric_height_m",
        [](const MmapTerrain& s, py::handle lon, py::handle lat) {
            // The braces wrap the double in an OrthometricHeightM. Since the number comes from the
            // same function as height_m, the two methods agree for the same position.
            return orthometric_to_py({single(s, lon, lat, {}, false)});
        },
        orth_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"));
    cls.def(
        "orthometric_height_m_with_options",
        [](const MmapTerrain& s, py::handle lon, py::handle lat, py::handle options) {
            return orthometric_to_py({single(s, lon, lat, options, true)});
        },
        orth_options_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"), py::arg("options"));
    // Two empty handles select bilinear lookup and the embedded one-degree grid.
    cls.def(
        "ellipsoidal_height_m",
        [](const MmapTerrain& s, py::handle lon, py::handle lat) { return ellipsoidal(s, lon, lat, {}, {}); },
        ell_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"));
    cls.def(
        "ellipsoidal_height_m_with_options",
        [](const MmapTerrain& s, py::handle lon, py::handle lat, py::handle options) {
            return ellipsoidal(s, lon, lat, options, {});
        },
        ell_options_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"), py::arg("options"));
    // Both handles come from Python and are never empty, so geoid_model=None is not taken as a
    // request for the default grid but goes to geoid_model_arg, which expects a TerrainGeoidModel.
    cls.def(
        "ellipsoidal_height_m_with_model",
        [](const MmapTerrain& s, py::handle lon, py::handle lat, py::handle options, py::handle model) {
            return ellipsoidal(s, lon, lat, options, model);
        },
        ell_model_doc.c_str(), py::arg("longitude_deg"), py::arg("latitude_deg"), py::arg("options"),
        py::arg("geoid_model"));
    cls.def("height_batch", &height_batch,
            "height_batch($self, points_lon_lat_deg, options=None)\n--\n\n"
            "Evaluate `(longitude_deg, latitude_deg)` rows as orthometric heights\n`H` in metres.",
            py::arg("points_lon_lat_deg"), py::arg("options") = py::none());
    cls.def("height_batch_with_validity", &height_batch_with_validity,
            "height_batch_with_validity($self, points_lon_lat_deg, options=None)\n--\n\n"
            "Evaluate `(longitude_deg, latitude_deg)` rows as `(heights, valid)`: a\n"
            "numpy `(n,)` float64 array of orthometric heights `H` in metres, NaN at\n"
            "a row whose lookup weights a null posting (an unknown elevation), and a\n"
            "row-aligned bool array, False at those rows. Any other refusal raises\n"
            "`TerrainError` with the failing row as `point_index`.",
            py::arg("points_lon_lat_deg"), py::arg("options") = py::none());
    cls.def("orthometric_height_batch", &orthometric_height_batch,
            "orthometric_height_batch($self, points_lon_lat_deg, options=None)\n--\n\n"
            "Evaluate `(longitude_deg, latitude_deg)` rows as typed orthometric\nheights `H`.",
            py::arg("points_lon_lat_deg"), py::arg("options") = py::none());
}

void add_store_provenance(py::class_<MmapTerrain>& cls) {
    // For an attested handle this returns the caller's claim without hashing, so it says nothing
    // about the bytes until verify has succeeded. For a verified handle the whole store is hashed
    // again on each call, so keep the result if it is needed often.
    cls.def(
        "checksum64",
        [](const MmapTerrain& s) {
            // A claim is read with the lock: verify drops it with the lock.
            if (s.digest_provenance() == ts::DigestProvenance::Attested) return s.checksum64();
            return interruptible_without_gil([&] { return ts::terrain_store_checksum64(s.as_bytes()); });
        },
        "checksum64($self)\n--\n\nFNV-1a checksum of the full terrain store byte span.");
    cls.def(
        "digest_provenance",
        [](const MmapTerrain& s) { return std::string(veldrian_core::sp3::store::digest_provenance_name(s.digest_provenance())); },
        "digest_provenance($self)\n--\n\n"
        "Return `\"verified\"` when the library measured the checksum, otherwise\n"
        "`\"attested\"` when the caller supplied it.");
    cls.def(
        "verify",
        [](MmapTerrain& s) {
            // Other threads may read the handle while its bytes are hashed.
            auto ok = interruptible_without_gil([&] { return s.check(); });
            // A failed check throws before mark_verified, so an attested handle stays attested and
            // keeps its claim.
            if (!ok) throw to_store_err(std::move(ok.error()));
            // The state changes with the lock held, so a Python thread calling checksum64 or
            // digest_provenance sees it before or after the change. From here on checksum64 hashes
            // the bytes and no longer returns the claim.
            s.mark_verified();
        },
        "verify($self)\n--\n\nVerify payload and full-store checksums for this handle.\n\n"
        "Success changes [`MmapTerrain.digest_provenance`] to `\"verified\"`.");
    // This takes a native copy of the store first and then makes the Python bytes from it. The
    // result matches as_bytes, which works straight from the store's own bytes and avoids the
    // extra copy.
    cls.def(
        "to_bytes",
        [](const MmapTerrain& s) {
            return bytes_copied_without_gil(interruptible_without_gil([&] { return s.to_bytes(); }));
        },
        "to_bytes($self)\n--\n\nReturn the store bytes accepted by this reader.");
    cls.def(
        "as_bytes", [](const MmapTerrain& s) { return bytes_copied_without_gil(s.as_bytes()); },
        "as_bytes($self)\n--\n\nReturn the store bytes accepted by this reader.");
    cls.def("__repr__", [](const MmapTerrain& s) { return fmt::format("MmapTerrain(tiles={})", s.tile_count()); });
}

// The builders read every tile's file, and the writers then write the
// store, without the interpreter lock: a file that keeps them waiting (a
// FIFO, a stalled network share) stops no other thread, and Ctrl-C ends the
// wait with KeyboardInterrupt.
void add_functions(py::module_& module) {
    add_function(
        module, "dted_tree_to_mmap_store",
        [](py::handle root) {
            const std::filesystem::path r = path_arg(root, "root");
            // The finished store is held in memory, and while the Python bytes are being made it
            // exists twice. Allow for both when converting a large tree.
            auto bytes = interruptible_without_gil([&] { return ts::dted_tree_to_mmap_store(r); });
            if (!bytes) throw to_store_err(std::move(bytes.error()));
            return bytes_copied_without_gil(*bytes);
        },
        "dted_tree_to_mmap_store(root)\n--\n\n"
        "Convert a DTED tile tree into memory-mappable terrain store bytes.\n\n"
        "Input DTED postings are orthometric heights `H` in metres.",
        py::arg("root"));
    add_function(
        module, "dted_tile_list_to_mmap_store",
        [](py::handle entries) {
            // The entries are all converted before the first tile is read, so a wrong object in
            // the list raises without any file work.
            const auto list = entries_arg(entries);
            auto bytes = interruptible_without_gil([&] { return ts::dted_tile_list_to_mmap_store(list); });
            if (!bytes) throw to_store_err(std::move(bytes.error()));
            return bytes_copied_without_gil(*bytes);
        },
        "dted_tile_list_to_mmap_store(entries)\n--\n\n"
        "Convert an explicit DTED tile list into memory-mappable terrain store bytes.",
        py::arg("entries"));
    add_function(
        module, "write_dted_tree_to_mmap_store",
        [](py::handle root, py::handle output_path) {
            // Both paths are converted before the build starts, so an unusable output_path
            // argument raises at once and not after the tiles have been read.
            const std::filesystem::path r = path_arg(root, "root");
            const std::filesystem::path out = path_arg(output_path, "output_path");
            auto ok = interruptible_without_gil([&] { return ts::write_dted_tree_to_mmap_store(r, out); });
            if (!ok) throw to_store_err(std::move(ok.error()));
        },
        "write_dted_tree_to_mmap_store(root, output_path)\n--\n\n"
        "Convert a DTED tile tree and write terrain store bytes to `output_path`.\n\n"
        "Input DTED postings are orthometric heights `H` in metres.",
        py::arg("root"), py::arg("output_path"));
    add_function(
        module, "write_dted_tile_list_to_mmap_store",
        [](py::handle entries, py::handle output_path) {
            const auto list = entries_arg(entries);
            const std::filesystem::path out = path_arg(output_path, "output_path");
            auto ok = interruptible_without_gil([&] { return ts::write_dted_tile_list_to_mmap_store(list, out); });
            if (!ok) throw to_store_err(std::move(ok.error()));
        },
        "write_dted_tile_list_to_mmap_store(entries, output_path)\n--\n\n"
        "Convert an explicit DTED tile list and write terrain store bytes.",
        py::arg("entries"), py::arg("output_path"));
    add_function(
        module, "terrain_store_checksum64",
        [](py::handle data) {
            // The bytes are hashed in place, without the copy that from_bytes makes, because
            // nothing refers to them after the call. No store is parsed here, so a result does not
            // show that the bytes form a valid store.
            const std::string_view b = arg_bytes_view(data, "data");
            return interruptible_without_gil([&] {
                return ts::terrain_store_checksum64({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
            });
        },
        "terrain_store_checksum64(data)\n--\n\nReturn an FNV-1a checksum for terrain store bytes.", py::arg("data"));
}

}  // namespace

void add_store_class_and_functions(py::module_& module) {
    auto cls = add_class<MmapTerrain>(module, "MmapTerrain",
                                      "Memory-mappable terrain reader backed by terrain store bytes.", py::is_final());
    // With the constructor blocked, Python gets a store only through the static openers, so each
    // instance wraps bytes that were accepted by one of them.
    no_constructor(cls);
    add_store_openers(cls);
    add_store_tables(cls);
    add_store_heights(cls);
    add_store_provenance(cls);
    add_functions(module);
}

}  // namespace terrain_store

void register_terrain_store(py::module_& module) {
    // Sets a default on the exception class itself, so reading datum_error from a terrain error
    // that carries no such detail gives None and not AttributeError.
    terrain_error_type().attr("datum_error") = py::none();
    // The helpers that return heights, tile ids and index records cast to the classes registered
    // here. pybind11 raises a TypeError for a cast to an unregistered class, so this step must not
    // be dropped while the store methods exist.
    terrain_store::add_value_classes(module);
    terrain_store::add_store_error_class(module);
    // Taken from the core constant and not typed in again, so Python and the core cannot drift
    // apart on the value.
    add_object(module, "TERRAIN_STORE_NULL_POSTING", py::int_(veldrian_core::terrain_store::kNullPosting));
    terrain_store::add_datum_error_class(module);
    terrain_store::add_store_class_and_functions(module);
}

}  // namespace veldrian::bind
