/*
 * Turns decoded navigation entries and their file header into RINEX navigation text.
 * encode_nav_file() drives the work: header and entries keep their stored lines when decoding
 * those lines again still gives the held values, and otherwise synthesised_header() and
 * format_entry() build them anew. format_entry() picks a layout from the kind of entry and the
 * file version, and the record writers fill their rows with 19-column numbers through push_field()
 * and orbit_line(). A value that is not finite clears a flag handed up the call chain, and the
 * entry is then refused as a whole. encode_nav() wraps bare broadcast records in a new file and
 * takes the same path.
 */
#include "rinex_nav/write.hpp"

#include "astro/math/integer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::rinex_nav {

namespace {

// Must stay as wide as the text of push_d19_12(): one sign column, 14 characters of mantissa and 4
// of exponent. A different width would shift the fields after a missing value.
constexpr std::string_view kBlankField = "                   ";  // 19 spaces

// Text longer than the width is appended whole, not cut, so a caller with a hard column limit has
// to shorten it with truncate() first. The same holds for pad_left().
void pad_right(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

void pad_left(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

// At most `n` characters of UTF-8 text, never splitting a code point.
std::string_view truncate(std::string_view text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the top bits 10 and do not count as characters. The cut
        // therefore falls on the lead byte of character n + 1, after the last byte of character n.
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) continue;
        if (count == n) return text.substr(0, i);
        ++count;
    }
    return text;
}

// Zero-padded unsigned number of at least `width` digits (negative values keep their sign).
void push_int(std::string& out, std::int64_t value, int width, char fill) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
    const auto digits = static_cast<int>(r.ptr - buf);
    if (value < 0) out += '-';
    // The sign uses up one column of the width and stands before the fill: -5 at width 4 with '0'
    // gives "-005". A number wider than the width is written in full.
    for (int i = digits + (value < 0 ? 1 : 0); i < width; ++i) out += fill;
    out.append(buf, r.ptr);
}

using astro::math::floor_div;

using astro::math::floor_mod;

// Scientific form of |value| with `precision` fraction digits, exponent
// with sign and at least two digits: correctly rounded from the double.
std::string_view scientific(char* buf, std::size_t size, double magnitude, int precision) {
    // to_chars ignores the locale, so the decimal mark is a point whatever the process has set.
    // The view returned points into the caller's buffer and lives no longer than it.
    const auto r = std::to_chars(buf, buf + size, magnitude, std::chars_format::scientific, precision);
    return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

// Adds exactly one field whatever the value is, so later columns keep their place. The finite flag
// is only ever cleared here, not set, which lets one flag collect the outcome of a whole record. A
// missing value is a normal blank and leaves the flag alone.
void push_field(std::string& out, const std::optional<double>& v, bool& finite) {
    if (!v) {
        out += kBlankField;
        return;
    }
    if (!push_d19_12(out, *v)) {
        finite = false;
        out += kBlankField;
    }
}

std::string token_of(const GnssSatelliteId& id) { return id.token(); }

NavEpoch epoch_from_day_seconds(std::int64_t day_number, double second_of_day) {
    const auto date = astro::time::civil::civil_date_from_day_number(day_number);
    NavEpoch e;
    e.year = static_cast<std::int32_t>(date.year);
    e.month = static_cast<std::uint8_t>(date.month);
    e.day = static_cast<std::uint8_t>(date.day);
    const double hours = std::floor(second_of_day / 3600.0);
    const double rest = second_of_day - hours * 3600.0;
    const double minutes = std::floor(rest / 60.0);
    e.hour = static_cast<std::uint8_t>(hours);
    e.minute = static_cast<std::uint8_t>(minutes);
    e.second = rest - minutes * 60.0;
    return e;
}

NavEpoch glonass_epoch(const GlonassRecord& r) {
    const double t = r.epoch_utc_j2000_s;
    // The count starts at noon, and the added half day moves the day boundary to midnight. With t
    // = 0 this gives day 0 and 43200 s, which is 12:00 on day number 2451545. floor() rather than
    // a cast keeps earlier times right: t = -43201 gives day -1 and 86399 s.
    const double days = std::floor((t + 43200.0) / 86400.0);
    const double second_of_day = t + 43200.0 - 86400.0 * days;
    return epoch_from_day_seconds(static_cast<std::int64_t>(days) + 2451545, second_of_day);
}

// The frame epoch: 4 spaces, year and five two-digit fields.
std::string frame_epoch_text(const NavEpoch& e) {
    std::string out = "    ";
    push_int(out, e.year, 4, '0');
    // The fraction of the second is dropped here, because the frame epoch has room for whole
    // seconds only.
    for (std::int64_t v : {std::int64_t{e.month}, std::int64_t{e.day}, std::int64_t{e.hour},
                           std::int64_t{e.minute}, static_cast<std::int64_t>(std::floor(e.second))}) {
        out += ' ';
        push_int(out, v, 2, '0');
    }
    return out;
}

std::string marker_line(std::string_view kind, std::string_view satellite, std::string_view message) {
    std::string out = "> ";
    out += kind;
    out += ' ';
    out += satellite;
    out += ' ';
    out += message;
    return out;
}

// Chooses what goes into the fit interval column. The number read from the file is kept while it
// still means the decoded interval under the target version; otherwise the column is derived from
// the interval itself, so a changed interval or version does not leave a stale number behind.
std::optional<double> fit_interval_field(const BroadcastRecord& r, std::uint8_t major, std::uint8_t minor) {
    const auto& s = r.stated_fields.orbit7_field2;
    const auto& d = r.fit_interval_s;
    const auto hours = [&]() -> std::optional<double> {
        if (!d) return std::nullopt;
        return *d / 3600.0;
    };
    switch (r.satellite.system) {
        case GnssSystem::Gps: {
            // Before version 3.03 a GPS value of 0 or 1 is a flag for 4 or 6 hours; from there on
            // it is a number of hours. A stated 1 with an interval of 21600 s is thus repeated in
            // a 3.02 file, but becomes 6 in a 3.04 file, where 1 would mean 3600 s.
            const bool old = major == 3 && minor < 3;
            if (!s) return hours();
            // A negative number, or a zero where the column holds hours, says nothing about the
            // interval. The decoded interval replaces it if there is one, and the stated number is
            // kept otherwise.
            if (*s < 0.0 || (*s == 0.0 && !old)) return d ? hours() : s;
            const double expected = old && *s == 1.0 ? 21600.0 : old && *s == 0.0 ? 14400.0 : *s * 3600.0;
            if (d && *d == expected) return s;
            return hours();
        }
        case GnssSystem::Qzss: {
            if (s) {
                // For QZSS the column is a flag in all versions: 0 stands for 7200 s and other
                // values are checked against 14400 s. Without a usable stated flag, an interval of
                // exactly 7200 s gives 0 and any other interval gives 1.
                const double expected = *s == 0.0 ? 7200.0 : 14400.0;
                if (d && *d == expected) return s;
            }
            if (!d) return std::nullopt;
            return *d == 7200.0 ? 0.0 : 1.0;
        }
        default: return s;
    }
}

// Up to version 3 no marker line names the message, so this column has to lead a reader to the
// right Galileo message type. The stated number is kept if galileo_message() still derives the
// record's own type from it, and is replaced by a fixed number per type if not. From version 4 on
// a stated number is kept unchecked.
std::optional<double> galileo_sources_field(const BroadcastRecord& r, std::uint8_t major) {
    const auto& s = r.stated_fields.orbit5_field2;
    if (s) {
        if (major > 3) return s;
        const auto kind = galileo_message(*s, r.satellite.token());
        if (kind && kind->first == r.message) return s;
    }
    switch (r.message) {
        case NavMessage::GalileoInav: return 517.0;
        case NavMessage::GalileoFnav: return 258.0;
        default: return 0.0;
    }
}

// Writes the epoch line with the clock terms, seven orbit rows, one more row for the two CNAV-2
// messages, and a closing row with transmission time, week and flags. The marker line is added by
// the caller before this runs. On a false result the lines are still appended, and the caller must
// discard them.
bool write_cnav(std::vector<std::string>& lines, const BroadcastRecord& r, const CnavParameters& c) {
    bool finite = true;
    std::string first = epoch_prefix(false, 0, token_of(r.satellite), record_epoch(r));
    push_field(first, r.clock.af0, finite);
    push_field(first, r.clock.af1, finite);
    push_field(first, r.clock.af2, finite);
    lines.push_back(std::move(first));

    // t_op as it will read back: a value that rounds to a whole week moves on.
    double top_s = c.top.tow_s;
    std::uint32_t top_week = c.top.week;
    // Thirteen significant digits can round a time just below the week's end up to 604800:
    // 604799.99999999 prints as 6.048000000000e+05. The week would then disagree with the time
    // that is read back, so both are normalised together and the new time is checked again, for at
    // most three passes. A time that is not finite leaves the loop at once and is caught when its
    // row is written.
    for (int pass = 0; pass < 3; ++pass) {
        std::string text;
        if (!push_d19_12(text, top_s)) break;
        const auto read = read_number(trim_field(text));
        if (!read || !std::isfinite(*read) || (*read >= 0.0 && *read < 604800.0)) break;
        const auto n = GnssWeekTow{*read, top_week, c.top.system}.normalized();
        if (!n) break;
        top_s = n->tow_s;
        top_week = n->week;
    }

    const KeplerianElements& el = r.elements;
    const BroadcastGroupDelays& gd = r.group_delays;
    const bool cnav2 = r.message == NavMessage::GpsCnav2 || r.message == NavMessage::QzssCnav2;
    // Each inner list is one line of four columns, and the order is the file layout. The third row
    // takes the adjusted top_s, whose matching top_week goes into the closing row; the two must
    // come from the same pass of the loop above.
    const OrbitFields rows[] = {
        {c.adot_m_s, el.crs, el.delta_n, el.m0},
        {el.cuc, el.e, el.cus, el.sqrt_a},
        {top_s, el.cic, el.omega0, el.cis},
        {el.i0, el.crc, el.omega, el.omega_dot},
        {el.idot, c.delta_n0_dot_rad_s2, static_cast<double>(c.ura_ned0_index), static_cast<double>(c.ura_ned1_index)},
        {static_cast<double>(c.ura_ed_index), r.sv_health, gd.gps_tgd_s, static_cast<double>(c.ura_ned2_index)},
        {gd.cnav_isc_l1ca_s, gd.cnav_isc_l2c_s, gd.cnav_isc_l5i5_s, gd.cnav_isc_l5q5_s},
    };
    for (const OrbitFields& row : rows) {
        std::string l;
        finite &= orbit_line(l, "    ", row);
        lines.push_back(std::move(l));
    }
    if (cnav2) {
        std::string l;
        // The two L1C corrections exist only in this layout. The unused half of the line is still
        // written as blanks, which keeps its length equal to the other rows.
        finite &= orbit_line(l, "    ", {gd.cnav_isc_l1cd_s, gd.cnav_isc_l1cp_s, std::nullopt, std::nullopt});
        lines.push_back(std::move(l));
    }
    // Absent flags stay a blank column instead of becoming 0, so a reader can tell "not given"
    // from "no flag set".
    std::optional<double> flags;
    if (c.flags) flags = static_cast<double>(*c.flags);
    std::string last;
    finite &= orbit_line(last, "    ", {c.transmission_time_sow, static_cast<double>(top_week), flags, std::nullopt});
    lines.push_back(std::move(last));
    return finite;
}

// Shared by GLONASS and SBAS records, which both give position, velocity and acceleration per
// axis. The caller passes in the finished epoch prefix, and the three clock values complete that
// line. Row k then holds axis k, with last[k] in the fourth column.
bool write_state_vector(std::vector<std::string>& lines, std::string first, std::string_view indent,
                        const std::array<double, 3>& position_m, const std::array<double, 3>& velocity_m_s,
                        const std::array<double, 3>& acceleration_m_s2, const std::array<std::optional<double>, 3>& last,
                        const std::array<std::optional<double>, 3>& clock) {
    bool finite = true;
    for (const auto& v : clock) push_field(first, v, finite);
    lines.push_back(std::move(first));
    for (std::size_t k = 0; k < 3; ++k) {
        std::string l;
        finite &= orbit_line(l, indent,
                             {position_m[k] / 1000.0, velocity_m_s[k] / 1000.0, acceleration_m_s2[k] / 1000.0, last[k]});
        lines.push_back(std::move(l));
    }
    return finite;
}

std::expected<std::vector<std::string>, NavWriteError> refuse(const NavEntry& e, const char* reason) {
    return std::unexpected(NavWriteError{e.line, reason});
}

}  // namespace

std::string NavWriteError::display() const {
    return "navigation entry at line " + std::to_string(line) + " cannot be written: " + reason;
}

bool push_d19_12(std::string& text, double value) {
    // This test comes before anything is appended, so on false the text is unchanged and
    // push_field() can put a blank field in the same place.
    if (!std::isfinite(value)) return false;
    char buf[40];
    // Positive numbers get a blank in the sign column, so 1.5 becomes " 1.500000000000e+00".
    // Negative zero is not below 0.0 and is written without a sign.
    text += (value < 0.0) ? '-' : ' ';
    text += scientific(buf, sizeof buf, std::fabs(value), 12);
    return true;
}

// The header counterpart of push_d19_12(), with a free width and precision and no reserved sign
// column. The number is aligned right: 1.1176e-08 with precision 4 and width 12 gets two leading
// blanks. A body longer than the width is not cut.
std::string exp_field(int precision, int width, double value) {
    std::string body;
    if (value < 0.0) body += '-';
    if (!std::isfinite(value)) {
        body += std::isnan(value) ? "NaN" : "inf";
        body += "e+00";
    } else {
        char buf[400];
        body += scientific(buf, sizeof buf, std::fabs(value), precision);
    }
    std::string out;
    pad_left(out, body, static_cast<std::size_t>(width < 0 ? 0 : width));
    return out;
}

// Appends to out without clearing it. All four columns are written even when empty, so with
// two-digit exponents a row is the indent plus 76 characters.
bool orbit_line(std::string& out, std::string_view indent, const OrbitFields& fields) {
    bool finite = true;
    out.reserve(out.size() + indent.size() + 4 * 19);
    out += indent;
    for (const auto& f : fields) push_field(out, f, finite);
    return finite;
}

// Builds the start of an epoch line, up to the first clock value. The version 2 layout takes 22
// columns and uses v2_number, while the other takes 23 and uses the token; the argument that
// belongs to the other layout is ignored.
std::string epoch_prefix(bool v2_layout, std::uint8_t v2_number, std::string_view token, const NavEpoch& epoch) {
    std::string out;
    out.reserve(84);
    if (v2_layout) {
        push_int(out, v2_number, 2, ' ');
        out += ' ';
        // Two digits of the year are kept, so 2005 becomes "05". With number 7 and 9 March 2005,
        // 02:00, the prefix reads " 7 05  3  9  2  0  0.0": the year is filled with zeros, the
        // other fields with blanks.
        push_int(out, floor_mod(epoch.year, 100), 2, '0');
        for (std::int64_t v : {std::int64_t{epoch.month}, std::int64_t{epoch.day}, std::int64_t{epoch.hour},
                               std::int64_t{epoch.minute}}) {
            out += ' ';
            push_int(out, v, 2, ' ');
        }
        char buf[64];
        const int n = std::snprintf(buf, sizeof buf, "%5.1f", epoch.second);
        out.append(buf, static_cast<std::size_t>(n > 0 ? n : 0));
        return out;
    }
    pad_right(out, token, 3);
    out += ' ';
    push_int(out, epoch.year, 4, '0');
    // The seconds lose their fraction in this layout, whereas the version 2 branch keeps one
    // decimal.
    for (std::int64_t v : {std::int64_t{epoch.month}, std::int64_t{epoch.day}, std::int64_t{epoch.hour},
                           std::int64_t{epoch.minute}, static_cast<std::int64_t>(std::floor(epoch.second))}) {
        out += ' ';
        push_int(out, v, 2, '0');
    }
    return out;
}

NavEpoch record_epoch(const BroadcastRecord& record) {
    const double s = std::round(record.toc.tow_s);
    const auto whole = static_cast<std::int64_t>(s);
    // Julian day number of the first day of week 0: 1 January 2006 for BeiDou time and 6 January
    // 1980 for the other scales. The week has to be counted in the record's own scale, or the date
    // is off by years.
    const std::int64_t origin = record.toc.system == TimeScale::Bdt ? 2453737 : 2444245;
    // Floor division lets a time of week outside 0 to 604799 roll into the right day, including
    // the 604800 that rounding can produce. Week 2200 with 93600 s on the GPS count gives day
    // 2444245 + 15400 + 1 and 7200 s left, which is 7 March 2022, 02:00.
    const std::int64_t day = floor_div(whole, 86400) + 7 * static_cast<std::int64_t>(record.toc.week) + origin;
    return epoch_from_day_seconds(day, static_cast<double>(floor_mod(whole, 86400)));
}

// Writes the broadcast layout that versions 2, 3 and 4 share: the epoch line and seven orbit rows.
// The version affects the prefix, the indent and two columns whose meaning depends on it, the
// Galileo sources and the fit interval. A false result means that at least one value was not
// finite and the lines must not be used.
bool write_record(std::vector<std::string>& lines, const BroadcastRecord& r, std::uint8_t major, std::uint8_t minor,
                  bool v2_layout, std::uint8_t v2_number) {
    bool finite = true;
    std::string first = epoch_prefix(v2_layout, v2_number, token_of(r.satellite), record_epoch(r));
    push_field(first, r.clock.af0, finite);
    push_field(first, r.clock.af1, finite);
    push_field(first, r.clock.af2, finite);
    lines.push_back(std::move(first));

    const KeplerianElements& el = r.elements;
    const StatedNavFields& st = r.stated_fields;
    const BroadcastGroupDelays& gd = r.group_delays;
    std::optional<double> issue;
    if (r.issue) issue = static_cast<double>(r.issue->value);
    const bool galileo = r.satellite.system == GnssSystem::Galileo;
    const std::optional<double> field52 = galileo ? galileo_sources_field(r, major) : st.orbit5_field2;
    // The two delay columns depend on the system. These defaults serve systems other than Galileo
    // and BeiDou, where the second column repeats what the file stated; the branches below put a
    // pair of group delays there instead.
    std::optional<double> delay1 = gd.gps_tgd_s;
    std::optional<double> delay2 = st.orbit6_field4;
    if (galileo) {
        delay1 = gd.galileo_bgd_e5a_e1_s;
        delay2 = gd.galileo_bgd_e5b_e1_s;
    } else if (r.satellite.system == GnssSystem::BeiDou) {
        delay1 = gd.beidou_tgd1_s;
        delay2 = gd.beidou_tgd2_s;
    }
    const OrbitFields rows[] = {
        {issue, el.crs, el.delta_n, el.m0},
        {el.cuc, el.e, el.cus, el.sqrt_a},
        {el.toe_sow, el.cic, el.omega0, el.cis},
        {el.i0, el.crc, el.omega, el.omega_dot},
        {el.idot, field52, static_cast<double>(r.week), st.orbit5_field4},
        {r.sv_accuracy_m, r.sv_health, delay1, delay2},
        {st.transmission_time_sow, fit_interval_field(r, major, minor), st.orbit7_field3, st.orbit7_field4},
    };
    // The version 2 epoch prefix is one column shorter, so its orbit rows are indented one column
    // less to end in line with it.
    const std::string_view indent = v2_layout ? "   " : "    ";
    for (const OrbitFields& row : rows) {
        std::string l;
        finite &= orbit_line(l, indent, row);
        lines.push_back(std::move(l));
    }
    return finite;
}

// Decides whether a record may stand in a version 2 file of the given type, and how its satellite
// is written there. Other versions have no such limit and get the default columns. A combination
// that leaves the switch below without returning is an error at the entry's line.
std::expected<V2Columns, NavWriteError> v2_columns(const NavEntry& entry, std::uint8_t major, char file_type,
                                                   GnssSystem system) {
    if (major != 2) return V2Columns{};
    std::uint8_t prn = 0;
    if (const auto* r = std::get_if<BroadcastRecord>(&entry.item)) prn = r->satellite.prn;
    if (const auto* g = std::get_if<GlonassRecord>(&entry.item)) prn = g->satellite.prn;
    if (const auto* s = std::get_if<SbasRecord>(&entry.item)) prn = s->satellite.prn;
    switch (file_type) {
        case 'N':
            if (system == GnssSystem::Gps) return V2Columns{true, prn};
            if (system == GnssSystem::Qzss && prn >= 1 && prn <= 5) {
                // QZSS satellites 1 to 5 appear in a GPS type file under the numbers 93 to 97,
                // clear of the GPS range. Other QZSS numbers have no place there and are refused.
                return V2Columns{true, static_cast<std::uint8_t>(prn + 92)};
            }
            break;
        case 'J':
            // These files keep the satellite token, so the result is the same default as for
            // version 3, not a bare number.
            if (system == GnssSystem::Qzss) return V2Columns{};
            break;
        case 'L':
            if (system == GnssSystem::Galileo) return V2Columns{};
            break;
        case 'G':
            if (system == GnssSystem::Glonass) return V2Columns{true, prn};
            break;
        case 'H':
            if (system == GnssSystem::Sbas) return V2Columns{true, prn};
            break;
        default: break;
    }
    return std::unexpected(NavWriteError{entry.line, kWriteWrongV2System});
}

std::expected<std::vector<std::string>, NavWriteError> format_entry(const NavEntry& entry, std::uint8_t major,
                                                                    std::uint8_t minor, char file_type) {
    std::vector<std::string> lines;
    bool finite = true;
    // The case numbers follow the order of the alternatives in the item variant. Reordering them
    // there without changing this switch makes std::get throw.
    switch (entry.item.index()) {
        case 0: {
            const auto& r = std::get<BroadcastRecord>(entry.item);
            const bool cnav = is_cnav_family(r.message);
            if (major <= 3) {
                // The marker line that names the message type exists only from version 4 on, and
                // the CNAV rows differ from the broadcast ones, so an older file has no way to
                // hold such a record.
                if (cnav) return refuse(entry, kWriteCnavNeedsV4);
                auto columns = v2_columns(entry, major, file_type, r.satellite.system);
                if (!columns) return std::unexpected(columns.error());
                finite = write_record(lines, r, major, minor, columns->v2_layout, columns->v2_number);
                break;
            }
            // In version 4 the marker line has to state the message type, which an unclassified
            // record cannot supply. Older versions still accept the record.
            if (r.message == NavMessage::GalileoUnclassified) return refuse(entry, kWriteUnclassifiedGalileo);
            // This check must precede the write_cnav() call below, which dereferences the optional
            // parameters.
            if (cnav && !r.cnav) return refuse(entry, kWriteCnavWithoutParameters);
            lines.push_back(marker_line("EPH", r.satellite.token(), nav_message_token(r.message)));
            finite = cnav ? write_cnav(lines, r, *r.cnav) : write_record(lines, r, major, minor, false, 0);
            break;
        }
        case 1: {
            const auto& g = std::get<GlonassRecord>(entry.item);
            V2Columns columns;
            if (major == 2) {
                if (file_type != 'G') return refuse(entry, kWriteWrongV2System);
                columns = V2Columns{true, g.satellite.prn};
            }
            if (major >= 4) lines.push_back(marker_line("EPH", g.satellite.token(), "FDMA"));
            const NavEpoch epoch = glonass_epoch(g);
            // A negative channel may be stated as an unsigned byte: 249 stands for 249 - 256 = -7.
            // While that still equals the decoded channel, the stated 249 is written back; if the
            // channel was changed, the decoded number is written instead.
            const std::int32_t n = g.stated_freq_channel > 128 ? g.stated_freq_channel - 256 : g.stated_freq_channel;
            const double channel = n == g.freq_channel ? g.stated_freq_channel : g.freq_channel;
            const std::string_view indent = columns.v2_layout ? "   " : "    ";
            finite = write_state_vector(lines, epoch_prefix(columns.v2_layout, columns.v2_number, g.satellite.token(), epoch),
                                        indent, g.position_m, g.velocity_m_s, g.acceleration_m_s2,
                                        {g.sv_health, channel, g.age_days},
                                        {g.clock_bias_s, g.gamma_n, g.message_frame_time_s});
            // The fourth GLONASS row belongs to the layout from version 3.05 on; older readers
            // would take it for the start of the next record. Its result is combined with &= so
            // that an earlier failure is not lost.
            if (major >= 4 || (major == 3 && minor >= 5)) {
                std::string l;
                finite &= orbit_line(l, indent, {g.status_flags, g.l1_l2_group_delay_field_s, g.urai, g.health_flags});
                lines.push_back(std::move(l));
            }
            break;
        }
        case 2: {
            const auto& s = std::get<SbasRecord>(entry.item);
            V2Columns columns;
            if (major == 2) {
                if (file_type != 'H') return refuse(entry, kWriteWrongV2System);
                columns = V2Columns{true, s.satellite.prn};
            }
            if (major >= 4) lines.push_back(marker_line("EPH", s.satellite.token(), "SBAS"));
            const std::string_view indent = columns.v2_layout ? "   " : "    ";
            // The epoch comes ready-made with the record here, unlike GLONASS, where it is
            // computed from seconds.
            finite = write_state_vector(lines, epoch_prefix(columns.v2_layout, columns.v2_number, s.satellite.token(), s.epoch),
                                        indent, s.position_m, s.velocity_m_s, s.acceleration_m_s2,
                                        {s.sv_health, s.accuracy_code, s.iodn},
                                        {s.af0, s.af1, s.transmission_time_sow});
            break;
        }
        case 3: {
            if (major < 4) return refuse(entry, kWriteFrameNeedsV4);
            const auto& f = std::get<SystemTimeOffsetFrame>(entry.item);
            lines.push_back(marker_line("STO", f.satellite.token(), f.message_token));
            std::string l = frame_epoch_text(f.epoch);
            // Views of the stored strings, never of a value_or copy that dies
            // before the loop body runs.
            const auto text_or_empty = [](const std::optional<std::string>& s) {
                return s ? std::string_view(*s) : std::string_view();
            };
            // The three names take 19 columns each, a blank and 18 padded characters, just like
            // the numeric fields. An absent identifier leaves its columns blank and the next one
            // in place.
            for (const std::string_view t : {std::string_view(f.code), text_or_empty(f.sbas_id), text_or_empty(f.utc_id)}) {
                l += ' ';
                pad_right(l, t, 18);
            }
            lines.push_back(std::move(l));
            std::string values;
            finite = orbit_line(values, "    ", {f.transmission_time, f.a0, f.a1, f.a2});
            lines.push_back(std::move(values));
            break;
        }
        case 4: {
            if (major < 4) return refuse(entry, kWriteFrameNeedsV4);
            const auto& f = std::get<EarthOrientationFrame>(entry.item);
            lines.push_back(marker_line("EOP", f.satellite.token(), f.message_token));
            std::string l = frame_epoch_text(f.epoch);
            push_field(l, f.xp, finite);
            push_field(l, f.xp_rate, finite);
            push_field(l, f.xp_accel, finite);
            lines.push_back(std::move(l));
            // As many blanks as frame_epoch_text() has characters, which puts the y values exactly
            // under the x values of the line above.
            std::string y(23, ' ');
            push_field(y, f.yp, finite);
            push_field(y, f.yp_rate, finite);
            push_field(y, f.yp_accel, finite);
            lines.push_back(std::move(y));
            std::string t;
            finite &= orbit_line(t, "    ", {f.transmission_time, f.dut1, f.dut1_rate, f.dut1_accel});
            lines.push_back(std::move(t));
            break;
        }
        case 5: {
            if (major < 4) return refuse(entry, kWriteFrameNeedsV4);
            const auto& f = std::get<IonosphereFrame>(entry.item);
            lines.push_back(marker_line("ION", entry.satellite_token(), f.message_token));
            // The number of coefficients varies, and blank columns at the end of a line are
            // dropped rather than padded as in the other frames.
            const auto trim_end = [](std::string& s) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
            };
            std::string l = frame_epoch_text(f.epoch);
            for (std::size_t i = 0; i < 3; ++i) push_field(l, i < f.values.size() ? f.values[i] : std::nullopt, finite);
            trim_end(l);
            lines.push_back(std::move(l));
            // Three values share the epoch line and the rest go four to a row. With eight values
            // the epoch line takes 0 to 2, one row takes 3 to 6, and the last holds 7 followed by
            // three blank fields that are trimmed.
            for (std::size_t i = 3; i < f.values.size(); i += 4) {
                std::string row = "    ";
                for (std::size_t k = i; k < i + 4; ++k) {
                    push_field(row, k < f.values.size() ? f.values[k] : std::nullopt, finite);
                }
                trim_end(row);
                lines.push_back(std::move(row));
            }
            break;
        }
        default: return std::vector<std::string>(entry.lines);
    }
    // Checked once after the whole entry is built, so a caller receives either complete lines or
    // an error and never a record with blanks in place of bad numbers.
    if (!finite) return refuse(entry, kWriteNotFinite);
    return lines;
}

// Adds the alpha row before the beta row, without time mark or satellite. Absent coefficients add
// no row at all.
void rows_from_iono(std::vector<HeaderIonoRow>& rows, std::string_view alpha_label, std::string_view beta_label,
                    const std::optional<KlobucharAlphaBeta>& coefficients) {
    if (!coefficients) return;
    HeaderIonoRow alpha{std::string(alpha_label), {}, std::nullopt, std::nullopt};
    HeaderIonoRow beta{std::string(beta_label), {}, std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < 4; ++i) {
        alpha.values[i] = coefficients->alpha[i];
        beta.values[i] = coefficients->beta[i];
    }
    rows.push_back(std::move(alpha));
    rows.push_back(std::move(beta));
}

// Gives 48 characters whatever is missing, so a time mark written after it lands in a fixed
// column.
std::string format_iono_row(const std::array<std::optional<double>, 4>& values) {
    std::string out;
    for (const auto& v : values) out += v ? exp_field(4, 12, *v) : std::string(12, ' ');
    return out;
}

namespace {

std::string header_line(std::string_view content, std::string_view label) {
    std::string out;
    out.reserve(80);
    pad_right(out, truncate(content, 60), 60);
    out += label;
    return out;
}

std::string optional_number(const std::optional<double>& v) {
    return v ? error::display_f64(*v) : std::string{};
}

std::string optional_int(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string{}; }

// Tells whether the stored header text can be written out unchanged. It is read again and must
// yield the same header apart from the text itself; a field edited after reading makes the two
// differ, and the header is then rebuilt.
bool header_restates(const NavHeader& header) {
    if (header.text.empty()) return false;
    std::vector<std::string_view> lines;
    lines.reserve(header.text.size());
    for (const std::string& l : header.text) {
        std::string_view v = l;
        // The carriage return is removed only from the view used for reading; the stored text
        // keeps it.
        if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
        lines.push_back(v);
    }
    auto read = read_header_inner(lines, true);
    // The reader must also consume every stored line. Text left over after the header would
    // otherwise be written out as part of it.
    if (!read || read->body_start != lines.size()) return false;
    return read->header.without_text() == header.without_text();
}

// Builds a header from the fields alone, in a fixed order that begins with the version line and
// closes with the end label. Items that are absent produce no line.
std::vector<std::string> synthesised_header(const NavHeader& h) {
    std::vector<std::string> out;
    {
        std::string version = std::to_string(h.major) + ".";
        // The minor number needs two digits: version 3 with minor 4 is "3.04", not "3.4". It is
        // aligned right in 9 columns and then filled up to 20.
        push_int(version, h.minor, 2, '0');
        std::string type;
        if (h.major == 2 && h.file_type == 'N') {
            type = "N: GPS NAV DATA";
        } else if (h.major == 2 && h.file_type == 'G') {
            type = "G: GLONASS NAV DATA";
        } else if (h.major == 2 && h.file_type == 'H') {
            type = "H: GEO NAV MSG DATA";
        } else {
            type = std::string(1, h.file_type) + ": GNSS NAV DATA";
        }
        std::string content;
        std::string right;
        pad_left(right, version, 9);
        pad_right(content, right, 20);
        pad_right(content, type, 20);
        pad_right(content, h.satellite_system ? std::string(1, *h.satellite_system) : std::string{}, 20);
        out.push_back(header_line(content, "RINEX VERSION / TYPE"));
    }
    if (h.pgm_run_by_date) {
        std::string content;
        pad_right(content, truncate(h.pgm_run_by_date->program, 20), 20);
        pad_right(content, truncate(h.pgm_run_by_date->run_by, 20), 20);
        pad_right(content, truncate(h.pgm_run_by_date->date, 20), 20);
        out.push_back(header_line(content, "PGM / RUN BY / DATE"));
    }
    for (const std::string& c : h.comments) out.push_back(header_line(c, "COMMENT"));

    std::vector<HeaderIonoRow> rows;
    // The stored rows also hold time marks and satellite identifiers, which h.iono is not used to
    // supply. They are reused while they still decode to the same coefficients; after a change the
    // rows are rebuilt without those marks.
    if (!h.iono_rows.empty() && iono_from_rows(h.iono_rows) == h.iono) {
        rows = h.iono_rows;
    } else {
        rows_from_iono(rows, "GPSA", "GPSB", h.iono.gps);
        rows_from_iono(rows, "QZSA", "QZSB", h.iono.qzss);
        rows_from_iono(rows, "BDSA", "BDSB", h.iono.beidou);
        rows_from_iono(rows, "IRNA", "IRNB", h.iono.navic);
        if (h.iono.galileo) {
            HeaderIonoRow gal{"GAL", {}, std::nullopt, std::nullopt};
            for (std::size_t i = 0; i < 3; ++i) gal.values[i] = (*h.iono.galileo)[i];
            // Galileo has three coefficients, and the flags fill the fourth column of its single
            // row.
            gal.values[3] = h.iono.galileo_flags;
            rows.push_back(std::move(gal));
        }
    }
    for (const HeaderIonoRow& row : rows) {
        if (h.major == 2 && (row.kind == "GPSA" || row.kind == "GPSB")) {
            out.push_back(header_line("  " + format_iono_row(row.values), row.kind == "GPSA" ? "ION ALPHA" : "ION BETA"));
            continue;
        }
        std::string content;
        pad_right(content, row.kind, 4);
        content += ' ';
        content += format_iono_row(row.values);
        // If only one of the two marks is present the other is written as blanks, so that the
        // satellite identifier keeps its column.
        if (row.time_mark || row.sv_id) {
            content += ' ';
            content += row.time_mark ? *row.time_mark : ' ';
            content += ' ';
            pad_right(content, row.sv_id.value_or(""), 3);
        }
        out.push_back(header_line(content, "IONOSPHERIC CORR"));
    }

    for (const TimeSystemCorrection& c : h.time_corrections) {
        std::string content;
        // Version 2 has its own line for the GPS to UTC correction, with wider numbers and neither
        // source nor UTC identifier. Both forms come to 59 columns when the values fit, inside the
        // 60 before the label.
        if (h.major == 2 && c.kind == "GPUT") {
            content = "   ";
            content += exp_field(12, 19, c.a0);
            content += c.a1 ? exp_field(12, 19, *c.a1) : std::string(19, ' ');
            pad_left(content, optional_number(c.t), 9);
            pad_left(content, optional_number(c.w), 9);
            out.push_back(header_line(content, "DELTA-UTC: A0,A1,T,W"));
            continue;
        }
        pad_right(content, c.kind, 4);
        content += ' ';
        content += exp_field(10, 17, c.a0);
        content += c.a1 ? exp_field(9, 16, *c.a1) : std::string(16, ' ');
        pad_left(content, optional_number(c.t), 7);
        pad_left(content, optional_number(c.w), 5);
        content += ' ';
        pad_right(content, c.source.value_or(""), 5);
        content += ' ';
        pad_right(content, c.utc_id.value_or(""), 2);
        out.push_back(header_line(content, "TIME SYSTEM CORR"));
    }

    if (h.leap_seconds) {
        const ObsLeapSeconds& l = *h.leap_seconds;
        std::string content;
        pad_left(content, std::to_string(l.current), 6);
        // An unknown number becomes an empty string padded to 6 blanks, so the ones after it stay
        // in their columns.
        pad_left(content, optional_int(l.delta_future), 6);
        pad_left(content, optional_int(l.week), 6);
        pad_left(content, optional_int(l.day), 6);
        pad_right(content, l.time_system.value_or(""), 3);
        out.push_back(header_line(content, "LEAP SECONDS"));
    }
    // Unrecognised header lines are already complete, label included, so they bypass
    // header_line(). They must precede the end label, because a reader stops there.
    for (const std::string& l : h.other_lines) out.push_back(l);
    out.push_back(header_line("", "END OF HEADER"));
    return out;
}

// Whether the stored lines of a decoded entry still read back as its value.
bool entry_restates(const NavEntry& e, const NavHeader& h) {
    // An entry without stored lines has nothing to repeat and has to be formatted.
    if (e.lines.empty()) return false;
    // Lines taken from an older file lack the marker that version 4 requires, even if their values
    // are unchanged.
    if (h.major >= 4 && !std::string_view(e.lines.front()).starts_with("> ")) return false;
    std::vector<std::string_view> lines;
    lines.reserve(e.lines.size());
    for (const std::string& l : e.lines) {
        std::string_view v = l;
        if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
        lines.push_back(v);
    }
    // Decoding uses the header being written, not the one the lines came from, so a change of
    // version or file type is noticed when it alters the decoded value.
    const NavEntry again = decode_block(lines, h.major, h.minor, h.file_type);
    if (!(again.item == e.item)) return false;
    // A block decoded alone knows no line of its file, where the file's read
    // names the line of a field that reads as no number.
    const auto same_but_line = [](NavParseError a, NavParseError b) {
        a.line = 0;
        b.line = 0;
        return a == b;
    };
    // Every departure found now must already be recorded on the entry. The reverse is not
    // required: recorded departures that do not turn up again are accepted.
    for (const NavParseError& d : again.departures) {
        bool known = false;
        for (const NavParseError& k : e.departures) {
            if (k == d || (d.line == 0 && same_but_line(k, d))) {
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> header_lines(const NavHeader& header) {
    if (header_restates(header)) return header.text;
    return synthesised_header(header);
}

// Gives either the whole file or the error of the first entry that cannot be written; text
// gathered up to that point is dropped.
std::expected<std::string, NavWriteError> encode_nav_file(const NavFile& file) {
    const NavHeader& h = file.header;
    const std::string_view end = file.crlf ? "\r\n" : "\n";
    std::string out;
    bool any = false;
    const auto append = [&](std::string_view line) {
        // The line end goes in front of each line but the first. The last line is therefore left
        // open, and final_newline alone decides how the file closes.
        if (any) out += end;
        out += line;
        any = true;
    };
    for (const std::string& l : header_lines(h)) append(l);
    std::size_t entry = 0;
    for (const NavEntry& e : file.entries) {
        interrupt::poll_at_line(entry++);
        const bool other = std::holds_alternative<OtherBlock>(e.item);
        // Blocks of other kinds are copied without being decoded again. One without lines falls
        // through to format_entry(), which returns its empty list, and nothing is written for it.
        if ((other && !e.lines.empty()) || entry_restates(e, h)) {
            for (const std::string& l : e.lines) append(l);
            continue;
        }
        auto lines = format_entry(e, h.major, h.minor, h.file_type);
        if (!lines) return std::unexpected(lines.error());
        for (const std::string& l : *lines) append(l);
    }
    if (any && file.final_newline) out += end;
    return out;
}

std::expected<std::string, NavWriteError> encode_nav(std::vector<BroadcastRecord> records) {
    NavFile file;
    NavHeader& h = file.header;
    bool cnav = false;
    for (const BroadcastRecord& r : records) cnav = cnav || is_cnav_family(r.message);
    // A single CNAV record lifts the whole file to version 4.02, because format_entry() refuses
    // such records below version 4. The other records then get marker lines too, and an
    // unclassified Galileo record, acceptable in 3.04, makes the call fail.
    h.major = cnav ? 4 : 3;
    h.minor = cnav ? 2 : 4;
    h.file_type = 'N';
    h.satellite_system = 'M';
    h.pgm_run_by_date = PgmRunByDate{"veldrian", "", ""};
    std::vector<NavItem> items;
    items.reserve(records.size());
    // The records were taken by value and are moved from here on, so the scan for CNAV messages
    // has to be finished before this loop.
    for (BroadcastRecord& r : records) items.emplace_back(std::move(r));
    file.entries = entries_from_items(std::move(items));
    file.crlf = false;
    file.final_newline = true;
    return encode_nav_file(file);
}

}  // namespace veldrian_core::rinex_nav
