/*
 * Turns two constant tables into geoid grids and answers module-level queries from them. Each
 * accessor holds its grid in a function-local static, so the first call pays for decoding and
 * validation, and concurrent first calls wait for that one construction. The remaining functions
 * keep no state and forward to one of the two accessors.
 */
#include "geoid/embedded.hpp"

#include <cstdint>
#include <utility>

#include "geoid/centimetres.hpp"
#include "geoid/egm96_table.hpp"
#include "geoid/invariant.hpp"

namespace veldrian_core::geoid {

namespace {

// Rows from the south, columns from -180 to 180 east, metres.
constexpr double kCoarse[7 * 13] = {
    -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30,  // -90
    -15, -20, -25, -10, 5,   15,  20,  10,  0,   -5,  -10, -12, -15,  // -60
    20,  10,  -5,  -25, -15, 5,   25,  30,  20,  35,  40,  25,  20,   // -30
    -10, -20, -15, -8,  -5,  5,   17,  10,  -30, -60, 30,  55,  -10,  // 0
    5,   0,   -15, -10, -40, 50,  45,  20,  -25, -45, 0,   20,  5,    // 30
    0,   -10, -20, -35, -20, 60,  45,  25,  10,  -5,  -15, -5,  0,    // 60
    13,  13,  13,  13,  13,  13,  13,  13,  13,  13,  13,  13,  13,   // 90
};

// Every two bytes become one value, giving 181 * 360 = 65160. The table already runs from the
// south, so no rows are reversed, unlike in the WW15MGH.DAC loader.
GeoidGrid build_egm96() {
    const auto table = egm96_table_be();
    std::vector<double> values(table.size() / 2);
    decode_centimetres_be(table.data(), values.size(), values.data());
    auto grid = GeoidGrid::make(-90.0, 0.0, 1.0, 1.0, 181, 360, std::move(values));
    if (!grid) broken_invariant("embedded EGM96 1-degree grid is well-formed");
    return std::move(*grid);
}

GeoidGrid build_coarse() {
    // Thirteen columns at 30 degrees reach from -180 to 180 inclusive, so the first and last
    // entries of each row describe the same meridian and must stay equal when the table is edited.
    auto grid = GeoidGrid::make(-90.0, -180.0, 30.0, 30.0, 7, 13, std::vector<double>(std::begin(kCoarse), std::end(kCoarse)));
    if (!grid) broken_invariant("built-in geoid grid is well-formed");
    return std::move(*grid);
}

}  // namespace

const GeoidGrid& egm96_grid() {
    static const GeoidGrid grid = build_egm96();
    return grid;
}

const GeoidGrid& builtin_grid() {
    static const GeoidGrid grid = build_coarse();
    return grid;
}

double egm96_undulation(double lat_rad, double lon_rad) { return egm96_grid().undulation_rad(lat_rad, lon_rad); }

std::vector<double> egm96_undulations_deg(std::span<const LatLon> points) { return egm96_grid().undulations_deg(points); }

std::vector<double> egm96_undulations_rad(std::span<const LatLon> points) { return egm96_grid().undulations_rad(points); }

double egm96_ellipsoidal_height_m(double orthometric_height_m, double lat_rad, double lon_rad) {
    return egm96_grid().ellipsoidal_height_rad(orthometric_height_m, lat_rad, lon_rad);
}

double egm96_orthometric_height_m(double ellipsoidal_height_m, double lat_rad, double lon_rad) {
    return egm96_grid().orthometric_height_rad(ellipsoidal_height_m, lat_rad, lon_rad);
}

// Names without the egm96 prefix, from here on, use the coarse table: latitude 0, longitude 0 is
// its row 3, column 6, holding 17 metres.
double geoid_undulation(double lat_rad, double lon_rad) { return builtin_grid().undulation_rad(lat_rad, lon_rad); }

std::vector<double> geoid_undulations_deg(std::span<const LatLon> points) { return builtin_grid().undulations_deg(points); }

std::vector<double> geoid_undulations_rad(std::span<const LatLon> points) { return builtin_grid().undulations_rad(points); }

double ellipsoidal_height_m(double orthometric_height_m, double lat_rad, double lon_rad) {
    return builtin_grid().ellipsoidal_height_rad(orthometric_height_m, lat_rad, lon_rad);
}

double orthometric_height_m(double ellipsoidal_height_m, double lat_rad, double lon_rad) {
    return builtin_grid().orthometric_height_rad(ellipsoidal_height_m, lat_rad, lon_rad);
}

}  // namespace veldrian_core::geoid
