// The one JSON form of an observation QC report: compact, every key always
// written in field order, absent values as null, doubles in their shortest
// round-trip text ("30.0", "1e-7", "-0.0"; null when not finite).
#pragma once

#include <string>

#include "observation_qc/model.hpp"

namespace veldrian_core::observation_qc {

std::string report_json(const ObservationQcReport& report);

// A double as the report writes it.
void append_json_double(std::string& out, double value);

}  // namespace veldrian_core::observation_qc
