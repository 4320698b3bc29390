// The EGM96 normalized coefficient table to degree and order 36, as text in
// the layout the coefficient reader accepts (56,862 bytes, 702 lines).
#pragma once

#include <string_view>

namespace veldrian_core::astro::forces {

std::string_view egm96_n36_text() noexcept;

}  // namespace veldrian_core::astro::forces
