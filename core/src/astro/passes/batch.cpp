#include "astro/passes/batch.hpp"

#include "astro/passes/teme_arc.hpp"
#include "parallel/worker_pool.hpp"

namespace veldrian_core::astro::passes {

std::vector<TemeArcOutcome> propagate_teme_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                        std::span<const UtcInstant> instants) {
    std::vector<TemeArcOutcome> out;
    out.reserve(satellites.size());
    for (const sgp4::Satellite& satellite : satellites) out.push_back(propagate_teme_arc(satellite, instants));
    return out;
}

std::vector<TemeArcOutcome> propagate_teme_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                          std::span<const UtcInstant> instants) {
    return parallel::ordered_map(satellites.size(),
                                 [&](std::size_t i) { return propagate_teme_arc(satellites[i], instants); });
}

std::vector<LookAngleArcOutcome> look_angle_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                         const GroundStation& station,
                                                         std::span<const UtcInstant> instants) {
    std::vector<LookAngleArcOutcome> out;
    out.reserve(satellites.size());
    for (const sgp4::Satellite& satellite : satellites) out.push_back(look_angle_arc(satellite, station, instants));
    return out;
}

std::vector<LookAngleArcOutcome> look_angle_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                           const GroundStation& station,
                                                           std::span<const UtcInstant> instants) {
    if (auto f = station_failure(station)) {
        const LookAngleError error = LookAngleError::invalid_input(f->field, f->reason);
        return std::vector<LookAngleArcOutcome>(satellites.size(), std::unexpected(error));
    }
    if (satellites.empty()) return {};
    const auto frames = parallel::ordered_map(instants.size(), [&](std::size_t k) {
        return strict_instant_frames(instants[k]);
    });
    return parallel::ordered_map(satellites.size(), [&](std::size_t i) -> LookAngleArcOutcome {
        std::vector<LookAngle> arc;
        arc.reserve(instants.size());
        for (std::size_t k = 0; k < instants.size(); ++k) {
            if (!frames[k]) return std::unexpected(frames[k].error());
            auto angle = look_angle_at_frames(satellites[i], instants[k], *frames[k], station);
            if (!angle) return std::unexpected(std::move(angle.error()));
            arc.push_back(*angle);
        }
        return arc;
    });
}

}  // namespace veldrian_core::astro::passes
