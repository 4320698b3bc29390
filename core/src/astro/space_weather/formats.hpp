// The two layouts space-weather tables travel in: the comma-separated one
// with its fixed 31-column header, and the fixed-width one that declares
// itself with "DATATYPE CssiSpaceWeather". Rows that cannot be read are
// skipped into the table's diagnostics; only the file's structure (header,
// sections) can fail a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "astro/space_weather/table.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::astro::space_weather {

inline constexpr std::string_view kCsvHeader =
    "DATE,BSRN,ND,KP1,KP2,KP3,KP4,KP5,KP6,KP7,KP8,KP_SUM,AP1,AP2,AP3,AP4,AP5,AP6,AP7,AP8,AP_AVG,CP,C9,ISN,"
    "F10.7_OBS,F10.7_ADJ,F10.7_DATA_TYPE,F10.7_OBS_CENTER81,F10.7_OBS_LAST81,F10.7_ADJ_CENTER81,F10.7_ADJ_LAST81";
inline constexpr std::string_view kTxtMarker = "DATATYPE CssiSpaceWeather";

// Recognises the layout from the first meaningful line and reads it.
std::expected<SpaceWeatherTable, SpaceWeatherError> parse(std::string_view bytes);
std::expected<SpaceWeatherTable, SpaceWeatherError> parse_csv(std::string_view text);
std::expected<SpaceWeatherTable, SpaceWeatherError> parse_txt(std::string_view text);

// Field readers: absent for a blank field, else the value or the refusal.
std::expected<std::optional<std::uint8_t>, validate::FieldError> opt_u8(std::string_view text, const char* field);
std::expected<std::optional<std::uint16_t>, validate::FieldError> opt_u16(std::string_view text, const char* field);
std::expected<std::optional<double>, validate::FieldError> opt_f64(std::string_view text, const char* field);
// "CP": at most one decimal place, 0.0 to 25.5, held in tenths.
std::expected<std::optional<std::uint8_t>, validate::FieldError> opt_cp_10(std::string_view text);

std::expected<std::optional<std::uint8_t>, validate::FieldError> opt_u8_col(std::string_view line, std::size_t start,
                                                                           std::size_t end, const char* field);
std::expected<std::optional<std::uint16_t>, validate::FieldError> opt_u16_col(std::string_view line,
                                                                             std::size_t start, std::size_t end,
                                                                             const char* field);
std::expected<std::optional<double>, validate::FieldError> opt_f64_col(std::string_view line, std::size_t start,
                                                                      std::size_t end, const char* field);
std::expected<std::optional<std::uint8_t>, validate::FieldError> opt_cp_10_col(std::string_view line);

// The writers refuse, with an Unwritable error naming the field and the line
// of the written text, any value their layout cannot carry so that the
// reader gets the same value back.

// One 130-column fixed-width row with its line end, written as line `line`.
std::expected<void, SpaceWeatherError> push_txt_row(std::string& output, const SpaceWeatherDay& row,
                                                    std::uint64_t line);
// One 6-column flux field: one decimal place when that reads back exactly,
// else the shortest text that does; blanks for none.
std::expected<void, SpaceWeatherError> push_txt_opt_f64(std::string& output, const std::optional<double>& value,
                                                        const char* field, std::uint64_t line);

std::expected<std::string, SpaceWeatherError> encode_csv(const SpaceWeatherTable& table);
std::expected<std::string, SpaceWeatherError> encode_txt(const SpaceWeatherTable& table);

}  // namespace veldrian_core::astro::space_weather
