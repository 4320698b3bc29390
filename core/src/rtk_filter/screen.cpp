#include "rtk_filter/screen.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "algorithm/subsets.hpp"
#include "quality/chi_square.hpp"
#include "rtk_filter/fix_validation.hpp"
#include "rtk_filter/piece_scale.hpp"

namespace veldrian_core::rtk_filter::screen {

namespace {

struct Hypothesis {
    const rows::DdRowScratch* row = nullptr;  // the non-reference row, or a row of the reference's block
    bool is_reference = false;
    double numerator = 0.0;  // c^T W v
    double variance = 0.0;   // c^T W Q_v W c
    // c and W c over the rows of the hypothesis's block, by row index, and
    // H^T W c: ranges of the scratch's flat arrays.
    std::size_t direction_begin = 0, direction_end = 0, weighted_begin = 0, weighted_end = 0, design_begin = 0;
    double ratio = 0.0;  // the statistic over its critical value
    double size = 0.0;
    double size_sigma = 0.0;
    double own = 0.0;  // the weight of its own row alone (none for a reference)
    double drift = 0.0;  // the share of `variance` the baseline's process noise makes
    bool slip = false;
    bool testable = false;
};

// The hypotheses the joint tests choose among.
constexpr std::size_t kPool = 10;
// The best sets of each size that are tested in full.
constexpr std::size_t kTried = 3;
// Two sets whose removal leaves squared residuals (over the arc's variance)
// closer than a phase test's critical value squared fit the data alike.
constexpr double kIndistinct = kPhaseNormalCritical * kPhaseNormalCritical;
// A slip judged against held integers is whole when its size lies within
// this many cycles of a whole number, or within kWholeJumpSigmas of its
// standard deviation when that is wider; a size known no better than
// kWholeSlipSpread cycles says nothing either way.
constexpr double kWholeSlipTolerance = 0.1;
constexpr double kWholeSlipSpread = 0.1;
// The squared statistic, against the arc's variance, of an error that is
// removed on its own before any other is judged.
constexpr double kGross = 1e6;
// No epoch before this one: the stated sigmas are all the arc knows of the
// noise, and the epoch is judged against them as known, as a long history
// would judge it, unless its own residuals show more noise. Its few degrees
// of freedom alone would let a code fifteen sigmas off pass, and carry its
// error into every ambiguity it starts. The phases know no more at the
// first epoch that repeats them: the epochs before spent each phase on its
// own ambiguity, and only the codes' noise is known. What this epoch's
// phases leave is, in effect, their change since then, which the
// multipath and the atmosphere hardly move in seconds; judged by their own
// few degrees of freedom instead (a Student's t at four), half a cycle on a
// satellite at 40 degrees, ten sigmas out, passed as noise and the float it
// bent fixed 0.85 m off.
bool stated_known(const Yardstick& yardstick, int kind) {
    if (!yardstick.stated_known_when_new) return false;
    const auto& history = yardstick.history;
    // (That first epoch leaves the phases a redundancy of rounding only.)
    return kind == 1 ? history.phase_redundancy < 0.5 : history.code_redundancy + history.phase_redundancy == 0.0;
}

// The chance the check of the stated sigmas gives right ones of failing.
// Failing right sigmas only costs a first epoch's tests their power, the
// epoch judged by its own residuals; passing wrong ones names good
// observations, so the check is a lenient one.
constexpr double kStatedCheck = 0.05;

// Judged by its own residuals alone, an epoch's test is Student's t at the
// epoch's few degrees of freedom, and at the tests' rates the t's quantile
// runs far out: at nine, a code 20 m off on the M8P pair stands 6.3 of its
// sigmas out against a quantile of 6.6. Kept, such a code holds the float
// off for a dozen epochs and more; a good code named instead costs its one
// epoch. So these tests are read at rates ten times the others'.
constexpr double kUnheldFalseAlarm[2] = {10.0 * kCodeFalseAlarm, 10.0 * kPhaseFalseAlarm};

// Student's t lies above the normal at every dof: a statistic below the
// normal's quantile passes without the t's, which costs a root search.
constexpr double kNormalCritical[2] = {kCodeNormalCritical, kPhaseNormalCritical};

int kind_of(const Hypothesis& hyp) { return hyp.row->phase ? 1 : 0; }

// c_a^T W c_b, over the rows both blocks share.
double weighted_product(const Hypothesis& a, const Hypothesis& b, const ScreenScratch& s) {
    double shared = 0.0;
    for (std::size_t k = a.weighted_begin; k < a.weighted_end; ++k) {
        const auto& [row, value] = s.entries[k];
        for (std::size_t l = b.direction_begin; l < b.direction_end; ++l) {
            const auto& [other, c] = s.entries[l];
            if (other == row) shared += value * c;
        }
    }
    return shared;
}

// The correlation of two hypotheses' statistics: c_a^T W Q_v W c_b over
// both standard deviations, with Q_v = R - H P H^T.
double correlation(const Hypothesis& a, const Hypothesis& b, std::span<const double> covariance, std::size_t n,
                   const ScreenScratch& s) {
    const double shared = weighted_product(a, b, s);
    const double* ga = s.designs.data() + a.design_begin;
    const double* gb = s.designs.data() + b.design_begin;
    double projected = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ga[i] == 0.0) continue;
        double row = 0.0;
        for (std::size_t j = 0; j < n; ++j) row += covariance[i * n + j] * gb[j];
        projected += ga[i] * row;
    }
    return (shared - projected) / std::sqrt(a.variance * b.variance);
}

// A block's sums with u = D^-1 1: 1^T u, u^T v and v^T D^-1 v, and with
// the reference's weight 1/c the total 1/c + 1^T u its weight divides by.
struct BlockSums {
    double ones = 0.0, uv = 0.0, vv = 0.0, inverse_c = 0.0, total = 0.0;
    double chi_square() const { return vv - uv * uv / total; }
};
BlockSums block_sums(std::span<const rows::DdRowScratch> rows, const rows::DdRowScratch& first,
                     std::span<const std::size_t> members, std::span<const double> v) {
    BlockSums sums;
    for (const std::size_t j : members) {
        const double u = 1.0 / rows[j].variance_m2;
        sums.ones += u;
        sums.uv += u * v[j];
        sums.vv += u * v[j] * v[j];
    }
    const double c = first.reference_variance_m2;
    sums.inverse_c = c > 0.0 ? 1.0 / c : 0.0;
    sums.total = sums.inverse_c + sums.ones;
    return sums;
}

// The per-kind squared residuals of a residual vector, block by block.
void block_chi_squares(std::span<const rows::DdRowScratch> rows, std::span<const double> v, ScreenScratch& s,
                       double (&chi)[2]) {
    chi[0] = chi[1] = 0.0;
    fix_validation::for_each_dd_block(rows, s.done, s.members, [&](const rows::DdRowScratch& first,
                                                                   std::span<const std::size_t> members) {
        if (members.empty()) return;
        chi[first.phase ? 1 : 0] += block_sums(rows, first, members, v).chi_square();
    });
}

// A factor for one statistic: the observations' share of its variance
// scaled as the residuals show them, the motion's at no less than stated.
double own_factor(double factor, double drift, double variance) {
    const double share = variance > 0.0 ? std::clamp(drift / variance, 0.0, 1.0) : 0.0;
    return factor + std::max(0.0, 1.0 - factor) * share;
}

Suspect suspect_of(const Hypothesis& hyp) {
    Suspect suspect;
    suspect.satellite = hyp.is_reference ? hyp.row->reference_satellite_id : hyp.row->satellite_id;
    suspect.reference = hyp.row->reference_satellite_id;
    suspect.phase = hyp.row->phase;
    suspect.slip = hyp.slip;
    suspect.is_reference = hyp.is_reference;
    suspect.statistic = hyp.ratio;
    suspect.size_m = hyp.size;
    suspect.size_sigma_m = hyp.size_sigma;
    return suspect;
}

// The same observation is named already.
bool named(std::span<const Suspect> suspects, const Suspect& suspect) {
    return std::any_of(suspects.begin(), suspects.end(), [&](const Suspect& other) {
        return other.phase == suspect.phase && other.satellite == suspect.satellite &&
               other.is_reference == suspect.is_reference;
    });
}

// A set of pooled hypotheses (positions in the pool) removed together: its
// sizes, and whether the epoch passes without it.
struct Joint {
    std::array<std::size_t, kMostAtOnce> members{};
    std::size_t count = 0;
    std::array<double, kMostAtOnce * kMostAtOnce> inverse{};  // of the members' covariance
    std::array<double, kMostAtOnce> size{};
    double chi[2] = {0.0, 0.0};
    double score = 0.0;
};

// The set's members but one (`skip`; kMostAtOnce keeps them all) and the
// inverse of their covariance, from the whole set's.
struct Kept {
    std::array<std::size_t, kMostAtOnce> members{};  // positions in the pool
    std::size_t count = 0;
    std::array<double, kMostAtOnce * kMostAtOnce> inverse{};
};
Kept keep(const Joint& joint, std::size_t skip) {
    Kept kept;
    for (std::size_t a = 0; a < joint.count; ++a) {
        if (a != skip) kept.members[kept.count++] = joint.members[a];
    }
    if (skip == kMostAtOnce) {
        kept.inverse = joint.inverse;
        return kept;
    }
    const std::size_t K = joint.count;
    const double d = joint.inverse[skip * K + skip];
    std::size_t ra = 0;
    for (std::size_t a = 0; a < K; ++a) {
        if (a == skip) continue;
        std::size_t rb = 0;
        for (std::size_t b = 0; b < K; ++b) {
            if (b == skip) continue;
            kept.inverse[ra * kept.count + rb] =
                joint.inverse[a * K + b] - joint.inverse[a * K + skip] * joint.inverse[skip * K + b] / d;
            ++rb;
        }
        ++ra;
    }
    return kept;
}

// Gauss-Jordan on at most three unknowns: the inverse of the k x k `m`,
// none when a pivot is not positive.
bool invert(std::array<double, kMostAtOnce * kMostAtOnce> m, std::size_t k,
            std::array<double, kMostAtOnce * kMostAtOnce>& inv) {
    inv = {};
    for (std::size_t a = 0; a < k; ++a) inv[a * k + a] = 1.0;
    for (std::size_t c = 0; c < k; ++c) {
        const double pivot = m[c * k + c];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
        for (std::size_t j = 0; j < k; ++j) {
            m[c * k + j] /= pivot;
            inv[c * k + j] /= pivot;
        }
        for (std::size_t r = 0; r < k; ++r) {
            if (r == c) continue;
            const double f = m[r * k + c];
            for (std::size_t j = 0; j < k; ++j) {
                m[r * k + j] -= f * m[c * k + j];
                inv[r * k + j] -= f * inv[c * k + j];
            }
        }
    }
    return true;
}

// One call's screen: the epoch's hypotheses, the yardsticks the arc and the
// epoch give them, and the screening being built.
class EpochScreen {
public:
    EpochScreen(std::span<const rows::DdRowScratch> rows, std::span<const double> x,
                std::span<const double> covariance, const Yardstick& yardstick,
                const std::map<AmbiguityId, double>& wavelengths_m, ScreenScratch& scratch)
        : rows_(rows), x_(x), covariance_(covariance), yardstick_(yardstick), wavelengths_m_(wavelengths_m),
          s_(scratch), n_(rows.front().design.size()) {}

    void hypothesise(std::span<const double> x_rows);
    void weigh_against_arc();
    const Hypothesis* test_each();
    bool passes_whole() const;
    void find_blind();
    void choose_pool();
    bool take_gross();
    void pool_products();
    bool explain();
    void leave_unexplained();
    Screening out;

private:
    void hypothesise_block(const rows::DdRowScratch& first, std::span<const std::size_t> members);
    double weighed(const Hypothesis& hyp) const;
    double critical_of(int kind);
    double cycle_of(const Hypothesis& hyp) const;
    bool slipped(const Hypothesis& hyp, double size) const;
    double history_factor_of(const Hypothesis& hyp) const;
    double motion_factor(int kind, double redundancy) const;
    std::size_t index_of(const Hypothesis& hyp) const;
    double weight(std::size_t i) const;
    std::optional<double> w_test(const Hypothesis& hyp, double u, double var, double chi, bool counted, double dof,
                                 double& size, double& size_sigma);
    bool overall_passes(int kind, double value, double dof) const;
    template <class Correlated>
    void with_companions(const Hypothesis& member, const Correlated& correlated, Suspect suspect);
    void single(const Hypothesis& hyp);
    bool solve(Joint& joint);
    double conditioned(const Kept& kept, std::size_t i, std::size_t with) const;
    double conditional(const Kept& kept, const double (&chi)[2], std::size_t i, bool counted, double& size,
                       double& size_sigma);
    double alone(const Joint& joint, std::size_t a, double& size, double& size_sigma);
    bool is_member(const Joint& joint, std::size_t i) const;
    bool slipped_whole(const Joint& joint);
    bool accepted(const Joint& joint, bool members_checked, bool redundancy_kept = true);
    void take(const Joint& joint);
    std::vector<Joint> ranked_sets(std::size_t k);
    void name_alternatives(const std::vector<Joint>& sets, std::size_t t);
    std::optional<std::size_t> hypothesis_of(const Suspect& suspect) const;
    std::optional<std::size_t> pooled(std::size_t i) const;
    std::optional<std::size_t> sized_member() const;
    void note_sized(const Joint& taken);

    std::span<const rows::DdRowScratch> rows_;
    std::span<const double> x_, covariance_;
    const Yardstick& yardstick_;
    const std::map<AmbiguityId, double>& wavelengths_m_;
    ScreenScratch& s_;
    std::size_t n_;
    std::vector<Hypothesis> hypotheses_;
    const Hypothesis* worst_ = nullptr;
    // The epoch's weighted squared residuals of each kind, its redundancy
    // and the share of them the baseline's motion makes.
    double chi_square_[2] = {0.0, 0.0};
    double epoch_redundancy_[2] = {0.0, 0.0};
    double drift_sum_[2] = {0.0, 0.0};
    // The arc and the epoch together, and the arc's variance before the
    // epoch, of each kind.
    double pooled_chi_square_[2] = {0.0, 0.0}, pooled_redundancy_[2] = {0.0, 0.0};
    double least_[2] = {0.0, 0.0}, dof_of_[2] = {0.0, 0.0}, history_factor_[2] = {0.0, 0.0};
    std::optional<double> critical_[2];
    // The pool of the joint tests (indices into the hypotheses).
    std::vector<std::size_t> pool_;
};

// H^T W c's share of the fitted values' covariance.
double EpochScreen::weighed(const Hypothesis& hyp) const {
    return fix_validation::sparse_quadratic(
        covariance_, std::span<const double>(s_.designs).subspan(hyp.design_begin, n_), n_);
}

// The epoch's residuals at the solution, and each observation's hypothesis.
void EpochScreen::hypothesise(std::span<const double> x_rows) {
    s_.residuals.resize(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        double r = rows_[i].prefit_m;
        const auto& h = rows_[i].design;
        for (std::size_t k = 0; k < n_; ++k) {
            if (h[k] != 0.0) r -= h[k] * (x_[k] - x_rows[k]);
        }
        s_.residuals[i] = r;
    }
    hypotheses_.reserve(rows_.size() + 4);
    s_.entries.clear();
    s_.designs.clear();
    s_.sum_h.resize(n_);
    fix_validation::for_each_dd_block(rows_, s_.done, s_.members,
                                      [&](const rows::DdRowScratch& first, std::span<const std::size_t> members) {
                                          hypothesise_block(first, members);
                                      });
}

// The block's weight is D^-1 - u u^T / (1/c + 1^T u), u = D^-1 1.
void EpochScreen::hypothesise_block(const rows::DdRowScratch& first, std::span<const std::size_t> members) {
    if (members.empty()) return;
    const BlockSums sums = block_sums(rows_, first, members, s_.residuals);
    const double total = sums.total;
    chi_square_[first.phase ? 1 : 0] += sums.chi_square();
    std::fill(s_.sum_h.begin(), s_.sum_h.end(), 0.0);
    for (const std::size_t j : members) {
        const double u = 1.0 / rows_[j].variance_m2;
        const auto& h = rows_[j].design;
        for (std::size_t k = 0; k < n_; ++k) {
            if (h[k] != 0.0) s_.sum_h[k] += u * h[k];
        }
    }
    for (const std::size_t j : members) {
        const double u = 1.0 / rows_[j].variance_m2;
        Hypothesis hyp;
        hyp.row = &rows_[j];
        hyp.direction_begin = s_.entries.size();
        s_.entries.emplace_back(j, 1.0);
        hyp.direction_end = hyp.weighted_begin = s_.entries.size();
        for (const std::size_t m : members) {
            const double um = 1.0 / rows_[m].variance_m2;
            s_.entries.emplace_back(m, (m == j ? u : 0.0) - um * u / total);
        }
        hyp.weighted_end = s_.entries.size();
        hyp.design_begin = s_.designs.size();
        const auto& h = rows_[j].design;
        for (std::size_t k = 0; k < n_; ++k) s_.designs.push_back(h[k] * u - (u / total) * s_.sum_h[k]);
        hyp.numerator = u * s_.residuals[j] - u * sums.uv / total;
        hyp.variance = (u - u * u / total) - weighed(hyp);
        hypotheses_.push_back(std::move(hyp));
    }
    // The reference's own error enters every row of the block with
    // the sign -1.
    if (sums.inverse_c > 0.0) {
        const double k0 = sums.inverse_c / total;
        Hypothesis hyp;
        hyp.row = &rows_[members.front()];
        hyp.is_reference = true;
        hyp.direction_begin = s_.entries.size();
        for (const std::size_t m : members) s_.entries.emplace_back(m, -1.0);
        hyp.direction_end = hyp.weighted_begin = s_.entries.size();
        for (const std::size_t m : members) s_.entries.emplace_back(m, -k0 / rows_[m].variance_m2);
        hyp.weighted_end = s_.entries.size();
        hyp.design_begin = s_.designs.size();
        for (std::size_t k = 0; k < n_; ++k) s_.designs.push_back(-k0 * s_.sum_h[k]);
        hyp.numerator = -k0 * sums.uv;
        hyp.variance = k0 * sums.ones - weighed(hyp);
        hypotheses_.push_back(std::move(hyp));
    }
}

// The epoch's redundancy, the motion's share of each statistic, and what
// the arc before the epoch says of each kind's variance.
void EpochScreen::weigh_against_arc() {
    const auto redundancy = fix_validation::dd_redundancies(rows_, covariance_, s_.weighted);
    s_.code_redundancy = redundancy.code;
    s_.phase_redundancy = redundancy.phase;
    // The baseline moves between epochs by the process noise the caller set,
    // whatever the residuals of the arc say of the observations' noise: that
    // share of each statistic's variance is never scaled down with them, or
    // data better than their stated sigmas would take a rover's motion for
    // slips. With P the covariance and I0 the prior information, a motion w
    // leaves the residuals H P I0 w; its share of a statistic c is
    // q^2 |(I0 P g)_baseline|^2, g = H^T W c, and of the epoch's squared
    // residuals q^2 tr(B P N P B^T), B the prior's baseline rows.
    const auto motion =
        motion_share(rows_, covariance_, yardstick_.prior_baseline_rows, yardstick_.process_noise_m2, s_);
    drift_sum_[0] = motion.code;
    drift_sum_[1] = motion.phase;
    if (motion.total > 0.0) {
        const double q2 = yardstick_.process_noise_m2;
        const auto moved = [&](const double* g) {
            double w[3] = {0.0, 0.0, 0.0};
            for (std::size_t j = 0; j < n_; ++j) {
                if (g[j] == 0.0) continue;
                for (std::size_t a = 0; a < 3; ++a) w[a] += g[j] * s_.drift_gain[j * 3 + a];
            }
            return q2 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        };
        for (auto& hyp : hypotheses_) hyp.drift = moved(s_.designs.data() + hyp.design_begin);
    }
    const auto& history = yardstick_.history;
    constexpr double prior = fix_validation::VarianceComponents::kPriorRedundancy;
    pooled_chi_square_[0] = history.code_chi_square + prior * history.pooled() + chi_square_[0];
    pooled_chi_square_[1] =
        (history.phase_chi_square + prior * history.pooled()) / yardstick_.phase_ratio + chi_square_[1];
    pooled_redundancy_[0] = history.code_redundancy + prior + redundancy.code;
    pooled_redundancy_[1] = history.phase_redundancy + prior + redundancy.phase;
    least_[0] = kLeastVarianceFactor;
    least_[1] = kLeastVarianceFactor / yardstick_.phase_ratio;
    epoch_redundancy_[0] = redundancy.code;
    epoch_redundancy_[1] = redundancy.phase;
    // The arc's variance before this epoch, of each kind. The epoch as a
    // whole is judged against it below, as a variance ratio whose
    // denominator is itself an estimate, so that a short history does not
    // condemn an epoch for sigmas stated too small.
    for (int kind = 0; kind < 2; ++kind) {
        dof_of_[kind] = pooled_redundancy_[kind] - 1.0;
        const double r = pooled_redundancy_[kind] - epoch_redundancy_[kind];
        const double f = (pooled_chi_square_[kind] - chi_square_[kind]) / r;
        history_factor_[kind] = std::isfinite(f) && r > 0.0 ? std::max(f, least_[kind]) : least_[kind];
    }
}

double EpochScreen::critical_of(int kind) {
    if (!critical_[kind]) {
        critical_[kind] = stated_known(yardstick_, kind)
                              ? kNormalCritical[kind]
                              : quality::student_t_two_sided(pooled_redundancy_[kind] - 1.0,
                                                             kind == 1 ? kPhaseFalseAlarm : kCodeFalseAlarm);
    }
    return *critical_[kind];
}

double EpochScreen::cycle_of(const Hypothesis& hyp) const {
    // The row's own entry or its origin's, not its satellite's: sized in
    // its carrier, the batch's pass names slips on a caller's renamed piece
    // ("G06~1") where it set the phase aside before, and the batch lost
    // right fixes (GARR 04:48 to 13:00 and the whole day, static and batch).
    const double* wavelength = piece_scale(wavelengths_m_, hyp.row->sd_ambiguity_id.str(), {});
    return wavelength ? std::fabs(*wavelength) : 1.0;
}

// A phase off by `size` slipped rather than stood out for an epoch.
bool EpochScreen::slipped(const Hypothesis& hyp, double size) const {
    return hyp.row->phase && std::fabs(size) >= kLeastSlipCycles * cycle_of(hyp);
}

double EpochScreen::history_factor_of(const Hypothesis& hyp) const {
    return own_factor(history_factor_[kind_of(hyp)], hyp.drift, hyp.variance);
}

// The factor of the epoch's squared residuals of a kind over `redundancy`.
double EpochScreen::motion_factor(int kind, double redundancy) const {
    return own_factor(history_factor_[kind], drift_sum_[kind], redundancy);
}

std::size_t EpochScreen::index_of(const Hypothesis& hyp) const {
    return static_cast<std::size_t>(&hyp - hypotheses_.data());
}

// The w-test of hypothesis `hyp` estimated as u / var: its statistic over
// the critical value, 0 when it passes; `chi` the epoch's squared residuals
// of its kind, still holding what it explains when `counted`. Nothing when
// the rest of the solution cannot see it (its error would move the
// solution, not the residuals) or `dof` is too few; `size` and
// `size_sigma` are then left as they were.
std::optional<double> EpochScreen::w_test(const Hypothesis& hyp, double u, double var, double chi, bool counted,
                                          double dof, double& size, double& size_sigma) {
    if (!(var > 1e-9 * std::max(hyp.own, 1e-300)) || !std::isfinite(var)) return std::nullopt;
    if (!(dof >= 1.0)) return std::nullopt;
    const int kind = kind_of(hyp);
    const double explained = u * u / var;
    // Without the suspect: the error it explains may exceed the epoch's
    // own squared residuals, as part of it shows as a conflict with the
    // prior rather than as a residual; the epoch's share then counts
    // for nothing, and the arc's history sets the scale.
    const double epoch_share = std::max(chi - (counted ? explained : 0.0), 0.0);
    // Residuals a million times below the stated variance come only from
    // data without noise, where rounding must not pass for an outlier. With
    // no arc before it, an epoch's residuals may widen the stated sigmas,
    // never narrow them: its few degrees of freedom put them anywhere below.
    // So may the codes' while the epochs after the first only repeat its
    // errors (Yardstick::codes_unchecked).
    const double stated = kind == 1 ? 1.0 / yardstick_.phase_ratio : 1.0;
    const bool floored = stated_known(yardstick_, kind) || (kind == 0 && yardstick_.codes_unchecked);
    const double floor = floored ? std::max(stated, least_[kind]) : least_[kind];
    const double variance_factor = own_factor(
        std::max((pooled_chi_square_[kind] - chi_square_[kind] + epoch_share) / dof, floor), hyp.drift, hyp.variance);
    size = u / var;
    size_sigma = std::sqrt(variance_factor / var);
    const double statistic = std::sqrt(explained / variance_factor);
    if (!(statistic > kNormalCritical[kind])) return 0.0;
    // Sigmas stated tighter than the receiver's are no yardstick to hold
    // known: the rest of the epoch, without what is tested, must be able to
    // check them and agree. Where it rejects them, or has no redundancy left
    // to check them by (a set that takes all of it fits any stated sigma),
    // the epoch's own residuals are all it has to judge by, and its few
    // degrees of freedom say how little they know: a code a few metres off
    // at 0.1 m stated would otherwise have every good code named with it.
    const double epoch_dof = dof - fix_validation::VarianceComponents::kPriorRedundancy;
    const bool known = stated_known(yardstick_, kind);
    const bool stated_holds =
        known && epoch_dof >= 0.5 && 1.0 - quality::chi2_cdf(epoch_share / stated, epoch_dof) >= kStatedCheck;
    const double critical =
        known && !stated_holds
            ? quality::student_t_two_sided(dof, kUnheldFalseAlarm[kind])
            : critical_of(kind);
    return std::isfinite(critical) ? statistic / critical : 0.0;
}

// Each hypothesis alone; the worst of those that fail.
const Hypothesis* EpochScreen::test_each() {
    for (auto& hyp : hypotheses_) {
        const int kind = kind_of(hyp);
        hyp.own = hyp.is_reference ? 0.0 : 1.0 / hyp.row->variance_m2;
        const auto ratio =
            w_test(hyp, hyp.numerator, hyp.variance, chi_square_[kind], true, dof_of_[kind], hyp.size, hyp.size_sigma);
        if (!ratio) continue;
        hyp.testable = true;
        if (kind == 1 && !hyp.is_reference) {
            const double cycles = hyp.size / cycle_of(hyp);
            if (std::fabs(cycles - std::round(cycles)) >= kLeastHalfCycle) {
                out.half_sized.push_back(hyp.row->satellite_id);
            }
        }
        hyp.ratio = *ratio;
        if (kind == 1 && (!(hyp.ratio > 1.0) || stated_known(yardstick_, kind))) {
            // A short history leaves Student's t too wide to see half a
            // cycle at a satellite's second epoch, yet no multipath moves a
            // phase a quarter of a cycle: a misfit that far out, by more
            // than the normal quantile of the arc's variance, is a slip
            // however few the epochs before it. Where the stated sigmas
            // judge the phases, both tests speak, and the worst is the one
            // either puts furthest out: half a cycle on one satellite moves
            // a good phase by a part, which the codes' history, better than
            // stated, put beyond the quarter cycle while the w-test of the
            // one that jumped, against the stated sigmas, stood lower.
            const double sigma = std::sqrt(history_factor_of(hyp) / hyp.variance);
            const double beyond = std::fabs(hyp.size) - kLeastSlipCycles * cycle_of(hyp);
            if (beyond > kPhaseNormalCritical * sigma) {
                hyp.ratio = std::max(hyp.ratio, beyond / (kPhaseNormalCritical * sigma));
            }
        }
        if (!(hyp.ratio > 1.0)) {
            hyp.ratio = 0.0;
            continue;
        }
        hyp.slip = slipped(hyp, hyp.size);
        if (!worst_ || hyp.ratio > worst_->ratio) worst_ = &hyp;
    }
    return worst_;
}

// The overall test of a kind's squared residuals `value` over `dof`.
bool EpochScreen::overall_passes(int kind, double value, double dof) const {
    if (!(dof >= 0.5)) return true;
    const double ratio = (std::max(value, 0.0) / dof) / motion_factor(kind, dof);
    const double history_dof = pooled_redundancy_[kind] - epoch_redundancy_[kind];
    return quality::f_upper_tail(ratio, dof, history_dof) >= kOverallFalseAlarm;
}

bool EpochScreen::passes_whole() const {
    return overall_passes(0, chi_square_[0], epoch_redundancy_[0]) &&
           overall_passes(1, chi_square_[1], epoch_redundancy_[1]);
}

// The satellites whose phase could slip a whole cycle unseen.
void EpochScreen::find_blind() {
    for (const auto& hyp : hypotheses_) {
        if (!hyp.row->phase) continue;
        const double seen = cycle_of(hyp) * std::sqrt(std::max(hyp.variance, 0.0) / history_factor_of(hyp));
        if (hyp.is_reference) {
            out.reference_half_unseen = out.reference_half_unseen || !(0.5 * seen >= kPhaseNormalCritical);
            continue;
        }
        if (!(seen >= kPhaseNormalCritical)) out.blind.push_back(hyp.row->satellite_id);
        if (!(seen >= kPhaseNormalCritical) || (!(0.5 * seen >= kPhaseNormalCritical) && slipped(hyp, hyp.size))) {
            out.half_blind.push_back(hyp.row->satellite_id);
        }
        if (!(0.5 * seen >= kPhaseNormalCritical)) out.half_unseen.push_back(hyp.row->satellite_id);
    }
}

// Too little redundancy leaves hypotheses whose statistics move together:
// the data then show that one of them is false, not which, and every one
// a suspect cannot be told from goes with it.
template <class Correlated>
void EpochScreen::with_companions(const Hypothesis& member, const Correlated& correlated, Suspect suspect) {
    const std::size_t first = out.suspects.size();
    out.suspects.push_back(std::move(suspect));
    for (const auto& hyp : hypotheses_) {
        if (&hyp == &member || hyp.row->phase != member.row->phase || !(hyp.ratio > 0.0)) continue;
        const Suspect companion = suspect_of(hyp);
        if (!named(out.suspects, companion) && std::fabs(correlated(hyp)) >= kConfounded) {
            out.suspects.push_back(companion);
        }
    }
    if (out.suspects.size() > first + 1) {
        for (std::size_t k = first; k < out.suspects.size(); ++k) out.suspects[k].determined = false;
    }
}

void EpochScreen::single(const Hypothesis& hyp) {
    out.phase_errors = hyp.row->phase ? 1 : 0;
    with_companions(hyp, [&](const Hypothesis& other) { return correlation(hyp, other, covariance_, n_, s_); },
                    suspect_of(hyp));
}

// What a hypothesis explains against the arc's variance.
double EpochScreen::weight(std::size_t i) const {
    const auto& hyp = hypotheses_[i];
    return hyp.numerator * hyp.numerator / hyp.variance / history_factor_of(hyp);
}

// The pool of the joint tests: the hypotheses that explain the most
// against the arc's variance, the worst among them.
void EpochScreen::choose_pool() {
    for (std::size_t i = 0; i < hypotheses_.size(); ++i) {
        if (hypotheses_[i].testable) pool_.push_back(i);
    }
    std::sort(pool_.begin(), pool_.end(), [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    if (pool_.size() > kPool) pool_.resize(kPool);
    if (worst_) {
        const auto w = index_of(*worst_);
        if (std::find(pool_.begin(), pool_.end(), w) == pool_.end()) pool_.back() = w;
    }
}

// An error thousands of sigmas large moves the solution so far that the
// linear picture of removing it misjudges what is left at the phases'
// millimetres: it leaves alone, and the next round, solved again
// without it, looks at the rest. Against the arc's variance it ranks
// first however many others the epoch holds, which the epoch's own
// inflated variance would hide.
bool EpochScreen::take_gross() {
    if (pool_.empty() || !(weight(pool_.front()) >= kGross)) return false;
    const auto& hyp = hypotheses_[pool_.front()];
    Suspect suspect = suspect_of(hyp);
    suspect.size_m = hyp.numerator / hyp.variance;
    suspect.size_sigma_m = std::sqrt(history_factor_of(hyp) / hyp.variance);
    suspect.slip = slipped(hyp, suspect.size_m);
    out.adapted.assign(x_.begin(), x_.end());
    const double* g = s_.designs.data() + hyp.design_begin;
    for (std::size_t i = 0; i < n_; ++i) {
        if (g[i] == 0.0) continue;
        for (std::size_t j = 0; j < n_; ++j) out.adapted[j] -= covariance_[j * n_ + i] * g[i] * suspect.size_m;
    }
    out.phase_errors = hyp.row->phase ? 1 : 0;
    out.suspects.push_back(std::move(suspect));
    out.gross = true;
    return true;
}

// P g of each pooled hypothesis, its share of each row's residual
// (c - H P g), and the covariance of every hypothesis's statistic with
// it (c_i^T W c_j - g_i^T P g_j).
void EpochScreen::pool_products() {
    const std::size_t p = pool_.size();
    const std::size_t m_rows = rows_.size();
    s_.pool_pg.assign(p * n_, 0.0);
    s_.pool_rows.assign(p * m_rows, 0.0);
    s_.pool_cov.assign(hypotheses_.size() * p, 0.0);
    for (std::size_t a = 0; a < p; ++a) {
        const auto& hyp = hypotheses_[pool_[a]];
        const double* g = s_.designs.data() + hyp.design_begin;
        double* pg = s_.pool_pg.data() + a * n_;
        for (std::size_t i = 0; i < n_; ++i) {
            if (g[i] == 0.0) continue;
            for (std::size_t j = 0; j < n_; ++j) pg[j] += covariance_[j * n_ + i] * g[i];
        }
        double* share = s_.pool_rows.data() + a * m_rows;
        for (std::size_t r = 0; r < m_rows; ++r) {
            const auto& h = rows_[r].design;
            double v = 0.0;
            for (std::size_t k = 0; k < n_; ++k) {
                if (h[k] != 0.0) v += h[k] * pg[k];
            }
            share[r] = -v;
        }
        for (std::size_t e = hyp.direction_begin; e < hyp.direction_end; ++e) {
            share[s_.entries[e].first] += s_.entries[e].second;
        }
        for (std::size_t i = 0; i < hypotheses_.size(); ++i) {
            const auto& other = hypotheses_[i];
            if (!other.testable) continue;
            const double shared = weighted_product(other, hyp, s_);
            const double* gi = s_.designs.data() + other.design_begin;
            double projected = 0.0;
            for (std::size_t k = 0; k < n_; ++k) {
                if (gi[k] != 0.0) projected += gi[k] * pg[k];
            }
            s_.pool_cov[i * p + a] = shared - projected;
        }
    }
}

// The set's sizes and what the epoch's residuals become without it; false
// when its members cannot be told apart.
bool EpochScreen::solve(Joint& joint) {
    const std::size_t p = pool_.size();
    const std::size_t k = joint.count;
    std::array<double, kMostAtOnce * kMostAtOnce> m{};
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            m[a * k + b] = s_.pool_cov[pool_[joint.members[a]] * p + joint.members[b]];
        }
    }
    // Members the data cannot tell apart have no sizes of their own: such
    // a set is the companions' business, not a joint hypothesis.
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = a + 1; b < k; ++b) {
            if (!(std::fabs(m[a * k + b]) < kConfounded * std::sqrt(m[a * k + a] * m[b * k + b]))) return false;
        }
    }
    if (!invert(m, k, joint.inverse)) return false;
    const std::size_t m_rows = rows_.size();
    s_.adapted.assign(s_.residuals.begin(), s_.residuals.end());
    for (std::size_t a = 0; a < k; ++a) {
        double size = 0.0;
        for (std::size_t b = 0; b < k; ++b) {
            size += joint.inverse[a * k + b] * hypotheses_[pool_[joint.members[b]]].numerator;
        }
        joint.size[a] = size;
        const double* share = s_.pool_rows.data() + joint.members[a] * m_rows;
        for (std::size_t r = 0; r < m_rows; ++r) s_.adapted[r] -= size * share[r];
    }
    block_chi_squares(rows_, s_.adapted, s_, joint.chi);
    joint.score = joint.chi[0] / motion_factor(0, epoch_redundancy_[0]) +
                  joint.chi[1] / motion_factor(1, epoch_redundancy_[1]);
    return true;
}

// The covariance of hypothesis i's statistic with pooled hypothesis
// `with` (or its variance, `with` = the pool's size), the kept members
// removed.
double EpochScreen::conditioned(const Kept& kept, std::size_t i, std::size_t with) const {
    const std::size_t p = pool_.size();
    double v = with == p ? hypotheses_[i].variance : s_.pool_cov[i * p + with];
    const std::size_t k = kept.count;
    for (std::size_t a = 0; a < k; ++a) {
        const double cia = s_.pool_cov[i * p + kept.members[a]];
        for (std::size_t b = 0; b < k; ++b) {
            const double right =
                with == p ? s_.pool_cov[i * p + kept.members[b]] : s_.pool_cov[pool_[kept.members[b]] * p + with];
            v -= cia * kept.inverse[a * k + b] * right;
        }
    }
    return v;
}

// The statistic of hypothesis i with the kept members removed, over its
// critical value, and its size; `chi` the epoch's squared residuals left.
double EpochScreen::conditional(const Kept& kept, const double (&chi)[2], std::size_t i, bool counted, double& size,
                                double& size_sigma) {
    const std::size_t p = pool_.size();
    const auto& hyp = hypotheses_[i];
    double u = hyp.numerator;
    const std::size_t k = kept.count;
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            u -= s_.pool_cov[i * p + kept.members[a]] * kept.inverse[a * k + b] *
                 hypotheses_[pool_[kept.members[b]]].numerator;
        }
    }
    const double var = conditioned(kept, i, p);
    std::size_t removed = 0;
    for (std::size_t a = 0; a < k; ++a) {
        removed += hypotheses_[pool_[kept.members[a]]].row->phase == hyp.row->phase ? 1 : 0;
    }
    const int kind = kind_of(hyp);
    // `counted`: the residuals left still hold what i explains.
    return w_test(hyp, u, var, chi[kind], counted, dof_of_[kind] - static_cast<double>(removed), size, size_sigma)
        .value_or(0.0);
}

// Member a's statistic, the set's other members removed.
double EpochScreen::alone(const Joint& joint, std::size_t a, double& size, double& size_sigma) {
    return conditional(keep(joint, a), joint.chi, pool_[joint.members[a]], false, size, size_sigma);
}

bool EpochScreen::is_member(const Joint& joint, std::size_t i) const {
    for (std::size_t a = 0; a < joint.count; ++a) {
        if (pool_[joint.members[a]] == i) return true;
    }
    return false;
}

// Against held integers, the phases of a set slipped by whole cycles.
bool EpochScreen::slipped_whole(const Joint& joint) {
    for (std::size_t a = 0; a < joint.count; ++a) {
        const auto& hyp = hypotheses_[pool_[joint.members[a]]];
        if (!hyp.row->phase) continue;
        double size = 0.0, sigma = 0.0;
        alone(joint, a, size, sigma);
        const double cycle = cycle_of(hyp);
        const double cycles = size / cycle;
        const double spread = sigma / cycle;
        // Less than a slip is an outlier of its epoch, whole or not.
        if (std::fabs(cycles) < kLeastSlipCycles) continue;
        const double tolerance = std::max(kWholeSlipTolerance, kWholeJumpSigmas * spread);
        if (!(spread <= kWholeSlipSpread && std::fabs(cycles - std::round(cycles)) <= tolerance)) return false;
    }
    return true;
}

// The epoch and every observation left pass without the set.
// Without `redundancy_kept`, the phases left need not keep the redundancy
// a set must leave them.
bool EpochScreen::accepted(const Joint& joint, bool members_checked, bool redundancy_kept) {
    double dof[2] = {epoch_redundancy_[0], epoch_redundancy_[1]};
    bool kind[2] = {false, false};
    for (std::size_t a = 0; a < joint.count; ++a) {
        const int k = kind_of(hypotheses_[pool_[joint.members[a]]]);
        dof[k] -= 1.0;
        kind[k] = true;
    }
    // The phases left must still be able to check themselves: with a
    // baseline free to move, almost any few phases of a small epoch fit
    // once the rest are out, and the set would be a guess.
    const double least = joint.count > 1 ? yardstick_.least_phase_redundancy_left
                                         : yardstick_.least_phase_redundancy_left_alone;
    if (redundancy_kept && kind[1] && dof[1] < least) return false;
    if (!overall_passes(0, joint.chi[0], dof[0]) || !overall_passes(1, joint.chi[1], dof[1])) return false;
    double size = 0.0, sigma = 0.0;
    const Kept all = keep(joint, kMostAtOnce);
    for (std::size_t i = 0; i < hypotheses_.size(); ++i) {
        if (!hypotheses_[i].testable || is_member(joint, i)) continue;
        if (conditional(all, joint.chi, i, true, size, sigma) > 1.0) return false;
    }
    // Every member must be false on its own account, the others removed:
    // good observations taken out with a bad one would pass any test.
    if (!members_checked) {
        for (std::size_t a = 0; a < joint.count; ++a) {
            if (!(alone(joint, a, size, sigma) > 1.0)) return false;
        }
    }
    return !(yardstick_.whole_slips && joint.count > 1) || slipped_whole(joint);
}

// The set's members as the suspects, each with its companions, and the
// solution without their errors.
void EpochScreen::take(const Joint& joint) {
    out.adapted.assign(x_.begin(), x_.end());
    out.phase_errors = 0;
    for (std::size_t a = 0; a < joint.count; ++a) {
        out.phase_errors += hypotheses_[pool_[joint.members[a]]].row->phase ? 1 : 0;
    }
    for (std::size_t a = 0; a < joint.count; ++a) {
        const double* pg = s_.pool_pg.data() + joint.members[a] * n_;
        for (std::size_t j = 0; j < n_; ++j) out.adapted[j] -= pg[j] * joint.size[a];
    }
    const auto worst_at = worst_ ? index_of(*worst_) : hypotheses_.size();
    if (joint.count == 1 && pool_[joint.members[0]] == worst_at) {
        single(*worst_);
        return;
    }
    const std::size_t p = pool_.size();
    for (std::size_t a = 0; a < joint.count; ++a) {
        const std::size_t i = pool_[joint.members[a]];
        const auto& hyp = hypotheses_[i];
        const Kept others = keep(joint, a);
        Suspect suspect = suspect_of(hyp);
        suspect.statistic = conditional(others, joint.chi, i, false, suspect.size_m, suspect.size_sigma_m);
        suspect.slip = slipped(hyp, suspect.size_m);
        // Its companions: what the data cannot tell from it, the rest of
        // the set removed.
        const double own = conditioned(others, i, p);
        with_companions(hyp, [&](const Hypothesis& other) {
            const std::size_t j = index_of(other);
            if (is_member(joint, j)) return 0.0;
            double size = 0.0, sigma = 0.0;
            if (!(conditional(others, joint.chi, j, false, size, sigma) > 1.0)) return 0.0;
            return conditioned(others, j, joint.members[a]) / std::sqrt(own * conditioned(others, j, p));
        }, std::move(suspect));
    }
}

// The sets of k pooled hypotheses that can be solved, best first.
std::vector<Joint> EpochScreen::ranked_sets(std::size_t k) {
    std::vector<Joint> sets;
    Joint joint;
    joint.count = k;
    std::array<std::size_t, kMostAtOnce> index{};
    for (std::size_t a = 0; a < k; ++a) index[a] = a;
    do {
        for (std::size_t a = 0; a < k; ++a) joint.members[a] = index[a];
        if (solve(joint)) sets.push_back(joint);
    } while (algorithm::next_subset(std::span(index.data(), k), pool_.size()));
    std::sort(sets.begin(), sets.end(), [](const Joint& x, const Joint& y) { return x.score < y.score; });
    return sets;
}

// Another set that explains the data as well as the one taken, sets[t]:
// the data show that one of them is false, not which, and every member of
// both goes, none with a size of its own.
void EpochScreen::name_alternatives(const std::vector<Joint>& sets, std::size_t t) {
    bool alternative = false;
    for (std::size_t u = t + 1; u < sets.size() && sets[u].score - sets[t].score < kIndistinct; ++u) {
        if (!accepted(sets[u], false)) continue;
        alternative = true;
        for (std::size_t a = 0; a < sets[u].count; ++a) {
            const Suspect other = suspect_of(hypotheses_[pool_[sets[u].members[a]]]);
            if (!named(out.suspects, other)) out.suspects.push_back(other);
        }
    }
    if (alternative) {
        for (auto& suspect : out.suspects) suspect.determined = false;
    }
    // A phase that cannot be told from another may have jumped by
    // any amount: it starts anew rather than carry a slip it hides.
    for (auto& suspect : out.suspects) suspect.slip = suspect.slip || (suspect.phase && !suspect.determined);
}

// The hypothesis a suspect was named from.
std::optional<std::size_t> EpochScreen::hypothesis_of(const Suspect& suspect) const {
    for (std::size_t i = 0; i < hypotheses_.size(); ++i) {
        const auto& hyp = hypotheses_[i];
        const auto& satellite = hyp.is_reference ? hyp.row->reference_satellite_id : hyp.row->satellite_id;
        if (hyp.row->phase == suspect.phase && hyp.is_reference == suspect.is_reference &&
            satellite == suspect.satellite) {
            return i;
        }
    }
    return std::nullopt;
}

// Hypothesis i's position in the pool.
std::optional<std::size_t> EpochScreen::pooled(std::size_t i) const {
    const auto at = std::find(pool_.begin(), pool_.end(), i);
    if (at == pool_.end()) return std::nullopt;
    return static_cast<std::size_t>(at - pool_.begin());
}

// Of a group of phases the data cannot tell apart, the one member whose
// jump alone would be a whole or a half cycle within its sigmas, where no
// other member's would be anywhere near a half: once an arc has pinned
// the ambiguities, a jump is known to a few hundredths of a cycle, and a
// slip is whole or half, so the sizes tell what the correlated statistics
// cannot. A reference is taken only for its own whole cycle: named with
// another satellite, its share of that satellite's half cycle is a part of
// a cycle on every difference it enters, and taken for a slip of its own
// it would carry that part into every piece (half a cycle on G13 and on
// G15 of the 1 Hz pair were fixed 0.18-0.29 m off where any near member
// was taken).
std::optional<std::size_t> EpochScreen::sized_member() const {
    std::optional<std::size_t> chosen;
    bool with_reference = false;
    bool chosen_whole = false;
    for (std::size_t k = 0; k < out.suspects.size(); ++k) {
        const auto& suspect = out.suspects[k];
        const auto i = hypothesis_of(suspect);
        if (!i || !suspect.phase || suspect.determined) return std::nullopt;
        const double cycle = cycle_of(hypotheses_[*i]);
        const double cycles = suspect.size_m / cycle;
        const double spread = suspect.size_sigma_m / cycle;
        if (!std::isfinite(cycles) || !(spread > 0.0)) return std::nullopt;
        with_reference = with_reference || suspect.is_reference;
        const double off_half = std::fabs(cycles - 0.5 * std::round(2.0 * cycles));
        const double tolerance = std::max(kWholeSlipTolerance, kWholeJumpSigmas * spread);
        if (spread <= kWholeSlipSpread && std::fabs(cycles) >= kLeastSlipCycles && off_half <= tolerance) {
            if (chosen) return std::nullopt;
            chosen = k;
            chosen_whole = std::fabs(cycles - std::round(cycles)) <= tolerance && std::round(cycles) != 0.0;
            continue;
        }
        // Every other member's jump stands a quarter of a cycle or more off
        // half a cycle either way: it could not be a half cycle of its own.
        if (!(std::fabs(std::fabs(cycles) - 0.5) >= kLeastSlipCycles)) return std::nullopt;
    }
    if (!chosen) return std::nullopt;
    if (with_reference && !(out.suspects[*chosen].is_reference && chosen_whole)) return std::nullopt;
    return chosen;
}

// The member of a group named for one phase error that the sizes single
// out, and the solution without its error alone: the caller may take it
// alone where the held integers confirm it.
void EpochScreen::note_sized(const Joint& taken) {
    if (taken.count != 1 || out.phase_errors != 1 || out.suspects.size() < 2) return;
    const auto chosen = sized_member();
    if (!chosen) return;
    const auto at = pooled(*hypothesis_of(out.suspects[*chosen]));
    if (!at) return;
    const auto& hyp = hypotheses_[pool_[*at]];
    out.sized = *chosen;
    out.sized_adapted.assign(x_.begin(), x_.end());
    const double* pg = s_.pool_pg.data() + *at * n_;
    for (std::size_t j = 0; j < n_; ++j) out.sized_adapted[j] -= pg[j] * (hyp.numerator / hyp.variance);
}

// The fewest that explain the epoch: the worst alone, then every set of
// one, two and three at once; false when none does.
bool EpochScreen::explain() {
    if (worst_) {
        Joint joint;
        joint.count = 1;
        joint.members[0] = static_cast<std::size_t>(std::find(pool_.begin(), pool_.end(), index_of(*worst_)) -
                                                    pool_.begin());
        if (solve(joint)) {
            if (accepted(joint, true)) {
                take(joint);
                note_sized(joint);
                return true;
            }
            out.wants_redundancy = worst_->row->phase && accepted(joint, true, false);
        }
    }
    for (std::size_t k = 1; k <= std::min(kMostAtOnce, pool_.size()); ++k) {
        const std::vector<Joint> sets = ranked_sets(k);
        for (std::size_t t = 0; t < std::min(kTried, sets.size()); ++t) {
            if (!accepted(sets[t], false)) continue;
            out.wants_redundancy = false;
            take(sets[t]);
            name_alternatives(sets, t);
            note_sized(sets[t]);
            return true;
        }
    }
    return false;
}

void EpochScreen::leave_unexplained() {
    out.unexplained = true;
    if (worst_) single(*worst_);
    // Codes far off bend the phases with them: every phase starts anew only
    // when the codes agree.
    out.phases_unexplained = std::none_of(hypotheses_.begin(), hypotheses_.end(),
                                          [](const Hypothesis& hyp) { return !hyp.row->phase && hyp.ratio > 0.0; });
    out.none_alone = !worst_;
    if (worst_) return;
    for (const auto& hyp : hypotheses_) {
        if (!hyp.row->phase) continue;
        const double seen = cycle_of(hyp) * std::sqrt(std::max(hyp.variance, 0.0) / history_factor_of(hyp));
        if (0.5 * seen >= kPhaseNormalCritical) continue;
        if (hyp.is_reference) {
            out.reference_hiding = true;
        } else {
            out.hiding.push_back(hyp.row->satellite_id);
        }
    }
}

}  // namespace


MotionShare motion_share(std::span<const rows::DdRowScratch> rows, std::span<const double> covariance,
                         std::span<const double> prior_baseline_rows, double process_noise_m2, ScreenScratch& s) {
    MotionShare out;
    if (rows.empty() || !(process_noise_m2 > 0.0)) return out;
    const std::size_t n = rows.front().design.size();
    const auto& b = prior_baseline_rows;
    if (b.size() != 3 * n || covariance.size() != n * n) return out;
    s.drift_gain.assign(3 * n, 0.0);  // P B^T, n x 3
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) {
            const double pjk = covariance[j * n + k];
            if (pjk == 0.0) continue;
            for (std::size_t a = 0; a < 3; ++a) s.drift_gain[j * 3 + a] += pjk * b[a * n + k];
        }
    }
    // The residuals move by H P I0 w and the solution away from the prior by
    // (I - P I0) w; together they weigh q^2 tr(I0 - I0 P I0) over the
    // baseline, and the residuals alone q^2 tr(B P N P B^T) of each kind.
    s.drift_rows.assign(3 * rows.size(), 0.0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& h = rows[r].design;
        for (std::size_t k = 0; k < n && k < h.size(); ++k) {
            if (h[k] == 0.0) continue;
            for (std::size_t a = 0; a < 3; ++a) s.drift_rows[a * rows.size() + r] += h[k] * s.drift_gain[k * 3 + a];
        }
    }
    for (std::size_t a = 0; a < 3; ++a) {
        double chi[2];
        block_chi_squares(rows, std::span<const double>(s.drift_rows).subspan(a * rows.size(), rows.size()), s, chi);
        out.code += process_noise_m2 * chi[0];
        out.phase += process_noise_m2 * chi[1];
        double bpb = 0.0;
        for (std::size_t k = 0; k < n; ++k) bpb += b[a * n + k] * s.drift_gain[k * 3 + a];
        out.total += process_noise_m2 * std::max(b[a * n + a] - bpb, 0.0);
    }
    return out;
}

Screening suspects(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                   std::span<const double> x, std::span<const double> covariance, const Yardstick& yardstick,
                   const std::map<AmbiguityId, double>& wavelengths_m, ScreenScratch& s) {
    s.code_redundancy = s.phase_redundancy = 0.0;
    if (rows.empty()) return {};
    const std::size_t n = rows.front().design.size();
    if (covariance.size() != n * n || x.size() != n || x_rows.size() != n) return {};
    EpochScreen epoch(rows, x, covariance, yardstick, wavelengths_m, s);
    epoch.hypothesise(x_rows);
    epoch.weigh_against_arc();
    // No observation fails alone and the epoch passes as a whole.
    if (!epoch.test_each() && epoch.passes_whole()) {
        epoch.find_blind();
        return std::move(epoch.out);
    }
    epoch.choose_pool();
    if (epoch.take_gross()) return std::move(epoch.out);
    epoch.pool_products();
    if (!epoch.explain()) epoch.leave_unexplained();
    return std::move(epoch.out);
}

std::string slipped_id(std::string_view id) {
    constexpr std::string_view kMark = kSplitMark;
    const auto at = id.rfind(kMark);
    if (at != std::string_view::npos) {
        const auto digits = id.substr(at + kMark.size());
        unsigned long count = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
            return std::string(id.substr(0, at)) + std::string(kMark) + std::to_string(count + 1);
        }
    }
    return std::string(id) + std::string(kMark) + "1";
}

}  // namespace veldrian_core::rtk_filter::screen
