// IONEX products in plain sample form: one record per grid node, or the
// whole grid as one record. A caller takes a product apart, builds one from
// computed values, or re-dates one (the diurnal shift of product selection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "astro/time/model.hpp"
#include "ionex/grid.hpp"
#include "ionex/header.hpp"
#include "ionex/refusals.hpp"

namespace veldrian_core::ionex::samples {

// One grid node of one map.
struct TecSample {
    astro::time::model::Instant epoch;
    std::optional<double> vtec_tecu;
    std::optional<double> rms_tecu;
    std::optional<double> height_offset_km;
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    friend bool operator==(const TecSample&, const TecSample&) = default;
};

// A whole product in plain form; empty RMS or HEIGHT cubes mean the product
// has none.
struct TecGridSamples {
    std::vector<astro::time::model::Instant> map_epochs;
    std::vector<double> lat_nodes_deg;
    std::vector<double> lon_nodes_deg;
    grid::IonexCube tec_maps;
    grid::IonexCube rms_maps;
    grid::IonexCube height_maps;
    header::IonexHeader header;
    double dlat_deg = 0.0;
    double dlon_deg = 0.0;
    double shell_height_km = 0.0;
    double base_radius_km = 0.0;
    std::int32_t exponent = -1;
};

struct TecSamplesError {
    enum class Kind : std::uint8_t {
        NoSamples = 0,
        TooFewNodes = 1,
        LatitudeOrder = 2,
        LongitudeOrder = 3,
        EpochOrder = 4,
        Epoch = 5,
        GridDimensions = 6,
        RmsMaps = 7,
        HeightMaps = 8,
        NonFinite = 9,
        ZeroStep = 10,
        AxisValue = 11,
    };
    Kind kind = Kind::NoSamples;
    std::size_t count = 0;   // TooFewNodes
    double value = 0.0;      // AxisValue
    IonexEpochError epoch;   // Epoch

    std::string display() const;
    friend bool operator==(const TecSamplesError&, const TecSamplesError&) = default;
};

// The first refusal of a whole-grid record, in a fixed order.
std::expected<void, TecSamplesError> validate_grid_samples(const TecGridSamples& samples);

}  // namespace veldrian_core::ionex::samples
