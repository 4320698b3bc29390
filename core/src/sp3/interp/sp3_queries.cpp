// The interpolated queries of an SP3 product. They answer from the
// product's fitted series, built once per satellite on first use, with the
// values the step-by-step gathering and fitting would give.
#include <string>

#include "astro/time/time_scale.hpp"
#include "sp3/interp/series.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3 {

const interp::FittedPreciseSatSeries& Sp3::precise_series(GnssSatelliteId satellite) const {
    // Only a moved-from product lacks a cache, and it holds no nodes either.
    static const interp::FittedPreciseSatSeries kEmpty;
    if (!series_cache_) return kEmpty;
    return series_cache_->fitted(*this, satellite);
}

std::expected<Sp3State, error::Error> Sp3::position_at_j2000_seconds(GnssSatelliteId satellite, double t) const {
    return precise_series(satellite).state(satellite, t, gap_threshold_factor());
}

std::expected<Sp3State, error::Error> Sp3::position_at_epoch_query(
    GnssSatelliteId satellite, const astro::time::exact::ExactEpochQuery& query) const {
    return precise_series(satellite).state(satellite, query, gap_threshold_factor());
}

std::expected<Sp3State, error::Error> Sp3::position(GnssSatelliteId satellite,
                                                    const astro::time::model::Instant& instant) const {
    if (instant.scale != header().time_scale) {
        return std::unexpected(error::Error::invalid_input(
            "SP3 query time scale " + std::string(astro::time::time_scale_name(instant.scale)) +
            " does not match product time scale " + std::string(astro::time::time_scale_name(header().time_scale))));
    }
    return position_at_j2000_seconds(satellite, interp::instant_to_j2000_seconds(instant));
}

std::expected<std::array<double, 3>, error::Error> Sp3::position_after_ephpos_step(GnssSatelliteId satellite,
                                                                                  double t) const {
    return precise_series(satellite).position_after_step(satellite, t, gap_threshold_factor());
}

interp::ClockRelativity Sp3::clock_relativity_at(GnssSatelliteId satellite,
                                                 const astro::time::model::Instant& instant) const {
    const double t = interp::instant_to_j2000_seconds(instant);
    return interp::peph2pos_clock_relativity(position_at_j2000_seconds(satellite, t),
                                             position_after_ephpos_step(satellite, t));
}

}  // namespace veldrian_core::sp3
