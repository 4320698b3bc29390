// The pieces of the ANTEX writer: single-field checks that return the exact
// column text (or refuse), the PCV row encoder and the validity instants.
// `Antex::encode` strings them together; they are exposed for their own
// tests. Every refusal is an `Unwritable` error naming the field and why the
// reader would not get the same value back.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "antex/antex.hpp"

namespace veldrian_core::antex {

// A non-negative value in F6.1; the 6-character text.
std::expected<std::string, AntexError> validate_f6_1(std::string_view field, double value);
// A variation in metres as F8.2 millimetres; the 8-character text.
std::expected<std::string, AntexError> validate_pcv_f8_2(double value_m);
// One offset component (north, east or up) in metres as F10.2 millimetres.
std::expected<std::string, AntexError> validate_pco_f10_2(std::string_view component, double value_m);
// A free text written as it is into a field of `width` bytes.
std::expected<void, AntexError> validate_text(std::string_view text, std::size_t width, bool leading_allowed,
                                              std::string_view field);
std::expected<void, AntexError> validate_sinex_code(std::string_view code);

// The rows of one section's samples appended to `out`; nothing for no samples.
std::expected<void, AntexError> encode_rows(const std::optional<ZenithGrid>& grid, std::span<const PcvSample> samples,
                                            std::string& out);
// The 43-column content of VALID FROM / VALID UNTIL.
std::expected<std::string, AntexError> fmt_datetime(const AntexDateTime& instant, std::string_view field);

}  // namespace veldrian_core::antex
