// The passes of one SGP4 satellite over a ground station in a UTC window:
// acquisition and loss of signal (the elevation crossing the mask) and the
// culmination, each to the microsecond.
//
// The elevation above the mask is sampled with the event finder on a step
// tied to the orbit (at most T/360 below a 12-hour period, T/48 above, and a
// quarter of a zenith pass), long windows are searched in chunks inside the
// finder's sample limit, every mask crossing is re-refined by bisection on
// whole microseconds, and the culmination is the zero of the elevation rate
// beside the highest sampled maximum.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "astro/events/trait.hpp"
#include "astro/passes/look_angles.hpp"

namespace veldrian_core::astro::passes {

struct SatellitePass {
    UtcInstant aos_unix_us;
    UtcInstant los_unix_us;
    UtcInstant culmination_unix_us;
    double max_elevation_deg = 0.0;
    friend bool operator==(const SatellitePass&, const SatellitePass&) = default;
};

struct PassSearchConfig {
    double elevation_mask_deg = 0.0;
    double coarse_step_seconds = 30.0;
    double time_tolerance_seconds = 1e-3;
};

struct ValidatedPassConfig {
    double elevation_mask_deg = 0.0;
    std::int64_t coarse_step_us = 0;
    std::int64_t time_tolerance_us = 0;
};

// The time scales and TEME-to-topocentric rotations of the coarse sampling
// grid of one window (instants start + k * step_us), resolved once and read
// by every satellite of a fleet searched over that window with that step:
// those frames are the costly part of an elevation sample.
class SharedGridFrames {
public:
    SharedGridFrames(UtcInstant start, std::int64_t step_us) : start_(start), step_us_(step_us) {}

    bool serves(UtcInstant start, std::int64_t step_us) const noexcept {
        return start == start_ && step_us == step_us_;
    }
    // `elevation_at` at a grid instant, the same bits and the same gate
    // records; none off the grid.
    std::optional<double> elevation(const sgp4::Satellite& satellite, UtcInstant instant,
                                    const GroundStation& station, ValidityGate& gate);

private:
    struct Entry {
        bool converted = false;  // false: the instant has no time scales
        std::optional<DegradeReason> ut1_status;
        time::scales::TimeScales time_scales;  // UT1 status cleared, as the gate hands it on
        frames::transforms::TemeTopocentricRotations rotations;
    };
    UtcInstant start_;
    std::int64_t step_us_;
    std::unordered_map<std::int64_t, Entry> entries_;
};

// The elevations of the instants a search evaluated lately. Its
// refinements come back to instants the sampling or an earlier bracket
// already evaluated (a few in a hundred); `elevation_at` gives the same
// bits for the same instant and its gate records nothing new the second
// time, so a repeat is answered from here. A fixed number of slots, each
// instant in one of them, so a search of any length keeps the same space.
class RecentElevations {
public:
    std::optional<double> find(UtcInstant instant) const noexcept {
        const Slot& slot = slots_[slot_of(instant)];
        if (slot.used && slot.unix_us == instant.unix_us) return slot.elevation_deg;
        return std::nullopt;
    }
    void keep(UtcInstant instant, double elevation_deg) noexcept {
        slots_[slot_of(instant)] = Slot{instant.unix_us, elevation_deg, true};
    }

private:
    static constexpr std::size_t kSlotBits = 10;
    struct Slot {
        std::int64_t unix_us = 0;
        double elevation_deg = 0.0;
        bool used = false;
    };
    static std::size_t slot_of(UtcInstant instant) noexcept {
        constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>((static_cast<std::uint64_t>(instant.unix_us) * kGolden) >>
                                        (64 - kSlotBits));
    }
    std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
};

// The predicate of the search: the elevation above the mask at
// start + floor(t * 10^6) microseconds, -90 degrees (minus the mask) where
// the satellite cannot be evaluated.
struct PassSearch {
    const sgp4::Satellite* satellite = nullptr;
    ValidityGate* gate = nullptr;
    GroundStation station;
    UtcInstant start;
    UtcInstant end;
    std::int64_t step_us = 1;
    std::int64_t tolerance_us = 1;
    double elevation_mask_deg = 0.0;
    SharedGridFrames* shared = nullptr;  // grid frames of a fleet search, if any
    RecentElevations* recent = nullptr;

    double elevation(UtcInstant instant) const {
        if (recent != nullptr) {
            if (auto e = recent->find(instant)) return *e;
        }
        const double e = evaluate_elevation(instant);
        if (recent != nullptr) recent->keep(instant, e);
        return e;
    }
    double evaluate_elevation(UtcInstant instant) const {
        if (shared != nullptr) {
            if (auto e = shared->elevation(*satellite, instant, station, *gate)) return *e;
        }
        return elevation_at(*satellite, instant, station, *gate);
    }
    double value_at(double t_seconds) const;
    // The mask crossing between two offsets from the start, bisected on
    // whole microseconds; none without a sign change or on failure.
    std::optional<UtcInstant> refine_mask_crossing_in_offsets(std::int64_t low_offset_us,
                                                              std::int64_t high_offset_us) const;
};

std::expected<std::vector<SatellitePass>, PassError> find_passes_for_satellite(const sgp4::Satellite& satellite,
                                                                               const GroundStation& station,
                                                                               UtcInstant start, UtcInstant end,
                                                                               const PassSearchConfig& config);
std::expected<Validated<std::vector<SatellitePass>>, PassError> find_passes_for_satellite_with_validity(
    const sgp4::Satellite& satellite, const GroundStation& station, UtcInstant start, UtcInstant end,
    const PassSearchConfig& config, ValidityMode mode);
// The search proper on validated options; fills `gate`. With `fleet`, the
// coarse samples read (and add to) the fleet's grid frames for this window
// and step; the passes are the same.
std::expected<std::vector<SatellitePass>, PassError> find_passes_for_satellite_gated(
    const sgp4::Satellite& satellite, const GroundStation& station, UtcInstant start, UtcInstant end,
    const ValidatedPassConfig& config, ValidityGate& gate, std::vector<SharedGridFrames>* fleet = nullptr);

// The sampling step a search with these settings takes (the caller's step
// capped by the orbit and the mask) and the number of coarse samples it
// takes over [start, end); none where the search would refuse the settings,
// the window is empty or its span overflows. What a search costs grows with
// the samples, so a caller can refuse a window before searching it.
struct PassSearchExtent {
    std::int64_t step_us = 1;
    std::int64_t samples = 0;
};
std::optional<PassSearchExtent> pass_search_extent(const sgp4::Satellite& satellite, const GroundStation& station,
                                                   UtcInstant start, UtcInstant end, const PassSearchConfig& config);

// `find_passes_for_satellite` of every satellite in order (Strict), one
// result per satellite; satellites sampled on the same step share their
// coarse grid's frames, so each result equals the single search's.
std::vector<std::expected<std::vector<SatellitePass>, PassError>> find_passes_for_satellites(
    std::span<const sgp4::Satellite> satellites, const GroundStation& station, UtcInstant start, UtcInstant end,
    const PassSearchConfig& config);

std::expected<std::vector<events::CrossingEvent>, events::EventFinderError> find_crossings_in_offsets(
    PassSearch& search, std::int64_t start_offset_us, std::int64_t end_offset_us, double step_seconds,
    double tolerance_seconds);
std::expected<std::vector<events::ExtremumEvent>, events::EventFinderError> find_extrema_in_offsets(
    const PassSearch& search, UtcInstant origin, std::int64_t start_offset_us, std::int64_t end_offset_us,
    double step_seconds, double tolerance_seconds);

// Degrees per second by central difference of half-width h, one-sided
// where a neighbour would leave [window_start, window_end].
double elevation_rate(const PassSearch& search, UtcInstant t, std::int64_t h_us, UtcInstant window_start,
                      UtcInstant window_end);
// The zero of the elevation rate between low and high (rising at low,
// setting at high) with the elevation there; none otherwise.
std::optional<std::pair<UtcInstant, double>> refine_culmination_rate_zero(const PassSearch& search, UtcInstant low,
                                                                         UtcInstant high, std::int64_t tolerance_us,
                                                                         UtcInstant window_start,
                                                                         UtcInstant window_end);

}  // namespace veldrian_core::astro::passes
