// The exceptions the RTCM-family bindings (SBAS and SSR included) raise for
// core errors.
#pragma once

#include "error/error.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind {

// RtcmParseError whose single argument is the core error's text form.
PendingError to_rtcm_err(veldrian_core::error::Error error);

// For an SBAS or RTCM encode refusal: RtcmEncodeError with the refusal's own text and the attributes `kind` and
// `details`; any other core error as `to_rtcm_err`. Never throws: a failure
// to build the exception is returned in its place. Acquires the
// interpreter lock itself.
PendingError to_rtcm_encode_err(veldrian_core::error::Error error);

}  // namespace veldrian::bind
