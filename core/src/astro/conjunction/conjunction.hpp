// Short-encounter collision probability: the encounter frame of two objects
// (object 2 relative to object 1), the combined position covariance
// projected into the plane normal to the relative velocity, its principal
// axes, and the Gaussian integrated over the hard-body disc. Positions km,
// velocities km/s, covariances km^2, in one inertial frame of the caller.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "validate/field_error.hpp"

namespace veldrian_core::astro::conjunction {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;
using Mat2 = std::array<std::array<double, 2>, 2>;

struct ConjunctionState {
    Vec3 position_km{};
    Vec3 velocity_km_s{};
    Mat3 covariance_km2{};

    friend bool operator==(const ConjunctionState&, const ConjunctionState&) = default;
};

struct EncounterFrame {
    Vec3 x_hat{};  // along the miss vector
    Vec3 y_hat{};  // along the relative velocity
    Vec3 z_hat{};  // y_hat x x_hat
    Vec3 relative_position_km{};
    Vec3 relative_velocity_km_s{};
    double miss_km = 0.0;
    double relative_speed_km_s = 0.0;

    friend bool operator==(const EncounterFrame&, const EncounterFrame&) = default;
};

struct PrincipalComponents {
    double sigma_x_km = 0.0;  // along the major axis
    double sigma_z_km = 0.0;  // along the minor axis, never larger
    double miss_x_km = 0.0;
    double miss_z_km = 0.0;
};

enum class PcMethod : std::uint8_t { FosterEqualArea = 0, FosterNumerical = 1, Alfano2005 = 2 };

// "foster_equal_area", "foster_numerical", "alfano_2005".
std::string_view pc_method_label(PcMethod method);

struct CollisionProbability {
    double pc = 0.0;
    double miss_km = 0.0;
    double relative_speed_km_s = 0.0;
    double sigma_x_km = 0.0;
    double sigma_z_km = 0.0;

    friend bool operator==(const CollisionProbability&, const CollisionProbability&) = default;
};

struct ConjunctionError {
    enum class Kind : std::uint8_t { NonFinite, NotPositive, UndefinedEncounterFrame, ProbabilityOutOfRange };

    Kind kind = Kind::NonFinite;
    const char* field = "";  // NonFinite, NotPositive; the method label for ProbabilityOutOfRange
    double sigma_km = 0.0;   // ProbabilityOutOfRange: the smaller principal sigma
    double radius_km = 0.0;  // ProbabilityOutOfRange

    static ConjunctionError non_finite(const char* field) { return {Kind::NonFinite, field}; }
    static ConjunctionError not_positive(const char* field) { return {Kind::NotPositive, field}; }
    static ConjunctionError undefined_frame() { return {Kind::UndefinedEncounterFrame, ""}; }

    // "{field} must be finite", "{field} must be positive", "encounter frame
    // is undefined", or the out-of-range text naming method, sigma and radius.
    std::string message() const;

    friend bool operator==(const ConjunctionError& a, const ConjunctionError& b);
};

// The four vectors under the names "object1.position_km",
// "object1.velocity_km_s", "object2.position_km", "object2.velocity_km_s".
std::expected<EncounterFrame, ConjunctionError> encounter_frame(const Vec3& r1, const Vec3& v1, const Vec3& r2,
                                                                const Vec3& v2);
// Nothing when the relative speed is below 1e-12 km/s.
std::optional<EncounterFrame> encounter_frame_unchecked(const Vec3& r1, const Vec3& v1, const Vec3& r2,
                                                        const Vec3& v2);
std::expected<void, ConjunctionError> validate_encounter_frame(const EncounterFrame& frame);

// [[x'Cx, x'Cz], [z'Cx, z'Cz]] with x, z the frame's in-plane axes.
std::expected<Mat2, ConjunctionError> encounter_plane_covariance(const EncounterFrame& frame, const Mat3& covariance);
Mat2 encounter_plane_covariance_unchecked(const EncounterFrame& frame, const Mat3& covariance);

// Finite, then symmetric pairs within 1e-12 km^2 (absolute), then the
// minors, diagonal and determinant not below their small negative bounds.
std::expected<void, ConjunctionError> validate_covariance(const Mat3& covariance, const char* field);
// The symmetry part of that test alone.
bool covariance_is_symmetric(const Mat3& covariance);
// The symmetry and semi-definiteness parts (no separate finiteness test: a
// NaN fails a comparison).
bool covariance_is_positive_semidefinite(const Mat3& covariance);

Mat3 add_cov(const Mat3& a, const Mat3& b);

PrincipalComponents principal_components(const Mat2& covariance, double miss_km);

// The Gaussian of the principal sigmas, centred on the miss, integrated over
// the disc of radius R about the origin. A sigma at or below 1e-12 km is
// taken as exactly known (the limit of the integral).
double foster_equal_area(double sigma_x, double sigma_z, double miss_x, double miss_z, double radius);
double foster_numerical(double sigma_x, double sigma_z, double miss_x, double miss_z, double radius);
double alfano_2005(double sigma_x, double sigma_z, double miss_x, double miss_z, double radius);

std::expected<CollisionProbability, ConjunctionError> collision_probability(const ConjunctionState& object1,
                                                                            const ConjunctionState& object2,
                                                                            double hard_body_radius_km,
                                                                            PcMethod method);

// Keeps the field: missing, non-finite and the parse and civil kinds become
// NonFinite; not positive, negative and out of range NotPositive.
ConjunctionError map_conjunction_field_error(const validate::FieldError& error);

}  // namespace veldrian_core::astro::conjunction
