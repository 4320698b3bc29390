/*
 * Gives planets their NAIF codes and turns each kind of almanac error into one line of text,
 * nesting the text of the finder or SPK error where there is one.
 */
#include "astro/almanac/error.hpp"

#include <fmt/format.h>

namespace veldrian_core::astro::almanac {

// The codes are not the enum value plus one throughout, because 3 belongs to the Earth-Moon
// barycentre: Mars is 2 in the enum but 4 here.
std::int32_t planet_naif_id(Planet planet) noexcept {
    switch (planet) {
        case Planet::Mercury: return 1;
        case Planet::Venus: return 2;
        case Planet::Mars: return 4;
        case Planet::Jupiter: return 5;
        case Planet::Saturn: return 6;
        case Planet::Uranus: return 7;
        case Planet::Neptune: return 8;
    }
    // Reached only by a value cast from outside the enum.
    return 0;
}

std::string AlmanacError::display() const {
    // std::visit needs an overload for every alternative, so a type added to the variant does not
    // compile until it has its text here.
    struct Visitor {
        std::string operator()(const events::EventFinderError& e) const {
            return fmt::format("event finder failed: {}", e.display());
        }
        std::string operator()(const spk::SpkError& e) const { return fmt::format("SPK failed: {}", e.display()); }
        std::string operator()(const AlmanacFrameReduction& e) const {
            return fmt::format("frame reduction failed: {}", e.stage);
        }
        std::string operator()(const AlmanacSpkRequired&) const { return "SPK ephemeris is required"; }
        std::string operator()(const AlmanacInferiorPlanetOpposition&) const {
            return "opposition is not defined for an inferior planet";
        }
        std::string operator()(const AlmanacInvalidInput& e) const {
            return fmt::format("invalid almanac input {}: {}", e.field, e.reason);
        }
        std::string operator()(const AlmanacUt1OutsideCoverage& e) const {
            return fmt::format("almanac search reads UT1 outside the table: {}", time::degrade_reason_text(e.reason));
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace veldrian_core::astro::almanac
