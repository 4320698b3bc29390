#include "dgnss/dgnss.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include "astro/math/robust.hpp"
#include "astro/time/exact_epoch.hpp"
#include "observables/predict.hpp"
#include "spp/coverage.hpp"
#include "spp/policy_solve.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::dgnss {

namespace {

// NotCovered when the source states its span and none of `epochs` lies in
// it; an epoch that is not finite is left to the checks of the solve.
std::expected<void, DgnssError> covered(const std::optional<spp::source::CoverageSpan>& span,
                                        std::span<const double> epochs) {
    if (!span || !std::all_of(epochs.begin(), epochs.end(), [](double t) { return std::isfinite(t); })) return {};
    if (std::any_of(epochs.begin(), epochs.end(), [&](double t) { return span->contains(t); })) return {};
    const auto observed = spp::coverage::span_of(epochs);
    if (!observed) return {};
    return std::unexpected(DgnssError(dgnss_error::NotCovered{*span, *observed}));
}

using astro::time::exact::ExactEpoch;
using astro::time::exact::ExactEpochQuery;
using sp3::interp::ClockRelativity;
namespace oe = observables::observables_error;

constexpr std::string_view kNotFinite = "not finite";
constexpr std::string_view kNotPositive = "not positive";
constexpr std::string_view kOutOfRange = "out of range";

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
    if (relativity.kind == ClockRelativity::Kind::Unavailable) return Skip();
    if (relativity.kind == ClockRelativity::Kind::Term) clock_s += relativity.term_s;
    if (state->group_delay_s) clock_s -= *state->group_delay_s;
    const double modeled_m = geometry->range_m - spp::kSpeedOfLight * clock_s;
    if (!std::isfinite(modeled_m)) return invalid("modeled_base_m", kNotFinite);
    const double prc_m = pseudorange_m - modeled_m;
    if (!std::isfinite(prc_m)) return invalid("pseudorange_correction_m", kNotFinite);
    return Skip(prc_m);
}

// Two codes of one base satellite cannot both be its correction, and
// keeping either would move the rover by their difference unannounced: a
// satellite named twice, in base observations or in the corrections formed
// from them, is refused whatever the spelling, as the rover solve refuses
// its own. The lowest satellite named twice, whatever the spellings.
template <typename Items, typename TokenOf>
std::optional<id::GnssSatelliteId> repeated_satellite(const Items& items, TokenOf token_of) {
    std::vector<id::GnssSatelliteId> ids;
    ids.reserve(items.size());
    for (const auto& item : items) {
        if (const auto satellite = id::GnssSatelliteId::parse(token_of(item))) ids.push_back(*satellite);
    }
    return id::lowest_repeated(std::move(ids));
}

std::unexpected<DgnssError> given_twice(id::GnssSatelliteId satellite) {
    return std::unexpected(DgnssError(dgnss_error::DuplicateBaseObservation{satellite}));
}

// Every base observation in order: its pseudorange checked, its token
// parsed (an unparsable one passed over), its correction formed by
// `correct`, which returns nothing for a satellite it cannot evaluate.
template <typename Correct>
std::expected<void, DgnssError> correct_each(std::span<const CodeObservation> observations,
                                             PseudorangeCorrections& out, Correct&& correct) {
    const auto token_of = [](const CodeObservation& o) -> std::string_view { return o.satellite; };
    if (const auto twice = repeated_satellite(observations, token_of)) return given_twice(*twice);
    for (const CodeObservation& observation : observations) {
        const double p = observation.pseudorange_m;
        if (!std::isfinite(p)) return invalid("base_observation.pseudorange_m", kNotFinite);
        if (!(p > 0.0)) return invalid("base_observation.pseudorange_m", kNotPositive);
        const auto satellite = id::GnssSatelliteId::parse(observation.satellite);
        if (!satellite) continue;
        auto prc = correct(*satellite, p);
        if (!prc) return std::unexpected(std::move(prc.error()));
        if (*prc) out.insert_or_assign(observation.satellite, **prc);
    }
    return {};
}

// One parsed base satellite's correction; nothing when the source cannot
// evaluate it. A refused query passes the satellite over: the caller looks
// at the tracked refusal.
std::expected<std::optional<double>, DgnssError> exact_correction(const spp::source::Ut1Tracked& source,
                                                                  id::GnssSatelliteId satellite,
                                                                  const std::array<double, 3>& base,
                                                                  const ExactEpochQuery& rx, double pseudorange_m,
                                                                  spp::PseudorangeCode code) {
    using Skip = std::optional<double>;
    const auto q0 = rx.checked_sub_binary_seconds(pseudorange_m / spp::kSpeedOfLight);
    if (!q0) return invalid("transmit_time_j2000_s", kOutOfRange);
    const auto clock = source.try_transmit_epoch_clock_at_epoch_query(satellite, *q0, rx);
    if (!clock || !*clock) return Skip();
    if (!std::isfinite((*clock)->clock_s)) return invalid("transmit epoch clock_s", kNotFinite);
    const auto q_tx = q0->checked_sub_binary_seconds((*clock)->clock_s);
    if (!q_tx) return invalid("transmit_time_j2000_s", kOutOfRange);
    const auto state = source.try_position_clock_group_delay_selected_at_epoch_query(satellite, *q_tx, rx);
    if (!state || !*state) return Skip();
    const auto& s = **state;
    double clock_s = s.clock_s;
    if (!std::isfinite(clock_s)) return invalid("predicted.sat_clock_s", kNotFinite);
    const ClockRelativity relativity = source.clock_relativity_for_state_at_epoch_query(satellite, *q_tx,
                                                                                        s.position_ecef_m);
    if (relativity.kind == ClockRelativity::Kind::Unavailable) return Skip();
    if (relativity.kind == ClockRelativity::Kind::Term) {
        if (!std::isfinite(relativity.term_s)) return invalid("predicted.sat_clock_s", kNotFinite);
        clock_s += relativity.term_s;
        if (!std::isfinite(clock_s)) return invalid("predicted.sat_clock_s", kNotFinite);
    }
    // An ionosphere-free code has no single-frequency group delay to remove.
    if (s.group_delay_s && code == spp::PseudorangeCode::SingleFrequency) {
        if (!std::isfinite(*s.group_delay_s)) return invalid("single_frequency_group_delay_s", kNotFinite);
        clock_s -= *s.group_delay_s;
        if (!std::isfinite(clock_s)) return invalid("predicted.sat_clock_s", kNotFinite);
    }
    const auto& r = s.position_ecef_m;
    const double dx = r[0] - base[0];
    const double dy = r[1] - base[1];
    const double dz = r[2] - base[2];
    // The base turns with the Earth while the signal travels.
    const double range_m = std::sqrt(dx * dx + dy * dy + dz * dz) +
                           spp::kEarthRotationRate * (r[0] * base[1] - r[1] * base[0]) / spp::kSpeedOfLight;
    if (!std::isfinite(range_m)) return invalid("predicted.geometric_range_m", kNotFinite);
    const double modeled_m = range_m - spp::kSpeedOfLight * clock_s;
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
        case 2: return "ut1_outside_coverage";
        case 3: return "duplicate_base_observation";
        default: return "not_covered";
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
    if (const auto* repeated = get_if<dgnss_error::DuplicateBaseObservation>()) {
        return "base satellite " + repeated->satellite.token() + " observed more than once";
    }
    if (const auto* uncovered = get_if<dgnss_error::NotCovered>()) {
        return spp::coverage::not_covered_text(uncovered->ephemeris, uncovered->observations);
    }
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
    auto done = correct_each(base_observations, out.corrections, [&](id::GnssSatelliteId satellite, double p) {
        return floating_correction(tracked, satellite, base_position_m, t_rx_j2000_s, p);
    });
    if (!done) return std::unexpected(std::move(done.error()));
    if (tracked.refusal()) return std::unexpected(DgnssError(dgnss_error::Ut1OutsideCoverage{*tracked.refusal()}));
    const double epochs[] = {t_rx_j2000_s};
    if (auto in_span = covered(source.coverage_j2000_s(), epochs); !in_span) return std::unexpected(in_span.error());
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

PseudorangeCorrections without_common_clock(PseudorangeCorrections corrections) {
    if (corrections.empty()) return corrections;
    std::vector<double> values;
    values.reserve(corrections.size());
    for (const auto& [token, prc] : corrections) values.push_back(prc);
    const double median = *astro::math::robust::median_sorting_in_place(values);
    for (auto& [token, prc] : corrections) prc -= median;
    return corrections;
}

std::expected<AppliedCorrections, DgnssError> apply_corrections(std::span<const CodeObservation> rover_observations,
                                                                const PseudorangeCorrections& corrections) {
    // A bad value fails the call even when no rover satellite uses it.
    for (const auto& [token, prc] : corrections) {
        if (!std::isfinite(prc)) return invalid("pseudorange_correction_m", kNotFinite);
    }
    // The corrections are keyed as the base spelled its satellites, and a
    // rover may spell them otherwise ("G7" for "G07"): a rover token not
    // found as written takes the correction of the satellite it names, as
    // the base and the solver judge a satellite by what it names. Two keys
    // of one satellite would make that choice a guess between two codes.
    const auto key_of = [](const auto& entry) -> std::string_view { return entry.first; };
    if (const auto twice = repeated_satellite(corrections, key_of)) return given_twice(*twice);
    std::map<id::GnssSatelliteId, double> by_satellite;
    for (const auto& [token, prc] : corrections) {
        if (const auto satellite = id::GnssSatelliteId::parse(token)) by_satellite.emplace(*satellite, prc);
    }
    const auto correction_of = [&](std::string_view token) -> std::optional<double> {
        if (const auto found = corrections.find(token); found != corrections.end()) return found->second;
        const auto satellite = id::GnssSatelliteId::parse(token);
        if (!satellite) return std::nullopt;
        const auto found = by_satellite.find(*satellite);
        if (found == by_satellite.end()) return std::nullopt;
        return found->second;
    };
    // A rover satellite given twice is the rover solve's own refusal, met
    // here first so that the corrections alone refuse what the solve of
    // them would.
    const auto rover_token = [](const CodeObservation& o) -> std::string_view { return o.satellite; };
    if (const auto twice = repeated_satellite(rover_observations, rover_token)) {
        const spp::SppError refused(spp::spp_error::DuplicateObservation{*twice});
        return std::unexpected(DgnssError(dgnss_error::Spp{refused}));
    }
    AppliedCorrections out;
    out.corrected.reserve(rover_observations.size());
    for (const CodeObservation& observation : rover_observations) {
        const double p = observation.pseudorange_m;
        if (!std::isfinite(p)) return invalid("rover_observation.pseudorange_m", kNotFinite);
        if (!(p > 0.0)) return invalid("rover_observation.pseudorange_m", kNotPositive);
        const auto prc = correction_of(observation.satellite);
        if (!prc) {
            out.dropped.push_back(observation.satellite);
            continue;
        }
        const double corrected = p - *prc;
        if (!std::isfinite(corrected)) return invalid("corrected_pseudorange_m", kNotFinite);
        if (!(corrected > 0.0)) return invalid("corrected_pseudorange_m", kNotPositive);
        out.corrected.push_back(CodeObservation{observation.satellite, corrected});
    }
    return out;
}

namespace {

// The exact-epoch corrections of the rover solve: receive time checked
// before the base position, source errors pass the satellite over. The
// field names the receive time the caller gave.
std::expected<ValidatedCorrections, DgnssError> exact_corrections(const spp::source::EphemerisSource& source,
                                                                  const std::array<double, 3>& base,
                                                                  std::span<const CodeObservation> observations,
                                                                  double t_rx_j2000_s, std::string_view t_rx_field,
                                                                  spp::PseudorangeCode code) {
    if (!std::isfinite(t_rx_j2000_s)) return invalid(t_rx_field, kNotFinite);
    const auto rx = ExactEpoch::from_binary_j2000_seconds(t_rx_j2000_s);
    if (!rx) return invalid(t_rx_field, kOutOfRange);
    if (auto valid = validate_base_position(base); !valid) return std::unexpected(valid.error());
    const spp::source::Ut1Tracked tracked(source);
    ValidatedCorrections out;
    auto done = correct_each(observations, out.corrections, [&](id::GnssSatelliteId satellite, double p) {
        auto prc = exact_correction(tracked, satellite, base, *rx, p, code);
        // A refusal wins over everything met after it, so nothing after it
        // can change the outcome.
        if (const auto refused = tracked.refusal()) {
            return decltype(prc)(std::unexpected(DgnssError(dgnss_error::Ut1OutsideCoverage{*refused})));
        }
        return prc;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    out.ut1_degraded = tracked.degradation();
    return out;
}

}  // namespace

std::expected<PositionSolution, DgnssError> solve_position(const spp::source::EphemerisSource& source,
                                                           const std::array<double, 3>& base_position_m,
                                                           std::span<const CodeObservation> base_observations,
                                                           std::span<const CodeObservation> rover_observations,
                                                           spp::SolveInputs inputs, bool with_geodetic,
                                                           std::optional<double> base_t_rx_j2000_s) {
    // Two receivers tag their epochs apart by up to milliseconds; a base
    // modelled at the rover's tag is off by each satellite's range rate
    // times the gap, so the base's own tag is used when it is known.
    auto base = exact_corrections(source, base_position_m, base_observations,
                                  base_t_rx_j2000_s.value_or(inputs.t_rx_j2000_s),
                                  base_t_rx_j2000_s ? "base_t_rx_j2000_s" : "t_rx_j2000_s", inputs.pseudorange_code);
    if (!base) return std::unexpected(std::move(base.error()));
    auto applied = apply_corrections(rover_observations, base->corrections);
    if (!applied) return std::unexpected(std::move(applied.error()));
    const double epochs[] = {base_t_rx_j2000_s.value_or(inputs.t_rx_j2000_s), inputs.t_rx_j2000_s};
    if (auto in_span = covered(source.coverage_j2000_s(), epochs); !in_span) return std::unexpected(in_span.error());

    inputs.observations.clear();
    inputs.observations.reserve(applied->corrected.size());
    for (const CodeObservation& o : applied->corrected) {
        if (const auto satellite = id::GnssSatelliteId::parse(o.satellite)) {
            inputs.observations.push_back(spp::Observation{*satellite, o.pseudorange_m});
        }
    }
    inputs.corrections = spp::Corrections{false, false};
    // Transmit epochs are those of the rover's actual signals, so they are
    // placed from the raw pseudoranges; the later of a repeated one wins.
    spp::PlacementMap transmit;
    for (const CodeObservation& o : rover_observations) {
        if (const auto satellite = id::GnssSatelliteId::parse(o.satellite)) {
            transmit.insert_or_assign(*satellite, o.pseudorange_m);
        }
    }
    auto solved = spp::solve_placed(source, inputs, transmit, with_geodetic);
    if (!solved) return std::unexpected(DgnssError(dgnss_error::Spp{std::move(solved.error())}));

    PositionSolution out;
    out.solution = std::move(*solved);
    for (auto& row : out.solution.position_covariance_ecef_m2) {
        for (double& v : row) v *= 2.0;
    }
    for (auto& row : out.solution.position_covariance_enu_m2) {
        for (double& v : row) v *= 2.0;
    }
    if (!out.solution.ut1_degraded) out.solution.ut1_degraded = base->ut1_degraded;
    out.dropped_sats = std::move(applied->dropped);
    const auto& p = out.solution.position_m;
    out.baseline_vector_m = {p[0] - base_position_m[0], p[1] - base_position_m[1], p[2] - base_position_m[2]};
    const auto& b = out.baseline_vector_m;
    out.baseline_m = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    return out;
}

}  // namespace veldrian_core::dgnss
