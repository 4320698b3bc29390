// The oracle of the CDM fuzz targets: a reader returns a message or a typed
// refusal; a message it returns equals its copy, is written by the writer
// of its own encoding and reads back equal through the same reader, and
// each object's covariance expands into a matrix or a typed refusal.
#pragma once

#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "astro/cdm/model.hpp"

namespace cdm_fuzz {

namespace cdm = veldrian_core::astro::cdm;

using Parsed = std::expected<cdm::Cdm, cdm::CdmError>;

inline void check_covariance(const cdm::CdmObject& object) {
    const auto rows = object.to_covariance_rtn();
    if (rows) {
        const std::size_t n = rows->size();
        if (n != 3 && (n < 6 || n > 9)) std::abort();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if ((*rows)[i][j] != (*rows)[j][i]) std::abort();
            }
        }
    } else {
        (void)rows.error().display();
    }
}

template <typename Encode, typename Parse>
void check(const Parsed& parsed, Encode encode, Parse parse) {
    if (!parsed) {
        (void)parsed.error().display();
        return;
    }
    const cdm::Cdm copy = *parsed;
    if (!(copy == *parsed)) std::abort();
    const std::expected<std::string, cdm::CdmError> text = encode(*parsed);
    if (!text) std::abort();
    const Parsed again = parse(std::string_view(*text));
    // A written message holds no byte-order mark, so its read notes none.
    cdm::Cdm unmarked = *parsed;
    unmarked.diagnostics = {};
    if (!again || !(*again == unmarked)) std::abort();
    check_covariance(parsed->object1);
    check_covariance(parsed->object2);
}

}  // namespace cdm_fuzz
