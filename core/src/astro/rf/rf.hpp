#pragma once

// Radio link-budget quantities in decibel units: wavelength, free-space
// path loss, EIRP, C/N0, parabolic-dish gain and link margin. Each function
// checks its inputs in a fixed order and refuses a non-finite result.

#include <expected>
#include <string>
#include <string_view>

namespace veldrian_core::astro::rf {

struct RfError {
    std::string_view quantity;
    std::string_view reason;  // "not finite", "not positive" or "out of range"

    std::string message() const;
};

struct LinkBudget {
    double eirp_dbw = 0.0;
    double fspl_db = 0.0;
    double receiver_gt_dbk = 0.0;
    double other_losses_db = 0.0;
    double required_cn0_dbhz = 0.0;

    friend bool operator==(const LinkBudget&, const LinkBudget&) = default;
};

std::expected<double, RfError> wavelength(double frequency_hz);
std::expected<double, RfError> fspl(double distance_km, double frequency_mhz);
std::expected<double, RfError> eirp(double tx_power_dbm, double tx_antenna_gain_dbi);
std::expected<double, RfError> cn0(double eirp_dbw, double fspl_db, double receiver_gt_dbk, double other_losses_db);
std::expected<double, RfError> dish_gain(double diameter_m, double frequency_hz, double efficiency);
std::expected<double, RfError> link_margin(const LinkBudget& budget);

}  // namespace veldrian_core::astro::rf
