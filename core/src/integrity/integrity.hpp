// Building blocks shared by the protection-level computations: the
// East/North/Up rows of a weighted least-squares projection, and the
// semi-axes and orientation of a 2x2 covariance block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "astro/frames/frame.hpp"

namespace veldrian_core::integrity {

struct IntegrityError {
    enum class Kind : std::uint8_t {
        NonFiniteCovariance = 0,
        // An eigenvalue below -1e-12, or one that is not finite.
        NotPositiveSemidefinite = 1,
        InvalidConfidence = 2,  // `reason` only
        InvalidInput = 3,       // `field` and `reason`
        // Too few positively weighted rows, or no inverse of the normal matrix.
        SingularGeometry = 4,
    };

    Kind kind = Kind::InvalidInput;
    std::string_view field;
    std::string_view reason;

    static IntegrityError of(Kind kind) { return {kind, {}, {}}; }
    static IntegrityError invalid_input(std::string_view field, std::string_view reason) {
        return {Kind::InvalidInput, field, reason};
    }
    static IntegrityError invalid_confidence(std::string_view reason) {
        return {Kind::InvalidConfidence, {}, reason};
    }

    std::string display() const;
    friend bool operator==(const IntegrityError&, const IntegrityError&) = default;
};

using Mat2 = std::array<std::array<double, 2>, 2>;

struct ErrorEllipse {
    double confidence = 0.0;        // carried through unchanged
    double chi_square_scale = 0.0;  // k^2 applied to the eigenvalues
    double semi_major = 0.0;        // in the unit of the covariance's square root
    double semi_minor = 0.0;
    // Angle of the major axis from the first axis towards the second; 0 for
    // an isotropic block.
    double orientation_rad = 0.0;

    friend bool operator==(const ErrorEllipse&, const ErrorEllipse&) = default;
};

// One entry per measurement row: the position error per unit error of that
// measurement, in East, North and Up.
struct GainMatrix {
    std::vector<double> east;
    std::vector<double> north;
    std::vector<double> up;

    friend bool operator==(const GainMatrix&, const GainMatrix&) = default;
};

// The block is symmetrised first; scale and confidence are taken as given
// (callers validate them).
std::expected<ErrorEllipse, IntegrityError> error_ellipse_2x2_scaled(const Mat2& covariance, double k2,
                                                                     double confidence);

// The one-sigma ellipse: k^2 = 1 at the two-dimensional confidence 1 - e^-1/2.
inline constexpr double kUnitEllipseConfidence = 0.3934693402873666;
std::expected<ErrorEllipse, IntegrityError> error_ellipse_2x2_unit(const Mat2& covariance);

// The position rows of (H^T W H)^-1 H^T W rotated into East, North, Up at the
// receiver's latitude and longitude (used as given). The first three state
// columns are the Earth-fixed position; further columns are nuisance states.
// Rows with zero weight take no part in the solution and get zero gains.
std::expected<GainMatrix, IntegrityError> gain_matrix_enu_from_design_rows(
    std::span<const std::vector<double>> rows, std::span<const double> weights,
    const frame::Wgs84Geodetic& receiver, std::size_t n_state);

}  // namespace veldrian_core::integrity
