/*
 * Combines observations on two carrier frequencies so that the first-order ionospheric delay,
 * which scales with 1/f², cancels. Each pair operation first runs check_pair, so frequency faults
 * are reported ahead of observation faults, and failures come back as an IonosphereFreeError
 * instead of an exception. Phase input is converted from cycles to metres and then takes the same
 * combine step as input already in range units. The lookups at the end supply carrier frequencies
 * and default band pairs by constellation.
 */
#include "combinations/iono_free.hpp"

#include <cmath>

namespace veldrian_core::combinations {

namespace {

using namespace iono_free_error;

std::unexpected<IonosphereFreeError> fail(IonosphereFreeError::Variant v) {
    return std::unexpected(IonosphereFreeError{std::move(v)});
}

bool valid_frequency(double f) { return std::isfinite(f) && f > 0.0; }

// Steps shared by every pair operation: validity, then equality.
std::optional<IonosphereFreeError> check_pair(double f1, double f2) {
    if (!valid_frequency(f1) || !valid_frequency(f2)) return IonosphereFreeError{InvalidFrequency{}};
    if (f1 == f2) return IonosphereFreeError{EqualFrequencies{}};
    return std::nullopt;
}

// The weights g and -(g - 1) sum to 1, so a part common to both observations is preserved. With f1
// = 2 and f2 = 1, g is 4/3 and the result is 4/3 of obs1 minus 1/3 of obs2. Any non-finite result
// is reported as InvalidObservation, whichever input caused it.
std::expected<double, IonosphereFreeError> combine(double obs1, double obs2, double f1, double f2) {
    const double g = f1 * f1 / (f1 * f1 - f2 * f2);
    const double r = obs1 * g - obs2 * (g - 1.0);
    if (!std::isfinite(r)) return fail(InvalidObservation{});
    return r;
}

}  // namespace

std::string_view IonosphereFreeError::kind() const {
    static constexpr std::string_view kKinds[] = {"unknown_system", "unknown_band", "equal_frequencies",
                                                  "invalid_frequency", "invalid_observation"};
    // Indexed by the variant's active alternative, so the names must stay in the order of the
    // Variant's types.
    return kKinds[value.index()];
}

std::string IonosphereFreeError::message() const {
    if (const auto* e = std::get_if<UnknownSystem>(&value)) {
        return "unknown ionosphere-free constellation " + e->system;
    }
    if (const auto* e = std::get_if<UnknownBand>(&value)) {
        return "unknown carrier band " + e->band + " for constellation " + e->system;
    }
    if (std::holds_alternative<EqualFrequencies>(value)) return "equal carrier frequencies";
    if (std::holds_alternative<InvalidFrequency>(value)) return "carrier frequencies must be positive";
    return "observations must be finite";
}

// The weight of the first observation, f1² / (f1² - f2²). It is negative when f1 is the lower
// frequency: 1 and 2 give -1/3.
std::expected<double, IonosphereFreeError> gamma(double f1, double f2) {
    if (auto bad = check_pair(f1, f2)) return std::unexpected(std::move(*bad));
    const double f1_sq = f1 * f1;
    const double f2_sq = f2 * f2;
    // Finite frequencies can still overflow when squared.
    if (!std::isfinite(f1_sq) || !std::isfinite(f2_sq)) return fail(InvalidFrequency{});
    const double d = f1_sq - f2_sq;
    if (!std::isfinite(d)) return fail(InvalidFrequency{});
    // Distinct frequencies whose squares underflow to the same value.
    if (d == 0.0) return fail(EqualFrequencies{});
    const double g = f1_sq / d;
    if (!std::isfinite(g)) return fail(InvalidFrequency{});
    return g;
}

// Noise growth for independent, equal noise on both observations: the root sum of squares of the
// two weights. A gamma of 4/3 gives sqrt(16/9 + 1/9), about 1.37.
std::expected<double, IonosphereFreeError> noise_amplification(double f1, double f2) {
    auto g = gamma(f1, f2);
    if (!g) return g;
    const double a = std::sqrt(*g * *g + (*g - 1.0) * (*g - 1.0));
    if (!std::isfinite(a)) return fail(InvalidFrequency{});
    return a;
}

std::expected<double, IonosphereFreeError> ionosphere_free(double obs1, double obs2, double f1, double f2) {
    if (auto bad = check_pair(f1, f2)) return std::unexpected(std::move(*bad));
    if (!std::isfinite(obs1) || !std::isfinite(obs2)) return fail(InvalidObservation{});
    return combine(obs1, obs2, f1, f2);
}

std::expected<double, IonosphereFreeError> ionosphere_free_phase_cycles(double phi1, double phi2, double f1,
                                                                        double f2) {
    if (auto bad = check_pair(f1, f2)) return std::unexpected(std::move(*bad));
    if (!std::isfinite(phi1) || !std::isfinite(phi2)) return fail(InvalidObservation{});
    // Cycles times wavelength gives metres, so the combined result is in metres and not in cycles.
    // Each product is checked because a large finite phase can overflow.
    const double m1 = phi1 * (kSpeedOfLight_m_s / f1);
    if (!std::isfinite(m1)) return fail(InvalidObservation{});
    const double m2 = phi2 * (kSpeedOfLight_m_s / f2);
    if (!std::isfinite(m2)) return fail(InvalidObservation{});
    return combine(m1, m2, f1, f2);
}

std::optional<double> carrier_frequency_hz(GnssSystem system, CarrierBand band) {
    return frequencies::frequency_hz(system, band);
}

std::expected<double, IonosphereFreeError> frequency_hz(std::string_view letter, std::string_view band_name) {
    static constexpr std::string_view kLetters = "CEGIJRS";
    // The letter is checked before the band, so an unknown system is reported even when the band
    // name is wrong too.
    if (letter.size() != 1 || kLetters.find(letter[0]) == std::string_view::npos) {
        return fail(UnknownSystem{std::string(letter)});
    }
    const auto system = id::system_from_letter(letter[0]);
    const auto band = frequencies::from_iono_free_name(band_name);
    if (!system || !band) return fail(UnknownBand{std::string(letter), std::string(band_name)});
    const auto f = carrier_frequency_hz(*system, *band);
    // A band name can be recognised yet have no frequency in this constellation; that is also
    // reported as UnknownBand.
    if (!f) return fail(UnknownBand{std::string(letter), std::string(band_name)});
    return *f;
}

std::optional<CarrierPair> default_pair(GnssSystem system) {
    switch (system) {
        case GnssSystem::Gps: return CarrierPair{CarrierBand::L1, CarrierBand::L2};
        case GnssSystem::Galileo: return CarrierPair{CarrierBand::E1, CarrierBand::E5A};
        case GnssSystem::BeiDou: return CarrierPair{CarrierBand::B1I, CarrierBand::B3I};
        // Other constellations have no default, so callers must handle an empty result.
        default: return std::nullopt;
    }
}

}  // namespace veldrian_core::combinations
