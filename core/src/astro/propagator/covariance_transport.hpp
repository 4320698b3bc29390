// A 6x6 position-velocity covariance carried along a numerically propagated
// orbit: P' = Phi P Phi^T per interval, plus optional white-noise
// acceleration given in the radial, transverse and normal axes. The
// covariance always travels in the inertial axes; RTN is an input or output
// label only.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "astro/covariance/checks.hpp"
#include "astro/covariance/covariance6.hpp"
#include "astro/propagator/state_propagator.hpp"

namespace veldrian_core::astro::propagator {

using covariance::Covariance6;
using covariance::CovarianceFrame;
using covariance::LabeledCovariance6;

// Spectral densities of the acceleration noise, km^2/s^3.
struct ProcessNoise {
    double q_radial_km2_s3 = 0.0;
    double q_transverse_km2_s3 = 0.0;
    double q_normal_km2_s3 = 0.0;
};

struct CovarianceOptions {
    std::optional<ProcessNoise> process_noise;
    CovarianceFrame output_frame = CovarianceFrame::Inertial;
};

struct CovarianceNode {
    double epoch_tdb_seconds = 0.0;
    std::array<double, 3> position_km{};
    std::array<double, 3> velocity_km_s{};
    Matrix6 covariance{};
    CovarianceFrame frame = CovarianceFrame::Inertial;
};

struct CovarianceEphemeris {
    std::vector<CovarianceNode> nodes;
    // Exact at a node, interpolated between two inertial nodes.
    std::expected<Covariance6, PropagationError> covariance_at(double epoch_tdb_seconds) const;
};

struct TransportStep {
    Matrix6 phi{};
    double dt_seconds = 0.0;
    CartesianState reference;  // fixes the RTN axes of the noise
};

std::expected<void, PropagationError> validate_process_noise(const std::optional<ProcessNoise>& process_noise);
// One more covariance than steps, the first `initial`.
std::expected<std::vector<Covariance6>, PropagationError> transport_covariance(
    const Covariance6& initial, std::span<const TransportStep> steps, const std::optional<ProcessNoise>& process_noise);
std::expected<Covariance6, PropagationError> covariance_rtn_to_eci_for_propagation(const Covariance6& covariance,
                                                                                   const std::array<double, 3>& position_km,
                                                                                   const std::array<double, 3>& velocity_km_s);
// Along the propagator's orbit from its initial state, to which the
// covariance belongs; the epochs must be monotonic away from it.
std::expected<CovarianceEphemeris, PropagationError> propagate_covariance(const StatePropagator& propagator,
                                                                          const LabeledCovariance6& initial_covariance,
                                                                          std::span<const double> epochs_tdb_seconds,
                                                                          const CovarianceOptions& options);

}  // namespace veldrian_core::astro::propagator
