// Station trajectory fits: per east, north and up component a position at
// a reference epoch, a constant velocity, optional annual and semiannual
// harmonics and Heaviside offsets at known epochs, fitted by the
// trust-region solver with an optional robust loss.
//
// The fit needs the solver of the `lstsq` library, which links the core,
// so it lives beside the solver; it shares the station series types of the
// core module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geodetic_time_series/geodetic_time_series.hpp"
#include "kestrum/model.hpp"
#include "kestrum/numerics.hpp"
#include "kestrum/types.hpp"
#include "quality/geometry_quality.hpp"

namespace veldrian_core::geodetic_time_series {

using kestrum::trf::LossKind;

struct TrajectoryModel {
    std::optional<double> reference_epoch_year;  // absent: the mean sample epoch
    bool include_annual = true;
    bool include_semiannual = true;
    std::vector<double> offset_epochs_year;
};

struct TrajectoryFitOptions {
    LossKind loss = LossKind::Linear;
    double f_scale_m = 1.0;
    std::optional<std::uint64_t> max_nfev;  // absent: 100 x the parameter count
};

enum class TrajectoryTermKind : std::uint8_t {
    Position,
    Velocity,
    AnnualSin,
    AnnualCos,
    SemiannualSin,
    SemiannualCos,
    Offset,
};

// "position", "velocity", "annual_sin", "annual_cos", "semiannual_sin",
// "semiannual_cos" or "offset".
std::string_view term_label(TrajectoryTermKind kind);

struct TrajectoryTerm {
    TrajectoryTermKind kind = TrajectoryTermKind::Position;
    std::size_t index = 0;    // Offset only
    double epoch_year = 0.0;  // Offset only
};

struct TrajectoryComponent {
    double position_m = 0.0;
    double velocity_m_per_yr = 0.0;
    std::optional<double> annual_sin_m;
    std::optional<double> annual_cos_m;
    std::optional<double> semiannual_sin_m;
    std::optional<double> semiannual_cos_m;
    std::vector<double> offsets_m;
};

struct Trajectory {
    std::array<TrajectoryComponent, 3> components;
    std::vector<TrajectoryTerm> terms;
    std::vector<std::vector<double>> parameter_covariance;  // 3p rows of 3p, solver order
    quality::GeometryQuality geometry_quality;
    double reference_epoch_year = 0.0;
    Vec3 residual_rms_enu_m{};
    std::uint64_t nfev = 0;
    std::uint64_t njev = 0;
    double cost = 0.0;
    double optimality = 0.0;
    std::int32_t status = 0;
};

// The term list of a model: position, velocity, the harmonics asked for,
// then one offset per epoch in the given order.
std::vector<TrajectoryTerm> trajectory_terms(const TrajectoryModel& model);

// The residual model of a fit: parameters in blocks of p per component
// (east, north, up), residuals per sample in time order, east, north, up.
class TrajectoryProblem final : public kestrum::model::ResidualModel {
public:
    TrajectoryProblem(std::span<const PreparedSample> prepared, std::vector<TrajectoryTerm> terms,
                      double reference_epoch_year);

    void residual(std::span<const double> x, std::vector<double>& out) const override;
    void jacobian(std::span<const double> x, std::span<const double> f, std::vector<double>& out) const override;

    std::size_t sample_count() const { return epochs_.size(); }
    std::size_t term_count() const { return terms_.size(); }

private:
    std::vector<TrajectoryTerm> terms_;
    std::vector<double> epochs_;
    std::vector<double> observed_;  // 3 per sample
    std::vector<double> weights_;   // 3 per sample
    std::vector<double> basis_;     // p per sample
};

// The portable backend for the fit's Jacobian (rows x cols), whose columns
// of one component are zero outside that component's rows (rows 3i + c).
// Its decomposition and its products with the Jacobian leave those zeros
// out; every sum still starts from +0 and adds the remaining terms in the
// same order, and adding a zero product to such a sum changes no bit, so a
// solve gives the bits of the dense portable backend.
class TrajectoryNumerics final : public kestrum::trf::HostNumerics {
public:
    TrajectoryNumerics(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols) {}

    std::expected<kestrum::trf::SvdOutput, kestrum::trf::BackendError> svd(std::span<const double> a, std::size_t m,
                                                                           std::size_t n) const override;
    kestrum::trf::Answer<std::vector<double>> fortran_matvec(std::span<const double> a, std::size_t rows,
                                                             std::size_t cols, std::span<const double> x,
                                                             bool transpose) const override;
    kestrum::trf::Answer<std::vector<double>> power(std::span<const double> values, double exponent) const override;
    kestrum::trf::Answer<double> power_scalar(double base, double exponent) const override;
    kestrum::trf::Answer<double> log1p(double x) const override;
    kestrum::trf::Answer<double> atan(double x) const override;

private:
    std::size_t rows_;
    std::size_t cols_;
    astro::math::portable::PortableNumerics portable_;
};

SeriesResult<Trajectory> fit_trajectory(const PositionSeries& series, const TrajectoryModel& model,
                                        const TrajectoryFitOptions& options);

// Rank, condition, GDOP, redundancy and tier of a 3n x 3p row-major
// Jacobian of the fit.
quality::GeometryQuality trajectory_geometry_quality(std::span<const double> jacobian, std::size_t rows,
                                                     std::size_t cols);

}  // namespace veldrian_core::geodetic_time_series
