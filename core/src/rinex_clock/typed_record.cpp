/*
 * Renders clock records held as values into record lines, and shows them as a ClockRecord. Both
 * paths branch on which alternative the epoch variant holds: an instant is converted to civil
 * fields, while civil fields are used as they stand, with the source's seconds text where it fits.
 * Rendering finishes its checks of values, epoch, name and year before any line is built, so a
 * refusal returns an error and no partial record. Column positions follow from the widths appended
 * in order, so a text wider than its field would shift all that comes after it.
 */
#include "rinex_clock/typed_record.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "id/id.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/header_labels.hpp"
#include "rinex_clock/numeric.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock {
namespace {

using Error = RinexClockError;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;

// Indexed by a value's position in the record and passed to the formatter with it, so the order
// must stay that of `values`.
constexpr std::string_view kValueNames[6] = {"bias", "sigma", "rate", "rate_sigma", "acceleration",
                                             "acceleration_sigma"};

bool writable_scale(TimeScale scale) noexcept {
    switch (scale) {
        case TimeScale::Utc:
        case TimeScale::Tai:
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Bdt:
        case TimeScale::Qzsst: return true;
        default: return false;
    }
}

bool ascii_text(std::string_view text) noexcept {
    for (char c : text) {
        // The cast matters where plain char is signed: bytes from 0x80 up would be negative there
        // and never pass the comparison.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether a seconds text states a non-zero digit past its 15th decimal,
// which the femtosecond fields cannot hold.
bool finer_than_femtoseconds(std::string_view text) noexcept {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return false;
    // With the point at index 1, the 15 decimals held sit at indexes 2 to 16 and the scan starts
    // at 17. Zeros there do not count as finer digits.
    for (std::size_t k = point + 16; k < text.size(); ++k) {
        if (text[k] >= '1' && text[k] <= '9') return true;
    }
    return false;
}

// A text longer than `width` is appended whole, not cut, so callers must pass texts that fit or
// the later columns move.
void pad_right_aligned(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

std::string zero_padded(std::int64_t value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
    return buffer;
}

}  // namespace

ClockRecord TypedRecord::view(const EpochReading& reading) const {
    ClockRecord out;
    out.record_type = record_type;
    out.name = name;
    if (const auto* held = std::get_if<InstantEpoch>(&epoch)) {
        out.epoch = held->instant;
        // When the instant has no civil form the view keeps its default civil fields and still
        // carries the instant.
        if (const auto civil = instant_to_valid_civil(held->instant)) out.civil = *civil;
    } else {
        const CivilEpoch& civil = std::get<CivilEpoch>(epoch);
        out.civil = civil.fields;
        out.seconds_text = civil.seconds_text;
        if (reading.scale) {
            if (auto instant = civil_to_instant(*reading.scale, civil.fields)) out.epoch = *instant;
        }
    }
    if (record_type == ClockRecordType::AS) {
        // The satellite is the parsed token, while `name` stays as given. An AS name that does not
        // parse leaves it empty.
        if (const auto id = id::GnssSatelliteId::parse(validate::trim_white_space(name))) out.satellite = id->token();
    }
    out.values = values;
    out.reading = ClockRecordReading::edited();
    out.trailing_text = trailing_text;
    return out;
}

// An instant returns the spelling stored with it. A civil epoch has none stored, so one is made
// from its fields, without the seconds text.
PointEpochSource TypedRecord::sample_source() const {
    if (const auto* held = std::get_if<InstantEpoch>(&epoch)) return held->source;
    return PointEpochSource::civil(std::get<CivilEpoch>(epoch).fields);
}

std::expected<RenderedRecord, RinexClockError> render_record_with(const TypedRecord& record, ClockLayout layout,
                                                                  std::optional<TimeScale> product_scale,
                                                                  bool last_column_85, bool allow_rounding) {
    // The code below reads value 0 unconditionally and has six text slots, so the list must hold
    // one to six values once this point is passed.
    if (auto checked = check_record_values(record.values); !checked) return std::unexpected(checked.error());

    RenderedRecord out;
    validate::ValidCivilFemtosecond civil;
    std::optional<std::string_view> restated;
    if (const auto* held = std::get_if<TypedRecord::InstantEpoch>(&record.epoch)) {
        const Instant* instant = &held->instant;
        if (const auto* split = std::get_if<JulianDateSplit>(&instant->repr)) {
            // The finite test comes before the range test because a NaN fraction compares false
            // with 1.0 and would pass it. A fraction of exactly 1.0 or -1.0 is accepted.
            if (!std::isfinite(split->jd_whole) || !std::isfinite(split->fraction)) {
                return std::unexpected(Error::invalid_input("epoch", "must be finite"));
            }
            if (std::fabs(split->fraction) > 1.0) {
                return std::unexpected(Error::invalid_input("epoch", "Julian-date fraction out of range"));
            }
        }
        // Tested before the product scale, so a scale that cannot be written is reported as
        // unsupported even when it also differs from the product's.
        if (!writable_scale(instant->scale)) return std::unexpected(Error{Error::UnsupportedTimeScale{instant->scale}});
        if (product_scale && *product_scale != instant->scale) {
            return std::unexpected(Error::invalid_input("epoch", "epoch scale does not match clock time scale"));
        }
        const auto fields = instant_to_valid_civil(*instant);
        if (!fields) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
        // The civil fields hold the nearest microsecond. Where they do not give the same instant
        // back, writing them changes the epoch, which needs the caller's consent.
        if (!civil_restates_instant(*fields, *instant)) {
            if (!allow_rounding) {
                return std::unexpected(
                    Error::invalid_input("epoch", "the epoch field cannot restate this instant without rounding it"));
            }
            out.rounded = true;
        }
        civil = *fields;
    } else {
        const TypedRecord::CivilEpoch& epoch = std::get<TypedRecord::CivilEpoch>(record.epoch);
        civil = epoch.fields;
        const auto& text = epoch.seconds_text;
        // Nine bytes fit the narrower V304 seconds field and the ten columns of the other layouts
        // alike. The text then replaces the second and microsecond fields: "5.25" is written as
        // "5.25", not as 5.250000.
        if (text && !text->empty() && text->size() <= 9 && ascii_text(*text)) {
            restated = *text;
        } else {
            // A text too long to restate is not a rounding by itself: "30.0000000" has ten bytes
            // and, with zero femtoseconds, becomes 30.000000. Digits past the 15th decimal must be
            // sought in the text, as the fields cannot hold them.
            const bool text_finer = text && finer_than_femtoseconds(*text);
            if (text_finer || civil.femtosecond != 0) {
                if (!allow_rounding) {
                    return std::unexpected(Error::invalid_input(
                        "epoch", text_finer ? "the source seconds field states digits finer than this product holds"
                                            : "the seconds field states microseconds and this epoch carries finer "
                                              "digits"));
                }
                const auto rounded = nearest_microsecond_civil(civil);
                if (!rounded) return std::unexpected(Error::invalid_input("epoch", "invalid civil clock epoch"));
                civil = *rounded;
                out.rounded = true;
            }
        }
    }

    std::array<std::array<char, 19>, 6> texts{};
    for (std::size_t k = 0; k < record.values.size(); ++k) {
        if (auto written = numeric::format_e19_12_into(kValueNames[k], record.values[k], texts[k].data()); !written) {
            return std::unexpected(written.error());
        }
    }
    const bool wide = layout == ClockLayout::V304;
    // This must pass before the line is built: the padding after the name subtracts its size from
    // 9 or 4 in unsigned arithmetic, which would wrap for a longer name.
    if (auto named = validate_name(record.name, record.record_type == ClockRecordType::AS ? "satellite" : "name", wide);
        !named) {
        return std::unexpected(named.error());
    }
    if (civil.year < 0 || civil.year > 9999) {
        return std::unexpected(Error::invalid_input("epoch", "civil year does not fit the four-digit year field"));
    }

    std::string seconds;
    if (restated) {
        seconds = std::string(*restated);
    } else {
        seconds = std::to_string(civil.second) + "." + zero_padded(civil.microsecond, 6);
    }
    const auto value_text = [&](std::size_t k) { return std::string_view(texts[k].data(), 19); };
    std::string line;
    line.reserve(wide ? 86 : 80);
    line += record_type_code(record.record_type);
    line += ' ';
    line += record.name;
    line.append((wide ? 9 : 4) - record.name.size(), ' ');
    line += ' ';
    line += zero_padded(civil.year, 4);
    for (const std::uint32_t field : {civil.month, civil.day, civil.hour, civil.minute}) {
        line += ' ';
        line += zero_padded(field, 2);
    }
    // Both layouts spend 26 columns on the epoch: 16 for year to minute, then a blank and 9 for
    // V304 or 10 otherwise. epoch_departure counts on this.
    if (wide) line += ' ';
    pad_right_aligned(line, seconds, wide ? 9 : 10);
    if (wide) line += ' ';
    pad_right_aligned(line, std::to_string(record.values.size()), wide ? 2 : 3);
    line += "   ";
    line += value_text(0);
    if (record.values.size() >= 2) {
        // In V304 the first value ends in column 64, so two blanks put the second in columns 67 to
        // 85 and one blank puts it in 66 to 84.
        line += (wide && last_column_85) ? "  " : " ";
        line += value_text(1);
    }
    if (record.trailing_text) {
        const auto& [text, column] = *record.trailing_text;
        // `column` is a zero-based offset: a 79-character line and column 80 give one blank, then
        // the text. Equal lengths join without a blank.
        if (line.size() > column) {
            return std::unexpected(
                Error::invalid_input("trailing_text", "the rendered record overlaps the source suffix column"));
        }
        line.append(column - line.size(), ' ');
        line += text;
    }
    out.lines.push_back(std::move(line));
    if (record.values.size() > 2) {
        std::string continuation = wide ? "   " : "";
        for (std::size_t k = 2; k < record.values.size(); ++k) {
            if (k > 2) continuation += wide ? "  " : " ";
            continuation += value_text(k);
        }
        out.lines.push_back(std::move(continuation));
    }
    return out;
}

policy::ClockWriteDeparture epoch_departure(std::size_t index, const TypedRecord& record,
                                            const EpochReading& reading, ClockLayout layout,
                                            std::string_view first_line) {
    // The offsets are the type code, a blank, the name field of 9 or 4 columns and another blank,
    // as render_record_with lays them out.
    const std::size_t start = layout == ClockLayout::V304 ? 13 : 8;
    const std::size_t end = start + 26;
    std::string written;
    // A line shorter than the epoch's end leaves the written text empty.
    if (first_line.size() >= end) {
        std::string_view field = first_line.substr(start, end - start);
        std::size_t k = 0;
        while (k < field.size()) {
            while (k < field.size() && validate::trim_white_space(field.substr(k, 1)).empty()) ++k;
            const std::size_t from = k;
            while (k < field.size() && !validate::trim_white_space(field.substr(k, 1)).empty()) ++k;
            if (k > from) {
                if (!written.empty()) written += ' ';
                written += field.substr(from, k - from);
            }
        }
    }
    // The instant comes from the held record, before rounding, and `written` from the line, so the
    // two show what changed.
    return policy::ClockWriteDeparture{
        policy::ClockWriteDeparture::EpochAtNearestMicrosecond{record.view(reading).epoch, record.name, written, index}};
}

}  // namespace veldrian_core::rinex_clock
