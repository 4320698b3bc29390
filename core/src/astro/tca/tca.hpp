// Times of closest approach between SGP4 satellites: the search of the
// local minima of their separation over a window, the screening of one
// primary against a catalogue under a miss-distance threshold, and the
// collision probability at each approach after rotating the TEME relative
// state into GCRS.
//
// Windows and approach times are UTC Julian dates in two parts (whole day,
// fraction), never summed here; inside a search time is seconds since the
// window start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/conjunction/conjunction.hpp"
#include "astro/covariance/covariance6.hpp"
#include "astro/events/trait.hpp"
#include "astro/sgp4/satellite.hpp"

namespace veldrian_core::astro::tca {

using conjunction::Mat3;
using conjunction::PcMethod;
using conjunction::Vec3;
using events::ExtremumEvent;
using sgp4::JulianDate;
using sgp4::Satellite;

struct TcaTle {
    std::string_view line1;
    std::string_view line2;
};

struct TcaTleWithCovariance {
    std::string_view line1;
    std::string_view line2;
    covariance::Covariance6 covariance0;
};

enum class TcaObject : std::uint8_t { Primary = 0, Secondary = 1 };

// "Primary" or "Secondary".
std::string_view tca_object_text(TcaObject object) noexcept;

struct TcaError {
    enum class Kind : std::uint8_t {
        InvalidInput,
        SatelliteInit,
        Propagation,
        CovariancePropagation,
        EventFinder,
        Conjunction,
    };

    Kind kind = Kind::InvalidInput;
    const char* field = "";   // InvalidInput
    const char* reason = "";  // InvalidInput
    TcaObject object = TcaObject::Primary;
    sgp4::Error sgp4;                        // SatelliteInit, Propagation
    std::string message;                     // CovariancePropagation
    events::EventFinderError finder;         // EventFinder
    conjunction::ConjunctionError conjunction;  // Conjunction

    static TcaError invalid_input(const char* field, const char* reason);
    static TcaError satellite_init(TcaObject object, sgp4::Error error);
    static TcaError propagation(TcaObject object, sgp4::Error error);
    static TcaError covariance_propagation(TcaObject object, std::string message);
    static TcaError event_finder(events::EventFinderError error);
    static TcaError conjunction_error(conjunction::ConjunctionError error);

    // "invalid TCA input {field}: {reason}", "{object} satellite
    // initialization failed: {sgp4}", "{object} satellite propagation
    // failed: {sgp4}", "{object} covariance propagation failed: {message}",
    // or the event-finder or conjunction error's own text.
    std::string display() const;
    friend bool operator==(const TcaError& a, const TcaError& b);
};

struct TcaCandidate {
    JulianDate tca_time;
    double tca_seconds_since_window_start = 0.0;
    double miss_distance_km = 0.0;
    Vec3 relative_position_km{};   // primary minus secondary, TEME
    Vec3 relative_velocity_km_s{};  // primary minus secondary, TEME
};

// The primary's states at the coarse sample times of a window, computed once
// and shared read-only by every pairing of a screening. Failed times keep no
// state: the range recomputes them to report the error.
struct PrimaryGrid {
    std::vector<double> t_seconds;
    std::vector<sgp4::Prediction> states;
    std::vector<std::uint8_t> ok;
};

// The primary at the times the event finder samples first: 0, step,
// 2 step, ... (accumulated) while below the span, then the span. Empty when
// the finder would refuse the grid.
PrimaryGrid primary_grid(const Satellite& primary, JulianDate window_start, double span_seconds,
                         double step_seconds);

// The separation of two satellites, in km, at t seconds after the window
// start. A failed evaluation gives NaN and keeps its cause: the first cause
// of a search is kept, later ones are dropped.
class RelativeRange {
public:
    RelativeRange(const Satellite& primary, const Satellite& secondary, JulianDate window_start,
                  const PrimaryGrid* grid = nullptr) noexcept
        : primary_(&primary), secondary_(&secondary), window_start_(window_start), grid_(grid) {}
    RelativeRange(const RelativeRange&) = delete;
    RelativeRange& operator=(const RelativeRange&) = delete;

    double range_km_at(double t_seconds) const;
    double value_at(double t_seconds) const { return range_km_at(t_seconds); }
    std::optional<TcaError> take_error();

private:
    void latch(TcaError error) const;

    const Satellite* primary_;
    const Satellite* secondary_;
    JulianDate window_start_;
    const PrimaryGrid* grid_;
    mutable std::mutex mutex_;
    mutable std::optional<TcaError> error_;
};

// The two-part date t seconds after `start`: the whole part moves by whole
// days and the fraction restarts from 0.
JulianDate julian_date_after(JulianDate start, double t_seconds) noexcept;

// The window checks in their order; gives the span in seconds.
std::expected<double, TcaError> validate_window(JulianDate window_start, JulianDate window_end,
                                                double coarse_step_seconds, double time_tolerance_seconds);

// Satellites under the strict checksum policy in AFSPC mode.
std::expected<Satellite, TcaError> tca_satellite(std::string_view line1, std::string_view line2, TcaObject object);
std::expected<std::vector<Satellite>, TcaError> satellites_from_tles(std::span<const TcaTle> tles);
std::expected<std::vector<Satellite>, TcaError> satellites_from_tles_with_covariance(
    std::span<const TcaTleWithCovariance> tles);

// The neighbours of the two window ends among the finder's coarse samples.
struct BoundaryNeighbours {
    double start_neighbour_seconds = 0.0;
    double end_neighbour_seconds = 0.0;
};
BoundaryNeighbours boundary_neighbours(double span_seconds, double step_seconds) noexcept;

// A window end is a minimum when the range rises from it to its neighbour
// by more than max(1e-12 max(|a|, |b|, 1), 1e-9) km; the finder's maxima are
// dropped. r0, r1: start and its neighbour; rp, rs: the end's neighbour and
// the end.
std::vector<ExtremumEvent> minimum_extrema_including_boundaries_from_values(std::span<const ExtremumEvent> extrema,
                                                                            double span_seconds, double r0, double r1,
                                                                            double rp, double rs);
std::expected<std::vector<ExtremumEvent>, TcaError> minimum_extrema_including_boundaries(
    std::span<const ExtremumEvent> extrema, RelativeRange& predicate, double span_seconds, double step_seconds);

std::expected<TcaCandidate, TcaError> tca_candidate_from_extremum(const Satellite& primary, const Satellite& secondary,
                                                                  const ExtremumEvent& event, JulianDate window_start);

std::expected<std::vector<TcaCandidate>, TcaError> find_tca_candidates(const Satellite& primary,
                                                                       const Satellite& secondary,
                                                                       JulianDate window_start, JulianDate window_end,
                                                                       double coarse_step_seconds,
                                                                       double time_tolerance_seconds);
std::expected<std::vector<TcaCandidate>, TcaError> find_tca_candidates_from_tles(
    std::string_view primary_line1, std::string_view primary_line2, std::string_view secondary_line1,
    std::string_view secondary_line2, JulianDate window_start, JulianDate window_end, double coarse_step_seconds,
    double time_tolerance_seconds);

// ---- collision probability at the approach -------------------------------

struct TcaPcOptions {
    double hard_body_radius_km = 0.0;
    Mat3 primary_covariance_km2{};    // GCRS position covariance at the TCA
    Mat3 secondary_covariance_km2{};  // GCRS position covariance at the TCA
    PcMethod method = PcMethod::FosterEqualArea;
};

struct TcaConjunction {
    TcaCandidate candidate;
    double pc = 0.0;
    double miss_km = 0.0;
    double relative_speed_km_s = 0.0;
    double sigma_x_km = 0.0;
    double sigma_z_km = 0.0;
};

// R (TEME to GCRS, row-major) and its time derivative per second.
struct TemeToGcrsStateTransform {
    Mat3 rotation{};
    Mat3 rotation_rate{};
};

std::expected<Mat3, TcaError> teme_to_gcrs_rotation_at(double whole, double fraction);
std::expected<TemeToGcrsStateTransform, TcaError> teme_to_gcrs_state_transform_at(double whole, double fraction);

// The candidate's own checks, in the order the probability makes them.
std::expected<void, TcaError> check_tca_candidate(const TcaCandidate& candidate);
std::expected<TcaConjunction, TcaError> tca_collision_probability(const TcaCandidate& candidate,
                                                                  const TcaPcOptions& options);

std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions(
    const Satellite& primary, const Satellite& secondary, const TcaPcOptions& options, JulianDate window_start,
    JulianDate window_end, double coarse_step_seconds, double time_tolerance_seconds);
std::expected<std::vector<TcaConjunction>, TcaError> find_tca_conjunctions_from_tles(
    TcaTle primary, TcaTle secondary, const TcaPcOptions& options, JulianDate window_start, JulianDate window_end,
    double coarse_step_seconds, double time_tolerance_seconds);

// ---- screening -----------------------------------------------------------

struct TcaScreeningHit {
    std::size_t secondary_index = 0;
    TcaCandidate candidate;
};

struct TcaScreeningConjunctionHit {
    std::size_t secondary_index = 0;
    TcaConjunction conjunction;
};

// With `parallel` the extremum searches run on the worker pool; the boundary
// rule, the candidates and the reported error always come serially in
// catalogue order, so both modes give the same result.
std::expected<std::vector<TcaScreeningHit>, TcaError> screen_tca_candidates_batched(
    const Satellite& primary, std::span<const Satellite> secondaries, bool parallel, JulianDate window_start,
    JulianDate window_end, double miss_distance_threshold_km, double coarse_step_seconds,
    double time_tolerance_seconds);

std::expected<std::vector<TcaScreeningHit>, TcaError> screen_tca_candidates_from_tle_catalog_serial(
    TcaTle primary, std::span<const TcaTle> secondaries, JulianDate window_start, JulianDate window_end,
    double miss_distance_threshold_km, double coarse_step_seconds, double time_tolerance_seconds);

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError> screening_hits_to_conjunctions(
    std::span<const TcaScreeningHit> hits, const TcaPcOptions& options);

std::expected<std::vector<TcaScreeningConjunctionHit>, TcaError> screen_tca_conjunctions_from_tle_catalog_serial(
    TcaTle primary, std::span<const TcaTle> secondaries, JulianDate window_start, JulianDate window_end,
    const TcaPcOptions& options, double miss_distance_threshold_km, double coarse_step_seconds,
    double time_tolerance_seconds);

}  // namespace veldrian_core::astro::tca
