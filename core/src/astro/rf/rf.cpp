/*
 * Computes radio link-budget figures in decibels, adding gains and subtracting losses. The caller
 * chains the steps: results of eirp and fspl go into cn0 or a LinkBudget, and link_margin runs the
 * same sum as cn0 before taking off the required level. Inputs are checked before use and results
 * afterwards, and the first failure is returned as an RfError.
 */
#include "astro/rf/rf.hpp"

#include <cmath>

#include <fmt/format.h>

#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::rf {

namespace {

constexpr double speed_of_light_m_s = 299792458.0;
// Boltzmann's constant is about -228.6 dBW/K/Hz; stored without its sign, it is added in the sum.
constexpr double boltzmann_dbw = 228.6;
// Fits distance in km and frequency in MHz only; wavelength and dish_gain take Hz.
constexpr double fspl_km_mhz_db = 32.45;
constexpr double milliwatt_db = -30.0;
constexpr double pi = 3.141592653589793;

using Checked = std::expected<void, RfError>;

Checked finite(std::string_view name, double v) {
    if (!std::isfinite(v)) return std::unexpected(RfError{name, "not finite"});
    return {};
}

Checked positive(std::string_view name, double v) {
    if (auto ok = finite(name, v); !ok) return ok;
    if (!(v > 0.0)) return std::unexpected(RfError{name, "not positive"});
    return {};
}

// Says "out of range" where finite says "not finite", which separates an overflowed answer from a
// bad argument.
std::expected<double, RfError> result(std::string_view name, double v) {
    if (!std::isfinite(v)) return std::unexpected(RfError{name, "out of range"});
    return v;
}

// The quotient of two positive finite numbers is never NaN; only overflow fails.
std::expected<double, RfError> lambda_of(double frequency_hz) {
    const double lambda = speed_of_light_m_s / frequency_hz;
    if (std::isinf(lambda)) return std::unexpected(RfError{"wavelength_m", "out of range"});
    return lambda;
}

std::expected<double, RfError> carrier_to_noise(double eirp_dbw, double fspl_db, double gt_dbk, double losses_db) {
    for (auto [name, v] : {std::pair<std::string_view, double>{"eirp_dbw", eirp_dbw},
                           {"fspl_db", fspl_db},
                           {"receiver_gt_dbk", gt_dbk},
                           {"other_losses_db", losses_db}}) {
        if (auto ok = finite(name, v); !ok) return std::unexpected(ok.error());
    }
    // Losses are given as positive numbers. With 20 dBW, G/T -10, path loss 158.47 and losses 2,
    // this gives 78.13 dBHz.
    return result("cn0_dbhz", (((eirp_dbw + gt_dbk) - fspl_db) + boltzmann_dbw) - losses_db);
}

}  // namespace

std::string RfError::message() const { return fmt::format("invalid RF input {}: {}", quantity, reason); }

std::expected<double, RfError> wavelength(double frequency_hz) {
    if (auto ok = positive("frequency_hz", frequency_hz); !ok) return std::unexpected(ok.error());
    return lambda_of(frequency_hz);
}

std::expected<double, RfError> fspl(double distance_km, double frequency_mhz) {
    if (auto ok = positive("distance_km", distance_km); !ok) return std::unexpected(ok.error());
    if (auto ok = positive("frequency_mhz", frequency_mhz); !ok) return std::unexpected(ok.error());
    // The logarithms need the positive checks above, as zero would give minus infinity. At 1000 km
    // and 2000 MHz: 66.02 + 32.45 + 60 = 158.47 dB.
    const double f_term = 20.0 * std::log10(frequency_mhz);
    const double d_term = 20.0 * std::log10(distance_km);
    return result("fspl_db", (f_term + fspl_km_mhz_db) + d_term);
}

std::expected<double, RfError> eirp(double tx_power_dbm, double tx_antenna_gain_dbi) {
    if (auto ok = finite("tx_power_dbm", tx_power_dbm); !ok) return std::unexpected(ok.error());
    if (auto ok = finite("tx_antenna_gain_dbi", tx_antenna_gain_dbi); !ok) return std::unexpected(ok.error());
    // 40 dBm into a 10 dBi antenna gives 20 dBW.
    return result("eirp_dbw", (tx_power_dbm + tx_antenna_gain_dbi) + milliwatt_db);
}

std::expected<double, RfError> cn0(double eirp_dbw, double fspl_db, double receiver_gt_dbk, double other_losses_db) {
    return carrier_to_noise(eirp_dbw, fspl_db, receiver_gt_dbk, other_losses_db);
}

std::expected<double, RfError> dish_gain(double diameter_m, double frequency_hz, double efficiency) {
    if (auto ok = positive("diameter_m", diameter_m); !ok) return std::unexpected(ok.error());
    if (auto ok = positive("frequency_hz", frequency_hz); !ok) return std::unexpected(ok.error());
    auto lambda = lambda_of(frequency_hz);
    // A frequency too low for a finite wavelength is reported before a bad efficiency.
    if (!lambda) return lambda;
    if (auto ok = positive("efficiency", efficiency); !ok) return std::unexpected(ok.error());
    if (efficiency > 1.0) return std::unexpected(RfError{"efficiency", "out of range"});
    const double ratio = (diameter_m * pi) / *lambda;
    // A 1 m dish at a 0.1 m wavelength has ratio 31.42; with efficiency 0.6 the power gain is
    // about 592, or 27.7 dBi.
    const double power = efficiency * astro::math::pow(ratio, 2.0);
    return result("dish_gain_dbi", 10.0 * std::log10(power));
}

std::expected<double, RfError> link_margin(const LinkBudget& b) {
    auto c = carrier_to_noise(b.eirp_dbw, b.fspl_db, b.receiver_gt_dbk, b.other_losses_db);
    if (!c) return c;
    // Checked after the sum, so a fault in the other four terms is reported first.
    if (auto ok = finite("required_cn0_dbhz", b.required_cn0_dbhz); !ok) return std::unexpected(ok.error());
    // Positive means the link closes: 78.13 against a required 60 leaves 18.13 dB.
    return result("link_margin_db", *c - b.required_cn0_dbhz);
}

}  // namespace veldrian_core::astro::rf
