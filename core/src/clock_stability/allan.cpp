/*
 * Turns a clock series into the phase sequence that the deviation estimators read, and bounds the
 * averaging factors of generated grids. A series is only stored when it is built; prepare_phase
 * later checks tau0 and the samples, integrates frequency into phase where needed, and numbers the
 * unbroken runs so that terms crossing a gap can be left out. Failures come back as AllanError
 * values, whose text is formed only when display is called.
 */
#include "clock_stability/allan.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "error/text_forms.hpp"

namespace veldrian_core::clock_stability {

std::string_view series_kind_label(SeriesKind kind) {
    switch (kind) {
        case SeriesKind::PhaseSeconds: return "phase_seconds";
        case SeriesKind::FractionalFrequency: return "fractional_frequency";
        case SeriesKind::PhaseSecondsWithGaps: return "phase_seconds_with_gaps";
        case SeriesKind::FractionalFrequencyWithGaps: return "fractional_frequency_with_gaps";
    }
    // Reached only by a value outside the enumerators, since each named kind returns above.
    return "phase_seconds";
}

std::string_view gap_policy_label(GapPolicy policy) {
    return policy == GapPolicy::OmitTerms ? "omit_terms" : "reject";
}

std::string_view estimator_short_label(AllanEstimator estimator) {
    switch (estimator) {
        case AllanEstimator::Adev: return "ADEV";
        case AllanEstimator::OverlappingAdev: return "OADEV";
        case AllanEstimator::Mdev: return "MDEV";
        case AllanEstimator::Hdev: return "HDEV";
        case AllanEstimator::Tdev: return "TDEV";
    }
    return "ADEV";
}

// Each message reads just the fields that belong to its kind, so code that builds an error must
// fill those in. A NoValidTerms error with no estimator set would name ADEV, the default.
std::string AllanError::display() const {
    const std::string_view name = estimator_short_label(estimator);
    switch (kind) {
        case Kind::EmptySeries: return "Allan series is empty";
        case Kind::InvalidTau0: return "tau0_s must be finite and positive, got " + error::display_f64(tau0_s);
        case Kind::NoEstimatorsSelected: return "no Allan estimators selected";
        case Kind::EmptyTauGrid: return "explicit tau grid is empty";
        case Kind::ZeroAveragingFactor: return fmt::format("averaging factor must be positive, got {}", averaging_factor);
        case Kind::NoValidTerms:
            return fmt::format("{} has no valid terms for averaging factor {} with {} phase samples", name,
                               averaging_factor, phase_samples);
        case Kind::NonFiniteSample: return fmt::format("sample {} is not finite", index);
        case Kind::MissingSample: return fmt::format("sample {} is missing", index);
        case Kind::NonFiniteTau:
            return fmt::format("{} tau is not finite for averaging factor {}", name, averaging_factor);
        case Kind::NonFiniteDeviation:
            return fmt::format("{} deviation is not finite for averaging factor {}", name, averaging_factor);
    }
    return {};
}

// ------------------------------------------------------------------ series

AllanSeries AllanSeries::phase_seconds(std::vector<double> values) {
    AllanSeries s;
    s.kind_ = SeriesKind::PhaseSeconds;
    s.values_ = std::move(values);
    return s;
}

AllanSeries AllanSeries::fractional_frequency(std::vector<double> values) {
    AllanSeries s;
    s.kind_ = SeriesKind::FractionalFrequency;
    s.values_ = std::move(values);
    return s;
}

// The mask is fitted to the values: a short one is padded with 1, so the tail counts as present,
// and a long one is cut. Three values with the mask {1, 0} leave the third sample present.
// is_present relies on the equal lengths when it indexes the mask.
AllanSeries AllanSeries::phase_seconds_with_gaps(std::vector<double> values, std::vector<std::uint8_t> present) {
    AllanSeries s;
    s.kind_ = SeriesKind::PhaseSecondsWithGaps;
    s.values_ = std::move(values);
    s.present_ = std::move(present);
    s.present_.resize(s.values_.size(), 1);
    return s;
}

AllanSeries AllanSeries::fractional_frequency_with_gaps(std::vector<double> values,
                                                        std::vector<std::uint8_t> present) {
    AllanSeries s = phase_seconds_with_gaps(std::move(values), std::move(present));
    s.kind_ = SeriesKind::FractionalFrequencyWithGaps;
    return s;
}

// Zero for the contiguous kinds, whose mask is empty; prepare_phase uses this to decide whether a
// segment array is needed.
std::size_t AllanSeries::missing_sample_count() const {
    std::size_t missing = 0;
    for (const std::uint8_t p : present_) missing += p == 0 ? 1 : 0;
    return missing;
}

// ------------------------------------------------------------------ phase preparation

std::optional<PhasePoint> PreparedPhase::at(std::size_t i) const {
    // This test must come first, because segment_ stays empty for a single run and may not be
    // indexed. The caller keeps i below size().
    if (single_run_) return PhasePoint{phase_[i], run_segment_};
    if (segment_[i] == kAbsent) return std::nullopt;
    return PhasePoint{phase_[i], segment_[i]};
}

namespace {

AllanError sample_error(AllanError::Kind kind, std::size_t index) {
    AllanError e;
    e.kind = kind;
    e.index = index;
    return e;
}

}  // namespace

AllanResultOr<PreparedPhase> prepare_phase(const AllanSeries& series, GapPolicy policy, double tau0_s) {
    // Written as a negated conjunction so that NaN is refused along with zero, negative and
    // infinite values. It runs first, so a bad tau0 is reported even for an empty series or for
    // phase input, whose values do not depend on it.
    if (!(std::isfinite(tau0_s) && tau0_s > 0.0)) {
        AllanError e;
        e.kind = AllanError::Kind::InvalidTau0;
        e.tau0_s = tau0_s;
        return std::unexpected(e);
    }
    const std::size_t count = series.sample_count();
    if (count == 0) return std::unexpected(AllanError{.kind = AllanError::Kind::EmptySeries});
    const std::span<const double> y = series.values();
    constexpr std::uint64_t kAbsent = ~std::uint64_t{0};

    // Segment numbers are kept per entry only when holes can split the
    // series into runs; otherwise every point shares one segment (0 for the
    // contiguous kinds, 1 for a gapped kind).
    const bool gapped_kind =
        series.kind() == SeriesKind::PhaseSecondsWithGaps || series.kind() == SeriesKind::FractionalFrequencyWithGaps;
    // A gapped series with nothing missing is handled as one run. So is every Reject call, which
    // either fails on a hole or has none.
    const bool track = policy == GapPolicy::OmitTerms && series.missing_sample_count() > 0;
    PreparedPhase out;
    out.single_run_ = !track;
    out.run_segment_ = gapped_kind ? 1 : 0;
    switch (series.kind()) {
        case SeriesKind::PhaseSeconds:
        case SeriesKind::PhaseSecondsWithGaps: {
            const bool gapped = series.kind() == SeriesKind::PhaseSecondsWithGaps;
            out.phase_.assign(count, 0.0);
            // Entries start out absent and only present samples overwrite them, so a skipped hole
            // needs no further work.
            if (track) out.segment_.assign(count, kAbsent);
            std::uint64_t counter = 0;
            for (std::size_t i = 0; i < count; ++i) {
                // Holes and values are judged in one pass, so the lower index decides the error:
                // under Reject, a NaN at 2 and a hole at 5 report sample 2 as not finite.
                if (!series.is_present(i)) {
                    if (policy == GapPolicy::Reject) {
                        return std::unexpected(sample_error(AllanError::Kind::MissingSample, i));
                    }
                    continue;
                }
                if (!std::isfinite(y[i])) return std::unexpected(sample_error(AllanError::Kind::NonFiniteSample, i));
                std::uint64_t segment = 0;
                if (gapped) {
                    if (policy == GapPolicy::Reject) {
                        segment = 1;
                    } else {
                        // A run opens at the first sample or right after a hole. Presence 1, 1, 0,
                        // 1 gives the segments 1, 1, absent, 2.
                        if (i == 0 || !series.is_present(i - 1)) ++counter;
                        segment = counter;
                    }
                }
                out.phase_[i] = y[i];
                if (track) out.segment_[i] = segment;
            }
            break;
        }
        case SeriesKind::FractionalFrequency:
        case SeriesKind::FractionalFrequencyWithGaps: {
            const bool gapped = series.kind() == SeriesKind::FractionalFrequencyWithGaps;
            // Unlike the phase branch, this looks for holes before it reads any value, so a
            // missing sample is reported even if an earlier one is not finite.
            if (gapped && policy == GapPolicy::Reject) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (!series.is_present(i)) {
                        return std::unexpected(sample_error(AllanError::Kind::MissingSample, i));
                    }
                }
            }
            // A frequency sample is the step between two phase points: sample k leads from entry k
            // to entry k + 1, hence one entry more than there are samples.
            out.phase_.assign(count + 1, 0.0);
            if (track) out.segment_.assign(count + 1, kAbsent);
            // Each run start increments the counter first, so the all-ones value wraps to 0 at
            // sample 0, which is well defined for unsigned integers.
            std::uint64_t counter = gapped ? 0 : ~std::uint64_t{0};  // the contiguous kind is segment 0
            double running = 0.0;
            for (std::size_t k = 0; k < count; ++k) {
                if (!series.is_present(k)) continue;
                // Each run restarts at phase zero, since the phase gained during a hole is
                // unknown. Its start cannot overwrite the end of the run before, as a missing
                // sample lies between them. With sample 3 of 0 to 6 missing, entries 0 to 3 are
                // segment 1 and entries 4 to 7 are segment 2: no entry is absent, and only the
                // numbers keep the runs apart.
                if (k == 0 || !series.is_present(k - 1)) {
                    ++counter;
                    out.phase_[k] = 0.0;
                    if (track) out.segment_[k] = counter;
                    running = 0.0;
                }
                if (!std::isfinite(y[k])) return std::unexpected(sample_error(AllanError::Kind::NonFiniteSample, k));
                running = running + tau0_s * y[k];
                // Finite samples can still overflow once scaled and summed; the sample at which
                // that happens is the one reported.
                if (!std::isfinite(running)) {
                    return std::unexpected(sample_error(AllanError::Kind::NonFiniteSample, k));
                }
                out.phase_[k + 1] = running;
                if (track) out.segment_[k + 1] = counter;
            }
            break;
        }
    }
    return out;
}

// ------------------------------------------------------------------ grids

std::string_view TauGrid::label() const {
    switch (kind) {
        case TauGridKind::Octave: return "octave";
        case TauGridKind::All: return "all";
        case TauGridKind::Explicit: return "explicit";
    }
    return "octave";
}

// The largest m at which one term still fits a sequence without gaps: ADEV and OADEV terms span 2m
// + 1 entries, HDEV terms 3m + 1, and modified windows 3m. For n = 9 that gives 4, 2 and 3. The
// tests for zero keep n - 1 from wrapping.
std::uint64_t max_averaging_factor(AllanEstimator estimator, std::uint64_t n) {
    switch (estimator) {
        case AllanEstimator::Adev:
        case AllanEstimator::OverlappingAdev: return n == 0 ? 0 : (n - 1) / 2;
        case AllanEstimator::Mdev:
        case AllanEstimator::Tdev: return n / 3;
        case AllanEstimator::Hdev: return n == 0 ? 0 : (n - 1) / 3;
    }
    return 0;
}

std::string AllanEstimatorSet::debug() const {
    return fmt::format("AllanEstimatorSet {{ adev: {}, overlapping_adev: {}, mdev: {}, hdev: {}, tdev: {} }}", adev,
                       overlapping_adev, mdev, hdev, tdev);
}

}  // namespace veldrian_core::clock_stability
