#include "tides/pole.hpp"

#include <cmath>

#include "tides/checks.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::tides::pole {

std::expected<std::array<double, 3>, TideError> solid_earth_pole_tide(const std::array<double, 3>& x,
                                                                      std::int32_t year, std::int32_t month,
                                                                      std::int32_t day, double fhr, double xp_arcsec,
                                                                      double yp_arcsec) noexcept {
    if (auto r = detail::check_station_finite(x); !r) return std::unexpected(r.error());
    if (auto r = detail::check_civil_date(year, month, day); !r) return std::unexpected(r.error());
    if (auto r = detail::check_fractional_hour(fhr); !r) return std::unexpected(r.error());
    if (!std::isfinite(xp_arcsec)) return std::unexpected(TideError::invalid_input("polar motion xp", TideInputErrorKind::NonFinite));
    if (!std::isfinite(yp_arcsec)) return std::unexpected(TideError::invalid_input("polar motion yp", TideInputErrorKind::NonFinite));
    if (auto r = detail::check_radius(x, "station radius"); !r) return std::unexpected(r.error());
    if (auto r = detail::check_horizontal_radius(x); !r) return std::unexpected(r.error());

    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double sin_phi = x[2] / r;
    const double cos_phi = std::sqrt(x[0] * x[0] + x[1] * x[1]) / r;
    const double cos_lam = x[0] / cos_phi / r;
    const double sin_lam = x[1] / cos_phi / r;

    // The epoch stays in UTC: the secular pole moves too slowly for TT-UTC
    // to matter.
    const std::int32_t mjd = detail::integer_mjd(year, month, day);
    const double t = (fhr / 24.0 + (static_cast<double>(mjd) - 51544.5)) / 365.25;
    const double m1 = xp_arcsec - (55.0 + 1.677 * t) / 1000.0;
    const double m2 = yp_arcsec - (320.5 + 3.46 * t) / 1000.0;  // minus the conventional m2

    const double g = m1 * cos_lam - m2 * sin_lam;
    const double sr = -33.0 * (2.0 * sin_phi * cos_phi) * g / 1000.0;
    const double sn = 9.0 * (sin_phi * sin_phi - cos_phi * cos_phi) * g / 1000.0;
    const double se = 9.0 * sin_phi * (m1 * sin_lam + m2 * cos_lam) / 1000.0;
    const std::array<double, 3> displacement{
        cos_phi * cos_lam * sr - sin_lam * se - sin_phi * cos_lam * sn,
        cos_phi * sin_lam * sr + cos_lam * se - sin_phi * sin_lam * sn,
        sin_phi * sr + cos_phi * sn,
    };
    // The station terms are bounded, so only a pole coordinate near the
    // largest double carries the displacement past the doubles: the larger
    // one is refused as it would be if it were not finite.
    if (validate::overflowed(displacement)) {
        const char* field = std::fabs(xp_arcsec) >= std::fabs(yp_arcsec) ? "polar motion xp" : "polar motion yp";
        return std::unexpected(TideError::invalid_input(field, TideInputErrorKind::NonFinite));
    }
    return displacement;
}

}  // namespace veldrian_core::tides::pole
