// The broadcast orbit element set and satellite clock polynomial: what a
// navigation record states and what the broadcast orbit model evaluates.
#pragma once

namespace veldrian_core::broadcast {

struct KeplerianElements {
    double sqrt_a = 0.0;     // m^1/2
    double e = 0.0;
    double m0 = 0.0;         // rad
    double delta_n = 0.0;    // rad/s
    double omega0 = 0.0;     // rad
    double i0 = 0.0;         // rad
    double omega = 0.0;      // rad
    double omega_dot = 0.0;  // rad/s
    double idot = 0.0;       // rad/s
    double cuc = 0.0;        // rad
    double cus = 0.0;        // rad
    double crc = 0.0;        // m
    double crs = 0.0;        // m
    double cic = 0.0;        // rad
    double cis = 0.0;        // rad
    double toe_sow = 0.0;    // seconds of week, as stated
    friend bool operator==(const KeplerianElements&, const KeplerianElements&) = default;
};

struct ClockPolynomial {
    double af0 = 0.0;      // s
    double af1 = 0.0;      // s/s
    double af2 = 0.0;      // s/s^2
    double toc_sow = 0.0;  // seconds of week
    friend bool operator==(const ClockPolynomial&, const ClockPolynomial&) = default;
};

}  // namespace veldrian_core::broadcast
