/*
 * Computes scalar tracking and detection quantities as free functions that return either a value
 * or the name of a refused input with a reason. The public functions hand their shared arithmetic
 * and checks to helpers in the unnamed namespaces, so related entry points keep one formula and
 * one refusal text. Composite operations call the simpler ones and pass their error on unchanged:
 * the gate test builds on the squared innovation and the quantile, the CFAR threshold on the
 * multiplier. The only state kept between calls is a small per-thread cache of chi-square
 * quantiles.
 */
#include "estimation/primitives/primitives.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "astro/math/elementary.hpp"
#include "quality/chi_square.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::estimation::primitives {

namespace {

namespace m = astro::math;

constexpr const char* kNotFinite = "not finite";
constexpr const char* kMustBePositive = "must be positive";
constexpr const char* kNonNegative = "must be non-negative";
// Shared by the false-alarm probability and the gate confidence; a confidence of exactly 0 gets a
// reason of its own instead.
constexpr const char* kOpenUnit = "must be in (0,1)";

// The unexpected converts to a PrimitiveResult of whatever value type and to expected<void>, so
// one helper serves both. The error keeps the bare pointers, so both texts must outlive it, as
// string literals do.
std::unexpected<PrimitiveError> refuse(const char* field, const char* reason) {
    return std::unexpected(PrimitiveError{field, reason});
}

bool finite(double v) { return std::isfinite(v); }

// Doubles as unsigned keys in the same order (negative values reversed
// below the positive ones), so that selection can run on key digits.
std::uint64_t order_key(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // The sign bit decides. Setting it turns 1.0 (0x3FF0...) into 0xBFF0..., and inverting all
    // bits turns -1.0 (0xBFF0...) into 0x400F..., which is smaller. Inversion also puts -2.0 below
    // -1.0, since the larger magnitude gets the smaller key. -0.0 lands directly below +0.0.
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double key_value(std::uint64_t key) {
    // Undoes order_key bit for bit. A set top bit here means the double had a clear sign bit, so
    // the test is the opposite of the one there.
    return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

constexpr int kDigitBits = 11;
// The shifts run 53, 42, 31, 20, 9: five passes at most. The lowest 9 bits are never bucketed and
// are left to nth_element.
constexpr int kTopShift = 64 - kDigitBits;
constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
using DigitCounts = std::array<std::size_t, std::size_t{1} << kDigitBits>;

std::size_t digit(std::uint64_t key, int shift) { return static_cast<std::size_t>((key >> shift) & kDigitMask); }

// The k-th smallest (from 0) of `keys`, by one 11-bit digit at a time from
// the top (a count table small enough to stay in the first-level cache).
// `counts` holds the counts of the top digit. Each pass keeps only the
// candidates in the bucket that holds rank k, counting their next digit on
// the way. `keys` is overwritten.
std::uint64_t select_key(std::vector<std::uint64_t>& keys, std::size_t k, DigitCounts& counts) {
    // k must be below keys.size(), and `counts` must describe exactly these keys; otherwise the
    // walk over the buckets runs past the table.
    std::size_t remaining = keys.size();
    // A few candidates are cheaper to finish directly than to recount into 2048 buckets.
    for (int shift = kTopShift; shift >= 0 && remaining > 64; shift -= kDigitBits) {
        // Walks to the bucket holding rank k and makes k relative to it. With counts 3, 0, 5 and k
        // = 4, k drops to 1, bucket 1 is empty, and rank 1 of bucket 2 is wanted.
        std::size_t bucket = 0;
        while (k >= counts[bucket]) k -= counts[bucket++];
        const int next = shift - kDigitBits;
        DigitCounts next_counts{};
        std::size_t kept = 0;
        for (std::size_t i = 0; i < remaining; ++i) {
            // Branch-free: which elements stay is unpredictable.
            const std::uint64_t key = keys[i];
            const std::size_t keep = digit(key, shift) == bucket ? 1 : 0;
            // Written whether or not the key stays; `kept` advances only on a match, so a rejected
            // key is overwritten by the next one. As `kept` never exceeds i, no unread key is
            // lost.
            keys[kept] = key;
            kept += keep;
            // After the pass at shift 9 no full digit remains: next is -2, the counts stay zero,
            // and the loop ends before they are read.
            if (next >= 0) next_counts[digit(key, next)] += keep;
        }
        remaining = kept;
        counts = next_counts;
    }
    const auto end = keys.begin() + static_cast<std::ptrdiff_t>(remaining);
    // k is now the rank among the remaining candidates. Slots from `end` on hold leftovers of the
    // compaction and must stay out of the range.
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(k), end);
    return keys[k];
}

// The median of the n values value(0) ... value(n - 1), n > 0: the middle
// element of their sorted order, or the mean of the two middle ones. Found
// by selection rather than a sort; the elements are the sort's.
template <typename Value>
double median_by_selection(std::size_t n, Value value, std::vector<std::uint64_t>& keys) {
    // select_key scrambles the keys, so for even n value(i) is called a second time below and must
    // give the same result for the same i.
    keys.resize(n);
    DigitCounts counts{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = order_key(value(i));
        keys[i] = key;
        ++counts[digit(key, kTopShift)];
    }
    // For n = 5 this is rank 2, the median itself. For n = 4 it is also rank 2, the upper middle,
    // and rank 1 is still to be found.
    const std::size_t half = n / 2;
    const std::uint64_t upper = select_key(keys, half, counts);
    if (n % 2 == 1) return key_value(upper);
    // The lower middle is the largest element below the upper one, unless
    // the upper one also fills rank half - 1.
    std::size_t below = 0;
    // Key 0 is a neutral start for the maximum; it is used only when `below` equals half, and then
    // at least one real key has been seen.
    std::uint64_t lower = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = order_key(value(i));
        const bool is_below = key < upper;
        below += is_below ? 1 : 0;
        lower = std::max(lower, is_below ? key : std::uint64_t{0});
    }
    // For 1, 2, 3, 9 the upper is 3 with two elements below it, so the lower is 2 and the median
    // 2.5. For 1, 2, 2, 9 only one lies below the upper 2, so a duplicate 2 fills rank 1 and both
    // middles are 2.
    const double lower_value = below == half ? key_value(lower) : key_value(upper);
    return (lower_value + key_value(upper)) * 0.5;
}

// Chi-square quantiles already computed on this thread, keyed by the exact
// (dof, confidence) pair: a gate evaluated at every epoch repeats the same
// 120-step search otherwise.
struct QuantileCache {
    struct Entry {
        std::uint64_t dof = 0;  // 0 marks an empty slot
        // Compared as bits, so a hit needs the identical double and not a nearly equal one.
        std::uint64_t confidence_bits = 0;
        double value = 0.0;
    };
    std::array<Entry, 8> entries{};
    // The slot to overwrite next, in rotation: a ninth distinct pair replaces the first, however
    // recently that one was used.
    std::size_t next = 0;
};

double chi_square_quantile(std::uint64_t dof, double confidence, bool& found) {
    // One cache per thread needs no lock. dof must not be 0 here, because an empty slot would
    // match a lookup of dof 0 with confidence +0.0; nis_gate_threshold refuses it beforehand.
    thread_local QuantileCache cache;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(confidence);
    for (const auto& e : cache.entries) {
        if (e.dof == dof && e.confidence_bits == bits) {
            found = true;
            return e.value;
        }
    }
    const auto quantile = quality::chi2_inv(dof, confidence);
    // Failures are not cached, so the same pair is searched again next time. The 0.0 is a filler;
    // callers must look at `found` first.
    if (!quantile) {
        found = false;
        return 0.0;
    }
    cache.entries[cache.next] = {dof, bits, *quantile};
    cache.next = (cache.next + 1) % cache.entries.size();
    found = true;
    return *quantile;
}

// g(a) of the steady-state alpha-beta relation for the tracking index L.
double alpha_beta_residual(double alpha, double index) {
    // s is beta squared. alpha must not exceed 1, or the root below is taken of a negative number.
    // At alpha = 1 the residual is -1; towards alpha = 0 it tends to 2 sqrt(L) - L / 6, which
    // changes sign at L = 144.
    const double s = index * (1.0 - alpha);
    return (2.0 - alpha) * std::sqrt(s) - (alpha * alpha + s / 6.0);
}

PrimitiveResult<double> cfar_probability_checks(double p) {
    // Must come first: a NaN fails both range comparisons below and would be let through.
    if (!finite(p)) return refuse("false_alarm_probability", kNotFinite);
    // Zero is outside too, as the message says: its multiplier is infinite.
    if (p <= 0.0 || p >= 1.0) return refuse("false_alarm_probability", kOpenUnit);
    return p;
}

// b^(-N) with b = multiplier / N + 1.
PrimitiveResult<double> pfa_of_multiplier(std::uint64_t cells, double multiplier) {
    // `cells` must not be 0. With 2 cells and a multiplier of 18, b is 10 and the probability
    // 10^-2 = 0.01.
    const double n = static_cast<double>(cells);
    const double b = multiplier / n + 1.0;
    if (std::isinf(b)) return refuse("multiplier", kNotFinite);
    return m::pow(b, -n);
}

double multiplier_of_pfa(std::uint64_t cells, double p) {
    const double n = static_cast<double>(cells);
    // Inverse of pfa_of_multiplier: 0.01 over 2 cells has the root 0.1, and (10 - 1) * 2 = 18. The
    // result can be infinite, so the caller has to check it.
    return (1.0 / m::pow(p, 1.0 / n) - 1.0) * n;
}

}  // namespace

std::string PrimitiveError::display() const { return fmt::format("invalid input {}: {}", field, reason); }

bool operator==(const PrimitiveError& a, const PrimitiveError& b) {
    // Compares the texts and not the pointers, since equal literals need not share an address.
    return std::strcmp(a.field, b.field) == 0 && std::strcmp(a.reason, b.reason) == 0;
}

PrimitiveResult<double> mad_spread(std::span<const double> values, double scale_floor) {
    if (!finite(scale_floor)) return refuse("scale_floor", kNotFinite);
    if (scale_floor < 0.0) return refuse("scale_floor", kNonNegative);
    if (values.empty()) return refuse("values", "must not be empty");
    // Checked before selecting, because order_key gives a NaN a place at one end of the order,
    // where it would shift the median unnoticed.
    for (double v : values) {
        if (!finite(v)) return refuse("values", kNotFinite);
    }
    std::vector<std::uint64_t> keys;
    // For 1, 2, 3, 4, 100 the centre is 3, the deviations are 2, 1, 0, 1, 97 and their median is
    // 1, giving about 1.48 despite the outlier.
    const double centre = median_by_selection(values.size(), [&](std::size_t i) { return values[i]; }, keys);
    const double mad =
        median_by_selection(values.size(), [&](std::size_t i) { return std::fabs(values[i] - centre); }, keys);
    // When more than half of the values are equal the deviation median is 0, and the floor alone
    // sets the spread.
    return std::max(scale_floor, kMadGaussianConsistency * mad);
}

PrimitiveResult<double> ewma_update(double previous, double sample, double alpha) {
    if (!finite(previous)) return refuse("previous", kNotFinite);
    if (!finite(sample)) return refuse("sample", kNotFinite);
    if (!finite(alpha)) return refuse("alpha", kNotFinite);
    if (alpha < 0.0 || alpha > 1.0) return refuse("alpha", "must be in [0,1]");
    // At alpha = 1 rounding can still keep this from being the sample: from 1e16 to 1 the
    // difference rounds to -1e16 and the result is 0.
    return previous + alpha * (sample - previous);
}

PrimitiveResult<double> ewma_update_power_of_two(double previous, double sample, std::uint32_t shift) {
    if (!finite(previous)) return refuse("previous", kNotFinite);
    if (!finite(sample)) return refuse("sample", kNotFinite);
    if (shift > 52) return refuse("shift", "must be <= 52");
    const double weight = std::ldexp(1.0, static_cast<int>(shift));
    // The weight is an exact power of two, so this matches shift 0 only. Returning the sample
    // avoids the rounding of previous + (sample - previous).
    if (std::fabs(weight - 1.0) < 2.220446049250313e-16) return sample;
    // The reciprocal of a power of two is exact. Shift 3 weighs by 0.125, so 10 moves to 11 for a
    // sample of 18.
    return previous + (sample - previous) * (1.0 / weight);
}

PrimitiveResult<double> normalized_innovation(double innovation, double innovation_variance) {
    if (!finite(innovation)) return refuse("innovation", kNotFinite);
    if (!finite(innovation_variance)) return refuse("innovation_variance", kNotFinite);
    if (!(innovation_variance > 0.0)) return refuse("innovation_variance", kMustBePositive);
    // Keeps the sign of the innovation: -6 with variance 4 gives -3, and nis_statistic squares
    // that to 9.
    return innovation / std::sqrt(innovation_variance);
}

PrimitiveResult<double> nis_statistic(double innovation, double innovation_variance) {
    const auto normalized = normalized_innovation(innovation, innovation_variance);
    if (!normalized) return std::unexpected(normalized.error());
    const double nis = *normalized * *normalized;
    // The square of a finite normalized innovation can still overflow.
    if (!finite(nis)) return refuse("nis", kNotFinite);
    return nis;
}

PrimitiveResult<double> nis_expected_value(std::uint64_t dof) {
    if (dof == 0) return refuse("dof", kMustBePositive);
    return static_cast<double>(dof);
}

PrimitiveResult<double> nis_gate_threshold(std::uint64_t dof, double confidence) {
    if (dof == 0) return refuse("dof", kMustBePositive);
    if (!finite(confidence)) return refuse("confidence", kNotFinite);
    if (confidence < 0.0 || confidence >= 1.0) return refuse("confidence", kOpenUnit);
    // Negative values and those from 1 up have been refused already; 0, also as -0.0, ends here
    // with a separate reason.
    if (confidence == 0.0) return refuse("confidence", "no chi2 inverse");
    bool found = false;
    const double threshold = chi_square_quantile(dof, confidence, found);
    // Only a confidence so close to 1 that the distribution never reaches
    // it within the doubles is left without a quantile.
    if (!found) return refuse("confidence", "no chi2 inverse");
    return threshold;
}

PrimitiveResult<NisGate> nis_gate_test(double innovation, double innovation_variance, std::uint64_t dof,
                                       double confidence) {
    // Evaluated before the threshold, so a bad innovation or variance is reported ahead of a bad
    // dof or confidence.
    const auto nis = nis_statistic(innovation, innovation_variance);
    if (!nis) return std::unexpected(nis.error());
    const auto threshold = nis_gate_threshold(dof, confidence);
    if (!threshold) return std::unexpected(threshold.error());
    // The limit itself counts as inside. With dof 1 and confidence 0.95 the threshold is about
    // 3.84: a normalized innovation of 1.9 (3.61) passes, 2 (4) does not.
    return NisGate{*nis, *threshold, dof, *nis <= *threshold};
}

PrimitiveResult<double> cfar_ca_multiplier_from_pfa(std::uint64_t searched_cells, double false_alarm_probability) {
    if (searched_cells == 0) return refuse("searched_cells", kMustBePositive);
    const auto p = cfar_probability_checks(false_alarm_probability);
    if (!p) return std::unexpected(p.error());
    // A probability so small that its N-th root underflows has no finite
    // multiplier; the inverse refuses such a multiplier as well.
    const double multiplier = multiplier_of_pfa(searched_cells, *p);
    if (!finite(multiplier)) return refuse("multiplier", kNotFinite);
    return multiplier;
}

PrimitiveResult<double> cfar_ca_threshold(std::uint64_t searched_cells, double false_alarm_probability,
                                          double noise_level) {
    // The noise level is reported ahead of the cell count and the probability, which the
    // multiplier function checks.
    if (!finite(noise_level)) return refuse("noise_level", kNotFinite);
    if (!(noise_level > 0.0)) return refuse("noise_level", kMustBePositive);
    const auto multiplier = cfar_ca_multiplier_from_pfa(searched_cells, false_alarm_probability);
    if (!multiplier) return std::unexpected(multiplier.error());
    // Two finite factors can still overflow, hence the refusal below. A noise level of 2, 2 cells
    // and a probability of 0.01 give 2 * 18 = 36.
    const double threshold = noise_level * *multiplier;
    if (!finite(threshold)) return refuse("threshold", kNotFinite);
    return threshold;
}

PrimitiveResult<double> cfar_ca_pfa_from_multiplier(std::uint64_t searched_cells, double multiplier) {
    if (searched_cells == 0) return refuse("searched_cells", kMustBePositive);
    if (!finite(multiplier)) return refuse("multiplier", kNotFinite);
    if (!(multiplier > 0.0)) return refuse("multiplier", kMustBePositive);
    return pfa_of_multiplier(searched_cells, multiplier);
}

PrimitiveResult<double> cfar_ca_false_alarm_probability(std::uint64_t searched_cells, double threshold,
                                                        double noise_level) {
    if (!finite(noise_level)) return refuse("noise_level", kNotFinite);
    if (!(noise_level > 0.0)) return refuse("noise_level", kMustBePositive);
    if (!finite(threshold)) return refuse("threshold", kNotFinite);
    if (!(threshold > 0.0)) return refuse("threshold", kMustBePositive);
    if (searched_cells == 0) return refuse("searched_cells", kMustBePositive);
    // The quotient of two valid inputs can leave the range at both ends: 1e300 / 1e-300 becomes
    // infinite and 1e-300 / 1e300 becomes 0. Each is refused as "multiplier".
    const double multiplier = threshold / noise_level;
    if (std::isnan(multiplier) || multiplier == INFINITY) return refuse("multiplier", kNotFinite);
    if (!(multiplier > 0.0)) return refuse("multiplier", kMustBePositive);
    return pfa_of_multiplier(searched_cells, multiplier);
}

namespace {

// The gain checks the step and the update share, in their common order.
std::expected<void, PrimitiveError> gain_checks(double alpha, double beta) {
    if (!finite(alpha)) return refuse("alpha", kNotFinite);
    if (!(alpha > 0.0)) return refuse("alpha", kMustBePositive);
    if (!finite(beta)) return refuse("beta", kNotFinite);
    if (beta < 0.0) return refuse("beta", kNonNegative);
    // The upper bound on alpha comes after beta, so alpha = 2 with beta = -1 is reported as beta.
    if (alpha > 1.0) return refuse("alpha", "must be <= 1");
    return {};
}

std::expected<void, PrimitiveError> step_checks(double dt) {
    if (!finite(dt)) return refuse("dt", kNotFinite);
    if (!(dt > 0.0)) return refuse("dt", kMustBePositive);
    return {};
}

struct Correction {
    AlphaBetaState updated;
    double innovation = 0.0;
};

// Finite inputs can still carry the innovation, or the rate gain over a
// small dt, past the doubles; each is refused as the input it comes from
// would be if it were not finite.
PrimitiveResult<Correction> corrected(double level, double rate, double measurement, double dt, double alpha,
                                      double beta) {
    // Level 10, rate 1, measurement 12, dt 0.5, alpha 0.5 and beta 0.1 give an innovation of 2 and
    // a rate gain of 0.2, so level 11 and rate 1.4. dt must have passed step_checks, as beta is
    // divided by it.
    const double innovation = measurement - level;
    if (validate::overflowed(innovation)) return refuse("measurement", kNotFinite);
    const double rate_gain = beta / dt;
    if (validate::overflowed(rate_gain)) return refuse("dt", kNotFinite);
    return Correction{AlphaBetaState{level + alpha * innovation, rate + innovation * rate_gain}, innovation};
}

}  // namespace

PrimitiveResult<AlphaBetaState> alpha_beta_predict(AlphaBetaState state, double dt) {
    if (auto ok = step_checks(dt); !ok) return std::unexpected(ok.error());
    // The rate is taken as constant over dt, so only the level moves: level 10 at rate 2 becomes
    // 11 after 0.5.
    const double level = state.level + dt * state.rate;
    // The state passes unchecked, NaN and all; a finite one that dt carries
    // past the doubles is refused as a non-finite dt.
    if (validate::overflowed(level, {state.level, state.rate})) return refuse("dt", kNotFinite);
    return AlphaBetaState{level, state.rate};
}

PrimitiveResult<AlphaBetaStep> alpha_beta_filter_step(double level, double rate, double measurement, double dt,
                                                      double alpha, double beta) {
    if (auto ok = step_checks(dt); !ok) return std::unexpected(ok.error());
    const double predicted_level = level + rate * dt;
    // A non-finite level or rate shows up here, after dt has passed, and is reported under the
    // name of the prediction.
    if (!finite(predicted_level)) return refuse("predicted_level", kNotFinite);
    if (!finite(rate)) return refuse("predicted_rate", kNotFinite);
    if (!finite(measurement)) return refuse("measurement", kNotFinite);
    if (auto ok = gain_checks(alpha, beta); !ok) return std::unexpected(ok.error());
    const auto update = corrected(predicted_level, rate, measurement, dt, alpha, beta);
    if (!update) return std::unexpected(update.error());
    // Returns the prediction next to the corrected state, with the innovation measured against the
    // predicted level.
    return AlphaBetaStep{AlphaBetaState{predicted_level, rate}, update->updated, update->innovation};
}

PrimitiveResult<AlphaBetaState> alpha_beta_apply_measurement(double level, double rate, double measurement,
                                                             double dt, double alpha, double beta) {
    // Level and rate must already be carried to the time of the measurement; dt only scales the
    // rate gain here and does not move the level.
    if (!finite(level)) return refuse("predicted_level", kNotFinite);
    if (!finite(rate)) return refuse("predicted_rate", kNotFinite);
    if (!finite(measurement)) return refuse("measurement", kNotFinite);
    if (auto ok = gain_checks(alpha, beta); !ok) return std::unexpected(ok.error());
    if (auto ok = step_checks(dt); !ok) return std::unexpected(ok.error());
    const auto update = corrected(level, rate, measurement, dt, alpha, beta);
    if (!update) return std::unexpected(update.error());
    return update->updated;
}

PrimitiveResult<AlphaBetaGains> alpha_beta_steady_state_gains(double tracking_index) {
    if (!finite(tracking_index)) return refuse("tracking_index", kNotFinite);
    if (!(tracking_index > 0.0)) return refuse("tracking_index", kMustBePositive);
    const double index = tracking_index;
    const auto g = [index](double a) { return alpha_beta_residual(a, index); };
    // The scan starts just above 0. Where g vanishes exactly at that end
    // (L = 144) the end point is no steady state: beta = sqrt(L) there
    // exceeds the stability bound 4 - 2 alpha. The scan's largest root is.
    constexpr double kLeft = 4.9e-324;
    constexpr int kSteps = 16384;
    // -1 stands for no root yet. Later roots overwrite earlier ones, which matters above L = 144:
    // at L = 150 the residual is about -0.5 near 0, 0.24 at alpha 0.5 and -1 at 1, so there are
    // two roots and the upper one must win.
    double largest = -1.0;
    double previous_alpha = kLeft;
    double previous_g = g(kLeft);
    for (int j = 1; j <= kSteps; ++j) {
        // The grid is exact, since j / 16384 is a binary fraction and adding kLeft to it changes
        // nothing. The last point is exactly 1, where the residual is still defined.
        const double alpha = static_cast<double>(j) / kSteps + kLeft;
        const double value = g(alpha);
        if (value == 0.0) {
            largest = alpha;
        } else if (previous_g * value < 0.0) {
            double lo = previous_alpha;
            double hi = alpha;
            for (int halving = 0; halving < 80; ++halving) {
                if (g(lo) == 0.0 || g(hi) == 0.0) break;
                const double mid = (lo + hi) / 2.0;
                // Keeps the half whose ends differ in sign, so a root stays between lo and hi.
                if (g(lo) * g(mid) <= 0.0) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            largest = (lo + hi) / 2.0;
        }
        previous_alpha = alpha;
        previous_g = value;
    }
    if (largest < 0.0) return refuse("tracking_index", "no valid steady-state alpha root in (0,1)");
    return AlphaBetaGains{largest, std::sqrt(index * (1.0 - largest))};
}

PrimitiveResult<ScalarKalmanGains> kalman_cv_steady_state_gains(double tracking_index, double dt,
                                                                double measurement_variance) {
    if (!finite(tracking_index)) return refuse("tracking_index", kNotFinite);
    if (!(tracking_index > 0.0)) return refuse("tracking_index", kMustBePositive);
    if (!finite(dt)) return refuse("dt", kNotFinite);
    if (!(dt > 0.0)) return refuse("dt", kMustBePositive);
    if (!finite(measurement_variance)) return refuse("measurement_variance", kNotFinite);
    if (!(measurement_variance > 0.0)) return refuse("measurement_variance", kMustBePositive);
    const double t = dt;
    const double r = measurement_variance;
    // Scaled so that the noise terms depend on dt simply: q11 is L r / 3, q12 is L r / (2 dt) and
    // q22 is L r / dt^2. If dt^3 underflows to 0 or overflows, q11 becomes NaN and the first
    // denominator check refuses it.
    const double q = tracking_index * r / (t * t * t);
    const double q11 = q * (t * t * t) / 3.0;
    const double q12 = q * (t * t) / 2.0;
    const double q22 = q * t;
    // Starting covariance: level and rate uncorrelated, both with the measurement variance. It is
    // only the seed of the iteration.
    double p11 = r;
    double p12 = 0.0;
    double p22 = r;
    struct Predicted {
        double m11, m12, m22, s;
    };
    const auto predict = [&](double a, double b, double c) {
        // Propagates the covariance over dt for the model level += dt * rate, then adds the
        // process noise. s is the innovation variance, the predicted level variance plus r.
        const double m11 = a + 2.0 * t * b + t * t * c + q11;
        const double m12 = b + t * c + q12;
        const double m22 = c + q22;
        return Predicted{m11, m12, m22, r + m11};
    };
    const auto denominator_checks = [](double s) -> std::expected<void, PrimitiveError> {
        if (!finite(s)) return refuse("measurement_gate_denominator", kNotFinite);
        if (!(s > 0.0)) return refuse("measurement_gate_denominator", kMustBePositive);
        return {};
    };
    for (int iteration = 0; iteration < 5000; ++iteration) {
        const Predicted mp = predict(p11, p12, p22);
        if (auto ok = denominator_checks(mp.s); !ok) return std::unexpected(ok.error());
        // The measurement update. The new values go to separate variables because the change is
        // measured against the old ones before those are replaced.
        const double n11 = mp.m11 * (1.0 - mp.m11 / mp.s);
        const double n12 = mp.m12 - mp.m11 * mp.m12 / mp.s;
        const double n22 = mp.m22 - mp.m12 * mp.m12 / mp.s;
        const double change = std::max({std::fabs(n11 - p11), std::fabs(n12 - p12), std::fabs(n22 - p22)});
        p11 = n11;
        p12 = n12;
        p22 = n22;
        // The tolerance scales with r, so the stop does not depend on the unit of the measurement.
        // After 5000 rounds the last covariance is used as it stands.
        if (change <= r * 1e-15) break;
    }
    // The gains come from the predicted covariance, while the loop leaves the updated one, so one
    // more prediction is needed. The rate gain multiplies the innovation directly, without the
    // division by dt that beta needs.
    const Predicted final_prediction = predict(p11, p12, p22);
    if (auto ok = denominator_checks(final_prediction.s); !ok) return std::unexpected(ok.error());
    return ScalarKalmanGains{final_prediction.m11 / final_prediction.s, final_prediction.m12 / final_prediction.s};
}

}  // namespace veldrian_core::estimation::primitives
