// A precise ephemeris built from samples the caller supplies (satellite,
// epoch, ECEF position in metres, optional clock in seconds, clock-event
// flag) instead of from SP3 text. The samples are validated and grouped by
// satellite into the node series an SP3 product yields, so the faithful
// image of a product's nodes gives the product's states.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/time/time_scale.hpp"
#include "sp3/interp/precise_source.hpp"
#include "sp3/interpolation_options.hpp"
#include "sp3/samples.hpp"

namespace veldrian_core::sp3::samples {

using interp::FittedPreciseSatSeries;
using interp::PreciseSatSeries;

// The refusal of a sample set.
struct PreciseSamplesError {
    enum class Kind : std::uint8_t {
        Empty,
        SingleSampleSatellite,
        NonMonotonicEpochs,
        MixedTimeScales,
        EpochNotRepresentable,
        NonFiniteSample,
        AccuracySamplesMismatch,
        InvalidAccuracyValue,
    };
    Kind kind = Kind::Empty;
    std::optional<GnssSatelliteId> satellite;  // for the kinds that name one

    // "empty", "single_sample_satellite", ...
    std::string_view kind_name() const;
    // "no precise-ephemeris samples supplied", "satellite G07 has a single
    // sample; need at least two", ...
    std::string message() const;
    friend bool operator==(const PreciseSamplesError&, const PreciseSamplesError&) = default;
};

class PreciseEphemerisSamples final : public interp::PreciseObservableSource {
public:
    static std::expected<PreciseEphemerisSamples, PreciseSamplesError> from_samples(
        std::span<const PreciseEphemerisSample> samples);
    static std::expected<PreciseEphemerisSamples, PreciseSamplesError> from_samples_with_accuracy(
        std::span<const PreciseEphemerisSample> samples, std::span<const PreciseEphemerisAccuracySample> accuracy);

    // Ascending.
    const std::vector<GnssSatelliteId>& satellites() const noexcept { return satellites_; }
    const std::vector<FittedPreciseSatSeries>& fitted_series() const noexcept { return series_; }
    astro::time::TimeScale time_scale() const noexcept { return time_scale_; }
    const Sp3InterpolationOptions& interpolation_options() const noexcept { return options_; }
    void set_interpolation_options(Sp3InterpolationOptions options) noexcept { options_ = options; }

    const FittedPreciseSatSeries& series_for(GnssSatelliteId satellite) const override;
    double gap_threshold_factor() const override { return options_.gap_threshold_factor; }

private:
    std::vector<GnssSatelliteId> satellites_;
    std::vector<FittedPreciseSatSeries> series_;  // index-aligned with satellites_
    Sp3InterpolationOptions options_;
    astro::time::TimeScale time_scale_ = astro::time::TimeScale::Gpst;
    FittedPreciseSatSeries empty_;
};

}  // namespace veldrian_core::sp3::samples
