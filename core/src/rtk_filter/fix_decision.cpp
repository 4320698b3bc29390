#include "rtk_filter/fix_decision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ils/ils.hpp"
#include "rtk_filter/float_agreement.hpp"

namespace veldrian_core::rtk_filter::fix_decision {

double needed_score_gap(std::size_t k, std::uint64_t sets_searched) {
    const double sets = static_cast<double>(std::max<std::uint64_t>(sets_searched, 1));
    return 2.0 * std::log(2.0 * static_cast<double>(k) * sets / (1.0 - fv::kConfidence));
}

std::optional<std::string> integers_pinned(const SearchedSet& set, const fv::UnmodelledAtmosphere& atmosphere,
                                           const fv::ModelTest& model) {
    if (auto reason = fv::model_gate(model)) return reason;
    const std::size_t k = set.differences.size();
    if (k == 0 || set.covariance_cycles.size() != k * k) return std::nullopt;
    std::vector<double> q =
        fv::widened_covariance(set.covariance_cycles, set.differences, atmosphere, model.covariance_scale());
    const double rate = ils::bootstrap_success_rate_flat(q, k);
    if (rate >= fv::kConfidence) return std::nullopt;
    const auto refused = [&](std::string_view why) {
        return fmt::format("success rate: {:.4g} below {}{}", rate, fv::kConfidence, why);
    };
    const auto& scores = set.scores;
    if (scores.float_cycles.size() != k || scores.fixed.size() != k) return refused("");
    if (set.subset && !(set.turn_rad && *set.turn_rad >= kLeastTurnRad)) {
        return set.turn_rad ? refused(fmt::format("; the geometry turned {:.3g} rad, below {}",
                                                        *set.turn_rad, kLeastTurnRad))
                                  : refused("");
    }
    // The rate holds for any data the model allows; these data may already
    // single the integers out. The metric takes the largest variance factor
    // the residuals so far allow, widened by their persistence: the first
    // epochs cannot show a model that is several times optimistic, and
    // epochs whose errors persist weigh as the independent epochs they
    // hold. It takes it below one as well when the residuals rule out the
    // stated sigmas even at that confidence. A long session gathers both
    // the epochs that bound the factor and the geometry that pins the
    // integers; a window of seconds gathers neither.
    const double c = model.data_scale();
    if (!std::isfinite(c)) return refused("");
    for (std::size_t x = 0; x < k * k; ++x) q[x] += set.covariance_cycles[x] * (c - model.covariance_scale());
    ils::LambdaScratch scratch;
    const auto widened = ils::lambda_ils_search_flat(scores.float_cycles, q, k, 1.0, scratch);
    if (!widened || !widened->second_best_score) return refused("");
    if (!std::equal(widened->fixed.begin(), widened->fixed.end(), scores.fixed.begin())) {
        return refused("; the widened float ranks other integers first");
    }
    const double need = needed_score_gap(k, set.sets_searched);
    const double gap = *widened->second_best_score - widened->best_score;
    if (std::isfinite(gap) && gap >= need) return std::nullopt;
    return refused(fmt::format("; score gap {:.4g} below {:.4g}", gap, need));
}

std::optional<double> set_turn_rad(std::vector<LineOfSightEnds> ends) {
    if (ends.empty()) return std::nullopt;
    std::vector<double> turns;
    turns.reserve(ends.size());
    for (const auto& [a, b] : ends) {
        const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        const double cross = std::hypot(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
        const double turn = std::atan2(cross, dot);
        if (!std::isfinite(turn)) return std::nullopt;
        turns.push_back(turn);
    }
    const auto middle = turns.begin() + static_cast<std::ptrdiff_t>((turns.size() - 1) / 2);
    std::nth_element(turns.begin(), middle, turns.end());
    return *middle;
}

std::optional<double> set_turn_rad(std::span<const rows::DdRowScratch> rows, std::span<const AmbiguityId> ids) {
    if (ids.empty()) return std::nullopt;
    return LineOfSightSpans(rows).turn_rad(ids);
}

LineOfSightSpans::LineOfSightSpans(std::span<const rows::DdRowScratch> rows) {
    for (const auto& row : rows) {
        if (!row.phase || row.design.size() < 3) continue;
        auto& span = spans_[row.ambiguity_id.str()];
        if (!span.first) span.first = &row;
        span.last = &row;
    }
}

// The median the turn takes does not depend on the order of the ends.
std::optional<double> LineOfSightSpans::turn_rad(std::span<const AmbiguityId> ids) const {
    if (ids.empty()) return std::nullopt;
    std::vector<LineOfSightEnds> ends;
    ends.reserve(ids.size());
    for (const auto& id : ids) {
        const auto found = spans_.find(id.str());
        if (found == spans_.end()) return std::nullopt;
        const auto& a = found->second.first->design;
        const auto& b = found->second.last->design;
        ends.push_back({{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}}});
    }
    return set_turn_rad(std::move(ends));
}

std::optional<std::string> searched_integers_pinned(const search::IntegerSearchMeta& search,
                                                    std::span<const std::pair<AmbiguityId, std::int64_t>> fixed_cycles,
                                                    std::span<const fv::SearchedDifference> differences,
                                                    const fv::UnmodelledAtmosphere& atmosphere,
                                                    const fv::ModelTest& model, std::optional<double> turn_rad) {
    const auto& searched = search.ambiguity_search;
    std::vector<double> float_cycles;
    std::vector<std::int64_t> fixed;
    for (const auto& id : searched.ambiguity_ids) {
        const auto f = std::find_if(searched.float_cycles.begin(), searched.float_cycles.end(),
                                    [&](const auto& x) { return x.first == id; });
        const auto z = std::lower_bound(fixed_cycles.begin(), fixed_cycles.end(), id,
                                        [](const auto& x, const AmbiguityId& key) { return x.first < key; });
        if (f == searched.float_cycles.end() || z == fixed_cycles.end() || z->first != id) break;
        float_cycles.push_back(f->second);
        fixed.push_back(z->second);
    }
    SearchedSet set;
    set.covariance_cycles = searched.covariance_cycles;
    set.differences = differences;
    set.scores = {float_cycles, fixed};
    set.subset = search.partial.subset_fixed;
    // The greedy sequence dropped the float ids one at a time from the full
    // set: at least that many sets came before this one.
    if (set.subset) set.sets_searched = search.partial.float_ids.size() + 1;
    set.turn_rad = turn_rad;
    // A window of a few satellites over a few seconds is one or two
    // independent epochs of code: counted at its rows, its residuals let the
    // data's score test call integers a metre or two off, which the data
    // favour no less than the true ones (rows 2060 of the UPC pair, 15 s and
    // 22 s). The sequential filter's first fix reads them the same way.
    return integers_pinned(set, atmosphere, model.with_few_differences(differences.size()));
}

std::optional<std::string> held_solution(const HeldSolution& held, const fv::ModelTest& model) {
    // Where the float's own codes show a larger variance than all its rows
    // together, the baseline is read at theirs (float_agreement::baseline_scale);
    // the atmosphere, which the residuals escape, is added at its own size.
    auto region = held.float_covariance;
    const double scale = float_agreement::covariance_scale(model);
    if (held.float_code && std::isfinite(scale) && scale > 0.0) {
        const double widen = float_agreement::baseline_scale(model, *held.float_code) / scale;
        for (auto& row : region) {
            for (auto& v : row) v *= widen;
        }
    }
    region = float_agreement::atmosphere_region(region, held.float_atmosphere_m2, model);
    if (auto reason = float_agreement::float_region_gate(region, held.float_baseline_m, held.fixed_baseline_m, model)) {
        return reason;
    }
    fv::DdChiSquares residuals = held.residuals;
    if (std::isfinite(held.phase_atmosphere_chi_square) && held.phase_atmosphere_chi_square > 0.0) {
        double allowance = held.phase_atmosphere_chi_square;
        const double raised = held.phase_atmosphere_raised;
        if (held.float_phase && std::isfinite(raised) && raised >= allowance && raised > 0.0) {
            const double share = allowance / raised;
            allowance = share * std::max(residuals.phase.value - held.float_phase->value, 0.0);
        }
        residuals.phase.value = std::max(residuals.phase.value - allowance, 0.0);
    }
    // Each kind is then read at the float's own variance of that kind:
    // stated sigmas the float never fitted refuse no integers, while a
    // baseline the integers move off the code, or phases they misfit
    // beyond the float's own fit, still show.
    for (const auto& [own_fit, fixed_fit] : {std::pair{&held.float_code, &residuals.code},
                                             std::pair{&held.float_phase, &residuals.phase}}) {
        if (!*own_fit || (*own_fit)->rows == 0 || fixed_fit->rows == 0) continue;
        const double own = (*own_fit)->value / static_cast<double>((*own_fit)->rows);
        if (std::isfinite(own) && own > model.scale) fixed_fit->value *= model.scale / own;
    }
    if (auto reason = fv::residual_gate(residuals, model)) return reason;
    if (held.fixed_ambiguities < fv::kLeastFixedAmbiguities) {
        return fmt::format("fixed position: {} ambiguities fixed, fewer than {}", held.fixed_ambiguities,
                           fv::kLeastFixedAmbiguities);
    }
    if (!held.position_gate) return std::nullopt;
    return fv::fixed_position_gate(fixed_position_covariance(held, model), 1.0, held.position_allowance_m);
}

std::array<std::array<double, 3>, 3> fixed_position_covariance(const HeldSolution& held, const fv::ModelTest& model) {
    const double float_scale = model.covariance_scale();
    if (!held.code_information) {
        auto out = held.fixed_covariance;
        for (auto& row : out) {
            for (auto& v : row) v *= float_scale;
        }
        return out;
    }
    // Held integers place the baseline by the phases, which a low-cost
    // receiver fits several times better than its codes: read at the
    // float's scale, which the codes and their persistence set, M8P's right
    // fixes stated a radius of seven to ten times their error. Each kind is
    // read at its own residuals' variance on integers, widened by the
    // persistence the codes show (multipath on either kind lasts as long as
    // the geometry that makes it holds still), and never below the model
    // test's scale. A kind with no redundancy left is read at the float's.
    const double persistence = model.persistence();
    const auto own_scale = [&](const fv::ChiSquare& fit, double estimated) {
        const double dof = static_cast<double>(fit.rows) - estimated;
        if (!(dof >= 1.0)) return float_scale;
        const double scale = fit.value / dof * persistence;
        return std::isfinite(scale) ? std::max(model.scale, scale) : float_scale;
    };
    const double code_scale = own_scale(held.residuals.code, 3.0);
    const double phase_scale = own_scale(held.residuals.phase, 3.0 + static_cast<double>(held.free_ambiguities));
    return fv::covariance_by_kind(held.fixed_covariance, *held.code_information, code_scale, phase_scale);
}

}  // namespace veldrian_core::rtk_filter::fix_decision
