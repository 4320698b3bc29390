#include "astro/passes/teme_arc.hpp"

#include "interrupt/interrupt.hpp"

#include <utility>

namespace veldrian_core::astro::passes {

// One private copy of the record serves the whole arc. The kernel restarts
// its resonance integration from epoch whenever the previous state does not
// lie between epoch and the requested time, and otherwise continues on the
// same 720-minute grid from epoch, so every epoch gets the bits a fresh copy
// would give; a resonant arc merely skips re-integrating from epoch.
std::expected<void, sgp4::Error> propagate_teme_arc_into(const sgp4::Satellite& satellite,
                                                         std::span<const UtcInstant> instants,
                                                         std::span<sgp4::Prediction> out) {
    sgp4::ElsetRec record = satellite.record();
    for (std::size_t k = 0; k < instants.size(); ++k) {
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        const Sgp4JulianDate jd = instants[k].sgp4_julian_date();
        auto minutes = satellite.minutes_since_epoch(jd.jd_whole, jd.jd_fraction);
        if (!minutes) return std::unexpected(minutes.error());
        auto p = sgp4::propagate_satrec(record, *minutes);
        if (!p) return std::unexpected(p.error());
        out[k] = *p;
    }
    return {};
}

std::expected<std::vector<sgp4::Prediction>, sgp4::Error> propagate_teme_arc(const sgp4::Satellite& satellite,
                                                                             std::span<const UtcInstant> instants) {
    std::vector<sgp4::Prediction> out(instants.size());
    if (auto filled = propagate_teme_arc_into(satellite, instants, out); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return out;
}

}  // namespace veldrian_core::astro::passes
