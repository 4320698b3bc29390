// The round-trip oracle of the OEM fuzz targets: a message a reader returns
// must come back equal through whichever writer accepts it, skipped lines
// aside and an empty optional text counting as absent (all the writers
// allow themselves).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "astro/oem/oem.hpp"

namespace oem_fuzz {

namespace oem = veldrian_core::astro::oem;

inline void absent_if_empty(std::optional<std::string>& text) {
    if (text && text->empty()) text.reset();
}

inline oem::Oem normalised(oem::Oem m) {
    m.skipped_states.clear();
    // A written message holds no byte-order mark, so its read notes none.
    m.diagnostics = {};
    absent_if_empty(m.classification);
    absent_if_empty(m.creation_date);
    absent_if_empty(m.originator);
    absent_if_empty(m.message_id);
    for (auto& segment : m.segments) {
        absent_if_empty(segment.metadata.ref_frame_epoch);
        absent_if_empty(segment.metadata.useable_start_time);
        absent_if_empty(segment.metadata.useable_stop_time);
        absent_if_empty(segment.metadata.interpolation);
        for (auto& covariance : segment.covariances) absent_if_empty(covariance.cov_ref_frame);
    }
    return m;
}

inline void check_round_trips(const oem::Oem& message) {
    const oem::Oem expected = normalised(message);
    if (auto text = oem::encode_kvn(message)) {
        auto back = oem::parse_kvn(*text);
        if (!back || normalised(*back) != expected) std::abort();
    }
    if (auto text = oem::encode_xml(message)) {
        auto back = oem::parse_xml(*text);
        if (!back || normalised(*back) != expected) std::abort();
    }
}

}  // namespace oem_fuzz
