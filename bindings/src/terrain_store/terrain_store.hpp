// The terrain-store binding module, split over terrain_store*.cpp: the
// value classes (heights, tiers, tile ids, list entries, index records,
// the vertical datum), the detail objects of store and datum refusals, and
// the store class with its module functions.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "error_conversion.hpp"
#include "terrain/lookup.hpp"
#include "terrain_store/builder.hpp"
#include "terrain_store/datum.hpp"
#include "terrain_store/mmap_terrain.hpp"
#include "terrain_store/store_error.hpp"

namespace veldrian::bind::terrain_store {

namespace py = pybind11;
namespace ts = veldrian_core::terrain_store;

// A loaded fifteen-minute grid, shared by every tier that names it.
struct PyFifteenMinuteGeoid {
    std::shared_ptr<const ts::Egm96FifteenMinuteGeoid> geoid;
};

// A geoid tier: the Python geoid object it refers to, or None for the
// compiled one-degree grid.
struct PyGeoidModel {
    py::object geoid;
    ts::TerrainGeoidTier tier() const;
};

// Registration steps, in the module's order.
void add_value_classes(py::module_& module);   // VerticalDatum .. TerrainGeoidModel
void add_store_error_class(py::module_& module);
void add_datum_error_class(py::module_& module);
void add_store_class_and_functions(py::module_& module);

// New Python objects.
py::object tile_id_to_py(veldrian_core::terrain::TerrainTileId id);
py::object vertical_datum_instance();
py::object orthometric_to_py(ts::OrthometricHeightM height);
py::object ellipsoidal_to_py(ts::EllipsoidalHeightM height);
py::object tile_index_to_py(const ts::MmapTile& tile);

// Arguments.
const ts::DtedTileListEntry& list_entry_from_py(py::handle obj);
ts::TerrainGeoidTier geoid_model_arg(py::handle obj, const char* name);

// The exception of a refusal, with its detail object.
PendingError to_store_err(ts::TerrainStoreError error);
PendingError to_datum_err(ts::TerrainDatumError error);

}  // namespace veldrian::bind::terrain_store
