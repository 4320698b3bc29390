// The Bias-SINEX writer. A set read from Bias-SINEX is restated from its
// source lines, byte for byte; any other set is generated, every field
// checked against its column and every number spelled as the shortest text
// that fits and reads back to exactly the stored double.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bias/model.hpp"

namespace veldrian_core::bias {

std::expected<std::string, BiasError> write_bias_sinex(const BiasSet& set);
std::expected<std::vector<std::uint8_t>, BiasError> write_bias_sinex_bytes(const BiasSet& set);

// Each line's text and ending; a line kept as raw bytes is InvalidUtf8Line.
std::expected<std::string, BiasError> restate_source_text(std::span<const BiasSourceLine> lines);
// Each line's raw bytes (or text) and ending.
std::vector<std::uint8_t> restate_source_bytes(std::span<const BiasSourceLine> lines);

std::expected<std::string, BiasError> write_generated_bias_sinex(const BiasSet& set);

// The 74-column %=BIA line, without its line feed.
std::expected<std::string, BiasError> format_sinex_header_line(const BiasSinexHeader& header, char mode_letter,
                                                               std::size_t record_count);
// " KEYWORD<padded to width> value", or " KEYWORD" for an empty value.
std::expected<std::string, BiasError> format_info_row(const BiasInfoRow& row, std::size_t keyword_width);

// Field kinds of spell_sinex_numeric: 0 value, 1 sigma, 2 slope, 3 slope sigma.
std::expected<std::string, BiasError> spell_sinex_numeric(BiasUnit unit, unsigned kind, double value);
// s with a decimal point: before the first exponent letter, or appended.
std::string with_decimal_point(std::string s);

}  // namespace veldrian_core::bias
