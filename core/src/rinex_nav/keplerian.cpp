// Legacy Keplerian records: GPS and QZSS LNAV, Galileo I/NAV and F/NAV,
// BeiDou D1 and D2, NavIC.
#include <cmath>

#include "format/columns.hpp"
#include "rinex_nav/decoders.hpp"

namespace veldrian_core::rinex_nav {

// Reads the fit interval from its own 19-column field, which starts one column earlier in layout
// 1. There are three outcomes: refused with no seconds, accepted with seconds, or accepted and
// empty when nothing is stated.
FitInterval gps_fit_interval_s(std::string_view line, std::uint8_t layout, std::uint8_t major, std::uint8_t minor) {
    const std::size_t start = layout == 1 ? 22 : 23;
    const auto text = format::columns::field(line, start, start + 19);
    if (!text) return {};
    const auto value = read_number(*text);
    if (!value || *value < 0.0 || !passes_presence_rule(*value)) return {true, std::nullopt};
    // RINEX 3.00 to 3.02 state the fit-interval flag; every other version hours.
    if (major == 3 && minor < 3) {
        // As a flag, 0 gives 4 hours (14400 s) and 1 gives 6 hours (21600 s). Other values are
        // taken as hours, so 8 becomes 28800 s.
        if (*value == 0.0) return {false, 14400.0};
        if (*value == 1.0) return {false, 21600.0};
        return {false, *value * 3600.0};
    }
    // Where the field counts hours, zero states no interval, while 4 gives 14400 s.
    if (*value == 0.0) return {};
    return {false, *value * 3600.0};
}

// Fills one record in a fixed order and returns at the first error, so no partly filled record
// gets out. Lesser problems collect in departures and travel back with the finished record.
Decoded<BroadcastRecord> parse_keplerian_block(Lines lines, GnssSystem system, std::uint8_t prn,
                                               std::string_view token, std::optional<NavMessage> message,
                                               std::uint8_t major, std::uint8_t minor, std::uint8_t layout) {
    using std::unexpected;
    if (lines.size() < kKeplerianLayoutLines) return unexpected(NavParseError::truncated(token));
    Departures departures;
    check_extra_lines(lines, kKeplerianLayoutLines, token, departures);

    const TimeScale scale = record_time_scale(system);
    auto epoch = parse_record_epoch(lines[0], layout, token, "toc epoch", true);
    if (!epoch) return unexpected(epoch.error());
    auto toc_week_sow = epoch_week_tow(*epoch, scale, token);
    if (!toc_week_sow) return unexpected(toc_week_sow.error());

    // The flat list puts the epoch line's three clock values at 0 to 2 and then four values for
    // each orbit line, so orbit n, field k sits at 3 + 4(n - 1) + (k - 1). Orbit 5 field 2 is 3 +
    // 16 + 1 = 20.
    const FieldList f = record_fields(lines, kKeplerianLayoutLines, layout);
    BroadcastRecord r;
    r.satellite = GnssSatelliteId{system, prn};
    KeplerianElements& el = r.elements;
    struct Required {
        std::size_t index;
        const char* name;
        double* out;
    };
    const Required required[] = {
        {4, "crs", &el.crs},         {5, "deltaN", &el.delta_n},  {6, "m0", &el.m0},
        {7, "cuc", &el.cuc},         {8, "e", &el.e},             {9, "cus", &el.cus},
        {10, "sqrtA", &el.sqrt_a},   {11, "toe", &el.toe_sow},    {12, "cic", &el.cic},
        {13, "omega0", &el.omega0},  {14, "cis", &el.cis},        {15, "i0", &el.i0},
        {16, "crc", &el.crc},        {17, "omega", &el.omega},    {18, "omegaDot", &el.omega_dot},
        {19, "idot", &el.idot},      {0, "af0", &r.clock.af0},    {1, "af1", &r.clock.af1},
        {2, "af2", &r.clock.af2},
    };
    for (const Required& q : required) {
        auto v = required_field(f, q.index, q.name, token);
        if (!v) return unexpected(v.error());
        *q.out = *v;
    }
    auto week_value = required_field(f, 21, "week", token);
    if (!week_value) return unexpected(week_value.error());
    auto week = finite_integral_u32(*week_value, "week", token);
    if (!week) return unexpected(week.error());

    // Normalizing affects r.toc and r.toe; el.toe_sow and clock.toc_sow keep the seconds they had
    // before it.
    auto toc = GnssWeekTow{toc_week_sow->sow, toc_week_sow->week, scale}.normalized();
    if (!std::isfinite(toc_week_sow->sow) || !toc) return unexpected(NavParseError::bad_field("toc", token));
    auto toe = GnssWeekTow{el.toe_sow, *week, scale}.normalized();
    if (!std::isfinite(el.toe_sow) || !toe) return unexpected(NavParseError::bad_field("toe", token));
    // A toe more than half a week from toc belongs to the week on toc's side.
    const double d = (static_cast<double>(toe->week) - static_cast<double>(toc->week)) * 604800.0 +
                     (toe->tow_s - toc->tow_s);
    // With toc at week 2200, 597600 s and toe stated as week 2200, 0 s, d is -597600, so toe moves
    // to week 2201 and lies 7200 s after toc. The bound keeps the unsigned week from wrapping to
    // 0.
    if (d < -302400.0 && toe->week < 4294967295U) ++toe->week;
    // d is not computed again, so toe shifts by one week at most, and a difference of exactly
    // 302400 s moves nothing.
    if (d > 302400.0 && toe->week > 0) --toe->week;
    r.toc = *toc;
    r.toe = *toe;
    r.clock.toc_sow = toc_week_sow->sow;
    // Keeps the week as the file states it, even when toe.week was moved by one above.
    r.week = *week;

    // The flat list already holds every present value; only an absent one is
    // read again, to tell a blank field from an unreadable one.
    const auto stated = [&](std::size_t index, const char* name) -> std::optional<double> {
        if (f[index]) return f[index];
        return stated_field(raw_record_field(lines, layout, index), name, token, departures);
    };
    StatedNavFields& st = r.stated_fields;
    st.orbit5_field2 = stated(20, "orbit-5 field 2");
    st.orbit5_field4 = stated(22, "orbit-5 field 4");
    st.transmission_time_sow = stated(27, "transmission time");
    st.orbit7_field3 = stated(29, "orbit-7 field 3");
    st.orbit7_field4 = stated(30, "orbit-7 field 4");

    // A message named by the caller wins; otherwise the system decides, helped by the PRN for
    // BeiDou and by the data-source word for Galileo.
    if (message) {
        r.message = *message;
    } else {
        switch (system) {
            case GnssSystem::Qzss: r.message = NavMessage::QzssLnav; break;
            case GnssSystem::Navic: r.message = NavMessage::NavicLnav; break;
            case GnssSystem::BeiDou:
                r.message = is_beidou_geo(system, prn) ? NavMessage::BeidouD2 : NavMessage::BeidouD1;
                break;
            case GnssSystem::Galileo: {
                // Uses the value stored with the stated fields above, so those must be read before
                // the message is chosen. Without that word no Galileo kind can be picked, and the
                // record fails.
                if (!st.orbit5_field2) return unexpected(NavParseError::bad_field("data sources", token));
                auto kind = galileo_message(*st.orbit5_field2, token);
                if (!kind) return unexpected(kind.error());
                r.message = kind->first;
                if (kind->second) departures.push_back(NavParseError::bad_field("data sources", token));
                break;
            }
            default: r.message = NavMessage::GpsLnav; break;
        }
    }

    auto issue_value = required_field(f, 3, "issue of data", token);
    if (!issue_value) return unexpected(issue_value.error());
    auto issue = finite_integral_u32(*issue_value, "issue of data", token);
    if (!issue) return unexpected(issue.error());
    // Pairs the issue number with the message kind, so r.message must be settled by now.
    r.issue = NavIssue{*issue, r.message};

    r.sv_accuracy_m = f[23];
    if (!r.sv_accuracy_m) departures.push_back(NavParseError::bad_field("accuracy", token));
    auto health = required_field(f, 24, "health", token);
    if (!health) return unexpected(health.error());
    r.sv_health = *health;

    // Fills the slot and returns true, or returns false when the raw text is refused. An absent
    // delay that is accepted may leave the slot empty.
    const auto delay = [&](std::size_t index, const char* name, std::optional<double>& slot) -> bool {
        if (f[index]) {
            slot = f[index];
            return true;
        }
        auto v = optional_keplerian_delay(raw_record_field(lines, layout, index), name, token);
        if (!v) return false;
        slot = *v;
        return true;
    };
    // Parses the same text again to recover the error that delay reduced to false. Call it only
    // after delay has failed for that index, since error() needs a result without a value.
    const auto fail_delay = [&](std::size_t index, const char* name) {
        return unexpected(
            optional_keplerian_delay(raw_record_field(lines, layout, index), name, token).error());
    };
    BroadcastGroupDelays& gd = r.group_delays;
    switch (system) {
        case GnssSystem::Gps: {
            if (!delay(25, "gps tgd", gd.gps_tgd_s)) return fail_delay(25, "gps tgd");
            st.orbit6_field4 = stated(26, "iodc");
            const std::string_view line7 = lines[7];
            st.orbit7_field2 = f[28];  // read silently: the fit interval reports its own problems
            const FitInterval fit = gps_fit_interval_s(line7, layout, major, minor);
            if (fit.refused) {
                departures.push_back(NavParseError::bad_field("fit interval", token));
            } else {
                r.fit_interval_s = fit.seconds;
            }
            break;
        }
        case GnssSystem::Qzss: {
            if (!delay(25, "qzss tgd", gd.gps_tgd_s)) return fail_delay(25, "qzss tgd");
            st.orbit6_field4 = stated(26, "iodc");
            st.orbit7_field2 = stated(28, "fit interval");
            // For QZSS, zero means 2 hours (7200 s) and any other stated value 4 hours (14400 s);
            // an empty field leaves the interval unset.
            if (st.orbit7_field2) r.fit_interval_s = *st.orbit7_field2 == 0.0 ? 7200.0 : 14400.0;
            break;
        }
        case GnssSystem::Navic: {
            // NavIC shares the gps_tgd_s slot with GPS and QZSS, so a reader of that slot has to
            // look at the system or message too.
            if (!delay(25, "navic tgd", gd.gps_tgd_s)) return fail_delay(25, "navic tgd");
            st.orbit6_field4 = stated(26, "iodc");
            st.orbit7_field2 = stated(28, "orbit-7 field 2");
            break;
        }
        case GnssSystem::Galileo: {
            if (!delay(25, "bgd e5a/e1", gd.galileo_bgd_e5a_e1_s)) return fail_delay(25, "bgd e5a/e1");
            // Index 26 is a second delay for Galileo and BeiDou, so orbit6_field4, which the other
            // systems fill from it, stays empty.
            if (!delay(26, "bgd e5b/e1", gd.galileo_bgd_e5b_e1_s)) return fail_delay(26, "bgd e5b/e1");
            st.orbit7_field2 = stated(28, "orbit-7 field 2");
            break;
        }
        case GnssSystem::BeiDou: {
            if (!delay(25, "beidou tgd1", gd.beidou_tgd1_s)) return fail_delay(25, "beidou tgd1");
            if (!delay(26, "beidou tgd2", gd.beidou_tgd2_s)) return fail_delay(26, "beidou tgd2");
            st.orbit7_field2 = stated(28, "orbit-7 field 2");
            break;
        }
        default: break;
    }
    return std::pair{std::move(r), std::move(departures)};
}

}  // namespace veldrian_core::rinex_nav
