// How a leave-one-out search picks its exclusion, shared by the search over
// single-point re-solves and the one over linearised range rows.
//
// The re-solve with the smallest residual RMS no larger than the cap is
// chosen, ties to the later candidate. The choice stands only when it alone
// explains the fault: every other admissible re-solve must either fail the
// consistency test or leave a test statistic larger than the chosen one's by
// at least `separation`, the one-degree-of-freedom chi-square quantile at the
// test's false-alarm probability. Leaving out satellite i lowers the
// statistic by the square of its standardised residual, so the margin is a
// one-degree-of-freedom test of the chosen satellite's fault against the
// other's. Without it, five or six satellites left let a re-solve that keeps
// a bad code absorb it and pass as well as the one that drops it, and the
// smaller RMS then names a satellite the data cannot tell from the faulty one.
#pragma once

#include <cstddef>
#include <vector>

namespace veldrian_core::quality {

enum class ExclusionVerdict : unsigned char { NoneAdmissible, Accepted, Ambiguous };

class ExclusionChoice {
public:
    ExclusionChoice(double rms_cap_m, double separation)
        : cap_m_(rms_cap_m), limit_m_(rms_cap_m), separation_(separation) {}

    // One re-solve, in candidate order: its residual RMS, whether it keeps
    // enough measurements to be accepted, whether its own test passes and
    // its test statistic. True when it becomes the choice so far: the caller
    // keeps it.
    bool offer(double rms_m, bool enough, bool passes, double statistic) {
        if (!enough || !(rms_m <= cap_m_)) return false;  // NaN fails too
        const std::size_t index = offered_++;
        if (passes) passing_.push_back({index, statistic});
        if (!(rms_m <= limit_m_)) return false;
        limit_m_ = rms_m;
        chosen_ = index;
        chosen_statistic_ = statistic;
        return true;
    }

    ExclusionVerdict verdict() const {
        if (chosen_ == kNone) return ExclusionVerdict::NoneAdmissible;
        for (const Passing& p : passing_) {
            if (p.index != chosen_ && !(p.statistic >= chosen_statistic_ + separation_)) {
                return ExclusionVerdict::Ambiguous;
            }
        }
        return ExclusionVerdict::Accepted;
    }

private:
    struct Passing {
        std::size_t index;
        double statistic;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    double cap_m_;
    double limit_m_;
    double separation_;
    std::size_t offered_ = 0;
    std::size_t chosen_ = kNone;
    double chosen_statistic_ = 0.0;
    std::vector<Passing> passing_;
};

}  // namespace veldrian_core::quality
