// A scenario: the complete, self-contained description of one synthetic
// GNSS observation run (schema version, seed, epoch grid, receiver truth,
// satellites and their ephemeris origin, signals, error budget), the rules
// it must satisfy before anything simulates it, and the one failure type of
// everything that reads, checks or runs it.
//
// Times are seconds since J2000 on the GPS scale, positions metres, angles
// radians unless a name ends in `_deg`.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/time/degrade_reason.hpp"
#include "id/id.hpp"
#include "observables/error.hpp"

namespace veldrian_core::scenario {

using frame::Wgs84Geodetic;
using id::GnssSatelliteId;
using id::GnssSystem;

// ------------------------------------------------------------------ errors

namespace scenario_error {
struct InvalidField {
    // The pointer is stored without a copy, so text built at run time would dangle once the error
    // travels up the call chain. The same holds for `reason`.
    const char* field = "";   // static dotted path
    const char* reason = "";  // static text
    // The satellite the field holds that breaks the rule, where there is one.
    std::optional<GnssSatelliteId> satellite;
    // Written by hand because a defaulted comparison would compare the addresses of the two texts,
    // and equal texts at different addresses would then count as different errors.
    friend bool operator==(const InvalidField& a, const InvalidField& b) {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason &&
               a.satellite == b.satellite;
    }
};
// With no members, two of these always compare equal; which alternative the variant holds is the
// whole message.
struct ExternalSourceRequired {
    friend bool operator==(const ExternalSourceRequired&, const ExternalSourceRequired&) = default;
};
// The two values are owned strings, unlike the field path, so they outlive the product or text
// they were taken from.
struct IdentityMismatch {
    const char* field = "";
    std::string expected;
    std::string actual;
    friend bool operator==(const IdentityMismatch& a, const IdentityMismatch& b) {
        return std::string_view(a.field) == b.field && a.expected == b.expected && a.actual == b.actual;
    }
};
struct IonexRequired {
    friend bool operator==(const IonexRequired&, const IonexRequired&) = default;
};
struct IonosphereEvaluation {
    std::string text;
    friend bool operator==(const IonosphereEvaluation&, const IonosphereEvaluation&) = default;
};
struct NoEphemerisState {
    GnssSatelliteId satellite{};
    friend bool operator==(const NoEphemerisState&, const NoEphemerisState&) = default;
};
struct EphemerisRefused {
    GnssSatelliteId satellite{};
    // The default is itself a real reason, so code that builds this error has to set it or it will
    // report BeforeCoverage.
    astro::time::DegradeReason reason = astro::time::DegradeReason::BeforeCoverage;
    friend bool operator==(const EphemerisRefused&, const EphemerisRefused&) = default;
};
struct ObservablePrediction {
    observables::ObservablesError error;
    friend bool operator==(const ObservablePrediction&, const ObservablePrediction&) = default;
};
struct FrameConversion {
    std::string text;
    friend bool operator==(const FrameConversion&, const FrameConversion&) = default;
};
}  // namespace scenario_error

// A default-constructed error is not an empty state: the variant then holds its first alternative,
// an InvalidField with empty texts.
struct ScenarioError {
    using Variant = std::variant<scenario_error::InvalidField, scenario_error::ExternalSourceRequired,
                                 scenario_error::IdentityMismatch, scenario_error::IonexRequired,
                                 scenario_error::IonosphereEvaluation, scenario_error::NoEphemerisState,
                                 scenario_error::EphemerisRefused, scenario_error::ObservablePrediction,
                                 scenario_error::FrameConversion>;
    Variant value;

    // Leaves the satellite empty. A rule broken by one particular satellite has to build
    // InvalidField directly to name it.
    static ScenarioError invalid(const char* field, const char* reason) {
        return ScenarioError{scenario_error::InvalidField{field, reason, std::nullopt}};
    }
    std::string display() const;
    friend bool operator==(const ScenarioError&, const ScenarioError&) = default;
};

// ------------------------------------------------------------------ description

struct ScenarioEpochRange {
    double start_j2000_s = 0.0;
    // The number of epochs, not the index of the last one: start 100, cadence 30 and count 3 give
    // 100, 130 and 160.
    std::uint64_t count = 0;
    double cadence_s = 0.0;

    // start + cadence * i for i in 0..count, each computed on its own.
    std::vector<double> epochs_j2000_s() const;
    friend bool operator==(const ScenarioEpochRange&, const ScenarioEpochRange&) = default;
};

// Stores the numbers as given, so an angle out of range can sit here unnoticed until to_wgs84
// turns the position into a frame type or an error.
struct ScenarioGeodeticPosition {
    double lat_rad = 0.0;
    double lon_rad = 0.0;
    double height_m = 0.0;

    // FrameConversion "invalid frame value {field}: {reason}" when a value
    // is not finite or an angle is out of its range.
    std::expected<Wgs84Geodetic, ScenarioError> to_wgs84() const;
    friend bool operator==(const ScenarioGeodeticPosition&, const ScenarioGeodeticPosition&) = default;
};

struct ScenarioReceiverWaypoint {
    double offset_s = 0.0;
    ScenarioGeodeticPosition position;
    // Absent is not the same as zero: an array of three zeros states a receiver at rest, while an
    // empty optional states no velocity at all. The two compare unequal.
    std::optional<std::array<double, 3>> velocity_ecef_m_s;
    friend bool operator==(const ScenarioReceiverWaypoint&, const ScenarioReceiverWaypoint&) = default;
};

namespace receiver {
// The first alternative of the receiver variant, so a default-constructed scenario has a fixed
// receiver at latitude 0, longitude 0 and height 0.
struct StaticGeodetic {
    ScenarioGeodeticPosition position;
    friend bool operator==(const StaticGeodetic&, const StaticGeodetic&) = default;
};
struct KinematicWaypoints {
    std::vector<ScenarioReceiverWaypoint> waypoints;
    friend bool operator==(const KinematicWaypoints&, const KinematicWaypoints&) = default;
};
}  // namespace receiver
using ScenarioReceiver = std::variant<receiver::StaticGeodetic, receiver::KinematicWaypoints>;

// The values are written out because they line up with the tag table below; reordering one without
// the other would give kinds the wrong tag.
enum class ScenarioExternalProductKind : std::uint8_t { Sp3 = 0, Broadcast = 1, Tle = 2, Ionex = 3 };
// Entry n is the tag of the kind with value n, for example "tle" at 2. The length is deduced, so
// the compiler does not notice a kind added without its tag.
inline constexpr std::string_view kProductKindTags[] = {"sp3", "broadcast", "tle", "ionex"};
// "Sp3", "Broadcast", "Tle", "Ionex".
std::string_view product_kind_debug(ScenarioExternalProductKind kind);
std::string_view product_kind_tag(ScenarioExternalProductKind kind);
std::optional<ScenarioExternalProductKind> product_kind_from_tag(std::string_view tag);

struct ScenarioExternalProduct {
    // A product whose kind was never set reads as Sp3, and validate() does not catch that because
    // it leaves the kind to its caller.
    ScenarioExternalProductKind kind = ScenarioExternalProductKind::Sp3;
    std::string product_id;
    // Part of the identity: two products with the same kind and id but different digests compare
    // unequal and have different labels.
    std::string content_digest;

    // Identity checks under the caller's field path (the kind is the
    // caller's to check).
    std::expected<void, ScenarioError> validate(const char* field) const;
    // "{Kind}:{product_id}:{content_digest}".
    std::string label() const;
    friend bool operator==(const ScenarioExternalProduct&, const ScenarioExternalProduct&) = default;
};

// The zero defaults are blanks to fill in, not a usable orbit: a semi-major axis of 0 describes
// none.
struct SyntheticKeplerOrbit {
    GnssSatelliteId satellite_id{};
    double semi_major_axis_m = 0.0;
    // In [0, 1): 0 is a circle and is allowed, 1 is a parabola and is not, since only closed
    // orbits are described.
    double eccentricity = 0.0;
    // Radians, as are the other angles here: an inclination of 55 degrees is stored as about
    // 0.9599.
    double inclination_rad = 0.0;
    double raan_rad = 0.0;
    double arg_perigee_rad = 0.0;
    double mean_anomaly_rad = 0.0;
    double epoch_j2000_s = 0.0;
    double clock_bias_s = 0.0;
    double clock_drift_s_s = 0.0;
    friend bool operator==(const SyntheticKeplerOrbit&, const SyntheticKeplerOrbit&) = default;
};

// The rules one orbit must satisfy, as validation words them
// ("orbit.eccentricity", "must be in [0, 1)").
std::expected<void, ScenarioError> check_kepler_orbit(const SyntheticKeplerOrbit& orbit);

namespace constellation {
// The satellites are listed apart from the product that gives their ephemeris, whereas a synthetic
// constellation carries the id inside each orbit.
struct ExternalProducts {
    ScenarioExternalProduct source;
    std::vector<GnssSatelliteId> satellites;
    friend bool operator==(const ExternalProducts&, const ExternalProducts&) = default;
};
struct SyntheticKeplerian {
    std::vector<SyntheticKeplerOrbit> satellites;
    friend bool operator==(const SyntheticKeplerian&, const SyntheticKeplerian&) = default;
};
}  // namespace constellation
using ScenarioConstellation = std::variant<constellation::ExternalProducts, constellation::SyntheticKeplerian>;

struct ScenarioSignal {
    GnssSystem system = GnssSystem::Gps;
    std::string code_observable;
    std::string phase_observable;
    std::string doppler_observable;
    // Also sets the wavelength of the multipath term: 1575420000 Hz gives 299792458 / 1575420000,
    // about 0.1903 m.
    double carrier_hz = 0.0;
    double carrier_phase_bias_cycles = 0.0;
    friend bool operator==(const ScenarioSignal&, const ScenarioSignal&) = default;
};

struct ScenarioClockModel {
    // When false, ClockSynth returns zeros and ignores the bias and drift too, not just the noise.
    bool enabled = false;
    double bias_s = 0.0;
    double drift_s_s = 0.0;
    // ClockSynth reads these by position: [0] drives the frequency walk, [1] is the variance of
    // the constant frequency offset, [2] drives the phase walk, [3] and [4] the white part. They
    // go under square roots, so they must not be negative.
    std::array<double, 5> power_law_coefficients{};
    friend bool operator==(const ScenarioClockModel&, const ScenarioClockModel&) = default;
};

namespace ionosphere {
struct Off {
    friend bool operator==(const Off&, const Off&) = default;
};
// The coefficients of the broadcast model's two cubic polynomials: alpha for the amplitude of the
// delay, beta for its period.
struct Klobuchar {
    std::array<double, 4> alpha{};
    std::array<double, 4> beta{};
    friend bool operator==(const Klobuchar&, const Klobuchar&) = default;
};
// Names the product only. The grid itself is not part of the scenario, so it has to reach the
// simulation by another way.
struct SuppliedIonex {
    ScenarioExternalProduct source;
    friend bool operator==(const SuppliedIonex&, const SuppliedIonex&) = default;
};
}  // namespace ionosphere
using ScenarioIonosphereModel = std::variant<ionosphere::Off, ionosphere::Klobuchar, ionosphere::SuppliedIonex>;

namespace troposphere {
struct Off {
    friend bool operator==(const Off&, const Off&) = default;
};
struct SaastamoinenNiell {
    double pressure_hpa = 0.0;
    double temperature_k = 0.0;
    double relative_humidity = 0.0;
    friend bool operator==(const SaastamoinenNiell&, const SaastamoinenNiell&) = default;
};
}  // namespace troposphere
using ScenarioTroposphereModel = std::variant<troposphere::Off, troposphere::SaastamoinenNiell>;

// The three sigmas share one stream, and a sigma of zero takes no draw. Changing one between zero
// and positive therefore shifts the noise of the other observables as well.
struct ScenarioThermalNoise {
    bool enabled = false;
    double pseudorange_sigma_m = 0.0;
    double carrier_phase_sigma_m = 0.0;
    double doppler_sigma_hz = 0.0;
    friend bool operator==(const ScenarioThermalNoise&, const ScenarioThermalNoise&) = default;
};

struct ScenarioSpecularMultipath {
    bool enabled = false;
    // Zero has the same effect as `enabled` being false.
    double amplitude_m = 0.0;
    double reflector_height_m = 0.0;
    double phase_rad = 0.0;
    friend bool operator==(const ScenarioSpecularMultipath&, const ScenarioSpecularMultipath&) = default;
};

struct ScenarioErrorBudget {
    ScenarioClockModel receiver_clock;
    ScenarioClockModel satellite_clock;
    ScenarioIonosphereModel ionosphere;
    ScenarioTroposphereModel troposphere;
    ScenarioThermalNoise thermal_noise;
    ScenarioSpecularMultipath multipath;
    // Degrees, unlike the angles around it, so it needs converting before it is compared with an
    // elevation in radians.
    double elevation_mask_deg = 0.0;
    friend bool operator==(const ScenarioErrorBudget&, const ScenarioErrorBudget&) = default;
};

inline constexpr std::uint32_t kScenarioSchemaVersion = 1;
inline constexpr std::string_view kScenarioEngineVersion = "3.0.3:scenario-observables-v1";

// The members are public and construction checks nothing, so validate() has to run after the last
// change to them.
struct Scenario {
    std::uint32_t schema_version = kScenarioSchemaVersion;
    std::uint64_t seed = 0;
    ScenarioEpochRange epochs;
    ScenarioReceiver receiver;
    ScenarioConstellation constellation;
    std::vector<ScenarioSignal> signals;
    ScenarioErrorBudget error_budget;

    // The first rule the description breaks, in the fixed order of checks.
    std::expected<void, ScenarioError> validate() const;
    // The satellites to simulate, in listing order, repeats kept.
    std::vector<GnssSatelliteId> satellites() const;
    // Compares member by member, so a scenario holding a NaN is not equal even to its own copy.
    friend bool operator==(const Scenario&, const Scenario&) = default;
};

}  // namespace veldrian_core::scenario
