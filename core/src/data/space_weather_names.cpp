/*
 * Maps two exact text codes to space-weather tables and builds each table's archive URL and cache
 * path. Both locations end in the result of space_weather_filename, so a changed name moves them
 * together.
 */
#include "data/space_weather_names.hpp"

#include "data/hosts.hpp"

namespace veldrian_core::data {

std::expected<SpaceWeatherProduct, DataCatalogError> space_weather_product_from_str(std::string_view code) {
    if (code == "sw_all") return SpaceWeatherProduct::SwAll;
    if (code == "sw_last5") return SpaceWeatherProduct::SwLast5;
    return std::unexpected(DataCatalogError::UnknownProductType{std::string(code)});
}

std::string_view space_weather_filename(SpaceWeatherProduct product) {
    // Any value other than SwAll gets the second name, including an enumerator added later.
    return product == SpaceWeatherProduct::SwAll ? "SW-All.csv" : "SW-Last5Years.csv";
}

std::string space_weather_archive_url(SpaceWeatherProduct product) {
    return std::string(hosts::kSpaceWeatherBase) + "/" + std::string(space_weather_filename(product));
}

std::string space_weather_cache_relpath(SpaceWeatherProduct product) {
    return "space-weather/" + std::string(space_weather_filename(product));
}

}  // namespace veldrian_core::data
