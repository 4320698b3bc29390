/*
 * Gathers satellites and their fitted series into two parallel vectors and answers batches of
 * queries from them. A lookup is a binary search of the satellite list whose position then indexes
 * the series, so the list must be ascending and the vectors of equal length. The sample-based
 * builders all end in one copying function. A satellite that is not held resolves to an empty
 * series, and the refusal comes from querying that series.
 */
#include "sp3/interp/interpolant.hpp"

#include <algorithm>
#include <map>

#include "interrupt/interrupt.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::interpolant {

PreciseEphemerisInterpolant PreciseEphemerisInterpolant::from_sp3(const Sp3& product) {
    // The map sorts the satellites and keeps one entry for a satellite the header names twice; the
    // binary searches need that order.
    std::map<GnssSatelliteId, FittedPreciseSatSeries> map;
    for (const GnssSatelliteId& satellite : product.header().satellites) {
        interrupt::poll();
        // The product's cached series: the gathering and fitting done once.
        const FittedPreciseSatSeries& fitted = product.precise_series(satellite);
        if (fitted.series().empty()) continue;
        map.insert_or_assign(satellite, fitted);
    }
    PreciseEphemerisInterpolant out;
    for (auto& [satellite, fitted] : map) {
        out.satellites_.push_back(satellite);
        // The map is local, so its series can be moved out instead of copied a second time.
        out.series_.push_back(std::move(fitted));
    }
    out.options_ = product.interpolation_options();
    out.time_scale_ = product.header().time_scale;
    return out;
}

PreciseEphemerisInterpolant PreciseEphemerisInterpolant::from_precise_ephemeris_samples(
    const PreciseEphemerisSamples& samples) {
    PreciseEphemerisInterpolant out;
    out.satellites_ = samples.satellites();
    out.series_ = samples.fitted_series();
    out.options_ = samples.interpolation_options();
    out.time_scale_ = samples.time_scale();
    return out;
}

std::expected<PreciseEphemerisInterpolant, PreciseSamplesError> PreciseEphemerisInterpolant::from_samples(
    std::span<const PreciseEphemerisSample> samples) {
    auto built = PreciseEphemerisSamples::from_samples(samples);
    if (!built) return std::unexpected(built.error());
    return from_precise_ephemeris_samples(*built);
}

std::expected<PreciseEphemerisInterpolant, PreciseSamplesError> PreciseEphemerisInterpolant::from_samples_with_accuracy(
    std::span<const PreciseEphemerisSample> samples, std::span<const PreciseEphemerisAccuracySample> accuracy) {
    auto built = PreciseEphemerisSamples::from_samples_with_accuracy(samples, accuracy);
    if (!built) return std::unexpected(built.error());
    return from_precise_ephemeris_samples(*built);
}

PreciseEphemerisInterpolant PreciseEphemerisInterpolant::with_interpolation_options(
    Sp3InterpolationOptions options) const {
    PreciseEphemerisInterpolant copy = *this;
    copy.options_ = options;
    return copy;
}

// The reference points into this object and is valid only while the interpolant lives unchanged.
const FittedPreciseSatSeries& PreciseEphemerisInterpolant::series_for(GnssSatelliteId satellite) const {
    const auto it = std::lower_bound(satellites_.begin(), satellites_.end(), satellite);
    if (it == satellites_.end() || *it != satellite) return empty_;
    return series_[static_cast<std::size_t>(it - satellites_.begin())];
}

std::expected<observables::ObservableStateBatch, observables::ObservablesError>
PreciseEphemerisInterpolant::observable_states_at_j2000_s(std::span<const GnssSatelliteId> satellites,
                                                          std::span<const double> epochs_j2000_s) const {
    if (satellites.size() != epochs_j2000_s.size()) {
        return ObservableEphemerisSource::observable_states_at_j2000_s(satellites, epochs_j2000_s);
    }
    auto batch = observables::ObservableStateBatch::with_capacity(satellites.size());
    const double factor = gap_threshold_factor();
    // One memo per held satellite, so interleaved satellites keep theirs.
    std::vector<FittedPreciseSatSeries::QueryMemo> memos(series_.size());
    FittedPreciseSatSeries::QueryMemo unheld;
    const FittedPreciseSatSeries* series = nullptr;
    FittedPreciseSatSeries::QueryMemo* memo = nullptr;
    GnssSatelliteId current{};
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        interrupt::poll();
        const GnssSatelliteId satellite = satellites[i];
        // The null test forces a lookup for the first element, whose satellite might equal the
        // default-constructed `current`. For queries A, A, B, A there are three lookups, and the
        // last A gets back the memo its first two queries filled.
        if (series == nullptr || satellite != current) {
            current = satellite;
            const auto it = std::lower_bound(satellites_.begin(), satellites_.end(), satellite);
            if (it == satellites_.end() || *it != satellite) {
                series = &empty_;
                // Cleared at each switch, so nothing carries over from one unheld satellite to
                // another.
                unheld = {};
                memo = &unheld;
            } else {
                const auto k = static_cast<std::size_t>(it - satellites_.begin());
                series = &series_[k];
                memo = &memos[k];
            }
        }
        auto state = series->state(satellite, epochs_j2000_s[i], factor, *memo);
        // A failed element is recorded in its own place and the loop goes on, so results stay
        // aligned with the inputs.
        if (!state) {
            batch.push_state_result(std::unexpected(
                observables::ObservablesError{observables::observables_error::Ephemeris{std::move(state.error())}}));
        } else {
            batch.push_state_result(observables::ObservableState{state->position_m, state->clock_s});
        }
    }
    return batch;
}

}  // namespace veldrian_core::sp3::interpolant
