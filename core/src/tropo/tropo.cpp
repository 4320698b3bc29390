/*
 * Turns a receiver position, surface weather, an epoch and an elevation angle into tropospheric
 * delays in metres. tropo_zenith and tropo_mapping give the vertical delays and the elevation
 * factors separately, while tropo_slant joins both as dry delay times dry factor plus wet delay
 * times wet factor. The functions that return std::expected stop at the first failed check, hand
 * the numbers to noexcept code and then test that the result is finite. No state is kept between
 * calls. A height outside [-100, 10000] m is clamped for the zenith delays, refused for the
 * mapping factors and gives 0 for the slant delay.
 */
#include "tropo/tropo.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "astro/math/elementary.hpp"
#include "astro/time/civil.hpp"
#include "tropo/saastamoinen.hpp"

namespace veldrian_core::tropo {

namespace m = astro::math;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kMinMappingElevation = 0.05235987755982989;  // 3 degrees
constexpr const char* kNotFinite = "not finite";
constexpr const char* kOutOfRange = "out of range";

using Check = std::expected<void, error::Error>;

// The reason is appended to the field name after one space, so the latitude check yields
// "receiver.lat_rad out of range". Callers see these strings, so renaming a field here changes the
// error text.
std::unexpected<error::Error> refuse(const char* field, const char* reason) {
    return std::unexpected(error::Error::invalid_input(std::string(field) + " " + reason));
}

// Both angle limits are inclusive, so the poles and the 180 degree meridian pass. The height only
// has to be finite here, because each operation treats heights outside its band in its own way.
Check check_receiver(const frame::Wgs84Geodetic& r) {
    if (!std::isfinite(r.lat_rad)) return refuse("receiver.lat_rad", kNotFinite);
    if (!std::isfinite(r.lon_rad)) return refuse("receiver.lon_rad", kNotFinite);
    if (!std::isfinite(r.height_m)) return refuse("receiver.height_m", kNotFinite);
    if (std::fabs(r.lat_rad) > kHalfPi) return refuse("receiver.lat_rad", kOutOfRange);
    if (std::fabs(r.lon_rad) > kPi) return refuse("receiver.lon_rad", kOutOfRange);
    return {};
}

// Humidity is a fraction: 55 percent is 0.55, and a value of 55 is refused as out of range.
Check check_humidity(double relative_humidity) {
    if (!std::isfinite(relative_humidity)) return refuse("relative_humidity", kNotFinite);
    if (relative_humidity < 0.0 || relative_humidity > 1.0) return refuse("relative_humidity", kOutOfRange);
    return {};
}

Check check_met(double pressure_hpa, double temperature_k, double relative_humidity) {
    if (!std::isfinite(pressure_hpa)) return refuse("pressure_hpa", kNotFinite);
    if (!(pressure_hpa > 0.0)) return refuse("pressure_hpa", "not positive");
    if (!std::isfinite(temperature_k)) return refuse("temperature_k", kNotFinite);
    if (!(temperature_k > 0.0)) return refuse("temperature_k", "not positive");
    return check_humidity(relative_humidity);
}

// Only the split Julian date is checked; an epoch held as a nanosecond count passes as it is. The
// fraction may have either sign, up to one whole day, and the range test applies to the sum of
// both parts, not to jd_whole alone.
Check check_epoch(const astro::time::model::Instant& epoch) {
    const auto* split = std::get_if<astro::time::model::JulianDateSplit>(&epoch.repr);
    if (split == nullptr) return {};
    if (!std::isfinite(split->jd_whole)) return refuse("epoch.jd_whole", kNotFinite);
    if (!std::isfinite(split->fraction)) return refuse("epoch.fraction", kNotFinite);
    if (std::fabs(split->fraction) > 1.0) return refuse("epoch.fraction", kOutOfRange);
    const double jd = split->jd_whole + split->fraction;
    if (!std::isfinite(jd)) return refuse("epoch.julian_date", kNotFinite);
    if (jd < 1721425.0 || jd > 5373485.0) return refuse("epoch.julian_date", kOutOfRange);
    return {};
}

// A nanosecond count is taken from 2000-01-01 12:00, which is JD 2451545.0, so 43200e9 ns gives
// 2451545.5. The second std::get needs the variant to hold Nanos, as it would throw out of this
// noexcept function otherwise.
double julian_date(const astro::time::model::Instant& epoch) noexcept {
    if (const auto* split = std::get_if<astro::time::model::JulianDateSplit>(&epoch.repr)) {
        return split->jd_whole + split->fraction;
    }
    const auto count = std::get<astro::time::model::Nanos>(epoch.repr).count;
    return 2451545.0 + static_cast<double>(count) / 1e9 / 86400.0;
}

// Each factor is a three-level continued fraction in sin(elevation), scaled by its own value at
// the zenith, so it is 1 at 90 degrees and grows towards the horizon. The caller supplies ah and
// aw; the remaining coefficients are fixed, except ch, which varies with latitude and season.
MappingFactors vmf1(double ah, double aw, double lat_rad, double jd, double elevation_rad) noexcept {
    // The season as an angle, one turn in 365.25 days. JD 2444266.5 gives 44266 - 44239 + 1 - 28 =
    // 0, so d is 0 on 28 January 1980 and near that date in other years.
    const double d = ((((jd - 2400000.5) - 44239.0) + 1.0) - 28.0) / 365.25 * 2.0 * kPi;
    const bool south = lat_rad < 0.0;
    const double c10 = south ? 0.002 : 0.001;
    const double c11 = south ? 0.007 : 0.005;
    // Half a turn of phase puts the southern seasons opposite to the northern ones.
    const double phase = south ? kPi : 0.0;
    constexpr double kBh = 0.0029;
    constexpr double kBw = 0.00146;
    constexpr double kCw = 0.04391;
    constexpr double kWetNumerator = 1.0013985880008813;  // 1 + b_w / (1 + c_w)
    // At the equator the first factor is 0 and ch is 0.062. At 45 degrees north with d = 0 the
    // seasonal term is 0.001 + 0.005 = 0.006, so ch is about 0.2929 * 0.006 + 0.062 = 0.06376.
    const double ch = (1.0 - m::cos(lat_rad)) * (c10 + c11 * (m::cos(d + phase) + 1.0) * 0.5) + 0.062;
    const double s = m::sin(elevation_rad);
    const double dry = (1.0 + ah / (1.0 + kBh / (1.0 + ch))) / (s + ah / (s + kBh / (s + ch)));
    const double wet = (1.0 + aw / kWetNumerator) / (s + aw / (s + kBw / (s + kCw)));
    return {dry, wet};
}

// Both height limits belong to the band, but an elevation of exactly 0 does not. NaN makes all
// three comparisons false and goes on into the formulas, so finite input is up to the caller.
bool outside_slant_band(const frame::Wgs84Geodetic& receiver, double elevation_rad) noexcept {
    return elevation_rad <= 0.0 || receiver.height_m > 10000.0 || receiver.height_m < -100.0;
}

}  // namespace

std::expected<Met, error::Error> Met::make(double pressure_hpa, double temperature_k, double relative_humidity) {
    if (auto ok = check_met(pressure_hpa, temperature_k, relative_humidity); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Met{pressure_hpa, temperature_k, relative_humidity};
}

std::expected<Met, error::Error> Met::standard(double height_m, double relative_humidity) {
    if (!std::isfinite(height_m)) return refuse("height_m", kNotFinite);
    if (auto ok = check_humidity(relative_humidity); !ok) return std::unexpected(std::move(ok.error()));
    const auto atmosphere = saastamoinen::standard_atmosphere(height_m);
    // Going through make also refuses a height at which the model yields a pressure or temperature
    // that is not positive; the error then names that quantity, not the height.
    return make(atmosphere.pressure_hpa, atmosphere.temperature_k, relative_humidity);
}

std::expected<ZenithDelays, error::Error> tropo_zenith(const ZenithWetModel& wet_model,
                                                       const frame::Wgs84Geodetic& receiver, const Met& met) {
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(std::move(ok.error()));
    // Met has public fields and can be filled without make, so its values are checked again. This
    // covers temperature and humidity even when a profile supplies the wet delay and neither is
    // used.
    if (auto ok = check_met(met.pressure_hpa, met.temperature_k, met.relative_humidity); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const auto* profile = std::get_if<ZenithWetModel::Profile>(&wet_model.choice);
    if (profile != nullptr) {
        if (auto ok = zwd::validate_profile(profile->profile); !ok) return std::unexpected(std::move(ok.error()));
    }
    // A receiver at 12000 m is computed as if at 10000 m. A wet profile then applies its own
    // altitude clamp to this already limited height.
    const double h = std::clamp(receiver.height_m, -100.0, 10000.0);
    ZenithDelays out;
    out.zenith_dry_m = saastamoinen::zenith_hydrostatic_m(met.pressure_hpa, receiver.lat_rad, h);
    out.zenith_wet_m = profile != nullptr ? zwd::zenith_wet_delay_m(profile->profile, h)
                                          : saastamoinen::zenith_wet_m(met.temperature_k, met.relative_humidity);
    // Valid input can still overflow: a profile with scale height 0.1 m, evaluated at -100 m,
    // needs exp(1000), which is infinite as a double.
    if (!std::isfinite(out.zenith_dry_m)) return refuse("zenith_dry_m", kNotFinite);
    if (!std::isfinite(out.zenith_wet_m)) return refuse("zenith_wet_m", kNotFinite);
    return out;
}

// The Niell factors depend on the receiver height and the day of the year. The Vmf1 branch ignores
// height and takes the full Julian date, so the two need the epoch in different forms.
MappingFactors tropo_mapping_unchecked(const TropoMapping& mapping, const frame::Wgs84Geodetic& receiver,
                                       const astro::time::model::Instant& epoch, double elevation_rad) noexcept {
    if (const auto* v = std::get_if<TropoMapping::Vmf1>(&mapping.choice)) {
        return vmf1(v->ah, v->aw, receiver.lat_rad, julian_date(epoch), elevation_rad);
    }
    const auto [dry, wet] = saastamoinen::niell_mapping(elevation_rad, receiver.lat_rad, receiver.height_m,
                                                        astro::time::civil::fractional_day_of_year_from_instant(epoch));
    return {dry, wet};
}

std::expected<MappingFactors, error::Error> tropo_mapping(const TropoMapping& mapping,
                                                          const frame::Wgs84Geodetic& receiver,
                                                          const astro::time::model::Instant& epoch,
                                                          double elevation_rad) {
    if (const auto* v = std::get_if<TropoMapping::Vmf1>(&mapping.choice)) {
        if (!std::isfinite(v->ah)) return refuse("mapping.vmf1.ah", kNotFinite);
        if (!(v->ah > 0.0)) return refuse("mapping.vmf1.ah", "not positive");
        if (!std::isfinite(v->aw)) return refuse("mapping.vmf1.aw", kNotFinite);
        if (!(v->aw > 0.0)) return refuse("mapping.vmf1.aw", "not positive");
    }
    if (!std::isfinite(elevation_rad)) return refuse("elevation_rad", kNotFinite);
    // The lower limit itself is accepted, and so is exactly 90 degrees. Unlike tropo_slant, an
    // elevation above the zenith is refused here and not reduced.
    if (elevation_rad < kMinMappingElevation) return refuse("elevation_rad", "below mapping validity");
    if (elevation_rad > kHalfPi) return refuse("elevation_rad", "above mapping validity");
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(std::move(ok.error()));
    if (receiver.height_m < -100.0 || receiver.height_m > 10000.0) {
        return refuse("receiver.height_m", "outside mapping validity");
    }
    if (auto ok = check_epoch(epoch); !ok) return std::unexpected(std::move(ok.error()));
    const MappingFactors out = tropo_mapping_unchecked(mapping, receiver, epoch, elevation_rad);
    if (!std::isfinite(out.mapping_dry)) return refuse("mapping_dry", kNotFinite);
    if (!std::isfinite(out.mapping_wet)) return refuse("mapping_wet", kNotFinite);
    return out;
}

double tropo_slant_with_mapping_unchecked(const TropoMapping& mapping, const frame::Wgs84Geodetic& receiver,
                                          const Met& met, const astro::time::model::Instant& epoch,
                                          double elevation_rad) noexcept {
    // This has to come before the mapping, whose denominators shrink towards zero as
    // sin(elevation) does. Elevations between 0 and 3 degrees are still computed, although
    // tropo_mapping refuses them.
    if (outside_slant_band(receiver, elevation_rad)) return 0.0;
    const MappingFactors factors = tropo_mapping_unchecked(mapping, receiver, epoch, elevation_rad);
    const double zhd = saastamoinen::zenith_hydrostatic_m(met.pressure_hpa, receiver.lat_rad, receiver.height_m);
    const double zwd = saastamoinen::zenith_wet_m(met.temperature_k, met.relative_humidity);
    // With 2.3 m dry and 0.1 m wet at the zenith and factors of 2.0 and 2.1, the slant delay is
    // 4.6 + 0.21 = 4.81 m. The wet part always comes from the surface weather; no ZenithWetModel
    // enters here.
    return zhd * factors.mapping_dry + zwd * factors.mapping_wet;
}

double tropo_slant_unchecked(const frame::Wgs84Geodetic& receiver, const Met& met,
                             const astro::time::model::Instant& epoch, double elevation_rad) noexcept {
    return tropo_slant_with_mapping_unchecked(TropoMapping{TropoMapping::Niell{}}, receiver, met, epoch,
                                              elevation_rad);
}

// All inputs are checked before the band test inside the unchecked call, so a bad epoch is an
// error even for a satellite below the horizon, while valid input with an elevation of 0 or less
// succeeds with 0.
std::expected<double, error::Error> tropo_slant(const frame::Wgs84Geodetic& receiver, const Met& met,
                                                const astro::time::model::Instant& epoch, double elevation_rad) {
    if (!std::isfinite(elevation_rad)) return refuse("elevation_rad", kNotFinite);
    if (auto ok = check_receiver(receiver); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = check_met(met.pressure_hpa, met.temperature_k, met.relative_humidity); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = check_epoch(epoch); !ok) return std::unexpected(std::move(ok.error()));
    // An elevation of 1.6 rad is treated as the zenith, which also absorbs rounding just above 90
    // degrees.
    const double slant = tropo_slant_unchecked(receiver, met, epoch, std::min(elevation_rad, kHalfPi));
    if (!std::isfinite(slant)) return refuse("tropo_slant_m", kNotFinite);
    return slant;
}

}  // namespace veldrian_core::tropo
