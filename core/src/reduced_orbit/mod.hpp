// Reduced mean-element orbits: a compact secular model of one satellite
// (mean elements at a calendar epoch, node and argument of latitude advancing
// linearly), its evaluation in the GCRS or the Earth-fixed frame, and its
// least-squares fit to Earth-fixed position samples.
//
// The time scale is never stored in an orbit: every operation takes it and
// reads the orbit's epoch and the query epoch as labels in it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "astro/frames/transforms.hpp"
#include "astro/math/least_squares.hpp"
#include "astro/time/degrade_reason.hpp"
#include "reduced_orbit/time.hpp"

namespace veldrian_core::reduced_orbit {

using astro::frames::transforms::Ut1Gate;
using astro::time::DegradeReason;

enum class Model : std::uint8_t { CircularSecular = 0, EccentricSecular = 1 };
enum class ReducedOrbitFrame : std::uint8_t { GCRS = 0, ECEF = 1 };

// "CircularSecular" / "EccentricSecular".
const char* model_name(Model model) noexcept;

struct ReducedOrbitElements {
    CalendarEpoch epoch;
    double a_m = 0.0;
    double e = 0.0;
    double i_rad = 0.0;
    double raan_rad = 0.0;
    double raan_rate_rad_s = 0.0;
    double raan_rate_j2_rad_s = 0.0;
    double arg_lat_rad = 0.0;  // mean argument of latitude for the eccentric model
    double mean_motion_rad_s = 0.0;
    double h = 0.0;
    double k = 0.0;
    double arg_perigee_rad = 0.0;
    Model model = Model::CircularSecular;
};

struct ReducedOrbit {
    ReducedOrbitElements elements;
    double rms_m = 0.0;
    double max_m = 0.0;
    std::uint64_t n_samples = 0;
};

struct ReducedOrbitError {
    enum class Kind : std::uint8_t {
        TooFewSamples,
        InvalidWindow,
        SingularPlaneFit,
        RaanAmbiguous,
        Singular,
        FitDidNotConverge,
        InvalidInput,
        Ut1OutsideCoverage,
    };
    Kind kind = Kind::InvalidWindow;
    std::uint64_t got = 0;       // TooFewSamples
    std::uint64_t required = 0;  // TooFewSamples
    astro::math::least_squares::SolveError solve;  // Singular
    const char* field = "";   // InvalidInput
    const char* reason = "";  // InvalidInput
    DegradeReason ut1_reason = DegradeReason::BeforeCoverage;  // Ut1OutsideCoverage

    static ReducedOrbitError too_few(std::uint64_t got, std::uint64_t required) noexcept {
        ReducedOrbitError e;
        e.kind = Kind::TooFewSamples;
        e.got = got;
        e.required = required;
        return e;
    }
    static ReducedOrbitError of(Kind kind) noexcept {
        ReducedOrbitError e;
        e.kind = kind;
        return e;
    }
    static ReducedOrbitError invalid(const char* field, const char* reason) noexcept {
        ReducedOrbitError e;
        e.kind = Kind::InvalidInput;
        e.field = field;
        e.reason = reason;
        return e;
    }
    static ReducedOrbitError ut1(DegradeReason reason) noexcept {
        ReducedOrbitError e;
        e.kind = Kind::Ut1OutsideCoverage;
        e.ut1_reason = reason;
        return e;
    }

    std::string display() const;
    // The variant name.
    const char* debug_name() const noexcept;
};

using Vec3 = std::array<double, 3>;
struct PositionVelocity {
    Vec3 position_m{};
    Vec3 velocity_m_s{};
};

// One Earth-fixed truth sample, metres.
struct EcefSample {
    CalendarEpoch epoch;
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

inline constexpr const char* kInvalidCalendarEpoch = "invalid calendar epoch";
inline constexpr const char* kMustBeFinite = "must be finite";
inline constexpr double kEarthRotationRadS = 7.2921151467e-5;

// ---- evaluation ------------------------------------------------------------

std::expected<void, ReducedOrbitError> validate_elements_for_evaluation(const ReducedOrbitElements& elements,
                                                                        TimeScale scale);
// GCRS km at dt_s seconds after the epoch; no validation.
Vec3 eval_position_km(const ReducedOrbitElements& elements, double dt_s) noexcept;
// a (km), i, node, node rate, h, k, mean argument of latitude, mean motion.
Vec3 eval_gcrs_km_ecc(std::span<const double, 8> params, double t_s) noexcept;

std::expected<Vec3, ReducedOrbitError> position_gated(const ReducedOrbitElements& elements,
                                                      const CalendarEpoch& epoch, TimeScale scale,
                                                      ReducedOrbitFrame frame, Ut1Gate& gate);
std::expected<Vec3, ReducedOrbitError> position(const ReducedOrbitElements& elements, const CalendarEpoch& epoch,
                                                TimeScale scale, ReducedOrbitFrame frame);
std::expected<PositionVelocity, ReducedOrbitError> position_velocity_gated(const ReducedOrbitElements& elements,
                                                                           const CalendarEpoch& epoch,
                                                                           TimeScale scale, ReducedOrbitFrame frame,
                                                                           Ut1Gate& gate);
std::expected<PositionVelocity, ReducedOrbitError> position_velocity(const ReducedOrbitElements& elements,
                                                                     const CalendarEpoch& epoch, TimeScale scale,
                                                                     ReducedOrbitFrame frame);

// Applies the gate rule to one instant's UT1 status: Strict fails.
std::expected<void, ReducedOrbitError> apply_gate(Ut1Gate& gate, std::optional<DegradeReason> status);
// A refusal left in a fresh Strict gate after a success.
std::optional<ReducedOrbitError> gate_refusal(const Ut1Gate& gate) noexcept;

// ---- fitting -----------------------------------------------------------------

struct Seed {
    double a0_km = 0.0;
    double i_rad = 0.0;
    double raan_rad = 0.0;
    double raan_rate_j2_rad_s = 0.0;
    double u0_rad = 0.0;
    double n0_rad_s = 0.0;
};

struct GcrsSample {
    double t_s = 0.0;
    Vec3 position_km{};
};

std::expected<Seed, ReducedOrbitError> seed_params(std::span<const GcrsSample> samples);
std::array<double, 6> unscale_params(std::span<const double, 6> x, double a0_km, double span_s) noexcept;

std::expected<ReducedOrbit, ReducedOrbitError> fit_with_model_gated(std::span<const EcefSample> samples,
                                                                    TimeScale scale, Model model, Ut1Gate& gate);
std::expected<ReducedOrbit, ReducedOrbitError> fit_with_model(std::span<const EcefSample> samples, TimeScale scale,
                                                              Model model);

}  // namespace veldrian_core::reduced_orbit
