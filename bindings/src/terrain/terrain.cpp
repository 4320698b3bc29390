// The DTED classes: single tiles, the lazy tile tree with its lookup
// options, the datum a tile states, and the typed detail of every terrain
// refusal.
#include <pybind11/pybind11.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/core_detail.hpp"
#include "error/text_forms.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "terrain/dted_terrain.hpp"
#include "terrain/errors.hpp"

namespace veldrian::bind {

namespace {

namespace tr = veldrian_core::terrain;
namespace ce = veldrian_core::error;
using tr::DtedHorizontalDatum;
using tr::DtedInterpolation;

// ----------------------------------------------------------- enumeration

constexpr EnumMember kInterpolationMembers[] = {{"NEAREST_POSTING", 0}, {"BILINEAR", 1}};

// Zero gives one label and any other number gives the other, so the function relies on callers
// passing only member values, 0 or 1.
std::string_view interpolation_label(std::int64_t value) { return value == 0 ? "nearest_posting" : "bilinear"; }

// Python walks this table until it meets an entry with a null name, so the last row must stay, and
// new attributes go above it.
PyGetSetDef kInterpolationGetSet[] = {
    {"label", &enum_label_getter<&interpolation_label>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is static so that registration, argument conversion and the options getter all go
// through the same one. If they used separate cells, a member built through one need not be
// accepted by a check made through another.
py::object interpolation_type() {
    static EnumClassCell cell;
    return cell.get({.name = "DtedInterpolation",
                     .doc = "DTED lookup interpolation mode.",
                     .members = kInterpolationMembers,
                     .getset = kInterpolationGetSet});
}

// This is the C++ value behind the Python options object. Python code builds it through
// `options_new`, and lookups read it back through `lookup_options_arg`.
struct LookupOptions {
    DtedInterpolation interpolation = DtedInterpolation::Bilinear;
};

// The member number is cast straight to the core enum, and the getter casts it back the same way.
// The numbers in `kInterpolationMembers` therefore have to equal the core enumerators' values, or
// a lookup would silently run in the wrong mode.
LookupOptions options_new(py::handle interpolation) {
    const std::int64_t value = arg_convert("interpolation", [&] { return enum_value_from_py(interpolation_type(), interpolation); });
    return {static_cast<DtedInterpolation>(value)};
}

// Terrain lookups treat None as bilinear, which matches both the default in `LookupOptions` and
// the default of the Python constructor.
DtedInterpolation interpolation_of(py::handle options) { return lookup_options_arg(options, true); }

// ----------------------------------------------------------------- classes

struct PyDtedTerrain {
    explicit PyDtedTerrain(std::filesystem::path root) : terrain(std::move(root)) {}
    // Lookups fill the tile cache, so they take turns: threads sharing a
    // terrain each get every answer, one call after another.
    Turns turns;
    // Both lookup paths take a turn from `turns` before they touch this member. New code that
    // calls into it must do the same, because the GIL is released during lookups and does not
    // protect it.
    tr::DtedTerrain terrain;
};

// A tile needs no `Turns`: it is read completely before it is wrapped, and the bindings below
// reach it only through a const reference with the GIL held.
struct PyDtedTile {
    tr::DtedTile tile;
};

// The Python objects are converted to plain C++ values first, because the lookup runs without the
// GIL and must not touch them. Arguments are checked in signature order, so a bad latitude is
// reported before a bad longitude.
py::object terrain_height(PyDtedTerrain& self, py::handle latitude_deg, py::handle longitude_deg, py::handle options) {
    const double latitude = arg_f64(latitude_deg, "latitude_deg");
    const double longitude = arg_f64(longitude_deg, "longitude_deg");
    const DtedInterpolation interpolation = interpolation_of(options);
    // A tile the terrain has not cached yet is read from the tree, and a
    // slow file (a stalled network share) may keep that read, and the calls
    // waiting their turn behind it, waiting.
    auto height = interruptible_without_gil([&] {
        // The turn is waited for after the GIL is released, so a thread queued here does not hold
        // up the other Python threads, including the one whose turn it is. It is given back when
        // the lambda returns.
        const auto turn = self.turns.wait();
        // The core takes longitude before latitude, the reverse of the Python signature. Both are
        // doubles, so a swap would compile and answer for the wrong place.
        return self.terrain.height_m_with_options(interpolation, longitude, latitude);
    });
    // The error is turned into an exception only here, outside the lambda, because building it
    // creates Python objects and that needs the GIL.
    if (!height) throw to_lookup_err(std::move(height.error()));
    return py::float_(*height);
}

// Rows between polls for Ctrl-C: a row within the last tile takes tens of
// nanoseconds, tens of millions of them seconds.
constexpr std::ptrdiff_t kRowsPerPoll = 4096;

// Points and options are checked before a result array is made or a tile is read. An array of
// shape (0, 2) passes the checks, skips the loop and goes straight to `finish`.
py::object terrain_batch(PyDtedTerrain& self, py::handle points, py::handle options, bool with_validity) {
    const F64View2 rows = f64_view2(points, "points_lon_lat_deg");
    const DtedInterpolation interpolation = interpolation_of(options);
    // The loop reads columns 0 and 1 without a further check, so this test has to come before it.
    if (rows.cols != 2) throw py::value_error("points_lon_lat_deg must have two columns");
    // Constructed while the GIL is held, because it owns Python arrays. `add` is called below
    // without the GIL, so it may use only the raw data pointers and plain C++ state, never the
    // Python objects.
    HeightRows out(static_cast<std::size_t>(rows.rows), with_validity, "terrain point");
    // Rows read tiles on demand, as `terrain_height` does.
    interruptible_without_gil([&] {
        // One turn covers the whole batch, so another lookup on the same terrain waits until the
        // last row is done.
        const auto turn = self.turns.wait();
        // Declared outside the loop and passed by reference to each row, so what one row leaves in
        // it is there for the next. It starts empty for every batch, so nothing carries over from
        // an earlier call.
        std::optional<tr::TerrainTileId> memo;
        for (std::ptrdiff_t r = 0; r < rows.rows; ++r) {
            // Polls at rows 0, 4096, 8192 and so on, so a batch of 10000 rows polls three times.
            // The poll at row 0 comes before the first tile is read.
            if (r % kRowsPerPoll == 0) veldrian_core::interrupt::poll();
            // A refused row does not end the loop. The result, good or bad, goes to `out`, and a
            // refusal surfaces only in `finish`, after the GIL is held again.
            out.add(static_cast<std::size_t>(r), self.terrain.batch_point(interpolation, rows(r, 0), rows(r, 1), memo));
        }
    });
    return out.finish();
}

// ------------------------------------------------------------------ detail

py::object optional_int(bool present, std::int64_t value) {
    // Absence is shown as None and not as 0, because posting indices are zero-based and 0 is a
    // real posting.
    if (!present) return py::none();
    return py::int_(value);
}

// Runs `read` only when the failure came from a terrain lookup; a `DtedTileError` gives None.
// Readers must declare `py::object` as their return type, since a lambda returning both `py::int_`
// and `py::none` has no single deduced type.
template <class F>
py::object core_field(const TerrainFailure& f, F&& read) {
    if (const auto* e = std::get_if<ce::Error>(&f.value)) return read(*e);
    return py::none();
}

// Serves both the `lat_index` and `lon_index` properties, with the flag picking the axis, so the
// two cannot disagree about which variants they answer for.
py::object tile_index(const TerrainFailure& f, bool latitude) {
    return core_field(f, [&](const ce::Error& e) -> py::object {
        if (const auto* m = e.get_if<ce::MissingTerrainTile>()) return py::int_(latitude ? m->lat_index : m->lon_index);
        if (const auto* u = e.get_if<ce::UnknownTerrainElevation>()) {
            return py::int_(latitude ? u->lat_index : u->lon_index);
        }
        if (const auto* n = e.get_if<ce::NonWgs84TerrainTile>()) return py::int_(latitude ? n->lat_index : n->lon_index);
        return py::none();
    });
}

// A null posting can come from either family, under different field names: `NullPosting` calls it
// `latitude_index`, while `UnknownTerrainElevation` calls it `latitude_posting` and keeps
// `lat_index` for the tile. Both come out as the same Python property.
py::object posting_index(const TerrainFailure& f, bool latitude) {
    if (const auto* t = std::get_if<tr::DtedTileError>(&f.value)) {
        const auto* null = std::get_if<tr::dted_tile_error::NullPosting>(&t->value);
        // The value argument is evaluated before `optional_int` looks at its flag, so the pointer
        // has to be tested here as well or a null one would be dereferenced.
        return optional_int(null != nullptr,
                            null ? static_cast<std::int64_t>(latitude ? null->latitude_index : null->longitude_index) : 0);
    }
    // The variant has two alternatives and the tile error has returned above, so this `std::get`
    // finds the one that is left.
    const auto* u = std::get<ce::Error>(f.value).get_if<ce::UnknownTerrainElevation>();
    return optional_int(u != nullptr,
                        u ? static_cast<std::int64_t>(latitude ? u->latitude_posting : u->longitude_posting) : 0);
}

std::string failure_family(const TerrainFailure& f) {
    return std::holds_alternative<tr::DtedTileError>(f.value) ? "DtedTileError" : "Error";
}

// The generic lambda compiles only if both alternatives offer `variant_name()`, and
// `failure_message` asks the same of `display()`. A third alternative in `TerrainFailure` would
// need both.
std::string failure_kind(const TerrainFailure& f) {
    return std::visit([](const auto& e) { return std::string(e.variant_name()); }, f.value);
}

std::string failure_message(const TerrainFailure& f) {
    return std::visit([](const auto& e) { return e.display(); }, f.value);
}

// Builds a new dictionary on every call, so a caller may change the result without affecting the
// failure. Keys follow the core field names, and `tile_details` fills in the tile errors, as it
// does for the store errors.
py::dict failure_details(const TerrainFailure& f) {
    py::dict d;
    if (const auto* t = std::get_if<tr::DtedTileError>(&f.value)) {
        tile_details(d, *t);
        return d;
    }
    const ce::Error& e = std::get<ce::Error>(f.value);
    if (const auto* m = e.get_if<ce::MissingTerrainTile>()) {
        d["lat_index"] = py::int_(m->lat_index);
        d["lon_index"] = py::int_(m->lon_index);
    } else if (const auto* u = e.get_if<ce::UnknownTerrainElevation>()) {
        d["lat_index"] = py::int_(u->lat_index);
        d["lon_index"] = py::int_(u->lon_index);
        d["latitude_posting"] = py::int_(u->latitude_posting);
        d["longitude_posting"] = py::int_(u->longitude_posting);
    } else if (const auto* n = e.get_if<ce::NonWgs84TerrainTile>()) {
        d["lat_index"] = py::int_(n->lat_index);
        d["lon_index"] = py::int_(n->lon_index);
        // The datum is given here as a `DtedHorizontalDatum` object, whereas the terrain store's
        // details describe it with a nested dictionary of kind and text.
        d["datum"] = datum_to_py(n->datum);
    } else {
        // A variant with no branch above still reports its contents, as the core's debug text
        // under the single key `debug`.
        d["debug"] = utf8_str(e.debug());
    }
    return d;
}

// ------------------------------------------------------------ registration

void add_interpolation_and_options(py::module_& module) {
    add_object(module, "DtedInterpolation", interpolation_type());
    auto cls = add_class<LookupOptions>(module, "DtedLookupOptions",
                                        "DtedLookupOptions(interpolation=...)\n--\n\nOptions for DTED height lookup.",
                                        py::is_final());
    // The default is evaluated once, while the class is being registered, so the enum class must
    // be obtainable at this point. Member 1 is `BILINEAR`, the same mode that None selects in a
    // lookup.
    cls.def(py::init(&options_new), "__init__(self, interpolation=...)\n--\n\n", py::arg("interpolation") = enum_member(interpolation_type(), 1));
    cls.def_property_readonly("interpolation", [](const LookupOptions& o) {
        return enum_new_instance(interpolation_type(), static_cast<std::int64_t>(o.interpolation));
    });
    cls.def("__repr__", [](const LookupOptions& o) {
        return Repr("DtedLookupOptions")
            .field("interpolation", interpolation_label(static_cast<std::int64_t>(o.interpolation)))
            .str();
    });
}

void add_terrain(py::module_& module) {
    auto cls = add_class<PyDtedTerrain>(module, "DtedTerrain",
                                        "DtedTerrain(root)\n--\n\nLazy DTED terrain reader rooted at a directory of cached tiles.",
                                        py::is_final());
    // The object is created on the heap and handed over by pointer, so its turns and its terrain
    // are never copied or moved.
    cls.def(py::init([](py::handle root) {
                return std::make_unique<PyDtedTerrain>(std::filesystem::path(arg_fs_path(root, "root")));
            }),
            "__init__(self, root)\n--\n\n", py::arg("root"));
    // The arguments reach `terrain_height` as plain handles, so pybind11 converts nothing, and the
    // names passed to `arg_f64` there should stay equal to the ones given here.
    cls.def("height_m", &terrain_height,
            "height_m($self, latitude_deg, longitude_deg, options=None)\n--\n\n"
            "Return ORTHOMETRIC terrain height in metres at latitude and longitude in degrees.\n\n"
            "Missing tiles use the core sea-level fallback. A lookup that weights a\n"
            "DTED null posting (an unknown elevation) raises `TerrainError` naming\n"
            "the tile and posting, as does a tile on a horizontal datum other than\n"
            "WGS84.",
            py::arg("latitude_deg"), py::arg("longitude_deg"), py::arg("options") = py::none());
    // Without validity, a row that weights a null posting counts as a refusal like any other, so
    // the whole batch raises and no heights are returned.
    cls.def(
        "height_batch",
        [](PyDtedTerrain& self, py::handle points, py::handle options) {
            return terrain_batch(self, points, options, false);
        },
        "height_batch($self, points_lon_lat_deg, options=None)\n--\n\n"
        "Return ORTHOMETRIC terrain heights in metres for `(longitude, latitude)` rows.\n\n"
        "`points_lon_lat_deg` is a numpy `(n, 2)` array with longitude in column 0\n"
        "and latitude in column 1, both in degrees. Missing tiles use the core\n"
        "sea-level fallback. The first point the core refuses raises\n"
        "`TerrainError` with the failing row as `point_index`.",
        py::arg("points_lon_lat_deg"), py::arg("options") = py::none());
    cls.def(
        "height_batch_with_validity",
        [](PyDtedTerrain& self, py::handle points, py::handle options) {
            return terrain_batch(self, points, options, true);
        },
        "height_batch_with_validity($self, points_lon_lat_deg, options=None)\n--\n\n"
        "Return ORTHOMETRIC terrain heights for `(longitude, latitude)` rows as\n"
        "`(heights, valid)`: a numpy `(n,)` float64 array, NaN at a row whose\n"
        "lookup weights a DTED null posting (an unknown elevation), and a\n"
        "row-aligned bool array, False at those rows. Any other refusal raises\n"
        "`TerrainError` with the failing row as `point_index`.",
        py::arg("points_lon_lat_deg"), py::arg("options") = py::none());
    // Reads nothing from the terrain, so it needs no turn and can answer while a lookup is
    // running.
    cls.def("__repr__", [](const PyDtedTerrain&) { return "DtedTerrain()"; });
}

void add_tile(py::module_& module) {
    auto cls = add_class<PyDtedTile>(module, "DtedTile", "Parsed single DTED tile.", py::is_final());
    // Python code cannot construct a tile directly; `from_path` is the one way shown to its
    // callers, so an existing tile has already been read successfully.
    no_constructor(cls);
    cls.def_static(
        "from_path",
        [](py::handle path) {
            // The path is converted to a C++ value with the GIL held, so the read below can run
            // without it.
            const std::filesystem::path p = arg_fs_path(path, "path");
            auto tile = interruptible_without_gil([&] { return tr::DtedTile::from_path(p); });
            if (!tile) throw to_tile_err(std::move(tile.error()));
            return PyDtedTile{std::move(*tile)};
        },
        "from_path(path)\n--\n\nRead a DTED tile from a path.\n\n"
        "Metadata the reader places postings by is checked; an inconsistent\n"
        "header or data record raises `TerrainError` naming it.",
        py::arg("path"));
    cls.def_property_readonly(
        "horizontal_datum", [](const PyDtedTile& t) { return datum_to_py(t.tile.horizontal_datum()); },
        "The horizontal datum the tile's DSI record states.");
    // Always answers from the nearest posting and takes no options, unlike the terrain lookup. The
    // GIL stays held because the tile is already in memory.
    cls.def(
        "height_m",
        [](const PyDtedTile& t, py::handle latitude_deg, py::handle longitude_deg) {
            const double latitude = arg_f64(latitude_deg, "latitude_deg");
            const double longitude = arg_f64(longitude_deg, "longitude_deg");
            auto value = t.tile.get_elevation(longitude, latitude);
            if (!value) throw to_tile_err(std::move(value.error()));
            return py::float_(static_cast<double>(*value));
        },
        "height_m($self, latitude_deg, longitude_deg)\n--\n\n"
        "Return nearest-posting ORTHOMETRIC height in metres at latitude and longitude in degrees.\n\n"
        "A DTED null posting (an unknown elevation) raises `TerrainError` with\nkind `NullPosting`.",
        py::arg("latitude_deg"), py::arg("longitude_deg"));
    cls.def("__repr__", [](const PyDtedTile&) { return "DtedTile()"; });
}

void add_datum(py::module_& module) {
    auto cls = add_class<DtedHorizontalDatum>(
        module, "DtedHorizontalDatum",
        "A horizontal datum stated by a DTED tile's DSI record.\n\n"
        "`kind` is `Wgs84`, `Wgs72`, `Unstated` (a blank or zero-filled field) or\n"
        "`Other`, whose field text is `text`. Tiles on any datum read as tiles;\n"
        "terrain lookups answer WGS84 positions only from a WGS84 or unstated tile.",
        py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "kind",
        [](const DtedHorizontalDatum& d) {
            // The kind is the debug text up to the first parenthesis, so `Other(...)` becomes
            // `Other`. Text without one, such as `Wgs84`, is kept whole, because `find` then
            // returns `npos` and `substr` takes everything.
            const std::string debug = d.debug();
            return utf8_str(debug.substr(0, debug.find('(')));
        },
        "Datum kind, the core variant name.");
    cls.def_property_readonly(
        "text",
        [](const DtedHorizontalDatum& d) -> py::object {
            if (d.kind != DtedHorizontalDatum::Kind::Other) return py::none();
            return utf8_str(d.other);
        },
        "The field text of an `Other` datum; None for every other kind.");
    cls.def_property_readonly(
        "is_wgs84_compatible",
        [](const DtedHorizontalDatum& d) {
            // An unstated datum counts as WGS84 here; `Wgs72` and `Other` do not.
            return d.kind == DtedHorizontalDatum::Kind::Wgs84 || d.kind == DtedHorizontalDatum::Kind::Unstated;
        },
        "Whether positions in the tile are WGS84 positions: the field states\nWGS84 or is blank.");
    cls.def("__str__", [](const DtedHorizontalDatum& d) { return utf8_str(d.display()); });
    cls.def("__repr__",
            [](const DtedHorizontalDatum& d) { return utf8_str("DtedHorizontalDatum(" + d.display() + ")"); });
    // Reading a tile's datum twice gives two Python objects, so comparison by value is what makes
    // them equal.
    value_equality(cls);
}

void add_detail(py::module_& module) {
    auto cls = add_class<TerrainFailure>(
        module, "TerrainErrorDetail",
        "The typed payload a `TerrainError` carries on its `detail` attribute.\n\n"
        "`family` names the core error enum: `Error` for terrain lookups, or\n"
        "`DtedTileError` for a tile read or single-tile lookup. `kind` is the core\n"
        "variant name and `details()` its fields under their own keys. The\n"
        "accessors return None for a variant that names no such field:\n"
        "`UnknownTerrainElevation` names the tile (`lat_index`, `lon_index`) and the\n"
        "null posting (`latitude_posting`, `longitude_posting`), `NullPosting` the\n"
        "posting, `NonWgs84TerrainTile` the tile and its `datum`, and\n"
        "`MissingTerrainTile` the tile.",
        py::is_final());
    no_constructor(cls);
    cls.def_property_readonly(
        "family", [](const TerrainFailure& f) { return failure_family(f); }, "The core error enum: `Error` or `DtedTileError`.");
    cls.def_property_readonly(
        "kind", [](const TerrainFailure& f) { return failure_kind(f); }, "Error kind, the core variant name.");
    cls.def_property_readonly(
        "message", [](const TerrainFailure& f) { return utf8_str(failure_message(f)); }, "Formatted core error message.");
    cls.def_property_readonly(
        "lat_index", [](const TerrainFailure& f) { return tile_index(f, true); },
        "Integer latitude tile id, for the variants that name a tile.");
    cls.def_property_readonly(
        "lon_index", [](const TerrainFailure& f) { return tile_index(f, false); },
        "Integer longitude tile id, for the variants that name a tile.");
    cls.def_property_readonly(
        "latitude_posting", [](const TerrainFailure& f) { return posting_index(f, true); },
        "Zero-based latitude posting index of a null posting.");
    cls.def_property_readonly(
        "longitude_posting", [](const TerrainFailure& f) { return posting_index(f, false); },
        "Zero-based longitude posting (profile) index of a null posting.");
    cls.def_property_readonly(
        "datum",
        [](const TerrainFailure& f) {
            // The outer lambda goes through `core_field`, so a single-tile failure gives None
            // before a datum is looked for.
            return core_field(f, [](const ce::Error& e) -> py::object {
                if (const auto* n = e.get_if<ce::NonWgs84TerrainTile>()) return datum_to_py(n->datum);
                return py::none();
            });
        },
        "The datum a `NonWgs84TerrainTile` tile states.");
    // A method and not a property, since it builds a new dictionary each time it is called.
    cls.def("details", &failure_details, "details($self)\n--\n\nDictionary containing every field of this refusal variant.");
    // Family and kind are plain names and are quoted by hand, while the message is free text that
    // may itself contain quotes, so it goes through `debug_str`.
    cls.def("__repr__", [](const TerrainFailure& f) {
        return utf8_str("TerrainErrorDetail(family=\"" + failure_family(f) + "\", kind=\"" + failure_kind(f) +
                        "\", message=" + veldrian_core::error::debug_str(failure_message(f)) + ")");
    });
    // Uses the defaulted `operator==` of `TerrainFailure`: two details are equal when they hold
    // the same family and equal errors.
    value_equality(cls);
}

}  // namespace

// Casting a const reference makes pybind11 copy the value, so the Python object stays valid after
// the tile or error it came from is gone. The class must already be registered, or the cast
// raises.
py::object datum_to_py(const DtedHorizontalDatum& datum) { return py::cast(datum); }

DtedInterpolation lookup_options_arg(py::handle options, bool none_is_bilinear) {
    if (none_is_bilinear && options.is_none()) return DtedInterpolation::Bilinear;
    // The lambda returns a reference into the Python object, and the mode is copied out of it at
    // once, while the caller's handle still keeps that object alive.
    return arg_convert("options", [&]() -> const LookupOptions& {
               return value_from_py<LookupOptions>(options, "DtedLookupOptions");
           }).interpolation;
}

// Runs once per module setup. The enum comes first because the options class uses one of its
// members as a default. The datum class may follow the tile class, since datums are cast only when
// a property or an error is read later.
void register_terrain(py::module_& module) {
    add_interpolation_and_options(module);
    add_terrain(module);
    add_tile(module);
    add_datum(module);
    add_detail(module);
}

}  // namespace veldrian::bind
