// BIAS/SOLUTION rows. Fields are cut from fixed byte columns; the rules run
// in a fixed order so that a row with several faults always reports the same
// one.
#include <string>

#include "bias/sinex_reader.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

namespace {

using format::SkipReason;
using validate::FieldError;

constexpr double kNanosecond = 1e-9;

bool is_ascii_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trim_ascii_end(std::string_view s) {
    while (!s.empty() && is_ascii_white_space(s.back())) s.remove_suffix(1);
    return s;
}

// An optional number column: blank gives no value, anything else must read.
std::expected<std::optional<double>, SkipReason> optional_number(std::string_view line, std::size_t start,
                                                                 std::size_t end, const char* name) {
    const std::optional<std::string> text = byte_field(line, start, end);
    if (!text) return std::optional<double>{};
    auto value = validate::strict_f64(*text, name);
    if (!value) return std::unexpected(SkipReason::malformed_field(std::move(value.error())));
    return std::optional<double>{*value};
}

std::optional<BiasFamily> family_letter(const std::string& code) {
    if (code.front() == 'C') return BiasFamily::Code;
    if (code.front() == 'L') return BiasFamily::Phase;
    return std::nullopt;
}

}  // namespace

std::expected<BiasTarget, SkipReason> parse_bias_target(const std::optional<std::string>& prn,
                                                        const std::optional<std::string>& station) {
    if (!prn) return std::unexpected(SkipReason::inconsistent_record("missing PRN"));
    if (prn->size() == 1) {
        const auto system = id::system_from_letter(prn->front());
        if (!system) {
            return std::unexpected(SkipReason::malformed_field(FieldError::int_parse("system", *prn)));
        }
        if (station) return BiasTarget{BiasTarget::SystemStation{*system, *station}};
        return BiasTarget{BiasTarget::System{*system}};
    }
    const auto satellite = GnssSatelliteId::parse(*prn);
    if (!satellite) return std::unexpected(SkipReason::unrepresentable_satellite());
    if (station) return BiasTarget{BiasTarget::SatelliteStation{*satellite, *station}};
    return BiasTarget{BiasTarget::Satellite{*satellite}};
}

std::expected<BiasRecord, SkipReason> parse_solution_line(std::string_view raw_line) {
    const std::string_view line = trim_ascii_end(raw_line);
    if (line.size() < 91) return std::unexpected(SkipReason::truncated());

    BiasRecord r;
    const std::optional<std::string> bias = byte_field(line, 1, 5);
    if (!bias) return std::unexpected(SkipReason::truncated());
    if (*bias == "OSB") {
        r.kind = BiasKind::Osb;
    } else if (*bias == "DSB") {
        r.kind = BiasKind::Dsb;
    } else if (*bias == "ISB") {
        r.kind = BiasKind::Isb;
    } else {
        return std::unexpected(SkipReason::unsupported_record_type("BIAS"));
    }

    r.svn = byte_field(line, 6, 10);
    const std::optional<std::string> prn = byte_field(line, 11, 14);
    const std::optional<std::string> station = byte_field(line, 15, 24);
    r.obs2 = byte_field(line, 30, 34);
    std::optional<std::string> obs1 = byte_field(line, 25, 29);
    if (!obs1) return std::unexpected(SkipReason::truncated());
    r.obs1 = std::move(*obs1);

    // The line reaches column 91, so both epoch fields are whole.
    r.start_text = byte_field(line, 35, 49).value_or(std::string());
    r.end_text = byte_field(line, 50, 64).value_or(std::string());

    const std::optional<std::string> unit_text = byte_field(line, 65, 69);
    if (!unit_text) return std::unexpected(SkipReason::truncated());

    const std::optional<std::string> value_text = byte_field(line, 70, 91);
    std::expected<double, FieldError> value =
        value_text ? validate::strict_f64(*value_text, "bias value")
                   : std::expected<double, FieldError>(std::unexpected(FieldError::missing("bias value")));
    if (!value) {
        return std::unexpected(
            SkipReason::malformed_field(FieldError::float_parse("bias value", value_text.value_or(std::string()))));
    }
    auto sigma = optional_number(line, 92, 103, "bias sigma");
    if (!sigma) return std::unexpected(std::move(sigma.error()));
    auto slope = optional_number(line, 104, 125, "bias slope");
    if (!slope) return std::unexpected(std::move(slope.error()));
    auto slope_sigma = optional_number(line, 126, 137, "bias slope sigma");
    if (!slope_sigma) return std::unexpected(std::move(slope_sigma.error()));

    const std::optional<BiasUnit> unit = parse_bias_unit(*unit_text);
    if (!unit) return std::unexpected(SkipReason::unsupported_unit(*unit_text));
    r.unit = *unit;

    if (r.kind == BiasKind::Osb && r.obs2) {
        return std::unexpected(SkipReason::inconsistent_record("OSB must not carry OBS2"));
    }
    if (r.kind != BiasKind::Osb && !r.obs2) {
        return std::unexpected(SkipReason::inconsistent_record("DSB or ISB requires OBS2"));
    }

    const std::optional<BiasFamily> first = family_letter(r.obs1);
    std::optional<BiasFamily> second = first;
    if (r.obs2) second = family_letter(*r.obs2);
    if (!first || !second) return std::unexpected(SkipReason::unsupported_record_type("OBSERVABLE"));
    r.family = *first == *second ? *first : BiasFamily::Mixed;
    if (r.family == BiasFamily::Code && r.unit == BiasUnit::Cyc) {
        return std::unexpected(SkipReason::inconsistent_record("code bias is not stated in ns"));
    }

    auto start = BiasEpoch::parse_sinex(r.start_text);
    if (!start) return std::unexpected(SkipReason::malformed_field(FieldError::int_parse("bias start", r.start_text)));
    r.valid_from = *start;
    auto end = BiasEpoch::parse_sinex(r.end_text);
    if (!end) return std::unexpected(SkipReason::malformed_field(FieldError::int_parse("bias end", r.end_text)));
    r.valid_until = *end;
    // An end written as the last second of a day closes that day.
    if (r.valid_until && r.valid_until->second == 86399) {
        auto next = BiasEpoch::next_midnight(r.valid_until->year, r.valid_until->day_of_year);
        if (!next) return std::unexpected(SkipReason::malformed_field(FieldError::int_parse("bias end", r.end_text)));
        r.valid_until = *next;
    }

    auto target = parse_bias_target(prn, station);
    if (!target) return std::unexpected(std::move(target.error()));
    r.target = std::move(*target);

    r.value = *value;
    r.sigma = *sigma;
    r.slope = *slope;
    r.slope_sigma = *slope_sigma;
    if (r.unit == BiasUnit::Ns) {
        r.value *= kNanosecond;
        if (r.sigma) *r.sigma *= kNanosecond;
        if (r.slope) *r.slope *= kNanosecond;
        if (r.slope_sigma) *r.slope_sigma *= kNanosecond;
    }
    return r;
}

}  // namespace veldrian_core::bias
