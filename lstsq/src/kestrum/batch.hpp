#pragma once

// Leave-one-out sweeps: the problem solved over all rows, then once more
// for every row with that row masked, the re-solves spread over the shared
// worker pool with results in row order.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "data.hpp"
#include "model.hpp"
#include "numerics.hpp"
#include "types.hpp"

namespace kestrum::batch {

// Another model's residual with one row removed; its Jacobian is the
// forward difference of that masked residual.
class DropRow final : public model::ResidualModel {
public:
    DropRow(const model::ResidualModel& inner, std::size_t row) : inner_(inner), row_(row) {}
    void residual(std::span<const double> x, std::vector<double>& out) const override;

private:
    const model::ResidualModel& inner_;
    std::size_t row_;
};

struct DropOneReport {
    trf::TrfResult base;
    std::vector<trf::TrfResult> drops;  // entry i: row i masked
    std::vector<double> cost_delta;     // drops[i].cost - base.cost
};

using Outcome = std::expected<trf::TrfResult, trf::TrfError>;

// All results in order, or the error of the lowest failing index.
std::expected<std::vector<trf::TrfResult>, trf::TrfError> first_error_in_index_order(std::vector<Outcome> results);

std::expected<DropOneReport, trf::TrfError> solve_drop_one_with(const model::ResidualModel& model,
                                                                std::span<const double> x0,
                                                                const trf::HostNumerics& numerics,
                                                                const trf::TrfOptions& options);

std::expected<DropOneReport, trf::TrfError> solve_data_problem_drop_one(const data::DataProblem& problem);
std::expected<DropOneReport, trf::TrfError> solve_data_problem_drop_one_with(const data::DataProblem& problem,
                                                                             const trf::HostNumerics& numerics);

}  // namespace kestrum::batch
