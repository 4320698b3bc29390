// Precise-orbit fitting: one satellite's initial GCRS state estimated from
// an arc of precise Earth-fixed positions by numerical propagation inside a
// trust-region least-squares solve, with its covariance and geometry, and
// the radial/along/cross residual ledger over every satellite of a call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "astro/covariance/rtn.hpp"
#include "astro/frames/errors.hpp"
#include "astro/frames/orientation.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/math/least_squares.hpp"
#include "astro/propagator/state_propagator.hpp"
#include "astro/state.hpp"
#include "astro/time/scales.hpp"
#include "astro/time/time_scale.hpp"
#include "id/id.hpp"
#include "quality/geometry_quality.hpp"
#include "sp3/samples.hpp"

namespace veldrian_core::sp3 {
// Declares the data and functions that turn arcs of precise satellite positions into fitted
// initial states and residual statistics. Samples or an SP3 product come in through the entry
// points at the end; a single arc gives an ArcFit, that is, one solution and its residual rows,
// and build_ledger condenses rows into the ledger that OrbitFitReport holds beside the solutions.
// Failures travel as OrbitFitError inside std::expected. The gated functions share a Ut1Gate by
// non-const reference, while the _with_validity ones take a ValidityMode and pair the report with
// an optional DegradeReason.
class Sp3;
}

namespace veldrian_core::orbit_determination {

using astro::frames::FrameTransformError;
using astro::frames::Mat3;
using astro::frames::Vec3;
using astro::frames::orientation::EarthOrientation;
using astro::frames::orientation::EarthOrientationProvider;
using astro::frames::transforms::Ut1Gate;
using astro::propagator::ForceModelKind;
using astro::propagator::IntegratorKind;
using astro::propagator::PropagationContext;
using astro::propagator::PropagationError;
using astro::state::CartesianState;
using astro::time::DegradeReason;
using astro::time::TimeScale;
using astro::time::eop::ValidityMode;
using astro::time::scales::TimeScales;
using id::GnssSatelliteId;
using id::GnssSystem;
using quality::GeometryQuality;
using sp3::samples::PreciseEphemerisSample;
using sp3::samples::PreciseEphemerisStateSample;

// One object carries the propagation settings, the solver's stopping limits and the quality
// thresholds, so a single const reference configures a whole fit. Each member either has an
// initialiser here or default-constructs, so a caller sets only what differs.
struct OrbitFitOptions {
    std::optional<astro::forces::DragParameters> drag;
    ForceModelKind force_model = ForceModelKind::earth_phase_a(std::nullopt);
    double abs_tol = 1e-9;
    // The relative tolerance outweighs the absolute one for large components: at magnitude 26000
    // it amounts to 2.6e-8 against 1e-9, and the two are equal at magnitude 1000. Loosening
    // abs_tol alone therefore changes little for orbit-sized positions.
    double rel_tol = 1e-12;
    double min_step_s = 1e-6;
    double max_step_s = 3600.0;
    // The three step defaults are ordered, 1e-6 <= 60 <= 3600 seconds; keep the first step between
    // the bounds when changing any of them.
    double initial_step_s = 60.0;
    // A count of steps, not a time limit, so the span it covers depends on the step size: a
    // million steps of 60 s reach about 694 days, but at the minimum step of 1e-6 s they cover
    // just 1 s.
    std::uint32_t max_steps = 1000000;
    std::optional<astro::forces::SpaceWeatherSource> space_weather_table;
    PropagationContext propagation_context;
    double gtol = 1e-12;
    double ftol = 1e-12;
    double xtol = 1e-12;
    std::size_t max_nfev = 500;
    double max_condition_number = 1e8;
    double max_gdop = 10.0;
    // build_ledger receives this threshold as a plain argument, not through the options, so a
    // caller building a ledger itself has to pass it on.
    std::size_t min_ledger_samples = 3;
    IntegratorKind integrator = IntegratorKind::DP54;
    bool portable_arithmetic = true;

    static OrbitFitOptions defaults() { return OrbitFitOptions{}; }
    // A propagator carrying these settings from `initial`.
    astro::propagator::StatePropagator propagator(const CartesianState& initial) const;
};

// Holds the same position in both the Earth-fixed and the inertial frame, in kilometres. Code that
// changes one of the two vectors must update the other, as nothing in the struct ties them
// together.
struct OrbitObservation {
    // Empty when the source gave no velocity; an arc can mix epochs with and without one, so test
    // it for each observation.
    std::optional<Vec3> velocity_gcrs_km_s;
    TimeScales time_scales;
    std::optional<EarthOrientation> orientation;
    // Seconds since J2000 counted in `time_scale`; the number alone does not fix an instant, and
    // epochs of different scales must not be compared or subtracted directly.
    double epoch_j2000_s = 0.0;
    Vec3 position_itrs_km{};
    Vec3 position_gcrs_km{};
    TimeScale time_scale = TimeScale::Tdb;
};

// Components are in metres, while observation positions are in kilometres, so a 0.002 km miss is
// stored as 2.0. Each row names its own satellite and time scale, which lets rows of several
// satellites share one list and still be grouped.
struct RtnResidual {
    double epoch_j2000_s = 0.0;
    double radial_m = 0.0;
    double along_m = 0.0;
    double cross_m = 0.0;
    TimeScale time_scale = TimeScale::Tdb;
    GnssSatelliteId satellite{};
};

struct OrbitFitCovariance {
    // Element (r, c) sits at r * 6 + c: the y-vx term is at 1 * 6 + 3 = 9 and its mirror vx-y at 3
    // * 6 + 1 = 19. An empty optional means no finite covariance, which differs from a matrix of
    // zeros.
    std::optional<std::array<double, 36>> matrix;  // row-major (x, y, z, vx, vy, vz)

    bool is_unbounded() const noexcept { return !matrix.has_value(); }
    // Derived from `matrix` on each call, so it cannot disagree with is_unbounded(). The result is
    // a string literal, which the caller must not free.
    const char* kind() const noexcept { return matrix ? "estimated" : "unbounded"; }
};

struct OrbitFitSolution {
    CartesianState initial_state;
    OrbitFitCovariance covariance;
    // In the same unit as fit_rms_3d_m, so the two can be compared directly to see what the solve
    // gained over its starting state.
    double seed_rms_3d_m = 0.0;
    double fit_rms_3d_m = 0.0;
    std::size_t iterations = 0;
    GeometryQuality geometry_quality;
    GnssSatelliteId satellite{};
};

// Where all four values cover the same n rows, the squares of the three component values add up to
// the square of the 3D one: 3, 4 and 12 m give 13 m. In a default object the zeros come with n = 0
// and mean no data, not a perfect fit.
struct OrbitResidualStats {
    double radial_rms_m = 0.0;
    double along_rms_m = 0.0;
    double cross_rms_m = 0.0;
    double rms_3d_m = 0.0;
    std::size_t n = 0;
    bool low_sample_count = false;
};

struct OrbitArcSpan {
    double start_j2000_s = 0.0;
    double end_j2000_s = 0.0;
    double duration_s = 0.0;
    TimeScale time_scale = TimeScale::Tdb;
};

// Both maps iterate in key order, not in the order satellites were requested.
struct OrbitResidualLedger {
    std::map<GnssSatelliteId, OrbitResidualStats> per_sat;
    std::map<GnssSystem, OrbitResidualStats> per_constellation;
    OrbitArcSpan arc_span;
};

struct OrbitFitReport {
    std::map<GnssSatelliteId, OrbitFitSolution> fits;
    OrbitResidualLedger ledger;
    // Counts distinct satellites, since the map holds one solution per id; a repeated id cannot
    // raise it.
    std::size_t fit_count() const noexcept { return fits.size(); }
};

enum class Ut1ProviderRole : std::uint8_t { Orientation = 0, Propagation = 1 };
const char* ut1_provider_role_debug(Ut1ProviderRole role) noexcept;

// A flat record in place of a variant: `kind` decides which other members carry meaning, and the
// rest keep their defaults. Read `kind` first, because a default such as BeforeCoverage or Strict
// looks like a real value.
struct OrbitFitError {
    enum class Kind : std::uint8_t {
        RtnFrameFailed,
        NoSatellites,
        InvalidOption,
        TooFewSamples,
        NonIncreasingEpochs,
        MixedTimeScales,
        InvalidEpoch,
        InvalidObservation,
        FrameTransformFailed,
        PropagationFailed,
        LeastSquaresFailed,
        RankDeficientGeometry,
        NotConverged,
        Ut1OutsideCoverage,
        Ut1ModeMismatch,
    };

    // no_satellites() returns a default-constructed object and relies on this initialiser;
    // changing it would silently change the error that factory reports.
    Kind kind = Kind::NoSatellites;
    // The factories for invalid options, UT1 coverage and mode mismatch take no satellite, so do
    // not report this id for those kinds.
    GnssSatelliteId satellite{};
    std::string text;    // InvalidOption field, InvalidEpoch message, InvalidObservation reason
    std::string reason;  // InvalidOption reason
    std::size_t count = 0;
    std::size_t required = 0;
    std::size_t iterations = 0;
    astro::covariance::RtnFrameError rtn;
    FrameTransformError frame;
    PropagationError propagation;
    astro::math::least_squares::SolveError solve;
    GeometryQuality geometry;
    DegradeReason ut1_reason = DegradeReason::BeforeCoverage;
    ValidityMode mode = ValidityMode::Strict;
    Ut1ProviderRole role = Ut1ProviderRole::Orientation;
    ValidityMode provider_mode = ValidityMode::Strict;

    static OrbitFitError no_satellites() { return {}; }
    // Sets the kind and the satellite only. For a kind with further details, use its own factory
    // or fill those members afterwards.
    static OrbitFitError make(Kind kind, GnssSatelliteId satellite) {
        OrbitFitError e;
        e.kind = kind;
        e.satellite = satellite;
        return e;
    }
    static OrbitFitError invalid_option(std::string field, std::string reason);
    // The first two arguments share a type, so swapping them compiles: two samples where three are
    // needed is (2, 3, satellite).
    static OrbitFitError too_few_samples(std::size_t count, std::size_t required, GnssSatelliteId satellite);
    static OrbitFitError invalid_epoch(std::string message, GnssSatelliteId satellite);
    // The argument named `reason` belongs in `text`; the member `reason` is for InvalidOption.
    static OrbitFitError invalid_observation(std::string reason, GnssSatelliteId satellite);
    static OrbitFitError frame_failed(FrameTransformError error, GnssSatelliteId satellite);
    static OrbitFitError propagation_failed(PropagationError error, GnssSatelliteId satellite);
    static OrbitFitError least_squares_failed(astro::math::least_squares::SolveError error,
                                              GnssSatelliteId satellite);
    static OrbitFitError ut1_outside(DegradeReason reason);
    // The requested mode comes first and the provider's own mode last; both have the same type, so
    // only the role between them guards against mixing them up.
    static OrbitFitError mode_mismatch(ValidityMode mode, Ut1ProviderRole role, ValidityMode provider_mode);

    std::string display() const;
};

using ArcFit = std::pair<OrbitFitSolution, std::vector<RtnResidual>>;
using ValidatedReport = std::pair<OrbitFitReport, std::optional<DegradeReason>>;

// ---- single arc ---------------------------------------------------------

std::expected<TimeScales, OrbitFitError> time_scales_from_instant(TimeScale time_scale, GnssSatelliteId satellite,
                                                                  double j2000_s);
std::expected<ArcFit, OrbitFitError> fit_one_sample_arc(std::span<const PreciseEphemerisSample> samples,
                                                        GnssSatelliteId satellite, const OrbitFitOptions& options,
                                                        const std::optional<CartesianState>& seed, Ut1Gate& gate);
// The arc of one satellite of an Earth-fixed product, positions rotated
// through `provider`, velocities taken from matching state samples.
std::expected<std::vector<OrbitObservation>, OrbitFitError> build_ecef_arc(
    std::span<const PreciseEphemerisSample> samples, std::span<const PreciseEphemerisStateSample> states,
    GnssSatelliteId satellite, const EarthOrientationProvider& provider, Ut1Gate& gate);
// Takes the vector by value and hands it back on success, so callers move their arc in and
// continue with the returned one.
std::expected<std::vector<OrbitObservation>, OrbitFitError> validate_observations(
    GnssSatelliteId satellite, std::vector<OrbitObservation> observations);
// Needs no provider or gate, because each observation already carries its time scales, its
// inertial position and, where present, its orientation.
std::expected<ArcFit, OrbitFitError> fit_one_observation_arc(GnssSatelliteId satellite,
                                                             std::span<const OrbitObservation> observations,
                                                             const OrbitFitOptions& options,
                                                             const std::optional<CartesianState>& seed);
// Takes the state as a flat list of numbers, the form a least-squares solver varies, where
// propagate_to_observations takes a CartesianState. A failure comes back as an error, so callers
// must check it before using the residuals.
std::expected<std::vector<double>, OrbitFitError> residual_vector_for_params(
    GnssSatelliteId satellite, std::span<const double> params, std::span<const OrbitObservation> observations,
    const OrbitFitOptions& options);
std::expected<std::vector<CartesianState>, OrbitFitError> propagate_to_observations(
    GnssSatelliteId satellite, const CartesianState& state, std::span<const OrbitObservation> observations,
    const OrbitFitOptions& options);

// ---- ledger ---------------------------------------------------------------

std::expected<OrbitResidualLedger, OrbitFitError> build_ledger(std::span<const RtnResidual> rows,
                                                               TimeScale time_scale,
                                                               std::size_t min_ledger_samples);
// Returns a bare double with no way to signal an error, unlike build_ledger.
double ledger_rms_3d_m(std::span<const RtnResidual> rows) noexcept;

// ---- entry points -----------------------------------------------------------

std::expected<OrbitFitReport, OrbitFitError> fit_precise_ephemeris_sample_orbits_gated(
    std::span<const PreciseEphemerisSample> samples, std::span<const GnssSatelliteId> satellites,
    const OrbitFitOptions& options, Ut1Gate& gate);
std::expected<OrbitFitReport, OrbitFitError> fit_sp3_ecef_precise_orbits_gated(
    const sp3::Sp3& product, std::span<const GnssSatelliteId> satellites, const EarthOrientationProvider& provider,
    const OrbitFitOptions& options, Ut1Gate& gate);
// `degradation` and `refusal` have the same type, so a swapped call compiles; keep their order.
// The report is taken by value and can be moved in.
std::expected<ValidatedReport, OrbitFitError> finish_fit(OrbitFitReport report,
                                                         std::optional<DegradeReason> degradation,
                                                         std::optional<DegradeReason> refusal);

// Success alone does not mean full UT1 coverage: check the second element of the pair, which names
// the reason when the result is degraded.
std::expected<ValidatedReport, OrbitFitError> fit_sp3_precise_orbit_with_validity(const sp3::Sp3& product,
                                                                                  GnssSatelliteId satellite,
                                                                                  const OrbitFitOptions& options,
                                                                                  ValidityMode mode);
std::expected<ValidatedReport, OrbitFitError> fit_precise_ephemeris_sample_orbit_with_validity(
    std::span<const PreciseEphemerisSample> samples, GnssSatelliteId satellite, const OrbitFitOptions& options,
    ValidityMode mode);
std::expected<ValidatedReport, OrbitFitError> fit_sp3_ecef_precise_orbit_with_validity(
    const sp3::Sp3& product, GnssSatelliteId satellite, const EarthOrientationProvider& provider,
    const OrbitFitOptions& options, ValidityMode mode);
std::expected<ValidatedReport, OrbitFitError> fit_sp3_ecef_precise_orbits_with_validity(
    const sp3::Sp3& product, std::span<const GnssSatelliteId> satellites, const EarthOrientationProvider& provider,
    const OrbitFitOptions& options, ValidityMode mode);
std::expected<ValidatedReport, OrbitFitError> fit_all_sp3_ecef_precise_orbits_with_validity(
    const sp3::Sp3& product, const EarthOrientationProvider& provider, const OrbitFitOptions& options,
    ValidityMode mode);

// This and the functions below return the report alone, with no place for a degradation reason;
// callers who need one use the _with_validity forms.
std::expected<OrbitFitReport, OrbitFitError> fit_sp3_precise_orbit(const sp3::Sp3& product, GnssSatelliteId satellite,
                                                                   const OrbitFitOptions& options);
std::expected<OrbitFitReport, OrbitFitError> fit_precise_ephemeris_sample_orbit(
    std::span<const PreciseEphemerisSample> samples, GnssSatelliteId satellite, const OrbitFitOptions& options);
std::expected<OrbitFitReport, OrbitFitError> fit_sp3_ecef_precise_orbit(const sp3::Sp3& product,
                                                                        GnssSatelliteId satellite,
                                                                        const EarthOrientationProvider& provider,
                                                                        const OrbitFitOptions& options);
std::expected<OrbitFitReport, OrbitFitError> fit_sp3_ecef_precise_orbits(const sp3::Sp3& product,
                                                                         std::span<const GnssSatelliteId> satellites,
                                                                         const EarthOrientationProvider& provider,
                                                                         const OrbitFitOptions& options);
std::expected<OrbitFitReport, OrbitFitError> fit_all_sp3_ecef_precise_orbits(const sp3::Sp3& product,
                                                                             const EarthOrientationProvider& provider,
                                                                             const OrbitFitOptions& options);

}  // namespace veldrian_core::orbit_determination
