// The five Allan-family estimators over a prepared phase sequence.
//
// Every sum adds the squared terms in increasing start index, and every
// expression is evaluated in the order written (doubled and tripled phases
// first), so a curve is the same to the last bit however it is reached.
// The modified-Allan window sums are formed afresh per window; several
// windows are summed side by side, each still in its own order, which
// keeps the bits and hides the latency of the additions.
//
// A curve over many factors of a long series takes minutes (one modified
// factor costs a window sum of m terms at each of N places), so the walk
// polls for a stop before each factor and the window sums within one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "clock_stability/allan.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::clock_stability {

namespace {

// The sum of squared terms before normalisation, and how many terms entered it. A count of zero is
// how the sum functions tell walk_grid that a factor has no usable term.
struct TermSum {
    double s = 0.0;
    std::uint64_t n = 0;
};

constexpr double kSqrt3 = 1.7320508075688772;

// Window-sum additions between polls for a stop inside one modified factor:
// a few tens of microseconds of work.
constexpr std::size_t kAdditionsPerPoll = std::size_t{1} << 16;

// A first range test, looser than some sums need: with n = 9, HDEV at m = 3 passes here, yet
// hdev_sum returns no terms because it needs ten entries. Except for ADEV, it also bounds m so
// that the later products 2 * m and 3 * m cannot overflow. n must be at least 1, which
// prepare_phase ensures by refusing an empty series.
bool admissible(AllanEstimator estimator, std::uint64_t m, std::uint64_t n) {
    switch (estimator) {
        case AllanEstimator::Adev: return m <= n - 1;
        case AllanEstimator::OverlappingAdev: return m <= n / 2;  // 2m <= N without overflow
        case AllanEstimator::Mdev:
        case AllanEstimator::Hdev:
        case AllanEstimator::Tdev: return m <= n / 3;  // 3m <= N without overflow
    }
    return false;
}

AllanError factor_error(AllanError::Kind kind, AllanEstimator estimator, std::uint64_t m, std::uint64_t n = 0) {
    AllanError e;
    e.kind = kind;
    e.estimator = estimator;
    e.averaging_factor = m;
    e.phase_samples = n;
    return e;
}

// Second difference x_i + (x_(i+2m) - 2 x_(i+m)).
inline double second_difference(const double* x, std::size_t i, std::size_t m) {
    // A constant offset and a steady rate cancel: phases 0, 1, 2 give 0 + (2 - 2) = 0. Callers
    // keep i + 2m inside the sequence.
    return x[i] + (x[i + 2 * m] - 2.0 * x[i + m]);
}

// Shared by ADEV and OADEV, which differ only in their step and bounds. The unchecked form is
// required for a single run, not just faster, because the segment array is then empty and same_run
// must not index it.
template <bool Checked>
TermSum adev_terms(const PreparedPhase& p, std::size_t m, std::size_t first, std::size_t last, std::size_t step) {
    const double* x = p.phases();
    TermSum sum;
    for (std::size_t i = first; i < last; i += step) {
        if (Checked && !p.same_run(i, i + 2 * m)) continue;
        const double term = second_difference(x, i, m);
        sum.s += term * term;
        ++sum.n;
    }
    return sum;
}

TermSum adev_sum(const PreparedPhase& p, std::size_t m) {
    // k counts the whole steps of m in the sequence. A term takes two of them, so k - 1 terms
    // start at 0, m, ..., (k - 2)m. With 10 entries and m = 2, k is 4 and last is 5, which gives
    // the starts 0, 2 and 4; the final term reads up to entry 8.
    const std::size_t k = (p.size() - 1) / m;
    if (k < 2) return {};
    const std::size_t last = (k - 2) * m + 1;
    return p.single_run() ? adev_terms<false>(p, m, 0, last, m) : adev_terms<true>(p, m, 0, last, m);
}

TermSum oadev_sum(const PreparedPhase& p, std::size_t m) {
    // Guards the unsigned subtraction below, which would wrap for a larger m. With 10 entries and
    // m = 2 the starts run from 0 to 5.
    if (p.size() <= 2 * m) return {};
    const std::size_t last = p.size() - 2 * m;
    return p.single_run() ? adev_terms<false>(p, m, 0, last, 1) : adev_terms<true>(p, m, 0, last, 1);
}

template <bool Checked>
TermSum hdev_terms(const PreparedPhase& p, std::size_t m) {
    const double* x = p.phases();
    // Cannot wrap, because hdev_sum has already returned when 3m reaches the size.
    const std::size_t last = p.size() - 3 * m;
    TermSum sum;
    for (std::size_t i = 0; i < last; ++i) {
        if (Checked && !p.same_run(i, i + 3 * m)) continue;
        // The third difference, which cancels a constant frequency drift as well: phases 0, 1, 4,
        // 9 at m = 1 give 3 + (9 - 12) - 0 = 0. Regrouping the operations could change the
        // rounding.
        const double term = 3.0 * x[i + m] + (x[i + 3 * m] - 3.0 * x[i + 2 * m]) - x[i];
        sum.s += term * term;
        ++sum.n;
    }
    return sum;
}

TermSum hdev_sum(const PreparedPhase& p, std::size_t m) {
    if (p.size() <= 3 * m) return {};
    return p.single_run() ? hdev_terms<false>(p, m) : hdev_terms<true>(p, m);
}

// Modified-Allan sums: window j adds the m second differences starting at
// j..j+m-1 from 0.0; its square enters S in increasing j. `scratch` holds
// the second differences of this factor.
TermSum mdev_sum(const PreparedPhase& p, std::size_t m, std::vector<double>& scratch) {
    const std::size_t n = p.size();
    if (n < 3 * m) return {};
    const double* x = p.phases();
    // A second difference spans 2m + 1 entries, and a window of m neighbouring ones spans 3m. With
    // n = 10 and m = 2 there are 6 differences and 5 windows; the last window adds e[4] and e[5]
    // and so reaches entry 9.
    const std::size_t differences = n - 2 * m;
    const std::size_t windows = n - 3 * m + 1;
    // The loop below rewrites every element, so values left by an earlier factor do not matter and
    // the storage can be reused.
    scratch.resize(differences);
    double* e = scratch.data();
    // Differences are formed across holes too, from the 0.0 stored there. They never reach S,
    // because add_window drops each window that touches a hole, and as each window starts from
    // zero they cannot spoil a neighbour.
    for (std::size_t i = 0; i < differences; ++i) e[i] = second_difference(x, i, m);

    const bool checked = !p.single_run();
    TermSum sum;
    // Window j reads entries j to j + 3m - 1, so those two ends must lie in one run. Calls must
    // come in increasing j, or the additions to S change order.
    auto add_window = [&](std::size_t j, double d) {
        if (checked && !p.same_run(j, j + 3 * m - 1)) return;
        sum.s += d * d;
        ++sum.n;
    };
    constexpr std::size_t kLanes = 16;
    std::size_t j = 0;
    std::size_t since_poll = 0;
    for (; j + kLanes <= windows; j += kLanes) {
        // Counts additions rather than blocks, so small factors are not slowed by polling: at m =
        // 1 a block is 16 additions and a poll comes every 4096 blocks, while from m = 4096 upward
        // every block polls.
        since_poll += kLanes * m;
        if (since_poll >= kAdditionsPerPoll) {
            since_poll = 0;
            interrupt::poll();
        }
        double acc[kLanes] = {};
        const double* row = e + j;
        // In step k, row points at e[j + k], so lane t adds e[j + t + k]. Window j + t thus
        // receives the same values in the same order as in the scalar loop further down.
        for (std::size_t k = 0; k < m; ++k, ++row) {
            for (std::size_t t = 0; t < kLanes; ++t) acc[t] += row[t];
        }
        for (std::size_t t = 0; t < kLanes; ++t) add_window(j + t, acc[t]);
    }
    // Takes the fewer than 16 windows that do not fill a block. A short sequence with 5 windows is
    // summed entirely here.
    for (; j < windows; ++j) {
        double d = 0.0;
        for (std::size_t k = 0; k < m; ++k) d += e[j + k];
        add_window(j, d);
    }
    return sum;
}

// Walks the factors of `grid` for `estimator`, checking each the same way
// whatever the estimator; `sum(m)` forms S and n, `emit(m, tau, sum)`
// appends the point or returns the error that ends the curve.
template <typename Sum, typename Emit>
std::optional<AllanError> walk_grid(const PreparedPhase& p, const TauGrid& grid, AllanEstimator estimator,
                                    double tau0_s, Sum&& sum, Emit&& emit) {
    const std::uint64_t n = p.size();
    // Decides what a factor without terms means: a generated grid skips it, while an explicit grid
    // fails on it.
    const bool generated = grid.kind != TauGridKind::Explicit;
    if (!generated && grid.averaging_factors.empty()) {
        return AllanError{.kind = AllanError::Kind::EmptyTauGrid};
    }
    bool emitted = false;
    // The order of the checks decides which error is reported. Zero must be caught before the sum,
    // since adev_sum divides by m, and tau is checked before the sum so that no long pass is spent
    // on a point that cannot be emitted.
    auto one = [&](std::uint64_t m) -> std::optional<AllanError> {
        interrupt::poll();
        if (m == 0) return factor_error(AllanError::Kind::ZeroAveragingFactor, estimator, 0);
        if (!admissible(estimator, m, n)) {
            if (generated) return std::nullopt;
            return factor_error(AllanError::Kind::NoValidTerms, estimator, m, n);
        }
        const double tau = tau0_s * static_cast<double>(m);
        if (!std::isfinite(tau)) return factor_error(AllanError::Kind::NonFiniteTau, estimator, m);
        const TermSum s = sum(static_cast<std::size_t>(m));
        // Can happen after the range test has passed, when m is slightly too large or gaps leave
        // only short runs: OADEV at m = 3 needs 7 entries in one run, so runs of 5 give nothing.
        if (s.n == 0) {
            if (generated) return std::nullopt;
            return factor_error(AllanError::Kind::NoValidTerms, estimator, m, n);
        }
        if (auto error = emit(m, tau, s)) return error;
        emitted = true;
        return std::nullopt;
    };
    const std::uint64_t largest = max_averaging_factor(estimator, n);
    switch (grid.kind) {
        case TauGridKind::Explicit:
            // Factors are taken as given, so the points follow the caller's order and a repeated
            // factor is computed again.
            for (const std::uint64_t m : grid.averaging_factors) {
                if (auto error = one(m)) return error;
            }
            break;
        case TauGridKind::All:
            for (std::uint64_t m = 1; m <= largest; ++m) {
                if (auto error = one(m)) return error;
            }
            break;
        case TauGridKind::Octave:
            for (std::uint64_t m = 1; m <= largest; m *= 2) {
                if (auto error = one(m)) return error;
                // Leaves before doubling could pass the limit or overflow. For largest = 5 the
                // factors are 1, 2 and 4, and 4 > 2 ends the loop.
                if (m > largest / 2) break;
            }
            break;
    }
    // A generated grid may skip every factor or hold none at all: OADEV with n = 2 has largest =
    // 0. That is reported under factor 1 instead of returning an empty curve.
    if (!emitted) return factor_error(AllanError::Kind::NoValidTerms, estimator, 1, n);
    return std::nullopt;
}

// Curve points are added only through here, which keeps the three arrays equally long and matched
// by index.
void append(AllanResult& r, double tau, double deviation, std::uint64_t n) {
    r.tau_s.push_back(tau);
    r.deviation.push_back(deviation);
    r.n.push_back(n);
}

template <typename Sum>
AllanResultOr<AllanResult> simple_curve(const PreparedPhase& p, const TauGrid& grid, AllanEstimator estimator,
                                        double tau0_s, double normaliser_factor, Sum&& sum) {
    AllanResult result;
    auto emit = [&](std::uint64_t m, double tau, const TermSum& s) -> std::optional<AllanError> {
        // Divides S by normaliser_factor * n * tau * tau, where the factor is 2 for ADEV and OADEV
        // and 6 for HDEV. Phases 0, 0, 1 at m = 1 and tau = 1 give S = 1 and n = 1, so the
        // deviation is sqrt(1/2), about 0.707. If S has overflowed to infinity, the quotient is
        // infinite or NaN and the next test refuses it.
        const double deviation = std::sqrt(s.s / (tau * (tau * (normaliser_factor * static_cast<double>(s.n)))));
        if (!std::isfinite(deviation)) return factor_error(AllanError::Kind::NonFiniteDeviation, estimator, m);
        append(result, tau, deviation, s.n);
        return std::nullopt;
    };
    // An error discards the points already appended; no partial curve is returned.
    if (auto error = walk_grid(p, grid, estimator, tau0_s, sum, emit)) return std::unexpected(*error);
    return result;
}

}  // namespace

ModifiedCurves modified_curves(const PreparedPhase& p, const TauGrid& grid, double tau0_s, bool want_mdev,
                               bool want_tdev) {
    const AllanEstimator walker = want_mdev ? AllanEstimator::Mdev : AllanEstimator::Tdev;
    AllanResult mdev;
    AllanResult tdev;
    std::optional<AllanError> tdev_error;
    std::vector<double> scratch;
    auto sum = [&](std::size_t m) { return mdev_sum(p, m, scratch); };
    auto emit = [&](std::uint64_t m, double tau, const TermSum& s) -> std::optional<AllanError> {
        const double md = static_cast<double>(m);
        // A window holds the sum of its m differences, not their mean, so m * m joins the divisor:
        // at m = 2 it is 8 * n * tau * tau.
        const double root = std::sqrt(s.s / (tau * (tau * ((2.0 * md * md) * static_cast<double>(s.n)))));
        if (want_mdev) {
            if (!std::isfinite(root)) return factor_error(AllanError::Kind::NonFiniteDeviation, walker, m);
            append(mdev, tau, root, s.n);
        }
        // After its first failure TDEV takes no more points, but the walk goes on for MDEV and the
        // error is kept until the end. TDEV can fail where MDEV does not, because multiplying by a
        // large tau may overflow a finite root.
        if (want_tdev && !tdev_error) {
            const double deviation = root * tau / kSqrt3;
            if (std::isfinite(deviation)) {
                append(tdev, tau, deviation, s.n);
            } else {
                tdev_error = factor_error(AllanError::Kind::NonFiniteDeviation, AllanEstimator::Tdev, m);
                // With no MDEV curve left to continue for, the error ends the walk at once.
                if (!want_mdev) return tdev_error;
            }
        }
        return std::nullopt;
    };
    ModifiedCurves out;
    // An error from the walk itself, including an MDEV deviation that is not finite, goes to both
    // curves.
    if (auto error = walk_grid(p, grid, walker, tau0_s, sum, emit)) {
        out.mdev = std::unexpected(*error);
        out.tdev = std::unexpected(*error);
        return out;
    }
    // A curve that was not asked for leaves here as an empty result, not as an error, so callers
    // must read only the ones they requested.
    out.mdev = std::move(mdev);
    if (tdev_error) {
        out.tdev = std::unexpected(*tdev_error);
    } else {
        out.tdev = std::move(tdev);
    }
    return out;
}

AllanResultOr<AllanResult> compute_curve(const PreparedPhase& points, const TauGrid& grid, AllanEstimator estimator,
                                         double tau0_s) {
    switch (estimator) {
        case AllanEstimator::Adev:
            return simple_curve(points, grid, estimator, tau0_s, 2.0,
                                [&](std::size_t m) { return adev_sum(points, m); });
        case AllanEstimator::OverlappingAdev:
            return simple_curve(points, grid, estimator, tau0_s, 2.0,
                                [&](std::size_t m) { return oadev_sum(points, m); });
        case AllanEstimator::Hdev:
            return simple_curve(points, grid, estimator, tau0_s, 6.0,
                                [&](std::size_t m) { return hdev_sum(points, m); });
        case AllanEstimator::Mdev: return modified_curves(points, grid, tau0_s, true, false).mdev;
        case AllanEstimator::Tdev: return modified_curves(points, grid, tau0_s, false, true).tdev;
    }
    // Reached only by a value outside the enumerators.
    return std::unexpected(AllanError{.kind = AllanError::Kind::NoEstimatorsSelected});
}

namespace {

// A gapped series is accepted as long as no sample is missing. The factors are copied into an
// explicit grid, so {4, 1, 4} gives three points in that order. The series is checked first: an
// empty factor list is reported only once the samples and tau0 have passed.
AllanResultOr<AllanResult> compute_explicit(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                            double tau0_s, AllanEstimator estimator) {
    auto points = prepare_phase(series, GapPolicy::Reject, tau0_s);
    if (!points) return std::unexpected(points.error());
    const TauGrid grid = TauGrid::explicit_factors({factors.begin(), factors.end()});
    return compute_curve(*points, grid, estimator, tau0_s);
}

}  // namespace

AllanResultOr<AllanResult> allan_deviation(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                           double tau0_s) {
    return compute_explicit(series, factors, tau0_s, AllanEstimator::Adev);
}
AllanResultOr<AllanResult> overlapping_adev(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                            double tau0_s) {
    return compute_explicit(series, factors, tau0_s, AllanEstimator::OverlappingAdev);
}
AllanResultOr<AllanResult> modified_adev(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                         double tau0_s) {
    return compute_explicit(series, factors, tau0_s, AllanEstimator::Mdev);
}
AllanResultOr<AllanResult> hadamard_deviation(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                              double tau0_s) {
    return compute_explicit(series, factors, tau0_s, AllanEstimator::Hdev);
}
AllanResultOr<AllanResult> time_deviation(const AllanSeries& series, std::span<const std::uint64_t> factors,
                                          double tau0_s) {
    return compute_explicit(series, factors, tau0_s, AllanEstimator::Tdev);
}

AllanResultOr<AllanDeviationCurves> compute_allan_deviations(const AllanInput& input) {
    const AllanOptions& options = input.options;
    const AllanEstimatorSet& set = options.estimators;
    // Tested before the series is looked at, so an empty selection is reported even when tau0 or a
    // sample is bad too.
    if (!set.any()) return std::unexpected(AllanError{.kind = AllanError::Kind::NoEstimatorsSelected});
    auto points = prepare_phase(input.series, options.gap_policy, input.tau0_s);
    if (!points) return std::unexpected(points.error());
    const double tau0 = input.tau0_s;
    AllanDeviationCurves curves;
    if (set.adev) {
        auto r = compute_curve(*points, options.tau_grid, AllanEstimator::Adev, tau0);
        // Returning here drops every curve finished so far, so a caller gets all the selected
        // curves or one error.
        if (!r) return std::unexpected(r.error());
        curves.adev = std::move(*r);
    }
    if (set.overlapping_adev) {
        auto r = compute_curve(*points, options.tau_grid, AllanEstimator::OverlappingAdev, tau0);
        if (!r) return std::unexpected(r.error());
        curves.overlapping_adev = std::move(*r);
    }
    // TDEV reads the very sums of MDEV: both come from one pass, and a TDEV
    // failure still reports after HDEV, in the fixed order.
    std::optional<ModifiedCurves> modified;
    // Both outcomes are held as values, which lets each error wait for its estimator's turn below.
    // The optional is filled whenever either flag is set, and the later dereferences depend on
    // that.
    if (set.mdev || set.tdev) modified = modified_curves(*points, options.tau_grid, tau0, set.mdev, set.tdev);
    if (set.mdev) {
        if (!modified->mdev) return std::unexpected(modified->mdev.error());
        curves.mdev = std::move(*modified->mdev);
    }
    if (set.hdev) {
        auto r = compute_curve(*points, options.tau_grid, AllanEstimator::Hdev, tau0);
        if (!r) return std::unexpected(r.error());
        curves.hdev = std::move(*r);
    }
    if (set.tdev) {
        if (!modified->tdev) return std::unexpected(modified->tdev.error());
        curves.tdev = std::move(*modified->tdev);
    }
    return curves;
}

}  // namespace veldrian_core::clock_stability
