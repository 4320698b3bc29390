// One receiver position from many epochs of pseudoranges: the position is
// shared by every epoch, each epoch keeps one receiver clock per clock
// system. Satellites are selected and modelled by the single-point model;
// the solve alternates selection and a damped least-squares solve until the
// selection holds, optionally reweights on a MAD scale with Huber weights,
// and reports covariance, geometry quality and leave-one-out influence.
//
// Parameter vector (metres): x, y, z, then the clocks of each epoch in epoch
// order, each epoch in the order of its clock-system list. The normal matrix
// is dense in the parameters, so the cost grows with the cube of the epoch
// count: a day of 30-s epochs (some 5,800 parameters) is beyond this solve.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "astro/math/least_squares.hpp"
#include "astro/time/degrade_reason.hpp"
#include "astro/time/exact_epoch.hpp"
#include "estimation/substrate/frames.hpp"
#include "id/id.hpp"
#include "quality/geometry_quality.hpp"
#include "sbas/iono_grid.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/sat_model.hpp"
#include "spp/solution.hpp"

namespace veldrian_core::static_positioning {

using astro::time::DegradeReason;
using id::GnssSatelliteId;
using id::GnssSystem;
using spp::Vec3;
using spp::Mat3;

struct StaticEpoch {
    std::vector<spp::Observation> observations;
    // One relative weight per observation; none weighs every row 1.0.
    std::optional<std::vector<double>> weights;
    double t_rx_j2000_s = 0.0;
    double t_rx_second_of_day_s = 0.0;
    double day_of_year = 1.0;
    double clock_initial_m = 0.0;
    std::array<double, 8> klobuchar{};
    std::optional<std::array<double, 8>> beidou_klobuchar;
    std::optional<std::array<double, 3>> galileo_nequick;
    std::shared_ptr<const sbas::SbasIonoGrid> sbas_iono_grid;
    std::map<std::uint8_t, std::int8_t> glonass_channels;
    spp::SurfaceMet met;
    spp::Corrections corrections;
    // The exact receive epoch; none places transmissions from t_rx_j2000_s.
    std::shared_ptr<const astro::time::exact::ExactEpoch> receive_epoch;
    spp::PseudorangeCode pseudorange_code = spp::PseudorangeCode::SingleFrequency;
};

// The per-epoch part of single-point inputs: everything but the initial
// position, the robust settings, the QZSS clock and the troposphere model,
// which the solve options give once for all epochs; the initial guess's
// clock term becomes `clock_initial_m`.
StaticEpoch static_epoch_from_inputs(const spp::SolveInputs& inputs);

struct StaticSolveOptions {
    std::optional<spp::RobustConfig> robust;
    Vec3 initial_position_m{};
    bool with_geodetic = false;
    spp::QzssClock qzss_clock = spp::QzssClock::Gps;
    spp::TroposphereModel troposphere_model = spp::TroposphereModel::Rtklib;
};

// The seven outcomes, labelled as the single-point solve labels them.
using StaticSolveStatus = spp::TerminationStatus;
bool status_converged(StaticSolveStatus status);

struct StaticClockBias {
    std::uint64_t epoch_index = 0;
    double clock_s = 0.0;
    GnssSystem system = GnssSystem::Gps;
};

struct StaticResidual {
    std::uint64_t epoch_index = 0;
    double residual_m = 0.0;
    double base_weight = 0.0;
    double effective_weight = 0.0;
    double robust_weight_ratio = 0.0;
    GnssSatelliteId satellite{};
};

struct StaticCovariance {
    std::vector<std::vector<double>> state_m2;
    Mat3 position_ecef_m2{};
    Mat3 position_enu_m2{};
};

struct StaticSolutionMetadata {
    std::optional<double> final_robust_scale_m;
    std::uint64_t iterations = 0;
    std::uint64_t outer_iterations = 0;
    std::uint64_t used_measurements = 0;
    std::uint64_t n_parameters = 0;
    std::int64_t redundancy = 0;
    bool converged = false;
    std::optional<DegradeReason> ut1_degraded;
    StaticSolveStatus status = StaticSolveStatus::SelectionSettled;
};

struct CoreStaticSolution {
    Vec3 position{};
    std::optional<estimation::substrate::frames::Geodetic> geodetic;
    StaticSolutionMetadata metadata;
    std::vector<StaticClockBias> per_epoch_clock;
    StaticCovariance covariance;
    std::vector<StaticResidual> residuals;
    std::vector<std::vector<GnssSatelliteId>> used_sats;
    std::vector<std::vector<spp::RejectedSat>> rejected_sats;
    quality::GeometryQuality geometry_quality;
};

// ---- influence ------------------------------------------------------------

enum class StaticInfluenceStatus : std::uint8_t {
    Solved = 0,
    TooFewMeasurements = 1,
    SingularGeometry = 2,
    InvalidInput = 3,
    EphemerisUnavailable = 4,
    SolveFailed = 5,
};
std::string_view influence_status_label(StaticInfluenceStatus status);

struct InfluenceResult {
    std::optional<Vec3> position_shift_ecef_m;
    std::optional<double> position_shift_m;
    StaticInfluenceStatus status = StaticInfluenceStatus::Solved;
    std::optional<double> residual_rms_m;
};

struct StaticEpochInfluence {
    InfluenceResult result;
    std::uint64_t epoch_index = 0;
    std::uint64_t measurement_count = 0;
    double min_robust_weight_ratio = 1.0;
};

struct StaticSatelliteBatchInfluence {
    InfluenceResult result;
    GnssSatelliteId satellite;
    std::uint64_t measurement_count = 0;
    double min_robust_weight_ratio = 1.0;
};

struct StaticSatelliteInfluence {
    InfluenceResult result;
    std::uint64_t epoch_index = 0;
    GnssSatelliteId satellite;
    double residual_m = 0.0;
    double base_weight = 0.0;
    double effective_weight = 0.0;
    double robust_weight_ratio = 0.0;
};

struct StaticSolution : CoreStaticSolution {
    std::vector<StaticEpochInfluence> per_epoch_influence;
    std::vector<StaticSatelliteBatchInfluence> per_satellite_batch_influence;
    std::vector<StaticSatelliteInfluence> per_satellite_influence;

    double residual_rms_m() const;
};

// ---- errors ---------------------------------------------------------------

namespace static_error {
struct EmptyEpochs {
    friend bool operator==(const EmptyEpochs&, const EmptyEpochs&) = default;
};
struct InvalidInput {
    std::string_view field;  // static text
    spp::SppInputErrorKind kind = spp::SppInputErrorKind::NotFinite;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct EpochInput {
    spp::SppError cause;
    std::uint64_t epoch_index = 0;
    friend bool operator==(const EpochInput&, const EpochInput&) = default;
};
struct DuplicateObservation {
    std::uint64_t epoch_index = 0;
    GnssSatelliteId satellite_id;
    friend bool operator==(const DuplicateObservation&, const DuplicateObservation&) = default;
};
struct TooFewMeasurements {
    std::uint64_t used = 0;
    std::uint64_t required = 0;
    friend bool operator==(const TooFewMeasurements&, const TooFewMeasurements&) = default;
};
struct EphemerisLost {
    std::uint64_t epoch_index = 0;
    GnssSatelliteId satellite_id;
    friend bool operator==(const EphemerisLost&, const EphemerisLost&) = default;
};
struct Singular {
    astro::math::least_squares::SolveError cause;
    friend bool operator==(const Singular&, const Singular&) = default;
};
struct SelectionUnsettled {
    std::uint64_t passes = 0;
    friend bool operator==(const SelectionUnsettled&, const SelectionUnsettled&) = default;
};
struct Ut1OutsideCoverage {
    DegradeReason reason = DegradeReason::BeforeCoverage;
    friend bool operator==(const Ut1OutsideCoverage&, const Ut1OutsideCoverage&) = default;
};
}  // namespace static_error

struct StaticSolveError {
    using Variant = std::variant<static_error::EmptyEpochs, static_error::InvalidInput, static_error::EpochInput,
                                 static_error::DuplicateObservation, static_error::TooFewMeasurements,
                                 static_error::EphemerisLost, static_error::Singular,
                                 static_error::SelectionUnsettled, static_error::Ut1OutsideCoverage>;
    Variant value;

    template <typename Case>
        requires std::is_constructible_v<Variant, Case&&> && (!std::is_same_v<std::decay_t<Case>, StaticSolveError>)
    StaticSolveError(Case&& c) : value(std::forward<Case>(c)) {}

    static StaticSolveError singular() {
        return static_error::Singular{astro::math::least_squares::SolveError::singular_jacobian()};
    }
    template <typename Case>
    const Case* get_if() const {
        return std::get_if<Case>(&value);
    }
    std::string message() const;
    friend bool operator==(const StaticSolveError&, const StaticSolveError&) = default;
};

// ---- entry points -----------------------------------------------------------

// The solve and its leave-one-out influence diagnostics.
std::expected<StaticSolution, StaticSolveError> solve_static(const spp::source::EphemerisSource& source,
                                                             const std::vector<StaticEpoch>& epochs,
                                                             const StaticSolveOptions& options);
// The same solve with the three influence lists left empty.
std::expected<StaticSolution, StaticSolveError> solve_static_without_influence(
    const spp::source::EphemerisSource& source, const std::vector<StaticEpoch>& epochs,
    const StaticSolveOptions& options);

// The driver, on a source the caller already watches for UT1 refusals.
// `dense_jacobian` evaluates every row for every Jacobian column, the
// reference the structured Jacobian must match to the bit.
std::expected<CoreStaticSolution, StaticSolveError> solve_static_core(const spp::source::EphemerisSource& source,
                                                                      const std::vector<StaticEpoch>& epochs,
                                                                      const StaticSolveOptions& options,
                                                                      std::uint32_t recipe,
                                                                      bool dense_jacobian = false);

struct StaticInfluence {
    std::vector<StaticEpochInfluence> per_epoch;
    std::vector<StaticSatelliteBatchInfluence> per_satellite_batch;
    std::vector<StaticSatelliteInfluence> per_satellite;
};
StaticInfluence build_influence(const spp::source::EphemerisSource& source, const std::vector<StaticEpoch>& epochs,
                                const StaticSolveOptions& options, std::uint32_t recipe,
                                const CoreStaticSolution& full);

StaticInfluenceStatus influence_status_of(const StaticSolveError& error);
// The epoch without any observation of `satellite`, its weights kept in step.
StaticEpoch remove_satellite_from_epoch(const StaticEpoch& epoch, GnssSatelliteId satellite);

}  // namespace veldrian_core::static_positioning
