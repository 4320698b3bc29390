// GLONASS state-vector records.
#include <cmath>

#include "astro/time/civil.hpp"
#include "rinex_nav/decoders.hpp"

namespace veldrian_core::rinex_nav {

// Counts seconds from 2000-01-01 12:00 in the epoch's own time scale, with no leap seconds
// applied. The 43200 taken off moves the origin from midnight to noon, so 2000-01-02 00:00:00
// gives 86400 - 43200 = 43200. A second that is not finite gives NaN, which parse_glonass_block
// turns into an epoch error.
double nav_epoch_j2000_s(const NavEpoch& epoch) noexcept {
    if (!std::isfinite(epoch.second)) return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t jdn = astro::time::civil::day_number(epoch.year, epoch.month, epoch.day);
    const std::int64_t whole = (jdn - astro::time::civil::kJ2000DayNumber) * 86400 - 43200 +
                               3600 * static_cast<std::int64_t>(epoch.hour) +
                               60 * static_cast<std::int64_t>(epoch.minute);
    return static_cast<double>(whole) + epoch.second;
}

// The range is tested before the cast below, because converting a double outside the int32 range
// is undefined. NaN, infinities and fractions such as 1.5 are refused as well.
std::expected<FrequencyChannel, NavParseError> glonass_frequency_channel(double value, std::string_view token) {
    if (!std::isfinite(value) || value != std::trunc(value) || value < -2147483648.0 || value > 2147483647.0) {
        return std::unexpected(NavParseError::bad_field("frequency channel", token));
    }
    // A stated 249 yields channel 249 - 256 = -7 with 249 kept beside it; a stated -7 passes
    // unchanged in both places.
    const auto n = static_cast<std::int32_t>(value);
    // Some receivers write negative channels as their unsigned byte.
    return FrequencyChannel{n > 128 ? n - 256 : n, n};
}

// The fifth line came with 3.05, so 3.04 gives 4 while 3.05 and 4.00 give 5.
std::size_t glonass_layout_lines(std::uint8_t major, std::uint8_t minor) noexcept {
    return (major > 3 || (major == 3 && minor >= 5)) ? 5 : 4;
}

Decoded<GlonassRecord> parse_glonass_block(Lines lines, GnssSystem system, std::uint8_t prn,
                                           std::string_view token, std::uint8_t major, std::uint8_t minor,
                                           std::uint8_t layout) {
    using std::unexpected;
    // Four lines are the minimum whatever the version. A block that should have five but has four
    // is still decoded, with the shortfall noted as a departure and the fifth line's fields left
    // unset.
    if (lines.size() < 4) return unexpected(NavParseError::truncated(token));
    Departures departures;
    const std::size_t expected = glonass_layout_lines(major, minor);
    if (expected == 5 && lines.size() == 4) departures.push_back(NavParseError::truncated(token));
    check_extra_lines(lines, expected, token, departures);

    auto epoch = parse_record_epoch(lines[0], layout, token, "epoch", false);
    if (!epoch) return unexpected(epoch.error());
    const double epoch_s = nav_epoch_j2000_s(*epoch);
    if (!std::isfinite(epoch_s)) return unexpected(NavParseError::bad_field("epoch", token));

    // Taking the smaller count keeps record_fields within the lines present when the fifth is
    // missing, and within the layout when there are extra ones.
    const std::size_t count = lines.size() < expected ? lines.size() : expected;
    const FieldList f = record_fields(lines, count, layout);
    const auto stated = [&](std::size_t index, const char* name) -> std::optional<double> {
        if (f[index]) return f[index];
        return stated_field(raw_record_field(lines, layout, index), name, token, departures);
    };
    GlonassRecord r;
    r.satellite = GnssSatelliteId{system, prn};
    // The result is the error itself, so an empty optional means success, and `out` is left
    // untouched on failure.
    const auto req = [&](std::size_t index, const char* name, double& out) -> std::optional<NavParseError> {
        auto v = required_field(f, index, name, token);
        if (!v) return v.error();
        out = *v;
        return std::nullopt;
    };
    // These two pass through locals: the channel must be checked as a whole number before it
    // becomes an integer, and the health is copied into the record near the end.
    double health = 0.0, channel = 0.0;
    if (auto e = req(0, "clock bias", r.clock_bias_s)) return unexpected(*e);
    if (auto e = req(1, "gamma_n", r.gamma_n)) return unexpected(*e);
    r.message_frame_time_s =
        stated(2, "message frame time");
    struct Required {
        std::size_t index;
        const char* name;
        double* out;
    };
    const Required required[] = {
        {3, "x", &r.position_m[0]},         {7, "y", &r.position_m[1]},         {11, "z", &r.position_m[2]},
        {4, "vx", &r.velocity_m_s[0]},      {8, "vy", &r.velocity_m_s[1]},      {12, "vz", &r.velocity_m_s[2]},
        {5, "ax", &r.acceleration_m_s2[0]}, {9, "ay", &r.acceleration_m_s2[1]}, {13, "az", &r.acceleration_m_s2[2]},
        {6, "health", &health},             {10, "frequency channel", &channel},
    };
    for (const Required& q : required) {
        if (auto e = req(q.index, q.name, *q.out)) return unexpected(*e);
    }
    auto ch = glonass_frequency_channel(channel, token);
    if (!ch) return unexpected(ch.error());
    r.freq_channel = ch->channel;
    r.stated_freq_channel = ch->stated;
    r.age_days = stated(14, "age of operation");
    // Both tests are needed: a fifth line in a 3.04 block is surplus and must not be read as
    // status fields.
    if (expected == 5 && lines.size() >= 5) {
        r.status_flags = stated(15, "status flags");
        r.l1_l2_group_delay_field_s =
            stated(16, "l1/l2 group delay");
        r.urai = stated(17, "urai");
        r.health_flags = stated(18, "health flags");
    }
    for (auto* v : {&r.position_m, &r.velocity_m_s, &r.acceleration_m_s2}) {
        for (double& x : *v) x *= 1000.0;
    }
    r.sv_health = health;
    r.epoch_utc_j2000_s = epoch_s;
    // Rounds to the nearest quarter hour, halves going up: 1000 gives floor(1450 / 900) * 900 =
    // 900, and 1350 gives 1800. Since noon is itself a multiple of 900 s into the day, the results
    // fall on clock quarter hours.
    r.toe_utc_j2000_s = std::floor((epoch_s + 450.0) / 900.0) * 900.0;
    return std::pair{std::move(r), std::move(departures)};
}

}  // namespace veldrian_core::rinex_nav
