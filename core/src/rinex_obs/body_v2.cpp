// The RINEX 2 body layout: epoch lines with satellite lists, then for each
// satellite its observation lines of five values each.
#include "interrupt/interrupt.hpp"
#include "rinex_obs/fields.hpp"
#include "rinex_obs/reader.hpp"

namespace veldrian_core::rinex_obs::detail {

namespace {

Error parse_error(std::string message) { return Error::parse(std::move(message)); }

bool digit_at(std::string_view line, std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; }

// The epoch line's own shape, which no observation line has: a two-digit
// year in columns 2-3, blanks between the date fields and the seconds'
// point in column 19, where an observation line holds a value's digits.
bool looks_like_epoch_line(std::string_view line) {
    if (line.size() < 29 || line[18] != '.' || !digit_at(line, 2) || !digit_at(line, 17)) return false;
    for (std::size_t at : {3u, 6u, 9u, 12u}) {
        if (line[at] != ' ') return false;
    }
    return digit_at(line, 28);
}

// The shape nearly every value field has, read in place: blanks, an
// optional minus and the digits before the point in the field's eleventh
// column, three decimals after it; or the field all blank. It reads as the
// general reader reads it (the digits as one integer over a thousand);
// every other shape is left to that reader.
enum class PlainField { kOther, kBlank, kValue };

PlainField plain_field(const char* f, double& value) {
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9u; };
    if (f[10] != '.' || !digit(f[11]) || !digit(f[12]) || !digit(f[13])) {
        for (std::size_t i = 0; i < 14; ++i) {
            if (f[i] != ' ') return PlainField::kOther;
        }
        return PlainField::kBlank;
    }
    std::size_t i = 0;
    while (i < 10 && f[i] == ' ') ++i;
    // A value filling its first column may hold its neighbour's strength:
    // left to the general reader, which checks it.
    if (i == 0) return PlainField::kOther;
    const bool negative = i < 10 && f[i] == '-';
    if (negative) ++i;
    if (i == 10) return PlainField::kOther;
    std::int64_t m = 0;
    for (; i < 10; ++i) {
        if (!digit(f[i])) return PlainField::kOther;
        m = m * 10 + (f[i] - '0');
    }
    m = ((m * 10 + (f[11] - '0')) * 10 + (f[12] - '0')) * 10 + (f[13] - '0');
    const double v = static_cast<double>(m) / 1000.0;
    value = negative ? -v : v;
    return PlainField::kValue;
}

std::expected<void, Error> check_satellite_list(std::string_view line, std::uint64_t line_number) {
    if (satellite_list_cut(line)) {
        return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) +
                                           " ends inside a satellite of its satellite list, in " + quoted(line)));
    }
    // Satellites fill three columns each from column 33, right-aligned: one
    // whose last column is blank was moved off that grid, and it and its
    // neighbour would read as other satellites.
    for (std::size_t at = 34; at < std::min<std::size_t>(line.size(), 68); at += 3) {
        if (line[at] != ' ' || (line[at - 1] == ' ' && line[at - 2] == ' ')) continue;
        return std::unexpected(parse_error("RINEX OBS line " + std::to_string(line_number) +
                                           " holds a satellite of its satellite list, columns " +
                                           std::to_string(at - 1) + "-" + std::to_string(at + 1) +
                                           ", off its 3-column grid, in " + quoted(line)));
    }
    return {};
}

}  // namespace

std::expected<void, Error> Parser::parse_body_v2(LineSource& lines) {
    std::vector<std::string_view> tokens;
    // The line each satellite token was read from.
    std::vector<std::uint64_t> token_lines;
    std::vector<std::string_view> obs_lines;
    std::vector<std::uint64_t> obs_line_numbers;
    while (auto raw = lines.next()) {
        const std::string_view line = *raw;
        if (line.empty()) continue;
        interrupt::poll();
        const std::uint64_t epoch_line = lines.line_number();
        if (auto r = check_second_header(line, epoch_line); !r) return r;
        begin_epoch(lines, looks_like_epoch_line(line));
        if (auto r = check_last_column(line, epoch_line); !r) return r;
        auto head = read_epoch_line_v2(line, policy);
        if (!head) return std::unexpected(head.error());
        note_repeated_epoch(*head, epoch_line);
        if (auto r = check_epoch_field_cut(line, epoch_line, kEpochCountV2); !r) return r;
        if (auto r = check_epoch_field_cut(line, epoch_line, kEpochClockV2); !r) return r;
        ObsEpoch epoch;
        epoch.flag = head->flag;
        epoch.epoch = head->time;
        epoch.rcv_clock_offset_s = head->clock_offset;
        epoch.declared_record_count = head->count;
        if (head->flag != 0 && head->flag != 1 && head->flag != 6) {
            auto special = take_special_records(lines, head->count, head->flag >= 2 && head->flag <= 5);
            if (!special) return std::unexpected(special.error());
            if (head->flag >= 2 && head->flag <= 5) {
                if (auto r = apply_event(*special, epoch_line + 1); !r) return r;
            }
            epoch.special_records = std::move(*special);
            if (auto r = store_event(std::move(epoch), epoch_line); !r) return r;
            continue;
        }
        tokens.clear();
        if (auto r = check_satellite_list(line, epoch_line); !r) return r;
        append_epoch_sv_tokens_v2(line, head->count, tokens);
        token_lines.assign(tokens.size(), epoch_line);
        while (tokens.size() < head->count) {
            auto more = lines.next();
            if (!more) return std::unexpected(parse_error("RINEX OBS v2 epoch truncated: missing satellite-list line"));
            if (auto r = check_last_column(*more, lines.line_number()); !r) return r;
            if (auto r = check_satellite_list(*more, lines.line_number()); !r) return r;
            append_epoch_sv_tokens_v2(*more, head->count, tokens);
            token_lines.resize(tokens.size(), lines.line_number());
        }
        if (active_v2_types.empty()) {
            return std::unexpected(parse_error("RINEX OBS header has no # / TYPES OF OBSERV records"));
        }
        const std::size_t types = active_v2_types.size();
        const std::size_t per_satellite = (types + 4) / 5;
        SatelliteValues values;
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            const std::string_view token = tokens[t];
            obs_lines.clear();
            obs_line_numbers.clear();
            for (std::size_t k = 0; k < per_satellite; ++k) {
                auto obs = lines.next();
                if (!obs) return std::unexpected(parse_error("RINEX OBS epoch truncated: missing observation line"));
                // Where the epoch runs short of its lines (one lost, or two
                // glued), the next epoch's line stands where values are due:
                // named beside the epoch that is short.
                if (looks_like_epoch_line(*obs)) {
                    return std::unexpected(parse_error(
                        "RINEX OBS line " + std::to_string(lines.line_number()) +
                        " reads as an epoch line where observation line " + std::to_string(k + 1) +
                        " of satellite " + std::string(token) + " was due: the epoch of lines " +
                        std::to_string(epoch_line) + "-" + std::to_string(lines.line_number() - 1) +
                        " holds fewer observation lines than its satellites need, in " +
                        quoted(*obs)));
                }
                // Five fields a line, fewer on a satellite's last line.
                const std::size_t end = 16 * std::min<std::size_t>(5, types - 5 * k);
                if (obs->size() > end && !is_blank(columns_within(*obs, end, obs->size()))) {
                    return std::unexpected(past_last_field_error(lines.line_number(), end, *obs));
                }
                obs_lines.push_back(*obs);
                obs_line_numbers.push_back(lines.line_number());
            }
            auto sat = parse_sv_token_v2(file_header.rinex2_system, token);
            if (!sat) {
                block.push_unrepresentable_satellite_skip(token, token_lines[t]);
                continue;
            }
            if (auto r = check_repeated_satellite(values, *sat, token_lines[t], token); !r) return r;
            if (auto r = ensure_rinex2_system_obs_codes(sat->system); !r) return r;
            const auto& codes = active_codes.at(sat->system);
            std::vector<ObsValue> out(codes.size());
            // Without scale factors every value reads at its face.
            const bool unscaled = active_scales.empty();
            // Values written with a loss of lock and no strength: a strength
            // moved a column left makes one.
            unsigned lock_alone = 0;
            for (std::size_t k = 0; k < codes.size(); ++k) {
                const std::string_view obs = k / 5 < obs_lines.size() ? obs_lines[k / 5] : std::string_view{};
                const std::size_t start = 16 * (k % 5);
                if (start >= obs.size()) continue;
                const std::uint8_t lli = indicator_code(obs, start + 14);
                const std::uint8_t ssi = indicator_code(obs, start + 15);
                const bool lock_only = lli != kBlankIndicator && ssi == kBlankIndicator;
                if (unscaled && obs.size() >= start + 14 && usual_indicators(lli, ssi) && !lock_only) {
                    double face = 0.0;
                    if (const PlainField shape = plain_field(obs.data() + start, face); shape != PlainField::kOther) {
                        if (shape == PlainField::kValue) out[k].value = face;
                        out[k].lli = indicator_of(lli);
                        out[k].ssi = indicator_of(ssi);
                        continue;
                    }
                }
                lock_alone += lock_only ? 1 : 0;
                // Only a line that ends inside the field can have cut it.
                if (obs.size() < start + 14 && cut_value(obs, start)) {
                    const std::string_view type = k < active_v2_types.size() ? active_v2_types[k] : std::string_view{};
                    return std::unexpected(cut_value_error(obs_line_numbers[k / 5], k, type, obs));
                }
                auto value = read_value(columns_within(obs, start, 14), scale_factor(sat->system, codes[k]), obs);
                // Off the fast path: a point off the field's eleventh column,
                // or a digit in its first, is how a value moved a column reads.
                const bool moved_shape =
                    obs.size() >= start + 14 && ((obs[start + 10] >= '0' && obs[start + 10] <= '9') || obs[start] != ' ');
                if (!value || !usual_indicators(lli, ssi) || moved_shape) {
                    const std::string_view type = k < active_v2_types.size() ? active_v2_types[k] : std::string_view{};
                    // The satellite's other lines show the decimals it writes.
                    bool full_elsewhere = false;
                    for (std::size_t j = 0; j < obs_lines.size() && !full_elsewhere; ++j) {
                        full_elsewhere = j != k / 5 && writes_full_decimals(obs_lines[j], 16 * 8);
                    }
                    if (auto r = check_value_columns(obs, start, obs_line_numbers[k / 5], k, type, full_elsewhere); !r) {
                        return r;
                    }
                    note_undefined_lli(lli, obs_line_numbers[k / 5]);
                    // A short value right-aligned where the line's others are too.
                    if (!value) value = read_value(obs.substr(start, 14), scale_factor(sat->system, codes[k]), obs, false);
                    if (!value) return std::unexpected(at_value_line(value.error(), obs_line_numbers[k / 5]));
                }
                out[k].value = *value;
                out[k].lli = indicator_of(lli);
                out[k].ssi = indicator_of(ssi);
            }
            if (lock_alone == 1) note_moved_strengths(*sat, out, codes, obs_line_numbers, 5);
            values.insert_or_assign(*sat, std::move(out));
        }
        (head->flag == 6 ? epoch.cycle_slips : epoch.sats) = std::move(values);
        store_epoch(std::move(epoch));
    }
    return {};
}

}  // namespace veldrian_core::rinex_obs::detail
