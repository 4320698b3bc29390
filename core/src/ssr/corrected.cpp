/*
 * Turns SSR orbit and clock corrections plus the broadcast record they refer to into satellite
 * positions, clocks, velocities and variances. Most public calls check the exclusion window, run
 * ssr_corrected_state, and on a refusal let the fallback policy choose between the broadcast state
 * and no state. Times come either as doubles or as exact epoch queries; a null query pointer
 * selects double arithmetic throughout. In each pair, the first time is where the state is
 * evaluated and the selection time picks the broadcast record. Copies of a source share one
 * SsrSharedState, which collects UT1 departures and oversized corrections.
 */
#include "ssr/corrected.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <string>

#include "astro/bodies/sun_moon.hpp"
#include "astro/time/civil.hpp"
#include "astro/time/scales.hpp"
#include "broadcast/orbit.hpp"
#include "ppp_corrections/attitude.hpp"

namespace veldrian_core::ssr {
namespace {

using id::GnssSatelliteId;
using id::GnssSystem;
using rinex_nav::BroadcastRecord;
using rinex_nav::NavMessage;
using spp::source::PositionClockOutcome;
using spp::source::PositionClockResult;
using Vec3 = std::array<double, 3>;
using Kind = SsrStateRefusal::Kind;

constexpr double kSpeedOfLightMS = 299792458.0;
// Limits ordinary non-HAS corrections even if the configured staleness is longer.
constexpr double kRtcmStalenessCapS = 90.0;
// An exclusive limit: a high-rate clock exactly 10 s from its transmitted epoch is no longer used.
constexpr double kHighRateWindowS = 10.0;

// Sets the kind alone. Kinds that carry data, such as the IODE, the size or the UT1 reason, have
// it filled in by the code that refuses.
SsrStateRefusal refusal(Kind kind) {
    SsrStateRefusal r;
    r.kind = kind;
    return r;
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Decides both the message type in expected_message and the geo flag of the orbit evaluation, so
// the two cannot disagree. PRN 5 and 59 are inside, 6 and 58 outside.
bool beidou_geo(GnssSatelliteId sat) {
    return sat.system == GnssSystem::BeiDou && (sat.prn <= 5 || sat.prn >= 59);
}

// Systems other than BeiDou and Galileo get the GPS constants. Within ssr_broadcast_state that
// means GPS and QZSS, as the rest are handled or refused earlier.
const broadcast::BroadcastConstants& constants_for(GnssSystem system) {
    if (system == GnssSystem::BeiDou) return broadcast::kBeidouConstants;
    if (system == GnssSystem::Galileo) return broadcast::kGalileoConstants;
    return broadcast::kGpsConstants;
}

// The navigation message an SSR issue of data refers to.
std::optional<NavMessage> expected_message(GnssSatelliteId sat) {
    switch (sat.system) {
        case GnssSystem::Gps: return NavMessage::GpsLnav;
        case GnssSystem::Qzss: return NavMessage::QzssLnav;
        case GnssSystem::Galileo: return NavMessage::GalileoInav;
        case GnssSystem::BeiDou: return beidou_geo(sat) ? NavMessage::BeidouD2 : NavMessage::BeidouD1;
        // GLONASS and SBAS never get here from ssr_broadcast_state, which serves them first; for
        // what remains, an empty answer becomes UnsupportedSystem.
        default: return std::nullopt;
    }
}

bool same_solution(const SsrSolution& a, std::uint8_t iod_a, const SsrSolution& b, std::uint8_t iod_b) {
    return a == b && iod_a == iod_b;
}

// Seconds from a reference epoch to t: exact against a query.
std::optional<double> age_s(const ExactEpochQuery* query, double t, double ref) {
    if (!query) return t - ref;
    const auto exact = ExactEpoch::from_binary_j2000_seconds(ref);
    // A reference epoch with no exact form gives no age, which ssr_corrected_state turns into
    // EvaluationFailed.
    if (!exact) return std::nullopt;
    return query->seconds_since_query(*exact);
}

// A successful outcome holding an empty optional means there is no state for this satellite, which
// callers must keep apart from the error case used for UT1 and epoch range failures.
PositionClockOutcome no_state() { return std::optional<PositionClockResult>(); }
PositionClockOutcome state_outcome(const SsrCorrectedState& s) {
    return std::optional<PositionClockResult>(
        PositionClockResult{s.position_ecef_m, s.clock_s, s.group_delay_s, s.ut1_degraded});
}
error::Error ut1_error(DegradeReason reason) { return error::Ut1OutsideCoverage{reason}; }
std::unexpected<error::Error> epoch_out_of_range() { return std::unexpected(error::Error(error::EpochOutOfRange{})); }

observables::ObservablesError observable_error(error::Error error) {
    return {observables::observables_error::Ephemeris{std::move(error)}};
}
observables::ObservablesError no_ephemeris() { return {observables::observables_error::NoEphemeris{}}; }

}  // namespace

// ---------------------------------------------------------------- shared state

void OversizedCorrectionRecord::record(const SsrOversizedCorrection& entry) {
    const std::lock_guard lock(mutex_);
    const auto same = [&](const SsrOversizedCorrection& e) {
        // Epochs are compared by bits, so a NaN epoch matches itself and cannot add a new entry on
        // every call. Size and query time are not compared: the first evaluation of a given pair
        // of corrections is kept and later ones are dropped.
        return e.satellite == entry.satellite && e.solution == entry.solution &&
               std::bit_cast<std::uint64_t>(e.orbit_ref_epoch_j2000_s) ==
                   std::bit_cast<std::uint64_t>(entry.orbit_ref_epoch_j2000_s) &&
               std::bit_cast<std::uint64_t>(e.clock_ref_epoch_j2000_s) ==
                   std::bit_cast<std::uint64_t>(entry.clock_ref_epoch_j2000_s);
    };
    if (std::none_of(entries_.begin(), entries_.end(), same)) entries_.push_back(entry);
}

std::vector<SsrOversizedCorrection> OversizedCorrectionRecord::entries() const {
    // The copy is made while the lock is held, so the caller can walk through it while other
    // threads go on recording.
    const std::lock_guard lock(mutex_);
    return entries_;
}

std::optional<DegradeReason> SsrSharedState::latched_ut1_departure() const noexcept {
    // The codes must match those written at the end of ssr_corrected_state: 1 for before coverage,
    // 2 for after, and 0 for no departure so far.
    switch (ut1_departure.load(std::memory_order_acquire)) {
        case 1: return DegradeReason::BeforeCoverage;
        case 2: return DegradeReason::AfterCoverage;
        default: return std::nullopt;
    }
}

// ---------------------------------------------------------------- the steps

bool exact_symmetric_interval_fresh(const ExactEpochQuery* query, bool inclusive, double t, double epoch,
                                    double limit) {
    // Tests whether t lies within limit of epoch on either side, with the limit itself counted
    // only when inclusive is set. A NaN difference fails both comparisons and is not fresh.
    if (!query) {
        const double d = std::fabs(t - epoch);
        return inclusive ? d <= limit : d < limit;
    }
    const auto exact = ExactEpoch::from_binary_j2000_seconds(epoch);
    if (!exact) return false;
    // The exact comparison is signed, so it is made in both directions. With a limit of 10 and a
    // query 7 s before the epoch, ahead compares -7 and behind compares 7, and both are less. At
    // exactly 10 s one comparison is equal, which passes only when inclusive.
    const auto ahead = query->compare_interval_query(*exact, limit);
    const auto behind = exact->compare_interval_query(*query, limit);
    if (!ahead || !behind) return false;
    if (inclusive) return *ahead != std::strong_ordering::greater && *behind != std::strong_ordering::greater;
    return *ahead == std::strong_ordering::less && *behind == std::strong_ordering::less;
}

bool correction_fresh(SsrSource source, const ExactEpochQuery* query, bool high_rate, double max_staleness_s,
                      double t, double ref, double transmitted, double update_interval_s) {
    // HAS corrections apply from their reference epoch onward, never before it, for the shorter of
    // the staleness limit and the update interval. A reference of 1000 with an interval of 300 and
    // a limit of 90 is fresh from 1000 to 1090, ends included.
    if (source == SsrSource::GalileoHas) {
        if (!std::isfinite(t) || !std::isfinite(ref) || !std::isfinite(update_interval_s) ||
            update_interval_s < 0.0) {
            return false;
        }
        const double window = std::fmin(max_staleness_s, update_interval_s);
        if (!query) return ref <= t && t <= ref + window;
        const auto exact = ExactEpoch::from_binary_j2000_seconds(ref);
        if (!exact) return false;
        // Comparing with an interval of 0 asks whether the query has reached the reference epoch;
        // the second comparison asks whether it is still inside the window.
        const auto after = query->compare_interval_query(*exact, 0.0);
        const auto within = query->compare_interval_query(*exact, window);
        return after && within && *after != std::strong_ordering::less && *within != std::strong_ordering::greater;
    }
    // Other sources are judged by the transmitted epoch, on both sides of it; ref and
    // update_interval_s play no part here. Age for the rate terms is still measured from the
    // reference epoch.
    if (!std::isfinite(t) || !std::isfinite(transmitted)) return false;
    if (!high_rate) {
        return exact_symmetric_interval_fresh(query, true, t, transmitted,
                                              std::fmin(max_staleness_s, kRtcmStalenessCapS));
    }
    // Both limits apply: a staleness limit of 5 s narrows the high-rate window to 5 s, while one
    // of 60 s leaves it just under 10 s.
    return exact_symmetric_interval_fresh(query, false, t, transmitted, kHighRateWindowS) &&
           exact_symmetric_interval_fresh(query, true, t, transmitted, max_staleness_s);
}

// Returns the unit vectors in the order radial, along-track, cross-track. Along-track follows the
// velocity exactly, and the radial is completed from the other two, so it matches the position
// direction only where position and velocity are perpendicular. For r = (1,0,0) and v = (0,1,0) it
// gives (1,0,0), (0,1,0), (0,0,1).
std::optional<std::array<Vec3, 3>> velocity_aligned_basis(const Vec3& r, const Vec3& v) {
    const Vec3 h = cross(r, v);
    const double vv = dot(v, v);
    const double hh = dot(h, h);
    // Written as negated comparisons so that NaN is rejected along with a zero velocity or a
    // position parallel to the velocity, either of which would lead to a division by zero below.
    if (!(vv > 0.0) || !(hh > 0.0)) return std::nullopt;
    const double nv = std::sqrt(vv);
    const double nh = std::sqrt(hh);
    // Catches inputs so large that the squares overflow to infinity.
    if (!std::isfinite(nv) || !std::isfinite(nh)) return std::nullopt;
    const Vec3 along{v[0] / nv, v[1] / nv, v[2] / nv};
    const Vec3 cross_track{h[0] / nh, h[1] / nh, h[2] / nh};
    return std::array<Vec3, 3>{cross(along, cross_track), along, cross_track};
}

std::optional<std::pair<Vec3, Vec3>> broadcast_position_velocity_at_tk(const BroadcastRecord& record, bool geo,
                                                                       double tk) {
    // tk is the time from the record's ephemeris reference, already wrapped by the caller. The
    // velocity is the mean over the next millisecond; being a difference of earth-fixed positions,
    // it includes the effect of the Earth's rotation.
    const auto& c = constants_for(record.satellite.system);
    const auto at = [&](double x) {
        const auto o = broadcast::satellite_position_ecef_impl(record.elements, std::nullopt, geo, c.gm_m3_s2,
                                                               c.omega_e_rad_s, x);
        return Vec3{o.x_m, o.y_m, o.z_m};
    };
    const Vec3 p = at(tk);
    // Whole and fractional seconds apart, so the millisecond is not lost.
    const double whole = std::floor(tk);
    const Vec3 p2 = at(whole + ((tk - whole) + 0.001));
    const Vec3 v{(p2[0] - p[0]) / 0.001, (p2[1] - p[1]) / 0.001, (p2[2] - p[2]) / 0.001};
    // One check here covers a non-finite tk as well as a failed orbit evaluation, since either
    // shows up in the results.
    if (!finite3(p) || !finite3(v)) return std::nullopt;
    return std::pair{p, v};
}

std::expected<SsrBroadcastState, SsrStateRefusal> ssr_broadcast_state(const BroadcastStore& broadcast,
                                                                      GnssSatelliteId sat, std::uint32_t iode,
                                                                      const SsrNavMessage& nav,
                                                                      const ExactEpochQuery* query,
                                                                      const ExactEpochQuery* selection_query,
                                                                      double t, double selection) {
    // The wanted IODE goes into the refusal so that the caller can see which record is lacking.
    auto no_record = [&] {
        SsrStateRefusal r = refusal(Kind::NoBroadcastForIode);
        r.iode = iode;
        return std::unexpected(r);
    };
    // GLONASS and SBAS states arrive ready-made from the store and carry no group delay.
    const auto from_ssr = [](const rinex_nav::store::SsrBroadcastState& s) {
        return SsrBroadcastState{std::nullopt, s.position_m, s.velocity_m_s, s.clock_s};
    };
    if (!std::isfinite(t)) return std::unexpected(refusal(Kind::UnsupportedSystem));
    if (sat.system == GnssSystem::Glonass) {
        // When no selection query is given, the evaluation query also chooses the record.
        const auto s = query ? broadcast.glonass_ssr_state_at_query(sat, iode, *query,
                                                                    selection_query ? *selection_query : *query)
                             : broadcast.glonass_ssr_state(sat, iode, t, selection);
        if (!s) return no_record();
        return from_ssr(*s);
    }
    const bool igs = std::holds_alternative<nav_message::IgsSsr>(nav);
    if (sat.system == GnssSystem::Sbas) {
        const auto s = query ? broadcast.sbas_ssr_state_at_query(sat, iode, igs, *query,
                                                                 selection_query ? *selection_query : *query)
                             : broadcast.sbas_ssr_state(sat, iode, igs, t, selection);
        if (!s) return no_record();
        return from_ssr(*s);
    }
    const auto message = expected_message(sat);
    if (!message) return std::unexpected(refusal(Kind::UnsupportedSystem));
    // For Galileo under IGS SSR just the low 8 bits of the issue are matched, so records whose
    // issues differ in higher bits, such as 5 and 261, both match and the selection time has to
    // tell them apart.
    const bool low_bits = sat.system == GnssSystem::Galileo && igs;
    const BroadcastRecord* record = nullptr;
    if (query) {
        const ExactEpochQuery& sel = selection_query ? *selection_query : *query;
        if (sat.system == GnssSystem::BeiDou) {
            // BeiDou is looked up by the SSR issue of data, cut to its low 8 bits, and not by the
            // broadcast issue used for the other systems.
            record = broadcast.select_by_beidou_ssr_iod_at_epoch_query(sat, iode & 0xFFU, *message, sel);
        } else {
            record = broadcast.select_by_issue_at_epoch_query(sat, iode, low_bits ? 8 : 0, *message, sel);
        }
    } else if (sat.system == GnssSystem::BeiDou) {
        record = broadcast.select_by_beidou_ssr_iod_at(sat, iode & 0xFFU, *message, selection);
    } else if (low_bits) {
        record = broadcast.select_by_issue_low_bits_at(sat, iode, 8, *message, selection);
    } else {
        record = broadcast.select_by_issue_at(sat, iode, *message, *message, selection);
    }
    if (!record) return no_record();

    double tk = 0.0;
    double dt = 0.0;
    if (query) {
        // The exact path takes both offsets from the store: first the time since the orbit
        // reference, then the time since the clock reference.
        const auto deltas = broadcast.exact_record_deltas(*query, *record);
        if (!deltas) return std::unexpected(refusal(Kind::EvaluationFailed));
        tk = deltas->first;
        dt = deltas->second;
    } else {
        // The flag asks for time of week on BeiDou's own scale, so that it can be compared with
        // the toe and toc of a BeiDou record.
        const double tow = BroadcastStore::time_of_week(t, sat.system == GnssSystem::BeiDou);
        // The wrap is needed near the turn of the week: a time of week of 10 against a toe of
        // 604790 differs by -604780, but the real distance is 20 s.
        tk = broadcast::wrap_week(tow - record->elements.toe_sow);
        dt = broadcast::wrap_week(tow - record->clock.toc_sow);
    }
    const auto pv = broadcast_position_velocity_at_tk(*record, beidou_geo(sat), tk);
    if (!pv) return std::unexpected(refusal(Kind::EvaluationFailed));
    const auto& [p, v] = *pv;
    const auto& k = record->clock;
    // Clock polynomial plus the relativistic term -2 r·v / c². The earth-fixed velocity may be
    // used, since the part added by rotation is perpendicular to the position and drops out of the
    // product. For r·v = 1e9 m²/s the term is about -22 ns.
    const double clock =
        k.af0 + k.af1 * dt + k.af2 * dt * dt - 2.0 * dot(p, v) / (kSpeedOfLightMS * kSpeedOfLightMS);
    return SsrBroadcastState{record->broadcast_clock_group_delay_s(), p, v, clock};
}

double ssr_ura_variance_m2(std::optional<std::uint8_t> ura_index) {
    // A missing index and index 0 both give 0.0225, the square of 0.15 m; the formula below would
    // turn index 0 into a variance of zero.
    if (!ura_index || *ura_index == 0) return 0.0225;
    // Index 63 and above get the same variance as index 62, whose sigma by the formula is 5.4665
    // m.
    if (*ura_index >= 63) return 29.88262225;
    // The upper bits give the class and the low three bits the value, with sigma worked out in
    // millimetres. Index 20 has class 2 and value 4, so sigma is 9 × 2 - 1 = 17 mm and the
    // variance 0.000289 m².
    const int cls = *ura_index >> 3;
    const int value = *ura_index & 7;
    const double sigma = (std::pow(3.0, cls) * (1.0 + value / 4.0) - 1.0) / 1000.0;
    return sigma * sigma;
}

// ---------------------------------------------------------------- the source

SsrCorrectedEphemeris::SsrCorrectedEphemeris(const BroadcastStore& broadcast, const SsrCorrectionStore& store)
    : max_staleness_s(store.max_staleness_s()),
      broadcast_(broadcast),
      store_(store),
      shared_(std::make_shared<SsrSharedState>()) {}

// Sources built on the same state pool their records: the first UT1 departure seen by one of them
// is latched for all, and an oversized correction is listed once among them.
SsrCorrectedEphemeris::SsrCorrectedEphemeris(const BroadcastStore& broadcast, const SsrCorrectionStore& store,
                                             SsrSharedState& shared)
    : max_staleness_s(store.max_staleness_s()),
      broadcast_(broadcast),
      store_(store),
      // Non-owning: the caller keeps the state alive.
      shared_(std::shared_ptr<void>(), &shared) {}

// The policies are copied, while shared_ is the same object, so what a copy records shows up in
// the original too. A member not named in this list gets its default in the copy, so a new setting
// has to be added here.
SsrCorrectedEphemeris::SsrCorrectedEphemeris(const SsrCorrectedEphemeris& other)
    : spp::source::EphemerisSource(other),
      observables::ObservableEphemerisSource(other),
      SsrCorrectionSource(other),
      fallback(other.fallback),
      satellite_antennas(other.satellite_antennas),
      max_staleness_s(other.max_staleness_s),
      satellite_attitude(other.satellite_attitude),
      ut1_validity(other.ut1_validity),
      correction_size_policy(other.correction_size_policy),
      broadcast_(other.broadcast_),
      store_(other.store_),
      shared_(other.shared_) {}

// Leaves this source unchanged; the returned copy still records into the same shared state.
SsrCorrectedEphemeris SsrCorrectedEphemeris::with_fallback(SsrFallbackPolicy policy) const {
    SsrCorrectedEphemeris out(*this);
    out.fallback = std::move(policy);
    return out;
}

// Uses the same closed window as the bias queries, on doubles. The exact query path asks the store
// instead, so an epoch at the edge of the window is judged exactly there.
bool SsrCorrectedEphemeris::excluded_at(GnssSatelliteId sat, double t) const {
    const auto* s = store_.satellite(sat);
    if (!s || !s->do_not_use) return false;
    const auto& w = *s->do_not_use;
    return w.start_j2000_s <= t && t <= w.start_j2000_s + w.duration_s;
}

// Gives the earth-fixed vector from the centre of mass to the antenna phase centre. An empty
// result covers every reason for failure, and ut1.refusal is what lets the caller tell a UT1
// refusal from missing antenna data.
std::optional<Vec3> SsrCorrectedEphemeris::satellite_pco_to_apc(GnssSatelliteId sat, const Vec3& position,
                                                                SsrUt1State& ut1, double t) const {
    if (satellite_attitude != SsrSatelliteAttitude::NominalSunFixed || !satellite_antennas) return std::nullopt;
    if (!std::isfinite(t)) return std::nullopt;
    // Rounding down keeps the fraction non-negative, also before J2000: t = -0.25 becomes second
    // -1 plus 0.75.
    const double whole = std::floor(t);
    // Kept inside the signed 64-bit range before any integer conversion.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
    const auto civil = astro::time::civil::civil_from_j2000_seconds(static_cast<std::int64_t>(whole));
    if (civil.year < INT32_MIN || civil.year > INT32_MAX) return std::nullopt;
    // The date matters because the antenna is looked up for the satellite at that moment.
    const auto when = antex::AntexDateTime::make(
        static_cast<std::int32_t>(civil.year), static_cast<std::uint8_t>(civil.month),
        static_cast<std::uint8_t>(civil.day), static_cast<std::uint8_t>(civil.hour),
        static_cast<std::uint8_t>(civil.minute), static_cast<std::uint8_t>(civil.second));
    if (!when) return std::nullopt;
    const auto* antenna = satellite_antennas->satellite_antenna(sat.token(), *when);
    if (!antenna) return std::nullopt;
    const char* code = "G01";
    // One frequency per system supplies the offset, whichever signal the caller tracks. An antenna
    // entry without that frequency yields no offset, and the state is then refused.
    switch (sat.system) {
        case GnssSystem::Gps: code = "G01"; break;
        case GnssSystem::Glonass: code = "R01"; break;
        case GnssSystem::Galileo: code = "E01"; break;
        case GnssSystem::BeiDou: code = "C02"; break;
        case GnssSystem::Qzss: code = "J01"; break;
        case GnssSystem::Navic: code = "I05"; break;
        case GnssSystem::Sbas: code = "S01"; break;
    }
    const auto frequency = antenna->frequency(code);
    if (!frequency) return std::nullopt;
    const Vec3 offset = (*frequency)->pco_m;
    auto scales = astro::time::scales::TimeScales::from_scale(
        astro::time::TimeScale::Gpst, static_cast<std::int32_t>(civil.year), static_cast<std::int32_t>(civil.month),
        static_cast<std::int32_t>(civil.day), static_cast<std::int32_t>(civil.hour),
        static_cast<std::int32_t>(civil.minute), static_cast<double>(civil.second) + (t - whole));
    if (!scales) return std::nullopt;
    // Strict mode refuses an epoch outside UT1 coverage. Other modes go on, noting the departure
    // so that the state can be marked as degraded, and clear the status before the scales are
    // used.
    if (scales->ut1_status) {
        if (ut1_validity == ValidityMode::Strict) {
            if (!ut1.refusal) ut1.refusal = scales->ut1_status;
            return std::nullopt;
        }
        if (!ut1.departure) ut1.departure = scales->ut1_status;
        scales->ut1_status.reset();
    }
    // The Sun's direction fixes the nominal orientation of the satellite body. Polar motion is
    // passed as zero.
    const auto bodies = astro::bodies::sun_moon::sun_moon_ecef_with_polar_motion(*scales, 0.0, 0.0);
    if (!bodies) return std::nullopt;
    return ppp_corrections::satellite_body_pco_to_ecef(offset, position, bodies->sun);
}

// Builds the corrected state or names the one reason it cannot. The order of the checks decides
// which reason is seen, and that matters: refusal_outcome never replaces some kinds with the
// broadcast state. The exclusion window is not tested here, so callers check it first. Both query
// pointers are set, or both null.
std::expected<SsrCorrectedState, SsrStateRefusal> SsrCorrectedEphemeris::ssr_corrected_state(
    GnssSatelliteId sat, const ExactEpochQuery* query, const ExactEpochQuery* selection_query, double t,
    double selection) const {
    const auto* corrections = store_.satellite(sat);
    if (!corrections || !corrections->orbit) return std::unexpected(refusal(Kind::MissingOrbit));
    if (!corrections->clock) return std::unexpected(refusal(Kind::MissingClock));
    const SsrOrbitCorrection& orbit = *corrections->orbit;
    const SsrClockCorrection& clock = *corrections->clock;
    // Orbit and clock are usable only as a pair from one solution and one issue; mixing them could
    // combine errors that were meant to cancel.
    if (!same_solution(orbit.solution, orbit.iod_ssr, clock.solution, clock.iod_ssr)) {
        return std::unexpected(refusal(Kind::MismatchedOrbitClock));
    }
    // Both messages are checked, and the first one with a non-zero HAS navigation message puts its
    // number in the refusal.
    for (const SsrNavMessage* nav : {&orbit.nav_message, &clock.nav_message}) {
        if (const auto* has = std::get_if<nav_message::GalileoHas>(nav); has && has->nav_message != 0) {
            SsrStateRefusal r = refusal(Kind::UnsupportedHasNavMessage);
            r.has_nav_message = has->nav_message;
            return std::unexpected(r);
        }
    }
    if (!correction_fresh(orbit.solution.source, query, false, max_staleness_s, t, orbit.ref_epoch_j2000_s,
                          orbit.transmitted_epoch_j2000_s, orbit.update_interval_s)) {
        return std::unexpected(refusal(Kind::StaleOrbit));
    }
    if (!correction_fresh(clock.solution.source, query, false, max_staleness_s, t, clock.ref_epoch_j2000_s,
                          clock.transmitted_epoch_j2000_s, clock.update_interval_s)) {
        return std::unexpected(refusal(Kind::StaleClock));
    }
    // Regional corrections have to be enabled by provider; with no list at all, each regional
    // provider is refused.
    if (orbit.crs_regional) {
        const auto& allowed = fallback.allow_regional_providers;
        if (!allowed || !allowed->contains(orbit.solution.provider_id)) {
            return std::unexpected(refusal(Kind::RegionalProviderNotAllowed));
        }
    }
    const auto dt_o = age_s(query, t, orbit.ref_epoch_j2000_s);
    const auto dt_c = age_s(query, t, clock.ref_epoch_j2000_s);
    if (!dt_o || !dt_c) return std::unexpected(refusal(Kind::EvaluationFailed));
    // Each component moves linearly with the orbit age: 0.5 m with a rate of 0.001 m/s is 0.53 m
    // after 30 s. The age is negative before the reference epoch, and the rates then work
    // backwards.
    const double dr = orbit.radial_m + orbit.radial_rate_m_s * *dt_o;
    const double da = orbit.along_m + orbit.along_rate_m_s * *dt_o;
    const double dc = orbit.cross_m + orbit.cross_rate_m_s * *dt_o;
    // Quadratic in the clock age, in metres: c0 = 1, c1 = 0.01 and c2 = 0.0001 give 1 + 0.1 + 0.01
    // = 1.11 m after 10 s.
    double c_m = clock.c0_m + *dt_c * clock.c1_m_s + *dt_c * (*dt_c * clock.c2_m_s2);
    // The high-rate clock is an optional addition. If it is stale or belongs to another solution
    // or issue it is left out without a refusal, and the ordinary clock stands alone.
    if (const auto& hr = clock.high_rate;
        hr && same_solution(hr->solution, hr->iod_ssr, clock.solution, clock.iod_ssr) &&
        correction_fresh(hr->solution.source, query, true, max_staleness_s, t, hr->ref_epoch_j2000_s,
                         hr->transmitted_epoch_j2000_s, hr->update_interval_s)) {
        c_m += hr->c0_m;
    }
    // Size is judged after the rates and the high-rate clock are applied but before the broadcast
    // record is sought. Under the strict policy an oversized correction is therefore reported as
    // such even if the record is lacking too, which rules out the broadcast fallback.
    const SsrCorrectionSize size{std::sqrt(dr * dr + da * da + dc * dc), c_m};
    const bool oversized = size.exceeds_limit();
    if (oversized && correction_size_policy == SsrCorrectionSizePolicy::Strict) {
        SsrStateRefusal r = refusal(Kind::CorrectionTooLarge);
        r.size = size;
        return std::unexpected(r);
    }
    auto base = ssr_broadcast_state(broadcast_, sat, orbit.iode, orbit.nav_message, query, selection_query, t,
                                    selection);
    if (!base) return std::unexpected(base.error());
    const auto basis = velocity_aligned_basis(base->position_ecef_m, base->velocity_ecef_m_s);
    if (!basis) return std::unexpected(refusal(Kind::DegenerateOrbitFrame));
    const auto& [e_r, e_a, e_c] = *basis;
    Vec3 position;
    for (std::size_t i = 0; i < 3; ++i) {
        // The three components are added along the radial, along-track and cross-track axes, so
        // the store must hold them with the sign of an addition. The same goes for the clock term
        // below.
        position[i] = base->position_ecef_m[i] + dr * e_r[i] + da * e_a[i] + dc * e_c[i];
    }
    SsrUt1State ut1;
    // The offset is worked out from the already corrected position and added to it, moving the
    // result from the centre of mass to the antenna phase centre. Orbits given for another
    // reference point skip this step.
    if (orbit.reference_point == OrbitReferencePoint::CenterOfMass) {
        const auto offset = satellite_pco_to_apc(sat, position, ut1, t);
        if (!offset) {
            if (ut1.refusal) {
                SsrStateRefusal r = refusal(Kind::Ut1Refused);
                r.ut1_reason = *ut1.refusal;
                return std::unexpected(r);
            }
            return std::unexpected(refusal(Kind::AntennaOffsetUnavailable));
        }
        for (std::size_t i = 0; i < 3; ++i) position[i] += (*offset)[i];
    }
    if (ut1.departure) {
        // The exchange succeeds only while the value is still 0, so the first departure stays
        // latched and later ones change nothing, also when threads race. It is done after the last
        // refusal, so a state that was not delivered leaves no trace.
        std::uint8_t expected = 0;
        shared_->ut1_departure.compare_exchange_strong(
            expected, *ut1.departure == DegradeReason::BeforeCoverage ? 1 : 2, std::memory_order_acq_rel);
    }
    // Strict policy has already returned above, so this notes large corrections that were applied
    // all the same.
    if (oversized) {
        shared_->oversized_corrections.record({size.orbit_m, size.clock_m, orbit.ref_epoch_j2000_s,
                                               clock.ref_epoch_j2000_s, t, sat, clock.solution});
    }
    // The clock correction turns from metres into seconds here: 0.3 m is about 1 ns. The group
    // delay is the broadcast one, without correction.
    return SsrCorrectedState{base->group_delay_s, position, base->clock_s + c_m / kSpeedOfLightMS, clock.solution,
                             ut1.departure};
}

// Used to rule out the broadcast fallback: while the stored orbit refers to the centre of mass, a
// failed correction gives no state, even if the policy would allow the broadcast one.
bool SsrCorrectedEphemeris::centre_of_mass_orbit(GnssSatelliteId sat) const {
    const auto* orbit = store_.orbit(sat);
    return orbit && orbit->reference_point == OrbitReferencePoint::CenterOfMass;
}

PositionClockOutcome SsrCorrectedEphemeris::refusal_outcome(GnssSatelliteId sat, const SsrStateRefusal& r,
                                                            const ExactEpochQuery* query,
                                                            const ExactEpochQuery* selection_query, double t,
                                                            double selection) const {
    // A correction refused for its size means the corrections and the broadcast state disagree
    // strongly, so the plain broadcast state is not offered, whatever the fallback policy says.
    if (r.kind == Kind::CorrectionTooLarge) return no_state();
    // A UT1 refusal is passed on as an error instead of an empty state, so that the caller learns
    // why.
    if (r.kind == Kind::Ut1Refused) return std::unexpected(ut1_error(r.ut1_reason));
    if (fallback.on_missing_correction == MissingCorrectionAction::Decline || centre_of_mass_orbit(sat)) {
        return no_state();
    }
    // selection_query is dereferenced without a check, so a caller that passes query has to pass
    // both.
    if (query) return broadcast_.try_position_clock_group_delay_selected_at_epoch_query(sat, *query, *selection_query);
    const auto s = broadcast_.state_with_group_delay_selected(sat, t, selection);
    if (!s) return no_state();
    return std::optional<PositionClockResult>(
        PositionClockResult{s->position_ecef_m, s->clock_s, s->group_delay_s, std::nullopt});
}

PositionClockOutcome SsrCorrectedEphemeris::corrected_state_with_group_delay_checked_selected(
    GnssSatelliteId sat, double t, double selection) const {
    // Exclusion comes before everything else: an excluded satellite has no state, and the fallback
    // cannot bring it back through the broadcast data.
    if (excluded_at(sat, t)) return no_state();
    const auto s = ssr_corrected_state(sat, nullptr, nullptr, t, selection);
    if (s) return state_outcome(*s);
    return refusal_outcome(sat, s.error(), nullptr, nullptr, t, selection);
}

PositionClockOutcome SsrCorrectedEphemeris::corrected_state_with_group_delay_checked_selected_query(
    GnssSatelliteId sat, const ExactEpochQuery& query, const ExactEpochQuery& selection_query) const {
    if (store_.is_satellite_excluded_at_epoch_query(sat, query)) return no_state();
    // The doubles go along with the exact queries for steps that work on doubles, such as the
    // finiteness checks and the civil date of the antenna look-up. Ages and freshness use the
    // exact values.
    const double t = query.j2000_seconds();
    const double selection = selection_query.j2000_seconds();
    const auto s = ssr_corrected_state(sat, &query, &selection_query, t, selection);
    if (s) return state_outcome(*s);
    return refusal_outcome(sat, s.error(), &query, &selection_query, t, selection);
}

// One time serves for both evaluation and selection. An empty position with no degrade reason
// means there is no state; an error is passed through unchanged.
std::expected<std::pair<std::optional<spp::source::PositionClock>, std::optional<DegradeReason>>, error::Error>
SsrCorrectedEphemeris::corrected_state_checked(GnssSatelliteId sat, double t) const {
    auto s = corrected_state_with_group_delay_checked_selected(sat, t, t);
    if (!s) return std::unexpected(std::move(s.error()));
    if (!*s) return std::pair{std::optional<spp::source::PositionClock>(), std::optional<DegradeReason>()};
    return std::pair{std::optional(spp::source::PositionClock{(*s)->position_ecef_m, (*s)->clock_s}),
                     (*s)->ut1_degraded};
}

// Reaches the same decision as refusal_outcome without returning a state, so that velocity and
// position come from the same kind of source. The two must be changed together.
SsrVelocitySource SsrCorrectedEphemeris::velocity_source(GnssSatelliteId sat, double t, double selection) const {
    using V = SsrVelocitySource::Kind;
    if (excluded_at(sat, t)) return {V::Declined};
    const auto s = ssr_corrected_state(sat, nullptr, nullptr, t, selection);
    if (s) return {V::Corrected};
    const auto& r = s.error();
    if (r.kind == Kind::Ut1Refused) return {V::Ut1Refused, r.ut1_reason};
    if (r.kind == Kind::CorrectionTooLarge || fallback.on_missing_correction == MissingCorrectionAction::Decline ||
        centre_of_mass_orbit(sat)) {
        return {V::Declined};
    }
    // The broadcast state is evaluated just to learn whether it exists; without one the velocity
    // is declined.
    return {broadcast_.state_with_group_delay_selected(sat, t, selection) ? V::Broadcast : V::Declined};
}

// ---------------------------------------------------------------- SsrCorrectionSource

std::optional<SsrSolution> SsrCorrectedEphemeris::applied_orbit_clock_solution(GnssSatelliteId sat,
                                                                               double t) const {
    // The solution is reported only if the corrections really apply at t. A broadcast fallback
    // gives an empty answer, and so does a UT1 refusal, which the try_ form below returns as an
    // error.
    if (excluded_at(sat, t)) return std::nullopt;
    const auto s = ssr_corrected_state(sat, nullptr, nullptr, t, t);
    if (!s) return std::nullopt;
    return s->solution;
}

std::expected<std::optional<SsrSolution>, error::Error> SsrCorrectedEphemeris::try_applied_orbit_clock_solution(
    GnssSatelliteId sat, double t) const {
    if (excluded_at(sat, t)) return std::optional<SsrSolution>();
    const auto s = ssr_corrected_state(sat, nullptr, nullptr, t, t);
    if (s) return std::optional(s->solution);
    if (s.error().kind == Kind::Ut1Refused) return std::unexpected(ut1_error(s.error().ut1_reason));
    return std::optional<SsrSolution>();
}

// Repeats the evaluation to learn whether size was the reason for a missing state; other refusals,
// an exclusion and a success all give an empty answer.
std::optional<SsrCorrectionSize> SsrCorrectedEphemeris::correction_size_refusal(GnssSatelliteId sat, double t,
                                                                                double selection) const {
    if (excluded_at(sat, t)) return std::nullopt;
    const auto s = ssr_corrected_state(sat, nullptr, nullptr, t, selection);
    if (s || s.error().kind != Kind::CorrectionTooLarge) return std::nullopt;
    return s.error().size;
}

std::optional<SsrCorrectionSize> SsrCorrectedEphemeris::correction_size_refusal_at_epoch_query(
    GnssSatelliteId sat, const ExactEpochQuery& query, const ExactEpochQuery& selection_query) const {
    // Exact counterpart of the method above, with the exclusion window tested by the store on the
    // exact epoch.
    if (store_.is_satellite_excluded_at_epoch_query(sat, query)) return std::nullopt;
    const auto s =
        ssr_corrected_state(sat, &query, &selection_query, query.j2000_seconds(), selection_query.j2000_seconds());
    if (s || s.error().kind != Kind::CorrectionTooLarge) return std::nullopt;
    return s.error().size;
}

std::optional<spp::source::SsrSizeRefusal> SsrCorrectedEphemeris::SizeRefusals::correction_size_refusal(
    GnssSatelliteId sat, double t, double select) const {
    // Forwards to the owning source and repackages the size in the solver's own type, so owner_
    // has to point to a live source.
    const auto s = owner_->correction_size_refusal(sat, t, select);
    if (!s) return std::nullopt;
    return spp::source::SsrSizeRefusal{s->orbit_m, s->clock_m};
}

std::optional<spp::source::SsrSizeRefusal> SsrCorrectedEphemeris::SizeRefusals::correction_size_refusal_at_epoch_query(
    GnssSatelliteId sat, const ExactEpochQuery& query, const ExactEpochQuery& select_query) const {
    const auto s = owner_->correction_size_refusal_at_epoch_query(sat, query, select_query);
    if (!s) return std::nullopt;
    return spp::source::SsrSizeRefusal{s->orbit_m, s->clock_m};
}

// ---------------------------------------------------------------- EphemerisSource

std::optional<spp::source::PositionClock> SsrCorrectedEphemeris::position_clock_at_j2000_s(GnssSatelliteId sat,
                                                                                           double t) const {
    // This interface has no room for an error, so a UT1 refusal looks the same as a satellite
    // without a state.
    const auto s = corrected_state_with_group_delay_checked_selected(sat, t, t);
    if (!s || !*s) return std::nullopt;
    return spp::source::PositionClock{(*s)->position_ecef_m, (*s)->clock_s};
}

PositionClockOutcome SsrCorrectedEphemeris::try_position_clock_group_delay_selected_at_exact_epoch(
    GnssSatelliteId sat, const ExactEpoch& epoch, double select_j2000_s) const {
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    // The selection time arrives as a double and may have no exact form; that is reported as an
    // error rather than as a missing state.
    if (!select) return epoch_out_of_range();
    return corrected_state_with_group_delay_checked_selected_query(sat, ExactEpochQuery(epoch), *select);
}

spp::source::TransmitClockOutcome SsrCorrectedEphemeris::try_transmit_epoch_clock_at_exact_epoch(
    GnssSatelliteId sat, const ExactEpoch& epoch, double select_j2000_s) const {
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    if (!select) return epoch_out_of_range();
    // The transmit-time clock is taken from the broadcast data alone: no SSR clock correction is
    // added on this route, nor in the query and double versions below.
    return broadcast_.try_transmit_epoch_clock_at_epoch_query(sat, ExactEpochQuery(epoch), *select);
}

PositionClockOutcome SsrCorrectedEphemeris::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId sat, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const {
    return corrected_state_with_group_delay_checked_selected_query(sat, epoch, selection);
}

spp::source::TransmitClockOutcome SsrCorrectedEphemeris::try_transmit_epoch_clock_at_epoch_query(
    GnssSatelliteId sat, const ExactEpochQuery& epoch, const ExactEpochQuery& selection) const {
    return broadcast_.try_transmit_epoch_clock_at_epoch_query(sat, epoch, selection);
}

std::optional<double> SsrCorrectedEphemeris::single_frequency_group_delay_s(GnssSatelliteId sat, double t) const {
    const auto s = corrected_state_with_group_delay_checked_selected(sat, t, t);
    // Empty both when there is no state and when the state has no group delay, as for corrected
    // GLONASS and SBAS satellites.
    if (!s || !*s) return std::nullopt;
    return (*s)->group_delay_s;
}

PositionClockOutcome SsrCorrectedEphemeris::try_position_clock_at_j2000_s(GnssSatelliteId sat, double t) const {
    auto s = corrected_state_with_group_delay_checked_selected(sat, t, t);
    // Removes the group delay, which this call does not promise, but leaves errors, missing states
    // and the UT1 mark as they are.
    if (s && *s) (*s)->group_delay_s.reset();
    return s;
}

PositionClockOutcome SsrCorrectedEphemeris::try_position_clock_group_delay_at_j2000_s(GnssSatelliteId sat,
                                                                                     double t) const {
    return corrected_state_with_group_delay_checked_selected(sat, t, t);
}

PositionClockOutcome SsrCorrectedEphemeris::try_position_clock_group_delay_selected_at_j2000_s(
    GnssSatelliteId sat, double t, double selection) const {
    return corrected_state_with_group_delay_checked_selected(sat, t, selection);
}

spp::source::TransmitClockOutcome SsrCorrectedEphemeris::try_transmit_epoch_clock_s(GnssSatelliteId sat, double t,
                                                                                    double selection) const {
    const auto c = broadcast_.transmit_epoch_clock_s(sat, t, selection);
    // A missing broadcast clock is a success with an empty value, not an error.
    if (!c) return std::optional<spp::source::TransmitEpochClock>();
    return std::optional(spp::source::TransmitEpochClock{*c, std::nullopt});
}

// Follows refusal_outcome step by step, so that the variance belongs to the state which that
// method would deliver. Where it would give no state or an error, the result is 0.0, which
// therefore stands for no variance and not for a perfect orbit.
double SsrCorrectedEphemeris::refused_variance(GnssSatelliteId sat, const SsrStateRefusal& r,
                                               const ExactEpochQuery* query, const ExactEpochQuery* selection_query,
                                               double t, double selection) const {
    if (r.kind == Kind::CorrectionTooLarge || r.kind == Kind::Ut1Refused ||
        fallback.on_missing_correction == MissingCorrectionAction::Decline || centre_of_mass_orbit(sat)) {
        return 0.0;
    }
    if (query) {
        // The state is fetched first because the broadcast variance is meaningful only if the
        // fallback state exists.
        const auto s = broadcast_.try_position_clock_group_delay_selected_at_epoch_query(sat, *query, *selection_query);
        if (!s || !*s) return 0.0;
        return broadcast_.ephemeris_variance_at_epoch_query(sat, *query, *selection_query);
    }
    if (!broadcast_.state_with_group_delay_selected(sat, t, selection)) return 0.0;
    return broadcast_.ephemeris_variance_m2(sat, t, selection);
}

double SsrCorrectedEphemeris::ephemeris_variance_m2(GnssSatelliteId sat, double t, double selection) const {
    if (excluded_at(sat, t)) return 0.0;
    const auto s = ssr_corrected_state(sat, nullptr, nullptr, t, selection);
    // A corrected state takes its variance from the stored URA index; a missing index gives the
    // default of 0.0225 m².
    if (s) return ssr_ura_variance_m2(store_.ura_index(sat));
    return refused_variance(sat, s.error(), nullptr, nullptr, t, selection);
}

double SsrCorrectedEphemeris::ephemeris_variance_at_epoch_query(GnssSatelliteId sat, const ExactEpochQuery& epoch,
                                                                const ExactEpochQuery& selection) const {
    // Same steps as the double version, but exclusion and freshness are judged on exact epochs, so
    // the two can differ right at the edge of a window.
    if (store_.is_satellite_excluded_at_epoch_query(sat, epoch)) return 0.0;
    const double t = epoch.j2000_seconds();
    const double sel = selection.j2000_seconds();
    const auto s = ssr_corrected_state(sat, &epoch, &selection, t, sel);
    if (s) return ssr_ura_variance_m2(store_.ura_index(sat));
    return refused_variance(sat, s.error(), &epoch, &selection, t, sel);
}

// ---------------------------------------------------------------- ObservableEphemerisSource

observables::ObservableStateResult SsrCorrectedEphemeris::observable_state_at_j2000_s(GnssSatelliteId sat,
                                                                                      double t) const {
    // Drops the UT1 mark; callers that need to know about a degraded state use the try_ form.
    auto s = try_observable_state_at_j2000_s(sat, t);
    if (!s) return std::unexpected(std::move(s.error()));
    return s->state;
}

std::expected<observables::ObservableStateRemark, observables::ObservablesError>
SsrCorrectedEphemeris::try_observable_state_at_j2000_s(GnssSatelliteId sat, double t) const {
    auto s = corrected_state_with_group_delay_checked_selected(sat, t, t);
    // The two ways of having no state stay apart: an error is wrapped as an ephemeris error with
    // its cause, while an empty outcome becomes NoEphemeris.
    if (!s) return std::unexpected(observable_error(std::move(s.error())));
    if (!*s) return std::unexpected(no_ephemeris());
    return observables::ObservableStateRemark{{(*s)->position_ecef_m, (*s)->clock_s}, (*s)->ut1_degraded};
}

std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
SsrCorrectedEphemeris::try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId sat, double t,
                                                                           double selection) const {
    // Evaluation and selection times may differ here, and the group delay goes along; errors are
    // mapped as in the method above.
    auto s = corrected_state_with_group_delay_checked_selected(sat, t, selection);
    if (!s) return std::unexpected(observable_error(std::move(s.error())));
    if (!*s) return std::unexpected(no_ephemeris());
    return observables::ObservableStateGroupDelayRemark{
        {(*s)->position_ecef_m, (*s)->clock_s}, (*s)->group_delay_s, (*s)->ut1_degraded};
}

observables::VelocityResult SsrCorrectedEphemeris::velocity_selected_at_j2000_s(GnssSatelliteId sat, double t,
                                                                                double selection) const {
    using V = SsrVelocitySource::Kind;
    // Settles the source first, so that a velocity is not taken from broadcast data while the
    // position is corrected or refused.
    const auto source = velocity_source(sat, t, selection);
    switch (source.kind) {
        case V::Corrected: {
            // The velocity is that of the broadcast record named by the correction's IODE; the
            // orbit rate corrections are not added to it. velocity_source has already found the
            // orbit, and the null check covers the second look-up.
            const auto* orbit = store_.orbit(sat);
            const auto base =
                orbit ? ssr_broadcast_state(broadcast_, sat, orbit->iode, orbit->nav_message, nullptr, nullptr, t,
                                            selection)
                      : std::expected<SsrBroadcastState, SsrStateRefusal>(std::unexpected(refusal(Kind::MissingOrbit)));
            if (!base) return std::unexpected(no_ephemeris());
            return std::optional(base->velocity_ecef_m_s);
        }
        // Broadcast fallback: the velocity comes from the record chosen by the selection time, as
        // the fallback position does.
        case V::Broadcast: return broadcast_.selected_record_velocity_at(sat, t, selection);
        case V::Declined: return std::unexpected(no_ephemeris());
        case V::Ut1Refused: return std::unexpected(observable_error(ut1_error(source.ut1_reason)));
    }
    return std::unexpected(no_ephemeris());
}

std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
SsrCorrectedEphemeris::try_observable_transmit_epoch_clock_s(GnssSatelliteId sat, double t,
                                                             double selection) const {
    // An absent clock is passed on as an empty value inside a successful result, so callers have
    // to test the value itself.
    return observables::ObservableTransmitClock{broadcast_.transmit_epoch_clock_s(sat, t, selection), std::nullopt};
}

}  // namespace veldrian_core::ssr
