// The catalogue's failures in Python (ValueError with a `detail`
// dictionary) and the argument conversions every `data_*` function shares.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "data/catalog.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// ValueError with the display text and `detail`: the variant's fields, then
// "family", "kind" and "message". A failure while building it is raised in
// its place. Lock held.
PendingError data_catalog_err(const veldrian_core::data::DataCatalogError& error);

// The value, or the catalogue error raised.
template <typename T>
T data_catalog_value(std::expected<T, veldrian_core::data::DataCatalogError>&& result) {
    if (!result) throw data_catalog_err(result.error());
    return std::move(*result);
}
inline void data_catalog_check(const std::expected<void, veldrian_core::data::DataCatalogError>& result) {
    if (!result) throw data_catalog_err(result.error());
}

// Integer arguments: a wrong type is the kit's TypeError naming the
// argument; a value outside the parameter's range an OverflowError that
// names it as well.
std::int32_t catalog_arg_i32(py::handle obj, const char* name);
std::uint8_t catalog_arg_u8(py::handle obj, const char* name);
// str, or None for absent.
std::optional<std::string> catalog_arg_optional_str(py::handle obj, const char* name);

// The (year, month, day) arguments as given; ProductDate::make checks them.
struct DateArgs {
    std::int32_t year;
    std::uint8_t month;
    std::uint8_t day;
};
DateArgs catalog_date_args(py::handle year, py::handle month, py::handle day);

veldrian_core::data::AnalysisCenter catalog_center(const std::string& code);
veldrian_core::data::ProductType catalog_product_type(const std::string& code);
veldrian_core::data::ProductDate catalog_date(const DateArgs& date);

}  // namespace veldrian::bind
