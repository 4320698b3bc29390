// BIAS/SOLUTION rows. Fields are cut from fixed byte columns; the rules run
// in a fixed order so that a row with several faults always reports the same
// one.
#include <algorithm>
#include <string>

#include "bias/sinex_reader.hpp"
#include "bias/text.hpp"
#include "format/columns.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

namespace {

using format::SkipReason;
using validate::FieldError;

// Rows in ns are stored as seconds through this factor. The writer's spell_sinex_numeric tests its
// spellings with the same multiplication, so both constants must hold the same double or written
// values would stop reading back exactly.
constexpr double kNanosecond = 1e-9;

bool is_ascii_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Run before the length rules, so a carriage return or trailing blanks count neither towards the
// 91 bytes a row needs nor past the 137 it may fill.
std::string_view trim_ascii_end(std::string_view s) {
    while (!s.empty() && is_ascii_white_space(s.back())) s.remove_suffix(1);
    return s;
}

// The columns of one row as trimmed views: cut straight from the line when
// it is ASCII (the common case), else decoded with replacement characters
// into owned storage first.
class RowFields {
public:
    // Only a view of the line is kept, so the line must outlive this object and the views it hands
    // out.
    explicit RowFields(std::string_view line) : line_(line) {
        ascii_ = is_ascii(line);
    }

    // Start and end are zero-based byte offsets with the end excluded: get(0, 1, 5) reads bytes 1
    // to 4. Each field of a row needs its own slot, because a second use would overwrite the text
    // an earlier view still points at.
    std::optional<std::string_view> get(std::size_t slot, std::size_t start, std::size_t end) {
        if (ascii_) {
            // The end is clamped before the start, so the subtraction cannot wrap. For a 95-byte
            // line the slope columns 104 to 125 become 95 to 95, which is empty and gives no
            // value.
            end = std::min(end, line_.size());
            start = std::min(start, end);
            const std::string_view v = trim_white(line_.substr(start, end - start));
            if (v.empty()) return std::nullopt;
            return v;
        }
        std::optional<std::string> owned = byte_field(line_, start, end);
        if (!owned) return std::nullopt;
        storage_[slot] = std::move(*owned);
        return std::string_view(storage_[slot]);
    }

private:
    std::string_view line_;
    bool ascii_ = true;
    // One string for each of the slots 0 to 12 that parse_solution_line_into uses. A new column
    // needs a new slot and a larger array.
    std::string storage_[13];
};

std::optional<std::string> owned(const std::optional<std::string_view>& v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// An optional number column: blank gives no value, anything else must read.
// Numbers stand right-aligned in their columns, so a line that ends inside
// one with text there lost its last digits.
std::expected<std::optional<double>, SkipReason> optional_number(std::string_view line, RowFields& f,
                                                                 std::size_t slot, std::size_t start,
                                                                 std::size_t end, const char* name) {
    const std::optional<std::string_view> text = f.get(slot, start, end);
    if (!text) return std::optional<double>{};
    // Checked before the number is read, since a shortened number is often still a valid one:
    // 0.0123 cut to 0.01 would pass as a wrong value.
    if (format::columns::cut_inside(line, start, end)) {
        return std::unexpected(SkipReason::malformed_field(FieldError::float_parse(name, *text)));
    }
    // Plain decimals take the short way; strict_f64 decides everything else and supplies the error
    // for text that is no number.
    if (const auto fast = plain_decimal(*text)) return std::optional<double>{*fast};
    auto value = validate::strict_f64(*text, name);
    if (!value) return std::unexpected(SkipReason::malformed_field(std::move(value.error())));
    return std::optional<double>{*value};
}

// The code must not be empty, as front() is read at once. On ASCII rows RowFields::get ensures
// this by giving no value for a blank column.
std::optional<BiasFamily> family_letter(const std::string& code) {
    if (code.front() == 'C') return BiasFamily::Code;
    if (code.front() == 'L') return BiasFamily::Phase;
    return std::nullopt;
}

}  // namespace

// The common written form of a satellite, a system letter and two digits
// (G07), read without the general token reader; anything else goes to it.
std::optional<GnssSatelliteId> satellite_token(std::string_view prn) {
    if (prn.size() == 3 && prn[1] >= '0' && prn[1] <= '9' && prn[2] >= '0' && prn[2] <= '9') {
        const auto system = id::system_from_letter(prn[0]);
        // E12 gives 1 * 10 + 2 = 12. Two digits reach 99 at most, so the cast to eight bits loses
        // nothing; 00 fails the test below and is left to the general reader.
        const unsigned number = static_cast<unsigned>(prn[1] - '0') * 10 + static_cast<unsigned>(prn[2] - '0');
        if (system && number >= 1) return GnssSatelliteId{*system, static_cast<std::uint8_t>(number)};
    }
    const auto parsed = GnssSatelliteId::parse(prn);
    if (!parsed) return std::nullopt;
    return *parsed;
}

std::expected<BiasTarget, SkipReason> parse_bias_target(std::optional<std::string_view> prn,
                                                        std::optional<std::string_view> station) {
    if (!prn) return std::unexpected(SkipReason::inconsistent_record("missing PRN"));
    // The length of the PRN field chooses the kind of target: G alone means the whole system, G07
    // one satellite. A station, when present, narrows either of them.
    if (prn->size() == 1) {
        const auto system = id::system_from_letter(prn->front());
        if (!system) {
            return std::unexpected(SkipReason::malformed_field(FieldError::int_parse("system", *prn)));
        }
        if (station) return BiasTarget{BiasTarget::SystemStation{*system, std::string(*station)}};
        return BiasTarget{BiasTarget::System{*system}};
    }
    const auto satellite = satellite_token(*prn);
    if (!satellite) return std::unexpected(SkipReason::unrepresentable_satellite());
    if (station) return BiasTarget{BiasTarget::SatelliteStation{*satellite, std::string(*station)}};
    return BiasTarget{BiasTarget::Satellite{*satellite}};
}

std::expected<BiasRecord, SkipReason> parse_solution_line(std::string_view raw_line) {
    BiasRecord r;
    if (auto skip = parse_solution_line_into(raw_line, r)) return std::unexpected(std::move(*skip));
    return r;
}

// Fields are assigned as the rules pass, so after a returned reason the record holds a mix of new
// and old values and must not be used. The `line` member is never assigned here; a caller that
// reuses a record has to set it.
std::optional<SkipReason> parse_solution_line_into(std::string_view raw_line, BiasRecord& r) {
    const std::string_view line = trim_ascii_end(raw_line);
    // The value column ends at byte 91 and numbers are right-aligned, so a shorter line has lost
    // the end of its value.
    if (line.size() < 91) return SkipReason::truncated();

    RowFields f(line);
    const std::optional<std::string_view> bias = f.get(0, 1, 5);
    if (!bias) return SkipReason::truncated();
    if (*bias == "OSB") {
        r.kind = BiasKind::Osb;
    } else if (*bias == "DSB") {
        r.kind = BiasKind::Dsb;
    } else if (*bias == "ISB") {
        r.kind = BiasKind::Isb;
    } else {
        return SkipReason::unsupported_record_type("BIAS");
    }

    r.svn = owned(f.get(1, 6, 10));
    const std::optional<std::string_view> prn = f.get(2, 11, 14);
    const std::optional<std::string_view> station = f.get(3, 15, 24);
    r.obs2 = owned(f.get(4, 30, 34));
    const std::optional<std::string_view> obs1 = f.get(5, 25, 29);
    if (!obs1) return SkipReason::truncated();
    // Copied into the record, as are the other texts, because the views die with the row's fields.
    r.obs1 = std::string(*obs1);

    // The line reaches column 91, so both epoch fields are whole.
    r.start_text = std::string(f.get(6, 35, 49).value_or(std::string_view()));
    r.end_text = std::string(f.get(7, 50, 64).value_or(std::string_view()));

    // Only the presence of a unit is tested here. Its meaning is judged after the numbers, so a
    // row with a bad sigma and an unknown unit reports the sigma.
    const std::optional<std::string_view> unit_text = f.get(8, 65, 69);
    if (!unit_text) return SkipReason::truncated();

    const std::optional<std::string_view> value_text = f.get(9, 70, 91);
    const std::optional<double> fast = value_text ? plain_decimal(*value_text) : std::nullopt;
    std::expected<double, FieldError> value =
        fast ? std::expected<double, FieldError>(*fast)
        : value_text ? validate::strict_f64(*value_text, "bias value")
                   : std::expected<double, FieldError>(std::unexpected(FieldError::missing("bias value")));
    // A blank value and an unreadable one give the same kind of reason, the blank one with empty
    // text.
    if (!value) {
        return 
            SkipReason::malformed_field(FieldError::float_parse("bias value", value_text.value_or(std::string_view())));
    }
    // The three columns are optional one by one: a row may give a slope and leave its sigma blank.
    auto sigma = optional_number(line, f, 10, 92, 103, "bias sigma");
    if (!sigma) return std::move(sigma.error());
    auto slope = optional_number(line, f, 11, 104, 125, "bias slope");
    if (!slope) return std::move(slope.error());
    auto slope_sigma = optional_number(line, f, 12, 126, 137, "bias slope sigma");
    if (!slope_sigma) return std::move(slope_sigma.error());
    // No field reaches past column 137: text there is a line whose break was
    // lost, the next row glued on, which no column of this one reads.
    if (line.size() > 137) return SkipReason::inconsistent_record("text past column 137");

    const std::optional<BiasUnit> unit = parse_bias_unit(*unit_text);
    if (!unit) return SkipReason::unsupported_unit(*unit_text);
    r.unit = *unit;

    // An absolute bias belongs to one observable and a differential one to a pair, so the kind
    // fixes whether OBS2 must be blank or filled.
    if (r.kind == BiasKind::Osb && r.obs2) {
        return SkipReason::inconsistent_record("OSB must not carry OBS2");
    }
    if (r.kind != BiasKind::Osb && !r.obs2) {
        return SkipReason::inconsistent_record("DSB or ISB requires OBS2");
    }

    const std::optional<BiasFamily> first = family_letter(r.obs1);
    // An OSB row has no second code, so it starts as a copy of the first and the family comes out
    // as that of OBS1. With two codes, C1W and C2W give Code, while C1C and L1C give Mixed.
    std::optional<BiasFamily> second = first;
    if (r.obs2) second = family_letter(*r.obs2);
    if (!first || !second) return SkipReason::unsupported_record_type("OBSERVABLE");
    r.family = *first == *second ? *first : BiasFamily::Mixed;
    // Only a purely code family is refused in cycles; phase and mixed rows may use them.
    if (r.family == BiasFamily::Code && r.unit == BiasUnit::Cyc) {
        return SkipReason::inconsistent_record("code bias is not stated in ns");
    }

    auto start = BiasEpoch::parse_sinex(r.start_text);
    if (!start) return SkipReason::malformed_field(FieldError::int_parse("bias start", r.start_text));
    r.valid_from = *start;
    auto end = BiasEpoch::parse_sinex(r.end_text);
    if (!end) return SkipReason::malformed_field(FieldError::int_parse("bias end", r.end_text));
    r.valid_until = *end;
    // An end written as the last second of a day closes that day.
    if (r.valid_until && r.valid_until->second == 86399) {
        // An end of 2024:031:86399 becomes second 0 of day 032, so a row that starts at that
        // midnight follows without a one-second gap. The end_text keeps the field as written, and
        // the writer prefers it.
        auto next = BiasEpoch::next_midnight(r.valid_until->year, r.valid_until->day_of_year);
        if (!next) return SkipReason::malformed_field(FieldError::int_parse("bias end", r.end_text));
        r.valid_until = *next;
    }

    // The target is the last rule, so a bad PRN is reported only for a row that is otherwise
    // readable.
    auto target = parse_bias_target(prn, station);
    if (!target) return std::move(target.error());
    r.target = std::move(*target);

    r.value = *value;
    r.sigma = *sigma;
    r.slope = *slope;
    r.slope_sigma = *slope_sigma;
    // All four numbers share the one UNIT column and take the same factor: 12.5 ns is stored as
    // 1.25e-8. Values in cycles stay as read.
    if (r.unit == BiasUnit::Ns) {
        r.value *= kNanosecond;
        if (r.sigma) *r.sigma *= kNanosecond;
        if (r.slope) *r.slope *= kNanosecond;
        if (r.slope_sigma) *r.slope_sigma *= kNanosecond;
    }
    return std::nullopt;
}

}  // namespace veldrian_core::bias
