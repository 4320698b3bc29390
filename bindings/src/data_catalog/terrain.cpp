// Terrain tile and space-weather names of the `data_catalog` binding
// module, and the SRTM1 height tile to DTED conversion.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <string>

#include "data/hosts.hpp"
#include "data/space_weather_names.hpp"
#include "data/terrain_names.hpp"
#include "data_catalog/error.hpp"
#include "data_catalog/parts.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"

namespace veldrian::bind {
namespace {

namespace data = veldrian_core::data;
namespace hosts = veldrian_core::data::hosts;

// Gives Python the names, addresses and cache paths of terrain tiles and space-weather files,
// converts between degrees, tile indices and tile ids, and turns a height tile into DTED bytes.
// Most functions extract their arguments, make one catalogue call and return its text; those that
// take both tile indices for a name share tile_name. Catalogue refusals are raised through
// data_catalog_value, while the height conversion raises a plain ValueError with the display text.
// No state is kept between calls.
py::tuple data_skadi_source_entry() {
    return py::make_tuple(py::str("https"), utf8_str(hosts::kElevationHost), py::str("gzip"),
                          utf8_str(hosts::kElevationBase));
}

// Has the same four places as data_skadi_source_entry, so callers can unpack both alike. The third
// is the text "none", not Python's None.
py::tuple data_space_weather_source_entry() {
    return py::make_tuple(py::str("https"), utf8_str(hosts::kSpaceWeatherHost), py::str("none"),
                          utf8_str(hosts::kSpaceWeatherBase));
}

// The single point where a space-weather code can be refused. The three functions below receive a
// valid product from it, which is why they use the catalogue's text without unwrapping an error.
data::SpaceWeatherProduct space_weather_product(py::handle product_code) {
    const std::string code = arg_str(product_code, "product_code");
    return data_catalog_value(data::space_weather_product_from_str(code));
}

py::str data_space_weather_filename(py::object product_code) {
    return utf8_str(data::space_weather_filename(space_weather_product(product_code)));
}

py::str data_space_weather_archive_url(py::object product_code) {
    return utf8_str(data::space_weather_archive_url(space_weather_product(product_code)));
}

py::str data_space_weather_cache_relpath(py::object product_code) {
    return utf8_str(data::space_weather_cache_relpath(space_weather_product(product_code)));
}

// A name of a tile index: both indices extracted, then the catalogue's
// function.
template <typename Name>
py::str tile_name(py::handle lat_index, py::handle lon_index, Name name) {
    // Latitude is extracted first, so when both arguments are wrong the error names lat_index.
    const std::int32_t lat = catalog_arg_i32(lat_index, "lat_index");
    const std::int32_t lon = catalog_arg_i32(lon_index, "lon_index");
    // `name` must take the indices as (latitude, longitude) and return an expected holding text.
    // Whether the pair is a real tile is for that function to decide; only the 32-bit range has
    // been checked here.
    return utf8_str(data_catalog_value(name(lat, lon)));
}

py::str data_skadi_tile_id(py::object lat_index, py::object lon_index) {
    return tile_name(lat_index, lon_index, &data::skadi_tile_id);
}

// Takes latitude alone, so it cannot go through tile_name, but it treats errors in the same way.
py::str data_skadi_band(py::object lat_index) {
    return utf8_str(data_catalog_value(data::skadi_band(catalog_arg_i32(lat_index, "lat_index"))));
}

py::str data_skadi_archive_url(py::object lat_index, py::object lon_index) {
    return tile_name(lat_index, lon_index, &data::skadi_archive_url);
}

// Takes degrees as floating-point numbers where the functions around it take whole indices.
// Nothing is checked here beyond the argument types; terrain_tile_index accepts or refuses the
// values, and its pair can be passed straight to the naming functions.
py::tuple data_terrain_tile_index(py::object lat_deg, py::object lon_deg) {
    const double lat = arg_f64(lat_deg, "lat_deg");
    const double lon = arg_f64(lon_deg, "lon_deg");
    const data::TileIndex index = data_catalog_value(data::terrain_tile_index(lat, lon));
    return py::make_tuple(index.first, index.second);
}

py::str data_dted_tile_filename(py::object lat_index, py::object lon_index) {
    return tile_name(lat_index, lon_index, &data::dted_tile_filename);
}

py::str data_dted_block_dir(py::object lat_index, py::object lon_index) {
    return tile_name(lat_index, lon_index, &data::dted_block_dir);
}

py::str data_dted_cache_relpath(py::object lat_index, py::object lon_index) {
    return tile_name(lat_index, lon_index, &data::dted_cache_relpath);
}

// Goes the other way from data_skadi_tile_id: text in, pair of indices out, with text the
// catalogue cannot parse raised as its ValueError.
py::tuple data_parse_skadi_tile_id(py::object id) {
    const std::string text = arg_str(id, "id");
    const data::TileIndex index = data_catalog_value(data::parse_skadi_tile_id(text));
    return py::make_tuple(index.first, index.second);
}

py::bytes data_hgt_to_dted(py::object lat_index, py::object lon_index, py::object hgt) {
    const std::int32_t lat = catalog_arg_i32(lat_index, "lat_index");
    const std::int32_t lon = catalog_arg_i32(lon_index, "lon_index");
    if (!PyBytes_Check(hgt.ptr())) arg_bytes(hgt, "hgt");  // raises the argument error
    // The tile is read in place and the result written into its bytes
    // object directly: 26 MB each way are never copied.
    const auto* in = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(hgt.ptr()));
    // The span borrows the bytes object's storage. That holds for the whole call because `hgt`
    // keeps a reference and bytes are immutable.
    const std::span<const std::uint8_t> input(in, static_cast<std::size_t>(PyBytes_GET_SIZE(hgt.ptr())));
    // Indices and size are checked before the large output is allocated, so a tile of the wrong
    // size costs nothing. Errors of this conversion are not catalogue errors, so they carry the
    // message without the `detail` dictionary.
    if (auto ok = data::check_hgt_input(lat, lon, input.size()); !ok) throw py::value_error(ok.error().display());
    // A null source leaves the new bytes uninitialised, so the conversion has to fill all
    // kDtedSrtm1Bytes of them before the object is returned.
    PyObject* raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(data::kDtedSrtm1Bytes));
    if (raw == nullptr) throw py::error_already_set();
    // Takes ownership before the conversion runs, so a failure there frees the partly written
    // object.
    py::bytes out = py::reinterpret_steal<py::bytes>(raw);
    // Writing into a bytes object is allowed only while nobody else has seen it. It must therefore
    // be complete before `out` is returned, and must not be shared earlier.
    auto* target = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(raw));
    if (auto ok = data::hgt_to_dted_into(lat, lon, input, std::span<std::uint8_t>(target, data::kDtedSrtm1Bytes)); !ok) {
        throw py::value_error(ok.error().display());
    }
    return out;
}

}  // namespace

// The calls run in module order, so a new function placed in the middle shifts all those after it.
// The py::arg names bind by position and have to follow the parameter order: swapping lat_index
// and lon_index would still compile, but keyword calls would then get the wrong tile.
void add_data_catalog_terrain(py::module_& module) {
    add_function(module, "data_skadi_source_entry", &data_skadi_source_entry, "data_skadi_source_entry()\n--\n\n");
    add_function(module, "data_space_weather_source_entry", &data_space_weather_source_entry,
                 "data_space_weather_source_entry()\n--\n\n");
    add_function(module, "data_space_weather_filename", &data_space_weather_filename,
                 "data_space_weather_filename(product_code)\n--\n\n", py::arg("product_code"));
    add_function(module, "data_space_weather_archive_url", &data_space_weather_archive_url,
                 "data_space_weather_archive_url(product_code)\n--\n\n", py::arg("product_code"));
    add_function(module, "data_space_weather_cache_relpath", &data_space_weather_cache_relpath,
                 "data_space_weather_cache_relpath(product_code)\n--\n\n", py::arg("product_code"));
    add_function(module, "data_skadi_tile_id", &data_skadi_tile_id, "data_skadi_tile_id(lat_index, lon_index)\n--\n\n",
                 py::arg("lat_index"), py::arg("lon_index"));
    add_function(module, "data_skadi_band", &data_skadi_band, "data_skadi_band(lat_index)\n--\n\n",
                 py::arg("lat_index"));
    add_function(module, "data_skadi_archive_url", &data_skadi_archive_url,
                 "data_skadi_archive_url(lat_index, lon_index)\n--\n\n", py::arg("lat_index"), py::arg("lon_index"));
    add_function(module, "data_terrain_tile_index", &data_terrain_tile_index,
                 "data_terrain_tile_index(lat_deg, lon_deg)\n--\n\n", py::arg("lat_deg"), py::arg("lon_deg"));
    add_function(module, "data_dted_tile_filename", &data_dted_tile_filename,
                 "data_dted_tile_filename(lat_index, lon_index)\n--\n\n", py::arg("lat_index"), py::arg("lon_index"));
    add_function(module, "data_dted_block_dir", &data_dted_block_dir,
                 "data_dted_block_dir(lat_index, lon_index)\n--\n\n", py::arg("lat_index"), py::arg("lon_index"));
    add_function(module, "data_dted_cache_relpath", &data_dted_cache_relpath,
                 "data_dted_cache_relpath(lat_index, lon_index)\n--\n\n", py::arg("lat_index"), py::arg("lon_index"));
    add_function(module, "data_parse_skadi_tile_id", &data_parse_skadi_tile_id,
                 "data_parse_skadi_tile_id(id)\n--\n\n", py::arg("id"));
    add_function(module, "data_hgt_to_dted", &data_hgt_to_dted, "data_hgt_to_dted(lat_index, lon_index, hgt)\n--\n\n",
                 py::arg("lat_index"), py::arg("lon_index"), py::arg("hgt"));
}

}  // namespace veldrian::bind
