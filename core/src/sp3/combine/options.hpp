// The configuration of a multi-source SP3 merge and the checks a merge runs
// on it before it touches any product.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "id/id.hpp"
#include "sp3/combine/options_error.hpp"
#include "sp3/continuity/continuity.hpp"
#include "sp3/epoch_grid.hpp"

namespace veldrian_core::sp3::combine {

enum class Sp3MergeCombine : std::uint8_t { Mean = 0, Median = 1, Precedence = 2 };
enum class Sp3MergePrecedenceScope : std::uint8_t { Cell = 0, SatelliteArc = 1 };
enum class Sp3ProvenanceMode : std::uint8_t { Summary = 0, Full = 1 };

// "mean", "median", "precedence"; "cell", "satellite_arc"; "summary", "full".
std::string_view combine_label(Sp3MergeCombine value);
std::string_view precedence_scope_label(Sp3MergePrecedenceScope value);
std::string_view provenance_mode_label(Sp3ProvenanceMode value);

struct Sp3OutlierRejectOptions {
    double position_tolerance_m = 0.5;
    double clock_tolerance_s = 5e-9;
    friend bool operator==(const Sp3OutlierRejectOptions&, const Sp3OutlierRejectOptions&) = default;
};

// Coordinate-system labels asserted to name one frame: trimmed, ordered
// byte-wise, each once.
class Sp3FrameLabelSet {
public:
    Sp3FrameLabelSet() = default;
    explicit Sp3FrameLabelSet(const std::vector<std::string>& labels);
    const std::set<std::string>& labels() const { return labels_; }
    friend bool operator==(const Sp3FrameLabelSet&, const Sp3FrameLabelSet&) = default;

private:
    std::set<std::string> labels_;
};

struct Sp3FrameReconciliationOptions {
    std::vector<Sp3FrameLabelSet> asserted_frame_label_sets;
    bool helmert = false;
    friend bool operator==(const Sp3FrameReconciliationOptions&, const Sp3FrameReconciliationOptions&) = default;
};

struct MergeOptions {
    double position_tolerance_m = 0.5;
    double clock_tolerance_s = 5e-9;
    std::uint64_t min_agree = 2;
    std::uint64_t clock_min_common = 5;
    Sp3MergeCombine combine = Sp3MergeCombine::Mean;
    Sp3MergePrecedenceScope precedence_scope = Sp3MergePrecedenceScope::Cell;
    std::optional<Sp3OutlierRejectOptions> outlier_reject;
    std::optional<double> target_epoch_interval_s;
    std::optional<std::set<id::GnssSystem>> systems;
    Sp3FrameReconciliationOptions frame_reconciliation;
    std::optional<Sp3ProvenanceMode> provenance;
    std::optional<continuity::ContinuityOptions> verify_continuity;

    static MergeOptions defaults() { return MergeOptions{}; }
    friend bool operator==(const MergeOptions&, const MergeOptions&) = default;
};

// Unicode White_Space removed from both ends.
std::string_view trim_white_space(std::string_view text);

// A tolerance is usable when finite and not negative; both zeros pass.
bool tolerance_acceptable(double value);

// The first refusal of the options, in the merge's fixed order of checks.
std::expected<void, error::Error> validate_merge_options(const MergeOptions& options);

// The interval as whole 10 ns ticks, or the refusal naming
// "target_epoch_interval_s".
std::expected<grid::Tick, Sp3EpochIntervalError> target_epoch_interval_ticks(double value_s);

}  // namespace veldrian_core::sp3::combine
