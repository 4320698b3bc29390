// The value classes of the terrain-store module: typed heights, the loaded
// fifteen-minute geoid and the geoid tiers, tile ids, tile-list entries,
// tile index records and the vertical datum.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "kit/args.hpp"
#include "kit/bytes_view.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/latitude_args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "terrain_store/terrain_store.hpp"

namespace veldrian::bind::terrain_store {

namespace {

using veldrian_core::terrain::TerrainTileId;

// ----------------------------------------------------------- vertical datum

constexpr EnumMember kDatumMembers[] = {{"EGM96_MSL_ORTHOMETRIC", 0}};

// The argument is ignored because the enum has a single member. If a second one is added to
// kDatumMembers, this function has to choose by value, or both would show the same label.
std::string_view datum_label(std::int64_t) { return "egm96_msl_orthometric"; }

// CPython reads this table until it meets an entry with a null name, so the last row must stay.
// The null setter makes label read-only.
PyGetSetDef kDatumGetSet[] = {
    {"label", &enum_label_getter<&datum_label>, nullptr, "Lowercase label for the vertical datum.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell is shared by all callers, so the VerticalDatum placed in the module and the
// instances returned by the vertical_datum properties come from the same source. The type is
// requested through this function and not built during static initialization, when the interpreter
// may not be ready.
py::object vertical_datum_type() {
    static EnumClassCell cell;
    return cell.get({.name = "VerticalDatum",
                     .doc = "Vertical datum carried by terrain store tile index records.",
                     .members = kDatumMembers,
                     .getset = kDatumGetSet});
}

// ------------------------------------------------------------------ heights

constexpr const char* kConversionDoc =
    "Convert this orthometric height to ellipsoidal height in metres.\n\n"
    "Inputs are geodetic `({}, {})`. The geoid model is\n"
    "explicit, so the 15-arcminute EGM96 tier never falls back silently.";

// Each replace fills the first "{}" still left, so latitude must come before longitude. For the
// degree method the text becomes "(latitude_deg, longitude_deg)". The template must keep two
// placeholders: with fewer, find returns npos and replace throws std::out_of_range.
std::string conversion_doc(const char* name, const char* lat, const char* lon) {
    std::string body = kConversionDoc;
    body.replace(body.find("{}"), 2, lat);
    body.replace(body.find("{}"), 2, lon);
    // The names in this signature are the same strings that were put in the body, so the two
    // cannot disagree. They still have to match the py::arg names given at registration by hand.
    return std::string(name) + "($self, " + lat + ", " + lon + ", geoid_model)\n--\n\n" + body;
}

// A latitude in radians beyond a pole is refused (kit/latitude_args.hpp);
// in degrees the lookup clamps as the geoid grid does.
template <auto Convert, bool Radians>
py::object convert_height(const ts::OrthometricHeightM& self, py::handle lat, py::handle lon, py::handle model,
                          const char* lat_name, const char* lon_name) {
    // Convert and Radians have to agree, since the flag alone picks the check. In radians the pole
    // is at about 1.5708, so a latitude of 45 passed to the radian method is refused, while 0.7854
    // is accepted.
    const double latitude = Radians ? arg_latitude_rad(lat, lat_name) : arg_f64(lat, lat_name);
    // Longitude gets the same plain conversion in both units, with no pole-like limit applied
    // here.
    const double longitude = arg_f64(lon, lon_name);
    // The tier may point into a grid owned by the model object. The caller's argument keeps that
    // object alive until the conversion below is done.
    const ts::TerrainGeoidTier tier = geoid_model_arg(model, "geoid_model");
    // Convert is a member function pointer fixed at compile time, so one body serves both units.
    // It takes latitude before longitude.
    auto h = (self.*Convert)(tier, latitude, longitude);
    if (!h) throw to_datum_err(std::move(h.error()));
    return ellipsoidal_to_py(*h);
}

void add_heights(py::module_& module) {
    auto orth = add_class<ts::OrthometricHeightM>(
        module, "OrthometricHeightM",
        "OrthometricHeightM(value_m)\n--\n\nOrthometric height `H` in metres above the EGM96 mean sea level geoid.",
        py::is_final());
    // Parameters are taken as py::handle, so pybind11 accepts any object and arg_f64 decides what
    // counts as a number, with the argument's name at hand for the error. The other bindings in
    // this module follow the same pattern.
    orth.def(py::init([](py::handle value_m) { return ts::OrthometricHeightM{arg_f64(value_m, "value_m")}; }),
             init_doc(orth).c_str(), py::arg("value_m"));
    orth.def_property_readonly(
        "value_m", [](const ts::OrthometricHeightM& h) { return h.value_m; }, "Orthometric height `H` in metres.");
    orth.def(
        "metres", [](const ts::OrthometricHeightM& h) { return h.value_m; },
        "metres($self)\n--\n\nReturn the orthometric height `H` in metres.");
    // Static, so that the text outlives this function and the pointers passed to def below stay
    // valid.
    static const std::string deg_doc = conversion_doc("to_ellipsoidal_height_deg", "latitude_deg", "longitude_deg");
    static const std::string rad_doc = conversion_doc("to_ellipsoidal_height_rad", "latitude_rad", "longitude_rad");
    orth.def(
        "to_ellipsoidal_height_deg",
        [](const ts::OrthometricHeightM& self, py::handle latitude_deg, py::handle longitude_deg, py::handle model) {
            // The false selects the degree rules in convert_height. The two name strings are used
            // for argument errors and should equal the py::arg names below.
            return convert_height<&ts::OrthometricHeightM::to_ellipsoidal_height_deg, false>(
                self, latitude_deg, longitude_deg, model, "latitude_deg", "longitude_deg");
        },
        deg_doc.c_str(), py::arg("latitude_deg"), py::arg("longitude_deg"), py::arg("geoid_model"));
    orth.def(
        "to_ellipsoidal_height_rad",
        [](const ts::OrthometricHeightM& self, py::handle latitude_rad, py::handle longitude_rad, py::handle model) {
            // The true selects the radian latitude check and must stay paired with the radian
            // member function.
            return convert_height<&ts::OrthometricHeightM::to_ellipsoidal_height_rad, true>(
                self, latitude_rad, longitude_rad, model, "latitude_rad", "longitude_rad");
        },
        rad_doc.c_str(), py::arg("latitude_rad"), py::arg("longitude_rad"), py::arg("geoid_model"));
    orth.def("__repr__", [](const ts::OrthometricHeightM& h) {
        return Repr("OrthometricHeightM").field("value_m", plain(h.value_m)).str();
    });

    // This class has no conversion methods: the module converts from orthometric to ellipsoidal
    // height and offers no way back.
    auto ell = add_class<ts::EllipsoidalHeightM>(
        module, "EllipsoidalHeightM",
        "EllipsoidalHeightM(value_m)\n--\n\nEllipsoidal height `h` in metres above the WGS84 reference ellipsoid.",
        py::is_final());
    ell.def(py::init([](py::handle value_m) { return ts::EllipsoidalHeightM{arg_f64(value_m, "value_m")}; }),
            init_doc(ell).c_str(), py::arg("value_m"));
    ell.def_property_readonly(
        "value_m", [](const ts::EllipsoidalHeightM& h) { return h.value_m; }, "Ellipsoidal height `h` in metres.");
    ell.def(
        "metres", [](const ts::EllipsoidalHeightM& h) { return h.value_m; },
        "metres($self)\n--\n\nReturn the ellipsoidal height `h` in metres.");
    ell.def("__repr__", [](const ts::EllipsoidalHeightM& h) {
        return Repr("EllipsoidalHeightM").field("value_m", plain(h.value_m)).str();
    });
}

// ------------------------------------------------------- tile ids and lists

std::string tile_id_text(TerrainTileId id) {
    // Used for the repr of a tile id and again inside the repr of a list entry, so a change here
    // shows up in both.
    return Repr("TerrainTileId").field("lat_index", plain(id.lat_index)).field("lon_index", plain(id.lon_index)).str();
}

// The struct stores the path first and the id second, the reverse of the Python constructor. The
// file is not opened here, so the id is the caller's expectation about the tile and not something
// read from it.
ts::DtedTileListEntry entry_new(TerrainTileId id, py::handle path) {
    return ts::DtedTileListEntry{std::filesystem::path(arg_fs_path(path, "path")), id};
}

void add_tile_ids(py::module_& module) {
    auto id = add_class<TerrainTileId>(
        module, "TerrainTileId",
        "TerrainTileId(lat_index, lon_index)\n--\n\nInteger terrain tile id used by DTED and terrain-store accessors.",
        py::is_final());
    id.def(py::init([](py::handle lat_index, py::handle lon_index) {
               // Latitude gets its own statement ahead of longitude, so when both values are bad
               // the error is about lat_index.
               const std::int32_t lat = arg_i32(lat_index, "lat_index");
               return TerrainTileId{lat, arg_i32(lon_index, "lon_index")};
           }),
           init_doc(id).c_str(), py::arg("lat_index"), py::arg("lon_index"));
    id.def_property_readonly(
        "lat_index", [](const TerrainTileId& t) { return t.lat_index; }, "Integer latitude tile id.");
    id.def_property_readonly(
        "lon_index", [](const TerrainTileId& t) { return t.lon_index; }, "Integer longitude tile id.");
    id.def("__repr__", &tile_id_text);

    auto entry = add_class<ts::DtedTileListEntry>(
        module, "DtedTileListEntry",
        "DtedTileListEntry(tile_id, path)\n--\n\nOne explicit DTED tile source for list-based terrain-store conversion.",
        py::is_final());
    entry.def(py::init([](py::handle tile_id, py::handle path) {
                  // arg_convert wraps the lookup so that a failure can be tied to the tile_id
                  // argument. The id is copied, so the entry does not depend on the Python object
                  // passed in.
                  const TerrainTileId id =
                      arg_convert("tile_id", [&] { return value_from_py<TerrainTileId>(tile_id, "TerrainTileId"); });
                  return entry_new(id, path);
              }),
              init_doc(entry).c_str(), py::arg("tile_id"), py::arg("path"));
    // The same result as the constructor, without making a TerrainTileId first. Arguments are
    // checked in the order latitude, longitude, path.
    entry.def_static(
        "from_indices",
        [](py::handle lat_index, py::handle lon_index, py::handle path) {
            const std::int32_t lat = arg_i32(lat_index, "lat_index");
            const std::int32_t lon = arg_i32(lon_index, "lon_index");
            return entry_new(TerrainTileId{lat, lon}, path);
        },
        "from_indices(lat_index, lon_index, path)\n--\n\n"
        "Build a tile-list entry from integer tile indices and a DTED path.",
        py::arg("lat_index"), py::arg("lon_index"), py::arg("path"));
    // Returns a new Python object holding a copy of the id on each access, so compare the indices
    // and not object identity.
    entry.def_property_readonly(
        "tile_id", [](const ts::DtedTileListEntry& e) { return tile_id_to_py(e.tile_id); },
        "Expected integer tile id for the path.");
    // The path comes back as a Python string whatever path type was passed in, so a pathlib.Path
    // given to the constructor is not returned as such.
    entry.def_property_readonly(
        "path", [](const ts::DtedTileListEntry& e) { return utf8_str(e.path.string()); }, "Path to the DTED tile.");
    // The path is left out of the text, so two entries for the same tile with different files look
    // alike when printed.
    entry.def("__repr__", [](const ts::DtedTileListEntry& e) {
        return "DtedTileListEntry(tile_id=" + tile_id_text(e.tile_id) + ")";
    });
}

void add_tile_index(py::module_& module) {
    auto cls = add_class<ts::MmapTile>(module, "TerrainStoreTileIndex",
                                       "Metadata for one tile index record in a memory-mappable terrain store.",
                                       py::is_final());
    // Records come from MmapTerrain.tile_index and cannot be made in Python, so their offsets and
    // checksums describe a store that was actually parsed.
    no_constructor(cls);
    cls.def_property_readonly(
        "lat_index", [](const ts::MmapTile& t) { return t.lat_index; },
        "Integer latitude tile id, e.g. `36` for `36..37` degrees.");
    cls.def_property_readonly(
        "lon_index", [](const ts::MmapTile& t) { return t.lon_index; },
        "Integer longitude tile id, e.g. `-107` for `-107..-106` degrees.");
    cls.def_property_readonly(
        "min_longitude_deg", [](const ts::MmapTile& t) { return t.min_longitude_deg; },
        "Western edge longitude in degrees.");
    cls.def_property_readonly(
        "min_latitude_deg", [](const ts::MmapTile& t) { return t.min_latitude_deg; }, "Southern edge latitude in degrees.");
    cls.def_property_readonly(
        "max_longitude_deg", [](const ts::MmapTile& t) { return t.max_longitude_deg; },
        "Eastern edge longitude in degrees.");
    cls.def_property_readonly(
        "max_latitude_deg", [](const ts::MmapTile& t) { return t.max_latitude_deg; }, "Northern edge latitude in degrees.");
    cls.def_property_readonly(
        "lon_count", [](const ts::MmapTile& t) { return t.lon_count; }, "Number of longitude postings.");
    cls.def_property_readonly(
        "lat_count", [](const ts::MmapTile& t) { return t.lat_count; }, "Number of latitude postings.");
    // Use this together with data_len to cut the payload out of the store's bytes: offset 4096 and
    // length 100 select as_bytes()[4096:4196].
    cls.def_property_readonly(
        "data_offset", [](const ts::MmapTile& t) { return t.data_offset; },
        "Byte offset of this tile's posting payload in the store.");
    cls.def_property_readonly(
        "data_len", [](const ts::MmapTile& t) { return t.data_len; },
        "Byte length of this tile's posting payload in the store.");
    // Covers this tile's payload alone. The checksum64 method of MmapTerrain is about the whole
    // store, so the two values are not interchangeable.
    cls.def_property_readonly(
        "checksum64", [](const ts::MmapTile& t) { return t.checksum64; },
        "FNV-1a checksum of this tile's posting payload bytes.");
    // The record is not consulted, because the datum is the same for all tiles.
    cls.def_property_readonly(
        "vertical_datum", [](const ts::MmapTile&) { return vertical_datum_instance(); },
        "Vertical datum for the tile's posting payload.");
    // Prints just the two indices that identify the tile; edges, counts and offsets have to be
    // read from the properties.
    cls.def("__repr__", [](const ts::MmapTile& t) {
        return Repr("TerrainStoreTileIndex")
            .field("lat_index", plain(t.lat_index))
            .field("lon_index", plain(t.lon_index))
            .str();
    });
}

// ------------------------------------------------------------ geoid tiers

PyFifteenMinuteGeoid loaded_or_raise(std::expected<ts::Egm96FifteenMinuteGeoid, ts::TerrainDatumError> loaded) {
    // Needs the interpreter lock, because a refusal is turned into a Python exception. The path
    // loader therefore calls it after its read without the lock has finished.
    if (!loaded) throw to_datum_err(std::move(loaded.error()));
    // The grid is moved into the shared pointer and not copied. It is const from here on, so tiers
    // that refer to the same grid can read it without coordinating.
    return PyFifteenMinuteGeoid{std::make_shared<const ts::Egm96FifteenMinuteGeoid>(std::move(*loaded))};
}

void add_geoid_tiers(py::module_& module) {
    auto geoid = add_class<PyFifteenMinuteGeoid>(
        module, "Egm96FifteenMinuteGeoid",
        "Loaded EGM96 15-arcminute geoid grid for explicit terrain datum conversion.", py::is_final());
    no_constructor(geoid);
    geoid.def_static(
        "from_ww15mgh_dac_path",
        [](py::handle path) {
            // Converted while the lock is held, because the lambda below reads the file without it
            // and may not touch Python objects.
            const std::filesystem::path p = arg_fs_path(path, "path");
            return loaded_or_raise(
                interruptible_without_gil([&] { return ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_path(p); }));
        },
        "from_ww15mgh_dac_path(path)\n--\n\n"
        "Read and load `WW15MGH.DAC` from disk.\n\n"
        "A missing file raises `ValueError` whose message starts with\n"
        "`MissingEgm96Dac`; it does not fall back to the embedded 1-degree grid.",
        py::arg("path"));
    geoid.def_static(
        "from_ww15mgh_dac_bytes",
        [](py::handle data) {
            const std::string_view bytes = arg_bytes_view(data, "data");
            // Parses straight from the caller's buffer with the lock held, in contrast to the path
            // loader, which releases it while waiting for the disk.
            return loaded_or_raise(ts::Egm96FifteenMinuteGeoid::from_ww15mgh_dac_bytes(
                {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
        },
        "from_ww15mgh_dac_bytes(data)\n--\n\nLoad `WW15MGH.DAC` bytes as an EGM96 15-arcminute geoid grid.",
        py::arg("data"));
    geoid.def("__repr__", [](const PyFifteenMinuteGeoid&) { return "Egm96FifteenMinuteGeoid()"; });

    auto model = add_class<PyGeoidModel>(
        module, "TerrainGeoidModel",
        "Geoid tier used to convert terrain orthometric height `H` to ellipsoidal\nheight `h`.", py::is_final());
    no_constructor(model);
    // None stands for the embedded grid. The label, the repr and tier all test for it, so no
    // separate tag is stored.
    model.def_static(
        "egm96_one_degree", [] { return PyGeoidModel{py::none()}; },
        "egm96_one_degree()\n--\n\nEmbedded EGM96 1-degree grid, always available in-process.");
    model.def_static(
        "egm96_fifteen_minute",
        [](py::handle geoid_obj) {
            // Called for its type check alone, and the result is dropped. Returning a pointer
            // avoids copying the wrapper. Without this line a wrong object would be stored and the
            // failure would surface later, when tier casts it.
            arg_convert("geoid", [&] { return &value_from_py<PyFifteenMinuteGeoid>(geoid_obj, "Egm96FifteenMinuteGeoid"); });
            // Borrowing adds a reference to the caller's object, so the model keeps the grid alive
            // even if Python drops its own name for it. The bare pointer returned by tier relies
            // on this.
            return PyGeoidModel{py::reinterpret_borrow<py::object>(geoid_obj)};
        },
        "egm96_fifteen_minute(geoid)\n--\n\nCaller-supplied EGM96 15-arcminute `WW15MGH.DAC` grid.",
        py::arg("geoid"));
    // The label depends on whether a geoid object is held, so models built from different
    // fifteen-minute grids share one label.
    model.def_property_readonly(
        "label",
        [](const PyGeoidModel& m) { return m.geoid.is_none() ? "egm96_one_degree" : "egm96_fifteen_minute"; },
        "Lowercase label for the geoid tier.");
    model.def("__repr__", [](const PyGeoidModel& m) {
        return std::string("TerrainGeoidModel.") + (m.geoid.is_none() ? "egm96_one_degree" : "egm96_fifteen_minute") +
               "()";
    });
}

}  // namespace

// Needs the interpreter lock, because it reads a Python object. The result owns nothing: it is
// valid while the model, or something else, still holds the geoid.
ts::TerrainGeoidTier PyGeoidModel::tier() const {
    if (geoid.is_none()) return nullptr;
    // The cast gives a reference to the wrapper inside the Python object, and get() leaves the
    // shared count unchanged. The class was checked when the model was made, so a mismatch is not
    // expected here.
    return geoid.cast<const PyFifteenMinuteGeoid&>().geoid.get();
}

// The returned pointer stays valid only as long as obj keeps its geoid, so callers use it within
// the same Python call and do not store it.
ts::TerrainGeoidTier geoid_model_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] { return value_from_py<PyGeoidModel>(obj, "TerrainGeoidModel").tier(); });
}

// The reference leads into the Python object and is valid while obj lives. entries_arg copies the
// entry at once for that reason.
const ts::DtedTileListEntry& list_entry_from_py(py::handle obj) {
    return value_from_py<ts::DtedTileListEntry>(obj, "DtedTileListEntry");
}

py::object tile_id_to_py(TerrainTileId id) { return py::cast(id); }
// The 0 is the value of EGM96_MSL_ORTHOMETRIC in kDatumMembers, so the two must be changed
// together.
py::object vertical_datum_instance() { return enum_new_instance(vertical_datum_type(), 0); }
py::object orthometric_to_py(ts::OrthometricHeightM height) { return py::cast(height); }
py::object ellipsoidal_to_py(ts::EllipsoidalHeightM height) { return py::cast(height); }
// pybind11 copies an object cast from a const reference, so the record handed to Python does not
// point back into the store's tile table.
py::object tile_index_to_py(const ts::MmapTile& tile) { return py::cast(tile); }

// Makes the classes that the casting helpers above rely on. VerticalDatum is added as a ready-made
// type object, while the others are pybind11 classes that register themselves as they are created.
void add_value_classes(py::module_& module) {
    add_object(module, "VerticalDatum", vertical_datum_type());
    add_heights(module);
    add_tile_ids(module);
    add_tile_index(module);
    add_geoid_tiers(module);
}

}  // namespace veldrian::bind::terrain_store
