/*
 * Models the signal delay of the lower atmosphere: zenith delays in metres from pressure,
 * temperature and humidity, and factors that stretch them to a given elevation. A standard
 * atmosphere can supply pressure and temperature from height alone. No state is kept; the one-call
 * model works out the zenith terms for the receiver and passes them on with the elevation.
 */
#include "tropo/saastamoinen.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "tropo/niell_table.hpp"

namespace veldrian_core::tropo::saastamoinen {

namespace m = astro::math;

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;

// Marini's continued fraction, normalised to 1 at the zenith.
double continued_fraction(double a, double b, double c, double s) noexcept {
    return (1.0 + a / (1.0 + b / (1.0 + c))) / (s + a / (s + b / (s + c)));
}

// Humidity is a fraction: at 288.16 K a value of 0.5 gives about 8.6 hPa, while 50 would give a
// hundred times that.
double water_vapour_hpa(double temperature_k, double relative_humidity) noexcept {
    return 6.108 * relative_humidity * m::exp((17.15 * temperature_k - 4684.0) / (temperature_k - 38.45));
}

}  // namespace

double zenith_hydrostatic_m(double pressure_hpa, double lat_rad, double height_m) noexcept {
    return 0.0022768 * pressure_hpa / (1.0 + (-0.00266) * m::cos(2.0 * lat_rad) + (height_m / -1000.0) * 0.00028);
}

double zenith_wet_m(double temperature_k, double relative_humidity) noexcept {
    return 0.002277 * (1255.0 / temperature_k + 0.05) * water_vapour_hpa(temperature_k, relative_humidity);
}

StandardAtmosphere standard_atmosphere(double height_m) noexcept {
    // Heights below sea level, and NaN, count as 0. At 1000 m the result is about 898.7 hPa and
    // 281.66 K; the base of the power turns negative above roughly 44,330 m.
    const double h = height_m > 0.0 ? height_m : 0.0;
    return {1013.25 * m::pow(1.0 - 2.2557e-5 * h, 5.2568), 15.0 - 0.0065 * h + 273.16};
}

std::pair<double, double> niell_mapping(double elevation_rad, double lat_rad, double height_m,
                                        double day_of_year) noexcept {
    namespace t = niell_table;
    const double lat_deg = lat_rad * kRadToDeg;
    double years = (day_of_year - 28.0) / 365.25;
    if (lat_deg < 0.0) years += 0.5;  // the southern seasons are half a year out
    const double seasonal = m::cos(kTwoPi * years);

    const double x = std::fabs(lat_deg) / 15.0;
    double coefficients[9];
    // The five rows stand for 15 to 75 degrees in steps of 15. Latitude 40 gives x = 2.67, so rows
    // 1 and 2 mix with weights 1/3 and 2/3; x below 5 keeps index i inside the table.
    if (x >= 1.0 && x < 5.0) {
        const int i = static_cast<int>(x);
        const double f = x - i;
        const double* lower = t::kCoefficients[i - 1];
        const double* upper = t::kCoefficients[i];
        for (int j = 0; j < 9; ++j) coefficients[j] = lower[j] * (1.0 - f) + upper[j] * f;
    } else {
        // Below 15 degrees (and for a latitude that is not a number) the
        // first row, from 75 degrees on the last.
        const double* row = t::kCoefficients[x >= 5.0 ? 4 : 0];
        for (int j = 0; j < 9; ++j) coefficients[j] = row[j];
    }
    // Entries 0 to 2 are means, 3 to 5 their seasonal swing, which is subtracted in full on day 28
    // in the north, and 6 to 8 the wet coefficients, which have no season.
    const double ah = coefficients[0] - coefficients[3] * seasonal;
    const double bh = coefficients[1] - coefficients[4] * seasonal;
    const double ch = coefficients[2] - coefficients[5] * seasonal;

    const double s = m::sin(elevation_rad);
    // Scales with height in kilometres and corrects the hydrostatic factor only; the sine must not
    // be zero.
    const double height_term =
        (1.0 / s - t::kHeightNumerator / (s + t::kAHt / (s + t::kBHt / (s + t::kCHt)))) * (height_m / 1000.0);
    const double hydrostatic = continued_fraction(ah, bh, ch, s) + height_term;
    const double wet = continued_fraction(coefficients[6], coefficients[7], coefficients[8], s);
    return {hydrostatic, wet};
}

RtklibZenithTerms rtklib_zenith_terms(const frame::Wgs84Geodetic& receiver, double relative_humidity) noexcept {
    if (receiver.height_m < -100.0 || receiver.height_m > 10000.0) return {};
    const double h = receiver.height_m > 0.0 ? receiver.height_m : 0.0;
    const StandardAtmosphere atmosphere = standard_atmosphere(h);
    const double e = water_vapour_hpa(atmosphere.temperature_k, relative_humidity);
    // Same formula as zenith_hydrostatic_m, but with the height clamped at 0 and another order of
    // operations, so the last bits can differ.
    return {0.0022768 * atmosphere.pressure_hpa /
                (1.0 - 0.00266 * m::cos(2.0 * receiver.lat_rad) + (h * -0.00028) / 1000.0),
            0.002277 * (1255.0 / atmosphere.temperature_k + 0.05) * e, true};
}

double rtklib_tropmodel_m(const frame::Wgs84Geodetic& receiver, double elevation_rad,
                          double relative_humidity) noexcept {
    if (elevation_rad <= 0.0) return 0.0;
    return rtklib_slant_m(rtklib_zenith_terms(receiver, relative_humidity), elevation_rad);
}

}  // namespace veldrian_core::tropo::saastamoinen
