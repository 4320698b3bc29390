// The static solve's internal steps shared by its source files: the
// prepared selection, the iterate, the per-epoch memos, the residual model,
// the trust-region solve of one selection, the final Jacobian and the
// assembly.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "static_positioning/static.hpp"
#include "spp/numerics.hpp"
#include "spp/sat_model.hpp"

namespace veldrian_core::static_positioning::detail {

inline constexpr double kSpeedOfLight = 299792458.0;
inline constexpr std::uint64_t kPassLimit = 10;
inline constexpr double kHeldStepThreshold = 1e-4;

struct RowRef {
    std::uint64_t epoch_index = 0;
    double weight = 0.0;
    GnssSatelliteId satellite;
};

struct PreparedEpoch {
    const spp::SolveInputs* inputs = nullptr;  // the call's validated inputs of this epoch
    std::vector<GnssSatelliteId> used;
    std::vector<spp::RejectedSat> rejected;
    std::vector<GnssSystem> clock_systems;
    std::uint64_t epoch_index = 0;
    std::size_t offset = 3;
    std::size_t first_row = 0;
};

struct PreparedStatic {
    std::vector<PreparedEpoch> epochs;
    std::vector<RowRef> rows;
    std::vector<double> weights;
    std::vector<Vec3> line_of_sight;
    std::vector<std::size_t> clock_columns;
    std::vector<double> residuals;
    std::vector<double> initial_parameters;
    std::size_t parameter_count = 3;

    bool same_sets(const PreparedStatic& other) const;
    std::vector<std::vector<GnssSatelliteId>> used_sets() const;
};

struct StaticState {
    std::vector<spp::IterateState> epochs;

    std::vector<double> parameters(const PreparedStatic& prepared) const;
    void update(const PreparedStatic& prepared, std::span<const double> x);
};

// The placement queries and satellite models of one epoch. The source is
// asked once per satellite while they live: each selection pass and each
// least-squares solve starts with fresh ones, so a source whose answers
// change is asked again there.
struct EpochMemo {
    explicit EpochMemo(const StaticEpoch& epoch, std::size_t observations);
    spp::RtklibPlacementQueryMemo placement;
    spp::SatModelCache models;
};

// What every step of one call shares.
struct Call {
    const spp::source::EphemerisSource* source = nullptr;
    const StaticSolveOptions* options = nullptr;
    const std::vector<StaticEpoch>* epochs = nullptr;
    std::uint32_t recipe = 0;
    bool dense_jacobian = false;
    std::vector<spp::SolveInputs> inputs;  // per epoch
};

// The model failure of one satellite.
struct Lost {
    std::uint64_t epoch_index = 0;
    GnssSatelliteId satellite;
};

// The unweighted residuals of a prepared selection, epoch by epoch, with
// each epoch's fixed work looked up once.
class ResidualModel {
public:
    ResidualModel(Call& call, const PreparedStatic& prepared);
    std::size_t rows() const noexcept { return rows_; }
    // All rows into `out` (length rows()).
    std::optional<Lost> evaluate(std::span<const double> x, std::span<double> out);
    // The rows of prepared epoch `k` only, at x with x[column] replaced by
    // `value`, into `out` (that epoch's rows).
    std::optional<Lost> evaluate_epoch(std::size_t k, std::span<const double> x, std::size_t column, double value,
                                       std::span<double> out);

private:
    Call* call_;
    const PreparedStatic* prepared_;
    std::vector<std::unique_ptr<EpochMemo>> memos_;
    std::vector<std::vector<spp::PreparedResidual>> residuals_;
    std::vector<double> state_;
    std::size_t rows_ = 0;
};

std::expected<PreparedStatic, StaticSolveError> prepare_static(Call& call, const StaticState& state);
bool static_coverage_lost(Call& call, const PreparedStatic& prepared, const Lost& lost, std::span<const double> x);

struct Tolerances {
    double gtol = 1e-14;
    double ftol = 1e-15;
    double xtol = 1e-14;
    std::size_t max_nfev = 400;
};

struct TrustReport {
    std::vector<double> x;
    std::uint64_t iterations = 0;
    StaticSolveStatus status = StaticSolveStatus::GradientTolerance;
};
struct BestIterate {
    std::vector<double> x;
};
using SolvePreparedAnswer = std::variant<TrustReport, BestIterate>;

std::expected<SolvePreparedAnswer, StaticSolveError> solve_prepared(Call& call, const PreparedStatic& prepared,
                                                                    const Tolerances& tolerances, bool multi_epoch,
                                                                    std::span<const double> weights);

// Rows x parameters, column by column.
using Jacobian = astro::math::least_squares::Matrix;
std::expected<Jacobian, StaticSolveError> static_jacobian(Call& call, const PreparedStatic& prepared,
                                                          bool multi_epoch, std::span<const double> x,
                                                          std::span<const double> weights);

struct FinishInput {
    std::optional<double> final_robust_scale_m;
    const PreparedStatic* kept = nullptr;
    std::vector<double> x;
    Jacobian jacobian;
    std::vector<double> weights;
    std::uint64_t iterations = 0;
    std::uint64_t outer_iterations = 0;
    StaticSolveStatus status = StaticSolveStatus::SelectionSettled;
};
std::expected<CoreStaticSolution, StaticSolveError> finish_static(Call& call, FinishInput input);

std::vector<std::vector<double>> matrix_to_rows(const astro::math::least_squares::Matrix& matrix);

}  // namespace veldrian_core::static_positioning::detail
