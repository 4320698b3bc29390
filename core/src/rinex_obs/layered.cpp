// Layered header records: the plain-field records, the two observation-type
// lists, dispatch to the table readers, and the repeat check of
// single-valued records.
#include <array>
#include <span>

#include "error/text_forms.hpp"
#include "rinex_obs/block.hpp"
#include "rinex_obs/fields.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_obs {

namespace {

// Parses the header records that can be laid over a header block and guards against records that
// contradict each other. parse_layered_record picks a reader by label, stores the value in the
// block and reports whether the label was its own. Observation lists may span several lines, so
// their state lives in the block: the system being filled, the number of codes still owed and the
// line of the count. check_single_value runs after a value has been stored and compares it with
// the one kept from an earlier record of the same label.
Error parse_error(std::string message) { return Error::parse(std::move(message)); }

// Turns a blank field into an absent value, so an empty string is not stored for it.
std::optional<std::string> text_or_absent(std::string_view field) {
    std::string_view t = trim(field);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

using Names = std::array<const char*, 3>;

// Tries three readings in turn: the fixed columns, the first three words, then the columns again
// without the demand that the rest be blank. The first one to give three numbers wins, and its
// values must then fit F14.4. If none does, the words are read again to name the field at fault.
std::expected<std::array<double, 3>, Error> strict_vec3_tokens(std::string_view text, std::string_view line,
                                                               const Names& names) {
    // Takes three texts as numbers, or nothing at all when one is blank or malformed. Its errors
    // are swallowed because another reading may still succeed.
    auto strict3 = [&](const std::array<std::string_view, 3>& f) -> std::optional<std::array<double, 3>> {
        std::array<double, 3> v{};
        for (int i = 0; i < 3; ++i) {
            if (is_blank(f[i])) return std::nullopt;
            auto r = validate::strict_f64(f[i], names[i]);
            if (!r) return std::nullopt;
            v[i] = *r;
        }
        return v;
    };
    std::optional<std::array<double, 3>> found;
    // Fixed form: nothing outside the three F14.4 fields.
    if (is_ascii(text) && is_blank(cols_from(text, 43))) {
        found = strict3({cols(text, 1, 14), cols(text, 15, 28), cols(text, 29, 42)});
    }
    std::vector<std::string_view> tokens;
    split_tokens(text, tokens);
    // Serves numbers written in other widths, which the fixed columns would cut apart.
    if (!found && tokens.size() >= 3) found = strict3({tokens[0], tokens[1], tokens[2]});
    if (!found) {
        // Helps when full fields touch and text follows them: three values like -12345678.1234
        // fill 14 columns apiece and form one word, so only the columns separate them. A field
        // that the text does not fully cover comes back empty and fails the reading.
        auto field = [&](std::size_t a, std::size_t b) {
            return text.size() >= b ? cols(text, a, b) : std::string_view{};
        };
        found = strict3({field(1, 14), field(15, 28), field(29, 42)});
    }
    if (!found) {
        if (tokens.size() < 3) {
            // With two words present, names[2] is reported, the third component.
            return std::unexpected(field_error(validate::FieldError::missing(names[tokens.size()]), line));
        }
        for (int i = 0; i < 3; ++i) {
            auto v = strict_f64_token(tokens[i], names[i], line);
            if (!v) return std::unexpected(v.error());
            auto e = exact_in_field(14, 4, names[i], line, *v);
            if (!e) return std::unexpected(e.error());
        }
        // Every token reads and fits: the fixed readings failed only on layout.
        return std::unexpected(field_error(validate::FieldError::missing(names[0]), line));
    }
    // A value with more decimals than the field holds is refused here, not rounded.
    for (int i = 0; i < 3; ++i) {
        auto e = exact_in_field(14, 4, names[i], line, (*found)[i]);
        if (!e) return std::unexpected(e.error());
    }
    return *found;
}

// Counts what the system already holds, because a further declaration for the same system adds to
// its list. With 600 held, a count of 399 gives 999 and passes, while 400 gives 1000 and is
// refused.
std::expected<void, Error> ensure_obs_type_count_fits(const CodeLists& lists, GnssSystem system, std::size_t count,
                                                      std::string_view line) {
    auto it = lists.find(system);
    const std::size_t held = it == lists.end() ? 0 : it->second.size();
    // Stops at the largest size instead of wrapping round, so a huge count cannot come out small
    // and slip under the limit.
    const std::size_t total = count > SIZE_MAX - held ? SIZE_MAX : count + held;
    if (total >= 1000) {
        return std::unexpected(parse_error("RINEX OBS " + std::string(id::system_display_name(system)) +
                                           " SYS / # / OBS TYPES declares " + std::to_string(total) +
                                           " codes, exceeding the I3 field maximum of 999 in " + quoted(line)));
    }
    return {};
}

// Shared by the two places that detect an overrun: a code with no place left, and a continuation
// line after the list is full.
Error more_codes_than_declared(const HeaderBlock& block, GnssSystem system, std::string_view line) {
    return parse_error("RINEX OBS " + std::string(id::system_display_name(system)) +
                       " SYS / # / OBS TYPES lists more codes than declared in " + quoted(line) + overrun_at(block));
}

// Appends codes and pays off the owed counter one by one. Fewer codes than owed is fine here,
// since continuation lines may follow; the shortage is caught by the next declaration or at END OF
// HEADER.
std::expected<void, Error> push_obs_type_tokens(HeaderBlock& block, GnssSystem system,
                                                std::span<const std::string_view> tokens, std::string_view line) {
    // Creates the list if the system has none, so a declaration without codes on its line still
    // leaves an entry.
    auto& list = block.code_lists[system];
    for (auto t : tokens) {
        if (block.codes_owed == 0) return std::unexpected(more_codes_than_declared(block, system, line));
        if (t.size() > 3) {
            return std::unexpected(parse_error("RINEX OBS SYS / # / OBS TYPES code " + quoted(t) +
                                               " exceeds the A3 field width in " + quoted(line)));
        }
        list.emplace_back(t);
        --block.codes_owed;
    }
    return {};
}

// Called before a new declaration takes over the shared counter; otherwise the missing codes of
// the previous list would be forgotten.
std::expected<void, Error> open_list_error(const HeaderBlock& block, std::string_view line) {
    if (block.current_system && block.codes_owed > 0) {
        auto it = block.code_lists.find(*block.current_system);
        const std::size_t held = it == block.code_lists.end() ? 0 : it->second.size();
        return std::unexpected(parse_error("RINEX OBS " + std::string(id::system_display_name(*block.current_system)) +
                                           " SYS / # / OBS TYPES declares " + std::to_string(block.codes_owed + held) +
                                           " codes but supplies " + std::to_string(held) + " before " + quoted(line) +
                                           count_at(block)));
    }
    return {};
}

// Sorts a line into one of three kinds. A blank first column continues the current list, a system
// letter with a count opens a list, and anything else is tried as codes that have slid to the
// left. Opening checks the previous list, the letter and the total before it changes the block.
std::expected<void, Error> parse_obs_types_v3(HeaderBlock& block, std::string_view line) {
    std::vector<std::string_view> tokens;
    const std::string_view system_field = trim(cols(line, 1, 1));
    auto read_codes = [&]() -> std::expected<void, Error> {
        split_tokens(cols(line, 8, 60), tokens);
        if (!block.current_system) {
            if (!tokens.empty()) {
                return std::unexpected(parse_error(
                    "RINEX OBS SYS / # / OBS TYPES continuation record continues no declared list, in " + quoted(line)));
            }
            // A blank continuation line with no list declared is harmless and passes.
            return {};
        }
        return push_obs_type_tokens(block, *block.current_system, tokens, line);
    };
    if (system_field.empty()) return read_codes();
    // Failure is not an error yet: the count may stand off its columns, which the word reading
    // below handles.
    auto count = validate::strict_int<std::uint64_t>(cols(line, 4, 6), "obs_type_count");
    if (count) {
        if (auto r = open_list_error(block, line); !r) return r;
        auto sys = id::system_from_letter(system_field[0]);
        if (!sys) {
            return std::unexpected(parse_error("RINEX OBS unknown system letter " +
                                               error::debug_char(static_cast<unsigned char>(system_field[0]))));
        }
        if (auto r = ensure_obs_type_count_fits(block.code_lists, *sys, static_cast<std::size_t>(*count), line); !r) {
            return r;
        }
        block.current_system = *sys;
        block.codes_owed = static_cast<std::size_t>(*count);
        block.count_line = block.line.value_or(0);
        // The bare lookup creates the entry, so a system declared with zero codes is still known
        // to the header.
        block.code_lists[*sys];
        return read_codes();
    }
    split_tokens(cols(line, 1, 60), tokens);
    if (tokens.empty()) return std::unexpected(parse_error("RINEX OBS malformed SYS / # / OBS TYPES record: " + quoted(line)));
    // A line such as "G 2 C1C L1C" off its columns: the first word is the system, the second the
    // count, and codes start at the third.
    if (tokens.size() >= 2 && tokens[0].size() == 1) {
        auto c = validate::strict_int<std::uint64_t>(tokens[1], "obs_type_count");
        if (c) {
            auto sys = id::system_from_letter(tokens[0][0]);
            if (!sys) {
                return std::unexpected(parse_error("RINEX OBS unknown system letter " +
                                                   error::debug_char(static_cast<unsigned char>(tokens[0][0]))));
            }
            if (auto r = open_list_error(block, line); !r) return r;
            if (auto r = ensure_obs_type_count_fits(block.code_lists, *sys, static_cast<std::size_t>(*c), line); !r) {
                return r;
            }
            block.current_system = *sys;
            block.codes_owed = static_cast<std::size_t>(*c);
            block.count_line = block.line.value_or(0);
            return push_obs_type_tokens(block, *sys, std::span(tokens).subspan(2), line);
        }
    }
    if (!block.current_system) {
        return std::unexpected(parse_error("RINEX OBS malformed SYS / # / OBS TYPES record: " + quoted(line)));
    }
    // The line has neither a blank first column nor a readable count, so its words are taken as
    // codes for the list still open, as when a continuation begins in column 1.
    if (block.codes_owed > 0) return push_obs_type_tokens(block, *block.current_system, tokens, line);
    return std::unexpected(more_codes_than_declared(block, *block.current_system, line));
}

// One list serves the whole file here. A count opens it, a blank count field continues it, and
// codes start at column 7.
std::expected<void, Error> parse_obs_types_v2(HeaderBlock& block, std::string_view line) {
    const std::string_view count = trim(cols(line, 1, 6));
    std::vector<std::string_view> tokens;
    split_tokens(cols(line, 7, 60), tokens);
    if (!count.empty()) {
        if (block.rinex2_owed > 0) {
            const std::size_t held = block.rinex2_types.size();
            return std::unexpected(parse_error("RINEX OBS # / TYPES OF OBSERV declares " +
                                               std::to_string(block.rinex2_owed + held) + " codes but supplies " +
                                               std::to_string(held) + " before " + quoted(line) + count_at(block)));
        }
        auto c = strict_size_token(count, "rinex2.obs_type_count", line);
        if (!c) return std::unexpected(c.error());
        if (*c > 999) {
            return std::unexpected(parse_error("RINEX OBS # / TYPES OF OBSERV declares " + std::to_string(*c) +
                                               " codes, exceeding the 999 the SYS / # / OBS TYPES I3 field can "
                                               "carry, in " +
                                               quoted(line)));
        }
        // A new declaration replaces the former list, unlike the lists per system, which grow. The
        // earlier one must have been complete to get here.
        block.rinex2_types.clear();
        block.rinex2_owed = *c;
        block.count_line = block.line.value_or(0);
        block.rinex2_declared = true;
    } else if (block.rinex2_owed == 0) {
        // With nothing owed, a continuation line may only be blank.
        if (!tokens.empty()) {
            return std::unexpected(parse_error(
                "RINEX OBS # / TYPES OF OBSERV continuation record continues no declared list with codes left, in " +
                quoted(line)));
        }
        return {};
    }
    // Lengths are checked for the whole line before the first code is stored, so a code that is
    // too long is reported ahead of a list that overruns.
    for (auto t : tokens) {
        if (t.size() > 3) {
            return std::unexpected(parse_error("RINEX OBS # / TYPES OF OBSERV code " + quoted(t) +
                                               " exceeds the A3 field width in " + quoted(line)));
        }
        if (t.size() == 3) {
            return std::unexpected(parse_error("RINEX OBS # / TYPES OF OBSERV code " + quoted(t) +
                                               " exceeds the A3 field width it is written in, in " + quoted(line)));
        }
    }
    for (auto t : tokens) {
        if (block.rinex2_owed == 0) {
            return std::unexpected(
                parse_error("RINEX OBS # / TYPES OF OBSERV lists more codes than declared in " + quoted(line) +
                            overrun_at(block)));
        }
        block.rinex2_types.emplace_back(t);
        --block.rinex2_owed;
    }
    return {};
}

}  // namespace

// Zero stands for an unknown line and gives an empty text, so callers can append the result
// without a test.
std::string count_at(const HeaderBlock& block) {
    return block.count_line ? " (the count is at line " + std::to_string(block.count_line) + ")" : std::string();
}

std::string overrun_at(const HeaderBlock& block) {
    const bool apart = block.count_line && block.count_line != block.line.value_or(0);
    return (block.line ? " (line " + std::to_string(*block.line) + ")" : std::string()) +
           (apart ? count_at(block) : std::string());
}

// True means the record was taken, false that the label belongs to the caller, and an error that
// the label is known but its content is refused. Callers must tell the last two apart, since false
// changes nothing in the block.
std::expected<bool, Error> parse_layered_record(HeaderBlock& block, std::string_view label, std::string_view line) {
    if (label == "INTERVAL") {
        const std::string_view f = cols(line, 1, 10);
        if (is_blank(f)) {
            // A blank field withdraws an interval set earlier, so the record can also clear the
            // value.
            block.interval.reset();
        } else {
            auto v = strict_f64_token(f, "interval_s", line);
            if (!v) return std::unexpected(v.error());
            // Three decimals at most: 0.005 passes, 0.0005 is refused.
            auto e = exact_in_field(10, 3, "interval_s", line, *v);
            if (!e) return std::unexpected(e.error());
            block.interval = *v;
        }
        return true;
    }
    if (label == "MARKER NAME") {
        // A blank name leaves the earlier one standing. The marker type and number below differ: a
        // blank clears them.
        if (auto t = text_or_absent(cols(line, 1, 60))) block.marker_name = std::move(t);
        return true;
    }
    if (label == "MARKER TYPE") {
        block.marker_type = text_or_absent(cols(line, 1, 20));
        return true;
    }
    if (label == "MARKER NUMBER") {
        block.marker_number = text_or_absent(cols(line, 1, 20));
        return true;
    }
    if (label == "OBSERVER / AGENCY") {
        block.observer = text_or_absent(cols(line, 1, 20));
        block.agency = text_or_absent(cols(line, 21, 60));
        return true;
    }
    if (label == "REC # / TYPE / VERS") {
        // The record counts as present even when its fields are blank; they are then empty
        // strings.
        block.receiver = ReceiverInfo{std::string(trim(cols(line, 1, 20))), std::string(trim(cols(line, 21, 40))),
                                      std::string(trim(cols(line, 41, 60)))};
        return true;
    }
    if (label == "ANT # / TYPE") {
        block.antenna = AntennaInfo{std::string(trim(cols(line, 1, 20))), std::string(trim(cols(line, 21, 40)))};
        return true;
    }
    if (label == "SIGNAL STRENGTH UNIT") {
        if (auto t = text_or_absent(cols(line, 1, 20))) block.signal_strength_unit = std::move(t);
        return true;
    }
    if (label == "APPROX POSITION XYZ") {
        // The numbers come from columns 1 to 60, so the label cannot be taken for a value; the
        // full line goes along for messages.
        auto v = strict_vec3_tokens(cols(line, 1, 60), line,
                                    {"approx_position.x_m", "approx_position.y_m", "approx_position.z_m"});
        if (!v) return std::unexpected(v.error());
        block.approx_position = *v;
        return true;
    }
    if (label == "ANTENNA: DELTA H/E/N") {
        auto v = strict_vec3_tokens(cols(line, 1, 60), line,
                                    {"antenna_delta.height_m", "antenna_delta.east_m", "antenna_delta.north_m"});
        if (!v) return std::unexpected(v.error());
        block.antenna_delta = *v;
        return true;
    }
    // The records from here on are tables or lists with readers of their own, which share this one
    // result.
    std::expected<void, Error> r;
    if (label == "SYS / # / OBS TYPES") {
        r = parse_obs_types_v3(block, line);
    } else if (label == "# / TYPES OF OBSERV") {
        r = parse_obs_types_v2(block, line);
    } else if (label == "SYS / PHASE SHIFT") {
        r = parse_phase_shift(block, line);
    } else if (label == "SYS / SCALE FACTOR") {
        r = parse_scale_factor(block, line);
    } else if (label == "GLONASS SLOT / FRQ #") {
        r = parse_glonass_slots(block, line);
    } else if (label == "GLONASS COD/PHS/BIS") {
        r = parse_glonass_cod_phs_bis(block, line);
    } else {
        return false;
    }
    if (!r) return std::unexpected(r.error());
    return true;
}

// Equal repeats pass and differing ones are refused. It reads the value from the block, not from
// the line, so it must run after the record has been stored. Labels outside the chain may repeat
// freely.
std::expected<void, Error> check_single_value(HeaderBlock& block, std::string_view label, std::string_view line) {
    std::optional<SingleValue> value;
    if (label == "RINEX VERSION / TYPE") {
        // The version is compared together with the system letter read from the same line, so two
        // lines with equal numbers can still contradict.
        value = SingleValue{SingleValue::Version{block.version, block.rinex2_system}};
    } else if (label == "INTERVAL") {
        value = SingleValue{SingleValue::Number{block.interval}};
    } else if (label == "MARKER NAME") {
        // A blank name did not change the block, so there is nothing to compare. The signal
        // strength unit is treated the same way.
        if (is_blank(cols(line, 1, 60))) return {};
        value = SingleValue{SingleValue::Text{block.marker_name}};
    } else if (label == "MARKER TYPE") {
        value = SingleValue{SingleValue::Text{block.marker_type}};
    } else if (label == "MARKER NUMBER") {
        value = SingleValue{SingleValue::Text{block.marker_number}};
    } else if (label == "SIGNAL STRENGTH UNIT") {
        if (is_blank(cols(line, 1, 20))) return {};
        value = SingleValue{SingleValue::Text{block.signal_strength_unit}};
    } else if (label == "APPROX POSITION XYZ") {
        value = SingleValue{SingleValue::Vector{block.approx_position}};
    } else if (label == "ANTENNA: DELTA H/E/N") {
        value = SingleValue{SingleValue::Vector{block.antenna_delta}};
    } else if (label == "ANT # / TYPE") {
        value = SingleValue{SingleValue::Antenna{block.antenna}};
    } else if (label == "REC # / TYPE / VERS") {
        value = SingleValue{SingleValue::Receiver{block.receiver}};
    } else if (label == "OBSERVER / AGENCY") {
        value = SingleValue{SingleValue::ObserverAgency{block.observer, block.agency}};
    } else if (label == "TIME OF FIRST OBS") {
        value = SingleValue{SingleValue::Time{block.time_of_first_obs}};
    } else if (label == "TIME OF LAST OBS") {
        value = SingleValue{SingleValue::Time{block.time_of_last_obs}};
    } else if (label == "LEAP SECONDS") {
        value = SingleValue{SingleValue::LeapSeconds{block.leap_seconds}};
    } else if (label == "# OF SATELLITES") {
        value = SingleValue{SingleValue::Count{block.n_satellites}};
    } else {
        return {};
    }
    auto it = block.single_values.find(label);
    if (it != block.single_values.end()) {
        // The message shows both values, the remembered one first, so the two records can be told
        // apart.
        if (!(it->second == *value)) {
            return std::unexpected(parse_error("RINEX OBS " + std::string(label) +
                                               " records in one header block contradict: " + debug(it->second) +
                                               " and " + debug(*value) + ", in " + quoted(line)));
        }
        it->second = std::move(*value);
    } else {
        // The key is an own copy of the label, because the view points into a line that the caller
        // soon discards.
        block.single_values.emplace(std::string(label), std::move(*value));
    }
    return {};
}

}  // namespace veldrian_core::rinex_obs
