// Leave-one-out influence: the static solve again without each epoch, each
// satellite across all epochs and each measurement row.
#include <algorithm>
#include <cmath>
#include <set>

#include "interrupt/interrupt.hpp"
#include "static_positioning/static.hpp"

namespace veldrian_core::static_positioning {

std::string_view influence_status_label(StaticInfluenceStatus status) {
    switch (status) {
        case StaticInfluenceStatus::Solved: return "solved";
        case StaticInfluenceStatus::TooFewMeasurements: return "too_few_measurements";
        case StaticInfluenceStatus::SingularGeometry: return "singular_geometry";
        case StaticInfluenceStatus::InvalidInput: return "invalid_input";
        case StaticInfluenceStatus::EphemerisUnavailable: return "ephemeris_unavailable";
        case StaticInfluenceStatus::SolveFailed: return "solve_failed";
    }
    return "solve_failed";
}

StaticInfluenceStatus influence_status_of(const StaticSolveError& error) {
    using S = StaticInfluenceStatus;
    // The mapping goes by the position of each alternative in the error variant. Reordering or
    // inserting alternatives changes the result without a compile error, so the two must be edited
    // together.
    switch (error.value.index()) {
        case 0: return S::TooFewMeasurements;     // EmptyEpochs
        case 1: return S::InvalidInput;           // InvalidInput
        case 2: return S::InvalidInput;           // EpochInput
        case 3: return S::InvalidInput;           // DuplicateObservation
        case 4: return S::TooFewMeasurements;     // TooFewMeasurements
        case 5: return S::EphemerisUnavailable;   // EphemerisLost
        case 6: return S::SingularGeometry;       // Singular
        case 7: return S::SolveFailed;            // SelectionUnsettled
        default: return S::EphemerisUnavailable;  // Ut1OutsideCoverage
    }
}

StaticEpoch remove_satellite_from_epoch(const StaticEpoch& epoch, GnssSatelliteId satellite) {
    // The copy keeps the epoch's time, corrections and other settings. Only the observations, and
    // the weights if present, are refilled.
    StaticEpoch out = epoch;
    out.observations.clear();
    if (out.weights) out.weights->clear();
    for (std::size_t i = 0; i < epoch.observations.size(); ++i) {
        if (epoch.observations[i].satellite_id == satellite) continue;
        out.observations.push_back(epoch.observations[i]);
        // Weight i belongs to observation i, so both are dropped together. The solve refuses an
        // epoch whose two lists differ in length.
        if (epoch.weights && i < epoch.weights->size()) out.weights->push_back((*epoch.weights)[i]);
    }
    return out;
}

namespace {

InfluenceResult influence_result(const Vec3& full,
                                 const std::expected<CoreStaticSolution, StaticSolveError>& outcome) {
    InfluenceResult out;
    // A failed solve yields a status and no numbers: the shift and residual fields keep their
    // defaults.
    if (!outcome) {
        out.status = influence_status_of(outcome.error());
        return out;
    }
    // The shift points from the full solution to the reduced one. A shift of (3, 4, 0) gives a
    // length of 5 m.
    const Vec3 shift{outcome->position[0] - full[0], outcome->position[1] - full[1], outcome->position[2] - full[2]};
    out.position_shift_ecef_m = shift;
    out.position_shift_m = std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]);
    double sum = 0.0;
    for (const auto& r : outcome->residuals) sum = sum + r.residual_m * r.residual_m;
    out.residual_rms_m =
        outcome->residuals.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(outcome->residuals.size()));
    out.status = StaticInfluenceStatus::Solved;
    return out;
}

}  // namespace

StaticInfluence build_influence(const spp::source::EphemerisSource& source, const std::vector<StaticEpoch>& epochs,
                                const StaticSolveOptions& options, std::uint32_t recipe,
                                const CoreStaticSolution& full) {
    StaticInfluence out;
    // Each variant is a full solve through solve_static_core, which computes no influence itself,
    // so this does not recurse. With 3 epochs of the same 8 used satellites it runs 3 + 8 + 24 =
    // 35 times, hence the poll before each one.
    const auto solve = [&](const std::vector<StaticEpoch>& copy) {
        interrupt::poll();
        return influence_result(full.position, solve_static_core(source, copy, options, recipe));
    };

    out.per_epoch.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        std::vector<StaticEpoch> copy = epochs;
        // Erasing renumbers the later epochs inside the copy, so the record takes its index from
        // the original list. Leaving out the sole epoch gives an empty list, which is reported as
        // too few measurements.
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(i));
        StaticEpochInfluence record;
        record.result = solve(copy);
        record.epoch_index = i;
        // This counts every observation of the epoch, including those the full solve did not use.
        // The batch count per satellite further down counts residual rows instead.
        record.measurement_count = epochs[i].observations.size();
        for (const auto& r : full.residuals) {
            if (r.epoch_index == i) record.min_robust_weight_ratio = std::min(record.min_robust_weight_ratio, r.robust_weight_ratio);
        }
        out.per_epoch.push_back(std::move(record));
    }

    // The set visits each satellite once and in sorted order. Satellites without a residual row in
    // the full solution get no record.
    std::set<GnssSatelliteId> satellites;
    for (const auto& r : full.residuals) satellites.insert(r.satellite);
    for (const auto& sat : satellites) {
        std::vector<StaticEpoch> copy;
        copy.reserve(epochs.size());
        for (const auto& e : epochs) copy.push_back(remove_satellite_from_epoch(e, sat));
        StaticSatelliteBatchInfluence record;
        record.result = solve(copy);
        record.satellite = sat;
        for (const auto& r : full.residuals) {
            if (r.satellite != sat) continue;
            ++record.measurement_count;
            record.min_robust_weight_ratio = std::min(record.min_robust_weight_ratio, r.robust_weight_ratio);
        }
        out.per_satellite_batch.push_back(std::move(record));
    }

    out.per_satellite.reserve(full.residuals.size());
    for (const auto& r : full.residuals) {
        std::vector<StaticEpoch> copy = epochs;
        // Only this epoch loses the satellite; its rows in other epochs stay. The index in the
        // residual row refers to the same `epochs` list that produced `full`.
        copy[r.epoch_index] = remove_satellite_from_epoch(epochs[r.epoch_index], r.satellite);
        StaticSatelliteInfluence record;
        record.result = solve(copy);
        record.epoch_index = r.epoch_index;
        record.satellite = r.satellite;
        record.residual_m = r.residual_m;
        record.base_weight = r.base_weight;
        record.effective_weight = r.effective_weight;
        record.robust_weight_ratio = r.robust_weight_ratio;
        out.per_satellite.push_back(std::move(record));
    }
    return out;
}

}  // namespace veldrian_core::static_positioning
