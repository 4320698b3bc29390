// The round-trip oracle of the OPM fuzz targets: a message a reader returns
// must come back equal through whichever writer accepts it, an empty
// optional text counting as absent (the one change the writers allow
// themselves).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "astro/opm/opm.hpp"

namespace opm_fuzz {

namespace opm = veldrian_core::astro::opm;

inline void absent_if_empty(std::optional<std::string>& text) {
    if (text && text->empty()) text.reset();
}

inline opm::Opm normalised(opm::Opm m) {
    // A written message holds no byte-order mark, so its read notes none.
    m.diagnostics = {};
    absent_if_empty(m.classification);
    absent_if_empty(m.creation_date);
    absent_if_empty(m.originator);
    absent_if_empty(m.message_id);
    absent_if_empty(m.metadata.ref_frame_epoch);
    if (m.covariance) absent_if_empty(m.covariance->cov_ref_frame);
    return m;
}

inline void check_round_trips(const opm::Opm& message) {
    const opm::Opm expected = normalised(message);
    if (auto text = opm::encode_kvn(message)) {
        auto back = opm::parse_kvn(*text);
        if (!back || normalised(*back) != expected) std::abort();
    }
    if (auto text = opm::encode_xml(message)) {
        auto back = opm::parse_xml(*text);
        if (!back || normalised(*back) != expected) std::abort();
    }
}

}  // namespace opm_fuzz
