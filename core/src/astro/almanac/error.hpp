// The error of every almanac search and the planet selector they share.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "astro/events/trait.hpp"
#include "astro/spk/error.hpp"
#include "astro/time/degrade_reason.hpp"

namespace veldrian_core::astro::almanac {

// These values are positions in the list, not NAIF codes; planet_naif_id converts them.
enum class Planet : std::uint8_t { Mercury = 0, Venus = 1, Mars = 2, Jupiter = 3, Saturn = 4, Uranus = 5, Neptune = 6 };

// NAIF barycentre code of the planet.
std::int32_t planet_naif_id(Planet planet) noexcept;
// These two orbit inside the Earth's orbit and never stand opposite the Sun, so planetary_events
// refuses an opposition for them.
inline bool is_inferior(Planet planet) noexcept { return planet == Planet::Mercury || planet == Planet::Venus; }

struct AlmanacFrameReduction {
    // Not owned: the text must outlive the error, as a string literal does.
    const char* stage = "";
};
struct AlmanacSpkRequired {};
struct AlmanacInferiorPlanetOpposition {};
struct AlmanacInvalidInput {
    const char* field = "";
    const char* reason = "";
};
struct AlmanacUt1OutsideCoverage {
    time::DegradeReason reason = time::DegradeReason::BeforeCoverage;
};

struct AlmanacError {
    using Value = std::variant<events::EventFinderError, spk::SpkError, AlmanacFrameReduction, AlmanacSpkRequired,
                               AlmanacInferiorPlanetOpposition, AlmanacInvalidInput, AlmanacUt1OutsideCoverage>;
    // Exactly one cause; display() picks its wording by the type held.
    Value value;

    template <typename V>
        requires std::is_constructible_v<Value, V>
    AlmanacError(V v) : value(std::move(v)) {}  // NOLINT: every variant converts implicitly

    // Held as an almanac cause, whereas finder_input wraps the same two strings in the event
    // finder's error and so displays with the finder's prefix.
    static AlmanacError invalid_input(const char* field, const char* reason) {
        return AlmanacError(AlmanacInvalidInput{field, reason});
    }
    static AlmanacError finder_input(const char* field, const char* reason) {
        return AlmanacError(events::EventFinderError::invalid_input(field, reason));
    }

    template <typename V>
    const V* as() const noexcept {
        // Null when another type is held; otherwise the pointer is valid only while this error
        // lives unchanged.
        return std::get_if<V>(&value);
    }

    std::string display() const;
};

}  // namespace veldrian_core::astro::almanac
