// The SGP4 source: TEME states of an initialised satellite carried into the
// Earth-fixed frame at UTC grid epochs.
#include <cmath>

#include "astro/frames/transforms.hpp"
#include "astro/sgp4/satellite.hpp"
#include "astro/time/scales.hpp"
#include "reduced_orbit/source.hpp"

namespace veldrian_core::reduced_orbit {

// An epoch that the propagator or a frame transform cannot serve yields an empty optional, which
// the caller can skip; an invalid label or a refusal by the gate yields an error. Propagation runs
// first, so an epoch it fails on does not reach the gate.
std::expected<std::optional<EcefSample>, ReducedOrbitError> sample_sgp4_epoch(const astro::sgp4::Satellite& satellite,
                                                                              const CalendarEpoch& epoch,
                                                                              Ut1Gate& gate) {
    namespace tr = astro::frames::transforms;
    using astro::time::scales::TimeScales;
    // Julian day numbers begin at noon, so subtracting 0.5 gives the midnight that opens the civil
    // day: 2000-01-01 has number 2451545 and gives 2451544.5.
    const double whole =
        static_cast<double>(astro::time::scales::julian_day_number(epoch.year, epoch.month, epoch.day)) - 0.5;
    const double fraction = (epoch.hour * 3600.0 + epoch.minute * 60.0 + epoch.second) / 86400.0;
    const auto& record = satellite.record();
    // Whole days and day fractions are differenced apart, so the small fractions are not rounded
    // against a whole part in the millions. An epoch 1 day and 0.25 day past the satellite's own
    // gives 360 + 1440 = 1800 minutes.
    const double minutes =
        (fraction - record.jdsatepoch_fraction) * 1440.0 + (whole - record.jdsatepoch) * 1440.0;
    // Propagation writes into the record, so each epoch works on its own copy.
    auto copy = record.clone();
    const auto prediction = astro::sgp4::propagate_satrec(copy, minutes);
    if (!prediction) return std::optional<EcefSample>{};

    auto ts = TimeScales::from_scale(TimeScale::Utc, epoch.year, epoch.month, epoch.day, epoch.hour, epoch.minute,
                                     epoch.second);
    if (!ts) return std::unexpected(ReducedOrbitError::invalid("epoch", kInvalidCalendarEpoch));
    if (auto ok = apply_gate(gate, ts->ut1_status); !ok) return std::unexpected(ok.error());
    // The gate has already judged the UT1 status, so the transforms get a copy that carries none.
    TimeScales covered = *ts;
    covered.ut1_status.reset();

    tr::TemeState teme;
    for (int c = 0; c < 3; ++c) {
        teme.position_km[c] = prediction->position_km[c];
        teme.velocity_km_s[c] = prediction->velocity_km_s[c];
    }
    const auto gcrs = tr::teme_to_gcrs_compute(teme, covered, false);
    if (!gcrs) return std::optional<EcefSample>{};
    const auto& p = gcrs->gcrs_position_km;
    const auto itrs = tr::gcrs_to_itrs_compute(covered, false, p[0], p[1], p[2]);
    if (!itrs) return std::optional<EcefSample>{};
    return std::optional<EcefSample>{EcefSample{epoch, (*itrs)[0] * 1000.0, (*itrs)[1] * 1000.0, (*itrs)[2] * 1000.0}};
}

}  // namespace veldrian_core::reduced_orbit
