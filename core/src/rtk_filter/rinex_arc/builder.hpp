// Building RTK arcs from a base and a rover RINEX observation file with an
// ephemeris source, single- or dual-frequency. Epoch lines are taken in GPS
// time; base epochs pair with rover epochs of the same time, or of the
// nearest time within the options' tolerance. An epoch that breaks its
// file's time order (repeated, or out of place) is left out, in either file;
// a base epoch left out counts as skipped. A code value that cannot be a
// range (a receiver's mark for a range it lacks) is missing, and counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <tuple>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "observables/ephemeris_source.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_obs/queries.hpp"
#include "rtk_filter/rinex_arc/carriers.hpp"
#include "rtk_filter/rinex_arc/records.hpp"

namespace veldrian_core::rtk_filter::rinex_arc {

std::expected<RtkRinexArc, RtkRinexArcError> build_rinex_rtk_arc(const observables::ObservableEphemerisSource& source,
                                                                 const rinex_obs::RinexObs& base,
                                                                 const rinex_obs::RinexObs& rover,
                                                                 const RtkRinexArcOptions& options);

std::expected<RtkRinexDualFrequencyArc, RtkRinexArcError> build_dual_frequency_rinex_rtk_arc(
    const observables::ObservableEphemerisSource& source, const rinex_obs::RinexObs& base,
    const rinex_obs::RinexObs& rover, const RtkRinexDualArcOptions& options);

// One satellite's rows by observation code, the first row of each code; a
// flat list, as a satellite has a handful of rows.
using RowIndex = std::vector<std::pair<std::string_view, const rinex_obs::ObservationValueRow*>>;
RowIndex rows_by_code(const std::vector<rinex_obs::ObservationValueRow>& rows);
const rinex_obs::ObservationValueRow* find_row(const RowIndex& rows, std::string_view code);

using PlacedPosition = std::optional<std::array<double, 3>>;  // nothing: leave the satellite out

// Where the satellite was when it sent the measurement received at `t`.
std::expected<PlacedPosition, RtkRinexArcError> placed_position(double t, double pseudorange_m,
                                                                const observables::ObservableEphemerisSource& source,
                                                                id::GnssSatelliteId satellite);

RtkRinexArcError ephemeris_error(const std::string& satellite, double t, const observables::ObservablesError& refusal);

// One receiver epoch in GPS time.
struct ReceiverEpoch {
    std::size_t index = 0;
    rinex_obs::ObsEpochTime time;  // GPS time
    double t_j2000_s = 0.0;
    std::optional<astro::time::exact::ExactEpoch> exact;
};

}  // namespace veldrian_core::rtk_filter::rinex_arc
