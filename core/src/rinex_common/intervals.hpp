// Small rules that RINEX readers and consumers share: the time-system field
// of observation headers, and the spacing of observation epochs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "rinex_obs/model.hpp"

namespace veldrian_core::rinex_common {

// "GPS", "QZS", "GLO" (UTC), "GAL", "BDT", "UTC", "TAI" after trimming.
std::optional<astro::time::TimeScale> time_scale_label(std::string_view text);
// The label a header states for `scale` (UTC, not GLO, for UTC); none for a
// scale observation files have no label for.
std::optional<std::string_view> time_system_label(astro::time::TimeScale scale);

// Seconds from `earlier` to `later`: exact when both are real civil epochs,
// otherwise counted on a plain 86400-second day.
double obs_epoch_interval_s(const rinex_obs::ObsEpochTime& later, const rinex_obs::ObsEpochTime& earlier);

// The most common positive spacing, to the millisecond (ties: the smaller).
std::optional<double> dominant_obs_interval_s(const std::vector<rinex_obs::ObsEpochTime>& times);

}  // namespace veldrian_core::rinex_common
