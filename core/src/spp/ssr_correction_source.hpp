// What the positioning solvers ask of a source that applies state-space
// corrections: whether a correction was too large to apply.
#pragma once

#include <optional>

#include "astro/time/exact_epoch.hpp"
#include "id/id.hpp"

namespace veldrian_core::spp::source {

// The orbit and clock correction sizes (m) of a refused correction.
struct SsrSizeRefusal {
    double orbit_m = 0.0;
    double clock_m = 0.0;
    friend bool operator==(const SsrSizeRefusal&, const SsrSizeRefusal&) = default;
};

class SsrCorrectionSource {
public:
    virtual ~SsrCorrectionSource() = default;
    // None when the correction is acceptable or absent.
    virtual std::optional<SsrSizeRefusal> correction_size_refusal(id::GnssSatelliteId satellite, double t_j2000_s,
                                                                  double select_j2000_s) const = 0;
    virtual std::optional<SsrSizeRefusal> correction_size_refusal_at_epoch_query(
        id::GnssSatelliteId satellite, const astro::time::exact::ExactEpochQuery& query,
        const astro::time::exact::ExactEpochQuery& select_query) const = 0;
};

}  // namespace veldrian_core::spp::source
