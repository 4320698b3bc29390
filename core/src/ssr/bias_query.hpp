// Code and phase bias look-ups at an epoch: a status, the bias and the facts
// behind the status, and for phase biases whether the bias stayed continuous
// since the caller's token. Neither query fails: every outcome is a status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ssr/store.hpp"

namespace veldrian_core::ssr {

// When several apply, the queries report the earliest in their order of checks: InvalidEpoch,
// Excluded, Missing, NotYetValid or Expired, UnknownSignal, Unavailable, and for phase biases
// PhaseDiscontinuityNeedsReset last.
enum class SsrBiasStatus : std::uint8_t {
    Available = 0,
    Missing,
    Unavailable,
    NotYetValid,
    Expired,
    Excluded,
    InvalidEpoch,
    PhaseDiscontinuityNeedsReset,
    UnknownSignal,
};

namespace resolution {
struct Available {
    friend bool operator==(const Available&, const Available&) = default;
};
struct NoRecord {
    friend bool operator==(const NoRecord&, const NoRecord&) = default;
};
// The entry exists but has no metre value and, for a phase bias, no cycles either.
struct TransmittedUnavailable {
    friend bool operator==(const TransmittedUnavailable&, const TransmittedUnavailable&) = default;
};
// Given by phase queries alone: the bias is known in cycles but not in metres.
struct ConversionUnavailable {
    friend bool operator==(const ConversionUnavailable&, const ConversionUnavailable&) = default;
};
// For an RTCM entry the reference is the transmitted epoch, and the query lies more than the
// staleness limit before it; for a HAS entry it is the reference epoch itself.
struct EpochBeforeReference {
    double ref_epoch_j2000_s = 0, query_epoch_j2000_s = 0;
    friend bool operator==(const EpochBeforeReference&, const EpochBeforeReference&) = default;
};
// The expiry is the last epoch that would still have passed, after the staleness limit has been
// applied.
struct EpochExpired {
    double expiry_epoch_j2000_s = 0, query_epoch_j2000_s = 0;
    friend bool operator==(const EpochExpired&, const EpochExpired&) = default;
};
struct ExcludedByDoNotUse {
    double ref_epoch_j2000_s = 0, validity_interval_s = 0;
    friend bool operator==(const ExcludedByDoNotUse&, const ExcludedByDoNotUse&) = default;
};
struct InvalidEpoch {
    friend bool operator==(const InvalidEpoch&, const InvalidEpoch&) = default;
};
// Keeps the full continuity verdict, so the caller can tell a changed indicator from a changed
// solution or a token that does not fit.
struct PhaseDiscontinuity {
    SsrDiscontinuityDetails details;
    friend bool operator==(const PhaseDiscontinuity&, const PhaseDiscontinuity&) = default;
};
struct UnknownSignal {
    SsrRawSignal raw;
    friend bool operator==(const UnknownSignal&, const UnknownSignal&) = default;
};
}  // namespace resolution
using SsrBiasResolutionDetails =
    std::variant<resolution::Available, resolution::NoRecord, resolution::TransmittedUnavailable,
                 resolution::ConversionUnavailable, resolution::EpochBeforeReference, resolution::EpochExpired,
                 resolution::ExcludedByDoNotUse, resolution::InvalidEpoch, resolution::PhaseDiscontinuity,
                 resolution::UnknownSignal>;

// The optional facts stay empty when the query stops before the record is found; an excluded
// satellite is the exception, as it fills ref_epoch_j2000_s and lifetime from its exclusion
// window.
struct SsrCodeBiasQueryResult {
    GnssSatelliteId sat{};
    SsrSignalKey signal;
    std::optional<SsrRawSignal> source_signal;
    SsrBiasStatus status = SsrBiasStatus::Missing;
    // Set for Available, and for UnknownSignal when a value was transmitted; other statuses leave
    // it empty.
    std::optional<double> bias_m;
    std::optional<SsrSolution> solution;
    std::optional<std::uint8_t> iod_ssr;
    std::optional<double> ref_epoch_j2000_s;
    std::optional<SsrLifetime> lifetime;
    // A default-constructed variant holds its first alternative, Available, while status starts as
    // Missing. The queries therefore set the two together on each path.
    SsrBiasResolutionDetails details;
    friend bool operator==(const SsrCodeBiasQueryResult&, const SsrCodeBiasQueryResult&) = default;
};

struct SsrPhaseBiasQueryResult {
    GnssSatelliteId sat{};
    SsrSignalKey signal;
    std::optional<SsrRawSignal> source_signal;
    SsrBiasStatus status = SsrBiasStatus::Missing;
    std::optional<double> bias_m;
    // May be present without bias_m, namely under Unavailable with ConversionUnavailable.
    std::optional<double> bias_cycles;
    std::optional<SsrSolution> solution;
    std::optional<std::uint8_t> iod_ssr;
    std::optional<double> ref_epoch_j2000_s;
    std::optional<SsrLifetime> lifetime;
    // The entry's token, not the caller's; it is filled in once the record is found, even if the
    // entry has expired.
    std::optional<PhaseContinuityToken> continuity_token;
    std::optional<PhaseDiscontinuityIndicator> discontinuity_indicator;
    // Can name a discontinuity while status is Available, because a query without a token reports
    // the entry's last one and still returns the bias.
    std::optional<SsrDiscontinuityDetails> discontinuity_details;
    SsrBiasResolutionDetails details;
    friend bool operator==(const SsrPhaseBiasQueryResult&, const SsrPhaseBiasQueryResult&) = default;
};

SsrCodeBiasQueryResult query_code_bias(const SsrCorrectionStore& store, GnssSatelliteId sat,
                                       const SsrSignalKey& signal, double epoch_j2000_s);
SsrPhaseBiasQueryResult query_phase_bias(const SsrCorrectionStore& store, GnssSatelliteId sat,
                                         const SsrSignalKey& signal, const std::optional<PhaseContinuityToken>& token,
                                         double epoch_j2000_s);

// Debug forms: the variant name, with its value in parentheses or its fields
// in braces.
std::string debug_text(SsrBiasStatus status);
std::string debug_text(const SsrBiasResolutionDetails& details);

// The continuity of an entry as seen from a caller's token.
SsrDiscontinuityDetails evaluate_phase_continuity(const PhaseBiasSignalEntry& entry, GnssSatelliteId sat,
                                                  const SsrSignalKey& signal,
                                                  const std::optional<PhaseContinuityToken>& token);

}  // namespace veldrian_core::ssr
