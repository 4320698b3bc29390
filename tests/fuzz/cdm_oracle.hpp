// The oracle of the CDM fuzz targets: a reader returns a message or a typed
// refusal, and a message it returns is a plain value equal to its copy (no
// number a reader accepts is NaN).
#pragma once

#include <cstdlib>
#include <expected>

#include "astro/cdm/model.hpp"

namespace cdm_fuzz {

namespace cdm = veldrian_core::astro::cdm;

inline void check(const std::expected<cdm::Cdm, cdm::CdmError>& parsed) {
    if (!parsed) {
        (void)parsed.error().display();
        return;
    }
    const cdm::Cdm copy = *parsed;
    if (!(copy == *parsed)) std::abort();
}

}  // namespace cdm_fuzz
