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
struct SerialCorrelation {
    static constexpr std::size_t kLags = 7;
    static constexpr std::size_t kHistory = std::size_t{1} << (kLags - 1);
    struct Track {
        std::string key;
        std::array<double, kHistory> ring{};
        std::size_t count = 0;  // contiguous samples so far
        friend bool operator==(const Track&, const Track&) = default;
    };
    std::array<double, kLags> products{};
    std::array<double, kLags> squares{};
    std::size_t epochs = 0;
    // Satellites seen at the previous epoch, by key; a gap ends a track.
    std::vector<Track> tracks;
    // One epoch's samples, any order (they are sorted in place).
    void add_epoch(std::span<SerialSample> samples);
    // The correlation at lag 2^i, in [0, 1] and never rising with the lag.
    std::array<double, kLags> dyadic() const;
    // The variance factor of a float averaged over every epoch so far, in
    // [1, epochs].
    double variance_factor() const;
    friend bool operator==(const SerialCorrelation&, const SerialCorrelation&) = default;
};

}  // namespace veldrian_core::rtk_filter::fix_validation
