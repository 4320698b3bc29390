// Reader services beyond Sp3::parse / Sp3::parse_str.
#pragma once

#include <optional>
#include <string_view>

namespace veldrian_core::sp3 {

// The start epoch of header line 1 (columns 4-31) as J2000 seconds in the
// product's own scale; none when any field fails to read or validate. The
// writer states it for a product without epochs.
std::optional<double> parse_declared_start_j2000_s(std::string_view line);

}  // namespace veldrian_core::sp3
