// The detail objects of terrain store and datum refusals, and the
// exceptions that carry them: a ValueError "{kind}: {message}" with the
// object in `detail`, or, for a lookup failing inside a datum operation, a
// TerrainError with the lookup detail in `detail` and the datum object in
// `datum_error`.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>

#include "errors/core_detail.hpp"
#include "error/text_forms.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "terrain/errors.hpp"
#include "terrain_store/terrain_store.hpp"

namespace veldrian::bind::terrain_store {

namespace {

namespace ce = veldrian_core::error;
namespace cg = veldrian_core::geoid;
namespace tr = veldrian_core::terrain;
namespace se = ts::store_error;
namespace de = ts::datum_error;

// The fields shared by both detail classes. It owns a Python dictionary, so creating, copying or
// destroying one needs the GIL. `path` and `remediation` stay empty unless the error variant
// supplies them.
struct Detail {
    std::string kind;
    std::string message;
    std::optional<std::string> path;
    std::optional<std::string> remediation;
    py::dict details;
};
// The two types add nothing of their own, but pybind11 maps one C++ type to one Python class, so
// separate types are needed to register two classes from the same fields.
struct StoreDetail : Detail {};
struct DatumDetail : Detail {};

// Only a missing value becomes None; text that is present but empty stays a string.
py::object optional_text(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return utf8_str(*text);
}

// A fresh dictionary whose nested dictionaries are fresh too; other values
// are the same objects.
py::dict copy_details_dict(const py::dict& source) {
    py::dict out;
    for (auto item : source) {
        // For `{"path": p, "error": {...}}` the outer dictionary and the one under `error` are
        // new, while `p` is shared. The recursion follows dictionaries only, so one placed inside
        // a list would still be shared.
        if (PyDict_Check(item.second.ptr())) {
            // Iteration yields borrowed references, so the value is borrowed and not stolen;
            // stealing would drop a reference the source still owns.
            out[item.first] = copy_details_dict(py::reinterpret_borrow<py::dict>(item.second));
        } else {
            out[item.first] = item.second;
        }
    }
    return out;
}

// The nested form of a tile error: its own kind and message, followed by the fields of the variant
// in the same dictionary.
py::dict dted_tile_details(const tr::DtedTileError& error) {
    py::dict d;
    d["kind"] = utf8_str(error.variant_name());
    d["message"] = utf8_str(error.display());
    tile_details(d, error);
    return d;
}

// Cuts the debug text at the first parenthesis, just as the `kind` property of
// `DtedHorizontalDatum` does. Change both together, or the two will name the same datum
// differently.
std::string datum_kind(const tr::DtedHorizontalDatum& datum) {
    const std::string debug = datum.debug();
    return debug.substr(0, debug.find('('));
}

// Returns the fields of the variant and, for those that concern a file, also sets `path`, so that
// the detail's `path` attribute and the `path` key agree. Other variants leave `path` untouched,
// and it reads as None in Python.
py::dict store_details(const ts::TerrainStoreError& error, std::optional<std::string>& path) {
    py::dict d;
    const auto& v = error.value;
    auto tile = [&](std::int32_t lat, std::int32_t lon) {
        d["lat_index"] = lat;
        d["lon_index"] = lon;
    };
    if (const auto* e = std::get_if<se::Io>(&v)) {
        path = e->path;
        d["path"] = utf8_str(e->path);
        d["message"] = utf8_str(e->message);
    } else if (const auto* e = std::get_if<se::Parse>(&v)) {
        d["reason"] = utf8_str(e->reason);
    } else if (const auto* e = std::get_if<se::UnsupportedVersion>(&v)) {
        d["version"] = e->version;
    } else if (const auto* e = std::get_if<se::UnsupportedDatum>(&v)) {
        d["tag"] = e->tag;
    } else if (const auto* e = std::get_if<se::DuplicateTile>(&v)) {
        tile(e->lat_index, e->lon_index);
    } else if (const auto* e = std::get_if<se::TileIdMismatch>(&v)) {
        path = e->path;
        d["path"] = utf8_str(e->path);
        // Here `expected` and `found` are tile ids, while the checksum variants use the same keys
        // for checksums, so a reader has to look at the kind first.
        d["expected"] = tile_id_to_py(e->expected);
        d["found"] = tile_id_to_py(e->found);
    } else if (const auto* e = std::get_if<se::Checksum>(&v)) {
        tile(e->lat_index, e->lon_index);
        d["expected"] = e->expected;
        d["found"] = e->found;
    } else if (const auto* e = std::get_if<se::AttestedChecksumMismatch>(&v)) {
        d["expected"] = e->expected;
        d["found"] = e->found;
    } else if (const auto* e = std::get_if<se::TileIdOutOfRange>(&v)) {
        tile(e->lat_index, e->lon_index);
    } else if (const auto* e = std::get_if<se::TileBoundsMismatch>(&v)) {
        tile(e->lat_index, e->lon_index);
        d["field"] = utf8_str(e->field);
    } else if (const auto* e = std::get_if<se::NonWgs84Tile>(&v)) {
        path = e->path;
        d["path"] = utf8_str(e->path);
        d["datum_kind"] = utf8_str(datum_kind(e->datum));
        // The key exists only for an `Other` datum. The lookup form in `lookup_fields` differs: it
        // always has a `text` key and sets it to None for the other kinds.
        if (e->datum.kind == tr::DtedHorizontalDatum::Kind::Other) d["datum_text"] = utf8_str(e->datum.other);
    } else if (const auto* e = std::get_if<se::Tile>(&v)) {
        path = e->path;
        d["path"] = utf8_str(e->path);
        // This nested dictionary is why `details()` copies recursively: a shallow copy would let a
        // caller change the stored error.
        d["error"] = dted_tile_details(e->error);
    }
    return d;
}

// The kind and fields of a lookup failure under a datum operation.
std::pair<std::string, py::dict> lookup_fields(const ce::Error& error) {
    py::dict d;
    auto tile = [&](std::int32_t lat, std::int32_t lon) {
        d["lat_index"] = lat;
        d["lon_index"] = lon;
    };
    if (const auto* e = error.get_if<ce::MissingTerrainTile>()) {
        tile(e->lat_index, e->lon_index);
    } else if (const auto* e = error.get_if<ce::UnknownTerrainElevation>()) {
        tile(e->lat_index, e->lon_index);
        d["latitude_posting"] = e->latitude_posting;
        d["longitude_posting"] = e->longitude_posting;
    } else if (const auto* e = error.get_if<ce::NonWgs84TerrainTile>()) {
        tile(e->lat_index, e->lon_index);
        py::dict datum;
        datum["kind"] = utf8_str(datum_kind(e->datum));
        // Both branches are wrapped in `py::object` because the conditional operator needs one
        // common type.
        datum["text"] = e->datum.kind == tr::DtedHorizontalDatum::Kind::Other ? py::object(utf8_str(e->datum.other))
                                                                              : py::object(py::none());
        d["datum"] = datum;
    } else if (const auto* e = error.get_if<ce::TerrainTile>()) {
        tile(e->lat_index, e->lon_index);
        d["error"] = dted_tile_details(*e->error);
    } else if (const auto* e = error.get_if<ce::TerrainTileOrigin>()) {
        d["path"] = utf8_str(ce::path_display(e->path));
        tile(e->lat_index, e->lon_index);
        d["origin_latitude"] = e->origin_latitude;
        d["origin_longitude"] = e->origin_longitude;
    } else if (const auto* e = error.get_if<ce::InvalidInput>()) {
        d["reason"] = utf8_str(e->message);
    } else {
        // A variant without a branch is reported under the kind `Other` with its debug text, not
        // under its own name, so adding a branch for it also changes the `error_kind` that callers
        // see.
        d["debug"] = utf8_str(error.debug());
        return {"Other", d};
    }
    return {std::string(error.variant_name()), d};
}

std::pair<std::string, py::dict> geoid_fields(const cg::GeoidError& error) {
    py::dict d;
    if (const auto* e = std::get_if<cg::GeoidError::InvalidDimensions>(&error.value)) {
        // The expected count is wider than the integers pybind11 converts, so it travels as
        // decimal text and Python parses it at full size.
        const std::string expected = veldrian_core::error::u128_text(e->expected);
        // `PyLong_FromString` returns a new reference, so it is stolen; borrowing it would leak
        // one reference per error.
        d["expected"] = py::reinterpret_steal<py::object>(PyLong_FromString(expected.c_str(), nullptr, 10));
        d["found"] = e->found;
        return {"InvalidDimensions", d};
    }
    if (const auto* e = std::get_if<cg::GeoidError::InvalidSpacing>(&error.value)) {
        d["field"] = utf8_str(e->field);
        return {"InvalidSpacing", d};
    }
    if (const auto* e = std::get_if<cg::GeoidError::NonFiniteValue>(&error.value)) {
        d["index"] = e->index;
        return {"NonFiniteValue", d};
    }
    // `Parse` is taken to be the only alternative left. A new alternative needs its own branch
    // above, since `std::get` would throw `std::bad_variant_access`, which the handlers for Python
    // errors below do not catch.
    d["reason"] = utf8_str(std::get<cg::GeoidError::Parse>(error.value).reason);
    return {"Parse", d};
}

// Produces two shapes. Terrain and geoid errors wrap another error, so their details hold
// `error_kind` and a nested `error`. File errors and a missing grid have flat fields and return
// early, before those two keys are set.
DatumDetail from_core(const ts::TerrainDatumError& error) {
    DatumDetail out;
    out.kind = std::string(error.variant_name());
    out.message = error.display();
    std::pair<std::string, py::dict> inner;
    if (const auto* e = std::get_if<de::Terrain>(&error.value)) {
        inner = lookup_fields(e->error);
    } else if (const auto* e = std::get_if<de::Geoid>(&error.value)) {
        inner = geoid_fields(e->error);
    } else if (const auto* e = std::get_if<de::Io>(&error.value)) {
        out.path = e->path;
        out.details["path"] = utf8_str(e->path);
        out.details["message"] = utf8_str(e->message);
        return out;
    } else {
        const auto& m = std::get<de::MissingEgm96Dac>(error.value);
        out.path = m.path;
        out.remediation = m.remediation;
        out.details["path"] = utf8_str(m.path);
        out.details["remediation"] = utf8_str(m.remediation);
        return out;
    }
    // A missing tile at latitude 36 and longitude -107 gives `error_kind` `MissingTerrainTile` and
    // `error` `{"lat_index": 36, "lon_index": -107}`.
    out.details["error_kind"] = utf8_str(inner.first);
    out.details["error"] = inner.second;
    return out;
}

// A ValueError "{kind}: {message}" carrying `detail`.
template <class D>
PendingError value_error_with(D detail) {
    // The message is put together first, because `detail` is moved into its Python object two
    // lines further down.
    PendingError pending(&value_error_class, detail.kind + ": " + detail.message);
    py::object instance = pending.instance();
    py::object object = py::cast(std::move(detail));
    // A nonzero result means Python has an error set. Throwing hands it to the caller's catch
    // block, which raises that error in place of the intended one.
    if (PyObject_SetAttrString(instance.ptr(), "detail", object.ptr()) != 0) throw py::error_already_set();
    return PendingError::from_instance(std::move(instance));
}

template <class D>
void add_detail_class(py::module_& module, const char* name, const char* doc, const char* kind_doc) {
    auto cls = add_class<D>(module, name, doc, py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind", [](const D& d) { return utf8_str(d.kind); }, kind_doc);
    cls.def_property_readonly(
        "message", [](const D& d) { return utf8_str(d.message); }, "Human-readable error message.");
    cls.def_property_readonly(
        "path", [](const D& d) { return optional_text(d.path); }, "Path associated with the error, if any.");
    cls.def_property_readonly(
        "remediation", [](const D& d) { return optional_text(d.remediation); },
        "Remediation text associated with the error, if any.");
    cls.def(
        "details", [](const D& d) { return copy_details_dict(d.details); },
        "details($self)\n--\n\nComplete payload fields from the core error variant.");
    // The lambda outlives this call, so it captures its own copy of the name and not the pointer.
    const std::string class_name = name;
    cls.def("__repr__", [class_name](const D& d) {
        return utf8_str(class_name + "(kind=" + veldrian_core::error::quoted_str(d.kind) + ")");
    });
}

}  // namespace

// Returns the exception for the caller to throw. `store_details` fills `detail.path` as it builds
// the dictionary, so both are ready before the detail is moved.
PendingError to_store_err(ts::TerrainStoreError error) {
    try {
        StoreDetail detail;
        detail.kind = std::string(error.variant_name());
        detail.message = error.display();
        detail.details = store_details(error, detail.path);
        return value_error_with(std::move(detail));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

PendingError to_datum_err(ts::TerrainDatumError error) {
    try {
        DatumDetail detail = from_core(error);
        // Built before `detail` is moved from, and used only on the terrain path, since
        // `value_error_with` composes the same text for itself.
        std::string message = detail.kind + ": " + detail.message;
        // Non-const so that the lookup error can be moved out below. That is possible because
        // `from_core` has already taken what the datum detail needs from it.
        auto* lookup = std::get_if<de::Terrain>(&error.value);
        if (lookup == nullptr) return value_error_with(std::move(detail));
        // There is no batch row here, so `point_index` is left empty. The lookup failure becomes
        // `detail`, and the datum detail is attached next to it as `datum_error`.
        PendingError pending = terrain_error(TerrainFailure{std::move(lookup->error)}, message, std::nullopt);
        py::object instance = pending.instance();
        py::object object = py::cast(std::move(detail));
        if (PyObject_SetAttrString(instance.ptr(), "datum_error", object.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// The class registered here is the payload and not an exception: Python code catches a ValueError
// and finds this object in its `detail`.
void add_store_error_class(py::module_& module) {
    add_detail_class<StoreDetail>(module, "TerrainStoreError",
                                  "Terrain store conversion, serialization, and parsing error details.",
                                  "Variant name from the terrain store error enum.");
}

// Found in `detail` of a ValueError for geoid and file problems, but in `datum_error` of a
// `TerrainError` when a terrain lookup failed.
void add_datum_error_class(py::module_& module) {
    add_detail_class<DatumDetail>(module, "TerrainDatumError",
                                  "Terrain datum conversion and optional geoid-grid loading error details.",
                                  "Variant name from the terrain datum error enum.");
}

}  // namespace veldrian::bind::terrain_store
