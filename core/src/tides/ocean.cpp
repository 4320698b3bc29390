/*
 * Computes how far ocean loading moves a station, from its amplitudes and phases at one date and
 * hour. One constant table drives both halves: the name lookups read its text columns, and the
 * displacement reads its speeds and multipliers. The computation refuses bad input first, then
 * forms one angle per constituent, sums the cosines on three local axes and rotates the result
 * into Earth-fixed axes. Nothing is kept between calls.
 */
#include "tides/ocean.hpp"

#include <cmath>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "tides/checks.hpp"

namespace veldrian_core::tides::ocean {

namespace {

namespace m = astro::math;

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterTurn = 1.5707963267948966;

// One constituent's argument is speed * seconds + a*h0 + b*s0 + c*p0 + quarter * (a quarter turn).
// Q1, for example, takes h0 - 3*s0 + p0 less a quarter turn.
struct ConstituentRow {
    std::string_view label;
    std::string_view token;
    double speed_rad_s;
    int a, b, c;   // multipliers of h0, s0, p0
    int quarter;   // multiplier of a quarter turn
};

// Row order must match the enum and kOceanConstituents: lookups index by ordinal, and angle k is
// paired with coefficient column k. A row moved here alone would give wrong names and
// displacements without any error.
constexpr ConstituentRow kRows[kOceanConstituentCount] = {
    {"M2", "M2", 1.40519e-4, 2, -2, 0, 0},   {"S2", "S2", 1.45444e-4, 0, 0, 0, 0},
    {"N2", "N2", 1.37880e-4, 2, -3, 1, 0},   {"K2", "K2", 1.45842e-4, 2, 0, 0, 0},
    {"K1", "K1", 7.2921e-5, 1, 0, 0, 1},     {"O1", "O1", 6.7598e-5, 1, -2, 0, -1},
    {"P1", "P1", 7.2523e-5, -1, 0, 0, -1},   {"Q1", "Q1", 6.4959e-5, 1, -3, 1, -1},
    {"Mf", "MF", 5.3234e-6, 0, 2, 0, 0},     {"Mm", "MM", 2.6392e-6, 0, 1, -1, 0},
    {"Ssa", "SSA", 3.982e-7, 2, 0, 0, 0},
};

// k * v as repeated additions or subtractions, the way the argument routine
// states its small integer multipliers.
double times(int k, double v) noexcept {
    double out = 0.0;
    bool first = true;
    const int n = k < 0 ? -k : k;
    for (int i = 0; i < n; ++i) {
        if (first) {
            out = k < 0 ? -v : v;
            first = false;
        } else {
            out = k < 0 ? out - v : out + v;
        }
    }
    return out;
}

// Adds k * v to `acc`: a factor of 1 or -1 is one addition or subtraction.
double add_times(double acc, int k, double v) noexcept {
    if (k == 0) return acc;
    if (k == 1) return acc + v;
    if (k == -1) return acc - v;
    return acc + times(k, v);
}

// Counts from 1, so 1 March is day 60, or 61 in a leap year. The month indexes the table unchecked
// and must be 1 to 12; the caller's date check ensures that.
int day_of_year(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kBefore[month - 1] + day + ((leap && month > 2) ? 1 : 0);
}

}  // namespace

std::string_view label(OceanTideConstituent c) noexcept { return kRows[static_cast<std::size_t>(c)].label; }
std::string_view header_token(OceanTideConstituent c) noexcept { return kRows[static_cast<std::size_t>(c)].token; }

std::optional<OceanTideConstituent> from_label(std::string_view text) noexcept {
    for (std::size_t k = 0; k < kOceanConstituentCount; ++k) {
        // Compares the header token, not the label, so "MF" is found and "Mf" is not.
        if (kRows[k].token == text) return kOceanConstituents[k];
    }
    return std::nullopt;
}

std::expected<std::array<double, 3>, TideError> ocean_tide_loading(const std::array<double, 3>& x, std::int32_t year,
                                                                   std::int32_t month, std::int32_t day, double fhr,
                                                                   const OceanLoadingBlq& coefficients) noexcept {
    // The order of the checks decides which refusal is reported when several inputs are bad. The
    // date check must also precede day_of_year.
    if (auto r = detail::check_station_finite(x); !r) return std::unexpected(r.error());
    if (auto r = detail::check_civil_date(year, month, day); !r) return std::unexpected(r.error());
    if (auto r = detail::check_fractional_hour(fhr); !r) return std::unexpected(r.error());
    for (const auto& row : coefficients.amplitude_m) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return std::unexpected(TideError::invalid_input("ocean loading amplitude", TideInputErrorKind::NonFinite));
            }
        }
    }
    for (const auto& row : coefficients.phase_deg) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return std::unexpected(TideError::invalid_input("ocean loading phase", TideInputErrorKind::NonFinite));
            }
        }
    }
    if (auto r = detail::check_radius(x, "station radius"); !r) return std::unexpected(r.error());

    // Astronomical arguments at the start of the day. The leap-day term is
    // the truncating division alone, as the argument routine has it.
    const std::int32_t n = day_of_year(year, month, day) + 365 * (year - 1975) + (year - 1973) / 4;
    // Time in units of 36525 days, about 0.75 at the start of 1975. The hour is left out here and
    // enters only through speed * seconds below.
    const double t = (static_cast<double>(n) * 1.000000035 + 27392.500528) / 36525.0;
    const double h0 = (t * (t * 3.03e-4 + 36000.768930485) + 279.69668) * kDegToRad;
    const double s0 = (t * (t * (1.9e-6 * t - 0.001133) + 481267.88314137) + 270.434358) * kDegToRad;
    const double p0 = (t * (t * (-0.010325 - 1.2e-5 * t) + 4069.0340329577) + 334.329653) * kDegToRad;
    const double seconds = fhr * 3600.0;

    double angle[kOceanConstituentCount];
    for (std::size_t k = 0; k < kOceanConstituentCount; ++k) {
        const ConstituentRow& row = kRows[k];
        double theta = row.speed_rad_s * seconds;
        theta = add_times(theta, row.a, h0);
        theta = add_times(theta, row.b, s0);
        theta = add_times(theta, row.c, p0);
        if (row.quarter != 0) theta = theta + (row.quarter > 0 ? kQuarterTurn : -kQuarterTurn);
        double r = std::fmod(theta, kTwoPi);
        // fmod keeps the sign of theta, so a negative remainder is raised by one turn to bring the
        // angle into a single positive turn.
        if (r < 0.0) r += kTwoPi;
        angle[k] = r;
    }

    double d[3];
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kOceanConstituentCount; ++k) {
            // The phase is subtracted, so it acts as a lag: a constituent peaks when its angle
            // equals its phase.
            sum += coefficients.amplitude_m[j][k] * m::cos(angle[k] - coefficients.phase_deg[j][k] * kDegToRad);
        }
        d[j] = sum;
    }

    // The conversion takes kilometres, while the station is in metres.
    auto geodetic = astro::frames::transforms::itrs_to_geodetic_compute(x[0] / 1000.0, x[1] / 1000.0, x[2] / 1000.0);
    if (!geodetic) return std::unexpected(TideError::from_frame(geodetic.error()));
    const double lat = geodetic->latitude_deg * kDegToRad;
    const double lon = geodetic->longitude_deg * kDegToRad;
    const double sp = m::sin(lat);
    const double cp = m::cos(lat);
    const double sl = m::sin(lon);
    const double cl = m::cos(lon);
    // Rotates up, west and south (d[0], d[1], d[2]) into Earth-fixed axes. West and south oppose
    // the usual east and north, hence the minus signs: at latitude 0 and longitude 0 the result is
    // (d[0], -d[1], -d[2]).
    return std::array<double, 3>{
        d[0] * (cp * cl) + (d[1] * sl + d[2] * (cl * sp)),
        d[0] * (cp * sl) + (sl * sp * d[2] - d[1] * cl),
        d[0] * sp - d[2] * cp,
    };
}

}  // namespace veldrian_core::tides::ocean
