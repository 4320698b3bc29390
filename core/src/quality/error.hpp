// Refusals of the geometry-quality and integrity computations: a one-byte
// kind, each with its fixed text.
#pragma once

#include <cstdint>
#include <string_view>

namespace veldrian_core::quality {

// The values run from 0 to 12 without gaps. A new enumerator also needs an entry in
// kAllQualityErrors and a case in both switches below, or it will be absent from the list and
// yield empty strings.
enum class QualityError : std::uint8_t {
    InvalidElevation = 0,
    MissingCn0 = 1,
    InvalidParameter = 2,
    InvalidProbability = 3,
    InvalidSystemCount = 4,
    InvalidDof = 5,
    InvalidWeight = 6,
    InvalidReliabilityParameter = 7,
    InvalidResiduals = 8,
    InvalidDesign = 9,
    SingularGeometry = 10,
    MissingVariances = 11,
    InvalidVariance = 12,
};

// Listed in value order, so the entry at index i has the value i; for example, index 5 is
// InvalidDof. Keep that order when extending it, so that index and value go on matching.
inline constexpr QualityError kAllQualityErrors[] = {
    QualityError::InvalidElevation,   QualityError::MissingCn0,
    QualityError::InvalidParameter,   QualityError::InvalidProbability,
    QualityError::InvalidSystemCount, QualityError::InvalidDof,
    QualityError::InvalidWeight,      QualityError::InvalidReliabilityParameter,
    QualityError::InvalidResiduals,   QualityError::InvalidDesign,
    QualityError::SingularGeometry,   QualityError::MissingVariances,
    QualityError::InvalidVariance,
};

// The display text, e.g. "missing C/N0".
constexpr std::string_view quality_error_text(QualityError error) {
    // The returned views point at string literals, so they stay valid for the whole program and
    // callers may keep them. Leaving out a default case lets compilers warn about an enumerator
    // without a text.
    switch (error) {
        case QualityError::InvalidElevation: return "invalid elevation";
        case QualityError::MissingCn0: return "missing C/N0";
        case QualityError::InvalidParameter: return "invalid quality parameter";
        case QualityError::InvalidProbability: return "invalid probability";
        case QualityError::InvalidSystemCount: return "invalid RAIM system count";
        case QualityError::InvalidDof: return "invalid degrees of freedom";
        case QualityError::InvalidWeight: return "invalid RAIM weight";
        case QualityError::InvalidReliabilityParameter: return "invalid reliability parameter";
        case QualityError::InvalidResiduals: return "invalid RAIM residuals";
        case QualityError::InvalidDesign: return "invalid linearized measurement design";
        case QualityError::SingularGeometry: return "singular or rank-deficient geometry";
        case QualityError::MissingVariances: return "residual variances are required";
        case QualityError::InvalidVariance: return "invalid residual variance";
    }
    // Reached only by a value outside the enumerators, such as 13 cast to the type; the caller
    // then gets an empty view.
    return "";
}

// The snake-case kind callers branch on, e.g. "missing_cn0".
constexpr std::string_view quality_error_kind(QualityError error) {
    // Each kind is the enumerator's name in snake case and is not derived from the display text:
    // InvalidWeight gives "invalid_weight" here but "invalid RAIM weight" above. Rewording a
    // display text therefore leaves the branches of callers intact, while changing a kind breaks
    // them.
    switch (error) {
        case QualityError::InvalidElevation: return "invalid_elevation";
        case QualityError::MissingCn0: return "missing_cn0";
        case QualityError::InvalidParameter: return "invalid_parameter";
        case QualityError::InvalidProbability: return "invalid_probability";
        case QualityError::InvalidSystemCount: return "invalid_system_count";
        case QualityError::InvalidDof: return "invalid_dof";
        case QualityError::InvalidWeight: return "invalid_weight";
        case QualityError::InvalidReliabilityParameter: return "invalid_reliability_parameter";
        case QualityError::InvalidResiduals: return "invalid_residuals";
        case QualityError::InvalidDesign: return "invalid_design";
        case QualityError::SingularGeometry: return "singular_geometry";
        case QualityError::MissingVariances: return "missing_variances";
        case QualityError::InvalidVariance: return "invalid_variance";
    }
    // Same fallback as for the text: an unlisted value gives an empty kind, which matches none of
    // the kinds above.
    return "";
}

}  // namespace veldrian_core::quality
