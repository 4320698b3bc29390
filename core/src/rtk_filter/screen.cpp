#include "rtk_filter/screen.hpp"

#include <algorithm>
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
    bool slip = false;
};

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

}  // namespace

std::vector<Suspect> suspects(std::span<const rows::DdRowScratch> rows, std::span<const double> x_rows,
                              std::span<const double> x, std::span<const double> covariance,
                              const Yardstick& yardstick, const std::map<AmbiguityId, double>& wavelengths_m,
                              ScreenScratch& s) {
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
    for (auto& hyp : hypotheses) {
        const int kind = hyp.row->phase ? 1 : 0;
        // A hypothesis the rest of the solution cannot see is untestable:
        // its error would move the solution, not the residuals.
        const double own = hyp.is_reference ? 0.0 : 1.0 / hyp.row->variance_m2;
        if (!(hyp.variance > 1e-9 * std::max(own, 1e-300)) || !std::isfinite(hyp.variance)) continue;
        const double explained = hyp.numerator * hyp.numerator / hyp.variance;
        const double dof = pooled_redundancy[kind] - 1.0;
        if (!(dof >= 1.0)) continue;
        // Without the suspect: the error it explains may exceed the epoch's
        // own squared residuals, as part of it shows as a conflict with the
        // prior rather than as a residual; the epoch's share then counts
        // for nothing, and the arc's history sets the scale.
        const double epoch_share = std::max(chi_square[kind] - explained, 0.0);
        // Residuals a million times below the stated variance come only from
        // data without noise, where rounding must not pass for an outlier.
        const double least = kLeastVarianceFactor / (kind == 1 ? yardstick.phase_ratio : 1.0);
        const double variance_factor =
            std::max((pooled_chi_square[kind] - chi_square[kind] + epoch_share) / dof, least);
        const double statistic = std::sqrt(explained / variance_factor);
        hyp.size = hyp.numerator / hyp.variance;
        hyp.size_sigma = std::sqrt(variance_factor / hyp.variance);
        hyp.ratio = statistic > normal_critical[kind] && std::isfinite(critical_of(kind))
                        ? statistic / critical_of(kind)
                        : 0.0;
        if (!(hyp.ratio > 1.0)) {
            hyp.ratio = 0.0;
            continue;
        }
        if (kind == 1) {
            auto wavelength = wavelengths_m.find(hyp.row->sd_ambiguity_id);
            if (wavelength == wavelengths_m.end()) {
                wavelength = wavelengths_m.find(AmbiguityId(unslipped_id(hyp.row->sd_ambiguity_id.str())));
            }
            const double cycle = wavelength == wavelengths_m.end() ? 1.0 : std::fabs(wavelength->second);
            hyp.slip = std::fabs(hyp.size) >= kLeastSlipCycles * cycle;
        }
        if (!worst || hyp.ratio > worst->ratio) worst = &hyp;
    }
    std::vector<Suspect> out;
    if (!worst) return out;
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
    out.push_back(suspect_of(*worst));
    // Too little redundancy leaves hypotheses whose statistics move together:
    // the data then show that one of them is false, not which, and every one
    // the worst cannot be told from goes.
    for (const auto& hyp : hypotheses) {
        if (&hyp == worst || hyp.row->phase != worst->row->phase || !(hyp.ratio > 0.0)) continue;
        if (std::fabs(correlation(*worst, hyp, covariance, n, s)) >= kConfounded) out.push_back(suspect_of(hyp));
    }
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
