// The refusals of the integer-fixed RTK solve, shared by the ambiguity
// search (which produces four of them) and the fixed baseline solver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ils/ils.hpp"
#include "rtk_filter/float.hpp"

namespace veldrian_core::rtk_filter::fixed {

namespace fixed_error {
// Holds the float solve's error whole, so its own kind and payload stay readable and its message
// can be appended to the fixed solve's.
struct Float {
    float_baseline::FloatSolveError error;
    friend bool operator==(const Float&, const Float&) = default;
};
struct Ils {
    ils::IlsError error;
    friend bool operator==(const Ils&, const Ils&) = default;
};
struct MissingAmbiguity {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingAmbiguity&, const MissingAmbiguity&) = default;
};
struct MissingWavelength {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingWavelength&, const MissingWavelength&) = default;
};
struct MissingOffset {
    AmbiguityId ambiguity_id;
    friend bool operator==(const MissingOffset&, const MissingOffset&) = default;
};
// Without a payload any two of these are equal. The comparison is still declared because the
// variant that holds it can be compared only if each alternative can.
struct InvalidCovarianceDimensions {
    friend bool operator==(const InvalidCovarianceDimensions&, const InvalidCovarianceDimensions&) = default;
};
// The cases the fixed solve shares with the float solve, with the same
// payloads (their texts differ: see `FixedSolveError::message`).
using InvalidInput = float_baseline::float_error::InvalidInput;
using SingularGeometry = float_baseline::float_error::SingularGeometry;
using IncompleteResidualPair = float_baseline::float_error::IncompleteResidualPair;
using ReceiverAntenna = float_baseline::float_error::ReceiverAntenna;
}  // namespace fixed_error

struct FixedSolveError {
    // The order is part of the contract: kind_name() uses the index as the position in its table
    // of names. Append or move an alternative only together with that table, and give message() a
    // branch for it.
    std::variant<fixed_error::Float, fixed_error::Ils, fixed_error::MissingAmbiguity, fixed_error::MissingWavelength,
                 fixed_error::MissingOffset, fixed_error::InvalidCovarianceDimensions, fixed_error::InvalidInput,
                 fixed_error::SingularGeometry, fixed_error::IncompleteResidualPair, fixed_error::ReceiverAntenna,
                 ImpossibleInput>
        value;
    // "float", "ils", "missing_ambiguity", ..., "receiver_antenna", "impossible_input"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const FixedSolveError&, const FixedSolveError&) = default;
};

// Code comes before phase, as in the row pairs that the float solve's residuals are read from.
enum class ResidualKind : std::uint8_t { Code = 0, Phase = 1 };

// One residual that failed the screen, with what is needed to find it again: epoch, satellite,
// reference and ambiguity. The names are owned strings, so the record stays valid after the rows
// and epochs it came from are gone.
struct ResidualValidationOutlier {
    std::uint64_t epoch_index = 0;
    std::string satellite_id;
    std::string reference_satellite_id;
    // Plain text, unlike the AmbiguityId of the other errors, which is why the message appends it
    // without `.text`.
    std::string ambiguity_id;
    ResidualKind residual_kind = ResidualKind::Code;
    double residual_m = 0.0;
    double sigma_m = 0.0;
    double normalized_residual = 0.0;  // signed
    double threshold_sigma = 0.0;
    friend bool operator==(const ResidualValidationOutlier&, const ResidualValidationOutlier&) = default;
};

namespace validated_error {
// The outer layer over a refusal of the fixed step; that step's own error may in turn wrap a float
// or a search error.
struct Fixed {
    FixedSolveError error;
    friend bool operator==(const Fixed&, const Fixed&) = default;
};
// The outlier that ended the solve and every exclusion made before it.
struct ResidualValidationFailed {
    ResidualValidationOutlier outlier;
    std::vector<ResidualValidationOutlier> exclusions;
    friend bool operator==(const ResidualValidationFailed&, const ResidualValidationFailed&) = default;
};
// One ambiguity id claimed by two satellites. Both are kept so that the message can name the pair,
// since the id alone would not tell which rows clash.
struct DuplicateAmbiguityId {
    AmbiguityId ambiguity_id;
    std::string first_satellite_id;
    std::string second_satellite_id;
    friend bool operator==(const DuplicateAmbiguityId&, const DuplicateAmbiguityId&) = default;
};
// Kept as counts, not as a difference, so the message can state both sides of the shortage.
struct Underdetermined {
    std::uint64_t row_count = 0;
    std::uint64_t unknown_count = 0;
    friend bool operator==(const Underdetermined&, const Underdetermined&) = default;
};
}  // namespace validated_error

struct ValidatedFixedSolveError {
    // Same contract as FixedSolveError::value: the index selects the name in kind_name(), so the
    // table there follows this order.
    std::variant<validated_error::Fixed, validated_error::ResidualValidationFailed,
                 validated_error::DuplicateAmbiguityId, validated_error::Underdetermined>
        value;
    // "fixed", "residual_validation_failed", "duplicate_ambiguity_id", "underdetermined"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const ValidatedFixedSolveError&, const ValidatedFixedSolveError&) = default;
};

}  // namespace veldrian_core::rtk_filter::fixed
