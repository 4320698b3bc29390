// The keyword-value reader of CCSDS Tracking Data Messages: one pass over
// the text's lines, every departure decided by the reader policy, the
// first error ending the read with nothing partial returned.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "astro/tdm/diagnostics.hpp"
#include "astro/tdm/model.hpp"

namespace veldrian_core::astro::tdm {

struct TdmRead {
    Tdm message;
    std::vector<TdmWarning> warnings;  // in text order
};

std::expected<TdmRead, TdmError> parse_kvn_with_policy(std::string_view text, const TdmPolicy& policy);
// The strict policy but for a last line without its terminator, which
// reads; warnings dropped (a repeated keyword still reads).
std::expected<Tdm, TdmError> parse_kvn(std::string_view text);

}  // namespace veldrian_core::astro::tdm
