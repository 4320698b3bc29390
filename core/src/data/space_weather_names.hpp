// Names and locations of the space-weather tables.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "data/catalog.hpp"

namespace veldrian_core::data {

enum class SpaceWeatherProduct : std::uint8_t { SwAll = 0, SwLast5 = 1 };

// "sw_all" or "sw_last5", exactly; UnknownProductType otherwise.
std::expected<SpaceWeatherProduct, DataCatalogError> space_weather_product_from_str(std::string_view code);
// "SW-All.csv", "SW-Last5Years.csv".
std::string_view space_weather_filename(SpaceWeatherProduct product);
std::string space_weather_archive_url(SpaceWeatherProduct product);
// "space-weather/SW-All.csv", relative to the cache root.
std::string space_weather_cache_relpath(SpaceWeatherProduct product);

}  // namespace veldrian_core::data
