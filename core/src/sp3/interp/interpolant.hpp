// The reusable precise ephemeris source: every satellite's node series and
// fitted clock arcs held once, so a query is a lookup, an 11-node selection
// and Neville evaluation, and an arc lookup. Built from an SP3 product, from
// a sample-built source or directly from caller samples; immutable after
// that, so any number of threads may query one interpolant.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "sp3/interp/precise_samples.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/interpolation_options.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::interpolant {

using interp::FittedPreciseSatSeries;
using samples::PreciseEphemerisAccuracySample;
using samples::PreciseEphemerisSample;
using samples::PreciseEphemerisSamples;
using samples::PreciseSamplesError;

class PreciseEphemerisInterpolant final : public interp::PreciseEphemerisSource {
public:
    // The header's satellites with at least one position node, with the
    // product's options and time scale.
    static PreciseEphemerisInterpolant from_sp3(const Sp3& product);
    static PreciseEphemerisInterpolant from_precise_ephemeris_samples(const PreciseEphemerisSamples& samples);
    static std::expected<PreciseEphemerisInterpolant, PreciseSamplesError> from_samples(
        std::span<const PreciseEphemerisSample> samples);
    static std::expected<PreciseEphemerisInterpolant, PreciseSamplesError> from_samples_with_accuracy(
        std::span<const PreciseEphemerisSample> samples, std::span<const PreciseEphemerisAccuracySample> accuracy);

    // A full copy with other options.
    PreciseEphemerisInterpolant with_interpolation_options(Sp3InterpolationOptions options) const;

    // Ascending; index-aligned with `fitted_series`.
    const std::vector<GnssSatelliteId>& satellites() const noexcept { return satellites_; }
    const std::vector<FittedPreciseSatSeries>& fitted_series() const noexcept { return series_; }
    const Sp3InterpolationOptions& interpolation_options() const noexcept { return options_; }
    astro::time::TimeScale time_scale() const noexcept { return time_scale_; }

    const FittedPreciseSatSeries& series_for(GnssSatelliteId satellite) const override;
    double gap_threshold_factor() const override { return options_.gap_threshold_factor; }

    // Element by element the answers of `observable_state_at_j2000_s`; one
    // satellite lookup per run of equal satellites, and the node selection
    // and clock interval carried from one query of a satellite to its next.
    std::expected<observables::ObservableStateBatch, observables::ObservablesError> observable_states_at_j2000_s(
        std::span<const GnssSatelliteId> satellites, std::span<const double> epochs_j2000_s) const override;

private:
    std::vector<GnssSatelliteId> satellites_;
    std::vector<FittedPreciseSatSeries> series_;
    Sp3InterpolationOptions options_;
    astro::time::TimeScale time_scale_ = astro::time::TimeScale::Gpst;
    FittedPreciseSatSeries empty_;
};

}  // namespace veldrian_core::sp3::interpolant
