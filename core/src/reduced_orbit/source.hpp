// Reduced-orbit truth sources: an SP3 product's satellite or an SGP4
// satellite, sampled in the Earth-fixed frame on a regular calendar grid, then
// fitted or compared with an orbit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "id/id.hpp"
#include "reduced_orbit/drift.hpp"
#include "reduced_orbit/mod.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}
namespace veldrian_core::astro::sgp4 {
class Satellite;
}

namespace veldrian_core::reduced_orbit {

struct Sp3Source {
    const sp3::Sp3* product = nullptr;  // borrowed for the call
    id::GnssSatelliteId satellite;
};
struct Sgp4Source {
    const astro::sgp4::Satellite* satellite = nullptr;  // borrowed for the call; read in UTC
};
using ReducedOrbitSource = std::variant<Sp3Source, Sgp4Source>;

struct SourceWindow {
    CalendarEpoch start;
    CalendarEpoch end;
    double cadence_s = 0.0;
};

struct SourceSamples {
    std::vector<EcefSample> samples;
    std::uint64_t requested_samples = 0;
    TimeScale scale = TimeScale::Utc;
};

struct ReducedOrbitSourceFit {
    ReducedOrbit orbit;
    std::uint64_t requested_samples = 0;
    TimeScale scale = TimeScale::Utc;
};

struct ReducedOrbitSourceDrift {
    DriftReport report;
    std::uint64_t requested_samples = 0;
};

struct ReducedOrbitSourceError {
    enum class Kind : std::uint8_t { InvalidWindow, InvalidCadence, TooFewSamples, Reduced };
    Kind kind = Kind::InvalidWindow;
    std::uint64_t got = 0;
    std::uint64_t required = 0;
    ReducedOrbitError reduced;

    static ReducedOrbitSourceError of(Kind kind) noexcept {
        ReducedOrbitSourceError e;
        e.kind = kind;
        return e;
    }
    static ReducedOrbitSourceError wrap(const ReducedOrbitError& reduced) noexcept {
        ReducedOrbitSourceError e;
        e.kind = Kind::Reduced;
        e.reduced = reduced;
        return e;
    }
    std::string display() const;
};

// The largest grid a window may ask for; more is refused before anything
// is allocated.
inline constexpr std::uint64_t kMaxGridEpochs = 1'000'000;

// The grid epochs of a window read in `scale`.
std::expected<std::vector<CalendarEpoch>, ReducedOrbitSourceError> source_steps(const SourceWindow& window,
                                                                                TimeScale scale);
TimeScale source_scale(const ReducedOrbitSource& source);

std::expected<std::optional<EcefSample>, ReducedOrbitError> sample_sgp4_epoch(const astro::sgp4::Satellite& satellite,
                                                                              const CalendarEpoch& epoch,
                                                                              Ut1Gate& gate);
std::expected<SourceSamples, ReducedOrbitSourceError> sample_reduced_orbit_source(const ReducedOrbitSource& source,
                                                                                  const SourceWindow& window,
                                                                                  Ut1Gate& gate);
std::expected<ReducedOrbitSourceFit, ReducedOrbitSourceError> fit_reduced_orbit_source(
    const ReducedOrbitSource& source, const SourceWindow& window, Model model);
std::expected<ReducedOrbitSourceDrift, ReducedOrbitSourceError> drift_reduced_orbit_source(
    const ReducedOrbitElements& elements, const ReducedOrbitSource& source, const SourceWindow& window,
    double threshold_m);

}  // namespace veldrian_core::reduced_orbit
