// The span of instants an ephemeris source answers over, shared by the
// positioning and the observable-source interfaces.
#pragma once

namespace veldrian_core::spp::source {

// The first and last instants at which a source answers for some
// satellite, J2000 seconds in the time of its records.
struct CoverageSpan {
    double first_j2000_s = 0.0;
    double last_j2000_s = 0.0;
    bool contains(double t) const { return t >= first_j2000_s && t <= last_j2000_s; }
    friend bool operator==(const CoverageSpan&, const CoverageSpan&) = default;
};

}  // namespace veldrian_core::spp::source
