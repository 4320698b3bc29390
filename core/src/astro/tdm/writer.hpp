// The keyword-value writer of CCSDS Tracking Data Messages: the whole
// message validated with the reader's checks, laid out in one fixed form
// and its lines checked, every departure decided by the write policy.
// Nothing is ever partly written.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"

namespace veldrian_core::astro::tdm {

struct TdmWritten {
    std::string text;
    std::vector<TdmDeparture> departures;  // in the order met
};

std::expected<TdmWritten, TdmError> encode_kvn_with_policy(const Tdm& tdm, const TdmWritePolicy& policy);
// The strict policy: the text always ends with a line feed.
std::expected<std::string, TdmError> encode_kvn(const Tdm& tdm);

// The header field sequence: CCSDS_TDM_VERS, the three optional header
// values when present, then `header_fields`.
std::vector<TdmField> unannotated_header_fields(const Tdm& tdm);
// The same with the header comments in their places as COMMENT entries.
std::vector<TdmField> written_header_fields(const Tdm& tdm);

}  // namespace veldrian_core::astro::tdm
