/*
 * Keeps correction state for each SBAS GEO and answers look-ups on it. ingest checks the source
 * and payload, stamps the message in J2000 seconds and dispatches on the payload type to helpers
 * that edit that GEO's GeoPartition. Order matters: satellite corrections are addressed by
 * position in the current PRN mask, and ionospheric delays need the IGP mask of their band and
 * IODI, so data arriving before its mask is dropped without an error. Aged entries are not erased;
 * look-ups apply the age limit and the do-not-use window instead. The epoch-query variants repeat
 * the plain-double look-ups on ExactEpoch arithmetic.
 */
#include "sbas/store/store.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <variant>

namespace veldrian_core::sbas::store {
namespace {

constexpr double kDoNotUseWindow_s = 60.0;
constexpr double kPrcScale_m = 0.125;
constexpr double kLongTermPosition_m = 0.125;
constexpr double kLongTermRate_m_s = 0x1p-11;
constexpr double kLongTermAf0_s = 0x1p-31;
constexpr double kLongTermAf1_s_s = 0x1p-39;

// Indexed by UDREI. The 0.0 at 14 and 15 is not a variance: is_unusable_udrei flags those two
// values.
constexpr double kUdreVariance[16] = {0.052,  0.0924, 0.1444, 0.283,    0.4678,   0.8315, 1.2992, 1.8709,
                                      2.5465, 3.326,  5.1968, 20.787,   230.9661, 2078.695, 0.0,  0.0};
// Indexed by the degradation indicator. Entries 0 and 15 hold the largest factor, so a satellite
// without a stored indicator, which is looked up as 0, gets the fastest variance growth.
constexpr double kDegradation[16] = {0.0058, 0.00005, 0.00009, 0.00012, 0.00015, 0.0002, 0.0003, 0.00045,
                                     0.0006, 0.0009,  0.0015,  0.0021,  0.0027,  0.0033, 0.0046, 0.0058};

bool is_unusable_udrei(std::uint8_t udrei) { return udrei == 14 || udrei == 15; }

const std::vector<MaskSlot>* mask_of(const GeoPartition& p, std::uint8_t iodp) {
    const auto it = p.prn_masks.find(iodp);
    return it == p.prn_masks.end() ? nullptr : &it->second;
}

// Tallies, by mask number, corrections aimed at a slot that maps to no known satellite;
// unassigned_mask_corrections exposes the tally.
void count_unassigned(GeoPartition& p, const MaskSlot& slot) { ++p.unassigned_mask_corrections[slot.mask_number]; }

// Applies N consecutive corrections starting at first_slot of the PRN mask. The message's IODP
// must equal the current one, since slot positions mean nothing under another mask; entries past
// the end of the mask are skipped.
template <std::size_t N>
void apply_fast(GeoPartition& p, std::uint8_t iodf, std::uint8_t iodp, std::size_t first_slot,
                const std::array<std::int16_t, N>& prc, const std::array<std::uint8_t, N>& udrei, double t) {
    if (!p.iodp || *p.iodp != iodp || p.prn_masks.empty()) return;
    const auto* mask = mask_of(p, iodp);
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t k = first_slot + i;
        if (mask == nullptr || k >= mask->size()) continue;
        const MaskSlot& slot = (*mask)[k];
        if (!slot.satellite) {
            count_unassigned(p, slot);
            continue;
        }
        const GnssSatelliteId sat = *slot.satellite;
        // An unusable UDREI marks the satellite and stores nothing, so its earlier entries in fast
        // and last_fast stay as they were.
        if (is_unusable_udrei(udrei[i])) {
            p.unusable.insert(sat);
            continue;
        }
        const double prc_m = prc[i] * kPrcScale_m;
        // The time of applicability is the receipt time shifted by the system latency known now; a
        // later latency message does not move corrections already stored.
        const double t_of = t + p.system_latency_s;
        double rrc = 0.0;
        // The rate stays zero unless the previous correction carries the same IODF and an earlier
        // time. Raw 8 then 24, six seconds apart, give 1.0 m and 3.0 m, so a rate of about 0.333
        // m/s. The dt test also keeps a repeated message from dividing by zero.
        if (const auto last = p.last_fast.find(sat); last != p.last_fast.end() && last->second.iodf == iodf) {
            const double dt = t_of - last->second.t_of_j2000_s;
            if (dt > 0.0) rrc = (prc_m - last->second.prc_m) / dt;
        }
        const SbasFastCorrection correction{prc_m, rrc, t_of, udrei[i], iodf};
        p.last_fast[sat] = correction;
        // The raw receipt time is kept apart from t_of because t_u_of measures variance growth
        // from it.
        p.fast_received_j2000_s[sat] = t;
        p.fast[sat] = {correction, t_of};
        // A usable correction lifts the mark left by an earlier unusable UDREI.
        p.unusable.erase(sat);
    }
}

// Refreshes the UDREI of stored fast corrections without touching their values or times, so an
// integrity message does not make a correction any younger.
void apply_integrity(GeoPartition& p, const SbasIntegrity& m) {
    if (!p.iodp || p.prn_masks.empty()) return;
    const auto* mask = mask_of(p, *p.iodp);
    if (mask == nullptr) return;
    for (std::size_t i = 0; i < m.udrei.size() && i < mask->size(); ++i) {
        const MaskSlot& slot = (*mask)[i];
        if (!slot.satellite) {
            count_unassigned(p, slot);
            continue;
        }
        const auto entry = p.fast.find(*slot.satellite);
        // Each run of 13 slots shares one IODF: slots 0 to 12 use iodf[0], slot 13 starts iodf[1].
        // A mismatch means the UDREI belongs to a different correction than the stored one.
        if (entry == p.fast.end() || entry->second.value.iodf != m.iodf[i / 13]) continue;
        entry->second.value.udrei = m.udrei[i];
        if (is_unusable_udrei(m.udrei[i])) p.unusable.insert(*slot.satellite);
    }
}

void apply_degradation(GeoPartition& p, const SbasFastDegradation& m) {
    if (!p.iodp || *p.iodp != m.iodp) return;
    // Set before the mask look-up, so the latency is taken over even when no mask is stored for
    // this IODP.
    p.system_latency_s = static_cast<double>(m.system_latency_s);
    const auto* mask = mask_of(p, m.iodp);
    if (mask == nullptr) return;
    for (std::size_t i = 0; i < m.ai.size() && i < mask->size(); ++i) {
        const MaskSlot& slot = (*mask)[i];
        if (slot.satellite) p.degradation_indicators[*slot.satellite] = m.ai[i];
    }
}

void apply_long_term(GeoPartition& p, const SbasLongTermHalf& half, double t, std::uint32_t week, double tow_s) {
    if (!p.iodp || *p.iodp != half.iodp || half.records.empty()) return;
    const auto* mask = mask_of(p, half.iodp);
    if (mask == nullptr) return;
    for (const auto& r : half.records) {
        // monitored_index is 1-based, with 0 for an empty record: index 3 addresses slot 2 of the
        // mask.
        if (r.monitored_index == 0) continue;
        const std::size_t k = static_cast<std::size_t>(r.monitored_index) - 1;
        if (k >= mask->size()) continue;
        const MaskSlot& slot = (*mask)[k];
        if (!slot.satellite) {
            count_unassigned(p, slot);
            continue;
        }
        // Long-term corrections are kept for GPS satellites alone; records for other systems are
        // skipped without being counted as unassigned.
        if (slot.satellite->system != id::GnssSystem::Gps) continue;
        SbasLongTermCorrection c;
        c.delta_ecef_m = {r.delta_x * kLongTermPosition_m, r.delta_y * kLongTermPosition_m,
                          r.delta_z * kLongTermPosition_m};
        c.delta_ecef_rate_m_s = {r.delta_x_rate * kLongTermRate_m_s, r.delta_y_rate * kLongTermRate_m_s,
                                 r.delta_z_rate * kLongTermRate_m_s};
        c.delta_af0_s = r.delta_a_f0 * kLongTermAf0_s;
        c.delta_af1_s_s = r.delta_a_f1 * kLongTermAf1_s_s;
        c.iode = r.iode;
        // Without a time of day in the record, the correction refers to the receipt time itself.
        c.t0_j2000_s = r.time_of_day_s ? resolve_time_of_day_j2000_s(*r.time_of_day_s, week, tow_s) : t;
        p.long_term[*slot.satellite] = {c, t};
    }
}

// Scales the raw integers to metres, seconds and their rates. The z components use coarser steps
// than x and y: raw 1000 is 80 m in x but 400 m in z.
SbasGeoState geo_state(const SbasGeoNav& m, std::uint32_t week, double tow_s) {
    SbasGeoState s;
    s.position_ecef_m = {m.x_m * 0.08, m.y_m * 0.08, m.z_m * 0.4};
    s.velocity_ecef_m_s = {m.x_rate_m_s * 0.000625, m.y_rate_m_s * 0.000625, m.z_rate_m_s * 0.004};
    s.acceleration_ecef_m_s2 = {m.x_accel_m_s2 * 0.0000125, m.y_accel_m_s2 * 0.0000125, m.z_accel_m_s2 * 0.0000625};
    s.clock_offset_s = m.a_gf0_s * 0x1p-31;
    s.clock_drift_s_s = m.a_gf1_s_s * 0x1p-40;
    s.t0_j2000_s = resolve_time_of_day_j2000_s(m.time_of_day_s, week, tow_s);
    s.ura = m.ura;
    return s;
}

// Second order in position, first order in clock. A negative dt works too and gives the state
// before the reference time.
SbasGeoPositionClock extrapolate(const SbasGeoState& s, double dt) {
    SbasGeoPositionClock out;
    for (std::size_t k = 0; k < 3; ++k) {
        out.position_ecef_m[k] =
            s.position_ecef_m[k] + s.velocity_ecef_m_s[k] * dt + 0.5 * s.acceleration_ecef_m_s2[k] * dt * dt;
    }
    out.clock_offset_s = s.clock_offset_s + s.clock_drift_s_s * dt;
    return out;
}

// The limit is inclusive and two-sided, so stamps ahead of the query time count as well. A NaN
// difference compares false and is therefore outside.
bool within(double difference, double window) { return std::abs(difference) <= window; }

// An empty comparison result counts as false, not as equal.
bool less_or_equal(const std::optional<std::strong_ordering>& o) {
    return o && (*o == std::strong_ordering::less || *o == std::strong_ordering::equal);
}

double variance_with(const GeoPartition& p, GnssSatelliteId satellite, const SbasFastCorrection& c,
                     double since_t_u) {
    const double sigma2 = udre_variance_m2(c.udrei);
    const auto ai = p.degradation_indicators.find(satellite);
    const double a = degradation_factor_m_s2(ai == p.degradation_indicators.end() ? 0 : ai->second);
    const double delta = p.system_latency_s + since_t_u;
    return sigma2 + (delta * (delta * a)) * 0.5;
}

// Receipt time of the correction; if none is recorded, it is recovered by taking the current
// latency back off t_of.
double t_u_of(const GeoPartition& p, GnssSatelliteId satellite, const SbasFastCorrection& c) {
    const auto it = p.fast_received_j2000_s.find(satellite);
    return it != p.fast_received_j2000_s.end() ? it->second : c.t_of_j2000_s - p.system_latency_s;
}

}  // namespace

// The common axis for message stamps in the store: seconds since GNSS week zero, moved to the
// J2000 origin.
double gnss_week_axis_j2000_s(std::uint32_t week, double tow_s) {
    return tow_s + static_cast<double>(week) * 604800.0 - kGnssWeekZeroToJ2000_s;
}

// Picks the day that puts a time of day, in 16 s units, nearest the message time. At tow 86410 the
// second of day is 10; raw 5399 is 86384, so u is 86374, becomes -26 after the wrap, and the
// result lies at tow 86384, just before midnight. An offset of exactly half a day resolves
// forward, as u ends in (-43200, 43200] for a raw time within the day.
double resolve_time_of_day_j2000_s(std::uint32_t raw_16s, std::uint32_t week, double tow_s) {
    const double r = std::floor(tow_s + 0.5);
    double d = std::fmod(r, 86400.0);
    if (d < 0.0) d += 86400.0;
    double u = 16.0 * static_cast<double>(raw_16s) - d;
    if (u <= -43200.0) {
        u += 86400.0;
    } else if (u > 43200.0) {
        u -= 86400.0;
    }
    return r + static_cast<double>(week) * 604800.0 + u - kGnssWeekZeroToJ2000_s;
}

// Maps a 1-based PRN mask number to a satellite. GLONASS and SBAS numbers are rebased, so 38
// becomes 1 and 120 becomes 20; numbers in the gaps give none, yet still take up a mask slot.
std::optional<GnssSatelliteId> mask_number_satellite(unsigned n) {
    if (n >= 1 && n <= 37) return GnssSatelliteId{id::GnssSystem::Gps, static_cast<std::uint8_t>(n)};
    if (n >= 38 && n <= 61) return GnssSatelliteId{id::GnssSystem::Glonass, static_cast<std::uint8_t>(n - 37)};
    if (n >= 120 && n <= 158) return GnssSatelliteId{id::GnssSystem::Sbas, static_cast<std::uint8_t>(n - 100)};
    return std::nullopt;
}

double udre_variance_m2(std::uint8_t udrei) { return udrei < 16 ? kUdreVariance[udrei] : 0.0; }
double degradation_factor_m_s2(std::uint8_t ai) { return ai < 16 ? kDegradation[ai] : kDegradation[0]; }

SbasGeoPositionClock SbasGeoState::state_at(double t_j2000_s) const { return extrapolate(*this, t_j2000_s - t0_j2000_s); }

std::optional<SbasGeoPositionClock> SbasGeoState::state_at_epoch_query(const ExactEpochQuery& query) const {
    const auto t0 = ExactEpoch::from_binary_j2000_seconds(t0_j2000_s);
    if (!t0) return std::nullopt;
    return extrapolate(*this, query.seconds_since_query(*t0));
}

std::optional<SbasGeoPositionClock> SbasGeoState::state_at_exact_epoch(const ExactEpoch& epoch) const {
    return state_at_epoch_query(ExactEpochQuery(epoch));
}

// Exact counterpart of within: both orders of the pair are compared with the window, which stands
// in for the absolute value. A stamp that has no exact form is not fresh.
bool fresh_at_epoch_query(const ExactEpochQuery& query, double window, double stamp_j2000_s) {
    const auto stamp = ExactEpoch::from_binary_j2000_seconds(stamp_j2000_s);
    if (!stamp) return false;
    return less_or_equal(query.compare_interval_query(*stamp, window)) &&
           less_or_equal(stamp->compare_interval_query(query, window));
}

std::expected<void, error::Error> SbasCorrectionStore::ingest(const SbasMessage& message, GnssSatelliteId geo,
                                                              const astro::time::model::GnssWeekTow& time) {
    if (geo.system != id::GnssSystem::Sbas) {
        return std::unexpected(error::Error::invalid_input("SBAS source GEO must be an SBAS id"));
    }
    // Both checks run before geos_[geo] can create a partition, so a rejected message leaves the
    // store unchanged.
    if (auto payload = SbasMessage::payload(message); !payload) {
        return std::unexpected(error::Error::from(std::move(payload.error())));
    }
    const double t = gnss_week_axis_j2000_s(time.week, time.tow_s);
    GeoPartition& p = geos_[geo];
    // Updated for every accepted message, including those whose content is then dropped; iono_grid
    // and ready_geos depend on it.
    p.last_message_j2000_s = t;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, SbasDoNotUse>) {
                p.do_not_use_until_j2000_s = t + kDoNotUseWindow_s;
            } else if constexpr (std::is_same_v<M, SbasPrnMask>) {
                // The new mask becomes current at once. Masks of other IODPs stay stored, but the
                // helpers ignore corrections that do not match the current one.
                p.iodp = m.iodp;
                std::vector<MaskSlot> slots;
                for (std::size_t bit = 0; bit < m.mask.size(); ++bit) {
                    if (!m.mask[bit]) continue;
                    const unsigned number = static_cast<unsigned>(bit) + 1;
                    // Slots are the set bits packed in order: bits 0, 2 and 4 give slots 0, 1 and
                    // 2 for numbers 1, 3 and 5. Unknown numbers are kept as empty slots, because
                    // leaving them out would shift all later corrections onto the wrong satellite.
                    slots.push_back({mask_number_satellite(number), static_cast<std::uint8_t>(number)});
                }
                p.prn_masks[m.iodp] = std::move(slots);
            } else if constexpr (std::is_same_v<M, SbasFastCorrections>) {
                // Each message type covers the next 13 slots: type 2 starts at slot 0, type 3 at
                // 13, type 5 at 39. Types below 2 are treated as 2, which also keeps the unsigned
                // subtraction from wrapping.
                const std::size_t type = m.message_type < 2 ? 2 : m.message_type;
                apply_fast(p, m.iodf, m.iodp, (type - 2) * 13, m.prc, m.udrei, t);
            } else if constexpr (std::is_same_v<M, SbasIntegrity>) {
                apply_integrity(p, m);
            } else if constexpr (std::is_same_v<M, SbasFastDegradation>) {
                apply_degradation(p, m);
            } else if constexpr (std::is_same_v<M, SbasGeoNav>) {
                p.geo_nav = Timed<SbasGeoState>{geo_state(m, time.week, time.tow_s), t};
            } else if constexpr (std::is_same_v<M, SbasIgpMask>) {
                p.igp_masks[{m.band_number, m.iodi}] = m;
            } else if constexpr (std::is_same_v<M, SbasMixedCorrections>) {
                apply_fast(p, m.fast.iodf, m.fast.iodp, static_cast<std::size_t>(m.fast.block_id) * 13, m.fast.prc,
                           m.fast.udrei, t);
                apply_long_term(p, m.long_term, t, time.week, time.tow_s);
            } else if constexpr (std::is_same_v<M, SbasLongTermCorrections>) {
                apply_long_term(p, m.halves[0], t, time.week, time.tow_s);
                apply_long_term(p, m.halves[1], t, time.week, time.tow_s);
            } else if constexpr (std::is_same_v<M, SbasIonoDelays>) {
                const auto mask = p.igp_masks.find({m.band_number, m.iodi});
                // Leaves the visitor, not ingest: delays without a matching mask are dropped and
                // the call still succeeds.
                if (mask == p.igp_masks.end()) return;
                std::vector<std::uint16_t> active;
                for (std::size_t bit = 0; bit < mask->second.mask.size(); ++bit) {
                    if (mask->second.mask[bit]) active.push_back(static_cast<std::uint16_t>(bit + 1));
                }
                if (p.iono_grid) {
                    p.iono_grid->value.apply_in_place(m, active, t);
                    // One stamp serves the whole grid, so a delay message for one block renews the
                    // age of all points.
                    p.iono_grid->at_j2000_s = t;
                } else {
                    p.iono_grid = Timed<SbasIonoGrid>{SbasIonoGrid::apply(nullptr, m, active, t), t};
                }
            }
        },
        message.value);
    return {};
}

const GeoPartition* SbasCorrectionStore::partition(GnssSatelliteId geo) const {
    const auto it = geos_.find(geo);
    return it == geos_.end() ? nullptr : &it->second;
}

// The pointer refers to the store's own entry, whose contents a later ingest can change.
const Timed<SbasFastCorrection>* SbasCorrectionStore::fast(GnssSatelliteId geo, GnssSatelliteId satellite) const {
    const auto* p = partition(geo);
    if (p == nullptr) return nullptr;
    const auto it = p->fast.find(satellite);
    return it == p->fast.end() ? nullptr : &it->second;
}

const Timed<SbasFastCorrection>* SbasCorrectionStore::fresh_fast(GnssSatelliteId geo, GnssSatelliteId satellite,
                                                                 double t) const {
    const auto* entry = fast(geo, satellite);
    // Age is measured from the time of applicability, not from receipt.
    if (entry == nullptr || !within(t - entry->value.t_of_j2000_s, max_age_s_)) return nullptr;
    return entry;
}

const Timed<SbasLongTermCorrection>* SbasCorrectionStore::long_term(GnssSatelliteId geo,
                                                                    GnssSatelliteId satellite) const {
    const auto* p = partition(geo);
    if (p == nullptr) return nullptr;
    const auto it = p->long_term.find(satellite);
    return it == p->long_term.end() ? nullptr : &it->second;
}

const Timed<SbasGeoState>* SbasCorrectionStore::geo_nav(GnssSatelliteId geo) const {
    const auto* p = partition(geo);
    return p == nullptr || !p->geo_nav ? nullptr : &*p->geo_nav;
}

const SbasIonoGrid* SbasCorrectionStore::iono_grid(GnssSatelliteId geo) const {
    const auto* p = partition(geo);
    if (p == nullptr || !p->iono_grid) return nullptr;
    // With no query time to go by, the newest message serves as the clock. A do-not-use at 1000 s
    // withholds the grid until a message stamped later than 1060 s arrives.
    if (p->do_not_use_until_j2000_s && *p->do_not_use_until_j2000_s >= p->last_message_j2000_s) return nullptr;
    return &p->iono_grid->value;
}

const SbasIonoGrid* SbasCorrectionStore::fresh_iono_grid(GnssSatelliteId geo, double t) const {
    const auto* p = partition(geo);
    if (p == nullptr || !p->iono_grid) return nullptr;
    // Here the caller's time decides, and the end of the window still counts as disabled.
    if (p->do_not_use_until_j2000_s && t <= *p->do_not_use_until_j2000_s) return nullptr;
    // A NaN time is no fresher than a stale one.
    if (!within(t - p->iono_grid->at_j2000_s, max_age_s_)) return nullptr;
    return &p->iono_grid->value;
}

bool SbasCorrectionStore::is_disabled_at_epoch_query(GnssSatelliteId geo, const ExactEpochQuery& query) const {
    const auto* p = partition(geo);
    if (p == nullptr || !p->do_not_use_until_j2000_s) return false;
    const auto until = ExactEpoch::from_binary_j2000_seconds(*p->do_not_use_until_j2000_s);
    if (!until) return false;
    return less_or_equal(query.compare_interval_query(*until, 0.0));
}

std::optional<double> SbasCorrectionStore::fast_correction_variance_m2(GnssSatelliteId geo,
                                                                       GnssSatelliteId satellite, double t) const {
    const auto* entry = fresh_fast(geo, satellite, t);
    if (entry == nullptr) return std::nullopt;
    // Safe to dereference, since fresh_fast found its entry in this same partition.
    const GeoPartition& p = *partition(geo);
    const double t_u = t_u_of(p, satellite, entry->value);
    return variance_with(p, satellite, entry->value, t - t_u);
}

std::optional<double> SbasCorrectionStore::fast_correction_variance_at_epoch_query(
    GnssSatelliteId geo, GnssSatelliteId satellite, const ExactEpochQuery& query) const {
    const auto* entry = fast(geo, satellite);
    if (entry == nullptr || !fresh_at_epoch_query(query, max_age_s_, entry->value.t_of_j2000_s)) return std::nullopt;
    const GeoPartition& p = *partition(geo);
    const auto t_u = ExactEpoch::from_binary_j2000_seconds(t_u_of(p, satellite, entry->value));
    if (!t_u) return std::nullopt;
    return variance_with(p, satellite, entry->value, query.seconds_since_query(*t_u));
}

std::vector<GnssSatelliteId> SbasCorrectionStore::ready_geos(double t) const {
    std::vector<std::pair<GnssSatelliteId, double>> ready;
    for (const auto& [geo, p] : geos_) {
        // Written as a negated comparison so that a NaN time excludes a GEO that has a do-not-use
        // window.
        if (p.do_not_use_until_j2000_s && !(t > *p.do_not_use_until_j2000_s)) continue;
        if (!p.iodp) continue;
        // A mask alone is not enough: the GEO also needs a grid, a navigation state or at least
        // one fast correction. None of these is tested for age here.
        if (!p.iono_grid && !p.geo_nav && p.fast.empty()) continue;
        ready.emplace_back(geo, p.last_message_j2000_s);
    }
    // Most recently heard GEO first; ties keep the iteration order of geos_. std::strong_order
    // gives doubles a total order, so even a NaN stamp cannot break the sort's ordering
    // requirement.
    veldrian_core::algorithm::stable_sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) {
        return std::strong_order(a.second, b.second) == std::strong_ordering::greater;
    });
    std::vector<GnssSatelliteId> out;
    out.reserve(ready.size());
    for (const auto& r : ready) out.push_back(r.first);
    return out;
}

const std::map<std::uint8_t, std::uint64_t>* SbasCorrectionStore::unassigned_mask_corrections(
    GnssSatelliteId geo) const {
    const auto* p = partition(geo);
    return p == nullptr ? nullptr : &p->unassigned_mask_corrections;
}

}  // namespace veldrian_core::sbas::store
