// The optional-field readers and the eight sentence readers.
#include <cmath>

#include "nmea/sentence.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::nmea::sentence {

namespace {

using fields::trim_ascii;
using format::Warning;
using format::WarningKind;

// Assigns the value of `expr` to `target`, or returns its error as the
// sentence's refusal.
#define NMEA_TRY(target, expr)                                            \
    do {                                                                  \
        auto nmea_try_result = (expr);                                    \
        if (!nmea_try_result) {                                           \
            return std::unexpected(NmeaError(std::move(nmea_try_result.error()))); \
        }                                                                 \
        (target) = std::move(*nmea_try_result);                           \
    } while (false)

// An index past the end reads as an empty field, so a sentence cut short gives the same result as
// one whose trailing fields are left blank. The readers below can therefore address fixed
// positions without a length check of their own.
std::string_view at(FieldList fields, std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); }

void push_warning(Diagnostics& diagnostics, WarningKind kind) { diagnostics.push_warning(Warning{{}, kind}); }

std::unexpected<FieldError> out_of_range(const char* label, double min, double max) {
    return std::unexpected(FieldError::out_of_range(label, min, max, true));
}

// An integer field that must lie in [min, max] when present.
template <typename T>
OptField<T> opt_int_in(std::string_view field, const char* label, T min, T max) {
    const std::string_view t = trim_ascii(field);
    // Absent is a successful result holding an empty optional, which callers must keep apart from
    // an error. Text that is present but malformed is refused below, never turned into absent.
    if (t.empty()) return std::nullopt;
    auto v = validate::strict_int<T>(t, label);
    if (!v) return std::unexpected(std::move(v.error()));
    // Both ends are allowed: with bounds 0 and 359, "359" passes and "360" is refused. The bounds
    // become double because out_of_range takes one numeric form for every integer type.
    if (*v < min || *v > max) return out_of_range(label, static_cast<double>(min), static_cast<double>(max));
    return *v;
}

OptField<NmeaTime> opt_time(std::string_view field) {
    // The blank test has to come before the parse, so that an empty time is absent and not a parse
    // error.
    if (trim_ascii(field).empty()) return std::nullopt;
    auto t = NmeaTime::parse(field);
    if (!t) return std::unexpected(std::move(t.error()));
    return *t;
}

// A coordinate from its value and hemisphere fields: both empty is absent,
// one empty refuses the pair.
OptField<NmeaCoordinate> opt_coordinate(std::string_view value, std::string_view hemisphere, bool is_latitude) {
    const bool has_value = !trim_ascii(value).empty();
    const bool has_hemisphere = !trim_ascii(hemisphere).empty();
    if (!has_value && !has_hemisphere) return std::nullopt;
    // Exactly one half is present here. The error names the pair and not the half, so "4807.038"
    // without a hemisphere and "N" without a value both report a missing "latitude pair".
    if (has_value != has_hemisphere) {
        return std::unexpected(FieldError::missing(is_latitude ? "latitude pair" : "longitude pair"));
    }
    auto c = NmeaCoordinate::parse(value, hemisphere, is_latitude);
    if (!c) return std::unexpected(std::move(c.error()));
    return *c;
}

OptField<RmcStatus> opt_status(std::string_view field) {
    auto c = parse_opt_char(field, "rmc status");
    if (!c) return std::unexpected(std::move(c.error()));
    // Three outcomes are nested in `c`: `!c` is a refusal, `!*c` an absent field, and `**c` the
    // character itself. The letter is not checked against a list, so RmcStatus may hold any single
    // character.
    if (!*c) return std::nullopt;
    return RmcStatus{**c};
}

// A VTG value with its unit letter: an empty value is absent whatever the
// unit says.
OptField<double> opt_vtg_pair(std::string_view value, std::string_view unit, char letter, const char* label) {
    // Only the value decides absence here, unlike parse_opt_unit_f64, which refuses a unit that
    // stands without its value.
    if (trim_ascii(value).empty()) return std::nullopt;
    const std::string_view u = trim_ascii(unit);
    // The match is case-sensitive and a blank unit fails it too: "54.7" with "T" passes for letter
    // 'T', with "t" or "" it is refused. A letter has no numeric range, so the error carries the
    // bounds 0 and 0.
    if (u.size() != 1 || u[0] != letter) return out_of_range("unit", 0.0, 0.0);
    return parse_opt_f64(value, label);
}

// A satellite number resolved under `system`; an unresolved number is kept
// with a "degraded" warning.
std::expected<NmeaSatNumber, FieldError> sat_number(std::string_view field, std::optional<GnssSystem> system,
                                                    Diagnostics& diagnostics) {
    // This reader has no absent result, so callers test for a blank field first and skip the call.
    auto n = validate::strict_int<std::uint16_t>(trim_ascii(field), "satellite number");
    if (!n) return std::unexpected(std::move(n.error()));
    // The number as sent is stored beside its resolution, so a caller can still see it when
    // `satellite` is empty.
    NmeaSatNumber out{*n, fields::resolve_sat_number(system, *n)};
    if (!out.satellite) push_warning(diagnostics, WarningKind::Degraded);
    return out;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Precondition: is_hex_digit(c) holds. The last return takes whatever is left as a lowercase
// letter, so other characters would give a meaningless number. 'B' and 'b' both give 11.
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return static_cast<unsigned>(c - 'a' + 10);
}

// The highest signal id each system defines (NavIC defines 1 and 3 only).
bool signal_known(GnssSystem system, unsigned id) {
    // Id 0 is unknown for every system. The return after the switch covers an enum value outside
    // the listed ones.
    switch (system) {
        case GnssSystem::Gps: return id >= 1 && id <= 8;
        case GnssSystem::Glonass: return id >= 1 && id <= 4;
        case GnssSystem::Galileo: return id >= 1 && id <= 7;
        case GnssSystem::BeiDou: return id >= 1 && id <= 9;
        case GnssSystem::Qzss: return id >= 1 && id <= 8;
        case GnssSystem::Navic: return id == 1 || id == 3;
        case GnssSystem::Sbas: return id >= 1 && id <= 8;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------------ optional-field readers

OptField<double> parse_opt_f64(std::string_view field, const char* label) {
    // Only the number's form is checked here. Readers that need a range or a unit have to add that
    // test themselves.
    const std::string_view t = trim_ascii(field);
    if (t.empty()) return std::nullopt;
    auto v = validate::strict_f64(t, label);
    if (!v) return std::unexpected(std::move(v.error()));
    return *v;
}

OptField<char> parse_opt_char(std::string_view field, const char* label) {
    const std::string_view t = trim_ascii(field);
    if (t.empty()) return std::nullopt;
    // The length is taken after trimming, so " A " gives 'A' while "AB" is refused. The
    // integer-parse error kind is reused for this, with the offending text attached.
    if (t.size() != 1) return std::unexpected(FieldError::int_parse(label, t));
    return t[0];
}

OptField<NmeaDate> parse_opt_date_rmc(std::string_view field) {
    if (trim_ascii(field).empty()) return std::nullopt;
    auto d = NmeaDate::parse_rmc(field);
    if (!d) return std::unexpected(std::move(d.error()));
    return *d;
}

// Zone hours can be negative, hence the signed type; -13 and 13 themselves pass.
OptField<std::int8_t> parse_opt_i8_range(std::string_view field) {
    return opt_int_in<std::int8_t>(field, "zone hours", -13, 13);
}

// The lower bound is fixed at 0 and `max` is inclusive: with 59, "59" passes and "60" is refused.
OptField<std::uint8_t> parse_opt_u8_range(std::string_view field, const char* label, std::uint8_t max) {
    return opt_int_in<std::uint8_t>(field, label, 0, max);
}

OptField<std::uint16_t> parse_opt_u16_range(std::string_view field) {
    return opt_int_in<std::uint16_t>(field, "differential station id", 0, 9999);
}

// Value and unit must agree: both blank is absent, a unit alone is refused as missing, and a value
// needs exactly "M". The unit is tested before the number is parsed, so when both are bad the unit
// error is the one returned.
OptField<double> parse_opt_unit_f64(std::string_view value_field, std::string_view unit_field, const char* label) {
    const std::string_view value = trim_ascii(value_field);
    const std::string_view unit = trim_ascii(unit_field);
    if (value.empty()) {
        if (unit.empty()) return std::nullopt;
        return std::unexpected(FieldError::missing(label));
    }
    if (unit != "M") return out_of_range("unit", 0.0, 0.0);
    return parse_opt_f64(value, label);
}

// An id that cannot be matched to a signal is kept with a "degraded" warning; only text that is no
// number at all is refused. `system` may be empty, and then any id present draws the warning.
OptField<NmeaSignalId> parse_opt_signal_id(std::string_view field, std::optional<GnssSystem> system,
                                           Diagnostics& diagnostics) {
    constexpr const char* kLabel = "signal id";
    const std::string_view t = trim_ascii(field);
    if (t.empty()) return std::nullopt;
    unsigned id = 0;
    // One character is read as hex, anything longer as decimal: "B" and "11" both give 11, and
    // "10" gives ten, not sixteen.
    if (t.size() == 1) {
        if (!is_hex_digit(t[0])) return std::unexpected(FieldError::int_parse(kLabel, t));
        id = hex_value(t[0]);
    } else {
        auto v = validate::strict_int<std::uint8_t>(t, kLabel);
        if (!v) return std::unexpected(std::move(v.error()));
        id = *v;
    }
    if (id > 15 || !system || !signal_known(*system, id)) push_warning(diagnostics, WarningKind::Degraded);
    return NmeaSignalId{system, static_cast<std::uint8_t>(id)};
}

// ------------------------------------------------------------------ sentence readers

std::expected<Gga, NmeaError> parse_gga(FieldList f) {
    // Fields are read in sentence order and the first refusal ends the read, so no partly filled
    // record is returned. Values and their units sit in neighbouring fields, such as 8 and 9 for
    // the altitude.
    Gga g;
    NMEA_TRY(g.time, opt_time(at(f, 0)));
    NMEA_TRY(g.latitude, opt_coordinate(at(f, 1), at(f, 2), true));
    NMEA_TRY(g.longitude, opt_coordinate(at(f, 3), at(f, 4), false));
    // GgaQuality::parse yields a plain quality and has no absent result, so a blank field must
    // bypass it and leave `quality` unset.
    if (!trim_ascii(at(f, 5)).empty()) NMEA_TRY(g.quality, GgaQuality::parse(at(f, 5)));
    NMEA_TRY(g.satellites_used, parse_opt_u8_range(at(f, 6), "satellites used", 99));
    NMEA_TRY(g.hdop, parse_opt_f64(at(f, 7), "hdop"));
    NMEA_TRY(g.altitude_msl_m, parse_opt_unit_f64(at(f, 8), at(f, 9), "altitude msl"));
    NMEA_TRY(g.geoid_separation_m, parse_opt_unit_f64(at(f, 10), at(f, 11), "geoid separation"));
    NMEA_TRY(g.differential_age_s, parse_opt_f64(at(f, 12), "differential age"));
    NMEA_TRY(g.differential_station_id, parse_opt_u16_range(at(f, 13)));
    return g;
}

std::expected<Rmc, NmeaError> parse_rmc(FieldList f) {
    Rmc r;
    // The magnetic variation comes first: its direction decides its sign.
    if (!trim_ascii(at(f, 9)).empty()) {
        double variation = 0.0;
        // The variation is read into a local first and reaches the record only once a direction is
        // known. For "3.1" with "W" the record holds -3.1.
        NMEA_TRY(variation, validate::strict_f64(trim_ascii(at(f, 9)), "magnetic variation"));
        const std::string_view direction = trim_ascii(at(f, 10));
        if (direction == "E") {
            r.magnetic_variation_deg = variation;
        } else if (direction == "W") {
            r.magnetic_variation_deg = -variation;
        } else {
            // A blank direction also ends here, since a value without a direction has no sign. A
            // direction without a value never gets this far: the outer test skips field 10
            // altogether.
            return std::unexpected(NmeaError(FieldError::out_of_range("direction", 0.0, 0.0, true)));
        }
    }
    // From here on fields follow sentence order. When several are bad, a refused variation is
    // reported ahead of a refused time.
    NMEA_TRY(r.time, opt_time(at(f, 0)));
    NMEA_TRY(r.status, opt_status(at(f, 1)));
    NMEA_TRY(r.latitude, opt_coordinate(at(f, 2), at(f, 3), true));
    NMEA_TRY(r.longitude, opt_coordinate(at(f, 4), at(f, 5), false));
    NMEA_TRY(r.speed_over_ground_knots, parse_opt_f64(at(f, 6), "speed over ground"));
    NMEA_TRY(r.course_over_ground_deg, parse_opt_f64(at(f, 7), "course over ground"));
    NMEA_TRY(r.date, parse_opt_date_rmc(at(f, 8)));
    NMEA_TRY(r.faa_mode, parse_opt_char(at(f, 11), "faa mode"));
    NMEA_TRY(r.navigation_status, parse_opt_char(at(f, 12), "navigation status"));
    return r;
}

std::expected<Gsa, NmeaError> parse_gsa(const NmeaTalker& talker, FieldList f, Diagnostics& diagnostics) {
    Gsa g;
    // The system id is the last field but is read first, because every satellite number below is
    // resolved under the system it selects. A sentence without field 17 falls back to the talker.
    NMEA_TRY(g.system_id, opt_int_in<std::uint8_t>(at(f, 17), "system id", 0, 9));
    if (g.system_id) {
        static constexpr GnssSystem kSystems[] = {GnssSystem::Gps,    GnssSystem::Glonass, GnssSystem::Galileo,
                                                  GnssSystem::BeiDou, GnssSystem::Qzss,    GnssSystem::Navic};
        // Ids count from 1 and the table from 0, so id 3 picks kSystems[2], Galileo. Ids 0 and 7
        // to 9 pass the range check but name no system here: `system` stays empty, a warning is
        // added, and the talker is not consulted.
        if (*g.system_id >= 1 && *g.system_id <= 6) {
            g.system = kSystems[*g.system_id - 1];
        } else {
            push_warning(diagnostics, WarningKind::Degraded);
        }
    } else {
        g.system = talker.single_system();
    }
    // Fields 2 to 13 are twelve satellite slots. Blank slots are skipped, not stored, so an index
    // in `satellites` need not match the slot it came from. Warnings pushed along the way stay in
    // `diagnostics` even if a later field refuses the sentence.
    for (std::size_t i = 2; i <= 13; ++i) {
        if (trim_ascii(at(f, i)).empty()) continue;
        NmeaSatNumber n;
        NMEA_TRY(n, sat_number(at(f, i), g.system, diagnostics));
        g.satellites.push_back(n);
    }
    std::optional<char> selection;
    NMEA_TRY(selection, parse_opt_char(at(f, 0), "gsa selection"));
    if (selection) g.selection = GsaSelection{*selection};
    std::optional<std::uint8_t> fix_mode;
    // The bounds span the whole type, so any number that fits in a byte is accepted and stored as
    // the mode.
    NMEA_TRY(fix_mode, opt_int_in<std::uint8_t>(at(f, 1), "gsa fix mode", 0, 255));
    if (fix_mode) g.fix_mode = GsaFixMode{*fix_mode};
    NMEA_TRY(g.pdop, parse_opt_f64(at(f, 14), "pdop"));
    NMEA_TRY(g.hdop, parse_opt_f64(at(f, 15), "hdop"));
    NMEA_TRY(g.vdop, parse_opt_f64(at(f, 16), "vdop"));
    return g;
}

std::expected<Gsv, NmeaError> parse_gsv(const NmeaTalker& talker, FieldList f, Diagnostics& diagnostics) {
    Gsv g;
    std::optional<std::uint8_t> total;
    // The total is read first because it is the upper bound of the message number: with a total of
    // 3, number 4 is refused. Both are mandatory, so unlike other fields a blank one is an error.
    NMEA_TRY(total, opt_int_in<std::uint8_t>(at(f, 0), "gsv total", 1, 15));
    if (!total) return std::unexpected(NmeaError(FieldError::missing("gsv total")));
    g.total_messages = *total;
    std::optional<std::uint8_t> number;
    NMEA_TRY(number, opt_int_in<std::uint8_t>(at(f, 1), "gsv message number", 1, *total));
    if (!number) return std::unexpected(NmeaError(FieldError::missing("gsv message number")));
    g.message_number = *number;
    NMEA_TRY(g.satellites_in_view, opt_int_in<std::uint16_t>(at(f, 2), "satellites in view", 0, 999));

    const std::optional<GnssSystem> system = talker.single_system();
    // `rest` counts the fields after the three header fields, which should form blocks of four:
    // number, elevation, azimuth, cn0. The guard keeps the unsigned subtraction from wrapping on a
    // short list.
    std::size_t rest = f.size() > 3 ? f.size() - 3 : 0;
    switch (rest % 4) {
        case 0: break;
        case 1:
            // One field left over is the signal id. With 20 fields, `rest` is 17, the last field
            // is taken as the id, and `rest` drops to 16, leaving four whole blocks. Without the
            // decrement the loop would read the id as a fifth satellite.
            NMEA_TRY(g.signal_id, parse_opt_signal_id(f[f.size() - 1], system, diagnostics));
            --rest;
            break;
        // Two or three fields left over fit neither layout. The sentence is kept with a warning,
        // and the loop still reads the incomplete last block.
        default: push_warning(diagnostics, WarningKind::Mismatch); break;
    }
    g.satellites.reserve((rest + 3) / 4);
    // With `rest` at 6 the blocks start at 3 and 7; the second has a number and an elevation, and
    // its azimuth and cn0 read as absent. The reserve above rounds up for the same reason: (6 + 3)
    // / 4 is 2.
    for (std::size_t b = 3; b < 3 + rest; b += 4) {
        GsvSatellite s;
        // A block with a blank number is still appended, so its other readings are kept and
        // `satellites` has one entry per block.
        if (!trim_ascii(at(f, b)).empty()) {
            NmeaSatNumber n;
            NMEA_TRY(n, sat_number(at(f, b), system, diagnostics));
            s.satellite = n;
        }
        // Fields past `rest` belong to no block, even when the list holds them.
        auto block = [&](std::size_t k) { return b + k < 3 + rest ? f[b + k] : std::string_view(); };
        NMEA_TRY(s.elevation_deg, opt_int_in<std::int16_t>(block(1), "elevation", -90, 90));
        NMEA_TRY(s.azimuth_deg, opt_int_in<std::uint16_t>(block(2), "azimuth", 0, 359));
        NMEA_TRY(s.cn0_dbhz, opt_int_in<std::uint8_t>(block(3), "cn0", 0, 99));
        g.satellites.push_back(s);
    }
    return g;
}

// All eight fields are independent: each may be blank without affecting the others, and the error
// figures are parsed as numbers with no range check here.
std::expected<Gst, NmeaError> parse_gst(FieldList f) {
    Gst g;
    NMEA_TRY(g.time, opt_time(at(f, 0)));
    NMEA_TRY(g.range_residual_rms, parse_opt_f64(at(f, 1), "range residual rms"));
    NMEA_TRY(g.semi_major_error, parse_opt_f64(at(f, 2), "semi major error"));
    NMEA_TRY(g.semi_minor_error, parse_opt_f64(at(f, 3), "semi minor error"));
    NMEA_TRY(g.error_orientation, parse_opt_f64(at(f, 4), "error orientation"));
    NMEA_TRY(g.latitude_sigma, parse_opt_f64(at(f, 5), "latitude sigma"));
    NMEA_TRY(g.longitude_sigma, parse_opt_f64(at(f, 6), "longitude sigma"));
    NMEA_TRY(g.altitude_sigma, parse_opt_f64(at(f, 7), "altitude sigma"));
    return g;
}

// Four value and unit pairs, each with its own fixed letter. The letter guards against shifted
// fields: a knots value followed by "K" is refused, not stored under the wrong unit.
std::expected<Vtg, NmeaError> parse_vtg(FieldList f) {
    Vtg v;
    NMEA_TRY(v.course_true_deg, opt_vtg_pair(at(f, 0), at(f, 1), 'T', "course true"));
    NMEA_TRY(v.course_magnetic_deg, opt_vtg_pair(at(f, 2), at(f, 3), 'M', "course magnetic"));
    NMEA_TRY(v.speed_knots, opt_vtg_pair(at(f, 4), at(f, 5), 'N', "speed knots"));
    NMEA_TRY(v.speed_kmh, opt_vtg_pair(at(f, 6), at(f, 7), 'K', "speed kmh"));
    NMEA_TRY(v.faa_mode, parse_opt_char(at(f, 8), "faa mode"));
    return v;
}

// The position comes before the time here, so the indexes differ from those in parse_gga and
// parse_rmc although the same helpers read the fields.
std::expected<Gll, NmeaError> parse_gll(FieldList f) {
    Gll g;
    NMEA_TRY(g.latitude, opt_coordinate(at(f, 0), at(f, 1), true));
    NMEA_TRY(g.longitude, opt_coordinate(at(f, 2), at(f, 3), false));
    NMEA_TRY(g.time, opt_time(at(f, 4)));
    NMEA_TRY(g.status, opt_status(at(f, 5)));
    NMEA_TRY(g.faa_mode, parse_opt_char(at(f, 6), "faa mode"));
    return g;
}

std::expected<Zda, NmeaError> parse_zda(FieldList f) {
    Zda z;
    std::optional<std::uint8_t> day;
    std::optional<std::uint8_t> month;
    std::optional<std::uint16_t> year;
    NMEA_TRY(day, opt_int_in<std::uint8_t>(at(f, 1), "zda day", 1, 31));
    NMEA_TRY(month, opt_int_in<std::uint8_t>(at(f, 2), "zda month", 1, 12));
    NMEA_TRY(year, opt_int_in<std::uint16_t>(at(f, 3), "zda year", 0, 9999));
    // The date is all or nothing. Three blank parts leave it absent, while one or two present
    // parts are refused, since no date can be formed from them.
    const int present = (day ? 1 : 0) + (month ? 1 : 0) + (year ? 1 : 0);
    if (present == 3) {
        // The ranges above test each part alone, so day 31 with month 2 gets this far. Whether the
        // three form a date is left to NmeaDate::make, and its error becomes the refusal.
        NMEA_TRY(z.date, NmeaDate::make(*year, *month, *day));
    } else if (present != 0) {
        return std::unexpected(NmeaError(FieldError::missing("zda date")));
    }
    NMEA_TRY(z.time, opt_time(at(f, 0)));
    NMEA_TRY(z.zone_hours, parse_opt_i8_range(at(f, 4)));
    NMEA_TRY(z.zone_minutes, parse_opt_u8_range(at(f, 5), "zone minutes", 59));
    return z;
}

#undef NMEA_TRY

}  // namespace veldrian_core::nmea::sentence
