// The non-central gravity of a body from fully normalized spherical-harmonic
// coefficients, evaluated in the body-fixed frame and rotated to GCRS with
// the Earth orientation of the propagation context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "astro/forces/force_model.hpp"
#include "astro/frames/orientation.hpp"

namespace veldrian_core::astro::forces {

struct SphericalHarmonicCoefficient {
    double c = 0.0;
    double s = 0.0;
    std::uint16_t degree = 0;
    std::uint16_t order = 0;
    friend bool operator==(const SphericalHarmonicCoefficient&, const SphericalHarmonicCoefficient&) = default;
};

// A truncation of the embedded EGM96 Earth model.
struct SphericalHarmonicGravityConfig {
    double mu_km3_s2 = kEarthMuKm3S2;
    double reference_radius_km = kEarthRadiusKm;
    std::uint16_t max_degree = 2;
    std::uint16_t max_order = 0;

    static std::expected<SphericalHarmonicGravityConfig, PropagationError> earth(std::uint16_t max_degree,
                                                                                 std::uint16_t max_order);
};

inline constexpr std::uint16_t kEmbeddedMaxDegree = 36;

class SphericalHarmonicGravity final : public ForceModel {
public:
    static std::expected<SphericalHarmonicGravity, PropagationError> from_normalized_ascii_table(
        std::uint16_t max_degree, std::uint16_t max_order, std::string_view text, TideSystem tide_system,
        double mu_km3_s2, double reference_radius_km);
    static std::expected<SphericalHarmonicGravity, PropagationError> from_normalized_coefficients(
        std::uint16_t max_degree, std::uint16_t max_order, std::span<const SphericalHarmonicCoefficient> rows,
        TideSystem tide_system, double mu_km3_s2, double reference_radius_km);
    // The embedded EGM96 table truncated as the config says, declared tide-free.
    static std::expected<SphericalHarmonicGravity, PropagationError> earth(const SphericalHarmonicGravityConfig& config);

    // Body-fixed position in km to body-fixed acceleration in km/s^2.
    std::expected<Vec3, PropagationError> body_fixed_acceleration_km_s2(const Vec3& position_body_fixed_km) const;
    Acceleration acceleration(const CartesianState& state, const PropagationContext& context) const override;

    // (C, S) pairs at n(n+1)/2 + m.
    std::vector<std::array<double, 2>> coefficients;
    double mu_km3_s2 = 0.0;
    double reference_radius_km = 0.0;
    std::uint16_t max_degree = 2;
    std::uint16_t max_order = 0;
    bool has_nonzonal = false;
    TideSystem tide_system = TideSystem::TideFree;
};

// The reader's number fields; `line_index` is zero-based and printed plus one.
std::expected<double, PropagationError> parse_f64_token(std::string_view token, std::size_t line_index,
                                                        const char* field);
std::expected<std::uint16_t, PropagationError> parse_u16_token(std::string_view token, std::size_t line_index,
                                                               const char* field);

// Texts of the orientation step; the geopotential and the tides differ only
// in these.
struct OrientationTexts {
    const char* missing_provider;
    const char* evaluation_failed;  // followed by ": " and the frame error
};

// The Earth orientation at the epoch from the context's provider; a UT1
// departure of a permissive provider is recorded in the context.
std::expected<frames::orientation::EarthOrientation, PropagationError> orientation_at_state(
    const PropagationContext& context, double epoch_tdb_seconds, const OrientationTexts& texts);

// m times v, or the force-model failure "{prefix}{frame error}" when v (named
// `field`) or the product is not finite.
std::expected<Vec3, PropagationError> rotate_checked(const frames::Mat3& m, const Vec3& v, const char* field,
                                                     const char* prefix);

}  // namespace veldrian_core::astro::forces
