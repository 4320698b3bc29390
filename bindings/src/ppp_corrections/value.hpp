// What a Python `PppCorrections` holds, shared with the PPP classes that
// read it.
#pragma once

#include <optional>

#include "astro/time/degrade_reason.hpp"
#include "ppp_corrections/ppp_corrections.hpp"

namespace veldrian::bind {

struct PppCorrectionsValue {
    veldrian_core::ppp_corrections::PppCorrections value;
    std::optional<veldrian_core::astro::time::DegradeReason> degradation;
};

}  // namespace veldrian::bind
