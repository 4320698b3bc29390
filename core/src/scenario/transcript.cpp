#include "scenario/transcript.hpp"

#include <bit>
#include <cstdio>

#include "hash/fnv1a.hpp"

namespace veldrian_core::scenario {

namespace {

using spp::source::ExactEpoch;
using spp::source::ExactEpochQuery;
namespace oe = observables::observables_error;

// Eight capitals read big-endian.
constexpr std::uint64_t kEphemeris = 0x455048454d455249ULL;        // EPHEMERI
constexpr std::uint64_t kGroupDelay = 0x47524f5550444c59ULL;       // GROUPDLY
constexpr std::uint64_t kTransmitClock = 0x5458434c4f434b53ULL;    // TXCLOCKS
constexpr std::uint64_t kRelativity = 0x52454c4154495654ULL;       // RELATIVT
constexpr std::uint64_t kRelativityState = 0x52454c4154495653ULL;  // RELATIVS
constexpr std::uint64_t kVariance = 0x4550485641524941ULL;         // EPHVARIA
constexpr std::uint64_t kSelectedState = 0x53454c5354415445ULL;    // SELSTATE
constexpr std::uint64_t kObserver = 0x4f42534552564552ULL;         // OBSERVER
constexpr std::uint64_t kVelocity = 0x56454c4f43495459ULL;         // VELOCITY
constexpr std::uint64_t kSelectedVelocity = 0x53454c56454c4f43ULL; // SELVELOC

constexpr std::uint64_t kAbsentClockBits = 0x7ff8000000000000ULL;

std::uint64_t satellite_word(GnssSatelliteId satellite) {
    const auto letter = static_cast<std::uint64_t>(static_cast<unsigned char>(id::system_letter(satellite.system)));
    return (letter << 8) | satellite.prn;
}

}  // namespace

std::string fingerprint_label(std::uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return std::string("veldrian-fnv64:") + digits;
}

std::expected<void, ScenarioError> validate_identity(const char* field, const ScenarioExternalProduct& declared,
                                                     const ScenarioExternalProduct& supplied) {
    if (declared == supplied) return {};
    return std::unexpected(ScenarioError{scenario_error::IdentityMismatch{field, declared.label(), supplied.label()}});
}

std::expected<std::string, ScenarioError> ionex_content_fingerprint(const ionex::grid::Ionex& ionex) {
    auto text = ionex.to_ionex_string();
    if (!text) return std::unexpected(ScenarioError{scenario_error::IonosphereEvaluation{text.error().display()}});
    std::uint64_t h = hash::kFnv1a64OffsetBasis;
    h = (h ^ static_cast<std::uint64_t>(text->size())) * hash::kFnv1a64Prime;
    for (const char c : *text) h = (h ^ static_cast<unsigned char>(c)) * hash::kFnv1a64Prime;
    return fingerprint_label(h);
}

std::uint64_t velocity_failure_code(const observables::ObservablesError& error) {
    // invalid input 0, no ephemeris 1; the carried core errors: ephemeris 2,
    // media 3.
    return static_cast<std::uint64_t>(error.value.index());
}

void SourceTranscript::fold(std::uint64_t word) const noexcept {
    value_ = (value_ ^ word) * hash::kFnv1a64Prime;
}

void SourceTranscript::fold_f(double value) const noexcept { fold(std::bit_cast<std::uint64_t>(value)); }

void SourceTranscript::fold_query(const ExactEpochQuery& query) const {
    for (const std::uint64_t word : query.exact_hash_words()) fold(word);
}

void SourceTranscript::head(std::uint64_t tag, GnssSatelliteId satellite) const {
    fold(tag);
    fold(satellite_word(satellite));
}

void SourceTranscript::two_epochs(std::uint64_t tag, GnssSatelliteId satellite, Epoch first, Epoch second) const {
    head(tag, satellite);
    if (first.query) {
        fold_f(first.query->j2000_seconds());
        fold(1);
        fold_query(*first.query);
    } else {
        fold_f(first.seconds);
        fold(0);
    }
    if (second.query) {
        fold(1);
        fold_query(*second.query);
    } else {
        fold(0);
        fold_f(second.seconds);
    }
}

void SourceTranscript::answer(std::initializer_list<double> values, std::optional<double> extra) const {
    fold(1);
    for (const double v : values) fold_f(v);
    if (extra) {
        fold(1);
        fold_f(*extra);
    } else {
        fold(0);
    }
}

void SourceTranscript::ephemeris_record(GnssSatelliteId satellite, double t,
                                        const std::optional<std::array<double, 4>>& state) const {
    head(kEphemeris, satellite);
    fold_f(t);
    if (!state) {
        fold(0);
        return;
    }
    fold(1);
    for (const double v : *state) fold_f(v);
}

void SourceTranscript::group_delay_record(GnssSatelliteId satellite, double t,
                                          const std::optional<double>& delay) const {
    head(kGroupDelay, satellite);
    fold_f(t);
    if (!delay) {
        fold(0);
        return;
    }
    fold(1);
    fold_f(*delay);
}

void SourceTranscript::relativity_answer(const sp3::interp::ClockRelativity& relativity) const {
    using Kind = sp3::interp::ClockRelativity::Kind;
    switch (relativity.kind) {
        case Kind::NotApplicable: fold(0); return;
        case Kind::Term:
            fold(1);
            fold_f(relativity.term_s);
            return;
        case Kind::Unavailable: fold(2); return;
    }
}

void SourceTranscript::observer_record(GnssSatelliteId satellite, double t,
                                       const observables::ObservableState* state) const {
    head(kObserver, satellite);
    fold_f(t);
    if (!state) {
        fold(0);
        return;
    }
    fold(1);
    for (const double v : state->position_ecef_m) fold_f(v);
    if (state->clock_s) {
        fold(1);
        fold_f(*state->clock_s);
    } else {
        fold(0);
    }
}

void SourceTranscript::selected_state(GnssSatelliteId satellite, Epoch first, Epoch second,
                                      const spp::source::PositionClockOutcome& outcome) const {
    two_epochs(kSelectedState, satellite, first, second);
    if (!outcome || !*outcome) {
        fold(0);
        return;
    }
    const auto& s = **outcome;
    answer({s.position_ecef_m[0], s.position_ecef_m[1], s.position_ecef_m[2], s.clock_s}, s.group_delay_s);
}

void SourceTranscript::transmit_clock(GnssSatelliteId satellite, Epoch first, Epoch second,
                                      const spp::source::TransmitClockOutcome& outcome) const {
    two_epochs(kTransmitClock, satellite, first, second);
    if (!outcome || !*outcome) {
        fold(0);
        return;
    }
    answer({(*outcome)->clock_s}, std::nullopt);
}

// ------------------------------------------------------------------ positioning interface

std::optional<spp::source::PositionClock> SourceTranscript::position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                     double t) const {
    auto out = positioning_.position_clock_at_j2000_s(satellite, t);
    std::optional<std::array<double, 4>> state;
    if (out) state = {{out->position_ecef_m[0], out->position_ecef_m[1], out->position_ecef_m[2], out->clock_s}};
    ephemeris_record(satellite, t, state);
    return out;
}

spp::source::PositionClockOutcome SourceTranscript::try_position_clock_group_delay_selected_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
    if (const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s)) {
        return try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch.query(), *select);
    }
    auto out = positioning_.try_position_clock_group_delay_selected_at_exact_epoch(satellite, epoch, select_j2000_s);
    const ExactEpochQuery first = epoch.query();
    selected_state(satellite, Epoch{0.0, &first}, Epoch{select_j2000_s, nullptr}, out);
    return out;
}

spp::source::TransmitClockOutcome SourceTranscript::try_transmit_epoch_clock_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
    auto out = positioning_.try_transmit_epoch_clock_at_exact_epoch(satellite, epoch, select_j2000_s);
    const ExactEpochQuery first = epoch.query();
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    transmit_clock(satellite, Epoch{0.0, &first}, select ? Epoch{0.0, &*select} : Epoch{select_j2000_s, nullptr}, out);
    return out;
}

spp::source::PositionClockOutcome SourceTranscript::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const {
    auto out = positioning_.try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, selection_epoch);
    selected_state(satellite, Epoch{0.0, &epoch}, Epoch{0.0, &selection_epoch}, out);
    return out;
}

spp::source::TransmitClockOutcome SourceTranscript::try_transmit_epoch_clock_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const {
    auto out = positioning_.try_transmit_epoch_clock_at_epoch_query(satellite, epoch, selection_epoch);
    transmit_clock(satellite, Epoch{0.0, &epoch}, Epoch{0.0, &selection_epoch}, out);
    return out;
}

std::optional<double> SourceTranscript::single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const {
    auto out = positioning_.single_frequency_group_delay_s(satellite, t);
    group_delay_record(satellite, t, out);
    return out;
}

sp3::interp::ClockRelativity SourceTranscript::clock_relativity_s(GnssSatelliteId satellite, double t) const {
    const auto out = positioning_.clock_relativity_s(satellite, t);
    head(kRelativity, satellite);
    fold_f(t);
    relativity_answer(out);
    return out;
}

sp3::interp::ClockRelativity SourceTranscript::clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                                            const std::array<double, 3>& p) const {
    const auto out = positioning_.clock_relativity_for_state_s(satellite, t, p);
    head(kRelativityState, satellite);
    fold_f(t);
    for (const double v : p) fold_f(v);
    relativity_answer(out);
    return out;
}

sp3::interp::ClockRelativity SourceTranscript::clock_relativity_for_state_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const std::array<double, 3>& p) const {
    const auto out = positioning_.clock_relativity_for_state_at_epoch_query(satellite, epoch, p);
    head(kRelativityState, satellite);
    fold_f(epoch.j2000_seconds());
    fold_query(epoch);
    for (const double v : p) fold_f(v);
    relativity_answer(out);
    return out;
}

std::optional<spp::source::PositionClockGroupDelay> SourceTranscript::position_clock_group_delay_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    auto out = positioning_.position_clock_group_delay_at_j2000_s(satellite, t);
    std::optional<std::array<double, 4>> state;
    if (out) state = {{out->position_ecef_m[0], out->position_ecef_m[1], out->position_ecef_m[2], out->clock_s}};
    ephemeris_record(satellite, t, state);
    if (out) group_delay_record(satellite, t, out->group_delay_s);
    return out;
}

spp::source::PositionClockOutcome SourceTranscript::try_position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                 double t) const {
    auto out = positioning_.try_position_clock_at_j2000_s(satellite, t);
    std::optional<std::array<double, 4>> state;
    if (out && *out) {
        const auto& s = **out;
        state = {{s.position_ecef_m[0], s.position_ecef_m[1], s.position_ecef_m[2], s.clock_s}};
    }
    ephemeris_record(satellite, t, state);
    return out;
}

spp::source::PositionClockOutcome SourceTranscript::try_position_clock_group_delay_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    auto out = positioning_.try_position_clock_group_delay_at_j2000_s(satellite, t);
    std::optional<std::array<double, 4>> state;
    if (out && *out) {
        const auto& s = **out;
        state = {{s.position_ecef_m[0], s.position_ecef_m[1], s.position_ecef_m[2], s.clock_s}};
    }
    ephemeris_record(satellite, t, state);
    if (state) group_delay_record(satellite, t, (*out)->group_delay_s);
    return out;
}

spp::source::PositionClockOutcome SourceTranscript::try_position_clock_group_delay_selected_at_j2000_s(
    GnssSatelliteId satellite, double t, double select) const {
    auto out = positioning_.try_position_clock_group_delay_selected_at_j2000_s(satellite, t, select);
    selected_state(satellite, Epoch{t, nullptr}, Epoch{select, nullptr}, out);
    return out;
}

spp::source::TransmitClockOutcome SourceTranscript::try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                              double select) const {
    auto out = positioning_.try_transmit_epoch_clock_s(satellite, t, select);
    transmit_clock(satellite, Epoch{t, nullptr}, Epoch{select, nullptr}, out);
    return out;
}

double SourceTranscript::ephemeris_variance_m2(GnssSatelliteId satellite, double t) const {
    const double out = positioning_.ephemeris_variance_m2(satellite, t);
    two_epochs(kVariance, satellite, Epoch{t, nullptr}, Epoch{t, nullptr});
    answer({out}, std::nullopt);
    return out;
}

double SourceTranscript::ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                                           const ExactEpochQuery& selection) const {
    const double out = positioning_.ephemeris_variance_at_epoch_query(satellite, epoch, selection);
    two_epochs(kVariance, satellite, Epoch{0.0, &epoch}, Epoch{0.0, &selection});
    answer({out}, std::nullopt);
    return out;
}

// ------------------------------------------------------------------ observable interface

observables::ObservableStateResult SourceTranscript::observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                                double t) const {
    auto out = observable_.observable_state_at_j2000_s(satellite, t);
    observer_record(satellite, t, out ? &*out : nullptr);
    return out;
}

std::expected<observables::ObservableStateRemark, observables::ObservablesError>
SourceTranscript::try_observable_state_at_j2000_s(GnssSatelliteId satellite, double t) const {
    auto out = observable_.try_observable_state_at_j2000_s(satellite, t);
    observer_record(satellite, t, out ? &out->state : nullptr);
    return out;
}

std::expected<observables::ObservableStateGroupDelay, observables::ObservablesError>
SourceTranscript::observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
    auto out = observable_.observable_state_group_delay_at_j2000_s(satellite, t);
    observer_record(satellite, t, out ? &out->state : nullptr);
    if (out) group_delay_record(satellite, t, out->group_delay_s);
    return out;
}

std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
SourceTranscript::try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
    auto out = observable_.try_observable_state_group_delay_at_j2000_s(satellite, t);
    observer_record(satellite, t, out ? &out->state : nullptr);
    if (out) group_delay_record(satellite, t, out->group_delay_s);
    return out;
}

std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
SourceTranscript::try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                       double selection_j2000_s) const {
    auto out = observable_.try_observable_state_group_delay_selected_at_j2000_s(satellite, t, selection_j2000_s);
    two_epochs(kSelectedState, satellite, Epoch{t, nullptr}, Epoch{selection_j2000_s, nullptr});
    if (!out) {
        fold(0);
    } else {
        const auto& s = out->state;
        fold(1);
        for (const double v : s.position_ecef_m) fold_f(v);
        if (s.clock_s) {
            fold_f(*s.clock_s);
        } else {
            fold(kAbsentClockBits);
        }
        if (out->group_delay_s) {
            fold(1);
            fold_f(*out->group_delay_s);
        } else {
            fold(0);
        }
    }
    return out;
}

observables::VelocityResult SourceTranscript::velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                           double selection_j2000_s) const {
    auto out = observable_.velocity_selected_at_j2000_s(satellite, t, selection_j2000_s);
    if (out && !*out) return out;  // not supported: nothing to record
    two_epochs(kSelectedVelocity, satellite, Epoch{t, nullptr}, Epoch{selection_j2000_s, nullptr});
    if (!out) {
        fold(0);
    } else {
        answer({(**out)[0], (**out)[1], (**out)[2]}, std::nullopt);
    }
    return out;
}

std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
SourceTranscript::try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                        double selection_j2000_s) const {
    auto out = observable_.try_observable_transmit_epoch_clock_s(satellite, t, selection_j2000_s);
    two_epochs(kTransmitClock, satellite, Epoch{t, nullptr}, Epoch{selection_j2000_s, nullptr});
    if (out && out->clock_s) {
        answer({*out->clock_s}, std::nullopt);
    } else {
        fold(0);
    }
    return out;
}

observables::VelocityResult SourceTranscript::velocity_at_j2000_s(GnssSatelliteId satellite, double t) const {
    auto out = observable_.velocity_at_j2000_s(satellite, t);
    if (out && !*out) return out;  // not supported: nothing to record
    head(kVelocity, satellite);
    fold_f(t);
    if (out) {
        fold(1);
        for (const double v : **out) fold_f(v);
    } else {
        fold(0);
        fold(velocity_failure_code(out.error()) + 1);
    }
    return out;
}

}  // namespace veldrian_core::scenario
