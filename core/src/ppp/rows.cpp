/*
 * Filters the observations of float epochs and turns the remaining ones into weighted code and
 * phase rows. The three leave-out filters return copied epochs together with a list of what was
 * removed, and they keep emptied epochs in place so that positions still match the input.
 * drop_empty_epochs is the step that removes those and records where the others came from. The row
 * builders and residual_rows put each observation through undifferenced_model, so their residuals
 * and weights come from the same model.
 */
#include "ppp/rows.hpp"

#include <algorithm>
#include <cmath>

#include "interrupt/interrupt.hpp"
#include "ppp/checks.hpp"
#include "ssr/correction_source.hpp"

namespace veldrian_core::ppp {

namespace {

// Carries over the epoch's times but none of its observations; the reserve covers the case where
// nothing is left out.
FloatEpoch empty_copy(const FloatEpoch& epoch) {
    FloatEpoch out;
    out.civil = epoch.civil;
    out.jd_whole = epoch.jd_whole;
    out.jd_fraction = epoch.jd_fraction;
    out.t_rx_j2000_s = epoch.t_rx_j2000_s;
    out.observations.reserve(epoch.observations.size());
    return out;
}

// Gives the reason when the error is a UT1 coverage failure and nothing for other errors, which
// lets the filters treat that case apart. The overload below looks for it inside an ephemeris
// error.
std::optional<DegradeReason> ut1_reason(const FloatSolveError& error) {
    if (const auto* ut1 = std::get_if<float_error::Ut1OutsideCoverage>(&error.value)) return ut1->reason;
    return std::nullopt;
}

std::optional<DegradeReason> ut1_reason(const observables::ObservablesError& error) {
    if (const auto* e = std::get_if<observables::observables_error::Ephemeris>(&error.value)) {
        if (const auto* ut1 = e->error.get_if<error::Ut1OutsideCoverage>()) return ut1->reason;
    }
    return std::nullopt;
}

// The position in ids serves as the column offset, so the order of ids fixes the column order. The
// search is linear.
std::optional<std::size_t> position_of(const std::vector<AmbiguityId>& ids, const AmbiguityId& id) {
    const auto it = std::ranges::find(ids, id);
    if (it == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ids.begin());
}

// Rank of the key in the map's sorted order, used as the column offset when there is no id list.
// Adding a smaller key shifts the ranks after it.
std::optional<std::size_t> key_position(const std::map<AmbiguityId, double>& values, const AmbiguityId& id) {
    const auto it = values.find(id);
    if (it == values.end()) return std::nullopt;
    return static_cast<std::size_t>(std::distance(values.begin(), it));
}

}  // namespace

// Removes observations whose code is finite but zero or negative. Recorded indices count from
// first_epoch_index: with 10, the second epoch here is reported as 11.
Filtered<UnplacedObservation> leave_out_unplaced_observations(std::span<const FloatEpoch> epochs,
                                                              std::uint64_t first_epoch_index) {
    Filtered<UnplacedObservation> out;
    out.epochs.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        FloatEpoch kept = empty_copy(epochs[i]);
        for (const FloatObservation& o : epochs[i].observations) {
            // A non-finite code is the boundary check's to refuse, not ours.
            if (std::isfinite(o.code_m) && !(o.code_m > 0.0)) {
                out.left_out.push_back({first_epoch_index + i, o.satellite_id, o.ambiguity_id,
                                        UnplacedReasonKind::CodeNotPositive, 0.0, 0.0});
            } else {
                kept.observations.push_back(o);
            }
        }
        out.epochs.push_back(std::move(kept));
    }
    return out;
}

// Removes observations whose SSR correction is refused for its size at their transmit time,
// recording the orbit and clock sizes. A source without SSR corrections passes the epochs through
// unchanged.
std::expected<Filtered<UnplacedObservation>, FloatSolveError> leave_out_ssr_size_refusals(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    std::uint64_t first_epoch_index, const SatelliteClockCorrections* satellite_clock) {
    Filtered<UnplacedObservation> out;
    const ssr::SsrCorrectionSource* corrections = source.ssr_corrections();
    if (corrections == nullptr) {
        out.epochs.assign(epochs.begin(), epochs.end());
        return out;
    }
    out.epochs.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const FloatEpoch& epoch = epochs[i];
        FloatEpoch kept = empty_copy(epoch);
        for (const FloatObservation& o : epoch.observations) {
            auto t_tx = observation_transmit_epoch_j2000_s(source, o, satellite_clock, epoch.t_rx_j2000_s);
            // A UT1 coverage failure ends the filter at once. Another transmit-time failure skips
            // the size check, and the observation is kept.
            if (!t_tx && ut1_reason(t_tx.error())) return std::unexpected(std::move(t_tx.error()));
            std::optional<ssr::SsrCorrectionSize> refused;
            if (t_tx && std::isfinite(*t_tx)) {
                refused = corrections->correction_size_refusal(o.satellite, *t_tx, epoch.t_rx_j2000_s);
            }
            if (refused) {
                out.left_out.push_back({first_epoch_index + i, o.satellite_id, o.ambiguity_id,
                                        UnplacedReasonKind::SsrCorrectionExceedsLimit, refused->orbit_m,
                                        refused->clock_m});
            } else {
                kept.observations.push_back(o);
            }
        }
        out.epochs.push_back(std::move(kept));
    }
    return out;
}

// Builds the record of one left-out observation. The application row is copied when the lookup has
// one; otherwise that field keeps its default.
SsrBiasExclusion ssr_bias_exclusion(const PppCorrectionLookup& lookup, const FloatObservation& o,
                                    std::uint64_t epoch_index, bool code_bias_missing, bool phase_bias_missing,
                                    std::optional<SsrTransmitTimeFailure> failure) {
    SsrBiasExclusion e;
    e.epoch_index = epoch_index;
    e.satellite_id = o.satellite_id;
    e.ambiguity_id = o.ambiguity_id;
    e.code_bias_missing = code_bias_missing;
    e.phase_bias_missing = phase_bias_missing;
    e.transmit_time_failure = std::move(failure);
    if (const auto* row = lookup.application_row(epoch_index, o.satellite, o.ambiguity_id)) e.application = *row;
    return e;
}

// Tests each observation in order: a UT1 failure already recorded in the lookup, a missing bias,
// the transmit time and state, and last whether the bias records hold. UT1 failures are noted
// while the loop goes on, and the first one becomes the error after the last epoch, so no partial
// result is returned in that case.
std::expected<Filtered<SsrBiasExclusion>, FloatSolveError> exclude_unresolved_ssr_bias_observations_with_clock(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    std::uint64_t first_epoch_index, const PppCorrectionLookup& lookup,
    const SatelliteClockCorrections* satellite_clock, ModelCache* cache) {
    Filtered<SsrBiasExclusion> out;
    out.epochs.reserve(epochs.size());
    std::optional<DegradeReason> first_ut1;
    const auto note = [&](DegradeReason r) {
        if (!first_ut1) first_ut1 = r;
    };
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        const FloatEpoch& epoch = epochs[i];
        const std::uint64_t epoch_index = first_epoch_index + i;
        const double t_rx = epoch.t_rx_j2000_s;
        FloatEpoch kept = empty_copy(epoch);
        for (const FloatObservation& o : epoch.observations) {
            const SatEpochAmbiguityKey key{o.satellite, epoch_index, o.ambiguity_id};
            // A bias counts as missing just when its kind is enabled, so a disabled kind does not
            // exclude anything here.
            const bool code_missing = lookup.ssr_code_bias_enabled && !lookup.ssr_code_bias_m.contains(key);
            const bool phase_missing = lookup.phase_bias_enabled && !lookup.phase_bias_m.contains(key);
            if (const auto* row = lookup.application_row(epoch_index, o.satellite, o.ambiguity_id)) {
                // The code status is looked at first, so its reason wins when both carry a UT1
                // failure. This test must come before the missing-bias test, or the failure would
                // be reported as an exclusion.
                const SsrIfCombinationStatus* status =
                    row->code_status.is_ut1() ? &row->code_status
                                              : (row->phase_status.is_ut1() ? &row->phase_status : nullptr);
                if (status) {
                    note(status->ut1_reason);
                    kept.observations.push_back(o);
                    continue;
                }
            }
            if (code_missing || phase_missing) {
                out.left_out.push_back(
                    ssr_bias_exclusion(lookup, o, epoch_index, code_missing, phase_missing, std::nullopt));
                continue;
            }
            // The transmit epoch and the state there, through the solve's
            // cache when it has one (the model asks for both again).
            ModelCache::Transmit own;
            ModelCache::Transmit* transmit = &own;
            bool fresh = true;
            if (cache) transmit = &cache->transmit(o, t_rx, fresh);
            // Without a cache fresh stays true and the local entry is filled here; an entry that
            // is not fresh already holds its transmit time or error.
            if (fresh) transmit->t_tx = observation_transmit_epoch_j2000_s(source, o, satellite_clock, t_rx);
            bool usable = false;
            // Stays NaN with usable false when there is no finite transmit time; the record check
            // below is given both.
            double t_tx = std::nan("");
            if (!transmit->t_tx) {
                if (auto r = ut1_reason(transmit->t_tx.error())) {
                    note(*r);
                    kept.observations.push_back(o);
                    continue;
                }
            } else if (std::isfinite(*transmit->t_tx)) {
                t_tx = *transmit->t_tx;
                // The outer optional tells whether the state was asked for, the inner result
                // whether that succeeded. A failure held in the cache is therefore not asked for
                // again.
                if (!transmit->state) {
                    transmit->state = source.try_observable_state_group_delay_selected_at_j2000_s(o.satellite, t_tx, t_rx);
                }
                if (*transmit->state) {
                    usable = true;
                } else if (auto r = ut1_reason(transmit->state->error())) {
                    note(*r);
                    kept.observations.push_back(o);
                    continue;
                }
            }
            // Three outcomes: an error keeps the observation and notes a UT1 reason if there is
            // one, a held failure leaves the observation out with that failure attached, and an
            // empty result keeps it.
            auto hold = ssr_bias_records_hold(source, o, epoch_index, lookup, usable, t_tx);
            if (!hold) {
                if (auto r = ut1_reason(hold.error())) note(*r);
                kept.observations.push_back(o);
            } else if (*hold) {
                out.left_out.push_back(ssr_bias_exclusion(lookup, o, epoch_index, false, false, std::move(*hold)));
            } else {
                kept.observations.push_back(o);
            }
        }
        out.epochs.push_back(std::move(kept));
    }
    // Discards both lists, so observations kept after a noted failure never reach the caller.
    if (first_ut1) return std::unexpected(FloatSolveError{float_error::Ut1OutsideCoverage{*first_ut1}});
    return out;
}

// input_indices[j] is the original position of kept epoch j: of three epochs with the middle one
// empty, the indices are 0 and 2.
KeptEpochs drop_empty_epochs(std::span<const FloatEpoch> epochs) {
    KeptEpochs out;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        if (epochs[i].observations.empty()) continue;
        out.epochs.push_back(epochs[i]);
        out.input_indices.push_back(i);
    }
    return out;
}

// Widens a sparse row by inserting the clock columns after position. With 2 epochs and reduced
// length 4 the design has 6 entries: a row of epoch 1 gets its clock 1.0 at index 4, and sparse
// index 3 moves to 5. The epoch and indices must be in range, as they are not checked here.
ResidualRow dense_row(const SparseRow& row, std::size_t epoch_count, std::size_t reduced_length) {
    ResidualRow out{std::vector<double>(epoch_count + reduced_length, 0.0), row.prefit_m, row.weight};
    out.design[3 + row.epoch] = 1.0;
    for (std::uint32_t k = 0; k < row.count; ++k) {
        const std::size_t i = row.index[k];
        out.design[i < 3 ? i : epoch_count + i] = row.value[k];
    }
    return out;
}

// Appends a code row and then a phase row per observation. Columns run position, zenith, two
// gradients, ionosphere, ambiguities, with disabled groups taking no space. Clocks are not stored
// as entries; the row's epoch stands for them.
std::expected<std::vector<SparseRow>, FloatSolveError> build_sparse_rows(const ModelContext& context,
                                                                         std::span<const FloatEpoch> epochs,
                                                                         std::size_t epoch_count,
                                                                         const AmbiguityLayout& layout,
                                                                         const FloatState& state) {
    // Refuses a state whose clock count differs from the given epoch count before any model is
    // evaluated.
    if (epoch_count != state.clocks_m.size()) {
        return std::unexpected(FloatSolveError::clock_count(epoch_count, state.clocks_m.size()));
    }
    const TroposphereOptions& tropo = *context.tropo;
    const bool ztd = tropo.enabled && tropo.estimate_ztd;
    const bool gradients = tropo.enabled && tropo.estimate_tropo_gradients;
    // Without an id list, the map of values supplies the count and order of the ionosphere
    // columns, and no ambiguity columns are written.
    const std::size_t id_count = layout.ids ? layout.ids->size() : layout.values->size();
    const std::size_t iono_count = context.estimate_residual_ionosphere ? id_count : 0;
    // First ionosphere column. With zenith and gradients on it is 6, the gradients sit at 4 and 5,
    // and with ionosphere estimated for 4 ids the ambiguities start at 10.
    const std::uint32_t iono_at = 3 + (ztd ? 1 : 0) + (gradients ? 2 : 0);
    const std::uint32_t ambiguity_at = iono_at + static_cast<std::uint32_t>(iono_count);
    std::vector<SparseRow> rows;
    std::size_t observations = 0;
    for (const FloatEpoch& e : epochs) observations += e.observations.size();
    rows.reserve(2 * observations);
    for (std::size_t p = 0; p < epochs.size(); ++p) {
        interrupt::poll();
        for (const FloatObservation& o : epochs[p].observations) {
            const auto value = layout.values->find(o.ambiguity_id);
            // The model needs a value for the ambiguity even when it is not estimated, so a
            // missing one ends the build.
            if (value == layout.values->end()) return std::unexpected(FloatSolveError::missing_ambiguity(o.ambiguity_id));
            auto record = undifferenced_model(context, epochs[p], p, o, state, value->second);
            if (!record) return std::unexpected(std::move(record.error()));
            const std::optional<std::size_t> column =
                layout.ids ? position_of(*layout.ids, o.ambiguity_id) : key_position(*layout.values, o.ambiguity_id);
            SparseRow code;
            code.epoch = p;
            // Appends to the code row and nothing else, so entries meant for both rows must be put
            // before phase is copied from it. Calls run in ascending column order, which the
            // reduction counts on.
            const auto put = [&](std::uint32_t index, double v) {
                code.index[code.count] = index;
                code.value[code.count] = v;
                ++code.count;
            };
            for (std::uint32_t k = 0; k < 3; ++k) put(k, record->los_base[k]);
            if (ztd) put(3, record->ztd_mapping);
            if (gradients) {
                put(iono_at - 2, record->gradient_north_mapping);
                put(iono_at - 1, record->gradient_east_mapping);
            }
            SparseRow phase = code;
            // The ionosphere state enters code with +1 and phase with -1. Since phase is already a
            // separate copy, its entry is written by hand.
            if (iono_count > 0 && column) {
                put(iono_at + static_cast<std::uint32_t>(*column), 1.0);
                phase.index[phase.count] = iono_at + static_cast<std::uint32_t>(*column);
                phase.value[phase.count] = -1.0;
                ++phase.count;
            }
            // The ambiguity appears in the phase row alone; the code row has no entry for it.
            if (layout.ids && column) {
                phase.index[phase.count] = ambiguity_at + static_cast<std::uint32_t>(*column);
                phase.value[phase.count] = 1.0;
                ++phase.count;
            }
            code.prefit_m = record->code_prefit_m;
            code.weight = record->code_weight;
            phase.prefit_m = record->phase_prefit_m;
            phase.weight = record->phase_weight;
            rows.push_back(code);
            rows.push_back(phase);
        }
    }
    return rows;
}

// Builds the sparse rows first and widens them, so both forms hold the same coefficients,
// residuals and weights.
std::expected<std::vector<ResidualRow>, FloatSolveError> build_rows(const ModelContext& context,
                                                                    std::span<const FloatEpoch> epochs,
                                                                    std::size_t epoch_count,
                                                                    const AmbiguityLayout& layout,
                                                                    const FloatState& state) {
    auto sparse = build_sparse_rows(context, epochs, epoch_count, layout, state);
    if (!sparse) return std::unexpected(std::move(sparse.error()));
    const TroposphereOptions& tropo = *context.tropo;
    const std::size_t id_count = layout.ids ? layout.ids->size() : layout.values->size();
    // Must count the same column groups, under the same conditions, as build_sparse_rows. If a
    // group is added to one place alone, dense_row can write past the end of the design.
    const std::size_t reduced = 3 + (tropo.enabled && tropo.estimate_ztd ? 1 : 0) +
                                (tropo.enabled && tropo.estimate_tropo_gradients ? 2 : 0) +
                                (context.estimate_residual_ionosphere ? id_count : 0) + (layout.ids ? id_count : 0);
    std::vector<ResidualRow> rows;
    rows.reserve(sparse->size());
    for (const SparseRow& r : *sparse) rows.push_back(dense_row(r, epoch_count, reduced));
    return rows;
}

// Evaluates the model at the given state and returns code and phase residuals with weights, one
// entry per observation in input order. The first failure ends the whole call.
std::expected<std::vector<FloatResidual>, FloatSolveError> residual_rows(
    const ModelContext& context, std::span<const FloatEpoch> epochs, std::size_t epoch_count,
    const std::map<AmbiguityId, double>* values, const FloatState& state) {
    if (epoch_count != state.clocks_m.size()) {
        return std::unexpected(FloatSolveError::clock_count(epoch_count, state.clocks_m.size()));
    }
    std::vector<FloatResidual> out;
    for (std::size_t p = 0; p < epochs.size(); ++p) {
        interrupt::poll();
        for (const FloatObservation& o : epochs[p].observations) {
            const double* n = nullptr;
            if (values) {
                const auto it = values->find(o.ambiguity_id);
                if (it != values->end()) n = &it->second;
            }
            // Reached both when no map was passed and when the map lacks this ambiguity; either
            // way the result is the missing-ambiguity error.
            if (!n) return std::unexpected(FloatSolveError::missing_ambiguity(o.ambiguity_id));
            auto record = undifferenced_model(context, epochs[p], p, o, state, *n);
            if (!record) return std::unexpected(std::move(record.error()));
            // The model takes the position p within these epochs, while the result carries the
            // index the context maps it to.
            out.push_back({context.input_epoch_index(p), o.satellite_id, o.ambiguity_id, record->code_prefit_m,
                           record->phase_prefit_m, record->code_weight, record->phase_weight});
        }
    }
    return out;
}

}  // namespace veldrian_core::ppp
