// Arc-wide primitives of baseline processing: the reference satellites of
// each constellation over an arc, the elevation mask seen from the base, and
// the text forms of single- and double-difference ambiguity ids.
//
// A satellite is a text token that is never parsed; its constellation key is
// its first byte as a one-character text (empty for an empty token or a
// first character that is not a single byte).
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veldrian_core::rtk {

using Vec3 = std::array<double, 3>;

// The constellation key of a satellite token.
std::string constellation_key(std::string_view satellite);

namespace dd_error {
struct InvalidInput {
    std::string_view field;   // static text
    std::string_view reason;  // static text
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct DuplicateObservation {
    std::string satellite_id;
    friend bool operator==(const DuplicateObservation&, const DuplicateObservation&) = default;
};
struct TooFewCommonSatellites {
    std::size_t count = 0;
    std::size_t minimum = 0;
    friend bool operator==(const TooFewCommonSatellites&, const TooFewCommonSatellites&) = default;
};
struct NoCommonReferenceSatellite {
    std::string system;
    friend bool operator==(const NoCommonReferenceSatellite&, const NoCommonReferenceSatellite&) = default;
};
struct MissingSatellitePosition {
    std::string satellite_id;
    friend bool operator==(const MissingSatellitePosition&, const MissingSatellitePosition&) = default;
};
struct ReferenceSatelliteMissing {
    std::string satellite_id;
    friend bool operator==(const ReferenceSatelliteMissing&, const ReferenceSatelliteMissing&) = default;
};
struct ReferenceSatelliteSingleSystem {
    std::string satellite_id;
    friend bool operator==(const ReferenceSatelliteSingleSystem&, const ReferenceSatelliteSingleSystem&) = default;
};
struct ReferenceSatelliteMissingSystem {
    std::string system;
    friend bool operator==(const ReferenceSatelliteMissingSystem&, const ReferenceSatelliteMissingSystem&) = default;
};
struct InvalidReferenceOption {
    friend bool operator==(const InvalidReferenceOption&, const InvalidReferenceOption&) = default;
};
}  // namespace dd_error

// No message of its own: arc errors embed its debug form.
struct DoubleDifferenceError {
    std::variant<dd_error::InvalidInput, dd_error::DuplicateObservation, dd_error::TooFewCommonSatellites,
                 dd_error::NoCommonReferenceSatellite, dd_error::MissingSatellitePosition,
                 dd_error::ReferenceSatelliteMissing, dd_error::ReferenceSatelliteSingleSystem,
                 dd_error::ReferenceSatelliteMissingSystem, dd_error::InvalidReferenceOption>
        value;
    // `InvalidInput { field: "...", reason: "..." }`, `MissingSatellitePosition("G05")`, ...
    std::string debug() const;
    friend bool operator==(const DoubleDifferenceError&, const DoubleDifferenceError&) = default;
};

struct BaselineReferenceEpoch {
    std::vector<std::string> satellites;  // ascending, unique
    std::map<std::string, Vec3> satellite_positions_m;
    friend bool operator==(const BaselineReferenceEpoch&, const BaselineReferenceEpoch&) = default;
};

namespace reference_selection {
struct Automatic {
    friend bool operator==(const Automatic&, const Automatic&) = default;
};
struct Satellite {
    std::string satellite_id;
    friend bool operator==(const Satellite&, const Satellite&) = default;
};
struct PerSystem {
    std::map<std::string, std::string> table;  // constellation key -> satellite
    friend bool operator==(const PerSystem&, const PerSystem&) = default;
};
}  // namespace reference_selection

using BaselineReferenceSelection =
    std::variant<reference_selection::Automatic, reference_selection::Satellite, reference_selection::PerSystem>;

// Constellation key -> reference satellite.
std::expected<std::map<std::string, std::string>, DoubleDifferenceError> baseline_reference_satellites(
    const Vec3& base_m, const std::vector<BaselineReferenceEpoch>& epochs, BaselineReferenceSelection selection);

// One reference of a constellation and the first epoch (an index into the
// epochs given) from which it serves; it serves until the next one's.
struct ReferenceSpan {
    std::size_t first_epoch = 0;
    std::string satellite;
    friend bool operator==(const ReferenceSpan&, const ReferenceSpan&) = default;
};
using ReferenceSchedule = std::map<std::string, std::vector<ReferenceSpan>>;

// The references of an arc that no one satellite need span. Where one
// satellite of a constellation is in every epoch that holds the
// constellation, its one span is the choice of
// `baseline_reference_satellites`. Otherwise (automatic selection only; a
// satellite the caller names must span the arc) the references follow one
// another: each is taken, among the satellites in view where the one before
// leaves, from those that stay longest, by the highest mean elevation over
// the epochs it then serves; it changes only where it leaves.
std::expected<ReferenceSchedule, DoubleDifferenceError> baseline_reference_schedule(
    const Vec3& base_m, const std::vector<BaselineReferenceEpoch>& epochs, BaselineReferenceSelection selection);

// The schedule's first reference of each constellation.
std::map<std::string, std::string> first_references(const ReferenceSchedule& schedule);
// The reference of each constellation that serves at an epoch.
std::map<std::string, std::string> references_at(const ReferenceSchedule& schedule, std::size_t epoch_index);
// The spans' epochs, first to last, as [first, end) ranges of `epoch_count`.
std::vector<std::pair<std::size_t, std::size_t>> span_ranges(const std::vector<ReferenceSpan>& spans,
                                                             std::size_t epoch_count);
// The single-difference id a reference after the first of its constellation
// takes from its first epoch on, so that the double differences against it
// are named apart from those of any other span.
std::string span_reference_id(std::string_view id, std::size_t first_epoch);

// The candidate of highest mean elevation over the epochs; a tie (or an
// incomparable score) goes to the smaller token. `candidates` is not empty.
std::expected<std::string, DoubleDifferenceError> highest_elevation_reference(
    const Vec3& base_m, const std::vector<const BaselineReferenceEpoch*>& epochs,
    const std::set<std::string>& candidates);

// Mean elevation (radians) of the satellite over the epochs.
std::expected<double, DoubleDifferenceError> average_elevation_score(
    const Vec3& base_m, const std::vector<const BaselineReferenceEpoch*>& epochs, std::string_view satellite);

std::expected<Vec3, DoubleDifferenceError> baseline_satellite_position(const BaselineReferenceEpoch& epoch,
                                                                       std::string_view satellite);

using ElevationMaskEpoch = std::map<std::string, Vec3>;
using ElevationMaskEpochResult = std::vector<std::string>;  // kept, ascending

struct ElevationMaskResult {
    std::vector<ElevationMaskEpochResult> epochs;
    std::vector<std::string> masked;  // below the mask at least once, ascending
    friend bool operator==(const ElevationMaskResult&, const ElevationMaskResult&) = default;
};

// A satellite exactly at the mask is kept; |mask_deg| may reach 90.
std::expected<ElevationMaskResult, DoubleDifferenceError> apply_elevation_mask(
    const Vec3& base_m, const std::vector<ElevationMaskEpoch>& epochs, double mask_deg);

// The checks shared by selection, scoring and masking.
std::expected<void, DoubleDifferenceError> check_base_position(const Vec3& base_m);
// Elevation (radians) of a satellite seen from an already checked base.
std::expected<double, DoubleDifferenceError> checked_elevation(const Vec3& base_m, const Vec3& satellite_m);

std::string sd_ambiguity_token(std::string_view satellite, std::string_view base_id, std::string_view rover_id);
std::string dd_ambiguity_token(std::string_view satellite, std::string_view sd_id, std::string_view reference_sd_id,
                               std::string_view reference_satellite);

}  // namespace veldrian_core::rtk
