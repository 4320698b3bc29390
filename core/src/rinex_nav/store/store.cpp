/*
 * Turns navigation text into Keplerian, GLONASS and SBAS record lists and answers satellite
 * position, clock, velocity, group delay and variance queries from them. Construction parses the
 * text, works out a selection order per list, then builds per-satellite indexes and cached
 * reference epochs that hold positions into those lists, so the lists must not change without
 * rebuilding the indexes. A query picks a record by time or issue of data, then evaluates it;
 * selection time and evaluation time are separate inputs. Queries come in two forms, plain double
 * seconds from J2000 and exact epochs, with parallel selection rules. The exact form keeps
 * thread-local memories of recent choices, tied to a store by its generation number.
 */
#include "rinex_nav/store/store.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

#include "astro/time/civil.hpp"
#include "astro/time/exact_query_order.hpp"
#include "astro/time/leap_seconds.hpp"
#include "glonass/propagate.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_nav/frames.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rinex_nav::store {

namespace {

using astro::time::exact::compare_exact;
using astro::time::exact::compare_query_bound;
using astro::time::exact::ExactSeconds;
using broadcast::BroadcastConstants;
using broadcast::CnavRates;
using broadcast::wrap_week;

// Subtracting this moves a count of seconds since the GPS epoch onto the J2000 axis that the store
// uses for its double times.
constexpr double kGpsEpochBeforeJ2000 = 630763200.0;
// This is a whole 1356 weeks and leaves out the 14 s between GPS time and BDT. Reference times
// built with it therefore stay on the BDT scale, which is why the selection code takes 14 s off a
// GPS-axis query before comparing it with a BeiDou record.
constexpr double kBdtAfterGpsEpoch = 820108800.0;
constexpr double kWeek = 604800.0;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kGlonassWindow = 1800.0;
constexpr double kSbasWindow = 360.0;
// The values must stay in ascending order, because the lookups stop at the first entry that is not
// below the accuracy they are given.
constexpr double kUraBounds[] = {2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48, 96, 192, 384, 768, 1536, 3072, 6144};

// The choice GLONASS and SBAS records share on the seconds axis: among the
// accepted candidates, the one whose reference time is nearest `t` within
// `window_s`, ties going to the later position in the satellite's list. A NaN
// distance (NaN time or reference time) is outside the window.
template <class TimeOf, class Accept>
std::optional<std::uint32_t> nearest_within(std::span<const std::uint32_t> candidates, double t, double window_s,
                                            TimeOf time_of, Accept accept) {
    std::optional<std::uint32_t> best;
    double best_d = 0.0;
    for (const std::uint32_t p : candidates) {
        const double d = std::fabs(time_of(p) - t);
        // The negated comparison is what rejects a NaN distance; `d > window_s` would let it
        // through. `accept` runs only for candidates already inside the window.
        if (!(d <= window_s) || !accept(p)) continue;
        // With `<=` a tie moves to the later candidate: for t = 100 and reference times 90 and
        // 110, both distances are 10 and the second one is kept.
        if (!best || d <= best_d) {
            best = p;
            best_d = d;
        }
    }
    return best;
}

// Seconds from J2000 on the GPS axis to a UTC instant's GPS counterpart.
double utc_to_gps(double x) noexcept { return x + astro::time::find_leap_seconds(x / 86400.0 + 2451545.0) - 19.0; }

// An integer that orders like the IEEE total order of the double.
std::int64_t total_order_key(double d) noexcept {
    // Positive doubles already order like their bit patterns read as signed integers. For
    // negatives the magnitude bits are flipped so that larger magnitudes sort lower: -0.0 becomes
    // -1 and lands just below +0.0, which is 0. NaN also gets a fixed place, so a sort on these
    // keys has a consistent order where a plain `<` on doubles would not.
    auto bits = std::bit_cast<std::int64_t>(d);
    if (bits < 0) bits ^= std::numeric_limits<std::int64_t>::max();
    return bits;
}

// A float truncated towards zero into the signed 64-bit range, NaN as 0.
std::int64_t truncate_i64(double v) noexcept {
    // NaN and values at or beyond 2^63 in size are settled before the cast, since converting a
    // double that does not fit the integer type is undefined behaviour.
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::optional<std::uint32_t> rounded_word(const std::optional<double>& v) noexcept {
    if (!v || *v == 999999999999.0 || !std::isfinite(*v)) return std::nullopt;
    const double r = std::round(*v);
    if (r < 0.0 || r > 4294967295.0) return std::nullopt;
    return static_cast<std::uint32_t>(r);
}

// For Galileo the class comes from the bits of the stated word when it is readable, ahead of the
// message type: 258 is 0x102 and counts as F/NAV, while 517 is 0x205, shares no bit with the mask
// and does not. If the word is missing or unreadable, the message type decides.
bool is_fnav_class(const BroadcastRecord& r) noexcept {
    if (r.satellite.system == GnssSystem::Galileo && r.stated_fields.orbit5_field2) {
        if (const auto w = rounded_word(r.stated_fields.orbit5_field2)) return (*w & 0x102U) != 0;
    }
    return r.message == NavMessage::GalileoFnav;
}

bool is_cnav2(NavMessage m) noexcept { return m == NavMessage::GpsCnav2 || m == NavMessage::QzssCnav2; }

// Gates the Keplerian paths; GLONASS and SBAS satellites have their own record lists and are
// handled apart or refused.
bool keplerian_system(GnssSystem s) noexcept {
    return s == GnssSystem::Gps || s == GnssSystem::Galileo || s == GnssSystem::BeiDou || s == GnssSystem::Qzss ||
           s == GnssSystem::Navic;
}

// Scales other than BDT are taken as counting their weeks from the GPS epoch, so they need no
// shift.
double scale_offset(TimeScale scale) noexcept { return scale == TimeScale::Bdt ? kBdtAfterGpsEpoch : 0.0; }

const BroadcastConstants& constants_for(GnssSystem system) noexcept {
    switch (system) {
        case GnssSystem::Galileo: return broadcast::kGalileoConstants;
        case GnssSystem::BeiDou: return broadcast::kBeidouConstants;
        default: return broadcast::kGpsConstants;
    }
}

// Half-width in seconds of the span around the reference time in which a record may be used. The
// bound is inclusive where it is tested.
double keplerian_window(GnssSystem system) noexcept {
    switch (system) {
        case GnssSystem::Galileo: return 14400.0;
        case GnssSystem::BeiDou: return 21601.0;
        default: return 7201.0;
    }
}

// The first URA-table bound not below the value; none above the table or NaN.
std::optional<double> ura_bound(double v) noexcept {
    // For example 2.0 gives 2.4 and 2.5 gives 3.4. A negative value also gives 2.4, while 7000 and
    // NaN fail every comparison and give nothing.
    for (const double b : kUraBounds) {
        if (v <= b) return b;
    }
    return std::nullopt;
}

std::optional<double> sisa_value(double v) noexcept {
    if (!(v >= 0.0 && v <= 6.0)) return std::nullopt;
    long index = 0;
    double metres = 0.0;
    if (v <= 0.49) {
        index = std::lround(v / 0.01);
        metres = static_cast<double>(index) * 0.01;
    } else if (v <= 0.98) {
        // A value in the gap between two ranges rounds onto the start of the upper one: 0.495
        // gives lround(-0.25) = 0, hence index 50 and 0.5 m.
        index = std::lround((v - 0.5) / 0.02) + 50;
        metres = 0.5 + static_cast<double>(index - 50) * 0.02;
    } else if (v <= 1.96) {
        index = std::lround((v - 1.0) / 0.04) + 75;
        metres = 1.0 + static_cast<double>(index - 75) * 0.04;
    } else {
        index = std::lround((v - 2.0) / 0.16) + 100;
        metres = 2.0 + static_cast<double>(index - 100) * 0.16;
    }
    if (index > 125) return std::nullopt;
    return metres;
}

// t plus one millisecond, formed so that the fraction stays exact.
double plus_one_ms(double t) noexcept {
    // Splitting off the whole seconds keeps the small step from being lost against a large time.
    // For 5.9995 the parts are 5 and 1.0005, and the carry gives 6.0005. `floor` rather than
    // truncation keeps the fraction non-negative for negative times.
    const double whole = std::floor(t);
    const double f = t - whole + 0.001;
    return whole + std::floor(f) + (f - std::floor(f));
}

// Position after `x` seconds from the record's epoch under constant acceleration; `x` may be
// negative for times before the epoch.
std::array<double, 3> quadratic(const SbasRecord& r, double x) noexcept {
    std::array<double, 3> p{};
    for (int i = 0; i < 3; ++i) p[i] = r.position_m[i] + r.velocity_m_s[i] * x + 0.5 * r.acceleration_m_s2[i] * x * x;
    return p;
}

bool finite3(const std::array<double, 3>& p) noexcept {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Carries the record's position and velocity over `dt` seconds from its reference epoch with the
// stated acceleration. Only the position is passed on, so code that needs a velocity calls this
// twice and differences the results. A failed propagation gives nothing.
std::optional<std::array<double, 3>> glonass_position(const GlonassRecord& r, double dt) noexcept {
    const glonass::State6 s{r.position_m[0],   r.position_m[1],   r.position_m[2],
                            r.velocity_m_s[0], r.velocity_m_s[1], r.velocity_m_s[2]};
    const auto out = glonass::propagate(s, r.acceleration_m_s2, dt);
    if (!out) return std::nullopt;
    return std::array<double, 3>{(*out)[0], (*out)[1], (*out)[2]};
}

double sbas_epoch_j2000_s(const SbasRecord& r) noexcept {
    // A NaN result fails every window test later on, so a record with a non-finite second is kept
    // in the list but is not chosen by time.
    if (!std::isfinite(r.epoch.second)) return kNan;
    const std::int64_t jdn = astro::time::civil::day_number(r.epoch.year, r.epoch.month, r.epoch.day);
    // J2000 is noon, so midnight of its own day number 2451545 comes out as -43200. The date part
    // is summed in integers and only the seconds field, which may carry a fraction, is added as a
    // double.
    return static_cast<double>((jdn - 2451545) * 86400 - 43200 + 3600 * r.epoch.hour + 60 * r.epoch.minute) +
           r.epoch.second;
}

// Builds the sort key: transmission time first, then reference time, both in seconds from J2000 on
// the record's own scale. The second element also serves as the cached toe that the time-based
// selection compares against.
SelectionKey keplerian_key(const BroadcastRecord& r) noexcept {
    const double b_clock = scale_offset(r.toc.system);
    const double t_oc = r.toc.tow_s + static_cast<double>(r.toc.week) * kWeek + b_clock - kGpsEpochBeforeJ2000;
    // The CNAV field takes precedence over the stated one. With neither present the time stays 0,
    // the start of the record's week, before the week adjustment below.
    double tx = 0.0;
    if (r.cnav) {
        tx = r.cnav->transmission_time_sow;
    } else if (r.stated_fields.transmission_time_sow) {
        tx = *r.stated_fields.transmission_time_sow;
    }
    double t_tx = tx + static_cast<double>(r.week) * kWeek + b_clock - kGpsEpochBeforeJ2000;
    // The transmission time has only the record's week to go by, so it is moved by one week when
    // it lies more than half a week from the clock epoch. With a clock epoch at second 0 and a
    // transmission time of 597600 in the same week number, the difference exceeds 302400 and the
    // result becomes 7200 s before the clock epoch.
    if (t_tx - t_oc < -302400.0) {
        t_tx += kWeek;
    } else if (t_tx - t_oc > 302400.0) {
        t_tx -= kWeek;
    }
    const double t_oe =
        r.toe.tow_s + static_cast<double>(r.toe.week) * kWeek + scale_offset(r.toe.system) - kGpsEpochBeforeJ2000;
    return {t_tx, t_oe};
}

// Builds the GLONASS sort key: message frame time first, then reference time, both converted from
// UTC to the GPS axis at the end.
SelectionKey glonass_key(const GlonassRecord& r) noexcept {
    const double frame = r.message_frame_time_s ? std::fmod(*r.message_frame_time_s, 86400.0) : 0.0;
    // Gives the midnight that starts the epoch's UTC day. The 43200 s shifts are needed because
    // J2000 falls at noon: an epoch of 0 gives -43200.
    const double day = std::floor((r.epoch_utc_j2000_s + 43200.0) / 86400.0) * 86400.0 - 43200.0;
    double f = frame + day;
    // The frame time is a time of day without a date, so it is placed on the day that puts it
    // within half a day of the reference time. A frame time of 85500 with a reference time 900 s
    // into the day differs by 84600, so one day is taken off and the frame falls 900 s before
    // midnight.
    if (f - r.toe_utc_j2000_s < -43200.0) {
        f += 86400.0;
    } else if (f - r.toe_utc_j2000_s > 43200.0) {
        f -= 86400.0;
    }
    return {utc_to_gps(f), utc_to_gps(r.toe_utc_j2000_s)};
}

// Sorts positions by key, system, number (and F/NAV class), then drops
// each position that duplicates the last one kept.
template <typename Record, typename KeyFn, typename ClassFn, typename DupFn>
std::vector<std::uint32_t> selection_order(const std::vector<Record>& records, KeyFn key_of, ClassFn class_of,
                                           DupFn duplicates) {
    const std::size_t n = records.size();
    // Keys are computed once per record up front, because the comparison below reads them many
    // times.
    std::vector<SelectionKey> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll_at_line(i);
        keys[i] = key_of(records[i]);
    }
    // Works on positions, not on the records, so the record vector keeps its file order and the
    // result can be stored beside it.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0U);
    veldrian_core::algorithm::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto ka0 = total_order_key(keys[a][0]), kb0 = total_order_key(keys[b][0]);
        if (ka0 != kb0) return ka0 < kb0;
        const auto ka1 = total_order_key(keys[a][1]), kb1 = total_order_key(keys[b][1]);
        if (ka1 != kb1) return ka1 < kb1;
        const auto& ra = records[a].satellite;
        const auto& rb = records[b].satellite;
        if (ra.system != rb.system) return static_cast<int>(ra.system) < static_cast<int>(rb.system);
        if (ra.prn != rb.prn) return ra.prn < rb.prn;
        // Records that tie even on the class stay in file order, because the sort is stable.
        return class_of(records[a]) < class_of(records[b]);
    });
    std::vector<std::uint32_t> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll_at_line(i);
        const std::uint32_t p = order[i];
        if (!kept.empty()) {
            const std::uint32_t last = kept.back();
            // Only the last kept position is compared, after sorting, so of two neighbouring
            // duplicates the one with the earlier first key survives. Reference times are compared
            // with `==`, so a NaN reference time matches nothing and its record is kept.
            if (records[p].satellite == records[last].satellite && keys[p][1] == keys[last][1] &&
                duplicates(records[p], records[last])) {
                continue;
            }
        }
        kept.push_back(p);
    }
    return kept;
}

template <typename Record>
void index_by_satellite(const std::vector<Record>& records, const std::vector<std::uint32_t>& order,
                        std::vector<std::uint32_t>& flat, auto& index, std::size_t slots, auto slot_of) {
    using Range = std::remove_reference_t<decltype(index[0])>;
    index.assign(slots, Range{});
    // Counting sort into one flat array. Counts go one place to the right so that the running sum
    // turns them into start offsets: two positions in slot 0 and one in slot 1 give {0, 2, 3},
    // that is ranges [0, 2) and [2, 3).
    std::vector<std::uint32_t> counts(slots + 1, 0);
    for (const std::uint32_t p : order) ++counts[slot_of(records[p].satellite) + 1];
    for (std::size_t s = 0; s < slots; ++s) counts[s + 1] += counts[s];
    flat.assign(order.size(), 0);
    // The write cursors are a copy, because the original offsets are still needed for the ranges
    // at the end. Walking `order` from front to back keeps the selection order within each
    // satellite, which the tie and first-match rules depend on.
    std::vector<std::uint32_t> fill(counts.begin(), counts.end() - 1);
    for (const std::uint32_t p : order) flat[fill[slot_of(records[p].satellite)]++] = p;
    for (std::size_t s = 0; s < slots; ++s) index[s] = Range{counts[s], counts[s + 1]};
}

std::optional<ExactEpochQuery> week_instant(std::uint32_t week, TimeScale scale, double tow_s) {
    // The origin is the start of week 0 in seconds from J2000: for BDT 820108800 - 630763200 =
    // 189345600. Week and origin are combined as integers, so no rounding enters before the time
    // of week is added.
    const std::int64_t origin = scale == TimeScale::Bdt ? 189345600 : -630763200;
    const std::int64_t start = static_cast<std::int64_t>(week) * 604800 + origin;
    const auto epoch = ExactEpoch::from_parts(start, 0);
    if (!epoch) return std::nullopt;
    return ExactEpochQuery(*epoch).checked_add_binary_seconds(tow_s);
}

}  // namespace

// ------------------------------------------------------------ construction

std::expected<BroadcastStore, NavParseError> BroadcastStore::from_nav(std::string_view text) {
    // A parse failure is handed on as it is, and no partly filled store is returned.
    auto file = read_nav_file(text);
    if (!file) return std::unexpected(std::move(file.error()));
    BroadcastStore store;
    store.skipped_blocks = file->nav_parse().skipped;
    for (BroadcastRecord& r : file->records()) {
        // Galileo F/NAV records are left out here, before any order or index is computed, so
        // positions refer to the reduced list. The kept records are moved out of the parsed file.
        if (r.message != NavMessage::GalileoFnav) store.records.push_back(std::move(r));
    }
    store.glonass_records = file->glonass_records();
    store.sbas_records = file->sbas_records();
    store.ion_frames = file->ionosphere_frames();
    if (store.ion_frames.size() >= 2) sort_by_transmission(store.ion_frames);
    store.departures = file->departures();
    // The selection orders hold positions into the record vectors, so those vectors must be
    // complete by this point.
    store.keplerian_order = keplerian_selection_order(store.records);
    // Two GLONASS records count as duplicates when health and health flags agree as well as
    // satellite and reference time; flags missing on both sides count as equal.
    store.glonass_order = selection_order(
        store.glonass_records, glonass_key, [](const GlonassRecord&) { return 0; },
        [](const GlonassRecord& a, const GlonassRecord& b) {
            return a.sv_health == b.sv_health && rounded_word(a.health_flags) == rounded_word(b.health_flags);
        });
    // For SBAS, the same satellite and the same epoch are enough to make a neighbouring record a
    // duplicate, whatever its contents.
    store.sbas_order = selection_order(
        store.sbas_records, [](const SbasRecord& r) { return SelectionKey{sbas_frame_key(r), sbas_epoch_j2000_s(r)}; },
        [](const SbasRecord&) { return 0; }, [](const SbasRecord&, const SbasRecord&) { return true; });
    // The ionosphere terms are copied out first, because the next statement moves from the header.
    store.header_iono = file->header.iono;
    store.header = std::move(file->header);
    // Must come after the orders are set: the per-satellite lists are built from them.
    store.build_indexes();
    return store;
}

// Static so that the order can be computed for a bare record list. Within one transmission and
// reference time, the F/NAV class sorts after the other records of the satellite.
std::vector<std::uint32_t> BroadcastStore::keplerian_selection_order(const std::vector<BroadcastRecord>& records) {
    return selection_order(records, keplerian_key, [](const BroadcastRecord& r) { return is_fnav_class(r) ? 1 : 0; },
                           [](const BroadcastRecord& a, const BroadcastRecord& b) {
                               // A repeat needs the same issue value, or no issue on either side,
                               // and the same message type. Galileo records must also agree on the
                               // F/NAV class, so the two classes are both kept.
                               const bool same_issue = a.issue.has_value() == b.issue.has_value() &&
                                                       (!a.issue || a.issue->value == b.issue->value);
                               if (!same_issue || a.message != b.message) return false;
                               return a.satellite.system != GnssSystem::Galileo || is_fnav_class(a) == is_fnav_class(b);
                           });
}

// Places the transmission second of week in the week of the record's epoch, then moves it by a
// week if it is more than half a week away. For an epoch 10 s into a week and a transmission time
// of 604795, the difference is 604785, so the result is 15 s before the epoch. A missing
// transmission time counts as 0.
double BroadcastStore::sbas_frame_key(const SbasRecord& r) noexcept {
    const double e = sbas_epoch_j2000_s(r);
    const double w = std::floor((e + kGpsEpochBeforeJ2000) / kWeek) * kWeek - kGpsEpochBeforeJ2000;
    double k = w + r.transmission_time_sow.value_or(0.0);
    if (k - e < -302400.0) {
        k += kWeek;
    } else if (k - e > 302400.0) {
        k -= kWeek;
    }
    return k;
}

// Fills the caches that run parallel to the record vectors, then the per-satellite lists. Position
// p in a record vector and position p in its cache must describe the same record; the methods that
// turn a record pointer back into a cache entry rely on this.
void BroadcastStore::build_indexes() {
    kep_cache_.clear();
    kep_cache_.reserve(records.size());
    for (const BroadcastRecord& r : records) {
        interrupt::poll_at_line(kep_cache_.size());
        KeplerianCache c{keplerian_key(r)[1], week_instant(r.toe.week, r.toe.system, r.toe.tow_s),
                         week_instant(r.toc.week, r.toc.system, r.toc.tow_s)};
        // Stays false when either epoch could not be represented. When true, the exact differences
        // to both epochs are the same number and are computed once.
        c.toe_is_toc = c.toe_exact && c.toc_exact && *c.toe_exact == *c.toc_exact;
        kep_cache_.push_back(std::move(c));
    }
    glo_cache_.clear();
    glo_cache_.reserve(glonass_records.size());
    for (const GlonassRecord& r : glonass_records) {
        GlonassCache c{utc_to_gps(r.toe_utc_j2000_s), std::nullopt};
        // The double and the exact epoch receive the same leap second shift, but the exact one
        // stays empty if it cannot be represented. Such a record can still be chosen at double
        // times and is passed over at exact epochs.
        if (const auto q = ExactEpoch::from_binary_j2000_seconds(r.toe_utc_j2000_s)) {
            const double leap = astro::time::find_leap_seconds(r.toe_utc_j2000_s / 86400.0 + 2451545.0);
            c.toe_exact = q->checked_add_binary_seconds(leap - 19.0);
        }
        glo_cache_.push_back(std::move(c));
    }
    sbas_cache_.clear();
    sbas_cache_.reserve(sbas_records.size());
    // The epoch is cached twice, as a double for the plain queries and as an exact value for the
    // epoch queries.
    for (const SbasRecord& r : sbas_records) sbas_cache_.push_back(SbasCache{sbas_epoch_j2000_s(r), exact_sbas_epoch_query(r)});
    const auto slot_of = [](GnssSatelliteId s) { return slot(s); };
    index_by_satellite(records, keplerian_order, kep_by_sat_, kep_index_, kSlots, slot_of);
    // Numbers start at 1, so the 0 in a fresh choice table matches no built store. Every rebuild
    // takes a new number, which keeps a thread from using choices remembered for an earlier order.
    // Relaxed ordering is enough, since only uniqueness matters.
    static std::atomic<std::uint64_t> generations{0};
    selection_generation_ = generations.fetch_add(1, std::memory_order_relaxed) + 1;
    index_by_satellite(glonass_records, glonass_order, glo_by_sat_, glo_index_, kSlots, slot_of);
    index_by_satellite(sbas_records, sbas_order, sbas_by_sat_, sbas_index_, kSlots, slot_of);
}

IonoCorrections BroadcastStore::iono_corrections() const {
    return ionosphere_in_effect(header_iono, ion_frames, std::nullopt);
}

// When a satellite number has several records, the last one in the list with a channel that fits
// the signed 8-bit result wins. Channels outside -128 to 127 are skipped and leave an earlier
// entry in place.
std::map<std::uint8_t, std::int8_t> BroadcastStore::glonass_frequency_channels() const {
    std::map<std::uint8_t, std::int8_t> out;
    for (const GlonassRecord& r : glonass_records) {
        if (r.freq_channel >= -128 && r.freq_channel <= 127) {
            out[r.satellite.prn] = static_cast<std::int8_t>(r.freq_channel);
        }
    }
    return out;
}

// ------------------------------------------------------------ selection at double times

bool BroadcastStore::keplerian_excluded(const BroadcastRecord& r) const noexcept {
    const std::int64_t health = truncate_i64(r.sv_health);
    // QZSS ignores the lowest health bit: a health of 1 passes for QZSS but excludes any other
    // system, while 2 excludes both. The fraction is cut off first, so 0.9 counts as 0.
    if (r.satellite.system == GnssSystem::Qzss ? (health & 0xFE) != 0 : health != 0) return true;
    if (is_cnav_family(r.message)) {
        // A record from the CNAV family must carry its CNAV block and an accuracy index from -15
        // to 14; anything else excludes it.
        if (!r.cnav || r.cnav->ura_ed_index < -15 || r.cnav->ura_ed_index > 14) return true;
    }
    if (r.sv_accuracy_m) {
        const double a = *r.sv_accuracy_m;
        if (r.satellite.system == GnssSystem::Galileo) {
            const auto v = sisa_value(a);
            if (!v || *v * *v > 90000.0) return true;
        } else {
            // The limit is a variance of 90000, or 300 m squared. Of the table bounds, 192 m
            // passes with 36864 and 384 m fails with 147456. A value that fits no bound is
            // excluded, while a record that states no accuracy at all skips this check.
            const auto b = ura_bound(a);
            if (!b || *b * *b > 90000.0) return true;
        }
    }
    return false;
}

// Settles which of the two message families answers, then applies the usability rule to that
// record only.
const BroadcastRecord* BroadcastStore::keplerian_choice(const BroadcastRecord* legacy, const BroadcastRecord* cnav,
                                                        bool gps_or_qzss) const noexcept {
    const BroadcastRecord* chosen = legacy;
    if (gps_or_qzss) {
        const bool modern = message_preference == NavMessagePreference::PreferModern;
        const BroadcastRecord* preferred = modern ? cnav : legacy;
        const BroadcastRecord* fallback = modern ? legacy : cnav;
        // The other family steps in only when the preferred one has no record in its window. If
        // the preferred record is found but excluded below, the answer is nothing and the fallback
        // is not tried.
        chosen = preferred != nullptr ? preferred : fallback;
    }
    if (chosen != nullptr && exclude_unusable && keplerian_excluded(*chosen)) return nullptr;
    return chosen;
}

// Joins the windows of all records into a single span from the earliest start to the latest end.
// Gaps between windows do not show, so a time inside the span may still have no usable record.
// With no finite reference time the result is empty.
std::optional<spp::source::CoverageSpan> BroadcastStore::coverage_j2000_s() const {
    std::optional<spp::source::CoverageSpan> span;
    const auto widen = [&](double centre, double window) {
        // One NaN or infinite centre would spoil the minimum and maximum, so such records are left
        // out.
        if (!std::isfinite(centre)) return;
        if (!span) {
            span = spp::source::CoverageSpan{centre - window, centre + window};
            return;
        }
        span->first_j2000_s = std::min(span->first_j2000_s, centre - window);
        span->last_j2000_s = std::max(span->last_j2000_s, centre + window);
    };
    for (std::size_t p = 0; p < records.size() && p < kep_cache_.size(); ++p) {
        widen(kep_cache_[p].toe_j2000_s, keplerian_window(records[p].satellite.system));
    }
    for (const auto& c : glo_cache_) widen(c.toe_gps_j2000_s, kGlonassWindow);
    for (const auto& c : sbas_cache_) widen(c.epoch_j2000_s, kSbasWindow);
    return span;
}

// Finds the record nearest to `t` among those whose window holds it. `t` must be on the record's
// own scale, so callers take 14 s off for BeiDou. The returned pointer refers into `records` and
// lasts only as long as that vector is unchanged.
const BroadcastRecord* BroadcastStore::select(GnssSatelliteId satellite, double t) const noexcept {
    const GnssSystem system = satellite.system;
    const double window = keplerian_window(system);
    const bool gps_or_qzss = system == GnssSystem::Gps || system == GnssSystem::Qzss;
    struct Best {
        const BroadcastRecord* record = nullptr;
        double distance = 0.0;
    };
    Best legacy, cnav;
    for (const std::uint32_t p : positions(kep_by_sat_, kep_index_, satellite)) {
        const BroadcastRecord& r = records[p];
        const double t_oe = kep_cache_[p].toe_j2000_s;
        const double d = std::fabs(t_oe - t);
        if (!(d <= window)) continue;
        // A Galileo record is used only strictly after its reference time; the other systems may
        // use one whose reference time is still ahead.
        if (system == GnssSystem::Galileo && !(t_oe < t)) continue;
        // GPS and QZSS keep a best record for each family so that the preference can be applied
        // afterwards. Every other system gathers its candidates in `legacy`.
        Best& best = gps_or_qzss && is_cnav_family(r.message) ? cnav : legacy;
        bool replace = best.record == nullptr || d < best.distance;
        // On equal distance a CNAV-2 record gives way to any other type, and otherwise the later
        // one in the order wins. If CNAV and CNAV-2 share a reference time, CNAV is kept whichever
        // comes first.
        if (!replace && d == best.distance) replace = is_cnav2(best.record->message) || !is_cnav2(r.message);
        if (replace) best = Best{&r, d};
    }
    return keplerian_choice(legacy.record, cnav.record, gps_or_qzss);
}

const GlonassRecord* BroadcastStore::select_glonass(GnssSatelliteId satellite, double t) const noexcept {
    // The cached reference time is already on the GPS axis, so `t` is compared with no leap second
    // step here.
    const auto p = nearest_within(
        positions(glo_by_sat_, glo_index_, satellite), t, kGlonassWindow,
        [&](std::uint32_t i) { return glo_cache_[i].toe_gps_j2000_s; }, [](std::uint32_t) { return true; });
    if (!p) return nullptr;
    const GlonassRecord* best = &glonass_records[*p];
    // Health is checked after the nearest record is found. An unhealthy nearest record gives
    // nothing, even if a healthy one lies further off inside the window.
    if (exclude_unusable && !best->is_healthy()) return nullptr;
    return best;
}

// Needs a health that truncates to zero and, where an accuracy is stated, a table bound of at most
// 192 m, the last one whose square stays within 90000.
bool BroadcastStore::sbas_usable(const SbasRecord& r) const noexcept {
    if (truncate_i64(r.sv_health) != 0) return false;
    if (r.accuracy_code) {
        const auto b = ura_bound(*r.accuracy_code);
        if (!b || *b * *b > 90000.0) return false;
    }
    return true;
}

const SbasRecord* BroadcastStore::select_sbas(GnssSatelliteId satellite, double t) const noexcept {
    const auto p = nearest_within(
        positions(sbas_by_sat_, sbas_index_, satellite), t, kSbasWindow,
        [&](std::uint32_t i) { return sbas_cache_[i].epoch_j2000_s; }, [](std::uint32_t) { return true; });
    if (!p) return nullptr;
    const SbasRecord* best = &sbas_records[*p];
    // An unusable nearest record hides the other candidates in the window, as with GLONASS.
    if (exclude_unusable && !sbas_usable(*best)) return nullptr;
    return best;
}

// Takes `t` on the GPS axis and makes the BeiDou shift itself, unlike `select`, which expects
// shifted time. Passing an already shifted time would take the 14 s off twice.
bool BroadcastStore::keplerian_window_holds(const BroadcastRecord& r, std::size_t p, double t) const noexcept {
    const double tq = r.satellite.system == GnssSystem::BeiDou ? t - 14.0 : t;
    const double t_oe = kep_cache_[p].toe_j2000_s;
    if (!(std::fabs(t_oe - tq) <= keplerian_window(r.satellite.system))) return false;
    return r.satellite.system != GnssSystem::Galileo || t_oe < tq;
}

// Looks at health alone; the accuracy limits of `keplerian_excluded` are not applied to records
// chosen by their issue.
bool BroadcastStore::health_rule_fails(const BroadcastRecord& r) const noexcept {
    if (!exclude_unusable) return false;
    const std::int64_t h = truncate_i64(r.sv_health);
    return r.satellite.system == GnssSystem::Qzss ? (h & 0xFE) != 0 : h != 0;
}

// The first record of the order that `match` accepts within its window; a
// match failing the health rule ends the search with nothing.
#define VELDRIAN_FIRST_MATCH(match)                                                     \
    if (!std::isfinite(t) || !keplerian_system(satellite.system)) return nullptr;        \
    for (const std::uint32_t p : positions(kep_by_sat_, kep_index_, satellite)) {        \
        const BroadcastRecord& r = records[p];                                           \
        if (!(match) || !keplerian_window_holds(r, p, t)) continue;                       \
        return health_rule_fails(r) ? nullptr : &r;                                      \
    }                                                                                    \
    return nullptr

// Returns the earliest record in selection order whose LNAV issue equals `iode` and whose window
// holds `t`, not the nearest one. An issue value above 255 cannot match the 8-bit argument.
const BroadcastRecord* BroadcastStore::select_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                         double t) const noexcept {
    VELDRIAN_FIRST_MATCH(r.issue && r.issue->message == NavMessage::GpsLnav && r.issue->value == iode);
}

const BroadcastRecord* BroadcastStore::select_by_issue_at(GnssSatelliteId satellite, std::uint32_t issue_value,
                                                          NavMessage issue_message, NavMessage message,
                                                          double t) const noexcept {
    // The issue must belong to the message asked for, so a mixed request is refused without a
    // search.
    if (issue_message != message) return nullptr;
    VELDRIAN_FIRST_MATCH(r.message == message && r.issue && r.issue->message == message &&
                         r.issue->value == issue_value);
}

// Matches on the low `bits` of the issue: with 8 bits, an issue of 0x1A5 is reduced to 0xA5 before
// the comparison. `value` itself is not masked, so it must have no bits set above the mask.
const BroadcastRecord* BroadcastStore::select_by_issue_low_bits_at(GnssSatelliteId satellite, std::uint32_t value,
                                                                   std::uint32_t bits, NavMessage message,
                                                                   double t) const noexcept {
    const std::uint32_t n = bits % 32;
    // Zero is handled apart because shifting a 32-bit value by 32 places is undefined.
    const std::uint32_t mask = n == 0 ? 0U : (0xFFFFFFFFU >> (32 - n));
    VELDRIAN_FIRST_MATCH(r.message == message && r.issue && r.issue->message == message &&
                         (r.issue->value & mask) == value);
}

namespace {

// The BeiDou SSR issue of data of a record: its toe in 720-s units, modulo 240.
std::optional<std::uint32_t> beidou_ssr_iod(const BroadcastRecord& r) noexcept {
    const double toe = r.elements.toe_sow;
    // A toe outside the week, with a fraction, or NaN has no issue number, and an empty result
    // equals no requested one. For a toe of 180000, 180000 / 720 = 250 and 250 % 240 gives 10.
    if (!(toe >= 0.0 && toe <= 604799.0) || toe != std::floor(toe)) return std::nullopt;
    return (static_cast<std::uint32_t>(toe) / 720U) % 240U;
}

}  // namespace

const BroadcastRecord* BroadcastStore::select_by_beidou_ssr_iod_at(GnssSatelliteId satellite, std::uint32_t iod,
                                                                   NavMessage message, double t) const noexcept {
    if (satellite.system != GnssSystem::BeiDou) return nullptr;
    VELDRIAN_FIRST_MATCH(r.message == message && beidou_ssr_iod(r) == iod);
}

#undef VELDRIAN_FIRST_MATCH

namespace {

// The same shared offset and epoch: the same value without arithmetic.
bool same_query(const ExactEpochQuery& a, const ExactEpochQuery& b) noexcept {
    // Comparing addresses makes this cheap but one-sided: equal queries that were built separately
    // may test as different. That costs a fresh search and does not change the answer.
    return &a.offset() == &b.offset() && a.epoch() == b.epoch();
}

// One thread's remembered choices of the store it last asked, per
// satellite: the query and the key (issue, message) asked last and the
// record's position before the usability rule, which every answer applies
// afresh. A solve asks the same epoch of a satellite for its clock, its state
// and its variance.
template <class Key>
struct RememberedChoice {
    std::optional<ExactEpochQuery> last;
    Key key{};
    // -1 beside a set `last` records that the search ran and found nothing, so a fruitless search
    // is not repeated either.
    std::int64_t position = -1;
};

// `slots` maps a satellite slot to an index into `choices`, with -1 for satellites not asked about
// yet. Entries are made on first use, so a table grows with the satellites queried and not with
// the number of slots.
template <class Choice>
struct ChoiceTable {
    std::uint64_t generation = 0;
    std::vector<std::int16_t> slots;
    std::vector<Choice> choices;
};

// The choice of `slot` in the table of `generation`; two tables, so that two
// stores asked in turn keep theirs.
template <class Choice>
Choice& remembered_choice(std::array<ChoiceTable<Choice>, 2>& tables, std::uint64_t generation, std::size_t slot,
                          std::size_t slots) {
    ChoiceTable<Choice>* table = tables[0].generation == generation   ? &tables[0]
                                 : tables[1].generation == generation ? &tables[1]
                                                                      : nullptr;
    // On a miss, the table in place 0 moves to place 1, and the one that was in place 1 is cleared
    // for the new generation. With stores A and B asked in turn, both stay; a third store C takes
    // over the table of A, which was loaded first.
    if (table == nullptr) {
        std::swap(tables[0], tables[1]);
        table = &tables[0];
        table->generation = generation;
        table->slots.assign(slots, -1);
        table->choices.clear();
    }
    std::int16_t& index = table->slots[slot];
    if (index < 0) {
        index = static_cast<std::int16_t>(table->choices.size());
        // This may reallocate `choices`, so a reference returned for one satellite must not be
        // held across a call for another.
        table->choices.emplace_back();
    }
    return table->choices[static_cast<std::size_t>(index)];
}

// The position `choose` gives for `q` and `key`, through the thread's choice
// when it was made for this very query and key.
template <class Key, class Choose>
std::optional<std::uint32_t> remembered_position(RememberedChoice<Key>& choice, const Key& key,
                                                 const ExactEpochQuery& q, Choose choose) {
    if (choice.last && same_query(*choice.last, q) && choice.key == key) {
        if (choice.position < 0) return std::nullopt;
        return static_cast<std::uint32_t>(choice.position);
    }
    // The search finishes before anything is stored, so an exception thrown inside it leaves the
    // remembered choice as it was.
    const std::optional<std::uint32_t> p = choose();
    choice.last = q;
    choice.key = key;
    choice.position = p ? static_cast<std::int64_t>(*p) : -1;
    return p;
}

// The issue-matched choices are keyed by what they match.
struct IssueKey {
    std::uint32_t value = 0;
    std::uint32_t bits = 0;
    NavMessage message{};
    bool operator==(const IssueKey&) const = default;
};

}  // namespace

// Exact-epoch form of the SSR issue search: the first record in selection order that has the
// message type and issue and whose window holds the query.
const BroadcastRecord* BroadcastStore::select_by_beidou_ssr_iod_at_epoch_query(GnssSatelliteId satellite,
                                                                               std::uint32_t iod, NavMessage message,
                                                                               const ExactEpochQuery& q) const {
    if (satellite.system != GnssSystem::BeiDou) return nullptr;
    const auto candidates = positions(kep_by_sat_, kep_index_, satellite);
    if (candidates.empty()) return nullptr;
    // Each thread has its own tables, so this const method needs no lock, and they belong to this
    // method alone, so its keys cannot meet those of the other searches.
    thread_local std::array<ChoiceTable<RememberedChoice<IssueKey>>, 2> tables;
    const auto p = remembered_position(remembered_choice(tables, selection_generation_, slot(satellite), kSlots),
                              IssueKey{iod, 0, message}, q, [&]() -> std::optional<std::uint32_t> {
                                  for (const std::uint32_t i : candidates) {
                                      const BroadcastRecord& r = records[i];
                                      if (r.message == message && beidou_ssr_iod(r) == iod &&
                                          record_within_exact_limit(r, q)) {
                                          return i;
                                      }
                                  }
                                  return std::nullopt;
                              });
    if (!p) return nullptr;
    // Applied to the remembered position on every call, so switching `exclude_unusable` takes
    // effect at once without dropping the memory.
    return health_rule_fails(records[*p]) ? nullptr : &records[*p];
}

const BroadcastRecord* BroadcastStore::select_by_issue_at_epoch_query(GnssSatelliteId satellite,
                                                                      std::uint32_t issue_value, std::uint32_t bits,
                                                                      NavMessage message,
                                                                      const ExactEpochQuery& q) const {
    if (!keplerian_system(satellite.system)) return nullptr;
    const std::uint32_t n = bits % 32;
    // A count of 0 or 32 compares the whole issue value, and 8 compares the low byte. The separate
    // case also avoids an undefined shift by 32.
    const std::uint32_t mask = n == 0 ? 0xFFFFFFFFU : (0xFFFFFFFFU >> (32 - n));
    const auto candidates = positions(kep_by_sat_, kep_index_, satellite);
    if (candidates.empty()) return nullptr;
    thread_local std::array<ChoiceTable<RememberedChoice<IssueKey>>, 2> tables;
    const auto p = remembered_position(remembered_choice(tables, selection_generation_, slot(satellite), kSlots),
                              IssueKey{issue_value, bits, message}, q, [&]() -> std::optional<std::uint32_t> {
                                  for (const std::uint32_t i : candidates) {
                                      const BroadcastRecord& r = records[i];
                                      // Both the record and its issue must carry the requested
                                      // message type, since the same number may appear as the
                                      // issue of another message.
                                      if (r.message != message || !r.issue || r.issue->message != message) continue;
                                      if ((r.issue->value & mask) != issue_value || !record_within_exact_limit(r, q)) {
                                          continue;
                                      }
                                      return i;
                                  }
                                  return std::nullopt;
                              });
    if (!p) return nullptr;
    return health_rule_fails(records[*p]) ? nullptr : &records[*p];
}

// ------------------------------------------------------------ exact epochs

std::optional<bool> BroadcastStore::within_exact_interval(const ExactEpochQuery& q, const ExactEpochQuery& other,
                                                          double limit_s) {
    // The distance is tested in both directions, because one comparison bounds only one side. Both
    // ends count as inside. If either comparison yields no result, neither does this, and callers
    // treat that as outside.
    const auto ahead = q.compare_interval_query(other, limit_s);
    const auto behind = other.compare_interval_query(q, limit_s);
    if (!ahead || !behind) return std::nullopt;
    return *ahead != std::strong_ordering::greater && *behind != std::strong_ordering::greater;
}

bool BroadcastStore::record_within_exact_limit(const BroadcastRecord& record, const ExactEpochQuery& q) const {
    // The position comes from pointer arithmetic, so `record` must be an element of this store's
    // `records`; a copy would lead to a wrong cache entry.
    const std::size_t p = static_cast<std::size_t>(&record - records.data());
    std::optional<ExactEpochQuery> shifted;
    const ExactEpochQuery* qq = &q;
    if (record.toe.system == TimeScale::Bdt) {
        // BDT runs 14 s behind GPS time, so the query is moved onto the record's scale. If that
        // cannot be represented, the record counts as out of reach.
        shifted = q.checked_sub_binary_seconds(14.0);
        if (!shifted) return false;
        qq = &*shifted;
    }
    const auto& toe = kep_cache_[p].toe_exact;
    if (!toe) return false;
    if (record.satellite.system == GnssSystem::Galileo) {
        // Comparing with a limit of zero asks whether the query is strictly later than the toe,
        // matching the Galileo rule of the double path.
        const auto after = qq->compare_interval_query(*toe, 0.0);
        if (!after || *after != std::strong_ordering::greater) return false;
    }
    return within_exact_interval(*qq, *toe, keplerian_window(record.satellite.system)).value_or(false);
}

std::optional<ExactEpochQuery> BroadcastStore::exact_sbas_epoch_query(const SbasRecord& r) {
    const auto e = ExactEpoch::from_civil(r.epoch.year, r.epoch.month, r.epoch.day, r.epoch.hour, r.epoch.minute,
                                          r.epoch.second);
    if (!e) return std::nullopt;
    return ExactEpochQuery(*e);
}

// Returns the query's distance from the toe and from the clock epoch, wrapped by `wrap_week`.
// Without `WithToe` the first value is a plain 0.0 and must not be used. Both cached epochs have
// to exist in either case.
template <bool WithToe>
std::optional<std::pair<double, double>> BroadcastStore::exact_deltas(const ExactEpochQuery& q,
                                                                      const BroadcastRecord& record) const {
    const std::size_t p = static_cast<std::size_t>(&record - records.data());
    const KeplerianCache& cache = kep_cache_[p];
    const auto& toe = cache.toe_exact;
    const auto& toc = cache.toc_exact;
    if (!toe || !toc) return std::nullopt;
    std::optional<ExactEpochQuery> shifted;
    const ExactEpochQuery* qq = &q;
    if (record.toe.system == TimeScale::Bdt) {
        shifted = q.checked_sub_binary_seconds(14.0);
        if (!shifted) return std::nullopt;
        qq = &*shifted;
    }
    const double dt = wrap_week(qq->seconds_since_query(*toc));
    if constexpr (!WithToe) {
        return std::pair{0.0, dt};
    } else {
        // Most records state one epoch for both: the same value gives the
        // same difference.
        return std::pair{cache.toe_is_toc ? dt : wrap_week(qq->seconds_since_query(*toe)), dt};
    }
}

std::optional<std::pair<double, double>> BroadcastStore::exact_record_deltas(const ExactEpochQuery& q,
                                                                             const BroadcastRecord& record) const {
    return exact_deltas<true>(q, record);
}

// Finds the nearest record of each family with the window and tie rules of `select`, but leaves
// preference and usability to the caller, so that the pair can be remembered independently of
// those settings. False means the distances could not be compared, and the pair must then be
// ignored.
bool BroadcastStore::keplerian_pair_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& q,
                                                   const BroadcastRecord*& legacy,
                                                   const BroadcastRecord*& cnav) const {
    const GnssSystem system = satellite.system;
    const bool gps_or_qzss = system == GnssSystem::Gps || system == GnssSystem::Qzss;
    legacy = nullptr;
    cnav = nullptr;
    for (const std::uint32_t p : positions(kep_by_sat_, kep_index_, satellite)) {
        const BroadcastRecord& r = records[p];
        if (!record_within_exact_limit(r, q)) continue;
        // A reference to the pointer, so the assignments below write straight into the output
        // argument of the right family.
        const BroadcastRecord*& best = gps_or_qzss && is_cnav_family(r.message) ? cnav : legacy;
        if (best == nullptr) {
            best = &r;
            continue;
        }
        const auto& cand_toe = kep_cache_[p].toe_exact;
        const auto& best_toe = kep_cache_[static_cast<std::size_t>(best - records.data())].toe_exact;
        if (!cand_toe || !best_toe) return false;
        // Distances are compared exactly, so two toes on either side of the query tie only when
        // they really are equally far away.
        const auto order = q.compare_distance_to(*cand_toe, *best_toe);
        bool replace = order == std::strong_ordering::less;
        if (order == std::strong_ordering::equal) replace = is_cnav2(best->message) || !is_cnav2(r.message);
        if (replace) best = &r;
    }
    return true;
}

// Narrows the neighbourhood of `value` to the nearest points at which a choice could change:
// window edges, the Galileo toe and midpoints to the picked toes. Each new point replaces the old
// limit on its side only if it is closer. An output left empty means no such point was found on
// that side.
bool BroadcastStore::keplerian_pair_span(GnssSatelliteId satellite, const ExactSeconds& value,
                                         const BroadcastRecord* legacy, const BroadcastRecord* cnav,
                                         std::optional<ExactSeconds>& after,
                                         std::optional<ExactSeconds>& before) const {
    const GnssSystem system = satellite.system;
    const bool gps_or_qzss = system == GnssSystem::Gps || system == GnssSystem::Qzss;
    after.reset();
    before.reset();
    bool on_bound = false;
    const auto bound = [&](ExactSeconds b) {
        const int c = compare_exact(b, value);
        // On such a point the rule may differ from both sides, for instance through an inclusive
        // window edge or a tie, so no open interval can contain the value and the result is false.
        if (c == 0) {
            on_bound = true;
        } else if (c < 0) {
            if (!after || compare_exact(*after, b) < 0) after = std::move(b);
        } else if (!before || compare_exact(b, *before) < 0) {
            before = std::move(b);
        }
    };
    const auto exact_toe = [&](const BroadcastRecord* r) -> const std::optional<ExactEpochQuery>& {
        return kep_cache_[static_cast<std::size_t>(r - records.data())].toe_exact;
    };
    std::optional<ExactSeconds> legacy_toe, cnav_toe;
    if (legacy != nullptr && exact_toe(legacy)) legacy_toe = exact_toe(legacy)->exact_seconds();
    if (cnav != nullptr && exact_toe(cnav)) cnav_toe = exact_toe(cnav)->exact_seconds();
    const ExactSeconds window = *ExactSeconds::from_shortest_decimal(keplerian_window(system));
    const ExactSeconds bdt_shift = ExactSeconds::from_i128(14);
    for (const std::uint32_t p : positions(kep_by_sat_, kep_index_, satellite)) {
        const BroadcastRecord& r = records[p];
        const auto& toe = kep_cache_[p].toe_exact;
        // A record with no exact toe is not chosen at any exact epoch, so it adds no limit.
        if (!toe) continue;
        const ExactSeconds t = toe->exact_seconds();
        // The window is taken on the record's own scale: BDT records see the
        // query 14 s earlier.
        const ExactSeconds shifted = r.toe.system == TimeScale::Bdt ? ExactSeconds::add(t, bdt_shift) : t;
        bound(ExactSeconds::sub(shifted, window));
        bound(ExactSeconds::add(shifted, window));
        // Strictly after its toe is the Galileo rule, so the toe itself is a point of change as
        // well as the window edges.
        if (r.satellite.system == GnssSystem::Galileo) bound(shifted);
        const auto& pick = gps_or_qzss && is_cnav_family(r.message) ? cnav_toe : legacy_toe;
        if (pick) {
            ExactSeconds midpoint = ExactSeconds::add(t, *pick);
            // Raising the power of two by one halves the sum without rounding: toes of 0 and 7200
            // add up to 7200 and give 3600.
            midpoint.twos += 1;
            bound(std::move(midpoint));
        }
        if (on_bound) return false;
    }
    return !on_bound;
}

namespace {

// One thread's remembered exact-epoch choices of the store it last asked,
// per satellite: the family pair and the open interval of query values it
// holds over. A solve asks the same receive epoch of every satellite many
// times, and consecutive epochs mostly stay within an interval.
struct KeplerianChoiceSpan {
    bool valid = false;
    std::optional<ExactEpochQuery> last;
    // An empty limit leaves that side open, so the interval then reaches as far as the query
    // values go.
    std::optional<astro::time::exact::QueryBound> after;
    std::optional<astro::time::exact::QueryBound> before;
    // Positions in the records, -1 for none: copies of a store share its
    // generation but not its addresses.
    std::int64_t legacy = -1;
    std::int64_t cnav = -1;
};

}  // namespace

// Tries three steps, cheapest first: the very query asked last, then a query inside the remembered
// interval, then a full search that sets the interval anew. Preference and usability are applied
// to the pair on every path, so changing those settings does not outdate what is remembered.
const BroadcastRecord* BroadcastStore::select_record_at_epoch_query(GnssSatelliteId satellite,
                                                                    const ExactEpochQuery& q) const {
    const GnssSystem system = satellite.system;
    const bool gps_or_qzss = system == GnssSystem::Gps || system == GnssSystem::Qzss;
    const BroadcastRecord* legacy = nullptr;
    const BroadcastRecord* cnav = nullptr;
    // Checked first so that satellites with no records do not take an entry in the tables.
    if (positions(kep_by_sat_, kep_index_, satellite).empty()) return nullptr;

    thread_local std::array<ChoiceTable<KeplerianChoiceSpan>, 2> tables;
    KeplerianChoiceSpan& span = remembered_choice(tables, selection_generation_, slot(satellite), kSlots);
    const auto remembered = [&] {
        const auto at = [&](std::int64_t p) { return p < 0 ? nullptr : &records[static_cast<std::size_t>(p)]; };
        return keplerian_choice(at(span.legacy), at(span.cnav), gps_or_qzss);
    };
    if (span.valid && span.last && same_query(*span.last, q)) return remembered();
    // Both comparisons are strict because the interval is open; a query exactly on a limit goes
    // through the full search.
    if (span.valid && (!span.after || compare_query_bound(q, *span.after) > 0) &&
        (!span.before || compare_query_bound(q, *span.before) < 0)) {
        // Storing the query lets the next call with the same one take the shorter path above.
        span.last = q;
        return remembered();
    }
    const ExactSeconds value = q.exact_seconds();
    // Without a comparable pair the old interval is dropped, so later queries search again.
    if (!keplerian_pair_at_epoch_query(satellite, q, legacy, cnav)) {
        span.valid = false;
        return nullptr;
    }
    std::optional<ExactSeconds> after;
    std::optional<ExactSeconds> before;
    span.valid = keplerian_pair_span(satellite, value, legacy, cnav, after, before);
    span.after.reset();
    span.before.reset();
    if (span.valid && after) span.after.emplace(std::move(*after));
    if (span.valid && before) span.before.emplace(std::move(*before));
    // Positions are stored instead of pointers, so a copied store sharing the generation looks
    // them up in its own records.
    span.legacy = legacy == nullptr ? -1 : legacy - records.data();
    span.cnav = cnav == nullptr ? -1 : cnav - records.data();
    if (span.valid) {
        span.last = q;
    } else {
        // A query that falls on a limit is answered but not remembered, so asking it again repeats
        // the search.
        span.last.reset();
    }
    return keplerian_choice(legacy, cnav, gps_or_qzss);
}

namespace {

// The exact-epoch choice GLONASS and SBAS records share: the record whose
// reference epoch is nearest the query within the window, ties going to the
// later position in the satellite's list.
template <class EpochOf, class Within>
std::optional<std::uint32_t> nearest_exact_within(std::span<const std::uint32_t> candidates,
                                                  const ExactEpochQuery& q, EpochOf epoch_of, Within within) {
    std::optional<std::uint32_t> best;
    const ExactEpochQuery* best_epoch = nullptr;
    for (const std::uint32_t p : candidates) {
        // `best_epoch` keeps the address of the epoch beyond this pass of the loop, so `epoch_of`
        // must return a reference into a cache. The callers' lambdas spell out a reference return
        // type for this; returning by value would leave the pointer dangling.
        const std::optional<ExactEpochQuery>& e = epoch_of(p);
        if (!e || !within(*e)) continue;
        if (!best || q.compare_distance_to(*e, *best_epoch) != std::strong_ordering::greater) {
            best = p;
            best_epoch = &*e;
        }
    }
    return best;
}

// The nearest-record choices have no key beyond the satellite.
struct NoKey {
    bool operator==(const NoKey&) const = default;
};

}  // namespace

const GlonassRecord* BroadcastStore::select_glonass_at_epoch_query(GnssSatelliteId satellite,
                                                                   const ExactEpochQuery& q) const {
    const auto candidates = positions(glo_by_sat_, glo_index_, satellite);
    // Leaving early keeps satellites without GLONASS records out of the thread's tables.
    if (candidates.empty()) return nullptr;
    thread_local std::array<ChoiceTable<RememberedChoice<NoKey>>, 2> tables;
    auto& choice = remembered_choice(tables, selection_generation_, slot(satellite), kSlots);
    const auto p = remembered_position(choice, NoKey{}, q, [&] {
        return nearest_exact_within(
            candidates, q,
            [&](std::uint32_t i) -> const std::optional<ExactEpochQuery>& { return glo_cache_[i].toe_exact; },
            [&](const ExactEpochQuery& e) { return within_exact_interval(q, e, kGlonassWindow).value_or(false); });
    });
    if (!p) return nullptr;
    const GlonassRecord* best = &glonass_records[*p];
    // The remembered position is the nearest record whether healthy or not; health is judged on
    // each call, and an unhealthy one gives nothing.
    if (exclude_unusable && !best->is_healthy()) return nullptr;
    return best;
}

const SbasRecord* BroadcastStore::select_sbas_at_epoch_query(GnssSatelliteId satellite,
                                                             const ExactEpochQuery& q) const {
    const auto candidates = positions(sbas_by_sat_, sbas_index_, satellite);
    if (candidates.empty()) return nullptr;
    thread_local std::array<ChoiceTable<RememberedChoice<NoKey>>, 2> tables;
    auto& choice = remembered_choice(tables, selection_generation_, slot(satellite), kSlots);
    // The satellite picks the entry and the query is the only thing that can differ, so the empty
    // key always matches.
    const auto p = remembered_position(choice, NoKey{}, q, [&] {
        return nearest_exact_within(
            candidates, q,
            [&](std::uint32_t i) -> const std::optional<ExactEpochQuery>& { return sbas_cache_[i].epoch_exact; },
            [&](const ExactEpochQuery& e) { return within_exact_interval(q, e, kSbasWindow).value_or(false); });
    });
    if (!p) return nullptr;
    const SbasRecord* best = &sbas_records[*p];
    if (exclude_unusable && !sbas_usable(*best)) return nullptr;
    return best;
}

// Evaluates a record from exact time differences instead of a time of week, so no precision is
// lost to forming an absolute time in a double. `record` must come from this store's `records`,
// because its cached epochs are read.
std::optional<BroadcastSatelliteState> BroadcastStore::evaluate_record_at_epoch_query(const BroadcastRecord& record,
                                                                                      const ExactEpochQuery& q,
                                                                                      bool beidou_geo) const {
    const auto deltas = exact_record_deltas(q, record);
    if (!deltas) return std::nullopt;
    const auto [tk, dt] = *deltas;
    const BroadcastConstants& c = constants_for(record.satellite.system);
    std::optional<CnavRates> rates;
    if (record.cnav) rates = CnavRates{record.cnav->adot_m_s, record.cnav->delta_n0_dot_rad_s2};
    BroadcastSatelliteState s;
    // The BeiDou GEO treatment is switched off when CNAV rates are present. `tk` counts from the
    // toe and drives the orbit; `dt` counts from the clock epoch and drives the polynomial.
    s.orbit = broadcast::satellite_position_ecef_impl(record.elements, rates, beidou_geo && !rates, c.gm_m3_s2,
                                                      c.omega_e_rad_s, tk);
    const auto& k = record.clock;
    s.clock.dt_clock_poly_s = (k.af0 + k.af1 * dt) + dt * (dt * k.af2);
    // Uses the `sin_e` worked out by the orbit step, so the orbit has to be evaluated first.
    s.clock.dt_rel_s =
        broadcast::relativistic_clock_s(record.elements.e, record.elements.sqrt_a, s.orbit.sin_e, c.gm_m3_s2);
    s.clock.tgd_s = record.broadcast_clock_group_delay_s();
    // The total has the group delay taken off. The state queries in this store return the
    // polynomial plus relativistic part and hand the group delay over separately.
    s.clock.dt_clock_total_s = (s.clock.dt_clock_poly_s + s.clock.dt_rel_s) - s.clock.tgd_s;
    return s;
}

// ------------------------------------------------------------ evaluation at double times

double BroadcastStore::time_of_week(double t, bool beidou) noexcept {
    // Whole seconds and fraction are handled apart so that the modulo steps run on whole numbers.
    // `fmod` keeps the sign of its argument, hence the corrections after each step.
    const double v = std::floor(t);
    double w = std::fmod(v, kWeek);
    if (w < 0.0) w += kWeek;
    // J2000 lies 561600 s into its GPS week, so t = 0 gives 561600 and t = 43200 gives 0, the
    // start of the next week.
    double s = std::fmod(w + 561600.0, kWeek);
    if (s < 0.0) s += kWeek;
    if (beidou) {
        // For BeiDou, t = 43205 is second 5 of the GPS week, 5 - 14 = -9 wraps to 604791, and the
        // result lies in the week before.
        s = std::fmod(s - 14.0, kWeek);
        if (s < 0.0) s += kWeek;
    }
    double tow = (t - v) + s;
    // Adding the fraction back can round up to a full week, which would break the promise of a
    // result below 604800.
    if (tow >= kWeek) tow -= kWeek;
    return tow;
}

BroadcastSatelliteState BroadcastStore::evaluate_record_unchecked(const BroadcastRecord& record, bool beidou_geo,
                                                                  double tow) noexcept {
    const BroadcastConstants& c = constants_for(record.satellite.system);
    const double tgd = record.broadcast_clock_group_delay_s();
    // The CNAV evaluation takes no GEO flag, so `beidou_geo` has an effect only on records without
    // a CNAV block.
    if (record.cnav) {
        return broadcast::satellite_state_cnav_unchecked(
            record.elements, CnavRates{record.cnav->adot_m_s, record.cnav->delta_n0_dot_rad_s2}, record.clock,
            c.gm_m3_s2, c.omega_e_rad_s, tow, tgd);
    }
    return broadcast::satellite_state_unchecked(record.elements, record.clock, beidou_geo, c.gm_m3_s2,
                                                c.omega_e_rad_s, tow, tgd);
}

// Evaluates an already chosen record at `t_eval` on the GPS axis; the BDT shift happens in
// `time_of_week`. The clock leaves the group delay out and returns it as its own value, so a
// caller must apply it once.
std::optional<StateGroupDelay> BroadcastStore::keplerian_state(const BroadcastRecord& record,
                                                               GnssSatelliteId satellite,
                                                               double t_eval) const noexcept {
    const bool beidou = satellite.system == GnssSystem::BeiDou;
    const auto s = evaluate_record_unchecked(record, is_beidou_geo(satellite.system, satellite.prn),
                                             time_of_week(t_eval, beidou));
    const std::array<double, 3> p{s.orbit.x_m, s.orbit.y_m, s.orbit.z_m};
    if (!finite3(p)) return std::nullopt;
    return StateGroupDelay{p, s.clock.dt_clock_poly_s + s.clock.dt_rel_s, s.clock.tgd_s};
}

// The record is chosen at `t_select` and evaluated at `t_eval`. A caller can therefore move the
// evaluation time slightly, as when solving for a transmit time, without jumping to another
// record.
std::optional<StateGroupDelay> BroadcastStore::state_with_group_delay_selected(GnssSatelliteId satellite,
                                                                               double t_eval,
                                                                               double t_select) const noexcept {
    const GnssSystem system = satellite.system;
    if (system == GnssSystem::Glonass) {
        const GlonassRecord* r = select_glonass(satellite, t_select);
        if (r == nullptr) return std::nullopt;
        // The offset of the chosen record in its vector leads to its cached reference time, which
        // is already on the GPS axis.
        const double dt = t_eval - glo_cache_[static_cast<std::size_t>(r - glonass_records.data())].toe_gps_j2000_s;
        const auto p = glonass_position(*r, dt);
        if (!p) return std::nullopt;
        return StateGroupDelay{*p, r->clock_bias_s + dt * r->gamma_n, r->single_frequency_group_delay_s()};
    }
    if (system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas(satellite, t_select);
        if (r == nullptr) return std::nullopt;
        const SbasState s = r->position_clock_at_j2000_s(t_eval);
        const std::array<double, 3> p{s.x_m, s.y_m, s.z_m};
        // A position that is not finite is no state.
        if (!finite3(p)) return std::nullopt;
        return StateGroupDelay{p, s.clock_s, std::nullopt};
    }
    if (!keplerian_system(system) || !std::isfinite(t_select)) return std::nullopt;
    // `select` compares with BDT reference times, so the 14 s come off here. `t_eval` stays on the
    // GPS axis, because the evaluation makes its own shift.
    const BroadcastRecord* r = select(satellite, system == GnssSystem::BeiDou ? t_select - 14.0 : t_select);
    if (r == nullptr || !std::isfinite(t_eval)) return std::nullopt;
    return keplerian_state(*r, satellite, t_eval);
}

std::optional<spp::source::PositionClock> BroadcastStore::state_by_iode_at(GnssSatelliteId satellite,
                                                                           std::uint8_t iode,
                                                                           double t) const noexcept {
    const auto s = state_group_delay_by_iode_selected_at(satellite, iode, t, t);
    if (!s) return std::nullopt;
    return spp::source::PositionClock{s->position_ecef_m, s->clock_s};
}

// Shares the evaluation of the time-based path but takes its record by LNAV issue. `t_select`
// still matters, since the issue must match a record whose window holds that time.
std::optional<StateGroupDelay> BroadcastStore::state_group_delay_by_iode_selected_at(GnssSatelliteId satellite,
                                                                                     std::uint8_t iode, double t_eval,
                                                                                     double t_select) const noexcept {
    if (!std::isfinite(t_eval) || !keplerian_system(satellite.system)) return std::nullopt;
    const BroadcastRecord* r = select_by_iode_at(satellite, iode, t_select);
    if (r == nullptr) return std::nullopt;
    return keplerian_state(*r, satellite, t_eval);
}

// Gives the clock offset when `t` is itself a reading that contains that offset. Only the record's
// clock polynomial is used; relativistic part and group delay are not included.
std::optional<double> BroadcastStore::transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                             double t_select) const noexcept {
    const GnssSystem system = satellite.system;
    // Evaluates at `dt`, then twice more at `dt` less the latest estimate. With a = 0, b = 0.1 and
    // dt = 100 the steps give 10, 9 and 9.1. Real drifts are tiny, so a fixed number of passes
    // replaces a convergence test.
    const auto iterate = [](double a, double b, double dt) {
        const double c0 = a + b * dt;
        const double c1 = a + b * (dt - c0);
        return a + b * (dt - c1);
    };
    if (system == GnssSystem::Glonass) {
        const GlonassRecord* r = select_glonass(satellite, t_select);
        if (r == nullptr) return std::nullopt;
        const double dt = t - glo_cache_[static_cast<std::size_t>(r - glonass_records.data())].toe_gps_j2000_s;
        return iterate(r->clock_bias_s, r->gamma_n, dt);
    }
    if (system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas(satellite, t_select);
        if (r == nullptr) return std::nullopt;
        return iterate(r->af0, r->af1, t - sbas_cache_[static_cast<std::size_t>(r - sbas_records.data())].epoch_j2000_s);
    }
    if (!keplerian_system(system) || !std::isfinite(t_select)) return std::nullopt;
    const bool beidou = system == GnssSystem::BeiDou;
    const BroadcastRecord* r = select(satellite, beidou ? t_select - 14.0 : t_select);
    if (r == nullptr || !std::isfinite(t)) return std::nullopt;
    const auto& k = r->clock;
    // Wrapping keeps a clock epoch just across a week boundary from looking almost a week away.
    const double dt = wrap_week(time_of_week(t, beidou) - k.toc_sow);
    const auto poly = [&](double x) { return (k.af0 + k.af1 * x) + x * (k.af2 * x); };
    const double c0 = poly(dt);
    const double c1 = poly(dt - c0);
    return poly(dt - c1);
}

// Takes the velocity as the change in position over one millisecond, with both positions from the
// same record. Differencing positions from two records would mix their offset into the velocity.
std::optional<Velocity> BroadcastStore::keplerian_record_velocity(const BroadcastRecord& record, GnssSystem system,
                                                                  std::uint8_t number, double t) const noexcept {
    if (!std::isfinite(t) || !keplerian_system(system)) return std::nullopt;
    const bool beidou = system == GnssSystem::BeiDou;
    const double tow = time_of_week(t, beidou);
    const bool geo = is_beidou_geo(system, number);
    const double tk = wrap_week(tow - record.elements.toe_sow);
    const BroadcastConstants& c = constants_for(record.satellite.system);
    std::optional<CnavRates> rates;
    if (record.cnav) rates = CnavRates{record.cnav->adot_m_s, record.cnav->delta_n0_dot_rad_s2};
    const auto at = [&](double x) {
        const auto o = broadcast::satellite_position_ecef_impl(record.elements, rates, geo && !rates, c.gm_m3_s2,
                                                               c.omega_e_rad_s, x);
        return std::array<double, 3>{o.x_m, o.y_m, o.z_m};
    };
    const auto p1 = at(tk);
    if (!finite3(p1)) return std::nullopt;
    // The step is formed by `plus_one_ms`, so that the time difference stays close to the 0.001
    // used as divisor; an error there would scale the whole velocity.
    const auto p2 = at(plus_one_ms(tk));
    if (!finite3(p2)) return std::nullopt;
    return Velocity{(p2[0] - p1[0]) / 0.001, (p2[1] - p1[1]) / 0.001, (p2[2] - p1[2]) / 0.001};
}

// Picks the record once at `t_select` and forms the velocity over one millisecond for all three
// record kinds. GLONASS propagates twice from the reference epoch, and SBAS evaluates its
// polynomial twice.
std::optional<Velocity> BroadcastStore::selected_record_velocity_at(GnssSatelliteId satellite, double t_eval,
                                                                    double t_select) const noexcept {
    const GnssSystem system = satellite.system;
    if (system == GnssSystem::Glonass) {
        const GlonassRecord* r = select_glonass(satellite, t_select);
        if (r == nullptr) return std::nullopt;
        const double dt = t_eval - glo_cache_[static_cast<std::size_t>(r - glonass_records.data())].toe_gps_j2000_s;
        const auto p1 = glonass_position(*r, dt);
        const auto p2 = glonass_position(*r, plus_one_ms(dt));
        // Either propagation failing leaves no velocity.
        if (!p1 || !p2) return std::nullopt;
        return Velocity{((*p2)[0] - (*p1)[0]) / 0.001, ((*p2)[1] - (*p1)[1]) / 0.001, ((*p2)[2] - (*p1)[2]) / 0.001};
    }
    if (system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas(satellite, t_select);
        if (r == nullptr) return std::nullopt;
        const double dt = t_eval - sbas_cache_[static_cast<std::size_t>(r - sbas_records.data())].epoch_j2000_s;
        const auto p1 = quadratic(*r, dt);
        const auto p2 = quadratic(*r, plus_one_ms(dt));
        return Velocity{(p2[0] - p1[0]) / 0.001, (p2[1] - p1[1]) / 0.001, (p2[2] - p1[2]) / 0.001};
    }
    if (!keplerian_system(system) || !std::isfinite(t_select)) return std::nullopt;
    const BroadcastRecord* r = select(satellite, system == GnssSystem::BeiDou ? t_select - 14.0 : t_select);
    if (r == nullptr || !std::isfinite(t_eval)) return std::nullopt;
    return keplerian_record_velocity(*r, system, satellite.prn, t_eval);
}

// SBAS satellites get no value here, because they are not GLONASS and fail the Keplerian check.
// For GLONASS, an empty result can mean no record or a record without a stated delay.
std::optional<double> BroadcastStore::store_group_delay_s(GnssSatelliteId satellite, double t) const noexcept {
    if (satellite.system == GnssSystem::Glonass) {
        const GlonassRecord* r = select_glonass(satellite, t);
        return r == nullptr ? std::nullopt : r->single_frequency_group_delay_s();
    }
    if (!keplerian_system(satellite.system) || !std::isfinite(t)) return std::nullopt;
    const BroadcastRecord* r = select(satellite, satellite.system == GnssSystem::BeiDou ? t - 14.0 : t);
    if (r == nullptr) return std::nullopt;
    return r->broadcast_clock_group_delay_s();
}

double BroadcastStore::keplerian_variance_m2(const BroadcastRecord& record) noexcept {
    const double a = record.sv_accuracy_m.value_or(0.0);
    if (record.satellite.system == GnssSystem::Galileo) {
        const auto v = sisa_value(a);
        // A Galileo accuracy off the grid is given a variance of 500 m squared instead of being
        // refused.
        return v ? *v * *v : 250000.0;
    }
    for (const double b : kUraBounds) {
        // Accuracies above 3072 m, and NaN, leave the loop without a match and get 6144 squared,
        // which is 37748736.
        if (b > 3072.0) break;
        if (a <= b) return b * b;
    }
    return 37748736.0;
}

namespace {

// Same table rule as for Keplerian records, applied to the SBAS accuracy code: a missing code
// counts as 0 and gives 5.76.
double sbas_variance_m2(const SbasRecord& r) noexcept {
    const double a = r.accuracy_code.value_or(0.0);
    for (const double b : kUraBounds) {
        if (b > 3072.0) break;
        if (a <= b) return b * b;
    }
    return 37748736.0;
}

}  // namespace

std::optional<double> BroadcastStore::store_variance_m2(GnssSatelliteId satellite, double t) const noexcept {
    if (satellite.system == GnssSystem::Glonass) {
        // GLONASS records get a fixed variance of 5 m squared; the lookup only checks that there
        // is a record to use.
        return select_glonass(satellite, t) != nullptr ? std::optional<double>(25.0) : std::nullopt;
    }
    if (satellite.system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas(satellite, t);
        return r == nullptr ? std::nullopt : std::optional<double>(sbas_variance_m2(*r));
    }
    if (!keplerian_system(satellite.system) || !std::isfinite(t)) return std::nullopt;
    const BroadcastRecord* r = select(satellite, satellite.system == GnssSystem::BeiDou ? t - 14.0 : t);
    if (r == nullptr) return std::nullopt;
    return keplerian_variance_m2(*r);
}

// ------------------------------------------------------------ EphemerisSource

namespace {

// An absent state is a successful outcome holding an empty optional, not an error. In these
// outcomes the error side is used for epochs that cannot be represented.
spp::source::PositionClockOutcome ok_state(const std::optional<StateGroupDelay>& s) {
    if (!s) return std::optional<spp::source::PositionClockResult>();
    return std::optional<spp::source::PositionClockResult>(
        spp::source::PositionClockResult{s->position_ecef_m, s->clock_s, s->group_delay_s, std::nullopt});
}

std::unexpected<error::Error> epoch_out_of_range() { return std::unexpected(error::Error(error::EpochOutOfRange{})); }

}  // namespace

std::optional<spp::source::PositionClock> BroadcastStore::position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                    double t) const {
    const auto s = state_with_group_delay_selected(satellite, t, t);
    if (!s) return std::nullopt;
    return spp::source::PositionClock{s->position_ecef_m, s->clock_s};
}

// The evaluation time is exact while the selection time is a double. The latter is converted
// first, and a value that cannot be converted gives an out-of-range error, not an empty result.
spp::source::PositionClockOutcome BroadcastStore::try_position_clock_group_delay_selected_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    if (!select) return epoch_out_of_range();
    return try_position_clock_group_delay_selected_at_epoch_query(satellite, ExactEpochQuery(epoch), *select);
}

spp::source::TransmitClockOutcome BroadcastStore::try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                                          const ExactEpoch& epoch,
                                                                                          double select_j2000_s) const {
    const auto select = ExactEpoch::from_binary_j2000_seconds(select_j2000_s);
    if (!select) return epoch_out_of_range();
    return try_transmit_epoch_clock_at_epoch_query(satellite, ExactEpochQuery(epoch), *select);
}

// Keeps two kinds of failure apart. No record to use, or a position that is not finite, returns an
// empty result; an epoch step that cannot be carried out returns an error. Callers can then tell a
// missing satellite from a bad time.
spp::source::PositionClockOutcome BroadcastStore::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& eval, const ExactEpochQuery& selection) const {
    using Result = std::optional<spp::source::PositionClockResult>;
    const GnssSystem system = satellite.system;
    if (system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas_at_epoch_query(satellite, selection);
        if (r == nullptr) return Result();
        const auto& e = sbas_cache_[static_cast<std::size_t>(r - sbas_records.data())].epoch_exact;
        if (!e) return epoch_out_of_range();
        // The difference is taken between exact values and becomes a double only as a short
        // interval from the record's epoch.
        const double dt = eval.seconds_since_query(*e);
        const auto p = quadratic(*r, dt);
        if (!finite3(p)) return Result();
        return Result(spp::source::PositionClockResult{p, r->af0 + dt * r->af1, std::nullopt, std::nullopt});
    }
    if (system == GnssSystem::Glonass) {
        const GlonassRecord* r = select_glonass_at_epoch_query(satellite, selection);
        if (r == nullptr) return Result();
        const auto& toe = glo_cache_[static_cast<std::size_t>(r - glonass_records.data())].toe_exact;
        if (!toe) return epoch_out_of_range();
        const double dt = eval.seconds_since_query(*toe);
        const auto p = glonass_position(*r, dt);
        if (!p) return Result();
        return Result(spp::source::PositionClockResult{*p, r->clock_bias_s + dt * r->gamma_n,
                                                       r->single_frequency_group_delay_s(), std::nullopt});
    }
    const BroadcastRecord* r = select_record_at_epoch_query(satellite, selection);
    if (r == nullptr) return Result();
    // Supplies the GEO flag that the orbit evaluation needs; the time differences themselves come
    // from the cached epochs.
    const auto native = query_native_exact_time(system, satellite.prn, eval.epoch());
    if (!native) return epoch_out_of_range();
    const auto s = evaluate_record_at_epoch_query(*r, eval, native->beidou_geo);
    if (!s) return epoch_out_of_range();
    const std::array<double, 3> p{s->orbit.x_m, s->orbit.y_m, s->orbit.z_m};
    if (!finite3(p)) return Result();
    return Result(spp::source::PositionClockResult{p, s->clock.dt_clock_poly_s + s->clock.dt_rel_s, s->clock.tgd_s,
                                                   std::nullopt});
}

// Exact-epoch counterpart of `transmit_epoch_clock_s`: the same three evaluations of the clock
// polynomial, fed with exact differences, and the same split between empty results and errors.
spp::source::TransmitClockOutcome BroadcastStore::try_transmit_epoch_clock_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& eval, const ExactEpochQuery& selection) const {
    using Result = std::optional<spp::source::TransmitEpochClock>;
    const auto iterate = [](double a, double b, double dt) {
        const double c0 = a + b * dt;
        const double c1 = a + b * (dt - c0);
        return Result(spp::source::TransmitEpochClock{a + b * (dt - c1), std::nullopt});
    };
    const GnssSystem system = satellite.system;
    if (system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas_at_epoch_query(satellite, selection);
        if (r == nullptr) return Result();
        const auto& e = sbas_cache_[static_cast<std::size_t>(r - sbas_records.data())].epoch_exact;
        if (!e) return epoch_out_of_range();
        return iterate(r->af0, r->af1, eval.seconds_since_query(*e));
    }
    if (system == GnssSystem::Glonass) {
        const GlonassRecord* r = select_glonass_at_epoch_query(satellite, selection);
        if (r == nullptr) return Result();
        const auto& toe = glo_cache_[static_cast<std::size_t>(r - glonass_records.data())].toe_exact;
        if (!toe) return epoch_out_of_range();
        return iterate(r->clock_bias_s, r->gamma_n, eval.seconds_since_query(*toe));
    }
    const BroadcastRecord* r = select_record_at_epoch_query(satellite, selection);
    if (r == nullptr) return Result();
    // The clock polynomial needs only the clock epoch's difference.
    const auto deltas = exact_deltas<false>(eval, *r);
    if (!deltas) return epoch_out_of_range();
    const auto& k = r->clock;
    const auto poly = [&](double x) { return k.af0 + k.af1 * x + x * (k.af2 * x); };
    // Only the second element is read, since the toe part is not computed in this form.
    const double dt = deltas->second;
    const double c0 = poly(dt);
    const double c1 = poly(dt - c0);
    return Result(spp::source::TransmitEpochClock{poly(dt - c1), std::nullopt});
}

std::optional<double> BroadcastStore::single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const {
    return store_group_delay_s(satellite, t);
}

std::optional<spp::source::PositionClockGroupDelay> BroadcastStore::position_clock_group_delay_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    return state_with_group_delay_selected(satellite, t, t);
}

// Leaves the group delay empty even when the record has one; callers that need it use the group
// delay variant.
spp::source::PositionClockOutcome BroadcastStore::try_position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                double t) const {
    const auto s = state_with_group_delay_selected(satellite, t, t);
    if (!s) return std::optional<spp::source::PositionClockResult>();
    return std::optional<spp::source::PositionClockResult>(
        spp::source::PositionClockResult{s->position_ecef_m, s->clock_s, std::nullopt, std::nullopt});
}

spp::source::PositionClockOutcome BroadcastStore::try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                            double t) const {
    return ok_state(state_with_group_delay_selected(satellite, t, t));
}

spp::source::PositionClockOutcome BroadcastStore::try_position_clock_group_delay_selected_at_j2000_s(
    GnssSatelliteId satellite, double t_eval, double t_select) const {
    return ok_state(state_with_group_delay_selected(satellite, t_eval, t_select));
}

spp::source::TransmitClockOutcome BroadcastStore::try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                             double t_select) const {
    const auto c = transmit_epoch_clock_s(satellite, t, t_select);
    if (!c) return std::optional<spp::source::TransmitEpochClock>();
    return std::optional<spp::source::TransmitEpochClock>(spp::source::TransmitEpochClock{*c, std::nullopt});
}

// The evaluation time is ignored, because a record's variance depends only on which record is
// chosen. A satellite without a record gives 0.0, so zero does not by itself mean a perfect orbit.
double BroadcastStore::ephemeris_variance_m2(GnssSatelliteId satellite, double, double t_select) const {
    return store_variance_m2(satellite, t_select).value_or(0.0);
}

// Mirrors the double version with exact selection: 25 for GLONASS, the table rules for the others
// and 0.0 where nothing is chosen. Asking with the same selection epoch as the state query reuses
// its remembered choice.
double BroadcastStore::ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery&,
                                                         const ExactEpochQuery& selection) const {
    if (satellite.system == GnssSystem::Glonass) {
        return select_glonass_at_epoch_query(satellite, selection) != nullptr ? 25.0 : 0.0;
    }
    if (satellite.system == GnssSystem::Sbas) {
        const SbasRecord* r = select_sbas_at_epoch_query(satellite, selection);
        return r == nullptr ? 0.0 : sbas_variance_m2(*r);
    }
    const BroadcastRecord* r = select_record_at_epoch_query(satellite, selection);
    return r == nullptr ? 0.0 : keplerian_variance_m2(*r);
}

// ------------------------------------------------------------ ObservableEphemerisSource

namespace {

observables::ObservablesError no_ephemeris() { return {observables::observables_error::NoEphemeris{}}; }

}  // namespace

// Here a missing state is reported as an error, where the ephemeris source interface returns an
// empty result.
observables::ObservableStateResult BroadcastStore::observable_state_at_j2000_s(GnssSatelliteId satellite,
                                                                               double t) const {
    const auto s = state_with_group_delay_selected(satellite, t, t);
    if (!s) return std::unexpected(no_ephemeris());
    return observables::ObservableState{s->position_ecef_m, s->clock_s};
}

std::expected<observables::ObservableStateGroupDelay, observables::ObservablesError>
BroadcastStore::observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
    auto s = observable_state_at_j2000_s(satellite, t);
    if (!s) return std::unexpected(std::move(s.error()));
    // The group delay comes from a second selection at the same `t`, which follows the same rules
    // and so lands on the same record. For SBAS it is empty.
    return observables::ObservableStateGroupDelay{*s, store_group_delay_s(satellite, t)};
}

std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
BroadcastStore::try_observable_state_group_delay_at_j2000_s(GnssSatelliteId satellite, double t) const {
    auto s = observable_state_group_delay_at_j2000_s(satellite, t);
    if (!s) return std::unexpected(std::move(s.error()));
    return observables::ObservableStateGroupDelayRemark{s->state, s->group_delay_s, std::nullopt};
}

std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>
BroadcastStore::try_observable_state_group_delay_selected_at_j2000_s(GnssSatelliteId satellite, double t_eval,
                                                                     double t_select) const {
    // Position, clock and group delay all come from the one record chosen at `t_select`, without a
    // second selection.
    const auto s = state_with_group_delay_selected(satellite, t_eval, t_select);
    if (!s) return std::unexpected(no_ephemeris());
    return observables::ObservableStateGroupDelayRemark{
        observables::ObservableState{s->position_ecef_m, s->clock_s}, s->group_delay_s, std::nullopt};
}

observables::VelocityResult BroadcastStore::velocity_selected_at_j2000_s(GnssSatelliteId satellite, double t_eval,
                                                                         double t_select) const {
    return selected_record_velocity_at(satellite, t_eval, t_select);
}

std::expected<observables::ObservableTransmitClock, observables::ObservablesError>
BroadcastStore::try_observable_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                      double t_select) const {
    const auto c = transmit_epoch_clock_s(satellite, t, t_select);
    if (!c) return std::unexpected(no_ephemeris());
    return observables::ObservableTransmitClock{*c, std::nullopt};
}

observables::VelocityResult BroadcastStore::velocity_at_j2000_s(GnssSatelliteId satellite, double t) const {
    return selected_record_velocity_at(satellite, t, t);
}

// ------------------------------------------------------------ IssueAwareBroadcast

std::optional<StateGroupDelay> BroadcastStore::state_group_delay_by_iode_at(GnssSatelliteId satellite,
                                                                            std::uint8_t iode, double t) const {
    return state_group_delay_by_iode_selected_at(satellite, iode, t, t);
}

std::optional<Velocity> BroadcastStore::velocity_by_iode_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                            double t) const {
    return velocity_by_iode_selected_at(satellite, iode, t, t);
}

std::optional<Velocity> BroadcastStore::broadcast_velocity_at(GnssSatelliteId satellite, double t) const {
    return selected_record_velocity_at(satellite, t, t);
}

// Walks the satellite's records in selection order and answers from the first one with the LNAV
// issue whose window holds the selection epoch. This search is not remembered between calls.
std::optional<StateGroupDelay> BroadcastStore::state_group_delay_by_iode_selected_at_epoch_query(
    GnssSatelliteId satellite, std::uint8_t iode, const ExactEpochQuery& eval, const ExactEpochQuery& selection) const {
    for (const std::uint32_t p : positions(kep_by_sat_, kep_index_, satellite)) {
        const BroadcastRecord& r = records[p];
        if (!r.issue || r.issue->message != NavMessage::GpsLnav || r.issue->value != iode) continue;
        if (!record_within_exact_limit(r, selection)) continue;
        // An unhealthy match ends the search; later records with the same issue are not
        // considered.
        if (health_rule_fails(r)) return std::nullopt;
        const auto native = query_native_exact_time(satellite.system, satellite.prn, eval.epoch());
        if (!native) return std::nullopt;
        const auto s = evaluate_record_at_epoch_query(r, eval, native->beidou_geo);
        if (!s) return std::nullopt;
        const std::array<double, 3> pos{s->orbit.x_m, s->orbit.y_m, s->orbit.z_m};
        if (!finite3(pos)) return std::nullopt;
        // As in the time-based state, the clock leaves out the group delay, which travels beside
        // it.
        return StateGroupDelay{pos, s->clock.dt_clock_poly_s + s->clock.dt_rel_s, r.broadcast_clock_group_delay_s()};
    }
    return std::nullopt;
}

std::optional<Velocity> BroadcastStore::velocity_by_iode_selected_at(GnssSatelliteId satellite, std::uint8_t iode,
                                                                     double t_eval, double t_select) const {
    // `t_select` only decides the record; both positions behind the velocity are then formed near
    // `t_eval`.
    const BroadcastRecord* r = select_by_iode_at(satellite, iode, t_select);
    if (r == nullptr) return std::nullopt;
    return keplerian_record_velocity(*r, satellite.system, satellite.prn, t_eval);
}

std::optional<Velocity> BroadcastStore::broadcast_velocity_selected_at(GnssSatelliteId satellite, double t_eval,
                                                                       double t_select) const {
    return selected_record_velocity_at(satellite, t_eval, t_select);
}

// ------------------------------------------------------------ RinexSppAssemblySource

namespace {

// Packs the four alpha terms ahead of the four beta terms. Missing coefficients give eight zeros,
// so a caller cannot tell them from coefficients that are really zero.
std::array<double, 8> klobuchar8(const std::optional<KlobucharAlphaBeta>& k) {
    std::array<double, 8> out{};
    if (k) {
        for (int i = 0; i < 4; ++i) {
            out[i] = k->alpha[i];
            out[4 + i] = k->beta[i];
        }
    }
    return out;
}

}  // namespace

positioning::RinexSppIonosphere BroadcastStore::rinex_spp_ionosphere_at(double t) const {
    // The time is passed on so that frames received during the file can take part, not only the
    // header values.
    const IonoCorrections iono = ionosphere_in_effect(header_iono, ion_frames, t);
    return positioning::RinexSppIonosphere{iono.beidou, iono.galileo, klobuchar8(iono.gps)};
}

positioning::RinexSppBroadcastCorrections BroadcastStore::rinex_spp_broadcast_corrections() const {
    const IonoCorrections iono = iono_corrections();
    return positioning::RinexSppBroadcastCorrections{glonass_frequency_channels(), klobuchar8(iono.gps), iono.beidou,
                                                     iono.galileo};
}

// ------------------------------------------------------------ states for state-space corrections

namespace {

// Takes the second offset from the caller, because the exact path forms the extra millisecond on
// the epoch itself and the double path on the difference. `dt_plus` must be 0.001 s after `dt`, as
// the division assumes.
SsrBroadcastState sbas_ssr(const SbasRecord& r, double dt, double dt_plus) {
    const auto p = quadratic(r, dt);
    const auto p2 = quadratic(r, dt_plus);
    return SsrBroadcastState{p, {(p2[0] - p[0]) / 0.001, (p2[1] - p[1]) / 0.001, (p2[2] - p[2]) / 0.001},
                             r.af0 + dt * r.af1};
}

// Both positions must exist, since the velocity is their difference; the clock is taken at `dt`
// itself.
std::optional<SsrBroadcastState> glonass_ssr(const GlonassRecord& r, double dt) {
    const auto p = glonass_position(r, dt);
    const auto p2 = glonass_position(r, plus_one_ms(dt));
    if (!p || !p2) return std::nullopt;
    return SsrBroadcastState{*p,
                             {((*p2)[0] - (*p)[0]) / 0.001, ((*p2)[1] - (*p)[1]) / 0.001, ((*p2)[2] - (*p)[2]) / 0.001},
                             r.clock_bias_s + dt * r.gamma_n};
}

// The GPS second of week of a J2000 time, whole seconds and fraction kept.
double gps_sow(double e) {
    // J2000 lies 561600 s into its week, so e = 0 gives 561600 and e = -1 gives 561599. The two
    // corrections are needed because `fmod` returns negative values for negative times.
    double w = std::fmod(e, kWeek);
    if (w < 0.0) w += kWeek;
    double s = std::fmod(w + 561600.0, kWeek);
    if (s < 0.0) s += kWeek;
    return s;
}

}  // namespace

// Numbers the quarter hours of a day shifted by three hours from UTC. A toe of 00:15 UTC gives
// (900 + 10800) / 900 = 13, and 21:00 UTC wraps to 0. The toe must be finite, since the final cast
// is undefined for NaN; the callers check that first.
std::uint32_t BroadcastStore::glonass_iod(const GlonassRecord& r) noexcept {
    double s = std::fmod(r.toe_utc_j2000_s + 43200.0, 86400.0);
    if (s < 0.0) s += 86400.0;
    double m = std::fmod(s + 10800.0, 86400.0);
    if (m < 0.0) m += 86400.0;
    return static_cast<std::uint32_t>(std::trunc(m / 900.0 + 0.5));
}

// Finds the SBAS record that a correction refers to, either by its stated IODN or by a number
// derived from its epoch, and returns position, velocity and clock at `t_eval`.
std::optional<SsrBroadcastState> BroadcastStore::sbas_ssr_state(GnssSatelliteId satellite, std::uint32_t iod,
                                                                bool by_iodn, double t_eval,
                                                                double t_select) const noexcept {
    if (satellite.system != GnssSystem::Sbas || !std::isfinite(t_eval) || !std::isfinite(t_select)) {
        return std::nullopt;
    }
    // Bounds the number to what each form can hold: up to 255 for an IODN and up to 511 for the
    // epoch-based one.
    if (sbas_records.empty() || (by_iodn && iod > 255) || (!by_iodn && iod >= 512)) return std::nullopt;
    const auto epoch_of = [&](std::uint32_t i) { return sbas_cache_[i].epoch_j2000_s; };
    // The issue test is part of the acceptance, so the result is the nearest record among those
    // that match, not a test of the nearest record alone.
    const auto p = nearest_within(positions(sbas_by_sat_, sbas_index_, satellite), t_select, kSbasWindow, epoch_of,
                                  [&](std::uint32_t i) {
                                      if (by_iodn) {
                                          const auto& iodn = sbas_records[i].iodn;
                                          return iodn && *iodn == static_cast<double>(iod);
                                      }
                                      const double sow = gps_sow(epoch_of(i));
                                      // The number counts 16 s steps of the GPS week modulo 512:
                                      // second 8200 gives 512, which becomes 0. It repeats after
                                      // 8192 s, far more than the 720 s the window spans, so one
                                      // number does not fit two separate times in it.
                                      return static_cast<std::uint32_t>(std::fmod(std::floor(sow * 0.0625), 512.0)) ==
                                             iod;
                                  });
    if (!p) return std::nullopt;
    const SbasRecord* best = &sbas_records[*p];
    if (exclude_unusable && !sbas_usable(*best)) return std::nullopt;
    const double dt = t_eval - epoch_of(*p);
    return sbas_ssr(*best, dt, plus_one_ms(dt));
}

// Exact-epoch form of the SBAS search above, with the same matching and tie rules; each call
// searches afresh.
std::optional<SsrBroadcastState> BroadcastStore::sbas_ssr_state_at_query(GnssSatelliteId satellite, std::uint32_t iod,
                                                                         bool by_iodn, const ExactEpochQuery& eval,
                                                                         const ExactEpochQuery& selection) const {
    if (satellite.system != GnssSystem::Sbas || sbas_records.empty()) return std::nullopt;
    if ((by_iodn && iod > 255) || (!by_iodn && iod > 511)) return std::nullopt;
    const SbasRecord* best = nullptr;
    const ExactEpochQuery* best_epoch = nullptr;
    for (const std::uint32_t p : positions(sbas_by_sat_, sbas_index_, satellite)) {
        const SbasRecord& r = sbas_records[p];
        const auto& e = sbas_cache_[p].epoch_exact;
        if (!e || !within_exact_interval(selection, *e, kSbasWindow).value_or(false)) continue;
        if (by_iodn) {
            if (!r.iodn || *r.iodn != static_cast<double>(iod)) continue;
        } else {
            // Adding 561600 s before the modulo turns seconds from J2000 into the second of the
            // GPS week. An epoch for which either step fails is skipped.
            const auto sow = e->epoch().checked_add_seconds(561600.0);
            const auto whole = sow ? sow->seconds_modulo(604800) : std::nullopt;
            if (!whole || (static_cast<std::uint32_t>(std::floor(*whole)) / 16U) % 512U != iod) continue;
        }
        // A tie goes to the later record, as in the shared nearest-record search.
        if (best == nullptr || selection.compare_distance_to(*e, *best_epoch) != std::strong_ordering::greater) {
            best = &r;
            best_epoch = &*e;
        }
    }
    if (best == nullptr || (exclude_unusable && !sbas_usable(*best))) return std::nullopt;
    // The millisecond is added to the exact epoch before the subtraction, so both offsets are
    // measured from the same reference.
    const auto plus = eval.checked_add_binary_seconds(0.001);
    if (!plus) return std::nullopt;
    return sbas_ssr(*best, eval.seconds_since_query(*best_epoch), plus->seconds_since_query(*best_epoch));
}

// Returns the first record in selection order that has the issue number and whose window holds
// `t_select`. The number changes every 15 minutes and repeats daily, so within the half-hour
// window on each side it points to one quarter hour.
std::optional<SsrBroadcastState> BroadcastStore::glonass_ssr_state(GnssSatelliteId satellite, std::uint32_t iod,
                                                                   double t_eval, double t_select) const noexcept {
    for (const std::uint32_t p : positions(glo_by_sat_, glo_index_, satellite)) {
        const GlonassRecord& r = glonass_records[p];
        // The finite check has to stand first, because `glonass_iod` casts its result to an
        // integer.
        if (!std::isfinite(r.toe_utc_j2000_s) || glonass_iod(r) != iod) continue;
        const double toe = glo_cache_[p].toe_gps_j2000_s;
        if (!(std::fabs(toe - t_select) <= kGlonassWindow)) continue;
        // A matching but unhealthy record ends the search with nothing; no other record stands in
        // for it.
        if (exclude_unusable && !r.is_healthy()) return std::nullopt;
        return glonass_ssr(r, t_eval - toe);
    }
    return std::nullopt;
}

// Same search with exact window tests; a record whose toe has no exact form is passed over, and
// the offset handed to the propagation is an exact difference rounded once.
std::optional<SsrBroadcastState> BroadcastStore::glonass_ssr_state_at_query(GnssSatelliteId satellite,
                                                                            std::uint32_t iod,
                                                                            const ExactEpochQuery& eval,
                                                                            const ExactEpochQuery& selection) const {
    for (const std::uint32_t p : positions(glo_by_sat_, glo_index_, satellite)) {
        const GlonassRecord& r = glonass_records[p];
        if (!std::isfinite(r.toe_utc_j2000_s) || glonass_iod(r) != iod) continue;
        const auto& toe = glo_cache_[p].toe_exact;
        if (!toe || !within_exact_interval(selection, *toe, kGlonassWindow).value_or(false)) continue;
        if (exclude_unusable && !r.is_healthy()) return std::nullopt;
        return glonass_ssr(r, eval.seconds_since_query(*toe));
    }
    return std::nullopt;
}

}  // namespace veldrian_core::rinex_nav::store
