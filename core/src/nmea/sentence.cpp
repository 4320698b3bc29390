// Framing, address dispatch and whole-text reading.
#include "nmea/sentence.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/text_intake.hpp"
#include "format/utf8.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::nmea::sentence {

namespace {

using format::RecordRef;
using format::SkipReason;
using format::Warning;
using format::WarningKind;

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Gives 0 to 15, or -1 for a character that is no hex digit. Callers have to test for the negative
// value before doing arithmetic with it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Eight bytes at a time: sentences are short but read by the million.
bool all_ascii(std::string_view text) {
    // Collects by OR the bits of every byte; a byte outside ASCII has its top bit set, so one mask
    // at the end answers for the whole text. The tail bytes land in the lowest byte, which the
    // mask covers too. Empty text counts as ASCII.
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        high |= w;
    }
    for (; i < text.size(); ++i) high |= static_cast<std::uint8_t>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// XOR of all bytes, taken in eight parallel lanes and then folded to one byte. XOR ignores order,
// so the machine's byte order does not affect the result. "ABC" gives 41 ^ 42 ^ 43 = 40 in hex;
// empty text gives 0.
std::uint8_t xor_of(std::string_view text) {
    std::uint64_t folded = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        folded ^= w;
    }
    for (; i < text.size(); ++i) folded ^= static_cast<std::uint8_t>(text[i]);
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    return static_cast<std::uint8_t>(folded);
}

// On failure only the error is returned and the diagnostics gathered so far are dropped. On
// success they are moved out, so the caller's object must not be read afterwards.
template <typename Body>
std::expected<std::pair<NmeaSentence, Diagnostics>, NmeaError> finish(std::expected<Body, NmeaError> body,
                                                                      const NmeaTalker& talker,
                                                                      Diagnostics& diagnostics) {
    if (!body) return std::unexpected(std::move(body.error()));
    return std::pair<NmeaSentence, Diagnostics>{NmeaSentence{std::move(*body), talker}, std::move(diagnostics)};
}

// Most sentences have at most a few dozen fields; longer ones spill to the heap.
constexpr std::size_t kInlineFields = 48;

}  // namespace

std::string_view NmeaSentence::kind() const {
    // Indexed by the variant's position, so this list must keep the order of SentenceBody.
    static constexpr std::string_view kKinds[] = {"GGA", "RMC", "GSA", "GSV", "GST", "VTG", "GLL", "ZDA"};
    return kKinds[body.index()];
}

std::expected<FramedSentence, NmeaError> frame_sentence(std::string_view text) {
    while (!text.empty() && is_line_end(text.back())) text.remove_suffix(1);
    // Text before the first delimiter is tolerated with a warning and takes no part in the length,
    // ASCII or checksum tests below.
    std::size_t start = 0;
    while (start < text.size() && text[start] != '$' && text[start] != '!') ++start;
    if (start == text.size()) return std::unexpected(NmeaError::not_nmea(fields::kNoStartDelimiter));
    FramedSentence out;
    out.delimiter = text[start];
    if (start > 0) out.diagnostics.push_warning(Warning{{}, WarningKind::Mismatch});
    const std::string_view after = text.substr(start + 1);
    // The added 1 counts the start delimiter: with a cap of 1024, up to 1023 bytes may follow it.
    // Line ends at the back are already gone and do not count.
    if (after.size() + 1 > kMaxSentenceBytes) return std::unexpected(NmeaError::not_nmea(fields::kOverLengthCap));

    // The last '*' is the checksum delimiter, so an earlier one stays in the payload and is
    // covered by the checksum.
    const std::size_t star = after.rfind('*');
    if (!all_ascii(after)) return std::unexpected(NmeaError::not_nmea(fields::kNonAsciiByte));
    // Tested before the checksum so that two joined sentences are refused for that reason, not for
    // a checksum that covers both.
    if (after.find_first_of("$!") != std::string_view::npos) {
        return std::unexpected(NmeaError::not_nmea(fields::kSecondStartDelimiter));
    }
    // A sentence without a checksum is accepted with a warning, and everything after the delimiter
    // becomes the payload.
    if (star == std::string_view::npos) {
        out.diagnostics.push_warning(Warning{{}, WarningKind::MissingMetadata});
        out.payload = after;
        return out;
    }
    const std::string_view tail = after.substr(star + 1);
    if (tail.size() < 2 || hex_digit(tail[0]) < 0 || hex_digit(tail[1]) < 0) {
        return std::unexpected(NmeaError::not_nmea(fields::kMalformedChecksum));
    }
    // Spaces and line ends after the two digits are ignored. Anything else gives one warning,
    // however many characters there are, and does not refuse the sentence.
    for (char c : tail.substr(2)) {
        if (c != ' ' && !is_line_end(c)) {
            out.diagnostics.push_warning(Warning{{}, WarningKind::Mismatch});
            break;
        }
    }
    // For example "4F" is 4 * 16 + 15 = 79. The computed side excludes both the start delimiter
    // and the '*'.
    const auto stated = static_cast<std::uint8_t>(hex_digit(tail[0]) * 16 + hex_digit(tail[1]));
    const std::uint8_t computed = xor_of(after.substr(0, star));
    if (computed != stated) {
        return std::unexpected(NmeaError(NmeaError::ChecksumMismatch{computed, stated}));
    }
    out.payload = after.substr(0, star);
    return out;
}

// The payload is a view, so the text that was framed must stay alive until this returns.
std::expected<std::pair<NmeaSentence, Diagnostics>, NmeaError> parse_framed(FramedSentence framed) {
    if (framed.delimiter == '!') {
        return std::unexpected(NmeaError(NmeaError::UnsupportedSentence{"encapsulated sentence"}));
    }
    const std::string_view payload = framed.payload;
    const std::size_t comma = payload.find(',');
    // Without a comma the position is npos and the whole payload is the address.
    const std::string_view address = payload.substr(0, comma);
    if (address.empty()) return std::unexpected(NmeaError(NmeaError::UnsupportedSentence{""}));
    // Comes before the length test, so a proprietary address of any length is reported as
    // proprietary.
    if (address[0] == 'P') {
        return std::unexpected(NmeaError(NmeaError::ProprietarySentence{std::string(address)}));
    }
    // Two talker characters and three type characters: "GPGGA" splits into "GP" and "GGA".
    if (address.size() != 5) return std::unexpected(NmeaError(NmeaError::UnsupportedSentence{std::string(address)}));

    // Split the fields into views; most sentences fit the inline array.
    std::array<std::string_view, kInlineFields> inline_fields;
    std::vector<std::string_view> spilled;
    std::size_t count = 0;
    auto add = [&](std::string_view field) {
        if (count < kInlineFields) {
            inline_fields[count++] = field;
            return;
        }
        // The first field past the inline array copies the 48 views already held, so that all
        // fields lie in one contiguous run. With 50 fields, spilled holds all 50 and the inline
        // array is no longer used.
        if (spilled.empty()) spilled.assign(inline_fields.begin(), inline_fields.end());
        spilled.push_back(field);
        ++count;
    };
    // No comma means no fields at all, while a trailing comma means one last empty field: "GPGGA,"
    // has one field and "GPGGA,1,,2" has three.
    if (comma != std::string_view::npos) {
        std::size_t from = comma + 1;
        for (std::size_t i = from; i < payload.size(); ++i) {
            if (payload[i] == ',') {
                add(payload.substr(from, i - from));
                from = i + 1;
            }
        }
        add(payload.substr(from));
    }
    // Points into local storage, so it must be made after the last add and not kept beyond this
    // call.
    const FieldList fields(spilled.empty() ? inline_fields.data() : spilled.data(), count);

    const NmeaTalker talker = NmeaTalker::read(address[0], address[1]);
    const std::string_view type = address.substr(2);
    Diagnostics& diagnostics = framed.diagnostics;
    if (type == "GGA") return finish(parse_gga(fields), talker, diagnostics);
    if (type == "RMC") return finish(parse_rmc(fields), talker, diagnostics);
    // The reader finishes before finish moves the diagnostics, so its warnings follow those of the
    // framing in the returned set.
    if (type == "GSA") return finish(parse_gsa(talker, fields, diagnostics), talker, diagnostics);
    if (type == "GSV") return finish(parse_gsv(talker, fields, diagnostics), talker, diagnostics);
    if (type == "GST") return finish(parse_gst(fields), talker, diagnostics);
    if (type == "VTG") return finish(parse_vtg(fields), talker, diagnostics);
    if (type == "GLL") return finish(parse_gll(fields), talker, diagnostics);
    if (type == "ZDA") return finish(parse_zda(fields), talker, diagnostics);
    return std::unexpected(NmeaError(NmeaError::UnsupportedSentence{std::string(address)}));
}

std::expected<std::pair<NmeaSentence, Diagnostics>, NmeaError> parse_sentence(std::string_view text) {
    auto framed = frame_sentence(text);
    if (!framed) return std::unexpected(std::move(framed.error()));
    return parse_framed(std::move(*framed));
}

std::expected<NmeaLog, NmeaError> parse_nmea(std::string_view bytes) {
    // A byte-order mark carries no data: read past and noted
    // (format/text_intake.hpp).
    format::TextNotes notes;
    notes.byte_order_mark = format::skip_byte_order_mark(bytes);
    NmeaLog log;
    // Each line yields at most one sentence, and the added 1 allows for a last line without a line
    // feed.
    log.sentences.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::uint64_t line_number = 0;
    std::size_t from = 0;
    while (from < bytes.size()) {
        interrupt::poll_at_line(line_number);
        const std::size_t lf = bytes.find('\n', from);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(from, end - from);
        from = lf == std::string_view::npos ? bytes.size() : lf + 1;
        // Counted before blank lines are passed over, so numbers match the text and start at 1.
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const RecordRef at{line_number, std::nullopt, std::nullopt};
        if (format::utf8_error(line)) {
            push_error_skip_at(log.diagnostics, NmeaError::not_nmea(fields::kNonAsciiByte), at);
            continue;
        }
        auto read = parse_sentence(line);
        if (!read) {
            push_error_skip_at(log.diagnostics, std::move(read.error()), at);
            continue;
        }
        // Must precede the merge, which empties this set; framing warnings carry no line until
        // now.
        set_missing_lines(read->second, line_number);
        merge_diagnostics(log.diagnostics, read->second);
        log.sentences.push_back(std::move(read->first));
    }
    format::note_text_intake(notes, log.diagnostics);
    return log;
}

void push_error_skip_at(Diagnostics& diagnostics, NmeaError error, format::RecordRef at) {
    struct Visitor {
        SkipReason operator()(NmeaError::NotNmea& e) const {
            const std::string_view reason = e.reason;
            // Compares the text, not the pointer. A line without a delimiter is an unknown block;
            // the other NotNmea reasons mean a sentence that is inconsistent.
            if (reason == fields::kNoStartDelimiter) return SkipReason::unknown_block(reason);
            return SkipReason::inconsistent_record(reason);
        }
        SkipReason operator()(NmeaError::ChecksumMismatch&) const {
            return SkipReason::inconsistent_record("checksum mismatch");
        }
        SkipReason operator()(NmeaError::UnsupportedSentence& e) const {
            // Matches the literal set in parse_framed; change both together or '!' lines fall
            // under the general reason.
            if (e.sentence == "encapsulated sentence") return SkipReason::unsupported_record_type("encapsulated sentence");
            return SkipReason::unsupported_record_type("unsupported sentence type");
        }
        SkipReason operator()(NmeaError::ProprietarySentence&) const {
            return SkipReason::unsupported_record_type("proprietary sentence");
        }
        SkipReason operator()(FieldError& e) const { return SkipReason::malformed_field(std::move(e)); }
        SkipReason operator()(NmeaError::InvalidInput&) const { return SkipReason::inconsistent_record("invalid input"); }
    };
    // Held in a named, non-const local because the visitor takes mutable references and moves the
    // field error out.
    NmeaError::Value value = std::move(error).release();
    diagnostics.push_skip(format::Skip{std::move(at), std::visit(Visitor{}, value)});
}

// The two sets must be distinct objects, since the loops append to one while walking the other. An
// empty target takes over the whole vector instead of moving entries singly.
void merge_diagnostics(Diagnostics& into, Diagnostics& from) {
    if (into.skips.empty()) {
        into.skips = std::move(from.skips);
    } else {
        for (auto& s : from.skips) into.skips.push_back(std::move(s));
    }
    if (into.warnings.empty()) {
        into.warnings = std::move(from.warnings);
    } else {
        for (auto& w : from.warnings) into.warnings.push_back(std::move(w));
    }
    // A moved-from vector has unspecified contents, so clearing is what guarantees that it ends up
    // empty.
    from.skips.clear();
    from.warnings.clear();
}

void set_missing_lines(Diagnostics& diagnostics, std::uint64_t line) {
    for (auto& s : diagnostics.skips) {
        // A line number already present is kept.
        if (!s.at.line) s.at.line = line;
    }
    for (auto& w : diagnostics.warnings) {
        if (!w.at.line) w.at.line = line;
    }
}

}  // namespace veldrian_core::nmea::sentence
