// The catalogue's failures in Python (ValueError with a `detail`
// dictionary) and the argument conversions every `data_*` function shares.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "data/catalog.hpp"
#include "data/request.hpp"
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
std::uint32_t catalog_arg_u32(py::handle obj, const char* name);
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

// One product candidate as Python gives it: (center_code, product_code,
// year, month, day, sample or None, issue or None).
struct CandidateRow {
    std::string center_code;
    std::string product_code;
    DateArgs date;
    std::optional<std::string> sample;
    std::optional<std::string> issue;
};
// The rows of a `candidates` argument, extracted (wrong types name the
// argument); nothing is checked against the catalogue yet.
std::vector<CandidateRow> data_catalog_candidate_rows(py::handle candidates);
// Each row's centre, product type and date, then its request with the
// default sample when none is given; the first refusal is raised.
std::vector<veldrian_core::data::ProductSpec> data_catalog_candidate_specs(const std::vector<CandidateRow>& rows);
// (center_code, year, month, day, sample, issue or "", canonical file name,
// archive URL) per request, the name computed before the URL; the first
// refusal is raised.
py::list data_catalog_result_rows(const std::vector<veldrian_core::data::ProductSpec>& specs);

}  // namespace veldrian::bind
