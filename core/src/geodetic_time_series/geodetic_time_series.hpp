// Station motion from position time series: the samples every estimator
// starts from (local east/north/up or Earth-fixed with a geodetic
// reference), MIDAS velocities, displacement-step candidates and network
// motion fields. The trajectory fit, which needs the least-squares solver,
// lives beside the solver in lstsq and shares these types.
//
// Epochs are plain decimal years (2020.5); no time scale is attached.
// Positions are metres, covariances square metres.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "astro/frames/frame.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::geodetic_time_series {

using frame::Wgs84Geodetic;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

struct PositionSample {
    double epoch_year = 0.0;
    Vec3 position_m{};
    std::optional<Mat3> covariance_m2;  // row-major, the series' own frame
};

// Local east/north/up displacements, or Earth-fixed positions converted at
// the geodetic reference.
struct SeriesFrame {
    enum class Kind : std::uint8_t { Enu, Ecef };
    Kind kind = Kind::Enu;
    Wgs84Geodetic reference;  // Ecef only

    static SeriesFrame enu() { return {}; }
    static SeriesFrame ecef(const Wgs84Geodetic& reference) { return {Kind::Ecef, reference}; }
    // "enu" or "ecef".
    const char* label() const { return kind == Kind::Enu ? "enu" : "ecef"; }
};

struct PositionSeries {
    SeriesFrame frame;
    std::vector<PositionSample> samples;  // caller order
};

struct PreparedSample {
    std::optional<Mat3> covariance;  // local ENU
    double epoch = 0.0;
    Vec3 enu{};
};

struct GeodeticTimeSeriesError {
    enum class Kind : std::uint8_t {
        InvalidInput,
        InsufficientSamples,
        InsufficientPairs,
        RankDeficient,
        SolverNotConverged,
        Solver,
    };
    Kind kind = Kind::InvalidInput;
    const char* field = "";   // InvalidInput
    const char* reason = "";  // InvalidInput
    std::size_t count = 0;     // InsufficientSamples, InsufficientPairs
    std::size_t required = 0;  // InsufficientSamples, InsufficientPairs
    std::int32_t status = 0;   // SolverNotConverged
    std::string solver_text;   // Solver: the solver error's own text

    static GeodeticTimeSeriesError invalid(const char* field, const char* reason) {
        return {Kind::InvalidInput, field, reason, 0, 0, 0, {}};
    }
    static GeodeticTimeSeriesError insufficient_samples(std::size_t count, std::size_t required) {
        return {Kind::InsufficientSamples, "", "", count, required, 0, {}};
    }
    static GeodeticTimeSeriesError insufficient_pairs(std::size_t count, std::size_t required) {
        return {Kind::InsufficientPairs, "", "", count, required, 0, {}};
    }
    static GeodeticTimeSeriesError rank_deficient() { return {Kind::RankDeficient, "", "", 0, 0, 0, {}}; }
    static GeodeticTimeSeriesError not_converged(std::int32_t status) {
        return {Kind::SolverNotConverged, "", "", 0, 0, status, {}};
    }
    static GeodeticTimeSeriesError solver(std::string text) {
        return {Kind::Solver, "", "", 0, 0, 0, std::move(text)};
    }
    // A shared validation routine's refusal, by its kind.
    static GeodeticTimeSeriesError from_field_error(const validate::FieldError& e);

    std::string display() const;
    friend bool operator==(const GeodeticTimeSeriesError& a, const GeodeticTimeSeriesError& b);
};

template <typename T>
using SeriesResult = std::expected<T, GeodeticTimeSeriesError>;

// ---- Samples --------------------------------------------------------------

// The shared semi-definiteness test, then a strictly positive diagonal.
SeriesResult<void> validate_covariance(const Mat3& covariance, const char* field);
// R C R^T, unchecked.
Mat3 rotate_covariance(const Mat3& rotation, const Mat3& covariance);
// Rows east, north, up at the geodetic angles, with the library's sine and cosine.
Mat3 enu_rotation(double lat_rad, double lon_rad);
// Validated, converted to local ENU and sorted by strictly increasing epoch.
SeriesResult<std::vector<PreparedSample>> prepare_samples(const PositionSeries& series);

// ---- MIDAS velocity -------------------------------------------------------

struct MidasOptions {
    double dominant_period_years = 1.0;
    double period_tolerance_years = 0.001;
    std::uint64_t min_pairs = 3;
};

struct Pair {
    std::size_t earlier = 0;
    std::size_t later = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct MidasComponentStats {
    std::uint64_t pair_count = 0;
    std::uint64_t retained_pair_count = 0;
    double slope_sigma_m_per_yr = 0.0;
    double effective_pair_count = 0.0;
};

enum class TimeSeriesQuality : std::uint8_t { Nominal = 0, ShortSpan = 1 };

struct Velocity {
    Vec3 rate_enu_m_per_yr{};
    Vec3 sigma_enu_m_per_yr{};
    Mat3 covariance_enu_m2_per_yr2{};
    std::array<MidasComponentStats, 3> component_stats{};
    std::uint64_t sample_count = 0;
    double span_years = 0.0;
    TimeSeriesQuality quality = TimeSeriesQuality::Nominal;
};

struct MidasComponent {
    double rate = 0.0;
    double sigma = 0.0;
    MidasComponentStats stats;
};

SeriesResult<void> check_midas_options(const MidasOptions& options);
// Forward and backward pairs about one period apart, sorted, each pair once.
std::vector<Pair> select_midas_pairs(std::span<const PreparedSample> prepared, const MidasOptions& options);
SeriesResult<MidasComponent> midas_component(std::span<const PreparedSample> prepared, std::span<const Pair> pairs,
                                             std::size_t component, std::uint64_t min_pairs);
SeriesResult<Velocity> velocity_midas(const PositionSeries& series, const MidasOptions& options);

// ---- Step detection -------------------------------------------------------

struct StepDetectionOptions {
    double window_years = 0.75;
    double score_threshold = 8.0;
    double min_offset_m = 1.0e-4;
    std::uint64_t min_samples_each_side = 4;
    double min_separation_years = 0.25;
    MidasOptions midas;
};

enum class StepDetectionHeuristic : std::uint8_t { DetrendedSlidingMedian = 0 };

struct StepCandidate {
    double epoch_year = 0.0;
    Vec3 offset_enu_m{};
    double score = 0.0;
    std::uint64_t before_count = 0;
    std::uint64_t after_count = 0;
    StepDetectionHeuristic heuristic = StepDetectionHeuristic::DetrendedSlidingMedian;
};

// Candidates in increasing epoch order; possibly none.
SeriesResult<std::vector<StepCandidate>> detect_steps(const PositionSeries& series,
                                                      const StepDetectionOptions& options);

// ---- Network motion field -------------------------------------------------

struct NetworkFrame {
    Wgs84Geodetic origin;
    bool remove_common_mode = false;
};

struct NetworkStation {
    std::string id;
    Wgs84Geodetic reference;
    PositionSeries series;
};

struct StationMotion {
    std::string id;
    Velocity local_velocity;
    Vec3 rate_enu_m_per_yr{};
    Vec3 raw_rate_enu_m_per_yr{};
    Vec3 sigma_enu_m_per_yr{};
};

struct MotionField {
    NetworkFrame frame;
    std::vector<StationMotion> stations;
    Vec3 common_mode_enu_m_per_yr{};
};

SeriesResult<MotionField> network_field(std::span<const NetworkStation> stations, const NetworkFrame& frame);

}  // namespace veldrian_core::geodetic_time_series
