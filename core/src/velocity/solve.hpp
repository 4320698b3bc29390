// A receiver's Earth-fixed velocity and clock drift at one epoch from the
// Doppler shifts or pseudorange rates of several satellites, by an
// unweighted least-squares solve over one row per usable observation.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "id/id.hpp"
#include "observables/ephemeris_source.hpp"

namespace veldrian_core::velocity {

using id::GnssSatelliteId;
using Vec3 = std::array<double, 3>;

inline constexpr double kSpeedOfLight_m_s = 299792458.0;
inline constexpr double kOmegaOverC_per_m = 2.4323877909897254e-13;
inline constexpr double kInverseC_s_m = 3.3356409519815204e-9;

enum class VelocityObservable : std::uint8_t { RangeRate = 0, Doppler = 1 };

struct VelocityObservation {
    double value = 0.0;  // m/s or Hz by the options' observable
    double carrier_hz = 0.0;
    double sat_clock_drift_s_s = 0.0;
    GnssSatelliteId satellite;
};

struct VelocitySolveOptions {
    VelocityObservable observable = VelocityObservable::RangeRate;
    bool light_time = true;
    bool sagnac = true;
};

struct VelocityRow {
    std::array<double, 4> h{};
    double y = 0.0;
    GnssSatelliteId satellite;
};

struct VelocitySolution {
    std::vector<std::pair<GnssSatelliteId, double>> residuals;
    std::vector<GnssSatelliteId> used_sats;
    Vec3 velocity_m_s{};
    double speed_m_s = 0.0;
    double clock_drift_s_s = 0.0;
    std::array<double, 16> covariance{};  // row-major (vx, vy, vz, drift s/s)
    friend bool operator==(const VelocitySolution&, const VelocitySolution&) = default;
};

namespace velocity_error {
struct NoObservations {
    bool operator==(const NoObservations&) const = default;
};
struct TooFewSatellites {
    bool operator==(const TooFewSatellites&) const = default;
    std::size_t used = 0;
    std::size_t required = 4;
};
struct SingularGeometry {
    bool operator==(const SingularGeometry&) const = default;
};
struct DuplicateObservation {
    bool operator==(const DuplicateObservation&) const = default;
    GnssSatelliteId satellite;
};
struct InvalidCarrier {
    bool operator==(const InvalidCarrier&) const = default;
    GnssSatelliteId satellite;
};
struct InvalidInput {
    const char* field = "";
    const char* reason = "";
    bool operator==(const InvalidInput& o) const {
        return std::string_view(field) == o.field && std::string_view(reason) == o.reason;
    }
};
struct InvalidObservation {
    bool operator==(const InvalidObservation&) const = default;
    GnssSatelliteId satellite;
};
struct InvalidReceiverState {
    bool operator==(const InvalidReceiverState&) const = default;
};
}  // namespace velocity_error

struct VelocityError {
    using Variant = std::variant<velocity_error::NoObservations, velocity_error::TooFewSatellites,
                                 velocity_error::SingularGeometry, velocity_error::DuplicateObservation,
                                 velocity_error::InvalidCarrier, velocity_error::InvalidInput,
                                 velocity_error::InvalidObservation, velocity_error::InvalidReceiverState>;
    Variant value;

    // "no_observations", "too_few_satellites", ...
    std::string_view kind() const;
    std::string message() const;
    friend bool operator==(const VelocityError&, const VelocityError&) = default;
};

// Pseudoranges (m) by satellite, placing each satellite at the transmit
// epoch its pseudorange implies.
using PseudorangeMap = std::map<GnssSatelliteId, double>;

// One row per usable observation, in list order. With pseudoranges, an
// observation without one is dropped; an observation whose geometry cannot
// be formed is dropped either way.
std::expected<std::vector<VelocityRow>, VelocityError> build_rows(
    const observables::ObservableEphemerisSource& source, const std::vector<VelocityObservation>& observations,
    const Vec3& receiver_ecef_m, const VelocitySolveOptions& options, const PseudorangeMap* pseudoranges,
    double t_rx_j2000_s);

std::expected<VelocitySolution, VelocityError> solve_rows(const std::vector<VelocityRow>& rows);

std::expected<VelocitySolution, VelocityError> solve(const observables::ObservableEphemerisSource& source,
                                                     const std::vector<VelocityObservation>& observations,
                                                     const Vec3& receiver_ecef_m, const VelocitySolveOptions& options,
                                                     double t_rx_j2000_s);

// The same with satellites placed by their pseudoranges when light time is
// asked for; without light time the map is not used.
std::expected<VelocitySolution, VelocityError> solve_placed(const observables::ObservableEphemerisSource& source,
                                                            const std::vector<VelocityObservation>& observations,
                                                            const Vec3& receiver_ecef_m,
                                                            const VelocitySolveOptions& options,
                                                            const PseudorangeMap& pseudoranges, double t_rx_j2000_s);

}  // namespace veldrian_core::velocity
