/*
 * Computes satellite position, clock, velocity and variance from a broadcast source with one GEO's
 * SBAS corrections applied. The two corrected-state functions do the central work, one for epochs
 * in J2000 seconds and one for epoch queries; they check availability, then freshness, then choose
 * between GEO navigation, corrected broadcast and plain broadcast. Velocity and variance first ask
 * for that state and then repeat its choice, so a change to the conditions in one place has to be
 * made in the others. The remaining methods repackage the result for the two interfaces: a missing
 * satellite is an empty value in one and a NoEphemeris error in the other. The evaluation time
 * drives freshness and the correction terms, while the selection time is only handed on to the
 * broadcast source.
 */
#include "sbas/source/corrected.hpp"

#include <cmath>

namespace veldrian_core::sbas::source {
namespace {

constexpr double kSpeedOfLight_m_s = 299792458.0;
constexpr double kGeoVelocityStep_s = 0.001;
constexpr double kUraSigma_m[15] = {2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                    96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};
constexpr double kUraBeyondTable_m2 = 37748736.0;

using spp::source::PositionClockOutcome;
using spp::source::PositionClockResult;
using spp::source::TransmitClockOutcome;
using spp::source::TransmitEpochClock;

observables::ObservablesError no_ephemeris() { return {observables::observables_error::NoEphemeris{}}; }

std::unexpected<error::Error> epoch_out_of_range() { return std::unexpected(error::Error(error::EpochOutOfRange{})); }

// Second-order motion from the reference state, with dt in seconds and of either sign. On one
// axis, a velocity of 2 m/s and an acceleration of 0.01 m/s² over 10 s add 20 + 0.5 = 20.5 m.
std::array<double, 3> geo_position(const store::SbasGeoState& s, double dt) {
    std::array<double, 3> p{};
    for (std::size_t k = 0; k < 3; ++k) {
        p[k] = s.position_ecef_m[k] + s.velocity_ecef_m_s[k] * dt + 0.5 * s.acceleration_ecef_m_s2[k] * dt * dt;
    }
    return p;
}

// Range correction carried forward by its rate, then turned from metres into seconds of clock.
// With prc 3 m, rrc 0.01 m/s and 10 s elapsed, 3.1 m gives about 1.034e-8 s, which callers add to
// the satellite clock.
double fast_term_s(const store::SbasFastCorrection& f, double since_t_of) {
    return (f.prc_m + f.rrc_m_s * since_t_of) / kSpeedOfLight_m_s;
}

// The outcome has two layers: an error outside and an optional inside. A missing state becomes a
// successful outcome holding an empty optional, so callers must test both layers before reading a
// value.
PositionClockOutcome outcome_of(const std::optional<PositionClockGroupDelay>& s) {
    if (!s) return std::optional<PositionClockResult>();
    return std::optional<PositionClockResult>(PositionClockResult{s->position_ecef_m, s->clock_s, s->group_delay_s, {}});
}

// Folds both layers into one: a broadcast error and an empty broadcast answer come back alike as
// no state, and the error's details are dropped here.
std::optional<PositionClockGroupDelay> state_of(const PositionClockOutcome& outcome) {
    if (!outcome || !*outcome) return std::nullopt;
    const auto& r = **outcome;
    return PositionClockGroupDelay{r.position_ecef_m, r.clock_s, r.group_delay_s};
}

}  // namespace

const char* solve_mode_label(SbasSolveMode mode) {
    return mode == SbasSolveMode::MixedAugmentation ? "mixed_augmentation" : "sbas_only";
}

double geo_ura_variance_m2(std::uint8_t ura) {
    // Keeps the index inside the 15-entry table. Index 14 already holds 6144 m, so it yields the
    // same variance as the indices above it; index 2 gives 4.85² = 23.5225 m².
    if (ura >= 15) return kUraBeyondTable_m2;
    return kUraSigma_m[ura] * kUraSigma_m[ura];
}

// Age counts in both directions and the limit is inclusive, so a stamp later than t by up to the
// maximum age also passes. A NaN time fails the comparison and counts as stale.
bool SbasCorrectedEphemeris::fresh(double stamp, double t) const {
    return std::abs(t - stamp) <= store_.max_age_s();
}

bool SbasCorrectedEphemeris::unavailable_at(const store::GeoPartition* p, GnssSatelliteId satellite,
                                            double t) const {
    // Without a partition nothing is withheld here; the later lookups decide whether a state
    // exists.
    if (p == nullptr) return false;
    // A do-not-use period blocks the whole GEO partition, not just one satellite, and includes its
    // last instant: with an end of 1000, t = 1000 is blocked and t = 1000.5 is not.
    if (p->do_not_use_until_j2000_s && t <= *p->do_not_use_until_j2000_s) return true;
    return p->unusable.contains(satellite);
}

bool SbasCorrectedEphemeris::unavailable_at_epoch_query(const store::GeoPartition* p, GnssSatelliteId satellite,
                                                        const ExactEpochQuery& epoch) const {
    // Mirrors the test in seconds, but leaves the do-not-use comparison to the store so that the
    // query is not reduced to a double here.
    if (p == nullptr) return false;
    if (store_.is_disabled_at_epoch_query(geo_, epoch)) return true;
    return p->unusable.contains(satellite);
}

// Gives the long-term correction only for GPS satellites and only while its at_j2000_s stamp is
// fresh. The correction's own t0 plays no part in the age; it serves later as the origin of the
// rate terms. The pointer refers to the store's entry.
const store::Timed<store::SbasLongTermCorrection>* SbasCorrectedEphemeris::fresh_long_term(
    GnssSatelliteId satellite, double t) const {
    if (satellite.system != id::GnssSystem::Gps) return nullptr;
    const auto* lt = store_.long_term(geo_, satellite);
    return lt != nullptr && fresh(lt->at_j2000_s, t) ? lt : nullptr;
}

const store::Timed<store::SbasLongTermCorrection>* SbasCorrectedEphemeris::fresh_long_term_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch) const {
    if (satellite.system != id::GnssSystem::Gps) return nullptr;
    const auto* lt = store_.long_term(geo_, satellite);
    return lt != nullptr && store::fresh_at_epoch_query(epoch, store_.max_age_s(), lt->at_j2000_s) ? lt : nullptr;
}

// Null covers both a GEO without a navigation message and one whose message has aged out. Callers
// treat the two alike.
const store::Timed<store::SbasGeoState>* SbasCorrectedEphemeris::fresh_geo_nav(double t) const {
    const auto* nav = store_.geo_nav(geo_);
    return nav != nullptr && fresh(nav->at_j2000_s, t) ? nav : nullptr;
}

const store::Timed<store::SbasGeoState>* SbasCorrectedEphemeris::fresh_geo_nav_at_epoch_query(
    const ExactEpochQuery& epoch) const {
    const auto* nav = store_.geo_nav(geo_);
    return nav != nullptr && store::fresh_at_epoch_query(epoch, store_.max_age_s(), nav->at_j2000_s) ? nav : nullptr;
}

// Three routes after the availability check. The GEO is computed from its navigation message; a
// satellite with both fresh corrections gets the named broadcast record plus the correction terms;
// any other satellite gets its plain broadcast state, and only in MixedAugmentation.
std::optional<PositionClockGroupDelay> SbasCorrectedEphemeris::corrected_state_with_group_delay_selected(
    GnssSatelliteId satellite, double t, double t_select) const {
    const auto* p = partition();
    if (unavailable_at(p, satellite, t)) return std::nullopt;
    if (satellite == geo_) {
        const auto* nav = fresh_geo_nav(t);
        if (nav == nullptr) return std::nullopt;
        const auto& s = nav->value;
        const double dt = t - s.t0_j2000_s;
        // The GEO state carries no group delay. Position and clock are both propagated from the
        // same t0, so dt must be taken from the navigation message and not from its reception
        // stamp.
        PositionClockGroupDelay out{geo_position(s, dt), s.clock_offset_s + s.clock_drift_s_s * dt, std::nullopt};
        if (const auto* f = store_.fresh_fast(geo_, geo_, t)) {
            out.clock_s += fast_term_s(f->value, t - f->value.t_of_j2000_s);
            return out;
        }
        // Reached only without a fresh fast correction. SbasOnly then refuses the GEO, while the
        // mixed mode accepts the navigation state as it is.
        if (mode_ == SbasSolveMode::SbasOnly) return std::nullopt;
        return out;
    }
    const auto* f = store_.fresh_fast(geo_, satellite, t);
    const auto* lt = fresh_long_term(satellite, t);
    // The corrections are applied as a pair. With just one of them fresh, neither is used and the
    // satellite is treated as uncorrected.
    if (f != nullptr && lt != nullptr) {
        const auto b = broadcast_.state_group_delay_by_iode_selected_at(satellite, lt->value.iode, t, t_select);
        // The deltas belong to the record with this IODE. If the broadcast source does not have
        // it, the answer is empty in both modes, with no fall back to another record.
        if (!b) return std::nullopt;
        const auto& c = lt->value;
        const double dt = t - c.t0_j2000_s;
        PositionClockGroupDelay out{b->position_ecef_m, b->clock_s, b->group_delay_s};
        for (std::size_t k = 0; k < 3; ++k) {
            // The offset grows at its rate from the correction's t0: a delta of 1.5 m with 0.01
            // m/s after 30 s moves the axis by 1.8 m.
            out.position_ecef_m[k] = b->position_ecef_m[k] + c.delta_ecef_m[k] + c.delta_ecef_rate_m_s[k] * dt;
        }
        // Two time origins meet here: the long-term clock terms run from t0, the fast term from
        // its own t_of. They must not share one dt.
        out.clock_s = b->clock_s + c.delta_af0_s + c.delta_af1_s_s * dt +
                      fast_term_s(f->value, t - f->value.t_of_j2000_s);
        return out;
    }
    if (mode_ == SbasSolveMode::SbasOnly) return std::nullopt;
    // Uncorrected broadcast for the mixed mode; a broadcast error ends up as an empty state.
    return state_of(broadcast_.try_position_clock_group_delay_selected_at_j2000_s(satellite, t, t_select));
}

std::optional<double> SbasCorrectedEphemeris::fast_clock_delta_at_epoch_query(GnssSatelliteId satellite,
                                                                              const ExactEpochQuery& epoch) const {
    const auto* f = store_.fast(geo_, satellite);
    // Freshness is measured from t_of, the same origin the rate term uses.
    if (f == nullptr || !store::fresh_at_epoch_query(epoch, store_.max_age_s(), f->value.t_of_j2000_s)) {
        return std::nullopt;
    }
    // The origin is converted to an exact epoch so that the elapsed time is formed between epochs
    // and not between two large doubles. A stamp that cannot be converted gives no delta.
    const auto t_of = ExactEpoch::from_binary_j2000_seconds(f->value.t_of_j2000_s);
    if (!t_of) return std::nullopt;
    return fast_term_s(f->value, epoch.seconds_since_query(*t_of));
}

// Follows the same routes as the version in seconds, with freshness and elapsed times taken from
// the epoch query. Keep the two in step, or the answer will depend on which interface a caller
// uses.
std::optional<PositionClockGroupDelay> SbasCorrectedEphemeris::corrected_state_with_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const {
    const auto* p = partition();
    if (unavailable_at_epoch_query(p, satellite, epoch)) return std::nullopt;
    if (satellite == geo_) {
        const auto* nav = fresh_geo_nav_at_epoch_query(epoch);
        if (nav == nullptr) return std::nullopt;
        // This state is already evaluated at the query, clock included, so only the fast term is
        // left to add.
        const auto s = nav->value.state_at_epoch_query(epoch);
        if (!s) return std::nullopt;
        PositionClockGroupDelay out{s->position_ecef_m, s->clock_offset_s, std::nullopt};
        if (const auto delta = fast_clock_delta_at_epoch_query(geo_, epoch)) {
            out.clock_s += *delta;
            return out;
        }
        if (mode_ == SbasSolveMode::SbasOnly) return std::nullopt;
        return out;
    }
    const auto* f = store_.fast(geo_, satellite);
    // Freshness is settled apart from the delta on purpose of the outcome: a fresh correction
    // whose delta cannot be formed ends in an empty answer below, whereas a stale one may still
    // fall back to plain broadcast.
    const bool fast_fresh =
        f != nullptr && store::fresh_at_epoch_query(epoch, store_.max_age_s(), f->value.t_of_j2000_s);
    const auto* lt = fresh_long_term_at_epoch_query(satellite, epoch);
    if (fast_fresh && lt != nullptr) {
        const auto b =
            broadcast_.state_group_delay_by_iode_selected_at_epoch_query(satellite, lt->value.iode, epoch, selection);
        if (!b) return std::nullopt;
        const auto t0 = ExactEpoch::from_binary_j2000_seconds(lt->value.t0_j2000_s);
        if (!t0) return std::nullopt;
        const auto delta = fast_clock_delta_at_epoch_query(satellite, epoch);
        if (!delta) return std::nullopt;
        const auto& c = lt->value;
        // Elapsed time for the long-term rates only; the fast term in delta has already used its
        // own origin.
        const double dt = epoch.seconds_since_query(*t0);
        PositionClockGroupDelay out{b->position_ecef_m, b->clock_s, b->group_delay_s};
        for (std::size_t k = 0; k < 3; ++k) {
            out.position_ecef_m[k] = b->position_ecef_m[k] + c.delta_ecef_m[k] + c.delta_ecef_rate_m_s[k] * dt;
        }
        out.clock_s = b->clock_s + c.delta_af0_s + c.delta_af1_s_s * dt + *delta;
        return out;
    }
    if (mode_ == SbasSolveMode::SbasOnly) return std::nullopt;
    return state_of(broadcast_.try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, selection));
}

// Offers a velocity only where the corrected state exists at the same times. An unavailable
// satellite gives NoEphemeris, but an empty velocity from the broadcast source is passed on as it
// comes.
observables::VelocityResult SbasCorrectedEphemeris::corrected_velocity(GnssSatelliteId satellite, double t,
                                                                       double t_select) const {
    if (unavailable_at(partition(), satellite, t)) return std::unexpected(no_ephemeris());
    if (satellite == geo_) {
        const auto* nav = fresh_geo_nav(t);
        if (nav == nullptr || !corrected_state_with_group_delay_selected(satellite, t, t_select)) {
            return std::unexpected(no_ephemeris());
        }
        const double dt = t - nav->value.t0_j2000_s;
        const auto p0 = geo_position(nav->value, dt);
        // Forward difference over 1 ms. For the quadratic motion this equals velocity +
        // acceleration * (dt + 0.0005), half a step ahead of the exact derivative.
        const auto p1 = geo_position(nav->value, dt + kGeoVelocityStep_s);
        std::array<double, 3> v{};
        for (std::size_t k = 0; k < 3; ++k) v[k] = (p1[k] - p0[k]) / kGeoVelocityStep_s;
        return std::optional<std::array<double, 3>>(v);
    }
    if (!corrected_state_with_group_delay_selected(satellite, t, t_select)) return std::unexpected(no_ephemeris());
    const auto* lt = fresh_long_term(satellite, t);
    // The same pair of conditions as in the state, so that position and velocity come from the
    // same broadcast record.
    if (store_.fresh_fast(geo_, satellite, t) != nullptr && lt != nullptr) {
        return broadcast_.velocity_by_iode_selected_at(satellite, lt->value.iode, t, t_select);
    }
    return broadcast_.broadcast_velocity_selected_at(satellite, t, t_select);
}

// Follows the source of the state: the fast correction's variance where corrections were applied,
// the URA for a GEO without one, and the broadcast variance otherwise. Zero is also the answer
// when there is no state, so the value has meaning only beside a state that exists.
double SbasCorrectedEphemeris::state_variance_m2(GnssSatelliteId satellite, double t, double t_select) const {
    if (!corrected_state_with_group_delay_selected(satellite, t, t_select)) return 0.0;
    const auto v = store_.fast_correction_variance_m2(geo_, satellite, t);
    if (satellite == geo_) {
        if (v) return *v;
        // A GEO state requires a fresh navigation message, so its URA is at hand whenever the fast
        // variance is not.
        if (const auto* nav = fresh_geo_nav(t)) return geo_ura_variance_m2(nav->value.ura);
        return 0.0;
    }
    // The fast variance alone is not enough: without a fresh long-term correction the state was
    // plain broadcast, and its variance has to match.
    if (v && fresh_long_term(satellite, t) != nullptr) return *v;
    return broadcast_.ephemeris_variance_m2(satellite, t);
}

double SbasCorrectedEphemeris::state_variance_at_epoch_query(GnssSatelliteId satellite,
                                                             const ExactEpochQuery& epoch,
                                                             const ExactEpochQuery& selection) const {
    if (!corrected_state_with_group_delay_selected_at_epoch_query(satellite, epoch, selection)) return 0.0;
    const auto v = store_.fast_correction_variance_at_epoch_query(geo_, satellite, epoch);
    if (satellite == geo_) {
        if (v) return *v;
        if (const auto* nav = fresh_geo_nav_at_epoch_query(epoch)) return geo_ura_variance_m2(nav->value.ura);
        return 0.0;
    }
    if (v && fresh_long_term_at_epoch_query(satellite, epoch) != nullptr) return *v;
    return broadcast_.ephemeris_variance_at_epoch_query(satellite, epoch, selection);
}

// ------------------------------------------------------------ EphemerisSource

std::optional<PositionClock> SbasCorrectedEphemeris::position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                               double t) const {
    // Passing t twice makes the evaluation time also select the broadcast record.
    const auto s = corrected_state_with_group_delay_selected(satellite, t, t);
    if (!s) return std::nullopt;
    return PositionClock{s->position_ecef_m, s->clock_s};
}

spp::source::PositionClockOutcome SbasCorrectedEphemeris::try_position_clock_group_delay_selected_at_j2000_s(
    GnssSatelliteId satellite, double t, double t_select) const {
    return outcome_of(corrected_state_with_group_delay_selected(satellite, t, t_select));
}

spp::source::PositionClockOutcome SbasCorrectedEphemeris::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const {
    return outcome_of(corrected_state_with_group_delay_selected_at_epoch_query(satellite, epoch, selection));
}

spp::source::PositionClockOutcome SbasCorrectedEphemeris::try_position_clock_group_delay_selected_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    // A selection time that cannot be converted is a real error, unlike a missing satellite, which
    // is an empty success.
    if (!select) return epoch_out_of_range();
    return try_position_clock_group_delay_selected_at_epoch_query(satellite, ExactEpochQuery(epoch), *select);
}

std::optional<double> SbasCorrectedEphemeris::single_frequency_group_delay_s(GnssSatelliteId satellite,
                                                                             double t) const {
    const auto s = corrected_state_with_group_delay_selected(satellite, t, t);
    return s ? s->group_delay_s : std::nullopt;
}

// Gives the clock without the SBAS fast and long-term terms: the GEO's offset and drift from its
// navigation message, or the broadcast source's own answer for other satellites. The solve mode is
// not consulted.
spp::source::TransmitClockOutcome SbasCorrectedEphemeris::try_transmit_epoch_clock_s(GnssSatelliteId satellite,
                                                                                     double t,
                                                                                     double t_select) const {
    if (satellite == geo_) {
        const auto* nav = fresh_geo_nav(t);
        if (nav == nullptr) return std::optional<TransmitEpochClock>();
        const auto& s = nav->value;
        return std::optional<TransmitEpochClock>(
            TransmitEpochClock{s.clock_offset_s + s.clock_drift_s_s * (t - s.t0_j2000_s), std::nullopt});
    }
    return broadcast_.try_transmit_epoch_clock_s(satellite, t, t_select);
}

spp::source::TransmitClockOutcome SbasCorrectedEphemeris::try_transmit_epoch_clock_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const {
    if (satellite == geo_) {
        if (store_.is_disabled_at_epoch_query(geo_, epoch)) return std::optional<TransmitEpochClock>();
        const auto* nav = fresh_geo_nav_at_epoch_query(epoch);
        if (nav == nullptr) return std::optional<TransmitEpochClock>();
        // The clock offset comes back already advanced to the query, so no drift term is added
        // here.
        const auto s = nav->value.state_at_epoch_query(epoch);
        if (!s) return std::optional<TransmitEpochClock>();
        return std::optional<TransmitEpochClock>(TransmitEpochClock{s->clock_offset_s, std::nullopt});
    }
    return broadcast_.try_transmit_epoch_clock_at_epoch_query(satellite, epoch, selection);
}

spp::source::TransmitClockOutcome SbasCorrectedEphemeris::try_transmit_epoch_clock_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    if (!select) return epoch_out_of_range();
    const ExactEpochQuery query(epoch);
    if (satellite == geo_) {
        if (store_.is_disabled_at_epoch_query(geo_, query)) return std::optional<TransmitEpochClock>();
        const auto* nav = fresh_geo_nav_at_epoch_query(query);
        if (nav == nullptr) return std::optional<TransmitEpochClock>();
        // Freshness is judged on the query, but the state is evaluated at the exact epoch itself.
        const auto s = nav->value.state_at_exact_epoch(epoch);
        if (!s) return std::optional<TransmitEpochClock>();
        return std::optional<TransmitEpochClock>(TransmitEpochClock{s->clock_offset_s, std::nullopt});
    }
    return broadcast_.try_transmit_epoch_clock_at_epoch_query(satellite, query, *select);
}

// ------------------------------------------------------------ ObservableEphemerisSource

observables::ObservableStateResult SbasCorrectedEphemeris::observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                                       double t) const {
    const auto s = corrected_state_with_group_delay_selected(satellite, t, t);
    // This interface has no empty answer for a state, so the missing case becomes an error.
    if (!s) return std::unexpected(no_ephemeris());
    return observables::ObservableState{s->position_ecef_m, s->clock_s};
}

std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
SbasCorrectedEphemeris::try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t,
                                                                             double t_select) const {
    const auto s = corrected_state_with_group_delay_selected(satellite, t, t_select);
    if (!s) return std::unexpected(no_ephemeris());
    return observables::ObservableStateGroupDelayRemark{observables::ObservableState{s->position_ecef_m, s->clock_s},
                                                        s->group_delay_s, std::nullopt};
}

std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
SbasCorrectedEphemeris::try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                              double t_select) const {
    if (satellite == geo_) {
        const auto* nav = fresh_geo_nav(t);
        if (nav == nullptr) return std::unexpected(no_ephemeris());
        const auto& s = nav->value;
        return observables::ObservableTransmitClock{s.clock_offset_s + s.clock_drift_s_s * (t - s.t0_j2000_s),
                                                    std::nullopt};
    }
    // Left non-const so that the error can be moved out below.
    auto c = broadcast_.try_transmit_epoch_clock_s(satellite, t, t_select);
    if (!c) {
        return std::unexpected(
            observables::ObservablesError{observables::observables_error::Ephemeris{std::move(c.error())}});
    }
    // The broadcast call succeeded but had no clock for the satellite; this is kept apart from the
    // wrapped error above.
    if (!*c) return std::unexpected(no_ephemeris());
    return observables::ObservableTransmitClock{(*c)->clock_s, (*c)->ut1_degraded};
}

}  // namespace veldrian_core::sbas::source
