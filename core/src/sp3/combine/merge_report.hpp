// The audit report every SP3 merge returns beside the merged product: each
// input value not written as it was, the agreement among the written
// sources, and optionally provenance and continuity verification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "astro/time/model.hpp"
#include "id/id.hpp"
#include "sp3/combine/frame_reconciliation.hpp"
#include "sp3/combine/merge_provenance.hpp"
#include "sp3/combine/merged_continuity.hpp"

namespace veldrian_core::sp3::combine {

struct MergeFlag {
    Instant epoch;
    std::vector<std::size_t> sources;  // ascending
    id::GnssSatelliteId satellite{};
    friend bool operator==(const MergeFlag&, const MergeFlag&) = default;
};

struct AgreementMetric {
    Instant epoch;
    id::GnssSatelliteId satellite{};
    std::optional<double> position_rms_m;
    std::optional<double> position_max_m;
    std::optional<double> clock_rms_s;
    std::optional<double> clock_max_s;
    std::size_t position_members = 0;
    std::size_t clock_members = 0;
    friend bool operator==(const AgreementMetric&, const AgreementMetric&) = default;
};

struct EpochAgreement {
    Instant epoch;
    std::optional<double> position_rms_m;
    std::optional<double> position_max_m;
    std::optional<double> clock_rms_s;
    std::optional<double> clock_max_s;
    std::size_t satellites = 0;
    friend bool operator==(const EpochAgreement&, const EpochAgreement&) = default;
};

enum class ClockOmissionReason : std::uint8_t { DatumNotObservable = 0, PreferredSourceWithoutClock = 1, NoConsensus = 2 };
// "datum_not_observable", "preferred_source_without_clock", "no_consensus".
std::string_view clock_omission_label(ClockOmissionReason reason);

struct ClockOmission {
    Instant epoch;
    id::GnssSatelliteId satellite{};
    std::size_t source = 0;
    ClockOmissionReason reason = ClockOmissionReason::DatumNotObservable;
    std::optional<std::size_t> preferred_source;  // PreferredSourceWithoutClock naming one
    bool cell_has_clock = false;
    friend bool operator==(const ClockOmission&, const ClockOmission&) = default;
};

enum class DroppedEpochReason : std::uint8_t { OffTargetGrid = 0, NotOnTickAxis = 1 };
// "off_target_grid", "not_on_tick_axis".
std::string_view dropped_epoch_label(DroppedEpochReason reason);

struct DroppedInputEpoch {
    Instant epoch;
    std::size_t source = 0;
    std::size_t epoch_index = 0;
    DroppedEpochReason reason = DroppedEpochReason::NotOnTickAxis;
    friend bool operator==(const DroppedInputEpoch&, const DroppedInputEpoch&) = default;
};

struct MergeReport {
    std::vector<Sp3FrameReconciliation> frame_reconciliations;
    std::vector<MergeFlag> quarantined;
    std::vector<MergeFlag> single_source;
    std::vector<MergeFlag> position_outliers;
    std::vector<MergeFlag> clock_outliers;
    std::vector<AgreementMetric> agreement;  // one per accepted cell, output order
    std::vector<Instant> omitted_epochs;
    std::vector<MergeFlag> arc_withheld;
    std::vector<ClockOmission> clock_omissions;
    std::vector<DroppedInputEpoch> dropped_input_epochs;
    std::optional<MergeProvenance> provenance;
    std::optional<MergeContinuityReport> continuity;
};

// Aggregates of the agreement records of each output epoch, in order.
std::vector<EpochAgreement> per_epoch_agreement(const MergeReport& report);
// sqrt(sum n r^2 / sum n) over multi-source cells; absent without one.
std::optional<double> position_agreement_rms_m(const MergeReport& report);
std::optional<double> clock_agreement_rms_s(const MergeReport& report);
// The largest dispersion over every cell that has one.
std::optional<double> position_agreement_max_m(const MergeReport& report);
std::optional<double> clock_agreement_max_s(const MergeReport& report);
// Single-source flags per agreement record; absent without records.
std::optional<double> single_source_fraction(const MergeReport& report);

}  // namespace veldrian_core::sp3::combine
