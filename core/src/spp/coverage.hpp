// Whether an ephemeris covers the epochs asked of it, in words that name
// both spans: a product of another day otherwise shows only as epochs with
// no usable satellite.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "spp/ephemeris_source.hpp"

namespace veldrian_core::spp::coverage {

using source::CoverageSpan;

// "2020-01-01 00:00:00", the whole seconds of a J2000 instant.
std::string instant_text(double j2000_s);
// "{first} to {last}".
std::string span_text(const CoverageSpan& span);

// The span from the least to the greatest of `epochs_j2000_s`; none for no
// finite epoch.
std::optional<CoverageSpan> span_of(std::span<const double> epochs_j2000_s);

// "the ephemeris does not cover the observations: the ephemeris spans
// {span}, the observations {span}".
std::string not_covered_text(const CoverageSpan& ephemeris, const CoverageSpan& observations);

// The text above when the source states its span and not one of the epochs
// lies in it; none otherwise.
std::optional<std::string> whole_run_uncovered(const source::EphemerisSource& ephemeris,
                                               std::span<const double> epochs_j2000_s);

}  // namespace veldrian_core::spp::coverage
