/*
 * Turns the numbers stored in decoded navigation records into usable quantities: clock group
 * delays, GLONASS health and clock bias, SBAS positions, and query times in a system's own scale.
 * Records keep their fields much as stated, and their methods resolve empty optionals and unknown
 * markers when called. The message kind links the two stages: galileo_message helps to pick it
 * while a record is decoded, and broadcast_clock_group_delay_s later uses it to choose a delay.
 * Errors are built by the NavParseError factories, and display and debug then word them by kind.
 * No state is held between calls.
 */
#include "rinex_nav/mod.hpp"

#include <cmath>
#include <cstdio>

#include "astro/time/civil.hpp"
#include "astro/time/leap_seconds.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::rinex_nav {

namespace {

// Rounds halves away from zero into a 32-bit word; none outside it.
std::optional<std::uint32_t> round_to_u32(double value) noexcept {
    // Tested first, because converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // The range is tested after rounding, so 4294967295.4 passes as 4294967295 and -0.4 becomes 0,
    // while -0.5 rounds to -1 and is refused.
    if (r < 0.0 || r > 4294967295.0) return std::nullopt;
    return static_cast<std::uint32_t>(r);
}

// The value marking an unknown health or status flag word.
constexpr double kUnknownFlagWord = 999999999999.0;
// Marks an unknown L1/L2 delay. It is matched by exact equality, so a value that differs in any
// digit the double can hold counts as a real delay.
constexpr double kUnknownGroupDelay = 999999999.999;

std::optional<std::uint32_t> flag_word(const std::optional<double>& field) noexcept {
    if (!field || *field == kUnknownFlagWord) return std::nullopt;
    return round_to_u32(*field);
}

}  // namespace

GnssSystem nav_message_system(NavMessage message) {
    switch (message) {
        case NavMessage::GpsLnav:
        case NavMessage::GpsCnav:
        case NavMessage::GpsCnav2: return GnssSystem::Gps;
        case NavMessage::QzssLnav:
        case NavMessage::QzssCnav:
        case NavMessage::QzssCnav2: return GnssSystem::Qzss;
        case NavMessage::GalileoInav:
        case NavMessage::GalileoFnav:
        case NavMessage::GalileoUnclassified: return GnssSystem::Galileo;
        case NavMessage::BeidouD1:
        case NavMessage::BeidouD2: return GnssSystem::BeiDou;
        case NavMessage::NavicLnav: return GnssSystem::Navic;
    }
    return GnssSystem::Gps;
}

// Tokens repeat across systems: LNAV stands for GPS, QZSS and NavIC alike, so a token identifies a
// kind only together with the system.
std::string_view nav_message_token(NavMessage message) {
    switch (message) {
        case NavMessage::GpsLnav:
        case NavMessage::QzssLnav:
        case NavMessage::NavicLnav: return "LNAV";
        case NavMessage::GpsCnav:
        case NavMessage::QzssCnav: return "CNAV";
        case NavMessage::GpsCnav2:
        case NavMessage::QzssCnav2: return "CNV2";
        case NavMessage::GalileoInav: return "INAV";
        case NavMessage::GalileoFnav: return "FNAV";
        case NavMessage::GalileoUnclassified: return "";
        case NavMessage::BeidouD1: return "D1";
        case NavMessage::BeidouD2: return "D2";
    }
    return "";
}

bool is_cnav_family(NavMessage message) {
    return message == NavMessage::GpsCnav || message == NavMessage::GpsCnav2 || message == NavMessage::QzssCnav ||
           message == NavMessage::QzssCnav2;
}

std::string_view nav_message_debug_name(NavMessage message) {
    // Indexed by the enum's numeric value, so the order must match the declaration and a new kind
    // needs its name at the same position. The value has to be below kNavMessageCount.
    static constexpr std::string_view kNames[kNavMessageCount] = {
        "GpsLnav",     "GpsCnav",     "GpsCnav2",            "QzssLnav", "QzssCnav", "QzssCnav2",
        "GalileoInav", "GalileoFnav", "GalileoUnclassified", "BeidouD1", "BeidouD2", "NavicLnav",
    };
    return kNames[static_cast<std::size_t>(message)];
}

const std::optional<double>& BroadcastGroupDelays::get(BroadcastGroupDelayTerm term) const {
    switch (term) {
        case BroadcastGroupDelayTerm::GpsTgd: return gps_tgd_s;
        case BroadcastGroupDelayTerm::GalileoBgdE5aE1: return galileo_bgd_e5a_e1_s;
        case BroadcastGroupDelayTerm::GalileoBgdE5bE1: return galileo_bgd_e5b_e1_s;
        case BroadcastGroupDelayTerm::BeidouTgd1: return beidou_tgd1_s;
        case BroadcastGroupDelayTerm::BeidouTgd2: return beidou_tgd2_s;
        case BroadcastGroupDelayTerm::CnavIscL1Ca: return cnav_isc_l1ca_s;
        case BroadcastGroupDelayTerm::CnavIscL2c: return cnav_isc_l2c_s;
        case BroadcastGroupDelayTerm::CnavIscL5I5: return cnav_isc_l5i5_s;
        case BroadcastGroupDelayTerm::CnavIscL5Q5: return cnav_isc_l5q5_s;
        case BroadcastGroupDelayTerm::CnavIscL1cData: return cnav_isc_l1cd_s;
        case BroadcastGroupDelayTerm::CnavIscL1cPilot: return cnav_isc_l1cp_s;
    }
    return gps_tgd_s;
}

std::optional<double> cnav_single_frequency_correction_s(const BroadcastGroupDelays& delays, CnavSignal signal) {
    const std::optional<double>* isc = nullptr;
    switch (signal) {
        case CnavSignal::L1Ca: isc = &delays.cnav_isc_l1ca_s; break;
        case CnavSignal::L2c: isc = &delays.cnav_isc_l2c_s; break;
        case CnavSignal::L5I5: isc = &delays.cnav_isc_l5i5_s; break;
        case CnavSignal::L5Q5: isc = &delays.cnav_isc_l5q5_s; break;
        case CnavSignal::L1cPilot: isc = &delays.cnav_isc_l1cp_s; break;
        case CnavSignal::L1cData: isc = &delays.cnav_isc_l1cd_s; break;
    }
    // Both terms must be present; a missing one is not taken as zero, unlike in
    // broadcast_clock_group_delay_s. A TGD of -10 ns and an ISC of 2 ns give -12 ns.
    if (isc == nullptr || !delays.gps_tgd_s || !*isc) return std::nullopt;
    return *delays.gps_tgd_s - **isc;
}

// Selects the delay by message kind and then requires the satellite's system to agree, returning
// 0.0 on a mismatch. An absent delay also counts as zero, so the result alone does not show
// whether one was stated.
double BroadcastRecord::broadcast_clock_group_delay_s() const noexcept {
    const auto v = [](const std::optional<double>& slot) { return slot ? *slot : 0.0; };
    const GnssSystem system = satellite.system;
    switch (message) {
        case NavMessage::GpsLnav:
            return system == GnssSystem::Gps ? v(group_delays.gps_tgd_s) : 0.0;
        case NavMessage::QzssLnav:
            return system == GnssSystem::Qzss ? v(group_delays.gps_tgd_s) : 0.0;
        case NavMessage::GpsCnav:
        case NavMessage::GpsCnav2:
        case NavMessage::QzssCnav:
        case NavMessage::QzssCnav2:
            if (system != GnssSystem::Gps && system != GnssSystem::Qzss) return 0.0;
            return v(group_delays.gps_tgd_s) - v(group_delays.cnav_isc_l1ca_s);
        case NavMessage::GalileoInav:
        case NavMessage::GalileoUnclassified:
            return system == GnssSystem::Galileo ? v(group_delays.galileo_bgd_e5b_e1_s) : 0.0;
        case NavMessage::GalileoFnav:
            return system == GnssSystem::Galileo ? v(group_delays.galileo_bgd_e5a_e1_s) : 0.0;
        case NavMessage::BeidouD1:
        case NavMessage::BeidouD2:
            return system == GnssSystem::BeiDou ? v(group_delays.beidou_tgd1_s) : 0.0;
        // The decoder keeps the NavIC TGD in gps_tgd_s. A stated 2 ns becomes about 8.97 ns here,
        // while the slot keeps the unscaled value.
        case NavMessage::NavicLnav:
            // The stated TGD scaled by (f_S / f_L5)^2.
            return system == GnssSystem::Navic ? v(group_delays.gps_tgd_s) * 4.487029111531191 : 0.0;
    }
    return 0.0;
}

std::optional<std::uint32_t> BroadcastRecord::galileo_data_sources() const noexcept {
    // The Keplerian decoder stores orbit-5 field 2 whatever the system, so the system is checked
    // before the value is read as a source word. Rounding is the same as in galileo_message, so
    // both see the same word.
    if (satellite.system != GnssSystem::Galileo || !stated_fields.orbit5_field2) return std::nullopt;
    return round_to_u32(*stated_fields.orbit5_field2);
}

TimeScale record_time_scale(GnssSystem system) noexcept {
    switch (system) {
        case GnssSystem::Galileo: return TimeScale::Gst;
        case GnssSystem::BeiDou: return TimeScale::Bdt;
        default: return TimeScale::Gpst;
    }
}

// Rounds the word, packs five of its bits into a table index and returns the kind with a warning
// flag. A word that is negative after rounding, not finite or too large for 32 bits is an error
// instead.
std::expected<std::pair<NavMessage, bool>, NavParseError> galileo_message(double value, std::string_view token) {
    const auto word = round_to_u32(value);
    if (!word) return std::unexpected(NavParseError::bad_field("data sources", token));
    // Indexed by bits 9, 8, 2, 1, 0 of the word, most significant first.
    constexpr char kKinds[] = "UIFUIIUUFIFFIIFFIIFIIIIIUIFUIIUU";
    const std::uint32_t w = *word;
    // Word 517 has bits 9, 2 and 0 set, giving 16 + 4 + 1 = 21 and the letter I, so I/NAV. Word
    // 258 has bits 8 and 1 set, giving 8 + 2 = 10 and F, so F/NAV. Five bits cannot exceed 31, the
    // index of the last letter.
    const unsigned index = ((w >> 9) & 1U) << 4 | ((w >> 8) & 1U) << 3 | ((w >> 2) & 1U) << 2 |
                           ((w >> 1) & 1U) << 1 | (w & 1U);
    const bool all_data = (w & 7U) == 7U;
    const bool both_clocks = (w & 0x300U) == 0x300U;
    // The warning does not alter the kind: word 519 sets all three low bits, yet its index 23
    // still gives I/NAV. The Keplerian decoder turns the flag into a departure.
    const bool warn = all_data || both_clocks;
    NavMessage message = NavMessage::GalileoUnclassified;
    if (kKinds[index] == 'I') message = NavMessage::GalileoInav;
    if (kKinds[index] == 'F') message = NavMessage::GalileoFnav;
    return std::pair{message, warn};
}

// Decides the default between D1 and D2 and sets beidou_geo on query times. Both ranges include
// their ends, so PRN 5 and 59 match while 6 and 58 do not.
bool is_beidou_geo(GnssSystem system, std::uint8_t prn) noexcept {
    return system == GnssSystem::BeiDou && ((prn >= 1 && prn <= 5) || (prn >= 59 && prn <= 63));
}

std::optional<NativeExactTime> query_native_exact_time(GnssSystem system, std::uint8_t prn,
                                                       const astro::time::exact::ExactEpoch& epoch) noexcept {
    // The GPS week origin lies 561600 s (six and a half days) before J2000,
    // and BDT runs 14 s behind GPST. Both shifts are whole seconds, so they
    // move the whole-second count alone and stay exact.
    constexpr std::int64_t kGpsWeekOriginBeforeJ2000 = 561600;
    constexpr std::int64_t kWeek = 604800;
    // GLONASS and SBAS records hold state vectors at their own epochs, not a week and seconds of
    // week, so no native time is formed for them.
    if (system == GnssSystem::Glonass || system == GnssSystem::Sbas) return std::nullopt;
    const auto shifted = [&](std::int64_t seconds) -> std::optional<astro::time::exact::ExactEpoch> {
        astro::time::exact::ExactEpoch out = epoch;
        // The copy keeps the rest of the epoch unchanged. On overflow the builtin stores a wrapped
        // count, so the copy must be dropped.
        if (__builtin_add_overflow(epoch.seconds, seconds, &out.seconds)) return std::nullopt;
        return out;
    };
    const auto j2000 = astro::time::exact::ExactEpoch::j2000();
    const bool beidou = system == GnssSystem::BeiDou;
    // A query at exactly J2000 gives 561600 s of week in GPST and 561586 s for BeiDou, with native
    // times of 0 and -14 s.
    const auto w = shifted(beidou ? kGpsWeekOriginBeforeJ2000 - 14 : kGpsWeekOriginBeforeJ2000);
    if (!w) return std::nullopt;
    const auto sow = w->seconds_modulo(kWeek);
    if (!sow) return std::nullopt;
    const double native = epoch.seconds_since(j2000) - (beidou ? 14.0 : 0.0);
    return NativeExactTime{native, *sow, is_beidou_geo(system, prn)};
}

// The first test that applies decides. A nonzero sv_health fails at once; after that, a health
// word that is absent, marked unknown or out of range leaves the satellite healthy.
bool GlonassRecord::is_healthy() const noexcept {
    if (sv_health != 0.0) return false;
    const auto h = flag_word(health_flags);
    if (!h) return true;
    // Low two bits equal to 2 mean unhealthy whatever the other bits say, so 2 and 6 both fail.
    if (*h % 4U == 2U) return false;
    if ((*h & 4U) == 0U) return true;
    const auto s = flag_word(status_flags);
    // Reached when bit 2 of the health word is set; status bits 8 and 7 must then read 01. Health
    // 4 with status 128 is healthy, but with status 384 or no status word it is not.
    return s && (*s & 0x180U) == 0x80U;
}

double GlonassRecord::toe_gpst_j2000_s() const noexcept {
    // The lookup takes a Julian date, hence days plus 2451545. Its result is TAI minus UTC, and
    // GPS time stays 19 s behind TAI, so a count of 37 gives a shift of 18 s.
    const double leap = astro::time::find_leap_seconds(toe_utc_j2000_s / 86400.0 + 2451545.0);
    return toe_utc_j2000_s + leap - 19.0;
}

double GlonassRecord::clock_bias_s_at(double t_sv_gpst_j2000_s) const noexcept {
    const double dt = t_sv_gpst_j2000_s - toe_gpst_j2000_s();
    const double a = clock_bias_s;
    const double b = gamma_n;
    double c = a + b * dt;
    // The given time is the satellite's own and includes the bias being sought, so the bias is
    // taken off dt and evaluated again. Each pass shrinks the remaining error by a factor of
    // gamma_n: a bias of 1e-4 s with gamma_n 1e-12 changes by about 1e-16 s in the first pass.
    for (int k = 0; k < 2; ++k) c = a + b * (dt - c);
    return c;
}

std::optional<std::uint32_t> GlonassRecord::health_flags_word() const noexcept { return flag_word(health_flags); }
std::optional<std::uint32_t> GlonassRecord::status_flags_word() const noexcept { return flag_word(status_flags); }

std::optional<double> GlonassRecord::l1_l2_group_delay_s() const noexcept {
    if (!l1_l2_group_delay_field_s || *l1_l2_group_delay_field_s == kUnknownGroupDelay) return std::nullopt;
    return *l1_l2_group_delay_field_s;
}

std::optional<double> GlonassRecord::single_frequency_group_delay_s() const noexcept {
    const auto d = l1_l2_group_delay_s();
    if (!d) return std::nullopt;
    constexpr double kRatio = 1602.0 / 1246.0;
    // 1602/1246 equals 9/7, so the divisor is 1 - 81/49, about -0.653, and the result has the
    // opposite sign: 6.4 ns gives -9.8 ns.
    return *d / (1.0 - kRatio * kRatio);
}

SbasState SbasRecord::position_clock_at_j2000_s(double t_j2000_s) const noexcept {
    // A second that is not finite leaves t_e as NaN, which spreads through dt to every coordinate
    // and the clock.
    double t_e = std::numeric_limits<double>::quiet_NaN();
    if (std::isfinite(epoch.second)) {
        const std::int64_t jdn = astro::time::civil::day_number(epoch.year, epoch.month, epoch.day);
        // The day number refers to noon, so 43200 s are taken off to reach midnight. For
        // 2000-01-01 12:00 the terms are 0 - 43200 + 43200 = 0. Whole seconds are summed as
        // integers and the seconds field is added last.
        t_e = static_cast<double>((jdn - 2451545) * 86400 - 43200 + 3600 * epoch.hour + 60 * epoch.minute) +
              epoch.second;
    }
    const double dt = t_j2000_s - t_e;
    SbasState s;
    s.x_m = position_m[0] + velocity_m_s[0] * dt + 0.5 * acceleration_m_s2[0] * dt * dt;
    s.y_m = position_m[1] + velocity_m_s[1] * dt + 0.5 * acceleration_m_s2[1] * dt * dt;
    s.z_m = position_m[2] + velocity_m_s[2] * dt + 0.5 * acceleration_m_s2[2] * dt * dt;
    s.clock_s = af0 + af1 * dt;
    return s;
}

// The factories fill the struct by position: kind, field, text, line, earlier_line. Reordering the
// members would shift the values, and an omitted earlier_line stays 0.
NavParseError NavParseError::unsupported_header(std::string text) {
    return {Kind::UnsupportedHeader, "", std::move(text), 0};
}
NavParseError NavParseError::no_end_of_header() { return {Kind::NoEndOfHeader, "", {}, 0}; }
NavParseError NavParseError::truncated(std::string_view token) {
    return {Kind::Truncated, "", std::string(token), 0};
}
// Only the pointer to field is stored, so the name must outlive the error, as a string literal
// does. The line stays 0, which display and debug take as unknown.
NavParseError NavParseError::bad_field(const char* field, std::string_view value) {
    return {Kind::BadField, field, std::string(value), 0};
}
NavParseError NavParseError::bad_header_field(const char* field) { return {Kind::BadHeaderField, field, {}, 0}; }
NavParseError NavParseError::orphan_line(std::uint64_t line) { return {Kind::OrphanLine, "", {}, line}; }
NavParseError NavParseError::extra_lines(std::string_view token) {
    return {Kind::ExtraLines, "", std::string(token), 0};
}
NavParseError NavParseError::cut_field(const char* field, std::string_view token, std::uint64_t line) {
    return {Kind::CutField, field, std::string(token), line};
}
NavParseError NavParseError::past_last_column(std::string_view token, std::uint64_t line) {
    return {Kind::PastLastColumn, "", std::string(token), line};
}
NavParseError NavParseError::off_columns(const char* field, std::string_view token, std::uint64_t line) {
    return {Kind::OffColumns, field, std::string(token), line};
}
NavParseError NavParseError::text_encoding(std::string_view note, std::uint64_t line) {
    return {Kind::TextEncoding, "", std::string(note), line};
}
NavParseError NavParseError::restated(std::string_view token, std::uint64_t line, std::uint64_t earlier_line) {
    return {Kind::Restated, "", std::string(token), line, earlier_line};
}

std::string NavParseError::display() const {
    switch (kind) {
        case Kind::UnsupportedHeader: return "unsupported RINEX NAV header: " + text;
        case Kind::NoEndOfHeader:
            return line == 0 ? std::string("no END OF HEADER line")
                             : "no END OF HEADER line; line " + std::to_string(line) +
                                   " holds its label off columns 61-80";
        case Kind::Truncated: return "truncated navigation record for " + text;
        case Kind::BadField:
            return "bad/missing " + std::string(field) + " field in record for " + text +
                   (line != 0 ? " at line " + std::to_string(line) : std::string());
        case Kind::BadHeaderField: return "bad/missing " + std::string(field) + " field in navigation header";
        case Kind::OrphanLine: return "line " + std::to_string(line) + " belongs to no navigation record";
        case Kind::ExtraLines: return "navigation record for " + text + " is followed by lines beyond its layout";
        case Kind::CutField:
            return "line " + std::to_string(line) + " of the navigation record for " + text + " ends inside its " +
                   std::string(field) + ", whose number lost its last digits";
        case Kind::PastLastColumn:
            return "line " + std::to_string(line) + " of the navigation record for " + text +
                   " holds text past column 80";
        case Kind::OffColumns:
            // Wrapping the pointer compares characters rather than addresses.
            if (std::string_view(field) == "epoch") {
                return "line " + std::to_string(line) + " of the navigation record for " + text +
                       " holds a digit between its date and time fields, which stand one column apart: a field off "
                       "its columns, where its date would read as another";
            }
            return "line " + std::to_string(line) + " of the navigation record for " + text + " holds its " +
                   std::string(field) + " off its D19.12 columns, where its number would read as another";
        case Kind::TextEncoding: return "line " + std::to_string(line) + ": " + text;
        case Kind::Restated:
            return "line " + std::to_string(line) + " begins a navigation record for " + text +
                   " of the satellite, message and epoch of the record at line " + std::to_string(earlier_line) +
                   ", with other values; both are read";
    }
    return {};
}

// Text goes through debug_str for quoting. BadField gains its line only when that is nonzero:
// BadField("crs", "G01", 12) instead of BadField("crs", "G01").
std::string NavParseError::debug() const {
    const auto q = [](std::string_view t) { return error::debug_str(t); };
    switch (kind) {
        case Kind::UnsupportedHeader: return "UnsupportedHeader(" + q(text) + ")";
        case Kind::NoEndOfHeader: return line == 0 ? "NoEndOfHeader" : "NoEndOfHeader(" + std::to_string(line) + ")";
        case Kind::Truncated: return "Truncated(" + q(text) + ")";
        case Kind::BadField:
            return "BadField(" + q(field) + ", " + q(text) + (line != 0 ? ", " + std::to_string(line) : "") + ")";
        case Kind::BadHeaderField: return "BadHeaderField(" + q(field) + ")";
        case Kind::OrphanLine: return "OrphanLine(" + std::to_string(line) + ")";
        case Kind::ExtraLines: return "ExtraLines(" + q(text) + ")";
        case Kind::CutField: return "CutField(" + q(field) + ", " + q(text) + ", " + std::to_string(line) + ")";
        case Kind::PastLastColumn: return "PastLastColumn(" + q(text) + ", " + std::to_string(line) + ")";
        case Kind::OffColumns: return "OffColumns(" + q(field) + ", " + q(text) + ", " + std::to_string(line) + ")";
        case Kind::TextEncoding: return "TextEncoding(" + q(text) + ", " + std::to_string(line) + ")";
        case Kind::Restated:
            return "Restated(" + q(text) + ", " + std::to_string(line) + ", " + std::to_string(earlier_line) + ")";
    }
    return {};
}

// Written out because a defaulted comparison would compare the field pointers, and equal names at
// different addresses would then count as different.
bool operator==(const NavParseError& a, const NavParseError& b) {
    return a.kind == b.kind && std::string_view(a.field) == std::string_view(b.field) && a.text == b.text &&
           a.line == b.line && a.earlier_line == b.earlier_line;
}

std::string LnavRecordError::display() const {
    switch (kind) {
        case Kind::NotGps: return "LNAV is a GPS message; " + satellite.token() + " is not a GPS satellite";
        case Kind::InvalidEpoch: return "derived " + which + " week/TOW is not representable";
        case Kind::WeekMismatch:
            // The remainder is printed so that both sides can be compared as 10-bit weeks: 2200 %
            // 1024 is 152.
            return "full_week " + std::to_string(full_week) + " (week % 1024 = " + std::to_string(full_week % 1024U) +
                   ") disagrees with decoded 10-bit week " + std::to_string(decoded_week);
        case Kind::NoUraPrediction:
            return "URA index " + std::to_string(ura_index) + " carries no accuracy prediction";
        case Kind::FitIntervalUnsupported:
            return "fit interval flag " + std::to_string(fit_interval_flag) + " with IODE " + std::to_string(iode) +
                   " / IODC " + std::to_string(iodc) + " is not a defined curve-fit interval";
    }
    return {};
}

// Prints just the members that belong to the kind, so iode and iodc appear for an unsupported fit
// interval but not for a week mismatch.
std::string LnavRecordError::debug() const {
    switch (kind) {
        case Kind::NotGps: return "NotGps(" + satellite.debug() + ")";
        case Kind::InvalidEpoch: return "InvalidEpoch(\"" + which + "\")";
        case Kind::WeekMismatch:
            return "WeekMismatch { full_week: " + std::to_string(full_week) +
                   ", decoded_week: " + std::to_string(decoded_week) + " }";
        case Kind::NoUraPrediction: return "NoUraPrediction(" + std::to_string(ura_index) + ")";
        case Kind::FitIntervalUnsupported:
            return "FitIntervalUnsupported { fit_interval_flag: " + std::to_string(fit_interval_flag) +
                   ", iode: " + std::to_string(iode) + ", iodc: " + std::to_string(iodc) + " }";
    }
    return {};
}

}  // namespace veldrian_core::rinex_nav
