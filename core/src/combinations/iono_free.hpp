// Dual-frequency arithmetic: the ionosphere-free coefficient of a carrier
// pair, the combination of two code or phase observations, its noise
// amplification, and carrier frequencies by band. Every refusal is a typed
// error; no operation returns a non-finite number.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "frequencies/frequencies.hpp"
#include "id/id.hpp"

namespace veldrian_core::combinations {

using frequencies::CarrierBand;
using id::GnssSystem;

inline constexpr double kSpeedOfLight_m_s = 299792458.0;

namespace iono_free_error {
struct UnknownSystem {
    std::string system;  // the letter as given
    bool operator==(const UnknownSystem&) const = default;
};
struct UnknownBand {
    std::string system;
    std::string band;  // the band name as given
    bool operator==(const UnknownBand&) const = default;
};
struct EqualFrequencies {
    bool operator==(const EqualFrequencies&) const = default;
};
struct InvalidFrequency {
    bool operator==(const InvalidFrequency&) const = default;
};
struct InvalidObservation {
    bool operator==(const InvalidObservation&) const = default;
};
}  // namespace iono_free_error

struct IonosphereFreeError {
    using Variant = std::variant<iono_free_error::UnknownSystem, iono_free_error::UnknownBand,
                                 iono_free_error::EqualFrequencies, iono_free_error::InvalidFrequency,
                                 iono_free_error::InvalidObservation>;
    Variant value;

    // "unknown_system", "unknown_band", "equal_frequencies",
    // "invalid_frequency", "invalid_observation"
    std::string_view kind() const;
    std::string message() const;
    friend bool operator==(const IonosphereFreeError&, const IonosphereFreeError&) = default;
};

struct CarrierPair {
    CarrierBand band1 = CarrierBand::L1;  // the band whose observation gamma multiplies
    CarrierBand band2 = CarrierBand::L2;
    friend bool operator==(const CarrierPair&, const CarrierPair&) = default;
};

// f1^2 / (f1^2 - f2^2)
std::expected<double, IonosphereFreeError> gamma(double f1_hz, double f2_hz);
// sqrt(gamma^2 + (gamma - 1)^2)
std::expected<double, IonosphereFreeError> noise_amplification(double f1_hz, double f2_hz);
// gamma * obs1 - (gamma - 1) * obs2, in the observations' unit.
std::expected<double, IonosphereFreeError> ionosphere_free(double obs1, double obs2, double f1_hz, double f2_hz);
inline std::expected<double, IonosphereFreeError> ionosphere_free_phase_m(double phase1_m, double phase2_m,
                                                                         double f1_hz, double f2_hz) {
    return ionosphere_free(phase1_m, phase2_m, f1_hz, f2_hz);
}
// Both phases turned into metres first; the result is in metres.
std::expected<double, IonosphereFreeError> ionosphere_free_phase_cycles(double phi1_cycles, double phi2_cycles,
                                                                        double f1_hz, double f2_hz);

std::optional<double> carrier_frequency_hz(GnssSystem system, CarrierBand band);
// The frequency of a RINEX system letter and an ionosphere-free band name
// ("l1", "l2", "e1", "e5a", "b1i", "b3i").
std::expected<double, IonosphereFreeError> frequency_hz(std::string_view system_letter, std::string_view band_name);
// GPS L1/L2, Galileo E1/E5a, BeiDou B1I/B3I; none for the others.
std::optional<CarrierPair> default_pair(GnssSystem system);

}  // namespace veldrian_core::combinations
