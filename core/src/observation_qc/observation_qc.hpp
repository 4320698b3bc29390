// The observation quality-control driver: one walk over a parsed RINEX
// observation file fills the whole report. Only the options can be refused;
// whatever the file holds gives a report, with notes on what could not be
// judged.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "observation_qc/model.hpp"

namespace veldrian_core::observation_qc {

std::expected<ObservationQcReport, ObservationQcError> observation_qc_with_options(const RinexObs& obs,
                                                                                   const ObservationQcOptions& options);

// The driver proper, for options already checked.
ObservationQcReport observation_qc_validated(const RinexObs& obs, const ObservationQcOptions& options);

std::vector<ObservationQcFinding> observation_qc_findings(const RinexObs& obs);

// Statistics of a non-empty list of S-code values, summed in list order.
SnrStats snr_stats(std::span<const double> values);

}  // namespace veldrian_core::observation_qc
