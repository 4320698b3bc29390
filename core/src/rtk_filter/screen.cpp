#include "rtk_filter/screen.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "quality/chi_square.hpp"
#include "rtk_filter/fix_validation.hpp"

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

// The correlation of two hypotheses' statistics: c_a^T W Q_v W c_b over
// both standard deviations, with Q_v = R - H P H^T.
double correlation(const Hypothesis& a, const Hypothesis& b, std::span<const double> covariance, std::size_t n,
                   const ScreenScratch& s) {
    double shared = 0.0;
    for (std::size_t k = a.weighted_begin; k < a.weighted_end; ++k) {
        const auto& [row, value] = s.entries[k];
        for (std::size_t l = b.direction_begin; l < b.direction_end; ++l) {
            const auto& [other, c] = s.entries[l];
            if (other == row) shared += value * c;
        }
    }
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

// The per-kind squared residuals of a residual vector, block by block.
void block_chi_squares(std::span<const rows::DdRowScratch> rows, std::span<const double> v, ScreenScratch& s,
                       double (&chi)[2]) {
    chi[0] = chi[1] = 0.0;
    fix_validation::for_each_dd_block(rows, s.done, s.members, [&](const rows::DdRowScratch& first,
                                                                   std::span<const std::size_t> members) {
        if (members.empty()) return;
        const double c = first.reference_variance_m2;
        double ones = 0.0, uv = 0.0, vv = 0.0;
        for (const std::size_t j : members) {
            const double u = 1.0 / rows[j].variance_m2;
            ones += u;
            uv += u * v[j];
            vv += u * v[j] * v[j];
        }
        const double total = (c > 0.0 ? 1.0 / c : 0.0) + ones;
        chi[first.phase ? 1 : 0] += vv - uv * uv / total;
    });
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
    s.residuals.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double r = rows[i].prefit_m;
        const auto& h = rows[i].design;
        for (std::size_t k = 0; k < n; ++k) {
            if (h[k] != 0.0) r -= h[k] * (x[k] - x_rows[k]);
        }
        s.residuals[i] = r;
    }
    // The epoch's weighted squared residuals of each kind; the hypotheses.
    double chi_square[2] = {0.0, 0.0};
    std::vector<Hypothesis> hypotheses;
    hypotheses.reserve(rows.size() + 4);
    s.entries.clear();
    s.designs.clear();
    s.sum_h.resize(n);
    // H^T W c's share of the fitted values' covariance.
    const auto weighed = [&](const Hypothesis& hyp) {
        return fix_validation::sparse_quadratic(covariance, std::span<const double>(s.designs).subspan(hyp.design_begin, n),
                                                n);
    };
    const auto hypothesise = [&](const rows::DdRowScratch& first, std::span<const std::size_t> members) {
        if (members.empty()) return;
        const bool phase = first.phase;
        const double c = first.reference_variance_m2;
        double ones = 0.0, uv = 0.0, vv = 0.0;
        std::fill(s.sum_h.begin(), s.sum_h.end(), 0.0);
        for (const std::size_t j : members) {
            const double u = 1.0 / rows[j].variance_m2;
            ones += u;
            uv += u * s.residuals[j];
            vv += u * s.residuals[j] * s.residuals[j];
            const auto& h = rows[j].design;
            for (std::size_t k = 0; k < n; ++k) {
                if (h[k] != 0.0) s.sum_h[k] += u * h[k];
            }
        }
        const double inverse_c = c > 0.0 ? 1.0 / c : 0.0;
        const double total = inverse_c + ones;
        chi_square[phase ? 1 : 0] += vv - uv * uv / total;
        // The block's weight is D^-1 - u u^T / (1/c + 1^T u), u = D^-1 1.
        for (const std::size_t j : members) {
            const double u = 1.0 / rows[j].variance_m2;
            Hypothesis hyp;
            hyp.row = &rows[j];
            hyp.direction_begin = s.entries.size();
            s.entries.emplace_back(j, 1.0);
            hyp.direction_end = hyp.weighted_begin = s.entries.size();
            for (const std::size_t m : members) {
                const double um = 1.0 / rows[m].variance_m2;
                s.entries.emplace_back(m, (m == j ? u : 0.0) - um * u / total);
            }
            hyp.weighted_end = s.entries.size();
            hyp.design_begin = s.designs.size();
            const auto& h = rows[j].design;
            for (std::size_t k = 0; k < n; ++k) s.designs.push_back(h[k] * u - (u / total) * s.sum_h[k]);
            hyp.numerator = u * s.residuals[j] - u * uv / total;
            hyp.variance = (u - u * u / total) - weighed(hyp);
            hypotheses.push_back(std::move(hyp));
        }
        // The reference's own error enters every row of the block with
        // the sign -1.
        if (inverse_c > 0.0) {
            const double k0 = inverse_c / total;
            Hypothesis hyp;
            hyp.row = &rows[members.front()];
            hyp.is_reference = true;
            hyp.direction_begin = s.entries.size();
            for (const std::size_t m : members) s.entries.emplace_back(m, -1.0);
            hyp.direction_end = hyp.weighted_begin = s.entries.size();
            for (const std::size_t m : members) s.entries.emplace_back(m, -k0 / rows[m].variance_m2);
            hyp.weighted_end = s.entries.size();
            hyp.design_begin = s.designs.size();
            for (std::size_t k = 0; k < n; ++k) s.designs.push_back(-k0 * s.sum_h[k]);
            hyp.numerator = -k0 * uv;
            hyp.variance = k0 * ones - weighed(hyp);
            hypotheses.push_back(std::move(hyp));
        }
    };
    fix_validation::for_each_dd_block(rows, s.done, s.members, hypothesise);
    const auto redundancy = fix_validation::dd_redundancies(rows, covariance, s.weighted);
    s.code_redundancy = redundancy.code;
    s.phase_redundancy = redundancy.phase;
    // The baseline moves between epochs by the process noise the caller set,
    // whatever the residuals of the arc say of the observations' noise: that
    // share of each statistic's variance is never scaled down with them, or
    // data better than their stated sigmas would take a rover's motion for
    // slips. With P the covariance and I0 the prior information, a motion w
    // leaves the residuals H P I0 w; its share of a statistic c is
    // q^2 |(I0 P g)_baseline|^2, g = H^T W c, and of the epoch's squared
    // residuals q^2 tr(B P N P B^T), B the prior's baseline rows.
    const auto motion = motion_share(rows, covariance, yardstick.prior_baseline_rows, yardstick.process_noise_m2, s);
    const double drift_sum[2] = {motion.code, motion.phase};
    if (motion.total > 0.0) {
        const double q2 = yardstick.process_noise_m2;
        const auto moved = [&](const double* g) {
            double w[3] = {0.0, 0.0, 0.0};
            for (std::size_t j = 0; j < n; ++j) {
                if (g[j] == 0.0) continue;
                for (std::size_t a = 0; a < 3; ++a) w[a] += g[j] * s.drift_gain[j * 3 + a];
            }
            return q2 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        };
        for (auto& hyp : hypotheses) hyp.drift = moved(s.designs.data() + hyp.design_begin);
    }
    const auto& history = yardstick.history;
    constexpr double prior = fix_validation::VarianceComponents::kPriorRedundancy;
    const double pooled_chi_square[2] = {
        history.code_chi_square + prior * history.pooled() + chi_square[0],
        (history.phase_chi_square + prior * history.pooled()) / yardstick.phase_ratio + chi_square[1]};
    const double pooled_redundancy[2] = {history.code_redundancy + prior + redundancy.code,
                                         history.phase_redundancy + prior + redundancy.phase};
    // Student's t lies above the normal at every dof: a statistic below the
    // normal's quantile passes without the t's, which costs a root search.
    constexpr double normal_critical[2] = {kCodeNormalCritical, kPhaseNormalCritical};
    std::optional<double> critical[2];
    const auto critical_of = [&](int kind) {
        if (!critical[kind]) {
            critical[kind] = quality::student_t_two_sided(pooled_redundancy[kind] - 1.0,
                                                          kind == 1 ? kPhaseFalseAlarm : kCodeFalseAlarm);
        }
        return *critical[kind];
    };

    const Hypothesis* worst = nullptr;
    const double least[2] = {kLeastVarianceFactor, kLeastVarianceFactor / yardstick.phase_ratio};
    const double dof_of[2] = {pooled_redundancy[0] - 1.0, pooled_redundancy[1] - 1.0};
    const auto cycle_of = [&](const Hypothesis& hyp) {
        auto wavelength = wavelengths_m.find(hyp.row->sd_ambiguity_id);
        if (wavelength == wavelengths_m.end()) {
            wavelength = wavelengths_m.find(AmbiguityId(unslipped_id(hyp.row->sd_ambiguity_id.str())));
        }
        return wavelength == wavelengths_m.end() ? 1.0 : std::fabs(wavelength->second);
    };
    // The arc's variance before this epoch, of each kind. The epoch as a
    // whole is judged against it below, as a variance ratio whose
    // denominator is itself an estimate, so that a short history does not
    // condemn an epoch for sigmas stated too small.
    const double epoch_redundancy[2] = {redundancy.code, redundancy.phase};
    double history_factor[2];
    for (int kind = 0; kind < 2; ++kind) {
        const double r = pooled_redundancy[kind] - epoch_redundancy[kind];
        const double f = (pooled_chi_square[kind] - chi_square[kind]) / r;
        history_factor[kind] = std::isfinite(f) && r > 0.0 ? std::max(f, least[kind]) : least[kind];
    }
    // A factor for one statistic: the observations' share of its variance
    // scaled as the residuals show them, the motion's at no less than stated.
    const auto own_factor = [](double factor, double drift, double variance) {
        const double share = variance > 0.0 ? std::clamp(drift / variance, 0.0, 1.0) : 0.0;
        return factor + std::max(0.0, 1.0 - factor) * share;
    };
    const auto factor_of = [&](const Hypothesis& hyp, double factor) {
        return own_factor(factor, hyp.drift, hyp.variance);
    };
    for (auto& hyp : hypotheses) {
        const int kind = hyp.row->phase ? 1 : 0;
        // A hypothesis the rest of the solution cannot see is untestable:
        // its error would move the solution, not the residuals.
        hyp.own = hyp.is_reference ? 0.0 : 1.0 / hyp.row->variance_m2;
        if (!(hyp.variance > 1e-9 * std::max(hyp.own, 1e-300)) || !std::isfinite(hyp.variance)) continue;
        const double explained = hyp.numerator * hyp.numerator / hyp.variance;
        const double dof = dof_of[kind];
        if (!(dof >= 1.0)) continue;
        hyp.testable = true;
        // Without the suspect: the error it explains may exceed the epoch's
        // own squared residuals, as part of it shows as a conflict with the
        // prior rather than as a residual; the epoch's share then counts
        // for nothing, and the arc's history sets the scale.
        const double epoch_share = std::max(chi_square[kind] - explained, 0.0);
        // Residuals a million times below the stated variance come only from
        // data without noise, where rounding must not pass for an outlier.
        const double variance_factor =
            factor_of(hyp, std::max((pooled_chi_square[kind] - chi_square[kind] + epoch_share) / dof, least[kind]));
        const double statistic = std::sqrt(explained / variance_factor);
        hyp.size = hyp.numerator / hyp.variance;
        hyp.size_sigma = std::sqrt(variance_factor / hyp.variance);
        hyp.ratio = statistic > normal_critical[kind] && std::isfinite(critical_of(kind))
                        ? statistic / critical_of(kind)
                        : 0.0;
        if (!(hyp.ratio > 1.0) && kind == 1) {
            // A short history leaves Student's t too wide to see half a
            // cycle at a satellite's second epoch, yet no multipath moves a
            // phase a quarter of a cycle: a misfit that far out, by more
            // than the normal quantile of the arc's variance, is a slip
            // however few the epochs before it.
            const double sigma = std::sqrt(factor_of(hyp, history_factor[1]) / hyp.variance);
            const double beyond = std::fabs(hyp.size) - kLeastSlipCycles * cycle_of(hyp);
            if (beyond > kPhaseNormalCritical * sigma) hyp.ratio = beyond / (kPhaseNormalCritical * sigma);
        }
        if (!(hyp.ratio > 1.0)) {
            hyp.ratio = 0.0;
            continue;
        }
        if (kind == 1) hyp.slip = std::fabs(hyp.size) >= kLeastSlipCycles * cycle_of(hyp);
        if (!worst || hyp.ratio > worst->ratio) worst = &hyp;
    }

    const auto overall_passes = [&](int kind, double value, double dof) {
        if (!(dof >= 0.5)) return true;
        const double ratio = (std::max(value, 0.0) / dof) / own_factor(history_factor[kind], drift_sum[kind], dof);
        const double history_dof = pooled_redundancy[kind] - epoch_redundancy[kind];
        return quality::f_upper_tail(ratio, dof, history_dof) >= kOverallFalseAlarm;
    };
    Screening out;
    const bool whole_passes = overall_passes(0, chi_square[0], epoch_redundancy[0]) &&
                              overall_passes(1, chi_square[1], epoch_redundancy[1]);
    if (!worst && whole_passes) {
        for (const auto& hyp : hypotheses) {
            if (!hyp.row->phase || hyp.is_reference) continue;
            const double seen = cycle_of(hyp) * std::sqrt(std::max(hyp.variance, 0.0) / factor_of(hyp, history_factor[1]));
            if (!(seen >= kPhaseNormalCritical)) out.blind.push_back(hyp.row->satellite_id);
        }
        return out;
    }

    const auto suspect_of = [](const Hypothesis& hyp) {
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
    };
    // Too little redundancy leaves hypotheses whose statistics move together:
    // the data then show that one of them is false, not which, and every one
    // a suspect cannot be told from goes with it.
    const auto with_companions = [&](const Hypothesis& member, const auto& correlated, Suspect suspect) {
        const std::size_t first = out.suspects.size();
        out.suspects.push_back(std::move(suspect));
        for (const auto& hyp : hypotheses) {
            if (&hyp == &member || hyp.row->phase != member.row->phase || !(hyp.ratio > 0.0)) continue;
            const Suspect companion = suspect_of(hyp);
            const bool named = std::any_of(out.suspects.begin(), out.suspects.end(), [&](const Suspect& other) {
                return other.phase == companion.phase && other.satellite == companion.satellite &&
                       other.is_reference == companion.is_reference;
            });
            if (!named && std::fabs(correlated(hyp)) >= kConfounded) out.suspects.push_back(companion);
        }
        if (out.suspects.size() > first + 1) {
            for (std::size_t k = first; k < out.suspects.size(); ++k) out.suspects[k].determined = false;
        }
    };
    const auto single = [&](const Hypothesis& hyp) {
        with_companions(hyp, [&](const Hypothesis& other) { return correlation(hyp, other, covariance, n, s); },
                        suspect_of(hyp));
    };

    // The pool of the joint tests: the hypotheses that explain the most
    // against the arc's variance, the worst among them.
    std::vector<std::size_t> pool;
    for (std::size_t i = 0; i < hypotheses.size(); ++i) {
        if (hypotheses[i].testable) pool.push_back(i);
    }
    const auto weight = [&](std::size_t i) {
        const auto& hyp = hypotheses[i];
        return hyp.numerator * hyp.numerator / hyp.variance / factor_of(hyp, history_factor[hyp.row->phase ? 1 : 0]);
    };
    std::sort(pool.begin(), pool.end(), [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    if (pool.size() > kPool) pool.resize(kPool);
    if (worst) {
        const auto w = static_cast<std::size_t>(worst - hypotheses.data());
        if (std::find(pool.begin(), pool.end(), w) == pool.end()) pool.back() = w;
    }
    // An error thousands of sigmas large moves the solution so far that the
    // linear picture of removing it misjudges what is left at the phases'
    // millimetres: it leaves alone, and the next round, solved again
    // without it, looks at the rest. Against the arc's variance it ranks
    // first however many others the epoch holds, which the epoch's own
    // inflated variance would hide.
    if (!pool.empty() && weight(pool.front()) >= kGross) {
        const auto& hyp = hypotheses[pool.front()];
        Suspect suspect = suspect_of(hyp);
        const int kind = hyp.row->phase ? 1 : 0;
        suspect.size_m = hyp.numerator / hyp.variance;
        suspect.size_sigma_m = std::sqrt(factor_of(hyp, history_factor[kind]) / hyp.variance);
        suspect.slip = hyp.row->phase && std::fabs(suspect.size_m) >= kLeastSlipCycles * cycle_of(hyp);
        out.adapted.assign(x.begin(), x.end());
        const double* g = s.designs.data() + hyp.design_begin;
        for (std::size_t i = 0; i < n; ++i) {
            if (g[i] == 0.0) continue;
            for (std::size_t j = 0; j < n; ++j) out.adapted[j] -= covariance[j * n + i] * g[i] * suspect.size_m;
        }
        out.suspects.push_back(std::move(suspect));
        out.gross = true;
        return out;
    }
    const std::size_t p = pool.size();
    const std::size_t m_rows = rows.size();
    // P g of each pooled hypothesis, its share of each row's residual
    // (c - H P g), and the covariance of every hypothesis's statistic with
    // it (c_i^T W c_j - g_i^T P g_j).
    s.pool_pg.assign(p * n, 0.0);
    s.pool_rows.assign(p * m_rows, 0.0);
    s.pool_cov.assign(hypotheses.size() * p, 0.0);
    for (std::size_t a = 0; a < p; ++a) {
        const auto& hyp = hypotheses[pool[a]];
        const double* g = s.designs.data() + hyp.design_begin;
        double* pg = s.pool_pg.data() + a * n;
        for (std::size_t i = 0; i < n; ++i) {
            if (g[i] == 0.0) continue;
            for (std::size_t j = 0; j < n; ++j) pg[j] += covariance[j * n + i] * g[i];
        }
        double* share = s.pool_rows.data() + a * m_rows;
        for (std::size_t r = 0; r < m_rows; ++r) {
            const auto& h = rows[r].design;
            double v = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                if (h[k] != 0.0) v += h[k] * pg[k];
            }
            share[r] = -v;
        }
        for (std::size_t e = hyp.direction_begin; e < hyp.direction_end; ++e) {
            share[s.entries[e].first] += s.entries[e].second;
        }
        for (std::size_t i = 0; i < hypotheses.size(); ++i) {
            const auto& other = hypotheses[i];
            if (!other.testable) continue;
            double shared = 0.0;
            for (std::size_t e = other.weighted_begin; e < other.weighted_end; ++e) {
                const auto& [row, value] = s.entries[e];
                for (std::size_t l = hyp.direction_begin; l < hyp.direction_end; ++l) {
                    if (s.entries[l].first == row) shared += value * s.entries[l].second;
                }
            }
            const double* gi = s.designs.data() + other.design_begin;
            double projected = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                if (gi[k] != 0.0) projected += gi[k] * pg[k];
            }
            s.pool_cov[i * p + a] = shared - projected;
        }
    }
    const auto kind_chi_squares = [&](std::span<const double> v, double (&chi)[2]) {
        block_chi_squares(rows, v, s, chi);
    };

    // A set of pooled hypotheses (positions in `pool`) removed together: its
    // sizes, and whether the epoch passes without it.
    struct Joint {
        std::array<std::size_t, kMostAtOnce> members{};
        std::size_t count = 0;
        std::array<double, kMostAtOnce * kMostAtOnce> inverse{};  // of the members' covariance
        std::array<double, kMostAtOnce> size{};
        double chi[2] = {0.0, 0.0};
        double score = 0.0;
    };
    const auto solve_joint = [&](Joint& joint) {
        const std::size_t k = joint.count;
        std::array<double, kMostAtOnce * kMostAtOnce> m{};
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) {
                m[a * k + b] = s.pool_cov[pool[joint.members[a]] * p + joint.members[b]];
            }
        }
        // Members the data cannot tell apart have no sizes of their own: such
        // a set is the companions' business, not a joint hypothesis.
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = a + 1; b < k; ++b) {
                if (!(std::fabs(m[a * k + b]) < kConfounded * std::sqrt(m[a * k + a] * m[b * k + b]))) return false;
            }
        }
        // Gauss-Jordan on at most three unknowns.
        std::array<double, kMostAtOnce * kMostAtOnce> inv{};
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
        joint.inverse = inv;
        s.adapted.assign(s.residuals.begin(), s.residuals.end());
        for (std::size_t a = 0; a < k; ++a) {
            double size = 0.0;
            for (std::size_t b = 0; b < k; ++b) size += inv[a * k + b] * hypotheses[pool[joint.members[b]]].numerator;
            joint.size[a] = size;
            const double* share = s.pool_rows.data() + joint.members[a] * m_rows;
            for (std::size_t r = 0; r < m_rows; ++r) s.adapted[r] -= size * share[r];
        }
        kind_chi_squares(s.adapted, joint.chi);
        joint.score = joint.chi[0] / own_factor(history_factor[0], drift_sum[0], epoch_redundancy[0]) +
                      joint.chi[1] / own_factor(history_factor[1], drift_sum[1], epoch_redundancy[1]);
        return true;
    };
    // The statistic of hypothesis i once the joint set is removed, over its
    // critical value; `skip` leaves one member out of the set.
    // The set's members but one (`skip`; kMostAtOnce keeps them all) and the
    // inverse of their covariance, from the whole set's.
    struct Kept {
        std::array<std::size_t, kMostAtOnce> members{};  // positions in `pool`
        std::size_t count = 0;
        std::array<double, kMostAtOnce * kMostAtOnce> inverse{};
    };
    const auto keep = [&](const Joint& joint, std::size_t skip) {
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
    };
    // The covariance of hypothesis i's statistic with pooled hypothesis
    // `with` (or its variance, `with` = p), the kept members removed.
    const auto conditioned = [&](const Kept& kept, std::size_t i, std::size_t with) {
        double v = with == p ? hypotheses[i].variance : s.pool_cov[i * p + with];
        const std::size_t k = kept.count;
        for (std::size_t a = 0; a < k; ++a) {
            const double cia = s.pool_cov[i * p + kept.members[a]];
            for (std::size_t b = 0; b < k; ++b) {
                const double right = with == p ? s.pool_cov[i * p + kept.members[b]]
                                               : s.pool_cov[pool[kept.members[b]] * p + with];
                v -= cia * kept.inverse[a * k + b] * right;
            }
        }
        return v;
    };
    // The statistic of hypothesis i with the kept members removed, over its
    // critical value, and its size; `chi` the epoch's squared residuals left.
    const auto conditional = [&](const Kept& kept, const double (&chi)[2], std::size_t i, bool counted, double& size,
                                 double& size_sigma) {
        const auto& hyp = hypotheses[i];
        const int kind = hyp.row->phase ? 1 : 0;
        double u = hyp.numerator;
        const std::size_t k = kept.count;
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) {
                u -= s.pool_cov[i * p + kept.members[a]] * kept.inverse[a * k + b] *
                     hypotheses[pool[kept.members[b]]].numerator;
            }
        }
        const double var = conditioned(kept, i, p);
        if (!(var > 1e-9 * std::max(hyp.own, 1e-300)) || !std::isfinite(var)) return 0.0;
        std::size_t removed = 0;
        for (std::size_t a = 0; a < k; ++a) {
            removed += hypotheses[pool[kept.members[a]]].row->phase == hyp.row->phase ? 1 : 0;
        }
        const double dof = dof_of[kind] - static_cast<double>(removed);
        if (!(dof >= 1.0)) return 0.0;
        const double explained = u * u / var;
        // `counted`: the residuals left still hold what i explains.
        const double epoch_share = std::max(chi[kind] - (counted ? explained : 0.0), 0.0);
        const double variance_factor = own_factor(
            std::max((pooled_chi_square[kind] - chi_square[kind] + epoch_share) / dof, least[kind]), hyp.drift,
            hyp.variance);
        size = u / var;
        size_sigma = std::sqrt(variance_factor / var);
        const double statistic = std::sqrt(explained / variance_factor);
        return statistic > normal_critical[kind] && std::isfinite(critical_of(kind)) ? statistic / critical_of(kind)
                                                                                      : 0.0;
    };
    const auto is_member = [&](const Joint& joint, std::size_t i) {
        for (std::size_t a = 0; a < joint.count; ++a) {
            if (pool[joint.members[a]] == i) return true;
        }
        return false;
    };
    const auto accepted = [&](const Joint& joint, bool members_checked) {
        double dof[2] = {epoch_redundancy[0], epoch_redundancy[1]};
        bool kind[2] = {false, false};
        for (std::size_t a = 0; a < joint.count; ++a) {
            const int k = hypotheses[pool[joint.members[a]]].row->phase ? 1 : 0;
            dof[k] -= 1.0;
            kind[k] = true;
        }
        // The phases left must still be able to check themselves: with a
        // baseline free to move, almost any few phases of a small epoch fit
        // once the rest are out, and the set would be a guess.
        const double least = joint.count > 1 ? yardstick.least_phase_redundancy_left
                                             : yardstick.least_phase_redundancy_left_alone;
        if (kind[1] && dof[1] < least) return false;
        if (!overall_passes(0, joint.chi[0], dof[0]) || !overall_passes(1, joint.chi[1], dof[1])) return false;
        double size = 0.0, sigma = 0.0;
        const Kept all = keep(joint, kMostAtOnce);
        for (std::size_t i = 0; i < hypotheses.size(); ++i) {
            if (!hypotheses[i].testable || is_member(joint, i)) continue;
            if (conditional(all, joint.chi, i, true, size, sigma) > 1.0) return false;
        }
        // Every member must be false on its own account, the others removed:
        // good observations taken out with a bad one would pass any test.
        if (!members_checked) {
            for (std::size_t a = 0; a < joint.count; ++a) {
                if (!(conditional(keep(joint, a), joint.chi, pool[joint.members[a]], false, size, sigma) > 1.0)) {
                    return false;
                }
            }
        }
        // Against held integers, the phases of a set slipped by whole cycles.
        if (yardstick.whole_slips && joint.count > 1) {
            for (std::size_t a = 0; a < joint.count; ++a) {
                const auto& hyp = hypotheses[pool[joint.members[a]]];
                if (!hyp.row->phase) continue;
                conditional(keep(joint, a), joint.chi, pool[joint.members[a]], false, size, sigma);
                const double cycle = cycle_of(hyp);
                const double cycles = size / cycle;
                const double spread = sigma / cycle;
                // Less than a slip is an outlier of its epoch, whole or not.
                if (std::fabs(cycles) < kLeastSlipCycles) continue;
                const double tolerance = std::max(kWholeSlipTolerance, kWholeJumpSigmas * spread);
                if (!(spread <= kWholeSlipSpread && std::fabs(cycles - std::round(cycles)) <= tolerance)) {
                    return false;
                }
            }
        }
        return true;
    };
    const auto take = [&](const Joint& joint) {
        out.adapted.assign(x.begin(), x.end());
        for (std::size_t a = 0; a < joint.count; ++a) {
            const double* pg = s.pool_pg.data() + joint.members[a] * n;
            for (std::size_t j = 0; j < n; ++j) out.adapted[j] -= pg[j] * joint.size[a];
        }
        const auto worst_at = worst ? static_cast<std::size_t>(worst - hypotheses.data()) : hypotheses.size();
        if (joint.count == 1 && pool[joint.members[0]] == worst_at) {
            single(*worst);
            return;
        }
        for (std::size_t a = 0; a < joint.count; ++a) {
            const std::size_t i = pool[joint.members[a]];
            const auto& hyp = hypotheses[i];
            const Kept others = keep(joint, a);
            Suspect suspect = suspect_of(hyp);
            suspect.statistic = conditional(others, joint.chi, i, false, suspect.size_m, suspect.size_sigma_m);
            if (suspect.phase) suspect.slip = std::fabs(suspect.size_m) >= kLeastSlipCycles * cycle_of(hyp);
            // Its companions: what the data cannot tell from it, the rest of
            // the set removed.
            const double own = conditioned(others, i, p);
            with_companions(hyp, [&](const Hypothesis& other) {
                const std::size_t j = static_cast<std::size_t>(&other - hypotheses.data());
                if (is_member(joint, j)) return 0.0;
                double size = 0.0, sigma = 0.0;
                if (!(conditional(others, joint.chi, j, false, size, sigma) > 1.0)) return 0.0;
                return conditioned(others, j, joint.members[a]) / std::sqrt(own * conditioned(others, j, p));
            }, std::move(suspect));
        }
    };

    // The fewest: one, then two, then three at once.
    if (worst) {
        Joint joint;
        joint.count = 1;
        joint.members[0] = static_cast<std::size_t>(
            std::find(pool.begin(), pool.end(), static_cast<std::size_t>(worst - hypotheses.data())) - pool.begin());
        if (solve_joint(joint) && accepted(joint, true)) {
            take(joint);
            return out;
        }
    }
    constexpr std::size_t kTried = 3;  // the best sets of each size that are tested in full
    for (std::size_t k = 1; k <= std::min(kMostAtOnce, p); ++k) {
        std::vector<Joint> sets;
        Joint joint;
        joint.count = k;
        std::array<std::size_t, kMostAtOnce> index{};
        for (std::size_t a = 0; a < k; ++a) index[a] = a;
        while (true) {
            for (std::size_t a = 0; a < k; ++a) joint.members[a] = index[a];
            if (solve_joint(joint)) sets.push_back(joint);
            // The next combination of k among p.
            std::size_t a = k;
            while (a > 0 && index[a - 1] == p - k + a - 1) --a;
            if (a == 0) break;
            ++index[a - 1];
            for (std::size_t b = a; b < k; ++b) index[b] = index[b - 1] + 1;
        }
        std::sort(sets.begin(), sets.end(), [](const Joint& x, const Joint& y) { return x.score < y.score; });
        for (std::size_t t = 0; t < std::min(kTried, sets.size()); ++t) {
            if (!accepted(sets[t], false)) continue;
            take(sets[t]);
            // Another set that explains the data as well: the data show that
            // one of them is false, not which, and every member of both goes,
            // none with a size of its own.
            bool alternative = false;
            for (std::size_t u = t + 1; u < sets.size() && sets[u].score - sets[t].score < kIndistinct; ++u) {
                if (!accepted(sets[u], false)) continue;
                alternative = true;
                for (std::size_t a = 0; a < sets[u].count; ++a) {
                    const Suspect other = suspect_of(hypotheses[pool[sets[u].members[a]]]);
                    const bool named = std::any_of(out.suspects.begin(), out.suspects.end(), [&](const Suspect& x) {
                        return x.phase == other.phase && x.satellite == other.satellite &&
                               x.is_reference == other.is_reference;
                    });
                    if (!named) out.suspects.push_back(other);
                }
            }
            if (alternative) {
                for (auto& suspect : out.suspects) suspect.determined = false;
            }
            // A phase that cannot be told from another may have jumped by
            // any amount: it starts anew rather than carry a slip it hides.
            for (auto& suspect : out.suspects) suspect.slip = suspect.slip || (suspect.phase && !suspect.determined);
            return out;
        }
    }
    out.unexplained = true;
    if (worst) single(*worst);
    // Codes far off bend the phases with them: every phase starts anew only
    // when the codes agree.
    out.phases_unexplained = std::none_of(hypotheses.begin(), hypotheses.end(),
                                          [](const Hypothesis& hyp) { return !hyp.row->phase && hyp.ratio > 0.0; });
    return out;
}

std::string_view unslipped_id(std::string_view id) {
    const auto at = id.find("~cs");
    return at == std::string_view::npos ? id : id.substr(0, at);
}

std::string slipped_id(std::string_view id) {
    static constexpr std::string_view kMark = "~cs";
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
