/*
 * Checks the radio link-budget functions twice over: first the values they return, then the
 * quantity and reason they name when they refuse. Refusal cases often hold several bad inputs at
 * once, so they fix the order of the checks as well as the checks themselves. Finite inputs whose
 * result overflows must be refused under the result's name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/rf/rf.hpp"

namespace rf = veldrian_core::astro::rf;

namespace {

// ASSERT_FALSE leaves this helper when a value is present, so error() is never read from a
// successful result.
void expect_error(const std::expected<double, rf::RfError>& r, std::string_view quantity, std::string_view reason) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().quantity, quantity);
    EXPECT_EQ(r.error().reason, reason);
}

constexpr double big = std::numeric_limits<double>::max();

}  // namespace

TEST(RfLinkBudget, Values) {
    EXPECT_EQ(*rf::wavelength(299792458.0), 1.0);
    EXPECT_EQ(*rf::fspl(1.0, 1.0), 32.45);
    EXPECT_EQ(*rf::eirp(30.0, 0.0), 0.0);
    EXPECT_EQ(*rf::cn0(0.0, 0.0, 0.0, 0.0), 228.6);
    // 10 - 200 + 20 - 0 + 228.6 is 58.6; the odd last digits are double rounding, so reordering
    // the sum may break equality.
    EXPECT_EQ(*rf::cn0(10.0, 200.0, 20.0, 0.0), 58.599999999999994);
    EXPECT_EQ(*rf::link_margin({10.0, 200.0, 20.0, 0.0, 40.0}), 18.599999999999994);
    EXPECT_TRUE(rf::dish_gain(1.0, 1e9, 1.0));
    EXPECT_NEAR(*rf::dish_gain(1.0, 1e9, 0.5), 10.0 * std::log10(0.5 * std::pow(3.141592653589793 / 0.299792458, 2)),
                1e-12);
    EXPECT_EQ((rf::RfError{"efficiency", "out of range"}.message()), "invalid RF input efficiency: out of range");
}

TEST(RfLinkBudget, RefusalsInOrder) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    expect_error(rf::wavelength(std::numeric_limits<double>::denorm_min()), "wavelength_m", "out of range");
    expect_error(rf::wavelength(inf), "frequency_hz", "not finite");
    expect_error(rf::fspl(0.0, 1.0), "distance_km", "not positive");
    expect_error(rf::fspl(-0.0, 1.0), "distance_km", "not positive");
    // Zero distance is reported ahead of the NaN frequency, so arguments are checked left to
    // right.
    expect_error(rf::fspl(0.0, nan), "distance_km", "not positive");
    expect_error(rf::fspl(1.0, nan), "frequency_mhz", "not finite");
    expect_error(rf::eirp(inf, 0.0), "tx_power_dbm", "not finite");
    expect_error(rf::eirp(big, big), "eirp_dbw", "out of range");
    expect_error(rf::cn0(big, -big, big, -big), "cn0_dbhz", "out of range");
    expect_error(rf::cn0(0.0, 0.0, 0.0, nan), "other_losses_db", "not finite");
    expect_error(rf::dish_gain(1.0, 1e9, 1.0000001), "efficiency", "out of range");
    expect_error(rf::dish_gain(1.0, 1e9, 0.0), "efficiency", "not positive");
    expect_error(rf::dish_gain(nan, 1e9, 5.0), "diameter_m", "not finite");
    // The overflowing wavelength is reported before the efficiency of 5.0, which is also out of
    // range.
    expect_error(rf::dish_gain(1.0, std::numeric_limits<double>::denorm_min(), 5.0), "wavelength_m", "out of range");
    expect_error(rf::dish_gain(big, 1e9, 1.0), "dish_gain_dbi", "out of range");
    expect_error(rf::link_margin({big, -big, big, -big, nan}), "cn0_dbhz", "out of range");
    expect_error(rf::link_margin({0.0, 0.0, 0.0, 0.0, nan}), "required_cn0_dbhz", "not finite");
    expect_error(rf::link_margin({big, 0.0, big, 0.0, 0.0}), "cn0_dbhz", "out of range");
    // Half the maximum minus its negative is 1.5 times the maximum, so only the final subtraction
    // overflows.
    expect_error(rf::link_margin({big / 2, 0.0, 0.0, 0.0, -big}), "link_margin_db", "out of range");
}
