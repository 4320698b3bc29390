// The exceptions the RTCM-family bindings (SBAS and SSR included) raise for
// core errors.
#pragma once

#include <pybind11/pybind11.h>

#include "error/error.hpp"
#include "error_conversion.hpp"
#include "rtcm/departure.hpp"
#include "rtcm/encode_error.hpp"

namespace veldrian::bind {

// RtcmParseError whose single argument is the core error's text form.
PendingError to_rtcm_err(veldrian_core::error::Error error);

// For an SBAS or RTCM encode refusal: RtcmEncodeError with the refusal's own text and the attributes `kind` and
// `details`; any other core error as `to_rtcm_err`. Never throws: a failure
// to build the exception is returned in its place. Acquires the
// interpreter lock itself.
PendingError to_rtcm_encode_err(veldrian_core::error::Error error);

// For an RTCM conversion refusal: RtcmConversionError with the refusal's
// text, `kind` and `details`; any other core error as `to_rtcm_err`. Never
// throws, as above.
PendingError to_rtcm_conversion_err(veldrian_core::error::Error error);

// The dict of a record kind: "kind" and the record's own fields.
py::dict record_kind_details(const veldrian_core::rtcm::RtcmRecordKind& record);

// The dict of a departure: "kind" and the departure's fields.
py::dict departure_details(const veldrian_core::rtcm::RtcmDeparture& departure);

}  // namespace veldrian::bind
