// The check a message passes before it is written: every number it holds
// is finite. Readers never produce anything else; messages built from
// Python values may, and fail here rather than state a value the readers
// would refuse.
#pragma once

#include <expected>

#include "astro/cdm/model.hpp"

namespace veldrian_core::astro::cdm {

// InvalidField NonFinite for the first non-finite number in keyword order,
// the objects last; a present optional value counts, an absent one never.
std::expected<void, CdmError> validate_cdm(const Cdm& cdm);
// The part of the check for one object: "state", the covariance rows by
// attribute name, then the OD and additional parameters by keyword.
std::expected<void, CdmError> validate_object(const CdmObject& object);

}  // namespace veldrian_core::astro::cdm
