// Epoch lines of a RINEX observation file in GPS time: the satellite sources
// answer in GPS time, so a file kept in another scale is moved first.
#pragma once

#include <cstdint>
#include <expected>

#include "astro/time/time_scale.hpp"
#include "error/error.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::positioning {

// GPS time minus the file's time, in whole seconds; a scale without a fixed
// relation to GPS time is refused with InvalidInput.
std::expected<std::int64_t, error::Error> seconds_to_gps(astro::time::TimeScale scale,
                                                         const rinex_obs::ObsEpochTime& t);

// The civil time `offset` seconds later, carried through the calendar; the
// fraction of the second is kept as read.
rinex_obs::ObsEpochTime shifted(const rinex_obs::ObsEpochTime& t, std::int64_t offset);

// The scale of TIME OF FIRST OBS, GPS time when the header gives none.
astro::time::TimeScale file_scale(const rinex_obs::ObsHeader& header);

// Both steps: the epoch line in GPS time.
std::expected<rinex_obs::ObsEpochTime, error::Error> gps_epoch_time(const rinex_obs::ObsHeader& header,
                                                                    const rinex_obs::ObsEpochTime& t);

}  // namespace veldrian_core::positioning
