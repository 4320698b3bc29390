// GPS and QZSS CNAV and CNAV-2 records (RINEX 4), and the CNAV URA values.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "astro/math/elementary.hpp"
#include "format/columns.hpp"
#include "rinex_nav/decoders.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_nav {

// The result has three outcomes that callers keep apart: an error refuses the whole record, an
// empty optional means the delay is not stated, and a number is the delay in seconds. Blank text
// counts as not stated, while text that does not read as a number is an error, so a damaged field
// cannot pass for a missing one.
std::expected<std::optional<double>, NavParseError> optional_cnav_delay(std::string_view text, const char* name,
                                                                        std::string_view token) {
    const std::string_view t = validate::trim_white_space(text);
    if (t.empty()) return std::optional<double>{};
    auto v = read_number(t);
    if (!v || !passes_presence_rule(*v)) return std::unexpected(NavParseError::bad_field(name, token));
    // The all-ones 13-bit "not available" code, -2^-23 s, as a D19.12 field
    // would state it.
    if (*v < -1.1920928e-07 && *v > -1.1920930e-07) {
        // The range test keeps the formatting cost away from ordinary delays; the printed form
        // then decides. Comparing twelve-digit text rather than the double accepts any spelling
        // that rounds to the same field, since -2^-23 is -1.1920928955078125e-07 and prints as
        // -1.192092895508e-07.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.12e", *v);
        if (std::strcmp(buf, "-1.192092895508e-07") == 0) return std::optional<double>{};
    }
    return v;
}

std::optional<double> cnav_ura_nominal_m(std::int8_t index) noexcept {
    const int n = index;
    if (n == 1) return 2.8;
    if (n == 3) return 5.7;
    if (n == 5) return 11.3;
    if (n >= -15 && n <= 6) return astro::math::pow(2.0, 1.0 + static_cast<double>(n) / 2.0);
    if (n >= 7 && n <= 14) return std::ldexp(1.0, n - 2);
    return std::nullopt;
}

// The bound starts at the nominal value of the NED0 index and grows linearly with time since top,
// with a quadratic part added after 93600 s (26 hours). With all three indices 0 and dt = 100000 s
// it is 2 + 100000/2^14 + 6400^2/2^28, about 8.256 m. An NED0 index without a nominal value gives
// no bound.
std::optional<double> cnav_ura_ned_m(const CnavParameters& cnav, const GnssWeekTow& t) noexcept {
    const auto u0 = cnav_ura_nominal_m(cnav.ura_ned0_index);
    if (!u0) return std::nullopt;
    // Both weeks become doubles before the subtraction, so a time in a week before top gives a
    // negative difference instead of an unsigned wrap.
    const double dt = (static_cast<double>(t.week) - static_cast<double>(cnav.top.week)) * 604800.0 +
                      (t.tow_s - cnav.top.tow_s);
    double ura = *u0 + std::ldexp(1.0, -(14 + cnav.ura_ned1_index)) * dt;
    if (dt > 93600.0) {
        const double late = dt - 93600.0;
        ura += std::ldexp(1.0, -(28 + cnav.ura_ned2_index)) * late * late;
    }
    return ura;
}

std::size_t cnav_layout_lines(NavMessage message) noexcept {
    return message == NavMessage::GpsCnav2 || message == NavMessage::QzssCnav2 ? 10 : 9;
}

// Fields are checked one after another and the first bad one refuses the record, so the order of
// the checks decides which field name the caller sees. Surplus lines do not refuse it; they come
// back as departures beside the record.
Decoded<BroadcastRecord> parse_cnav_block(Lines lines, GnssSystem system, std::uint8_t prn,
                                          std::string_view token, NavMessage message) {
    using std::unexpected;
    const bool cnav2 = message == NavMessage::GpsCnav2 || message == NavMessage::QzssCnav2;
    const std::size_t required_lines = cnav_layout_lines(message);
    if (lines.size() < required_lines) return unexpected(NavParseError::truncated(token));
    Departures departures;
    check_extra_lines(lines, required_lines, token, departures);

    auto epoch = parse_record_epoch(lines[0], 0, token, "toc epoch", true);
    if (!epoch) return unexpected(epoch.error());
    auto ws = epoch_week_tow(*epoch, TimeScale::Gpst, token);
    if (!ws) return unexpected(ws.error());

    BroadcastRecord r;
    r.satellite = GnssSatelliteId{system, prn};
    r.message = message;
    const std::string_view first = lines[0];
    // parse_f64 gives nothing for blank, unreadable and out-of-range text alike, so each of these
    // refuses the record under the coefficient's name.
    auto af0 = parse_f64(first, 23, 42);
    if (!af0) return unexpected(NavParseError::bad_field("af0", token));
    auto af1 = parse_f64(first, 42, 61);
    if (!af1) return unexpected(NavParseError::bad_field("af1", token));
    auto af2 = parse_f64(first, 61, 80);
    if (!af2) return unexpected(NavParseError::bad_field("af2", token));
    r.clock = ClockPolynomial{*af0, *af1, *af2, ws->sow};

    // The last line is index 8 for CNAV and 9 for CNAV-2, whose additional delay line sits at
    // index 8. Transmission time, wn_op and flags are therefore addressed through `last`, not by a
    // fixed number.
    const std::size_t last = required_lines - 1;
    std::array<std::array<std::optional<double>, 4>, 7> row;  // lines 1 to 7
    for (std::size_t k = 0; k < 7; ++k) row[k] = orbit_row(lines[k + 1]);
    const auto last_row = orbit_row(lines[last]);
    const auto at = [&](std::size_t line, std::size_t field) -> const std::optional<double>& {
        return row[line - 1][field - 1];
    };

    KeplerianElements& el = r.elements;
    struct Required {
        std::size_t line, field;
        const char* name;
        double* out;
    };
    // The table order is also the order in which missing values are reported. Positions left out
    // here, such as (1, 1), (3, 1) and (5, 2), are read further down into the CNAV parameters.
    const Required required[] = {
        {1, 2, "crs", &el.crs},      {1, 3, "deltaN0", &el.delta_n}, {1, 4, "m0", &el.m0},
        {2, 1, "cuc", &el.cuc},      {2, 2, "e", &el.e},             {2, 3, "cus", &el.cus},
        {2, 4, "sqrtA0", &el.sqrt_a}, {3, 2, "cic", &el.cic},        {3, 3, "omega0", &el.omega0},
        {3, 4, "cis", &el.cis},      {4, 1, "i0", &el.i0},           {4, 2, "crc", &el.crc},
        {4, 3, "omega", &el.omega},  {4, 4, "omegaDot", &el.omega_dot}, {5, 1, "idot", &el.idot},
    };
    for (const Required& q : required) {
        const auto& v = at(q.line, q.field);
        if (!v) return unexpected(NavParseError::bad_field(q.name, token));
        *q.out = *v;
    }
    // No separate toe is read from the orbit lines: the first line's epoch serves as both toe and
    // toc.
    el.toe_sow = ws->sow;

    auto toe = GnssWeekTow{ws->sow, ws->week, TimeScale::Gpst}.normalized();
    if (!std::isfinite(ws->sow) || !toe) return unexpected(NavParseError::bad_field("toe", token));
    auto toc = GnssWeekTow{ws->sow, ws->week, TimeScale::Gpst}.normalized();
    if (!toc) return unexpected(NavParseError::bad_field("toc", token));
    r.toe = *toe;
    r.toc = *toc;

    CnavParameters cnav;
    if (!last_row[1]) return unexpected(NavParseError::bad_field("wn_op", token));
    auto wn_op = finite_integral_u32(*last_row[1], "wn_op", token);
    if (!wn_op) return unexpected(wn_op.error());
    const auto& t_op = at(3, 1);
    if (!t_op || !std::isfinite(*t_op)) return unexpected(NavParseError::bad_field("top", token));
    auto top = GnssWeekTow{*t_op, *wn_op, TimeScale::Gpst}.normalized();
    if (!top) return unexpected(NavParseError::bad_field("top", token));
    cnav.top = *top;

    if (!at(6, 1)) return unexpected(NavParseError::bad_field("ura_ed", token));
    // The signed indices accept -16 to 15 and the two NED rate indices 0 to 7; a fraction such as
    // 2.5 is refused rather than rounded.
    auto ura_ed = finite_integral_i8(*at(6, 1), "ura_ed", token);
    if (!ura_ed) return unexpected(ura_ed.error());
    if (!at(5, 3)) return unexpected(NavParseError::bad_field("ura_ned0", token));
    auto ura_ned0 = finite_integral_i8(*at(5, 3), "ura_ned0", token);
    if (!ura_ned0) return unexpected(ura_ned0.error());
    if (!at(5, 4)) return unexpected(NavParseError::bad_field("ura_ned1", token));
    auto ura_ned1 = finite_integral_u8(*at(5, 4), "ura_ned1", 7, token);
    if (!ura_ned1) return unexpected(ura_ned1.error());
    if (!at(6, 4)) return unexpected(NavParseError::bad_field("ura_ned2", token));
    auto ura_ned2 = finite_integral_u8(*at(6, 4), "ura_ned2", 7, token);
    if (!ura_ned2) return unexpected(ura_ned2.error());
    cnav.ura_ed_index = *ura_ed;
    cnav.ura_ned0_index = *ura_ned0;
    cnav.ura_ned1_index = *ura_ned1;
    cnav.ura_ned2_index = *ura_ned2;

    if (!at(6, 2)) return unexpected(NavParseError::bad_field("health", token));
    // Health is a single bit in CNAV-2 and three bits in CNAV, hence the upper limits 1 and 7.
    auto health = finite_integral_u8(*at(6, 2), "health", cnav2 ? 1 : 7, token);
    if (!health) return unexpected(health.error());

    if (!last_row[0]) return unexpected(NavParseError::bad_field("t_tm", token));
    cnav.transmission_time_sow = *last_row[0];

    // The raw text is used instead of last_row[2], which would show unreadable flags as absent.
    // Blank flags stay empty, and malformed ones refuse the record.
    auto flags = optional_integral_u32(raw_orbit_field(lines[last], 2), token);
    if (!flags) return unexpected(flags.error());
    cnav.flags = *flags;

    BroadcastGroupDelays& gd = r.group_delays;
    struct Delay {
        std::size_t line, field;
        const char* name;
        std::optional<double>* out;
    };
    const Delay delays[] = {
        {6, 3, "tgd", &gd.gps_tgd_s},           {7, 1, "isc_l1ca", &gd.cnav_isc_l1ca_s},
        {7, 2, "isc_l2c", &gd.cnav_isc_l2c_s},  {7, 3, "isc_l5i5", &gd.cnav_isc_l5i5_s},
        {7, 4, "isc_l5q5", &gd.cnav_isc_l5q5_s}, {8, 1, "isc_l1cd", &gd.cnav_isc_l1cd_s},
        {8, 2, "isc_l1cp", &gd.cnav_isc_l1cp_s},
    };
    for (const Delay& q : delays) {
        if (q.line == 8 && !cnav2) break;
        auto v = optional_cnav_delay(raw_orbit_field(lines[q.line], q.field - 1), q.name, token);
        if (!v) return unexpected(v.error());
        *q.out = *v;
    }

    if (!at(1, 1)) return unexpected(NavParseError::bad_field("adot", token));
    cnav.adot_m_s = *at(1, 1);
    if (!at(5, 2)) return unexpected(NavParseError::bad_field("deltaN0Dot", token));
    cnav.delta_n0_dot_rad_s2 = *at(5, 2);

    // Index 15 or -16 leaves the accuracy empty without refusing the record; the index itself
    // remains in the CNAV parameters.
    r.sv_accuracy_m = cnav_ura_nominal_m(cnav.ura_ed_index);
    r.cnav = cnav;
    r.week = ws->week;
    r.sv_health = static_cast<double>(*health);
    return std::pair{std::move(r), std::move(departures)};
}

}  // namespace veldrian_core::rinex_nav
