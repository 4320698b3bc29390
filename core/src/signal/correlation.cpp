/*
 * Correlates chip sequences with each other and with I/Q samples, searches Doppler and code phase
 * for a GPS C/A signal, and evaluates integration gain and loss. Chip correlations use exact
 * integer sums, by transform for long codes and directly otherwise. Acquisition checks its input,
 * builds a Doppler grid, removes the carrier for each bin, measures the power of every code phase,
 * and compares the peak with the mean of the cells away from it. Inputs are checked before use,
 * and results that overflow come back as a SignalError.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "astro/math/elementary.hpp"
#include "interrupt/interrupt.hpp"
#include "interrupt/paced.hpp"
#include "signal/exact_correlation.hpp"
#include "signal/signal.hpp"

namespace veldrian_core::signal {

namespace {

namespace m = veldrian_core::astro::math;

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

bool finite(double x) { return std::isfinite(x); }

// Once this has passed, a later infinity or NaN comes from the arithmetic and not from the
// samples, so it can be reported under the name of the result that overflowed.
bool samples_finite(const std::vector<IqSample>& samples) {
    for (const auto& s : samples)
        if (!finite(s.i) || !finite(s.q)) return false;
    return true;
}

// A lag's value is its exact integer sum wrapped to 32 bits (two's
// complement), however the sum was found.
std::int32_t wrapped(std::int64_t sum) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)); }

// Products summed in 32 bits before they join the lag's sum: 2^16 of at
// most 2^14 each stay below 2^31.
constexpr std::size_t kProductsPerRun = std::size_t{1} << 16;

// Adds to sum rather than replacing it, which lets circular_sum join its two stretches. A count of
// zero adds nothing, as happens for the second stretch at lag 0.
void add_products(const Chip* a, const Chip* b, std::size_t count, std::int64_t& sum, interrupt::Paced& paced) {
    for (std::size_t start = 0; start < count; start += kProductsPerRun) {
        const std::size_t run = std::min(kProductsPerRun, count - start);
        std::int32_t part = 0;
        for (std::size_t k = 0; k < run; ++k)
            part += static_cast<std::int32_t>(a[start + k]) * static_cast<std::int32_t>(b[start + k]);
        sum += part;
        // Work is reported after each run, in steps of at most 65,536 products.
        paced.done(run);
    }
}

// Exact circular correlation at a lag already reduced to [0, n): the chips
// that pair with b[i + lag], then those that pair with b[i + lag - n].
std::int64_t circular_sum(const std::vector<Chip>& a, const std::vector<Chip>& b, std::size_t lag,
                          interrupt::Paced& paced) {
    const std::size_t n = a.size();
    std::int64_t sum = 0;
    // With n = 5 and lag 2, the first call pairs a[0..2] with b[2..4] and the second pairs a[3..4]
    // with b[0..1]. Splitting at the wrap spares a modulo for each product.
    add_products(a.data(), b.data() + lag, n - lag, sum, paced);
    add_products(a.data() + (n - lag), b.data(), lag, sum, paced);
    return sum;
}

// Every lag summed directly costs n^2 products; the transforms cost about
// 1.5 m log2 m butterflies, m the power of two from 2n - 1, each some ten
// times dearer than a product. The two cost alike near n = 150, and a
// 767,250-chip code takes well under a second where its direct sums take a
// quarter of an hour or more.
constexpr std::size_t kTransformFrom = 256;
// Given to Paced and counted in chip products, the unit add_products reports; it equals sixteen
// full runs.
constexpr std::size_t kProductsPerPoll = std::size_t{1} << 20;

// Entry l of the result is the sum of a[i] * b[(i + l) mod n]. Both codes must have the same
// length, which the callers ensure; empty codes give an empty result.
std::vector<std::int32_t> all_lags(const std::vector<Chip>& a, const std::vector<Chip>& b) {
    const std::size_t n = a.size();
    std::vector<std::int32_t> out(n);
    if (n >= kTransformFrom) {
        // The transform may yield no result, in which case control falls through to the direct
        // sums. Both routes end in wrapped, so the choice affects time and not values.
        if (auto exact = detail::exact_circular_correlation(a, b)) {
            for (std::size_t l = 0; l < n; ++l) out[l] = wrapped((*exact)[l]);
            return out;
        }
    }
    interrupt::Paced paced(kProductsPerPoll);
    for (std::size_t l = 0; l < n; ++l) out[l] = wrapped(circular_sum(a, b, l, paced));
    return out;
}

std::size_t round_count(double x) {
    const double r = std::round(x);  // halves away from zero
    // Written as a negation so that NaN, for which every comparison is false, also becomes 0.
    if (!(r > 0.0)) return 0;
    // 2^64 is the first double too large for a 64-bit size, and casting it would be undefined.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(r);
}

// Lists the frequencies from the minimum upward in whole steps. The step count is rounded, so it
// may overshoot: 0 to 1100 Hz in steps of 300 gives 3.67, rounded to 4, and the point at 1200 is
// then dropped. The step must be positive, as acquire_within checks.
std::expected<std::vector<double>, SignalError> doppler_grid(const AcquisitionOptions& o) {
    const double m = std::round((o.doppler_max_hz - o.doppler_min_hz) / o.doppler_step_hz);
    // The test is made on doubles, before the cast, so a huge or infinite count is refused rather
    // than converted. m + 1 is the number of points, both ends included.
    if (!finite(m) || m < 0.0 || m + 1.0 > static_cast<double>(max_doppler_bins))
        return std::unexpected(SignalError::invalid("doppler_grid", "out of range"));
    const auto count = static_cast<std::size_t>(m);
    std::vector<double> grid;
    grid.reserve(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
        const double product = o.doppler_step_hz * static_cast<double>(i);
        const double f = o.doppler_min_hz + product;
        // The first point is kept unconditionally, so the grid is never empty. The small tolerance
        // keeps an end point that rounding has pushed just above the maximum.
        if (i == 0 || f <= o.doppler_max_hz + 1e-9) grid.push_back(f);
    }
    return grid;
}

// Multiplies each sample by cos(phi) - j sin(phi), which brings a carrier at f down to zero
// frequency. Reads the first count samples, so the caller must supply at least that many.
std::expected<std::vector<IqSample>, SignalError> carrier_wipeoff(const std::vector<IqSample>& samples,
                                                                  std::size_t count, double f,
                                                                  double sample_rate_hz) {
    const double w = (f * two_pi) / sample_rate_hz;
    std::vector<IqSample> y(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Phase is taken from k directly instead of being accumulated, which keeps rounding from
        // growing along the block.
        const double phi = w * static_cast<double>(k);
        const double c = m::cos(phi);
        const double s = m::sin(phi);
        const IqSample x = samples[k];
        const double a = x.i * c;
        const double b = x.q * s;
        const double d = x.q * c;
        const double e = x.i * s;
        // From (i + jq)(c - js): the real part is ic + qs and the imaginary part qc - is.
        y[k] = {a + b, d - e};
        // Finite samples near the top of the double range can still overflow in the sum of two
        // products.
        if (!finite(y[k].i) || !finite(y[k].q))
            return std::unexpected(SignalError::invalid("wiped samples", "not finite"));
    }
    return y;
}

// Power of every code-phase cell. Several cells share each pass over the
// samples so that independent sums are in flight; every cell still adds
// its own products in increasing k, exactly as a cell-at-a-time loop. The
// cells of one Doppler bin cost the square of the samples per code period
// (a second at tens of megahertz), so a stop is polled for between passes.
std::expected<void, SignalError> code_phase_powers(const std::vector<IqSample>& y, const std::vector<Chip>& replica,
                                                   double* powers) {
    const std::size_t p_count = y.size();
    // Doubling the replica turns (p + k) mod P into a plain offset.
    std::vector<double> twice(2 * p_count + 3);
    // With P = 4, cell 3 reads entries 3 to 6, which are replica chips 3, 0, 1, 2. The furthest
    // read in the loops below is entry 2P - 2. Converting to double here also keeps integer
    // conversions out of the inner loops.
    for (std::size_t k = 0; k < twice.size(); ++k) twice[k] = replica[k % p_count];
    std::vector<double> yi(p_count);
    std::vector<double> yq(p_count);
    for (std::size_t k = 0; k < p_count; ++k) {
        yi[k] = y[k].i;
        yq[k] = y[k].q;
    }
    // Writes one cell, or returns false without writing if its power is not finite. Squaring can
    // overflow even when both sums are finite.
    auto store = [&](std::size_t p, double re, double im) -> bool {
        const double re2 = re * re;
        const double im2 = im * im;
        const double power = re2 + im2;
        if (!finite(power)) return false;
        powers[p] = power;
        return true;
    };
    const auto refused = [] { return std::unexpected(SignalError::invalid("code phase powers", "not finite")); };
    std::size_t p = 0;
#if defined(__SSE2__)
    // Eight cells per pass, two per register: each lane is one cell's own
    // sum, so the packed multiply and add round exactly as the scalar ones.
    for (; p + 8 <= p_count; p += 8) {
        interrupt::poll();
        const double* r = twice.data() + p;
        __m128d re[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        __m128d im[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (std::size_t k = 0; k < p_count; ++k) {
            const __m128d a = _mm_set1_pd(yi[k]);
            const __m128d b = _mm_set1_pd(yq[k]);
            for (int j = 0; j < 4; ++j) {
                // The unaligned load is required: p + k + 2j is odd for every other k, and such an
                // address cannot be 16-byte aligned if its neighbour is.
                const __m128d rj = _mm_loadu_pd(r + k + 2 * j);
                re[j] = _mm_add_pd(re[j], _mm_mul_pd(a, rj));
                im[j] = _mm_add_pd(im[j], _mm_mul_pd(b, rj));
            }
        }
        for (int j = 0; j < 4; ++j) {
            alignas(16) double rv[2];
            alignas(16) double iv[2];
            _mm_store_pd(rv, re[j]);
            _mm_store_pd(iv, im[j]);
            // Lane 0 is the lower cell of each pair, and || stops at the first refusal, so cells
            // are stored in increasing p here too.
            if (!store(p + 2 * j, rv[0], iv[0]) || !store(p + 2 * j + 1, rv[1], iv[1])) return refused();
        }
    }
#endif
    // Takes up where the eight-cell passes stop, or starts from cell 0 without SSE2. For P = 2046,
    // 255 passes of eight cover 2040 cells, one pass of four reaches 2044, and the last loop does
    // the remaining two.
    for (; p + 4 <= p_count; p += 4) {
        interrupt::poll();
        const double* r = twice.data() + p;
        double re0 = 0.0, re1 = 0.0, re2 = 0.0, re3 = 0.0;
        double im0 = 0.0, im1 = 0.0, im2 = 0.0, im3 = 0.0;
        for (std::size_t k = 0; k < p_count; ++k) {
            const double a = yi[k];
            const double b = yq[k];
            re0 += a * r[k];
            im0 += b * r[k];
            re1 += a * r[k + 1];
            im1 += b * r[k + 1];
            re2 += a * r[k + 2];
            im2 += b * r[k + 2];
            re3 += a * r[k + 3];
            im3 += b * r[k + 3];
        }
        // Cells are stored in increasing p, so the first non-finite one is refused first.
        if (!store(p, re0, im0) || !store(p + 1, re1, im1) || !store(p + 2, re2, im2) || !store(p + 3, re3, im3))
            return refused();
    }
    for (; p < p_count; ++p) {
        const double* r = twice.data() + p;
        double re = 0.0;
        double im = 0.0;
        for (std::size_t k = 0; k < p_count; ++k) {
            re += yi[k] * r[k];
            im += yq[k] * r[k];
        }
        if (!store(p, re, im)) return refused();
    }
    return {};
}

// Fills powers[0] to powers[p_count - 1] for one Doppler bin, so the buffer needs that much room.
// After an error its contents may be partly overwritten and are not to be used.
std::expected<void, SignalError> bin_powers(const std::vector<IqSample>& samples, std::size_t p_count, double f,
                                            double sample_rate_hz, const std::vector<Chip>& replica,
                                            double* powers) {
    auto y = carrier_wipeoff(samples, p_count, f, sample_rate_hz);
    if (!y) return std::unexpected(y.error());
    return code_phase_powers(*y, replica, powers);
}

// Runs in two stages, because the noise average leaves out cells around the peak and so needs the
// peak's place first. Expects p_count to be nonzero and no larger than samples.size(); samples
// past p_count are not read.
std::expected<AcquisitionResult, SignalError> do_acquire(const std::vector<IqSample>& samples,
                                                         const std::vector<Chip>& code, std::size_t p_count,
                                                         double samples_per_chip, const AcquisitionOptions& o,
                                                         std::size_t max_kept_powers_bytes) {
    auto grid = doppler_grid(o);
    if (!grid) return std::unexpected(grid.error());
    // The replica has zero phase and no code Doppler, so cell p stands for a code advanced by
    // exactly p samples.
    const std::vector<Chip> rep = sample_code(code, p_count, o.sample_rate_hz, 0.0, 0.0);
    const std::size_t bins = grid->size();
    // Dividing the budget avoids the overflow that bins * p_count * 8 could cause. A budget of
    // 1,000,000 bytes and 21 bins, with 8-byte doubles, allows 125,000 / 21 = 5952 cells per bin.
    const bool keep = p_count <= max_kept_powers_bytes / sizeof(double) / bins;
    std::vector<double> kept(keep ? bins * p_count : 0);
    std::vector<double> scratch(keep ? 0 : p_count);

    // Powers are sums of squares and cannot be negative, so -1 guarantees that the first cell is
    // taken, even when all are zero.
    double best = -1.0;
    std::size_t best_bin = 0;
    std::size_t best_p = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        double* powers = keep ? kept.data() + b * p_count : scratch.data();
        auto ok = bin_powers(samples, p_count, (*grid)[b], o.sample_rate_hz, rep, powers);
        if (!ok) return std::unexpected(ok.error());
        for (std::size_t p = 0; p < p_count; ++p) {
            // The strict comparison keeps the first of equal peaks: the lowest bin, then the
            // lowest code phase.
            if (powers[p] > best) {
                best = powers[p];
                best_bin = b;
                best_p = p;
            }
        }
    }
    const double f_star = (*grid)[best_bin];

    double noise_sum = 0.0;
    std::size_t noise_count = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        double* powers = keep ? kept.data() + b * p_count : scratch.data();
        if (!keep) {
            // Without kept powers, scratch holds only the last bin searched, so each bin is worked
            // out again. This nearly doubles the time but yields the same values.
            auto ok = bin_powers(samples, p_count, (*grid)[b], o.sample_rate_hz, rep, powers);
            if (!ok) return std::unexpected(ok.error());
        }
        // Bins are matched by frequency, not by index, so a bin whose computed frequency equals
        // the peak's gets the same exclusion.
        const bool peak_bin = (*grid)[b] == f_star;
        for (std::size_t p = 0; p < p_count; ++p) {
            if (peak_bin) {
                const std::size_t d = (p > best_p ? p - best_p : best_p - p) % p_count;
                // Distance is circular, because code phase wraps. With P = 2046 and the peak at 0,
                // cell 2045 has d = 2045 and distance min(2045, 1) = 1, so it is left out along
                // with cells 0 and 1.
                if (std::min(d, p_count - d) <= 1) continue;
            }
            noise_sum += powers[p];
            ++noise_count;
        }
    }

    double metric = 0.0;
    // No noise cells remain when a single bin has three phases or fewer; the metric is then 0
    // instead of 0 / 0.
    if (noise_count == 0) {
        metric = 0.0;
    } else if (noise_sum <= 0.0) {
        // With zero noise the ratio would be infinite, so a nonzero peak gets a large finite
        // figure and an all-zero search gets 0.
        metric = best > 0.0 ? 1e12 : 0.0;
    } else {
        // Ratio of peak power to mean noise power, on a linear scale: a peak of 900 over a mean of
        // 30 gives 30.
        metric = best / (noise_sum / static_cast<double>(noise_count));
    }

    AcquisitionResult result;
    // The grid is moved out only now, after its last use; f_star was copied earlier and stays
    // valid.
    result.grid.doppler_hz = std::move(*grid);
    result.grid.code_phase_bins = p_count;
    result.grid.doppler_step_hz = o.doppler_step_hz;
    result.grid.samples_per_chip = samples_per_chip;
    // Converts samples to chips: cell 100 at two samples per chip is 50 chips. The sign matches
    // code_phase_chips in sample_code, where a larger phase also advances the code.
    result.code_phase_chips = static_cast<double>(best_p) / samples_per_chip;
    result.doppler_hz = f_star;
    result.metric = metric;
    result.peak_metric = metric;
    result.peak_power = best;
    return result;
}

// NaN and infinities are reported as not finite, so the second message is left for zero and
// negative times.
std::expected<void, SignalError> check_integration_time(double t) {
    if (!finite(t)) return std::unexpected(SignalError::invalid("integration_time_s", "not finite"));
    if (!(t > 0.0)) return std::unexpected(SignalError::invalid("integration_time_s", "not positive"));
    return {};
}

// x = pi f T, or 0 for the exact no-loss case; errors as the loss functions share them.
std::expected<double, SignalError> loss_argument(double freq_error_hz, double integration_time_s) {
    if (!finite(freq_error_hz)) return std::unexpected(SignalError::invalid("freq_error_hz", "not finite"));
    auto t = check_integration_time(integration_time_s);
    if (!t) return std::unexpected(t.error());
    const double x = (freq_error_hz * pi) * integration_time_s;
    // Two finite inputs can still overflow when multiplied.
    if (!finite(x)) return std::unexpected(SignalError::invalid("coherent_loss", "not finite"));
    return x;
}

// Needs a nonzero x, since 0 / 0 would be NaN; both callers return the no-loss value for x = 0
// beforehand.
std::expected<double, SignalError> sinc_squared(double x) {
    const double ratio = m::sin(x) / x;
    const double l = ratio * ratio;
    if (!finite(l)) return std::unexpected(SignalError::invalid("coherent_loss", "not finite"));
    return l;
}

}  // namespace

// Gives the same value as entry lag mod n of all_lags, by direct summation of one lag. Negative
// lags count back from the end: with n = 1023, lag -1 is lag 1022.
std::expected<std::int32_t, SignalError> correlation_at(const std::vector<Chip>& a, const std::vector<Chip>& b,
                                                        std::int64_t lag) {
    if (a.size() != b.size()) return std::unexpected(SignalError::invalid("code_lengths", "length mismatch"));
    const std::size_t n = a.size();
    // Two empty codes correlate to 0; leaving here also keeps n - 1 and the modulo below from
    // working with zero.
    if (n == 0) return 0;
    const auto n_minus_one = static_cast<std::int64_t>(n - 1);
    // Refuses lags so large that i + lag would pass the 64-bit limit for the last index i. The
    // test subtracts from the maximum so that it cannot overflow itself.
    if (lag >= 1 && lag > std::numeric_limits<std::int64_t>::max() - n_minus_one)
        return std::unexpected(SignalError::invalid("lag", "out of range"));
    std::int64_t r = lag % static_cast<std::int64_t>(n);
    if (r < 0) r += static_cast<std::int64_t>(n);
    interrupt::Paced paced(kProductsPerPoll);
    return wrapped(circular_sum(a, b, static_cast<std::size_t>(r), paced));
}

// Entry 0 is the sum of squared chips, which for chips of +1 and -1 equals the code length.
std::vector<std::int32_t> autocorrelation(const std::vector<Chip>& code) { return all_lags(code, code); }

// The order of arguments matters: b is the code that gets shifted, so swapping them turns lag l
// into lag n - l.
std::expected<std::vector<std::int32_t>, SignalError> cross_correlation(const std::vector<Chip>& a,
                                                                        const std::vector<Chip>& b) {
    if (a.size() != b.size()) return std::unexpected(SignalError::invalid("code_lengths", "length mismatch"));
    return all_lags(a, b);
}

std::expected<std::pair<double, double>, SignalError> correlate_against(const std::vector<IqSample>& samples,
                                                                        const std::vector<Chip>& code,
                                                                        double sample_rate_hz, double doppler_hz) {
    if (samples.empty()) return std::unexpected(SignalError::empty());
    if (!samples_finite(samples)) return std::unexpected(SignalError::invalid("samples", "not finite"));
    if (code.empty()) return std::unexpected(SignalError::invalid("code", "empty"));
    if (!finite(sample_rate_hz)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not finite"));
    if (!(sample_rate_hz > 0.0)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not positive"));
    if (!finite(doppler_hz)) return std::unexpected(SignalError::invalid("doppler_hz", "not finite"));
    const double w = (doppler_hz * two_pi) / sample_rate_hz;
    // The shorter sequence sets the length, and what the longer one has beyond it is ignored.
    const std::size_t n = std::min(samples.size(), code.size());
    double i_sum = 0.0;
    double q_sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double phi = w * static_cast<double>(k);
        const double c = m::cos(phi);
        const double s = m::sin(phi);
        const double chip = code[k];
        const double ci = c * samples[k].i;
        const double sq = s * samples[k].q;
        const double cq = c * samples[k].q;
        const double si = s * samples[k].i;
        // Same rotation as in carrier_wipeoff, with the chip's sign then cancelling the code
        // modulation.
        const double ti = (ci + sq) * chip;
        const double tq = (cq - si) * chip;
        i_sum += ti;
        q_sum += tq;
    }
    if (!finite(i_sum)) return std::unexpected(SignalError::invalid("correlation_i", "not finite"));
    if (!finite(q_sum)) return std::unexpected(SignalError::invalid("correlation_q", "not finite"));
    return std::pair{i_sum, q_sum};
}

// Correlates over all the samples, however many code periods they cover, against a replica at the
// given phase and Doppler. The sums grow with length: N matching samples of amplitude 1 at zero
// carrier phase give I = N and power N squared.
std::expected<CorrelationResult, SignalError> correlate(const std::vector<IqSample>& samples, std::int64_t prn,
                                                        const CorrelateOptions& o) {
    if (samples.empty()) return std::unexpected(SignalError::empty());
    if (!samples_finite(samples)) return std::unexpected(SignalError::invalid("samples", "not finite"));
    if (!finite(o.sample_rate_hz)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not finite"));
    if (!(o.sample_rate_hz > 0.0)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not positive"));
    if (!finite(o.doppler_hz)) return std::unexpected(SignalError::invalid("doppler_hz", "not finite"));
    if (!finite(o.code_phase_chips)) return std::unexpected(SignalError::invalid("code_phase_chips", "not finite"));
    if (!finite(o.code_doppler_hz)) return std::unexpected(SignalError::invalid("code_doppler_hz", "not finite"));
    // The options were checked above because sample_code does not check them; the PRN is checked
    // here by ca_code.
    auto code = ca_code(prn);
    if (!code) return std::unexpected(code.error());
    const auto rep = sample_code(*code, samples.size(), o.sample_rate_hz, o.code_phase_chips, o.code_doppler_hz);
    auto iq = correlate_against(samples, rep, o.sample_rate_hz, o.doppler_hz);
    if (!iq) return std::unexpected(iq.error());
    const double ii = iq->first * iq->first;
    const double qq = iq->second * iq->second;
    const double power = ii + qq;
    // The squares can overflow although correlate_against has already found both sums finite.
    if (!finite(power)) return std::unexpected(SignalError::invalid("correlation_power", "not finite"));
    return CorrelationResult{iq->first, iq->second, power};
}

std::expected<AcquisitionResult, SignalError> acquire(const std::vector<IqSample>& samples, std::int64_t prn,
                                                      const AcquisitionOptions& o) {
    return detail::acquire_within(samples, prn, o, default_kept_powers_bytes);
}

// Validates the request and derives the search size before do_acquire runs. The byte limit decides
// only whether cell powers are kept or computed twice; it does not change the result.
std::expected<AcquisitionResult, SignalError> detail::acquire_within(const std::vector<IqSample>& samples,
                                                                     std::int64_t prn, const AcquisitionOptions& o,
                                                                     std::size_t max_kept_powers_bytes) {
    if (samples.empty()) return std::unexpected(SignalError::empty());
    if (!samples_finite(samples)) return std::unexpected(SignalError::invalid("samples", "not finite"));
    if (!finite(o.sample_rate_hz)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not finite"));
    if (!(o.sample_rate_hz > 0.0)) return std::unexpected(SignalError::invalid("sample_rate_hz", "not positive"));
    if (!finite(o.doppler_min_hz)) return std::unexpected(SignalError::invalid("doppler_min_hz", "not finite"));
    if (!finite(o.doppler_max_hz)) return std::unexpected(SignalError::invalid("doppler_max_hz", "not finite"));
    if (!finite(o.doppler_step_hz)) return std::unexpected(SignalError::invalid("doppler_step_hz", "not finite"));
    if (!(o.doppler_step_hz > 0.0)) return std::unexpected(SignalError::invalid("doppler_step_hz", "not positive"));
    // Equal limits are accepted and give a search with one Doppler bin.
    if (o.doppler_min_hz > o.doppler_max_hz)
        return std::unexpected(SignalError::invalid("doppler_max_hz", "out of range"));
    const double samples_per_chip = o.sample_rate_hz / 1023000.0;
    // Number of samples in one 1023-chip period: 2.046 MHz gives 2 samples per chip and 2046
    // cells. A rate as low as 400 Hz gives 0.4, which rounds to 0 and is refused.
    const std::size_t p_count = round_count(samples_per_chip * 1023.0);
    if (p_count == 0) return std::unexpected(SignalError::invalid("sample_rate_hz", "out of range"));
    if (samples.size() < p_count) return std::unexpected(SignalError::short_input());
    auto code = ca_code(prn);
    if (!code) return std::unexpected(code.error());
    return do_acquire(samples, *code, p_count, samples_per_chip, o, max_kept_powers_bytes);
}

// Adds the integration gain in decibels: 45 dB-Hz over 1 ms gives 45 - 30 = 15 dB. The time must
// be positive for the logarithm, which is why it is checked first.
std::expected<double, SignalError> snr_post_db(double cn0_dbhz, double integration_time_s) {
    if (!finite(cn0_dbhz)) return std::unexpected(SignalError::invalid("cn0_dbhz", "not finite"));
    auto t = check_integration_time(integration_time_s);
    if (!t) return std::unexpected(t.error());
    const double gain = 10.0 * std::log10(integration_time_s);
    const double snr = cn0_dbhz + gain;
    if (!finite(snr)) return std::unexpected(SignalError::invalid("snr_post_db", "not finite"));
    return snr;
}

// Returns the fraction of power left after integrating with a frequency error, as (sin x / x)
// squared. An error of 500 Hz over 1 ms makes x = pi / 2 and leaves about 0.405.
std::expected<double, SignalError> coherent_loss(double freq_error_hz, double integration_time_s) {
    auto x = loss_argument(freq_error_hz, integration_time_s);
    if (!x) return std::unexpected(x.error());
    // Exact comparison is enough, since sinc_squared breaks down only at zero itself; a product
    // that underflows to zero also counts as no loss.
    if (*x == 0.0) return 1.0;
    return sinc_squared(*x);
}

// The same fraction in decibels, so losses are negative: 0.405 becomes about -3.9 dB.
std::expected<double, SignalError> coherent_loss_db(double freq_error_hz, double integration_time_s) {
    auto x = loss_argument(freq_error_hz, integration_time_s);
    if (!x) return std::unexpected(x.error());
    if (*x == 0.0) return 10.0 * std::log10(1.0);
    auto l = sinc_squared(*x);
    if (!l) return std::unexpected(l.error());
    const double db = 10.0 * std::log10(*l);
    // A fraction of zero has a logarithm of minus infinity, so it is reported as an error, whereas
    // coherent_loss returns the zero itself.
    if (!(*l > 0.0) || !finite(db)) return std::unexpected(SignalError::invalid("coherent_loss_db", "out of range"));
    return db;
}

}  // namespace veldrian_core::signal
