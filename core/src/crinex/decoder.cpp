/*
 * Rebuilds epoch records from the difference-coded lines of a CRINEX text, keeping between calls
 * the state that the next difference builds on. Header lines go through the classifier first,
 * because it stores the observation counts that tell how many fields a data line has. Each epoch
 * call then patches the stored epoch line and either copies the special records of an event or
 * reads a clock line followed by one data line per satellite. Satellite arcs and flags live in
 * numbered slots and survive only from one data epoch to the next. A refusal part way through
 * leaves the line position, texts and arcs already moved on, so decoding cannot resume after it.
 */
#include "crinex/decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "format/columns.hpp"
#include "validate/field_error.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::crinex {

namespace {

namespace columns = veldrian_core::format::columns;

std::string quote_text(std::string_view text) { return validate::quoted_text(text); }

// A failed parse is rebuilt as a CRINEX refusal that quotes the whole line as well as the reason,
// so callers can forward it unchanged.
template <class T>
std::expected<T, error::Error> strict_int_token(std::string_view token, const char* field, std::string_view line) {
    auto value = validate::strict_int<T>(token, field);
    if (!value) {
        return std::unexpected(
            crinex_error(fmt::format("CRINEX invalid {}: {} in {}", field, value.error().message(), quote_text(line))));
    }
    return *value;
}

std::string_view trim(std::string_view text) { return trim_ws(text); }

// Non-blank codes among fixed-width fields starting at `first` every `step`
// bytes.
std::size_t named_codes(std::string_view line, std::size_t first, std::size_t width, std::size_t step,
                        std::size_t fields) {
    std::size_t named = 0;
    // A blank field does not end the scan, so codes after a gap count too. With 10, 2, 6 and 9 the
    // fields start at bytes 10, 16 and so on up to 58, and the last one ends at 60, where the
    // label begins.
    for (std::size_t i = 0; i < fields; ++i) {
        const std::size_t start = first + i * step;
        if (!trim(columns::raw_field(line, start, start + width)).empty()) ++named;
    }
    return named;
}

// A type-list line whose codes, read as the words a RINEX reader reads,
// are not the codes its fixed fields hold: a code one column off, split
// over a field's end or run across the blank between two fields, changes
// the list while the field count still reads. Refused at the first byte
// outside the count and code fields; a code off its columns that every
// reading still finds once is read as written.
std::expected<void, error::Error> list_in_columns(std::string_view line, std::string_view label, std::size_t count_end,
                                                  std::size_t first, std::size_t width, std::size_t step,
                                                  std::size_t fields, std::size_t named) {
    // Bytes from 60 on are the label and would otherwise be counted as words.
    const std::size_t end = std::min<std::size_t>(line.size(), 60);
    std::size_t words = 0;
    std::optional<std::size_t> outside;
    for (std::size_t c = count_end; c < end; ++c) {
        if (line[c] == ' ') continue;
        // A word is counted at its first byte. One that runs out of the count field into this
        // range counts as starting at count_end.
        if (c == count_end || line[c - 1] == ' ') ++words;
        // The test against `first` comes first so the unsigned subtraction cannot wrap. With first
        // 7, width 3 and step 4, byte 10 gives remainder 3 and is a gap, while byte 11 gives
        // remainder 0 and opens the second field.
        const bool in_field = c >= first && (c - first) % step < width && (c - first) / step < fields;
        if (!in_field && !outside) outside = c;
    }
    // Both signs are needed for a refusal. A three-letter code at bytes 9 to 11 of a version 3
    // list touches two fields but is one word, and byte 10 lies outside, so it is refused. A
    // two-letter code at bytes 9 and 10 of a version 2 list is one word in one field and passes.
    if (words == named || !outside) return {};
    return std::unexpected(crinex_error(fmt::format(
        "CRINEX {} record holds {} at column {}, outside its count and code fields: {}", label,
        quote_text(line.substr(*outside, 1)), *outside + 1, quote_text(line))));
}

// Nothing for a body line without control bytes; else the refusal naming
// the first one and its column (`satellite` names a data line's owner).
std::expected<void, error::Error> no_control_byte(std::string_view line, std::string_view version,
                                                  std::string_view what, std::string_view satellite = {}) {
    const std::size_t at = control_byte_at(line);
    if (at == std::string_view::npos) return {};
    const std::string owner = satellite.empty() ? std::string() : " of " + std::string(satellite);
    return std::unexpected(crinex_error(fmt::format("CRINEX {} {}{} holds control byte {} at column {}: {}", version,
                                                    what, owner, quote_text(line.substr(at, 1)), at + 1,
                                                    quote_text(line))));
}

}  // namespace

// Takes off a whole trailing run of CR and LF in whatever mix, not just one terminator.
std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// Returns the next line as a view into the text, or nothing at the end; a final newline does not
// produce an extra empty line. The number counts from 1 and stays at the last line once the text
// is used up, which is how a truncated epoch gets reported at a real line.
std::optional<std::string_view> Lines::next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const char* base = text_.data() + pos_;
    const std::size_t left = text_.size() - pos_;
    const void* nl = std::memchr(base, '\n', left);
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : left;
    // The position moves by the raw length before the CRs are dropped: "ab\r\n" advances by 4 and
    // returns "ab".
    pos_ += nl ? len + 1 : len;
    ++number_;
    while (len > 0 && base[len - 1] == '\r') --len;
    return std::string_view(base, len);
}

// Skips lines that are empty once their CRs are gone; a line of spaces is still returned. Skipped
// lines are counted, so line numbers stay true to the input. Fit only for the gap between epochs,
// since inside one an empty line carries meaning.
std::optional<std::string_view> Lines::next_nonblank() {
    for (;;) {
        std::optional<std::string_view> line = next();
        if (!line || !line->empty()) return line;
    }
}

std::string_view header_label(std::string_view line) { return trim(columns::raw_field(line, 60, 80)); }

// Gives the key under which a system's observation count is stored and found. Empty text gets the
// blank's key, which is also where the count of a version 2 list is kept.
char32_t first_char_key(std::string_view text) {
    if (text.empty()) return U' ';
    const unsigned char b = static_cast<unsigned char>(text[0]);
    if (b < 0x80) return b;
    // A well-formed multi-byte character is its code point; a stray byte
    // gets a key outside Unicode, so it never meets a real character.
    std::size_t need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // Refuses a lone continuation byte as well as a character whose remaining bytes are cut off by
    // the end of the text.
    if (need == 0 || text.size() <= need) return 0x110000u + b;
    // The mask drops the length bits of the lead byte. For C3 A9, need is 1, the mask is 1F and
    // leaves 3, and the loop makes (3 << 6) | 29 hex, which is E9.
    char32_t cp = b & (0x3Fu >> need);
    for (std::size_t i = 1; i <= need; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) return 0x110000u + b;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return cp;
}

// The slots of ordinary satellite names are array indexes into this table, so it has its full size
// before the first epoch is read.
Decoder::Decoder() : table_(kTableSlots) {}

// Line number 0 stands for unknown and adds nothing to the message.
std::string Decoder::counted_at() const {
    return list_line_ == 0 ? std::string() : fmt::format(" (the count is at line {})", list_line_);
}

std::string Decoder::codes_short(std::string_view label) const {
    return fmt::format("CRINEX observation type list is {} codes short of its count before {}{}", pending_codes_, label,
                       counted_at());
}

// A later count for the same key replaces the earlier one, which lets an event record redefine a
// list in mid-file.
void Decoder::store_count(char32_t key, std::size_t count) {
    if (key < 128) {
        ascii_counts_[key] = count;
        return;
    }
    for (auto& [k, v] : other_counts_) {
        if (k == key) {
            v = count;
            return;
        }
    }
    other_counts_.emplace_back(key, count);
}

// Counts the lines a cycle-slip epoch takes up in RINEX 2 layout: satellite list continuations
// plus the observation lines of its satellites. Fails when one of them has no declared count.
std::expected<Decoder::CycleSlipLines, error::Error> Decoder::cycle_slip_lines(std::string_view epoch_line,
                                                                               std::uint64_t count) const {
    CycleSlipLines out;
    // The first twelve satellites fit on the epoch line, so 12 need no continuation and 13 need
    // one. Zero is handled apart because count - 1 would wrap.
    out.continuation = count == 0 ? 0 : (count - 1) / 12;
    // Satellites past the twelfth are not on the epoch line: they take the
    // first one's count.
    const auto token = [&](std::uint64_t i) {
        const std::size_t at = 32 + 3 * static_cast<std::size_t>(i < 12 ? i : 0);
        return columns::raw_field(epoch_line, at, at + 3);
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        auto n = obs_count_for(token(i));
        if (!n) return std::unexpected(std::move(n.error()));
        // Five values go on a line, rounded up: 5 types take one line and 7 take two.
        out.records += (*n + 4) / 5;
    }
    return out;
}

// Looks for the count of the satellite's own system first and then falls back to the one under the
// blank. Only a version 2 list fills the blank's entry, so with version 3 lists alone a satellite
// of an undeclared system is refused.
std::expected<std::size_t, error::Error> Decoder::obs_count_for(std::string_view satellite) const {
    const char32_t key = first_char_key(satellite);
    if (key < 128) {
        if (ascii_counts_[key]) return *ascii_counts_[key];
    } else {
        for (const auto& [k, v] : other_counts_) {
            if (k == key) return v;
        }
    }
    if (ascii_counts_[' ']) return *ascii_counts_[' '];
    return std::unexpected(
        crinex_error(fmt::format("CRINEX satellite {} has no declared observation count", quote_text(satellite))));
}

// Records how many codes the continuation lines still owe: a count of 12 with 9 codes on the first
// line leaves 3. More codes than the count are refused here.
std::expected<void, error::Error> Decoder::open_type_list(std::string_view line, std::string_view label,
                                                          std::size_t declared, std::size_t named) {
    if (declared < named) {
        return std::unexpected(crinex_error(fmt::format("CRINEX {} record names {} codes for a count of {}: {}", label,
                                                        named, declared, quote_text(line))));
    }
    pending_codes_ = declared - named;
    return {};
}

// Must be called once for each header line, in order, since the line number is derived from the
// number of calls. With the first header line at 3, the first call gives 3 + 1 - 1 = 3; a skipped
// call would shift the lines named in later refusals.
std::expected<void, error::Error> Decoder::classify_header_label(std::string_view line, std::string_view label) {
    ++header_calls_;
    return classify_list_line(line, label, first_header_line == 0 ? 0 : first_header_line + header_calls_ - 1);
}

std::expected<void, error::Error> Decoder::classify_list_line(std::string_view line, std::string_view label,
                                                              std::size_t number) {
    // Shared by both list formats. A continuation may name fewer codes than remain, which leaves
    // the list open for another line, but it may not name more, nor appear when no list is open.
    auto continuation = [&](std::size_t named) -> std::expected<void, error::Error> {
        if (pending_codes_ == 0) {
            return std::unexpected(crinex_error(fmt::format(
                "CRINEX {} continuation record continues no declared list: {}{}", label, quote_text(line), counted_at())));
        }
        if (pending_codes_ < named) {
            return std::unexpected(crinex_error(fmt::format("CRINEX {} continuation record names {} codes where {} "
                                                            "remain: {}{}",
                                                            label, named, pending_codes_, quote_text(line),
                                                            counted_at())));
        }
        pending_codes_ -= named;
        return {};
    };

    if (label == "RINEX VERSION / TYPE") {
        const std::string_view system = trim(columns::raw_field(line, 40, 41));
        // A mixed file has no single system to file a version 2 count under, so "M" leaves
        // file_system_ unset.
        if (!system.empty() && system != "M") file_system_ = first_char_key(system);
        return {};
    }
    if (label == "# / TYPES OF OBSERV") {
        const std::size_t named = named_codes(line, 10, 2, 6, 9);
        if (auto r = list_in_columns(line, label, 6, 10, 2, 6, 9, named); !r) return r;
        const std::string_view count_text = columns::raw_field(line, 0, 6);
        // A blank count field is what marks a continuation line in this format.
        if (trim(count_text).empty()) return continuation(named);
        // A new list may not start while the last one still owes codes. This is checked before the
        // new count overwrites the number owed.
        if (pending_codes_ != 0) return std::unexpected(crinex_error(codes_short(label)));
        auto count = strict_int_token<std::uint64_t>(count_text, "rinex2.obs_type_count", line);
        if (!count) return std::unexpected(std::move(count.error()));
        if (*count == 0) {
            return std::unexpected(crinex_error(fmt::format(
                "CRINEX invalid rinex2.obs_type_count: observation count must be positive in {}", quote_text(line))));
        }
        if (auto opened = open_type_list(line, label, *count, named); !opened) return opened;
        list_line_ = number;
        // The count goes under the file's system as well as the blank. Both are replaced together,
        // so a list redefined in an event leaves no old count to be found first.
        if (file_system_) store_count(*file_system_, *count);
        store_count(U' ', *count);
        return {};
    }
    if (label == "SYS / # / OBS TYPES") {
        const std::size_t named = named_codes(line, 7, 3, 4, 13);
        if (auto r = list_in_columns(line, label, 6, 7, 3, 4, 13, named); !r) return r;
        const std::string_view system = trim(columns::raw_field(line, 0, 1));
        // In version 3 the blank system letter, not the count field, marks a continuation.
        if (system.empty()) return continuation(named);
        if (pending_codes_ != 0) return std::unexpected(crinex_error(codes_short(label)));
        auto count = strict_int_token<std::uint64_t>(columns::raw_field(line, 3, 6), "rinex3.obs_type_count", line);
        if (!count) return std::unexpected(std::move(count.error()));
        if (*count == 0) {
            return std::unexpected(crinex_error(fmt::format(
                "CRINEX invalid rinex3.obs_type_count: observation count must be positive in {}", quote_text(line))));
        }
        if (auto opened = open_type_list(line, label, *count, named); !opened) return opened;
        list_line_ = number;
        store_count(first_char_key(system), *count);
        return {};
    }
    if (label == "END OF HEADER" && pending_codes_ != 0) {
        return std::unexpected(crinex_error(codes_short(label)));
    }
    return {};
}

// Event records can redefine the type lists, and the new counts hold from the next data epoch on.
// Other labels are passed over, so the file's system stays as the header set it. A list opened
// here must be completed within the same event.
std::expected<void, error::Error> Decoder::classify_event_lines(std::span<const std::string> lines) {
    // The special records follow their epoch line, when it is known.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view label = header_label(lines[i]);
        if (label == "# / TYPES OF OBSERV" || label == "SYS / # / OBS TYPES") {
            if (auto r = classify_list_line(lines[i], label, epoch_line == 0 ? 0 : epoch_line + 1 + i); !r) return r;
        }
    }
    if (pending_codes_ != 0) {
        return std::unexpected(crinex_error(codes_short("the end of an event record")));
    }
    return {};
}

// Maps a satellite name to the number of its state slot; the token must have three bytes. "G05"
// gives 7 * 100 + 5 = 705, " 05" gives 5 and "Z99" gives 2699. The blank letter has slots of its
// own, so " 05" and "G05" do not share arcs.
std::size_t Decoder::slot_of(std::string_view token) {
    const unsigned char s = static_cast<unsigned char>(token[0]);
    const unsigned char a = static_cast<unsigned char>(token[1]);
    const unsigned char b = static_cast<unsigned char>(token[2]);
    const bool letter = s == ' ' || (s >= 'A' && s <= 'Z');
    if (letter && a >= '0' && a <= '9' && b >= '0' && b <= '9') {
        const std::size_t system = s == ' ' ? 0 : static_cast<std::size_t>(s - 'A' + 1);
        return system * 100 + static_cast<std::size_t>(a - '0') * 10 + static_cast<std::size_t>(b - '0');
    }
    // Names of another shape, such as "G 5", are told apart by their three bytes packed into one
    // key and get slots after the table.
    const std::uint32_t key = (std::uint32_t{s} << 16) | (std::uint32_t{a} << 8) | b;
    for (std::size_t i = 0; i < extra_.size(); ++i) {
        if (extra_[i].first == key) return kTableSlots + i;
    }
    // Entries are only ever appended, so a slot number handed out earlier stays valid. A reference
    // into the list may not survive this growth, which is why callers keep slot numbers.
    extra_.emplace_back(key, SatState{});
    return kTableSlots + extra_.size() - 1;
}

// Ends the arcs and flags of satellites that left the list, or of the whole previous list when
// differences may not carry over. Going from G01 G02 to G02 G03 clears G01 and keeps G02; G03
// needs nothing, as its state was cleared when it last dropped out. current_ must be complete
// before this runs.
void Decoder::carry_satellite_state() {
    // A fresh stamp makes the marks of earlier epochs stale at once, so none has to be reset.
    ++stamp_;
    for (std::size_t slot : current_) state(slot).mark = stamp_;
    for (std::size_t slot : live_) {
        SatState& s = state(slot);
        if (!previous_valid_ || s.mark != stamp_) {
            s.arcs.clear();
            s.flags.clear();
        }
    }
    // From here live_ lists this epoch's slots in the order of its epoch line, so live_[j] belongs
    // to the data line at position j. current_ holds the old list until the next epoch clears it.
    live_.swap(current_);
    previous_valid_ = true;
}

// Reads the clock field, either a restart of the arc or a difference, and the picosecond text
// behind it when the extension is on. Both outputs are cleared first, so an absent value never
// shows the previous epoch's.
std::expected<void, error::Error> Decoder::decode_clock_line(std::string_view line,
                                                             std::optional<std::int64_t>& clock,
                                                             std::optional<std::string>& picoseconds) {
    clock.reset();
    picoseconds.reset();
    std::string_view field = line;
    std::optional<std::string_view> extension;
    if (picosecond_extension) {
        // The first blank parts the clock from the picosecond difference. A line that starts with
        // a blank therefore has no clock but may still carry picoseconds.
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            field = line.substr(0, blank);
            extension = line.substr(blank + 1);
        }
    }
    field = trim(field);
    if (field.empty()) {
        // A missing clock ends its arc, so the next clock has to be a restart and not a
        // difference.
        clock_arc_.reset();
    } else {
        auto reset = parse_reset(field);
        if (!reset) return std::unexpected(std::move(reset.error()));
        if (*reset) {
            if (clock_arc_) {
                clock_arc_->restart(**reset);
            } else {
                clock_arc_ = NumDiff::start(**reset);
            }
            clock = (*reset)->value;
        } else {
            const std::optional<std::int64_t> delta = parse_i64(field);
            if (!delta) {
                return std::unexpected(
                    crinex_error(fmt::format("CRINEX clock delta {} is not an integer", quote_text(field))));
            }
            if (!clock_arc_) return std::unexpected(crinex_error("CRINEX clock delta before any clock arc init"));
            auto value = clock_arc_->decompress(*delta);
            if (!value) return std::unexpected(std::move(value.error()));
            clock = *value;
        }
    }
    if (picosecond_extension) {
        // Without a second field the stored text is left as it is, so the last picoseconds apply
        // again. Text that is blank throughout means none.
        if (extension) picosecond_text_.apply(*extension);
        const std::string& text = picosecond_text_.bytes();
        const bool blank = text.find_first_not_of(' ') == std::string::npos;
        if (!blank) {
            const bool digits = text.size() == 5 && std::all_of(text.begin(), text.end(), [](char c) {
                                    return c >= '0' && c <= '9';
                                });
            if (!digits) {
                return std::unexpected(crinex_error(fmt::format("CRINEX epoch picoseconds {} are not five digits in {}",
                                                                quote_text(text), quote_text(line))));
            }
            picoseconds = text;
        }
    }
    return {};
}

// Decodes one data line: n fields, each ended by one blank, then the flag difference. In "3&100
// 5" the first field ends at byte 5, the blank at byte 6 is a missing second value, and the 5 at
// byte 7 is the third. A line that ends early leaves the remaining values missing.
std::expected<void, error::Error> Decoder::decode_sat_values(std::size_t slot, std::string_view satellite,
                                                             std::string_view line, std::size_t n, SatRecord& out) {
    SatState& s = state(slot);
    // Arc slots exist up to the last field the lines have held; the slots
    // beyond are empty by definition, so a large declared count costs
    // nothing until its fields appear.
    out.values.resize(n);
    std::size_t pos = 0;
    const std::size_t len = line.size();
    const char* data = line.data();
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<std::int64_t>& value = out.values[i];
        if (pos >= len || data[pos] == ' ') {
            // A missing observation ends its arc.
            value.reset();
            if (i < s.arcs.size()) s.arcs[i].reset();
            // A missing field is just its separator, so one byte is stepped over. Past the end of
            // the line pos keeps growing, and the comparisons with len allow for that.
            ++pos;
            continue;
        }
        if (s.arcs.size() <= i) s.arcs.resize(i + 1);
        // The usual field, a plain difference on a running arc, is read in
        // the same pass that finds its end.
        if (s.arcs[i]) {
            std::size_t j = pos;
            const bool negative = data[j] == '-';
            if (negative || data[j] == '+') ++j;
            const std::size_t digits_start = j;
            std::uint64_t magnitude = 0;
            // At most 18 digits are taken here, since any such number fits a signed 64-bit
            // integer. A longer one stops on a digit and is left to the general path below.
            while (j < len && j - digits_start < 18 && data[j] >= '0' && data[j] <= '9') {
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(data[j] - '0');
                ++j;
            }
            // Nothing has been changed before this test, so a field such as "3&100", which stops
            // at the "&", can be read again from its start.
            if (j > digits_start && (j == len || data[j] == ' ')) {
                const std::int64_t delta =
                    negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
                auto decoded = s.arcs[i]->decompress(delta);
                if (!decoded) return std::unexpected(std::move(decoded.error()));
                value = *decoded;
                pos = j + 1;
                continue;
            }
        }
        const void* blank = std::memchr(data + pos, ' ', len - pos);
        const std::size_t end = blank ? static_cast<std::size_t>(static_cast<const char*>(blank) - data) : len;
        const std::string_view field(data + pos, end - pos);
        pos = end + 1;
        if (field.find('&') != std::string_view::npos) {
            auto reset = parse_reset(field);
            if (!reset) return std::unexpected(std::move(reset.error()));
            std::optional<NumDiff>& arc = s.arcs[i];
            if (arc) {
                // Dereferenced without the test the clock line makes: this relies on parse_reset
                // giving a reset for a field that holds "&".
                arc->restart(**reset);
            } else {
                arc = NumDiff::start(**reset);
            }
            value = (*reset)->value;
            continue;
        }
        const std::optional<std::int64_t> delta = parse_i64(field);
        if (!delta) {
            // A field with a blank after it is complete, so a bad one is damage and decode_lossy
            // must refuse it. A bad field that runs to the end of the line may be a number cut
            // short, and is left open to being read as a cut.
            refused_before_line_end = end < len;
            return std::unexpected(
                crinex_error(fmt::format("CRINEX observation delta {} is not an integer", quote_text(field))));
        }
        std::optional<NumDiff>& arc = s.arcs[i];
        if (!arc) {
            refused_before_line_end = end < len;
            return std::unexpected(
                crinex_error(fmt::format("CRINEX observation {}[{}] has a delta before any arc init", satellite, i)));
        }
        auto decoded = arc->decompress(*delta);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        value = *decoded;
    }
    const std::string_view flag_difference = pos < len ? line.substr(pos) : std::string_view();
    // Two flag characters per observation: a longer text (trailing blanks
    // change nothing) is not a data line of this satellite, but a line read
    // out of place or two run together.
    if (flag_difference.find_last_not_of(' ') != std::string_view::npos &&
        flag_difference.find_last_not_of(' ') >= 2 * n) {
        // Cutting a line can only shorten it, so surplus text is never put down to a cut.
        refused_before_line_end = true;
        return std::unexpected(crinex_error(fmt::format("CRINEX data line of {} holds more than {} observation fields: {}",
                                                        satellite, n, quote_text(line))));
    }
    // A flag is a loss-of-lock or strength digit, or blank; a difference
    // keeps it (blank), blanks it ("&") or writes a digit. Any other byte is
    // text that landed among the flags, as a number run on past the fields
    // does, and would be read as flags no receiver wrote.
    const std::size_t stray = flag_difference.find_first_not_of(" &0123456789");
    if (stray != std::string_view::npos) {
        refused_before_line_end = true;
        return std::unexpected(crinex_error(fmt::format(
            "CRINEX flags of {} hold {} at column {}, which is no flag digit: {}", satellite,
            quote_text(flag_difference.substr(stray, 1)), pos + stray + 1, quote_text(line))));
    }
    std::string& stored = s.flags.bytes_mut();
    // Done before the length test below, which compares the new difference with the size of the
    // stored text.
    if (stored.size() >= 2 * n) stored.resize(2 * n);
    // A version 3 flag text that starts or grows is written out to its two
    // characters per observation, blanks as "&"; one that stops short of
    // them is a line cut off, whose last difference value is cut as well.
    if (is_v3 && flag_difference.size() > stored.size() && flag_difference.size() < 2 * n) {
        return std::unexpected(crinex_error(fmt::format(
            "CRINEX flags of {} end after {} of their {} characters: {}", satellite, flag_difference.size(), 2 * n,
            quote_text(line))));
    }
    // With 4 observations the flag text is 8 characters. A first difference of 5 has been refused
    // above, while 3 characters against 8 stored ones alter the start and leave the rest.
    s.flags.apply(flag_difference);
    // In version 1 a missing value has no flags, and the blanks are written into the stored text,
    // so the next epoch's difference is applied to them. Version 3 keeps the flags of a missing
    // value, and write_v3 writes them out.
    if (!is_v3) {
        if (stored.size() < 2 * n) stored.resize(2 * n, ' ');
        for (std::size_t i = 0; i < n; ++i) {
            if (!out.values[i]) {
                stored[2 * i] = ' ';
                stored[2 * i + 1] = ' ';
            }
        }
    }
    out.flags.clear();
    append_utf8_lossy(out.flags, stored);
    return {};
}

namespace {

// Whether the columns hold a blank-padded unsigned integer, or a decimal
// when `decimal` is set.
bool number_field(std::string_view text, std::size_t first, std::size_t last, bool decimal) {
    const std::string_view field = trim(columns::raw_field(text, first, last));
    if (field.empty()) return false;
    bool point = false;
    bool digit = false;
    // Only the ends were trimmed, so a sign or a blank between digits fails here, and a lone point
    // fails for want of a digit.
    for (const char c : field) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && decimal && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Whether a reconstructed data-epoch line states its time: a line that
// does not was never an epoch line, however its count and flag read.
bool epoch_time_fields(std::string_view text, bool is_v3) {
    // Version 1 has a two-digit year in bytes 0 to 3. Version 3 has four digits in bytes 2 to 6,
    // which moves the later fields right by 3.
    const std::size_t year_end = is_v3 ? 6 : 3;
    const std::size_t o = is_v3 ? 3 : 0;
    return number_field(text, is_v3 ? 2 : 0, year_end, false) && number_field(text, 3 + o, 6 + o, false) &&
           number_field(text, 6 + o, 9 + o, false) && number_field(text, 9 + o, 12 + o, false) &&
           number_field(text, 12 + o, 15 + o, false) && number_field(text, 15 + o, 26 + o, true);
}

}  // namespace

// Holds data epochs to strictly increasing time; event epochs do not come through here and take no
// part. The time is remembered only once it has passed.
std::expected<void, error::Error> Decoder::check_new_time(std::string_view text) {
    // Year, month, day, hour, minute and seconds in 1e-7 s, each field
    // already known to be digits (the seconds with one point).
    const std::size_t o = is_v3 ? 3 : 0;
    const std::size_t bounds[] = {is_v3 ? std::size_t{2} : std::size_t{0}, 3 + o, 6 + o, 9 + o, 12 + o, 15 + o, 26 + o};
    std::array<std::int64_t, 6> time{};
    for (std::size_t i = 0; i < time.size(); ++i) {
        const std::string_view field = trim(columns::raw_field(text, bounds[i], bounds[i + 1]));
        std::int64_t value = 0;
        std::size_t decimals = 0;
        bool point = false;
        for (const char c : field) {
            if (c == '.') {
                // Digits past the seventh decimal are dropped, so times that differ only beyond it
                // count as equal.
                point = true;
            } else if (!point || decimals++ < 7) {
                value = value * 10 + (c - '0');
            }
        }
        if (i == 5) {
            // Pads the seconds to seven decimals: "30.5" is read as 305 with one decimal and
            // becomes 305000000.
            for (; decimals < 7; ++decimals) value *= 10;
        }
        time[i] = value;
    }
    // A two-digit year of RINEX 2: 80-99 are 1980-1999.
    if (!is_v3) time[0] += time[0] >= 80 ? 1900 : 2000;
    if (last_time_line_ != 0 && time <= last_time_) {
        return std::unexpected(crinex_error(fmt::format("CRINEX {} epoch line {} the epoch at line {}: {}",
                                                        is_v3 ? "V3" : "V1",
                                                        time == last_time_ ? "repeats the time of" : "is earlier than",
                                                        last_time_line_, quote_text(text))));
    }
    last_time_ = time;
    last_time_line_ = epoch_line;
    return {};
}

std::expected<bool, error::Error> Decoder::next_epoch_v1(Lines& lines, EpochRecord& out) {
    is_v3 = false;
    return next_epoch(lines, out);
}

std::expected<bool, error::Error> Decoder::next_epoch_v3(Lines& lines, EpochRecord& out) {
    is_v3 = true;
    return next_epoch(lines, out);
}

// Reads one epoch into `out`, which callers may reuse. Gives false when only empty lines remain,
// true for a data or event epoch, and an error otherwise, in which case `out` may be half filled.
std::expected<bool, error::Error> Decoder::next_epoch(Lines& lines, EpochRecord& out) {
    const std::optional<std::string_view> first = lines.next_nonblank();
    if (!first) return false;
    const std::string_view line = *first;
    // Kept before epoch_line is overwritten, as refusals name the span from the earlier epoch to
    // the failing line.
    previous_epoch_line = epoch_line;
    epoch_line = lines.number();
    const std::string_view version = is_v3 ? "V3" : "V1";
    if (auto r = no_control_byte(line, version, "epoch line"); !r) {
        // Damage of this kind is not the mark of a cut, so decode_lossy has to refuse it even on
        // the last line.
        refused_before_line_end = true;
        return std::unexpected(std::move(r.error()));
    }
    // A second file joined after this one: its header lines would decode
    // as differences of the last epoch line.
    if (line.size() > 60 && line.find("CRINEX VERS", 60) != std::string_view::npos) {
        return std::unexpected(
            crinex_error("CRINEX a second header begins here, so the file is two files joined; read each on its own"));
    }
    // front() is valid because next_nonblank does not return an empty line.
    const bool init = line.front() == (is_v3 ? '>' : '&');
    if (init) {
        if (is_v3) {
            epoch_text_.force_init(line);
        } else {
            // In version 1 the "&" only marks the restart and gives way to the blank an epoch line
            // begins with. In version 3 the ">" is itself part of the epoch line and stays.
            std::string& bytes = epoch_text_.bytes_mut();
            bytes.assign(1, ' ');
            bytes.append(line.substr(1));
        }
    } else {
        epoch_text_.apply(line);
    }
    std::string& text = out.epoch_text;
    text.clear();
    append_utf8_lossy(text, epoch_text_.bytes());

    // The count has two meanings: satellites for flags 0 and 1, lines to copy for flags from 2 up.
    auto count = is_v3 ? strict_int_token<std::uint64_t>(columns::raw_field(text, 32, 35), "v3.epoch.satellite_count", text)
                       : strict_int_token<std::uint64_t>(columns::raw_field(text, 29, 32), "v1.epoch.satellite_count", text);
    if (!count) return std::unexpected(std::move(count.error()));
    auto flag = is_v3 ? strict_int_token<std::uint8_t>(columns::raw_field(text, 31, 32), "v3.epoch.flag", text)
                      : strict_int_token<std::uint8_t>(columns::raw_field(text, 26, 29), "v1.epoch.flag", text);
    if (!flag) return std::unexpected(std::move(flag.error()));

    // An epoch line starts with ">" in version 3 and a blank in version 1:
    // the encoder reads no other, and writes the blank as the "&" of an
    // initialisation line. A difference that changed that column would
    // decode into an epoch line no encoding gives back.
    const auto misplaced_start = [&] {
        return std::unexpected(crinex_error(fmt::format("CRINEX {} epoch line does not start with {}: {}", version,
                                                        is_v3 ? "'>'" : "a blank", quote_text(text))));
    };
    const bool starts_right = text.front() == (is_v3 ? '>' : ' ');
    if (*flag >= 2) {
        if (!starts_right) return misplaced_start();
        // A RINEX 2 cycle-slip epoch is followed by its satellites' records;
        // copied lines of another count would decode into an epoch that
        // RINEX 2 reads otherwise.
        if (!is_v3 && *flag == 6) {
            auto occupied = cycle_slip_lines(text, *count);
            if (!occupied) return std::unexpected(std::move(occupied.error()));
            const std::uint64_t c = occupied->continuation;
            const std::uint64_t r = occupied->records;
            // Declared counts are at least 1, so there is at least one record line per satellite.
            // The sums therefore agree only for up to 12 satellites with no more than 5 types
            // each: 3 satellites of 4 types give 0 + 3, but 3 of 7 types give 6.
            if (c + r != *count) {
                return std::unexpected(crinex_error(fmt::format(
                    "CRINEX V1 cycle slip epoch for {} satellites copies {} lines, but in RINEX 2 they occupy {} ({} "
                    "satellite list continuation lines and {} record lines): {}",
                    *count, *count, c + r, c, r, quote_text(text))));
            }
        }
        out.is_event = true;
        out.clock.reset();
        out.picoseconds.reset();
        out.satellites.clear();
        out.lines.clear();
        for (std::uint64_t i = 0; i < *count; ++i) {
            // Empty lines are special records like the others: they use up the count and are
            // copied.
            const std::optional<std::string_view> special = lines.next();
            if (!special) {
                return std::unexpected(crinex_error(fmt::format("CRINEX {} event record truncated", version)));
            }
            out.lines.emplace_back(*special);
        }
        if (auto r = classify_event_lines(out.lines); !r) return std::unexpected(std::move(r.error()));
        // Satellite differences do not run across an event, so the next data epoch starts with
        // cleared arcs. The epoch text and the clock arc are left as they are.
        previous_valid_ = false;
        return true;
    }

    out.is_event = false;
    out.lines.clear();
    // Has to come before check_new_time, which turns characters into digits without testing them.
    if (!epoch_time_fields(text, is_v3)) {
        return std::unexpected(
            crinex_error(fmt::format("CRINEX {} epoch line states no epoch time: {}", version, quote_text(text))));
    }
    if (!starts_right) return misplaced_start();
    // Data epochs follow one another in time. A difference applied twice
    // (an epoch's lines written twice) gives its epoch line again, a block
    // of epochs written again goes back in time, and the satellites'
    // differences then decode into other values.
    if (auto r = check_new_time(text); !r) return std::unexpected(std::move(r.error()));
    const std::size_t base = is_v3 ? 41 : 32;
    const std::uint64_t n_sats = *count;
    // The size is compared with the base first so the subtraction cannot wrap. Two satellites in
    // version 1 need 32 + 6 = 38 bytes. This also bounds the resize below by the length of the
    // text.
    if (n_sats > 0 && (text.size() < base || (text.size() - base) / 3 < n_sats)) {
        return std::unexpected(
            crinex_error(fmt::format("CRINEX {} epoch SV list shorter than {} satellites", version, n_sats)));
    }
    current_.clear();
    out.satellites.resize(n_sats);
    for (std::size_t j = 0; j < n_sats; ++j) {
        const std::string_view token(text.data() + base + 3 * j, 3);
        if (!is_ascii(token)) {
            return std::unexpected(
                crinex_error(fmt::format("CRINEX {} epoch SV token {} contains non-ASCII bytes", version, j + 1)));
        }
        out.satellites[j].satellite.assign(token);
        current_.push_back(slot_of(token));
    }
    // The clock line is present even without a clock, as an empty line, so it must not be skipped
    // over.
    const std::optional<std::string_view> clock_line = lines.next();
    if (!clock_line) return std::unexpected(crinex_error(fmt::format("CRINEX {} epoch missing clock line", version)));
    if (auto r = no_control_byte(*clock_line, version, "clock line"); !r) {
        refused_before_line_end = true;
        return std::unexpected(std::move(r.error()));
    }
    if (auto r = decode_clock_line(*clock_line, out.clock, out.picoseconds); !r) {
        return std::unexpected(std::move(r.error()));
    }

    // An initialised epoch line restarts the satellites too: their first values here must be
    // resets.
    if (init) previous_valid_ = false;
    carry_satellite_state();

    for (std::size_t j = 0; j < n_sats; ++j) {
        SatRecord& sat = out.satellites[j];
        // A satellite without observations still has its empty line. Skipping it would give each
        // later line to the wrong satellite.
        const std::optional<std::string_view> data_line = lines.next();
        if (!data_line) {
            return std::unexpected(
                crinex_error(fmt::format("CRINEX {} epoch truncated: missing satellite line", version)));
        }
        if (auto r = no_control_byte(*data_line, version, "data line", sat.satellite); !r) {
            refused_before_line_end = true;
            return std::unexpected(std::move(r.error()));
        }
        // Looked up for each epoch because an event may have changed the count.
        auto n = obs_count_for(sat.satellite);
        if (!n) return std::unexpected(std::move(n.error()));
        if (auto r = decode_sat_values(live_[j], sat.satellite, *data_line, *n, sat); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return true;
}

}  // namespace veldrian_core::crinex
