// The Python face of caller-supplied precise-ephemeris samples: the
// `PreciseEphemerisSample`, `PreciseEphemerisAccuracySample` and
// `PreciseEphemerisSamples` classes, the refusal of a sample set as one of
// three exception classes, and the argument readings shared by every
// precise source of the `ephemeris` module (satellite tokens, J2000
// seconds as an instant, ECEF positions, gap factors).
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "error_conversion.hpp"
#include "id/id.hpp"
#include "sp3/interp/precise_samples.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/samples.hpp"

namespace veldrian::bind::precise_samples {

namespace py = pybind11;

using veldrian_core::sp3::samples::PreciseEphemerisAccuracySample;
using veldrian_core::sp3::samples::PreciseEphemerisSample;
using veldrian_core::sp3::samples::PreciseEphemerisSamples;
using veldrian_core::sp3::samples::PreciseSamplesError;

// Python objects of `PreciseEphemerisSamples` share their source, so the
// observable-state dispatch can borrow it without a copy.
using SamplesPtr = std::shared_ptr<PreciseEphemerisSamples>;

// The module's satellite-token reader: ValueError "invalid satellite token
// {token}: {reason}" with the token quoted and escaped.
veldrian_core::id::GnssSatelliteId parse_sat(const std::string& token);

// Seconds since J2000 in `scale` as an instant held as a split Julian date.
// ValueError "epoch_j2000_seconds must be finite" for a non-finite value,
// "invalid epoch: {reason}" when the split date is refused.
veldrian_core::astro::time::model::Instant instant_from_j2000_seconds(veldrian_core::astro::time::TimeScale scale,
                                                                      double seconds);

// ((whole - 2451545) + fraction) * 86400 for a split Julian date; NaN for
// an instant held as nanoseconds.
double instant_j2000_seconds(const veldrian_core::astro::time::model::Instant& instant);

// The optional gap factor of a builder: None gives nullopt, anything else
// must convert to a float (argument error naming `gap_threshold_factor`).
std::optional<double> optional_gap_factor_arg(py::handle obj);

// The interpolation options for a factor that is finite and greater than
// 1.0; otherwise the options check's ValueError ("invalid input: ...").
veldrian_core::sp3::Sp3InterpolationOptions checked_options(double gap_threshold_factor);

// The refusal of a sample set as PreciseSamplesError,
// AccuracySamplesMismatchError or InvalidAccuracyValueError, with the
// instance attributes `kind` and `satellite` (None when the variant names
// no satellite). Lock held.
PendingError precise_samples_error(const PreciseSamplesError& error);

// The core records behind a list of `PreciseEphemerisSample` (or
// `PreciseEphemerisAccuracySample`) objects, copied out in list order; a
// str, a non-sequence or an element of another class is the argument error
// for `name`.
std::vector<PreciseEphemerisSample> sample_list_arg(py::handle obj, const char* name);
std::vector<PreciseEphemerisAccuracySample> accuracy_list_arg(py::handle obj, const char* name);

// The source held by a `PreciseEphemerisSamples` object; anything else is
// the argument error for `name`.
const PreciseEphemerisSamples& samples_arg(py::handle obj, const char* name);

// Registration, one class each, at the module's fixed slots.
void register_accuracy_sample(py::module_& module);  // PreciseEphemerisAccuracySample
void register_sample(py::module_& module);           // PreciseEphemerisSample
void register_samples(py::module_& module);          // PreciseEphemerisSamples

}  // namespace veldrian::bind::precise_samples
