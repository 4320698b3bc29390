// A satellite seen from the ground at UTC instants: look angles (azimuth,
// elevation, slant range) from a station, look-angle arcs, sub-satellite
// ground tracks, the satellites visible at one instant, and the single
// elevation sample the pass search runs on.
//
// Every operation that converts instants to time scales runs under a UT1
// validity gate: under Strict the first instant outside the UT1 table fails
// the operation, under Permissive the first such reason travels back beside
// the result.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "astro/frames/errors.hpp"
#include "astro/frames/frame.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/time/degrade_reason.hpp"
#include "astro/time/eop/coverage_error.hpp"
#include "astro/time/eop/validity_mode.hpp"
#include "astro/time/utc_instant.hpp"

namespace veldrian_core::astro::passes {

using time::DegradeReason;
using time::eop::ValidityMode;

// Geodetic latitude and longitude in degrees, height above WGS84 in metres.
// Operations validate it on use; the value itself may hold anything.
struct GroundStation {
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double altitude_m = 0.0;
    friend bool operator==(const GroundStation&, const GroundStation&) = default;
};

struct LookAngle {
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    double range_km = 0.0;
    friend bool operator==(const LookAngle&, const LookAngle&) = default;
};

struct VisibleSatellite {
    std::string catalog_number;
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    double range_km = 0.0;
    double position_km[3] = {0.0, 0.0, 0.0};  // TEME at the instant
};

struct LookAngleError {
    enum class Variant : std::uint8_t { InvalidInput = 0, Sgp4Init = 1, Sgp4Propagate = 2, FrameTransform = 3 };

    Variant variant = Variant::InvalidInput;
    const char* field = "";   // InvalidInput
    const char* reason = "";  // InvalidInput
    sgp4::Error sgp4;         // Sgp4Init, Sgp4Propagate
    frames::FrameTransformError frame;

    static LookAngleError invalid_input(const char* field, const char* reason);
    static LookAngleError propagate(sgp4::Error error);
    static LookAngleError frame_transform(frames::FrameTransformError error);

    // "invalid look-angle input {}: {}", "SGP4 initialization failed: {}",
    // "SGP4 propagation failed: {}", "look-angle frame transform failed: {}".
    std::string display() const;
    friend bool operator==(const LookAngleError& a, const LookAngleError& b);
};

struct PassError {
    enum class Variant : std::uint8_t { InvalidInput = 0, Ut1OutsideCoverage = 1 };

    Variant variant = Variant::InvalidInput;
    const char* field = "";
    const char* reason = "";
    DegradeReason ut1_reason = DegradeReason::BeforeCoverage;

    static PassError invalid_input(const char* field, const char* reason) noexcept;
    static PassError ut1_outside_coverage(DegradeReason reason) noexcept;

    // "invalid pass input {}: {}" or "pass search reads UT1 outside the
    // table: {reason text}".
    std::string display() const;
    friend bool operator==(const PassError& a, const PassError& b) noexcept;
};

// A value with the first UT1 degradation met under Permissive, if any.
template <typename T>
using Validated = time::eop::Validated<T>;

// The three-field validity gate of one operation.
struct ValidityGate {
    ValidityMode mode = ValidityMode::Strict;
    std::optional<DegradeReason> permissive;
    std::optional<DegradeReason> strict;

    // Records a UT1 degradation in the current mode's slot (first one
    // wins); true when the instant must fail (Strict and degraded).
    bool record(std::optional<DegradeReason> status) noexcept;
};

// The station checks shared by every operation that takes one: the first
// failure as (field, reason), or none.
struct FieldReason {
    const char* field;
    const char* reason;
};
std::optional<FieldReason> station_failure(const GroundStation& station) noexcept;

// The SGP4 state of a satellite at an instant, on a private copy of its
// record.
std::expected<sgp4::Prediction, sgp4::Error> sgp4_state_at(const sgp4::Satellite& satellite, UtcInstant instant);

// The topocentric look angle of a TEME prediction at the instant of
// `time_scales` (a copy with its UT1 status already gated).
std::expected<LookAngle, LookAngleError> look_angle_from_teme_prediction(const time::scales::TimeScales& time_scales,
                                                                         const sgp4::Prediction& prediction,
                                                                         const GroundStation& station);
// The same with the instant's rotations already evaluated (shared by the
// cells of one epoch); equal bits.
std::expected<LookAngle, LookAngleError> look_angle_with_rotations(
    const time::scales::TimeScales& time_scales, const frames::transforms::TemeTopocentricRotations& rotations,
    const sgp4::Prediction& prediction, const GroundStation& station);

// One instant resolved once for the look angles of many satellites under
// Strict: its time scales (UT1 status gated) and rotations, or the error
// every arc meets there ("datetime" conversion failure or the UT1 refusal).
struct InstantFrames {
    time::scales::TimeScales time_scales;
    frames::transforms::TemeTopocentricRotations rotations;
};
std::expected<InstantFrames, LookAngleError> strict_instant_frames(UtcInstant instant);
// A satellite's look angle at a resolved instant: SGP4 state, then the look
// angle, with the arc's errors.
std::expected<LookAngle, LookAngleError> look_angle_at_frames(const sgp4::Satellite& satellite, UtcInstant instant,
                                                              const InstantFrames& frames,
                                                              const GroundStation& station);

// The pass-search sample: the elevation in degrees, -90 wherever the
// satellite cannot be evaluated (a Strict UT1 refusal also fills the gate).
double elevation_at(const sgp4::Satellite& satellite, UtcInstant instant, const GroundStation& station,
                    ValidityGate& gate);

std::expected<Validated<std::vector<LookAngle>>, LookAngleError> look_angle_arc_with_validity(
    const sgp4::Satellite& satellite, const GroundStation& station, std::span<const UtcInstant> instants,
    ValidityMode mode);
std::expected<std::vector<LookAngle>, LookAngleError> look_angle_arc(const sgp4::Satellite& satellite,
                                                                     const GroundStation& station,
                                                                     std::span<const UtcInstant> instants);

std::expected<Validated<std::vector<frame::Wgs84Geodetic>>, LookAngleError> ground_track_with_validity(
    const sgp4::Satellite& satellite, std::span<const UtcInstant> instants, ValidityMode mode);
std::expected<std::vector<frame::Wgs84Geodetic>, LookAngleError> ground_track(const sgp4::Satellite& satellite,
                                                                            std::span<const UtcInstant> instants);
// The Strict track written into `out`, one element per instant, storage the
// caller made beforehand; after a failure the elements from the failing
// instant on are left as they were.
std::expected<void, LookAngleError> ground_track_into(const sgp4::Satellite& satellite,
                                                      std::span<const UtcInstant> instants,
                                                      std::span<frame::Wgs84Geodetic> out);

// The satellites at or above `min_elevation_deg` at `epoch`, highest first
// (a stable order); satellites that cannot be evaluated are left out.
std::expected<Validated<std::vector<VisibleSatellite>>, PassError> visible_from_satellites_with_validity(
    std::span<const sgp4::Satellite> satellites, std::span<const std::string> ids, const GroundStation& station,
    UtcInstant epoch, double min_elevation_deg, ValidityMode mode);
std::expected<std::vector<VisibleSatellite>, PassError> visible_from_satellites(
    std::span<const sgp4::Satellite> satellites, std::span<const std::string> ids, const GroundStation& station,
    UtcInstant epoch, double min_elevation_deg);

}  // namespace veldrian_core::astro::passes
