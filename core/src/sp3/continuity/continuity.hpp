// Physical continuity of an SP3 product: the options of a check, what a check
// finds, and the accept-or-refuse decision for one evaluation window.
//
// A check reports and never refuses: a product with defects is still a valid
// product. Whether it is acceptable is the caller's decision, taken on the
// whole report (`attested`) or per window through the verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "id/id.hpp"
#include "sp3/continuity/options_error.hpp"
#include "sp3/continuity/stencil_extent.hpp"
#include "sp3/samples.hpp"

namespace veldrian_core::sp3::combine {
struct MergeContinuityViolation;
}

namespace veldrian_core::sp3::continuity {

using id::GnssSatelliteId;

enum class OrbitClass : std::uint8_t { MeoGnss = 0, Geosynchronous = 1, Leo = 2 };

// "meo_gnss", "geosynchronous", "leo".
std::string_view orbit_class_text(OrbitClass orbit_class);
// Exactly one of the three texts (case-sensitive).
std::optional<OrbitClass> orbit_class_from_text(std::string_view text);
// An upper bound of the earth-fixed speed of a satellite of the class (m/s).
double orbit_class_speed_bound_m_s(OrbitClass orbit_class);

struct SpeedGate {
    enum class Kind : std::uint8_t { OrbitClass, Bound, Disabled };
    Kind kind = Kind::OrbitClass;
    continuity::OrbitClass orbit_class = continuity::OrbitClass::MeoGnss;  // Kind::OrbitClass
    double speed_bound_m_s = 0.0;                                          // Kind::Bound

    static SpeedGate of_class(continuity::OrbitClass c) { return {Kind::OrbitClass, c, 0.0}; }
    static SpeedGate bound(double bound_m_s) { return {Kind::Bound, continuity::OrbitClass::MeoGnss, bound_m_s}; }
    static SpeedGate disabled() { return {Kind::Disabled, continuity::OrbitClass::MeoGnss, 0.0}; }
    // The bound the gate applies; none when disabled.
    std::optional<double> bound_m_s() const;
    friend bool operator==(const SpeedGate&, const SpeedGate&) = default;
};

inline constexpr double kDefaultResidualToleranceM = 1.0;

struct ContinuityOptions {
    std::optional<double> residual_tolerance_m;
    SpeedGate speed_gate;
    double gap_threshold_factor = 1.5;

    // Validated as `validate` does; the gap factor is the core default.
    static std::expected<ContinuityOptions, ContinuityOptionsError> make(SpeedGate speed_gate,
                                                                         std::optional<double> residual_tolerance_m);
    // The class's speed gate with a 1 m residual tolerance and the default
    // gap factor.
    static ContinuityOptions for_orbit_class(OrbitClass orbit_class);
    // An explicit bound first, then the residual tolerance: each must be
    // finite and not negative (minus zero passes).
    std::expected<void, ContinuityOptionsError> validate() const;
    friend bool operator==(const ContinuityOptions&, const ContinuityOptions&) = default;
};

enum class DefectKind : std::uint8_t {
    DuplicateEpoch = 0,
    SingleSampleSeries = 1,
    UnusableSample = 2,
    SpeedBound = 3,
    HoldOutResidual = 4,
};
// "duplicate_epoch", "single_sample_series", "unusable_sample", "speed_bound",
// "hold_out_residual".
std::string_view defect_kind_text(DefectKind kind);

enum class UnusableSampleReason : std::uint8_t { EpochNotPlaced = 0, NonFinitePosition = 1 };
// "epoch_not_placed", "non_finite_position".
std::string_view unusable_reason_text(UnusableSampleReason reason);

// One finding. Only the fields of its kind are meaningful; the others keep
// their defaults, so that equality compares the kind's fields by value.
struct ContinuityDefect {
    DefectKind kind = DefectKind::SingleSampleSeries;
    GnssSatelliteId satellite{};
    // Duplicate and hold-out residual: the epoch; unusable sample: the
    // epoch when it could be placed.
    std::optional<double> epoch_j2000_s;
    std::size_t occurrences = 0;   // duplicate
    std::size_t sample_index = 0;  // unusable sample
    UnusableSampleReason reason = UnusableSampleReason::EpochNotPlaced;
    // Speed bound.
    double from_j2000_s = 0.0;
    double to_j2000_s = 0.0;
    double interval_s = 0.0;
    double displacement_m = 0.0;
    double implied_speed_m_s = 0.0;
    double bound_m_s = 0.0;
    // Hold-out residual.
    double preceding_j2000_s = 0.0;
    double residual_m = 0.0;
    double tolerance_m = 0.0;
    std::vector<double> node_epochs_j2000_s;

    // The epoch the defects of one satellite are ordered by (minus infinity
    // for the kinds without one).
    double sort_epoch() const;
    // The closed interval of time the defect concerns; none when it
    // concerns every window.
    std::optional<std::pair<double, double>> extent() const;
    friend bool operator==(const ContinuityDefect&, const ContinuityDefect&) = default;
};

struct ContinuityVerdict;
struct EpochWindow;

struct ContinuityReport {
    std::vector<ContinuityDefect> defects;  // satellite by satellite
    std::size_t pairs_checked = 0;
    std::size_t residuals_checked = 0;
    std::size_t residuals_skipped = 0;

    bool attested() const { return defects.empty(); }
    // The verdict borrows this report's defects.
    ContinuityVerdict verdict_for_window(const EpochWindow& window, const StencilExtent& extent) const;
    friend bool operator==(const ContinuityReport&, const ContinuityReport&) = default;
};

// An inclusive window of J2000 seconds in the product's own scale.
struct EpochWindow {
    double from_j2000_s = 0.0;
    double through_j2000_s = 0.0;
    // InvalidInput when an end is not finite or the start follows the end.
    static std::expected<EpochWindow, error::Error> make(double from_j2000_s, double through_j2000_s);
};

// Holds pointers into the report it was made from and must not outlive it.
struct ContinuityVerdict {
    enum class Decision : std::uint8_t { Accept, Refuse };
    Decision decision = Decision::Accept;
    std::vector<const ContinuityDefect*> influencing_defects;
    std::vector<const ContinuityDefect*> all_defects;
    // Contributor-changing violations of a merged product; empty for a
    // plain product.
    std::vector<const combine::MergeContinuityViolation*> influencing_splices;
    std::vector<const combine::MergeContinuityViolation*> all_splices;
    bool accepted() const { return decision == Decision::Accept; }
};

// Validates the options, then checks.
std::expected<ContinuityReport, ContinuityOptionsError> check_continuity(
    std::span<const samples::PreciseEphemerisSample> samples, const ContinuityOptions& options);
// The check itself, for options already validated; never fails.
ContinuityReport check_validated_continuity(std::span<const samples::PreciseEphemerisSample> samples,
                                            const ContinuityOptions& options);

}  // namespace veldrian_core::sp3::continuity
