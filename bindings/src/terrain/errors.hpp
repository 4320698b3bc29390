// Terrain failures as Python exceptions: a `TerrainError` with a typed
// `detail` and the failing batch row as `point_index`. Shared by the DTED
// classes and the terrain store.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "error/error.hpp"
#include "error_conversion.hpp"
#include "terrain/dted_error.hpp"
#include "terrain/lookup.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// What a `TerrainErrorDetail` holds: a tile failure or a core lookup failure.
struct TerrainFailure {
    std::variant<veldrian_core::terrain::DtedTileError, veldrian_core::error::Error> value;
    friend bool operator==(const TerrainFailure&, const TerrainFailure&) = default;
};

// The exception to raise (a failure while building it replaces it).
PendingError terrain_error(TerrainFailure failure, const std::string& message, std::optional<std::size_t> point_index);
PendingError to_tile_err(veldrian_core::terrain::DtedTileError error);
PendingError to_lookup_err(veldrian_core::error::Error error);

// Per-row lookup results gathered into a heights array (and, with validity,
// a row-aligned bool array: NaN and False at rows weighting a null posting).
// The first other refused row is raised as "{label} {row}: {message}" with
// that row as `point_index`. Rows arrive in order, one at a time, so large
// batches need no list of results.
class HeightRows {
public:
    HeightRows(std::size_t rows, bool with_validity, const char* label);
    void add(std::size_t row, std::expected<double, veldrian_core::error::Error> result);
    // The heights array, or (heights, valid); raises the first refusal.
    py::object finish();

private:
    py::object heights_;
    py::object valid_;
    double* height_data_ = nullptr;
    bool* valid_data_ = nullptr;
    const char* label_;
    std::optional<std::pair<std::size_t, veldrian_core::error::Error>> refused_;
};

py::tuple heights_with_validity(std::span<const std::expected<double, veldrian_core::error::Error>> results,
                                const char* label);

// The interpolation of a `DtedLookupOptions` argument named "options";
// None gives bilinear when `none_is_bilinear`, else it is refused.
veldrian_core::terrain::DtedInterpolation lookup_options_arg(py::handle options, bool none_is_bilinear);

// A new Python DtedHorizontalDatum.
py::object datum_to_py(const veldrian_core::terrain::DtedHorizontalDatum& datum);

}  // namespace veldrian::bind
