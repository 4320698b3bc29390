// What a call that reads UT1 does at an instant outside the embedded UT1
// table: refuse it, or carry on under the permissive handling.
#pragma once

#include <cstdint>

namespace veldrian_core::astro::time::eop {

enum class ValidityMode : std::uint8_t {
    Strict = 0,
    Permissive = 1,
};

}  // namespace veldrian_core::astro::time::eop
