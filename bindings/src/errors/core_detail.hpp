// Detail dictionaries: the machine-readable `detail` attribute of the
// module's exceptions.
//
// A dictionary is a plain dict filled in a fixed key order: "family" (the
// error type), "kind" (snake-case variant), "message" (display text), the
// variant's own keys, then "cause" for a wrapped error, itself a dictionary
// of the same shape. Builders create Python objects and need the interpreter
// lock; they throw py::error_already_set with the first insertion failure
// (partial dictionaries are dropped with it).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "error/error.hpp"
#include "error_conversion.hpp"
#include "observables/error.hpp"
#include "terrain/dted_error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Writes `value` under `key` as a float and under `key` + "_bits" as its
// IEEE-754 bit pattern in 16 lowercase hexadecimal digits.
void set_float(py::dict& dict, const char* key, double value);

// The dictionary of a core error ("family" "CoreError").
py::dict core_error_detail(const veldrian_core::error::Error& error);

// Builds the dictionary and sets it as `detail` on the exception (created
// now if still lazy). A failure of either step is returned in place of the
// exception. Acquires the interpreter lock itself.
PendingError attach_core_error_detail(PendingError exception, const veldrian_core::error::Error& error);

// The same for an ObservablesError ("family" "ObservablesError", with
// "message" before "kind").
py::dict observables_error_detail(const veldrian_core::observables::ObservablesError& error);
PendingError attach_observables_error_detail(PendingError exception,
                                             const veldrian_core::observables::ObservablesError& error);

// The fields of a DTED tile error, in the order the terrain binding reports
// them ("path", "message", "text", ... by variant).
void tile_details(py::dict& dict, const veldrian_core::terrain::DtedTileError& error);

// For a core error holding an SBAS-encode, RTCM-encode or RTCM-conversion
// refusal: the `kind` text and a new `details` dict that the RTCM binding's
// exception for that refusal carries. Any other error throws TypeError
// "nested RTCM details require an RTCM or SBAS core error".
std::pair<std::string, py::dict> core_error_nested_fields(const veldrian_core::error::Error& error);

}  // namespace veldrian::bind
