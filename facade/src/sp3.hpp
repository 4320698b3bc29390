// The facade's SP3 parse: the complete content of an SP3 file, as it is
// (no decompression, no size limit), into a product.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "error.hpp"
#include "sp3/sp3.hpp"

namespace veldrian {

// The core reader's refusal comes back as the SP3-parse case, displayed
// "SP3 parse failed: {core error}".
std::expected<veldrian_core::sp3::Sp3, Error> load_sp3(std::span<const std::uint8_t> bytes);
// The lossy read of a file that may end inside its last epoch.
std::expected<veldrian_core::sp3::Sp3, Error> load_sp3_lossy(std::span<const std::uint8_t> bytes);

}  // namespace veldrian
