// Code-only differential positioning for one epoch from one surveyed base:
// per-satellite pseudorange corrections at the base, their application to a
// rover's pseudoranges of the same epoch, and the rover's single-point solve
// of the corrected pseudoranges with ionosphere and troposphere switched off
// (differencing removes them together with the orbit and clock errors the
// two receivers share). Nothing is kept between calls.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "astro/time/degrade_reason.hpp"
#include "observables/ephemeris_source.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::dgnss {

using astro::time::DegradeReason;

// One code observation. The token is kept as the caller spelled it and
// returned so; it is parsed where a satellite identity is needed ("G7" and
// "G07" name one satellite), and a token that does not parse is passed over
// there (the Python calls refuse such a token where they read it).
struct CodeObservation {
    std::string satellite;
    double pseudorange_m = 0.0;
    friend bool operator==(const CodeObservation&, const CodeObservation&) = default;
};

// Token text to correction in metres, ordered by the bytes of the token.
using PseudorangeCorrections = std::map<std::string, double, std::less<>>;

struct AppliedCorrections {
    std::vector<CodeObservation> corrected;  // rover order, corrected pseudoranges
    std::vector<std::string> dropped;        // rover tokens without a correction, rover order
    friend bool operator==(const AppliedCorrections&, const AppliedCorrections&) = default;
};

struct PositionSolution {
    // The solver's solution with both position covariances doubled (two
    // receivers' noise) and the base corrections' UT1 departure where the
    // solver reports none.
    spp::ReceiverSolution solution;
    std::vector<std::string> dropped_sats;
    std::array<double, 3> baseline_vector_m{};  // rover minus base, ECEF
    double baseline_m = 0.0;
};

// The corrections with the first UT1 departure met while forming them.
struct ValidatedCorrections {
    PseudorangeCorrections corrections;
    std::optional<DegradeReason> ut1_degraded;
};

namespace dgnss_error {
struct InvalidInput {
    std::string_view field;   // static text
    std::string_view reason;  // static text: "not finite", "not positive", ...
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct Spp {
    spp::SppError error;
    friend bool operator==(const Spp&, const Spp&) = default;
};
struct Ut1OutsideCoverage {
    DegradeReason reason = DegradeReason::BeforeCoverage;
    friend bool operator==(const Ut1OutsideCoverage&, const Ut1OutsideCoverage&) = default;
};
// One satellite given twice among the base observations, or named by two
// keys of the corrections formed from them, whatever the spelling of its
// tokens: the lowest such satellite.
struct DuplicateBaseObservation {
    id::GnssSatelliteId satellite;
    friend bool operator==(const DuplicateBaseObservation&, const DuplicateBaseObservation&) = default;
};
// The source states its span and neither receive time lies in it: a
// product of another day, which would otherwise show only as a solve
// without usable satellites.
struct NotCovered {
    spp::source::CoverageSpan ephemeris;
    spp::source::CoverageSpan observations;
    friend bool operator==(const NotCovered&, const NotCovered&) = default;
};
}  // namespace dgnss_error

struct DgnssError {
    using Variant = std::variant<dgnss_error::InvalidInput, dgnss_error::Spp, dgnss_error::Ut1OutsideCoverage,
                                 dgnss_error::DuplicateBaseObservation, dgnss_error::NotCovered>;
    Variant value;

    template <typename Case>
        requires std::is_constructible_v<Variant, Case&&> && (!std::is_same_v<std::decay_t<Case>, DgnssError>)
    DgnssError(Case&& c) : value(std::forward<Case>(c)) {}

    static DgnssError invalid(std::string_view field, std::string_view reason) {
        return dgnss_error::InvalidInput{field, reason};
    }
    template <typename Case>
    const Case* get_if() const {
        return std::get_if<Case>(&value);
    }
    // "invalid_input", "spp", "ut1_outside_coverage", "duplicate_base_observation",
    // "not_covered"
    std::string_view kind_name() const;
    // "invalid DGNSS input {field}: {reason}", the solver's own text, "the
    // ephemeris source refused a base satellite state: {reason}", "base
    // satellite {token} observed more than once" or "the ephemeris does not
    // cover the observations: the ephemeris spans {span}, the observations
    // {span}".
    std::string message() const;
    friend bool operator==(const DgnssError&, const DgnssError&) = default;
};

// A field refusal of the shared validation, the field kept.
DgnssError dgnss_invalid_input(const validate::FieldError& error);
// An input refusal of the observable service, its field kept.
DgnssError invalid_observable_input(const observables::observables_error::InvalidInput& error);

// The coordinates in order 0, 1, 2: the first that is not finite is
// ("base_position_m[i]", "not finite").
std::expected<void, DgnssError> validate_base_position(const std::array<double, 3>& base_position_m);

// Floating-epoch corrections through an observable source. Satellites the
// source cannot evaluate are left out; a UT1-coverage refusal of any base
// satellite's state ends the call with Ut1OutsideCoverage, a source whose
// stated span misses the epoch with NotCovered.
std::expected<ValidatedCorrections, DgnssError> pseudorange_corrections_validated(
    const observables::ObservableEphemerisSource& source, const std::array<double, 3>& base_position_m,
    std::span<const CodeObservation> base_observations, double t_rx_j2000_s);
std::expected<PseudorangeCorrections, DgnssError> pseudorange_corrections(
    const observables::ObservableEphemerisSource& source, const std::array<double, 3>& base_position_m,
    std::span<const CodeObservation> base_observations, double t_rx_j2000_s);

// The corrections less their median. Each correction carries the base
// receiver's clock (c times milliseconds on a real receiver); a rover
// solve that places its transmit epochs from corrected pseudoranges would
// inherit it as a timing error, while a value common to every correction
// leaves the corrected position as it was. The median rather than the mean
// keeps one blundered base code from moving the rest. An empty map stays
// empty.
PseudorangeCorrections without_common_clock(PseudorangeCorrections corrections);

// Every correction value is checked first, used or not, then that no two
// keys name one satellite, then that no two rover observations do (the
// rover solve's DuplicateObservation); then each rover observation in order,
// matched by its token as written or else by the satellite it names.
std::expected<AppliedCorrections, DgnssError> apply_corrections(std::span<const CodeObservation> rover_observations,
                                                                const PseudorangeCorrections& corrections);

// Exact-epoch corrections at the base epoch's receive time (the inputs'
// receive time when none is given), their application and the placed
// single-point solve of the corrected rover pseudoranges at the inputs'
// receive time (transmit epochs placed from the raw ones). Every input
// other than the observations and the two correction switches is the
// caller's. A source whose stated span holds neither receive time is
// refused with NotCovered once the inputs are checked.
std::expected<PositionSolution, DgnssError> solve_position(const spp::source::EphemerisSource& source,
                                                           const std::array<double, 3>& base_position_m,
                                                           std::span<const CodeObservation> base_observations,
                                                           std::span<const CodeObservation> rover_observations,
                                                           spp::SolveInputs inputs, bool with_geodetic,
                                                           std::optional<double> base_t_rx_j2000_s = std::nullopt);

}  // namespace veldrian_core::dgnss
