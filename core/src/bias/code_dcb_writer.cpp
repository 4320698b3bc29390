/*
 * Produces the text of a monthly DCB table from a bias set, or restates the stored source lines
 * when the set was read from that same format. On the generating route the header's options are
 * validated first, then the records are checked against them, and only then are rows laid out,
 * because the title states the observable pair, month and time scale once for the whole table. The
 * text and byte entry points share this route. The first failure ends the work with an error, so a
 * partial table is not returned.
 */
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bias/code_dcb.hpp"
#include "bias/sinex_writer.hpp"
#include "bias/text.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::bias {

namespace {

constexpr double kNanosecond = 1e-9;

std::optional<std::string_view> dcb_scale_label(TimeScale scale) {
    switch (scale) {
        case TimeScale::Utc: return "UTC";
        case TimeScale::Tai: return "TAI";
        case TimeScale::Tt: return "TT";
        case TimeScale::Tcg: return "TCG";
        case TimeScale::Tdb: return "TDB";
        case TimeScale::Tcb: return "TCB";
        case TimeScale::Gpst: return "G";
        case TimeScale::Gst: return "E";
        case TimeScale::Bdt: return "C";
        case TimeScale::Qzsst: return "J";
        // This scale has no label in the title, so the empty result makes the writer refuse it
        // with UnsupportedTimeSystem.
        case TimeScale::Glonasst: return std::nullopt;
    }
    return std::nullopt;
}

std::expected<void, BiasError> check_station(std::string_view name) {
    const auto bad = [](std::string_view reason) { return std::unexpected(BiasError::invalid_input("station", reason)); };
    // Emptiness is settled first because front() and back() further down are undefined on an empty
    // view.
    if (trim_white(name).empty()) return bad("missing");
    // Line breaks are also below 0x20, so this test must precede the loop to keep its own reason.
    // A break inside a name would split one row into two.
    if (name.find_first_of("\n\r") != std::string_view::npos) return bad("line injection");
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return bad("contains control character");
    }
    if (!is_ascii(name)) return bad("cannot fit format");
    // An outer blank would merge with the padding of the 16-character field, and the name could no
    // longer be told from its trimmed form.
    if (name.front() == ' ' || name.back() == ' ') return bad("shifts fixed columns");
    if (name.size() > 16) return bad("cannot fit format");
    return {};
}

std::string pad_right(std::string_view s, std::size_t width) {
    std::string out(s);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

// Formats seconds as nanoseconds in a nine-character field and succeeds only if the printed text
// reads back to the identical double. For 1e-9 the text is 1.000 after four blanks. 1.0004e-9
// prints the same text, reads back as 1e-9 and is refused as excessive precision.
std::expected<std::string, BiasError> validate_dcb_numeric(std::string_view name, double seconds) {
    const auto bad = [&](std::string_view reason) { return std::unexpected(BiasError::invalid_input(name, reason)); };
    if (!std::isfinite(seconds)) return bad("not finite");
    const double n = seconds / kNanosecond;
    // A large finite input can still overflow to infinity in the division, hence a second test.
    if (!std::isfinite(n)) return bad("cannot fit format");
    // printf rounds from the double's exact value, ties to even.
    char buffer[512];
    const int written = std::snprintf(buffer, sizeof buffer, "%9.3f", n);
    // The 9 in the format is a minimum width, not a limit, so longer numbers are caught here:
    // 99999.999 fits, while 100000.000 needs ten characters.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof buffer || written > 9) return bad("cannot fit format");
    const std::string text(buffer, static_cast<std::size_t>(written));
    const auto back = validate::strict_f64(trim_white(text), "value");
    if (!back) return bad("cannot fit format");
    if (*back * kNanosecond != seconds) return bad("excessive precision");
    return text;
}

std::expected<void, BiasError> check_dcb_records(const BiasSet& set, const CodeDcbOptions& metadata) {
    if (!set.time_scale || *set.time_scale != metadata.time_scale) {
        return std::unexpected(BiasError{BiasError::UnsupportedTimeSystem{set.time_scale}});
    }
    const auto interval = dcb_month_interval(metadata.year, metadata.month);
    if (!interval) return std::unexpected(interval.error());
    const std::int64_t start = interval->first.absolute_seconds();
    const std::int64_t end = interval->second.absolute_seconds();
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const BiasRecord& r = set.records[i];
        const auto mismatch = [&](std::string_view field) {
            return std::unexpected(BiasError{BiasError::DcbRecordMismatch{i, field}});
        };
        if (r.kind != BiasKind::Dsb || r.family != BiasFamily::Code || r.unit != BiasUnit::Ns) {
            return std::unexpected(
                BiasError::invalid_input("bias set", "CODE DCB writer requires code DSB records"));
        }
        if (!std::holds_alternative<BiasTarget::Satellite>(r.target.value) &&
            !std::holds_alternative<BiasTarget::SystemStation>(r.target.value)) {
            return std::unexpected(
                BiasError::invalid_input("bias target", "CODE DCB writer supports satellite and receiver records"));
        }
        // The title names one observable pair for all rows, so each record must carry the codes
        // that this pair maps to for the record's own system.
        const auto codes = map_legacy_dcb_pair(r.target.system(), metadata.obs1, metadata.obs2);
        if (!codes || r.obs1 != codes->first || !r.obs2 || *r.obs2 != codes->second) return mismatch("observables");
        // Rows carry no dates. The title's month stands for the validity, so both bounds must be
        // present and equal the month's limits to the second.
        if (!r.valid_from || r.valid_from->absolute_seconds() != start || !r.valid_until ||
            r.valid_until->absolute_seconds() != end) {
            return mismatch("validity interval");
        }
        // A row has columns for target, value and sigma only. A record with an SVN or a slope is
        // refused because that information would be dropped silently.
        if (r.svn) return mismatch("svn");
        if (r.slope) return mismatch("slope");
        if (r.slope_sigma) return mismatch("slope sigma");
    }
    return {};
}

// Does not compare the records with the metadata; generate runs check_dcb_records beforehand for
// that.
std::expected<std::string, BiasError> write_generated_code_dcb(std::span<const BiasRecord> records,
                                                               const CodeDcbOptions& metadata) {
    const auto label = dcb_scale_label(metadata.time_scale);
    if (!label) return std::unexpected(BiasError{BiasError::UnsupportedTimeSystem{metadata.time_scale}});
    char title[96];
    // The label is a string_view without a guaranteed terminator, so its length is passed
    // explicitly.
    std::snprintf(title, sizeof title, "# DCB %s-%s %04d-%02u %.*s\n", metadata.obs1.c_str(), metadata.obs2.c_str(),
                  static_cast<int>(metadata.year), static_cast<unsigned>(metadata.month),
                  static_cast<int>(label->size()), label->data());
    std::string out = title;
    out += " PRN / STATION NAME        VALUE (ns)  RMS (ns)\n";
    out += "***   ****************    *****.***   *****.***\n";
    for (const BiasRecord& r : records) {
        auto value = validate_dcb_numeric("value", r.value);
        if (!value) return std::unexpected(value.error());
        std::string sigma;
        if (r.sigma) {
            if (!std::isfinite(*r.sigma)) return std::unexpected(BiasError::invalid_input("sigma", "not finite"));
            auto text = validate_dcb_numeric("sigma", *r.sigma);
            if (!text) return std::unexpected(text.error());
            sigma = "   " + *text;
        }
        if (const auto* s = std::get_if<BiasTarget::Satellite>(&r.target.value)) {
            // Both target kinds fill 26 characters before the value: 3 + 23 here, 6 + 16 + 4 for a
            // station. Changing one number shifts the value out from under its header column.
            out += pad_right(s->satellite.token(), 3);
            out.append(23, ' ');
        } else if (const auto* st = std::get_if<BiasTarget::SystemStation>(&r.target.value)) {
            if (auto ok = check_station(st->station); !ok) return std::unexpected(ok.error());
            out += pad_right(std::string(1, id::system_letter(st->system)), 6);
            out += pad_right(st->station, 16);
            out.append(4, ' ');
        } else {
            return std::unexpected(
                BiasError::invalid_input("bias target", "CODE DCB writer supports satellite and receiver records"));
        }
        out += *value;
        out += sigma;
        out += '\n';
    }
    return out;
}

namespace {

std::expected<std::string, BiasError> generate(const BiasSet& set) {
    if (!set.header.dcb_meta) return std::unexpected(BiasError{BiasError::MissingWriterMetadata{"dcb_meta"}});
    const CodeDcbOptions& meta = *set.header.dcb_meta;
    if (auto ok = validate_dcb_options(meta); !ok) return std::unexpected(ok.error());
    if (auto ok = check_dcb_records(set, meta); !ok) return std::unexpected(ok.error());
    return write_generated_code_dcb(set.records, meta);
}

}  // namespace

std::expected<std::string, BiasError> write_code_dcb(const BiasSet& set) {
    // On this route the output depends on source_lines alone; records and header metadata are not
    // consulted.
    if (set.source_format == BiasSourceFormat::CodeDcb) return restate_source_text(set.source_lines);
    return generate(set);
}

std::expected<std::vector<std::uint8_t>, BiasError> write_code_dcb_bytes(const BiasSet& set) {
    if (set.source_format == BiasSourceFormat::CodeDcb) return restate_source_bytes(set.source_lines);
    auto text = generate(set);
    if (!text) return std::unexpected(text.error());
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

}  // namespace veldrian_core::bias
