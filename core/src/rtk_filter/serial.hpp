// How much less a float averaged over epochs knows than the stated sigmas
// say when the epochs' errors are not independent. Carried by the filter
// state from epoch to epoch and formed in one go by the batch solvers.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrian_core::rtk_filter::fix_validation {

// Errors that persist from epoch to epoch (code multipath over tens of
// seconds, the ionosphere's drift) average out far more slowly than the
// independent errors every gate otherwise assumes: a float over N epochs has
// the variance of independent epochs times 1 + 2 sum_{k<N} (1 - k/N) r(k),
// r(k) the errors' correlation at lag k. The correlations are the arc's own:
// the products of each satellite's normalized code residuals (against the
// same reference) k epochs apart, over their squares, at lags 1, 2, 4, ...,
// 64. One lag would not do: receiver noise, independent at every epoch,
// hides a multipath that persists for minutes behind a small lag-one value.
struct SerialSample {
    std::string_view key;  // the satellite and its reference
    double normalized = 0.0;
};
//
// A few epochs cannot show their own correlation: the float takes up what
// their errors share, and the residuals left look independent. Where the
// epochs' times are known, the correlation therefore starts from that of an
// error persisting kPriorCorrelationTimeS, worth kPriorPairs pairs at each
// lag, and the arc's own products take over as they gather: three epochs a
// second apart weigh like one, however quiet their residuals.
struct SerialCorrelation {
    static constexpr std::size_t kLags = 7;
    static constexpr std::size_t kHistory = std::size_t{1} << (kLags - 1);
    static constexpr double kPriorCorrelationTimeS = 10.0;
    static constexpr double kPriorPairs = 10.0;
    struct Track {
        std::string key;
        std::array<double, kHistory> ring{};
        std::size_t count = 0;  // contiguous samples so far
        friend bool operator==(const Track&, const Track&) = default;
    };
    std::array<double, kLags> products{};
    std::array<double, kLags> squares{};
    std::array<double, kLags> pairs{};
    std::size_t epochs = 0;
    // The time the epochs span, and how many of their steps it covers.
    double elapsed_s = 0.0;
    std::size_t timed_steps = 0;
    // Satellites seen at the previous epoch, by key; a gap ends a track.
    std::vector<Track> tracks;
    // One epoch's samples, any order (they are sorted in place), `step_s`
    // after the epoch before (none when unknown).
    void add_epoch(std::span<SerialSample> samples, double step_s = 0.0);
    // The correlation at lag 2^i, in [0, 1] and never rising with the lag.
    std::array<double, kLags> dyadic() const;
    // The variance factor of a float averaged over every epoch so far, in
    // [1, epochs].
    double variance_factor() const;
    // ... over `count` epochs of the same correlation: what the part of a
    // long arc that determines a few of its ambiguities knows.
    double variance_factor_over(std::size_t count) const;
    // ... of the prior alone (1 where the epochs' times are unknown): an
    // error persisting kPriorCorrelationTimeS, over `count` epochs of the
    // arc's mean step.
    double prior_variance_factor_over(std::size_t count) const;
    // How many independent epochs the epochs so far and the next, `step_s`
    // after the last, hold: their count over the correlation's variance
    // factor, read as the fix tests read it (ModelTest::persistence).
    // Before the arc has a step of its own, the prior's at `step_s`: at 1 Hz
    // the second epoch's code multipath is most of the first's.
    double independent_epochs_with_next(double step_s) const;
    friend bool operator==(const SerialCorrelation&, const SerialCorrelation&) = default;
};

}  // namespace veldrian_core::rtk_filter::fix_validation
