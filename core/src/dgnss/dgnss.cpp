#include "dgnss/dgnss.hpp"

#include <cmath>
#include <cstddef>

#include "observables/predict.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::dgnss {

namespace {

using validate::FieldErrorKind;
namespace oe = observables::observables_error;

constexpr std::string_view kNotFinite = "not finite";
constexpr std::string_view kNotPositive = "not positive";

std::unexpected<DgnssError> invalid(std::string_view field, std::string_view reason) {
    return std::unexpected(DgnssError::invalid(field, reason));
}

// A query refusal of the floating form: a recorded UT1 refusal ends the
// call, an input error ends it as InvalidInput, anything else (no
// ephemeris, another source failure) passes the satellite over.
std::optional<DgnssError> query_failure(const observables::ObservablesError& error,
                                        const spp::source::ObservableUt1Tracked& tracked) {
    if (tracked.refusal()) return dgnss_error::Ut1OutsideCoverage{*tracked.refusal()};
    if (const auto* input = std::get_if<oe::InvalidInput>(&error.value)) return invalid_observable_input(*input);
    return std::nullopt;
}

// The correction of one parsed base satellite; nothing when the satellite
// cannot be evaluated.
std::expected<std::optional<double>, DgnssError> floating_correction(const spp::source::ObservableUt1Tracked& tracked,
                                                                     id::GnssSatelliteId satellite,
                                                                     const std::array<double, 3>& base, double t_rx,
                                                                     double pseudorange_m) {
    using Skip = std::optional<double>;
    // Transmit epoch: the pseudorange's travel time and the clock found there.
    const auto t_tx = observables::pseudorange_transmit_epoch_j2000_s(tracked, satellite, t_rx, pseudorange_m);
    if (!t_tx) {
        if (auto failed = query_failure(t_tx.error(), tracked)) return std::unexpected(std::move(*failed));
        return Skip();
    }
    // The placed state is the transmit geometry without the look angles,
    // which a correction does not need.
    const auto geometry = observables::pseudorange_placed_state(tracked, satellite, base, true, t_rx, *t_tx);
    if (!geometry) {
        if (auto failed = query_failure(geometry.error(), tracked)) return std::unexpected(std::move(*failed));
        return Skip();
    }
    // The geometry does not carry the group delay; the state query does.
    const auto state = tracked.try_observable_state_group_delay_selected_at_j2000_s(satellite, *t_tx, t_rx);
    if (!state) {
        if (auto failed = query_failure(state.error(), tracked)) return std::unexpected(std::move(*failed));
        return Skip();
    }
    if (!std::isfinite(geometry->range_m)) return invalid("predicted.geometric_range_m", kNotFinite);
    if (!geometry->sat_clock_s) return Skip();
    double clock_s = *geometry->sat_clock_s;
    if (!std::isfinite(clock_s)) return invalid("predicted.sat_clock_s", kNotFinite);
    const auto relativity = tracked.clock_relativity_s(satellite, *t_tx);
    if (relativity.kind == sp3::interp::ClockRelativity::Kind::Unavailable) return Skip();
    if (relativity.kind == sp3::interp::ClockRelativity::Kind::Term) clock_s += relativity.term_s;
    if (state->group_delay_s) clock_s -= *state->group_delay_s;
    const double modeled_m = geometry->range_m - spp::kSpeedOfLight * clock_s;
    if (!std::isfinite(modeled_m)) return invalid("modeled_base_m", kNotFinite);
    const double prc_m = pseudorange_m - modeled_m;
    if (!std::isfinite(prc_m)) return invalid("pseudorange_correction_m", kNotFinite);
    return Skip(prc_m);
}

}  // namespace

std::string_view DgnssError::kind_name() const {
    switch (value.index()) {
        case 0: return "invalid_input";
        case 1: return "spp";
        default: return "ut1_outside_coverage";
    }
}

std::string DgnssError::message() const {
    if (const auto* input = get_if<dgnss_error::InvalidInput>()) {
        std::string out = "invalid DGNSS input ";
        out += input->field;
        out += ": ";
        out += input->reason;
        return out;
    }
    if (const auto* solve = get_if<dgnss_error::Spp>()) return solve->error.message();
    const auto& refused = std::get<dgnss_error::Ut1OutsideCoverage>(value);
    return std::string("the ephemeris source refused a base satellite state: ") +
           std::string(astro::time::degrade_reason_text(refused.reason));
}

DgnssError dgnss_invalid_input(const validate::FieldError& error) {
    return DgnssError::invalid(error.field_name(), validate::field_error_reason_phrase(error.kind));
}

DgnssError invalid_observable_input(const observables::observables_error::InvalidInput& error) {
    return DgnssError::invalid(error.field ? std::string_view(error.field) : std::string_view(),
                               validate::field_error_reason_phrase(error.kind));
}

std::expected<void, DgnssError> validate_base_position(const std::array<double, 3>& base_position_m) {
    static constexpr std::string_view kFields[] = {"base_position_m[0]", "base_position_m[1]", "base_position_m[2]"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(base_position_m[i])) return invalid(kFields[i], kNotFinite);
    }
    return {};
}

std::expected<ValidatedCorrections, DgnssError> pseudorange_corrections_validated(
    const observables::ObservableEphemerisSource& source, const std::array<double, 3>& base_position_m,
    std::span<const CodeObservation> base_observations, double t_rx_j2000_s) {
    if (auto valid = validate_base_position(base_position_m); !valid) return std::unexpected(valid.error());
    if (!std::isfinite(t_rx_j2000_s)) return invalid("t_rx_j2000_s", kNotFinite);
    const spp::source::ObservableUt1Tracked tracked(source);
    ValidatedCorrections out;
    for (const CodeObservation& observation : base_observations) {
        const double p = observation.pseudorange_m;
        if (!std::isfinite(p)) return invalid("base_observation.pseudorange_m", kNotFinite);
        if (!(p > 0.0)) return invalid("base_observation.pseudorange_m", kNotPositive);
        const auto satellite = id::GnssSatelliteId::parse(observation.satellite);
        if (!satellite) continue;
        auto prc = floating_correction(tracked, *satellite, base_position_m, t_rx_j2000_s, p);
        if (!prc) return std::unexpected(std::move(prc.error()));
        if (*prc) out.corrections.insert_or_assign(observation.satellite, **prc);
    }
    if (tracked.refusal()) return std::unexpected(DgnssError(dgnss_error::Ut1OutsideCoverage{*tracked.refusal()}));
    out.ut1_degraded = tracked.degradation();
    return out;
}

std::expected<PseudorangeCorrections, DgnssError> pseudorange_corrections(
    const observables::ObservableEphemerisSource& source, const std::array<double, 3>& base_position_m,
    std::span<const CodeObservation> base_observations, double t_rx_j2000_s) {
    auto validated = pseudorange_corrections_validated(source, base_position_m, base_observations, t_rx_j2000_s);
    if (!validated) return std::unexpected(std::move(validated.error()));
    return std::move(validated->corrections);
}

std::expected<AppliedCorrections, DgnssError> apply_corrections(std::span<const CodeObservation> rover_observations,
                                                                const PseudorangeCorrections& corrections) {
    // A bad value fails the call even when no rover satellite uses it.
    for (const auto& [token, prc] : corrections) {
        if (!std::isfinite(prc)) return invalid("pseudorange_correction_m", kNotFinite);
    }
    AppliedCorrections out;
    out.corrected.reserve(rover_observations.size());
    for (const CodeObservation& observation : rover_observations) {
        const double p = observation.pseudorange_m;
        if (!std::isfinite(p)) return invalid("rover_observation.pseudorange_m", kNotFinite);
        if (!(p > 0.0)) return invalid("rover_observation.pseudorange_m", kNotPositive);
        const auto found = corrections.find(std::string_view(observation.satellite));
        if (found == corrections.end()) {
            out.dropped.push_back(observation.satellite);
            continue;
        }
        const double corrected = p - found->second;
        if (!std::isfinite(corrected)) return invalid("corrected_pseudorange_m", kNotFinite);
        if (!(corrected > 0.0)) return invalid("corrected_pseudorange_m", kNotPositive);
        out.corrected.push_back(CodeObservation{observation.satellite, corrected});
    }
    return out;
}

}  // namespace veldrian_core::dgnss
