/*
 * Turns CelesTrak element-set entries into satellite records by reading the PRN, or the GLONASS
 * slot, out of each object's name. record_from_omm passes the name to resolve, which picks one
 * text pattern per system, finds it with find_ci and reads the digits with prn_at or leading_uint;
 * Galileo and GLONASS names carry a vehicle number instead, which goes through a fixed table. The
 * two batch functions run that path over a list and sort the result, one stopping at the first
 * failure, the other collecting failures. The only shared state is constant tables, so calls may
 * come in any order.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "constellation/constellation.hpp"
#include "error/text_forms.hpp"
#include "format/bom.hpp"
#include "frequencies/frequencies.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::constellation {

namespace {

// Only a to z change, whatever the locale, so bytes of a multi-byte UTF-8 character pass through
// and compare exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// A hyphen is not a word character, which lets "BIIR" match as a whole word in "BIIR-2"; the order
// of the block table depends on this.
bool is_word_char(char c) {
    return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Does no bounds check: the caller must ensure that at + needle.size() does not exceed
// haystack.size().
bool matches_at(std::string_view haystack, std::size_t at, std::string_view needle) {
    for (std::size_t k = 0; k < needle.size(); ++k) {
        if (fold(haystack[at + k]) != fold(needle[k])) return false;
    }
    return true;
}

std::string optional_debug(const std::optional<std::string>& text) {
    return text ? "Some(" + error::debug_str(*text) + ")" : std::string("None");
}

// Pairs of GSAT number and PRN, scanned linearly, so row order carries no meaning. The array size
// must equal the number of rows: a larger size would zero-fill the tail, and GSAT number 0 would
// then resolve to PRN 0.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 31> kGalileoGsat = {{
    {101, 11}, {102, 12}, {103, 19}, {104, 20}, {201, 18}, {202, 14}, {203, 26}, {204, 22},
    {205, 24}, {206, 30}, {207, 7},  {208, 8},  {209, 9},  {210, 1},  {211, 2},  {212, 3},
    {213, 4},  {214, 5},  {215, 21}, {216, 25}, {217, 27}, {218, 31}, {219, 36}, {220, 13},
    {221, 15}, {222, 33}, {223, 34}, {224, 10}, {225, 29}, {226, 23}, {227, 6},
}};

// Pairs of the number in parentheses in a GLONASS name and its orbital slot; slots 1 to 24 each
// appear once. The array size must match the rows here too.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 24> kGlonassNumbers = {{
    {702, 9},  {704, 6},  {705, 11}, {706, 22}, {707, 19}, {708, 20}, {721, 13}, {723, 10},
    {730, 1},  {732, 23}, {743, 8},  {744, 3},  {745, 7},  {747, 2},  {751, 17}, {752, 14},
    {754, 18}, {755, 21}, {756, 5},  {757, 15}, {758, 12}, {759, 4},  {760, 24}, {761, 16},
}};

// The PRN after each occurrence of `needle`, read by `read`; the first that
// reads (and that `accept` takes) wins.
template <class Read>
std::optional<std::uint16_t> search_prn(std::string_view name, std::string_view needle, Read read) {
    std::size_t from = 0;
    while (const auto at = find_ci(name, needle, from)) {
        // `read` sees only the text behind the needle: "(PRN 13)" searched for "(PRN" hands it "
        // 13)". A failed read moves on to the next occurrence, so an earlier bracket that holds no
        // number does not hide a later good one.
        if (const auto prn = read(name.substr(*at + needle.size()))) return prn;
        from = *at + 1;
    }
    return std::nullopt;
}

struct Resolved {
    std::uint16_t prn = 0;
    std::optional<std::int8_t> channel;
};

// Gives the satellite number a name stands for, or nullopt when the name does not follow its
// system's pattern. Only the GLONASS branch fills the channel.
std::optional<Resolved> resolve(GnssSystem system, std::string_view name) {
    switch (system) {
        case GnssSystem::Gps:
            if (auto prn = search_prn(name, "(PRN", prn_at)) return Resolved{*prn, std::nullopt};
            return std::nullopt;
        case GnssSystem::BeiDou:
            if (auto prn = search_prn(name, "(C", prn_at)) return Resolved{*prn, std::nullopt};
            return std::nullopt;
        case GnssSystem::Qzss: {
            auto prn = search_prn(name, "PRN", [](std::string_view rest) -> std::optional<std::uint16_t> {
                const auto v = leading_uint(rest);
                // The name carries a number from 193 to 202 and the record keeps it less 192, so
                // "PRN 194" becomes 2. Anything outside that range counts as unread, and the
                // search goes on.
                if (v && *v >= 193 && *v <= 202) return static_cast<std::uint16_t>(*v - 192);
                return std::nullopt;
            });
            if (prn) return Resolved{*prn, std::nullopt};
            return std::nullopt;
        }
        case GnssSystem::Galileo: {
            // Only the first "GSAT" is tried. "GSAT0210" reads as 210, because leading_uint
            // accepts the leading zero, and the table turns that into PRN 1.
            const auto at = find_ci(name, "GSAT");
            if (!at) return std::nullopt;
            const auto gsat = leading_uint(name.substr(*at + 4));
            if (!gsat) return std::nullopt;
            if (auto prn = galileo_prn_for_gsat(*gsat)) return Resolved{*prn, std::nullopt};
            return std::nullopt;
        }
        case GnssSystem::Glonass: {
            // Takes the first parenthesised text, trimmed, and requires it to be all digits:
            // "(730)" gives number 730 and so slot 1, while "(730K)" gives nothing.
            const std::size_t open = name.find('(');
            if (open == std::string_view::npos) return std::nullopt;
            const std::size_t close = name.find(')', open + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view inner = name.substr(open + 1, close - open - 1);
            while (!inner.empty() && is_blank(inner.front())) inner.remove_prefix(1);
            while (!inner.empty() && is_blank(inner.back())) inner.remove_suffix(1);
            if (inner.empty()) return std::nullopt;
            std::uint32_t number = 0;
            for (const char c : inner) {
                if (!is_digit(c)) return std::nullopt;
                number = number * 10 + static_cast<std::uint32_t>(c - '0');
                // Tested after each digit, so the 32-bit value never grows past 655359 and cannot
                // wrap on a long digit run.
                if (number > 65535) return std::nullopt;
            }
            const auto slot = glonass_slot_for_number(number);
            if (!slot) return std::nullopt;
            return Resolved{*slot, frequencies::glonass_slot_channel(*slot)};
        }
        // No name pattern exists for these two systems, so any entry given for them ends as NoPrn:
        // the strict batch fails and the lenient one skips it.
        case GnssSystem::Navic:
        case GnssSystem::Sbas: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> block_type(GnssSystem system, std::string_view name) {
    struct Word {
        std::string_view word;
        std::string_view block;
    };
    // The first match wins, so "BIIR-M" must stand before "BIIR": the hyphen ends a word, and
    // "BIIR" would otherwise claim an IIR-M name.
    static constexpr Word kGps[] = {
        {"BIIRM", "IIR-M"}, {"BIIR-M", "IIR-M"}, {"BIII", "III"}, {"BIIF", "IIF"}, {"BIIR", "IIR"}};
    static constexpr Word kBeiDou[] = {{"BEIDOU-3S", "BDS-3S"}, {"BEIDOU-3", "BDS-3"}, {"BEIDOU-2", "BDS-2"}};
    std::span<const Word> words;
    if (system == GnssSystem::Gps) words = kGps;
    if (system == GnssSystem::BeiDou) words = kBeiDou;
    for (const auto& w : words) {
        if (contains_word_ci(name, w.word)) return std::string(w.block);
    }
    if (system == GnssSystem::Galileo) {
        if (const auto at = find_ci(name, "GSAT")) {
            // GSAT numbers below 200 are IOV and the rest FOC: 104 gives "IOV", 210 gives "FOC".
            // The PRN table is not consulted.
            if (const auto n = leading_uint(name.substr(*at + 4))) return std::string(*n < 200 ? "IOV" : "FOC");
        }
    }
    return std::nullopt;
}

std::string epoch_text(const astro::omm::OmmEpoch& e) {
    char buf[96];
    // The buffer must hold the longest possible output, because snprintf returns the length it
    // wanted to write and that length is then used to read buf. Six unsigned 32-bit fields, a
    // signed year and the separators need at most 77 characters.
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%06u", e.year, e.month, e.day, e.hour,
                                e.minute, e.second, e.microsecond);
    return std::string(buf, static_cast<std::size_t>(n));
}

// Orders by the numeric value of the system enum, then by PRN. Being stable, it leaves records
// that share both in input order; duplicates are kept, not merged.
void sort_by_key(std::vector<Record>& records) {
    veldrian_core::algorithm::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::pair(static_cast<int>(a.system), a.prn) < std::pair(static_cast<int>(b.system), b.prn);
    });
}

}  // namespace

std::string ConstellationError::display() const {
    switch (kind) {
        case Kind::NoPrn:
            // NoPrn covers two cases, told apart by object_name: unset means the entry had no name
            // at all, set means the name did not resolve.
            if (!object_name) return "CelesTrak record has no OBJECT_NAME";
            return "CelesTrak OBJECT_NAME has no PRN: " + error::debug_str(*object_name);
        case Kind::NoNoradId: return "CelesTrak record " + optional_debug(object_name) + " has no NORAD_CAT_ID";
        case Kind::NavcenNotUtf8: return "NAVCEN bytes are not valid UTF-8";
        case Kind::NavcenByteOrderMark: return "NAVCEN line 1: " + std::string(format::kByteOrderMarkReason);
        case Kind::NavcenNoGpsRows: return "NAVCEN HTML has no GPS rows";
        case Kind::NavcenInvalidInteger:
            return "NAVCEN field " + std::string(field) + " has invalid integer " + error::debug_str(value);
        case Kind::Sp3Validation: return "GNSS catalog failed SP3 validation: " + message;
    }
    return "";
}

// Returns an offset from the start of the haystack, not from `from`. An empty needle matches at
// `from` itself as long as that lies within the text or at its end.
std::optional<std::size_t> find_ci(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from <= haystack.size() ? std::optional<std::size_t>(from) : std::nullopt;
    if (haystack.size() < needle.size()) return std::nullopt;
    // The last place where the needle still fits; the size check above keeps this subtraction from
    // wrapping.
    const std::size_t last = haystack.size() - needle.size();
    // Candidates are the places of the first byte, in either case, found by
    // memchr; only they are compared further. Each memchr resumes where the
    // previous one of its case stopped, so the scan stays one pass.
    const char upper_first = fold(needle[0]);
    const char lower_first =
        (upper_first >= 'A' && upper_first <= 'Z') ? static_cast<char>(upper_first - 'A' + 'a') : upper_first;
    const auto next = [&](char c, std::size_t at) -> std::size_t {
        // Without this guard last + 1 - at could wrap to a huge length. Stopping the scan at
        // `last` also keeps matches_at inside the haystack.
        if (at > last) return std::string_view::npos;
        const void* hit = std::memchr(haystack.data() + at, c, last + 1 - at);
        return hit == nullptr ? std::string_view::npos
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
    };
    std::size_t up = next(upper_first, from);
    // A first byte without a second case, such as "(", needs one cursor only; the other stays at
    // npos and never wins the min.
    std::size_t low = lower_first == upper_first ? std::string_view::npos : next(lower_first, from);
    while (true) {
        const std::size_t i = std::min(up, low);
        if (i == std::string_view::npos) return std::nullopt;
        if (matches_at(haystack, i, needle)) return i;
        // Only the cursor that supplied the failed candidate advances. The two look for different
        // bytes, so they never stand on the same place.
        if (i == up) {
            up = next(upper_first, i + 1);
        } else {
            low = next(lower_first, i + 1);
        }
    }
}

bool contains_word_ci(std::string_view haystack, std::string_view word) {
    if (haystack.size() < word.size()) return false;
    for (std::size_t i = 0; i + word.size() <= haystack.size(); ++i) {
        if (!matches_at(haystack, i, word)) continue;
        // Both edges of the text count as word boundaries. "BEIDOU-3" is rejected inside
        // "BEIDOU-3S", since the S continues the word.
        const bool before_ok = i == 0 || !is_word_char(haystack[i - 1]);
        const std::size_t after = i + word.size();
        const bool after_ok = after >= haystack.size() || !is_word_char(haystack[after]);
        if (before_ok && after_ok) return true;
    }
    return false;
}

std::optional<std::uint16_t> prn_at(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    std::uint16_t value = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        // Zeros skipped above are not counted, so "0007)" still reads as 7. Four significant
        // digits are refused rather than cut, which keeps the value at 999 or less.
        if (++digits > 3) return std::nullopt;
        value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
        ++i;
    }
    // A number made of zeros alone leaves digits at 0 and is refused, so PRN 0 is never returned.
    if (digits == 0 || i >= text.size() || text[i] != ')') return std::nullopt;
    return value;
}

// Unlike prn_at, it needs no closing bracket and accepts a plain 0. A run above 65535 gives
// nullopt instead of a truncated number.
std::optional<std::uint16_t> leading_uint(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (value > 65535) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string gnss_sp3_id(GnssSystem system, std::uint16_t prn) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%c%02u", id::system_letter(system), static_cast<unsigned>(prn));
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string_view celestrak_group(GnssSystem system) {
    switch (system) {
        case GnssSystem::Gps: return "gps-ops";
        case GnssSystem::Glonass: return "glo-ops";
        case GnssSystem::Galileo: return "galileo";
        case GnssSystem::BeiDou: return "beidou";
        // QZSS, NavIC and SBAS have no group of their own here and share the general one.
        default: return "gnss";
    }
}

std::optional<std::uint16_t> galileo_prn_for_gsat(std::uint32_t gsat) {
    for (const auto& [number, prn] : kGalileoGsat) {
        if (number == gsat) return prn;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> glonass_slot_for_number(std::uint32_t number) {
    for (const auto& [n, slot] : kGlonassNumbers) {
        if (n == number) return slot;
    }
    return std::nullopt;
}

std::expected<Record, ConstellationError> record_from_omm(GnssSystem system, const astro::omm::Omm& omm) {
    if (!omm.object_name) return std::unexpected(ConstellationError{ConstellationError::Kind::NoPrn, {}, "", {}, {}});
    const std::string& name = *omm.object_name;
    // The name is resolved before the NORAD number is checked, so an entry failing on both reports
    // NoPrn.
    const auto resolved = resolve(system, name);
    if (!resolved) return std::unexpected(ConstellationError{ConstellationError::Kind::NoPrn, name, "", {}, {}});
    if (!omm.norad_cat_id) {
        return std::unexpected(ConstellationError{ConstellationError::Kind::NoNoradId, name, "", {}, {}});
    }
    Record r;
    r.system = system;
    r.prn = resolved->prn;
    r.norad_id = *omm.norad_cat_id;
    r.sp3_id = gnss_sp3_id(system, resolved->prn);
    r.fdma_channel = resolved->channel;
    // The element set contributes no health information here, so both flags start as true; svn and
    // the NAVCEN sources stay empty.
    r.active = true;
    r.usable = true;
    r.source.celestrak = CelestrakSource{std::string(celestrak_group(system)), omm.object_name, omm.object_id,
                                         epoch_text(omm.epoch), block_type(system, name)};
    return r;
}

// All or nothing: the first bad entry in input order ends the call with its error, and records
// already built are discarded.
std::expected<std::vector<Record>, ConstellationError> from_celestrak_omm(GnssSystem system,
                                                                          std::span<const astro::omm::Omm> omms) {
    std::vector<Record> out;
    out.reserve(omms.size());
    for (const auto& omm : omms) {
        auto r = record_from_omm(system, omm);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    sort_by_key(out);
    return out;
}

LenientCatalog from_celestrak_omm_lenient(GnssSystem system, std::span<const astro::omm::Omm> omms) {
    LenientCatalog out;
    for (const auto& omm : omms) {
        auto r = record_from_omm(system, omm);
        if (r) {
            out.records.push_back(std::move(*r));
        } else {
            // Keeps what identifies the entry but not the reason it failed. Skipped entries stay
            // in input order; only the records are sorted.
            out.skipped.push_back(SkippedOmm{omm.object_name, omm.norad_cat_id});
        }
    }
    sort_by_key(out.records);
    return out;
}

}  // namespace veldrian_core::constellation
