#include "rinex_nav/body.hpp"

#include <algorithm>

#include "format/columns.hpp"
#include "interrupt/freed_aside.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_nav/decoders.hpp"
#include "rinex_nav/frames.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_nav {

namespace {

// A block is a record of a few lines: polled every few dozen, Ctrl-C is
// seen at once and costs nothing beside the decoding.
constexpr std::size_t kBlocksPerPoll = 64;

bool is_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
// UTF-8 bytes after the first of a character have the form 10xxxxxx. leading_token uses this to
// avoid cutting inside one.
bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// Accepts "G01" and "G 1". A value line opens with blanks, so it does not match and stays with the
// block above it.
bool starts_v3_block(std::string_view l) noexcept {
    return l.size() >= 3 && is_letter(l[0]) && (l[1] == ' ' || is_digit(l[1])) && is_digit(l[2]);
}

bool starts_block(std::string_view l, std::uint8_t major) noexcept {
    if (major == 4) return l.starts_with("> ");
    // A RINEX 2 record opens with a satellite number, a blank and a two-digit year, as in " 1 20".
    // Its value lines open with three blanks and fail on the second character. A line that does
    // not match may still open with a system letter, which is tried next.
    if (major == 2 && l.size() >= 5 && (l[0] == ' ' || is_digit(l[0])) && is_digit(l[1]) && l[2] == ' ' &&
        (l[3] == ' ' || is_digit(l[3])) && is_digit(l[4])) {
        return true;
    }
    return starts_v3_block(l);
}

// The first `n` bytes trimmed; empty when the line is shorter or the cut
// would split a character.
std::string_view leading_token(std::string_view l, std::size_t n) {
    if (l.size() < n || (l.size() > n && is_continuation(l[n]))) return {};
    return validate::trim_white_space(l.substr(0, n));
}

std::uint8_t system_index(std::optional<GnssSystem> s) {
    return s ? static_cast<std::uint8_t>(*s) : kNoSystem;
}

template <class Record>
NavEntry entry_of(Decoded<Record> decoded, std::uint8_t system, std::string_view token,
                  std::optional<std::string> message_token) {
    // A failure still yields an entry, carrying the satellite text as written and the error, so
    // the block keeps its place in the file. Its source line is filled in later by read_nav_file.
    if (!decoded) return malformed(kRecordBlock, system, std::string(token), std::move(message_token), decoded.error());
    NavEntry e;
    e.item = std::move(decoded->first);
    e.departures = std::move(decoded->second);
    e.block_kind = kRecordBlock;
    e.system = system;
    return e;
}

struct SplitWords {
    std::vector<std::string_view> words;
};

// The words are views into `s`, so its text must outlive them. No word is empty, which lets
// callers read a word's first character without a test, and parse_v4_eph_marker relies on
// neighbouring words lying in one buffer.
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        if (i >= s.size()) break;
        const std::size_t b = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        out.push_back(s.substr(b, i - b));
    }
    return out;
}

NavEntry with_layout(NavEntry entry, std::size_t layout_lines) {
    entry.layout_lines = layout_lines;
    return entry;
}

// Finds the satellite, then chooses the decoder by system. The layout code passed on says how the
// first line opens: 0 for a lettered token in RINEX 3, 1 for a bare number, 2 for a lettered token
// in RINEX 2.
NavEntry decode_v2_v3_block(Lines lines, std::uint8_t major, std::uint8_t minor, char file_type) {
    const std::string_view first = lines.empty() ? std::string_view{} : lines[0];
    GnssSystem system = GnssSystem::Gps;
    std::uint8_t number = 0;
    std::string_view token;
    std::uint8_t layout = 1;
    if (!first.empty() && is_letter(first[0])) {
        token = leading_token(first, 3);
        const auto letter = system_from_block_letter(first[0]);
        if (!letter) {
            return malformed(kRecordBlock, kNoSystem, std::string(token), std::nullopt,
                             NavParseError::bad_field("system", token));
        }
        system = *letter;
        const auto id = GnssSatelliteId::parse(token);
        // The parsed satellite must also agree with the block letter, since the letter chose the
        // system and the decoder follows from it.
        if (!id || id->system != system) {
            return malformed(kRecordBlock, system_index(system), std::string(token), std::nullopt,
                             NavParseError::bad_field("prn", token));
        }
        number = id->prn;
        layout = major == 2 ? 2 : 0;
    } else {
        token = leading_token(first, 2);
        // A bare number names no system, so the header's file type letter supplies it. A type not
        // listed here is read as GPS.
        switch (file_type) {
            case 'G': system = GnssSystem::Glonass; break;
            case 'H': system = GnssSystem::Sbas; break;
            case 'J': system = GnssSystem::Qzss; break;
            case 'L': system = GnssSystem::Galileo; break;
            default: system = GnssSystem::Gps; break;
        }
        const auto refuse = [&] {
            return malformed(kRecordBlock, system_index(system), std::string(token), std::nullopt,
                             NavParseError::bad_field("prn", token));
        };
        std::string_view digits = token;
        // A leading plus sign is accepted as part of the number. A token that is empty, or is just
        // the sign, is refused.
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        if (digits.empty()) return refuse();
        unsigned n = 0;
        // Digits are checked one by one, so a blank inside or a minus sign is refused. The token
        // has at most two characters, so `n` cannot pass 99 here.
        for (char c : digits) {
            if (!is_digit(c)) return refuse();
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (n > 255) return refuse();
        // RINEX 2 GPS files carry the first QZSS satellites as numbers 93 to 97.
        if (system == GnssSystem::Gps && n >= 93 && n <= 97) {
            // Number 93 becomes QZSS satellite 1 and 97 becomes 5. The token keeps the number as
            // written, so messages still show what the file says.
            system = GnssSystem::Qzss;
            n -= 92;
        }
        if (n < 1 || n > 99) return refuse();
        number = static_cast<std::uint8_t>(n);
        layout = 1;
    }
    // Taken after the renumbering above, so a GPS-file record numbered 93 is entered under QZSS
    // and its layout is looked up for that system.
    const std::uint8_t sys = system_index(system);
    switch (system) {
        case GnssSystem::Glonass:
            return entry_of(parse_glonass_block(lines, system, number, token, major, minor, layout), sys, token,
                            std::nullopt);
        case GnssSystem::Sbas:
            return entry_of(parse_sbas_block(lines, system, number, token, major, minor, layout), sys, token,
                            std::nullopt);
        default:
            return entry_of(parse_keplerian_block(lines, system, number, token, std::nullopt, major, minor, layout),
                            sys, token, std::nullopt);
    }
}

// A RINEX 2 or 3 block's layout follows from its system alone, so it is
// known even where the record fails to read.
NavEntry decode_v2_v3(Lines lines, std::uint8_t major, std::uint8_t minor, char file_type) {
    NavEntry entry = decode_v2_v3_block(lines, major, minor, file_type);
    switch (entry.system) {
        // Without a system the layout is not known, so no layout lines are set for the entry.
        case kNoSystem: return entry;
        case static_cast<std::uint8_t>(GnssSystem::Glonass):
            return with_layout(std::move(entry), glonass_layout_lines(major, minor));
        case static_cast<std::uint8_t>(GnssSystem::Sbas): return with_layout(std::move(entry), kSbasLayoutLines);
        default: return with_layout(std::move(entry), kKeplerianLayoutLines);
    }
}

// `lines` must not be empty: the marker is read from its first line and the record from the rest.
// decode_block makes sure of this before calling.
NavEntry decode_v4_ephemeris(Lines lines, std::uint8_t major, std::uint8_t minor) {
    const Lines rest = lines.subspan(1);
    auto marker = parse_v4_eph_marker(lines[0], rest);
    if (!marker) {
        const std::string value = marker.error().text;
        // The marker did not read, but the error's text may still open with a system letter, which
        // files the failure under that system's view. An empty text is looked up as a null
        // character rather than indexed.
        const auto letter = system_from_block_letter(value.empty() ? '\0' : value[0]);
        return malformed(kRecordBlock, system_index(letter), value, std::nullopt, marker.error());
    }
    if (!*marker) {
        // A frame word: handled by the frame decoder before this point.
        return not_decoded(kRecordBlock, kNoSystem, {}, std::nullopt);
    }
    const std::string& s = (*marker)->satellite;
    const std::string& m = (*marker)->message;
    const auto letter = system_from_block_letter(s.empty() ? '\0' : s[0]);
    if (!letter) return malformed(kRecordBlock, kNoSystem, s, m, NavParseError::bad_field("system", s));
    const GnssSystem system = *letter;
    const std::uint8_t sys = system_index(system);
    const auto id = GnssSatelliteId::parse(s);
    if (!id || id->system != system) return malformed(kRecordBlock, sys, s, m, NavParseError::bad_field("prn", s));
    // The record's first line may state the satellite again, and then it must agree with the
    // marker. A short line or a blank field has nothing to compare and passes.
    if (!rest.empty() && rest[0].size() >= 3) {
        const auto t = validate::trim_white_space(format::columns::raw_field(rest[0], 0, 3));
        if (!t.empty() && !satellites_match(s, t)) {
            return malformed(kRecordBlock, sys, s, m, NavParseError::bad_field("frame marker", s));
        }
    }
    // The marker line comes before the record's own layout.
    const auto message = nav_message_from_v4_token(m, system);
    if (message) {
        const bool cnav = is_cnav_family(*message);
        // The extra 1 is the marker line, which the block contains but the record's own layout
        // does not count. Without it the last value line would be taken for stray text.
        const std::size_t layout = 1 + (cnav ? cnav_layout_lines(*message) : kKeplerianLayoutLines);
        // The layout is attached to the failure as well, so that lines past the block are still
        // found for a record that did not read.
        if (auto ok = validate_v4_ephemeris_marker(s, *message, rest); !ok) {
            return with_layout(malformed(kRecordBlock, sys, s, m, ok.error()), layout);
        }
        if (cnav) return with_layout(entry_of(parse_cnav_block(rest, system, id->prn, s, *message), sys, s, m), layout);
        return with_layout(
            entry_of(parse_keplerian_block(rest, system, id->prn, s, *message, major, minor, 0), sys, s, m), layout);
    }
    if (system == GnssSystem::Glonass) {
        if (m == "FDMA") {
            return with_layout(entry_of(parse_glonass_block(rest, system, id->prn, s, major, minor, 0), sys, s, m),
                               1 + glonass_layout_lines(major, minor));
        }
        // A GLONASS message other than FDMA is entered as not decoded rather than as an error, so
        // the strict parsers do not stop on it.
        return not_decoded(kRecordBlock, sys, s, m);
    }
    if (system == GnssSystem::Sbas) {
        if (m == "SBAS") {
            return with_layout(entry_of(parse_sbas_block(rest, system, id->prn, s, major, minor, 0), sys, s, m),
                               1 + kSbasLayoutLines);
        }
        return not_decoded(kRecordBlock, sys, s, m);
    }
    // These messages are recognised but not read, so they are listed as not decoded. A system and
    // message pair that reaches the end below is an error in the file.
    if ((system == GnssSystem::Navic && m == "L1NV") ||
        (system == GnssSystem::BeiDou && (m == "CNV1" || m == "CNV2" || m == "CNV3"))) {
        return not_decoded(kRecordBlock, sys, s, m);
    }
    return malformed(kRecordBlock, sys, s, m, NavParseError::bad_field("message", s));
}

NavDiagnostic diagnostic(const NavEntry& e, const NavParseError& error) {
    return NavDiagnostic{e.satellite_token(), error, e.line};
}

// For each entry, the first line of the record of the same satellite,
// message and epoch before it when the two hold other values, else 0: both
// are read, and a reader of the later alone would never learn of the other.
std::vector<std::uint64_t> restated_lines(const std::vector<NavEntry>& entries) {
    struct Key {
        std::uint8_t kind;
        std::uint8_t system;
        std::uint8_t prn;
        std::uint8_t message;
        std::int64_t whole;
        double part;
        std::size_t index;
        // Members compare in the order declared. With `index` last, records of one satellite,
        // message and epoch end up next to each other and in file order.
        auto operator<=>(const Key&) const = default;
    };
    std::vector<Key> keys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NavEntry& e = entries[i];
        // Entries built from values have no source line to name, so they take no part.
        if (e.line == 0) continue;
        const auto civil = [](const NavEpoch& t) {
            // Packs the date and time into one ordered integer: 2020-01-02 03:04 becomes
            // 202001020304. The seconds go into `part`.
            return ((static_cast<std::int64_t>(t.year) * 100 + t.month) * 100 + t.day) * 10000 + t.hour * 100 + t.minute;
        };
        if (const auto* r = std::get_if<BroadcastRecord>(&e.item)) {
            // The three record types state time differently: week and seconds of week, seconds
            // alone, or civil fields. `kind` comes first in the key, so times of different forms
            // are never compared as equal.
            keys.push_back({0, static_cast<std::uint8_t>(r->satellite.system), r->satellite.prn,
                            static_cast<std::uint8_t>(r->message), r->toc.week, r->toc.tow_s, i});
        } else if (const auto* g = std::get_if<GlonassRecord>(&e.item)) {
            keys.push_back({1, static_cast<std::uint8_t>(g->satellite.system), g->satellite.prn, 0, 0,
                            g->epoch_utc_j2000_s, i});
        } else if (const auto* b = std::get_if<SbasRecord>(&e.item)) {
            keys.push_back({2, static_cast<std::uint8_t>(b->satellite.system), b->satellite.prn, 0, civil(b->epoch),
                            b->epoch.second, i});
        }
    }
    std::vector<std::uint64_t> out(entries.size(), 0);
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < keys.size(); ++k) {
        const Key& a = keys[k - 1];
        const Key& b = keys[k];
        const bool one_key = a.kind == b.kind && a.system == b.system && a.prn == b.prn && a.message == b.message &&
                             a.whole == b.whole && a.part == b.part;
        if (one_key && !(entries[a.index].item == entries[b.index].item)) out[b.index] = entries[a.index].line;
    }
    return out;
}

bool has_non_blank_line(const NavEntry& e) {
    for (const std::string& l : e.lines) {
        if (!is_blank(l)) return true;
    }
    return false;
}

bool in_view(const NavEntry& e, std::uint8_t view) {
    if (e.block_kind != kRecordBlock) return false;
    switch (view) {
        case kGlonassView: return e.system == static_cast<std::uint8_t>(GnssSystem::Glonass);
        case kSbasView: return e.system == static_cast<std::uint8_t>(GnssSystem::Sbas);
        default:
            // The remaining view takes each system except these two, including failed records
            // whose system is unknown, so those are reported by the Keplerian parser.
            return e.system != static_cast<std::uint8_t>(GnssSystem::Glonass) &&
                   e.system != static_cast<std::uint8_t>(GnssSystem::Sbas);
    }
}

}  // namespace

std::string_view other_nav_block_kind_name(std::uint8_t kind) {
    switch (kind) {
        case kOtherGlonass: return "glonass";
        case kOtherSbas: return "sbas";
        case kOtherSystemTimeOffset: return "system_time_offset";
        case kOtherEarthOrientation: return "earth_orientation";
        case kOtherIonosphere: return "ionosphere";
        default: return "not_decoded";
    }
}

// The token alone does not decide: "LNAV" names three messages, told apart by system. A pair not
// listed gives none, which decode_v4_ephemeris then sorts into not decoded or malformed.
std::optional<NavMessage> nav_message_from_v4_token(std::string_view token, GnssSystem system) {
    using S = GnssSystem;
    if (token == "LNAV") {
        if (system == S::Gps) return NavMessage::GpsLnav;
        if (system == S::Qzss) return NavMessage::QzssLnav;
        if (system == S::Navic) return NavMessage::NavicLnav;
    } else if (token == "CNAV") {
        if (system == S::Gps) return NavMessage::GpsCnav;
        if (system == S::Qzss) return NavMessage::QzssCnav;
    } else if (token == "CNV2") {
        if (system == S::Gps) return NavMessage::GpsCnav2;
        if (system == S::Qzss) return NavMessage::QzssCnav2;
    } else if (token == "INAV") {
        if (system == S::Galileo) return NavMessage::GalileoInav;
    } else if (token == "FNAV") {
        if (system == S::Galileo) return NavMessage::GalileoFnav;
    } else if (token == "D1") {
        if (system == S::BeiDou) return NavMessage::BeidouD1;
    } else if (token == "D2") {
        if (system == S::BeiDou) return NavMessage::BeidouD2;
    }
    return std::nullopt;
}

bool satellites_match(std::string_view a, std::string_view b) {
    const auto ia = GnssSatelliteId::parse(a);
    const auto ib = GnssSatelliteId::parse(b);
    // Compared as satellites when both parse, so two spellings of one satellite match. If either
    // does not parse, the texts must be identical.
    if (ia && ib) return *ia == *ib;
    return a == b;
}

// Has three outcomes: an error, an empty optional for a frame word that is no ephemeris, or the
// satellite and message texts. Callers must test for the empty case apart from the error.
std::expected<std::optional<EphMarker>, NavParseError> parse_v4_eph_marker(std::string_view first_line,
                                                                           Lines rest) {
    using std::unexpected;
    // The satellite text of the line after the marker, used to name the block in errors raised
    // before the marker's own satellite is known.
    std::string fallback;
    if (!rest.empty() && rest[0].size() >= 3) {
        fallback = std::string(validate::trim_white_space(format::columns::raw_field(rest[0], 0, 3)));
    }
    std::string_view body = first_line;
    if (!body.empty() && body[0] == '>') body.remove_prefix(1);
    body = validate::trim_white_space(body);
    if (body.empty()) return unexpected(NavParseError::bad_field("frame marker", fallback));
    const auto words = words_of(body);
    const std::string_view kind = words[0];
    if (kind == "ION" || kind == "STO" || kind == "EOP") return std::optional<EphMarker>{};
    if (kind != "EPH") return unexpected(NavParseError::bad_field("frame marker", fallback));
    if (words.size() < 2) return unexpected(NavParseError::bad_field("prn", fallback));
    std::size_t next = 2;
    std::string satellite;
    const std::string_view sw = words[1];
    // A blank inside the satellite splits it in two, as in "> EPH G 1 LNAV". Then the letter and
    // the number are separate words and the message is word 3 instead of word 2.
    if (sw.size() == 1) {
        if (!is_letter(sw[0])) return unexpected(NavParseError::bad_field("system", sw));
        if (words.size() < 3) return unexpected(NavParseError::bad_field("prn", sw));
        const std::string_view dw = words[2];
        for (char c : dw) {
            if (!is_digit(c)) return unexpected(NavParseError::bad_field("prn", sw));
        }
        // Both words are views into the same line, so this spans from the letter to the last digit
        // and keeps the blank: "G 1".
        const std::string_view span(sw.data(), static_cast<std::size_t>(dw.data() + dw.size() - sw.data()));
        if (dw.size() > 2) return unexpected(NavParseError::bad_field("prn", span));
        satellite = std::string(span);
        next = 3;
    } else {
        if (!is_letter(sw[0])) return unexpected(NavParseError::bad_field("system", sw));
        for (char c : sw.substr(1)) {
            if (!is_digit(c)) return unexpected(NavParseError::bad_field("prn", sw));
        }
        if (sw.size() > 3) return unexpected(NavParseError::bad_field("prn", sw));
        satellite = std::string(sw);
    }
    if (words.size() <= next) return unexpected(NavParseError::bad_field("message", satellite));
    // Exactly one word may follow the satellite. Anything beyond the message makes the marker
    // malformed instead of being ignored.
    if (words.size() > next + 1) return unexpected(NavParseError::bad_field("frame marker", satellite));
    return std::optional<EphMarker>{EphMarker{std::move(satellite), std::string(words[next])}};
}

std::expected<void, NavParseError> validate_v4_ephemeris_marker(std::string_view satellite, NavMessage message,
                                                                Lines rest) {
    // A missing or short first line, or a blank satellite field, passes here: there is nothing to
    // hold against the marker, and the record decoder sees the same lines next.
    if (rest.empty() || rest[0].size() < 3) return {};
    const auto t = validate::trim_white_space(format::columns::raw_field(rest[0], 0, 3));
    if (t.empty()) return {};
    if (!satellites_match(satellite, t)) return std::unexpected(NavParseError::bad_field("frame marker", satellite));
    const auto system = system_from_block_letter(t[0]);
    if (!system) return std::unexpected(NavParseError::bad_field("system", t));
    // The message was chosen from the marker's system, so this checks it against the letter on the
    // record's own line.
    if (nav_message_system(message) != *system) return std::unexpected(NavParseError::bad_field("message", t));
    return {};
}

namespace {

// A word of a RINEX 4 marker line ("G01" is word 1 of "> EPH G01 LNAV").
std::optional<std::string> marker_word(Lines block, std::size_t index) {
    if (block.empty()) return std::nullopt;
    std::string_view first = block[0];
    if (!first.empty() && first[0] == '>') first.remove_prefix(1);
    const auto words = words_of(first);
    if (words.size() <= index) return std::nullopt;
    return std::string(words[index]);
}

// The satellite token of a decoded block as written ("12" of a RINEX 2
// GPS record), as the decoders name a record that fails.
std::string written_token(Lines block, std::uint8_t major) {
    if (major == 4) return marker_word(block, 1).value_or(std::string{});
    const std::string_view first = block.empty() ? std::string_view{} : block[0];
    return std::string(leading_token(first, !first.empty() && is_letter(first[0]) ? 3 : 2));
}

// The column layout of a block's value fields: RINEX 3 and 4 records open
// with a system letter, RINEX 2 ones with the PRN.
std::uint8_t block_layout(Lines block, std::uint8_t major) {
    return major == 4 || is_letter(block[0].empty() ? ' ' : block[0][0]) ? 0 : 1;
}

// The date and time fields of a record's first line stand one blank column
// apart (after a PRN of two columns in RINEX 2, after a token of three and
// a year of four in RINEX 3 and 4): a digit there is a field moved over its
// neighbour, and both would read as another date.
bool epoch_gaps_blank(std::string_view line, std::uint8_t major, std::uint8_t layout) {
    static constexpr std::size_t kPrnFirst[] = {2, 5, 8, 11, 14};
    static constexpr std::size_t kLetteredV2[] = {3, 6, 9, 12, 15};
    // Offsets are zero-based: in "G01 2020 01 02 03 04 05" the blanks stand at 3, 8, 11, 14, 17
    // and 20.
    static constexpr std::size_t kLettered[] = {3, 8, 11, 14, 17, 20};
    const std::span<const std::size_t> gaps = layout == 1 ? std::span<const std::size_t>(kPrnFirst)
                                              : major == 2 ? std::span<const std::size_t>(kLetteredV2)
                                                           : std::span<const std::size_t>(kLettered);
    return !format::columns::filled_gap(line, gaps);
}

// A decoded block whose layout lines hold text no field reads: past
// column 80, or in the columns of a value field the line ends inside, a
// number cut short that would read as another. A block that failed to
// read keeps its own error.
std::optional<NavParseError> layout_line_error(const NavEntry& e, Lines block, std::uint8_t major,
                                               std::uint64_t first_line) {
    if (std::holds_alternative<OtherBlock>(e.item) || block.empty()) return std::nullopt;
    static constexpr const char* kFieldNames[4] = {"field 1", "field 2", "field 3", "field 4"};
    // RINEX 4 blocks open with their marker line; the layout counts it.
    const std::size_t first_data = major == 4 ? 1 : 0;
    const std::uint8_t layout = block_layout(block, major);
    // A block may be cut short of its layout, so the loop stops at whichever ends first. Lines
    // past the layout are left to the stray-line scan in read_nav_file.
    const std::size_t end = std::min(e.layout_lines, block.size());
    for (std::size_t k = 0; k < end; ++k) {
        const std::string_view line = block[k];
        // This runs before the skip below, so the marker line of a RINEX 4 block and the code line
        // of a time-offset frame are held to 80 columns too.
        if (line.size() > 80 && !is_blank(line.substr(80))) {
            return NavParseError::past_last_column(written_token(block, major), first_line + k);
        }
        // The first line of a time-offset frame holds codes, not numbers.
        if (k < first_data || (k == first_data && e.block_kind == kStoBlock)) continue;
        // A filled gap is reported ahead of the value fields, because shifted date fields also
        // move what follows them on the line.
        if (k == first_data && !epoch_gaps_blank(line, major, layout)) {
            return NavParseError::off_columns("epoch", written_token(block, major), first_line + k);
        }
        if (const auto f = cut_value_field(line, layout, k == first_data)) {
            return NavParseError::cut_field(kFieldNames[*f], written_token(block, major), first_line + k);
        }
        if (const auto f = off_column_field(line, layout, k == first_data)) {
            return NavParseError::off_columns(kFieldNames[*f], written_token(block, major), first_line + k);
        }
    }
    return std::nullopt;
}

// The line of a failed block where a value field holds text that reads as
// no number, so that what lists the block names the line the damage is on
// and not only the block's first; 0 where every field's text reads (a value
// out of its range, a field left blank).
std::uint64_t unread_field_line(const NavEntry& e, Lines block, std::uint8_t major, std::uint64_t first_line) {
    const std::size_t first_data = major == 4 ? 1 : 0;
    if (block.size() <= first_data) return 0;
    const std::uint8_t layout = block_layout(block, major);
    const Lines data = block.subspan(first_data);
    // Rows count data lines without the marker. When the layout is not known, every data line of
    // the block is searched.
    const std::size_t rows = e.layout_lines > first_data ? std::min(e.layout_lines - first_data, data.size())
                                                         : data.size();
    const auto unread = [&](std::size_t index) {
        // Fields are numbered through the record: 0 to 2 on its first line, then four to each line
        // after it. A blank field does not count as unread.
        const std::string_view t = trim_field(raw_record_field(data, layout, index));
        return !t.empty() && !read_number(t);
    };
    // The orbit lines first: a first line whose values are set in other
    // columns than the layout's may still read, and is named by the block.
    for (std::size_t index = 3; index + 1 < 4 * rows; ++index) {
        // Field 7 gives (7 - 3) / 4 + 1 = 2, the second line after the record's first.
        // `first_data` adds the marker line in RINEX 4.
        if (unread(index)) return first_line + first_data + (index - 3) / 4 + 1;
    }
    // The first line of a time-offset frame holds codes, not numbers.
    if (e.block_kind == kStoBlock) return 0;
    for (std::size_t index = 0; index < 3; ++index) {
        if (unread(index)) return first_line + first_data;
    }
    return 0;
}

}  // namespace

// Cuts the body into runs that cover it without gaps, each a start index and the index past its
// last line. A line that opens no block joins the one above, even when it belongs to no layout, so
// nothing is dropped here.
std::vector<BodyBlock> group_body(Lines lines, std::uint8_t major) {
    std::vector<BodyBlock> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        interrupt::poll_at_line(i);
        if (starts_block(lines[i], major)) {
            blocks.push_back({i, i + 1, false});
        } else if (blocks.empty()) {
            // This can happen once, before the first block start, so there is at most one orphan
            // run and it comes first.
            blocks.push_back({i, i + 1, true});
        } else {
            blocks.back().end = i + 1;
        }
    }
    return blocks;
}

NavEntry decode_block(Lines lines, std::uint8_t major, std::uint8_t minor, char file_type) {
    if (major != 4) return decode_v2_v3(lines, major, minor, file_type);
    // Guards the reads of the first line here and in decode_v4_ephemeris.
    if (lines.empty()) return not_decoded(kRecordBlock, kNoSystem, {}, std::nullopt);
    std::string_view first = lines[0];
    if (!first.empty() && first[0] == '>') first.remove_prefix(1);
    const auto words = words_of(first);
    if (!words.empty()) {
        if (words[0] == "STO") return decode_v4_data_frame(kStoBlock, lines[0], lines.subspan(1));
        if (words[0] == "EOP") return decode_v4_data_frame(kEopBlock, lines[0], lines.subspan(1));
        if (words[0] == "ION") return decode_v4_data_frame(kIonBlock, lines[0], lines.subspan(1));
    }
    // An unknown marker word goes this way too, and parse_v4_eph_marker turns it into a frame
    // marker error.
    return decode_v4_ephemeris(lines, major, minor);
}

std::expected<NavFile, NavParseError> read_nav_file(std::string_view given) {
    // Declared here because the text taken in may lie in it. The pieces below are views into that
    // text, while the entries keep their own copies, so the returned file does not depend on
    // either.
    std::string storage;
    auto taken = taken_nav_text(given, storage);
    if (!taken) return std::unexpected(std::move(taken.error()));
    const std::string_view text = taken->text;
    // Raw pieces split at line feeds; a final empty piece is no line.
    std::vector<std::string_view> pieces;
    // Only the last piece can lack a line feed, so an index below this count tells that a piece
    // was terminated.
    std::size_t terminated = 0;
    bool all_cr = true;
    for (std::size_t start = 0; start < text.size();) {
        // Splitting is quick, but a merged file of weeks is tens of millions of lines.
        interrupt::poll_at_line(pieces.size());
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        const std::string_view piece = text.substr(start, end - start);
        ++terminated;
        // One line feed without a carriage return before it makes the file count as not CRLF. The
        // carriage returns then stay in the raw lines, so mixed endings are not lost.
        if (piece.empty() || piece.back() != '\r') all_cr = false;
        pieces.push_back(piece);
        start = end + 1;
    }
    NavFile file;
    file.text_notes = std::move(taken->notes);
    // Every line of a merged file of weeks is a string of its own: abandoned,
    // they are freed aside rather than before Ctrl-C is answered.
    const interrupt::FreedAsideIfAbandoned file_aside(file);
    file.crlf = terminated > 0 && all_cr;
    file.final_newline = !text.empty() && text.back() == '\n';
    std::vector<std::string_view> raw(pieces.size());
    std::vector<std::string_view> parse(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        interrupt::poll_at_line(i);
        std::string_view p = pieces[i];
        const bool is_terminated = i < terminated;
        // Two forms of each line are kept. `raw` loses its carriage return only in a CRLF file and
        // is what entries store; `parse` loses one in either case, so that decoders do not see it.
        // In a mixed file "abc\r" stays whole in `raw` and is "abc" in `parse`.
        std::string_view r = (file.crlf && is_terminated) ? p.substr(0, p.size() - 1) : p;
        raw[i] = r;
        parse[i] = (!r.empty() && r.back() == '\r') ? r.substr(0, r.size() - 1) : r;
    }
    auto header = read_header_inner(parse, true);
    if (!header) return std::unexpected(header.error());
    file.header = std::move(header->header);
    file.issues = std::move(header->issues);
    const std::size_t body_start = header->body_start;
    // Copied from the raw lines, not the parsed ones. Both lists have the same indexes, so the
    // header reader's body start applies to either.
    file.header.text.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(body_start));
    const Lines body = Lines(parse).subspan(body_start);
    // A second header is a second file joined after this one, whose records
    // this header's version and corrections do not describe.
    for (std::size_t i = 0; i < body.size(); ++i) {
        const std::string_view line = body[i];
        // The label is searched for from offset 60, so the same words in the data columns do not
        // count as a header.
        if (line.size() <= 60 || line.find("RINEX VERSION / TYPE", 60) == std::string_view::npos) continue;
        std::string_view shown = line;
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.remove_suffix(1);
        return std::unexpected(NavParseError::unsupported_header(
            "line " + std::to_string(body_start + i + 1) +
            " begins a second header, so the file is two files joined; read each on its own: " + std::string(shown)));
    }
    const auto blocks = group_body(body, file.header.major);
    file.entries.reserve(blocks.size());
    for (const BodyBlock& b : blocks) {
        if (file.entries.size() % kBlocksPerPoll == 0) interrupt::poll();
        NavEntry e = b.orphan ? NavEntry{OtherBlock{{}, std::nullopt, Orphan{}}, {}, {}, 0, kOrphanBlock, kNoSystem}
                              : decode_block(body.subspan(b.start, b.end - b.start), file.header.major,
                                             file.header.minor, file.header.file_type);
        // Set before the checks below, which work out their own line numbers from it. Both indexes
        // are zero-based, hence the 1.
        e.line = body_start + b.start + 1;
        if (!b.orphan) {
            const Lines block = body.subspan(b.start, b.end - b.start);
            const auto name_unread_field_line = [&](NavParseError& error, const NavEntry& entry, Lines lines) {
                // Errors that already name a line keep it, and other kinds of error are left as
                // they are.
                if (error.kind == NavParseError::Kind::BadField && error.line == 0) {
                    error.line = unread_field_line(entry, lines, file.header.major, entry.line);
                }
            };
            // This check can overturn a successful decode: the record is replaced by a failure,
            // since a number cut short or shifted may have read as a different value.
            if (auto bad = layout_line_error(e, block, file.header.major, e.line)) {
                const bool v4 = file.header.major == 4;
                // Braced initialisers are evaluated left to right, so the text is copied out of
                // the error before the error is moved.
                e.item = OtherBlock{bad->text, v4 ? marker_word(block, 2) : std::nullopt, Failed{std::move(*bad)}};
                // The departures described a record that is no longer kept.
                e.departures.clear();
            }
            // Placed after the replacement above, so the error found there passes through the same
            // step as the decoder's own.
            if (auto* other = std::get_if<OtherBlock>(&e.item)) {
                if (auto* failed = std::get_if<Failed>(&other->reason)) name_unread_field_line(failed->error, e, block);
            }
            for (NavParseError& d : e.departures) name_unread_field_line(d, e, block);
        }
        for (std::size_t k = b.start + e.layout_lines; e.layout_lines > 0 && k < b.end; ++k) {
            if (!is_blank(body[k])) {
                e.stray_line = body_start + k + 1;
                break;
            }
        }
        // The stored lines are the raw ones and include the stray ones, so the entries together
        // still hold the whole body.
        e.lines.assign(raw.begin() + static_cast<std::ptrdiff_t>(body_start + b.start),
                       raw.begin() + static_cast<std::ptrdiff_t>(body_start + b.end));
        file.entries.push_back(std::move(e));
    }
    return file;
}

std::vector<NavDiagnostic> NavFile::header_departures() const {
    std::vector<NavDiagnostic> out;
    out.reserve(issues.size() + text_notes.latin1_lines.size() + 1);
    // What the intake did comes first: it ran before the reader.
    if (text_notes.byte_order_mark) {
        out.push_back(NavDiagnostic{{}, NavParseError::text_encoding(format::kByteOrderMarkNote, 1), 1});
    }
    for (const std::uint64_t line : text_notes.latin1_lines) {
        out.push_back(NavDiagnostic{{}, NavParseError::text_encoding(format::kLatin1Note, line), line});
    }
    for (const HeaderIssue& i : issues) out.push_back(NavDiagnostic{{}, i.error, i.line});
    return out;
}

// Goes through the entries in file order and returns the first problem that concerns the view. A
// failed block of another system is passed over, so one parser is not stopped by a record it would
// not return.
std::optional<NavParseError> NavFile::first_error(std::uint8_t view, bool departures) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % kBlocksPerPoll == 0) interrupt::poll();
        const NavEntry& e = entries[i];
        // Tested before the view, because in_view is false for orphans and would hide them. Text
        // before the first block is an error for every view; blank lines are not.
        if (e.block_kind == kOrphanBlock) {
            if (has_non_blank_line(e)) return NavParseError::orphan_line(e.line);
            continue;
        }
        if (in_view(e, view)) {
            if (const auto* o = std::get_if<OtherBlock>(&e.item)) {
                if (const auto* f = std::get_if<Failed>(&o->reason)) {
                    // A GLONASS record whose satellite number does not read is passed over here
                    // instead of ending the strict parse. glonass_parse lists such records in
                    // skipped_slots.
                    const bool slot = view == kGlonassView && f->error.kind == NavParseError::Kind::BadField &&
                                      std::string_view(f->error.field) == "prn";
                    if (!slot) return f->error;
                }
            }
            if (departures && !e.departures.empty()) return e.departures.front();
        }
        // Lines past a block, as before the first, may be a record that no
        // view can read: a problem of every view, read through only where
        // departures are.
        if (departures && e.stray_line != 0) return NavParseError::orphan_line(e.stray_line);
    }
    return std::nullopt;
}

namespace {

// Lines that belong to no record, listed from their first line: before the
// first block, or past a block's layout, where a record whose satellite
// field does not read would otherwise be passed over without a word.
SkippedNavBlock orphan_block(std::uint64_t line) {
    return SkippedNavBlock{{}, NavParseError::orphan_line(line).display(), line};
}

// The lenient view; records are moved out of a file that is being dropped.
template <class File>
NavParse build_nav_parse(File&& file) {
    NavParse out;
    out.departures = file.header_departures();
    out.records.reserve(file.entries.size());
    // Worked out before the loop, because it compares record values that the loop may move out.
    const std::vector<std::uint64_t> restated = restated_lines(file.entries);
    std::size_t visited = 0;
    for (auto& e : file.entries) {
        const std::uint64_t earlier = restated[visited];
        if (visited++ % kBlocksPerPoll == 0) interrupt::poll();
        const auto other = [&](std::uint8_t kind, std::optional<std::string> token) {
            out.other.push_back(OtherNavBlock{e.satellite_token(), std::move(token), e.line, kind});
        };
        // GLONASS and SBAS records are listed among the other blocks, but a
        // second of one satellite and epoch is said beside the first as for
        // every record.
        if (earlier != 0) {
            // This and the departures below read the satellite from the entry's item, so they must
            // run before the record is moved.
            out.departures.push_back(diagnostic(e, NavParseError::restated(e.satellite_token(), e.line, earlier)));
        }
        // The cases are positions in the item variant and must follow the order of its types.
        // entries_from_items depends on the same order.
        switch (e.item.index()) {
            case 0:
                for (const NavParseError& d : e.departures) out.departures.push_back(diagnostic(e, d));
                // For a const file the entry is const and this move copies, which lets nav_parse
                // share the code. For a file given up by the caller it really moves.
                out.records.push_back(std::move(std::get<BroadcastRecord>(e.item)));
                break;
            case 1: other(kOtherGlonass, std::nullopt); break;
            case 2: other(kOtherSbas, std::nullopt); break;
            case 3: other(kOtherSystemTimeOffset, std::get<SystemTimeOffsetFrame>(e.item).message_token); break;
            case 4: other(kOtherEarthOrientation, std::get<EarthOrientationFrame>(e.item).message_token); break;
            case 5: other(kOtherIonosphere, std::get<IonosphereFrame>(e.item).message_token); break;
            default: {
                const auto& o = std::get<OtherBlock>(e.item);
                if (std::holds_alternative<NotDecoded>(o.reason)) {
                    out.other.push_back(OtherNavBlock{o.satellite, o.message_token, e.line, kOtherNotDecoded});
                } else if (const auto* f = std::get_if<Failed>(&o.reason)) {
                    out.skipped.push_back(SkippedNavBlock{o.satellite, f->error.display(), e.line});
                } else if (has_non_blank_line(e)) {
                    out.skipped.push_back(orphan_block(e.line));
                }
                break;
            }
        }
        // Comes in addition to the entry's own result, so one block can give both a good record
        // and a skipped one for the lines after it.
        if (e.stray_line != 0) out.skipped.push_back(orphan_block(e.stray_line));
    }
    return out;
}

}  // namespace

NavParse NavFile::nav_parse() const { return build_nav_parse(*this); }

// Lists the departures of entries of every system, where nav_parse gives those of broadcast
// records alone. Restatements are added for all record types in both.
std::vector<NavDiagnostic> NavFile::departures() const {
    std::vector<NavDiagnostic> out = header_departures();
    const std::vector<std::uint64_t> restated = restated_lines(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NavEntry& e = entries[i];
        if (e.departures.empty() && restated[i] == 0) continue;
        const std::string token = e.satellite_token();
        for (const NavParseError& d : e.departures) out.push_back(NavDiagnostic{token, d, e.line});
        if (restated[i] != 0) out.push_back(NavDiagnostic{token, NavParseError::restated(token, e.line, restated[i]), e.line});
    }
    return out;
}

GlonassParse NavFile::glonass_parse() const {
    GlonassParse out;
    const std::vector<std::uint64_t> restated = restated_lines(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NavEntry& e = entries[i];
        // Failed records pass this test as well when their system is known, which is how they
        // reach the skipped lists below. Orphan runs do not.
        if (e.block_kind != kRecordBlock || e.system != static_cast<std::uint8_t>(GnssSystem::Glonass)) continue;
        if (const auto* g = std::get_if<GlonassRecord>(&e.item)) {
            out.records.push_back(*g);
            for (const NavParseError& d : e.departures) out.departures.push_back(diagnostic(e, d));
            if (restated[i] != 0) {
                out.departures.push_back(diagnostic(e, NavParseError::restated(e.satellite_token(), e.line, restated[i])));
            }
        } else if (const auto* o = std::get_if<OtherBlock>(&e.item)) {
            if (const auto* f = std::get_if<Failed>(&o->reason)) {
                // The satellite number has a list of its own, apart from records that failed for
                // other reasons.
                if (f->error.kind == NavParseError::Kind::BadField && std::string_view(f->error.field) == "prn") {
                    out.skipped_slots.push_back(SkippedGlonass{o->satellite, e.line});
                } else {
                    out.skipped.push_back(SkippedNavBlock{o->satellite, f->error.display(), e.line});
                }
            }
        }
        if (e.stray_line != 0) out.skipped.push_back(orphan_block(e.stray_line));
    }
    return out;
}

namespace {
template <class T>
std::vector<T> collect(const std::vector<NavEntry>& entries) {
    std::vector<T> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % kBlocksPerPoll == 0) interrupt::poll();
        // The records are copied, so the file stays whole and can be asked again.
        if (const auto* r = std::get_if<T>(&entries[i].item)) out.push_back(*r);
    }
    return out;
}
}  // namespace

std::vector<BroadcastRecord> NavFile::records() const { return collect<BroadcastRecord>(entries); }
std::vector<GlonassRecord> NavFile::glonass_records() const { return collect<GlonassRecord>(entries); }
std::vector<SbasRecord> NavFile::sbas_records() const { return collect<SbasRecord>(entries); }
std::vector<IonosphereFrame> NavFile::ionosphere_frames() const { return collect<IonosphereFrame>(entries); }

// Gives either all broadcast records or the first error, never a partial list. A failed GLONASS or
// SBAS block does not make it fail, because the Keplerian view leaves those out.
std::expected<std::vector<BroadcastRecord>, NavParseError> parse_nav(std::string_view text) {
    auto file = read_nav_file(text);
    if (!file) return std::unexpected(file.error());
    if (auto e = file->first_error(kKeplerianView)) return std::unexpected(std::move(*e));
    std::vector<BroadcastRecord> out;
    out.reserve(file->entries.size());
    for (NavEntry& e : file->entries) {
        if (auto* r = std::get_if<BroadcastRecord>(&e.item)) out.push_back(std::move(*r));
    }
    return out;
}

// Fails only where the file as a whole cannot be read. Blocks that did not decode are listed in
// the result beside the records.
std::expected<NavParse, NavParseError> parse_nav_lenient(std::string_view text) {
    auto file = read_nav_file(text);
    if (!file) return std::unexpected(file.error());
    return build_nav_parse(std::move(*file));
}

std::expected<std::vector<GlonassRecord>, NavParseError> parse_glonass(std::string_view text) {
    auto file = read_nav_file(text);
    if (!file) return std::unexpected(file.error());
    if (auto e = file->first_error(kGlonassView)) return std::unexpected(std::move(*e));
    // The records of the GLONASS view, moved out of the file that is dropped here.
    std::vector<GlonassRecord> out;
    out.reserve(static_cast<std::size_t>(std::count_if(file->entries.begin(), file->entries.end(), [](const NavEntry& e) {
        return std::holds_alternative<GlonassRecord>(e.item);
    })));
    for (NavEntry& e : file->entries) {
        if (e.block_kind != kRecordBlock || e.system != static_cast<std::uint8_t>(GnssSystem::Glonass)) continue;
        if (auto* g = std::get_if<GlonassRecord>(&e.item)) out.push_back(std::move(*g));
    }
    return out;
}

std::vector<NavEntry> entries_from_items(std::vector<NavItem> items) {
    std::vector<NavEntry> out;
    out.reserve(items.size());
    for (NavItem& item : items) {
        NavEntry e;
        e.line = 0;
        // Read before the item is moved into the entry below.
        switch (item.index()) {
            case 3: e.block_kind = kStoBlock; break;
            case 4: e.block_kind = kEopBlock; break;
            case 5: e.block_kind = kIonBlock; break;
            case 6: e.block_kind = kOrphanBlock; break;
            default: e.block_kind = kRecordBlock; break;
        }
        e.item = std::move(item);
        if (e.item.index() == 6) {
            e.system = kNoSystem;
        } else {
            // The token is taken from the entry, so the item must already be in place. One that
            // does not parse leaves the entry without a system.
            const std::string token = e.satellite_token();
            const auto id = GnssSatelliteId::parse(token);
            e.system = id ? static_cast<std::uint8_t>(id->system) : kNoSystem;
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace veldrian_core::rinex_nav
