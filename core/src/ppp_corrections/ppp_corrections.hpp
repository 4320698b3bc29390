// Per-epoch correction tables for precise point positioning of a static
// receiver: station displacement by the solid-earth tide, the pole tide and
// ocean loading, the carrier phase wind-up, the satellite antenna offset and
// variation, and the satellite code bias, evaluated once into flat tables
// keyed by the input epoch index. The satellite geometry comes from an SP3
// product through observable prediction. A pure function of its inputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/time/degrade_reason.hpp"
#include "astro/time/eop/coverage_error.hpp"
#include "astro/time/eop/validity_mode.hpp"
#include "bias/model.hpp"
#include "format/diagnostics.hpp"
#include "id/id.hpp"
#include "observables/error.hpp"
#include "ppp_corrections/attitude.hpp"
#include "tides/ocean.hpp"
#include "tides/tide_error.hpp"
#include "tides/tides.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::ppp_corrections {

using id::GnssSystem;
using CodePair = std::pair<std::string, std::string>;

struct PppCorrectionObservation {
    GnssSatelliteId sat{};
    double freq1_hz = 0.0;
    double freq2_hz = 0.0;
    std::optional<std::int8_t> glonass_channel;
    friend bool operator==(const PppCorrectionObservation&, const PppCorrectionObservation&) = default;
};

// The civil fields (UTC) drive the tides and the Sun; `t_rx_j2000_s` (in
// the SP3 product's scale) drives the prediction and the bias lookup. The
// two are never checked against each other.
struct PppCorrectionEpoch {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    double t_rx_j2000_s = 0.0;
    std::vector<PppCorrectionObservation> observations;
    friend bool operator==(const PppCorrectionEpoch&, const PppCorrectionEpoch&) = default;
};

struct SatelliteAntennaOptions {
    std::string freq1_label;
    double freq1_hz = 0.0;
    std::string freq2_label;
    double freq2_hz = 0.0;
    std::vector<SatelliteAntenna> antennas;
    friend bool operator==(const SatelliteAntennaOptions&, const SatelliteAntennaOptions&) = default;
};

struct PoleTideOptions {
    double xp_arcsec = 0.0;
    double yp_arcsec = 0.0;
    friend bool operator==(const PoleTideOptions&, const PoleTideOptions&) = default;
};

struct CodeBiasOptions {
    bias::BiasSet bias_set;
    std::map<GnssSystem, CodePair> used_observables_default;
    std::map<GnssSatelliteId, CodePair> used_observables_per_sat;
    // Absent: the bias set's own clock-reference map.
    std::optional<std::map<GnssSystem, CodePair>> clock_reference;
};

struct PppCorrectionsOptions {
    bool solid_earth_tide = false;
    bool phase_windup = false;
    std::optional<SatelliteAntennaOptions> satellite_antenna;
    std::optional<PoleTideOptions> pole_tide;
    std::optional<tides::ocean::OceanLoadingBlq> ocean_loading;
    std::optional<CodeBiasOptions> code_bias;
};

struct EpochVectorCorrection {
    std::size_t epoch_index = 0;
    Vec3 vector_m{};
    friend bool operator==(const EpochVectorCorrection&, const EpochVectorCorrection&) = default;
};

struct SatScalarCorrection {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    double value_m = 0.0;
    friend bool operator==(const SatScalarCorrection&, const SatScalarCorrection&) = default;
};

struct SatVectorCorrection {
    GnssSatelliteId satellite{};
    std::size_t epoch_index = 0;
    Vec3 vector_m{};
    friend bool operator==(const SatVectorCorrection&, const SatVectorCorrection&) = default;
};

// Rows in epoch order and, within an epoch, observation order; a table
// whose switch is off stays empty.
struct PppCorrections {
    std::vector<EpochVectorCorrection> tide;
    std::vector<EpochVectorCorrection> pole_tide;
    std::vector<EpochVectorCorrection> ocean_loading;
    std::vector<SatScalarCorrection> windup_m;
    std::vector<SatVectorCorrection> sat_pco_ecef;
    std::vector<SatScalarCorrection> sat_pcv_m;
    std::vector<SatScalarCorrection> code_bias_m;
    // Warnings only: the code-bias lookups that gave no row.
    format::Diagnostics diagnostics;
    friend bool operator==(const PppCorrections&, const PppCorrections&) = default;
};

struct PppCorrectionsError {
    // The tag is the variant's position.
    enum class Variant : std::uint8_t {
        InvalidInput = 0,
        InvalidEpoch = 1,
        SolidEarthTide = 2,
        PoleTide = 3,
        OceanLoading = 4,
        WindupFrequencies = 5,
        SatelliteAntennaFrequencies = 6,
        CodeBias = 7,
        CodeBiasObservable = 8,
    };

    Variant variant = Variant::InvalidInput;
    // InvalidInput, WindupFrequencies, SatelliteAntennaFrequencies,
    // CodeBiasObservable: static texts.
    const char* field = "";
    const char* reason = "";
    std::size_t epoch_index = 0;  // every variant naming an epoch
    GnssSatelliteId satellite{};  // WindupFrequencies, CodeBiasObservable
    astro::time::eop::CoverageError time_scale;  // InvalidEpoch
    tides::TideError tide;                       // SolidEarthTide, PoleTide, OceanLoading
    bias::BiasError bias{bias::BiasError::InvalidEpoch{}};  // CodeBias

    static PppCorrectionsError invalid_input(const char* field, const char* reason);
    static PppCorrectionsError invalid_epoch(std::size_t epoch_index, const astro::time::eop::CoverageError& error);
    static PppCorrectionsError tide_failure(Variant variant, std::size_t epoch_index, const tides::TideError& error);
    static PppCorrectionsError windup_frequencies(GnssSatelliteId satellite, std::size_t epoch_index,
                                                  const char* field, const char* reason);
    static PppCorrectionsError satellite_antenna_frequencies(const char* field, const char* reason);
    static PppCorrectionsError code_bias(bias::BiasError error);
    static PppCorrectionsError code_bias_observable(GnssSatelliteId satellite, std::size_t epoch_index,
                                                    const char* field, const char* reason);

    std::uint8_t tag() const noexcept { return static_cast<std::uint8_t>(variant); }
    // Whether the variant names an epoch.
    bool has_epoch_index() const noexcept;
    // "invalid PPP correction input {field}: {reason}", ...
    std::string display() const;

    friend bool operator==(const PppCorrectionsError&, const PppCorrectionsError&);
};

// The reason word of an observable-prediction input refusal: "not finite",
// "not positive", "negative", "out of range", "missing", "invalid float",
// "invalid integer", "invalid civil date", "invalid civil time".
const char* observables_input_reason(validate::FieldErrorKind reason) noexcept;

struct PppCorrectionsBuild {
    PppCorrections corrections;
    // The first epoch's reason under the permissive mode.
    std::optional<astro::time::DegradeReason> degradation;
};

// Strict validity, the Conventions' step-2 table.
std::expected<PppCorrections, PppCorrectionsError> build(const sp3::Sp3& sp3,
                                                         std::span<const PppCorrectionEpoch> epochs,
                                                         const Vec3& receiver_ecef_m,
                                                         const PppCorrectionsOptions& options);

std::expected<PppCorrectionsBuild, PppCorrectionsError> build_with_validity_and_tide_constants(
    const sp3::Sp3& sp3, std::span<const PppCorrectionEpoch> epochs, const Vec3& receiver_ecef_m,
    const PppCorrectionsOptions& options, astro::time::eop::ValidityMode validity,
    tides::StationTideConstants tide_constants);

}  // namespace veldrian_core::ppp_corrections
