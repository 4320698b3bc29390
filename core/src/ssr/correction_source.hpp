// What precise positioning and the observable predictors ask of a source
// that applies state-space corrections: the store it reads, the solution of
// the orbit and clock corrections it applied, and whether a correction was
// refused as too large.
#pragma once

#include <expected>
#include <optional>

#include "astro/time/exact_epoch.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "ssr/store.hpp"

namespace veldrian_core::ssr {

// The orbit correction length and the signed clock correction (m) at an
// epoch, with the limits beyond which a correction is implausible.
struct SsrCorrectionSize {
    static constexpr double kOrbitLimitM = 10.0;
    static constexpr double kClockLimitM = 299.792458;  // one microsecond of light travel

    double orbit_m = 0.0;
    double clock_m = 0.0;

    bool orbit_exceeds_limit() const noexcept { return orbit_m > kOrbitLimitM; }
    // A NaN clock counts as beyond the limit.
    bool clock_exceeds_limit() const noexcept { return !(clock_m <= kClockLimitM && clock_m >= -kClockLimitM); }
    bool exceeds_limit() const noexcept { return orbit_exceeds_limit() || clock_exceeds_limit(); }

    friend bool operator==(const SsrCorrectionSize&, const SsrCorrectionSize&) = default;
};

class SsrCorrectionSource {
public:
    virtual ~SsrCorrectionSource() = default;

    // 1. The correction store the source reads.
    virtual const SsrCorrectionStore& ssr_store() const = 0;
    // 2. The solution of the clock correction applied at t, none for any
    // refusal (a UT1 refusal included).
    virtual std::optional<SsrSolution> applied_orbit_clock_solution(id::GnssSatelliteId satellite,
                                                                    double t_j2000_s) const = 0;
    // 3. As 2, with a UT1 refusal as the error.
    virtual std::expected<std::optional<SsrSolution>, error::Error> try_applied_orbit_clock_solution(
        id::GnssSatelliteId satellite, double t_j2000_s) const = 0;
    // 4, 5. The sizes of a correction refused as too large; none otherwise.
    virtual std::optional<SsrCorrectionSize> correction_size_refusal(id::GnssSatelliteId satellite, double t_j2000_s,
                                                                     double selection_j2000_s) const = 0;
    virtual std::optional<SsrCorrectionSize> correction_size_refusal_at_epoch_query(
        id::GnssSatelliteId satellite, const astro::time::exact::ExactEpochQuery& query,
        const astro::time::exact::ExactEpochQuery& selection_query) const = 0;
};

}  // namespace veldrian_core::ssr
