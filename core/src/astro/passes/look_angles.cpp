/*
 * Turns SGP4 predictions into look angles, ground-track points and lists of visible satellites. An
 * instant is converted to time scales and its UT1 status recorded in a ValidityGate, while the
 * TEME state from sgp4_state_at is carried by the frame transforms to azimuth, elevation and
 * range, or to geodetic coordinates. The gate is shared by the instants of one operation and must
 * see the status before a transform runs, because the transforms get a copy with the status
 * cleared. Arcs and tracks end at the first failing instant; the visibility list skips a failing
 * satellite, and elevation_at answers -90.
 */
#include "astro/passes/look_angles.hpp"
#include "algorithm/stable.hpp"
#include "astro/passes/teme_arc.hpp"
#include "interrupt/interrupt.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include <fmt/format.h>

namespace veldrian_core::astro::passes {

namespace tf = frames::transforms;
using time::scales::TimeScales;

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

tf::TemeState teme_state(const sgp4::Prediction& p) noexcept {
    return {{p.position_km[0], p.position_km[1], p.position_km[2]},
            {p.velocity_km_s[0], p.velocity_km_s[1], p.velocity_km_s[2]}};
}

// The station keeps its height in metres but the observer takes kilometres, so a station at 250 m
// is passed on as 0.25.
tf::GeodeticObserver observer_of(const GroundStation& s) noexcept {
    return {s.latitude_deg, s.longitude_deg, s.altitude_m / 1000.0};
}

// The first non-finite component, in the order azimuth, elevation, range, names the error. Callers
// can therefore compare and sort the angles they receive without meeting a NaN.
std::expected<LookAngle, LookAngleError> checked_angle(const tf::LookAngles& a) {
    if (!std::isfinite(a.azimuth_deg)) return std::unexpected(LookAngleError::invalid_input("azimuth_deg", "not finite"));
    if (!std::isfinite(a.elevation_deg))
        return std::unexpected(LookAngleError::invalid_input("elevation_deg", "not finite"));
    if (!std::isfinite(a.range_km)) return std::unexpected(LookAngleError::invalid_input("range_km", "not finite"));
    return LookAngle{a.azimuth_deg, a.elevation_deg, a.range_km};
}

// The time scales of an instant passed through the gate: the copy a
// transform may use (UT1 status cleared once recorded), or the failure.
enum class ScalesFailure : std::uint8_t { Conversion, Ut1 };
std::expected<TimeScales, ScalesFailure> gated_scales(UtcInstant instant, ValidityGate& gate) {
    auto ts = time_scales_from_instant(instant);
    // A failed conversion returns before the gate is touched, so it leaves no UT1 reason behind.
    if (!ts) return std::unexpected(ScalesFailure::Conversion);
    if (gate.record(ts->ut1_status)) return std::unexpected(ScalesFailure::Ut1);
    // Reached when the status was empty or the mode is Permissive. From here on the gate alone
    // remembers the degradation.
    ts->ut1_status.reset();
    return *ts;
}

// The arc's error for a failed gated conversion at this instant.
LookAngleError arc_scales_error(ScalesFailure failure, const ValidityGate& gate) {
    if (failure == ScalesFailure::Conversion) return LookAngleError::invalid_input("datetime", "invalid UTC instant");
    // Dereferencing gate.strict relies on the Ut1 failure arising solely after record() returned
    // true, which leaves that slot filled. The slot keeps the first reason recorded.
    return LookAngleError::frame_transform(frames::FrameTransformError::ut1_outside_coverage(*gate.strict));
}

}  // namespace

// ---- errors

LookAngleError LookAngleError::invalid_input(const char* field, const char* reason) {
    // The variant stays at its default, InvalidInput. The two pointers are stored as given,
    // without copying the text, so they must outlive the error; string literals meet this.
    LookAngleError e;
    e.field = field;
    e.reason = reason;
    return e;
}

LookAngleError LookAngleError::propagate(sgp4::Error error) {
    LookAngleError e;
    e.variant = Variant::Sgp4Propagate;
    e.sgp4 = std::move(error);
    return e;
}

LookAngleError LookAngleError::frame_transform(frames::FrameTransformError error) {
    LookAngleError e;
    e.variant = Variant::FrameTransform;
    e.frame = error;
    return e;
}

std::string LookAngleError::display() const {
    switch (variant) {
        case Variant::InvalidInput: return fmt::format("invalid look-angle input {}: {}", field, reason);
        case Variant::Sgp4Init: return fmt::format("SGP4 initialization failed: {}", sgp4.display());
        case Variant::Sgp4Propagate: return fmt::format("SGP4 propagation failed: {}", sgp4.display());
        // Leaves the switch for the return below it, so the function also has a return value after
        // the last case.
        case Variant::FrameTransform: break;
    }
    return fmt::format("look-angle frame transform failed: {}", frame.display());
}

// Equality looks at the payload that belongs to the variant and ignores the other members. Two
// propagation errors are equal when their sgp4 parts match, whatever their field pointers hold.
bool operator==(const LookAngleError& a, const LookAngleError& b) {
    if (a.variant != b.variant) return false;
    switch (a.variant) {
        case LookAngleError::Variant::InvalidInput:
            // Wrapping one side in string_view compares the characters; comparing the bare
            // pointers would make equal texts at different addresses unequal.
            return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
        case LookAngleError::Variant::Sgp4Init:
        case LookAngleError::Variant::Sgp4Propagate: return a.sgp4 == b.sgp4;
        case LookAngleError::Variant::FrameTransform: break;
    }
    return a.frame == b.frame;
}

PassError PassError::invalid_input(const char* field, const char* reason) noexcept {
    PassError e;
    e.field = field;
    e.reason = reason;
    return e;
}

PassError PassError::ut1_outside_coverage(DegradeReason reason) noexcept {
    PassError e;
    e.variant = Variant::Ut1OutsideCoverage;
    e.ut1_reason = reason;
    return e;
}

std::string PassError::display() const {
    if (variant == Variant::Ut1OutsideCoverage) {
        return fmt::format("pass search reads UT1 outside the table: {}", time::degrade_reason_text(ut1_reason));
    }
    return fmt::format("invalid pass input {}: {}", field, reason);
}

bool operator==(const PassError& a, const PassError& b) noexcept {
    if (a.variant != b.variant) return false;
    if (a.variant == PassError::Variant::Ut1OutsideCoverage) return a.ut1_reason == b.ut1_reason;
    return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
}

// The return value speaks about this instant, the slots about the whole operation. Under Strict
// every degraded instant gives true, though only the first reason is stored. Under Permissive the
// answer is always false: the statuses none, A, B give false three times and leave A in
// `permissive`.
bool ValidityGate::record(std::optional<DegradeReason> status) noexcept {
    if (!status) return false;
    if (mode == ValidityMode::Strict) {
        if (!strict) strict = status;
        return true;
    }
    if (!permissive) permissive = status;
    return false;
}

// Finiteness is tested before range because a NaN compares false with 90.0 and would slip through
// the range test. The limits are inclusive, so latitude 90 and longitude -180 pass; altitude has
// no range limit. Checks stop at the first failure, so latitude is reported ahead of longitude.
std::optional<FieldReason> station_failure(const GroundStation& s) noexcept {
    if (!std::isfinite(s.latitude_deg)) return FieldReason{"ground_station.latitude_deg", "not finite"};
    if (std::fabs(s.latitude_deg) > 90.0) return FieldReason{"ground_station.latitude_deg", "out of range"};
    if (!std::isfinite(s.longitude_deg)) return FieldReason{"ground_station.longitude_deg", "not finite"};
    if (std::fabs(s.longitude_deg) > 180.0) return FieldReason{"ground_station.longitude_deg", "out of range"};
    if (!std::isfinite(s.altitude_m)) return FieldReason{"ground_station.altitude_m", "not finite"};
    return std::nullopt;
}

// ---- single instants

std::expected<sgp4::Prediction, sgp4::Error> sgp4_state_at(const sgp4::Satellite& satellite, UtcInstant instant) {
    const Sgp4JulianDate jd = instant.sgp4_julian_date();
    // The Julian date stays split into whole and fractional parts up to this call, since one
    // double holding both would lose resolution within the day.
    auto minutes = satellite.minutes_since_epoch(jd.jd_whole, jd.jd_fraction);
    if (!minutes) return std::unexpected(std::move(minutes.error()));
    // Propagation works on this local copy, so one const satellite can be sampled at many instants
    // and no call depends on an earlier one through the record.
    sgp4::ElsetRec record = satellite.record();
    return sgp4::propagate_satrec(record, *minutes);
}

std::expected<LookAngle, LookAngleError> look_angle_from_teme_prediction(const TimeScales& ts,
                                                                         const sgp4::Prediction& prediction,
                                                                         const GroundStation& station) {
    // Evaluates the rotations on every call. For many satellites at one instant, evaluate them
    // once and call look_angle_with_rotations.
    return look_angle_with_rotations(ts, tf::teme_topocentric_rotations_unchecked(ts), prediction, station);
}

// The rotations must come from the same time scales as `ts`; nothing here compares them, and a
// mismatched pair would mix the orientations of two instants. A transform failure and a non-finite
// result both come back as a LookAngleError, but with different variants.
std::expected<LookAngle, LookAngleError> look_angle_with_rotations(const TimeScales& ts,
                                                                   const tf::TemeTopocentricRotations& rotations,
                                                                   const sgp4::Prediction& prediction,
                                                                   const GroundStation& station) {
    auto angles = tf::teme_to_topocentric_compute(teme_state(prediction), observer_of(station), ts, rotations);
    if (!angles) return std::unexpected(LookAngleError::frame_transform(angles.error()));
    return checked_angle(*angles);
}

std::expected<InstantFrames, LookAngleError> strict_instant_frames(UtcInstant instant) {
    // A default gate is Strict with empty slots. It can stay local because a refusal carries its
    // reason out inside the error.
    ValidityGate gate;
    const auto ts = gated_scales(instant, gate);
    if (!ts) return std::unexpected(arc_scales_error(ts.error(), gate));
    return InstantFrames{*ts, tf::teme_topocentric_rotations_unchecked(*ts)};
}

// `instant` drives the propagation and `frames` the rotation, so the caller must pass the frames
// that strict_instant_frames made for this same instant. The UT1 check was done there and is not
// repeated here.
std::expected<LookAngle, LookAngleError> look_angle_at_frames(const sgp4::Satellite& satellite, UtcInstant instant,
                                                              const InstantFrames& frames,
                                                              const GroundStation& station) {
    auto state = sgp4_state_at(satellite, instant);
    if (!state) return std::unexpected(LookAngleError::propagate(std::move(state.error())));
    return look_angle_with_rotations(frames.time_scales, frames.rotations, *state, station);
}

double elevation_at(const sgp4::Satellite& satellite, UtcInstant instant, const GroundStation& station,
                    ValidityGate& gate) {
    // A finite sentinel keeps the sampled function usable in subtraction and comparison: with a
    // mask of 10 degrees it gives -100, well below the mask.
    constexpr double kBelowEverything = -90.0;
    const auto state = sgp4_state_at(satellite, instant);
    // This return comes before the gate, so an instant at which SGP4 fails leaves no UT1 reason
    // recorded.
    if (!state) return kBelowEverything;
    const auto ts = gated_scales(instant, gate);
    if (!ts) return kBelowEverything;
    const auto angle = look_angle_from_teme_prediction(*ts, *state, station);
    return angle ? angle->elevation_deg : kBelowEverything;
}

// ---- arcs

namespace {

// One instant of an arc: its gated time scales, then the satellite's state.
struct ArcInstant {
    TimeScales time_scales;
    sgp4::Prediction state;
};
// The time scales come before the state here, the reverse of elevation_at. When both would fail,
// the arc reports the conversion or UT1 error and not the propagation error.
std::expected<ArcInstant, LookAngleError> arc_instant(const sgp4::Satellite& satellite, UtcInstant instant,
                                                      ValidityGate& gate) {
    const auto ts = gated_scales(instant, gate);
    if (!ts) return std::unexpected(arc_scales_error(ts.error(), gate));
    auto state = sgp4_state_at(satellite, instant);
    if (!state) return std::unexpected(LookAngleError::propagate(std::move(state.error())));
    return ArcInstant{*ts, *state};
}

}  // namespace

// The result is all or nothing: an error at any instant discards the angles gathered so far. On
// success element k belongs to instants[k], and an empty span gives an empty vector, provided the
// station is valid.
std::expected<Validated<std::vector<LookAngle>>, LookAngleError> look_angle_arc_with_validity(
    const sgp4::Satellite& satellite, const GroundStation& station, std::span<const UtcInstant> instants,
    ValidityMode mode) {
    if (auto f = station_failure(station)) return std::unexpected(LookAngleError::invalid_input(f->field, f->reason));
    ValidityGate gate{mode, std::nullopt, std::nullopt};
    std::vector<LookAngle> out;
    out.reserve(instants.size());
    for (std::size_t k = 0; k < instants.size(); ++k) {
        // The test also holds at k = 0, so a non-empty arc polls before its first instant and then
        // once per kInstantsPerPoll instants.
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        auto at = arc_instant(satellite, instants[k], gate);
        if (!at) return std::unexpected(std::move(at.error()));
        auto angle = look_angle_from_teme_prediction(at->time_scales, at->state, station);
        if (!angle) return std::unexpected(std::move(angle.error()));
        out.push_back(*angle);
    }
    // Under Strict this slot is always empty, because record() fills it in Permissive mode alone.
    return Validated<std::vector<LookAngle>>{std::move(out), gate.permissive};
}

std::expected<std::vector<LookAngle>, LookAngleError> look_angle_arc(const sgp4::Satellite& satellite,
                                                                     const GroundStation& station,
                                                                     std::span<const UtcInstant> instants) {
    // Strict mode leaves no degradation to report, so dropping the validity wrapper loses nothing.
    auto arc = look_angle_arc_with_validity(satellite, station, instants, ValidityMode::Strict);
    if (!arc) return std::unexpected(std::move(arc.error()));
    return std::move(arc->value);
}

namespace {

// One point of a ground track: the gated instant, then the geodetic
// position, each finite and within its range.
std::expected<frame::Wgs84Geodetic, LookAngleError> track_point(const sgp4::Satellite& satellite, UtcInstant instant,
                                                                ValidityGate& gate) {
    // The state goes from TEME to GCRS, then to the Earth-fixed ITRS, then to latitude, longitude
    // and height. Both rotations use the time scales of this one instant, and each stage returns
    // its own failure before the next one runs.
    auto at = arc_instant(satellite, instant, gate);
    if (!at) return std::unexpected(std::move(at.error()));
    const auto gcrs = tf::teme_to_gcrs_compute(teme_state(at->state), at->time_scales, false);
    if (!gcrs) return std::unexpected(LookAngleError::frame_transform(gcrs.error()));
    const auto& g = gcrs->gcrs_position_km;
    const auto itrs = tf::gcrs_to_itrs_compute(at->time_scales, false, g[0], g[1], g[2]);
    if (!itrs) return std::unexpected(LookAngleError::frame_transform(itrs.error()));
    const auto geo = tf::itrs_to_geodetic_compute((*itrs)[0], (*itrs)[1], (*itrs)[2]);
    if (!geo) return std::unexpected(LookAngleError::frame_transform(geo.error()));
    // Degrees become radians and kilometres become metres: 45 degrees gives about 0.785, and a
    // height of 420 km gives 420000.
    const double lat = geo->latitude_deg * kDegToRad;
    const double lon = geo->longitude_deg * kDegToRad;
    const double height = geo->altitude_km * 1000.0;
    // These three tests must precede the range tests, where a NaN would compare false and pass.
    // The limits below are inclusive, so a point at a pole or on the 180 degree meridian is
    // accepted.
    if (!std::isfinite(lat)) return std::unexpected(LookAngleError::invalid_input("lat_rad", "must be finite"));
    if (!std::isfinite(lon)) return std::unexpected(LookAngleError::invalid_input("lon_rad", "must be finite"));
    if (!std::isfinite(height)) return std::unexpected(LookAngleError::invalid_input("height_m", "must be finite"));
    if (std::fabs(lat) > std::numbers::pi / 2.0)
        return std::unexpected(LookAngleError::invalid_input("lat_rad", "must be in [-pi/2, pi/2]"));
    if (std::fabs(lon) > std::numbers::pi)
        return std::unexpected(LookAngleError::invalid_input("lon_rad", "must be in [-pi, pi]"));
    return frame::Wgs84Geodetic{lat, lon, height};
}

}  // namespace

std::expected<Validated<std::vector<frame::Wgs84Geodetic>>, LookAngleError> ground_track_with_validity(
    const sgp4::Satellite& satellite, std::span<const UtcInstant> instants, ValidityMode mode) {
    ValidityGate gate{mode, std::nullopt, std::nullopt};
    std::vector<frame::Wgs84Geodetic> out;
    out.reserve(instants.size());
    for (std::size_t k = 0; k < instants.size(); ++k) {
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        // The one gate serves the whole track, so under Permissive the reason returned is that of
        // the earliest degraded instant in span order.
        auto point = track_point(satellite, instants[k], gate);
        if (!point) return std::unexpected(std::move(point.error()));
        out.push_back(*point);
    }
    return Validated<std::vector<frame::Wgs84Geodetic>>{std::move(out), gate.permissive};
}

// `out` needs at least instants.size() elements, since the loop writes out[k] for each instant.
// The mode is fixed to Strict, which is why success has no degradation to return.
std::expected<void, LookAngleError> ground_track_into(const sgp4::Satellite& satellite,
                                                      std::span<const UtcInstant> instants,
                                                      std::span<frame::Wgs84Geodetic> out) {
    ValidityGate gate{ValidityMode::Strict, std::nullopt, std::nullopt};
    for (std::size_t k = 0; k < instants.size(); ++k) {
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        auto point = track_point(satellite, instants[k], gate);
        if (!point) return std::unexpected(std::move(point.error()));
        // Written after the error check, so the element of a failing instant keeps its old value
        // while the earlier ones are already new.
        out[k] = *point;
    }
    return {};
}

std::expected<std::vector<frame::Wgs84Geodetic>, LookAngleError> ground_track(const sgp4::Satellite& satellite,
                                                                            std::span<const UtcInstant> instants) {
    auto track = ground_track_with_validity(satellite, instants, ValidityMode::Strict);
    if (!track) return std::unexpected(std::move(track.error()));
    return std::move(track->value);
}

// ---- visibility at one instant

std::expected<Validated<std::vector<VisibleSatellite>>, PassError> visible_from_satellites_with_validity(
    std::span<const sgp4::Satellite> satellites, std::span<const std::string> ids, const GroundStation& station,
    UtcInstant epoch, double min_elevation_deg, ValidityMode mode) {
    if (auto f = station_failure(station)) return std::unexpected(PassError::invalid_input(f->field, f->reason));
    if (!std::isfinite(min_elevation_deg))
        return std::unexpected(PassError::invalid_input("min_elevation_deg", "not finite"));
    if (std::fabs(min_elevation_deg) > 90.0)
        return std::unexpected(PassError::invalid_input("min_elevation_deg", "out of range"));
    // Checked before the loop because ids[i] is read with the satellite's index.
    if (ids.size() != satellites.size())
        return std::unexpected(PassError::invalid_input("ids", "must have one id per satellite"));
    ValidityGate gate{mode, std::nullopt, std::nullopt};
    // All satellites share one epoch, so it is converted and gated once. A failure here ends the
    // whole call, unlike a failure of a single satellite below.
    const auto ts = gated_scales(epoch, gate);
    if (!ts) {
        if (ts.error() == ScalesFailure::Conversion)
            return std::unexpected(PassError::invalid_input("datetime", "invalid UTC instant"));
        return std::unexpected(PassError::ut1_outside_coverage(*gate.strict));
    }
    // Evaluated once for the epoch and reused for each satellite.
    const auto rotations = tf::teme_topocentric_rotations_unchecked(*ts);
    std::vector<VisibleSatellite> out;
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        const auto state = sgp4_state_at(satellites[i], epoch);
        if (!state) continue;
        const auto angle = look_angle_with_rotations(*ts, rotations, *state, station);
        // The limit is inclusive: with a minimum of 10.0, a satellite at exactly 10.0 is listed.
        if (!angle || !(angle->elevation_deg >= min_elevation_deg)) continue;
        VisibleSatellite v{ids[i], angle->azimuth_deg, angle->elevation_deg, angle->range_km, {}};
        std::copy(std::begin(state->position_km), std::end(state->position_km), v.position_km);
        out.push_back(std::move(v));
    }
    // The strict comparison sorts from high to low, and stability keeps satellites of equal
    // elevation in input order. Elevations 20, 55, 20 for inputs 0, 1, 2 come out as inputs 1, 0,
    // 2.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), [](const VisibleSatellite& a, const VisibleSatellite& b) {
        return a.elevation_deg > b.elevation_deg;
    });
    return Validated<std::vector<VisibleSatellite>>{std::move(out), gate.permissive};
}

std::expected<std::vector<VisibleSatellite>, PassError> visible_from_satellites(
    std::span<const sgp4::Satellite> satellites, std::span<const std::string> ids, const GroundStation& station,
    UtcInstant epoch, double min_elevation_deg) {
    auto v = visible_from_satellites_with_validity(satellites, ids, station, epoch, min_elevation_deg,
                                                   ValidityMode::Strict);
    if (!v) return std::unexpected(v.error());
    return std::move(v->value);
}

}  // namespace veldrian_core::astro::passes
