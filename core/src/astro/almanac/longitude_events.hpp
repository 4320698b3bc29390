// Instants at which an apparent ecliptic longitude of date reaches a fixed
// value: equinoxes and solstices, the principal Moon phases, and the
// conjunctions and oppositions of a planet with the Sun.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "astro/almanac/search.hpp"

namespace veldrian_core::astro::almanac {

enum class SeasonKind : std::uint8_t { MarchEquinox = 0, JuneSolstice = 1, SeptemberEquinox = 2, DecemberSolstice = 3 };
enum class MoonPhaseKind : std::uint8_t { New = 0, FirstQuarter = 1, Full = 2, LastQuarter = 3 };
enum class PlanetaryEventKind : std::uint8_t { Conjunction = 0, Opposition = 1 };

struct SeasonEvent {
    UtcInstant time_unix_us;
    SeasonKind kind = SeasonKind::MarchEquinox;
};
struct MoonPhaseEvent {
    UtcInstant time_unix_us;
    MoonPhaseKind kind = MoonPhaseKind::New;
};
struct PlanetaryEvent {
    UtcInstant time_unix_us;
    double elongation_deg = 0.0;  // planet minus Sun longitude, [0, 360)
    Planet planet = Planet::Mercury;
    PlanetaryEventKind kind = PlanetaryEventKind::Conjunction;
};

inline constexpr double kSeasonsMaxStepSeconds = 86400.0;
inline constexpr double kMoonPhasesMaxStepSeconds = 259200.0;
inline constexpr double kPlanetaryMaxStepSeconds = 86400.0;

std::expected<std::vector<SeasonEvent>, AlmanacError> seasons(const spk::Spk* kernel, UtcInstant start,
                                                              UtcInstant end, double step_seconds,
                                                              double time_tolerance_seconds);
std::expected<std::vector<MoonPhaseEvent>, AlmanacError> moon_phases(const spk::Spk* kernel, UtcInstant start,
                                                                     UtcInstant end, double step_seconds,
                                                                     double time_tolerance_seconds);
std::expected<std::vector<PlanetaryEvent>, AlmanacError> planetary_events(const spk::Spk* kernel, Planet planet,
                                                                          PlanetaryEventKind kind, UtcInstant start,
                                                                          UtcInstant end, double step_seconds,
                                                                          double time_tolerance_seconds);

// Moon minus Sun apparent longitude of date, [0, 360).
std::expected<double, AlmanacError> moon_phase_deg(const spk::Spk* kernel, UtcInstant instant);
// Body minus Sun apparent longitude of date, not reduced.
std::expected<double, AlmanacError> planet_sun_delta_deg(const spk::Spk* kernel, std::int32_t naif_id,
                                                         UtcInstant instant);

}  // namespace veldrian_core::astro::almanac
