/*
 * Measures the pull of each residual row by solving a model over all rows and then again with one
 * row left out. The base solve comes first, since the length of its residual sets how many
 * re-solves there are. The re-solves share the model and the numerics by reference, so both must
 * tolerate concurrent const calls. An error in the base solve or in a re-solve ends the sweep
 * without a partial report.
 */
#include "batch.hpp"

#include "parallel/worker_pool.hpp"

namespace kestrum::batch {

void DropRow::residual(std::span<const double> x, std::vector<double>& out) const {
    // The full residual goes to a scratch vector so that `out` keeps the
    // masked length the solver expects.
    std::vector<double> full;
    inner_.residual(x, full);
    out.clear();
    out.reserve(full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        // With row_ = 1, residuals (4, 5, 6) become (4, 6); a row_ past the end would drop
        // nothing.
        if (i != row_) out.push_back(full[i]);
    }
}

std::expected<std::vector<trf::TrfResult>, trf::TrfError> first_error_in_index_order(std::vector<Outcome> results) {
    std::vector<trf::TrfResult> out;
    out.reserve(results.size());
    for (auto& r : results) {
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

std::expected<DropOneReport, trf::TrfError> solve_drop_one_with(const model::ResidualModel& model,
                                                                std::span<const double> x0,
                                                                const trf::HostNumerics& numerics,
                                                                const trf::TrfOptions& options) {
    auto base = model::solve_model_with(model, x0, numerics, options);
    if (!base) return std::unexpected(std::move(base.error()));
    const std::size_t m = base->fun.size();
    auto outcomes = veldrian_core::parallel::ordered_map(m, [&](std::size_t i) -> Outcome {
        const DropRow masked(model, i);
        return model::solve_model_with(masked, x0, numerics, options);
    });
    auto drops = first_error_in_index_order(std::move(outcomes));
    if (!drops) return std::unexpected(std::move(drops.error()));
    DropOneReport report;
    report.cost_delta.resize(m);
    // The differences are taken before `drops` is moved into the report. A base cost of 10 and a
    // masked cost of 7 give -3.
    for (std::size_t i = 0; i < m; ++i) report.cost_delta[i] = (*drops)[i].cost - base->cost;
    report.base = std::move(*base);
    report.drops = std::move(*drops);
    return report;
}

std::expected<DropOneReport, trf::TrfError> solve_data_problem_drop_one_with(const data::DataProblem& problem,
                                                                             const trf::HostNumerics& numerics) {
    // The check comes before any solve because the built-in residual indexes its data and x
    // without bounds checks.
    if (auto ok = problem.residual.validate(problem.x0); !ok) return std::unexpected(std::move(ok.error()));
    const trf::TrfOptions options = problem.options();
    return solve_drop_one_with(problem.residual, problem.x0, numerics, options);
}

std::expected<DropOneReport, trf::TrfError> solve_data_problem_drop_one(const data::DataProblem& problem) {
    const trf::NativeThinSvd numerics;
    return solve_data_problem_drop_one_with(problem, numerics);
}

}  // namespace kestrum::batch
