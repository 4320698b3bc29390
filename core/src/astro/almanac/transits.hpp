// Upper and lower meridian transits of the Sun, the Moon or a planet for a
// ground station: zero crossings of the sine of the local apparent hour
// angle, told apart by the sign of its cosine.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "astro/almanac/search.hpp"
#include "astro/frames/transforms.hpp"
#include "astro/time/eop/validity_mode.hpp"

namespace veldrian_core::astro::almanac {

// 0 to 6 the planets (codes of Planet), 7 the Sun, 8 the Moon.
enum class TransitBody : std::uint8_t {
    Mercury = 0, Venus = 1, Mars = 2, Jupiter = 3, Saturn = 4, Uranus = 5, Neptune = 6, Sun = 7, Moon = 8
};
enum class CulminationKind : std::uint8_t { Upper = 0, Lower = 1 };

struct CulminationEvent {
    UtcInstant time_unix_us;
    double altitude_deg = 0.0;
    CulminationKind kind = CulminationKind::Upper;
};

inline constexpr double kTransitsMaxStepSeconds = 3600.0;

struct TransitsWithValidity {
    std::vector<CulminationEvent> events;
    std::optional<time::DegradeReason> first_departure;  // always empty under STRICT
};

std::expected<TransitsWithValidity, AlmanacError> meridian_transits_with_validity(
    const spk::Spk* kernel, TransitBody body, const frames::transforms::GeodeticObserver& station, UtcInstant start,
    UtcInstant end, time::eop::ValidityMode validity, double step_seconds, double time_tolerance_seconds);

std::expected<std::vector<CulminationEvent>, AlmanacError> meridian_transits(
    const spk::Spk* kernel, TransitBody body, const frames::transforms::GeodeticObserver& station, UtcInstant start,
    UtcInstant end, double step_seconds, double time_tolerance_seconds);

}  // namespace veldrian_core::astro::almanac
