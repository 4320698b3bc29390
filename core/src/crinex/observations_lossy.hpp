// The observation product of a Compact RINEX stream that may end inside its
// last epoch, as the lossy RINEX observation read gives it for plain text.
#pragma once

#include <expected>
#include <string_view>

#include "error/error.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::crinex {

// A refusal and whether the decoder or the observation reader gave it.
struct ObservationsLossyError {
    error::Error error;
    bool decoding = true;
};

// Every epoch before the one the stream ends inside, and the cut listed as a
// truncated skip at its line of the stream, its record index the number of
// epochs kept and its first line the first line of the dropped epoch. Any other fault is refused as the strict decoder and reader
// refuse it.
std::expected<rinex_obs::RinexObs, ObservationsLossyError> read_observations_lossy(std::string_view text);

}  // namespace veldrian_core::crinex
