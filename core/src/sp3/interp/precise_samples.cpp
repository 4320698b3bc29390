/*
 * Groups a flat list of satellite samples, which may interleave satellites, into one node series
 * per satellite, with positions in kilometres and clocks in microseconds. Both factories go
 * through build_series, which validates and groups; the accuracy variant checks its sidecars first
 * and afterwards writes them over the placeholders that build_series left. The results sit in two
 * parallel arrays, satellites_ and series_, filled in ascending satellite order because series_for
 * finds its index by binary search. A refusal at any step returns only the error, not a partly
 * filled object.
 */
#include "sp3/interp/precise_samples.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::sp3::samples {

namespace {

using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;
using Kind = PreciseSamplesError::Kind;

constexpr double kMetresPerKm = 1000.0;
constexpr double kSecondsPerMicrosecond = 0.000001;

std::unexpected<PreciseSamplesError> refuse(Kind kind, std::optional<GnssSatelliteId> satellite = std::nullopt) {
    return std::unexpected(PreciseSamplesError{kind, satellite});
}

bool same_epoch(const Instant& a, const Instant& b) {
    if (a.scale != b.scale || a.repr.index() != b.repr.index()) return false;
    if (const auto* na = std::get_if<Nanos>(&a.repr)) return na->count == std::get<Nanos>(b.repr).count;
    const auto& ja = std::get<JulianDateSplit>(a.repr);
    const auto& jb = std::get<JulianDateSplit>(b.repr);
    return ja.jd_whole == jb.jd_whole && ja.fraction == jb.fraction;
}

// An absent value passes, as does zero. The finiteness test is what rejects NaN, since NaN is not
// less than zero and would pass the sign test.
bool valid_accuracy(const Sp3AccuracyValue& v) {
    const auto value = v.value();
    return !value || (std::isfinite(*value) && !(*value < 0.0));
}

using SeriesMap = std::map<GnssSatelliteId, PreciseSatSeries>;

std::expected<std::pair<SeriesMap, astro::time::TimeScale>, PreciseSamplesError> build_series(
    std::span<const PreciseEphemerisSample> samples) {
    SeriesMap map;
    std::optional<astro::time::TimeScale> scale;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        interrupt::poll_at_line(i);
        const PreciseEphemerisSample& s = samples[i];
        // The first sample fixes the time scale and every later one must match it.
        if (!scale) {
            scale = s.epoch.scale;
        } else if (*scale != s.epoch.scale) {
            return refuse(Kind::MixedTimeScales);
        }
        for (double c : s.position_ecef_m) {
            if (!std::isfinite(c)) return refuse(Kind::NonFiniteSample, s.satellite);
        }
        if (s.clock_s && !std::isfinite(*s.clock_s)) return refuse(Kind::NonFiniteSample, s.satellite);
        if (!std::isfinite(interp::instant_to_j2000_seconds(s.epoch))) {
            return refuse(Kind::EpochNotRepresentable, s.satellite);
        }
        const double t = interp::precise_node_j2000_seconds_from_instant(s.epoch);
        // The first sample of a satellite creates its empty series. Nodes keep input order and are
        // not sorted, so each satellite's own epochs must already rise.
        PreciseSatSeries& series = map[s.satellite];
        series.node_j2000_s.push_back(t);
        series.x_km.push_back(s.position_ecef_m[0] / kMetresPerKm);
        series.y_km.push_back(s.position_ecef_m[1] / kMetresPerKm);
        series.z_km.push_back(s.position_ecef_m[2] / kMetresPerKm);
        // One placeholder per node keeps accuracies aligned with the position arrays;
        // from_samples_with_accuracy relies on that when it overwrites them by node index.
        series.accuracies.push_back(
            {Sp3AccuracyValue::unknown(), Sp3AccuracyValue::unknown(), Sp3AccuracyValue::unknown()});
        // Samples without a clock add no clock node, so clock arrays can be shorter than position
        // arrays and need an index of their own.
        if (s.clock_s) {
            const double us = *s.clock_s / kSecondsPerMicrosecond;
            // The division can overflow although the input was finite: 1e303 s would become 1e309
            // microseconds, beyond the range of a double.
            if (!std::isfinite(us)) return refuse(Kind::NonFiniteSample, s.satellite);
            series.clock_nodes.push_back({t, us, static_cast<std::uint8_t>(s.clock_event ? 1 : 0)});
            series.clock_accuracies.push_back(Sp3AccuracyValue::unknown());
        }
    }
    if (map.empty()) return refuse(Kind::Empty);
    // This runs in satellite order, so with several faulty satellites the lowest identifier is
    // reported, not the first in the input.
    for (const auto& [satellite, series] : map) {
        const auto& t = series.node_j2000_s;
        if (t.size() < 2) return refuse(Kind::SingleSampleSatellite, satellite);
        for (std::size_t i = 1; i < t.size(); ++i) {
            // Written as a negated comparison so that a NaN epoch is refused along with equal and
            // falling ones.
            if (!(t[i] > t[i - 1])) return refuse(Kind::NonMonotonicEpochs, satellite);
        }
    }
    // A non-empty map means at least one sample was read, so scale holds a value here.
    return std::pair{std::move(map), *scale};
}

}  // namespace

std::string_view PreciseSamplesError::kind_name() const {
    switch (kind) {
        case Kind::Empty: return "empty";
        case Kind::SingleSampleSatellite: return "single_sample_satellite";
        case Kind::NonMonotonicEpochs: return "non_monotonic_epochs";
        case Kind::MixedTimeScales: return "mixed_time_scales";
        case Kind::EpochNotRepresentable: return "epoch_not_representable";
        case Kind::NonFiniteSample: return "non_finite_sample";
        case Kind::AccuracySamplesMismatch: return "accuracy_samples_mismatch";
        case Kind::InvalidAccuracyValue: return "invalid_accuracy_value";
    }
    return "empty";
}

std::string PreciseSamplesError::message() const {
    const std::string sat = satellite ? satellite->token() : std::string();
    switch (kind) {
        case Kind::Empty: return "no precise-ephemeris samples supplied";
        case Kind::SingleSampleSatellite: return "satellite " + sat + " has a single sample; need at least two";
        case Kind::NonMonotonicEpochs: return "satellite " + sat + " sample epochs are not strictly increasing";
        case Kind::MixedTimeScales: return "samples carry more than one time scale";
        case Kind::EpochNotRepresentable:
            return "satellite " + sat + " sample epoch is not representable as J2000 seconds";
        case Kind::NonFiniteSample: return "satellite " + sat + " has a non-finite sample";
        case Kind::AccuracySamplesMismatch: return "accuracy sidecars do not match the precise-ephemeris samples";
        case Kind::InvalidAccuracyValue:
            return "satellite " + sat + " has a negative or non-finite accuracy variance";
    }
    return {};
}

std::expected<PreciseEphemerisSamples, PreciseSamplesError> PreciseEphemerisSamples::from_samples(
    std::span<const PreciseEphemerisSample> samples) {
    auto built = build_series(samples);
    if (!built) return std::unexpected(built.error());
    PreciseEphemerisSamples out;
    out.time_scale_ = built->second;
    // Map iteration is ascending by satellite, which leaves satellites_ sorted for series_for;
    // both arrays must grow together.
    for (auto& [satellite, series] : built->first) {
        out.satellites_.push_back(satellite);
        out.series_.emplace_back(std::move(series));
    }
    return out;
}

std::expected<PreciseEphemerisSamples, PreciseSamplesError> PreciseEphemerisSamples::from_samples_with_accuracy(
    std::span<const PreciseEphemerisSample> samples, std::span<const PreciseEphemerisAccuracySample> accuracy) {
    // Samples and sidecars are paired by position, so equal sizes are needed before accuracy is
    // indexed with i.
    if (samples.size() != accuracy.size()) return refuse(Kind::AccuracySamplesMismatch);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        interrupt::poll_at_line(i);
        if (samples[i].satellite != accuracy[i].satellite || !same_epoch(samples[i].epoch, accuracy[i].epoch)) {
            return refuse(Kind::AccuracySamplesMismatch);
        }
    }
    for (std::size_t i = 0; i < accuracy.size(); ++i) {
        interrupt::poll_at_line(i);
        const PreciseEphemerisAccuracySample& a = accuracy[i];
        for (const Sp3AccuracyValue& v : a.position_variance_m2) {
            if (!valid_accuracy(v)) return refuse(Kind::InvalidAccuracyValue, a.satellite);
        }
        if (!valid_accuracy(a.clock_variance_m2)) return refuse(Kind::InvalidAccuracyValue, a.satellite);
    }
    auto built = build_series(samples);
    if (!built) return std::unexpected(built.error());
    SeriesMap& map = built->first;
    // Replays the grouping of build_series to find each sidecar's slot. For samples A, B, A where
    // only the last has a clock, the third sidecar goes to node 1 but clock node 0 of A. New
    // entries start at zero for both counts.
    std::map<GnssSatelliteId, std::pair<std::size_t, std::size_t>> counters;  // node, clock node
    for (std::size_t i = 0; i < samples.size(); ++i) {
        interrupt::poll_at_line(i);
        const auto it = map.find(samples[i].satellite);
        if (it == map.end()) return refuse(Kind::AccuracySamplesMismatch);
        PreciseSatSeries& series = it->second;
        auto& [node, clock_node] = counters[samples[i].satellite];
        if (node >= series.accuracies.size()) return refuse(Kind::AccuracySamplesMismatch);
        series.accuracies[node++] = accuracy[i].position_variance_m2;
        if (samples[i].clock_s) {
            if (clock_node >= series.clock_accuracies.size()) return refuse(Kind::AccuracySamplesMismatch);
            series.clock_accuracies[clock_node++] = accuracy[i].clock_variance_m2;
        }
    }
    PreciseEphemerisSamples out;
    out.time_scale_ = built->second;
    for (auto& [satellite, series] : map) {
        out.satellites_.push_back(satellite);
        out.series_.emplace_back(std::move(series));
    }
    return out;
}

// An unknown satellite yields empty_ instead of an error, so callers always receive a valid
// reference. The inequality test is needed because lower_bound stops at the next larger satellite
// when the requested one is absent.
const FittedPreciseSatSeries& PreciseEphemerisSamples::series_for(GnssSatelliteId satellite) const {
    const auto it = std::lower_bound(satellites_.begin(), satellites_.end(), satellite);
    if (it == satellites_.end() || *it != satellite) return empty_;
    return series_[static_cast<std::size_t>(it - satellites_.begin())];
}

}  // namespace veldrian_core::sp3::samples
