// The table records of a header block: SYS / PHASE SHIFT, SYS / SCALE
// FACTOR, GLONASS SLOT / FRQ # and GLONASS COD/PHS/BIS, with their
// continuation lines, skips and block checks.
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "error/text_forms.hpp"
#include "rinex_obs/block.hpp"
#include "rinex_obs/fields.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_obs {

namespace {

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

Error code_width_error(std::string_view label, std::string_view code, std::string_view line) {
    return parse_error("RINEX OBS " + std::string(label) + " code " + quoted(code) + " exceeds the A3 field width in " +
                       quoted(line));
}

bool is_system_letter(char c) { return id::system_from_letter(c).has_value(); }

// An empty view gives false, so a caller that allows a blank field has to test for empty first, as
// fixed_phase_fields does for the satellite count.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Callers pass trimmed text, so a hit means two pieces of text share one column field and the line
// does not follow that column layout. The range from tab to carriage return also takes in newline,
// vertical tab and form feed.
bool has_inner_blank(std::string_view s) {
    for (char c : s) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    }
    return false;
}

// What the language's standard float parse accepts (one leading sign).
bool standard_float_parses(std::string_view s) {
    // std::from_chars accepts a leading minus but no plus, so one plus is dropped first: "+0.25"
    // is parsed as "0.25".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    double v = 0.0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The parse must consume the whole text. "0.25x" yields a number but stops at the x, so it is
    // refused.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A system letter followed by one or two digits and nothing else.
bool unrepresentable_shape(std::string_view t) {
    // Both callers try parse_satellite_token first, so this only sorts tokens which that parse
    // refused. "G7" and "G07" have the shape; "G123" is too long and "G1A" has a non-digit.
    return (t.size() == 2 || t.size() == 3) && is_system_letter(t[0]) && all_digits(t.substr(1));
}

// One satellite list, split by whether the token became an id. Tokens in both vectors count
// towards the declared number of satellites, so neither may be dropped without the totals going
// wrong.
struct PhaseSatellites {
    std::vector<GnssSatelliteId> ids;
    std::vector<std::string> unrepresentable;
};

// Sorts the tokens without touching the block, so callers can reject the line before recording any
// skip. One token that is neither an id nor of the unrepresentable shape fails the whole list.
std::expected<PhaseSatellites, Error> phase_shift_satellites(const std::vector<std::string_view>& tokens,
                                                             std::string_view line) {
    PhaseSatellites out;
    for (auto t : tokens) {
        if (auto id = parse_satellite_token(t)) {
            out.ids.push_back(*id);
        } else if (unrepresentable_shape(t)) {
            out.unrepresentable.emplace_back(t);
        } else {
            return std::unexpected(parse_error("RINEX OBS phase-shift satellite token " + quoted(t) +
                                               " unparsable in " + quoted(line)));
        }
    }
    return out;
}

// The raw text of one record before its values are checked. The members are views into the header
// line, so they must not outlive it, and an empty correction or count means the field was blank.
struct PhaseFields {
    std::string_view system;
    std::string_view code;
    std::string_view correction;
    std::string_view count;
    std::vector<std::string_view> satellites;
};

// The fixed-column reading; none when any column test fails.
std::optional<PhaseFields> fixed_phase_fields(std::string_view f) {
    // The column numbers below count bytes, so text outside ASCII would shift the fields; such a
    // line goes to the token reading instead.
    if (!is_ascii(f)) return std::nullopt;
    PhaseFields out;
    out.system = trim(cols(f, 1, 1));
    if (out.system.empty()) return std::nullopt;
    // Columns 2, 6, 15 and 16 separate the fields. Text in one of them shows that the line is
    // shifted, even if the fields themselves would look plausible.
    if (!is_blank(cols(f, 2, 2))) return std::nullopt;
    out.code = trim(cols(f, 3, 5));
    if (out.code.size() != 3) return std::nullopt;
    if (!is_blank(cols(f, 6, 6))) return std::nullopt;
    out.correction = trim(cols(f, 7, 14));
    // A field that is not one whole number makes this reading give up rather than report an error,
    // because the same line may still make sense when split at blanks.
    if (!out.correction.empty() && (has_inner_blank(out.correction) || !standard_float_parses(out.correction))) {
        return std::nullopt;
    }
    if (!is_blank(cols(f, 15, 16))) return std::nullopt;
    out.count = trim(cols(f, 17, 18));
    if (!out.count.empty() && !all_digits(out.count)) return std::nullopt;
    // A satellite takes four columns, a blank and then three characters: the first token is in
    // 20-22, the second in 24-26. Ten fit up to column 58, and the pass at 59 normally finds
    // blanks and stops.
    for (std::size_t p = 19; p <= f.size(); p += 4) {
        if (!is_blank(cols(f, p, p))) return std::nullopt;
        std::string_view token = trim(cols(f, p + 1, p + 3));
        if (token.empty()) {
            // The first empty slot must end the list. Text after a gap means the satellites are
            // not in their columns, so the token reading has to take over.
            if (!is_blank(cols_from(f, p))) return std::nullopt;
            break;
        }
        if (has_inner_blank(token)) return std::nullopt;
        out.satellites.push_back(token);
    }
    return out;
}

// Tells whether a count and a satellite list can belong to one record, which lets
// loose_phase_shift_fields choose between two readings. A missing or blank count stands for zero
// and so fits only an empty list.
bool phase_reading_consistent(std::optional<std::string_view> count, std::span<const std::string_view> sats) {
    std::size_t c = 0;
    if (count && !is_blank(*count)) {
        auto r = validate::strict_int<std::uint64_t>(*count, "phase_shift.satellite_count");
        if (!r) return false;
        c = static_cast<std::size_t>(*r);
    }
    const std::size_t n = sats.size();
    // A shorter list is accepted only once it has at least ten satellites, since the rest may then
    // follow on continuation lines. Ten listed of 12 declared is consistent; three of 12 is not.
    if (!(n == c || (n > 9 && n < c))) return false;
    for (auto t : sats) {
        if (!parse_satellite_token(t) && !unrepresentable_shape(t)) return false;
    }
    return true;
}

// Splits the record at blanks when the columns do not fit. A blank correction then leaves no
// trace, so the third token may be the correction or the count, and both readings are tested
// against the satellites that follow.
std::expected<PhaseFields, Error> loose_phase_shift_fields(std::string_view f, std::string_view line) {
    std::vector<std::string_view> t;
    split_tokens(f, t);
    if (t.size() < 2) {
        return std::unexpected(parse_error("RINEX OBS phase-shift header has too few fields in " + quoted(line)));
    }
    PhaseFields out;
    out.system = t[0];
    out.code = t[1];
    if (t.size() == 2) return out;
    const std::span<const std::string_view> all(t);
    // Reading a takes the third token as the correction, the fourth as the count and the rest as
    // satellites. It needs both a valid number and a matching satellite list.
    const bool a_float = validate::strict_f64(t[2], "phase_shift.correction_cycles").has_value();
    const bool a = a_float && phase_reading_consistent(t.size() > 3 ? std::optional(t[3]) : std::nullopt,
                                                       t.size() > 4 ? all.subspan(4) : all.subspan(0, 0));
    // Reading b takes the third token as the count after a blank correction. In "G  L1C 2 G01 G02"
    // it fits, with two satellites for a count of 2, while reading a fails because "G01" is no
    // count.
    const bool b = phase_reading_consistent(t[2], all.subspan(3));
    bool use_b = false;
    if (a && b) {
        // A decimal point settles the matter in favour of the correction. Without one, as in "G
        // L1C 0", zero could be either field, and guessing could silently change the data, so the
        // record is refused.
        if (t[2].find('.') == std::string_view::npos) {
            return std::unexpected(parse_error("RINEX OBS SYS / PHASE SHIFT record is ambiguous: " + quoted(t[2]) +
                                               " reads as a correction and as the satellite count after a blank "
                                               "correction, in " +
                                               quoted(line)));
        }
    } else if (b) {
        use_b = true;
    }
    if (use_b) {
        out.count = t[2];
        out.satellites.assign(t.begin() + 3, t.end());
    } else {
        // This branch also serves when neither reading fits. The fields are then passed on as they
        // stand, and parse_phase_shift reports the precise value or count that is wrong.
        out.correction = t[2];
        if (t.size() > 3) out.count = t[3];
        if (t.size() > 4) out.satellites.assign(t.begin() + 4, t.end());
    }
    return out;
}

}  // namespace

// Drops the reason for a failed parse, because callers decide for themselves whether a refused
// token is a skip or an error.
std::optional<GnssSatelliteId> parse_satellite_token(std::string_view token) {
    auto r = GnssSatelliteId::parse(token);
    if (!r) return std::nullopt;
    return *r;
}

// Records the token in the diagnostics and lets parsing go on. Without an explicit at_line the
// skip points to the block's current line.
void HeaderBlock::push_unrepresentable_satellite_skip(std::string_view token, std::optional<std::uint64_t> at_line) {
    format::RecordRef at;
    at.line = at_line ? at_line : line;
    at.satellite = std::string(trim(token));
    diagnostics.push_skip(format::Skip{std::move(at), format::SkipReason::unrepresentable_satellite()});
}

// Reads either a new record or a continuation, depending on phase_owed, the number of satellites
// the last record still lacks. In both cases the line is checked in full before records, skips or
// the owed count change.
std::expected<void, Error> parse_phase_shift(HeaderBlock& block, std::string_view line) {
    std::vector<std::string_view> tokens;
    if (block.phase_owed > 0) {
        // Text in columns 1-18 starts a new record, so the previous list was cut short. The
        // declared total is rebuilt from what is owed and held: 2 owed plus 10 held gives 12.
        if (!is_blank(cols(line, 1, 18))) {
            std::size_t held = block.phase_shifts.empty() ? 0 : block.phase_shifts.back().satellite_count();
            return std::unexpected(parse_error(
                "RINEX OBS phase-shift satellite count mismatch: SYS / PHASE SHIFT declares " +
                std::to_string(block.phase_owed + held) + " satellites but supplies " + std::to_string(held) +
                " before " + quoted(line)));
        }
        split_tokens(cols(line, 19, 60), tokens);
        if (tokens.size() > block.phase_owed) {
            return std::unexpected(parse_error(
                "RINEX OBS phase-shift satellite count mismatch: the continuation lists more satellites than its "
                "record declares, in " +
                quoted(line)));
        }
        auto sats = phase_shift_satellites(tokens, line);
        if (!sats) return std::unexpected(sats.error());
        if (block.phase_shifts.empty()) {
            return std::unexpected(
                parse_error("RINEX OBS SYS / PHASE SHIFT continuation continues no record, in " + quoted(line)));
        }
        for (const auto& u : sats->unrepresentable) block.push_unrepresentable_satellite_skip(u);
        // The token count is subtracted, not the number of ids, so unrepresentable satellites also
        // use up the declared count. The size check above keeps this unsigned subtraction from
        // wrapping.
        block.phase_owed -= tokens.size();
        auto& last = block.phase_shifts.back();
        last.satellites.insert(last.satellites.end(), sats->ids.begin(), sats->ids.end());
        last.unrepresentable_satellites.insert(last.unrepresentable_satellites.end(), sats->unrepresentable.begin(),
                                               sats->unrepresentable.end());
        return {};
    }
    const std::string_view f = cols(line, 1, 60);
    if (is_blank(f)) return {};
    split_tokens(f, tokens);
    // A lone system letter is a complete record with no code, correction or satellites. It must be
    // caught here, because the token reading demands at least two fields.
    if (tokens.size() == 1 && tokens[0].size() == 1 && is_system_letter(tokens[0][0])) {
        ObsPhaseShift rec;
        rec.system = *id::system_from_letter(tokens[0][0]);
        block.phase_shifts.push_back(std::move(rec));
        // phase_shift_lines runs parallel to phase_shifts. Both must grow together, since
        // phase_shift_contradictions finds a record's line by its index.
        block.phase_shift_lines.push_back(block.line);
        return {};
    }
    PhaseFields fields;
    if (auto fixed = fixed_phase_fields(f)) {
        fields = std::move(*fixed);
    } else {
        auto loose = loose_phase_shift_fields(f, line);
        if (!loose) return std::unexpected(loose.error());
        fields = std::move(*loose);
    }
    if (fields.system.size() != 1 || !is_system_letter(fields.system[0])) {
        return std::unexpected(parse_error("RINEX OBS phase-shift system unparsable in " + quoted(line)));
    }
    // The column reading yields exactly three characters, so this concerns codes from the token
    // reading, which can be longer. Shorter ones pass.
    if (fields.code.size() > 3) return std::unexpected(code_width_error("SYS / PHASE SHIFT", fields.code, line));
    ObsPhaseShift rec;
    rec.system = *id::system_from_letter(fields.system[0]);
    rec.code = std::string(fields.code);
    // A blank correction stays unset in the record, so it remains distinct from a stated zero;
    // phase_shift_contradictions nevertheless compares it as 0.0.
    if (!is_blank(fields.correction)) {
        auto v = strict_f64_token(fields.correction, "phase_shift.correction_cycles", line);
        if (!v) return std::unexpected(v.error());
        auto exact = exact_in_field(8, 5, "phase_shift.correction_cycles", line, *v);
        if (!exact) return std::unexpected(exact.error());
        rec.correction_cycles = *v;
    }
    std::size_t count = 0;
    if (!is_blank(fields.count)) {
        auto c = strict_size_token(fields.count, "phase_shift.satellite_count", line);
        if (!c) return std::unexpected(c.error());
        if (*c >= 100) {
            return std::unexpected(parse_error("RINEX OBS phase-shift satellite count " + std::to_string(*c) +
                                               " exceeds the I2.2 field maximum of 99 in " + quoted(line)));
        }
        count = *c;
    }
    // More satellites than declared is an error, while fewer is allowed and leaves the rest to
    // continuation lines. This test must come before the subtraction that sets phase_owed, which
    // would otherwise wrap.
    if (count < fields.satellites.size()) {
        return std::unexpected(parse_error("RINEX OBS phase-shift satellite count mismatch in " + quoted(line)));
    }
    auto sats = phase_shift_satellites(fields.satellites, line);
    if (!sats) return std::unexpected(sats.error());
    for (const auto& u : sats->unrepresentable) block.push_unrepresentable_satellite_skip(u);
    rec.satellites = std::move(sats->ids);
    rec.unrepresentable_satellites = std::move(sats->unrepresentable);
    block.phase_shifts.push_back(std::move(rec));
    block.phase_shift_lines.push_back(block.line);
    // With 12 declared and 10 listed, 2 stay owed, and the next line is read as a continuation. A
    // complete list gives 0, so the next line starts a new record.
    block.phase_owed = count - fields.satellites.size();
    if (block.phase_owed > 0) block.count_line = block.line.value_or(0);
    return {};
}

// A blank system column marks a continuation and a letter starts a record. scale_owed carries the
// number of codes still to come from one line to the next; when nothing is owed, a line without a
// system is ignored.
std::expected<void, Error> parse_scale_factor(HeaderBlock& block, std::string_view line) {
    const std::string_view system = trim(cols(line, 1, 1));
    const bool owed = block.scale_owed.has_value() && *block.scale_owed > 0;
    if (system.empty()) {
        if (!owed) return {};
    } else {
        if (owed) {
            const std::size_t held = block.scale_factors.empty() ? 0 : block.scale_factors.back().codes.size();
            return std::unexpected(parse_error(
                "RINEX OBS SYS / SCALE FACTOR declares " + std::to_string(*block.scale_owed + held) +
                " codes but supplies " + std::to_string(held) + " before " + quoted(line) +
                count_at(block)));
        }
        auto sys = id::system_from_letter(system[0]);
        if (!sys) {
            return std::unexpected(
                parse_error("RINEX OBS unknown scale-factor system " + error::debug_char(static_cast<unsigned char>(system[0]))));
        }
        auto factor = strict_u32_token(cols(line, 3, 6), "scale_factor.factor", line);
        if (!factor) return std::unexpected(factor.error());
        if (*factor != 1 && *factor != 10 && *factor != 100 && *factor != 1000) {
            return std::unexpected(parse_error(
                "RINEX OBS invalid scale_factor.factor: expected 1, 10, 100, or 1000, got " + std::to_string(*factor)));
        }
        std::size_t count = 0;
        // A blank count is read as zero. The record then keeps an empty code list, which
        // check_block_scale_factors treats as covering every observation type of the system.
        if (!is_blank(cols(line, 9, 10))) {
            auto c = strict_size_token(cols(line, 9, 10), "scale_factor.obs_type_count", line);
            if (!c) return std::unexpected(c.error());
            count = *c;
        }
        // The record is added before its codes are read, because first lines and continuations
        // share the loop below and both append to the last record.
        block.scale_factors.push_back(ObsScaleFactor{*sys, static_cast<double>(*factor), {}});
        block.count_line = block.line.value_or(0);
        if (count == 0) return {};
        block.scale_owed = count;
    }
    if (block.scale_factors.empty()) {
        return std::unexpected(parse_error("RINEX OBS scale-factor continuation has no record"));
    }
    std::vector<std::string_view> tokens;
    split_tokens(cols(line, 11, 60), tokens);
    auto& last = block.scale_factors.back();
    // Works on a local count and stores it after the loop. With 14 codes declared and 12 on the
    // first line, scale_owed becomes 2; two more on the next line reset it, and a new system may
    // follow.
    std::size_t left = block.scale_owed.value_or(0);
    for (auto t : tokens) {
        if (left == 0) {
            return std::unexpected(
                parse_error("RINEX OBS SYS / SCALE FACTOR lists more codes than declared in " + quoted(line) +
                            overrun_at(block)));
        }
        if (t.size() > 3) return std::unexpected(code_width_error("SYS / SCALE FACTOR", t, line));
        last.codes.emplace_back(t);
        --left;
    }
    if (left > 0) {
        block.scale_owed = left;
    } else {
        block.scale_owed.reset();
    }
    return {};
}

// Reads pairs of satellite and channel. A blank count marks no new total, so continuation lines go
// on using up glonass_owed; if no count was ever given, the number of entries is not limited here.
std::expected<void, Error> parse_glonass_slots(HeaderBlock& block, std::string_view line) {
    const std::string_view count = trim(cols(line, 1, 3));
    if (!count.empty()) {
        auto c = strict_size_token(count, "glonass_slot.count", line);
        if (!c) return std::unexpected(c.error());
        block.glonass_owed = *c;
    }
    std::vector<std::string_view> tokens;
    split_tokens(cols(line, 5, 60), tokens);
    if (tokens.size() % 2 != 0) {
        return std::unexpected(parse_error("RINEX OBS GLONASS slot table has an odd token count in " + quoted(line)));
    }
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        // The pair is counted before its satellite is parsed, so an entry that ends as a skip
        // still uses one of the declared places.
        if (block.glonass_owed) {
            if (*block.glonass_owed == 0) {
                return std::unexpected(
                    parse_error("RINEX OBS GLONASS slot table has more entries than declared in " + quoted(line)));
            }
            --*block.glonass_owed;
        }
        auto sat = parse_satellite_token(tokens[i]);
        // The channel of such a pair is not examined, as there is no satellite to attach it to.
        if (!sat) {
            block.push_unrepresentable_satellite_skip(tokens[i]);
            continue;
        }
        if (sat->system != GnssSystem::Glonass) {
            return std::unexpected(parse_error("RINEX OBS GLONASS slot token " + quoted(tokens[i]) +
                                               " is not GLONASS in " + quoted(line)));
        }
        auto ch = validate::strict_int<std::int8_t>(tokens[i + 1], "glonass_slot.channel");
        if (!ch) return std::unexpected(field_error(ch.error(), line));
        // Only block_slots decides on a contradiction. Repeating a satellite with the same channel
        // is accepted, but R01 with 1 and later with -4 in one block is an error. An older value
        // found only in glonass_slots is simply overwritten.
        auto known = block.block_slots.find(sat->prn);
        if (known != block.block_slots.end() && known->second != *ch) {
            char slot[8];
            std::snprintf(slot, sizeof slot, "R%02u", static_cast<unsigned>(sat->prn));
            return std::unexpected(parse_error(
                std::string("RINEX OBS GLONASS SLOT / FRQ # records in one header block contradict: ") + slot +
                " is given channels " + std::to_string(known->second) + " and " + std::to_string(*ch)));
        }
        block.block_slots[sat->prn] = *ch;
        block.glonass_slots[sat->prn] = *ch;
    }
    return {};
}

// Tries the fixed columns first, then pairs of tokens, and joins the result with earlier records
// of the block. A blank record has a meaning of its own: it declares the biases unknown.
std::expected<void, Error> parse_glonass_cod_phs_bis(HeaderBlock& block, std::string_view line) {
    const std::string_view f = cols(line, 1, 60);
    std::vector<std::pair<std::string_view, std::string_view>> raw;
    bool fixed = is_ascii(f) && is_blank(cols(f, 53, 60));
    if (fixed) {
        for (std::size_t i = 0; i < 4 && fixed; ++i) {
            // Four slots of 13 columns start at 1, 14, 27 and 40. In the second, the code is in
            // 15-17 and the bias in 19-26, with blanks at 14 and 18; the last slot ends at 52,
            // which is why 53-60 must be blank.
            const std::size_t s = 13 * i + 1;
            const std::string_view code = trim(cols(f, s + 1, s + 3));
            const std::string_view bias = trim(cols(f, s + 5, s + 12));
            if (!is_blank(cols(f, s, s)) || !is_blank(cols(f, s + 4, s + 4))) {
                fixed = false;
                break;
            }
            if (code.empty() && bias.empty()) continue;
            // A code with a blank bias is valid here and becomes an entry without a value. A bias
            // without a code fails the length test and sends the line to the token reading.
            if (code.size() != 3 || (!bias.empty() && (has_inner_blank(bias) || !standard_float_parses(bias)))) {
                fixed = false;
                break;
            }
            raw.emplace_back(code, bias);
        }
    }
    if (!fixed) {
        // Slots accepted before the failing one are dropped, or their codes would be entered
        // twice.
        raw.clear();
        std::vector<std::string_view> tokens;
        split_tokens(f, tokens);
        if (tokens.size() % 2 != 0) {
            return std::unexpected(
                parse_error("RINEX OBS GLONASS COD/PHS/BIS has an odd token count in " + quoted(line)));
        }
        for (std::size_t i = 0; i < tokens.size(); i += 2) raw.emplace_back(tokens[i], tokens[i + 1]);
    }
    std::vector<GlonassBiasEntry> entries;
    for (const auto& [code, bias] : raw) {
        if (code.size() > 3) {
            return std::unexpected(parse_error("RINEX OBS GLONASS COD/PHS/BIS code " + quoted(code) +
                                               " exceeds the A3 field it is written in, in " + quoted(line)));
        }
        std::optional<double> value;
        if (!is_blank(bias)) {
            auto v = strict_f64_token(bias, "glonass_code_phase_bias", line);
            if (!v) return std::unexpected(v.error());
            auto exact = exact_in_field(8, 3, "glonass_code_phase_bias", line, *v);
            if (!exact) return std::unexpected(exact.error());
            value = *v;
        }
        entries.emplace_back(std::string(code), value);
    }
    // The conflict is caught in either order: a blank record after biases, or biases after a blank
    // record. It comes before the block's bias state is touched.
    if ((entries.empty() && !block.block_biases.empty()) || (!entries.empty() && block.blank_bias_seen)) {
        return std::unexpected(parse_error(
            "RINEX OBS GLONASS COD/PHS/BIS records in one header block contradict: a blank record declares the "
            "biases unknown beside records giving them, in " +
            quoted(line)));
    }
    if (entries.empty()) block.blank_bias_seen = true;
    // An unknown version is treated like one below 4, where different biases for one code are
    // reported.
    const bool repeats_contradict = !block.version || *block.version < 4.0;
    // block_biases keeps the first bias of a code, and later ones are compared with that. An
    // absent bias differs from 0.0. The loop copies from entries, so it must run before they are
    // moved into glonass_biases.
    for (const auto& [code, bias] : entries) {
        auto known = block.block_biases.find(code);
        if (known == block.block_biases.end()) {
            block.block_biases.emplace(code, bias);
            continue;
        }
        if (repeats_contradict && !(known->second == bias)) {
            // The set insertion succeeds once for a code, so a third differing record adds no
            // second skip.
            if (block.contradicted_bias_codes.insert(code).second) {
                format::RecordRef at;
                at.line = block.line;
                at.satellite = code;
                block.diagnostics.push_skip(format::Skip{
                    std::move(at), format::SkipReason::inconsistent_record(
                                       "GLONASS COD/PHS/BIS records in one header block give a code different biases")});
            }
        }
    }
    // An unset list means no record was seen, whereas a blank record leaves a list that is set but
    // empty. Repeated codes are appended as they come, not merged.
    if (!block.glonass_biases) {
        block.glonass_biases = std::move(entries);
    } else if (entries.empty()) {
        block.glonass_biases->clear();
    } else {
        for (auto& e : entries) block.glonass_biases->push_back(std::move(e));
    }
    return {};
}

// Compares each correction with the first one given for the same key and returns skips rather than
// an error, so the records themselves stay as they are. From version 4 on, nothing is reported.
std::vector<format::Skip> phase_shift_contradictions(const std::vector<ObsPhaseShift>& shifts,
                                                     const std::vector<std::optional<std::uint64_t>>& lines,
                                                     double version) {
    std::vector<format::Skip> out;
    if (version >= 4.0) return out;
    using Key = std::tuple<GnssSystem, std::optional<std::string>, bool, std::string>;
    std::map<Key, double> first;
    std::set<Key> reported;
    std::optional<std::uint64_t> line;
    auto visit = [&](const ObsPhaseShift& rec, bool every, const std::string& target, double correction) {
        // The flag keeps records for a whole constellation apart from those naming satellites, so
        // a general correction and a different one for G05 do not clash.
        Key key{rec.system, rec.code, every, target};
        auto it = first.find(key);
        if (it == first.end()) {
            first.emplace(std::move(key), correction);
            return;
        }
        if (it->second == correction) return;
        // One skip is made for a key, at the first differing record. Corrections 0.25, 0.25, -0.25
        // and 0.5 give a single skip, on the line of the third.
        if (!reported.insert(key).second) return;
        format::RecordRef at;
        at.line = line;
        at.satellite = every ? std::string(1, id::system_letter(rec.system)) : target;
        out.push_back(format::Skip{std::move(at),
                                   format::SkipReason::inconsistent_record(
                                       "SYS / PHASE SHIFT records in one header block give one code different corrections")});
    };
    for (std::size_t k = 0; k < shifts.size(); ++k) {
        const ObsPhaseShift& rec = shifts[k];
        // visit reads this variable by reference, so it must be set before the calls below. A
        // record beyond the end of lines is reported without a line number.
        line = k < lines.size() ? lines[k] : std::nullopt;
        const double correction = rec.correction_cycles.value_or(0.0);
        if (rec.covers_every_satellite()) {
            visit(rec, true, std::string(), correction);
            continue;
        }
        for (const auto& s : rec.satellites) visit(rec, false, s.token(), correction);
        for (const auto& u : rec.unrepresentable_satellites) visit(rec, false, u, correction);
    }
    return out;
}

// Fails on the first system and code given two factors. An empty code list is filed under a key
// without a code, so factor 10 for all types and 100 for L1C can stand together, but L1C with both
// 10 and 100 cannot.
std::expected<void, Error> check_block_scale_factors(const std::vector<ObsScaleFactor>& factors) {
    std::map<std::pair<GnssSystem, std::optional<std::string>>, double> first;
    auto check = [&](GnssSystem system, std::optional<std::string> code, double factor) -> std::expected<void, Error> {
        auto [it, inserted] = first.emplace(std::make_pair(system, code), factor);
        if (!inserted && it->second != factor) {
            return std::unexpected(parse_error(
                "RINEX OBS SYS / SCALE FACTOR records in one header block contradict: " +
                std::string(id::system_display_name(system)) + " " + (code ? *code : std::string("every observation type")) +
                " is given two factors"));
        }
        return {};
    };
    for (const auto& rec : factors) {
        if (rec.codes.empty()) {
            if (auto r = check(rec.system, std::nullopt, rec.factor); !r) return r;
            continue;
        }
        for (const auto& c : rec.codes) {
            if (auto r = check(rec.system, c, rec.factor); !r) return r;
        }
    }
    return {};
}

}  // namespace veldrian_core::rinex_obs
