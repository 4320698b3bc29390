// Clock stability: the Allan family of deviations (plain, overlapping and
// modified Allan deviation, overlapping Hadamard deviation, time
// deviation) over a clock phase sequence sampled at a uniform tau0.
//
// Input series come in four kinds (phase or fractional frequency, each
// contiguous or with missing samples). `prepare_phase` turns one into the
// phase sequence that every estimator reads; a gap breaks the phase, so
// each unbroken run of present samples carries a segment number of its
// own and no estimator term ever combines two segments.
//
// The evaluation order of every sum is fixed (terms in increasing start
// index, the modified-Allan inner sum formed afresh per window), so results
// are reproducible to the last bit; no running-sum shortcut is taken.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veldrian_core::clock_stability {

enum class SeriesKind : std::uint8_t {
    PhaseSeconds = 0,
    FractionalFrequency = 1,
    PhaseSecondsWithGaps = 2,
    FractionalFrequencyWithGaps = 3,
};

std::string_view series_kind_label(SeriesKind kind);

// Owns its samples; nothing is judged at construction.
class AllanSeries {
public:
    static AllanSeries phase_seconds(std::vector<double> values);
    static AllanSeries fractional_frequency(std::vector<double> values);
    // `present[i] == 0` marks sample i as missing (its value is ignored).
    static AllanSeries phase_seconds_with_gaps(std::vector<double> values, std::vector<std::uint8_t> present);
    static AllanSeries fractional_frequency_with_gaps(std::vector<double> values, std::vector<std::uint8_t> present);

    SeriesKind kind() const { return kind_; }
    std::string_view label() const { return series_kind_label(kind_); }
    std::size_t sample_count() const { return values_.size(); }
    std::size_t missing_sample_count() const;
    bool is_present(std::size_t i) const { return present_.empty() || present_[i] != 0; }
    std::span<const double> values() const { return values_; }

private:
    SeriesKind kind_ = SeriesKind::PhaseSeconds;
    std::vector<double> values_;
    std::vector<std::uint8_t> present_;  // empty for the contiguous kinds
};

enum class GapPolicy : std::uint8_t { Reject = 0, OmitTerms = 1 };
std::string_view gap_policy_label(GapPolicy policy);

enum class AllanEstimator : std::uint8_t { Adev = 0, OverlappingAdev = 1, Mdev = 2, Hdev = 3, Tdev = 4 };
// "ADEV", "OADEV", "MDEV", "HDEV", "TDEV": the texts the errors print.
std::string_view estimator_short_label(AllanEstimator estimator);

struct AllanError {
    enum class Kind : std::uint8_t {
        EmptySeries,
        InvalidTau0,
        NoEstimatorsSelected,
        EmptyTauGrid,
        ZeroAveragingFactor,
        NoValidTerms,
        NonFiniteSample,
        MissingSample,
        NonFiniteTau,
        NonFiniteDeviation,
    };
    Kind kind = Kind::EmptySeries;
    double tau0_s = 0.0;                          // InvalidTau0
    AllanEstimator estimator = AllanEstimator::Adev;  // NoValidTerms, NonFiniteTau, NonFiniteDeviation
    std::uint64_t averaging_factor = 0;           // ZeroAveragingFactor, NoValidTerms, NonFinite{Tau,Deviation}
    std::uint64_t phase_samples = 0;              // NoValidTerms
    std::uint64_t index = 0;                      // NonFiniteSample, MissingSample

    std::string display() const;
    bool operator==(const AllanError&) const = default;
};

template <typename T>
using AllanResultOr = std::expected<T, AllanError>;

struct PhasePoint {
    double phase_s = 0.0;
    std::uint64_t segment = 0;
    bool operator==(const PhasePoint&) const = default;
};

// The prepared phase sequence: N entries, each absent or a PhasePoint.
// Stored as parallel arrays so the estimators stream the phases.
class PreparedPhase {
public:
    std::size_t size() const { return phase_.size(); }
    std::optional<PhasePoint> at(std::size_t i) const;

    // Whether entries i and j (i <= j) are present and share a segment,
    // which, segments being unbroken runs, means every entry between them
    // is present in that segment too.
    bool same_run(std::size_t i, std::size_t j) const {
        return segment_[i] != kAbsent && segment_[i] == segment_[j];
    }
    // True when every entry is present in one segment: no term can touch a
    // hole or straddle two runs.
    bool single_run() const { return single_run_; }
    const double* phases() const { return phase_.data(); }

private:
    static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
    friend AllanResultOr<PreparedPhase> prepare_phase(const AllanSeries&, GapPolicy, double);

    std::vector<double> phase_;           // 0.0 at absent entries
    std::vector<std::uint64_t> segment_;  // kAbsent at absent entries; empty for a single run
    std::uint64_t run_segment_ = 0;       // the segment of a single run
    bool single_run_ = true;
};

AllanResultOr<PreparedPhase> prepare_phase(const AllanSeries& series, GapPolicy policy, double tau0_s);

enum class TauGridKind : std::uint8_t { Octave = 0, All = 1, Explicit = 2 };

struct TauGrid {
    TauGridKind kind = TauGridKind::Octave;
    std::vector<std::uint64_t> averaging_factors;  // Explicit only, as given

    static TauGrid octave() { return {TauGridKind::Octave, {}}; }
    static TauGrid all() { return {TauGridKind::All, {}}; }
    static TauGrid explicit_factors(std::vector<std::uint64_t> factors) {
        return {TauGridKind::Explicit, std::move(factors)};
    }
    std::string_view label() const;
};

// The largest averaging factor of a generated grid for N phase entries.
std::uint64_t max_averaging_factor(AllanEstimator estimator, std::uint64_t phase_samples);

struct AllanResult {
    std::vector<double> tau_s;
    std::vector<double> deviation;
    std::vector<std::uint64_t> n;
};

AllanResultOr<AllanResult> compute_curve(const PreparedPhase& points, const TauGrid& grid, AllanEstimator estimator,
                                         double tau0_s);

// MDEV and TDEV from one set of window sums (TDEV takes the very S and n
// of MDEV). The shared checks name MDEV when it is wanted, TDEV otherwise.
struct ModifiedCurves {
    AllanResultOr<AllanResult> mdev = AllanResult{};
    AllanResultOr<AllanResult> tdev = AllanResult{};
};
ModifiedCurves modified_curves(const PreparedPhase& points, const TauGrid& grid, double tau0_s, bool want_mdev,
                               bool want_tdev);

// One estimator at explicit factors; missing samples are always refused.
AllanResultOr<AllanResult> allan_deviation(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                           double tau0_s);
AllanResultOr<AllanResult> overlapping_adev(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                            double tau0_s);
AllanResultOr<AllanResult> modified_adev(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                         double tau0_s);
AllanResultOr<AllanResult> hadamard_deviation(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                              double tau0_s);
AllanResultOr<AllanResult> time_deviation(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                          double tau0_s);

struct AllanEstimatorSet {
    bool adev = false;
    bool overlapping_adev = true;
    bool mdev = true;
    bool hdev = true;
    bool tdev = true;

    static AllanEstimatorSet standard() { return {}; }
    static AllanEstimatorSet all() { return {true, true, true, true, true}; }
    static AllanEstimatorSet none() { return {false, false, false, false, false}; }
    bool any() const { return adev || overlapping_adev || mdev || hdev || tdev; }
    // "AllanEstimatorSet { adev: false, overlapping_adev: true, ... }"
    std::string debug() const;
    bool operator==(const AllanEstimatorSet&) const = default;
};

struct AllanOptions {
    AllanEstimatorSet estimators;
    TauGrid tau_grid;
    GapPolicy gap_policy = GapPolicy::Reject;
};

struct AllanInput {
    AllanSeries series;
    double tau0_s = 0.0;
    AllanOptions options;
};

struct AllanDeviationCurves {
    std::optional<AllanResult> adev;
    std::optional<AllanResult> overlapping_adev;
    std::optional<AllanResult> mdev;
    std::optional<AllanResult> hdev;
    std::optional<AllanResult> tdev;
};

// Prepares the phase once and computes every selected estimator in the
// order ADEV, OADEV, MDEV, HDEV, TDEV; the first error fails the call.
AllanResultOr<AllanDeviationCurves> compute_allan_deviations(const AllanInput& input);

}  // namespace veldrian_core::clock_stability
