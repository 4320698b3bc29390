#include "ils/ils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "astro/math/lanes.hpp"
#include "astro/math/linear.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/covariance.hpp"

namespace veldrian_core::ils {

namespace {

namespace linear = astro::math::linear;

constexpr int kMaxSearchIterations = 10000;
// Search nodes and reduction steps between polls of the caller's interrupt
// check: a poll costs a few nodes' time, and hundreds of ambiguities take
// the reduction through millions of steps.
constexpr int kNodesPerPoll = 1024;
constexpr std::size_t kReductionStepsPerPoll = 256;
constexpr double kTwoPow63 = 9223372036854775808.0;

// floor(x + 0.5) as a signed 64-bit integer; none outside the range.
std::optional<std::int64_t> round_half_up(double x) {
    const double r = std::floor(x + 0.5);
    if (!(r >= -kTwoPow63 && r < kTwoPow63)) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// The integer rounding of the decorrelating transform; saturates instead of
// overflowing (a multiplier that large is meaningless either way).
double gauss_multiplier(double x) {
    const double r = std::floor(x + 0.5);
    if (r >= kTwoPow63) return static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (r < -kTwoPow63) return static_cast<double>(std::numeric_limits<std::int64_t>::min());
    return static_cast<double>(static_cast<std::int64_t>(r));
}

double sgn(double x) { return x <= 0.0 ? -1.0 : 1.0; }

// S = (C + C^T) * 0.5 of a row-major n x n matrix, entry by entry. The
// inputs are finite by now, and a sum of two finite doubles does not depend
// on their order, so each mirrored pair is summed once.
void symmetrize(std::span<const double> c, std::size_t n, std::vector<double>& s) {
    s.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i * n + i] = (c[i * n + i] + c[i * n + i]) * 0.5;
        for (std::size_t j = i + 1; j < n; ++j) s[i * n + j] = s[j * n + i] = (c[i * n + j] + c[j * n + i]) * 0.5;
    }
}

void symmetrize_in_place(std::vector<double>& c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        c[i * n + i] = (c[i * n + i] + c[i * n + i]) * 0.5;
        for (std::size_t j = i + 1; j < n; ++j) c[i * n + j] = c[j * n + i] = (c[i * n + j] + c[j * n + i]) * 0.5;
    }
}

bool finite_values(std::span<const double> values) {
    return astro::math::lanes::all_finite(values.data(), values.size());
}

// Checks V1 to V3 of a matrix given as rows.
std::expected<void, IlsError> check_ils_shape(std::span<const double> a, const Rows& q) {
    const std::size_t n = a.size();
    if (n == 0) return std::unexpected(IlsError::invalid_dimensions(0, 0));
    if (q.size() != n) return std::unexpected(IlsError::invalid_dimensions(n, q.size()));
    for (const auto& row : q) {
        if (row.size() != n) return std::unexpected(IlsError::invalid_dimensions(n, row.size()));
    }
    return {};
}

// Checks V4 to V6 once the shape is right; `q` is n x n row-major.
std::expected<void, IlsError> check_ils_values(std::span<const double> a, std::span<const double> q,
                                           double ratio_threshold, std::vector<double>& work) {
    if (!finite_values(a) || !finite_values(q)) return std::unexpected(IlsError::non_finite());
    auto checked = validate::validate_covariance_psd_flat(q, a.size(), kCovarianceField.data(), work);
    if (!checked) return std::unexpected(invalid_input(checked.error()));
    if (!std::isfinite(ratio_threshold)) {
        return std::unexpected(IlsError::invalid_input(kRatioThresholdField, "not finite"));
    }
    if (ratio_threshold < 0.0) return std::unexpected(IlsError::invalid_input(kRatioThresholdField, "negative"));
    return {};
}

void flatten_rows(const Rows& q, std::vector<double>& out) {
    const std::size_t n = q.size();
    out.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) std::copy(q[i].begin(), q[i].end(), out.begin() + static_cast<std::ptrdiff_t>(i * n));
}

Rows rows_of_flat(const std::vector<double>& flat, std::size_t n) {
    Rows out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].assign(flat.begin() + static_cast<std::ptrdiff_t>(i * n),
                      flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    }
    return out;
}

// `covariance` = symmetrize(q), `inverse` its symmetrised first-tie inverse.
bool metric_flat(std::span<const double> q, std::size_t n, std::vector<double>& covariance,
                 std::vector<double>& inverse, linear::FlatLinearScratch& scratch) {
    symmetrize(q, n, covariance);
    if (!linear::invert_flat_first_tie_into(covariance, n, inverse, scratch)) return false;
    symmetrize_in_place(inverse, n);
    return true;
}

// The scores of step S of two candidates against a row-major n x n weight
// matrix, `d` holding 2 n values of work space. Each score is its own
// running sum in the order of the step; the two are advanced together so
// that their chains of additions overlap.
void quadratic_scores_flat(std::span<const double> a, std::span<const std::int64_t> first,
                           std::span<const std::int64_t> second, const double* w, double* d, double (&score)[2]) {
    const std::size_t n = a.size();
    double* d0 = d;
    double* d1 = d + n;
    for (std::size_t i = 0; i < n; ++i) {
        d0[i] = a[i] - static_cast<double>(first[i]);
        d1[i] = a[i] - static_cast<double>(second[i]);
    }
    double sum0 = 0.0;
    double sum1 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = w + i * n;
        for (std::size_t j = 0; j < n; ++j) {
            sum0 += (d0[i] * row[j]) * d0[j];
            sum1 += (d1[i] * row[j]) * d1[j];
        }
    }
    score[0] = sum0;
    score[1] = sum1;
}

// Candidate order: score ascending (scores that compare neither less nor
// greater tie), then the integer vectors lexicographically.
bool candidate_before(double sa, std::span<const std::int64_t> a, double sb, std::span<const std::int64_t> b) {
    if (sa < sb) return true;
    if (sa > sb) return false;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

template <class Result>
void finish_ratio(Result& r, double ratio_threshold) {
    if (!r.second_best_score) {
        r.ratio = 0.0;
    } else if (r.best_score != 0.0 || std::isnan(r.best_score)) {
        r.ratio = *r.second_best_score / r.best_score;
    } else {
        r.ratio = *r.second_best_score > 0.0 ? std::numeric_limits<double>::max() : 0.0;
    }
    r.fixed_status = r.ratio >= ratio_threshold;
}

// Column-major n x n working matrices of the LAMBDA search, carved from one
// buffer the caller keeps, zeroed for each search.
struct Lambda {
    std::size_t n = 0;
    double* L = nullptr;   // n x n
    double* D = nullptr;   // n
    double* Z = nullptr;   // n x n
    double* A = nullptr;   // n x n, the factorisation's working copy
    double* S = nullptr;   // n x n partial sums of the search
    double* dist = nullptr;
    double* zb = nullptr;
    double* zc = nullptr;
    double* step = nullptr;
    double* zs = nullptr;  // Z^T a
    double* E = nullptr;   // n x 2 candidates

    // Only what may be read before it is written starts at zero: Z (made
    // the identity by the reduction), the last row of S (the partial sums
    // above the top level of the search) and the candidates E (a search cut
    // short may leave one unfilled). L is only read in its lower triangle,
    // which the factorisation fills.
    Lambda(std::size_t size, std::vector<double>& buffer) : n(size) {
        if (buffer.size() < 5 * size * size + 7 * size) buffer.resize(5 * size * size + 7 * size);
        double* p = buffer.data();
        for (double** m : {&L, &Z, &A, &S}) {
            *m = p;
            p += n * n;
        }
        for (double** v : {&D, &dist, &zb, &zc, &step, &zs}) {
            *v = p;
            p += n;
        }
        E = p;
        std::fill_n(Z, n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) S[n - 1 + i * n] = 0.0;
        std::fill_n(E, 2 * n, 0.0);
    }
    double& l(std::size_t i, std::size_t j) { return L[i + j * n]; }
    double& z(std::size_t i, std::size_t j) { return Z[i + j * n]; }
};

// Q = L^T diag(D) L of a row-major q; false on a non-positive pivot.
bool lam_ld(Lambda& w, const double* q) {
    const std::size_t n = w.n;
    double* A = w.A;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) A[i + j * n] = q[j * n + i];
    }
    // Row i of L is strided in column-major storage; the update reads it
    // from a contiguous copy and walks A down its columns. Each entry still
    // takes the same single update per row, so the order changes nothing.
    double* row = w.dist;  // free until the search
    for (std::size_t i = n; i-- > 0;) {
        w.D[i] = A[i + i * n];
        if (w.D[i] <= 0.0) return false;
        const double a = std::sqrt(w.D[i]);
        for (std::size_t j = 0; j <= i; ++j) row[j] = A[i + j * n];
        astro::math::lanes::divide(row, row, a, i + 1);
        for (std::size_t k = 0; k < i; ++k) {
            const double lk = row[k];
            astro::math::lanes::subtract_scaled(A + k * n + k, row + k, lk, i - k);
        }
        astro::math::lanes::divide(row, row, row[i], i + 1);
        for (std::size_t j = 0; j <= i; ++j) w.l(i, j) = row[j];
    }
    return true;
}

void lam_gauss(Lambda& w, std::size_t i, std::size_t j) {
    // Most entries are already reduced; floor(x + 0.5) is 0 exactly when
    // x + 0.5 lies in [0, 1), which spares the rounding.
    const double half_up = w.l(i, j) + 0.5;
    if (half_up >= 0.0 && half_up < 1.0) return;
    const double mu = gauss_multiplier(w.l(i, j));
    if (mu == 0.0) return;
    astro::math::lanes::subtract_scaled(&w.l(i, j), &w.l(i, i), mu, w.n - i);
    astro::math::lanes::subtract_scaled(&w.z(0, j), &w.z(0, i), mu, w.n);
}

void lam_perm(Lambda& w, std::size_t j, double del) {
    const double eta = w.D[j] / del;
    const double lam = (w.l(j + 1, j) * w.D[j + 1]) / del;
    w.D[j] = w.D[j + 1] * eta;
    w.D[j + 1] = del;
    for (std::size_t m = 0; m < j; ++m) {
        const double a0 = w.l(j, m);
        const double a1 = w.l(j + 1, m);
        w.l(j, m) = a1 - a0 * w.l(j + 1, j);
        w.l(j + 1, m) = eta * a0 + lam * a1;
    }
    w.l(j + 1, j) = lam;
    for (std::size_t m = j + 2; m < w.n; ++m) std::swap(w.l(m, j), w.l(m, j + 1));
    astro::math::lanes::swap_ranges(&w.z(0, j), &w.z(0, j + 1), w.n);
}

void lam_reduction(Lambda& w) {
    const std::size_t n = w.n;
    for (std::size_t i = 0; i < n; ++i) w.z(i, i) = 1.0;
    if (n < 2) return;
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(n) - 2;
    std::ptrdiff_t k = j;
    std::size_t steps = 0;
    while (j >= 0) {
        if (++steps % kReductionStepsPerPoll == 0) interrupt::poll();
        const auto ju = static_cast<std::size_t>(j);
        if (j <= k) {
            for (std::size_t i = ju + 1; i < n; ++i) lam_gauss(w, i, ju);
        }
        const double del = w.D[ju] + (w.l(ju + 1, ju) * w.l(ju + 1, ju)) * w.D[ju + 1];
        if (del + 1e-6 < w.D[ju + 1]) {
            lam_perm(w, ju, del);
            k = j;
            j = static_cast<std::ptrdiff_t>(n) - 2;
        } else {
            --j;
        }
    }
}

// The shrinking-ellipsoid search keeping two candidates (columns of E, n x
// 2, with their distances s), ordered by distance.
//
// The search is one chain of dependent steps, each through a floor; where
// the processor has a rounding instruction (SSE4.1) a second copy of the
// loop uses it instead of the baseline's longer exact sequence. Both give
// the exact floor, so the candidates are the same. The cloned loop returns
// a plain flag (false: the iteration limit was reached); clang emits no
// template instantiations a cloned function needs, so std::expected stays
// outside it.
__attribute__((target_clones("sse4.1", "default"))) bool lam_search_loop(Lambda& w, double s[2]) {
    const std::size_t n = w.n;
    double* S = w.S;
    double* dist = w.dist;
    double* zb = w.zb;
    double* zc = w.zc;
    double* step = w.step;
    const double* zs = w.zs;
    double* E = w.E;
    std::size_t k = n - 1;
    dist[k] = 0.0;
    zb[k] = zs[k];
    zc[k] = std::floor(zb[k] + 0.5);
    double y = zb[k] - zc[k];
    step[k] = sgn(y);
    double maxdist = 1e99;
    std::size_t found = 0;
    std::size_t imax = 0;
    int iterations = 0;
    for (;;) {
        if (iterations >= kMaxSearchIterations) return false;
        ++iterations;
        if (iterations % kNodesPerPoll == 0) interrupt::poll();
        const double newdist = dist[k] + y * y / w.D[k];
        if (newdist < maxdist) {
            if (k != 0) {
                --k;
                dist[k] = newdist;
                for (std::size_t i = 0; i <= k; ++i) {
                    S[k + i * n] = S[k + 1 + i * n] + (zc[k + 1] - zb[k + 1]) * w.l(k + 1, i);
                }
                zb[k] = zs[k] + S[k + k * n];
                zc[k] = std::floor(zb[k] + 0.5);
                y = zb[k] - zc[k];
                step[k] = sgn(y);
            } else {
                if (found < 2) {
                    if (found == 0 || newdist > s[imax]) imax = found;
                    for (std::size_t i = 0; i < n; ++i) E[i + found * n] = zc[i];
                    s[found++] = newdist;
                } else {
                    if (newdist < s[imax]) {
                        for (std::size_t i = 0; i < n; ++i) E[i + imax * n] = zc[i];
                        s[imax] = newdist;
                        imax = s[0] < s[1] ? 1 : 0;
                    }
                    maxdist = s[imax];
                }
                zc[0] += step[0];
                y = zb[0] - zc[0];
                step[0] = -step[0] - sgn(step[0]);
            }
        } else {
            if (k == n - 1) break;
            ++k;
            zc[k] += step[k];
            y = zb[k] - zc[k];
            step[k] = -step[k] - sgn(step[k]);
        }
    }
    if (!(s[0] < s[1])) {
        std::swap(s[0], s[1]);
        for (std::size_t i = 0; i < n; ++i) std::swap(E[i], E[i + n]);
    }
    return true;
}

std::expected<void, IlsError> lam_search(Lambda& w, double s[2]) {
    if (!lam_search_loop(w, s)) return std::unexpected(IlsError::search_limit_exceeded());
    return {};
}

// The two best of the points seen so far, in candidate order.
struct TopTwo {
    std::size_t kept = 0;
    double score[2] = {0.0, 0.0};
    std::vector<std::int64_t> point[2];

    void insert(double s, std::span<const std::int64_t> p) {
        // Stable insertion of the newcomer behind every entry it does not
        // strictly precede; the third entry falls off.
        std::size_t at = kept;
        while (at > 0 && candidate_before(s, p, score[at - 1], point[at - 1])) --at;
        if (at >= 2) return;
        if (at == 0 && kept >= 1) {
            score[1] = score[0];
            point[1].swap(point[0]);
        }
        score[at] = s;
        point[at].assign(p.begin(), p.end());
        if (kept < 2) ++kept;
    }
};

}  // namespace

IlsError IlsError::no_candidates(std::uint64_t evaluated) {
    IlsError e = of(IlsErrorKind::NoCandidates);
    e.evaluated = evaluated;
    return e;
}

IlsError IlsError::too_many_candidates(std::uint64_t evaluated, std::uint64_t limit) {
    IlsError e = of(IlsErrorKind::TooManyCandidates);
    e.evaluated = evaluated;
    e.limit = limit;
    return e;
}

IlsError IlsError::invalid_dimensions(std::uint64_t n, std::uint64_t rows) {
    IlsError e = of(IlsErrorKind::InvalidDimensions);
    e.n = n;
    e.rows = rows;
    return e;
}

IlsError IlsError::invalid_input(std::string_view field, std::string_view reason) {
    IlsError e = of(IlsErrorKind::InvalidInput);
    e.field = field;
    e.reason = reason;
    return e;
}

std::string_view IlsError::kind_name() const {
    switch (kind) {
        case IlsErrorKind::Singular: return "singular";
        case IlsErrorKind::NoCandidates: return "no_candidates";
        case IlsErrorKind::TooManyCandidates: return "too_many_candidates";
        case IlsErrorKind::InvalidDimensions: return "invalid_dimensions";
        case IlsErrorKind::NonFinite: return "non_finite";
        case IlsErrorKind::InvalidInput: return "invalid_input";
        case IlsErrorKind::SearchLimitExceeded: return "search_limit_exceeded";
    }
    return "singular";
}

std::string IlsError::message() const {
    switch (kind) {
        case IlsErrorKind::Singular: return "integer least-squares covariance is singular";
        case IlsErrorKind::NoCandidates:
            return "integer least-squares search found no candidates after " + std::to_string(evaluated) +
                   " evaluations";
        case IlsErrorKind::TooManyCandidates:
            return "integer least-squares search evaluated " + std::to_string(evaluated) +
                   " candidates, exceeding limit " + std::to_string(limit);
        case IlsErrorKind::InvalidDimensions:
            return "integer least-squares input dimensions are invalid: " + std::to_string(n) + " ambiguities, " +
                   std::to_string(rows) + " covariance rows";
        case IlsErrorKind::NonFinite: return "integer least-squares inputs contain NaN or infinity";
        case IlsErrorKind::InvalidInput:
            return "invalid integer least-squares input " + std::string(field) + ": " + std::string(reason);
        case IlsErrorKind::SearchLimitExceeded: return "integer least-squares search did not converge";
    }
    return {};
}

IlsError invalid_input(const validate::FieldError& error) {
    return IlsError::invalid_input(error.field_name(), error.reason_phrase());
}

std::expected<void, IlsError> validate_covariance_geometry(const Rows& covariance, std::size_t n) {
    (void)n;  // the rows are already known to be n x n
    auto checked = validate::validate_covariance_psd_rows(covariance, kCovarianceField.data());
    if (!checked) return std::unexpected(invalid_input(checked.error()));
    return {};
}

double quadratic_score(std::span<const double> a, std::span<const std::int64_t> candidate, const Rows& w) {
    const std::size_t n = a.size();
    double d_stack[16];
    std::vector<double> d_heap;
    double* d = d_stack;
    if (n > 16) {
        d_heap.resize(n);
        d = d_heap.data();
    }
    for (std::size_t i = 0; i < n; ++i) d[i] = a[i] - static_cast<double>(candidate[i]);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = w[i];
        for (std::size_t j = 0; j < n; ++j) sum += (d[i] * row[j]) * d[j];
    }
    return sum;
}

namespace {

// L1 to L9 after the checks, on a row-major n x n covariance.
std::expected<void, IlsError> lambda_search_flat(std::span<const double> a, std::span<const double> q,
                                                 double ratio_threshold, FlatIlsResult& r, LambdaScratch& scratch) {
    const std::size_t n = a.size();
    for (double v : a) {
        if (!round_half_up(v)) return std::unexpected(IlsError::invalid_input(kFloatCyclesField, kOutsideRange));
    }
    if (!metric_flat(q, n, r.covariance, r.covariance_inverse, scratch.linear)) {
        return std::unexpected(IlsError::singular());
    }

    Lambda w(n, scratch.work);
    if (!lam_ld(w, r.covariance.data())) return std::unexpected(IlsError::singular());
    lam_reduction(w);
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0.0;
        for (std::size_t l = 0; l < n; ++l) sum += w.z(l, k) * a[l];
        w.zs[k] = sum;
    }
    double s[2] = {0.0, 0.0};
    if (auto searched = lam_search(w, s); !searched) return std::unexpected(searched.error());

    // Back-transform: Z^T f = e for each candidate column, one factorisation
    // for both (the same bits as a solve per column). Z^T in row-major order
    // is Z's column-major storage.
    std::vector<double>& columns = scratch.columns;
    std::vector<double>& f = scratch.solved;
    columns.resize(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        columns[i * 2] = w.E[i];
        columns[i * 2 + 1] = w.E[i + n];
    }
    if (!linear::solve_matrix_flat_first_tie_into(std::span<const double>(w.Z, n * n), n, columns, 2, f,
                                                  scratch.linear)) {
        return std::unexpected(IlsError::singular());
    }
    scratch.candidates.resize(2 * n);
    const std::span<std::int64_t> cand[2] = {std::span(scratch.candidates).first(n),
                                             std::span(scratch.candidates).subspan(n)};
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            auto rounded = round_half_up(f[i * 2 + c]);
            if (!rounded) return std::unexpected(IlsError::invalid_input(kFloatCyclesField, kOutsideRange));
            cand[c][i] = *rounded;
        }
    }
    scratch.differences.resize(2 * n);
    double score[2];
    quadratic_scores_flat(a, cand[0], cand[1], r.covariance_inverse.data(), scratch.differences.data(), score);
    const std::size_t first = candidate_before(score[1], cand[1], score[0], cand[0]) ? 1 : 0;

    r.fixed.assign(cand[first].begin(), cand[first].end());
    r.best_score = score[first];
    r.second_best_score = score[1 - first];
    r.candidates_evaluated = 2;
    finish_ratio(r, ratio_threshold);
    return {};
}

}  // namespace

std::expected<FlatIlsResult, IlsError> lambda_ils_search_flat(std::span<const double> a, std::span<const double> q,
                                                              std::size_t rows, double ratio_threshold,
                                                              LambdaScratch& scratch) {
    const std::size_t n = a.size();
    if (n == 0) return std::unexpected(IlsError::invalid_dimensions(0, 0));
    if (rows != n) return std::unexpected(IlsError::invalid_dimensions(n, rows));
    if (q.size() != rows * rows) return std::unexpected(IlsError::invalid_dimensions(n, rows));
    if (auto checked = check_ils_values(a, q, ratio_threshold, scratch.psd); !checked) {
        return std::unexpected(checked.error());
    }
    FlatIlsResult r;
    if (auto searched = lambda_search_flat(a, q, ratio_threshold, r, scratch); !searched) {
        return std::unexpected(searched.error());
    }
    return r;
}

std::expected<IlsResult, IlsError> lambda_ils_search(std::span<const double> a, const Rows& q,
                                                     double ratio_threshold) {
    if (auto shape = check_ils_shape(a, q); !shape) return std::unexpected(shape.error());
    LambdaScratch scratch;
    std::vector<double> flat;
    flatten_rows(q, flat);
    auto found = lambda_ils_search_flat(a, flat, q.size(), ratio_threshold, scratch);
    if (!found) return std::unexpected(found.error());
    const std::size_t n = a.size();
    IlsResult r;
    r.fixed = std::move(found->fixed);
    r.ratio = found->ratio;
    r.best_score = found->best_score;
    r.second_best_score = found->second_best_score;
    r.covariance = rows_of_flat(found->covariance, n);
    r.covariance_inverse = rows_of_flat(found->covariance_inverse, n);
    r.fixed_status = found->fixed_status;
    r.candidates_evaluated = found->candidates_evaluated;
    return r;
}

std::expected<IlsResult, IlsError> bounded_ils_search(std::span<const double> a, const Rows& q,
                                                      std::int64_t radius, std::uint64_t candidate_limit,
                                                      double ratio_threshold) {
    if (auto shape = check_ils_shape(a, q); !shape) return std::unexpected(shape.error());
    std::vector<double> flat;
    flatten_rows(q, flat);
    std::vector<double> work;
    if (auto checked = check_ils_values(a, flat, ratio_threshold, work); !checked) return std::unexpected(checked.error());
    const std::size_t n = a.size();
    std::vector<double> covariance, inverse;
    linear::FlatLinearScratch linear_scratch;
    if (!metric_flat(flat, n, covariance, inverse, linear_scratch)) return std::unexpected(IlsError::singular());
    Rows weights = rows_of_flat(inverse, n);

    // The box size, refused before anything is enumerated.
    constexpr std::uint64_t kOverflow = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t kRadiusOverflow = std::int64_t{1} << 62;
    if (radius >= kRadiusOverflow) return std::unexpected(IlsError::too_many_candidates(kOverflow, candidate_limit));
    const std::uint64_t per_axis = radius < 0 ? 0 : 2 * static_cast<std::uint64_t>(radius) + 1;
    std::uint64_t product = 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (__builtin_mul_overflow(product, per_axis, &product)) {
            return std::unexpected(IlsError::too_many_candidates(kOverflow, candidate_limit));
        }
        if (product > candidate_limit) return std::unexpected(IlsError::too_many_candidates(product, candidate_limit));
    }

    std::vector<IntegersNear> axes;
    axes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto axis = IntegersNear::make(a[i], radius);
        if (!axis) return std::unexpected(IlsError::invalid_input(kFloatCyclesField, kOutsideRange));
        axes.push_back(*axis);
    }

    // Depth-first, axis 0 outermost.
    std::uint64_t evaluated = 0;
    TopTwo top;
    std::vector<std::int64_t> point(n);
    std::size_t depth = 0;
    bool exhausted = false;
    while (!exhausted) {
        if (axes[depth].next(point[depth])) {
            if (depth + 1 < n) {
                ++depth;
                axes[depth].reset();
                continue;
            }
            ++evaluated;
            if (evaluated % kNodesPerPoll == 0) interrupt::poll();
            if (evaluated > candidate_limit) {
                return std::unexpected(IlsError::too_many_candidates(evaluated, candidate_limit));
            }
            top.insert(quadratic_score(a, point, weights), point);
        } else if (depth == 0) {
            exhausted = true;
        } else {
            --depth;
        }
    }
    if (top.kept == 0) return std::unexpected(IlsError::no_candidates(evaluated));

    IlsResult r;
    r.fixed = std::move(top.point[0]);
    r.best_score = top.score[0];
    if (top.kept == 2) r.second_best_score = top.score[1];
    r.covariance = rows_of_flat(covariance, n);
    r.covariance_inverse = std::move(weights);
    r.candidates_evaluated = evaluated;
    finish_ratio(r, ratio_threshold);
    return r;
}

// ---- IntegersNear ----------------------------------------------------------

std::optional<IntegersNear> IntegersNear::make(double x, std::int64_t radius) {
    IntegersNear g;
    g.x_ = x;
    if (radius < 0) return g;
    const double c = std::round(x);
    if (!(c >= -kTwoPow63 && c < kTwoPow63)) return std::nullopt;
    g.c_ = static_cast<std::int64_t>(c);
    if (__builtin_sub_overflow(g.c_, radius, &g.lo_) || __builtin_add_overflow(g.c_, radius, &g.hi_)) {
        return std::nullopt;
    }
    g.empty_ = false;
    g.reset();
    return g;
}

double IntegersNear::distance(std::int64_t k) const { return std::fabs(static_cast<double>(k) - x_); }

std::int64_t IntegersNear::run_start(std::int64_t top) const {
    // Distances grow (weakly) downwards from c, so a run of equal distances
    // is contiguous; it is long only where doubles are coarser than 1.
    const double d = distance(top);
    std::int64_t k = top;
    while (k > lo_ && distance(k - 1) == d) --k;
    return k;
}

void IntegersNear::reset() {
    if (empty_) {
        up_done_ = down_done_ = true;
        return;
    }
    up_done_ = c_ == hi_;
    if (!up_done_) up_ = c_ + 1;
    down_done_ = false;
    run_hi_ = c_;
    run_lo_ = run_start(c_);
    run_at_ = run_lo_;
}

bool IntegersNear::next(std::int64_t& out) {
    if (down_done_ && up_done_) return false;
    // Downward integers are all smaller than upward ones, so an equal
    // distance gives the downward one first.
    const bool take_down = !down_done_ && (up_done_ || !(distance(up_) < distance(run_at_)));
    if (!take_down) {
        out = up_;
        if (up_ == hi_) {
            up_done_ = true;
        } else {
            ++up_;
        }
        return true;
    }
    out = run_at_;
    if (run_at_ < run_hi_) {
        ++run_at_;
    } else if (run_lo_ == lo_) {
        down_done_ = true;
    } else {
        run_hi_ = run_lo_ - 1;
        run_lo_ = run_start(run_hi_);
        run_at_ = run_lo_;
    }
    return true;
}

double bootstrap_success_rate(const Rows& covariance) {
    const std::size_t n = covariance.size();
    std::vector<double> flat;
    flat.reserve(n * n);
    for (const auto& row : covariance) {
        if (row.size() != n) return 0.0;
        flat.insert(flat.end(), row.begin(), row.end());
    }
    return bootstrap_success_rate_flat(flat, n);
}

double bootstrap_success_rate_flat(std::span<const double> covariance, std::size_t n) {
    if (n == 0) return 1.0;
    if (covariance.size() != n * n) return 0.0;
    for (double v : covariance) {
        if (!std::isfinite(v)) return 0.0;
    }
    std::vector<double> buffer;
    Lambda w(n, buffer);
    if (!lam_ld(w, covariance.data())) return 0.0;
    lam_reduction(w);
    double rate = 1.0;
    for (std::size_t i = 0; i < n; ++i) rate *= std::erf(1.0 / (2.0 * std::sqrt(2.0 * w.D[i])));
    return rate;
}

}  // namespace veldrian_core::ils
