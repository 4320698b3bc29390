// Tropospheric delays: surface meteorology, Saastamoinen zenith delays (or
// an exponential wet profile), Niell and VMF1 mapping factors, and the slant
// delay. Checked operations validate every input and refuse with the core
// error's InvalidInput "{field} {reason}"; the unchecked forms are for inner
// loops whose callers validated once and never fail.
#pragma once

#include <expected>
#include <variant>

#include "astro/frames/frame.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "tropo/zwd.hpp"

namespace veldrian_core::tropo {

// Surface meteorology. Built by `make` or `standard`, it always holds a
// finite positive pressure and temperature and a humidity in [0, 1].
struct Met {
    double pressure_hpa = 1013.25;
    double temperature_k = 288.16;
    double relative_humidity = 0.0;

    static std::expected<Met, error::Error> make(double pressure_hpa, double temperature_k,
                                                 double relative_humidity);
    // The standard atmosphere at a height (negative heights as 0).
    static std::expected<Met, error::Error> standard(double height_m, double relative_humidity);

    friend bool operator==(const Met&, const Met&) = default;
};

struct TropoMapping {
    struct Niell {};
    struct Vmf1 {
        double ah = 0.0;
        double aw = 0.0;
    };
    std::variant<Niell, Vmf1> choice;
};

struct ZenithWetModel {
    struct Saastamoinen {};
    struct Profile {
        zwd::ZwdProfile profile;
    };
    std::variant<Saastamoinen, Profile> choice;
};

struct ZenithDelays {
    double zenith_dry_m = 0.0;
    double zenith_wet_m = 0.0;
};

struct MappingFactors {
    double mapping_dry = 0.0;
    double mapping_wet = 0.0;
};

std::expected<ZenithDelays, error::Error> tropo_zenith(const ZenithWetModel& wet_model,
                                                       const frame::Wgs84Geodetic& receiver, const Met& met);

std::expected<MappingFactors, error::Error> tropo_mapping(const TropoMapping& mapping,
                                                          const frame::Wgs84Geodetic& receiver,
                                                          const astro::time::model::Instant& epoch,
                                                          double elevation_rad);

// Saastamoinen zenith delays with Niell mapping; 0 for an elevation <= 0 or
// a height outside [-100, 10000] m.
std::expected<double, error::Error> tropo_slant(const frame::Wgs84Geodetic& receiver, const Met& met,
                                                const astro::time::model::Instant& epoch, double elevation_rad);

double tropo_slant_unchecked(const frame::Wgs84Geodetic& receiver, const Met& met,
                             const astro::time::model::Instant& epoch, double elevation_rad) noexcept;

MappingFactors tropo_mapping_unchecked(const TropoMapping& mapping, const frame::Wgs84Geodetic& receiver,
                                       const astro::time::model::Instant& epoch, double elevation_rad) noexcept;

double tropo_slant_with_mapping_unchecked(const TropoMapping& mapping, const frame::Wgs84Geodetic& receiver,
                                          const Met& met, const astro::time::model::Instant& epoch,
                                          double elevation_rad) noexcept;

}  // namespace veldrian_core::tropo
