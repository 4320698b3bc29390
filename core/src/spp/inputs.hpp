// One epoch of single-point inputs, the policy of a policy solve, the checks
// every input passes before any satellite is evaluated, and the solver's
// errors with their texts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "astro/math/least_squares.hpp"
#include "astro/time/degrade_reason.hpp"
#include "astro/time/exact_epoch.hpp"
#include "id/id.hpp"
#include "quality/solution_validation.hpp"
#include "sbas/iono_grid.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::spp {

using astro::time::DegradeReason;
using id::GnssSatelliteId;
using id::GnssSystem;

// In metres per second, exact by the definition of the metre.
inline constexpr double kSpeedOfLight = 299792458.0;
// In radians per second.
inline constexpr double kEarthRotationRate = 7.2921151467e-5;

// The default pseudorange of zero fails validation, so an observation has to be given a measured
// range before a solve.
struct Observation {
    GnssSatelliteId satellite_id;
    double pseudorange_m = 0.0;
    friend bool operator==(const Observation&, const Observation&) = default;
};

// Both corrections start switched off. The troposphere flag also takes part in deciding whether
// the weather values are validated.
struct Corrections {
    bool ionosphere = false;
    bool troposphere = false;
    friend bool operator==(const Corrections&, const Corrections&) = default;
};

// The defaults pass validate_met. Relative humidity is a fraction from 0 to 1, not a percentage.
struct SurfaceMet {
    double pressure_hpa = 1013.25;
    double temperature_k = 288.15;
    double relative_humidity = 0.5;
    friend bool operator==(const SurfaceMet&, const SurfaceMet&) = default;
};

// When this is present in the inputs, each of its four numbers has to be above zero, and the three
// doubles also finite. The defaults meet that.
struct RobustConfig {
    double huber_k = 1.345;
    double scale_floor_m = 1.0;
    std::uint64_t max_outer = 100;
    double outer_tol_m = 1e-4;
    friend bool operator==(const RobustConfig&, const RobustConfig&) = default;
};

enum class PseudorangeCode : std::uint8_t { SingleFrequency = 0, IonosphereFree = 1 };
// Gps puts QZSS satellites on the GPS receiver clock in clock_system_of, while Separate gives them
// a clock unknown of their own and so raises the number of unknowns by one.
enum class QzssClock : std::uint8_t { Gps = 0, Separate = 1 };
enum class TroposphereModel : std::uint8_t { Rtklib = 0, SaastamoinenNiell = 1 };

// A default value passes validate_solve_inputs, even with its empty observation list, so passing
// validation does not mean that a solve is possible.
struct SolveInputs {
    std::vector<Observation> observations;
    // The receive time appears here, as a second of day and as a day of year. Validation tests
    // each field alone and not whether they agree, so whoever fills them has to keep them
    // consistent.
    double t_rx_j2000_s = 0.0;
    double t_rx_second_of_day_s = 0.0;
    // Starts at 1 because days count from 1, and 0 would be refused as out of range.
    double day_of_year = 1.0;
    std::array<double, 4> initial_guess{};
    Corrections corrections;
    std::array<double, 8> klobuchar{};
    // When this or galileo_nequick is empty, its check is skipped and the inputs can still pass.
    std::optional<std::array<double, 8>> beidou_klobuchar;
    std::optional<std::array<double, 3>> galileo_nequick;
    // Shared read-only; copies of the inputs see the same grid.
    std::shared_ptr<const sbas::SbasIonoGrid> sbas_iono_grid;
    // The values are signed because GLONASS frequency channels can be negative. Validation does
    // not look at this map.
    std::map<std::uint8_t, std::int8_t> glonass_channels;
    SurfaceMet met;
    std::optional<RobustConfig> robust;
    PseudorangeCode pseudorange_code = PseudorangeCode::SingleFrequency;
    QzssClock qzss_clock = QzssClock::Gps;
    TroposphereModel troposphere_model = TroposphereModel::Rtklib;
};

struct ExactSolveInputs {
    SolveInputs inputs;
    astro::time::exact::ExactEpoch receive_epoch;
};

struct SolvePolicy {
    std::optional<double> max_pdop;
    double min_plausible_radius_m = quality::kMinPlausibleReceiverRadiusM;
    double max_plausible_radius_m = quality::kMaxPlausibleReceiverRadiusM;
    double max_converged_residual_rms_m = 10000.0;
    std::optional<std::uint64_t> coarse_search_seeds;

    // The values are matched by position, so their order has to follow the members of
    // SolutionValidationPolicy; two swapped doubles would still compile. The coarse search seeds
    // are not part of the result.
    quality::SolutionValidationPolicy validation_policy() const {
        return {max_pdop, min_plausible_radius_m, max_plausible_radius_m, max_converged_residual_rms_m};
    }
};

// A new kind also needs a case in spp_input_error_kind_text, which otherwise answers "out of
// range" for it.
enum class SppInputErrorKind : std::uint8_t {
    NotFinite = 0,
    NotPositive = 1,
    Negative = 2,
    OutOfRange = 3,
    Missing = 4,
    InvalidFloat = 5,
    InvalidInteger = 6,
    InvalidCivilDate = 7,
    InvalidCivilTime = 8,
};

// "not finite", "not positive", ...
std::string_view spp_input_error_kind_text(SppInputErrorKind kind);

namespace spp_error {
struct InvalidInput {
    // Held as a view without a copy, so the text has to outlive every copy of the error. The
    // validators pass string literals.
    std::string_view field;  // static text
    SppInputErrorKind kind = SppInputErrorKind::NotFinite;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
// The message explains the required number as three position unknowns plus one clock per GNSS, so
// two clocks make 3 + 2 = 5.
struct TooFewSatellites {
    std::uint64_t usable = 0;
    std::uint64_t required = 0;
    friend bool operator==(const TooFewSatellites&, const TooFewSatellites&) = default;
};
struct DegenerateGeometry {
    astro::math::least_squares::SolveError error;
    friend bool operator==(const DegenerateGeometry&, const DegenerateGeometry&) = default;
};
struct DuplicateObservation {
    GnssSatelliteId satellite;
    friend bool operator==(const DuplicateObservation&, const DuplicateObservation&) = default;
};
struct EphemerisLost {
    GnssSatelliteId satellite;
    friend bool operator==(const EphemerisLost&, const EphemerisLost&) = default;
};
struct SelectionUnsettled {
    std::uint64_t passes = 0;
    friend bool operator==(const SelectionUnsettled&, const SelectionUnsettled&) = default;
};
struct SourceRefused {
    DegradeReason reason = DegradeReason::BeforeCoverage;
    friend bool operator==(const SourceRefused&, const SourceRefused&) = default;
};
// The epoch lies outside the span the ephemeris answers over (J2000 s).
struct NotCovered {
    double epoch_j2000_s = 0.0;
    double first_j2000_s = 0.0;
    double last_j2000_s = 0.0;
    friend bool operator==(const NotCovered&, const NotCovered&) = default;
};
}  // namespace spp_error

// There is no default constructor, so an error cannot exist without a case being chosen.
struct SppError {
    using Variant = std::variant<spp_error::InvalidInput, spp_error::TooFewSatellites, spp_error::DegenerateGeometry,
                                 spp_error::DuplicateObservation, spp_error::EphemerisLost,
                                 spp_error::SelectionUnsettled, spp_error::SourceRefused, spp_error::NotCovered>;
    Variant value;

    // Lets a function return a bare case where an SppError is expected, as invalid() does.
    // SppError itself is excluded, or this template would be preferred over the copy constructor
    // for a non-const SppError.
    template <typename Case>
        requires std::is_constructible_v<Variant, Case&&> && (!std::is_same_v<std::decay_t<Case>, SppError>)
    SppError(Case&& c) : value(std::forward<Case>(c)) {}

    static SppError invalid(std::string_view field, SppInputErrorKind kind) {
        return spp_error::InvalidInput{field, kind};
    }
    static SppError degenerate() {
        return spp_error::DegenerateGeometry{astro::math::least_squares::SolveError::singular_jacobian()};
    }

    // The number follows the order in Variant, from 0 for InvalidInput to 7 for NotCovered, so
    // reordering the alternatives changes it.
    std::size_t index() const { return value.index(); }
    template <typename Case>
    const Case* get_if() const {
        // Null when another case is held. The pointer leads into this error and must not outlive
        // it.
        return std::get_if<Case>(&value);
    }
    std::string message() const;
    friend bool operator==(const SppError&, const SppError&) = default;
};

namespace solve_policy_error {
struct Solve {
    SppError error;
    friend bool operator==(const Solve&, const Solve&) = default;
};
struct Validation {
    quality::SolutionValidationError error;
    friend bool operator==(const Validation&, const Validation&) = default;
};
struct NoCoarseSolution {
    friend bool operator==(const NoCoarseSolution&, const NoCoarseSolution&) = default;
};
}  // namespace solve_policy_error

struct SolvePolicyError {
    std::variant<solve_policy_error::Solve, solve_policy_error::Validation, solve_policy_error::NoCoarseSolution>
        value;
    std::string message() const;
    friend bool operator==(const SolvePolicyError&, const SolvePolicyError&) = default;
};

// The first failing check, always InvalidInput.
std::expected<void, SppError> validate_solve_inputs(const SolveInputs& inputs);
std::expected<void, SppError> validate_klobuchar(std::span<const double, 8> coefficients, std::string_view field);
std::expected<void, SppError> validate_met(const SurfaceMet& met);

SppError map_input_error(const validate::FieldError& error);

// sqrt(sum r^2 / n), summed from the first element; 0 for none.
double residual_rms(std::span<const double> residuals);

}  // namespace veldrian_core::spp
