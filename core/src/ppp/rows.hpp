// PPP arc preparation and row building: the filters that leave out
// observations before a solve (no usable code, SSR corrections refused for
// size, SSR biases unresolved, emptied epochs), and the builders of the
// design rows and the residual table that the solves iterate over.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "estimation/substrate/rows.hpp"
#include "ppp/model.hpp"
#include "ppp/types.hpp"

namespace veldrian_core::ppp {

using estimation::substrate::rows::ResidualRow;

template <typename Report>
struct Filtered {
    std::vector<FloatEpoch> epochs;
    std::vector<Report> left_out;
};

Filtered<UnplacedObservation> leave_out_unplaced_observations(std::span<const FloatEpoch> epochs,
                                                              std::uint64_t first_epoch_index);

std::expected<Filtered<UnplacedObservation>, FloatSolveError> leave_out_ssr_size_refusals(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    std::uint64_t first_epoch_index, const SatelliteClockCorrections* satellite_clock);

// The cache, when given, keeps the transmit epochs and satellite states the
// filter evaluates for the solve that follows.
std::expected<Filtered<SsrBiasExclusion>, FloatSolveError> exclude_unresolved_ssr_bias_observations_with_clock(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    std::uint64_t first_epoch_index, const PppCorrectionLookup& lookup,
    const SatelliteClockCorrections* satellite_clock, ModelCache* cache = nullptr);

struct KeptEpochs {
    std::vector<FloatEpoch> epochs;
    std::vector<std::uint64_t> input_indices;
};
KeptEpochs drop_empty_epochs(std::span<const FloatEpoch> epochs);

SsrBiasExclusion ssr_bias_exclusion(const PppCorrectionLookup& lookup, const FloatObservation& observation,
                                    std::uint64_t epoch_index, bool code_bias_missing, bool phase_bias_missing,
                                    std::optional<SsrTransmitTimeFailure> failure);

// The ambiguity columns of a row build: with `ids`, one column per listed id
// in list order; without, no column and the values held fixed.
struct AmbiguityLayout {
    const std::vector<AmbiguityId>* ids = nullptr;
    const std::map<AmbiguityId, double>* values = nullptr;
};

// A design row by its entries outside the clock columns, in column order
// (position, ZTD, gradients, ionosphere, ambiguity; indices counted without
// the clocks), and its epoch, whose clock column holds 1. A row has at most
// nine non-zero values, so the solves touch only these.
struct SparseRow {
    std::uint32_t count = 0;
    std::array<std::uint32_t, 8> index{};
    std::array<double, 8> value{};
    std::size_t epoch = 0;
    double prefit_m = 0.0;
    double weight = 0.0;
};

// The dense form: 3 + epoch_count + (reduced_length - 3) values.
ResidualRow dense_row(const SparseRow& row, std::size_t epoch_count, std::size_t reduced_length);

// `build_rows` without the zeros.
std::expected<std::vector<SparseRow>, FloatSolveError> build_sparse_rows(const ModelContext& context,
                                                                         std::span<const FloatEpoch> epochs,
                                                                         std::size_t epoch_count,
                                                                         const AmbiguityLayout& layout,
                                                                         const FloatState& state);

// Code then phase row of every observation, epoch by epoch.
std::expected<std::vector<ResidualRow>, FloatSolveError> build_rows(const ModelContext& context,
                                                                    std::span<const FloatEpoch> epochs,
                                                                    std::size_t epoch_count,
                                                                    const AmbiguityLayout& layout,
                                                                    const FloatState& state);

std::expected<std::vector<FloatResidual>, FloatSolveError> residual_rows(
    const ModelContext& context, std::span<const FloatEpoch> epochs, std::size_t epoch_count,
    const std::map<AmbiguityId, double>* ambiguity_values, const FloatState& state);

}  // namespace veldrian_core::ppp
