// Emitter localisation from arrival times at sensors of known position.
//
// A source emits at an unknown origin time from an unknown position; each
// sensor records when the signal arrives. The position (and the origin
// time) is found by robust nonlinear least squares on the trust-region
// solver, seeded by a closed-form solution of the squared and differenced
// range equations. Positions are Cartesian metres in a frame of the
// caller's choosing with 2 or 3 axes, times are seconds on the caller's own
// axis, speeds metres per second; the signal travels in a straight line at
// the sensor's propagation speed, with no Earth model.
//
// The module needs the solver of the `lstsq` library, which itself links
// the core, so it lives beside the solver rather than in the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dop/dop.hpp"
#include "kestrum/model.hpp"
#include "kestrum/types.hpp"
#include "quality/geometry_quality.hpp"

namespace veldrian_core::source_localization {

using kestrum::trf::LossKind;
using Rows = std::vector<std::vector<double>>;

struct Sensor {
    std::vector<double> position_m;                // 2 or 3 coordinates
    std::optional<double> propagation_speed_m_s;  // absent: the call-level speed
};

struct SourceSolveMode {
    enum class Kind : std::uint8_t { Toa, Tdoa };
    Kind kind = Kind::Toa;
    std::size_t reference_sensor = 0;  // Tdoa only

    static SourceSolveMode toa() { return {}; }
    static SourceSolveMode tdoa(std::size_t reference) { return {Kind::Tdoa, reference}; }
    // "toa" or "tdoa".
    std::string_view kind_text() const { return kind == Kind::Toa ? "toa" : "tdoa"; }
};

// The field defaults are those of the Python constructor; the solve falls
// back to 1e-8, 1e-8 and 1e-10 for unset tolerances and leaves an unset
// evaluation cap to the solver.
struct SourceLocateOptions {
    SourceSolveMode mode;
    double timing_sigma_s = 1.0;
    LossKind loss = LossKind::Linear;
    double f_scale_s = 1.0;
    std::optional<double> ftol;
    std::optional<double> xtol;
    std::optional<double> gtol;
    std::optional<std::uint64_t> max_nfev;
    bool include_influence = true;
};

// One row of the solver's residual vector, predicted minus observed.
struct SourceResidual {
    std::size_t sensor_index = 0;
    std::optional<std::size_t> reference_sensor_index;  // tdoa rows only
    double residual_s = 0.0;
};

struct SourceInitialGuess {
    std::optional<double> origin_time_s;
    std::vector<double> position_m;
    double residual_rms_s = 0.0;
};

struct SourceSensorInfluence {
    std::size_t sensor_index = 0;
    double residual_s = 0.0;
    // The three leave-one-out values are absent when the solve without the
    // sensor failed.
    std::optional<double> leave_one_out_residual_s;
    std::optional<double> position_delta_m;
    std::optional<double> origin_time_delta_s;
    double loss_weight = 1.0;
    double score = 0.0;
};

struct SourceCovariance {
    Rows state;                             // n x n in solver state order
    Rows position_m2;                       // d x d block of `state`
    std::optional<double> origin_time_s2;  // when the origin time is in the state
    double timing_sigma_s = 0.0;
};

struct SourceCrlb {
    SourceCovariance covariance;
    dop::Dop dop;
};

struct SourceSolution {
    std::vector<double> position_m;
    std::optional<double> origin_time_s;
    std::vector<SourceResidual> residuals;
    double cost = 0.0;
    double optimality = 0.0;
    std::uint64_t nfev = 0;
    std::uint64_t njev = 0;
    std::int32_t status = 0;
    SourceInitialGuess initial_guess;
    quality::GeometryQuality geometry_quality;
    std::optional<SourceCovariance> covariance;
    std::vector<SourceSensorInfluence> per_sensor_influence;
};

struct SourceLocalizationError {
    enum class Kind : std::uint8_t { InvalidInput, TooFewSensors, SingularInitializer, Geometry, Solver, NotConverged };
    Kind kind = Kind::InvalidInput;
    std::string_view field;   // InvalidInput
    std::string_view reason;  // InvalidInput
    std::size_t sensors = 0;  // TooFewSensors
    std::size_t required = 0;
    dop::DopError geometry;          // Geometry
    kestrum::trf::TrfError solver;   // Solver
    std::int32_t status = 0;         // NotConverged

    static SourceLocalizationError invalid(std::string_view field, std::string_view reason);
    static SourceLocalizationError too_few(std::size_t sensors, std::size_t required);
    static SourceLocalizationError singular();
    static SourceLocalizationError from_geometry(dop::DopError error);
    static SourceLocalizationError from_solver(kestrum::trf::TrfError error);
    static SourceLocalizationError not_converged(std::int32_t status);

    std::string display() const;
};

template <typename T>
using Result = std::expected<T, SourceLocalizationError>;

// The validated form of a locate request.
struct ResolvedLocateInputs {
    SourceSolveMode mode;
    std::vector<double> speeds;  // one per sensor
    std::size_t dimension = 0;
};

struct GeometryInputs {
    std::vector<double> speeds;
    std::size_t dimension = 0;
};

// ---- Model, inputs and residuals --------------------------------------------

// Sensor geometry and speeds; an empty source position counts as none.
Result<GeometryInputs> resolve_geometry_inputs(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                                               double propagation_speed_m_s);
// Each sensor's own speed, else the call-level one.
Result<std::vector<double>> sensor_speeds(std::span<const Sensor> sensors, double propagation_speed_m_s);
Result<ResolvedLocateInputs> resolve_locate_inputs(std::span<const Sensor> sensors,
                                                   std::span<const double> arrival_times_s,
                                                   const SourceLocateOptions& options, double propagation_speed_m_s);

// The residual model of one solve. It borrows the sensors, arrival times and
// speeds, which must outlive it. State: the position, then the origin time
// in "toa" mode.
class SourceProblem final : public kestrum::model::ResidualModel {
public:
    SourceProblem(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                  std::span<const double> speeds, SourceSolveMode mode, std::size_t dimension);

    std::size_t residual_count() const;
    std::size_t state_length() const;

    // Seconds, predicted minus observed.
    void residual(std::span<const double> x, std::vector<double>& out) const override;
    // Row-major m x n; `f` is not used (the Jacobian is analytic).
    void jacobian(std::span<const double> x, std::span<const double> f, std::vector<double>& out) const override;

private:
    std::span<const Sensor> sensors_;
    std::span<const double> arrival_times_s_;
    std::span<const double> speeds_;
    SourceSolveMode mode_;
    std::size_t dimension_;
};

// Range from `position` to the sensor over the coordinates of `position`.
double sensor_range_m(const Sensor& sensor, std::span<const double> position);

std::vector<double> toa_residuals(std::span<const Sensor> sensors, std::span<const double> speeds,
                                  std::span<const double> arrival_times_s, std::span<const double> position,
                                  double origin_time_s);
// The mean of the origin times each sensor implies (arrival time less the
// travel time from `position`), also for times whose sum overflows.
double mean_implied_origin_time_s(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                  std::span<const double> speeds, std::span<const double> position);
// NaN for no sensors.
double estimate_origin_time_for_loss_s(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                       std::span<const double> speeds, std::span<const double> position,
                                       double f_scale_s, LossKind loss);

// ---- Closed-form initial guess ----------------------------------------------

// Linear least squares by the normal equations.
Result<std::vector<double>> least_squares(const Rows& rows, std::span<const double> rhs);
// One or two real roots of a*x^2 + b*x + c, smaller-branch root first.
Result<std::vector<double>> quadratic_roots(double a, double b, double c);

Result<SourceInitialGuess> closed_form_initial_guess(std::span<const Sensor> sensors,
                                                     std::span<const double> arrival_times_s, SourceSolveMode mode,
                                                     double propagation_speed_m_s);
Result<SourceInitialGuess> closed_form_initial_guess_resolved(std::span<const Sensor> sensors,
                                                              std::span<const double> arrival_times_s,
                                                              const ResolvedLocateInputs& inputs,
                                                              double propagation_speed_m_s);

// ---- Solve ------------------------------------------------------------------

Result<SourceSolution> locate_source_with(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                          const SourceLocateOptions& options, double propagation_speed_m_s);
Result<SourceSolution> locate_source_inner(std::span<const Sensor> sensors, std::span<const double> arrival_times_s,
                                           const SourceLocateOptions& options, bool include_influence,
                                           double propagation_speed_m_s);

// The state cofactor of an m x n row-major Jacobian from its singular value
// decomposition, with the numerical rank and condition number.
struct JacobianDiagnostics {
    Rows cofactor;
    std::size_t rank = 0;
    double condition_number = 0.0;
};
Result<JacobianDiagnostics> jacobian_svd_diagnostics(std::span<const double> jacobian, std::size_t m, std::size_t n);

// The timing sigma every covariance is scaled by: ("timing_sigma_s", "must be
// finite") when it, or its square, is not finite; ("timing_sigma_s",
// "must be > 0") when it is not above zero.
std::optional<SourceLocalizationError> check_timing_sigma(double timing_sigma_s);
SourceCovariance covariance_from_state_cofactor(const Rows& cofactor, std::size_t dimension, bool has_origin_time,
                                                double timing_sigma_s);

// ---- Influence, DOP and CRLB ------------------------------------------------

// Never fails: a leave-one-out solve that fails leaves its fields absent.
std::vector<SourceSensorInfluence> compute_influence(const SourceSolution& solution, std::span<const Sensor> sensors,
                                                     std::span<const double> arrival_times_s,
                                                     const SourceLocateOptions& options, double propagation_speed_m_s);
// First derivative of the loss at the residual r, u = r / f_scale.
double loss_weight(LossKind loss, double residual_s, double f_scale_s);

Result<Rows> source_toa_design_rows(std::span<const Sensor> sensors, std::span<const double> speeds,
                                    std::span<const double> source_position_m);
Result<dop::Dop> source_dop(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                            double propagation_speed_m_s);
Result<SourceCrlb> source_crlb(std::span<const Sensor> sensors, std::span<const double> source_position_m,
                               double propagation_speed_m_s, double timing_sigma_s);

}  // namespace veldrian_core::source_localization
