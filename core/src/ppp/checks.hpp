// The checks at the PPP solve boundary and on a finished solution, and the
// small shared steps of the solves: placing an observation's transmission
// time, the elevation mask, the redundancy test, the weighted residual RMS
// and the state carried from a solution into the next solve. Every check
// stops at its first failure and changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "observables/ephemeris_source.hpp"
#include "observables/error.hpp"
#include "ppp/types.hpp"

namespace veldrian_core::ppp {

// J2000 expressed in GPS seconds: subtracted from a clock series' epochs.
inline constexpr double kGpsSecondsAtJ2000 = 630763200.0;
inline constexpr double kSpeedOfLight_m_s = 299792458.0;

using CheckResult = std::expected<void, FloatSolveError>;

CheckResult validate_epoch(const FloatEpoch& epoch);
CheckResult validate_common_config(const TroposphereOptions& tropo, const RangeCorrections& corrections,
                                   const FloatSolveOptions& options, std::optional<double> elevation_cutoff_deg,
                                   double code_weight, double phase_weight);
CheckResult validate_range_corrections(const RangeCorrections& corrections);
CheckResult validate_float_solve_options(const FloatSolveOptions& options);
CheckResult validate_float_solve_boundary(std::span<const FloatEpoch> epochs, const FloatState& state,
                                          const FloatSolveConfig& config);
// Every refusal as the fixed error's float case.
std::expected<void, FixedSolveError> validate_fixed_solve_boundary(std::span<const FloatEpoch> epochs,
                                                                   const FloatSolution& solution,
                                                                   const FixedSolveConfig& config);
// Refuses an arc of which not one epoch lies within the span the source
// answers over, naming both spans; passes where the source cannot tell.
CheckResult validate_coverage(const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs);
CheckResult validate_float_solution_output(const FloatSolution& solution, std::size_t solved_epochs);

// Strict: diagonals positive; otherwise not negative. An asymmetric pair is
// refused with the frame suffix as reason.
CheckResult validate_covariance_matrix(const Mat3& a, std::string_view label, std::string_view frame_suffix,
                                       bool strict);
CheckResult validate_position_covariance(const Mat3& ecef, const Mat3& enu);
CheckResult validate_temporal_correlation(const TemporalCorrelationSummary& summary);
CheckResult validate_optional_tropo_gradient_solution(const FloatSolution& solution);

// Receive time less the travel time less the satellite clock there; the
// clock from the source, or from the correction series when the source has
// none.
std::expected<double, FloatSolveError> observation_transmit_epoch_j2000_s(
    const observables::ObservableEphemerisSource& source, const FloatObservation& observation,
    const SatelliteClockCorrections* satellite_clock, double t_rx_j2000_s);

// The bias at t of a series whose epochs, less `offset_s`, ascend. Reaches
// at most one spacing beyond either end and does not bridge a gap of more
// than twice the longer of its neighbouring steps.
std::optional<double> interpolate_clock(std::span<const ClockSample> samples, double offset_s, double t);

// An ephemeris failure as the refusal of a PPP solve.
FloatSolveError no_ephemeris(std::string_view satellite_id, const observables::ObservablesError& error);

// The epochs with every observation below the cutoff removed.
std::expected<std::vector<FloatEpoch>, FloatSolveError> apply_elevation_cutoff(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    const FloatState& state, const TroposphereOptions& tropo, bool estimate_residual_ionosphere,
    const SatelliteClockCorrections* satellite_clock, double cutoff_deg);

// (available, required) when the epochs cannot determine the unknowns.
std::optional<std::pair<std::uint64_t, std::uint64_t>> observation_shortfall(std::span<const FloatEpoch> epochs,
                                                                             const TroposphereOptions& tropo,
                                                                             bool estimate_residual_ionosphere);

double weighted_rms(std::span<const FloatResidual> rows);

FloatState state_from_solution(const FloatSolution& solution, const FloatState& fallback);

}  // namespace veldrian_core::ppp
