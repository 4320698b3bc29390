/*
 * Converts decoded SSR and VTEC messages to metres and seconds and keeps the latest values per
 * satellite. ingest picks a handler by message type; ingest_ssr turns the receiver's week into GPS
 * seconds, uses that to complete the truncated epoch in the header, and resolves the satellites
 * before it touches the map. Orbit, clock, bias and URA parts of a satellite are written
 * independently, so one may be newer than another. High-rate clocks and phase continuity depend on
 * what is already stored, so message order matters there. The read methods are plain lookups that
 * judge neither age nor provider.
 */
#include "ssr/store.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "astro/time/leap_seconds.hpp"
#include "error/text_forms.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::ssr {
namespace {

using rtcm::SsrKind;
using rtcm::ssr::SsrMessage;

constexpr double kWeekS = 604800.0;
// The GPS epoch is a midnight and J2000 a noon, hence the half day: 7300.5 days * 86400 =
// 630763200.
constexpr double kGpsToJ2000S = 630763200.0;
constexpr double kUpdateIntervalsS[16] = {1,   2,   5,   10,  15,   30,   60,   120,
                                          240, 300, 600, 900, 1800, 3600, 7200, 10800};

// TAI−UTC − 19 s at GPS seconds x, read as a UTC instant.
double gps_minus_utc_s(double x) { return astro::time::find_leap_seconds(x / 86400.0 + 2444244.5) - 19.0; }

// The header gives only seconds within a week, so the receiver's time picks the week whose
// candidate lies within half a week of it. The result is right only while the receiver clock is
// off by less than that.
double resolve_week_epoch(double receiver_s, double epoch_time) {
    const double w = std::floor(receiver_s / kWeekS) * kWeekS;
    double e = epoch_time;
    // Around a week rollover: at receiver time of week 604790 an epoch of 5 is below 302390 and
    // becomes 604805, 15 s ahead. The branch below mirrors it: 604795 seen at 10 becomes -5.
    if ((receiver_s - w) - 302400.0 > e) {
        e += kWeekS;
    } else if (e > (receiver_s - w) + 302400.0) {
        e -= kWeekS;
    }
    return w + e;
}

// A GLONASS day epoch (Moscow time of day) within ±12 h of the receiver.
double resolve_glonass_day_epoch(double receiver_s, double epoch_time) {
    // The leap second table is read by UTC, which is still unknown here. The first pass reads it
    // with GPS time, the second with the estimate from the first, which makes a difference only
    // within seconds of a leap second.
    double u = receiver_s - gps_minus_utc_s(receiver_s);
    u = receiver_s - gps_minus_utc_s(u);
    // The epoch counts from Moscow midnight, three hours ahead of UTC, so the day must be cut on
    // that scale.
    u += 10800.0;
    const double d = std::floor(u / 86400.0) * 86400.0;
    double e = epoch_time;
    const double tod = u - d;
    // At time of day 86395 an epoch of 5 lies below 43195, so it belongs to the next day and
    // becomes 86405. The other branch turns 86390 seen at 10 into -10.
    if (e < tod - 43200.0) {
        e += 86400.0;
    } else if (e > tod + 43200.0) {
        e -= 86400.0;
    }
    const double utc = d + e - 10800.0;
    // The offset is looked up anew at the resolved epoch, which may lie on the other side of a
    // leap second from the receiver.
    return utc + gps_minus_utc_s(utc);
}

bool is_igs(const SsrMessage& m) { return m.igs_ssr_version.has_value(); }

SsrSolution solution_of(const SsrMessage& m) {
    return SsrSolution{is_igs(m) ? SsrSource::IgsSsr : SsrSource::RtcmSsr, m.header.provider_id,
                       m.header.solution_id};
}

SsrNavMessage nav_of(const SsrMessage& m) {
    if (is_igs(m)) return nav_message::IgsSsr{};
    return nav_message::RtcmSsr{};
}

struct MessageTimes {
    double transmitted_j2000_s = 0;
    double update_interval_s = 0;
    double orbit_clock_ref_j2000_s = 0;
};

std::expected<MessageTimes, error::Error> message_times(const SsrMessage& m, double receiver_s) {
    auto interval = ssr_update_interval_s(m.header.update_interval);
    if (!interval) return std::unexpected(interval.error());
    // RTCM GLONASS messages count their epoch within a day, whereas IGS SSR counts GLONASS within
    // the week like the other systems.
    const bool glonass_day = !is_igs(m) && m.system == id::GnssSystem::Glonass;
    const double epoch = glonass_day ? resolve_glonass_day_epoch(receiver_s, m.header.epoch_time)
                                     : resolve_week_epoch(receiver_s, m.header.epoch_time);
    MessageTimes t;
    t.transmitted_j2000_s = epoch - kGpsToJ2000S;
    t.update_interval_s = *interval;
    // Orbit and clock values refer to the middle of the update interval, except at index 0, where
    // the epoch itself counts. Index 3 means 10 s, so an epoch of 1000 gives a reference of 1005.
    t.orbit_clock_ref_j2000_s =
        m.header.update_interval > 0 ? t.transmitted_j2000_s + *interval / 2.0 : t.transmitted_j2000_s;
    return t;
}

// Two providers can use the same issue number, so provider, solution and number must all agree
// before a high-rate term is paired with a clock.
bool same_solution(const SsrSolution& a, std::uint8_t iod_a, const SsrSolution& b, std::uint8_t iod_b) {
    return a == b && iod_a == iod_b;
}

// Stops at the first ID that names no satellite. Callers rely on this to refuse a message before
// writing, and on the output keeping the input order, since they index their records with it.
std::expected<std::vector<GnssSatelliteId>, error::Error> resolve_all(const SsrMessage& m,
                                                                     const std::vector<std::uint8_t>& ids) {
    std::vector<GnssSatelliteId> out;
    out.reserve(ids.size());
    for (auto id : ids) {
        auto sat = ssr_satellite(m, id);
        if (!sat) return std::unexpected(sat.error());
        out.push_back(*sat);
    }
    return out;
}

template <typename Record>
std::vector<std::uint8_t> ids_of(const std::vector<Record>& records) {
    std::vector<std::uint8_t> ids;
    ids.reserve(records.size());
    for (const auto& r : records) ids.push_back(r.satellite_id);
    return ids;
}

SsrOrbitCorrection orbit_of(const rtcm::ssr::SsrOrbitRecord& r, const SsrMessage& m, const MessageTimes& t,
                            OrbitReferencePoint point) {
    SsrOrbitCorrection o;
    // Orbit terms change sign here while the clock terms in apply_clock keep theirs, so a reader
    // must not negate them again. Steps are 0.1 mm radially and 0.4 mm along and across: a raw
    // radial of 1234 becomes -0.1234 m, a raw along of 500 becomes -0.2 m.
    o.radial_m = -0.0001 * r.radial;
    o.along_m = -0.0004 * r.along;
    o.cross_m = -0.0004 * r.cross;
    o.radial_rate_m_s = -0.000001 * r.radial_rate;
    o.along_rate_m_s = -0.000004 * r.along_rate;
    o.cross_rate_m_s = -0.000004 * r.cross_rate;
    o.ref_epoch_j2000_s = t.orbit_clock_ref_j2000_s;
    o.transmitted_epoch_j2000_s = t.transmitted_j2000_s;
    o.update_interval_s = t.update_interval_s;
    o.solution = solution_of(m);
    o.iode = r.iode;
    o.iod_crc = r.iod_crc;
    o.nav_message = nav_of(m);
    o.crs_regional = m.header.satellite_reference_datum.value_or(false);
    o.reference_point = point;
    o.iod_ssr = m.header.iod_ssr;
    return o;
}

void apply_clock(SatCorrections& sat, const rtcm::ssr::SsrClockRecord& r, const SsrMessage& m,
                 const MessageTimes& t) {
    // Built afresh, so nothing of the previous clock survives, not even its high-rate term unless
    // that is attached again below.
    SsrClockCorrection c;
    c.c0_m = 0.0001 * r.c0;
    c.c1_m_s = 0.000001 * r.c1;
    c.c2_m_s2 = 0.00000002 * r.c2;
    c.ref_epoch_j2000_s = t.orbit_clock_ref_j2000_s;
    c.transmitted_epoch_j2000_s = t.transmitted_j2000_s;
    c.update_interval_s = t.update_interval_s;
    c.solution = solution_of(m);
    c.iod_ssr = m.header.iod_ssr;
    c.nav_message = nav_of(m);
    // A high-rate term may arrive before the clock it refines. It waits in the satellite and is
    // attached here only on a match; otherwise the new clock starts without one.
    if (sat.high_rate_clock && same_solution(sat.high_rate_clock->solution, sat.high_rate_clock->iod_ssr,
                                             c.solution, c.iod_ssr)) {
        c.high_rate = sat.high_rate_clock;
    }
    sat.clock = std::move(c);
}

// Reads only c0 of the record, and the value refers to the transmitted epoch itself, without the
// half-interval shift of a normal clock.
void apply_high_rate(SatCorrections& sat, const rtcm::ssr::SsrClockRecord& r, const SsrMessage& m,
                     const MessageTimes& t) {
    SsrHighRateClock h;
    h.c0_m = 0.0001 * r.c0;
    h.ref_epoch_j2000_s = t.transmitted_j2000_s;
    h.transmitted_epoch_j2000_s = t.transmitted_j2000_s;
    h.update_interval_s = t.update_interval_s;
    h.solution = solution_of(m);
    h.iod_ssr = m.header.iod_ssr;
    // Kept even without a matching clock, so that apply_clock can pick it up later. A stored clock
    // that does not match keeps whatever high-rate term it had.
    sat.high_rate_clock = h;
    if (sat.clock && same_solution(sat.clock->solution, sat.clock->iod_ssr, h.solution, h.iod_ssr)) {
        sat.clock->high_rate = h;
    }
}

using SignalSlot = std::pair<GnssSatelliteId, std::uint8_t>;

// The bias records of a message by (satellite, signal ID) in that order, a
// later duplicate replacing an earlier one.
template <typename Value, typename Record, typename Pick>
std::expected<std::vector<std::pair<SignalSlot, Value>>, error::Error> gather(const SsrMessage& m,
                                                                              const std::vector<Record>& records,
                                                                              Pick&& pick) {
    std::vector<std::pair<SignalSlot, Value>> out;
    for (const auto& r : records) {
        auto sat = ssr_satellite(m, r.satellite_id);
        if (!sat) return std::unexpected(sat.error());
        for (const auto& s : r.signals) out.push_back({{*sat, s.signal_id}, pick(s)});
    }
    // Providers send satellites and signals in order: then nothing is to sort.
    const auto by_slot = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Looks for neighbours that are not strictly ascending. Equal slots count as such a pair, so a
    // list returned here has no duplicates either.
    if (std::adjacent_find(out.begin(), out.end(), [&](const auto& a, const auto& b) { return !by_slot(a, b); }) ==
        out.end()) {
        return out;
    }
    // The sort must be stable: equal slots stay in message order, so the last of a run is the one
    // sent last.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), by_slot);
    // Keep the last of each run of equal slots.
    std::size_t kept = 0;
    // Compacts in place; kept never passes i, so no unread element is overwritten. Of the slots A,
    // B, B, C the first B is skipped, and kept ends at 3.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i + 1 < out.size() && out[i + 1].first == out[i].first) continue;
        out[kept++] = out[i];
    }
    out.resize(kept);
    return out;
}

// The keys of one message's signal IDs, each looked up in its table once.
class SignalKeys {
public:
    SignalKeys(SsrSource source, id::GnssSystem system) : source_(source), system_(system) {}
    // A reference to spare_ holds its key only until the next index of 32 or more, so copy the key
    // to keep it, as the map insertion in ingest_ssr does.
    const SsrSignalKey& of(std::uint8_t index) {
        if (index >= keys_.size()) {
            spare_ = SsrSignalKey::from({source_, system_, index});
            return spare_;
        }
        auto& key = keys_[index];
        if (!key) key = SsrSignalKey::from({source_, system_, index});
        return *key;
    }

private:
    SsrSource source_;
    id::GnssSystem system_;
    std::array<std::optional<SsrSignalKey>, 32> keys_{};
    SsrSignalKey spare_;
};

}  // namespace

std::string SsrSolution::debug() const {
    return fmt::format("SsrSolution {{ source: {}, provider_id: {}, solution_id: {} }}",
                       signal::source_debug(source), provider_id, solution_id);
}

std::string debug_text(const SsrLifetime& lifetime) {
    if (const auto* has = std::get_if<lifetime::GalileoHasValidityInterval>(&lifetime)) {
        return "GalileoHasValidityInterval(" + error::debug_f64(has->seconds) + ")";
    }
    return "RtcmUpdateInterval(" + error::debug_f64(std::get<lifetime::RtcmUpdateInterval>(lifetime).seconds) + ")";
}

std::string debug_text(const PhaseDiscontinuityIndicator& indicator) {
    if (const auto* pdi = std::get_if<indicator::GalileoHasPdi>(&indicator)) {
        return fmt::format("GalileoHasPdi({})", pdi->value);
    }
    return fmt::format("RtcmDiscontinuityCounter({})", std::get<indicator::RtcmDiscontinuityCounter>(indicator).value);
}

std::string debug_text(const SsrDiscontinuityDetails& details) {
    using namespace discontinuity;
    // There is no catch-all overload, so a new alternative in the variant does not compile until
    // it has its text here. The get_if chains in the other forms would throw at run time instead.
    struct Visitor {
        std::string operator()(const InitialTokenEstablished&) const { return "InitialTokenEstablished"; }
        std::string operator()(const Continuous&) const { return "Continuous"; }
        std::string operator()(const HasPdiChanged& d) const {
            return fmt::format("HasPdiChanged {{ previous: {}, current: {} }}", d.previous, d.current);
        }
        std::string operator()(const RtcmDiscontinuityCounterChanged& d) const {
            return fmt::format("RtcmDiscontinuityCounterChanged {{ previous: {}, current: {} }}", d.previous,
                               d.current);
        }
        std::string operator()(const SolutionChanged& d) const {
            return "SolutionChanged { previous: " + d.previous.debug() + ", current: " + d.current.debug() + " }";
        }
        std::string operator()(const StaleToken&) const { return "StaleToken"; }
        std::string operator()(const FutureToken&) const { return "FutureToken"; }
        std::string operator()(const MismatchedToken&) const { return "MismatchedToken"; }
    };
    return std::visit(Visitor{}, details);
}

std::string debug_text(const SsrNavMessage& nav) {
    if (std::holds_alternative<nav_message::RtcmSsr>(nav)) return "RtcmSsr";
    if (std::holds_alternative<nav_message::IgsSsr>(nav)) return "IgsSsr";
    return fmt::format("GalileoHas {{ nav_message: {} }}", std::get<nav_message::GalileoHas>(nav).nav_message);
}

std::string debug_text(OrbitReferencePoint point) {
    return point == OrbitReferencePoint::CenterOfMass ? "CenterOfMass" : "AntennaPhaseCenter";
}

std::expected<double, error::Error> ssr_receiver_gps_seconds(const SsrWeekTow& week_tow) {
    using astro::time::TimeScale;
    if (!std::isfinite(week_tow.tow_s)) return std::unexpected(error::Error::parse("SSR receiver time of week is not finite"));
    // Neither week nor time of week is range-checked; a time of week past 604800 simply runs on
    // into the next week.
    const double x = week_tow.tow_s + static_cast<double>(week_tow.week) * kWeekS;
    switch (week_tow.system) {
        // These scales are taken as equal to GPS time, with week numbers counted from the GPS
        // epoch, so nothing is added.
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Qzsst: return x;
        // BDT starts 1356 weeks after the GPS epoch, 1356 * 604800 = 820108800, and stays 14 s
        // behind GPS time. BDT week 0 at 0 s is therefore 820108814.
        case TimeScale::Bdt: return x + 820108800.0 + 14.0;
        case TimeScale::Utc: return x + gps_minus_utc_s(x);
        case TimeScale::Glonasst: {
            const double utc = x - 10800.0;
            return utc + gps_minus_utc_s(utc);
        }
        default: break;
    }
    return std::unexpected(error::Error::parse(
        fmt::format("an SSR epoch is placed against a GNSS, UTC or GLONASS receiver week, not a {} one",
                    astro::time::time_scale_name(week_tow.system))));
}

std::expected<double, error::Error> ssr_update_interval_s(std::uint8_t index) {
    if (index > 15) {
        return std::unexpected(error::Error::parse(fmt::format(
            "SSR update interval index {} does not fit the 4-bit update interval field (0..=15)", index)));
    }
    return kUpdateIntervalsS[index];
}

// The same raw ID can mean different satellites depending on format and constellation. A refusal
// here makes ingest_ssr reject the whole message.
std::expected<GnssSatelliteId, error::Error> ssr_satellite(const SsrMessage& m, std::uint8_t satellite_id) {
    using id::GnssSystem;
    const auto system = m.system;
    const auto name = id::system_display_name(system);
    auto make = [&](unsigned number) { return GnssSatelliteId::make(system, number); };
    if (is_igs(m)) {
        if (system == GnssSystem::Sbas) {
            // PRN 120 to 158 are held as numbers 20 to 58, hence the offset: ID 1 becomes 20 and
            // ID 39 becomes 58.
            if (satellite_id >= 1 && satellite_id <= 39) return *make(satellite_id + 19u);
            return std::unexpected(error::Error::parse(fmt::format(
                "IGS SSR SBAS satellite id {} is reserved: IDF011 names SBAS PRN 120..158 as 1..39", satellite_id)));
        }
        if (satellite_id >= 64) {
            return std::unexpected(error::Error::parse(
                fmt::format("IGS SSR {} satellite id {} does not fit the 6-bit IDF011 field", name, satellite_id)));
        }
        // Six bits end at 63, so for these three systems 0 stands for satellite 64; for the others
        // it is refused.
        if (satellite_id == 0) {
            if (system == GnssSystem::Gps || system == GnssSystem::Glonass || system == GnssSystem::BeiDou) {
                return *make(64);
            }
            return std::unexpected(error::Error::parse(fmt::format("invalid IGS SSR {} satellite id {}: {}", name,
                                                                   satellite_id, make(0).error().display())));
        }
        return *make(satellite_id);
    }
    if (system == GnssSystem::Navic) {
        return std::unexpected(error::Error::parse(fmt::format(
            "no SSR layout read here carries {} corrections, so satellite id {} has no defined field layout", name,
            satellite_id)));
    }
    if (system == GnssSystem::Sbas) {
        if (satellite_id >= 1 && satellite_id <= 39) return *make(satellite_id + 19u);
        return std::unexpected(error::Error::parse(
            fmt::format("RTCM SSR SBAS satellite id {} is outside the defined 1..=39 range", satellite_id)));
    }
    // The field is 6 bits wide unless the system, or for QZSS also the message number, says
    // otherwise. With 4 bits max is (1 << 4) - 1 = 15, so an ID of 16 is refused before make sees
    // it.
    unsigned width = 6;
    if (system == GnssSystem::Glonass) width = 5;
    const auto n = m.message_number;
    if (system == GnssSystem::Qzss && ((n >= 1246 && n <= 1251) || n == 1268)) width = 4;
    const unsigned max = (1u << width) - 1;
    if (satellite_id > max) {
        return std::unexpected(error::Error::parse(fmt::format(
            "SSR {} satellite id {} does not fit the {}-bit raw satellite field (0..={})", name, satellite_id, width,
            max)));
    }
    auto sat = make(satellite_id);
    if (!sat) {
        return std::unexpected(error::Error::parse(
            fmt::format("invalid SSR satellite id {}: {}", satellite_id, sat.error().display())));
    }
    return *sat;
}

std::expected<void, error::Error> SsrCorrectionStore::ingest(const rtcm::Message& message,
                                                             const SsrWeekTow& week_tow) {
    if (const auto* s = message.get_if<SsrMessage>()) return ingest_ssr(*s, week_tow);
    if (const auto* v = message.get_if<rtcm::vtec::SsrVtecMessage>()) return ingest_vtec(*v, week_tow);
    return {};
}

// Arrival order decides: a message replaces stored values without comparing epochs. Satellites and
// signals it does not name stay untouched.
std::expected<void, error::Error> SsrCorrectionStore::ingest_ssr(const SsrMessage& m, const SsrWeekTow& week_tow) {
    auto receiver = ssr_receiver_gps_seconds(week_tow);
    if (!receiver) return std::unexpected(receiver.error());
    auto times = message_times(m, *receiver);
    if (!times) return std::unexpected(times.error());
    const MessageTimes& t = *times;
    const SsrSolution solution = solution_of(m);
    const SsrSource source = solution.source;
    const auto iod_ssr = m.header.iod_ssr;

    // Every record is validated before anything is written, so a refused
    // message leaves the store as it was.
    switch (m.kind) {
        case SsrKind::Orbit: {
            auto sats = resolve_all(m, ids_of(m.orbit));
            if (!sats) return std::unexpected(sats.error());
            for (std::size_t i = 0; i < sats->size(); ++i) {
                // Indexing the map creates the satellite on first sight. A satellite listed twice
                // ends up with its last record.
                satellites_[(*sats)[i]].orbit = orbit_of(m.orbit[i], m, t, reference_point_);
            }
            return {};
        }
        case SsrKind::Clock:
        case SsrKind::HighRateClock: {
            auto sats = resolve_all(m, ids_of(m.clock));
            if (!sats) return std::unexpected(sats.error());
            for (std::size_t i = 0; i < sats->size(); ++i) {
                auto& sat = satellites_[(*sats)[i]];
                if (m.kind == SsrKind::Clock) {
                    apply_clock(sat, m.clock[i], m, t);
                } else {
                    apply_high_rate(sat, m.clock[i], m, t);
                }
            }
            return {};
        }
        case SsrKind::CombinedOrbitClock: {
            // Orbit and clock are paired by position, so counts and IDs must agree first. After
            // that, resolving the orbit IDs covers both lists.
            if (m.orbit.size() != m.clock.size()) {
                return std::unexpected(error::Error::invalid_input(fmt::format(
                    "RTCM SSR {} combined orbit/clock message carries {} orbit records and {} clock records; each "
                    "satellite needs one of each",
                    m.message_number, m.orbit.size(), m.clock.size())));
            }
            for (std::size_t i = 0; i < m.orbit.size(); ++i) {
                if (m.orbit[i].satellite_id != m.clock[i].satellite_id) {
                    return std::unexpected(error::Error::invalid_input(fmt::format(
                        "RTCM SSR {} combined orbit/clock record {} names satellite id {} for its orbit and {} for "
                        "its clock",
                        m.message_number, i, m.orbit[i].satellite_id, m.clock[i].satellite_id)));
                }
            }
            auto sats = resolve_all(m, ids_of(m.orbit));
            if (!sats) return std::unexpected(sats.error());
            for (std::size_t i = 0; i < sats->size(); ++i) {
                auto& sat = satellites_[(*sats)[i]];
                sat.orbit = orbit_of(m.orbit[i], m, t, reference_point_);
                apply_clock(sat, m.clock[i], m, t);
            }
            return {};
        }
        case SsrKind::Ura: {
            auto sats = resolve_all(m, ids_of(m.ura));
            if (!sats) return std::unexpected(sats.error());
            for (std::size_t i = 0; i < sats->size(); ++i) satellites_[(*sats)[i]].ura_index = m.ura[i].ura;
            return {};
        }
        case SsrKind::CodeBias: {
            auto gathered = gather<std::int16_t>(m, m.code_bias, [](const auto& s) { return s.bias; });
            if (!gathered) return std::unexpected(gathered.error());
            SignalKeys keys(source, m.system);
            // gather puts the signals of a satellite side by side, so the map is searched only
            // when the satellite changes. The pointer stays valid during insertions because
            // std::map does not move its nodes.
            SatCorrections* current = nullptr;
            std::optional<GnssSatelliteId> current_id;
            for (const auto& [slot, raw] : *gathered) {
                if (current_id != slot.first) {
                    current = &satellites_[slot.first];
                    current_id = slot.first;
                }
                const SsrRawSignal signal{source, m.system, slot.second};
                CodeBiasSignalEntry e;
                e.bias = bias_state::Value{0.01 * raw};
                e.lifetime = lifetime::RtcmUpdateInterval{t.update_interval_s};
                e.ref_epoch_j2000_s = t.transmitted_j2000_s;
                e.transmitted_epoch_j2000_s = t.transmitted_j2000_s;
                e.solution = solution;
                e.source_signal = signal;
                e.iod_ssr = iod_ssr;
                current->code_biases[keys.of(slot.second)] = std::move(e);
            }
            return {};
        }
        case SsrKind::PhaseBias: {
            auto gathered = gather<rtcm::ssr::SsrPhaseBiasSignal>(m, m.phase_bias, [](const auto& s) { return s; });
            if (!gathered) return std::unexpected(gathered.error());
            constexpr auto kMaxGeneration = std::numeric_limits<std::uint32_t>::max();
            // A dry run of the loop below for its one refusal, a generation counter with no room
            // left. It uses find instead of indexing, so a refused message creates nothing. New
            // satellites and signals start at generation 0 and can be skipped.
            for (const auto& [slot, s] : *gathered) {
                const auto sit = satellites_.find(slot.first);
                if (sit == satellites_.end()) continue;
                const auto eit = sit->second.phase_biases.find(SsrSignalKey::from({source, m.system, slot.second}));
                if (eit == sit->second.phase_biases.end()) continue;
                const auto& e = eit->second;
                // Must cover the same cases in which the second loop increments generation; change
                // both together. An entry at the maximum is still accepted while solution and
                // counter stay the same.
                const bool changes = !(e.solution == solution) || e.last_rtcm_counter != s.discontinuity_counter;
                if (changes && e.token.generation == kMaxGeneration) {
                    return std::unexpected(error::Error::invalid_input("phase continuity generation overflow"));
                }
            }
            for (const auto& [slot, s] : *gathered) {
                const SsrRawSignal signal{source, m.system, slot.second};
                const SsrSignalKey key = SsrSignalKey::from(signal);
                auto& entries = satellites_[slot.first].phase_biases;
                const std::uint8_t k = s.discontinuity_counter;
                const auto [it, created] = entries.try_emplace(key);
                auto& e = it->second;
                // Holds for a new or broken run; only the unchanged case below brings back the old
                // epoch. If counter 3 arrives at 100 s and 110 s, then 4 at 120 s, the continuity
                // epoch goes 100, 100, 120 and the generation 0, 0, 1.
                double continuity_epoch = t.transmitted_j2000_s;
                std::uint32_t generation = e.token.generation;
                if (!created) {
                    // The last discontinuity stays recorded until a new one replaces it.
                    if (e.solution == solution) {
                        if (e.last_rtcm_counter == k) {
                            continuity_epoch = std::bit_cast<double>(e.token.continuity_ref_epoch_bits);
                        } else {
                            ++generation;
                            // A restored entry may have no counter; that counts as a change, with
                            // 0 reported as the previous value.
                            e.last_discontinuity =
                                discontinuity::RtcmDiscontinuityCounterChanged{e.last_rtcm_counter.value_or(0), k};
                        }
                    } else {
                        ++generation;
                        e.last_discontinuity = discontinuity::SolutionChanged{e.solution, solution};
                    }
                }
                // The old state is overwritten from here on, so the comparison above has to come
                // first: it needs the previous solution, counter and token.
                e.bias = bias_state::Value{0.0001 * s.bias};
                // The message gives metres only; a cycle value left from a restored entry would
                // not belong to the new bias.
                e.bias_cycles.reset();
                e.lifetime = lifetime::RtcmUpdateInterval{t.update_interval_s};
                e.ref_epoch_j2000_s = t.transmitted_j2000_s;
                e.transmitted_epoch_j2000_s = t.transmitted_j2000_s;
                e.solution = solution;
                e.source_signal = signal;
                e.iod_ssr = iod_ssr;
                e.indicator = indicator::RtcmDiscontinuityCounter{k};
                e.last_rtcm_counter = k;
                e.token = PhaseContinuityToken{slot.first, key, source, solution.provider_id, solution.solution_id,
                                               std::bit_cast<std::uint64_t>(continuity_epoch), k, generation};
            }
            return {};
        }
    }
    return {};
}

std::expected<void, error::Error> SsrCorrectionStore::ingest_vtec(const rtcm::vtec::SsrVtecMessage& message,
                                                                  const SsrWeekTow& week_tow) {
    // VTEC arrives either as message 1264 without an IGS version or as the IGS message with a
    // version from 0 to 7; mixed forms are refused.
    const bool consistent = (message.message_number == 1264 && !message.igs_ssr_version) ||
                            (message.message_number == rtcm::ssr::kIgsSsrMessage && message.igs_ssr_version &&
                             *message.igs_ssr_version < 8);
    if (!consistent) {
        return std::unexpected(error::Error::invalid_input(fmt::format(
            "RTCM SSR VTEC message number {} has an inconsistent IGS SSR version", message.message_number)));
    }
    auto receiver = ssr_receiver_gps_seconds(week_tow);
    if (!receiver) return std::unexpected(receiver.error());
    const double epoch = resolve_week_epoch(*receiver, message.epoch_time_s) - kGpsToJ2000S;
    // Unlike in ingest_ssr, the epoch counts here: an older message is accepted without error but
    // dropped, an equal one replaces. With 500 stored, 495 is ignored while 500 and 505 are taken.
    if (!vtec_ || !(epoch < vtec_->epoch_j2000_s)) vtec_ = StoredVtec{message, epoch};
    return {};
}

// The pointer leads into the store, so a later message for this satellite changes what it shows;
// copy the data to keep it.
const SatCorrections* SsrCorrectionStore::satellite(GnssSatelliteId sat) const {
    const auto it = satellites_.find(sat);
    return it == satellites_.end() ? nullptr : &it->second;
}

const SsrOrbitCorrection* SsrCorrectionStore::orbit(GnssSatelliteId sat) const {
    const auto* s = satellite(sat);
    return s && s->orbit ? &*s->orbit : nullptr;
}

const SsrClockCorrection* SsrCorrectionStore::clock(GnssSatelliteId sat) const {
    const auto* s = satellite(sat);
    return s && s->clock ? &*s->clock : nullptr;
}

std::optional<std::uint8_t> SsrCorrectionStore::ura_index(GnssSatelliteId sat) const {
    const auto* s = satellite(sat);
    return s ? s->ura_index : std::nullopt;
}

bool SsrCorrectionStore::is_satellite_excluded_at_epoch_query(GnssSatelliteId sat,
                                                              const astro::time::exact::ExactEpochQuery& query) const {
    const auto* s = satellite(sat);
    if (!s || !s->do_not_use) return false;
    const auto& window = *s->do_not_use;
    if (!astro::time::exact::ExactEpoch::from_binary_j2000_seconds(window.start_j2000_s)) return false;
    const auto from_start = query.compare_interval_binary_j2000_seconds(window.start_j2000_s, 0.0);
    const auto to_end = query.compare_interval_binary_j2000_seconds(window.start_j2000_s, window.duration_s);
    // If either comparison yields no result, the satellite counts as not excluded.
    return from_start && to_end && *from_start >= 0 && *to_end <= 0;
}

namespace {
// One lookup for both bias maps. Map cannot be deduced from a lambda, so the callers name it, and
// the lambda then converts to the function pointer.
template <typename Map>
std::optional<double> bias_value(const SatCorrections* s, const Map& (*pick)(const SatCorrections&),
                                 const SsrSignalKey& key) {
    if (!s) return std::nullopt;
    const auto& map = pick(*s);
    const auto it = map.find(key.canonical());
    if (it == map.end()) return std::nullopt;
    // An entry marked unavailable gives the same empty result as a missing one; only a stored
    // value yields metres, and that may be zero.
    if (const auto* v = std::get_if<bias_state::Value>(&it->second.bias)) return v->bias_m;
    return std::nullopt;
}
}  // namespace

std::optional<double> SsrCorrectionStore::code_bias(GnssSatelliteId sat, const SsrSignalKey& key) const {
    return bias_value<std::map<SsrSignalKey, CodeBiasSignalEntry>>(
        satellite(sat), [](const SatCorrections& s) -> const auto& { return s.code_biases; }, key);
}

std::optional<double> SsrCorrectionStore::phase_bias(GnssSatelliteId sat, const SsrSignalKey& key) const {
    return bias_value<std::map<SsrSignalKey, PhaseBiasSignalEntry>>(
        satellite(sat), [](const SatCorrections& s) -> const auto& { return s.phase_biases; }, key);
}

}  // namespace veldrian_core::ssr
